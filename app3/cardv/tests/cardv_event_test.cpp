// Event and emergency recording on the recording application: the lock key in each mode, the
// refusals while an event or the editor is busy, the event clip length and its extension, the
// editor's deferral and cut length, and the quick stop.
#include <algorithm>

#include <string.h>

#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "cardv_fixture.h"
#include "mw/dcf_fedt.h"
#include "testsupport/mw_fakes.h"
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
        app_rec_state.clip_count = 1;   // the normal clip is open
        strcpy(app_rec_state.last_clip_name[0], "D:\\DCIM\\100MEDIA\\MEDI0007.MOV");
        app_rec_event_state.pri_muxer_id = 1;
        app_rec_event_state.sec_muxer_id = 2;
        app_rec_set_event_state(APP_REC_EVENT_NONE, APP_REC_EVENT_NONE);
        ext_fake::get().calls.clear();
    }
    // Whether key `key` was posted to the application queue (the queue is emptied).
    static bool posted(UW key)
    {
        bool seen = false;
        mq_msg *m = nullptr;
        while (mq_prcv(hcm.msgq, &m) == 0 && m) {
            seen = seen || m->msg_id == key;
            mq_msg_rel(m);
        }
        return seen;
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
            EXPECT_EQ(rec_car_video_lock_key(0, 0), 0) << int(type);
            EXPECT_EQ(rec_car_video.event.recording_on, type == EMERGENCY_PREC_OVERLAPPED ? 1 : 2);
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
        rec_event.start = rec_event.start_prev = 100;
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

namespace {

// The overlapped road: the primary stream's event muxer (id 4; one video stream, so no second
// one) starts its clip beside the normal clip, with the event clip state; a repeat extends it (30 s
// from the repeat: split 35 at 5 s in), the timer ends it when the time since its start is the
// extension plus 20 s, the event muxer pre-records again and the normal ids come back once the
// change completes; a request while it stops is blocked and asked again then.
TEST_F(CardvEvent, OverlappedEventClipRunsExtendsAndEnds)
{
    run([&] {
        recording(EMERGENCY_PREC_OVERLAPPED);
        rec_car_video.record_time = 40;
        app_rec_state.clip_count = 0;
        rec_event.start = 40;
        EXPECT_EQ(rec_car_video_event_key(0, 0), 0);
        EXPECT_TRUE(logged_has("Event recording not ready because normal file not open"));
        EXPECT_EQ(rec_car_video.event.recording_on, 0);
        app_rec_state.clip_count = 1;
        EXPECT_EQ(rec_car_video_event_key(0, 0), 0);
        EXPECT_TRUE(logged_has("***** ff_mkdir D:\\\\EVENT"));
        EXPECT_TRUE(logged_has("[Debug - Event recording] Overlapped case. Event recording starts."));
        EXPECT_EQ(rec_car_video.event.recording_on, 1);
        EXPECT_EQ(app_status.event_lock, 1);   // no shocks reported while the clip runs
        EXPECT_EQ(app_rec_event_state.pri_event, APP_REC_EVENT_CLIP);
        // One video stream: the secondary stream has no event muxer.
        EXPECT_EQ(app_rec_event_state.sec_event, APP_REC_EVENT_NONE);
        EXPECT_EQ(app_rec_event_state.pri_muxer_id, 4);
        EXPECT_EQ(app_rec_event_state.sec_muxer_id, 2);
        EXPECT_TRUE(ext_fake::get().has("gui_op(75,0)"));
        rec_car_video_on_message(REC_HMSG_MUXER_OP_COMPLETE, 0, 1);
        EXPECT_EQ(rec_car_video.event.recording_on, 1);
        rec_car_video.record_time = 45;
        rec_car_video_event_key(0, 0);
        EXPECT_TRUE(logged_has("rec_car_video_on_message:: Extended split time:35"));
        for (rec_car_video.record_time = 46; rec_car_video.record_time < 75; rec_car_video.record_time++)
            EXPECT_EQ(rec_car_video_event_tick(), 0) << rec_car_video.record_time;
        EXPECT_EQ(rec_car_video_event_tick(), 1);
        EXPECT_TRUE(logged_has("[Debug - Event recording] Event recording is going to stop."));
        EXPECT_EQ(rec_car_video.event.recording_on, 5);
        EXPECT_EQ(app_rec_event_state.pri_muxer_id, 4);   // the event muxer pre-records again
        EXPECT_TRUE(ext_fake::get().has("gui_op(76,0)"));
        rec_car_video_event_key(0, 0);
        EXPECT_EQ(rec_event.blocked, 1);
        posted(0);
        rec_car_video_on_message(REC_HMSG_MUXER_OP_COMPLETE, 0, 2);
        EXPECT_TRUE(logged_has("[Debug - Event recording] Event recording stops."));
        EXPECT_EQ(rec_car_video.event.recording_on, 0);
        EXPECT_EQ(app_status.event_lock, 0);
        EXPECT_EQ(app_rec_event_state.pri_event, APP_REC_EVENT_NONE);
        EXPECT_EQ(rec_event.blocked, 0);
        EXPECT_EQ(app_rec_event_state.pri_muxer_id, 1);
        EXPECT_TRUE(posted(0xd8010022u));
        // A quick stop while the change to the event muxers runs waits for it, then ends the clip.
        rec_car_video_event_key(0, 0);
        ASSERT_EQ(rec_car_video.event.recording_on, 1);
        rec_car_video_quick_stop();
        EXPECT_EQ(rec_car_video.event.recording_on, 3);
        rec_car_video_on_message(REC_HMSG_MUXER_OP_COMPLETE, 0, 3);
        EXPECT_EQ(rec_car_video.event.recording_on, 5);
        rec_car_video_on_message(REC_HMSG_MUXER_OP_COMPLETE, 0, 4);
        EXPECT_EQ(rec_car_video.event.recording_on, 0);
        EXPECT_FALSE(posted(0xd8010024u));
        EXPECT_EQ(rec_car_video.state, REC_STATE_RECORDING);
    });
}

// The non-overlapped road: the clip holding the event is marked to move at its close and split
// 11 s on; the split (next file opened) leaves the main recording going, a repeat 5 s after the
// start gives 25 s (split 30), and the timer ends the event at 30 s; the forced stop ends a
// running one at once.
TEST_F(CardvEvent, NonOverlappedEventSplitsTheClip)
{
    run([&] {
        recording(EMERGENCY_PREC_NON_OVERLAPPED);
        rec_car_video.record_time = 100;
        EXPECT_EQ(rec_car_video_event_key(0, 0), 0);
        EXPECT_TRUE(logged_has("[Debug - Event recording] Non-overlapped case. Event recording starts."));
        EXPECT_EQ(rec_car_video.event.recording_on, 2);
        EXPECT_EQ(app_rec_event_state.pri_event, APP_REC_EVENT_MOVE);
        EXPECT_EQ(app_rec_event_state.sec_event, APP_REC_EVENT_MOVE);
        EXPECT_EQ(app_rec_event_state.pri_muxer_id, 1);
        rec_car_video_on_message(REC_HMSG_NEXT_FILE_OPENED, 1, 0);
        EXPECT_EQ(rec_car_video.event.recording_on, 4);
        rec_car_video.record_time = 105;
        rec_car_video_event_key(0, 0);
        EXPECT_TRUE(logged_has("rec_car_video_on_message:: Extended split time:30"));
        rec_car_video.record_time = 129;
        EXPECT_EQ(rec_car_video_event_tick(), 0);
        rec_car_video.record_time = 130;
        EXPECT_EQ(rec_car_video_event_tick(), 1);
        EXPECT_EQ(rec_car_video.event.recording_on, 5);
        rec_car_video_on_message(REC_HMSG_MUXER_OP_COMPLETE, 0, 1);
        EXPECT_EQ(rec_car_video.event.recording_on, 0);
        EXPECT_EQ(app_rec_event_state.pri_event, APP_REC_EVENT_NONE);
        // Forced stop.
        rec_car_video.record_time = 200;
        rec_car_video_event_key(0, 0);
        rec_car_video_on_message(REC_HMSG_EVENT_FORCE_STOP, 0, 0);
        EXPECT_TRUE(logged_has("[Debug - Event recording] Event recording force to stop."));
        EXPECT_EQ(rec_car_video.event.recording_on, 5);
        EXPECT_EQ(rec_event.stop_time, 200);
        // In the split phase the split's own muxer change completes; under parking it is not
        // expected.
        rec_car_video.event.recording_on = 2;
        rec_car_video_on_message(REC_HMSG_MUXER_OP_COMPLETE, 0, 9);
        EXPECT_FALSE(logged_has("There might be something wrong"));
        EXPECT_EQ(rec_car_video.event.recording_on, 2);
        rec_event.parking = 1;
        rec_car_video_on_message(REC_HMSG_MUXER_OP_COMPLETE, 0, 9);
        EXPECT_TRUE(logged_has("[Debug - Event recording] There might be something wrong under parking mode."));
        EXPECT_EQ(rec_car_video.event.recording_on, 2);
        rec_event.parking = 0;
    });
}

}  // namespace

namespace {

using editor_fake = testsupport::mw_fake<MW_ROLE_EDITOR>;

// The cut windows: from the start it reaches past the event; otherwise the length centred on it.
TEST_F(CardvEvent, EditorCutWindowAndPath)
{
    struct row {
        int from_start, length, event_at;
        UW a, b;
    } rows[] = {{1, 30, 10, 0, 30000}, {1, 30, 50, 0, 65000}, {0, 30, 70, 55000, 85000}, {0, 30, 5, 0, 30000}};
    for (const row &r : rows) {
        UW a = 1, b = 1;
        ASSERT_EQ(rec_car_video_editor_window(r.from_start, r.length, r.event_at, &a, &b), 0);
        EXPECT_EQ(a, r.a) << r.event_at;
        EXPECT_EQ(b, r.b) << r.event_at;
    }
    UW a, b;
    EXPECT_EQ(rec_car_video_editor_window(0, 0, 10, &a, &b), -1);   // a clamped length of 0
    run([&] {
        install();
        char out[64];
        ASSERT_EQ(rec_car_video_emergency_path("D:\\DCIM\\100MEDIA\\MEDI0007.MOV", out, sizeof out), 0);
        EXPECT_STREQ(out, "D:\\EMERGENCY\\MEDI0007.MOV");
        EXPECT_EQ(rec_car_video_emergency_path("D:\\DCIM\\", out, sizeof out), -1);
        EXPECT_EQ(rec_car_video_emergency_path("D:\\A.MOV", out, 8), -1);
    });
}

// The editor road's cut waits for its source clip to close (the recorder's next-file report), then
// the editor crops it into EMERGENCY under the source's name; its done report frees the editor
// (and a failure report too); without an editor the cut is dropped with its line.
TEST_F(CardvEvent, EditorCutRunsOnceTheSourceClipCloses)
{
    run([&] {
        recording(EMERGENCY_EDITOR);
        use_rec_ops();
        rec_car_video.func = rec_car_video_func;
        editor_fake &ed = editor_fake::get();
        ed.install();
        app_pipe_handles[APP_PH_EDITOR] = 7;
        rec_car_video.emergency_start = 0;
        rec_car_video.record_time = 75;   // 75 s into the recording, 15 s into its second clip
        rec_car_video_on_message(0xba000017u, 0, 0);
        rec_car_video.record_time = 60;
        rec_car_video_on_message(0xba000017u, 0, 0);
        rec_car_video.record_time = 75;
        ASSERT_EQ(rec_car_video_event_key(0, 0), 0);
        EXPECT_EQ(rec_editor.busy, REC_EDITOR_REQUESTED);
        EXPECT_EQ(rec_editor.event_at, 15);
        EXPECT_TRUE(ed.calls.empty());
        rec_car_video.record_time = 120;
        rec_car_video_on_message(0xba000017u, 0, 0);
        EXPECT_EQ(rec_editor.busy, REC_EDITOR_CUTTING);
        ASSERT_EQ(ed.count(EDT_DCF_CROP2NEW), 1u);
        ASSERT_EQ(ed.count(EDT_DCF_ADD_OUT_NAME), 1u);
        const testsupport::mw_call out = ed.calls_of(EDT_DCF_ADD_OUT_NAME)[0];
        EXPECT_EQ(out.p1, 7u);
        EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(out.p2)), "D:\\EMERGENCY\\MEDI0007.MOV");
        const UW *list = reinterpret_cast<const UW *>(static_cast<uintptr_t>(ed.calls_of(EDT_DCF_ADD_EDIT_LIST)[0].p2));
        EXPECT_STREQ(reinterpret_cast<const char *>(static_cast<uintptr_t>(list[0])), "D:\\DCIM\\100MEDIA\\MEDI0007.MOV");
        EXPECT_EQ(ed.calls_of(EDT_DCF_SET_MARK_A)[0].p2, 0u);       // 15 s into the clip, 30 s long
        EXPECT_EQ(ed.calls_of(EDT_DCF_SET_MARK_B)[0].p2, 30000u);
        // Beside the recording the cut starts at the slowest editor speed.
        EXPECT_EQ(rec_editor.io_speed, 5);
        EXPECT_TRUE(ext_fake::get().has("editor_io_speed(1,5)"));
        // A second request while it cuts is refused; the done report frees the editor.
        rec_car_video_event_key(0, 0);
        EXPECT_TRUE(logged_has("app_rec_car_video_on_message:: The emergency record is under processing!!"));
        rec_car_video_on_message(0xbb000000u, 0, 0);
        EXPECT_EQ(rec_editor.busy, 0);
        EXPECT_EQ(rec_editor.requested, REC_EDITOR_DEFAULT_LENGTH_S);
        // A failed cut frees it too.
        rec_car_video.record_time = 150;
        rec_car_video_event_key(0, 0);
        rec_car_video_on_message(0xba000017u, 0, 0);
        EXPECT_EQ(rec_editor.busy, REC_EDITOR_CUTTING);
        rec_car_video_on_message(0xbb000001u, 0, 0);
        EXPECT_EQ(rec_editor.busy, 0);
        EXPECT_TRUE(logged_has("Emergency record action abort: the editor failed (0xbb000001)"));
        // No editor: the request is dropped when its clip closes.
        app_pipe_handles[APP_PH_EDITOR] = -1;
        rec_car_video.record_time = 200;
        rec_car_video_event_key(0, 0);
        rec_car_video_on_message(0xba000017u, 0, 0);
        EXPECT_EQ(rec_editor.busy, 0);
        EXPECT_TRUE(logged_has("Emergency record action abort: no editor"));
    });
}

}  // namespace
