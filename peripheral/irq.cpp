// The interrupt-line table and the common dispatcher, the trigger-type programming of both
// controllers and the GPIO banks, masks, acknowledgements and the pending-line decode.
#include <string.h>

#include <core/print.h>
#include <zq4/io.h>
#include <zq4/regs/gpio.h>
#include <zq4/regs/vic.h>

#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "plock.h"

using peri::plock;
using peri::plock_enter;
using peri::plock_leave;

namespace {

irq_line lines[IRQ_LINES];
FP vectors[IRQ_LINES];

constexpr uint32_t gpio_base[GPIO_BANKS] = {GPIO0_BASE, GPIO1_BASE, GPIO2_BASE, GPIO3_BASE};

bool is_vic_line(UW line) { return line < 64; }
uint32_t vic_base(UW line) { return line < 32 ? VIC0_BASE : VIC1_BASE; }
uint32_t vic_bit(UW line) { return line % 32; }
uint32_t pin_bank(UW line) { return gpio_base[(line - 64) / 32]; }
uint32_t pin_mask(UW line) { return 1u << ((line - 64) % 32); }

int lowest_bit(uint32_t w)
{
    if (w == 0)
        return -1;
    int b = 0;
    while (!(w & 1u)) {
        w >>= 1;
        b++;
    }
    return b;
}

irq_slot *find_slot(irq_line &l, irq_fn fn)
{
    for (irq_slot &s : l.slot)
        if (s.fn != nullptr && s.fn == fn)
            return &s;
    return nullptr;
}

bool any_enabled(const irq_line &l)
{
    for (const irq_slot &s : l.slot)
        if (s.fn != nullptr && s.enabled)
            return true;
    return false;
}

// The kernel's mask and the controller's (or the pin's) travel together: the kernel stand-in
// takes a line only when both let it through.
void line_on(UW line)
{
    irq_unmask(line);
    ena_int(line);
}

void line_off(UW line)
{
    dis_int(line);
    irq_mask(line);
}

void dispatch(INHNO inhno)
{
    const UW line = inhno;
    if (line >= IRQ_LINES)
        return;
    irq_line &l = lines[line];
    if (++l.count_lo == 0)
        l.count_hi++;
    const UW expected = l.handlers;
    UW called = 0;
    for (irq_slot &s : l.slot) {
        if (called >= expected)
            break;
        if (s.fn == nullptr || !s.enabled)
            continue;
        if (s.mask_run)
            irq_mask(line);
        s.fn(s.arg);
        called++;
        if (s.mask_run)
            irq_unmask(line);
    }
    if (called == 0) {
        // Nobody took it: drop a latched edge so that it is reported once, not for ever.
        irq_ack(line);
        log_printf("spurious interrupt on %d ...!", static_cast<int>(line));
        log_flush();
    }
}

}  // namespace

extern "C" void vic_init(void)
{
    // Everything masked and every latched edge and software raise dropped; the GPIO banks reach
    // the CPU through their cascade lines, which stay open (the pins have masks of their own).
    writel(VIC0_BASE + VIC_INT_DISABLE, 0xffffffffu);
    writel(VIC1_BASE + VIC_INT_DISABLE, 0xffffffffu);
    writel(VIC0_BASE + VIC_SOFT_CLEAR, 0xffffffffu);
    writel(VIC1_BASE + VIC_SOFT_CLEAR, 0xffffffffu);
    writel(VIC0_BASE + VIC_EDGE_CLEAR, 0xffffffffu);
    writel(VIC1_BASE + VIC_EDGE_CLEAR, 0xffffffffu);
    for (uint32_t b : gpio_base) {
        writel(b + GPIO_INT_ENABLE, 0);
        writel(b + GPIO_INT_CLEAR, 0xffffffffu);
    }
    writel(VIC0_BASE + VIC_INT_ENABLE, VIC0_CASCADE_MASK);
    writel(VIC1_BASE + VIC_INT_ENABLE, VIC1_CASCADE_MASK);
}

