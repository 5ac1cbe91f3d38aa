// The boot loader's reset code and main routine.
#include <string.h>

#include <zq4/bare.h>
#include <zq4/cp15.h>

#include "bld_console.h"
#include "boot/fwprog.h"
#include "boot/hal.h"
#include "boot/nand.h"
#include "boot/nand_bbt.h"
#include "boot/platform.h"
#include "boot/rct.h"
#include "boot/usbdl.h"

using namespace zelqboot;

namespace zelqboot {
uint32_t hotboot_flag, hotboot_pattern;
uint32_t boot_code;
}  // namespace zelqboot

namespace bld {
ptb_table g_ptb;
}

namespace {

constexpr char escape = 0x1b;

// The MMU's first-level table: peripherals flat and uncached, DRAM flat and cached, the top
// megabyte through a second-level table (vectors at 0xffff0000 from DRAM, the DRAM controller's
// page at itself), everything else faulting.
void mmu_setup() {
    for (uint32_t mb = 0; mb < 4096; mb++) {
        uint32_t e = 0;
        if (mb >= 0x600 && mb < 0x800) e = mb << 20 | 0xc02u;
        else if (mb >= 0xc00 && mb < 0xd00) e = mb << 20 | 0xc0eu;
        else if (mb == 0xfff) e = BLD_TOP_TABLE | 0x11u;
        bld::word(BLD_PAGE_TABLE + 4 * mb) = e;
    }
    for (uint32_t i = 0; i < 256; i++) bld::word(BLD_TOP_TABLE + 4 * i) = 0;
    bld::word(BLD_TOP_TABLE + 4 * 0xf0) = BLD_BASE | 0xffeu;       // 0xffff0000: the vectors
    bld::word(BLD_TOP_TABLE + 4 * 0xe0) = 0xfffe0000u | 0xff2u;    // the DRAM controller's page
    cp15_write_ttb(BLD_PAGE_TABLE);
    cp15_invalidate_dcache();
    cp15_invalidate_dtlb();
    const uint32_t c = cp15_read_control();
    cp15_write_control(((c | (1u << 13) | (1u << 9)) & ~(1u << 8)) | 1u);
    cp15_write_control(cp15_read_control() | (1u << 2));
}

void put_freq(const char *what, uint32_t hz) {
    uart_putstr(what);
    uart_putdec(hz);
    uart_putstr("\r\n");
}

}  // namespace

void bld::put_logo() {
    uart_putstr("\r\n"
                "             _       _                 _   \r\n"
                "  _______| | __ _| |__   ___   ___ | |_ \r\n"
                " |_  / _ \\ |/ _` | '_ \\ / _ \\ / _ \\| __|\r\n"
                "  / /  __/ | (_| | |_) | (_) | (_) | |_ \r\n"
                " /___\\___|_|\\__, |_.__/ \\___/ \\___/ \\__|\r\n"
                "            |___/                        \r\n"
                "----------------------------------------------------------\r\n");
}

namespace {

void banner() {
    bld::put_logo();
    uart_putstr("BST (");
    uart_putdec(BLD_BUILD);
    uart_putstr("), HAL (");
    const uint32_t rc = hal_window_call(2, bld::version_word, 0, 0, 0);
    uart_putdec(rc == 0xffffffffu ? 0 : bld::word(bld::version_word));
    uart_putstr(")\r\n");
    put_freq("arm freq:  ", get_arm_bus_freq_hz());
    put_freq("idsp freq: ", get_idsp_freq_hz());
    put_freq("core freq: ", get_core_bus_freq_hz());
    put_freq("dram freq: ", get_ddr_freq_hz());
}

}  // namespace

namespace zelqboot {

int bld_take_hotboot(void) {
    volatile uint32_t *r = &bld::word(HOTBOOT_RECORD);
    if (r[0] != HOTBOOT_WORD0 || r[3] != HOTBOOT_WORD3) return 0;
    hotboot_flag = 1;
    hotboot_pattern = r[1];
    for (int i = 0; i < 4; i++) r[i] = 0;
    return 1;
}

int bld_main(void) {
    boot_code = rct_boot_from();
    rct_pll_init();
    rct_set_sd_pll(48000000u);
    fio_exit_random_mode();
    enable_fio_dma();
    vic_init();
    bld::usbdl_register();
    uart_init();
    uart_putchar(escape);
    uart_putstr("[4l\r\n");
    set_part_dev();
    if (!(boot_code & 0x303u) && (boot_code & 0x100f0u) && (boot_code & 0x8000u)) {
        uart_putstr("Unknow boot device\r\n");
        return -1;
    }
    nand_init();
    nand_reset();
    nand_update_bb_info();
    ptb_table &t = bld::g_ptb;
    if (flprog_update_part_info_from_meta() == 0 && bld::ptb_read(&t) == 0 && t.env.magic != PTB_MAGIC) {
        memset(&t.env, 0, sizeof t.env);
        t.env.auto_boot = 1;
        strncpy(t.env.cmdline, DEFAULT_CMDLINE, PTB_CMDLINE_MAX - 1);
        t.env.magic = PTB_MAGIC;
        if (bld::ptb_write(&t) == 0) uart_putstr("sanitized ptb.dev\r\n");
    }
    static uint8_t log[FW_PROG_LOG_SIZE];
    memset(log, 0, FW_PROG_LOG_SIZE);
    flprog_get_fw_prog_log(log);   // says "Get log failed." itself
    const uint32_t pba_flag = fwrec_get_u32(log);
    hal_attach();
    timer_init();
    static const uint32_t opmode[12] = {47, 3, 7, 1, 0, 1, 1, 0, 0, 0, 0, 0};
    memcpy(bld::bytes(bld::opmode_rec), opmode, sizeof opmode);
    rct_set_operating_mode(bld::opmode_rec);
    nand_set_timing();
    timer_init();
    // The table as it is now (hal_attach read it again).
    const uint8_t auto_boot = t.env.auto_boot, usbdl = t.env.usbdl_mode;
    bool console = false;
    if (auto_boot || usbdl) console = uart_wait_escape(50) != 0;
    if (!console) {
        if (usbdl && usb_cable_present()) usbdl_enter_mode(usbdl);
        else usb_port_off();
        if (auto_boot) {
            static char cmdline[PTB_CMDLINE_MAX];
            memcpy(cmdline, t.env.cmdline, PTB_CMDLINE_MAX);
            cmdline[PTB_CMDLINE_MAX - 1] = 0;
            if (pba_flag == 1) bios(cmdline, 0);
            else boot(cmdline, 0);
        }
    }
    banner();
    bld::console();
}

void bld_reset(void) {
    // The image's initialised data as the bootstrap loaded them: no hot boot until the record says so.
    hotboot_flag = 0;
    hotboot_pattern = 0;
    g_haladdr = 0;
    rct_set_hal_caller(nullptr);
    nand_bbt_forget();
    nand_db_id = -1;
    flag_flnand_init = 0;
    memset(&g_flnand, 0, sizeof g_flnand);
    bld_take_hotboot();
    gpio_init();
    mmu_setup();
    memset(bld::bytes(BLD_ZI_START), 0, BLD_ZI_END - BLD_ZI_START);
    memset(&bld::g_ptb, 0, sizeof bld::g_ptb);
    bld::sr_marker_addr = 0;
    for (;;) bld_main();
}

}  // namespace zelqboot
