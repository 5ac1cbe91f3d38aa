// The boot path: which partitions a boot loads, which one it starts, and the start of pba.
#include <utility>

#include "bld_console.h"
#include "boot/nand.h"
#include "boot/platform.h"
#include "boot/rct.h"
#include "boot/usbdl.h"
#include "core/util.h"

using namespace zelqboot;

namespace {

// An image that is to be started, loaded whole as its partition table entry describes it (the
// CRC of its stored bytes; a compressed image's are still at the staging address). A firmware
// half written when an update was cut short is not started: the console is left to recover it.
bool loaded_whole(int id, const fw_part_entry &e, int rc) {
    const uint32_t at = rc > 0 ? BLD_STAGING : e.mem_addr;
    const uint32_t crc = crc32_calc(reinterpret_cast<const void *>(uintptr_t(at)), e.img_len);
    if (crc == e.crc32) return true;
    uart_putstr(g_part_str[id]);
    uart_putstr(" - the image read has CRC 0x");
    uart_puthex(crc);
    uart_putstr(", its partition table entry 0x");
    uart_puthex(e.crc32);
    uart_putstr(": damaged, not started\r\n");
    return false;
}

}  // namespace

void bld::put_entry(int id, const fw_part_entry &e) {
    if (e.magic != PTB_MAGIC) {
        uart_putstr(g_part_str[id]);
        uart_putstr(": partition appears damaged...\r\n");
        return;
    }
    if (e.img_len == 0 || e.img_len == 0xffffffffu) return;
    uart_putstr(g_part_str[id]);
    uart_putstr(": 0x");
    uart_puthex(e.crc32);
    uart_putstr(" ");
    uart_putdec(e.ver_num >> 16);
    uart_putstr(".");
    uart_putdec(e.ver_num & 0xffffu);
    uart_putstr(" \t(");
    uart_putdec(e.ver_date >> 16);
    uart_putstr("/");
    uart_putdec((e.ver_date >> 8) & 0xffu);
    uart_putstr("/");
    uart_putdec(e.ver_date & 0xffu);
    uart_putstr(")\t0x");
    uart_puthex(e.mem_addr);
    uart_putstr(" 0x");
    uart_puthex(e.flag);
    uart_putstr(" (");
    uart_putdec(e.img_len);
    uart_putstr(")\r\n");
}

namespace {

[[noreturn]] void start(uint32_t entry, const fw_part_entry *from, const char *cmdline, int verbose,
                        uint32_t initrd_start, uint32_t initrd_size) {
    if (verbose) {
        uart_putstr("jumping to 0x");
        uart_puthex(entry);
        uart_putstr(" ...\r\n");
    }
    setup_boot_tags(entry, cmdline, 0xc0000000u, 0x10000000u, initrd_start, initrd_size);
    bld::jump_check(from ? from->img_len : 0, from ? from->crc32 : 0);
    jump_to_kernel(entry);
}

// rmd and rom are optional: an empty partition, or an image the firmware reads from flash where
// it lies (load address 0, as the ROMFS in rom), is not loaded and is no failure. A damaged
// entry still is.
bool nothing_to_load(const fw_part_entry &e) {
    return e.magic == PTB_MAGIC && (e.img_len == 0 || e.img_len == 0xffffffffu || e.mem_addr == 0);
}

// The hot boot's USB download: the value 2 is host-controlled, the host tool says what to do.
int usb_download(uint32_t mode) {
    usbdl_enter_mode(mode);
    return 0;
}

}  // namespace

