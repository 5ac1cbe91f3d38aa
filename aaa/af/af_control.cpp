// The AF frame step's bookkeeping: the mode choice, the gain measures and the gain index, the
// statistics shifts and the call of the current mode's algorithm slot (see aaa/af.h).
#include "aaa/af.h"

#include <string.h>

#include <core/print.h>

namespace {

af_state &af() { return *af_state_ptr(); }

bool tracking(UB mode) { return mode == AF_MODE_ZT_UP || mode == AF_MODE_ZT_DOWN; }

// The enable bit of a mode, 0 for the modes without one.
UB enable_bit(UB mode)
{
    if (mode == AF_MODE_CAF) return 1u << 0;
    if (mode == AF_MODE_SAF) return 1u << 1;
    if (tracking(mode)) return 1u << 2;
    return 0;
}

}  // namespace

extern "C" {

void af_mode_update(UW img_mode, UW sub_mode, UW zoom_motor, UB enable_mask)
{
    af_search &s = af().s;
    if (img_mode == 6) {
        s.req_mode = AF_MODE_SAF;
    } else if (img_mode == 4 || (img_mode == 2 && sub_mode == 2)) {
        if (zoom_motor == 2)
            s.req_mode = AF_MODE_ZT_UP;
        else if (zoom_motor == 1)
            s.req_mode = AF_MODE_ZT_DOWN;
        else if (zoom_motor == 0)
            s.req_mode = AF_MODE_CAF;
    }
    if (s.req_mode != s.mode) {
        s.mode_change = 1;
        // Zoom tracking gives way to another mode only when its slot re-arms (the zoom stopped).
        if (s.mode == AF_MODE_CAF || s.mode == AF_MODE_SAF || s.mode == AF_MODE_IDLE ||
            (tracking(s.mode) && tracking(s.req_mode)))
            s.rearm = 1;
    } else if (enable_mask != s.enable_prev) {
        s.mode_change = s.rearm = 1;
    }
    s.enable_prev = enable_mask;
    if (s.mode_change && s.rearm) {
        s.mode_change = s.rearm = 0;
        s.mode = s.req_mode;
        const UB bit = enable_bit(s.mode);
        if (bit) s.next = (enable_mask & bit) ? 0 : 15;
    }
}

W af_gain_index(UW g)
{
    if (g <= 1) return 0;
    // floor(log2(1.5 g)) = floor(log2(3 g)) - 1
    uint64_t x = uint64_t(g) * 3;
    W hb = -1;
    while (x) x >>= 1, hb++;
    return hb - 1;
}

void af_stat_shifts(UW gi, const UH base[4], UH work[4])
{
    UW m = gi;
    for (int i = 0; i < 4; i++) {
        if (base[i] < m) m = base[i];
        work[i] = UH(base[i] - m);
    }
}

void af_gain_update(W max_gain, W gain_range, W cur_gain, UW gain_16_16)
{
    af_search &s = af().s;
    s.gain_measure_prev = s.gain_measure;
    s.fv_norm_prev = s.fv_norm;
    // A sensor that reports no gain range gives a measure of 0, not a division by zero.
    s.gain_measure = gain_range != 0 ? W(int64_t(max_gain - cur_gain) * 1024 / gain_range) : 0;
    const W step = s.gain_measure / 166;
    const W div = s.fv_norm_div ? W(s.fv_norm_div) : 1;
    const W d = step / div;
    s.fv_norm = UH(d > 1 ? d : 1);
    s.gain_changed = s.gain_measure != s.gain_measure_prev;
    const UW g = UW((uint64_t(gain_16_16) + 0x8000u) >> 16);
    if (g != s.sensor_gain) {
        s.sensor_gain = g;
        s.gi = af_gain_index(g);
        af_stat_shifts(UW(s.gi), s.stat_shift_base, s.stat_shift_work);
    }
}

UB af_speed_class(UB photo_preview, UW fps, UW width, UW height)
{
    af_search &s = af().s;
    s.fps = fps ? fps : 30;
    s.photo_preview = photo_preview;
    UB c;
    if (photo_preview) {
        log_printf("PHOTO preview in AF");
        c = 1;
    } else if (fps <= 60) {
        c = width >= 1920 && height >= 1080 ? 7 : width >= 1280 && height >= 720 ? 8 : 9;
    } else {
        c = fps == 240 ? 3 : fps == 200 ? 4 : fps == 100 ? 6 : fps == 300 ? 2 : 5;
    }
    s.speed_class = c;
    return c;
}

void af_fps_update(UW fps, UW interval, UB divider, UB delay)
{
    af_state &a = af();
    af_search &s = a.s;
    s.stat_fps = interval ? (fps + interval - 1) / interval : 30;
    if (s.stat_fps != s.stat_fps_prev) {
        s.stat_fps_prev = s.stat_fps;
        s.algo_rate = divider ? s.stat_fps / divider : 30;
        // (A divider above the statistics rate leaves no step a second: the speed limit stays.)
        if (s.algo_rate) s.speed_limit = W(a.lens.max_focus_speed / s.algo_rate);
    }
    if (s.stat_fps != s.stat_fps_printed) {
        s.stat_fps_printed = s.stat_fps;
        log_printf("af algo fps: %d %d %d (%d %d %d), aaa_delay: %d", int(s.stat_fps), int(divider), int(s.algo_rate),
                   int(fps), int(interval), int(s.speed_class), int(delay));
    }
}

void af_dispatch(const af_algo_ops *algos, void *ctx)
{
    switch (af().s.mode) {
    case AF_MODE_CAF: algos->slot[0](nullptr); break;
    case AF_MODE_SAF: algos->slot[1](ctx); break;
    case AF_MODE_ZT_UP:
    case AF_MODE_ZT_DOWN: algos->slot[2](nullptr); break;
    case 5: algos->slot[3](nullptr); break;
    case 10: algos->slot[4](nullptr); break;
    default: break;   // 0, 6 to 9 and idle call none
    }
}

void af_apply_patches(aaa_af_patches *p)
{
    af_state &a = af();
    if (a.s.mode == AF_MODE_SAF && a.s.saf_area == AF_SAF_AREA_PARAMS) {
        UB rec[AAA_AF_SAF_PARAM_BYTES];
        if (img_aaa_take_af_saf_param(rec) == 0) memcpy(a.saf_row4, rec, sizeof a.saf_row4);
    }
    if (!p || p->enable != 1) return;
    for (UW kind = 0; kind < AAA_AF_PATCH_KINDS; kind++) {
        if (!p->pending[kind]) continue;
        p->pending[kind] = 0;
        if (kind > 1) return;   // the further kinds have no tables here
        const UW indices = kind == 0 ? 24 : 8;
        for (UW e = 0; e < AAA_AF_PATCHES; e++) {
            const UW table = p->entry[e].id >> 10, index = p->entry[e].id & 1023u;
            if (table < 1 || table > 8 || index < 1 || index > indices) continue;
            const H v = p->entry[e].value;
            if (kind == 0) a.s.caf_table[table - 1][index - 1] = v;
            else a.s.saf_table[table - 1][index - 1] = v;
            log_printf(kind == 0 ? "caf(%d): id = (%d %d), value = %d" : "saf(%d): id = (%d %d), value = %d", int(e),
                       int(table), int(index), int(v));
        }
        return;
    }
}

}  // extern "C"
