// Mechanical-shutter calibration: each capture sets a still exposure, takes one raw frame through
// the raw-access operations the caller hands over and measures the largest line mean of the
// green samples in the centre ninth of the frame. Mode 0 compares a reference capture (electronic
// shutter) with captures at the short and long delay limit of each iris step and interpolates the
// delay at which the mechanical shutter gives the reference brightness.
#include "calib/calib_mshutter.h"

#include <stdint.h>
#include <string.h>

#include "aaa/lens.h"
#include "calib/calib_ae.h"
#include "calib/calib_capture.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "core/byteorder.h"
#include "core/print.h"
#include "mwsys/registry.h"

namespace {

constexpr int RED = 1;

struct sweep_row {
    UH exposure, shutter;
};
constexpr sweep_row SWEEP[MSH_SWEEP_ROWS] = {
    {125, 2043},  {150, 2010},  {200, 1957},  {249, 1916},  {300, 1882},  {349, 1854},
    {400, 1829},  {450, 1807},  {499, 1788},  {698, 1726},  {799, 1701},  {900, 1679},
    {998, 1660},  {1100, 1642}, {1200, 1626}, {1301, 1611}, {1398, 1598}, {1498, 1585},
    {1599, 1573}, {1697, 1562}, {1801, 1551}, {1901, 1541}, {1996, 1532},
};

// The raw-access operations of the run, copied at its start.
calib_msh_ops g_ops;
int g_lumas[MSH_CAL_MAX_TESTS];
int g_nlumas;

template <class T>
T *ptr(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

void before_capture()
{
    UB sw[8] = {};
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(sw), 0);
}

void set_delay(UW d) { lens_mshutter_set_param(d & 0xffffu); }

int capture(int selector, const ae_info &req)
{
    const int l = mshutter_cal_capture_luma(selector, &req);
    if (l < 0) log_printf("[M.SHUTTER CAL.] capture failed");
    else if (g_nlumas < MSH_CAL_MAX_TESTS) g_lumas[g_nlumas++] = l;
    return l;
}

int limit_tests(INT n) { return n > MSH_CAL_MAX_TESTS ? MSH_CAL_MAX_TESTS : n < 0 ? 0 : int(n); }
int p16(const INT *p, int i) { return int(UH(p[i])); }

int run_mode0(const INT *p, ae_info &req, UB *res)
{
    const int steps = p16(p, 3);
    log_printf("[M.SHUTTER CAL.] mode_select = %d", p16(p, 0));
    log_printf("[M.SHUTTER CAL.] shutter_index = %d", p16(p, 1));
    log_printf("[M.SHUTTER CAL.] agc_index = %d", p16(p, 2));
    log_printf("[M.SHUTTER CAL.] iris_step = %d", steps);
    // The parameter words hold at most 10 triples: a longer run would read past them.
    if (steps > MSH_CAL_MAX_STEPS) {
        log_printf_color(RED, "[M.SHUTTER CAL.] %d iris steps refused (at most %d)", steps, MSH_CAL_MAX_STEPS);
        return -1;
    }
    for (int i = 0; i < steps; i++) {
        log_printf("[M.SHUTTER CAL.] %d iris_index = %d", i, p16(p, 4 + 3 * i));
        log_printf("[M.SHUTTER CAL.] %d short delay limit = %d", i, p16(p, 5 + 3 * i));
        log_printf("[M.SHUTTER CAL.] %d longer delay limit = %d", i, p16(p, 6 + 3 * i));
    }
    req.sht = p16(p, 1);
    req.agc = p16(p, 2);
    UB info[LENS_INFO_BYTES] = {};
    lens_get_info(info);
    if (!(info[LENS_INFO_CAPS] & LENS_CAP_MSHUTTER)) {
        log_printf("[M.SHUTTER CAL.] not support Mshutter!");
        return -1;
    }
    wr_le16(res + MSH_RES_MAGIC, MSH_RESULT_MAGIC);
    wr_le16(res + MSH_RES_STEPS, UH(steps));
    wr_le16(res + MSH_RES_COUNT, rd_le16(info + LENS_INFO_MSH_COUNT));
    for (int j = 0; j < MSH_TABLE_ENTRIES; j++) {
        const UH iris = rd_le16(info + LENS_INFO_MSH_IRIS + 2 * j);
        const UH delay = rd_le16(info + LENS_INFO_MSH_DELAY + 2 * j);
        const UH min = rd_le16(info + LENS_INFO_MSH_MIN_EXPO + 2 * j);
        wr_le16(res + MSH_RES_IRIS + 2 * j, iris);
        wr_le16(res + MSH_RES_DELAY + 2 * j, delay);
        wr_le16(res + MSH_RES_MIN_EXPO + 2 * j, min);
        log_printf("[M.SHUTTER CAL.] %d iris_index = %d", j, iris);
        log_printf("[M.SHUTTER CAL.] %d delay_time = %d", j, delay);
        log_printf("[M.SHUTTER CAL.] %d min_expo_time = %d", j, min);
    }
    for (int i = 0; i < steps; i++) {
        const int iris = p16(p, 4 + 3 * i), s = p16(p, 5 + 3 * i), l = p16(p, 6 + 3 * i);
        log_printf("s_dly_tim : %d, l_dly_tim: %d", s, l);
        before_capture();
        req.iris = iris;
        lens_iris_set_index(UH(iris));
        set_delay(UW(s));
        dly_tsk(100);
        const int ty = capture(0, req);
        before_capture();
        const int by = ty < 0 ? -1 : capture(1, req);
        before_capture();
        set_delay(UW(l));
        const int dy = by < 0 ? -1 : capture(1, req);
        if (dy < 0) return -1;
        log_printf("[M.SHUTTER CAL.] darker = %d, target = %d, brighter = %d", dy, ty, by);
        int status;
        UH predicted = 0;
        if (ty < dy) {
            log_printf("[M.SHUTTER CAL.] target < darker");
            status = -2;
        } else if (ty > by) {
            log_printf("[M.SHUTTER CAL.] target > brighter");
            status = -2;
        } else {
            const int d = (l - s) * (ty - dy) * 10;
            log_printf("[M.SHUTTER CAL.] d = (Ld - Sd) * (Ty - Dy) = %d", d);
            if (by <= dy) {
                status = -3;
            } else {
                const UW dd = (UW(d) / UW(by - dy) + 5) / 10;
                log_printf("[M.SHUTTER CAL.] Dd = d / (By - Dy) = %d", int(dd));
                const int ed = l - int(dd);
                log_printf("[M.SHUTTER CAL.] Ed = (Ld - Dd) = %d", ed);
                predicted = UH(((ed + 5) / 10) * 10);
                status = 1;
            }
        }
        log_printf("[M.SHUTTER CAL.] status = %d", status);
        if (status != 1) {
            log_printf("[M.SHUTTER CAL.] error");
            continue;
        }
        for (int j = MSH_TABLE_ENTRIES - 1; j >= 0; j--) {
            if (rd_le16(info + LENS_INFO_MSH_IRIS + 2 * j) != UH(iris)) continue;
            log_printf("[M.SHUTTER CAL.] iris_index match = %d", iris);
            wr_le16(res + MSH_RES_DELAY + 2 * j, predicted);
            wr_le16(res + MSH_RES_MIN_EXPO + 2 * j, rd_le16(info + LENS_INFO_MSH_MIN_EXPO + 2 * j));
        }
    }
    return 0;
}

int run_mode1(const INT *p, ae_info &req)
{
    log_printf("[M.SHUTTER CAL.] mode_select = %d", p16(p, 0));
    log_printf("[M.SHUTTER CAL.] shutter_index = %d", p16(p, 1));
    log_printf("[M.SHUTTER CAL.] agc_index = %d", p16(p, 2));
    log_printf("[M.SHUTTER CAL.] iris_index = %d", p16(p, 3));
    req.sht = p16(p, 1);
    req.agc = p16(p, 2);
    req.iris = p16(p, 3);
    lens_iris_set_index(UH(req.iris));
    before_capture();
    const int ty = capture(0, req);
    if (ty < 0) return -1;
    log_printf("[M.SHUTTER CAL.] target lum = %d", ty);
    dly_tsk(100);
    UH d = 1000;
    for (; d <= 10000; d += 1000) {
        before_capture();
        set_delay(d);
        const int lum = capture(1, req);
        if (lum < 0) return -1;
        log_printf("[M.SHUTTER CAL.] dly = %d, lum = %d (coarse)", d, lum);
        dly_tsk(100);
        if (lum < ty) {
            log_printf("[M.SHUTTER CAL.] find delay time = %d (coarse)", d);
            break;
        }
    }
    const int coarse = d;
    for (; int(d) >= coarse - 1000; d = UH(d - 100)) {
        before_capture();
        set_delay(d);
        const int lum = capture(1, req);
        if (lum < 0) return -1;
        log_printf("[M.SHUTTER CAL.] dly = %d, lum = %d (fine)", d, lum);
        dly_tsk(100);
        if (lum > ty) {
            log_printf("[M.SHUTTER CAL.] find delay time = %d (fine)", d);
            break;
        }
        if (d < 100) break;
    }
    log_printf("[M.SHUTTER CAL.] pridict delay = %d", d);
    log_printf_color(RED, "[M.SHUTTER CAL.] exposure: shutter index = %d agc index = %d, iris index", int(req.sht), int(req.agc));
    log_printf_color(RED, "[M.SHUTTER CAL.] pridict delay limitation: upper = %d lower = %d", UH(d + 300), UH(d - 300));
    return 0;
}

void test_settings(const char *tag, int mode, int sht, int agc, int iris)
{
    log_printf("[%s test] mode_select = %d", tag, mode);
    if (sht >= 0) log_printf("[%s test] shutter_index = %d", tag, sht);
    log_printf("[%s test] agc_index = %d", tag, agc);
    log_printf("[%s test] iris_index = %d", tag, iris);
}

int run_test(const INT *p, int mode, ae_info &req)
{
    int n = 0, first = 0, end = 0, delay = 0, gap = 0;
    switch (mode) {
    case 3:
        req.sht = p16(p, 1), req.agc = p16(p, 2), req.iris = p16(p, 3), n = limit_tests(p[4]);
        test_settings("R.SHUTTER", mode, req.sht, req.agc, req.iris);
        log_printf("[R.SHUTTER test] test_number = %d", n);
        break;
    case 4:
        first = p16(p, 1), end = p16(p, 2), req.agc = p16(p, 3), req.iris = p16(p, 4);
        if (end > MSH_SWEEP_ROWS) end = MSH_SWEEP_ROWS;
        test_settings("R.SHUTTER", mode, -1, req.agc, req.iris);
        log_printf("[R.SHUTTER test] test_sh1 = %d", first);
        log_printf("[R.SHUTTER test] test_sh2 = %d", end);
        log_printf("[R.SHUTTER test] test_number = %d", end - first);
        // A first row above the end row sweeps nothing sensible: refused.
        if (first > end) {
            log_printf_color(RED, "[R.SHUTTER test] first row %d above end row %d refused", first, end);
            return -1;
        }
        break;
    case 5:
        req.sht = p16(p, 1), req.agc = p16(p, 2), req.iris = p16(p, 3), delay = p16(p, 4), n = limit_tests(p[5]);
        test_settings("M.SHUTTER", mode, req.sht, req.agc, req.iris);
        log_printf("[M.SHUTTER test] mshutter_delay = %d", delay);
        log_printf("[M.SHUTTER test] test_number = %d", n);
        break;
    default:   // 6
        req.sht = p16(p, 1), req.agc = p16(p, 2), req.iris = p16(p, 3), delay = p16(p, 4), gap = p16(p, 5);
        n = limit_tests(p[6]);
        test_settings("M.SHUTTER", mode, req.sht, req.agc, req.iris);
        log_printf("[M.SHUTTER test] mshutter_delay = %d", delay);
        log_printf("[M.SHUTTER test] mshutter_delay_gap = %d", gap);
        log_printf("[M.SHUTTER test] test_number = %d", n);
        break;
    }
    lens_iris_set_index(UH(req.iris));
    if (mode == 4) {
        for (int i = first; i < end; i++) {
            before_capture();
            req.sht = SWEEP[i].shutter;
            const int lum = capture(0, req);
            if (lum < 0) return -1;
            log_printf("[R.SHUTTER test %d] exposure = %d, shutter index = %d, lumin = %d", i, SWEEP[i].exposure,
                       SWEEP[i].shutter, lum);
            dly_tsk(100);
        }
        for (int i = first; i < end; i++)
            log_printf_color(RED, "[R.SHUTTER test %d] exposure = %d, shutter index = %d, lumin = %d", i - first,
                             SWEEP[i].exposure, SWEEP[i].shutter, g_lumas[i - first]);
        return 0;
    }
    for (int i = 0; i < n; i++) {
        before_capture();
        const UW d = UW(delay + i * gap) & 0xffffu;
        if (mode != 3) set_delay(d);
        const int lum = capture(mode == 3 ? 0 : 1, req);
        if (lum < 0) return -1;
        if (mode == 3) log_printf("[R.SHUTTER test %d] lumin = %d", i, lum);
        else if (mode == 5) log_printf("[M.SHUTTER test %d] lumin = %d", i, lum);
        else log_printf("[M.SHUTTER test %d] dly = %d, lumin = %d", i, int(d), lum);
        dly_tsk(100);
    }
    for (int i = 0; i < n; i++) {
        if (mode == 3) log_printf_color(RED, "[R.SHUTTER test %d] lumin = %d", i, g_lumas[i]);
        else if (mode == 5) log_printf_color(RED, "[M.SHUTTER test %d] lumin = %d", i, g_lumas[i]);
        else log_printf_color(RED, "[M.SHUTTER test %d] dly = %d, lumin = %d", i, int(UW(delay + i * gap) & 0xffffu), g_lumas[i]);
    }
    return 0;
}

}  // namespace

