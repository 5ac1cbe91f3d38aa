// Lateral chromatic aberration (CA): the CA table and the CA site buffer that holds five of them,
// the CA state and the hand-over of one table or a weighted pair to the pipeline's CA control.
// One shared vector field corrects red and blue, each through its own scale factor. The tables
// follow the layout of the warp tables.
#pragma once

#include <stddef.h>

#include <itron.h>

#include "calib/calib.h"
#include "calib/calib_warp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CA_TABLE_VERSION 0x20101015u
#define CA_TABLE_VECTORS 3072       // (horizontal, vertical) pairs of one table
#define CA_SITE_TABLES 5
#define CA_SITE_SIZE 65536u
#define CA_SCALE_OWN (-256)         // the scale of the channel whose vectors are stored

// One table: a header, then the shared displacement vectors, row-major.
typedef struct ca_table {
    UW version;
    UB enable;
    UB tile_x, tile_y;            // grid spacing in raw pixels (0: wider than a byte)
    UB cols, rows;
    UB reserved0[3];
    UW x, y, width, height;       // capture window of the still-capture geometry
    UW sampling;                  // sampling word of the geometry
    W red_scale, blue_scale;      // 1/256 units
    H max_x, max_y;               // largest vector magnitudes
    H extra;                      // zoom step or extra value of a table made from a specification
    H distance, aperture;
    UB reserved1[50];
    H vec[CA_TABLE_VECTORS * 2];
} ca_table;

// The CA site buffer.
typedef struct ca_site {
    UW enable;                    // non-zero: calibration data present
    UW count;                     // table slots in use
    ca_table table[CA_SITE_TABLES];
    UB reserved[CA_SITE_SIZE - 8 - CA_SITE_TABLES * sizeof(ca_table)];
} ca_site;

// The CA state: copies of the site's first two words and the five table pointers.
typedef struct ca_state {
    UW enable;
    UW count;
    UW table[CA_SITE_TABLES];
} ca_state;

// The request of the CA control has the layout of the warp control's; its descriptor has two
// more words: version, columns, rows, tiles, width, height, x, y, width, height, 0, sampling,
// red scale, blue scale.
typedef warp_req ca_req;
typedef warp_pair ca_pair;
#define CA_DESC_WORDS 15

void calib_ca_descriptor(const ca_table *t, UW *desc);
int calib_ca_site_init(cal_site *site);
// One table (id1 equal to id0) or a weighted pair to the pipeline: the request sent with enable
// word 0 and then 1; the second result, or -1 for a slot that is not loaded.
int calib_ca_apply(UW enable, UW id0, UW id1, UW weight0, UW decay);
UB calib_ca_get_enable(void);
void calib_ca_get_state(ca_state *out);
// Slot `id` of the CA state pointed at a table of the caller's, the state enabled with `count`
// tables: 0, or -1 for an id beyond the slots.
int calib_ca_use_table(UW id, const ca_table *table, UW count);
void calib_ca_print_table(UW id);
// A signed 16-bit quantity as its unsigned image: value + 65536 when negative.
W calib_u16_wrap(W value);
// The last request sent, as the pipeline reads it.
const ca_req *calib_ca_last_request(void);
// The edge-chart analysis, run by the image-algorithm task: arg must be 0; *req points to the
// request (the warp chart request's layout, its table a ca_table). 0 or a negative code.
int calib_ca_chart_run(UW arg, warp_chart_req **req);
// Analysis codes beyond the ones of the chart run's checks: a frame beyond the chart grids
// (5120 x 4096), tiles that need more vectors than a table holds.
#define CA_CHART_FRAME_TOO_LARGE (-9)
#define CA_CHART_TOO_MANY_VECTORS (-11)

// The table from a lens maker's lateral-colour arrays (offsets and image heights in the unit of
// pixel_size); method 0 chooses the stored field by least squares, 1..5 as asked. Loaded into
// the CA control; with file_flag the pipeline's two CA tables and a one-table site image are
// written to the card. 0 or -1.
int calib_ca_by_spec(UW file_flag, UW index, UW reserved0, UW reserved1, double pixel_size, UW cx, UW cy,
                     const double *red, const double *blue, const double *expect, UW strength, UW method,
                     UW count, UW extra, UW reserved2, ca_table *table);

#ifdef __cplusplus
static_assert(offsetof(ca_table, red_scale) == 32 && offsetof(ca_table, max_x) == 40, "ca_table header");
static_assert(offsetof(ca_table, extra) == 44 && offsetof(ca_table, aperture) == 48, "ca_table header");
static_assert(offsetof(ca_table, vec) == offsetof(warp_table, vec) && sizeof(ca_table) == sizeof(warp_table),
              "ca_table mirrors warp_table");
static_assert(offsetof(ca_site, table) == 8 && sizeof(ca_site) == CA_SITE_SIZE, "the CA site buffer");
static_assert(sizeof(ca_state) == 28, "the CA state is 28 bytes");
}
#endif
