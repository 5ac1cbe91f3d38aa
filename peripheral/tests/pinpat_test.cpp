// Pin-pattern units: step and waveform words, dividers, pins per unit, start/stop, the
// interrupt sources, and the board-operation hooks' absent results.
#include "periph_fixture.h"

#include <algorithm>
#include <vector>

#include "peripheral/board.h"
#include "peripheral/gpio.h"
#include "peripheral/pinpat.h"
#include "soc/pwm.h"
#include "system/services.h"
#include "zq4/regs/pinpat.h"

using namespace periphtest;

namespace {

// Sets up the interrupt controller and GPIO before the units, because configuring a unit also
// changes its pins' functions and the source callbacks arrive through an interrupt.
class Pinpat : public Periph {
protected:
    void run_pp(std::function<void()> body) {
        run([body] {
            irq_board_init();
            gpio_init();
            ASSERT_EQ(pinpat_init(), 0);
            body();
        });
    }
};

// Reads the simulated block's own word at an offset within the unit, which shows what the driver
// really stored there.
uint32_t unit_word(UW unit, uint32_t off) { return soc::pinpat_block_word(PINPAT_UNIT(unit) + off); }
// The start value 99 is returned if gpio_get_config fails, so a failed lookup cannot pass for a
// real function. Outputs that are not wanted may be null.
UW func_of(UW pin) { UW f = 99; gpio_get_config(pin, &f, nullptr, nullptr); return f; }

TEST_F(Pinpat, StepsDividerAndControlWords) {
    run_pp([] {
        const pinpat_step steps[PINPAT_STEP_COUNT] = {{1, 10}, {2, 20}, {4, 30}, {8, 40}, {16, 50}};
        pinpat_cfg cfg{1000, 0x5a, {}};
        ASSERT_EQ(pinpat_config(1, steps, &cfg), 0);
        // The divider is the APB clock / (2 * rate) - 1, capped at 4095. At a rate of 1000, a 4
        // MHz clock would give 1999, while 50 MHz would give 24999 and be capped.
        EXPECT_EQ(unit_word(1, PINPAT_DIVIDER), std::min<uint32_t>(clk_get_apb_freq() / 2000 - 1, 4095));
        // The second configuration field sits in the control word from bit 8 up. Starting and
        // stopping must change only the run bit and leave this field alone.
        EXPECT_EQ(unit_word(1, PINPAT_CTRL), 0x5au << 8);
        for (UW s = 0; s < PINPAT_STEP_COUNT; ++s) {
            // Each step takes two words, the levels first and the ticks 4 bytes later.
            EXPECT_EQ(unit_word(1, PINPAT_STEP(s)), steps[s].levels) << s;
            EXPECT_EQ(unit_word(1, PINPAT_STEP(s) + 4), steps[s].ticks) << s;
        }
        ASSERT_EQ(pinpat_repeat(1, 7), 0);
        EXPECT_EQ(unit_word(1, PINPAT_REPEAT), 7u);
        ASSERT_EQ(pinpat_start(1), 0);
        EXPECT_EQ(unit_word(1, PINPAT_CTRL), (0x5au << 8) | PINPAT_RUN);
        ASSERT_EQ(pinpat_stop(1), 0);
        EXPECT_EQ(unit_word(1, PINPAT_CTRL), 0x5au << 8);
        writel(PINPAT_BASE + PINPAT_UNIT(1) + PINPAT_STATUS, 3);
        UW st = 0;
        ASSERT_EQ(pinpat_status(1, &st), 0);
        EXPECT_EQ(st, 3u);
    });
}

TEST_F(Pinpat, DividerLimitsAndBadArguments) {
    run_pp([] {
        const pinpat_step steps[PINPAT_STEP_COUNT] = {};
        pinpat_cfg slow{1, 0, {}};
        // A rate too slow for the divider is not an error: the divider stays at its maximum and
        // the steps run faster than asked.
        ASSERT_EQ(pinpat_config(0, steps, &slow), 0);
        EXPECT_EQ(unit_word(0, PINPAT_DIVIDER), 4095u);
        // Zero would divide by zero. A rate equal to the APB clock gives freq / (2 * freq) = 0,
        // and subtracting 1 would wrap round, so both are refused.
        pinpat_cfg zero{0, 0, {}}, fast{clk_get_apb_freq(), 0, {}};
        EXPECT_EQ(pinpat_config(0, steps, &zero), -1);
        EXPECT_EQ(pinpat_config(0, steps, &fast), -1);
        EXPECT_EQ(pinpat_config(3, steps, &slow), -1);
        EXPECT_EQ(pinpat_start(2), -1);   // never configured
        UW t[2] = {1, 2};
        EXPECT_EQ(pinpat_config_wave(0, t, 0, &slow), -1);
        // t holds two words, so a length of 129 has to be refused before any word is copied.
        EXPECT_EQ(pinpat_config_wave(0, t, 129, &slow), -1);
        EXPECT_EQ(pinpat_set_callback(9, nullptr, nullptr), -1);
    });
}

TEST_F(Pinpat, WaveTableAndPinsPerUnit) {
    run_pp([] {
        UW table[3] = {0x11, 0x22, 0x33};
        pinpat_cfg cfg{500, 1, {}};
        // Filling the table beforehand makes a cleared word differ from one that was never
        // written.
        for (UW w = 0; w < PINPAT_TABLE_WORDS; ++w) writel(PINPAT_BASE + PINPAT_TABLE_BASE(2) + 4 * w, 0xdead);
        ASSERT_EQ(pinpat_config_wave(2, table, 3, &cfg), 0);
        EXPECT_EQ(soc::pinpat_block_word(PINPAT_TABLE_BASE(2)), 0x11u);
        EXPECT_EQ(soc::pinpat_block_word(PINPAT_TABLE_BASE(2) + 8), 0x33u);
        // Byte offset 12 is word 3, the first one past the three given.
        EXPECT_EQ(soc::pinpat_block_word(PINPAT_TABLE_BASE(2) + 12), 0u);   // the rest cleared
        EXPECT_EQ(unit_word(2, PINPAT_CTRL), (1u << 8) | PINPAT_TABLE);
        EXPECT_EQ(func_of(33), GPIO_FUNC_OUT);
        EXPECT_EQ(func_of(34), GPIO_FUNC_OUT);
        for (UW p = 50; p <= 54; ++p) EXPECT_EQ(func_of(p), GPIO_FUNC_HW) << p;
        const pinpat_step steps[PINPAT_STEP_COUNT] = {};
        // The pins are made inputs first, so finding them in the hardware function afterwards
        // proves that pinpat_config switched them.
        for (UW p = 40; p <= 44; ++p) gpio_config_pin(p, GPIO_FUNC_IN);
        ASSERT_EQ(pinpat_config(0, steps, &cfg), 0);
        for (UW p = 40; p <= 44; ++p) EXPECT_EQ(func_of(p), GPIO_FUNC_HW) << p;
    });
}

std::vector<UW> g_sources;
void on_source(UW s, void *arg) { g_sources.push_back(s + *static_cast<UW *>(arg)); }

TEST_F(Pinpat, InterruptCallsEachPendingSourceAndClearsIt) {
    g_sources.clear();
    run_pp([] {
        // Static, because the driver keeps the pointer and the callback reads through it after
        // registration; a local would be gone once the lambda returned.
        static UW offset = 100;
        ASSERT_EQ(pinpat_set_callback(1, on_source, &offset), 0);
        ASSERT_EQ(pinpat_set_callback(7, on_source, &offset), 0);
        soc::pinpat_raise(7);
        soc::pinpat_raise(1);
        dly_tsk(1);
        // Source 7 is raised before source 1, yet 1 + 100 comes before 7 + 100: pending sources
        // are served from the lowest number up.
        EXPECT_EQ(g_sources, (std::vector<UW>{101, 107}));
        EXPECT_EQ(readl(PINPAT_BASE + PINPAT_INT_STATUS), 0u);
    });
}

TEST_F(Pinpat, ClockChangeKeepsTheStepRate) {
    run_pp([] {
        const pinpat_step steps[PINPAT_STEP_COUNT] = {};
        pinpat_cfg cfg{20000, 0, {}};
        ASSERT_EQ(pinpat_config(0, steps, &cfg), 0);
        // The zeroed divider can only become right again if the notifier works it out from the
        // rate kept at configuration.
        writel(PINPAT_BASE + PINPAT_UNIT(0) + PINPAT_DIVIDER, 0);
        clk_notify(CLK_NOTIFY_CORE, 0);
        // 40000 is twice the rate of 20000. No cap is applied here, so the check holds only while
        // the quotient is at most 4096.
        EXPECT_EQ(unit_word(0, PINPAT_DIVIDER), clk_get_apb_freq() / 40000 - 1);
    });
}

int g_hook_args = 0;
int hook2(UW a, UW b) { g_hook_args = int(a + b); return 5; }
int fmt(void *p) { *static_cast<UW *>(p) = 42; return 9; }
int chk() { return 3; }

TEST(BoardOps, AbsentHooksGiveTheirResultsAndInstalledOnesAreCalled) {
    // The hook table is global, so it is emptied first to keep the absent results independent of
    // earlier tests.
    board_ops_reset();
    UW out = 0;
    EXPECT_EQ(board_hook_20(1, 2), -1);
    EXPECT_EQ(board_yuv_init(1, 2), -1);
    EXPECT_EQ(board_yuv_get_format(&out), -1);
    EXPECT_EQ(board_hook_query(&out), -1);
    EXPECT_EQ(board_hook_24(), -1);
    // Without a hook, the check gives 0x80 where the other operations give -1.
    EXPECT_EQ(board_hook_check(), 0x80);
    // Zero-initialised, so the hooks not set below stay null and board_hook_20 still gives its
    // absent result after the table is installed.
    board_ops ops{};
    ops.yuv_init = hook2;
    ops.yuv_get_format = fmt;
    ops.check = chk;
    ASSERT_EQ(board_ops_set(&ops), 0);
    EXPECT_EQ(board_yuv_init(3, 4), 5);
    EXPECT_EQ(g_hook_args, 7);
    EXPECT_EQ(board_yuv_get_format(&out), 0);   // the hook's own result is not passed on
    EXPECT_EQ(out, 42u);
    EXPECT_EQ(board_hook_check(), 3);
    EXPECT_EQ(board_hook_20(1, 2), -1);
    EXPECT_EQ(board_ops_set(nullptr), -1);      // and the table is cleared
    EXPECT_EQ(board_hook_check(), 0x80);
}

}  // namespace
