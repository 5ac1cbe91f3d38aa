// The DSP's motion measurement for the digital image stabiliser (DIS_SETUP): while its DIS mode is
// on and it has a histogram buffer, the DSP measures each captured frame's motion against the frame
// before and writes a motion record (zq4/dsp_bits.h) into the buffer, then reports it in the encode
// message (EM_DIS_RECORDS, dis_stat's bits), which the driver passes on as the DIS event.
//
// The measurement: the set-up's two blocks are bands of the picture's rows (start and height in
// percent of the capture's height). Each band's motion is first found as a whole; then the band is
// cut four ways along its rows and eight ways along its columns, and each piece's profile (column
// sums for the horizontal motion, row sums for the vertical), with its mean taken off, is matched
// against the same piece of the frame before (moved back by the band's motion along the other
// axis) over the histogram's range; the best shift votes into its histogram bin (its neighbours
// get a quarter vote). So the histograms' mode is the picture's global motion, as shaken.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec_internal.h"
#include "eis_window.h"
#include "soc/cache.h"
#include "soc/dsp_model.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

namespace DS = dsp_wire::dis_setup;
template <dsp_wire::field_name N>
constexpr const dsp_field &ds = dsp_wire::field<DS::fields, N>;

struct band {
    uint32_t pos = 0, height = 0;   // percent of the capture's height
};

struct dis_state {
    uint32_t mode = 0, base = 0, size = 0, wr = 0;
    int xres = 0, yres = 0;
    band blk[2];
    uint32_t records = 0;
    bool proc = false;
    // The frame before: its luma, size and number.
    std::vector<uint8_t> prev;
    uint32_t pw = 0, ph = 0;
    uint64_t pn = 0;
};
dis_state ds_;

int signed_nibble(uint32_t v) { return v >= 8 ? int(v) - 16 : int(v); }

bool measuring()
{
    return ds_.mode != 0 && ds_.base && ds_.size >= 3 * DSP_DIS_REC_SIZE && dram_span_usable(ds_.base, ds_.size);
}

// The shift (in pixels, within +-range) that best matches profile b to profile a: b[i] ~ a[i - d].
int best_shift(const std::vector<int64_t> &a, const std::vector<int64_t> &b, int range)
{
    const int n = int(a.size());
    int best = 0;
    int64_t best_cost = INT64_MAX;
    for (int d = -range; d <= range; d++) {
        const int lo = std::max(0, d), hi = std::min(n, n + d);
        if (hi - lo < n / 2) continue;
        int64_t cost = 0;
        for (int i = lo; i < hi; i++) cost += std::llabs(b[i] - a[i - d]);
        cost = cost * 1024 / (hi - lo);
        if (cost < best_cost || (cost == best_cost && std::abs(d) < std::abs(best))) best_cost = cost, best = d;
    }
    return best;
}

// A piece's profile with its mean taken off: column sums (`cols`) or row sums of the luma over
// rows [r0, r1) and columns [c0, c1), each read `roff` rows up and `coff` columns left (clamped
// to the picture): the frame before, moved back by the motion already found on the other axis.
std::vector<int64_t> profile(const uint8_t *y, uint32_t w, uint32_t h, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1,
                             bool cols, int roff = 0, int coff = 0)
{
    std::vector<int64_t> p(cols ? c1 - c0 : r1 - r0, 0);
    for (uint32_t r = r0; r < r1; r++) {
        const uint8_t *row = y + size_t(std::clamp(int(r) - roff, 0, int(h) - 1)) * w;
        for (uint32_t c = c0; c < c1; c++) p[cols ? c - c0 : r - r0] += row[std::clamp(int(c) - coff, 0, int(w) - 1)];
    }
    int64_t sum = 0;
    for (int64_t v : p) sum += v;
    const int64_t mean = p.empty() ? 0 : sum / int64_t(p.size());
    for (int64_t &v : p) v -= mean;
    return p;
}

// One vote of a measured shift into a histogram of `bins` bins at a bin shift of `res`.
void vote(uint32_t *h, uint32_t bins, int shift_px, int res)
{
    const int step = res >= 0 ? shift_px >> res : shift_px * (1 << -res);
    const int i = int(bins / 2) + step;
    auto add = [&](int k, uint32_t v) {
        if (k >= 0 && k < int(bins)) h[k] += v;
    };
    add(i, 4);
    add(i - 1, 1);
    add(i + 1, 1);
}

// The pixel range a histogram of `bins` bins covers at bin shift `res`.
int range_px(uint32_t bins, int res)
{
    const int half = int(bins / 2) - 1;
    return res >= 0 ? half << res : std::max(1, half >> -res);
}

