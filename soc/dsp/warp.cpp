// The lens's geometry as the video input gives it, and the DSP's warp that straightens it: a
// radial distortion ("lens distortion K1 K2": a point at radius r of the half-diagonal is seen at
// r (1 + K1 r^2 + K2 r^4) about the picture's centre; K1 < 0 barrel, > 0 pincushion) and a
// lateral chromatic aberration ("lens ca RSCALE BSCALE": the red and blue images magnified by
// their scales about the centre), both off by default.
//
// CHROMATIC_ABERRATION_WARP_CONTROL moves red and blue by their stored vectors times the
// channel's scale (1/256; -256 means the stored vectors are the channel's own, so the channel is
// read at its position minus the vector); SET_WARP_CONTROL then crops the actual window, zooms it
// to the output and moves every output pixel by the horizontal pass's x and the vertical pass's y
// displacements, interpolated between grid points (1/16 pixel; grid spacing 2^(e+4) output
// pixels; rows of 32 entries). The tables a post names are read in the VDSP period that follows
// it: a processor write into them in that time is a model error, as is a table not cleaned from
// the data cache.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec_internal.h"
#include "soc/cache.h"
#include "soc/dsp_model.h"
#include "warp_internal.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace soc {
namespace dspm {
namespace {

namespace SW = dsp_wire::set_warp_control;
namespace CA = dsp_wire::chromatic_aberration_warp_control;
using dsp_wire::dsp_field_named;

constexpr uint32_t STRIDE = 32, MAX_ROWS = 48, TABLE_BYTES = STRIDE * MAX_ROWS * 2;

struct optics {
    double k1 = 0, k2 = 0;   // radial distortion
    double rs = 1, bs = 1;   // red and blue magnification
};
optics O;

// One displacement grid as a post names it.
struct grid {
    bool on = false;
    uint32_t addr = 0, cols = 0, rows = 0, ex = 0, ey = 0;
    uint32_t stride = STRIDE;   // entries a row (a still's tables: its columns)
    std::vector<int16_t> v;     // rows x stride, read at the post
    bool zero() const { return std::all_of(v.begin(), v.end(), [](int16_t e) { return e == 0; }); }
    // Bilinear between grid points at (gx, gy) in grid units, clamped to the grid.
    double at(double gx, double gy) const {
        if (!on || v.empty() || cols == 0 || rows == 0) return 0;
        gx = std::clamp(gx, 0.0, double(cols - 1));
        gy = std::clamp(gy, 0.0, double(rows - 1));
        const uint32_t i = std::min(uint32_t(gx), cols > 1 ? cols - 2 : 0), j = std::min(uint32_t(gy), rows > 1 ? rows - 2 : 0);
        const double fx = gx - i, fy = gy - j;
        auto e = [&](uint32_t x, uint32_t y) { return double(v[std::min(y, rows - 1) * stride + std::min(x, cols - 1)]); };
        const double top = e(i, j) + (e(i + 1, j) - e(i, j)) * fx, bot = e(i, j + 1) + (e(i + 1, j + 1) - e(i, j + 1)) * fx;
        return top + (bot - top) * fy;
    }
};

struct warp_post {
    bool posted = false;
    grid hor, ver;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;   // the actual window (input pixels)
    uint32_t zoom_x = 0, zoom_y = 0;
    uint32_t dummy_x = 0, dummy_y = 0, dummy_w = 0, dummy_h = 0, cfa_w = 0, cfa_h = 0;
};
struct ca_post {
    bool posted = false;
    grid hor, ver;
    int32_t red = 0, blue = 0;
};
warp_post WP;
ca_post CP;
uint64_t gen = 0;   // moves when a post changes what the passes do (not with the buffer alone)

bool same(const grid &a, const grid &b)
{
    return a.on == b.on && a.cols == b.cols && a.rows == b.rows && a.ex == b.ex && a.ey == b.ey && a.v == b.v;
}
bool same(const warp_post &a, const warp_post &b)
{
    return a.posted == b.posted && same(a.hor, b.hor) && same(a.ver, b.ver) && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 &&
           a.y1 == b.y1 && a.zoom_x == b.zoom_x && a.zoom_y == b.zoom_y && a.dummy_x == b.dummy_x && a.dummy_y == b.dummy_y &&
           a.dummy_w == b.dummy_w && a.dummy_h == b.dummy_h && a.cfa_w == b.cfa_w && a.cfa_h == b.cfa_h;
}
bool same(const ca_post &a, const ca_post &b)
{
    return a.posted == b.posted && same(a.hor, b.hor) && same(a.ver, b.ver) && a.red == b.red && a.blue == b.blue;
}

// A table the DSP reads until the end of the period after its post.
struct watch {
    uint32_t addr = 0;
    std::vector<uint8_t> copy;
    uint64_t until = 0;
};
std::vector<watch> watches;
uint64_t frames_now = 0;

int32_t sext(uint32_t v, unsigned bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }
uint32_t get(const uint8_t *c, const dsp_field &f) { return dsp_field_get(c, f); }

// The grid's table at addr: rows of 32 entries, read now and watched through the next period.
// A still's table (`still`) has rows of its own columns and is read once, at the capture.
void read_grid(grid &g, uint32_t addr, const char *what, bool still = false)
{
    g.addr = addr;
    g.v.clear();
    if (!g.on) return;
    if (still) g.stride = g.cols;
    const uint32_t bytes = g.rows * g.stride * 2;
    if (g.cols == 0 || g.rows == 0 || (!still && (g.cols > STRIDE || g.rows > MAX_ROWS))) {
        char b[96];
        std::snprintf(b, sizeof b, "%s of %u x %u points exceeds the %u x %u table", what, unsigned(g.cols), unsigned(g.rows),
                      unsigned(STRIDE), unsigned(MAX_ROWS));
        model_error(b);
        g.on = false;
        return;
    }
    if (!dram_span_ok(addr, bytes, what)) {
        g.on = false;
        return;
    }
    if (!cache_device_reads(addr, bytes)) {
        char b[112];
        std::snprintf(b, sizeof b, "%s at 0x%08x: not cleaned since the processor wrote it", what, unsigned(addr));
        model_error(b);
    }
    g.v.resize(size_t(g.rows) * g.stride);
    std::memcpy(g.v.data(), mem(addr), bytes);
    if (still) return;
    // The read ends with the period that began at this frame.
    watches.push_back({addr, std::vector<uint8_t>(mem(addr), mem(addr) + bytes), frames_now + 1});
}

warp_post warp_of(const uint8_t *c, bool still)
{
    warp_post p;
    p.posted = true;
    p.hor.on = get(c, dsp_field_named(SW::fields, "warp_control")) != 0;
    p.hor.cols = get(c, dsp_field_named(SW::fields, "grid_array_width")) + 1;
    p.hor.rows = get(c, dsp_field_named(SW::fields, "grid_array_height")) + 1;
    p.hor.ex = get(c, dsp_field_named(SW::fields, "horz_grid_spacing_exponent"));
    p.hor.ey = get(c, dsp_field_named(SW::fields, "vert_grid_spacing_exponent"));
    p.ver.on = get(c, dsp_field_named(SW::fields, "vert_warp_enable")) != 0;
    p.ver.cols = get(c, dsp_field_named(SW::fields, "vert_warp_grid_array_width")) + 1;
    p.ver.rows = get(c, dsp_field_named(SW::fields, "vert_warp_grid_array_height")) + 1;
    p.ver.ex = get(c, dsp_field_named(SW::fields, "vert_warp_horz_grid_spacing_exponent"));
    p.ver.ey = get(c, dsp_field_named(SW::fields, "vert_warp_vert_grid_spacing_exponent"));
    p.x0 = get(c, dsp_field_named(SW::fields, "actual_left_top_x")) / 65536.0;
    p.y0 = get(c, dsp_field_named(SW::fields, "actual_left_top_y")) / 65536.0;
    p.x1 = get(c, dsp_field_named(SW::fields, "actual_right_bot_x")) / 65536.0;
    p.y1 = get(c, dsp_field_named(SW::fields, "actual_right_bot_y")) / 65536.0;
    p.zoom_x = get(c, dsp_field_named(SW::fields, "zoom_x"));
    p.zoom_y = get(c, dsp_field_named(SW::fields, "zoom_y"));
    p.dummy_x = get(c, dsp_field_named(SW::fields, "dummy_window_x_left"));
    p.dummy_y = get(c, dsp_field_named(SW::fields, "dummy_window_y_top"));
    p.dummy_w = get(c, dsp_field_named(SW::fields, "dummy_window_width"));
    p.dummy_h = get(c, dsp_field_named(SW::fields, "dummy_window_height"));
    p.cfa_w = get(c, dsp_field_named(SW::fields, "cfa_output_width"));
    p.cfa_h = get(c, dsp_field_named(SW::fields, "cfa_output_height"));
    read_grid(p.hor, arm_of(get(c, dsp_field_named(SW::fields, "warp_horizontal_table_address"))),
              still ? "still warp horizontal table" : "warp horizontal table", still);
    read_grid(p.ver, arm_of(get(c, dsp_field_named(SW::fields, "warp_vertical_table_address"))),
              still ? "still warp vertical table" : "warp vertical table", still);
    return p;
}

void exec_warp(const uint8_t *c)
{
    const warp_post p = warp_of(c, false);
    if (!same(p, WP)) gen++;
    WP = p;
}

ca_post ca_of(const uint8_t *c, bool still)
{
    ca_post p;
    p.posted = true;
    p.hor.on = get(c, dsp_field_named(CA::fields, "horz_warp_enable")) != 0;
    p.hor.cols = get(c, dsp_field_named(CA::fields, "horz_pass_grid_array_width")) + 1;
    p.hor.rows = get(c, dsp_field_named(CA::fields, "horz_pass_grid_array_height")) + 1;
    p.hor.ex = get(c, dsp_field_named(CA::fields, "horz_pass_horz_grid_spacing_exponent"));
    p.hor.ey = get(c, dsp_field_named(CA::fields, "horz_pass_vert_grid_spacing_exponent"));
    p.ver.on = get(c, dsp_field_named(CA::fields, "vert_warp_enable")) != 0;
    p.ver.cols = get(c, dsp_field_named(CA::fields, "vert_pass_grid_array_width")) + 1;
    p.ver.rows = get(c, dsp_field_named(CA::fields, "vert_pass_grid_array_height")) + 1;
    p.ver.ex = get(c, dsp_field_named(CA::fields, "vert_pass_horz_grid_spacing_exponent"));
    p.ver.ey = get(c, dsp_field_named(CA::fields, "vert_pass_vert_grid_spacing_exponent"));
    p.red = sext(get(c, dsp_field_named(CA::fields, "red_scale_factor")), 16);
    p.blue = sext(get(c, dsp_field_named(CA::fields, "blue_scale_factor")), 16);
    read_grid(p.hor, arm_of(get(c, dsp_field_named(CA::fields, "warp_horizontal_table_address"))),
              still ? "still CA horizontal table" : "CA horizontal table", still);
    read_grid(p.ver, arm_of(get(c, dsp_field_named(CA::fields, "warp_vertical_table_address"))),
              still ? "still CA vertical table" : "CA vertical table", still);
    return p;
}

void exec_ca(const uint8_t *c)
{
    const ca_post p = ca_of(c, false);
    if (!same(p, CP)) gen++;
    CP = p;
}

// ---- the picture ----

struct plane_map {
    std::vector<float> x, y;   // the source position of every pixel
    // The same as the remap takes it: the top-left source sample (clamped to the plane) and the
    // two fractions in 1/256 (x in the low half, y in the high).
    std::vector<uint32_t> at, frac;
    void seal(uint32_t w, uint32_t h)
    {
        at.resize(x.size()), frac.resize(x.size());
        for (size_t k = 0; k < x.size(); k++) {
            const float cx = std::clamp(x[k], 0.0f, float(w - 1)), cy = std::clamp(y[k], 0.0f, float(h - 1));
            const uint32_t i = std::min(uint32_t(cx), w - 2), j = std::min(uint32_t(cy), h - 2);
            const uint32_t fx = uint32_t((cx - i) * 256 + 0.5f), fy = uint32_t((cy - j) * 256 + 0.5f);
            at[k] = j * w + i;
            frac[k] = fx | fy << 16;
        }
    }
};

double half_diag(uint32_t w, uint32_t h) { return std::hypot((w - 1) / 2.0, (h - 1) / 2.0); }

// The radius an image point at rq (of the half-diagonal) comes from: the inverse of
// r (1 + k1 r^2 + k2 r^4), by Newton steps from rq.
double undistort_r(double rq)
{
    double r = rq;
    for (int i = 0; i < 30; i++) {
        const double r2 = r * r, f = r * (1 + O.k1 * r2 + O.k2 * r2 * r2) - rq, d = 1 + 3 * O.k1 * r2 + 5 * O.k2 * r2 * r2;
        if (d <= 1e-6) break;
        const double step = f / d;
        r -= step;
        if (std::fabs(step) < 1e-12) break;
    }
    return r;
}

// Bilinear samples of a w x h plane (at least 2 x 2) at the sealed map's positions, in integers.
void remap(const uint8_t *src, uint8_t *dst, uint32_t w, uint32_t h, const plane_map &m)
{
    const size_t n = size_t(w) * h;
    for (size_t k = 0; k < n; k++) {
        const uint8_t *p = src + m.at[k];
        const int32_t fx = int32_t(m.frac[k] & 0xffff), fy = int32_t(m.frac[k] >> 16);
        const int32_t top = p[0] * 256 + (p[1] - p[0]) * fx, bot = p[w] * 256 + (p[w + 1] - p[w]) * fx;
        dst[k] = uint8_t((top * 256 + (bot - top) * fy + 32768) >> 16);
    }
}

// A full-size map to a half-size (chroma) one: the chroma sample (i, j) sits at luma
// (2i + 0.5, 2j + 0.5).
plane_map half(const plane_map &m, uint32_t w, uint32_t h)
{
    plane_map c;
    const uint32_t cw = w / 2, ch = h / 2;
    c.x.resize(size_t(cw) * ch), c.y.resize(size_t(cw) * ch);
    for (uint32_t j = 0; j < ch; j++)
        for (uint32_t i = 0; i < cw; i++) {
            // The mean of the 2 x 2 luma sources, back in chroma units.
            const size_t a = size_t(2 * j) * w + 2 * i, b = a + 1, d = a + w, e = d + 1;
            c.x[size_t(j) * cw + i] = ((m.x[a] + m.x[b] + m.x[d] + m.x[e]) / 4 - 0.5f) / 2;
            c.y[size_t(j) * cw + i] = ((m.y[a] + m.y[b] + m.y[d] + m.y[e]) / 4 - 0.5f) / 2;
        }
    c.seal(cw, ch);
    return c;
}

// I420 to three full planes and back (nearest chroma up, 2 x 2 mean down).
void to_rgb(const std::vector<uint8_t> &pic, uint32_t w, uint32_t h, std::vector<uint8_t> rgb[3])
{
    const uint8_t *Y = pic.data(), *U = Y + size_t(w) * h, *V = U + size_t(w / 2) * (h / 2);
    for (int c = 0; c < 3; c++) rgb[c].resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const size_t ci = size_t(std::min(y / 2, h / 2 - 1)) * (w / 2) + std::min(x / 2, w / 2 - 1), i = size_t(y) * w + x;
            const double u = U[ci] - 128.0, v = V[ci] - 128.0, l = Y[i];
            rgb[0][i] = uint8_t(std::clamp(std::lround(l + 1.402 * v), 0l, 255l));
            rgb[1][i] = uint8_t(std::clamp(std::lround(l - 0.344136 * u - 0.714136 * v), 0l, 255l));
            rgb[2][i] = uint8_t(std::clamp(std::lround(l + 1.772 * u), 0l, 255l));
        }
}
void from_rgb(const std::vector<uint8_t> rgb[3], uint32_t w, uint32_t h, std::vector<uint8_t> &pic)
{
    uint8_t *Y = pic.data(), *U = Y + size_t(w) * h, *V = U + size_t(w / 2) * (h / 2);
    std::vector<double> ly(size_t(w) * h);
    for (size_t i = 0; i < ly.size(); i++) {
        ly[i] = 0.299 * rgb[0][i] + 0.587 * rgb[1][i] + 0.114 * rgb[2][i];
        Y[i] = uint8_t(std::clamp(std::lround(ly[i]), 0l, 255l));
    }
    for (uint32_t j = 0; j < h / 2; j++)
        for (uint32_t i = 0; i < w / 2; i++) {
            double su = 0, sv = 0;
            for (uint32_t k = 0; k < 4; k++) {
                const size_t p = size_t(2 * j + k / 2) * w + 2 * i + k % 2;
                su += (rgb[2][p] - ly[p]) / 1.772, sv += (rgb[0][p] - ly[p]) / 1.402;
            }
            U[size_t(j) * (w / 2) + i] = uint8_t(std::clamp(std::lround(128 + su / 4), 0l, 255l));
            V[size_t(j) * (w / 2) + i] = uint8_t(std::clamp(std::lround(128 + sv / 4), 0l, 255l));
        }
}

// The input side: where each sensor pixel's light comes from in the scene, per channel (the
// green one also serves luma and chroma when there is no aberration).
struct input_cache {
    uint32_t w = 0, h = 0;
    uint64_t gen = ~0ull;
    plane_map ch[3], chroma;
};
input_cache IC;
uint64_t optics_gen = 0;

void input_maps(uint32_t w, uint32_t h)
{
    if (IC.w == w && IC.h == h && IC.gen == optics_gen) return;
    IC = input_cache{};
    IC.w = w, IC.h = h, IC.gen = optics_gen;
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, R = half_diag(w, h);
    const double scale[3] = {O.rs, 1, O.bs};
    const bool ca = O.rs != 1 || O.bs != 1;
    for (int c = 0; c < (ca ? 3 : 1); c++) {
        plane_map &m = IC.ch[ca ? c : 1];
        m.x.resize(size_t(w) * h), m.y.resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                // The channel's image is its distorted image magnified by its scale.
                const double dx = (x - cx) / scale[c], dy = (y - cy) / scale[c];
                const double rq = std::hypot(dx, dy) / R;
                const double k = rq > 1e-12 ? undistort_r(rq) / rq : 1;
                m.x[size_t(y) * w + x] = float(cx + dx * k);
                m.y[size_t(y) * w + x] = float(cy + dy * k);
            }
        m.seal(w, h);
    }
    if (!ca) IC.chroma = half(IC.ch[1], w, h);
}

