#!/usr/bin/env python3
"""Tuning files for the tuning engine's tests, written from this file's own copy of the register
tables: every register and parameter of both tables, numbers at their type's limits and strings
at their field's length.

  tunivo_gen.py DIR EOL    writes DIR/main.txt and DIR/ext.txt (EOL "lf" or "crlf", the extension
                           file named by the main file as d:\\ext.txt) and DIR/main.want and
                           DIR/ext.want, the text a save writes back (LF line ends, aaa_function
                           commented, the extension registers of six pictures)
  tunivo_gen.py names DIR  writes DIR/names.txt: "main|ext REGISTER PARAMETER TYPE COUNT" a line
  tunivo_gen.py configparser FILE ROUNDS
                           reads the assignments of FILE as an INI file (a section per register)
                           with Python's configparser ROUNDS times: prints "LINES SECONDS"
"""
import configparser
import os
import sys
import time

# register instances parameter:TYPE[*count] ... (STRn: a string field of n bytes; S32H: an S32
# text value kept in 16 bits)
MAIN = """
system 1 sdk_rev:STR16 chip_rev:STR8 sensor_id:STR32 user_mode:STR32 tuning_mode:STR32 raw_path:STR64 raw_width:U16 raw_height:U16 raw_pitch:U16 raw_resolution:U16 raw_bayer:U16 main_width:U16 main_height:U16 tuning_mode_ext:STR32 extended_cfg_path:STR64 input_pic_cnt:U16 compressed_raw:U16 need_stat:U16 invalid_rows_top:U16 invalid_cols_left:U16 vin_valid_w:U16 vin_valid_h:U16 jpg_quality:U16 dump_bmp:U16 en_r2r_batch:U8 en_r2r_resample:U8 output_filename:STR149 y_path:STR64 uv_path:STR64 en_y2y_batch:U8 en_y2y_resample:U8 output_width:U16 output_height:U16 extra_raw_path:STR64 raw_subtraction_offset:U16 input_12bit_pack:U8 output_12bit_pack:U8 thumbnail_w:U16 thumbnail_h:U16 thumbnail_active_w:U16 thumbnail_active_h:U16 screennail_w:U16 screennail_h:U16 screennail_active_w:U16 screennail_active_h:U16
internal 1 internal_u16_0:U16 disable_defer_blk:U16 internal_u16_2:U16 internal_s32_0:S32 internal_s32_1:S32 internal_s32_2:S32 internal_s32_3:S32 internal_s32_4:S32 NOT_CUSTOMER_VISIBLE_FULL_RAW_W:S32 NOT_CUSTOMER_VISIBLE_FULL_MAIN_W:S32 internal_hdr_0:S32 internal_hdr_1:S32 diag_mode:S32 qv_raw_w:U16 qv_raw_h:U16 low_asf_fir_coefs:U16*225 med_asf_fir_coefs:U16*225 high_asf_fir_coefs:U16*225 chroma_asf_fir_coefs:U16*225 luma_detail_preservation_fir_coefs:U16*225 high_sharpening_fir_fir_coefs:S16*10 med_sharpening_fir_fir_coefs:S16*10 hdr_params:S32*10 sharpening_fir_fir_coefs:S32*225
aaa_function 1 ae_op:U8 awb_op:U8 af_op:U8 adj_op:U8
ae_info 1 agc_index:S32 shutter_index:S32 iris_index:S32 dgain:S32
ae_statistics_info 1 ae_tile_num_col:U16 ae_tile_num_row:U16 ae_tile_col_start:U16 ae_tile_row_start:U16 ae_tile_width:U16 ae_tile_height:U16 ae_pix_min_value:U16 ae_pix_max_value:U16
awb_statistics_info 1 awb_tile_num_col:U16 awb_tile_num_row:U16 awb_tile_col_start:U16 awb_tile_row_start:U16 awb_tile_width:U16 awb_tile_height:U16 awb_tile_active_width:U16 awb_tile_active_height:U16 awb_pix_min_value:U32 awb_pix_max_value:U32
af_statistics_info 1 af_tile_num_col:U16 af_tile_num_row:U16 af_tile_col_start:U16 af_tile_row_start:U16 af_tile_width:U16 af_tile_height:U16 af_tile_active_width:U16 af_tile_active_height:U16
af_statistics_ex_t 1
static_bad_pixel_correction 1 enable:U8 pixel_map_width:U16 pixel_map_height:U16 pixel_map_pitch:U16 map_path:STR64
vignette_compensation 1 enable:U8 gain_shift:U16 gain_path:STR64
warp_compensation 1 enable:U8 warp_control:U32 grid_array_width:U8 grid_array_height:U8 horz_grid_spacing_exponent:U8 vert_grid_spacing_exponent:U8 vert_warp_enable:U8 vert_warp_grid_array_width:U8 vert_warp_grid_array_height:U8 vert_warp_horz_grid_spacing_exponent:U8 vert_warp_vert_grid_spacing_exponent:U8 warp_horizontal_table_path:STR64 warp_vertical_table_path:STR64
static_black_level 1 r_black:S16 g_r_black:S16 g_b_black:S16 b_black:S16
auto_bad_pixel_correction 1 enable:U8 hot_pixel_detection_strength:U8 dark_pixel_detection_strength:U8 correction_method:U8
cfa_leakage_filter 1 enable:U8 alpha_rr:S8 alpha_rb:S8 alpha_br:S8 alpha_bb:S8 saturation_level:U16
cfa_noise_filter 1 enable:U8 noise_level_red:U16 noise_level_green:U16 noise_level_blue:U16 original_blend_strength_red:U16 original_blend_strength_green:U16 original_blend_strength_blue:U16 extent_regular_red:U16 extent_regular_green:U16 extent_regular_blue:U16 extent_fine_red:U16 extent_fine_green:U16 extent_fine_blue:U16 strength_fine_red:U16 strength_fine_green:U16 strength_fine_blue:U16 selectivity_regular:U16 selectivity_fine:U16
anti_aliasing 1 enable:U8
global_dgain 1 gain:U32
wb_gains 1 r_gain:U32 g_gain:U32 b_gain:U32
dgain_saturation_level 1 level_red:U32 level_green_even:U32 level_green_odd:U32 level_blue:U32
local_exposure 1 enable:U8 radius:U8 luma_weight_red:U8 luma_weight_green:U8 luma_weight_blue:U8 luma_weight_shift:U8 gain_curve:U16*256
color_correction 1 reg_path:STR64 three_d_path:STR64
tone_curve 1 curve_red:U16*256 curve_green:U16*256 curve_blue:U16*256
rgb_to_yuv_matrix 1 m11:S16 m12:S16 m13:S16 m21:S16 m22:S16 m23:S16 m31:S16 m32:S16 m33:S16 y_offset:S16 u_offset:S16 v_offset:S16
chroma_scale 1 enable:U8 gain_curve:U16*128
chroma_median_filter 1 enable:S32 cb_strength:U16 cr_strength:U16
dzoom 1 enable:U8 actual_left_top_x:U32 actual_left_top_y:U32 actual_right_bot_x:U32 actual_right_bot_y:U32 zoom_x:U32 zoom_y:U32 x_center_offset:U32 y_center_offset:U32 hor_skew_phase_inc:S32 force_v4tap_disable:U8 dummy_window_x_left:U16 dummy_window_y_top:U16 dummy_window_width:U16 dummy_window_height:U16 cfa_output_width:U16 cfa_output_height:U16
demosaic 1 activity_thresh:U8 activity_difference_thresh:U16 grad_clip_thresh:U16 grad_noise_thresh:U16
sharpening_fir 1 fir_strength:S32 fir_coefs:S16*10
sharpening_coring 1 coring_table:U8*256
sharpening_signal_retain_level 1 level:U8
sharpening_level_minimum 1 low:U8 low_delta:U8 low_strength:U8 mid_strength:U8 high:U8 high_delta:U8 high_strength:U8
sharpening_level_overall 1 low:U8 low_delta:U8 low_strength:U8 mid_strength:U8 high:U8 high_delta:U8 high_strength:U8
sharpening_max_change 1 up:U8 down:U8
spatial_filter 1 mode:U8 isotropic_strength:U16 directional_strength:U16 wide_edge_detect:U8 edge_threshold:U16 max_change:U16 adaptation:U16 level_str_adjust_not_T0T1_level_based:U8 level_str_adjust_high:U16 level_str_adjust_high_delta:U8 level_str_adjust_high_strength:U8 level_str_adjust_low:U16 level_str_adjust_low_delta:U8 level_str_adjust_low_strength:U8 level_str_adjust_mid_strength:U8
video_mctf 1 enable:U8 alpha:S32 alpha2:S32 threshold_1:U8 threshold_2:U8 threshold_3:U8 threshold_4:U8 y_max_change:U8 u_max_change:U8 v_max_change:U8 alphas:U16*64
vin_sensor_info 1 sensor_id:U8 bayer_pattern:U8 sensor_resolution:U8 readout_mode:U32
chromatic_aberration_correction 1 enable:U8 horz_warp_enable:U16 vert_warp_enable:U16 horz_pass_grid_array_width:U8 horz_pass_grid_array_height:U8 horz_pass_horz_grid_spacing_exponent:U8 horz_pass_vert_grid_spacing_exponent:U8 vert_pass_grid_array_width:U8 vert_pass_grid_array_height:U8 vert_pass_horz_grid_spacing_exponent:U8 vert_pass_vert_grid_spacing_exponent:U8 red_scale_factor:U16 blue_scale_factor:U16 warp_horz_table_path:STR64 warp_vert_table_path:STR64
directional_sharpening 1 enable:U8 dir_strengths:U16*9 iso_strengths:U16*9 dir_amounts:U16*9
chroma_filt 1 enable:U8 noise_level_cb:U16 noise_level_cr:U16 original_blend_strength_cb:U16 original_blend_strength_cr:U16 extent_fine_cb:U16 extent_fine_cr:U16 selectivity_fine:U16 radius:U16
gb_gr_mismatch_correct 1 narrow_enable:U8 wide_enable:U8 wide_safety:U16 wide_thresh:U16
advanced_spatial_filter 1 specify_firs:U16 fir_coefs:U16*225 dir_amounts:U16*9 dir_strengths:U16*9 iso_strengths:U16*9 dir_strength:U16 iso_strength:U16 max_change:U16 directional_decide_t0:U8 directional_decide_t1:U8 wide_edge_detect:U8 level_str_adjust_low:U8 level_str_adjust_low_delta:U8 level_str_adjust_low_strength:U8 level_str_adjust_mid_strength:U8 level_str_adjust_high:U8 level_str_adjust_high_delta:U8 level_str_adjust_high_strength:U8
low_advanced_spatial_filter 1 specify_firs:U16 dir_amounts:U16*9 dir_strengths:U16*9 iso_strengths:U16*9 dir_strength:U16 iso_strength:U16 max_change:U16 adaptation:U16 directional_decide_t0:U8 directional_decide_t1:U8 wide_edge_detect:U8 level_str_adjust_low:U8 level_str_adjust_low_delta:U8 level_str_adjust_low_strength:U8 level_str_adjust_mid_strength:U8 level_str_adjust_high:U8 level_str_adjust_high_delta:U8 level_str_adjust_high_strength:U8
med_advanced_spatial_filter 1 specify_firs:U16 dir_amounts:U16*9 dir_strengths:U16*9 iso_strengths:U16*9 dir_strength:U16 iso_strength:U16 max_change:U16 directional_decide_t0:U8 directional_decide_t1:U8 wide_edge_detect:U8 level_str_adjust_low:U8 level_str_adjust_low_delta:U8 level_str_adjust_low_strength:U8 level_str_adjust_mid_strength:U8 level_str_adjust_high:U8 level_str_adjust_high_delta:U8 level_str_adjust_high_strength:U8
high_advanced_spatial_filter 1 specify_firs:U16 dir_amounts:U16*9 dir_strengths:U16*9 iso_strengths:U16*9 dir_strength:U16 iso_strength:U16 max_change:U16 directional_decide_t0:U8 directional_decide_t1:U8 wide_edge_detect:U8 level_str_adjust_low:U8 level_str_adjust_low_delta:U8 level_str_adjust_low_strength:U8 level_str_adjust_mid_strength:U8 level_str_adjust_high:U8 level_str_adjust_high_delta:U8 level_str_adjust_high_strength:U8
chroma_advanced_spatial_filter 1 specify_firs:U16 dir_amounts:U16*9 dir_strengths:U16*9 iso_strengths:U16*9 dir_strength:U16 iso_strength:U16 max_change:U16 directional_decide_t0:U8 directional_decide_t1:U8 wide_edge_detect:U8 level_str_adjust_low:U8 level_str_adjust_low_delta:U8 level_str_adjust_low_strength:U8 level_str_adjust_mid_strength:U8 level_str_adjust_high:U8 level_str_adjust_high_delta:U8 level_str_adjust_high_strength:U8
luma_detail_preservation 1 specify_firs:U16 dir_amounts:U16*9 dir_strengths:U16*9 iso_strengths:U16*9 attenuate:U16*9 edge_thresh:U16 bp:U32 max_down:U32 max_up:U32 smooth_select:U8*256 coarse_strength:U32 wide_edge_detect:U16 low:U8 low_delta:U8 low_strength:U8 mid_strength:U8 high:U8 high_delta:U8 high_strength:U8 cfa_noise_filter_strength:U16
high_iso_chroma_filt 1 edge_end_cb:U32 edge_end_cr:U32 edge_start_cb:U32 edge_start_cr:U32
high_iso_chroma_filter_pre 1 noise_level_cb:U32 noise_level_cr:U32
high_iso_chroma_filter_high 1 noise_level_cb:U32 noise_level_cr:U32
high_iso_chroma_filter_med 1 adaptation_cb:U32 adaptation_cr:U32 max_change_cb:U32 max_change_cr:U32 noise_level_cb:U32 noise_level_cr:U32
high_iso_chroma_filter_low 1 adaptation_cb:U32 adaptation_cr:U32 max_change_cb:U32 max_change_cr:U32 noise_level_cb:U32 noise_level_cr:U32
high_iso_chroma_filter_very_low 1 adaptation_cb:U32 adaptation_cr:U32 max_change_cb:U32 max_change_cr:U32 noise_level_cb:U32 noise_level_cr:U32
high_sharpening_fir 1 fir_strength:S32
high_sharpening_coring 1 coring_table:U8*256
high_sharpening_signal_retain_level 1 level:U8
high_sharpening_level_minimum 1 low:U8 low_delta:U8 low_strength:U8 mid_strength:U8 high:U8 high_delta:U8 high_strength:U8
high_sharpening_level_overall 1 low:U8 low_delta:U8 low_strength:U8 mid_strength:U8 high:U8 high_delta:U8 high_strength:U8
high_sharpening_max_change 1 up:U8 down:U8
high_directional_sharpening 1 enable:U8 dir_strengths:U16*9 iso_strengths:U16*9 dir_amounts:U16*9
high_spatial_filter 1 mode:U8 isotropic_strength:U16 directional_strength:U16 wide_edge_detect:U8 edge_threshold:U16 max_change:U16 adaptation:U16 level_str_adjust_not_T0T1_level_based:U8 level_str_adjust_high:U16 level_str_adjust_high_delta:U8 level_str_adjust_high_strength:U8 level_str_adjust_low:U16 level_str_adjust_low_delta:U8 level_str_adjust_low_strength:U8 level_str_adjust_mid_strength:U8
med_sharpening_fir 1 fir_strength:S32
med_sharpening_coring 1 coring_table:U8*256
med_sharpening_signal_retain_level 1 level:U8
med_sharpening_level_minimum 1 low:U8 low_delta:U8 low_strength:U8 mid_strength:U8 high:U8 high_delta:U8 high_strength:U8
med_sharpening_level_overall 1 low:U8 low_delta:U8 low_strength:U8 mid_strength:U8 high:U8 high_delta:U8 high_strength:U8
med_sharpening_max_change 1 up:U8 down:U8
med_directional_sharpening 1 enable:U8 dir_strengths:U16*9 iso_strengths:U16*9 dir_amounts:U16*9
med_spatial_filter 1 mode:U8 isotropic_strength:U16 directional_strength:U16 wide_edge_detect:U8 edge_threshold:U16 max_change:U16 adaptation:U16 level_str_adjust_not_T0T1_level_based:U8 level_str_adjust_high:U16 level_str_adjust_high_delta:U8 level_str_adjust_high_strength:U8 level_str_adjust_low:U16 level_str_adjust_low_delta:U8 level_str_adjust_low_strength:U8 level_str_adjust_mid_strength:U8
warp_hor_luma_compensation 1 grid_array_width:U8 grid_array_height:U8 horz_grid_spacing_exponent:U8 vert_grid_spacing_exponent:U8 warp_horizontal_table_path:STR64
warp_hor_chroma_compensation 1 grid_array_width:U8 grid_array_height:U8 horz_grid_spacing_exponent:U8 vert_grid_spacing_exponent:U8 warp_horizontal_table_path:STR64
night_portrait 1 flash_on_2nd_pic:U8 radius:U8 1st_luma_path:STR64 1st_chroma_path:STR64 2nd_luma_path:STR64 2nd_chroma_path:STR64 table:U16*256
warp_compensation_qv 1 enable:U8 warp_control:U32 grid_array_width:U8 grid_array_height:U8 horz_grid_spacing_exponent:U8 vert_grid_spacing_exponent:U8 vert_warp_enable:U8 vert_warp_grid_array_width:U8 vert_warp_grid_array_height:U8 vert_warp_horz_grid_spacing_exponent:U8 vert_warp_vert_grid_spacing_exponent:U8 warp_horizontal_table_path:STR64 warp_vertical_table_path:STR64
dzoom_qv 1 enable:U8 actual_left_top_x:U32 actual_left_top_y:U32 actual_right_bot_x:U32 actual_right_bot_y:U32 zoom_x:U32 zoom_y:U32 x_center_offset:U32 y_center_offset:U32 hor_skew_phase_inc:S32 force_v4tap_disable:U8 dummy_window_x_left:U16 dummy_window_y_top:U16 dummy_window_width:U16 dummy_window_height:U16 cfa_output_width:U16 cfa_output_height:U16
vignette_compensation_qv 1 enable:U8 gain_shift:U16 gain_path:STR64
chromatic_aberration_correction_qv 1 enable:U8 horz_warp_enable:U16 vert_warp_enable:U16 horz_pass_grid_array_width:U8 horz_pass_grid_array_height:U8 horz_pass_horz_grid_spacing_exponent:U8 horz_pass_vert_grid_spacing_exponent:U8 vert_pass_grid_array_width:U8 vert_pass_grid_array_height:U8 vert_pass_horz_grid_spacing_exponent:U8 vert_pass_vert_grid_spacing_exponent:U8 red_scale_factor:U16 blue_scale_factor:U16 warp_horz_table_path:STR64 warp_vert_table_path:STR64
color_dependent_noise_reduction 1 enable:U32
blending 1 1st_luma_path:STR64 1st_chroma_path:STR64 2nd_luma_path:STR64 2nd_chroma_path:STR64 alpha_y_path:STR64 alpha_uv_path:STR64
"""

