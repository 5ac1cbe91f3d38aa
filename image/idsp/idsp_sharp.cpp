// Luma sharpening: coring with the retain-level profile, the FIR setter and the nine-direction
// filter computation, the level controls, max change, the spatial filter and directional
// sharpening. Channel 0 keeps one set of parameters, images and tables per image mode.
#include <string.h>

#include <zq4/byteorder.h>
#include <zq4/dsp_fir.h>

#include "idsp/fir.h"
#include "idsp_internal.h"


using idsp::apply_default_fir;
using idsp::build_alpha;
using idsp::call;

namespace {

constexpr dsp_field F_FIR_EN1 = FLD(luma_sharpening_fir_config, "enable_FIR1");
// Written in two places: img_dsp_calc_sharpening_fir sets it from the spatial mode, and
// img_dsp_set_spatial_filter may then clear it, so that second write has to stay after the
// calculation.
constexpr dsp_field F_FIR_EN2 = FLD(luma_sharpening_fir_config, "enable_FIR2");

// The image-mode checks of the sharpening setters: false (reported, result -1) for an unknown
// mode, and for the high-ISO mode unless `high_iso_ok`.
bool mode_ok(const call &c, const char *name, bool check_high_iso = true)
{
    const UW m = IMG_ID_MODE(c.id);
    if (m >= IDSP_IMAGE_MODES) {
        log_printf_color(COLOR_RED, "Error: Unknown mode %d in %s", int(m), name);
        return false;
    }
    // With check_high_iso true the high-ISO mode is refused; unknown_mode passes false to let it
    // through.
    if (check_high_iso && m == IDSP_HIGH_ISO_MODE) {
        log_printf_color(COLOR_RED, "Warning! %s not allow set in highISO mode", name);
        return false;
    }
    return true;
}

// Lets a setter split its checks: it calls unknown_mode first, stores the request, and only then
// calls mode_ok. A high-ISO request is thus remembered although the setter returns -1 and sends
// nothing.
bool unknown_mode(const call &c, const char *name) { return !mode_ok(c, name, false); }

// The DSP coring table from a request and the retain level (or the digital effect's value),
// packed four entries to a word.
void build_coring(call &c, const UB *req, UB level)
{
    const idsp_chan_param &p = c.in->ch[c.ch];
    UB t[256];
    // While the digital effect is on, both the request and the level are ignored and all 256
    // entries get the one effect value.
    if (p.de_value != 0) {
        memset(t, p.de_coring, sizeof t);
    } else {
        memcpy(t, req, sizeof t);
        // Entry 128 is the centre, and i is the distance from it on both sides. The floor is 4 *
        // level / i, rounded and capped at 8, so it fades with distance. With level 10, i = 4
        // gives 42 / 4 = 10, capped to 8; i = 10 gives 45 / 10 = 4; i = 100 gives 90 / 100 = 0.
        // Entries are only raised to the floor, never lowered, and entry 0 has no mirror partner
        // and keeps its requested value.
        for (int i = 1; i < 128; i++) {
            int v = (4 * level + i / 2) / i;
            v = v > 8 ? 8 : v;
            if (t[128 + i] < v) t[128 + i] = UB(v);
            if (t[128 - i] < v) t[128 - i] = UB(v);
        }
        // The centre is handled apart from the loop because its distance of 0 would divide by
        // zero. Level 1 gives a floor of 4, and from level 2 on it is 8.
        const int v0 = 4 * level > 8 ? 8 : 4 * level;
        if (t[128] < v0) t[128] = UB(v0);
    }
    UB *out = idsp::sharp_tables(c).coring;
    // Each entry gets 5 bits, so four fill the low 20 bits of a word and 256 entries take 64
    // words, or 256 bytes. Nothing is masked here: an entry above 31 would run into its
    // neighbour's bits, which is why the coring setter checks for [0:31].
    for (int k = 0; k < 64; k++)
        wr_le32(out + 4 * k, UW(t[4 * k]) | UW(t[4 * k + 1]) << 5 | UW(t[4 * k + 2]) << 10 | UW(t[4 * k + 3]) << 15);
    idsp::clean(out, 256);
}

// Weighted sum of symmetric coefficients c0..c9 over the 49 taps.
int64_t weighted_sum(const H *c)
{
    // Each weight is the number of taps sharing that coefficient. They add up to 49, with c9 as
    // the single centre tap, so a new coefficient layout needs new weights.
    static constexpr int w[10] = {4, 8, 8, 4, 4, 8, 4, 4, 4, 1};
    int64_t s = 0;
    for (int i = 0; i < 10; i++) s += int64_t(w[i]) * c[i];
    return s;
}

// The ten coefficients of a custom FIR by the spatial mode (false: mode not supported).
bool custom_coeff(const idsp_fir &f, UB mode, H out[10])
{
    // Mode 0 uses only coeff[0..5], placed at c4..c9, and zeroes c0..c3. Mode 2 takes all ten as
    // given. For other modes out is left untouched, so a caller that ignores the result must
    // initialise it.
    if (mode == 0) {
        for (int i = 0; i < 4; i++) out[i] = 0;
        for (int i = 0; i < 6; i++) out[4 + i] = f.coeff[i];
        return true;
    }
    if (mode == 2) {
        memcpy(out, f.coeff, 10 * sizeof(H));
        return true;
    }
    return false;
}

void pack(UB *table, int d, UB shift, const W *k) { img_util_set_fir(table, d, shift, k); }

// The end of a ramp that starts at base and is 2^delta wide, with delta held to 7 at most. Base 10
// with delta 1 gives 12. The result can reach 255 + 128 = 383, so callers pass it through
// put_level, which limits it to 255.
int64_t level_0(UB base, UB delta) { return int64_t(base) + (int64_t(1) << (delta > 7 ? 7 : delta)); }

void put_level(idsp_img<G_LEVEL> &img, const dsp_field &f, int64_t v)
{
    idsp::put(img, f, UW(v < 0 ? 0 : v > 255 ? 255 : v));
}

}  // namespace

