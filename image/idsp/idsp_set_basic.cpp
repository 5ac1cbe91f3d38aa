// The setters whose command body is a copy, a scale or a small derivation of their record:
// leakage, anti-aliasing, vignette, GbGr mismatch, RGB-to-YUV, chroma scale, demosaic, resampler,
// MCTF global motion and the video HDR control record.
#include <string.h>

#include <zq4/byteorder.h>

#include "idsp_internal.h"


using idsp::call;

namespace {

// Mode id 1: image mode 1, channel 0, theme 0, stage 0.
constexpr img_path_id ID_STORE_ONLY = 1;

// GbGr fields of CFA_NOISE_FILTER after thresh_fine_blue (body offsets, 16-bit each).
constexpr unsigned CFAN_GRGB_ENABLE = 24, CFAN_GRGB_WIDE = 26, CFAN_GRGB_REJECT = 28;
// DEMOASIC_FILTER's activity_difference_thresh (body offset, 16-bit).
constexpr unsigned DEMO_ACT_DIFF = 4;

// Takes 64 bits so that a product can be compared with its limit before it is narrowed.
UW cap(uint64_t v, UW hi) { return v > hi ? hi : UW(v); }

}  // namespace

// The stored record keeps the request as given, while the body may be overridden because of the
// anti-aliasing strength. img_dsp_set_anti_aliasing calls back here with that stored record, so a
// request to disable takes effect once the strength returns to 0.
extern "C" int img_dsp_set_cfa_leakage_filter(img_path_id id, idsp_cfa_leakage *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_cfa_leakage_filter");
    idsp::check(c, "[Error] enable=%d should be within [0:1] in %s ", r->enable, 0, 1);
    idsp::check(c, "[Error] alpha_rr=%d should be within [-128:127] in %s ", r->alpha_rr, -128, 127);
    idsp::check(c, "[Error] alpha_rb=%d should be within [-128:127] in %s ", r->alpha_rb, -128, 127);
    idsp::check(c, "[Error] alpha_br=%d should be within [-128:127] in %s ", r->alpha_br, -128, 127);
    idsp::check(c, "[Error] alpha_bb=%d should be within [-128:127] in %s ", r->alpha_bb, -128, 127);
    idsp::check(c, "[Error] saturation_level=%d should be within [0:16383] in %s ", r->saturation_level, 0, 16383);
    if (!idsp::find(c)) return -1;
    idsp_chan_param &p = c.in->ch[c.ch];
    // The caller may pass the stored record itself, and then there is nothing to copy.
    if (&p.leak != r) p.leak = *r;
    auto &img = c.cmd->ch[c.ch].leak;
    // While anti-aliasing is on, a disabled leakage filter stays enabled with no leakage.
    const bool keep_on = p.aa_strength != 0 && r->enable == 0;
    idsp::put(img, FLD(cfa_domain_leakage_filter, "enable"), keep_on ? 1 : r->enable);
    // The cast keeps the low byte of a signed alpha, so -3 goes into the field as 253.
    idsp::put(img, FLD(cfa_domain_leakage_filter, "alpha_rr"), keep_on ? 0 : UB(r->alpha_rr));
    idsp::put(img, FLD(cfa_domain_leakage_filter, "alpha_rb_duration"), keep_on ? 0 : UB(r->alpha_rb));
    idsp::put(img, FLD(cfa_domain_leakage_filter, "alpha_br"), keep_on ? 0 : UB(r->alpha_br));
    idsp::put(img, FLD(cfa_domain_leakage_filter, "alpha_bb"), keep_on ? 0 : UB(r->alpha_bb));
    // While the filter is only kept on for anti-aliasing, the field keeps the level an earlier
    // call left in the body.
    if (!keep_on) idsp::put(img, FLD(cfa_domain_leakage_filter, "saturation_level"), r->saturation_level);
    idsp::route(img, id);
    return idsp::result(idsp_post.leakage(img.b), c.errors);
}

extern "C" int img_dsp_set_anti_aliasing(img_path_id id, UB strength)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_anti_aliasing");
    idsp::check(c, "[Error] strength=%d should be within [0:3] in %s \n", strength, 0, 3);
    if (!idsp::find(c)) return -1;
    idsp_chan_param &p = c.in->ch[c.ch];
    // Must be stored before the leakage setter runs below, since that reads the strength to decide
    // whether a disabled filter stays on.
    p.aa_strength = strength;
    auto &img = c.cmd->ch[c.ch].aa;
    // Strengths 0 and 1 share both values, so only the enable field tells them apart. Strength 3
    // raises the threshold to 8000 and lowers the shift to 2.
    static constexpr UW threshold[4] = {3200, 3200, 3200, 8000}, shift[4] = {4, 4, 3, 2};
    idsp::put(img, FLD(anti_aliasing, "enable"), strength != 0);
    idsp::put(img, FLD(anti_aliasing, "threshold"), threshold[strength]);
    idsp::put(img, FLD(anti_aliasing, "shift"), shift[strength]);
    idsp::route(img, id);
    // This result is the one returned; the result of the leakage command that follows is dropped.
    const int rv = idsp_post.anti_aliasing(img.b);
    // The leakage filter's body depends on the strength.
    img_dsp_set_cfa_leakage_filter(id, &p.leak);
    return idsp::result(rv, c.errors);
}

