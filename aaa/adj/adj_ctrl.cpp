// The image-adjustment control: the image-algorithm codes the core forwards to the adjustment
// (see aaa/adj_video.h, adj_ctrl_command).
#include <stdint.h>

#include <core/print.h>

#include "aaa/adj_color.h"
#include "aaa/adj_de.h"
#include "aaa/adj_still.h"
#include "aaa/adj_video.h"
#include "imgalgo/img_algo.h"

namespace {

// The codes served here (low 12 bits of the image-algorithm command).
enum : UW {
    CTRL_ADJUST = 0x061,        // (0): the full apply at VIN valid
    CTRL_SHARPNESS = 0x062,     // (level 0..6, 3 neutral)
    CTRL_CONTRAST = 0x065,      // (contrast, 64 neutral)
    CTRL_EFFECT = 0x068,        // (digital effect)
    CTRL_TABLE_SELECT = 0x06e,  // (kind 0 video / 1 still, out row byte or null)
    CTRL_STILL_DE = 0x0f8,      // (mixed_mode, slot index)
    CTRL_VIDEO_DE = 0x0fa,      // (mixed_mode, slot index)
    CTRL_BCSH = 0xdb0,          // (8-byte record {brightness, contrast, saturation, hue})
    CTRL_BRIGHTNESS = 0xdb1,    // (value)
    CTRL_BCSH_CONTRAST = 0xdb2,
    CTRL_SATURATION = 0xdb3,
    CTRL_HUE = 0xdb4,
    CTRL_EFFECT_MODE = 0xdb5,   // (digital effect)
    CTRL_STILL_DONE = 0xe04,    // the end of a still adjustment
};

// The settings of the controls without a channel act on channel 0.
constexpr UW CH = 0;

}  // namespace

extern "C" int adj_ctrl_command(UW code, UW p1, UW p2)
{
    const W v = W(p1);
    switch (code & 0xfffu) {
    case CTRL_ADJUST:
        // At VIN valid the core asks for the adjustment with no record: the full apply. The
        // recorder's movie-information word (a record to fill) is not served here.
        if (p1 == 0) return adj_video_apply(1);
        break;
    case CTRL_SHARPNESS: return img_adj_set_sharpness_level(p1);
    case CTRL_CONTRAST:
    case CTRL_BCSH_CONTRAST: return img_adj_set_contrast(CH, v);
    case CTRL_EFFECT:
    case CTRL_EFFECT_MODE: return img_adj_set_de_mode(CH, p1);
    case CTRL_TABLE_SELECT: {
        UB row = 0;
        const int r = img_adj_select_table(p1, &row);
        if (p2) *reinterpret_cast<UB *>(uintptr_t(p2)) = row;
        return r;
    }
    case CTRL_STILL_DE: return get_still_de_ctrl(p1, p2);
    case CTRL_VIDEO_DE: return get_video_de_ctrl(p1, p2);
    case CTRL_BCSH: {
        if (!p1) return -1;
        const adj_bcsh b = *reinterpret_cast<const adj_bcsh *>(uintptr_t(p1));
        return img_adj_set_color_bcsh(CH, &b);
    }
    case CTRL_BRIGHTNESS: return img_adj_set_brightness(CH, v);
    case CTRL_SATURATION: return img_adj_set_saturation(CH, v);
    case CTRL_HUE: return img_adj_set_hue(CH, v);
    case CTRL_STILL_DONE: img_adj_clear_still_valid(); return 0;
    default: break;
    }
    log_printf("adjustment control not built (cmd 0x%x)", unsigned(code));
    return -1;
}
