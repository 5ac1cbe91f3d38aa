// The AAC encoder's 2:1 decimator (the SBR front end's core-rate input): a symmetric 49-tap
// low-pass FIR over a 64-entry history, one output for every two inputs.
#pragma once

#include <stdint.h>

constexpr int32_t AACENC_DECIMATOR_TAPS = 49;
constexpr int32_t AACENC_DECIMATOR_DELAY = 25;   // samples of the core rate

struct aacenc_decimator {
    const int16_t *coefs;
    int32_t taps;
    int16_t history[64];
    int32_t in_rate, out_rate;
    int32_t delay;
};

extern const int16_t aacenc_decimator_coefs[AACENC_DECIMATOR_TAPS];

// 0, or -1 unless the input rate is exactly twice the output rate.
int32_t aacenc_decimator_init(aacenc_decimator *d, int32_t in_rate, int32_t out_rate);
// Halves the rate of one channel: `in_count` samples `in_step` apart in, in_count / 2 out
// (`out_step` apart; in place when out == in and out_step <= in_step).
void aacenc_decimate(aacenc_decimator *d, const int16_t *in, int32_t in_count, int32_t in_step, int16_t *out,
                     int32_t *out_count, int32_t out_step);
