// Services of the application that are not built yet: the card manager, the buttons, the power
// and jack monitors, the record, DCF, format, image, photo, the rest of the display, GUI and lens libraries, the
// calibration layer and the car recorder application. Until each is built, its calls here fail
// as a service that nobody registered does: they print "<name> not built" and answer -1. The
// car recorder's timer callbacks have nothing to fail: they do nothing. Whoever builds a service
// removes its lines here.
#pragma once

#include <itron.h>

#include "app3/app_disp.h"
#include "app3/app_gui.h"
#include "app3/app_image.h"
#include "app3/app_img_param.h"
#include "app3/app_md.h"
#include "app3/app_rec.h"

#ifdef __cplusplus
extern "C" {
#endif

// Card manager: app3/card.h. DCF configuration and storage commands: app3/app_dmf.h.
// Calibration.
int calib_framework_init(void);
int calib_apply_sites(UW stage);
int calib_card_step(int slot);
int calib_postproc_register(void);
// Monitors.
int app_util_poll_jack(int jack);
int app_battery_monitor_start(void);
int app_power_jack_debounce_start(void);
int cardv_batt_full_notify(void);
// The car recorder's processing module (its operation slot: (1, 0, 0) pauses it, (0x57, 0, 0)
// resumes it), which the night-mode switch pauses while the recording restarts.
int cardv_module_enabled(void);
int cardv_module_op(UW op, UW a, UW b);
// Libraries.
// The image library (app3/app_image.h, with its parameters app3/app_img_param.h: the sensor's
// parameter module and colour-table list are stand-ins there) and the GUI library (app3/app_gui.h:
// the record library's preview-bitmap service is a stand-in there).
int app_disp_load_osd_clut(void);
int app_disp_save_osd(int channel);
int app_disp_set_vin_csc(int pc_range);
int app_disp_csc_toggle(void);           // the new display colour type: 0 TV, 1 PC; or < 0
int app_img_preview_restart(int video);  // 1 the video preview, 0 the photo preview
int app_lens_zoom_stopped(void);         // 1 the zoom motor is at rest, 0 it moves; < 0 no lens
int app_gui_switch_channel(int channel);
int app_lens_panel_delay_ms(void);
// The lens driver's zoom status record (eight words; word 1 the current zoom point).
int app_shell_app_register(void);
// The system layer.
int app_stop_notify(void);
// The car recorder application.
int cardv_apply_preferences(void);
int cardv_register_apps(void);
int cardv_register_hooks(void);
int cardv_gui_start(void);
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
// The latest RMC sentence the GPS receiver stored (without CR and LF), at most size - 1
// characters and a NUL into out; 0, or negative when there is none.
int cardv_gps_get_rmc(char *out, UW size);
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