extern "C" void irq_table_reset(void)
{
    memset(lines, 0, sizeof lines);
    memset(vectors, 0, sizeof vectors);
}

extern "C" int irq_request(UW line, UW flags, irq_fn fn, void *arg)
{
    if (line >= IRQ_LINES || fn == nullptr)
        return -1;
    const bool shared = (flags & IRQ_FLAG_SHARED) != 0;
    int ret = 0;
    plock lk = plock_enter();
    irq_line &l = lines[line];
    if (l.handlers >= IRQ_SLOTS) {
        log_printf("irq %d already has %d handlers!", static_cast<int>(line), l.handlers);
        ret = -2;
    } else if (shared && l.handlers > 0 && !l.shared) {
        log_printf("irq %d was requested without sharing!", static_cast<int>(line));
        ret = -3;
    } else if (!shared && (l.handlers > 0 || l.shared)) {
        log_printf("irq %d was requested with sharing!", static_cast<int>(line));
        ret = -4;
    } else {
        if (shared)
            l.shared = 1;
        l.option = (flags & IRQ_FLAG_OPTION) ? 1 : 0;
        for (irq_slot &s : l.slot)
            if (s.fn == nullptr) {
                s = irq_slot{0, static_cast<UB>(flags & IRQ_FLAG_MASK_RUN), {0, 0}, fn, arg};
                break;
            }
        l.handlers++;
        if (!l.installed) {
            line_off(line);
            irq_vector_set(line, reinterpret_cast<FP>(dispatch));
            l.installed = 1;
        }
    }
    plock_leave(lk);
    return ret;
}

extern "C" int irq_enable(UW line, irq_fn fn)
{
    if (line >= IRQ_LINES)
        return -1;
    plock lk = plock_enter();
    irq_slot *s = find_slot(lines[line], fn);
    if (s != nullptr) {
        s->enabled = 1;
        line_on(line);
    }
    plock_leave(lk);
    return s != nullptr ? 0 : -1;
}

extern "C" int irq_disable(UW line, irq_fn fn)
{
    if (line >= IRQ_LINES)
        return -1;
    plock lk = plock_enter();
    irq_slot *s = find_slot(lines[line], fn);
    if (s != nullptr) {
        s->enabled = 0;
        if (!any_enabled(lines[line]))
            line_off(line);
    }
    plock_leave(lk);
    return s != nullptr ? 0 : -1;
}

extern "C" int irq_free(UW line, irq_fn fn)
{
    if (line >= IRQ_LINES)
        return -1;
    plock lk = plock_enter();
    irq_line &l = lines[line];
    irq_slot *s = find_slot(l, fn);
    if (s != nullptr) {
        s->enabled = 0;
        if (!any_enabled(l))
            line_off(line);
        *s = irq_slot{};
        l.handlers--;
        if (l.handlers == 0)
            l.shared = 0;   // an empty line may be requested either way again
    }
    plock_leave(lk);
    return s != nullptr ? 0 : -1;
}

extern "C" int irq_clear_line(UW line, irq_fn fn)
{
    if (line >= IRQ_LINES || fn == nullptr)
        return -1;
    return irq_ack(line);
}

extern "C" int irq_get_stats(UW first, UW n, UW *items, int capacity)
{
    if (items == nullptr)
        return -1;
    if (capacity < 1)
        return -2;
    if (static_cast<UW>(capacity) < n)
        return -3;
    if (first >= IRQ_LINES)
        return -4;
    if (n > IRQ_LINES - first)
        return -5;
    plock lk = plock_enter();
    for (UW i = 0; i < n; i++) {
        const irq_line &l = lines[first + i];
        UW flags = (l.shared ? 2u : 0u) | (l.option ? 4u : 0u);
        UW enabled = 0;
        for (const irq_slot &s : l.slot) {
            if (s.fn == nullptr)
                continue;
            if (s.mask_run)
                flags |= 1u;
            if (s.enabled)
                enabled++;
        }
        UW *it = items + 6 * i;
        it[0] = first + i;
        it[1] = l.installed;
        it[2] = flags;
        it[3] = enabled;
        it[4] = l.count_hi;
        it[5] = l.count_lo;
    }
    plock_leave(lk);
    return static_cast<int>(n);
}

