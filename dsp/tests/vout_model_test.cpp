// The VOUT set-up through the VOUT command builders against the DSP model: it lives through a
// mode change and goes with VOUT_RESET.
#include <gtest/gtest.h>

#include "dsp/cmd_vout.h"
#include "dsp/dsp.h"
#include "dsp/dsp_state.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

// Each snapshot is a copy of the model's VOUT 0 record, taken inside the body passed to go and
// compared after it returns, so the three stages can be checked side by side.
TEST_F(Vdsp, TheVoutSetUpIsKeptThroughAModeChangeAndClearedByAVoutReset)
{
    soc::dsp_vout_state in_encode, in_decode, after_reset;
    go([&] {
        base_init();
        ASSERT_EQ(dsp_vdsp_init(dsp_buf, dsp_size), 0);
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        ASSERT_EQ(change_dsp_mode(DSP_MODE_ENCODE), 0);
        dly_tsk(100);
        UB mixer[56] = {};
        put16(mixer, 0);                  // vout 0
        mixer[3] = 1;                     // frm_rate code
        put16(mixer + 4, 960);            // act_win 960 x 240
        put16(mixer + 6, 240);
        mixer[10] = 0x10;                 // back_ground_y (command byte 14)
        ASSERT_GE(dsp_vout_mixer_setup(mixer), 0);
        UB video[VOUT_VIDEO_REQ_SIZE] = {};
        video[2] = 1;                     // en
        // The y coordinate keeps the zero of the initialiser, so the window starts at 40, 0. Its
        // right edge, 40 + 880 = 920, stays inside the active width of 960.
        put16(video + 8, 40);             // window 40, 0, 880 x 240
        put16(video + 12, 880);
        put16(video + 14, 240);
        ASSERT_GE(dsp_vout_video_setup(video), 0);
        dly_tsk(100);
        in_encode = soc::dsp_model_vout(0);
        ASSERT_EQ(change_dsp_mode(DSP_MODE_DECODE), 0);
        dly_tsk(100);
        ASSERT_EQ(get_dsp_operation_mode(), DSP_MODE_DECODE);
        in_decode = soc::dsp_model_vout(0);
        // Only the mixer byte is set and the VOUT number stays 0, yet the checks below expect the
        // video layer to be off as well.
        UB reset[4] = {};
        reset[2] = 1;                     // reset_mixer
        ASSERT_GE(dsp_vout_reset(reset), 0);
        dly_tsk(100);
        after_reset = soc::dsp_model_vout(0);
    });
    EXPECT_TRUE(in_encode.mixer_set);
    EXPECT_EQ(in_encode.width, 960u);
    EXPECT_EQ(in_encode.height, 240u);
    EXPECT_EQ(in_encode.frame_rate, 1u);
    EXPECT_EQ(in_encode.bg_y, 0x10);
    EXPECT_TRUE(in_encode.video.en);
    EXPECT_EQ(in_encode.video.x, 40u);
    EXPECT_EQ(in_encode.video.w, 880u);
    EXPECT_TRUE(in_decode.mixer_set);
    EXPECT_EQ(in_decode.width, 960u);
    // Compared with the encode snapshot and not with a literal, so that a failure points to a
    // difference made by the switch itself.
    EXPECT_EQ(in_decode.commands, in_encode.commands);
    EXPECT_TRUE(in_decode.video.en);
    EXPECT_EQ(in_decode.video.w, 880u);
    EXPECT_FALSE(after_reset.mixer_set);
    EXPECT_FALSE(after_reset.video.en);
    // VOUT 1 was given no set-up, so this catches a mixer command that lands on the wrong output.
    EXPECT_FALSE(soc::dsp_model_vout(1).mixer_set);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace
