#pragma once
// The SBR encoder's tonality measure: per QMF band and buffer of 14 slots the ratio (in units of
// 1/2048) of the energy a second-order predictor explains to the energy it leaves, computed in
// fixed point from the frame's 16-bit planes, with each buffer's energy. Rows 0 and 1 hold the
// previous frame's two buffers, rows 2 and 3 the current frame's.
#include <stdint.h>

#include "aucodec/aacenc/sbr_qmf.h"

constexpr int32_t SBRENC_TON_ROWS = 4;
constexpr int32_t SBRENC_TON_BUFFER = 14;   // QMF slots a buffer predicts
constexpr int32_t SBRENC_TON_STEP = 16;     // QMF slots from one buffer to the next
constexpr int32_t SBRENC_TON_FIRST = 2;     // QMF slot of the first buffer's start

struct sbrenc_ton_corr {
    int32_t quota[SBRENC_TON_ROWS][SBRENC_QMF_BANDS];
    int32_t energy[SBRENC_TON_ROWS];
};

// One frame (32 QMF slots): the rows move on by a frame and the two new buffers' quotas and
// energies fill rows 2 and 3 (`scale`: the planes' block scale).
void sbrenc_tonality(sbrenc_ton_corr *t, const sbrenc_qmf_planes &p, int32_t bands, int32_t scale);
// The quota of 16 complex samples (the buffer and the two slots before it), with the shift the
// correlations took (so that the caller can form the buffer's energy).
int32_t sbrenc_tonality_quota(const int16_t *re, const int16_t *im, int32_t step, int32_t *shift, int32_t *r00);
