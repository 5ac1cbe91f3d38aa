// Message queues and their block pool, on virtual time.
#include <cstring>
#include <random>
#include <vector>

#include "core_fixture.h"
#include "log_text.h"
#include "mqueue/mqueue.h"

using namespace coretest;
using logtext::printed;

namespace {

// Fixture for every test here. A test passes its body to start_mq and then calls run_ms, which
// gives the body its virtual time to run.
class Mq : public Core {
protected:
    // The pool is initialised ahead of the body in the same lambda. ASSERT_EQ returns from that
    // lambda on failure, so the body never runs on a pool that did not initialise. The body is
    // captured by value because the parameter is gone once start_mq returns.
    void start_mq(std::function<void()> body) {
        start([body] {
            ASSERT_EQ(mq_mem_init(), 0);
            body();
        });
    }
};

// Blocks in use as the per-block marks say; must equal the pool's count.
UW marked_blocks() {
    // Adding up the marks counts blocks only while each mark is 0 or 1.
    UW n = 0;
    for (UW i = 0; i < MQ_POOL_BLOCKS; i++)
        n += G_mq_mem.used[i];
    return n;
}

// A one-block message ready to send: 8 parameter bytes fit one block, and blk_pri 0x10 holds block
// count 1 in the high nibble and priority 0 in the low one. The caller owns the block until a send
// accepts it.
mq_msg *get1(UW msg_id) {
    mq_msg *b = nullptr;
    EXPECT_EQ(mq_msg_pget_multi(&b, 1), 0);
    b->param_size = 8;
    b->blk_pri = 0x10;
    b->msg_id = msg_id;
    return b;
}

}  // namespace

TEST_F(Mq, ParamSizeToBlockCount) {
    start_mq([] {
        // Sizes on both sides of each step. The first block holds 52 parameter bytes and each
        // further one adds 64, so the limits are 52, 116, 180 and 244. Beyond 244 a fifth block
        // would be needed, and the result is 0.
        struct { UW size, blocks; } cases[] = {
            {0, 1}, {52, 1}, {53, 2}, {116, 2}, {117, 3}, {180, 3}, {181, 4}, {244, 4}, {245, 0},
        };
        for (auto c : cases)
            EXPECT_EQ(mq_cal_paramsize_to_blknum(c.size), c.blocks) << c.size;
        EXPECT_TRUE(printed("MQUEUE: mq_cal_paramsize_to_blknum() fails. param_size(245) is too large. blk_num is 5"));
    });
    run_ms(10);
}

TEST_F(Mq, GetByParamSizeGivesTheCountOrTheGetsError) {
    start_mq([] {
        mq_msg *b = nullptr;
        // Success here is the number of blocks taken, not 0 as with mq_msg_pget_multi: 53 bytes
        // are one too many for a single block, so two are taken.
        EXPECT_EQ(mq_msg_pget_by_paramsize(&b, 53), 2);
        EXPECT_EQ(G_mq_mem.count, 2);
        EXPECT_EQ(b->version, MQ_MSG_VERSION);
        EXPECT_EQ(mq_msg_pget_by_paramsize(&b, 245), 0);
        EXPECT_TRUE(printed("MQUEUE: mq_msg_pget_by_paramsize() fails. param_size(=245) is invalid."));
        std::vector<mq_msg *> held;
        // Drains the rest of the pool one block at a time, on top of the two blocks taken above.
        while (G_mq_mem.count < MQ_POOL_BLOCKS) {
            ASSERT_EQ(mq_msg_pget_multi(&b, 1), 0);
        }
        EXPECT_EQ(mq_msg_pget_by_paramsize(&b, 8), MQ_ERR_NO_ROOM);   // not the block count
        // The pool is full by now, yet the log names the size of the request and not the lack of
        // room.
        EXPECT_EQ(mq_msg_ipget_multi(&b, 5), -1);
        EXPECT_TRUE(printed("MQUEUE: mq_msg_ipget_multi() fails. Ask too many blocks(=5)."));
    });
    run_ms(10);
}

