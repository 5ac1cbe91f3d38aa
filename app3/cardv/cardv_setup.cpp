// The car recorder's part of the framework's start-up: its applications and hooks, the record
// format chosen from the kernel command line, and the user preferences applied at start.
#include <string.h>

#include <core/print.h>
#include <peripheral/rtc.h>
#include <system/cmdline.h>

#include "app3/applib.h"
#include "app3/app_format.h"
#include "app3/app_image.h"
#include "app3/app_rec.h"
#include "app3/app_video.h"
#include "app3/card.h"
#include "app3/standins.h"
#include "calib/calib_audio.h"
#include "calib/calib_cli.h"
#include "cardv/cardv.h"
#include "cardv/menu.h"
#include "cardv/menu_adj.h"
#include "cardv/menus.h"
#include "cardv/time_menu.h"
#include "cardv/cardv_ext.h"

cardv_ids_rec cardv_ids = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

UW fmt_container = CARDV_FMT_MOV, fmt_audio = CARDV_AUDIO_AAC;

// Applications whose own code is not built yet: registered so that the ids exist, but a start
// refuses (the manager then keeps the application it had).
int refuse(const char *name) { return cardv_not_built(name); }
int nomsg(UW, UW, UW) { return 10; }
int nostop() { return 0; }
#define CARDV_STANDIN_APP(var, label) \
    int var##_start() { return refuse(label); } \
    app_descriptor var = {.id = 0, .tier = 1, .parent = 0, .previous = 0, .child = 0, .gflags = 0, \
                          .flags = 0, .start = var##_start, .stop = nostop, .on_message = nomsg};
CARDV_STANDIN_APP(calib_overlay_app, "app_calib_overlay")
#undef CARDV_STANDIN_APP

int reg(app_descriptor &d, int tier, UW gflags)
{
    d.tier = tier;
    d.gflags = gflags;
    return app_mgr_register(&d);
}

struct fmt_row {
    const char *key, *value;
    UW container, audio;
    const char *line;
};
constexpr fmt_row fmt_table[] = {
    {"record_fmt", "mov_aac", CARDV_FMT_MOV, CARDV_AUDIO_AAC, "AV record format - Video: MOV / Audio: AAC"},
    {"record_fmt", "mov_adpcm", CARDV_FMT_MOV, CARDV_AUDIO_ADPCM, "AV record format - Video: MOV / Audio: ADPCM"},
    {"record_fmt", "ts_aac", CARDV_FMT_TS, CARDV_AUDIO_AAC, "AV record format - Video: TS / Audio: AAC"},
    {"record_fmt", "ts_ac3", CARDV_FMT_TS, CARDV_AUDIO_AC3, "AV record format - Video: TS / Audio: AC3"},
    {"record_fmt", "ts_lpcm", CARDV_FMT_TS, CARDV_AUDIO_LPCM, "AV record format - Video: TS / Audio: LPCM"},
    {"record_fmt", "avi_aac", CARDV_FMT_AVI, CARDV_AUDIO_AAC, "AV record format - Video: AVI / Audio: AAC"},
    {"record_fmt", "avi_ac3", CARDV_FMT_AVI, CARDV_AUDIO_AC3, "AV record format - Video: AVI / Audio: AC3"},
    {"record_fmt", "avi_adpcm", CARDV_FMT_AVI, CARDV_AUDIO_ADPCM, "AV record format - Video: AVI / Audio: ADPCM"},
    {"record_3gp", "3gp_aac", CARDV_FMT_3GP, CARDV_AUDIO_AAC, "AV record format - Video: 3GP / Audio: AAC"},
    {"record_fmt", "Duzavad_pcm", CARDV_FMT_DUZAVAD, CARDV_AUDIO_LPCM, "AV record format - Video: DUZAVAD / Audio: PCM"},
};

// Record resolutions that need a sensor capability.
struct res_cap {
    UW res, capability;
};
constexpr res_cap res_caps[] = {{2, 0x22}, {3, 0x19}, {8, 0x18}, {0x2f, 0x1b}, {0x31, 0x1c}};

}  // namespace

