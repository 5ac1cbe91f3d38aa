// Operating modes: the whole clock set moved between predefined levels by single multiplier
// steps, the DDR clock changed only while the DRAM is in self-refresh, and the suspend mode.
#include <string.h>

#include <zq4/cp15.h>

#include "../platform/clock_tables.h"
#include "hal_internal.h"

using namespace hal_image;

namespace {

// One clock set, in Hz. idsp_post and arm_div are the words written to the post-scaler and ARM
// divider registers; apply does not read the unused pair.
struct mode_row {
    uint32_t idsp_hz, idsp_post, arm_div, core_hz, ddr_hz, unused[2];
};
// Replaces the first three fields of a mode_row when the record names an ARM level below 16.
struct arm_row {
    uint32_t idsp_hz, idsp_post, arm_div;
};

// Indexed by arm_level. idsp_hz itself is not in order, but idsp_hz over idsp_post never rises
// down the table: 1200/3 = 400 MHz at level 0, 1392/4 = 348 at level 4 and 1104/4 = 276 at level
// 15.
constexpr arm_row arm_level_table[16] = {
    {1200000000, 3, 2}, {1152000000, 3, 2}, {1104000000, 3, 2}, {1056000000, 3, 2},
    {1392000000, 4, 2}, {1008000000, 3, 2}, {1344000000, 4, 2}, {1296000000, 4, 2},
    {960000000, 3, 2},  {1248000000, 4, 2}, {912000000, 3, 2},  {1200000000, 4, 2},
    {864000000, 3, 2},  {1152000000, 4, 2}, {1392000000, 5, 2}, {1104000000, 4, 2},
};

// MODES and LEVELS are exclusive limits. NO_ROWS lies below MODES, so the range check alone would
// let it through and it needs a test of its own.
constexpr uint32_t MODES = 10, LEVELS = 16, SUSPEND = 5, LOW_POWER = 8, NO_ROWS = 6;
constexpr uint32_t MHZ = 1000000;

// The mode table: the core clock rises 15 MHz a level from 120 MHz, the DDR clock stays at
// 336 MHz; mode 1 runs the IDSP/ARM PLL at 384 MHz, mode 4 carries its 750 MHz word, modes 5 and
// 9 run everything at 48 MHz, mode 8 is the low-power set and mode 6 has no rows.
mode_row mode_table_row(uint32_t mode, uint32_t level) {
    // Level 0 gives 120 MHz, level 4 gives 180 MHz and level 15 gives 345 MHz. Modes 5, 8 and 9
    // ignore this value.
    const uint32_t core = 120 * MHZ + 15 * MHZ * level;
    switch (mode) {
    case 1: return {384 * MHZ, 1, 1, core, 336 * MHZ, {0, 0}};
    case 4: return {480 * MHZ, 12, 1, core, 336 * MHZ, {750 * MHZ, 0}};
    case 5:
    case 9: return {48 * MHZ, 1, 1, 48 * MHZ, 48 * MHZ, {0, 0}};
    case 6: return {0, 0, 0, 0, 0, {0, 0}};
    case 8: return {108 * MHZ, 6, 1, 80 * MHZ, level == 2 ? 216 * MHZ : level == 6 ? 240 * MHZ : 300 * MHZ, {0, 0}};
    // Modes 0, 2, 3 and 7 land here with the same rows; apply may then raise the core clock for 2,
    // 3 and 7.
    default: return {480 * MHZ, 12, 1, core, 336 * MHZ, {0, 0}};
    }
}

// The record of the last mode that went through apply. Suspend leaves it alone, so after waking it
// still tells which mode was set before.
hal_operating_mode last_applied;

constexpr uint32_t ARM_DIV = 0x1f0, AHB_WORD = 0x700;
constexpr uint32_t T_WORD1 = 0x04, T_WORD4 = 0x10, T_WORD5 = 0x14, T_WORD7 = 0x1c;
constexpr uint32_t SR_REQUEST = 3u << 29, SR_DONE = 1u << 28, SR_LEAVE = 3u << 30;
constexpr uint32_t DRAM_START = 0xc0000000u, DRAM_END = 0xd0000000u, SAVED_WORDS = 32;

const zelq::pll_regs &regs_of(uint32_t pll) { return zelq::pll_address_offset_table[pll]; }
uint32_t intprog(uint32_t ctrl) { return (ctrl >> RCT_PLL_INTPROG_SHIFT) & 0x7fu; }
// ip is cut to seven bits, so 128 would wrap to 0. Callers therefore have to stop at 127 going up
// and at 0 going down.
uint32_t with_intprog(uint32_t ctrl, uint32_t ip) {
    return (ctrl & ~(0x7fu << RCT_PLL_INTPROG_SHIFT)) | (ip & 0x7fu) << RCT_PLL_INTPROG_SHIFT;
}

uint32_t dt_rd(uint32_t off) { return readl(base.dram_timing + off); }
void dt_wr(uint32_t off, uint32_t v) { writel(base.dram_timing + off, v); }

// One multiplier step of a PLL: the new control word, then a load pulse.
void step_write(uint32_t pll, uint32_t ctrl) {
    // The new multiplier is written with the load bit low before the bit is raised, whatever load
    // bit ctrl carries. The wait after each edge lets the PLL follow before the next step.
    const int32_t c = regs_of(pll).ctrl;
    rct_wr(c, ctrl & ~RCT_PLL_LOAD);
    rct_wr(c, ctrl | RCT_PLL_LOAD);
    spin();
    rct_wr(c, ctrl & ~RCT_PLL_LOAD);
    spin();
}

// Waits without a time limit for the done bit. From then on DRAM cannot be read or written until
// leave_self_refresh, so the code and stack in use must already be in the caches.
void enter_self_refresh() {
    dt_wr(T_WORD7, dt_rd(T_WORD7) | SR_REQUEST);
    while (!(dt_rd(T_WORD7) & SR_DONE)) {
    }
}

// Bit 1 of T_WORD5 is cleared by the hardware, not by this code, so the second round starts only
// once the first has finished.
void leave_self_refresh() {
    dt_wr(T_WORD7, dt_rd(T_WORD7) & ~SR_LEAVE);
    for (int i = 0; i < 2; i++) {
        dt_wr(T_WORD5, 2);
        while (dt_rd(T_WORD5) & 2) {
        }
    }
}

struct dram_words {
    uint32_t w[SAVED_WORDS];
};
// Copies the first 128 bytes of DRAM into the caller's frame. The copy has to be made before
// self-refresh starts and put back after it ends, as neither end can be reached in between.
void save_dram(dram_words *d) { memcpy(d->w, reinterpret_cast<const void *>(uintptr_t(DRAM_START)), sizeof d->w); }
void restore_dram(const dram_words *d) { memcpy(reinterpret_cast<void *>(uintptr_t(DRAM_START)), d->w, sizeof d->w); }

uint32_t interrupts_off() {
    const uint32_t old = cpu_read_cpsr();
    cpu_write_cpsr_c((old | 0xc0u) & 0xffu);
    return old;
}
void interrupts_restore(uint32_t old) { cpu_write_cpsr_c(old & 0xffu); }

// The code and stack that run while the DRAM is in self-refresh, locked into way 0.
void lock_for_self_refresh(uintptr_t code) {
    // The code lock covers 2 KB from the start of the function about to run. The data lock covers
    // the aligned 1 KB block holding this frame: a local at 0xc00f1e40 gives 0xc00f1c00 to
    // 0xc00f1fff.
    hal_lock_code_in_icache(static_cast<uint32_t>(code), 2048);
    uint32_t here = 0;
    hal_lock_data_in_dcache(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&here)) & ~1023u, 1024);
}
// Clears the four way-lock bits, so normal allocation resumes. The lock functions refuse while one
// of these bits is set, so this must run before the next lock.
void unlock_caches() {
    cp15_write_icache_lockdown(0xfffffff0u);
    cp15_write_dcache_lockdown(0xfffffff0u);
}

