// A vignette gain table from the lens maker's relative-illumination curve: the brightness of each
// Bayer channel in percent of the centre against the image height, turned into gains on the
// 65 x 49 grid of the still-capture geometry, applied at once and, when asked, written to the card
// as a VIGNETTE site image, four text files and the pipeline's own four tables.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "calib/calib_vignette.h"
#include "calib/tcal.h"
#include "calib/tcal_codes.h"
#include "core/byteorder.h"
#include "core/heap_buf.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "storage/ff.h"

namespace {

// Turns a lens's relative-illumination curve into packed ten-bit vignette gains and applies them.
// The entry point checks the curve, asks the pipeline for the still geometry, converts distances
// to pixels and chooses a gain shift from the darkest value. It then interpolates each channel at
// every grid point, packs the result into the caller's table and applies it. The site image and
// the pipeline's tables are written after that, so a failed write there returns an error with the
// gains already applied.
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// A specification the formulas can use: at least two points, ascending distances, a pixel size
// and no channel value of 0.
bool usable(double pixel, const double *d, const double *const *v, int count)
{
    if (count < 2 || !(pixel > 0) || d == nullptr) {
        log_printf_color(COLOR_RED, "vnc_by_spec: the specification needs two points and a pixel size");
        return false;
    }
    for (int c = 0; c < 4; c++) {
        if (v[c] == nullptr) return false;
        for (int i = 0; i < count; i++) {
            // A brightness of 0 would be divided by later, and the comparison with itself is false
            // only for NaN.
            if (v[c][i] == 0 || !(v[c][i] == v[c][i])) {
                log_printf_color(COLOR_RED, "vnc_by_spec: relative illumination 0 at point %d", i);
                return false;
            }
        }
    }
    for (int i = 0; i + 1 < count; i++) {
        // Written as a negation so that equal distances and NaN are refused too; equal ones would
        // leave an interval of zero width.
        if (!(d[i + 1] > d[i])) {
            log_printf_color(COLOR_RED, "vnc_by_spec: distances must be ascending (point %d)", i + 1);
            return false;
        }
    }
    return true;
}

// Owns one open file. Without a file, writes do nothing; a short write is remembered and reported
// by close(). The destructor closes the file on early returns.
struct card_file {
    ff_file *f = nullptr;
    bool bad = false;
    ~card_file()
    {
        if (f != nullptr) ff_fclose(f);
    }
    void put(const void *p, UW n)
    {
        if (f != nullptr && n != 0 && ff_fwrite(p, 1, n, f) != n) bad = true;
    }
    void text(const char *s) { put(s, UW(strlen(s))); }
    int close()
    {
        const int r = f != nullptr && ff_fclose(f) != 0 ? -1 : 0;
        // Cleared so that the destructor does not close the file a second time.
        f = nullptr;
        return bad ? -1 : r;
    }
};

int write_site(int index, const UB *table)
{
    char name[64], path[CAL_SPEC_LINE];
    snprintf(name, sizeof name, "d:\\vigcal_%d.bin", index);
    calib_spec_card_path(path, name);
    card_file f;
    f.f = ff_fopen(path, "w");
    if (f.f == nullptr) {
        log_printf_color(COLOR_RED, "ff_fopen %s fail.", path);
        return -1;
    }
    const UB head[4] = {1, 0, 0, 0};
    f.put(head, 4);
    f.put(table, CAL_VIG_TABLE_SIZE);
    static const UB zero[1024] = {};
    // Pads the image with zeros to its full size, at most 1024 bytes at a time; the last piece may
    // be shorter.
    for (UW left = VIG_SITE_SIZE - 4 - CAL_VIG_TABLE_SIZE; left > 0;) {
        const UW k = left < sizeof zero ? left : UW(sizeof zero);
        f.put(zero, k);
        left -= k;
    }
    if (f.close() != 0) {
        log_printf_color(COLOR_RED, "ff_fclose fail.");
        return -1;
    }
    return 0;
}

int write_rawenc(int index, const UW *geo)
{
    heap_buf bufs[4];
    UB req[20] = {1, 0};
    for (int k = 0; k < 4; k++) {
        if (!bufs[k].get(VIG_RAWENC_TABLE)) return -1;
        // Cleared first, so that anything the pipeline does not fill reaches the file as 0.
        memset(bufs[k].p, 0, VIG_RAWENC_TABLE);
        // The four addresses go to offsets 4, 8, 12 and 16, which fills the 20-byte request.
        wr_le32(req + 4 + 4 * k, addr(bufs[k].p));
    }
    UW window[5] = {geo[0], geo[1], geo[2], geo[3], 1};
    VQP_sensor_img_cmd(SIMG_VIG_TABLES, addr(req), addr(window));
    char name[64], path[CAL_SPEC_LINE];
    snprintf(name, sizeof name, "d:\\vig_rawenc_%d.bin", index);
    calib_spec_card_path(path, name);
    card_file f;
    f.f = ff_fopen(path, "w");
    if (f.f == nullptr) {
        log_printf_color(COLOR_RED, "ff_fopen %s rawenc_fn  fail", path);
        return -1;
    }
    for (heap_buf &b : bufs) f.put(b.p, VIG_RAWENC_TABLE);
    return f.close();
}

}  // namespace

