// The SD host controller model (see soc/sd.h and zq4/regs/sd.h) in front of the card model
// (sd_card.h).
//
// The host model turns the card's answers into bus time: the response after the command and
// response bits at the bus clock, then the data blocks at the bus clock and width. A data
// transfer moves as runs: every block up to the next DMA boundary, fault, removal or power cut
// goes between the card image and DRAM with one host I/O and one clock event at the time its
// last block would have completed, so the bus time is the sum of the blocks'. Whatever stops a
// run early (a removal, a reset, a new command, the board's clock being reset) first settles
// the blocks whose time had passed, so the image keeps exactly what the card had completed.
#include "soc/sd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sd_card.h"
#include "soc/actions.h"
#include "soc/bus.h"
#include "soc/cache.h"
#include "soc/clk.h"
#include "soc/clock.h"
#include "soc/gpio.h"
#include "soc/vic.h"
#include "zq4/regs/sd.h"

namespace soc {
namespace {

using sdcard::card;
using sdcard::response;
// One consuming match of a fault counter.
bool hit(int op, int &count, uint32_t idx) {
    if (op < 0 || uint32_t(op) != idx || count == 0) return false;
    if (count > 0) count--;
    return true;
}

class host final : public device {
public:
    // `line`: its interrupt line, or -1 for a controller whose line this board leaves open.
    host(const char *name, int line) : name_(name), line_(line) {}
    card c;
    bool present = false, protect = false, sdio_irq = false;
    bool power_lost = false;   // a power cut of the card fault: nothing answers until power-on
    sd_faults faults;
    sd_stats stats;

    const char *name() const override { return name_; }

    // Ends whatever the host had on the clock, settling the blocks of a run that had completed.
    void stop_events() {
        settle_run();
        cancel(ev_);
        ev_ = 0;
    }

    void reset_regs() {
        stop_events();
        sdma_ = blksz_ = blkcnt_ = arg_ = xm_ = cmd_ = 0;
        std::memset(resp_, 0, sizeof resp_);
        hc_ = pwr_ = tmo_ = 0;
        clk_ = 0;
        nst_ = est_ = nen_ = een_ = nsig_ = esig_ = acmd12_ = 0;
        vt_ = 0;
        busy_cmd_ = busy_dat_ = false;
        paused_ = false;
        xfer_ = {};
        update_irq();
    }

    void line_reset(uint32_t what) {
        if (what & SD_RESET_ALL) {
            // The card keeps its power over a controller reset (the power control register and
            // the clock settings survive it); everything else starts again.
            uint32_t pwr = pwr_, clk = clk_, hc = hc_;
            reset_regs();
            pwr_ = pwr;
            clk_ = clk;
            hc_ = hc;
            return;
        }
        if (what & (SD_RESET_CMD | SD_RESET_DAT)) {
            stop_events();
            busy_cmd_ = false;
            if (what & SD_RESET_DAT) {
                busy_dat_ = false;
                paused_ = false;
                xfer_ = {};
            }
        }
    }

    uint32_t present_state() const {
        uint32_t v = 0;
        if (busy_cmd_) v |= SD_PS_CMD_INHIBIT;
        if (busy_dat_) v |= SD_PS_DAT_INHIBIT;
        if (present) v |= SD_PS_CARD_INSERTED;
        if (!protect) v |= SD_PS_WRITE_ENABLED;
        bool powered = present && !power_lost && (pwr_ & SD_PWR_ON);
        if (powered && !busy_dat_ && !c.lines_low && !c.switch_failed)
            v |= SD_PS_DAT_LEVELS | SD_PS_CMD_LEVEL | SD_PS_DAT_HIGH_LEVELS;
        // After an erase the card holds DAT0 low while it works.
        if (powered && c.dat0_busy()) v = (v | SD_PS_DAT_INHIBIT) & ~SD_PS_DAT0;
        if (faults.dat0_stuck) v &= ~SD_PS_DAT0;
        return v;
    }

