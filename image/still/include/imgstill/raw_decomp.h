// Samples of a compressed still RAW frame (block floating point: each unit of a row holds a 3-bit
// exponent and n mantissas of b bits of one colour column pair), read one at a time.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Selects the packing: RAW depth 14 or 15, mantissa width 6 to 9, group of 2 or 4 samples. A
// combination without a table entry, or whose unit is wider than 32 bits, prints
// "raw_decomp_setup: depth %u bits %u group %u not supported" and leaves the decoder off (every
// sample reads 0) until a good set-up.
void raw_decomp_setup(UW depth, UW bits, UW group);
// 1 when the last set-up was taken.
int raw_decomp_valid(void);
// One decoded sample of the row-`pitch` buffer; 0 when the decoder is off. `size` bytes of buffer:
// a unit reaching past them reads 0 (pass 0 for no limit).
UH raw_decomp_get_sample(const void *buffer, UW pitch, UW row, UW column);
UH raw_decomp_get_sample_in(const void *buffer, UW size, UW pitch, UW row, UW column);

#ifdef __cplusplus
}
#endif
