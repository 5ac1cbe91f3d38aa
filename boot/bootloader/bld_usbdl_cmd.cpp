// The console's usbdl: its words choose the download's mode (the download itself is usbdl.cpp).
#include <string.h>

#include "bld_console.h"
#include "boot/platform.h"
#include "boot/usbdl.h"

namespace bld {

namespace {
bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }


// One transfer, told on the console before and after.
int transfer(uint32_t addr, int exec, uint32_t mode) {
    uart_putstr("Start transferring using USB...\r\n");
    const int n = usbdl_run(addr, exec, mode);
    if (n < 0 || !usbdl_transfer_ok()) {
        uart_putstr("\r\ntransfer failed!\r\n");
        return -1;
    }
    uart_putstr("\r\nSuccessfully transferred ");
    uart_putdec(uint32_t(n));
    uart_putstr(" bytes.\r\n");
    return 0;
}

}  // namespace

int cmd_usbdl(int argc, char **argv) {
    if (argc > 3) {
        uart_putstr("Invalid parameter\r\n");
        return -1;
    }
    if (argc < 2) return transfer(USBDL_DEFAULT_ADDR, 0, USBDL_MODE_HOST);
    const char *w = argv[1];
    if (is(w, "ext")) {
        usbdl_use_external_osc();
        uart_putstr("Using external osc for USB\r\n");
        return 0;
    }
    if (is(w, "fwprog")) return transfer(USBDL_DEFAULT_ADDR, 1, USBDL_MODE_FWPROG);
    if (is(w, "kernel")) return transfer(USBDL_DEFAULT_ADDR, 1, USBDL_MODE_KERNEL);
    if (is(w, "upload")) return transfer(USBDL_DEFAULT_ADDR, 0, USBDL_MODE_UPLOAD);
    if (is(w, "test")) {
        if (argc == 2 || is(argv[2], "download")) return transfer(USBDL_DEFAULT_ADDR, 0, USBDL_MODE_TEST);
        if (is(argv[2], "pll")) return transfer(USBDL_DEFAULT_ADDR, 0, USBDL_MODE_TEST_PLL);
        uart_putstr("Invalid test\r\n");
        return -1;
    }
    uint32_t addr;
    if (parse_num(w, &addr) < 0 || (addr >> 28) != 0xc) {
        uart_putstr("Invalid hex address\r\n");
        return -1;
    }
    return transfer(addr, argc > 2 && (is(argv[2], "exec") || is(argv[2], "1")), USBDL_MODE_ADDRESS);
}

}  // namespace bld
