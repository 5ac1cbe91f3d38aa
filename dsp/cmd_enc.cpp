// The encode commands (see cmd_enc.h), each described once by its fields.
#include "dsp/cmd_enc.h"
#include "dsp/cmd_sys.h"

#include <core/print.h>

namespace {

using R = dsp_road;

constexpr dsp_field s8(const char *n, uint8_t off) { return {n, off, 1, 0, 7, DSP_F_SDEC}; }

constexpr dsp_field fast_aaa_f[] = {
    fld16("input_image_width", 4), fld16("input_image_height", 6), fld32("start_record_id", 8),
};



constexpr dsp_field from_mem_f[] = {
    fld16("vidcap_w", 4), fld16("vidcap_h", 6), fld16("vidcap_pitch", 8), fld16("main_w", 10), fld16("main_h", 12),
    fld16("encode_w", 14), fld16("encode_h", 16), fld16("encode_x", 18), fld16("encode_y", 20),
    fld16("preview_w", 22), fld16("preview_h", 24), fld32("input_center_x", 28), fld32("input_center_y", 32),
    fld32("zoom_factor_x", 36), fld32("zoom_factor_y", 40), fld8("num_images", 44), fld32("h264_bits_fifo_start", 48),
    fld32("h264_info_fifo_start", 52),
};

constexpr dsp_field bits_update_f[] = {addr32("bits_output_fifo_end", 4)};



constexpr dsp_field rt_param_f[] = {
    s8("intra16x16_bias", 4), s8("intra4x4_bias", 5), s8("inter16x16_bias", 6), s8("inter8x8_bias", 7),
    s8("direct16x16_bias", 8), s8("direct8x8_bias", 9), s8("me_lambda_qp_offset", 10), s8("aqp_strength", 11),
    s8("alpha", 12), s8("beta", 13),
};



// The dummy set-up has H264_ENCODING_SETUP's layout; its printer shows these, in this order.
constexpr dsp_field dummy_f[] = {
    fld8("mode", 4), fld8("M", 5), fld8("N", 6), fld8("quality", 7), fld32("average_bitrate", 8), fld32("vbr_cntl", 12),
    bits32("vbr_setting", 16, 0, 7), bits32("allow_I_adv", 16, 8, 15), bits32("cpb_buf_idc", 16, 16, 23),
    bits32("en_panic_rc", 16, 24, 25), bits32("cpb_cmp_idc", 16, 26, 27), bits32("fast_rc_idc", 16, 28, 31),
    fld32("target_storage_space", 20), fld32("bits_fifo_base", 24), fld32("bits_fifo_limit", 28),
    fld32("info_fifo_base", 32), fld32("info_fifo_limit", 36), fld8("audio_in_freq", 40), fld8("vin_frame_rate", 41),
    fld8("encoder_frame_rate", 42), fld8("frame_sync", 43), fld16("initial_fade_in_gain", 44),
    fld16("final_fade_out_gain", 46), fld32("idr_interval", 48), fld32("cpb_user_size", 52),
    fld8("vin_frame_rate_ext", 58), fld8("encoder_frame_rate_ext", 59), fld8("numRef_P", 56), fld8("numRef_B", 57),
    fld32("pjpg_bits_fifo_base", 60), fld32("pjpg_bits_fifo_limit", 64), fld32("vbr_cbp_rate", 68),
    bits32("frame_rate_division_factor", 72, 0, 7), bits32("force_intlc_tb_iframe", 72, 8, 8),
    bits32("enc_encode_3d", 72, 9, 9), bits32("level_idc", 72, 10, 17), fld32("frameRate_numerator", 76),
    fld32("frameRate_denominator", 80), fld32("frameRate_pts_delta", 84), fld32("bits_fifo_start", 88),
    fld32("info_fifo_start", 92),
};

}  // namespace

const dsp_cmd_layout dsp_layout_fast_aaa_capture =
    dsp_layout(0x3002, 92, R::group_only, 8, "Fast AAA capture command", fast_aaa_f);
const dsp_cmd_layout dsp_layout_h264_encode = dsp_layout(dsp_wire::h264_encode::code, 93, R::def_group, 80, "h264 encode command", dsp_wire::h264_encode::fields);
const dsp_cmd_layout dsp_layout_h264_encode_from_memory =
    dsp_layout(0x3005, 94, R::group_only, 88, "h264 encode from memory command", from_mem_f);
const dsp_cmd_layout dsp_layout_h264_bits_fifo_update =
    dsp_layout(0x3006, 95, R::group_only, 4, "h264 encode bits fifo update command", bits_update_f);
const dsp_cmd_layout dsp_layout_encoding_stop = dsp_layout(dsp_wire::encoding_stop::code, 96, R::group_only, 4, "h264 encode_stop command", dsp_wire::encoding_stop::fields);
const dsp_cmd_layout dsp_layout_h264_encode_pause =
    dsp_layout(dsp_wire::h264_encode_pause::code, 99, R::group_only, 4, "h264 encode_pause command", dsp_wire::h264_encode_pause::fields);