EXT = """
raw_info 10 raw_path:STR256
local_exposure 10 enable:U8 radius:U8 luma_weight_red:U8 luma_weight_green:U8 luma_weight_blue:U8 luma_weight_shift:U8 gain_curve:U16*256
cfa_noise_filter 10 enable:U8 noise_level_red:U16 noise_level_green:U16 noise_level_blue:U16 original_blend_strength_red:U16 original_blend_strength_green:U16 original_blend_strength_blue:U16 extent_regular_red:U16 extent_regular_green:U16 extent_regular_blue:U16 extent_fine_red:U16 extent_fine_green:U16 extent_fine_blue:U16 strength_fine_red:U16 strength_fine_green:U16 strength_fine_blue:U16 selectivity_regular:U16 selectivity_fine:U16
hdr_mixer 10 radius:U8 luma_weight_red:U8 luma_weight_green:U8 luma_weight_blue:U8 threshold:U16 thresh_delta:U8 long_exposure_shift:U8
hdr_control_info 1 normal_frame_index:S32 mctf_strength:U32
mf_hiso_mctf 10 y_temporal_t0:U8 y_temporal_t1:U8 y_temporal_maxchange:U8 cb_temporal_t0:U8 cb_temporal_t1:U8 cb_temporal_maxchange:U8 cr_temporal_t0:U8 cr_temporal_t1:U8 cr_temporal_maxchange:U8
mf_hiso_gmv 10 mv_x:S32 mv_y:S32
hdr_gmv 10 mv_x:S32H mv_y:S32H
chromatic_aberration_correction 1 enable:U8 horz_warp_enable:U16 vert_warp_enable:U16 horz_pass_grid_array_width:U8 horz_pass_grid_array_height:U8 horz_pass_horz_grid_spacing_exponent:U8 horz_pass_vert_grid_spacing_exponent:U8 vert_pass_grid_array_width:U8 vert_pass_grid_array_height:U8 vert_pass_horz_grid_spacing_exponent:U8 vert_pass_vert_grid_spacing_exponent:U8 red_scale_factor:U16 blue_scale_factor:U16 warp_horz_table_path:STR64 warp_vert_table_path:STR64
static_bad_pixel_correction 1 enable:U8 pixel_map_width:U16 pixel_map_height:U16 pixel_map_pitch:U16 map_path:STR64
vignette_compensation 1 enable:U8 gain_shift:U16 gain_path:STR64
gb_gr_mismatch_correct 1 narrow_enable:U8 wide_enable:U8 wide_safety:U16 wide_thresh:U16
static_black_level 1 r_black:S16 g_r_black:S16 g_b_black:S16 b_black:S16
auto_bad_pixel_correction 1 enable:U8 hot_pixel_detection_strength:U8 dark_pixel_detection_strength:U8 correction_method:U8
cfa_leakage_filter 1 enable:U8 alpha_rr:S8 alpha_rb:S8 alpha_br:S8 alpha_bb:S8 saturation_level:U16
anti_aliasing 1 enable:U8
"""

