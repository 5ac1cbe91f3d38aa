// The records of the tuning registers: one record per register instance, each the image
// pipeline's parameter record of its block, with the byte layout the pipeline's commands carry
// (fields in the order of the parameters except where noted). All but the system and internal
// records lie in one register data area.
#pragma once

#include <stddef.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The system register: the raw input, the tuning mode and the outputs of a still run.
typedef struct tunivo_system {
    char sdk_rev[16];
    char chip_rev[8];
    char sensor_id[32];
    // The user mode is looked up from tuning_mode below, not from this text.
    char user_mode[32];
    char tuning_mode[32];          // one of tunivo_user_mode_names
    char tuning_mode_ext[32];      // one of tunivo_tuning_mode_names
    // The odd length matters: the text up to here ends at byte 301, the five paths at 621, and one
    // padding byte puts raw_width at 622. With 150 bytes here the paths would shift by one, yet
    // the record would still be 682 bytes with its last field at 680, so the layout check below
    // would pass.
    char output_filename[149];
    // Each path holds TUNIVO_PATH_MAX characters plus the terminator, the 64-byte buffer
    // tunivo_fix_drive expects.
    char raw_path[64];
    char extra_raw_path[64];
    char y_path[64];
    char uv_path[64];
    char extended_cfg_path[64];
    UH raw_width;
    UH raw_height;
    UH raw_pitch;
    UH raw_resolution;
    UH raw_bayer;
    UH raw_subtraction_offset;
    UH main_width;
    UH main_height;
    UH input_pic_cnt;
    UH compressed_raw;
    UH need_stat;
    UH invalid_rows_top;
    UH invalid_cols_left;
    UH vin_valid_w;
    UH vin_valid_h;
    UH jpg_quality;
    UB en_r2r_batch;
    UB en_r2r_resample;
    UH dump_bmp;
    UB en_y2y_batch;
    // Counting the fields from 0 as parameter ids, this is parameter 32. The received mask has
    // bits for 0 to 31 only, so for this field and those after it the mask cannot tell whether the
    // file gave a value.
    UB en_y2y_resample;
    UH output_width;
    UH output_height;
    UB input_12bit_pack;
    UB output_12bit_pack;
    UH thumbnail_w;
    UH thumbnail_h;
    UH thumbnail_active_w;
    UH thumbnail_active_h;
    UH screennail_w;
    UH screennail_h;
    UH screennail_active_w;
    UH screennail_active_h;
} tunivo_system;

// The internal register: settings the tuning tool writes for the firmware's own use. A -1 in the
// S32 scalars means "not given".
typedef struct tunivo_internal {
    // Three 16-bit fields take 6 bytes, so two padding bytes follow before the first 32-bit scalar
    // at offset 8.
    UH internal_u16_0;
    UH disable_defer_blk;
    UH internal_u16_2;
    // Code reading one of these has to compare with -1; a 0 counts as a given value.
    W internal_s32_0;
    W internal_s32_1;
    W internal_s32_2;
    W internal_s32_3;
    W internal_s32_4;
    W NOT_CUSTOMER_VISIBLE_FULL_RAW_W;
    W NOT_CUSTOMER_VISIBLE_FULL_MAIN_W;
    W internal_hdr_0;
    W internal_hdr_1;
    W diag_mode;
    UH qv_raw_w;
    UH qv_raw_h;
    // These five kernels have the element type and count of fir_coefs in tunivo_asf and
    // tunivo_luma_detail_preservation, 450 bytes each, so a kernel can be copied whole. A change
    // of length has to be made on both sides.
    UH low_asf_fir_coefs[225];     // 15 by 15 kernels
    UH med_asf_fir_coefs[225];
    UH high_asf_fir_coefs[225];
    UH chroma_asf_fir_coefs[225];
    UH luma_detail_preservation_fir_coefs[225];
    // Ten 16-bit values, the same shape as fir_coefs in tunivo_sharpening_fir.
    H high_sharpening_fir_fir_coefs[10];
    H med_sharpening_fir_fir_coefs[10];
    // The ten values TUNIVO_SIMG_HDR_PARAMS carries. The 16-bit arrays above end at 2342, so two
    // padding bytes put this one at 2344.
    W hdr_params[10];
    // Unlike the high and med arrays this one has 225 elements of 32 bits, 900 bytes. It does not
    // fit the ten 16-bit coefficients of tunivo_sharpening_fir, so a plain copy between the two
    // would be wrong in both width and length.
    W sharpening_fir_fir_coefs[225];
} tunivo_internal;

