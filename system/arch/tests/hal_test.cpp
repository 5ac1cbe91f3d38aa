// The gate to the abstraction image, its wrappers and the clock helpers, over the board's
// image and clock models.
#include <arch/hal.h>
#include <arch/mmu.h>
#include <zq4/io.h>
#include <zq4/regs/clk.h>

#include "arch_fixture.h"
#include "host/boot.h"
#include "soc/clk.h"
#include <cstring>
#include <boot/hal.h>
#include "host/hal_board.h"

using namespace coretest;
using archtest::has;

namespace {

// Boots the whole firmware with the image as the test leaves it after placing.
std::string boot_with(void (*tweak)())
{
    kernel_sim::reset();
    soc::clock_reset();
    auto console = std::make_shared<soc::uart_queue_backend>();
    soc::board_config cfg;
    cfg.uart[0] = console;
    cfg.uart_instant_tx = true;
    cfg.wait_for_input = false;
    soc::board_init(cfg);
    host_boot::boot_params p;
    host_boot::boot(p);
    tweak();
    host_boot::run_until_main_ended(2 * soc::sec);
    EXPECT_TRUE(kernel_sim::stopped());
    EXPECT_EQ(kernel_sim::stop_status(), 1);
    kernel_sim::reset();
    return console->output();
}

TEST(HalAttach, MissingNameWordPanics)
{
    const std::string out = boot_with(host_boot::hal_image_erase);
    EXPECT_TRUE(has(out, "HAL is not present in system!"));
    EXPECT_TRUE(has(out, "K_PANICS!(hal.cpp:69)"));
}

TEST(HalAttach, FailingInitialisationPanicsWithItsText)
{
    // A table whose function 0 lies beyond the mapped pages: the call is refused.
    const std::string out = boot_with([] {
        const UW far = 0x80000;
        std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(HAL_IMAGE_PHYS + HAL_TABLE_OFFSET)), &far, 4);
    });
    EXPECT_TRUE(has(out, "dram = fece0000"));
    EXPECT_TRUE(has(out, "zelq_hal_init() failed"));
    EXPECT_TRUE(has(out, "K_PANICS!(hal.cpp:128)"));
}

class Hal : public Core {
protected:
    void attached(std::function<void()> body)
    {
        start([body] {
            host_boot::hal_image_place();
            mmu_init();
            hal_attach();
            ASSERT_EQ(hal_attached(), 1);
            body();
        }, 10, false);
        run_ms(2000);
    }
};

TEST_F(Hal, AttachMapsTheImageAndCallsGoByNumber)
{
    attached([] {
        EXPECT_EQ(hal_get_bst_version(), HAL_VERSION);
        // The image started on the firmware's views, and the arbiter has setting 4.
        EXPECT_EQ(readl(HAL_DRAM_VIEW + 0x17c), 0x10000f00u);
        EXPECT_EQ(readl(HAL_DRAM_VIEW + 0x80), 22u);
        UW ap, c, b;
        mem_attrib_get(HAL_IMAGE_VIRT + HAL_IMAGE_LENGTH, &ap, &c, &b);
        EXPECT_EQ(ap, 3u);
        mem_attrib_get(HAL_IMAGE_VIRT + HAL_IMAGE_LENGTH + 0x2000, &ap, &c, &b);
        EXPECT_EQ(ap, 0u);   // past the version word plus 4 KB: not mapped
        EXPECT_EQ(hal_call(HAL_ENTRY_COUNT, 0, 0, 0, 0), 0xffffffffu);
        // A table entry whose code lies beyond the mapped pages is refused, not entered.
        writel(ZQ4_CLK_BASE + 0x1e0, 5);
        UW *entry9 = reinterpret_cast<UW *>(static_cast<uintptr_t>(HAL_IMAGE_VIRT + HAL_TABLE_OFFSET + 8 * 9));
        *entry9 = 0x80000;
        EXPECT_EQ(hal_call(9, 0, 0, 0, 0), 0xffffffffu);
        EXPECT_EQ(readl(ZQ4_CLK_BASE + 0x1e0), 5u);   // observation select untouched
    });
}

