// Checkerboard charts seen through a lens with lateral colour: red and blue drawn at their own
// radial magnifications about a planted centre, edges ramped as a lens blurs them, mosaicked into
// 16-bit Bayer frames; and the DSP memory the chart analysis takes its work planes from.
#pragma once

#include <math.h>

#include <algorithm>
#include <vector>

#include "itron.h"
#include "mwsys/dsp_ops.h"

namespace cachart {

struct checker {
    int w, h;
    double pitch;              // side of a field in pixels
    double red, blue;          // radial magnifications of the red and blue images
    double cx, cy;             // the lens centre, a crossing of the chart
    UB bayer = 0;              // 0 RGGB, 1 BGGR, 2 GRBG, 3 GBRG
};

// Where a Bayer order puts red and blue: the sample at row y, column x is 'R', 'B' or 'G'.
inline char colour_at(UB bayer, int x, int y)
{
    static const char *const orders[4] = {"RGGB", "BGGR", "GRBG", "GBRG"};
    return orders[bayer & 3][2 * (y & 1) + (x & 1)];
}

// One axis of the chart through the lens's blur: +1 inside even fields, -1 inside odd ones, a
// linear ramp `blur` pixels to each side of an edge.
inline double axis(double u, double pitch, double blur)
{
    const double p = u / pitch, f = p - floor(p);
    const double d = std::min(f, 1 - f) * pitch;   // distance to the nearest edge
    const double sgn = (long(floor(p)) & 1) ? -1 : 1;
    return sgn * std::min(1.0, d / blur);
}

// The 16-bit Bayer frame in the chart's Bayer order.
inline std::vector<UH> render(const checker &k)
{
    const int pitch = (k.w + 15) & ~15;
    std::vector<UH> raw(size_t(pitch) * k.h);
    for (int y = 0; y < k.h; y++)
        for (int x = 0; x < k.w; x++) {
            const char c = colour_at(k.bayer, x, y);
            const double s = c == 'R' ? k.red : c == 'B' ? k.blue : 1.0;
            // what this channel's sample shows of the chart
            const double u = (x - k.cx) / s, v = (y - k.cy) / s;
            const double lum = 0.5 + 0.5 * axis(u, k.pitch, 3) * axis(v, k.pitch, 3);
            raw[size_t(y) * pitch + x] = UH(600 + lum * 2800);
        }
    return raw;
}

// The DSP memory: g_dsp, handed out by g_ops once registered.
inline std::vector<UB> g_dsp;
inline void dsp_buf(UW *start, UW *size)
{
    if (start) *start = UW(reinterpret_cast<uintptr_t>(g_dsp.data()));
    if (size) *size = UW(g_dsp.size());
}
inline const mw_dsp_ops g_ops = [] {
    mw_dsp_ops o{};
    o.dsp_buf_info = dsp_buf;
    return o;
}();

}  // namespace cachart
