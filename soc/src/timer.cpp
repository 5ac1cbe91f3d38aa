// The hardware timer block. A running timer is described by the virtual time it started counting
// at the current rate (its epoch), the tick index (counted from the epoch) at which its counter
// was last loaded and the value loaded then; the counter at any time follows from those, and the
// next expiry is one clock event. Tick k after the epoch happens at epoch + ceil(k * 1e9 / hz) ns,
// computed with the rate in lowest terms (66 MHz is 33 ticks per 500 ns), or in two parts where
// that product would overflow 64 bits.
#include "soc/timer.h"

#include <array>

#include "soc/bus.h"
#include "soc/clock.h"
#include "soc/vic.h"
#include "zq4/regs/timer.h"

namespace soc {
namespace {

constexpr uint64_t ns_per_sec = 1000000000ull;

// n / d with its remainder, for a quotient that fits 32 bits (n < d * 2^32): one divide
// instruction. The 32-bit host has no 64-by-32 division in C, and the library's 64-by-64 one is
// several times slower; every timer expiry and counter read divides.
inline uint32_t div_small(uint64_t n, uint32_t d, uint32_t *rem) {
#if defined(__i386__)
    uint32_t q, r;
    __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(static_cast<uint32_t>(n)), "d"(static_cast<uint32_t>(n >> 32)), "rm"(d));
    *rem = r;
    return q;
#else
    *rem = static_cast<uint32_t>(n % d);
    return static_cast<uint32_t>(n / d);
#endif
}

// Any 64-bit n: long division in two 32-bit steps.
inline uint64_t div_u64(uint64_t n, uint32_t d, uint32_t *rem) {
    const uint32_t hi = static_cast<uint32_t>(n >> 32);
    const uint32_t q_hi = hi / d;
    const uint32_t lo = div_small((uint64_t(hi % d) << 32) | static_cast<uint32_t>(n), d, rem);
    return (uint64_t(q_hi) << 32) | lo;
}

// The conversions at a reduced rate, inline for the counter reads and expiries below.
inline uint64_t ticks_at(uint64_t dt, const tick_rate &r) {
    if (dt >= r.dt_lim) return ticks_in(dt, r.hz);
    uint32_t unused = 0;
    return div_u64(dt * r.num, r.den, &unused);
}

inline uint64_t time_at(uint64_t k, const tick_rate &r) {
    if (k >= r.k_lim) return time_of_tick(k, r.hz);
    uint32_t unused = 0;
    return div_u64(k * r.den + (r.num - 1), r.num, &unused);
}

// The rate the timers count at, in lowest terms (apb_clock_hz() is its hz).
constinit tick_rate g_rate = make_tick_rate(ZQ4_APB_CLOCK_HZ);
uint32_t g_board_apb_hz = ZQ4_APB_CLOCK_HZ;   // the rate a reset brings back (the PLL's reset setting)

struct hw_timer {
    unsigned n = 0;
    uint32_t counter = 0;   // the counter while stopped
    uint32_t reload = 0, match1 = 0, match2 = 0;
    bool running = false;
    bool halted = false;      // expired with a reload of 0: sits at 0 until the counter is written
    sim_time epoch = 0;
    uint64_t load_tick = 0;   // ticks after the epoch at which `loaded` was loaded
    uint32_t loaded = 0;
    event_id ev = 0;
    uint64_t expiries = 0;
};

class timer_block final : public device {
public:
    timer_block() {
        for (unsigned n = 1; n <= TIMER_COUNT; n++) t_[n - 1].n = n;
    }

    const char *name() const override { return "timer"; }

    void reset() {
        for (hw_timer &t : t_) {
            cancel(t.ev);
            unsigned n = t.n;
            t = hw_timer{};
            t.n = n;
        }
        control_ = 0;
    }

    uint32_t counter(const hw_timer &t) const {
        if (!t.running) return t.counter;
        if (t.halted) return 0;
        uint64_t since = ticks_at(now() - t.epoch, g_rate) - t.load_tick;
        // At or after the last expiry with a reload of 0 the timer sits at 0; an expiry due at
        // this very instant whose event has not run yet already reads the reload value.
        if (since >= t.loaded) return t.reload;
        return t.loaded - uint32_t(since);
    }

    uint32_t read(uint32_t off, unsigned width) override {
        if (off == TIMER_CONTROL) return control_;
        if (hw_timer *t = reg_timer(off)) {
            switch (off - TIMER_GROUP(t->n)) {
            case 0x0: return counter(*t);
            case 0x4: return t->reload;
            case 0x8: return t->match1;
            case 0xc: return t->match2;
            }
        }
        bus_bad_register(*this, off, width, false, 0);
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (off == TIMER_CONTROL) return set_control(v);
        if (hw_timer *t = reg_timer(off)) {
            switch (off - TIMER_GROUP(t->n)) {
            case 0x0:
                if (t->running)
                    load(*t, v, ticks_at(now() - t->epoch, g_rate));
                else
                    t->counter = v;
                return;
            case 0x4: t->reload = v; return;
            case 0x8: t->match1 = v; return;
            case 0xc: t->match2 = v; return;
            }
        }
        bus_bad_register(*this, off, width, true, v);
    }

