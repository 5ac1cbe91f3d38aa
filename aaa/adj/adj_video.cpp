// The video image-adjust context, its application to the IDSP paths and the colour side of the
// per-frame adjustment (see aaa/adj_video.h).
#include "aaa/adj_video.h"

#include <atomic>
#include <stdint.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/aaa_store.h"
#include "aaa/adj.h"
#include "aaa/adj_color.h"
#include "aaa/adj_ct.h"
#include "aaa/adj_filter.h"
#include "aaa/adj_shell.h"
#include "aaa/is2.h"
#include "aaa/scene.h"
#include "imgalgo/img_algo.h"
#include "dsp/idsp_batch.h"
#include "idsp/idsp.h"
#include "mwsys/registry.h"

namespace {

// Number of channels that own a record set, flags and a 3-D table. Public functions reject or
// clamp larger numbers before these arrays are indexed.
constexpr UW CHANNELS = 2;
constexpr UW IS2_CMD_MCTF_SET = IS2_CMD(0x140);
constexpr UW IS2_CMD_CHROMA_FILTER_SET = IS2_CMD(0x150);
// Substitute paths for a frame whose own path reports busy. The first is used as it stands for a
// result of -1, the other two are combined with the channel number in bits 16 and up. The HDR
// record also goes to the first, with its channel added.
constexpr UW LATE_WRITE_PATH = 0xb00, LATE_WRITE_A = 0x1000a00, LATE_WRITE_B = 0x1000b00;
constexpr UW STAGES = 5;
constexpr W RATIO_NEUTRAL = 128, RATIO_HIGH = 255;
// The sizes follow from the layouts: a 6-byte head and 256 curve points of two bytes give 518, a
// 2-byte head and 128 points give 258. Byte 0 of both heads is tested as an on switch before a
// blended record is stored.
constexpr UW LE_SIZE = 518, LE_CURVE = 6, CHROMA_SIZE = 258, CHROMA_CURVE = 2, CHROMA_POINTS = 128;

// How one record id is sent. The size is the exact length that set and get accept. A record marked
// per_frame_only is skipped by a full apply and keeps its flag until a per-frame one.
struct rec_kind {
    UW cmd;
    UW size;
    bool per_frame_only;
};
// By adj_rec_id. The colour and tone records go through the colour controls (cmd 0).
constexpr rec_kind KINDS[ADJ_REC_COUNT] = {
    {IS2_CMD_BLACK_LEVEL_SET, 8, false},      {0, 24, false},
    {0, 1540, false},                         {IS2_CMD_LOCAL_EXPOSURE_SET, 518, false},
    {IS2_CMD_CHROMA_SCALE_SET, 258, false},   {IS2_CMD_ANTI_ALIASING_SET, 1, false},
    {IS2_CMD_COLOR_CORRECTION_SET, sizeof(idsp_cc_request), false},
    {IS2_CMD_BAD_PIXEL_SET, 4, false},        {IS2_CMD_CHROMA_MEDIAN_SET, 8, false},
    {IS2_CMD_CFA_NOISE_SET, 36, false},       {IS2_CMD_MCTF_SET, 148, true},
    {IS2_CMD_DEMOSAIC_SET, 10, false},        {IS2_CMD_DIRECTIONAL_SET, 56, false},
    {IS2_CMD_CHROMA_FILTER_SET, 18, true},    {IS2_CMD_SPATIAL_FILTER_SET, 26, false},
    {IS2_CMD_CORING_SET, 256, false},         {IS2_CMD_RETAIN_LEVEL_SET, 1, false},
    {IS2_CMD_MAX_CHANGE_SET, 2, false},       {IS2_CMD_SHARP_FIR_SET, 476, false},
    {IS2_CMD_MIN_LEVEL_SET, 7, false},        {IS2_CMD_OVERALL_LEVEL_SET, 7, false},
    {IS2_CMD_GBGR_SET, 6, false},             {0, 18, false},
    {IS2_CMD_HDR_MIXER_SET, ADJ_HDR_REC_SIZE, false},
};

// The latest record of each kind per channel, and whether it still waits to be sent. Writers copy
// the bytes first and raise the flag afterwards, so whoever sees the flag with an acquire load
// also sees the bytes written before it.
struct context {
    alignas(4) UB rec[CHANNELS][ADJ_REC_COUNT][ADJ_REC_MAX_SIZE];
    std::atomic<UB> flag[CHANNELS][ADJ_REC_COUNT];
};
context C;

// Progress of the staged adjustment and the settings of the apply step. The -1 start values lie
// outside the 0 to 255 that luma offset and chroma gain are clamped to, so the first comparison
// differs and the colour record is stored.
struct colour_state {
    UB stage[CHANNELS] = {};
    H last_uv[CHANNELS] = {-1, -1}, last_y[CHANNELS] = {-1, -1};
    adj_tone_rec default_gamma{};
    adj_batch_check_fn check = nullptr;
    UB late_write = 0;
    UW channels = 1;
    bool held = false;   // a record the path could not take yet waits for the next frame
    UH last_trace_ev[CHANNELS] = {0xffff, 0xffff}, last_trace_nf[CHANNELS] = {0xffff, 0xffff};
};
colour_state V;

// The default local-exposure and chroma-scale records of the two default sets, and the
// channels' 3-D colour tables (allocated when first built).
struct defaults {
    UB le[2][LE_SIZE];
    UB chroma[2][CHROMA_SIZE];
};
defaults D;
UB *g_lut[CHANNELS];

// A one-slot hand-over from the request call to the task. The request is written while pending is
// 0 and read while it is 1. The immediate count, while above zero, bypasses the slot.
struct request_state {
    adj_video_req req{};
    std::atomic<UB> pending{0};
    UW immediate = 0;
};
request_state R;

W clampw(W v, W lo, W hi) { return v < lo ? lo : v > hi ? hi : v; }

// The release order pairs with the acquire loads in adj_video_flag and adj_video_apply. Call it
// after the record bytes are in place.
void raise(UW ch, UW id) { C.flag[ch][id].store(1, std::memory_order_release); }

// Sends one stored record by the route its id needs. ADJ_HELD is the one result the caller acts
// on, by keeping the flag; after any other result the flag is cleared.
int send_one(UW ch, UW id, UW path)
{
    const UB *r = C.rec[ch][id];
    switch (id) {
    case ADJ_REC_COLOR: {
        adj_yuv_rec m;
        memcpy(&m, r, sizeof m);
        return img_adj_apply_color(path, ch, &m);
    }
    // Returning 0 lets the apply clear the flag, and the colour stage needs that to move on to the
    // chroma scale.
    case ADJ_REC_CC_MATRIX: return 0;   // read by the colour step, not a pipeline record
    // The path argument is ignored here: this record has a fixed destination per channel, for
    // channel 1 0x10000 + 0xb00 = 0x10b00.
    case ADJ_REC_HDR: return VQP_sensor_img_cmd(KINDS[id].cmd, (ch << 16) + LATE_WRITE_PATH, UW(uintptr_t(r)));
    // The sharpening and noise records go out scaled by the user's strengths.
    case ADJ_REC_CFA_NOISE: return img_adj_set_cfa_noise(path, r);
    case ADJ_REC_SPATIAL: return img_adj_set_spatial(path, r);
    case ADJ_REC_FIR: return img_adj_set_fir(path, r);
    case ADJ_REC_LEVEL_MIN: return img_adj_set_level_min(path, r);
    case ADJ_REC_LEVEL_ALL: return img_adj_set_level_all(path, r);
    case ADJ_REC_TONE: {
        // Static storage keeps this large record off the stack, but it is shared by both channels,
        // so two sends of a tone record must not overlap.
        static adj_tone_rec t;
        memcpy(&t, r, sizeof t);
        return img_adj_apply_tone(path, ch, &t);
    }
    default: return VQP_sensor_img_cmd(KINDS[id].cmd, path, UW(uintptr_t(r)));
    }
}

// A 16-bit curve of n points blended by ratio r between the low table (0), the record as
// copied (128) and the high table (255), each entry limited to max.
void curve_blend(W r, UB *curve, const UB *high, const UB *low, UW n, W max)
{
    // A neutral ratio leaves the curve untouched, without even the limit to max. Otherwise the two
    // weights sum to 128, hence the shift by 7. With r = 64, an entry of 100 and a low of 20 give
    // (6400 + 1280) >> 7 = 60; with r = 192 and a high of 200 the result is (12800 + 6400) >> 7 =
    // 150.
    if (r == RATIO_NEUTRAL) return;
    for (UW i = 0; i < n; i++) {
        const W e = rd_le16(curve + 2 * i), hi = rd_le16(high + 2 * i), lo = rd_le16(low + 2 * i);
        W v;
        if (r >= RATIO_HIGH) v = hi;
        else if (r <= 0) v = lo;
        else if (r < RATIO_NEUTRAL) v = (e * r + lo * (RATIO_NEUTRAL - r)) >> 7;
        else v = (hi * (r - RATIO_NEUTRAL) + e * (256 - r)) >> 7;
        wr_le16(curve + 2 * i, UH(clampw(v, 0, max)));
    }
}

// The trailing zero entries of a chroma-scale curve.
W zero_tail(const UB *curve)
{
    W z = 0;
    // Counts back from the last point and stops at the first non-zero one, so a curve of zeros
    // gives the full 128.
    for (W i = W(CHROMA_POINTS) - 1; i >= 0 && rd_le16(curve + 2 * i) == 0; i--) z++;
    return z;
}

// The debug channel number is one-based: 1 traces channel 0, and 0 traces no channel.
bool tracing(UW vin) { return G_adj_runtime.debug_vin == vin + 1; }

// A ratio's trace line: the EV index, the ratio and twelve points spread over the curve of n.
void trace_curve(const char *ratio_name, const char *curve_name, UW ev, W ratio, const UB *curve, UW n)
{
    W v[12];
    // For 256 points this samples indexes 0, 21, 42 and so on up to 234, so the last points of the
    // curve are not in the trace.
    for (UW i = 0; i < 12; i++) v[i] = rd_le16(curve + 2 * (i * n / 12));
    log_printf("ev_index:%5d, %s:%5d%s:%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d", int(ev), ratio_name, int(ratio),
               curve_name, int(v[0]), int(v[1]), int(v[2]), int(v[3]), int(v[4]), int(v[5]), int(v[6]), int(v[7]),
               int(v[8]), int(v[9]), int(v[10]), int(v[11]));
}

const UB *entry_table(const UB *colour, UW entry)
{
    // The tuning block holds table addresses as 32-bit little-endian words. An empty entry comes
    // back as a null pointer, which both callers test before using the table.
    return reinterpret_cast<const UB *>(uintptr_t(rd_le32(colour + ADJ_CC_ENTRIES + entry * ADJ_CC_ENTRY_SIZE + ADJ_CC_ENTRY_TABLE)));
}

// A 3-D table's buffer from the firmware heap, taken when first needed and kept.
UB *heap_lut()
{
    void *a = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&a, &raw, ADJ_LUT_SIZE, 32, 1) != 0 || !a) return nullptr;
    // Cleared so that a first in-place blend mixes with zeros and not with old heap contents.
    memset(a, 0, ADJ_LUT_SIZE);
    return static_cast<UB *>(a);
}