// The body carries the caller's table addresses as they are. The gain tables are neither copied
// nor cleaned here, so preparing their contents is up to the caller.
extern "C" int img_dsp_set_vignette_compensation(img_path_id id, idsp_vignette *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_vignette_compensation");
    idsp::check(c, "[Error] enable %d should be within [0:1] in %s", r->enable, 0, 1);
    idsp::check(c, "[Error] gain_shift %d should be within [0:3] in %s", r->gain_shift, 0, 3);
    if (!idsp::find(c)) return -1;
    idsp_chan_param &p = c.in->ch[c.ch];
    if (&p.vig != r) p.vig = *r;
    auto &img = c.cmd->ch[c.ch].vig;
    idsp::put(img, FLD(vignette_compensation, "enable"), r->enable);
    // A request of 0 to 3 becomes 7 to 10 in the command.
    idsp::put(img, FLD(vignette_compensation, "gain_shift"), r->gain_shift + 7u);
    idsp::put(img, FLD(vignette_compensation, "tile_gain_addr"), r->tile_gain_addr);
    idsp::put(img, FLD(vignette_compensation, "tile_gain_addr_green_even"), r->tile_gain_addr_green_even);
    idsp::put(img, FLD(vignette_compensation, "tile_gain_addr_green_odd"), r->tile_gain_addr_green_odd);
    idsp::put(img, FLD(vignette_compensation, "tile_gain_addr_blue"), r->tile_gain_addr_blue);
    idsp::route(img, id);
    return idsp::result(idsp_post.vignette(img.b), c.errors);
}

// Uses the same command body as idsp::send_cfa_noise. Three 16-bit words change here and the rest
// goes out as the last noise build left it, so each call also resends the current noise settings.
extern "C" int img_dsp_set_gbgr_mismatch(img_path_id id, idsp_gbgr *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_gbgr_mismatch");
    idsp::check(c, "[Error] narrow_enable=%d should be within [0:1] in %s ", r->narrow_enable, 0, 1);
    idsp::check(c, "[Error] wide_enable=%d should be within [0:1] in %s ", r->wide_enable, 0, 1);
    idsp::check(c, "[Error] wide_thresh=%d should be within [0:256] in %s ", r->wide_thresh, 0, 256);
    idsp::check(c, "[Error] wide_safety=%d should be within [0:256] in %s ", r->wide_safety, 0, 256);
    if (!idsp::find(c)) return -1;
    c.in->ch[c.ch].gbgr = *r;
    auto &img = c.cmd->ch[c.ch].cfan;
    // Narrow is bit 0 and wide is bit 1, so both together give 3.
    wr_le16(img.b + CFAN_GRGB_ENABLE, r->narrow_enable + 2u * r->wide_enable);
    // A threshold of 100 becomes 12800. The top request of 256 would give 32768, one past the
    // limit, and is held at 32767.
    wr_le16(img.b + CFAN_GRGB_WIDE, cap(uint64_t(r->wide_thresh) * 128, 32767));
    wr_le16(img.b + CFAN_GRGB_REJECT, cap(uint64_t(r->wide_safety) * 128, 32767));
    idsp::route(img, id);
    return idsp::result(idsp_post.cfa_noise(img.b), c.errors);
}

