// The video record settings: the stream-settings table, the GOP choice, bit rates, the split table,
// the bit-stream mode, H.264 levels, the PIV window and still record, the thumbnail kind,
// time-lapse, the GPS data track and the slow-shutter frame rate, as the recorder receives them.
#include <gtest/gtest.h>

#include "rec_fixture.h"

using namespace rectest;

namespace {

// Sets video options, runs the setup functions and checks what the recorder fake was sent, along
// with return values and log lines. Most tests walk a table of option combinations and set the
// options anew for each row, because they stay in force until changed. The recorder fake gathers
// its calls in a list that grows until it is cleared, so a test clears it before it counts again
// or reads from index 0. Results that are not sent, such as a GOP choice or a level number, are
// compared directly.
class Video : public Rec {};

// Shorthand for the one shared fake, so answers and recorded calls are the same wherever it is
// used.
recorder_fake &rf() { return recorder_fake::get(); }

TEST_F(Video, StreamSettingsTableAndIndexCheck)
{
    rec_run([&] {
        EXPECT_EQ(app_video_get_stream_setting_res(2), 0x12);
        EXPECT_EQ(app_video_get_stream_setting_record_mode(5), 1);
        const UW *g = app_video_get_stream_setting_gop(0);
        // Element 1 is M and element 2 is N, the same order in which app_video_set_gop() takes
        // them after the mode.
        EXPECT_EQ(g[1], 3u);
        EXPECT_EQ(g[2], 15u);
        // 7 is the first index past the table, which has 0 to 6. The split mode call below tries
        // -1, so the lower bound is checked as well.
        EXPECT_EQ(app_video_set_stream_setting_gop(7, 1, 1, 1, 1), -1);
        EXPECT_EQ(app_video_set_stream_setting_res(7, 1), -1);
        EXPECT_EQ(app_video_set_stream_setting_split_mode(-1, 1), -1);
        EXPECT_EQ(app_video_set_stream_setting_record_mode(7, 1), -1);
        EXPECT_EQ(app_video_get_stream_setting_gop(7), nullptr);
        // A bad index logs twice: the lookup names the index and the table size, then the setter
        // reports that the lookup failed.
        EXPECT_TRUE(logged_has("app_video_set_stream_setting_gop: Invalid stream idx!(7/7)"));
        EXPECT_TRUE(logged_has("app_video_set_stream_setting_gop: app_video_get_stream_setting Fail!!"));
        // Copies GOP set 2 into stream 4, after which its N reads 8.
        EXPECT_EQ(app_video_load_stream_gop(4, 2), 0);
        EXPECT_EQ(app_video_get_stream_setting_gop(4)[2], 8u);
        app_rec_set_special_mode(2);
        EXPECT_EQ(app_rec_get_special_mode(), 0);   // the setter stores 0 for 1, 2 and 3
        app_rec_set_special_mode(4);
        EXPECT_EQ(app_rec_get_special_mode(), 4);
    });
}

TEST_F(Video, GopChoice)
{
    rec_run([&] {
        // The emergency type decides first: at the same resolution 6, types 1, 2 and 3 give 2/3,
        // 0/5 and 0/6. With type 0 the resolution decides, and for 0x2e a second stream that is
        // switched on turns 0/3 into 1/4.
        struct k {
            UB emergency, res;
            UB sec_on;
            const char *cmdline_opt;   // unused marker
            int pri, sec;
        } cases[] = {
            {1, 6, 0, "", 2, 3},  {3, 6, 0, "", 0, 6},  {2, 6, 0, "", 0, 5},  {0, 6, 0, "", 0, 3},
            {0, 3, 0, "", 0, 4},  {0, 15, 0, "", 0, 3},  {0, 49, 0, "", 1, 4}, {0, 7, 0, "", 0, 4},  {0, 0x2e, 1, "", 1, 4},
            {0, 0x2e, 0, "", 0, 3}, {0, 4, 0, "", 0, 4},
        };
        for (const k &c : cases) {
            app_video_set_emergency_type(c.emergency);
            app_video_set_record_res(c.res);
            app_video_set_sec_stream_mode(c.sec_on);
            // Starts at -1, which no row expects, so an output that the function left unwritten
            // would show.
            int p = -1, s = -1;
            app_video_choose_gop(&p, &s, 1);
            EXPECT_EQ(p, c.pri) << int(c.emergency) << "/" << int(c.res);
            EXPECT_EQ(s, c.sec) << int(c.emergency) << "/" << int(c.res);
        }
        // The special GOP counts only in the full choice.
        app_video_set_emergency_type(0);
        app_video_set_record_res(6);
        app_video_set_sec_stream_mode(0);
        app_video_flags.special_gop = 1;
        int p, s;
        // The last argument asks for the full choice. The same settings give 1/4 here and 0/3 with
        // argument 0, where the special flag is ignored.
        app_video_choose_gop(&p, &s, 1);
        EXPECT_EQ(p, 1);
        EXPECT_EQ(s, 4);
        app_video_choose_gop(&p, &s, 0);
        EXPECT_EQ(p, 0);
        EXPECT_EQ(s, 3);
    });
}

TEST_F(Video, SetGopSendsToTheStreamsPipe)
{
    rec_run([&] {
        EXPECT_EQ(app_video_set_gop(0, 1, 3, 15, 15), 0);
        EXPECT_EQ(app_video_set_gop(1, 1, 1, 8, 8), 0);
        const auto g = rf().of(REC_CMD_VIDEO_SET_GOP);
        ASSERT_EQ(g.size(), 2u);
        // Stream 0 goes to pipe 0 and stream 1 to the AV pipe, so the stream number also picks the
        // receiver.
        EXPECT_EQ(g[0].pipe, 0u);
        EXPECT_EQ(g[1].pipe, 1u);   // the AV pipe
        EXPECT_EQ(g[0].bytes[1], 3);
        EXPECT_EQ(g[0].bytes[2], 15);
        EXPECT_EQ(g[1].bytes[4], 1);
        EXPECT_TRUE(logged_has("Set stream 1 GOP: mode = 1, M = 1, N = 8, IDR = 8"));
        // While a recording resumes, the GOP is logged and not sent, so the count stays at the two
        // commands from above.
        app_video_set_resume_rec(1);
        app_video_set_gop(0, 1, 3, 15, 15);
        EXPECT_EQ(rf().count(REC_CMD_VIDEO_SET_GOP), 2u);
        EXPECT_TRUE(logged_has("resume video record, pass gop setting"));
    });
}

TEST_F(Video, SplitTable)
{
    rec_run([&] {
        // A row expects either a size limit or a time limit, and size 0 marks the time rows. With
        // 0xff the average rate picks the size: 1000000 still gives 950, 1000001 gives 1900, and
        // 2000001 gives 3750. "Split: OFF" is still a limit, 1200000 ms or 20 minutes. Selection
        // 0x33 means 30 minutes but drops to 10 at resolution 0x2e.
        struct k {
            UB sel;
            UW avg;
            UB res;
            UW mode;
            UW size;   // 0: a time limit
            UW ms;
            const char *text;
        } cases[] = {
            {0xff, 1000000, 6, 2, 950, 0, "Split: 1G"},   {0xff, 1000001, 6, 2, 1900, 0, "Split: 2G"},
            {0xff, 2000001, 6, 2, 3750, 0, "Split: 4G"},  {0xf0, 0, 6, 3, 0, 60000, "Split: 60 seconds"},
            {0, 0, 6, 3, 0, 1200000, "Split: OFF"},       {8, 0, 6, 3, 64, 0, "Split: 64M"},
            {0xf4, 0, 6, 3, 0, 600000, "Split: 10 minutes"}, {0x33, 0, 6, 3, 0, 1800000, "Split: 30 minutes"},
            {0x33, 0, 0x2e, 3, 0, 600000, "Split: 10 minutes"},
        };
        for (const k &c : cases) {
            // Both logs are emptied per row; otherwise the commands and the text of an earlier row
            // could satisfy this one.
            rf().calls.clear();
            logged.clear();
            app_video_set_split_sel(c.sel);
            app_video_set_record_res(c.res);
            app_video_setup_split(c.avg);
            const auto m = rf().of(APP_RCMD_SPLIT_MODE);
            // An ASSERT, because m[0] is read next and would not exist if nothing had been sent.
            ASSERT_EQ(m.size(), 1u) << int(c.sel);
            EXPECT_EQ(m[0].arg, c.mode) << int(c.sel);
            if (c.size) {
                ASSERT_EQ(rf().count(APP_RCMD_SPLIT_SIZE), 1u) << int(c.sel);
                EXPECT_EQ(rf().of(APP_RCMD_SPLIT_SIZE)[0].arg, c.size) << int(c.sel);
                // A size limit must come alone, without a time limit beside it.
                EXPECT_EQ(rf().count(APP_RCMD_SPLIT_TIME), 0u);
            } else {
                ASSERT_EQ(rf().count(APP_RCMD_SPLIT_TIME), 1u) << int(c.sel);
                EXPECT_EQ(rf().of(APP_RCMD_SPLIT_TIME)[0].arg, c.ms) << int(c.sel);
            }
            EXPECT_TRUE(logged_has(c.text)) << int(c.sel);
        }
        // With system option bit 4 off: mode 0 with a 3750 size limit.
        opt_bits() = 0xed;
        rf().calls.clear();
        // 0xf0 gave a 60 second limit in the table above; with the option off the same selection
        // ends up as a size limit.
        app_video_set_split_sel(0xf0);
        app_video_setup_split(0);
        EXPECT_EQ(rf().of(APP_RCMD_SPLIT_MODE)[0].arg, 0u);
        EXPECT_EQ(rf().of(APP_RCMD_SPLIT_SIZE)[0].arg, 3750u);
    });
}

TEST_F(Video, LevelTable)
{
    rec_run([&] {
        // Levels are written as ten times the H.264 number, so 40 stands for 4.0. The rate alone
        // can raise the level: resolution 6 gives 40 at 18000000 and 41 at 18200000.
        struct k {
            int res;
            UW rate;
            int level;
        } cases[] = {
            {6, 18000000, 40}, {6, 18200000, 41}, {16, 8000000, 31}, {3, 18000000, 42}, {8, 10000000, 42},
            {23, 4000000, 31}, {27, 2000000, 21}, {0, 300000000, 42}, {0, 20000000, 50},
        };
        for (const k &c : cases)
            EXPECT_EQ(app_video_level_number(0, app_sensor_get_video_mode_info(c.res), c.rate), c.level) << c.res;
        // For stream 1 at 600000 the encoder mode makes the difference: 21 in mode 0, 40 in mode
        // 1, with the same resolution.
        EXPECT_EQ(app_video_level_number(1, app_sensor_get_video_mode_info(6), 600000), 21);
        app_video_set_enc_mode(1);
        EXPECT_EQ(app_video_level_number(1, app_sensor_get_video_mode_info(6), 600000), 40);
        // Put back before the level is sent, because the number expected below, 40, is the one
        // from the mode 0 table.
        app_video_set_enc_mode(0);
        ext_fake::get().colour_range = 1;
        app_video_set_level(0, app_sensor_get_video_mode_info(6), 18000000);
        // The reset goes out as a command of its own beside the level, one of each per call.
        ASSERT_EQ(rf().count(APP_RCMD_LEVEL_RESET), 1u);
        const auto l = rf().of(APP_RCMD_LEVEL);
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].bytes[2], 40);
        EXPECT_EQ(l[0].bytes[3], 1);
        EXPECT_EQ(l[0].bytes[4], 1);
        EXPECT_TRUE(logged_has("[RiviZoz - Video] Set level number 40 for stream 0"));
    });
}

