// Writing a partition's data: NAND block by block with read-back of every page, bad blocks
// stepped over and failing blocks marked (pages 2 and 3, and the bad-block table) with the data
// going on in the next block; the bootstrap's loop without marking; sector media in 16 KB chunks.
#include <string.h>

#include "boot/fwprog.h"
#include "boot/nand.h"
#include "boot/nand_bbt.h"
#include "boot/platform.h"
#include "boot/smedia.h"

namespace {

constexpr uint32_t BUF = 16 * 1024;
constexpr uint32_t SM_CHUNK = 16384;
uint8_t check_buf[BUF];
uint8_t pad_buf[BUF];
uint8_t spare_buf[64];
uint8_t spare_check[64];

uint32_t marker_byte() { return g_flnand.page_size == 512 ? 5 : 0; }
bool steps_over(int cls) { return (cls & 5) != 0; }

void block_line(const char *what, uint32_t block) {
    uart_putstr(what);
    uart_putdec(block);
}
void page_failure(const char *what, uint32_t block, uint32_t page) {
    block_line(what, block);
    uart_putstr(", page ");
    uart_putdec(page);
    uart_putstr(">\r\n");
}

uint32_t percent(uint32_t offset, uint32_t len, bool done) {
    if (done || len == 0) return 100;
    return uint32_t(uint64_t(offset) * 100 / len);
}

// The bytes of one page from data + offset: the data itself, or (the last, short page) a copy
// filled up with 0xff, so that nothing past the data is read.
const uint8_t *page_source(const uint8_t *data, uint32_t len, uint32_t offset, uint32_t n) {
    if (offset + n <= len) return data + offset;
    memset(pad_buf, 0xff, n);
    if (offset < len) memcpy(pad_buf, data + offset, len - offset);
    return pad_buf;
}

// Programs and verifies page p of block b from the data at offset; 0 or -1 with its line.
int prog_page(uint32_t b, uint32_t p, const uint8_t *data, uint32_t len, uint32_t offset, bool with_spare) {
    const uint32_t ps = g_flnand.page_size, ss = g_flnand.spare_size;
    const uint8_t *src = page_source(data, len, offset, ps);
    if (nand_prog_pages(b, p, 1, src) < 0) return page_failure("program failed. <block ", b, p), -1;
    if (nand_read_pages(b, p, 1, check_buf, 1) < 0) return page_failure("read failed. <block ", b, p), -1;
    if (memcmp(src, check_buf, ps) != 0) return page_failure("check failed. <block ", b, p), -1;
    if (!with_spare) return 0;
    static uint8_t packed[64];
    const uint8_t *sp = page_source(data, len, offset + ps, ss);
    memcpy(packed, sp, ss);
    memset(spare_buf, 0xff, sizeof spare_buf);
    if (nand_fill_oob(packed, spare_buf, ps, ss) < 0) return page_failure("fill oob failed. <block ", b, p), -1;
    if (nand_prog_spare(b, p, 1, spare_buf) < 0) return page_failure("program spare failed. <block ", b, p), -1;
    if (nand_read_spare(b, p, 1, spare_check) < 0) return page_failure("read spare failed. <block ", b, p), -1;
    if (memcmp_oob(spare_buf, spare_check, ps) != 0) return page_failure("oob check failed. <block ", b, p), -1;
    return 0;
}

// Writes one block from offset; advances offset and sets done at the end of the data. 0 or -1.
int prog_block(uint32_t b, const uint8_t *data, uint32_t len, uint32_t *offset, bool *done, bool with_spare) {
    const uint32_t step = g_flnand.page_size + (with_spare ? g_flnand.spare_size : 0);
    for (uint32_t p = 0; p < g_flnand.pages_per_block; p++) {
        if (prog_page(b, p, data, len, *offset, with_spare) < 0) return -1;
        *offset += step;
        if (*offset >= len) {
            *done = true;
            break;
        }
    }
    return 0;
}

// A block about to take data: 1 when it is stepped over (its line printed), -1 when its erase
// failed (its line printed, then `then`), else 0.
int erase_for_write(uint32_t b, const char *then) {
    const int cls = nand_is_bad_block(b);
    if (steps_over(cls)) {
        output_bad_block(b, cls);
        return 1;
    }
    if (nand_erase_block(b) == 0) return 0;
    block_line("erase failed. <block ", b);
    uart_putstr(">\r\n");
    uart_putstr(then);
    return -1;
}

}  // namespace