namespace idsp {

// The alpha table of spatial mode 0: 256 16-bit entries rising linearly through the four
// strengths, one quarter of the table each.
void build_alpha(UB *t, const UB s[4])
{
    // Within quarter q the value runs from s[q] towards s[q + 1] in 64 steps; the last quarter has
    // no next strength and stays flat at s[3]. With strengths 10, 20, 30, 40, entry 32 is (320 +
    // 640 + 32) / 64 = 15 and entry 64 is exactly 20. Adding 32 before the division rounds to
    // nearest. The table takes 512 bytes.
    for (int i = 0; i < 256; i++) {
        const int q = i / 64, f = i % 64;
        const int a = s[q], b = q < 3 ? s[q + 1] : s[3];
        wr_le16(t + 2 * i, UW((a * (64 - f) + b * f + 32) / 64));
    }
}

}  // namespace idsp

// Finds the first abscissa at or above v and interpolates on the segment ending there. A v past
// the last abscissa returns the last y, and a table of one point returns its only y. The x values
// have to rise for the search to work. For example, between (0, 16) and (240, 0), v = 100 gives
// num = -1600 and q = -(1720 / 240) = -7, so the result is 9.
extern "C" int img_util_interp_linear(int n, const int *x, const int *y, int v)
{
    if (n <= 1) return y[0];
    for (int i = 1; i < n; i++) {
        if (x[i] < v) continue;
        const int64_t num = int64_t(v - x[i - 1]) * (y[i] - y[i - 1]), den = x[i] - x[i - 1];
        // Two equal abscissae would make the divisor zero; the later point's y is returned
        // instead.
        if (den <= 0) return y[i];
        // Rounded half away from zero (den > 0: the abscissae rise).
        const int64_t q = num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
        return int(y[i - 1] + q);
    }
    return y[n - 1];
}

extern "C" int img_dsp_set_sharpening_coring(img_path_id id, UB *coring)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_sharpening_coring");
    // The range checks run before the mode is examined, so bad entries are reported even for a
    // mode that is then refused. The count in c.errors is folded into the return value at the end.
    for (int i = 0; i < 256; i++) idsp::check(c, "[Error] coring[%d]=%d should be within [0:31] in %s ", coring[i], 0, 31, i);
    if (!mode_ok(c, c.name)) return -1;
    if (!idsp::find(c)) return -1;
    idsp_sharp_param &sp = idsp::sharp_param(c);
    build_coring(c, coring, sp.retain_level);
    // The table is saved as requested, not as raised by build_coring. The retain-level setter
    // rebuilds from this copy, so a lower level can bring the original small entries back.
    memcpy(sp.coring, coring, sizeof sp.coring);
    auto &img = idsp::sharp_cmds(c).fir;
    const UW m = IMG_ID_MODE(id);
    // Image modes 2 and 4 skip the routing step here, but their command is still posted.
    if (m != 2 && m != 4) idsp::route(img, id);
    return idsp::result(idsp_post.luma_fir(img.b), c.errors);
}

extern "C" int img_dsp_set_sharpening_signal_retain_level(img_path_id id, UB level)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_sharpening_signal_retain_level");
    if (unknown_mode(c, c.name)) return -1;
    if (!idsp::find(c)) return -1;
    idsp_sharp_param &sp = idsp::sharp_param(c);
    sp.retain_level = level;
    if (!mode_ok(c, c.name)) return -1;   // kept, not applied
    // Starts again from the saved request, so successive levels do not accumulate.
    build_coring(c, sp.coring, level);
    auto &img = idsp::sharp_cmds(c).fir;
    idsp::route(img, id);
    return idsp_post.luma_fir(img.b);
}