// Four one-byte switches. TUNIVO_IMG_AAA_SWITCH takes an 8-byte record, so this 4-byte register is
// not that argument as it stands.
typedef struct tunivo_aaa_function {
    UB ae_op;
    UB awb_op;
    UB af_op;
    UB adj_op;
} tunivo_aaa_function;
typedef struct tunivo_ae_info {
    W shutter_index;
    W agc_index;
    W iris_index;
    W dgain;
} tunivo_ae_info;
typedef struct tunivo_ae_statistics_info {
    UH ae_tile_num_col;
    UH ae_tile_num_row;
    UH ae_tile_col_start;
    UH ae_tile_row_start;
    UH ae_tile_width;
    UH ae_tile_height;
    UH ae_pix_min_value;
    UH ae_pix_max_value;
} tunivo_ae_statistics_info;
// The eight 16-bit fields fill 16 bytes, which leaves the two 32-bit pixel limits aligned without
// padding. The AE record keeps its limits in 16 bits, so the two records are not interchangeable
// although their first six fields correspond.
typedef struct tunivo_awb_statistics_info {
    UH awb_tile_num_col;
    UH awb_tile_num_row;
    UH awb_tile_col_start;
    UH awb_tile_row_start;
    UH awb_tile_width;
    UH awb_tile_height;
    UH awb_tile_active_width;
    UH awb_tile_active_height;
    UW awb_pix_min_value;
    UW awb_pix_max_value;
} tunivo_awb_statistics_info;
// The tile counts come first here, while TUNIVO_SIMG_AF_STAT_EX takes its eight values with the
// tile counts last. The values have to be reordered for that command; a straight copy would pass
// counts as positions.
typedef struct tunivo_af_statistics_info {
    UH af_tile_num_col;
    UH af_tile_num_row;
    UH af_tile_col_start;
    UH af_tile_row_start;
    UH af_tile_width;
    UH af_tile_height;
    UH af_tile_active_width;
    UH af_tile_active_height;
} tunivo_af_statistics_info;
typedef struct tunivo_af_statistics_ex_t {
    UB reserved[4];   // no parameter sets it
} tunivo_af_statistics_ex_t;
// The map is named by path only. Its dimensions travel in the record, so they have to describe the
// file that map_path names.
typedef struct tunivo_static_bad_pixel_correction {
    UB enable;
    UH pixel_map_width;
    UH pixel_map_height;
    UH pixel_map_pitch;
    char map_path[64];
} tunivo_static_bad_pixel_correction;
// One file holds the gains of all four colours: 4 tables of 33 x 33 16-bit entries, 4 x 2178 =
// 8712 bytes. The pipeline takes a tunivo_vig_set with table pointers instead, so the path is
// resolved by reading the file before the settings are sent.
typedef struct tunivo_vignette_compensation {
    UB enable;
    UH gain_shift;
    char gain_path[64];
} tunivo_vignette_compensation;
// Describes a horizontal and an optional vertical warp table, each with its own grid size and
// spacing. The register carries file paths as well as addresses: the paths say where the tables
// come from, the addresses where they lie in memory.
typedef struct tunivo_warp_compensation {
    UB enable;
    UW warp_control;
    // Held as 32-bit words, not pointers, which keeps the record the same size whatever the width
    // of a pointer.
    UW horz_table_addr;   // table addresses, set when the tables are sent
    UW vert_table_addr;
    // The table has one more point than the grid has cells in each direction, at 2 bytes a point.
    // A 32 by 24 grid needs 2 x 33 x 25 = 1650 bytes; (w + 1) x (h + 1) may reach 8192 before
    // TUNIVO_WARP_TABLE_BYTES is exceeded.
    UB grid_array_width;
    UB grid_array_height;
    UB horz_grid_spacing_exponent;
    UB vert_grid_spacing_exponent;
    UB vert_warp_enable;
    UB vert_warp_grid_array_width;
    UB vert_warp_grid_array_height;
    UB vert_warp_horz_grid_spacing_exponent;
    UB vert_warp_vert_grid_spacing_exponent;
    char warp_horizontal_table_path[64];
    char warp_vertical_table_path[64];
} tunivo_warp_compensation;
// Signed 16-bit levels, one for each of the four Bayer positions; the two greens are kept apart.
typedef struct tunivo_static_black_level {
    H r_black;
    H g_r_black;
    H g_b_black;
    H b_black;
} tunivo_static_black_level;
typedef struct tunivo_auto_bad_pixel_correction {
    UB enable;
    UB hot_pixel_detection_strength;
    UB dark_pixel_detection_strength;
    UB correction_method;
} tunivo_auto_bad_pixel_correction;
// The coefficients are signed bytes, -128 to 127. They end at byte 5, and one padding byte aligns
// saturation_level at 6.
typedef struct tunivo_cfa_leakage_filter {
    UB enable;
    B alpha_rr;
    B alpha_rb;
    B alpha_br;
    B alpha_bb;
    UH saturation_level;
} tunivo_cfa_leakage_filter;
// One enable byte, a padding byte and 17 16-bit values make 36 bytes. The extension table repeats
// the record ten times, so that is also the step between two pictures.
typedef struct tunivo_cfa_noise_filter {
    UB enable;
    UH noise_level_red;
    UH noise_level_green;
    UH noise_level_blue;
    UH original_blend_strength_red;
    UH original_blend_strength_green;
    UH original_blend_strength_blue;
    UH extent_regular_red;
    UH extent_regular_green;
    UH extent_regular_blue;
    UH extent_fine_red;
    UH extent_fine_green;
    UH extent_fine_blue;
    UH strength_fine_red;
    UH strength_fine_green;
    UH strength_fine_blue;
    UH selectivity_regular;
    UH selectivity_fine;
} tunivo_cfa_noise_filter;
typedef struct tunivo_anti_aliasing {
    UB enable;
} tunivo_anti_aliasing;
// TUNIVO_IMG_GLOBAL_DGAIN takes the gain itself as p1, not a pointer to this record.
typedef struct tunivo_global_dgain {
    UW gain;
} tunivo_global_dgain;
typedef struct tunivo_wb_gains {
    UW r_gain;
    UW g_gain;
    UW b_gain;
} tunivo_wb_gains;
typedef struct tunivo_dgain_saturation_level {
    UW level_red;
    UW level_green_even;
    UW level_green_odd;
    UW level_blue;
} tunivo_dgain_saturation_level;
// Six single bytes bring the curve to offset 6 with no padding. The size, 518, is also the
// instance step of ext_local_exposure: instance 3 starts 3 x 518 = 1554 bytes in.
typedef struct tunivo_local_exposure {
    UB enable;
    UB radius;
    UB luma_weight_red;
    UB luma_weight_green;
    UB luma_weight_blue;
    UB luma_weight_shift;
    UH gain_curve[256];
} tunivo_local_exposure;
// Holds file names only. The files have fixed sizes, TUNIVO_CC_REG_BYTES for the first and
// TUNIVO_CC_3D_BYTES for the second, and their contents go to the pipeline by separate commands.
typedef struct tunivo_color_correction {
    char reg_path[64];
    char three_d_path[64];
} tunivo_color_correction;
typedef struct tunivo_tone_curve {
    UH curve_red[256];
    UH curve_green[256];
    UH curve_blue[256];
} tunivo_tone_curve;
// Nine signed matrix coefficients in row order, followed by the three output offsets.
typedef struct tunivo_rgb_to_yuv_matrix {
    H m11;
    H m12;
    H m13;
    H m21;
    H m22;
    H m23;
    H m31;
    H m32;
    H m33;
    H y_offset;
    H u_offset;
    H v_offset;
} tunivo_rgb_to_yuv_matrix;
typedef struct tunivo_chroma_scale {
    UB enable;
    UH gain_curve[128];
} tunivo_chroma_scale;
// The enable is a 32-bit word here, not a byte as in most records. Reduced to UB it would be
// followed by one padding byte and the strengths would move from offsets 4 and 6 to 2 and 4.
typedef struct tunivo_chroma_median_filter {
    W enable;
    UH cb_strength;
    UH cr_strength;
} tunivo_chroma_median_filter;
// The 32-bit fields run from offset 4 to 39. The byte at 40 and the six 16-bit values after it end
// at 54, and two trailing bytes round the size up to 56.
typedef struct tunivo_dzoom {
    UB enable;
    UW actual_left_top_x;
    UW actual_left_top_y;
    UW actual_right_bot_x;
    UW actual_right_bot_y;
    UW zoom_x;
    UW zoom_y;
    UW x_center_offset;
    UW y_center_offset;
    W hor_skew_phase_inc;
    UB force_v4tap_disable;
    UH dummy_window_x_left;
    UH dummy_window_y_top;
    UH dummy_window_width;
    UH dummy_window_height;
    UH cfa_output_width;
    UH cfa_output_height;
} tunivo_dzoom;
typedef struct tunivo_demosaic {
    UB activity_thresh;
    UH activity_difference_thresh;
    UH grad_clip_thresh;
    UH grad_noise_thresh;
} tunivo_demosaic;
// Ten 16-bit coefficients against the 225 of the ASF records. The plain, high and med sharpening
// registers share this record.
typedef struct tunivo_sharpening_fir {
    W fir_strength;
    H fir_coefs[10];
} tunivo_sharpening_fir;
typedef struct tunivo_sharpening_coring {
    UB coring_table[256];
} tunivo_sharpening_coring;
typedef struct tunivo_sharpening_signal_retain_level {
    UB level;
} tunivo_sharpening_signal_retain_level;
// Also used for the overall level registers, so a change made for the minimum level changes the
// overall ones too. The order is low, mid, high.
typedef struct tunivo_sharpening_level_minimum {
    UB low;
    UB low_delta;
    UB low_strength;
    UB mid_strength;
    UB high;
    UB high_delta;
    UB high_strength;
} tunivo_sharpening_level_minimum;
typedef struct tunivo_sharpening_max_change {
    UB up;
    UB down;
} tunivo_sharpening_max_change;
// The level adjustment fields here run high, low, mid, with 16-bit high and low levels, while
// tunivo_asf and tunivo_sharpening_level_minimum use low, mid, high and bytes throughout. The two
// blocks cannot be copied as a unit.
typedef struct tunivo_spatial_filter {
    UB mode;
    UH isotropic_strength;
    UH directional_strength;
    UB wide_edge_detect;
    UH edge_threshold;
    UH max_change;
    UH adaptation;
    UB level_str_adjust_not_T0T1_level_based;
    UH level_str_adjust_high;
    UB level_str_adjust_high_delta;
    UB level_str_adjust_high_strength;
    UH level_str_adjust_low;
    UB level_str_adjust_low_delta;
    UB level_str_adjust_low_strength;
    UB level_str_adjust_mid_strength;
} tunivo_spatial_filter;
// The seven threshold and change bytes end at 19, so one padding byte precedes the alphas table at
// 20.
typedef struct tunivo_video_mctf {
    UB enable;
    W alpha;
    W alpha2;
    UB threshold_1;
    UB threshold_2;
    UB threshold_3;
    UB threshold_4;
    UB y_max_change;
    UB u_max_change;
    UB v_max_change;
    UH alphas[64];
} tunivo_video_mctf;
// This record is 8 bytes, while TUNIVO_SIMG_VIN_INFO_SET carries a 16-byte VIN record. Passing
// this one directly would let the receiver read past its end.
typedef struct tunivo_vin_sensor_info {
    UB sensor_id;
    UB bayer_pattern;
    UB sensor_resolution;
    UW readout_mode;
} tunivo_vin_sensor_info;
// The grid sizes lie at the offsets of the CA report in tcal_codes.h: 6 and 7 for the horizontal
// table, 10 and 11 for the vertical. From byte 18 they part: this record holds path text where the
// report has its table addresses at 20 and 24. Copying all 28 report bytes over it would overwrite
// the first ten characters of the horizontal path.
typedef struct tunivo_chromatic_aberration_correction {
    UB enable;
    UH horz_warp_enable;
    UH vert_warp_enable;
    UB horz_pass_grid_array_width;
    UB horz_pass_grid_array_height;
    UB horz_pass_horz_grid_spacing_exponent;
    UB horz_pass_vert_grid_spacing_exponent;
    UB vert_pass_grid_array_width;
    UB vert_pass_grid_array_height;
    UB vert_pass_horz_grid_spacing_exponent;
    UB vert_pass_vert_grid_spacing_exponent;
    UH red_scale_factor;
    UH blue_scale_factor;
    char warp_horz_table_path[64];
    char warp_vert_table_path[64];
} tunivo_chromatic_aberration_correction;
// The arrays are ordered dir_strengths, iso_strengths, dir_amounts. The ASF records put
// dir_amounts first, so the 54 bytes must be copied array by array.
typedef struct tunivo_directional_sharpening {
    UB enable;
    UH dir_strengths[9];
    UH iso_strengths[9];
    UH dir_amounts[9];
} tunivo_directional_sharpening;
typedef struct tunivo_chroma_filt {
    UB enable;
    UH noise_level_cb;
    UH noise_level_cr;
    UH original_blend_strength_cb;
    UH original_blend_strength_cr;
    UH extent_fine_cb;
    UH extent_fine_cr;
    UH selectivity_fine;
    UH radius;
} tunivo_chroma_filt;
typedef struct tunivo_gb_gr_mismatch_correct {
    UB narrow_enable;
    UB wide_enable;
    UH wide_safety;
    UH wide_thresh;
} tunivo_gb_gr_mismatch_correct;
// One layout serves the advanced, low, med, high and chroma filter registers. The 16-bit part ends
// at 514 and ten bytes follow, giving 524 with no padding.
typedef struct tunivo_asf {
    UH specify_firs;
    UH fir_coefs[225];
    UH dir_amounts[9];
    UH dir_strengths[9];
    UH iso_strengths[9];
    UH dir_strength;
    UH iso_strength;
    UH max_change;
    UH adaptation;
    UB directional_decide_t0;
    UB directional_decide_t1;
    UB wide_edge_detect;
    UB level_str_adjust_low;
    UB level_str_adjust_low_delta;
    UB level_str_adjust_low_strength;
    UB level_str_adjust_mid_strength;
    UB level_str_adjust_high;
    UB level_str_adjust_high_delta;
    UB level_str_adjust_high_strength;
} tunivo_asf;
// The first 506 bytes, up to the end of iso_strengths, match tunivo_asf. After that the layouts
// differ: attenuate lies where tunivo_asf has dir_strength and the scalars after it.
typedef struct tunivo_luma_detail_preservation {
    UH specify_firs;
    UH fir_coefs[225];   // from the internal register
    UH dir_amounts[9];
    UH dir_strengths[9];
    UH iso_strengths[9];
    UH attenuate[9];
    UH edge_thresh;
    // edge_thresh ends at 526, so two padding bytes align this word at 528.
    UW bp;
    UW max_down;
    UW max_up;
    // No file parameter belongs here, so the field order and the parameter ids part at this point.
    // The four words still have to stay, since they hold smooth_select at offset 556.
    UW pipeline_words[4];   // the pipeline's own fields
    UB smooth_select[256];
    UW coarse_strength;
    UH wide_edge_detect;
    UH cfa_noise_filter_strength;
    UB low;
    UB low_delta;
    UB low_strength;
    UB mid_strength;
    UB high;
    UB high_delta;
    UB high_strength;
} tunivo_luma_detail_preservation;
typedef struct tunivo_high_iso_chroma_filt {
    UW edge_start_cb;
    UW edge_start_cr;
    UW edge_end_cb;
    UW edge_end_cr;
} tunivo_high_iso_chroma_filt;
// Shared by the pre and the high stage, which have noise levels only.
typedef struct tunivo_high_iso_chroma_filter_pre {
    UW noise_level_cb;
    UW noise_level_cr;
} tunivo_high_iso_chroma_filter_pre;
// Shared by the med, low and very low stages. Its first 8 bytes match the pre record.
typedef struct tunivo_high_iso_chroma_filter_med {
    UW noise_level_cb;
    UW noise_level_cr;
    UW adaptation_cb;
    UW adaptation_cr;
    UW max_change_cb;
    UW max_change_cr;
} tunivo_high_iso_chroma_filter_med;
// The luma and chroma registers both use this record, each with its own table. The warp commands
// take a record and a table together, so the file behind the path is read first.
typedef struct tunivo_warp_hor_luma_compensation {
    UB grid_array_width;
    UB grid_array_height;
    UB horz_grid_spacing_exponent;
    UB vert_grid_spacing_exponent;
    char warp_horizontal_table_path[64];
} tunivo_warp_hor_luma_compensation;
// The two bytes and four 64-byte paths end at 258, which is already even, so the 256-entry table
// follows without padding and the record ends at 770.
typedef struct tunivo_night_portrait {
    UB flash_on_2nd_pic;
    UB radius;
    char first_luma_path[64];
    char first_chroma_path[64];
    char second_luma_path[64];
    char second_chroma_path[64];
    UH table[256];
} tunivo_night_portrait;
typedef struct tunivo_color_dependent_noise_reduction {
    UW enable;
} tunivo_color_dependent_noise_reduction;
typedef struct tunivo_blending {
    char first_luma_path[64];
    char first_chroma_path[64];
    char second_luma_path[64];
    char second_chroma_path[64];
    char alpha_y_path[64];
    char alpha_uv_path[64];
} tunivo_blending;
// This path has 256 bytes where the other path fields have 64. Code that assumes 64-byte path
// buffers, as tunivo_fix_drive does, uses only the first quarter of it.
typedef struct tunivo_raw_info {
    char raw_path[256];
} tunivo_raw_info;
typedef struct tunivo_hdr_mixer {
    UB radius;
    UB luma_weight_red;
    UB luma_weight_green;
    UB luma_weight_blue;
    UH threshold;
    UB thresh_delta;
    UB long_exposure_shift;
} tunivo_hdr_mixer;
typedef struct tunivo_hdr_control_info {
    W normal_frame_index;
    UW mctf_strength;
} tunivo_hdr_control_info;
// Nine single bytes with no padding, so instances lie 9 bytes apart and start at odd addresses as
// well as even ones.
typedef struct tunivo_mf_hiso_mctf {
    UB y_temporal_t0;
    UB y_temporal_t1;
    UB y_temporal_maxchange;
    UB cb_temporal_t0;
    UB cb_temporal_t1;
    UB cb_temporal_maxchange;
    UB cr_temporal_t0;
    UB cr_temporal_t1;
    UB cr_temporal_maxchange;
} tunivo_mf_hiso_mctf;
// The first value read from a file is mv_x at offset 4, not the start of the record.
typedef struct tunivo_mf_hiso_gmv {
    UW frame_word;   // the pipeline's own field
    W mv_x;
    W mv_y;
} tunivo_mf_hiso_gmv;
// The 16-bit counterpart of tunivo_mf_hiso_gmv: 6 bytes against 12, with the vector at offset 2
// instead of 4. The two need separate handlers or field mappings.
typedef struct tunivo_hdr_gmv {
    UH frame_half;   // the pipeline's own field
    H mv_x;
    H mv_y;
} tunivo_hdr_gmv;

