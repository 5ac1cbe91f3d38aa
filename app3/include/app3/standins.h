// Services of the application that are not built yet: the card manager, the buttons, the power
// and jack monitors, the record, DCF, format, image, photo, display, GUI and lens libraries, the
// calibration layer and the car recorder application. Until each is built, its calls here fail
// as a service that nobody registered does: they print "<name> not built" and answer -1. The
// car recorder's timer callbacks have nothing to fail: they do nothing. Whoever builds a service
// removes its lines here.
#pragma once

#include <itron.h>

#include "app3/app_rec.h"

#ifdef __cplusplus
extern "C" {
#endif

// Card manager.
int app_card_init(void);
int app_card_set_size(UW size_mb);
int app_card_format(int slot);
int app_card_insert(int slot);
int app_card_remove(int slot);
int app_card_find_next(void);
int app_card_post_insert(int card);
int app_card_status_check(int mode);
int app_card_set_blocked(int slot, int blocked);
int app_card_set_busy(int slot, int busy);
int app_card_set_index_busy(int slot, int busy);
int app_card_blocked_below_active(void);    // the blocked card below the active one, or -1
int app_card_active(void);
int app_card_clear_root_slot(void);
int app_card_insert_in_progress(void);
int app_card_clear_refreshing(int slot);
// DCF configuration and storage commands.
int app_dcf_config_setup(int a, int b, int mode);
int app_dcf_set_itm(int on);
int app_dcf_itm_enabled(void);
int app_dmf_copy_file(UW root, const char *src, const char *dst);
int app_dmf_mov_file(UW root, const char *src, const char *dst);
int app_dmf_del_file(UW root, const char *path);
int app_dmf_del_all_date_seg(UW root);
int app_dmf_del_all_obj(UW root, UW arg);
// Calibration.
int calib_apply_sites(UW stage);
int calib_card_step(int slot);
// Buttons and monitors.
int app_button_mgr_init(void);
int app_util_poll_jack(int jack);
int app_battery_monitor_start(void);
int app_power_jack_debounce_start(void);
// Libraries.
int app_format_lib_setup(int v);
int app_format_lib_set_jpeg(void);
int app_img_lib_start(void);
int app_img_lib_setup(void);
int app_disp_lib_defaults(void);
int app_disp_ch_setup(int channel);
int app_disp_start(void);
int app_disp_set_backlight(UW mask, int on);
int app_disp_irq_release(UW channel);
int app_disp_set_flip_lcd(UB rotation, UB flip);
int app_disp_set_flip_tv(UB rotation, UB flip);
int app_disp_ch_has_device(int channel);
int app_disp_load_osd_clut(void);
int app_gui_lib_init(void);
int app_gui_flush(int channel);
int app_lens_setup(void);
int app_lens_info(UB *first_byte);
int app_lens_panel_delay_ms(void);
int app_usb_vbus_state(void);
int app_audio_setup(void);
int app_sound_play(UW sound, int start);
int app_motion_setup(void);
int app_shell_app_register(void);
// The system layer.
int app_stop_notify(void);
// The car recorder application.
int cardv_apply_preferences(void);
int cardv_register_apps(void);
int cardv_register_hooks(void);
int cardv_register_playback_apps(void);
int cardv_system_init(void);
int cardv_display_mode_init(void);
int cardv_config_record_format(void);
int cardv_set_sys_flag1(void);
int cardv_power_key(int pressed);
int cardv_usb_msc_enable(int on);
int cardv_gsensor_screen_close(void);
int cardv_gpio36_on_no_tv(void);
int cardv_gps_init(void);
int cardv_motion_start(int region);
void cardv_screen_off_cb(int arg);
void cardv_auto_power_off_cb(int arg);
void cardv_usb_off_countdown_cb(int arg);
void cardv_led_blink_cb(int arg);
void cardv_card_check_cb(int arg);
void cardv_motion_end_cb(int arg);
extern UB cardv_card_inserted;
extern UB cardv_desktop_busy;

// The value-adjusting menu widget's state (the car recorder's menus own it).
typedef struct menu_adjust_state_rec {
    UW flags;                 // bit 0: the repeat is armed
    void (*repeat)(void);     // the widget's last action
} menu_adjust_state_rec;
extern menu_adjust_state_rec menu_adjust_state;

#ifdef __cplusplus
}
#endif
