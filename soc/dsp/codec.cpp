// The model's encoder and decoder as the driver sees them through the IAV rings and the messages.
//
// Encoder: H264_ENCODING_SETUP gives the rings and the GOP, H264_ENCODE starts a stream (a new
// recording restarts the cumulative counters at 0), each frame then encodes one picture per
// running stream: its bytes go into the bits ring (wrapping at the limit, overwriting what the
// consumer has not read: the DSP does not wait), its descriptor into the info ring. PAUSE and
// ENCODING_STOP let each running stream finish its GOP, end it with an EOS descriptor and then
// idle the encoder (timer mode and a lost input end the streams at once).
// The take-in invariant the driver relies on: the growth of the counters from one message to the
// next equals the number of non-EOS descriptors written between them, and an EOS is written in
// the frame whose message first reports the idle state.
//
// Decoder: decode.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codec_internal.h"
#include "eis_window.h"
#include "h264_enc.h"
#include "osd_blend.h"
#include "soc/bus.h"
#include "soc/cache.h"
#include "soc/dram.h"
#include "soc/dsp_model.h"
#include "vin_internal.h"
#include "zq4/byteorder.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

uint8_t *at(uint32_t arm) { return reinterpret_cast<uint8_t *>(uintptr_t(arm)); }
uint32_t rd(uint32_t arm) { return dsp_rd32(at(arm)); }

constexpr uint32_t STREAMS = 3;

using ring = byte_ring;

// The timer's base period (the frame of a 30 fps input) and the clock its intervals count.
constexpr uint64_t TIMER_BASE_MS = 33, TIMER_CLOCK_HZ = 12288000;

struct encoder {
    ring bits, info;
    uint32_t size_w[STREAMS] = {}, size_h[STREAMS] = {};   // encode sizes (0: the input's)
    bool running[STREAMS] = {};
    uint32_t count[STREAMS] = {};   // pictures of the stream's recording
    uint32_t total_h264 = 0;        // cumulative over the running streams
    bool setup_bad[STREAMS] = {};   // the stream's set-up was refused: its starts are too
    uint32_t err_code = ENC_ERR_NONE;
    uint32_t state = ENC_ST_IDLE, op = ENC_OP_STOP;
    uint64_t frames = 0;            // frames since the encoder started (the PTS)
    uint64_t timer_ns = TIMER_BASE_MS * 1000000;   // the frame period in timer mode
    // Interval (time-lapse) capture: in it the streams code a picture only for a capture the
    // driver asked for, from the frame after the request, until the recording ends (leaving the
    // mode only precedes the stop). The capture state the messages carry is 1 from a request
    // until its picture is coded, and after the mode is left; else 0.
    bool interval = false, capture_new = false;
    uint32_t capture_pending = 0, capture_state = 0;
    // A stop or pause lets each stream finish the GOP it is in: pictures fed since the stream's
    // start (or resume), and whether it ends at its next GOP boundary.
    uint32_t fed[STREAMS] = {};
    bool ending[STREAMS] = {};
    bool pausing = false;   // the streams end for a pause, not a stop
    // Slow shutter: the sensor delivers a picture every `upsample` stream frames, and each
    // stream codes every input picture that many times, so that it keeps its frame rate.
    uint32_t upsample = 1;
};

encoder enc;
dsp_codec_stats stats;

uint32_t arm(uint32_t dsp) { return dsp ? dsp_arm_addr(dsp) : 0; }

// Commands the encoder takes its sizes and timer mode from (beside those of zq4/dsp_bits.h).
constexpr uint32_t CMD_ENA_SECOND_STREAM_ENCODE = dsp_wire::ena_second_stream_encode::code;
constexpr uint32_t CMD_ENA_THIRD_STREAM_ENCODE = dsp_wire::ena_third_stream_encode::code;
// (the two commands place the encode size alike)
constexpr uint32_t SS_ENCODE_W = dsp_wire::dsp_field_named(dsp_wire::ena_second_stream_encode::fields, "encode_width").off;
constexpr uint32_t SS_ENCODE_H = dsp_wire::dsp_field_named(dsp_wire::ena_second_stream_encode::fields, "encode_height").off;
static_assert(SS_ENCODE_W == dsp_wire::dsp_field_named(dsp_wire::ena_third_stream_encode::fields, "encode_width").off &&
                  SS_ENCODE_H == dsp_wire::dsp_field_named(dsp_wire::ena_third_stream_encode::fields, "encode_height").off,
              "the second and the third stream place the encode size alike");
