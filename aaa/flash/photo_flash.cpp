// The photo flash and the snapshot timers (see aaa/photo_flash.h).
#include "aaa/photo_flash.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <arch/hal.h>
#include <core/print.h>
#include <peripheral/hwtimer.h>
#include <peripheral/pinpat.h>

#include "aaa/lens.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"

namespace {

// Turns a flash strength or a time into a pulse, and holds the hooks and timers used around a
// still shot. A pulse is either a pattern of leading one bits played on a pin channel or a count
// of timer ticks, chosen separately for pre and main flash by the wave setting in M.cfg. The
// strength tables are built on first use and kept in T. M keeps the configuration, the latest
// wave, and the strobe sink and ready source that other code installs.
constexpr UW DIVISORS[FLASH_DIVISORS] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4095};

struct wave_entry {
    UW clock, lo, hi, length;
};

struct tables {
    UH width_index[FLASH_STRENGTH_MAX + 1];
    UH width[FLASH_WIDTH_ENTRIES];   // tenths of a microsecond
    UH pulse_us[FLASH_STRENGTH_MAX + 1];
    wave_entry wave[FLASH_WIDTH_ENTRIES];
    bool built = false;
};
tables T;

struct module {
    flash_cfg cfg{};
    UB timer_clock_cached = 0, wait_clock_cached = 0;
    UW pulse_ticks = 0, pulse_us = 0, timer_hz = 0, wait_hz = 0, divider = 0;
    double timer_per_us = 0, wait_per_us = 0;
    flash_wave_rec wave{FLASH_WAVE_CHANNEL, FLASH_WAVE_SLOT, 0, 0, 0, 0, 0};
    const flash_hook *hooks[FLASH_HOOKS]{};
    UB strobe_armed = 0;
    UW (*ready)(void) = nullptr;
    void (*strobe)(UW on) = nullptr;
};
module M;

// Pattern k: 64 - k leading one bits.
void pattern(UW k, UW *lo, UW *hi)
{
    const UW ones = 64 - k;
    // Zero and 64 ones are handled apart because shifting a 64-bit value by 64 is undefined. Three
    // ones give hi = 0xe0000000 and lo = 0.
    const uint64_t p = ones == 0 ? 0 : ones >= 64 ? ~uint64_t(0) : ~uint64_t(0) << (64 - ones);
    *lo = UW(p), *hi = UW(p >> 32);
}

// The bits of a pulse of `us` at divisor f, rounded (41 f is half a bit of 82 f us).
UW bits_of(UW f, uint64_t us) { return UW((41ull * f + us) / (82ull * f)); }

void build_tables()
{
    if (T.built) return;
    for (UW s = 0; s <= FLASH_STRENGTH_MAX; s++) T.width_index[s] = UH(s);
    // The widths fall by about 1.6 % per index from 2.688 ms.
    T.width[0] = 26880, T.width[1] = 26453, T.width[2] = 26026;
    for (UW i = 3; i < FLASH_WIDTH_ENTRIES; i++) T.width[i] = UH((UW(T.width[i - 1]) * 26026 + 26453 / 2) / 26453);
    T.pulse_us[0] = 2000, T.pulse_us[1] = 1835, T.pulse_us[2] = 1682, T.pulse_us[3] = 1543;
    for (UW s = 4; s <= FLASH_STRENGTH_MAX; s++) T.pulse_us[s] = UH((UW(T.pulse_us[s - 1]) * 11 + 6) / 12);
    for (UW w = 0; w < FLASH_WIDTH_ENTRIES; w++) {
        const uint64_t us = T.width[w] / 10;
        wave_entry &e = T.wave[w];
        e = {DIVISORS[FLASH_DIVISORS - 1], 0, 0, 64};
        // The divisors ascend, so the first that fits in 64 bits gives the finest steps. 2688 us
        // at divisor 1 is 33 bits.
        for (UW f : DIVISORS) {
            const UW n = bits_of(f, us);
            if (n > 64) continue;
            e.clock = f;
            pattern(64 - n, &e.lo, &e.hi);
            break;
        }
    }
    T.built = true;
}

int program_channel(UW lo, UW hi, UW length, UW divider)
{
    M.divider = divider;
    // Holds the latest request, with the count raised even if the channel then refuses it.
    M.wave = {FLASH_WAVE_CHANNEL, FLASH_WAVE_SLOT, lo, hi, length, divider, M.wave.count + 1};
    const UW words[2] = {hi, lo};   // the leading bits play first
    pinpat_cfg c{};
    c.rate = divider ? FLASH_BASE_CLOCK / divider : 0;
    return pinpat_config_wave(FLASH_WAVE_CHANNEL, words, length > 32 ? 2 : 1, &c) == 0 ? 0 : -1;
}

