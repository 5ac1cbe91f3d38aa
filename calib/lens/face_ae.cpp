// Face-priority exposure adjustment: the faces' tiles of the AE grid give a face luma; a tracked
// face luma follows it (fast steps while the face count changes, then a window average), and a
// weight that rises while faces are present and falls after they go blends the AE luma towards
// the tracked luma. The AE target is blended towards the face target by the weight limit.
#include "calib/calib_face_ae.h"

#include <stdint.h>
#include <string.h>

#include "aaa/adj.h"
#include "calib/calib_codes.h"
#include "core/print.h"
#include "mwsys/registry.h"

namespace {

constexpr W UNITY_ZOOM = 4096;   // 1x in 12 fractional bits

struct face_ae_limits {
    UB reset;
    W weight_limit, fall_step, rise_step;
};

struct face_ae_state {
    UB debug;
    W win_sum, ref_luma, win_count, win_samples, stable, prev_faces, tracked, weight;
    face_info fresh, kept;
};

face_ae_limits g_lim = {1, FACE_AE_FULL_WEIGHT, 1, 1};
face_ae_state g_st;

UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
W at_least_1(W v) { return v < 1 ? 1 : v; }

// The face store's copy: the kept copy (the one measured) is refreshed from the fresh one when the
// detector has a new result (its sequence word moved); with detection off there are no faces.
void refresh_kept()
{
    if (!g_st.fresh.enabled) {
        g_st.kept.count = 0;
        return;
    }
    if (g_st.fresh.count > FACE_AE_MAX_FACES) g_st.fresh.count = FACE_AE_MAX_FACES;
    if (g_st.kept.count == 0 || g_st.fresh.seq != g_st.kept.seq) g_st.kept = g_st.fresh;
}

// The tracked luma's step towards the averaged reference.
W towards_reference(W d)
{
    if (d > 384) return 256;
    if (d > 256) return 128;
    if (d > 128) return 64;
    if (d > 64) return 32;
    if (d < -384) return -256;
    if (d < -256) return -128;
    if (d < -128) return -64;
    if (d < -64) return -32;
    return 0;
}

void restart_window(W rate)
{
    g_st.win_count = rate / 8;
    g_st.win_sum = 0;
    g_st.win_samples = 0;
}

}  // namespace

extern "C" void face_ae_set_debug(UB flag) { g_st.debug = flag; }

extern "C" void face_ae_reset(void)
{
    g_lim = {1, FACE_AE_FULL_WEIGHT, 1, 1};
    memset(&g_st, 0, sizeof g_st);
}

extern "C" void face_ae_get_limits(W *limit, W *fall, W *rise)
{
    if (limit) *limit = g_lim.weight_limit;
    if (fall) *fall = g_lim.fall_step;
    if (rise) *rise = g_lim.rise_step;
}

extern "C" void face_ae_get_state(W *tracked, W *weight)
{
    if (tracked) *tracked = g_st.tracked;
    if (weight) *weight = g_st.weight;
}

extern "C" void face_ae_span_to_tiles(W *span, W *weights, W off, W tile, W last)
{
    const W s = span[0], e = span[1];
    if (tile <= 0 || e - s < tile / 2) {
        span[0] = span[1] = -1;
        weights[0] = weights[1] = 0;
        return;
    }
    const W q0 = (s - off) / tile, r0 = (s - off) % tile;
    const W q1 = (e - off) / tile, r1 = (e - off) % tile;
    W start = q0, end;
    if (q0 >= q1) {
        end = q0;
        weights[0] = 16;
        weights[1] = 0;
    } else {
        end = q1 + 1;
        W rest = r1;
        if (q1 + 1 > last) {
            end = last;
            rest = tile;
        }
        weights[0] = ((tile - r0) * 16) / tile;
        weights[1] = (rest * 16) / tile;
    }
    if (start > last) {
        start = end = -1;
        weights[0] = weights[1] = 0;
    } else if (end > last) {
        end = last;
    }
    span[0] = start;
    span[1] = end;
}

