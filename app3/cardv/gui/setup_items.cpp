// The items of the setup list (see cardv/menus.h): one record per setting with its option table,
// an init handler that reports the stored value and an on_set handler that stores a chosen value
// into the user preference record and applies it.
#include <string.h>

#include <array>
#include <utility>

#include <core/print.h>
#include <peripheral/rtc.h>

#include "app3/app_audio.h"
#include "app3/app_video.h"
#include "app3/applib.h"
#include "app3/card.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "cardv/cardv_gui_fx.h"
#include "cardv/gps.h"
#include "cardv/menus.h"

UB setup_stamp_kind;
UB setup_display_changed;

namespace {

constexpr int RED = 1;
constexpr UW BOTH = 3;
constexpr UW OBJ_DIALOG_BG = 0xd1;
constexpr UW MSG_COLOURS[2] = {1, 0};
constexpr UW DIALOG_STAMP_FIRST = 0x3d;
constexpr int SETTLE_MS = 100;

// The string ids of the setup texts in the GUI string table: item k's title is STR(k, 0), its
// option i STR(k, i + 1).
constexpr UW STR_BASE = 0x400, STR_STRIDE = 32;
constexpr UW str(int item, int i) { return STR_BASE + static_cast<UW>(item) * STR_STRIDE + static_cast<UW>(i); }

UB &pref(UW off) { return app_pref[off]; }
UW pref16(UW off) { return app_pref[off] | (static_cast<UW>(app_pref[off + 1]) << 8); }
void set_pref16(UW off, UW v)
{
    app_pref[off] = static_cast<UB>(v);
    app_pref[off + 1] = static_cast<UB>(v >> 8);
}

// Straight to the recording application's message handler. Before its first start it has no
// operations yet; it reads the preferences when it starts.
int to_rec(UW msg, UW p1, UW p2 = 0)
{
    if (!rec_car_video_app.on_message) return -1;
    if (rec_car_video_app.on_message == rec_car_video_on_message && !rec_car_video.func) return 0;
    return rec_car_video_app.on_message(msg, p1, p2);
}

int wide_to_string(UW string, const char *text)
{
    UH w[64];
    gui_ascii_to_wide(text, w);
    return cardv_ext->gui_set_text(0, string, app_pref[PREF_LANGUAGE], w);
}

void set_image_mode(UW res)
{
    cardv_menu_svc_ops->img_set(CARDV_IMG_VIDEO_MODE, static_cast<INT>(cardv_wdr_video_mode(res, pref(PREF_WDR))));
    cardv_menu_svc_ops->img_apply(CARDV_IMG_VIDEO_MODE);
}

// The message timeout: a warning on the message object stays for two seconds (eight ticks of
// timer group 3), then goes; the display-change flag ends with it.
constexpr int MSG_TIMEOUT_TICKS = 8;
int msg_ticks;
}  // namespace

extern "C" void setup_msg_timeout_timer(int arg)
{
    if (arg != APP_TIMER_TICK) {
        msg_ticks = 0;
        return;
    }
    if (++msg_ticks < MSG_TIMEOUT_TICKS) return;
    msg_ticks = 0;
    setup_display_changed = 0;
    cardv_ext->gui_show(BOTH, SETUP_GUI_MSG_OBJ, 0);
    cardv_ext->gui_flush(BOTH);
    app_timer_unregister(3, setup_msg_timeout_timer);
}