TEST_F(Hal, WrappersPassTheirArgumentsThrough)
{
    attached([] {
        // SD from the core PLL without its post-scaler (264 MHz): divisor 5.
        EXPECT_EQ(hal_set_sd_clock_freq(50000000), 0);
        EXPECT_EQ(hal_get_sd_clock_freq(), 264000000 / 5);
        EXPECT_EQ(hal_set_lcd_clock_freq(27000000), 0);
        EXPECT_EQ(clk_settings.pixel_clock, 27000000u);
        EXPECT_NEAR(hal_get_lcd_clock_freq(), 27000000, 1);
        EXPECT_EQ(hal_set_vin_clock_freq(7, 12000000), 0);
        EXPECT_EQ(hal_get_vin_clock_freq(), 12000000);
        EXPECT_EQ(hal_set_ssi_clock_apb(), 0);
        EXPECT_EQ(UW(hal_get_ssi_clock_freq()), clk_get_core_freq() / 2);
        const unsigned fio = soc::rct_block_resets(3);
        hal_reset_fio();
        EXPECT_EQ(soc::rct_block_resets(3), fio + 1);
        hal_set_usb_port1_on();
        EXPECT_EQ(readl(ZQ4_CLK_BASE + 0x50) & 6u, 6u);
        hal_set_usb_port1_state2();
        EXPECT_EQ(readl(ZQ4_CLK_BASE + 0x50) & 6u, 0u);
        hal_save_sensor_ref_clock(27000000);
        hal_set_lcd_clock_source(4);   // external clock of kind 2 at the sensor reference
        EXPECT_EQ(readl(ZQ4_CLK_BASE + 0xd0), 2u);
        EXPECT_EQ(readl(ZQ4_CLK_BASE + 0xd8), 1u);
        hal_set_vout_clock_source(1);   // no such source type: nothing called
        EXPECT_EQ(clk_settings.vout_source, 1u);
        EXPECT_EQ(readl(ZQ4_CLK_BASE + 0xac), 0u);
        clk_settings.pixel_clock = 27000000;
        hal_adjust_vout_clock(0x80000000u | 1000);
        EXPECT_NEAR(hal_get_vout_clock_freq(), 26999000, 1);
        EXPECT_EQ(clk_get_vout_adjust(), 1000u);
        // The board's straps: NAND boot, no flag.
        EXPECT_EQ(hal_get_boot_device(), 1u);
        EXPECT_EQ(hal_get_system_config_flag(), 0u);
        clk_reg_write(0x1234);
        EXPECT_EQ(clk_reg_read(), 0x34u);
        audio_clock_config(3, 48000, 0);   // the alternate input: no frequency change
        EXPECT_EQ(readl(ZQ4_CLK_BASE + 0xa8), 1u);
    });
}

TEST_F(Hal, AudioClockFollowsTheRequestAndSaysWhenThePllCannotTakeIt)
{
    attached([this] {
        audio_clock_set_by_index(0, 10);
        EXPECT_NEAR(hal_get_audio_clock_freq(), 12288000, 1);
        log_flush();
        EXPECT_FALSE(has(console->output(), "not supported"));
        soc::rct_set_lock_polls(1u << 20);   // the PLL never locks within the countdown
        audio_clock_config(0, 48000, 0);
        log_flush();
        EXPECT_TRUE(has(console->output(), "new audio pll frequency requested is not supported"));
    });
}

TEST_F(Core, CoreClockFromThePllRegisters)
{
    start([] {
        struct row {
            UW ctrl, frac, ctrl2, post, hz;
        };
        const row rows[] = {
            {10u << 24, 0, 0, 1, 132000000u},
            {10u << 24, 0, 1u << 6, 1, 144000000u},
            {(51u << 24) | (3u << 12) | (1u << 16), 0, 0, 2, 624000000u},   // passes 2^32 on the way
            {10u << 24, 5, 0, 1, 0},
        };
        for (const row &r : rows) {
            writel(ZQ4_CLK_BASE + CLK_CORE_PLL_CTRL, r.ctrl);
            writel(ZQ4_CLK_BASE + CLK_CORE_PLL_FRAC, r.frac);
            writel(ZQ4_CLK_BASE + CLK_CORE_PLL_CTRL2, r.ctrl2);
            writel(ZQ4_CLK_BASE + CLK_CORE_POSTDIV, r.post);
            EXPECT_EQ(clk_get_core_freq(), r.hz) << std::hex << r.ctrl;
            EXPECT_EQ(clk_get_apb_freq(), r.hz / 2);
            EXPECT_EQ(soc::clk_core_freq(), r.hz);
        }
    }, 10, false);
    run_ms(10);
}

}  // namespace
