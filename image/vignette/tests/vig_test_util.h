// What the vignette and FPN tests share: a sensor-image manager of the test's own that forwards
// the vignette core's commands and answers the window queries from the test's values, a lens
// shading model and the 10-bit packer of the calibration storages.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <mwsys/registry.h>

#include "imgvig/fpn.h"
#include "imgvig/vignette.h"

namespace vigtest {

struct sensor_window {
    UW x, y, w, h, factor;
};
struct fake_sensor {
    sensor_window cal{0, 0, 2688, 1520, 1};   // kind 2 (the calibration window and the FPN modes)
    sensor_window cur{0, 0, 2688, 1520, 1};   // the current window (kinds 0 and 1)
    int s3d_result = -1;
    vig_s3d_geo s3d{};
    UB dual = 0;
    std::vector<UW> calls;
};
inline fake_sensor &sensor()
{
    static fake_sensor s;
    return s;
}

inline int fake_cmd(UW cmd, UW p1, UW p2)
{
    fake_sensor &s = sensor();
    s.calls.push_back(cmd);
    if (cmd >= VIG_CMD_UPDATE && cmd <= VIG_CMD_SET_RATIO) return img_vignette_core_cmd(cmd, p1, p2);
    switch (cmd) {
    case VIG_SIMG_GET_RECORD:   // the manager's copy of the last IDSP record: none yet
        *reinterpret_cast<idsp_vignette *>(uintptr_t(p2)) = idsp_vignette{};
        return 0;
    case VIG_SIMG_GEO: {
        const UW *q = reinterpret_cast<const UW *>(uintptr_t(p2));
        UW *out = reinterpret_cast<UW *>(uintptr_t(q[2]));
        const sensor_window &w = q[0] == 2 ? s.cal : s.cur;
        const UW f = w.factor;
        const UW o[7] = {w.x, w.y, w.w, w.h, 0, f << 24 | 1u << 16 | f << 8 | 1u, 0};
        memcpy(out, o, sizeof o);
        return 0;
    }
    case VIG_SIMG_S3D_GEO:
        if (s.s3d_result == 0) *reinterpret_cast<vig_s3d_geo *>(uintptr_t(p2)) = s.s3d;
        return s.s3d_result;
    case VIG_SIMG_DUAL: *reinterpret_cast<UB *>(uintptr_t(p1)) = s.dual; return 0;
    default: return -1;
    }
}

inline int fake_init() { return 0; }
inline const mw_component_ops fake_ops = {fake_init, nullptr, nullptr, nullptr, nullptr, fake_cmd, nullptr};

// A fresh registry with the test's sensor-image manager; the cores at power-on.
inline void install_sensor()
{
    sensor() = fake_sensor{};
    mw_registry_reset();
    int idx = -1;
    mw_role_register(MW_ROLE_SENSOR_IMG, &fake_ops, &idx);
    img_vignette_core_reset();
    img_vignette_reset();
    img_fpn_reset();
}

// The lens's relative illumination at map point (col, row) of colour c: a radial fall-off to
// about 60 % in the corners, a little different per colour.
inline double shading(int c, double col, double row)
{
    const double dx = (col - 32.0) / 32.0, dy = (row - 24.0) / 24.0;
    const double r2 = (dx * dx + dy * dy) / 2.0;
    static const double fall[4] = {0.40, 0.38, 0.38, 0.42};
    return 1.0 - fall[c] * r2;
}

// The 10-bit gains of a storage compensating the model, gain shift `shift`.
inline std::vector<UH> model_gains(int c, int shift)
{
    std::vector<UH> g(VIG_MAP_TABLE, UH(128u << shift));
    for (int r = 0; r < VIG_MAP_H; r++)
        for (int k = 0; k < VIG_MAP_W; k++) {
            const double v = double(128u << shift) / shading(c, k, r);
            g[size_t(r * VIG_MAP_W + k)] = UH(std::lround(v > 1023 ? 1023 : v));
        }
    return g;
}

inline void pack10(const UH *g, UB *out, int n)
{
    memset(out, 0, size_t(n / 8 * 10));
    for (int i = 0; i < n; i++)
        for (int b = 0; b < 10; b++)
            if ((g[i] >> b) & 1u) {
                const int bit = (i / 8) * 80 + (i % 8) * 10 + b;
                out[bit >> 3] = UB(out[bit >> 3] | 1u << (bit & 7));
            }
}

inline void make_storage(vig_cal_storage &s, int shift, const vig_geo &win, const std::vector<UH> (&g)[4])
{
    memset(&s, 0, sizeof s);
    s.valid = 1;
    s.gain_shift = UB(shift);
    s.window = win;
    for (int c = 0; c < 4; c++) pack10(g[c].data(), s.packed[c], VIG_MAP_TABLE);
}

inline UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

}  // namespace vigtest
