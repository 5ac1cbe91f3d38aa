// "t cal -warp_spec": a geometric-distortion (warp) table from a distortion specification (the
// real image height against the ideal one, tabulated by radius). The correction vectors of a
// 64-pixel grid, in 1/16 pixel, are written as a C header, a WARP site image and a `.warp` table
// file, and loaded into the pipeline at once; the raw-encode modes also rewrite a tuning text,
// and the keep-view-angle modes re-sample the field so that the view along the centre lines
// stays.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/sensor.h"
#include "app3/app_photo.h"
#include "app3/app_sensor.h"
#include "app3/applib.h"
#include "calib/calib_capture.h"
#include "calib/calib_warp.h"
#include "calib/tcal_codes.h"
#include "core/byteorder.h"
#include "core/heap_buf.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "shell/zelqsh.h"
#include "tcal_internal.h"

namespace {

using namespace tcal;

constexpr int TILE = 64;
constexpr UW SITE_SIZE = 65536, TABLE_OFF = 108, TABLE_AREA = SITE_SIZE - TABLE_OFF;
constexpr int MAX_POINTS = int(TABLE_AREA / 4);
constexpr int MAX_WORK_POINTS = 0x200000 / 8;   // what the 2 MB working tables of the camera hold

// Pixel vectors are kept within 2^24 (far beyond what the 16-bit table holds) so that the
// position sums of the re-sampling stay within 32 bits for any specification.
constexpr W VEC_MAX = 1 << 24;
W vec(double v, W lim) { return clamp(trunc_w(v), -lim, lim); }

enum { L_REAL, L_EXPECT, LISTS };
const char *const LIST_KEYS[LISTS] = {"real", "expect"};

struct warp_spec {
    spec_geometry g;
    double *list[LISTS];
    int count[LISTS];
    int swa_x, swa_y;
    W zoom_step;
};

void on_line(char **tok, int n, void *ctx)
{
    warp_spec &w = *static_cast<warp_spec *>(ctx);
    const char *k = tok[0];
    if (spec_geometry_line(tok, n, 0, &w.g) || spec_list_line(tok, n, LIST_KEYS, LISTS, w.list, w.count) || n < 2) return;
    if (strcmp(k, "Compensate_ratio_swa_y") == 0) {
        w.swa_y = atoi(tok[1]);
        log_printf("Compensate_ratio_swa_y %d", w.swa_y);
        if (w.swa_y > 200) log_printf("Compensate_ratio_swa_y must have be 0~200.");
    } else if (strcmp(k, "Compensate_ratio_swa_x") == 0) {
        w.swa_x = atoi(tok[1]);
        log_printf("Compensate_ratio_swa_x %d", w.swa_x);
        if (w.swa_x > 200) log_printf("Compensate_ratio_swa_x must have be 0~200.");
    } else if (strcmp(k, "zoom_step") == 0) {
        w.zoom_step = atoi(tok[1]);
    }
}

bool required_seen(const warp_spec &w)
{
    bool ok = true;
    if (!spec_sensor_present(w.g)) log_printf(" (off) Sensor parameter not found or some error"), ok = false;
    if (w.count[L_REAL] <= 0) log_printf("Real warp spec parameter not found or some error"), ok = false;
    if (w.count[L_EXPECT] <= 0) log_printf("Expect warp spec parameter not found or some error"), ok = false;
    if (!w.g.comp_seen) log_printf("Compensate_ratio parameter not found or some error"), ok = false;
    if (!w.g.r_ratio_seen) log_printf("R_ratio parameter not found or some error"), ok = false;
    return ok;
}

// A grid of (x, y) vectors in raster order.
struct grid {
    W *v;
    int w, h;
    W &x(int row, int col) { return v[2 * (row * w + col)]; }
    W &y(int row, int col) { return v[2 * (row * w + col) + 1]; }
};

struct geometry {
    int gw, gh;           // extended grid during the computation
    int ext_x, ext_y;
    W ox, oy, cx, cy;
};

// Step 5: the radial correction vectors, in pixels (t1) and in 1/16 pixel (t2).
int radial(const warp_spec &w, const geometry &g, const double *offset, grid &t1, grid &t2)
{
    for (int j = 0; j < g.gh; j++) {
        for (int i = 0; i < g.gw; i++) {
            const double x = double(TILE * i - g.ox), y = double(TILE * j - g.oy);
            const double r = sqrt(x * x + y * y), q = w.g.r_ratio * r / 100;
            t1.x(j, i) = t1.y(j, i) = t2.x(j, i) = t2.y(j, i) = 0;
            if (q == 0) continue;
            double d = 0;
            int k = 0;
            if (!calib_spec_interp(w.list[L_EXPECT], offset, w.count[L_EXPECT], q, &d, &k)) {
                log_printf("Not found interval for r %f, b %f, x %d, y %d, i %d", q, w.list[L_EXPECT][k], i, j, k);
                return -1;
            }
            const double c = w.g.comp;
            t1.x(j, i) = vec(-d * (x / r) * c / 100, VEC_MAX);
            t1.y(j, i) = vec(-d * (y / r) * c / 100, VEC_MAX);
            t2.x(j, i) = vec(-d * (x / r) * 16 * c / 100, 16 * VEC_MAX);
            t2.y(j, i) = vec(-d * (y / r) * 16 * c / 100, 16 * VEC_MAX);
        }
    }
    return 0;
}

// Step 6: the horizontal component re-sampled at the rows' mapped positions.
void resample_rows(const geometry &g, grid &t1, grid &t2)
{
    for (int t = 0; t < g.gh; t++) {
        const W yt = t * TILE;
        for (int u = 0; u < g.gw; u++) {
            int v = 1;
            while (v < g.gh && !(yt < t1.y(v, u) + v * TILE)) v++;
            bool done = false;
            if (v < g.gh) {
                const W y0 = t1.y(v - 1, u) + (v - 1) * TILE, y1 = t1.y(v, u) + v * TILE;
                if (yt >= y0) {
                    const double s = (double(yt - y0) / double(y1 - y0) + (v - 1)) * TILE;
                    const int a = int(s) / TILE;
                    if (s <= double(g.gh * TILE) && a + 1 < g.gh) {
                        t2.x(t, u) = trunc_w(16 * (t1.x(a, u) + (s - a * TILE) * (t1.x(a + 1, u) - t1.x(a, u)) / TILE));
                        done = true;
                    }
                }
            }
            if (!done) t2.x(t, u) = 16 * t1.x(t, u);
        }
    }
}

bool not_monotonic(W v, W w) { return v >= 1 ? v < w : (v < 0 && w < v); }

// Step 7: the horizontal component of each column continued from inside where it turns at the
// top and bottom edges.
void repair_edges(const geometry &g, grid &t2)
{
    for (int t = 0; t < g.gw; t++) {
        auto R = [&](int k) {
            const double dx = double(t * TILE - g.ox), dy = double(k * TILE - g.oy);
            return static_cast<long long>(static_cast<int>(sqrt(dx * dx + dy * dy)));
        };
        auto extend = [&](int k, int n1, int n2) {
            const long long den = R(n1) - R(n2);
            const long long a = t2.x(n1, t), b = t2.x(n2, t);
            t2.x(k, t) = den != 0 ? clamp(a + (a - b) * (R(k) - R(n1)) / den, -16 * VEC_MAX, 16 * VEC_MAX) : W(a);
        };
        for (int n = 0; n < g.gh / 2; n++) {
            if (n + 2 < g.gh && not_monotonic(t2.x(n, t), t2.x(n + 1, t))) {
                for (int k = n; k >= 0; k--) extend(k, k + 1, k + 2);
                break;
            }
        }
        for (int i = g.gh - 1; i >= g.gh / 2 + 1; i--) {
            if (i >= 2 && not_monotonic(t2.x(i, t), t2.x(i - 1, t))) {
                for (int k = i; k < g.gh; k++) extend(k, k - 1, k - 2);
                break;
            }
        }
    }
}

// The first column u >= 1 of row `row` whose mapped position lies beyond X, and the fraction f
// of the tile between u - 1 and u; false when there is none.
bool column_of(grid &t1, const geometry &g, int row, W X, double FY, int *u_out, double *f_out)
{
    int u = 0;
    while (u < g.gw && !(X < t1.x(row, u) + u * TILE)) u++;
    if (u < 1 || u >= g.gw || row + 1 >= g.gh) return false;
    auto P = [&](int k) { return t1.x(row, k) + double(t1.x(row + 1, k) - t1.x(row, k)) * FY / TILE + k * TILE; };
    const double den = P(u) - P(u - 1);
    if (den == 0) return false;
    *u_out = u;
    *f_out = TILE * (P(u) - X) / den;
    return true;
}

// Step 8: the keep-view-angle re-sampling onto the final grid (out, final size).
void keep_view_angle(const warp_spec &w, const geometry &g, grid &t1, grid &t2, grid &out)
{
    for (int j = 0; j < g.gh; j++)
        for (int i = 0; i < g.gw; i++) {
            t1.x(j, i) = t2.x(j, i) >> 4;
            t1.y(j, i) = t2.y(j, i) >> 4;
        }
    const int hr = g.cy / TILE + g.ext_y, hc = g.cx / TILE + g.ext_x;
    const double FY = double(g.oy - hr * TILE), FX = double(g.ox - hc * TILE);
    for (int c = g.ext_x; c < g.gw - g.ext_x; c++) {
        int u = 0;
        double f = 0;
        const bool found = column_of(t1, g, hr, c * TILE, FY, &u, &f);
        const double base = f - TILE * (u - c);
        for (int i = g.ext_y; i < g.gh - g.ext_y; i++) {
            if (!found) {
                out.x(i - g.ext_y, c - g.ext_x) = 16 * t1.x(i, c);   // kept unsampled
                continue;
            }
            const double val = t1.x(i, u) + double(t1.x(i, u - 1) - t1.x(i, u)) * f / TILE;
            out.x(i - g.ext_y, c - g.ext_x) = trunc_w(16 * (val - base) * w.swa_x / 100);
        }
    }
    for (int r = g.ext_y; r < g.gh - g.ext_y; r++) {
        const W Y = r * TILE;
        int e = 0;
        while (e < g.gh && !(Y < t1.y(e, hc) + e * TILE)) e++;
        bool found = e >= 1 && e < g.gh && hc + 1 < g.gw;
        double gfrac = 0;
        if (found) {
            auto Q = [&](int k) { return t1.y(k, hc) + double(t1.y(k, hc + 1) - t1.y(k, hc)) * FX / TILE + k * TILE; };
            const double den = Q(e) - Q(e - 1);
            found = den != 0;
            if (found) gfrac = TILE * (Q(e) - Y) / den;
        }
        const double base_y = gfrac - TILE * (e - r);
        for (int c = g.ext_x; c < g.gw - g.ext_x; c++) {
            int u = 0;
            double f = 0;
            if (!found || !column_of(t1, g, hr, c * TILE, FY, &u, &f)) {
                out.y(r - g.ext_y, c - g.ext_x) = 16 * t1.y(r, c);   // kept unsampled
                continue;
            }
            const double A = t1.y(e, u) + double(t1.y(e - 1, u) - t1.y(e, u)) * gfrac / TILE;
            const double B = t1.y(e, u - 1) + double(t1.y(e - 1, u - 1) - t1.y(e, u - 1)) * gfrac / TILE;
            const double val = A + (B - A) * f / TILE;
            out.y(r - g.ext_y, c - g.ext_x) = trunc_w(16 * (val - base_y) * w.swa_y / 100);
        }
    }
}

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

int write_header(const W *H, const UB *table, int gw, int gh)
{
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, "e:\\warp_by_spec.h");
    out_file f;
    if (!f.open(path, "ff_fopen %s fail.", path)) return -1;
    table_header_text(f, "calib_warp_header_spec", H);
    for (int comp = 0; comp < 2; comp++) {
        f.printf("s16 calib_warp_table_spec %s [GRID_W * GRID_H *2] =\n{\n", comp == 0 ? "horizontal" : "vertical");
        for (int j = 0; j < gh; j++) {
            for (int i = 0; i < gw; i++) f.printf(" %5d, ", int(int16_t(rd_le16(table + 4 * (j * gw + i) + 2 * comp))));
            f.put("\n", 1);
        }
        f.printf("};\n");
    }
    return f.close();
}

