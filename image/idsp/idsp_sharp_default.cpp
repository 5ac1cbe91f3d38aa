// Sharpening defaults: the default FIR a channel takes while a digital effect is on, the default
// sharpening slot initialisation writes into every image mode, and the digital-effect presets.
#include <string.h>

#include <zq4/byteorder.h>
#include <zq4/dsp_fir.h>

#include "idsp/fir.h"
#include "idsp_internal.h"

using idsp::call;

namespace {

namespace LS = dsp_wire::luma_sharpening;
namespace LF = dsp_wire::luma_sharpening_fir_config;
namespace LV = dsp_wire::luma_sharpening_level_control;

// A level image's low, low_0, low_delt, low_val, high, high_0, high_delta, high_val, base_val, area.
struct level_vals {
    // Entry i here pairs with LV_F[i] in put_level, so the two arrays share one order and have to
    // be changed together.
    UB v[10];
};
constexpr dsp_field LV_F[10] = {FLD(luma_sharpening_level_control, "low"), FLD(luma_sharpening_level_control, "low_0"),
                                FLD(luma_sharpening_level_control, "low_delt"), FLD(luma_sharpening_level_control, "low_val"),
                                FLD(luma_sharpening_level_control, "high"), FLD(luma_sharpening_level_control, "high_0"),
                                FLD(luma_sharpening_level_control, "high_delta"), FLD(luma_sharpening_level_control, "high_val"),
                                FLD(luma_sharpening_level_control, "base_val"), FLD(luma_sharpening_level_control, "area")};
// The second bound of each ramp is the first plus two to the power of its delta, the rule
// level_image computes. Here 10 + 2^1 gives 12 and 20 + 2^1 gives 22, so a changed delta needs a
// new low_0 or high_0 as well.
constexpr level_vals LEVEL_DEFAULT = {{10, 12, 1, 0, 20, 22, 1, 0, 0, 6}};
constexpr level_vals LEVEL_DEFAULT_10 = {{10, 12, 1, 16, 20, 22, 1, 16, 16, 6}};
constexpr level_vals LEVEL_IMAGE_2 = {{10, 12, 1, 32, 20, 22, 1, 32, 32, 6}};

// Wipes the whole image before filling it, so anything a previous route call left there is gone
// and the image has to be routed again before it is posted, as send_level does.
void put_level(idsp_img<G_LEVEL> &img, UW select, const level_vals &l, bool clips)
{
    memset(img.b, 0, G_LEVEL);
    idsp::put(img, FLD(luma_sharpening_level_control, "select"), select);
    for (int i = 0; i < 10; i++) idsp::put(img, LV_F[i], l.v[i]);
    // The limits span -4096 to 4095, the range of a signed 13-bit value, with the low one stored
    // as its 16-bit pattern 0xf000. Without clips all four limits are written as zero.
    idsp::put(img, FLD(luma_sharpening_level_control, "level_control_clip_low"), clips ? UH(-4096) : 0);
    idsp::put(img, FLD(luma_sharpening_level_control, "level_control_clip_low2"), clips ? UH(-4096) : 0);
    idsp::put(img, FLD(luma_sharpening_level_control, "level_control_clip_high"), clips ? 4095 : 0);
    idsp::put(img, FLD(luma_sharpening_level_control, "level_control_clip_high2"), clips ? 4095 : 0);
}

// Puts only the addresses of the coefficient and coring tables in the image, not their contents.
// The tables therefore have to stay in place for as long as the image is in use, and are filled
// separately.
void fir_image(idsp_img<G_FIR> &img, const idsp_sharp_tables &t)
{
    memset(img.b, 0, G_FIR);
    idsp::put(img, FLD(luma_sharpening_fir_config, "enable_FIR1"), 3);
    idsp::put(img, FLD(luma_sharpening_fir_config, "enable_FIR2"), 0);
    idsp::put(img, FLD(luma_sharpening_fir_config, "fir1_clip_low"), UH(-4096));
    idsp::put(img, FLD(luma_sharpening_fir_config, "fir2_clip_low"), UH(-4096));
    idsp::put(img, FLD(luma_sharpening_fir_config, "fir1_clip_high"), 4095);
    idsp::put(img, FLD(luma_sharpening_fir_config, "fir2_clip_high"), 4095);
    idsp::put(img, FLD(luma_sharpening_fir_config, "coeff_FIR1_addr"), idsp::addr(t.fir1));
    idsp::put(img, FLD(luma_sharpening_fir_config, "coeff_FIR2_addr"), idsp::addr(t.fir2));
    idsp::put(img, FLD(luma_sharpening_fir_config, "coring_table_addr"), idsp::addr(t.coring));
}

// The default images and stored settings of one sharpening set.
void reset_set(idsp_sharp_param &sp, idsp_sharp_cmds &ic, idsp_sharp_tables &t, const UB *alpha, bool pack_coring)
{
    auto &luma = ic.luma;
    memset(luma.b, 0, G_LUMA);
    idsp::put(luma, FLD(luma_sharpening, "enable"), 1);
    idsp::put(luma, FLD(luma_sharpening, "coring_control"), 2);
    idsp::put(luma, FLD(luma_sharpening, "output_shift"), 4);
    idsp::put(luma, FLD(luma_sharpening, "clip_low"), 0);
    idsp::put(luma, FLD(luma_sharpening, "clip_high"), 255);
    idsp::put(luma, FLD(luma_sharpening, "max_change_down"), 255);
    idsp::put(luma, FLD(luma_sharpening, "max_change_up"), 255);
    idsp::put(luma, FLD(luma_sharpening, "narrow_weight"), 8);
    idsp::put(luma, FLD(luma_sharpening, "edge_thresh"), 2047);
    // Both callers pass the first alpha table, so every sharpening set points at the same one and
    // a change to its bytes reaches them all.
    idsp::put(luma, FLD(luma_sharpening, "alpha_table_addr"), idsp::addr(alpha));
    fir_image(ic.fir, t);
    // Clears the stored settings first. Fields not assigned below, such as the FIR settings and
    // the retain level, are left at zero.
    memset(&sp, 0, sizeof sp);
    sp.max_change = {255, 255};
    sp.alpha_strength[0] = sp.alpha_strength[1] = 32;
    sp.spatial.mode = 0;
    sp.spatial.edge_threshold = 255;
    sp.spatial.max_change = 255;
    memset(sp.coring, 8, sizeof sp.coring);
    // Each 32-bit word packs four 5-bit coring entries, so 64 words cover the 256 entries of the
    // stored table. With 8 in each entry the word is 8 + 256 + 8192 + 262144, or 0x42108. Without
    // pack_coring the table bytes stay as they were.
    if (pack_coring)
        for (int k = 0; k < 64; k++) wr_le32(t.coring + 4 * k, 8u | 8u << 5 | 8u << 10 | 8u << 15);
    // These stored values describe the same curves as LEVEL_DEFAULT and LEVEL_DEFAULT_10 without
    // the derived second bounds. Keep them in step with the two images written below, since select
    // 1 of the digital-effect presets sends the stored copies again.
    sp.level_min = {10, 1, 0, 0, 20, 1, 0};
    sp.level_overall = {10, 1, 16, 16, 20, 1, 16};
    put_level(ic.level[LV_MIN], idsp_level_select[LV_MIN], LEVEL_DEFAULT, true);
    put_level(ic.level[LV_OVERALL], idsp_level_select[LV_OVERALL], LEVEL_DEFAULT_10, true);
    put_level(ic.level[LV_11], idsp_level_select[LV_11], LEVEL_DEFAULT, true);
    put_level(ic.level[LV_1], idsp_level_select[LV_1], LEVEL_DEFAULT, true);
    // The edge image is written at raw byte offsets instead of through field descriptors. It
    // repeats the 2047 and 8 that the luma image holds as edge_thresh and narrow_weight.
    wr_le16(ic.edge.b, 2047);
    ic.edge.b[2] = 8;
    // Has to come after the table words are written, because the DSP gets this table by address
    // and not as part of a command.
    idsp::clean(t.coring, sizeof t.coring);
}

// Routing changes the image itself, so it comes last, just before the post. The result of the post
// is passed back unchanged.
int send_level(idsp_img<G_LEVEL> &img, img_path_id id)
{
    idsp::route(img, id);
    return idsp_post.luma_level(img.b);
}

}  // namespace

