// Parts of the AAC encoder's raw data block writer: fill elements (which also carry the SBR
// extension payload) and the framing of that payload (extension type, CRC-10, alignment).
#pragma once

#include <stdint.h>

#include "aucodec/aacenc/bitbuf.h"

// Syntactic element ids of a raw data block.
constexpr uint32_t AACENC_ID_SCE = 0;
constexpr uint32_t AACENC_ID_CPE = 1;
constexpr uint32_t AACENC_ID_FIL = 6;
constexpr uint32_t AACENC_ID_END = 7;

// Extension payload types of a fill element.
constexpr uint32_t AACENC_EXT_SBR_DATA = 13;
constexpr uint32_t AACENC_EXT_SBR_DATA_CRC = 14;

constexpr int32_t AACENC_SBR_PAYLOAD_BYTES = 256;
constexpr int32_t AACENC_FILL_MAX_BYTES = 269;   // one fill element

struct aacenc_sbr_payload {
    uint8_t buf[AACENC_SBR_PAYLOAD_BYTES];
    aacenc_bitbuf bb;
    int32_t header_bits;
    int32_t data_bits;
    int32_t fill_bits;
    int32_t crc;          // non-zero: with CRC-10
};

// Fill elements for `bits` bits (their bytes from the payload while it lasts, then 0): the bits
// left over (fewer than 7) that no fill element can take.
int32_t aacenc_write_fill(const uint8_t *payload, int32_t payload_bytes, int32_t bits, aacenc_bitbuf *bb);

// Frames the SBR extension payload: begin leaves room for the extension type (and the CRC);
// end aligns it, computes the CRC and writes the type. End gives the payload's length in
// bytes, 0 when it is longer than its buffer (then it is dropped).
void aacenc_sbr_payload_begin(aacenc_sbr_payload *p, int32_t crc);
int32_t aacenc_sbr_payload_end(aacenc_sbr_payload *p);

// CRC-10 of ISO/IEC 14496-3 (x^10 + x^9 + x^5 + x^4 + x + 1, register from 0) over `nbits`
// bits from bit `from` of `buf`.
uint32_t aacenc_crc10(const uint8_t *buf, int32_t from, int32_t nbits);
