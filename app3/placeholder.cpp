// Application services that the lower layers call: the card hooks and the DMF configuration
// helper.
#include <string.h>

#include <dsp/dsp_mon.h>
#include <mw/dmf.h>
#include <core/os.h>
#include <core/print.h>
#include <mwsys/msgmgr.h>
#include <mwsys/resource.h>
#include <storage/storage.h>

#include "app3/app.h"

int card_init_freespace_flags[APP_CARD_COUNT];

extern "C" void app_card_slot_map_hook(const int *present_at_start, const int *slot_order,
                                       int *mount_delay)
{
    for (uint32_t i = 0; i < STORAGE_SLOT_ORDER_ENTRIES; i++) {
        const int idx = slot_order[i];
        if (idx < 0 || idx > 25 || !present_at_start[idx])
            continue;
        mount_delay[idx] = 0;
        // The NAND drive A: and the drive behind index 6 come up together.
        if (idx == 0 && present_at_start[6])
            mount_delay[6] = 0;
        return;
    }
}

extern "C" void hook_fs_check_left_space_done(uint32_t data)
{
    log_printf("[RiviZoz - Card] <hook_fs_check_left_space_done> data = 0x%X", static_cast<unsigned>(data));
    if ((data & 0xff) != SCARDMGR_CARD_CHK_LEFT_SPACE)
        return;
    const int slot = static_cast<int>(data >> 8);
    int card;
    switch (slot) {
    case 0: card = 6; break;
    case 2: card = 5; break;
    case 3: card = 0; break;
    case 4: card = 2; break;
    case 8: card = 1; break;
    case 11: card = 3; break;
    case 12: card = 4; break;
    default:
        log_printf("hook_fs_check_left_space_done: slot %d has no card index", slot);
        card = -1;
        break;
    }
    log_printf("<SCARDMGR_CARD_CHK_LEFT_SPACE> slot = %d", slot);
    if (card < 0)
        return;
    log_printf("card_init_freespace_flags[%d] = 1", card);
    card_init_freespace_flags[card] = 1;
}

