// Hardware timers, DMA channels, the copy engine and the DMA-assisted copy.
#include "periph_fixture.h"
#include "zq4/regs/hwjob.h"

#include <cstring>
#include <random>

#include "peripheral/dma.h"
#include "peripheral/hwtimer.h"
#include "peripheral/peripheral.h"
#include "soc/dma.h"
#include "zq4/regs/dma.h"
#include "zq4/regs/timer.h"

using namespace periphtest;

namespace {

// Raw DRAM above the test pools for the buffers the devices see.
constexpr uint32_t buf_a = 0xc2800000u, buf_b = 0xc2900000u, buf_c = 0xc2a00000u;
// Casts the address straight to a pointer, so test and devices work on the same bytes. The three
// buffers lie 0x100000 bytes apart; a test that uses more than that from one runs into the next.
uint8_t *mem(uint32_t a) { return reinterpret_cast<uint8_t *>(uintptr_t(a)); }

// Shared with the handler, so the test that counts has to clear it first.
int ticks;
void on_tick() { ticks++; }

TEST_F(Periph, HwtimerRegisterRunsAndUnregisterRestores) {
    run([this] {
        ticks = 0;
        irq_board_init();
        writel(TIMER_BASE + TIMER_CONTROL, 0x44444400u);   // interrupts on, timers 3-8 stopped
        // A recognisable old reload value, so that the checks after hwtimer_unregister can tell a
        // restored register from a cleared one.
        writel(TIMER_BASE + TIMER_RELOAD(3), 1234);
        // Kept for the comparison at the end: unregistering has to put back the handler that was
        // there before.
        const FP before = irq_vector_get(14);
        ASSERT_EQ(hwtimer_register(3, HWTIMER_UNIT_MS, 10, on_tick), 0);
        // 10 ms is a hundredth of a second, hence a hundredth of the clock rate in counts.
        EXPECT_EQ(readl(TIMER_BASE + TIMER_RELOAD(3)), ZQ4_APB_CLOCK_HZ / 100);
        // The timer is taken, so even a different unit and rate are refused; this call prints the
        // message looked for at the end.
        EXPECT_EQ(hwtimer_register(3, HWTIMER_UNIT_HZ, 50, on_tick), -1);
        ASSERT_EQ(hwtimer_enable(3), 0);
        // Halfway between the tenth expiry at 100 ms and the eleventh at 110 ms, so neither lies
        // on the edge.
        dly_tsk(105);   // the tenth expiry comes 100 ms after the enable
        EXPECT_EQ(ticks, 10);
        ASSERT_EQ(hwtimer_unregister(3), 0);
        EXPECT_EQ(readl(TIMER_BASE + TIMER_RELOAD(3)), 1234u);
        // The counter must be back within the old period too; a count left over from the 10 ms
        // period could lie above 1234.
        EXPECT_LE(readl(TIMER_BASE + TIMER_COUNTER(3)), 1234u);
        EXPECT_EQ(readl(TIMER_BASE + TIMER_CONTROL), 0x44444400u);
        EXPECT_EQ(irq_vector_get(14), before);
        const std::string out = console_text(*console);
        EXPECT_NE(out.find("Timer3 has registered callback function."), std::string::npos);
    });
}

TEST_F(Periph, HwtimerRefusals) {
    run([this] {
        // A null text means that only the return value is checked. The last row asks for more
        // counts than 32 bits can hold.
        struct { UW timer, unit, value; const char *text; } bad[] = {
            {0, 0, 100, "It is invaild to modify timer1 handler."},
            {1, 0, 100, "It is invaild to modify timer1 handler."},
            {2, 0, 100, "It is invaild to modify timer1 handler."},   // the seconds counter
            {9, 0, 100, nullptr},
            {4, 3, 100, "This format is not supported."},
            {4, HWTIMER_UNIT_HZ, 0, nullptr},
            {4, HWTIMER_UNIT_MS, 0, nullptr},
            {4, HWTIMER_UNIT_MS, 0xffffffffu, nullptr},
        };
        for (const auto &b : bad) {
            // Takes the output so far off the console, so the search below finds only the message
            // of this row.
            console_text(*console);
            EXPECT_EQ(hwtimer_register(b.timer, b.unit, b.value, on_tick), -1) << b.timer << "/" << b.unit;
            if (b.text) { EXPECT_NE(console_text(*console).find(b.text), std::string::npos) << b.text; }
        }
        EXPECT_EQ(hwtimer_register(4, HWTIMER_UNIT_US, 100, nullptr), -1);
        // None of the refused registrations above may have claimed timer 4, so there is nothing to
        // unregister.
        EXPECT_EQ(hwtimer_unregister(4), -1);
        EXPECT_EQ(hwtimer_enable(1), -1);
        EXPECT_EQ(hwtimer_disable(2), -1);
        EXPECT_EQ(hwtimer_enable(9), -1);
    });
}

class Dma : public Periph {
protected:
    // Interrupts, the DMA driver and the copy engine come up in this order, and a failed step
    // keeps the body from running.
    void run_dma(std::function<void()> body) {
        run([body] {
            irq_board_init();
            ASSERT_EQ(dma_init(), 0);
            ASSERT_EQ(hwjob_init(), 0);
            body();
        });
    }
};

int dma_cbs;
void dma_cb(void *) { dma_cbs++; }
// Handed to dma_enable_callback without having been added, to show that enabling an unknown
// callback fails.
void never(void *) {}

TEST_F(Dma, TransfersCompleteWithTheirStatus) {
    run_dma([] {
        dma_cbs = 0;
        // Since 7 is odd, the pattern repeats only after 256 bytes, so a copy shifted by a few
        // bytes does not compare equal.
        for (uint32_t i = 0; i < 4096; i++) mem(buf_a)[i] = uint8_t(i * 7);
        std::memset(mem(buf_b), 0, 8192);
        // A callback is first added and then enabled; both happen before the transfer whose
        // completion it counts.
        ASSERT_EQ(dma_add_callback(1, dma_cb, nullptr), 0);
        ASSERT_EQ(dma_enable_callback(1, dma_cb), 0);
        dma_req r = {buf_a, buf_b, 0, 0, 4096, 0};
        ASSERT_EQ(dma_transfer(1, &r), 0);
        EXPECT_EQ(std::memcmp(mem(buf_a), mem(buf_b), 4096), 0);
        EXPECT_EQ(dma_get_status(1) & DMA_ST_END_MASK, DMA_ST_DONE_PLAIN);
        EXPECT_EQ(dma_cbs, 1);
        UW st = dma_get_status(1);
        EXPECT_EQ(dma_check_status(0, &st, 0), 0);
        // The last argument selects which kind of completion is expected: a plain transfer passes
        // with 0 and fails with 1, and the chain below passes with 1.
        EXPECT_EQ(dma_check_status(0, &st, 1), -1);

        // A chain of two descriptors, each writing its own status word.
        UW *d = reinterpret_cast<UW *>(mem(buf_c));
        // Source, destination, address of the next descriptor, address of the status word, and
        // byte count. The next one at buf_c + 32 is d + 8 in words, and the status words at + 64
        // and + 68 are d[16] and d[17].
        const UW d0[6] = {buf_a, buf_b + 4096, buf_c + 32, buf_c + 64, 100, 0};
        // Continues where the first stops, 100 bytes on, so both together copy 128 bytes. A next
        // address of 0 ends the chain.
        const UW d1[6] = {buf_a + 100, buf_b + 4196, 0, buf_c + 68, 28, 0};
        std::memcpy(d, d0, sizeof d0);
        std::memcpy(d + 8, d1, sizeof d1);
        // Cleared beforehand, so a done status found later was written by this transfer.
        d[16] = d[17] = 0;
        r = dma_req{0, 0, buf_c, 0, 0, 0};
        ASSERT_EQ(dma_transfer(0, &r), 0);
        EXPECT_EQ(std::memcmp(mem(buf_a), mem(buf_b + 4096), 128), 0);
        EXPECT_EQ(d[16], DMA_ST_DONE_DESC);
        EXPECT_EQ(d[17], DMA_ST_DONE_DESC);
        st = dma_get_status(0);
        EXPECT_EQ(dma_check_status(0, &st, 1), 0);

        soc::dma_inject_fault(0, 2, soc::dma_fault::error);
        r = dma_req{buf_a, buf_b, 0, 0, 64, 0};
        EXPECT_EQ(dma_transfer(2, &r), -1);
        r = dma_req{buf_a, 0x100, 0, 0, 64, 0};   // not DRAM: a bus error
        EXPECT_EQ(dma_transfer(3, &r), -1);
    });
}

TEST_F(Dma, FioWaitTimesOutAfterFiveSeconds) {
    run_dma([] {
        dma_req r = {buf_a, buf_b, 0, 0, 512, 0};
        // The same request completes first, so the timeout below comes from the injected hang and
        // not from a bad request.
        ASSERT_EQ(dma_fio_transfer(&r), 0);
        soc::dma_inject_fault(1, 0, soc::dma_fault::hang);
        ASSERT_EQ(dma_fio_start(&r), 0);
        const uint32_t t0 = coretest::now_ms();
        EXPECT_EQ(dma_fio_wait(), E_TMOUT);
        EXPECT_EQ(coretest::now_ms() - t0, 5000u);
    });
}

TEST_F(Dma, CallbackSlotsAndBadInput) {
    run_dma([] {
        // A channel has four slots, and the same function may fill several of them; the fifth
        // attempt fails until one is deleted.
        for (int i = 0; i < 4; i++) EXPECT_EQ(dma_add_callback(0, dma_cb, nullptr), 0);
        EXPECT_EQ(dma_add_callback(0, dma_cb, nullptr), -1);
        EXPECT_EQ(dma_del_callback(0, dma_cb), 0);
        EXPECT_EQ(dma_add_callback(0, dma_cb, nullptr), 0);
        EXPECT_EQ(dma_enable_callback(0, never), -1);
        dma_req r = {buf_a, buf_b, 0, 0, 16, 0};
        EXPECT_EQ(dma_start(4, &r), -1);
        EXPECT_EQ(dma_add_callback(5, dma_cb, nullptr), -1);
        EXPECT_EQ(dma_start(0, nullptr), -1);
        // The other fields stay valid, so the zero count alone causes the refusal.
        r.count = 0;
        EXPECT_EQ(dma_start(0, &r), -1);
        EXPECT_EQ(dma_signal(5), -1);
        EXPECT_EQ(dma_clear(5), -1);
        EXPECT_EQ(dma_signal(1), 0);
    });
}

TEST_F(Dma, CopyEqualsMemcpyForAnyHeadAndTail) {
    run_dma([] {
        // The fixed seed makes each run use the same data, offsets and lengths, so a failure can
        // be repeated.
        std::mt19937 rng(6);
        for (uint32_t i = 0; i < 0x40000; i++) mem(buf_a)[i] = uint8_t(rng());
        struct { UW width, height; } shapes[] = {{64, 8}, {8192, 2}, {8192, 4096}};
        for (const auto &sh : shapes)
            for (int round = 0; round < 12; round++) {
                // Offsets 0 to 3 on each side, drawn separately, so source and destination are
                // often aligned differently.
                const UW so = rng() % 4, doff = rng() % 4;
                // The first four rounds copy 1 to 40 bytes, where head and tail make up most of
                // the copy; the others go up to 0x30000 bytes.
                const UW len = 1 + rng() % (round < 4 ? 40 : 0x30000);
                // Covers the longest case, offset 3 plus 0x30000 bytes, and the guard byte behind
                // it.
                std::memset(mem(buf_b), 0xee, 0x40010);
                // The block size is width times height. The first shape gives 512 bytes, so long
                // copies need many blocks; the last gives 32 MB, more than any length here.
                ASSERT_EQ(dma_copy(mem(buf_a + so), mem(buf_b + doff), len, sh.width * sh.height,
                                   sh.width, sh.height), 0);
                ASSERT_EQ(std::memcmp(mem(buf_a + so), mem(buf_b + doff), len), 0) << len;
                EXPECT_EQ(mem(buf_b + doff)[len], 0xee) << len;   // nothing beyond the end
                if (doff) { EXPECT_EQ(mem(buf_b)[doff - 1], 0xee); }
            }
        EXPECT_EQ(dma_copy(mem(buf_a), mem(buf_b), 100, 0, 0, 0), -1);
        // This call and the next two each set one of width, height and length to zero and leave
        // the rest valid.
        EXPECT_EQ(dma_copy(mem(buf_a), mem(buf_b), 100, 256, 0, 4), -1);
        EXPECT_EQ(dma_copy(mem(buf_a), mem(buf_b), 100, 256, 64, 0), -1);
        EXPECT_EQ(dma_copy(mem(buf_a), mem(buf_b), 0, 256, 64, 4), -1);
        const UW args[5] = {buf_b, buf_a, 1000, 3, 3};   // rounds down to 0 x 0
        EXPECT_EQ(dma_cmd_copy_wh(args), -1);
    });
}

TEST_F(Dma, CopyEngineLimitsAndFill) {
    run_dma([] {
        // Each code names the failing property: -1 the operation, -2 the width, -3 the height, -6
        // a stride shorter than the width, such as 50 for 100. A stride of 0 is accepted, and 8192
        // x 4096 is the largest size that passes.
        struct { hwjob j; int want; } table[] = {
            {{1, buf_a, 0, buf_b, 0, 8192, 4096, 0}, 0},
            {{1, buf_a, 0, buf_b, 0, 9000, 1, 0}, -2},
            {{1, buf_a, 0, buf_b, 0, 100, 4097, 0}, -3},
            {{1, buf_a, 50, buf_b, 0, 100, 2, 0}, -6},
            {{2, 0, 0, buf_b, 99, 100, 2, 0}, -6},
            {{1, buf_a, 0, buf_b, 0, 0, 2, 0}, -2},
            {{6, buf_a, 0, buf_b, 0, 10, 2, 0}, -1},
        };
        for (const auto &c : table) EXPECT_EQ(hwjob_check(&c.j), c.want) << c.j.width << "x" << c.j.height;
        const hwjob fill = {4, 0, 0, buf_c, 16, 8, 2, 0x11223344u};
        std::memset(mem(buf_c), 0, 32);
        ASSERT_EQ(hwjob_wait(hwjob_start(&fill)), 0);
        // The 32-bit colour lies in memory with its low byte first and appears twice in a row of 8
        // bytes.
        const uint8_t row[8] = {0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11};
        EXPECT_EQ(std::memcmp(mem(buf_c), row, 8), 0);
        EXPECT_EQ(std::memcmp(mem(buf_c + 16), row, 8), 0);
        // Rows start 16 bytes apart but are 8 wide, so the gap from byte 8 on must stay untouched.
        EXPECT_EQ(mem(buf_c)[8], 0);
        EXPECT_EQ(hwjob_sync(), 1);
    });
}

// A hung engine or an identifier never submitted ends the wait with a message and -1, and so
// does a DMA copy that needs the engine.
TEST_F(Dma, CopyEngineWaitIsBounded) {
    run_dma([this] {
        const hwjob fill = {4, 0, 0, buf_c, 16, 8, 2, 0x11223344u};
        const int done = hwjob_start(&fill);
        ASSERT_EQ(hwjob_wait(done), 0);
        const uint32_t t0 = coretest::now_ms();
        EXPECT_EQ(hwjob_wait(done + 5), -1);
        // An unknown identifier is turned down without waiting. As no time has passed, t0 also
        // serves as the start for the 500 ms measured below.
        EXPECT_EQ(coretest::now_ms(), t0);
        EXPECT_NE(console_text(*console).find("hwjob_wait: job " + std::to_string(done + 5) + " was never submitted"),
                  std::string::npos);
        clrbitsl(HWJOB_BASE + HWJOB_CONTROL, HWJOB_CTL_ENABLE);   // the engine stops taking jobs
        const int hung = hwjob_start(&fill);
        // The stopped engine still accepts a submission and hands out an identifier; only the wait
        // reveals that nothing happens.
        ASSERT_GT(hung, 0);
        EXPECT_EQ(hwjob_wait(hung), -1);
        EXPECT_GE(coretest::now_ms() - t0, 500u);
        // Two milliseconds are left for the granularity of the polling and the clock.
        EXPECT_LE(coretest::now_ms() - t0, 502u);
        EXPECT_NE(console_text(*console).find("did not finish in 500 ms"), std::string::npos);
        EXPECT_EQ(dma_copy_2d(mem(buf_a), mem(buf_b), 4096, 4), -1);
    });
}

}  // namespace
