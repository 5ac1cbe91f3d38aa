// The tab menu's catalogue (see cardv/menus.h): the five tabs, their items and selection tables,
// the standard item handlers (build the enabled list, find the stored value, apply a choice), the
// items with their own rules, and the tabs' visibility rules for the car recorder.
#include <stdio.h>
#include <string.h>

#include <array>
#include <utility>

#include <core/print.h>
#include <peripheral/rtc.h>
#include <system/cmdline.h>
#include <vout/lcd_panel.h>

#include "app3/app_dmf.h"
#include "app3/app_gui.h"
#include "app3/app_image.h"
#include "app3/app_lens.h"
#include "app3/app_photo.h"
#include "app3/app_rec.h"
#include "app3/app_sensor.h"
#include "app3/app_video.h"
#include "app3/applib.h"
#include "app3/card.h"
#include "app3/standins.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "cardv/cardv_gui_fx.h"
#include "cardv/menu.h"
#include "cardv/menu_adj.h"
#include "cardv/menus.h"

INT menu_widget_tab = -1, menu_widget_item = -1;

// --- the menus' services --------------------------------------------------------------------------
// The image library keeps the scene, white balance, focus, EV index, contrast (its setting 9)
// and sharpness (its setting 10) and applies each; the other image fields have no service yet and
// fail as not built.
namespace {

struct img_field_ops {
    int (*set)(UB v);
    int (*apply)(void);
};
const img_field_ops *img_ops(UW field)
{
    static constexpr img_field_ops scene = {app_image_set_scene, app_image_apply_scene},
                                   wb = {app_image_set_wb, app_image_apply_wb},
                                   focus = {app_image_set_focus, app_image_apply_focus},
                                   ev = {app_image_set_ev_idx, app_image_apply_ev},
                                   contrast = {app_image_set_set9, app_image_apply_set9},
                                   sharpness = {app_image_set_set10, app_image_apply_set10};
    switch (field) {
    case CARDV_IMG_SCENE: return &scene;
    case CARDV_IMG_WHITE_BALANCE: return &wb;
    case CARDV_IMG_FOCUS: return &focus;
    case CARDV_IMG_EV_BIAS: return &ev;
    case CARDV_IMG_CONTRAST: return &contrast;
    case CARDV_IMG_SHARPNESS: return &sharpness;
    default: return nullptr;
    }
}
const char *img_field_name(UW field)
{
    static constexpr const char *names[CARDV_IMG_FIELDS] = {
        "video mode", "flicker", "slow shutter", "scene", "white balance", "contrast",
        "sharpness", "metering", "ISO", "focus", "backlight", "EV bias"};
    return field < CARDV_IMG_FIELDS ? names[field] : "unknown field";
}
int img_set(UW field, INT v)
{
    char name[64];
    if (const img_field_ops *o = img_ops(field)) {
        if (v >= 0 && v <= 0xff) return o->set(static_cast<UB>(v));
        snprintf(name, sizeof name, "app_image_settings %s: bad value %d", img_field_name(field), static_cast<int>(v));
        log_printf("%s", name);
        return -1;
    }
    snprintf(name, sizeof name, "app_image_settings %s", img_field_name(field));
    return cardv_not_built(name);
}
int img_apply(UW field)
{
    if (const img_field_ops *o = img_ops(field)) return o->apply();
    char name[64];
    snprintf(name, sizeof name, "app_image_settings %s apply", img_field_name(field));
    return cardv_not_built(name);
}
int img_1047(UW v) { return app_img_cmd_1047(v); }
// The GUI string table's language (the canvases' language command).
int set_language(UW channels, UW language) { return app_gui_g2_cmd_1347(channels, language); }
// Display channel 0's LCD panel: brightness (0), contrast (1), colour (2).
int lcd_set(UW what, UW v)
{
    const int value = static_cast<int>(v);
    switch (what) {
    case 0: return lcd_set_brightness(0, value);
    case 1: return lcd_set_contrast(0, value);
    case 2: return lcd_set_color(0, value);
    default: return -1;
    }
}
// The colour entry needs panel 0's colour control.
int lcd_color() { return lcd_panel_has_flag3(0) > 0 ? 1 : 0; }
constexpr cardv_menu_svc svc_none = {.img_set = img_set, .img_apply = img_apply, .img_cmd_1047 = img_1047,
                                     .gui_set_language = set_language, .lcd_set = lcd_set,
                                     .lcd_has_color = lcd_color};
cardv_menu_svc svc_merged;
template <typename F>
void take(F &dst, F src, F dflt)
{
    dst = src ? src : dflt;
}

}  // namespace

const cardv_menu_svc *cardv_menu_svc_ops = &svc_none;

extern "C" void cardv_menu_svc_register(const cardv_menu_svc *s)
{
    if (!s) {
        cardv_menu_svc_ops = &svc_none;
        return;
    }
    take(svc_merged.img_set, s->img_set, svc_none.img_set);
    take(svc_merged.img_apply, s->img_apply, svc_none.img_apply);
    take(svc_merged.img_cmd_1047, s->img_cmd_1047, svc_none.img_cmd_1047);
    take(svc_merged.gui_set_language, s->gui_set_language, svc_none.gui_set_language);
    take(svc_merged.lcd_set, s->lcd_set, svc_none.lcd_set);
    take(svc_merged.lcd_has_color, s->lcd_has_color, svc_none.lcd_has_color);
    cardv_menu_svc_ops = &svc_merged;
}

