// Handing the warp and chromatic-aberration (CA) tables to the DSP for the video path: the tables
// go into one of two DSP buffers chosen by the VDSP interrupt count, so that a post never
// overwrites the buffer the DSP reads for the previous period's command, and the control record
// is posted through the IAV layer.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "image/warp_geo.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IMG_WARP_TABLE_BYTES 3072
#define IMG_WARP_DISABLED_GRID_W 30   // 31 x 36 points of the vertical pass of a disabled warp
#define IMG_WARP_DISABLED_GRID_H 35
#define IMG_WARP_DISABLED_EXP_H 2
#define IMG_WARP_DISABLED_EXP_V 1

// The warp control record the IAV layer turns into SET_WARP_CONTROL (80 bytes).
typedef struct geo_warp_control {
    UW warp_control;
    UW warp_horizontal_table_address;
    UW warp_vertical_table_address;
    UW actual_left_top_x, actual_left_top_y, actual_right_bot_x, actual_right_bot_y;
    UW zoom_x, zoom_y;
    W x_center_offset, y_center_offset;
    UB grid_array_width, grid_array_height;
    UB horz_grid_spacing_exponent, vert_grid_spacing_exponent;
    UB vert_warp_enable;
    UB vert_warp_grid_array_width, vert_warp_grid_array_height;
    UB vert_warp_horz_grid_spacing_exponent, vert_warp_vert_grid_spacing_exponent;
    UB binning, binning_2, group_index;
    UW hor_skew_phase_inc;
    UH dummy_window_x_left, dummy_window_y_top, dummy_window_width, dummy_window_height;
    UH cfa_output_width, cfa_output_height;
    UH reserved;
    H vert_first_line_offset;
    UB route[3];   // theme, channel, stage
    UB pad;
} geo_warp_control;

// The CA control record the IAV layer turns into CHROMATIC_ABERRATION_WARP_CONTROL (28 bytes).
typedef struct ca_warp_control {
    UB enable, pad0;
    UH horz_warp_enable, vert_warp_enable;
    UB horz_pass_grid_array_width, horz_pass_grid_array_height;
    UB horz_pass_horz_grid_spacing_exponent, horz_pass_vert_grid_spacing_exponent;
    UB vert_pass_grid_array_width, vert_pass_grid_array_height;
    UB vert_pass_horz_grid_spacing_exponent, vert_pass_vert_grid_spacing_exponent;
    UH red_scale_factor, blue_scale_factor;
    UH pad1;
    UW warp_horizontal_table_address;
    UW warp_vertical_table_address;
} ca_warp_control;

// One video table entry: the working tables a build leaves, their grid, and the two DSP buffers.
typedef struct img_warp_entry {
    UB valid;          // the last build made tables (not the zoom-only fallback)
    UB input_enable;   // the calibration input's enable byte
    UB written;        // the DSP buffers hold tables (a disabled post zeroes them once)
    UB buf;            // the buffer index of the last post
    UW toggle_at;      // the interrupt count (plus the held flag) at which the index may toggle
    UH hor[IMG_WARP_TABLE_BYTES / 2], ver[IMG_WARP_TABLE_BYTES / 2];
    UB hor_w, hor_h, hor_exp_x, hor_exp_y;   // grid points (not minus one) and spacing exponents
    UB ver_w, ver_h, ver_exp_x, ver_exp_y;
    UH red_scale, blue_scale;                // CA only
    UW img_w, img_h;                         // the image size the working grid covers
    alignas(32) UH dsp_hor[2][IMG_WARP_TABLE_BYTES / 2];
    alignas(32) UH dsp_ver[2][IMG_WARP_TABLE_BYTES / 2];
} img_warp_entry;

// A video channel's warp and CA entries, and the windows its last calculation settled.
typedef struct img_warp_video {
    img_warp_entry warp, ca;
    img_warp_q16_win crop;
    img_warp_win dummy;
    UW cfa_w, cfa_h;
    UW out_w, out_h;   // the path's main size
    W hor_skew;
    UB binning, group;
} img_warp_video;

// Per video channel: the paths 0x10000, 0x10a00, 0x10b00, 0x1010a00, 0x1010b00 and 0xefef0000
// are the second channel's, every other path the first's.
extern img_warp_video img_warp_vid[2];
UW img_warp_channel_of(UW path);

// The second video path kind (0x0b in bits 8-11 of the path) has a half-size table set of its
// own per channel: tables of at most 32 x 24 points, allocated at the kind's first build.
#define IMG_WARP_HALF_ROWS 24
typedef struct img_warp_half_set {
    img_warp_entry warp, ca;
} img_warp_half_set;
extern img_warp_half_set *img_warp_half[2];
// The store as at power-on: the second kind's and the still slots' tables not yet allocated (they
// are taken from the heap at their first build), no still update kept.
void img_warp_store_reset(void);
// Whether the path is of the second video path kind.
int img_warp_second_kind(UW path);
// The warp (ca = 0) or CA entry of a video path's channel and kind; null when the second kind's
// set cannot be allocated.
img_warp_entry *img_warp_entry_of(UW path, UW ch, int ca);

// ---- still modes ----
#define IMG_WARP_STILL_TABLE_BYTES 6144   // 64 columns x 48 rows
#define IMG_WARP_STILL_PASSES 4

// A still pass descriptor (four vertical passes, the luma and the chroma table): enable, spacing
// exponents (horizontal low nibble, vertical high nibble), grid width - 1, grid height - 1, the
// table's address.
typedef struct img_warp_pass_desc {
    UB enable;
    UB exp;
    UB grid_w, grid_h;
    UW table;
} img_warp_pass_desc;