namespace idsp {

// Works on the stored FIR image and the coefficient table only and posts nothing itself, so the
// caller has to see to it that the DSP is sent the result.
int apply_default_fir(call &c)
{
    idsp_sharp_tables &t = sharp_tables(c);
    auto &img = sharp_cmds(c).fir;
    put(img, FLD(luma_sharpening_fir_config, "enable_FIR1"), 3);
    put(img, FLD(luma_sharpening_fir_config, "enable_FIR2"), 0);
    // Only the last tap is nonzero, and every direction gets the same set, so the filter doesn't
    // depend on the edge direction found. The shift is the one stored for the channel being
    // handled.
    W k[dsp_fir::taps] = {};
    k[dsp_fir::taps - 1] = 255;
    for (int d = 0; d < int(dsp_fir::dirs); d++) img_util_set_fir(t.fir1, d, c.in->ch[c.ch].def_fir_shift, k);
    clean(t.fir1, sizeof t.fir1);
    return 0;
}

// Rebuilds and posts the overall or the minimum level image but leaves the stored level settings
// alone, so the user's own values are still there to be applied again later.
int apply_default_level(call &c, bool overall)
{
    auto &img = sharp_cmds(c).level[overall ? LV_OVERALL : LV_MIN];
    put_level(img, idsp_level_select[overall ? LV_OVERALL : LV_MIN], overall ? LEVEL_DEFAULT_10 : LEVEL_DEFAULT, true);
    return send_level(img, c.id);
}

}  // namespace idsp

