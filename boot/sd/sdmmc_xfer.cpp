// The SD/MMC driver's transfers: one DMA transfer inside a 512 KB window, the walk that cuts a
// request at the windows (a sector across one goes through the bounce buffer), the chunks of
// the sector calls, and erase.
#include <string.h>

#include "sdmmc_regs.h"

alignas(1024) uint8_t safe_buf[1024];

namespace bootsd {
namespace {

constexpr uint32_t xfer_limit_ms = 5000;
constexpr uint32_t window_mask = ~(SDMMC_DMA_WINDOW - 1u);

uint32_t address_of(uint32_t sector) { return sector_mode ? sector : sector * SDMMC_SECTOR; }

bool in_one_window(uint32_t a, uint32_t len) { return (a & window_mask) == ((a + len - 1u) & window_mask); }

void say(const char *what, const char *tail) {
    uart_putstr(what);
    uart_putstr(tail);
}

// Waits for transfer complete or an error; a DMA-boundary pause is let go on by writing the
// system address again. False when neither came within the limit.
bool wait_transfer(uint16_t *err) {
    const uint32_t start = ms_count();
    for (;;) {
        const uint16_t nst = readw(reg(SD_NORM_STATUS)), est = readw(reg(SD_ERR_STATUS));
        if (nst || est) {
            writew(reg(SD_NORM_STATUS), nst);
            writew(reg(SD_ERR_STATUS), est);
        }
        if (nst & SD_INT_DMA_BOUNDARY) writel(reg(SD_SDMA_ADDR), readl(reg(SD_SDMA_ADDR)));
        if (est) {
            *err = est;
            return true;
        }
        if (nst & SD_INT_XFER_DONE) return true;
        if (ms_since(start) >= xfer_limit_ms) return false;
        zq4_bare_wait();
    }
}

}  // namespace

// One data command of `count` 512-byte blocks (or one register block) by DMA at `buf`, which
// lies in one window. `what` names the operation in the failure lines.
int data_transfer(uint32_t cmd, uint32_t arg, uint32_t count, uint32_t buf, uint16_t mode, const char *what) {
    if (!wait_idle(true)) return -1;
    writel(reg(SD_SDMA_ADDR), buf);
    writew(reg(SD_BLK_SIZE), blk_size_512_window);
    writew(reg(SD_BLK_COUNT), uint16_t(count > 1 ? count : 0));
    writew(reg(SD_XFER_MODE), mode);
    int r = sdmmc_command(cmd, arg, xfer_limit_ms);
    uint16_t err = g_last_error;
    bool done = r == 0 && wait_transfer(&err);
    writew(reg(SD_NORM_STATUS), 0xffff);
    writew(reg(SD_ERR_STATUS), 0xffff);
    if (r == 0 && !done) {
        // Neither the data nor an error came: the transfer did not happen.
        say(what, " timeout\r\n");
    } else if (err || r) {
        uart_putstr(what);
        uart_putstr(" failed (0x");
        uart_puthex(err);
        uart_putstr(")\r\n");
    } else {
        return 0;
    }
    line_reset(SD_RESET_CMD);
    line_reset(SD_RESET_DAT);
    return -1;
}

namespace {

bool window_ok(uint32_t a, uint32_t len) {
    if (in_one_window(a, len)) return true;
    uart_putstr("WARNING: crosses 512KB DMA boundary!\r\n");
    return false;
}

int one_transfer(uint32_t sector, uint32_t count, uint32_t buf, bool write) {
    if (count == 0) return 0;
    const uint32_t len = count * SDMMC_SECTOR;
    if (!window_ok(buf, len)) return -1;
    if (write) clean_d_cache_region(buf, len);
    else clean_flush_d_cache_region(buf, len);
    const uint32_t cmd = write ? (count > 1 ? CMD25 : CMD24) : (count > 1 ? CMD18 : CMD17);
    const uint16_t mode = write ? (count > 1 ? xm_write_many : xm_write_one) : (count > 1 ? xm_read_many : xm_read_one);
    return data_transfer(cmd, address_of(sector), count, buf, mode,
                         write ? "sdmmc_write_sector()" : "sdmmc_read_sector()");
}

// Walks `count` sectors from `sector` and `buf` in pieces: piece(sector, count, buf) moves the
// first n of them and answers n (> 0), or a negative result that ends the walk.
template <typename F>
int walk(uint32_t sector, uint32_t count, uint32_t buf, F piece) {
    while (count) {
        const int n = piece(sector, count, buf);
        if (n < 0) return n;
        sector += uint32_t(n);
        buf += uint32_t(n) * SDMMC_SECTOR;
        count -= uint32_t(n);
    }
    return 0;
}

// A sector across a window goes alone through safe_buf; otherwise one transfer takes the
// longest run of sectors that ends in the window of its first byte.
int windowed(uint32_t sector, uint32_t count, uint32_t buf, bool write) {
    return walk(sector, count, buf, [write](uint32_t s, uint32_t c, uint32_t b) {
        if (!in_one_window(b, SDMMC_SECTOR)) {
            auto *p = reinterpret_cast<uint8_t *>(uintptr_t(b));
            if (write) memcpy(safe_buf, p, SDMMC_SECTOR);
            const int r = one_transfer(s, 1, uint32_t(uintptr_t(safe_buf)), write);
            if (r) return r;
            if (!write) memcpy(p, safe_buf, SDMMC_SECTOR);
            return 1;
        }
        const uint32_t room = ((b & window_mask) + SDMMC_DMA_WINDOW - b) / SDMMC_SECTOR;
        const uint32_t n = c < room ? c : room;
        const int r = one_transfer(s, n, b, write);
        return r ? r : int(n);
    });
}

// The sector calls: chunks of 1024 sectors, each walked at the windows.
int chunked(uint32_t sector, uint32_t count, uint32_t buf, bool write) {
    select_slot(g_sdmmc_card.slot);
    return walk(sector, count, buf, [write](uint32_t s, uint32_t c, uint32_t b) {
        const uint32_t n = c < SDMMC_CHUNK_SECTORS ? c : SDMMC_CHUNK_SECTORS;
        const int r = windowed(s, n, b, write);
        return r ? r : int(n);
    });
}

uint32_t addr_of(const void *p) { return uint32_t(uintptr_t(p)); }

}  // namespace
}  // namespace bootsd

