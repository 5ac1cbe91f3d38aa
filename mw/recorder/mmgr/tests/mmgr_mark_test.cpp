// The mark table and its ordered active list, the reset, the task's exit message, the stream
// event flag at mark time, the mode setting and the framework's entries.
#include <gtest/gtest.h>

#include "mmgr_fixture.h"

using namespace mmgrtest;

namespace {

class MmgrMarks : public Mmgr {};

std::vector<mmgr_stream *> listed()
{
    std::vector<mmgr_stream *> v;
    for (UW i = 0; i < G_mmgr_active.count; i++)
        v.push_back(G_mmgr_active.list[i]->stream);
    return v;
}

TEST_F(MmgrMarks, ANinthMarkFailsAndLeavesTheEightUntouched)
{
    start([&] {
        up();
        test_stream t[9];
        for (int i = 0; i < 8; i++) {
            t[i].setup(FMT_MEDIA_SOUND, 1);
            EXPECT_EQ(t[i].mark(IMPL), i);
        }
        msgs().clear();
        EXPECT_EQ(mw_mmgr_mark(IMPL, 7, &t[8].s), -1);
        EXPECT_TRUE(printed("mw_mmgr_mark(3): too many instances"));
        settle();
        EXPECT_EQ(msgs().count(REC_ERR_MMGR), 1u);
        ASSERT_EQ(G_mmgr_active.count, 8u);
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(G_mmgr.marks[i].used, 1);
            EXPECT_EQ(G_mmgr.marks[i].stream, &t[i].s);
            EXPECT_EQ(G_mmgr_active.list[i], &G_mmgr.marks[i]);
        }
        // Marking cleared each stream's idle and opened bits.
        T_RFLG f{};
        ASSERT_EQ(ref_flg(G_mmgr.flag_id, &f), E_OK);
        EXPECT_EQ(f.flgptn & 0x00ff00ffu, 0u);
    });
    run_ms(100);
}

TEST_F(MmgrMarks, UnmarkKeepsTheOthersInOrderAndRefusesAnUnlistedSlot)
{
    start([&] {
        up();
        test_stream a, b, c, d;
        for (test_stream *t : {&a, &b, &c}) {
            t->setup(FMT_MEDIA_SOUND, 1);
            t->mark(IMPL);
        }
        ASSERT_EQ(mw_mmgr_unmark(1), 0);
        EXPECT_EQ(listed(), (std::vector<mmgr_stream *>{&a.s, &c.s}));
        EXPECT_EQ(G_mmgr.marks[1].used, 0);
        EXPECT_EQ(G_mmgr.marks[1].stream, nullptr);
        // The freed slot is taken again, at the end of the list.
        d.setup(FMT_MEDIA_SOUND, 1);
        EXPECT_EQ(d.mark(IMPL), 1);
        EXPECT_EQ(listed(), (std::vector<mmgr_stream *>{&a.s, &c.s, &d.s}));
        msgs().clear();
        EXPECT_EQ(mw_mmgr_unmark(5), -1);   // never marked
        ASSERT_EQ(mw_mmgr_unmark(1), 0);
        EXPECT_EQ(mw_mmgr_unmark(1), -1);   // unmarked already
        EXPECT_TRUE(printed("mw_mmgr_unmark(5): not found"));
        EXPECT_TRUE(printed("mw_mmgr_unmark(1): not found"));
        settle();
        EXPECT_EQ(msgs().count(REC_ERR_MMGR), 2u);
        EXPECT_EQ(listed(), (std::vector<mmgr_stream *>{&a.s, &c.s}));
    });
    run_ms(100);
}

// The Part rolled nothing back: a failed flag clear left the slot taken and listed though the
// caller was told the mark failed.
TEST_F(MmgrMarks, AFailedFlagClearAtMarkTimeLeavesNoSlotTaken)
{
    start([&] {
        up();
        test_stream a;
        a.setup(FMT_MEDIA_SOUND, 1);
        const ID flag = G_mmgr.flag_id;
        G_mmgr.flag_id = 250;   // no such flag: the clear fails
        EXPECT_EQ(a.mark(IMPL), -1);
        G_mmgr.flag_id = static_cast<H>(flag);
        EXPECT_EQ(G_mmgr_active.count, 0u);
        for (const mmgr_mark &m : G_mmgr.marks)
            EXPECT_EQ(m.used, 0);
        EXPECT_EQ(a.mark(IMPL), 0);
    });
    run_ms(100);
}

TEST_F(MmgrMarks, ResetClosesEveryStreamOnceAndEmptiesTheManager)
{
    start([&] {
        up();
        test_stream t[3];
        for (test_stream &s : t) {
            s.setup(FMT_MEDIA_SOUND, 1);
            s.mark(IMPL);
        }
        // Messages still queued are dropped: the streams never see them.
        ASSERT_EQ(mw_mmgr_lock(), 0);
        ASSERT_EQ(mq_snd_msg(G_mmgr.queue_id, MMGR_AUDIO_DATA_READY, 0, 0), 0);
        ASSERT_EQ(mw_mmgr_unlock(), 0);
        EXPECT_EQ(mw_mmgr_reset(), 0);
        settle();
        for (test_stream &s : t) {
            EXPECT_EQ(s.closes, 1);
            EXPECT_TRUE(s.seen.empty());
        }
        EXPECT_EQ(G_mmgr_active.count, 0u);
        for (const mmgr_mark &m : G_mmgr.marks)
            EXPECT_EQ(m.used, 0);
        T_RFLG f{};
        ASSERT_EQ(ref_flg(G_mmgr.flag_id, &f), E_OK);
        EXPECT_EQ(f.flgptn, MMGR_FLAG_INITIAL);
    });
    run_ms(100);
}

