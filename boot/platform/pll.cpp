// The clock engine's PLL half: frequencies from register snapshots, clock sources, the
// multiplier-table search, the register write sequence and the lock wait.
#include <math.h>

#include "clock_tables.h"

namespace zelq {

// Reads and programs the PLLs through a table of register offsets. A frequency request takes a
// snapshot of the registers, finds the nearest ratio in a multiplier table, builds a new register
// image and hands it to zelq_set_pll_registers, which writes it in a fixed order and waits for
// lock. Rows 6, 7, 8 and 10 name the same registers, as do 4 and 5, and 1 and 11, so a change
// through one row shows in the others. The state table carries inputs, requests and lock
// countdowns between calls.
const pll_regs pll_address_offset_table[ZELQ_PLL_ROWS] = {
    {0xc0, 0x13c, 0x140, 0xc4, 0xc8, 0xcc, 0xd8, 0xd4, 0xd0, 0x18c},                // 0 LCD
    {0x14, 0x130, 0x134, 0x18, 0x1c, 0xa0, 0xac, 0xb0, 0xb8, 0x188},                // 1 VOUT
    {0x24, 0x11c, 0x120, 0x28, 0x4c, 0x30, none, none, none, 0x180},                // 2 sensor
    {0xe4, 0x108, 0x10c, 0xe8, none, 0x1f4, none, none, none, 0x178},               // 3 IDSP
    {0xdc, 0x110, 0x114, 0xe0, none, none, none, none, none, 0x17c},                // 4 DDR
    {0xdc, 0x110, 0x114, 0xe0, none, none, none, none, none, 0x17c},                // 5
    {0x00, 0x100, 0x104, 0x04, none, 0x118, none, none, none, 0x174},               // 6 core
    {0x00, 0x100, 0x104, 0x04, none, 0x118, none, none, none, 0x174},               // 7 APB
    {0x00, 0x100, 0x104, 0x04, none, 0x118, none, none, none, 0x174},               // 8
    {0x54, 0x124, 0x12c, 0x58, 0x60, 0x5c, 0xa4, 0xa8, 0xb4, 0x184},                // 9 audio
    {0x00, 0x100, 0x104, 0x04, none, 0x118, none, none, none, 0x174},               // 10 AHB
    {0x14, 0x130, 0x134, 0x18, 0x1c, 0xa0, 0xac, 0xb0, 0xb8, 0x188},                // 11 HDMI
    {none, none, none, none, none, none, none, none, none, none},
    {none, none, none, none, none, none, none, none, none, none},
    {none, none, none, none, none, none, none, none, none, none},
    {none, none, none, none, none, none, none, none, none, none},
    {none, none, none, none, none, none, none, none, none, none},
};

// Rows that share registers mostly share a lock bit as well, but rows 1 and 11 test different
// ones.
const uint32_t pll_lock_bits[ZELQ_PLL_ROWS] = {0x1,  0x2,  0x8,   0x10,  0x20,  0x20, 0x40, 0x40, 0x40,
                                               0x80, 0x40, 0x100, 0x400, 0x400, 0x4,  0x4,  0x200};

}  // namespace zelq

using namespace zelq;

// Each rct_read and rct_write adds its offset to this variable, so changing it moves every access
// of the clock engine.
uint32_t zelq_rct_base = bootp::rct;

// The tables start empty, and until one is filled its PLLs refuse any new nonzero frequency. A row
// is three words: the high and low halves of a double holding the ratio, then the packed factors.
// Rows must be in ascending order of ratio for the binary search.
zelq_multiplier_table zelq_pll_multiplier_table = {nullptr, 0};
zelq_multiplier_table zelq_vout_multiplier_table = {nullptr, 0};
zelq_multiplier_table zelq_sensor_multiplier_table = {nullptr, 0};

// Per PLL, column 0 is the input in Hz, 1 the last requested frequency, 2 the fractional mode and
// 6 the lock countdown. Fractional mode starts on for rows 0, 1, 2 and 9 only.
uint32_t zelq_pll_state_table[ZELQ_PLL_ROWS][7] = {
    {ZELQ_REF_HZ, 0, 1, 0, 0, 0, ZELQ_LOCK_COUNTDOWN}, {ZELQ_REF_HZ, 0, 1, 0, 0, 0, ZELQ_LOCK_COUNTDOWN},
    {ZELQ_REF_HZ, 0, 1, 0, 0, 0, ZELQ_LOCK_COUNTDOWN}, {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN},
    {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN}, {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN},
    {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN}, {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN},
    {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN}, {ZELQ_REF_HZ, 0, 1, 0, 0, 0, ZELQ_LOCK_COUNTDOWN},
    {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN}, {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN},
    {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN}, {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN},
    {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN}, {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN},
    {ZELQ_REF_HZ, 0, 0, 0, 0, 0, ZELQ_LOCK_COUNTDOWN},
};

