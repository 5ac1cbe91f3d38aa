// The stabiliser's motion filter and the arithmetic of its capture geometry: a conversion of
// bias-free gyro rates into motion with a dead band, a leaky integrator that pulls the position
// back to the centre and stays inside the margins, a per-frame step averaging the samples of the
// frame's exposure window, the scales derived from the gyro's calibration, and the margin and
// crop factors of the cut-out. Everything runs in integer fixed point (rates and offsets x 256,
// factors 16.16) except the scale derivation and the rotation allowance (pi taken as 3.1416).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { EIS_AXIS_X = 0, EIS_AXIS_Y = 1, EIS_AXIS_Z = 2 };

#define EIS_RINGS 8u
enum {
    EIS_RING_RATE_X = 0, EIS_RING_RATE_Y = 1,   // rate samples << 8
    EIS_RING_AUX_A = 2, EIS_RING_AUX_B = 3,     // further channels (while a log runs)
    EIS_RING_BIAS_X = 4, EIS_RING_BIAS_Y = 5,   // bias estimate before each sample
    EIS_RING_POS_X = 6, EIS_RING_POS_Y = 7,     // filter positions
};

// A sample ring: entries, length, write index, read position and (ring 0) the frame window's
// first and last index.
typedef struct eis_ring {
    W *data;
    UW len;
    UW wr;
    UW rd;
    UW win_first, win_last;
} eis_ring;

// The conversion record (40 bytes): the 64-bit conversion multiplier and spare words.
typedef struct eis_conv_rec {
    uint64_t mult;
    UW spare[8];
} eis_conv_rec;

typedef struct eis_filter {
    UB gain[3];            // X, Y, third axis, percent
    UB ratio[2];           // direct ratios X, Y, percent
    UB avg_count;          // the rate code
    UB win_count;
    W lim3;                // third-axis limit
    W thr[3];              // dead-band thresholds
    W sense_mean;
    W centre;              // sampling centre, samples
    W frame_off;
    W max[2], min[2];      // position limits per axis
    W vmax[2], vmin[2];    // velocity limits per axis
    eis_conv_rec conv;
    int64_t div[3];
} eis_filter;

// The filter's one state.
eis_filter *eis_filter_get(void);
void eis_filter_reset(void);
void eis_filter_set_gains(UB x, UB y, UB z);
void eis_filter_set_ratios(UB x, UB y);
void eis_filter_set_avg(UB count);
void eis_filter_set_lim3(W lim);
void eis_filter_set_sense_mean(W s);
void eis_filter_set_thresholds(W x, W y, W z);
void eis_filter_set_conv(const eis_conv_rec *rec);
void eis_filter_set_limits(const W max[2], const W min[2], const W vmax[2], const W vmin[2]);
// (position x period) / 1000000 + line time + delay.
void eis_filter_set_centre(W line_time, W position, W period, W delay);

// The motion of one axis for a bias-free rate v: 0 inside the dead band.
W eis_convert(int axis, W v, UW scale);
// X and Y converted; a result below 256 in magnitude becomes 0.
void eis_convert_pair(const W in[2], UW scale, W out[2]);
// One integrator step: without a previous position v x ratio / 100; else the leaky sum pulled to
// the centre and clamped into the axis's limits.
W eis_step(int axis, W v, const W *prev);

// The frame step: the velocity from the current sample, the average over the exposure window
// converted as a pair and stepped from the previous positions (stored back at `cur`). Offsets
// and velocities come out x 256; the converted average is written to avg.
typedef struct eis_frame_args {
    eis_ring *rings;       // EIS_RINGS rings
    UW first, cur;         // the frame's first sample index, the current one
    W exposure;            // samples
    UB x_only;
    W lines, factor;       // frame lines L, line factor F
    UB report_only;
    UW scale;              // convert scale
} eis_frame_args;
void eis_frame_step(const eis_frame_args *a, W avg[2], W off[2], W vel[2]);

// 0 for 0 and 1, n for 2^n up to 1024, 0xff for any other value (used then as a divisor).
UB eis_shift_of(UW n);
// v divided by n, or shifted right by its shift when n is a power of two.
W eis_scale_down(W v, UW n, UB shift);

// The filter's divisors and multiplier from the gyro's calibration (analog: read through the ADC).
void eis_filter_scales(int analog, UB adc_conv0, UB adc_conv1, UW scale_x, UW scale_y, UW sense_x,
                       UW sense_y, UW sense_z);
// The per-axis cap of the angular motion for a gyro with sensitivity mean s and full-scale
// exponent fs.
UW eis_gyro_axis_scale(int analog, UW s, UB fs);

// The margin factor (16.16) of a margin in 16.16 percent: 100 x 2^32 / (100 x 2^16 - margin);
// 0 for a margin of 100 % or more.
UW eis_margin_factor(UW margin);
// The crop factor for p percent of a margin m (16.16 percent).
UW eis_crop_factor(UW m, UW p);
// The margin (16.16 percent) for a lens position between wide and tele; a zero span gives the
// wide percentage (span_ok 0).
UW eis_margin_for_zoom(UB has_zoom, UW wide_pct, UW tele_pct, W pos, W wide_pos, W tele_pos, int *span_ok);
// The smallest extra percentage e (0..) for which the window w x h cut out at margin + e still
// holds the picture turned by rot_deg degrees; -1 when none below 100 % - margin does.
int eis_rotation_extra(UW margin, UW w, UW h, UW rot_deg);

#ifdef __cplusplus
static_assert(sizeof(eis_conv_rec) == 40, "conversion record is 40 bytes");
}
#endif
