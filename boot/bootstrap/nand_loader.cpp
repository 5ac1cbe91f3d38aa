// The bootstrap's NAND loader: the partition table block, then the boot loader, read block by
// block with the flash controller's DMA, past every block whose bad-block marker is not 0xff in
// one of its first four pages.
#include <zq4/bare.h>
#include <zq4/io.h>
#include <zq4/jump.h>
#include <zq4/regs/dma.h>
#include <zq4/regs/fio.h>
#include <zq4/regs/wdt.h>

#include "boot/bootstrap.h"
#include "bootstrap_internal.h"

namespace {

constexpr uint32_t fio = FIO_PHYS_BASE, dma = DMA_FIO_PHYS;
constexpr uint32_t dram_end = 0xd0000000u;

struct geometry {
    uint32_t page, spare, block, marker, control, meta_page;
};

geometry g;

uint32_t copy_param(uint32_t off) { return readl(BST_PARAM_COPY + off); }

void spin_until(uint32_t reg, uint32_t bit) {
    while (!(readl(reg) & bit)) zq4_bare_wait();
}

// One read: a whole block from page 0 (main) or one page's spare area, into dst.
void read_op(uint32_t block, uint32_t page, uint32_t dst, bool spare) {
    writel(fio + FIOP_CTR, spare ? 0x11u : 0x15u);
    writel(fio + FIOP_NAND_CTR, spare ? (g.control | 0x08000000u) & ~0x00080000u : g.control);
    const uint32_t count = spare ? g.spare : 0x06000000u | g.block;
    writel(dma + DMAP_SRC, FIO_PHYS_DATA);
    writel(dma + DMAP_DST, dst);
    writel(dma + DMAP_CTL, 0xa8800000u | count);
    writel(fio + FIOP_DMAADR, block * g.block + page * g.page);
    writel(fio + FIOP_DMACTR, 0x80800000u | count);
    spin_until(fio + FIOP_CMD_DONE, 1u);
    spin_until(fio + FIOP_DMASTA, FIOP_DMASTA_DONE);
    writel(fio + FIOP_CMD_DONE, 0);
    writel(fio + FIOP_DMASTA, 0);
    spin_until(dma + DMAP_DONE, 1u);
    spin_until(dma + DMAP_STATUS, 1u << 22);
    writel(dma + DMAP_DONE, 0);
    writel(dma + DMAP_STATUS, 0);
}

bool bad_block(uint32_t block, uint32_t dst) {
    for (uint32_t p = 0; p < 4; p++) {
        read_op(block, p, dst, true);
        if (readb(dst + g.marker) != 0xff) return true;
    }
    return false;
}

// The bootstrap has no console: a stop it cannot go past spins; the simulated board ends the
// run there with the reason.
[[noreturn]] void stop(const char *why) { zq4_bare_halt(why); }

}  // namespace

void bst_nand_loader(void) {
    while (readl(RCT_PHYS + 0x34) & 1u) zq4_bare_wait();
    for (uint32_t i = 0; i < 6; i++) writel(fio + FIOP_NAND_TIM0 + 4 * i, bst_get32(g_bst_onchip + BST_P_NAND_TIMING + 4 * i));
    const uint32_t ctrl = copy_param(BST_P_NAND_CTRL);
    if (readl(RCT_PHYS + 0x34) & 0x20u)
        g = geometry{2048, 64, 128 * 1024, 0, ctrl | 0x01000000u | 0x02400070u, 2};
    else
        g = geometry{512, 16, 16 * 1024, 5, ctrl | 0x01000000u, 8};
    writel(0x6000a050u, 0);
    writel(fio + FIOP_CTR, 1);
    writel(fio + FIOP_DMASTA, 0);
    writel(fio + FIOP_CMD_DONE, 0);

    const uint32_t load = copy_param(BST_P_LOAD_ADDR);
    if (load < 0xc0000000u || load >= BST_PARAM_COPY || BST_PARAM_COPY - load < 2 * g.block)
        stop("bootstrap: the load address leaves no room below the loader");
    // The partition table block: the first good one from the block the parameters name.
    uint32_t b = copy_param(BST_P_PTB_BLOCK);
    const uint32_t search_end = b + BST_PTB_SEARCH_BLOCKS;
    while (bad_block(b, load))
        if (++b == search_end) stop("bootstrap: no good block for the partition table");
    read_op(b, 0, load, false);
    const uint32_t len = readl(load + 0x44);
    const uint32_t sblk = readl(load + 4096 + 0x20), nblk = readl(load + 4096 + 0x24);
    // The boot loader is read within its partition and below the loader's own copy; a length the
    // partition or that room cannot hold is a broken table.
    const uint32_t room = BST_PARAM_COPY - load;
    if (len == 0 || len == 0xffffffffu || len / g.block >= nblk || len >= room - g.block)
        stop("bootstrap: the boot loader's length in the partition table does not fit its partition");
    uint32_t dst = load, done = 0;
    for (b = sblk; b < sblk + nblk; b++) {
        if (bad_block(b, dst)) continue;
        read_op(b, 0, dst, false);
        dst += g.block;
        done += g.block;
        if (done > len) zq4_jump(load, 0, 0, 0);
    }
    stop("bootstrap: the boot loader's partition ends before its image");
}
