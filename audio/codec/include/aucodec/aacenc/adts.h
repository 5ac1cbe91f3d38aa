// The AAC encoder core's ADTS header (ISO/IEC 13818-7, 14496-3) and its CRC-16 over the header
// and the first bytes of every element, with the table of protected regions the raw data block
// writer fills as it writes the elements.
#pragma once

#include <stdint.h>

#include <array>

#include "aucodec/aacenc/bitbuf.h"

// Channel layouts of the encoder's channel elements.
constexpr int32_t AACENC_LAYOUT_MONO = 1;       // one single channel element
constexpr int32_t AACENC_LAYOUT_TWO_SCE = 2;    // two single channel elements
constexpr int32_t AACENC_LAYOUT_CPE = 3;        // one channel pair element

constexpr int32_t AACENC_ADTS_HEADER_BITS = 56;
constexpr int32_t AACENC_ADTS_CRC_BITS = 16;
constexpr uint16_t AACENC_CRC16_POLY = 0x8005;

struct aacenc_adts_header {
    int32_t adts_on;
    int32_t syncword;
    int32_t id;
    int32_t layer;
    int32_t protection_absent;
    int32_t profile;
    int32_t sampling_frequency_index;
    int32_t private_bit;
    int32_t channel_configuration;
    int32_t original_copy;
    int32_t home;
    int32_t copyright_id_bit;
    int32_t copyright_id_start;
    int32_t frame_length;
    int32_t buffer_fullness;
    int32_t raw_blocks;
};

struct aacenc_crc_state {
    uint16_t poly;
    uint16_t mask;
    uint16_t crc;
    uint16_t start_value;      // the second word given at set-up
    const uint16_t *table;     // 256 entries of the polynomial
};

// Protected region kinds and the most bytes each protects.
enum class aacenc_crc_region_type : uint8_t {
    sce = 0,
    cpe = 1,
    cce = 2,
    lfe = 3,
    cpe_second = 4,
    adts_header = 5,
    free = 7,
};
constexpr int32_t AACENC_CRC_REGIONS = 10;

struct aacenc_crc_region {
    aacenc_crc_region_type type;
    int32_t start_bit;
    int32_t end_bit;
};

// The frame's bits as the frame driver accounts them.
struct aacenc_frame_bits {
    int32_t static_bits;     // header and side information
    int32_t dynamic_bits;
    int32_t fill_bits;
    int32_t align_bits;
    int32_t data_bits;       // of a data element
    int32_t data_present;    // non-zero when a data element is written
};

extern const std::array<uint16_t, 256> aacenc_crc16_table;   // entry 1 = 0x8005

// 0, or 1 for a sample rate below 8000 Hz; nothing is done when `adts` is 0.
int32_t aacenc_adts_init(aacenc_adts_header *h, int32_t rate, int32_t layout, int32_t adts, int32_t profile,
                         int32_t protection, uint16_t poly, uint16_t start_value, aacenc_crc_state *crc);
void aacenc_crc_init(uint16_t poly, uint16_t start_value, aacenc_crc_state *crc);
void aacenc_crc_reset_regions(aacenc_crc_region *table);
// The index of the region opened at the buffer's write position, or -1 when none is free (the
// last entry always stays free to end the list).
int32_t aacenc_crc_open_region(aacenc_crc_region *table, const aacenc_bitbuf *bb, aacenc_crc_region_type type);
void aacenc_crc_close_region(aacenc_crc_region *table, const aacenc_bitbuf *bb, int32_t index);
void aacenc_adts_write(aacenc_bitbuf *bb, const aacenc_frame_bits *bits, aacenc_adts_header *h, int32_t avg_bits,
                       int32_t channels, int32_t reservoir, aacenc_crc_region *regions);
// Computes the CRC over the regions and stores it in bytes 7 and 8 of the frame.
uint16_t aacenc_crc_compute(uint8_t *frame, const aacenc_crc_region *regions, aacenc_crc_state *crc);