// Long random run of gets, sends, receives and releases: the pool's count always equals the
// marked blocks and the blocks held, every run lies inside the pool, every message comes back
// with its contents.
TEST_F(Mq, PoolAccountingHoldsOverARandomRun) {
    start_mq([] {
        ID q = mq_cre(16);
        ASSERT_GT(q, 0);
        // A fixed seed gives the same sequence on every run, so a failing step can be reproduced.
        std::mt19937 rng(4242);
        std::vector<mq_msg *> held;
        // The test's own model of the pool: blocks it holds plus blocks in the queue. sent and got
        // number the messages, which checks their order.
        UW queued_blocks = 0, held_blocks = 0, sent = 0, got = 0;
        for (int step = 0; step < 20000; step++) {
            int op = rng() % 4;
            // Of four equally likely values, 0 gets, 1 releases or sends, and 2 and 3 receive.
            // With nothing held, 1 becomes a get, which also keeps the modulo by held.size() away
            // from zero.
            if (op == 0 || (op == 1 && held.empty())) {
                UW n = 1 + rng() % 4;
                mq_msg *b = nullptr;
                int er = mq_msg_pget_multi(&b, n);
                if (er == 0) {
                    int idx = static_cast<int>(b - G_mq_mem.base);
                    // A run may end exactly at the pool's end: four blocks starting at 252 give
                    // 252 + 4 = 256.
                    ASSERT_LE(idx + static_cast<int>(n), 256) << "run crosses the pool's end";
                    ASSERT_EQ(G_mq_mem.run[idx], n);
                    held.push_back(b);
                    held_blocks += n;
                } else {
                    ASSERT_EQ(er, MQ_ERR_NO_ROOM);
                }
            } else if (op == 1) {
                size_t i = rng() % held.size();
                mq_msg *b = held[i];
                // The run length is stored at the index of the run's first block. It is read while
                // the block is still held, before a release or send gives the run away.
                UW n = G_mq_mem.run[b - G_mq_mem.base];
                if (rng() % 2) {
                    ASSERT_EQ(mq_msg_rel(b), 0);
                    held_blocks -= n;
                } else {
                    // The smallest size that needs n blocks: 53 for two, 117 for three, 181 for
                    // four. The block nibble set next must agree with it.
                    b->param_size = static_cast<UB>(n == 1 ? 8 : 53 + 64 * (n - 2));
                    b->blk_pri = static_cast<UB>(n << 4);
                    // sent grows only when the send succeeds, so the queued ids have no gaps and
                    // the receiver can expect exactly got.
                    b->msg_id = sent;
                    if (mq_psnd(q, b) == 0) {
                        sent++;
                        held_blocks -= n;
                        queued_blocks += n;
                    } else {
                        // A refused send, as when all 16 places are taken, leaves the block with
                        // the caller, who must release it.
                        ASSERT_EQ(mq_msg_rel(b), 0);
                        held_blocks -= n;
                    }
                }
                // In each branch above the block has left the test's hands, so it must leave the
                // list too, or it would be released twice.
                held.erase(held.begin() + static_cast<long>(i));
            } else {
                mq_msg *b = nullptr;
                if (mq_prcv(q, &b) == 0) {
                    ASSERT_EQ(b->msg_id, got);
                    got++;
                    UW n = G_mq_mem.run[b - G_mq_mem.base];
                    queued_blocks -= n;
                    ASSERT_EQ(mq_msg_rel(b), 0);
                }
            }
            ASSERT_EQ(G_mq_mem.count, held_blocks + queued_blocks);
            ASSERT_EQ(marked_blocks(), G_mq_mem.count);
        }
        // Guards against a run that passes only because hardly any message got through.
        EXPECT_GT(sent, 1000u);
        EXPECT_EQ(mq_corrupt_count(), 0u);
    });
    run_ms(10);
}

TEST_F(Mq, AllSingleBlocksThenNoRunAcrossTheEnd) {
    start_mq([] {
        mq_msg *b[256];
        for (auto &p : b)
            ASSERT_EQ(mq_msg_pget_multi(&p, 1), 0);
        EXPECT_EQ(G_mq_mem.count, 256);
        // Free blocks 254, 255, 0, 1: four free, but never one run.
        for (int i : {254, 255, 0, 1})
            ASSERT_EQ(mq_msg_rel(b[i]), 0);
        mq_msg *r = nullptr;
        // Points the pool at the first free block. A search that carried on past the end would see
        // 254, 255, 0 and 1 as a run of four.
        G_mq_mem.next = 254;
        EXPECT_EQ(mq_msg_pget_multi(&r, 4), MQ_ERR_NO_ROOM);
        // With 252 blocks used, four more would just fit by count (252 + 4 = 256), so it is the
        // search for a run that fails here.
        EXPECT_TRUE(printed("MQUEUE: mq_mem_get_blk() fails. There are no continuous free blocks(block_num=4)."));
        EXPECT_EQ(mq_msg_pget_multi(&r, 2), 0);
        // Both 254-255 and 0-1 are valid runs of two, and the test accepts either.
        EXPECT_TRUE(r == b[254] || r == b[0]);
    });
    run_ms(10);
}

