// Scripted stand-ins of the tests: the services of the application not built yet, recording
// their calls (see app_fixture.h); they take the place of the firmware's weak stand-ins.
#include <string>

#include "app_fixture.h"

using apptest::standin_log;

namespace {

int rec(const char *name, long a = 0, long b = 0)
{
    return standin_log::get().call(std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")", name);
}

}  // namespace

// The display library's entries the framework calls are wrapped too (-Wl,--wrap): recorded, in
// place of the library.

// The card manager's entries the framework calls are wrapped (-Wl,--wrap): each call is
// recorded, then the real card manager runs.
extern "C" {
int __real_app_card_set_blocked(int slot, int blocked);
int __real_app_card_insert(int slot);
int __real_app_card_remove(int slot);
int __real_app_card_active(void);
int __real_app_card_find_next(void);
int __real_app_card_insert_in_progress(void);
int __real_app_card_init(void);
int __wrap_app_card_set_blocked(int slot, int blocked)
{
    rec("app_card_set_blocked", slot, blocked);
    return __real_app_card_set_blocked(slot, blocked);
}
int __wrap_app_card_insert(int slot)
{
    rec("app_card_insert", slot);
    return __real_app_card_insert(slot);
}
int __wrap_app_card_remove(int slot)
{
    rec("app_card_remove", slot);
    return __real_app_card_remove(slot);
}
int __wrap_app_card_active(void)
{
    rec("app_card_active");
    return __real_app_card_active();
}
int __wrap_app_card_find_next(void)
{
    rec("app_card_find_next");
    return __real_app_card_find_next();
}
int __wrap_app_card_insert_in_progress(void)
{
    rec("app_card_insert_in_progress");
    return __real_app_card_insert_in_progress();
}
}
extern "C" int cardv_usb_msc_enable(int on) { return rec("cardv_usb_msc_enable", on); }
extern "C" int cardv_power_key(int pressed) { return rec("cardv_power_key", pressed); }
extern "C" int app_sound_play(UW sound, int start) { return rec("app_sound_play", static_cast<long>(sound), start); }
extern "C" void cardv_screen_off_cb(int arg) { rec("cardv_screen_off_cb", arg); }
extern "C" void cardv_auto_power_off_cb(int arg) { rec("cardv_auto_power_off_cb", arg); }

// The start-up's services, for the main function's test.
namespace {
int power_on_start()
{
    rec("power_on_start");
    apptest::test_app(1).gflags |= APP_GF_INIT | APP_GF_ON | APP_GF_READY;
    return 0;
}
int power_on_stop() { return 0; }
int power_on_msg(UW m, UW, UW) { return rec("power_on_msg", static_cast<long>(m)); }
int rec_start()
{
    rec("rec_start");
    apptest::test_app(2).gflags |= APP_GF_INIT | APP_GF_ON | APP_GF_READY;
    return 0;
}
}  // namespace

extern "C" int cardv_register_apps(void)
{
    apptest::test_app(1) = app_descriptor{0, 1, 0, 0, 0, 0, 0, power_on_start, power_on_stop, power_on_msg};
    apptest::test_app(2) = app_descriptor{0, 1, 0, 0, 0, 0, 0, rec_start, power_on_stop, power_on_msg};
    cardv_app_ids.power_on = app_mgr_register(&apptest::test_app(1));
    cardv_app_ids.rec = app_mgr_register(&apptest::test_app(2));
    return rec("cardv_register_apps");
}
extern "C" int __wrap_app_card_init(void)
{
    const bool loaded = app_pref && (app_pref[0] | app_pref[1] << 8) == APP_PREF_VERSION;
    rec("app_card_init", loaded);
    return __real_app_card_init();
}
// The lens: its capability byte as scripted (0: neither zoom nor focus), where the binary wraps
// app_lens_info.
extern "C" int __wrap_app_lens_info(UB *first)
{
    *first = static_cast<UB>(rec("app_lens_info"));
    return 0;
}
// The framework tests script whether the lens has a zoom (the library's own answer asks the lens
// driver): their binary wraps app_lens_has_zoom.
extern "C" int __wrap_app_lens_has_zoom(void) { return rec("app_lens_has_zoom"); }
extern "C" int app_lens_zoom_stopped(void) { return rec("app_lens_zoom_stopped"); }
extern "C" int app_gui_switch_channel(int ch) { return rec("app_gui_switch_channel", ch); }
extern "C" int app_lens_panel_delay_ms(void) { return 300; }
extern "C" int __wrap_app_disp_set_backlight(UW mask, int on)
{
    SYSTIM t{};
    get_tim(&t);
    return rec("app_disp_set_backlight", static_cast<long>(mask), static_cast<long>(t.ltime));
}
extern "C" int app_util_poll_jack(int jack) { return rec("app_util_poll_jack", jack); }

