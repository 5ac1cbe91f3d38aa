// The bootstrap's entry code and its DRAM initialisation routine. Every address is the SoC's own:
// the bootstrap runs before any MMU set-up.
#include "boot/bootstrap.h"

#include <zq4/bare.h>
#include <zq4/cp15.h>
#include <zq4/io.h>
#include <zq4/jump.h>
#include <zq4/regs/ddrc.h>
#include <zq4/regs/wdt.h>

#include "bootstrap_internal.h"

namespace {

constexpr uint32_t rct = RCT_PHYS;
constexpr uint32_t ddrc = DDRC_PHYS;
constexpr uint32_t tick = RCT_PHYS + 0x254u, tick_reset = RCT_PHYS + 0x258u;

uint32_t param(const uint8_t *image, uint32_t off) { return bst_get32(image + off); }

// A wait of n passes of a counting loop (no timer runs this early). On the simulated board the
// processor takes no virtual time, so the loop waits for nothing there and is left out.
void busy_count(uint32_t n) {
#if defined(ZQ4_TARGET)
    volatile uint32_t i = n;
    while (i != 0) {
        i = i - 1;
    }
#else
    (void)n;
#endif
}

// n ticks of the free-running counter, from the value read now (unsigned, so a wrap is fine).
void wait_ticks(uint32_t n) {
    const uint32_t c = readl(tick);
    while (readl(tick) - c < n) {
    }
}

void wait_clear(uint32_t reg, uint32_t bit) {
    while (readl(reg) & bit) zq4_bare_wait();
}

void mode_command(uint32_t word) {
    writel(ddrc + DDRC_MODE_CMD, word);
    wait_clear(ddrc + DDRC_MODE_CMD, DDRC_MODE_BUSY);
}

void controller_command(uint32_t bit) {
    writel(ddrc + DDRC_CMD, bit);
    wait_clear(ddrc + DDRC_CMD, bit);
}

// The hook the parameter block names arguments for (0x0ec, 0x0f0): it returns at once.
void dram_hook(uint32_t, uint32_t) {}

// Copies [from, to] of the image eight words at a time: each loop stops after the block that
// starts at its end constant.
void copy_blocks(const uint8_t *image, uint32_t from, uint32_t end, uint32_t dram) {
    for (uint32_t off = from; off <= end; off += 32)
        for (uint32_t k = 0; k < 32; k += 4) writel(dram + (off - from) + k, bst_get32(image + off + k));
}

}  // namespace

const uint8_t *g_bst_onchip = nullptr;

