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
// Descending sort of count values with their original positions in index.
void gyro_cal_sort_desc(W *values, W *index, UW count);
// Writes `rows` rows of the eight channels as a text file at `path`, or (null or empty path) at the
// next free "cal_gyro_N.txt" of the card in storage slot 3; 0, or -1 when it cannot be written.
int gyro_cal_save_log(const gyro_channel *channels, UW rows, const char *path);

#ifdef __cplusplus
}
#endif
