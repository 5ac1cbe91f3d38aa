// The recorder framework: registration of implementations, contexts, the settings, and the
// routing of every code range.
#include "fake_impl.h"
#include "rec_fixture.h"
#include "recorder/rec_disp.h"

using namespace rectest;

namespace {

// Exercises the recorder framework against a fake implementation whose calls are recorded,
// checking return values, printed lines, posted error messages and the fields of G_recorder. Each
// test hands its body to start() and then lets run_ms() drive it, and the body brings the
// framework up with up(false) before it registers anything. Commands go in through app().cmd() or
// directly through the mw_recorder_ functions. Results come back in the fake's call list, where
// of(0) holds forwarded commands, of(1) events and of(2) what the state-transition manager
// delivers. Message counts are read only after settle().
class RecRegistry : public Rec {
protected:
    // Registers the fake implementation and creates `n` pipes of it.
    static INT fake_pipes(int n)
    {
        // The reset comes first, so a test that wants special states or results must set them
        // after calling this helper.
        fake_impl::get().reset();
        INT id = -1;
        EXPECT_EQ(mw_recorder_register(&fake_impl_ops, &id), 0);
        for (int i = 0; i < n; i++) {
            INT ctx = -1;
            // The fake answers a create with the pipe's handle, which is 100 plus the context
            // number: the first context is 1 with handle 101, the second 2 with 102. Later checks
            // tell pipes apart by this handle, so the helper must run before any other create.
            // EXPECT is used because GoogleTest's ASSERT macros cannot return from a function with
            // a result.
            EXPECT_EQ(mw_recorder_create(static_cast<UW>(id), &ctx), 100 + i + 1);
            EXPECT_EQ(ctx, i + 1);
        }
        return id;
    }
};

// Ids are handed out from 0 in order of registration, so the seven accepted calls give 0 to 6
// although they all register the same ops table.
TEST_F(RecRegistry, SevenImplementationsRegisterAndAnEighthIsRefused)
{
    start([&] {
        up(false);
        fake_impl::get().reset();
        for (int i = 0; i < 7; i++) {
            INT id = -1;
            ASSERT_EQ(app().cmd(REC_CMD_REGISTER, addr(&fake_impl_ops), addr(&id)), 0);
            EXPECT_EQ(id, i);
        }
        INT id = 99;
        // A refused registration leaves the caller's id word alone: it still holds 99 afterwards.
        // This differs from a failed init, which writes -1 there.
        EXPECT_EQ(mw_recorder_register(&fake_impl_ops, &id), -1);
        EXPECT_TRUE(printed("Too many MW recorder implementation were registered."));
        EXPECT_EQ(id, 99);
        EXPECT_EQ(G_recorder.impl_count, 7u);
        EXPECT_EQ(G_recorder.impl_ops[7], nullptr);
        // The table is still full here, yet the NULL message appears, so a NULL pointer is
        // reported as such and not hidden behind the full table. Both refusals post
        // REC_ERR_IMPL_TABLE, which makes the count of 2 below.
        EXPECT_EQ(mw_recorder_register(nullptr, &id), -1);
        EXPECT_TRUE(printed("MW recorder operation pointer is NULL"));
        settle();
        EXPECT_EQ(msgs().count(REC_ERR_IMPL_TABLE), 2u);
    });
    run_ms(100);
}

TEST_F(RecRegistry, AFailedInitIsNotStoredAndAnswersMinusOneInTheOutWord)
{
    start([&] {
        up(false);
        fake_impl::get().reset();
        // Set after the reset, which would otherwise come between this value and the registration
        // that has to see it.
        fake_impl::get().init_result = -5;
        INT id = 7;
        // The return value is 0 even though init answered -5. A caller can recognise the failure
        // only by the -1 in the id word, and the -5 itself is not passed on.
        EXPECT_EQ(mw_recorder_register(&fake_impl_ops, &id), 0);
        EXPECT_EQ(id, -1);
        EXPECT_EQ(G_recorder.impl_count, 0u);
        EXPECT_TRUE(printed("pipe_init_error "));
        settle();
        EXPECT_EQ(msgs().count(REC_ERR_IMPL_ID), 1u);
    });
    run_ms(100);
}

TEST_F(RecRegistry, CreateAndDeleteRefusals)
{
    start([&] {
        up(false);
        // Fifteen pipes take every context, so the sixteenth create in the last table row fails
        // for want of a context and not because of its id.
        const INT id = fake_pipes(15);
        // The rows separate three reasons for a refusal: 8 is no valid id, 3 is a valid one with
        // nothing registered under it, and the last is registered but finds no free context. The
        // first two post the same message, so the printed text is what distinguishes them.
        struct {
            UW impl;
            int result;
            const char *text;
            UW msg;
        } cases[] = {
            {8, -1, "The register id of recorder is invalid", REC_ERR_IMPL_ID},
            {3, -1, "recorder id not yet register", REC_ERR_IMPL_ID},
            {static_cast<UW>(id), -1, "Too many instances RECORDER_CONTEXT", REC_ERR_NO_CONTEXT},
        };
        for (auto &c : cases) {
            // Cleared for each row, so that the count of 1 belongs to this row alone.
            msgs().clear();
            INT ctx = 55;
            EXPECT_EQ(mw_recorder_create(c.impl, &ctx), c.result) << c.text;
            EXPECT_TRUE(printed(c.text)) << c.text;
            settle();
            EXPECT_EQ(msgs().count(c.msg), 1u) << c.text;
        }
        // A refused create frees its context again.
        EXPECT_EQ(mw_recorder_delete(4), 0);
        EXPECT_FALSE(rec_ctx_used(4));
        fake_impl::get().create_result = -7;
        INT ctx = 0;
        // Context 4, just deleted, is the only free one, so this create must take it. The
        // implementation's -7 is returned unchanged, the out word becomes -1, and 4 has to be free
        // again, or failed creates would use up the contexts.
        EXPECT_EQ(mw_recorder_create(static_cast<UW>(id), &ctx), -7);
        EXPECT_EQ(ctx, -1);
        EXPECT_FALSE(rec_ctx_used(4));
        // Deleting an unused context, and a refusing implementation.
        msgs().clear();
        EXPECT_EQ(app().cmd(REC_CMD_DELETE, 4), -1);
        EXPECT_TRUE(printed("ID=4 recorder context not used"));
        fake_impl::get().delete_result = -3;
        // When the implementation refuses, its result is passed through and the context stays in
        // use, so the pipe is not lost while the implementation still holds it. This and the
        // unused context above give the two REC_ERR_DELETE messages.
        EXPECT_EQ(mw_recorder_delete(5), -3);
        EXPECT_TRUE(rec_ctx_used(5));
        settle();
        EXPECT_EQ(msgs().count(REC_ERR_DELETE), 2u);
    });
    run_ms(200);
}

TEST_F(RecRegistry, SettingsTable)
{
    start([&] {
        up(false);
        // A result of 0 does not mean that the value was taken: the PIV mode 3 and the rate 101
        // are answered with 0 and a printed line only. The checks after the loop show which values
        // were stored.
        struct {
            UW id, value;
            int result;
            const char *text;
        } cases[] = {
            {0xba002001u, 7, 0, nullptr},
            {0xba002007u, 9, 0, nullptr},
            {REC_SET_WAIT_FOREVER, 1, 0, nullptr},
            {REC_SET_PIV_MODE, 3, 0, "The value is undefin in PIV_mode "},
            {REC_SET_RES_RATE_MIN, 101, 0, "RES_RATE_MIN Valid value is between 0 and 100"},
            {REC_SET_QUALITY, 0x1234, 0, " Quality = 52"},
            {REC_SET_UNSUPPORTED, 1, -1, nullptr},
            {0xba002018u, 1, -1, nullptr},
            {REC_SET_MMGR_MODE, 2, -1, "mw_mmgr_set_mode(2) : no such mode."},
        };
        for (auto &c : cases) {
            EXPECT_EQ(mw_recorder_set(c.id, c.value, 0), c.result) << std::hex << c.id;
            if (c.text) {
                EXPECT_TRUE(printed(c.text)) << c.text;
            }
        }
        // The setting ids do not map to the bytes by their low digits: 0xba002001 lands in byte 0
        // and 0xba002007 in byte 5.
        EXPECT_EQ(G_recorder.cfg_bytes[0], 7);
        EXPECT_EQ(G_recorder.cfg_bytes[5], 9);
        EXPECT_EQ(G_recorder.stm_wait_timeout, -1);
        // Neither out-of-range value was stored: the mode reads 1 and not 3, the minimum rate 50
        // and not 101.
        EXPECT_EQ(G_recorder.piv_mode, 1);
        EXPECT_EQ(G_recorder.res_rate_min, 50);
        // Only the low byte of the quality is kept: 0x1234 becomes 0x34, the 52 of the printed
        // line.
        EXPECT_EQ(G_recorder.quality, 0x34);
        // Any other value than 1 restores the default time-out.
        EXPECT_EQ(mw_recorder_set(REC_SET_WAIT_FOREVER, 2, 0), 0);
        EXPECT_EQ(G_recorder.stm_wait_timeout, 10000);
        EXPECT_EQ(mw_recorder_set(REC_SET_STM_TIMEOUT, 250, 0), 0);
        EXPECT_EQ(G_recorder.stm_wait_timeout, 250);
        UW out = 0;
        EXPECT_EQ(mw_recorder_get(0xba002001u, addr(&out), 0), -1);
        settle();
        // Four calls in this test answer -1, three settings and the get, but only three messages
        // are expected, so a -1 does not always come with a REC_ERR_SETTING.
        EXPECT_EQ(msgs().count(REC_ERR_SETTING), 3u);
    });
    run_ms(100);
}

// Every code range reaches its handler: two pipes of the recording implementation, pipe 2 out
// of STM_IDLE.
TEST_F(RecRegistry, EveryCodeRangeReachesItsHandler)
{
    start([&] {
        up(false);
        fake_pipes(2);
        // The state is keyed by the handle, not by the pipe number. Pipe 1 keeps the fake's idle
        // state, which is what makes TO_ACTIVE differ from TO_BOTH in the table.
        fake_impl::get().state[102] = STM_PREVIEW;
        enum expect { TO_BOTH, TO_ACTIVE, TO_PIPE, TO_NONE };
        // With pipe 0, some codes answer 0 and others the result of the last pipe reached, here
        // 102. The codes that must name a pipe answer 0 although they are refused, so for them the
        // error message and the printed line are the only signs. An unused pipe is the reverse: -1
        // and a line, but no REC_ERR_COMMAND.
        struct {
            UW cmd, pipe;
            int result;
            expect reach;
            UW error;            // the error message posted, 0 none
            const char *text;
        } cases[] = {
            {0xba001010u, 0, -1, TO_NONE, REC_ERR_COMMAND, nullptr},                  // below the ranges
            {0xba001055u, 0, 0, TO_BOTH, 0, nullptr},                                  // forward-or-all
            {0xba001055u, 1, 101, TO_PIPE, 0, nullptr},
            {0xba011055u, 0, 0, TO_BOTH, 0, nullptr},                                  // options masked off
            {0xba00105eu, 0, 102, TO_BOTH, 0, nullptr},                                // ... with the last result
            {0xba001e1cu, 0, 102, TO_BOTH, 0, nullptr},
            {0xba00109bu, 0, 102, TO_ACTIVE, 0, nullptr},                              // forward-to-active
            {0xba001140u, 0, 102, TO_ACTIVE, 0, nullptr},
            {0xba00105cu, 0, 0, TO_NONE, REC_ERR_COMMAND, "REC: CMD ba00105c must assign desired pipeline id!"},
            {0xba001e23u, 0, 0, TO_NONE, REC_ERR_COMMAND, "REC: CMD ba001e23 must assign desired pipeline id!"},
            {0xba00105cu, 2, 102, TO_PIPE, 0, nullptr},
            {0xba001059u, 1, -1, TO_NONE, REC_ERR_COMMAND, nullptr},                  // no route
            {0xba0010a7u, 0, -1, TO_NONE, REC_ERR_COMMAND, nullptr},
            {0xba001141u, 0, -1, TO_NONE, REC_ERR_COMMAND, nullptr},
            {0xba001e11u, 0, -1, TO_NONE, REC_ERR_COMMAND, nullptr},
            {0xba001e15u, 0, -1, TO_NONE, REC_ERR_COMMAND, nullptr},
            {0xba001e26u, 0, -1, TO_NONE, REC_ERR_COMMAND, nullptr},
            {0xba001055u, 9, -1, TO_NONE, 0, "ID unknow pipe"},                       // an unused pipe
        };
        for (auto &c : cases) {
            fake_impl::get().calls.clear();
            msgs().clear();
            EXPECT_EQ(app().cmd(c.cmd, c.pipe), c.result) << std::hex << c.cmd;
            std::vector<UW> handles;
            for (const impl_call &k : fake_impl::get().of(0)) {
                // Routing ignores the option bits but the implementation still receives them:
                // 0xba011055 takes the route of 0xba001055 and arrives as 0xba011055.
                EXPECT_EQ(k.code, c.cmd) << std::hex << c.cmd;   // the unmasked code
                handles.push_back(k.handle);
            }
            // The comparison covers order as well as content, so a broadcast must visit pipe 1
            // before pipe 2. For a named pipe the handle is computed, for example 100 + 2 = 102.
            const std::vector<UW> want = c.reach == TO_BOTH ? std::vector<UW>{101, 102}
                                         : c.reach == TO_ACTIVE ? std::vector<UW>{102}
                                         : c.reach == TO_PIPE  ? std::vector<UW>{100 + c.pipe}
                                                               : std::vector<UW>{};
            EXPECT_EQ(handles, want) << std::hex << c.cmd;
            if (c.text) {
                EXPECT_TRUE(printed(c.text)) << c.text;
            }
            settle();
            EXPECT_EQ(msgs().count(REC_ERR_COMMAND), c.error ? 1u : 0u) << std::hex << c.cmd;
        }
    });
    run_ms(500);
}

TEST_F(RecRegistry, EventNotificationAndStateRanges)
{
    start([&] {
        up(false);
        fake_pipes(2);
        fake_impl::get().state[102] = STM_PREVIEW;
        // Event bits: every used pipe with pipe 0, result 0.
        EXPECT_EQ(app().cmd(0xba001011u, 0), 0);
        EXPECT_EQ(app().cmd(0xba001024u, 2), 0);
        // Read without settle(), because events reach the implementation within the command call
        // itself. The notifications further down are queued and need settle() first.
        const std::vector<impl_call> ev = fake_impl::get().of(1);
        ASSERT_EQ(ev.size(), 3u);
        EXPECT_EQ(ev[0].handle, 101u);
        EXPECT_EQ(ev[1].handle, 102u);
        EXPECT_EQ(ev[2].code, 0xba000024u);   // without the transition lock and done bits
        EXPECT_EQ(ev[2].handle, 102u);
        // Notifications go through the state-transition manager: pipe 0 reaches the pipes out of
        // STM_IDLE only.
        EXPECT_EQ(app().cmd(0xba001025u, 0, 77), 0);
        EXPECT_EQ(app().cmd(0xba001040u, 1, 78), 0);
        settle();
        const std::vector<impl_call> sm = fake_impl::get().of(2);
        ASSERT_EQ(sm.size(), 2u);
        EXPECT_EQ(sm[0].code, 0xba001025u);
        EXPECT_EQ(sm[0].handle, 102u);
        EXPECT_EQ(sm[0].param, 77u);
        // Pipe 1 is idle and still gets this notification, because it was named. The idle filter
        // applies to pipe 0 only.
        EXPECT_EQ(sm[1].handle, 101u);
        // A state change names a pipe: pipe 0 is refused.
        fake_impl::get().calls.clear();
        EXPECT_EQ(app().cmd(REC_CMD_EXEC_PREVIEW, 0), -1);
        EXPECT_TRUE(printed("ID unknow pipe"));
        // Pipe 2 is out of STM_IDLE: pipe 1 may not change state, and nothing reaches the
        // state-transition manager.
        EXPECT_EQ(app().cmd(REC_CMD_EXEC_PREVIEW, 1), -1);
        EXPECT_TRUE(printed("other recorder pipe is action"));
        // Pipe 2 itself may.
        EXPECT_EQ(app().cmd(REC_CMD_EXEC_IDLE | REC_OPT_FAIL_ONLY, 2), 0);
        // A code of the range without a state requests STM_IDLE and answers -1.
        EXPECT_EQ(app().cmd(0xba001050u, 2), -1);
        settle();
        const std::vector<impl_call> cfg = fake_impl::get().of(2);
        ASSERT_EQ(cfg.size(), 2u);
        EXPECT_EQ(cfg[0].code, SMSG_CONFIG);
        EXPECT_EQ(cfg[0].handle, 102u);
        // The option bit travels with the requested state in the parameter, so a receiver must
        // separate the two before comparing states.
        EXPECT_EQ(cfg[0].param, STM_IDLE | REC_OPT_FAIL_ONLY);
        EXPECT_EQ(cfg[1].param, static_cast<UW>(STM_IDLE));
        // Counted over the whole test: three commands answer -1, but only one REC_ERR_COMMAND is
        // posted.
        EXPECT_EQ(msgs().count(REC_ERR_COMMAND), 1u);
    });
    run_ms(200);
}

// Plain functions and file-scope counters, because the entry table holds function pointers and a
// capturing lambda does not convert to one. The counters outlive a test run, so the test sets them
// to 0 before use.
int mmgr_creates = 0, mmgr_starts = 0;
int mmgr_create() { return ++mmgr_creates > 0 ? 0 : -1; }
int mmgr_start() { return ++mmgr_starts > 0 ? 0 : -1; }
int mmgr_mode(UW m) { return m < 2 ? 0 : -1; }
const rec_mmgr_entries test_mmgr = {.create = mmgr_create, .start = mmgr_start, .set_mode = mmgr_mode};

int still_cb(UW, UW) { return 0; }

TEST_F(RecRegistry, CommandsTheFrameworkServesItself)
{
    start([&] {
        up(false);
        // Registers the implementation without creating a pipe. The two creates below rely on it
        // having id 0.
        fake_pipes(0);
        // Before the mux manager is created its start fails; the first create creates it once
        // (and does not start it: that is 0xba001118's, or mode 1's).
        EXPECT_EQ(app().cmd(REC_CMD_MMGR_START), -1);
        mmgr_creates = mmgr_starts = 0;
        rec_mmgr_register(&test_mmgr);
        INT ctx = -1;
        ASSERT_GT(mw_recorder_create(0, &ctx), 0);
        ASSERT_GT(mw_recorder_create(0, &ctx), 0);
        EXPECT_EQ(mmgr_creates, 1);
        EXPECT_EQ(mmgr_starts, 0);
        EXPECT_EQ(app().cmd(REC_CMD_MMGR_START), 0);
        EXPECT_EQ(mmgr_starts, 1);
        EXPECT_EQ(mw_recorder_set(REC_SET_MMGR_MODE, 1, 0), 0);
        EXPECT_EQ(mw_recorder_set(REC_SET_MMGR_MODE, 2, 0), -1);
        rec_mmgr_register(nullptr);

        const UB summary[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // The order of the rows matters for the pointer word: 0, then 0x1234, then 0 again, so
        // that the final check can show that the last 0 did not overwrite 0x1234.
        struct {
            UW cmd, param;
            int result;
        } cases[] = {
            {REC_CMD_WORD_0, 0x11, 0},
            {REC_CMD_WORD_2, 0x33, 0},
            {REC_CMD_VIN_SUMMARY, addr(summary), 0},
            {REC_CMD_POINTER_WORD, 0, 0},
            {REC_CMD_POINTER_WORD, 0x1234, 0},
            {REC_CMD_POINTER_WORD, 0, 0},   // 0 keeps the word
            {REC_CMD_STILL_CB_1, addr(reinterpret_cast<const void *>(still_cb)), 0},
            {REC_CMD_STILL_CB_3, 0, 0},     // NULL keeps the third
            {REC_CMD_CFG_BYTE, 0x1a5, 0},
            {REC_CMD_FLAG_SET, 0, 0},
            {REC_CMD_VIN_VALUE, 0, -1},     // channel 0's word, initially -1
            {REC_CMD_TIMER_MODE, 0, -1},    // the DSP's encode op mode is unknown
            {REC_CMD_PREVIEW_PROC_REGISTER, 0, -1},   // no implementation record
        };
        for (auto &c : cases)
            EXPECT_EQ(app().cmd(c.cmd, 0, c.param), c.result) << std::hex << c.cmd;
        EXPECT_EQ(G_recorder.words[0], 0x11u);
        // The neighbour of the two words written keeps its value, which shows that each command
        // touches its own word only.
        EXPECT_EQ(G_recorder.words[1], 1u);
        EXPECT_EQ(G_recorder.words[2], 0x33u);
        // The last of the twelve bytes is checked, so a copy that stopped early would be noticed.
        EXPECT_EQ(G_recorder.vin_summary[11], 12);
        EXPECT_EQ(G_recorder.pointer_word, 0x1234u);
        EXPECT_EQ(G_recorder.still_cb[0], still_cb);
        EXPECT_NE(G_recorder.still_cb[2], nullptr);
        // Only the low byte of the parameter is stored, 0x1a5 giving 0xa5, and it goes to the last
        // configuration byte.
        EXPECT_EQ(G_recorder.cfg_bytes[REC_CFG_BYTES - 1], 0xa5);
        EXPECT_EQ(G_recorder.flag_e1e, 1);
        EXPECT_TRUE(printed("zelv_preview_proc_register: impl == NULL."));
        struct {
            // Each record has one bad field. The id 20 appears in hex as 14 in the message, while
            // the id 3 is accepted so that the mode check is reached.
            UW id, mode;
        } bad_id{20, 0}, bad_mode{3, 2};
        EXPECT_EQ(app().cmd_ptr(REC_CMD_ENABLE_PREVIEW_PROC, 0, &bad_id), -1);
        EXPECT_TRUE(printed("MW_REC_ENABLE_PREVIEW_PROC_FUNC: Unknown postproc ID 14"));
        EXPECT_EQ(app().cmd_ptr(REC_CMD_ENABLE_PREVIEW_PROC, 0, &bad_mode), -1);
        EXPECT_TRUE(printed("MW_REC_ENABLE_PREVIEW_PROC_FUNC: Unknown mode 2"));
        // The display gets the default listener again, in place of the one it had.
        auto &disp = testsupport::display_fake::get();
        // Drops the calls recorded while the framework came up, so that the counts of 1 below
        // cover this command alone.
        disp.calls.clear();
        EXPECT_EQ(app().cmd(REC_CMD_DISPLAY_DEFAULT), 0);
        ASSERT_EQ(G_recorder.display_cfg, static_cast<const void *>(&rec_display_listener));
        ASSERT_EQ(disp.count(D1_CMD_LISTENER_DEL), 1u);
        // Both display calls carry the address of the display_cfg field, not of the listener it
        // points to, so the field has to stay where it is while the display uses it.
        EXPECT_EQ(disp.calls_of(D1_CMD_LISTENER_DEL)[0].p1, addr(G_recorder.display_cfg));
        ASSERT_EQ(disp.count(D1_CMD_LISTENER_ADD), 1u);
        EXPECT_EQ(disp.calls_of(D1_CMD_LISTENER_ADD)[0].p1, addr(G_recorder.display_cfg));
        // Waiting for timer mode gives up after 5000 polls of 1 ms.
        const UW t0 = coretest::now_ms();
        EXPECT_EQ(app().cmd(REC_CMD_WAIT_TIMER_MODE), -1);
        EXPECT_EQ(coretest::now_ms() - t0, 5000u);
    });
    // The time allowed must exceed the 5000 ms wait at the end of the body, or its last checks
    // would not run.
    run_ms(7000);
}

}  // namespace

namespace {

// The state-transition manager: a message for pipe 0 reaches only the pipes out of STM_IDLE, a
// message for a pipe not in use is dropped with a line, and the manager says it is ready with
// its queue and receives the IAV layer's illegal-signal notices.
TEST_F(RecRegistry, TheStateTransitionManagerDeliversToActivePipesAndDropsUnknownOnes)
{
    start([&] {
        up(false);
        // Lets the manager start and print its line before the text is looked for.
        settle();
        EXPECT_TRUE(printed("State transition manager ready, mbx_id = " + std::to_string(G_recorder.stm_queue)));
        fake_pipes(3);
        fake_impl &f = fake_impl::get();
        // Set after fake_pipes(), which resets the fake. The three states give one idle pipe and
        // two active ones in different states.
        f.state[101] = STM_IDLE;
        f.state[102] = STM_MRECORD;
        f.state[103] = STM_PREVIEW;
        ASSERT_EQ(rec_stm_post(0xba001030u, 7, 0), 0);
        // The pipe is the last argument here, unlike in app().cmd(), where it follows the code.
        // Posting answers 0 even for pipe 9, since the message is dropped only when the manager
        // takes it from the queue.
        ASSERT_EQ(rec_stm_post(0xba001031u, 8, 9), 0);    // pipe 9 not in use
        ASSERT_EQ(rec_stm_post(0xba001032u, 9, 1), 0);    // an idle pipe named: delivered
        settle();
        const std::vector<impl_call> got = f.of(2);
        // Two deliveries come from the message for pipe 0, none from pipe 9 and one from pipe 1.
        // The size is asserted first because the lines below index the list.
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].handle, 102u);
        EXPECT_EQ(got[1].handle, 103u);
        EXPECT_EQ(got[0].code, 0xba001030u);
        EXPECT_EQ(got[2].handle, 101u);
        EXPECT_EQ(got[2].code, 0xba001032u);
        EXPECT_TRUE(printed("Recorder State Transition Manager: message ba001031 for pipe 9 not in use dropped"));
    });
    run_ms(200);
}

}  // namespace
