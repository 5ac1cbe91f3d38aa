// The still pipes' post-processing registry through the recorder framework, on the AV pipe and
// the photo pipe alike: registration answers an identifier and keeps a copy of the record, the
// enable names it with a mode (raw, raw after the raw 3A, YUV, off), the refusals and their
// messages, and the order in which the pipe calls the enabled functions.
#include <string>
#include <vector>

#include "recorder/photo_recorder.h"
#include "recorder/rec_postproc.h"
#include "rec_fixture.h"

using namespace rectest;

namespace {

std::vector<std::string> &called()
{
    static std::vector<std::string> v;
    return v;
}
int fa(UW rec, UW cur)
{
    called().push_back("a " + std::to_string(rec) + " " + std::to_string(cur));
    return 0;
}
int fb(UW, UW) { return called().push_back("b"), 0; }
int fc(UW, UW) { return called().push_back("c"), 0; }
int fstop(UW, UW) { return called().push_back("stop"), 5; }

class RecPostproc : public Rec {
protected:
    INT photo_impl = -1, photo_pipe = -1;
    void both_up()
    {
        up();
        photo_recorder_reset();
        ASSERT_EQ(app().cmd(REC_CMD_REGISTER, addr(&photo_recorder_impl_ops), addr(&photo_impl)), 0);
        ASSERT_EQ(app().cmd(REC_CMD_CREATE, static_cast<UW>(photo_impl), addr(&photo_pipe)), 0);
        ASSERT_GT(photo_pipe, pipe);
    }
    static int reg(UW p, rec_postproc_fn fn, UW kind = 0)
    {
        rec_postproc_reg r = {fn, kind};
        const int id = app().cmd(REC_CMD_POSTPROC_REGISTER, p, addr(&r));
        r = {fb, 99};   // the recorder keeps its own copy
        return id;
    }
    static int set(UW p, W id, UW mode, UW kind = 0)
    {
        const rec_postproc_enable e = {id, mode, kind};
        return app().cmd(REC_CMD_POSTPROC_ENABLE, p, addr(&e));
    }
};

TEST_F(RecPostproc, BothPipesRegisterByIdentifierAndCallTheEnabledInOrder)
{
    start([&] {
        ASSERT_NO_FATAL_FAILURE(both_up());
        struct pipe_row {
            UW pipe;
            const char *who;
            const rec_postproc_table *(*table)();
        };
        const pipe_row pipes[] = {
            {UW(pipe), "AV", [] { return av_postproc_table(0); }},
            {UW(photo_pipe), "PHOTO", []() -> const rec_postproc_table * { return &photo_inst(0)->postproc; }},
        };
        for (const pipe_row &p : pipes) {
            SCOPED_TRACE(p.who);
            const rec_postproc_table &t = *p.table();
            // Registration: identifiers from 0 in order; a null record refused.
            EXPECT_EQ(app().cmd(REC_CMD_POSTPROC_REGISTER, p.pipe, 0), -1);
            EXPECT_TRUE(printed("mw_postproc_register: impl == NULL."));
            ASSERT_EQ(reg(p.pipe, fa, 7), 0);
            ASSERT_EQ(reg(p.pipe, fb), 1);
            ASSERT_EQ(reg(p.pipe, fc), 2);
            ASSERT_EQ(reg(p.pipe, fstop), 3);
            EXPECT_EQ(t.fn[0], fa);
            EXPECT_EQ(t.kind[0], 7u);
            // Nothing enabled: nothing runs, no raw wanted.
            called().clear();
            EXPECT_EQ(rec_postproc_run(t, POSTPROC_RAW, 0x1000, 3), 0);
            EXPECT_FALSE(rec_postproc_any(t, POSTPROC_RAW));
            EXPECT_TRUE(called().empty());
            // The enable table: {id, mode} -> result, the message a refusal prints.
            struct row {
                W id;
                UW mode;
                int result;
                const char *said;
            };
            const row rows[] = {
                {0, POSTPROC_RAW_AFTER_3A, 0, nullptr},   // a: raw, after the plain raw ones
                {1, POSTPROC_RAW, 0, nullptr},            // b: raw
                {2, POSTPROC_YUV, 0, nullptr},            // c: YUV
                {1, POSTPROC_RAW, 0, nullptr},            // b again: stays one slot
                {9, POSTPROC_RAW, -1, "MW_REC_ENABLE_POSTPROC_FUNC: Unknown postproc ID 9"},
                {-1, POSTPROC_RAW, -1, "MW_REC_ENABLE_POSTPROC_FUNC: Unknown postproc ID ffffffff"},
                {2, 3, -1, "MW_REC_ENABLE_POSTPROC_FUNC: Unknown mode 3"},
            };
            for (const row &r : rows) {
                EXPECT_EQ(set(p.pipe, r.id, r.mode), r.result) << r.id << " " << r.mode;
                if (r.said) {
                    EXPECT_TRUE(printed(r.said)) << r.said;
                }
            }
            called().clear();
            EXPECT_EQ(rec_postproc_run(t, POSTPROC_RAW, 0x1000, 3), 0);
            EXPECT_EQ(called(), (std::vector<std::string>{"b", "a 4096 3"}));
            called().clear();
            EXPECT_EQ(rec_postproc_run(t, POSTPROC_YUV, 0x2000, 1), 0);
            EXPECT_EQ(called(), (std::vector<std::string>{"c"}));
            // A function that answers non-zero stops the run with its answer.
            ASSERT_EQ(set(p.pipe, 3, POSTPROC_RAW), 0);
            called().clear();
            EXPECT_EQ(rec_postproc_run(t, POSTPROC_RAW, 0, 0), 5);
            EXPECT_EQ(called(), (std::vector<std::string>{"b", "stop"}));
            // Off takes a function out of every table; switching off twice is harmless.
            ASSERT_EQ(set(p.pipe, 3, POSTPROC_OFF), 0);
            ASSERT_EQ(set(p.pipe, 2, POSTPROC_OFF), 0);
            ASSERT_EQ(set(p.pipe, 2, POSTPROC_OFF), 0);
            EXPECT_FALSE(rec_postproc_any(t, POSTPROC_YUV));
            EXPECT_TRUE(rec_postproc_any(t, POSTPROC_RAW));
            // Four raw slots: a fifth function is refused by its identifier.
            ASSERT_EQ(set(p.pipe, 2, POSTPROC_RAW), 0);
            ASSERT_EQ(set(p.pipe, 3, POSTPROC_RAW), 0);
            const int e = reg(p.pipe, fc);
            ASSERT_EQ(e, 4);
            EXPECT_EQ(set(p.pipe, e, POSTPROC_RAW), -1);
            EXPECT_TRUE(printed("ERROR!! No free raw_postproc slots for 4"));
            // The registry holds REC_POSTPROC_MAX functions.
            for (W i = 5; i < W(REC_POSTPROC_MAX); i++) ASSERT_EQ(reg(p.pipe, fb), i);
            EXPECT_EQ(reg(p.pipe, fb), -1);
            EXPECT_TRUE(printed(std::string("mw_postproc_register[") + p.who + "]: too many postproc functions."));
        }
        // The two pipes' registries are their own: the AV pipe's settings left the photo pipe's
        // as they were, and the other way round.
        EXPECT_EQ(av_postproc_table(0)->fn[0], fa);
        EXPECT_EQ(photo_inst(0)->postproc.fn[0], fa);
    });
    run_ms(2000);
}

TEST_F(RecPostproc, ASnapshotInProgressRefusesAChangeButNotASwitchOffOfWhatIsOff)
{
    start([&] {
        ASSERT_NO_FATAL_FAILURE(both_up());
        const UW p = UW(photo_pipe);
        ASSERT_EQ(reg(p, fa), 0);
        ASSERT_EQ(reg(p, fb), 1);
        ASSERT_EQ(set(p, 0, POSTPROC_RAW), 0);
        photo_snapshot_busy(0, 1);
        // Nothing changes, so nothing is refused: b is off already.
        EXPECT_EQ(set(p, 1, POSTPROC_OFF), 0);
        EXPECT_FALSE(printed("while snapshot is busy"));
        // Changes are refused and leave the tables as they were.
        EXPECT_EQ(set(p, 1, POSTPROC_RAW), -1);
        EXPECT_TRUE(printed("Do not call MW_REC_ENABLE_POSTPROC_FUNC while snapshot is busy"));
        EXPECT_EQ(set(p, 0, POSTPROC_OFF), -1);
        const rec_postproc_table &t = photo_inst(0)->postproc;
        EXPECT_EQ(t.raw_slot[0], 0);
        EXPECT_EQ(t.raw_slot[1], REC_POSTPROC_EMPTY);
        photo_snapshot_busy(0, 0);
        EXPECT_EQ(set(p, 0, POSTPROC_OFF), 0);
        EXPECT_FALSE(rec_postproc_any(t, POSTPROC_RAW));
    });
    run_ms(2000);
}

}  // namespace