extern "C" void irq_reset_stats(void)
{
    plock lk = plock_enter();
    for (irq_line &l : lines)
        l.count_hi = l.count_lo = 0;
    plock_leave(lk);
}

extern "C" int irq_get_number(void)
{
    const uint32_t s0 = readl(VIC0_BASE + VIC_IRQ_STATUS);
    if (int b = lowest_bit(s0 & ~VIC0_CASCADE_MASK); b >= 0)
        return b;
    const uint32_t s1 = readl(VIC1_BASE + VIC_IRQ_STATUS);
    if (int b = lowest_bit(s1 & ~VIC1_CASCADE_MASK); b >= 0)
        return 32 + b;
    int bank = -1;
    switch (lowest_bit(s0)) {
    case VIC0_CASCADE_GPIO0: bank = 0; break;
    case VIC0_CASCADE_GPIO1: bank = 1; break;
    case VIC0_CASCADE_GPIO2: bank = 2; break;
    default:
        if (lowest_bit(s1) == static_cast<int>(VIC1_CASCADE_GPIO3))
            bank = 3;
        break;
    }
    if (bank < 0)
        return -1;
    const int pin = lowest_bit(readl(gpio_base[bank] + GPIO_PENDING));
    // Line 51 is shared: with no bank-3 pin pending it is the ADC beside the cascade.
    if (pin < 0)
        return bank == 3 ? static_cast<int>(32 + VIC1_CASCADE_GPIO3) : -1;
    return 64 + 32 * bank + pin;
}

extern "C" int irq_config_type(UW line, UW type)
{
    if (line >= IRQ_LINES || type > IRQ_TYPE_HIGH)
        return -1;
    plock lk = plock_enter();
    if (is_vic_line(line)) {
        // Write-by-number registers: sense, then edge count, then polarity.
        static constexpr uint32_t regs[5][3] = {
            {VIC_EDGE_NR, VIC_SINGLE_NR, VIC_RISING_NR},  {VIC_EDGE_NR, VIC_SINGLE_NR, VIC_FALLING_NR},
            {VIC_EDGE_NR, VIC_BOTH_NR, VIC_FALLING_NR},   {VIC_LEVEL_NR, VIC_SINGLE_NR, VIC_FALLING_NR},
            {VIC_LEVEL_NR, VIC_SINGLE_NR, VIC_RISING_NR},
        };
        for (uint32_t reg : regs[type])
            writel(vic_base(line) + reg, vic_bit(line));
    } else {
        const uint32_t base = pin_bank(line), m = pin_mask(line);
        const bool sense = type >= IRQ_TYPE_LOW;
        const bool both = type == IRQ_TYPE_BOTH;
        const bool event = type == IRQ_TYPE_RISING || type == IRQ_TYPE_HIGH;
        const uint32_t s = readl(base + GPIO_SENSE), b = readl(base + GPIO_BOTH_EDGES),
                       e = readl(base + GPIO_EVENT);
        writel(base + GPIO_SENSE, sense ? s | m : s & ~m);
        writel(base + GPIO_BOTH_EDGES, both ? b | m : b & ~m);
        writel(base + GPIO_EVENT, event ? e | m : e & ~m);
    }
    plock_leave(lk);
    return 0;
}

extern "C" int irq_mask(UW line)
{
    if (line >= IRQ_LINES)
        return -1;
    if (is_vic_line(line)) {
        writel(vic_base(line) + VIC_DISABLE_NR, vic_bit(line));
    } else {
        plock lk = plock_enter();
        clrbitsl(pin_bank(line) + GPIO_INT_ENABLE, pin_mask(line));
        writel(pin_bank(line) + GPIO_INT_CLEAR, pin_mask(line));
        plock_leave(lk);
    }
    return 0;
}

