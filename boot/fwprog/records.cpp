// The ptb partition's records on flash: the partition table from page 0 of its first usable
// block, the meta table (with the media layout decided when it is written) at byte 4096 and the
// programming log at byte 6144 of that block; on sector media the table and the meta table at
// the partition's first sectors. The formats are the shared records' (storage/fwrec.h).
#include <string.h>

#include "boot/fwprog.h"
#include "boot/nand.h"
#include "boot/nand_layout.h"
#include "boot/platform.h"
#include "boot/rct.h"
#include "boot/smedia.h"
#include "zq4/bare.h"

extern "C" {
fw_prog_log g_fw_prog_log;
volatile uint32_t *g_flprog_result;
}

namespace {

constexpr uint32_t PAGE_BUF = 16 * 1024;
constexpr uint32_t META_AT = 4096, LOG_AT = 4096 + 2048;
uint8_t page_buf[PAGE_BUF];
uint8_t check_buf[PAGE_BUF];

bool sector_media() { return (rct_boot_from() & 0x100f0u) != 0; }
bool nand_boot() { return (rct_boot_from() & 1u) != 0; }

uint32_t pages_for(uint32_t bytes) {
    const uint32_t ps = g_flnand.page_size;
    uint32_t n = (bytes + ps - 1) / ps;
    if (n * ps > PAGE_BUF) {
        uart_putstr("out of buf\n\r");
        n = PAGE_BUF / ps;
    }
    return n;
}

// A record of `bytes` at byte `at` of the first usable ptb block that reads back: 0, or -1.
int nand_read_record(uint32_t at, uint8_t *out, uint32_t bytes) {
    const uint32_t ps = g_flnand.page_size, n = pages_for(bytes), first = at / ps;
    const uint32_t s = g_flnand.sblk[FLPROG_ID_PTB], e = s + g_flnand.nblk[FLPROG_ID_PTB];
    for (uint32_t b = s; b < e; b++) {
        if (nand_is_bad_block(b) != 0) continue;
        bool ok = true;
        for (uint32_t p = 0; p < n && ok; p++) ok = nand_read_pages(b, first + p, 1, page_buf + p * ps, 1) == 0;
        if (!ok) continue;
        memcpy(out, page_buf, bytes);
        return 0;
    }
    return -1;
}

// Programs `bytes` from page_buf at byte `at` of the first usable ptb block and compares what
// reads back: 0; -1 on a failure or a difference; 1 when the partition has no usable block.
int nand_write_record(uint32_t at, uint32_t bytes) {
    const uint32_t ps = g_flnand.page_size, n = pages_for(bytes), first = at / ps;
    const uint32_t s = g_flnand.sblk[FLPROG_ID_PTB], e = s + g_flnand.nblk[FLPROG_ID_PTB];
    for (uint32_t b = s; b < e; b++) {
        if (nand_is_bad_block(b) != 0) continue;
        for (uint32_t p = 0; p < n; p++)
            if (nand_prog_pages(b, first + p, 1, page_buf + p * ps) < 0) return -1;
        for (uint32_t p = 0; p < n; p++)
            if (nand_read_pages(b, first + p, 1, check_buf + p * ps, 1) < 0) return -1;
        return memcmp(page_buf, check_buf, bytes) == 0 ? 0 : -1;
    }
    return 1;
}

int read_failed(const char *line, uint8_t *out, uint32_t bytes, uint8_t fill, int code) {
    uart_putstr(line);
    memset(out, fill, bytes);
    return code;
}

int block_class(void *, uint32_t block) { return nand_is_bad_block(block); }

void no_room(int id, int code, uint32_t word) {
    g_fw_prog_log.entry[id].status = code;
    if (g_flprog_result) g_flprog_result[2 + id] = word;
}

// The media partitions on NAND (ids 15-19) after the firmware, with the lines and the log and
// result-record codes of a layout without room. A partition without room stays {0, 0}.
void media_layout(flprog_nand_range out[BOOT_PART_COUNT]) {
    const uint32_t total = g_flnand.blocks_per_bank * (g_flnand.banks ? g_flnand.banks : 1u);
    const uint32_t bb = g_flnand.page_size * g_flnand.pages_per_block;
    uint32_t fw = 0;
    for (int id = 0; id < BOOT_PART_FW_COUNT; id++) fw += g_flnand.nblk[id];
    const flprog_chip chip{bb, total, block_class, nullptr};
    flprog_layout_fault why{};
    memset(out, 0, sizeof(flprog_nand_range) * BOOT_PART_COUNT);
    if (flprog_place_media(&chip, boot_part_sizes, fw, out, &why) == 0 || why.part < 0) return;
    if (why.part == FLPROG_ID_ALL) {
        uart_putstr("Exceed ");
        uart_putdec(why.blocks);
        uart_putstr(" blocks. No space for media partition!");
        uart_putstr("\r\n");
        no_room(FLPROG_ID_CAL, FLPROG_ERR_NO_CAL, FLPROG_NO_ROOM_WORD(FLPROG_ID_CAL));
        return;
    }
    const char *name = why.part == FLPROG_ID_CAL ? "CAL" : why.part == FLPROG_ID_PRF ? "PRF" : "RAW";
    uart_putstr("Need ");
    uart_putdec(why.blocks);
    uart_putstr(" more blocks (");
    uart_putdec(why.blocks * bb);
    uart_putstr(" bytes) for ");
    uart_putstr(name);
    uart_putstr(" partition.");
    uart_putstr("\r\n");
    uart_putstr("Warning: Partition overlapped!!");
    uart_putstr("\r\n");
    const int code = why.part == FLPROG_ID_CAL ? FLPROG_ERR_NO_CAL
                     : why.part == FLPROG_ID_PRF ? FLPROG_ERR_NO_PRF
                                                 : FLPROG_ERR_NO_RAW;
    no_room(why.part, code, FLPROG_NO_ROOM_WORD(why.part));
}

}  // namespace

