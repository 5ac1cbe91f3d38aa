// GPIO pins 0-127 in four banks of 32.
#include <zq4/io.h>

#include "boot/platform.h"
#include "boot_regs.h"

namespace {

// Drives pins by changing one bit in a bank's registers, with the bank and the bit both worked out
// from the pin number. Pin 77 is bit 13 of bank 2, and numbers above 127 wrap round to the first
// banks. gpio_init sets every bank to a known state, the gpio_config functions then hand single
// pins to a peripheral or to software, and the data functions act on pins set up that way.
uint32_t bank_reg(uint32_t pin, uint32_t off) { return bootp::gpio_base[(pin / 32) & 3] + off; }
uint32_t pin_bit(uint32_t pin) { return 1u << (pin % 32); }

}  // namespace

extern "C" {

void gpio_init(void) {
    // Pins 9-13 and 17 of bank 0 and pins 126-127 are software pins; every other pin belongs to
    // its peripheral.
    constexpr uint32_t function[4] = {0xfffdc1ffu, 0xffffffffu, 0xffffffffu, 0x3fffffffu};
    for (unsigned b = 0; b < 4; b++) {
        const uint32_t base = bootp::gpio_base[b];
        writel(base + GPIO_FUNCTION, function[b]);
        writel(base + GPIO_DATA, 0);
        writel(base + GPIO_DIR, 0);
        // Software pins also start with their mask bit clear, so they still need a gpio_config_sw
        // call.
        writel(base + GPIO_MASK, 0);
        writel(base + GPIO_ENABLE, 0xffffffffu);
    }
    for (uint32_t i = 0; i < 5; i++) {
        writel(bootp::pad_block + 0x80 + 4 * i, 0);
        writel(bootp::pad_block + 0x94 + 4 * i, 0);
    }
    writel(bootp::pad_block + 0x54, 0);
    writel(bootp::pad_block + 0x58, 0);
}

void gpio_config_hw(uint32_t pin) {
    setbitsl(bank_reg(pin, GPIO_FUNCTION), pin_bit(pin));
    clrbitsl(bank_reg(pin, GPIO_MASK), pin_bit(pin));
}

void gpio_config_sw_in(uint32_t pin) {
    clrbitsl(bank_reg(pin, GPIO_DIR), pin_bit(pin));
    clrbitsl(bank_reg(pin, GPIO_FUNCTION), pin_bit(pin));
    setbitsl(bank_reg(pin, GPIO_MASK), pin_bit(pin));
}

void gpio_config_sw_out(uint32_t pin) {
    // The direction is set before software takes the pin over, so it is already an output at that
    // moment.
    setbitsl(bank_reg(pin, GPIO_DIR), pin_bit(pin));
    clrbitsl(bank_reg(pin, GPIO_FUNCTION), pin_bit(pin));
    setbitsl(bank_reg(pin, GPIO_MASK), pin_bit(pin));
}

void gpio_set(uint32_t pin) { setbitsl(bank_reg(pin, GPIO_DATA), pin_bit(pin)); }
void gpio_clr(uint32_t pin) { clrbitsl(bank_reg(pin, GPIO_DATA), pin_bit(pin)); }
int gpio_get(uint32_t pin) { return (readl(bank_reg(pin, GPIO_DATA)) & pin_bit(pin)) ? 1 : 0; }

}  // extern "C"