    uint32_t read(uint32_t off, unsigned width) override {
        switch (off) {
        case SD_SDMA_ADDR: return sdma_;
        case SD_BLK_SIZE: return width == 4 ? (blksz_ | (blkcnt_ << 16)) : blksz_;
        case SD_BLK_COUNT: return blkcnt_;
        case SD_ARG: return arg_;
        case SD_XFER_MODE: return width == 4 ? (xm_ | (cmd_ << 16)) : xm_;
        case SD_CMD: return cmd_;
        case 0x10: case 0x14: case 0x18: case 0x1c: return resp_[(off - 0x10) / 4];
        case SD_PRESENT: return present_state();
        case SD_HOST_CTL: return width == 1 ? hc_ : (hc_ | (pwr_ << 8));
        case SD_PWR_CTL: return pwr_;
        case SD_CLK_CTL: return (clk_ & SD_CLK_INT_EN) ? (clk_ | SD_CLK_INT_STABLE) : clk_;
        case SD_TIMEOUT_CTL: return tmo_;
        case SD_SW_RESET: return faults.reset_stuck ? (SD_RESET_ALL | SD_RESET_CMD | SD_RESET_DAT) : 0;
        case SD_NORM_STATUS: return width == 4 ? (norm() | (est_ << 16)) : norm();
        case SD_ERR_STATUS: return est_;
        case SD_NORM_STS_EN: return nen_;
        case SD_ERR_STS_EN: return een_;
        case SD_NORM_SIG_EN: return nsig_;
        case SD_ERR_SIG_EN: return esig_;
        case SD_ACMD12_ERR: return acmd12_;
        case SD_CAPS: return SD_CAP_33V | SD_CAP_30V | SD_CAP_18V;
        case SD_VENDOR_TIMING: return vt_;
        }
        bus_bad_register(*this, off, width, false, 0);
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        switch (off) {
        case SD_SDMA_ADDR:
            sdma_ = v;
            if (paused_) {
                paused_ = false;
                schedule_block();
            }
            return;
        case SD_BLK_SIZE: blksz_ = v & 0x7fff; if (width == 4) blkcnt_ = v >> 16; return;
        case SD_BLK_COUNT: blkcnt_ = v & 0xffff; return;
        case SD_ARG: arg_ = v; return;
        case SD_XFER_MODE:
            xm_ = v & 0xffff;
            if (width == 4) start_command(v >> 16);
            return;
        case SD_CMD: start_command(v & 0xffff); return;
        case SD_HOST_CTL:
            hc_ = v & 0xff;
            if (width >= 2) set_power((v >> 8) & 0xff);
            return;
        case SD_PWR_CTL: set_power(v & 0xff); return;
        case SD_CLK_CTL: {
            bool was = clock_running();
            clk_ = v & 0xff07;
            stats.last_clock_div = (v >> 8) & 0xff;
            // The signalling level is the regulator's (GPIO 22 high: 1.8 V) and the I/O cells'.
            if (!was && clock_running())
                c.clock_restarted(gpio_pin_level(SD0_VSEL_GPIO) && !(pwr_ & SD_PWR_33V));
            return;
        }
        case SD_TIMEOUT_CTL: tmo_ = v & 0xff; return;
        case SD_SW_RESET: line_reset(v); return;
        case SD_NORM_STATUS:
            nst_ &= ~(v & 0xffff);
            if (width == 4) est_ &= ~(v >> 16);
            update_irq();
            return;
        case SD_ERR_STATUS:
            // This controller acknowledges the card interrupt through bit 8 of this register.
            if (v & 0x100) nst_ &= ~SD_INT_CARD;
            est_ &= ~v;
            update_irq();
            return;
        case SD_NORM_STS_EN: nen_ = v & 0xffff; nst_ &= nen_; if (sdio_irq) raise_card_irq(); update_irq(); return;
        case SD_ERR_STS_EN: een_ = v & 0xffff; est_ &= een_; update_irq(); return;
        case SD_NORM_SIG_EN: nsig_ = v & 0xffff; update_irq(); return;
        case SD_ERR_SIG_EN: esig_ = v & 0xffff; update_irq(); return;
        case SD_ACMD12_ERR: return;
        case SD_VENDOR_TIMING: vt_ = v; return;
        }
        bus_bad_register(*this, off, width, true, v);
    }

    // Bit 15 sums up the error status.
    uint32_t norm() const { return nst_ | (est_ ? 0x8000u : 0); }

    void raise_card_irq() {
        if (sdio_irq && present && c.kind == sd_kind::sdio) set_norm(SD_INT_CARD);
    }

    void card_removed() {
        // Whatever was on the bus stops where it is: no response, no completion.
        stop_events();
        present = false;
        paused_ = false;
        c.power_off();
    }

private:
    struct xfer {
        bool active = false, read = false, auto12 = false;
        uint32_t left = 0, size = 0, op = 0;
    };

