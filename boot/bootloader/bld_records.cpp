// The records at the start of the ptb partition's first good block (partition table at 0, meta
// table at 4096, programming log at 6144), as the boot loader reads and rewrites them.
#include <string.h>

#include "bld_internal.h"
#include "boot/nand.h"
#include "boot/platform.h"

using namespace zelqboot;

namespace {

uint32_t ptb_block = 0xffffffffu;

// The first good block of ptb by the driver's layout; -1 when there is none.
int find_ptb_block() {
    const uint32_t s = g_flnand.sblk[PART_PTB], n = g_flnand.nblk[PART_PTB];
    for (uint32_t b = s; b < s + n; b++)
        if (!nand_is_bad_block(b)) {
            ptb_block = b;
            return 0;
        }
    uart_putstr("ptb: no good block\r\n");
    return -1;
}

int read_records() {
    if (find_ptb_block() < 0) return -1;
    return nand_read_pages(ptb_block, 0, bld::records_len / g_flnand.page_size, bld::bytes(bld::records_buf), 1) < 0
               ? -1
               : 0;
}

}  // namespace

namespace zelqboot {

int flprog_update_part_info_from_meta(void) {
    if (read_records() < 0) return -1;
    const uint8_t *m = bld::bytes(bld::records_buf + PTB_SIZE);
    if (!meta_crc_ok(m)) return -1;
    meta_table meta;
    meta_parse(m, &meta);
    if (!meta_valid(&meta)) return -1;
    for (int id = 0; id < PART_MAX; id++) {
        g_flnand.sblk[id] = meta.part[id].sblk;
        g_flnand.nblk[id] = meta.part[id].nblk;
    }
    return 0;
}

int flprog_get_part_table(ptb_table *t) {
    if (read_records() < 0) return -1;
    ptb_parse(bld::bytes(bld::records_buf), t);
    return 0;
}

int flprog_set_part_table(const ptb_table *t) {
    if (read_records() < 0) return -1;
    ptb_pack(t, bld::bytes(bld::records_buf));
    const uint32_t pages = bld::records_len / g_flnand.page_size;
    if (nand_erase_block(ptb_block) < 0 || nand_prog_pages(ptb_block, 0, pages, bld::bytes(bld::records_buf)) < 0)
        return -1;
    return 0;
}

int flprog_get_fw_prog_log(uint8_t *buf) {
    if (read_records() < 0) return -1;
    memcpy(buf, bld::bytes(bld::records_buf + PTB_SIZE + META_SIZE), FW_PROG_LOG_SIZE);
    return 0;
}

}  // namespace zelqboot