// Mirrors the start of the rate command as the recorder receives it, so that as<rate_rec>() can
// read it. The four leading bytes bring avg to offset 4; moving or resizing a field would misread
// the rest.
struct rate_rec {
    UB kind, stream, spare[2];
    UW avg, max, min;
};

TEST_F(Video, BitRatesFromTheSensorTableOrExplicit)
{
    rec_run([&] {
        app_video_set_record_res(6);
        app_video_set_bitrate_sel(1);
        UW avg = 0, max = 0, kind = 0;
        ASSERT_EQ(app_video_setup_bitrates(&avg, &max, &kind), 0);
        // No explicit rate is set yet, so selection 1 picks 15000000 from the sensor's table for
        // resolution 6.
        EXPECT_EQ(avg, 15000000u);
        auto r = rf().of(REC_CMD_VIDEO_SET_RATE_RANGE);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].as<rate_rec>().avg, 15000000u);
        EXPECT_EQ(r[1].as<rate_rec>().stream, 1);
        EXPECT_EQ(r[1].as<rate_rec>().avg, 600000u);
        // Without an explicit rate the second stream's minimum equals its average, so it has no
        // room downwards.
        EXPECT_EQ(r[1].as<rate_rec>().min, 600000u);
        // Kept in Mbit/s: 15000000 becomes 15.
        EXPECT_EQ(app_status.rec_bitrate, 15u);
        rf().calls.clear();
        // An explicit rate opens a range from 24/32 to 36/32 of the average: 7500000 to 11250000
        // for 10000000. The second stream keeps its own 600000 but gets the same two factors.
        app_video_set_bitrate(10000000);
        app_video_setup_bitrates(&avg, &max, &kind);
        r = rf().of(REC_CMD_VIDEO_SET_RATE_RANGE);
        EXPECT_EQ(r[0].as<rate_rec>().min, 7500000u);
        EXPECT_EQ(r[0].as<rate_rec>().max, 11250000u);
        EXPECT_EQ(r[1].as<rate_rec>().min, 450000u);   // 600000 x 24 / 32
        EXPECT_EQ(r[1].as<rate_rec>().max, 675000u);   // 600000 x 36 / 32
        const auto &sc = ext_fake::get().stream_cmds;
        ASSERT_FALSE(sc.empty());
        EXPECT_EQ(sc.back().p[2], 10000000u / 4);
        // The shared format word (0x100) is the format command's first argument.
        const auto &fc = ext_fake::get().format_cmds;
        ASSERT_FALSE(fc.empty());
        EXPECT_EQ(fc.back().cmd, APP_FMT_CMD_1126);
        EXPECT_EQ(fc.back().target, 0x100u);
        // The PC-camera pipe gets kind 3 for kind 4 (no kind 4 entry here: the kind stays 3).
        ext_fake::get().pipes[APP_PIPE_REC_PCCAM] = 8;
        // Cleared again so that index 0 below is the first command of this run. It must go to pipe
        // 8, the one just given to the PC camera.
        rf().calls.clear();
        app_video_setup_bitrates(&avg, &max, &kind);
        EXPECT_EQ(rf().of(REC_CMD_VIDEO_SET_RATE_RANGE)[0].pipe, 8u);
    });
}

