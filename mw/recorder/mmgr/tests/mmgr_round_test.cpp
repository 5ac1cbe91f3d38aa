// The task's rounds over scripted test streams: the release rule over shared rings, the
// finishing of ended streams, error and call-again results, split propagation, and the commands
// and functions served at once or queued.
#include <gtest/gtest.h>

#include "mmgr_fixture.h"

using namespace mmgrtest;

namespace {

// Drives the mux manager's rounds with scripted streams: a test fills rings with put(), gives a
// stream its frame count, results and next state, marks it and sends a notice. It then checks what
// the stream saw, what the ring still holds, and which closes, messages and prints followed. The
// order of the mark() calls matters, because context numbers, idle bits and the charging of
// released frames follow it. Later expectations in a test build on the consumed counts and states
// left by its earlier notices. The empty class adds no behaviour; it gives these tests a suite
// name of their own over the common fixture.
class MmgrRound : public Mmgr {};

TEST_F(MmgrRound, ASharedRingReleasesWhatTheSlowestConsumerIsDoneWith)
{
    // A failing ASSERT returns from this lambda only, so run_ms() below is still reached. The
    // streams are locals of the lambda and go out of scope with it.
    start([&] {
        up();
        const UW v = ring(VIDEO_ENCODE_ID, 16);
        for (UW k = 1; k <= 12; k++)
            put(v, k, k == 1 ? PIC_TYPE_IDR : PIC_TYPE_P);
        test_stream movie, second;
        movie.setup(FMT_MEDIA_MOVIE, v);
        second.setup(FMT_MEDIA_MOVIE, v);
        // The two counts differ so that the ring can give up only the smaller one: 7 of 12 frames
        // go and 5 stay.
        movie.per_notice = 10;
        second.per_notice = 7;
        movie.mark(IMPL);
        second.mark(IMPL);
        notice(MMGR_VIDEO_DATA_READY);
        ASSERT_EQ(movie.seen.size(), 1u);
        EXPECT_EQ(movie.seen[0].frames.size(), 10u);
        EXPECT_EQ(second.seen[0].frames.size(), 7u);
        EXPECT_EQ(held(v), 12 - 7);
        // What a stream took beyond the released frames stays charged to it: 10 - 7 = 3 for the
        // first, 7 - 7 = 0 for the second. The read offset drops by the same 7, so it still points
        // past the frames already taken.
        EXPECT_EQ(movie.s.src.video.consumed, 3u);
        EXPECT_EQ(movie.s.src.video.read_offset, 3u);
        EXPECT_EQ(second.s.src.video.consumed, 0u);
        EXPECT_EQ(second.s.src.video.read_offset, 0u);
        // Each goes on where it stopped, though the ring moved under both.
        mmgr_desc d{};
        // Peek positions count from 1 after the read offset. The ring now begins at frame 8, so
        // offset 3 leads to frame 11 and offset 0 to frame 8.
        ASSERT_EQ(mmgr_peek_video_impl(&movie.s, 1, &d), MMGR_OK);
        EXPECT_EQ(d.d.frame_num, 11u);
        ASSERT_EQ(mmgr_peek_video_impl(&second.s, 1, &d), MMGR_OK);
        EXPECT_EQ(d.d.frame_num, 8u);
    });
    run_ms(100);
}

TEST_F(MmgrRound, FramesNobodyConsumesAreReleasedWithOneTraceEach)
{
    start([&] {
        up();
        ASSERT_EQ(log_set_level(LOG_TYPE_ARM, 4), 0);
        const UW v = ring();
        put(v, 1, PIC_TYPE_IDR, 0);
        put(v, 2, PIC_TYPE_IDR, 2);   // stream 2: kind 2, consumed by nobody
        put(v, 3, PIC_TYPE_P, 0);
        put(v, 4, PIC_TYPE_P, 2);
        put(v, 5, PIC_TYPE_P, 2);
        test_stream movie;
        movie.setup(FMT_MEDIA_MOVIE, v);
        // Two frames are enough for the stream to reach frame 3, as frame 2 between them is not
        // its own and does not count.
        movie.per_notice = 2;
        movie.mark(IMPL);
        notice(MMGR_VIDEO_DATA_READY);
        EXPECT_EQ(movie.seen[0].frames, (std::vector<UW>{1, 3}));
        // Frames 4 and 5 go as well, although they lie behind the last frame the movie took: an
        // unclaimed frame needs no later consumer to push it out.
        EXPECT_EQ(held(v), 0);
        EXPECT_EQ(movie.s.src.video.consumed, 0u);
        int traces = 0;
        for (const std::string &s : logtext::last(200))
            traces += s.find(": iavobj_id=" + std::to_string(v) + " [") != std::string::npos;
        // One trace each for frames 2, 4 and 5. The search text includes the " [" after the
        // number, so a ring whose number merely begins with the same digits is not counted.
        EXPECT_EQ(traces, 3);
    });
    run_ms(100);
}

TEST_F(MmgrRound, ImageStreamsOfOneRingAreServedOnePerRoundAndChargedInListOrder)
{
    start([&] {
        up();
        const UW j = ring(PIC_ENCODE_ID);
        for (UW k = 1; k <= 4; k++)
            put(j, k, PIC_TYPE_JPEG);
        test_stream first, second;
        first.setup(FMT_MEDIA_IMAGE, j, 3, 1);
        second.setup(FMT_MEDIA_IMAGE, j, 3, 2);
        first.mark(IMPL);
        second.mark(IMPL);
        notice(MMGR_IMAGE_DATA_READY);
        EXPECT_EQ(first.seen.size(), 1u);
        EXPECT_TRUE(second.seen.empty());
        // Released frames go to the first until its count is spent, then to the second.
        first.s.src.main.consumed = 2;
        second.s.src.main.consumed = 3;
        // Calls the release step directly with hand-set counts, 2 + 3 = 5 against the 4 frames
        // held. The first stream pays 2, the second the other 2, and 1 stays charged to the
        // second.
        mmgr_release_consumed(G_mmgr_active.list, G_mmgr_active.count);
        EXPECT_EQ(held(j), 0);
        EXPECT_EQ(first.s.src.main.consumed, 0u);
        EXPECT_EQ(second.s.src.main.consumed, 1u);
        // A finished first stream lets the second be served.
        first.s.state = MMGR_ST_STOPPED;
        // The count must be 0 for a stopped stream to be finished; with frames still charged it
        // would stay open and keep its turn on the ring.
        first.s.src.main.consumed = 0;
        notice(MMGR_IMAGE_DATA_READY);
        EXPECT_EQ(second.seen.size(), 1u);
    });
    run_ms(100);
}

TEST_F(MmgrRound, ASplitOfThePrimaryZeroesTheSecondarysBudgetInTheSameRound)
{
    start([&] {
        up();
        test_stream primary, secondary, sound;
        primary.setup(FMT_MEDIA_MOVIE, ring());
        secondary.setup(FMT_MEDIA_MOVIE, ring());
        sound.setup(FMT_MEDIA_SOUND, ring(AUDIO_ENCODE_ID));
        primary.s.role = MMGR_ROLE_PRIMARY;
        secondary.s.role = MMGR_ROLE_SECONDARY;
        // The sound stream has the same role as the second movie, to show that the role alone does
        // not lose a stream its budget.
        sound.s.role = MMGR_ROLE_SECONDARY;
        secondary.s.idx.split_budget = 900;
        sound.s.idx.split_budget = 900;
        // The secondary is marked first: it has been served before the primary splits.
        secondary.mark(IMPL);
        primary.mark(IMPL);
        sound.mark(IMPL);
        primary.results = {MMGR_CONTINUE};
        notice(MMGR_VIDEO_DATA_READY);
        // Control round: without a split the budget is left alone, so the 0 seen after the next
        // notice can only come from MMGR_SPLIT.
        EXPECT_EQ(secondary.s.idx.split_budget, 900u);
        primary.results = {MMGR_SPLIT};
        notice(MMGR_VIDEO_DATA_READY);
        EXPECT_EQ(secondary.s.idx.split_budget, 0u);
        EXPECT_EQ(sound.s.idx.split_budget, 900u);
    });
    run_ms(100);
}

TEST_F(MmgrRound, ErrorsAreReportedOncePerRoundAndCallAgainRepeatsTheStream)
{
    start([&] {
        up();
        test_stream a, b, c;
        for (test_stream *t : {&a, &b, &c}) {
            t->setup(FMT_MEDIA_SOUND, ring(AUDIO_ENCODE_ID));
            t->mark(IMPL);
        }
        a.results = {MMGR_ERR_RING | MMGR_AGAIN};   // an error that also asks again: not called again
        b.results = {MMGR_ERR_FORMAT};
        // Each MMGR_CONTINUE brings another call within the same round and the 0 ends it, which
        // makes three calls for one notice.
        c.results = {MMGR_CONTINUE, MMGR_CONTINUE, 0};
        notice(MMGR_AUDIO_DATA_READY);
        EXPECT_EQ(a.seen.size(), 1u);
        EXPECT_EQ(b.seen.size(), 1u);
        EXPECT_EQ(c.seen.size(), 3u);
        // The code is printed in hex with its call-again bit still in it, and the context number
        // is the stream's place in mark order.
        EXPECT_TRUE(printed("!!! MMGR TASK: Error a1 detected on context 0"));
        EXPECT_TRUE(printed("!!! MMGR TASK: Error 83 detected on context 1"));
        settle();
        // Two streams failed, yet each message is posted once: the prints are per stream, the
        // messages per round. The order checked below is part of the rule too.
        EXPECT_EQ(msgs().count(HMSG_STREAM_ERROR), 1u);
        EXPECT_EQ(msgs().count(REC_ERR_MMGR), 1u);
        const std::vector<UW> ids = msgs().ids();
        ASSERT_GE(ids.size(), 2u);
        EXPECT_EQ(ids[0], HMSG_STREAM_ERROR);
        EXPECT_EQ(ids[1], REC_ERR_MMGR);
    });
    run_ms(100);
}

TEST_F(MmgrRound, AnEndedStreamClosesOnlyOnceItsConsumedFramesAreReleased)
{
    start([&] {
        up();
        const UW v = ring();
        for (UW k = 1; k <= 3; k++)
            put(v, k);
        test_stream ended, slow, stopped;
        ended.setup(FMT_MEDIA_MOVIE, v, 0, 5);
        slow.setup(FMT_MEDIA_MOVIE, v, 0, 6);
        stopped.setup(FMT_MEDIA_SOUND, ring(AUDIO_ENCODE_ID), 0, 7);
        ended.per_notice = 3;
        // The stream ends in the same call that takes its 3 frames, so it is over while those
        // frames are still charged to it.
        ended.results = {MMGR_END};
        ended.state_after = MMGR_ST_ENDED;
        stopped.results = {0};
        stopped.state_after = MMGR_ST_STOPPED;
        ended.mark(IMPL);
        slow.mark(IMPL);
        stopped.mark(IMPL);
        notice(MMGR_VIDEO_DATA_READY);
        EXPECT_EQ(ended.closes, 0);            // the slow consumer still holds its frames
        EXPECT_EQ(ended.s.src.video.consumed, 3u);
        // This stream took no frames, so nothing holds back its close and the first round finishes
        // it, although the notice was a video one.
        EXPECT_EQ(stopped.closes, 1);
        EXPECT_EQ(held(v), 3);
        // Once the slow stream takes its 3 frames both consumers are done with them, the ring
        // empties, and the ended stream's count falls from 3 to 0, which allows its close.
        slow.per_notice = 3;
        notice(MMGR_VIDEO_DATA_READY);
        EXPECT_EQ(ended.seen.size(), 1u);     // finished: never called again
        EXPECT_EQ(ended.closes, 1);
        EXPECT_EQ(held(v), 0);
        settle();
        // Two streams were closed but only one message is expected, and its parameter is the ended
        // movie's stream number, 5.
        EXPECT_EQ(msgs().count(HMSG_RECORDER_MUXER_IDLE), 1u);
        for (const testsupport::mw_call &m : msgs().seen)
            if (m.cmd == HMSG_RECORDER_MUXER_IDLE) {
                EXPECT_EQ(m.p1, 5u);
            }
        // Both finished streams are idle again in the flag.
        T_RFLG f{};
        ASSERT_EQ(ref_flg(G_mmgr.flag_id, &f), E_OK);
        // Bit n belongs to the n-th marked stream, counting from 0: bits 0 and 2 are the finished
        // ones, and bit 1, the slow stream, must stay clear.
        EXPECT_EQ(f.flgptn & 0x5u, 0x5u);
        EXPECT_EQ(f.flgptn & 0x2u, 0u);
    });
    run_ms(100);
}

TEST_F(MmgrRound, CommandsAndFunctionsAreServedAtOnceOrQueued)
{
    start([&] {
        up();
        test_stream a;
        a.setup(FMT_MEDIA_SOUND, ring(AUDIO_ENCODE_ID), 0, 4);
        a.mark(IMPL);
        // Holding the outer mutex keeps the task away: what is served at once is seen at once.
        struct {
            UW cmd;
            int result;
            size_t seen_now;
        } cmds[] = {
            {MMGR_MSG_STILL, 0, 0}, {MMGR_MSG_MJPEG, 0, 0},         {MMGR_MSG_MOVIE_STOP_PAUSED, 0, 0},
            {MMGR_MSG_MOVIE_START, 0, 1}, {MMGR_MSG_SOUND_3, 0, 1}, {0x40030099u, -1, 0},
        };
        for (auto &c : cmds) {
            // Cleared for every row so that the count below covers this command alone.
            a.seen.clear();
            EXPECT_EQ(mw_mmgr_cmd(c.cmd), c.result) << std::hex << c.cmd;
            EXPECT_EQ(a.seen.size(), c.seen_now) << std::hex << c.cmd;
            if (c.seen_now) {
                EXPECT_EQ(a.seen[0].id, c.cmd);
            }
        }
        settle();   // the queued stop reaches the stream through the task
        // Three commands were accepted without being seen at once, but only the stop arrives here;
        // the still and MJPEG commands do not reach this stream.
        ASSERT_EQ(a.seen.size(), 1u);
        EXPECT_EQ(a.seen[0].id, MMGR_MSG_MOVIE_STOP_PAUSED);

        struct {
            UW stream_no, func, a, b;
            int result;
            UW id, p1;   // what the stream sees (0: nothing at once)
        } funcs[] = {
            {4, 1, 9, 0, 0, MMGR_MSG_FUNC_1, 4}, {4, 4, 9, 0, 0, MMGR_MSG_FUNC_4, 4},
            {4, 5, 9, 0, 0, MMGR_MSG_FUNC_5, 4}, {4, 3, 9, 10, 0, MMGR_MSG_FUNC_3, 4},
            {4, 0, 9, 0, -1, 0, 0},              {4, 7, 9, 0, -1, 0, 0},
        };
        for (auto &f : funcs) {
            a.seen.clear();
            EXPECT_EQ(mw_mmgr_func(f.stream_no, f.func, f.a, f.b), f.result) << f.func;
            // Stops before seen[0] is read if the stream was not called, and for the refused
            // functions 0 and 7 checks that it was not called at all.
            ASSERT_EQ(a.seen.size(), f.id ? 1u : 0u) << f.func;
            if (f.id) {
                EXPECT_EQ(a.seen[0].id, f.id);
                EXPECT_EQ(a.seen[0].p1, f.p1);
            }
        }
        EXPECT_TRUE(printed("mmgr_func_impl(4, 7, 9, 0) not supported!!"));
        // Function 3 handed the stream its request entry.
        const mmgr_request *e = mmgr_request_entry(0);
        // The entry holds both arguments, 9 and 10. Its flag of 1 tells it from an entry made by
        // function 6, which has 0.
        EXPECT_EQ((std::vector<UW>{e->first, e->second, e->flag, e->used}), (std::vector<UW>{9, 10, 1, 1}));
        // Function 6 takes the next free entry; with the table full the request is refused.
        for (UW i = 1; i < MMGR_REQUESTS; i++)
            EXPECT_EQ(mw_mmgr_func(4, 6, i, 0), 0);
        EXPECT_EQ(mmgr_request_entry(1)->flag, 0u);
        EXPECT_EQ(mw_mmgr_func(4, 6, 99, 0), -1);
        // Function 2 and stream number -1 are queued.
        a.seen.clear();
        EXPECT_EQ(mw_mmgr_func(4, 2, 9, 0), 0);
        // With stream number -1 the second argument is the message id itself rather than a
        // function number, and the last one arrives as p2.
        EXPECT_EQ(mw_mmgr_func(0xffffffffu, MMGR_MSG_FUNC_5, 1, 2), 0);
        EXPECT_TRUE(a.seen.empty());
        settle();
        ASSERT_EQ(a.seen.size(), 2u);
        // The queued messages arrive in the order they were sent.
        EXPECT_EQ(a.seen[0].id, MMGR_MSG_FUNC_2);
        EXPECT_EQ(a.seen[1].id, MMGR_MSG_FUNC_5);
        EXPECT_EQ(a.seen[1].p2, 2u);
    });
    run_ms(100);
}

TEST_F(MmgrRound, WaitAllIdleDrainsThroughTheTask)
{
    start([&] {
        up();
        test_stream a;
        a.setup(FMT_MEDIA_SOUND, ring(AUDIO_ENCODE_ID));
        a.mark(IMPL);
        a.results = {0};
        // Without this state the stream would stay busy after the drain notice, as the second
        // stream below does.
        a.state_after = MMGR_ST_STOPPED;
        // The drain notice finishes the stream, which sets its idle bit: every wait succeeds.
        EXPECT_EQ(mw_mmgr_wait_all_idle(), 0);
        ASSERT_EQ(a.seen.size(), 1u);
        EXPECT_EQ(a.seen[0].id, MMGR_MSG_DRAIN);
        // A stream that never goes idle makes the wait fail after the time-out.
        test_stream b;
        b.setup(FMT_MEDIA_SOUND, ring(AUDIO_ENCODE_ID));
        b.mark(IMPL);
        // Shortened so that the failing wait ends well within this test's longer run.
        G_recorder.stm_wait_timeout = 30;
        EXPECT_EQ(mw_mmgr_wait_all_idle(), -1);
    });
    run_ms(500);
}

}  // namespace