// Returns 1 on success and -1 on failure. Distances and pixel size must share a unit, the
// threshold counts 1024 as a gain of 1, and strength is in percent with 0 taken as 100. The table
// is not touched until all gains are known, so a curve that fails leaves the caller's data as it
// was.
extern "C" int vnc_by_spec(int file_output, int index, int, int, int cx, int cy, double pixel_size, const double *dist,
                           const double *r, const double *gr, const double *gb, const double *b, int threshold, int strength,
                           int zoom, int count, int, UB *table)
{
    const double *const v[4] = {r, gr, gb, b};
    if (table == nullptr || !usable(pixel_size, dist, v, count)) return -1;

    UW result[6] = {};
    UW block[3] = {SIMG_GEO_SEL_STILL, SIMG_GEO_STILL_WORD, addr(result)};
    if (VQP_sensor_img_cmd(SIMG_STILL_GEO, 0, addr(block)) < 0) log_printf("Cannot get still geo. ");
    const W width = W(result[2]), height = W(result[3]);
    log_printf("width = %d height = %d ", int(width), int(height));
    // Whole pixels only: a width of 4000 gives tiles of 62, so the last of the 65 columns lies at
    // 3968.
    const W tile_w = width / 64, tile_h = height / 48;

    if (cx == 0) cx = width / 2;
    // The centre must lie in the middle quarter, 1500 to 2500 for a width of 4000; outside it the
    // image centre is used. A 0 asks for the image centre without an error.
    if (cx < width * 3 / 8 || cx > width * 5 / 8) {
        log_printf_color(COLOR_RED, "Error : CENTER_X out of the range ((IMG_W*3/8) < CENTER_X < (IMG_W*5/8)) ");
        log_printf_color(COLOR_RED, "CENTER_X : auto set to IMG_W /2 ");
        cx = width / 2;
    }
    if (cy == 0) cy = height / 2;
    if (cy < height * 3 / 8 || cy > height * 5 / 8) {
        log_printf_color(COLOR_RED, "Error : CENTER_Y out of the range ((IMG_H*3/8) < CENTER_Y < (IMG_H*5/8))");
        log_printf_color(COLOR_RED, "CENTER_Y : auto set to IMG_H /2 ");
        cy = height / 2;
    }
    if (strength == 0) strength = 100;

    heap_buf scratch(UW(count) * sizeof(double)), gains(4 * VIG_GRID_N * sizeof(UH));
    if (scratch.p == nullptr || gains.p == nullptr) return -1;
    double *d = reinterpret_cast<double *>(scratch.p);
    // From here on distances are in pixels, the unit of the grid radii they are compared with.
    for (int i = 0; i < count; i++) d[i] = dist[i] / pixel_size;

    double m = 100.0;
    for (int c = 0; c < 4; c++)
        for (int i = 0; i < count; i++)
            if (v[c][i] < m) m = v[c][i];
    // The darkest value of all channels needs the largest gain: 40 percent gives 2560, or 2.5 with
    // 1024 as 1. The threshold caps it before the shift is chosen.
    W e = W(102400.0 / m);
    if (e > threshold) e = threshold;
    log_printf("threshold %d", int(e));
    // Takes the finest scale whose ten bits still hold the largest gain: 2560 picks shift 1, where
    // 2.5 is stored as 640.
    const int shift = e < 1024 ? 3 : e < 2048 ? 2 : e < 4096 ? 1 : 0;
    log_printf("gain_shift %d", shift);
    const UW unity = 128u << shift;
    // Brings the threshold to the scale of the stored gains, with ten bits as the upper limit:
    // 3000 at shift 1 becomes 750.
    const UW largest = UW(threshold >> (3 - shift)) < 1023u ? UW(threshold >> (3 - shift)) : 1023u;
    // Strength scales only the part of the gain above 1. At 80 percent and a unity of 256 the
    // factor is 204, so a brightness of 50 percent gives 204 + 256 = 460.
    const UH factor = UH(UW(strength) * unity / 100u);

    card_file txt[4];
    if (file_output) {
        static const char *const tags[4] = {"_r_", "_gr_", "_gb_", "_b_"};
        for (int c = 0; c < 4; c++) {
            char name[64], path[CAL_SPEC_LINE];
            snprintf(name, sizeof name, "d:\\vigcal_%s%d.txt", tags[c], index);
            calib_spec_card_path(path, name);
            txt[c].f = ff_fopen(path, "w");
            // A text file that cannot be opened is only logged; its values are skipped and the
            // table is still made.
            if (txt[c].f == nullptr) log_printf_color(COLOR_RED, "ff_fopen %s fail.", path);
        }
    }
    UH *g = reinterpret_cast<UH *>(gains.p);
    for (int row = 0; row < VIG_GRID_H; row++) {
        for (int col = 0; col < VIG_GRID_W; col++) {
            const double dx = double(col * tile_w - cx), dy = double(row * tile_h - cy);
            const double rho = sqrt(dx * dx + dy * dy);
            for (int c = 0; c < 4; c++) {
                double val = 0;
                int k = 0;
                if (!calib_spec_interp(d, v[c], count, rho, &val, &k)) {
                    // the first and last distances searched, and where the search ended
                    log_printf_color(COLOR_RED, "Not found interval for r %f,a %f, b %f, x %d, y %d, i %d", rho, d[0],
                                     d[count - 1], col, row, k);
                    log_printf_color(COLOR_RED, " GRID_H %d, GRID_W %d, TILE_W %d, TILE_H %d", VIG_GRID_H, VIG_GRID_W,
                                     int(tile_w), int(tile_h));
                    // One radius without an interval gives up the whole table, and open text files
                    // are closed by their destructors.
                    return -1;
                }
                const double gv = (100.0 / val - 1.0) * factor + unity;
                // Limited before the conversion, because casting a double outside the range of the
                // integer type is undefined. Values above 100 percent can bring the result below
                // 0.
                UW gi = gv > 0 ? (gv >= 4294967295.0 ? 0xffffffffu : UW(gv)) : 0;
                if (gi > largest) gi = largest;
                g[c * VIG_GRID_N + row * VIG_GRID_W + col] = UH(gi);
                if (txt[c].f != nullptr) {
                    char s[16];
                    snprintf(s, sizeof s, "%d\t", int(gi));
                    txt[c].text(s);
                }
            }
        }
        for (card_file &t : txt) t.text("\n");
    }
    for (card_file &t : txt) t.close();

    // Fields not set below, the 3D flag among them, are left at 0.
    memset(table, 0, CAL_VIG_TABLE_SIZE);
    for (int c = 0; c < 4; c++) vig_pack_plane(g + c * VIG_GRID_N, table + VIG_T_PLANE(c));
    table[VIG_T_ENABLE] = 1;
    table[VIG_T_SHIFT] = UB(shift);
    // Records the window the gains were computed for, in the order the pipeline returned it.
    for (int k = 0; k < 4; k++) wr_le32(table + VIG_T_X + 4 * k, result[k]);
    wr_le32(table + VIG_T_SAMPLING, 1);
    wr_le32(table + VIG_T_ZOOM, UW(zoom));
    calib_vig_apply_single(table, 0);

    if (file_output) {
        if (write_site(index, table) != 0) return -1;
        if (write_rawenc(index, result) != 0) return -1;
    }
    log_printf_color(COLOR_BLUE, "table_%d  vnc_by_spec succeed.", index);
    log_printf_color(COLOR_BLUE, "vnc_by_spec End.");
    return 1;
}