extern "C" int img_dsp_reset_sharpening_fir(img_path_id id)
{
    call c;
    idsp::begin(c, id, "img_dsp_reset_sharpening_fir");
    // The mode is checked before the lookup, because it later selects the set whose image and
    // table are rewritten.
    if (IMG_ID_MODE(id) >= IDSP_IMAGE_MODES || !idsp::find(c)) return -1;
    return idsp::apply_default_fir(c);
}

extern "C" int img_dsp_reset_sharpening(img_path_id id)
{
    call c;
    idsp::begin(c, id, "img_dsp_reset_sharpening");
    if (!idsp::find(c)) return -1;
    // The first two strengths match the 32s that reset_set stores as alpha_strength. Change both
    // places together, or the stored settings no longer describe the tables.
    static constexpr UB alpha_strength[4] = {32, 32, 0, 0};
    for (auto &a : c.tab->alpha) {
        memset(a, 0, sizeof a);
        idsp::build_alpha(a, alpha_strength);
        idsp::clean(a, sizeof a);
    }
    // Only modes 0 and 1 have their coring table packed here; the other modes get images and
    // stored settings but keep their table bytes.
    for (unsigned m = 0; m < IDSP_IMAGE_MODES; m++)
        reset_set(c.in->sharp0[m], c.cmd->sharp0[m], c.tab->sharp[m], c.tab->alpha[0], m <= 1);
    // The sharp1 set uses the table slot just past those of the image modes, so the table array
    // needs IDSP_IMAGE_MODES + 1 entries.
    reset_set(c.in->sharp1, c.cmd->sharp1, c.tab->sharp[IDSP_IMAGE_MODES], c.tab->alpha[0], true);
    idsp_directional &d = c.in->ch[0].dir;
    d.enable = 0;
    for (int i = 0; i < 9; i++) {
        // Entry 0 gets a higher strength than the other eight, 220 against 192 for the directional
        // and 180 for the isotropic strengths. Directional sharpening itself stays off until
        // enable is set.
        d.dir_strengths[i] = i == 0 ? 220 : 192;
        d.iso_strengths[i] = i == 0 ? 220 : 180;
        d.dir_amounts[i] = 128;
    }
    // The nine directional filters of the image modes this slot serves.
    const UW theme = IMG_ID_THEME(id);
    static constexpr UW modes0[] = {0, 1, 2, 4}, modes7[] = {1, 2, 4}, modes_other[] = {0};
    const UW *modes = theme == 0 ? modes0 : theme == 7 ? modes7 : modes_other;
    // These counts are the lengths of the three mode lists above and must follow any change to
    // them, or the loop skips a mode or reads past the end.
    const unsigned n = theme == 0 ? 4 : theme == 7 ? 3 : 1;
    for (unsigned i = 0; i < n; i++) {
        // Clears the low four bits and bits 16 to 23 of the id, then puts the mode in the low
        // bits. With mode 4, id 0x01020031 becomes 0x01000034.
        const img_path_id mid = (id & ~0x00ff000fu) | modes[i];
        idsp_sharp_param &sp = c.in->sharp0[modes[i]];
        // Runs after the reset_set calls because it works from the FIR and spatial settings they
        // have just stored. Its result isn't looked at.
        img_dsp_calc_sharpening_fir(mid, &sp.fir, &sp.spatial);
    }
    return 0;
}

