// The stabiliser's side of the DSP model: the shake of the picture the sensor sees, and the
// cut-out the DSP takes of each frame where the stabiliser asks for one.
//
// The shaken camera: while the board shakes the camera (soc::shake_angle), the picture on the
// sensor moves by the focal length x the angle: SHAKE_PX_PER_DEG pixels per degree at the
// capture's time (the whole frame at once: the read-out's own skew is not modelled).
//
// The cut-out: VIDEO_PREPROCESSING's eis_update_addr names the stabiliser's output record. At each
// encoded frame the DSP reads its first word; when it points at a window record, the record's
// words 0-3 (x0, y0, x1, y1 in capture pixels) are the part of the capture that is encoded,
// scaled back to the capture size. A record that names no window, or a window outside the capture,
// leaves the whole capture encoded.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec_internal.h"
#include "eis_window.h"
#include "soc/gyro.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

struct eis_state {
    uint32_t update_addr = 0;
    uint64_t windows = 0;     // frames encoded from a stabiliser's window
    std::vector<uint8_t> out, tmp;
};
eis_state &E()
{
    static eis_state s;
    return s;
}

// One plane of a window [x0, x1) x [y0, y1) (in 1/256 pixel) scaled bilinearly to w x h.
void scale_plane(const uint8_t *src, uint32_t sw, uint32_t sh, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                 uint8_t *dst, uint32_t w, uint32_t h)
{
    const int64_t dx = (x1 - x0) / int64_t(w), dy = (y1 - y0) / int64_t(h);
    std::vector<uint32_t> xi(w), xf(w);
    for (uint32_t c = 0; c < w; c++) {
        int64_t x = x0 + int64_t(c) * dx;
        x = std::clamp<int64_t>(x, 0, int64_t(sw - 1) * 256);
        xi[c] = uint32_t(x >> 8), xf[c] = uint32_t(x & 255);
    }
    for (uint32_t r = 0; r < h; r++) {
        const int64_t y = std::clamp<int64_t>(y0 + int64_t(r) * dy, 0, int64_t(sh - 1) * 256);
        const uint32_t yi = uint32_t(y >> 8), yf = uint32_t(y & 255), y2 = std::min(yi + 1, sh - 1);
        const uint8_t *a = src + size_t(yi) * sw, *b = src + size_t(y2) * sw;
        uint8_t *o = dst + size_t(r) * w;
        for (uint32_t c = 0; c < w; c++) {
            const uint32_t i = xi[c], j = std::min(i + 1, sw - 1), f = xf[c];
            const uint32_t top = a[i] * (256 - f) + a[j] * f, bot = b[i] * (256 - f) + b[j] * f;
            o[c] = uint8_t((top * (256 - yf) + bot * yf + 32768) >> 16);
        }
    }
}

}  // namespace

void eis_set_update_addr(uint32_t a) { E().update_addr = a; }
uint32_t eis_update_addr() { return E().update_addr; }
uint64_t eis_windows_applied() { return E().windows; }
void eis_window_reset()
{
    E().update_addr = 0;
    E().windows = 0;
}

const std::vector<uint8_t> &eis_window(const std::vector<uint8_t> &pic, uint32_t w, uint32_t h)
{
    eis_state &s = E();
    if (!s.update_addr || !dram_span_usable(s.update_addr, 4) || w < 16 || h < 16) return pic;
    const uint32_t rec = dsp_rd32(reinterpret_cast<const void *>(uintptr_t(s.update_addr)));
    if (!rec || !dram_span_usable(rec, 16)) return pic;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(uintptr_t(rec));
    const uint32_t x0 = dsp_rd32(p), y0 = dsp_rd32(p + 4), x1 = dsp_rd32(p + 8), y1 = dsp_rd32(p + 12);
    if (x1 <= x0 + 16 || y1 <= y0 + 16 || x1 > w || y1 > h || pic.size() < size_t(w) * h * 3 / 2) return pic;
    s.out.resize(size_t(w) * h * 3 / 2);
    scale_plane(pic.data(), w, h, int64_t(x0) << 8, int64_t(y0) << 8, int64_t(x1) << 8, int64_t(y1) << 8,
                s.out.data(), w, h);
    const size_t ny = size_t(w) * h, nc = size_t(w / 2) * (h / 2);
    for (int c = 0; c < 2; c++)
        scale_plane(pic.data() + ny + c * nc, w / 2, h / 2, int64_t(x0) << 7, int64_t(y0) << 7, int64_t(x1) << 7,
                    int64_t(y1) << 7, s.out.data() + ny + c * nc, w / 2, h / 2);
    s.windows++;
    return s.out;
}

void vin_shake_offset(sim_time at, int *dx, int *dy)
{
    double ax = 0, ay = 0;
    soc::shake_angle(at, &ax, &ay);
    *dx = int(std::lround(ax * SHAKE_PX_PER_DEG));
    *dy = int(std::lround(ay * SHAKE_PX_PER_DEG));
}

void vin_shake_picture(std::vector<uint8_t> &pic, uint32_t w, uint32_t h, sim_time at)
{
    int dx = 0, dy = 0;
    vin_shake_offset(at, &dx, &dy);
    if ((!dx && !dy) || w < 4 || h < 4 || pic.size() < size_t(w) * h * 3 / 2) return;
    eis_state &s = E();
    s.tmp = pic;
    // Each plane moves by the shift (the chroma by half of it), its edge rows and columns repeated.
    const size_t ny = size_t(w) * h, nc = size_t(w / 2) * (h / 2);
    const struct {
        size_t off;
        uint32_t pw, ph;
        int sx, sy;
    } planes[3] = {{0, w, h, dx, dy}, {ny, w / 2, h / 2, dx / 2, dy / 2}, {ny + nc, w / 2, h / 2, dx / 2, dy / 2}};
    for (const auto &pl : planes)
        for (uint32_t r = 0; r < pl.ph; r++) {
            const uint32_t sr = uint32_t(std::clamp(int(r) - pl.sy, 0, int(pl.ph) - 1));
            const uint8_t *src = s.tmp.data() + pl.off + size_t(sr) * pl.pw;
            uint8_t *dst = pic.data() + pl.off + size_t(r) * pl.pw;
            for (uint32_t c = 0; c < pl.pw; c++) dst[c] = src[std::clamp(int(c) - pl.sx, 0, int(pl.pw) - 1)];
        }
}

}  // namespace soc::dspm
