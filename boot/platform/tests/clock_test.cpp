// The clock engine: dividers, sources, PLL set-up with and without multiplier rows, lock waits,
// boot types and the front layer's flash timing.
#include <cstring>

#include "boot/rct.h"
#include "boot_board.h"
#include "soc/clk.h"
#include "soc/wdt.h"
#include "zq4/io.h"
#include "zq4/regs/wdt.h"
#include "zq4/regs/rct.h"

namespace {

class Clock : public BootBoard {
protected:
    void SetUp() override {
        BootBoard::SetUp();
        // The engine's remembered state is the program's own data: a fresh image each test.
        std::memset(zelq_clock_frequency_table, 0, sizeof zelq_clock_frequency_table);
        for (auto &row : zelq_pll_state_table) {
            row[0] = ZELQ_REF_HZ;
            row[1] = 0;
            row[6] = ZELQ_LOCK_COUNTDOWN;
        }
        zelq_pll_multiplier_table = {nullptr, 0};
        g_haladdr = 0;
    }
    void TearDown() override {
        zelq_pll_multiplier_table = {nullptr, 0};
        BootBoard::TearDown();
    }
    // Runs a piece of engine code on the boot-side CPU.
    void on_cpu(const std::function<void()> &f) { ASSERT_EQ(run(f).status, 0); }
};

TEST_F(Clock, DividerExamples) {
    on_cpu([] {
        EXPECT_EQ(zelq_set_clock_frequency(DIV_UART, 115200 * 16), 0);
        EXPECT_EQ(soc::rct_word(0x38), 13u);
        EXPECT_EQ(zelq_clock_frequency_table[DIV_UART], 1843200u);
        EXPECT_EQ(zelq_get_clock_frequency(DIV_UART), 24000000u / 13);
        // 300 Hz needs divisor 80,000: refused, register as it was.
        EXPECT_EQ(zelq_set_clock_frequency(DIV_UART, 300), -1);
        EXPECT_EQ(soc::rct_word(0x38), 13u);
        EXPECT_EQ(zelq_set_clock_frequency(DIV_ROW11, 3001), -1);
        EXPECT_EQ(zelq_set_clock_frequency(DIV_ROW11, 3000), 0);
        EXPECT_EQ(soc::rct_word(0x1c8), 8000u);
        EXPECT_EQ(zelq_set_clock_frequency(DIV_UART, 0), -1);
        EXPECT_EQ(zelq_set_clock_frequency(DIV_UART, 24000001), -1);
        // The ADC row divides by two more; its configuration shows the doubled divisor.
        EXPECT_EQ(zelq_set_clock_frequency(DIV_ADC, 1000000), 0);
        EXPECT_EQ(soc::rct_word(0x9c), 12u);
        EXPECT_EQ(zelq_get_clock_frequency(DIV_ADC), 1000000u);
        zelq_divider_config cfg{};
        EXPECT_EQ(zelq_get_divider_configuration(DIV_ADC, &cfg), 0);
        EXPECT_EQ(cfg.input_hz, 24000000u);
        EXPECT_EQ(cfg.divisor, 24u);
        // SSI runs from the APB clock (66 MHz out of reset); SD from the core PLL without its
        // post-scaler (264 MHz).
        EXPECT_EQ(zelq_get_divider_input_frequency(DIV_SSI), 66000000u);
        EXPECT_EQ(zelq_get_divider_input_frequency(DIV_SD), 264000000u);
        rct_set_sd_pll(48000000);
        EXPECT_EQ(soc::rct_word(0x0c), 5u);
    });
}

TEST_F(Clock, SourceSelectionSetsThePrescaler) {
    struct {
        uint32_t hz, pre;
    } const cases[] = {{48000000, 2}, {74250000, 3}, {24000000, 1}};
    on_cpu([&] {
        for (const auto &c : cases) {
            EXPECT_EQ(zelq_set_clock_source(PLL_LCD, 1, c.hz), 0);
            EXPECT_EQ(soc::rct_word(0xc8), c.pre) << c.hz;
            EXPECT_EQ(zelq_get_clock_source(PLL_LCD), 1u);
            EXPECT_EQ(zelq_pll_state_table[PLL_LCD][0], c.hz);
        }
        EXPECT_EQ(zelq_set_clock_source(PLL_LCD, 2, 27000000), 0);
        EXPECT_EQ(zelq_get_clock_source(PLL_LCD), 2u);
        EXPECT_EQ(zelq_set_clock_source(PLL_LCD, 4, 0), 0);
        EXPECT_EQ(zelq_get_clock_source(PLL_LCD), 4u);
        EXPECT_EQ(zelq_set_clock_source(PLL_LCD, 5, 0), 0);
        EXPECT_EQ(zelq_get_clock_source(PLL_LCD), 5u);
        EXPECT_EQ(soc::rct_word(0x1d4), 1u);
        EXPECT_EQ(zelq_set_clock_source(PLL_LCD, 0, 0), 0);
        EXPECT_EQ(soc::rct_word(0x1d4), 0u);
        EXPECT_EQ(zelq_get_clock_source(PLL_LCD), 0u);
        EXPECT_EQ(zelq_set_clock_source(PLL_HDMI, 0, 0), -1);
        EXPECT_EQ(zelq_set_clock_source(PLL_CORE, 0, 0), -1);   // no select register
        EXPECT_EQ(zelq_set_clock_source(PLL_LCD, 6, 0), -1);
        EXPECT_EQ(zelq_set_clock_source(PLL_SENSOR, 1, 48000000), 0);   // pre-scaler only
        EXPECT_EQ(soc::rct_word(0x4c), 2u);
    });
}

TEST_F(Clock, PllFrequencies) {
    on_cpu([] {
        EXPECT_EQ(zelq_get_pll_frequency(PLL_CORE), 132000000u);
        EXPECT_EQ(zelq_get_pll_frequency(PLL_APB), 66000000u);
        EXPECT_EQ(zelq_get_pll_frequency(PLL_AHB), 132000000u);
        EXPECT_EQ(zelq_get_pll_frequency_without_postscaler(PLL_CORE), 264000000u);
        EXPECT_EQ(get_apb_bus_freq_hz(), 66000000u);
        zelq_pll_snapshot s{10u << 24, 0, 0, 0, 1, 1};
        EXPECT_EQ(zelq_calculate_pll_frequency(PLL_LCD, &s), 264000000u);
        s.ctrl |= RCT_PLL_RESET;
        EXPECT_EQ(zelq_calculate_pll_frequency(PLL_LCD, &s), 0u);
        s.ctrl = 10u << 24 | RCT_PLL_POWER_DOWN;
        EXPECT_EQ(zelq_calculate_pll_frequency(PLL_LCD, &s), 0u);
        // A half multiplier step of fraction in fractional mode.
        s = {10u << 24 | RCT_PLL_FRACTIONAL, 0, 0, 0x80000000u, 1, 1};
        EXPECT_EQ(zelq_calculate_pll_frequency(PLL_LCD, &s), 252000000u);   // signed: -0.5
        s = {10u << 24, 0, 0, 0, 1, 2};
        EXPECT_EQ(zelq_calculate_pll_fractional_change_limit(PLL_LCD, &s), 6000000u);
    });
}

TEST_F(Clock, EmptyTablesRefuseEveryChangeButANoOp) {
    on_cpu([] {
        for (uint32_t pll : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 9u, 10u})
            EXPECT_EQ(zelq_set_pll_frequency(pll, 100000000u), -1) << pll;
        EXPECT_EQ(zelq_set_pll_frequency(PLL_HDMI, 100000000u), -1);
        const uint32_t before = soc::rct_word(0x000);
        EXPECT_EQ(zelq_set_pll_frequency(PLL_CORE, 132000001u), 0);   // within 1 Hz, enabled
        EXPECT_EQ(soc::rct_word(0x000), before);
        // Without the output enable the same request needs a row.
        writel(RCT_PHYS + 0x000, before & ~RCT_PLL_OUT_ENABLE);
        EXPECT_EQ(zelq_set_pll_frequency(PLL_CORE, 132000000u), -1);
        // 0 powers down and succeeds.
        EXPECT_EQ(zelq_set_pll_frequency(PLL_LCD, 0), 0);
        EXPECT_TRUE(soc::rct_word(0xc0) & RCT_PLL_POWER_DOWN);
    });
}