namespace {

constexpr UW BOTH = 3;
constexpr int RED = 1;
constexpr UW PREF_DUAL = 0x0bu, PREF_SEC_MODE = 0x85u, PREF_DUAL_FORCED = 0xc2u;
constexpr UB APP_TYPE_CAR = 2;
constexpr int SEL_MAX = 30;
constexpr int CLOCK_GROUP = 1;
constexpr int YEAR_FIRST = 2008, YEAR_LAST = 2037;

// The string ids of the menu texts in the GUI string table: tab t, item i, selection s (0 the
// item's own label).
constexpr UW str(int tab, int item, int sel) { return 0x900u + tab * 0x300u + item * 0x20u + sel; }

bool car() { return app_status.app_type == APP_TYPE_CAR; }
bool cap(UW bit) { return (app_sensor_obj.flags & bit) != 0; }
constexpr UW CAP_FAMILIES = APP_SENSOR_FLAG_INPUT_MASK, CAP_DZOOM = APP_SENSOR_FLAG_DZOOM, CAP_MODE = APP_SENSOR_FLAG_MODE;

int send_current(UW msg, UW p1, UW p2)
{
    app_descriptor *d = nullptr;
    if (app_mgr_get_current(&d) < 0 || !d || !d->on_message) return -1;
    return d->on_message(msg, p1, p2);
}

// --- selection tables ---------------------------------------------------------------------------
// S<TAB, ITEM, DISABLED, V...>: an item's static selections with the values V, each enabled
// unless its bit is set in DISABLED.
template <int TAB, int ITEM, UW DISABLED, INT... V>
struct S {
    static constexpr int n = sizeof...(V);
    template <size_t... I>
    static constexpr std::array<menu_sel, n> build(std::index_sequence<I...>)
    {
        constexpr INT vals[] = {V...};
        return {menu_sel{.id = static_cast<UB>(I),
                         .flags = static_cast<UB>((DISABLED >> I) & 1u ? 0 : MENU_SEL_ENABLED),
                         .reserved = 0,
                         .string = str(TAB, ITEM, static_cast<int>(I) + 1),
                         .bitmap = 0,
                         .aux = 0,
                         .value = vals[I],
                         .ext = nullptr}...};
    }
    static inline std::array<menu_sel, n> table = build(std::make_index_sequence<n>{});
};
// No selections (action items).
template <int TAB, int ITEM>
struct S0 {
    static constexpr int n = 0;
    static inline std::array<menu_sel, 1> table{};
};

// --- the standard item ---------------------------------------------------------------------------
struct item_beh {
    INT field;                 // preference offset (-1 none)
    UB width;                  // 1, 2 or 4 bytes, little-endian
    UW msg;                    // setting message (0 none)
    void (*effect)(INT value); // after storing, before the message
    int (*select)(void);       // null: the quick menu
    UW label;                  // 0: the applied selection's text; else this string
    INT p1 = VALUE, p2 = 0;    // the message's parameters (VALUE: the applied value)
    static constexpr INT VALUE = -1;
};

INT pref_value(const item_beh &b)
{
    if (b.field < 0 || !app_pref) return -1;
    INT v = 0;
    for (int i = b.width - 1; i >= 0; i--) v = (v << 8) | app_pref[b.field + i];
    return v;
}
void pref_store(const item_beh &b, INT v)
{
    if (b.field < 0 || !app_pref) return;
    for (int i = 0; i < b.width; i++) app_pref[b.field + i] = static_cast<UB>(static_cast<UW>(v) >> (8 * i));
}

// A table's handler may be absent (a run-time test: the table is a template argument).
template <typename F>
bool present(F f)
{
    return f != nullptr;
}

template <int TAB, int ID, const item_beh &B>
struct item {
    static inline menu_sel *vis[SEL_MAX];
    static menu_item rec;
    static int init()
    {
        rec.flags |= MENU_ITEM_BUILT;
        rec.sel_count = rec.cur_sel = rec.applied_sel = 0;
        rec.sels = vis;
        const INT stored = pref_value(B);
        for (int i = 0; i < SEL_MAX; i++) {
            menu_sel *s = menu_get_sel(TAB, ID, i);
            if (!s) break;
            if (!(s->flags & MENU_SEL_ENABLED)) continue;
            if (B.field >= 0 && s->value == stored) rec.cur_sel = rec.applied_sel = rec.sel_count;
            vis[rec.sel_count++] = s;
        }
        return 0;
    }
    static UW label()
    {
        if (B.label) return B.label;
        return rec.applied_sel >= 0 && rec.applied_sel < rec.sel_count ? vis[rec.applied_sel]->string : 0;
    }
    static UW sel_string(int i) { return i >= 0 && i < rec.sel_count ? vis[i]->string : 0; }
    static UW sel_bitmap(int i) { return i >= 0 && i < rec.sel_count ? vis[i]->bitmap : 0; }
    static int select()
    {
        if (present(B.select)) return B.select();
        menu_set_widget_item(TAB, ID);
        return widget_mgr_show(WIDGET_QUICK_MENU);
    }
    static int set()
    {
        if (rec.applied_sel == rec.cur_sel || rec.cur_sel < 0 || rec.cur_sel >= rec.sel_count) return 0;
        rec.applied_sel = rec.cur_sel;
        const INT v = vis[rec.cur_sel]->value;
        pref_store(B, v);
        if (present(B.effect)) B.effect(v);
        const auto param = [v](INT p) { return static_cast<UW>(p == item_beh::VALUE ? v : p); };
        if (B.msg) send_current(B.msg, param(B.p1), param(B.p2));
        return 0;
    }
};
template <int TAB, int ID, const item_beh &B>
menu_item item<TAB, ID, B>::rec = {
    .id = static_cast<UB>(ID), .flags = MENU_ITEM_SHOWN, .sel_count = 0, .cur_sel = 0, .applied_sel = 0,
    .reserved = {}, .sels = item<TAB, ID, B>::vis, .init = init, .get_label = label, .get_sel_string = sel_string,
    .get_sel_bitmap = sel_bitmap, .select = select, .set = set};

template <typename I, typename T>
constexpr menu_item_def def_of()
{
    return menu_item_def{.item = &I::rec, .table = T::table.data(), .count = T::n};
}

// --- effects -------------------------------------------------------------------------------------
void hook(int slot) { app_hook_call(slot, 0, 0); }
void image(UW field, INT v)
{
    cardv_menu_svc_ops->img_set(field, v);
    cardv_menu_svc_ops->img_apply(field);
}
void set_image_mode(UW res)
{
    image(CARDV_IMG_VIDEO_MODE, static_cast<INT>(cardv_wdr_video_mode(res, app_pref[PREF_WDR])));
}

int res_icon(INT res)
{
    struct cls {
        UW bitmap;
        std::initializer_list<INT> ids;
    };
    static const cls classes[] = {
        {0x196, {0, 1}}, {0x194, {2}}, {0x192, {3, 4, 5, 6, 7, 8, 9, 10, 11, 0x1e, 0x1f, 0x20}}, {0x191, {0xe}},
        {0x19f, {0x17}}, {0x18e, {0xf, 0x10, 0x25, 0x26, 0x31}}, {0x19e, {0x11, 0x12, 0x27, 0x28, 0x34, 0x35}},
        {0x18f, {0x15, 0x16, 0x23, 0x24}}, {0x19d, {0x19, 0x1a, 0x29, 0x2a, 0x32, 0x33}}, {0x19b, {0x2e, 0x2f, 0x1b}},
        {0x19a, {0x30, 0x1c}}};
    for (const cls &c : classes)
        for (INT id : c.ids)
            if (id == res) return static_cast<int>(c.bitmap);
    return 0;
}

// Tab 0 item 13 (wide angle) locks the resolutions below 16.
void lock_low_resolutions(bool wide)
{
    for (int i = 0; i < SEL_MAX; i++) {
        menu_sel *s = menu_get_sel(0, 0, i);
        if (!s) break;
        if (s->value < 16) {
            if (wide) menu_lock_sel(0, 0, i);
            else menu_unlock_sel(0, 0, i);
        }
    }
}

void res_effect(INT v)
{
    hook(9);
    hook(11);
    hook(14);
    hook(12);
    if (v < 16) menu_lock_item(0, 13);
    else menu_unlock_item(0, 13);
    set_image_mode(static_cast<UW>(v));
    if (v == 7) menu_lock_item(0, 6);
    else menu_unlock_item(0, 6);
}
void wdr_effect(INT) { set_image_mode(app_video_get_record_res()); }
void sec_res_effect(INT v) { app_video_set_sec_res(static_cast<UB>(v)); }
void time_lapse_effect(INT)
{
    hook(11);
    hook(13);
}
void hook12(INT) { hook(12); }
void hook11(INT) { hook(11); }
void hooks_9_12_14(INT)
{
    hook(9);
    hook(12);
    hook(14);
}
void dual_variant_effect(INT v)
{
    app_rec_set_stream_mode(static_cast<UB>(v));
    hook(9);
    hook(11);
    hook(12);
}
void wide_effect(INT v)
{
    app_video_set_enc_mode(v == 0 ? 1 : 2);
    app_rec_setup_muxers(0xc);
    lock_low_resolutions(v == 1);
}
void mode_effect(INT v) { app_status.photo_mode = static_cast<UB>(v); }
void flicker_effect(INT v) { image(CARDV_IMG_FLICKER, v); }
void wb_effect(INT v) { image(CARDV_IMG_WHITE_BALANCE, v); }
void contrast_effect(INT v) { image(CARDV_IMG_CONTRAST, v); }
void sharpness_effect(INT v) { image(CARDV_IMG_SHARPNESS, v); }
void metering_effect(INT v) { image(CARDV_IMG_METERING, v); }
void iso_effect(INT v) { image(CARDV_IMG_ISO, v); }
void focus_effect(INT v) { image(CARDV_IMG_FOCUS, v); }
void blc_effect(INT v) { image(CARDV_IMG_BACKLIGHT, v); }
void slow_shutter_effect(INT v)
{
    image(CARDV_IMG_SLOW_SHUTTER, v);
    hook(12);
}
void scene_effect(INT v)
{
    image(CARDV_IMG_SCENE, v);
    hook(12);
}
void tv_effect(INT v)
{
    app_pref[PREF_VIDEO_SYSTEM] = static_cast<UB>(v);
    app_set_vin_system(static_cast<UB>(v));
    app_set_vout_system(static_cast<UB>(v));
    send_current(HMSG_SET_TV_TYPE, static_cast<UW>(v), static_cast<UW>(v));
}
void power_off_effect(INT)
{
    hook(5);
    hook(6);
}
void hook6(INT) { hook(6); }
// Tab 1, the photo settings of the record library.
constexpr UW PREF_PHOTO_MODE = 0x0du, PREF_PHOTO_SIZE = 0x0eu;
void photo_mode_effect(INT v)
{
    app_photo_set_capture_mode(static_cast<UB>(v));
    if (app_sensor_still_count(v) < app_pref[PREF_PHOTO_SIZE]) {
        app_pref[PREF_PHOTO_SIZE] = 0;
        app_photo_set_size_index(0);
    }
    hook(15);
}
void photo_size_effect(INT v) { app_photo_set_size_index(static_cast<UB>(v)); }
void photo_quality_effect(INT v) { app_photo_set_quality_level(static_cast<UB>(v)); }
void photo_qv_effect(INT v) { app_photo_set_qv_time(static_cast<UW>(v)); }

// Tab 2 item 5: the edit operation for the video editor, which then takes over.
void video_edit_effect(INT v)
{
    app_status.edit_op = static_cast<UB>(v);
    app_util_switch_app(cardv_ids.editor);
    send_current(0xf001031bu, 1, 0);
}
void hbra_effect(INT) { log_printf("This API is not ready!"); }
// Tab 2 item 9: red-eye removal and dynamic lighting each have their own request.
void retouch_effect(INT v) { send_current(v == 0 ? 0xf0010327u : 0xf0010328u, 0, 0); }
// Tab 4 item 1, the file numbering: the DCF configuration takes the mode; serial numbering also
// keeps the last object numbers of the roots 0 to 2 in the preferences (32-bit words from 0x34).
constexpr UW PREF_LAST_OBJECTS = 0x34u;
void numbering_effect(INT v)
{
    app_dmf_set_numbering_mode(static_cast<UW>(v));
    app_dmf_apply_numbering_mode();
    if (v != 1) return;
    for (UW root = 0; root < 3; root++) {
        const int last = app_dmf_get_numbering_state(root);
        if (last < 0) continue;   // no number to keep
        for (UW i = 0; i < 4; i++) app_pref[PREF_LAST_OBJECTS + 4 * root + i] = static_cast<UB>(static_cast<UW>(last) >> (8 * i));
    }
}
// Tab 4 item 12, the sensor-input layout: the sensor input and the recorder take it, and the
// muxers' formats follow.
void vin_mode_effect(INT v)
{
    app_set_vin_mode(static_cast<UB>(v));
    app_rec_set_vin_mode(static_cast<UW>(v));
    app_rec_setup_muxers(0xc);
}
// Tab 4 item 9, the display output: the current application decides; its answer 1 asks for the
// HDMI and TV jacks that differ from the handled states to be announced again (the jack monitor
// keeps their states in the status record).
void display_output_effect(INT)
{
    if (send_current(0xf0010319u, 0, 0) != 1) return;
    const UB hdmi = (app_status.jack_flags & APP_JACK_HDMI) ? 1 : 0;
    if (hdmi != app_get_hdmi_jack()) {
        app_set_hdmi_jack(hdmi);
        app_sys_snd_msg(hdmi ? HMSG_HDMI_IN : HMSG_HDMI_OUT, 0, 0);
    }
    const UB tv = ((app_status.jack_flags & APP_JACK_TV_MASK) >> APP_JACK_TV_SHIFT) ? 1 : 0;
    if (tv != app_get_tv_out_state()) {
        app_set_tv_out_state(tv);
        app_sys_snd_msg(tv ? HMSG_TV_IN : HMSG_TV_OUT, 0, 0);
    }
}
// Tab 0 item 12: one choice for pre-record, dual streams and time lapse together.
constexpr UW PREF_PRE_RECORD = 0x09u, PREF_STREAMING = 0x71u;
void record_mode_effect(INT c)
{
    static constexpr UB time_lapse_of[] = {0, 0, 0, 0, 1, 4, 8};
    app_pref[PREF_PRE_RECORD] = c == 1 || c == 3;
    app_pref[PREF_DUAL] = c == 2 || c == 3;
    app_pref[PREF_TIME_LAPSE] = c >= 0 && c < 7 ? time_lapse_of[c] : 0;
    app_pref[PREF_STREAMING] = 0;
    app_video_set_time_lapse(0);
    for (int h : {9, 12, 11, 13, 14}) hook(h);
    send_current(0xf0010310u, 0, 0);
}

void usb_effect(INT v)
{
    UB *p = app_pref;
    if (v == APP_USB_MODE_WEBCAM) {
        if (p[PREF_DUAL] == 0) {
            p[PREF_DUAL_FORCED] = 1;
            p[PREF_DUAL] = 1;
        }
        if (p[PREF_SEC_MODE] != 4) {
            p[PREF_SEC_MODE] = 4;
            app_rec_set_stream_mode(4);
            hook(9);
            hook(11);
            hook(12);
        }
        if (cap(CAP_MODE)) menu_lock_sel(4, 12, 2);
    } else if (v == 0) {
        if (p[PREF_SEC_MODE] != 0) {
            p[PREF_SEC_MODE] = 0;
            app_rec_set_stream_mode(0);
        }
        if (p[PREF_DUAL_FORCED] == 1) {
            p[PREF_DUAL_FORCED] = 0;
            p[PREF_DUAL] = 0;
        }
        app_video_set_sec_stream_mode(0);
        if (app_video_get_record_res() != p[PREF_REC_RES]) send_current(HMSG_SET_RESOLUTION, p[PREF_REC_RES], 0);
        hook(9);
        hook(11);
        hook(12);
        if (cap(CAP_MODE)) menu_unlock_sel(4, 12, 2);
    }
    app_sys_snd_msg(HMSG_USB_MODE_CHANGED, 0, 0);
}

// --- select actions ----------------------------------------------------------------------------
int open_lane_calibration() { return widget_mgr_show(WIDGET_LDWS_CALIB); }
int open_time_menu()
{
    menu_set_widget_item(4, 2);
    return widget_mgr_show(WIDGET_TIME_MENU);
}
int format_select()
{
    if (app_card_status_check(2) == CARD_STATUS_NO_CARD) {
        log_printf_color(RED, "WARNING_NO_CARD");
        return 0;
    }
    return app_util_switch_app(cardv_ids.overlay1);
}
int reset_select() { return app_util_switch_app(cardv_ids.overlay2); }
int nothing() { return 0; }

// --- the behaviours ---------------------------------------------------------------------------------
#define BEH(name, ...) constexpr item_beh name = {__VA_ARGS__}
// tab 0, video
BEH(v0, PREF_REC_RES, 1, HMSG_SET_RESOLUTION, res_effect, nullptr, 0);
BEH(v1, 0x07, 1, HMSG_SET_RESOLUTION, nullptr, nullptr, 0);
BEH(v2, PREF_RC_QMODE, 1, HMSG_SET_QUALITY, nullptr, nullptr, 0);
BEH(v3, 0x45, 1, 0xf0010315u, nullptr, nullptr, 0);
BEH(v4, 0x09, 1, 0xf0010306u, hook12, nullptr, 0);
BEH(v5, PREF_TIME_LAPSE, 1, HMSG_SET_TIME_LAPSE, time_lapse_effect, nullptr, 0);
BEH(v6, PREF_WDR, 1, 0, wdr_effect, nullptr, 0);
BEH(v7, PREF_DUAL, 1, 0xf0010308u, hooks_9_12_14, nullptr, 0);
BEH(v8, PREF_SEC_MODE, 1, 0, dual_variant_effect, nullptr, 0);
BEH(v9, 0x71, 1, 0, hooks_9_12_14, nullptr, 0);
BEH(v10, 0x0c, 1, 0xf001030du, nullptr, nullptr, 0);
BEH(v11, 0x43, 1, 0, hook11, nullptr, 0);
BEH(v12, -1, 1, 0, record_mode_effect, nullptr, 0);
BEH(v13, PREF_ENC_MODE2, 1, 0xf0010336u, wide_effect, nullptr, 0);
BEH(v14, -1, 1, 0xf001030eu, mode_effect, nullptr, 0);
BEH(v15, PREF_LDWS_ENABLE, 1, 0, nullptr, nullptr, 0);
BEH(v16, -1, 1, 0, nullptr, open_lane_calibration, str(0, 16, 1));
BEH(v17, 0x03, 1, 0xf0010339u, sec_res_effect, nullptr, 0);
BEH(v18, 0xc4, 1, 0, nullptr, nullptr, 0);
// tab 1, photo
BEH(p0, PREF_PHOTO_MODE, 1, 0xf001030bu, photo_mode_effect, nullptr, 0, 0, 0);
BEH(p1, PREF_PHOTO_SIZE, 1, 0xf0010309u, photo_size_effect, nullptr, 0);
BEH(p2, 0x0f, 1, 0xf001030au, photo_quality_effect, nullptr, 0);
BEH(p3, 0x44, 1, 0xf0010315u, nullptr, nullptr, 0);
BEH(p4, 0x10, 4, 0xf001030cu, photo_qv_effect, nullptr, 0);
BEH(p5, 0x14, 1, 0xf001030du, nullptr, nullptr, 0);
BEH(p6, 0x42, 1, 0, nullptr, nullptr, 0);
// tab 2, playback
BEH(b_act, -1, 1, 0, nullptr, nothing, 0);
BEH(b1, 0x23, 1, 0, nullptr, nullptr, 0);
BEH(b2, 0x24, 1, 0, nullptr, nullptr, 0);
BEH(b4, 0x25, 1, 0, nullptr, nullptr, 0);
BEH(b5, -1, 1, 0, video_edit_effect, nullptr, 0xff);
BEH(b7, -1, 1, 0, nullptr, nullptr, 0);
BEH(b8, -1, 1, 0, nullptr, nullptr, 0);
BEH(b9, -1, 1, 0, retouch_effect, nullptr, 0);
BEH(b10, -1, 1, 0, nullptr, nullptr, 0);
BEH(b12, 0x72, 1, 0xf0010320u, nullptr, nullptr, 0);
BEH(b13, -1, 1, 0xf0010322u, nullptr, nullptr, 0);
BEH(b14, -1, 1, 0xf0010321u, nullptr, nullptr, 0, 2, 0);
BEH(b15, -1, 1, 0xf0010321u, nullptr, nullptr, 0);
BEH(b16, -1, 1, 0xf0010321u, nullptr, nullptr, 0, 4, 0);
BEH(b17, -1, 1, 0xf0010321u, nullptr, nullptr, 0);
BEH(b18, -1, 1, 0xf0010321u, nullptr, nullptr, 0, 5, item_beh::VALUE);
BEH(b19, -1, 1, 0xf0010322u, nullptr, nullptr, 0);
BEH(b20, 0x77, 1, 0, nullptr, nullptr, 0);
BEH(b21, 0x78, 1, 0xf0010333u, nullptr, nullptr, 0, 1, 0);
// tab 3, image
BEH(i0, PREF_FLICKER, 1, 0, flicker_effect, nullptr, 0);
BEH(i1, 0x16, 1, 0, slow_shutter_effect, nullptr, 0);
BEH(i2, 0x17, 1, 0xf0010313u, nullptr, nullptr, 0);
BEH(i4, 0x18, 1, 0, scene_effect, nullptr, 0);
BEH(i5, PREF_WHITE_BALANCE, 1, 0, wb_effect, nullptr, 0);
BEH(i6, 0x1a, 1, 0xf001032au, nullptr, nullptr, 0, 0, 0);
BEH(i7, PREF_CONTRAST, 1, 0, contrast_effect, nullptr, 0);
BEH(i8, PREF_SHARPNESS, 1, 0, sharpness_effect, nullptr, 0);
BEH(i9, 0x1d, 1, 0, metering_effect, nullptr, 0);
BEH(i10, 0x1e, 1, 0, iso_effect, nullptr, 0);
BEH(i11, 0x1f, 1, 0, focus_effect, nullptr, 0);
BEH(i13, PREF_EV_BIAS_IDX, 1, 0, nullptr, nullptr, str(3, 13, 0));
BEH(i14, 0x22, 1, 0, blc_effect, nullptr, 0);
// tab 4, setup
BEH(s0, PREF_VOUT_SYSTEM, 1, 0, tv_effect, nullptr, 0);
BEH(s1, APP_PREF_DCF_NUMBERING, 1, 0xf0010312u, numbering_effect, nullptr, 0);
BEH(s2, -1, 1, 0, nullptr, open_time_menu, MENU_STR_CLOCK);
BEH(s4, -1, 1, 0, nullptr, format_select, str(4, 4, 0));
BEH(s5, -1, 1, 0, nullptr, reset_select, str(4, 5, 0));
BEH(s6, -1, 1, 0, nullptr, nullptr, str(4, 6, 0));
BEH(s7, PREF_AUTO_POWER_OFF, 2, 0, power_off_effect, nullptr, 0);
BEH(s8, 0x4e, 2, 0, hook6, nullptr, 0);
BEH(s9, PREF_HDMI_ENABLE, 1, 0, display_output_effect, nullptr, 0);
BEH(s11, PREF_USB_MODE, 1, 0, usb_effect, nullptr, 0);
BEH(s12, PREF_VIN_MODE, 1, 0xf0010317u, vin_mode_effect, nullptr, 0, 0, 0);
BEH(s13, PREF_DISP_OPTION, 1, 0xf0010316u, nullptr, nullptr, 0, 0, 0);
BEH(s14, 0x73, 1, 0, hbra_effect, nullptr, 0);
BEH(s17, -1, 1, 0, nullptr, nothing, MENU_STR_VERSION);
#undef BEH

// --- tab 0 ---------------------------------------------------------------------------------------
using V0 = item<0, 0, v0>;
using V0S = S<0, 0, 0x3fffffffu, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0>;
using V1S = S<0, 1, 0x3fffffffu, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0>;
// The resolution list from the registered sensor.
int res_init()
{
    const int count = app_sensor_get_cap_byte();
    for (int i = 0; i < SEL_MAX; i++) {
        menu_sel *s = menu_get_sel(0, 0, i);
        if (!s) break;
        if (i >= count) {
            menu_disable_sel(0, 0, i);
            continue;
        }
        menu_enable_sel(0, 0, i);
        s->value = app_sensor_get_video_res_id(i);
        if (const uint16_t *name = app_sensor_get_video_res_name(s->value))
            cardv_ext->gui_set_text(0, s->string, 0, name);
        s->bitmap = static_cast<UW>(res_icon(s->value));
        if (!cardv_check_video_res_support(static_cast<UW>(s->value))) menu_disable_sel(0, 0, i);
    }
    lock_low_resolutions(app_pref[PREF_ENC_MODE2] == 1);
    return V0::init();
}

menu_item_def tab0_items[] = {
    menu_item_def{.item = &V0::rec, .table = V0S::table.data(), .count = V0S::n},
    def_of<item<0, 1, v1>, V1S>(),
    def_of<item<0, 2, v2>, S<0, 2, 0, 0, 1, 2>>(),
    def_of<item<0, 3, v3>, S<0, 3, 0, 0, 3, 5, 10>>(),
    def_of<item<0, 4, v4>, S<0, 4, 0, 0, 1>>(),
    def_of<item<0, 5, v5>, S<0, 5, 0, 0, 1, 4, 8>>(),
    def_of<item<0, 6, v6>, S<0, 6, 0, 0, 1>>(),
    def_of<item<0, 7, v7>, S<0, 7, 0, 0, 1>>(),
    def_of<item<0, 8, v8>, S<0, 8, 0, 0, 4>>(),
    def_of<item<0, 9, v9>, S<0, 9, 0, 0, 1>>(),
    def_of<item<0, 10, v10>, S<0, 10, 0x2u, 0, 7, 2, 5>>(),
    def_of<item<0, 11, v11>, S<0, 11, 0, 0, 1, 2, 3>>(),
    def_of<item<0, 12, v12>, S<0, 12, 0, 0, 1, 2, 3, 4, 5, 6>>(),
    def_of<item<0, 13, v13>, S<0, 13, 0, 0, 1>>(),
    def_of<item<0, 14, v14>, S<0, 14, 0, 0, 1>>(),
    def_of<item<0, 15, v15>, S<0, 15, 0, 0, 1>>(),
    def_of<item<0, 16, v16>, S<0, 16, 0, 1>>(),
    def_of<item<0, 17, v17>, S<0, 17, 0, 6, 16>>(),
    def_of<item<0, 18, v18>, S<0, 18, 0, 0, 1, 2, 3>>(),
};
menu_item *tab0_visible[19];
menu_tab tab0 = {.id = 0, .flags = MENU_TAB_STATIC, .item_count = 0, .cur_item = 0, .icon = 0x207, .icon_hl = 0x208,
                 .items = tab0_visible, .init = nullptr, .start = nullptr, .stop = nullptr};
const menu_tab_def tab0_def = {.tab = &tab0, .items = tab0_items, .item_count = 19, .visible = tab0_visible};

void tab0_rules()
{
    if (app_sys_query_capacity(3) == 0) menu_hide_item(0, 7);
    menu_show_item(0, 11);
    if (car()) {
        for (int i : {10, 3, 4, 5, 12}) menu_hide_item(0, i);
        for (int i : {6, 15, 16, 14}) menu_show_item(0, i);
        menu_hide_item(0, 18);
        if (cap(CAP_MODE)) menu_show_item(0, 17);
        for (int i : {7, 8, 9}) menu_hide_item(0, i);
    }
    if (app_pref[PREF_REC_RES] == 7) menu_lock_item(0, 6);
    else menu_unlock_item(0, 6);
}

// --- tab 1 ---------------------------------------------------------------------------------------
menu_item_def tab1_items[] = {
    def_of<item<1, 0, p0>, S<1, 0, 0x38u, 0, 1, 2, 3, 4, 2>>(),
    def_of<item<1, 1, p1>, S<1, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7>>(),
    def_of<item<1, 2, p2>, S<1, 2, 0x8u, 0, 1, 2, 3>>(),
    def_of<item<1, 3, p3>, S<1, 3, 0, 0, 3, 5, 10>>(),
    def_of<item<1, 4, p4>, S<1, 4, 0, 0, 1000, 2000, 3000, 4000, 5000, 600000>>(),
    def_of<item<1, 5, p5>, S<1, 5, 0x2u, 0, 7, 1, 3>>(),
    def_of<item<1, 6, p6>, S<1, 6, 0, 0, 1, 2, 3>>(),
};
menu_item *tab1_visible[7];
menu_tab tab1 = {.id = 1, .flags = MENU_TAB_STATIC, .item_count = 0, .cur_item = 0, .icon = 0x201, .icon_hl = 0x202,
                 .items = tab1_visible, .init = nullptr, .start = nullptr, .stop = nullptr};
const menu_tab_def tab1_def = {.tab = &tab1, .items = tab1_items, .item_count = 7, .visible = tab1_visible};
void tab1_rules()
{
    if (cap(CAP_DZOOM)) menu_show_item(1, 5);
    menu_show_item(1, 6);
    for (int i : {0, 3, 4, 5}) menu_hide_item(1, i);
    if (cap(CAP_MODE)) menu_enable_sel(1, 5, 1);
}

// --- tab 2 ---------------------------------------------------------------------------------------
menu_item_def tab2_items[] = {
    def_of<item<2, 0, b_act>, S0<2, 0>>(),
    def_of<item<2, 1, b1>, S<2, 1, 0, 0, 1, 2, 3>>(),
    def_of<item<2, 2, b2>, S<2, 2, 0, 0, 1>>(),
    def_of<item<2, 3, b_act>, S0<2, 3>>(),
    def_of<item<2, 4, b4>, S<2, 4, 0, 0, 1>>(),
    def_of<item<2, 5, b5>, S<2, 5, 0, 1, 2, 3, 4>>(),
    def_of<item<2, 6, b_act>, S0<2, 6>>(),
    def_of<item<2, 7, b7>, S<2, 7, 0, 0, 1, 2>>(),
    def_of<item<2, 8, b8>, S<2, 8, 0, 0, 1>>(),
    def_of<item<2, 9, b9>, S<2, 9, 0x3u, 0, 1>>(),
    def_of<item<2, 10, b10>, S<2, 10, 0, 0, 1>>(),
    def_of<item<2, 11, b_act>, S0<2, 11>>(),
    def_of<item<2, 12, b12>, S<2, 12, 0, 0, 1>>(),
    def_of<item<2, 13, b13>, S<2, 13, 0, 0, 1>>(),
    def_of<item<2, 14, b14>, S<2, 14, 0, 0, 1, 2>>(),
    def_of<item<2, 15, b15>, S<2, 15, 0, 0, 1, 2>>(),
    def_of<item<2, 16, b16>, S<2, 16, 0, 0, 1, 2>>(),
    def_of<item<2, 17, b17>, S<2, 17, 0, 0, 1>>(),
    def_of<item<2, 18, b18>, S<2, 18, 0, 0, 1, 2>>(),
    def_of<item<2, 19, b19>, S<2, 19, 0, 0, 1>>(),
    def_of<item<2, 20, b20>, S<2, 20, 0, 0, 1, 2, 3>>(),
    def_of<item<2, 21, b21>, S<2, 21, 0, 0, 1>>(),
};
menu_item *tab2_visible[22];
menu_tab tab2 = {.id = 2, .flags = 0, .item_count = 0, .cur_item = 0, .icon = 0x203, .icon_hl = 0x204,
                 .items = tab2_visible, .init = nullptr, .start = nullptr, .stop = nullptr};
const menu_tab_def tab2_def = {.tab = &tab2, .items = tab2_items, .item_count = 22, .visible = tab2_visible};
void tab2_rules()
{
    if (!car()) return;
    menu_hide_item(2, 2);
    menu_hide_item(2, 4);
    menu_show_item(2, 5);
    menu_hide_item(2, 7);
}

// Tab 2 items 8 (delete) and 10 (save or replace) ask the playback application: the select
// announces the choice the quick menu opens on (1, value); each SET hands the chosen value over
// (0, value), the one applied before too; the delete item then hides the menu if the answer left
// it up.
template <typename I, UW MSG>
int ask_select()
{
    const menu_item &it = I::rec;
    if (it.cur_sel >= 0 && it.cur_sel < it.sel_count) send_current(MSG, 1, static_cast<UW>(it.sels[it.cur_sel]->value));
    return I::select();
}
template <typename I, UW MSG, bool HIDE>
int ask_set()
{
    menu_item &it = I::rec;
    if (it.cur_sel < 0 || it.cur_sel >= it.sel_count) return 0;
    it.applied_sel = it.cur_sel;
    send_current(MSG, 0, static_cast<UW>(it.sels[it.cur_sel]->value));
    if (HIDE && widget_mgr_get_current() == WIDGET_MENU) widget_mgr_close(WIDGET_MENU, 0);
    return 0;
}
using B8 = item<2, 8, b8>;
using B10 = item<2, 10, b10>;
constexpr UW HMSG_MENU_DELETE = 0xf001031cu, HMSG_MENU_SAVE = 0xf001031du;

// --- tab 3 ---------------------------------------------------------------------------------------
menu_item_def tab3_items[] = {
    def_of<item<3, 0, i0>, S<3, 0, 0, 0, 1, 2>>(),
    def_of<item<3, 1, i1>, S<3, 1, 0x4u, 0, 1, 2>>(),
    def_of<item<3, 2, i2>, S<3, 2, 0, 0, 1, 2>>(),
    def_of<item<3, 3, b_act>, S0<3, 3>>(),
    def_of<item<3, 4, i4>, S<3, 4, 0, 0, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24>>(),
    def_of<item<3, 5, i5>, S<3, 5, 0xc0u, 0, 1, 2, 3, 4, 5, 8, 14>>(),
    def_of<item<3, 6, i6>, S<3, 6, 0xfc0u, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11>>(),
    def_of<item<3, 7, i7>, S<3, 7, 0, 64, 88, 32>>(),
    def_of<item<3, 8, i8>, S<3, 8, 0, 3, 5, 1>>(),
    def_of<item<3, 9, i9>, S<3, 9, 0, 0, 1, 2>>(),
    def_of<item<3, 10, i10>, S<3, 10, 0x102u, 1, 6, 7, 8, 9, 10, 11, 12, 13>>(),
    def_of<item<3, 11, i11>, S<3, 11, 0, 0, 1, 2, 3, 4>>(),
    def_of<item<3, 12, b_act>, S0<3, 12>>(),
    def_of<item<3, 13, i13>, S<3, 13, 0, 0>>(),
    def_of<item<3, 14, i14>, S<3, 14, 0, 0, 1>>(),
};
menu_item *tab3_visible[15];
menu_tab tab3 = {.id = 3, .flags = MENU_TAB_STATIC, .item_count = 0, .cur_item = 0, .icon = 0x1ff, .icon_hl = 0x200,
                 .items = tab3_visible, .init = nullptr, .start = nullptr, .stop = nullptr};
const menu_tab_def tab3_def = {.tab = &tab3, .items = tab3_items, .item_count = 15, .visible = tab3_visible};
void tab3_rules()
{
    menu_show_item(3, 2);
    if (app_lens_has_zoom() == 1) menu_show_item(3, 11);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14}) menu_hide_item(3, i);
    menu_disable_sel(3, 9, 1);
}

