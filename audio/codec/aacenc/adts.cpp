// The AAC encoder core's ADTS header and CRC.
#include "aucodec/aacenc/adts.h"

#include "aucodec/aacenc/transport.h"

namespace {

// Produces the ADTS header of an AAC frame and the CRC-16 that can follow it. aacenc_adts_init
// sets the fixed header fields and, with protection on, the CRC state; aacenc_adts_write then
// derives the length and fullness fields from the frame's bit counts and writes the header. What
// the CRC covers is kept as bit ranges in a region table, opened and closed at the bit buffer's
// write position. aacenc_crc_compute walks those ranges in table order, so the regions must be
// closed before it runs.
constexpr std::array<uint16_t, 256> make_crc_table(uint16_t poly)
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        uint16_t c = (uint16_t)(i << 8);
        for (int b = 0; b < 8; b++) c = (uint16_t)((c & 0x8000) ? (c << 1) ^ poly : c << 1);
        t[i] = c;
    }
    return t;
}

int32_t region_bytes(aacenc_crc_region_type t)
{
    switch (t) {
    case aacenc_crc_region_type::cpe_second: return 16;
    case aacenc_crc_region_type::adts_header: return 7;
    default: return 24;
    }
}

// Does for one bit what a table step does for eight, for region edges off a byte boundary: poly is
// applied when the incoming bit differs from the top bit shifted out.
void crc_bit(aacenc_crc_state *c, unsigned bit)
{
    const unsigned top = (c->crc & c->mask) ? 1 : 0;
    c->crc = (uint16_t)(c->crc << 1);
    if (bit != top) c->crc ^= c->poly;
}

}  // namespace

const std::array<uint16_t, 256> aacenc_crc16_table = make_crc_table(AACENC_CRC16_POLY);

// The table is built from AACENC_CRC16_POLY, so poly must be that value for crc_bit and the table
// steps to agree.
void aacenc_crc_init(uint16_t poly, uint16_t start_value, aacenc_crc_state *crc)
{
    crc->poly = poly;
    crc->mask = 0x8000;
    crc->crc = 0xffff;
    crc->start_value = start_value;
    crc->table = aacenc_crc16_table.data();
}

int32_t aacenc_adts_init(aacenc_adts_header *h, int32_t rate, int32_t layout, int32_t adts, int32_t profile,
                         int32_t protection, uint16_t poly, uint16_t start_value, aacenc_crc_state *crc)
{
    if (!adts) return 0;
    // The first rate of the sampling-frequency table not above the rate.
    int32_t idx = 0;
    while (idx < 12 && aacenc_sf_rate(idx) > rate) idx++;
    // The rate is below the twelve entries tried; the caller gets 1 and the header keeps its old
    // contents.
    if (idx == 12) return 1;
    *h = aacenc_adts_header{};
    h->adts_on = 1;
    h->syncword = 0xfff;
    h->id = 1;
    h->protection_absent = protection == 0 ? 1 : 0;
    h->profile = profile;
    h->sampling_frequency_index = idx;
    h->channel_configuration = layout == AACENC_LAYOUT_MONO ? 1 : layout == AACENC_LAYOUT_CPE ? 2 : 0;
    if (!h->protection_absent) aacenc_crc_init(poly, start_value, crc);
    return 0;
}

void aacenc_crc_reset_regions(aacenc_crc_region *table)
{
    for (int32_t i = 0; i < AACENC_CRC_REGIONS; i++) table[i] = {aacenc_crc_region_type::free, 0, 0};
}

// The last entry is never handed out, so after a reset it stays free and ends the list. With the
// others taken the result is -1, which aacenc_crc_close_region ignores.
int32_t aacenc_crc_open_region(aacenc_crc_region *table, const aacenc_bitbuf *bb, aacenc_crc_region_type type)
{
    for (int32_t i = 0; i < AACENC_CRC_REGIONS - 1; i++)
        if (table[i].type == aacenc_crc_region_type::free) {
            table[i].type = type;
            table[i].start_bit = table[i].end_bit = aacenc_bitbuf_written(bb);
            return i;
        }
    return -1;
}