// One still table: its grid (points, not minus one) and spacing exponents.
typedef struct img_warp_still_grid {
    UB on, w, h, ex, ey;
} img_warp_still_grid;

// A still slot's tables (allocated at the first still build) and what its last calculation left.
// Still tables are stored row by row with the column count as the row stride.
typedef struct img_warp_still_tables {
    alignas(32) UH hor[IMG_WARP_STILL_TABLE_BYTES / 2];
    alignas(32) UH ver[IMG_WARP_STILL_TABLE_BYTES / 2];
    alignas(32) UH pass[IMG_WARP_STILL_PASSES][IMG_WARP_TABLE_BYTES / 2];
    alignas(32) UH luma[IMG_WARP_STILL_TABLE_BYTES / 2];
    alignas(32) UH chroma[IMG_WARP_STILL_TABLE_BYTES / 2];
    alignas(32) UH ca_hor[IMG_WARP_TABLE_BYTES / 2];
    alignas(32) UH ca_ver[IMG_WARP_TABLE_BYTES / 2];
} img_warp_still_tables;

typedef struct img_warp_still {
    img_warp_still_tables *t;   // null until the slot's first build
    UB mode;                    // the still mode of the last build
    UB valid;                   // the warp build made tables
    UB input_enable;
    UB ca_valid, ca_input_enable;
    img_warp_still_grid hor, ver, pass[IMG_WARP_STILL_PASSES], luma, chroma, ca_hor, ca_ver;
    UH red_scale, blue_scale;
    UW img_w, img_h;
    img_warp_q16_win crop;
    img_warp_win dummy;
    UW cfa_w, cfa_h;
    UW out_w, out_h;
    UW pass_w[IMG_WARP_STILL_PASSES], pass_h[IMG_WARP_STILL_PASSES];   // the passes' output sizes
    W hor_skew;
} img_warp_still;

// The still table store: the image pipeline's slot map (modes 5, 6 and 7 slot 1, mode 10 slot 2,
// the others slot 0).
extern img_warp_still img_warp_stl[3];
img_warp_still *img_warp_still_of(UW mode);
// The slot's tables, allocated on first use (null when the pool has no room).
img_warp_still_tables *img_warp_still_tables_of(img_warp_still *s);

// The default warp of a still mode without calibration (modes 1 to 7): the horizontal table off,
// the vertical passes on zeroed tables sized from the still CFA and quick-view sizes.
int calc_still_warp_param(UW mode, geo_warp_control *rec, img_warp_pass_desc pass[IMG_WARP_STILL_PASSES],
                          img_warp_pass_desc *luma, img_warp_pass_desc *chroma);
// The still mode's records as the update writes them into its parameter block.
int img_warp_still_get_info(UW mode, geo_warp_control *rec, img_warp_pass_desc pass[IMG_WARP_STILL_PASSES],
                            img_warp_pass_desc *luma, img_warp_pass_desc *chroma);
int img_ca_still_get_info(UW mode, ca_warp_control *rec);
// The still mode's CA control set again disabled (its block then takes the CA off); -1 for a mode
// outside 1-10.
int img_ca_still_disable(UW mode);
// The command images of the still mode's last update (SET_WARP_CONTROL, 80 bytes;
// CHROMATIC_ABERRATION_WARP_CONTROL, 28 bytes): 1 when the warp control is on, 0 when it is off,
// -1 when the mode has had no update since start or since the last capture took them.
int img_warp_still_block_images(UW mode, UB warp_img[80], UB ca_img[28]);

// What the posting calls below it; the defaults are the IAV layer's.
typedef struct img_warp_post_ops {
    int (*post_warp)(const void *rec);
    int (*post_ca)(const void *rec);
    UW (*vdsp_count)(void);
    int (*cmd_held)(void);   // 1 while command type 0 is held
} img_warp_post_ops;
extern img_warp_post_ops img_warp_post;

// The buffer index for a post at interrupt count n (held: command type 0 is held): it toggles
// only when this post comes one interrupt period after the previous one.
UB img_warp_pick_buffer(img_warp_entry *e, UW n, int held);

// Put the warp (CA) tables into the DSP buffer and post the control for the video path id.
int img_warp_set(UW path, UW reserved);
int img_ca_set(UW path, UW reserved);
// The control records as the next post would send them (buffer addresses of the last post).
int img_warp_get_info(UW path, geo_warp_control *rec);
int img_ca_get_info(UW path, ca_warp_control *rec);
// Range-check and post a caller's CA control: out-of-range enables are set to 1, posted, and -2.
int _img_dsp_set_ca_config(UW path, ca_warp_control *rec, int store);
int img_dsp_set_ca_config(UW path, ca_warp_control *rec);
// The configuration as a script, one line per print (the output size; the warp's zoom factors).
void img_warp_dump(UW out_w, UW out_h, UW zoom_x, UW zoom_y);
void img_ca_dump(UW out_w, UW out_h);
// Post a caller-made warp control on the video path: its tables and grids when it names a
// horizontal table (else zeroed tables with the default vertical pass), its windows and zoom when
// its zoom_x is set (else the stored ones). The pass, luma and chroma descriptors belong to the
// still modes and are not read here.
int set_warp_config(UW path, const geo_warp_control *rec, const void *pass, const void *luma, const void *chroma);
// The first row (32 entries, 64 bytes) of the posted vertical warp table, for the stabiliser in
// video rotation mode: -1 with a line for another path or while the warp is off.
int img_dsp_get_vwarp_first_line(UW path, void *buf64);

#ifdef __cplusplus
}
#endif