constexpr uint32_t CMD_SET_TIMER_MODE_INTERVAL = dsp_wire::set_timer_mode_interval::code;
constexpr uint32_t TI_TICKS = dsp_wire::dsp_field_named(dsp_wire::set_timer_mode_interval::fields, "ticks").off;
constexpr uint32_t CMD_INTERVAL_CAPTURE = dsp_wire::interval_capture::code;
constexpr uint32_t IC_ACTION = dsp_wire::dsp_field_named(dsp_wire::interval_capture::fields, "action").off;
constexpr uint32_t IC_FRAMES = dsp_wire::dsp_field_named(dsp_wire::interval_capture::fields, "num_of_frame").off;
constexpr uint32_t IC_ENTER = 1, IC_CAPTURE = 2, IC_LEAVE = 3;

bool ring_put(ring &r, const uint8_t *p, uint32_t n, uint32_t *start) { return byte_ring_put(r, p, n, start); }

void put_desc(uint32_t frame_num, uint32_t pts, uint32_t start, uint32_t type_size, uint32_t stream)
{
    uint8_t d[BITS_INFO_SIZE] = {};
    dsp_wr32(d + BI_FRAME_NUM, frame_num);
    dsp_wr32(d + BI_PTS, pts);
    dsp_wr32(d + BI_START_ADDR, start);
    dsp_wr32(d + BI_TYPE_SIZE, type_size);
    dsp_wr32(d + BI_STREAM, stream << BI_STREAM_SHIFT);
    if (byte_ring_put_desc(enc.info, d)) stats.descs_written++;
}

// A coded picture into the rings, numbered in its stream's recording (a picture larger than the
// bits ring is a model error and is dropped).
void put_picture(uint32_t s, const h264_picture &p)
{
    const uint32_t n = uint32_t(std::min<size_t>(p.bytes.size(), BI_SIZE_MAX - 2));
    uint32_t start = 0;
    if (!ring_put(enc.bits, p.bytes.data(), n, &start)) return;
    put_desc(++enc.count[s], uint32_t(p.pts), dsp_addr(start), bi_type_size(p.pic_type, 0, n), s);
    enc.total_h264++;
    stats.h264_pictures++;
}

// A running stream ended: the pictures the encoder still holds come out, then (with `eos`) the
// stream's EOS descriptor.
void end_stream(uint32_t s, bool eos)
{
    std::vector<h264_picture> held;
    h264_stream_finish(s, held);
    for (const h264_picture &p : held) put_picture(s, p);
    enc.running[s] = false;
    enc.ending[s] = false;
    if (!eos) return;
    put_desc(BI_FRAME_NUM_EOS, h264_stream_pts(s, enc.frames), 0xffffffffu, bi_type_size(PIC_TYPE_IDR, 0, BI_SIZE_EOS), s);
    stats.eos_written++;
}

// Each running stream ended at once.
void end_streams(uint32_t state_after, bool eos = true)
{
    for (uint32_t s = 0; s < STREAMS; s++)
        if (enc.running[s]) end_stream(s, eos);
    still_end_beside_video(eos);
    enc.state = state_after;
}

bool at_gop_end(uint32_t s)
{
    const uint32_t n = h264_stream_settings(s).N;
    return n <= 1 || enc.fed[s] % n == 0;
}

// The encoder idles once its last H.264 stream has ended: an MJPEG stream beside it ends too, or
// pauses with it.
void idle()
{
    if (enc.pausing) still_pause_beside_video();
    else still_end_beside_video(true);
    still_in_rec_end();
    enc.state = ENC_ST_IDLE;
}

// A stop or pause: each stream that is inside a GOP goes on to its end (not in interval capture,
// whose pictures come only from captures); the encoder idles once every stream has ended.
void end_streams_at_gop()
{
    bool any = false;
    for (uint32_t s = 0; s < STREAMS; s++) {
        if (!enc.running[s]) continue;
        if (enc.interval || at_gop_end(s)) end_stream(s, true);
        else any = enc.ending[s] = true;
    }
    if (!any) idle();
}

bool any_running()
{
    for (bool r : enc.running)
        if (r) return true;
    return false;
}

