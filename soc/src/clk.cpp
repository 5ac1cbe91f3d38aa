// The clock and reset block: a word file with a few live words. A PLL loses lock when its
// control word is loaded (the load strobe rises), reset or powered down, and locks again after a
// number of lock-word polls, unless its setting is outside what the PLL can run (then it never
// does, as a real PLL left at an impossible multiplier would not).
#include "soc/clk.h"

#include <array>

#include "soc/board.h"
#include "soc/bus.h"
#include "soc/clock.h"
#include "soc/timer.h"
#include "soc/wdt.h"
#include "zq4/regs/clk.h"
#include "zq4/regs/rct.h"
#include "zq4/regs/wdt.h"

namespace soc {
namespace {

constexpr unsigned words = RCT_WINDOW / 4;

// PLL control words and the lock bits they drive (the HDMI PLL shares the VOUT PLL's words).
struct pll_lock {
    uint32_t ctrl;
    uint32_t bits;
};
constexpr pll_lock plls[] = {
    {0x0c0, 0x001}, {0x014, 0x002 | 0x100}, {0x024, 0x008}, {0x0e4, 0x010},
    {0x0dc, 0x020}, {0x000, 0x040},         {0x054, 0x080},
};
constexpr unsigned pll_count = sizeof plls / sizeof plls[0];
constexpr unsigned never = ~0u;

// The reference clock's free-running tick counter (RCT_TICK_24M), polled by the boot code's waits.
constexpr tick_rate ref_rate = make_tick_rate(RCT_REF_HZ);

// What the PLL can run: a multiplier of at least 2 and an oscillator of at most 2.4 GHz from the
// reference (the input pre-scaler only lowers it).
bool pll_in_range(uint32_t ctrl) {
    const uint64_t intprog = ((ctrl >> RCT_PLL_INTPROG_SHIFT) & 0x7f) + 1;
    const uint64_t sdiv = ((ctrl >> RCT_PLL_SDIV_SHIFT) & 0xf) + 1;
    return intprog >= 2 && uint64_t(RCT_REF_HZ) * intprog * sdiv <= 2400000000ull;
}

struct rct_state {
    std::array<uint32_t, words> w{};
    std::array<unsigned, pll_count> polls_left{};   // 0 locked, never: will not lock
    unsigned lock_polls = 16;
    std::array<unsigned, 4> block_resets{};
    bool sd_div_written = false;
};
rct_state g;

void reset_words(uint32_t straps) {
    const unsigned keep_polls = g.lock_polls;
    const std::array<unsigned, 4> resets = g.block_resets;
    g = rct_state{};
    g.lock_polls = keep_polls;
    g.block_resets = resets;
    // Core PLL: multiplier 11, output enabled, post-scaler 1: 132 MHz core, 66 MHz APB.
    g.w[CLK_CORE_PLL_CTRL / 4] = 10u << RCT_PLL_INTPROG_SHIFT | RCT_PLL_OUT_ENABLE;
    g.w[CLK_CORE_POSTDIV / 4] = 1;
    g.w[RCT_UART_DIV / 4] = 1;
    g.w[RCT_SYS_CONFIG / 4] = straps;
}

uint32_t g_straps = rct_default_straps;

void pll_written(unsigned i, uint32_t old, uint32_t v) {
    const bool strobe = !(old & RCT_PLL_LOAD) && (v & RCT_PLL_LOAD);
    const uint32_t held = RCT_PLL_RESET | RCT_PLL_POWER_DOWN;
    if (!strobe && (old & held) == (v & held)) return;
    g.polls_left[i] = (v & held) || !pll_in_range(v) ? never : g.lock_polls;
}

uint32_t lock_word() {
    uint32_t bits = 0;
    for (unsigned i = 0; i < pll_count; i++) {
        unsigned &left = g.polls_left[i];
        if (left != never && left) left--;
        if (left == 0) bits |= plls[i].bits;
    }
    return bits;
}

class rct_device final : public device {
public:
    const char *name() const override { return "rct"; }
    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4 || (off & 3)) bus_bad_register(*this, off, width, false, 0);
        // The tick counter first: the boot code times its waits by polling it.
        if (off == RCT_TICK_24M) return static_cast<uint32_t>(ticks_in(now(), ref_rate));
        if (rct_reset_reg(off)) return rct_reset_read(off);
        switch (off) {
        case RCT_PLL_LOCK: return lock_word();
        case CLK_CLOCK_CTRL: return g.w[off / 4] & 0xffu;
        default: return g.w[off / 4];
        }
    }
    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4 || (off & 3)) bus_bad_register(*this, off, width, true, v);
        // The reset words keep what a chip reset keeps: the watchdog model holds them.
        if (rct_reset_reg(off)) return rct_reset_write(off, v);
        switch (off) {
        case RCT_SYS_CONFIG:
        case RCT_TICK_24M:
        case RCT_PLL_LOCK: return;   // read only
        case RCT_BLOCK_RESET:
            for (unsigned b = 0; b < 4; b++)
                if ((v & (1u << b)) && !(g.w[off / 4] & (1u << b))) g.block_resets[b]++;
            break;
        case RCT_SD_DIV: g.sd_div_written = true; break;
        case RCT_LVDS_PAD:
            g.w[off / 4] = v & RCT_LVDS_PAD_BITS;   // only the implemented pad bits read back
            return;
        default:
            for (unsigned i = 0; i < pll_count; i++)
                if (plls[i].ctrl == off) pll_written(i, g.w[off / 4], v);
            break;
        }
        g.w[off / 4] = v;
        // The APB clock is half the core clock: the timers count at the new rate from here on.
        if (off == CLK_CORE_PLL_CTRL || off == CLK_CORE_PLL_FRAC || off == CLK_CORE_PLL_CTRL2 || off == CLK_CORE_POSTDIV) {
            const uint32_t core = clk_core_freq();
            if (core) set_apb_clock_hz(core / 2);
        }
    }
};