void apply(const hal_operating_mode &m) {
    if (m.mode == LOW_POWER) {
        static const uint32_t plls[3] = {PLL_SENSOR, PLL_VOUT, PLL_LCD};
        for (int i = 0; i < 3; i++) {
            // Bit 1 of power_down stands for the sensor PLL, bit 2 for VOUT and bit 3 for LCD: a
            // value of 6 stops sensor and VOUT. Each stopped PLL has its own wait from the record.
            if (!(m.power_down & (2u << i))) continue;
            zelq_set_pll_frequency(plls[i], 0);
            spin(m.waits[i]);
        }
        if (m.ahb == 0) ahb_bits_set(false);
    }
    mode_row row = mode_table_row(m.mode, m.level);
    // An ARM level beyond the table keeps the mode table's IDSP/ARM set, as mode 8 does.
    if (m.mode != LOW_POWER && m.arm_level < 16) {
        row.idsp_hz = arm_level_table[m.arm_level].idsp_hz;
        row.idsp_post = arm_level_table[m.arm_level].idsp_post;
        row.arm_div = arm_level_table[m.arm_level].arm_div;
    }
    uint32_t core = row.core_hz;
    const bool not_8_9 = m.level != 8 && m.level != 9;
    // Two floors for the core clock. Mode 2 at level 1 starts from 135 MHz; mhz144 lifts it to
    // 144, and fast lifts it on to 156. Level 3 is already at 165 MHz and stays there.
    if (core < 144 * MHZ && m.mhz144 && not_8_9 && m.mode == 2) core = 144 * MHZ;
    if ((m.mode == 2 || m.mode == 3 || m.mode == 7) && m.fast && core < 156 * MHZ && not_8_9) core = 156 * MHZ;

    hal_pll_step_to(PLL_IDSP, row.idsp_hz);
    rct_wr(regs_of(PLL_IDSP).post, row.idsp_post & 0xffffu);
    if (rct_rd(ARM_DIV) != row.arm_div) rct_wr(ARM_DIV, row.arm_div);
    zelq_pll_snapshot s;
    zelq_get_pll_snapshot(PLL_CORE, &s);
    // hal_pll_step_to compares against the output before the post-scaler, so the wanted core clock
    // is multiplied by it: 180 MHz behind a post-scaler of 2 needs 360 MHz.
    hal_pll_step_to(PLL_CORE, core * s.post);
    zelq_reset_all_clock_dividers();

    const uint32_t ddr = m.fast ? 396 * MHZ : row.ddr_hz;
    if (ddr != zelq_get_pll_frequency(PLL_DDR) && m.keep_ddr == 0) {
        const uint32_t fin = zelq_get_pll_input_frequency(PLL_DDR);
        // The register field holds the multiplier less one, hence mult - 1 below. With a 24 MHz
        // input, 336 MHz gives 28 and a field of 27; the timing word for 336 MHz comes to 327.
        const uint32_t mult = static_cast<uint32_t>(2ull * ddr / fin);
        dram_words saved;
        save_dram(&saved);
        lock_for_self_refresh(reinterpret_cast<uintptr_t>(&hal_ddr_step));
        hal_ddr_step(mult - 1, static_cast<uint32_t>(((2ull * ddr + 128205) / 2) / 1025648));
        unlock_caches();
        restore_dram(&saved);
    }
    last_applied = m;
}

