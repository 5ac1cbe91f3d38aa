// The IAV image-processing API: one function per IDSP setting for the image pipeline, the 3A
// code and the calibration. Each checks that this chip supports the setting and that the DSP can
// take it now, hands the request to the command's builder or to the theme layer, and traces the
// outcome in the driver log. Requests are the builders' requests (idsp_cmds.h); a nonzero theme
// byte in a request means the setting goes into a batch group and is taken in any mode.
//
// Every member answers the builder's or theme setter's result, or -1 when it refuses.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

int set_black_level_correct(const void *req);
int set_black_level_state_table(const void *req);
int set_black_level_detection_win(const void *req);
int set_local_exposure(const void *req);
int set_demoasic_filter(const void *req);
int set_rgb_noise_filter(const void *req);
int set_chroma_noise_filter(const void *req);
int set_color_correction(const void *req);
int set_chroma_scale(const void *req);
int set_luma_sharpening(const void *req);
int set_aaa_pseudo_y(const void *req);
int set_aaa_histogram(const void *req);
int set_raw_compression(const void *req);
int set_raw_decompression(const void *req);
int set_rolling_shutter_compensation(const void *req);
int set_fpn_calibration(const void *req);
int set_black_level_global_offset(const void *req);
int set_rgb_dir_filter(const void *req);
int set_hdr_mixer(const void *req);
int set_luma_sharp_linear(const void *req);
int set_luma_sharp_fir(const void *req);
int set_luma_sharp_lnl(const void *req);
int set_luma_sharp_tone_ctrl(const void *req);
int config_bad_pixel_correct(const void *req);   // byte 22 = 1: straight to the builder
int set_bad_pixel_cropping(const void *req);
int set_vignette_compensation(const void *req);
int set_rgb_gain(const void *req);
int set_color_correction_coeff(const void *req);
int load_gamma_LUT(const void *req);
// A word, nine signed 16-bit coefficients at 4, y, u and v offsets at 22, 24, 26, theme at 28.
int set_rgb_to_yuv_params(const void *req);
int set_yuv_to_yuv_params(const void *req);
// value: a mask 0-0x1ffff on this chip; batch: the batch address (theme, path, stage from bit 24).
int set_noise_filter(UW value, UW batch);
int set_luma_sharpness(UW level);
UW get_imgproc_id(int which);   // which 1: the id word; else -1 (as a word)
int enable_fast_aaa_mode(UH a, UH b);
int set_cfa_noise_filter(const void *req);
int set_digital_gain_sat_level(const void *req);
int enable_chroma_median_filter(const void *req);
int set_luma_direction_filter(const void *req);
int set_luma_sharpen(const void *req);
int set_main_resampler_bandwidth(UW a, UW b);   // each 0-20
int set_mctf_strength(const void *req);
int set_mctf_mv_stabilizer(void *req);
int set_cfa_resampler_bandwidth(UW a);          // 0-20
int set_dsp_debug_0(const void *req);
int set_dsp_debug_1(const void *req);
int set_dsp_debug_2(const void *req);
int set_dsp_debug_3(const void *req);
int set_dsp_debug_4(const void *req);
int set_dsp_debug_5(const void *req);
int set_drop_cap_frm(const void *req);
int set_idsp_config(const void *req);
int set_luma_sharp_edge(const void *req);
int set_luma_sharp_blend(const void *req);
int set_luma_sharp_level(const void *req);
int set_luma_sharp_misc(const void *req);
int set_aaa_early_wb_gain(const void *req);
int set_chroma_aberration_ctrl(const void *req);
int dsp_resampler_coef_adj(const void *req);
int set_idsp_slot_state(UB flag);
// The VIN-stage and preview settings.
int set_amplifier_linear(const void *req);
int set_pixel_shuffle(const void *req);
int set_fixed_pattern_noise_correct(const void *req);
int set_cfa_leakage_filter(const void *req);
int set_anti_aliasing_filter(const void *req);
int set_dzoom_factor(const void *req);
int set_slow_shutter_upsampling_rate(const void *req);
int set_sensor_framerate(const void *req);
int set_mctf_gmv(const void *req);
int set_dis_algo_info(const void *req);
int set_rgb_to_yuv_adv_info(const void *req);   // DECODE only: the two 56-byte effects
// Both plane addresses and pitches multiples of 32, both heights of 16.
int set_dsp_alpha_channel(const void *req);
// dramStart a multiple of 32; only with the encoder idle (or the default configuration).
int set_dsp_frame_buffer(const void *req);
int set_video_alpha_blend(const void *req);
int set_active_win_center(const void *req);
int set_warp_info_t(const void *req);
int flush_idsp_batch(UB theme, UB path, UB stage);

// The IAV state's copies of the image pipeline's sensor-input record (16 bytes: channel 0's, and
// one per channel 0-2 in each of the two per-channel tables) and of its extended AF statistics
// set-up (two records of 80 bytes with a byte behind). Null outside the tables.
#define IAV_SENSOR_INPUT_SIZE 16
#define IAV_AF_STAT_SIZE 80
#define IAV_INPUT_CHANNELS 3
UB *iav_sensor_input_rec(void);
UB *iav_chan_sensor_input(UW table, UW channel);
UB *iav_af_stat_rec(UW which);

#ifdef __cplusplus
}
#endif
