// The car recorder's application hooks: which application starts after another ends, the main
// application, the pending recovery, firmware file and card format checks, the menu lock sets
// and the system type reset; and the two-tick hold timer.
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <storage/ff.h>

#include "app3/applib.h"
#include "app3/app_rec.h"
#include "app3/app_video.h"
#include "app3/card.h"
#include "app3/standins.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"

// Supplies the functions the application framework calls through numbered hook slots, mostly thin
// wrappers around the exported functions below. cardv_register_hooks must run before the framework
// can reach them. The choices are made from the shared status record and the stored preferences,
// and carried out by switching applications, messaging the current one or locking menu items. The
// pending-update check leaves bits in the update flags which the default-application chain acts on
// later, so the two work as a pair. The hold timer stands apart and keeps its own count and active
// flag.
UB cardv_usb_power_only;
UB cardv_hold_active;

namespace {

constexpr UW UPDATE_RECOVERY = CARDV_UPDATE_RECOVERY;
constexpr UW UPDATE_FIRMWARE = CARDV_UPDATE_FIRMWARE;
constexpr UW HMSG_CARD_INSERT_BLOCKED = 0xf0010205u;
constexpr UW HMSG_HOLD_DONE = 0xf0010302u;
constexpr UW HMSG_HOLD_SHORT = 0xf0010303u;
constexpr int CARD_INDEXES = 7;
constexpr UW PREF_DUAL_STREAMS = 0x0bu;
constexpr UW PREF_IMG_20 = 0x20u;
constexpr UW PREF_STREAMING = 0x71u;
constexpr UW PREF_DUAL_VARIANT = 0x85u;
constexpr UW PREF_VIDEO_SYSTEM = 0x04u;
constexpr UW PREF_VOUT_SYSTEM = 0x05u;

// Ticks left in the current hold. It is put back to 2 both on completion and on timer removal, so
// each hold starts from a full count.
int hold_count = 2;

// Null until cardv_set_menu_ops runs, and until then lock() does nothing. Only the pointer is
// kept, so the caller's table must stay alive.
const cardv_menu_ops *menu_ops;

void lock(int tab, int item, int on)
{
    if (menu_ops && menu_ops->lock) menu_ops->lock(tab, item, on);
}

int send_current(UW msg, UW p1, UW p2)
{
    // Gives -1 when there is no current application or it takes no messages, otherwise the
    // handler's own result.
    app_descriptor *d = nullptr;
    if (app_mgr_get_current(&d) < 0 || !d || !d->on_message) return -1;
    return d->on_message(msg, p1, p2);
}

// Jack replay: a jack whose state in the status record differs from what the display layer last
// handled is announced again to the current application.
void replay_jacks()
{
    const UB j = app_status.jack_flags;
    const UB hdmi = (j & APP_JACK_HDMI) ? 1 : 0;
    if (hdmi == 1 && app_get_hdmi_jack() != 1) send_current(HMSG_HDMI_IN, 0, 0);
    if (hdmi == 0 && app_get_hdmi_jack() != 0) send_current(HMSG_HDMI_OUT, 0, 0);
    // Only field values 0 and 1 are compared; another value announces nothing.
    const UB tv = (j & APP_JACK_TV_MASK) >> APP_JACK_TV_SHIFT;
    if (tv == 1 && app_get_tv_out_state() != 1) send_current(HMSG_TV_IN, 0, 0);
    if (tv == 0 && app_get_tv_out_state() != 0) send_current(HMSG_TV_OUT, 0, 0);
}

// A firmware file on the card is offered once per boot: a user who declined is not asked again
// until the next boot, neither by the card check nor on a return to the default application
// (the file stays pending in the update flags). True when it switched.
bool offer_firmware_update()
{
    if (app_status.setup_once_flags & CARDV_SETUP_FW_OFFERED) return false;
    app_status.setup_once_flags |= CARDV_SETUP_FW_OFFERED;
    app_util_switch_app(cardv_ids.fw_update);
    return true;
}

// Steps shared by slots 0 and 1; slot 0 also restarts the playback-lock display output.
int default_app_chain(bool pb_lock_display)
{
    // The order is the priority: recovery, firmware, card format, pending application, blocked
    // card. A result of 0 means a step took over, 1 that none did and the caller may go on.
    if (app_status.update_flags & UPDATE_RECOVERY) {
        app_util_switch_app(cardv_ids.recovery);
        return 0;
    }
    // The firmware bit stays set after the offer, so it is the false result of a second offer that
    // lets the chain continue to the later steps.
    if ((app_status.update_flags & UPDATE_FIRMWARE) && offer_firmware_update()) return 0;
    if (app_status.card_format_request == 1) {
        app_util_switch_app(cardv_ids.overlay1);
        return 0;
    }
    // This step and the next two do not end the chain: the message goes to the application still
    // current, before a pending one replaces it.
    if ((app_status.jack_flags & APP_JACK_USB) && cardv_ext->usb_get_running_class() == 0 &&
        !cardv_usb_wait_active() && !cardv_usb_power_only)
        send_current(HMSG_USB_CHOOSE_MODE, 0, 0);
    if (pb_lock_display && app_status.pb_mode_lock == 1 && app_disp_ch_has_device(1) > 0)
        app_disp_ch_setup(1);
    replay_jacks();
    if (app_status.pending_app > 0) {
        const int id = app_status.pending_app;
        // Cleared before the switch, so that a later pass through the chain does not start the
        // same application again.
        app_status.pending_app = 0;
        app_util_switch_app(id);
        return 0;
    }
    const int blocked = cardv_ext->card_blocked_from(0);
    if (blocked >= 0 && blocked < CARD_INDEXES) {
        const int active = cardv_ext->card_active_index();
        // With card 1 blocked and card 2 active, the application is only told. With card 0, card 1
        // or no card active, the insertion of card 1 is queued instead.
        if (active >= 0 && active > blocked) {
            send_current(HMSG_CARD_INSERT_BLOCKED, static_cast<UW>(blocked), 0);
        } else {
            // `blocked` is a card index; the insertion is queued for its storage slot.
            app_card_set_block_slot(blocked, 0);
            app_async_card_insert(app_card_get_slot(blocked));
        }
        return 0;
    }
    return 1;
}

int h_start_default(UW, UW) { return cardv_start_default_app(); }
int h_back_default(UW, UW) { return cardv_back_to_default_app(); }
int h_switch_mode(UW id, UW) { return cardv_switch_mode(id); }
int h_main_id(UW, UW) { return cardv_get_main_app_id(); }
int h_pending(UW, UW) { return cardv_check_pending_updates(); }
int h_tv_output(UW, UW)
{
    if (app_pref[PREF_HDMI_ENABLE] == 0) cardv_ext->disp_stop(1, 0x10);
    return app_sys_cmd_1152();
}
int h_pb_lock(UW sw, UW)
{
    // The lock recorded here is what slot 0 later tests before setting up channel 1 again. The
    // argument only decides whether to switch at once; the lock is set either way.
    if (app_disp_ch_has_device(1) > 0 && app_status.av_jack_to_playback) {
        app_status.pb_mode_lock = 1;
        log_printf("app_status.pb_mode_lock = 1");
        if (sw) app_util_switch_app(cardv_ids.thumb);
        return 0;
    }
    app_status.pb_mode_lock = 0;
    log_printf("app_status.pb_mode_lock = 0");
    return 0xff;
}
int h_fix_res(UW, UW) { return cardv_fix_res_settings(); }
int h_dual_item(UW, UW)
{
    const UB res = app_pref[PREF_REC_RES];
    // Resolution 8 closes the item only while the resolution limit is 0; resolution 3 and those
    // from 0x2e up close it under any limit.
    const bool open = !(app_video_get_res_limit() == 0 && res == 8) && res != 3 && app_rec_get_stream_mode() != 2 && res < 0x2e && !app_status.av_jack_to_playback &&
                      !app_status.photo_mode && app_pref[PREF_USB_MODE] != APP_USB_MODE_WEBCAM;
    lock(0, 7, open ? 0 : 1);
    return 0;
}
int h_video_locks(UW, UW)
{
    const UB res = app_pref[PREF_REC_RES];
    const bool webcam = app_pref[PREF_USB_MODE] == APP_USB_MODE_WEBCAM;
    const bool vin2 = app_get_vin_mode() == 2;
    if (app_status.photo_mode) {
        lock(0, 5, res == 0x2b || res == 0x2c);
        if (!webcam && !vin2) lock(0, 8, 1);
    } else {
        lock(0, 5, app_pref[PREF_DUAL_STREAMS] == 1);
        if (!webcam && !vin2) lock(0, 8, 0);
    }
    // Item 9 is only locked here, never released. In input mode 2, photo mode alone locks it.
    if (app_status.photo_mode ||
        (!vin2 && (app_pref[PREF_DUAL_STREAMS] == 0 || app_pref[PREF_DUAL_VARIANT] == 0 || webcam)))
        lock(0, 9, 1);
    return 0;
}
int h_zero(UW, UW) { return 0; }
int h_lock(UW, UW) { return cardv_lock_menus(); }
int h_refresh(UW a, UW b)
{
    // The preferences are corrected first because the locks read them: at resolution 8 with limit
    // 0 the dual-stream setting becomes 0, and outside photo mode item 5 is then unlocked.
    cardv_fix_res_settings();
    h_dual_item(a, b);
    return h_video_locks(a, b);
}
int h_unlock(UW, UW) { return cardv_unlock_menus(); }
int h_reset_type(UW, UW) { return cardv_reset_system_type(); }

struct hook_row {
    int slot;
    app_hook_fn fn;
};
constexpr hook_row hook_rows[] = {
    {0, h_start_default}, {1, h_back_default}, {2, h_switch_mode}, {3, h_main_id}, {4, h_pending},
    {7, h_tv_output},     {8, h_pb_lock},      {9, h_fix_res},     {11, h_dual_item}, {12, h_video_locks},
    {14, h_zero},         {21, h_lock},        {22, h_refresh},    {23, h_unlock},    {24, h_reset_type},
};

}  // namespace

