// The filter and sharpening commands (0x93xxx), each described once by its fields.
#include "dsp/idsp_cmds.h"
#include "idsp_road.h"

namespace {


constexpr dsp_field bad_pixel_f[] = {
    fld8("dynamic_bad_pixel_detection_mode", 4), fld8("dynamic_bad_pixel_correction_method", 5),
    fld16("correction_mode", 6), addr32("hot_pixel_thresh_addr", 8), addr32("dark_pixel_thresh_addr", 12),
    fld16("hot_shift0_4", 16), fld16("hot_shift5", 18), fld16("dark_shift0_4", 20), fld16("dark_shift5", 22),
};

constexpr dsp_field cfa_noise_f[] = {
    bits8("enable", 4, 0, 1), bits8("mode", 4, 2, 3), bits8("shift_coarse_ring1", 4, 4, 5),
    bits8("shift_coarse_ring2", 4, 6, 7), bits8("shift_fine_ring1", 5, 0, 1), bits8("shift_fine_ring2", 5, 2, 3),
    bits8("shift_center_red", 5, 4, 7), bits8("shift_center_green", 6, 0, 3), bits8("shift_center_blue", 6, 4, 7),
    fld8("target_coarse_red", 7), fld8("target_coarse_green", 8), fld8("target_coarse_blue", 9),
    fld8("target_fine_red", 10), fld8("target_fine_green", 11), fld8("target_fine_blue", 12),
    fld8("cutoff_red", 13), fld8("cutoff_green", 14), fld8("cutoff_blue", 15),
    fld16("thresh_coarse_red", 16), fld16("thresh_coarse_green", 18), fld16("thresh_coarse_blue", 20),
    fld16("thresh_fine_red", 22), fld16("thresh_fine_green", 24), fld16("thresh_fine_blue", 26),
};

constexpr dsp_field demosaic_f[] = {
    fld8("group_index", 4), fld8("enable", 5), fld8("clamp_directional_candidates", 6), fld8("activity_thresh", 7),
    fld16("grad_clip_thresh", 10), fld16("grad_noise_thresh", 12), fld16("grad_noise_difference_thresh", 14),
    fld16("zipper_noise_difference_add_thresh", 16), fld8("zipper_noise_difference_mult_thresh", 18),
    fld8("max_const_hue_factor", 19),
};

constexpr dsp_field chroma_noise_f[] = {
    fld8("enable", 4), fld8("radius", 5), fld16("mode", 6), fld16("thresh_u", 8), fld16("thresh_v", 10),
    fld16("shift_center_u", 12), fld16("shift_center_v", 14), fld16("shift_ring1", 16), fld16("shift_ring2", 18),
    fld16("target_u", 20), fld16("target_v", 22),
};

// k0123_table_addr goes out as the caller gave it.
constexpr dsp_field chroma_median_f[] = {
    fld16("group_index", 4), fld16("enable", 6), fld32("k0123_table_addr", 8), fld16("u_sat_t0", 12),
    fld16("u_sat_t1", 14), fld16("v_sat_t0", 16), fld16("v_sat_t1", 18), fld16("u_act_t0", 20), fld16("u_act_t1", 22),
    fld16("v_act_t0", 24), fld16("v_act_t1", 26),
};

constexpr dsp_field luma_sharp_f[] = {
    bits8("group_index", 4, 0, 0), bits8("enable", 4, 1, 1), bits8("abs", 4, 2, 2), bits8("yuv", 4, 3, 4),
    bits8("coring_control", 4, 5, 6), bits8("add_in_low_pass", 4, 7, 7), bits8("second_input_signed", 5, 0, 0),
    bits8("output_signed", 5, 4, 4), bits8("output_shift", 5, 5, 7), fld8("clip_low", 6), fld8("clip_high", 7),
    fld8("max_change_down", 8), fld8("max_change_up", 9), fld8("max_change_down_center", 10),
    fld8("max_change_up_center", 11), fld8("grad_thresh_0", 12), fld8("grad_thresh_1", 13), fld8("smooth_shift", 14),
    fld8("edge_shift", 15), addr32("alpha_table_addr", 16), bits8("wide_weight", 20, 0, 3),
    bits8("narrow_weight", 20, 4, 7), fld8("edge_threshold_multiplier", 21), fld16("edge_thresh", 22),
};

constexpr dsp_field fir_f[] = {
    fld8("group_index", 4), fld8("enable_FIR1", 5), bits8("enable_FIR2", 6, 0, 3), bits8("add_in_non_alpha1", 6, 4, 7),
    bits8("add_in_alpha1", 7, 0, 3), bits8("add_in_alpha2", 7, 4, 7), fld16("fir1_clip_low", 8),
    fld16("fir1_clip_high", 10), fld16("fir2_clip_low", 12), fld16("fir2_clip_high", 14),
    addr32("coeff_FIR1_addr", 16), addr32("coeff_FIR2_addr", 20), addr32("coring_table_addr", 24),
};

constexpr dsp_field lnl_f[] = {
    fld8("group_index", 4), bits8("enable", 5, 0, 0), bits8("output_normal_luma_size_select", 5, 1, 1),
    bits8("output_low_noise_luma_size_select", 5, 2, 2), fld8("input_weight_red", 6), fld8("input_weight_green", 7),
    fld8("input_weight_blue", 8), fld8("input_shift_red", 9), fld8("input_shift_green", 10),
    fld8("input_shift_blue", 11), fld16("input_clip_red", 12), fld16("input_clip_green", 14),
    fld16("input_clip_blue", 16), fld16("input_offset_red", 18), fld16("input_offset_green", 20),
    fld16("input_offset_blue", 22), fld8("output_normal_luma_weight_a", 24), fld8("output_normal_luma_weight_b", 25),
    fld8("output_normal_luma_weight_c", 26), fld8("output_low_noise_luma_weight_a", 27),
    fld8("output_low_noise_luma_weight_b", 28), fld8("output_low_noise_luma_weight_c", 29),
    fld8("output_combination_min", 30), fld8("output_combination_max", 31), addr32("tone_curve_addr", 32),
};

constexpr dsp_field tone_f[] = {
    bits8("group_index", 4, 0, 3), bits8("shift_y", 4, 4, 7), bits8("shift_u", 5, 0, 3), bits8("shift_v", 5, 4, 7),
    fld8("offset_y", 6), fld8("offset_u", 7), fld8("offset_v", 8), bits8("bits_u", 9, 0, 3), bits8("bits_v", 9, 4, 7),
    addr32("tone_based_3d_level_table_addr", 12),
};

constexpr dsp_field blend_f[] = {
    fld32("group_index", 4), fld16("enable", 8), fld8("edge_threshold_multiplier", 10),
    fld8("iso_threshold_multiplier", 11), fld16("edge_threshold0", 12), fld16("edge_threshold1", 14),
    fld16("dir_threshold0", 16), fld16("dir_threshold1", 18), fld16("iso_threshold0", 20), fld16("iso_threshold1", 22),
};

constexpr dsp_field level_f[] = {
    fld32("group_index", 4), fld32("select", 8), fld8("low", 12), fld8("low_0", 13), fld8("low_delt", 14),
    fld8("low_val", 15), fld8("high", 16), fld8("high_0", 17), fld8("high_delta", 18), fld8("high_val", 19),
    fld8("base_val", 20), fld8("area", 21), fld16("level_control_clip_low", 22), fld16("level_control_clip_low2", 24),
    fld16("level_control_clip_high", 26), fld16("level_control_clip_high2", 28),
};

}  // namespace

