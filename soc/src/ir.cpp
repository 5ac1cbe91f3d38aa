// Infrared receiver model: control word, a FIFO of widths with its overflow flag, and the level
// of line 22.
#include "soc/ir.h"

#include <deque>

#include "soc/bus.h"
#include "soc/vic.h"
#include "zq4/regs/ir.h"

namespace soc {
namespace {

// Queues received pulse widths for the firmware and drives the interrupt line from the queue's
// state. ir_feed adds widths at the back, and reads of the data register take them from the front.
// Every path that changes the queue, the control word or the overflow flag ends in update(), which
// works out the line afresh.
class ir_model final : public device {
public:
    const char *name() const override { return "ir"; }

    void reset() {
        ctrl_ = 0;
        overflow_ = false;
        fifo_.clear();
        update();
    }

    bool enabled() const { return (ctrl_ & IR_CTRL_ENABLE) == IR_CTRL_ENABLE && !(ctrl_ & IR_CTRL_RESET); }

    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4) bus_bad_register(*this, off, width, false, 0);
        switch (off) {
        // The overflow bit comes from the flag, so writing that bit to the control word has no
        // effect.
        case IR_CTRL: return (ctrl_ & ~IR_CTRL_OVERFLOW) | (overflow_ ? IR_CTRL_OVERFLOW : 0);
        case IR_COUNT: return uint32_t(fifo_.size());
        case IR_DATA: {
            // An empty FIFO reads as 0; IR_COUNT tells this from a stored zero.
            if (fifo_.empty()) return 0;
            uint32_t w = fifo_.front();
            fifo_.pop_front();
            update();
            return w;
        }
        default: bus_bad_register(*this, off, width, false, 0);
        }
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4 || off != IR_CTRL) bus_bad_register(*this, off, width, true, v);
        if (v & (IR_CTRL_RESET | IR_CTRL_CLEAR)) {
            fifo_.clear();
            overflow_ = false;
        }
        // The reset bit stays in ctrl_ and keeps the receiver disabled until a later write leaves
        // it out.
        ctrl_ = v & ~IR_CTRL_CLEAR;   // the clear bit acts once
        update();
    }

    void feed(const std::vector<uint16_t> &widths) {
        if (!enabled()) return;
        for (uint16_t w : widths) {
            // A full FIFO keeps its oldest widths and drops the new ones. With one place free and
            // two widths fed, the first is stored and the second sets the overflow flag.
            if (fifo_.size() >= IR_FIFO_DEPTH) {
                overflow_ = true;
                continue;
            }
            fifo_.push_back(w);
        }
        update();
    }

    // Overflow alone holds the line up, so draining the FIFO does not lower it; a clear or reset
    // does.
    void update() { vic_set_line(IR_LINE, enabled() && (!fifo_.empty() || overflow_)); }

    std::deque<uint16_t> fifo_;

private:
    uint32_t ctrl_ = 0;
    bool overflow_ = false;
};

ir_model &ir() {
    static ir_model m;
    return m;
}

}  // namespace

void ir_feed(const std::vector<uint16_t> &widths) { ir().feed(widths); }
unsigned ir_pending() { return unsigned(ir().fifo_.size()); }

void ir_board_init(const board_config &) {
    ir().reset();
    bus_map(IR_BASE, IR_WINDOW, &ir());
}

void ir_board_reset() { ir().reset(); }

void ir_board_shutdown() {
    bus_unmap(&ir());
    ir().reset();
    vic_set_line(IR_LINE, false);
}

}  // namespace soc
