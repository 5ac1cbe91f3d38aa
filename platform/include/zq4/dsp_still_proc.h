// The still pipeline's processing configurations as the DSP reads them from memory: STILL_CAPTURE's
// still_process_data_dram_addr names the full-view block of the chosen noise-reduction chain (its
// still_process_mode byte says which), and that block names its quick-view block. Each block holds
// images of the chain's IDSP commands and the addresses of its bins, the table buffers the
// commands refer to; the DSP reads every bin whole, so each must lie in DRAM, be as large as its
// entry here says and be cleaned since the processor last wrote it.
//
// Decided (the microcode's interface leaves the inner layout to the firmware): all words
// little-endian; the header, enable word and bin addresses first, the command images after them,
// and a 20-byte tail at the end of every block (radius byte, self, quick-view block, quick-view
// source size, debug output address).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace dsp_still {

// still_process_mode values that name a processing block.
inline constexpr uint8_t PROC_HIGH = 1, PROC_LOW = 2, PROC_NP = 5, PROC_MID = 6;

enum chain : unsigned { LOW, MID, HIGH, CHAINS };

// Block sizes of the chains.
inline constexpr uint32_t block_size[CHAINS] = {372, 632, 1464};

// Bin sizes in table order, per chain and view.
inline constexpr uint16_t low_bins[] = {2304, 16384, 1024, 768, 768, 256, 256, 256, 256, 512, 512, 48,
                                        8712, 18752, 17536, 6144, 6144, 6144, 6144, 3072, 3072, 3072, 3072};
inline constexpr uint16_t mid_bins[] = {2304, 16384, 1024, 768,   768,   256,   256,  256,  256,
                                        512,  48,    8712, 256,   256,   256,   16384, 18752, 17536,
                                        6144, 6144,  6144, 6144,  3072,  3072,  3072,  3072};
inline constexpr uint16_t mid_qv_bins[] = {256};
inline constexpr uint16_t high_bins[] = {
    528,  528,  528,  528,  528,  2304, 16384, 2304, 16384, 1024, 256,  256,  256,  256,  256,  256,
    256,  256,  256,  256,  256,  256,  256,   256,  256,   256,  256,  256,  256,  256,  256,  256,
    256,  256,  512,  512,  2304, 16384, 1024, 768,  768,   256,  256,  256,  256,  512,  512,  48,
    8712, 528,  528,  528,  528,  528,  6144,  6144, 6144,  6144, 3072, 3072, 3072, 3072, 6144, 6144};
inline constexpr uint16_t high_qv_bins[] = {528, 256, 256, 256};

struct bin_list {
    const uint16_t *size;
    uint32_t count;
};
inline constexpr bin_list bins(chain c, unsigned view)
{
    return c == LOW    ? bin_list{low_bins, sizeof low_bins / 2}   // the quick view shares them
           : c == MID  ? (view ? bin_list{mid_qv_bins, 1} : bin_list{mid_bins, sizeof mid_bins / 2})
                       : (view ? bin_list{high_qv_bins, 4} : bin_list{high_bins, sizeof high_bins / 2});
}
inline constexpr uint32_t bins_total(bin_list b)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < b.count; i++) n += b.size[i];
    return n;
}
static_assert(bins_total(bins(LOW, 0)) == 105208 && bins_total(bins(MID, 0)) == 121848 &&
                  bins_total(bins(HIGH, 0)) == 132056,
              "the chains' bin tables");

// Header: byte 0 zero, bytes 2-3 the debug step. Low and mid: 4 input width, 6 input height,
// 8 and 10 the chroma-filter extents, 12 output width, 14 output height. High: 4 input width,
// 6 input height, 8 output width, 10 output height, 12 processing window width, 14 its height,
// 16 block window width, 18 its height.
inline constexpr uint32_t OFF_DEBUG_STEP = 2, OFF_IN_W = 4, OFF_IN_H = 6;
inline constexpr uint32_t OFF_EXT_W = 8, OFF_EXT_H = 10, OFF_OUT_W = 12, OFF_OUT_H = 14;
inline constexpr uint32_t OFF_H_OUT_W = 8, OFF_H_OUT_H = 10, OFF_H_WIN_W = 12, OFF_H_WIN_H = 14, OFF_H_BLK_W = 16,
                          OFF_H_BLK_H = 18;
inline constexpr uint32_t enable_offset(chain c) { return c == HIGH ? 20 : 16; }
inline constexpr uint32_t bins_offset(chain c) { return enable_offset(c) + 4; }
// The command images follow the bin addresses (of the full view's table; the quick view's block
// keeps the same places).
inline constexpr uint32_t images_offset(chain c) { return bins_offset(c) + 4 * bins(c, 0).count; }
// Among them the SET_WARP_CONTROL image (80 bytes) and, in the low and mid blocks, the
// CHROMATIC_ABERRATION_WARP_CONTROL image (28 bytes) before it.
inline constexpr uint32_t warp_offset(chain c) { return images_offset(c) + (c == HIGH ? 32 + 28 + 32 : 24 + 28 + 24 + 28); }
inline constexpr uint32_t ca_warp_offset(chain c) { return images_offset(c) + 24 + 28 + 24; }

// The tail.
inline constexpr uint32_t tail(chain c) { return block_size[c] - 20; }
inline constexpr uint32_t TAIL_RADIUS = 0, TAIL_SELF = 4, TAIL_QV = 8, TAIL_QV_W = 12, TAIL_QV_H = 14, TAIL_DEBUG = 16;

// Debug output the DSP leaves at the tail's debug address.
inline constexpr uint32_t debug_size[CHAINS] = {52032, 52032, 149504};

// The night-portrait configuration: 44 bytes, two bins (curves, 3-D weight table).
inline constexpr uint32_t NP_SIZE = 44, NP_CURVE_SIZE = 2304, NP_CUBE_SIZE = 16384;
inline constexpr uint32_t NP_WIDTH_IN = 4, NP_HEIGHT_IN = 6, NP_CURVES = 8, NP_CUBE = 12, NP_SELF = 16, NP_DEBUG = 20;
inline constexpr uint32_t NP_DEBUG_SIZE = 150000;

}  // namespace dsp_still
