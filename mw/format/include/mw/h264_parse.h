// H.264 parameter-set and slice-header parsing (ITU-T H.264 7.3.2.1.1, 7.3.2.2, 7.3.3, E.1.1,
// E.1.2) for the demuxers: the sequence and picture parameter sets and the first fields of a
// slice header, kept in three caller records. The input comes from files, so every read is
// bounded by the unit: a unit that ends early or holds more entries than a record has room for
// leaves its record's valid word 0.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FMT_H264_MAX_REF_CYCLE 32   // offset_for_ref_frame values a record holds
#define FMT_H264_MAX_CPB 32         // HRD entries (cpb_cnt_minus1 + 1)
#define FMT_H264_MAX_SLICE_GROUPS 8

typedef struct fmt_h264_hrd {
    uint8_t cpb_cnt_minus1;
    uint8_t cbr_flag[FMT_H264_MAX_CPB];
    uint32_t bit_rate_scale, cpb_size_scale;
    uint32_t bit_rate_value_minus1[FMT_H264_MAX_CPB];
    uint32_t cpb_size_value_minus1[FMT_H264_MAX_CPB];
    uint16_t initial_cpb_removal_delay_length_minus1, cpb_removal_delay_length_minus1;
    uint16_t dpb_output_delay_length_minus1, time_offset_length;
} fmt_h264_hrd;

typedef struct fmt_h264_sps {
    uint32_t valid;   // 1 after a complete parse
    uint8_t profile_idc, constraint_set0_flag, constraint_set1_flag, constraint_set2_flag, constraint_set3_flag;
    uint8_t level_idc, seq_parameter_set_id, seq_scaling_matrix_present_flag;
    uint8_t seq_scaling_list_present_flag[12], use_default_scaling_matrix_flag[12];
    uint8_t bit_depth_luma_minus8, bit_depth_chroma_minus8, log2_max_frame_num_minus4, pic_order_cnt_type;
    uint8_t log2_max_pic_order_cnt_lsb_minus4, delta_pic_order_always_zero_flag;
    uint8_t num_ref_frames_in_pic_order_cnt_cycle, gaps_in_frame_num_value_allowed_flag, frame_mbs_only_flag;
    uint8_t mb_adaptive_frame_field_flag, direct_8x8_inference_flag, frame_cropping_flag;
    uint8_t vui_parameters_present_flag, separate_colour_plane_flag, qpprime_y_zero_transform_bypass_flag;
    uint8_t offset_for_ref_frame[FMT_H264_MAX_REF_CYCLE];   // low byte of each signed value
    uint8_t chroma_format_idc;                               // 1 unless the profile carries it
    int32_t offset_for_non_ref_pic, offset_for_top_to_bottom_field;
    uint32_t num_ref_frames, pic_width_in_mbs_minus1, pic_height_in_map_units_minus1;
    uint16_t frame_crop_left_offset, frame_crop_right_offset, frame_crop_top_offset, frame_crop_bottom_offset;
    // VUI
    uint8_t aspect_ratio_info_present_flag, aspect_ratio_idc, overscan_info_present_flag, overscan_appropriate_flag;
    uint8_t video_signal_type_present_flag, video_format, video_full_range_flag, colour_description_present_flag;
    uint8_t colour_primaries, transfer_characteristics, matrix_coefficients;   // matrix 2 unless given
    uint8_t chroma_loc_info_present_flag, chroma_sample_loc_type_top_field, chroma_sample_loc_type_bottom_field;
    uint8_t timing_info_present_flag, fixed_frame_rate_flag, nal_hrd_parameters_present_flag, low_delay_hrd_flag;
    uint8_t pic_struct_present_flag, bitstream_restriction_flag, motion_vectors_over_pic_boundaries_flag;
    uint8_t max_bytes_per_pic_denom, max_bits_per_mb_denom, vcl_hrd_parameters_present_flag;
    uint16_t log2_max_mv_length_vertical, log2_max_mv_length_horizontal;
    uint16_t sar_width, sar_height;
    uint32_t num_reorder_frames, max_dec_frame_buffering, num_units_in_tick, time_scale;
    fmt_h264_hrd nal_hrd, vcl_hrd;
} fmt_h264_sps;

