// The AAC encoder's windowed MDCT (ISO/IEC 14496-3): long, start, stop and eight short windows,
// X[k] = 2 sum z[n] cos(2 pi / N (n + 1/2 + N/4)(k + 1/2)), in the units of the decoder's
// reconstruction (16-bit PCM sample units in, the spectrum the decoder's IMDCT takes back).
#pragma once

#include <stdint.h>

extern const float aacenc_kbd_long[1024];   // rising half, 2048 points, alpha 4
extern const float aacenc_sine_short[128];  // rising half, 256 points

// Window shapes of ics_info: 0 sine, 1 KBD. Long halves use KBD, short slopes the sine window.
constexpr int32_t AACENC_SHAPE_SINE = 0;
constexpr int32_t AACENC_SHAPE_KBD = 1;

// Twiddles of the two transform sizes (filled once by aacenc_mdct_init; the record is the
// instance's, so nothing is shared between encoders).
struct aacenc_mdct_tables {
    float fft_tw[2 * 256];     // e^(-j 2 pi k / 512), k < 256
    float pre_long[2 * 512];   // e^(-j pi (n + 1/4) / 1024)
    float post_long[2 * 512];  // e^(-j pi k / 1024)
    float pre_short[2 * 64];
    float post_short[2 * 64];
};
void aacenc_mdct_init(aacenc_mdct_tables *t);

// The window shape a frame of that window sequence announces.
int32_t aacenc_window_shape(int32_t window_sequence);

// Transforms one channel's 2048-sample span (the previous and the current half) with the window
// sequence: 1024 lines, or 8 x 128 lines one window after another for eight short windows.
// `work` holds 2048 floats.
void aacenc_mdct_frame(const aacenc_mdct_tables *t, const int16_t *span, int32_t window_sequence, float *spectrum,
                       float *work);
