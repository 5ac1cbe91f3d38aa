// The recording screen's smaller timers: the lens focus display (group 3, 250 ms) with its
// focus figure from the image algorithm's tile statistics, the zoom indicator and its hiding,
// and the photo key's delayed step (group 1).
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>

#include "app3/applib.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"

namespace {

constexpr UW GUI_FLUSH = 0, GUI_ZOOM_HIDE = 0x49, GUI_ZOOM_UPDATE = 0x4a;
constexpr UW OP_DELAYED_BUTTON_A = 0x2e, OP_DELAYED_BUTTON_B = 0x2f, OP_SWITCH_USB = 0x29, OP_FOCUS_DISPLAY = 0x68;
constexpr UW BOTH = 3;
constexpr UW PREF_LANG = 0x88u;
constexpr UW OBJ_FOCUS_MAX = 277, OBJ_FOCUS_CUR = 278;
constexpr UW STR_FOCUS_MAX = 426, STR_FOCUS_CUR = 427;
constexpr UH DEFAULT_ACTIVE_W = 448, DEFAULT_ACTIVE_H = 816;
constexpr int DEFAULT_FOCUS = 500;
constexpr int PEAK_COUNT = 5;
constexpr int PHOTO_KEY_LAST_TICK = 3;
constexpr int LOOP_TEST_SWITCHES = 2;

int op(UW id, UW p1 = 0, UW p2 = 0) { return rec_car_video_func(id, p1, p2); }
int gui(UW id, UW p1 = 0, UW p2 = 0) { return cardv_ext->rec_gui(id, p1, p2); }
UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// Focus state carried from one tick to the next. max is the highest value since the timer was last
// removed, rising counts the ticks that set a new maximum, and falling counts the consecutive
// ticks below it.
struct focus_rec {
    int max, rising, falling, percent;
} focus;

int put_focus_line(UW obj, UW string, const char *format, int value)
{
    // Seven label characters plus at most eleven for an int, sign included, and the terminator fit
    // in 24.
    char text[24];
    UH wide[24];
    snprintf(text, sizeof text, format, value);
    gui_ascii_to_wide(text, wide);
    const int r = cardv_ext->gui_set_text(obj, string, app_pref ? app_pref[PREF_LANG] : 0, wide);
    cardv_ext->gui_show(BOTH, obj, 1);
    return r;
}

int photo_key_ticks;
UB loop_counter;

}  // namespace

// Returns the truncated mean of the tile values, for example 100, 200 and 301 give 601 / 3 = 200,
// or DEFAULT_FOCUS when there are no statistics.
extern "C" int rec_car_video_focus_value(void)
{
    cardv_active_size size{};
    if (VQP_sensor_img_cmd(CARDV_SIMG_ACTIVE_SIZE, u(&size), 0) < 0 || size.width == 0 || size.height == 0) {
        log_printf("JPGBRC: The active width %u or height %u is zero!!!", static_cast<unsigned>(size.width),
                   static_cast<unsigned>(size.height));
        size.width = DEFAULT_ACTIVE_W;
        size.height = DEFAULT_ACTIVE_H;
    }
    // One static buffer serves all calls, so calls must not overlap. Clearing it keeps an earlier
    // call's tiles out of the mean.
    static cardv_tile_stats tiles;
    memset(&tiles, 0, sizeof tiles);
    if (VQP_img_algo_cmd(CARDV_IMG_TILE_STATS, u(&tiles), 0) < 0) tiles.count = 0;
    if (tiles.count == 0) {
        log_printf("JPGBRC: The tiles number %d is zero!!!", 0);
        return DEFAULT_FOCUS;
    }
    // The reported count is capped before it indexes value[]; it is at least 1 here, so the
    // division below is defined.
    const UH n = tiles.count > CARDV_TILES_MAX ? CARDV_TILES_MAX : tiles.count;
    UW sum = 0;
    for (UH i = 0; i < n; i++) sum += tiles.value[i];
    return static_cast<int>(sum / n);
}

extern "C" void rec_car_video_focus_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        focus = focus_rec{};
        const UH empty[1] = {0};
        cardv_ext->gui_set_text(OBJ_FOCUS_MAX, STR_FOCUS_MAX, app_pref ? app_pref[PREF_LANG] : 0, empty);
        cardv_ext->gui_set_text(OBJ_FOCUS_CUR, STR_FOCUS_CUR, app_pref ? app_pref[PREF_LANG] : 0, empty);
        return;
    }
    const int current = rec_car_video_focus_value();
    // Only a strictly higher value counts as rising; an equal one leaves max alone and resets
    // falling below. Readings 100, 120, 120, 90 end with max 120, rising 2, falling 1 and percent
    // 90 * 100 / 120 = 75.
    if (current > focus.max) {
        focus.max = current;
        focus.rising++;
    }
    focus.percent = focus.max > 0 ? current * 100 / focus.max : 0;
    log_printf("fv: %d, fv_max: %d", current, focus.max);
    if (focus.max > current) focus.falling++;
    else focus.falling = 0;
    // Needs at least six new maxima and then six ticks in a row below the last one; the line
    // repeats on each further tick while both hold.
    if (focus.rising > PEAK_COUNT && focus.falling > PEAK_COUNT) log_printf("\n -----------Find peak position\n");
    put_focus_line(OBJ_FOCUS_MAX, STR_FOCUS_MAX, "Max FV:%8d", focus.max);
    put_focus_line(OBJ_FOCUS_CUR, STR_FOCUS_CUR, "Cur FV:%8d", current);
}

// The figure of the last focus tick; 0 before the first one and after the timer's removal.
extern "C" int rec_car_video_focus_percent(void) { return focus.percent; }

extern "C" void rec_car_video_zoom_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) return;
    gui(GUI_ZOOM_UPDATE);
    gui(GUI_FLUSH);
}

extern "C" void rec_car_video_zoom_hide_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) return;
    gui(GUI_ZOOM_HIDE);
    gui(GUI_FLUSH);
    op(OP_DELAYED_BUTTON_A);
    op(OP_DELAYED_BUTTON_B);
}

// Works by tick count: the first tick acts on the key, the second only waits, and the third ends
// the timer and completes the switch. The removal call sets the count back to 0 for the next
// press.
extern "C" void rec_car_video_photo_key_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        photo_key_ticks = 0;   // the loop test's counter lives on across presses
        cardv_gpio36_off();
        return;
    }
    ++photo_key_ticks;
    if (photo_key_ticks == 1) {
        if (app_status.photo_mode) {
            cardv_gpio36_on_no_tv();
            if (rec_car_video.key_handlers) rec_car_video.key_handlers[3]();
        }
        if (app_status.loop_test) loop_counter++;
        return;
    }
    if (photo_key_ticks < PHOTO_KEY_LAST_TICK) return;
    app_timer_unregister(1, rec_car_video_photo_key_timer);
    rec_car_video_switch_done();
    // In the loop test the first press leaves the counter at 1 and takes the else branch; the
    // second brings it to 2 and issues OP_SWITCH_USB.
    if (app_status.loop_test && loop_counter >= LOOP_TEST_SWITCHES) op(OP_SWITCH_USB);
    else op(OP_FOCUS_DISPLAY, 1);
}