typedef struct fmt_h264_pps {
    uint32_t valid;
    uint8_t pic_parameter_set_id, seq_parameter_set_id, entropy_coding_mode_flag, transform_8x8_mode_flag;
    uint8_t pic_scaling_matrix_present_flag, pic_scaling_list_present_flag[12];
    uint8_t slice_group_change_direction_flag, weighted_pred_flag, weighted_bipred_idc;
    uint8_t deblocking_filter_control_present_flag, constrained_intra_pred_flag, redundant_pic_cnt_present_flag;
    uint8_t bottom_field_pic_order_in_frame_present_flag, use_default_scaling_matrix_flag[12];
    uint16_t num_ref_idx_l0_default_active_minus1, num_ref_idx_l1_default_active_minus1;
    uint32_t slice_group_map_type, num_slice_groups_minus1;
    uint32_t run_length_minus1[FMT_H264_MAX_SLICE_GROUPS], top_left[FMT_H264_MAX_SLICE_GROUPS];
    uint32_t bottom_right[FMT_H264_MAX_SLICE_GROUPS];
    uint32_t slice_group_change_rate_minus1, pic_size_in_map_units_minus1;
    // Slice-group map type 6: the caller's array and its room (ids); without one such a PPS is
    // refused.
    uint8_t *slice_group_id;
    uint32_t slice_group_id_room;
    int32_t pic_init_qp_minus26, pic_init_qs_minus26, chroma_qp_index_offset, second_chroma_qp_index_offset;
} fmt_h264_pps;

typedef struct fmt_h264_slice {
    uint32_t first_mb_in_slice, frame_num;
    uint8_t pic_parameter_set_id, field_pic_flag;
    uint16_t bottom_field_flag;
    uint16_t idr_pic_id;   // 0xffff for a non-IDR slice
    uint8_t slice_type;    // 0 P, 1 B, 2 I, 3 SP, 4 SI
    uint8_t valid;         // 1 when the fields above come from a complete header
} fmt_h264_slice;

typedef struct fmt_h264_nal {
    uint8_t start_code_len;   // 3 or 4
    uint8_t lead_zeros;       // zeros in front of a first unit's 4-byte start code
    uint8_t forbidden_zero_bit, nal_ref_idc, nal_unit_type;
    uint32_t len;             // header byte included, trailing zero bytes excluded
} fmt_h264_nal;

// Parses every unit of an Annex-B buffer in order into the records (a later unit overwrites); the
// SPS and PPS units are cleaned of emulation-prevention bytes in place. -1 at the end of the
// buffer, its normal end: the records' valid words tell what was found.
int fmt_h264_parse_header(uint8_t *buf, uint32_t size, fmt_h264_sps *sps, fmt_h264_pps *pps, fmt_h264_slice *slice);
// payload: the RBSP after the unit's header byte, without emulation-prevention bytes.
int fmt_h264_parse_sps(const uint8_t *payload, uint32_t len, fmt_h264_sps *sps);
int fmt_h264_parse_pps(const uint8_t *payload, uint32_t len, fmt_h264_pps *pps, uint32_t chroma_format_idc);
// payload: the slice unit after its header byte (emulation-prevention bytes are taken out of a
// copy of its first bytes).
int fmt_h264_parse_slice_header(const uint8_t *payload, uint32_t len, const fmt_h264_sps *sps,
                                fmt_h264_slice *slice, const fmt_h264_nal *nal);
// The offset of the unit after the one at buf (size when it is the last), or -1.
int fmt_h264_find_nal(const uint8_t *buf, uint32_t size, fmt_h264_nal *nal);
// Takes the emulation-prevention bytes out of buf in place; 1.
int fmt_h264_remove_epb(uint8_t *buf, uint32_t size, uint32_t *new_size);

// The bit reader (one at a time: parses must not overlap). Reads past the end give zeros and
// mark the reader as overrun.
void fmt_bits_init(const uint8_t *buf, uint32_t size);
uint32_t fmt_bits_read1(void);
uint32_t fmt_bits_read(uint32_t n);   // n up to 32
uint32_t fmt_bits_read_ue(void);
int32_t fmt_bits_read_se(void);
int fmt_bits_more_rbsp_data(uint32_t size);
int fmt_bits_overrun(void);
int fmt_h264_parse_scaling_list(uint32_t size, uint8_t *use_default);

#ifdef __cplusplus
}
#endif
