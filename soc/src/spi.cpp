// The synchronous serial controllers: a TX FIFO that drains one frame per frame-time (frame bits
// x divider / APB clock) while a slave is selected, an RX FIFO of the answers, and status bits
// that follow the FIFOs so that a driver's idle wait ends.
#include "soc/spi.h"

#include <deque>

#include "soc/actions.h"
#include "soc/bus.h"
#include "soc/clock.h"
#include "soc/lcd_panel.h"
#include "soc/timer.h"
#include "soc/vic.h"
#include "zq4/regs/spi.h"

namespace soc {
namespace {

class spi_controller final : public device {
public:
    spi_controller(const char *name, unsigned depth) : name_(name), depth_(depth) {}
    const char *name() const override { return name_; }

    void reset() {
        if (pending_) cancel(pending_);
        pending_ = 0;
        ctrl_ = rxcount_ = enable_ = mode_ = sel_ = baud_ = txt_ = rxt_ = mask_ = 0;
        cs_ = a_ = b_ = 0;
        tx_.clear();
        rx_.clear();
        busy_ = hang_ = false;
        stats_ = {};
        overflow_ = false;
        errors_ = 0;
        rx_left_ = 0;
        line(false);
    }

    // Controller 1 as a slave: an outside master clocks `in` in, one frame each; the answers are
    // the TX FIFO's frames (0 once it is empty). A full RX FIFO drops the frame and notes it.
    std::vector<uint16_t> slave_exchange(const std::vector<uint16_t> &in) {
        std::vector<uint16_t> out;
        if (!enable_) return std::vector<uint16_t>(in.size(), 0);
        const unsigned type = (ctrl_ >> 8) & 3;
        for (uint16_t f : in) {
            uint16_t o = 0;
            if (type != 2 && !tx_.empty()) {
                o = tx_.front();
                tx_.pop_front();
            }
            out.push_back(o);
            if (type == 1) continue;
            if (rx_.size() < depth_) rx_.push_back(f);
            else overflow_ = true;
        }
        line(false);   // each burst is an edge of its own
        update();
        return out;
    }
    bool is_slave_ = false;

    uint32_t read(uint32_t off, unsigned width) override {
        switch (off) {
        case SPI_CTRL: return ctrl_;
        case SPI_RX_COUNT: return rxcount_;
        case SPI_ENABLE: return enable_;
        case SPI_MODE_CTRL: return mode_;
        case SPI_SLAVE_SEL: return sel_;
        case SPI_BAUD: return baud_;
        case SPI_TX_THRESH: return txt_;
        case SPI_RX_THRESH: return rxt_;
        case SPI_TX_LEVEL: return uint32_t(tx_.size());
        case SPI_RX_LEVEL: return uint32_t(rx_.size());
        case SPI_STATUS: return status();
        case SPI_INT_MASK: return mask_;
        case SPI_INT_CLEAR:
        case SPI_INT_CLEAR2: {
            const uint32_t st = errors_ | (rx_.size() >= depth_ ? SPI_IS_RX_FULL : 0u);
            errors_ = 0;
            overflow_ = false;
            update();
            return st;
        }
        case SPI_DATA: {
            if (rx_.empty()) {
                errors_ |= SPI_IS_RX_UNDERFLOW;
                return 0;
            }
            const uint16_t v = rx_.front();
            rx_.pop_front();
            update();
            return v;
        }
        case SPI_CS_CTRL: return cs_;
        case SPI_CTRL_A: return a_;
        case SPI_CTRL_B: return b_;
        default: bus_bad_register(*this, off, width, false, 0);
        }
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        switch (off) {
        case SPI_CTRL: ctrl_ = v; break;
        case SPI_RX_COUNT: rxcount_ = v; break;
        case SPI_ENABLE:
            enable_ = v & 1;
            if (!enable_) {   // disabling flushes both FIFOs
                tx_.clear();
                rx_.clear();
                rx_left_ = 0;
            }
            break;
        case SPI_MODE_CTRL: mode_ = v; break;
        case SPI_SLAVE_SEL:
            if (sel_ == 0 && v != 0) {
                stats_ = {unsigned(tx_.size()), 0};
                // Receive only: the select starts RX_COUNT + 1 frames, whatever the TX FIFO holds.
                rx_left_ = ((ctrl_ >> 8) & 3) == 2 ? rxcount_ + 1 : 0;
            }
            if (v != sel_) {
                if (dev) dev->select(v);
                for (const std::shared_ptr<spi_device> &d : cs_dev)
                    if (d) d->select(v);
            }
            sel_ = v;
            break;
        case SPI_BAUD: baud_ = v; break;
        case SPI_TX_THRESH: txt_ = v; break;
        case SPI_RX_THRESH: rxt_ = v; break;
        case SPI_INT_MASK: mask_ = v; break;
        case SPI_DATA:
            if (enable_ && tx_.size() < depth_) {
                tx_.push_back(uint16_t(v));
                if (sel_ != 0) stats_.fed++;
            } else if (enable_) {
                errors_ |= SPI_IS_TX_OVERFLOW;
            }
            break;
        case SPI_CS_CTRL: cs_ = v; break;
        case SPI_CTRL_A: a_ = v; break;
        case SPI_CTRL_B: b_ = v; break;
        default: bus_bad_register(*this, off, width, true, v);
        }
        kick();
        update();
    }