TEST_F(Video, BitstreamModeChoice)
{
    rec_run([&] {
        // Pairs of rows isolate one option: with enc 1 the input mode 2 gives 3 and 0 gives 1.
        // With the second stream on, emergency type and stream mode together lead to 7 or 8, while
        // resolution 0x30 falls back to 1.
        struct k {
            UB enc, res, sec_on, emergency, stream_mode, vin;
            int mode;
        } cases[] = {
            {0, 6, 0, 0, 0, 0, 1}, {1, 6, 0, 0, 0, 2, 3}, {1, 6, 0, 0, 0, 0, 1}, {0, 6, 1, 0, 0, 0, 3},
            {0, 6, 1, 3, 2, 0, 8}, {0, 6, 1, 2, 4, 0, 7}, {0, 0x31, 1, 0, 0, 0, 3}, {0, 0x30, 1, 0, 0, 0, 1},
        };
        for (const k &c : cases) {
            app_video_set_enc_mode(c.enc);
            app_video_set_record_res(c.res);
            app_video_set_sec_stream_mode(c.sec_on);
            app_video_set_emergency_type(c.emergency);
            app_rec_set_stream_mode(c.stream_mode);
            app_set_vin_mode(c.vin);
            EXPECT_EQ(app_video_select_bitstream_mode(), c.mode) << int(c.enc) << "/" << int(c.res);
        }
        // In this capture mode the function chooses nothing and returns the mode it had. That is 1
        // because the last row ended with 1, so a row added at the end must give 1 too.
        app_set_capture_mode(1);
        EXPECT_EQ(app_video_select_bitstream_mode(), 1);   // unchanged
        EXPECT_TRUE(logged_has("To be done"));
    });
}

