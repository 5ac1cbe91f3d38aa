// What the players read of the display channels: the channel record as the decoder sees it
// (turned LCDs swapped), the flip and turn of an output, and the video source of a channel.
#include <utility>

#include "dispmw/d1.h"
#include "player/plyr_api.h"

namespace {

constexpr W ROT_TURN = 1, ROT_TURN_FLIP1 = 257;
constexpr W FLIP_1 = 256, FLIP_2 = 512, FLIP_3 = 768;
constexpr W MODE_3D_ROW_INTERLEAVED = 3;
constexpr W VIDEO_SRC_DEFAULT = 3;

}  // namespace

int plyr_get_vout_info(int ch, d1_chan *info, int swap)
{
    const int r = VQP_display_cmd(D1_CMD_CHAN_INFO, UW(ch), UW(uintptr_t(info)));
    if (r != 0) return r;
    if (ch == 0 && swap && (info->rotation == ROT_TURN || info->rotation == ROT_TURN_FLIP1)) {
        std::swap(info->vout_w, info->vout_h);
        std::swap(info->vout_offx, info->vout_offy);
        d1_win &v = info->scene[D1_WIN_VIDEO];
        std::swap(v.w, v.h);
        std::swap(v.x, v.y);
        info->dev.ar ^= 4;
        if (info->pixel_ar != 0.0f) info->pixel_ar = 1.0f / info->pixel_ar;
    }
    return 0;
}

int plyr_get_vout_flip(int ch, int *flip, int *turn)
{
    d1_chan c = {};
    *flip = 0;
    *turn = 0;
    if (VQP_display_cmd(D1_CMD_CHAN_INFO, UW(ch), UW(uintptr_t(&c))) != 0) return -1;
    const int t = c.mode_3d == MODE_3D_ROW_INTERLEAVED ? 2 : 1;
    switch (c.rotation) {
    case ROT_TURN_FLIP1: *flip = 1, *turn = t; break;
    case ROT_TURN: *turn = t; break;
    case FLIP_1: *flip = 1; break;
    case FLIP_2: *flip = 2; break;
    case FLIP_3: *flip = 3; break;
    default: break;
    }
    return 0;
}

int plyr_set_vout_video_src(int ch)
{
    if (VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, UW(ch), D1_LAYER_VIDEO) > 0)
        VQP_display_cmd(D1_CMD_VIDEO_SRC, UW(ch), UW(VIDEO_SRC_DEFAULT));
    return 0;
}
