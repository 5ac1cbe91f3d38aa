// The model's ARM-paced still capture: a STILL_CAPTURE whose raw_capture_control is set captures
// its raws one a frame from the input (number_frames_to_capture of them, at least one) and then
// waits for the ARM: each STILL_CAPTURE_ADV with adv_raw2yuv processes the next raw into a YUV
// picture, each one with adv_yuv2jpeg encodes the next picture as its main picture, thumbnail and
// screennail (types 5, 6, 7) into the JPEG rings of the JPEG set-up. A raw captured writes the
// capture's status block (when the command names one: raw address, pitch, channel in bits 16-31,
// capture number) and counts in the message's raw counter; YUV pictures count in its YUV counter.
// A raw buffer the command names receives the sensor's raw frame (16-bit, little-endian): the
// dark frame of a black scene, else the scene as the sensor sees it through the lens (its
// geometry, lateral colour and fall-off) as a Bayer mosaic in the sensor's order, with the
// sensor's hot and dead pixels.
// An advance that names a YUV buffer (y_buf_addr, with uv_buf_addr, yuv_buf_width, yuv_buf_height
// and yuv_buf_pitch) works on memory the ARM keeps: raw-to-YUV also writes its picture there (NV12,
// the chroma interleaved at uv_buf_addr with the same pitch, scaled to the buffer's size), and
// YUV-to-JPEG encodes the picture that buffer holds instead of the next one kept.
// The frame after the last JPEG (or after JPEG_RAW_YUV_STOP) ends the session with its EOS and
// the encoder idle.
#include <algorithm>
#include <cmath>
#include <vector>

#include "codec_internal.h"
#include "soc/cache.h"
#include "lens_internal.h"
#include "vin_internal.h"
#include "soc/dsp_model.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"
#include "warp_internal.h"

