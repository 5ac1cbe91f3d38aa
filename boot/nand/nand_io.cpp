// The NAND driver's transfers: pages and spare areas through the flash-I/O DMA channel and the
// controller's data window, block erase, the status checks, the software check after an ECC
// event, and the readers that step over bad blocks.
#include <string.h>

#include "nand_chips.h"

#include "boot/hamming.h"
#include "boot/nand_bbt.h"

namespace bootnand {

void wait_cmd_done() {
    wait_for([] { return (readl(fio(FIOP_CMD_DONE)) & 1u) != 0; }, "nand: the controller never reported its command done");
}

// Page-aligned addresses leave the low bits free for the command code, so the two can be joined
// with OR.
void command(uint32_t word) {
    writel(fio(FIOP_NAND_CMD), word);
    wait_cmd_done();
}

// The status register is zeroed first so an old value cannot pass for the new one, and
// command-done is cleared afterwards so the next wait does not end on this command.
int read_status() {
    writel(fio(FIOP_NAND_STA), 0);
    command(FIO_NCMD_READ_STATUS);
    writel(fio(FIOP_CMD_DONE), 0);
    return readl(fio(FIOP_NAND_STA)) & NAND_ST_FAIL ? -1 : 0;
}

void say_block(const char *prefix, uint32_t block, const char *tail) {
    uart_putstr(prefix);
    uart_putdec(block);
    uart_putstr(tail);
}

namespace {

constexpr uint32_t dma_chan_done = 1u;
constexpr uint32_t dma_error_bits = FIOP_DMASTA_ERROR | FIOP_DMASTA_ECC;
// Channel control for a plain transfer to and from the data window.
constexpr uint32_t chan_to_chip = 0x9e800000u, chan_from_chip = 0xae800000u;
constexpr uint32_t chan_descriptors = DMA_CTL_DESC_START;
constexpr uint32_t desc_read_spare = 0x1b10003u, desc_prog_spare = 0x1710003u;
constexpr uint32_t desc_status_done = 1u << 22;

// page and pages are each bounded before they are added, so the sum cannot wrap. A transfer must
// stay inside one block: with 64 pages, page 60 takes 4 pages but not 5. The block number is not
// checked here.
bool pages_ok(uint32_t page, uint32_t pages, const void *buf) {
    const uint32_t ppb = g_flnand.pages_per_block;
    return page < ppb && pages >= 1 && pages <= ppb && page + pages <= ppb && buf != nullptr;
}

void clear_channel() {
    writel(dma(DMAP_DONE), dma_chan_done);
    writel(dma(DMAP_STATUS), 0);
}

// The DMA descriptor of a spare transfer: its status word 32 bytes after its start.
struct alignas(32) spare_descriptor {
    // As filled below: source, destination, zero, address of the status word, length, control; the
    // last two words stay zero.
    uint32_t w[8];
    uint32_t status;
};
// One descriptor serves all spare transfers, so only one may be under way at a time.
spare_descriptor g_desc;

uint32_t address(uint32_t block, uint32_t page) { return addr_from_block_page(block, page); }

// Starts a page transfer: the controller's mode and command word, the DMA channel between memory
// and the data window, then the controller's DMA (which starts the command).
void start_pages(uint32_t block, uint32_t page, uint32_t len, uint32_t mem, bool to_chip, uint32_t mode,
                 uint32_t ctl_bits) {
    writel(fio(FIOP_CTR), mode);
    writel(fio(FIOP_NAND_CTR), g_flnand.control | ctl_bits);
    writel(dma(DMAP_STATUS), 0);
    writel(dma(DMAP_SRC), to_chip ? mem : FIO_PHYS_DATA);
    writel(dma(DMAP_DST), to_chip ? FIO_PHYS_DATA : mem);
    // The byte count shares the word with the control bits and is ORed into its low part.
    writel(dma(DMAP_CTL), (to_chip ? chan_to_chip : chan_from_chip) | len);
    writel(fio(FIOP_DMAADR), address(block, page));
    // Must stay the last write, since it starts the command; the mode, the DMA channel and the
    // address have to be in place by then.
    writel(fio(FIOP_DMACTR), (to_chip ? FIO_DMACTR_WR : FIO_DMACTR_RD) | len);
}

// A spare transfer (read: from the chip into buf), one spare area per page packed in buf.
int spare_transfer(uint32_t block, uint32_t page, uint32_t pages, uint8_t *buf, bool read) {
    const uint32_t len = pages * g_flnand.spare_size;
    const uint32_t mem = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf));
    memset(&g_desc, 0, sizeof g_desc);
    g_desc.w[0] = read ? FIO_PHYS_DATA : mem;
    g_desc.w[1] = read ? mem : FIO_PHYS_DATA;
    g_desc.w[2] = 0;
    g_desc.w[3] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&g_desc.status));
    g_desc.w[4] = len;
    g_desc.w[5] = read ? desc_read_spare : desc_prog_spare;
    // The descriptor, and when programming the data too, must be in memory before the DMA engine
    // reads them.
    _clean_flush_d_cache();
    if (!read) gpio_set(wp_pin);
    writel(fio(FIOP_CTR), read ? 0x11u : 0x10u);
    writel(fio(FIOP_NAND_CTR), g_flnand.control | FIOP_NCTR_SPARE);
    writel(dma(DMAP_DESC), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&g_desc)));
    writel(dma(DMAP_CTL), chan_descriptors);
    writel(fio(FIOP_DMAADR), address(block, page));
    writel(fio(FIOP_DMACTR), (read ? FIO_DMACTR_RD_SMALL : FIO_DMACTR_WR_SMALL) | len);
    wait_for(
        [] {
            // The DMA engine writes the status word to memory, so the cache is flushed at each
            // poll; otherwise the CPU could keep seeing the zero from the memset. The volatile
            // pointer makes the compiler load it again.
            _clean_flush_d_cache();
            const volatile uint32_t *st = &g_desc.status;
            return (readl(fio(FIOP_CMD_DONE)) & 1u) && readl(fio(FIOP_DMASTA)) != 0 && (*st & desc_status_done) &&
                   (readl(dma(DMAP_DONE)) & dma_chan_done);
        },
        "nand: a spare transfer never ended");
    // Saved before the register is cleared. The protect pin is lowered before the errors are
    // examined, so a failed program leaves the chip protected too.
    const uint32_t s = readl(fio(FIOP_DMASTA));
    writel(fio(FIOP_DMASTA), 0);
    writel(fio(FIOP_CMD_DONE), 0);
    clear_channel();
    if (!read) gpio_clr(wp_pin);
    if (s & dma_error_bits) return -1;
    return read_status();
}

