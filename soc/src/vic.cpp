// The two vectored interrupt controllers, and the CPU's view of them: which line to take.
#include "soc/vic.h"

#include <array>

#include "soc/bus.h"
#include "soc/cpu.h"
#include "soc/gpio.h"
#include "zq4/regs/gpio.h"
#include "zq4/regs/vic.h"

namespace soc {
namespace {

class vic_model final : public device {
public:
    vic_model(unsigned index, uint32_t cascade_mask) : index_(index), cascade_mask_(cascade_mask) {}

    const char *name() const override { return index_ ? "vic1" : "vic0"; }

    void reset() {
        input_ = latched_ = soft_ = enable_ = sense_ = both_ = event_ = cascade_in_ = 0;
        word70_ = valid_ = value_ = 0;
        fields_.fill(0);
        refresh();
    }

    // Pending lines: level lines at their active level, latched edges, software raises and the
    // cascade lines, which are active-high levels whatever their trigger programming (a bank's
    // output is a level, and its pins have their own trigger programming). A cascade line is
    // shared: a device may drive the same line (line 51: the ADC beside GPIO bank 3), and its
    // input follows the line's trigger programming as any other line's does.
    uint32_t raw() const { return raw_; }
    uint32_t status() const { return raw_ & enable_; }
    // What the line's own sources (a device input, a software raise) present, cascades left out.
    uint32_t own_status() const { return own_ & enable_; }
    uint32_t enabled() const { return enable_; }

    void set_line(unsigned bit, bool level) {
        uint32_t m = 1u << bit;
        bool old = input_ & m;
        if (old == level) return;
        change([&] {
            input_ = level ? input_ | m : input_ & ~m;
            if (!(sense_ & m) && ((both_ & m) || bool(event_ & m) == level)) latched_ |= m;
        });
    }

    void pulse(unsigned bit) {
        uint32_t m = 1u << bit;
        if (sense_ & m) return;
        // Rising then falling edge: latches whatever edge the line waits for. An edge line's
        // latch is all refresh() would change, by the same bit in both words.
        const uint32_t before = status();
        latched_ |= m;
        own_ |= m;
        raw_ |= m;
        tell_cpu(before);
    }


    void set_cascade(unsigned bit, bool level) {
        uint32_t m = 1u << bit;
        change([&] { cascade_in_ = level ? cascade_in_ | m : cascade_in_ & ~m; });
    }

    uint32_t read(uint32_t off, unsigned width) override {
        switch (off) {
        case VIC_IRQ_STATUS: return status();
        case VIC_RAW_STATUS: return raw();
        case VIC_INT_ENABLE: return enable_;
        case VIC_SOFT_SET: return soft_;
        case VIC_SENSE: return sense_;
        case VIC_BOTH_EDGES: return both_;
        case VIC_EVENT: return event_;
        case VIC_WORD70: return word70_;
        case VIC_VALUE_VALID: return valid_;
        case VIC_VALUE: return value_;
        default:
            if (off >= VIC_FIELD_BASE && off < VIC_FIELD_BASE + 4 * VIC_FIELD_REGS && !(off & 3))
                return fields_[(off - VIC_FIELD_BASE) / 4];
            bus_bad_register(*this, off, width, false, 0);
        }
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        uint32_t nr = 1u << (v & 31);
        switch (off) {
        case VIC_INT_ENABLE: set_enable(enable_ | v); return;
        case VIC_INT_DISABLE: set_enable(enable_ & ~v); return;
        case VIC_SOFT_SET: change([&] { soft_ |= v; }); return;
        case VIC_SOFT_CLEAR: change([&] { soft_ &= ~v; }); return;
        case VIC_SENSE: change([&] { sense_ = v; }); return;
        case VIC_BOTH_EDGES: both_ = v; return;
        case VIC_EVENT: change([&] { event_ = v; }); return;
        case VIC_EDGE_CLEAR: change([&] { latched_ &= ~v; }); return;
        case VIC_ENABLE_NR: set_enable(enable_ | nr); return;
        case VIC_DISABLE_NR: set_enable(enable_ & ~nr); return;
        case VIC_LEVEL_NR: change([&] { sense_ |= nr; }); return;
        case VIC_EDGE_NR: change([&] { sense_ &= ~nr; }); return;
        case VIC_BOTH_NR: both_ |= nr; return;
        case VIC_SINGLE_NR: both_ &= ~nr; return;
        case VIC_RISING_NR: change([&] { event_ |= nr; }); return;
        case VIC_FALLING_NR: change([&] { event_ &= ~nr; }); return;
        case VIC_WORD70: word70_ = v; return;
        case VIC_VALUE_VALID: valid_ = v; return;
        case VIC_VALUE: value_ = v; return;
        default:
            if (off >= VIC_FIELD_BASE && off < VIC_FIELD_BASE + 4 * VIC_FIELD_REGS && !(off & 3)) {
                fields_[(off - VIC_FIELD_BASE) / 4] = v;
                return;
            }
            bus_bad_register(*this, off, width, true, v);
        }
    }

private:
    // Runs a state change and tells the CPU when what the controller presents changed.
    template <typename F>
    void change(F f) {
        uint32_t before = status();
        f();
        refresh();
        tell_cpu(before);
    }

