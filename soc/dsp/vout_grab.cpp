// The frame grabber: one frame of a video output as its mixer composes it and its display path
// converts it, in the model's own pixel space (rules: zq4/dsp_vout.h), and written as a PNG.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <memory>

#include "codec_internal.h"
#include "h264_dec.h"
#include "jpeg_show.h"
#include "soc/actions.h"
#include "soc/dsp_model.h"
#include "soc/hdmi_tx.h"
#include "soc/lcd_panel.h"
#include "vout_internal.h"
#include "zq4/dsp_vout.h"

namespace soc {
namespace dspm {
namespace {

struct yuv_frame {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> p[3];
    void fill(uint32_t width, uint32_t height, uint8_t y, uint8_t u, uint8_t v)
    {
        w = width, h = height;
        p[0].assign(size_t(w) * h, y), p[1].assign(size_t(w) * h, u), p[2].assign(size_t(w) * h, v);
    }
};

int32_t sext(uint32_t v, unsigned bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }

// The CSC of six matrix words and three clamp words on one Y, Cb, Cr sample: the rows (G, B, R).
void csc_apply(const std::array<uint32_t, 9> &w, const int in[3], int out[3])
{
    for (int r = 0; r < 3; r++) {
        int32_t sum = 0;
        for (int k = 0; k < 3; k++) {
            const int i = 3 * r + k;
            sum += sext(i % 2 ? w[i / 2] >> 16 : w[i / 2] & 0xffff, 13) * in[k];
        }
        const uint32_t ow = r == 0 ? w[4] >> 16 : r == 1 ? w[5] & 0xffff : w[5] >> 16;
        int v = (sum >> 10) + sext(ow, 15);
        const int hi = int(w[6 + r] >> 16), lo = int(w[6 + r] & 0xffff);
        v = std::clamp(v, std::min(lo, hi), hi);
        out[r] = std::clamp(v, 0, 255);
    }
}

// RGB to Y, Cb, Cr with the BT.601 weights in units of 2^-24, clamped to the video ranges.
void rgb_to_yuv(int r, int g, int b, int out[3])
{
    const int y = int((uint64_t(r) * 0x4c8b43 + uint64_t(g) * 0x9645a2 + uint64_t(b) * 0x1d2f1b) >> 24) & 0xff;
    const int cb = int(uint32_t(0x80000000u + uint32_t(0x90a3d7 * (b - y))) >> 24);
    const int cr = int(uint32_t(0x80000000u + uint32_t(0xb6872b * (r - y))) >> 24);
    out[0] = std::clamp(y, 16, 235), out[1] = std::clamp(cb, 16, 240), out[2] = std::clamp(cr, 16, 240);
}

// A direct format: alpha and three components (R, G, B, or Y, Cb, Cr), each as shift and bits.
struct direct_format {
    uint8_t a_shift, a_bits;
    uint8_t shift[3], bits[3];
    bool yuv;
};
constexpr direct_format direct_formats[DSP_OSD_DIRECT_MODES] = {
    [DSP_OSD_VYU_RGB_565] = {0, 0, {11, 5, 0}, {5, 6, 5}, false},
    [DSP_OSD_UYV_BGR_565] = {0, 0, {0, 5, 11}, {5, 6, 5}, false},
    [DSP_OSD_AYUV_4444] = {12, 4, {8, 4, 0}, {4, 4, 4}, true},
    [DSP_OSD_RGBA_4444] = {0, 4, {12, 8, 4}, {4, 4, 4}, false},
    [DSP_OSD_BGRA_4444] = {0, 4, {4, 8, 12}, {4, 4, 4}, false},
    [DSP_OSD_ABGR_4444] = {12, 4, {0, 4, 8}, {4, 4, 4}, false},
    [DSP_OSD_ARGB_4444] = {12, 4, {8, 4, 0}, {4, 4, 4}, false},
    [DSP_OSD_AYUV_1555] = {15, 1, {10, 5, 0}, {5, 5, 5}, true},
    [DSP_OSD_YUV_1555] = {0, 0, {10, 5, 0}, {5, 5, 5}, true},
    [DSP_OSD_RGBA_5551] = {0, 1, {11, 6, 1}, {5, 5, 5}, false},
    [DSP_OSD_BGRA_5551] = {0, 1, {1, 6, 11}, {5, 5, 5}, false},
    [DSP_OSD_ABGR_1555] = {15, 1, {0, 5, 10}, {5, 5, 5}, false},
    [DSP_OSD_ARGB_1555] = {15, 1, {10, 5, 0}, {5, 5, 5}, false},
};

// An n-bit component widened to 8 bits by repeating its top bits.
int widen(uint32_t v, unsigned n)
{
    if (n == 0) return 255;
    if (n == 1) return v ? 255 : 0;
    return int(v << (8 - n) | v >> (2 * n - 8));
}

// A direct pixel as alpha and Y, Cb, Cr.
int direct_pixel(const direct_format &f, uint32_t px, int yuv[3])
{
    int c[3];
    for (int i = 0; i < 3; i++) c[i] = widen(px >> f.shift[i] & ((1u << f.bits[i]) - 1), f.bits[i]);
    if (f.yuv)
        std::copy(c, c + 3, yuv);
    else
        rgb_to_yuv(c[0], c[1], c[2], yuv);
    return f.a_bits ? widen(px >> f.a_shift & ((1u << f.a_bits) - 1), f.a_bits) : 255;
}

// Line dy of a window h lines high, sampled from a picture of n lines: on a progressive mixer
// (field < 0) line dy; on a field of an interlaced mixer the picture is a frame and field k takes
// its lines 2 dy + k.
uint32_t source_line(uint32_t dy, uint32_t h, uint32_t n, int field)
{
    return field < 0 ? uint32_t(uint64_t(dy) * n / h) : uint32_t((2 * uint64_t(dy) + uint32_t(field)) * n / (2 * uint64_t(h)));
}

// A picture of sw x sh (planes with their strides; chroma at half size) scaled into the window
// (x, y, w, h) of the frame (or of the field), cut at its edges.
void place(yuv_frame &f, const uint8_t *const plane[3], const uint32_t stride[3], bool interleaved_uv, uint32_t sw,
           uint32_t sh, const dsp_vout_window &win, bool flip, int field)
{
    if (!sw || !sh || !win.w || !win.h) return;
    for (uint32_t dy = 0; dy < win.h && win.y + dy < f.h; dy++) {
        uint32_t sy = source_line(dy, win.h, sh, field);
        if (flip) sy = sh - 1 - sy;
        for (uint32_t dx = 0; dx < win.w && win.x + dx < f.w; dx++) {
            const uint32_t sx = uint32_t(uint64_t(dx) * sw / win.w);
            const size_t at = size_t(win.y + dy) * f.w + win.x + dx;
            f.p[0][at] = plane[0][size_t(sy) * stride[0] + sx];
            if (interleaved_uv) {
                const uint8_t *uv = plane[1] + size_t(sy / 2) * stride[1] + (sx / 2) * 2;
                f.p[1][at] = uv[0], f.p[2][at] = uv[1];
            } else {
                f.p[1][at] = plane[1][size_t(sy / 2) * stride[1] + sx / 2];
                f.p[2][at] = plane[2][size_t(sy / 2) * stride[2] + sx / 2];
            }
        }
    }
}

std::string video_plane(uint32_t id, yuv_frame &f, const dsp_vout_state &s, const dsp_vout_detail &d, int field)
{
    const dsp_vout_window &win = s.video;
    const bool flip = d.video_flip != 0;
    switch (s.video_src) {
    case DSP_VOUT_SRC_DEFAULT_IMG: {
        const uint32_t y = d.default_y ? arm_of(d.default_y & 0x1fffffffu) : 0,
                       uv = d.default_uv ? arm_of(d.default_uv & 0x1fffffffu) : 0, pitch = d.default_pitch;
        if (!win.w || !win.h) return "";
        // On a field the image holds the frame (both fields' lines), unless it repeats one field.
        const int k = d.default_repeat_field ? -1 : field;
        const uint32_t lines = k < 0 ? win.h : 2 * win.h;
        if (pitch < win.w || !dram_span_usable(y, pitch * lines) || !dram_span_usable(uv, pitch * ((lines + 1) / 2)))
            return "vout " + std::to_string(id) + ": the default image does not lie in DRAM";
        const uint8_t *planes[3] = {mem(y), mem(uv), nullptr};
        const uint32_t strides[3] = {pitch, pitch, 0};
        place(f, planes, strides, true, win.w, lines, win, flip, k);
        return "";
    }
    case DSP_VOUT_SRC_BG_COLOR: return "";
    case DSP_VOUT_SRC_ENCODER: {
        const vin_format cf = dsp_vin_capture_format();
        const uint64_t n = dsp_vin_frames();
        const std::vector<uint8_t> &pic = dsp_vin_picture(n ? n - 1 : 0);
        const size_t ysz = size_t(cf.width) * cf.height;
        if (pic.size() < ysz * 3 / 2) return "";
        const uint8_t *planes[3] = {pic.data(), pic.data() + ysz, pic.data() + ysz + ysz / 4};
        const uint32_t strides[3] = {cf.width, cf.width / 2, cf.width / 2};
        place(f, planes, strides, false, cf.width, cf.height, win, flip, field);
        return "";
    }
    case DSP_VOUT_SRC_H264_DEC: {
        std::vector<uint8_t> nv12;
        uint32_t w = 0, h = 0;
        // A multi-scene page of thumbnails when one was decoded last, else a JPEG still, else the movie.
        const bool page = jpeg_dec_page(id, nv12, &w, &h);
        if (!page && dec_in_still()) {
            // The JPEG still through the output's view, in the window the view names.
            uint32_t sw = 0, sh = 0;
            const still_view &v = jpeg_show_view(id);
            const std::vector<uint8_t> &still = jpeg_dec_picture(&sw, &sh);
            if (!still_view_render(still, sw, sh, v, nv12, &w, &h)) return "";
            const uint8_t *planes[3] = {nv12.data(), nv12.data() + size_t(w) * h, nullptr};
            const uint32_t strides[3] = {w, w, 0};
            place(f, planes, strides, true, w, h, dsp_vout_window{true, v.x, v.y, w, h}, flip, -1);
            return "";
        }
        if (!page && !h264_dec_shown(nv12, &w, &h)) return "";   // nothing decoded yet: the background shows
        const uint8_t *planes[3] = {nv12.data(), nv12.data() + size_t(w) * h, nullptr};
        const uint32_t strides[3] = {w, w, 0};
        place(f, planes, strides, true, w, h, win, flip, field);
        return "";
    }
    default: return "vout " + std::to_string(id) + ": video source " + std::to_string(s.video_src) + " is not one the DSP has";
    }
}

std::string osd_plane(uint32_t id, yuv_frame &f, const dsp_vout_state &s, const dsp_vout_detail &d, int field)
{
    const dsp_vout_window &win = s.osd;
    if (!win.w || !win.h) return "";
    const bool clut = d.osd_src == DSP_OSD_SRC_CLUT;
    if (!clut && (d.osd_src != DSP_OSD_SRC_DIRECT || d.osd_direct_mode >= DSP_OSD_DIRECT_MODES))
        return "vout " + std::to_string(id) + ": OSD format not supported";
    // On a field the buffer holds both fields' lines unless the OSD repeats one field.
    const int k = d.osd_repeat_field ? -1 : field;
    const uint32_t iw = d.osd_rescaler ? d.osd_in_w : win.w, ih = (d.osd_rescaler ? d.osd_in_h : win.h) * (k < 0 ? 1 : 2);
    const uint32_t bpp = clut ? 1 : 2, pitch = d.frame_osd_pitch;
    const uint32_t buf = d.frame_osd_buf ? arm_of(d.frame_osd_buf & 0x1fffffffu) : 0;
    if (!iw || !ih) return "";
    if (pitch < iw * bpp || !dram_span_usable(buf, pitch * (ih - 1) + iw * bpp))
        return "vout " + std::to_string(id) + ": the OSD buffer does not lie in DRAM";
    const std::array<uint32_t, 256> &table = vout_clut(id);
    for (uint32_t dy = 0; dy < win.h && win.y + dy < f.h; dy++) {
        uint32_t sy = source_line(dy, win.h, ih, k);
        if (d.osd_flip) sy = ih - 1 - sy;
        const uint8_t *row = mem(buf) + size_t(sy) * pitch;
        for (uint32_t dx = 0; dx < win.w && win.x + dx < f.w; dx++) {
            const uint32_t sx = uint32_t(uint64_t(dx) * iw / win.w);
            int a, c[3];
            if (clut) {
                const uint32_t index = row[sx];
                if (d.osd_transparent_en && index == (d.osd_transparent & 0xff)) continue;
                const uint32_t e = table[index];
                a = int(e >> 24), c[0] = int(e >> 16 & 0xff), c[1] = int(e >> 8 & 0xff), c[2] = int(e & 0xff);
            } else {
                uint32_t px = uint32_t(row[2 * sx] | row[2 * sx + 1] << 8);
                if (d.osd_swap) px = (px >> 8 | px << 8) & 0xffff;
                if (d.osd_transparent_en && px == (d.osd_transparent & 0xffff)) continue;
                a = direct_pixel(direct_formats[d.osd_direct_mode], px, c);
            }
            if (d.osd_global_blend) a = (a * int(d.osd_global_blend) + 127) / 255;
            const size_t at = size_t(win.y + dy) * f.w + win.x + dx;
            for (int k = 0; k < 3; k++) {
                const int v = f.p[k][at];
                f.p[k][at] = uint8_t(d.osd_premultiplied ? std::min(255, (v * (255 - a) + 127) / 255 + c[k])
                                                         : (v * (255 - a) + c[k] * a + 127) / 255);
            }
        }
    }
    return "";
}

}  // namespace
}  // namespace dspm

namespace dspm {
namespace {

// The mixer's frame of an output with a usable display image, before any path's conversion; of an
// interlaced mixer (which holds one field) field 0 or 1, or with field -1 the mixer as it is.
std::string compose(uint32_t id, yuv_frame &f, dsp_vout_timing &t, int field = -1)
{
    const std::string v = "vout " + std::to_string(id);
    const dsp_vout_state s = dsp_model_vout(id);
    t = dsp_model_vout_timing(id);
    const dsp_vout_detail &d = vout_detail(id);
    if (!s.mixer_set || !s.width || !s.height) return v + " is not set up (no mixer)";
    if (!t.loaded) return v + " has no display image";
    if (!t.valid) return t.refused.empty() ? v + ": its display image programs no timing" : v + ": display image refused: " + t.refused;
    f.fill(s.width, s.height, s.bg_y, s.bg_u, s.bg_v);
    if (!s.interlaced) field = -1;
    if (s.video.en)
        if (std::string why = video_plane(id, f, s, d, field); !why.empty()) return why;
    if (s.osd.en)
        if (std::string why = osd_plane(id, f, s, d, field); !why.empty()) return why;
    return "";
}

// BT.601 limited-range YCbCr to full-range RGB, as a TV set decodes the analog picture.
void tv_rgb(int y, int cb, int cr, uint8_t out[3])
{
    const double l = 1.164383 * (y - 16), u = cb - 128, w = cr - 128;
    const double c[3] = {l + 1.596027 * w, l - 0.391762 * u - 0.812968 * w, l + 2.017232 * u};
    for (int k = 0; k < 3; k++) out[k] = uint8_t(std::clamp(int(c[k] + 0.5), 0, 255));
}

}  // namespace
}  // namespace dspm

std::string dsp_model_tv_view(bool raw, std::vector<uint8_t> &rgb, uint32_t *w, uint32_t *h)
{
    using namespace dspm;
    // (the output stage first: without a TV signal the mixer's content does not matter)
    if (const dsp_vout_timing t = dsp_model_vout_timing(1); t.valid) {
        if (!(t.control & VOUT_CTRL_ANALOG_PATH)) return "vout 1: the analog path is off (no TV picture)";
        if (!t.interlaced) return "vout 1: the analog path runs progressive: no TV fields to show";
        const dsp_vout_detail &d = vout_detail(1);
        const uint32_t lines = t.vtotal0 + t.vtotal1, want = lines == 525 ? 1 : lines == 625 ? 2 : 0;
        if (!d.dve_loaded) return "vout 1: the TV encoder has no image";
        if (!want || d.dve_standard != want) return "vout 1: the TV encoder's image does not fit the frame (no picture)";
    }
    yuv_frame f[2];
    dsp_vout_timing t;
    if (std::string why = compose(1, f[0], t, 0); !why.empty()) return why;
    // An interlaced mixer holds one field and composes each in turn; a progressive one's frame
    // leaves as two fields, field 0 its even lines and field 1 its odd ones.
    const bool per_field = dsp_model_vout(1).interlaced;
    if (per_field)
        if (std::string why = compose(1, f[1], t, 1); !why.empty()) return why;
    const uint32_t fh = per_field ? f[0].h : f[0].h / 2, fw = f[0].w;
    std::vector<uint8_t> fields(size_t(fw) * fh * 2 * 3);   // field 0 above field 1
    for (uint32_t field = 0; field < 2; field++)
        for (uint32_t y = 0; y < fh; y++)
            for (uint32_t x = 0; x < fw; x++) {
                const yuv_frame &src = per_field ? f[field] : f[0];
                const size_t at = per_field ? size_t(y) * fw + x : size_t(2 * y + field) * fw + x;
                tv_rgb(src.p[0][at], src.p[1][at], src.p[2][at], &fields[((size_t(field) * fh + y) * fw + x) * 3]);
            }
    if (raw) {
        rgb = std::move(fields);
        *w = fw, *h = 2 * fh;
        return "";
    }
    // The set weaves them into 720 x 480 (or 576) and shows them at the signalled aspect, with
    // square pixels: 4:3 is 640 (768) wide, 16:9 853 (1024).
    const bool wide = dsp_model_vout_image(1, false)[VOUT_REG_SD_WSS / 4] != 0;
    const uint32_t vh = 2 * fh, vw = wide ? (vh * 16 + 4) / 9 : vh * 4 / 3;
    rgb.resize(size_t(vw) * vh * 3);
    for (uint32_t y = 0; y < vh; y++) {
        const uint8_t *row = &fields[((size_t(y % 2) * fh + y / 2) * fw) * 3];
        for (uint32_t x = 0; x < vw; x++)
            std::memcpy(&rgb[(size_t(y) * vw + x) * 3], row + size_t(uint64_t(x) * fw / vw) * 3, 3);
    }
    *w = vw, *h = vh;
    return "";
}

namespace dspm {
namespace {

// The digital or HDMI path's RGB of an output's mixer (of field 0 or 1 of an interlaced one, or
// with field -1 the mixer as it is).
std::string grab_rgb(uint32_t id, std::vector<uint8_t> &rgb, uint32_t *w, uint32_t *h, int field)
{
    if (id >= DSP_VOUTS) return "no vout " + std::to_string(id);
    yuv_frame f;
    dsp_vout_timing t;
    if (std::string why = compose(id, f, t, field); !why.empty()) return why;
    const dsp_vout_detail &d = vout_detail(id);
    const std::array<uint32_t, 9> *path_csc = (t.control & VOUT_CTRL_DIGITAL_PATH) ? &t.csc[0]
                                              : (t.control & VOUT_CTRL_HDMI_PATH)  ? &t.csc[2]
                                                                                   : nullptr;
    if (!path_csc) return "vout " + std::to_string(id) + ": neither the digital nor the HDMI path is on";
    rgb.resize(size_t(f.w) * f.h * 3);
    for (size_t i = 0; i < size_t(f.w) * f.h; i++) {
        int in[3] = {f.p[0][i], f.p[1][i], f.p[2][i]}, out[3];
        if (d.mixer_csc_en) {
            csc_apply(d.mixer_csc, in, out);
            std::copy(out, out + 3, in);
        }
        csc_apply(*path_csc, in, out);   // rows G, B, R
        rgb[3 * i] = uint8_t(out[2]), rgb[3 * i + 1] = uint8_t(out[0]), rgb[3 * i + 2] = uint8_t(out[1]);
    }
    *w = f.w, *h = f.h;
    return "";
}

}  // namespace
}  // namespace dspm

std::string dsp_model_vout_grab(uint32_t id, std::vector<uint8_t> &rgb, uint32_t *w, uint32_t *h)
{
    return dspm::grab_rgb(id, rgb, w, h, -1);
}

std::string dsp_model_write_png(const std::vector<uint8_t> &rgb, uint32_t w, uint32_t h, const std::string &path)
{
    if (rgb.size() < size_t(w) * h * 3 || !w || !h) return "no picture to write";
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return "cannot write " + path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "cannot write " + path + ": out of memory";
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        file.reset();
        std::remove(path.c_str());
        return "cannot write " + path;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t r = 0; r < h; r++) png_write_row(png, rgb.data() + size_t(r) * w * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(file.get()) != 0) {
        file.reset();
        std::remove(path.c_str());
        return "cannot write " + path;
    }
    return "";
}