namespace {

enum { ST_INPUT, ST_REQUESTED, ST_FRAC_MODE, ST_LOCK = 6 };

constexpr uint32_t VOUT_SRC_PLL0 = 0x1d4;   // PLL 0 takes PLL 1's output
constexpr uint32_t HDMI_DIV = 0x348;
constexpr uint32_t OUT_ENABLE = RCT_PLL_OUT_ENABLE;
// The three fields a frequency change replaces; each holds its factor less one.
constexpr uint32_t FIELD_MASK = 0x7fu << RCT_PLL_INTPROG_SHIFT | 0xfu << RCT_PLL_SOUT_SHIFT | 0xfu << RCT_PLL_SDIV_SHIFT;

uint32_t intprog_of(uint32_t c) { return (c >> RCT_PLL_INTPROG_SHIFT) & 0x7fu; }
uint32_t sdiv_of(uint32_t c) { return (c >> RCT_PLL_SDIV_SHIFT) & 0xfu; }
uint32_t sout_of(uint32_t c) { return (c >> RCT_PLL_SOUT_SHIFT) & 0xfu; }

// The output factor of the post-scaler: register x factor (4: fixed 2; 11: from the HDMI word).
uint32_t post_with_factor(uint32_t pll, uint32_t reg) {
    switch (pll) {
    case 4: return 2;
    case 6:
    case 10: return reg * 2;
    case 7: return reg * 4;
    case 11: {
        const uint32_t h = rct_read(HDMI_DIV);
        // The inverse of hdmi_word_for: words 0, 2 and 3 stand for factors 1, 2 and 4. Any other
        // word counts as 1.
        return !(h & 2u) ? 1 : h == 2 ? 2 : h == 3 ? 4 : 1;
    }
    case 15: return reg * 3;
    default: return reg;
    }
}

const zelq_multiplier_table *table_of(uint32_t pll) {
    return pll == PLL_VOUT ? &zelq_vout_multiplier_table
           : pll == PLL_SENSOR ? &zelq_sensor_multiplier_table
                               : &zelq_pll_multiplier_table;
}

double row_ratio(const zelq_multiplier_table *t, uint32_t i) {
    // The high word comes first in the row: 0x40080000 followed by 0 is 3.0.
    const uint64_t bits = uint64_t(t->rows[3 * i]) << 32 | t->rows[3 * i + 1];
    double d;
    __builtin_memcpy(&d, &bits, sizeof d);
    return d;
}

void spin_wait() {
    // The compiler must keep the loop: it is the settling time of the PLL.
    for (int i = 0; i < 4095; i++) __asm__ volatile("" ::: "memory");
}

// Keeps the caller's copy equal to the register, so that a series of pulses builds on it without
// reading back.
void write_ctrl(const pll_regs &r, uint32_t *ctrl, uint32_t v) {
    *ctrl = v;
    rct_write(r.ctrl, v);
}

// Clear b and write, set b and write, clear b and write; optionally a wait after the first two.
void pulse(const pll_regs &r, uint32_t *ctrl, uint32_t b, bool waits) {
    // Clearing first guarantees a rising edge even if the bit was already set.
    write_ctrl(r, ctrl, *ctrl & ~b);
    if (waits) spin_wait();
    write_ctrl(r, ctrl, *ctrl | b);
    if (waits) spin_wait();
    write_ctrl(r, ctrl, *ctrl & ~b);
}

// The argument is post-scaler times output divider; all ones means no word fits and the register
// should be left alone.
uint32_t hdmi_word_for(uint32_t ps) { return ps == 10 ? 0 : ps == 20 ? 2 : ps == 40 ? 3 : 0xffffffffu; }

}  // namespace