extern "C" {

int nand_mark_bad_block(uint32_t block) {
    const uint32_t ss = g_flnand.spare_size, m = marker_byte();
    for (uint32_t page = 2; page <= 3; page++) {
        memset(spare_buf, 0xff, sizeof spare_buf);
        spare_buf[m] = 0;
        int r = nand_prog_spare(block, page, 1, spare_buf);
        if (r < 0) {
            uart_putstr("mark bad block failed >> write spare data error.\r\n");
            return r;
        }
        r = nand_read_spare(block, page, 1, spare_check);
        if (r < 0) {
            uart_putstr("mark bad block failed >> read spare data error.\r\n");
            return r;
        }
        if (ss == 0 || spare_check[m] == 0xff) {
            uart_putstr("mark bad block failed >> verify failed at block ");
            uart_putdec(block);
            uart_putstr("\r\n");
            return -1;
        }
    }
    if (nand_has_bbt()) nand_update_bbt(block, 0, 2);
    return 0;
}

void output_bad_block(uint32_t block, int cls) {
    if (cls & 1) uart_putstr("initial bad block. <block ");
    else if (cls & 2) uart_putstr("late developed bad block. <block ");
    else uart_putstr("other bad block. <block ");
    uart_putdec(block);
    uart_putstr(">\r\n");
    uart_putstr("Try next block...\r\n");
}

void check_block_alloc(uint32_t first, uint32_t *count, int step) {
    for (uint32_t k = 0; k < *count; k++)
        if (nand_is_bad_block(first + uint32_t(step * int(k))) == 1) (*count)++;
}

int nand_prog_block_loop(const uint8_t *data, uint32_t len, uint32_t first, uint32_t count, flprog_progress_fn cb) {
    const bool with_spare = g_flnand.spare_flag != 0;
    uint32_t offset = 0;
    bool done = false;
    for (uint32_t b = first; b < first + count; b++) {
        const int e = erase_for_write(b, "Try next block...\r\n");
        if (e > 0) continue;
        if (e < 0) {
            if (nand_mark_bad_block(b) < 0) return FLPROG_ERR_PROG_IMG;
            continue;
        }
        if (done) continue;
        const uint32_t kept = offset;
        if (prog_block(b, data, len, &offset, &done, with_spare) < 0) {
            if (nand_mark_bad_block(b) < 0) return FLPROG_ERR_PROG_IMG;
            offset = kept;
            done = false;
            output_bad_block(b, nand_is_bad_block(b));
            continue;
        }
        if (cb) cb(percent(offset, len, done), 0);
    }
    if (done) return 0;
    uart_putstr("Not enough space for programming this partition!\r\n");
    return FLPROG_ERR_PROG_IMG;
}

int nand_prog_block_loop_ns(const uint8_t *data, uint32_t len, uint32_t first, uint32_t count, flprog_progress_fn cb) {
    uint32_t offset = 0;
    bool done = false;
    for (uint32_t b = first; b < first + count && !done; b++) {
        if (erase_for_write(b, "Try to program...\r\n") > 0) continue;
        if (prog_block(b, data, len, &offset, &done, false) < 0) return FLPROG_ERR_PROG_IMG;
        if (cb) cb(percent(offset, len, done), 0);
    }
    return done ? 0 : FLPROG_ERR_PROG_IMG;
}

int sm_prog_sector_loop(const uint8_t *data, uint32_t len, uint32_t first, uint32_t count, flprog_progress_fn cb) {
    uint32_t offset = 0;
    int result = 0;
    for (uint32_t s = first; s < first + count && offset < len; s += SM_CHUNK / SM_SECTOR) {
        uint32_t chunk = len - offset < SM_CHUNK ? len - offset : SM_CHUNK;
        const uint32_t room = (first + count - s) * SM_SECTOR;
        if (chunk > room) chunk = room;   // never past the partition's last sector
        // A short last chunk goes out as whole 8-byte units from a copy padded with zeros.
        const uint32_t wlen = (chunk + 7) & ~7u;
        const uint8_t *src = data + offset;
        if (wlen != chunk) {
            memset(pad_buf, 0, wlen);
            memcpy(pad_buf, src, chunk);
            src = pad_buf;
        }
        const auto fail = [&](const char *why) {
            uart_putstr("writing sector ");
            uart_putdec(s);
            uart_putstr(" len ");
            uart_putdec(wlen);
            uart_putstr(why);
        };
        if (sm_write_sector(s, src, wlen) < 0) fail(" ... failed in program\r\n");
        if (sm_read_sector(s, check_buf, wlen) < 0) fail(" ... failed in read back\r\n");
        if (memcmp(src, check_buf, wlen) != 0) {
            fail(" ... failed in verify\r\n");
            result = -1;
        }
        offset += chunk;
        if (cb) cb(percent(offset, len, offset >= len), 0);
    }
    if (offset < len) {
        uart_putstr("Not enough space for programming this partition!\r\n");
        return -1;
    }
    return result;
}

}  // extern "C"
