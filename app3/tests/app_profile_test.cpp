// The capture-timing profiler on virtual time: a still capture's report with its intervals
// (also across the 32-bit wrap of the millisecond time), a mode change's result, and nothing
// recorded while profiling is off.
#include "app_fixture.h"

using namespace apptest;

namespace {

class AppProfile : public App {
protected:
    struct stamp {
        UW msg;
        RELTIM after_ms;   // waited before the message
    };
    static void play(std::initializer_list<stamp> steps)
    {
        for (const stamp &s : steps) {
            if (s.after_ms) dly_tsk(s.after_ms);
            app_handle_msg(s.msg, 0, 0);
        }
    }
    static void capture()
    {
        play({{HMSG_USER_SNAP1_BUTTON, 0}, {HMSG_NEW_MW_STATE_FLOCK, 120}, {HMSG_USER_SNAP2_BUTTON, 30},
              {HMSG_PHOTO_EXPOSURE_START, 15}, {HMSG_PHOTO_CAPTURE_START, 33}, {HMSG_PHOTO_CAPTURE_COMPLETE, 66},
              {HMSG_PHOTO_QUICKVIEW_START, 40}, {HMSG_PHOTO_QUICKVIEW_COMPLETE, 25}, {HMSG_NEW_MW_STATE_FILE_FLUSH, 200},
              {HMSG_NEW_MW_STATE_PREVIEW, 50}});
    }
};

}  // namespace

TEST_F(AppProfile, StillCaptureReport)
{
    struct c {
        UW start_ms;   // the system time before the capture
        const char *snap1, *preview;
    };
    for (const c &k : {c{1000, "[TIME 1000] : HMSG_USER_SNAP1_BUTTON received",
                         "[TIME 1579] : HMSG_NEW_MW_STATE_PREVIEW received, toPreview 50"},
                       // the stamps run past the wrap of the low 32 bits: the intervals stay exact
                       c{0xffffff00u, "[TIME -256] : HMSG_USER_SNAP1_BUTTON received",
                         "[TIME 323] : HMSG_NEW_MW_STATE_PREVIEW received, toPreview 50"}}) {
        run([&] {
            app_status.profiling_on = 1;
            app_core_state = app_core_state_rec{};
            const SYSTIM t = {0, k.start_ms};
            ASSERT_EQ(set_tim(&t), E_OK);
            capture();
            EXPECT_TRUE(logged_has(k.snap1));
            for (const char *line : {", Still 3A 120", "HMSG_USER_SNAP2_BUTTON received", ", Shutter Lag 15",
                                     ", Exposure 33", ", ReadOut 66", ", RAWtoYUV 40",
                                     "HMSG_PHOTO_QUICKVIEW_COMPLETE received", ", YUVtoJPEG 200"})
                EXPECT_TRUE(logged_has(line)) << line;
            EXPECT_TRUE(logged_has(k.preview));
            EXPECT_EQ(app_core_state.snap1_seen, 0u);
        });
    }
}

TEST_F(AppProfile, ShutterAloneAndModeChange)
{
    run([&] {
        app_status.profiling_on = 1;
        const SYSTIM t = {0, 5000};
        ASSERT_EQ(set_tim(&t), E_OK);
        // the shutter key without a focus key first: it is SNAP1 as well
        play({{HMSG_KEY_BASE + APP_KEY_SHUTTER, 0}, {HMSG_NEW_MW_STATE_FLOCK, 80}});
        EXPECT_EQ(app_core_state.t_snap1.ltime, 5000u);
        EXPECT_EQ(app_core_state.t_snap2.ltime, 5000u);
        // a mode change ends at the next preview; the focus lock would have cleared it
        play({{HMSG_DEV_MODE_CHG_FIRST + 1, 20}, {HMSG_PLAYER_PREVIEW, 700}});
        EXPECT_TRUE(logged_has("[RESULT] : mode change time 700"));
        EXPECT_FALSE(logged_has("HMSG_NEW_MW_STATE_PREVIEW received"));
        play({{HMSG_KEY_BASE + APP_KEY_MODE, 10}, {HMSG_NEW_MW_STATE_FLOCK, 10}, {HMSG_NEW_MW_STATE_PREVIEW, 10}});
        EXPECT_TRUE(logged_has("HMSG_NEW_MW_STATE_PREVIEW received, toPreview"));
        play({{HMSG_RECORDER_MUXER_IDLE, 5}});
        EXPECT_TRUE(logged_has("[TIME 5835] : HMSG_RECORDER_MUXER_IDLE received"));
    });
}

TEST_F(AppProfile, OffRecordsNothing)
{
    run([&] {
        app_status.profiling_on = 0;
        app_core_state = app_core_state_rec{};
        play({{HMSG_USER_SNAP1_BUTTON, 10}, {HMSG_RECORDER_MUXER_IDLE, 10}, {HMSG_NEW_MW_STATE_PREVIEW, 10}});
        EXPECT_EQ(app_core_state.snap1_seen, 0u);
        EXPECT_FALSE(logged_has("[TIME"));
    });
}
