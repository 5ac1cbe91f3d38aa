// "t cal -vnc_spec": a vignette gain table from a relative-illumination specification (each
// Bayer channel's brightness in percent of the centre against the distance from the optical
// centre), written as a complete VIGNETTE site image ("vig_cal.bin") and, through the pipeline,
// as the four raw-encode tables ("vig_rawenc.bin").
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "calib/calib_vignette.h"
#include "calib/tcal_codes.h"
#include "core/byteorder.h"
#include "core/heap_buf.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "shell/zelqsh.h"
#include "tcal_internal.h"

namespace {

using namespace tcal;

// Turns curves of brightness against distance into four planes of packed gains on a 65 by 49 grid.
// on_line collects the specification into a vnc_spec, required_seen checks that it is complete,
// and fill_planes looks up each grid point's radius in the curves. fill_header completes the same
// record, which write_site stores as a padded site image. write_rawenc then applies the record to
// the pipeline and saves the tables it returns. The order matters: distances must be scaled before
// fill_planes runs, and the record must be complete before either file is written.
constexpr int GRID_W = 65, GRID_H = 49;
constexpr UW RECORD_SIZE = 16104;   // one vig_table
// The 65 * 49 = 3185 points make 399 groups of eight, the last one partly filled. At five 16-bit
// words a group that is 1995 words, which fits in the 4000 bytes between plane offsets.
constexpr UW PLANE_WORDS = 2000;
constexpr UW PLANE_OFF[4] = {104, 4104, 8104, 12104};
constexpr UW SITE_SIZE = 0x28000;
constexpr int GAIN_MAX = 1023;      // the packing holds 10 bits a gain

// The order is relied on: LIST_KEYS and the messages in required_seen follow it, and fill_planes
// reaches the channel curves as L_R + c.
enum { L_DIST, L_R, L_GR, L_GB, L_B, LISTS };
const char *const LIST_KEYS[LISTS] = {"distance", "r_value", "gr_value", "gb_value", "b_value"};

struct vnc_spec {
    spec_geometry g;   // its sensor line and Compensate_ratio
    // Another name for g.s, so what spec_geometry_line stores shows up here. A copy of the struct
    // would still refer to the original's sensor, so pass it by reference.
    cal_spec_sensor &s = g.s;
    double *list[LISTS];
    int count[LISTS];
    int gain_shift;
    W zoom_step, zoom_unm;
};

void on_line(char **tok, int n, void *ctx)
{
    vnc_spec &v = *static_cast<vnc_spec *>(ctx);
    // The keyword is tested first because spec_geometry_line would also take the off-sensor and
    // r_ratio lines, which this generator leaves alone.
    if ((strcmp(tok[0], "sensor") == 0 || strcmp(tok[0], "Compensate_ratio") == 0) && spec_geometry_line(tok, n, 0, &v.g)) return;
    if (spec_list_line(tok, n, LIST_KEYS, LISTS, v.list, v.count) || n < 2) return;
    if (strcmp(tok[0], "gain_shift") == 0) {
        // Read as a real number and truncated, so "2.7" gives 2; without the line the shift stays
        // 0.
        v.gain_shift = trunc_w(atof(tok[1]));
    } else if (strcmp(tok[0], "zoom_step") == 0) {
        v.zoom_step = atoi(tok[1]);
    } else if (strcmp(tok[0], "zoom_unm") == 0) {
        v.zoom_unm = atoi(tok[1]);
    }
}

bool required_seen(const vnc_spec &v)
{
    static const char *const missing[] = {
        "Sensor parameter not found or some error",
        "Distance vignette spec parameter not found or some error",
        "r value vignette  spec parameter not found or some error",
        "gr value vignette  spec parameter not found or some error",
        "gb value vignette  spec parameter not found or some error",
        "b value vignette  spec parameter not found or some error",
    };
    // Goes through all the checks before returning, so one run lists everything that is missing.
    bool ok = true;
    if (!v.s.present) log_printf("%s", missing[0]), ok = false;
    for (int l = 0; l < LISTS; l++)
        if (v.count[l] <= 0) log_printf("%s", missing[1 + l]), ok = false;
    if (!v.g.comp_seen) log_printf("Compensate_ratio parameter not found or some error"), ok = false;
    return ok;
}

// The gain of a channel brightness p (percent of the centre): (1 + (100 - p) / 100) * unity,
// truncated, kept within what ten bits hold.
UH gain_of(double p, UW unity)
{
    // With unity 256, a brightness of 80 percent gives 1.2 * 256 = 307.2, stored as 307.
    const double g = (1.0 + (100.0 - p) / 100.0) * unity;
    // Written as a negated test so that NaN gives 0 too, as does a brightness of 200 percent or
    // more.
    if (!(g > 0)) return 0;
    return g >= GAIN_MAX ? UH(GAIN_MAX) : static_cast<UH>(static_cast<unsigned>(g));
}

// Fills the four packed gain planes of the record: 0, or -1 when a radius lies outside a curve.
int fill_planes(const vnc_spec &v, UB *rec, UW unity)
{
    // 65 points span 64 steps and 49 span 48. The division drops the remainder: a width of 4000
    // gives steps of 62, so the last column lies at 3968.
    const W tile_w = v.s.img_w / 64, tile_h = v.s.img_h / 48;
    UH group[4][8];
    UW words = 0;
    int in_group = 0;
    const int last = GRID_W * GRID_H - 1;
    for (int j = 0; j < GRID_H; j++) {
        for (int i = 0; i < GRID_W; i++) {
            const double x = double(tile_w * i - v.s.cx), y = double(tile_h * j - v.s.cy);
            const double r = sqrt(x * x + y * y);
            for (int c = 0; c < 4; c++) {
                double p = 0;
                int k = 0;
                // All four channels are looked up against the same distance list. One radius
                // outside it ends the whole run, since the caller then writes no file.
                if (!calib_spec_interp(v.list[L_DIST], v.list[L_R + c], v.count[L_DIST], r, &p, &k)) {
                    log_printf("Not found interval for r %f, b %f, x %d, y %d, i %d", r, v.list[L_DIST][k], i, j, k);
                    log_printf(" GRID_H %d, GRID_W %d, TILE_W %d, TILE_H %d", GRID_H, GRID_W, int(tile_w), int(tile_h));
                    return -1;
                }
                group[c][in_group] = gain_of(p, unity);
            }
            in_group++;
            // Groups run on across row ends, as 65 is not a multiple of 8. 3185 = 398 * 8 + 1, so
            // the last group holds one gain and is padded with seven zeros.
            if (in_group == 8 || j * GRID_W + i == last) {
                for (int c = 0; c < 4; c++) {
                    for (int g = in_group; g < 8; g++) group[c][g] = 0;
                    UH w[5];
                    vig_gain_pack10(group[c], w);
                    // words counts 16-bit words, hence the factor 2 for the byte offset. It
                    // advances once for all four planes, which keeps them in step.
                    for (int k = 0; k < 5; k++) wr_le16(rec + PLANE_OFF[c] + 2 * (words + UW(k)), w[k]);
                }
                words += 5;
                in_group = 0;
            }
        }
    }
    return 0;
}

void fill_header(const vnc_spec &v, UB *rec, W start_x, W start_y)
{
    // Bytes not set here, such as those from 36 up to the first plane at 104, keep the 0 from the
    // memset in test_cal_vnc_spec.
    rec[0] = 1;
    rec[1] = static_cast<UB>(v.gain_shift);
    wr_le32(rec + 4, UW(start_x));
    wr_le32(rec + 8, UW(start_y));
    wr_le32(rec + 12, UW(v.s.img_w));
    wr_le32(rec + 16, UW(v.s.img_h));
    wr_le32(rec + 20, 1);
    wr_le32(rec + 28, UW(v.zoom_step));
    wr_le32(rec + 32, UW(v.zoom_unm));
}

int write_site(const UB *rec)
{
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, "e:\\vig_cal.bin");
    out_file f;
    if (!f.open(path, "ff_fopen %s fail.", path)) return -1;
    const UB head[4] = {1, 1, 0, 0};
    f.put(head, sizeof head);
    f.put(rec, RECORD_SIZE);
    // Pads the image to its full size: 163840 - 4 - 16104 = 147732 zero bytes.
    f.zeros(SITE_SIZE - 4 - RECORD_SIZE);
    return f.close();
}

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The four raw-encode tables of the record from the pipeline: 0, -1 when the file cannot be
// opened or the pipeline does not fill the tables, 1 when only the close failed.
int write_rawenc(UB *rec, W start_x, W start_y, W w, W h)
{
    // All four buffers are obtained before the file is opened, so running out of memory returns -1
    // without touching the card.
    heap_buf tables[4];
    for (heap_buf &t : tables)
        if (!t.get(VIG_RAWENC_TABLE)) return -1;
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, "e:\\vig_rawenc.bin");
    out_file f;
    if (!f.open(path, "ff_fopen %s reaenc_fn  fail", path)) return -1;

    // The record has to be in the pipeline before the tables are requested below, because they are
    // derived from what is applied there.
    calib_vig_apply_single(rec, 0);

    UB req[20] = {1, 0, 0, 0};
    for (int c = 0; c < 4; c++) {
        // Cleared first so that no old heap contents can end up in the file.
        memset(tables[c].p, 0, VIG_RAWENC_TABLE);
        wr_le32(req + 4 + 4 * c, addr(tables[c].p));
    }
    UW window[5] = {UW(start_x), UW(start_y), UW(w), UW(h), 1};
    if (VQP_sensor_img_cmd(SIMG_VIG_TABLES, addr(req), addr(window)) < 0) {
        log_printf_color(COLOR_RED, "vnc_by_spec: the pipeline gave no raw-encode tables");
        return -1;
    }
    for (const heap_buf &t : tables) f.put(t.p, VIG_RAWENC_TABLE);
    // close() also reports an earlier short write, so 1 stands for that as well as for a failed
    // close.
    return f.close() == 0 ? 0 : 1;
}