int write_site(const W *H, const UB *table, W zoom_step)
{
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, "e:\\warp_cal.bin");
    out_file f;
    if (!f.open(path, "ff_fopen %s fail.", path)) return -1;
    UB head[TABLE_OFF] = {};
    table_site_head(head, H);
    wr_le16(head + 40, 10000);
    wr_le16(head + 42, 10000);
    wr_le16(head + 44, UW(zoom_step));
    f.put(head, sizeof head);
    f.put(table, TABLE_AREA);
    return f.close();
}

int write_warp_file(const char *path, const W *H, const UB *table)
{
    out_file f;
    if (!f.open(path, "ff_fopen %s fail.", path)) return -1;
    UB words[64];
    for (int i = 0; i < 16; i++) wr_le32(words + 4 * i, UW(H[i]));
    f.put(words, sizeof words);
    f.put(table, TABLE_AREA);
    return f.close();
}

// Step 12: the table into the pipeline; the last load's result.
int load(const W *H, const UB *table)
{
    UW dev[12] = {};
    sensor_dev_get(0, SENSOR_CMD_DEV_GET_HW_SPEC, nullptr, dev);
    warp_pair pair{addr(H), addr(table), {}};
    UW rec[5] = {0, addr(&pair), 0, 0x10000, 0};
    VQP_img_algo_cmd(IMG_WARP_ENABLE, 0, 0);
    if (dev[1] == 2)
        VQP_img_algo_cmd(IMG_WARP_LOAD_DUAL, addr(rec), addr(rec));
    else
        VQP_img_algo_cmd(IMG_WARP_LOAD, addr(rec), 0);
    rec[0] = 1;
    VQP_img_algo_cmd(IMG_WARP_ENABLE, 1, 0);
    return VQP_img_algo_cmd(IMG_WARP_LOAD, addr(rec), 0);
}