void aacenc_crc_close_region(aacenc_crc_region *table, const aacenc_bitbuf *bb, int32_t index)
{
    if (index >= 0 && index < AACENC_CRC_REGIONS - 1) table[index].end_bit = aacenc_bitbuf_written(bb);
}

void aacenc_adts_write(aacenc_bitbuf *bb, const aacenc_frame_bits *bits, aacenc_adts_header *h, int32_t avg_bits,
                       int32_t channels, int32_t reservoir, aacenc_crc_region *regions)
{
    int32_t total = bits->static_bits + bits->dynamic_bits + bits->fill_bits + bits->align_bits;
    if (bits->data_present) total += bits->data_bits;
    h->frame_length = total / 8;
    h->buffer_fullness = ((reservoir + avg_bits - total) / channels) / 32;
    const bool protect = h->protection_absent == 0;
    // The header takes the first free entry, so it must be written before other regions are opened
    // if the CRC is to start with it.
    const int32_t region = protect ? aacenc_crc_open_region(regions, bb, aacenc_crc_region_type::adts_header) : -1;
    const struct {
        int32_t value, bits;
    } fields[] = {
        {h->syncword, 12}, {h->id, 1}, {h->layer, 2}, {h->protection_absent, 1}, {h->profile, 2},
        {h->sampling_frequency_index, 4}, {h->private_bit, 1}, {h->channel_configuration, 3},
        {h->original_copy, 1}, {h->home, 1}, {h->copyright_id_bit, 1}, {h->copyright_id_start, 1},
        {h->frame_length, 13}, {h->buffer_fullness, 11}, {h->raw_blocks, 2},
    };
    // The widths add up to 56 bits, the 7 bytes that region_bytes allows for adts_header.
    for (const auto &f : fields) aacenc_bitbuf_write(bb, (uint32_t)f.value & ((1u << f.bits) - 1), f.bits);
    if (protect) aacenc_crc_close_region(regions, bb, region);
}

// Region positions count from the bit buffer's base, so frame must point at that same byte. Bytes
// 7 and 8, right behind the header, are overwritten and must be reserved for the CRC.
uint16_t aacenc_crc_compute(uint8_t *frame, const aacenc_crc_region *regions, aacenc_crc_state *crc)
{
    crc->crc = 0xffff;
    for (int32_t r = 0; r < AACENC_CRC_REGIONS && regions[r].type != aacenc_crc_region_type::free; r++) {
        const int32_t max_bits = region_bytes(regions[r].type) * 8;
        int32_t own = regions[r].end_bit - regions[r].start_bit;
        if (own > max_bits) own = max_bits;
        if (own < 0) own = 0;
        int32_t pos = regions[r].start_bit;
        const int32_t stop = pos + own;
        // A partial leading byte bit by bit, whole bytes through the table, then the rest.
        for (; pos < stop && (pos & 7); pos++) crc_bit(crc, (frame[pos >> 3] >> (7 - (pos & 7))) & 1);
        for (; pos + 8 <= stop; pos += 8)
            crc->crc = (uint16_t)(crc->table[frame[pos >> 3] ^ (crc->crc >> 8)] ^ (crc->crc << 8));
        for (; pos < stop; pos++) crc_bit(crc, (frame[pos >> 3] >> (7 - (pos & 7))) & 1);
        // A region shorter than its limit counts as if padded with zeros: 100 bits of a 192-bit
        // region are followed by 11 zero bytes through the table and 4 single zero bits.
        for (int32_t z = own; z < max_bits; z += 8) {
            if (max_bits - z >= 8) {
                crc->crc = (uint16_t)(crc->table[crc->crc >> 8] ^ (crc->crc << 8));
            } else {
                for (int32_t b = z; b < max_bits; b++) crc_bit(crc, 0);
            }
        }
    }
    frame[7] = (uint8_t)(crc->crc >> 8);
    frame[8] = (uint8_t)(crc->crc & 0xff);
    return crc->crc;
}