// Every register record but system and internal; the per-picture registers of the extension
// table (ext_) hold ten instances.
typedef struct tunivo_data_area {
    // The order here fixes where each register lies inside the area. Registers reach their records
    // through tunivo_reg.data, so code should use the field names instead of computed offsets.
    tunivo_aaa_function aaa_function;
    tunivo_ae_info ae_info;
    tunivo_ae_statistics_info ae_statistics_info;
    tunivo_awb_statistics_info awb_statistics_info;
    tunivo_af_statistics_info af_statistics_info;
    tunivo_af_statistics_ex_t af_statistics_ex_t;
    tunivo_static_bad_pixel_correction static_bad_pixel_correction;
    tunivo_vignette_compensation vignette_compensation;
    tunivo_warp_compensation warp_compensation;
    tunivo_static_black_level static_black_level;
    tunivo_auto_bad_pixel_correction auto_bad_pixel_correction;
    tunivo_cfa_leakage_filter cfa_leakage_filter;
    tunivo_cfa_noise_filter cfa_noise_filter;
    tunivo_anti_aliasing anti_aliasing;
    tunivo_global_dgain global_dgain;
    tunivo_wb_gains wb_gains;
    tunivo_dgain_saturation_level dgain_saturation_level;
    tunivo_local_exposure local_exposure;
    tunivo_color_correction color_correction;
    tunivo_tone_curve tone_curve;
    tunivo_rgb_to_yuv_matrix rgb_to_yuv_matrix;
    tunivo_chroma_scale chroma_scale;
    tunivo_chroma_median_filter chroma_median_filter;
    tunivo_dzoom dzoom;
    tunivo_demosaic demosaic;
    tunivo_sharpening_fir sharpening_fir;
    tunivo_sharpening_coring sharpening_coring;
    tunivo_sharpening_signal_retain_level sharpening_signal_retain_level;
    tunivo_sharpening_level_minimum sharpening_level_minimum;
    tunivo_sharpening_level_minimum sharpening_level_overall;
    tunivo_sharpening_max_change sharpening_max_change;
    tunivo_spatial_filter spatial_filter;
    tunivo_video_mctf video_mctf;
    tunivo_vin_sensor_info vin_sensor_info;
    tunivo_chromatic_aberration_correction chromatic_aberration_correction;
    tunivo_directional_sharpening directional_sharpening;
    tunivo_chroma_filt chroma_filt;
    tunivo_gb_gr_mismatch_correct gb_gr_mismatch_correct;
    tunivo_asf advanced_spatial_filter;
    tunivo_asf low_advanced_spatial_filter;
    tunivo_asf med_advanced_spatial_filter;
    tunivo_asf high_advanced_spatial_filter;
    tunivo_asf chroma_advanced_spatial_filter;
    tunivo_luma_detail_preservation luma_detail_preservation;
    tunivo_high_iso_chroma_filt high_iso_chroma_filt;
    tunivo_high_iso_chroma_filter_pre high_iso_chroma_filter_pre;
    tunivo_high_iso_chroma_filter_pre high_iso_chroma_filter_high;
    tunivo_high_iso_chroma_filter_med high_iso_chroma_filter_med;
    tunivo_high_iso_chroma_filter_med high_iso_chroma_filter_low;
    tunivo_high_iso_chroma_filter_med high_iso_chroma_filter_very_low;
    tunivo_sharpening_fir high_sharpening_fir;
    tunivo_sharpening_coring high_sharpening_coring;
    tunivo_sharpening_signal_retain_level high_sharpening_signal_retain_level;
    tunivo_sharpening_level_minimum high_sharpening_level_minimum;
    tunivo_sharpening_level_minimum high_sharpening_level_overall;
    tunivo_sharpening_max_change high_sharpening_max_change;
    tunivo_directional_sharpening high_directional_sharpening;
    tunivo_spatial_filter high_spatial_filter;
    tunivo_sharpening_fir med_sharpening_fir;
    tunivo_sharpening_coring med_sharpening_coring;
    tunivo_sharpening_signal_retain_level med_sharpening_signal_retain_level;
    tunivo_sharpening_level_minimum med_sharpening_level_minimum;
    tunivo_sharpening_level_minimum med_sharpening_level_overall;
    tunivo_sharpening_max_change med_sharpening_max_change;
    tunivo_directional_sharpening med_directional_sharpening;
    tunivo_spatial_filter med_spatial_filter;
    tunivo_warp_hor_luma_compensation warp_hor_luma_compensation;
    tunivo_warp_hor_luma_compensation warp_hor_chroma_compensation;
    tunivo_night_portrait night_portrait;
    tunivo_warp_compensation warp_compensation_qv;
    tunivo_dzoom dzoom_qv;
    tunivo_vignette_compensation vignette_compensation_qv;
    tunivo_chromatic_aberration_correction chromatic_aberration_correction_qv;
    tunivo_color_dependent_noise_reduction color_dependent_noise_reduction;
    tunivo_blending blending;
    // Instance i lies at i times the record size, the stride a tunivo_reg keeps. Picture 3 of this
    // array begins 3 x 256 = 768 bytes in, and the last valid index is 9.
    tunivo_raw_info ext_raw_info[10];
    tunivo_local_exposure ext_local_exposure[10];
    tunivo_cfa_noise_filter ext_cfa_noise_filter[10];
    tunivo_hdr_mixer ext_hdr_mixer[10];
    // One instance only, although the registers around it are per picture; its stride must not be
    // stepped.
    tunivo_hdr_control_info ext_hdr_control_info;
    tunivo_mf_hiso_mctf ext_mf_hiso_mctf[10];
    tunivo_mf_hiso_gmv ext_mf_hiso_gmv[10];
    tunivo_hdr_gmv ext_hdr_gmv[10];
    tunivo_chromatic_aberration_correction ext_chromatic_aberration_correction;
    tunivo_static_bad_pixel_correction ext_static_bad_pixel_correction;
    tunivo_vignette_compensation ext_vignette_compensation;
    tunivo_gb_gr_mismatch_correct ext_gb_gr_mismatch_correct;
    tunivo_static_black_level ext_static_black_level;
    tunivo_auto_bad_pixel_correction ext_auto_bad_pixel_correction;
    tunivo_cfa_leakage_filter ext_cfa_leakage_filter;
    tunivo_anti_aliasing ext_anti_aliasing;
    // Takes up what the records leave: 18521 + 5019 = 23540. A record added before it has to be
    // paid for here. An 8-byte record of 16-bit fields would start at 18522 and end at 18530,
    // leaving 5010 bytes, and the offset in the layout check would change with it. The area starts
    // at an odd offset and has no alignment of its own.
    UB spare[5019];   // room for the pipeline's records the file does not carry
} tunivo_data_area;