extern "C" int mshutter_cal_capture_luma(int selector, const ae_info *request)
{
    UW vin[8] = {};
    VQP_sensor_img_cmd(SIMG_CAPTURE_STATUS, 0, addr(vin));
    const int w = int(vin[0]), h = int(vin[1]);
    log_printf("[M.SHUTTER CAL.] width = %d, height = %d", w, h);
    const int x0 = (w / 3 + 1) & ~1, y0 = (h / 3 + 1) & ~1;
    log_printf("[M.SHUTTER CAL.] start_x = %d, start_y = %d", x0, y0);
    const int g = (w / 3) / 2, m = (h / 3) / 2;
    log_printf("[M.SHUTTER CAL.] Gr_pix in line = %d, Gr_line_num = %d", g, m);
    if (g == 0 || m == 0 || !g_ops.capture) return -1;   // no frame to measure
    calib_ae_set_still(request);
    dly_tsk(300);
    calib_pic_info info{};
    if (g_ops.capture(selector, &info) < 0 || info.raw_addr[0] == 0) return -1;
    log_printf("raw_info.src_raw_addr0 = 0x%X", unsigned(info.raw_addr[0]));
    const UH *raw = ptr<const UH>(info.raw_addr[0]);
    int best = 0;
    for (int k = 0; k < m; k++) {
        uint64_t sum = 0;
        const UH *r0 = raw + size_t(y0 + 2 * k) * size_t(w);
        const UH *r1 = r0 + w;
        for (int j = 0; j < g; j++) sum += r0[x0 + 2 * j] + r1[x0 + 2 * j + 1];
        const int mean = int(UH(sum / uint64_t(w / 3)));
        if (mean > best) best = mean;
    }
    if (g_ops.release) g_ops.release();
    log_printf("[M.shutter] cap_lum = %d", best);
    return best;
}

extern "C" int mshutter_cal_run(const void *arg)
{
    const UB *a = static_cast<const UB *>(arg);
    const INT *p = ptr<const INT>(rd_le32(a + MSH_ARG_PARAMS));
    const calib_msh_ops *ops = ptr<const calib_msh_ops>(rd_le32(a + MSH_ARG_OPS));
    UB *res = ptr<UB>(rd_le32(a + MSH_ARG_RESULT));
    g_nlumas = 0;
    before_capture();
    // The capture's exposure: EV index 130, iris index 1, digital gain x1 and ISO 100 (the value
    // after the gain in the exposure record), no flash.
    ae_info req{};
    req.ev = 130, req.iris = 1, req.dgain = 1024, req.iso = 100;
    g_ops = ops ? *ops : calib_msh_ops{nullptr, nullptr};
    const int mode = p ? p16(p, 0) : -1;
    switch (mode) {
    case 0: return res ? run_mode0(p, req, res) : -1;
    case 1: return run_mode1(p, req);
    case 3:
    case 4:
    case 5:
    case 6: return run_test(p, mode, req);
    default: return 0;   // modes 2 and above 6 do nothing
    }
}
