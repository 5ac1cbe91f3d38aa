// The host-message loop: every message of the application queue is consumed here (jacks, card
// slots, USB cable, boot stages, display and development requests) or handed to the current
// application's message handler; the idle time-outs are armed again on every message.
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <mqueue/mqueue.h>
#include <peripheral/gpio.h>
#include <system/cmdline.h>

#include "app3/app.h"
#include "app3/app_video.h"
#include "app3/app_image.h"
#include "app3/applib.h"
#include "app3/card.h"
#include "app3/app_dmf.h"
#include "app3/app_audio.h"
#include "app3/standins.h"

namespace {

constexpr UW GPIO_BACKLIGHT = 40;
constexpr UW SOUND_KEY = 3;
// The upper 16 bits of a message choose the handler group in app_handle_msg; the lower 16 bits
// carry the event, slot or key within that group.
constexpr UW FAMILY_MASK = 0xffff0000u;
// A storage-idle message re-posted while the card manager inserts: every 10 ms, at most this
// many times (5 s), then dropped with a line in the log.
constexpr UW IDLE_REPOST_MS = 10;
constexpr UW IDLE_REPOST_MAX = 500;

// One count for all slots: consecutive re-posts of HMSG_DCF_SLOT_IDLE. It returns to 0 when an
// idle message gets through or is dropped.
UW idle_reposts;
bool logo_release_pending;   // the zoom stopped before the boot manager ended
// Result of the latest calib_card_step call, kept because the step is skipped while USB is
// connected and the older result is then used again. The initial -1 counts as a failed setup.
int last_calib_card_step = -1;

// Gives null when the manager fills in no descriptor, so each caller tests the pointer before
// using it.
app_descriptor *current()
{
    app_descriptor *d = nullptr;
    app_mgr_get_current(&d);
    return d;
}

// Hands the message to the current application and returns its result, or -1 when there is no
// application or it has no handler. The handlers below use it for whatever they do not consume
// themselves.
int forward(UW msg, UW p1, UW p2)
{
    app_descriptor *d = current();
    return d && d->on_message ? d->on_message(msg, p1, p2) : -1;
}

// The id >= 0 test keeps a negative id from matching a negative app_mgr.current.
bool is_current(INT id) { return id >= 0 && app_mgr.current == id; }
bool any_busy_or_hold() { return app_mgr_find_busy() != 0 || app_mgr_find_hold() != 0; }

bool wake_key(UW key)
{
    switch (key) {
    case APP_KEY_UP: case APP_KEY_DOWN: case APP_KEY_LEFT: case APP_KEY_RIGHT: case APP_KEY_POWER:
    case APP_KEY_RECORD: case APP_KEY_SHUTTER: case APP_KEY_MODE: case APP_KEY_MENU: case APP_KEY_SET:
        return true;
    default:
        return false;
    }
}

// Undoes the screen-off state. The time-out has to be unregistered here as well: a power key
// release leaves key_preprocess with both idle timers freshly armed, and the next message arms
// them again.
void wake_screen()
{
    app_core_state.screen_off = 0;
    gpio_set_pin(GPIO_BACKLIGHT);
    app_timer_unregister(0, cardv_screen_off_cb);
}

// Auto power-off is withheld while the current application has APP_GF_BUSY set; the screen-off
// time-out is registered regardless of that flag.
void arm_idle_timeouts()
{
    app_descriptor *d = current();
    if (d && (d->gflags & APP_GF_BUSY))
        app_timer_unregister(0, cardv_auto_power_off_cb);
    else
        app_timer_register(0, cardv_auto_power_off_cb);
    app_timer_register(0, cardv_screen_off_cb);
}

// Runs ahead of the dispatch for every message, not just keys: the idle timers are armed first,
// then a press of a wake key takes both off again until the next message arrives.
void key_preprocess(UW msg)
{
    if ((msg & HMSG_KEY_FAMILY_MASK) == HMSG_KEY_FAMILY)
        log_printf("application receives user key command 0x%X", static_cast<unsigned>(msg));
    arm_idle_timeouts();
    // Releases and keys outside wake_key stop here, so they leave the timers armed and make no
    // sound. Only the low byte is compared, without the release flag.
    if ((msg & FAMILY_MASK) != HMSG_KEY_BASE || (msg & HMSG_KEY_RELEASE) || !wake_key(msg & 0xffu))
        return;
    app_timer_unregister(0, cardv_auto_power_off_cb);
    app_timer_unregister(0, cardv_screen_off_cb);
    if (is_current(cardv_app_ids.rec)) {
        cardv_gpio36_on_no_tv();
        app_timer_register(3, cardv_led_blink_cb);
    }
    // The sound needs loaded preferences and a zero in the "off" byte. It is requested before
    // on_key runs, so a press that merely wakes the screen is heard too.
    if (app_pref && app_pref[PREF_KEY_SOUND_OFF] == 0)
        app_sound_play(SOUND_KEY, 1);
}

int on_key(UW msg, UW p1, UW p2)
{
    // Twelve bits are kept, against eight in key_preprocess, so that a release can be matched as
    // the key code combined with HMSG_KEY_RELEASE.
    const UW key = msg & 0xfffu;
    switch (key) {
    // The application never gets the power press from here; it is told of the release, and only if
    // the screen was on.
    case APP_KEY_POWER:
        cardv_power_key(1);
        return 0;
    case APP_KEY_POWER | HMSG_KEY_RELEASE:
        // cardv_power_key(0) must be called on this path too, to pair with the call made at the
        // press; the release itself is used up by waking the screen.
        if (app_core_state.screen_off) {
            wake_screen();
            cardv_power_key(0);
            return 0;
        }
        cardv_power_key(0);
        return forward(msg, p1, p2);
    case APP_KEY_LEFT: case APP_KEY_RIGHT: case APP_KEY_SHUTTER: case APP_KEY_MENU: case APP_KEY_SET:
        // With the screen off, the press only lights it and is not forwarded, so the user does not
        // trigger an action on a screen that cannot be seen.
        if (app_core_state.screen_off) {
            wake_screen();
            return 0;
        }
        return forward(msg, p1, p2);
    case APP_KEY_MODE: case APP_KEY_MODE_LONG:
        if (app_core_state.screen_off) {
            wake_screen();
            return 0;
        }
        cardv_gsensor_screen_close();
        // On the desktop the mode key is always consumed: it asks for a mode switch, or does
        // nothing while cardv_desktop_busy is set.
        if (is_current(cardv_app_ids.desktop)) {
            if (!cardv_desktop_busy)
                app_hook_switch_mode(0);
            return 0;
        }
        return forward(msg, p1, p2);
    // Posts the opposite of the present TV state instead of changing it here, so the request
    // passes through the checks in on_jack. A TV field of 1 posts HMSG_TV_OUT, other values post
    // HMSG_TV_IN.
    case APP_KEY_TV_TOGGLE:
        app_sys_snd_msg(((app_status.jack_flags & APP_JACK_TV_MASK) >> APP_JACK_TV_SHIFT) == 1 ? HMSG_TV_OUT : HMSG_TV_IN,
                        0, 0);
        return 0;
    default:
        return forward(msg, p1, p2);
    }
}

// Replaces the whole TV field and leaves the other jack bits alone. The value is not masked, so it
// must fit the field; the callers pass 0 or 1.
void set_tv_state(UB v)
{
    app_status.jack_flags = static_cast<UB>((app_status.jack_flags & ~APP_JACK_TV_MASK) | (v << APP_JACK_TV_SHIFT));
}

// Each plug event is checked against jack_flags, so a repeated one ends here with 0. The flags are
// updated before forwarding, so the application already sees the new state.
int on_jack(UW msg, UW p1, UW p2)
{
    // True only with loaded preferences, which is what lets the HDMI_IN and TV_IN cases index
    // app_pref without another null test.
    const bool hdmi_on = app_pref && app_pref[PREF_HDMI_ENABLE] == 1;
    switch (msg) {
    case HMSG_HDMI_IN:
        if ((app_status.jack_flags & APP_JACK_HDMI) || !hdmi_on) return 0;
        app_disp_load_osd_clut();
        app_set_hdmi_option(app_pref[PREF_HDMI_ENABLE]);
        app_status.jack_flags |= APP_JACK_HDMI;
        return forward(msg, p1, p2);
    case HMSG_HDMI_OUT:
        // Unplugging does not look at the preference, so a connection recorded earlier can still
        // be cleared after HDMI has been switched off there.
        if (!(app_status.jack_flags & APP_JACK_HDMI)) return 0;
        app_status.jack_flags &= ~APP_JACK_HDMI;
        return forward(msg, p1, p2);
    case HMSG_TV_IN:
        if (((app_status.jack_flags & APP_JACK_TV_MASK) >> APP_JACK_TV_SHIFT) != 0 || !hdmi_on) return 0;
        app_set_hdmi_option(app_pref[PREF_HDMI_ENABLE]);
        set_tv_state(1);
        return forward(msg, p1, p2);
    case HMSG_TV_OUT:
        if (((app_status.jack_flags & APP_JACK_TV_MASK) >> APP_JACK_TV_SHIFT) != 1) return 0;
        set_tv_state(0);
        return forward(msg, p1, p2);
    default:
        return forward(msg, p1, p2);
    }
}

int on_audio_jack(UW msg, UW p1, UW p2)
{
    // Bits 8 to 15 hold the jack number and the low byte the state, 1 for in and 0 for out. A
    // lower half of 0x0201 means jack 2 in and sets APP_JACK_AUDIO1 << 1. Other values change no
    // flag but are still forwarded.
    const UW jack = (msg >> 8) & 0xffu;
    if (jack >= 1 && jack <= 3 && (msg & 0xffu) <= 1) {
        const UB bit = static_cast<UB>(APP_JACK_AUDIO1 << (jack - 1));
        if (msg & 1u) app_status.jack_flags |= bit;
        else app_status.jack_flags &= static_cast<UB>(~bit);
    }
    return forward(msg, p1, p2);
}

void queue_insert(int slot) { app_async_card_insert(slot); }

// Decides whether a new card is inserted now, marked blocked for later, or left to the
// application. card_hold is tested first, so it wins even when the application has asked for the
// card events through card_events_held.
int on_slot_insert(UW msg, UW p1, UW p2, int slot)
{
    if (app_core_state.card_hold) {
        app_card_set_blocked(slot, 1);
        return 0;
    }
    if (app_status.card_events_held)
        return forward(msg, p1, p2);
    // When the storage query gives -1 and no slot is busy, the insert is queued without asking
    // whether an application is busy or on hold; that question belongs to the next branch.
    if (app_sys_get_storage() == -1 && app_status.busy_slot == APP_BUSY_SLOT_NONE) {
        queue_insert(slot);
    } else if (any_busy_or_hold() || app_status.busy_slot != APP_BUSY_SLOT_NONE) {
        app_card_set_blocked(slot, 1);
    } else {
        app_card_set_blocked(slot, 0);
        queue_insert(slot);
    }
    return 0;
}

// A negative result means there is no such card and nothing is posted. busy_slot must be released
// before the posted insert is handled, or on_slot_insert would block the card again.
void post_blocked_below_active()
{
    const int blocked = app_card_blocked_below_active();
    if (blocked >= 0)
        app_card_post_insert(blocked);
}

int on_slot_remove(UW msg, UW p1, UW p2, int slot)
{
    cardv_card_inserted = 0;
    int r = 0;
    if (app_status.card_events_held) {
        r = forward(msg, p1, p2);
    } else {
        // Read before app_card_remove, so that the comparison below is with the slot that was
        // active when the card left.
        const int active = app_card_active();
        app_card_remove(slot);
        // The card left while its slot was busy. busy_slot is released here, since a value left
        // behind would make on_slot_insert block later cards; then a waiting card gets its chance.
        if (app_status.busy_slot == static_cast<UW>(slot)) {
            log_printf("Remove set-rooting card, reset app_status.busy_slot !");
            app_status.busy_slot = APP_BUSY_SLOT_NONE;
            post_blocked_below_active();
        } else if (active == slot) {
            // The active card is gone, so look for a replacement. If work is in progress the
            // replacement is only marked blocked and the application gets HMSG_CARD_BLOCKED.
            // Otherwise it is queued for insertion, and HMSG_CARD_NEXT is sent even when no other
            // card was found.
            const int next = app_card_find_next();
            if (next >= 0 && (any_busy_or_hold() || app_status.busy_slot != APP_BUSY_SLOT_NONE)) {
                app_card_set_blocked(next, 1);
                r = forward(HMSG_CARD_BLOCKED, p1, p2);
            } else {
                if (next >= 0) {
                    app_card_set_blocked(next, 0);
                    queue_insert(next);
                }
                r = forward(HMSG_CARD_NEXT, p1, p2);
            }
        }
    }
    // Reached on every removal path, including the one where the application handled the event
    // itself.
    if (is_current(cardv_app_ids.rec))
        app_timer_register(2, cardv_card_check_cb);
    return r;
}

int on_storage(UW msg, UW p1, UW p2)
{
    if (msg == HMSG_SD_CARD_REMOVE) {
        log_printf("##########HMSG_SD_CARD_REMOVE############\n");
        app_util_switch_app(cardv_app_ids.power_off);
        return 0;
    }
    if (msg == HMSG_STORAGE_READY) {
        // Recorded even if the check below is skipped. Bit 0 of debug_flags is set by
        // HMSG_MOVIE_RECOVERY, so an earlier recovery request keeps the storage status application
        // from being opened here.
        app_status.storage_ready = 1;
        if (!app_mgr_is_idle() || (app_status.debug_flags & 3u))
            return 0;
        // Results -1 and -11 only write a warning to the log; every other result opens the storage
        // status application.
        const int r = app_card_status_check(2);
        if (r == -1) log_printf_color(1, "WARNING_NO_CARD");
        else if (r == -11) log_printf_color(1, "WARNING_CARD_PROTECTED");
        else app_util_switch_app(cardv_app_ids.storage_status);
        return 0;
    }
    if (msg == HMSG_STORAGE_NOSLOT) {
        // The application sees this message first and its answer is ignored; the event is then
        // treated as an insertion into slot 0.
        forward(msg, p1, p2);
        return on_slot_insert(msg, p1, p2, 0);
    }
    // The slot is in bits 8 to 15 and the event in the low byte: a lower half of 0x09xx concerns
    // slot 9. Combinations not accepted below go to the application unchanged.
    const int slot = static_cast<int>((msg >> 8) & 0xffu);
    const UW ev = msg & 0xffu;
    const bool insert_slot = (slot >= 1 && slot <= 4) || (slot >= 8 && slot <= 11);
    const bool remove_slot = slot == 1 || slot == 2 || (slot >= 8 && slot <= 11);
    if (ev == HMSG_STORAGE_INSERT && insert_slot)
        return on_slot_insert(msg, p1, p2, slot);
    if (ev == HMSG_STORAGE_REMOVE && remove_slot)
        return on_slot_remove(msg, p1, p2, slot);
    return forward(msg, p1, p2);
}

// Tracks which slot the DCF engine occupies, which is what makes on_slot_insert hold cards back. A
// letter in p1 is converted once for all cases, 'C' becoming 2, so the application also receives
// the slot number.
int on_dcf(UW msg, UW p1, UW p2)
{
    // The DCF engine names the drive by its letter; the card manager counts storage slots.
    if (p1 >= 'A' && p1 <= 'Z')
        p1 -= 'A';
    switch (msg) {
    case HMSG_DCF_SLOT_BUSY:
        app_status.busy_slot = p1;
        app_card_set_busy(static_cast<int>(p1), 1);
        if (app_dcf_itm_enabled() > 0)
            app_card_set_index_busy(static_cast<int>(p1), 1);
        return forward(msg, p1, p2);
    case HMSG_DCF_SLOT_IDLE:
        // An idle message with p2 equal to 1 changes no state: busy_slot stays taken, and the
        // application gets the message with p2 set to 0.
        if (p2 == 1)
            return forward(msg, p1, 0);
        if (app_card_insert_in_progress() > 0) {
            // The count rises before the test, so arrivals 1 to 500 are posted again and number
            // 501 is dropped.
            if (++idle_reposts > IDLE_REPOST_MAX) {
                log_printf("The storage idle slot %d waited too long for the card manager: dropped",
                           static_cast<int>(p1));
                idle_reposts = 0;
                return 0;
            }
            // The wait keeps the loop from spinning on its own message, but it also stops all
            // other message handling for that time. The re-posted p1 is already a slot number, so
            // the letter conversion leaves it alone next time.
            dly_tsk(IDLE_REPOST_MS);
            app_sys_snd_msg(msg, p1, 0);
            return 0;
        }
        idle_reposts = 0;
        if (app_status.busy_slot == p1) {
            // Must come before a blocked card is posted below, because on_slot_insert blocks any
            // card while busy_slot is taken.
            app_status.busy_slot = APP_BUSY_SLOT_NONE;
            app_card_clear_root_slot();
            app_card_clear_refreshing(static_cast<int>(p1));
            // A waiting card takes precedence: its insert is posted, and the ready hook, the
            // calibration step and the forward are skipped for the slot that has just become idle.
            if (app_card_blocked_below_active() >= 0) {
                post_blocked_below_active();
                return 0;
            }
            // The card is announced as ready only if its slot is the one app_card_find_next
            // selects; otherwise the idle event ends here.
            if (app_card_find_next() == static_cast<int>(p1)) {
                app_hook_card_ready(0);
                // While USB is connected the step is not run, and the next line judges the setup
                // by the previous result.
                if (!(app_status.jack_flags & APP_JACK_USB))
                    last_calib_card_step = calib_card_step(static_cast<int>(p1));
                app_status.card_setup_failed = last_calib_card_step < 0 ? 1 : 0;
                return forward(msg, p1, p2);
            }
            return 0;
        }
        log_printf("The storage idle slot %d is not the same as busy slot %d!Something wrong!", static_cast<int>(p1),
                   static_cast<int>(app_status.busy_slot));
        // Released even on a mismatch, so that later inserts are not blocked by it; no waiting
        // card is posted on this path.
        app_status.busy_slot = APP_BUSY_SLOT_NONE;
        return 0;
    case HMSG_DCF_INDEX_BUSY:
        app_card_set_index_busy(static_cast<int>(p1), 1);
        return 0;
    case HMSG_DCF_INDEX_IDLE:
        app_card_set_index_busy(static_cast<int>(p1), 0);
        return forward(msg, p1, p2);
    default:
        return forward(msg, p1, p2);
    }
}

// Connecting offers the card to the host or asks for a mode; disconnecting usually leads to
// power-off, with exceptions for playback and for recording with a countdown. Repeated connect
// messages are dropped by the APP_JACK_USB test.
int on_usb(UW msg, UW p1, UW p2)
{
    if (msg == HMSG_USB_DETECT_CONNECT) {
        if (app_status.jack_flags & APP_JACK_USB)
            return 0;
        app_status.jack_flags |= APP_JACK_USB;
        app_status.usb_mode_pending = 0;
        // Cancels the power-off countdown that an earlier disconnect may have started while
        // recording was current.
        app_timer_unregister(1, cardv_usb_off_countdown_cb);
        // Product behaviour: with preference byte 0x48 at 0 the card is offered to the USB host
        // at once, without asking the user.
        if (app_pref && app_pref[PREF_USB_MODE] == 0)
            cardv_usb_msc_enable(1);
        else
            forward(HMSG_USB_CHOOSE_MODE, 0, 0);
        return 0;
    }
    log_printf("##########HMSG_USB_DETECT_REMOVE############\n");
    // Saved because the switch requested below may change app_mgr.current, while the playback test
    // must refer to the application that was running when the message came.
    const INT at_arrival = app_mgr.current;
    if (app_status.jack_flags & APP_JACK_USB) {
        app_status.jack_flags &= static_cast<UB>(~APP_JACK_USB);
        app_status.usb_mode_pending = 0;
        log_printf("\n-----> LINE=%d\n", 1792);
        if (at_arrival == cardv_app_ids.usb)
            app_util_switch_app(cardv_app_ids.power_off);
    }
    // No further switch is requested, and HMSG_USB_REMOVED_APP is not sent in these cases.
    if (app_status.usb_switch_held || at_arrival == cardv_app_ids.playback)
        return 0;
    // Taken before the switches below, so that the removal notice at the end reaches this
    // application and not the one being switched to.
    app_descriptor *taken = current();
    if (is_current(cardv_app_ids.rec)) {
        if (app_mgr_is_idle())
            app_util_switch_app(cardv_app_ids.power_off);
        // A value of 1 powers off without delay; otherwise a countdown starts, which plugging USB
        // in again unregisters.
        if (app_status.usb_power_off == 1)
            app_util_switch_app(cardv_app_ids.power_off);
        else
            app_timer_register(1, cardv_usb_off_countdown_cb);
    } else {
        app_util_switch_app(cardv_app_ids.power_off);
    }
    if (taken && taken->on_message)
        taken->on_message(HMSG_USB_REMOVED_APP, 0, 0);
    (void)p1;
    (void)p2;
    return 0;
}

// Tears down the boot task in a fixed order: the task is terminated before it is deleted, since
// the kernel deletes only dormant tasks, and its flag and stack go only once nothing can run on
// them. Clearing running makes a second call do nothing.
void end_boot_mgr()
{
    if (!app_boot_mgr.running)
        return;
    ter_tsk(app_boot_mgr.task);
    del_tsk(app_boot_mgr.task);
    del_flg(app_boot_mgr.flag);
    app_boot_mgr.running = 0;
    if (app_boot_mgr.stack_raw)
        rel_mpl_align_buf_heap(app_boot_mgr.stack_raw, 1);
    app_boot_mgr.stack = app_boot_mgr.stack_raw = nullptr;
    // Release put off by HMSG_ZOOM_STOPPED, because the boot task could still have been using the
    // logo buffers; by now that task is gone.
    if (logo_release_pending) {
        logo_release_pending = false;
        app_boot_mgr_release_logo();
    }
}

// Indexed by the distance of the message from HMSG_DEV_VOUT_FIRST, so the order must follow the
// message codes, and the range up to HMSG_DEV_VOUT_LAST must not exceed nine entries.
const char *const vout_names[9] = {"1080P", "1080P half", "1080I", "1080P24", "720P", "720P half", "720P24", "SDP", "SDI"};

int on_framework(UW msg, UW p1, UW p2)
{
    switch (msg) {
    case HMSG_STOP_APP_COMPLETE:
        log_printf_color(4, "HMSG_STOP_APP_COMPLETE");
        app_status.stop_pending = 0;
        app_stop_notify();
        return 0;
    case HMSG_BOOT_MGR_DONE: end_boot_mgr(); return 0;
    case HMSG_RESERVED_208: return 0;
    case HMSG_BOOT_STAGE1: cardv_set_sys_flag1(); return forward(msg, p1, p2);
    case HMSG_BOOT_STAGE2: cardv_config_record_format(); return forward(msg, p1, p2);
    case HMSG_BOOT_STAGE3:
        // The flag prevents a second registration if the playback applications are already there;
        // the application gets the stage message either way.
        if (!(app_status.boot_flags & APP_BOOT_PB_REGISTERED))
            cardv_register_playback_apps();
        return forward(msg, p1, p2);
    case HMSG_ZOOM_STOPPED:
        // Only a positive id denotes an existing cyclic handler. It is stopped, deleted and set to
        // 0, so a repeated message does not delete it twice.
        if (app_core_state.zoom_poll_cyc > 0) {
            stp_cyc(app_core_state.zoom_poll_cyc);
            del_cyc(app_core_state.zoom_poll_cyc);
            app_core_state.zoom_poll_cyc = 0;
        }
        app_core_state.zoom_poll_active = 0;
        // Without a logo on screen there are no logo buffers to release; the backlight is switched
        // on here only if the boot parameters disable the logo.
        if (!(app_status.boot_flags & APP_BOOT_LOGO_SHOWN)) {
            if (cmdline_exists("logo", "disable"))
                app_disp_set_backlight(2, 1);
            return 0;
        }
        // The GUI channel and its colour table are set before the backlight comes on, so the panel
        // is not lit with the earlier setup.
        app_gui_switch_channel(2);
        app_disp_load_osd_clut();
        app_disp_set_backlight(2, 1);
        // the boot manager task may not have drawn the logo yet: its buffers go when it ends
        if (app_boot_mgr.running)
            logo_release_pending = true;
        else
            app_boot_mgr_release_logo();
        return 0;
    case HMSG_POWER_OFF:
        // With this set to 1 the application receives the request and decides; otherwise the
        // switch to power-off is made at once.
        if (app_status.power_off_confirm == 1)
            return forward(msg, p1, p2);
        app_util_switch_app(cardv_app_ids.power_off);
        return 0;
    case HMSG_AV_JACK_TO_PB:
        if (cmdline_exists("tv", "disable")) {
            log_printf("Encode mode under TV is disabled by boot parameters");
            return 0;
        }
        app_status.av_jack_to_playback = static_cast<UB>(p1);
        log_printf_color(2, "plug the av jack and switch to playback = %d", static_cast<int>(p1));
        // Turning the function off also drops the playback lock, as the toggle in on_dev does.
        if (p1 == 0) app_status.pb_mode_lock = 0;
        return 0;
    case HMSG_BG_CALIB: app_async_calib(p1); return 0;
    default: return forward(msg, p1, p2);
    }
}

const char *csc_name(int pc) { return pc ? "PC color type" : "TV color type"; }

void setup_both_channels()
{
    app_disp_ch_setup(1);
    app_disp_ch_setup(2);
}

// The display rotation test: a new index rotates the LCD's GUI (in the thumbnail pages, or
// with system mode 5, only the GUI, and the page sees the request) or the LCD and its GUI.
int dev_rotate(UW msg, UW p1, UW p2)
{
    // Repeating the index in force does nothing, so a test has to send a different index to see an
    // effect.
    if (p1 == app_status.rotate_index)
        return 0;
    const int panel = app_disp_lcd_panel_mode();
    if (panel < 0)
        return -1;   // no display library: nothing rotated, the index kept
    app_status.rotate_index = static_cast<UB>(p1);
    log_printf("[Dev test] Rotate mode index: %d", static_cast<int>(p1));
    const UW flip = app_util_get_lcd_flip(static_cast<UW>(panel));
    if (is_current(cardv_app_ids.thumb) || (app_pref && app_pref[PREF_SYS_MODE] == 5)) {
        app_gui_rotate(APP_DCHAN, flip);
        app_gui_flush(APP_FCHAN, 0);
        app_gui_flush(APP_DCHAN, 0);
        return forward(msg, p1, p2);
    }
    app_disp_set_rotation(APP_DCHAN, flip);
    app_gui_rotate(APP_DCHAN, flip);
    app_gui_flush(APP_FCHAN, 0);
    app_gui_flush(APP_DCHAN, 0);
    return 0;
}

int on_dev(UW msg, UW p1, UW p2)
{
    if (msg >= HMSG_DEV_VOUT_FIRST && msg <= HMSG_DEV_VOUT_LAST) {
        // The range test above keeps the index inside vout_names: HMSG_DEV_VOUT_FIRST + 4 gives 4,
        // "720P". The index is stored before channel 1 is set up again.
        const UW i = msg - HMSG_DEV_VOUT_FIRST;
        log_printf("[Fixed vout mode] Display mode: %s", vout_names[i]);
        app_status.vout_mode_index = static_cast<UB>(i);
        app_disp_ch_setup(1);
        return 0;
    }
    switch (msg) {
    case HMSG_DEV_THM_TV:
        // Switches between 0, single scene, and 3, multi scene; any other non-zero value also goes
        // back to 0.
        if (app_status.tv_disp_mode) {
            app_status.tv_disp_mode = 0;
            log_printf_color(2, "Thumbnail mode : Single scene on TV");
        } else {
            app_status.tv_disp_mode = 3;
            log_printf_color(2, "Thumbnail mode : Multi scene on TV");
        }
        app_set_tv_thumb_mode(app_status.tv_disp_mode);
        return 0;
    case HMSG_DEV_JACK_SWITCH_PB:
        if (cmdline_exists("tv", "disable")) {
            log_printf("Encode mode under TV is disabled by boot parameters");
            return 0;
        }
        app_status.av_jack_to_playback ^= 1;
        if (app_status.av_jack_to_playback) {
            log_printf_color(2, "Enable the function that plug the av jack and switch to playback");
        } else {
            log_printf_color(1, "Disable the function that plug the av jack and switch to playback");
            app_status.pb_mode_lock = 0;
        }
        return 0;
    case HMSG_USER_APP_EXIT:
        log_printf_color(4, "HMSG_USER_APP_EXIT");
        return forward(msg, p1, 0);
    case HMSG_DEV_OSD_BMP:
        log_printf("[OSD bitmap] Save OSD on chan %d", static_cast<int>(p1));
        app_disp_save_osd(static_cast<int>(p1));
        return 0;
    case HMSG_DEV_CSC_VIN: {
        // A negative result ends the test before the display, the preview or the channels are
        // touched. Otherwise the display takes the new colour type first, then the preview
        // restarts and both channels are set up again.
        const int pc = app_img_vin_csc_toggle();
        if (pc < 0)
            return -1;
        app_disp_set_vin_csc(pc);
        log_printf("[CSC test] Vin color space: %s", csc_name(pc));
        app_img_preview_restart(app_status.app_type != 0 ? 1 : 0);
        setup_both_channels();
        return 0;
    }
    case HMSG_DEV_CSC_VOUT: {
        const int pc = app_disp_csc_toggle();
        if (pc < 0)
            return -1;
        log_printf("[CSC test] Vout color space: %s", csc_name(pc));
        setup_both_channels();
        return 0;
    }
    case HMSG_DEV_RES_LIMIT:
        // The limit is toggled only in system mode 3, but the application gets the message in
        // every mode.
        if (app_pref && app_pref[PREF_SYS_MODE] == 3) {
            const UB limit = app_video_get_res_limit() ? 0 : 1;
            app_video_set_res_limit(limit);
            log_printf(limit ? "Set video res limitation!" : "Not set video res limitation!");
        }
        return forward(msg, p1, p2);
    case HMSG_DEV_DISP_ROTATE:
        return dev_rotate(msg, p1, p2);
    case HMSG_DEV_DEBUG_DUMP:
        // Bit 0x40 alone decides the direction. Switching off clears 0x80 with it, so 0xc1 becomes
        // 0x01; the two low bits, which on_storage reads, are kept.
        if (app_status.debug_flags & 0x40u) {
            app_status.debug_flags &= static_cast<UB>(~0xc0u);
            log_printf("[Debug dump] Debug dump off");
        } else {
            app_status.debug_flags |= 0x40u;
            log_printf("[Debug dump] Debug dump on");
        }
        return 0;
    default:
        return forward(msg, p1, p2);
    }
}

}  // namespace

