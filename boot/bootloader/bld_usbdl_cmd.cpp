// The console's usbdl: its words choose the download's mode (the download itself is usbdl.cpp).
#include <string.h>

#include "bld_console.h"
#include "boot/platform.h"
#include "boot/usbdl.h"

namespace bld {

namespace {
bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }
}  // namespace

int cmd_usbdl(int argc, char **argv) {
    if (argc < 2) return usbdl_run(USBDL_DEFAULT_ADDR, 0, USBDL_MODE_HOST);
    const char *w = argv[1];
    if (is(w, "ext")) {
        usbdl_use_external_osc();
        uart_putstr("Using external osc for USB\r\n");
        return 0;
    }
    if (is(w, "fwprog")) return usbdl_run(USBDL_DEFAULT_ADDR, 1, USBDL_MODE_FWPROG);
    if (is(w, "kernel")) return usbdl_run(USBDL_DEFAULT_ADDR, 1, USBDL_MODE_KERNEL);
    if (is(w, "upload")) return usbdl_run(USBDL_DEFAULT_ADDR, 0, USBDL_MODE_UPLOAD);
    if (is(w, "test"))
        return usbdl_run(USBDL_DEFAULT_ADDR, 0, argc > 2 && is(argv[2], "pll") ? USBDL_MODE_TEST_PLL : USBDL_MODE_TEST);
    uint32_t addr;
    if (parse_num(w, &addr) < 0 || (addr >> 28) != 0xc) {
        uart_putstr("Invalid hex address\r\n");
        return -1;
    }
    return usbdl_run(addr, argc > 2 && (is(argv[2], "exec") || is(argv[2], "1")), USBDL_MODE_ADDRESS);
}

}  // namespace bld