extern "C" int cardv_register_apps(void)
{
    // The USB middleware first: the host wait and the USB mass-storage application command it.
    cardv_ext->usb_mw_register();
    cardv_ids.usb_msc = reg(app_usb_msc, 1, 0);
    cardv_ids.recovery = reg(misc_mvrecover, 1, 0);
    cardv_ids.fw_update = reg(misc_fwupdate, 1, 0);
    cardv_ids.overlay1 = reg(cardv_card_format, 2, APP_GF_EXCLUSIVE);
    cardv_ids.overlay2 = reg(cardv_reset_settings, 2, APP_GF_EXCLUSIVE);
    cardv_ids.power_off = reg(misc_poweroff, 1, 0);
    cardv_ids.power_on = reg(misc_poweron, 1, 0);
    cardv_ids.calib_overlay = reg(calib_overlay_app, 2, 0);
    cardv_ids.calib_test = reg(app_test_calib, 2, 0);
    cardv_ids.desktop = reg(main_desktop_app, 1, 0);
    cardv_app_ids.usb = cardv_ids.usb_msc;
    cardv_app_ids.recovery = cardv_ids.recovery;
    cardv_app_ids.power_off = cardv_ids.power_off;
    cardv_app_ids.power_on = cardv_ids.power_on;
    cardv_app_ids.desktop = cardv_ids.desktop;
    widget_mgr_set_ops(WIDGET_DIALOG, dialog_get_widget_ops());
    widget_mgr_set_ops(WIDGET_MENU, menu_get_widget_ops());
    widget_mgr_set_ops(WIDGET_ADJ_MENU, menu_adj_get_widget_ops());
    widget_mgr_set_ops(WIDGET_LDWS_CALIB, ldws_cal_get_widget_ops());
    widget_mgr_set_ops(WIDGET_TIME_MENU, time_menu_get_widget_ops());
    menu_catalogue_register();
    // The camera records by itself once its preview runs (the auto-record decision, the restart
    // after a card-full deletion read this field; nothing else sets it).
    app_status.auto_record = 1;
    // The framework registers the recording application right after this batch.
    const int rc = cardv_register_rec_car_video();
    cardv_register_tddr_app();
    return rc;
}

extern "C" int cardv_register_rec_car_video(void)
{
    if (cardv_ids.rec > 0)
        return 0;
    rec_car_video_app.tier = 1;
    rec_car_video_app.gflags = 0;
    cardv_ids.rec = app_mgr_register(&rec_car_video_app);
    cardv_app_ids.rec = cardv_ids.rec;
    // The audio calibration runs only while the camera records video: in this application (the
    // car recorder has no second video-recording application).
    calib_audio_set_video_apps(cardv_ids.rec, -1);
    app_timer_register(1, cardv_night_check_cb);
    return 0;
}

extern "C" int cardv_register_rec_app(void) { return cardv_register_rec_car_video(); }

extern "C" int cardv_register_playback_apps(void)
{
    if (app_status.setup_once_flags & CARDV_SETUP_PLAYBACK)
        return 0;
    cardv_config_record_format();
    cardv_ids.thumb = reg(app_thumb_motion, 1, 0);
    cardv_ids.multi_pb = reg(app_pb_multi, 1, 0);
    cardv_ids.editor = reg(app_edtr_video, 1, 0);
    cardv_ids.editor_overlay = reg(app_edtr_merge, 2, APP_GF_EXCLUSIVE);
    cardv_app_ids.thumb = cardv_ids.thumb;
    cardv_app_ids.playback = cardv_ids.multi_pb;
    app_status.setup_once_flags |= CARDV_SETUP_PLAYBACK;
    return 0;
}