const dsp_cmd_layout dsp_layout_bad_pixel_correct_setup =
    idsp::layout(0x93001, 57, 20, "dsp_bad_pixel_correct_setup", bad_pixel_f);
const dsp_cmd_layout dsp_layout_cfa_noise_filter = idsp::layout(0x93002, 58, 32, "dsp_cfa_noise_filter", cfa_noise_f);
const dsp_cmd_layout dsp_layout_demoasic_filter = idsp::layout(0x93003, 59, 16, "dsp_demoasic_filter", demosaic_f);
const dsp_cmd_layout dsp_layout_chroma_noise_filter =
    idsp::layout(0x93004, 60, 20, "chroma noise filter command", chroma_noise_f);
const dsp_cmd_layout dsp_layout_chroma_median_filter =
    idsp::layout(0x93006, 62, 24, "chroma median filter setup command", chroma_median_f);
const dsp_cmd_layout dsp_layout_luma_sharpening = idsp::layout(0x93007, 63, 20, "dsp_luma_sharpening", luma_sharp_f);
const dsp_cmd_layout dsp_layout_luma_sharp_fir = idsp::layout(0x93009, 65, 24, "dsp_luma_sharp_fir", fir_f);
const dsp_cmd_layout dsp_layout_luma_sharp_lnl = idsp::layout(0x9300a, 66, 32, "dsp_luma_sharp_lnl", lnl_f);
const dsp_cmd_layout dsp_layout_luma_sharp_tone = idsp::layout(0x9300b, 67, 12, "dsp_luma_sharp_tone_ctrl", tone_f);
const dsp_cmd_layout dsp_layout_luma_sharpen_blend =
    idsp::layout(0x9300c, 68, 20, "dsp luma sharpen blend ctrl", blend_f);
