// The AAC encoder's 2:1 decimator.
#include "aucodec/aacenc/decimator.h"

#include <string.h>

#include "aucodec/aacenc/basic_ops.h"

// The first 25 taps given, the other 24 mirroring them; their sum is 16501.
const int16_t aacenc_decimator_coefs[AACENC_DECIMATOR_TAPS] = {
    -6,    -5,    17,   51,   43,    -25,   -75,  -11,  108,  92,   -96,  -199, 9,    291,  173,  -306, -443,
    162,   761,   247,  -1064, -1191, 1282, 5020, 6831, 5020, 1282, -1191, -1064, 247, 761, 162, -443, -306,
    173,   291,   9,    -199, -96,   92,   108,  -11,  -75,  -25,  43,   51,   17,   -5,   -6,
};

int32_t aacenc_decimator_init(aacenc_decimator *d, int32_t in_rate, int32_t out_rate)
{
    // With the history zeroed, the first outputs are computed as if silence came before the input.
    memset(d->history, 0, sizeof d->history);
    d->coefs = aacenc_decimator_coefs;
    d->taps = AACENC_DECIMATOR_TAPS;
    d->in_rate = in_rate;
    d->out_rate = out_rate;
    d->delay = AACENC_DECIMATOR_DELAY;
    // Every field is filled even when the rates are not exactly 2:1; only the -1 tells the caller.
    return in_rate == 2 * out_rate ? 0 : -1;
}

// The history carries over between calls, so successive frames filter as one stream. The steps
// allow interleaved channels, each with its own state. An odd last input is dropped.
void aacenc_decimate(aacenc_decimator *d, const int16_t *in, int32_t in_count, int32_t in_step, int16_t *out,
                     int32_t *out_count, int32_t out_step)
{
    const int32_t n = d->taps;
    int32_t produced = 0;
    for (int32_t i = 0; i + 1 < in_count; i += 2) {
        // Both inputs enter the history (newest at the end), then one output.
        memmove(d->history, d->history + 2, sizeof(int16_t) * (size_t)(n - 2));
        d->history[n - 2] = in[i * in_step];
        d->history[n - 1] = in[(i + 1) * in_step];
        int32_t acc = 0;
        // The newest sample meets coefs[0]. The taps' magnitudes sum to 30185, so acc fits 32
        // bits, but four times it may not, hence the 64-bit shift.
        for (int32_t k = 0; k < n; k++) acc += (int32_t)d->coefs[k] * d->history[n - 1 - k];
        const int32_t v = aacenc_sat32((int64_t)acc << 2);
        // Rounds to the nearest: a steady 1000 gives 16501000, then 66004000, and comes out as
        // 1007.
        int32_t r = (int32_t)(((int64_t)v + 0x8000) >> 16);
        // Rounding can lift the largest v to 32768, one past the 16-bit range.
        if (r > 32767) r = 32767;
        if (r < -32768) r = -32768;
        out[produced * out_step] = (int16_t)r;
        produced++;
    }
    *out_count = produced;
}