    std::shared_ptr<spi_device> dev;
    std::shared_ptr<spi_device> cs_dev[8];
    bool hang_ = false;
    spi_stats stats_{};

private:
    // Slave interrupt sources: bit 0 TX FIFO empty, bit 1 TX FIFO at or below its threshold,
    // bit 2 RX overflow (cleared by reading 0x30), bit 3 RX FIFO above its threshold, bit 4 RX
    // frames waiting. Line 41 is high while an unmasked source is, on the slave controller only.
    uint32_t raw() const {
        uint32_t r = 0;
        if (tx_.empty()) r |= 1u;
        if (tx_.size() <= txt_) r |= 2u;
        if (overflow_) r |= 4u;
        if (rx_.size() > rxt_) r |= 8u;
        if (!rx_.empty()) r |= 16u;
        return r;
    }
    void update() { line(enable_ && (raw() & mask_) != 0); }
    void line(bool level) { if (is_slave_) vic_set_line(SPI_SLAVE_LINE, level); }
    bool overflow_ = false;
    uint32_t errors_ = 0;   // the sticky bits of SPI_INT_CLEAR
    uint32_t rx_left_ = 0;  // receive only: frames still to clock in

    uint32_t status() const {
        if (hang_) return SPI_ST_BUSY;   // busy, frames stuck in the FIFO
        uint32_t s = 0;
        if (busy_ || ((!tx_.empty() || rx_left_) && sel_ != 0 && enable_)) s |= SPI_ST_BUSY;
        if (tx_.size() < depth_) s |= SPI_ST_TX_NOT_FULL;
        if (tx_.empty()) s |= SPI_ST_TX_EMPTY;
        if (!rx_.empty()) s |= SPI_ST_RX_NOT_EMPTY;
        return s;
    }

    unsigned bits() const { return (ctrl_ & 0xf) + 1 + ((ctrl_ >> 12) & 0xf) * 16; }

    void kick() {
        if (busy_ || hang_ || !enable_ || sel_ == 0 || (tx_.empty() && rx_left_ == 0)) return;
        busy_ = true;
        const uint64_t div = baud_ < 2 ? 2 : baud_;
        const sim_time t = sim_time(bits() * div * 1000000000ull / apb_clock_hz());
        pending_ = post_after(t ? t : 1, [this] {
            pending_ = 0;
            busy_ = false;
            if (tx_.empty() && rx_left_ == 0) return;
            uint16_t f = 0;   // receive only: the frame the controller clocks out when its FIFO is empty
            if (!tx_.empty()) {
                f = tx_.front();
                tx_.pop_front();
            }
            if (rx_left_) rx_left_--;
            const uint16_t in = route(f);
            const unsigned type = (ctrl_ >> 8) & 3;
            if (type != 1) {
                if (rx_.size() < depth_) rx_.push_back(in);
                else errors_ |= SPI_IS_RX_OVERFLOW;
            }
            kick();
        });
    }

    // A frame to the devices of the selected chip selects, else to the controller's device.
    uint16_t route(uint16_t f) {
        const uint64_t div = baud_ < 2 ? 2 : baud_;
        const uint32_t rate = uint32_t(apb_clock_hz() / div);
        bool taken = false;
        uint16_t in = 0xffff;
        for (unsigned cs = 0; cs < 8; cs++) {
            if (!cs_dev[cs] || !(sel_ & (1u << cs))) continue;
            cs_dev[cs]->setup(ctrl_, rate);
            in = cs_dev[cs]->transfer(sel_, f, bits());
            taken = true;
        }
        if (taken) return in;
        if (!dev) return 0xffff;
        dev->setup(ctrl_, rate);
        return dev->transfer(sel_, f, bits());
    }

