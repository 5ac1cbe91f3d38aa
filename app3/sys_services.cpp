// The application's system services that lower layers reach through hooks: a line typed into
// the serial console for the command shell to run, and the sync-and-reboot.
#include <string.h>

#include <arch/hal.h>
#include <core/os.h>
#include <core/print.h>
#include <peripheral/uart.h>
#include <storage/ff.h>
#include <storage/scardmgr.h>

#include "app3/app.h"

extern "C" int shell_type_command(const char *text)
{
    if (!text) return -1;
    // The shell reads console port 0 as it reads a person's typing: the line, then its end.
    for (const char *c = text; *c; c++)
        if (uart_inject_char(0, static_cast<UB>(*c)) != 0) return -1;
    return uart_inject_char(0, '\n');
}

extern "C" void sys_sync_and_reboot(void)
{
    // The cards first, the NAND drive last but one: what the kit still holds reaches the media.
    static const int slots[] = {3, 4, 1, 2, 0, 11};
    for (int slot : slots) {
        scardmgr_status st;
        memset(&st, 0, sizeof st);
        if (scardmgr_get_status(slot, &st) == 0 && st.present) ff_sync(static_cast<char>('A' + slot), 0);
    }
    dly_tsk(100);
    hal_reset_chip();
    log_printf("sys_sync_and_reboot: the chip did not reset");
}
