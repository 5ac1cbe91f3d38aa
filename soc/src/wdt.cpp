// The hardware watchdog and the chip reset. A running watchdog is its load time and the count
// loaded then; the count at any time follows from those, and the expiry is one clock event.
#include "soc/wdt.h"

#include "soc/bus.h"
#include "soc/clock.h"
#include "soc/cpu.h"
#include "soc/timer.h"
#include "soc/vic.h"
#include "zq4/regs/wdt.h"

namespace soc {
namespace {

// What survives a chip reset: why it happened, the boot-cause bit and the scratch word.
struct reset_record {
    // Written by chip_reset() and moved to last by wdt_board_reset(), so last stays stable while a
    // new reset is being asked for.
    reset_cause pending = reset_cause::power_on;   // taken by the next board reset
    reset_cause last = reset_cause::power_on;
    uint32_t boot_cause = RCT_WDT_BOOT_CHIP;
    uint32_t reset_ctrl = 0;
    uint32_t scratch = 0;
    uint32_t chip_reset_step = 0;                  // 2 written to RCT_CHIP_RESET
    unsigned resets = 0, by_watchdog = 0;
};
// Kept outside wdt_device because the device's reset() clears its own registers, while this has to
// outlast it.
reset_record g_rst;

class wdt_device final : public device {
public:
    const char *name() const override { return "wdt"; }

    void reset() {
        cancel(ev_);
        ev_ = 0;
        reload_ = 0;
        control_ = 0;
        timeout_ = 0;
        rst_width_ = 0;
        stopped_count_ = 0;
        running_ = false;
    }

    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4) bus_bad_register(*this, off, width, false, 0);
        switch (off) {
        case WDT_STATUS: return count();
        case WDT_RELOAD: return reload_;
        case WDT_RESTART: return 0;
        case WDT_CONTROL: return control_;
        case WDT_TIMEOUT: return timeout_;
        case WDT_CLR_TIMEOUT: return 0;
        case WDT_RST_WIDTH: return rst_width_;
        default: bus_bad_register(*this, off, width, false, 0);
        }
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4) bus_bad_register(*this, off, width, true, v);
        switch (off) {
        case WDT_STATUS: return;   // read only
        case WDT_RELOAD: reload_ = v; return;
        case WDT_RESTART:
            if (v == WDT_RESTART_KEY) load(reload_);
            return;
        case WDT_CONTROL: set_control(v); return;
        case WDT_TIMEOUT: return;
        case WDT_CLR_TIMEOUT:
            if (v & 1u) timeout_ = 0;
            return;
        case WDT_RST_WIDTH: rst_width_ = v & 0xffu; return;
        default: bus_bad_register(*this, off, width, true, v);
        }
    }

    bool running() const { return running_; }

    // Computed on demand, with no event per tick: loaded with 1000 and 400 ticks gone, it gives
    // 600. Past the end it gives 0 instead of wrapping.
    uint32_t count() const {
        if (!running_) return stopped_count_;
        // Uses the rate taken at the load, the same one the expiry event was posted with, so count
        // and event agree even if the APB clock changes in between.
        const uint64_t gone = ticks_in(now() - loaded_at_, rate_);
        return gone >= loaded_ ? 0 : static_cast<uint32_t>(loaded_ - gone);
    }

private:
    void set_control(uint32_t v) {
        const bool was = running_;
        // Has to be read before running_ changes, since count() chooses its source by that flag.
        // Stopping with 600 left keeps 600, and enabling again goes on from there; writing the
        // enable bit to a running watchdog does not restart it.
        const uint32_t c = count();
        control_ = v;
        running_ = (v & WDT_CTRL_ENABLE) != 0;
        if (running_ && !was) load(c);
        if (!running_ && was) {
            cancel(ev_);
            ev_ = 0;
            stopped_count_ = c;
        }
    }

    // Replaces any posted expiry, so at most one is outstanding. While stopped it only stores the
    // value, which set_control() later loads on enable: after a reset that value is 0 until a
    // restart with the key copies in reload_.
    void load(uint32_t v) {
        cancel(ev_);
        ev_ = 0;
        if (!running_) {
            stopped_count_ = v;
            return;
        }
        if (apb_clock_hz() != rate_.hz) rate_ = make_tick_rate(apb_clock_hz());
        loaded_at_ = now();
        loaded_ = v;
        ev_ = post_at(loaded_at_ + time_of_tick(v, rate_), [this] { expire(); });
    }

    void expire() {
        // The event has fired, so its id is dropped before anything below can cancel or replace
        // it.
        ev_ = 0;
        timeout_ |= 1u;
        if (control_ & WDT_CTRL_RESET) {
            g_rst.by_watchdog++;
            chip_reset(reset_cause::watchdog, "watchdog reset");
        }
        if (control_ & WDT_CTRL_IRQ) {
            vic_pulse(WDT_LINE);
            // With a reload value the interrupt repeats by itself; a reload of 0 would expire
            // again at once, so it goes on to stop at 0.
            if (reload_ != 0) {
                load(reload_);
                return;
            }
        }
        running_ = false;   // nothing to do at 0: it stays there
        stopped_count_ = 0;
    }

    uint32_t reload_ = 0, control_ = 0, timeout_ = 0, rst_width_ = 0;
    bool running_ = false;
    uint32_t stopped_count_ = 0;
    uint32_t loaded_ = 0;
    tick_rate rate_ = make_tick_rate(1);   // the APB rate at the last load
    sim_time loaded_at_ = 0;
    event_id ev_ = 0;
};

