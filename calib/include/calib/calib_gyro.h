// Gyro calibration: block statistics of the gyro's sample channels, the zero-rate offset and dead
// band check of a gyro at rest and the extremes method of the sensitivity. Results are Q8 words
// (value x 256) of the GYRO site's result layout.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GYRO_CHANNELS 8
#define GYRO_BLOCK 1000     // samples of one statistics block
// Result words.
#define GYRO_RES_MEAN_X 1
#define GYRO_RES_DEV_X 3
#define GYRO_RES_SENSE_X 5
#define GYRO_RES_MEAN_Z 8
#define GYRO_RES_DEV_Z 9
#define GYRO_RES_SENSE_Z 10

typedef struct gyro_channel {
    W *samples;
    UW capacity;
    UW filled;
    UW spare[3];
} gyro_channel;

// The gyro driver's information record (the fields the calibration uses).
typedef struct gyro_info {
    UB scale_num, scale_den;   // data-sheet unit x num / den = sample units
    UB digital;                // non-zero for a digital gyro (else a 12-bit ADC over 3000 mV)
    UB axes;                   // 2 or 3
    UB deadband_max;
    UH offset_max, offset_min, sense_max, sense_min;
    UH ref_rate;               // rotation rate of the extremes method
} gyro_info;

typedef struct gyro_cal_ctx {
    UB tolerance, measured;
    UW crossings, lobe_len, seconds;
    UW lobe_sense[3], mean[3], dev[3];
    UW n, amplitude;
    const gyro_info *info;
} gyro_cal_ctx;

// Mean and deviation (Q8) of each axis over whole blocks of 1000 samples; -1 (and a message)
// when there are fewer than 1000 samples.
int gyro_cal_axis_stats(gyro_cal_ctx *ctx, const gyro_channel *channels);
// Offset and dead band of a gyro at rest: statistics, limits, words 1-4 (8, 9); 0 pass, -1 fail.
int gyro_cal_offset_deadband(gyro_cal_ctx *ctx, const gyro_channel *channels, UW *result);
// Sensitivity from the 2 x seconds largest and smallest samples of each axis (the samples are
// sorted in place; channel 7 holds the sort index); words 5, 6 (10); 0 pass, -1 fail.
int gyro_cal_sense_extremes(gyro_cal_ctx *ctx, gyro_channel *channels, UW *result);
// The lobes between the zero crossings of mean-removed samples (ctx->n of them): lobe k (from 2)
// gets its sum, width and peak; a crossing in the direction of the last one is dropped. The
// crossing count goes to ctx->crossings.
void gyro_cal_find_lobes(gyro_cal_ctx *ctx, const W *samples, W *sums, W *widths, W *peaks);
// Lobe method: the sensitivity (Q8, ctx->lobe_sense) of the moving axis (mode 0) or the two
// moving axes (mode 2) of a turntable at ctx->amplitude with lobes of about ctx->lobe_len samples,
// setting their bits in ctx->measured; channels 3-7 are scratch. -1 (and a message) when the
// statistics or a lobe walk has nothing to average.
int gyro_cal_sense_lobes(gyro_cal_ctx *ctx, gyro_channel *channels, int mode);
// The axis choice of the lobe method after the statistics: mode 2 the still axis left out (2 on a
// 2-axis gyro), other modes the one moving axis; -1 when the statistics fail.
int gyro_cal_pick_axis(gyro_cal_ctx *ctx, gyro_channel *channels, int mode);
// The request of a calibration run and its output reference (packed: the result-word pointer
// follows a 16-bit word).
typedef struct gyro_cal_param {
    UH mode, seconds, frequency, amplitude, tolerance, measured;
} gyro_cal_param;
#define GYRO_CAL_OUT_BYTES 6u
// One calibration: the stabiliser switched off, the gyro sampled for the request's seconds into
// eight channels, the mode's evaluation into the result words. Mode 1 and the extremes method: 0
// pass, -1 fail; the lobe method: the bitmask of the axes that passed; -1 on a missing output
// reference, no sampler, no memory or a sampler that stops delivering.
int gyro_cal_measure(const UB *out, gyro_cal_param *param);
// Refuses a mode other than 0, 1 and 2 with -1; otherwise gyro_cal_measure.
int gyro_cal_run(gyro_cal_param *param, const UB *out);
// The board's gyro as the calibration sees it (from the gyro driver's information; the limits from
// the part's sensitivity); -1 without a gyro.
int gyro_cal_driver_info(gyro_info *out);
// The image-algorithm task's calibration entry (the gyro calibration command) and its registration,
// which also hands the mechanical-shutter calibration to the 3A control.
int calib_img_target(UW code, UW p1, UW p2);
void calib_img_target_register(void);
// Descending sort of count values with their original positions in index.
void gyro_cal_sort_desc(W *values, W *index, UW count);
// Writes `rows` rows of the eight channels as a text file at `path`, or (null or empty path) at the
// next free "cal_gyro_N.txt" of the card in storage slot 3; 0, or -1 when it cannot be written.
int gyro_cal_save_log(const gyro_channel *channels, UW rows, const char *path);

#ifdef __cplusplus
}
#endif