namespace zelqboot {

int boot(const char *cmdline, int verbose) {
    if (get_part_dev(PART_PRI) != PART_DEV_NAND) return -1;
    ptb_table &t = bld::g_ptb;
    if (int rc = bld::ptb_read(&t); rc < 0) return rc;
    const int dev = PART_DEV_NAND;
    if (verbose) {
        for (int id = 0; id < PART_FW_MAX; id++) bld::put_entry(id, t.part[id]);
        for (int id = 0; id < PART_MAX; id++) {
            uart_putstr(g_part_str[id]);
            uart_putstr(":");
            uart_putdec(g_flnand.sblk[id]);
            uart_putstr("/");
            uart_putdec(g_flnand.nblk[id]);
            uart_putstr("\r\n");
        }
        uart_putstr("\r\n");
    }
    const int hb = int(hotboot_flag);
    const uint32_t pat = hotboot_pattern;
    uint32_t entry = 0, initrd_start = 0, initrd_size = 0;
    const fw_part_entry *from = nullptr;
    int rc = 0;
    if ((!hb || (pat & HOTBOOT_RMD)) && !nothing_to_load(t.part[PART_RMD])) {
        rc = load_partition(dev, PART_RMD, &t.part[PART_RMD], verbose, hb);
        if (rc >= 0) {
            initrd_start = t.part[PART_RMD].mem_addr;
            initrd_size = rc > 0 ? uint32_t(rc) : t.part[PART_RMD].img_len;
        }
    }
    if ((!hb || (pat & HOTBOOT_ROM)) && !nothing_to_load(t.part[PART_ROM]))
        rc = load_partition(dev, PART_ROM, &t.part[PART_ROM], verbose, hb);
    bool pri = true;
    if (hb) {
        for (const auto &[bit, id] : {std::pair{HOTBOOT_BAK, int(PART_BAK)}, std::pair{HOTBOOT_SEC, int(PART_SEC)}})
            if (pat & bit) {
                rc = load_partition(dev, id, &t.part[id], verbose, hb);
                if (rc >= 0 && !loaded_whole(id, t.part[id], rc)) rc = -1;
                if (rc >= 0) entry = t.part[id].mem_addr, from = rc == 0 ? &t.part[id] : nullptr;
            }
        pri = (pat & HOTBOOT_PRI) != 0;
    }
    if (pri) {
        const fw_part_entry &p = t.part[PART_PRI];
        // The marker is pri's last word: a word only when the image ends on a word boundary.
        bld::sr_marker_addr = p.magic == PTB_MAGIC && bld::load_range_ok(p.mem_addr, p.img_len) && p.img_len >= 4 &&
                                      (p.mem_addr + p.img_len) % 4 == 0
                                  ? p.mem_addr + p.img_len - 4
                                  : 0;
        const uint32_t marker = bld::sr_marker_addr ? bld::word(bld::sr_marker_addr) : 0;
        if (marker == SR_MARKER_REQUEST || marker == SR_MARKER_RESUME) {
            sr_prepare(dev, &t, verbose);
            if (!sr_rtc_in_self_refresh()) uart_putstr("SR err: resume but rtc not in self-refresh\r\n");
        }
        rc = load_partition(dev, PART_PRI, &t.part[PART_PRI], verbose, hb);
        if (rc >= 0 && !loaded_whole(PART_PRI, p, rc)) rc = -1;
        if (rc >= 0) entry = p.mem_addr, from = rc == 0 ? &p : nullptr;
    }
    if (entry) start(entry, from, cmdline, verbose, initrd_start, initrd_size);
    if (hb && pat == HOTBOOT_USBDL) {
        hotboot_flag = 0;
        hotboot_pattern = 0;
        return usb_download(2);
    }
    return rc;
}

int bios(const char *cmdline, int verbose) {
    int dev;
    if (boot_code & 0x100f0u) dev = PART_DEV_SM;
    else if (boot_code & 1u) dev = PART_DEV_NAND;
    else return -1;
    ptb_table &t = bld::g_ptb;
    if (int rc = bld::ptb_read(&t); rc < 0) return rc;
    const int rc = load_partition(dev, PART_PBA, &t.part[PART_PBA], verbose, 0);
    if (rc >= 0 && t.part[PART_PBA].mem_addr) start(t.part[PART_PBA].mem_addr, rc == 0 ? &t.part[PART_PBA] : nullptr, cmdline, verbose, 0, 0);
    return rc;
}

}  // namespace zelqboot
