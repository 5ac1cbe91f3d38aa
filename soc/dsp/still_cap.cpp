// The model's still capture in ENCODE mode. JPEG_ENCODING_SETUP names the picture object's rings
// and the quantisation matrices; STILL_CAPTURE makes the encoder busy in raw-JPEG mode, the next
// frame encodes the input's latest picture as the main picture, its thumbnail (160 x 120) and its
// screennail, one descriptor each (types 5, 6, 7), and the frame after that ends the session with
// one EOS descriptor and the encoder idle. The cumulative counters of the message count them.
#include <algorithm>
#include <vector>

#include "codec_internal.h"
#include "soc/dsp_model.h"
#include "still_jpeg.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

uint8_t *at(uint32_t arm) { return reinterpret_cast<uint8_t *>(uintptr_t(arm)); }
uint32_t rd(uint32_t arm) { return dsp_rd32(at(arm)); }
uint32_t rd16(uint32_t a) { return uint32_t(at(a)[0] | at(a)[1] << 8); }
uint32_t arm(uint32_t dsp) { return dsp ? dsp_arm_addr(dsp) : 0; }

// JPEG_ENCODING_SETUP and STILL_CAPTURE command offsets.
constexpr uint32_t CMD_JPEG_ENCODING_SETUP = 0x1003, CMD_STILL_CAPTURE = 0x4001;
constexpr uint32_t JS_BITS_BASE = 8, JS_BITS_LIMIT = 12, JS_INFO_BASE = 16, JS_INFO_LIMIT = 20, JS_QM = 24,
                   JS_QM_THUMB = 56, JS_QM_SCREEN = 60, JS_BITS_START = 68, JS_INFO_START = 72;
constexpr uint32_t SC_MAIN_W = 16, SC_MAIN_H = 18, SC_SCREEN_W = 24, SC_SCREEN_H = 26;
constexpr uint32_t THUMB_W = 160, THUMB_H = 120;

struct still {
    byte_ring bits, info;
    uint32_t qm[3] = {};   // ARM addresses: main, thumbnail, screennail
    uint32_t main_w = 0, main_h = 0, screen_w = 0, screen_h = 0;
    uint32_t total_jpeg = 0, total_thumb = 0, total_screen = 0, pic_num = 0;
    enum { IDLE, CAPTURE, END } step = IDLE;
};
still s;

void put_desc(uint32_t frame_num, uint32_t start, uint32_t type_size)
{
    if (s.info.next + BITS_INFO_SIZE - 1 > s.info.limit) s.info.next = s.info.base;
    uint8_t d[BITS_INFO_SIZE] = {};
    dsp_wr32(d + BI_FRAME_NUM, frame_num);
    dsp_wr32(d + BI_START_ADDR, start);
    dsp_wr32(d + BI_TYPE_SIZE, type_size);
    byte_ring_put(s.info, d, BITS_INFO_SIZE);
}

}  // namespace

void nv12_scale(const std::vector<uint8_t> &src, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h, std::vector<uint8_t> &out)
{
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
                       const uint8_t *qm, std::vector<uint8_t> &out)
{
    w = std::max<uint32_t>(2, w & ~1u);
    h = std::max<uint32_t>(2, h & ~1u);
    std::vector<uint8_t> scaled;
    nv12_scale(nv12, sw, sh, w, h, scaled);
    const still_picture sp{scaled.data(), scaled.data() + size_t(w) * h, w, h, w};
    return still_jpeg_encode(sp, qm, 0, out);
}

namespace {

bool encode_one(const std::vector<uint8_t> &pic, uint32_t sw, uint32_t sh, uint32_t w, uint32_t h, uint32_t qm,
                uint32_t type)
{
    std::vector<uint8_t> jpeg;
    if (!qm || !still_jpeg_scaled(pic, sw, sh, w, h, at(qm), jpeg)) return false;
    const uint32_t n = uint32_t(std::min<size_t>(jpeg.size(), BI_SIZE_MAX - 2));
    // Each picture starts on a 32-byte boundary of the ring.
    uint32_t start = (s.bits.next + 31) & ~31u;
    if (start + n - 1 > s.bits.limit) start = s.bits.base;
    s.bits.next = start;
    byte_ring_put(s.bits, jpeg.data(), n);
    put_desc(++s.pic_num, dsp_addr(start), bi_type_size(type, 0, n));
    return true;
}

}  // namespace

void still_reset() { s = still{}; }

bool still_command(uint32_t code, uint32_t cmd, uint32_t *op, uint32_t *state)
{
    switch (code) {
    case CMD_JPEG_ENCODING_SETUP:
        if (rd(cmd + JS_BITS_BASE)) {
            s.bits = {arm(rd(cmd + JS_BITS_BASE)), arm(rd(cmd + JS_BITS_LIMIT)), 0};
            s.info = {arm(rd(cmd + JS_INFO_BASE)), arm(rd(cmd + JS_INFO_LIMIT)), 0};
            const uint32_t bs = arm(rd(cmd + JS_BITS_START)), is = arm(rd(cmd + JS_INFO_START));
            s.bits.next = bs ? bs : s.bits.base;
            s.info.next = is ? is : s.info.base;
        }
        s.qm[0] = arm(rd(cmd + JS_QM));
        s.qm[1] = rd(cmd + JS_QM_THUMB) ? arm(rd(cmd + JS_QM_THUMB)) : s.qm[0];
        s.qm[2] = rd(cmd + JS_QM_SCREEN) ? arm(rd(cmd + JS_QM_SCREEN)) : s.qm[0];
        return true;
    case CMD_STILL_CAPTURE:
        if (!s.bits.ok() || !s.info.ok() || *state != ENC_ST_IDLE) return true;
        s.main_w = rd16(cmd + SC_MAIN_W);
        s.main_h = rd16(cmd + SC_MAIN_H);
        s.screen_w = rd16(cmd + SC_SCREEN_W);
        s.screen_h = rd16(cmd + SC_SCREEN_H);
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
    if (s.step == still::CAPTURE) {
        const vin_format f = dsp_vin_format();
        const uint64_t n = dsp_vin_frames();
        const std::vector<uint8_t> &pic = dsp_vin_picture(n ? n - 1 : 0);
        const uint32_t mw = s.main_w ? s.main_w : f.width, mh = s.main_h ? s.main_h : f.height;
        if (encode_one(pic, f.width, f.height, mw, mh, s.qm[0], PIC_TYPE_JPEG)) s.total_jpeg++;
        if (encode_one(pic, f.width, f.height, THUMB_W, THUMB_H, s.qm[1], PIC_TYPE_THUMB)) s.total_thumb++;
        if (s.screen_w && s.screen_h &&
            encode_one(pic, f.width, f.height, s.screen_w, s.screen_h, s.qm[2], PIC_TYPE_SCREEN))
            s.total_screen++;
        s.step = still::END;
    } else if (s.step == still::END) {
        put_desc(BI_FRAME_NUM_EOS, 0xffffffffu, bi_type_size(PIC_TYPE_JPEG, 0, BI_SIZE_EOS));
        s.step = still::IDLE;
        *state = ENC_ST_IDLE;
    }
}

void still_fill_msg(uint8_t *m)
{
    dsp_wr32(m + EM_TOTAL_JPEG, s.total_jpeg);
    dsp_wr32(m + EM_TOTAL_THUMB, s.total_thumb);
    dsp_wr32(m + EM_TOTAL_SCREEN, s.total_screen);
}

}  // namespace soc::dspm
