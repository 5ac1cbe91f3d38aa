// The AV flow control over scripted procedures: the transition table, the reports to the
// application, the options, resources, breaks, the waited state change and the transition lock.
#include <set>
#include <utility>

#include "fake_impl.h"
#include "rec_fixture.h"

using namespace rectest;

namespace {

// The fixture drives the AV recorder's state changes by hand. A test writes the starting state
// straight into the instance, empties the logs, sends a request and compares four things: the
// state afterwards, the host messages, the scripted procedures that ran and the resource commands.
// The logs add up across requests, so clear_logs() has to come after the preparation and before
// the request under test. The bodies passed to start() do their work inside run_ms(), which must
// be given more time than the body's waits need.
class RecState : public Rec {
protected:
    // Writes the state without running a transition, so no procedure is called and no resource is
    // acquired on the way. A test can therefore begin in a state that would otherwise take several
    // requests to reach.
    static void set_state(UB s) { inst().rec_stm_state = s; }
    static UB state() { return inst().rec_stm_state; }
    // Returns the live log, not a copy: it grows with each scripted procedure that runs until
    // clear_logs() empties it.
    static std::vector<std::string> &called() { return scripted_procs::get().called; }
    static void script(const std::string &n, int r) { scripted_procs::get().script(n, r); }
    // The resource commands the flow control sent, as {command, resource}.
    static std::vector<std::pair<UW, UW>> resources()
    {
        // Keeps only the command and its first parameter, in the order sent. The second parameter,
        // which carries the handle on a release, is dropped, so a test that cares about the handle
        // reads res().calls itself.
        std::vector<std::pair<UW, UW>> v;
        for (const mw_call &c : res().calls)
            v.push_back({c.cmd, c.p1});
        return v;
    }
    // Empties the three logs only. The recorder's state, the scripted results and the procedure
    // delay stay as they are, and a test that needs those reset does it separately.
    static void clear_logs()
    {
        msgs().clear();
        called().clear();
        res().calls.clear();
    }
};

// The pairs the transition table serves (written out here, apart from the table itself).
const std::set<std::pair<UB, UB>> &served()
{
    // There are 36 pairs, and FFOCUS to FFOCUS is the only one whose two states are equal. A pair
    // added or removed here also changes the count that EveryRefusedPairLeavesTheStateAndReportsIt
    // expects.
    static const std::set<std::pair<UB, UB>> s = {
        {STM_IDLE, STM_PREVIEW}, {STM_IDLE, STM_PRERECORD}, {STM_PREVIEW, STM_IDLE}, {STM_PREVIEW, STM_FFOCUS},
        {STM_PREVIEW, STM_CAPTURE}, {STM_PREVIEW, STM_MRECORD}, {STM_PREVIEW, STM_MJPEG}, {STM_PREVIEW, STM_PRERECORD},
        {STM_FFOCUS, STM_PREVIEW}, {STM_FFOCUS, STM_FFOCUS}, {STM_FFOCUS, STM_FLOCK}, {STM_FFOCUS, STM_CAPTURE},
        {STM_FLOCK, STM_PREVIEW}, {STM_FLOCK, STM_CAPTURE}, {STM_PREFLASH, STM_PREVIEW}, {STM_PREFLASH, STM_CAPTURE},
        {STM_CAPTURE, STM_PREVIEW}, {STM_CAPTURE, STM_CONCURRENT_PROC}, {STM_MRECORD, STM_IDLE},
        {STM_MRECORD, STM_PREVIEW}, {STM_MRECORD, STM_FFOCUS}, {STM_MRECORD, STM_CAPTURE}, {STM_MJPEG, STM_PREVIEW},
        {STM_ILLEGAL_SIGNAL, STM_IDLE}, {STM_ILLEGAL_SIGNAL, STM_PREVIEW}, {STM_DSP_HANG, STM_PREVIEW},
        {STM_PRERECORD, STM_IDLE}, {STM_PRERECORD, STM_PREVIEW}, {STM_PRERECORD, STM_MRECORD},
        {STM_CONCURRENT_PROC, STM_PREVIEW}, {STM_CONCURRENT_PROC, STM_RAW_PROC}, {STM_RAW_PROC, STM_PREVIEW},
        {STM_RAW_PROC, STM_YUV_PROC}, {STM_YUV_PROC, STM_PREVIEW}, {STM_FILE_FLUSH, STM_PREVIEW},
        {STM_FILE_FLUSH, STM_CAPTURE},
    };
    return s;
}

// Walks the full square of states and requests each pair that served() does not list. A refusal
// must have no effect but one message, so procedures and resources are checked as well as the
// state.
TEST_F(RecState, EveryRefusedPairLeavesTheStateAndReportsIt)
{
    start([&] {
        up();
        int refused = 0;
        for (UB from = 0; from < REC_STM_STATES; from++) {
            for (UB to = 0; to < REC_STM_STATES; to++) {
                if (served().count({from, to}))
                    continue;
                // The state is set again for each pair, so a pair that wrongly moved the state
                // cannot spoil the ones after it.
                set_state(from);
                clear_logs();
                request(to);
                EXPECT_EQ(state(), from) << int(from) << " -> " << int(to);
                // The message carries the state that was kept, not the one asked for: a refused
                // request in PREVIEW, state 1, posts the base plus 1.
                EXPECT_EQ(msgs().ids(), std::vector<UW>{HMSG_NEW_MW_STATE_BASE + from}) << int(from) << " -> " << int(to);
                EXPECT_TRUE(called().empty()) << int(from) << " -> " << int(to);
                EXPECT_TRUE(res().calls.empty()) << int(from) << " -> " << int(to);
                refused++;
            }
        }
        // 16 states give 16 * 16 = 256 pairs, and 36 of them are served, which leaves 220
        // refusals. The count catches a new state or a changed served() list that would otherwise
        // just shift what the loop skips.
        EXPECT_EQ(refused, 256 - 36);
        EXPECT_TRUE(printed("cur_state = STM_FILE_FLUSH"));
    });
    run_ms(5000);
}

// One table over (current state, requested state, options, scripted result).
TEST_F(RecState, TransitionTable)
{
    // One row is one request from a state set by hand. The lists are compared whole and in order,
    // so an extra message, procedure or resource command fails the row just as a missing one does.
    struct tc {
        UB from, to;
        UW options;
        const char *proc;          // the procedure whose result is scripted
        // Applies to the procedure named in proc only. In a transition of two steps the other one
        // is left unscripted: MRECORD to IDLE scripts preview_to_idle, and mrecord_to_preview
        // before it succeeds by default.
        int result;
        UB end;                    // the state afterwards
        std::vector<UW> posted;    // host messages, in order
        // Procedures in the order they run. A transition that passes through PREVIEW lists two,
        // such as precord_to_preview and then preview_to_idle for PRERECORD to IDLE.
        std::vector<std::string> procs;
        // Pairs of command and resource, with the order being part of the expectation: MRECORD to
        // IDLE releases the preview resource before the record resource, PRERECORD to IDLE the
        // other way round.
        std::vector<std::pair<UW, UW>> res;
    };
    const UW A = RES_CMD_ACQUIRE, R = RES_CMD_RELEASE;
    // State messages are this base plus the state's number, so M + 1 reports PREVIEW and M + 6
    // reports MRECORD. After a failure the number is that of the state the recorder ended in: a
    // failed FFOCUS to FLOCK posts M + 1.
    const UW M = HMSG_NEW_MW_STATE_BASE;
    const tc cases[] = {
        {STM_IDLE, STM_PREVIEW, 0, "idle_to_preview", 0, STM_PREVIEW, {M + 1}, {"idle_to_preview"}, {{A, RES_PREVIEW}}},
        {STM_IDLE, STM_PREVIEW, 0, "idle_to_preview", -1, STM_IDLE, {M + 0}, {"idle_to_preview"}, {{A, RES_PREVIEW}}},
        // A request for the current state is refused, except FFOCUS to FFOCUS (no action).
        {STM_PREVIEW, STM_PREVIEW, 0, nullptr, 0, STM_PREVIEW, {M + 1}, {}, {}},
        {STM_FFOCUS, STM_FFOCUS, 0, nullptr, 0, STM_FFOCUS, {M + 2}, {}, {}},
        // IDLE to MRECORD goes through PREVIEW only.
        {STM_IDLE, STM_MRECORD, 0, nullptr, 0, STM_IDLE, {M + 0}, {}, {}},
        // A failed FFOCUS transition ends in PREVIEW.
        {STM_FFOCUS, STM_FLOCK, 0, "ffocus_to_flock", -1, STM_PREVIEW, {M + 1}, {"ffocus_to_flock"}, {}},
        {STM_FFOCUS, STM_CAPTURE, 0, "ffocus_to_capture", -1, STM_PREVIEW, {M + 1}, {"ffocus_to_capture"}, {}},
        {STM_FFOCUS, STM_FLOCK, 0, "ffocus_to_flock", 0, STM_FLOCK, {M + 3}, {"ffocus_to_flock"}, {}},
        // Illegal video signal: the state moves there; a second one keeps it and posts 0xba000001.
        {STM_PREVIEW, STM_MRECORD, 0, "preview_to_mrecord", -2, STM_ILLEGAL_SIGNAL, {HMSG_ILLEGAL_SIGNAL},
         {"preview_to_mrecord"}, {{A, RES_RECORD}}},
        {STM_ILLEGAL_SIGNAL, STM_PREVIEW, 0, "idle_to_preview", -2, STM_ILLEGAL_SIGNAL, {HMSG_ILLEGAL_SIGNAL_AGAIN},
         {"idle_to_preview"}, {{A, RES_PREVIEW}}},
        {STM_ILLEGAL_SIGNAL, STM_IDLE, 0, nullptr, 0, STM_IDLE, {M + 0}, {}, {}},
        // Option 0x80000: a success posts nothing, a failure reports, -2 still tells the application.
        {STM_IDLE, STM_PREVIEW, REC_OPT_FAIL_ONLY, "idle_to_preview", 0, STM_PREVIEW, {}, {"idle_to_preview"}, {{A, RES_PREVIEW}}},
        {STM_IDLE, STM_PREVIEW, REC_OPT_FAIL_ONLY, "idle_to_preview", -1, STM_IDLE, {M + 0}, {"idle_to_preview"}, {{A, RES_PREVIEW}}},
        {STM_PREVIEW, STM_CAPTURE, REC_OPT_FAIL_ONLY, "preview_to_capture", -2, STM_ILLEGAL_SIGNAL, {HMSG_ILLEGAL_SIGNAL},
         {"preview_to_capture"}, {}},
        // -3: handled without a report.
        {STM_PREVIEW, STM_CAPTURE, 0, "preview_to_capture", -3, STM_PREVIEW, {}, {"preview_to_capture"}, {}},
        // Resources around recording: a failed start gives the record resource back; leaving
        // MRECORD releases it.
        {STM_PREVIEW, STM_MRECORD, 0, "preview_to_mrecord", -1, STM_PREVIEW, {M + 1}, {"preview_to_mrecord"},
         {{A, RES_RECORD}, {R, RES_RECORD}}},
        {STM_PREVIEW, STM_MRECORD, 0, "preview_to_mrecord", 0, STM_MRECORD, {M + 6}, {"preview_to_mrecord"}, {{A, RES_RECORD}}},
        {STM_MRECORD, STM_PREVIEW, 0, "mrecord_to_preview", 0, STM_PREVIEW, {M + 1}, {"mrecord_to_preview"}, {{R, RES_RECORD}}},
        {STM_MRECORD, STM_PREVIEW, REC_OPT_FAST, "mrecord_stop_fast", 0, STM_PREVIEW, {M + 1}, {"mrecord_stop_fast"},
         {{R, RES_RECORD}}},
        {STM_MRECORD, STM_PREVIEW, 0, "mrecord_to_preview", -1, STM_MRECORD, {M + 6}, {"mrecord_to_preview"}, {}},
        {STM_MRECORD, STM_IDLE, 0, "preview_to_idle", 0, STM_IDLE, {M + 0}, {"mrecord_to_preview", "preview_to_idle"},
         {{R, RES_PREVIEW}, {R, RES_RECORD}}},
        {STM_MRECORD, STM_FFOCUS, 0, "preview_to_ffocus", 0, STM_FFOCUS, {M + 2}, {"mrecord_to_preview", "preview_to_ffocus"},
         {{R, RES_RECORD}}},
        {STM_IDLE, STM_PRERECORD, 0, "preview_to_precord", -1, STM_IDLE, {M + 0}, {"idle_to_preview", "preview_to_precord"},
         {{A, RES_PREVIEW}, {A, RES_RECORD}, {R, RES_RECORD}}},
        {STM_PRERECORD, STM_IDLE, 0, "preview_to_idle", 0, STM_IDLE, {M + 0}, {"precord_to_preview", "preview_to_idle"},
         {{R, RES_RECORD}, {R, RES_PREVIEW}}},
        {STM_PRERECORD, STM_MRECORD, 0, "precord_to_mrecord", 0, STM_MRECORD, {M + 6}, {"precord_to_mrecord"}, {}},
        {STM_MJPEG, STM_PREVIEW, 0, "mjpeg_to_preview", 0, STM_PREVIEW, {M + 1}, {"mjpeg_to_preview"}, {{R, RES_RECORD}}},
        {STM_DSP_HANG, STM_PREVIEW, 0, "idle_to_preview", 0, STM_PREVIEW, {M + 1}, {"idle_to_preview"}, {}},
        {STM_FILE_FLUSH, STM_PREVIEW, 0, "file_flush_to_preview", 0, STM_PREVIEW, {M + 1}, {"file_flush_to_preview"}, {}},
        {STM_CAPTURE, STM_CONCURRENT_PROC, 0, "capture_to_concurrent_proc", 0, STM_CONCURRENT_PROC, {M + 12},
         {"capture_to_concurrent_proc"}, {}},
        {STM_RAW_PROC, STM_YUV_PROC, 0, "raw_proc_to_yuv_proc", 0, STM_YUV_PROC, {M + 14}, {"raw_proc_to_yuv_proc"}, {}},
        // Without a break request a still sequence goes back to preview at once.
        {STM_RAW_PROC, STM_PREVIEW, 0, "capture_to_preview", 0, STM_PREVIEW, {M + 1}, {"capture_to_preview"}, {}},
    };
    start([&] {
        up();
        for (const tc &c : cases) {
            set_state(c.from);
            clear_logs();
            // Drops a result left over from an earlier row. Without this, a -1 scripted for
            // idle_to_preview could fail a later row that uses the same procedure and does not
            // script it.
            scripted_procs::get().results.clear();
            if (c.proc)
                script(c.proc, c.result);
            request(c.to, c.options);
            // Names the row in a failure message, since all rows share the same four checks.
            const std::string what = std::string(rec_stm_state_name(c.from)) + " -> " + rec_stm_state_name(c.to) +
                                     " result " + std::to_string(c.result);
            EXPECT_EQ(state(), c.end) << what;
            EXPECT_EQ(msgs().ids(), c.posted) << what;
            EXPECT_EQ(called(), c.procs) << what;
            EXPECT_EQ(resources(), c.res) << what;
        }
    });
    run_ms(5000);
}

// Here the request goes out as its own command instead of through request(), and it has to be
// refused in each of the states.
TEST_F(RecState, STM_VoRECORDIsRefusedFromEveryState)
{
    start([&] {
        up();
        for (UB from = 0; from < REC_STM_STATES; from++) {
            set_state(from);
            clear_logs();
            // The command returns 0 although the change is refused. Without REC_OPT_WAIT the
            // return value does not tell the outcome; that shows only in the state message checked
            // after settle().
            EXPECT_EQ(app().cmd(REC_CMD_EXEC_VORECORD, 1), 0);
            settle();
            EXPECT_EQ(state(), from) << int(from);
            EXPECT_EQ(msgs().ids(), std::vector<UW>{HMSG_NEW_MW_STATE_BASE + from}) << int(from);
            EXPECT_TRUE(called().empty());
        }
    });
    run_ms(2000);
}

// With a break requested, a still sequence asked to go to preview stays in its state and records
// the stage in break_postproc, from 1 for CONCURRENT_PROC to 3 for YUV_PROC. No procedure runs,
// and the message reports the unchanged state.
TEST_F(RecState, ABreakRequestStopsTheStillSequenceAtItsStage)
{
    start([&] {
        up();
        struct {
            UB from;
            UB stage;
            const char *text;
        } cases[] = {
            {STM_CONCURRENT_PROC, 1, "[BRK] : concurrent_proc_to set REC_PP_BREAK_BF_RAW_DONE"},
            {STM_RAW_PROC, 2, "[BRK] : raw_proc_to set REC_PP_BREAK_BF_YUV_DONE"},
            {STM_YUV_PROC, 3, "[BRK] : yuv_proc_to set REC_PP_BREAK_BF_JPG_DONE"},
        };
        for (auto &c : cases) {
            set_state(c.from);
            clear_logs();
            inst().break_req[1] = 1;
            // Cleared for each case, so the stage read afterwards was written by this request and
            // is not left from the case before.
            inst().break_postproc = 0;
            // Any value other than 0 would do: the check below needs to see that the break path
            // cleared the word.
            G_recorder.words[REC_CFG_CAPTURE_BREAK_WORD] = 5;
            request(STM_PREVIEW);
            EXPECT_EQ(state(), c.from);
            EXPECT_EQ(inst().break_postproc, c.stage);
            EXPECT_EQ(G_recorder.words[REC_CFG_CAPTURE_BREAK_WORD], 0u);
            EXPECT_TRUE(printed(c.text)) << c.text;
            EXPECT_TRUE(called().empty());
            EXPECT_EQ(msgs().ids(), std::vector<UW>{HMSG_NEW_MW_STATE_BASE + c.from});
        }
        // The break request alone decides. break_postproc still holds 3 from the last case, yet
        // with the request withdrawn the same transition goes through to PREVIEW.
        inst().break_req[1] = 0;
        set_state(STM_CONCURRENT_PROC);
        request(STM_PREVIEW);
        EXPECT_TRUE(printed("[BRK] : concurrent_proc_to force_to_preview"));
        EXPECT_EQ(state(), STM_PREVIEW);
    });
    run_ms(1000);
}

TEST_F(RecState, APreflashedCaptureIsMarkedOnlyWithItsOption)
{
    start([&] {
        up();
        set_state(STM_PREFLASH);
        request(STM_CAPTURE);
        EXPECT_EQ(state(), STM_CAPTURE);
        EXPECT_EQ(inst().preflashed, 0);
        set_state(STM_PREFLASH);
        // Same transition and same procedure as before; only the option differs, and only the
        // preflashed flag shows it.
        request(STM_CAPTURE, REC_OPT_PREFLASH);
        EXPECT_EQ(inst().preflashed, 1);
        // Both captures are in the log because it is not cleared between them.
        EXPECT_EQ(called(), (std::vector<std::string>{"still_capture", "still_capture"}));
        // The way back from a file flush to a capture restarts the image algorithm for a still.
        auto &img = testsupport::img_algo_fake::get();
        img.calls.clear();
        set_state(STM_FILE_FLUSH);
        request(STM_CAPTURE);
        // An ASSERT, because the lines below index the list and would read past its end if fewer
        // calls had been made. It leaves only the enclosing lambda, not the whole test function.
        ASSERT_EQ(img.calls.size(), 3u);
        // The order matters here: the video loop is stopped before either of the two still starts
        // is sent.
        EXPECT_EQ(img.calls[0], (mw_call{IMG_CMD_STOP_VIDEO_LOOP, 0, 0}));
        EXPECT_EQ(img.calls[1], (mw_call{IMG_CMD_STILL_START, 2, 0}));
        EXPECT_EQ(img.calls[2], (mw_call{IMG_CMD_STILL_START_B, 2, 0}));
        EXPECT_EQ(state(), STM_CAPTURE);
        // A procedure slot left empty fails the transition with a message.
        recavfctl_procs gap = scripted_table;
        // Changes a local copy, so the shared scripted table keeps its entry.
        gap.preview_to_capture = nullptr;
        recavfctl_set_procs(&gap);
        set_state(STM_PREVIEW);
        request(STM_CAPTURE);
        EXPECT_TRUE(printed("recavfctl_preview_to_capture not built"));
        EXPECT_EQ(state(), STM_PREVIEW);
        // Puts the full table back before gap goes out of scope. The checks above are EXPECTs, so
        // this line is reached even when one of them fails.
        recavfctl_set_procs(&scripted_table);
    });
    run_ms(500);
}

TEST_F(RecState, TheRecordResourceIsSkippedWithResSkipAndItsHandleKept)
{
    start([&] {
        up();
        // The acquire's answer is cut down to its low byte for the handle: 0x1203 is kept as 0x03,
        // and the release passes 0x03 back as its second parameter.
        res().answer(RES_CMD_ACQUIRE, 0x1203);
        // Starting from PREVIEW by hand avoids acquiring the preview resource, so the two calls
        // counted below are just the acquire and the release of the record resource.
        set_state(STM_PREVIEW);
        request(STM_MRECORD);
        EXPECT_EQ(inst().res_handle, 0x03);
        request(STM_PREVIEW);
        ASSERT_EQ(res().calls.size(), 2u);
        EXPECT_EQ(res().calls[1].cmd, RES_CMD_RELEASE);
        EXPECT_EQ(res().calls[1].p2, 0x03u);
        // With the flag set, neither the acquire on the way into MRECORD nor the release on the
        // way out is sent, while the state changes themselves still take place.
        inst().res_skip = 1;
        clear_logs();
        request(STM_MRECORD);
        request(STM_PREVIEW);
        EXPECT_TRUE(res().calls.empty());
        EXPECT_EQ(state(), STM_PREVIEW);
        // A refused acquire only prints.
        inst().res_skip = 0;
        // The acquire now fails, but the transition carries on and ends in MRECORD. A failed
        // procedure, in contrast, keeps the recorder out of that state.
        res().answer(RES_CMD_ACQUIRE, -1);
        request(STM_MRECORD);
        EXPECT_TRUE(printed("REC_state: Can't get resource to MRECORD"));
        EXPECT_EQ(state(), STM_MRECORD);
    });
    run_ms(1000);
}

TEST_F(RecState, WaitedChangesAndTheirTimeOut)
{
    // Each variable starts with a value that differs from the expected one, so the checks after
    // run_ms() also fail if the body stopped before setting it.
    int ok = 1, failed = 0, slow = 0, unbounded = 1;
    start([&] {
        up();
        // Reached: 0 once the state is there.
        ok = app().cmd(REC_CMD_EXEC_PREVIEW | REC_OPT_WAIT, 1);
        EXPECT_EQ(inst().rec_stm_state, STM_PREVIEW);
        // Not reached: -1 after "state not correct".
        script("preview_to_capture", -1);
        msgs().clear();
        failed = app().cmd(REC_CMD_EXEC_CAPTURE | REC_OPT_WAIT, 1);
        EXPECT_TRUE(printed("state not correct"));
        settle();
        // The failed change also reaches the application as exactly one error message, besides the
        // -1 returned to the caller.
        EXPECT_EQ(msgs().count(REC_ERR_COMMAND), 1u);
        // A procedure slower than the 10000 ms time-out: the wait ends first.
        scripted_procs::get().delay_ms = 12000;
        const UW t0 = coretest::now_ms();
        slow = app().cmd(REC_CMD_EXEC_CAPTURE | REC_OPT_WAIT, 1);
        // The caller gets control back after exactly 10000 ms, 2000 ms before the procedure is
        // done.
        EXPECT_EQ(coretest::now_ms() - t0, 10000u);
        // The time-out ends the wait but not the transition. At 10000 + 3000 = 13000 ms the 12000
        // ms procedure has finished, and the state is CAPTURE although the caller was told -1.
        dly_tsk(3000);
        EXPECT_EQ(inst().rec_stm_state, STM_CAPTURE);
        // 0xba00200d with 1: the wait is unbounded.
        ASSERT_EQ(mw_recorder_set(REC_SET_WAIT_FOREVER, 1, 0), 0);
        // The delay is still 12000 ms, longer than the time-out that ended the previous wait, so a
        // result of 0 shows that the limit no longer applies.
        unbounded = app().cmd(REC_CMD_EXEC_PREVIEW | REC_OPT_WAIT, 1);
        EXPECT_EQ(inst().rec_stm_state, STM_PREVIEW);
        scripted_procs::get().delay_ms = 0;
    });
    // The waits add up to about 10000 + 3000 + 12000 = 25000 ms, so this test needs a far longer
    // run than the others.
    run_ms(60000);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(slow, -1);
    EXPECT_EQ(unbounded, 0);
}

// A transition lock another task holds past the time-out: the request is refused, the state
// reported, and the lock left to its holder (it was taken over before).
TEST_F(RecState, ARequestThatTimesOutOnTheLockIsRefusedAndLeavesTheLock)
{
    start([&] {
        up();
        // Shortens the lock's time-out to 50 ms, so that the refusal comes well within the 2000 ms
        // run.
        ASSERT_EQ(mw_recorder_set(REC_SET_STM_TIMEOUT, 50, 0), 0);
        // The event bit stands for a free lock: clearing it takes the lock and setting it gives
        // the lock back. Accordingly mw_rec_av_refer() answers -1 while it is held and 0 while it
        // is free.
        ASSERT_EQ(mw_rec_av_clear_event(0, AV_EVT_STM_LOCK), 0);   // another holder
        clear_logs();
        const int r = app().cmd(REC_CMD_EXEC_PREVIEW | REC_OPT_WAIT, 1);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(inst().rec_stm_state, STM_IDLE);
        // The lock is waited for before anything is touched, so a request that times out has
        // neither run a procedure nor sent a resource command that would need undoing.
        EXPECT_TRUE(called().empty());
        EXPECT_TRUE(res().calls.empty());
        EXPECT_EQ(mw_rec_av_refer(0, AV_EVT_STM_LOCK), -1);   // still the holder's
        settle();
        EXPECT_EQ(msgs().count(HMSG_NEW_MW_STATE_BASE + STM_IDLE), 1u);
        // The holder gives it back: the next request runs.
        ASSERT_EQ(mw_rec_av_set_event(0, AV_EVT_STM_LOCK), 0);
        EXPECT_EQ(app().cmd(REC_CMD_EXEC_PREVIEW | REC_OPT_WAIT, 1), 0);
        settle();
        // The request that ran has released the lock itself, so the bit is set again without help
        // from the test.
        EXPECT_EQ(mw_rec_av_refer(0, AV_EVT_STM_LOCK), 0);
    });
    run_ms(2000);
}

// A second pipe may not leave STM_IDLE while the AV pipe is out of it; nothing reaches the
// state-transition manager.
TEST_F(RecState, OnlyOnePipeIsOutOfIdle)
{
    start([&] {
        up();
        // Takes the AV pipe out of IDLE, which is the condition that makes the second pipe's
        // request fail.
        request(STM_PREVIEW);
        ASSERT_EQ(inst().rec_stm_state, STM_PREVIEW);
        fake_impl::get().reset();
        INT id = -1, ctx = -1;
        ASSERT_EQ(mw_recorder_register(&fake_impl_ops, &id), 0);
        ASSERT_GT(mw_recorder_create(static_cast<UW>(id), &ctx), 0);
        msgs().clear();
        // Refused on the spot: the command returns -1 even without REC_OPT_WAIT, unlike a pair
        // missing from the transition table, which returns 0 and is reported by message.
        EXPECT_EQ(app().cmd(REC_CMD_EXEC_PREVIEW, static_cast<UW>(ctx)), -1);
        EXPECT_TRUE(printed("other recorder pipe is action"));
        settle();
        EXPECT_TRUE(fake_impl::get().of(2).empty());
        // No state message is posted for this refusal, so the return value and the printed line
        // are the only signs of it.
        EXPECT_TRUE(msgs().seen.empty());
    });
    run_ms(500);
}

// Feeds messages straight into the handler and checks what is passed on. The same message can
// depend on the state: the reach-limit notice is posted in MRECORD and dropped in PREVIEW, and the
// handler returns 0 both times.
TEST_F(RecState, MessagesOfTheHandler)
{
    start([&] {
        up();
        struct {
            UB state;
            UW msg;
            std::vector<UW> posted;
            bool storage_err;
        } cases[] = {
            {STM_MRECORD, RECORDER_NOTIFY_REACH_LIMIT, {HMSG_REACH_LIMIT}, false},
            {STM_PREVIEW, RECORDER_NOTIFY_REACH_LIMIT, {}, false},
            {STM_MJPEG, RECORDER_NOTIFY_MJPEG_LIMIT, {HMSG_MJPEG_LIMIT}, false},
            {STM_PREVIEW, RECORDER_NOTIFY_STORAGE_FULL, {HMSG_STORAGE_FULL}, true},
            {STM_MRECORD, RECORDER_NOTIFY_STORAGE_IO_ERROR, {HMSG_STREAM_ERROR}, true},
            {STM_MRECORD, UNSAVED_OVER_THRESHOLD_B, {HMSG_UNSAVED_OVER}, true},
            {STM_MRECORD, RECORDER_NOTIFY_STORAGE_LOW_SPEED, {HMSG_UNSAVED_OVER}, true},
            {STM_MRECORD, RECORDER_NOTIFY_MUXER_IDLE, {HMSG_MUXER_IDLE}, false},
            {STM_PREVIEW, ISP_DONE_NOTICE, {HMSG_ISP_DONE}, false},
        };
        for (auto &c : cases) {
            set_state(c.state);
            // Reset for each row, so that the flag set by one storage message does not count for
            // the next.
            inst().storage_err = 0;
            clear_logs();
            EXPECT_EQ(recavfctl_msg_handler(c.msg, 0, 0), 0);
            settle();
            EXPECT_EQ(msgs().ids(), c.posted) << std::hex << c.msg;
            EXPECT_EQ(inst().storage_err != 0, c.storage_err) << std::hex << c.msg;
        }
        // A message the handler does not know returns -1, while one it knows but ignores in the
        // current state returns 0.
        EXPECT_EQ(recavfctl_msg_handler(0x12345678u, 0, 0), -1);
        // Still-pipeline messages reach their step and post their notices.
        struct {
            UW msg, param;
            std::vector<UW> posted;
            std::vector<std::string> steps;
        } still[] = {
            {RAW_IMAGE_DATA_READY, 0, {HMSG_RAW_READY}, {"still_step"}},
            {YUV422_IMAGE_DATA_READY, 0, {}, {"still_step"}},
            {JPEG_IMAGE_DATA_READY, 0, {HMSG_JPEG_READY}, {"still_step"}},
            {ILLEGAL_VIDEO_SIGNAL, 0, {}, {"illegal_signal_handler"}},
            {RECORDER_NOTIFY_ILLEGAL_SIGNAL, 0, {}, {"illegal_signal_handler"}},
            {RAW_IMAGE_CAPTURE_START, 4, {HMSG_RAW_CAPTURE_START}, {}},   // its step is not built
        };
        for (auto &c : still) {
            set_state(STM_CAPTURE);
            clear_logs();
            EXPECT_EQ(recavfctl_msg_handler(c.msg, c.param, 0), 0);
            settle();
            EXPECT_EQ(msgs().ids(), c.posted) << std::hex << c.msg;
            EXPECT_EQ(called(), c.steps) << std::hex << c.msg;
        }
        // Reads the log left by the last row, whose parameter is 4. The logs are cleared in each
        // pass, so a row added after RAW_IMAGE_CAPTURE_START would break this check.
        EXPECT_EQ(msgs().seen[0].p1, 4u);   // the picture number
        EXPECT_TRUE(printed("capture_start not built"));
        // Unsaved data over the limit forces preview.
        set_state(STM_MRECORD);
        clear_logs();
        recavfctl_msg_handler(UNSAVED_FORCE_PREVIEW, 0, 0);
        settle();
        EXPECT_EQ(state(), STM_PREVIEW);
        EXPECT_EQ(called(), std::vector<std::string>{"mrecord_to_preview"});
        // The overrun notice is posted before the state message of the preview it forces.
        EXPECT_EQ(msgs().ids(), (std::vector<UW>{HMSG_UNSAVED_OVER, HMSG_NEW_MW_STATE_BASE + STM_PREVIEW}));
        // Focus finished: a request for FLOCK through the state-transition manager.
        set_state(STM_FFOCUS);
        clear_logs();
        recavfctl_msg_handler(RECORDER_NOTIFY_FOCUS_DONE, 0, 0);
        settle();
        // piv_stop has to come before the step to FLOCK, and the list comparison checks that
        // order.
        EXPECT_EQ(called(), (std::vector<std::string>{"piv_stop", "ffocus_to_flock"}));
        EXPECT_EQ(state(), STM_FLOCK);
    });
    run_ms(1000);
}

}  // namespace
