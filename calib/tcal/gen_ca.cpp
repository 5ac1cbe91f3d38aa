// "t cal -gen_ca": a chromatic-aberration table from a lateral-colour specification (the red and
// the blue image's offset from the green one against the ideal image height). The red and blue
// correction vectors are computed at every grid point; one vector field is stored with two signed
// scale factors that derive red and blue from it, chosen by least squares or as the
// specification asks. Written as the CA site image, a C header, and the two hardware tables the
// pipeline derives from it; optionally a tuning text rewritten for a raw-encode run.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "calib/calib_ca.h"
#include "calib/tcal_codes.h"
#include "core/byteorder.h"
#include "core/heap_buf.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "shell/zelqsh.h"
#include "tcal_internal.h"

namespace {

using namespace tcal;

constexpr int TILE = 128;
constexpr UW SITE_SIZE = 65536, TABLE_OFF = 108;
constexpr int MAX_POINTS = int((SITE_SIZE - TABLE_OFF) / 4);

enum { L_EXPECT, L_RED, L_BLUE, LISTS };
const char *const LIST_KEYS[LISTS] = {"expect", "redline", "blueline"};

struct ca_spec {
    spec_geometry g;
    double *list[LISTS];
    int count[LISTS];
    int method;
    bool method_seen;
    W zoom_step, distance, aperture;
};

int int_value(char **tok, int n) { return n >= 2 ? atoi(tok[1]) : 0; }

void on_line(char **tok, int n, void *ctx)
{
    ca_spec &c = *static_cast<ca_spec *>(ctx);
    const char *k = tok[0];
    if (spec_geometry_line(tok, n, 1, &c.g) || spec_list_line(tok, n, LIST_KEYS, LISTS, c.list, c.count) || n < 2) return;
    if (strcmp(k, "method") == 0) {
        c.method = int_value(tok, n), c.method_seen = true;
    } else if (strcmp(k, "zoom_step") == 0) {
        c.zoom_step = int_value(tok, n);
    } else if (strcmp(k, "distance") == 0) {
        c.distance = int_value(tok, n);
    } else if (strcmp(k, "aperture") == 0) {
        c.aperture = int_value(tok, n);
    }
}

bool required_seen(ca_spec &c)
{
    bool ok = true;
    if (!spec_sensor_present(c.g)) log_printf("Sensor parameter not found or some error"), ok = false;
    if (!c.method_seen) log_printf("Method parameter not found or some error"), ok = false;
    if (!c.g.comp_seen) log_printf("Compensate_ratio parameter not found or some error"), ok = false;
    if (!c.g.r_ratio_seen) log_printf("R_ratio parameter not found or some error"), ok = false;
    if (c.count[L_EXPECT] <= 0) log_printf("Expect parameter not found or some error"), ok = false;
    if (c.count[L_RED] <= 0) log_printf("Redline_flag parameter not found or some error"), ok = false;
    if (c.count[L_BLUE] <= 0) log_printf("Blueline parameter not found or some error"), ok = false;
    return ok;
}

// The red and blue vectors of every grid point: 0, or -1 when a radius lies outside the curves.
int vectors(const ca_spec &c, const cal_spec_sensor &s, int gw, int gh, ca_point *pt, ca_sums *S)
{
    *S = ca_sums{};
    for (int j = 0; j < gh; j++) {
        for (int i = 0; i < gw; i++) {
            const double x = double(TILE * i - s.cx), y = double(TILE * j - s.cy);
            const double r = sqrt(x * x + y * y);
            const double q = c.g.r_ratio * r / 100;
            double R = 0, B = 0;
            int k = 0;
            if (!calib_spec_interp(c.list[L_EXPECT], c.list[L_RED], c.count[L_EXPECT], q, &R, &k) ||
                !calib_spec_interp(c.list[L_EXPECT], c.list[L_BLUE], c.count[L_EXPECT], q, &B, &k)) {
                log_printf("Not found interval for r %f, b %f, x %d, y %d, i %d", q, c.list[L_EXPECT][k], i, j, k);
                return -1;
            }
            ca_point_set(&pt[j * gw + i], x, y, r, R, B, c.method == 0 || c.method == 5, S);
        }
    }
    return 0;
}

// The scale factors of a method and the multiplier of its stored field.
void scales(int method, const ca_sums &S, int *red, int *blue, double *mult)
{
    int r = -256, b = -256;
    ca_method_scales(method, S, &r, &b);
    *mult = 1;
    const bool r_in = r >= -256 && r <= 255, b_in = b >= -256 && b <= 255;
    if (!(r_in && b_in)) {
        const bool equal = abs(r) == abs(b);
        int D;
        if (equal)
            D = r > 0 ? r : b;
        else if (r_in != b_in)
            D = r_in ? b : r;
        else
            D = abs(r) > abs(b) ? r : b;
        r = int(-256.0 * r / D), b = int(-256.0 * b / D);
        if (equal) {
            if (r == 256)
                r = 255;
            else if (b == 256)
                b = 255;
        }
        *mult = -double(D) / 256;
    }
    *red = r, *blue = b;
}

void fill_table(const ca_point *pt, int n, int method, double mult, int comp, UB *table)
{
    for (int i = 0; i < n; i++) {
        double h, v;
        ca_stored_field(pt[i], method, &h, &v);
        wr_le16(table + 4 * i, UW(clamp(trunc_w(h * mult * comp / 100), -256, 256)));
        wr_le16(table + 4 * i + 2, UW(clamp(trunc_w(v * mult * comp / 100), -64, 64)));
    }
}

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

int write_site(const char *path, const W *H, const ca_spec &c, const UB *table, int points)
{
    out_file f;
    if (!f.open(path, "ff_fopen %s test_ca_fn  fail", "ca_calib")) return -1;
    UB head[TABLE_OFF] = {};
    table_site_head(head, H);
    wr_le32(head + 40, UW(H[13]));
    wr_le32(head + 44, UW(H[14]));
    wr_le16(head + 48, 512);
    wr_le16(head + 50, 512);
    wr_le16(head + 52, UW(c.zoom_step));
    wr_le16(head + 54, UW(c.distance));
    wr_le16(head + 56, UW(c.aperture));
    f.put(head, sizeof head);
    f.put(table, UW(points) * 4);
    f.zeros(SITE_SIZE - TABLE_OFF - UW(points) * 4);
    return f.close();
}

int write_header(const W *H, const UB *table, int points)
{
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, "e:\\ca_table.h");
    out_file f;
    if (!f.open(path, "ff_fopen %s ca_ver  fail", path)) return -1;
    table_header_text(f, "calib_ca_header_spec", H);
    f.printf("s16 calib_ca_table_spec[GRID_W * GRID_H *2] =\n{\n");
    for (int i = 0; i < points; i++) {
        const int h = int(int16_t(rd_le16(table + 4 * i))), v = int(int16_t(rd_le16(table + 4 * i + 2)));
        if (i == points - 1) {
            f.printf(" %5d,  %5d \n", h, v);
        } else {
            f.printf(" %5d,  %5d, ", h, v);
            if ((i + 1) % 8 == 0) f.put("\n", 1);
        }
    }
    f.printf("};\n");
    return f.close();
}

