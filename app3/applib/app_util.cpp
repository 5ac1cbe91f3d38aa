// The application hooks, the guarded application switch, the display, jack, sensor-input and
// capture stores, and the wide-character string helpers.
#include <mwsys/registry.h>
#include <core/print.h>

#include "app3/applib.h"

cardv_app_ids_rec cardv_app_ids = {-1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

app_hook_fn hooks[APP_HOOK_SLOTS];

struct {
    UB system, option;
} vout;
struct {
    UB hdmi, hdmi_option, jack3, tv_out;
} jack;
struct {
    UB system, mode;
    UW dzoom_reset;   // 1: a zoom reset takes the zoom back to its first step
} vin;
struct {
    UB mode, still;
} capture;

constexpr UW DISP_CMD_VOUT_SYSTEM = 0xb7001047u;
constexpr UW DISP_CMD_HDMI_EDID = 0xb7001017u;

// Video-output mode identifiers by display-mode index (1080P, 1080P half, 1080I, 1080P24, 720P,
// 720P half, 720P24, SDP, SDI), NTSC and PAL.
constexpr int vout_modes[2][9] = {
    {0, 12, 3, 10, 1, 25, 23, 2, 5},
    {9, 11, 8, 10, 7, 24, 23, 4, 6},
};
constexpr UW lcd_flips[4] = {0, 1, 0x100, 0x101};

const uint16_t *wcstok_pos;

}  // namespace

extern "C" int app_hook_set(int slot, app_hook_fn fn)
{
    if (slot < 0 || slot >= APP_HOOK_SLOTS)
        return -1;
    hooks[slot] = fn;
    return 0;
}

extern "C" int app_hook_call(int slot, UW a, UW b)
{
    if (slot < 0 || slot >= APP_HOOK_SLOTS || !hooks[slot])
        return -1;
    return hooks[slot](a, b);
}

extern "C" int app_hook_start_default_app(void) { return app_hook_call(0, 0, 0); }
extern "C" int app_hook_back_to_default_app(void) { return app_hook_call(1, 0, 0); }
extern "C" int app_hook_switch_mode(UW v) { return app_hook_call(2, v, 0); }
extern "C" int app_hook_get_main_app_id(void) { return app_hook_call(3, 0, 0); }
extern "C" int app_hook_card_ready(UW v) { return app_hook_call(4, v, 0); }
extern "C" int app_hook_update_pb_lock(UW v) { return app_hook_call(8, v, 0); }

extern "C" int app_util_switch_app(int target)
{
    if (target < 0) {
        log_printf_color(1, "This app is not registered");
        return -1;
    }
    app_descriptor *t = nullptr, *cur = nullptr;
    if (app_mgr_get_app(target, &t) != 0 || app_mgr_get_current(&cur) != 0)
        return app_mgr_switch(target);   // prints the invalid-id line
    const bool above = t->tier > cur->tier;
    if (!app_mgr_is_idle() && !above && !(t->gflags & APP_GF_READY)) {
        log_printf("App switch target app_id = %d is blocked", target);
        app_status.pending_app = target;
        const int busy = app_mgr_find_busy();
        if (busy == 0)
            return 0;
        log_printf("App switch is blocked by busy app_id = %d", busy);
        if (cur->on_message)
            cur->on_message(HMSG_APP_BUSY_SWITCH, static_cast<UW>(target), 0);
        return busy;
    }
    const int r = app_mgr_switch(target);
    if (r == 0 && !above)
        app_pref_save(0);
    return r;
}

extern "C" int app_set_vout_system(UB sys)
{
    vout.system = sys;
    VQP_display_cmd(DISP_CMD_VOUT_SYSTEM, sys, 0);
    return 0;
}
extern "C" UB app_get_vout_system(void) { return vout.system; }
extern "C" void app_set_vout_option(UB v) { vout.option = v; }
extern "C" UB app_get_vout_option(void) { return vout.option; }
extern "C" void app_get_vout_state(UB out[2])
{
    out[0] = vout.system;
    out[1] = vout.option;
}
extern "C" void app_set_hdmi_jack(UB v) { jack.hdmi = v; }
extern "C" UB app_get_hdmi_jack(void) { return jack.hdmi; }
extern "C" void app_set_hdmi_option(UB v) { jack.hdmi_option = v; }
extern "C" UB app_get_hdmi_option(void) { return jack.hdmi_option; }
extern "C" void app_set_jack3_state(UB v) { jack.jack3 = v; }
extern "C" UB app_get_jack3_state(void) { return jack.jack3; }
extern "C" void app_set_tv_out_state(UB v) { jack.tv_out = v; }
extern "C" UB app_get_tv_out_state(void) { return jack.tv_out; }
extern "C" void app_set_vin_system(UB v) { vin.system = v; }
extern "C" UB app_get_vin_system(void) { return vin.system; }
extern "C" void app_set_vin_mode(UB v) { vin.mode = v; }
extern "C" UB app_get_vin_mode(void) { return vin.mode; }
extern "C" void app_set_vin_dzoom_reset(UW v) { vin.dzoom_reset = v; }
extern "C" UW app_get_vin_dzoom_reset(void) { return vin.dzoom_reset; }
extern "C" void app_set_capture_mode(UB v) { capture.mode = v; }
extern "C" UB app_get_capture_mode(void) { return capture.mode; }
extern "C" void app_set_still_mode(UB v) { capture.still = v; }
extern "C" UB app_get_still_mode(void) { return capture.still; }

