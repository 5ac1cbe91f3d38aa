// "t msc": the card exported to a PC as a USB mass-storage drive by hand, and the exported
// drives marked removed again. Without the USB cable both forms do nothing.
#include <string.h>

#include <usb/msc.h>
#include <usb/usb.h>
#include <usb/usb_class.h>
#include <usb/usb_mw.h>

#include "dev_tests.h"

namespace {

// The drives exported when none is: drive 11 and the card (drive 3).
constexpr UW k_default_drives[] = {11, 3};

int mount(zelqsh_env *env)
{
    bool any = false;
    for (UW d = 0; d < MSC_DRIVES; d++) {
        if (msc_drive_is_mounted(d) != 1) continue;
        zelqsh_printf(env, "detected dev #%d is mounted\n", int(d));
        msc_drive_set_flag(d, 0, 1);   // bit 0: the medium is present
        any = true;
    }
    if (any) return 0;
    msc_mount_table_clear();
    for (UW d : k_default_drives) msc_drive_mount(d);
    const int rc = usb_class_switch(USB_CLASS_MSC);
    if (rc != 0) {
        // A class that did not start is the caller's failure to hear of, not a success.
        zelqsh_printf(env, "USB/MSC init failed (%d)!\n", rc);
        return rc < 0 ? rc : -1;
    }
    return 0;
}

void unmount()
{
    for (UW d = 0; d < MSC_DRIVES; d++)
        if (msc_drive_is_mounted(d) == 1) msc_drive_set_flag(d, 0, 0);
}

}  // namespace

extern "C" int test_msc(zelqsh_env *env, int argc, char **argv)
{
    const char *w = argc > 1 ? argv[1] : "";
    const bool cable = mw_usb_get_vbus() == 1;
    if (strcmp(w, "mount") == 0) return cable ? mount(env) : 0;
    if (strcmp(w, "unmount") == 0) {
        if (cable) unmount();
        return 0;
    }
    zelqsh_printf(env, "__mass storage class test command __\n");
    zelqsh_printf(env, "msc mount\n");
    zelqsh_printf(env, "msc unmount\n");
    return 0;
}