void measure(const uint8_t *cur, uint32_t w, uint32_t h, uint32_t *hx, uint32_t *hy)
{
    const uint8_t *prev = ds_.prev.data();
    const int rx = std::min(range_px(DSP_DIS_HIST_X, ds_.xres), int(w / 8));
    for (const band &b : ds_.blk) {
        const uint32_t r0 = std::min(h, b.pos * h / 100), r1 = std::min(h, r0 + b.height * h / 100);
        if (r1 < r0 + 16) continue;
        const int ry = std::min(range_px(DSP_DIS_HIST_Y, ds_.yres), int(r1 - r0) / 4);
        // The band's motion as a whole, each axis with the other's taken out: so that a picture
        // moving along one axis does not disturb the profiles of the other.
        int dx = best_shift(profile(prev, w, h, r0, r1, 0, w, true), profile(cur, w, h, r0, r1, 0, w, true), rx);
        const int dy = best_shift(profile(prev, w, h, r0, r1, 0, w, false, 0, dx), profile(cur, w, h, r0, r1, 0, w, false), ry);
        dx = best_shift(profile(prev, w, h, r0, r1, 0, w, true, dy), profile(cur, w, h, r0, r1, 0, w, true), rx);
        // Horizontal: four slices of the band's rows, each across the whole width.
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t a = r0 + (r1 - r0) * k / 4, z = r0 + (r1 - r0) * (k + 1) / 4;
            vote(hx, DSP_DIS_HIST_X,
                 best_shift(profile(prev, w, h, a, z, 0, w, true, dy), profile(cur, w, h, a, z, 0, w, true), rx), ds_.xres);
        }
        // Vertical: eight slices of the band's columns, each down the band.
        for (uint32_t k = 0; k < 8; k++) {
            const uint32_t a = w * k / 8, z = w * (k + 1) / 8;
            vote(hy, DSP_DIS_HIST_Y,
                 best_shift(profile(prev, w, h, r0, r1, a, z, false, 0, dx), profile(cur, w, h, r0, r1, a, z, false), ry),
                 ds_.yres);
        }
    }
}

}  // namespace

void dis_setup(const uint8_t *c)
{
    auto f = [&](const dsp_field &fl) { return dsp_field_get(c, fl); };
    const uint32_t base = f(ds<"dis_hist_dram_addr">) ? dsp_arm_addr(f(ds<"dis_hist_dram_addr">)) : 0;
    const uint32_t size = f(ds<"dis_hist_dram_size">);
    // A new buffer is written from its start; the same one again goes on where it was.
    if (base != ds_.base || size != ds_.size) ds_.wr = base;
    ds_.base = base, ds_.size = size;
    ds_.mode = f(ds<"algo_mode">);
    ds_.xres = signed_nibble(f(ds<"me_x_res">));
    ds_.yres = signed_nibble(f(ds<"me_y_res">));
    ds_.blk[0] = {f(ds<"me_y_top_blk_start_pos">), f(ds<"me_y_top_blk_height">)};
    ds_.blk[1] = {f(ds<"me_y_bot_blk_start_pos">), f(ds<"me_y_bot_blk_height">)};
    if (!measuring()) ds_.prev.clear();
}

void dis_frame(uint64_t n)
{
    ds_.proc = false;
    if (!measuring()) return;
    const vin_format fm = dsp_vin_capture_format();
    const std::vector<uint8_t> &pic = dsp_vin_picture(n);
    const uint32_t w = fm.width, h = fm.height;
    if (w < 32 || h < 32 || pic.size() < size_t(w) * h) return;
    // The first frame, or one after a change of size or a gap, only becomes the frame before.
    const bool has_prev = ds_.pw == w && ds_.ph == h && ds_.pn + 1 == n && !ds_.prev.empty();
    if (has_prev) {
        if (ds_.wr < ds_.base || ds_.wr + DSP_DIS_REC_SIZE > ds_.base + ds_.size) ds_.wr = ds_.base;
        uint8_t *rec = reinterpret_cast<uint8_t *>(uintptr_t(ds_.wr));
        std::vector<uint32_t> hx(DSP_DIS_HIST_X, 0), hy(DSP_DIS_HIST_Y, 0);
        measure(pic.data(), w, h, hx.data(), hy.data());
        for (uint32_t i = 0; i < DSP_DIS_HIST_X; i++) dsp_wr32(rec + 4 * i, hx[i]);
        for (uint32_t i = 0; i < DSP_DIS_HIST_Y; i++) dsp_wr32(rec + 4 * (DSP_DIS_HIST_X + i), hy[i]);
        dsp_wr32(rec + DSP_DIS_REC_SHIFT, uint32_t(ds_.xres & 0xf) | uint32_t(ds_.yres & 0xf) << 4);
        dsp_wr32(rec + DSP_DIS_REC_FRAME, uint32_t(n));
        dsp_wr32(rec + DSP_DIS_REC_READY, 1);
        cache_device_writes(ds_.wr, DSP_DIS_REC_SIZE);
        ds_.wr += DSP_DIS_REC_SIZE;
        if (ds_.wr + DSP_DIS_REC_SIZE > ds_.base + ds_.size - 2 * DSP_DIS_REC_SIZE) ds_.wr = ds_.base;
        ds_.records++;
        ds_.proc = true;
    }
    ds_.prev.assign(pic.begin(), pic.begin() + ptrdiff_t(size_t(w) * h));
    ds_.pw = w, ds_.ph = h, ds_.pn = n;
}

void dis_msg(uint8_t *m)
{
    dsp_wr32(m + EM_DIS_RECORDS, ds_.records);
    m[EM_DIS_STAT] = uint8_t((measuring() ? DIS_STAT_ON : 0) | (ds_.proc ? DIS_STAT_PROC : 0));
}

uint32_t dis_records() { return ds_.records; }
void dis_reset() { ds_ = dis_state{}; }

}  // namespace soc::dspm
