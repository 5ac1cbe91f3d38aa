// The console's flash erase commands: erase (a partition, the firmware partitions, the chip or
// the bad-block table, through the programmer's partition eraser) and nand_erase (raw blocks,
// bad ones too), and the block helpers the diagnostics share.
#include <string.h>

#include "bld_console.h"
#include "boot/fwprog.h"
#include "boot/nand.h"
#include "boot/nand_bbt.h"
#include "boot/platform.h"

namespace bld {

uint32_t nand_total_blocks(void) { return g_flnand.blocks_per_bank * (g_flnand.banks ? g_flnand.banks : 1u); }

int block_status(uint32_t block) {
    if (nand_has_bbt() && block < BBT_ENTRIES && block < g_flnand.blocks_per_bank) {
        // Table entries: 0 good, 3 initial, 1 late developed, 2 other.
        static const int kinds[4] = {0, 2, 3, 1};
        return kinds[bbt[block / 4] >> (2 * (block % 4)) & 3u];
    }
    return _nand_is_bad_block(block);
}

int mark_bad(uint32_t block) {
    const int rc = nand_mark_bad_block(block);
    // A block whose spare area no longer takes the marker is still recorded in the table.
    if (rc < 0 && nand_has_bbt()) nand_update_bbt(block, 0, 2);
    return rc;
}

int cmd_erase(int argc, char **argv) {
    if (argc < 2) {
        uart_putstr("partition needs to be specified!\r\n");
        return -1;
    }
    const char *name = argv[1];
    if (strcmp(name, "bbt") == 0) return nand_erase_bbt();
    if (strcmp(name, "boot") == 0) {
        int rc = 0;
        for (int id = 0; id < PART_FW_MAX && rc >= 0; id++) rc = flprog_erase_partition(id);
        return rc;
    }
    for (int id = 0; id <= PART_ALL; id++)
        if (strcmp(name, g_part_str[id]) == 0) return flprog_erase_partition(id);
    uart_putstr("parition name not recognized!\r\n");
    return -2;
}

int cmd_nand_erase(int argc, char **argv) {
    uint32_t first, count;
    if (argc != 3 || parse_num(argv[1], &first) < 0 || parse_num(argv[2], &count) < 0) {
        uart_putstr("nand_erase [block] [blocks]!\r\n");
        uart_putstr("Total blocks: ");
        uart_putdec(nand_total_blocks());
        uart_putstr("\r\n");
        return -1;
    }
    uart_putstr("erase nand blocks including any bad blocks...\r\n");
    uart_putstr("press enter to start!\r\n");
    uart_putstr("press any key to terminate!\r\n");
    for (char c = 0; c != '\r' && c != '\n';) uart_getchar(&c);
    const uint32_t total = nand_total_blocks();
    int rc = 0;
    for (uint32_t i = 0; i < count && first + i < total && !uart_poll(); i++) {
        if (nand_erase_block(first + i) < 0) {
            uart_putstr("\r\nfailed at block ");
            uart_putdec(first + i);
            rc = -1;
        }
        put_progress(i + 1, count);
    }
    uart_flush_input();
    uart_putstr("\r\ndone!\r\n");
    return rc;
}

}  // namespace bld