// Hands the record to the pipeline and writes the two hardware tables it reports.
int pipeline(const ca_spec &c, const W *H, const UB *copy, const char *hor, const char *ver)
{
    W win[4] = {H[7], H[8], H[5], H[6]};
    if (c.g.off_cal_seen) {
        UW zero_rec[5] = {};
        UW on_rec[5] = {1};
        VQP_img_algo_cmd(IMG_WARP_ENABLE, 0, 0);
        VQP_img_algo_cmd(IMG_WARP_LOAD, addr(zero_rec), 0);
        VQP_img_algo_cmd(IMG_WARP_ENABLE, 1, 0);
        VQP_img_algo_cmd(IMG_WARP_LOAD, addr(on_rec), 0);
        win[0] = c.g.raw[2], win[1] = c.g.raw[3], win[2] = c.g.raw[0], win[3] = c.g.raw[1];
    }
    UB report[CA_REPORT_SIZE] = {};
    const int r = ca_pipeline_load(H, copy, win, report);
    const UW hor_addr = rd_le32(report + CA_REPORT_HOR_ADDR), ver_addr = rd_le32(report + CA_REPORT_VER_ADDR);
    if (r < 0 || hor_addr == 0 || ver_addr == 0) {
        log_printf_color(COLOR_RED, "Gen CA: the pipeline reported no CA tables");
        return -1;
    }
    const UW hor_n = (report[CA_REPORT_HOR_W] + 1u) * (report[CA_REPORT_HOR_H] + 1u) * 2;
    const UW ver_n = (report[CA_REPORT_VER_W] + 1u) * (report[CA_REPORT_VER_H] + 1u) * 2;
    out_file fh;
    if (!fh.open(hor, "ff_fopen %s ca_hor  fail", "_hor")) return -1;
    fh.put(reinterpret_cast<const void *>(static_cast<uintptr_t>(hor_addr)), hor_n);
    if (fh.close() != 0) return -1;
    out_file fv;
    if (!fv.open(ver, "ff_fopen %s ca_ver_fn  fail", "_ver")) return -1;
    fv.put(reinterpret_cast<const void *>(static_cast<uintptr_t>(ver_addr)), ver_n);
    return fv.close();
}