void enc_command(uint32_t code, uint32_t cmd, uint32_t stream)
{
    if (still_in_rec_command(code, cmd, enc.op, enc.state)) return;
    if (still_command(code, cmd, &enc.op, &enc.state)) return;
    std::string why;
    if (osd_command(code, cmd, &why)) {
        if (!why.empty()) model_error(why);
        return;
    }
    switch (code) {
    case CMD_H264_ENCODING_SETUP: {
        if (stream >= STREAMS) break;
        // Every stream shares the rings the first stream's set-up names (the others carry 0).
        if (rd(cmd + ES_BITS_BASE)) {
            enc.bits = byte_ring_from(arm(rd(cmd + ES_BITS_BASE)), arm(rd(cmd + ES_BITS_LIMIT)),
                                      arm(rd(cmd + ES_BITS_START)), "H.264 bits ring");
            enc.info = byte_ring_from(arm(rd(cmd + ES_INFO_BASE)), arm(rd(cmd + ES_INFO_LIMIT)),
                                      arm(rd(cmd + ES_INFO_START)), "H.264 descriptor ring");
        }
        const h264_settings st = h264_settings_from_setup(at(cmd), enc.size_w[stream], enc.size_h[stream]);
        const std::string why = h264_settings_check(st);
        enc.setup_bad[stream] = !why.empty();
        if (!why.empty()) {
            // Said once, here: the encoder reports it in err_code and refuses the stream's starts.
            model_error("H264_ENCODING_SETUP of stream " + std::to_string(stream) + " refused: " + why);
            enc.err_code = ENC_ERR_SETUP;
            break;
        }
        if (std::none_of(enc.setup_bad, enc.setup_bad + STREAMS, [](bool b) { return b; })) enc.err_code = ENC_ERR_NONE;
        h264_stream_configure(stream, st);
        break;
    }
    case dsp_wire::video_preprocessing::code:
        // The main stream's encode size. The pipeline set up again ends timer mode: the encoder
        // is back in video mode, idle, its frames paced by the input.
        enc.size_w[0] = dsp_field_get(at(cmd), dsp_wire::video_preprocessing::encode_w);
        enc.size_h[0] = dsp_field_get(at(cmd), dsp_wire::video_preprocessing::encode_h);
        if (enc.op == ENC_OP_TIMER && !dsp_model_faults().timer_stuck) enc.op = ENC_OP_VIDEO;
        eis_set_update_addr(dsp_field_get(at(cmd), dsp_wire::dsp_field_named(dsp_wire::video_preprocessing::fields, "eis_update_addr")));
        break;
    case CMD_ENA_SECOND_STREAM_ENCODE:
    case CMD_ENA_THIRD_STREAM_ENCODE: {
        const uint32_t s = code == CMD_ENA_SECOND_STREAM_ENCODE ? 1 : 2;
        enc.size_w[s] = rd_le16(at(cmd + SS_ENCODE_W));
        enc.size_h[s] = rd_le16(at(cmd + SS_ENCODE_H));
        break;
    }
    case dsp_wire::set_slow_shut_up_sampl_rt::code: {
        namespace SS = dsp_wire::set_slow_shut_up_sampl_rt;
        const uint32_t rate = dsp_field_get(at(cmd), dsp_wire::dsp_field_named(SS::fields, "slow_shutter_upsampling_rate"));
        const bool off = dsp_field_get(at(cmd), dsp_wire::dsp_field_named(SS::fields, "no_upsampling_for_encoding")) != 0;
        enc.upsample = off || rate == 0 ? 1 : rate;
        break;
    }
    case dsp_wire::h264_enc_use_timer::code:
        // Timer mode: the encoder stops, the frames come from the timer, every base period
        // shifted right by the scaler (the driver keeps the scaler within what the timer does).
        end_streams(ENC_ST_IDLE);
        enc.op = ENC_OP_TIMER;
        enc.timer_ns =
            (TIMER_BASE_MS >> std::min<uint32_t>(dsp_field_get(at(cmd), dsp_wire::h264_enc_use_timer::timer_scaler), 3)) *
            1000000;
        break;
    case CMD_SET_TIMER_MODE_INTERVAL: {
        // The timer's interval in clock ticks; one that would not tick at all is ignored.
        const uint64_t ns = uint64_t(rd(cmd + TI_TICKS)) * 1000000000 / TIMER_CLOCK_HZ;
        if (ns >= 1000000) enc.timer_ns = ns;
        break;
    }
    case CMD_INTERVAL_CAPTURE: {
        const uint32_t action = rd(cmd + IC_ACTION);
        if (action == IC_ENTER) {
            enc.interval = true;
            enc.capture_pending = 0;
            enc.capture_state = 0;
        } else if (action == IC_CAPTURE && enc.interval) {
            enc.capture_pending += std::max<uint32_t>(rd(cmd + IC_FRAMES), 1);
            enc.capture_state = 1;
            enc.capture_new = true;
        } else if (action == IC_LEAVE) {
            // Left for the stop that follows: no capture and no input picture until then.
            enc.capture_pending = 0;
            enc.capture_state = 1;
        }
        break;
    }
    case CMD_H264_ENCODE: {
        if (!enc.bits.ok() || !enc.info.ok() || enc.info.size() < 2 * BITS_INFO_SIZE || stream >= STREAMS ||
            enc.setup_bad[stream]) {
            stats.refused++;
            break;
        }
        if (!any_running() && enc.state == ENC_ST_IDLE && !enc.total_h264) enc.frames = 0;
        if (!any_running() && enc.state == ENC_ST_IDLE) {
            // A new recording: the counters and picture numbers start again.
            enc.interval = false;
            enc.capture_pending = enc.capture_state = 0;
            enc.total_h264 = 0;
            for (uint32_t &c : enc.count) c = 0;
        }
        const uint32_t bn = arm(rd(cmd + EN_BITS_NEXT)), in = arm(rd(cmd + EN_INFO_NEXT));
        if ((bn && !enc.bits.holds(bn)) || (in && !enc.info.holds(in))) {
            model_error("H264_ENCODE: next bits or descriptor lies outside its ring: refused");
            stats.refused++;
            break;
        }
        if (bn) enc.bits.next = bn;
        if (in) enc.info.next = in;
        if (!enc.running[stream]) {
            enc.fed[stream] = 0;
            enc.ending[stream] = false;
            // The stream's SPS takes the command's cropping and VUI.
            h264_settings s = h264_stream_settings(stream);
            h264_settings_apply_encode(s, at(cmd));
            h264_stream_configure(stream, s);
        }
        enc.running[stream] = true;
        enc.state = ENC_ST_BUSY;
        enc.op = ENC_OP_VIDEO;
        enc.pausing = false;
        break;
    }
    case CMD_H264_ENCODE_RESUME:
        if (stream < STREAMS && enc.bits.ok()) {
            if (!enc.running[stream]) enc.fed[stream] = 0;   // the resume starts a GOP of its own
            enc.running[stream] = true;
            enc.state = ENC_ST_BUSY;
            enc.pausing = false;
            still_resume_beside_video();
        }
        break;
    case dsp_wire::real_time_rate_modify::code: {
        // The new rate in 1/256 of the stream's set-up rate, from the stream's next GOP.
        if (stream >= STREAMS) break;
        const uint64_t r =
            uint64_t(h264_stream_settings(stream).bitrate) * dsp_field_get(at(cmd), dsp_wire::real_time_rate_modify::rate) / 256;
        h264_stream_set_bitrate(stream, uint32_t(std::clamp<uint64_t>(r, 1, UINT32_MAX)));
        break;
    }
    case CMD_ENCODING_STOP:
        if (dsp_model_faults().refuse_stop) {
            stats.stops_refused++;
            break;
        }
        enc.pausing = false;
        end_streams_at_gop();
        break;
    case CMD_H264_ENCODE_PAUSE:
        // The encoder idles until a resume or a new start, once each running stream has finished
        // its GOP and ended with an EOS.
        enc.pausing = true;
        end_streams_at_gop();
        break;
    default:
        break;
    }
}

