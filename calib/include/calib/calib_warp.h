// Geometric distortion (warp): the warp table and the WARP site buffer that holds five of them,
// the warp state, the hand-over of one table or a weighted pair to the pipeline's warp control,
// the `.warp` table files of the card, the dot-chart analysis run by the image-algorithm task and
// the table made from a lens maker's distortion arrays.
//
// The table and site layouts are the in-memory images the pipeline reads (little-endian, as the
// target); the chromatic-aberration tables follow the same pattern.
#pragma once

#include <stddef.h>

#include <itron.h>

#include "calib/calib.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WARP_TABLE_VERSION 0x20100209u
#define WARP_TABLE_VECTORS 3072     // (horizontal, vertical) pairs of one table
#define WARP_SITE_TABLES 5
#define WARP_SITE_SIZE 65536u

// One table: a header, then the displacement vectors in 1/16 raw pixel, row-major.
typedef struct warp_table {
    UW version;
    UB enable;
    UB tile_x, tile_y;            // grid spacing in raw pixels
    UB cols, rows;
    UB reserved0[3];
    UW x, y, width, height;       // capture window of the still-capture geometry
    UW sampling;                  // sampling word of the geometry
    H max_x, max_y;               // largest displacements in whole pixels
    H extra;
    UB reserved1[62];
    H vec[WARP_TABLE_VECTORS * 2];
} warp_table;

// The WARP site buffer.
typedef struct warp_site {
    UW enable;                    // non-zero: calibration data present
    UW count;                     // table slots in use
    warp_table table[WARP_SITE_TABLES];
    UB reserved[WARP_SITE_SIZE - 8 - WARP_SITE_TABLES * sizeof(warp_table)];
} warp_site;

// The warp state: copies of the site's first two words and the five table pointers.
typedef struct warp_state {
    UW enable;
    UW count;
    UW table[WARP_SITE_TABLES];   // addresses of the site's slots
} warp_state;

// A table pair handed to the pipeline: {descriptor address, vector address}. The pipeline keeps
// the descriptor's first 64 bytes and the vectors' address as its grid record; the tail is unused.
typedef struct warp_pair {
    UW desc;
    UW vectors;
    UW reserved[15];
} warp_pair;
#define WARP_DESC_WORDS 13
// A descriptor buffer: the 64 bytes the pipeline copies.
#define WARP_DESC_BUF_WORDS 16
// The request of the warp control: enable (the mode the tables serve: 0 video, 1 still), first pair, second pair or 0, weight of the first
// table (0x10000 = 1.0), decay ratio.
typedef struct warp_req {
    UW enable;
    UW pair0;
    UW pair1;
    UW weight;
    UW decay;
} warp_req;

// The `.warp` file: a 16-word header that serves as the descriptor, then the vectors.
#define WARP_FILE_HEADER 64u

// The descriptor of a table: version, columns, rows, tiles, width, height, x, y, width, height,
// 0, sampling word.
void calib_warp_descriptor(const warp_table *t, UW *desc);

int calib_warp_site_init(cal_site *site);
int calib_warp_apply(UW enable, UW id0, UW id1, UW weight0, UW decay);
UB calib_warp_get_enable(void);
void calib_warp_get_state(warp_state *out);
void calib_warp_set_enable(UW enable);
// Slot `id` of the warp state pointed at a table of the caller's, the state enabled with `count`
// tables: 0, or -1 for an id beyond the slots.
int calib_warp_use_table(UW id, const warp_table *table, UW count);
void calib_warp_print_table(UW id);
// The site buffer the state follows (null before the first site init).
warp_site *calib_warp_site_buffer(void);

// Loads the `.warp` files (an empty or equal vertical path: one file for both): 1 when one file
// serves both directions, 0 when two were loaded, -1 on failure. The buffers stay loaded.
int calib_warp_load_files(const char *hpath, const char *vpath);
// The loaded file buffers (header first), or null.
const UB *calib_warp_file_buffer(int vertical);
// Applies a `.warp` file to the still pipeline with the table description {table, columns, rows,
// tile x, tile y, width, height, x, y, window override}; with dump set, writes the pipeline's
// tables as "warp_hor<number>.bin" and "warp_ver<number>.bin" on the card. 0 or -1.
int calib_warp_apply_file(const char *path, const UW *desc, int dump, int number);
int calib_warp_dump_tables(int number, const UH *hor, UW hor_cols, UW hor_rows, const UH *ver, UW ver_cols,
                           UW ver_rows);

// The request of the chart analysis.
typedef struct warp_chart_req {
    UW raw_addr;
    UH width, height;
    UB bayer;
    UB block_exp, tile_exp_x, tile_exp_y, arg2;
    UH threshold_x, threshold_y;
    UW table;                     // the warp_table to fill
} warp_chart_req;

// The chart analysis, run by the image-algorithm task: arg must be 0; *req points to the
// request. 0 or a negative code; the raw frame holds the dot mask afterwards.
int calib_warp_chart_run(UW arg, warp_chart_req **req);
int calib_warp_chart_test(void);
int calib_warp_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);

// Analysis codes beyond the ones of the chart run's checks.
#define WARP_CHART_TOO_MANY_VECTORS (-11)
#define WARP_CHART_TILE_TOO_LARGE (-12)

// The table from a lens maker's distortion arrays (radii in the unit of pixel_size).
int calib_warp_by_spec(UW file_flag, UW index, UW reserved0, UW reserved1, double pixel_size, UW cx, UW cy,
                       const double *real, const double *expect, UW ratio, UW count, UW extra, UW reserved2,
                       warp_table *table);

#ifdef __cplusplus
static_assert(offsetof(warp_table, x) == 12 && offsetof(warp_table, sampling) == 28, "warp_table header");
static_assert(offsetof(warp_table, max_x) == 32 && offsetof(warp_table, extra) == 36, "warp_table header");
static_assert(offsetof(warp_table, vec) == 100 && sizeof(warp_table) == 12388, "warp_table is 12388 bytes");
static_assert(offsetof(warp_site, table) == 8 && sizeof(warp_site) == WARP_SITE_SIZE, "the WARP site buffer");
static_assert(sizeof(warp_state) == 28, "the warp state is 28 bytes");
static_assert(sizeof(warp_chart_req) == 24, "the chart request");
}
#endif
