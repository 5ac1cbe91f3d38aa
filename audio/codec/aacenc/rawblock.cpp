// The AAC encoder's fill elements and the SBR extension payload's framing.
#include "aucodec/aacenc/rawblock.h"

namespace {

constexpr int32_t FILL_ELEMENT_BITS = 7;   // id_syn_ele and count
constexpr int32_t SBR_TYPE_BITS = 4;
constexpr int32_t SBR_CRC_BITS = 10;
// The terms below x^10 of x^10 + x^9 + x^5 + x^4 + x + 1; the top term is implied by the 10-bit
// mask.
constexpr uint32_t CRC10_POLY = 0x233;

}  // namespace

// Writes fill elements until fewer than 7 bits are left and returns that remainder for the caller
// to deal with.
int32_t aacenc_write_fill(const uint8_t *payload, int32_t payload_bytes, int32_t bits, aacenc_bitbuf *bb)
{
    int32_t next = 0;
    while (bits >= FILL_ELEMENT_BITS) {
        const int32_t room = (bits - FILL_ELEMENT_BITS) / 8;
        const int32_t count = room < 15 ? room : 15;
        aacenc_bitbuf_write(bb, AACENC_ID_FIL, 3);
        aacenc_bitbuf_write(bb, (uint32_t)count, 4);
        bits -= FILL_ELEMENT_BITS;
        int32_t bytes = count;
        if (count == 15) {
            const int32_t esc = room - 15 < 255 ? room - 15 : 255;
            aacenc_bitbuf_write(bb, (uint32_t)esc, 8);
            bits -= 8;
            // The escape byte takes one byte of the room, hence 14 and not 15. With 167 bits the
            // room is 20, esc is 5 and 19 bytes follow: 7 + 8 + 152 = 167.
            bytes = esc + 14;
        }
        // `next` runs on across elements, so a long payload continues in the following one; zeros
        // are written once it is used up.
        for (int32_t i = 0; i < bytes; i++, next++)
            aacenc_bitbuf_write(bb, payload && next < payload_bytes ? payload[next] : 0, 8);
        bits -= 8 * bytes;
    }
    return bits;
}

uint32_t aacenc_crc10(const uint8_t *buf, int32_t from, int32_t nbits)
{
    uint32_t crc = 0;
    for (int32_t i = 0; i < nbits; i++) {
        const int32_t pos = from + i;
        const uint32_t bit = (buf[pos / 8] >> (7 - pos % 8)) & 1;
        const uint32_t top = (crc >> 9) & 1;
        crc = (crc << 1) & 0x3ff;
        if (top != bit) crc ^= CRC10_POLY;
    }
    return crc;
}

// Reserves the type and checksum fields with zeros, since their values are known only at the end.
void aacenc_sbr_payload_begin(aacenc_sbr_payload *p, int32_t crc)
{
    aacenc_bitbuf_init(&p->bb, p->buf, AACENC_SBR_PAYLOAD_BYTES);
    p->crc = crc;
    p->header_bits = p->data_bits = p->fill_bits = 0;
    aacenc_bitbuf_write(&p->bb, 0, SBR_TYPE_BITS);
    if (crc) aacenc_bitbuf_write(&p->bb, 0, SBR_CRC_BITS);
}

// The caller must have set header_bits and data_bits to what it wrote after the reserved fields. A
// return of 0 means no payload.
int32_t aacenc_sbr_payload_end(aacenc_sbr_payload *p)
{
    const int32_t lead = SBR_TYPE_BITS + (p->crc ? SBR_CRC_BITS : 0);
    const int32_t body = p->header_bits + p->data_bits;
    // More than the buffer holds: the ring wrapped over its start, so the payload is dropped.
    if (lead + body > AACENC_SBR_PAYLOAD_BYTES * 8) return 0;
    p->fill_bits = (8 - (body + lead) % 8) % 8;
    if (lead + body + p->fill_bits > AACENC_SBR_PAYLOAD_BYTES * 8) return 0;
    // The padding goes in before the checksum, which covers it.
    aacenc_bitbuf_write(&p->bb, 0, p->fill_bits);
    aacenc_bitbuf w;
    // A second writer on the same buffer overwrites the reserved fields at its start.
    aacenc_bitbuf_init(&w, p->buf, AACENC_SBR_PAYLOAD_BYTES);
    if (p->crc) {
        const uint32_t crc = aacenc_crc10(p->buf, lead, body + p->fill_bits);
        aacenc_bitbuf_write(&w, AACENC_EXT_SBR_DATA_CRC, SBR_TYPE_BITS);
        aacenc_bitbuf_write(&w, crc, SBR_CRC_BITS);
    } else {
        aacenc_bitbuf_write(&w, AACENC_EXT_SBR_DATA, SBR_TYPE_BITS);
    }
    return (lead + body + p->fill_bits) / 8;
}