// Equal to sizeof(tunivo_data_area), which the last layout check enforces.
#define TUNIVO_DATA_AREA_SIZE 23540

// The layout the pipeline's commands carry: each record's size and the offset of its last field.
#ifdef __cplusplus
#define TUNIVO_LAYOUT(rec, size, last, off) \
    static_assert(sizeof(rec) == (size) && offsetof(rec, last) == (off), #rec " layout")
#else
// Checks at compile time, so a mismatch stops the build with the record's name. It catches
// inserted, removed or resized fields that move the end, but not two fields of equal size
// exchanged, such as raw_width and raw_height.
#define TUNIVO_LAYOUT(rec, size, last, off) \
    _Static_assert(sizeof(rec) == (size) && offsetof(rec, last) == (off), #rec " layout")
#endif
// tunivo_get_system copies this many bytes to its caller, so a new size also means larger buffers
// at the call sites.
TUNIVO_LAYOUT(tunivo_system, 682, screennail_active_h, 680);
// tunivo_get_internal copies the whole 3284 bytes, with the same consequence for its callers.
TUNIVO_LAYOUT(tunivo_internal, 3284, sharpening_fir_fir_coefs, 2384);
TUNIVO_LAYOUT(tunivo_aaa_function, 4, adj_op, 3);
TUNIVO_LAYOUT(tunivo_ae_info, 16, dgain, 12);
TUNIVO_LAYOUT(tunivo_ae_statistics_info, 16, ae_pix_max_value, 14);
TUNIVO_LAYOUT(tunivo_awb_statistics_info, 24, awb_pix_max_value, 20);
TUNIVO_LAYOUT(tunivo_af_statistics_info, 16, af_tile_active_height, 14);
TUNIVO_LAYOUT(tunivo_af_statistics_ex_t, 4, reserved, 0);
TUNIVO_LAYOUT(tunivo_static_bad_pixel_correction, 72, map_path, 8);
TUNIVO_LAYOUT(tunivo_vignette_compensation, 68, gain_path, 4);
TUNIVO_LAYOUT(tunivo_warp_compensation, 156, warp_vertical_table_path, 89);
TUNIVO_LAYOUT(tunivo_static_black_level, 8, b_black, 6);
TUNIVO_LAYOUT(tunivo_auto_bad_pixel_correction, 4, correction_method, 3);
TUNIVO_LAYOUT(tunivo_cfa_leakage_filter, 8, saturation_level, 6);
TUNIVO_LAYOUT(tunivo_cfa_noise_filter, 36, selectivity_fine, 34);
TUNIVO_LAYOUT(tunivo_anti_aliasing, 1, enable, 0);
TUNIVO_LAYOUT(tunivo_global_dgain, 4, gain, 0);
TUNIVO_LAYOUT(tunivo_wb_gains, 12, b_gain, 8);
TUNIVO_LAYOUT(tunivo_dgain_saturation_level, 16, level_blue, 12);
TUNIVO_LAYOUT(tunivo_local_exposure, 518, gain_curve, 6);
TUNIVO_LAYOUT(tunivo_color_correction, 128, three_d_path, 64);
TUNIVO_LAYOUT(tunivo_tone_curve, 1536, curve_blue, 1024);
TUNIVO_LAYOUT(tunivo_rgb_to_yuv_matrix, 24, v_offset, 22);
TUNIVO_LAYOUT(tunivo_chroma_scale, 258, gain_curve, 2);
TUNIVO_LAYOUT(tunivo_chroma_median_filter, 8, cr_strength, 6);
TUNIVO_LAYOUT(tunivo_dzoom, 56, cfa_output_height, 52);
TUNIVO_LAYOUT(tunivo_demosaic, 8, grad_noise_thresh, 6);
TUNIVO_LAYOUT(tunivo_sharpening_fir, 24, fir_coefs, 4);
TUNIVO_LAYOUT(tunivo_sharpening_coring, 256, coring_table, 0);
TUNIVO_LAYOUT(tunivo_sharpening_signal_retain_level, 1, level, 0);
TUNIVO_LAYOUT(tunivo_sharpening_level_minimum, 7, high_strength, 6);
TUNIVO_LAYOUT(tunivo_sharpening_max_change, 2, down, 1);
TUNIVO_LAYOUT(tunivo_spatial_filter, 26, level_str_adjust_mid_strength, 24);
TUNIVO_LAYOUT(tunivo_video_mctf, 148, alphas, 20);
TUNIVO_LAYOUT(tunivo_vin_sensor_info, 8, readout_mode, 4);
TUNIVO_LAYOUT(tunivo_chromatic_aberration_correction, 146, warp_vert_table_path, 82);
TUNIVO_LAYOUT(tunivo_directional_sharpening, 56, dir_amounts, 38);
TUNIVO_LAYOUT(tunivo_chroma_filt, 18, radius, 16);
TUNIVO_LAYOUT(tunivo_gb_gr_mismatch_correct, 6, wide_thresh, 4);
TUNIVO_LAYOUT(tunivo_asf, 524, level_str_adjust_high_strength, 523);
TUNIVO_LAYOUT(tunivo_luma_detail_preservation, 828, high_strength, 826);
TUNIVO_LAYOUT(tunivo_high_iso_chroma_filt, 16, edge_end_cr, 12);
TUNIVO_LAYOUT(tunivo_high_iso_chroma_filter_pre, 8, noise_level_cr, 4);
TUNIVO_LAYOUT(tunivo_high_iso_chroma_filter_med, 24, max_change_cr, 20);
TUNIVO_LAYOUT(tunivo_warp_hor_luma_compensation, 68, warp_horizontal_table_path, 4);
TUNIVO_LAYOUT(tunivo_night_portrait, 770, table, 258);
TUNIVO_LAYOUT(tunivo_color_dependent_noise_reduction, 4, enable, 0);
TUNIVO_LAYOUT(tunivo_blending, 384, alpha_uv_path, 320);
TUNIVO_LAYOUT(tunivo_raw_info, 256, raw_path, 0);
TUNIVO_LAYOUT(tunivo_hdr_mixer, 8, long_exposure_shift, 7);
TUNIVO_LAYOUT(tunivo_hdr_control_info, 8, mctf_strength, 4);
TUNIVO_LAYOUT(tunivo_mf_hiso_mctf, 9, cr_temporal_maxchange, 8);
TUNIVO_LAYOUT(tunivo_mf_hiso_gmv, 12, mv_y, 8);
TUNIVO_LAYOUT(tunivo_hdr_gmv, 6, mv_y, 4);
TUNIVO_LAYOUT(tunivo_data_area, TUNIVO_DATA_AREA_SIZE, spare, 18521);

// One shared instance, cleared by tunivo_init. A load therefore writes into the same records that
// an apply or a save reads afterwards.
extern tunivo_data_area tunivo_data;

#ifdef __cplusplus
}
#endif
