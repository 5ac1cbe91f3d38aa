// The decode commands (see cmd_dec.h), each described once by its fields.
#include "dsp/cmd_dec.h"

#include <core/print.h>

#include "dsp/cmdq.h"
#include "dsp/idsp_batch.h"

namespace {

using R = dsp_road;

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
    dsp_layout(dsp_wire::raw_picture_decode::code, 135, R::group_only, 16, "raw pic decode command",
               dsp_wire::raw_picture_decode::fields);
const dsp_cmd_layout dsp_layout_rescale_postprocessing =
    dsp_layout(dsp_wire::rescale_postprocessing::code, 136, R::group_only, 124, "rescale postproc command",
               dsp_wire::rescale_postprocessing::fields);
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
const dsp_cmd_layout dsp_layout_jpeg_freeze = dsp_layout(dsp_wire::jpeg_freeze::code, 144, R::group_only, 0,
                                                         "JPEG decode freeze command", dsp_wire::jpeg_freeze::fields);
const dsp_cmd_layout dsp_layout_multi_scene_setup =
    dsp_layout(dsp_wire::multi_scene_setup::code, 145, R::group_only, 32, "multi scene setup command",
               dsp_wire::multi_scene_setup::fields);
const dsp_cmd_layout dsp_layout_multi_scene_decode_adv =
    dsp_layout(dsp_wire::multi_scene_decode_adv::code, 146, R::group_only, 112, "Multi scene decode adv command",
               dsp_wire::multi_scene_decode_adv::fields);
const dsp_cmd_layout dsp_layout_multi_scene_decode_adv_2 =
    dsp_layout(dsp_wire::multi_scene_decode_adv_2::code, 148, R::group_only, 124, "Multi scene decode adv 2 command",
               dsp_wire::multi_scene_decode_adv_2::fields);
const dsp_cmd_layout dsp_layout_rescale_dram_to_dram =
    dsp_layout(dsp_wire::rescale_dram_to_dram::code, 149, R::group_only, 40, "Rescale dram to dram command",
               dsp_wire::rescale_dram_to_dram::fields);
const dsp_cmd_layout dsp_layout_360_postp_angle_update =
    dsp_layout(dsp_wire::image_video_360_postp_angle_update::code, 150, R::group_only, 4,
               "Update 360 degree post processing angle command", dsp_wire::image_video_360_postp_angle_update::fields);
const dsp_cmd_layout dsp_layout_multi_scene_blending =
    dsp_layout(dsp_wire::multi_scene_blending::code, 151, R::group_only, 124, "Multi scene blending command",
               dsp_wire::multi_scene_blending::fields);
const dsp_cmd_layout dsp_layout_multi_scene_display =
    dsp_layout(dsp_wire::multi_scene_display::code, 153, R::group_only, 124, "Multi scene display command",
               dsp_wire::multi_scene_display::fields);
const dsp_cmd_layout dsp_layout_jpeg_decode_abort =
    dsp_layout(dsp_wire::jpeg_decode_abort::code, 201, R::group_only, 0, "JPEG decode abort command",
               dsp_wire::jpeg_decode_abort::fields);
const dsp_cmd_layout dsp_layout_capture_video_picture_to_mjpeg =
    dsp_layout(dsp_wire::capture_video_picture_to_mjpeg::code, 204, R::group_only, 80,
               "capture video picture to mjpeg command", dsp_wire::capture_video_picture_to_mjpeg::fields);

int dsp_h264_decode(const void *req) { return dsp_cmd_build_send(dsp_layout_h264_decode, req, dsp_wire::h264_decode::code); }
int dsp_jpeg_decode(const void *req) { return dsp_cmd_build_send(dsp_layout_jpeg_decode, req, dsp_wire::jpeg_decode::code); }
int dsp_raw_picture_decode(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_raw_picture_decode, req, dsp_wire::raw_picture_decode::code);
}
int dsp_rescale_postprocessing(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_rescale_postprocessing, req, dsp_wire::rescale_postprocessing::code);
}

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
int dsp_multi_scene_setup(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_multi_scene_setup, req, dsp_wire::multi_scene_setup::code);
}
int dsp_multi_scene_decode_adv(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_multi_scene_decode_adv, req, dsp_wire::multi_scene_decode_adv::code);
}
int dsp_multi_scene_decode_adv_2(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_multi_scene_decode_adv_2, req, dsp_wire::multi_scene_decode_adv_2::code);
}
int dsp_multi_scene_display(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_multi_scene_display, req, dsp_wire::multi_scene_display::code);
}
int dsp_multi_scene_blending(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_multi_scene_blending, req, dsp_wire::multi_scene_blending::code);
}
int dsp_rescale_dram_to_dram(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_rescale_dram_to_dram, req, dsp_wire::rescale_dram_to_dram::code);
}
int dsp_360_postp_angle_update(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_360_postp_angle_update, req,
                              dsp_wire::image_video_360_postp_angle_update::code);
}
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
    if (put_quant(c, dsp_wire::dsp_field_named(dsp_wire::capture_video_picture_to_mjpeg::fields, "quant_matrix_addr"),
                  nullptr, nullptr) < 0)
        return -1;
    // Traced whatever the post gave: the snapshot of a playing video is worth seeing even refused.
    const int rv = dsp_cmd_post(l, &c);
    dsp_cmd_print(l, &c);
    return rv;
}