TEST_F(Mq, FourBlocksWith253UsedFailPollingAndWaitForARelease) {
    start_mq([this] {
        mq_msg *b[253];
        for (auto &p : b)
            ASSERT_EQ(mq_msg_pget_multi(&p, 1), 0);
        mq_msg *r = nullptr;
        EXPECT_EQ(mq_msg_pget_multi(&r, 4), MQ_ERR_NO_ROOM);
        // Refused on the count alone: 253 + 4 = 257 is more than the pool's 256 blocks.
        EXPECT_TRUE(printed("MQUEUE: mq_mem_pget() fails. G_mq_mem.count=253 block_num=4"));
        static uint32_t got_at;
        // Zero stands for "not yet". The static keeps its value between runs in one process, so it
        // is set again each time.
        got_at = 0;
        spawn(5, [] {
            mq_msg *w = nullptr;
            EXPECT_EQ(mq_msg_get_multi(&w, 4), 0);
            got_at = now_ms();
        });
        // No delay comes before this check: the spawned task has already run up to its wait.
        EXPECT_EQ(G_mq_mem.waiters, 1);
        dly_tsk(20);
        // Free runs 0-2 and 253-255: six blocks, but no four in a row.
        for (int i = 0; i < 3; i++) {
            // After the first release four blocks are free (0 and 253 to 255), so the count would
            // already allow the request. The waiter must sleep on until there is a run.
            ASSERT_EQ(mq_msg_rel(b[i]), 0);
            EXPECT_EQ(got_at, 0u);
        }
        const uint32_t t = now_ms();
        ASSERT_EQ(mq_msg_rel(b[3]), 0);     // blocks 0-3 form a run
        // The waiter gets its blocks during the release itself, with no time passing.
        EXPECT_EQ(got_at, t);
        EXPECT_EQ(G_mq_mem.waiters, 0);
    });
    run_ms(100);
}

TEST_F(Mq, CapacityOneWithPollingAndForcedSends) {
    start_mq([] {
        ID q = mq_cre(1);
        ASSERT_GT(q, 0);
        ASSERT_EQ(mq_psnd(q, get1(1)), 0);
        mq_msg *second = get1(2);
        EXPECT_EQ(mq_psnd(q, second), -1);
        EXPECT_TRUE(printed("MQUEUE: mq_psnd_impl(): message is full. id=1, count=1, capacity=1"));
        // One block is queued and the refused one still belongs to the caller, so it can be sent
        // again below.
        EXPECT_EQ(G_mq_mem.count, 2);
        EXPECT_EQ(mq_fsnd(q, second), 0);   // the newest (the first) is dropped
        EXPECT_EQ(G_mq_mem.count, 1);
        UW id = 0, p1 = 0, p2 = 0;
        // This form copies the message out and releases its block itself, so the pool count drops
        // to 0 without mq_msg_rel.
        EXPECT_EQ(mq_prcv_msg(q, &id, &p1, &p2), 0);
        EXPECT_EQ(id, 2u);
        EXPECT_EQ(G_mq_mem.count, 0);
        mq_msg *none = nullptr;
        EXPECT_EQ(mq_prcv(q, &none), -1);   // empty: silently
        // Only the newest line is looked at, so earlier output cannot affect the result.
        EXPECT_FALSE(printed("MQUEUE: mq_prcv(1) fails", 1));
    });
    run_ms(10);
}