// Motion detection: the regions as set, and the callback the core registered.
app_md_event_fn apptest_md_cb;
extern "C" int app_md_register_cb(app_md_event_fn cb)
{
    apptest_md_cb = cb;
    return rec("app_md_register_cb");
}
extern "C" int app_md_init(void) { return rec("app_md_init"); }
extern "C" int app_md_set_roi(UW index, const app_md_roi_cfg *c)
{
    return standin_log::get().call("app_md_set_roi(" + std::to_string(index) + ": " + std::to_string(c->col) + "," +
                                       std::to_string(c->row) + " " + std::to_string(c->width) + "x" +
                                       std::to_string(c->height) + " " + std::to_string(c->valid) + "," +
                                       std::to_string(c->threshold) + "," + std::to_string(c->sensitivity) + ")",
                                   "app_md_set_roi");
}
extern "C" int cardv_motion_start(int region) { return rec("cardv_motion_start", region); }

// The display and image library calls of the development requests: recorded; without a
// scripted answer they fail as the firmware's stand-ins do.
namespace {
int rec_or_not_built(const char *name, long a = 0, long b = 0)
{
    const bool scripted = standin_log::get().results.count(name) != 0;
    const int r = rec(name, a, b);
    if (scripted) return r;
    log_printf("%s not built", name);
    return -1;
}
}  // namespace
extern "C" int app_disp_save_osd(int ch) { return rec_or_not_built("app_disp_save_osd", ch); }
extern "C" int app_disp_set_vin_csc(int pc) { return rec_or_not_built("app_disp_set_vin_csc", pc); }
extern "C" int app_disp_csc_toggle(void) { return rec_or_not_built("app_disp_csc_toggle"); }
extern "C" int __wrap_app_disp_lcd_panel_mode(void) { return rec_or_not_built("app_disp_lcd_panel_mode"); }
extern "C" int __wrap_app_disp_set_rotation(UW mask, UW flip) { return rec_or_not_built("app_disp_set_rotation", long(mask), long(flip)); }
extern "C" int __wrap_app_img_vin_csc_toggle(void) { return rec_or_not_built("app_img_vin_csc_toggle"); }
extern "C" int app_img_preview_restart(int video) { return rec_or_not_built("app_img_preview_restart", video); }
extern "C" int __wrap_app_gui_rotate(UW mask, UW flip) { return rec_or_not_built("app_gui_rotate", long(mask), long(flip)); }
extern "C" int __wrap_app_gui_flush(UW mask, UW record) { return rec_or_not_built("app_gui_flush", long(mask), long(record)); }
extern "C" int __wrap_app_disp_ch_setup(int ch) { return rec_or_not_built("app_disp_ch_setup", ch); }

// The car recorder's processing module: its enable scripted, its operations recorded.
extern "C" int cardv_module_enabled(void) { return rec("cardv_module_enabled"); }
extern "C" int cardv_module_op(UW op, UW a, UW) { return rec("cardv_module_op", static_cast<long>(op), static_cast<long>(a)); }
