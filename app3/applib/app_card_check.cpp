// The card manager's answer to whether a card can be recorded on: app_card_status_check and its
// CARD_STATUS codes.
#include <string.h>

#include <core/print.h>

#include "app3/applib.h"
#include "app3/card.h"
#include "app_card_local.h"

using namespace appcard;

namespace {

// Answers whether a card can be used, from the status records that insertion fills in.
// app_card_status_check picks the route from its flags: a look at the first present card, the
// identity flag alone, or the full check of the active card, before which CARD_CHECK_RESET
// re-reads that card from storage. The full check stops at the first problem it finds, so the
// order of its tests decides which code a card with several faults gets.
constexpr UW WRITE_CHECKS = CARD_CHECK_SPACE | CARD_CHECK_FORMAT | CARD_CHECK_FORMAT2;

int check_any(UW flags)
{
    for (UW i = 0; i < APP_CARD_COUNT; i++) {
        if (!(app_card_status[i].flags & APP_CARD_F_PRESENT))
            continue;
        log_printf("[RiviZoz - Card] Card %d is found present", static_cast<int>(i));
        if (i == APP_CARD_NAND)
            return app_card_nand_big_enough() ? CARD_STATUS_OK : CARD_STATUS_NO_CARD;
        // 0 in card_init_freespace_flags means too little space, the reverse of card_freespace,
        // where 0 means enough. Only the first present card is judged; later ones are not tried.
        if ((flags & CARD_CHECK_SPACE) && card_init_freespace_flags[i] == 0)
            return CARD_STATUS_NOT_ENOUGH_SPACE;
        return CARD_STATUS_OK;
    }
    return CARD_STATUS_NO_CARD;
}

int no_card()
{
    log_printf("[RiviZoz - Card] Check: CARD_STATUS_NO_CARD");
    return CARD_STATUS_NO_CARD;
}

// Re-reads the active card's status: false when the card has gone.
bool reset_active()
{
    const UB a = active_card_status.active;
    log_printf("[RiviZoz - Card] Reset active card status: id = %d", a);
    const int slot = app_card_get_slot(a);
    scardmgr_status st;
    if (!read_status(slot, &st) || !st.present) {
        // A card that has gone loses its record and the active place, so later checks stop at
        // CARD_STATUS_NO_CARD before they index the array.
        clear(a);
        active_card_status.active = APP_CARD_NONE;
        app_sys_select_storage(-1);
        return false;
    }
    app_card_status_rec &s = app_card_status[a];
    s.format = static_cast<B>(st.fs_type);
    if (st.fs_type < 1) {
        s.errors |= APP_CARD_E_FORMAT;
    } else if (check_format_type(slot, st) == 0) {
        // A good format also drops the fragmentation error, which then stays off until
        // app_card_check_fragment sets it again.
        s.errors &= static_cast<UB>(~(APP_CARD_E_FORMAT | APP_CARD_E_FRAGMENT));
    } else {
        s.errors |= APP_CARD_E_FORMAT;
        s.format = APP_CARD_FMT_UNSUPPORTED;
    }
    s.write_protect = st.write_protected;
    return true;
}

int report(const char *name, int code)
{
    log_printf("[RiviZoz - Card] Check: %s", name);
    return code;
}

int check_active(UW flags)
{
    const app_card_status_rec &s = app_card_status[active_card_status.active];
    // Write protection is tested just for the flags in WRITE_CHECKS, and ahead of the format, so
    // it hides a format error on a protected card.
    if (flags & WRITE_CHECKS) {
        log_printf("[RiviZoz - Card] Check: CARD_CHECK_WRITE");
        if (s.write_protect)
            return report("CARD_STATUS_WP_CARD", CARD_STATUS_WP_CARD);
    }
    if (s.errors & APP_CARD_E_FORMAT) {
        if (s.format == APP_CARD_FMT_NONE) return report("CARD_STATUS_UNFORMAT_CARD", CARD_STATUS_UNFORMAT_CARD);
        if (s.format == APP_CARD_FMT_INIT_FAILED) return report("CARD_STATUS_INVALID_CARD", CARD_STATUS_INVALID_CARD);
        if (s.format == APP_CARD_FMT_UNSUPPORTED)
            return report("CARD_STATUS_INVALID_FORMAT_CARD", CARD_STATUS_INVALID_FORMAT_CARD);
    }
    if (s.errors & APP_CARD_E_ROOT)
        return report("CARD_STATUS_INVALID_CARD", CARD_STATUS_INVALID_CARD);
    if (!(s.flags & APP_CARD_F_REFRESHED))
        return report("CARD_STATUS_REFRESHING", CARD_STATUS_REFRESHING);
    // Without a wired library lib_itm_enabled gives -1, so the index is not waited for.
    if (lib_itm_enabled() == 1 && !(s.flags & APP_CARD_F_INDEX_READY))
        return report("CARD_STATUS_ITM_REFRESHING", CARD_STATUS_ITM_REFRESHING);
    const bool folder_error = (s.errors & APP_CARD_E_FOLDER) != 0;
    if (!(flags & CARD_CHECK_SPACE)) {
        if ((flags & (CARD_CHECK_FORMAT | CARD_CHECK_FORMAT2)) && folder_error)
            return report("CARD_STATUS_ERROR_FORMAT", CARD_STATUS_ERROR_FORMAT);
        return CARD_STATUS_OK;
    }
    if (folder_error)
        return report("CARD_STATUS_ERROR_FORMAT", CARD_STATUS_ERROR_FORMAT);
    // Refreshed on the spot, because card_freespace otherwise holds the verdict of the last
    // update.
    app_card_update_freespace();
    if (active_card_status.card_freespace < 0)
        return report("CARD_STATUS_NOT_ENOUGH_SPACE", CARD_STATUS_NOT_ENOUGH_SPACE);
    if (s.errors & APP_CARD_E_FRAGMENT)
        return report("CARD_STATUS_CHK_FRGMT_FAIL", CARD_STATUS_CHK_FRGMT_FAIL);
    return CARD_STATUS_OK;
}

}  // namespace

extern "C" int app_card_status_check(UW flags)
{
    if (flags & CARD_CHECK_ANY)
        return check_any(flags);
    if (active_card_status.active >= APP_CARD_COUNT)
        return no_card();
    if (flags & CARD_CHECK_ID_CHANGE) {
        log_printf("[RiviZoz - Card] Check: CARD_CHECK_ID_CHANGE");
        // Returns the raw flag bit, non-zero for a changed card, not a CARD_STATUS code.
        // CARD_CHECK_RESET is not acted on in this case.
        return app_card_status[active_card_status.active].flags & APP_CARD_F_ID_CHANGED;
    }
    if ((flags & CARD_CHECK_RESET) && !reset_active())
        return no_card();
    const int r = check_active(flags);
    log_printf_color(4, "[RiviZoz - Card] <app_card_status_check> rval = %d", r);
    return r;
}