void suspend() {
    rct_wr(0x22c, 0);
    rct_wr(0x8c, 0);
    const uint32_t word1 = dt_rd(T_WORD1);
    dt_wr(T_WORD1, word1 & ~(1u << 13));
    static const uint32_t plls[4] = {PLL_AUDIO, PLL_SENSOR, PLL_VOUT, PLL_LCD};
    uint32_t hz[4];
    // The frequencies must be read before the loop below turns these PLLs off; they are the values
    // the wake-up path sets again.
    for (int i = 0; i < 4; i++) hz[i] = zelq_get_pll_frequency(plls[i]);
    const uint32_t fc = rct_rd(0xfc);
    rct_wr(0xfc, fc | RCT_PLL_OUT_ENABLE);
    const bool ahb = ahb_bits_on();
    ahb_bits_set(false);
    // The raw field is kept because the port getter cannot tell state 1 from state 3.
    const uint32_t usb1 = rct_rd(0x50) & 6u;
    zelq_set_usb_port1_state(0, 0, 0, 0);
    for (uint32_t pll : plls) zelq_set_pll_frequency(pll, 0);
    dram_words saved;
    save_dram(&saved);
    lock_for_self_refresh(reinterpret_cast<uintptr_t>(&hal_suspend_cycle));
    hal_suspend_cycle();
    unlock_caches();
    dt_wr(T_WORD1, word1);
    restore_dram(&saved);
    for (int i = 0; i < 4; i++) zelq_set_pll_frequency(plls[i], hz[i]);
    rct_wr(0xfc, fc);
    ahb_bits_set(ahb);
    rct_field(0x50, 6u, usb1);
    // These two registers get fixed values on the way out, not the ones they held before the
    // suspend, and in the reverse order of the entry.
    rct_wr(0x8c, 511);
    rct_wr(0x22c, 1);
}

}  // namespace