// --- tab 4 ---------------------------------------------------------------------------------------
menu_item_def tab4_items[] = {
    def_of<item<4, 0, s0>, S<4, 0, 0, 0, 1>>(),
    def_of<item<4, 1, s1>, S<4, 1, 0, 0, 1>>(),
    def_of<item<4, 2, s2>, S0<4, 2>>(),
    def_of<item<4, 3, b_act>, S0<4, 3>>(),
    def_of<item<4, 4, s4>, S0<4, 4>>(),
    def_of<item<4, 5, s5>, S0<4, 5>>(),
    def_of<item<4, 6, s6>, S<4, 6, 0x4u, 65, 65, 125>>(),
    def_of<item<4, 7, s7>, S<4, 7, 0, 0, 2, 3>>(),
    def_of<item<4, 8, s8>, S<4, 8, 0, 0, 1>>(),
    def_of<item<4, 9, s9>, S<4, 9, 0, 0, 1>>(),
    def_of<item<4, 10, b_act>, S0<4, 10>>(),
    def_of<item<4, 11, s11>, S<4, 11, 0x3eu, 0, 1, 2, 3, 4, 6, 7>>(),
    def_of<item<4, 12, s12>, S<4, 12, 0, 0, 1, 2>>(),
    def_of<item<4, 13, s13>, S<4, 13, 0, 2, 1, 3>>(),
    def_of<item<4, 14, s14>, S<4, 14, 0, 0, 1, 2>>(),
    def_of<item<4, 15, b_act>, S0<4, 15>>(),
    def_of<item<4, 16, b_act>, S0<4, 16>>(),
    def_of<item<4, 17, s17>, S0<4, 17>>(),
};
menu_item *tab4_visible[18];
rtc_tm clock_seen;
int tab4_start()
{
    memset(&clock_seen, 0, sizeof clock_seen);
    rtc_get_tm(&clock_seen);
    return app_timer_register(CLOCK_GROUP, menu_clock_refresh_timer), 0;
}
int tab4_stop() { return app_timer_unregister(CLOCK_GROUP, menu_clock_refresh_timer), 0; }
menu_tab tab4 = {.id = 4, .flags = 0, .item_count = 0, .cur_item = 0, .icon = 0x205, .icon_hl = 0x206,
                 .items = tab4_visible, .init = nullptr, .start = tab4_start, .stop = tab4_stop};