// The DSP side: the output picture's source position through the warp, and the CA's per-channel
// moves on the input.
struct dsp_cache {
    uint32_t w = 0, h = 0;
    uint64_t gen = ~0ull;
    bool warp = false, ca = false;
    plane_map full, chroma;
    plane_map red, blue;
};
dsp_cache DC;

// The window's input picture coordinates. The dummy window and the actual window inside it are
// given in the video input's capture coordinates: when the dummy window lies in the picture, the
// picture is the capture itself (a dummy window smaller than the capture crops it, as the digital
// zoom does); otherwise the picture is the dummy window scaled to w x h.
struct window_map {
    double x0, y0, cw, ch;   // the window in picture pixels
    double main_w, main_h;   // the output's size the grids count in
    double dx_unit, dy_unit; // picture pixels per 1/16 of an input pixel
};

window_map window_of(const warp_post &wp, uint32_t w, uint32_t h)
{
    window_map m{};
    const bool inside = wp.dummy_w && wp.dummy_h && wp.dummy_x + wp.dummy_w <= w && wp.dummy_y + wp.dummy_h <= h;
    const double sx = wp.dummy_w && !inside ? double(w) / wp.dummy_w : 1, sy = wp.dummy_h && !inside ? double(h) / wp.dummy_h : 1;
    const double ox = wp.dummy_w && !inside ? wp.dummy_x : 0, oy = wp.dummy_h && !inside ? wp.dummy_y : 0;
    // (the CFA plane is the dummy window, or the picture, scaled to the CFA size)
    const double cfa_src_w = inside ? wp.dummy_w : w, cfa_src_h = inside ? wp.dummy_h : h;
    m.x0 = (wp.x0 - ox) * sx, m.y0 = (wp.y0 - oy) * sy;
    m.cw = (wp.x1 - wp.x0) * sx, m.ch = (wp.y1 - wp.y0) * sy;
    if (!wp.posted || m.cw <= 0 || m.ch <= 0) m.x0 = m.y0 = 0, m.cw = w, m.ch = h;
    m.main_w = wp.zoom_x && wp.x1 > wp.x0 ? wp.zoom_x / 65536.0 * (wp.x1 - wp.x0) : w;
    m.main_h = wp.zoom_y && wp.y1 > wp.y0 ? wp.zoom_y / 65536.0 * (wp.y1 - wp.y0) : h;
    // Displacements count in the CFA plane's pixels (the dummy window scaled to the CFA size);
    // while the picture is scaled down vertically the vertical pass counts in output rows.
    m.dx_unit = (wp.cfa_w ? cfa_src_w / wp.cfa_w : sx) / 16.0;
    const bool down = wp.zoom_y && wp.zoom_y < 0x10000u && wp.y1 > wp.y0;
    m.dy_unit = (down ? sy * 65536.0 / wp.zoom_y : wp.cfa_h ? cfa_src_h / wp.cfa_h : sy) / 16.0;
    return m;
}

