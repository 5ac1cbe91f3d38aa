// A still taken from a paused movie, end to end: the movie on a FAT card played by the real video
// pipe and paused, the playback-photo recorder registered with the recorder's state transition
// manager and the mux manager, its flow control the player's. The start message runs the
// snapshot's transition, the recorder's capture services hand the DSP model the capture of the
// decoded picture, and the still stream writes what the DSP encodes as a JPEG file on the card:
// judged by jpeginfo and exiftool, a photo ("JPG") and the movie's thumbnail file ("THM").
#include "plyr_demux_fixture.h"

#include "app3/app_pipe.h"
#include "app3/app_playback.h"
#include "dsp/iavobj.h"
#include "dsp/idsp_batch.h"
#include "mw/format_api.h"
#include "mw/stream.h"
#include "player/plyr_snapshot.h"
#include "recorder/av_mux.h"
#include "recorder/mmgr.h"
#include "recorder/plyrphoto_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/recorder.h"

namespace {

using namespace isotest;

// The application's file naming, as its DCF callback answers the recorder: the next name given.
struct names {
    static std::string &next()
    {
        static std::string n;
        return n;
    }
    static int cb(UW event, UW, UW, void *, UW *naming)
    {
        if (event == MMGR_CB_NAME && naming && naming[1])
            std::snprintf(reinterpret_cast<char *>(uintptr_t(naming[1])), MMGR_NAME_LEN, "%s", next().c_str());
        return 0;
    }
};

class SnapshotFromPlayback : public PlyrDemux {
protected:
    // The recorder's part: its state transition manager, the mux manager (started by the first pipe), the EXIF muxer and the
    // playback-photo recorder with its still track on the file stream.
    void recorder_up(UW *fmt, UW *file_stream)
    {
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_exifmux_ops), u(fmt)), 0);
        *file_stream = ~0u;
        for (UW id = 0; *file_stream == ~0u && id < STREAM_BACKENDS; id++) {
            const stream_io_ops *o = nullptr;
            if (VQP_stream_cmd(MW_STREAM_CREATE, id, u(&o)) == 0 && o == &str_fio_ops) *file_stream = id;
            if (o) VQP_stream_cmd(MW_STREAM_DELETE, u(&o), 0);
        }
        ASSERT_NE(*file_stream, ~0u);
        ASSERT_EQ(mw_recorder_init(), 0);   // with its state transition manager
        ASSERT_EQ(mw_mmgr_set_mode(1), 0);
        INT id = -1;
        ASSERT_EQ(mw_recorder_register(&plyrphoto_recorder_impl_ops, &id), 0);
        INT pipe = -1;
        ASSERT_EQ(mw_recorder_create(UW(id), &pipe), 0);   // instance 0 on its recorder pipe
        ASSERT_EQ(plyrphoto_pipe_of(0), UW(pipe));
        plyr_snapshot_register();   // as the player's initialisation does
        G_recorder.stm_wait_timeout = 200;
        recorder_mmgr_set_flags(1, UW(pipe));
        // The application's capture record: no tables given, the base ones at quality 85.
        ASSERT_EQ(idsp_batch_init(), 0);
        static plyrphoto_capture c{};
        ASSERT_EQ(mw_plyrphoto_cmd(REC_CMD_PB_CAPTURE, 0, u(&c)), 0);
        av_mux_settings_of(0)->naming_cb = UW(reinterpret_cast<uintptr_t>(&names::cb));
    }
    // The still track of the pipe: its tag names what the capture makes.
    static void track(UW fmt, UW file_stream, UW tag)
    {
        const UW f[5] = {PLYRPHOTO_TRACK_STILL, fmt, 0, tag, 0};
        const UW s[2] = {PLYRPHOTO_TRACK_STILL, file_stream};
        ASSERT_EQ(mw_plyrphoto_cmd(REC_CMD_SET_FILE_FORMAT, 0, u(f)), 0);
        ASSERT_EQ(mw_plyrphoto_cmd(REC_CMD_SET_STREAM, 0, u(s)), 0);
    }
    // One capture through the recorder's state change to capture (its start message to the pipe); true once the pipe is idle again with its
    // picture object given back (bounded, virtual time).
    static bool capture(const std::string &name)
    {
        names::next() = name;
        const plyrphoto_instance &in = *plyrphoto_inst(0);
        const long started = count_of(HMSG_NEW_MW_STATE_BASE + PBSNAP_STATE_CAPTURE);
        if (mw_recorder_change_state(REC_CMD_EXEC_CAPTURE, plyrphoto_pipe_of(0)) != 0) return false;
        const auto done = [&] {
            return count_of(HMSG_NEW_MW_STATE_BASE + PBSNAP_STATE_CAPTURE) == started + 1 && in.state == 0 &&
                   in.own_cfg.iav == -1;
        };
        for (int i = 0; i < 300 && !done(); i++) dly_tsk(10);
        return done();
    }
    std::string fetched(const std::string &name)
    {
        int st = 0;
        const std::string out = dir + "/got_" + name;
        const std::string o = sh("mcopy -n -o -i '" + img + "' '::" + name + "' '" + out + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        return st == 0 ? out : "";
    }
};