// Fills the per-direction FIR tables and sets the enable and clip fields in the command image, but
// posts nothing; the caller has to route and post the image afterwards. fir is in-out: its
// strength may be lowered to 192. A strength of 0 or more selects a generated kernel, -1 the
// custom coefficients and -2 one explicit kernel per direction.
extern "C" int img_dsp_calc_sharpening_fir(img_path_id id, idsp_fir *fir, const idsp_spatial_filter *sp)
{
    call c;
    idsp::begin(c, id, "img_dsp_calc_sharpening_fir");
    if (IMG_ID_MODE(id) >= IDSP_IMAGE_MODES || !idsp::find(c)) return -1;
    idsp_sharp_tables &t = idsp::sharp_tables(c);
    auto &img = idsp::sharp_cmds(c).fir;
    idsp::put(img, F_FIR_EN1, 1);
    // The clip range is that of a signed 13-bit value; the cast to UH stores the negative limit as
    // 16-bit two's complement, 0xF000.
    idsp::put(img, FLD(luma_sharpening_fir_config, "fir1_clip_low"), UH(-4096));
    idsp::put(img, FLD(luma_sharpening_fir_config, "fir1_clip_high"), 4095);
    idsp::put(img, FLD(luma_sharpening_fir_config, "fir2_clip_low"), UH(-4096));
    idsp::put(img, FLD(luma_sharpening_fir_config, "fir2_clip_high"), 4095);
    if (sp->mode == 0 && fir->fir_strength > 192) {
        log_printf_color(COLOR_RED, "Warning! fir_strength %d is out of bound (192) under spatial_filter_mode 0, clip it to 192",
                         int(fir->fir_strength));
        fir->fir_strength = 192;
    }
    const int strength = fir->fir_strength;
    W k[dsp_fir::taps];
    UB shift;
    // Zeroed because the result of custom_coeff is ignored below, and it writes nothing for a mode
    // it does not support.
    H coeff[10] = {};
    custom_coeff(*fir, sp->mode, coeff);
    // With a spatial strength set, modes 0 and 1 work in two stages: one high-pass and one
    // low-pass base kernel are made first, then convolved for each direction. With both strengths
    // at zero, they share the single-kernel path below with mode 2.
    if (sp->mode <= 1 && (sp->isotropic_strength != 0 || sp->directional_strength != 0)) {
        W hk[dsp_fir::taps] = {}, lk[dsp_fir::taps] = {};
        if (strength < 0) {
            img_util_check_custom_fir(coeff, 0, &shift, hk);
            img_util_check_custom_fir(coeff, 1, &shift, lk);
        } else {
            img_util_fir_by_strength(strength, 0, FIR_HIGH_PASS, 0, &shift, hk);
            img_util_fir_by_strength(strength, 0, FIR_LOW_PASS, 0, &shift, lk);
        }
        for (int d = 0; d < int(dsp_fir::dirs); d++) {
            // Direction 0 is the isotropic entry and takes its own strength; all other directions
            // share the directional one. The mode 2 loop further down splits them the same way.
            const int s = d == 0 ? sp->isotropic_strength : sp->directional_strength;
            img_util_fir_convolve(hk, s, FIR_HIGH_PASS, d, &shift, k);
            pack(t.fir1, d, shift, k);
            if (sp->mode == 0) {
                img_util_fir_convolve(lk, s, FIR_LOW_PASS, d, &shift, k);
                pack(t.fir2, d, shift, k);
            } else {
                // Mode 1 gets no low-pass kernel: FIR2 holds only its last tap, which is the
                // centre one, and is the same in every direction.
                W half[dsp_fir::taps] = {};
                half[dsp_fir::taps - 1] = 128;
                pack(t.fir2, d, 3, half);
            }
        }
        idsp::put(img, F_FIR_EN2, 1);
    } else {
        const idsp_directional &dir = c.in->ch[c.ch].dir;
        for (int d = 0; d < int(dsp_fir::dirs); d++) {
            // Set again for each direction because the helpers are handed its address and may have
            // changed it in the previous pass.
            shift = 4;
            // Directional sharpening comes first: when it is enabled in mode 2, FIR1 is blended
            // from the nine-entry strength arrays and fir_strength is not consulted, not even for
            // -1 or -2.
            if (dir.enable && sp->mode == 2) {
                img_util_fir_blend(dir.iso_strengths[d], dir.dir_strengths[d], dir.dir_amounts[d], 1, d, &shift, k);
            } else if (strength == -1) {
                memset(k, 0, sizeof k);
                img_util_check_custom_fir(coeff, 0, &shift, k);
                img_util_fir_normalize(&shift, k, 0);
            } else if (strength == -2) {
                for (unsigned i = 0; i < dsp_fir::taps; i++) k[i] = fir->kernel[d][i];
                img_util_fir_normalize(&shift, k, 0);
            } else {
                img_util_fir_by_strength(strength, 1, FIR_HIGH_PASS, 0, &shift, k);
            }
            pack(t.fir1, d, shift, k);
        }
        // Mode 2 fills FIR2 with a negative high-pass kernel per direction. Modes 0 and 1 arrive
        // here only with both strengths at zero, leave the FIR2 table as it was and switch FIR2
        // off for image modes 0 and 1.
        if (sp->mode == 2) {
            idsp::put(img, F_FIR_EN2, 1);
            for (int d = 0; d < int(dsp_fir::dirs); d++) {
                img_util_fir_by_strength(d == 0 ? sp->isotropic_strength : sp->directional_strength, 1, FIR_HIGH_PASS_NEG, d,
                                         &shift, k);
                pack(t.fir2, d, shift, k);
            }
        } else if (IMG_ID_MODE(id) <= 1) {
            idsp::put(img, F_FIR_EN2, 0);
        }
    }
    idsp::clean(t.fir1, sizeof t.fir1);
    idsp::clean(t.fir2, sizeof t.fir2);
    return 0;
}