// Selects 1 to 5 and 11 are accepted. The select and the theme are checked before any state is
// touched, so a refused call changes nothing. The results of the setters called below are ignored,
// so 0 doesn't prove that each of them succeeded.
extern "C" int img_dsp_set_sharpening_for_digital_effect(img_path_id id, UW select)
{
    if (!(select >= 1 && select <= 5) && select != 11) {
        log_printf_color(COLOR_RED, "Error: img_dsp_set_sharpening_for_digital_effect undefined select %d", int(select));
        return -1;
    }
    const UW mode = IMG_ID_MODE(id), theme = IMG_ID_THEME(id);
    // Theme 0 passes only with mode 9; any other theme passes with any mode that clears the range
    // check below.
    if (mode != 9 && theme == 0) {
        log_printf_color(COLOR_RED, "Error: theme_id %d. img_dsp_set_sharpening_for_digital_effect only can be issued for Digital effect",
                         int(theme));
        return -1;
    }
    call c;
    idsp::begin(c, id, "img_dsp_set_sharpening_for_digital_effect");
    if (mode >= IDSP_IMAGE_MODES || !idsp::find(c)) return -1;
    // Selects 5 and 11 write channel 0's images of the image mode whichever channel is named.
    idsp_sharp_cmds &ic = (select == 5 || select == 11) ? c.cmd->sharp0[mode] : idsp::sharp_cmds(c);
    idsp_sharp_param &sp = idsp::sharp_param(c);
    auto &blend = c.cmd->blend;
    switch (select) {
    case 1: {
        // Prepares the images of modes 0 to 3 and of sharp1 in memory. Only the blend image and
        // the named channel's level image are posted directly; the other settings go out through
        // the setters at the end.
        for (unsigned k = 0; k < 5; k++) {
            idsp_sharp_cmds &s = k < 4 ? c.cmd->sharp0[k] : c.cmd->sharp1;
            idsp::put(s.luma, FLD(luma_sharpening, "enable"), 1);
            idsp::put(s.luma, FLD(luma_sharpening, "max_change_down_center"), 255);
            idsp::put(s.luma, FLD(luma_sharpening, "max_change_up_center"), 255);
            idsp::put(s.luma, FLD(luma_sharpening, "edge_thresh"), 2047);
            idsp::put(s.fir, FLD(luma_sharpening_fir_config, "enable_FIR2"), 0);
            idsp::put(s.fir, FLD(luma_sharpening_fir_config, "add_in_non_alpha1"), 0);
            idsp::put(s.fir, FLD(luma_sharpening_fir_config, "add_in_alpha1"), 1);
            put_level(s.level[LV_2], 2, LEVEL_IMAGE_2, true);
        }
        memset(blend.b, 0, G_BLEND);
        idsp::put(blend, FLD(luma_sharpening_blend_control, "edge_threshold1"), 8);
        idsp::put(blend, FLD(luma_sharpening_blend_control, "dir_threshold1"), 1);
        idsp::route(blend, id);
        idsp_post.luma_blend(blend.b);
        send_level(idsp::sharp_cmds(c).level[LV_2], id);
        // The setters get a copy, so their arguments stay fixed even if they update the stored
        // record while reading them.
        idsp_sharp_param keep = sp;
        img_dsp_set_sharpening_coring(id, keep.coring);
        img_dsp_set_sharpening_fir(id, &keep.fir);
        img_dsp_set_sharpening_level_minimum(id, &keep.level_min);
        img_dsp_set_sharpening_level_overall(id, &keep.level_overall);
        img_dsp_set_sharpening_max_change(id, &keep.max_change);
        img_dsp_set_sharpening_signal_retain_level(id, keep.retain_level);
        return 0;
    }
    case 2: case 3: case 4: {
        UB coring[256] = {};
        img_dsp_set_sharpening_coring(id, coring);
        img_dsp_set_sharpening_signal_retain_level(id, 0);
        // Set before the FIR, so that spatial mode 2 is in place when the FIR is worked out;
        // select 11 arranges the same thing by hand.
        idsp_spatial_filter spf = {};
        spf.mode = 2;
        img_dsp_set_spatial_filter(id, &spf);
        idsp_fir fir = {};
        // The three selects differ only in FIR strength and chroma radius: 128 and 32 for select
        // 2, 128 and 64 for select 3, 256 and 128 for select 4.
        fir.fir_strength = select == 4 ? 256 : 128;
        img_dsp_set_sharpening_fir(id, &fir);
        idsp_max_change mc = {255, 255};
        img_dsp_set_sharpening_max_change(id, &mc);
        idsp_sharp_level lmin = {0, 1, 0, 0, 180, 5, 0}, lall = {10, 5, 16, 16, 254, 0, 16};
        img_dsp_set_sharpening_level_minimum(id, &lmin);
        img_dsp_set_sharpening_level_overall(id, &lall);
        idsp_directional dir = {};
        img_dsp_set_directional_sharpening(id, &dir);
        idsp_chroma_filter cf = {};
        cf.enable = 1;
        cf.noise_level[0] = cf.noise_level[1] = 255;
        cf.extent_fine[0] = cf.extent_fine[1] = 255;
        cf.radius = select == 2 ? 32 : select == 3 ? 64 : 128;
        img_dsp_set_chroma_filter(id, &cf);
        return 0;
    }
    case 5: {
        idsp_cmd_set *s0;
        // If slot 0 can't be had the call still returns 0, with nothing changed or sent.
        if (get_input_param(0, nullptr, &s0) < 0) return 0;
        // Copies slot 0's whole high-ISO luma image, so enable has to be cleared and the image
        // routed for this id after the copy; done earlier, both would be overwritten.
        memcpy(ic.luma.b, s0->sharp0[IDSP_HIGH_ISO_MODE].luma.b, G_LUMA);
        idsp::put(ic.luma, FLD(luma_sharpening, "enable"), 0);
        idsp::route(ic.luma, id);
        idsp_post.luma_sharpening(ic.luma.b);
        return 0;
    }
    default: {   // 11
        auto &luma = ic.luma;
        idsp::put(luma, FLD(luma_sharpening, "group_index"), 0);
        idsp::put(luma, FLD(luma_sharpening, "enable"), 1);
        idsp::put(luma, FLD(luma_sharpening, "abs"), 1);
        idsp::put(luma, FLD(luma_sharpening, "max_change_down"), 255);
        idsp::put(luma, FLD(luma_sharpening, "max_change_up"), 255);
        idsp::put(luma, FLD(luma_sharpening, "edge_thresh"), 2047);
        idsp::route(luma, id);
        idsp_post.luma_sharpening(luma.b);
        UB coring[256];
        // The lower 128 entries are zero and the upper 128 are 31, the largest value a 5-bit
        // packed coring entry can hold.
        memset(coring, 0, 128);
        memset(coring + 128, 31, 128);
        img_dsp_set_sharpening_coring(id, coring);
        idsp::put(ic.fir, FLD(luma_sharpening_fir_config, "group_index"), 0);
        idsp::put(ic.fir, FLD(luma_sharpening_fir_config, "enable_FIR1"), 3);
        idsp::put(ic.fir, FLD(luma_sharpening_fir_config, "enable_FIR2"), 0);
        idsp::put(ic.fir, FLD(luma_sharpening_fir_config, "add_in_non_alpha1"), 0);
        idsp::put(ic.fir, FLD(luma_sharpening_fir_config, "add_in_alpha1"), 1);
        idsp_fir fir = {};
        fir.fir_strength = -1;
        // Nine coefficients of -5 and one of 240 add up to 195.
        for (int i = 0; i < 9; i++) fir.coeff[i] = -5;
        fir.coeff[9] = 240;
        // The FIR setter has no mode argument, so mode 2 reaches it through the stored settings.
        // The old mode is put back at once so that later calls still see the user's choice.
        const UB keep_mode = sp.spatial.mode;
        sp.spatial.mode = 2;   // for this call only
        img_dsp_set_sharpening_fir(id, &fir);
        sp.spatial.mode = keep_mode;
        memset(blend.b, 0, G_BLEND);
        idsp::route(blend, id);
        idsp_post.luma_blend(blend.b);
        // Unlike select 1, this leaves the four clip fields at zero.
        put_level(ic.level[LV_2], 2, LEVEL_IMAGE_2, false);
        send_level(ic.level[LV_2], id);
        img_dsp_set_sharpening_signal_retain_level(id, 0);
        idsp_sharp_level lall = {0, 0, 16, 16, 254, 0, 16}, lmin = {0, 0, 0, 0, 254, 0, 0};
        img_dsp_set_sharpening_level_overall(id, &lall);
        img_dsp_set_sharpening_level_minimum(id, &lmin);
        return 0;
    }
    }
}

