// The IDC (I2C) controllers: byte commands (START + byte, byte, last byte, STOP) and FIFO
// bursts, each completed by an edge on the controller's line after nine bit-times at the
// programmed prescaler, against the slave devices attached to the bus the controller drives.
#include "soc/idc.h"

#include <cstdlib>
#include <map>
#include <string>

#include "soc/actions.h"
#include "soc/bus.h"
#include "soc/clock.h"
#include "soc/gpio.h"
#include "soc/timer.h"
#include "soc/vic.h"
#include "zq4/regs/idc.h"

namespace soc {

// Models two I2C controllers that drive three buses of attached slave devices. A write to a
// command register reaches command(), which picks the bus, moves the bytes through start(), send()
// or stop() to the addressed device, and stores the acknowledge result at once. Only the interrupt
// edge is delayed, by a clock event lasting as long as the bytes would take on the wire. The
// register-file and EDID slaves keep their position between commands, so a write that sets an
// index can be followed by a repeated START and a read.
bool i2c_register_device::start(uint16_t, bool read) {
    if (nack_) return false;
    // Only a write START begins a new index. A read START keeps pos_, so reading goes on from the
    // index just written.
    if (!read) sub_seen_ = 0;
    return true;
}

bool i2c_register_device::write(uint8_t byte) {
    if (nack_) return false;
    written.push_back(byte);
    if (sub_seen_ < sub_bytes_) {
        // Index bytes arrive high byte first: 0x12 then 0x34 gives 0x1234. With no index bytes
        // configured, every byte is data and goes to the current position.
        pos_ = sub_seen_ == 0 ? byte : (pos_ << 8 | byte);
        sub_seen_++;
    } else {
        mem_[pos_++ & 0xffff] = byte;
    }
    return true;
}

// The position moves on after each byte and wraps at 64 KiB.
uint8_t i2c_register_device::read(bool) { return mem_[pos_++ & 0xffff]; }

bool i2c_edid_device::start(uint16_t addr, bool read) {
    if (addr == 0x30) {
        at_segment_ = !read;
        return !read;   // the segment pointer is write-only
    }
    // After a write START the next byte is the offset; a read START leaves the offset alone.
    offset_next_ = !read;
    if (nack_) return false;
    // A negative only_segment_ answers for all segments. Otherwise the device acknowledges only
    // while that segment is selected.
    return only_segment_ < 0 || int(segment_) == only_segment_;
}

bool i2c_edid_device::write(uint8_t byte) {
    if (at_segment_) {
        segment_ = byte;
        at_segment_ = false;
        return true;
    }
    if (offset_next_) {
        offset_ = byte;
        offset_next_ = false;
        return true;
    }
    return false;   // the EDID memory is read-only
}

uint8_t i2c_edid_device::read(bool) {
    // With a single served segment, edid_ begins at that segment, so its number is subtracted
    // first.
    const uint32_t seg = only_segment_ < 0 ? segment_ : segment_ - uint32_t(only_segment_);
    // A segment is 256 bytes, or two EDID blocks: segment 1 with offset 0x80 reads byte 384.
    const uint32_t at = seg * 256 + offset_;
    // The offset wraps inside the segment; reading on never moves to the next one.
    offset_ = (offset_ + 1) & 0xff;
    const uint8_t v = at < edid_.size() ? edid_[at] : 0xff;
    // Flips the masked bits in one chosen byte as it is read, leaving the stored EDID intact.
    return int(at) == corrupt_at_ ? uint8_t(v ^ corrupt_mask_) : v;
}

namespace {

constexpr unsigned buses = 3;
// Lies above the ten address bits, so 7-bit address 0x50 and 10-bit address 0x050 have separate
// keys, 0x50 and 0x10050.
constexpr uint32_t ten_bit_key = 0x10000;

struct bus_state {
    std::map<uint32_t, std::shared_ptr<i2c_device>> devices;
    // While set, commands on this bus have no effect and raise no completion edge.
    bool stuck = false;
};

// The index is not checked here; callers must keep it below buses.
bus_state &bus_of(unsigned b) {
    static bus_state s[buses];
    return s[b];
}

class idc_controller final : public device {
public:
    idc_controller(unsigned index, const char *name, unsigned line) : index_(index), name_(name), line_(line) {}
    const char *name() const override { return name_; }

