// usbclass: the USB device restarted with the bit-stream or the mass-storage class.
#include <string.h>

#include "builtins.h"
#include "shell/zelqsh.h"
#include "usb/usb_class.h"
#include "usb/usb_mw.h"

extern "C" int cmd_usbclass(zelqsh_env *env, int argc, char **argv)
{
    const char *word = argc == 2 ? argv[1] : nullptr;
    const uint8_t id = !word ? 0 : !strcmp(word, "bsc") ? USB_CLASS_BITSTREAM : !strcmp(word, "msc") ? USB_CLASS_MSC : 0;
    if (!id) {
        zelqsh_printf(env, "Usage: %s [bsc|msc]\n", argv[0]);
        zelqsh_printf(env, "bsc - bitstream class.\n");
        zelqsh_printf(env, "msc - mass storage class.\n");
        return word ? 0 : -1;
    }
    if (usb_class_switch(id) != 0) {
        // A class that did not start is a failure the caller hears of.
        zelqsh_printf(env, "usb init %s failed!\n", word);
        return -1;
    }
    zelqsh_printf(env, "usb init %s successfully\n", word);
    return 0;
}
