// Stand-ins for the application services that are not built yet (see app3/standins.h). They are
// weak, so that a test can put a scripted service in the place of one.
#include <core/print.h>

#include "app3/standins.h"
#include "app3/app_playback.h"

namespace {

int not_built(const char *name)
{
    log_printf("%s not built", name);
    return -1;
}

}  // namespace

// These three are ordinary definitions, not weak ones: a second definition elsewhere would be a
// link error. They start as zero, and nothing here changes them.
UB cardv_card_inserted;
UB cardv_desktop_busy;
menu_adjust_state_rec menu_adjust_state;

extern "C" __attribute__((weak)) int calib_framework_init(void) { return not_built("calib_framework_init"); }
extern "C" __attribute__((weak)) int calib_apply_sites(UW) { return not_built("calib_apply_sites"); }
extern "C" __attribute__((weak)) int calib_card_step(int) { return not_built("calib_card_step"); }
extern "C" __attribute__((weak)) int calib_postproc_register(void) { return not_built("calib_postproc_register"); }
extern "C" __attribute__((weak)) int app_rec_preview_bitmap_register(app_gui_pv_fn, app_gui_pv_fn)
{
    // Both functions passed in are dropped: neither is kept or called.
    return not_built("app_rec_preview_bitmap_register");
}
extern "C" __attribute__((weak)) int app_rec_preview_bitmap_enable(int, UW) { return not_built("app_rec_preview_bitmap_enable"); }
extern "C" __attribute__((weak)) int app_disp_load_osd_clut(void) { return not_built("app_disp_load_osd_clut"); }
extern "C" __attribute__((weak)) int app_disp_save_osd(int) { return not_built("app_disp_save_osd"); }
extern "C" __attribute__((weak)) int app_disp_set_vin_csc(int) { return not_built("app_disp_set_vin_csc"); }
extern "C" __attribute__((weak)) int app_disp_csc_toggle(void) { return not_built("app_disp_csc_toggle"); }
extern "C" __attribute__((weak)) int app_img_preview_restart(int) { return not_built("app_img_preview_restart"); }
extern "C" __attribute__((weak)) int app_lens_zoom_stopped(void) { return not_built("app_lens_zoom_stopped"); }
extern "C" __attribute__((weak)) int app_gui_switch_channel(int) { return not_built("app_gui_switch_channel"); }
// A caller that uses the result as a number gets -1 here, so it has to test for a negative value
// first.
extern "C" __attribute__((weak)) int app_lens_panel_delay_ms(void) { return not_built("app_lens_panel_delay_ms"); }
extern "C" __attribute__((weak)) int app_shell_app_register(void) { return not_built("app_shell_app_register"); }
extern "C" __attribute__((weak)) int app_stop_notify(void) { return not_built("app_stop_notify"); }
extern "C" __attribute__((weak)) int cardv_apply_preferences(void) { return not_built("cardv_apply_preferences"); }
extern "C" __attribute__((weak)) int cardv_register_apps(void) { return not_built("cardv_register_apps"); }
extern "C" __attribute__((weak)) int cardv_register_hooks(void) { return not_built("cardv_register_hooks"); }
extern "C" __attribute__((weak)) int cardv_batt_full_notify(void) { return not_built("cardv_batt_full_notify"); }
// Answers 0 rather than -1, so a caller that tests the result for non-zero takes it as no. Nothing
// is logged, however often it is asked.
extern "C" __attribute__((weak)) int cardv_module_enabled(void) { return 0; }
extern "C" __attribute__((weak)) int cardv_module_op(UW, UW, UW) { return not_built("cardv_module_op"); }
extern "C" __attribute__((weak)) int cardv_gui_start(void) { return not_built("cardv_gui_start"); }
// The record and photo libraries do not take a capture request from playback yet.
extern "C" __attribute__((weak)) int app_pback_give_capture(UW, UW, const pb_capture_request *)
{
    // The request is not read, so nothing of it is kept and a null pointer makes no difference.
    return not_built("app_pback_give_capture");
}
extern "C" __attribute__((weak)) int cardv_register_playback_apps(void) { return not_built("cardv_register_playback_apps"); }
extern "C" __attribute__((weak)) int cardv_system_init(void) { return not_built("cardv_system_init"); }
extern "C" __attribute__((weak)) int cardv_display_mode_init(void) { return not_built("cardv_display_mode_init"); }
extern "C" __attribute__((weak)) int cardv_config_record_format(void) { return not_built("cardv_config_record_format"); }
extern "C" __attribute__((weak)) int cardv_set_sys_flag1(void) { return not_built("cardv_set_sys_flag1"); }
extern "C" __attribute__((weak)) int cardv_power_key(int) { return not_built("cardv_power_key"); }
extern "C" __attribute__((weak)) int cardv_usb_msc_enable(int) { return not_built("cardv_usb_msc_enable"); }
extern "C" __attribute__((weak)) int cardv_gsensor_screen_close(void) { return not_built("cardv_gsensor_screen_close"); }
extern "C" __attribute__((weak)) int cardv_gpio36_on_no_tv(void) { return not_built("cardv_gpio36_on_no_tv"); }
extern "C" __attribute__((weak)) int cardv_gps_init(void) { return not_built("cardv_gps_init"); }
// The buffer is left as it was. A caller must look at the result before it reads the text, or it
// reads its own old bytes.
extern "C" __attribute__((weak)) int cardv_gps_get_rmc(char *, UW) { return not_built("cardv_gps_get_rmc"); }
extern "C" __attribute__((weak)) int cardv_motion_start(int) { return not_built("cardv_motion_start"); }
// The callbacks from here on return nothing, so they have no way to report a failure; they ignore
// their argument and stay silent in the log.
extern "C" __attribute__((weak)) void cardv_screen_off_cb(int) {}
extern "C" __attribute__((weak)) void cardv_auto_power_off_cb(int) {}
extern "C" __attribute__((weak)) void cardv_usb_off_countdown_cb(int) {}
extern "C" __attribute__((weak)) void cardv_led_blink_cb(int) {}
extern "C" __attribute__((weak)) void cardv_card_check_cb(int) {}
extern "C" __attribute__((weak)) void cardv_motion_end_cb(int) {}
