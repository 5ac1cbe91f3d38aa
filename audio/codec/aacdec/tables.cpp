// Huffman decoding trees of the AAC spectral codebooks 1 to 11 and of the scale-factor codebook,
// built when compiling from the codeword tables that the encoder writes with
// (aucodec/aac_huffman_codebooks.h). Each node has two children indexed by the next stream bit: a
// value >= 0 is the next node, a value < 0 is a leaf holding -(packed index + 1), the codeword's
// values in fields of the book's width, the first value in the lowest bits, each biased by the
// book's offset (the scale-factor leaves hold the table index).
#include "aucodec/aac_huffman_codebooks.h"
#include "aucodec/aacdec/aacdec_internal.h"

namespace {

// Holds the constant tables behind the AAC parser: a bitwise decoding tree for each Huffman
// codebook and the scale-factor band layouts. aacdec_build_tree makes the trees as constant
// expressions, so nothing has to be set up at run time, and the exported pointers refer to their
// node arrays. read_spectral picks a tree by codebook number, read_scale_factors uses the
// scale-factor tree, and read_ics_info hands out the band counts and offset rows. The field widths
// given here must agree with k_books in the parser, and a band count must change together with its
// row.
constexpr aac_hcb_shape k_sf_shape{1, 121, 0, 121};
// The last argument is the field width in bits. Books 1 to 4 pack four values of 0 to 2, which fit
// in two bits each, so an index takes eight bits.
constexpr auto t1 = aacdec_build_tree(aac_hcb_codes1, aac_hcb_bits1, aac_hcb_shapes[1].dim, aac_hcb_shapes[1].base, 2);
constexpr auto t2 = aacdec_build_tree(aac_hcb_codes2, aac_hcb_bits2, aac_hcb_shapes[2].dim, aac_hcb_shapes[2].base, 2);
constexpr auto t3 = aacdec_build_tree(aac_hcb_codes3, aac_hcb_bits3, aac_hcb_shapes[3].dim, aac_hcb_shapes[3].base, 2);
constexpr auto t4 = aacdec_build_tree(aac_hcb_codes4, aac_hcb_bits4, aac_hcb_shapes[4].dim, aac_hcb_shapes[4].base, 2);
// Books 5 to 10 pack two values. Four bits are enough, since the largest field, in books 9 and 10,
// is 12.
constexpr auto t5 = aacdec_build_tree(aac_hcb_codes5, aac_hcb_bits5, aac_hcb_shapes[5].dim, aac_hcb_shapes[5].base, 4);
constexpr auto t6 = aacdec_build_tree(aac_hcb_codes6, aac_hcb_bits6, aac_hcb_shapes[6].dim, aac_hcb_shapes[6].base, 4);
constexpr auto t7 = aacdec_build_tree(aac_hcb_codes7, aac_hcb_bits7, aac_hcb_shapes[7].dim, aac_hcb_shapes[7].base, 4);
constexpr auto t8 = aacdec_build_tree(aac_hcb_codes8, aac_hcb_bits8, aac_hcb_shapes[8].dim, aac_hcb_shapes[8].base, 4);
constexpr auto t9 = aacdec_build_tree(aac_hcb_codes9, aac_hcb_bits9, aac_hcb_shapes[9].dim, aac_hcb_shapes[9].base, 4);
constexpr auto t10 = aacdec_build_tree(aac_hcb_codes10, aac_hcb_bits10, aac_hcb_shapes[10].dim, aac_hcb_shapes[10].base, 4);
// Five bits are needed because this book's fields reach 16, the mark by which read_spectral
// recognises an escape sequence.
constexpr auto t11 = aacdec_build_tree(aac_hcb_codes11, aac_hcb_bits11, aac_hcb_shapes[11].dim, aac_hcb_shapes[11].base, 5);
// A codeword stands for one value here, so there are no fields to shift past each other. The leaf
// keeps the table index, from which read_scale_factors subtracts 60.
constexpr auto tsf = aacdec_build_tree(aac_sf_codes, aac_sf_bits, k_sf_shape.dim, k_sf_shape.base, 0);

}  // namespace

// Slot 0 is null so that the codebook number can be the index directly. A caller must rule out the
// zero codebook, and numbers above 11, before following a pointer.
const int16_t (*const aacdec_huff_trees[12])[2] = {nullptr, t1.node, t2.node, t3.node, t4.node,  t5.node,
                                                   t6.node, t7.node, t8.node, t9.node, t10.node, t11.node};
const int16_t (*const aacdec_huff_tree_sf)[2] = tsf.node;

// Scale-factor band offsets per sampling-frequency index 0..11 (ISO/IEC 14496-3, 4.5.4),
// long windows (1024 lines) and short windows (128 lines); each row ends at the window length.
const uint8_t aacdec_num_bands_long[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
// Counts bands, not offsets: row 0 lists 13 offsets for its 12 bands. Band k runs from offsets[k]
// up to but not including offsets[k + 1], so the last valid k is one below the count.
const uint8_t aacdec_num_bands_short[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};
const uint16_t aacdec_band_offsets_long[12][52] = {
    {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 108, 120, 132, 144, 156, 172, 188, 212, 240, 276, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1024},
    {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 108, 120, 132, 144, 156, 172, 188, 212, 240, 276, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1024},
    {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 100, 112, 124, 140, 156, 172, 192, 216, 240, 268, 304, 344, 384, 424, 464, 504, 544, 584, 624, 664, 704, 744, 784, 824, 864, 904, 944, 984, 1024},
    {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80, 88, 96, 108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024},
    {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80, 88, 96, 108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024},
    {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80, 88, 96, 108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024},
    {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 52, 60, 68, 76, 84, 92, 100, 108, 116, 124, 136, 148, 160, 172, 188, 204, 220, 240, 260, 284, 308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024},
    {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 52, 60, 68, 76, 84, 92, 100, 108, 116, 124, 136, 148, 160, 172, 188, 204, 220, 240, 260, 284, 308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 100, 112, 124, 136, 148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344, 368, 396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 100, 112, 124, 136, 148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344, 368, 396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 100, 112, 124, 136, 148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344, 368, 396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024},
    {0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132, 144, 156, 172, 188, 204, 220, 236, 252, 268, 288, 308, 328, 348, 372, 396, 420, 448, 476, 508, 544, 580, 620, 664, 712, 764, 820, 880, 944, 1024},
};
// Offsets are relative to one short window; the parser adds 128 lines for each window before it.
// Widths here and in the long table are multiples of 4, which lets read_spectral fill a band with
// whole groups of four or two values.
const uint16_t aacdec_band_offsets_short[12][16] = {
    {0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128},
    {0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128},
    {0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128},
    {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128},
    {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128},
    {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128},
    {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108, 128},
    {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108, 128},
    {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128},
    {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128},
    {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128},
    {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 60, 72, 88, 108, 128},
};
