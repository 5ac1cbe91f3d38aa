// The four GPIO banks: pin levels, the data-write mask and per-pin interrupt detection, with each
// bank's interrupt output on its cascade line.
#include "soc/gpio.h"

#include <cstdio>
#include <deque>
#include <string>

#include "soc/actions.h"
#include "soc/bus.h"
#include "soc/cpu.h"
#include "soc/vic.h"
#include "zq4/regs/gpio.h"

namespace soc {
namespace {

// Models four banks of 32 pins as register devices on the bus. A register write or an input driven
// from outside changes a bank's state and then goes through changed(), which compares the pin
// levels with the last ones seen, records moved output pins in one shared history and latches
// edges. update() then reduces the pending pins to the bank's single cascade line. The free
// functions split a flat pin number into bank and bit. The banks are static objects, so input
// levels outlive a shutdown.
std::deque<gpio_change> history;

// The cap is shared by all pins, so a fast-toggling pin can push out the older changes of a quiet
// one.
void record(unsigned pin, bool level) {
    if (history.size() == GPIO_HISTORY_MAX) history.pop_front();
    history.push_back({now(), pin, level});
}

// level_ holds the levels seen by the last changed() or reset(), and output_ the last value passed
// to vic_set_cascade. Both serve to find differences, so code that alters out_, dir_ or input_
// must end in one of those two methods.
class gpio_bank final : public device {
public:
    explicit gpio_bank(unsigned index) : index_(index) {}

    const char *name() const override {
        static const char *const names[GPIO_BANKS] = {"gpio0", "gpio1", "gpio2", "gpio3"};
        return names[index_];
    }

    // level_ is loaded directly instead of through changed(), so pins that move because out_ and
    // dir_ were zeroed neither latch an edge nor enter the history. update() must still run, to
    // drop a cascade line that was high.
    void reset() {
        out_ = dir_ = sense_ = both_ = event_ = ienable_ = latched_ = mask_ = enable_ = 0;
        function_ = GPIO_FUNCTION_RESET[index_];
        // input_ is the outside world's and survives a reset of the chip.
        level_ = level();
        update();
    }

    // With dir_ 0x0f, out_ 0x35 and input_ 0xa0 the result is 0x05 | 0xa0 = 0xa5.
    uint32_t level() const { return (out_ & dir_) | (input_ & ~dir_); }
    // A set sense_ bit makes the pin level-sensitive: it is raised for as long as its level
    // matches event_ (1 high, 0 low), and GPIO_INT_CLEAR cannot lower it. With the bit clear, the
    // pin reports its latched edge instead.
    uint32_t raw() const {
        uint32_t l = level();
        uint32_t active = (l & event_) | (~l & ~event_);
        return (sense_ & active) | (latched_ & ~sense_);
    }
    uint32_t pending() const { return raw() & ienable_; }

    void set_input(unsigned bit, bool v) {
        uint32_t m = 1u << bit;
        input_ = v ? input_ | m : input_ & ~m;
        changed();
    }

    uint32_t read(uint32_t off, unsigned width) override {
        switch (off) {
        case GPIO_DATA: return level();
        case GPIO_DIR: return dir_;
        case GPIO_SENSE: return sense_;
        case GPIO_BOTH_EDGES: return both_;
        case GPIO_EVENT: return event_;
        case GPIO_INT_ENABLE: return ienable_;
        case GPIO_FUNCTION: return function_;
        case GPIO_PENDING: return pending();
        case GPIO_RAW: return raw();
        case GPIO_MASK: return mask_;
        case GPIO_ENABLE: return enable_;
        default: bus_bad_register(*this, off, width, false, 0);
        }
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        switch (off) {
        // Only bits set in mask_ move: out_ 0xa5, mask_ 0x0f and v 0x3c give 0xac. The mask is
        // zero after a reset, so data writes change nothing until it is set.
        case GPIO_DATA: out_ = (out_ & ~mask_) | (v & mask_); break;
        case GPIO_DIR: dir_ = v; break;
        case GPIO_SENSE: sense_ = v; break;
        case GPIO_BOTH_EDGES: both_ = v; break;
        case GPIO_EVENT: event_ = v; break;
        case GPIO_INT_ENABLE:
            ienable_ = v;
            latched_ &= v;   // masking a pin also drops its latched edge
            break;
        case GPIO_FUNCTION: function_ = v; break;
        case GPIO_INT_CLEAR: latched_ &= ~v; break;
        case GPIO_MASK: mask_ = v; break;
        case GPIO_ENABLE: enable_ = v; break;
        default: bus_bad_register(*this, off, width, true, v);
        }
        // Needed for more than data writes: sense, polarity and enable can change the pending set
        // while no pin level moves.
        changed();
    }

private:
    // Edge detection on the pins whose level moved, then the cascade output.
    void changed() {
        uint32_t l = level();
        uint32_t rise = l & ~level_, fall = level_ & ~l;
        level_ = l;
        // dir_ already holds the new direction, so a pin just switched to output is recorded if
        // its level moved, and one switched to input is not. Clearing the lowest set bit each turn
        // visits the pins in ascending order.
        for (uint32_t moved = (rise | fall) & dir_; moved; moved &= moved - 1) {
            const unsigned bit = unsigned(__builtin_ctz(moved));
            record(index_ * 32 + bit, l >> bit & 1);
        }
        // both_ overrides event_. With both_ clear, event_ 1 counts only a rise and event_ 0 only
        // a fall.
        uint32_t edge = (both_ & (rise | fall)) | (~both_ & ((event_ & rise) | (~event_ & fall)));
        // An edge on a pin whose interrupt is disabled is not kept, so enabling the pin later does
        // not bring it back.
        latched_ |= edge & ~sense_ & ienable_;
        update();
    }