    void reset() {
        if (pending_) cancel(pending_);
        pending_ = 0;
        enable_ = lo_ = hi_ = data_ = rx_ = status_ = 0;
        fifo_.clear();
        bursts_.clear();
        idle();
    }

    uint32_t read(uint32_t off, unsigned width) override {
        switch (off) {
        case IDC_ENABLE: return enable_;
        case IDC_CMD: return status_;
        case IDC_DATA: return rx_;
        case IDC_PRESCALE_LO: return lo_;
        case IDC_PRESCALE_HI: return hi_;
        case IDC_FIFO_CMD: return 0;
        // Reading the FIFO register gives the number of bytes waiting, not the bytes themselves.
        case IDC_FIFO_DATA: return uint32_t(fifo_.size());
        default: bus_bad_register(*this, off, width, false, 0);
        }
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        switch (off) {
        case IDC_ENABLE: enable_ = v & 1; break;
        case IDC_CMD: command(v, false); break;
        case IDC_DATA: data_ = v & 0xff; break;
        case IDC_PRESCALE_LO: lo_ = v & 0xff; break;
        case IDC_PRESCALE_HI: hi_ = v & 0xff; break;
        case IDC_FIFO_CMD: command(v, true); break;
        case IDC_FIFO_DATA:
            // Bytes beyond the FIFO's depth are dropped silently.
            if (fifo_.size() < IDC_FIFO_DEPTH) fifo_.push_back(uint8_t(v));
            break;
        default: bus_bad_register(*this, off, width, true, v);
        }
    }

    std::vector<unsigned> bursts() const { return bursts_; }
    uint32_t prescaler() const { return hi_ << 8 | lo_; }

private:
    // Controller 0 drives bus 2 when GPIO bank 1 gives its pins to the alternative function.
    unsigned bus() const {
        if (index_ == 1) return 1;
        return (gpio_bank_function(1) & IDC_ALT_PINS_BIT) ? 2 : 0;
    }

    // Uses the bus chosen by the current command, so on_ must be set first.
    i2c_device *find(uint32_t key) {
        auto &d = on_->devices;
        auto it = d.find(key);
        return it == d.end() ? nullptr : it->second.get();
    }

    void idle() {
        cur_ = nullptr;
        reading_ = ten_low_ = false;
    }

    bool send(uint8_t b) {
        // The byte after a 10-bit write header is the low part of the address. Header 0xf2 gives
        // high bits 1, and a following 0x23 makes address 0x123, looked up as 0x10123.
        if (ten_low_) {
            ten_low_ = false;
            ten_addr_ = uint16_t(ten_hi_ << 8 | b);
            cur_ = find(ten_bit_key | ten_addr_);
            return cur_ && cur_->start(ten_addr_, false);
        }
        // A byte sent during a read transfer is reported as not acknowledged.
        if (reading_) return false;
        return cur_ && cur_->write(b);
    }

    bool start(uint8_t b) {
        const bool rd = b & 1;
        if ((b & 0xf8) == 0xf0) {   // 10-bit header: 11110 A9 A8 R/W
            const unsigned hi = (b >> 1) & 3;
            if (!rd) {
                ten_low_ = true;
                ten_hi_ = hi;
                // The header alone holds just the top two address bits, so any 10-bit device that
                // shares them acknowledges it; the device itself is picked by the next byte.
                for (auto &[k, d] : on_->devices)
                    if ((k & ten_bit_key) && ((k >> 8) & 3) == hi) return true;
                return false;
            }
            // A repeated START reads from the 10-bit device last addressed.
            reading_ = true;
            // The read header repeats only the top bits; the low eight come from the address kept
            // from the earlier write.
            cur_ = (ten_addr_ >> 8) == hi ? find(ten_bit_key | ten_addr_) : nullptr;
            return cur_ && cur_->start(ten_addr_, true);
        }
        reading_ = rd;
        // For example, 0xa1 is a read from address 0x50.
        cur_ = find(b >> 1);
        return cur_ && cur_->start(uint16_t(b >> 1), rd);
    }

    void stop() {
        // Every device on the bus sees the STOP, not just the addressed one.
        for (auto &[k, d] : on_->devices) d->stop();
        idle();
    }

