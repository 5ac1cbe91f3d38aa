// The tuning registers: the parameter tables, the field of every parameter in its record, the
// register data area and the two static register tables the engine registers at start.
#include <stddef.h>
#include <string.h>

#include <array>
#include <type_traits>

#include "calib/tunivo.h"
#include "calib/tunivo_regs.h"
#include "tunivo_internal.h"

// Turns plain C++ records into named, typed registers that the tuning engine can load from text
// and save again. A constexpr field table gives the name, type and offset of a record's fields;
// params_of makes parameter records from such a table at compile time, and field_handler uses one
// at run time to find a field in the instance it is handed. The REG macro ties a member of
// tunivo_data to both. A parameter's id is its position in the table, and this number alone links
// the two sides, so order matters. The parameter tables are writable, and several registers may
// point at the same one.
tunivo_data_area tunivo_data;

namespace {


// Where a parameter's value lives in its record, with its type. `narrow` marks an S32 text value
// kept in a 16-bit field.
struct tunivo_field {
    // Name of the parameter in the text, which need not equal the C++ member's name. TF_ lets it
    // compile when the literal, with its terminator, fits in TUNIVO_NAME_LEN.
    const char *name;
    // One of the TUNIVO_ type codes. It describes one element, not the whole field: an array of
    // 16-bit values is U16 here, and its length comes from size.
    UB type;
    // Set to 1 by TF16 and to 0 by TF. When it is 1, type says S32 but the record holds two bytes,
    // so field_handler must go through a temporary instead of passing the field's own address.
    UB narrow;
    // Bytes from the start of one record instance to the field. field_handler adds it to the
    // instance pointer, so it must not include the position of the record in an array of
    // instances.
    UH offset;
    // Bytes of the whole field with all its elements and dimensions. A UH array of 3 by 4 gives
    // 24, from which params_of gets 24 / 2 = 12 elements.
    UH size;
};

// Bytes of one element of a type. U8, S8 and STR share the final 1, and so would any code not
// named here; a new wider type must therefore be added to this test, or field_fits and the element
// count in params_of would both work with one byte.
constexpr UW type_width(int type)
{
    // The conditions chain from left to right: U16 and S16 give 2, then U32 and S32 give 4, and
    // the rest give 1.
    return type == TUNIVO_U16 || type == TUNIVO_S16 ? 2 : type == TUNIVO_U32 || type == TUNIVO_S32 ? 4 : 1;
}

// A field whose element width is its type's: every parameter covers exactly its field.
template <typename Member>
constexpr bool field_fits(int type, int narrow)
{
    using elem = std::remove_all_extents_t<Member>;
    // A string must sit in an array of one-byte elements. The length of the buffer is not judged
    // here; params_of counts it against the line limit.
    if (type == TUNIVO_STR) return sizeof(elem) == 1;
    // Narrow needs the whole member to be two bytes as well as its element, which rules out an
    // array of several values: field_handler copies exactly one H.
    if (narrow) return sizeof(elem) == 2 && sizeof(Member) == 2;
    // Only widths are compared, so the sign is up to the table's author: S16 on an unsigned 16-bit
    // member compiles too. For a UH member of any number of dimensions, elem is UH and 2 == 2
    // holds for U16, while U8 or U32 would stop the build.
    return sizeof(elem) == type_width(type);
}

// Compiles only when `ok` holds: the checks of a field inside a table initialiser.
template <bool ok>
constexpr UH checked(UH v)
{
    // The condition depends on the template argument, so the assertion fires just when an entry
    // instantiates checked<false>. Wrapping the value in a call is what lets the test stand inside
    // an initialiser, where a static_assert could not be written.
    static_assert(ok, "tuning field does not match its parameter");
    return v;
}

// Builds one table entry. The offset and size are taken from the record by the compiler, so moving
// or resizing a member needs no change here, while changing its element width fails the check
// until the type is changed too. Both numbers are cast to UH, so a field's offset and its size
// must each stay within the range of that type.
#define TF_(rec, text, field, type, narrow)                                                                    \
    tunivo_field{text, type, narrow, UH(offsetof(rec, field)),                                                \
                 checked<field_fits<decltype(rec::field)>(type, narrow) && sizeof(text) <= TUNIVO_NAME_LEN>( \
                     UH(sizeof(rec::field)))}
// The usual entry: the value in the record has the same width as its type code, and the engine may
// work on the field in place. Pass the type without its prefix, as U16 or STR.
#define TF(rec, text, field, type) TF_(rec, text, field, TUNIVO_##type, 0)
// For a single 16-bit member whose text is handled as S32. The type is fixed and narrow is 1,
// which sends the field through the widening path of field_handler.
#define TF16(rec, text, field) TF_(rec, text, field, TUNIVO_S32, 1)

// Field tables, one for each record type and parameter list.
constexpr tunivo_field f_system[] = {
    TF(tunivo_system, "sdk_rev", sdk_rev, STR),
    TF(tunivo_system, "chip_rev", chip_rev, STR),
    TF(tunivo_system, "sensor_id", sensor_id, STR),
    TF(tunivo_system, "user_mode", user_mode, STR),
    TF(tunivo_system, "tuning_mode", tuning_mode, STR),
    TF(tunivo_system, "raw_path", raw_path, STR),
    TF(tunivo_system, "raw_width", raw_width, U16),
    TF(tunivo_system, "raw_height", raw_height, U16),
    TF(tunivo_system, "raw_pitch", raw_pitch, U16),
    TF(tunivo_system, "raw_resolution", raw_resolution, U16),
    TF(tunivo_system, "raw_bayer", raw_bayer, U16),
    TF(tunivo_system, "main_width", main_width, U16),
    TF(tunivo_system, "main_height", main_height, U16),
    TF(tunivo_system, "tuning_mode_ext", tuning_mode_ext, STR),
    TF(tunivo_system, "extended_cfg_path", extended_cfg_path, STR),
    TF(tunivo_system, "input_pic_cnt", input_pic_cnt, U16),
    TF(tunivo_system, "compressed_raw", compressed_raw, U16),
    TF(tunivo_system, "need_stat", need_stat, U16),
    TF(tunivo_system, "invalid_rows_top", invalid_rows_top, U16),
    TF(tunivo_system, "invalid_cols_left", invalid_cols_left, U16),
    TF(tunivo_system, "vin_valid_w", vin_valid_w, U16),
    TF(tunivo_system, "vin_valid_h", vin_valid_h, U16),
    TF(tunivo_system, "jpg_quality", jpg_quality, U16),
    TF(tunivo_system, "dump_bmp", dump_bmp, U16),
    TF(tunivo_system, "en_r2r_batch", en_r2r_batch, U8),
    TF(tunivo_system, "en_r2r_resample", en_r2r_resample, U8),
    TF(tunivo_system, "output_filename", output_filename, STR),
    TF(tunivo_system, "y_path", y_path, STR),
    TF(tunivo_system, "uv_path", uv_path, STR),
    TF(tunivo_system, "en_y2y_batch", en_y2y_batch, U8),
    TF(tunivo_system, "en_y2y_resample", en_y2y_resample, U8),
    TF(tunivo_system, "output_width", output_width, U16),
    TF(tunivo_system, "output_height", output_height, U16),
    TF(tunivo_system, "extra_raw_path", extra_raw_path, STR),
    TF(tunivo_system, "raw_subtraction_offset", raw_subtraction_offset, U16),
    TF(tunivo_system, "input_12bit_pack", input_12bit_pack, U8),
    TF(tunivo_system, "output_12bit_pack", output_12bit_pack, U8),
    TF(tunivo_system, "thumbnail_w", thumbnail_w, U16),
    TF(tunivo_system, "thumbnail_h", thumbnail_h, U16),
    TF(tunivo_system, "thumbnail_active_w", thumbnail_active_w, U16),
    TF(tunivo_system, "thumbnail_active_h", thumbnail_active_h, U16),
    TF(tunivo_system, "screennail_w", screennail_w, U16),
    TF(tunivo_system, "screennail_h", screennail_h, U16),
    TF(tunivo_system, "screennail_active_w", screennail_active_w, U16),
    TF(tunivo_system, "screennail_active_h", screennail_active_h, U16),
};
// Position gives the id here as well: internal_u16_0 is 0 and sharpening_fir_fir_coefs, the last,
// is 23. The 24 entries must agree with TUNIVO_INTERNAL_PARAMS in the header, so adding one means
// changing that number too. The coefficient lists differ in type, U16, S16 or S32, and each must
// follow the element width of its own member.
constexpr tunivo_field f_internal[] = {
    TF(tunivo_internal, "internal_u16_0", internal_u16_0, U16),
    TF(tunivo_internal, "disable_defer_blk", disable_defer_blk, U16),
    TF(tunivo_internal, "internal_u16_2", internal_u16_2, U16),
    TF(tunivo_internal, "internal_s32_0", internal_s32_0, S32),
    TF(tunivo_internal, "internal_s32_1", internal_s32_1, S32),
    TF(tunivo_internal, "internal_s32_2", internal_s32_2, S32),
    TF(tunivo_internal, "internal_s32_3", internal_s32_3, S32),
    TF(tunivo_internal, "internal_s32_4", internal_s32_4, S32),
    TF(tunivo_internal, "NOT_CUSTOMER_VISIBLE_FULL_RAW_W", NOT_CUSTOMER_VISIBLE_FULL_RAW_W, S32),
    TF(tunivo_internal, "NOT_CUSTOMER_VISIBLE_FULL_MAIN_W", NOT_CUSTOMER_VISIBLE_FULL_MAIN_W, S32),
    TF(tunivo_internal, "internal_hdr_0", internal_hdr_0, S32),
    TF(tunivo_internal, "internal_hdr_1", internal_hdr_1, S32),
    TF(tunivo_internal, "diag_mode", diag_mode, S32),
    TF(tunivo_internal, "qv_raw_w", qv_raw_w, U16),
    TF(tunivo_internal, "qv_raw_h", qv_raw_h, U16),
    TF(tunivo_internal, "low_asf_fir_coefs", low_asf_fir_coefs, U16),
    TF(tunivo_internal, "med_asf_fir_coefs", med_asf_fir_coefs, U16),
    TF(tunivo_internal, "high_asf_fir_coefs", high_asf_fir_coefs, U16),
    TF(tunivo_internal, "chroma_asf_fir_coefs", chroma_asf_fir_coefs, U16),
    TF(tunivo_internal, "luma_detail_preservation_fir_coefs", luma_detail_preservation_fir_coefs, U16),
    TF(tunivo_internal, "high_sharpening_fir_fir_coefs", high_sharpening_fir_fir_coefs, S16),
    TF(tunivo_internal, "med_sharpening_fir_fir_coefs", med_sharpening_fir_fir_coefs, S16),
    TF(tunivo_internal, "hdr_params", hdr_params, S32),
    TF(tunivo_internal, "sharpening_fir_fir_coefs", sharpening_fir_fir_coefs, S32),
};
// Shows the link between the two sides: "awb_op" is entry 1, so params_of gives its parameter id
// 1, and field_handler called with id 1 reads F[1].offset. Swapping two lines changes both
// together, as long as the parameter table is made from this same field table.
constexpr tunivo_field f_aaa_function[] = {
    TF(tunivo_aaa_function, "ae_op", ae_op, U8),
    TF(tunivo_aaa_function, "awb_op", awb_op, U8),
    TF(tunivo_aaa_function, "af_op", af_op, U8),
    TF(tunivo_aaa_function, "adj_op", adj_op, U8),
};
// All four values are signed 32-bit, so a negative number in the text keeps its sign in the
// record.
constexpr tunivo_field f_ae_info[] = {
    TF(tunivo_ae_info, "agc_index", agc_index, S32),
    TF(tunivo_ae_info, "shutter_index", shutter_index, S32),
    TF(tunivo_ae_info, "iris_index", iris_index, S32),
    TF(tunivo_ae_info, "dgain", dgain, S32),
};
// The pixel limits are U16 in this record, unlike those of the next table, which are U32. The two
// tables look alike but can't stand in for each other.
constexpr tunivo_field f_ae_statistics_info[] = {
    TF(tunivo_ae_statistics_info, "ae_tile_num_col", ae_tile_num_col, U16),
    TF(tunivo_ae_statistics_info, "ae_tile_num_row", ae_tile_num_row, U16),
    TF(tunivo_ae_statistics_info, "ae_tile_col_start", ae_tile_col_start, U16),
    TF(tunivo_ae_statistics_info, "ae_tile_row_start", ae_tile_row_start, U16),
    TF(tunivo_ae_statistics_info, "ae_tile_width", ae_tile_width, U16),
    TF(tunivo_ae_statistics_info, "ae_tile_height", ae_tile_height, U16),
    TF(tunivo_ae_statistics_info, "ae_pix_min_value", ae_pix_min_value, U16),
    TF(tunivo_ae_statistics_info, "ae_pix_max_value", ae_pix_max_value, U16),
};
// Has ten entries against the eight of the table above, with the active width and height at ids 6
// and 7 and the 32-bit pixel limits at 8 and 9.
constexpr tunivo_field f_awb_statistics_info[] = {
    TF(tunivo_awb_statistics_info, "awb_tile_num_col", awb_tile_num_col, U16),
    TF(tunivo_awb_statistics_info, "awb_tile_num_row", awb_tile_num_row, U16),
    TF(tunivo_awb_statistics_info, "awb_tile_col_start", awb_tile_col_start, U16),
    TF(tunivo_awb_statistics_info, "awb_tile_row_start", awb_tile_row_start, U16),
    TF(tunivo_awb_statistics_info, "awb_tile_width", awb_tile_width, U16),
    TF(tunivo_awb_statistics_info, "awb_tile_height", awb_tile_height, U16),
    TF(tunivo_awb_statistics_info, "awb_tile_active_width", awb_tile_active_width, U16),
    TF(tunivo_awb_statistics_info, "awb_tile_active_height", awb_tile_active_height, U16),
    TF(tunivo_awb_statistics_info, "awb_pix_min_value", awb_pix_min_value, U32),
    TF(tunivo_awb_statistics_info, "awb_pix_max_value", awb_pix_max_value, U32),
};
// Same layout of names as the first eight entries above, but taken from its own record type, since
// the offsets belong to that type.
constexpr tunivo_field f_af_statistics_info[] = {
    TF(tunivo_af_statistics_info, "af_tile_num_col", af_tile_num_col, U16),
    TF(tunivo_af_statistics_info, "af_tile_num_row", af_tile_num_row, U16),
    TF(tunivo_af_statistics_info, "af_tile_col_start", af_tile_col_start, U16),
    TF(tunivo_af_statistics_info, "af_tile_row_start", af_tile_row_start, U16),
    TF(tunivo_af_statistics_info, "af_tile_width", af_tile_width, U16),
    TF(tunivo_af_statistics_info, "af_tile_height", af_tile_height, U16),
    TF(tunivo_af_statistics_info, "af_tile_active_width", af_tile_active_width, U16),
    TF(tunivo_af_statistics_info, "af_tile_active_height", af_tile_active_height, U16),
};
// Mixes one-byte, two-byte and string members. The compiler may leave gaps between such members,
// which is why the tables take offsetof rather than adding up sizes.
constexpr tunivo_field f_static_bad_pixel_correction[] = {
    TF(tunivo_static_bad_pixel_correction, "enable", enable, U8),
    TF(tunivo_static_bad_pixel_correction, "pixel_map_width", pixel_map_width, U16),
    TF(tunivo_static_bad_pixel_correction, "pixel_map_height", pixel_map_height, U16),
    TF(tunivo_static_bad_pixel_correction, "pixel_map_pitch", pixel_map_pitch, U16),
    TF(tunivo_static_bad_pixel_correction, "map_path", map_path, STR),
};
// Serves three registers: vignette_compensation and vignette_compensation_qv of the main table and
// vignette_compensation of the extended one. A change here changes the text of all three.
constexpr tunivo_field f_vignette_compensation[] = {
    TF(tunivo_vignette_compensation, "enable", enable, U8),
    TF(tunivo_vignette_compensation, "gain_shift", gain_shift, U16),
    TF(tunivo_vignette_compensation, "gain_path", gain_path, STR),
};
// Used for warp_compensation and warp_compensation_qv. The two path entries are strings, so each
// counts as one element whatever the size of its buffer.
constexpr tunivo_field f_warp_compensation[] = {
    TF(tunivo_warp_compensation, "enable", enable, U8),
    TF(tunivo_warp_compensation, "warp_control", warp_control, U32),
    TF(tunivo_warp_compensation, "grid_array_width", grid_array_width, U8),
    TF(tunivo_warp_compensation, "grid_array_height", grid_array_height, U8),
    TF(tunivo_warp_compensation, "horz_grid_spacing_exponent", horz_grid_spacing_exponent, U8),
    TF(tunivo_warp_compensation, "vert_grid_spacing_exponent", vert_grid_spacing_exponent, U8),
    TF(tunivo_warp_compensation, "vert_warp_enable", vert_warp_enable, U8),
    TF(tunivo_warp_compensation, "vert_warp_grid_array_width", vert_warp_grid_array_width, U8),
    TF(tunivo_warp_compensation, "vert_warp_grid_array_height", vert_warp_grid_array_height, U8),
    TF(tunivo_warp_compensation, "vert_warp_horz_grid_spacing_exponent", vert_warp_horz_grid_spacing_exponent, U8),
    TF(tunivo_warp_compensation, "vert_warp_vert_grid_spacing_exponent", vert_warp_vert_grid_spacing_exponent, U8),
    TF(tunivo_warp_compensation, "warp_horizontal_table_path", warp_horizontal_table_path, STR),
    TF(tunivo_warp_compensation, "warp_vertical_table_path", warp_vertical_table_path, STR),
};
// Signed 16-bit, so levels below zero can be written. Used for the register of this name in both
// the main and the extended table.
constexpr tunivo_field f_static_black_level[] = {
    TF(tunivo_static_black_level, "r_black", r_black, S16),
    TF(tunivo_static_black_level, "g_r_black", g_r_black, S16),
    TF(tunivo_static_black_level, "g_b_black", g_b_black, S16),
    TF(tunivo_static_black_level, "b_black", b_black, S16),
};
constexpr tunivo_field f_auto_bad_pixel_correction[] = {
    TF(tunivo_auto_bad_pixel_correction, "enable", enable, U8),
    TF(tunivo_auto_bad_pixel_correction, "hot_pixel_detection_strength", hot_pixel_detection_strength, U8),
    TF(tunivo_auto_bad_pixel_correction, "dark_pixel_detection_strength", dark_pixel_detection_strength, U8),
    TF(tunivo_auto_bad_pixel_correction, "correction_method", correction_method, U8),
};
// The four alpha values are S8, from -128 to 127, and the check on width would accept U8 as well;
// the sign must be kept by hand when this list is edited.
constexpr tunivo_field f_cfa_leakage_filter[] = {
    TF(tunivo_cfa_leakage_filter, "enable", enable, U8),
    TF(tunivo_cfa_leakage_filter, "alpha_rr", alpha_rr, S8),
    TF(tunivo_cfa_leakage_filter, "alpha_rb", alpha_rb, S8),
    TF(tunivo_cfa_leakage_filter, "alpha_br", alpha_br, S8),
    TF(tunivo_cfa_leakage_filter, "alpha_bb", alpha_bb, S8),
    TF(tunivo_cfa_leakage_filter, "saturation_level", saturation_level, U16),
};
// Eighteen entries, ids 0 to 17. The main table has one instance of this record and the extended
// table ten, and all of them go through the same parameter records and the same handler function.
constexpr tunivo_field f_cfa_noise_filter[] = {
    TF(tunivo_cfa_noise_filter, "enable", enable, U8),
    TF(tunivo_cfa_noise_filter, "noise_level_red", noise_level_red, U16),
    TF(tunivo_cfa_noise_filter, "noise_level_green", noise_level_green, U16),
    TF(tunivo_cfa_noise_filter, "noise_level_blue", noise_level_blue, U16),
    TF(tunivo_cfa_noise_filter, "original_blend_strength_red", original_blend_strength_red, U16),
    TF(tunivo_cfa_noise_filter, "original_blend_strength_green", original_blend_strength_green, U16),
    TF(tunivo_cfa_noise_filter, "original_blend_strength_blue", original_blend_strength_blue, U16),
    TF(tunivo_cfa_noise_filter, "extent_regular_red", extent_regular_red, U16),
    TF(tunivo_cfa_noise_filter, "extent_regular_green", extent_regular_green, U16),
    TF(tunivo_cfa_noise_filter, "extent_regular_blue", extent_regular_blue, U16),
    TF(tunivo_cfa_noise_filter, "extent_fine_red", extent_fine_red, U16),
    TF(tunivo_cfa_noise_filter, "extent_fine_green", extent_fine_green, U16),
    TF(tunivo_cfa_noise_filter, "extent_fine_blue", extent_fine_blue, U16),
    TF(tunivo_cfa_noise_filter, "strength_fine_red", strength_fine_red, U16),
    TF(tunivo_cfa_noise_filter, "strength_fine_green", strength_fine_green, U16),
    TF(tunivo_cfa_noise_filter, "strength_fine_blue", strength_fine_blue, U16),
    TF(tunivo_cfa_noise_filter, "selectivity_regular", selectivity_regular, U16),
    TF(tunivo_cfa_noise_filter, "selectivity_fine", selectivity_fine, U16),
};
constexpr tunivo_field f_anti_aliasing[] = {
    TF(tunivo_anti_aliasing, "enable", enable, U8),
};
constexpr tunivo_field f_global_dgain[] = {
    TF(tunivo_global_dgain, "gain", gain, U32),
};
constexpr tunivo_field f_wb_gains[] = {
    TF(tunivo_wb_gains, "r_gain", r_gain, U32),
    TF(tunivo_wb_gains, "g_gain", g_gain, U32),
    TF(tunivo_wb_gains, "b_gain", b_gain, U32),
};
constexpr tunivo_field f_dgain_saturation_level[] = {
    TF(tunivo_dgain_saturation_level, "level_red", level_red, U32),
    TF(tunivo_dgain_saturation_level, "level_green_even", level_green_even, U32),
    TF(tunivo_dgain_saturation_level, "level_green_odd", level_green_odd, U32),
    TF(tunivo_dgain_saturation_level, "level_blue", level_blue, U32),
};
// gain_curve comes last with U16 elements, and its length is not written anywhere in this file: it
// follows from the size of the member. Making the curve longer lengthens its saved line, which
// params_of checks against TUNIVO_LINE_MAX.
constexpr tunivo_field f_local_exposure[] = {
    TF(tunivo_local_exposure, "enable", enable, U8),
    TF(tunivo_local_exposure, "radius", radius, U8),
    TF(tunivo_local_exposure, "luma_weight_red", luma_weight_red, U8),
    TF(tunivo_local_exposure, "luma_weight_green", luma_weight_green, U8),
    TF(tunivo_local_exposure, "luma_weight_blue", luma_weight_blue, U8),
    TF(tunivo_local_exposure, "luma_weight_shift", luma_weight_shift, U8),
    TF(tunivo_local_exposure, "gain_curve", gain_curve, U16),
};
// Both parameters are paths held as text in the record. Nothing in this file opens them; the
// handler just passes the buffer's address on.
constexpr tunivo_field f_color_correction[] = {
    TF(tunivo_color_correction, "reg_path", reg_path, STR),
    TF(tunivo_color_correction, "three_d_path", three_d_path, STR),
};
// The three curves are separate parameters, so each takes its own line and the line limit applies
// to each curve and not to the three together.
constexpr tunivo_field f_tone_curve[] = {
    TF(tunivo_tone_curve, "curve_red", curve_red, U16),
    TF(tunivo_tone_curve, "curve_green", curve_green, U16),
    TF(tunivo_tone_curve, "curve_blue", curve_blue, U16),
};
// Nine matrix entries row by row at ids 0 to 8, then three offsets at 9 to 11. All are S16, since
// matrix entries and offsets may be negative.
constexpr tunivo_field f_rgb_to_yuv_matrix[] = {
    TF(tunivo_rgb_to_yuv_matrix, "m11", m11, S16),
    TF(tunivo_rgb_to_yuv_matrix, "m12", m12, S16),
    TF(tunivo_rgb_to_yuv_matrix, "m13", m13, S16),
    TF(tunivo_rgb_to_yuv_matrix, "m21", m21, S16),
    TF(tunivo_rgb_to_yuv_matrix, "m22", m22, S16),
    TF(tunivo_rgb_to_yuv_matrix, "m23", m23, S16),
    TF(tunivo_rgb_to_yuv_matrix, "m31", m31, S16),
    TF(tunivo_rgb_to_yuv_matrix, "m32", m32, S16),
    TF(tunivo_rgb_to_yuv_matrix, "m33", m33, S16),
    TF(tunivo_rgb_to_yuv_matrix, "y_offset", y_offset, S16),
    TF(tunivo_rgb_to_yuv_matrix, "u_offset", u_offset, S16),
    TF(tunivo_rgb_to_yuv_matrix, "v_offset", v_offset, S16),
};
constexpr tunivo_field f_chroma_scale[] = {
    TF(tunivo_chroma_scale, "enable", enable, U8),
    TF(tunivo_chroma_scale, "gain_curve", gain_curve, U16),
};
// Here enable is a 32-bit value, while most tables have a one-byte one. Writing U8 out of habit
// would fail field_fits, since 4 is not 1.
constexpr tunivo_field f_chroma_median_filter[] = {
    TF(tunivo_chroma_median_filter, "enable", enable, S32),
    TF(tunivo_chroma_median_filter, "cb_strength", cb_strength, U16),
    TF(tunivo_chroma_median_filter, "cr_strength", cr_strength, U16),
};
// Used for both dzoom and dzoom_qv. hor_skew_phase_inc is the one signed entry among the 17.
constexpr tunivo_field f_dzoom[] = {
    TF(tunivo_dzoom, "enable", enable, U8),
    TF(tunivo_dzoom, "actual_left_top_x", actual_left_top_x, U32),
    TF(tunivo_dzoom, "actual_left_top_y", actual_left_top_y, U32),
    TF(tunivo_dzoom, "actual_right_bot_x", actual_right_bot_x, U32),
    TF(tunivo_dzoom, "actual_right_bot_y", actual_right_bot_y, U32),
    TF(tunivo_dzoom, "zoom_x", zoom_x, U32),
    TF(tunivo_dzoom, "zoom_y", zoom_y, U32),
    TF(tunivo_dzoom, "x_center_offset", x_center_offset, U32),
    TF(tunivo_dzoom, "y_center_offset", y_center_offset, U32),
    TF(tunivo_dzoom, "hor_skew_phase_inc", hor_skew_phase_inc, S32),
    TF(tunivo_dzoom, "force_v4tap_disable", force_v4tap_disable, U8),
    TF(tunivo_dzoom, "dummy_window_x_left", dummy_window_x_left, U16),
    TF(tunivo_dzoom, "dummy_window_y_top", dummy_window_y_top, U16),
    TF(tunivo_dzoom, "dummy_window_width", dummy_window_width, U16),
    TF(tunivo_dzoom, "dummy_window_height", dummy_window_height, U16),
    TF(tunivo_dzoom, "cfa_output_width", cfa_output_width, U16),
    TF(tunivo_dzoom, "cfa_output_height", cfa_output_height, U16),
};
constexpr tunivo_field f_demosaic[] = {
    TF(tunivo_demosaic, "activity_thresh", activity_thresh, U8),
    TF(tunivo_demosaic, "activity_difference_thresh", activity_difference_thresh, U16),
    TF(tunivo_demosaic, "grad_clip_thresh", grad_clip_thresh, U16),
    TF(tunivo_demosaic, "grad_noise_thresh", grad_noise_thresh, U16),
};
// The full view of this record, with strength and coefficients. The register sharpening_fir uses
// it; the high_ and med_ registers of the same kind use the shorter f_high_sharpening_fir.
constexpr tunivo_field f_sharpening_fir[] = {
    TF(tunivo_sharpening_fir, "fir_strength", fir_strength, S32),
    TF(tunivo_sharpening_fir, "fir_coefs", fir_coefs, S16),
};
constexpr tunivo_field f_sharpening_coring[] = {
    TF(tunivo_sharpening_coring, "coring_table", coring_table, U8),
};
constexpr tunivo_field f_sharpening_signal_retain_level[] = {
    TF(tunivo_sharpening_signal_retain_level, "level", level, U8),
};
// The most widely shared list: six registers use it, the level_minimum and level_overall of the
// plain, high_ and med_ sharpening groups. Each has its own record in tunivo_data, so the values
// stay apart although the description is common.
constexpr tunivo_field f_sharpening_level_minimum[] = {
    TF(tunivo_sharpening_level_minimum, "low", low, U8),
    TF(tunivo_sharpening_level_minimum, "low_delta", low_delta, U8),
    TF(tunivo_sharpening_level_minimum, "low_strength", low_strength, U8),
    TF(tunivo_sharpening_level_minimum, "mid_strength", mid_strength, U8),
    TF(tunivo_sharpening_level_minimum, "high", high, U8),
    TF(tunivo_sharpening_level_minimum, "high_delta", high_delta, U8),
    TF(tunivo_sharpening_level_minimum, "high_strength", high_strength, U8),
};
constexpr tunivo_field f_sharpening_max_change[] = {
    TF(tunivo_sharpening_max_change, "up", up, U8),
    TF(tunivo_sharpening_max_change, "down", down, U8),
};
// Serves spatial_filter, high_spatial_filter and med_spatial_filter. The low and high levels are
// U16, but their deltas and strengths are U8, so neighbouring entries of like name don't share a
// type.
constexpr tunivo_field f_spatial_filter[] = {
    TF(tunivo_spatial_filter, "mode", mode, U8),
    TF(tunivo_spatial_filter, "isotropic_strength", isotropic_strength, U16),
    TF(tunivo_spatial_filter, "directional_strength", directional_strength, U16),
    TF(tunivo_spatial_filter, "wide_edge_detect", wide_edge_detect, U8),
    TF(tunivo_spatial_filter, "edge_threshold", edge_threshold, U16),
    TF(tunivo_spatial_filter, "max_change", max_change, U16),
    TF(tunivo_spatial_filter, "adaptation", adaptation, U16),
    TF(tunivo_spatial_filter, "level_str_adjust_not_T0T1_level_based", level_str_adjust_not_T0T1_level_based, U8),
    TF(tunivo_spatial_filter, "level_str_adjust_high", level_str_adjust_high, U16),
    TF(tunivo_spatial_filter, "level_str_adjust_high_delta", level_str_adjust_high_delta, U8),
    TF(tunivo_spatial_filter, "level_str_adjust_high_strength", level_str_adjust_high_strength, U8),
    TF(tunivo_spatial_filter, "level_str_adjust_low", level_str_adjust_low, U16),
    TF(tunivo_spatial_filter, "level_str_adjust_low_delta", level_str_adjust_low_delta, U8),
    TF(tunivo_spatial_filter, "level_str_adjust_low_strength", level_str_adjust_low_strength, U8),
    TF(tunivo_spatial_filter, "level_str_adjust_mid_strength", level_str_adjust_mid_strength, U8),
};
constexpr tunivo_field f_video_mctf[] = {
    TF(tunivo_video_mctf, "enable", enable, U8),
    TF(tunivo_video_mctf, "alpha", alpha, S32),
    TF(tunivo_video_mctf, "alpha2", alpha2, S32),
    TF(tunivo_video_mctf, "threshold_1", threshold_1, U8),
    TF(tunivo_video_mctf, "threshold_2", threshold_2, U8),
    TF(tunivo_video_mctf, "threshold_3", threshold_3, U8),
    TF(tunivo_video_mctf, "threshold_4", threshold_4, U8),
    TF(tunivo_video_mctf, "y_max_change", y_max_change, U8),
    TF(tunivo_video_mctf, "u_max_change", u_max_change, U8),
    TF(tunivo_video_mctf, "v_max_change", v_max_change, U8),
    TF(tunivo_video_mctf, "alphas", alphas, U16),
};
// sensor_id is a one-byte number here, whereas the system register has a string of the same name.
// The names don't clash, because a parameter is reached through its register.
constexpr tunivo_field f_vin_sensor_info[] = {
    TF(tunivo_vin_sensor_info, "sensor_id", sensor_id, U8),
    TF(tunivo_vin_sensor_info, "bayer_pattern", bayer_pattern, U8),
    TF(tunivo_vin_sensor_info, "sensor_resolution", sensor_resolution, U8),
    TF(tunivo_vin_sensor_info, "readout_mode", readout_mode, U32),
};
// Serves chromatic_aberration_correction and its _qv twin in the main table and one register of
// the extended table. The two warp enables are U16 although the first enable is U8.
constexpr tunivo_field f_chromatic_aberration_correction[] = {
    TF(tunivo_chromatic_aberration_correction, "enable", enable, U8),
    TF(tunivo_chromatic_aberration_correction, "horz_warp_enable", horz_warp_enable, U16),
    TF(tunivo_chromatic_aberration_correction, "vert_warp_enable", vert_warp_enable, U16),
    TF(tunivo_chromatic_aberration_correction, "horz_pass_grid_array_width", horz_pass_grid_array_width, U8),
    TF(tunivo_chromatic_aberration_correction, "horz_pass_grid_array_height", horz_pass_grid_array_height, U8),
    TF(tunivo_chromatic_aberration_correction, "horz_pass_horz_grid_spacing_exponent", horz_pass_horz_grid_spacing_exponent, U8),
    TF(tunivo_chromatic_aberration_correction, "horz_pass_vert_grid_spacing_exponent", horz_pass_vert_grid_spacing_exponent, U8),
    TF(tunivo_chromatic_aberration_correction, "vert_pass_grid_array_width", vert_pass_grid_array_width, U8),
    TF(tunivo_chromatic_aberration_correction, "vert_pass_grid_array_height", vert_pass_grid_array_height, U8),
    TF(tunivo_chromatic_aberration_correction, "vert_pass_horz_grid_spacing_exponent", vert_pass_horz_grid_spacing_exponent, U8),
    TF(tunivo_chromatic_aberration_correction, "vert_pass_vert_grid_spacing_exponent", vert_pass_vert_grid_spacing_exponent, U8),
    TF(tunivo_chromatic_aberration_correction, "red_scale_factor", red_scale_factor, U16),
    TF(tunivo_chromatic_aberration_correction, "blue_scale_factor", blue_scale_factor, U16),
    TF(tunivo_chromatic_aberration_correction, "warp_horz_table_path", warp_horz_table_path, STR),
    TF(tunivo_chromatic_aberration_correction, "warp_vert_table_path", warp_vert_table_path, STR),
};
constexpr tunivo_field f_directional_sharpening[] = {
    TF(tunivo_directional_sharpening, "enable", enable, U8),
    TF(tunivo_directional_sharpening, "dir_strengths", dir_strengths, U16),
    TF(tunivo_directional_sharpening, "iso_strengths", iso_strengths, U16),
    TF(tunivo_directional_sharpening, "dir_amounts", dir_amounts, U16),
};
constexpr tunivo_field f_chroma_filt[] = {
    TF(tunivo_chroma_filt, "enable", enable, U8),
    TF(tunivo_chroma_filt, "noise_level_cb", noise_level_cb, U16),
    TF(tunivo_chroma_filt, "noise_level_cr", noise_level_cr, U16),
    TF(tunivo_chroma_filt, "original_blend_strength_cb", original_blend_strength_cb, U16),
    TF(tunivo_chroma_filt, "original_blend_strength_cr", original_blend_strength_cr, U16),
    TF(tunivo_chroma_filt, "extent_fine_cb", extent_fine_cb, U16),
    TF(tunivo_chroma_filt, "extent_fine_cr", extent_fine_cr, U16),
    TF(tunivo_chroma_filt, "selectivity_fine", selectivity_fine, U16),
    TF(tunivo_chroma_filt, "radius", radius, U16),
};
constexpr tunivo_field f_gb_gr_mismatch_correct[] = {
    TF(tunivo_gb_gr_mismatch_correct, "narrow_enable", narrow_enable, U8),
    TF(tunivo_gb_gr_mismatch_correct, "wide_enable", wide_enable, U8),
    TF(tunivo_gb_gr_mismatch_correct, "wide_safety", wide_safety, U16),
    TF(tunivo_gb_gr_mismatch_correct, "wide_thresh", wide_thresh, U16),
};
// One of three views of the tunivo_asf record. This one has fir_coefs at id 1 and no adaptation,
// and is used by advanced_spatial_filter alone. Because of the extra entry, the ids after 0 don't
// match those of the med view: max_change is 7 here and 6 there.
constexpr tunivo_field f_advanced_spatial_filter[] = {
    TF(tunivo_asf, "specify_firs", specify_firs, U16),
    TF(tunivo_asf, "fir_coefs", fir_coefs, U16),
    TF(tunivo_asf, "dir_amounts", dir_amounts, U16),
    TF(tunivo_asf, "dir_strengths", dir_strengths, U16),
    TF(tunivo_asf, "iso_strengths", iso_strengths, U16),
    TF(tunivo_asf, "dir_strength", dir_strength, U16),
    TF(tunivo_asf, "iso_strength", iso_strength, U16),
    TF(tunivo_asf, "max_change", max_change, U16),
    TF(tunivo_asf, "directional_decide_t0", directional_decide_t0, U8),
    TF(tunivo_asf, "directional_decide_t1", directional_decide_t1, U8),
    TF(tunivo_asf, "wide_edge_detect", wide_edge_detect, U8),
    TF(tunivo_asf, "level_str_adjust_low", level_str_adjust_low, U8),
    TF(tunivo_asf, "level_str_adjust_low_delta", level_str_adjust_low_delta, U8),
    TF(tunivo_asf, "level_str_adjust_low_strength", level_str_adjust_low_strength, U8),
    TF(tunivo_asf, "level_str_adjust_mid_strength", level_str_adjust_mid_strength, U8),
    TF(tunivo_asf, "level_str_adjust_high", level_str_adjust_high, U8),
    TF(tunivo_asf, "level_str_adjust_high_delta", level_str_adjust_high_delta, U8),
    TF(tunivo_asf, "level_str_adjust_high_strength", level_str_adjust_high_strength, U8),
};
// The second view of tunivo_asf: fir_coefs is left out and adaptation is added at id 7. It has 18
// entries, as many as f_advanced_spatial_filter, so the length check in REG can't tell the two
// apart. Pairing the parameters of one with the fields of the other would compile, and id 1,
// fir_coefs by name, would land in dir_amounts.
constexpr tunivo_field f_low_advanced_spatial_filter[] = {
    TF(tunivo_asf, "specify_firs", specify_firs, U16),
    TF(tunivo_asf, "dir_amounts", dir_amounts, U16),
    TF(tunivo_asf, "dir_strengths", dir_strengths, U16),
    TF(tunivo_asf, "iso_strengths", iso_strengths, U16),
    TF(tunivo_asf, "dir_strength", dir_strength, U16),
    TF(tunivo_asf, "iso_strength", iso_strength, U16),
    TF(tunivo_asf, "max_change", max_change, U16),
    TF(tunivo_asf, "adaptation", adaptation, U16),
    TF(tunivo_asf, "directional_decide_t0", directional_decide_t0, U8),
    TF(tunivo_asf, "directional_decide_t1", directional_decide_t1, U8),
    TF(tunivo_asf, "wide_edge_detect", wide_edge_detect, U8),
    TF(tunivo_asf, "level_str_adjust_low", level_str_adjust_low, U8),
    TF(tunivo_asf, "level_str_adjust_low_delta", level_str_adjust_low_delta, U8),
    TF(tunivo_asf, "level_str_adjust_low_strength", level_str_adjust_low_strength, U8),
    TF(tunivo_asf, "level_str_adjust_mid_strength", level_str_adjust_mid_strength, U8),
    TF(tunivo_asf, "level_str_adjust_high", level_str_adjust_high, U8),
    TF(tunivo_asf, "level_str_adjust_high_delta", level_str_adjust_high_delta, U8),
    TF(tunivo_asf, "level_str_adjust_high_strength", level_str_adjust_high_strength, U8),
};
// The third view of tunivo_asf, with neither fir_coefs nor adaptation, hence 17 entries. The med_,
// high_ and chroma_ registers share it. The two members it leaves out can't be loaded or saved
// under those registers' names.
constexpr tunivo_field f_med_advanced_spatial_filter[] = {
    TF(tunivo_asf, "specify_firs", specify_firs, U16),
    TF(tunivo_asf, "dir_amounts", dir_amounts, U16),
    TF(tunivo_asf, "dir_strengths", dir_strengths, U16),
    TF(tunivo_asf, "iso_strengths", iso_strengths, U16),
    TF(tunivo_asf, "dir_strength", dir_strength, U16),
    TF(tunivo_asf, "iso_strength", iso_strength, U16),
    TF(tunivo_asf, "max_change", max_change, U16),
    TF(tunivo_asf, "directional_decide_t0", directional_decide_t0, U8),
    TF(tunivo_asf, "directional_decide_t1", directional_decide_t1, U8),
    TF(tunivo_asf, "wide_edge_detect", wide_edge_detect, U8),
    TF(tunivo_asf, "level_str_adjust_low", level_str_adjust_low, U8),
    TF(tunivo_asf, "level_str_adjust_low_delta", level_str_adjust_low_delta, U8),
    TF(tunivo_asf, "level_str_adjust_low_strength", level_str_adjust_low_strength, U8),
    TF(tunivo_asf, "level_str_adjust_mid_strength", level_str_adjust_mid_strength, U8),
    TF(tunivo_asf, "level_str_adjust_high", level_str_adjust_high, U8),
    TF(tunivo_asf, "level_str_adjust_high_delta", level_str_adjust_high_delta, U8),
    TF(tunivo_asf, "level_str_adjust_high_strength", level_str_adjust_high_strength, U8),
};
// wide_edge_detect is U16 in this record, while the spatial filter tables have it as U8. The entry
// must follow this record's member, not the one of the same name elsewhere.
constexpr tunivo_field f_luma_detail_preservation[] = {
    TF(tunivo_luma_detail_preservation, "specify_firs", specify_firs, U16),
    TF(tunivo_luma_detail_preservation, "dir_amounts", dir_amounts, U16),
    TF(tunivo_luma_detail_preservation, "dir_strengths", dir_strengths, U16),
    TF(tunivo_luma_detail_preservation, "iso_strengths", iso_strengths, U16),
    TF(tunivo_luma_detail_preservation, "attenuate", attenuate, U16),
    TF(tunivo_luma_detail_preservation, "edge_thresh", edge_thresh, U16),
    TF(tunivo_luma_detail_preservation, "bp", bp, U32),
    TF(tunivo_luma_detail_preservation, "max_down", max_down, U32),
    TF(tunivo_luma_detail_preservation, "max_up", max_up, U32),
    TF(tunivo_luma_detail_preservation, "smooth_select", smooth_select, U8),
    TF(tunivo_luma_detail_preservation, "coarse_strength", coarse_strength, U32),
    TF(tunivo_luma_detail_preservation, "wide_edge_detect", wide_edge_detect, U16),
    TF(tunivo_luma_detail_preservation, "low", low, U8),
    TF(tunivo_luma_detail_preservation, "low_delta", low_delta, U8),
    TF(tunivo_luma_detail_preservation, "low_strength", low_strength, U8),
    TF(tunivo_luma_detail_preservation, "mid_strength", mid_strength, U8),
    TF(tunivo_luma_detail_preservation, "high", high, U8),
    TF(tunivo_luma_detail_preservation, "high_delta", high_delta, U8),
    TF(tunivo_luma_detail_preservation, "high_strength", high_strength, U8),
    TF(tunivo_luma_detail_preservation, "cfa_noise_filter_strength", cfa_noise_filter_strength, U16),
};
constexpr tunivo_field f_high_iso_chroma_filt[] = {
    TF(tunivo_high_iso_chroma_filt, "edge_end_cb", edge_end_cb, U32),
    TF(tunivo_high_iso_chroma_filt, "edge_end_cr", edge_end_cr, U32),
    TF(tunivo_high_iso_chroma_filt, "edge_start_cb", edge_start_cb, U32),
    TF(tunivo_high_iso_chroma_filt, "edge_start_cr", edge_start_cr, U32),
};
// Used by the pre and the high register of this group; the med, low and very_low registers use the
// next list, which adds the adaptation and max_change values.
constexpr tunivo_field f_high_iso_chroma_filter_pre[] = {
    TF(tunivo_high_iso_chroma_filter_pre, "noise_level_cb", noise_level_cb, U32),
    TF(tunivo_high_iso_chroma_filter_pre, "noise_level_cr", noise_level_cr, U32),
};
constexpr tunivo_field f_high_iso_chroma_filter_med[] = {
    TF(tunivo_high_iso_chroma_filter_med, "adaptation_cb", adaptation_cb, U32),
    TF(tunivo_high_iso_chroma_filter_med, "adaptation_cr", adaptation_cr, U32),
    TF(tunivo_high_iso_chroma_filter_med, "max_change_cb", max_change_cb, U32),
    TF(tunivo_high_iso_chroma_filter_med, "max_change_cr", max_change_cr, U32),
    TF(tunivo_high_iso_chroma_filter_med, "noise_level_cb", noise_level_cb, U32),
    TF(tunivo_high_iso_chroma_filter_med, "noise_level_cr", noise_level_cr, U32),
};
// A shorter view of tunivo_sharpening_fir with the strength alone, for high_sharpening_fir and
// med_sharpening_fir. Their record type still has the coefficients, but these registers don't load
// or save them; the internal register has parameters named high_sharpening_fir_fir_coefs and
// med_sharpening_fir_fir_coefs.
constexpr tunivo_field f_high_sharpening_fir[] = {
    TF(tunivo_sharpening_fir, "fir_strength", fir_strength, S32),
};
// Shared by the luma and the chroma register, so the two records must be of this one type.
constexpr tunivo_field f_warp_hor_luma_compensation[] = {
    TF(tunivo_warp_hor_luma_compensation, "grid_array_width", grid_array_width, U8),
    TF(tunivo_warp_hor_luma_compensation, "grid_array_height", grid_array_height, U8),
    TF(tunivo_warp_hor_luma_compensation, "horz_grid_spacing_exponent", horz_grid_spacing_exponent, U8),
    TF(tunivo_warp_hor_luma_compensation, "vert_grid_spacing_exponent", vert_grid_spacing_exponent, U8),
    TF(tunivo_warp_hor_luma_compensation, "warp_horizontal_table_path", warp_horizontal_table_path, STR),
};
// Four texts begin with a digit, as in "1st_luma_path", which C++ does not allow for a member.
// This is why TF takes the text and the member separately: the text is the name in the tuning
// file, and first_luma_path can be renamed without changing the files.
constexpr tunivo_field f_night_portrait[] = {
    TF(tunivo_night_portrait, "flash_on_2nd_pic", flash_on_2nd_pic, U8),
    TF(tunivo_night_portrait, "radius", radius, U8),
    TF(tunivo_night_portrait, "1st_luma_path", first_luma_path, STR),
    TF(tunivo_night_portrait, "1st_chroma_path", first_chroma_path, STR),
    TF(tunivo_night_portrait, "2nd_luma_path", second_luma_path, STR),
    TF(tunivo_night_portrait, "2nd_chroma_path", second_chroma_path, STR),
    TF(tunivo_night_portrait, "table", table, U16),
};
constexpr tunivo_field f_color_dependent_noise_reduction[] = {
    TF(tunivo_color_dependent_noise_reduction, "enable", enable, U32),
};
// The same four digit-led names as in f_night_portrait, but from another record, so their ids and
// offsets differ: "1st_luma_path" is id 0 here and id 2 there.
constexpr tunivo_field f_blending[] = {
    TF(tunivo_blending, "1st_luma_path", first_luma_path, STR),
    TF(tunivo_blending, "1st_chroma_path", first_chroma_path, STR),
    TF(tunivo_blending, "2nd_luma_path", second_luma_path, STR),
    TF(tunivo_blending, "2nd_chroma_path", second_chroma_path, STR),
    TF(tunivo_blending, "alpha_y_path", alpha_y_path, STR),
    TF(tunivo_blending, "alpha_uv_path", alpha_uv_path, STR),
};
// A single string for each record. The extended table has ten instances of it, so ten paths can be
// kept under one register name with an index.
constexpr tunivo_field f_raw_info[] = {
    TF(tunivo_raw_info, "raw_path", raw_path, STR),
};
constexpr tunivo_field f_hdr_mixer[] = {
    TF(tunivo_hdr_mixer, "radius", radius, U8),
    TF(tunivo_hdr_mixer, "luma_weight_red", luma_weight_red, U8),
    TF(tunivo_hdr_mixer, "luma_weight_green", luma_weight_green, U8),
    TF(tunivo_hdr_mixer, "luma_weight_blue", luma_weight_blue, U8),
    TF(tunivo_hdr_mixer, "threshold", threshold, U16),
    TF(tunivo_hdr_mixer, "thresh_delta", thresh_delta, U8),
    TF(tunivo_hdr_mixer, "long_exposure_shift", long_exposure_shift, U8),
};
// Unlike the lists around it, this one describes a register with a single instance in the extended
// table.
constexpr tunivo_field f_hdr_control_info[] = {
    TF(tunivo_hdr_control_info, "normal_frame_index", normal_frame_index, S32),
    TF(tunivo_hdr_control_info, "mctf_strength", mctf_strength, U32),
};
constexpr tunivo_field f_mf_hiso_mctf[] = {
    TF(tunivo_mf_hiso_mctf, "y_temporal_t0", y_temporal_t0, U8),
    TF(tunivo_mf_hiso_mctf, "y_temporal_t1", y_temporal_t1, U8),
    TF(tunivo_mf_hiso_mctf, "y_temporal_maxchange", y_temporal_maxchange, U8),
    TF(tunivo_mf_hiso_mctf, "cb_temporal_t0", cb_temporal_t0, U8),
    TF(tunivo_mf_hiso_mctf, "cb_temporal_t1", cb_temporal_t1, U8),
    TF(tunivo_mf_hiso_mctf, "cb_temporal_maxchange", cb_temporal_maxchange, U8),
    TF(tunivo_mf_hiso_mctf, "cr_temporal_t0", cr_temporal_t0, U8),
    TF(tunivo_mf_hiso_mctf, "cr_temporal_t1", cr_temporal_t1, U8),
    TF(tunivo_mf_hiso_mctf, "cr_temporal_maxchange", cr_temporal_maxchange, U8),
};
// Full 32-bit motion values. The parameter table made from this list also serves hdr_gmv, so a
// change of names or order here must be repeated in f_hdr_gmv.
constexpr tunivo_field f_mf_hiso_gmv[] = {
    TF(tunivo_mf_hiso_gmv, "mv_x", mv_x, S32),
    TF(tunivo_mf_hiso_gmv, "mv_y", mv_y, S32),
};
// The same two names and the same order as f_mf_hiso_gmv, but the members are 16 bits wide. The
// register hdr_gmv takes its parameter records from the other list, which say S32, and its offsets
// from this one; narrow makes the handler bridge the gap. Without it a four-byte value would be
// written for mv_x over both members or beyond the field.
constexpr tunivo_field f_hdr_gmv[] = {
    TF16(tunivo_hdr_gmv, "mv_x", mv_x),
    TF16(tunivo_hdr_gmv, "mv_y", mv_y),
};

// The parameter records of a field table: ids in table order, a string counting as one element.
// Not constexpr: reaching it stops the constant initialisation of a table (constinit), so a
// parameter whose saved line could pass the line limit does not compile.
void value_text_too_long() {}

// The most characters one element can take in a saved line, its leading blank included. A U16 is
// at most "65535", 5 characters and a blank, so 6. U32 shares the 12 of S32, though "4294967295"
// needs one less. The final 4 is for U8, "255" and a blank; strings don't come here, since
// params_of uses their buffer size.
constexpr UW widest_element(int type)
{
    // "-128", "65535", "-32768", "-2147483648", and a blank before each further element
    return type == TUNIVO_S8 ? 5 : type == TUNIVO_U16 ? 6 : type == TUNIVO_S16 ? 7 : type_width(type) == 4 ? 12 : 4;
}

// Builds the parameter records at compile time and returns them by value. N is deduced from the
// field table, so a parameter table has as many entries as the list it came from. The first loop
// tests line lengths, the second fills the records.
template <size_t N>
constexpr std::array<tunivo_param, N> params_of(const tunivo_field (&f)[N])
{
    // The braces zero all the records first. The name loop below relies on this, as it copies the
    // characters without the terminator.
    std::array<tunivo_param, N> p{};
    // Adds up the longest line each parameter could produce, with room for an index of one digit.
    // That suits up to ten instances, 0 to 9, the most any register here has; an eleventh would
    // need "[10]" and one character more in this sum.
    for (size_t i = 0; i < N; i++) {
        // A string counts with its whole buffer, a number field with its elements at their widest.
        // A U16 field of 256 elements, for example, is 512 bytes: 512 / 2 * 6 = 1536 characters,
        // to which the names and separators are then added. The sum may run slightly over the real
        // length, never under it.
        const UW text = f[i].type == TUNIVO_STR ? f[i].size : f[i].size / type_width(f[i].type) * widest_element(f[i].type);
        // register name, "[9]", ".", parameter name, blank, value
        if (TUNIVO_NAME_LEN + 3 + 1 + TUNIVO_NAME_LEN + 1 + text > TUNIVO_LINE_MAX) value_text_too_long();
    }
    // Kept apart from the check, so no record is filled until all the lengths have passed.
    for (size_t i = 0; i < N; i++) {
        // The id must equal the index, because field_handler uses it directly as F[id] without a
        // search.
        p[i].id = UW(i);
        // Stops at the terminator without a bound of its own. That holds because TF_ has already
        // required the text, terminator included, to fit in TUNIVO_NAME_LEN.
        for (size_t k = 0; f[i].name[k] != '\0'; k++) p[i].name[k] = f[i].name[k];
        p[i].type = f[i].type;
        // Number of elements, not bytes: 24 bytes of U16 give 12. A string is one element,
        // although its width of 1 would make it one for each byte. A narrow field is also set to 1
        // outright, as the division would give 2 / 4 = 0.
        p[i].count = f[i].type == TUNIVO_STR || f[i].narrow ? 1 : f[i].size / type_width(f[i].type);
        // No address is kept, since one table may describe several records. field_handler works
        // out the field's address on each call and passes it beside the parameter.
        p[i].value = nullptr;
        // Size in the record in bytes. For a string this is the capacity of its buffer, which
        // count doesn't tell.
        p[i].size = f[i].size;
    }
    return p;
}

// The handler of a record type: the field of parameter `id` in the instance, by its table.
template <const tunivo_field *F, size_t N>
int field_handler(UW id, tunivo_param *param, void *instance)
{
    // Tested before the table is touched. UW is unsigned, so a negative number passed as an id
    // becomes a very large one and is refused here too.
    if (id >= N) return -1;
    // The instance must already point at the wanted record, since only the field's offset is
    // added. For instance 3 of a ten-fold register that means the register's data plus 3 times its
    // stride.
    UB *field = static_cast<UB *>(instance) + F[id].offset;
    // The common case: the field has the width its type says, so the dispatch reads or writes the
    // record in place and its result is returned unchanged.
    if (!F[id].narrow) return tunivo_value_dispatch(param, field);
    H narrow;
    // The value is read before the dispatch in both directions. When saving, this is the number to
    // be written out; when loading, it gives the temporary a defined value should the dispatch
    // leave it alone.
    memcpy(&narrow, field, sizeof narrow);
    // Widening keeps the sign, so a stored -5 is handed on as -5 and not as 65531. The temporary
    // has the four bytes that an S32 parameter stands for.
    W wide = narrow;
    const int r = tunivo_value_dispatch(param, &wide);
    // Numbers from -32768 to 32767 come through as they are. One outside wraps without an error:
    // 70000 becomes 70000 - 65536 = 4464, and 40000 becomes -25536.
    narrow = H(wide);   // the low 16 bits of the text's number
    // Written back when loading and in no other case, so saving never touches the record. The
    // result r isn't looked at here: after a failed dispatch, whatever the temporary holds is
    // stored, and the caller learns of the failure from the return value.
    if (tunivo_get_direction() == 1) memcpy(field, &narrow, sizeof narrow);
    return r;
}

// Stands in for field_handler on a register without parameters. There is no id it could accept, so
// it answers each one with the same -1 that field_handler gives for an id out of range.
int no_param_handler(UW, tunivo_param *, void *) { return -1; }

// Parameter tables, one for each parameter list (registers with equal lists share one).
constinit auto tp_system = params_of(f_system);
// constinit demands that the table be complete at compile time. This keeps it usable by other
// start-up code whatever the order of initialisation, and turns the call to value_text_too_long
// into a build error. The tables are not const, because the registers hold plain pointers to them.
constinit auto tp_internal = params_of(f_internal);
constinit auto tp_aaa_function = params_of(f_aaa_function);
constinit auto tp_ae_info = params_of(f_ae_info);
constinit auto tp_ae_statistics_info = params_of(f_ae_statistics_info);
constinit auto tp_awb_statistics_info = params_of(f_awb_statistics_info);
constinit auto tp_af_statistics_info = params_of(f_af_statistics_info);
constinit auto tp_static_bad_pixel_correction = params_of(f_static_bad_pixel_correction);
// Three registers point here. Anything the engine writes into one of these records is seen through
// all of them, so nothing belonging to a single register or instance may be kept in it.
constinit auto tp_vignette_compensation = params_of(f_vignette_compensation);
constinit auto tp_warp_compensation = params_of(f_warp_compensation);
constinit auto tp_static_black_level = params_of(f_static_black_level);
constinit auto tp_auto_bad_pixel_correction = params_of(f_auto_bad_pixel_correction);
constinit auto tp_cfa_leakage_filter = params_of(f_cfa_leakage_filter);
constinit auto tp_cfa_noise_filter = params_of(f_cfa_noise_filter);
constinit auto tp_anti_aliasing = params_of(f_anti_aliasing);
constinit auto tp_global_dgain = params_of(f_global_dgain);
constinit auto tp_wb_gains = params_of(f_wb_gains);
constinit auto tp_dgain_saturation_level = params_of(f_dgain_saturation_level);
constinit auto tp_local_exposure = params_of(f_local_exposure);
constinit auto tp_color_correction = params_of(f_color_correction);
constinit auto tp_tone_curve = params_of(f_tone_curve);
constinit auto tp_rgb_to_yuv_matrix = params_of(f_rgb_to_yuv_matrix);
constinit auto tp_chroma_scale = params_of(f_chroma_scale);
constinit auto tp_chroma_median_filter = params_of(f_chroma_median_filter);
constinit auto tp_dzoom = params_of(f_dzoom);
constinit auto tp_demosaic = params_of(f_demosaic);
// Has two records, with fir_coefs, and goes with f_sharpening_fir. The one-entry
// tp_high_sharpening_fir further down goes with the shorter list; mixing them fails the length
// check in REG, as 2 is not 1.
constinit auto tp_sharpening_fir = params_of(f_sharpening_fir);
constinit auto tp_sharpening_coring = params_of(f_sharpening_coring);
constinit auto tp_sharpening_signal_retain_level = params_of(f_sharpening_signal_retain_level);
constinit auto tp_sharpening_level_minimum = params_of(f_sharpening_level_minimum);
constinit auto tp_sharpening_max_change = params_of(f_sharpening_max_change);
constinit auto tp_spatial_filter = params_of(f_spatial_filter);
constinit auto tp_video_mctf = params_of(f_video_mctf);
constinit auto tp_vin_sensor_info = params_of(f_vin_sensor_info);
constinit auto tp_chromatic_aberration_correction = params_of(f_chromatic_aberration_correction);
constinit auto tp_directional_sharpening = params_of(f_directional_sharpening);
constinit auto tp_chroma_filt = params_of(f_chroma_filt);
constinit auto tp_gb_gr_mismatch_correct = params_of(f_gb_gr_mismatch_correct);
// This table and the next have the same length but different names from id 1 on. Each must be
// passed to REG together with the field list it was made from.
constinit auto tp_advanced_spatial_filter = params_of(f_advanced_spatial_filter);
constinit auto tp_low_advanced_spatial_filter = params_of(f_low_advanced_spatial_filter);
// Serves three registers: the med, high and chroma advanced filters.
constinit auto tp_med_advanced_spatial_filter = params_of(f_med_advanced_spatial_filter);
constinit auto tp_luma_detail_preservation = params_of(f_luma_detail_preservation);
constinit auto tp_high_iso_chroma_filt = params_of(f_high_iso_chroma_filt);
constinit auto tp_high_iso_chroma_filter_pre = params_of(f_high_iso_chroma_filter_pre);
constinit auto tp_high_iso_chroma_filter_med = params_of(f_high_iso_chroma_filter_med);
constinit auto tp_high_sharpening_fir = params_of(f_high_sharpening_fir);
constinit auto tp_warp_hor_luma_compensation = params_of(f_warp_hor_luma_compensation);
constinit auto tp_night_portrait = params_of(f_night_portrait);
constinit auto tp_color_dependent_noise_reduction = params_of(f_color_dependent_noise_reduction);
constinit auto tp_blending = params_of(f_blending);
constinit auto tp_raw_info = params_of(f_raw_info);
constinit auto tp_hdr_mixer = params_of(f_hdr_mixer);
constinit auto tp_hdr_control_info = params_of(f_hdr_control_info);
constinit auto tp_mf_hiso_mctf = params_of(f_mf_hiso_mctf);
// Used for both mf_hiso_gmv and hdr_gmv. There is no table made from f_hdr_gmv: to the engine both
// registers have S32 parameters of four bytes, and the 16-bit storage of the second is known to
// its handler alone.
constinit auto tp_mf_hiso_gmv = params_of(f_mf_hiso_gmv);

}  // namespace

