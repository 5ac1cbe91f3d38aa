// The ADAS front end's calls from the lane calibration and the menu (see cardv/adas_fe.h): the
// detection switched by the LDWS setting, the sky and bonnet lines, and their guide lines on the
// displays.
#include <initializer_list>

#include <core/print.h>
#include <dispmw/d1.h>

#include "app3/app_disp.h"
#include "app3/app_status.h"
#include "cardv/adas_fe.h"
#include "cardv/cardv_ext.h"

namespace {

constexpr UW OBJ_SKY_LINE = 202, OBJ_BOTTOM_LINE = 203;
constexpr UW CH_F = 1, CH_D = 2, CH_BOTH = 3;
constexpr UW GUI_POSITION = 0x1333;

}  // namespace

extern "C" int app_cardvws_ldws_enable(int on)
{
    app_cardvws_ldws_start(on ? 1 : 0);
    return 0;
}

// Stores the two lines as percentages of the picture height; guide lines already on screen move
// only when app_cardvws_show_guide_lines runs again. An equal pair leaves the old values in place
// and still returns 0.
extern "C" int app_cardvws_set_lines(INT sky, INT bottom)
{
    if (sky == bottom) return 0;
    cardvws_cfg.sky_y = sky;
    cardvws_cfg.bottom_y = bottom;
    log_printf_color(COLOR_RED, "ldws_sky_y:%d ldws_bottom_y:%d", static_cast<int>(sky), static_cast<int>(bottom));
    return 0;
}

extern "C" int app_cardvws_show_guide_lines(void)
{
    if (!app_status.adas_guide_line) return 0;
    for (UW ch : {CH_D, CH_F}) {
        d1_chan info = {};
        // A channel whose output is off or unknown is skipped, and the other one is still placed.
        if (app_disp_get_vout_info(static_cast<int>(ch), &info) < 0 || !info.vout_state) continue;
        UW cw = 0, H = 0;
        if (cardv_ext->gui_screen_size(ch, &cw, &H) < 0 || H == 0) continue;
        double margin = 0;
        int pw = 0, ph = 0;
        cardvws_picture_size(&pw, &ph);
        if (pw > 0 && ph > 0 && info.vout_w && info.vout_h) {
            // Height of the black bar above a picture wider than the output: 1280x720 on a 640x480
            // output with H = 240 gives 240 * (1 - 0.75) / 2 = 30. A negative result means no such
            // bar, so margin stays 0.
            const double m = H * (1.0 - (double(ph) * info.vout_w) / (double(pw) * info.vout_h)) / 2;
            if (m > 0) margin = m;
        }
        // With that margin of 30, sky_y = 40 lands at 30 + 0.4 * 180 = 102.
        const UW sky = static_cast<UW>(margin + cardvws_cfg.sky_y / 100.0 * (H - 2 * margin));
        const UW bottom = static_cast<UW>(margin + cardvws_cfg.bottom_y / 100.0 * (H - 2 * margin));
        cardv_ext->gui_obj_cmd(ch, OBJ_SKY_LINE, GUI_POSITION, 0, sky, 0, sky);
        cardv_ext->gui_obj_cmd(ch, OBJ_BOTTOM_LINE, GUI_POSITION, 0, bottom, 0, bottom);
    }
    cardv_ext->gui_show(CH_BOTH, OBJ_SKY_LINE, 1);
    cardv_ext->gui_show(CH_BOTH, OBJ_BOTTOM_LINE, 1);
    cardv_ext->gui_flush(CH_BOTH);
    return 0;
}

