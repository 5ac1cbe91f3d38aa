// The lens and the sensor's defects as the video input gives them, and the DSP's vignette
// compensation and fixed-pattern-noise correction that undo them: a radial fall-off of the light
// to about 60 % in the corners about a centre a little off the array's ("lens shading on|off"),
// fixed to the sensor's array, so that a picture the sensor reads out turned is shaded turned; hot and dead pixels at reproducible
// positions ("sensor defects N SEED"), the 33 x 33 gains of VIGNETTE_COMPENSATION (bilinear, with
// the gain shift) and the pixels FIXED_PATTERN_NOISE_CORRECTION's map marks replaced by their
// same-colour neighbours. The model's picture is I420: the gains and the fall-off act on luma.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec_internal.h"
#include "idsp_internal.h"
#include "lens_internal.h"
#include "warp_internal.h"
#include "soc/actions.h"
#include "soc/dsp_model.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace soc {
namespace dspm {
namespace {

namespace VC = dsp_wire::vignette_compensation;
namespace FP = dsp_wire::fixed_pattern_noise_correction;
constexpr uint32_t VIG_N = 33, VIG_TABLE_BYTES = VIG_N * VIG_N * 2;

struct lens_state {
    bool shading = false;
    uint32_t defects = 0, seed = 0;
    bool vig = false;
    uint32_t vig_shift = 7;
    uint32_t vig_tab[4] = {};
    bool fpn = false;
    uint32_t fpn_map = 0, fpn_pitch = 0, fpn_rows = 0, fpn_cols = 0;
    uint64_t gen = 0;
};
lens_state L;

// What a picture size makes of the state, kept until the state or the size changes: the fall-off
// and the compensation gains per pixel (1/65536 units) and the defect list.
struct lens_cache {
    uint32_t w = 0, h = 0;
    uint64_t gen = ~0ull;
    std::vector<uint32_t> shade, gain;
    std::vector<lens_defect> defects;
};
lens_cache C;

constexpr const dsp_field *VC_ENABLE = &dsp_wire::dsp_field_named(VC::fields, "enable");
constexpr const dsp_field *VC_SHIFT = &dsp_wire::dsp_field_named(VC::fields, "gain_shift");
constexpr const dsp_field *VC_TABLES[4] = {&dsp_wire::dsp_field_named(VC::fields, "tile_gain_addr"),
                                           &dsp_wire::dsp_field_named(VC::fields, "tile_gain_addr_green_even"),
                                           &dsp_wire::dsp_field_named(VC::fields, "tile_gain_addr_green_odd"),
                                           &dsp_wire::dsp_field_named(VC::fields, "tile_gain_addr_blue")};
constexpr const dsp_field *FP_MODE = &dsp_wire::dsp_field_named(FP::fields, "fpn_pixel_mode");
constexpr const dsp_field *FP_ADDR = &dsp_wire::dsp_field_named(FP::fields, "fpn_pixels_addr");
constexpr const dsp_field *FP_PITCH = &dsp_wire::dsp_field_named(FP::fields, "fpn_pitch");
constexpr const dsp_field *FP_ROWS = &dsp_wire::dsp_field_named(FP::fields, "num_of_rows");
constexpr const dsp_field *FP_COLS = &dsp_wire::dsp_field_named(FP::fields, "num_of_cols");


}  // namespace

void lens_exec(uint32_t code, const uint8_t *c)
{
    if (code == VC::code) {
        L.gen++;
        L.vig = dsp_field_get(c, *VC_ENABLE) != 0;
        L.vig_shift = dsp_field_get(c, *VC_SHIFT);
        for (int i = 0; i < 4; i++) {
            L.vig_tab[i] = arm_of(dsp_field_get(c, *VC_TABLES[i]));
            if (L.vig && !dram_span_ok(L.vig_tab[i], VIG_TABLE_BYTES, "vignette gain table")) L.vig = false;
        }
    } else if (code == FP::code) {
        L.gen++;
        L.fpn = dsp_field_get(c, *FP_MODE) != 0;
        L.fpn_map = arm_of(dsp_field_get(c, *FP_ADDR));
        L.fpn_pitch = dsp_field_get(c, *FP_PITCH);
        L.fpn_rows = dsp_field_get(c, *FP_ROWS);
        L.fpn_cols = dsp_field_get(c, *FP_COLS);
        if (L.fpn && (L.fpn_pitch == 0 || L.fpn_rows == 0 || L.fpn_cols == 0 || L.fpn_cols > L.fpn_pitch * 8 ||
                      !dram_span_ok(L.fpn_map, L.fpn_pitch * L.fpn_rows, "FPN pixel map")))
            L.fpn = false;
    }
}

bool lens_dsp_active() { return L.vig || L.fpn; }
bool lens_input_active() { return L.shading || L.defects; }
uint64_t lens_generation() { return L.gen; }

double lens_shading_at(double x, double y, uint32_t w, uint32_t h)
{
    // The lens sits 2 % of the width left and of the height below the array's centre: the
    // corners fall to 0.57 (top right) to 0.63 (bottom left).
    const double cx = 0.48 * (w - 1), cy = 0.52 * (h - 1);
    const double dx = (x - cx) / ((w - 1) / 2.0), dy = (y - cy) / ((h - 1) / 2.0);
    return 1.0 - 0.4 * (dx * dx + dy * dy) / 2.0;
}

namespace {
// The defects are pixels of the sensor's array (2688 x 1520): drawn in its 2560 x 1080 video
// window, a centred window that holds it (the full 2688 x 1512 still window) shows the same pixels
// where they lie in it. Other sizes draw their own.
constexpr uint32_t ARRAY_W = 2688, ARRAY_H = 1520, VIDEO_W = 2560, VIDEO_H = 1080;
std::vector<lens_defect> drawn_defects(uint32_t w, uint32_t h);
}  // namespace

std::vector<lens_defect> lens_defects(uint32_t w, uint32_t h)
{
    if (w == VIDEO_W && h == VIDEO_H) return drawn_defects(w, h);
    if (w < VIDEO_W || h < VIDEO_H || w > ARRAY_W || h > ARRAY_H || (w - VIDEO_W) % 2 || (h - VIDEO_H) % 2)
        return drawn_defects(w, h);
    std::vector<lens_defect> d = drawn_defects(VIDEO_W, VIDEO_H);
    for (lens_defect &x : d) x.x += (w - VIDEO_W) / 2, x.y += (h - VIDEO_H) / 2;
    return d;
}

namespace {
std::vector<lens_defect> drawn_defects(uint32_t w, uint32_t h)
{
    std::vector<lens_defect> d;
    uint32_t s = L.seed * 2654435761u + 12345u;
    auto next = [&s] { return s = s * 1664525u + 1013904223u, s >> 8; };
    while (d.size() < L.defects && w > 8 && h > 8) {
        const uint32_t x = 4 + next() % (w - 8), y = 4 + next() % (h - 8);
        bool near = false;
        for (const lens_defect &o : d) near = near || (std::max(x, o.x) - std::min(x, o.x) < 4 && std::max(y, o.y) - std::min(y, o.y) < 4);
        if (!near) d.push_back({x, y, d.size() % 2 == 0});
    }
    return d;
}
}  // namespace

namespace {
uint8_t scale(uint8_t v, uint32_t q16) { return uint8_t(std::min<uint64_t>(255, (uint64_t(v) * q16 + 32768) >> 16)); }

void refresh(uint32_t w, uint32_t h)
{
    if (C.w == w && C.h == h && C.gen == L.gen) return;
    C.w = w, C.h = h, C.gen = L.gen;
    C.shade.clear();
    if (L.shading) {
        C.shade.resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) C.shade[size_t(y) * w + x] = uint32_t(lens_shading_at(x, y, w, h) * 65536.0 + 0.5);
    }
    C.defects = lens_defects(w, h);
    C.gain.clear();
    if (L.vig) {
        // Luma takes the green gains (the mean of green even and odd), bilinear over the grid.
        const uint16_t *ge = reinterpret_cast<const uint16_t *>(uintptr_t(L.vig_tab[1]));
        const uint16_t *go = reinterpret_cast<const uint16_t *>(uintptr_t(L.vig_tab[2]));
        const double unity = double(1u << std::min(L.vig_shift, 15u));
        auto g = [&](uint32_t r, uint32_t c) { return (ge[r * VIG_N + c] + go[r * VIG_N + c]) / 2.0; };
        C.gain.resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; y++) {
            const double gy = h > 1 ? y * 32.0 / (h - 1) : 0;
            const uint32_t r0 = std::min(uint32_t(gy), VIG_N - 2);
            const double fy = gy - r0;
            for (uint32_t x = 0; x < w; x++) {
                const double gx = w > 1 ? x * 32.0 / (w - 1) : 0;
                const uint32_t c0 = std::min(uint32_t(gx), VIG_N - 2);
                const double fx = gx - c0;
                const double top = g(r0, c0) * (1 - fx) + g(r0, c0 + 1) * fx;
                const double bot = g(r0 + 1, c0) * (1 - fx) + g(r0 + 1, c0 + 1) * fx;
                C.gain[size_t(y) * w + x] = uint32_t((top * (1 - fy) + bot * fy) / unity * 65536.0 + 0.5);
            }
        }
    }
}
}  // namespace

