// The 3A statistics part of the IAV image-processing API: the image-processing state with its
// AAA_STATISTICS_SETUP request, the AWB, AE and AF tile grids and the two statistics FIFOs,
// delivery on and off, and the gathering of a frame's DSP statistics entries into the RGB (2176
// bytes) and CFA (12672 bytes) tables of fixed layout, stitching up to four slices side by side.
#pragma once

#include <itron.h>
#include <zq4/dsp_ucode.h>

#ifdef __cplusplus
extern "C" {
#endif

// The entries as the DSP writes them (zq4/dsp_ucode.h); the outputs have the same sizes.
#define AAA_RGB_SIZE DSP_AAA_RGB_ENTRY
#define AAA_CFA_SIZE DSP_AAA_CFA_ENTRY
#define AAA_HDR_SIZE 128
#define AAA_TILES_AT DSP_AAA_TILES
#define AAA_HIST_SIZE 1024
// Offsets of the tables (in an output; an entry packs them one after another from byte 130).
#define AAA_RGB_AF 130
#define AAA_RGB_AE 706
#define AAA_RGB_HIST 898
#define AAA_CFA_AWB 130
#define AAA_CFA_AE 10370
#define AAA_CFA_AF 10946
#define AAA_CFA_HIST 11522
#define AAA_RGB_USER_ADDR 2171
#define AAA_CFA_USER_ADDR 12667
#define AAA_RGB_CAPTURING 2175
#define AAA_CFA_CAPTURING 12671
// Entry header fields.
#define AAA_HDR_AWB_COLS 48
#define AAA_HDR_AE_COLS 52
#define AAA_HDR_AF_COLS 56
#define AAA_HDR_SLICES_X 60
#define AAA_HDR_SLICES_Y 61
#define AAA_HDR_SLICE_IDX_X 62
#define AAA_HDR_SLICE_IDX_Y 63
#define AAA_HDR_SLICE_W 64   // slice width, height (CFA)
#define AAA_HDR_SLICE_X 68   // slice start x, y (CFA)

// What the statistics need of the IAV objects and of the DSP status; the default is the IAV
// layer's own (the objects, and the 3A pointers the message processing keeps: get_aaa_stat_ptr
// and get_aaa_stat_header). Another source may be registered with iav_aaa_set_source; an entry
// it leaves out fails the operation that needs it with a message.
typedef struct aaa_stat_source {
    int (*fifo)(UW obj, UW *base, UW *last);         // bits buffer of an IAV object: base and last byte
    int (*set_purpose)(UW purpose, UW obj);          // set_iavobj_mode
    int (*stat_ptr)(UW *rgb, UW *cfa, int selector); // get_aaa_stat_ptr: ARM entry addresses and the mode
    const UB *(*stat_header)(int type, int entry);   // get_aaa_stat_header: 0 CFA, 1 RGB, entry 0-3
    int (*plview_capturing)(void);                   // is_plview_capturing
} aaa_stat_source;
void iav_aaa_set_source(const aaa_stat_source *src);   // null: the default

// The debugging dumps of an entry's header (at ARM address `addr`) as log lines.
void aaa_dump_cfa_header(const UB *hdr, UW addr);
void aaa_dump_rgb_header(const UB *hdr, UW addr);

void iav_imgproc_init(void);
int enable_aaa_statistics(int on);
int set_aaa_statistics_fifo_info(UW cfa_base, UW cfa_limit, UW rgb_base, UW rgb_limit);
int set_aaa_statistics_info_dual(const void *req, const UB *on);
// Tile grids: 16-bit columns, rows, column start, row start, tile width, height, then per grid
// (AF: active width, height, RGB object at 16, CFA object at 20; AWB: active width, height, pixel
// minimum and maximum as words at 16 and 20, objects at 24 and 28; AE: pixel minimum and
// maximum, objects at 16 and 20).
int set_af_statistics_info(const void *req);
int set_awb_statistics_info(const void *req);
int set_ae_statistics_info(const void *req);
int set_ae_awb_statistics_info(const void *req);
int set_aaa_statistics_shift_info(const void *req);
void set_aaa_statistics_posted_flag(UB posted);
int get_aaa_statistics(UB *rgb, UB *cfa, int count);
int get_still_aaa_statistics(UB *rgb, UB *cfa);
// The raw histogram of the still capture: the 64 luma bins (32-bit counts, dark to bright) of its
// CFA statistics. 0, or -1 while they are not ready.
int iav_get_raw_stat(UW *hist);
// The stored AAA_STATISTICS_SETUP request (88 bytes) and the three on flags.
const UB *iav_aaa_stat_request(void);
const UB *iav_aaa_stat_on(void);

// The gathering itself, over entries in memory. `still` selects the still-capture rules: the
// headers from the entries, all histograms summed with wrap-around, no header words carried; else
// the headers come from `header` (the driver's copies) and the histograms saturate.
typedef struct aaa_gather_in {
    UW rgb, cfa;                    // ARM addresses of the first entries
    UW rgb_base, rgb_limit;         // the FIFOs (limit exclusive)
    UW cfa_base, cfa_limit;
    int mode;                       // the statistics mode
    int still;
    const UB *(*header)(int type, int entry);
} aaa_gather_in;
int aaa_stat_gather(const aaa_gather_in *in, UB *rgb_out, UB *cfa_out);

#ifdef __cplusplus
}
#endif