    void set_power(uint32_t v) {
        if ((pwr_ & SD_PWR_ON) && !(v & SD_PWR_ON)) c.power_off();
        pwr_ = v;
    }

    void set_norm(uint32_t bits) {
        nst_ |= bits & nen_;
        update_irq();
    }
    void set_err(uint32_t bits) {
        est_ |= bits & een_;
        update_irq();
    }
    void update_irq() {
        bool on = (norm() & nsig_) || (est_ & esig_);
        if (on != irq_on_) {
            irq_on_ = on;
            if (line_ >= 0) vic_set_line(unsigned(line_), on);
        }
    }

    // Data do not survive this bus: a clock above what the card works at, or 8 lines to a card
    // whose upper lines are not connected.
    bool bus_fails() const {
        return (faults.max_clock_hz && bus_hz() > faults.max_clock_hz) || (bus_width() == 8 && !c.bus8);
    }

    // The SD clock: the clock block's SD divider once it has been set (by the boot chain, or by
    // the hardware-abstraction image for the main firmware), else 48 MHz.
    uint64_t bus_hz() const {
        const uint32_t rct = rct_sd_clock_hz();
        uint64_t src = rct ? rct : 48000000u;
        uint32_t d = (clk_ >> SD_CLK_DIV_SHIFT) & 0xff;
        return d ? src / (2 * d) : src;
    }
    unsigned bus_width() const { return (hc_ & SD_HC_8BIT) ? 8 : (hc_ & SD_HC_4BIT) ? 4 : 1; }
    sim_time bits_time(uint64_t bits, unsigned lines) const {
        uint64_t hz = bus_hz();
        if (!hz) hz = 400000;
        return sim_time(bits * sec / (hz * lines)) + 1 * us;
    }

    bool clock_running() const { return (clk_ & SD_CLK_INT_EN) && (clk_ & SD_CLK_CARD_EN); }

    void start_command(uint32_t cmd) {
        stop_events();
        cmd_ = cmd;
        uint32_t idx = (cmd >> SD_CMD_INDEX_SHIFT) & 0x3f;
        bool has_data = cmd & SD_CMD_DATA;
        stats.commands++;
        busy_cmd_ = true;
        if (has_data) busy_dat_ = true;
        response r;
        bool powered = present && !power_lost && (pwr_ & SD_PWR_ON) && gpio_pin_level(SD0_POWER_GPIO) &&
                       clock_running();
        if (!powered) {
            r.result = response::timeout;
        } else {
            // ACMDs are matched by their index too.
            uint32_t blocks = (xm_ & SD_XM_MULTI) ? blkcnt_ : 1;
            r = c.command(idx, arg_, blocks);
            if (hit(faults.cmd_timeout_op, faults.cmd_timeout_count, idx)) r.result = response::timeout;
            else if (hit(faults.cmd_crc_op, faults.cmd_crc_count, idx)) r.result = response::crc;
            else if (hit(faults.cmd_end_bit_op, faults.cmd_end_bit_count, idx)) r.result = response::end_bit;
            // The card took the command even if the host missed its answer: it sends or
            // drops its block and is back in the transfer state.
            if (r.result != response::ok && c.data.active) c.data_end();
        }
        if (stats.log_commands)
            stats.log.push_back({idx, arg_, (xm_ & SD_XM_MULTI) ? blkcnt_ : 1u, uint32_t(bus_hz()), bus_width()});
        static const bool trace = std::getenv("ZQ4_SD_TRACE") != nullptr;
        if (trace)
            std::fprintf(stderr, "sd: CMD%u arg 0x%08x -> %d r0 0x%08x state %u p%d pw%x g%d clk%x\n", idx, arg_, int(r.result), r.r[0], c.st, present, pwr_, gpio_pin_level(SD0_POWER_GPIO), clk_);
        uint32_t rt = cmd & 3;
        sim_time t = bits_time(48 + (rt == SD_CMD_RESP_136 ? 136 : rt ? 48 : 0), 1);
        if (r.result == response::timeout) t += 64 * bits_time(1, 1);
        ev_ = post_after(t, [this, r, idx, has_data] { command_done(r, idx, has_data); });
    }