extern "C" int app_get_vout_mode_id(int index)
{
    if (index < 0 || index > 8)
        return -1;
    return vout_modes[vout.system == 1 ? 1 : 0][index];
}

extern "C" int app_check_hdmi_edid(UW v)
{
    if (!jack.hdmi)
        return -1;
    const int r = VQP_display_cmd(DISP_CMD_HDMI_EDID, v, 0);
    if (r < 0)
        log_printf("HDMI EDID checking error");
    return r;
}

extern "C" UW app_util_get_lcd_flip(UW panel_mode)
{
    UW k = 0;
    if (panel_mode == 1) k = 5;
    else if (panel_mode == 0x100) k = 6;
    else if (panel_mode == 0x101) k = 7;
    return lcd_flips[(app_status.rotate_index + k) % 4];
}

extern "C" UW app_util_set_rotation(UW mode)
{
    UB idx = 0;
    if (mode == 3) idx = 2;
    else if (mode == 4) idx = 1;
    else if (mode == 7) idx = 3;
    app_status.rotate_index = idx;
    return app_util_get_lcd_flip(0);
}

// --- wide-character strings ------------------------------------------------------------------

extern "C" UW app_wcslen(const uint16_t *s)
{
    UW n = 0;
    while (s[n]) n++;
    return n;
}
extern "C" uint16_t *app_wcscpy(uint16_t *d, const uint16_t *s)
{
    UW i = 0;
    do d[i] = s[i]; while (s[i++]);
    return d;
}
extern "C" uint16_t *app_wcscat(uint16_t *d, const uint16_t *s)
{
    app_wcscpy(d + app_wcslen(d), s);
    return d;
}
extern "C" const uint16_t *app_wcschr(const uint16_t *s, uint16_t c)
{
    for (;; s++) {
        if (*s == c) return s;
        if (!*s) return nullptr;
    }
}
extern "C" const uint16_t *app_wcsrchr(const uint16_t *s, uint16_t c)
{
    const uint16_t *last = nullptr;
    for (;; s++) {
        if (*s == c) last = s;
        if (!*s) return last;
    }
}
extern "C" const uint16_t *app_wcsstr(const uint16_t *s, const uint16_t *sub)
{
    const UW n = app_wcslen(sub);
    for (; *s; s++) {
        UW i = 0;
        while (i < n && s[i] == sub[i]) i++;
        if (i == n) return s;
    }
    return n == 0 ? s : nullptr;
}
extern "C" uint16_t *app_wcsncpy(uint16_t *d, const uint16_t *s, UW n)
{
    UW i = 0;
    for (; i < n; i++) {
        d[i] = s[i];
        if (!s[i]) return d + i;
    }
    return d + i;
}
extern "C" uint16_t *app_wcstok(uint16_t *s, const uint16_t *sep)
{
    uint16_t *p = s ? s : const_cast<uint16_t *>(wcstok_pos);
    if (!p) return nullptr;
    while (*p && app_wcschr(sep, *p)) p++;
    if (!*p) {
        wcstok_pos = nullptr;
        return nullptr;
    }
    uint16_t *tok = p;
    while (*p && !app_wcschr(sep, *p)) p++;
    if (*p) {
        *p = 0;
        wcstok_pos = p + 1;
    } else {
        wcstok_pos = nullptr;
    }
    return tok;
}
extern "C" int app_wtoi(const uint16_t *s)
{
    int v = 0;
    for (; *s >= '0' && *s <= '9'; s++) v = v * 10 + (*s - '0');
    return v;
}
