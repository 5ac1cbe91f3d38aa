// The setters whose bodies follow the white-balance gains and the default black level: white
// balance, static black level, digital-gain saturation, default black level, CFA noise, local
// exposure, bad pixels, chroma median, the HDR mixer and the tone curve.
#include <string.h>

#include <zq4/byteorder.h>

#include "idsp_internal.h"


using idsp::call;

namespace {

// For this id the black level, saturation and CFA noise senders fill in the body and return 0
// before routing or sending it.
constexpr img_path_id ID_STORE_ONLY = 1;
// A gain of one. Normalised green is pinned to this value, and the noise build divides by the same
// 4096 after multiplying by a normalised gain.
constexpr UW UNIT = 4096;

// The result is unsigned, so callers pass a lower limit of 0 or more.
UW cap(int64_t v, int64_t lo, int64_t hi) { return UW(v < lo ? lo : v > hi ? hi : v); }

// Green-normalised gains, rounded half away from zero.
void normalise(idsp_chan_param &p)
{
    const idsp_wb_gain &g = p.wb;
    // With green already at one, the division below would return red and blue unchanged, so it is
    // skipped.
    if (g.g_gain == UNIT) {
        p.wb_norm[0] = g.r_gain, p.wb_norm[1] = UNIT, p.wb_norm[2] = g.b_gain;
        return;
    }
    // The product is widened to 64 bits before the division. Green must not be zero, which
    // img_dsp_set_wb_gain makes sure of before it stores the gains. Red 6144 with green 8192 gives
    // 3072.
    auto q = [&](UW x) { return UW((uint64_t(x) * UNIT + g.g_gain / 2) / g.g_gain); };
    p.wb_norm[0] = q(g.r_gain), p.wb_norm[1] = UNIT, p.wb_norm[2] = q(g.b_gain);
}

// The black amount of a colour less its gain-dependent offset.
int64_t black_of(const idsp_chan_param &p, int colour) { return int64_t(p.def_blc_amount[colour]) - p.gain_off[colour]; }

// Local exposure and HDR luma offset terms: w_r o_r + w_b o_b + 2 w_g o_g.
int64_t weighted_black(const idsp_chan_param &p, UB wr, UB wg, UB wb)
{
    return int64_t(wr) * black_of(p, 0) + int64_t(wb) * black_of(p, 2) + 2 * int64_t(wg) * black_of(p, 1);
}

// A luma offset: the weighted black summed over the window's samples and shifted down, held to the
// signed 16 bits of its field (a shift past the 64-bit sum leaves only its sign).
UW luma_offset(int64_t window, int64_t weighted, unsigned shift)
{
    // A shift of 64 or more is undefined in C++, so large shifts are answered from the sign alone.
    // Below that, a negative value is rounded down, so a small negative sum ends at -1, not 0.
    const int64_t v = shift > 62 ? (weighted < 0 ? -1 : 0) : (window * weighted) >> shift;
    return UH(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

}  // namespace

namespace idsp {

// The offset grows by 1 for each 8 steps of gain above 4096: gain 8192 gives (131072 - 65536) /
// 128 = 512. It is held between 0 and amount + 2047, so with an amount of 0 it stops at 2047. An
// amount below -2047 leaves no room and gives 0.
W gain_offset(UW gain, H amount)
{
    const int64_t g16 = int64_t(gain) * 16;
    // 65664 is 65536 + 128, the first scaled gain whose offset reaches 1, so lower gains give 0
    // without a negative intermediate.
    const int64_t off = g16 >= 65664 ? (g16 - 65536) / 128 : 0;
    const int64_t hi = int64_t(amount) + 2047;
    return W(off < 0 ? 0 : off > hi ? (hi < 0 ? 0 : hi) : off);
}

// Uses the stored white-balance gains, whereas img_dsp_set_wb_gain may use the gains reported by
// the DSP. The default black amounts must be stored first, as they set the upper limit of each
// offset.
void recompute_offsets(call &c)
{
    idsp_chan_param &p = c.in->ch[c.ch];
    const UW g[3] = {p.wb.r_gain, p.wb.g_gain, p.wb.b_gain};
    for (int i = 0; i < 3; i++) p.gain_off[i] = gain_offset(g[i], p.def_blc_amount[i]);
}

// Adds each colour's gain offset to its static black level, takes off the default amount, and
// places the four results by sensor pattern. A black level of -200 with an offset of 100 and an
// amount of 512 is sent as -612. Both gain_off and def_blc_amount must be up to date before the
// call.
int send_black_level(call &c)
{
    idsp_chan_param &p = c.in->ch[c.ch];
    auto &img = c.cmd->ch[c.ch].blc;
    const idsp_black_level &b = p.blc;
    const int64_t r = int64_t(b.r_black) + p.gain_off[0] - p.def_blc_amount[0];
    const int64_t gr = int64_t(b.g_r_black) + p.gain_off[1] - p.def_blc_amount[1];
    const int64_t gb = int64_t(b.g_b_black) + p.gain_off[1] - p.def_blc_amount[1];
    const int64_t bl = int64_t(b.b_black) + p.gain_off[2] - p.def_blc_amount[2];
    int64_t w[4] = {0, 0, 0, 0};
    int rv = 0;
    // The positions are ee, eo, oe, oo. In each pattern gr shares a row pair with red and gb
    // shares one with blue, which is why the two greens cannot be swapped freely.
    switch (c.cmd->bayer) {
    case 0: w[0] = r, w[1] = gr, w[2] = gb, w[3] = bl; break;
    case 1: w[0] = bl, w[1] = gb, w[2] = gr, w[3] = r; break;
    case 2: w[0] = gr, w[1] = r, w[2] = bl, w[3] = gb; break;
    case 3: w[0] = gb, w[1] = bl, w[2] = r, w[3] = gr; break;
    default: rv = -1; break;
    }
    static constexpr dsp_field off[4] = {FLD(black_level_global_offset, "global_offset_ee"), FLD(black_level_global_offset, "global_offset_eo"),
                                         FLD(black_level_global_offset, "global_offset_oe"), FLD(black_level_global_offset, "global_offset_oo")};
    // For an unknown pattern the four offsets are written as zero, and the function then returns
    // before it touches the other fields or sends anything.
    for (int i = 0; i < 4; i++) put(img, off[i], UW(W(w[i])));
    if (rv < 0) return -1;
    put(img, FLD(black_level_global_offset, "black_level_offset_red"), UH(p.def_blc_amount[0]));
    put(img, FLD(black_level_global_offset, "black_level_offset_green"), UH(p.def_blc_amount[1]));
    put(img, FLD(black_level_global_offset, "black_level_offset_blue"), UH(p.def_blc_amount[2]));
    put(img, FLD(black_level_global_offset, "gain_depedent_offset_red"), UH(p.gain_off[0]));
    put(img, FLD(black_level_global_offset, "gain_depedent_offset_green"), UH(p.gain_off[1]));
    put(img, FLD(black_level_global_offset, "gain_depedent_offset_blue"), UH(p.gain_off[2]));
    // The body is complete at this point, so a later send can use it.
    if (c.id == ID_STORE_ONLY) return 0;
    route(img, c.id);
    return idsp_post.black_level(img.b);
}

// The stored levels stay as requested and the offsets are added at each build, so a change of gain
// starts from the request again and does not pile up. Level 16383 with an offset of 512 is sent as
// 16895. Both greens use the green offset.
int send_dgain(call &c)
{
    idsp_chan_param &p = c.in->ch[c.ch];
    auto &img = c.cmd->ch[c.ch].dgain;
    const idsp_dgain_sat &d = p.dgain;
    put(img, FLD(digital_gain_saturation_level, "level_red"), cap(int64_t(d.level_red) + p.gain_off[0], 0, 32767));
    put(img, FLD(digital_gain_saturation_level, "level_green_even"), cap(int64_t(d.level_green_even) + p.gain_off[1], 0, 32767));
    put(img, FLD(digital_gain_saturation_level, "level_green_odd"), cap(int64_t(d.level_green_odd) + p.gain_off[1], 0, 32767));
    put(img, FLD(digital_gain_saturation_level, "level_blue"), cap(int64_t(d.level_blue) + p.gain_off[2], 0, 32767));
    put(img, FLD(digital_gain_saturation_level, "group_index"), 0);
    if (c.id == ID_STORE_ONLY) return 0;
    route(img, c.id);
    return idsp_post.dgain_sat(img.b);
}

int send_cfa_noise(call &c)
{
    auto &img = c.cmd->ch[c.ch].cfan;
    // The build is given the stored record and may change it: a disabled request comes back with
    // enable set to 1 and its noise levels zeroed. It also reads wb_norm, so normalise must have
    // run for the current gains.
    img_util_cfa_noise_build(&c.in->ch[c.ch].cfan, c.in->ch[c.ch].wb_norm, img.b);
    if (c.id == ID_STORE_ONLY) return 0;
    route(img, c.id);
    return idsp_post.cfa_noise(img.b);
}

// Has no early return for the store-only id, so the command is routed and sent on each call. The
// curve and the luma offset are rebuilt each time, which lets a change of black level or gain
// reach the command.
int send_local_exposure(call &c)
{
    auto &img = c.cmd->ch[c.ch].le;
    UB *curve = c.tab->le_curve[c.ch];
    build_local_exposure(c.in->ch[c.ch], c.in->ch[c.ch].le, curve, img.b);
    route(img, c.id);
    return idsp_post.local_exposure(img.b);
}

void build_local_exposure(const idsp_chan_param &p, const idsp_local_exposure &q, UB *curve, UB *b)
{
    // Copies the curve to the table the command points at: 256 entries of two bytes, the 512 bytes
    // cleaned below.
    for (int i = 0; i < 256; i++) wr_le16(curve + 2 * i, q.gain_curve[i]);
    clean(curve, 512);
    // The window is twice radius + 2 samples wide: 4 for radius 0, 16 for radius 6.
    const int64_t d = 2 * (int64_t(q.radius) + 2);
    // With radius 0, all weights 1, a weight shift of 2 and a black of 256 in each colour, the
    // weighted black is 1024 and the offset is (16 * 1024) >> 8 = 64.
    const UW off = luma_offset(d * d, weighted_black(p, q.luma_weight_red, q.luma_weight_green, q.luma_weight_blue), q.luma_weight_shift + 6u);
    put4(b, FLD(local_exposure, "group_index"), 0);
    put4(b, FLD(local_exposure, "enable"), q.enable);
    put4(b, FLD(local_exposure, "radius"), q.radius);
    put4(b, FLD(local_exposure, "luma_weight_red"), q.luma_weight_red);
    put4(b, FLD(local_exposure, "luma_weight_green"), q.luma_weight_green);
    put4(b, FLD(local_exposure, "luma_weight_blue"), q.luma_weight_blue);
    put4(b, FLD(local_exposure, "luma_weight_sum_shift"), q.luma_weight_shift);
    put4(b, FLD(local_exposure, "gain_curve_table_addr"), addr(curve));
    put4(b, FLD(local_exposure, "luma_offset"), off);
}

}  // namespace idsp

// The CFA_NOISE_FILTER body (the command from its byte 4) of a request with the normalised gains.
extern "C" void img_util_cfa_noise_build(idsp_cfa_noise *req, const UW *gain, UB *b)
{
    using idsp::put4;
    // A reference, not a copy: the changes below reach the caller's record. The setter stores the
    // request first and builds from the stored copy, so its own caller's record stays as given.
    idsp_cfa_noise &q = *req;
    // A disabled filter goes out switched on with zero thresholds.
    if (q.enable == 0) {
        q.enable = 1;
        for (UH &n : q.noise_level) n = 0;
    }
    // Counts the bits needed to write a value: 0 gives 0, 5 gives 3 and 31 gives 5.
    auto bits = [](UW v) { UW n = 0; while (v) n++, v >>= 1; return n; };
    // Ring shifts by selectivity band, A for ring 1 and B for ring 2. Each band is 50 wide and the
    // last takes everything from 200 up, so selectivity 120 falls in band 2 and gives 1 and 1.
    static constexpr UB A[5] = {0, 1, 1, 2, 2}, B[5] = {0, 0, 1, 0, 1};
    auto sel = [](UH s) { return s / 50 < 4 ? s / 50 : 4; };
    static constexpr dsp_field thr_fine[3] = {FLD(cfa_noise_filter, "thresh_fine_red"), FLD(cfa_noise_filter, "thresh_fine_green"), FLD(cfa_noise_filter, "thresh_fine_blue")};
    static constexpr dsp_field thr_coarse[3] = {FLD(cfa_noise_filter, "thresh_coarse_red"), FLD(cfa_noise_filter, "thresh_coarse_green"), FLD(cfa_noise_filter, "thresh_coarse_blue")};
    static constexpr dsp_field centre[3] = {FLD(cfa_noise_filter, "shift_center_red"), FLD(cfa_noise_filter, "shift_center_green"), FLD(cfa_noise_filter, "shift_center_blue")};
    static constexpr dsp_field tc[3] = {FLD(cfa_noise_filter, "target_coarse_red"), FLD(cfa_noise_filter, "target_coarse_green"), FLD(cfa_noise_filter, "target_coarse_blue")};
    static constexpr dsp_field tf[3] = {FLD(cfa_noise_filter, "target_fine_red"), FLD(cfa_noise_filter, "target_fine_green"), FLD(cfa_noise_filter, "target_fine_blue")};
    static constexpr dsp_field cut[3] = {FLD(cfa_noise_filter, "cutoff_red"), FLD(cfa_noise_filter, "cutoff_green"), FLD(cfa_noise_filter, "cutoff_blue")};
    const UB fine1 = A[sel(q.selectivity_regular)];
    for (int i = 0; i < 3; i++) {
        // Scales the noise level by the colour's normalised gain and rounds it: level 100 with
        // gain 6144 gives 150.
        const UW f = cap((int64_t(q.noise_level[i]) * gain[i] + 2048) / 4096, 0, 32767);
        put4(b, thr_fine[i], f);
        // The coarse threshold starts at the fine one and grows by 1/32 of it for each step of
        // strength, so 150 with strength 16 becomes 150 * 48 / 32 = 225. Strength 0 leaves the two
        // equal.
        put4(b, thr_coarse[i], cap(int64_t(f) * (q.strength_fine[i] + 32) / 32, 0, 32767));
        // The strength is reduced to at most 31 and then to its bit count, so the shift lies
        // between 0 and 5. Strength 100 gives 12, which needs 4 bits.
        UW sc = bits(q.original_blend_str[i] / 8 < 31 ? q.original_blend_str[i] / 8 : 31);
        // The centre shift is never less than the first fine ring's shift.
        put4(b, centre[i], sc < fine1 ? fine1 : sc);
        // The request's fine extent feeds the coarse target, and the regular extent feeds the fine
        // target on the next line. An extent of 256 would give 64 and is held at 63.
        put4(b, tc[i], q.extent_fine[i] / 4 < 63 ? q.extent_fine[i] / 4 : 63);
        put4(b, tf[i], q.extent_regular[i] / 4 < 63 ? q.extent_regular[i] / 4 : 63);
        // The slope halves at 128 and the two parts meet there: 127 / 12 and 0 / 24 + 10 both give
        // 10. The top extent of 256 gives 15.
        put4(b, cut[i], q.extent_regular[i] < 128 ? q.extent_regular[i] / 12 : (q.extent_regular[i] - 128) / 24 + 10);
    }
    put4(b, FLD(cfa_noise_filter, "shift_fine_ring1"), fine1);
    put4(b, FLD(cfa_noise_filter, "shift_fine_ring2"), B[sel(q.selectivity_regular)]);
    // As with the extents, the fine selectivity drives the coarse rings, while the regular
    // selectivity drives the fine rings above.
    put4(b, FLD(cfa_noise_filter, "shift_coarse_ring1"), A[sel(q.selectivity_fine)]);
    put4(b, FLD(cfa_noise_filter, "shift_coarse_ring2"), B[sel(q.selectivity_fine)]);
    put4(b, FLD(cfa_noise_filter, "enable"), q.enable & 3u);
    put4(b, FLD(cfa_noise_filter, "mode"), 0);
}


// Stores the gains, refreshes the stages derived from them, and sends the gain command last. The
// results of the refreshed stages are dropped, so the return value speaks for the gain command
// alone.
extern "C" int img_dsp_set_wb_gain(img_path_id id, idsp_wb_gain *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_wb_gain");
    // Checked before anything is stored. Normalising divides by the green gain, so a zero there
    // must not get through; a zero blue gain is accepted.
    if (r->r_gain == 0 || r->g_gain == 0) return -1;
    if (!idsp::find(c)) return -1;
    idsp_chan_param &p = c.in->ch[c.ch];
    p.wb = *r;
    auto &img = c.cmd->ch[c.ch].gain;
    // Sixteen times the requested gain, so 4096 is sent as 65536. The product is formed in 64 bits
    // and held at the 32-bit maximum so that it cannot wrap.
    idsp::put(img, FLD(rgb_gain_adjustment, "r_gain"), cap(int64_t(r->r_gain) * 16, 0, UINT32_MAX));
    idsp::put(img, FLD(rgb_gain_adjustment, "g_even_gain"), cap(int64_t(r->g_gain) * 16, 0, UINT32_MAX));
    idsp::put(img, FLD(rgb_gain_adjustment, "g_odd_gain"), cap(int64_t(r->g_gain) * 16, 0, UINT32_MAX));
    idsp::put(img, FLD(rgb_gain_adjustment, "b_gain"), cap(int64_t(r->b_gain) * 16, 0, UINT32_MAX));
    img.b[G_GAIN - 1] = 1;
    // The offsets are refreshed before the sends because the black level, saturation and local
    // exposure bodies are computed from gain_off. Without a default black level this whole group
    // is skipped.
    if (p.def_blc_type != 0) {
        // In video the offsets follow the gains the DSP reported with its last statistics, where
        // it gave some; otherwise the requested ones.
        const UW g[3] = {r->r_gain, r->g_gain, r->b_gain};
        for (int i = 0; i < 3; i++)
            p.gain_off[i] = idsp::gain_offset(IMG_ID_MODE(id) == 0 ? idsp::wb_override(i, g[i]) : g[i], p.def_blc_amount[i]);
        idsp::send_black_level(c);
        idsp::send_dgain(c);
        idsp::send_local_exposure(c);
        idsp::send_aaa_statistics(c);
    }
    // Must run before the noise filter is rebuilt, because its thresholds are scaled by these
    // normalised gains.
    normalise(p);
    // The build sets enable to 1 in the stored record, so a filter disabled through its own setter
    // passes this test as well and is sent again with zero thresholds.
    if (p.cfan.enable != 0) idsp::send_cfa_noise(c);
    if (id == ID_STORE_ONLY) return 0;
    idsp::route(img, id);
    return idsp_post.rgb_gain(img.b);
}

extern "C" int img_dsp_set_static_black_level(img_path_id id, idsp_black_level *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_static_black_level");
    idsp::check(c, "[Error] b_black %d should be within [-2048:2047] in %s ", r->b_black, -2048, 2047);
    idsp::check(c, "[Error] g_b_black %d should be within [-2048:2047] in %s ", r->g_b_black, -2048, 2047);
    idsp::check(c, "[Error] g_r_black %d should be within [-2048:2047] in %s ", r->g_r_black, -2048, 2047);
    idsp::check(c, "[Error] r_black %d should be within [-2048:2047] in %s ", r->r_black, -2048, 2047);
    if (!idsp::find(c)) return -1;
    c.in->ch[c.ch].blc = *r;
    const int rv = idsp::send_black_level(c);
    // A failure is returned as it is, before the count of range errors is considered.
    return rv < 0 ? rv : idsp::result(rv, c.errors);
}

extern "C" int img_dsp_set_dgain_saturation_level(img_path_id id, idsp_dgain_sat *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_dgain_saturation_level");
    idsp::check(c, "[Error] level_blue %d should be within [0:32767] in %s", r->level_blue, 0, 32767);
    idsp::check(c, "[Error] level_green_even %d should be within [0:32767] in %s", r->level_green_even, 0, 32767);
    idsp::check(c, "[Error] level_green_odd %d should be within [0:32767] in %s", r->level_green_odd, 0, 32767);
    idsp::check(c, "[Error] level_red %d should be within [0:32767] in %s", r->level_red, 0, 32767);
    if (!idsp::find(c)) return -1;
    // The record is stored without gain offsets; send_dgain adds them on the way out.
    c.in->ch[c.ch].dgain = *r;
    return idsp::result(idsp::send_dgain(c), c.errors);
}

extern "C" int img_dsp_set_cfa_noise_filter(img_path_id id, idsp_cfa_noise *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_cfa_noise_filter");
    idsp::check(c, "[Error] enable=%d should be within [0:1] in %s ", r->enable, 0, 1);
    for (int i = 0; i < 3; i++) {
        idsp::check(c, "[Error] extent_fine[%d]=%d should be within [0:256] in %s  ", r->extent_fine[i], 0, 256, i);
        idsp::check(c, "[Error] extent_regular[%d]=%d should be within [0:256] in %s  ", r->extent_regular[i], 0, 256, i);
        idsp::check(c, "[Error] noise_level[%d]=%d should be within [0:8192] in %s  ", r->noise_level[i], 0, 8192, i);
        idsp::check(c, "[Error] original_blend_str[%d]=%d should be within [0:256] in %s  ", r->original_blend_str[i], 0, 256, i);
        idsp::check(c, "[Error] strength_fine[%d]=%d should be within [0:256] in %s  ", r->strength_fine[i], 0, 256, i);
    }
    idsp::check(c, "[Error] selectivity_fine=%d should be within [0:256] in %s ", r->selectivity_fine, 0, 256);
    idsp::check(c, "[Error] selectivity_regular=%d should be within [0:256] in %s ", r->selectivity_regular, 0, 256);
    if (!idsp::find(c)) return -1;
    if (id == ID_STORE_ONLY) return 0;   // neither stored nor sent
    // Stored before the build because send_cfa_noise works from the stored record, not from r.
    c.in->ch[c.ch].cfan = *r;
    const UW m = IMG_ID_MODE(id);
    if (m >= 5 && m <= 7) {
        // The quick-view modes build in slot 1 with the gains kept in slot 0, and send nothing.
        idsp_input_param *main;
        get_input_param(0, &main, nullptr);
        memcpy(c.in->ch[c.ch].wb_norm, main->ch[c.ch].wb_norm, sizeof main->ch[0].wb_norm);
        const img_path_id keep = c.id;
        // Borrows the store-only id so that send_cfa_noise stops after filling in the body.
        c.id = ID_STORE_ONLY;
        idsp::send_cfa_noise(c);
        c.id = keep;
        return 0;
    }
    return idsp::result(idsp::send_cfa_noise(c), c.errors);
}

extern "C" int img_dsp_set_local_exposure(img_path_id id, idsp_local_exposure *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_local_exposure");
    idsp::check(c, "[Error] enable %d should be within [0:1] in %s", r->enable, 0, 1);
    idsp::check(c, "[Error] radius %d should be within [0:6] in %s", r->radius, 0, 6);
    idsp::check(c, "[Error] luma_weight_red %d should be within [0:31] in %s", r->luma_weight_red, 0, 31);
    idsp::check(c, "[Error] luma_weight_green %d should be within [0:31] in %s", r->luma_weight_green, 0, 31);
    idsp::check(c, "[Error] luma_weight_blue %d should be within [0:31] in %s", r->luma_weight_blue, 0, 31);
    idsp::check(c, "[Error] luma_weight_shift %d should be within [0:31] in %s", r->luma_weight_shift, 0, 31);
    if (!idsp::find(c)) return -1;
    // The gain curve is stored along with the settings, so the white-balance and default black
    // level setters can rebuild the command without the caller's record.
    c.in->ch[c.ch].le = *r;
    return idsp::result(idsp::send_local_exposure(c), c.errors);
}

namespace {

// The dynamic bad-pixel thresholds of each channel: three hot tables, then three dark tables, of
// 256 one-byte thresholds indexed by the neighbourhood level.
alignas(32) UB g_dbp_thresh[2][6][256];

// Threshold i of a table for strength s (1 the weakest correction, 10 the strongest): a pixel is
// corrected when it stands out from its neighbours by more than this. Designed for this camera:
// the margin shrinks linearly with the strength and grows with the level (brighter
// neighbourhoods are noisier), a little wider for the outer tables; with a black level to remove
// (`offset_set`) every threshold is 2 higher, as the black pedestal lifts the darkest levels.
UB dbp_threshold(int s, int table, int i, bool offset_set)
{
    // Strength 5, table 0, level 240 gives 6 * 24 * 256 / 256 + 4 = 148, or 150 with a black
    // level. Strength 1, table 2, level 255 works out at 342 and is held at 255, the most a
    // one-byte entry can store. The strength must be 1 to 10 for the margin to stay positive.
    const int v = (11 - s) * (24 + 4 * table) * (i + 16) / 256 + 4 + (offset_set ? 2 : 0);
    return UB(v > 255 ? 255 : v);
}

}  // namespace

extern "C" int img_dsp_set_dynamic_bad_pixel_correction(img_path_id id, idsp_dbp *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_dynamic_bad_pixel_correction");
    idsp::check(c, "[Error] enable=%d should be within [0:4] in %s ", r->enable, 0, 4);
    idsp::check(c, "[Error] correction_method=%d should be within [0:1] in %s ", r->correction_method, 0, 1);
    idsp::check(c, "[Error] hot_pixel_strength=%d should be within [0:10] in %s ", r->hot_pixel_strength, 0, 10);
    // Returns before anything is changed, because a strength of 11 or more would turn the margin
    // in dbp_threshold to zero or below.
    if (r->hot_pixel_strength > 10 || r->dark_pixel_strength > 10) {
        log_printf_color(COLOR_RED, "Error: invalid hot/dark pixel strength in img_dsp_set_dynamic_bad_pixel_correction");
        return -1;
    }
    if (!idsp::find(c)) return -1;
    idsp_chan_param &p = c.in->ch[c.ch];
    auto &img = c.cmd->ch[c.ch].bpc;
    const dsp_field corr = FLD(bad_pixel_correct_setup, "correction_mode");
    // Two zero strengths switch the correction off. This writes to the caller's record, and the
    // changed value is also what gets stored at the end.
    if (r->hot_pixel_strength == 0 && r->dark_pixel_strength == 0) r->enable = 0;
    if (r->enable == 0) {
        idsp::put(img, FLD(bad_pixel_correct_setup, "dynamic_bad_pixel_detection_mode"), 1);
        // Only bit 1 belongs to the dynamic correction. Bit 0 of the same field is set by
        // img_dsp_set_static_bad_pixel_correction, so the field is read back and changed, not
        // overwritten.
        idsp::put(img, corr, idsp::get(img, corr) & ~2u);
    } else {
        idsp::put(img, FLD(bad_pixel_correct_setup, "dynamic_bad_pixel_detection_mode"), r->enable);
        idsp::put(img, corr, idsp::get(img, corr) | 2u);
    }
    idsp::put(img, FLD(bad_pixel_correct_setup, "dynamic_bad_pixel_correction_method"), r->correction_method);
    UB (&t)[6][256] = g_dbp_thresh[c.ch];
    const bool offset_set = p.def_blc_type != 0;
    // A zero strength on one side uses the weakest table for that side, since dbp_threshold
    // expects at least 1.
    const int hot = r->hot_pixel_strength ? r->hot_pixel_strength : 1, dark = r->dark_pixel_strength ? r->dark_pixel_strength : 1;
    // The tables are rebuilt even when the correction is off, so the addresses sent below point at
    // thresholds for the current request.
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 256; i++) {
            t[k][i] = dbp_threshold(hot, k, i, offset_set);
            t[3 + k][i] = dbp_threshold(dark, k, i, offset_set);
        }
    idsp::clean(t, sizeof t);
    // One address covers three tables in a row, 768 bytes: tables 0 to 2 are hot and 3 to 5 are
    // dark.
    idsp::put(img, FLD(bad_pixel_correct_setup, "hot_pixel_thresh_addr"), idsp::addr(t[0]));
    idsp::put(img, FLD(bad_pixel_correct_setup, "dark_pixel_thresh_addr"), idsp::addr(t[3]));
    // Five 3-bit shifts 1, 1, 2, 2, 3, and the sixth.
    idsp::put(img, FLD(bad_pixel_correct_setup, "hot_shift0_4"), 0x3489);
    idsp::put(img, FLD(bad_pixel_correct_setup, "hot_shift5"), 4);
    // The first shift sits in the lowest bits: 1 + 8 + 128 + 1024 + 12288 = 0x3489, the same for
    // hot and dark.
    idsp::put(img, FLD(bad_pixel_correct_setup, "dark_shift0_4"), 0x3489);
    idsp::put(img, FLD(bad_pixel_correct_setup, "dark_shift5"), 4);
    // Kept so that img_dsp_set_default_black_level can run this setter again when the black level,
    // and with it the thresholds, changes.
    p.dbp = *r;
    idsp::route(img, id);
    return idsp::result(idsp_post.bad_pixel(img.b), c.errors);
}

void idsp::build_hdr_mixer(const idsp_chan_param &p, const idsp_hdr_mixer &r, UW mode, UB *b)
{
    // Width and shift go together: radius 0 uses 2 and 6, radius 1 and 2 use 3 and 4 with 7,
    // radius 3 uses 5 with 8, and from radius 4 the width stays at 6 with 8. With radius 0, a
    // weighted black of 1024 gives (4 * 1024) >> 10 = 4.
    int64_t d = int64_t(r.radius) + 2;
    int s = 6;
    if (r.radius >= 5) d = 6, s = 8;
    else if (r.radius >= 3) s = 8;
    else if (r.radius >= 1) s = 7;
    const UW off = luma_offset(d * d, weighted_black(p, r.luma_weight_red, r.luma_weight_green, r.luma_weight_blue), unsigned(s) + 4);
    using idsp::put4;
    // Image mode 0 sends mixer mode 1, and any other image mode sends 2.
    put4(b, FLD(hdr_mixer, "mixer_mode"), mode == 0 ? 1 : 2);
    put4(b, FLD(hdr_mixer, "radius"), r.radius);
    put4(b, FLD(hdr_mixer, "luma_weight_red"), r.luma_weight_red);
    put4(b, FLD(hdr_mixer, "luma_weight_green"), r.luma_weight_green);
    put4(b, FLD(hdr_mixer, "luma_weight_blue"), r.luma_weight_blue);
    put4(b, FLD(hdr_mixer, "threshold"), r.threshold);
    put4(b, FLD(hdr_mixer, "thresh_delta"), r.thresh_delta);
    put4(b, FLD(hdr_mixer, "long_exposure_shift"), r.long_exposure_shift);
    put4(b, FLD(hdr_mixer, "luma_offset"), off);
}

extern "C" int img_dsp_set_hdr_mixer(img_path_id id, idsp_hdr_mixer *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_hdr_mixer");
    if (!idsp::find(c)) return -1;
    // The slot has one mixer body shared by its channels, although the luma offset is computed
    // from the black level of the channel in the id.
    auto &img = c.cmd->hdr;
    idsp::build_hdr_mixer(c.in->ch[c.ch], *r, IMG_ID_MODE(id), img.b);
    idsp::route(img, id);
    const int rv = idsp_post.hdr_mixer(img.b);
    // Stored after the send and whatever its result, so the record shows the last request, not the
    // last success.
    c.in->hdr = *r;
    return rv;
}

// The curve reaches the DSP through a table in memory: this setter fills the table and then sends
// the colour correction command for the same id.
extern "C" int img_dsp_set_tone_curve(img_path_id id, idsp_tone_curve *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_tone_curve");
    for (int i = 0; i < 256; i++) idsp::check(c, "[Error] tone_curve_red[%d] %d should be within [0:1023] in %s", r->red[i], 0, 1023, i);
    for (int i = 0; i < 256; i++) idsp::check(c, "[Error] tone_curve_green[%d] %d should be within [0:1023] in %s", r->green[i], 0, 1023, i);
    for (int i = 0; i < 256; i++) idsp::check(c, "[Error] tone_curve_blue[%d] %d should be within [0:1023] in %s", r->blue[i], 0, 1023, i);
    if (!idsp::find(c)) return -1;
    idsp_chan_param &p = c.in->ch[c.ch];
    p.tone = *r;
    // The curve is stored and marked before the table address is tested, so it is kept even when
    // the call then fails for want of a table.
    p.tone_updated = 1;
    const UW table = c.cmd->ch[c.ch].tone_addr;
    if (table == 0) return -1;   // the slot was never initialised
    UB *t = reinterpret_cast<UB *>(uintptr_t(table));
    // Each entry packs red in bits 0 to 9, green from bit 10 and blue from bit 20. The values are
    // not masked, so one above 1023 would run into the next colour. Red 1023, green 512, blue 1
    // gives 1023 + 524288 + 1048576 = 1573887.
    for (int i = 0; i < 256; i++) wr_le32(t + 4 * i, UW(r->red[i]) | UW(r->green[i]) << 10 | UW(r->blue[i]) << 20);
    idsp::clean(t, IDSP_TONE_SIZE);
    idsp::tone_curve_given(c.ch);
    return idsp::result(img_dsp_send_color_correction(id), c.errors);
}

namespace {

// The fixed-pattern correction's intercepts and slopes: 256 entries of 4 bytes, shared by the
// slots; the mode (2 or 3) it was last built for, and the highlight value of the test shell.
alignas(32) UB g_fpn_table[1024];
UB g_fpn_mode;
int g_fpn_highlight;

// Clears the table and refills it for one mode. Mode 2 numbers entries 0 to 14 and puts the
// highlight entry at 15; mode 3 leaves entry 0 zero and puts the highlight entry at 1. The table
// is shared, so a build for one slot or channel replaces what the others use.
void build_fpn_table(UB mode)
{
    memset(g_fpn_table, 0, sizeof g_fpn_table);
    if (mode == 2) {
        // In byte 1, entries 0 to 7 count up from 0 to 7, and entries 8 to 14 count down from 255
        // to 249.
        for (int i = 0; i < 8; i++) g_fpn_table[4 * i + 1] = UB(i);
        for (int i = 8; i < 15; i++) g_fpn_table[4 * i + 1] = UB(255 - (i - 8));
    }
    UB *e = g_fpn_table + 4 * (mode == 2 ? 15 : 1);
    e[0] = 128;
    // img_dsp_set_fpn_highlight patches this same byte with the same rule, so the two must be
    // changed together.
    e[1] = g_fpn_highlight > 0 ? 127 : 128;
    if (mode == 2 || mode == 3) g_fpn_mode = mode;
    idsp::clean(g_fpn_table, sizeof g_fpn_table);
}

}  // namespace

// Keeps the value for later builds and patches the one affected byte in the current table. The
// entry is 1 for mode 3 and 15 otherwise, which must match the position build_fpn_table uses.
extern "C" int img_dsp_set_fpn_highlight(int value)
{
    g_fpn_highlight = value;
    UB *e = g_fpn_table + 4 * (g_fpn_mode == 3 ? 1 : 15);
    e[1] = value > 0 ? 127 : 128;
    idsp::clean(g_fpn_table, sizeof g_fpn_table);
    return 0;
}

// Refills the shared table without sending a command. The next call of the static bad pixel setter
// rebuilds it according to its own enable.
extern "C" int img_dsp_set_fpn_mode3(void)
{
    build_fpn_table(3);
    return 0;
}

extern "C" int img_dsp_set_fpn_mode2(void)
{
    build_fpn_table(2);
    return 0;
}

// Hands back a copy of the last stored request, not what was sent: the mode put in the command may
// differ from the request's enable. The output is left untouched on failure.
extern "C" int img_dsp_get_static_bad_pixel_correction(img_path_id id, idsp_static_bpc *out)
{
    if (!out) return -1;
    call c;
    idsp::begin(c, id, "img_dsp_get_static_bad_pixel_correction");
    if (!idsp::find(c)) return -1;
    *out = c.in->ch[c.ch].sbpc;
    return 0;
}

extern "C" int img_dsp_set_static_bad_pixel_correction(img_path_id id, idsp_static_bpc *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_static_bad_pixel_correction");
    idsp::check(c, "[Error] enable %d should be within [0:3] in %s", r->enable, 0, 3);
    if (!idsp::find(c)) return -1;
    c.in->ch[c.ch].sbpc = *r;
    // Requests 2 and 3 choose their mode directly. For other values fpn_hiso_mode decides between
    // mode 3 and off, so request 1 has the same effect here as request 0.
    const UB m = r->enable == 2 ? 2 : r->enable == 3 ? 3 : c.in->fpn_hiso_mode ? 3 : 0;
    // The table is built for mode 3 even when the correction is off, because its address goes into
    // the command either way.
    build_fpn_table(r->enable == 2 ? 2 : 3);
    auto &bpc = c.cmd->ch[c.ch].bpc;
    const dsp_field corr = FLD(bad_pixel_correct_setup, "correction_mode");
    // Changes bit 0 alone; bit 1 of this field belongs to the dynamic correction.
    idsp::put(bpc, corr, m != 0 ? (idsp::get(bpc, corr) | 1u) : (idsp::get(bpc, corr) & ~1u));
    auto &fpn = c.cmd->ch[c.ch].fpn;
    idsp::put(fpn, FLD(fixed_pattern_noise_correction, "fpn_pixel_mode"), m);
    idsp::put(fpn, FLD(fixed_pattern_noise_correction, "row_gain_enable"), 0);
    idsp::put(fpn, FLD(fixed_pattern_noise_correction, "column_gain_enable"), 0);
    idsp::put(fpn, FLD(fixed_pattern_noise_correction, "num_of_rows"), r->num_of_rows);
    idsp::put(fpn, FLD(fixed_pattern_noise_correction, "num_of_cols"), r->num_of_cols);
    idsp::put(fpn, FLD(fixed_pattern_noise_correction, "fpn_pitch"), r->fpn_pitch);
    idsp::put(fpn, FLD(fixed_pattern_noise_correction, "fpn_pixels_addr"), r->fpn_pixels_addr);
    // The pitch times the rows, so a pitch of 512 and 1080 rows give 552960 bytes. The pitch is
    // widened first so that the product is formed in 32 bits.
    idsp::put(fpn, FLD(fixed_pattern_noise_correction, "fpn_pixels_buf_size"), UW(r->fpn_pitch) * r->num_of_rows);
    idsp::put(fpn, FLD(fixed_pattern_noise_correction, "intercept_shift"), 3);
    idsp::put(fpn, FLD(fixed_pattern_noise_correction, "intercepts_and_slopes_addr"), idsp::addr(g_fpn_table));
    idsp::put(fpn, FLD(fixed_pattern_noise_correction, "row_gain_addr"), 0);
    idsp::put(fpn, FLD(fixed_pattern_noise_correction, "column_gain_addr"), 0);
    idsp::route(bpc, id);
    idsp::route(fpn, id);
    // Two commands go out, the correction mode first and then the fixed-pattern setup. The result
    // of the first is dropped and that of the second is returned.
    idsp_post.bad_pixel(bpc.b);
    return idsp::result(idsp_post.fpn(fpn.b), c.errors);
}

extern "C" int img_dsp_set_default_black_level(img_path_id id, UB type, const H *amounts)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_default_black_level");
    if (!idsp::find(c)) return -1;
    idsp_chan_param &p = c.in->ch[c.ch];
    // Stored before the refresh below, because the bad pixel setter reads it to decide whether to
    // raise its thresholds by 2.
    p.def_blc_type = type;
    if (type == 1) {
        // Unequal amounts, or amounts that are not a multiple of 512, are logged but still stored
        // and used.
        if (amounts[0] != amounts[1] || amounts[1] != amounts[2] || amounts[0] % 512 != 0)
            log_printf_color(COLOR_RED, "Error: Defblc amount [%d %d %d] is undefined!", amounts[0], amounts[1], amounts[2]);
        for (int i = 0; i < 3; i++) p.def_blc_amount[i] = amounts[i];
        // Follows the loop above because the new amounts set the limits of the offsets.
        idsp::recompute_offsets(c);
    } else {
        for (int i = 0; i < 3; i++) p.def_blc_amount[i] = 0, p.gain_off[i] = 0;
        // Type 2 on channel 0 is recorded as type 0 with zero amounts and offsets, and returns
        // without resending any stage.
        if (type == 2 && c.ch == 0) {
            p.def_blc_type = 0;
            return 0;
        }
    }
    // The stages whose bodies carry the black level; their results are not this setter's.
    idsp::send_black_level(c);
    // A copy is passed because the setter may clear enable in the record it is given and then
    // stores that record back into p.dbp.
    idsp_dbp d = p.dbp;
    img_dsp_set_dynamic_bad_pixel_correction(id, &d);
    idsp::send_dgain(c);
    idsp::send_aaa_statistics(c);
    idsp::send_local_exposure(c);
    img_dsp_send_color_correction(id);
    return 0;
}