    void command(uint32_t cmd, bool fifo) {
        if (!enable_) return;
        on_ = &bus_of(bus());
        // Returning here leaves the status as it was and posts no event, so a driver waiting for
        // the line sees nothing happen.
        if (on_->stuck) return;   // nothing moves on the wires
        bool nack = false;
        unsigned bytes = 1;
        if (fifo) {
            bytes = unsigned(fifo_.size());
            bursts_.push_back(bytes);
            // A refused byte does not end the burst: the rest are still sent, and one refusal
            // marks the whole burst as NAK. The burst has no START of its own, so the device must
            // have been addressed by an earlier command.
            for (uint8_t b : fifo_) nack |= !send(b);
            fifo_.clear();
            if (cmd == IDC_CMD_FIFO_END) stop();
        } else {
            switch (cmd) {
            case IDC_CMD_START: nack = !start(uint8_t(data_)); break;
            case IDC_CMD_BYTE:
                if (reading_ && !ten_low_) rx_ = cur_ ? cur_->read(false) : 0xff;
                else nack = !send(uint8_t(data_));
                break;
            // Tells the device that this is the final byte of the read.
            case IDC_CMD_LAST: rx_ = cur_ ? cur_->read(true) : 0xff; break;
            case IDC_CMD_STOP: stop(); break;
            default: return;
            }
        }
        status_ = nack ? IDC_ACK_NACK : 0;
        // A burst takes one byte-time per byte; an empty burst, like any single command, takes
        // one.
        const sim_time t = sim_time(byte_time() * (bytes ? bytes : 1));
        // Each controller has one completion at most, so a command issued early replaces the edge
        // still due from the one before.
        if (pending_) cancel(pending_);
        pending_ = post_at(now() + t, &complete, this);
    }

    // Nine bit-times at SCL = APB / (prescaler + 1), worked out again only when the prescaler or
    // the APB clock has changed since the last command (a 64-bit division on a 32-bit host).
    uint64_t byte_time() {
        const uint32_t hz = apb_clock_hz();
        const uint32_t p = prescaler();
        if (!byte_ns_known_ || hz != byte_ns_hz_ || p != byte_ns_prescaler_) {
            // With an APB clock of 100 MHz and prescaler 249, a bit takes 250 * 10 = 2500 ns and a
            // byte 22500 ns. The bit time is rounded down before it is multiplied by nine, and hz
            // must not be 0.
            const uint64_t bit_ns = (uint64_t(p) + 1) * 1000000000ull / hz;
            byte_ns_ = 9 * bit_ns;
            byte_ns_hz_ = hz;
            byte_ns_prescaler_ = p;
            byte_ns_known_ = true;
        }
        return byte_ns_;
    }

    static void complete(void *arg) {
        idc_controller *c = static_cast<idc_controller *>(arg);
        // Cleared before the pulse, so a command issued in response does not try to cancel an
        // event that has already fired.
        c->pending_ = 0;
        vic_pulse(c->line_);
    }