TEST_F(SnapshotFromPlayback, APausedMoviesPictureBecomesAPhotoAndAThumbnailFileOnTheCard)
{
    hosttools::require({"jpeginfo", "exiftool", "identify"});
    part("V0001.MP4", 0, 90);
    bool photo = false, thm = false, paused = false;
    UW fmt = 0, file_stream = 0;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(open_through_pipe("d:\\V0001.MP4", "d:\\V0001.MP4"));
        app_pipe_reset();
        app_pipe_handles[APP_PH_PLYR_VIDEO] = 0;
        app_pback_reset();
        ASSERT_EQ(app_pback_video_play(PB_MODE_PLAY, 0), 0);
        dly_tsk(1000);
        ASSERT_EQ(app_pback_video_play(PB_MODE_312, 0), 0);   // pause
        for (int i = 0; i < 100 && !paused; i++) {
            paused = VQP_player_cmd(PLYR_FUNC_PAUSED_PIC, 0, 0) != 0;
            dly_tsk(10);
        }
        ASSERT_TRUE(paused) << coretest::kernel_console();
        ASSERT_NO_FATAL_FAILURE(recorder_up(&fmt, &file_stream));
        ASSERT_NO_FATAL_FAILURE(track(fmt, file_stream, 0x0047504au));   // "JPG"
        photo = capture("d:\\SNAP0001.JPG");
        ASSERT_NO_FATAL_FAILURE(track(fmt, file_stream, 0x004d4854u));   // "THM"
        EXPECT_STREQ(plyrphoto_inst(0)->target, "THM");
        thm = capture("d:\\V0001.THM");
        EXPECT_TRUE(soc::dsp_model_errors().empty());
    });
    EXPECT_TRUE(photo) << coretest::kernel_console();
    EXPECT_TRUE(thm);
    for (const char *name : {"SNAP0001.JPG", "V0001.THM"}) {
        SCOPED_TRACE(name);
        const std::string f = fetched(name);
        ASSERT_NE(f, "");
        int st = 0;
        const std::string ji = sh("jpeginfo -c '" + f + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << ji;
        const std::string v = sh("exiftool -validate -warning -a '" + f + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << v;
        // The decoded picture's own size, and the 320 x 240 thumbnail no configuration asked for.
        EXPECT_EQ(sh("identify -format '%w %h' '" + f + "' 2>&1"), "320 240");
        EXPECT_EQ(sh("exiftool -b -ThumbnailImage '" + f + "' | identify -format '%w %h' - 2>&1"), "320 240");
    }
}

}  // namespace