bool warp_identity(const warp_post &wp, uint32_t w, uint32_t h)
{
    if (!wp.posted) return true;
    const window_map m = window_of(wp, w, h);
    const bool full = std::fabs(m.x0) < 1e-6 && std::fabs(m.y0) < 1e-6 && std::fabs(m.cw - w) < 1e-6 && std::fabs(m.ch - h) < 1e-6;
    return full && (!wp.hor.on || wp.hor.zero()) && (!wp.ver.on || wp.ver.zero());
}

bool ca_identity(const ca_post &cp)
{
    if (!cp.posted) return true;
    return (cp.red == 0 && cp.blue == 0) || ((!cp.hor.on || cp.hor.zero()) && (!cp.ver.on || cp.ver.zero()));
}

// The maps of a warp and a CA post over a w x h picture.
void build_maps(const warp_post &wp, const ca_post &cp, uint32_t w, uint32_t h, dsp_cache &dc)
{
    dc.warp = !warp_identity(wp, w, h);
    dc.ca = !ca_identity(cp);
    const window_map m = window_of(wp, w, h);
    const double out_to_main_x = m.main_w / w, out_to_main_y = m.main_h / h;
    if (dc.warp) {
        dc.full.x.resize(size_t(w) * h), dc.full.y.resize(size_t(w) * h);
        const double hsx = double(1u << (wp.hor.ex + 4)), hsy = double(1u << (wp.hor.ey + 4));
        const double vsx = double(1u << (wp.ver.ex + 4)), vsy = double(1u << (wp.ver.ey + 4));
        const double cfa_rows = wp.cfa_h ? double(wp.cfa_h) / h : 1;   // CFA rows per picture row
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                const double xm = (x + 0.5) * out_to_main_x - 0.5, ym = (y + 0.5) * out_to_main_y - 0.5;
                // The horizontal pass runs along the input's rows: its grid counts output columns
                // and CFA rows.
                const double sy0 = m.y0 + (y + 0.5) * m.ch / h - 0.5;
                const double dxs = wp.hor.at(xm / hsx, std::max(0.0, sy0 * cfa_rows) / hsy) * m.dx_unit;
                const double dys = wp.ver.at(xm / vsx, ym / vsy) * m.dy_unit;
                dc.full.x[size_t(y) * w + x] = float(m.x0 + (x + 0.5) * m.cw / w - 0.5 + dxs);
                dc.full.y[size_t(y) * w + x] = float(sy0 + dys);
            }
        dc.full.seal(w, h);
        dc.chroma = half(dc.full, w, h);
    }
    if (dc.ca) {
        // The CA grids count in the output's pixels over the actual window: an input pixel maps
        // back to its output position for the look-up.
        const double hsx = double(1u << (cp.hor.ex + 4)), hsy = double(1u << (cp.hor.ey + 4));
        const double vsx = double(1u << (cp.ver.ex + 4)), vsy = double(1u << (cp.ver.ey + 4));
        for (plane_map *p : {&dc.red, &dc.blue}) p->x.resize(size_t(w) * h), p->y.resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                const double xm = (x - m.x0) * m.main_w / m.cw, ym = (y - m.y0) * m.main_h / m.ch;
                const double vx = cp.hor.at(xm / hsx, ym / hsy) * m.dx_unit, vy = cp.ver.at(xm / vsx, ym / vsy) * m.dy_unit;
                const size_t i = size_t(y) * w + x;
                dc.red.x[i] = float(x + vx * cp.red / 256.0), dc.red.y[i] = float(y + vy * cp.red / 256.0);
                dc.blue.x[i] = float(x + vx * cp.blue / 256.0), dc.blue.y[i] = float(y + vy * cp.blue / 256.0);
            }
        dc.red.seal(w, h);
        dc.blue.seal(w, h);
    }
}