TEST_F(Mq, EraseSearchOverAWrappedRing) {
    start_mq([] {
        ID q = mq_cre(4);
        for (UW i = 0; i < 3; i++)
            ASSERT_EQ(mq_psnd_msg(q, 7, i, 0), 0);
        UW id, p1, p2;
        ASSERT_EQ(mq_prcv_msg(q, &id, &p1, &p2), 0);
        ASSERT_EQ(mq_prcv_msg(q, &id, &p1, &p2), 0);
        ASSERT_EQ(mq_psnd_msg(q, 9, 3, 0), 0);
        ASSERT_EQ(mq_psnd_msg(q, 7, 4, 0), 0);   // wraps to ring slot 0
        ASSERT_EQ(mq_psnd_msg(q, 7, 5, 0), 0);
        // Queued oldest first: (7,2) (9,3) (7,4) (7,5); slot 0 and 1 hold the wrapped ones.
        EXPECT_EQ(mq_erase_search(q, 7), 0);
        // Erasing by id keeps the messages in place and in order and sets their id to 0. The
        // receiver still gets four messages, and only (9,3) keeps its id.
        UW want[][2] = {{0, 2}, {9, 3}, {0, 4}, {0, 5}};
        for (auto &w : want) {
            ASSERT_EQ(mq_prcv_msg(q, &id, &p1, &p2), 0);
            EXPECT_EQ(id, w[0]);
            EXPECT_EQ(p1, w[1]);
        }
        EXPECT_EQ(mq_erase_search(5, 7), -1);
        EXPECT_TRUE(printed("MQUEUE: mq_erase_search(5) fails."));
        EXPECT_EQ(G_mq_mem.count, 0);
    });
    run_ms(10);
}

namespace {
ID isr_queue;
// Starts at 1 so that a later 0 proves the handler ran and its send succeeded.
int isr_result = 1;
void raise_isr(INHNO line) {
    writel(VIC0_BASE + VIC_EDGE_CLEAR, 1u << line);
    // Uses the polling send for interrupt context, since a handler cannot wait for room.
    isr_result = mq_ipsnd_msg(isr_queue, 0xabc, 11, 22);
}
}  // namespace

TEST_F(Mq, InterruptContextSendWakesTheReceiver) {
    start_mq([] {
        isr_queue = mq_cre(2);
        constexpr INHNO line = 20;
        T_DINH d{0, reinterpret_cast<FP>(raise_isr)};
        ASSERT_EQ(def_inh(line, &d), E_OK);
        ena_int(line);
        vic_enable(line);
        const uint64_t at = soc::now() + 7 * soc::ms;
        // The pulse is posted before the receive below starts to wait, because nothing after that
        // call runs until the message arrives.
        soc::post_at(at, [] { soc::vic_pulse(line); });
        UW id = 0, p1 = 0, p2 = 0;
        const uint32_t t0 = now_ms();
        EXPECT_EQ(mq_rcv_msg(isr_queue, &id, &p1, &p2), 0);
        EXPECT_EQ(isr_result, 0);
        EXPECT_EQ(id, 0xabcu);
        EXPECT_EQ(p1, 11u);
        EXPECT_EQ(p2, 22u);
        // Allows one millisecond either side of the 7 ms at which the pulse was posted.
        EXPECT_GE(now_ms() - t0, 6u);
        EXPECT_LE(now_ms() - t0, 8u);
        EXPECT_EQ(G_mq_mem.count, 0);
    });
    run_ms(50);
}

TEST_F(Mq, WaitingSendWaitsForSpace) {
    start_mq([this] {
        ID q = mq_cre(1);
        ASSERT_EQ(mq_psnd_msg(q, 1, 0, 0), 0);
        static uint32_t sent_at;
        sent_at = 0;
        spawn(5, [q] {
            EXPECT_EQ(mq_snd_msg(q, 2, 0, 0), 0);
            sent_at = now_ms();
        });
        dly_tsk(15);
        EXPECT_EQ(sent_at, 0u);
        UW id;
        ASSERT_EQ(mq_prcv_msg(q, &id, nullptr, nullptr), 0);
        // Taking the first message makes room, and the waiting sender finishes within that same
        // receive call.
        EXPECT_EQ(sent_at, now_ms());
        ASSERT_EQ(mq_prcv_msg(q, &id, nullptr, nullptr), 0);
        EXPECT_EQ(id, 2u);
    });
    run_ms(50);
}