TEST_F(Video, PivWindowStillRecordAndThumbnailKind)
{
    rec_run([&] {
        // A 4:3 picture, so the thumbnail's active height is 120. The 16:9 preview further down
        // gives 90, which fits the same width of 160 in both cases.
        app_video_set_record_res(13);   // 1600x1200 4:3
        app_video_setup_piv();
        auto w = rf().of(APP_RCMD_PIV_WINDOW);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].word(0), 1600u);
        EXPECT_EQ(w[0].word(3), 720u);
        EXPECT_EQ(w[0].word(6), 120u);
        // The decision callback travels as a plain word, so its address is compared in the same
        // reduced form.
        EXPECT_EQ(w[0].word(7), static_cast<UW>(reinterpret_cast<uintptr_t>(app_video_piv_decide)));
        const auto s = rf().of(APP_RCMD_STILL_CAPTURE)[0].as<app_still_info>();
        EXPECT_EQ(s.kind, 1u);
        EXPECT_EQ(s.thm_act_h, 120);
        EXPECT_EQ(s.main_w, 1600);
        EXPECT_EQ(s.quality[2], 95);
        rf().calls.clear();
        app_video_set_record_res(0);    // 2560 wide: preview 1920 x 1080
        app_video_setup_piv();
        // w is a copy taken before the list was cleared, so it has to be fetched again to see the
        // new window.
        w = rf().of(APP_RCMD_PIV_WINDOW);
        EXPECT_EQ(w[0].word(0), 1920u);
        EXPECT_EQ(w[0].word(3), 540u);
        EXPECT_EQ(rf().of(APP_RCMD_STILL_CAPTURE)[0].as<app_still_info>().thm_act_h, 90);
    });
}