void dsp_maps(uint32_t w, uint32_t h)
{
    if (DC.w == w && DC.h == h && DC.gen == gen) return;
    DC = dsp_cache{};
    DC.w = w, DC.h = h, DC.gen = gen;
    build_maps(WP, CP, w, h, DC);
}

void remap_i420(std::vector<uint8_t> &pic, uint32_t w, uint32_t h, const plane_map &full, const plane_map &chroma)
{
    std::vector<uint8_t> out(pic.size());
    const size_t ny = size_t(w) * h, nc = size_t(w / 2) * (h / 2);
    remap(pic.data(), out.data(), w, h, full);
    remap(pic.data() + ny, out.data() + ny, w / 2, h / 2, chroma);
    remap(pic.data() + ny + nc, out.data() + ny + nc, w / 2, h / 2, chroma);
    pic.swap(out);
}

// The CA correction, then the warp, of the maps over the picture.
void apply_maps(std::vector<uint8_t> &pic, uint32_t w, uint32_t h, const dsp_cache &dc)
{
    if (dc.ca) {
        std::vector<uint8_t> rgb[3];
        to_rgb(pic, w, h, rgb);
        std::vector<uint8_t> r(rgb[0].size()), b(rgb[2].size());
        remap(rgb[0].data(), r.data(), w, h, dc.red);
        remap(rgb[2].data(), b.data(), w, h, dc.blue);
        rgb[0].swap(r), rgb[2].swap(b);
        from_rgb(rgb, w, h, pic);
    }
    if (dc.warp) remap_i420(pic, w, h, dc.full, dc.chroma);
}

