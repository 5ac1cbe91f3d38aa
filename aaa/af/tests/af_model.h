// A focus model for the AF tests: AF statistics buffers whose focus values peak where the lens
// stands at the scene's in-focus position and fall off with the distance from it.
#pragma once

#include <string.h>

#include <vector>

#include <core/byteorder.h>

#include "aaa/af.h"

namespace aftest {

struct stat_bufs {
    std::vector<UB> cfa = std::vector<UB>(AF_CFA_TILES + AF_TILE_BYTES * AF_TILES_MAX + 64);
    std::vector<UB> second = std::vector<UB>(AF_SECOND_BYTES);

    stat_bufs(UH tile_w = 64, UH tile_h = 48, UB luma_shift = 0)
    {
        wr_le16(cfa.data() + AF_HDR_TILE_W, tile_w);
        wr_le16(cfa.data() + AF_HDR_TILE_H, tile_h);
        cfa[AF_HDR_LUMA_SHIFT] = luma_shift;
    }
    void tile(UW k, UH luma, UH fv1, UH fv2)
    {
        UB *t = cfa.data() + AF_CFA_TILES + AF_TILE_BYTES * k;
        wr_le16(t, luma), wr_le16(t + 2, fv1), wr_le16(t + 4, fv2);
        UB *s = second.data() + AF_SECOND_TILES + AF_TILE_BYTES * k;
        wr_le16(s, luma), wr_le16(s + 2, fv1 / 2), wr_le16(s + 4, fv2 / 2);
    }
    void hist(UW bin, UW v) { wr_le32(second.data() + AF_SECOND_HIST + 4 * bin, v); }
};

// The focus value of a tile with the lens at pos and the scene sharp at focus: a peak of 4000
// that halves 20 units away.
inline UH focus_value(W pos, W focus)
{
    const double d = double(pos - focus) / 20.0;
    return UH(4000.0 / (1.0 + d * d));
}

// Every tile of the frame seen with the lens at pos.
inline void frame_at(stat_bufs &b, W pos, W focus)
{
    const UH fv = focus_value(pos, focus);
    for (UW k = 0; k < AF_TILES_MAX; k++) b.tile(k, 3000, UH(fv / 2), fv);
}

// The AF module from power-on with the empty plug-ins and algorithms of identifier 0x7f, on a
// motorised lens from 0 to 400 in units of 4 at 480 units a second, run 30 times a second, the
// statistics `lag` frames late.
inline void start_motorised_lens(UB lag)
{
    af_state &af = *af_state_ptr();
    af_state_reset();
    af_set_builtin_slots(nullptr);
    af_plugin_ops plugins{};
    af_algo_ops algos{};
    af_select_algo(&plugins, &algos, 0x7f);
    af_set_plugins(&plugins);
    af.lens.unit = 4;
    af.lens.far_point = 0, af.lens.near_point = 400;
    af.lens.max_focus_speed = 480;
    af.s.algo_rate = 30;
    af.s.speed_limit = af.lens.max_focus_speed / af.s.algo_rate;
    af.s.delay = lag;
}

}  // namespace aftest