const menu_tab_def tab4_def = {.tab = &tab4, .items = tab4_items, .item_count = 18, .visible = tab4_visible};
void tab4_rules()
{
    if (cap(CAP_MODE)) {
        if (cmdline_get_count("vin_menu") > 0) menu_show_item(4, 12);
        menu_show_item(4, 13);
    }
    if ((app_sensor_obj.flags & CAP_FAMILIES) == CAP_FAMILIES) menu_show_item(4, 0);
    if (car())
        for (int i : {1, 7, 10}) menu_hide_item(4, i);
}

// The items with their own init: the clock label, the LCD values, the version text.
int clock_init() { return menu_clock_label(), item<4, 2, s2>::init(); }
// Tab 1 item 0, the capture modes: burst (static entry 3) when the sensor has still sizes in
// capture mode 2, pre-capture (4) always, multi-capture noise reduction (5) when the lens says it
// can (bit 2 of its first information byte); the entries from 5 on are locked while the sensor
// input is in its 3-D mode (2).
constexpr UW VIN_MODE_3D = 2;
int photo_mode_init()
{
    if (app_sensor_still_count(2) != 0) menu_enable_sel(1, 0, 3);
    menu_enable_sel(1, 0, 4);
    UB lens = 0;
    if (app_lens_info(&lens) >= 0 && (lens & 0x04)) menu_enable_sel(1, 0, 5);
    const int r = item<1, 0, p0>::init();
    const bool lock = app_get_vin_mode() == VIN_MODE_3D;
    for (int i = 5; i < item<1, 0, p0>::rec.sel_count; i++) {
        if (lock) menu_lock_sel(1, 0, i);
        else menu_unlock_sel(1, 0, i);
    }
    return r;
}
// Tab 1 item 1: the still sizes the sensor offers in the stored capture mode (up to eight).
int photo_size_init()
{
    const int count = app_sensor_still_count(app_pref[PREF_PHOTO_MODE]);
    for (int i = 0; i < 8; i++) {
        if (i < count) menu_enable_sel(1, 1, i);
        else menu_disable_sel(1, 1, i);
    }
    return item<1, 1, p1>::init();
}
int version_init()
{
    cardv_version_text();
    return item<4, 17, s17>::init();
}