    void update() {
        uint32_t p = pending();
        bool out = p != 0;
        if (out != output_) {
            output_ = out;
            vic_set_cascade(index_, out);
        } else if (p != last_pending_ && out) {
            // Same cascade level, other pins: the line the CPU would take may differ.
            const cpu_hooks &h = get_cpu_hooks();
            if (h.irq_changed) h.irq_changed();
        }
        last_pending_ = p;
    }

    unsigned index_;
    uint32_t out_ = 0, dir_ = 0, sense_ = 0, both_ = 0, event_ = 0, ienable_ = 0;
    uint32_t function_ = 0, latched_ = 0, mask_ = 0, enable_ = 0;
    uint32_t input_ = 0, level_ = 0, last_pending_ = 0;
    bool output_ = false;
};

gpio_bank &bank(unsigned i) {
    static gpio_bank b[GPIO_BANKS] = {gpio_bank(0), gpio_bank(1), gpio_bank(2), gpio_bank(3)};
    return b[i];
}

constexpr uint32_t bank_base[GPIO_BANKS] = {GPIO0_BASE, GPIO1_BASE, GPIO2_BASE, GPIO3_BASE};

bool parse_pin(const std::string &s, unsigned *pin) {
    // Three digits at most, so std::stoul can neither throw nor overflow. The range test follows
    // the store, so *pin counts only when the result is true.
    if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    *pin = unsigned(std::stoul(s));
    return *pin < GPIO_PINS;
}

std::string gpio_action(const std::vector<std::string> &a, std::string &out) {
    const char *usage = "usage: gpio history PIN | gpio input PIN 0|1";
    unsigned pin = 0;
    if (a.size() < 2 || !parse_pin(a[1], &pin)) return usage;
    if (a.size() == 2 && a[0] == "history") {
        // One line per change: the virtual time in ms and the new level.
        for (const gpio_change &c : gpio_history(pin)) {
            char line[64];
            // A change at 1234 ms and 567 us prints as 1234.567 ms; anything below a microsecond
            // is cut off.
            std::snprintf(line, sizeof line, "%llu.%03llu ms %s\n", static_cast<unsigned long long>(c.at / ms),
                          static_cast<unsigned long long>(c.at % ms / us), c.level ? "high" : "low");
            out += line;
        }
        if (out.empty()) out = "gpio " + std::to_string(pin) + ": no change\n";
        return "";
    }
    if (a.size() == 3 && a[0] == "input" && (a[2] == "0" || a[2] == "1")) {
        gpio_set_input(pin, a[2] == "1");
        return "";
    }
    return usage;
}

}  // namespace

std::vector<gpio_change> gpio_history(unsigned pin) {
    std::vector<gpio_change> v;
    for (const gpio_change &c : history)
        if (c.pin == pin) v.push_back(c);
    return v;
}

void gpio_history_clear() { history.clear(); }

void gpio_set_input(unsigned pin, bool level) {
    // Pin 37 is bit 5 of bank 1. Driving a pin that is currently an output only stores the level,
    // which shows once the pin is turned to input.
    if (pin < GPIO_PINS) bank(pin / 32).set_input(pin % 32, level);
}

bool gpio_pin_level(unsigned pin) {
    return pin < GPIO_PINS && (bank(pin / 32).level() >> (pin % 32) & 1);
}

uint32_t gpio_bank_function(unsigned b) { return b < GPIO_BANKS ? bank(b).read(GPIO_FUNCTION, 4) : 0; }

uint32_t gpio_bank_pending(unsigned b) { return b < GPIO_BANKS ? bank(b).pending() : 0; }

void gpio_board_init(const board_config &) {
    gpio_board_reset();
    // Cleared here and not in gpio_board_reset(), so the history runs on across a chip reset.
    history.clear();
    for (unsigned i = 0; i < GPIO_BANKS; i++) bus_map(bank_base[i], GPIO_LAST_REG + 4, &bank(i));
    action_register("gpio", "gpio history PIN | gpio input PIN 0|1",
                    "list the level changes of an output pin on virtual time, or drive an input pin", gpio_action);
}

void gpio_board_reset() {
    for (unsigned i = 0; i < GPIO_BANKS; i++) bank(i).reset();
}

void gpio_board_shutdown() {
    action_unregister("gpio");
    for (unsigned i = 0; i < GPIO_BANKS; i++) bus_unmap(&bank(i));
    // Lowers any cascade line still high, through update().
    gpio_board_reset();
}

}  // namespace soc
