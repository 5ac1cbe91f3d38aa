// What the specification-table generators share beyond the public reader: reading a whole
// specification file through a per-line callback, the still-capture geometry query, and writing
// buffers to a card file with the generators' messages.
#pragma once

#include <itron.h>

#include "calib/tcal.h"

namespace tcal {

// Called with the tokens of every non-empty line.
typedef void (*spec_line_fn)(char **tok, int n, void *ctx);
// Reads the specification file `path` line by line: 0, or -1 when it cannot be opened ("ff_fopen
// %s fail.") or closed (`close_msg`).
int spec_read(const char *path, spec_line_fn fn, void *ctx, const char *close_msg = "ff_fclose fail.");

// What the generators' specifications share: the sensor line, the two off-sensor lines (warp
// and CA) and the two ratios.
struct spec_geometry {
    cal_spec_sensor s, off_cal;
    bool off_cal_seen, off_raw_seen;
    W raw[4];   // RAW_W RAW_H RAW_X RAW_Y
    int comp, r_ratio;
    bool comp_seen, r_ratio_seen;
};
// Takes a shared line (`ca_names`: the CA generator's wording of the sensor centre errors): true
// when the line was one of them.
bool spec_geometry_line(char **tok, int n, int ca_names, spec_geometry *g);
// The sensor description: the sensor line, or both off-sensor lines once either was given.
bool spec_sensor_present(const spec_geometry &g);
// The image the tables are made for: the off-sensor calibration's when one was given.
inline const cal_spec_sensor &spec_image(const spec_geometry &g) { return g.off_cal_seen ? g.off_cal : g.s; }

// A value-list line whose keyword is keys[i] (of n_keys) into lists[i], its count into counts[i]:
// true when the keyword was one of them.
bool spec_list_line(char **tok, int n, const char *const *keys, int n_keys, double *const *lists, int *counts);

// The window start of the still-capture geometry (selector, mode word): 0, or -1 with "Cannot get
// still geo. r " printed and the start left at 0.
int still_geo(UW selector, UW mode_word, W *x, W *y);

// The grid a table from specification arrays covers: the still capture's window and size (logged
// as the generators do), the centre (the arguments, or the image's middle for 0) and the tiles of
// SPEC_TILE pixels. False, with "<who>: grid CxR exceeds the table's N vectors" in red, for a grid
// of more than `max_vectors` points or more than 255 a side.
constexpr int SPEC_TILE = 128;
struct spec_grid {
    W x, y, width, height;
    int cx, cy, cols, rows;
};
bool spec_still_grid(const char *who, UW cx_arg, UW cy_arg, int max_vectors, spec_grid *g);

// A card file being written: every write checked; close reports the first failure.
struct out_file {
    ff_file *f = nullptr;
    bool short_write = false;
    // Opens `path` for writing; prints `open_fmt` with `name` on failure.
    bool open(const char *path, const char *open_fmt, const char *name);
    void put(const void *p, UW n);
    void zeros(UW n);
    void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    // 0, or -1 ("ff_fwrite fail." for a short write, "ff_fclose fail." for the close).
    int close();
    ~out_file();
};

// A double truncated toward zero as a 32-bit value: saturated outside the range, 0 for NaN, so
// that a hostile specification cannot reach an undefined conversion.
inline W trunc_w(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483647.0) return -2147483647;
    return static_cast<W>(v);
}

// The grid tables (warp, CA) share their header words H[0..15] (version, GRID_W, GRID_H, TILE_W,
// TILE_H, IMG_W, IMG_H, START_X, START_Y, ...) and the first 40 bytes of their site images.
void table_site_head(UB *head, const W *H);
// The C header's define lines and header array `name`.
void table_header_text(out_file &f, const char *name, const W *H);

// Saturates v to lo..hi.
inline int clamp(long long v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : static_cast<int>(v); }

}  // namespace tcal

namespace tcal {

// The CA generators (from a specification file and from specification arrays) share the model:
// at every grid point the red and the blue correction vectors in 1/16 pixel, sums over the
// points, the least-squares choice of the stored field and the scale factors of each method.
struct ca_point {
    double rx, ry, bx, by;
};
struct ca_sums {
    double rb, rr, bb, rm, bm, mm;
};
// The point at (x, y), radius r, from the red and blue offsets R and B in pixels: zero vectors at
// the centre, which has no direction. Adds it to the sums (the mean vector's only with `mean`).
void ca_point_set(ca_point *p, double x, double y, double r, double R, double B, bool mean, ca_sums *S);
// The method (1..5) whose residual is least, method 1 kept unless another is strictly smaller; a
// ratio whose divisor is 0 counts as `zero_ratio`.
int ca_auto_method(const ca_point *pt, int n, const ca_sums &S, double zero_ratio);
// The scale factors of a method (1..5) before any normalisation.
void ca_method_scales(int method, const ca_sums &S, int *red, int *blue);
// The stored field of a method at one point.
void ca_stored_field(const ca_point &p, int method, double *h, double *v);
// Loads the pipeline with the sixteen header words and the table copy: the still window `win`,
// the still zoom, CA off and the record with enable 0, CA on and the record with enable 1, the
// still size and CA mode, then the CA report into `report` (CA_REPORT_SIZE bytes). The report's result.
int ca_pipeline_load(const W *H, const void *copy, const W *win, UB *report);

}  // namespace tcal
