// The HDR algorithms: parameters and setters, global motion, the smart-HDR decision, the dynamic
// tone curve, the frame buffers and the exposure helpers (see hdr.h).
#include "imgstill/hdr.h"

#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <dsp/aaa_stat.h>
#include <mwsys/registry.h>

#include "hdr_internal.h"
#include "imgstill/mf_search.h"
#include "imgwarp/warp_core.h"

namespace imghdr {

namespace {

// Keeps the shared state of an HDR pass and computes what the per-frame cycles read from it. A raw
// histogram fetch comes first; img_hdr_smart_decision then weighs that histogram and the frames'
// motion into a decision of 0, 1 or 2, and for 0 it may also set a zoom that hides the motion. The
// cycles choose tone presets, local-exposure tables and frame validity by that decision, and fill
// the buffers img_hdr_alloc_frames takes from the heap. The getters hand out pointers to the live
// globals, so a caller's writes take effect directly, and img_hdr_reset restores the starting
// parameters.
constexpr img_hdr_param initial_param = {
    .enable = 1, .num_tone_level = 3, .hist_thresh = 10, .raw_stat_status = -1, .shadow_perct = 5,
    .shadow_count = 4, .strength = 10, .cum_shift = 8, .local_exp = 1024,
};
// One starting mixer per frame. The cycle overrides threshold and thresh_delta for frames of
// validity 0 or 2, so the values given here count for validity 1.
constexpr idsp_hdr_mixer initial_mixers[3] = {
    {.radius = 5, .luma_weight_red = 16, .luma_weight_green = 16, .luma_weight_blue = 16, .threshold = 0,
     .thresh_delta = 0, .long_exposure_shift = 0, .spare = {}},
    {.radius = 5, .luma_weight_red = 16, .luma_weight_green = 16, .luma_weight_blue = 16, .threshold = 512,
     .thresh_delta = 10, .long_exposure_shift = 0, .spare = {}},
    {.radius = 5, .luma_weight_red = 16, .luma_weight_green = 16, .luma_weight_blue = 16, .threshold = 4096,
     .thresh_delta = 13, .long_exposure_shift = 0, .spare = {}},
};

}  // namespace

img_hdr_param param = initial_param;
img_hdr_tone presets[2] = {{5, 0, 63}, {5, 0, 63}};
img_hdr_tone working;
UW order[3] = {2, 1, 0};
idsp_hdr_mixer mixers[3] = {initial_mixers[0], initial_mixers[1], initial_mixers[2]};
// Indexed by set, then frame. The cycle reads set 1 when the decision is 1 and set 0 otherwise.
UB le_tables[2][3][HDR_LE_SIZE];
hdr_control ctl;
// Holds the aligned pointers in use; the blocks to give back to the heap are kept apart in
// raw_blocks.
img_hdr_frames rec;
UB ev_step = 2;
// 2 when the histogram has little at both ends, 1 when util_mfhiso_gmv_check reports nonzero,
// otherwise 0.
UW decision;
img_hdr_gmv_result gmv;
// Overwritten by every fetch, including those the cycle makes between frames, so it holds the
// latest histogram and not necessarily the one the decision used.
UW raw_hist[HDR_HIST_BINS];
UW table_word;   // the HDR table handed to the sensor-image layer

namespace {

img_hdr_raw_stat_fn raw_source;

// The cached-heap blocks behind the frame record (8-byte aligned), in record order.
enum { B_LE, B_EXP, B_MIX, B_GMV, B_CURVE, B_LEA, B_LEB, B_VALID, B_COUNT };
// A release needs the pointer stored here and not the aligned one in the record, so both must be
// set and cleared together.
void *raw_blocks[B_COUNT];

// Fills an empty slot with a zeroed, aligned block. A slot already set is kept without looking at
// its size, so a caller that needs more room must free first.
template <typename T>
bool take(T *&slot, int block, UW size)
{
    if (slot) return true;
    void *p = nullptr;
    if (get_mpl_align_buf_heap(&p, &raw_blocks[block], size, 8, 1) != 0 || !p) {
        raw_blocks[block] = nullptr;
        return false;
    }
    memset(p, 0, size);
    slot = static_cast<T *>(p);
    return true;
}

// Adds the bins from `from` to `to`, both included; the 64-bit total is cut to a W on return.
W sum(const UW *v, int from, int to)
{
    int64_t s = 0;
    for (int i = from; i <= to; i++) s += v[i];
    return W(s);
}

}  // namespace

// A source set by the caller takes precedence, and a null one falls back to the driver call.
// Callers here treat 0 as success.
int fetch_raw_stat(UW *hist) { return raw_source ? raw_source(hist) : iav_get_raw_stat(hist); }

int send_simg(UW cmd, UW p1, UW p2) { return VQP_sensor_img_cmd(cmd, p1, p2); }
int send_algo(UW cmd, UW p1, UW p2) { return VQP_img_algo_cmd(cmd, p1, p2); }

}  // namespace imghdr