// The warp and CA controls of the last still's processing block, read at its capture.
struct still_posts {
    bool taken = false;
    warp_post warp;
    ca_post ca;
};
still_posts SP;

}  // namespace

void warp_exec(uint32_t code, const uint8_t *c)
{
    if (code == SW::code) exec_warp(c);
    else if (code == CA::code) exec_ca(c);
}

void warp_frame(uint64_t frames)
{
    frames_now = frames;
    for (auto it = watches.begin(); it != watches.end();) {
        if (std::memcmp(mem(it->addr), it->copy.data(), it->copy.size()) != 0) {
            char b[112];
            std::snprintf(b, sizeof b, "warp table at 0x%08x written by the processor while the DSP reads it", unsigned(it->addr));
            model_error(b);
            it = watches.erase(it);
            continue;
        }
        it = frames >= it->until ? watches.erase(it) : it + 1;
    }
}

bool warp_input_active() { return O.k1 != 0 || O.k2 != 0 || O.rs != 1 || O.bs != 1; }
bool warp_dsp_active(uint32_t w, uint32_t h)
{
    if (!(WP.posted || CP.posted) || w < 4 || h < 4) return false;
    dsp_maps(w, h);
    return DC.warp || DC.ca;
}
uint64_t warp_generation() { return gen + optics_gen; }

