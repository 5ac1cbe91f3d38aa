// USB download is not built into this boot loader yet: the console's usbdl and the hot boot's
// download pattern say so and go back to the console.
#include "bld_console.h"
#include "boot/platform.h"

namespace bld {

int usb_download(int mode, uint32_t, int) {
    uart_putstr("USB download (mode ");
    uart_putdec(uint32_t(mode));
    uart_putstr(") is not available in this boot loader\r\n");
    return -1;
}

int cmd_usbdl(int argc, char **argv) {
    uint32_t mode = 0, addr = 0;
    if (argc > 1 && parse_num(argv[1], &mode) < 0) mode = 0;
    if (argc > 2 && parse_num(argv[2], &addr) < 0) addr = 0;
    return usb_download(int(mode), addr, argc > 3);
}

}  // namespace bld