extern "C" {

int zelq_get_pll_snapshot(uint32_t pll, zelq_pll_snapshot *s) {
    if (!valid_pll(pll)) return -1;
    const pll_regs &r = pll_address_offset_table[pll];
    s->ctrl = rct_read(r.ctrl);
    s->ctrl2 = rct_read(r.ctrl2);
    s->ctrl3 = rct_read(r.ctrl3);
    s->frac = rct_read(r.frac);
    s->pre = r.pre != none ? rct_read(r.pre) & 0xffffu : 1;
    // The snapshot's post already includes the PLL's fixed factor, so it is not the value to write
    // back to the register.
    s->post = post_with_factor(pll, r.post != none ? rct_read(r.post) & 0xffffu : 1);
    return 0;
}

uint32_t zelq_get_pll_input_frequency(uint32_t pll) {
    if (!valid_pll(pll)) return ZELQ_REF_HZ;
    const pll_regs &r = pll_address_offset_table[pll];
    // The first PLL can be fed by another one, in which case the input is that PLL's present
    // output. The recursion ends there, as the inner call is not for PLL_LCD.
    if (pll == PLL_LCD && rct_read(VOUT_SRC_PLL0)) return zelq_get_pll_frequency(PLL_VOUT);
    // The stored input counts only while the register selects an external source of a known kind;
    // otherwise the reference is assumed.
    if (r.src_sel != none && rct_read(r.src_sel) && rct_read(r.alt_sel) == 0 && rct_read(r.src_kind) <= 2)
        return zelq_pll_state_table[pll][ST_INPUT];
    return ZELQ_REF_HZ;
}

// Input / pre times (intprog + 1 + fraction) times (sdiv + 1), over (sout + 1) times post. With 24
// MHz, intprog 49, sdiv 0, sout 1 and post 1 this is 600 MHz. A PLL in reset or powered down gives
// 0, and zero scalers count as 1.
uint32_t zelq_calculate_pll_frequency(uint32_t pll, const zelq_pll_snapshot *s) {
    if (s->ctrl & (RCT_PLL_RESET | RCT_PLL_POWER_DOWN)) return 0;
    const uint32_t pre = s->pre ? s->pre : 1, post = s->post ? s->post : 1;
    const double fin = static_cast<double>(zelq_get_pll_input_frequency(pll) / pre);
    // The fraction is signed: 0x80000000 is -0.5, which turns a multiplier of 50 into 49.5.
    const double frac = (s->ctrl & RCT_PLL_FRACTIONAL) ? static_cast<int32_t>(s->frac) / 4294967296.0 : 0.0;
    const double f = fin * (intprog_of(s->ctrl) + 1 + frac) * (sdiv_of(s->ctrl) + 1) /
                     (static_cast<double>(sout_of(s->ctrl) + 1) * post);
    return f <= 0 ? 0 : f >= 4294967295.0 ? 0xffffffffu : static_cast<uint32_t>(f);
}

uint32_t zelq_get_pll_frequency(uint32_t pll) {
    zelq_pll_snapshot s;
    if (zelq_get_pll_snapshot(pll, &s)) return 0;
    return zelq_calculate_pll_frequency(pll, &s);
}

uint32_t zelq_get_pll_frequency_without_postscaler(uint32_t pll) {
    zelq_pll_snapshot s;
    if (zelq_get_pll_snapshot(pll, &s)) return 0;
    // For dividers that tap the PLL ahead of its post-scaler.
    s.post = 1;
    return zelq_calculate_pll_frequency(pll, &s);
}

uint32_t zelq_calculate_pll_fractional_change_limit(uint32_t pll, const zelq_pll_snapshot *s) {
    const uint32_t pre = s->pre ? s->pre : 1, post = s->post ? s->post : 1;
    const uint64_t in = zelq_get_pll_input_frequency(pll) / pre;
    // Half of one intprog step, which is as far as a signed fraction reaches: 24 MHz with sdiv 0,
    // sout 1 and post 1 has steps of 12 MHz and gives 6 MHz.
    return static_cast<uint32_t>(in * (sdiv_of(s->ctrl) + 1) / (2ull * (sout_of(s->ctrl) + 1) * post));
}

int zelq_search_pll_multiplier_table(const zelq_multiplier_table *t, double ratio) {
    if (!t || !t->rows || t->count == 0) return -1;
    uint32_t lo = 0, hi = t->count;
    while (lo < hi) {   // L = rows with a key below ratio
        const uint32_t mid = (lo + hi) / 2;
        const double k = row_ratio(t, mid);
        if (k == ratio) return static_cast<int>(mid);
        if (k < ratio) lo = mid + 1;
        else hi = mid;
    }
    // A ratio outside the table takes the first or the last row rather than failing.
    if (lo == 0) return 0;
    if (lo >= t->count) return static_cast<int>(t->count - 1);
    const uint32_t below = lo - 1;   // the last key below ratio, and the first above it
    // A tie goes to the lower row: with keys 2, 3 and 5, a ratio of 4 returns index 1.
    return fabs(ratio - row_ratio(t, lo)) < fabs(ratio - row_ratio(t, below)) ? static_cast<int>(lo)
                                                                             : static_cast<int>(below);
}

// The limit is a number of register reads, not a time. A failure leaves the countdown at 1, so
// zelq_get_pll_lock_status then answers -1 until the lock bit appears.
int zelq_wait_pll_lock(uint32_t pll) {
    if (pll >= ZELQ_PLL_ROWS) return -1;
    uint32_t &countdown = zelq_pll_state_table[pll][ST_LOCK];
    for (countdown = ZELQ_LOCK_COUNTDOWN; countdown > 1; countdown--)
        if (rct_read(RCT_PLL_LOCK) & pll_lock_bits[pll]) return 0;
    return -1;
}

// The version that does not block: 0 is locked, -2 is still waiting and -1 is given up. Each
// unlocked call uses up one count, and the countdown is not restarted here.
int zelq_get_pll_lock_status(uint32_t pll) {
    if (pll >= ZELQ_PLL_ROWS) return -1;
    if (rct_read(RCT_PLL_LOCK) & pll_lock_bits[pll]) return 0;
    uint32_t &countdown = zelq_pll_state_table[pll][ST_LOCK];
    if (countdown <= 1) return -1;
    countdown--;
    return -2;
}

// Returns -1 if lock does not come, but by then all the registers have been written. The post
// value in img is the raw register value, without the factor that a snapshot includes.
int zelq_set_pll_registers(uint32_t pll, const zelq_pll_snapshot *img) {
    if (!valid_pll(pll)) return -1;
    const pll_regs &r = pll_address_offset_table[pll];
    // Must be read before the writes below, which bring the PLL out of power-down.
    const bool was_down = (rct_read(r.ctrl) & RCT_PLL_POWER_DOWN) != 0;
    uint32_t ctrl = img->ctrl;
    uint32_t c3 = (img->ctrl3 | 0x8u | OUT_ENABLE) & ~0x10u;
    rct_write(r.ctrl3, c3);
    uint32_t c2 = (img->ctrl2 & 0xffff0000u) | 0x0010u;
    rct_write(r.ctrl2, c2);
    if (was_down) {
        // A PLL that was off is powered up and given a reset pulse with settling waits before its
        // scalers are touched.
        ctrl &= ~(RCT_PLL_POWER_DOWN | RCT_PLL_RESET);
        write_ctrl(r, &ctrl, ctrl);
        spin_wait();
        write_ctrl(r, &ctrl, ctrl | RCT_PLL_RESET);
        spin_wait();
        write_ctrl(r, &ctrl, ctrl & ~RCT_PLL_RESET);
    }
    rct_write(r.frac, img->frac);
    if (r.pre != none) rct_write(r.pre, img->pre);
    if (r.post != none) rct_write(r.post, img->post);
    // For a running PLL this is the first write of the new control word, so fraction and scalers
    // have to be in place already.
    pulse(r, &ctrl, RCT_PLL_LOAD, was_down);
    c3 &= ~OUT_ENABLE;
    rct_write(r.ctrl3, c3);
    c2 &= 0xffff0000u;
    rct_write(r.ctrl2, c2);
    pulse(r, &ctrl, RCT_PLL_RESET, false);
    c3 &= ~(0x8u | 0x10u);
    rct_write(r.ctrl3, c3);
    for (int i = 0; i < 8; i++) pulse(r, &ctrl, RCT_PLL_LOAD, false);
    // Replaces the control 2 value written above, in fractional mode only.
    if (ctrl & RCT_PLL_FRACTIONAL) rct_write(r.ctrl2, 0x3f710000u);
    return zelq_wait_pll_lock(pll);
}

// Returns 0 once the PLL runs at f, and -1 for a PLL that cannot be set, an input of 0 Hz, an
// empty multiplier table or a missing lock. Only in the last case have the multiplier registers
// been changed.
int zelq_set_pll_frequency(uint32_t pll, uint32_t f) {
    if (!valid_pll(pll) || pll == PLL_HDMI) return -1;
    const pll_regs &r = pll_address_offset_table[pll];
    if (f == 0) {
        // The stored request is kept, so zelq_reset_pll_clock_frequency can bring the PLL back.
        rct_write(r.ctrl, rct_read(r.ctrl) | RCT_PLL_POWER_DOWN);
        return 0;
    }
    // Selecting the reference again refreshes the stored input and the pre-scaler before the
    // snapshot is taken.
    if (pll == PLL_VOUT && zelq_get_clock_source(PLL_VOUT) == 0) zelq_set_clock_source(PLL_VOUT, 0, 0);
    zelq_pll_snapshot s;
    zelq_get_pll_snapshot(pll, &s);
    const uint32_t present = zelq_calculate_pll_frequency(pll, &s);
    int err = 0;
    uint32_t post_times_sout = (sout_of(s.ctrl) + 1) * (r.post != none ? rct_read(r.post) & 0xffffu : 1);
    // Within 1 Hz counts as equal, which allows for the truncation in the frequency calculation;
    // the PLL is then not disturbed.
    const bool same = (f > present ? f - present : present - f) <= 1 && (s.ctrl & OUT_ENABLE);
    if (!same) {
        const uint32_t fin = zelq_get_pll_input_frequency(pll) / (s.pre ? s.pre : 1);
        // A source whose frequency was never given (0 Hz) leaves nothing to multiply.
        if (fin == 0) return -1;
        const double ratio = static_cast<double>(f) / fin;
        const zelq_multiplier_table *t = table_of(pll);
        const int row = zelq_search_pll_multiplier_table(t, ratio);
        if (row < 0) return -1;
        const uint32_t packed = t->rows[3 * row + 2];
        // Bits 0-6 hold I - 1, 7-10 D - 1, 11-14 S - 1 and 15-30 P itself. 0x8831 unpacks to I 50,
        // D 1, S 2 and P 1, which is 600 MHz from 24 MHz.
        uint32_t I = (packed & 0x7fu) + 1;
        const uint32_t D = ((packed >> 7) & 0xfu) + 1, S = ((packed >> 11) & 0xfu) + 1, P = (packed >> 15) & 0xffffu;
        const uint64_t fi = uint64_t(fin) * D * I / (uint64_t(P ? P : 1) * S);
        const uint32_t frac_mode = zelq_pll_state_table[pll][ST_FRAC_MODE];
        uint32_t fraction = 0;
        if (fi != f) {
            // The missing part of the multiplier in units of 2^-32. For 603 MHz on that row it is
            // 3 * 2 / 24 = 0.25, or 0x40000000.
            double x = (static_cast<double>(f) - static_cast<double>(fi)) * S * P / (D * static_cast<double>(fin)) *
                       4294967296.0;
            // The fraction register is signed: half a step up or more (a request halfway between
            // two rows) is the next multiplier with a negative fraction, not a wrapped one.
            if (frac_mode && x >= 2147483648.0 && I < 128) {
                I++;
                x -= 4294967296.0;
            }
            // Going through int64_t gives a negative fraction its two's complement bits;
            // converting a negative double straight to unsigned is undefined.
            fraction = static_cast<uint32_t>(static_cast<int64_t>(x));
        }
        zelq_pll_snapshot img = s;
        img.ctrl = (s.ctrl & ~FIELD_MASK & ~RCT_PLL_FRACTIONAL) | (I - 1) << RCT_PLL_INTPROG_SHIFT |
                   (D - 1) << RCT_PLL_SDIV_SHIFT | (S - 1) << RCT_PLL_SOUT_SHIFT | OUT_ENABLE |
                   (frac_mode ? RCT_PLL_FRACTIONAL : 0);
        img.ctrl2 = 0x3f770000u;
        img.ctrl3 = pll == PLL_LCD ? 0x68302u : pll == PLL_VOUT ? 0x68303u : pll == PLL_SENSOR ? 0x69302u
                    : frac_mode ? 0x69300u : 0x68300u;
        img.frac = fraction;
        img.pre = s.pre;
        img.post = P;
        err = zelq_set_pll_registers(pll, &img);
        // These rows feed the dividers, so the stored peripheral rates are worked out again from
        // the new input.
        if (pll == 6 || pll == 7 || pll == 8 || pll == 10) zelq_reset_all_clock_dividers();
        zelq_pll_state_table[pll][ST_REQUESTED] = f;
        post_times_sout = P * S;
    }
    // Also runs when the PLL was left alone, so the HDMI word follows the scalers either way.
    if (pll == PLL_VOUT) {
        const uint32_t h = hdmi_word_for(post_times_sout);
        if (h != 0xffffffffu) rct_write(HDMI_DIV, h);
    }
    return err;
}

// A PLL that was never set has a stored request of 0, and this call then powers it down.
int zelq_reset_pll_clock_frequency(uint32_t pll) {
    if (pll >= ZELQ_PLL_ROWS) return -1;
    return zelq_set_pll_frequency(pll, zelq_pll_state_table[pll][ST_REQUESTED]);
}

int zelq_get_pll_configuration(uint32_t pll, zelq_pll_config *out) {
    zelq_pll_snapshot s;
    if (zelq_get_pll_snapshot(pll, &s)) return -1;
    out->frac_mode = zelq_pll_state_table[pll][ST_FRAC_MODE];
    out->intprog = intprog_of(s.ctrl);
    out->sdiv = sdiv_of(s.ctrl);
    out->sout = sout_of(s.ctrl);
    out->fraction = s.frac;
    out->pre = s.pre;
    out->post = s.post;
    out->source = zelq_get_clock_source(pll);
    out->lock_countdown = zelq_pll_state_table[pll][ST_LOCK];
    return 0;
}

// Writes the raw value with no load pulse or lock wait, and leaves the dividers' stored rates
// unapplied.
int zelq_set_post_scaler(uint32_t pll, uint32_t value) {
    if (!valid_pll(pll) || pll_address_offset_table[pll].post == none) return -1;
    rct_write(pll_address_offset_table[pll].post, value);
    return 0;
}

// Code 0 is the reference, 1 to 3 are external sources running at hz, 4 is the alternate input and
// keeps the stored frequency, and 5 takes the VOUT PLL's output. The multiplier is not touched, so
// the output moves with the input until zelq_set_pll_frequency is called.
int zelq_set_clock_source(uint32_t pll, uint32_t code, uint32_t hz) {
    if (!valid_pll(pll) || pll == PLL_HDMI || code > 5) return -1;
    const pll_regs &r = pll_address_offset_table[pll];
    // The sensor PLL has no select registers, but its stored input and pre-scaler can still be
    // set.
    if (pll != PLL_SENSOR && r.src_sel == none) return -1;
    uint32_t &input = zelq_pll_state_table[pll][ST_INPUT];
    switch (code) {
    case 0: input = ZELQ_REF_HZ; break;
    case 4: break;
    case 5: input = zelq_get_pll_frequency(PLL_VOUT); break;
    default: input = hz; break;
    }
    // Rounds to the pre-scaler that brings the input closest to 25 MHz steps: 74.25 MHz gives 3,
    // so 24.75 MHz reaches the PLL. The 64-bit sum cannot overflow.
    uint32_t pre = static_cast<uint32_t>((static_cast<uint64_t>(input) + 12500000u) / 25000000u);
    if (pre < 1) pre = 1;
    if (r.pre != none && (rct_read(r.pre) & 0xffffu) != pre) rct_write(r.pre, pre);
    if (r.src_sel != none) {
        static const uint8_t sel[6] = {0, 1, 1, 1, 0, 0}, alt[6] = {0, 0, 0, 0, 1, 0}, kind[6] = {0, 0, 1, 2, 0, 0};
        // Kind and alternate select are written before the source select, so the switch finds them
        // ready.
        rct_write(r.src_kind, kind[code]);
        rct_write(r.alt_sel, alt[code]);
        rct_write(r.src_sel, sel[code]);
    }
    if (pll == PLL_LCD) rct_write(VOUT_SRC_PLL0, code == 5 ? 1 : 0);
    return 0;
}

uint32_t zelq_get_clock_source(uint32_t pll) {
    if (!valid_pll(pll)) return 0;
    const pll_regs &r = pll_address_offset_table[pll];
    if (r.src_sel == none) return 0;
    if (pll == PLL_LCD && rct_read(VOUT_SRC_PLL0)) return 5;
    if (rct_read(r.src_sel)) {
        const uint32_t k = rct_read(r.src_kind);
        // Kinds 0 to 2 map back to codes 1 to 3. The 6 for any other kind is not a code that
        // zelq_set_clock_source accepts.
        return k <= 2 ? k + 1 : 6;
    }
    return rct_read(r.alt_sel) ? 4 : 0;
}

}  // extern "C"
