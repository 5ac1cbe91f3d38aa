// The IDSP image commands of the 0x92xxx-0x96xxx groups: black level, gains and colour; filters
// and sharpening; the 3A statistics set-up; noise, raw compression, HDR and warp; and the IDSP
// debug, configuration and batch commands.
//
// A request is the command body from the command's byte 4 on, followed by the three-byte group
// index (theme, path, stage) at the offset given per builder; the builder checks the index, then
// posts into that IDSP batch group (theme 0: the default list or the general post). Each returns
// the posting result, -1 for a refused group index. Table addresses are ARM addresses; the
// builders send DSP addresses where the DSP reads them and write the tables back from the cache.
#pragma once

#include "dsp/dsp_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

// Black level, gain and colour (group index offset in brackets).
int dsp_black_level_global_offset(const void *req);       // 28 bytes [28]
int dsp_black_level_correction_config(const void *req);   // 84 bytes [84]
int dsp_black_level_state_tables(const void *req);        // six words [24]
int dsp_black_level_detection_window(const void *req);    // 36 bytes [36]
int dsp_rgb_gain_adjustment(const void *req);             // four gains, a word, turbo_ena at 20 [21]
int dsp_digital_gain_saturation_level(const void *req);   // four levels, a word [20]
int dsp_vignette_compensation(const void *req);           // 20 bytes [20]
int dsp_local_exposure(const void *req);                  // 16 bytes [16]
int dsp_color_correction(const void *req);                // 36 bytes [36]
int dsp_rgb_to_yuv_setup(const void *req);                // 28 bytes [28]
int dsp_chroma_scale(const void *req);                    // 24 bytes [24]

// Filters and sharpening.
int dsp_bad_pixel_correct_setup(const void *req);         // 20 bytes [20]
int dsp_cfa_noise_filter(const void *req);                // 30 bytes [30]
int dsp_demoasic_filter(const void *req);                 // 16 bytes [16]
int dsp_chroma_noise_filter(const void *req);             // 20 bytes [20]
int dsp_chroma_median_filter(const void *req);            // 24 bytes [24]
int dsp_luma_sharpening(const void *req);                 // 20 bytes [20]
int dsp_luma_sharp_fir(const void *req);                  // 24 bytes [24]
int dsp_luma_sharp_lnl(const void *req);                  // 32 bytes [32]
int dsp_luma_sharp_tone_ctrl(const void *req);            // 12 bytes [12]
int dsp_luma_sharpen_blend_ctrl(const void *req);         // 20 bytes [20]
int dsp_luma_sharpening_level_control(const void *req);   // 26 bytes [26]
// Filters this chip has no command for: 0, 0 and -1, posting nothing.
int dsp_rgb_directional_filter(const void *req);
int dsp_luma_sharpening_linearization(const void *req);
int dsp_rgb_noise_filter(const void *req);

// 3A statistics set-up.
#define AAA_STAT_REQ_SIZE 88
#define AAA_STAT_REQ_GRP 81
// The 88-byte request, the byte sent as `on`, and reset (1: both FIFOs start afresh).
int dsp_aaa_statistics_setup(const void *req, const UB *on, int reset);
int dsp_aaa_pseudo_y_setup(const void *req);              // 44 bytes [44]
int dsp_aaa_historgram_setup(const void *req);            // 20 bytes [20]
int dsp_aaa_statistics_setup1(const void *req);           // SETUP1 40 bytes, SETUP2 40 bytes [80]
int dsp_aaa_statistics_setup3(const void *req);           // 16 bytes [16]
int dsp_aaa_early_wb_gain(const void *req);               // 36 bytes [36]

// Noise, raw compression, HDR and warp.
int dsp_noise_filter_setup(UW strength, UB theme, UB path, UB stage);
int dsp_raw_compression(const void *req);                 // 12 bytes [12]
int dsp_raw_decompression(const void *req);               // 20 bytes [20]
int dsp_rolling_shutter_compensation(const void *req);    // 16 bytes [16]
int dsp_fpn_calibration(const void *req);                 // 16 bytes [16]
int dsp_hdr_mixer(const void *req);                       // 16 bytes [16]
int dsp_early_wb_gain(const void *req);                   // 32 bytes [32]
int dsp_chromatic_aberration_warp_control(const void *req);   // 24 bytes [24]
int dsp_resampler_coeff_adjust(const void *req);          // 8 bytes [8]

// IDSP debug, configuration and batch commands. PROCESS_IDSP_BATCH_CMD: 16 bytes [16]; the
// others take the default road.
int dsp_process_idsp_batch(const void *req);
int dsp_dump_idsp_config(const void *req);                // 12 bytes
int dsp_send_idsp_debug_cmd(const void *req);             // 36 bytes
int dsp_dump_multi_idsp_config(const void *req);          // four words, theme at 16, path at 17
int dsp_dump_video_hdr_info(const void *req);             // 36 bytes
int dsp_update_idsp_config(const void *req);              // 12 bytes

#ifdef __cplusplus
}

extern const dsp_cmd_layout dsp_layout_black_level_global_offset;
extern const dsp_cmd_layout dsp_layout_black_level_correction_config;
extern const dsp_cmd_layout dsp_layout_black_level_state_tables;
extern const dsp_cmd_layout dsp_layout_black_level_detection_window;
extern const dsp_cmd_layout dsp_layout_rgb_gain_adjustment;
extern const dsp_cmd_layout dsp_layout_digital_gain_saturation_level;
extern const dsp_cmd_layout dsp_layout_vignette_compensation;
extern const dsp_cmd_layout dsp_layout_local_exposure;
extern const dsp_cmd_layout dsp_layout_color_correction;
extern const dsp_cmd_layout dsp_layout_rgb_to_yuv_setup;
extern const dsp_cmd_layout dsp_layout_chroma_scale;
extern const dsp_cmd_layout dsp_layout_aaa_statistics_setup;
#endif
