// The thumbnail screen's numbered GUI commands, on both display channels, and the vignette
// calibration helpers: the header of the vignette data and the 10-bit gain packing.
#include <string.h>

#include <core/print.h>

#include "app3/app_gui.h"
#include "app3/app_pb_page.h"

namespace {

constexpr UW BOTH_CHANNELS = 3;
constexpr UW G2_1321_VALUE = 3;
// Zero until pbthumb_gui_set_colors runs; command 12 reads them, so set them before it.
UW colors[3];
// Borrowed, not copied: the registered object must outlive every later read. Null means no data,
// and the two enable getters then answer 0.
const vig_info *vig;

}  // namespace

extern "C" void pbthumb_gui_set_colors(UW c1, UW c2, UW c3)
{
    colors[0] = c1, colors[1] = c2, colors[2] = c3;
}

// Adds b to the base ids of picture, badge and caption, so one command addresses one cell's
// objects. Results of the GUI calls are dropped; -1 means only an unknown command number.
extern "C" int pbthumb_gui_cmd(W command, UW b, UW value)
{
    const UW picture = PBTHUMB_GUI_PICTURE + b, badge = PBTHUMB_GUI_BADGE + b, caption = PBTHUMB_GUI_CAPTION + b;
    const UW m = BOTH_CHANNELS;
    switch (command) {
    case 0: app_gui_flush(m, 0); break;
    case 1: app_gui_obj_hide_all(m, 0); break;
    case 2: app_gui_g2_cmd_1321(m, G2_1321_VALUE); break;
    case 3: app_gui_g2_cmd_1322(m); break;
    case 4: app_gui_obj_show(m, picture); break;
    case 5: app_gui_obj_hide(m, picture); break;
    case 6: app_gui_obj_set_bitmap(m, picture, value); break;
    case 7:
        app_gui_obj_show(m, badge);
        app_gui_obj_show(m, caption);
        break;
    case 8:
        app_gui_obj_hide(m, badge);
        app_gui_obj_hide(m, caption);
        break;
    case 9: app_gui_obj_set_string(m, caption, value); break;
    // Accepted without effect, so it returns 0 instead of reaching the error branch.
    case 10: break;
    case 11: app_gui_obj_set_bitmap(m, badge, value ? PBTHUMB_GUI_BMP_BADGE_ON : PBTHUMB_GUI_BMP_BADGE_OFF); break;
    // colors[0] is passed either way; value picks colors[2] when nonzero and colors[1] when zero.
    case 12: app_gui_obj_set_string_color(m, caption, colors[0], value ? colors[2] : colors[1]); break;
    default:
        log_printf_color(COLOR_RED, "Undefined GUI command");
        return -1;
    }
    return 0;
}

extern "C" void vig_info_register(const vig_info *info) { vig = info; }

extern "C" int vig_info_get(vig_info *out)
{
    if (!out)
        return -1;
    if (!vig) {
        log_printf_color(COLOR_RED, "vig_info_get: the vignette data is not built");
        // The caller gets a zeroed record, not stale bytes, even if it ignores the -1.
        memset(out, 0, sizeof *out);
        return -1;
    }
    memcpy(out, vig, sizeof *out);
    return 0;
}

extern "C" int vig_enable_get(void) { return vig ? vig->enable : 0; }
extern "C" int vig_s3d_enable_get(void) { return vig ? vig->s3d_enable : 0; }

// Lays eight 10-bit values end to end, lowest bits first, in 80 bits. Bits above the tenth are
// dropped from the input.
extern "C" void vig_gain_pack10(const UH in[8], UH out[5])
{
    UW g[8];
    for (int i = 0; i < 8; i++) g[i] = in[i] & 0x3ffu;
    out[0] = static_cast<UH>(g[0] | g[1] << 10);
    // A value crossing a word boundary is split: in[1] = 0x155 leaves 0x15 in the top six bits of
    // out[0] and 5 in the low four here.
    out[1] = static_cast<UH>(g[1] >> 6 | g[2] << 4 | g[3] << 14);
    out[2] = static_cast<UH>(g[3] >> 2 | g[4] << 8);
    out[3] = static_cast<UH>(g[4] >> 8 | g[5] << 2 | g[6] << 12);
    out[4] = static_cast<UH>(g[6] >> 4 | g[7] << 6);
}

// Inverse of vig_gain_pack10. The final mask removes the neighbouring value's bits: for 0x155,
// 0x15 | 5 << 6 gives 0x155 back.
extern "C" void vig_gain_unpack10(const UH in[5], UH out[8])
{
    const UW w0 = in[0], w1 = in[1], w2 = in[2], w3 = in[3], w4 = in[4];
    out[0] = static_cast<UH>(w0 & 0x3ffu);
    out[1] = static_cast<UH>((w0 >> 10 | w1 << 6) & 0x3ffu);
    out[2] = static_cast<UH>((w1 >> 4) & 0x3ffu);
    out[3] = static_cast<UH>((w1 >> 14 | w2 << 2) & 0x3ffu);
    out[4] = static_cast<UH>((w2 >> 8 | w3 << 8) & 0x3ffu);
    out[5] = static_cast<UH>((w3 >> 2) & 0x3ffu);
    out[6] = static_cast<UH>((w3 >> 12 | w4 << 4) & 0x3ffu);
    out[7] = static_cast<UH>((w4 >> 6) & 0x3ffu);
}