    void command_done(response r, uint32_t idx, bool has_data) {
        ev_ = 0;
        busy_cmd_ = false;
        if ((cmd_ & 3) != SD_CMD_RESP_NONE) std::memcpy(resp_, r.r, sizeof resp_);
        if (r.result != response::ok || (cmd_ & 3) == SD_CMD_RESP_NONE) {
            // A command that ends in an error is complete too, with its error bit.
            uint32_t bit = r.result == response::crc ? SD_ERR_CMD_CRC
                         : r.result == response::end_bit ? SD_ERR_CMD_END_BIT
                         : (r.result == response::timeout && (cmd_ & 3) != SD_CMD_RESP_NONE) ? SD_ERR_CMD_TIMEOUT : 0;
            if (bit) {
                busy_dat_ = false;
                est_ |= bit & een_;
                set_norm(SD_INT_CMD_DONE);
                return;
            }
        }
        set_norm(SD_INT_CMD_DONE);
        if (!has_data) {
            busy_dat_ = false;
            return;
        }
        if (!c.data.active) {
            // The card refused the command: its data never comes.
            ev_ = post_after(bits_time(1u << 16, 1), [this] { data_error(SD_ERR_DATA_TIMEOUT); });
            return;
        }
        if (hit(faults.data_timeout_op, faults.data_timeout_count, idx)) {
            // The data never comes, and the controller's own data time-out stays silent: only
            // the driver's wait ends the request. The card itself is done with the block.
            c.data_end();
            return;
        }
        xfer_ = xfer{};
        xfer_.active = true;
        xfer_.read = xm_ & SD_XM_READ;
        xfer_.auto12 = xm_ & SD_XM_AUTO_CMD12;
        xfer_.size = blksz_ & 0xfff;
        xfer_.left = (xm_ & SD_XM_MULTI) ? blkcnt_ : 1;
        xfer_.op = idx;
        if (!xfer_.size) xfer_.size = 512;
        if (!xfer_.left) xfer_.left = 1;
        data_crc_armed_ = hit(faults.data_crc_op, faults.data_crc_count, idx) || bus_fails();
        schedule_block();
    }

    void data_error(uint32_t bit) {
        ev_ = 0;
        busy_dat_ = false;
        // A multi-block transfer leaves the card in its data state until the host stops it.
        if (xfer_.left <= 1 || !(xm_ & SD_XM_MULTI)) c.data_end();
        xfer_ = {};
        set_err(bit);
    }

    // Time of one block on the bus: its bits and CRC at the bus clock and width, the turn-around,
    // and for a write the card's programming busy (longer on a slow card).
    sim_time block_time() const {
        sim_time t = bits_time(uint64_t(xfer_.size) * 8 + 16, bus_width()) + 2 * us;
        if (!xfer_.read) t += 50 * us + faults.slow_write_us * us;
        return t;
    }

    // Plans the next run: every block up to the DMA boundary or the end of the transfer, cut
    // short at the block where a fault, a removal or a power cut falls (that block is the run's
    // last and is handled on its own).
    void schedule_block() {
        const uint32_t size = xfer_.size;
        uint32_t k = xfer_.left;
        const uint32_t boundary = 4096u << ((blksz_ >> 12) & 7);
        const bool pow2 = (size & (size - 1)) == 0 && size <= boundary;
        if (!pow2 || !c.data.sectors) {
            k = 1;
        } else {
            // The controller pauses where the address reaches a boundary.
            const uint32_t rem = boundary - sdma_ % boundary;
            if (rem % size == 0) k = std::min(k, rem / size);
        }
        bool last_alone = !c.data.sectors;   // a register phase moves through card::block
        auto limit = [&](uint64_t at) {   // the block at 0-based index `at` needs its own step
            if (at < k) {
                k = uint32_t(at) + 1;
                last_alone = true;
            }
        };
        if (c.data.sectors) limit(c.good_sectors(k));
        if (data_crc_armed_) limit(0);
        if (faults.remove_after_blocks >= 0) limit(uint64_t(faults.remove_after_blocks));
        if (!xfer_.read && faults.power_cut_after_writes >= 0) limit(uint64_t(faults.power_cut_after_writes));
        if (!in_dram(sdma_, k * size)) k = 1, last_alone = true;
        run_ = run{true, now(), block_time(), k, last_alone ? k - 1 : k};
        ev_ = post_after(run_.t * k, [this] { end_run(); });
    }