LIMITS = {
    'U8': (0, 255), 'S8': (-128, 127), 'U16': (0, 65535), 'S16': (-32768, 32767),
    'U32': (0, -1),   # 4294967295 is written back as -1
    'S32': (-2147483648, 2147483647), 'S32H': (-32768, 32767),
}
PICTURES = 6   # MULTI_SHOT_MF_HISO


def table(text):
    regs = []
    for line in text.strip().split('\n'):
        words = line.split()
        params = []
        for p in words[2:]:
            name, kind = p.split(':')
            count = 1
            if '*' in kind:
                kind, count = kind.split('*')
                count = int(count)
            params.append((name, kind, count))
        regs.append((words[0], int(words[1]), params))
    return regs


# String characters: blanks, a tab, the separators and bytes above 127; no line end, no NUL.
CHARS = [ord(c) for c in ' a\tB.c[9]#'] + [0x80, 0xa9, 0xff]


def string(n, salt):
    return bytes(CHARS[(i + salt) % len(CHARS)] for i in range(n))


SYSTEM_TEXT = {
    'tuning_mode_ext': b'MULTI_SHOT_MF_HISO',
    'tuning_mode': b'IMG_MODE_STILL',
    'extended_cfg_path': b'd:\\ext.txt',
}


def value(reg, name, kind, count, salt):
    if kind.startswith('STR'):
        if reg == 'system' and name in SYSTEM_TEXT:
            return SYSTEM_TEXT[name]
        return string(int(kind[3:]) - 1, salt)
    lo, hi = LIMITS[kind]
    return b' '.join(str(hi if (i + salt) % 2 == 0 else lo).encode() for i in range(count))