// The distorted test raw: a white still with a small black square at every half-tile point of
// the ideal grid, each square where the lens of the specification shows it (the expected radius
// taken back to the real one), written to "d:\warp.raw". 0, or -1.
int distorted_raw(const warp_spec &w, const cal_spec_sensor &s)
{
    W x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    const UW entry = UW(app_sensor_get_mode_entry(app_photo_get_still_param_b(), app_photo_get_still_param_a()));
    still_geo(SIMG_GEO_SEL_MODE, entry, &x1, &y1);
    still_geo(SIMG_GEO_SEL_STILL, SIMG_GEO_STILL_WORD, &x2, &y2);
    const W DX = x2 - x1, DY = y2 - y1;
    log_printf("width = %d height = %d ", int(s.img_w), int(s.img_h));
    const UB keep_mode = app_get_capture_mode(), keep_raw = app_photo_get_raw_capture();
    app_set_capture_mode(2);
    app_photo_set_raw_capture(1);
    calib_pic_info info{};
    int r = calib_preview_to_capture(CALCAP_RAW, nullptr);
    app_photo_set_raw_capture(keep_raw);
    if (r >= 0) r = calib_get_raw_info(&info);
    int buf = 0;
    while (buf < CALCAP_RAW_BUFS - 1 && info.raw_addr[buf] == CALCAP_NO_BUF) buf++;
    UH *raw = r < 0 || info.raw_addr[buf] == CALCAP_NO_BUF ? nullptr
                                                          : reinterpret_cast<UH *>(static_cast<uintptr_t>(info.raw_addr[buf]));
    if (raw == nullptr) {
        log_printf_color(COLOR_RED, "Warp_by_spec: the raw capture failed");
        app_set_capture_mode(keep_mode);
        calib_back_to_preview();
        return -1;
    }
    // The picture is the captured frame; its rows lie at the capture's pitch.
    const int pw = info.raw_width, ph = info.raw_height;
    const int pitch = info.raw_pitch >= 2 * pw ? info.raw_pitch / 2 : pw;
    for (int y = 0; y < ph; y++) memset(raw + size_t(y) * pitch, 0xff, size_t(pw) * 2);
    const int n = w.count[L_EXPECT];
    double R = 0;
    for (int y = 0; y <= s.img_h; y += TILE / 2)
        for (int x = 0; x < s.img_w; x += TILE / 2)
            for (int dy = -5; dy <= 5; dy++)
                for (int dx = -5; dx <= 5; dx++) {
                    const double px = x - s.cx + dx, py = y - s.cy + dy, rho = sqrt(px * px + py * py);
                    double real = 0;
                    int k = 0;
                    // beyond the curve's first point the previous radius stands
                    if (calib_spec_interp(w.list[L_EXPECT], w.list[L_REAL], n, rho, &real, &k))
                        R = real > 0 ? double(UW(trunc_w(real))) : 0;   // whole pixels
                    const double f = rho > 0 ? R / rho : 0;
                    const W tx = trunc_w(f * px) + s.cx + DX, ty = trunc_w(f * py) + s.cy + DY;
                    if (tx >= 0 && tx < pw && ty >= 0 && ty < ph) raw[size_t(ty) * pitch + size_t(tx)] = 0;
                }
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, "d:\\warp.raw");
    out_file f;
    int result = -1;
    if (f.open(path, "ff_fopen %s fail.", path)) {
        for (int y = 0; y < ph; y++) f.put(raw + size_t(y) * pitch, UW(pw) * 2);
        result = f.close();
    }
    app_set_capture_mode(keep_mode);
    calib_back_to_preview();
    return result;
}