// Gives the engine the parameters of the system register, whose table has internal linkage. The
// pointer is constant but the records can be written. It carries no length, so users rely on
// TUNIVO_SYSTEM_PARAMS, 45, which must follow the number of entries in f_system.
tunivo_param *const tunivo_system_params = tp_system.data();
// The same for the internal register, with the length in TUNIVO_INTERNAL_PARAMS, 24.
tunivo_param *const tunivo_internal_params = tp_internal.data();
// Makes the handler for the system fields available under a plain name, as the template and its
// field table can't be reached from outside this file. The instance must be a tunivo_system
// record, for the offsets are those of that type; ids from 45 up return -1.
int tunivo_system_handler(UW id, tunivo_param *param, void *instance)
{
    return field_handler<f_system, std::size(f_system)>(id, param, instance);
}
// The counterpart for a tunivo_internal record, where ids from 24 up return -1.
int tunivo_internal_handler(UW id, tunivo_param *param, void *instance)
{
    return field_handler<f_internal, std::size(f_internal)>(id, param, instance);
}

// A register of the data area: member of tunivo_data, its parameter table and field table (the
// two of the same length).
#define REG(text, n, member, tp, fields)                                                                     \
    tunivo_reg{.id = 0,                                                                                      \
               .name = text,                                                                                 \
               .instances = n,                                                                               \
               .stride = sizeof(std::remove_all_extents_t<decltype(tunivo_data_area::member)>),              \
               .count = checked<std::tuple_size_v<decltype(tp)> == std::size(fields) &&                     \
                                sizeof(decltype(tunivo_data_area::member)) ==                               \
                                    (n) * sizeof(std::remove_all_extents_t<decltype(tunivo_data_area::member)>)>( \
                   UH(std::size(fields))),                                                                   \
               .received = 0,                                                                                \
               .params = tp.data(),                                                                          \
               .data = &tunivo_data.member,                                                                  \
               .handler = field_handler<fields, std::size(fields)>}