const dsp_cmd_layout dsp_layout_h264_encode_resume = dsp_layout0(dsp_wire::h264_encode_resume::code, 100, R::group_only, "h264 encode_resume command");
const dsp_cmd_layout dsp_layout_h264_encode_rt_param_setup =
    dsp_layout(0x3012, 205, R::group_only, 12, "h264 real time param setup command", rt_param_f);
const dsp_cmd_layout dsp_layout_interval_capture =
    dsp_layout(dsp_wire::interval_capture::code, 114, R::group_only, 8, "interval capture command", dsp_wire::interval_capture::fields);
const dsp_cmd_layout dsp_layout_real_time_rate_modify =
    dsp_layout(dsp_wire::real_time_rate_modify::code, 199, R::def_group, 4, "%s dsp rate modify command", dsp_wire::real_time_rate_modify::fields);
const dsp_cmd_layout dsp_layout_dummy_h264_encoding_setup =
    dsp_layout(dsp_wire::h264_encoding_setup::code, 1, R::def_group, 100, "%s dummy h264 encode setup command", dummy_f);

extern "C" int dsp_fast_aaa_capture(const void *req) { return dsp_cmd_build_send(dsp_layout_fast_aaa_capture, req, 0x3002); }

extern "C" int dsp_h264_encode(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_h264_encode;
    const UB *r = static_cast<const UB *>(req);
    dsp_cmd c;
    dsp_cmd_build(l, req, dsp_cmd_word(l.code, r[l.body], r[l.body + 1]), &c);
    // The DSP starts its rings where it left them: the FIFO positions are never the caller's.
    dsp_wr32(c.b + 4, 0);
    dsp_wr32(c.b + 8, 0);
    return dsp_cmd_send(l, &c);
}

extern "C" int dsp_h264_encode_from_memory(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_h264_encode_from_memory, req, 0x3005);
}

extern "C" int dsp_h264_bits_fifo_update(const UW *end_addr)
{
    UB body[4];
    dsp_wr32(body, *end_addr);
    return dsp_cmd_build_send(dsp_layout_h264_bits_fifo_update, body, 0x3006);
}

extern "C" int dsp_encoding_stop(const void *req) { return dsp_cmd_build_send_stream(dsp_layout_encoding_stop, req); }
extern "C" int dsp_h264_encode_pause(const void *req) { return dsp_cmd_build_send_stream(dsp_layout_h264_encode_pause, req); }
extern "C" int dsp_h264_encode_resume(const void *req) { return dsp_cmd_build_send_stream(dsp_layout_h264_encode_resume, req); }
extern "C" int dsp_h264_encode_rt_param_setup(const void *req) { return dsp_cmd_build_send_stream(dsp_layout_h264_encode_rt_param_setup, req); }
extern "C" int dsp_interval_capture(const void *req) { return dsp_cmd_build_send(dsp_layout_interval_capture, req, dsp_wire::interval_capture::code); }

extern "C" int dsp_real_time_rate_modify(const UW *req)
{
    const UW chan = req[0] & 0xff, stream = (req[0] >> 8) & 0xff;
    const UW setup = dsp_cmd_globals_get()->setup_bitrate[stream & DSP_CMD_STREAM_MASK];
    if (setup == 0) {
        // No encoder set-up has given this stream a bit rate to scale.
        log_printf("dsp_real_time_rate_modify: stream %u has no set-up bit rate", unsigned(stream));
        return -1;
    }
    UW ratio = UW((uint64_t(req[1]) * 256u) / setup);
    if (ratio == 0) ratio = 1;
    UB body[4];
    dsp_wr32(body, ratio);
    return dsp_cmd_build_send(dsp_layout_real_time_rate_modify, body, dsp_cmd_word(dsp_wire::real_time_rate_modify::code, chan, stream));
}

extern "C" int dsp_dummy_h264_encoding_setup(const void *req_in)
{
    const dsp_cmd_layout &l = dsp_layout_dummy_h264_encoding_setup;
    const UB *req = static_cast<const UB *>(req_in);
    const h264_setup_req r = h264_setup_req_get(req);
    dsp_cmd c;
    // Unlike the set-up proper: no DSP-address fix-up and no recorded bit rate.
    dsp_cmd_build(l, req, dsp_cmd_word(dsp_wire::h264_encoding_setup::code, r.chan, r.stream), &c);
    h264_setup_fill(&c, r);
    const int rv = dsp_cmd_post(l, &c);
    if (rv >= 0) {
        if (r.stream == 0) dsp_cmd_globals_get()->enc_mode_stream0 = UB(r.mode);
        if (dsp_cmd_traced(l)) dsp_cmd_print(l, &c);
    }
    return rv;
}