// The adjustable entries: the EV index of the image tab and the LCD values of the setup tab,
// each edited by the adjusting menu with its value text in GUI string 0x294.
UW adj_text(const char *text)
{
    UH wide[16];
    gui_ascii_to_wide(text, wide);
    cardv_ext->gui_set_text(0, MENU_STR_ADJ_VALUE, app_pref ? app_pref[PREF_LANGUAGE] : 0, wide);
    return MENU_STR_ADJ_VALUE;
}
constexpr const char *ev_texts[] = {"-2.0 EV", "-1.7 EV", "-1.3 EV", "-1.0 EV", "-0.7 EV", "-0.3 EV", " 0.0 EV",
                                    "+0.3 EV", "+0.7 EV", "+1.0 EV", "+1.3 EV", "+1.7 EV", "+2.0 EV"};
constexpr INT EV_STEPS = sizeof ev_texts / sizeof ev_texts[0];
INT ev_get() { return app_pref[PREF_EV_BIAS_IDX]; }
UW ev_label(INT v) { return adj_text(ev_texts[v < 0 ? 0 : v >= EV_STEPS ? EV_STEPS - 1 : v]); }
int ev_apply(INT v)
{
    app_pref[PREF_EV_BIAS_IDX] = static_cast<UB>(v);
    image(CARDV_IMG_EV_BIAS, v);
    return 0;
}
menu_adj_range ev_range = {.step = 1, .min = 0, .max = EV_STEPS - 1, .get = ev_get, .label = ev_label,
                           .apply = ev_apply};