// Erasing a queue must not forget the tasks asleep on it: the receiver gets the next message,
// and a sender waiting for room gets the room the erase made.
TEST_F(Mq, EraseAllKeepsItsWaiters) {
    start_mq([this] {
        ID rq = mq_cre(4);
        static UW got;
        static uint32_t got_at;
        got = 0;
        got_at = 0;
        spawn(5, [rq] {
            UW id = 0;
            EXPECT_EQ(mq_rcv_msg(rq, &id, nullptr, nullptr), 0);
            got = id;
            got_at = now_ms();
        });
        dly_tsk(5);
        // The queue is empty but has a sleeping receiver, which the reset must leave able to
        // receive the next message.
        EXPECT_EQ(mq_eraseall_reset(rq), 0);
        ASSERT_EQ(mq_psnd_msg(rq, 0x77, 1, 2), 0);
        EXPECT_EQ(got, 0x77u);
        EXPECT_EQ(got_at, now_ms());

        ID sq = mq_cre(1);
        ASSERT_EQ(mq_psnd_msg(sq, 1, 0, 0), 0);
        static bool sent;
        sent = false;
        spawn(5, [sq] {
            EXPECT_EQ(mq_snd_msg(sq, 2, 0, 0), 0);
            sent = true;
        });
        dly_tsk(5);
        EXPECT_FALSE(sent);
        EXPECT_EQ(mq_eraseall_reset(sq), 0);
        dly_tsk(100);
        EXPECT_TRUE(sent);
        UW id = 0;
        // Message 1 went with the erase, so the first one received is the waiting sender's.
        ASSERT_EQ(mq_prcv_msg(sq, &id, nullptr, nullptr), 0);
        EXPECT_EQ(id, 2u);
        EXPECT_EQ(G_mq_mem.count, 0);
    });
    run_ms(300);
}

// A block straight from a get says 0xFF parameter bytes: its trailer would land past its run.
TEST_F(Mq, SendRefusesAParameterSizeBeyondItsBlocks) {
    start_mq([] {
        ID q = mq_cre(4);
        mq_msg *b[256];
        for (auto &p : b)
            ASSERT_EQ(mq_msg_pget_multi(&p, 1), 0);
        mq_msg *last = b[255];
        // With the whole pool taken, this is its very last block, so anything written beyond the
        // run would land outside the pool.
        ASSERT_EQ(last, G_mq_mem.last);
        EXPECT_EQ(mq_psnd(q, last), -1);
        EXPECT_TRUE(printed("MQUEUE mq_psnd_impl(): priority(15) is invalid"));
        // The numbers come from an unfilled block: the high nibble of 0xFF gives 15 assigned, 255
        // parameter bytes exceed the limit of 244 and so require 0, and the run really has one
        // block.
        EXPECT_TRUE(printed("MQUEUE: mq_snd_add() fails. Block size is invalid. Assigned(=15) Required(=0) Get from mem(=1)"));
        // Queue ids start at 1, so the entry is at q - 1. If creation failed, the 1u makes the
        // check fail instead of indexing below the array.
        EXPECT_EQ(q > 0 ? G_mq_queue[q - 1].count : 1u, 0u);
        // Released as taken: nothing is written past the pool's end.
        EXPECT_EQ(mq_msg_rel(last), 0);
        EXPECT_EQ(G_mq_mem.count, 255);
        // A fitting size with a wrong block nibble is reported and still queued.
        b[0]->param_size = 8;
        EXPECT_EQ(mq_psnd(q, b[0]), 0);   // byte 3 0xFF: priority warning, nibble 15
        mq_msg *r = nullptr;
        EXPECT_EQ(mq_prcv(q, &r), 0);
        EXPECT_EQ(r, b[0]);
        EXPECT_EQ(mq_corrupt_count(), 0u);
    });
    run_ms(10);
}

TEST_F(Mq, BadIdentifiersAndDeletionWithQueuedMessages) {
    start_mq([] {
        mq_msg *out = nullptr;
        EXPECT_EQ(mq_rcv(3, &out), -1);
        EXPECT_TRUE(printed("MQUEUE: mq_rcv(mq->id=0  id=3) fails"));
        EXPECT_EQ(mq_psnd_msg(40, 1, 0, 0), -1);
        EXPECT_TRUE(printed("MQUEUE: mq_psnd_impl(40) fails"));
        EXPECT_EQ(G_mq_mem.count, 0);   // the convenience sender gave its block back
        ID q = mq_cre(8);
        ASSERT_EQ(mq_run(q, 0), 0);
        EXPECT_EQ(mq_psnd_msg(q, 1, 0, 0), -1);
        EXPECT_TRUE(printed("MQUEUE: mq_psnd_impl(): message is blocked. State is 0"));
        ASSERT_EQ(mq_run(q, 1), 0);
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(mq_psnd_msg(q, 1, 0, 0), 0);
        // Three and not four: the send refused while the queue was blocked gave its block back.
        EXPECT_EQ(G_mq_mem.count, 3);
        EXPECT_EQ(mq_del(q), 0);
        EXPECT_EQ(G_mq_mem.count, 0);   // queued messages went back to the pool
        EXPECT_EQ(marked_blocks(), 0u);
        // Deleting a queue that no longer exists also returns 0, so only the log line shows the
        // difference.
        EXPECT_EQ(mq_del(q), 0);
        EXPECT_TRUE(printed("MQUEUE: mq_del(1) fails"));
        // All MQ_QUEUES creations can succeed only if the deleted queue's entry is free again. The
        // next creation returns 0, and the number in its log line is the requested capacity.
        for (UW i = 0; i < MQ_QUEUES; i++)
            ASSERT_GT(mq_cre(1), 0);
        EXPECT_EQ(mq_cre(5), 0);
        EXPECT_TRUE(printed("MQUEUE: mq_cre(5) fails"));
    });
    run_ms(10);
}