// One row of a multiplier table: {ratio high, ratio low, packed}.
void put_row(uint32_t *row, double ratio, uint32_t intprog, uint32_t sdiv, uint32_t sout, uint32_t post) {
    uint64_t bits;
    std::memcpy(&bits, &ratio, sizeof bits);
    row[0] = static_cast<uint32_t>(bits >> 32);
    row[1] = static_cast<uint32_t>(bits);
    row[2] = intprog | sdiv << 7 | sout << 11 | post << 15;
}

TEST_F(Clock, PllSetUpWithARowLocksAndKeepsDividers) {
    static uint32_t rows[9];
    put_row(rows, 5.5, 10, 0, 0, 1);    // x11 / 2 (core factor)
    put_row(rows + 3, 6.0, 11, 0, 0, 1);
    put_row(rows + 6, 24.0, 47, 0, 0, 1);
    zelq_pll_multiplier_table = {rows, 3};
    on_cpu([] {
        EXPECT_EQ(zelq_search_pll_multiplier_table(&zelq_pll_multiplier_table, 5.5), 0);
        EXPECT_EQ(zelq_search_pll_multiplier_table(&zelq_pll_multiplier_table, 5.75), 0);   // tie: lower
        EXPECT_EQ(zelq_search_pll_multiplier_table(&zelq_pll_multiplier_table, 5.8), 1);
        EXPECT_EQ(zelq_search_pll_multiplier_table(&zelq_pll_multiplier_table, 0.1), 0);
        EXPECT_EQ(zelq_search_pll_multiplier_table(&zelq_pll_multiplier_table, 99.0), 2);
        EXPECT_EQ(zelq_set_clock_frequency(DIV_SSI, 6000000), 0);
        EXPECT_EQ(soc::rct_word(0x3c), 11u);   // 66 MHz APB
        // The core PLL (registers of PLL 6, post-scaler x 2): 144 MHz is row 1 exactly.
        EXPECT_EQ(zelq_set_pll_frequency(PLL_AHB, 144000000u), 0);
        EXPECT_EQ(zelq_get_pll_frequency(PLL_CORE), 144000000u);
        EXPECT_EQ(soc::rct_word(0x04), 0u);   // no fraction needed
        EXPECT_EQ(zelq_pll_state_table[PLL_AHB][1], 144000000u);
        // The SSI divider was reprogrammed for its remembered 6 MHz at the new 72 MHz APB.
        EXPECT_EQ(soc::rct_word(0x3c), 12u);
        EXPECT_EQ(zelq_get_pll_lock_status(PLL_CORE), 0);
        // A powered-down PLL runs the power-up steps and locks again.
        EXPECT_EQ(zelq_set_pll_frequency(PLL_CORE, 0), 0);
        EXPECT_EQ(zelq_set_pll_frequency(PLL_CORE, 132000000u), 0);
        EXPECT_FALSE(soc::rct_word(0x000) & (RCT_PLL_POWER_DOWN | RCT_PLL_RESET));
        EXPECT_EQ(zelq_get_pll_frequency(PLL_CORE), 132000000u);
    });
}

