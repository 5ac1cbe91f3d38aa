// The motion search of the multi-frame modes (multi-frame high ISO 104, S-HDR 111) and the motion
// study (200), driven by the end of each DSP still stage.
//
// A multi-frame capture converts its raws into two pictures in turn (frame f into the second for
// odd f) and searches each frame against the one before it, which the other picture holds. Per
// frame: its raw-to-YUV, its quarter resample, then per stripe a low-resolution motion estimation
// on the quarter planes, the frame's low vector, per stripe a full-resolution one started from that
// vector, and the frame's full vector: 2 x stripes + 2 stages a frame, which is the count the
// multi-frame raw-to-YUV takes its raw k by. The first pair resamples both of its pictures after
// both raw-to-YUVs (the second raw-to-YUV comes at the first stage end), so frame f + 1's
// raw-to-YUV always follows the search of frame f. Once every frame is searched the capture is
// released and the mode decides whether the frames are used.
#include <string.h>

#include <aaa/exp_index.h>
#include <arch/cache.h>
#include <core/print.h>
#include <mwsys/registry.h>
#include <zq4/dsp_cmd_fields.h>

#include "recorder/cap_prof.h"
#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_de.h"
#include "recorder/still_mem.h"

namespace {

namespace ME = dsp_wire::still_mctf_me;
using dsp_wire::field;

constexpr UW MSG_ADVANCE = 0xba001031u;
constexpr UW SIMG_CMD_FRAME_GMV = 0xb6001534u;   // (frame, packed vector): a frame's global motion
constexpr UW ME_RESULT_BYTES = 0x1000, ME_WORK_BYTES = 0x2000, ME_HIST_BYTES = 0x800;
constexpr UW ME_HIST_BIN_EXP = 9;   // 2^9 32-bit sums in each projection of ME_HIST_BYTES
static_assert(ME_HIST_BYTES == 4u << ME_HIST_BIN_EXP, "the search reads the projections the estimation writes");
constexpr UW CAP_PARAM_HOLD = 1u << 5;          // capture parameter record: the quick view is held
constexpr UW AE_MODE_NO_BLEND = 4, AE_MODE_SINGLE = 2;   // the still AE's modes the decision knows

template <typename T>
T *at(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }

void put(UB *req, const dsp_field &f, UW v) { dsp_field_put(req, f, v, 4); }

constexpr UW align16(UW v) { return (v + 15u) & ~15u; }

bool dumping() { return photofctl_still_dump_on() != 0; }

// The planes of picture b (0 first, 1 second) and of its quarter-size copy in the work buffer.
struct planes {
    UW y, uv, pitch, w, h;
};
planes full_of(const photo_still_params &p, UW b)
{
    const UW y = p.y_base + b * p.y_size;
    return {y, p.uv_base ? p.uv_base + b * p.uv_size : y + p.y_size / 2, photofctl_align32(p.main_w), p.main_w,
            p.main_h};
}
planes quarter_of(const photo_still_params &p, UW b)
{
    const UW w = p.main_w / 4u, h = p.main_h / 4u, pitch = photofctl_align32(w);
    const UW y = p.work_buf + b * (pitch * h * 3u / 2u);
    return {y, y + pitch * h, pitch, w, h};
}

UW stripes_of(const photofctl_cap &c) { return (c.stripe >> 4) ? c.stripe >> 4 : 1u; }

void release_yuv_slot(photofctl_cap &c) { rec_slot64_take_give(0, c.yuv_slots, &c.yuv_mask); }

void mark(const photofctl_cap &c, UW anchor)
{
    if (cap_prof_enabled())
        rec_cap_prof_mark(c.raw_count, anchor);
}

void dump_idsp_cfg(const char *form, int n)
{
    char name[32];
    if (photofctl_dump_name(name, sizeof name, form, n) == 0) {
        log_printf("Dump %s ...", name);
        VQP_sensor_img_cmd(SIMG_CMD_TUNING_WRITE, static_cast<UW>(reinterpret_cast<uintptr_t>(name)), 0);
    }
}

void resample(photo_instance &in, UW frame)
{
    if (in.cap_mode == 111)
        photofctl_quarter_resample_b(in, frame);
    else
        photofctl_quarter_resample(in, frame);
}

void stripe_me(photo_instance &in)
{
    if (in.cap_mode == 111)
        photofctl_stripe_me_b(in);
    else
        photofctl_stripe_me(in);
}

// The frame the chain works on: the one converted last; the picture its raw-to-YUV wrote.
UW frame_of(const photofctl_cap &c) { return c.raw2yuv_issued ? c.raw2yuv_issued - 1u : 0u; }
UW picture_of(const photofctl_cap &c, UW frame) { return c.mf_second >> (frame & 31) & 1u; }

// The frames of the capture's multi-frame phase.
UW frames_of(const photo_instance &in) { return in.pic_count ? in.pic_count : 1u; }

// Every frame of a multi-frame high-ISO capture searched: the capture released, the decision
// taken, the quick view kept when the capture holds it for a blend, and the capture area moved
// past what the frames took.
void mfhiso_all_done(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    photo_still_params &p = in.sp;
    c.phase_index++;
    log_printf("all me done!!!!!!!!!!!!!!!!!!!!!!!");
    mark(c, CAP_A_GMV_END);
    mark(c, CAP_A_BLEND_START);
    photofctl_release_capture(in);
    const UB d = photofctl_mf_decision(p.mf_ae_thrd, p.mf_zoom_thrd);
    c.sub_mode = static_cast<UB>((c.sub_mode & ~3u) | d);
    if ((p.cap_param_flags & CAP_PARAM_HOLD) && d != PHOTO_MF_BLEND)
        photofctl_video_source(photofctl_qv_channels(in), PHOTO_DISP_HOLD);
    rec_release_dsp_memory();
    UW addr = 0;
    if (rec_get_dsp_memory(p.cap_size, &addr) == 0 && addr)
        p.cap_area = addr;
    photofctl_shrink_cap_area(in);
}

// Every frame of an S-HDR capture's motion phase searched: the smart-HDR decision (sub-mode bits
// 2-3), the quick view kept for decision 2 when the capture holds it, the capture released.
void shdr_all_done(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    log_printf("[S-HDR]all me done!!!!!!!!!!!!!!!!!!!!!!!");
    mark(c, CAP_A_GMV_END);
    mark(c, CAP_A_HDR_START);
    const int d = photofctl_img()->shdr_decide(c.gmv_full, frames_of(in));
    if (d >= 0 && d <= 2) {
        c.sub_mode = static_cast<UB>((c.sub_mode & ~0xcu) | static_cast<UW>(d) << 2);
        if (d == 2 && (in.sp.cap_param_flags & CAP_PARAM_HOLD))
            photofctl_video_source(photofctl_qv_channels(in), PHOTO_DISP_HOLD);
    } else {
        log_printf("[S-HDR]Want flow you want ????");
    }
    photofctl_release_capture(in);
}

// The raw-to-YUV of frame t ended: its dumps, then its quarter resample (the first pair's once
// both are converted; before that the second raw is asked for).
void raw2yuv_done(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    const UW t = frame_of(c);
    release_yuv_slot(c);
    if (dumping()) {
        const planes f = full_of(p, picture_of(c, t));
        photofctl_dump("A:\\Full_Y__.Y", static_cast<int>(t % 100), f.y, f.pitch, f.h);
        dump_idsp_cfg("A:\\IDSP_R2Y_CFG__.BIN", static_cast<int>(t % 100));
    }
    // The first raw-to-YUV of the capture: the second raw is asked for first.
    const bool shdr = in.cap_mode == 111;
    if (c.raw2yuv_issued == 1 && frames_of(in) > 1) {
        if (c.pending) {
            photofctl_queue_self(&in, MSG_ADVANCE);
            return;
        }
        if (c.raw2yuv_issued != c.remaining) {
            log_printf(shdr ? "[MFHISO] raw is not ready!!" : "[MFHISO_Fast] raw is not ready!!");
            return;
        }
        log_printf(shdr ? "[MFHISO] all raw is done!!" : "[MFHISO_Fast] all raw is done!!");
    }
    resample(in, t >= 1 && c.rs_count == 0 ? t - 1u : t);
}

// A quarter resample ended: the next of the first pair, or the search of frame t begins.
void resample_done(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    const UW t = frame_of(c);
    release_yuv_slot(c);
    c.rs_count++;
    if (dumping()) {
        const planes q = quarter_of(p, picture_of(c, t));
        photofctl_dump("A:\\Low_ME__.Y", static_cast<int>(t % 100), q.y, q.pitch, q.h);
    }
    if (t == 0)
        return;   // a single frame: nothing to search against
    if (c.rs_count == 1) {
        resample(in, t);
        return;
    }
    if (p.me_base) {
        memset(at<void>(p.me_base), 0, ME_WORK_BYTES);
        cache_clean_d_range(at<void>(p.me_base), ME_WORK_BYTES);
    }
    c.me_pass = 0;
    c.stripe = static_cast<UB>(c.stripe & 0xf0u);
    stripe_me(in);
}

// Whether every frame is searched and nothing is left to come.
bool all_searched(const photo_instance &in)
{
    const photofctl_cap &c = in.cap;
    return c.me_frame + 1u >= frames_of(in) && c.pending == 0 && c.remaining == 0;
}

// A motion estimation ended: the next stripe, or the frame's vector of the pass.
void me_done(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    if (p.me_base)
        cache_inv_d_range(at<void>(p.me_base), ME_RESULT_BYTES);
    if ((c.stripe & 0x0fu) < stripes_of(c)) {
        stripe_me(in);
        return;
    }
    // Frame t is searched against frame t - 1: the search numbers the pairs from 0, so that the
    // capture's first search (index 0) starts the search's table afresh and the pairs fill its
    // entries 0 to frames - 2, the ones the steadiness check reads.
    const UW t = frame_of(c);
    W x = 0, y = 0;
    if (photofctl_img()->gmv_search(p.me_base, &x, &y, t - 1u) != 0)
        x = y = 0;
    photo_gmv &g = (c.me_pass == 0 ? c.gmv_low : c.gmv_full)[t % 32];
    g = {static_cast<H>(t), static_cast<H>(x), static_cast<H>(y)};
    if (c.me_pass == 0) {
        log_printf("LowRes GMV[%d] (halfpel) = (%d, %d)", static_cast<int>(t), static_cast<int>(x), static_cast<int>(y));
        c.me_pass = 1;
        c.stripe = static_cast<UB>(c.stripe & 0xf0u);
        stripe_me(in);
        return;
    }
    log_printf("FullRes GMV[%d] (halfpel) = (%d, %d)", static_cast<int>(t), static_cast<int>(x), static_cast<int>(y));
    VQP_sensor_img_cmd(SIMG_CMD_FRAME_GMV, t, photofctl_initial_mv(2 * x, 2 * y));
    c.me_frame = t;
    if (!all_searched(in)) {
        if (c.pending)
            photofctl_queue_self(&in, MSG_ADVANCE);
        return;
    }
    if (in.cap_mode == 111)
        shdr_all_done(in);
    else
        mfhiso_all_done(in);
}

// One motion estimation: target and reference planes, the active macroblock columns, the two
// histograms at the motion output base.
void me_request(photo_instance &in, const planes &targ, UW targ_me1, const planes &ref, UW ref_me1, UW me1_pitch,
                UW col, UW cols, UW initial)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    UB r[64] = {};
    put(r, field<ME::fields, "initial_mv">, initial);
    put(r, field<ME::fields, "targ_base">, targ.y);
    put(r, field<ME::fields, "targ_me1_base">, targ_me1);
    put(r, field<ME::fields, "pic_width">, targ.w);
    put(r, field<ME::fields, "pic_pitch">, targ.pitch);
    put(r, field<ME::fields, "pic_height">, targ.h);
    put(r, field<ME::fields, "pic_me1_pitch">, me1_pitch);
    put(r, field<ME::fields, "ref_base">, ref.y);
    put(r, field<ME::fields, "ref_me1_base">, ref_me1);
    put(r, field<ME::fields, "active_mb_row_start">, 0);
    put(r, field<ME::fields, "active_num_rows">, align16(targ.h) / 16u);
    put(r, field<ME::fields, "active_mb_col_start">, col);
    put(r, field<ME::fields, "active_num_cols">, cols);
    put(r, field<ME::fields, "mv_hist_x_base">, p.me_base);
    put(r, field<ME::fields, "mv_hist_y_base">, p.me_base ? p.me_base + ME_HIST_BYTES : 0);
    put(r, field<ME::fields, "mv_hist_x_len">, ME_HIST_BYTES);
    put(r, field<ME::fields, "mv_hist_y_len">, ME_HIST_BYTES);
    c.stage_code = PHOTO_STAGE_ME;
    if (photofctl_dsp()->mctf_me(r) < 0)
        log_printf("[PH_FCL] motion estimation refused");
    rec_slot_take_give(1, c.dsp_job_slots, &c.dsp_job_mask);
}