    const char *name_;
    unsigned depth_;
    uint32_t ctrl_ = 0, rxcount_ = 0, enable_ = 0, mode_ = 0, sel_ = 0, baud_ = 0, txt_ = 0, rxt_ = 0;
    uint32_t mask_ = 0, cs_ = 0, a_ = 0, b_ = 0;
    std::deque<uint16_t> tx_, rx_;
    bool busy_ = false;
    event_id pending_ = 0;
};

spi_controller &ctrl(unsigned i) {
    static spi_controller c[2] = {spi_controller("spi0", SPI0_FIFO), spi_controller("spi128", SPI128_FIFO)};
    c[1].is_slave_ = true;
    return c[i];
}

// The on-board loop-back: master 0's lines wired to the slave controller, so each frame the
// master clocks out is clocked into the slave and the slave's answer comes back.
class spi_loopback final : public spi_device {
public:
    uint16_t transfer(uint32_t, uint16_t frame, unsigned) override {
        return ctrl(1).slave_exchange({frame}).front();
    }
};

bool g_loopback = false;

constexpr const char *spi_usage = "usage: spi loopback on|off | spi flash on [FILE] | spi flash off";

std::string spi_action(const std::vector<std::string> &args, std::string &) {
    if (args.size() == 2 && args[0] == "loopback" && (args[1] == "on" || args[1] == "off")) {
        spi_set_loopback(args[1] == "on");
        return "";
    }
    if (args.size() >= 2 && args.size() <= 3 && args[0] == "flash" && args[1] == "on") {
        // A 2 MB serial flash on chip select 0 (the serial-flash boot part).
        spi_set_loopback(false);
        spi_attach(0, std::make_shared<spi_serial_flash>(2u << 20, 0, args.size() == 3 ? args[2] : ""));
        return "";
    }
    if (args.size() == 2 && args[0] == "flash" && args[1] == "off") {
        if (!std::dynamic_pointer_cast<spi_serial_flash>(ctrl(0).dev)) return "no serial flash on SPI 0";
        ctrl(0).dev.reset();
        return "";
    }
    return spi_usage;
}

}  // namespace

void spi_set_loopback(bool on) {
    static const std::shared_ptr<spi_device> wire = std::make_shared<spi_loopback>();
    if (on) ctrl(0).dev = wire;
    else if (ctrl(0).dev == wire) ctrl(0).dev.reset();
    g_loopback = on;
}
bool spi_loopback_on() { return g_loopback && ctrl(0).dev != nullptr; }

void spi_attach(unsigned c, std::shared_ptr<spi_device> dev) {
    if (c < 2) ctrl(c).dev = std::move(dev);
}
void spi_set_hang(unsigned c, bool hang) {
    if (c < 2) ctrl(c).hang_ = hang;
}
void spi_attach_cs(unsigned c, unsigned cs, std::shared_ptr<spi_device> dev) {
    if (c < 2 && cs < 8) ctrl(c).cs_dev[cs] = std::move(dev);
}

std::vector<uint16_t> spi_slave_exchange(const std::vector<uint16_t> &frames) {
    return ctrl(1).slave_exchange(frames);
}
spi_stats spi_last_stats(unsigned c) { return c < 2 ? ctrl(c).stats_ : spi_stats{}; }

void spi_board_init(const board_config &) {
    spi_board_reset();
    bus_map(SPI0_BASE, SPI_WINDOW, &ctrl(0));
    bus_map(SPI128_BASE, SPI_WINDOW, &ctrl(1));
    action_register("spi", "spi loopback on|off | spi flash on [FILE] | spi flash off",
                    "wire SPI master 0 to the SPI slave controller (on-board loop-back), or put a serial "
                    "flash (kept in FILE) on its chip select 0, or take either off",
                    spi_action);
    lcd_panel_board_init();   // the board's panel on chip select 5
}
void spi_board_reset() {
    ctrl(0).reset();
    ctrl(1).reset();
    lcd_panel_board_reset();
}
void spi_board_shutdown() {
    action_unregister("spi");
    lcd_panel_board_shutdown();
    bus_unmap(&ctrl(0));
    bus_unmap(&ctrl(1));
    spi_board_reset();
    ctrl(0).dev.reset();
    ctrl(1).dev.reset();
}

}  // namespace soc