// The software check after the controller reported an ECC event: each sector against the code
// the controller stored (the complement of its 512-byte code). A single flipped data bit is put
// right in the buffer, a single flipped bit of a stored code leaves the data as they are; a
// sector with more wrong bits fails the read.
int ecc_event_check(uint32_t block, uint32_t page, uint32_t pages, uint8_t *buf) {
    const bool large = g_flnand.page_size == 2048;
    const uint32_t sectors = g_flnand.page_size / 512;
    static uint8_t spare[max_spare];   // DMA-able: the image's memory, not the stack
    for (uint32_t p = 0; p < pages; p++) {
        // One page's spare area at a time, so the buffer never needs more than max_spare bytes.
        memset(spare, 0, sizeof spare);
        if (nand_read_spare(block, page + p, 1, spare) < 0) return -1;
        for (uint32_t s = 0; s < sectors; s++) {
            const uint8_t *stored = spare + (large ? FIO_SPARE_GROUP * s + FIO_ECC_OFF_LARGE : FIO_ECC_OFF_SMALL);
            // The correction is made in the caller's buffer. For large pages, sector 2 of page 1
            // lies at 2048 + 1024 = 3072. Results 0, 1 and 2 (clean, data bit fixed, code bit
            // flipped) all pass; only a negative one fails the read.
            if (hamming_correct_sector_512(buf + p * g_flnand.page_size + 512 * s, stored) < 0) {
                say_block("nand_read_pages: uncorrectable ECC error <block ", block, ">\r\n");
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace

}  // namespace bootnand

using namespace bootnand;

extern "C" {

// Block 3, page 5 with 64 pages of 2048 bytes is page 3 * 64 + 5 = 197, address 197 << 11 =
// 0x62800. A page size other than 512 or 2048 gives all ones. Neither argument is range-checked.
uint32_t addr_from_block_page(uint32_t block, uint32_t page) {
    const uint32_t n = block * g_flnand.pages_per_block + page;
    if (g_flnand.page_size == 512) return n << 9;
    if (g_flnand.page_size == 2048) return n << 11;
    return 0xffffffffu;
}

int nand_prog_pages(uint32_t block, uint32_t page, uint32_t pages, const uint8_t *buf) {
    if (!pages_ok(page, pages, buf)) {
        uart_putstr("ERR: parameter error in nand_prog_pages()");
        return -1;
    }
    const uint32_t len = pages * g_flnand.page_size;
    const uint32_t mem = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf));
    writel(fio(FIOP_DMACTR), FIO_DMASTA_CLEAR);
    // Cleaning is enough here, since the DMA only reads this memory; it makes the engine see what
    // the CPU last wrote.
    clean_d_cache(mem, len);
    gpio_set(wp_pin);
    const bool ecc = chip_ecc();
    start_pages(block, page, len, mem, true, ecc ? 0x11u : 0x1u, ecc ? FIOP_NCTR_ECC | FIOP_NCTR_ECC_PROG : 0);
    wait_for(
        [] {
            // The command, the DMA channel and the controller's own DMA finish separately. Going
            // on before all of them are idle could drop the protect pin or reuse the channel too
            // early.
            return (readl(fio(FIOP_CMD_DONE)) & 1u) && (readl(dma(DMAP_DONE)) & dma_chan_done) &&
                   !(readl(dma(DMAP_CTL)) & DMA_CTL_ENABLE) && (readl(fio(FIOP_DMASTA)) & FIOP_DMASTA_DONE) &&
                   !(readl(fio(FIOP_DMACTR)) & FIO_DMACTR_EN);
        },
        "nand: a page program never ended");
    const uint32_t s = readl(fio(FIOP_DMASTA));
    writel(fio(FIOP_CMD_DONE), 0);
    writel(fio(FIOP_DMASTA), 0);
    clear_channel();
    gpio_clr(wp_pin);
    if (s & dma_error_bits) return -1;
    // A transfer without errors does not show that the cells were programmed; the chip's own
    // status decides that.
    return read_status();
}

// Reads within one block and does not look at bad-block marks; nand_read() adds that.
int nand_read_pages(uint32_t block, uint32_t page, uint32_t pages, uint8_t *buf, int use_ecc) {
    if (!pages_ok(page, pages, buf)) {
        uart_putstr("ERR: parameter error in nand_read_pages()");
        return -1;
    }
    const uint32_t len = pages * g_flnand.page_size;
    const uint32_t mem = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf));
    writel(fio(FIOP_DMACTR), FIO_DMASTA_CLEAR);
    // Dirty lines are written out first so they cannot later overwrite the incoming data, and
    // lines are dropped so the CPU reads what the DMA stored.
    clean_flush_d_cache(mem, len);
    // use_ecc can only turn the check off; it cannot force ECC on a chip whose row rules it out.
    const bool ecc = chip_ecc() && use_ecc;
    start_pages(block, page, len, mem, false, ecc ? 0x15u : 0x1u,
                FIO_NCTR_DATA | (ecc ? FIOP_NCTR_ECC | FIOP_NCTR_ECC_READ : 0));
    wait_for([] { return (readl(dma(DMAP_DONE)) & dma_chan_done) != 0; }, "nand: a page read never ended");
    clear_channel();
    const uint32_t s = readl(fio(FIOP_DMASTA));
    writel(fio(FIOP_DMASTA), 0);
    // A transfer error is tested before the ECC event, because correcting data that did not arrive
    // whole would mean nothing.
    if (s & FIOP_DMASTA_ERROR) return -1;
    if (s & FIOP_DMASTA_ECC) {
        // The check below runs spare transfers that wait for command-done, and a bit left over
        // from this read would satisfy part of that wait at once.
        writel(fio(FIOP_CMD_DONE), 0);
        if (ecc_event_check(block, page, pages, buf) < 0) return -1;
        return read_status();
    }
    wait_cmd_done();
    return read_status();
}