wdt_device *g_dev = nullptr;

}  // namespace

// Cause and count are recorded before the stop hook runs, because the hook may leave by an
// exception and never come back here.
void chip_reset(reset_cause cause, const std::string &why) {
    g_rst.pending = cause;
    g_rst.resets++;
    const cpu_hooks &h = get_cpu_hooks();
    h.stop(stop_chip_reset, why);
}

reset_cause last_reset_cause() { return g_rst.last; }
unsigned chip_resets() { return g_rst.resets; }
unsigned watchdog_resets() { return g_rst.by_watchdog; }

bool rct_reset_reg(uint32_t off) {
    // Callers need this check first: rct_reset_read() and rct_reset_write() treat any other offset
    // as the scratch word.
    return off == RCT_CHIP_RESET || off == RCT_WDT_BOOT_CAUSE || off == RCT_WDT_RESET_CTRL ||
           off == RCT_SCRATCH;
}

uint32_t rct_reset_read(uint32_t off) {
    switch (off) {
    case RCT_CHIP_RESET: return g_rst.chip_reset_step;
    case RCT_WDT_BOOT_CAUSE: return g_rst.boot_cause;
    case RCT_WDT_RESET_CTRL: return g_rst.reset_ctrl;
    default: return g_rst.scratch;
    }
}

void rct_reset_write(uint32_t off, uint32_t v) {
    switch (off) {
    case RCT_CHIP_RESET:
        // The reset sequence is 2 then 3; anything else starts it over.
        if (v == 3 && g_rst.chip_reset_step == 2) {
            g_rst.chip_reset_step = 0;
            chip_reset(reset_cause::chip, "chip reset");
        }
        g_rst.chip_reset_step = v;
        return;
    case RCT_WDT_BOOT_CAUSE:
        // Writing can only set this bit; a 0 leaves it as it is. It is cleared by
        // wdt_board_reset() after a watchdog reset.
        if (v & RCT_WDT_BOOT_CHIP) g_rst.boot_cause |= RCT_WDT_BOOT_CHIP;
        return;
    case RCT_WDT_RESET_CTRL: g_rst.reset_ctrl = v; return;
    default: g_rst.scratch = v; return;
    }
}

bool wdt_running() { return g_dev && g_dev->running(); }
uint32_t wdt_count() { return g_dev ? g_dev->count() : 0; }

// Also zeroes the reset counters and makes power_on the cause that the next board reset reports.
void wdt_power_loss() { g_rst = reset_record{}; }

void wdt_board_init(const board_config &) {
    wdt_board_shutdown();
    wdt_power_loss();
    g_dev = new wdt_device;
    // One device answers in both windows, so they share all state.
    bus_map(WDT_BASE, WDT_WINDOW, g_dev);
    bus_map(WDT_PHYS, WDT_WINDOW, g_dev);
}

void wdt_board_reset() {
    if (g_dev) g_dev->reset();
    // What the chip reset asked for becomes what the next boot reads; a reset without one (the
    // reset button) is a chip reset.
    g_rst.last = g_rst.pending;
    // The cause is used up here, so a watchdog cause is reported for one boot only.
    g_rst.pending = reset_cause::chip;
    g_rst.chip_reset_step = 0;
    g_rst.reset_ctrl = 0;
    if (g_rst.last == reset_cause::watchdog)
        g_rst.boot_cause &= ~RCT_WDT_BOOT_CHIP;
    else
        g_rst.boot_cause |= RCT_WDT_BOOT_CHIP;
}

void wdt_board_shutdown() {
    if (!g_dev) return;
    // Cancels the posted expiry, whose callback holds a pointer to the device, before the device
    // is deleted.
    g_dev->reset();
    bus_unmap(g_dev);
    delete g_dev;
    g_dev = nullptr;
}

}  // namespace soc