UB *lut_buffer(UW vin)
{
    if (!g_lut[vin]) g_lut[vin] = heap_lut();
    return g_lut[vin];
}

void send_lut(UW vin)
{
    // The record carries the buffer's address and not the table's contents, so the buffer has to
    // be filled before this call and must stay valid until the record has been sent.
    idsp_cc_request q{};
    q.cube_file = g_lut[vin];
    adj_video_set_record(vin, ADJ_REC_CC_3D, &q, sizeof q);
}

// The fade of channel 0's table towards the middle-temperature table. True when it ran.
bool lut_fade(const UB *colour)
{
    adj_runtime_t &rt = G_adj_runtime;
    adj_ctrl_state &st = G_adj_state;
    // A zero counter means no fade is running, so the call in every control pass costs nothing
    // then.
    if (rt.lut_fade == 0) return false;
    const UB *mid = entry_table(colour, 1);
    UB *buf = lut_buffer(0);
    if (!mid || !buf) return false;
    // The counter drops by 16 per call and stops at zero. It is left alone when a table or buffer
    // is absent, because that exit comes earlier.
    rt.lut_fade = H(rt.lut_fade - 16);
    if (rt.lut_fade < 0) rt.lut_fade = 0;
    W w = 1024 - rt.lut_fade;
    // The weight is out of 1024 and is quartered until the fade is nearly done. A counter of 1024
    // drops to 1008, giving 16 and then 4; a counter of 40 drops to 24, giving 1000, which is used
    // whole. The buffer is both input and output, so successive blends build on each other.
    if (w < 1000) w /= 4;
    if (tracing(0)) log_printf("ev_cc_flg:%5d", int(w));
    if (st.lut_copy == 0) {
        adj_lut_blend(UW(w), buf, buf, mid, 10);
    } else {
        // With lut_copy set the target table is taken over whole, once, and later calls blend
        // again.
        memcpy(buf, mid, ADJ_LUT_SIZE);
        st.lut_copy = 0;
    }
    send_lut(0);
    return true;
}