void quarter_resample(photo_instance &in, UW frame)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    const UW b = picture_of(c, frame);
    const planes f = full_of(p, b), q = quarter_of(p, b);
    UB r[64] = {};
    photofctl_y2y_fill(r, f.y, f.uv, f.w, f.h, f.pitch, q.y, q.uv, q.w, q.h, q.pitch);
    c.stage_code = PHOTO_STAGE_RESAMPLE;
    if (photofctl_dsp()->resample_yuv(r) < 0)
        log_printf("[PH_FCL] quarter resample refused");
    rec_slot_take_give(1, c.dsp_job_slots, &c.dsp_job_mask);
    rec_slot64_take_give(1, c.yuv_slots, &c.yuv_mask);
}

void stripe(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    const UW t = frame_of(c), b = picture_of(c, t), s = c.stripe & 0x0fu;
    const bool low = c.me_pass == 0;
    const planes targ = low ? quarter_of(p, b) : full_of(p, b), ref = low ? quarter_of(p, b ^ 1u) : full_of(p, b ^ 1u);
    UW x = 0, w = 0;
    photofctl_stripe_of(targ.w, stripes_of(c), s, &x, &w);
    const photo_gmv &g = c.gmv_low[t % 32];
    const UW init = low ? 0u : photofctl_initial_mv(g.x, g.y);
    const planes qt = quarter_of(p, b), qr = quarter_of(p, b ^ 1u);
    me_request(in, targ, low ? 0 : qt.y, ref, low ? 0 : qr.y, qt.pitch, x / 16u, align16(w) / 16u, init);
    c.stripe = static_cast<UB>((c.stripe & 0xf0u) | ((s + 1u) & 0x0fu));
}

}  // namespace