void lens_input(std::vector<uint8_t> &pic, uint32_t w, uint32_t h, unsigned turn)
{
    if (pic.size() < size_t(w) * h) return;
    refresh(w, h);
    // The fall-off belongs to the array: a read-out flip (bit 0) or mirror (bit 1) turns it.
    if (!C.shade.empty())
        for (uint32_t y = 0; y < h; y++) {
            const uint32_t sy = (turn & 1) ? h - 1 - y : y;
            for (uint32_t x = 0; x < w; x++) {
                const uint32_t sx = (turn & 2) ? w - 1 - x : x;
                pic[size_t(y) * w + x] = scale(pic[size_t(y) * w + x], C.shade[size_t(sy) * w + sx]);
            }
        }
    for (const lens_defect &d : C.defects) pic[size_t(d.y) * w + d.x] = d.hot ? 250 : 0;
}

void lens_dsp(std::vector<uint8_t> &pic, uint32_t w, uint32_t h)
{
    if (pic.size() < size_t(w) * h) return;
    uint8_t *Y = pic.data();
    if (L.fpn) {
        // The map covers the window the picture was scaled from; marked pixels take the mean of
        // their unmarked same-colour neighbours (two pixels away).
        const uint8_t *map = reinterpret_cast<const uint8_t *>(uintptr_t(L.fpn_map));
        std::vector<uint32_t> mx(w), my(h);
        for (uint32_t x = 0; x < w; x++) mx[x] = uint32_t(uint64_t(x) * L.fpn_cols / w);
        for (uint32_t y = 0; y < h; y++) my[y] = uint32_t(uint64_t(y) * L.fpn_rows / h);
        auto marked = [&](uint32_t x, uint32_t y) { return (map[size_t(my[y]) * L.fpn_pitch + mx[x] / 8] >> (mx[x] % 8)) & 1u; };
        for (uint32_t y = 0; y < h; y++) {
            const uint8_t *row = map + size_t(my[y]) * L.fpn_pitch;
            for (uint32_t x = 0; x < w; x++) {
                if (row[mx[x] / 8] == 0 || !marked(x, y)) continue;
                int sum = 0, n = 0;
                const int off[4][2] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}};
                for (const auto &o : off) {
                    const int64_t nx = int64_t(x) + o[0], ny = int64_t(y) + o[1];
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || marked(uint32_t(nx), uint32_t(ny))) continue;
                    sum += Y[size_t(ny) * w + size_t(nx)], n++;
                }
                if (n) Y[size_t(y) * w + x] = uint8_t((sum + n / 2) / n);
            }
        }
    }
    if (L.vig) {
        refresh(w, h);
        for (size_t i = 0; i < size_t(w) * h; i++) Y[i] = scale(Y[i], C.gain[i]);
    }
}