// The colour step: the 3-D table or the matrix of the frame's colour temperature and
// saturation. True when it ran (the fade runs otherwise).
bool colour_step(UW vin, const H *ev, const H *enable, UW r, UW g, UW b, const UB *colour, UB force)
{
    adj_ctrl_state &st = G_adj_state;
    const UB mode = colour[ADJ_CC_MODE];
    // False hands the frame to lut_fade. The exits below return true even when they build nothing,
    // which keeps the fade from running in those modes.
    if (mode == ADJ_CC_FADE || G_adj_runtime.lut_fade_on) return false;
    // With saturation control disabled the full value 255 is used, so the colour temperature alone
    // decides whether a rebuild is needed.
    const UW sat = UW(enable[ADJ_EN_SAT] == 0 ? 255 : clampw(ev[2], 0, 255));
    if (mode == ADJ_CC_OFF) return true;
    UB gains[12];
    wr_le32(gains, r), wr_le32(gains + 4, g), wr_le32(gains + 8, b);
    if (adj_wb_gain_normalize(gains, "3D Color Control") != 0) return true;
    const UW nr = rd_le32(gains), nb = rd_le32(gains + 8);
    const UW ct = adj_ct_index(nr, 4096, nb);
    // Building a table is skipped while both temperature index and saturation match the last pass.
    // A force count overrides this, since the stored table may then be out of step with the
    // tuning.
    if (!force && W(ct) == st.last_ct[vin] && sat == st.last_sat[vin]) return true;
    st.last_ct[vin] = H(ct), st.last_sat[vin] = UB(sat);
    if (mode == ADJ_CC_LUT) {
        const UB *t[5];
        for (UW i = 0; i < 5; i++) t[i] = entry_table(colour, i);
        UB *buf = lut_buffer(vin);
        for (const UB *p : t)
            if (!p) buf = nullptr;   // a tuning without its five tables builds nothing
        if (!buf) return true;
        // While this count lasts, the buffer is first loaded with entry 1, so the build starts
        // from a known table and not from the previous result.
        if (st.lut_force[vin]) {
            memcpy(buf, t[1], ADJ_LUT_SIZE);
            st.lut_force[vin]--;
        }
        adj_lut_by_ct(ct, sat, t, buf);
        send_lut(vin);
    } else if (mode == ADJ_CC_MATRIX) {
        // Nine 16-bit coefficients make the 18 bytes that this record kind requires.
        H m[9];
        adj_cc_by_ct(ct, sat, colour, m);
        adj_video_set_record(vin, ADJ_REC_CC_MATRIX, m, sizeof m);
    } else {
        return true;
    }
    if (tracing(vin)) {
        log_printf(" vin_num: %5d, color_ratio: %5d, cc : %6d", int(vin), int(sat), int(ct));
        log_printf("-------- wb : %6d   %6d  --------", int(nr), int(nb));
    }
    return true;
}