int end(int r)
{
    if (r != 0) log_printf_color(COLOR_RED, "Gen CA NOT succeed.");
    log_printf_color(COLOR_BLUE, "Gen CA END.");
    return r;
}

}  // namespace

extern "C" int test_cal_gen_ca(void *env, int argc, char **argv)
{
    zelqsh_env *sh = static_cast<zelqsh_env *>(env);
    static const char usage[] = "t cal -gen_ca: Generate CA calibration table\nt cal -gen_ca [raw encode text flag] [filename "
                                "spec] [raw_input filename ] [raw_output filename] \n";
    heap_buf lists(LISTS * CAL_SPEC_LIST * sizeof(double));
    if (lists.p == nullptr) return -1;
    if (argc != 4 && argc != 6) {
        zelqsh_printf(sh, "%s", usage);
        return -1;
    }
    const int flag = atoi(argv[2]);
    if (flag != 0 && flag != 1) {
        zelqsh_printf(sh, "[raw encode text flag] = 0 or 1 \nt cal -gen_ca [raw encode text flag] [filename spec] [raw_input "
                          "filename ] [raw_output filename] \n");
        return -1;
    }
    if (flag == 1 && argc != 6) {
        zelqsh_printf(sh, "%s", usage);
        return -1;
    }
    ca_spec c{};
    c.g.s.img_w = CAL_SPEC_DEF_W, c.g.s.img_h = CAL_SPEC_DEF_H, c.g.s.scale = CAL_SPEC_DEF_SCALE;
    for (int l = 0; l < LISTS; l++) c.list[l] = reinterpret_cast<double *>(lists.p) + l * CAL_SPEC_LIST;
    if (tcal::spec_read(argv[3], on_line, &c) != 0) return end(-1);
    if (!required_seen(c)) return end(-1);
    const cal_spec_sensor &s = spec_image(c.g);
    W start_x = s.start_x, start_y = s.start_y;
    if (!c.g.off_cal_seen) tcal::still_geo(SIMG_GEO_SEL_STILL, SIMG_GEO_STILL_WORD, &start_x, &start_y);

    const int gw = (s.img_w + TILE - 1) / TILE + 1, gh = (s.img_h + TILE - 1) / TILE + 1;
    if (gw > 255 || gh > 255 || gw * gh > MAX_POINTS) {
        log_printf_color(COLOR_RED, "Gen CA: a %d x %d grid does not fit the CA table", gw, gh);
        return end(-1);
    }
    const int points = gw * gh;
    heap_buf pts(UW(points) * sizeof(ca_point)), table(UW(points) * 4), copy(UW(points) * 8);
    if (pts.p == nullptr || table.p == nullptr || copy.p == nullptr) return end(-1);
    if (c.count[L_RED] != c.count[L_BLUE]) {
        log_printf("RED LINE index num (%d) != BLUE LINE spec index num (%d)", c.count[L_RED], c.count[L_BLUE]);
        return end(-1);
    }
    if (c.count[L_RED] != c.count[L_EXPECT]) {
        log_printf("RED LINE index num (%d) != Expect parameter spec index num (%d)", c.count[L_RED], c.count[L_EXPECT]);
        return end(-1);
    }
    if (c.zoom_step > 14 || c.method > 5) {
        log_printf("Illegal params of method or zoom_step");
        return end(-1);
    }
    log_printf_color(COLOR_RED, "Select Method #%d for generating table, Decay-ratio = %d, r-ratio = %d", c.method, c.g.comp,
                     c.g.r_ratio);
    for (int l = 0; l < LISTS; l++)
        for (int k = 0; k < c.count[L_EXPECT]; k++) c.list[l][k] /= s.scale;

    ca_point *pt = reinterpret_cast<ca_point *>(pts.p);
    ca_sums S{};
    if (vectors(c, s, gw, gh, pt, &S) != 0) return end(-1);
    int method = c.method;
    if (method == 0) {
        method = ca_auto_method(pt, points, S, 0);
        log_printf("AUTO SELECT Method#: %d", method);
    }
    if (method < 1 || method > 5) {
        log_printf("Wrong value for method request.");
        return end(-1);
    }
    int red = 0, blue = 0;
    double mult = 1;
    scales(method, S, &red, &blue, &mult);
    memset(table.p, 0, UW(points) * 4);
    fill_table(pt, points, method, mult, c.g.comp, table.p);
    memset(copy.p, 0, UW(points) * 8);
    memcpy(copy.p, table.p, UW(points) * 4);

    const W H[16] = {W(CA_SITE_VERSION), gw, gh, TILE, TILE, s.img_w, s.img_h, start_x, start_y, s.img_w, s.img_h, 2, 1,
                     red, blue, 0};
    char site[CAL_SPEC_LINE], hor[CAL_SPEC_LINE], ver[CAL_SPEC_LINE];
    snprintf(site, sizeof site, "%sca_calib.bin", argv[3]);
    snprintf(hor, sizeof hor, "%s_hor.bin", argv[3]);
    snprintf(ver, sizeof ver, "%s_ver.bin", argv[3]);
    if (write_site(site, H, c, table.p, points) != 0) return end(-1);
    if (write_header(H, table.p, points) != 0) return end(-1);
    if (pipeline(c, H, copy.p, hor, ver) != 0) return end(-1);
    if (flag == 1) {
        char red_s[16], blue_s[16];
        snprintf(red_s, sizeof red_s, "%d", red < 0 ? red + 65536 : red);
        snprintf(blue_s, sizeof blue_s, "%d", blue < 0 ? blue + 65536 : blue);
        const cal_tuning_rule rules[] = {
            {"aaa_function.ae_op", "0"},
            {"aaa_function.awb_op", "0"},
            {"aaa_function.af_op", "0"},
            {"aaa_function.adj_op", "0"},
            {"chromatic_aberration_correction.warp_horz_table_path", hor},
            {"chromatic_aberration_correction.warp_vert_table_path", ver},
            {"chromatic_aberration_correction.red_scale_factor", red_s},
            {"chromatic_aberration_correction.blue_scale_factor", blue_s},
        };
        if (calib_tuning_rewrite(argv[4], argv[5], rules, int(sizeof rules / sizeof rules[0])) != 0) return end(-1);
    }
    log_printf_color(COLOR_BLUE, "Gen CA succeed.");
    return end(0);
}