TEST_F(Video, ThumbnailKindByCommandLine)
{
    // The option text goes to rec_run() as the command line, so every row needs a start of its
    // own. "osd=8bit" stands for a command line without the thumbnail option and gives 0.
    struct k {
        const char *cmdline;
        UB res;
        int kind;
    } cases[] = {
        {"rec_thm=image", 6, 1}, {"rec_thm=image", 7, 0}, {"rec_thm=header", 6, 4}, {"osd=8bit", 6, 0},
    };
    for (const k &c : cases) {
        rec_run([&] {
            app_video_set_record_res(c.res);
            EXPECT_EQ(app_video_choose_thm_kind(), c.kind) << c.cmdline << " " << int(c.res);
            if (c.res == 7) {
                EXPECT_TRUE(logged_has("Not support PIV(rec_thm=image)!"));
            }
            // Switching the image off turns kind 1 into 0.
            app_video_set_piv_image_off(1);
            if (c.kind == 1) {
                EXPECT_EQ(app_video_choose_thm_kind(), 0);
            }
            // An emergency recording overrides the command line, including the header kind 4.
            app_video_set_emergency_type(1);
            EXPECT_EQ(app_video_choose_thm_kind(), 0);
        }, c.cmdline);
        // The fixture is restarted by hand between rows. The pairs stay balanced: gtest's own
        // SetUp() precedes the first row, and its own TearDown() follows the last SetUp() made
        // here.
        TearDown();
        SetUp();
    }
}