TEST_F(Clock, APllOnASourceOfUnknownFrequencyRefusesAChange) {
    static uint32_t rows[3];
    put_row(rows, 6.0, 11, 0, 0, 1);
    zelq_pll_multiplier_table = {rows, 1};
    on_cpu([] {
        EXPECT_EQ(zelq_set_clock_source(PLL_LCD, 1, 0), 0);   // the source's frequency not known yet
        const uint32_t ctrl = soc::rct_word(0x0c0);   // the LCD PLL's control word
        EXPECT_EQ(zelq_set_pll_frequency(PLL_LCD, 148500000u), -1);
        EXPECT_EQ(soc::rct_word(0x0c0), ctrl);
        EXPECT_EQ(zelq_set_clock_source(PLL_LCD, 1, 24000000), 0);
        EXPECT_EQ(zelq_set_pll_frequency(PLL_LCD, 144000000u), 0);   // once it is known the change is made
        EXPECT_NE(soc::rct_word(0x0c0), ctrl);
    });
}

TEST_F(Clock, APllThatNeverLocksFailsAfterItsCountdown) {
    on_cpu([] {
        // A multiplier of 1 is outside what the PLL runs: it never reports lock.
        zelq_pll_snapshot img{RCT_PLL_OUT_ENABLE, 0x3f770000u, 0x68302u, 0, 1, 1};
        const soc::sim_time t = soc::now();
        EXPECT_EQ(zelq_set_pll_registers(PLL_LCD, &img), -1);
        EXPECT_EQ(zelq_pll_state_table[PLL_LCD][6], 1u);
        EXPECT_GT(soc::now() - t, 65000 * soc::reg_access_step);   // every poll was made
        EXPECT_EQ(zelq_get_pll_lock_status(PLL_LCD), -1);
        // The new register values stay.
        EXPECT_EQ(soc::rct_word(0xc0) & 0x7f000000u, 0u);
        // A good setting locks within a few polls; the single poll counts down meanwhile.
        img.ctrl = 10u << 24 | RCT_PLL_OUT_ENABLE;
        zelq_pll_state_table[PLL_LCD][6] = ZELQ_LOCK_COUNTDOWN;
        writel(RCT_PHYS + 0xc0, img.ctrl | RCT_PLL_LOAD);
        EXPECT_EQ(zelq_get_pll_lock_status(PLL_LCD), -2);
        EXPECT_EQ(zelq_pll_state_table[PLL_LCD][6], ZELQ_LOCK_COUNTDOWN - 1);
        EXPECT_EQ(zelq_wait_pll_lock(PLL_LCD), 0);
    });
}

