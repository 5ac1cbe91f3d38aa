// The luma-sharpening FIR tables of LUMA_SHARPENING_FIR_CONFIG, described once for the firmware
// that builds them and the DSP model that reads them: the directional 7x7 kernel, its per-tap
// limits, the 256-byte table layout and the built-in low-pass control kernels.
//
// A directional kernel is point-symmetric: 25 values, k0..k23 the first 24 taps in raster order
// (rows -3, -2, -1 left to right, then the three taps left of the centre), k24 the centre; every
// other tap is the mirror of one of these through the centre. Directions 0 to 8, 0 isotropic.
//
// The table: nine 28-byte direction blocks, then a 32-bit word of 3-bit shifts (direction d in
// bits 3d..3d+2). A block is a 32-bit word with the centre in bits 0-8, then 24 tap bytes; value
// k_i lies in tap byte `fir_tap_byte[i]`, as two's complement of that byte's width
// (`fir_tap_bits`).
#pragma once

#include <stdint.h>

namespace dsp_fir {

inline constexpr unsigned taps = 25;
inline constexpr unsigned dirs = 9;
inline constexpr unsigned block_size = 28;
inline constexpr unsigned table_size = 256;
inline constexpr unsigned shift_word_off = dirs * block_size;   // 252
static_assert(shift_word_off + 4 == table_size, "nine blocks and the shift word fill the table");

// Value k_i fits when -(limit + 1) <= k_i <= limit.
inline constexpr int16_t tap_limit[taps] = {15, 15, 15, 15, 15, 15, 15, 15, 31, 31, 31, 31, 31,
                                            15, 15, 31, 63, 127, 63, 31, 15, 15, 31, 127, 255};
inline constexpr uint8_t fir_tap_byte[24] = {12, 13, 14, 15, 16, 17, 18, 19, 4, 5, 6, 7,
                                             8, 20, 21, 9, 2, 0, 3, 10, 22, 23, 11, 1};
// Width in bits of tap byte b.
constexpr unsigned fir_tap_bits(unsigned b) { return b < 2 ? 8 : b < 4 ? 7 : b < 12 ? 6 : 5; }

// Raster position (row, column) of value k_i, i < 24.
constexpr int tap_row(unsigned i) { return i < 21 ? int(i / 7) - 3 : 0; }
constexpr int tap_col(unsigned i) { return i < 21 ? int(i % 7) - 3 : int(i) - 24; }

// The perpendicular of each direction: 1 (horizontal) and 2 (vertical), 3 and 4 (the
// diagonals), 5 and 8, 6 and 7.
inline constexpr uint8_t mirror_dir[dirs] = {0, 2, 1, 4, 3, 8, 7, 6, 5};

// Low-pass control kernels, for strengths 0, 64, 128, 192 and 256 of each direction; each sums
// to 256 (twice the 24 pair values plus the centre), every pair value within its tap limit.
// The high-pass family is 256 at the centre minus these.
//
// Directions 0 (isotropic) and 1 (along the centre row) are the camera's own. Directions 2 to 8
// were designed for this model: a line blur along angle a (2: 90 degrees, 3: 45, 4: 135,
// 5: 22.5, 6: 67.5, 7: 157.5, 8: 112.5) whose weight at (row r, column c), with u = c cos a -
// r sin a along the line and v = c sin a + r cos a across it, is exp(-u^2 / 2su^2 - v^2 / 2sv^2),
// su = 0.55, 0.95, 1.45, 2.1 and sv = 0.45, 0.5, 0.55, 0.6 for strengths 64 to 256; scaled to
// a sum of 256, rounded, each pair value cut to its tap limit, and the centre then set to 256
// minus twice the pair sum. Strength 0 is the identity (centre 256).
inline constexpr int16_t lowpass_ctrl[dirs][5][taps] = {
    {  // direction 0 (isotropic)
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 38, 7, 0, 0, 0, 0, 38, 76},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 28, 28, 0, 0, 0, 0, 28, 32},
        {0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 0, 0, 10, 10, 10, 10, 10, 0, 0, 10, 10, 16},
        {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 5, 5, 5, 5, 5, 6, 12},
    },
    {  // direction 1
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 80, 96},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 48, 48, 64},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 36, 36, 48},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 12, 12, 12, 12, 12, 11, 12, 12, 12, 20},
    },
    {  // direction 2
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 30, 3, 0, 0, 0, 0, 13, 158},
        {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 9, 1, 0, 0, 0, 0, 7, 49, 7, 0, 0, 0, 0, 11, 84},
        {0, 0, 1, 6, 1, 0, 0, 0, 0, 4, 20, 4, 0, 0, 0, 0, 8, 41, 8, 0, 0, 0, 0, 10, 50},
        {0, 0, 3, 13, 3, 0, 0, 0, 0, 6, 23, 6, 0, 0, 0, 0, 8, 32, 8, 0, 0, 0, 0, 9, 34},
    },
    {  // direction 3
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 20, 6, 0, 0, 0, 0, 20, 162},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 1, 0, 0, 0, 2, 24, 28, 3, 0, 0, 1, 24, 82},
        {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 8, 8, 1, 0, 0, 2, 20, 32, 8, 0, 0, 1, 20, 50},
        {0, 0, 0, 0, 1, 4, 4, 0, 0, 0, 2, 10, 13, 4, 0, 0, 2, 16, 27, 10, 1, 0, 2, 16, 32},
    },
    {  // direction 4
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 20, 1, 0, 0, 0, 0, 20, 162},
        {0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 1, 0, 0, 0, 0, 3, 28, 24, 2, 0, 0, 0, 1, 24, 82},
        {1, 1, 0, 0, 0, 0, 0, 1, 8, 8, 1, 0, 0, 0, 0, 8, 32, 20, 2, 0, 0, 0, 1, 20, 50},
        {4, 4, 1, 0, 0, 0, 0, 4, 13, 10, 2, 0, 0, 0, 1, 10, 27, 16, 2, 0, 0, 0, 2, 16, 32},
    },
    {  // direction 5
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 15, 5, 0, 0, 0, 0, 27, 160},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 14, 19, 5, 0, 0, 4, 40, 88},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 3, 12, 21, 15, 4, 1, 9, 33, 54},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 4, 0, 1, 3, 10, 19, 19, 10, 2, 10, 26, 40},
    },
    {  // direction 6
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 27, 5, 0, 0, 0, 0, 15, 160},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 0, 0, 0, 0, 2, 40, 19, 0, 0, 0, 0, 14, 88},
        {0, 0, 0, 1, 4, 1, 0, 0, 0, 0, 9, 15, 1, 0, 0, 0, 3, 33, 21, 1, 0, 0, 0, 12, 54},
        {0, 0, 0, 2, 10, 4, 0, 0, 0, 1, 10, 19, 3, 0, 0, 0, 3, 26, 19, 1, 0, 0, 0, 10, 40},
    },
    {  // direction 7
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 15, 1, 0, 0, 0, 0, 27, 160},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 19, 14, 2, 0, 0, 0, 4, 40, 88},
        {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 4, 15, 21, 12, 3, 0, 0, 1, 9, 33, 54},
        {0, 0, 0, 0, 0, 0, 0, 4, 3, 1, 0, 0, 0, 0, 10, 19, 19, 10, 3, 1, 0, 2, 10, 26, 40},
    },
    {  // direction 8
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 27, 1, 0, 0, 0, 0, 15, 160},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 4, 0, 0, 0, 0, 0, 19, 40, 2, 0, 0, 0, 0, 14, 88},
        {0, 1, 4, 1, 0, 0, 0, 0, 1, 15, 9, 0, 0, 0, 0, 1, 21, 33, 3, 0, 0, 0, 0, 12, 54},
        {0, 4, 10, 2, 0, 0, 0, 0, 3, 19, 10, 1, 0, 0, 0, 1, 19, 26, 3, 0, 0, 0, 0, 10, 40},
    },
};

}  // namespace dsp_fir