TEST_F(MmgrMarks, TheQuitMessageReachesTheStreamsBeforeTheTaskLeaves)
{
    start([&] {
        up();
        test_stream a;
        a.setup(FMT_MEDIA_SOUND, 1);
        a.mark(IMPL);
        notice(MMGR_MSG_QUIT, 7, 8);
        ASSERT_EQ(a.seen.size(), 1u);
        EXPECT_EQ(a.seen[0].id, MMGR_MSG_QUIT);
        EXPECT_EQ(a.seen[0].p1, 7u);
        EXPECT_EQ(a.seen[0].p2, 8u);
        T_RTSK r{};
        ASSERT_EQ(ref_tsk(G_mmgr.task_id, &r), E_OK);
        EXPECT_EQ(r.tskstat, TTS_DMT);
        // Nothing serves the queue any more.
        ASSERT_EQ(mq_snd_msg(G_mmgr.queue_id, MMGR_AUDIO_DATA_READY, 0, 0), 0);
        settle();
        EXPECT_EQ(a.seen.size(), 1u);
    });
    run_ms(100);
}

TEST_F(MmgrMarks, ModeStartAndTheFrameworkEntries)
{
    start([&] {
        up(false);
        // Mode 2 is refused and the mode stays.
        ASSERT_EQ(mw_mmgr_set_mode(0), 0);
        EXPECT_EQ(mw_mmgr_set_mode(2), -1);
        EXPECT_TRUE(printed("mw_mmgr_set_mode(2) : no such mode."));
        EXPECT_EQ(mmgr_mode, 0u);
        // Before it exists the manager cannot be started.
        EXPECT_EQ(mw_mmgr_start(), -1);
        // Created through the framework's entry in mode 0 it waits for its start.
        ASSERT_EQ(mmgr_entries.create(), 0);
        EXPECT_EQ(G_mmgr_queue_id, G_mmgr.queue_id);
        settle();
        EXPECT_TRUE(printed("Recorder Mux Manager ready, mbxid = " + std::to_string(G_mmgr.queue_id)));
        test_stream a;
        a.setup(FMT_MEDIA_SOUND, 1);
        a.mark(IMPL);
        notice(MMGR_AUDIO_DATA_READY);
        EXPECT_TRUE(a.seen.empty());
        EXPECT_EQ(mmgr_entries.start(), 0);
        settle();
        EXPECT_EQ(a.seen.size(), 1u);
        T_RTSK r{};
        ASSERT_EQ(ref_tsk(G_mmgr.task_id, &r), E_OK);
        EXPECT_EQ(r.tskpri, MMGR_PRI_RUNNING);
        EXPECT_EQ(mmgr_entries.set_mode(1), 0);
        EXPECT_EQ(mmgr_mode, 1u);
    });
    run_ms(100);
}

TEST_F(MmgrMarks, WaitFlagsTimesOutAndStillClears)
{
    start([&] {
        up();
        test_stream a;
        a.setup(FMT_MEDIA_SOUND, 1);
        a.mark(IMPL);   // clears bits 0 and 16
        const SYSTIM t0 = [] { SYSTIM t{}; get_tim(&t); return t; }();
        EXPECT_EQ(recorder_mmgr_wait_flags(1, 50, 0), -1);
        SYSTIM t1{};
        get_tim(&t1);
        EXPECT_EQ(t1.ltime - t0.ltime, 50u);
        EXPECT_TRUE(printed("recorder_mmgr_wait_flags(0x00000001, 50, 0) : timeout waiting"));
        ASSERT_EQ(recorder_mmgr_set_flags(1, 16), 0);
        EXPECT_EQ(recorder_mmgr_wait_flags(1, 50, 16), 0);
        T_RFLG f{};
        ASSERT_EQ(ref_flg(G_mmgr.flag_id, &f), E_OK);
        EXPECT_EQ(f.flgptn & 0x10001u, 0u);
        // Polling reads the flag every millisecond until another task sets the bits.
        spawn(20, [] {
            dly_tsk(20);
            recorder_mmgr_set_flags(1, 0);
        });
        get_tim(&t1);
        EXPECT_EQ(recorder_mmgr_poll_flags(1, 0), 0);
        SYSTIM t2{};
        get_tim(&t2);
        EXPECT_GE(t2.ltime - t1.ltime, 20u);
        EXPECT_LE(t2.ltime - t1.ltime, 22u);
        EXPECT_EQ(recorder_mmgr_clear_flags(1, 0), 0);
        EXPECT_EQ(recorder_mmgr_set_flags(1, 32), 0);   // a shift past the flag does nothing
        ASSERT_EQ(ref_flg(G_mmgr.flag_id, &f), E_OK);
        EXPECT_EQ(f.flgptn & 0x10001u, 0u);
    });
    run_ms(200);
}

}  // namespace