int fail()
{
    log_printf_color(COLOR_RED, "vnc_by_spec  NOT succeed!");
    log_printf_color(COLOR_BLUE, "vnc_by_spec End.");
    return -1;
}

}  // namespace

// vig_gain_pack10 lives with the vignette helpers of the application library (app3/app_pb_page.h).

extern "C" int test_cal_vnc_spec(void *env, int argc, char **argv)
{
    zelqsh_env *sh = static_cast<zelqsh_env *>(env);
    static const char usage[] = "t cal -vnc_spec: Generate Vignette calibration table\nt cal -vnc_spec [raw encode text flag] "
                                "[filename spec] [raw_input filename ] [raw_output filename] \n";
    if (argc != 4 && argc != 6) {
        zelqsh_printf(sh, "%s", usage);
        return -1;
    }
    const int flag = atoi(argv[2]);
    if (flag != 0 && flag != 1 && flag != 99) {
        zelqsh_printf(sh, "[raw encode text flag] = 0 or 1\nt cal -vnc_spec [raw encode text flag] [filename spec] [raw_input "
                   "filename ] [raw_output filename] \n");
        return -1;
    }
    if (flag != 0 && argc != 6) {
        zelqsh_printf(sh, "%s", usage);
        return -1;
    }
    W start_x = 0, start_y = 0;
    // The result is not checked: on failure still_geo leaves both starts at 0 and the run goes on
    // with them.
    still_geo(SIMG_GEO_SEL_STILL, SIMG_GEO_STILL_WORD, &start_x, &start_y);

    heap_buf rec(RECORD_SIZE), lists(LISTS * CAL_SPEC_LIST * sizeof(double));
    if (rec.p == nullptr || lists.p == nullptr) return -1;
    memset(rec.p, 0, RECORD_SIZE);
    vnc_spec v{};
    // Defaults go in before the file is read so that its sensor line can replace them. They do not
    // stand in for that line, which required_seen still demands.
    v.s.img_w = CAL_SPEC_DEF_W, v.s.img_h = CAL_SPEC_DEF_H, v.s.scale = CAL_SPEC_DEF_SCALE;
    for (int l = 0; l < LISTS; l++) v.list[l] = reinterpret_cast<double *>(lists.p) + l * CAL_SPEC_LIST;
    if (spec_read(argv[3], on_line, &v) != 0) return fail();
    if (!required_seen(v)) return fail();
    const int n = v.count[L_DIST];
    // fill_planes uses the distance count for every channel, so a shorter curve would be read past
    // its values.
    if (v.count[L_R] != n || v.count[L_GR] != n || v.count[L_GB] != n || v.count[L_B] != n) {
        log_printf("Index num (%d) Error! R: %d, GR: %d, GB: %d, B: %d", n, v.count[L_R], v.count[L_GR], v.count[L_GB],
                   v.count[L_B]);
        return fail();
    }
    // Brings the distances to the unit of the grid radii. This waits until the whole file is read,
    // because the sensor line with the scale may come after the distance line.
    for (int k = 0; k < n; k++) v.list[L_DIST][k] /= v.s.scale;

    // Unity is the gain at 100 percent: a shift of 2 gives 512, and a shift of 3 gives 1024, which
    // gain_of caps at 1023. Shifting by a negative count or by 32 or more is undefined in C++, so
    // such values give unity 0 and all gains become 0.
    const UW unity = (v.gain_shift < 0 || v.gain_shift >= 32) ? 0u : 128u << v.gain_shift;
    if (fill_planes(v, rec.p, unity) != 0) return fail();
    fill_header(v, rec.p, start_x, start_y);
    if (write_site(rec.p) != 0) return fail();
    const int raw = write_rawenc(rec.p, start_x, start_y, v.s.img_w, v.s.img_h);
    if (raw < 0) return fail();
    log_printf_color(COLOR_BLUE, "vnc_by_spec succeed.");
    // With a result of 1 both messages appear and the command returns -1, while the site image
    // written before stays on the card.
    if (raw != 0) log_printf_color(COLOR_RED, "vnc_by_spec  NOT succeed!");
    log_printf_color(COLOR_BLUE, "vnc_by_spec End.");
    return raw == 0 ? 0 : -1;
}
