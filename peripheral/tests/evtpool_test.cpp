// The event-bit pool and the clock-change notifier list.
#include "periph_fixture.h"

#include "peripheral/evtpool.h"
#include "peripheral/peripheral.h"

using namespace periphtest;

namespace {

TEST_F(Periph, EventBitsAllocateInOrderAndAreReused) {
    run([this] {
        for (int i = 0; i < 256; i++) ASSERT_EQ(evtpool_alloc(1), i);
        EXPECT_EQ(evtpool_free(37), 0);
        EXPECT_EQ(evtpool_free(37), -1);   // not allocated any more
        EXPECT_EQ(evtpool_used(), 255u);
        EXPECT_EQ(evtpool_alloc_clear(), 37);
        EXPECT_EQ(evtpool_free(256), -1);
        EXPECT_EQ(evtpool_set(300), -1);
        const uint32_t t0 = coretest::now_ms();
        EXPECT_EQ(evtpool_wait(300), -1);
        EXPECT_EQ(coretest::now_ms(), t0);

        // All in use: a caller of higher priority waits until a lower one frees a bit.
        spawn(20, [] {
            dly_tsk(300);
            evtpool_free(200);
        });
        EXPECT_EQ(evtpool_alloc(1), 200);
        EXPECT_GE(coretest::now_ms() - t0, 300u);
        EXPECT_LE(coretest::now_ms() - t0, 301u);
    });
}

TEST_F(Periph, EventBitWaitPollAndSet) {
    run([this] {
        const int e = evtpool_alloc(1);
        EXPECT_EQ(evtpool_poll(e), -1);
        const int other = evtpool_alloc(1);
        spawn(20, [e] {
            dly_tsk(50);
            evtpool_set(e);
        });
        const uint32_t t0 = coretest::now_ms();
        EXPECT_EQ(evtpool_wait(e), 0);
        EXPECT_EQ(coretest::now_ms() - t0, 50u);
        EXPECT_EQ(evtpool_poll(e), -1);   // the wait cleared it
        evtpool_set(other);
        evtpool_set(e);
        EXPECT_EQ(evtpool_poll(e), 0);
        EXPECT_EQ(evtpool_poll(other), 0);   // its neighbour's clearing left it alone
    });
}

int notified;
void note_clk(void *arg, uint32_t flags, uint32_t) { notified += static_cast<int>(reinterpret_cast<uintptr_t>(arg)) + int(flags); }

TEST_F(Periph, SeventeenthClockNotifierIsRefused) {
    run([] {
        notified = 0;
        // The start-up registers none in this scenario: all 16 slots are free.
        for (uintptr_t i = 0; i < CLK_NOTIFY_SLOTS; i++)
            ASSERT_EQ(clk_notify_register(note_clk, reinterpret_cast<void *>(i), i == 0 ? 1 : 2), 0);
        EXPECT_EQ(clk_notify_register(note_clk, nullptr, 1), -1);
        EXPECT_EQ(clk_notify_register(nullptr, nullptr, 1), -1);
        clk_notify(1, 0);
        EXPECT_EQ(notified, 1);   // only the mask-1 entry (argument 0, flags 1)
        EXPECT_EQ(clk_notify_unregister(note_clk, reinterpret_cast<void *>(5)), 0);
        EXPECT_EQ(clk_notify_unregister(note_clk, reinterpret_cast<void *>(5)), -1);
        EXPECT_EQ(clk_notify_register(note_clk, nullptr, 1), 0);
    });
}

}  // namespace