// The slot the next descriptor goes to, or the one after it, still holds a descriptor the
// consumer has not removed (one slot stays free: a full ring would look empty to the consumer).
bool info_full()
{
    uint32_t slot = enc.info.next;
    for (int i = 0; i < 2; i++) {
        if (slot + BITS_INFO_SIZE - 1 > enc.info.limit) slot = enc.info.base;
        if (rd(slot + BI_FRAME_NUM) != 0 && bi_pic_size(rd(slot + BI_TYPE_SIZE)) != 0) return true;
        slot += BITS_INFO_SIZE;
    }
    return false;
}

void enc_frame()
{
    if (enc.op == ENC_OP_RJPEG || enc.op == ENC_OP_MJPEG) {   // the still capture's or MJPEG frame
        still_frame(&enc.state);
        return;
    }
    if (dsp_model_faults().illegal_signal && enc.op == ENC_OP_VIDEO && any_running()) {
        // The input is gone: the encoder stops its streams where they are (no EOS: the driver
        // marks the end) and runs on in timer mode by itself.
        end_streams(ENC_ST_IDLE, false);
        enc.op = ENC_OP_TIMER;
        return;
    }
    if (enc.state != ENC_ST_BUSY) return;
    if (dsp_model_faults().enc_stall && info_full()) {
        stats.stalled++;
        return;
    }
    if (enc.interval) {
        // Only a capture asked for in an earlier frame codes a picture.
        const bool take = enc.capture_pending && !enc.capture_new;
        enc.capture_new = false;
        if (!take) return;
        if (--enc.capture_pending == 0) enc.capture_state = 0;
    }
    std::vector<h264_picture> coded;
    // Under slow shutter the input's picture stands for `upsample` frames of the streams (an
    // interval capture codes one picture per capture whatever the input's pace).
    const uint32_t reps = enc.interval ? 1 : enc.upsample;
    for (uint32_t k = 0; k < reps; k++) {
        for (uint32_t s = 0; s < STREAMS; s++) {
            if (!enc.running[s]) continue;
            // The input's latest picture; what comes out (in coded order, B pictures after their
            // anchors) goes into the rings.
            coded.clear();
            h264_stream_encode_vin(s, h264_stream_pts(s, enc.frames), coded);
            for (const h264_picture &p : coded) put_picture(s, p);
            enc.fed[s]++;
            if (enc.ending[s] && at_gop_end(s)) end_stream(s, true);
        }
        if (k + 1 < reps) enc.frames++;
    }
    still_frame_beside_video();
    still_in_rec_frame();
    enc.frames++;
    if (!any_running()) idle();
}