extern "C" int img_dsp_set_rgb_to_yuv_matrix(img_path_id id, idsp_rgb2yuv *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_rgb_to_yuv_matrix");
    for (int i = 0; i < 9; i++)
        idsp::check(c, "[Error] matrix_values[%d]=%d should be within [-4096:4095] in %s ", r->matrix_values[i], -4096, 4095, i);
    idsp::check(c, "[Error] y_offset=%d should be within [-1024:1023] in %s ", r->y_offset, -1024, 1023);
    idsp::check(c, "[Error] u_offset=%d should be within [-256:255] in %s ", r->u_offset, -256, 255);
    idsp::check(c, "[Error] v_offset=%d should be within [-256:255] in %s ", r->v_offset, -256, 255);
    if (!idsp::find(c)) return -1;
    idsp_chan_param &p = c.in->ch[c.ch];
    p.y2r = *r;
    // The scaling below works on a copy, so the stored matrix stays as requested and repeated
    // calls do not scale it twice.
    idsp_rgb2yuv m = *r;
    if (p.de_value != 0) {
        // A digital effect scales the luma row down by its value.
        const int d = p.de_value;
        // The division truncates towards zero: with an effect value of 2, 1001 becomes 500 and
        // -1001 becomes -500. Entries 3 to 8, the chroma rows, are left alone.
        for (int i = 0; i < 3; i++) m.matrix_values[i] = H(m.matrix_values[i] / d);
        // Adding half the divisor rounds a positive offset to the nearest value: 16 with an effect
        // value of 3 gives (16 + 1) / 3 = 5. The limit of 0 to 255 applies only in this branch;
        // without an effect the offset is sent as requested.
        const int y = (m.y_offset + d / 2) / d;
        m.y_offset = H(y < 0 ? 0 : y > 255 ? 255 : y);
    }
    auto &img = c.cmd->ch[c.ch].y2r;
    idsp::put(img, FLD(rgb_to_yuv_setup, "group_index"), 0);
    // The matrix fields follow one another in the field table. A negative coefficient goes in as
    // its 16-bit two's complement, -1 as 65535.
    for (unsigned i = 0; i < dsp_wire::rgb_to_yuv_setup::matrix_count; i++)
        idsp::put(img, dsp_wire::rgb_to_yuv_setup::fields[dsp_wire::rgb_to_yuv_setup::matrix_first + i], UH(m.matrix_values[i]));
    idsp::put(img, dsp_wire::rgb_to_yuv_setup::y_offset, UH(m.y_offset));
    idsp::put(img, dsp_wire::rgb_to_yuv_setup::u_offset, UH(m.u_offset));
    idsp::put(img, dsp_wire::rgb_to_yuv_setup::v_offset, UH(m.v_offset));
    idsp::route(img, id);
    return idsp::result(idsp_post.rgb_to_yuv(img.b), c.errors);
}

extern "C" int img_dsp_set_chroma_scale(img_path_id id, idsp_chroma_scale *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_chroma_scale");
    idsp::check(c, "[Error] enable=%d should be within [0:2] in %s ", r->enable, 0, 2);
    for (int i = 0; i < 128; i++)
        idsp::check(c, "[Error] gain_curve[%d]=%d should be within [0:4095] in %s ", r->gain_curve[i], 0, 4095, i);
    if (!idsp::find(c)) return -1;
    c.in->ch[c.ch].cscale = *r;
    auto &img = c.cmd->ch[c.ch].cscale;
    UB *table = c.tab->cscale[c.ch];
    // The command carries an address, not the curve, so the curve is copied into this channel's
    // own table of 128 little-endian 16-bit entries.
    for (int i = 0; i < 128; i++) wr_le16(table + 2 * i, r->gain_curve[i]);
    idsp::clean(table, sizeof c.tab->cscale[0]);
    // u_weight_0..2, v_weight_0..2 by the requested enable.
    static constexpr int16_t weights[3][6] = {{0, -44, 228, 180, -92, 0}, {0, -44, 227, 179, -91, 0}, {0, -27, 255, 230, -68, 0}};
    static constexpr dsp_field wf[6] = {FLD(chroma_scale, "u_weight_0"), FLD(chroma_scale, "u_weight_1"),
                                        FLD(chroma_scale, "u_weight_2"), FLD(chroma_scale, "v_weight_0"),
                                        FLD(chroma_scale, "v_weight_1"), FLD(chroma_scale, "v_weight_2")};
    idsp::put(img, FLD(chroma_scale, "group_index"), 0);
    // Requests 1 and 2 both send 1 here; what separates them is the row of weights chosen below.
    idsp::put(img, FLD(chroma_scale, "enable"), r->enable != 0);
    idsp::put(img, FLD(chroma_scale, "make_legal"), 1);
    for (int i = 0; i < 6; i++) idsp::put(img, wf[i], UH(weights[r->enable][i]));
    idsp::put(img, FLD(chroma_scale, "gain_curver_addr"), idsp::addr(table));
    // The test is on the whole id, not on IMG_ID_MODE. By this point the record, the gain table
    // and the body are filled in, so these ids return 0 with everything built and nothing routed
    // or sent.
    if (id >= 5 && id <= 7) return 0;   // the quick-view modes build only
    idsp::route(img, id);
    return idsp::result(idsp_post.chroma_scale(img.b), c.errors);
}

