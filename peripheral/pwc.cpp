// Power controller helpers (register layout in zq4/regs/pwc.h).
#include <zq4/io.h>
#include <zq4/regs/pwc.h>

#include "peripheral/pwc.h"

// The wake-up functions pass these masks to and from the registers without translating them, so
// the two sets of constants must stay equal.
static_assert(PWC_WKUP_SRC_USB == PWC_WKUP_USB && PWC_WKUP_SRC_SDCARD == PWC_WKUP_SDCARD &&
                  PWC_WKUP_SRC_ETHERNET == PWC_WKUP_ETHERNET,
              "the wake-up bits are the register's");

namespace {

uint32_t reg(uint32_t off) { return readl(PWC_BASE + off); }
void reg(uint32_t off, uint32_t v) { writel(PWC_BASE + off, v); }

constexpr uint32_t pull_lines = 32 * PWC_PULL_WORDS;

// Sets or clears the line's bit in word line / 32 of the bank.
int pull_bit(uint32_t (*word_off)(uint32_t), uint32_t line, int on)
{
    if (line >= pull_lines)
        return -1;
    const uint32_t off = word_off(line / 32), m = 1u << (line % 32);
    reg(off, on ? reg(off) | m : reg(off) & ~m);
    return 0;
}

}  // namespace

extern "C" int pwc_forced_off(void) { return (reg(PWC_FORCED_OFF) & 1u) ? 1 : 0; }

extern "C" int pwc_battery_low(void) { return (reg(PWC_BATTERY) & PWC_BATTERY_LOW) ? 1 : 0; }

extern "C" int pwc_seq_pin_ctrl(uint32_t pin, int on)
{
    if (pin >= PWC_SEQ_PINS)
        return -1;
    // Setting and clearing have separate registers for each pin; a 1 is written in both cases, and
    // on only selects which one.
    reg(on ? PWC_SEQ_SET(pin) : PWC_SEQ_CLEAR(pin), 1);
    return 0;
}

extern "C" uint32_t pwc_get_wkup_status(void) { return reg(PWC_WKUP_STATUS) & PWC_WKUP_MASK; }

extern "C" void pwc_clr_wkup_status(void) { reg(PWC_WKUP_CLEAR, PWC_WKUP_MASK); }

// Replaces the whole enable register, so sources enabled earlier but absent from mask are dropped.
// Pass all wanted sources in one call.
extern "C" void pwc_enable_wkup(uint32_t mask) { reg(PWC_WKUP_ENABLE, mask); }

extern "C" int gpio_set_pull_enable(uint32_t line, int on) { return pull_bit(PWC_PULL_ENABLE, line, on); }

extern "C" int gpio_set_pull_dir(uint32_t line, int up) { return pull_bit(PWC_PULL_DIR, line, up); }
