// Event and emergency recording on the recording application: the lock key in each mode, the
// refusals while an event or the editor is busy, the event clip length and its extension, the
// editor's deferral and cut length, and the quick stop.
#include <algorithm>

#include "cardv_fixture.h"
#include "cardv/gsensor.h"
#include "cardv/rec_event.h"
#include "peripheral/gpio.h"
#include "peripheral/peripheral.h"
#include "soc/actions.h"

using namespace cardvtest;

namespace {

class CardvEvent : public Cardv {
protected:
    // The recording application recording in the given mode, with the lock key enabled.
    static void recording(UB type)
    {
        install();
        app_status.emergency_type = type;
        rec_ready();
        rec_car_video.state = REC_STATE_RECORDING;
        rec_car_video_app.gflags |= APP_GF_BUSY;
        app_pref[0x89] = 1;
        rec_event = rec_event_rec{};
        rec_editor = rec_editor_rec{.busy = 0, .from_start = 0, .length = 0, .io_speed = 0,
                                    .requested = REC_EDITOR_DEFAULT_LENGTH_S};
        rec_lock_icon = 0;
        ext_fake::get().calls.clear();
    }
    static bool lock_check_registered()
    {
        const app_timer_group &g = app_timer_groups[1];
        return std::find(std::begin(g.callbacks), std::end(g.callbacks), rec_car_video_check_lock_percentage) !=
               std::end(g.callbacks);
    }
};

TEST_F(CardvEvent, LockKeyInLockFileModeLocksWithTheIcon)
{
    run([&] {
        recording(EMERGENCY_LOCK_FILE);
        ASSERT_EQ(rec_car_video_lock_key(0, 0), 0);
        EXPECT_TRUE(logged_has("[REC_CAR_VIDEO] is recording"));
        EXPECT_EQ(rec_car_video.lock_counter, 3);
        EXPECT_TRUE(lock_check_registered());
        EXPECT_EQ(rec_lock_icon, 1u);
        EXPECT_TRUE(ext_fake::get().has("gui_op(77,0)"));
        // No clip to lock yet: the check stays for the next tick.
        rec_car_video_check_lock_percentage(1);
        EXPECT_TRUE(lock_check_registered());
        app_timer_unregister(1, rec_car_video_check_lock_percentage);

        // During record start the request is remembered for the next preview.
        recording(EMERGENCY_LOCK_FILE);
        rec_car_video.lock_counter = -1;
        rec_car_video_lock_key(0, 0);
        EXPECT_EQ(rec_car_video.lock_counter, -2);
        EXPECT_FALSE(lock_check_registered());
    });
}

TEST_F(CardvEvent, LockKeyInTheOtherModesTakesTheEventRoadWithoutTheIcon)
{
    run([&] {
        for (UB type : {EMERGENCY_PREC_OVERLAPPED, EMERGENCY_PREC_NON_OVERLAPPED}) {
            recording(type);
            const size_t before = log_text().size();
            EXPECT_EQ(rec_car_video_lock_key(0, 0), -1) << int(type);   // the event muxers are not built
            EXPECT_NE(log_text().find("rec_car_video pre-record event muxers not built", before), std::string::npos);
            EXPECT_EQ(rec_lock_icon, 0u);
            EXPECT_FALSE(ext_fake::get().has("gui_op(77,0)"));
            EXPECT_NE(rec_car_video.lock_counter, 3);
        }
        // Editor mode: 2 s into the recording the request is deferred, not dropped.
        recording(EMERGENCY_EDITOR);
        rec_car_video.emergency_start = 100;
        rec_car_video.record_time = 102;
        EXPECT_EQ(rec_car_video_lock_key(0, 0), 0);
        EXPECT_EQ(rec_car_video.emergency_pending, 1);
        EXPECT_EQ(rec_editor.busy, 0);
        EXPECT_EQ(rec_lock_icon, 0u);
        // At 10 s the cut runs: from the recording's start, the requested length.
        rec_car_video.record_time = 110;
        EXPECT_EQ(rec_car_video_event_key(0, 0), 0);
        EXPECT_EQ(rec_editor.busy, 1);
        EXPECT_EQ(rec_editor.from_start, 1);
        EXPECT_EQ(rec_editor.length, REC_EDITOR_DEFAULT_LENGTH_S);
        EXPECT_EQ(rec_car_video.emergency_time, 110);
        EXPECT_TRUE(ext_fake::get().has("gui_op(75,0)"));
        // A second one while the editor is busy is refused with warning 10.
        ext_fake::get().calls.clear();
        rec_car_video_lock_key(0, 0);
        EXPECT_TRUE(logged_has("app_rec_car_video_on_message:: The emergency record is under processing!!"));
        EXPECT_TRUE(ext_fake::get().has("op41(a,0)"));
    });
}

TEST_F(CardvEvent, RefusedWhileAnEventRecordingRuns)
{
    run([&] {
        recording(EMERGENCY_LOCK_FILE);
        rec_car_video.event.recording_on = 1;
        rec_car_video_lock_key(0, 0);
        EXPECT_TRUE(logged_has("rec_car_video_on_message:: The event recording is under processing!!"));
        EXPECT_TRUE(ext_fake::get().has("op41(a,0)"));
        EXPECT_EQ(rec_lock_icon, 0u);
        EXPECT_FALSE(lock_check_registered());
    });
}

TEST_F(CardvEvent, EventLengthAndEditorCutLength)
{
    struct row {
        int type, since, has_prev, blocked, length;
    };
    const row rows[] = {
        {EMERGENCY_PREC_NON_OVERLAPPED, 5, 1, 0, 25}, {EMERGENCY_PREC_NON_OVERLAPPED, 9, 1, 0, 29},
        {EMERGENCY_PREC_NON_OVERLAPPED, 10, 1, 0, 30}, {EMERGENCY_PREC_OVERLAPPED, 5, 1, 0, 30},
        {EMERGENCY_PREC_OVERLAPPED, 5, 0, 0, 25},     {EMERGENCY_PREC_OVERLAPPED, 5, 1, 1, 25},
    };
    for (const row &r : rows)
        EXPECT_EQ(rec_car_video_event_length(r.type, r.since, r.has_prev, r.blocked), r.length) << r.type << " " << r.since;
    struct cut {
        int d, t, from_start, length;
    };
    // Without a known recording start the length is 120 - record_time, never below 0.
    const cut cuts[] = {{75, 80, 0, 30}, {20, 80, 1, 30}, {-1, 50, 0, 70}, {-1, 119, 0, 1}, {-1, 200, 0, 0}};
    for (const cut &c : cuts) {
        UB from = 9;
        H len = -7;
        rec_car_video_editor_cut(c.d, c.t, 30, &from, &len);
        EXPECT_EQ(from, c.from_start) << c.d << " " << c.t;
        EXPECT_EQ(len, c.length) << c.d << " " << c.t;
    }
}

TEST_F(CardvEvent, RepeatedEventExtendsAndQuickStop)
{
    run([&] {
        recording(EMERGENCY_PREC_NON_OVERLAPPED);
        rec_car_video.event.recording_on = 2;
        rec_event.start = 100;
        rec_event.has_start = 1;
        rec_car_video.record_time = 105;
        EXPECT_EQ(rec_car_video_event_key(0, 0), 0);
        EXPECT_TRUE(logged_has("rec_car_video_on_message:: Extended split time:30"));   // 25 + 5
        // Quick stop of the split road: the stop phase, the screen and the stop operation.
        rec_car_video_quick_stop();
        EXPECT_TRUE(logged_has("[Debug - Event recording] Quick stop."));
        EXPECT_EQ(rec_car_video.event.recording_on, 5);
        EXPECT_TRUE(ext_fake::get().has("gui_op(76,0)"));
        EXPECT_TRUE(ext_fake::get().has("op01(0,0)"));
        // A repeat while it stops is blocked.
        rec_car_video_event_key(0, 0);
        EXPECT_TRUE(logged_has("rec_car_video_on_message:: The next event record is blocked!!"));
        EXPECT_EQ(rec_event.blocked, 1);
        // The overlapped road waits for the muxer change.
        rec_car_video.event.recording_on = 1;
        rec_car_video_quick_stop();
        EXPECT_EQ(rec_event.quick_stop, 1);
        EXPECT_TRUE(logged_has("[Debug - Event recording] Quick stop - wait change mux done"));
    });
}

}  // namespace

