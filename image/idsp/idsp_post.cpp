// The IAV operations each command goes out through.
#include "dsp/aaa_stat.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_imgproc.h"
#include "dsp/iavobj.h"
#include "dsp/idsp_cmds.h"
#include "idsp_internal.h"

// Initialised statically, so a cold start of the board finds it as built.
idsp_post_ops idsp_post = {
    .bad_pixel = config_bad_pixel_correct,
    .fpn = set_fixed_pattern_noise_correct,
    .leakage = set_cfa_leakage_filter,
    .anti_aliasing = set_anti_aliasing_filter,
    .rgb_gain = set_rgb_gain,
    .vignette = set_vignette_compensation,
    .cfa_noise = set_cfa_noise_filter,
    .black_level = set_black_level_global_offset,
    .local_exposure = set_local_exposure,
    .dgain_sat = set_digital_gain_sat_level,
    .rgb_to_yuv = set_rgb_to_yuv_params,
    .chroma_scale = set_chroma_scale,
    .chroma_median = enable_chroma_median_filter,
    .demosaic = set_demoasic_filter,
    .resampler = dsp_resampler_coef_adj,
    .resampler_direct = dsp_resampler_coeff_adjust,
    .hdr_mixer = set_hdr_mixer,
    .mctf_gmv = set_mctf_gmv,
    .hdr_ctrl = set_vid_hdr_proc_ctrl_info,
    .luma_sharpening = set_luma_sharpening,
    .luma_fir = set_luma_sharp_fir,
    .luma_level = set_luma_sharp_level,
    .luma_edge = set_luma_sharp_edge,
    .chroma_noise = set_chroma_noise_filter,
    .luma_blend = set_luma_sharp_blend,
    .color_correction = set_color_correction,
    .mctf = set_mctf_mv_stabilizer,
    .ae_stat = set_ae_statistics_info,
    .awb_stat = set_awb_statistics_info,
    .af_stat = set_af_statistics_info,
    .aaa_stat_dual = set_aaa_statistics_info_dual,
    .obj_buffer = iavobj_bits_buf_info,
    .raw_stat = get_still_aaa_statistics,
    .aaa_stat = [](UB *rgb, UB *cfa) { return get_aaa_statistics(rgb, cfa, 1); },
};
