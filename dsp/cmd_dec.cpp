// The decode commands (see cmd_dec.h), each described once by its fields.
#include "dsp/cmd_dec.h"

#include <core/print.h>

#include "dsp/cmdq.h"
#include "dsp/idsp_batch.h"

namespace {

using R = dsp_road;





constexpr dsp_field raw_decode_f[] = {
    addr32("raw_pic_addr", 4), fld16("input_width", 8), fld16("input_height", 10), fld16("input_pitch", 12),
    fld8("rotation", 14), fld8("bayer_pattern", 15), fld8("resolution", 16), fld8("already_decoded", 17),
};





constexpr dsp_field freeze_f[] = {fld8("freeze_state", 4)};
constexpr dsp_field abort_f[] = {fld8("jpeg_decode_abort", 4)};
constexpr dsp_field angle_f[] = {fld16("postp_start_degree", 4), fld16("postp_end_degree", 6)};

constexpr dsp_field postp_f[] = {
    fld16("input_center_x", 4), fld16("input_center_y", 6), fld16("display_win_offset_x", 8),
    fld16("display_win_offset_y", 10), fld16("display_win_width", 12), fld16("display_win_height", 14),
    fld32("zoom_factor_x", 16), fld32("zoom_factor_y", 20), fld8("apply_yuv", 24), fld8("apply_luma", 25),
    fld8("apply_noise", 26), fld8("pip_enable", 27), fld16("pip_x_offset", 28), fld16("pip_y_offset", 30),
    fld16("pip_x_size", 32), fld16("pip_y_size", 34), fld16("sec_display_win_offset_x", 36),
    fld16("sec_display_win_offset_y", 38), fld16("sec_display_win_width", 40), fld16("sec_display_win_height", 42),
    fld32("sec_zoom_factor_x", 44), fld32("sec_zoom_factor_y", 48), bits32("postp_start_degree", 52, 12, 20),
    bits32("postp_end_degree", 52, 21, 29), bits32("horz_warp_enable", 52, 30, 30), bits32("vert_warp_enable", 52, 31, 31),
    fld32("warp_horizontal_table_address", 56), fld32("warp_vertical_table_address", 60),
    fld8("grid_array_width", 64), fld8("grid_array_height", 65), fld8("horz_grid_spacing_exponent", 66),
    fld8("vert_grid_spacing_exponent", 67), fld8("vert_warp_grid_array_width", 68),
    fld8("vert_warp_grid_array_height", 69), fld8("vert_warp_horz_grid_spacing_exponent", 70),
    fld8("vert_warp_vert_grid_spacing_exponent", 71), fld8("vout0_flip", 72), fld8("vout0_rotate", 73),
    fld16("vout0_win_offset_x", 74), fld16("vout0_win_offset_y", 76), fld16("vout0_win_width", 78),
    fld16("vout0_win_height", 80), fld8("vout1_flip", 82), fld8("vout1_rotate", 83), fld16("vout1_win_offset_x", 84),
    fld16("vout1_win_offset_y", 86), fld16("vout1_win_width", 88), fld16("vout1_win_height", 90),
    fld16("left_input_offset_x", 92), fld16("left_input_offset_y", 94), fld16("left_input_width", 96),
    fld16("left_input_height", 98), fld16("left_output_offset_x", 100), fld16("left_output_offset_y", 102),
    fld16("left_output_width", 104), fld16("left_output_height", 106), fld16("right_input_offset_x", 108),
    fld16("right_input_offset_y", 110), fld16("right_input_width", 112), fld16("right_input_height", 114),
    fld16("right_output_offset_x", 116), fld16("right_output_offset_y", 118), fld16("right_output_width", 120),
    fld16("right_output_height", 122), fld16("postp_start_radius", 124), fld16("postp_end_radius", 126),
};

// The printer shows saving_thumbnail_height before saving_thumbnail_width.
constexpr dsp_field ms_setup_f[] = {
    fld8("if_save_thumbnail", 4), fld8("total_thumbnail", 5), fld16("saving_thumbnail_height", 8),
    fld16("saving_thumbnail_width", 6), fld8("if_save_large_thumbnail", 10), fld8("total_large_thumbnail", 11),
    fld16("saving_large_thumbnail_width", 12), fld16("saving_large_thumbnail_height", 14),
    fld8("if_capture_large_size_thumbnail", 16), fld16("large_thumbnail_pic_width", 18),
    fld16("large_thumbnail_pic_height", 20), fld8("visual_effect_type", 22), fld16("extra_total_thumbnail", 24),
    fld32("second_decoded_buffer_size", 28),
};

constexpr dsp_field rescale_f[] = {
    fld32("input_y_daddr", 4), fld32("input_uv_daddr", 8), fld16("input_offset_x", 12), fld16("input_offset_y", 14),
    fld16("input_pic_width", 16), fld16("input_pic_height", 18), fld16("input_pic_dpitch", 20),
    fld8("input_ch_fmt", 22), fld8("input_rotate_direction", 23), fld32("output_y_daddr", 24),
    fld32("output_uv_daddr", 28), fld16("output_offset_x", 32), fld16("output_offset_y", 34),
    fld16("output_pic_width", 36), fld16("output_pic_height", 38), fld16("output_pic_dpitch", 40),
    fld8("output_ch_fmt", 42),
};





constexpr dsp_field cap_mjpeg_f[] = {
    fld32("coded_pic_number", 4), addr32("coded_pic_base", 8), fld32("coded_pic_max_size", 12),
    addr32("coded_pic_pts_base", 16), addr32("coded_pic_size_base", 20), fld32("quant_matrix_addr", 24),
    fld16("target_pic_width", 28), fld16("target_pic_height", 30),
};

// The scene records, one macro per layout; P is the label prefix, O the scene's offset.
constexpr dsp_field s16(const char *n, int off) { return {n, uint8_t(off), 2, 0, 15, DSP_F_SDEC}; }

#define MS_HEAD DSP_WIRE_MS_HEAD

// The input, main output and secondary output windows the advanced decodes and the display share.
#define MS_WINDOWS(P, O)                                                                                     \
    s16(P "input_offset_x", O), s16(P "input_offset_y", O + 2), fld16(P "input_width", O + 4),               \
        fld16(P "input_height", O + 6), s16(P "main_output_offset_x", O + 8),                                \
        s16(P "main_output_offset_y", O + 10), fld16(P "main_output_width", O + 12),                         \
        fld16(P "main_output_height", O + 14), s16(P "sec_output_offset_x", O + 16),                         \
        s16(P "sec_output_offset_y", O + 18), fld16(P "sec_output_width", O + 20), fld16(P "sec_output_height", O + 22)

#define MS_SOURCE(P, O, ROT)                                                                                 \
    fld32(P "source_base", O + 24), bits32(P "source_size", O + 28, 0, 23), bits32(P "source_type", O + 28, 24, 27), \
        bits32(P ROT, O + 28, 28, 31)

#define ADV_SCENE(i)                                                                                          \
    MS_WINDOWS("scene[" #i "].", 8 + 36 * i), MS_SOURCE("scene[" #i "].", 8 + 36 * i, "rotation"),           \
        bits32("scene[" #i "].thumbnail_id", 40 + 36 * i, 0, 7), bits32("scene[" #i "].decode_only", 40 + 36 * i, 8, 11), \
        bits32("scene[" #i "].luman_gain", 40 + 36 * i, 12, 19), bits32("scene[" #i "].thumbnail_type", 40 + 36 * i, 20, 21)

#define ADV2_SCENE(i)                                                                                         \
    MS_WINDOWS("scene[" #i "].", 8 + 36 * i), MS_SOURCE("scene[" #i "].", 8 + 36 * i, "main_rotation"),      \
        bits32("scene[" #i "].sec_rotation", 40 + 36 * i, 0, 3), bits32("scene[" #i "].thumbnail_id", 40 + 36 * i, 4, 14), \
        bits32("scene[" #i "].decode_only", 40 + 36 * i, 15, 15), bits32("scene[" #i "].luman_gain", 40 + 36 * i, 16, 23), \
        bits32("scene[" #i "].thumbnail_type", 40 + 36 * i, 24, 25), bits32("scene[" #i "].decode_buf_flag", 40 + 36 * i, 28, 28)

#define DISPLAY_SCENE(i)                                                                                      \
    MS_WINDOWS("scene[" #i "].", 8 + 28 * i), bits32("scene[" #i "].main_rotation", 32 + 28 * i, 0, 3),      \
        bits32("scene[" #i "].sec_rotation", 32 + 28 * i, 4, 7), bits32("scene[" #i "].thumbnail_id", 32 + 28 * i, 8, 18), \
        bits32("scene[" #i "].luma_gain", 32 + 28 * i, 19, 26), bits32("scene[" #i "].thumbnail_type", 32 + 28 * i, 27, 28)

#define BLEND_SCENE(i)                                                                                        \
    fld32("scene[" #i "].src1", 8 + 24 * i), fld32("scene[" #i "].src2", 12 + 24 * i),                       \
        fld32("scene[" #i "].target", 16 + 24 * i), fld32("scene[" #i "].alpha", 20 + 24 * i),               \
        fld16("scene[" #i "].width", 24 + 24 * i), fld16("scene[" #i "].height", 26 + 24 * i),               \
        fld16("scene[" #i "].pitch", 28 + 24 * i)


constexpr dsp_field ms_adv_f[] = {
    MS_HEAD, bits32("end", 4, 24, 27), bits32("buffer_source_only", 4, 28, 29), bits32("fast_mode", 4, 30, 31),
    ADV_SCENE(0), ADV_SCENE(1), ADV_SCENE(2),
};

constexpr dsp_field ms_adv2_f[] = {
    MS_HEAD, bits32("end", 4, 24, 24), bits32("update_lcd_only", 4, 25, 25), bits32("buffer_source_only", 4, 26, 26),
    bits32("fast_mode", 4, 27, 27), bits32("use_single_prev_filter", 4, 28, 28),
    ADV2_SCENE(0), ADV2_SCENE(1), ADV2_SCENE(2),
    addr32("sec_osd_daddr", 116), addr32("main_osd_daddr", 120), addr32("rst_num_daddr", 124),
};

constexpr dsp_field ms_display_f[] = {
    MS_HEAD, bits32("end", 4, 24, 24), bits32("update_lcd_only", 4, 25, 25), bits32("use_single_prev_filter", 4, 26, 26),
    DISPLAY_SCENE(0), DISPLAY_SCENE(1), DISPLAY_SCENE(2), DISPLAY_SCENE(3),
    addr32("sec_osd_daddr", 120), addr32("main_osd_daddr", 124),
};

// All five scenes are traced, whatever "total" says.
constexpr dsp_field ms_blend_f[] = {
    fld8("total", 4), BLEND_SCENE(0), BLEND_SCENE(1), BLEND_SCENE(2), BLEND_SCENE(3), BLEND_SCENE(4),
};

// The quantisation fields of a re-encode (the thumbnail's and screennail's where the command has
// them): -1 (and a message) without the main matrix.
int put_quant(dsp_cmd &c, const dsp_field &main, const dsp_field *thumb, const dsp_field *screen)
{
    const idsp_qmatrix_slot *q = idsp_batch_area_get()->jpeg_qmatrix;
    if (!q[0].valid) {
        log_printf("ERR: jpeg encode quant matrix not set.");
        return -1;
    }
    dsp_field_put(c.b, main, dsp_addr(q[0].buf));
    if (thumb) dsp_field_put(c.b, *thumb, q[1].valid ? dsp_addr(q[1].buf) : 0);
    if (screen) dsp_field_put(c.b, *screen, q[2].valid ? dsp_addr(q[2].buf) : 0);
    return 0;
}

template <const auto &T>
int capture(const dsp_cmd_layout &l, const void *req)
{
    using dsp_wire::field;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    if (put_quant(c, field<T, "quant_matrix_addr">, &field<T, "quant_matrix_addr_thumbnail">,
                  &field<T, "quant_matrix_addr_screennail">) < 0)
        return -1;
    return dsp_cmd_send(l, &c);
}

// A command whose body is the one byte given.
int send_byte(const dsp_cmd_layout &l, UB value)
{
    dsp_cmd c;
    dsp_cmd_build(l, nullptr, l.code, &c);
    c.b[4] = value;
    return dsp_cmd_send(l, &c);
}

UB byte0(const void *req) { return req ? *static_cast<const UB *>(req) : 0; }

}  // namespace

const dsp_cmd_layout dsp_layout_h264_decode = dsp_layout(dsp_wire::h264_decode::code, 133, R::group_only, 32, "h264 decode command", dsp_wire::h264_decode::fields);
const dsp_cmd_layout dsp_layout_jpeg_decode = dsp_layout(dsp_wire::jpeg_decode::code, 134, R::group_only, 24, "jpeg decode command", dsp_wire::jpeg_decode::fields);
const dsp_cmd_layout dsp_layout_raw_picture_decode =
    dsp_layout(0x5004, 135, R::group_only, 16, "raw pic decode command", raw_decode_f);
const dsp_cmd_layout dsp_layout_rescale_postprocessing =
    dsp_layout(0x5005, 136, R::group_only, 124, "rescale postproc command", postp_f);
const dsp_cmd_layout dsp_layout_h264_decode_bits_fifo_update =
    dsp_layout(dsp_wire::h264_decode_bits_fifo_update::code, 137, R::group_only, 16, "h264 h264 decode bits fifo update command", dsp_wire::h264_decode_bits_fifo_update::fields);
const dsp_cmd_layout dsp_layout_h264_playback_speed =
    dsp_layout(dsp_wire::h264_playback_speed::code, 138, R::group_only, 8, "h264 playback speed command", dsp_wire::h264_playback_speed::fields);
const dsp_cmd_layout dsp_layout_h264_trickplay = dsp_layout(dsp_wire::h264_trickplay::code, 139, R::group_only, 0, "h264 trickplay command", dsp_wire::h264_trickplay::fields);
const dsp_cmd_layout dsp_layout_decode_stop = dsp_layout(dsp_wire::decode_stop::code, 140, R::group_only, 0, "h264 decode stop command", dsp_wire::decode_stop::fields);
const dsp_cmd_layout dsp_layout_multi_scene_decode =
    dsp_layout(dsp_wire::multi_scene_decode::code, 141, R::group_only, 116, "multi scene decode command",
               dsp_wire::multi_scene_decode::fields);
const dsp_cmd_layout dsp_layout_capture_video_picture =
    dsp_layout(dsp_wire::capture_video_picture::code, 142, R::group_only, 80, "capture video picture command", dsp_wire::capture_video_picture::fields);
const dsp_cmd_layout dsp_layout_capture_still_picture =
    dsp_layout(dsp_wire::capture_still_picture::code, 143, R::group_only, 88, "capture still picture command", dsp_wire::capture_still_picture::fields);
const dsp_cmd_layout dsp_layout_jpeg_freeze = dsp_layout(0x5013, 144, R::group_only, 0, "JPEG decode freeze command", freeze_f);
const dsp_cmd_layout dsp_layout_multi_scene_setup =
    dsp_layout(0x5014, 145, R::group_only, 32, "multi scene setup command", ms_setup_f);
const dsp_cmd_layout dsp_layout_multi_scene_decode_adv =
    dsp_layout(0x5015, 146, R::group_only, 112, "Multi scene decode adv command", ms_adv_f);
const dsp_cmd_layout dsp_layout_multi_scene_decode_adv_2 =
    dsp_layout(0x5017, 148, R::group_only, 124, "Multi scene decode adv 2 command", ms_adv2_f);
const dsp_cmd_layout dsp_layout_rescale_dram_to_dram =
    dsp_layout(0x5018, 149, R::group_only, 40, "Rescale dram to dram command", rescale_f);
const dsp_cmd_layout dsp_layout_360_postp_angle_update =
    dsp_layout(0x5019, 150, R::group_only, 4, "Update 360 degree post processing angle command", angle_f);
const dsp_cmd_layout dsp_layout_multi_scene_blending =
    dsp_layout(0x5020, 151, R::group_only, 124, "Multi scene blending command", ms_blend_f);
const dsp_cmd_layout dsp_layout_multi_scene_display =
    dsp_layout(0x5022, 153, R::group_only, 124, "Multi scene display command", ms_display_f);
const dsp_cmd_layout dsp_layout_jpeg_decode_abort = dsp_layout(0x5023, 201, R::group_only, 0, "JPEG decode abort command", abort_f);
const dsp_cmd_layout dsp_layout_capture_video_picture_to_mjpeg =
    dsp_layout(0x5024, 204, R::group_only, 80, "capture video picture to mjpeg command", cap_mjpeg_f);

int dsp_h264_decode(const void *req) { return dsp_cmd_build_send(dsp_layout_h264_decode, req, dsp_wire::h264_decode::code); }
int dsp_jpeg_decode(const void *req) { return dsp_cmd_build_send(dsp_layout_jpeg_decode, req, dsp_wire::jpeg_decode::code); }
int dsp_raw_picture_decode(const void *req) { return dsp_cmd_build_send(dsp_layout_raw_picture_decode, req, 0x5004); }
int dsp_rescale_postprocessing(const void *req) { return dsp_cmd_build_send(dsp_layout_rescale_postprocessing, req, 0x5005); }

int dsp_h264_decode_bits_fifo_update(const void *req)
{
    const int rv = dsp_cmd_build_send(dsp_layout_h264_decode_bits_fifo_update, req, dsp_wire::h264_decode_bits_fifo_update::code);
    if (rv >= 0) dsp_cmd_globals_get()->dec_bits_update_cnt++;
    return rv;
}

int dsp_h264_playback_speed(const void *req) { return dsp_cmd_build_send(dsp_layout_h264_playback_speed, req, dsp_wire::h264_playback_speed::code); }
int dsp_h264_trickplay(const void *req) { return send_byte(dsp_layout_h264_trickplay, byte0(req)); }
// Only the stop flag is taken: the decoder is always 0.
int dsp_decode_stop(const void *req) { return send_byte(dsp_layout_decode_stop, byte0(req)); }
int dsp_multi_scene_decode(const void *req) { return dsp_cmd_build_send(dsp_layout_multi_scene_decode, req, dsp_layout_multi_scene_decode.code); }
int dsp_multi_scene_setup(const void *req) { return dsp_cmd_build_send(dsp_layout_multi_scene_setup, req, 0x5014); }
int dsp_multi_scene_decode_adv(const void *req) { return dsp_cmd_build_send(dsp_layout_multi_scene_decode_adv, req, 0x5015); }
int dsp_multi_scene_decode_adv_2(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_multi_scene_decode_adv_2, req, 0x5017);
}
int dsp_multi_scene_display(const void *req) { return dsp_cmd_build_send(dsp_layout_multi_scene_display, req, 0x5022); }
int dsp_multi_scene_blending(const void *req) { return dsp_cmd_build_send(dsp_layout_multi_scene_blending, req, 0x5020); }
int dsp_rescale_dram_to_dram(const void *req) { return dsp_cmd_build_send(dsp_layout_rescale_dram_to_dram, req, 0x5018); }
int dsp_360_postp_angle_update(const void *req) { return dsp_cmd_build_send(dsp_layout_360_postp_angle_update, req, 0x5019); }
int dsp_jpeg_freeze(UB freeze_state) { return send_byte(dsp_layout_jpeg_freeze, freeze_state); }
int dsp_jpeg_decode_abort(UB abort) { return send_byte(dsp_layout_jpeg_decode_abort, abort); }

int dsp_capture_video_picture(const void *req)
{
    return capture<dsp_wire::capture_video_picture::fields>(dsp_layout_capture_video_picture, req);
}
int dsp_capture_still_picture(const void *req)
{
    return capture<dsp_wire::capture_still_picture::fields>(dsp_layout_capture_still_picture, req);
}

int dsp_capture_video_picture_to_mjpeg(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_capture_video_picture_to_mjpeg;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    if (put_quant(c, dsp_wire::dsp_field_named(cap_mjpeg_f, "quant_matrix_addr"), nullptr, nullptr) < 0) return -1;
    // Traced whatever the post gave: the snapshot of a playing video is worth seeing even refused.
    const int rv = dsp_cmd_post(l, &c);
    dsp_cmd_print(l, &c);
    return rv;
}
