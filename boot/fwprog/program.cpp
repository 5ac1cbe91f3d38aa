// Programming one partition image (header check, device choice, the write, the partition table
// and the log), erasing partitions, and the boot loader's firmware blob.
#include <string.h>

#include "boot/fwprog.h"
#include "boot/nand.h"
#include "boot/nand_bbt.h"
#include "boot/nand_layout.h"
#include "boot/platform.h"
#include "boot/rct.h"
#include "boot/smedia.h"
#include "core/util.h"

namespace {

// Checks, writes and erases partitions on NAND or sector media, and feeds a carried firmware blob
// through the same path. prog_firmware validates the blob's whole offset table, scans the
// bad-block table and then hands each image to flprog_prog, which picks the device, has
// flprog_check_image verify header and CRC, writes the data and records it in the partition table.
// flprog_erase_partition chooses between the two erase helpers and then blanks the partition's
// table entry. The boot-source mask, the per-partition device codes and g_flnand steer these
// choices.
constexpr uint32_t SM_GROUP = 0x100f0u;
// Shared by flprog_prog and flprog_erase_partition, each of which reads, edits and writes back the
// table here. flprog_prog may therefore erase further partitions only once its own table has been
// written.
uint8_t ptb_buf[PTB_SIZE];
uint8_t meta_buf[META_SIZE];

uint32_t get32(const uint8_t *p) { return fwrec_get_u32(p); }

void put_hex(uint32_t v) {
    uart_puthex(v);
}

// Reads the table for an update; a failed read goes on with the all-ones block it leaves.
void ptb_for_update() {
    if (flprog_get_part_table(ptb_buf) < 0) uart_putstr("Can't get ptb, erase it\r\n");
}

int erase_sm(int id) {
    const sm_dev *d = sm_get_dev();
    uint32_t first = 0, count = 0, first2 = 0, count2 = 0;
    if (id == FLPROG_ID_ALL) {
        uart_putstr("stage 2: ");
        uart_putstr("sector-media...\r\n");
        uart_putstr("erase all partitions in sector-media except STG partition\r\n");
        // The first run starts at sector 0 and is as long as these counts together, so it matches
        // the partitions only while they lie back to back from sector 0. The second run likewise
        // relies on CAL following PRF directly.
        for (int i = 0; i <= FLPROG_ID_STG2; i++) count += d->part[i].count;
        const sm_part &prf = d->part[FLPROG_ID_PRF], &cal = d->part[FLPROG_ID_CAL];
        first2 = prf.count ? prf.start : cal.start;
        count2 = prf.count + cal.count;
    } else {
        if (id == 0) uart_putstr("stage 2: ");
        uart_putstr("sector-media...\r\n");
        first = d->part[id].start;
        count = d->part[id].count;
    }
    const uint32_t total = count + count2;
    uint32_t done = 0;
    int r = 0;
    for (int region = 0; region < 2; region++) {
        const uint32_t s0 = region ? first2 : first, n = region ? count2 : count;
        // Erases in steps of at most 256 sectors so that progress can be shown: 600 sectors go as
        // 256, 256 and 88, printing 42, 85 and 100 percent. An empty region is skipped, so a total
        // of zero never reaches the division.
        for (uint32_t at = 0; at < n; at += 256) {
            const uint32_t k = n - at < 256 ? n - at : 256;
            r = sm_erase_sector(s0 + at, k);
            if (r < 0) uart_putstr("failed!\r\n");
            done += k;
            uart_putstr("progress: ");
            // The product is taken in 64 bits because done * 100 would overflow 32 bits above
            // 42949672 sectors.
            uart_putdec(done >= total ? 100 : uint32_t(uint64_t(done) * 100 / total));
            uart_putstr("%\r");
        }
    }
    uart_putstr("\r\n");
    return r;
}

int erase_nand(int id) {
    // Read for every id, even those whose range comes from g_flnand, so an unreadable meta table
    // stops any NAND erase before a block is touched.
    const int m = flprog_get_meta(meta_buf);
    if (m < 0) return m;
    uint32_t first = 0, count = 0;
    if (id == FLPROG_ID_ALL) {
        // A bank count of zero is taken as one bank: 1024 blocks per bank gives 1024 blocks with
        // banks 0 or 1, and 2048 with banks 2.
        count = g_flnand.blocks_per_bank * (g_flnand.banks ? g_flnand.banks : 1u);
    } else if (id < BOOT_PART_FW_COUNT) {
        first = g_flnand.sblk[id];
        count = g_flnand.nblk[id];
    } else {
        // Ids past the firmware partitions take their range from the meta table on flash, not from
        // g_flnand.
        meta_table t;
        meta_parse(meta_buf, &t);
        first = t.part[id].sblk;
        count = t.part[id].nblk;
    }
    for (uint32_t b = first; b < first + count; b++) {
        const int cls = nand_is_bad_block(b);
        // Only classes with bit 0 or bit 2 set are reported and left alone; a block of any other
        // class is still erased.
        if (cls & 5) {
            output_bad_block(b, cls);
            continue;
        }
        if (nand_erase_block(b) < 0) {
            uart_putstr(" failed! <block ");
            uart_putdec(b);
            uart_putstr(">\r\n");
            // A block that fails to erase is marked bad and the loop goes on, so the function can
            // return 0 with fewer usable blocks. Only a failure to mark it ends the erase.
            if (nand_mark_bad_block(b) < 0) return FLPROG_ERR_PROG_IMG;
        }
    }
    // The whole-device erase took the bad-block table's copies with it: they are written again
    // from the table in memory, so the chip keeps its record of the bad blocks.
    if (id == FLPROG_ID_ALL && nand_has_bbt()) nand_restore_bbt();
    return 0;
}

}  // namespace

