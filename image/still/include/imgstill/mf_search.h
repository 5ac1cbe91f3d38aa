// Multi-frame motion search: whether the frames of a burst (multi-frame high ISO, HDR) line up.
// Per frame the DSP delivers a horizontal projection (column sums) and a vertical one (row sums);
// the search finds the offset of each profile's median and how pronounced its dominant edge is,
// first on a coarse projection (which fixes the frame's reference position) and then on a finer
// one measured around that reference, and the check judges from all frames whether the burst is
// steady. The small statistics routines (smoothing, median, mode) serve the stabiliser's
// motion-histogram analysis too, which lives here as well.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "zq4/dsp_bits.h"

#ifdef __cplusplus
extern "C" {
#endif

// Histogram parameters: the bin-size exponent k (each projection has 2^k entries), the search
// half-range r (0 takes 2; the window around the reference is 8 r + 7 entries) and the frame count.
typedef struct mfhiso_hist_param {
    UW bin_exp;
    UW half_range;
    UW frame_count;
} mfhiso_hist_param;

// Stripe parameters, kept for the DSP statistics set-up.
typedef struct mfhiso_stripe_param {
    UH count;
    UH max_w;
    UH min_w;
} mfhiso_stripe_param;

// The DSP statistics set-up the search keeps: the two bin-count words (the exponent in the top
// nibble, horizontal then vertical), the two statistics words after them (top nibble 0xf once the
// search runs) and the stripes.
typedef struct mfhiso_stat_setup {
    UW bin_x, bin_y;
    UW stat_x, stat_y;
    UH stripe_cnt, stripe_max_w, stripe_min_w;
} mfhiso_stat_setup;

// The projection record the DSP delivers: nx 32-bit column sums, then (when the vertical axis is
// searched) ny 32-bit row sums. With the format byte 2 each projection's two halves arrive
// interleaved (entry 2j of the first half, 2j + 1 of the second).
#define MFHISO_FMT_PLAIN 4u
#define MFHISO_FMT_INTERLEAVED 2u

// One frame's result: x reference position, x edge measure, y reference, y edge measure.
typedef struct mfhiso_result {
    W x_ref;
    UW x_edge;
    W y_ref;
    UW y_edge;
} mfhiso_result;
#define MFHISO_INVALID 0xdeadbeefu   // the table's first word when the result is invalid

// 0, or -1 for a null pointer (printed, nothing stored).
int util_mfhiso_set_param(const mfhiso_hist_param *hist, const mfhiso_stripe_param *stripe);
// Searches frame `frame` of the projection at `proj` (two calls per frame: coarse, then fine).
// 0, or -1 for a null address, a null x output, a frame index past the frame count or no memory.
int util_mfhiso_search_gmv(UW proj, W *out_x, W *out_y, UW frame);
// 0 when the burst is steady, -1 otherwise (also when the results are invalid).
int util_mfhiso_gmv_check(void);

// The search's state, for its callers and tests.
const mfhiso_stat_setup *util_mfhiso_stat_setup(void);
mfhiso_result *util_mfhiso_results(UW *frames);   // null before the first search
UB util_mfhiso_phase(void);
void util_mfhiso_set_format(UB format);
// Forgets the parameters and frees the buffers (start-up).
void util_mfhiso_reset(void);

// Statistics routines. Smoothing: a symmetric FIR over n values in place (no normalisation), the
// edges mirrored; taps 1-9 (a null kernel or any other count takes 1, 2, 1).
void img_util_smooth(UW *values, UW count, const W *kernel, UW taps);
// The bin of the histogram's half point (the nearer of two bins when it lies close to their
// border), less count / 2.
W img_util_hist_median(const UW *values, UW total, UW count);
// The index of the largest value less count / 2; sorts the values (descending) and their indices
// (in `index`, count entries) in place. A count of 0 or 1 takes 2^k of the horizontal (0) or
// vertical (1) bin word.
W img_util_hist_mode(UW *values, UW *index, UW count);
// Prints "index: " and "value: " rows of the first `count` bins.
void img_util_print_hist(const UW *values, UW count);

// The stabiliser's motion-histogram analysis. Its statistics ring holds 780-byte records: a
// 128-entry horizontal histogram (32-bit), a 64-entry vertical one, then the record's words below.
// (Laid out by the DSP: zq4/dsp_bits.h.)
#define DIS_REC_SIZE DSP_DIS_REC_SIZE
#define DIS_HIST_X DSP_DIS_HIST_X
#define DIS_HIST_Y DSP_DIS_HIST_Y
#define DIS_REC_READY DSP_DIS_REC_READY   // 32-bit: non-zero when the record is filled
#define DIS_REC_SHIFT DSP_DIS_REC_SHIFT   // bits 0-3 the horizontal bin shift, 4-7 the vertical (signed nibbles)
void img_dis_set_ring(UW start, UW end);   // the ring's bounds; the read position goes to its start
UW img_dis_ring_pos(void);
void img_dis_set_debug(int on);
int img_dis_analyse_hist(void);   // 1 when a record was analysed, 0 when none was ready
void img_dis_get_motion(W *x, W *y);

#ifdef __cplusplus
}
#endif