int nand_read_spare(uint32_t block, uint32_t page, uint32_t pages, uint8_t *buf) {
    if (!pages_ok(page, pages, buf)) {
        uart_putstr("ERR: parameter error in nand_read_spare()");
        return -1;
    }
    return spare_transfer(block, page, pages, buf, true);
}

int nand_prog_spare(uint32_t block, uint32_t page, uint32_t pages, const uint8_t *buf) {
    if (!pages_ok(page, pages, buf)) {
        uart_putstr("ERR: parameter error in nand_prog_spare()");
        return -1;
    }
    // The cast is only for the shared signature: in this direction the buffer is the DMA source
    // and is not written.
    return spare_transfer(block, page, pages, const_cast<uint8_t *>(buf), false);
}

int nand_erase_block(uint32_t block) {
    gpio_set(wp_pin);
    writel(fio(FIOP_DMACTR), FIO_DMASTA_CLEAR);
    writel(fio(FIOP_CTR), 0x1u);
    writel(fio(FIOP_NAND_CTR), g_flnand.control);
    command(address(block, 0) | FIO_NCMD_ERASE);
    const uint32_t s = readl(fio(FIOP_DMASTA));
    writel(fio(FIOP_DMASTA), 0);
    gpio_clr(wp_pin);
    if (s & dma_error_bits) return -1;
    if (read_status() < 0) {
        // After a failed erase the chip is reset before the error is returned.
        command(FIO_NCMD_RESET);
        return -1;
    }
    // Reached only after a successful erase, and the table is touched only if it exists and has a
    // non-zero entry for the block.
    if (nand_has_bbt() && nand_isbad_bbt(block) != 0) nand_update_bbt(0, block, 0);
    return 0;
}