void enc_fill_msg(uint8_t *m)
{
    dsp_wr32(m + EM_TOTAL_H264, enc.total_h264);
    still_fill_msg(m);
    dsp_wr32(m + EM_H264_BITS_NEXT, dsp_addr(enc.bits.next));
    dsp_wr32(m + EM_H264_BITS_SIZE, enc.bits.ok() ? enc.bits.limit - enc.bits.base + 1 : 0);
    dsp_wr32(m + EM_H264_INFO_NEXT, dsp_addr(enc.info.next));
    dsp_wr32(m + EM_H264_INFO_SIZE, enc.info.ok() ? enc.info.limit - enc.info.base + 1 : 0);
    dsp_wr32(m + EM_ENC_OP_MODE, enc.op);
    m[EM_ENC_STATE] = uint8_t(enc.state);
    m[EM_CAPTURE_STATE] = uint8_t(enc.capture_state);
    m[EM_CAPTURE_STATE + 1] = 0;
    dsp_wr32(m + EM_ERR_CODE, dsp_model_faults().illegal_signal ? dsp_model_faults().illegal_signal : enc.err_code);
    const vin_rate r = vin_get_rate();
    dsp_wr32(m + EM_PTS_VAL, uint32_t(enc.frames * DSP_PTS_VAL_HZ * r.den / r.num));
}

}  // namespace

bool dram_span_usable(uint32_t arm, uint32_t n)
{
    if (!arm || !in_dram(arm, n ? n : 1)) return false;
    // Inside the range, the simulator program's own image and any hole are no memory of the
    // firmware's to hand out, except the firmware's data and zero-initialised sections.
    static const std::vector<std::pair<uint32_t, uint32_t>> holes = dram_holes();
    static const fw_image_layout img = fw_image();
    const uint64_t a = arm, e = a + (n ? n : 1);
    for (const auto &[hs, he] : holes) {
        if (e <= hs || a >= he) continue;
        if (img.data_start && a >= img.data_start && e <= img.bss_end) continue;
        return false;
    }
    return true;
}

bool dram_span_ok(uint32_t arm, uint32_t n, const char *what)
{
    if (dram_span_usable(arm, n)) return true;
    char b[128];
    std::snprintf(b, sizeof b, "%s at 0x%08x of %u bytes lies outside DRAM: refused", what, unsigned(arm), unsigned(n));
    model_error(b);
    return false;
}

bool picture_size_ok(uint32_t w, uint32_t h, const char *what)
{
    if (w <= PICTURE_MAX_W && h <= PICTURE_MAX_H) return true;
    model_error(std::string(what) + " of " + std::to_string(w) + " x " + std::to_string(h) + " above " +
                std::to_string(PICTURE_MAX_W) + " x " + std::to_string(PICTURE_MAX_H) + ": refused");
    return false;
}