def lines(regs, pictures):
    out, want = [], []
    for salt_r, (reg, instances, params) in enumerate(regs):
        n = min(instances, pictures) if instances > 1 else 1
        for i in range(n):
            head = reg.encode() + (b'[%d]' % i if instances > 1 else b'')
            for k, (name, kind, count) in enumerate(params):
                line = head + b'.' + name.encode() + b' ' + value(reg, name, kind, count, salt_r + k + i)
                out.append(line)
                want.append((b'#' if reg == 'aaa_function' else b'') + line)
    return out, want


def write(path, ls, eol):
    with open(path, 'wb') as f:
        f.write(b''.join(l + eol for l in ls))


def configparser_rate(path, rounds):
    sections = {}
    lines = 0
    with open(path, 'rb') as f:
        for line in f.read().split(b'\n'):
            if not line or line.startswith(b'#'):
                continue
            key, _, val = line.decode('latin-1').partition(' ')
            reg, _, name = key.partition('.')
            sections.setdefault(reg, []).append('%s = %s' % (name, val))
            lines += 1
    ini = ''.join('[%s]\n%s\n' % (r, '\n'.join(v)) for r, v in sections.items())
    start = time.perf_counter()
    for _ in range(rounds):
        c = configparser.RawConfigParser(interpolation=None, strict=False)
        c.read_string(ini)
    print(lines * rounds, time.perf_counter() - start)


def main():
    if sys.argv[1] == 'configparser':
        configparser_rate(sys.argv[2], int(sys.argv[3]))
        return
    if sys.argv[1] == 'names':
        with open(os.path.join(sys.argv[2], 'names.txt'), 'w') as f:
            for t, text in (('main', MAIN), ('ext', EXT)):
                for reg, instances, params in table(text):
                    for name, kind, count in params:
                        f.write('%s %s %s %s %d %d\n' % (t, reg, name, kind, count, instances))
        return
    d, eol = sys.argv[1], {'lf': b'\n', 'crlf': b'\r\n'}[sys.argv[2]]
    for t, text in (('main', MAIN), ('ext', EXT)):
        out, want = lines(table(text), PICTURES)
        write(os.path.join(d, t + '.txt'), out, eol)
        write(os.path.join(d, t + '.want'), want, b'\n')


main()
