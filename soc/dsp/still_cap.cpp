// The model's still capture in ENCODE mode. JPEG_ENCODING_SETUP names the picture object's rings
// and the quantisation matrices; STILL_CAPTURE makes the encoder busy in raw-JPEG mode, the next
// frame encodes the input's latest picture as the main picture, its thumbnail (160 x 120) and its
// screennail, one descriptor each (types 5, 6, 7), and the frame after that ends the session with
// one EOS descriptor and the encoder idle. The cumulative counters of the message count them.
// MJPEG_ENCODE makes it busy in MJPEG mode instead: every frame that the set-up's rate division
// and the command's M-of-N rate control let through is encoded at the main stream's encode size
// (VIDEO_PREPROCESSING's; the input's when none is set) into the same
// rings (type 5, numbered, with its PTS and the command's stream), until the command's duration
// is reached or ENCODING_STOP; then one EOS and the encoder idle. An MJPEG_ENCODE that comes
// while the H.264 encoder is busy runs beside it instead (the second or third stream of a movie):
// the encoder keeps its mode and state, the pictures are coded once per video frame into the
// video's own rings when the set-up named the video's object, and the ENCODING_STOP of the MJPEG
// stream ends the session with its EOS; the second and third stream counters count them. A pause
// of the video encoder pauses it too: its EOS then, no picture until the video resumes (or a new
// MJPEG_ENCODE comes beside it), and a stop while paused ends it without another mark.
#include <algorithm>
#include <vector>

#include "codec_internal.h"
#include "osd_blend.h"
#include "soc/dsp_model.h"
#include "still_jpeg.h"
#include "vin_internal.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

namespace JS = dsp_wire::jpeg_encoding_setup;
namespace SC = dsp_wire::still_capture;
constexpr uint32_t THUMB_W = 160, THUMB_H = 120;
namespace MJ = dsp_wire::mjpeg_encode;
constexpr uint32_t CMD_MJPEG_ENCODE = MJ::code;
constexpr const dsp_field &MJ_DURATION = dsp_wire::dsp_field_named(MJ::fields, "encode_duration");
constexpr const dsp_field &MJ_M = dsp_wire::dsp_field_named(MJ::fields, "framerate_control_M");
constexpr const dsp_field &MJ_N = dsp_wire::dsp_field_named(MJ::fields, "framerate_control_N");

struct still {
    byte_ring bits, info;
    uint32_t qm[3] = {};   // ARM addresses: main, thumbnail, screennail
    uint32_t main_w = 0, main_h = 0, screen_w = 0, screen_h = 0;
    uint32_t total_jpeg = 0, total_thumb = 0, total_screen = 0, pic_num = 0;
    enum { IDLE, CAPTURE, END, MJPEG } step = IDLE;
    // MJPEG: the set-up's rate division, the command's M of N, duration (0: until stopped) and stream.
    uint32_t div = 1, m = 1, n = 1, duration = 0, stream = 0;
    uint32_t frame = 0, coded = 0;
    // Beside the H.264 encoder: the video's rings when shared, and the streams' counters.
    bool beside = false, paused = false;
    byte_ring *vbits = nullptr, *vinfo = nullptr;
    uint32_t total_sec = 0, total_3rd = 0;
};
still s;

// The rings an MJPEG session writes: the video's when it shares them.
byte_ring &bits_ring() { return s.beside && s.vbits && s.vbits->base == s.bits.base ? *s.vbits : s.bits; }
byte_ring &info_ring() { return s.beside && s.vinfo && s.vinfo->base == s.info.base ? *s.vinfo : s.info; }

void put_desc(uint32_t frame_num, uint32_t start, uint32_t type_size, uint32_t pts = 0, uint32_t stream = 0)
{
    uint8_t d[BITS_INFO_SIZE] = {};
    dsp_wr32(d + BI_FRAME_NUM, frame_num);
    dsp_wr32(d + BI_START_ADDR, start);
    dsp_wr32(d + BI_TYPE_SIZE, type_size);
    dsp_wr32(d + BI_PTS, pts);
    dsp_wr32(d + BI_STREAM, stream << BI_STREAM_SHIFT);
    byte_ring_put_desc(info_ring(), d);
}

}  // namespace

