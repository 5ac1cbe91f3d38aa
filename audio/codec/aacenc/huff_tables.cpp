// The encoder's view of the shared ISO/IEC 14496-3 Huffman codebooks (aucodec/aac_huffman_codebooks.h).
#include "aucodec/aacenc/huffman.h"

// The position in this table is the codebook number, so entry 0 holds null tables and must not be
// used for a lookup. The counts bound the index: 289 is 17 x 17 pairs.
const aacenc_codebook aacenc_codebooks[12] = {
    {nullptr, nullptr, 0},
    {aac_hcb_codes1, aac_hcb_bits1, 81},
    {aac_hcb_codes2, aac_hcb_bits2, 81},
    {aac_hcb_codes3, aac_hcb_bits3, 81},
    {aac_hcb_codes4, aac_hcb_bits4, 81},
    {aac_hcb_codes5, aac_hcb_bits5, 81},
    {aac_hcb_codes6, aac_hcb_bits6, 81},
    {aac_hcb_codes7, aac_hcb_bits7, 64},
    {aac_hcb_codes8, aac_hcb_bits8, 64},
    {aac_hcb_codes9, aac_hcb_bits9, 169},
    {aac_hcb_codes10, aac_hcb_bits10, 169},
    {aac_hcb_codes11, aac_hcb_bits11, 289},
};