    // Moves `n` blocks of the current run between the card and DRAM (all checked good); false
    // when the card image could not be read or written.
    bool move_blocks(uint32_t n) {
        if (!n) return true;
        const uint32_t a = sdma_, len = n * xfer_.size;
        auto *mem = reinterpret_cast<uint8_t *>(uintptr_t(a));
        if (!xfer_.read) cache_device_reads(a, len);
        c.bus_lines = bus_width();
        bool ok = c.move_sectors(mem, xfer_.size, n);
        if (xfer_.read) cache_device_writes(a, len);
        if (!ok) {
            std::fprintf(stderr, "sd: I/O error on the card image %s\n", c.path.c_str());
            return false;
        }
        if (faults.remove_after_blocks > 0) faults.remove_after_blocks -= n;
        if (!xfer_.read && faults.power_cut_after_writes > 0) faults.power_cut_after_writes -= n;
        sdma_ = a + len;
        xfer_.left -= n;
        return true;
    }

    // Something stops the run before its end: the blocks whose time has passed were completed.
    void settle_run() {
        if (!run_.active) return;
        run_.active = false;
        const sim_time t = now();
        uint64_t done = t > run_.start ? (t - run_.start) / run_.t : 0;
        if (done > run_.bulk) done = run_.bulk;
        if (present && xfer_.active) move_blocks(uint32_t(done));
    }

    void end_run() {
        ev_ = 0;
        run_.active = false;
        if (!present || !xfer_.active) return;
        if (!move_blocks(run_.bulk)) {
            data_error(SD_ERR_DATA_CRC);   // the host's I/O failed: the block goes bad on the bus
            return;
        }
        if (run_.bulk < run_.blocks) {
            do_block();
            return;
        }
        after_block();
    }

    // What follows a block: the end of the transfer, a pause at the DMA boundary, or the next run.
    void after_block() {
        if (xfer_.left == 0) {
            if (xfer_.auto12) {
                response s = c.command(12, 0, 0);
                resp_[3] = s.r[0];
            } else {
                c.data_end();
            }
            xfer_ = {};
            busy_dat_ = false;
            set_norm(SD_INT_XFER_DONE);
            return;
        }
        uint32_t boundary = 4096u << ((blksz_ >> 12) & 7);
        if (sdma_ % boundary == 0) {
            paused_ = true;
            set_norm(SD_INT_DMA_BOUNDARY);
            return;
        }
        schedule_block();
    }

    // One block on its own: a register phase, or the block where a fault, removal or cut falls.
    void do_block() {
        if (faults.remove_after_blocks == 0) {
            faults.remove_after_blocks = -1;
            sd_card_eject();
            return;
        }
        if (!xfer_.read && faults.power_cut_after_writes == 0) {
            power_cut_in_block();
            return;
        }
        if (faults.remove_after_blocks > 0) faults.remove_after_blocks--;
        uint32_t a = sdma_;
        if (!in_dram(a, xfer_.size)) {
            data_error(SD_ERR_DATA_END_BIT);
            return;
        }
        auto *mem = reinterpret_cast<uint8_t *>(uintptr_t(a));
        if (!xfer_.read) cache_device_reads(a, xfer_.size);
        c.bus_lines = bus_width();
        if (data_crc_armed_ || !c.block(mem, xfer_.size)) {
            data_crc_armed_ = false;
            data_error(SD_ERR_DATA_CRC);
            return;
        }
        if (xfer_.read) cache_device_writes(a, xfer_.size);
        if (!xfer_.read && faults.power_cut_after_writes > 0) faults.power_cut_after_writes--;
        sdma_ = a + xfer_.size;
        --xfer_.left;
        after_block();
    }

    // The power goes while the card programs this block: the first torn_bytes of it reach the
    // medium, then the card answers nothing until the board is powered again.
    void power_cut_in_block() {
        faults.power_cut_after_writes = -1;
        const uint32_t torn = std::min(faults.torn_bytes, xfer_.size);
        if (torn && c.data.sectors && in_dram(sdma_, torn)) {
            cache_device_reads(sdma_, torn);
            c.write_partial(reinterpret_cast<const uint8_t *>(uintptr_t(sdma_)), torn);
        }
        power_lost = true;
        busy_cmd_ = busy_dat_ = false;
        xfer_ = {};
        c.power_off();
    }