namespace soc::dspm {
namespace {

namespace SC = dsp_wire::still_capture;
namespace ADV = dsp_wire::still_capture_adv;
constexpr uint32_t CMD_RAW_YUV_STOP = dsp_wire::jpeg_raw_yuv_stop::code;
constexpr uint32_t THUMB_W = 160, THUMB_H = 120;
// Where the raws lie when the command names no raw buffer: a DSP-side address, never read.
constexpr uint32_t RAW_NOMINAL = 0x06000000u;

#define SCF(name) dsp_wire::dsp_field_named(SC::fields, name)
#define ADVF(name) dsp_wire::dsp_field_named(ADV::fields, name)
constexpr const dsp_field &F_RAW_CONTROL = SCF("raw_capture_control"), &F_FRAMES = SCF("number_frames_to_capture"),
                          &F_STATUS = SCF("raw_cap_hw_rsc_ptr"), &F_RAW_BASE = SCF("raw_buf_base");
constexpr const dsp_field &F_TERMINATE = ADVF("terminate_raw_cap"), &F_RAW2YUV = ADVF("adv_raw2yuv"),
                          &F_YUV2JPEG = ADVF("adv_yuv2jpeg"), &F_Y_BUF = ADVF("y_buf_addr"),
                          &F_UV_BUF = ADVF("uv_buf_addr"), &F_BUF_W = ADVF("yuv_buf_width"),
                          &F_BUF_H = ADVF("yuv_buf_height"), &F_BUF_PITCH = ADVF("yuv_buf_pitch");
#undef SCF
#undef ADVF

struct paced {
    bool active = false, ending = false;
    uint32_t to_capture = 0, raws = 0, yuvs = 0, jpegs = 0;
    uint32_t total_raws = 0, total_yuvs = 0;   // the message's counters of the session
    uint32_t main_w = 0, main_h = 0, screen_w = 0, screen_h = 0;
    uint32_t status = 0, raw_base = 0, raw_pitch = 0, raw_w = 0, raw_h = 0;
    bool raw_named = false;   // the command names the raw buffer: the raws are written there
    std::vector<std::vector<uint8_t>> pics;
    uint32_t pic_w = 0, pic_h = 0;
};
paced p;

// The lit scene `scene` (I420) as the sensor's 14-bit Bayer frame: through the lens onto the
// sensor, in the sensor's Bayer order (red and blue on opposite cells of each 2 x 2, green
// between); the black level 256 and 60 steps a level of the scene; hot pixels at 16000, dead
// ones at 200.
std::vector<uint16_t> scene_mosaic(const std::vector<uint8_t> &scene, uint32_t w, uint32_t h, uint32_t pitch)
{
    std::vector<uint8_t> pic = scene;
    warp_lens_input(pic, w, h);
    lens_input(pic, w, h, vin_scene_turn());
    std::vector<uint16_t> raw(size_t(pitch) * h, 0);
    // The red cell (2 x row parity + column parity) of each order; blue lies diagonally from it.
    static constexpr int RED_CELL[4] = {0, 3, 1, 2};
    const int red = RED_CELL[vin_sensor_bayer() & 3], blue = red ^ 3;
    const uint8_t *Y = pic.data(), *U = Y + size_t(w) * h, *V = U + size_t(w / 2) * (h / 2);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const size_t ci = size_t(std::min(y / 2, h / 2 - 1)) * (w / 2) + std::min(x / 2, w / 2 - 1);
            const double l = Y[size_t(y) * w + x], u = U[ci] - 128.0, v = V[ci] - 128.0;
            const int ch = 2 * int(y & 1) + int(x & 1);
            const double c = ch == red ? l + 1.402 * v : ch == blue ? l + 1.772 * u : l - 0.344136 * u - 0.714136 * v;
            raw[size_t(y) * pitch + x] = uint16_t(256 + std::lround(std::clamp(c, 0.0, 255.0) * 60));
        }
    for (const lens_defect &d : lens_defects(w, h)) raw[size_t(d.y) * pitch + d.x] = d.hot ? 16000 : 200;
    return raw;
}

// The sensor's raw frame of the scene as it saw it (the dark frame when its luma averages below
// 32, before the image stage lifts the black; else its mosaic) at `arm`, rows of `pitch` bytes.
void write_sensor_raw(uint32_t arm, const std::vector<uint8_t> &scene, uint32_t w, uint32_t h, uint32_t pitch, uint32_t number)
{
    if (!w || !h || scene.size() < size_t(w) * h * 3 / 2 || !dram_span_ok(arm, pitch * h, "raw capture buffer")) return;
    uint64_t sum = 0;
    for (size_t i = 0; i < size_t(w) * h; i++) sum += scene[i];
    const bool lit = sum >= uint64_t(32) * w * h;
    const std::vector<uint16_t> raw = lit ? scene_mosaic(scene, w, h, pitch / 2) : dsp_vin_sensor_raw(false, w, h, pitch / 2, number);
    uint8_t *out = mem(arm);
    for (size_t i = 0; i < raw.size() && 2 * i + 1 < size_t(pitch) * h; i++) {
        out[2 * i] = uint8_t(raw[i]);
        out[2 * i + 1] = uint8_t(raw[i] >> 8);
    }
}

void capture_raw()
{
    const vin_format f = dsp_vin_capture_format();
    const uint64_t n = dsp_vin_frames();
    p.pics.emplace_back();
    i420_to_nv12(still_source(n ? n - 1 : 0, f.width, f.height), f.width, f.height, p.pics.back());
    p.pic_w = f.width, p.pic_h = f.height;
    p.raw_w = f.width, p.raw_h = f.height;
    p.raw_pitch = (2 * f.width + 31) & ~31u;
    const uint32_t number = p.raws++;
    p.total_raws++;
    if (p.raw_named)
        write_sensor_raw(arm_of(p.raw_base + number * p.raw_pitch * p.raw_h), dsp_vin_scene(n ? n - 1 : 0), f.width,
                         f.height, p.raw_pitch, number);
    if (p.status && dram_span_ok(p.status, 16, "raw capture status block")) {
        uint8_t *st = mem(p.status);
        dsp_wr32(st + 0, p.raw_base + number * p.raw_pitch * p.raw_h);
        dsp_wr32(st + 4, p.raw_pitch);
        dsp_wr32(st + 8, 0u << 16);
        dsp_wr32(st + 12, number);
    }
}

// The YUV buffer an advance names: its planes' ARM addresses and geometry; false when it names
// none or the buffer does not lie in DRAM.
struct yuv_buf {
    uint32_t y, uv, w, h, pitch;
};
bool named_buffer(uint32_t cmd, yuv_buf *b)
{
    const auto get = [cmd](const dsp_field &f) { return dsp_field_get(mem(cmd), f); };
    *b = {arm_of(get(F_Y_BUF)), arm_of(get(F_UV_BUF)), get(F_BUF_W) & ~1u, get(F_BUF_H) & ~1u, get(F_BUF_PITCH)};
    if (!b->y) return false;
    if (!b->uv) b->uv = b->y + b->pitch * b->h;
    return b->w && b->h && b->pitch >= b->w && dram_span_ok(b->y, b->pitch * b->h, "YUV buffer luma") &&
           dram_span_ok(b->uv, b->pitch * (b->h / 2), "YUV buffer chroma");
}

void picture_to_buffer(const std::vector<uint8_t> &pic, const yuv_buf &b)
{
    std::vector<uint8_t> s;
    nv12_scale(pic, p.pic_w, p.pic_h, b.w, b.h, s);
    if (s.empty()) return;
    for (uint32_t y = 0; y < b.h; y++) std::copy_n(s.data() + size_t(y) * b.w, b.w, mem(b.y + y * b.pitch));
    for (uint32_t y = 0; y < b.h / 2; y++)
        std::copy_n(s.data() + size_t(b.w) * b.h + size_t(y) * b.w, b.w, mem(b.uv + y * b.pitch));
    cache_device_writes(b.y, b.pitch * b.h);
    cache_device_writes(b.uv, b.pitch * (b.h / 2));
}

std::vector<uint8_t> buffer_picture(const yuv_buf &b)
{
    std::vector<uint8_t> s(size_t(b.w) * b.h * 3 / 2);
    for (uint32_t y = 0; y < b.h; y++) std::copy_n(mem(b.y + y * b.pitch), b.w, s.data() + size_t(y) * b.w);
    for (uint32_t y = 0; y < b.h / 2; y++)
        std::copy_n(mem(b.uv + y * b.pitch), b.w, s.data() + size_t(b.w) * b.h + size_t(y) * b.w);
    return s;
}

}  // namespace