extern "C" void face_ae_faces_to_tiles(const ae_tile_geom *geom, const face_info *faces, UW zoom, W (*xspan)[2],
                                       W (*xw)[2], W (*yspan)[2], W (*yw)[2])
{
    const UW z = zoom ? zoom : UW(UNITY_ZOOM);
    const int n = faces->count > FACE_AE_MAX_FACES ? FACE_AE_MAX_FACES : faces->count;
    for (int i = 0; i < n; i++) {
        const face_ae_face &f = faces->faces[i];
        xspan[i][0] = W(uint64_t(UW(f.x0)) * UNITY_ZOOM / z);
        xspan[i][1] = W(uint64_t(UW(f.x1)) * UNITY_ZOOM / z);
        face_ae_span_to_tiles(xspan[i], xw[i], geom->x_off, geom->tile_w, W(geom->cols) - 1);
        yspan[i][0] = W(uint64_t(UW(f.y0)) * UNITY_ZOOM / z);
        yspan[i][1] = W(uint64_t(UW(f.y1)) * UNITY_ZOOM / z);
        face_ae_span_to_tiles(yspan[i], yw[i], geom->y_off, geom->tile_h, W(geom->rows) - 1);
    }
}

extern "C" int face_ae_region_luma(const W *xspan, const W *xw, const W *yspan, const W *yw, W *luma, W *count,
                                   const face_info *faces, const ae_tile_geom *geom)
{
    // A span starting in tile column 0 or row 0 is not measured.
    if (!(xspan[0] > 0 && yspan[0] > 0) || yspan[1] < yspan[0]) return -1;
    uint64_t sum = 0, wsum = 0;
    W tiles = 0;
    for (W y = yspan[0]; y <= yspan[1]; y++) {
        const W wy = y == yspan[0] ? yw[0] : y == yspan[1] ? yw[1] : 16;
        for (W x = xspan[0]; x <= xspan[1]; x++) {
            const W wx = x == xspan[0] ? xw[0] : x == xspan[1] ? xw[1] : 16;
            const W idx = y * W(geom->cols) + x;
            tiles++;
            if (idx >= FACE_AE_GRID) continue;   // the snapshot holds 96 tiles; the rest has no luma
            const uint64_t w = uint64_t(wx * wy);
            sum += w * faces->luma[idx];
            wsum += w;
        }
    }
    if (wsum == 0) return -1;
    *luma = W(sum / wsum);
    *count = tiles;
    return 0;
}

extern "C" int face_ae_measure_faces(W *lumas, UW *seq, W *counts)
{
    const int zf = VQP_img_algo_cmd(IMG_DZOOM_STATUS, 0, 0);
    // A failed or zero zoom status reads as 1x, so the mapping never divides by 0.
    const UW zoom = zf > 0 && (UW(zf) >> 4) != 0 ? UW(zf) >> 4 : UW(UNITY_ZOOM);
    if (img_aaa_get_face_info(&g_st.fresh) != 0) memset(&g_st.fresh, 0, sizeof g_st.fresh);
    if (seq) *seq = g_st.fresh.seq;
    refresh_kept();
    if (g_st.kept.count == 0) return 0;
    ae_tile_geom geom{};
    if (img_aaa_get_tile_geom(&geom) != 0 || geom.tile_w == 0 || geom.tile_h == 0 || geom.cols == 0 ||
        geom.rows == 0)
        return 0;
    for (int i = 0; i < FACE_AE_MAX_FACES; i++) lumas[i] = counts[i] = 0;
    if (g_st.debug) log_printf("\n----");
    W xs[FACE_AE_MAX_FACES][2], xw[FACE_AE_MAX_FACES][2], ys[FACE_AE_MAX_FACES][2], yw[FACE_AE_MAX_FACES][2];
    face_ae_faces_to_tiles(&geom, &g_st.kept, zoom, xs, xw, ys, yw);
    for (int i = 0; i < g_st.kept.count; i++) {
        if (face_ae_region_luma(xs[i], xw[i], ys[i], yw[i], &lumas[i], &counts[i], &g_st.kept, &geom) != 0) continue;
        if (g_st.debug)
            log_printf("\n---- x_pos[0] = %d,%d; x_pos[1] = %d,%d; y_pos[0] = %d,%d; y_pos[1] = %d,%d; curr_zf = %x-----",
                       int(xs[i][0]), int(xw[i][0]), int(xs[i][1]), int(xw[i][1]), int(ys[i][0]), int(yw[i][0]),
                       int(ys[i][1]), int(yw[i][1]), unsigned(zoom));
    }
    return g_st.kept.count;
}