    // Tells the CPU when what the controller presents changed since `before`.
    void tell_cpu(uint32_t before) const {
        if (status() != before) {
            const cpu_hooks &h = get_cpu_hooks();
            if (h.irq_changed) h.irq_changed();
        }
    }

    // What the lines present does not depend on the enables: only the status is compared.
    void set_enable(uint32_t e) {
        const uint32_t before = status();
        enable_ = e;
        tell_cpu(before);
    }

    // Every other state change ends here: what the lines present is asked for far more often (at each
    // preemption point) than it changes.
    void refresh() {
        uint32_t active = (input_ & event_) | (~input_ & ~event_);
        own_ = (sense_ & active) | (latched_ & ~sense_) | soft_;
        raw_ = own_ | (cascade_in_ & cascade_mask_);
    }

    unsigned index_;
    uint32_t cascade_mask_;
    uint32_t own_ = 0, raw_ = 0;
    uint32_t input_ = 0, latched_ = 0, soft_ = 0, enable_ = 0;
    uint32_t sense_ = 0, both_ = 0, event_ = 0, cascade_in_ = 0;
    uint32_t word70_ = 0, valid_ = 0, value_ = 0;
    std::array<uint32_t, VIC_FIELD_REGS> fields_{};
};

vic_model g_vic0(0, VIC0_CASCADE_MASK), g_vic1(1, VIC1_CASCADE_MASK);

inline vic_model &vic(unsigned i) { return i ? g_vic1 : g_vic0; }

constexpr unsigned cascade_bit[GPIO_BANKS] = {VIC0_CASCADE_GPIO0, VIC0_CASCADE_GPIO1,
                                              VIC0_CASCADE_GPIO2, VIC1_CASCADE_GPIO3};

int lowest(uint32_t w) { return w ? __builtin_ctz(w) : -1; }

}  // namespace

void vic_set_line(unsigned line, bool level) {
    if (line < 64) vic(line / 32).set_line(line % 32, level);
}

void vic_pulse(unsigned line) {
    if (line < 64) vic(line / 32).pulse(line % 32);
}

void vic_set_cascade(unsigned bank, bool level) {
    if (bank < GPIO_BANKS) vic(bank == 3 ? 1 : 0).set_cascade(cascade_bit[bank], level);
}

uint32_t vic_status(unsigned i) { return vic(i).status(); }
uint32_t vic_raw_status(unsigned i) { return vic(i).raw(); }
uint32_t vic_enabled(unsigned i) { return vic(i).enabled(); }

// Lowest line first: the controllers' own lines, then the GPIO pins through their cascades (a
// cascade line is taken only for what its own sources present, never for the pins behind it).
int irq_pending_line(const uint32_t allowed[6]) {
    uint32_t s0 = vic(0).status(), s1 = vic(1).status();
    if (!(s0 | s1)) return -1;   // nothing presented: the usual answer after a handler
    if (int b = lowest(vic(0).own_status() & allowed[0]); b >= 0) return b;
    if (int b = lowest(vic(1).own_status() & allowed[1]); b >= 0) return 32 + b;
    for (unsigned bank = 0; bank < GPIO_BANKS; bank++) {
        uint32_t s = bank == 3 ? s1 : s0;
        if (!(s & (1u << cascade_bit[bank]))) continue;
        if (int b = lowest(gpio_bank_pending(bank) & allowed[2 + bank]); b >= 0)
            return int(64 + 32 * bank) + b;
    }
    return -1;
}

bool irq_asserted() { return vic(0).status() || vic(1).status(); }

void vic_board_init(const board_config &) {
    vic_board_reset();
    bus_map(VIC0_BASE, VIC_LAST_REG + 4, &vic(0));
    bus_map(VIC1_BASE, VIC_LAST_REG + 4, &vic(1));
}

void vic_board_reset() {
    vic(0).reset();
    vic(1).reset();
}

void vic_board_shutdown() {
    bus_unmap(&vic(0));
    bus_unmap(&vic(1));
    vic_board_reset();
}

}  // namespace soc