// Only wave setting 1 programs the channel; another one turns the strength into timer ticks. The
// index is stored last, so a refused strength or channel leaves the former one in M.cfg.
int setup_pulse(UW strength, bool main)
{
    build_tables();
    // The width index is only looked up for a strength that has one.
    if (strength > FLASH_STRENGTH_MAX) return -1;
    const UW wi = T.width_index[strength];
    M.pulse_us = T.width[wi < FLASH_WIDTH_ENTRIES ? wi : FLASH_WIDTH_ENTRIES - 1] / 10;
    const UH wave = main ? M.cfg.main_wave : M.cfg.pre_wave;
    if (wave == 1) {
        if (wi >= FLASH_WIDTH_ENTRIES) return -1;
        const wave_entry &e = T.wave[wi];
        if (program_channel(e.lo, e.hi, e.length, FLASH_BASE_CLOCK / e.clock) != 0) return -1;
    } else {
        flash_pulse_ticks(T.pulse_us[strength]);
    }
    (main ? M.cfg.main_index : M.cfg.pre_index) = UH(strength);
    log_printf(main ? "\n\n[PHOTO_FLASH] setup main-flash pulse width : %3d us \n\n"
                    : "\n\n[PHOTO_FLASH] setup pre-flash pulse width : %3d us \n\n",
               int(M.pulse_us));
    return 0;
}

// 10 ms is 122 bits at divisor 1, which is too many, and 61 at divisor 2, which is used. The
// longest time that fits is 21658 ms; beyond it the channel is left as it was.
int setup_time(UW ms, bool main)
{
    const UH wave = main ? M.cfg.main_wave : M.cfg.pre_wave;
    if (wave != 1) {
        flash_pulse_ticks(0);
        return 0;
    }
    for (UW f : DIVISORS) {
        const UW n = bits_of(f, uint64_t(ms) * 1000);
        if (n > 64) continue;
        UW lo = 0, hi = 0;
        if (n) pattern(64 - n, &lo, &hi);
        return program_channel(lo, hi, n ? 64 : 1, FLASH_BASE_CLOCK / f);
    }
    log_printf(main ? "---- Can not reach target main flash time ---" : "---- Can not reach target pre flash time ---");
    return -1;
}

// 0 stands for an unknown type; the msh_hwtmr calls then return 0 without touching a timer.
UW msh_timer(UW type) { return type == MSH_TIMER_SHUTTER ? MSH_HWTIMER_SHUTTER : type == MSH_TIMER_STROBE ? MSH_HWTIMER_STROBE : 0; }

}  // namespace

