// The photo flash and the snapshot timers on the board model: the waveform programming by time
// and by strength (the pin-pattern unit's table words and divider), the timed pulse, the fire
// functions of a camera without a flash pin, the hook table, the busy waits on hardware timer
// 3, the shutter and strobe timers firing at their virtual time, and the recorder messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aaa/photo_flash.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "peripheral/gpio.h"
#include "peripheral/hwtimer.h"
#include "peripheral/pinpat.h"
#include "periph_fixture.h"
#include "aaa3a_fixture.h"
#include "soc/pwm.h"
#include "testsupport/mw_fakes.h"
#include "zq4/regs/pinpat.h"
#include "zq4/regs/timer.h"
#include "arch/hal.h"

using namespace periphtest;

namespace {

using aaatest::printed_by;
using aaatest::texts;

std::vector<std::string> g_out;
// Runs fn and keeps what it printed.
void keep(const std::function<void()> &fn)
{
    for (const std::string &t : texts(printed_by(fn))) g_out.push_back(t);
}
bool printed(const std::string &s)
{
    for (const std::string &t : g_out)
        if (t.find(s) != std::string::npos) return true;
    return false;
}

using recorder_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;

// The virtual time in ms.
UW ms_now()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

uint32_t table_word(UW unit, UW i) { return soc::pinpat_block_word(PINPAT_TABLE_BASE(unit) + 4 * i); }

class Flash : public Periph {
protected:
    void go(std::function<void()> body)
    {
        run([body] {
            irq_board_init();
            gpio_init();
            ASSERT_EQ(pinpat_init(), 0);
            writel(TIMER_BASE + TIMER_CONTROL, 0x44444400u);   // interrupts on, timers 3-8 stopped
            flash_forget();
            g_out.clear();
            keep(body);
        });
    }
};

TEST_F(Flash, MainTimeInWaveformModePicksTheFirstDivisorThatFits)
{
    go([] {
        flash_cfg c{};
        c.main_wave = 1;
        flash_set_cfg(&c);
        // 10 ms: divisor 1 needs 122 bits, divisor 2 needs 61: pattern 3 (61 leading ones).
        ASSERT_EQ(flash_setup_main_time(10), 0);
        flash_wave_rec w{};
        flash_get_wave(&w);
        EXPECT_EQ(w.channel, FLASH_WAVE_CHANNEL);
        EXPECT_EQ(w.divider, 24000000u / 2);
        EXPECT_EQ(w.length, 64u);
        EXPECT_EQ(w.pattern_hi, 0xffffffffu);
        EXPECT_EQ(w.pattern_lo, 0xfffffff8u);
        EXPECT_EQ(table_word(FLASH_WAVE_CHANNEL, 0), 0xffffffffu);
        EXPECT_EQ(table_word(FLASH_WAVE_CHANNEL, 1), 0xfffffff8u);
        // 0 ms: the empty pattern of length 1.
        ASSERT_EQ(flash_setup_main_time(0), 0);
        flash_get_wave(&w);
        EXPECT_EQ(w.length, 1u);
        EXPECT_EQ(w.pattern_hi | w.pattern_lo, 0u);
        EXPECT_EQ(w.divider, 24000000u);
        // Longer than 64 bits at the largest divisor: refused with the message.
        c.pre_wave = 1;
        flash_set_cfg(&c);
        EXPECT_EQ(flash_setup_pre_time(30000), -1);
        EXPECT_EQ(flash_setup_main_time(30000), -1);
        // The timed-pulse mode programs nothing and answers 0.
        c.main_wave = 0;
        flash_set_cfg(&c);
        const UW before = (flash_get_wave(&w), w.count);
        EXPECT_EQ(flash_setup_main_time(10), 0);
        flash_get_wave(&w);
        EXPECT_EQ(w.count, before);
    });
    EXPECT_TRUE(printed("---- Can not reach target pre flash time ---"));
    EXPECT_TRUE(printed("---- Can not reach target main flash time ---"));
}

TEST_F(Flash, PulseByStrength)
{
    go([] {
        EXPECT_EQ(flash_get_pulse_width(0), 2688u);
        EXPECT_EQ(flash_get_pulse_width(1), 2645u);
        EXPECT_EQ(flash_get_pulse_width(2), 2602u);
        // Timed pulse: the pulse of the strength in timer ticks; the index stored.
        ASSERT_EQ(flash_setup_main_pulse(1), 0);
        EXPECT_EQ(flash_get_pulse_ticks(), 1835u * (clk_get_apb_freq() / 1000000u));
        EXPECT_EQ(flash_get_pulse_us(), 2645u);
        ASSERT_EQ(flash_setup_pre_pulse(3), 0);
        flash_cfg c{};
        flash_get_cfg(&c);
        EXPECT_EQ(c.main_index, 1);
        EXPECT_EQ(c.pre_index, 3);
        // A strength above 96 is refused before any table is read; the configuration stays.
        EXPECT_EQ(flash_setup_main_pulse(97), -1);
        EXPECT_EQ(flash_setup_pre_pulse(0xffff), -1);
        flash_get_cfg(&c);
        EXPECT_EQ(c.main_index, 1);
        // Waveform: the width's pattern at the first divisor that holds it.
        c.main_wave = 1;
        flash_set_cfg(&c);
        ASSERT_EQ(flash_setup_main_pulse(0), 0);
        flash_wave_rec w{};
        flash_get_wave(&w);
        // 2688 us: divisor 1 needs 33 bits.
        EXPECT_EQ(w.divider, 24000000u);
        EXPECT_EQ(w.pattern_hi, 0xffffffffu);
        EXPECT_EQ(w.pattern_lo, 0x80000000u);
        flash_set_mode(7);
        flash_get_cfg(&c);
        EXPECT_EQ(c.mode, 7);
    });
    EXPECT_TRUE(printed("[PHOTO_FLASH] setup main-flash pulse width : 2645 us"));
    EXPECT_TRUE(printed("[PHOTO_FLASH] setup pre-flash pulse width : 2560 us"));
}

int g_e1, g_e2;
void e1() { g_e1++; }
void e2() { g_e2++; }

TEST_F(Flash, NoFlashPinAndTheHookTable)
{
    go([] {
        flash_init();
        EXPECT_EQ(flash_strobe_control(1), -1);
        EXPECT_EQ(flash_fire(1), -1);
        EXPECT_EQ(flash_fire_pre(1), -1);
        EXPECT_EQ(flash_set_led_flash(), -1);
        g_e1 = g_e2 = 0;
        static flash_hook h[5] = {{e1, 1, e2, 1}, {e1, 0, e2, 1}, {e1, 1, e2, 0}, {e1, 1, e2, 1}, {e1, 1, e2, 1}};
        for (int i = 0; i < 4; i++) EXPECT_EQ(flash_hook_register(&h[i]), 0);
        EXPECT_EQ(flash_hook_register(&h[4]), -1) << "a fifth registration";
        EXPECT_EQ(flash_hook_run(1), 0);
        EXPECT_EQ(flash_hook_run(2), 0);
        EXPECT_EQ(flash_hook_run(3), -1);
        EXPECT_EQ(g_e1, 3);
        EXPECT_EQ(g_e2, 3);
        EXPECT_EQ(flash_hook_unregister(&h[4]), -1);
        EXPECT_EQ(flash_hook_unregister(&h[0]), 0);
        EXPECT_EQ(flash_hook_register(&h[4]), 0);
    });
    EXPECT_TRUE(printed("flash_init, PHOTO_FLASH_GPIO undefined!!!"));
    EXPECT_TRUE(printed("flash_strobe_control, PHOTO_FLASH_GPIO undefined!!!"));
    EXPECT_TRUE(printed("flash_set_led_flash , PHOTO_FLASH_GPIO undefined"));
}

TEST_F(Flash, BusyWaitsOnTimer3EndInVirtualTime)
{
    go([] {
        hwtimer3_set(0xffffffffu, 0xffffffffu);
        hwtimer3_start();
        UW t0 = ms_now();
        flash_delay_us(5000);
        UW t1 = ms_now();
        EXPECT_GE(t1 - t0, 5u);
        EXPECT_LE(t1 - t0, 7u);
        hwtimer3_stop();
        // The wait timer: loaded with 3 ms and no reload, it ends when the counter reaches 0.
        hwtimer3_set(3 * (clk_get_apb_freq() / 1000), 0);
        t0 = ms_now();
        flash_wait_timer();
        t1 = ms_now();
        EXPECT_EQ(hwtimer3_count(), 0u);
        EXPECT_GE(t1 - t0, 3u);
        EXPECT_LE(t1 - t0, 4u);
    });
}

UW g_shutter_at, g_strobe_at;
void on_shutter()
{
    g_shutter_at = ms_now();
    msh_shutter_timer_handler();
}
void on_strobe()
{
    g_strobe_at = ms_now();
    msh_strobe_timer_handler();
}

TEST_F(Flash, ShutterAndStrobeTimersFireOnceAtTheirTime)
{
    go([] {
        EXPECT_EQ(msh_hwtmr_open(3, 1000, on_shutter), 0);
        EXPECT_EQ(hwtimer_register(6, HWTIMER_UNIT_US, 10, on_shutter), 0) << "type 3 took no timer";
        ASSERT_EQ(hwtimer_unregister(6), 0);
        g_shutter_at = g_strobe_at = 0;
        ASSERT_EQ(msh_hwtmr_open(MSH_TIMER_SHUTTER, 20000, on_shutter), 0);
        ASSERT_EQ(msh_hwtmr_open(MSH_TIMER_STROBE, 8000, on_strobe), 0);
        msh_ctrl_arm_strobe(1);
        const UW t0 = ms_now();
        msh_ctrl_start(0);
        dly_tsk(100);
        EXPECT_EQ(g_shutter_at - t0, 20u);
        EXPECT_EQ(g_strobe_at - t0, 8u);
        // Each stopped itself after its one expiry.
        const UW s = g_shutter_at;
        dly_tsk(100);
        EXPECT_EQ(g_shutter_at, s);
        msh_ctrl_stop(1, 1);   // a != 0 without bit 2: kept
        EXPECT_EQ(hwtimer_register(6, HWTIMER_UNIT_US, 10, on_shutter), -1);
        msh_ctrl_stop(0, 1);
        EXPECT_EQ(msh_hwtmr_close(MSH_TIMER_STROBE), 0);
        EXPECT_EQ(msh_hwtmr_open(MSH_TIMER_SHUTTER, 1000, on_shutter), 0);
        EXPECT_EQ(msh_hwtmr_close(MSH_TIMER_SHUTTER), 0);
        // Bit 1 keeps them stopped.
        g_shutter_at = 0;
        ASSERT_EQ(msh_hwtmr_open(MSH_TIMER_SHUTTER, 1000, on_shutter), 0);
        msh_ctrl_start(2);
        dly_tsk(20);
        EXPECT_EQ(g_shutter_at, 0u);
        msh_hwtmr_close(MSH_TIMER_SHUTTER);
    });
    EXPECT_TRUE(printed("[MSH]HWTMR_Close //"));
    EXPECT_TRUE(printed("[M_STB]HWTMR_Fire //"));
}

std::vector<std::vector<UW>> g_msgs;
void listen(UW id, UW p1, UW p2) { g_msgs.push_back({id, p1, p2}); }
int g_isr_post = 99;
void post_from_timer()
{
    g_isr_post = rec_msg_post(0xba001234u, 5, 6);
    hwtimer_disable(5);
}

TEST_F(Flash, RecorderMessages)
{
    go([] {
        mw_registry_reset();
        recorder_fake &r = recorder_fake::get();
        r.install();
        rec_still_notify(3, 77);
        rec_still_assign_rawcap(0x1000, 2);
        ASSERT_EQ(r.calls.size(), 2u);
        EXPECT_EQ(r.calls[0].cmd, REC_STILL_STAGE_CMD);
        EXPECT_EQ(r.calls[0].p1, 3u);
        EXPECT_EQ(r.calls[0].p2, 77u);
        EXPECT_EQ(r.calls[1].cmd, REC_STILL_RAWCAP_CMD);
        EXPECT_EQ(r.calls[1].p1, 0x1000u);
        ASSERT_EQ(mw_msgmgr_init(), 0);
        static mw_msgmgr_listener l = {1, MSGMGR_GROUP_ANY, MSGMGR_SUB_ANY, listen, nullptr};
        ASSERT_EQ(mw_msgmgr_add_listener(&l), 0);
        g_msgs.clear();
        EXPECT_EQ(rec_msg_post(0xba001233u, 1, 2), 0);
        ASSERT_EQ(hwtimer_register(5, HWTIMER_UNIT_US, 500, post_from_timer), 0);
        hwtimer_enable(5);
        dly_tsk(20);
        hwtimer_unregister(5);
        EXPECT_EQ(g_isr_post, 0);
        ASSERT_EQ(g_msgs.size(), 2u);
        EXPECT_EQ(g_msgs[0], (std::vector<UW>{0xba001233u, 1, 2}));
        EXPECT_EQ(g_msgs[1], (std::vector<UW>{0xba001234u, 5, 6}));
        msh_dbg_printf(0, "hidden %d", 1);
        msh_dbg_printf(1, "shown %d", 2);
        msh_dbg_printf(1, "%s", "");
    });
    EXPECT_FALSE(printed("hidden 1"));
    EXPECT_TRUE(printed("shown 2"));
}

}  // namespace
