// The display steps the car recorder's sub-applications share: the LCD panel's rotation and mode
// on the channels that show it (and its on-screen display turned with it), and the re-selection of the outputs when a display jack changes
// (the picture moves to a TV or HDMI set on channel 1 and back to the built-in LCD on channel 2).
#include <core/print.h>

#include "app3/app_audio.h"
#include "app3/app_disp.h"
#include "app3/app_gui.h"
#include "app3/app_msg.h"
#include "app3/app_rec.h"
#include "app3/app_rec_codes.h"
#include "app3/applib.h"
#include "cardv/cardv.h"

namespace {

constexpr UW LAYERS_VIDEO_OSD = 0x03;   // the video and OSD layers of a channel
constexpr UW JACK_HDMI = 2, JACK_CS = 4;
constexpr UW G_FLUSH = 0, G_LAYOUT = 4;

UW mask_of(int channel) { return channel == 1 ? APP_FCHAN : APP_DCHAN; }

}  // namespace

extern "C" int cardv_lcd_rotation(void)
{
    const UW flip = app_util_get_lcd_flip(0);
    int r = 0;
    for (int ch = 1; ch <= 2; ch++)
        if (app_disp_get_chan_device(ch) == APP_DISP_LCD && app_disp_set_rotation(mask_of(ch), flip) < 0) r = -1;
    return r;
}

extern "C" int cardv_lcd_osd_rotation(void)
{
    const UW flip = app_util_get_lcd_flip(0);
    UW mask = 0;
    for (int ch = 1; ch <= 2; ch++)
        if (app_disp_get_chan_device(ch) == APP_DISP_LCD) mask |= mask_of(ch);
    return mask ? app_gui_rotate(mask, flip) : 0;
}

extern "C" int cardv_lcd_mode(void)
{
    const int mode = app_disp_lcd_panel_mode();
    if (mode < 0) return -1;
    int r = 0;
    for (int ch = 1; ch <= 2; ch++)
        if (app_disp_get_chan_device(ch) == APP_DISP_LCD && app_disp_select_mode(mask_of(ch), mode) < 0) r = -1;
    return r;
}

// The built-in LCD on channel 2 again: its mode, started, set up and lit.
static int lcd_back()
{
    app_disp_select_device(APP_DCHAN, APP_DISP_PREF_AUTO);
    const int mode = app_disp_lcd_panel_mode();
    if (mode >= 0) app_disp_select_mode(APP_DCHAN, mode);
    app_disp_start(APP_DCHAN, LAYERS_VIDEO_OSD);
    app_disp_setup(APP_DCHAN);
    return app_disp_set_backlight(APP_DCHAN, 1);
}

extern "C" int cardv_display_jack(UW msg, int (*gui)(UW, UW, UW), int tell_recorder)
{
    const UW jack = (msg >> 8) & 0xffu;
    const UB in = static_cast<UB>(msg & 1u);
    if (jack == JACK_HDMI) app_set_hdmi_jack(in);
    if (jack == JACK_CS) app_set_tv_out_state(in);
    const int dev = app_disp_select_device(APP_FCHAN, APP_DISP_PREF_AUTO);
    if (dev >= 0 && (dev & APP_DISP_F_SAME)) {
        log_printf("Display FCHAN has no changed");
        return 0;
    }
    if (!in && (jack == JACK_HDMI || jack == JACK_CS)) lcd_back();
    if (dev >= 0 && !(dev & APP_DISP_F_NONE)) {
        // A set on channel 1 shows the picture: the LCD goes dark.
        app_disp_set_backlight(APP_DCHAN, 0);
        if (tell_recorder) app_rec_fw_set(APP_RSET_DISPLAY_PATH, 0);
        app_disp_stop(APP_DCHAN, LAYERS_VIDEO_OSD);
        if (!app_status.av_jack_to_playback) {
            app_disp_ch_setup(1);
            if (gui) {
                gui(G_LAYOUT, 0, 0);
                gui(G_FLUSH, 0, 0);
            }
        }
    }
    app_audio_update_routing();
    app_hook_update_pb_lock(0);
    return 0;
}

extern "C" int cardv_tv_mode_for_playback(void)
{
    const int mode = app_get_vout_mode_id(app_status.vout_mode_index);
    return app_disp_select_mode(APP_FCHAN, mode < 0 ? 0 : mode);
}

extern "C" int cardv_audio_jack(UW msg)
{
    const UW jack = (msg >> 8) & 0xffu;
    if (jack < 1 || jack > 3) return 0;
    const UB bit = jack == 1 ? APP_JACK_AUDIO1 : jack == 2 ? APP_JACK_AUDIO2 : APP_JACK_AUDIO3;
    app_status.jack_flags = static_cast<UB>((msg & 1u) ? (app_status.jack_flags | bit) : (app_status.jack_flags & ~bit));
    return app_audio_update_routing();
}

extern "C" int cardv_lcd_video(int on)
{
    const int mode = app_disp_lcd_panel_mode();
    int r = 0;
    for (int ch = 1; ch <= 2; ch++) {
        if (app_disp_get_chan_device(ch) != APP_DISP_LCD) continue;
        const UW m = mask_of(ch);
        if (!on) {
            if (app_disp_stop(m, LAYERS_VIDEO_OSD) < 0) r = -1;
            continue;
        }
        if (mode >= 0) app_disp_select_mode(m, mode);
        if (app_disp_start(m, LAYERS_VIDEO_OSD) < 0 || app_disp_setup(m) < 0) r = -1;
    }
    return r;
}

extern "C" int cardv_restart_display_channels(void)
{
    int r = 0;
    for (int ch = 1; ch <= 2; ch++) {
        if (app_disp_get_chan_device(ch) == APP_DISP_NONE) continue;
        const UW m = mask_of(ch);
        app_disp_stop(m, LAYERS_VIDEO_OSD);
        if (app_disp_start(m, LAYERS_VIDEO_OSD) < 0 || app_disp_setup(m) < 0) r = -1;
    }
    return r;
}