extern "C" {

void flash_init(void) { log_printf("flash_init, PHOTO_FLASH_GPIO undefined!!!"); }

// Returns 0 once the sink has been called, whatever came of it. The calibration passes 0 for the
// pre-flash and 1 for the main flash.
int flash_strobe_control(UW on)
{
    if (M.strobe) {
        M.strobe(on);
        return 0;
    }
    log_printf("flash_strobe_control, PHOTO_FLASH_GPIO undefined!!!");
    return -1;
}

// Drives nothing; the calibration ignores the -1 and carries on.
int flash_fire(UW) { return -1; }
int flash_fire_pre(UW) { return -1; }

int flash_set_led_flash(void)
{
    log_printf("flash_set_led_flash , PHOTO_FLASH_GPIO undefined");
    return -1;
}

UW flash_get_pulse_width(UW strength)
{
    build_tables();
    if (strength > FLASH_STRENGTH_MAX) return 0;
    const UW wi = T.width_index[strength];
    return wi < FLASH_WIDTH_ENTRIES ? T.width[wi] / 10u : 0u;
}

int flash_setup_main_pulse(UW strength) { return setup_pulse(strength, true); }
int flash_setup_pre_pulse(UW strength) { return setup_pulse(strength, false); }
int flash_setup_main_time(UW ms) { return setup_time(ms, true); }
int flash_setup_pre_time(UW ms) { return setup_time(ms, false); }

void flash_get_cfg(flash_cfg *out) { *out = M.cfg; }
void flash_set_cfg(const flash_cfg *in) { M.cfg = *in; }
void flash_set_mode(UH mode) { M.cfg.mode = mode; }

// The clock is read once and kept, so a later change of the APB frequency is not seen until
// flash_forget.
void flash_pulse_ticks(UW us)
{
    if (!M.timer_clock_cached) {
        M.timer_hz = clk_get_apb_freq();
        M.timer_per_us = double(M.timer_hz) / 1e6;
        M.timer_clock_cached = 1;
    }
    M.pulse_ticks = UW(double(us) * M.timer_per_us);
}

UW flash_get_pulse_ticks(void) { return M.pulse_ticks; }
UW flash_get_pulse_us(void) { return M.pulse_us; }

// A busy wait on hardware timer 3, which must already be running: with a standing counter it would
// not end unless us is 0.
void flash_delay_us(UW us)
{
    if (!M.wait_clock_cached) {
        M.wait_hz = clk_get_apb_freq();
        M.wait_per_us = double(M.wait_hz) / 1e6;
        M.wait_clock_cached = 1;
    }
    const uint64_t want = uint64_t(double(us) * M.wait_per_us);
    uint64_t moved = 0;
    UW last = hwtimer3_count();
    while (moved < want) {
        // Going from 10 through a reload to 990 counts 11 ticks. Those already run after the
        // reload are left out, which lengthens the wait rather than shortening it.
        const UW now = hwtimer3_count();
        // The counter counts down; a reload shows as a step up (counted as the ticks to 0).
        moved += now <= last ? last - now : last + 1;
        last = now;
    }
}

// The interrupt is masked so that the expiry is seen by polling and not by a handler; the timer
// stops before it is unmasked.
void flash_wait_timer(void)
{
    dis_int(FLASH_TIMER_IRQ);
    hwtimer3_start();
    UW last = hwtimer3_count();
    // To 0, or to a reload (a counter that reloads never sits at 0).
    for (UW now = last; now != 0; last = now) {
        now = hwtimer3_count();
        if (now > last) break;
    }
    hwtimer3_stop();
    ena_int(FLASH_TIMER_IRQ);
}

void flash_get_wave(flash_wave_rec *out) { *out = M.wave; }

// Without a source this is 0, so the calibration waits out its timeout before each fire.
UW flash_get_ready(void) { return M.ready ? M.ready() : 0u; }
void flash_set_ready_source(UW (*fn)(void)) { M.ready = fn; }
void flash_set_strobe_sink(void (*fn)(UW on)) { M.strobe = fn; }

// Keeps the pointer, so the hook must outlive its registration. A hook registered twice takes two
// slots, runs twice and needs two unregister calls; a full table gives -1.
int flash_hook_register(const flash_hook *h)
{
    if (!h) return -1;
    for (const flash_hook *&s : M.hooks)
        if (!s) {
            s = h;
            return 0;
        }
    return -1;
}

int flash_hook_unregister(const flash_hook *h)
{
    for (const flash_hook *&s : M.hooks)
        if (h && s == h) {
            s = nullptr;
            return 0;
        }
    return -1;
}

// Hooks run in slot order, which can differ from the order of registration because an emptied slot
// is filled again. Returns 0 even if none ran.
int flash_hook_run(UW event)
{
    if (event != 1 && event != 2) return -1;
    for (const flash_hook *h : M.hooks) {
        if (!h) continue;
        if (event == 1 && h->enable1 && h->event1) h->event1();
        if (event == 2 && h->enable2 && h->event2) h->event2();
    }
    return 0;
}

int msh_hwtmr_open(UW type, UW period_us, void (*handler)(void))
{
    const UW t = msh_timer(type);
    if (!t) return 0;
    return hwtimer_register(t, HWTIMER_UNIT_US, period_us, handler);
}

int msh_hwtmr_close(UW type)
{
    const UW t = msh_timer(type);
    return t ? hwtimer_unregister(t) : 0;
}

int msh_hwtmr_enable(UW type)
{
    const UW t = msh_timer(type);
    return t ? hwtimer_enable(t) : 0;
}

int msh_hwtmr_disable(UW type)
{
    const UW t = msh_timer(type);
    return t ? hwtimer_disable(t) : 0;
}

// One shot: the handler disables its own timer, after logging the count.
void msh_shutter_timer_handler(void)
{
    lens_mshutter_move(1);
    log_printf("[MSH]HWTMR_Close //%u", unsigned(hwtimer_count(MSH_HWTIMER_SHUTTER)));
    hwtimer_disable(MSH_HWTIMER_SHUTTER);
}

void msh_strobe_timer_handler(void)
{
    flash_strobe_control(1);
    log_printf("[M_STB]HWTMR_Fire //%u", unsigned(hwtimer_count(MSH_HWTIMER_STROBE)));
    hwtimer_disable(MSH_HWTIMER_STROBE);
}

// Stays armed from one msh_ctrl_start to the next until cleared here or by flash_forget.
void msh_ctrl_arm_strobe(UW armed) { M.strobe_armed = armed ? 1 : 0; }

void msh_ctrl_start(UW flags)
{
    if (flags & 2u) return;
    hwtimer_enable(MSH_HWTIMER_SHUTTER);
    if (M.strobe_armed) hwtimer_enable(MSH_HWTIMER_STROBE);
}

void msh_ctrl_stop(UW a, UW flags)
{
    // Flags 1 with a at 0, or flags 5 with any a, releases the shutter timer; flags 1 with a at 1
    // does not.
    if ((flags & 1u) && (a == 0 || (flags & 4u))) hwtimer_unregister(MSH_HWTIMER_SHUTTER);
}

// The Message Manager's post takes the interrupt variants in interrupt context.
int rec_msg_post(UW cmd, UW p1, UW p2) { return mw_msgmgr_post(cmd, p1, p2); }

int rec_still_notify(UW stage, UW arg) { return VQP_recorder_cmd(REC_STILL_STAGE_CMD, stage, arg); }
int rec_still_assign_rawcap(UW descriptor, UW stage) { return VQP_recorder_cmd(REC_STILL_RAWCAP_CMD, descriptor, stage); }

// The text is cut at 255 characters. Logging it through a plain string format keeps percent signs
// in it from being read as conversions again.
void msh_dbg_printf(UW level, const char *fmt, ...)
{
    static char buf[256];
    if (!level) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (buf[0]) log_printf("%s", buf);
}

// Clears the hooks, the sources, the configuration and the cached clocks. T stays, since its
// contents depend on constants alone.
void flash_forget(void) { M = module{}; }

}  // extern "C"
