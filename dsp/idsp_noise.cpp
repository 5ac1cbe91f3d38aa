// The noise, raw compression, HDR and warp commands (0x95xxx), each described once by its fields.
#include "dsp/idsp_cmds.h"
#include "idsp_road.h"

namespace {

constexpr dsp_field strength_f[] = {fld32("strength", 4)};
constexpr dsp_field raw_comp_f[] = {fld32("enable", 4), fld32("lossy_mode", 8), fld32("vic_mode", 12)};
constexpr dsp_field raw_decomp_f[] = {
    fld32("enable", 4), fld32("lossy_mode", 8), fld32("vic_mode", 12), fld32("image_width", 16), fld32("image_height", 20),
};
constexpr dsp_field rolling_f[] = {
    fld32("enable", 4), fld32("skew_init_phase_horizontal", 8), fld32("skew_phase_incre_horizontal", 12),
    fld32("skew_phase_incre_vertical", 16),
};
// The calibration buffer goes out as the caller gave it.
constexpr dsp_field fpn_f[] = {fld32("dram_addr", 4), fld32("width", 8), fld32("height", 12), fld32("num_of_frames", 16)};
constexpr dsp_field hdr_f[] = {
    fld32("mixer_mode", 4), fld8("radius", 8), fld8("luma_weight_red", 9), fld8("luma_weight_green", 10),
    fld8("luma_weight_blue", 11), fld16("threshold", 12), fld8("thresh_delta", 14), fld8("long_exposure_shift", 15),
    fld16("luma_offset", 16),
};
constexpr dsp_field early_wb_f[] = {
    fld32("cfa_early_red_multiplier", 4), fld32("cfa_early_green_multiplier_even", 8),
    fld32("cfa_early_green_multiplier_odd", 12), fld32("cfa_early_blue_multiplier", 16),
    fld32("aaa_early_red_multiplier", 20), fld32("aaa_early_green_multiplier_even", 24),
    fld32("aaa_early_green_multiplier_odd", 28), fld32("aaa_early_blue_multiplier", 32),
};
constexpr dsp_field ca_warp_f[] = {
    fld16("horz_warp_enable", 4), fld16("vert_warp_enable", 6), fld8("horz_pass_grid_array_width", 8),
    fld8("horz_pass_grid_array_height", 9), fld8("horz_pass_horz_grid_spacing_exponent", 10),
    fld8("horz_pass_vert_grid_spacing_exponent", 11), fld8("vert_pass_grid_array_width", 12),
    fld8("vert_pass_grid_array_height", 13), fld8("vert_pass_horz_grid_spacing_exponent", 14),
    fld8("vert_pass_vert_grid_spacing_exponent", 15), fld16("red_scale_factor", 16), fld16("blue_scale_factor", 18),
    addr32("warp_horizontal_table_address", 20), addr32("warp_vertical_table_address", 24),
};
constexpr dsp_field resampler_f[] = {fld32("control_flag", 4), fld16("resampler_select", 8), fld16("mode", 10)};

}  // namespace

const dsp_cmd_layout dsp_layout_noise_filter_setup = idsp::layout(0x95001, 78, 4, "noise filter setup command", strength_f);
const dsp_cmd_layout dsp_layout_raw_compression = idsp::layout(0x95002, 79, 12, "raw compression command", raw_comp_f);
const dsp_cmd_layout dsp_layout_raw_decompression = idsp::layout(0x95003, 80, 20, "raw decompression command", raw_decomp_f);
const dsp_cmd_layout dsp_layout_rolling_shutter_compensation =
    idsp::layout(0x95004, 81, 16, "rollig shutter compensation command", rolling_f);
const dsp_cmd_layout dsp_layout_fpn_calibration = idsp::layout(0x95005, 82, 16, "fpn calibration command", fpn_f);
const dsp_cmd_layout dsp_layout_hdr_mixer = idsp::layout(0x95006, 83, 16, "hdr mixer command", hdr_f);
const dsp_cmd_layout dsp_layout_early_wb_gain = idsp::layout(0x95007, 84, 32, "%s dsp debug_1 command", early_wb_f);
const dsp_cmd_layout dsp_layout_chromatic_aberration_warp =
    idsp::layout(0x95009, 85, 24, "chroma aberration ctrl command", ca_warp_f);
const dsp_cmd_layout dsp_layout_resampler_coeff_adjust =
    idsp::layout(0x9500a, 86, 8, "dsp_resampler_coef_adj", resampler_f);

extern "C" int dsp_noise_filter_setup(UW strength, UB theme, UB path, UB stage)
{
    UB req[7];
    dsp_wr32(req, strength);
    req[4] = theme;
    req[5] = path;
    req[6] = stage;
    return idsp::build_send(dsp_layout_noise_filter_setup, req, 4);
}

extern "C" int dsp_raw_compression(const void *req) { return idsp::build_send(dsp_layout_raw_compression, req, 12); }
extern "C" int dsp_raw_decompression(const void *req) { return idsp::build_send(dsp_layout_raw_decompression, req, 20); }
extern "C" int dsp_rolling_shutter_compensation(const void *req)
{
    return idsp::build_send(dsp_layout_rolling_shutter_compensation, req, 16);
}
extern "C" int dsp_fpn_calibration(const void *req) { return idsp::build_send(dsp_layout_fpn_calibration, req, 16); }
extern "C" int dsp_hdr_mixer(const void *req) { return idsp::build_send(dsp_layout_hdr_mixer, req, 16); }
extern "C" int dsp_early_wb_gain(const void *req) { return idsp::build_send(dsp_layout_early_wb_gain, req, 32); }
extern "C" int dsp_chromatic_aberration_warp_control(const void *req)
{
    return idsp::build_send(dsp_layout_chromatic_aberration_warp, req, 24);
}
extern "C" int dsp_resampler_coeff_adjust(const void *req) { return idsp::build_send(dsp_layout_resampler_coeff_adjust, req, 8); }
