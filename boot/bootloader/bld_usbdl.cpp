// What USB download needs of the boot loader: the partition table through the boot loader's
// records, the NAND brought up, the head of a partition read from NAND, and the start of a
// received image through the boot loader's own jump (boot tags, and the received length and
// CRC-32 for the check of the bytes it starts).
#include <string.h>

#include "bld_internal.h"
#include "boot/fwprog.h"
#include "boot/nand.h"
#include "boot/platform.h"
#include "boot/usbdl.h"
#include "core/util.h"

using namespace zelqboot;

static_assert(USBDL_FWPROG_HIGH >= FLPROG_COMMAND_ADDR + 0x10000u, "a programmer file received high lies past its records");

namespace {

// The packed table block, as it lies on flash. The boot loader's own copy (bld::g_ptb) follows
// what was read and written, so that a boot after the download sees the table the host left.
int get_table(uint8_t *out) {
    if (int rc = bld::ptb_read(&bld::g_ptb); rc < 0) return rc;
    ptb_pack(&bld::g_ptb, out);
    return 0;
}

int set_table(const uint8_t *in) {
    ptb_parse(in, &bld::g_ptb);
    return bld::ptb_write(&bld::g_ptb);
}

int nand_bringup() {
    if (nand_init() < 0) return -1;
    nand_reset();
    return flprog_update_part_info_from_meta();
}

// The first len bytes of partition id from NAND (bad blocks passed over); the length must lie
// inside the partition and the destination clear of what a load must leave alone.
int load_head(int id, uint32_t dst, uint32_t len) {
    if (id < 0 || id >= PART_MAX || get_part_dev(uint32_t(id)) != PART_DEV_NAND) return -1;
    const uint64_t room = uint64_t(g_flnand.nblk[id]) * g_flnand.block_size;
    if (len > room || !bld::load_range_ok(dst, len)) {
        uart_putstr(g_part_str[id]);
        uart_putstr(": the image is longer than its partition or does not fit in DRAM\r\n");
        return -1;
    }
    if (nand_read_data(bld::bytes(dst), g_flnand.sblk[id] * g_flnand.block_size, len) != int(len)) {
        uart_putstr("failed!\r\n");
        return -1;
    }
    return 0;
}

// A received image starts as a booted one does: a tag list with the device record's command
// line, then the jump, with arg (the download's start step) in r0. A file received at addr is
// checked again against the CRC-32 it arrived with once the list is written (the list, or a
// later file, may lie over it); a changed image is not started.
void start(uint32_t addr, uint32_t arg, uint32_t len, uint32_t crc) {
    static char cmdline[PTB_CMDLINE_MAX];
    memcpy(cmdline, bld::g_ptb.env.cmdline, PTB_CMDLINE_MAX);
    cmdline[PTB_CMDLINE_MAX - 1] = 0;
    setup_boot_tags(addr, cmdline, BLD_BASE, BLD_DRAM_END - BLD_BASE, 0, 0);
    if (len && crc32_calc(bld::bytes(addr), len) != crc) {
        uart_putstr("the image at 0x");
        uart_puthex(addr);
        uart_putstr(" changed since it was received: not started\r\n");
        return;
    }
    bld::jump_check(len, crc);
    bld::jump(addr, arg);
}

}  // namespace

namespace bld {

void usbdl_register() {
    static const usbdl_ops ops = {
        .get_part_table = get_table,
        .set_part_table = set_table,
        .nand_bringup = nand_bringup,
        .load_part = load_head,
        .start = start,
    };
    usbdl_set_ops(&ops);
}

}  // namespace bld