rct_device *g_dev = nullptr;

}  // namespace

uint32_t clk_core_freq() {
    const uint32_t ctrl = g.w[CLK_CORE_PLL_CTRL / 4], frac = g.w[CLK_CORE_PLL_FRAC / 4];
    if (frac & 0x7fffffffu) return 0;
    const uint64_t integer = (ctrl >> 24) & 0x7f, sdiv = (ctrl >> 12) & 0xf, sout = (ctrl >> 16) & 0xf,
                   b6 = (g.w[CLK_CORE_PLL_CTRL2 / 4] >> 6) & 1, post = g.w[CLK_CORE_POSTDIV / 4] & 0xf;
    if (post == 0) return 0;
    return static_cast<uint32_t>((integer + b6 + 1) * (sdiv + 1) * CLK_REF_HZ / (sout + 1) / post / 2);
}

namespace {

struct display_pll {
    uint32_t ctrl, frac, pre, post;
};
constexpr display_pll display_plls[2] = {
    {RCT_LCD_PLL_CTRL, RCT_LCD_PLL_FRAC, RCT_LCD_PLL_PRE, RCT_LCD_PLL_POST},
    {RCT_VOUT_PLL_CTRL, RCT_VOUT_PLL_FRAC, RCT_VOUT_PLL_PRE, RCT_VOUT_PLL_POST},
};
constexpr display_pll sensor_pll = {RCT_SENSOR_PLL_CTRL, RCT_SENSOR_PLL_FRAC, RCT_SENSOR_PLL_PRE, RCT_SENSOR_PLL_POST};

double pll_hz(const display_pll &p, double in) {
    const uint32_t c = g.w[p.ctrl / 4];
    if ((c & (RCT_PLL_RESET | RCT_PLL_POWER_DOWN)) || !(c & RCT_PLL_OUT_ENABLE)) return 0;
    const uint32_t pre = g.w[p.pre / 4] & 0xffffu, post = g.w[p.post / 4] & 0xffffu;
    const double frac = (c & RCT_PLL_FRACTIONAL) ? int32_t(g.w[p.frac / 4]) / 4294967296.0 : 0.0;
    const double mult = ((c >> RCT_PLL_INTPROG_SHIFT) & 0x7f) + 1 + frac;
    const double f = in / (pre ? pre : 1) * mult * (((c >> RCT_PLL_SDIV_SHIFT) & 0xf) + 1) /
                     ((((c >> RCT_PLL_SOUT_SHIFT) & 0xf) + 1) * double(post ? post : 1));
    return f > 0 ? f : 0;
}

}  // namespace

double rct_vout_pll_hz(unsigned vout) {
    if (vout > 1) return 0;
    const double vout_pll = pll_hz(display_plls[1], RCT_REF_HZ);
    if (vout == 1) return vout_pll;
    return pll_hz(display_plls[0], g.w[RCT_LCD_FROM_VOUT_PLL / 4] ? vout_pll : double(RCT_REF_HZ));
}

double rct_sensor_pll_hz() { return pll_hz(sensor_pll, RCT_REF_HZ); }

uint32_t rct_uart_clock_hz() {
    const uint32_t d = g.w[RCT_UART_DIV / 4];
    return RCT_REF_HZ / (d ? d : 1);
}

uint32_t rct_sd_clock_hz() {
    const uint32_t d = g.w[RCT_SD_DIV / 4];
    if (!g.sd_div_written || !d) return 0;
    const uint32_t ctrl = g.w[CLK_CORE_PLL_CTRL / 4];
    if (ctrl & (RCT_PLL_RESET | RCT_PLL_POWER_DOWN)) return 0;
    const uint64_t intprog = (ctrl >> RCT_PLL_INTPROG_SHIFT) & 0x7f, sdiv = (ctrl >> RCT_PLL_SDIV_SHIFT) & 0xf,
                   sout = (ctrl >> RCT_PLL_SOUT_SHIFT) & 0xf;
    return static_cast<uint32_t>(uint64_t(RCT_REF_HZ) * (intprog + 1) * (sdiv + 1) / (sout + 1) / d);
}

uint32_t rct_word(uint32_t off) { return g.w[(off / 4) % words]; }
void rct_set_lock_polls(unsigned polls) { g.lock_polls = polls; }
unsigned rct_block_resets(unsigned bit) { return bit < 4 ? g.block_resets[bit] : 0; }

void clk_board_init(const board_config &cfg) {
    clk_board_shutdown();
    g_straps = cfg.rct_straps;
    g.lock_polls = 16;
    g.block_resets = {};
    reset_words(g_straps);
    g_dev = new rct_device;
    bus_map(ZQ4_CLK_BASE, RCT_WINDOW, g_dev);
    bus_map(RCT_PHYS, RCT_WINDOW, g_dev);   // the boot chain's view, before the MMU
}

void clk_board_reset() { reset_words(g_straps); }

void clk_board_shutdown() {
    if (!g_dev) return;
    bus_unmap(g_dev);
    delete g_dev;
    g_dev = nullptr;
}

}  // namespace soc
