// The heads the EXIF muxer writes in front of its pictures: the APP13 IPTC segment, the APP1 Exif
// head of a first picture with its kilobyte-padded IFD and value areas, the small APP1 of a
// second picture, and the APP2 MPF segment.
#pragma once

#include "exif_write.h"

namespace exif {

struct head_plan {
    uint32_t P = 0;        // APP13 bytes
    uint32_t A = 0, B = 0; // padded head (without the APP13) and value sizes
    bool gps = false;
    bool iptc_pad = false;
};

// Sizes and offsets of a first picture's head; drops the thumbnail (f.with_thumb) when the APP1
// would pass 65533 bytes. -1 when even the head without it does not fit.
int plan_head(mux_file &f, head_plan &hp);
// The head buffer (SOI, APP13, APP1 head and IFDs: A + P bytes) and the value buffer (B bytes).
void build_head(const mux_file &f, const head_plan &hp, wbuf &head, wbuf &val);

// The second picture's head: SOI and the unpadded APP1 (size when out.p is null).
void build_second_head(const mux_file &f, wbuf &out);
uint32_t second_head_size(const mux_file &f);

// An APP2 MPF segment: with the MP index IFD (and the first attribute IFD when attr is T_MP_ATTR1),
// or with only the attribute IFD attr (index false). Size when out.p is null; 0 when it has no IFD.
void build_mpf(const mux_file &f, bool index, table_id attr, bool with_attr, wbuf &out);
bool attr_on(table_id attr);

// One 16-byte MP entry, big-endian.
// One 16-byte MP entry, in the byte order of the MPF header it is written under (le: "II").
void put_mp_entry(uint8_t *p, bool le, uint32_t attribute, uint32_t size, uint32_t offset, uint16_t dep1, uint16_t dep2);

}  // namespace exif