// A register that has a place in the data area but no parameters. With a count of 0 and a null
// parameter table there is nothing to look up by name, and the handler refuses any id. The whole
// member is one instance, so the stride is its full size.
#define REG0(text, member)                                                                                   \
    tunivo_reg{.id = 0, .name = text, .instances = 1, .stride = sizeof(tunivo_data.member), .count = 0,      \
               .received = 0, .params = nullptr, .data = &tunivo_data.member, .handler = no_param_handler}
// The record a walk through the table stops at, told by its id of -1. Ordinary entries are
// therefore given 0 or more, and this one must stay last, as anything after it would not be
// reached.
#define END_OF_TABLE tunivo_reg{.id = -1, .name = ""}

// The first two entries have a name and an id but no data, parameters or handler yet. REG can't
// describe them, since it takes the address of a member of tunivo_data and their records are in
// the engine's context. For the others, REG checks that the parameter and field lists have equal
// lengths and that the member holds exactly the stated instances. It doesn't check that the field
// list was made for the member's record type, so this must be seen to when adding a line.
tunivo_reg tunivo_main_regs[] = {
    {.id = 0, .name = "system"},   // completed at registration
    {.id = 1, .name = "internal"},   // completed at registration
    REG("aaa_function", 1, aaa_function, tp_aaa_function, f_aaa_function),
    REG("ae_info", 1, ae_info, tp_ae_info, f_ae_info),
    REG("ae_statistics_info", 1, ae_statistics_info, tp_ae_statistics_info, f_ae_statistics_info),
    REG("awb_statistics_info", 1, awb_statistics_info, tp_awb_statistics_info, f_awb_statistics_info),
    REG("af_statistics_info", 1, af_statistics_info, tp_af_statistics_info, f_af_statistics_info),
    REG0("af_statistics_ex_t", af_statistics_ex_t),
    REG("static_bad_pixel_correction", 1, static_bad_pixel_correction, tp_static_bad_pixel_correction, f_static_bad_pixel_correction),
    REG("vignette_compensation", 1, vignette_compensation, tp_vignette_compensation, f_vignette_compensation),
    REG("warp_compensation", 1, warp_compensation, tp_warp_compensation, f_warp_compensation),
    REG("static_black_level", 1, static_black_level, tp_static_black_level, f_static_black_level),
    REG("auto_bad_pixel_correction", 1, auto_bad_pixel_correction, tp_auto_bad_pixel_correction, f_auto_bad_pixel_correction),
    REG("cfa_leakage_filter", 1, cfa_leakage_filter, tp_cfa_leakage_filter, f_cfa_leakage_filter),
    REG("cfa_noise_filter", 1, cfa_noise_filter, tp_cfa_noise_filter, f_cfa_noise_filter),
    REG("anti_aliasing", 1, anti_aliasing, tp_anti_aliasing, f_anti_aliasing),
    REG("global_dgain", 1, global_dgain, tp_global_dgain, f_global_dgain),
    REG("wb_gains", 1, wb_gains, tp_wb_gains, f_wb_gains),
    REG("dgain_saturation_level", 1, dgain_saturation_level, tp_dgain_saturation_level, f_dgain_saturation_level),
    REG("local_exposure", 1, local_exposure, tp_local_exposure, f_local_exposure),
    REG("color_correction", 1, color_correction, tp_color_correction, f_color_correction),
    REG("tone_curve", 1, tone_curve, tp_tone_curve, f_tone_curve),
    REG("rgb_to_yuv_matrix", 1, rgb_to_yuv_matrix, tp_rgb_to_yuv_matrix, f_rgb_to_yuv_matrix),
    REG("chroma_scale", 1, chroma_scale, tp_chroma_scale, f_chroma_scale),
    REG("chroma_median_filter", 1, chroma_median_filter, tp_chroma_median_filter, f_chroma_median_filter),
    REG("dzoom", 1, dzoom, tp_dzoom, f_dzoom),
    REG("demosaic", 1, demosaic, tp_demosaic, f_demosaic),
    REG("sharpening_fir", 1, sharpening_fir, tp_sharpening_fir, f_sharpening_fir),
    REG("sharpening_coring", 1, sharpening_coring, tp_sharpening_coring, f_sharpening_coring),
    REG("sharpening_signal_retain_level", 1, sharpening_signal_retain_level, tp_sharpening_signal_retain_level, f_sharpening_signal_retain_level),
    REG("sharpening_level_minimum", 1, sharpening_level_minimum, tp_sharpening_level_minimum, f_sharpening_level_minimum),
    REG("sharpening_level_overall", 1, sharpening_level_overall, tp_sharpening_level_minimum, f_sharpening_level_minimum),
    REG("sharpening_max_change", 1, sharpening_max_change, tp_sharpening_max_change, f_sharpening_max_change),
    REG("spatial_filter", 1, spatial_filter, tp_spatial_filter, f_spatial_filter),
    REG("video_mctf", 1, video_mctf, tp_video_mctf, f_video_mctf),
    REG("vin_sensor_info", 1, vin_sensor_info, tp_vin_sensor_info, f_vin_sensor_info),
    REG("chromatic_aberration_correction", 1, chromatic_aberration_correction, tp_chromatic_aberration_correction, f_chromatic_aberration_correction),
    REG("directional_sharpening", 1, directional_sharpening, tp_directional_sharpening, f_directional_sharpening),
    REG("chroma_filt", 1, chroma_filt, tp_chroma_filt, f_chroma_filt),
    REG("gb_gr_mismatch_correct", 1, gb_gr_mismatch_correct, tp_gb_gr_mismatch_correct, f_gb_gr_mismatch_correct),
    REG("advanced_spatial_filter", 1, advanced_spatial_filter, tp_advanced_spatial_filter, f_advanced_spatial_filter),
    REG("low_advanced_spatial_filter", 1, low_advanced_spatial_filter, tp_low_advanced_spatial_filter, f_low_advanced_spatial_filter),
    REG("med_advanced_spatial_filter", 1, med_advanced_spatial_filter, tp_med_advanced_spatial_filter, f_med_advanced_spatial_filter),
    REG("high_advanced_spatial_filter", 1, high_advanced_spatial_filter, tp_med_advanced_spatial_filter, f_med_advanced_spatial_filter),
    REG("chroma_advanced_spatial_filter", 1, chroma_advanced_spatial_filter, tp_med_advanced_spatial_filter, f_med_advanced_spatial_filter),
    REG("luma_detail_preservation", 1, luma_detail_preservation, tp_luma_detail_preservation, f_luma_detail_preservation),
    REG("high_iso_chroma_filt", 1, high_iso_chroma_filt, tp_high_iso_chroma_filt, f_high_iso_chroma_filt),
    REG("high_iso_chroma_filter_pre", 1, high_iso_chroma_filter_pre, tp_high_iso_chroma_filter_pre, f_high_iso_chroma_filter_pre),
    REG("high_iso_chroma_filter_high", 1, high_iso_chroma_filter_high, tp_high_iso_chroma_filter_pre, f_high_iso_chroma_filter_pre),
    REG("high_iso_chroma_filter_med", 1, high_iso_chroma_filter_med, tp_high_iso_chroma_filter_med, f_high_iso_chroma_filter_med),
    REG("high_iso_chroma_filter_low", 1, high_iso_chroma_filter_low, tp_high_iso_chroma_filter_med, f_high_iso_chroma_filter_med),
    REG("high_iso_chroma_filter_very_low", 1, high_iso_chroma_filter_very_low, tp_high_iso_chroma_filter_med, f_high_iso_chroma_filter_med),
    REG("high_sharpening_fir", 1, high_sharpening_fir, tp_high_sharpening_fir, f_high_sharpening_fir),
    REG("high_sharpening_coring", 1, high_sharpening_coring, tp_sharpening_coring, f_sharpening_coring),
    REG("high_sharpening_signal_retain_level", 1, high_sharpening_signal_retain_level, tp_sharpening_signal_retain_level, f_sharpening_signal_retain_level),
    REG("high_sharpening_level_minimum", 1, high_sharpening_level_minimum, tp_sharpening_level_minimum, f_sharpening_level_minimum),
    REG("high_sharpening_level_overall", 1, high_sharpening_level_overall, tp_sharpening_level_minimum, f_sharpening_level_minimum),
    REG("high_sharpening_max_change", 1, high_sharpening_max_change, tp_sharpening_max_change, f_sharpening_max_change),
    REG("high_directional_sharpening", 1, high_directional_sharpening, tp_directional_sharpening, f_directional_sharpening),
    REG("high_spatial_filter", 1, high_spatial_filter, tp_spatial_filter, f_spatial_filter),
    REG("med_sharpening_fir", 1, med_sharpening_fir, tp_high_sharpening_fir, f_high_sharpening_fir),
    REG("med_sharpening_coring", 1, med_sharpening_coring, tp_sharpening_coring, f_sharpening_coring),
    REG("med_sharpening_signal_retain_level", 1, med_sharpening_signal_retain_level, tp_sharpening_signal_retain_level, f_sharpening_signal_retain_level),
    REG("med_sharpening_level_minimum", 1, med_sharpening_level_minimum, tp_sharpening_level_minimum, f_sharpening_level_minimum),
    REG("med_sharpening_level_overall", 1, med_sharpening_level_overall, tp_sharpening_level_minimum, f_sharpening_level_minimum),
    REG("med_sharpening_max_change", 1, med_sharpening_max_change, tp_sharpening_max_change, f_sharpening_max_change),
    REG("med_directional_sharpening", 1, med_directional_sharpening, tp_directional_sharpening, f_directional_sharpening),
    REG("med_spatial_filter", 1, med_spatial_filter, tp_spatial_filter, f_spatial_filter),
    REG("warp_hor_luma_compensation", 1, warp_hor_luma_compensation, tp_warp_hor_luma_compensation, f_warp_hor_luma_compensation),
    REG("warp_hor_chroma_compensation", 1, warp_hor_chroma_compensation, tp_warp_hor_luma_compensation, f_warp_hor_luma_compensation),
    REG("night_portrait", 1, night_portrait, tp_night_portrait, f_night_portrait),
    REG("warp_compensation_qv", 1, warp_compensation_qv, tp_warp_compensation, f_warp_compensation),
    REG("dzoom_qv", 1, dzoom_qv, tp_dzoom, f_dzoom),
    REG("vignette_compensation_qv", 1, vignette_compensation_qv, tp_vignette_compensation, f_vignette_compensation),
    REG("chromatic_aberration_correction_qv", 1, chromatic_aberration_correction_qv, tp_chromatic_aberration_correction, f_chromatic_aberration_correction),
    REG("color_dependent_noise_reduction", 1, color_dependent_noise_reduction, tp_color_dependent_noise_reduction, f_color_dependent_noise_reduction),
    REG("blending", 1, blending, tp_blending, f_blending),
    END_OF_TABLE,
};