void still_paced_reset() { p = paced{}; }

bool still_paced_active() { return p.active; }

bool still_paced_command(uint32_t code, uint32_t cmd, uint32_t *op, uint32_t *state)
{
    const auto get = [cmd](const dsp_field &f) { return dsp_field_get(mem(cmd), f); };
    if (code == SC::code) {
        if (!get(F_RAW_CONTROL)) return false;
        still_proc_check(cmd);
        if (*state != ENC_ST_IDLE) return true;
        // A new session: its counters from 0, as the driver takes them.
        p = paced{};
        still_session_counters_reset();
        p.active = true;
        p.to_capture = std::max<uint32_t>(1, get(F_FRAMES));
        p.main_w = get(SC::main_w), p.main_h = get(SC::main_h);
        p.screen_w = get(SC::screennail_w), p.screen_h = get(SC::screennail_h);
        p.status = arm_of(get(F_STATUS));
        p.raw_base = get(F_RAW_BASE) ? get(F_RAW_BASE) : RAW_NOMINAL;
        p.raw_named = get(F_RAW_BASE) != 0;
        *op = ENC_OP_RJPEG;
        *state = ENC_ST_BUSY;
        return true;
    }
    if (!p.active) return false;
    if (code == ADV::code) {
        if (get(F_TERMINATE)) p.to_capture = p.raws;
        yuv_buf b{};
        const bool buffer = named_buffer(cmd, &b);
        if (get(F_RAW2YUV) && p.yuvs < p.raws) {
            if (buffer) picture_to_buffer(p.pics[p.yuvs], b);
            p.yuvs++;
            p.total_yuvs++;
        }
        if (get(F_YUV2JPEG) && p.jpegs < p.raws) {
            const std::vector<uint8_t> held = buffer ? buffer_picture(b) : std::vector<uint8_t>();
            const std::vector<uint8_t> &pic = buffer ? held : p.pics[p.jpegs];
            const uint32_t sw = buffer ? b.w : p.pic_w, sh = buffer ? b.h : p.pic_h;
            const uint32_t mw = p.main_w ? p.main_w : sw, mh = p.main_h ? p.main_h : sh;
            still_encode_picture(pic, sw, sh, mw, mh, 0, PIC_TYPE_JPEG);
            still_encode_picture(pic, sw, sh, THUMB_W, THUMB_H, 1, PIC_TYPE_THUMB);
            if (p.screen_w && p.screen_h)
                still_encode_picture(pic, sw, sh, p.screen_w, p.screen_h, 2, PIC_TYPE_SCREEN);
            p.jpegs++;
            if (p.jpegs >= p.to_capture) p.ending = true;
        }
        return true;
    }
    if (code == CMD_RAW_YUV_STOP) {
        p.to_capture = p.raws;
        p.ending = true;
        return true;
    }
    return false;
}

bool still_paced_frame(uint32_t *state)
{
    if (!p.active) return false;
    if (p.ending) {
        still_session_end(state);
        p.active = p.ending = false;
        p.pics.clear();
        return true;
    }
    if (p.raws < p.to_capture) capture_raw();
    return true;
}

void still_paced_fill_msg(uint8_t *m)
{
    dsp_wr32(m + EM_RAW_CAP_CNT, p.total_raws);
    dsp_wr32(m + EM_YUV_PIC_CNT, p.total_yuvs);
    if (p.raws) {
        dsp_wr32(m + EM_RAW_PIC_ADDR, p.raw_base + (p.raws - 1) * p.raw_pitch * p.raw_h);
        dsp_wr32(m + EM_RAW_PITCH, p.raw_pitch);
        dsp_wr32(m + EM_RAW_WIDTH, p.raw_w);
        dsp_wr32(m + EM_RAW_ROW, p.raw_h);
    }
}

}  // namespace soc::dspm