namespace {

// A shock on the board while recording reaches the lock road through the G-sensor poll and the
// recording application's message handler.
TEST_F(CardvEvent, ShockWhileRecordingRequestsTheLock)
{
    run([&] {
        gpio_init();
        ASSERT_EQ(idc_init(), 0);
        gsensor_power_on();
        recording(EMERGENCY_LOCK_FILE);
        app_pref[PREF_GSENSOR_SENSITIVITY] = 2;
        gsensor_poll(1);
        dly_tsk(100);
        gsensor_poll(1);
        EXPECT_EQ(rec_car_video.lock_counter, 0);
        std::string out;
        ASSERT_EQ(soc::action_run("gsensor shock 0 0 800", out), "");
        gsensor_poll(1);
        EXPECT_TRUE(logged_has("\ndmard05 Trigger auto lock \n"));
        EXPECT_EQ(rec_car_video.lock_counter, 3);
        EXPECT_EQ(rec_lock_icon, 1u);
        EXPECT_TRUE(lock_check_registered());
        // The car video application polls while it runs.
        const app_timer_group &g4 = app_timer_groups[4];
        EXPECT_NE(std::find(std::begin(g4.callbacks), std::end(g4.callbacks), gsensor_poll), std::end(g4.callbacks));
        app_timer_unregister(1, rec_car_video_check_lock_percentage);
    });
}

}  // namespace