extern "C" int irq_unmask(UW line)
{
    if (line >= IRQ_LINES)
        return -1;
    if (is_vic_line(line)) {
        writel(vic_base(line) + VIC_ENABLE_NR, vic_bit(line));
    } else {
        plock lk = plock_enter();
        setbitsl(pin_bank(line) + GPIO_INT_ENABLE, pin_mask(line));
        plock_leave(lk);
    }
    return 0;
}

extern "C" int irq_ack(UW line)
{
    if (line >= IRQ_LINES)
        return -1;
    if (is_vic_line(line))
        writel(vic_base(line) + VIC_EDGE_CLEAR, 1u << vic_bit(line));
    else
        writel(pin_bank(line) + GPIO_INT_CLEAR, pin_mask(line));
    return 0;
}

extern "C" const irq_line *irq_line_get(UW line) { return line < IRQ_LINES ? &lines[line] : nullptr; }

extern "C" FP irq_vector_get(UW line) { return line < IRQ_LINES ? vectors[line] : nullptr; }

extern "C" int irq_vector_set(UW line, FP handler)
{
    if (line >= IRQ_LINES)
        return -1;
    const T_DINH d = {TA_HLNG, handler};
    if (def_inh(line, &d) != E_OK)
        return -1;
    vectors[line] = handler;
    return 0;
}

// ---- controller accessors ----

namespace {

bool vic_ok(UW vic) { return vic < 2; }
uint32_t vic_reg(UW vic, uint32_t off) { return (vic ? VIC1_BASE : VIC0_BASE) + off; }

}  // namespace

extern "C" UW irq_vic_enabled(UW vic) { return vic_ok(vic) ? readl(vic_reg(vic, VIC_INT_ENABLE)) : 0; }
extern "C" void irq_vic0_enable_lines(UW w) { writel(VIC0_BASE + VIC_INT_ENABLE, w); }
extern "C" void irq_vic0_disable_lines(UW w) { writel(VIC0_BASE + VIC_INT_DISABLE, w); }
extern "C" void irq_vic1_enable_lines(UW w) { writel(VIC1_BASE + VIC_INT_ENABLE, w); }
extern "C" void irq_vic1_disable_lines(UW w) { writel(VIC1_BASE + VIC_INT_DISABLE, w); }

extern "C" void irq_vic_save_disable(UW *vic0, UW *vic1)
{
    plock lk = plock_enter();
    const UW w0 = readl(VIC0_BASE + VIC_INT_ENABLE), w1 = readl(VIC1_BASE + VIC_INT_ENABLE);
    writel(VIC0_BASE + VIC_INT_DISABLE, w0);
    writel(VIC1_BASE + VIC_INT_DISABLE, w1);
    plock_leave(lk);
    if (vic0 != nullptr)
        *vic0 = w0;
    if (vic1 != nullptr)
        *vic1 = w1;
}

extern "C" void irq_vic_restore(UW vic0, UW vic1)
{
    writel(VIC0_BASE + VIC_INT_ENABLE, vic0);
    writel(VIC1_BASE + VIC_INT_ENABLE, vic1);
}

extern "C" int irq_vic_write70(UW vic, UW value)
{
    if (!vic_ok(vic))
        return -1;
    writel(vic_reg(vic, VIC_WORD70), value);
    return 0;
}

extern "C" int irq_vic_get_field(UW vic, UW line, UW *out)
{
    if (!vic_ok(vic) || out == nullptr)
        return -1;
    const UW bit = line % 32;
    *out = (readl(vic_reg(vic, VIC_FIELD(bit))) >> VIC_FIELD_SHIFT(bit)) & 0x1fu;
    return 0;
}

extern "C" int irq_vic_set_value(UW vic, UW value)
{
    if (!vic_ok(vic))
        return -1;
    writel(vic_reg(vic, VIC_VALUE_VALID), value != 0 ? 1u : 0u);
    writel(vic_reg(vic, VIC_VALUE), value);
    return 0;
}

extern "C" int irq_vic_get_value(UW vic, UW *out)
{
    if (!vic_ok(vic) || out == nullptr)
        return -1;
    *out = readl(vic_reg(vic, VIC_VALUE));
    return 0;
}
