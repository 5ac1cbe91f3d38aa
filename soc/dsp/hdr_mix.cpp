// The HDR mixer (see hdr_mix.h). Per pixel the long exposure's luma, weighted from its colours by
// luma_weight_red/green/blue and taken on a 14-bit scale (0-16383 above black), picks the
// exposure: below `threshold` the long one, from threshold + 2^thresh_delta on the short one, in
// between a linear mix. The long exposure's part is its level above black shifted right by
// long_exposure_shift. A threshold of 0 leaves the long exposure alone (a frame not mixed). The
// model takes each pixel's own luma: the record's radius (the neighbourhood the luma is averaged
// over) and its mixer mode are kept but change nothing here.
#include "hdr_mix.h"

#include <algorithm>
#include <cmath>

#include "zq4/dsp_cmd_fields.h"

namespace soc::dspm {
namespace {

namespace HM = dsp_wire::hdr_mixer;
namespace VH = dsp_wire::video_hdr_proc_control;

struct mixer {
    bool set = false;
    uint32_t radius = 0, w_red = 0, w_green = 0, w_blue = 0, threshold = 0, delta = 0, shift = 0;
};
mixer mx;
uint32_t slices = 0;   // the raw stack's slices of the last VIDEO_HDR_PROC_CONTROL
uint64_t gen = 0;

constexpr int FULL = 16383;   // the luma scale the threshold is on

// The mix weight of the short exposure at a long luma (Y 16-235).
int short_weight256(int luma14)
{
    const int over = luma14 - int(mx.threshold);
    if (over <= 0) return 0;
    const int band = 1 << std::min<uint32_t>(mx.delta, 14);
    return over >= band ? 256 : over * 256 / band;
}

}  // namespace

void hdr_exec(uint32_t code, const uint8_t *c)
{
    if (code == HM::code) {
        mx.set = true;
        mx.radius = dsp_field_get(c, dsp_wire::dsp_field_named(HM::fields, "radius"));
        mx.w_red = dsp_field_get(c, dsp_wire::dsp_field_named(HM::fields, "luma_weight_red"));
        mx.w_green = dsp_field_get(c, dsp_wire::dsp_field_named(HM::fields, "luma_weight_green"));
        mx.w_blue = dsp_field_get(c, dsp_wire::dsp_field_named(HM::fields, "luma_weight_blue"));
        mx.threshold = dsp_field_get(c, dsp_wire::dsp_field_named(HM::fields, "threshold"));
        mx.delta = dsp_field_get(c, dsp_wire::dsp_field_named(HM::fields, "thresh_delta"));
        mx.shift = dsp_field_get(c, dsp_wire::dsp_field_named(HM::fields, "long_exposure_shift"));
        gen++;
    } else if (code == VH::code) {
        slices = dsp_field_get(c, dsp_wire::dsp_field_named(VH::fields, "raw_slice_number"));
        gen++;
    }
}

void hdr_reset()
{
    mx = mixer{};
    slices = 0;
    gen++;
}

bool hdr_mix_on() { return mx.set && mx.threshold > 0 && slices >= 2; }
uint64_t hdr_generation() { return gen; }

void hdr_mix(std::vector<uint8_t> &lp, const std::vector<uint8_t> &sp, uint32_t w, uint32_t h)
{
    const size_t ny = size_t(w) * h, nc = size_t(w / 2) * (h / 2);
    if (lp.size() < ny + 2 * nc || sp.size() < ny + 2 * nc) return;
    uint8_t *Y = lp.data(), *U = Y + ny, *V = U + nc;
    const uint8_t *sY = sp.data(), *sU = sY + ny, *sV = sU + nc;
    const uint32_t wsum = mx.w_red + mx.w_green + mx.w_blue;
    const unsigned shift = std::min<uint32_t>(mx.shift, 8);
    std::vector<uint16_t> block_a(nc);
    for (uint32_t r = 0; r < h; r++)
        for (uint32_t x = 0; x < w; x++) {
            const size_t i = size_t(r) * w + x, ci = size_t(r / 2) * (w / 2) + x / 2;
            double luma = Y[i] - 16;
            if (wsum) {
                // The long sample's colours (BT.601 over 16-235), weighted.
                const double u = U[ci] - 128, v = V[ci] - 128;
                const double R = luma + 1.596 * v, G = luma - 0.392 * u - 0.813 * v, B = luma + 2.017 * u;
                luma = (mx.w_red * R + mx.w_green * G + mx.w_blue * B) / wsum;
            }
            const int l14 = int(std::lround(std::clamp(luma / 219.0, 0.0, 1.0) * FULL));
            const int a = short_weight256(l14);
            const int lo = (Y[i] - 16) >> shift;
            const int mixed = ((256 - a) * lo + a * (sY[i] - 16) + 128) / 256;
            // The block's chroma goes with its first sample's weight.
            if (r % 2 == 0 && x % 2 == 0) block_a[ci] = uint16_t(a);
            Y[i] = uint8_t(std::clamp(16 + mixed, 16, 235));
        }
    for (size_t ci = 0; ci < nc; ci++) {
        const int a = block_a[ci];
        U[ci] = uint8_t(((256 - a) * U[ci] + a * sU[ci] + 128) / 256);
        V[ci] = uint8_t(((256 - a) * V[ci] + a * sV[ci] + 128) / 256);
    }
}

}  // namespace soc::dspm