extern "C" void cardv_set_menu_ops(const cardv_menu_ops *ops) { menu_ops = ops; }

extern "C" int cardv_register_hooks(void)
{
    for (const hook_row &h : hook_rows) app_hook_set(h.slot, h.fn);
    return 0;
}

extern "C" int cardv_start_default_app(void) { return default_app_chain(true); }
extern "C" int cardv_back_to_default_app(void) { return default_app_chain(false); }

extern "C" int cardv_switch_mode(UW id)
{
    // Id 0 stands for no explicit choice, and the stored system mode decides.
    if (id != 0) {
        log_printf("Mode switch to %d ", static_cast<int>(id));
        app_util_switch_app(static_cast<int>(id));
        return 0;
    }
    const UB mode = app_pref[PREF_SYS_MODE];
    app_util_switch_app(mode == 3 || mode == 6 ? cardv_ids.thumb : cardv_ids.rec);
    return 0;
}

extern "C" int cardv_get_main_app_id(void)
{
    return app_pref[PREF_SYS_MODE] == 5 ? cardv_ids.thumb : cardv_ids.rec;
}

extern "C" int cardv_check_pending_updates(void)
{
    int r = cardv_ext->editor_recovery_check();
    if (r >= 0) {
        app_status.update_flags |= UPDATE_RECOVERY;
        app_sys_snd_msg(HMSG_MOVIE_RECOVERY, 0, 0);
    }
    const int card = cardv_ext->card_active_index();
    // For other indexes, including a negative one for no active card, the firmware bit keeps its
    // earlier value.
    if (card == 0 || card == 2 || card == 3 || card == 6) {
        const int letter = cardv_ext->card_drive_letter(card);
        char path[32];
        // The 'D' only fills the path when there is no drive letter; the test of the letter below
        // then skips the file lookup.
        snprintf(path, sizeof path, "%c:\\firmware.bin", letter > 0 ? letter : 'D');
        ff_stat st;
        memset(&st, 0, sizeof st);
        if (letter > 0 && ff_fstat(path, &st) == 0 && st.size != 0) {
            app_status.update_flags |= UPDATE_FIRMWARE;
            // Offered at once only when the manager is idle and no recovery is waiting. Otherwise
            // the bit remains for the default-application chain.
            if (app_mgr_is_idle() && !(app_status.update_flags & UPDATE_RECOVERY)) offer_firmware_update();
        } else {
            app_status.update_flags &= ~UPDATE_FIRMWARE;
        }
    }
    return r;
}

