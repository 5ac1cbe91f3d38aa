// The encode commands (see cmd_enc.h), each described once by its fields.
#include "dsp/cmd_enc.h"
#include "dsp/cmd_sys.h"

#include <core/print.h>

namespace {

using R = dsp_road;

}  // namespace

const dsp_cmd_layout dsp_layout_fast_aaa_capture =
    dsp_layout(dsp_wire::fast_aaa_capture::code, 92, R::group_only, 8, "Fast AAA capture command",
               dsp_wire::fast_aaa_capture::fields);
const dsp_cmd_layout dsp_layout_h264_encode = dsp_layout(dsp_wire::h264_encode::code, 93, R::def_group, 80, "h264 encode command", dsp_wire::h264_encode::fields);
const dsp_cmd_layout dsp_layout_h264_encode_from_memory =
    dsp_layout(dsp_wire::h264_encode_from_memory::code, 94, R::group_only, 88, "h264 encode from memory command",
               dsp_wire::h264_encode_from_memory::fields);
const dsp_cmd_layout dsp_layout_h264_bits_fifo_update =
    dsp_layout(dsp_wire::h264_bits_fifo_update::code, 95, R::group_only, 4, "h264 encode bits fifo update command",
               dsp_wire::h264_bits_fifo_update::fields);
const dsp_cmd_layout dsp_layout_encoding_stop = dsp_layout(dsp_wire::encoding_stop::code, 96, R::group_only, 4, "h264 encode_stop command", dsp_wire::encoding_stop::fields);
const dsp_cmd_layout dsp_layout_h264_encode_pause =
    dsp_layout(dsp_wire::h264_encode_pause::code, 99, R::group_only, 4, "h264 encode_pause command", dsp_wire::h264_encode_pause::fields);
const dsp_cmd_layout dsp_layout_h264_encode_resume = dsp_layout0(dsp_wire::h264_encode_resume::code, 100, R::group_only, "h264 encode_resume command");
const dsp_cmd_layout dsp_layout_h264_encode_rt_param_setup =
    dsp_layout(dsp_wire::h264_encode_real_time_param_setup::code, 205, R::group_only, 12,
               "h264 real time param setup command", dsp_wire::h264_encode_real_time_param_setup::fields);
const dsp_cmd_layout dsp_layout_interval_capture =
    dsp_layout(dsp_wire::interval_capture::code, 114, R::group_only, 8, "interval capture command", dsp_wire::interval_capture::fields);
const dsp_cmd_layout dsp_layout_real_time_rate_modify =
    dsp_layout(dsp_wire::real_time_rate_modify::code, 199, R::def_group, 4, "%s dsp rate modify command", dsp_wire::real_time_rate_modify::fields);
const dsp_cmd_layout dsp_layout_dummy_h264_encoding_setup =
    dsp_layout(dsp_wire::h264_encoding_setup::code, 1, R::def_group, 100, "%s dummy h264 encode setup command",
               dsp_wire::h264_encoding_setup::dummy_fields);

extern "C" int dsp_fast_aaa_capture(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_fast_aaa_capture, req, dsp_wire::fast_aaa_capture::code);
}

extern "C" int dsp_h264_encode(const void *req)
{
    const dsp_cmd_layout &l = dsp_layout_h264_encode;
    const UB *r = static_cast<const UB *>(req);
    dsp_cmd c;
    dsp_cmd_build(l, req, dsp_cmd_word(l.code, r[l.body], r[l.body + 1]), &c);
    // The DSP starts its rings where it left them: the FIFO positions are never the caller's.
    dsp_field_put(c.b, dsp_wire::dsp_field_named(dsp_wire::h264_encode::fields, "bits_fifo_next"), 0);
    dsp_field_put(c.b, dsp_wire::dsp_field_named(dsp_wire::h264_encode::fields, "info_fifo_next"), 0);
    return dsp_cmd_send(l, &c);
}

extern "C" int dsp_h264_encode_from_memory(const void *req)
{
    return dsp_cmd_build_send(dsp_layout_h264_encode_from_memory, req, dsp_wire::h264_encode_from_memory::code);
}

extern "C" int dsp_h264_bits_fifo_update(const UW *end_addr)
{
    UB body[4];
    dsp_wr32(body, *end_addr);
    return dsp_cmd_build_send(dsp_layout_h264_bits_fifo_update, body, dsp_wire::h264_bits_fifo_update::code);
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