// The full apply's start: the mode-change group emptied, then each channel's tuned tone (a
// channel whose tone the frame's adjustment has not flagged) raised for the sends below, so the
// pipe has its curve (and with it the colour correction) from the first frame of the mode.
void full_begin()
{
    const UW flush[4] = {IDSP_THEME_PLVIEW_MCHG, 0, 0, 0};
    VQP_sensor_img_cmd(IS2_CMD_BATCH_FLUSH, 0, UW(uintptr_t(flush)));
    for (UW ch = 0; ch < CHANNELS && ch < V.channels; ch++) {
        // A raised flag means the frame's adjustment has already stored its blended curve. Writing
        // the tuned one over it would lose that result.
        if (C.flag[ch][ADJ_REC_TONE].load(std::memory_order_acquire)) continue;
        static adj_tone_rec t;
        img_adj_get_tone_rec(ADJ_KIND_VIDEO, ch, &t);
        adj_video_set_record(ch, ADJ_REC_TONE, &t, sizeof t);
    }
}

// The full apply's end: the mode-change group closed with a hand-over of its own buffer, which
// the mode switch's video set-up hands to the DSP.
void full_end()
{
    const is2_batch_proc close = {0, wr_idsp_batch_grp(IDSP_THEME_PLVIEW_MCHG, 0, 0), IDSP_GRP_SIZE,
                                  IDSP_THEME_PLVIEW_MCHG, 0};
    VQP_sensor_img_cmd(IS2_CMD_BATCH_PROCESS, 0, UW(uintptr_t(&close)));
}

}  // namespace

