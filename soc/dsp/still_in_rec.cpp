// The model's still capture in recording. STILL_CAPTURE_IN_REC while the H.264 encoder is busy
// asks for one photo of the video: at the next video frame the input's latest picture is coded
// as the main picture (main_jpg_w x main_jpg_h, the input's size when 0), its thumbnail
// (thumbnail_w x thumbnail_h, 160 x 120 when 0) and, with is_screennail_ena, its screennail
// (screen_jpg_w x screen_jpg_h), one descriptor each (types 5, 6, 7, stream 0) in the video's
// own rings between its H.264 pictures. The encoder keeps its mode and state; several requests
// are taken one a frame. The message's JPEG, thumbnail and screennail counters count these
// pictures with the still capture's. The quantisation matrices are the last
// JPEG_ENCODING_SETUP's, or the standard tables at quality 90 when none came; each picture is the
// input filtered down to its size.
#include <algorithm>
#include <vector>

#include "codec_internal.h"
#include "soc/dsp_model.h"
#include "still_jpeg.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

namespace SR = dsp_wire::still_capture_in_rec;
constexpr const dsp_field &F_MAIN_W = dsp_wire::dsp_field_named(SR::fields, "main_jpg_w");
constexpr const dsp_field &F_MAIN_H = dsp_wire::dsp_field_named(SR::fields, "main_jpg_h");
constexpr const dsp_field &F_SCREEN_ON = dsp_wire::dsp_field_named(SR::fields, "is_screennail_ena");
constexpr const dsp_field &F_SCREEN_W = dsp_wire::dsp_field_named(SR::fields, "screen_jpg_w");
constexpr const dsp_field &F_SCREEN_H = dsp_wire::dsp_field_named(SR::fields, "screen_jpg_h");
constexpr const dsp_field &F_THUMB_W = dsp_wire::dsp_field_named(SR::fields, "thumbnail_w");
constexpr const dsp_field &F_THUMB_H = dsp_wire::dsp_field_named(SR::fields, "thumbnail_h");
constexpr uint32_t THUMB_W = 160, THUMB_H = 120;

struct request {
    uint32_t main_w, main_h, thumb_w, thumb_h, screen_w, screen_h;
};

struct in_rec {
    byte_ring *bits = nullptr, *info = nullptr;
    std::vector<request> pending;
    uint32_t jpeg = 0, thumb = 0, screen = 0, pic_num = 0;
};
in_rec r;

// The standard (ISO/IEC 10918-1 Annex K) luminance and chrominance tables at quality 90.
const uint8_t *default_qm()
{
    static uint8_t qm[JPEG_QM_SIZE];
    static bool made = false;
    if (!made) {
        static const uint8_t luma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                         14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                         18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
        static const uint8_t chroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                           24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                           99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
        for (int i = 0; i < 64; i++) {
            qm[i] = uint8_t(std::clamp((luma[i] * 20 + 50) / 100, 1, 255));
            qm[64 + i] = uint8_t(std::clamp((chroma[i] * 20 + 50) / 100, 1, 255));
        }
        made = true;
    }
    return qm;
}

const uint8_t *matrices(unsigned which)
{
    const uint32_t a = still_quant_matrix(which);
    return a && dram_span_usable(a, JPEG_QM_SIZE) ? mem(a) : default_qm();
}

}  // namespace

// The input's picture (I420: luma, then the Cb and the Cr planes) as the JPEG coder takes it
// (NV12: luma, then Cb/Cr pairs); empty when the picture is shorter than its size says.
void i420_to_nv12(const std::vector<uint8_t> &in, uint32_t w, uint32_t h, std::vector<uint8_t> &out)
{
    out.clear();
    const size_t y = size_t(w) * h, c = size_t(w / 2) * (h / 2);
    if (!w || !h || in.size() < y + 2 * c) return;
    out.assign(in.begin(), in.begin() + long(y));
    out.resize(y + 2 * c);
    for (size_t i = 0; i < c; i++) out[y + 2 * i] = in[y + i], out[y + 2 * i + 1] = in[y + c + i];
}