std::string dsp_model_vout_screenshot(uint32_t id, const std::string &path)
{
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    if (std::string why = dsp_model_vout_grab(id, rgb, &w, &h); !why.empty()) return why;
    return dsp_model_write_png(rgb, w, h, path);
}

std::string dsp_model_lcd_view(std::vector<uint8_t> &out, uint32_t *w, uint32_t *h)
{
    const lcd_panel_state p = lcd_panel_status();
    if (!p.initialised) return "the LCD panel is not initialised (no SPI set-up has switched it on)";
    std::vector<uint8_t> dev;
    uint32_t dw = 0, dh = 0;
    if (std::string why = dsp_model_vout_grab(0, dev, &dw, &dh); !why.empty()) return why;
    // Output mode 0 is the serial RGB stream: three clocks, R, G and B, make one panel pixel.
    const uint32_t mode = dsp_model_vout_timing(0).output_ctrl >> 27;
    const bool serial = mode == 0;
    const uint32_t pw = serial ? dw / 3 : dw;
    if (!pw || !dh) return "vout 0's frame is too small for the panel";
    std::vector<uint8_t> panel(size_t(pw) * dh * 3);
    // Brightness and contrast as the panel applies them: 64 is neutral (and so is 0, the value of
    // a register never written); contrast scales around mid-grey by c / 64, brightness adds b - 64.
    const int c = p.contrast ? p.contrast : 64, b = p.brightness ? p.brightness - 64 : 0;
    for (uint32_t y = 0; y < dh; y++) {
        const uint32_t sy = p.flipped ? dh - 1 - y : y;
        for (uint32_t x = 0; x < pw; x++) {
            for (int k = 0; k < 3; k++) {
                const uint8_t *src = dev.data() + (size_t(sy) * dw + (serial ? 3 * x + uint32_t(k) : x)) * 3;
                const int v = (int(src[k]) - 128) * c / 64 + 128 + b;
                panel[(size_t(y) * pw + x) * 3 + k] = uint8_t(std::clamp(v, 0, 255));
            }
        }
    }
    // The panel's picture is 16:9: its pixels are wider than they are high.
    const uint32_t vw = (dh * 16 + 4) / 9, vh = dh;
    out.resize(size_t(vw) * vh * 3);
    for (uint32_t y = 0; y < vh; y++)
        for (uint32_t x = 0; x < vw; x++) {
            const uint32_t sx = uint32_t(uint64_t(x) * pw / vw);
            std::memcpy(&out[(size_t(y) * vw + x) * 3], &panel[(size_t(y) * pw + sx) * 3], 3);
        }
    *w = vw, *h = vh;
    return "";
}