extern "C" int img_dsp_set_demoasic(img_path_id id, idsp_demosaic *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_demoasic");
    idsp::check(c, "[Error] activity_thresh=%d should be within [0:31] in %s ", r->activity_thresh, 0, 31);
    idsp::check(c, "[Error] activity_difference_thresh=%d should be within [0:16383] in %s ", r->activity_difference_thresh, 0, 16383);
    idsp::check(c, "[Error] grad_clip_thresh=%d should be within [0:4095] in %s ", r->grad_clip_thresh, 0, 4095);
    idsp::check(c, "[Error] grad_noise_thresh=%d should be within [0:4095] in %s ", r->grad_noise_thresh, 0, 4095);
    if (!idsp::find(c)) return -1;
    c.in->ch[c.ch].demo = *r;
    auto &img = c.cmd->ch[c.ch].demo;
    idsp::put(img, FLD(demoasic_filter, "activity_thresh"), r->activity_thresh);
    // This field is written by its body offset as a little-endian 16-bit value, not through the
    // field table.
    wr_le16(img.b + DEMO_ACT_DIFF, r->activity_difference_thresh);
    idsp::put(img, FLD(demoasic_filter, "grad_clip_thresh"), r->grad_clip_thresh);
    idsp::put(img, FLD(demoasic_filter, "grad_noise_thresh"), r->grad_noise_thresh);
    idsp::route(img, id);
    return idsp::result(idsp_post.demosaic(img.b), c.errors);
}

// Makes no range checks and returns the result of the send as it is, so a caller sees a failure of
// the fallback directly.
extern "C" int img_dsp_set_resampler_coef_adj(img_path_id id, idsp_resampler *r)
{
    call c;
    idsp::begin(c, id, "img_dsp_set_resampler_coef_adj");
    if (!idsp::find(c)) return -1;
    c.in->ch[c.ch].resamp = *r;
    auto &img = c.cmd->ch[c.ch].resamp;
    idsp::put(img, FLD(resampler_coeff_adjust, "control_flag"), r->control_flag);
    idsp::put(img, FLD(resampler_coeff_adjust, "resampler_select"), r->resampler_select);
    idsp::put(img, FLD(resampler_coeff_adjust, "mode"), r->mode);
    idsp::route(img, id);
    const int rv = idsp_post.resampler(img.b);
    // A chip whose IAV layer has no entry for it takes the command from the builder directly.
    return rv < 0 ? idsp_post.resampler_direct(img.b) : rv;
}

// Turns one of six presets into a full record and hands it to img_dsp_set_resampler_coef_adj,
// which stores and sends it. Index 4, for example, selects the values 1 and 66.
extern "C" int img_dsp_set_resampler_strength(img_path_id id, UW index)
{
    static constexpr idsp_resampler by_index[6] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 66, 0}, {1, 66, 0}, {2, 66, 0}};
    // Rejected before the table is read, so nothing is stored or sent for an index of 6 or more.
    if (index >= 6) {
        log_printf_color(COLOR_RED, "Error: resampler strength %u should be within [0:5] in %s", unsigned(index),
                         "img_dsp_set_resampler_strength");
        return -1;
    }
    idsp_resampler r = by_index[index];
    // Replaces the preset's mode: 0 for image mode 0 and 1 for any other image mode.
    r.mode = IMG_ID_MODE(id) != 0;
    return img_dsp_set_resampler_coef_adj(id, &r);
}

// The motion vector is not kept per mode or channel: the id is ignored and the record goes into
// slot 0.
extern "C" int img_dsp_set_mctf_gmv(img_path_id id, idsp_mctf_gmv *r)
{
    (void)id;
    idsp_input_param *in;
    if (get_input_param(0, &in, nullptr) < 0) return -1;
    // Stores the vector as requested; the limits below affect only what is sent.
    in->gmv = *r;
    auto lim = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
    // x takes the low 14 bits and y the 13 bits above them, both in two's complement. Limiting
    // first stops a large value from wrapping to the opposite sign. With x = -1 and y = 2 the word
    // is 0x3fff | 0x8000 = 0xbfff.
    const UW x = UW(lim(r->gmv[0], -8192, 8191)) & 0x3fffu, y = UW(lim(r->gmv[1], -4096, 4095)) & 0x1fffu;
    // Built afresh for each call, so bytes outside the two fields go out as zero.
    UB body[8] = {};
    dsp_field_put(body, FLD(mctf_gmv_setup, "enable_external_gmv"), r->enable, 4);
    dsp_field_put(body, FLD(mctf_gmv_setup, "external_gmv"), x | y << 14, 4);
    return idsp_post.mctf_gmv(body);
}

extern "C" int img_dsp_set_video_hdr_ctrl_info(img_path_id id, const void *rec24)
{
    (void)id;
    idsp_input_param *in;
    if (get_input_param(0, &in, nullptr) < 0) {
        log_printf_color(COLOR_RED, "%s() %d, Error, call get_contex() Fail", "img_dsp_set_video_hdr_ctrl_info", __LINE__);
        return -1;
    }
    // The copy length comes from the destination, so the caller's record must hold at least that
    // many bytes. What is sent is the stored copy, not the caller's buffer.
    memcpy(in->hdr_ctrl, rec24, sizeof in->hdr_ctrl);
    return idsp_post.hdr_ctrl(in->hdr_ctrl);
}