bool byte_ring::ok() const { return base && limit > base && dram_span_usable(base, limit - base + 1) && holds(next); }

byte_ring byte_ring_from(uint32_t base, uint32_t limit, uint32_t next, const char *what)
{
    const byte_ring r{base, limit, next ? next : base};
    if (r.ok()) return r;
    char b[160];
    std::snprintf(b, sizeof b, "%s 0x%08x..0x%08x (next 0x%08x) is not a ring in DRAM: refused", what, unsigned(base),
                  unsigned(limit), unsigned(r.next));
    model_error(b);
    return byte_ring{};
}

bool byte_ring_put(byte_ring &r, const uint8_t *p, uint32_t n, uint32_t *start_out)
{
    if (!r.ok() || n > r.size()) {
        if (r.ok())
            model_error("a picture of " + std::to_string(n) + " bytes exceeds its ring of " + std::to_string(r.size()) +
                        " bytes: dropped");
        return false;
    }
    const uint32_t start = r.next;
    for (uint32_t done = 0; done < n;) {
        const uint32_t room = r.limit - r.next + 1, k = std::min(room, n - done);
        std::memcpy(at(r.next), p + done, k);
        cache_device_writes(r.next, k);
        done += k;
        r.next = r.next + k > r.limit ? r.base : r.next + k;
    }
    if (start_out) *start_out = start;
    return true;
}

bool byte_ring_put_desc(byte_ring &r, const uint8_t *desc)
{
    if (!r.ok() || r.size() < BITS_INFO_SIZE) return false;
    // A descriptor never runs across the ring's end.
    if (r.next + BITS_INFO_SIZE - 1 > r.limit) r.next = r.base;
    return byte_ring_put(r, desc, BITS_INFO_SIZE);
}

bool jpeg_into_ring(byte_ring &bits, const std::vector<uint8_t> &jpeg, const char *what, uint32_t *start)
{
    if (jpeg.size() > BI_SIZE_MAX - 2 || jpeg.size() > bits.size()) {
        model_error(std::string(what) + " of " + std::to_string(jpeg.size()) + " bytes exceeds its ring of " +
                    std::to_string(bits.size()) + " bytes: dropped");
        return false;
    }
    const uint32_t n = uint32_t(jpeg.size());
    uint32_t at = (bits.next + 31) & ~31u;
    if (at < bits.next || at > bits.limit || n - 1 > bits.limit - at) at = bits.base;
    bits.next = at;
    *start = at;
    return byte_ring_put(bits, jpeg.data(), n);
}

void codec_reset()
{
    h264_streams_reset();
    eis_window_reset();
    osd_reset();
    still_reset();
    dec_reset();
    enc = encoder{};
    still_share_video_rings(&enc.bits, &enc.info);
    still_in_rec_reset(&enc.bits, &enc.info);
}

void codec_main_encode_size(uint32_t *w, uint32_t *h)
{
    *w = enc.size_w[0];
    *h = enc.size_h[0];
}

uint64_t codec_frame_period_ns(uint32_t mode)
{
    return mode == DSP_OP_ENCODE && enc.op == ENC_OP_TIMER ? enc.timer_ns : 0;
}

void codec_command(uint32_t mode, uint32_t code, uint32_t cmd, uint32_t stream)
{
    vout_command(code, cmd);
    if (mode == DSP_OP_ENCODE) enc_command(code, cmd, stream);
    else if (mode == DSP_OP_DECODE) dec_command(code, cmd);
}

void codec_frame(uint32_t mode)
{
    if (mode == DSP_OP_ENCODE) enc_frame();
    else if (mode == DSP_OP_DECODE) dec_frame();
}

void codec_fill_msg(uint32_t mode, uint8_t *msg)
{
    if (mode == DSP_OP_ENCODE) enc_fill_msg(msg);
    else if (mode == DSP_OP_DECODE) dec_fill_msg(msg);
}

void codec_count_decoded() { stats.decoded++; }
void codec_count_coding_ns(uint64_t ns) { stats.h264_host_ns += ns; }

}  // namespace soc::dspm

namespace soc {

dsp_codec_stats dsp_model_codec() { return dspm::stats; }
void dsp_model_codec_clear() { dspm::stats = dsp_codec_stats{}; }

}  // namespace soc