// Expects an array of at least APP_MD_REGIONS entries and handles each region separately. A start
// is acted on directly, while an end only registers a timer callback; other event values are
// ignored.
extern "C" int app_md_event_cb(const app_md_event_state *states)
{
    for (int i = 0; i < APP_MD_REGIONS; i++) {
        if (states[i].event == 1) {
            log_printf("MD_MOTION_START: %d", i);
            cardv_motion_start(i);
        } else if (states[i].event == 2) {
            log_printf("MD_MOTION_END: %d", i);
            app_timer_register(1, cardv_motion_end_cb);
        }
    }
    return 0;
}

// Sends one message to its handler. It returns 1 only for HMSG_EXIT, which ends app_msg_loop; the
// handlers' own results are discarded, so a -1 from an application does not stop the loop.
extern "C" int app_handle_msg(UW msg, UW p1, UW p2)
{
    if (app_status.profiling_on)
        app_profile_msg(msg);
    key_preprocess(msg);
    if (msg == HMSG_EXIT) {
        log_printf("Exit handler application!");
        return 1;
    }
    const UW family = msg & FAMILY_MASK;
    if (family == HMSG_KEY_BASE)
        on_key(msg, p1, p2);
    else if (msg == HMSG_POWER_REMOVED) {
        // Both power messages act only on a real change of source, so a repeated one does not
        // start the debounce again.
        if (app_status.power_source == APP_POWER_EXTERNAL) {
            app_status.power_source = APP_POWER_BATTERY;
            app_power_jack_debounce_start();
        }
    } else if (msg == HMSG_POWER_CONNECTED) {
        if (app_status.power_source == APP_POWER_BATTERY) {
            app_status.power_source = APP_POWER_EXTERNAL;
            app_power_jack_debounce_start();
        }
    } else if (family == (HMSG_HDMI_IN & FAMILY_MASK))
        on_jack(msg, p1, p2);
    else if (family == HMSG_AUDIO_JACK_BASE)
        on_audio_jack(msg, p1, p2);
    else if (family == HMSG_STORAGE_BASE)
        on_storage(msg, p1, p2);
    else if (msg == HMSG_MOVIE_RECOVERY) {
        // Set even when the switch below cannot be made now; from then on it also suppresses the
        // card status check in on_storage.
        app_status.debug_flags |= 1u;
        if (app_mgr_is_idle() && app_mgr_find_busy() == 0)
            app_util_switch_app(cardv_app_ids.recovery);
    } else if (family == 0xc1000000u)
        on_dcf(msg, p1, p2);
    else if (msg == HMSG_USB_DETECT_CONNECT || msg == HMSG_USB_DETECT_REMOVE)
        on_usb(msg, p1, p2);
    else if (msg == HMSG_FIRST_FRAME_LCD) {
        app_disp_irq_release(p1);
        if (app_pref) app_disp_set_flip_lcd(app_pref[PREF_VIN_MODE], app_pref[PREF_DISP_OPTION]);
        // The flip and the flush come before the backlight, so the GUI is already updated when the
        // panel lights up.
        app_gui_flush(APP_DCHAN, 0);
        if (app_status.backlight_on == 1)
            app_disp_set_backlight(2, 1);
    } else if (msg == HMSG_FIRST_FRAME_TV) {
        if (app_pref) app_disp_set_flip_tv(app_pref[PREF_VIN_MODE], app_pref[PREF_DISP_OPTION]);
        app_gui_flush(APP_FCHAN, 0);
    } else if (msg >= HMSG_TIMER_BASE && msg < HMSG_TIMER_BASE + APP_TIMER_GROUPS)
        app_timer_tick(static_cast<int>(p1));
    else if (family == 0xf0010000u)
        on_framework(msg, p1, p2);
    else if (family == 0xf0ff0000u)
        on_dev(msg, p1, p2);
    else
        forward(msg, p1, p2);
    return 0;
}

extern "C" void app_msg_loop(void)
{
    // Done once, before the first message is taken.
    app_image_idsp_init();
    for (;;) {
        mq_msg *m = nullptr;
        // A failed receive or an empty message is simply tried again; the loop ends only through
        // app_handle_msg.
        if (app_msgq_rcv(&m) != 0 || !m)
            continue;
        // The fields are copied so that the message can be given back before it is handled.
        // Handlers may sleep or post new messages, and none of them should hold a queue buffer
        // meanwhile; m must not be used after the release.
        const UW msg = m->msg_id, p1 = m->param[0], p2 = m->param[1];
        mq_msg_rel(m);
        if (app_handle_msg(msg, p1, p2))
            return;
    }
}
