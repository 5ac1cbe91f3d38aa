// GPIO pins: function, direction and level through the bank registers, with the CPU lock of the
// calling context around every read-modify-write (a handler may drive pins too).
#include <zq4/io.h>
#include <zq4/regs/gpio.h>
#include <zq4/regs/vic.h>

#include "peripheral/gpio.h"
#include "peripheral/peripheral.h"
#include "plock.h"

namespace {

constexpr uint32_t bank_base[GPIO_BANKS] = {GPIO0_BASE, GPIO1_BASE, GPIO2_BASE, GPIO3_BASE};

// Line 51 carries both the ADC's interrupt and GPIO bank 3's cascade (VIC1 line 19).
constexpr UW adc_line = 51;

uint32_t base_of(uint32_t pin) { return bank_base[pin / 32]; }
uint32_t bit_of(uint32_t pin) { return 1u << (pin % 32); }

void modify(uint32_t addr, uint32_t m, bool set)
{
    const uint32_t v = readl(addr);
    writel(addr, set ? v | m : v & ~m);
}

// The data register takes only the pins whose mask bit is set: narrow the mask to this pin for
// the write so that other outputs keep their latches, then put the mask back.
void drive(uint32_t pin, bool high)
{
    if (pin >= GPIO_PINS)
        return;
    const uint32_t b = base_of(pin), m = bit_of(pin);
    peri::plock lk = peri::plock_enter();
    const uint32_t mask = readl(b + GPIO_MASK);
    writel(b + GPIO_MASK, m);
    writel(b + GPIO_DATA, high ? m : 0);
    writel(b + GPIO_MASK, mask);
    peri::plock_leave(lk);
}

}  // namespace

extern "C" void gpio_init(void)
{
    for (uint32_t i = 0; i < GPIO_BANKS; i++) {
        const uint32_t b = bank_base[i];
        writel(b + GPIO_ENABLE, 1);
        writel(b + GPIO_FUNCTION, GPIO_FUNCTION_RESET[i]);
        writel(b + GPIO_MASK, 0);
        writel(b + GPIO_INT_ENABLE, 0);
        writel(b + GPIO_INT_CLEAR, 0xffffffffu);
    }
    irq_vic0_enable_lines(VIC0_CASCADE_MASK);
    // The ADC routine shares line 51 with bank 3's cascade: enabling it opens the cascade too,
    // which the pins of bank 3 (GPIO 91, a key) need.
    irq_config_type(adc_line, IRQ_TYPE_HIGH);
    if (irq_request(adc_line, IRQ_FLAG_MASK_RUN | IRQ_FLAG_SHARED, adc_irq_handler, nullptr) == 0)
        irq_enable(adc_line, adc_irq_handler);
}

extern "C" void gpio_config_pin(uint32_t pin, uint32_t func)
{
    if (pin >= GPIO_PINS)
        return;
    const uint32_t b = base_of(pin), m = bit_of(pin);
    peri::plock lk = peri::plock_enter();
    if (func == GPIO_FUNC_HW) {
        modify(b + GPIO_FUNCTION, m, true);
    } else {
        modify(b + GPIO_FUNCTION, m, false);
        modify(b + GPIO_DIR, m, func == GPIO_FUNC_OUT);
    }
    modify(b + GPIO_MASK, m, true);
    peri::plock_leave(lk);
}

extern "C" void gpio_set_pin(uint32_t pin) { drive(pin, true); }
extern "C" void gpio_clr_pin(uint32_t pin) { drive(pin, false); }

extern "C" uint32_t gpio_get_pin(uint32_t pin)
{
    if (pin >= GPIO_PINS)
        return 0;
    return (readl(base_of(pin) + GPIO_DATA) & bit_of(pin)) ? 1u : 0u;
}

extern "C" void gpio_read_pin(uint32_t pin, UH *out)
{
    if (out != nullptr)
        *out = static_cast<UH>(gpio_get_pin(pin));
}

extern "C" int gpio_get_config(uint32_t pin, uint32_t *func, uint32_t *level, uint32_t *dir)
{
    if (pin >= GPIO_PINS)
        return -1;
    const uint32_t b = base_of(pin), m = bit_of(pin);
    peri::plock lk = peri::plock_enter();
    const bool hw = (readl(b + GPIO_FUNCTION) & m) != 0;
    const bool out = (readl(b + GPIO_DIR) & m) != 0;
    const bool lvl = (readl(b + GPIO_DATA) & m) != 0;
    peri::plock_leave(lk);
    if (func != nullptr)
        *func = hw ? GPIO_FUNC_HW : out ? GPIO_FUNC_OUT : GPIO_FUNC_IN;
    if (level != nullptr)
        *level = lvl;
    if (dir != nullptr)
        *dir = out;
    return 0;
}

extern "C" uint32_t gpio_count(void) { return GPIO_PINS; }

extern "C" int gpio_irq_install(uint32_t pin, UW type, irq_fn fn)
{
    if (pin >= GPIO_PINS || fn == nullptr)
        return -1;
    const UW line = pin + 64;
    if (irq_config_type(line, type) != 0)
        return -1;
    const int r = irq_request(line, IRQ_FLAG_MASK_RUN | IRQ_FLAG_SHARED, fn, nullptr);
    if (r != 0)
        return r;
    return irq_enable(line, fn);
}
