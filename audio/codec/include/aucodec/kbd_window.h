// The Kaiser-Bessel-derived window of the AAC filter bank, for any codec or effect that uses it.
#pragma once

#include <stdint.h>

// The rising half (n values) of the KBD window of length 2n with parameter alpha (AAC: 4 for
// 2048 points, 6 for 256), in double precision; n at most 1024.
void aucodec_kbd_half(double *w, int32_t n, double alpha);