using namespace imghdr;

extern "C" void img_hdr_set_raw_stat_source(img_hdr_raw_stat_fn fn) { raw_source = fn; }

extern "C" img_hdr_param *img_hdr_params(void) { return &param; }
extern "C" img_hdr_tone *img_hdr_working_tone(void) { return &working; }
// Like the mixer and table getters below, it gives null for an index out of range and otherwise a
// pointer into the live array.
extern "C" img_hdr_tone *img_hdr_tone_preset(UW i) { return i < 2 ? &presets[i] : nullptr; }
extern "C" idsp_hdr_mixer *img_hdr_default_mixer(UW f) { return f < 3 ? &mixers[f] : nullptr; }
extern "C" UB *img_hdr_le_table(UW set, UW f) { return set < 2 && f < 3 ? le_tables[set][f] : nullptr; }

extern "C" int img_hdr_set_alpha(W alpha)
{
    // 0 is taken too although the message names 1 as the lowest value: a zero alpha splits every
    // interval at its middle.
    if (alpha < 0 || alpha > 10) {
        log_printf_color(COLOR_RED, "[dynamic_tone_curve]The alpha should be in range[1~10], suggest value is 5");
        return -1;
    }
    log_printf("old_G_alpha=%d", int(working.alpha));
    working.alpha = alpha;
    log_printf("new_G_alpha=%d", int(working.alpha));
    return 0;
}

extern "C" int img_hdr_set_strength(W strength)
{
    log_printf("pre_strength=%d", int(param.strength));
    param.strength = strength;
    log_printf("new_strength=%d", int(param.strength));
    return 0;
}

extern "C" int img_hdr_set_ev_step(UW step)
{
    // A step outside 1 to 3 is not refused but becomes the default 2, so the return value is 0
    // either way.
    ev_step = step >= 1 && step <= 3 ? UB(step) : 2;
    return 0;
}

extern "C" UB img_hdr_ev_step(void) { return ev_step; }

// The exposure ratio between neighbouring frames in thousandths, with each step worth half a stop:
// step 1 gives 1.414, step 2 gives 2.000 and step 3 gives 2.828.
extern "C" UW img_hdr_ev_factor(void)
{
    switch (ev_step) {
    case 1: return 1414;
    case 3: return 2828;
    default: return 2000;
    }
}

extern "C" int img_hdr_get_param(UW kind, UW index)
{
    if (kind == 0) return W(param.enable);
    if (kind == 1) {
        if (index > 2) {
            log_printf("[HDR]Invalid get order mode[%d]", int(index));
            return 0;
        }
        return W(order[index]);
    }
    log_printf("[HDR]Invalid get order mode[%d]", int(kind));
    return 0;
}

// Reads the offsets left by the last img_hdr_normalize_gmv; a bad index or null pointer returns -1
// with the outputs untouched.
extern "C" int img_hdr_get_frame_order(UW n, W *x, W *y)
{
    if (n > 2 || !x || !y) {
        log_printf_color(COLOR_RED, "[HDR]Wrong process order %d", int(n));
        return -1;
    }
    *x = gmv.x[n];
    *y = gmv.y[n];
    return 0;
}

extern "C" void img_hdr_set_debug_step(UW id) { ctl.debug_step = id; }
extern "C" UW img_hdr_get_table_addr(void) { return UW(uintptr_t(&table_word)); }

// Turns frame-to-frame motion into offsets that are never negative, by accumulating the negated
// vectors and subtracting the smallest. With mv[1].x = 5 and mv[2].x = -8 the sums are 0, -5, 3,
// which become 5, 0, 8 with max_x = 8. Entry 0 of mv is not read, and a null mv counts as no
// motion.
extern "C" void img_hdr_normalize_gmv(UW count, const img_hdr_gmv_entry *mv)
{
    if (count > 3) count = 3;
    W ox[3] = {}, oy[3] = {};
    for (UW i = 1; i < count; i++) {
        ox[i] = ox[i - 1] - (mv ? mv[i].x : 0);
        oy[i] = oy[i - 1] - (mv ? mv[i].y : 0);
    }
    W mx = 0, my = 0;
    for (UW i = 0; i < count; i++) {
        if (ox[i] < mx) mx = ox[i];
        if (oy[i] < my) my = oy[i];
    }
    gmv.max_x = gmv.max_y = 0;
    for (UW i = 0; i < count; i++) {
        gmv.x[i] = ox[i] - mx;
        gmv.y[i] = oy[i] - my;
        log_printf("global_motion_vector[%d] = (%d, %d)", int(i), int(gmv.x[i]), int(gmv.y[i]));
        if (gmv.x[i] > gmv.max_x) gmv.max_x = gmv.x[i];
        if (gmv.y[i] > gmv.max_y) gmv.max_y = gmv.y[i];
    }
}