std::string dsp_model_hdmi_view(std::vector<uint8_t> &out, uint32_t *w, uint32_t *h)
{
    const hdmi_sink_view v = hdmi_sink_view_now();
    if (!v.clock || !v.output) return "the HDMI transmitter's output is off";
    if (v.av_mute) return "the HDMI sink is muted (AV mute)";
    if (v.test_pattern) {
        // The transmitter's own pattern: eight vertical colour bars at the video unit's size.
        static const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                           {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
        if (!v.pixels || !v.lines) return "the HDMI video unit has no timing";
        const uint32_t lines = v.polarity & 4 ? v.lines * 2 : v.lines;
        out.resize(size_t(v.pixels) * lines * 3);
        for (uint32_t y = 0; y < lines; y++)
            for (uint32_t x = 0; x < v.pixels; x++) std::memcpy(&out[(size_t(y) * v.pixels + x) * 3], bars[x * 8 / v.pixels], 3);
        *w = v.pixels, *h = lines;
        return "";
    }
    // 3D frame packing (the vendor-specific InfoFrame sent, HDMI video format 3D, structure 0): the
    // sink gets the left view, the active space (the 2D vertical blanking), then the right view.
    // The mixer composes one picture, which both views carry; the active space shows black.
    const hdmi_packet vs = hdmi_sink_packet(0x81);
    const bool packed = vs.sent && vs.checksum_ok && vs.body.size() > 5 && (vs.body[4] >> 5) == 2 && (vs.body[5] >> 4) == 0;
    if (!packed) {
        // An interlaced mixer holds one field: the sink weaves the two fields into its frame.
        if (!dsp_model_vout(1).interlaced) return dsp_model_vout_grab(1, out, w, h);
        std::vector<uint8_t> f[2];
        uint32_t fw = 0, fh = 0;
        for (int k = 0; k < 2; k++)
            if (std::string why = dspm::grab_rgb(1, f[k], &fw, &fh, k); !why.empty()) return why;
        out.resize(size_t(fw) * fh * 2 * 3);
        for (uint32_t y = 0; y < 2 * fh; y++)
            std::memcpy(&out[size_t(y) * fw * 3], &f[y % 2][size_t(y / 2) * fw * 3], size_t(fw) * 3);
        *w = fw, *h = 2 * fh;
        return "";
    }
    const uint32_t space = v.v_front + v.v_sync + v.v_back;
    if (!v.pixels || v.lines <= space) return "the HDMI video unit has no frame-packing timing";
    const uint32_t view = (v.lines - space) / 2;
    std::vector<uint8_t> frame;
    uint32_t fw = 0, fh = 0;
    if (std::string why = dsp_model_vout_grab(1, frame, &fw, &fh); !why.empty()) return why;
    if (!fw || !fh) return "vout 1 has no picture";
    out.assign(size_t(v.pixels) * v.lines * 3, 0);
    for (uint32_t y = 0; y < view; y++) {
        const uint8_t *src = frame.data() + size_t(uint64_t(y) * fh / view) * fw * 3;
        for (uint32_t x = 0; x < v.pixels; x++) {
            const uint8_t *px = src + size_t(uint64_t(x) * fw / v.pixels) * 3;
            std::memcpy(&out[(size_t(y) * v.pixels + x) * 3], px, 3);
            std::memcpy(&out[(size_t(y + view + space) * v.pixels + x) * 3], px, 3);
        }
    }
    *w = v.pixels, *h = v.lines;
    return "";
}

}  // namespace soc