TEST_F(Video, TimeLapseGpsTrackAndSlowShutter)
{
    rec_run([&] {
        app_video_set_record_res(6);
        app_video_set_time_lapse(3);
        app_video_setup_time_lapse();
        // Any time-lapse setting other than 0 is meant here, 3 in this case: the recorder gets
        // mode 1, setting 2008 goes to 0 and the MJPEG flag is raised.
        EXPECT_EQ(rf().of(APP_RCMD_REC_MODE)[0].arg, 1u);
        EXPECT_EQ(rf().setting(APP_RSET_2008), 0);
        EXPECT_EQ(app_video_get_mjpeg_flag(), 1);
        EXPECT_EQ(rf().of(APP_RCMD_MJPEG_TL)[0].arg, 1u);
        // The GPS track: registration fails once; then the track is sent, disabled under time-lapse.
        rf().answer(APP_RCMD_GPS_REGISTER, -1);
        // A failed registration is logged and still returns 0. What tells the two cases apart is
        // that no track command follows.
        EXPECT_EQ(app_video_set_gps_ext_track(500), 0);
        EXPECT_TRUE(logged_has("[RiviZoz - Video] Register GPS external track fail!"));
        EXPECT_EQ(rf().count(APP_RCMD_GPS_TRACK), 0u);
        // The failure was not remembered, so the next call registers again. The answer 3 then
        // shows up as word 0 of the track command.
        rf().answer(APP_RCMD_GPS_REGISTER, 3);
        app_video_set_gps_ext_track(500);
        auto g = rf().of(APP_RCMD_GPS_TRACK);
        ASSERT_EQ(g.size(), 1u);
        EXPECT_EQ(g[0].word(0), 3u);
        // Word 1 is the enable switch: 0 under time-lapse, 1 in the later call without it. The
        // caller's value 500 is passed on in word 4.
        EXPECT_EQ(g[0].word(1), 0u);
        EXPECT_EQ(g[0].word(4), 500u);
        EXPECT_TRUE(logged_has("time lapse does not allow EXT track!"));
        app_video_set_time_lapse(0);
        // Cleared after the successful registration, so a count of 0 below shows that the number 3
        // is kept and not asked for again.
        rf().calls.clear();
        app_video_set_gps_ext_track(0);
        EXPECT_EQ(rf().count(APP_RCMD_GPS_REGISTER), 0u);   // registered once
        EXPECT_EQ(rf().of(APP_RCMD_GPS_TRACK)[0].word(1), 1u);
        // Slow shutter.
        struct k {
            UB res, system;
            int fps;
        } cases[] = {{6, 0, 15}, {3, 0, 30}, {8, 0, 30}, {6, 1, 13}, {8, 1, 25}, {3, 1, 25}, {4, 0, -1}};
        // The rate depends on resolution and video system together: resolution 6 gives 15 under
        // system 0 and 13 under system 1, while 3 and 8 give 30 and 25. Resolution 4 is not
        // supported, so it returns -1 and leaves the log line checked below.
        for (const k &c : cases) {
            app_video_set_record_res(c.res);
            app_set_vin_system(c.system);
            EXPECT_EQ(app_video_slow_shutter_fps(1), c.fps) << int(c.res) << "/" << int(c.system);
        }
        EXPECT_TRUE(logged_has("Do not support the frame rate in slow shutter setting"));
        EXPECT_EQ(app_video_slow_shutter_fps(2), -1);
    });
}

}  // namespace