uint32_t bst_get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void bst_dram_init(const uint8_t *im) {
    if (param(im, BST_P_POWER_PIN)) {
        const uint32_t bank = param(im, BST_P_PIN_BANK), pin = param(im, BST_P_PIN_MASK);
        writel(bank + 0x2c, 1);
        writel(bank + 0x18, readl(bank + 0x18) & ~pin);
        writel(bank + 0x28, readl(bank + 0x28) | pin);
        writel(bank + 0x04, readl(bank + 0x04) | pin);
        const bool high = (readl(0x7000d0b4u) & 4u) == 0;
        writel(bank + 0x00, high ? readl(bank + 0x00) | pin : readl(bank + 0x00) & ~pin);
        writel(bank + 0x24, 0xffffffffu);
    }
    busy_count(0x80000);
    writel(ddrc + DDRC_CTRL, param(im, BST_P_DDRC_CTRL));
    dram_hook(param(im, 0x0ec), param(im, 0x0f0));
    writel(rct + 0xdc, param(im, BST_P_RCT_DC));
    writel(rct + 0x110, param(im, BST_P_RCT_110));
    writel(rct + 0x114, param(im, BST_P_RCT_114));
    writel(rct + 0xdc, param(im, BST_P_RCT_DC) | 1u);
    writel(rct + 0xdc, param(im, BST_P_RCT_DC) & ~1u);
    if (param(im, BST_P_CLOCK_FLAG)) {
        writel(rct + 0x220, 0x210);
        writel(rct + 0x050, 0x300);
    }
    static const uint16_t rct_words[9] = {0x090, 0x094, 0x0f0, 0x0f4, 0x23c, 0x240, 0x244, 0x248, 0x158};
    for (uint32_t i = 0; i < 9; i++) writel(rct + rct_words[i], param(im, BST_P_RCT_090 + 4 * i));
    writel(rct + 0x2dc, 0);
    writel(tick_reset, 1);
    writel(tick_reset, 0);
    wait_ticks(param(im, BST_P_WAIT_RESTART));
    writel(ddrc + DDRC_DRAM_BASE, param(im, BST_P_DRAM_BASE));
    for (uint32_t i = 0; i < 4; i++) writel(ddrc + DDRC_CONFIG + 4 * i, param(im, BST_P_DDRC_CONFIG + 4 * i));
    writel(ddrc + DDRC_WORD30, param(im, BST_P_DDRC30));
    writel(ddrc + DDRC_WORD20, param(im, BST_P_DDRC20) | 0xa0u);
    writel(ddrc + DDRC_WORD28, 0x60);
    writel(ddrc + DDRC_WORD24, param(im, BST_P_DDRC24));
    writel(ddrc + DDRC_CTRL, readl(ddrc + DDRC_CTRL) ^ 8u);
    wait_ticks(param(im, BST_P_WAIT_CMD));
    writel(ddrc + DDRC_CTRL, 0x0c);
    wait_ticks(param(im, BST_P_WAIT_0C));
    mode_command(param(im, BST_P_MRS1));
    mode_command(param(im, BST_P_MRS2));
    mode_command(param(im, BST_P_MRS3));
    mode_command(param(im, BST_P_MRS4) | 0x100u);
    wait_ticks(param(im, BST_P_WAIT_MRS));
    controller_command(0x10);
    controller_command(0x08);
    wait_ticks(param(im, BST_P_WAIT_REFRESH));
    writel(ddrc + DDRC_CTRL, readl(ddrc + DDRC_CTRL) | DDRC_CTRL_RUN);
    mode_command(param(im, BST_P_MRS3));
    controller_command(0x20);
    controller_command(0x04);
    writel(ddrc + DDRC_WORD20, param(im, BST_P_DDRC20));
    writel(ddrc + DDRC_WORD28, param(im, BST_P_DDRC28));
    writel(ddrc + DDRC_CTRL, readl(ddrc + DDRC_CTRL) | DDRC_CTRL_ENABLE);
}

void bst_entry(const uint8_t *onchip) {
    g_bst_onchip = onchip;
    // The peripheral port at 0x60000000, 512 MB (the old remap value is not readable here: the
    // reset value is 0).
    cp15_write_periph_remap(0x60000000u | 0x14u);
    if (readl(rct + RCT_SCRATCH) != 2) {
        // First pass: out through a watchdog reset, which keeps the scratch word.
        writel(rct + 0x14, readl(rct + 0x14) | 0x80000000u);
        writel(WDT_PHYS + WDT_RELOAD, 0x200);
        writel(WDT_PHYS + WDT_RESTART, WDT_RESTART_KEY);
        writel(WDT_PHYS + WDT_CONTROL, WDT_CTRL_ENABLE | WDT_CTRL_RESET);
        writel(rct + RCT_SCRATCH, 2);
        for (;;) zq4_bare_wait();
    }
    writel(rct + 0xe4, 0x28000101u);
    writel(rct + 0xe4, 0x28000100u);
    cp15_write_control(cp15_read_control() | (1u << 12));
    bst_dram_init(onchip);
    busy_count(256);
    writel(DDRC_PAGE_WORD, 0x703);
    const uint8_t *k = onchip + BST_OFF_COPY_CONSTANTS;
    copy_blocks(onchip, 0, bst_get32(k + 16), bst_get32(k + 12));
    copy_blocks(onchip, bst_get32(k), bst_get32(k + 8), bst_get32(k + 4));
    zq4_jump(bst_get32(k + 4), 0, 0, 0);
}
