// The video image-adjust context, its application to the IDSP paths and the colour side of the
// per-frame adjustment (see aaa/adj_video.h).
#include "aaa/adj_video.h"

#include <atomic>
#include <stdint.h>
#include <string.h>

#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/aaa_store.h"
#include "aaa/adj.h"
#include "aaa/adj_color.h"
#include "aaa/adj_filter.h"
#include "aaa/adj_shell.h"
#include "aaa/is2.h"
#include "imgalgo/img_algo.h"
#include "dsp/idsp_batch.h"
#include "mwsys/registry.h"

namespace {

constexpr UW CHANNELS = 2;
constexpr UW IS2_CMD_MCTF_SET = IS2_CMD(0x140);
constexpr UW IS2_CMD_CHROMA_FILTER_SET = IS2_CMD(0x150);
constexpr UW LATE_WRITE_PATH = 0xb00, LATE_WRITE_A = 0x1000a00, LATE_WRITE_B = 0x1000b00;
constexpr UW STAGES = 5;
constexpr W RATIO_NEUTRAL = 128, RATIO_HIGH = 255;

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
    {IS2_CMD_BAD_PIXEL_SET, 4, false},        {IS2_CMD_CHROMA_MEDIAN_SET, 8, false},
    {IS2_CMD_CFA_NOISE_SET, 36, false},       {IS2_CMD_MCTF_SET, 148, true},
    {IS2_CMD_DEMOSAIC_SET, 10, false},        {IS2_CMD_DIRECTIONAL_SET, 56, false},
    {IS2_CMD_CHROMA_FILTER_SET, 18, true},    {IS2_CMD_SPATIAL_FILTER_SET, 26, false},
    {IS2_CMD_CORING_SET, 256, false},         {IS2_CMD_RETAIN_LEVEL_SET, 1, false},
    {IS2_CMD_MAX_CHANGE_SET, 2, false},       {IS2_CMD_SHARP_FIR_SET, 476, false},
    {IS2_CMD_MIN_LEVEL_SET, 7, false},        {IS2_CMD_OVERALL_LEVEL_SET, 7, false},
    {IS2_CMD_GBGR_SET, 6, false},
};

struct context {
    alignas(4) UB rec[CHANNELS][ADJ_REC_COUNT][ADJ_REC_MAX_SIZE];
    std::atomic<UB> flag[CHANNELS][ADJ_REC_COUNT];
};
context C;

struct colour_state {
    UB stage[CHANNELS] = {};
    H last_uv[CHANNELS] = {-1, -1}, last_y[CHANNELS] = {-1, -1};
    adj_tone_rec default_gamma{};
    adj_batch_check_fn check = nullptr;
    UB late_write = 0;
    UW channels = 1;
    bool held = false;   // a record the path could not take yet waits for the next frame
};
colour_state V;

struct request_state {
    adj_video_req req{};
    std::atomic<UB> pending{0};
    UW immediate = 0;
};
request_state R;

W clampw(W v, W lo, W hi) { return v < lo ? lo : v > hi ? hi : v; }

void raise(UW ch, UW id) { C.flag[ch][id].store(1, std::memory_order_release); }

int send_one(UW ch, UW id, UW path)
{
    const UB *r = C.rec[ch][id];
    switch (id) {
    case ADJ_REC_COLOR: {
        adj_yuv_rec m;
        memcpy(&m, r, sizeof m);
        return img_adj_apply_color(path, ch, &m);
    }
    case ADJ_REC_TONE: {
        static adj_tone_rec t;
        memcpy(&t, r, sizeof t);
        return img_adj_apply_tone(path, ch, &t);
    }
    default: return VQP_sensor_img_cmd(KINDS[id].cmd, path, UW(uintptr_t(r)));
    }
}