void lens_reset()
{
    const bool shading = L.shading;
    const uint32_t defects = L.defects, seed = L.seed;
    const uint64_t gen = L.gen;
    L = lens_state{};
    L.shading = shading, L.defects = defects, L.seed = seed;   // the board's optics stay
    L.gen = gen + 1;
}

// "sensor defects show": the seeded defects of the latest input picture and how many of them the
// DSP's correction leaves visible (more than 60 levels off the median of their 3 x 3 block).
std::string defects_show_line()
{
    const vin_format f = dsp_vin_capture_format();
    const uint64_t frames = dsp_vin_frames();
    const std::vector<dsp_vin_defect> seeded = dsp_vin_sensor_defects(f.width, f.height);
    char line[160];
    if (!frames || !f.width || !f.height) {
        std::snprintf(line, sizeof line, "sensor defects %zu, no picture yet\n", seeded.size());
        return line;
    }
    std::vector<uint8_t> pic = dsp_vin_picture(frames - 1);
    lens_dsp(pic, f.width, f.height);
    unsigned visible = 0;
    for (const dsp_vin_defect &d : seeded) {
        std::vector<uint8_t> n;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) n.push_back(pic[size_t(d.y + dy) * f.width + (d.x + dx)]);
        std::nth_element(n.begin(), n.begin() + 4, n.end());
        visible += std::abs(int(pic[size_t(d.y) * f.width + d.x]) - int(n[4])) > 60 ? 1 : 0;
    }
    std::snprintf(line, sizeof line, "sensor defects %zu in %ux%u, visible %u, correction %s\n", seeded.size(),
                  unsigned(f.width), unsigned(f.height), visible, L.fpn ? "on" : "off");
    return line;
}