void nv12_scale(const std::vector<uint8_t> &src, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h, std::vector<uint8_t> &out)
{
    out.clear();
    // Both pictures within the model's largest (so that every size below fits 32 bits), the
    // source as large as its size says.
    if (w > PICTURE_MAX_W || h > PICTURE_MAX_H || sw > PICTURE_MAX_W || sh > PICTURE_MAX_H || !sw || !sh || !w || !h ||
        src.size() < size_t(sw) * sh * 3 / 2)
        return;
    out.assign(size_t(w) * h * 3 / 2, 128);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) out[size_t(y) * w + x] = src[size_t(y * sh / h) * sw + x * sw / w];
    uint8_t *uv = out.data() + size_t(w) * h;
    const uint8_t *suv = src.data() + size_t(sw) * sh;
    for (uint32_t y = 0; y < h / 2; y++)
        for (uint32_t x = 0; x < w / 2; x++) {
            const size_t from = size_t(y * sh / h) * sw + 2 * (x * sw / w);
            uv[size_t(y) * w + 2 * x] = suv[from];
            uv[size_t(y) * w + 2 * x + 1] = suv[from + 1];
        }
}

bool still_jpeg_scaled(const std::vector<uint8_t> &nv12, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h,
                       const uint8_t *qm, std::vector<uint8_t> &out, int osd_pic)
{
    w = std::max<uint32_t>(2, w & ~1u);
    h = std::max<uint32_t>(2, h & ~1u);
    std::vector<uint8_t> scaled;
    nv12_scale(nv12, sw, sh, w, h, scaled);
    if (scaled.empty()) return false;
    if (osd_pic >= 0) osd_apply_still(uint32_t(osd_pic), scaled.data(), w, h);
    const still_picture sp{scaled.data(), scaled.data() + size_t(w) * h, w, h, w};
    return still_jpeg_encode(sp, qm, 0, out);
}

namespace {

bool encode_one(const std::vector<uint8_t> &pic, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h, uint32_t qm,
                uint32_t type, uint32_t pts = 0, int osd_pic = -1)
{
    std::vector<uint8_t> jpeg;
    if (!picture_size_ok(w, h, "still picture") || !dram_span_ok(qm, JPEG_QM_SIZE, "quantisation matrices") ||
        !still_jpeg_scaled(pic, sw, sh, w, h, mem(qm), jpeg, osd_pic))
        return false;
    uint32_t start = 0;
    if (!jpeg_into_ring(bits_ring(), jpeg, "a JPEG", &start)) return false;
    const uint32_t n = uint32_t(jpeg.size());
    put_desc(++s.pic_num, dsp_addr(start), bi_type_size(type, 0, n), pts, s.step == still::MJPEG ? s.stream : 0);
    return true;
}

void end_session(uint32_t *state)
{
    put_desc(BI_FRAME_NUM_EOS, 0xffffffffu, bi_type_size(PIC_TYPE_JPEG, 0, BI_SIZE_EOS), 0,
             s.step == still::MJPEG ? s.stream : 0);
    s.step = still::IDLE;
    s.paused = false;
    if (s.beside) s.beside = false;
    else *state = ENC_ST_IDLE;
}

// An MJPEG frame: the input's latest picture, when the rate controls let this frame through.
void mjpeg_frame(uint32_t *state)
{
    const uint32_t f = s.frame++;
    if (f % s.div || (f / s.div) % s.n >= s.m) return;
    const vin_format v = dsp_vin_capture_format();
    const uint64_t n = dsp_vin_frames();
    const vin_rate r = vin_get_rate();
    const uint32_t pts = uint32_t(uint64_t(f) * 90000 * r.den / r.num);
    std::vector<uint8_t> pic;
    i420_to_nv12(dsp_vin_picture(n ? n - 1 : 0), v.width, v.height, pic);
    // A stream of its own is coded at the main stream's encode size, scaled as the main scaler
    // does (the input's size while the pipeline names none); beside the H.264 encoder the
    // pictures keep the input's size.
    uint32_t w = 0, h = 0;
    if (!s.beside) codec_main_encode_size(&w, &h);
    if (!w || !h) w = v.width, h = v.height;
    if (encode_one(pic, v.width, v.height, w, h, s.qm[0], PIC_TYPE_JPEG, pts))
        ++(!s.beside ? s.total_jpeg : s.stream == 2 ? s.total_3rd : s.total_sec);
    if (s.duration && ++s.coded >= s.duration) end_session(state);
}

}  // namespace

