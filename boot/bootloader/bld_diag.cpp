// The console's diagnostics (diag): the DRAM test, the NAND loops over the storage area, the
// firmware area or the chip (read, program, erase, write-and-verify), the bad-block reclaim and
// the CRC check of the firmware partitions as the flash holds them.
#include <stdlib.h>
#include <string.h>

#include <zq4/fw_image.h>
#include <zq4/io.h>

#include "bld_console.h"
#include "boot/fwprog.h"
#include "boot/nand.h"
#include "boot/nand_bbt.h"
#include "boot/platform.h"
#include "core/util.h"

namespace bld {

namespace {

bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }

void put_key_lines() {
    uart_putstr("running nand stress test ...\r\n");
    uart_putstr("press any key to terminate!\r\n");
}

void failed_at(uint32_t b) {
    uart_putstr("\r\nfailed at block ");
    uart_putdec(b);
    uart_putstr("\r\n");
}

// ---- DRAM ----

int diag_mem(bool loop) {
    uart_putstr("running memory test ...\r\n");
    uart_putstr("region 0xc0000000 - 0xc00fffff skipped\r\n");
    do {
        for (uint32_t mb = BLD_WORK_BUF; mb < BLD_DRAM_END; mb += 0x100000u) {
            uart_putstr("testing 0x");
            uart_puthex(mb);
            uart_putstr(" - 0x");
            uart_puthex(mb + 0xfffffu);
            if (!zq4_dram_writable(mb, 0x100000u)) {
                // The simulator program's own image lies here on the simulated board.
                uart_putstr(" ... skipped\r\n");
                continue;
            }
            uart_putstr(" ... ");
            for (uint32_t a = mb; a < mb + 0x100000u; a += 4) {
                const uint32_t old = readl(a);
                bool ok = true;
                static const uint32_t pats[2] = {0x55555555u, 0xaaaaaaaau};
                for (uint32_t pat : pats) {
                    writel(a, pat);
                    ok = ok && readl(a) == pat;
                }
                writel(a, old);
                if (!ok) {
                    uart_putstr("\r\nmemory failure at 0x");
                    uart_puthex(mb);
                    uart_putstr("!\r\n");
                    return -1;
                }
            }
            uart_putstr("done\r\n");
        }
    } while (loop && !uart_poll());
    return 0;
}

// ---- NAND ----

// The first block after the firmware partitions (from the meta through the driver's record).
uint32_t storage_start() {
    uint32_t n = 0;
    for (int id = 0; id < PART_FW_MAX; id++) n += g_flnand.nblk[id];
    return n;
}

uint8_t *buf() { return reinterpret_cast<uint8_t *>(uintptr_t(work_area())); }

uint32_t block_bytes() { return g_flnand.page_size * g_flnand.pages_per_block; }
uint32_t spare_bytes() { return g_flnand.spare_size * g_flnand.pages_per_block; }

// The write-and-verify sequence on one block with the buffer's pattern: 0 passed, else the
// failing step (1 erase, 2 program, 3 read, 4 spare program, 5 spare read, 6 data differ with
// *diff set).
int verify_block(uint32_t b, int ecc, uint32_t *diff) {
    uint8_t *main = buf(), *spare = main + block_bytes();
    uint8_t *back = spare + spare_bytes(), *sback = back + block_bytes();
    const uint32_t ppb = g_flnand.pages_per_block, ss = g_flnand.spare_size;
    if (nand_erase_block(b) < 0) return 1;
    if (nand_prog_pages(b, 0, ppb, main) < 0) return 2;
    if (nand_read_pages(b, 0, ppb, back, ecc) < 0) return 3;
    if (nand_erase_block(b) < 0) return 1;
    for (uint32_t p = 0; p < ppb; p++)
        if (nand_prog_spare(b, p, 1, spare + p * ss) < 0) return 4;
    for (uint32_t p = 0; p < ppb; p++)
        if (nand_read_spare(b, p, 1, sback + p * ss) < 0) return 5;
    if (nand_erase_block(b) < 0) return 1;
    uint32_t n = 0;
    for (uint32_t i = 0; i < block_bytes(); i++) n += main[i] != back[i];
    for (uint32_t i = 0; i < spare_bytes(); i++) n += spare[i] != sback[i];
    *diff = n;
    return n ? 6 : 0;
}

void fill_random() {
    uint8_t *p = buf();
    for (uint32_t i = 0; i < block_bytes() + spare_bytes(); i++) p[i] = uint8_t(rand() >> 8);
}

bool passed_over(uint32_t b) {
    const int s = block_status(b);
    if (s == 1 || s == 3 || s < 0) {
        output_bad_block(b, s == 3 ? 4 : 1);
        return true;
    }
    return false;
}

int nand_loop(const char *what, uint32_t first, uint32_t end, bool loop, int ecc) {
    put_key_lines();
    const bool rd = is(what, "read"), prog = is(what, "prog"), erase = is(what, "erase"), verify = is(what, "verify");
    uint8_t *p = buf();
    if (prog) {
        for (uint32_t i = 0; i < block_bytes(); i++) p[i] = uint8_t(i);
        uart_putstr("\r\nstart to program blocks\r\n");
    }
    if (verify) fill_random();
    static const char *const step_text[] = {"", "\r\nnand_erase_block failed\r\n", "\r\nand_prog_pages failed\r\n",
                                            "\r\nand_read_pages failed\r\n", "\r\nand_prog_spare failed\r\n",
                                            "\r\nand_read_spare failed\r\n"};
    uint32_t bad = 0;
    bool stop = false;
    do {
        const uint32_t total = end - first;
        for (uint32_t b = first; b < end && !(stop = uart_poll() != 0); b++) {
            if (rd) {
                if (nand_read_pages(b, 0, g_flnand.pages_per_block, p, 1) < 0) failed_at(b);
            } else if (prog) {
                if (nand_prog_pages(b, 0, g_flnand.pages_per_block, p) < 0) failed_at(b);
            } else if (erase || verify) {
                if (passed_over(b)) {
                    bad++;
                } else if (erase) {
                    if (nand_erase_block(b) < 0) failed_at(b);
                } else {
                    uint32_t diff = 0;
                    const int step = verify_block(b, ecc, &diff);
                    if (step) {
                        if (step == 6) {
                            uart_putstr("\r\nnand verify data error count ");
                            uart_putdec(diff);
                        } else {
                            uart_putstr(step_text[step]);
                        }
                        failed_at(b);
                        mark_bad(b);
                        bad++;
                    }
                }
            }
            put_progress(b - first + 1, total);
        }
    } while (loop && !stop);
    uart_flush_input();
    if (verify) {
        uart_putstr("\r\ntotal bad blocks: ");
        uart_putdec(bad);
    }
    uart_putstr("\r\ndone!\r\n");
    return 0;
}

int nand_rclm(const char *kind) {
    int want[3] = {0, 0, 0};
    if (is(kind, "init")) want[0] = 1;
    else if (is(kind, "late")) want[0] = 2;
    else if (is(kind, "other")) want[0] = 3;
    else if (is(kind, "all")) want[0] = 2, want[1] = 3;
    else return -1;
    uart_putstr("\r\n Start to reclaim bad blocks...\r\n");
    fill_random();
    static const char *const step_text[] = {"", "nand_erase_block failed\r\n", "nand_prog_pages failed\r\n",
                                            "and_read_pages failed\r\n", "nand_prog_spare failed\r\n",
                                            "nand_read_spare failed\r\n"};
    for (uint32_t b = 0; b < nand_total_blocks(); b++) {
        const int s = block_status(b);
        if (s <= 0 || (s != want[0] && s != want[1])) continue;
        uint32_t diff = 0;
        const int step = verify_block(b, 1, &diff);
        if (!step) {
            uart_putstr("block ");
            uart_putdec(b);
            uart_putstr(" is a good block\r\n");
            if (nand_has_bbt()) nand_update_bbt(0, b, 0);
            continue;
        }
        if (step == 6) {
            uart_putstr("nand verify data error count\r\n");
            uart_putdec(diff);
        } else {
            uart_putstr(step_text[step]);
        }
        uart_putstr("\r\nblock ");
        uart_putdec(b);
        uart_putstr(" is a bad block\r\n");
        mark_bad(b);
    }
    uart_putstr("done!\r\n");
    return 0;
}

// One check of a partition: its blocks from the start block past bad ones, page by page up to
// img_len bytes (with the spare's free bytes after each page for spare-data images), CRC-32.
bool part_crc_ok(int id, const fw_part_entry &e) {
    if (get_part_dev(uint32_t(id)) != PART_DEV_NAND) return false;
    const uint32_t ps = g_flnand.page_size, ss = g_flnand.spare_size, ppb = g_flnand.pages_per_block;
    const bool spare = (e.flag & 0x08u) != 0;
    uint8_t *page = buf(), *oob = page + ps, *free_bytes = oob + ss;
    uint32_t crc = 0xffffffffu, left = e.img_len;
    // The bootstrap lies behind its image header in its block (where the chip's ROM reads it).
    uint32_t skip = id == PART_BST ? PART_IMAGE_HEADER_SIZE : 0;
    const uint32_t s = g_flnand.sblk[id], end = s + g_flnand.nblk[id];
    for (uint32_t b = s; b < end && left; b++) {
        if (nand_is_bad_block(b)) continue;
        for (uint32_t p = 0; p < ppb && left; p++) {
            if (nand_read_pages(b, p, 1, page, 1) < 0) return false;
            const uint32_t from = skip < ps ? skip : ps;
            skip -= from;
            uint32_t n = left < ps - from ? left : ps - from;
            crc = crc32_update(page + from, n, crc);
            left -= n;
            if (spare && left) {
                if (nand_read_spare(b, p, 1, oob) < 0) return false;
                // The free bytes of the spare, in the programmer's order.
                const uint32_t nfree = nand_oob_gather(oob, free_bytes, ps);
                n = left < nfree ? left : nfree;
                crc = crc32_update(free_bytes, n, crc);
                left -= n;
            }
        }
    }
    return left == 0 && ~crc == e.crc32;
}

int nand_part(const char *name, const char *times_word) {
    uint32_t times = 0;
    int only = -1;
    if (!is(name, "all")) {
        for (int id = 0; id < PART_FW_MAX; id++)
            if (is(name, g_part_str[id])) only = id;
        if (only < 0) {
            uart_putstr("partition name not recognized!\r\n");
            return -1;
        }
    }
    if (parse_num(times_word, &times) < 0) return -1;
    if (load_ptb() < 0) return -1;
    uint32_t ok[PART_FW_MAX] = {}, bad[PART_FW_MAX] = {};
    bool taken[PART_FW_MAX] = {};
    for (int id = 0; id < PART_FW_MAX; id++) {
        const fw_part_entry &e = g_ptb.part[id];
        taken[id] = only >= 0 ? id == only : e.magic == PTB_MAGIC && e.img_len && e.img_len != 0xffffffffu;
    }
    for (uint32_t t = 1; t <= times; t++) {
        for (int id = 0; id < PART_FW_MAX; id++)
            if (taken[id]) (part_crc_ok(id, g_ptb.part[id]) ? ok : bad)[id]++;
        put_progress(t, times);
    }
    uart_putstr("\r\nTotal:\t");
    uart_putdec(times);
    int rc = 0;
    for (int id = 0; id < PART_FW_MAX; id++) {
        if (!taken[id]) continue;
        uart_putstr("\r\n");
        uart_putstr(g_part_str[id]);
        uart_putstr("\tSuccess: ");
        uart_putdec(ok[id]);
        uart_putstr("\tFailed: ");
        uart_putdec(bad[id]);
        if (bad[id]) rc = -1;
    }
    uart_putstr("\r\ndone\r\n");
    return rc;
}

int help() {
    static char word[] = "help", diag[] = "diag";
    char *argv[2] = {word, diag};
    return cmd_help(2, argv) < 0 ? -1 : -1;
}

int diag_nand(int argc, char **argv) {
    const uint32_t total = nand_total_blocks(), storage = storage_start();
    if (argc < 3) return help();
    const char *w = argv[2];
    if (is(w, "rclm")) return argc == 4 && nand_rclm(argv[3]) == 0 ? 0 : help();
    if (is(w, "part")) return argc == 5 ? nand_part(argv[3], argv[4]) : help();
    if (!is(w, "read") && !is(w, "prog") && !is(w, "erase") && !is(w, "verify")) return help();
    if (argc == 3) return nand_loop(w, storage, total, false, 1);
    if (argc == 4 && is(argv[3], "loop")) return nand_loop(w, storage, total, true, 1);
    if (is(w, "verify") && (argc == 4 || (argc == 5 && is(argv[4], "no_ecc")))) {
        const char *area = argv[3];
        const int ecc = argc == 5 ? 0 : 1;
        if (is(area, "boot")) return nand_loop(w, 0, storage, false, ecc);
        if (is(area, "storage")) return nand_loop(w, storage, total, false, ecc);
        if (is(area, "all")) return nand_loop(w, 0, total, false, ecc);
        return help();
    }
    if (is(w, "erase") && argc == 4) {
        uint32_t end;
        if (parse_num(argv[3], &end) < 0) return help();
        if (end == 0 || end > total) end = total;
        return nand_loop(w, storage, end > storage ? end : storage, false, 1);
    }
    return help();
}

}  // namespace

int cmd_diag(int argc, char **argv) {
    if (argc < 2) return help();
    const char *w = argv[1];
    if (is(w, "mem")) return diag_mem(argc > 2 && is(argv[2], "loop"));
    if (is(w, "nand")) return diag_nand(argc, argv);
    if (is(w, "nor")) {
        uart_putstr("NOR disabled!\r\n");
        return 0;
    }
    if (is(w, "sd")) {
        const bool ok = argc == 5 && (is(argv[2], "read") || is(argv[2], "write") || is(argv[2], "verify"));
        return ok ? diag_io(argc, argv) : help();
    }
    if ((is(w, "adc") && (argc == 2 || (argc == 3 && is(argv[2], "gyro")))) || (is(w, "gpio") && argc == 2) ||
        (is(w, "ir") && argc == 2))
        return diag_io(argc, argv);
    uart_putstr("unrecognized diag command!\r\n");
    return -1;
}

}  // namespace bld
