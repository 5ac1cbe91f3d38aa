// The clock and PLL control block: plain registers; the clocks they give are computed on demand.
#include "soc/clk.h"

#include "soc/board.h"
#include "soc/bus.h"
#include "soc/wdt.h"
#include "zq4/regs/clk.h"
#include "zq4/regs/wdt.h"

namespace soc {
namespace {

// Integer 10, sdiv 0, sout 0, post-divider 1: (10 + 1) x 24 MHz / 2 = 132 MHz.
constexpr clk_registers reset_regs = {10u << 24, 0, 0, 0, 0, 1, 0, 0};

clk_registers g_regs = reset_regs;

class clk_device : public device {
public:
    const char *name() const override { return "clk"; }
    uint32_t read(uint32_t off, unsigned width) override {
        if (width == 4 && rct_reset_reg(off)) return rct_reset_read(off);
        return *reg(off, width, false, 0);
    }
    void write(uint32_t off, uint32_t v, unsigned width) override {
        // The reset registers keep what a chip reset keeps: the watchdog model holds them.
        if (width == 4 && rct_reset_reg(off)) return rct_reset_write(off, v);
        uint32_t *r = reg(off, width, true, v);
        *r = off == CLK_CLOCK_CTRL ? (v & 0xffu) : v;
    }

private:
    uint32_t *reg(uint32_t off, unsigned width, bool wr, uint32_t v) {
        if (width == 4) {
            switch (off) {
            case CLK_CORE_PLL_CTRL: return &g_regs.pll_ctrl;
            case CLK_CORE_PLL_FRAC: return &g_regs.pll_frac;
            case CLK_CTRL_050: return &g_regs.ctrl050;
            case CLK_CTRL_054: return &g_regs.ctrl054;
            case CLK_CORE_PLL_CTRL2: return &g_regs.pll_ctrl2;
            case CLK_CORE_POSTDIV: return &g_regs.postdiv;
            case CLK_ADC_GATE: return &g_regs.adc_gate;
            case CLK_CLOCK_CTRL: return &g_regs.clock_ctrl;
            default: break;
            }
        }
        bus_bad_register(*this, off, width, wr, v);
    }
};

clk_device *g_dev = nullptr;

}  // namespace

clk_registers &clk_regs() { return g_regs; }

uint32_t clk_core_freq() {
    const clk_registers &r = g_regs;
    if (r.pll_frac & 0x7fffffffu) return 0;
    const uint64_t integer = (r.pll_ctrl >> 24) & 0x7f, sdiv = (r.pll_ctrl >> 12) & 0xf,
                   sout = (r.pll_ctrl >> 16) & 0xf, b6 = (r.pll_ctrl2 >> 6) & 1, post = r.postdiv & 0xf;
    if (post == 0) return 0;
    return static_cast<uint32_t>((integer + b6 + 1) * (sdiv + 1) * CLK_REF_HZ / (sout + 1) / post / 2);
}

void clk_board_init(const board_config &) {
    clk_board_shutdown();
    g_regs = reset_regs;
    g_dev = new clk_device;
    bus_map(ZQ4_CLK_BASE, ZQ4_CLK_WINDOW, g_dev);
    bus_map(RCT_PHYS, ZQ4_CLK_WINDOW, g_dev);   // the boot chain's view, before the MMU
}

void clk_board_reset() { g_regs = reset_regs; }

void clk_board_shutdown() {
    if (!g_dev) return;
    bus_unmap(g_dev);
    delete g_dev;
    g_dev = nullptr;
}

}  // namespace soc