// Multi-frame high ISO's decision on its frames: the still AE's mode, its exposure against the
// threshold, the zoom ratio against its threshold, the frames' steadiness.
UB photofctl_mf_decision(UW ae_thrd, UW zoom_thrd)
{
    ae_exp_record e{};
    VQP_img_algo_cmd(IMG_CMD_EXPOSURE_GET, IMG_EXPOSURE_STILL, static_cast<UW>(reinterpret_cast<uintptr_t>(&e)));
    log_printf("[MFHISO]ae %d, thrd %d, mode %d", static_cast<int>(e.ev), static_cast<int>(ae_thrd), static_cast<int>(e.mode));
    if (e.mode == AE_MODE_NO_BLEND)
        return PHOTO_MF_NO_BLEND;
    if (e.mode == AE_MODE_SINGLE)
        return PHOTO_MF_SINGLE;
    if (e.ev < ae_thrd)
        return PHOTO_MF_UNSTEADY;
    if (zoom_thrd) {
        UW pos = 0, range = 0;
        if (photofctl_img()->lens_zoom(&pos, &range) == 0 && range) {
            const UW ratio = pos * 100u / range;
            log_printf("[MFHISO]zoom %d, thrd %d", static_cast<int>(ratio), static_cast<int>(zoom_thrd));
            if (ratio > zoom_thrd)
                return PHOTO_MF_UNSTEADY;
        }
    }
    if (photofctl_img()->gmv_check() != 0) {
        log_printf("[MFHISO]eis_dicision = -1");
        return PHOTO_MF_UNSTEADY;
    }
    return PHOTO_MF_BLEND;
}

