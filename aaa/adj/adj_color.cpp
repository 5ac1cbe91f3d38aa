// The colour controls, the strength scaling, the ratio stepping and the adjustment-table
// selection (see aaa/adj_color.h).
#include "aaa/adj_color.h"

#include <initializer_list>
#include <stdint.h>
#include <string.h>

#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/is2.h"
#include "dsp/dsp.h"
#include "dsp/vdsp.h"
#include "mwsys/registry.h"

namespace {

// Each per-channel table has one more entry than there are channels; index STILL, the last, holds
// the still records.
constexpr UW SLOTS = ADJ_COLOR_CHANNELS + 1;   // the channels, then still
constexpr UW STILL = ADJ_COLOR_CHANNELS;
constexpr UW PATH_SHARED_Q = IS2_CMD(0x094);   // answers 0 for a path of its own

// 2048 x (cos, sin) of 2 degrees x hue, hue -15..15.
constexpr H HUE_TABLE[31][2] = {
    {1774, -1024}, {1808, -961}, {1841, -898}, {1871, -833}, {1899, -767}, {1924, -700}, {1948, -633}, {1969, -565},
    {1987, -495},  {2003, -426}, {2017, -356}, {2028, -285}, {2037, -214}, {2043, -143}, {2047, -71},  {2048, 0},
    {2047, 71},    {2043, 143},  {2037, 214},  {2028, 285},  {2017, 356},  {2003, 426},  {1987, 495},  {1969, 565},
    {1948, 633},   {1924, 700},  {1899, 767},  {1871, 833},  {1841, 898},  {1808, 961},  {1774, 1024}};

// ITU-R BT.709 RGB to YCbCr in 1/1024.
constexpr adj_yuv_rec BT709 = {{218, 732, 74, -117, -395, 512, 512, -465, -47}, {0, 128, 128}};

// The records in yuv and tone are the tuned ones as handed in, never the built results. Each apply
// builds afresh from them, so repeated control changes do not pile up. The contrast and effect
// curves exist once and serve all slots.
struct colour_state {
    adj_bcsh bcsh[SLOTS];
    adj_yuv_rec yuv[SLOTS];
    adj_tone_rec tone[SLOTS];
    UB uv[SLOTS], y[SLOTS];
    adj_de_rec de[SLOTS];
    UH contrast[ADJ_TONE_POINTS];
    UH effect[3][ADJ_TONE_POINTS];
};



// A last_key of 0 means no row has been matched yet. A real key cannot be 0, because its
// resolution part is at least 100.
struct table_state {
    const UB *table = nullptr;
    UB index = 0, mode_def = 0;
    UW last_key = 0;
};
table_state T;

// Any kind other than video lands in the still slot, and a video channel out of range falls back
// to channel 0, so the result is always a valid index.
UW slot_of(UW kind, UW ch) { return kind != ADJ_KIND_VIDEO ? STILL : ch < ADJ_COLOR_CHANNELS ? ch : 0; }
// A path with any of its low four bits set is a still path. Video paths carry their channel from
// bit 16 up: channel 1 is 0x10000.
bool still_path(UW path) { return (path & 0xfu) != 0; }

W clamp(W v, W lo, W hi) { return v < lo ? lo : v > hi ? hi : v; }

// The 1024 entries are the diagonals of 3x3 matrices, 1.0 in units of 1/1024, so multiplying by
// matrix_b changes nothing. ADJ_DE_NO_CURVE makes the tone build skip the effect curve.
constexpr adj_de_rec neutral_de()
{
    adj_de_rec d{};
    d.sharpness = d.noise = 64;
    d.colour_enable = 1;
    d.ae_target_ratio = 255;
    for (UW i = 0; i < 3; i++) d.matrix_a[4 * i] = d.matrix_b[4 * i] = 1024;
    d.curve_index = ADJ_DE_NO_CURVE;
    d.ae_scale = 1024;
    return d;
}

// The start values: neutral BCSH, the BT.709 matrix, the linear curve, chroma gain 1.0 and luma
// offset 16, the neutral effect, unit contrast and effect curves. Constant-initialised, so the
// records hold them from the first instruction.
constexpr colour_state start_state()
{
    colour_state st{};
    for (UW s = 0; s < SLOTS; s++) {
        st.bcsh[s] = {0, 64, 64, 0};
        st.yuv[s] = BT709;
        // The fraction is dropped at each point: entry 1 is 1023 / 255 = 4 and entry 2 is 2046 /
        // 255 = 8.
        for (UW c = 0; c < 3; c++)
            for (UW i = 0; i < ADJ_TONE_POINTS; i++) st.tone[s].curve[c][i] = UH(i * 1023 / 255);
        st.uv[s] = 64, st.y[s] = 16;
        st.de[s] = neutral_de();
    }
    for (UW i = 0; i < ADJ_TONE_POINTS; i++) {
        st.contrast[i] = 1024;
        for (UW c = 0; c < 3; c++) st.effect[c][i] = 1024;
    }
    return st;
}
constinit colour_state S = start_state();

int send(UW cmd, UW path, const void *rec) { return VQP_sensor_img_cmd(cmd, path, UW(uintptr_t(rec))); }

// Video path 0 takes no matrix or curve while the DSP cannot run it: outside ENCODE, in encode
// operation 6, or in operation 5 with a still capture state below 1 or of 3.
bool path0_held(UW path)
{
    // Only the value 0 is tested. Still path 1 and channel 1 on 0x10000 are never held.
    if (path != 0) return false;
    if (get_dsp_operation_mode() != DSP_MODE_ENCODE) return true;
    const int op = get_dsp_encode_op_mode(), cap = get_dsp_capture_state();
    return op == 6 || (op == 5 && (cap < 1 || cap == 3));
}

void store_tuned(UW path, UW ch, const void *rec, void *dst, size_t n)
{
    // Paths below 16 are stored without asking. When the query answers non-zero the slot keeps its
    // older record, and the caller builds from that one. memmove is needed because the BCSH setter
    // passes the slot's own record as rec.
    if (path < 16 || VQP_sensor_img_cmd(PATH_SHARED_Q, path, 0) == 0) memmove(dst, rec, n);
}

// --- the strength-scaled records ---------------------------------------------------------------


enum { STR_CFA, STR_MIN, STR_ALL, STR_FIR, STR_SPATIAL, STR_KINDS };
// Sizes in bytes, in the order of the enum above, as is the command table below. The largest, 476,
// is also the size of the buffers the records are copied into, so a bigger record means enlarging
// those too.
constexpr UW STR_SIZE[STR_KINDS] = {36, 7, 7, 476, 26};
constexpr UW STR_CMD[STR_KINDS] = {IS2_CMD_CFA_NOISE_SET, IS2_CMD_MIN_LEVEL_SET, IS2_CMD_OVERALL_LEVEL_SET,
                                   IS2_CMD_SHARP_FIR_SET, IS2_CMD_SPATIAL_FILTER_SET};
constexpr UW STR_SLOTS = ADJ_COLOR_CHANNELS + 1;

// 64 is the neutral strength. The levels are kept threefold, so 192 / 3 = 64 is neutral there. The
// first four kinds index eff directly, while level uses its own order: 0 for CFA, 2 for MIN, 3 for
// ALL and 4 for FIR.
struct strength_state {
    UH eff[4] = {64, 64, 64, 64};
    UH spatial_div = 3, spatial_video = 64;
    UH level[5] = {192, 192, 192, 192, 192};
    UH spatial_still = 64, sharp_base = 64, noise_base = 64;
    // Per slot the last record each setter was handed, and its path.
    alignas(4) UB last[STR_SLOTS][STR_KINDS][476] = {};
    UW last_path[STR_SLOTS][STR_KINDS] = {};
    bool have[STR_SLOTS][STR_KINDS] = {};
};
strength_state g_strength;
strength_state &str() { return g_strength; }

// The same fallback as slot_of, but the channel is taken from bits 16 to 23 of the path.
UW path_slot(UW path) { return still_path(path) ? STILL : ((path >> 16) & 0xffu) < ADJ_COLOR_CHANNELS ? (path >> 16) & 0xffu : 0; }

void scale16(UB *at, W s, W max)
{
    const W v = W(rd_le16(at));
    wr_le16(at, UH(clamp(img_adj_strength_scale(v, s), 0, max)));
}
void scale8(UB *at, W s, W max) { *at = UB(clamp(img_adj_strength_scale(*at, s), 0, max)); }

int send_scaled(UW kind, UW path, const void *rec)
{
    strength_state &t = str();
    const UW slot = path_slot(path);
    // On a replay from img_adj_set_sharpness_level rec is the remembered record itself, and there
    // is nothing to copy.
    if (rec != t.last[slot][kind]) memmove(t.last[slot][kind], rec, STR_SIZE[kind]);
    t.last_path[slot][kind] = path;
    t.have[slot][kind] = true;
    // Scaling works on this copy, so the remembered record stays unscaled; otherwise each replay
    // would scale it once more. The buffer is shared by all kinds and slots, so calls must not
    // overlap.
    static UB copy[476];
    memcpy(copy, rec, STR_SIZE[kind]);
    switch (kind) {
    case STR_CFA: {
        // At the start values this is 64 * (192 / 3) / 64 = 64, which is neutral. Dividing the
        // level first drops its remainder.
        const W st = W(t.eff[0]) * (t.level[0] / 3) / 64;
        // Thirteen 16-bit fields, at bytes 8 to 32, are scaled. The rest of the 36 bytes goes out
        // as given.
        for (UW o = 8; o <= 32; o += 2) scale16(copy + o, st, 256);
        break;
    }
    case STR_MIN:
    case STR_ALL: {
        const W st = W(t.eff[kind]) * (t.level[kind == STR_MIN ? 2 : 3] / 3) / 64;
        for (UW o : {2u, 3u, 6u}) scale8(copy + o, st, 255);
        break;
    }
    case STR_FIR: {
        const W st = W(t.eff[3]) * (t.level[4] / 3) / 64;
        const W f = W(rd_le32(copy));
        // The first word is read as signed, and a negative one passes through unscaled.
        if (f >= 0) wr_le32(copy, UW(clamp(img_adj_strength_scale(f, st), 0, 256)));
        break;
    }
    default: {
        // With the start values this is 3 * 64 / 3 = 64, neutral on still and video paths alike.
        const W st = W(t.spatial_div) * (still_path(path) ? t.spatial_still : t.spatial_video) / 3;
        // Byte 0 chooses the upper limit of the field at 2: 192 for 0 and 256 for 2. With any
        // other value that field stays as given, while the field at 4 is scaled in every case.
        if (copy[0] == 0) scale16(copy + 2, st, 192);
        else if (copy[0] == 2) scale16(copy + 2, st, 256);
        scale16(copy + 4, st, 256);
        break;
    }
    }
    // The check comes after the record has been remembered, so a held record is still there for a
    // later replay.
    if (path0_held(path)) return ADJ_HELD;
    return send(STR_CMD[kind], path, copy);
}

}  // namespace