TEST_F(Clock, BootTypesAndDevices) {
    struct {
        uint32_t w;
        int type;
    } const cases[] = {
        {0x400, 1},        {0x401, 2},         {0x10400, -1},         {0x40000, 4},
        {0x40400, 1},      {0x50400, 4},       {0x10000, 3},          {0x0, 0},
        {0x90400, 5},      {0x810400, 6},      {0x20010400, 7},       {0x40010400, 8},
    };
    for (const auto &c : cases) EXPECT_EQ(zelq_decode_boot_type(c.w), c.type) << std::hex << c.w;
    on_cpu([] {
        EXPECT_EQ(zelq_get_system_configuration_func(), soc::rct_default_straps);
        EXPECT_EQ(rct_get_boot_type(), 1);
        EXPECT_EQ(rct_boot_from(), 0x1u);
    });
    soc::board_config cfg;
    cfg.rct_straps = 0x401;
    build(cfg);
    on_cpu([] { EXPECT_EQ(rct_boot_from(), 0u); });   // the second NAND variant: no device bit
    cfg.rct_straps = 0x10000;
    build(cfg);
    on_cpu([] {
        EXPECT_EQ(rct_boot_from(), 0x4u);
        EXPECT_EQ(zelq_get_hif_type_func(), 0u);
    });
    cfg.rct_straps = 0x120400;
    build(cfg);
    on_cpu([] {
        EXPECT_EQ(rct_boot_from(), 0x1u);
        EXPECT_EQ(zelq_get_hif_type_func(), 1u);
    });
}

TEST_F(Clock, FlashTimingAtTheCoreClock) {
    // 200 MHz core: multiplier 50 over sout 2 and the core factor 2 -> 24 x 50 / 3 / 2.
    soc::board_config cfg;
    build(cfg);
    on_cpu([] {
        writel(RCT_PHYS + 0x000, (99u << 24) | (5u << 16) | RCT_PLL_OUT_ENABLE);   // 24 x 100 / 6 / 2
        ASSERT_EQ(get_core_bus_freq_hz(), 200000000u);
        EXPECT_EQ(flash_timing(0, 20), 4u);
        EXPECT_EQ(flash_timing(1, 20), 3u);
        EXPECT_EQ(flash_timing(0, 21), 5u);
        EXPECT_EQ(flash_timing(1, 1), 1u);   // a count of 0 becomes 1
    });
}

TEST_F(Clock, ResetsAndDelays) {
    on_cpu([] {
        const soc::sim_time t = soc::now();
        zelq_hal_delay(100);
        EXPECT_GE(soc::now() - t, 100 * soc::us);
        EXPECT_LE(soc::now() - t, 101 * soc::us);
        rct_reset_fio();
        for (unsigned b = 0; b < 4; b++) EXPECT_EQ(soc::rct_block_resets(b), 1u) << b;
        EXPECT_EQ(soc::rct_word(RCT_BLOCK_RESET), 0u);
        zelq_enable_pll_clock_observation(PLL_AUDIO);
        EXPECT_EQ(soc::rct_word(RCT_OBSERVE), 19u);
        zelq_disable_clock_observation_func();
        EXPECT_EQ(soc::rct_word(RCT_OBSERVE), 0u);
        uint32_t a, b, c;
        EXPECT_EQ(get_stepping_info(&a, &b, &c), 5);
        EXPECT_EQ(a, 7u);
        EXPECT_EQ(get_host_freq_hz(), -1);
    });
    // The chip reset sequence ends the run as a chip reset.
    const soc::bare_result r = run([] { rct_reset_chip(); });
    EXPECT_EQ(r.status, soc::stop_chip_reset);
}

TEST_F(Clock, HalOnlyServicesRefuseWithoutTheImage) {
    on_cpu([] {
        uart_init();
        EXPECT_EQ(get_ddr_freq_hz(), 0xffffffffu);
        EXPECT_EQ(rct_set_operating_mode(1), -1);
    });
    EXPECT_EQ(console->take_output(),
              "get_ddr_freq_hz: needs the hardware abstraction image\r\n"
              "rct_set_operating_mode: needs the hardware abstraction image\r\n");
}

}  // namespace
