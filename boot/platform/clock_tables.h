// The clock engine's register tables, shared by its PLL and divider halves.
#pragma once

#include <zq4/io.h>

#include "boot/rct.h"
#include "boot_regs.h"

namespace zelq {

constexpr int32_t none = -1;

// zelq_pll_address_offset_table: control, control 2, control 3, fraction, pre-scaler,
// post-scaler, source select, alternate select, source kind (and a tenth word nobody uses).
struct pll_regs {
    int32_t ctrl, ctrl2, ctrl3, frac, pre, post, src_sel, alt_sel, src_kind, unused;
};
extern const pll_regs pll_address_offset_table[ZELQ_PLL_ROWS];
extern const uint32_t pll_lock_bits[ZELQ_PLL_ROWS];

inline uint32_t rct_read(int32_t off) { return readl(zelq_rct_base + static_cast<uint32_t>(off)); }
inline void rct_write(int32_t off, uint32_t v) { writel(zelq_rct_base + static_cast<uint32_t>(off), v); }

inline bool valid_pll(uint32_t pll) { return pll < ZELQ_PLL_REG_ROWS; }

}  // namespace zelq