extern "C" {

void img_adj_color_reset(void)
{
    // Goes back to the start values without sending anything. The table selection in T is not
    // touched.
    S = start_state();
    g_strength = strength_state{};
}

void img_adj_build_color(UW kind, UW ch, const adj_yuv_rec *tuned, adj_yuv_rec *out)
{
    // The order is BCSH on the tuned matrix first, then the effect matrix on that result. The
    // tuned record is copied at the start and out is written last, so both may be the same object.
    const UW s = slot_of(kind, ch);
    const adj_bcsh &b = S.bcsh[s];
    adj_yuv_rec m = *tuned;
    // Both factors have 64 as 1.0: a user saturation of 64 with a chroma gain of 32 gives 32, half
    // the chroma.
    const W sat = W(b.saturation) * S.uv[s] / 64;
    // The slot's luma offset replaces the tuned one, which therefore has no effect on the result.
    m.off[0] = H(S.y[s]);
    // The per-frame chroma gain counts with the user's saturation: a neutral BCSH with a chroma
    // gain other than 1.0 still scales the chroma.
    if (b.brightness != 0 || b.contrast != 64 || sat != 64 || b.hue != 0) {
        // The limits are applied again here because img_adj_set_color_bcsh stores a whole record
        // unchecked. The hue limit also keeps the index into HUE_TABLE within 0 to 30.
        const W br = clamp(b.brightness, -255, 255), ct = clamp(b.contrast, 0, 255), st = clamp(sat, 0, 255);
        const W hue = clamp(b.hue, -15, 15);
        const W c = HUE_TABLE[hue + 15][0], sn = HUE_TABLE[hue + 15][1];
        // The table's 2048 is divided out, leaving 64 as 1.0. Hue 0 with saturation 64 gives a =
        // 64 and bb = 0; hue 15 gives a = 55 and bb = 32, a turn by 30 degrees.
        const W a = (c * st) >> 11, bb = (sn * st) >> 11;
        adj_yuv_rec r = m;
        for (UW k = 0; k < 3; k++) {
            r.m[k] = H((W(m.m[k]) * ct) >> 6);
            // The two chroma rows are rotated into each other. Both lines read m and write r,
            // since the second needs the first row as it was before the turn.
            r.m[3 + k] = H((a * m.m[3 + k] + bb * m.m[6 + k]) >> 6);
            r.m[6 + k] = H((-bb * m.m[3 + k] + a * m.m[6 + k]) >> 6);
        }
        r.off[0] = H(m.off[0] + br);
        m = r;
    }
    const adj_de_rec &de = S.de[s];
    adj_yuv_rec o = m;
    for (UW r = 0; r < 3; r++)
        for (UW c = 0; c < 3; c++) {
            W v = 0;
            // This is matrix_b times m, both in 1/1024, so one shift by 10 restores the scale. The
            // neutral matrix returns m exactly.
            for (UW k = 0; k < 3; k++) v += W(de.matrix_b[3 * r + k]) * m.m[3 * k + c];
            o.m[3 * r + c] = H(v >> 10);
        }
    for (UW k = 0; k < 3; k++) o.off[k] = H(m.off[k] + de.offset[k]);
    *out = o;
}

int img_adj_apply_color(UW path, UW ch, const adj_yuv_rec *rec)
{
    // The path decides between still and video, but the video slot comes from ch, so the caller
    // must pass a path and channel that belong together.
    const UW kind = still_path(path) ? ADJ_KIND_STILL : ADJ_KIND_VIDEO;
    const UW s = slot_of(kind, ch);
    store_tuned(path, ch, rec, &S.yuv[s], sizeof(adj_yuv_rec));
    adj_yuv_rec out{};
    img_adj_build_color(kind, ch, &S.yuv[s], &out);
    // When path 0 is held the tuned record is already stored, and a later apply or BCSH change can
    // build from it.
    if (path0_held(path)) return ADJ_HELD;
    return send(IS2_CMD_RGB2YUV_SET, path, &out);
}

void img_adj_build_tone(UW kind, UW ch, const adj_tone_rec *tuned, adj_tone_rec *out)
{
    // The effect curve follows channel 0's effect on video paths, the still effect on still.
    const adj_de_rec &de = S.de[kind == ADJ_KIND_VIDEO ? 0 : STILL];
    adj_tone_rec o = *tuned;
    for (UW c = 0; c < 3; c++) {
        // Restarted for each colour, since the rule that a curve may not fall applies within one
        // colour's curve.
        W prev = 0;
        for (UW i = 0; i < ADJ_TONE_POINTS; i++) {
            // Contrast has 1024 as 1.0: a point of 500 with a contrast of 2048 becomes 1000, and
            // 600 would become 1200 and stop at 1023.
            W v = W((uint32_t(tuned->curve[c][i]) * S.contrast[i]) >> 10);
            if (v > 1023) v = 1023;
            if (de.curve_index != ADJ_DE_NO_CURVE) {
                const UW e = S.effect[c][i];
                // An effect entry from ADJ_EFFECT_SATURATE upwards means full output, not a
                // factor. The lines after it lift any point below its predecessor, so the curve
                // never falls. Without an effect the curve is not forced to rise.
                v = e < ADJ_EFFECT_SATURATE ? W((uint32_t(v) * e) >> 10) : 1023;
                if (v < prev) v = prev;
                if (v > 1023) v = 1023;
                prev = v;
            }
            o.curve[c][i] = UH(v);
        }
    }
    *out = o;
}

int img_adj_apply_tone(UW path, UW ch, const adj_tone_rec *rec)
{
    const UW kind = still_path(path) ? ADJ_KIND_STILL : ADJ_KIND_VIDEO;
    const UW s = slot_of(kind, ch);
    store_tuned(path, ch, rec, &S.tone[s], sizeof(adj_tone_rec));
    // Static, so each call overwrites the result of the one before, whatever its path.
    static adj_tone_rec out;
    img_adj_build_tone(kind, ch, &S.tone[s], &out);
    if (path0_held(path)) return ADJ_HELD;
    return send(IS2_CMD_TONE_CURVE_SET, path, &out);
}

int img_adj_set_color_bcsh(UW ch, const adj_bcsh *b)
{
    if (ch > STILL) return -1;
    // The record is stored before the send, so the setting stays even if the send fails or is
    // held. Index STILL is accepted here and addresses the still slot through path 1.
    S.bcsh[ch] = *b;
    const UW path = ch == STILL ? 1u : (ch << 16);
    return img_adj_apply_color(path, ch == STILL ? 0 : ch, &S.yuv[ch]);
}

int img_adj_get_color_bcsh(UW ch, adj_bcsh *out)
{
    if (ch > STILL) return -1;
    *out = S.bcsh[ch];
    return 0;
}

}  // extern "C"