extern "C" int cardv_fix_res_settings(void)
{
    const UB res = app_pref[PREF_REC_RES];
    const UB mode = app_pref[PREF_SYS_MODE];
    const bool unlimited = app_video_get_res_limit() == 0;
    // The range 0x2e to 0x35 lies within the resolutions for which h_dual_item locks its item.
    if ((unlimited && res == 8) || (res >= 0x2e && res <= 0x35)) {
        app_pref[PREF_DUAL_STREAMS] = 0;
        if (mode == 3 && res == 8) app_pref[PREF_IMG_20] = 0;
    }
    if (unlimited && mode == 3 && res == 3) app_pref[PREF_IMG_20] = 0;
    // Must follow the corrections above, since a dual-stream setting just cleared also has to turn
    // streaming off.
    if (app_pref[PREF_DUAL_STREAMS] == 0 || app_pref[PREF_DUAL_VARIANT] == 0) app_pref[PREF_STREAMING] = 0;
    return 0;
}

extern "C" int cardv_lock_menus(void)
{
    lock(1, -1, 1);
    lock(0, -1, 1);
    static constexpr int items[] = {0, 1, 2, 3, 4, 5, 9, 12, 11};
    for (int i : items) lock(4, i, 1);
    return 0;
}

extern "C" int cardv_unlock_menus(void)
{
    lock(1, -1, 0);
    lock(0, -1, 0);
    static constexpr int items[] = {0, 1, 2, 3, 4, 5, 9, 12};
    for (int i : items) lock(4, i, 0);
    lock(0, 5, 0);
    // Item 11 is left out of the list because it stays locked in input mode 2.
    if (app_get_vin_mode() != 2) lock(4, 11, 0);
    return 0;
}

