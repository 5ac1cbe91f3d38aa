// The CA generators' shared model: the per-point vectors and sums, the method choice, the scale
// factors and stored field of each method, and the load of a table into the pipeline.
#include <stdint.h>

#include "calib/calib_ca.h"
#include "calib/tcal_codes.h"
#include "mwsys/registry.h"
#include "tcal_internal.h"

namespace tcal {

void ca_point_set(ca_point *p, double x, double y, double r, double R, double B, bool mean, ca_sums *S)
{
    *p = ca_point{};
    if (r > 0) {
        p->rx = -R * (x / r) * 16, p->ry = -R * (y / r) * 16;
        p->bx = -B * (x / r) * 16, p->by = -B * (y / r) * 16;
    }
    S->rb += p->rx * p->bx + p->ry * p->by;
    S->rr += p->rx * p->rx + p->ry * p->ry;
    S->bb += p->bx * p->bx + p->by * p->by;
    if (mean) {
        const double mx = (p->rx + p->bx) / 2, my = (p->ry + p->by) / 2;
        S->rm += p->rx * mx + p->ry * my;
        S->bm += p->bx * mx + p->by * my;
        S->mm += mx * mx + my * my;
    }
}

int ca_auto_method(const ca_point *pt, int n, const ca_sums &S, double zero_ratio)
{
    auto ratio = [zero_ratio](double a, double b) { return b != 0 ? a / b : zero_ratio; };
    const double k1 = ratio(S.rb, S.bb), k2 = ratio(S.rb, S.rr), k3 = ratio(S.rm, S.mm), k4 = ratio(S.bm, S.mm);
    double E[6] = {};
    for (int i = 0; i < n; i++) {
        const ca_point &p = pt[i];
        const double mx = (p.rx + p.bx) / 2, my = (p.ry + p.by) / 2;
        E[1] += p.rx * p.rx + p.ry * p.ry;
        E[2] += p.bx * p.bx + p.by * p.by;
        E[3] += (k1 * p.bx - p.rx) * (k1 * p.bx - p.rx) + (k1 * p.by - p.ry) * (k1 * p.by - p.ry);
        E[4] += (k2 * p.rx - p.bx) * (k2 * p.rx - p.bx) + (k2 * p.ry - p.by) * (k2 * p.ry - p.by);
        E[5] += (k3 * mx - p.rx) * (k3 * mx - p.rx) + (k3 * my - p.ry) * (k3 * my - p.ry) +
                (k4 * mx - p.bx) * (k4 * mx - p.bx) + (k4 * my - p.by) * (k4 * my - p.by);
    }
    int m = 1;
    for (int i = 2; i <= 5; i++)
        if (E[i] < E[m]) m = i;
    return m;
}

void ca_method_scales(int method, const ca_sums &S, int *red, int *blue)
{
    int r = -256, b = -256;
    switch (method) {
    case 1: r = 0; break;
    case 2: b = 0; break;
    case 3: r = S.bb != 0 ? trunc_w(-256 * S.rb / S.bb) : 0; break;
    case 4: b = S.rr != 0 ? trunc_w(-256 * S.rb / S.rr) : 0; break;
    default:
        r = S.mm != 0 ? trunc_w(-256 * S.rm / S.mm) : 0;
        b = S.mm != 0 ? trunc_w(-256 * S.bm / S.mm) : 0;
        break;
    }
    *red = r, *blue = b;
}

void ca_stored_field(const ca_point &p, int method, double *h, double *v)
{
    if (method == 1 || method == 3)
        *h = p.bx, *v = p.by;
    else if (method == 2 || method == 4)
        *h = p.rx, *v = p.ry;
    else
        *h = (p.rx + p.bx) / 2, *v = (p.ry + p.by) / 2;
}

int ca_pipeline_load(const W *H, const void *copy, const W *win, UB *report)
{
    auto addr = [](const void *q) { return static_cast<UW>(reinterpret_cast<uintptr_t>(q)); };
    VQP_sensor_img_cmd(SIMG_STILL_WINDOW, 1, addr(win));
    UW zoom[8] = {1, 0xffff, 0xffff, 0, 0, 0, 0, 0};
    VQP_sensor_img_cmd(SIMG_STILL_ZOOM, addr(zoom), 0);
    ca_pair pair{addr(H), addr(copy), {}};
    UW rec[5] = {0, addr(&pair), addr(&pair), 0x10000, 0};
    VQP_img_algo_cmd(IMG_CA_ENABLE, 0, 0);
    VQP_img_algo_cmd(IMG_CA_LOAD, addr(rec), 0);
    rec[0] = 1;
    VQP_img_algo_cmd(IMG_CA_ENABLE, 1, 0);
    VQP_img_algo_cmd(IMG_CA_LOAD, addr(rec), 0);
    UW size[3] = {1, UW(H[5]), UW(H[6])};
    VQP_sensor_img_cmd(SIMG_STILL_SIZE, addr(size), 0);
    VQP_sensor_img_cmd(SIMG_STILL_MODE, 2, 0);
    return VQP_sensor_img_cmd(SIMG_CA_REPORT, 2, addr(report));
}

}  // namespace tcal