void warp_lens_input(std::vector<uint8_t> &pic, uint32_t w, uint32_t h)
{
    if (!warp_input_active() || w < 4 || h < 4 || pic.size() < size_t(w) * h * 3 / 2) return;
    input_maps(w, h);
    if (O.rs == 1 && O.bs == 1) return remap_i420(pic, w, h, IC.ch[1], IC.chroma);
    std::vector<uint8_t> rgb[3], out[3];
    to_rgb(pic, w, h, rgb);
    for (int c = 0; c < 3; c++) {
        out[c].resize(rgb[c].size());
        remap(rgb[c].data(), out[c].data(), w, h, IC.ch[c]);
    }
    from_rgb(out, w, h, pic);
}

void warp_dsp(std::vector<uint8_t> &pic, uint32_t w, uint32_t h)
{
    if (!warp_dsp_active(w, h) || pic.size() < size_t(w) * h * 3 / 2) return;
    apply_maps(pic, w, h, DC);
}

void warp_still_take(const uint8_t *warp, const uint8_t *ca)
{
    SP = still_posts{};
    SP.taken = true;
    SP.warp = warp_of(warp, true);
    if (ca) SP.ca = ca_of(ca, true);
}

void warp_still_clear() { SP = still_posts{}; }
bool warp_still_taken() { return SP.taken; }