namespace hal_image {

// Needs both bits: with one of them set this answers false, and suspend would then leave both
// clear on waking.
bool ahb_bits_on() { return (readl(base.ahbc + AHB_WORD) & 0x41u) == 0x41u; }
// Switching off clears just the two bits. Switching on clears the whole word first, then raises
// bit 6 before bit 0 with a wait after each write.
void ahb_bits_set(bool on) {
    const uint32_t a = base.ahbc + AHB_WORD;
    if (!on) {
        writel(a, readl(a) & ~0x41u);
        return;
    }
    writel(a, 0);
    spin(64);
    writel(a, readl(a) | 0x40u);
    spin(64);
    writel(a, readl(a) | 0x01u);
    spin(64);
}

}  // namespace hal_image

extern "C" {

// Moves a PLL's integer multiplier one step at a time to the largest setting whose output
// (without post-scaler) is not above hz.
void hal_pll_step_to(uint32_t pll, uint32_t hz) {
    const zelq::pll_regs &r = regs_of(pll);
    uint32_t ctrl = rct_rd(r.ctrl) | RCT_PLL_OUT_ENABLE;
    if (pll == PLL_CORE && ((ctrl >> RCT_PLL_SOUT_SHIFT) & 0xfu) == 0) {
        ctrl |= 1u << RCT_PLL_SOUT_SHIFT;
        rct_wr(r.ctrl, ctrl);
    }
    if (pll == PLL_IDSP && ((rct_rd(r.ctrl3) >> 1) & 3u) != 2) {
        rct_wr(r.ctrl3, (rct_rd(r.ctrl3) & ~6u) | 4u);
        spin();
    }
    rct_wr(r.ctrl, ctrl);
    uint32_t out = zelq_get_pll_frequency_without_postscaler(pll);
    // Going up, the loop stops at the first output at or above hz, and an overshoot is taken back
    // by one step. With steps of 24 MHz and a target of 470, 456 goes to 480 and returns to 456.
    // At field 127 it stops, even if still below hz.
    if (hz > out) {
        while (out < hz && intprog(ctrl) < 0x7f) {
            ctrl = with_intprog(ctrl, intprog(ctrl) + 1);
            step_write(pll, ctrl);
            out = zelq_get_pll_frequency_without_postscaler(pll);
        }
        if (out > hz && intprog(ctrl) > 0) {
            ctrl = with_intprog(ctrl, intprog(ctrl) - 1);
            step_write(pll, ctrl);
        }
    } else {
        // Going down ends at the first output not above hz, so no correction is needed. At field 0
        // it stops even if the output is still too high; no error is reported.
        while (out > hz && intprog(ctrl) > 0) {
            ctrl = with_intprog(ctrl, intprog(ctrl) - 1);
            step_write(pll, ctrl);
            out = zelq_get_pll_frequency_without_postscaler(pll);
        }
    }
}

// target is the register field, not the multiplier. The caller must have saved the start of DRAM
// and locked this code and its stack, since DRAM is out of reach until leave_self_refresh.
void hal_ddr_step(uint32_t target, uint32_t timing) {
    enter_self_refresh();
    uint32_t ctrl = rct_rd(regs_of(PLL_DDR).ctrl);
    // The DRAM timing for the slower clock before going down, for the faster one once up.
    const bool up = (target & 0x7fu) > intprog(ctrl);
    if (!up) dt_wr(T_WORD4, timing);
    while (intprog(ctrl) != (target & 0x7fu)) {
        ctrl = with_intprog(ctrl, intprog(ctrl) + (up ? 1 : -1));
        step_write(PLL_DDR, ctrl);
    }
    if (up) dt_wr(T_WORD4, timing);
    leave_self_refresh();
    spin();
}

void hal_suspend_cycle(void) {
    static const uint32_t plls[3] = {PLL_IDSP, PLL_DDR, PLL_CORE};
    uint32_t ctrl[3], former[3];
    // ctrl tracks the current control words and former the starting multipliers, which are the
    // targets on the way back up.
    for (int i = 0; i < 3; i++) former[i] = intprog(ctrl[i] = rct_rd(regs_of(plls[i]).ctrl));
    enter_self_refresh();
    // Each pass lowers every PLL still above 2 by one step, so they come down together. From
    // fields 19, 27 and 9, the core PLL stops after 7 passes, IDSP after 17 and DDR after 25. One
    // already at 2 or less is not moved in either direction.
    for (bool stepped = true; stepped;) {
        stepped = false;
        for (int i = 0; i < 3; i++) {
            if (intprog(ctrl[i]) <= 2) continue;
            ctrl[i] = with_intprog(ctrl[i], intprog(ctrl[i]) - 1);
            step_write(plls[i], ctrl[i]);
            stepped = true;
        }
    }
    // The processor wakes on a pending interrupt even though interrupts are masked. Its handler
    // runs only after zelq_set_operating_mode restores them, when DRAM and clocks are back.
    cpu_wait_for_interrupt();
    for (bool stepped = true; stepped;) {
        stepped = false;
        for (int i = 0; i < 3; i++) {
            if (intprog(ctrl[i]) >= former[i]) continue;
            ctrl[i] = with_intprog(ctrl[i], intprog(ctrl[i]) + 1);
            step_write(plls[i], ctrl[i]);
            stepped = true;
        }
    }
    leave_self_refresh();
    spin();
}

int hal_lock_code_in_icache(uint32_t addr, uint32_t bytes) {
    // 4064 bytes are 127 lines of 32; an unaligned start adds one more, for 128 lines or 4 KB.
    if (bytes > 4064 || (cp15_read_icache_lockdown() & 0xfu)) return -1;
    const uint32_t old = interrupts_off();
    // Invalidating first makes each prefetch miss and fill a line. The first lockdown word leaves
    // way 0 alone open, so the lines go there; the second closes way 0 and opens the rest.
    cp15_invalidate_icache();
    cp15_write_icache_lockdown(0xfffffffeu);
    for (uint32_t a = addr & ~31u; a < addr + bytes; a += 32) cp15_prefetch_icache_line(a);
    cp15_write_icache_lockdown(0xfffffff1u);
    interrupts_restore(old);
    return 0;
}

int hal_lock_data_in_dcache(uint32_t addr, uint32_t bytes) {
    if (bytes > 4064 || (cp15_read_dcache_lockdown() & 0xfu)) return -1;
    const uint32_t old = interrupts_off();
    cp15_flush_dcache();
    cp15_write_dcache_lockdown(0xfffffffeu);
    // Touching a line loads it; on the simulated board the stack is host memory the cache model
    // does not hold (it may even lie where the board has registers), so only DRAM the board maps
    // is touched.
    for (uint32_t a = addr & ~31u; a < addr + bytes; a += 32)
        if (a >= DRAM_START && a < DRAM_END && zq4_addr_probe(a, 4)) (void)readl(a);
    cp15_write_dcache_lockdown(0xfffffff1u);
    interrupts_restore(old);
    return 0;
}

uint32_t zelq_set_operating_mode(uint32_t rec, uint32_t, uint32_t, uint32_t) {
    if (!out_ok(rec, sizeof(hal_operating_mode))) return refused;
    hal_operating_mode m;
    // Work goes on from a copy on the stack, so later changes to the caller's record have no
    // effect on the mode being applied.
    memcpy(&m, reinterpret_cast<const void *>(uintptr_t(rec)), sizeof m);
    // A mode or level outside the table has no row to apply (nor has mode 6).
    if (m.mode >= MODES || m.level >= LEVELS || m.mode == NO_ROWS) return refused;
    const uint32_t old = interrupts_off();
    if (m.mode == SUSPEND) suspend();
    else apply(m);
    interrupts_restore(old);
    return 0;
}

uint32_t zelq_get_operating_mode(uint32_t out, uint32_t, uint32_t, uint32_t) {
    if (!out_ok(out, sizeof(hal_operating_mode))) return refused;
    memcpy(reinterpret_cast<void *>(uintptr_t(out)), &last_applied, sizeof last_applied);
    return 0;
}

}  // extern "C"

namespace hal_image {
void forget_operating_mode() { last_applied = hal_operating_mode{}; }
}  // namespace hal_image