namespace {

// One picture into the video's rings, on a 32-byte boundary, with its descriptor.
bool put(const std::vector<uint8_t> &pic, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h, unsigned which,
         uint32_t type)
{
    std::vector<uint8_t> jpeg, scaled;
    if (!picture_size_ok(w, h, "still picture in recording")) return false;
    // Each picture is the input filtered down to its size (box means), as the DSP's resampler
    // makes it, not picked pixels: a thumbnail of a fine pattern then keeps its mean colours.
    w = std::max<uint32_t>(2, w & ~1u);
    h = std::max<uint32_t>(2, h & ~1u);
    scene_scale(pic, sw, sh, w, h, scaled);
    if (scaled.empty()) return false;
    const still_picture sp{scaled.data(), scaled.data() + size_t(w) * h, w, h, w};
    if (!still_jpeg_encode(sp, matrices(which), 0, jpeg)) return false;
    uint32_t start = 0;
    if (!jpeg_into_ring(*r.bits, jpeg, "a JPEG in recording", &start)) return false;
    const uint32_t n = uint32_t(jpeg.size());
    uint8_t d[BITS_INFO_SIZE] = {};
    dsp_wr32(d + BI_FRAME_NUM, ++r.pic_num);
    dsp_wr32(d + BI_START_ADDR, dsp_addr(start));
    dsp_wr32(d + BI_TYPE_SIZE, bi_type_size(type, 0, n));
    return byte_ring_put_desc(*r.info, d);
}

}  // namespace

void still_in_rec_reset(byte_ring *video_bits, byte_ring *video_info)
{
    r = in_rec{};
    r.bits = video_bits;
    r.info = video_info;
}

bool still_in_rec_command(uint32_t code, uint32_t cmd, uint32_t op, uint32_t state)
{
    if (code != SR::code) return false;
    if (state != ENC_ST_BUSY || op != ENC_OP_VIDEO || !r.bits || !r.info || !r.bits->ok() || !r.info->ok()) {
        model_error("STILL_CAPTURE_IN_REC while no video is recorded: ignored");
        return true;
    }
    const auto get = [cmd](const dsp_field &f) { return dsp_field_get(mem(cmd), f); };
    request q{get(F_MAIN_W), get(F_MAIN_H), get(F_THUMB_W), get(F_THUMB_H), 0, 0};
    if (get(F_SCREEN_ON)) q.screen_w = get(F_SCREEN_W), q.screen_h = get(F_SCREEN_H);
    r.pending.push_back(q);
    return true;
}

void still_in_rec_frame()
{
    if (r.pending.empty()) return;
    const request q = r.pending.front();
    r.pending.erase(r.pending.begin());
    const vin_format f = dsp_vin_capture_format();
    const uint64_t n = dsp_vin_frames();
    std::vector<uint8_t> pic;
    i420_to_nv12(dsp_vin_picture(n ? n - 1 : 0), f.width, f.height, pic);
    if (pic.empty()) {
        model_error("STILL_CAPTURE_IN_REC: no input picture");
        return;
    }
    if (put(pic, f.width, f.height, q.main_w ? q.main_w : f.width, q.main_h ? q.main_h : f.height, 0, PIC_TYPE_JPEG))
        r.jpeg++;
    if (put(pic, f.width, f.height, q.thumb_w ? q.thumb_w : THUMB_W, q.thumb_h ? q.thumb_h : THUMB_H, 1, PIC_TYPE_THUMB))
        r.thumb++;
    if (q.screen_w && q.screen_h && put(pic, f.width, f.height, q.screen_w, q.screen_h, 2, PIC_TYPE_SCREEN)) r.screen++;
}

void still_in_rec_end() { r.pending.clear(); }

void still_in_rec_counts(uint32_t *jpeg, uint32_t *thumb, uint32_t *screen)
{
    *jpeg = r.jpeg;
    *thumb = r.thumb;
    *screen = r.screen;
}

}  // namespace soc::dspm