    uint32_t sdma_ = 0, blksz_ = 0, blkcnt_ = 0, arg_ = 0, xm_ = 0, cmd_ = 0, resp_[4] = {};
    uint32_t hc_ = 0, pwr_ = 0, tmo_ = 0, clk_ = 0, vt_ = 0;
    uint32_t nst_ = 0, est_ = 0, nen_ = 0, een_ = 0, nsig_ = 0, esig_ = 0, acmd12_ = 0;
    bool busy_cmd_ = false, busy_dat_ = false, paused_ = false, irq_on_ = false, data_crc_armed_ = false;
    xfer xfer_;
    // The run of blocks in flight: its start, one block's time, its blocks, and how many of them
    // move in one go (all, or all but a last block that is handled on its own).
    struct run {
        bool active = false;
        sim_time start = 0, t = 0;
        uint32_t blocks = 0, bulk = 0;
    } run_;
    event_id ev_ = 0;
    const char *name_;
    int line_;
};

host &H() {
    static host h("sd0", SD0_IRQ);
    return h;
}

// The second controller: on the chip, but this board has no socket on it, so it answers every
// command with a time-out.
host &H1() {
    static host h("sd1", -1);
    return h;
}

std::string g_last_image;
bool g_mapped = false;

std::string card_action(const std::vector<std::string> &a, std::string &out) {
    if (a.empty()) return "usage: card eject | card insert [FILE] | card protect on|off";
    if (a[0] == "eject") {
        if (!H().present) return "no card in the socket";
        sd_card_eject();
        return "";
    }
    if (a[0] == "insert") {
        if (H().present) return "a card is already in the socket";
        std::string img = a.size() > 1 ? a[1] : g_last_image;
        if (img.empty()) return "no card image: card insert FILE";
        return sd_card_insert(img);
    }
    if (a[0] == "protect" && a.size() == 2 && (a[1] == "on" || a[1] == "off")) {
        // The tab is on the card: with the socket empty there is nothing to slide.
        if (!H().present) return "no card in the socket";
        sd_card_protect(a[1] == "on");
        return "";
    }
    return "usage: card eject | card insert [FILE] | card protect on|off";
}

}  // namespace

std::string sd_card_insert(const std::string &image) {
    if (image.empty()) {
        sd_card_eject();
        return "";
    }
    std::string why = H().c.open(image);
    if (!why.empty()) return why;
    H().c.protect = H().protect;
    H().c.build_registers();
    g_last_image = image;
    H().present = true;
    if (g_mapped) gpio_set_input(SD0_CD_GPIO, false);
    return "";
}

void sd_card_eject() {
    if (!H().present) return;
    H().card_removed();
    H().c.close_image();
    if (g_mapped) gpio_set_input(SD0_CD_GPIO, true);
}

bool sd_card_present() { return H().present; }

void sd_card_protect(bool on) {
    H().protect = on;
    H().c.protect = on;
    if (H().c.kind != sd_kind::none) H().c.build_registers();
}

sd_kind sd_card_kind() { return H().present ? H().c.kind : sd_kind::none; }
sd_faults &sd_card_faults() { return H().faults; }
sd_stats &sd_card_stats() { return H().stats; }
bool sd_card_power_lost() { return H().power_lost; }

void sd_sdio_interrupt(bool level) {
    H().sdio_irq = level;
    if (level) H().raise_card_irq();
}

void sd_board_init(const board_config &cfg) {
    // A run in flight when the board's clock is reset (a new power-on) keeps what it had done.
    static bool hooked = false;
    if (!hooked) clock_add_reset_hook([] { H().stop_events(); });
    hooked = true;
    H().reset_regs();
    H().power_lost = false;
    H().faults = sd_faults{};
    H().stats = sd_stats{};
    H().protect = false;
    bus_map(SD0_BASE, SD_WINDOW, &H());
    H1().reset_regs();
    bus_map(SD1_BASE, SD_WINDOW, &H1());
    g_mapped = true;
    if (!cfg.sd_card_image.empty()) {
        std::string why = sd_card_insert(cfg.sd_card_image);
        if (!why.empty()) std::fprintf(stderr, "zq4sim: %s\n", why.c_str());
    }
    gpio_set_input(SD0_CD_GPIO, !H().present);
    action_register("card", "card eject | card insert [FILE] | card protect on|off",
                    "take the SD card out, put it (or FILE) in, set its write protection", card_action);
}

void sd_board_reset() {
    H1().reset_regs();
    H().reset_regs();
    H().power_lost = false;
    H().c.power_off();
    gpio_set_input(SD0_CD_GPIO, !H().present);
}

void sd_board_shutdown() {
    action_unregister("card");
    bus_unmap(&H());
    bus_unmap(&H1());
    H1().reset_regs();
    g_mapped = false;
    H().reset_regs();
    H().present = false;
    H().c.close_image();
}

}  // namespace soc