// Uses some names of the main table again, such as local_exposure and cfa_noise_filter, with
// separate ext_ members behind them, so a name identifies a register only within its table. The
// number after the name must equal the length of the member's array: with 10, a member of 8
// records would fail the size check. Registers with one instance use a plain record.
tunivo_reg tunivo_ext_regs[] = {
    REG("raw_info", 10, ext_raw_info, tp_raw_info, f_raw_info),
    REG("local_exposure", 10, ext_local_exposure, tp_local_exposure, f_local_exposure),
    REG("cfa_noise_filter", 10, ext_cfa_noise_filter, tp_cfa_noise_filter, f_cfa_noise_filter),
    REG("hdr_mixer", 10, ext_hdr_mixer, tp_hdr_mixer, f_hdr_mixer),
    REG("hdr_control_info", 1, ext_hdr_control_info, tp_hdr_control_info, f_hdr_control_info),
    REG("mf_hiso_mctf", 10, ext_mf_hiso_mctf, tp_mf_hiso_mctf, f_mf_hiso_mctf),
    REG("mf_hiso_gmv", 10, ext_mf_hiso_gmv, tp_mf_hiso_gmv, f_mf_hiso_gmv),
    REG("hdr_gmv", 10, ext_hdr_gmv, tp_mf_hiso_gmv, f_hdr_gmv),
    REG("chromatic_aberration_correction", 1, ext_chromatic_aberration_correction, tp_chromatic_aberration_correction, f_chromatic_aberration_correction),
    REG("static_bad_pixel_correction", 1, ext_static_bad_pixel_correction, tp_static_bad_pixel_correction, f_static_bad_pixel_correction),
    REG("vignette_compensation", 1, ext_vignette_compensation, tp_vignette_compensation, f_vignette_compensation),
    REG("gb_gr_mismatch_correct", 1, ext_gb_gr_mismatch_correct, tp_gb_gr_mismatch_correct, f_gb_gr_mismatch_correct),
    REG("static_black_level", 1, ext_static_black_level, tp_static_black_level, f_static_black_level),
    REG("auto_bad_pixel_correction", 1, ext_auto_bad_pixel_correction, tp_auto_bad_pixel_correction, f_auto_bad_pixel_correction),
    REG("cfa_leakage_filter", 1, ext_cfa_leakage_filter, tp_cfa_leakage_filter, f_cfa_leakage_filter),
    REG("anti_aliasing", 1, ext_anti_aliasing, tp_anti_aliasing, f_anti_aliasing),
    END_OF_TABLE,
};

// The terminators are counted, so this means 77 registers in the main table and 16 in the extended
// one. Adding or removing a register needs the number changed here, which guards against a line
// lost or doubled by accident.
static_assert(std::size(tunivo_main_regs) == 78 && std::size(tunivo_ext_regs) == 17, "register tables");
