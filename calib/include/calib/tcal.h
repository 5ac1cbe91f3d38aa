// The "t cal" table generators that work from a lens maker's specification file (vignette, warp,
// chromatic aberration) and what they share: the specification-file reader, the radial lookup and
// the binding of output names to the current card's drive.
#pragma once

#include <itron.h>

#include "storage/ff.h"

#ifdef __cplusplus
extern "C" {
#endif

// Specification files: one keyword line per line, values split at single blanks.
#define CAL_SPEC_LINE 256     // line buffer, terminator included
#define CAL_SPEC_TOKENS 64    // tokens a line (keyword included); later ones are ignored
#define CAL_SPEC_LIST 64      // doubles a value list holds (at most 63 values from one line)

// Largest image side a sensor line may give.
#define CAL_SPEC_MAX_SIDE 65535

// Default image before a `sensor` line, and the default unit scale.
#define CAL_SPEC_DEF_W 4608
#define CAL_SPEC_DEF_H 3456
#define CAL_SPEC_DEF_SCALE 0.001348

// What a `sensor` (or `off_sensor_calibration`) line gives.
typedef struct cal_spec_sensor {
    W img_w, img_h;    // pixels
    double width;      // physical width in the unit of the distance lists
    W cx, cy;          // optical centre in pixels
    W start_x, start_y;   // window start (off_sensor_calibration only)
    double scale;      // distance units per pixel
    int present;       // 1 once a valid line was read
} cal_spec_sensor;

// Reads one line of `f` into buf (CAL_SPEC_LINE bytes): 0 with the line NUL-terminated, -1 at end
// of file (a last line without a line end is not delivered). Empty lines and CR LF are skipped.
// A line longer than the buffer is refused with a message and delivered empty.
int calib_spec_read_line(ff_file *f, char *buf);
// Splits a line at blanks in place: the number of tokens (at most CAL_SPEC_TOKENS).
int calib_spec_split(char *line, char **tok);
// A value list from tokens 1..n-1 into list (CAL_SPEC_LIST doubles), as distances divided by
// `scale` when scale is non-zero: the count, or -1 (with a message naming the keyword) for fewer
// than two values.
int calib_spec_list(char **tok, int n, double *list, double scale);
// The sensor line: sensor IMG_W IMG_H WIDTH [CENTER_X CENTER_Y]. `centre_tokens` is the token
// count that carries a centre (6, or 8 for off_sensor_calibration, whose window start follows
// WIDTH); `ca_names` selects the CA generator's wording of the centre errors. s->present is set
// when the line is valid; 0 otherwise.
void calib_spec_sensor_line(char **tok, int n, int centre_tokens, int ca_names, cal_spec_sensor *s);
// Radial lookup of r in the curve a[] -> v[] (n points, ascending a): 1 found (interpolated or
// extrapolated beyond the last abscissa) with *result, 0 not found (r below a[0]); *k gets the
// interval index reached.
int calib_spec_interp(const double *a, const double *v, int n, double r, double *result, int *k);
// Replaces the drive letter (first character) of path by the current card's drive letter.
void calib_spec_bind_drive(char *path);
// A file of the current card: `name` ("e:\x.bin") bound into out (CAL_SPEC_LINE bytes).
void calib_spec_card_path(char *out, const char *name);

// Handlers of "t cal" (shell context, argc, argv): 0 on success, -1 on failure.
int test_cal_vnc_spec(void *env, int argc, char **argv);
int test_cal_warp_spec(void *env, int argc, char **argv);
int test_cal_gen_ca(void *env, int argc, char **argv);
int test_cal_vigtool(void *env, int argc, char **argv);

// Ten 10-bit gains g[0..7] packed into five 16-bit words, least significant bits first.
void vig_gain_pack10(const UH *g, UH *w);

// The warp table file step (calib/calib_warp.h): applies a `.warp` table file to the still
// pipeline with the geometry block {OUT address, GRID_W, GRID_H, TILE_W, TILE_H, RAW_W, RAW_H,
// RAW_X, RAW_Y, off-sensor flag}; with the third argument set it dumps the pipeline's tables.
int calib_warp_apply_file(const char *path, const UW *geometry, int raw_encode, int reserved);

// The tuning text rewrite of the raw-encode modes: every line of `in` written to `out` with the
// value of each listed key replaced. Prints the closing messages; 0, -1 when a file could not be
// opened, -2 when one could not be written or closed.
typedef struct cal_tuning_rule {
    const char *key;
    const char *value;
} cal_tuning_rule;
int calib_tuning_rewrite(const char *in, const char *out, const cal_tuning_rule *rules, int n);

#ifdef __cplusplus
}
#endif