extern "C" {

void adj_video_reset(void)
{
    memset(C.rec, 0, sizeof C.rec);
    for (auto &ch : C.flag)
        for (auto &f : ch) f.store(0, std::memory_order_relaxed);
    const adj_batch_check_fn check = V.check;
    V = colour_state{};
    // The batch check is installed from outside and has to survive the reset; the other fields of
    // the state return to their initial values, so the channel count is 1 and late writing is off.
    V.check = check;
    R.req = adj_video_req{};
    R.pending.store(0, std::memory_order_relaxed);
    R.immediate = 0;
    // Must follow the reassignment of the state, which would wipe it. This curve is the unblended
    // base for every later gamma blend.
    img_adj_get_tone_rec(ADJ_KIND_VIDEO, 0, &V.default_gamma);
    // With the default records zeroed their switch bytes are 0, so no chroma-scale or
    // local-exposure record is produced until adj_video_set_defaults supplies them.
    memset(&D, 0, sizeof D);
    // The tables' buffers belong to the heap of the run that took them: a reset starts anew.
    g_lut[0] = g_lut[1] = nullptr;
    adj_ct_reset();
    adj_filter_reset();
}

int adj_video_set_defaults(UW def_set, const void *le, const void *chroma)
{
    // Two default sets exist, 0 and 1. Either pointer may be null, which leaves that stored record
    // as it was.
    if (def_set > 1) return -1;
    if (le) memcpy(D.le[def_set], le, LE_SIZE);
    if (chroma) memcpy(D.chroma[def_set], chroma, CHROMA_SIZE);
    return 0;
}

// Steps the ratio from current towards target and blends the three tone curves in one run. The
// return value is the ratio really used; the caller stores it as the next current value. A console
// override replaces the stepped ratio.
W adj_gamma_blend(UW mode, W target, W current, adj_tone_rec *t, const UB *high, const UB *low)
{
    W r = adj_ratio_step(mode, target, current);
    if (G_adj_override.gamma_override >= 0) r = G_adj_override.gamma_override;
    if (r != RATIO_NEUTRAL) {
        UB c[sizeof t->curve];
        // The blend works on little-endian bytes, so the curves pass through a byte copy. High and
        // low must each hold all three curves one after another, and entries are limited to 1023.
        memcpy(c, t->curve, sizeof c);
        curve_blend(r, c, high, low, 3 * ADJ_TONE_POINTS, 1023);
        memcpy(t->curve, c, sizeof c);
    }
    return r;
}

W adj_le_blend(UW mode, W target, W current, UB *curve, const UB *high, const UB *low)
{
    W r = adj_ratio_step(mode, target, current);
    // An override of zero or more takes effect at once, without stepping; a negative one means
    // none.
    if (G_adj_state.le_override >= 0) r = G_adj_state.le_override;
    curve_blend(r, curve, high, low, 256, 0xffff);
    return r;
}

W adj_chroma_blend(UW mode, W target, W current, UB *curve, const UB *high, const UB *low)
{
    const W r = adj_ratio_step(mode, target, current);
    curve_blend(r, curve, high, low, CHROMA_POINTS, 0xffff);
    if (r > RATIO_NEUTRAL && r < RATIO_HIGH) {
        // The blended curve keeps the tuned tails of zeros.
        const W z = (((r - 128) * zero_tail(high) + (256 - r) * zero_tail(low)) >> 7) & 0xff;
        for (W i = W(CHROMA_POINTS) - (z > W(CHROMA_POINTS) ? W(CHROMA_POINTS) : z); i < W(CHROMA_POINTS); i++)
            wr_le16(curve + 2 * i, 0);
    }
    return r;
}

int adj_get_default_records(UW def_set, void *le, void *chroma)
{
    if (def_set > 1) return -1;
    if (le) memcpy(le, D.le[def_set], LE_SIZE);
    if (chroma) memcpy(chroma, D.chroma[def_set], CHROMA_SIZE);
    return 0;
}

// Null until the channel's first table is needed, and again after a reset.
const UB *adj_video_lut(UW vin) { return vin < CHANNELS ? g_lut[vin] : nullptr; }

// Computes the four black-level offsets from the noise index, the black-level index and the gains,
// and stores them when they changed or a forced send is due. Call it separately from
// adj_video_control, which does not touch this record.
int adj_black_level_control(UW vin, UW blc_index, UW nf_index, UW r, UW g, UW b, const UB *head)
{
    if (vin >= CHANNELS || !head) return -1;
    const UB *colour = head + ADJ_HEAD_COLOUR;
    if (!colour[ADJ_CC_BLC_ENABLE]) return 0;
    const adj_overrides &ov = G_adj_override;
    adj_ctrl_state &st = G_adj_state;
    // Overriding red switches all three gains: green becomes 4096 and a blue without an override
    // becomes 0.
    if (ov.r_gain_override >= 0) r = UW(ov.r_gain_override), g = 4096, b = UW(ov.b_gain_override < 0 ? 0 : ov.b_gain_override);
    if (ov.nf_override >= 0) nf_index = UW(ov.nf_override) & 0xffffu;
    if (ov.blc_index_override >= 0) blc_index = UW(ov.blc_index_override) & 0xffffu;
    adj_weight_t nfw{};
    adj_interp_weights(nf_index, head[ADJ_HEAD_NF_ROWS], &nfw, ADJ_SHIFT);
    H cur[4] = {}, lv[4];
    adj_video_get_record(vin, ADJ_REC_BLACK_LEVEL, cur, sizeof cur);
    // The computation starts from the stored offsets, so its input must be the last record and not
    // zeros. The untouched copy in cur serves to detect a change.
    memcpy(lv, cur, sizeof lv);
    if (!adj_black_level_compute(&nfw, blc_index, r, g, b, colour, lv) && !st.blc_force[vin]) return 0;
    if (memcmp(lv, cur, sizeof lv) != 0 || st.blc_force[vin]) {
        adj_video_set_record(vin, ADJ_REC_BLACK_LEVEL, lv, sizeof lv);
        if (tracing(vin))
            log_printf(" nf_index:%5d, black_corr:%5d,%5d,%5d,%5d", int(nf_index), lv[0], lv[1], lv[2], lv[3]);
        // Counts forced sends: each one used stores the record even if the offsets are equal.
        if (st.blc_force[vin]) st.blc_force[vin]--;
    }
    return 0;
}

int adj_video_set_record(UW ch, UW id, const void *rec, UW size)
{
    // The size has to match the kind exactly, so a caller's structure of another length is refused
    // before anything is copied.
    if (ch >= CHANNELS || id >= ADJ_REC_COUNT || size != KINDS[id].size) return -1;
    memcpy(C.rec[ch][id], rec, size);
    raise(ch, id);
    return 0;
}

// Reads the stored record whether or not it has been sent. After a reset it is zeros until the
// first set.
int adj_video_get_record(UW ch, UW id, void *out, UW size)
{
    if (ch >= CHANNELS || id >= ADJ_REC_COUNT || size != KINDS[id].size) return -1;
    memcpy(out, C.rec[ch][id], size);
    return 0;
}

// Non-zero while the record waits to be sent. The staged adjustment uses this to see whether a
// step produced something.
UB adj_video_flag(UW ch, UW id)
{
    if (ch >= CHANNELS || id >= ADJ_REC_COUNT) return 0;
    return C.flag[ch][id].load(std::memory_order_acquire);
}

void adj_video_set_batch_check(adj_batch_check_fn fn) { V.check = fn; }
void adj_video_set_late_write(UB on) { V.late_write = on ? 1 : 0; }
// Zero becomes 1 and anything above 2 becomes 2, so the loops over channels stay inside the
// arrays.
void adj_video_set_channels(UW n) { V.channels = n == 0 ? 1 : n > CHANNELS ? CHANNELS : n; }
UW adj_video_channels(void) { return V.channels; }

// Sends the flagged records of the active channels. Mode 0 is the per-frame send, which respects
// the enable switch and the batch check; any other mode is a full apply, framed by full_begin and
// full_end, which ignores both.
int adj_video_apply(UW mode)
{
    aaa_enable_rec en{};
    aaa_get_enable(&en);
    // With the adjustment off a frame still sends what an earlier apply had to hold back.
    if (mode == 0 && en.adj != 1 && !V.held) return 0;
    if (mode != 0) full_begin();
    // Cleared after the test above has used it; the loop sets it again if a record is held this
    // time.
    V.held = false;
    for (UW ch = 0; ch < V.channels; ch++) {
        UW path = img_aaa_get_path_id(ch, 0);
        const int busy = V.check ? V.check(path) : 0;
        if (busy < 0 && mode == 0) {
            if (!V.late_write) return -1;   // the flags stay: the records go out on the next frame
            // Late writing goes on with a substitute path: channel 1 with a result of -2 gives
            // 0x10000 | 0x1000a00 = 0x1010a00. A result of -1 gives the same path for both
            // channels.
            path = busy == -1 ? LATE_WRITE_PATH : (ch << 16) | (busy == -2 ? LATE_WRITE_A : LATE_WRITE_B);
        }
        for (UW id = 0; id < ADJ_REC_COUNT; id++) {
            if (KINDS[id].per_frame_only && mode != 0) continue;
            if (!C.flag[ch][id].load(std::memory_order_acquire)) continue;
            // A record the path cannot take yet keeps its flag: it goes out on a later frame.
            if (send_one(ch, id, path) == ADJ_HELD) {
                V.held = true;
                continue;
            }
            C.flag[ch][id].store(0, std::memory_order_release);
        }
    }
    if (mode != 0) full_end();
    return 0;
}

// Mode 1 makes this a full apply, so it sends even with the adjustment disabled.
int img_adj_reapply(UW) { return adj_video_apply(1); }

// Turns the tuning block into this frame's records; nothing is sent here, adj_video_apply does
// that. The noise and EV indexes select interpolated rows, the rows give ratios, and the costly
// steps run by stage. A call passes over stages with nothing to send and stops at the first that
// leaves a flag raised, then the next call resumes one further on.
int adj_video_control(UW vin, UW ev_index, UW nf_index, UW r, UW g, UW b, const UB *head)
{
    if (vin >= CHANNELS || !head) return -1;
    // The console's overrides of the indexes and gains ("t ia2 -adj tidx|twb").
    const adj_overrides &ov = G_adj_override;
    if (ov.r_gain_override >= 0) r = UW(ov.r_gain_override), g = 4096, b = UW(ov.b_gain_override < 0 ? 0 : ov.b_gain_override);
    if (ov.ev_override >= 0) ev_index = UW(ov.ev_override) & 0xffffu;
    if (ov.nf_override >= 0) nf_index = UW(ov.nf_override) & 0xffffu;
    UB gains[12];
    wr_le32(gains, r), wr_le32(gains + 4, g), wr_le32(gains + 8, b);
    if (adj_wb_gain_normalize(gains, "3D Color Control") != 0) return -1;
    adj_ctrl_state &st = G_adj_state;
    H enable[8];
    memcpy(enable, head + ADJ_HEAD_ENABLE, sizeof enable);
    // The NF row (6 entries) and the EV row (11 entries).
    H nf[ADJ_ROW_ENTRIES] = {0, 128, 128, 128, 128, 128}, ev[ADJ_ROW_ENTRIES] = {};
    adj_weight_t w{};
    static H table[ADJ_ROWS_MAX * ADJ_ROW_ENTRIES];
    // The weights and the table buffer are used twice, so each weights, copy and interpolate
    // sequence must finish before the next starts.
    adj_interp_weights(nf_index, head[ADJ_HEAD_NF_ROWS], &w, ADJ_SHIFT);
    memcpy(table, head + ADJ_HEAD_NF_TABLE, sizeof table);
    adj_interp_table_row(&w, table, nf, 6);
    adj_interp_weights(ev_index, head[ADJ_HEAD_EV_ROWS], &w, ADJ_SHIFT);
    memcpy(table, head + ADJ_HEAD_EV_TABLE, sizeof table);
    adj_interp_table_row(&w, table, ev, 11);
    // The luma offset is a sum, while the five entries after it are products around 128: an EV
    // value of 100 with a noise value of 64 gives 50.
    if (enable[ADJ_EN_LUMA] == 1) ev[0] = H(ev[0] + nf[0]);
    for (UW i = 1; i <= 5; i++)
        if (enable[i] == 1) {
            // A 32-bit product, clamped to the field: a 16-bit one wraps for rows in range.
            const W p = W(ev[i]) * W(nf[i]) / 128;
            ev[i] = H(clampw(p, -32768, 32767));
        }
    // The console's EV row ("t ia2 -adj ev"): the entries it gives.
    if (ov.ev_row_override[0] >= 0)
        for (UW i = 0; i < 11; i++)
            if (ov.ev_row_override[i] >= 0) ev[i] = ov.ev_row_override[i];
    // While this count is above zero the enabled steps run whatever the stage or the last value.
    // From 10 upwards the gamma and local-exposure blends also get step mode 8 in place of 0.
    UB &force = st.force[vin];
    if (tracing(vin) && (ev_index != V.last_trace_ev[vin] || nf_index != V.last_trace_nf[vin])) {
        log_printf("vin_num:%5d, ev_index:%5d, nf_index:%5d", int(vin), int(ev_index), int(nf_index));
        V.last_trace_ev[vin] = UH(ev_index), V.last_trace_nf[vin] = UH(nf_index);
    }
    const UB *colour = head + ADJ_HEAD_COLOUR;
    const UW def_set = colour[ADJ_CC_DEF_SET] ? 1 : 0;
    W in[3];
    adj_get_scene_inputs(vin, in);
    // Luma offset and chroma gain, every frame.
    if (enable[ADJ_EN_CHROMA] == 1 || enable[ADJ_EN_LUMA] == 1) {
        // When just one of the two is enabled the other gets its fixed value, 64 for the gain or
        // 16 for the offset, because both travel in one record.
        const H uv = enable[ADJ_EN_CHROMA] == 1 ? H(clampw(ev[1], 0, 255)) : H(64);
        const H y = enable[ADJ_EN_LUMA] == 1 ? H(clampw(ev[0], 0, 255)) : H(16);
        if (uv != V.last_uv[vin] || y != V.last_y[vin] || force) {
            V.last_uv[vin] = uv, V.last_y[vin] = y;
            // The values have to be set first, since the record fetched next is the one that
            // contains them.
            img_adj_set_uv_y(ADJ_KIND_VIDEO, vin, UB(uv), UB(y));
            adj_yuv_rec m{};
            img_adj_get_color_rec(ADJ_KIND_VIDEO, vin, &m);
            adj_video_set_record(vin, ADJ_REC_COLOR, &m, sizeof m);
            if (tracing(vin)) log_printf("ev_index:%5d, nf_index:%5d, uv_y:%5d,%5d", int(ev_index), int(nf_index), uv, y);
        }
    }
    UB &stage = V.stage[vin];
    // Gamma (stage 0).
    const bool scale_changed = st.video_scale != st.last_video_scale;
    if (enable[ADJ_EN_GAMMA] == 1 || scale_changed) {
        W gr = enable[ADJ_EN_GAMMA] == 1 ? ev[3] : RATIO_NEUTRAL;
        // A negative scene input lets the EV ratio scale the stored one: 128 with 160 gives 160.
        // Otherwise the stored ratio is used alone.
        gr = in[1] < 0 ? st.gamma_ratio[vin] * gr / 128 : st.gamma_ratio[vin];
        // The scale is in sixteenths: 16 keeps the ratio and 8 turns 160 into 80.
        if (G_adj_runtime.video_scale_on == 1) gr = gr * st.video_scale / 16;
        if (ov.gamma_override >= 0) gr = ov.gamma_override;
        if ((gr != st.last_gamma[vin] && stage == 0) || force) {
            static adj_tone_rec t;
            // Each blend begins with the default curve; starting from the last result would add up
            // the changes frame after frame.
            t = V.default_gamma;
            // This keeps the ratio reached, not the target, so while the two differ the next pass
            // through stage 0 takes another step.
            st.last_gamma[vin] = H(adj_gamma_blend(force >= 10 ? 8 : 0, gr, st.last_gamma[vin], &t,
                                                   head + ADJ_HEAD_GAMMA_HIGH, head + ADJ_HEAD_GAMMA_LOW));
            adj_video_set_record(vin, ADJ_REC_TONE, &t, sizeof t);
            if (tracing(vin)) trace_curve("gamma_ratio", ",  gamma", ev_index, st.last_gamma[vin], reinterpret_cast<const UB *>(t.curve[1]), 256);
        }
    }
    // If no tone record waits, the same call goes on to the colour stage. A waiting one stops the
    // advance here.
    if (!adj_video_flag(vin, ADJ_REC_TONE) && stage == 0) stage = 1;
    // The 3-D colour table or the matrix by colour temperature (stage 1), or the fade.
    bool coloured = false;
    if ((stage == 1 || force) && img_adj_get_de_enable(ADJ_KIND_VIDEO) == 1)
        coloured = colour_step(vin, ev, enable, r, g, b, colour, force);
    if (!coloured) lut_fade(colour);
    // Either colour record blocks the advance, as the mode decides which of the two is produced.
    if (!adj_video_flag(vin, ADJ_REC_CC_3D) && !adj_video_flag(vin, ADJ_REC_CC_MATRIX) && stage == 1) stage = 2;
    // Chroma scale (stage 2).
    if (enable[ADJ_EN_CHROMA_SCALE] == 1) {
        const W c = W(ev[5]) * st.chroma_gain / 128;
        if ((c != st.last_chroma[vin] && stage == 2) || force) {
            UB rec[CHROMA_SIZE];
            memcpy(rec, D.chroma[def_set], sizeof rec);
            if (rec[0]) {
                // Set 0 is marked 2 and set 1 is marked 1 in the record that goes out.
                rec[0] = def_set == 0 ? 2 : 1;
                UB *curve = rec + CHROMA_CURVE;
                const W cr = adj_chroma_blend(force ? 8 : 0, c, st.last_chroma[vin], curve, head + ADJ_HEAD_CHROMA_HIGH,
                                              head + ADJ_HEAD_CHROMA_LOW);
                st.last_chroma[vin] = H(cr);
                adj_video_set_record(vin, ADJ_REC_CHROMA_SCALE, rec, sizeof rec);
                if (tracing(vin)) trace_curve("chroma_scale", " chroma", ev_index, cr, curve, CHROMA_POINTS);
            }
        }
    }
    if (!adj_video_flag(vin, ADJ_REC_CHROMA_SCALE) && stage == 2) stage = 3;
    // Anti-aliasing (stage 3).
    if (enable[ADJ_EN_AA] == 1) {
        UB cur = 0;
        // The stored record doubles as the last value, so no separate history is kept for this
        // step.
        adj_video_get_record(vin, ADJ_REC_ANTI_ALIASING, &cur, 1);
        if ((ev[6] != cur && stage == 3) || force) {
            const UB s = UB(clampw(ev[6], 0, 3));
            adj_video_set_record(vin, ADJ_REC_ANTI_ALIASING, &s, 1);
        }
    }
    if (!adj_video_flag(vin, ADJ_REC_ANTI_ALIASING) && stage == 3) stage = 4;
    // gbgr (stage 4).
    if (enable[ADJ_EN_GBGR] == 1) {
        UB cur[6] = {};
        adj_video_get_record(vin, ADJ_REC_GBGR, cur, 6);
        const bool differs = ev[7] != cur[0] || ev[8] != cur[1] || W(ev[9]) != W(rd_le16(cur + 2)) || W(ev[10]) != W(rd_le16(cur + 4));
        if ((differs && stage == 4) || force) {
            UB rec[6];
            rec[0] = UB(clampw(ev[7], 0, 1)), rec[1] = UB(clampw(ev[8], 0, 1));
            wr_le16(rec + 2, UH(clampw(ev[9], 0, 256))), wr_le16(rec + 4, UH(clampw(ev[10], 0, 256)));
            adj_video_set_record(vin, ADJ_REC_GBGR, rec, 6);
        }
    }
    // Local exposure (any stage).
    if (enable[ADJ_EN_LE] == 1 || scale_changed) {
        W l = enable[ADJ_EN_LE] == 1 ? ev[4] : RATIO_NEUTRAL;
        l = in[2] < 0 ? st.le_ratio[vin] * l / 128 : st.le_ratio[vin];
        if (G_adj_runtime.video_scale_on == 1) l = l * st.video_scale / 16;
        if (st.le_override >= 0) l = st.le_override;
        if (l != st.last_le[vin] || force) {
            UB rec[LE_SIZE];
            memcpy(rec, D.le[def_set], sizeof rec);
            const W lr = adj_le_blend(force >= 10 ? 8 : 0, l, st.last_le[vin], rec + LE_CURVE, head + ADJ_HEAD_LE_HIGH,
                                      head + ADJ_HEAD_LE_LOW);
            st.last_le[vin] = H(lr);
            // A default record switched off is kept but not sent.
            if (rec[0]) {
                adj_video_set_record(vin, ADJ_REC_LOCAL_EXPOSURE, rec, sizeof rec);
                if (tracing(vin)) trace_curve("local_exposure_ratio", ", local_exposure", ev_index, lr, rec + LE_CURVE, 256);
            }
        }
    }
    // Moves on by one and wraps: a call that passed all stages ends at 4 and starts again at 0,
    // one that stopped at 1 continues at 2.
    stage = UB((stage + 1) % STAGES);
    st.last_video_scale = st.video_scale;
    if (force) force--;
    return 0;
}

int adj_video_request(const adj_video_req *q)
{
    // The black level is handled in the request itself, even when the rest is left to the task or
    // dropped below.
    adj_black_level_control(q->vin, q->blc_index, q->nf_index, q->r, q->g, q->b, q->table);
    if (R.immediate) {
        // The force comes first so that the control call runs its enabled steps in one go and does
        // not spread them over several frames.
        adj_force_update();
        adj_video_control(q->vin, q->ev_index, q->nf_index, q->r, q->g, q->b, q->table);
        adj_video_filter_control(q->vin, q->nf_index, q->r, q->g, q->b, W(q->aux), q->table);
        R.immediate--;
        return 0;
    }
    if (R.pending.load(std::memory_order_acquire)) return 0;   // the task has not taken the last one
    R.req = *q;
    // The flag is raised after the copy, so the task cannot see a half-written request. With a
    // mode other than 1 the request is stored but not handed over.
    if (q->mode == 1) R.pending.store(1, std::memory_order_release);
    return 0;
}

// Unpacks a run record and performs the whole adjustment in one call, without the pending slot.
// The colour and tone records go straight to the paths; the results of the control calls stay
// flagged for the next apply.
int adj_video_run(const UB *rec, const UB *table)
{
    if (!rec || !table) return -1;
    const UW vin = rec[ADJ_RUN_VIN];
    const UW blc = rd_le16(rec + ADJ_RUN_BLC), ev = rd_le16(rec + ADJ_RUN_EV), nf = rd_le16(rec + ADJ_RUN_NF);
    const UW r = rd_le32(rec + ADJ_RUN_GAINS), g = rd_le32(rec + ADJ_RUN_GAINS + 4), b = rd_le32(rec + ADJ_RUN_GAINS + 8);
    const UW aux = rd_le16(rec + ADJ_RUN_AUX);
    // The colour controls' tuned colour and tone records of every channel's path first.
    for (UW ch = 0; ch < V.channels; ch++) {
        adj_yuv_rec yuv{};
        adj_tone_rec tone{};
        img_adj_get_color_rec(ADJ_KIND_VIDEO, ch, &yuv);
        img_adj_get_tone_rec(ADJ_KIND_VIDEO, ch, &tone);
        img_adj_apply_color(ch << 16, ch, &yuv);
        img_adj_apply_tone(ch << 16, ch, &tone);
    }
    // Comes before the three control calls, which work from the table passed in.
    adj_table_reset();
    adj_black_level_control(vin, blc, nf, r, g, b, table);
    adj_video_control(vin, ev, nf, r, g, b, table);
    adj_video_filter_control(vin, nf, r, g, b, W(aux), table);
    return 0;
}

// Sets how many of the coming requests are carried out directly in the caller.
void adj_video_set_immediate(UW count) { R.immediate = count; }
UB adj_video_pending(void) { return R.pending.load(std::memory_order_acquire); }

// Performs the waiting request and returns 1, or returns 0 if there is none or the adjustment is
// disabled. In the disabled case the request stays pending.
int adj_video_task_step(void)
{
    aaa_enable_rec en{};
    aaa_get_enable(&en);
    if (en.adj != 1 || !R.pending.load(std::memory_order_acquire)) return 0;
    const adj_video_req &q = R.req;
    adj_video_control(q.vin, q.ev_index, q.nf_index, q.r, q.g, q.b, q.table);
    adj_video_filter_control(q.vin, q.nf_index, q.r, q.g, q.b, W(q.aux), q.table);
    // Cleared last because q refers to the shared slot. Clearing it earlier would let a new
    // request overwrite the values while the filter control still reads them.
    R.pending.store(0, std::memory_order_release);
    return 1;
}

UB adj_video_stage(UW vin) { return vin < CHANNELS ? V.stage[vin] : 0; }
// Gives the ratio last applied, which may still be on its way to the target.
H adj_video_gamma_ratio(UW vin) { return vin < CHANNELS ? G_adj_state.last_gamma[vin] : 0; }

}  // extern "C"