int ev_init()
{
    if (menu_sel *s = menu_get_sel(3, 13, 0)) {
        s->value = app_pref[PREF_EV_BIAS_IDX];
        s->ext = &ev_range;
    }
    return item<3, 13, i13>::init();
}
int ev_select()
{
    if (menu_adj_set_item(3, 13, 0) < 0) return -1;
    return widget_mgr_show(WIDGET_ADJ_MENU);
}

UW lcd_label(INT v)
{
    char t[8];
    snprintf(t, sizeof t, "%3d", static_cast<int>(v));
    return adj_text(t);
}
template <int I>
INT lcd_get()
{
    return app_pref[PREF_LCD_BRIGHT + I];
}
template <int I>
int lcd_apply(INT v)
{
    app_pref[PREF_LCD_BRIGHT + I] = static_cast<UB>(v);
    return cardv_menu_svc_ops->lcd_set(I, static_cast<UW>(v));
}
menu_adj_range lcd_ranges[3] = {
    {.step = 5, .min = 0, .max = 255, .get = lcd_get<0>, .label = lcd_label, .apply = lcd_apply<0>},
    {.step = 5, .min = 0, .max = 255, .get = lcd_get<1>, .label = lcd_label, .apply = lcd_apply<1>},
    {.step = 5, .min = 0, .max = 255, .get = lcd_get<2>, .label = lcd_label, .apply = lcd_apply<2>},
};
// SET on an LCD entry of the quick menu opens the adjusting menu on it.
int lcd_set()
{
    menu_item &it = item<4, 6, s6>::rec;
    if (it.cur_sel < 0 || it.cur_sel >= it.sel_count) return -1;
    const menu_sel *chosen = it.sels[it.cur_sel];
    for (int i = 0; i < 3; i++)
        if (menu_get_sel(4, 6, i) == chosen) {
            if (menu_adj_set_item(4, 6, i) < 0) return -1;
            return widget_mgr_show(WIDGET_ADJ_MENU);
        }
    return -1;
}