void still_reset()
{
    still_proc_reset();
    still_paced_reset();
    still_stages_reset();
    byte_ring *b = s.vbits, *i = s.vinfo;
    s = still{};
    s.vbits = b;
    s.vinfo = i;
}

void still_share_video_rings(byte_ring *bits, byte_ring *info)
{
    s.vbits = bits;
    s.vinfo = info;
}

bool still_command(uint32_t code, uint32_t cmd, uint32_t *op, uint32_t *state)
{
    if (still_paced_command(code, cmd, op, state)) return true;
    if (still_stage_command(code, cmd)) return true;
    switch (code) {
    case JS::code: {
        const auto get = [cmd](const dsp_field &f) { return dsp_field_get(mem(cmd), f); };
        if (get(JS::bits_fifo_base)) {
            s.bits = byte_ring_from(arm_of(get(JS::bits_fifo_base)), arm_of(get(JS::bits_fifo_limit)),
                                    arm_of(get(JS::bits_fifo_start)), "JPEG bits ring");
            s.info = byte_ring_from(arm_of(get(JS::info_fifo_base)), arm_of(get(JS::info_fifo_limit)),
                                    arm_of(get(JS::info_fifo_start)), "JPEG descriptor ring");
        }
        s.qm[0] = arm_of(get(JS::quant_matrix_addr));
        s.qm[1] = get(JS::quant_matrix_thumbnail_addr) ? arm_of(get(JS::quant_matrix_thumbnail_addr)) : s.qm[0];
        s.qm[2] = get(JS::quant_matrix_screen_thumbnail_addr) ? arm_of(get(JS::quant_matrix_screen_thumbnail_addr)) : s.qm[0];
        s.div = std::max<uint32_t>(1, get(JS::frame_rate_division_factor));
        return true;
    }
    case CMD_MJPEG_ENCODE: {
        if (s.step == still::MJPEG && s.beside && s.paused) {   // a restart after a pause goes on
            s.paused = false;
            return true;
        }
        const bool beside = *state == ENC_ST_BUSY && *op == ENC_OP_VIDEO && s.step == still::IDLE;
        if (!s.bits.ok() || !s.info.ok() || !s.qm[0] || (*state != ENC_ST_IDLE && !beside)) return true;
        s.stream = mem_rd32(cmd) >> 30;
        s.duration = dsp_field_get(mem(cmd), MJ_DURATION);
        s.m = std::max<uint32_t>(1, dsp_field_get(mem(cmd), MJ_M));
        s.n = std::max<uint32_t>(s.m, dsp_field_get(mem(cmd), MJ_N));
        s.frame = s.coded = 0;
        s.step = still::MJPEG;
        s.beside = beside;
        if (beside) return true;
        *op = ENC_OP_MJPEG;
        *state = ENC_ST_BUSY;
        return true;
    }
    case CMD_ENCODING_STOP:
        // An MJPEG session ends with its EOS; any other stop is the video encoder's (beside it,
        // the stop of another stream).
        if (s.step != still::MJPEG || (s.beside && mem_rd32(cmd) >> 30 != s.stream)) return false;
        if (s.paused) {   // its pause mark was its last: like a paused H.264 stream, no EOS
            s.step = still::IDLE;
            s.paused = s.beside = false;
            return true;
        }
        end_session(state);
        return true;
    case SC::code:
        still_proc_check(cmd);
        if (!s.bits.ok() || !s.info.ok() || *state != ENC_ST_IDLE) return true;
        still_session_counters_reset();
        s.main_w = dsp_field_get(mem(cmd), SC::main_w);
        s.main_h = dsp_field_get(mem(cmd), SC::main_h);
        s.screen_w = dsp_field_get(mem(cmd), SC::screennail_w);
        s.screen_h = dsp_field_get(mem(cmd), SC::screennail_h);
        s.step = still::CAPTURE;
        *op = ENC_OP_RJPEG;
        *state = ENC_ST_BUSY;
        return true;
    default:
        return false;
    }
}