// Stores the request, validates it, computes the tables and posts the FIR command. r is in-out,
// since an excessive strength is clipped in the caller's structure. The checks depend on the
// stored spatial mode, so the same request can pass in mode 2 and be clipped or refused in
// another.
extern "C" int img_dsp_set_sharpening_fir(img_path_id id, idsp_fir *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_sharpening_fir");
    if (unknown_mode(c, c.name)) return -1;
    if (!idsp::find(c)) return -1;
    idsp_sharp_param &sp = idsp::sharp_param(c);
    // Stored ahead of the high-ISO check so that the mode keeps the request even though it is not
    // applied.
    sp.fir = *r;
    if (!mode_ok(c, c.name)) return -1;
    if (r->fir_strength < -2 || r->fir_strength > 256) {
        log_printf_color(COLOR_RED, "Warning! img_dsp_set_sharpening_fir: fir_strength %d is out of bound", int(r->fir_strength));
        return -1;
    }
    const UB mode = sp.spatial.mode;
    // Strengths 193 to 256 are valid in the other modes. The clip is needed here as well as in
    // img_dsp_calc_sharpening_fir, because the digital effect path does not call that function.
    if (r->fir_strength > 192 && mode == 0) {
        log_printf_color(COLOR_RED, "Warning! fir_strength %d is out of bound (192) under spatial mode 0, clip it to 192",
                         int(r->fir_strength));
        r->fir_strength = 192;
    }
    if (r->fir_strength == -1) {
        H coeff[10];
        if (!custom_coeff(*r, mode, coeff)) {
            log_printf_color(COLOR_RED, "Error! %s: do not support spatial mode %d!", c.name, int(mode));
            return -1;
        }
        // A sharpening kernel must sum to zero so that a flat area yields no correction. In mode 0
        // the six coefficients carry weights 4, 8, 4, 4, 4, 1, so -1, -1, -1, -1, -1, 24 passes:
        // -24 + 24 = 0.
        if (weighted_sum(coeff) != 0) {
            log_printf_color(COLOR_RED, "Error! img_dsp_set_sharpening_fir: fir coefficients not sum to 0!");
            return -1;
        }
    } else if (r->fir_strength == -2) {
        for (int d = 0; d < 9; d++) {
            // Tap 24 is the centre and counts once. The 24 others each stand for a mirrored pair,
            // hence the factor 2, which makes 2 * 24 + 1 = 49 taps. Each of the nine directions
            // has to sum to zero by itself.
            int64_t s = r->kernel[d][24];
            for (int i = 0; i < 24; i++) s += 2 * int64_t(r->kernel[d][i]);
            if (s != 0) {
                log_printf_color(COLOR_RED, "Error! img_dsp_set_sharpening_fir: fir coefficients not sum to 0!");
                return -1;
            }
        }
    }
    if (c.in->ch[c.ch].de_value != 0)
        apply_default_fir(c);
    else
        img_dsp_calc_sharpening_fir(id, r, &sp.spatial);
    // Saved a second time because the strength may have been clipped since the first copy.
    sp.fir = *r;
    auto &img = idsp::sharp_cmds(c).fir;
    idsp::route(img, id);
    return idsp_post.luma_fir(img.b);
}