extern "C" int face_ae_adjust(int mode, int rate, const face_ae_params *params, W *luma, W *target)
{
    g_st.fresh.count = 0;
    const face_ae_params &p = params[mode == 1 ? 1 : 0];
    if (p.enable == 0) {
        g_lim.reset = 1;
        return 0;
    }
    if (p.enable != 1 || p.max_weight == 0) return 0;
    if (g_lim.reset) {
        g_st.prev_faces = 0;
        g_st.tracked = 0;
        g_st.weight = 0;
        g_lim.reset = 0;
        return 0;
    }
    // A rate below 1 would divide by 0 below; it counts as 1.
    const W r = at_least_1(rate);
    W lumas[FACE_AE_MAX_FACES] = {}, counts[FACE_AE_MAX_FACES] = {};
    UW seq = 0;
    const W n = face_ae_measure_faces(lumas, &seq, counts);
    if (g_st.prev_faces == 0 && n == 0) return 0;
    W face = 0;
    if (n > 0) {
        int64_t sum = 0, den = 0;
        for (W i = 0; i < n; i++) {
            const W k = counts[i] ? counts[i] : 1;
            sum += int64_t(lumas[i]) * k;
            den += k;
        }
        face = W(sum / den);
    }
    if (face == 0 && g_st.tracked == 0) {
        g_st.prev_faces = 0;
        return 0;
    }
    int result = 0;
    if (n > 0 && face > 0) {
        g_st.stable = n == g_st.prev_faces ? (g_st.stable + 1 > 2 * r ? 2 * r : g_st.stable + 1) : 0;
        if (g_st.stable < r) {
            const W s = at_least_1(240 / r);   // rates above 240 step by 1, never by 0
            W &t = g_st.tracked;
            if (t < face - 320) t += 32 * s;
            else if (t < face - 64) t += 4 * s;
            else if (t > face + 320) t -= 32 * s;
            else if (t > face + 64) t -= 4 * s;
            else g_st.stable = r;
            if (t < 0) t = 0;
            g_st.ref_luma = t;
            g_st.win_count = g_st.win_sum = g_st.win_samples = 0;
            result = 1;
        } else {
            if (g_st.win_count > 0) {
                g_st.win_count--;
                g_st.win_sum += face;
                g_st.win_samples++;
                if (g_st.win_count == 0) {
                    g_st.ref_luma = g_st.win_sum / g_st.win_samples;
                    restart_window(r);
                }
            } else {
                restart_window(r);
            }
            g_st.tracked += towards_reference(g_st.ref_luma - g_st.tracked);
            if (g_st.tracked < 0) g_st.tracked = 0;
        }
        const W limit = W(p.max_weight) * 128;
        // Steps that would take less than one call rise (or fall) in one.
        g_lim.weight_limit = limit;
        g_lim.rise_step = limit / at_least_1(((W(p.rise_time) + 1) * r) / 30);
        g_lim.fall_step = limit / at_least_1(((W(p.fall_time) + 1) * r) / 30);
        if (g_st.weight < limit) {
            g_st.weight += g_lim.rise_step;
            if (g_st.weight > limit) g_st.weight = limit;
        }
        g_st.prev_faces = n;
    } else if (g_st.weight > 0 && g_st.tracked > 0) {
        g_st.weight -= g_lim.fall_step;
        if (g_st.weight < 0) g_st.weight = 0;
    } else {
        g_st.prev_faces = 0;
        g_st.stable = 0;
        g_st.tracked = 0;
        return 0;
    }

    const W g = *luma, t = *target;
    if (g_st.debug)
        log_printf("global_luma_stat = %5d, face_luma_stat = %5d, before_target = %5d", int(g), int(face), int(t));
    const W ft = (W(p.face_ratio) * t) >> 7;
    if (face > 0) {
        UH report[4] = {UH(face), UH(g), UH(ft), UH(t)};
        VQP_img_algo_cmd(IMG_FACE_AE_REPORT, addr(report), 0);
    }
    const W nt = img_linear_interp(g_lim.weight_limit, 0, FACE_AE_FULL_WEIGHT, t, ft);
    const W ng = img_linear_interp(g_st.weight, 0, FACE_AE_FULL_WEIGHT, g, g_st.tracked);
    if (g_st.debug) log_printf("after_luma_stat=%5d, after_target = %5d", int(ng), int(nt));
    *luma = ng;
    *target = nt;
    return result;
}