int lcd_init_entries()
{
    for (int i = 0; i < 3; i++)
        if (menu_sel *s = menu_get_sel(4, 6, i)) {
            s->value = app_pref[PREF_LCD_BRIGHT + i];
            s->ext = &lcd_ranges[i];
        }
    if (cardv_menu_svc_ops->lcd_has_color() == 1) menu_enable_sel(4, 6, 2);
    return item<4, 6, s6>::init();
}
template <const menu_tab_def &D, void (*R)()>
int tab_init()
{
    return menu_tab_build(&D, R);
}

// The items each tab shows before its rules run.
struct shown_row {
    const menu_tab_def *def;
    std::initializer_list<int> ids;
};
const shown_row shown_at_start[] = {
    {&tab0_def, {0, 2}}, {&tab1_def, {1, 2}}, {&tab2_def, {1, 8, 20, 21}}, {&tab3_def, {9, 13}},
    {&tab4_def, {2, 4, 5, 6, 9, 11, 17}}};

const menu_tab_ops *const tab_ops[MENU_TABS] = {
    &menu_tab_ops_of<tab0_def>::ops, &menu_tab_ops_of<tab1_def>::ops, &menu_tab_ops_of<tab2_def>::ops,
    &menu_tab_ops_of<tab3_def>::ops, &menu_tab_ops_of<tab4_def>::ops};