namespace soc::dspm {

namespace {

// "screenshot FILE.png [lcd|tv|hdmi] [raw]": lcd is vout 0, tv and hdmi vout 1.
std::string screenshot_action(const std::vector<std::string> &args, std::string &out)
{
    const char *usage = "usage: screenshot FILE.png [lcd|tv|hdmi] [raw]";
    if (args.empty() || args.size() > 3) return usage;
    uint32_t id = 0;
    bool raw = false, hdmi = false;
    for (size_t i = 1; i < args.size(); i++) {
        if (args[i] == "lcd") id = 0;
        else if (args[i] == "tv") id = 1;
        else if (args[i] == "hdmi") id = 1, hdmi = true;
        else if (args[i] == "raw") raw = true;
        else return usage;
    }
    if (hdmi && raw) return usage;
    std::vector<uint8_t> rgb;
    uint32_t w = 0, h = 0;
    std::string why;
    if (hdmi) {
        why = dsp_model_hdmi_view(rgb, &w, &h);
        if (why.empty()) why = dsp_model_write_png(rgb, w, h, args[0]);
        if (!why.empty()) return why;
        // What the sink sees beside the picture.
        FILE *f = std::fopen((args[0] + ".txt").c_str(), "w");
        if (!f) return "cannot write " + args[0] + ".txt";
        const std::string info = hdmi_sink_info();
        std::fwrite(info.data(), 1, info.size(), f);
        std::fclose(f);
        out = args[0] + ": " + std::to_string(w) + " x " + std::to_string(h) + " HDMI view of vout 1 (" + args[0] + ".txt: what the sink sees)\n";
        return "";
    }
    if (id == 1) why = dsp_model_tv_view(raw, rgb, &w, &h);
    else if (raw) why = dsp_model_vout_grab(id, rgb, &w, &h);
    else why = dsp_model_lcd_view(rgb, &w, &h);
    if (why.empty()) why = dsp_model_write_png(rgb, w, h, args[0]);
    if (!why.empty()) return why;
    out = args[0] + ": " + std::to_string(w) + " x " + std::to_string(h) + (raw ? " frame of vout " : " view of vout ") +
          std::to_string(id) + "\n";
    return "";
}

}  // namespace

void vout_actions_register()
{
    action_register("screenshot", "screenshot FILE.png [lcd|tv|hdmi] [raw]",
                    "write what the LCD panel shows of vout 0 (lcd), a TV set of vout 1's analog fields (tv) or an HDMI sink of vout 1 (hdmi, with what the sink sees in FILE.png.txt), or with raw the frame vout 0 gives out or vout 1's two fields, as a PNG", screenshot_action);
}

void vout_actions_unregister() { action_unregister("screenshot"); }

}  // namespace soc::dspm