extern "C" {

// Here data points just past the header and avail counts the bytes from there; img_len excludes
// the header too. The cheap header tests come before the CRC, and the size limits last, so a
// damaged image is reported as damaged rather than as too large. The result is 0 or the code of
// the first failed test.
int flprog_check_image(int id, const part_image_header *h, const uint8_t *data, uint32_t avail, int verbose) {
    // The header's length must lie inside the image the file carries: a damaged header would
    // have the check and the write read past the image.
    if (h->img_len > avail) {
        uart_putstr(g_part_str[id]);
        uart_putstr(" length is bigger than its image\r\n");
        return FLPROG_ERR_LENGTH;
    }
    if (h->magic != PART_IMAGE_MAGIC) return uart_putstr("wrong magic!\r\n"), FLPROG_ERR_MAGIC;
    if (h->ver_num == 0) return uart_putstr("invalid version!\r\n"), FLPROG_ERR_VER_NUM;
    if (h->ver_date == 0) return uart_putstr("invalid date!\r\n"), FLPROG_ERR_VER_DATE;
    if (verbose) uart_putstr("verifying image crc ... ");
    const uint32_t crc = crc32_calc(data, h->img_len);
    if (crc != h->crc32) {
        if (!verbose) uart_putstr("verifying image crc ... ");
        uart_putstr("0x");
        put_hex(crc);
        uart_putstr(" != 0x");
        put_hex(h->crc32);
        uart_putstr(" failed!\r\n");
        return FLPROG_ERR_CRC;
    }
    if (verbose) uart_putstr("done\r\n");
    if (id == 0) {
        // This comes after the CRC test, so with this boot source even an intact image 0 is
        // refused, and flprog_prog returns before its write.
        if (rct_boot_from() & 4u) return FLPROG_ERR_MAGIC;   // the serial flash is not written
        if (h->img_len > FLPROG_BST_MAX) {
            uart_putstr("bst length is bigger than 2048\r\n");
            uart_putstr("It may be caused by nand and nor drivers compiled into bst at the same time\r\n");
            return FLPROG_ERR_LENGTH;
        }
    } else if (h->img_len > boot_part_sizes[id]) {
        uart_putstr(g_part_str[id]);
        uart_putstr(" length is bigger than partition\r\n");
        return FLPROG_ERR_LENGTH;
    }
    return 0;
}

int flprog_prog(int id, const uint8_t *image, uint32_t length) {
    if (id == FLPROG_ID_PTB || id < 0 || id >= BOOT_PART_FW_COUNT) return FLPROG_ERR_MAGIC;
    const uint32_t mask = rct_boot_from();
    part_image_header h;
    part_image_header_parse(image, &h);
    fw_prog_log_entry &log = g_fw_prog_log.entry[id];
    log.last_prog = 1;
    // The flag is global state for the NAND write below. flprog_set_part_table clears it around
    // its own write and then restores it, so the image's setting does not affect the table.
    g_flnand.spare_flag = (h.flag & PART_IMAGE_FLAG_SPARE) ? 1 : 0;

    uart_putstr("program ");
    uart_putstr(g_part_str[id]);
    const bool prom = id == 0 && (mask & 4u);
    bool sm = false;
    uint32_t first = 0, count = 0;
    // Either condition is enough: a board booting from NAND can still have a single partition on
    // sector media, and that partition goes there.
    if ((mask & SM_GROUP) || get_part_dev(id) == SM_DEV_CODE) {
        uart_putstr(prom ? " to PROM ...\r\n" : " to SDMMC ...\r\n");
        const sm_part *p = sm_get_part(id);
        sm = true;
        first = p ? p->start : 0;
        count = p ? p->count : 0;
    } else if (prom) {
        uart_putstr(" to PROM ...\r\n");
    } else if (mask & 1u) {
        uart_putstr(" to NAND flash ...\r\n");
        first = g_flnand.sblk[id];
        count = g_flnand.nblk[id];
    } else {
        return FLPROG_ERR_MAGIC;
    }
    if (length < PART_IMAGE_HEADER_SIZE) {
        uart_putstr(g_part_str[id]);
        uart_putstr(" length is bigger than its image\r\n");
        return FLPROG_ERR_LENGTH;
    }
    const int v = flprog_check_image(id, &h, image + PART_IMAGE_HEADER_SIZE, length - PART_IMAGE_HEADER_SIZE, 1);
    if (v < 0) return v;

    const uint8_t *data = image + PART_IMAGE_HEADER_SIZE;
    int w;
    if (sm) {
        // Partition 0 is written between these two calls, and the closing one runs even when the
        // write failed.
        if (id == 0) sdmmc_prog_bootp();
        w = sm_prog_sector_loop(data, h.img_len, first, count, output_progress);
        if (id == 0) sdmmc_prog_accp();
    } else if (id == 0) {
        // On NAND the bootstrap keeps its image header in front of it, as the factory chip has
        // it: the chip's ROM reads the 2048 bytes that follow the header in block 0.
        w = nand_prog_block_loop_ns(image, PART_IMAGE_HEADER_SIZE + h.img_len, first, count, output_progress);
    } else {
        w = nand_prog_block_loop(data, h.img_len, first, count, output_progress);
    }

    if (w != 0) {
        const int r = flprog_get_part_table(ptb_buf);
        if (r < 0) return r;
        // The log keeps the write's own failure, so that it reads as failed afterwards.
        log.status = w;
        log.failed_count++;
        // The table goes back without an entry for the failed image. A failure to store it takes
        // precedence over the write's own code in the return value.
        const int s = flprog_set_part_table(ptb_buf);
        return s < 0 ? s : w;
    }
    const int r = flprog_get_part_table(ptb_buf);
    if (r < 0) uart_putstr("Can't get ptb, erase it\r\n");
    ptb_table t;
    ptb_parse(ptb_buf, &t);
    // After a failed read the buffer holds all ones, so this image is recorded into an otherwise
    // blank table. The read failure stays in log.status although programming carries on.
    ptb_record_image(&t, id, &h);
    ptb_pack(&t, ptb_buf);
    log.status = r < 0 ? r : 0;
    log.failed_count = 0;
    const int s = flprog_set_part_table(ptb_buf);
    // The extra erases wait until the table has been stored, because each one reads the table back
    // and blanks its own entry in it.
    if (s == 0 && (h.flag & PART_IMAGE_FLAG_ERASE_ADD)) {
        const int a = flprog_erase_partition(13), b = flprog_erase_partition(14);
        if (a != 0 || b != 0) {
            uart_putstr("Erase Android partitions failed\r\n");
            // Negative codes combined with a bitwise or stay negative, so the caller sees a
            // failure, though not necessarily one of the two original codes.
            return a | b;
        }
    }
    return s;
}

int flprog_erase_partition(int id) {
    if (id < 0 || id > FLPROG_ID_ALL) return -1;
    uart_putstr("erase ");
    uart_putstr(g_part_str[id]);
    uart_putstr(" ... \r\n");
    uint32_t mask = rct_boot_from();
    // A single partition follows its own device code rather than the boot source. Codes 2 and 5
    // give a mask that matches neither helper, so r stays -1; a code not listed keeps the boot
    // mask.
    if (id < FLPROG_ID_ALL) {
        const uint32_t code = get_part_dev(id);
        if (code == 1 || code == 4) mask = 0x101;
        else if (code == 3) mask = SM_GROUP;
        else if (code == 2 || code == 5) mask = 0x202;
    }
    int r = -1;
    if (mask & SM_GROUP) r = erase_sm(id);
    else if (mask & 1u) r = erase_nand(id);
    // The table's own partition is left out because writing an entry back would undo the erase
    // just made; a whole-device erase is left out for the same reason.
    if (r == 0 && id != FLPROG_ID_ALL && id != FLPROG_ID_PTB) {
        ptb_for_update();
        memset(ptb_buf + id * PTB_ENTRY_SIZE, 0xff, PTB_ENTRY_SIZE);
        const int s = flprog_set_part_table(ptb_buf);
        if (s < 0) {
            uart_putstr("unable to update PTB!\r\n");
            r = s;
        }
    }
    if (r >= 0 && g_flnand.nblk[0]) uart_putstr("done\r\n");
    const sm_part *p0 = sm_get_part(0);
    if (r >= 0 && (mask & SM_GROUP) && p0 && p0->count) uart_putstr("done\r\n");
    return r;
}

int prog_firmware(const uint8_t *blob, uint32_t blob_len) {
    const uint32_t mask = rct_boot_from();
    static uint8_t param[512];
    memset(param, 0, sizeof param);
    // The words not named here start at zero, so a partition the blob does not carry leaves its
    // slot zero in the report.
    uint32_t result[FLPROG_RESULT_WORDS] = {FLPROG_RESULT_MAGIC};
    uart_putstr("\033[4l");
    // The blob opens with 32 start offsets followed by 32 end offsets, four bytes each, hence at
    // least 256 bytes.
    if (blob_len < 256) return -1;
    uint32_t begin[BOOT_PART_FW_COUNT], len[BOOT_PART_FW_COUNT];
    int bad = 0;
    for (int id = 0; id < BOOT_PART_FW_COUNT; id++) {
        begin[id] = get32(blob + 4 * id);
        const uint32_t end = get32(blob + 128 + 4 * id);
        // An end at or below its start means no image, which also keeps the subtraction from
        // wrapping: 0x1000 to 0x3000 gives 0x2000, while equal offsets give 0.
        len[id] = id == FLPROG_ID_PTB || end <= begin[id] ? 0 : end - begin[id];
        if (len[id] == 0) continue;
        uart_putstr(g_part_str[id]);
        uart_putstr(" code found in firmware!\r\n");
        if (len[id] <= 255 || end > blob_len) {
            uart_putstr(g_part_str[id]);
            uart_putstr(" code is not correct!\r\n");
            bad++;
        }
    }
    // All entries are checked before anything is written, so one bad entry leaves the flash
    // untouched. The return value is the negated number of bad entries.
    if (bad) return -bad;
    nand_scan_bbt();
    if (len[0]) {
        int code;
        if (mask & (0x303u | 4u)) {
            output_header(blob + begin[0]);
            code = flprog_prog(0, blob + begin[0], len[0]);
        } else if (mask & SM_GROUP) {
            // With this boot source image 0 itself is not written: a 512-byte parameter block goes
            // to sector 1 instead, while the report still carries the image's length.
            code = create_parameter(SM_BOOTP_BLD, param);
            if (code >= 0) {
                uart_putstr("program sm boot parameters\r\n");
                code = sm_write_sector(1, param, 512) != 0 ? -1 : 0;
                uart_putstr(code ? "failed\r\n" : "done\r\n");
            }
        } else {
            code = -1;
        }
        // The top byte holds the size of the code and the low 24 bits the length: code -3 with
        // length 0x12340 gives 0x03012340.
        result[2] = uint32_t(code < 0 ? -code : code) << 24 | (len[0] & 0xffffffu);
        output_failure(code);
    }
    // A failed partition does not stop the ones after it. Its code goes only into its result word
    // and the console output, and the function still returns 0.
    for (int id = 2; id < BOOT_PART_FW_COUNT; id++) {
        if (!len[id]) continue;
        int code;
        if (len[id] > boot_part_sizes[id]) {
            code = FLPROG_ERR_LENGTH;
        } else {
            output_header(blob + begin[id]);
            code = flprog_prog(id, blob + begin[id], len[id]);
        }
        result[2 + id] = uint32_t(code < 0 ? -code : code) << 24 | (len[id] & 0xffffffu);
        output_failure(code);
    }
    flprog_report(result);
    flprog_report_end();
    return 0;
}

}  // extern "C"