extern "C" int cardv_config_record_format(void)
{
    if (app_status.setup_once_flags & CARDV_SETUP_RECORD_FMT)
        return 0;
    // The format modules first: the muxers the record library's containers name.
    app_format_register_record_muxers();
    const fmt_row *pick = &fmt_table[0];
    const char *line = "AV record format - Video: MOV / Audio: AAC";
    for (const fmt_row &r : fmt_table) {
        if (cmdline_exists(r.key, r.value)) {
            pick = &r;
            line = r.line;
            break;
        }
    }
    log_printf("%s", line);
    fmt_container = pick->container;
    fmt_audio = pick->audio;
    app_rec_set_formats(fmt_container, fmt_audio);
    app_status.setup_once_flags |= CARDV_SETUP_RECORD_FMT;
    return 0;
}

extern "C" void cardv_get_record_format(UW *container, UW *audio)
{
    *container = fmt_container;
    *audio = fmt_audio;
}

extern "C" int cardv_init_display_tables(void)
{
    if (app_status.setup_once_flags & CARDV_SETUP_DISP_TABLES)
        return 0;
    app_format_register_demuxers();
    app_format_register_editors();
    app_status.setup_once_flags |= CARDV_SETUP_DISP_TABLES;
    return 0;
}

extern "C" int cardv_set_sys_flag1(void)
{
    app_status.setup_once_flags |= CARDV_SETUP_FLAG1;
    return 0;
}

extern "C" int cardv_check_video_res_support(UW res)
{
    for (const res_cap &c : res_caps)
        if (c.res == res)
            return app_sys_query_capacity(c.capability) > 0 ? 1 : 0;
    return 1;
}

constexpr UW CARDV_AUDIO_RATE = 48000, CARDV_AUDIO_BIT_RATE = 128000;

extern "C" int cardv_apply_preferences(void)
{
    UB *pref = app_pref;
    // The clock: a year outside 2014..2037 becomes 2014-01-01 00:00:00.
    rtc_tm tm;
    memset(&tm, 0, sizeof tm);
    if (rtc_get_tm(&tm) == 0 && static_cast<UW>(tm.year - 2014) >= 24u) {
        rtc_tm fix;
        memset(&fix, 0, sizeof fix);
        fix.year = 2014;
        fix.mon = 0;
        fix.mday = 1;
        rtc_set_tm(&fix);
    }
    if (!pref)
        return 1;
    app_set_vout_system(pref[5]);
    app_set_vin_mode(pref[PREF_VIN_MODE]);
    app_set_vout_option(pref[PREF_DISP_OPTION]);
    // The stored record resolution, checked against the sensor (one it cannot give becomes 6,
    // 1920 x 1080 at 30 frames), goes to the primary stream's settings: the image library starts
    // the sensor in its mode and the recorder's main stream takes its size.
    const int ok = cardv_check_video_res_support(pref[PREF_REC_RES]);
    if (!ok)
        pref[PREF_REC_RES] = 6;
    app_video_set_record_res(pref[PREF_REC_RES]);
    // The stored video quality picks the rate entry of the recordings, as the menu's setting does
    // later; a byte outside the three qualities leaves the default (S.Fine).
    if (pref[PREF_RC_QMODE] < CARDV_VIDEO_QUALITIES)
        app_video_set_bitrate_sel(pref[PREF_RC_QMODE]);
    // The sound of the recordings: 48 kHz at 128 kbit/s.
    app_rec_set_audio_rate(CARDV_AUDIO_RATE);
    app_rec_set_audio_bitrate(CARDV_AUDIO_BIT_RATE);
    // The image settings the image library applies: the digital effect, the contrast (its
    // setting 9) and the sharpness (its setting 10).
    app_image_set_de(pref[PREF_DIGITAL_EFFECT]);
    app_image_set_set9(pref[PREF_CONTRAST]);
    app_image_set_set10(pref[PREF_SHARPNESS]);
    return ok;
}