int fail()
{
    log_printf_color(COLOR_RED, "Warp_by_spec  NOT succeed!");
    log_printf_color(COLOR_BLUE, "Warp_by_spec End.");
    return -1;
}

}  // namespace

extern "C" int test_cal_warp_spec(void *env, int argc, char **argv)
{
    zelqsh_env *sh = static_cast<zelqsh_env *>(env);
    static const char usage[] = "t cal -warp_spec: Generate WARP calibration table\nt cal -warp_spec [raw encode text flag] "
                                "[filename spec] [raw_input filename ] [raw_output filename] \n";
    heap_buf lists(LISTS * CAL_SPEC_LIST * sizeof(double) + CAL_SPEC_LIST * sizeof(double));
    if (lists.p == nullptr) return -1;
    if (argc != 4 && argc != 6) {
        zelqsh_printf(sh, "%s", usage);
        return -1;
    }
    const int flag = atoi(argv[2]);
    if (flag != 0 && flag != 1 && flag != 20 && flag != 21 && flag != 99) {
        zelqsh_printf(sh, "[raw encode text flag] = \nidea WARP ==>  0: raw encode disable , 1: raw encode enable, 99: "
                          "generate the raw with distortion \nkeep view angle WARPP (keep x & y )==> 20 raw encode disable, "
                          "21:  raw encode enable \nt cal -warp_spec [raw encode text flag] [filename spec] [raw_input "
                          "filename ] [raw_output filename] \n");
        return -1;
    }
    const bool raw_encode = flag == 1 || flag == 21, keep_view = flag == 20 || flag == 21;
    if (raw_encode && argc != 6) {
        zelqsh_printf(sh, "%s", usage);
        return -1;
    }
    if (raw_encode) {
        char hor[CAL_SPEC_LINE], ver[CAL_SPEC_LINE];
        calib_spec_card_path(hor, "e:\\warp_by_spec_hor.bin");
        calib_spec_card_path(ver, "e:\\warp_by_spec_ver.bin");
        const cal_tuning_rule rules[] = {
            {"aaa_function.ae_op", "0"},
            {"aaa_function.awb_op", "0"},
            {"aaa_function.af_op", "0"},
            {"aaa_function.adj_op", "0"},
            {"warp_compensation.enable", "1"},
            {"warp_compensation.warp_control", "1"},
            {"warp_compensation.warp_horizontal_table_path", hor},
            {"warp_compensation.warp_vertical_table_path", ver},
        };
        if (calib_tuning_rewrite(argv[4], argv[5], rules, int(sizeof rules / sizeof rules[0])) == -1) return fail();
    }

    warp_spec w{};
    w.g.s.img_w = CAL_SPEC_DEF_W, w.g.s.img_h = CAL_SPEC_DEF_H, w.g.s.scale = CAL_SPEC_DEF_SCALE;
    w.swa_x = w.swa_y = 100;
    for (int l = 0; l < LISTS; l++) w.list[l] = reinterpret_cast<double *>(lists.p) + l * CAL_SPEC_LIST;
    double *offset = reinterpret_cast<double *>(lists.p) + LISTS * CAL_SPEC_LIST;
    if (spec_read(argv[3], on_line, &w) != 0) return fail();
    if (!required_seen(w)) return fail();
    if (w.count[L_REAL] != w.count[L_EXPECT]) {
        log_printf("Real spec index num (%d) != Expect spec index num (%d)", w.count[L_REAL], w.count[L_EXPECT]);
        return fail();
    }
    const cal_spec_sensor &s = spec_image(w.g);
    W start_x = s.start_x, start_y = s.start_y;
    if (!w.g.off_cal_seen) still_geo(SIMG_GEO_SEL_STILL, SIMG_GEO_STILL_WORD, &start_x, &start_y);
    const int n = w.count[L_EXPECT];
    for (int k = 0; k < n; k++) {
        w.list[L_REAL][k] /= s.scale;
        w.list[L_EXPECT][k] /= s.scale;
        offset[k] = w.list[L_EXPECT][k] - w.list[L_REAL][k];
    }

    geometry g{};
    g.gw = (s.img_w + TILE - 1) / TILE + 1, g.gh = (s.img_h + TILE - 1) / TILE + 1;
    g.cx = s.cx, g.cy = s.cy;
    const int final_w = g.gw, final_h = g.gh;
    if (keep_view) {
        const double diag = sqrt(double(s.img_w) * s.img_w + double(s.img_h) * s.img_h);
        const double E = w.list[L_EXPECT][n - 1];
        const double M = E * s.img_w / diag, N = E * s.img_h / diag;
        if (!(M >= 0 && M < 1e6 && N >= 0 && N < 1e6)) {
            log_printf_color(COLOR_RED, "Warp_by_spec: the expected radii do not fit the image");
            return fail();
        }
        g.ext_x = ((int(M) >> 1) / TILE) * 2;
        g.ext_y = ((int(N) >> 1) / TILE) * 2;
        g.gw += 2 * g.ext_x, g.gh += 2 * g.ext_y;
    }
    g.ox = TILE * g.ext_x + g.cx, g.oy = TILE * g.ext_y + g.cy;
    if (final_w > 255 || final_h > 255 || final_w * final_h > MAX_POINTS || g.gw * g.gh > MAX_WORK_POINTS) {
        log_printf_color(COLOR_RED, "Warp_by_spec: a %d x %d grid does not fit the warp table", g.gw, g.gh);
        return fail();
    }

    const UW work = UW(g.gw * g.gh) * 8;
    heap_buf b1(work), b2(work), b3(UW(final_w * final_h) * 8), out(TABLE_AREA);
    if (b1.p == nullptr || b2.p == nullptr || b3.p == nullptr || out.p == nullptr) return fail();
    grid t1{reinterpret_cast<W *>(b1.p), g.gw, g.gh}, t2{reinterpret_cast<W *>(b2.p), g.gw, g.gh};
    grid fin{reinterpret_cast<W *>(b3.p), final_w, final_h};
    if (radial(w, g, offset, t1, t2) != 0) return fail();
    resample_rows(g, t1, t2);
    repair_edges(g, t2);
    if (keep_view) {
        keep_view_angle(w, g, t1, t2, fin);
    } else {
        memcpy(fin.v, t2.v, work);
    }
    memset(out.p, 0, TABLE_AREA);
    for (int i = 0; i < final_w * final_h; i++) {
        wr_le16(out.p + 4 * i, UW(clamp(fin.v[2 * i], -32768, 32767)));
        wr_le16(out.p + 4 * i + 2, UW(clamp(fin.v[2 * i + 1], -32768, 32767)));
    }
    if (flag == 99 && distorted_raw(w, s) != 0) return fail();

    const W H[16] = {W(WARP_SITE_VERSION), final_w, final_h, TILE, TILE, s.img_w, s.img_h, start_x, start_y, s.img_w, s.img_h,
                     2, 1, 0, 0, 0};
    char warp_path[CAL_SPEC_LINE];
    calib_spec_card_path(warp_path, "e:\\warp_by_spec.warp");
    if (write_header(H, out.p, final_w, final_h) != 0 || write_site(H, out.p, w.zoom_step) != 0 ||
        write_warp_file(warp_path, H, out.p) != 0)
        return fail();

    const int r = load(H, out.p);
    const bool off = w.g.off_raw_seen;
    const UW raw[4] = {off ? UW(w.g.raw[0]) : UW(s.img_w), off ? UW(w.g.raw[1]) : UW(s.img_h),
                       off ? UW(w.g.raw[2]) : UW(start_x), off ? UW(w.g.raw[3]) : UW(start_y)};
    const UW block[10] = {addr(out.p), UW(final_w), UW(final_h), TILE, TILE, raw[0], raw[1], raw[2], raw[3], w.g.off_cal_seen ? 1u : 0u};
    const int applied = calib_warp_apply_file(warp_path, block, raw_encode ? 1 : 0, 0);
    log_printf_color(COLOR_BLUE, "Warp_by_spec succeed.");
    const int result = r < 0 ? r : applied < 0 ? -1 : r;
    if (result == -1) log_printf_color(COLOR_RED, "Warp_by_spec  NOT succeed!");
    log_printf_color(COLOR_BLUE, "Warp_by_spec End.");
    return result;
}