namespace {

// --- handlers ---------------------------------------------------------------------------------
// A kind-1 item over one preference byte: init reports it, on_set stores a changed value (or
// always, for the items that always store) and runs the item's effect.
struct byte_item {
    UW field;
    bool always;
    void (*effect)(UW value);
};

// A table's handler may be absent (a run-time test: the table is a template argument).
template <typename F>
bool present(F f)
{
    return f != nullptr;
}

template <const byte_item &B>
int byte_init(void *v, UW, UW)
{
    *static_cast<INT *>(v) = pref(B.field);
    return 0;
}
template <const byte_item &B>
int byte_set(UW, UW v, UW)
{
    if (!B.always && pref(B.field) == v) return 0;
    pref(B.field) = static_cast<UB>(v);
    if (present(B.effect)) B.effect(v);
    return 0;
}

template <UW FIELD>
int word_init(void *v, UW, UW)
{
    *static_cast<INT *>(v) = static_cast<INT>(pref16(FIELD));
    return 0;
}

int zero_init(void *v, UW, UW)
{
    *static_cast<INT *>(v) = 0;
    return 0;
}
int nothing_init(void *, UW, UW) { return 0; }
int nothing_set(UW, UW, UW) { return 0; }

void quality_effect(UW v)
{
    log_printf("video_quality_on_set_bn,rc_qmode=%d", static_cast<int>(v));
    to_rec(HMSG_SET_QUALITY, v);
}
void overwrite_effect(UW v)
{
    if (v == 0) app_video_set_split_sel(0);
}
void language_effect(UW v) { cardv_menu_svc_ops->gui_set_language(BOTH, v); }
void beep_effect(UW v) { app_sound_set_volume(v); }
void image_effect(UW field, UW v)
{
    cardv_menu_svc_ops->img_set(field, static_cast<INT>(v));
    cardv_menu_svc_ops->img_apply(field);
}
void flicker_effect(UW v)
{
    image_effect(CARDV_IMG_FLICKER, v);
    if (v == 0) cardv_menu_svc_ops->img_cmd_1047(1);
}
void contrast_effect(UW v) { image_effect(CARDV_IMG_CONTRAST, v); }
void sharpness_effect(UW v) { image_effect(CARDV_IMG_SHARPNESS, v); }
void wb_effect(UW v)
{
    log_printf("app_pref_user->white_balance=%d", static_cast<int>(v));
    image_effect(CARDV_IMG_WHITE_BALANCE, v);
}
void ev_effect(UW v)
{
    log_printf("app_pref_user->ev_bias_idx=%d", static_cast<int>(v));
    image_effect(CARDV_IMG_EV_BIAS, v);
}
void gsensor_effect(UW v) { log_printf("sys_status.pref->Gsensor_trigger_val=%d", static_cast<int>(v)); }
void gps_sync_effect(UW v)
{
    if (v == 1) cardv_gps.time_set = 0;
}
void wdr_effect(UW) { set_image_mode(app_video_get_record_res()); }
void slot_effect(UW)
{
    dly_tsk(SETTLE_MS);
    app_util_switch_app(cardv_app_ids.rec);
}

constexpr byte_item quality_b = {PREF_RC_QMODE, false, quality_effect};
constexpr byte_item overwrite_b = {PREF_LOOP_REC_TIME, true, overwrite_effect};
constexpr byte_item motion_b = {PREF_MOTION_DET, false, nullptr};
constexpr byte_item power_on_rec_b = {PREF_POWER_ON_REC, true, nullptr};
constexpr byte_item power_off_delay_b = {PREF_POWER_OFF_DELAY, true, nullptr};
constexpr byte_item power_on_delay_b = {PREF_POWER_ON_DELAY, true, nullptr};
constexpr byte_item mic_b = {PREF_MIC_OFF, false, nullptr};
constexpr byte_item language_b = {PREF_LANGUAGE, true, language_effect};
constexpr byte_item lcd_off_b = {PREF_AUTO_LCD_OFF, false, nullptr};
constexpr byte_item beep_b = {PREF_BEEP_VOLUME, false, beep_effect};
constexpr byte_item flicker_b = {PREF_FLICKER, false, flicker_effect};
constexpr byte_item contrast_b = {PREF_CONTRAST, false, contrast_effect};
constexpr byte_item sharpness_b = {PREF_SHARPNESS, false, sharpness_effect};
constexpr byte_item wb_b = {PREF_WHITE_BALANCE, false, wb_effect};
constexpr byte_item ev_b = {PREF_EV_BIAS_IDX, false, ev_effect};
constexpr byte_item gsensor_b = {PREF_GSENSOR_LEVEL, false, gsensor_effect};
constexpr byte_item gps_sync_b = {PREF_GPS_TIME_SYNC, true, gps_sync_effect};
constexpr byte_item gps_off_b = {PREF_GPS_OFF, true, nullptr};
constexpr byte_item wdr_b = {PREF_WDR, false, wdr_effect};
constexpr byte_item ldws_b = {PREF_LDWS_ENABLE, false, nullptr};
constexpr byte_item slot_b = {PREF_ACTIVE_SLOT, false, slot_effect};
constexpr byte_item time_lapse_b = {PREF_TIME_LAPSE, false, nullptr};
constexpr byte_item tv_type_b = {PREF_VOUT_SYSTEM, false, nullptr};

int ev_init(void *v, UW a, UW b)
{
    log_printf("app_pref_user->ev_bias_idx=%d", static_cast<int>(pref(PREF_EV_BIAS_IDX)));
    return byte_init<ev_b>(v, a, b);
}

int video_res_init(void *v, UW, UW)
{
    log_printf("video_res_init:video mres = %d", static_cast<int>(pref(PREF_REC_RES)));
    if (pref(PREF_REC_RES) == 0) {
        pref(PREF_REC_RES) = 6;
        return 0;
    }
    *static_cast<INT *>(v) = pref(PREF_REC_RES);
    return 0;
}
int video_res_on_set_bn(UW, UW v, UW)
{
    if (pref(PREF_REC_RES) == v) return 0;
    pref(PREF_REC_RES) = static_cast<UB>(v);
    if (v == 2) {
        pref(PREF_TIME_LAPSE) = 0;
        app_video_set_time_lapse(0);
    }
    log_printf("####video_res_on_set_bn:sensor_video_res = %d", static_cast<int>(v));
    app_hook_call(9, 0, 0);
    set_image_mode(v);
    return to_rec(HMSG_SET_RESOLUTION, v);
}

void refuse_time_lapse(const char *line, const char *text)
{
    log_printf_color(RED, "%s", line);
    app_timer_register(3, setup_msg_timeout_timer);
    wide_to_string(SETUP_STR_WARNING, text);
    cardv_ext->gui_set_string(BOTH, SETUP_GUI_MSG_OBJ, SETUP_STR_WARNING);
    cardv_ext->gui_show(BOTH, SETUP_GUI_MSG_OBJ, 1);
    cardv_ext->gui_flush(BOTH);
}
int time_lapse_set(UW, UW v, UW)
{
    if (pref(PREF_TIME_LAPSE) == v) return 0;
    pref(PREF_TIME_LAPSE) = static_cast<UB>(v);
    const UB res = pref(PREF_REC_RES);
    if (v != 0 && (res == 7 || res == 15)) {
        pref(PREF_TIME_LAPSE) = 0;
        if (res == 7)
            refuse_time_lapse("1080PHDR not support timelapse", "HDR not support");
        else
            refuse_time_lapse("720P60 HDR not support timelapse", "720p60 not support");
        return 0;
    }
    if (v != 0) pref(PREF_MOTION_DET) = 0;
    app_hook_call(11, 0, 0);
    app_hook_call(13, 0, 0);
    return to_rec(HMSG_SET_TIME_LAPSE, pref(PREF_TIME_LAPSE));
}

int tv_type_set(UW, UW v, UW)
{
    if (pref(PREF_VOUT_SYSTEM) == v) return 0;
    cardv_set_gpio40(0);
    setup_display_changed = 1;
    app_timer_register(3, setup_msg_timeout_timer);
    pref(PREF_VIDEO_SYSTEM) = static_cast<UB>(v);
    app_set_vin_system(static_cast<UB>(v));
    pref(PREF_VOUT_SYSTEM) = static_cast<UB>(v);
    app_set_vout_system(static_cast<UB>(v));
    return to_rec(HMSG_SET_TV_TYPE, pref(PREF_VIDEO_SYSTEM), pref(PREF_VOUT_SYSTEM));
}

int power_off_set(UW, UW v, UW)
{
    if (pref16(PREF_AUTO_POWER_OFF) == v) return 0;
    set_pref16(PREF_AUTO_POWER_OFF, v);
    return 0;
}
int gmt_set(UW, UW v, UW)
{
    if (pref16(PREF_GMT_INDEX) == v) return 0;
    set_pref16(PREF_GMT_INDEX, v);
    cardv_gps.time_set = 0;
    return 0;
}

int time_init(void *v, UW, UW)
{
    rtc_tm tm;
    memset(&tm, 0, sizeof tm);
    rtc_get_tm(&tm);
    *static_cast<setup_datetime *>(v) = setup_datetime{tm.sec, tm.min, tm.hour, tm.mday, tm.mon, tm.year};
    return 0;
}
int time_set(UW, UW v, UW)
{
    const setup_datetime *d = reinterpret_cast<const setup_datetime *>(static_cast<uintptr_t>(v));
    if (!d) return -1;
    rtc_tm tm;
    memset(&tm, 0, sizeof tm);
    tm.sec = d->second;
    tm.min = d->minute;
    tm.hour = d->hour;
    tm.mday = d->day;
    tm.mon = d->month;
    tm.year = d->year;
    return rtc_set_tm(&tm);
}

constexpr UW stamp_off[] = {PREF_DATE_STAMP_OFF, PREF_LOGO_STAMP_OFF, PREF_SPEED_STAMP_OFF, PREF_GPS_STAMP_OFF,
                            PREF_NUMBER_STAMP_OFF};
int stamp_answer(UW answer)
{
    if (setup_stamp_kind >= 1 && setup_stamp_kind <= 5)
        pref(stamp_off[setup_stamp_kind - 1]) = answer == 1 ? 0 : 1;
    cardv_ext->gui_show(BOTH, OBJ_DIALOG_BG, 0);
    return 0;
}
int setup_stamp_selection_on_set_bn(UW, UW v, UW)
{
    log_printf("setup_stamp_selection_on_set_bn param1=%d", static_cast<int>(v));
    if (v > 4) return -1;
    main_desktop.dialog_open = 1;
    main_desktop_app.gflags |= MAIN_DESKTOP_GF_DIALOG;
    main_desktop_app.flags |= MAIN_DESKTOP_TF_DIALOG;
    cardv_ext->gui_show(BOTH, OBJ_DIALOG_BG, 1);
    setup_stamp_kind = static_cast<UB>(v + 1);
    // The dialog opens with its cursor on yes while the stamp is shown.
    dialog_setup(1, DIALOG_STAMP_FIRST + v, stamp_answer);
    return widget_mgr_show(WIDGET_DIALOG);
}

int ldws_calib_set(UW, UW v, UW)
{
    if (v == 1 && pref(PREF_LDWS_ENABLE) == 1) main_desktop.calib_requested = 1;
    return 0;
}

int default_set(UW, UW v, UW)
{
    if (v != 1) return 0;
    app_pref[PREF_VERSION] = 0;
    app_pref[PREF_VERSION + 1] = 0;
    const int r = app_pref_save(0);
    dly_tsk(SETTLE_MS);
    app_util_switch_app(cardv_app_ids.rec);
    return r;
}

int format_set(UW, UW v, UW)
{
    if (v != 1) return 0;
    if (app_card_status_check(2) == CARD_STATUS_NO_CARD) {
        log_printf_color(RED, "WARNING_NO_CARD");
        return 0;
    }
    main_desktop.format_pending = 1;
    cardv_ext->gui_set_string(BOTH, SETUP_GUI_MSG_OBJ, SETUP_STR_PROCESSING);
    cardv_ext->gui_set_colors(BOTH, SETUP_GUI_MSG_OBJ, MSG_COLOURS[0], MSG_COLOURS[1]);
    cardv_ext->gui_show(BOTH, SETUP_GUI_MSG_OBJ, 1);
    cardv_ext->gui_flush(BOTH);
    app_timer_unregister_all();
    return app_async_card_format(app_card_get_active_slot());
}

int version_init(void *v, UW, UW)
{
    cardv_version_text();
    *static_cast<INT *>(v) = 0;
    return 0;
}

// --- option tables ----------------------------------------------------------------------------
template <int K, INT... V>
struct opts {
    static constexpr int n = sizeof...(V);
    static constexpr setup_option make(int i, INT v) { return {v, str(K, i + 1)}; }
    template <size_t... I>
    static constexpr std::array<setup_option, n> build(std::index_sequence<I...>)
    {
        constexpr INT vals[] = {V...};
        return {make(static_cast<int>(I), vals[I])...};
    }
    static constexpr std::array<setup_option, n> table = build(std::make_index_sequence<n>{});
};

template <int K, typename O>
constexpr setup_item option_item(int (*init)(void *, UW, UW), int (*on_set)(UW, UW, UW))
{
    return setup_item{.title = str(K, 0), .state = 0, .kind = SETUP_KIND_OPTION, .value = 0, .index = 0,
                      .option_count = O::n, .options = O::table.data(), .init = init, .on_set = on_set};
}
template <int K>
constexpr setup_item entry_item(UW kind, int (*init)(void *, UW, UW), int (*on_set)(UW, UW, UW))
{
    return setup_item{.title = str(K, 0), .state = 0, .kind = kind, .value = 0, .index = 0, .option_count = 0,
                      .options = nullptr, .init = init, .on_set = on_set};
}
#define BYTE_ITEM(K, B, ...) option_item<K, opts<K, __VA_ARGS__>>(byte_init<B>, byte_set<B>)

// The firmware version's one option shows the version text.
constexpr setup_option version_option = {0, MENU_STR_VERSION};

setup_item items[SETUP_ITEM_COUNT] = {
    option_item<0, opts<0, 1, 2, 3, 6, 7, 15, 16>>(video_res_init, video_res_on_set_bn),
    BYTE_ITEM(1, quality_b, 0, 1, 2),
    BYTE_ITEM(2, overwrite_b, 0, 240, 242, 243),
    BYTE_ITEM(3, motion_b, 0, 1),
    BYTE_ITEM(4, power_on_rec_b, 0, 1),
    BYTE_ITEM(5, power_off_delay_b, 0, 1, 2, 3),
    BYTE_ITEM(6, power_on_delay_b, 0, 1, 2, 3),
    BYTE_ITEM(7, mic_b, 0, 1),
    option_item<8, opts<8, 0, 1, 4, 8>>(byte_init<time_lapse_b>, time_lapse_set),
    BYTE_ITEM(9, language_b, 0, 14),
    entry_item<10>(SETUP_KIND_NUMBER, nothing_init, nothing_set),
    option_item<11, opts<11, 0, 1>>(byte_init<tv_type_b>, tv_type_set),
    option_item<12, opts<12, 0, 2, 3>>(word_init<PREF_AUTO_POWER_OFF>, power_off_set),
    BYTE_ITEM(13, lcd_off_b, 0, 1, 2, 3),
    entry_item<14>(SETUP_KIND_DATETIME, time_init, time_set),
    option_item<15, opts<15, 0, 1, 2, 3, 4>>(zero_init, setup_stamp_selection_on_set_bn),
    BYTE_ITEM(16, beep_b, 0, 13, 26, 38, 50, 64),
    BYTE_ITEM(17, flicker_b, 0, 1, 2),
    BYTE_ITEM(18, contrast_b, 64, 88, 32),
    BYTE_ITEM(19, sharpness_b, 3, 5, 1),
    BYTE_ITEM(20, wb_b, 0, 4, 5, 9, 1),
    option_item<21, opts<21, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12>>(ev_init, byte_set<ev_b>),
    BYTE_ITEM(22, gsensor_b, 0, 1, 2, 3, 4, 5, 6, 7),
    BYTE_ITEM(23, gps_sync_b, 0, 1),
    option_item<24, opts<24, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23>>(
        word_init<PREF_GMT_INDEX>, gmt_set),
    BYTE_ITEM(25, gps_off_b, 0, 1),
    BYTE_ITEM(26, wdr_b, 0, 1),
    BYTE_ITEM(27, ldws_b, 0, 1),
    option_item<28, opts<28, 0, 1>>(zero_init, ldws_calib_set),
    BYTE_ITEM(29, slot_b, 0, 1),
    option_item<30, opts<30, 0, 1>>(zero_init, default_set),
    option_item<31, opts<31, 0, 1>>(zero_init, format_set),
    setup_item{.title = str(32, 0), .state = 0, .kind = SETUP_KIND_OPTION, .value = 0, .index = 0, .option_count = 1,
               .options = &version_option, .init = version_init, .on_set = nothing_set},
};
#undef BYTE_ITEM

// Initialised data, not a constructor's work: the firmware's start clears its zero-initialised
// data after the host ran the constructors, so a table filled by one would read empty.
template <size_t... I>
constexpr std::array<setup_item *, SETUP_ITEM_COUNT> item_addresses(std::index_sequence<I...>)
{
    return {&items[I]...};
}
constinit std::array<setup_item *, SETUP_ITEM_COUNT> item_ptrs = item_addresses(std::make_index_sequence<SETUP_ITEM_COUNT>{});

}  // namespace

extern "C" UW cardv_wdr_video_mode(UW res, UW wdr)
{
    if (wdr == 0) return CARDV_IMG_MODE_LINEAR;
    if (res == 1) return CARDV_IMG_MODE_WDR_2560;
    if (res == 3 || res == 15) return CARDV_IMG_MODE_WDR_60F;
    return CARDV_IMG_MODE_WDR_OTHER;
}

const setup_list_rec setup_items_list = {
    .title = SETUP_STR_TITLE, .page_bitmap = 0, .item_count = SETUP_ITEM_COUNT, .items = item_ptrs.data()};

extern "C" setup_item *setup_items_get(int index)
{
    return index >= 0 && index < SETUP_ITEM_COUNT ? &items[index] : nullptr;
}
