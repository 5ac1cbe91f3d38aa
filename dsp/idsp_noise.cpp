// The noise, raw compression, HDR and warp commands (0x95xxx), each described once by its fields.
#include "dsp/idsp_cmds.h"
#include "idsp_road.h"

const dsp_cmd_layout dsp_layout_noise_filter_setup = idsp::layout(
    dsp_wire::noise_filter_setup::code, 78, 4, "noise filter setup command", dsp_wire::noise_filter_setup::fields);
const dsp_cmd_layout dsp_layout_raw_compression =
    idsp::layout(dsp_wire::raw_compression::code, 79, 12, "raw compression command", dsp_wire::raw_compression::fields);
const dsp_cmd_layout dsp_layout_raw_decompression = idsp::layout(
    dsp_wire::raw_decompression::code, 80, 20, "raw decompression command", dsp_wire::raw_decompression::fields);
const dsp_cmd_layout dsp_layout_rolling_shutter_compensation =
    idsp::layout(dsp_wire::rolling_shutter_compensation::code, 81, 16, "rollig shutter compensation command",
                 dsp_wire::rolling_shutter_compensation::fields);
const dsp_cmd_layout dsp_layout_fpn_calibration =
    idsp::layout(dsp_wire::fpn_calibration::code, 82, 16, "fpn calibration command", dsp_wire::fpn_calibration::fields);
const dsp_cmd_layout dsp_layout_hdr_mixer =
    idsp::layout(dsp_wire::hdr_mixer::code, 83, 16, "hdr mixer command", dsp_wire::hdr_mixer::fields);
const dsp_cmd_layout dsp_layout_early_wb_gain =
    idsp::layout(dsp_wire::early_wb_gain::code, 84, 32, "%s dsp debug_1 command", dsp_wire::early_wb_gain::fields);
const dsp_cmd_layout dsp_layout_chromatic_aberration_warp =
    idsp::layout(dsp_wire::chromatic_aberration_warp_control::code, 85, 24, "chroma aberration ctrl command",
                 dsp_wire::chromatic_aberration_warp_control::fields);
const dsp_cmd_layout dsp_layout_resampler_coeff_adjust = idsp::layout(
    dsp_wire::resampler_coeff_adjust::code, 86, 8, "dsp_resampler_coef_adj", dsp_wire::resampler_coeff_adjust::fields);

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
