// Luma-sharpening FIR kernels: generation for a strength from the control kernels, normalisation
// to a target sum with a shift, convolution of two kernels, the custom coefficient check, blends,
// and packing into the 256-byte table of LUMA_SHARPENING_FIR_CONFIG (layout in zq4/dsp_fir.h).
//
// A kernel is 25 values (k0..k23 the pair values in raster order, k24 the centre). Families:
// 0 low-pass (sum 256), 1 high-pass (sum 0), 2 the high-pass family negated.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FIR_LOW_PASS 0
#define FIR_HIGH_PASS 1
#define FIR_HIGH_PASS_NEG 2

void img_util_fir_normalize(UB *shift, W *kernel, W sum);
void img_util_fir_by_strength(int strength, int normalize, int family, int dir, UB *shift, W *out);
void img_util_fir_convolve(const W *base, int strength, int family, int dir, UB *shift, W *out);
// 0, or -1 ("Error! Unknown FIR dir %d") with nothing written.
int img_util_set_fir(UB *table, int dir, UB shift, const W *kernel);
// Ten symmetric coefficients c0..c9 (c9 the centre): 0 and the expanded kernel with shift 4, or
// -1 with the output left as it was. `opposite`: negate them and add 256 to c9 after the check.
int img_util_check_custom_fir(const H *coeff, int opposite, UB *shift, W *out);
void img_util_fir_blend(int iso_strength, int dir_strength, int amount, int normalize, int dir, UB *shift, W *out);
int img_util_fir_mirror_dir(int dir);
void img_util_fir_complement(const W *kernel, UB *shift, W *out);
void img_util_fir_table_iso_dir(UB *table, int a, int b);
void img_util_fir_table_blend(UB *table, int a, int b, int c, int w);

#ifdef __cplusplus
}
#endif