void lens_actions(bool on)
{
    if (!on) {
        action_unregister("lens");
        action_unregister("sensor");
        action_unregister("idsp");
        L = lens_state{};   // the board is gone, with its optics
        idsp_set_pedestal(0);
        C = lens_cache{};
        warp_board_gone();
        return;
    }
    action_register("lens", "lens shading on|off | lens distortion K1 K2 | lens ca RSCALE BSCALE",
                    "let the lens darken the picture towards its corners, bend it radially, or fringe red and blue",
                    [](const std::vector<std::string> &a, std::string &) -> std::string {
                        if (!a.empty() && (a[0] == "distortion" || a[0] == "ca")) return warp_lens_action(a);
                        if (a.size() != 2 || a[0] != "shading" || (a[1] != "on" && a[1] != "off"))
                            return "usage: lens shading on|off | lens distortion K1 K2 | lens ca RSCALE BSCALE";
                        dsp_vin_set_lens_shading(a[1] == "on");
                        return "";
                    });
    action_register("idsp", "idsp gains", "show the RGB gains the image stage applies (red, green even, green odd, blue)",
                    [](const std::vector<std::string> &a, std::string &out) -> std::string {
                        if (a.size() != 1 || a[0] != "gains") return "usage: idsp gains";
                        uint32_t g[4];
                        idsp_gains(g);
                        char line[96];
                        std::snprintf(line, sizeof line, "idsp gains %u %u %u %u (one %u)\n", g[0], g[1], g[2], g[3],
                                      unsigned(DSP_RGB_GAIN_ONE));
                        out += line;
                        return "";
                    });
    action_register("sensor", "sensor defects N SEED | sensor defects show | sensor pedestal N",
                    "give the image sensor N hot and dead pixels (0 for none); show how many the DSP's picture still shows; or a black pedestal of N 12-bit steps",
                    [](const std::vector<std::string> &a, std::string &out) -> std::string {
                        if (!a.empty() && a[0] == "pedestal") return idsp_pedestal_action(a);
                        const std::string usage = "usage: sensor defects N SEED | sensor defects show | sensor pedestal N";
                        if (a.size() == 2 && a[0] == "defects" && a[1] == "show") {
                            out += defects_show_line();
                            return "";
                        }
                        if (a.size() != 3 || a[0] != "defects") return usage;
                        char *e1 = nullptr, *e2 = nullptr;
                        const unsigned long n = std::strtoul(a[1].c_str(), &e1, 10), s = std::strtoul(a[2].c_str(), &e2, 10);
                        if (*e1 || *e2 || a[1].empty() || a[2].empty() || n > 10000) return usage;
                        dsp_vin_set_sensor_defects(uint32_t(n), uint32_t(s));
                        return "";
                    });
}

}  // namespace dspm

void dsp_vin_set_lens_shading(bool on)
{
    dspm::L.shading = on;
    dspm::L.gen++;
}
void dsp_vin_set_sensor_defects(uint32_t n, uint32_t seed)
{
    dspm::L.defects = n;
    dspm::L.seed = seed;
    dspm::L.gen++;
}
std::vector<dsp_vin_defect> dsp_vin_sensor_defects(uint32_t w, uint32_t h)
{
    std::vector<dsp_vin_defect> out;
    for (const dspm::lens_defect &d : dspm::lens_defects(w, h)) out.push_back({d.x, d.y, d.hot});
    return out;
}
std::vector<uint16_t> dsp_vin_sensor_raw(bool flat, uint32_t w, uint32_t h, uint32_t pitch, uint32_t frame)
{
    std::vector<uint16_t> raw(size_t(std::max(pitch, w)) * h, 0);
    pitch = std::max(pitch, w);
    uint32_t s = frame * 2246822519u + 3266489917u;
    const int32_t level = flat ? 8000 : 256, swing = flat ? 40 : 8;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            s = s * 1664525u + 1013904223u;
            raw[size_t(y) * pitch + x] = uint16_t(level + int32_t((s >> 16) % uint32_t(2 * swing + 1)) - swing);
        }
    for (const dspm::lens_defect &d : dspm::lens_defects(w, h))
        if (d.hot != flat) raw[size_t(d.y) * pitch + d.x] = d.hot ? 4000 : 200;
    return raw;
}
double dsp_vin_lens_shading_at(double x, double y, uint32_t w, uint32_t h) { return dspm::lens_shading_at(x, y, w, h); }

}  // namespace soc
