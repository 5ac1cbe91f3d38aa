// The lane-calibration menu (widget 0x20): the sky line and the bottom line that the user places
// for the lane-departure warning, each 0..100 percent of the picture height from the top; the
// sky line never passes below the bottom line nor the bottom line above the sky line. SET stores
// both in the preference record; leaving otherwise keeps the stored lines.
#include <core/print.h>
#include <zq4/byteorder.h>

#include "app3/applib.h"
#include "cardv/cardv_ext.h"
#include "cardv/menu_adj.h"

ldws_cal_rec ldws_cal;

namespace {

constexpr UW KEY_MSG = 0xd8010000u, KEY_RELEASE = 0xd8010800u;
constexpr INT LINE_MIN = 0, LINE_MAX = 100;
enum : UW { G_FLUSH = 0, G_SKY_OFF = 6, G_BOTTOM_OFF = 8 };
enum : UW { CMD_STORE = 0 };
constexpr UB SKY = 0, BOTTOM = 1;

int gui(UW cmd) { return cardv_lane_calib_gui(cmd, 0, 0); }

INT clamp(INT v) { return v <= LINE_MIN ? LINE_MIN : v >= LINE_MAX ? LINE_MAX : v; }

void redraw()
{
    app_cardvws_set_lines(ldws_cal.sky_y, ldws_cal.bottom_y);
    app_cardvws_show_guide_lines();
}

void resume_detection()
{
    if (app_pref && app_pref[PREF_LDWS_ENABLE] == 1) app_cardvws_ldws_enable(1);
}

void up()
{
    if (!app_status.lane_calib_active) return;
    if (app_status.lane_calib_line == SKY) {
        if (ldws_cal.sky_y > LINE_MIN) ldws_cal.sky_y--;
    } else if (ldws_cal.bottom_y > LINE_MIN && ldws_cal.bottom_y != ldws_cal.sky_y) {
        ldws_cal.bottom_y--;
    }
    redraw();
}

void down()
{
    if (!app_status.lane_calib_active) return;
    if (app_status.lane_calib_line == SKY) {
        if (ldws_cal.sky_y < LINE_MAX && ldws_cal.sky_y != ldws_cal.bottom_y) ldws_cal.sky_y++;
    } else if (ldws_cal.bottom_y < LINE_MAX) {
        ldws_cal.bottom_y++;
    }
    redraw();
}

int k_up()
{
    slider_repeat_press(up);
    return 0;
}
int k_down()
{
    slider_repeat_press(down);
    return 0;
}
int k_toggle()
{
    app_status.lane_calib_line = app_status.lane_calib_line == SKY ? BOTTOM : SKY;
    return 0;
}
int k_none() { return 0; }
int k_set()
{
    slider_repeat_stop();
    ldws_cal_cmd(CMD_STORE);
    widget_mgr_close(WIDGET_LDWS_CALIB, 0);
    return 0;
}
int k_cancel()
{
    slider_repeat_stop();
    gui(G_FLUSH);
    app_status.lane_calib_active = 0;
    resume_detection();
    widget_mgr_close(WIDGET_LDWS_CALIB, 0);
    return 0;
}

int on(UW);
int off(UW);
int on_message(UW msg, UW, UW);
constexpr slider_keys keys = {.prev = k_up, .next = k_down, .left = k_toggle, .right = k_none, .set = k_set,
                              .cancel = k_cancel, .on = on, .off = off, .on_message = on_message};
constexpr widget_ops widget = {.on = on, .off = off, .on_message = on_message};

int on(UW)
{
    if (app_status.lane_calib_active == 0) {
        app_status.lane_calib_active = 1;
        app_cardvws_ldws_enable(0);
    }
    ldws_cal.sky_y = clamp(static_cast<INT>(static_cast<H>(rd_le16(app_pref + PREF_LDWS_SKY_Y))));
    ldws_cal.bottom_y = clamp(static_cast<INT>(static_cast<H>(rd_le16(app_pref + PREF_LDWS_BOTTOM_Y))));
    redraw();
    return 0;
}

int off(UW)
{
    gui(G_SKY_OFF);
    gui(G_BOTTOM_OFF);
    gui(G_FLUSH);
    app_status.lane_calib_active = 0;
    slider_repeat_stop();
    return 0;
}

int on_message(UW msg, UW, UW)
{
    switch (msg) {
    case KEY_MSG + 0x00: case KEY_MSG + 0x02: case KEY_MSG + 0x2c: case KEY_MSG + 0x2e: return keys.prev();
    case KEY_MSG + 0x01: case KEY_MSG + 0x03: case KEY_MSG + 0x2d: case KEY_MSG + 0x2f: return keys.next();
    case KEY_MSG + 0x10: return keys.left();
    case KEY_MSG + 0x11: case KEY_MSG + 0x30: return keys.set();
    case KEY_RELEASE + 0x00: case KEY_RELEASE + 0x02: case KEY_RELEASE + 0x2c: case KEY_RELEASE + 0x2e:
    case KEY_RELEASE + 0x01: case KEY_RELEASE + 0x03: case KEY_RELEASE + 0x2d: case KEY_RELEASE + 0x2f:
        slider_repeat_stop();
        return WIDGET_NOT_HANDLED;
    default: return WIDGET_NOT_HANDLED;
    }
}

}  // namespace

extern "C" int ldws_cal_cmd(UW cmd)
{
    if (cmd != CMD_STORE) {
        log_printf("The function is undefined");
        return 0;
    }
    if (!app_status.lane_calib_active) return 0;
    gui(G_FLUSH);
    app_status.lane_calib_active = 0;
    wr_le16(app_pref + PREF_LDWS_SKY_Y, static_cast<UH>(ldws_cal.sky_y));
    wr_le16(app_pref + PREF_LDWS_BOTTOM_Y, static_cast<UH>(ldws_cal.bottom_y));
    log_printf_color(1, "ldws_sky_y:%d ldws_bottom_y:%d", static_cast<int>(ldws_cal.sky_y),
                     static_cast<int>(ldws_cal.bottom_y));
    resume_detection();
    app_pref_save(0);
    return 0;
}

extern "C" const widget_ops *ldws_cal_get_widget_ops(void) { return &widget; }
extern "C" const slider_keys *ldws_cal_get_keys(void) { return &keys; }