using namespace bootsd;

extern "C" {

int _sdmmc_read_sector_DMA(uint32_t sector, uint32_t count, void *buf) { return one_transfer(sector, count, addr_of(buf), false); }
int _sdmmc_write_sector_DMA(uint32_t sector, uint32_t count, const void *buf) {
    return one_transfer(sector, count, addr_of(buf), true);
}
int sdmmc_read_sector_DMA(uint32_t sector, uint32_t count, void *buf) { return windowed(sector, count, addr_of(buf), false); }
int sdmmc_write_sector_DMA(uint32_t sector, uint32_t count, const void *buf) {
    return windowed(sector, count, addr_of(buf), true);
}
int sdmmc_read_sector(uint32_t sector, uint32_t count, void *buf) { return chunked(sector, count, addr_of(buf), false); }
int sdmmc_write_sector(uint32_t sector, uint32_t count, const void *buf) { return chunked(sector, count, addr_of(buf), true); }

uint32_t sdmmc_get_total_sectors(void) { return uint32_t(g_sdmmc_card.capacity / SDMMC_SECTOR); }

int __sdmmc_erase_sector(uint32_t first, uint32_t count) {
    select_slot(g_sdmmc_card.slot);
    const bool mmc = g_sdmmc_card.is_mmc;
    int r = sdmmc_command(mmc ? CMD35 : CMD32, address_of(first), xfer_limit_ms);
    if (r) return r;
    r = sdmmc_command(mmc ? CMD36 : CMD33, address_of(first + count - 1u), xfer_limit_ms);
    if (r) return r;
    r = sdmmc_command(CMD38, 0, xfer_limit_ms);
    // The card is busy while it erases: transfer complete, an error, or the data line free again
    // (a controller that gives no completion for a busy response) ends the wait.
    boot_poll_until(
        [] {
            return (readw(reg(SD_NORM_STATUS)) & SD_INT_XFER_DONE) || readw(reg(SD_ERR_STATUS)) ||
                   !(readl(reg(SD_PRESENT)) & SD_PS_DAT_INHIBIT);
        },
        xfer_limit_ms);
    writew(reg(SD_NORM_STATUS), 0xffff);
    writew(reg(SD_ERR_STATUS), 0xffff);
    return r;
}

int sdmmc_erase_sector(uint32_t first, uint32_t count) {
    if (count == 0 || uint64_t(first) + count > sdmmc_get_total_sectors()) {
        uart_putstr("sdmmc_erase_sector() wrong argument\r\n");
        return -1;
    }
    return __sdmmc_erase_sector(first, count);
}

}  // extern "C"