// The gamma of ratio r between the low table (0), the default (128) and the high table (255).
void gamma_blend(W r, const adj_tone_rec &def, const UB *high, const UB *low, adj_tone_rec *out)
{
    *out = def;
    if (r == RATIO_NEUTRAL) return;
    for (UW c = 0; c < 3; c++)
        for (UW i = 0; i < ADJ_TONE_POINTS; i++) {
            const W e = def.curve[c][i], hi = rd_le16(high + 2 * (256 * c + i)), lo = rd_le16(low + 2 * (256 * c + i));
            W v;
            if (r >= RATIO_HIGH) v = hi;
            else if (r <= 0) v = lo;
            else if (r < RATIO_NEUTRAL) v = (e * r + lo * (RATIO_NEUTRAL - r)) >> 7;
            else v = (hi * (r - RATIO_NEUTRAL) + e * (256 - r)) >> 7;
            out->curve[c][i] = UH(clampw(v, 0, 1023));
        }
}

// The full apply's start: the mode-change group emptied, then each channel's tuned tone (a
// channel whose tone the frame's adjustment has not flagged) raised for the sends below, so the
// pipe has its curve (and with it the colour correction) from the first frame of the mode.
void full_begin()
{
    const UW flush[4] = {IDSP_THEME_PLVIEW_MCHG, 0, 0, 0};
    VQP_sensor_img_cmd(IS2_CMD_BATCH_FLUSH, 0, UW(uintptr_t(flush)));
    for (UW ch = 0; ch < CHANNELS && ch < V.channels; ch++) {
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
    V.check = check;
    R.req = adj_video_req{};
    R.pending.store(0, std::memory_order_relaxed);
    R.immediate = 0;
    img_adj_get_tone_rec(ADJ_KIND_VIDEO, 0, &V.default_gamma);
    adj_filter_reset();
}

int adj_video_set_record(UW ch, UW id, const void *rec, UW size)
{
    if (ch >= CHANNELS || id >= ADJ_REC_COUNT || size != KINDS[id].size) return -1;
    memcpy(C.rec[ch][id], rec, size);
    raise(ch, id);
    return 0;
}

int adj_video_get_record(UW ch, UW id, void *out, UW size)
{
    if (ch >= CHANNELS || id >= ADJ_REC_COUNT || size != KINDS[id].size) return -1;
    memcpy(out, C.rec[ch][id], size);
    return 0;
}

UB adj_video_flag(UW ch, UW id)
{
    if (ch >= CHANNELS || id >= ADJ_REC_COUNT) return 0;
    return C.flag[ch][id].load(std::memory_order_acquire);
}

void adj_video_set_batch_check(adj_batch_check_fn fn) { V.check = fn; }
void adj_video_set_late_write(UB on) { V.late_write = on ? 1 : 0; }
void adj_video_set_channels(UW n) { V.channels = n == 0 ? 1 : n > CHANNELS ? CHANNELS : n; }

int adj_video_apply(UW mode)
{
    aaa_enable_rec en{};
    aaa_get_enable(&en);
    // With the adjustment off a frame still sends what an earlier apply had to hold back.
    if (mode == 0 && en.adj != 1 && !V.held) return 0;
    if (mode != 0) full_begin();
    V.held = false;
    for (UW ch = 0; ch < V.channels; ch++) {
        UW path = img_aaa_get_path_id(ch, 0);
        const int busy = V.check ? V.check(path) : 0;
        if (busy < 0 && mode == 0) {
            if (!V.late_write) return -1;   // the flags stay: the records go out on the next frame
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

int img_adj_reapply(UW) { return adj_video_apply(1); }

int adj_ctrl_command(UW code, UW p1, UW)
{
    // At VIN valid the image-algorithm core asks for the adjustment with no record: the full
    // apply. The recorder's movie-information word (a record to fill) is not served here.
    if (code == IMG_CMD_ADJUST_SET && p1 == 0) return adj_video_apply(1);
    log_printf("adjustment control not built (cmd 0x%x)", unsigned(code));
    return -1;
}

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
    adj_interp_weights(nf_index, head[ADJ_HEAD_NF_ROWS], &w, ADJ_SHIFT);
    memcpy(table, head + ADJ_HEAD_NF_TABLE, sizeof table);
    adj_interp_table_row(&w, table, nf, 6);
    adj_interp_weights(ev_index, head[ADJ_HEAD_EV_ROWS], &w, ADJ_SHIFT);
    memcpy(table, head + ADJ_HEAD_EV_TABLE, sizeof table);
    adj_interp_table_row(&w, table, ev, 11);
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
    UB &force = st.force[vin];
    // Luma offset and chroma gain, every frame.
    if (enable[ADJ_EN_CHROMA] == 1 || enable[ADJ_EN_LUMA] == 1) {
        const H uv = enable[ADJ_EN_CHROMA] == 1 ? H(clampw(ev[1], 0, 255)) : H(64);
        const H y = enable[ADJ_EN_LUMA] == 1 ? H(clampw(ev[0], 0, 255)) : H(16);
        if (uv != V.last_uv[vin] || y != V.last_y[vin] || force) {
            V.last_uv[vin] = uv, V.last_y[vin] = y;
            img_adj_set_uv_y(ADJ_KIND_VIDEO, vin, UB(uv), UB(y));
            adj_yuv_rec m{};
            img_adj_get_color_rec(ADJ_KIND_VIDEO, vin, &m);
            adj_video_set_record(vin, ADJ_REC_COLOR, &m, sizeof m);
        }
    }
    UB &stage = V.stage[vin];
    // Gamma (stage 0).
    const bool scale_changed = st.video_scale != st.last_video_scale;
    if (enable[ADJ_EN_GAMMA] == 1 || scale_changed) {
        W gr = enable[ADJ_EN_GAMMA] == 1 ? ev[3] : RATIO_NEUTRAL;
        if (G_adj_runtime.video_scale_on == 1) gr = gr * st.video_scale / 16;
        if (ov.gamma_override >= 0) gr = ov.gamma_override;
        if ((gr != st.last_gamma[vin] && stage == 0) || force) {
            st.last_gamma[vin] = H(adj_ratio_step(force >= 10 ? 8 : 0, gr, st.last_gamma[vin]));
            static adj_tone_rec t;
            gamma_blend(st.last_gamma[vin], V.default_gamma, head + ADJ_HEAD_GAMMA_HIGH, head + ADJ_HEAD_GAMMA_LOW, &t);
            adj_video_set_record(vin, ADJ_REC_TONE, &t, sizeof t);
        }
    }
    if (!adj_video_flag(vin, ADJ_REC_TONE) && stage == 0) stage = 1;
    // (The 3-D colour table and the chroma scale of stages 1 and 2 are not built: they pass.)
    if (stage == 1) stage = 2;
    if (stage == 2) stage = 3;
    // Anti-aliasing (stage 3).
    if (enable[ADJ_EN_AA] == 1) {
        UB cur = 0;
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
    stage = UB((stage + 1) % STAGES);
    st.last_video_scale = st.video_scale;
    if (force) force--;
    return 0;
}

int adj_video_request(const adj_video_req *q)
{
    if (R.immediate) {
        adj_force_update();
        adj_video_control(q->vin, q->ev_index, q->nf_index, q->r, q->g, q->b, q->table);
        adj_video_filter_control(q->vin, q->nf_index, q->r, q->g, q->b, W(q->aux), q->table);
        R.immediate--;
        return 0;
    }
    if (R.pending.load(std::memory_order_acquire)) return 0;   // the task has not taken the last one
    R.req = *q;
    if (q->mode == 1) R.pending.store(1, std::memory_order_release);
    return 0;
}

void adj_video_set_immediate(UW count) { R.immediate = count; }
UB adj_video_pending(void) { return R.pending.load(std::memory_order_acquire); }

int adj_video_task_step(void)
{
    aaa_enable_rec en{};
    aaa_get_enable(&en);
    if (en.adj != 1 || !R.pending.load(std::memory_order_acquire)) return 0;
    const adj_video_req &q = R.req;
    adj_video_control(q.vin, q.ev_index, q.nf_index, q.r, q.g, q.b, q.table);
    adj_video_filter_control(q.vin, q.nf_index, q.r, q.g, q.b, W(q.aux), q.table);
    R.pending.store(0, std::memory_order_release);
    return 1;
}

UB adj_video_stage(UW vin) { return vin < CHANNELS ? V.stage[vin] : 0; }
H adj_video_gamma_ratio(UW vin) { return vin < CHANNELS ? G_adj_state.last_gamma[vin] : 0; }

}  // extern "C"