namespace {
template <typename F>
int set_field(UW ch, F f)
{
    if (ch > STILL) return -1;
    // Changing a copy of the stored record keeps the other three controls as they are. The channel
    // must be checked before this read, as it indexes the array.
    adj_bcsh b = S.bcsh[ch];
    f(b);
    return img_adj_set_color_bcsh(ch, &b);
}
}  // namespace

extern "C" {

// Values out of range are limited, not refused, in this and the next three setters: a hue of 40 is
// stored as 15.
int img_adj_set_brightness(UW ch, W v) { return set_field(ch, [v](adj_bcsh &b) { b.brightness = H(clamp(v, -255, 255)); }); }
int img_adj_set_contrast(UW ch, W v) { return set_field(ch, [v](adj_bcsh &b) { b.contrast = UH(clamp(v, 0, 255)); }); }
int img_adj_set_saturation(UW ch, W v) { return set_field(ch, [v](adj_bcsh &b) { b.saturation = UH(clamp(v, 0, 255)); }); }
int img_adj_set_hue(UW ch, W v) { return set_field(ch, [v](adj_bcsh &b) { b.hue = H(clamp(v, -15, 15)); }); }

void img_adj_set_uv_y(UW kind, UW ch, UB uv, UB y)
{
    const UW s = slot_of(kind, ch);
    // Only stored; the values reach the DSP with the next colour apply of that slot.
    S.uv[s] = uv, S.y[s] = y;
}

int img_adj_get_color_rec(UW kind, UW ch, adj_yuv_rec *out)
{
    *out = S.yuv[slot_of(kind, ch)];
    return 0;
}

int img_adj_get_tone_rec(UW kind, UW ch, adj_tone_rec *out)
{
    *out = S.tone[slot_of(kind, ch)];
    return 0;
}

int img_adj_set_contrast_curve(const UH curve[ADJ_TONE_POINTS])
{
    memcpy(S.contrast, curve, sizeof S.contrast);
    // A negative result on one channel is remembered but does not stop the others. The still slot
    // is not sent here and takes the new curve at its next tone apply.
    int r = 0;
    for (UW ch = 0; ch < ADJ_COLOR_CHANNELS; ch++)
        if (img_adj_apply_tone(ch << 16, ch, &S.tone[ch]) < 0) r = -1;
    return r;
}

void img_adj_get_contrast_curve(UH out[ADJ_TONE_POINTS]) { memcpy(out, S.contrast, sizeof S.contrast); }

// A null record restores the neutral effect. Nothing is sent, so colour and tone must be applied
// again for the change to show.
void img_adj_set_de_rec(UW kind, UW ch, const adj_de_rec *r) { S.de[slot_of(kind, ch)] = r ? *r : neutral_de(); }
void img_adj_set_effect_curve(const UH curve[3][ADJ_TONE_POINTS]) { memcpy(S.effect, curve, sizeof S.effect); }
UB img_adj_get_de_enable(UW kind) { return S.de[kind == ADJ_KIND_VIDEO ? 0 : STILL].colour_enable; }
UW img_adj_map_ae_target(UW v) { return v; }
UH img_adj_get_ae_ratio(UW kind) { return S.de[kind == ADJ_KIND_VIDEO ? 0 : STILL].ae_target_ratio; }
UH img_adj_get_ae_scale(UW kind) { return S.de[kind == ADJ_KIND_VIDEO ? 0 : STILL].ae_scale; }

W img_adj_strength_scale(W v, W s)
{
    // Strength works by adding or subtracting in steps of 8 around 64, not by multiplying. A value
    // of 100 becomes 100 - 32 * 2 = 36 at strength 48 and 100 + 10 * 2 = 120 at 80. Strengths from
    // 57 to 71 add or subtract nothing.
    if (s < 64) {
        const W r = v - 32 * ((64 - s) / 8);
        return r <= 0 ? 0 : r;
    }
    const W r = v + 10 * ((s - 64) / 8);
    return r > 255 ? 255 : r;
}


int img_adj_set_cfa_noise(UW path, const void *rec) { return rec ? send_scaled(STR_CFA, path, rec) : -1; }
int img_adj_set_level_min(UW path, const void *rec) { return rec ? send_scaled(STR_MIN, path, rec) : -1; }
int img_adj_set_level_all(UW path, const void *rec) { return rec ? send_scaled(STR_ALL, path, rec) : -1; }
int img_adj_set_fir(UW path, const void *rec) { return rec ? send_scaled(STR_FIR, path, rec) : -1; }
int img_adj_set_spatial(UW path, const void *rec)
{
    if (!rec) return -1;
    // A path of 16 and above takes a spatial filter only when it has one of its own.
    if (path >= 16 && VQP_sensor_img_cmd(PATH_SHARED_Q, path, 0) != 0) return -1;
    return send_scaled(STR_SPATIAL, path, rec);
}

void img_adj_set_strength(UW a, UW b)
{
    strength_state &t = str();
    // Only the factors change; they count from the next record sent or replayed. With a base of
    // 64, eff equals the argument.
    t.eff[0] = UH(t.sharp_base * a / 64);
    t.eff[1] = t.eff[2] = t.eff[3] = UH(t.noise_base * b / 64);
}

// New bases have no effect until img_adj_set_strength is called again.
void img_adj_set_strength_base(UW sharp, UW noise) { str().sharp_base = UH(sharp), str().noise_base = UH(noise); }
void img_adj_get_strength_base(UW *sharp, UW *noise)
{
    if (sharp) *sharp = str().sharp_base;
    if (noise) *noise = str().noise_base;
}

int img_adj_set_sharpness_level(UW n)
{
    if (n > 6) return -1;
    strength_state &t = str();
    // The CFA level falls as n rises while the others grow. At n = 3 all five are 192, which is
    // neutral.
    t.level[0] = t.level[1] = UH((6 - n) * 64);
    // The slope changes above neutral: n = 3 gives 192, but n = 4 gives 768.
    t.level[2] = UH(n < 4 ? n * 64 : n * 192);
    t.level[3] = t.level[4] = UH(n * 64);
    // The remembered records go out again with the new levels, on the paths they went to.
    for (UW slot = 0; slot < STR_SLOTS; slot++)
        for (UW kind : {UW(STR_CFA), UW(STR_MIN), UW(STR_ALL), UW(STR_FIR)})
            if (t.have[slot][kind]) send_scaled(kind, t.last_path[slot][kind], t.last[slot][kind]);
    return 0;
}

W adj_ratio_step(UW mode, W target, W current)
{
    if (mode != 0) return target;
    const W d = current > target ? current - target : target - current;
    // The step never exceeds the distance, so the target is not overshot. From 100 towards 40 the
    // values run 93, 86, 81, and the last 10 units go one by one.
    const W step = d > 50 ? 7 : d > 30 ? 5 : d > 10 ? 3 : d > 0 ? 1 : 0;
    return current > target ? current - step : current + step;
}

// --- the adjustment-table selection --------------------------------------------------------------

UW img_adj_res_code(UW w, UW h)
{
    // The position is the code: 2560x1440 is 101 and 1920x1080 is 104. Table keys contain these
    // numbers, so new sizes may only be added at the end.
    static const UH sizes[][2] = {{2560, 1440}, {2560, 1080}, {2304, 1296}, {1920, 1080}, {1600, 1200}, {1600, 900},
                                  {1440, 1080}, {1280, 720},  {1280, 960},  {960, 540},   {848, 480},   {720, 480},
                                  {640, 480},   {640, 360},   {432, 240},   {352, 240},   {320, 240}};
    for (UW i = 0; i < sizeof sizes / sizeof sizes[0]; i++)
        if (sizes[i][0] == w && sizes[i][1] == h) return 101 + i;
    return 100;
}

UW img_adj_fps_code(UW fps)
{
    // Also coded by position, with 15 as 1 and 30 as 4. A rate not listed gives 0, which matches
    // only table keys that accept any rate.
    static const UH rates[] = {15, 24, 25, 30, 40, 45, 48, 50, 60, 100, 120, 200, 240};
    for (UW i = 0; i < sizeof rates / sizeof rates[0]; i++)
        if (rates[i] == fps) return i + 1;
    return 0;
}

UW img_adj_mode_code(UB m) { return (m >= 1 && m <= 4) ? m : m == 8 ? 5 : 0; }

UW img_adj_mode_key(UW width, UW height, UW fps, UB mode_a, UB mode_b, UB mode_def)
{
    const UW res = img_adj_res_code(width, height), f = img_adj_fps_code(fps);
    // Decimal fields from the top: resolution, two digits of rate, one each for mode_a + 1 and
    // mode_def + 1, then two for mode_b's code. 1920x1080 at 30 with all modes 0 gives 104041100.
    return (((res * 100 + f) * 10 + (mode_a + 1u)) * 10 + (mode_def + 1u)) * 100 + img_adj_mode_code(mode_b);
}

void img_adj_set_table_param(const UB *table)
{
    T.table = table;
    // Forgetting the key forces the next selection to search the new table. Only the pointer is
    // kept, so the table must stay in place while it is in use.
    T.last_key = 0;
    if (table && rd_le32(table) != ADJ_TABLE_STRUCT_VERSION)
        log_printf_color(COLOR_RED, "adj_table_param_t struct version %x, expected %x", unsigned(rd_le32(table)),
                         unsigned(ADJ_TABLE_STRUCT_VERSION));
}

}  // extern "C"