namespace {

TEST_F(MmgrRound, AThumbnailWrappingTheRingsEndIsHandedOverWhole)
{
    start([&] {
        up();
        const UW j = ring(PIC_ENCODE_ID, 16, 4096);
        put(j, 1, PIC_TYPE_JPEG, 0, 3000);
        // The 2000 bytes split into 1096 up to the ring's end and 904 from its start.
        put(j, 2, PIC_TYPE_THUMB, 0, 2000);   // bytes 3000..4095, then 0..903 of the ring
        iav_obj o{};
        ASSERT_EQ(iavobj_get(j, &o), 0);
        UB *ring_bytes = reinterpret_cast<UB *>(static_cast<uintptr_t>(o.bits_base));
        // The pattern repeats only every 256 bytes and the seam is at byte 1096, not a multiple of
        // 256, so a copy that starts again at the wrong place shows up as wrong bytes.
        for (UW i = 0; i < 2000; i++)
            ring_bytes[(3000 + i) % 4096] = static_cast<UB>(i * 7 + 1);
        test_stream image, movie, other;
        image.setup(FMT_MEDIA_IMAGE, j, 3);
        movie.setup(FMT_MEDIA_MOVIE, ring());
        other.setup(FMT_MEDIA_MOVIE, ring());
        movie.s.thumb_mode = MMGR_THUMB_FROM_IMAGE;
        image.mark(IMPL);
        movie.mark(IMPL);
        other.mark(IMPL);
        mmgr_desc d{};
        ASSERT_EQ(mmgr_peek_image_impl(&image.s, 2, &d), MMGR_OK);
        ASSERT_EQ(d.d.frame_num, 2u);
        ASSERT_EQ(mw_mmgr_add_thumb_to_movie(&image.s, &d), 0);
        ASSERT_NE(movie.s.thumb, nullptr);
        EXPECT_EQ(movie.s.thumb_size, 2000u);
        const UB *t = static_cast<const UB *>(movie.s.thumb);
        // Mismatches are counted so that a bad copy gives one failure instead of up to 2000.
        int wrong = 0;
        for (UW i = 0; i < 2000; i++)
            wrong += t[i] != static_cast<UB>(i * 7 + 1);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(other.s.thumb, nullptr);   // it did not ask for one
        // A movie that holds a thumbnail keeps it.
        void *kept = movie.s.thumb;
        // Offers the 3000-byte picture this time. The call still returns 0, and the unchanged
        // pointer and size show that it was not taken.
        ASSERT_EQ(mmgr_peek_image_impl(&image.s, 1, &d), MMGR_OK);
        EXPECT_EQ(mw_mmgr_add_thumb_to_movie(&image.s, &d), 0);
        EXPECT_EQ(movie.s.thumb, kept);
        EXPECT_EQ(movie.s.thumb_size, 2000u);
        // The buffer is given back by its raw pointer, not by the aligned one the data is read
        // through, the same way mmgr_movie_free_thumb does it.
        rel_mpl_align_buf_heap(movie.s.thumb_raw, 1);
    });
    run_ms(100);
}

}  // namespace