void photofctl_mf_search_setup(photo_instance &in)
{
    if (in.cap_mode != 104 && in.cap_mode != 111)
        return;
    if (photofctl_img()->gmv_setup(ME_HIST_BIN_EXP, frames_of(in)) < 0)
        log_printf("[PH_FCL] multi-frame search not set up");
}

void photofctl_stripe_of(UW width, UW stripes, UW s, UW *x, UW *w)
{
    if (!stripes)
        stripes = 1;
    const UW size = (width / stripes) & ~15u;
    *x = size * s;
    *w = s + 1u < stripes ? size : align16(width > *x ? width - *x : 0u);
}

UW photofctl_initial_mv(W x, W y)
{
    const auto half = [](W v) { return v >= 0 ? (v + 1) / 2 : (v - 1) / 2; };
    return (static_cast<UW>(half(x) * 16) & 0x7fffu) | static_cast<UW>(half(y)) << 19;
}

void photofctl_quarter_resample(photo_instance &in, UW frame) { quarter_resample(in, frame); }
void photofctl_quarter_resample_b(photo_instance &in, UW frame) { quarter_resample(in, frame); }
void photofctl_stripe_me(photo_instance &in) { stripe(in); }
void photofctl_stripe_me_b(photo_instance &in) { stripe(in); }