void still_frame(uint32_t *state)
{
    if (still_paced_frame(state)) return;
    if (s.step == still::CAPTURE) {
        const vin_format f = dsp_vin_capture_format();
        const uint64_t n = dsp_vin_frames();
        std::vector<uint8_t> pic;
        i420_to_nv12(still_source(n ? n - 1 : 0, f.width, f.height), f.width, f.height, pic);
        const uint32_t mw = s.main_w ? s.main_w : f.width, mh = s.main_h ? s.main_h : f.height;
        if (encode_one(pic, f.width, f.height, mw, mh, s.qm[0], PIC_TYPE_JPEG)) s.total_jpeg++;
        if (encode_one(pic, f.width, f.height, THUMB_W, THUMB_H, s.qm[1], PIC_TYPE_THUMB)) s.total_thumb++;
        if (s.screen_w && s.screen_h &&
            encode_one(pic, f.width, f.height, s.screen_w, s.screen_h, s.qm[2], PIC_TYPE_SCREEN))
            s.total_screen++;
        s.step = still::END;
    } else if (s.step == still::END) {
        end_session(state);
    } else if (s.step == still::MJPEG && !s.beside) {
        mjpeg_frame(state);
    }
}

void still_end_beside_video(bool eos)
{
    if (s.step != still::MJPEG || !s.beside) return;
    uint32_t state = ENC_ST_BUSY;
    if (eos && !s.paused) end_session(&state);
    else s.step = still::IDLE, s.beside = s.paused = false;
}

void still_frame_beside_video()
{
    uint32_t state = ENC_ST_BUSY;
    if (s.step == still::MJPEG && s.beside && !s.paused) mjpeg_frame(&state);
}

void still_pause_beside_video()
{
    if (s.step != still::MJPEG || !s.beside || s.paused) return;
    put_desc(BI_FRAME_NUM_EOS, 0xffffffffu, bi_type_size(PIC_TYPE_JPEG, 0, BI_SIZE_EOS), 0, s.stream);
    s.paused = true;
}

void still_resume_beside_video()
{
    if (s.step == still::MJPEG && s.beside) s.paused = false;
}

uint32_t still_quant_matrix(unsigned which) { return which < 3 ? s.qm[which] : 0; }

void still_fill_msg(uint8_t *m)
{
    // The photos taken in recording count with the stills.
    uint32_t jpeg = 0, thumb = 0, screen = 0;
    still_in_rec_counts(&jpeg, &thumb, &screen);
    dsp_wr32(m + EM_TOTAL_JPEG, s.total_jpeg + jpeg);
    dsp_wr32(m + EM_TOTAL_THUMB, s.total_thumb + thumb);
    dsp_wr32(m + EM_TOTAL_SCREEN, s.total_screen + screen);
    dsp_wr32(m + EM_TOTAL_MJPEG_SEC, s.total_sec);
    dsp_wr32(m + EM_TOTAL_MJPEG_3RD, s.total_3rd);
    still_paced_fill_msg(m);
    still_stages_fill_msg(m);
}

bool still_encode_picture(const std::vector<uint8_t> &pic, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h,
                          unsigned matrices, uint32_t type)
{
    if (!s.bits.ok() || !s.info.ok() || matrices > 2) {
        model_error("a still picture without a JPEG set-up: dropped");
        return false;
    }
    // A session's pictures take the still OSD of their kind (the stamp lines of a photograph).
    const int osd_pic = type == PIC_TYPE_JPEG ? 0 : type == PIC_TYPE_THUMB ? 1 : 2;
    if (!encode_one(pic, sw, sh, w, h, s.qm[matrices], type, 0, osd_pic)) return false;
    ++(type == PIC_TYPE_JPEG ? s.total_jpeg : type == PIC_TYPE_THUMB ? s.total_thumb : s.total_screen);
    return true;
}

void still_session_end(uint32_t *state) { end_session(state); }

// A still session counts its pictures from 0 (the driver takes the counters in from the first
// message of the session on).
void still_session_counters_reset() { s.total_jpeg = s.total_thumb = s.total_screen = 0; }

}  // namespace soc::dspm