// The menu lock sets of the hooks: a tab (item -1) or an item.
int lock_op(int tab, int item, int on)
{
    if (item < 0) return on ? menu_lock_tab(tab) : menu_unlock_tab(tab);
    return on ? menu_lock_item(tab, item) : menu_unlock_item(tab, item);
}
constexpr cardv_menu_ops menu_locks = {.lock = lock_op};

}  // namespace

extern "C" int menu_catalogue_register(void)
{
    tab0.init = tab_init<tab0_def, tab0_rules>;
    tab1.init = tab_init<tab1_def, tab1_rules>;
    tab2.init = tab_init<tab2_def, tab2_rules>;
    tab3.init = tab_init<tab3_def, tab3_rules>;
    tab4.init = tab_init<tab4_def, tab4_rules>;
    V0::rec.init = res_init;
    item<4, 2, s2>::rec.init = clock_init;
    item<4, 6, s6>::rec.init = lcd_init_entries;
    item<4, 6, s6>::rec.set = lcd_set;
    item<3, 13, i13>::rec.init = ev_init;
    item<3, 13, i13>::rec.select = ev_select;
    item<4, 17, s17>::rec.init = version_init;
    item<1, 0, p0>::rec.init = photo_mode_init;
    item<1, 1, p1>::rec.init = photo_size_init;
    B8::rec.select = ask_select<B8, HMSG_MENU_DELETE>;
    B8::rec.set = ask_set<B8, HMSG_MENU_DELETE, true>;
    B10::rec.select = ask_select<B10, HMSG_MENU_SAVE>;
    B10::rec.set = ask_set<B10, HMSG_MENU_SAVE, false>;
    for (const shown_row &r : shown_at_start) {
        for (INT i = 0; i < r.def->item_count; i++) {
            menu_item *it = r.def->items[i].item;
            it->flags = static_cast<UB>(it->flags & ~(MENU_ITEM_SHOWN | MENU_ITEM_LOCKED | MENU_ITEM_BUILT));
        }
        for (int id : r.ids) r.def->items[id].item->flags |= MENU_ITEM_SHOWN;
        r.def->tab->flags &= static_cast<UB>(~(MENU_TAB_BUILT | MENU_TAB_LOCKED));
        r.def->tab->cur_item = 0;
    }
    for (int t = 0; t < MENU_TABS; t++) menu_catalogue[t] = tab_ops[t];
    cardv_set_menu_ops(&menu_locks);
    return 0;
}

extern "C" int menu_catalogue_add_rec_tabs(void)
{
    menu_reset();
    for (int t : {4, 3, 1, 0}) menu_add_tab(t);
    return 0;
}

extern "C" int menu_catalogue_add_pb_tabs(void)
{
    menu_reset();
    for (int t : {4, 2}) menu_add_tab(t);
    return 0;
}

extern "C" int menu_set_widget_item(int tab, int item)
{
    if (!menu_get_item(tab, item)) return -1;
    menu_widget_tab = tab;
    menu_widget_item = item;
    return 0;
}

extern "C" UW menu_clock_label(void)
{
    rtc_tm tm;
    memset(&tm, 0, sizeof tm);
    rtc_get_tm(&tm);
    if (tm.year < YEAR_FIRST || tm.year > YEAR_LAST) {
        log_printf("reset system time");
        memset(&tm, 0, sizeof tm);
        tm.year = YEAR_FIRST;
        tm.mon = 0;
        tm.mday = 1;
        rtc_set_tm(&tm);
    }
    char text[64];
    snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", tm.year, tm.mon + 1, tm.mday, tm.hour, tm.min);
    UH wide[64];
    gui_ascii_to_wide(text, wide);
    cardv_ext->gui_set_text(0, MENU_STR_CLOCK, app_pref ? app_pref[PREF_LANGUAGE] : 0, wide);
    return MENU_STR_CLOCK;
}

extern "C" void menu_clock_refresh_timer(int arg)
{
    if (arg != APP_TIMER_TICK) return;
    rtc_tm now;
    memset(&now, 0, sizeof now);
    rtc_get_tm(&now);
    if (now.min == clock_seen.min) return;
    clock_seen = now;
    send_current(HMSG_MENU_REDRAW, 0, 0);
}