// Builders of sharpening command images for the still-ISO chains: `work` is the chain's work
// record (word n at byte 4n), `out` a command (with flag 0 its code is written first).
namespace {

// Reads the word as signed, which img_util_level_image_2 relies on to tell a negative word 7.
W word(const UB *work, int n) { return W(rd_le32(work + 4 * n)); }

void put_cmd(UB *out, const dsp_field &f, W v) { dsp_field_put(out, f, UW(v), 0); }

// Unlike put_level, this doesn't clear the output first, so bytes outside the fields below keep
// their old contents. With a nonzero flag the command code is not written and has to be there
// already.
void level_image(UB *out, UW select, int low, int low_d, int low_v, int base, int high, int high_d, int high_v, int area, int flag)
{
    namespace L = dsp_wire::luma_sharpening_level_control;
    auto lim = [](int64_t v) { return W(v < 0 ? 0 : v > 255 ? 255 : v); };
    // The exponent is held to 0 to 7, which keeps the shift valid and the ramp between 1 and 128
    // wide. A low of 10 with delta 1 gives 12; a high of 200 with delta 7 gives 328, which lim
    // cuts to 255.
    auto pow2 = [](int d) { return int64_t(1) << (d < 0 ? 0 : d > 7 ? 7 : d); };
    if (flag == 0) wr_le32(out, L::code);
    put_cmd(out, FLD(luma_sharpening_level_control, "group_index"), 0);
    put_cmd(out, FLD(luma_sharpening_level_control, "select"), W(select));
    put_cmd(out, FLD(luma_sharpening_level_control, "low"), lim(low));
    put_cmd(out, FLD(luma_sharpening_level_control, "low_0"), lim(low + pow2(low_d)));
    put_cmd(out, FLD(luma_sharpening_level_control, "low_delt"), lim(low_d));
    put_cmd(out, FLD(luma_sharpening_level_control, "low_val"), lim(low_v));
    put_cmd(out, FLD(luma_sharpening_level_control, "high"), lim(high));
    put_cmd(out, FLD(luma_sharpening_level_control, "high_0"), lim(high + pow2(high_d)));
    put_cmd(out, FLD(luma_sharpening_level_control, "high_delta"), lim(high_d));
    put_cmd(out, FLD(luma_sharpening_level_control, "high_val"), lim(high_v));
    put_cmd(out, FLD(luma_sharpening_level_control, "base_val"), lim(base));
    put_cmd(out, FLD(luma_sharpening_level_control, "area"), area);
    put_cmd(out, FLD(luma_sharpening_level_control, "level_control_clip_low"), UH(-4096));
    put_cmd(out, FLD(luma_sharpening_level_control, "level_control_clip_low2"), UH(-4096));
    put_cmd(out, FLD(luma_sharpening_level_control, "level_control_clip_high"), 4095);
    put_cmd(out, FLD(luma_sharpening_level_control, "level_control_clip_high2"), 4095);
}

// Reads seven consecutive bytes starting at byte offset at. The fourth, mid_strength, becomes
// base_val, which level_image takes ahead of the high values.
void level_record(const UB *work, unsigned at, UW select, int area, int flag, UB *out)
{
    const UB *l = work + at;   // low, low_delta, low_strength, mid_strength, high, high_delta, high_strength
    level_image(out, select, l[0], l[1], l[2], l[3], l[4], l[5], l[6], area, flag);
}

}  // namespace