void photofctl_mctf_me_low(photo_instance &in)
{
    const photo_still_params &p = in.sp;
    const UW me1_pitch = photofctl_align32(p.out2_w), me1 = me1_pitch * p.out2_h;
    const planes ref = full_of(p, 0), targ = full_of(p, 1);
    me_request(in, targ, p.work_buf + me1, ref, p.work_buf, me1_pitch, 0, align16(targ.w) / 16u, 0);
}

int photofctl_mf_stage_done(photo_instance &in)
{
    switch (in.cap.stage_code) {
    case PHOTO_STAGE_RAW2YUV: raw2yuv_done(in); break;
    case PHOTO_STAGE_RESAMPLE: resample_done(in); break;
    case PHOTO_STAGE_ME: me_done(in); break;
    default: log_printf("[PH_FCL] stage %d ended in the motion search", static_cast<int>(in.cap.stage_code)); break;
    }
    return 0;
}

int photofctl_study_stage_done(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    const UW me1_pitch = photofctl_align32(p.out2_w), me1 = me1_pitch * p.out2_h;
    if (c.stage_code == PHOTO_STAGE_RAW2YUV) {
        release_yuv_slot(c);
        const UW t = frame_of(c) & 1u;
        const planes f = full_of(p, t);
        if (t == 0) {
            if (dumping()) {
                dump_idsp_cfg("E:\\IDSP_CFG.BIN", -1);
                photofctl_dump("E:\\Y_REF.Y", -1, f.y, f.pitch, f.h);
                photofctl_dump("E:\\ME_REF.Y", -1, p.work_buf, me1_pitch, p.out2_h);
            }
            if (c.pending)
                photofctl_queue_self(&in, MSG_ADVANCE);
            return 0;
        }
        if (dumping()) {
            photofctl_dump("E:\\Y_TAR.Y", -1, f.y, f.pitch, f.h);
            photofctl_dump("E:\\ME_TAR.Y", -1, p.work_buf + me1, me1_pitch, p.out2_h);
        }
        photofctl_mctf_me_low(in);
        return 0;
    }
    if (c.stage_code == PHOTO_STAGE_ME) {
        if (p.me_base)
            cache_inv_d_range(at<void>(p.me_base), ME_RESULT_BYTES);
        if (dumping()) {
            photofctl_dump("E:\\HIST_X.BIN", -1, p.me_base, ME_HIST_BYTES, 1);
            photofctl_dump("E:\\HIST_Y.BIN", -1, p.me_base + ME_HIST_BYTES, ME_HIST_BYTES, 1);
        }
        photofctl_release_capture(in);
        return 0;
    }
    log_printf("[PH_FCL] stage %d ended in the motion study", static_cast<int>(c.stage_code));
    return 0;
}