extern "C" {

int flprog_get_part_table(uint8_t ptb[PTB_SIZE]) {
    if (sector_media()) {
        const sm_part *p = sm_get_part(FLPROG_ID_PTB);
        const int r = p ? sm_read_sector(p->start, ptb, PTB_SIZE) : -1;
        return r < 0 ? read_failed("Get ptb failed\r\n", ptb, PTB_SIZE, 0xff, FLPROG_ERR_PTB_GET) : r;
    }
    if (nand_boot() && nand_read_record(0, ptb, PTB_SIZE) == 0) return 0;
    return read_failed("Get ptb failed\r\n", ptb, PTB_SIZE, 0xff, FLPROG_ERR_PTB_GET);
}

int flprog_get_meta(uint8_t meta[META_SIZE]) {
    if (sector_media()) {
        const sm_part *p = sm_get_part(FLPROG_ID_PTB);
        const int r = p ? sm_read_sector(p->start + META_AT / SM_SECTOR, meta, META_SIZE) : -1;
        return r < 0 ? read_failed("Get meta failed\r\n", meta, META_SIZE, 0xff, FLPROG_ERR_META_GET) : r;
    }
    if (nand_boot() && nand_read_record(META_AT, meta, META_SIZE) == 0) return 0;
    return read_failed("Get meta failed\r\n", meta, META_SIZE, 0xff, FLPROG_ERR_META_GET);
}

int flprog_peek_meta(uint8_t meta[META_SIZE]) {
    return !sector_media() && nand_boot() ? nand_read_record(META_AT, meta, META_SIZE) : -1;
}

int flprog_get_fw_prog_log(uint8_t log[FW_PROG_LOG_SIZE]) {
    if (!sector_media() && nand_boot() && nand_read_record(LOG_AT, log, FW_PROG_LOG_SIZE) == 0) return 0;
    return read_failed("Get log failed.\r\n", log, FW_PROG_LOG_SIZE, 0, FLPROG_ERR_LOG_GET);
}

void flprog_get_dev_param(uint8_t ptb[PTB_SIZE]) {
    ptb_table t;
    ptb_parse(ptb, &t);
    t.env.auto_boot = 1;
    strncpy(t.env.cmdline, DEFAULT_CMDLINE, PTB_CMDLINE_MAX - 1);
    t.env.cmdline[PTB_CMDLINE_MAX - 1] = 0;
    ptb_pack(&t, ptb);
}

int flprog_set_meta(void) {
    meta_table m;
    memset(&m, 0, sizeof m);
    m.magic = META_MAGIC;
    bool any_nand = false;
    for (int id = 0; id < BOOT_PART_COUNT; id++) {
        strncpy(m.part[id].name, g_part_str[id], sizeof m.part[id].name);
        m.part_dev[id] = get_part_dev(id);
        any_nand |= m.part_dev[id] == FLPROG_DEV_NAND || m.part_dev[id] == FLPROG_DEV_ONENAND;
    }
    flprog_nand_range media[BOOT_PART_COUNT] = {};
    if (any_nand) media_layout(media);
    for (int id = 0; id < BOOT_PART_COUNT; id++) {
        const uint32_t dev = m.part_dev[id];
        if (dev == FLPROG_DEV_NAND || dev == FLPROG_DEV_ONENAND) {
            if (id >= BOOT_PART_FW_COUNT) {
                g_flnand.sblk[id] = media[id].sblk;
                g_flnand.nblk[id] = media[id].nblk;
            }
            m.part[id].sblk = g_flnand.sblk[id];
            m.part[id].nblk = g_flnand.nblk[id];
        } else if (dev == SM_DEV_CODE) {
            const sm_part *p = sm_get_part(id);
            m.part[id].sblk = p ? p->start : 0;
            m.part[id].nblk = p ? p->count : 0;
        } else {
            // A table naming a device this program cannot reach would send the boot loader and the
            // main firmware to the wrong place: nothing more is written.
            uart_putstr("set meta: partition ");
            uart_putstr(g_part_str[id]);
            uart_putstr(" is on no supported device\r\n");
            zq4_bare_halt("flash programmer stopped: unsupported partition device");
        }
    }
    memset(page_buf, 0, sizeof page_buf);
    meta_pack(&m, page_buf);
    meta_seal(page_buf);
    if (sector_media()) return 0;
    if (!nand_boot()) {
        uart_putstr("set meta failed\r\n");
        return FLPROG_ERR_META_SET;
    }
    if (nand_write_record(META_AT, META_SIZE) < 0) {
        uart_putstr("set meta failed\r\n");
        return FLPROG_ERR_META_SET;
    }
    return 0;
}

int flprog_update_part_info_from_meta(void) {
    if ((rct_boot_from() & 0x101u) == 0) return 0;
    static uint8_t raw[META_SIZE];
    const int r = flprog_get_meta(raw);
    if (r < 0) return r;
    meta_table m;
    meta_parse(raw, &m);
    for (int id = 0; id < BOOT_PART_COUNT; id++)
        if (m.part_dev[id] == FLPROG_DEV_NAND || m.part_dev[id] == FLPROG_DEV_ONENAND) {
            g_flnand.sblk[id] = m.part[id].sblk;
            g_flnand.nblk[id] = m.part[id].nblk;
        }
    return 0;
}

int flprog_set_fw_prog_log(void) {
    for (int id = 0; id < BOOT_PART_COUNT; id++)
        strncpy(g_fw_prog_log.entry[id].name, g_part_str[id], sizeof g_fw_prog_log.entry[id].name);
    memset(page_buf, 0, sizeof page_buf);
    fw_prog_log_pack(&g_fw_prog_log, page_buf);
    if (sector_media() || !nand_boot() || nand_write_record(LOG_AT, FW_PROG_LOG_SIZE) != 0) {
        uart_putstr("Set log failed.\r\n");
        return FLPROG_ERR_LOG_SET;
    }
    return 0;
}

int flprog_set_part_table(uint8_t ptb[PTB_SIZE]) {
    ptb_table t;
    ptb_parse(ptb, &t);
    ptb_sanitize(&t);
    ptb_pack(&t, ptb);
    int r = -1;
    if (sector_media()) {
        memset(page_buf, 0, sizeof page_buf);
        memcpy(page_buf, ptb, PTB_SIZE);
        const sm_part *p = sm_get_part(FLPROG_ID_PTB);
        r = p ? sm_prog_sector_loop(page_buf, PTB_SIZE, p->start, p->count, nullptr) : -1;
    } else if (nand_boot()) {
        // The write erases the whole partition: the log on flash is read first and written back
        // after the table and the meta table, so that neither a setting nor a programmed
        // partition loses it (the boot loader reads its boot choice there).
        static uint8_t kept_log[FW_PROG_LOG_SIZE];
        bool keep = nand_read_record(LOG_AT, kept_log, FW_PROG_LOG_SIZE) == 0;
        if (keep) {
            keep = false;
            for (uint8_t v : kept_log) keep |= v != 0xff;
        }
        memset(page_buf, 0, sizeof page_buf);
        memcpy(page_buf, ptb, PTB_SIZE);
        const uint32_t spare = g_flnand.spare_flag;
        g_flnand.spare_flag = 0;
        r = nand_prog_block_loop(page_buf, PTB_SIZE, g_flnand.sblk[FLPROG_ID_PTB], g_flnand.nblk[FLPROG_ID_PTB],
                                 nullptr);
        g_flnand.spare_flag = spare;
        if (r == 0) {
            const int meta = flprog_set_meta();
            if (keep) {
                memset(page_buf, 0, sizeof page_buf);
                memcpy(page_buf, kept_log, FW_PROG_LOG_SIZE);
                if (nand_write_record(LOG_AT, FW_PROG_LOG_SIZE) != 0) uart_putstr("Set log failed.\r\n");
            }
            return meta;
        }
    }
    if (r != 0) {
        uart_putstr("Set ptb failed\r\n");
        return FLPROG_ERR_PTB_SET;
    }
    return flprog_set_meta();
}

}  // extern "C"