extern "C" const img_hdr_gmv_result *img_hdr_gmv(void) { return &gmv; }
extern "C" UW img_hdr_decision(void) { return decision; }
extern "C" const UW *img_hdr_raw_hist(void) { return raw_hist; }

// Tests the histogram first, then the motion check. Either one settling the matter clears gmv, so
// the offsets survive only for decision 0, where the zoom uses them.
extern "C" int img_hdr_smart_decision(const img_hdr_gmv_entry *mv)
{
    gmv = {};
    img_hdr_normalize_gmv(3, mv);
    UW result = 0;
    bool decided = false;
    // The status starts at -1 and only get_normal_frame_raaa updates it, so the histogram is
    // ignored until that call has succeeded.
    if (param.raw_stat_status != 0) {
        log_printf("[SMART HDR]No raw2raw histogram for hdr decision!!!!");
    } else {
        const int64_t d = sum(raw_hist, 0, 3), b = sum(raw_hist, 60, 63);
        // The limit is hist_thresh percent of all pixels. With 10000 counted and a threshold of 10
        // it is 1000, and both the four darkest and the four brightest bins must stay below it for
        // decision 2.
        const int64_t t = (d + b + sum(raw_hist, 4, 59)) * param.hist_thresh / 100;
        if (d < t && b < t) {
            result = 2;
            gmv = {};
            decided = true;
        }
    }
    if (!decided && util_mfhiso_gmv_check() != 0) {
        result = 1;
        gmv = {};
        decided = true;
    }
    if (!decided) {
        // A zoom that crops the border the frames' offsets uncover.
        UW minz[3] = {1, 0, 0}, size[3] = {1, 0, 0};
        send_simg(IMG_WARP_CMD_GET_INFO, addr_of(minz), 0);
        send_simg(IMG_WARP_CMD_MAIN_WIN_GET, addr_of(size), 0);
        // Sizes are shifted to 16.16 fixed point to match the offsets, leaving the part of the
        // window that all frames cover. If nothing is left on either axis, no zoom is set.
        const int64_t dx = (int64_t(size[1]) << 16) - gmv.max_x, dy = (int64_t(size[2]) << 16) - gmv.max_y;
        if (dx > 0 && dy > 0) {
            // The ratio of full to remaining size, in 16.16. A width of 4000 with max_x at 100
            // pixels gives 4000 / 3900, or 67216.
            const int64_t zx = (int64_t(size[1]) << 32) / dx, zy = (int64_t(size[2]) << 32) / dy;
            if (zx >= W(minz[1]) && zy >= W(minz[2])) {
                // The larger ratio serves both axes, which keeps the aspect ratio and still covers
                // the axis with more motion.
                const UW z = UW(zx > zy ? zx : zy);
                img_warp_zf_rec r = {.path = 1, .zoom_x = z, .zoom_y = z, .shift_x = -(gmv.max_x / 2) - 1,
                                     .shift_y = -(gmv.max_y / 2) - 1, .hor_skew = 0, .ext = 0, .keep = 0};
                send_simg(IMG_WARP_CMD_SET_ZF, addr_of(&r), 0);
            }
        }
    }
    decision = result;
    return W(result);
}

// Call this before img_hdr_smart_decision: it stores the fetch status next to the histogram, and
// the decision checks that status.
extern "C" int get_normal_frame_raaa(void)
{
    param.raw_stat_status = fetch_raw_stat(raw_hist);
    log_printf("[get_normal_frame_raaa] %d", int(param.raw_stat_status));
    return param.raw_stat_status;
}

// Refreshes the histogram but leaves raw_stat_status as it was, unlike get_normal_frame_raaa.
extern "C" int img_hdr_get_raw_stat(void) { return fetch_raw_stat(raw_hist); }