const dsp_cmd_layout dsp_layout_luma_sharpen_level =
    idsp::layout(0x9300d, 69, 28, "dsp luma sharpen level ctrl", level_f);

namespace {

// Checks the group index, writes the named tables back, then builds and posts.
struct table {
    unsigned off;
    UW size;
};
template <size_t N>
int send_with_tables(const dsp_cmd_layout &l, const void *req, unsigned grp_off, const table (&t)[N])
{
    if (idsp::grp_check(static_cast<const UB *>(req) + grp_off) < 0) return -1;
    for (const table &x : t) idsp::clean_table(req, x.off, x.size);
    return idsp::build_send(l, req, grp_off);
}

}  // namespace

extern "C" int dsp_bad_pixel_correct_setup(const void *req)
{
    return send_with_tables(dsp_layout_bad_pixel_correct_setup, req, 20, {{4, 768}, {8, 768}});
}
extern "C" int dsp_cfa_noise_filter(const void *req) { return idsp::build_send(dsp_layout_cfa_noise_filter, req, 30); }
extern "C" int dsp_demoasic_filter(const void *req) { return idsp::build_send(dsp_layout_demoasic_filter, req, 16); }
extern "C" int dsp_chroma_noise_filter(const void *req) { return idsp::build_send(dsp_layout_chroma_noise_filter, req, 20); }
extern "C" int dsp_chroma_median_filter(const void *req)
{
    return send_with_tables(dsp_layout_chroma_median_filter, req, 24, {{4, 48}});
}
extern "C" int dsp_luma_sharpening(const void *req)
{
    return send_with_tables(dsp_layout_luma_sharpening, req, 20, {{12, 512}});
}
extern "C" int dsp_luma_sharp_fir(const void *req)
{
    return send_with_tables(dsp_layout_luma_sharp_fir, req, 24, {{12, 255}, {16, 255}, {20, 255}});
}
extern "C" int dsp_luma_sharp_lnl(const void *req) { return send_with_tables(dsp_layout_luma_sharp_lnl, req, 32, {{28, 512}}); }
extern "C" int dsp_luma_sharp_tone_ctrl(const void *req) { return idsp::build_send(dsp_layout_luma_sharp_tone, req, 12); }
extern "C" int dsp_luma_sharpen_blend_ctrl(const void *req) { return idsp::build_send(dsp_layout_luma_sharpen_blend, req, 20); }
extern "C" int dsp_luma_sharpening_level_control(const void *req)
{
    return idsp::build_send(dsp_layout_luma_sharpen_level, req, 26);
}

// This chip's DSP has no such filters: nothing to post.
extern "C" int dsp_rgb_directional_filter(const void *) { return 0; }
extern "C" int dsp_luma_sharpening_linearization(const void *) { return 0; }
extern "C" int dsp_rgb_noise_filter(const void *) { return -1; }