    void set_rate(uint32_t hz) {
        // Freeze every running timer at its current count, then go on at the new rate.
        for (hw_timer &t : t_) {
            if (!t.running) continue;
            stop(t);
        }
        g_rate = make_tick_rate(hz);
        for (hw_timer &t : t_)
            if (control_ >> TIMER_CTL_SHIFT(t.n) & TIMER_CTL_ENABLE) start(t);
    }

    hw_timer &timer(unsigned n) { return t_[n - 1]; }

private:
    // The timer whose four registers hold off: timers 1-3 from 0, 4-8 from 0x34 (past the control
    // word), by arithmetic rather than a search, since a driver polls a counter in a loop.
    hw_timer *reg_timer(uint32_t off) {
        if (off & 3) return nullptr;
        const uint32_t n = off < TIMER_CONTROL        ? off / 0x10 + 1
                           : off >= TIMER_GROUP(4) ? (off - TIMER_GROUP(4)) / 0x10 + 4
                                                   : 0;
        if (n == 0 || n > TIMER_COUNT) return nullptr;
        hw_timer &t = t_[n - 1];
        return off - TIMER_GROUP(t.n) < 0x10 ? &t : nullptr;
    }

    void set_control(uint32_t v) {
        uint32_t old = control_;
        control_ = v;
        for (hw_timer &t : t_) {
            bool was = old >> TIMER_CTL_SHIFT(t.n) & TIMER_CTL_ENABLE;
            bool is = v >> TIMER_CTL_SHIFT(t.n) & TIMER_CTL_ENABLE;
            if (was && !is) stop(t);
            if (!was && is) start(t);
        }
    }

    void start(hw_timer &t) {
        t.running = true;
        t.epoch = now();
        load(t, t.counter, 0);
    }

    void stop(hw_timer &t) {
        t.counter = counter(t);
        t.running = false;
        cancel(t.ev);
        t.ev = 0;
    }

    // Loads the counter with v at tick k after the epoch and schedules the expiry.
    void load(hw_timer &t, uint32_t v, uint64_t k) {
        cancel(t.ev);
        t.ev = 0;
        t.load_tick = k;
        t.loaded = v;
        t.halted = false;
        schedule(t);
    }

    void schedule(hw_timer &t) {
        sim_time at = t.epoch + time_at(t.load_tick + t.loaded, g_rate);
        t.ev = post_at(at, expire_event, &t);
    }

    static void expire_event(void *t);

    void expire(hw_timer &t) {
        t.ev = 0;
        t.expiries++;
        uint64_t k = t.load_tick + t.loaded;
        if (control_ >> TIMER_CTL_SHIFT(t.n) & TIMER_CTL_IRQ) vic_pulse(TIMER_IRQ_LINE[t.n]);
        t.load_tick = k;
        t.loaded = t.reload;
        if (t.reload != 0)
            schedule(t);
        else
            t.halted = true;
    }

    std::array<hw_timer, TIMER_COUNT> t_;
    uint32_t control_ = 0;
};

// At namespace scope: a function-local static would test its guard on every expiry.
timer_block g_block;
inline timer_block &block() { return g_block; }

void timer_block::expire_event(void *t) { block().expire(*static_cast<hw_timer *>(t)); }

}  // namespace

uint32_t apb_clock_hz() { return g_rate.hz; }

// Computed in two parts so that hours of virtual time never overflow 64 bits.
uint64_t ticks_in(uint64_t dt, uint32_t hz) {
    uint32_t part = 0, unused = 0;
    const uint64_t whole = div_u64(dt, uint32_t(ns_per_sec), &part);
    // part * hz < 1e9 * hz: the quotient is below hz.
    return whole * hz + div_small(uint64_t(part) * hz, uint32_t(ns_per_sec), &unused);
}

uint64_t time_of_tick(uint64_t k, uint32_t hz) {
    uint32_t part = 0, unused = 0;
    const uint64_t whole = div_u64(k, hz, &part);
    // part < hz, so the rounded-up quotient is at most 1e9.
    return whole * ns_per_sec + div_small(uint64_t(part) * ns_per_sec + hz - 1, hz, &unused);
}

uint64_t ticks_in(uint64_t dt, const tick_rate &r) { return ticks_at(dt, r); }
uint64_t time_of_tick(uint64_t k, const tick_rate &r) { return time_at(k, r); }

void set_apb_clock_hz(uint32_t hz) {
    if (hz == 0 || hz == g_rate.hz) return;
    block().set_rate(hz);
}

uint32_t timer_counter(unsigned n) {
    return n >= 1 && n <= TIMER_COUNT ? block().counter(block().timer(n)) : 0;
}

uint64_t timer_expiries(unsigned n) {
    return n >= 1 && n <= TIMER_COUNT ? block().timer(n).expiries : 0;
}

void timer_board_init(const board_config &cfg) {
    g_board_apb_hz = cfg.apb_clock_hz ? cfg.apb_clock_hz : ZQ4_APB_CLOCK_HZ;
    timer_board_reset();
    bus_map(TIMER_BASE, TIMER_LAST_REG + 4, &block());
}

void timer_board_reset() {
    block().reset();
    g_rate = make_tick_rate(g_board_apb_hz);
}

void timer_board_shutdown() {
    bus_unmap(&block());
    block().reset();
}

}  // namespace soc
