// The display library: the camera's two display channels, FCHAN (channel 1: a TV, HDMI or a
// second LCD panel, display-service id 1) and DCHAN (channel 2: the built-in LCD panel, id 0), on
// top of the display service (VQP_display_cmd). It picks each channel's device from the jacks and
// a mode the device can show, sets the channels up, starts and stops them, switches the video
// system of both with fall-backs, posts the first-frame messages (0xe8020001, 0xe8020002) and the
// HDMI plug messages, and wraps the other display commands per channel. Channel selections are
// masks: bit 0 FCHAN, bit 1 DCHAN. Results: 0 (or a value) for success, -1 for failure.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

struct d1_chan;   // the display service's channel record (dispmw/d1.h)

#define APP_FCHAN 0x1u   // display channel masks: channel 1 (TV, HDMI or a second panel)
#define APP_DCHAN 0x2u   // channel 2 (the built-in LCD panel)

// Output devices.
#define APP_DISP_LCD 0
#define APP_DISP_TV 1
#define APP_DISP_HDMI 2
#define APP_DISP_NONE 0xff
// Device preferences of app_disp_select_device besides 0 (second panel), 1 (TV), 2 (HDMI).
#define APP_DISP_PREF_AUTO 0xfe
// Answer bits of app_disp_select_device.
#define APP_DISP_F_NONE 0x1
#define APP_DISP_F_SAME 0x2
#define APP_DISP_D_NONE 0x4
#define APP_DISP_D_SAME 0x8
// Channel flags.
#define APP_DISP_ENABLED 0x01
#define APP_DISP_HD 0x04

// The channel information handed to the display service's set-up (the device configuration
// record it takes: device, mode, aspect, option).
typedef struct app_disp_chan_info {
    W device;        // APP_DISP_*
    W mode_id;
    W aspect;        // 0x403, 0x1009 or the panel's
    W second_jack;   // 1 when the TV was found on the second video jack
} app_disp_chan_info;


int app_disp_init(void);
// What the boot manager asks first: the channel records, the built-in panel selected and
// initialised, both channels enabled.
int app_disp_lib_defaults(void);
int app_disp_enable(UW mask);
int app_disp_disable(UW mask);
int app_disp_is_enabled(UW mask);
int app_disp_is_hd(UW mask);
int app_disp_get_chan_id(int channel);
int app_disp_get_chan_device(int channel);   // 0xff when off (or unknown)
int app_disp_get_mode_id(int channel);
int app_disp_get_chan_info(int channel, app_disp_chan_info *out);
int app_disp_get_mixer(int channel, W *a, W *b);
int app_disp_set_mixer(UW mask, W a, W b);
int app_disp_get_preset(int channel);
int app_disp_set_preset(int channel, UB value);
int app_disp_get_rotation(UW mask);
int app_disp_get_flip(UW mask);
// The HDMI capability mask the last device choice read (bit n: mode id n supported).
UW app_disp_get_hdmi_caps(void);

int app_disp_select_device(UW mask, UW preference);
int app_disp_select_mode(UW mask, W mode_id);
int app_disp_setup(UW mask);
int app_disp_osd_setup(UW mask);
int app_disp_osd_mixer(UW mask, W a, W b);
int app_disp_dual_switch(W *fchan_result, W *dchan_result);
int app_disp_switch_system_type(W mode_id);
int app_disp_start(UW mask, UW value);
int app_disp_stop(UW mask, UW value);
int app_disp_start_all(void);
// A channel brought up as the application does it: its device chosen automatically, started,
// its mode (the panel's, or the status record's display mode index) chosen and set up.
int app_disp_ch_setup(int channel);
// 1 when the channel has an output device, 0 when not, -1 for another channel.
int app_disp_ch_has_device(int channel);

int app_disp_lcd_irq_setup(void);
int app_disp_tv_irq_setup(void);
int app_disp_irq_release(UW mask);
void app_disp_hotplug_cb(int state);

void app_disp_set_rotation_lock(int locked);
int app_disp_get_rotation_lock(void);
int app_disp_set_rotation(UW mask, UW rotation);
int app_disp_set_flip_tv(UB rotation, UB flip);
int app_disp_set_flip_lcd(UB rotation, UB flip);
int app_disp_check_vout_state(int channel, UW value);
// The display service's channel record (0xb700101d).
int app_disp_get_vout_info(int channel, struct d1_chan *out);
// The device size, then the picture area: width, height, width, height.
int app_disp_get_vout_size(int channel, UW out[4]);
int app_disp_set_osd_clut3(UW mask, UW a, UW b, UW c);
int app_disp_set_mixer_cfg(UW mask, const void *config);
int app_disp_hdmi_to_encoder(UW value);
// The built-in panel: its mode id (-1 without a panel) and size.
int app_disp_lcd_panel_mode(void);
int app_disp_lcd_panel_size(UW *width, UW *height);
// The LCD backlight of the masked channels that show an LCD: off at once, on after the panel's
// power-on delay (ticks of timer group 5).
int app_disp_set_backlight(UW mask, int on);

// One-command wrappers.
int app_disp_raw_setup(int channel, const app_disp_chan_info *rec);
int app_disp_raw_start(UW mask, UW value);
int app_disp_raw_stop(UW mask, UW value);
int app_disp_cmd_1015(int channel, UW value);
int app_disp_cmd_1016(UW mask);
int app_disp_cmd_100e(UW mask, UW value);
int app_disp_cmd_100f(UW mask);
int app_disp_cmd_1010(UW mask, UW a, UW b);
int app_disp_cmd_1028(int channel, UW value);
int app_disp_cmd_1033(UW value);
int app_disp_cmd_1040(UW mask, UW value);
int app_disp_cmd_1041(UW mask, UW a, UW b);
int app_disp_cmd_1042(UW mask, UW value);
int app_disp_cmd_1043(UW mask, UW value);
int app_disp_cmd_1044(UW mask, UW a, UW b);
int app_disp_cmd_1045(UW mask, UW value);
int app_disp_cmd_1040_1045(UW mask, UW a, UW b);
int app_disp_cmd_1009(UW value);
int app_disp_cmd_1047(UW value);
int app_disp_plane_set(UW value, UW plane, UW param);
int app_disp_plane_cmd(UW value, UW plane);
int app_disp_plane_raw(UW a, UW b, UW c);
int app_disp_cmd_1032_set(UW mask, UW value);
int app_disp_cmd_1032_clear(UW mask);
int app_disp_listen(void);

#ifdef __cplusplus
}
#endif
