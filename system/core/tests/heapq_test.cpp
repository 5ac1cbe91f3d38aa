// The OS layer with a heap configured large enough for its queues and task stacks.
#include "core/os.h"
#include "core_fixture.h"

using namespace coretest;

namespace {
// Runs the OS layer's queues and task stacks on one 16 KB region cut into 16-byte units. Each
// scenario calls abs_heap_init before it uses a queue or creates a task, and the region table
// comes from abs_heap_config below. The tests then check message order, waking of a sleeping
// receiver, and the return of stack memory by comparing free unit counts.
alignas(16) unsigned char g_area[16384];
abs_heap_region_desc g_regions[] = {{0, sizeof g_area, 16}, {0, 0, 0}};
}  // namespace

extern "C" const abs_heap_region_desc *abs_heap_config(void) {
    // The area's address is filled in at each call; the size and unit are fixed in the table, and
    // the all-zero record ends it.
    g_regions[0].start = static_cast<UW>(reinterpret_cast<uintptr_t>(g_area));
    return g_regions;
}

TEST_F(Core, WordPairQueuesKeepOrderAndBounds) {
    start([] {
        ASSERT_EQ(abs_heap_init(), 0);
        UW w[2];
        EXPECT_EQ(abs_queue_receive(1, w), ABS_ERR);   // empty
        for (UW i = 0; i < ABS_QUEUE_DEPTH; i++)
            ASSERT_EQ(abs_queue_send(1, i, ~i), 0);
        EXPECT_EQ(abs_queue_send(1, 99, 99), ABS_ERR);   // full
        EXPECT_EQ(abs_queue_send(0, 7, 8), 0);           // the others are separate
        // The queue starts full, and each receive frees the slot that the next send takes. Round 0
        // reads 0, 1, ... while queueing 100, 101, ...; round 2 only drains. The refused 99 must
        // not turn up in between.
        for (UW round = 0; round < 3; round++) {          // wraps the write index
            for (UW i = 0; i < ABS_QUEUE_DEPTH; i++) {
                ASSERT_EQ(abs_queue_receive(1, w), 0);
                EXPECT_EQ(w[0], round * 100 + i);
                EXPECT_EQ(w[1], ~(round * 100 + i));
                if (round < 2) {
                    ASSERT_EQ(abs_queue_send(1, (round + 1) * 100 + i, ~((round + 1) * 100 + i)), 0);
                }
            }
        }
        ASSERT_EQ(abs_queue_receive(0, w), 0);
        EXPECT_EQ(w[0], 7u);
        EXPECT_EQ(abs_queue_send(3, 0, 0), -101);
    });
    run_ms(5);
}

TEST_F(Core, QueueSendWakesARegisteredReceiver) {
    // Static because the receiver's lambda captures nothing.
    static std::vector<UW> got;
    got.clear();
    start([this] {
        ASSERT_EQ(abs_heap_init(), 0);
        ID rx = spawn(5, [] {
            ID self = abs_get_tid();
            UW w[2];
            for (int n = 0; n < 2;) {
                if (abs_queue_receive(2, w) == 0) {
                    got.push_back(w[0]);
                    n++;
                    continue;
                }
                // Registers before sleeping so that a send can find the task to wake. Waking
                // delivers no data: the loop goes back to receive, and n counts only successful
                // receives.
                abs_queue_wait_receive(2, self);
                abs_slp_tsk();
                abs_queue_unwait_receive(2, self);
            }
            ext_tsk();
        });
        ASSERT_GT(rx, 0);   // higher priority: runs now and sleeps
        EXPECT_TRUE(got.empty());
        abs_queue_send(2, 11, 0);
        // The receiver at priority 5 preempts the sender at 10, so the word has arrived by the
        // time the send returns.
        EXPECT_EQ(got, std::vector<UW>{11});
        abs_queue_send(2, 12, 0);
        EXPECT_EQ(got, (std::vector<UW>{11, 12}));
    });
    run_ms(5);
}

TEST_F(Core, AbsCreTskTakesItsStackFromTheHeapAndGivesItBack) {
    start([] {
        ASSERT_EQ(abs_heap_init(), 0);
        abs_heap_region_stat before{};
        abs_heap_region_info(&before, 1);
        ER_ID id = abs_cre_tsk(0, [](VP_INT) { ext_tsk(); }, 20, 1024);
        ASSERT_GT(id, 0);
        T_RTSK_STK s{};
        ASSERT_EQ(ref_tsk_stk(static_cast<ID>(id), &s), E_OK);
        EXPECT_TRUE(static_cast<unsigned char *>(s.stk) >= g_area &&
                    static_cast<unsigned char *>(s.stk) < g_area + sizeof g_area);
        EXPECT_EQ(s.stksz, 1024u);
        abs_heap_region_stat during{};
        abs_heap_region_info(&during, 1);
        // Only a drop is checked here, not its size; the exact count matters after the delete,
        // when every unit must be back.
        EXPECT_LT(during.free_units, before.free_units);
        EXPECT_EQ(abs_del_tsk(static_cast<ID>(id)), E_OK);
        abs_heap_region_stat after{};
        abs_heap_region_info(&after, 1);
        EXPECT_EQ(after.free_units, before.free_units);
        // A kernel refusal (bad priority) gives the stack back too.
        EXPECT_LT(abs_cre_tsk(0, [](VP_INT) {}, 0, 1024), 0);
        abs_heap_region_info(&after, 1);
        EXPECT_EQ(after.free_units, before.free_units);
    });
    run_ms(5);
}