namespace {

// Shared by the minimum and overall setters; the flag picks the stored parameters, the command
// image and the names used in messages. Each ramp is given by a start and a delta, and its end is
// derived with level_0.
int set_level(img_path_id id, idsp_sharp_level *r, bool overall)
{
    call c;
    idsp::begin(c, id, overall ? "img_dsp_set_sharpening_level_overall" : "img_dsp_set_sharpening_level_minimum");
    const char *cfg = overall ? "img_dsp_config_level_control_for_overall_sharpeness"
                              : "img_dsp_config_level_control_for_minimum_sharpeness";
    idsp::check(c, "[Error] low_delta=%d should be within [0:7] in %s  ", r->low_delta, 0, 7);
    idsp::check(c, "[Error] high_delta=%d should be within [0:7] in %s  ", r->high_delta, 0, 7);
    if (!mode_ok(c, cfg)) return -1;
    if (!idsp::find(c)) return -1;
    idsp_sharp_param &sp = idsp::sharp_param(c);
    (overall ? sp.level_overall : sp.level_min) = *r;
    // The request is already stored at this point, so the digital effect overrides what is sent
    // but not what is remembered.
    if (c.in->ch[c.ch].de_value != 0) return idsp::result(idsp::apply_default_level(c, overall), c.errors);
    auto &img = idsp::sharp_cmds(c).level[overall ? LV_OVERALL : LV_MIN];
    put_level(img, FLD(luma_sharpening_level_control, "low"), r->low);
    // The end is the start plus 2^low_delta: low = 100 with delta 4 gives 116, while low = 250
    // with delta 3 gives 258 and is written as 255.
    put_level(img, FLD(luma_sharpening_level_control, "low_0"), level_0(r->low, r->low_delta));
    put_level(img, FLD(luma_sharpening_level_control, "low_delt"), r->low_delta);
    put_level(img, FLD(luma_sharpening_level_control, "low_val"), r->low_strength);
    put_level(img, FLD(luma_sharpening_level_control, "high"), r->high);
    put_level(img, FLD(luma_sharpening_level_control, "high_0"), level_0(r->high, r->high_delta));
    put_level(img, FLD(luma_sharpening_level_control, "high_delta"), r->high_delta);
    put_level(img, FLD(luma_sharpening_level_control, "high_val"), r->high_strength);
    put_level(img, FLD(luma_sharpening_level_control, "base_val"), r->mid_strength);
    idsp::route(img, id);
    return idsp::result(idsp_post.luma_level(img.b), c.errors);
}

}  // namespace

extern "C" int img_dsp_set_sharpening_level_minimum(img_path_id id, idsp_sharp_level *r) { return set_level(id, r, false); }
extern "C" int img_dsp_set_sharpening_level_overall(img_path_id id, idsp_sharp_level *r) { return set_level(id, r, true); }

extern "C" int img_dsp_set_sharpening_max_change(img_path_id id, idsp_max_change *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_sharpening_max_change");
    // Unlike its neighbours this setter takes the high-ISO mode too, as the camera always did.
    if (unknown_mode(c, c.name)) return -1;
    if (!idsp::find(c)) return -1;
    idsp::sharp_param(c).max_change = *r;
    // The digital effect replaces both limits with 255; the caller's values stay stored.
    const bool de = c.in->ch[c.ch].de_value != 0;
    auto &img = idsp::sharp_cmds(c).luma;
    idsp::put(img, FLD(luma_sharpening, "max_change_down"), de ? 255 : r->max_change_down);
    idsp::put(img, FLD(luma_sharpening, "max_change_up"), de ? 255 : r->max_change_up);
    idsp::route(img, id);
    return idsp_post.luma_sharpening(img.b);
}