    unsigned index_;
    const char *name_;
    unsigned line_;
    uint32_t enable_ = 0, lo_ = 0, hi_ = 0, data_ = 0, rx_ = 0, status_ = 0;
    std::vector<uint8_t> fifo_;
    std::vector<unsigned> bursts_;
    event_id pending_ = 0;
    // Borrowed pointer: the bus's device map owns the device.
    i2c_device *cur_ = nullptr;
    bus_state *on_ = nullptr;   // the bus of the command in progress, taken once per command
    bool reading_ = false, ten_low_ = false;
    unsigned ten_hi_ = 0;
    uint16_t ten_addr_ = 0;
    bool byte_ns_known_ = false;
    uint32_t byte_ns_hz_ = 0, byte_ns_prescaler_ = 0;
    uint64_t byte_ns_ = 0;
};

idc_controller &ctrl(unsigned i) {
    static idc_controller c[2] = {idc_controller(0, "idc0", IDC0_LINE), idc_controller(1, "idc1", IDC1_LINE)};
    return c[i];
}

// Slaves attached from the monitor ("i2c attach ..."), kept alive while attached.
std::map<uint64_t, std::shared_ptr<i2c_register_device>> &console_slaves() {
    static std::map<uint64_t, std::shared_ptr<i2c_register_device>> m;
    return m;
}

bool parse_u32(const std::string &w, uint32_t *out) {
    char *end = nullptr;
    const unsigned long v = std::strtoul(w.c_str(), &end, 0);
    // Refuses empty words, trailing characters and values over 32 bits. Base 0 lets 80, 0x50 and
    // 0120 all mean the same address.
    if (w.empty() || *end != '\0' || v > 0xffffffffUL) return false;
    *out = uint32_t(v);
    return true;
}

// i2c attach BUS ADDR REGBYTES | i2c nack BUS ADDR on|off | i2c detach: register-file slaves
// at a 7-bit address (a 10-bit one above 0x7f) with 0, 1 or 2 register-index bytes.
std::string i2c_action(const std::vector<std::string> &a, std::string &) {
    const std::string usage = "usage: i2c attach BUS ADDR REGBYTES | i2c nack BUS ADDR on|off | i2c detach";
    uint32_t bus = 0, addr = 0, sub = 0;
    if (a.size() == 1 && a[0] == "detach") {
        // Takes off every device on all buses, including those not attached from the monitor.
        idc_detach_all();
        return "";
    }
    if (a.size() != 4 || !parse_u32(a[1], &bus) || bus >= buses || !parse_u32(a[2], &addr) || addr > 0x3ff)
        return usage;
    const bool ten = addr > 0x7f;
    // The low 32 bits are the key idc_attach uses within a bus, so the nack branch can look the
    // device up with them; the bus number sits above.
    const uint64_t key = uint64_t(bus) << 32 | (ten ? ten_bit_key : 0) | addr;
    if (a[0] == "attach" && parse_u32(a[3], &sub) && sub <= 2) {
        auto dev = std::make_shared<i2c_register_device>(sub);
        console_slaves()[key] = dev;
        idc_attach(bus, uint16_t(addr), ten, dev);
        return "";
    }
    if (a[0] == "nack" && (a[3] == "on" || a[3] == "off")) {
        auto &devs = bus_of(bus).devices;
        auto it = devs.find(uint32_t(key));
        if (it == devs.end()) return "no slave attached there";
        if (!it->second->set_nack(a[3] == "on")) return "that slave cannot be made to NAK";
        return "";
    }
    return usage;
}

}  // namespace

void idc_attach(unsigned bus, uint16_t addr, bool ten_bit, std::shared_ptr<i2c_device> dev) {
    if (bus >= buses) return;
    // Attaching at an occupied address replaces the device there, and a null pointer removes it.
    const uint32_t key = (ten_bit ? ten_bit_key : 0) | addr;
    if (dev) bus_of(bus).devices[key] = std::move(dev);
    else bus_of(bus).devices.erase(key);
}

void idc_detach_all() {
    // Assigning a fresh state also frees a bus that was set stuck.
    for (unsigned b = 0; b < buses; b++) bus_of(b) = bus_state{};
    console_slaves().clear();
}

void idc_set_stuck(unsigned bus, bool stuck) {
    if (bus < buses) bus_of(bus).stuck = stuck;
}

std::vector<unsigned> idc_fifo_bursts(unsigned c) { return c < 2 ? ctrl(c).bursts() : std::vector<unsigned>{}; }
uint32_t idc_prescaler(unsigned c) { return c < 2 ? ctrl(c).prescaler() : 0; }

void idc_board_init(const board_config &) {
    idc_board_reset();
    bus_map(IDC0_BASE, IDC_WINDOW, &ctrl(0));
    bus_map(IDC1_BASE, IDC_WINDOW, &ctrl(1));
    action_register("i2c", "i2c attach BUS ADDR REGBYTES | nack BUS ADDR on|off | detach",
                    "put a register-file slave on IDC bus 0-2 (REGBYTES 0-2 index bytes), make it NAK, "
                    "or take every slave off",
                    i2c_action);
}

void idc_board_reset() {
    ctrl(0).reset();
    ctrl(1).reset();
}

// The devices belong to the test or board that attached them; a new board starts without them.
void idc_board_shutdown() {
    action_unregister("i2c");
    bus_unmap(&ctrl(0));
    bus_unmap(&ctrl(1));
    // Cancels pending completions and drops the controllers' device pointers before the devices
    // themselves are released.
    idc_board_reset();
    idc_detach_all();
}

}  // namespace soc