extern "C" void img_util_blend_image(const UB *work, int flag, UB *out)
{
    namespace B = dsp_wire::luma_sharpening_blend_control;
    if (flag == 0) wr_le32(out, B::code);
    put_cmd(out, FLD(luma_sharpening_blend_control, "group_index"), 0);
    put_cmd(out, FLD(luma_sharpening_blend_control, "enable"), 5);
    // Falls from 32 to 0 as word 11 rises from 0 to 256; 64 gives 24. The division drops the
    // remainder, so 250 already gives 0.
    put_cmd(out, FLD(luma_sharpening_blend_control, "edge_threshold_multiplier"), (256 - word(work, 11)) / 8);
    put_cmd(out, FLD(luma_sharpening_blend_control, "iso_threshold_multiplier"), 0);
    put_cmd(out, FLD(luma_sharpening_blend_control, "edge_threshold0"), 0);
    put_cmd(out, FLD(luma_sharpening_blend_control, "edge_threshold1"), 8);
    put_cmd(out, FLD(luma_sharpening_blend_control, "dir_threshold0"), 0);
    put_cmd(out, FLD(luma_sharpening_blend_control, "dir_threshold1"), 1);
    put_cmd(out, FLD(luma_sharpening_blend_control, "iso_threshold0"), 8 * word(work, 5));
    put_cmd(out, FLD(luma_sharpening_blend_control, "iso_threshold1"), 8 * word(work, 6));
}