TEST_F(Mq, CorruptedBlockIsDeliveredCountedAndNotReadPastItsRun) {
    start_mq([] {
        ID q = mq_cre(4);
        ASSERT_EQ(mq_psnd_msg(q, 5, 1, 2), 0);
        mq_msg *m = nullptr;
        // Peeking leaves the message queued and gives its actual block, so the test can damage it
        // in place.
        ASSERT_EQ(mq_peek(q, &m), 0);
        reinterpret_cast<UB *>(m)[17] = 0x00;   // the trailer's second byte
        UW id = 0;
        EXPECT_EQ(mq_prcv_msg(q, &id, nullptr, nullptr), 0);
        EXPECT_EQ(id, 5u);
        // The trailer's bytes are printed one by one without padding, so the cleared second byte
        // shows as a single 0.
        EXPECT_TRUE(printed("MQUEUE: mq_rcv_chk fails. version=ab01 postfix=de0beef"));
        EXPECT_EQ(mq_corrupt_count(), 1u);
        // A parameter size grown past the run after queuing: reported, read nowhere outside.
        ASSERT_EQ(mq_psnd_msg(q, 6, 1, 2), 0);
        ASSERT_EQ(mq_peek(q, &m), 0);
        // 0xf0 is 240 bytes, which would need four blocks, while the run has one.
        m->param_size = 0xf0;
        EXPECT_EQ(mq_prcv(q, &m), 0);
        EXPECT_TRUE(printed("MQUEUE: mq_rcv_chk fails. version=ab01 postfix=0000"));
        EXPECT_EQ(mq_corrupt_count(), 2u);
        EXPECT_EQ(mq_msg_rel(m), 0);
    });
    run_ms(10);
}

TEST_F(Mq, MergingSend) {
    start_mq([] {
        ID q = mq_cre(2);
        // Receives the newest queued message and the new one. A nonzero result means the new one
        // was merged and need not be queued.
        auto same_id = [](mq_msg *last, mq_msg *blk) { return last->msg_id == blk->msg_id ? 1 : 0; };
        mq_msg *a = get1(1);
        EXPECT_EQ(mq_merge(q, a, same_id, mq_psnd), 0);   // empty queue: sent
        mq_msg *b = get1(1);
        EXPECT_EQ(mq_merge(q, b, same_id, mq_psnd), 1);   // merged into the newest
        mq_msg *c = get1(2);
        EXPECT_EQ(mq_merge(q, c, same_id, mq_psnd), 0);
        mq_msg *d = get1(3);
        EXPECT_EQ(mq_merge_overwrite(q, d, same_id, mq_psnd), 1);   // full: dropped
        // The send function is checked before use, so the wrongly typed pointer is rejected and
        // not called.
        EXPECT_EQ(mq_merge(q, d, same_id, reinterpret_cast<mq_snd_fn>(mq_rcv)), -1);
        EXPECT_TRUE(printed("mq_merge_impl(1) : invalid fpSnd"));
        EXPECT_EQ(mq_merge(9, d, same_id, mq_psnd), -1);
        EXPECT_TRUE(printed("mq_merge_impl(9) : invalid id"));
        EXPECT_EQ(mq_merge(q, d, same_id, mq_psnd), -1);   // full: the send fails
        // Neither b nor d entered the queue, so both are still the caller's to release. The queue
        // holds a and c, which the erase below returns to the pool.
        mq_msg_rel(b);
        mq_msg_rel(d);
        EXPECT_EQ(G_mq_queue[q - 1].count, 2u);
        mq_msg *last = nullptr;
        EXPECT_EQ(mq_peek_last(q, &last), 0);
        EXPECT_EQ(last, c);
        EXPECT_EQ(mq_eraseall_reset(q), 0);
        EXPECT_EQ(G_mq_mem.count, 0);
        EXPECT_EQ(mq_peek_last(q, &last), -1);
    });
    run_ms(10);
}
