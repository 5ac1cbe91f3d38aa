// The deferred-write adjuster on virtual time: an early write sleeps out the rest of the
// interval until the sleeping adds up to the buffer time, then one write goes at once and the
// sum starts again; an adjuster that is off or paused, and writes to A:, are left alone.
#include <vector>

#include "core_fixture.h"
#include "storage/storage.h"

namespace {

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

class IoAdj : public coretest::Core {};

TEST_F(IoAdj, EarlyWritesAreSpacedUntilTheBufferTimeIsSpent) {
    static std::vector<UW> slept;
    slept.clear();
    start([] {
        ASSERT_EQ(io_adj_select("d"), 0);
        ASSERT_EQ(io_adj_set(280, 400), 0);
        io_adj_defer_fwrite(3);   // the first write: at once
        // writes 100 ms after the previous one, five times
        for (int i = 0; i < 5; i++) {
            dly_tsk(100);
            const UW t0 = now_ms();
            io_adj_defer_fwrite(3);
            slept.push_back(now_ms() - t0);
        }
    });
    run_ms(10000);
    // 180 + 180 = 360 < 400, then 540 >= 400: at once and the sum restarts; then 180 again
    EXPECT_EQ(slept, (std::vector<UW>{180, 180, 180, 0, 180}));
}

TEST_F(IoAdj, OffPausedAndOtherDrivesAreNotThrottled) {
    static UW slept_a, slept_off, slept_paused;
    start([] {
        ASSERT_EQ(io_adj_select("d"), 0);
        ASSERT_EQ(io_adj_set(280, 1024), 0);
        io_adj_defer_fwrite(3);
        UW t0 = now_ms();
        io_adj_defer_fwrite(0);
        io_adj_defer_fwrite(0);
        slept_a = now_ms() - t0;
        ASSERT_EQ(io_adj_set_pause(1), 0);
        t0 = now_ms();
        io_adj_defer_fwrite(3);
        slept_paused = now_ms() - t0;
        ASSERT_EQ(io_adj_set_pause(0), 0);
        ASSERT_EQ(io_adj_set(0, 1024), 0);
        t0 = now_ms();
        io_adj_defer_fwrite(3);
        io_adj_defer_fwrite(3);
        slept_off = now_ms() - t0;
        EXPECT_EQ(io_adj_select("x"), 1);
    });
    run_ms(5000);
    EXPECT_EQ(slept_a, 0u);
    EXPECT_EQ(slept_paused, 0u);
    EXPECT_EQ(slept_off, 0u);
}

}  // namespace