// Validates and stores the filter, recomputes the FIR tables for it, then refills the luma, edge,
// level and FIR commands and posts them together. Other parameters take part through the stored
// state: the FIR request, the alpha strengths and the directional settings. That makes this call
// the way to reapply them, as img_dsp_set_directional_sharpening does.
extern "C" int img_dsp_set_spatial_filter(img_path_id id, idsp_spatial_filter *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_spatial_filter");
    if (r->mode != 0 && r->mode != 2) {
        log_printf_color(COLOR_RED, "[Error] mode=%d should be one of [0,2] in %s ", int(r->mode), c.name);
        // An unsupported mode is replaced rather than refused: 1 becomes 0 and anything else
        // becomes 2. The correction is written to the caller's structure and counted as an error,
        // and the call goes on.
        r->mode = r->mode == 1 ? 0 : 2;
        c.errors++;
    }
    if (r->mode == 0) {
        idsp::check(c, "[Error]spatial_mode=0 isotropic_strength=%d should be within [0:192] in %s ", r->isotropic_strength, 0, 192);
        idsp::check(c, "[Error]spatial_mode=0 directional_strength=%d should be within [0:192] in %s ", r->directional_strength, 0, 192);
    } else {
        idsp::check(c, "[Error]spatial_mode=2 isotropic_strength=%d should be within [0:256] in %s ", r->isotropic_strength, 0, 256);
        idsp::check(c, "[Error]spatial_mode=2 directional_strength=%d should be within [0:256] in %s ", r->directional_strength, 0, 256);
        idsp::check(c, "[Error]spatial_mode=2 adaptation=%d should be within [0:255] in %s ", r->adaptation, 0, 255);
        idsp::check(c, "[Error]spatial_mode=2 max_change=%d should be within [0:255] in %s ", r->max_change, 0, 255);
        idsp::check(c, "[Error]spatial_mode=2 level_str_adjust_not_T0T1_level_based=%d should be within [0:1] in %s ",
                    r->level_str_adjust_not_T0T1_level_based, 0, 1);
        idsp::check(c, "[Error]spatial_mode=2 level_str_adjust_low=%d should be within [0:255] in %s ", r->level_str_adjust_low, 0, 255);
        idsp::check(c, "[Error]spatial_mode=2 level_str_adjust_low_delta=%d should be within [0:7] in %s ", r->level_str_adjust_low_delta, 0, 7);
        idsp::check(c, "[Error]spatial_mode=2 level_str_adjust_low_strength=%d should be within [0:16] in %s ",
                    r->level_str_adjust_low_strength, 0, 16);
        idsp::check(c, "[Error]spatial_mode=2 level_str_adjust_mid_strength=%d should be within [0:16] in %s ",
                    r->level_str_adjust_mid_strength, 0, 16);
        idsp::check(c, "[Error]spatial_mode=2 level_str_adjust_high=%d should be within [0:255] in %s ", r->level_str_adjust_high, 0, 255);
        idsp::check(c, "[Error]spatial_mode=2 level_str_adjust_high_delta=%d should be within [0:7] in %s ",
                    r->level_str_adjust_high_delta, 0, 7);
        idsp::check(c, "[Error]spatial_mode=2 level_str_adjust_high_strength=%d should be within [0:16] in %s ",
                    r->level_str_adjust_high_strength, 0, 16);
    }
    idsp::check(c, "[Error] edge_threshold=%d should be within [0:256] in %s ", r->edge_threshold, 0, 256);
    idsp::check(c, "[Error] wide_edge_detect=%d should be within [0:8] in %s ", r->wide_edge_detect, 0, 8);
    if (unknown_mode(c, c.name)) return -1;
    if (!idsp::find(c)) return -1;
    idsp_sharp_param &sp = idsp::sharp_param(c);
    // The caller may pass the stored structure itself, in which case there is nothing to copy.
    if (&sp.spatial != r) sp.spatial = *r;
    if (!mode_ok(c, c.name)) return -1;
    idsp_sharp_cmds &ic = idsp::sharp_cmds(c);
    auto &luma = ic.luma;
    auto &fir = ic.fir;
    auto &edge = ic.edge;
    const UW m = IMG_ID_MODE(id);
    if (c.in->ch[c.ch].de_value != 0) {
        const int rv = apply_default_fir(c);
        // For image modes 2 and 4 the default FIR is all that is applied; none of the commands
        // below are posted, and only a negative result is passed on.
        if (m == 2 || m == 4) return idsp::result(rv < 0 ? rv : 0, c.errors);
        idsp::put(luma, FLD(luma_sharpening, "edge_thresh"), 2047);
        idsp::put(luma, FLD(luma_sharpening, "coring_control"), 2);
        idsp::put(luma, FLD(luma_sharpening, "add_in_low_pass"), 0);
        idsp::route(edge, id);
        idsp::route(luma, id);
        idsp::route(fir, id);
        idsp_post.luma_edge(edge.b);
        idsp_post.luma_sharpening(luma.b);
        return idsp::result(idsp_post.luma_fir(fir.b), c.errors);
    }
    // Works directly on the stored FIR request, so a strength above 192 is lowered for good once
    // spatial mode 0 is set: 256 becomes 192 and stays so after a return to mode 2.
    img_dsp_calc_sharpening_fir(id, &sp.fir, r);
    idsp::put(luma, FLD(luma_sharpening, "edge_thresh"), r->edge_threshold);
    // The edge command is written by byte position: the threshold as 16 bits in bytes 0 and 1, the
    // wide-edge value in byte 2.
    wr_le16(edge.b, r->edge_threshold);
    edge.b[2] = r->wide_edge_detect;
    const bool no_strength = r->isotropic_strength == 0 && r->directional_strength == 0;
    idsp::put(luma, FLD(luma_sharpening, "add_in_low_pass"), no_strength);
    // Must follow the calculation above, which turns FIR2 on for spatial mode 2 even when both
    // strengths are zero.
    if (no_strength) idsp::put(fir, F_FIR_EN2, 0);
    idsp::put(luma, FLD(luma_sharpening, "wide_weight"), r->wide_edge_detect);
    // The two weights always share a total of 8: a wide_edge_detect of 3 gives 3 wide and 5
    // narrow. The subtraction is unsigned, so a value above 8 would wrap, hence the [0:8] check.
    idsp::put(luma, FLD(luma_sharpening, "narrow_weight"), 8u - r->wide_edge_detect);
    auto &lv1 = ic.level[LV_1];
    auto &lv11 = ic.level[LV_11];
    UB *alpha = c.tab->alpha[c.ch];
    if (r->mode == 2) {
        // max_change counts in steps of 16: 10 limits the correction to -160..160. The largest
        // permitted value, 255, gives 4080, just inside the -4096..4095 range that the clip fields
        // are held to.
        const int M = 16 * int(r->max_change);
        const int clip_lo = -M > -4096 ? -M : -4096, clip_hi = M < 4095 ? M : 4095;
        // Mode 2 runs with an all-zero alpha table; mode 0 fills it from the stored alpha
        // strengths. Writing it in both cases keeps one mode's table from lingering in the other.
        memset(alpha, 0, sizeof c.tab->alpha[0]);
        idsp::put(luma, FLD(luma_sharpening, "coring_control"), 1);
        idsp::put(luma, FLD(luma_sharpening, "add_in_low_pass"), 1);
        int low, low_d, high, high_d;
        // When the flag is set, the ramps and strengths come straight from the request. Otherwise
        // they are all derived from the single adaptation value through the tables below.
        if (r->level_str_adjust_not_T0T1_level_based) {
            low = r->level_str_adjust_low, low_d = r->level_str_adjust_low_delta;
            high = r->level_str_adjust_high, high_d = r->level_str_adjust_high_delta;
            idsp::put(lv1, FLD(luma_sharpening_level_control, "select"), 1);
            put_level(lv1, FLD(luma_sharpening_level_control, "low_val"), r->level_str_adjust_low_strength);
            put_level(lv1, FLD(luma_sharpening_level_control, "high_val"), r->level_str_adjust_high_strength);
            put_level(lv1, FLD(luma_sharpening_level_control, "base_val"), r->level_str_adjust_mid_strength);
            put_level(lv1, FLD(luma_sharpening_level_control, "area"), 6);
            idsp::put(lv1, FLD(luma_sharpening_level_control, "level_control_clip_low"), UH(clip_lo));
            idsp::put(lv1, FLD(luma_sharpening_level_control, "level_control_clip_low2"), UH(clip_lo));
            idsp::put(lv1, FLD(luma_sharpening_level_control, "level_control_clip_high"), UH(clip_hi));
            idsp::put(lv1, FLD(luma_sharpening_level_control, "level_control_clip_high2"), UH(clip_hi));
        } else {
            // The support points crowd between 240 and 246, where the base strength changes
            // quickly; below 240 each curve is one straight line. Adaptation 120 gives low 120
            // with delta 3, high 127 with delta 2, and strengths 16, 8 and 8 for low, base and
            // high. The ramp ends then come out as 120 + 8 = 128 and 127 + 4 = 131.
            static constexpr int ax[9] = {0, 240, 241, 242, 243, 244, 245, 246, 256};
            static constexpr int y_low[9] = {240, 0, 0, 0, 0, 0, 0, 0, 0}, y_low_d[9] = {3, 3, 2, 1, 1, 1, 1, 1, 1};
            static constexpr int y_high[9] = {244, 11, 4, 4, 4, 4, 4, 4, 4}, y_high_d[9] = {2, 2, 2, 2, 2, 2, 1, 1, 1};
            static constexpr int y_low_v[9] = {16, 16, 16, 16, 16, 16, 16, 16, 16}, y_base[9] = {16, 0, 6, 7, 6, 5, 5, 4, 0};
            static constexpr int y_high_v[9] = {16, 0, 0, 0, 0, 0, 0, 0, 0};
            const int a = r->adaptation;
            low = img_util_interp_linear(9, ax, y_low, a), low_d = img_util_interp_linear(9, ax, y_low_d, a);
            high = img_util_interp_linear(9, ax, y_high, a), high_d = img_util_interp_linear(9, ax, y_high_d, a);
            put_level(lv1, FLD(luma_sharpening_level_control, "low_val"), img_util_interp_linear(9, ax, y_low_v, a));
            put_level(lv1, FLD(luma_sharpening_level_control, "base_val"), img_util_interp_linear(9, ax, y_base, a));
            put_level(lv1, FLD(luma_sharpening_level_control, "high_val"), img_util_interp_linear(9, ax, y_high_v, a));
            put_level(lv1, FLD(luma_sharpening_level_control, "area"), 7);
        }
        put_level(lv1, FLD(luma_sharpening_level_control, "low"), low);
        put_level(lv1, FLD(luma_sharpening_level_control, "low_delt"), low_d);
        put_level(lv1, FLD(luma_sharpening_level_control, "high"), high);
        put_level(lv1, FLD(luma_sharpening_level_control, "high_delta"), high_d);
        put_level(lv1, FLD(luma_sharpening_level_control, "low_0"), level_0(UB(low), UB(low_d)));
        put_level(lv1, FLD(luma_sharpening_level_control, "high_0"), level_0(UB(high), UB(high_d)));
        // Both spatial modes write these two limits, so a narrow range left by mode 2 is opened
        // again to -4096..4095 when mode 0 is set.
        idsp::put(lv11, FLD(luma_sharpening_level_control, "level_control_clip_low2"), UH(clip_lo));
        idsp::put(lv11, FLD(luma_sharpening_level_control, "level_control_clip_high2"), UH(clip_hi));
    } else {
        build_alpha(alpha, sp.alpha_strength);
        idsp::put(luma, FLD(luma_sharpening, "coring_control"), 2);
        // Fixed settings for mode 0, with all three strengths at zero. The ramp ends are written
        // out by hand and must agree with level_0: 10 + 2 = 12 and 20 + 2 = 22 for a delta of 1.
        // Change a start or a delta and its end has to follow.
        static constexpr struct {
            dsp_field f;
            UW v;
        } lv1_mode0[] = {
            {FLD(luma_sharpening_level_control, "low"), 10}, {FLD(luma_sharpening_level_control, "low_0"), 12},
            {FLD(luma_sharpening_level_control, "low_delt"), 1}, {FLD(luma_sharpening_level_control, "low_val"), 0},
            {FLD(luma_sharpening_level_control, "high"), 20}, {FLD(luma_sharpening_level_control, "high_0"), 22},
            {FLD(luma_sharpening_level_control, "high_delta"), 1}, {FLD(luma_sharpening_level_control, "high_val"), 0},
            {FLD(luma_sharpening_level_control, "base_val"), 0}, {FLD(luma_sharpening_level_control, "area"), 6},
        };
        for (const auto &e : lv1_mode0) idsp::put(lv1, e.f, e.v);
        idsp::put(lv11, FLD(luma_sharpening_level_control, "level_control_clip_low2"), UH(-4096));
        idsp::put(lv11, FLD(luma_sharpening_level_control, "level_control_clip_high2"), 4095);
    }
    idsp::clean(alpha, sizeof c.tab->alpha[0]);
    idsp::route(luma, id);
    idsp::route(edge, id);
    idsp::route(lv1, id);
    idsp::route(lv11, id);
    idsp::route(fir, id);
    // The tables are complete and cleaned before the first command is posted. Only the result of
    // the last post, the FIR command, reaches the caller.
    idsp_post.luma_edge(edge.b);
    idsp_post.luma_sharpening(luma.b);
    idsp_post.luma_level(lv1.b);
    idsp_post.luma_level(lv11.b);
    return idsp::result(idsp_post.luma_fir(fir.b), c.errors);
}