void warp_still(std::vector<uint8_t> &pic, uint32_t w, uint32_t h)
{
    if (!SP.taken || w < 4 || h < 4 || pic.size() < size_t(w) * h * 3 / 2) return;
    dsp_cache maps;
    build_maps(SP.warp, SP.ca, w, h, maps);
    apply_maps(pic, w, h, maps);
}

void warp_dsp_map(uint32_t w, uint32_t h, std::vector<float> &x, std::vector<float> &y)
{
    dsp_maps(w, h);
    x = DC.warp ? DC.full.x : std::vector<float>{};
    y = DC.warp ? DC.full.y : std::vector<float>{};
}

std::string warp_lens_action(const std::vector<std::string> &a)
{
    const std::string usage = "usage: lens distortion K1 K2 | lens ca RSCALE BSCALE";
    if (a.size() != 3) return usage;
    char *e1 = nullptr, *e2 = nullptr;
    const double p = std::strtod(a[1].c_str(), &e1), q = std::strtod(a[2].c_str(), &e2);
    if (a[1].empty() || a[2].empty() || *e1 || *e2 || !std::isfinite(p) || !std::isfinite(q)) return usage;
    if (a[0] == "distortion") {
        if (std::fabs(p) > 1 || std::fabs(q) > 1) return "lens distortion: K1 and K2 lie within -1..1";
        dsp_vin_set_lens_distortion(p, q);
    } else if (a[0] == "ca") {
        if (p < 0.9 || p > 1.1 || q < 0.9 || q > 1.1) return "lens ca: the scales lie within 0.9..1.1";
        dsp_vin_set_lens_ca(p, q);
    } else {
        return usage;
    }
    return "";
}

void warp_reset()
{
    SP = still_posts{};
    WP = warp_post{};
    CP = ca_post{};
    watches.clear();
    DC = dsp_cache{};
    gen++;
}

void warp_board_gone()
{
    warp_reset();
    O = optics{};
    IC = input_cache{};
    optics_gen++;
}

}  // namespace dspm

void dsp_vin_set_lens_distortion(double k1, double k2)
{
    dspm::O.k1 = k1, dspm::O.k2 = k2;
    dspm::optics_gen++;
}
void dsp_vin_set_lens_ca(double red_scale, double blue_scale)
{
    dspm::O.rs = red_scale, dspm::O.bs = blue_scale;
    dspm::optics_gen++;
}
void dsp_vin_lens_image_point(double x, double y, uint32_t w, uint32_t h, double *qx, double *qy)
{
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, R = dspm::half_diag(w, h);
    const double r = std::hypot(x - cx, y - cy) / R, r2 = r * r, k = 1 + dspm::O.k1 * r2 + dspm::O.k2 * r2 * r2;
    *qx = cx + (x - cx) * k;
    *qy = cy + (y - cy) * k;
}

}  // namespace soc
