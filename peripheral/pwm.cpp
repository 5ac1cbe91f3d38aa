// PWM driver: channel 0 in its own block, channels 1-4 in two pairs of the shared block.
#include <string.h>

#include <arch/hal.h>
#include <core/print.h>
#include <system/services.h>
#include <zq4/io.h>
#include <zq4/regs/pwm.h>

#include "peripheral/gpio.h"
#include "peripheral/peripheral.h"
#include "peripheral/pwm.h"
#include "plock.h"

static_assert(sizeof(pwm_cfg) == 20, "PWM channel configuration is 20 bytes");
static_assert(sizeof(pwm_state) == 128, "PWM state is 128 bytes");

namespace {

pwm_state pwm;

// Indexed by channel. Channels 1 and 2 form one pair and 3 and 4 the other, which is how program
// finds a channel's partner.
constexpr uint32_t channel_pin[PWM_CHANNELS] = {16, 45, 46, 50, 51};

// The channels' dividers were computed from the clock the driver kept: keep the new one.
void pwm_clock_changed(void *, uint32_t, uint32_t) { pwm.clock = clk_get_apb_freq(); }

// The common checks: initialised, and a known channel.
bool usable(UW id, const char *fn)
{
    if (!pwm.initialised) {
        log_printf("%s() called before pwm_init() is done", fn);
        return false;
    }
    if (id >= PWM_CHANNELS) {
        log_printf("Unknow PWM ID");
        return false;
    }
    return true;
}

// Sources 1 and 2 share the sensor reference; 0 and unknown values fall back to the APB clock.
UW source_freq(UB source)
{
    switch (source) {
    case 1:
    case 2: return clk_get_sensor_ref();
    case 3: return clk_get_ref_freq();
    default: return clk_get_apb_freq();
    }
}

// Channel 0's period takes effect only once the register reads back what was written.
void write_period0(uint32_t word)
{
    do
        writel(PWM0_BASE + PWM0_PERIOD, word);
    while (readl(PWM0_BASE + PWM0_PERIOD) != word);
}

bool enabled0() { return (readl(PWM0_BASE + PWM0_ENABLE) & 1u) != 0; }

// Expects count, high and low to be at least 1, as pwm_config ensures, because each is stored
// minus one and a 0 would wrap. A count of 1 gives divider 0, and 5 gives 8.
void program(UW id, const pwm_cfg &c)
{
    const uint32_t divider = (c.count - 1) * 2;
    if (id == 0) {
        // High 100 and low 300 give 99 in the upper half and 299 in the lower, 0x0063012b.
        const uint32_t word = (static_cast<uint32_t>(c.high - 1) << 16) | static_cast<uint16_t>(c.low - 1);
        if (enabled0()) {
            write_period0(word);
            writel(PWM0_BASE + PWM0_SHADOW, word);
            writel(PWM0_BASE + PWM0_DIVIDER, divider);
        } else {
            // A stopped channel has its divider held at 0 while period and shadow are loaded; the
            // real divider goes in last.
            writel(PWM0_BASE + PWM0_DIVIDER, 0);
            writel(PWM0_BASE + PWM0_PERIOD, word);
            writel(PWM0_BASE + PWM0_SHADOW, word);
            writel(PWM0_BASE + PWM0_DIVIDER, divider);
        }
        return;
    }
    // Here the high time starts at bit 10, which leaves ten bits for low - 1: high 10 and low 30
    // give 0x241d.
    const uint32_t word = (static_cast<uint32_t>(c.high - 1) << 10) | static_cast<uint16_t>(c.low - 1);
    writel(PWMX_BASE + PWMX_PERIOD(id), word);
    // A pair shares bit 31: the pair's first control word always gets it, the second takes the
    // pair flag of this configuration.
    const UW first = id <= 2 ? 1 : 3, second = first + 1;
    // The divider shares the control word with the enable and pair bits. Enable is written as 0,
    // so channels 1 to 4 stop on every configuration, even one made through pwm_set_period, and
    // need pwm_enable again. Channel 0 has a separate enable register and keeps running.
    const uint32_t own = divider & ~(PWMX_ENABLE | PWMX_PAIR);
    const uint32_t keep31 = readl(PWMX_BASE + PWMX_CTRL(id)) & PWMX_PAIR;
    writel(PWMX_BASE + PWMX_CTRL(id), own | keep31);
    setbitsl(PWMX_BASE + PWMX_CTRL(first), PWMX_PAIR);
    if (c.pair == 1) {
        setbitsl(PWMX_BASE + PWMX_CTRL(second), PWMX_PAIR);
        // A paired configuration also drives the partner's pin: configuring channel 4 switches pin
        // 50 of channel 3 to the hardware function.
        gpio_config_pin(channel_pin[id == first ? second : first], GPIO_FUNC_HW);
    } else {
        clrbitsl(PWMX_BASE + PWMX_CTRL(second), PWMX_PAIR);
    }
}

}  // namespace

extern "C" void pwm_init(void)
{
    if (pwm.initialised)
        return;
    memset(&pwm, 0, sizeof pwm);
    pwm.clock = clk_get_apb_freq();
    const T_CSEM csem = {TA_TFIFO, 1, 1};
    const ER_ID sem = acre_sem(&csem);
    pwm.sem = sem > 0 ? static_cast<ID>(sem) : 0;
    clk_notify_register(pwm_clock_changed, nullptr, CLK_NOTIFY_CORE);
    // Set last, so usable refuses calls until the state and semaphore are in place. A second
    // pwm_init returns early and keeps the channels' settings.
    pwm.initialised = 1;
}