// Takes whatever buffers are missing and is all or nothing: one failure releases the rest. Setting
// ctl.allocated is left to the caller.
extern "C" int img_hdr_alloc_frames(UW n)
{
    if (n < HDR_FRAMES_MIN || n > HDR_FRAMES_MAX) {
        log_printf_color(COLOR_RED, "[HDR] Error: HDR number of frames %d out of [2,10] range", int(n));
        return -1;
    }
    // Buffers taken for fewer frames are too small: take them all again.
    if (rec.count && rec.count < n) img_hdr_free();
    const char *failed = nullptr;
    if (!take(rec.le_info, B_LE, n * HDR_LE_SIZE) || !take(rec.exp, B_EXP, n * HDR_EXP_SIZE) ||
        !take(rec.mixer, B_MIX, n * sizeof(idsp_hdr_mixer)))
        failed = "[HDR] hdr_le_info memory allocation failed!!!";
    else if (!take(rec.gmv, B_GMV, n * sizeof(img_hdr_gmv_entry)))
        failed = "[HDR] hdr_gmv_info memory allocation failed!!!";
    else if (!take(rec.curve, B_CURVE, 3 * HDR_CURVE_LEN * 2))
        failed = "[HDR] hdr_gmv_info memory allocation failed!!!";
    else if (!take(rec.le_a, B_LEA, n * 2))
        failed = "[HDR] hdr_le_A memory allocation failed!!!";
    else if (!take(rec.le_b, B_LEB, n * 2))
        failed = "[HDR] hdr_le_B memory allocation failed!!!";
    else if (!take(rec.valid, B_VALID, n * 2))
        failed = "[HDR] hdr_valid memory allocation failed!!!";
    if (failed) {
        log_printf_color(COLOR_RED, "%s", failed);
        img_hdr_free();
        return -1;
    }
    rec.count = n;
    return 0;
}

// Can be called repeatedly or after a partial allocation, since empty blocks are skipped. Clearing
// ctl.allocated makes the next cycle allocate again.
extern "C" void img_hdr_free(void)
{
    for (void *&b : raw_blocks) {
        if (b) rel_mpl_align_buf_heap(b, 1);
        b = nullptr;
    }
    rec = {};
    ctl.allocated = 0;
}

extern "C" const img_hdr_frames *img_hdr_frame_record(void) { return &rec; }

// Scales in place around the middle frame: at step 2 an exposure of 1000 becomes 2000 for index 0,
// stays 1000 for index 1 and becomes 500 for index 2.
extern "C" int img_hdr_scale_exposure(UW raw_idx, UW exp[3])
{
    if (raw_idx > 2) {
        log_printf_color(COLOR_RED, "Wrong raw_idx number!!!!");
        return -1;
    }
    if (!exp) return -1;
    const uint64_t f = img_hdr_ev_factor();
    for (int i = 0; i < 3; i++) {
        if (raw_idx == 0) exp[i] = UW(exp[i] * f / 1000);
        else if (raw_idx == 2) exp[i] = UW(uint64_t(exp[i]) * 1000 / f);
    }
    return 0;
}

extern "C" int img_hdr_adjust_ae_target(UW raw_idx, UW ae[2])
{
    if (!ae) return -1;
    W d = 0;
    send_algo(IMG_ALGO_AE_TARGET_GET, 0, addr_of(&ae[0]));
    send_algo(IMG_ALGO_AE_VALUE_GET, 0, addr_of(&ae[1]));
    send_algo(IMG_ALGO_AE_STEP_GET, 0, addr_of(&d));
    // The step read back is taken to fit ev step 2, so it is halved for 1 and raised by half for
    // 3; 64 becomes 32 or 96.
    if (ev_step == 1) d /= 2;
    else if (ev_step == 3) d = d * 3 / 2;
    if (raw_idx == 0) {
        ae[0] += UW(d);
    } else if (raw_idx == 2) {
        // With a target under 1140 the target stays and the value in ae[1] drops by a 32nd of the
        // step instead, so a step of 64 takes off 2.
        if (ae[0] < 1140) ae[1] -= UW(d / 32);
        else ae[0] -= UW(d);
    }
    return 0;
}

// The buffers go back to the heap before the state is cleared. The histogram source set by
// img_hdr_set_raw_stat_source is kept.
extern "C" void img_hdr_reset(void)
{
    img_hdr_free();
    param = initial_param;
    presets[0] = presets[1] = {5, 0, 63};
    working = {0, 0, 0};
    order[0] = 2;
    order[1] = 1;
    order[2] = 0;
    memcpy(mixers, initial_mixers, sizeof mixers);
    memset(le_tables, 0, sizeof le_tables);
    ctl = {};
    ev_step = 2;
    decision = 0;
    gmv = {};
    memset(raw_hist, 0, sizeof raw_hist);
    table_word = 0;
}