// Stores the nine-direction settings and reapplies the spatial filter, whose FIR calculation reads
// them. They show in the kernels only in spatial mode 2 and with the digital effect off.
extern "C" int img_dsp_set_directional_sharpening(img_path_id id, idsp_directional *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_directional_sharpening");
    idsp::check(c, "[Error] enable=%d should be within [0:1] in %s ", r->enable, 0, 1);
    for (int i = 0; i < 9; i++) idsp::check(c, "[Error] iso_strengths[%d]=%d should be within [0:256] in %s ", r->iso_strengths[i], 0, 256, i);
    for (int i = 0; i < 9; i++) idsp::check(c, "[Error] dir_strengths[%d]=%d should be within [0:256] in %s ", r->dir_strengths[i], 0, 256, i);
    for (int i = 0; i < 9; i++) idsp::check(c, "[Error] dir_amounts[%d]=%d should be within [0:256] in %s ", r->dir_amounts[i], 0, 256, i);
    if (!idsp::find(c)) return -1;
    // Kept once per channel, not per image mode, yet only the tables for the mode in id are
    // recomputed by this call.
    c.in->ch[c.ch].dir = *r;
    // Has to precede sharp_param, which picks the parameters by image mode.
    if (IMG_ID_MODE(id) >= IDSP_IMAGE_MODES) return -1;
    // A local copy, because the setter may correct the mode in the structure it is given; it
    // stores the result itself. Range errors counted here are merged with the setter's own result.
    idsp_spatial_filter sp = idsp::sharp_param(c).spatial;
    return idsp::result(img_dsp_set_spatial_filter(id, &sp), c.errors);
}
