// The typical Huffman tables of the JPEG standard (ISO/IEC 10918-1, Annex K.3), in the order
// luminance DC, chrominance DC, luminance AC, chrominance AC: the 16 code counts and the symbols
// (12 for a DC table, 162 for an AC table).
#pragma once

#include <stdint.h>

extern const uint8_t k3_bits[4][16];
extern const uint8_t *const k3_vals[4];
inline int k3_symbols(int t) { return t < 2 ? 12 : 162; }
// The table index of a DHT class/id byte (0x00, 0x01, 0x10, 0x11); -1 for another one.
inline int k3_index(uint8_t class_id)
{
    return class_id == 0x00 ? 0 : class_id == 0x01 ? 1 : class_id == 0x10 ? 2 : class_id == 0x11 ? 3 : -1;
}
