// Night mode: while the recording application runs and the preferences ask for it, the RTC's
// hour decides between the day and the night settings. At night a 1440p or 1296p recording
// (resolution 3 or 15) goes on at resolution 7, the day one being kept in the preferences; back
// at day it is restored. Each switch pauses the car recorder's processing module when it runs,
// restarts the recording about 3 s later (0xf0010006 to the recording application) and resumes
// the module 2.5 s after that.
#include <stdint.h>

#include <core/print.h>
#include <mwsys/registry.h>
#include <peripheral/rtc.h>

#include "app3/app_image.h"
#include "app3/app_msg.h"
#include "app3/app_power_mon.h"
#include "app3/app_status.h"
#include "app3/applib.h"
#include "app3/standins.h"

namespace {

constexpr int TIMER_GROUP = 3;   // 250 ms
constexpr UB RESTART_TICKS = 12, RESUME_TICKS = 10;
constexpr UW MODULE_PAUSE = 1, MODULE_RESUME = 0x57;
constexpr UB RES_1440P = 3, RES_1296P = 15, RES_NIGHT = 7;
constexpr int NIGHT_SCENE = 8;
constexpr UB NIGHT_AE = 64;

bool rec_app_current()
{
    return cardv_app_ids.rec > 0 && app_mgr.current == cardv_app_ids.rec;
}

void pause_module()
{
    if (!cardv_module_enabled() || app_status.usb_power_off) return;
    cardv_module_op(MODULE_PAUSE, 0, 0);
    app_power_mon.module_paused = 1;
}

void restart_later()
{
    pause_module();
    app_timer_register(TIMER_GROUP, app_night_restart_cb);
}

int set_ae_night(UB v)
{
    UB rec[APP_IMG_REC_SIZE] = {};
    const UW at = static_cast<UW>(reinterpret_cast<uintptr_t>(rec));
    const int r = VQP_img_algo_cmd(IMG_CMD_AE_GET, at, 0);
    if (r < 0) return r;
    rec[APP_AE_NIGHT] = v;
    return VQP_img_algo_cmd(IMG_CMD_AE_SET, at, 0);
}

}  // namespace

extern "C" int app_flicker_set(int mode)
{
    log_printf("set flick mode to %d", mode);
    switch (mode) {
    case APP_FLICKER_NIGHT_SCENE:
        app_image_set_night(1);
        app_image_set_scene_mode(0, NIGHT_SCENE);
        app_image_set_scene_mode(1, NIGHT_SCENE);
        break;
    case APP_FLICKER_NIGHT_AE: set_ae_night(NIGHT_AE); break;
    case APP_FLICKER_DAY_AE: set_ae_night(0); break;
    default: break;
    }
    return 0;
}

extern "C" void app_night_check(void)
{
    if (!app_pref || !rec_app_current() || app_pref[PREF_NIGHT_AUTO] != 1) return;
    rtc_tm now{};
    if (rtc_get_tm(&now) != 0) return;
    const bool day = now.hour >= app_pref[PREF_HOUR_B] && now.hour < app_pref[PREF_HOUR_A];
    UB &res = app_pref[PREF_REC_RES];
    if (day) {
        if (!app_status.night_mode) return;
        // Only a resolution the night switched is given back: a night that kept the user's
        // resolution (or one the user chose at night) leaves it, and the byte kept from an
        // earlier night restores nothing.
        const UB kept = app_pref[PREF_DAY_REC_RES];
        if (res == RES_NIGHT && (kept == RES_1440P || kept == RES_1296P)) res = kept;
        app_status.night_mode = 0;
        app_flicker_set(APP_FLICKER_DAY_AE);
        restart_later();
        return;
    }
    if (app_status.night_mode) return;
    if (res == RES_1440P || res == RES_1296P) {
        app_pref[PREF_DAY_REC_RES] = res;
        res = RES_NIGHT;
        restart_later();
    }
    app_status.night_mode = 1;
}

extern "C" void app_night_restart_cb(int arg)
{
    app_power_mon_rec &m = app_power_mon;
    if (arg == APP_TIMER_REMOVED) {
        m.restart_count = RESTART_TICKS;
        return;
    }
    if (app_mgr_find_busy() != 0) return;
    if (m.restart_count > 0) m.restart_count--;
    if (m.restart_count > 0) return;
    m.restart_count = RESTART_TICKS;
    app_sys_snd_msg(HMSG_REC_RESTART, 0, 0);
    app_flicker_set(APP_FLICKER_NIGHT_AE);
    app_timer_unregister(TIMER_GROUP, app_night_restart_cb);
    if (m.module_paused) {
        m.module_paused = 0;
        app_timer_register(TIMER_GROUP, app_night_resume_cb);
    }
}

extern "C" void app_night_resume_cb(int arg)
{
    app_power_mon_rec &m = app_power_mon;
    if (arg == APP_TIMER_REMOVED) {
        m.night_count = RESUME_TICKS;
        return;
    }
    if (app_mgr_find_busy() != 0) return;
    if (m.night_count > 0) m.night_count--;
    if (m.night_count > 0) return;
    m.night_count = RESUME_TICKS;
    cardv_module_op(MODULE_RESUME, 0, 0);
    app_timer_unregister(TIMER_GROUP, app_night_resume_cb);
}
