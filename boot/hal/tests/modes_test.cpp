// Operating modes: the clock set by mode, level and ARM level, the flags, the DDR step in
// self-refresh, the suspend mode and single-step PLL moves.
#include "hal_board.h"
#include "soc/ddrc.h"
#include "zq4/cp15.h"
#include "zq4/io.h"

namespace {

constexpr uint32_t DDR_TIMING = 0xfffe0800u, AHB_WORD = 0x60013700u;

class HalModes : public HalBoard {
protected:
    static uint32_t apply(uint32_t mode, uint32_t level, uint32_t arm_level, uint32_t flags = 0) {
        static hal_operating_mode m;
        m = hal_operating_mode{};
        m.mode = mode;
        m.level = level;
        m.arm_level = arm_level;
        m.mhz144 = flags & 1;
        m.fast = (flags >> 1) & 1;
        m.keep_ddr = (flags >> 2) & 1;
        m.ahb = 1;
        return call(3, uint32_t(uintptr_t(&m)));
    }
    static uint32_t idsp_pll() { return zelq_get_pll_frequency_without_postscaler(PLL_IDSP); }
};

TEST_F(HalModes, ModeZeroLevelZeroArmLevelZero) {
    on_cpu([] {
        EXPECT_EQ(apply(0, 0, 0), 0u);
        EXPECT_EQ(idsp_pll(), 1200000000u);
        EXPECT_EQ(soc::rct_word(0x1f4) & 0xffffu, 3u);   // IDSP post-scaler
        EXPECT_EQ(readl(0x70170000u + 0x1f0), 2u);             // ARM divider
        EXPECT_EQ(call(11), 400000000u);
        EXPECT_EQ(call(138), 600000000u);
        EXPECT_EQ(call(15), 120000000u);
        EXPECT_EQ(call(19), 336000000u);
        EXPECT_FALSE(soc::dram_in_self_refresh());
        static hal_operating_mode back;
        EXPECT_EQ(call(4, uint32_t(uintptr_t(&back))), 0u);
        EXPECT_EQ(back.mode, 0u);
        EXPECT_EQ(back.ahb, 1u);
    });
}

TEST_F(HalModes, CoreClockFlagsAndLowPowerMode) {
    const struct {
        const char *what;
        uint32_t mode, level, arm, flags, core, idsp_pll;
    } cases[] = {
        {"mode 2 with the 144 MHz flag", 2, 0, 0, 1, 144000000, 1200000000},
        {"the 144 MHz flag outside mode 2", 0, 0, 0, 1, 120000000, 1200000000},
        {"the 144 MHz flag at level 8", 2, 8, 0, 1, 240000000, 1200000000},
        {"mode 3 fast", 3, 0, 0, 2, 156000000, 1200000000},
        // 108 MHz lies between two steps of 24 MHz, 80 MHz (160 before the post-scaler) between two of 12.
        {"mode 8 ignores the ARM level", 8, 0, 4, 0, 78000000, 96000000},
        {"ARM level 4", 1, 0, 4, 0, 120000000, 1392000000},
    };
    for (const auto &c : cases) {
        SetUp();
        on_cpu([&] {
            EXPECT_EQ(apply(c.mode, c.level, c.arm, c.flags), 0u) << c.what;
            EXPECT_EQ(call(15), c.core) << c.what;
            EXPECT_EQ(idsp_pll(), c.idsp_pll) << c.what;
        });
    }
    on_cpu([] {
        EXPECT_EQ(apply(8, 0, 4), 0u);
        EXPECT_EQ(soc::rct_word(0x1f4) & 0xffffu, 6u);
        EXPECT_EQ(readl(0x70170000u + 0x1f0), 1u);
        EXPECT_EQ(call(19), 300000000u);
        EXPECT_EQ(apply(2, 0, 0, 2), 0u);   // the fast flag: DDR at 396 MHz
        EXPECT_EQ(call(19), 396000000u);
        // Mode 8 powers down the flagged video PLLs and, with the AHB flag 0, the AHB bits.
        EXPECT_EQ(call(22, 24000000), 0u);
        EXPECT_EQ(call(34, 27000000), 0u);
        writel(AHB_WORD, 0x41);
        static hal_operating_mode m;
        m = hal_operating_mode{};
        m.mode = 8;
        m.power_down = 1u << 2;   // the VOUT PLL only
        m.waits[1] = 100;
        EXPECT_EQ(call(3, uint32_t(uintptr_t(&m))), 0u);
        EXPECT_EQ(call(36), 0u);
        EXPECT_NE(call(24), 0u);
        EXPECT_EQ(readl(AHB_WORD) & 0x41u, 0u);
    });
}

TEST_F(HalModes, ModesWithoutRowsAreRefused) {
    on_cpu([] {
        const uint32_t ctrl = soc::rct_word(0xe4);
        EXPECT_EQ(apply(6, 0, 0), refused);
        EXPECT_EQ(apply(10, 0, 0), refused);
        EXPECT_EQ(apply(0, 16, 0), refused);
        EXPECT_EQ(soc::rct_word(0xe4), ctrl);
        EXPECT_EQ(apply(0, 0, 100), 0u);   // an ARM level beyond the table: the mode table's set
        EXPECT_EQ(idsp_pll(), 480000000u);
    });
}

TEST_F(HalModes, DdrStepOnlyWhenNeededAndAllowed) {
    on_cpu([] {
        const uint32_t ddr = call(19);
        EXPECT_EQ(apply(0, 0, 0, 4), 0u);   // keep DDR
        EXPECT_EQ(call(19), ddr);
        EXPECT_EQ(readl(DDR_TIMING + 0x1c), 0u);   // no self-refresh asked for
        EXPECT_EQ(apply(0, 0, 0), 0u);
        EXPECT_EQ(call(19), 336000000u);
        EXPECT_NE(readl(DDR_TIMING + 0x1c), 0u);
        EXPECT_EQ(readl(DDR_TIMING + 0x10), ((2ull * 336000000 + 128205) / 2) / 1025648);
        writel(DDR_TIMING + 0x1c, 0);
        EXPECT_EQ(apply(1, 3, 0), 0u);   // the DDR clock already at the target
        EXPECT_EQ(readl(DDR_TIMING + 0x1c), 0u);
        // The first words of DRAM come back as they were.
        EXPECT_EQ(*reinterpret_cast<volatile uint32_t *>(uintptr_t(0xc0000000u)), 0u);
    });
}

TEST_F(HalModes, SuspendRestoresWhatItSwitchedOff) {
    on_cpu([] {
        EXPECT_EQ(apply(0, 0, 0), 0u);
        EXPECT_EQ(call(40, 12288000), 0u);
        EXPECT_EQ(call(22, 24000000), 0u);
        EXPECT_EQ(call(34, 27000000), 0u);
        writel(AHB_WORD, 0x41);
        EXPECT_EQ(call(50, 3), 0u);
        const uint32_t audio = call(42), sensor = call(24), vout = call(36), core = call(15), ddr = call(19);
        const uint32_t fc = soc::rct_word(0xfc);
        static hal_operating_mode m;
        m = hal_operating_mode{};
        m.mode = 5;
        EXPECT_EQ(call(3, uint32_t(uintptr_t(&m))), 0u);
        EXPECT_EQ(call(42), audio);
        EXPECT_EQ(call(24), sensor);
        EXPECT_EQ(call(36), vout);
        EXPECT_EQ(call(15), core);   // stepped down for the wait and back
        EXPECT_EQ(call(19), ddr);
        EXPECT_EQ(soc::rct_word(0xfc), fc);
        EXPECT_EQ(readl(AHB_WORD) & 0x41u, 0x41u);
        EXPECT_EQ(soc::rct_word(0x50) & 6u, 6u);
        EXPECT_EQ(soc::rct_word(0x8c), 511u);
        EXPECT_EQ(soc::rct_word(0x22c), 1u);
        EXPECT_EQ(cp15_read_icache_lockdown(), 0xfffffff0u);
        // The record of the mode applied before the suspend.
        static hal_operating_mode back;
        EXPECT_EQ(call(4, uint32_t(uintptr_t(&back))), 0u);
        EXPECT_EQ(back.mode, 0u);
    });
}

TEST_F(HalModes, StepsEndOnTheLowerStepAndLocksAreRefusedTwice) {
    on_cpu([] {
        hal_pll_step_to(PLL_IDSP, 1200000000);
        EXPECT_EQ(idsp_pll(), 1200000000u);
        hal_pll_step_to(PLL_IDSP, 1210000000);   // between 1200 and 1224 MHz
        EXPECT_EQ(idsp_pll(), 1200000000u);
        hal_pll_step_to(PLL_IDSP, 1190000000);
        EXPECT_EQ(idsp_pll(), 1176000000u);
        EXPECT_EQ(hal_lock_code_in_icache(HAL_WINDOW + 0x1000, 4065), -1);
        EXPECT_EQ(hal_lock_code_in_icache(HAL_WINDOW + 0x1000, 2048), 0);
        EXPECT_EQ(cp15_read_icache_lockdown() & 0xfu, 1u);   // way 0 locked
        EXPECT_EQ(hal_lock_code_in_icache(HAL_WINDOW + 0x1000, 64), -1);
        EXPECT_EQ(hal_lock_data_in_dcache(0xc0000000u, 1024), 0);
        EXPECT_EQ(hal_lock_data_in_dcache(0xc0000000u, 1024), -1);
        cp15_write_icache_lockdown(0xfffffff0u);
        cp15_write_dcache_lockdown(0xfffffff0u);
    });
}

}  // namespace