extern "C" void img_util_level_image_2(const UB *work, int flag, UB *out)
{
    const W w7 = word(work, 7);
    const int area = word(work, 14) == 2 ? 1 : 6;
    // The sign of word 7 picks the curve and its magnitude gives the low bound. With -20 the low
    // bound is 20 and all three strengths are 48, a flat curve; with 20 they are 0, 32 and 96,
    // rising with the level. Zero takes the rising curve.
    if (w7 < 0)
        level_image(out, 2, -w7 & 0xff, word(work, 8) & 0xff, 48, 48, word(work, 9) & 0xff, word(work, 10) & 0xff, 48, area, flag);
    else
        level_image(out, 2, w7 & 0xff, word(work, 8) & 0xff, 0, 32, word(work, 9) & 0xff, word(work, 10) & 0xff, 96, area, flag);
}

// The record starts at byte 72, which is word 18, and ends at byte 78, clear of the one
// img_util_level_image_8 reads from byte 84.
extern "C" void img_util_level_image_10(const UB *work, int flag, UB *out) { level_record(work, 72, 10, 6, flag, out); }

extern "C" void img_util_level_image_8(const UB *work, int flag, UB *out)
{
    // Any nonzero word 14 gives area 2 here, while img_util_level_image_2 tests the same word for
    // exactly 2 and then uses area 1. Both fall back to 6.
    level_record(work, 84, 8, word(work, 14) != 0 ? 2 : 6, flag, out);
}
