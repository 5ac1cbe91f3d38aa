// The image's services on the registers they drive.
#include "hal_board.h"
#include "soc/wdt.h"
#include "zq4/io.h"
#include "zq4/regs/gpio.h"
#include "zq4/regs/uart.h"

namespace {

constexpr uint32_t RCT = 0x70170000u, DRAMC = 0xfffe0000u;
uint32_t rct(uint32_t off) { return soc::rct_word(off); }

class HalServices : public HalBoard {};

TEST_F(HalServices, StartSetsItsStartValues) {
    on_cpu([] {
        EXPECT_EQ(readl(0x7000d000u + 0x18), 11u);
        EXPECT_EQ(rct(0x1c8), 24000u);   // divider row 11 at 1000 Hz
        EXPECT_EQ(readl(DRAMC + 0x17c), 0x10000e00u);   // arbiter setting 2
        EXPECT_EQ(readl(DRAMC + 0x3c), 256u);
        EXPECT_EQ(zelq_pll_multiplier_table.count, 590u);
        EXPECT_EQ(zelq_sensor_multiplier_table.count, 579u);
    });
}

TEST_F(HalServices, DriveStrengthsOfGpioAndSmioPins) {
    on_cpu([] {
        EXPECT_EQ(call(147, 37, 2), 0u);
        EXPECT_EQ(rct(0x31c) & (1u << 5), 1u << 5);
        EXPECT_EQ(rct(0x320) & (1u << 5), 0u);
        EXPECT_EQ(call(148, 37), 2u);
        EXPECT_EQ(call(147, 37, 1), 0u);
        EXPECT_EQ(call(148, 37), 1u);
        EXPECT_EQ(rct(0x31c) & (1u << 5), 0u);
        EXPECT_EQ(call(147, 128, 1), refused);
        EXPECT_EQ(call(148, 128), refused);
        // SMIO 3 is GPIO 65; SMIO 21 has its own pair; SMIO 10 is no pin.
        EXPECT_EQ(call(147, 65, 3), 0u);
        EXPECT_EQ(call(150, 3), 3u);
        EXPECT_EQ(call(149, 21, 2), 0u);
        EXPECT_EQ(rct(0x338), 1u << 21);
        EXPECT_EQ(call(150, 21), 2u);
        EXPECT_EQ(call(149, 40, 2), 0u);   // GPIO 71
        EXPECT_EQ(call(148, 71), 2u);
        EXPECT_EQ(call(150, 10), refused);
        EXPECT_EQ(call(149, 10, 1), refused);
    });
}

TEST_F(HalServices, UsbPortsAndTheirClockSource) {
    on_cpu([] {
        EXPECT_EQ(call(50, 1), 0u);
        EXPECT_EQ(call(51), 1u);
        EXPECT_EQ(call(52, 1), refused);   // port 1 on: its clock source stays
        EXPECT_EQ(rct(0x88) & 3u, 0u);
        EXPECT_EQ(call(50, 2), 0u);
        EXPECT_EQ(call(51), 2u);
        EXPECT_EQ(call(52, 2), 0u);
        EXPECT_EQ(rct(0x88) & 3u, 2u);
        EXPECT_EQ(call(52, 0xffffffffu), refused);
        EXPECT_EQ(call(46, 3), 0u);
        EXPECT_EQ(rct(0x50) & 0x3000u, 0x3000u);
        EXPECT_EQ(call(46, 7), 0u);   // not a state: nothing changes
        EXPECT_EQ(rct(0x50) & 0x3000u, 0x3000u);
        EXPECT_EQ(call(46, 0xffffffffu), refused);
        EXPECT_EQ(call(45), 0u);
        EXPECT_EQ(rct(0x2c8), 0u);
        EXPECT_EQ(rct(0x50) & 4u, 0u);   // the control word back as it was
    });
}

TEST_F(HalServices, DeviceSoftResetRefusedWhenTheConfigurationForbidsIt) {
    soc::board_config cfg;
    cfg.rct_straps = soc::rct_default_straps | 1u << 15;
    build(cfg);
    host_boot::hal_image_place();
    on_cpu([] {
        EXPECT_EQ(call(45), refused);
        EXPECT_EQ(call(49), 0u);   // the host reset has no such check
    });
}

TEST_F(HalServices, LvdsPadModesReadBack) {
    on_cpu([] {
        EXPECT_EQ(call(100, 2), 0u);
        EXPECT_EQ(rct(0xf8), 0x100ffu);   // of the ones written, the implemented bits
        EXPECT_EQ(call(101), 2u);
        EXPECT_EQ(call(100, 1), 0u);
        EXPECT_EQ(rct(0xfc) >> 24 & 0xfu, 0xfu);
        EXPECT_EQ(call(101), 1u);
        EXPECT_EQ(call(100, 0), 0u);
        EXPECT_EQ(call(101), 0u);
        EXPECT_EQ(call(100, 3), refused);
    });
}

TEST_F(HalServices, PadGroupWordsAndMemoryStickWords) {
    on_cpu([] {
        static uint32_t cfg[4];
        const uint32_t out = uint32_t(uintptr_t(cfg));
        struct {
            uint32_t code, bits, read_back;
        } pulls[] = {{1, 0x30, 1}, {2, 0x10, 2}, {0, 0x00, 0}, {9, 0x00, 0}};
        for (const auto &p : pulls) {
            EXPECT_EQ(call(135, p.code), 0u);   // sensor group
            EXPECT_EQ(rct(0x218) & 0x10u, p.bits & 0x10u) << p.code;
            EXPECT_EQ(call(137, out), 0u);
            EXPECT_EQ(cfg[1], p.read_back) << p.code;
        }
        EXPECT_EQ(call(102, 3), 0u);   // GPIO group: drive 3, input type 1
        EXPECT_EQ(call(104, 3), 0u);
        EXPECT_EQ(call(105, out), 3u);
        EXPECT_EQ(cfg[0], 3u);
        EXPECT_EQ(cfg[2], 1u);
        EXPECT_EQ(rct(0x1f8), 0xbu);
        EXPECT_EQ(call(105, 0x1000), refused);   // no memory there
        EXPECT_EQ(call(86, 5), 0u);
        EXPECT_EQ(call(89, 9), 0u);
        EXPECT_EQ(rct(0x1d0), 5u << 8 | 9u << 28);
        writel(RCT + 0x21c, 0xf6);
        EXPECT_EQ(call(91, 1), 0u);
        EXPECT_EQ(call(92), 1u);
        EXPECT_EQ(call(91, 0), 0u);
        EXPECT_EQ(rct(0x21c), 2u);   // every bit but bit 1 cleared
        EXPECT_EQ(call(141, 3), 0u);
        EXPECT_EQ(call(142), 1u);
    });
}

TEST_F(HalServices, ArbiterWeightsComeBeforeTheSettingCheck) {
    on_cpu([] {
        writel(DRAMC + 0x80, 0);
        writel(DRAMC + 0x100, 9);
        EXPECT_EQ(call(146, 7), refused);
        EXPECT_EQ(readl(DRAMC + 0x80), 22u);
        EXPECT_EQ(readl(DRAMC + 0x98), 0x702u);
        EXPECT_EQ(readl(DRAMC + 0x100), 0u);
        EXPECT_EQ(readl(DRAMC + 0x17c), 0x10000e00u);   // the setting of the start
        EXPECT_EQ(call(146, 3), 0u);
        EXPECT_EQ(readl(DRAMC + 0x3c), 512u);
        EXPECT_EQ(readl(DRAMC + 0x17c), 0x10001e00u);
    });
}

TEST_F(HalServices, UartInitLeavesTheConsoleAt112500Baud) {
    on_cpu([] {
        EXPECT_EQ(call(56), 0u);
        EXPECT_EQ(call(54), 24000000u / 13);
        EXPECT_EQ(zelq_clock_frequency_table[DIV_UART], 1800000u);
        const uint32_t gpio0 = 0x70009000u, uart0 = 0x70005000u;
        EXPECT_EQ(readl(gpio0 + GPIO_FUNCTION) & 0xc000u, 0xc000u);
        EXPECT_EQ(readl(gpio0 + GPIO_DIR) & 0xc000u, 0x4000u);
        EXPECT_EQ(readl(gpio0 + GPIO_ENABLE) & 1u, 1u);
        EXPECT_EQ(readl(uart0 + UART_LCR), 7u);
        writel(uart0 + UART_LCR, 0x87);
        EXPECT_EQ(readl(uart0 + UART_DLL), 1u);
        EXPECT_EQ(readl(uart0 + UART_DLH), 0u);
        writel(uart0 + UART_LCR, 7);
    });
}

TEST_F(HalServices, ClockDomainsSetThroughTheMultiplierTables) {
    on_cpu([] {
        // Fractional-mode PLLs reach the request exactly; a frequency read back within a hertz.
        const struct {
            uint32_t set, get, hz;
        } plls[] = {{40, 42, 12288000}, {40, 42, 11289600}, {22, 24, 24000000}, {22, 24, 37125000},
                    {28, 30, 27000000}, {34, 36, 74250000}, {34, 36, 148500000}};
        for (const auto &p : plls) {
            EXPECT_EQ(call(p.set, p.hz), 0u) << p.hz;
            EXPECT_NEAR(double(call(p.get)), double(p.hz), 1.0) << p.hz;
        }
        static zelq_pll_config pc;
        EXPECT_EQ(call(41, uint32_t(uintptr_t(&pc))), 0u);
        EXPECT_EQ(pc.frac_mode, 1u);
        EXPECT_EQ(call(43), 0u);   // locked
        EXPECT_EQ(call(39, 1, 48000000), 0u);   // external 48 MHz: pre-scaler 2
        EXPECT_EQ(rct(0x60), 2u);
        EXPECT_EQ(call(39, 6, 0), refused);
        EXPECT_EQ(call(13), 0u);
        EXPECT_EQ(rct(0x1e0), 21u);
        EXPECT_EQ(call(9), 0u);
        EXPECT_EQ(rct(0x1e0), 0u);
        // Dividers: the SD clock from the core PLL without its post-scaler.
        EXPECT_EQ(call(78, 48000000), 0u);
        EXPECT_EQ(call(79), 264000000u / 5);
        EXPECT_EQ(call(75, 0), refused);
        const unsigned before = soc::rct_block_resets(3);
        EXPECT_EQ(call(96, 10), 0u);
        EXPECT_EQ(soc::rct_block_resets(3), before + 1);
        EXPECT_EQ(call(98), 0u);
        EXPECT_EQ(rct(0x78), 0u);
    });
}

// The boot chain's clock front layer goes to the image once it is mapped at the window.
TEST_F(HalServices, FrontLayerCallsTheMappedImage) {
    on_cpu([] {
        rct_set_hal_caller(hal_window_call);
        g_haladdr = HAL_MAPPED_BASE;
        EXPECT_EQ(call(3, 0), refused);   // (no record there)
        EXPECT_EQ(get_ddr_freq_hz(), call(19));
        EXPECT_EQ(get_arm_bus_freq_hz(), call(138));
        EXPECT_EQ(get_core_bus_freq_hz(), 132000000u);
        rct_set_sd_pll(24000000);
        EXPECT_EQ(call(79), 264000000u / 11);
        g_haladdr = 0;
        EXPECT_EQ(get_ddr_freq_hz(), refused);   // the image's service alone
        rct_set_hal_caller(nullptr);
    });
    EXPECT_NE(console->output().find("get_ddr_freq_hz: needs the hardware abstraction image"), std::string::npos)
        << console->output();
}

TEST_F(HalServices, ChipResetEndsTheRun) {
    const unsigned before = soc::chip_resets();
    const soc::bare_result r = run([] {
        start();
        call(99);
    });
    EXPECT_EQ(r.status, soc::stop_chip_reset);
    EXPECT_EQ(soc::chip_resets(), before + 1);
}

}  // namespace

namespace {

// A request halfway between two rows of a table: the fraction register would need half a step
// up, which its sign bit cannot hold; the next multiplier with half a step down is programmed.
TEST_F(HalServices, RequestHalfwayBetweenTwoRowsIsReachedExactly) {
    on_cpu([] {
        static const uint32_t rows[] = {0x3ff00000u, 0, 1u | 1u << 11 | 1u << 15,    // 1.0: I 2, S 2, P 1
                                        0x40000000u, 0, 3u | 1u << 11 | 1u << 15};   // 2.0: I 4, S 2, P 1
        const zelq_multiplier_table kept = zelq_pll_multiplier_table;
        zelq_pll_multiplier_table = {rows, 2};
        EXPECT_EQ(zelq_set_pll_frequency(PLL_AUDIO, 30000000), 0);   // ratio 1.25
        EXPECT_NEAR(double(zelq_get_pll_frequency(PLL_AUDIO)), 30000000.0, 1.0);
        zelq_pll_multiplier_table = kept;
    });
}

}  // namespace
