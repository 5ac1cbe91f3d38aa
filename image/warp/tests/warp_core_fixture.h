// The warp core's environment and posts recorded for its tests and benchmark, and calibration
// grids made from a radial lens model.
#pragma once

#include <cmath>
#include <vector>

#include "imgwarp/warp_core.h"
#include "imgwarp/warp_table.h"

namespace warpcoretest {

inline std::vector<geo_warp_control> warps;
inline std::vector<ca_warp_control> cas;

struct fake_env {
    img_warp_ssr_win vin{0, 0, 2688, 1520, 0, 1};
    int dsp_mode = 0, op_mode = 0, still_mode = -1, busy = 0;
    UW sensor = 0, fps = 30;
    UB pipe_kind = 0;
    // The current mode's and the full view's geometry (native starts); no full view when unset.
    bool full_view = false;
    img_warp_ssr_win mode_geo{}, full_geo{};
};
inline fake_env env;

inline void install_env()
{
    img_warp_env = {
        [](img_warp_ssr_win *o) { return *o = env.vin, 0; },
        [](UW *fps, UW *lines) { return *fps = env.fps, *lines = 1600, 0; },
        []() -> UB { return env.pipe_kind; },
        [](UW *hz) { return *hz = 216000000u, 0; },
        [] { return env.dsp_mode; },
        [] { return env.op_mode; },
        [] { return env.still_mode; },
        [] { return env.busy; },
        [] { return env.sensor; },
        [](img_warp_ssr_win *m, img_warp_ssr_win *f) {
            if (!env.full_view) return -1;
            return *m = env.mode_geo, *f = env.full_geo, 0;
        },
    };
    img_warp_post = {
        [](const void *r) { return warps.push_back(*static_cast<const geo_warp_control *>(r)), 0; },
        [](const void *r) { return cas.push_back(*static_cast<const ca_warp_control *>(r)), 0; },
        [] { return UW(100); },
        [] { return 0; },
    };
}

// A calibration grid of a radial lens: the displacement at (x, y) that moves a distorted point
// back to where the straight picture has it, in 1/16 pixel.
struct lens_grid {
    img_warp_info info{};
    std::vector<H> data;
    lens_grid(UW gw, UW gh, UW tile, UW img_w, UW img_h, double k1, double k2 = 0, UW version = IMG_WARP_INFO_VERSION)
    {
        info.version = version;
        info.grid_w = gw, info.grid_h = gh, info.tile_w = info.tile_h = tile;
        info.img_w = img_w, info.img_h = img_h;
        data.resize(size_t(gw) * gh * 2);
        const double cx = img_w / 2.0, cy = img_h / 2.0, n = cx * cx + cy * cy;
        for (UW j = 0; j < gh; j++)
            for (UW i = 0; i < gw; i++) {
                const double x = double(i) * tile - cx, y = double(j) * tile - cy, r2 = (x * x + y * y) / n;
                const double f = k1 * r2 + k2 * r2 * r2;
                data[(j * gw + i) * 2] = H(std::lround(x * f * 16));
                data[(j * gw + i) * 2 + 1] = H(std::lround(y * f * 16));
            }
        info.data = UW(reinterpret_cast<uintptr_t>(data.data()));
    }
    // The float bilinear value of component c at (px, py) pixels.
    double at(int c, double px, double py) const
    {
        const double mx = double(info.grid_w - 1) * info.tile_w, my = double(info.grid_h - 1) * info.tile_h;
        px = std::fmin(std::fmax(px, 0), mx), py = std::fmin(std::fmax(py, 0), my);
        UW i = UW(px / info.tile_w), j = UW(py / info.tile_h);
        if (i >= info.grid_w - 1) i = info.grid_w - 2;
        if (j >= info.grid_h - 1) j = info.grid_h - 2;
        const double fx = px / info.tile_w - i, fy = py / info.tile_h - j;
        auto e = [&](UW a, UW b) { return double(data[(b * info.grid_w + a) * 2 + c]); };
        return (e(i, j) * (1 - fx) + e(i + 1, j) * fx) * (1 - fy) + (e(i, j + 1) * (1 - fx) + e(i + 1, j + 1) * fx) * fy;
    }
};

}  // namespace warpcoretest