extern "C" int cardv_reset_system_type(void)
{
    log_printf("Reset the system type!");
    // Each setting is flipped on its own, 0 to 1 and any other value to 0, so a pair of 0 and 1
    // becomes 1 and 0.
    app_pref[PREF_VIDEO_SYSTEM] = app_pref[PREF_VIDEO_SYSTEM] == 0 ? 1 : 0;
    app_set_vin_system(app_pref[PREF_VIDEO_SYSTEM]);
    app_pref[PREF_VOUT_SYSTEM] = app_pref[PREF_VOUT_SYSTEM] == 0 ? 1 : 0;
    return app_set_vout_system(app_pref[PREF_VOUT_SYSTEM]);
}

extern "C" int cardv_hold_start(int start)
{
    if (start) {
        cardv_hold_active = 1;
        app_timer_register(1, cardv_hold_timer);
    } else if (cardv_hold_active == 1) {
        app_timer_unregister(1, cardv_hold_timer);
        app_sys_snd_msg(HMSG_HOLD_SHORT, 0, 0);
    }
    return 0;
}

extern "C" void cardv_hold_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        cardv_hold_active = 0;
        hold_count = 2;
        return;
    }
    // The count goes from 2 to 1 on the first tick and to 0 on the second, which ends the hold.
    if (--hold_count == 0) {
        app_timer_unregister(1, cardv_hold_timer);
        app_sys_snd_msg(HMSG_HOLD_DONE, 0, 0);
        hold_count = 2;
    }
}
