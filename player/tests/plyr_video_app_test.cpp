// The playback library's close of a video on the real video pipe and demux: the movie the
// application opened and plays is closed (the player stopped, the decoder idle, the position 0),
// a closed player takes the close again as nothing, and a new open plays again after it.
#include "plyr_demux_fixture.h"

#include "app3/app_pipe.h"
#include "app3/app_playback.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"

namespace {

using namespace isotest;

class AppVideoClose : public PlyrDemux {
protected:
    // The playback library over the video pipe the fixture made (player pipe 0).
    static void app_up()
    {
        app_pipe_reset();
        app_pipe_handles[APP_PH_PLYR_VIDEO] = 0;
        app_pback_reset();
    }
    static W state() { return VQP_player_cmd(PLYR_FUNC_PLAY_STATE, 0, 0); }
    // Plays from the open for a second of virtual time: the position is then past the start.
    static void plays_a_second()
    {
        ASSERT_EQ(state(), PLYR_VS_READY) << coretest::kernel_console();
        ASSERT_EQ(app_pback_video_play(PB_MODE_PLAY, 0), 0);
        dly_tsk(1000);
        ASSERT_EQ(state(), PLYR_VS_PLAY);
        ASSERT_GT(VQP_player_cmd(PLYR_FUNC_CUR_TIME, 0, 0), 300);
        ASSERT_NE(get_dsp_decode_state(), DEC_IDLE_STATE);
    }
    static void closed()
    {
        EXPECT_EQ(state(), PLYR_VS_STOPPED);
        EXPECT_EQ(get_dsp_decode_state(), DEC_IDLE_STATE);
        EXPECT_EQ(VQP_player_cmd(PLYR_FUNC_CUR_TIME, 0, 0), 0);
    }
};

TEST_F(AppVideoClose, TheLibrarysCloseStopsAndClosesThePlayingMovie)
{
    part("V0001.MP4", 0, 90);
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(open_through_pipe("d:\\V0001.MP4", "d:\\V0001.MP4"));
        app_up();
        ASSERT_NO_FATAL_FAILURE(plays_a_second());
        EXPECT_EQ(app_pback_video_close(), 0);
        closed();
        // Closed already: nothing more happens, and nothing fails.
        EXPECT_EQ(app_pback_video_close(), 0);
        closed();
        // The stop of any playing media closes the video the same way, after a new open.
        ASSERT_NO_FATAL_FAILURE(open_through_pipe("d:\\V0001.MP4", nullptr, false));
        ASSERT_NO_FATAL_FAILURE(plays_a_second());
        EXPECT_EQ(app_pback_stop_media(), 0);
        closed();
        EXPECT_TRUE(soc::dsp_model_errors().empty());
    });
}

}  // namespace
