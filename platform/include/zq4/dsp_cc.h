// The tables of COLOR_CORRECTION as the DSP reads them (the IDSP layer writes them, the DSP model
// applies them), and the black levels of the image stage.
//
// Decided for this DSP:
//  - the samples the stage takes are 14-bit (an 8-bit sample counts 64 times); the sensor adds
//    its black pedestal, counted in its own 12-bit steps (4 of the stage's);
//  - BLACK_LEVEL_GLOBAL_OFFSET: each colour's sample gets its global offset (the four words in
//    the raster order of the sensor's Bayer pattern) plus black_level_offset less
//    gain_depedent_offset of its colour added, before the gains (the DSP carries the default black
//    amount through the gains and takes it off again; in full precision the two cancel);
//  - the register table (in_lookup_table_addr, 2304 bytes): three 768-byte thirds, red, green,
//    blue; each holds 352 12-bit output values, two to a word (bits 0-11, 12-23; the last 16
//    words unused), the value for input node position n (below), linear between nodes and held
//    from the last; the multi_ gains (65536 = 1.0) scale the 12-bit input first;
//  - the 3-D table (matrix_addr, 16384 bytes): 16 x 16 x 16 words, node (i, j, k) at word
//    i x 256 + j x 16 + k for red, green and blue inputs at i x 4095 / 15 and so on, each word
//    red in bits 0-9, green 10-19, blue 20-29; trilinear between nodes (no_interpolation 1: the
//    nearest node);
//  - the tone table (out_lookup_table_addr, 1024 bytes, unless output_lookup_bypass is 1): 256
//    words of red, green, blue 10-bit values (bits 0-9, 10-19, 20-29) for the 10-bit inputs 4i,
//    linear between, held from the last; its output, an 8-bit sample counting 4 times, goes on to
//    RGB_TO_YUV_SETUP.
#pragma once

#include <cstdint>

namespace dsp_cc {

inline constexpr unsigned reg_size = 2304, reg_third = 768, reg_values = 352;
inline constexpr unsigned cube_size = 16384, cube_nodes = 16;
inline constexpr unsigned tone_size = 1024, tone_entries = 256;

// The input position (12-bit) of register-table value n: dense near black.
constexpr int node_position(int n)
{
    return n <= 64 ? n : n <= 96 ? 64 + 2 * (n - 64) : n <= 128 ? 128 + 4 * (n - 96) : n <= 224 ? 256 + 8 * (n - 128)
         : n <= 288 ? 1024 + 16 * (n - 224) : 2079 + 32 * (n - 289);
}
static_assert(node_position(288) == 2048 && node_position(351) == 4063);

// The Bayer pattern codes: the colour of the four raster positions ee, eo, oe, oo (0 red, 1 green,
// 2 blue).
inline constexpr uint8_t bayer_colour[4][4] = {{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}};

}  // namespace dsp_cc