extern "C" const pwm_state *pwm_get_state(void) { return &pwm; }

extern "C" int pwm_config(UW id, pwm_cfg *cfg)
{
    if (!usable(id, "pwm_config") || cfg == nullptr)
        return -1;
    // These defaults are written into the caller's structure. Divisor 0 must go before the
    // division below, and count 0 before program subtracts 1.
    if (cfg->divisor == 0)
        cfg->divisor = 1;
    if (cfg->count == 0)
        cfg->count = 1;
    if (cfg->high == 0 || cfg->low == 0) {
        log_printf("pwm_config(): high and low times must be at least 1");
        return -1;
    }
    clk_reg_write(cfg->clock_source);
    const UW freq = source_freq(cfg->clock_source);
    // One frequency is kept for the whole driver, that of the channel configured last.
    pwm.clock = freq;
    hal_set_pwm_clock_freq(freq / cfg->divisor);
    // This wait makes pwm_config, and the two setters built on it, callable from tasks only.
    wai_sem(pwm.sem);
    pwm.cfg[id] = *cfg;
    // Later levels are measured against this total, so it should equal high + low if pwm_set_lvl
    // is to keep the period.
    pwm.period_total[id] = cfg->period_total;
    gpio_config_pin(channel_pin[id], GPIO_FUNC_HW);
    program(id, *cfg);
    sig_sem(pwm.sem);
    return 0;
}

extern "C" int pwm_get_config(UW id, pwm_cfg *out)
{
    if (!usable(id, "pwm_get_config") || out == nullptr)
        return -1;
    peri::plock lk = peri::plock_enter();
    *out = pwm.cfg[id];
    peri::plock_leave(lk);
    return 0;
}

extern "C" int pwm_set_period(UW id, UH high, UH low, UH total)
{
    pwm_cfg c;
    if (pwm_get_config(id, &c) != 0)
        return -1;
    c.high = high;
    c.low = low;
    c.period_total = total;
    return pwm_config(id, &c);
}

// Changes the clock fields of the stored configuration and applies it all again. A channel never
// configured has high and low times of 0, so pwm_config refuses it.
extern "C" int pwm_set_clock(UW id, UW divisor, UW count, UB byte16, UH pair)
{
    pwm_cfg c;
    if (pwm_get_config(id, &c) != 0)
        return -1;
    c.divisor = divisor;
    c.count = count;
    c.byte16 = byte16;
    c.pair = pair;
    return pwm_config(id, &c);
}

extern "C" int pwm_enable(UW id)
{
    if (!usable(id, "pwm_enable"))
        return -1;
    // Channels 3 and 4 need the same two plain outputs, 33 and 34, that the pin-pattern driver
    // sets for its last unit.
    if (id == 3 || id == 4) {
        gpio_config_pin(33, GPIO_FUNC_OUT);
        gpio_config_pin(34, GPIO_FUNC_OUT);
    }
    peri::plock lk = peri::plock_enter();
    if (id == 0)
        writel(PWM0_BASE + PWM0_ENABLE, 1);
    else
        setbitsl(PWMX_BASE + PWMX_CTRL(id), PWMX_ENABLE);
    peri::plock_leave(lk);
    return 0;
}

extern "C" int pwm_disable(UW id)
{
    if (!usable(id, "pwm_disable"))
        return -1;
    peri::plock lk = peri::plock_enter();
    if (id == 0)
        writel(PWM0_BASE + PWM0_ENABLE, 0);
    else
        clrbitsl(PWMX_BASE + PWMX_CTRL(id), PWMX_ENABLE);
    peri::plock_leave(lk);
    return 0;
}

// Reads the high time from the register, so it also sees levels set by pwm_set_lvl. Stored times
// start at 1, so 0 can only mean that the driver is not initialised.
extern "C" UW pwm_get_lvl(UW id)
{
    if (!pwm.initialised) {
        log_printf("pwm_get_lvl() called before pwm_init() is done");
        return 0;
    }
    if (id >= PWM_CHANNELS) {
        log_printf("Unknow PWM ID");
        return 0xffff;
    }
    if (id == 0)
        return (readl(PWM0_BASE + PWM0_PERIOD) >> 16) + 1;
    return ((readl(PWMX_BASE + PWMX_PERIOD(id)) >> 10) & 0xffffu) + 1;
}

// Moves the high time within a fixed period: with a total of 400, level 100 stores 99 and 299. The
// stored configuration is not updated, so a later pwm_set_clock brings back the configured high
// and low times.
extern "C" int pwm_set_lvl(UW id, UW level)
{
    if (!usable(id, "pwm_set_lvl"))
        return -1;
    peri::plock lk = peri::plock_enter();
    const UW total = pwm.period_total[id];
    // Both fields hold a time minus one: a level of 0 or of the whole period would wrap into
    // the other field.
    if (level < 1 || level + 1 > total) {
        peri::plock_leave(lk);
        log_printf("pwm_set_lvl(): level %u outside 1-%u", static_cast<unsigned>(level),
                   static_cast<unsigned>(total > 0 ? total - 1 : 0));
        return -1;
    }
    if (id == 0) {
        const uint32_t word = ((level - 1) << 16) | (total - level - 1);
        if (enabled0()) {
            write_period0(word);
            writel(PWM0_BASE + PWM0_SHADOW, word);
        } else {
            writel(PWM0_BASE + PWM0_PERIOD, word);
        }
    } else {
        writel(PWMX_BASE + PWMX_PERIOD(id), ((level - 1) << 10) | (total - level - 1));
    }
    peri::plock_leave(lk);
    return 0;
}