// Reads on across blocks, stepping over those with a non-zero class, and returns how many it
// skipped, or -1. The caller needs that count to know where the read ended, as nand_read_data()
// does.
int nand_read(uint32_t block, uint32_t page, uint32_t pages, uint8_t *buf) {
    const uint32_t ppb = g_flnand.pages_per_block;
    int skipped = 0;
    while (pages > 0) {
        while (nand_is_bad_block(block) != 0) {
            block++;
            skipped++;
        }
        // The first part ends at the block's edge: 10 pages from page 62 of 64 are read as 2, then
        // 8 from page 0 of the next good block.
        const uint32_t n = pages < ppb - page ? pages : ppb - page;
        if (nand_read_pages(block, page, n, buf, 1) < 0) return -1;
        buf += n * g_flnand.page_size;
        pages -= n;
        page = 0;
        block++;
    }
    return skipped;
}

// Splits a byte range into a partial first page, whole pages and a partial last page. With
// 2048-byte pages, address 3000 and length 6000 start in page 1 at offset 952: 1096 bytes come
// through the bounce buffer, 2 pages (4096 bytes) go straight to dst, and the last 808 bytes are
// bounced again.
int nand_read_data(uint8_t *dst, uint32_t addr, uint32_t len) {
    static uint8_t bounce[max_page];   // DMA-able: the image's memory
    const uint32_t bs = g_flnand.block_size, ps = g_flnand.page_size, ppb = g_flnand.pages_per_block;
    uint32_t block = addr / bs, page = (addr % bs) / ps;
    const uint32_t offset = addr % ps;
    uint32_t done = 0;
    // Moves the position on by n pages and the bad blocks the read stepped over.
    auto advance = [&](uint32_t n, int skipped) {
        // Skipped blocks are added before the pages carry over: from page 63 of 64, one page leads
        // to page 0 of the following block. If that block is bad, the next nand_read() steps over
        // it and reports it.
        block += static_cast<uint32_t>(skipped);
        page += n;
        block += page / ppb;
        page %= ppb;
    };
    if (offset && len > 0) {
        const int r = nand_read(block, page, 1, bounce);
        if (r < 0) return -1;
        // A short request may end within this first page, so the count is capped at len.
        const uint32_t n = ps - offset < len ? ps - offset : len;
        memcpy(dst, bounce + offset, n);
        done += n;
        advance(1, r);
    }
    const uint32_t whole = (len - done) / ps;
    if (whole) {
        const int r = nand_read(block, page, whole, dst + done);
        if (r < 0) return -1;
        done += whole * ps;
        advance(whole, r);
    }
    // The last page goes through the bounce buffer because reading it in place would write past
    // the end of dst.
    if (done < len) {
        const int r = nand_read(block, page, 1, bounce);
        if (r < 0) return -1;
        memcpy(dst + done, bounce, len - done);
        done = len;
    }
    // A length of zero reads nothing and returns 0.
    return done == len ? static_cast<int>(done) : -1;
}

}  // extern "C"
