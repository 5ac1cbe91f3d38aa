// The AAC decoder's bounded bit reader and ADTS framing with its CRC.
#include "aucodec/aacdec/aacdec_internal.h"

// Reads a byte buffer as bits, most significant first, and builds ADTS header parsing and frame
// search on that reader. A request past the end latches the overrun flag, parks the position at
// the end and yields zeros, so a caller can read a run of fields and test the flag once. The CRC
// routine works apart from the reader, on a plain bit count.
void aacdec_bits_init(aacdec_bits *b, const uint8_t *data, int32_t bytes)
{
    b->data = data;
    b->size_bits = bytes > 0 ? bytes * 8 : 0;
    b->pos = 0;
    b->anchor = 0;
    b->overrun = false;
}

uint32_t aacdec_getbits(aacdec_bits *b, int32_t n)
{
    if (n <= 0) return 0;
    // Comparing with the bits left, instead of adding n to the position, cannot overflow on a huge
    // n.
    if (b->overrun || n > b->size_bits - b->pos) {
        b->overrun = true;
        b->pos = b->size_bits;
        return 0;
    }
    uint32_t v = 0;
    for (int32_t i = 0; i < n; i++, b->pos++)
        v = (v << 1) | ((b->data[b->pos >> 3] >> (7 - (b->pos & 7))) & 1u);
    return v;
}

void aacdec_skipbits(aacdec_bits *b, int32_t n)
{
    if (b->overrun || n < 0 || n > b->size_bits - b->pos) {
        b->overrun = true;
        b->pos = b->size_bits;
        return;
    }
    b->pos += n;
}

void aacdec_byte_align(aacdec_bits *b)
{
    // Alignment counts from the anchor, as a LATM payload may start mid-byte: anchor 3 and
    // position 13 give phase 2, so 6 bits are skipped.
    const int32_t phase = (b->pos - b->anchor) & 7;
    if (phase) aacdec_skipbits(b, 8 - phase);
}

int32_t aacdec_huff_decode(aacdec_bits *b, const int16_t (*tree)[2])
{
    int32_t node = 0;
    for (int32_t depth = 0; depth < 24; depth++) {
        const uint32_t bit = aacdec_getbit(b);
        if (b->overrun) return -1;
        const int32_t next = tree[node][bit];
        // Leaves hold -(symbol + 1), which keeps symbol 0 apart from node 0: an entry of -5 yields
        // 4.
        if (next < 0) return -next - 1;
        node = next;
    }
    return -1;
}

namespace {
const int32_t k_rates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
}

int32_t aacdec_sample_rate(int32_t sf_index)
{
    return sf_index >= 0 && sf_index < 12 ? k_rates[sf_index] : 0;
}

int32_t aacdec_adts_parse(const uint8_t *data, int32_t len, aacdec_adts_header *h)
{
    if (len < AACDEC_ADTS_HEADER_BYTES) return AACDEC_ERR_ADTS_HEADER;
    aacdec_bits b;
    aacdec_bits_init(&b, data, len);
    if (aacdec_getbits(&b, 12) != 0xFFF) return AACDEC_ERR_ADTS_HEADER;
    h->id = (uint8_t)aacdec_getbit(&b);
    if (aacdec_getbits(&b, 2) != 0) return AACDEC_ERR_ADTS_HEADER;   // layer
    h->protection_absent = (uint8_t)aacdec_getbit(&b);
    h->profile = (uint8_t)aacdec_getbits(&b, 2);
    h->sf_index = (uint8_t)aacdec_getbits(&b, 4);
    aacdec_getbit(&b);                                   // private_bit
    h->channel_config = (uint8_t)aacdec_getbits(&b, 3);
    aacdec_getbits(&b, 4);                               // original/copy, home, copyright bits
    h->frame_length = (uint16_t)aacdec_getbits(&b, 13);
    aacdec_getbits(&b, 11);                              // adts_buffer_fullness
    h->raw_blocks = (uint8_t)(aacdec_getbits(&b, 2) + 1);
    h->crc = 0;
    const int32_t hdr_bytes = h->protection_absent ? 7 : 9;
    // Channel configuration 0 passes; decode_block then takes the channel count from the block
    // itself.
    if (h->profile != 1 || h->raw_blocks != 1 || h->channel_config > 2 || h->sf_index >= 12 ||
        h->frame_length < hdr_bytes)
        return AACDEC_ERR_UNSUPPORTED;
    // Tested after the header fields are stored, so on an incomplete frame the caller can still
    // read frame_length.
    if (h->frame_length > len) return AACDEC_ERR_INCOMPLETE;
    if (!h->protection_absent) h->crc = (uint16_t)aacdec_getbits(&b, 16);
    return AACDEC_OK;
}

int32_t aacdec_adts_find(const uint8_t *data, int32_t len, int32_t *offset)
{
    for (int32_t i = 0; i + 1 < len; i++) {
        if (data[i] != 0xFF || (data[i + 1] & 0xF0) != 0xF0) continue;
        aacdec_adts_header h;
        const int32_t r = aacdec_adts_parse(data + i, len - i, &h);
        // A frame cut off by the buffer's end counts as found, so the caller can keep its start
        // and append data.
        if (r == AACDEC_OK || r == AACDEC_ERR_INCOMPLETE) {
            *offset = i;
            return AACDEC_OK;
        }
    }
    return AACDEC_ERR_NO_SYNC;
}

uint16_t aacdec_crc16(const uint8_t *data, int32_t bits, uint16_t crc)
{
    for (int32_t i = 0; i < bits; i++) {
        const uint32_t bit = (data[i >> 3] >> (7 - (i & 7))) & 1u;
        // Saved before the shift drops it. Passing an earlier result as crc continues the sum, as
        // frame_crc does bit by bit.
        const uint32_t top = (crc >> 15) & 1u;
        crc = (uint16_t)(crc << 1);
        if (top ^ bit) crc ^= 0x8005;
    }
    return crc;
}