namespace {
bool key_matches(UW table_key, UW key)
{
    // Splits both keys into the fields of img_adj_mode_key. In the table's key a resolution of
    // 100, or a 0 in any other field, accepts every value.
    const UW tr = table_key / 1000000, tf = (table_key / 10000) % 100, ta = (table_key / 1000) % 10,
             td = (table_key / 100) % 10, te = table_key % 100;
    const UW kr = key / 1000000, kf = (key / 10000) % 100, ka = (key / 1000) % 10, kd = (key / 100) % 10,
             ke = key % 100;
    return (tr == 100 || tr == kr) && (tf == 0 || tf == kf) && (ta == 0 || ta == ka) &&
           (td == 0 || td == kd) && (te == 0 || te == ke);
}
}  // namespace

extern "C" {

int img_adj_select_table(UW kind, UB *out)
{
    adj_rec_setting rs{};
    VQP_recorder_cmd(REC_CMD_ADJ_MODE_SETTING, 0, UW(uintptr_t(&rs)));
    const UW key = img_adj_mode_key(rs.width, rs.height, rs.fps, rs.mode_a, rs.mode_b, T.mode_def);
    // Filled before any return, so a failed selection hands back the row chosen last.
    if (out) *out = T.index;
    if (!T.table) return -1;
    if (key == T.last_key) return 0;
    // After 8 bytes of header come the video and then the still block, each 264 bytes: two counts
    // and 8 x 8 keys of 4 bytes.
    const UB *tab = T.table + 8 + (kind == ADJ_KIND_STILL ? 264u : 0u);
    UW rows = rd_le32(tab), cols = rd_le32(tab + 4);
    if (rows > 8) rows = 8;
    if (cols > 8) cols = 8;
    for (int pass = 0; pass < 2; pass++)
        for (UW r = 0; r < rows; r++)
            for (UW c = 0; c < cols; c++) {
                // Rows are always 8 keys apart, even when cols is smaller.
                const UW k = rd_le32(tab + 8 + 4 * (8 * r + c));
                if (!k) continue;
                // The first pass looks for a full or wildcard match in the whole table. Only then
                // does the second accept a bare key of mode_def and mode_b, such as 100 for
                // 104041100. Such a short key has resolution 0 and cannot match in the first pass.
                if (pass == 0 ? key_matches(k, key) : k == key % 1000) {
                    T.index = UB(r);
                    T.last_key = key;
                    if (out) *out = T.index;
                    return 0;
                }
            }
    log_printf("----No this adj table mode ");
    return -1;
}

void img_adj_set_mode_def(UB v) { T.mode_def = v > 1 ? 1 : v; }
UB img_adj_get_mode_def(void) { return T.mode_def; }
void img_adj_get_table_sel(UB *index, UW *key)
{
    if (index) *index = T.index;
    if (key) *key = T.last_key;
}
// Puts back a pair read by img_adj_get_table_sel. If the key equals the current mode's, the next
// selection keeps this row without searching.
void img_adj_set_table_sel(UB index, UW key) { T.index = index, T.last_key = key; }

}  // extern "C"
