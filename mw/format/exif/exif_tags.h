// The EXIF muxer's tag tables (module-wide, shared by all instances) and the tag commands on them.
#pragma once

#include "mw/exif.h"
#include "exif_util.h"

namespace exif {

enum table_id { T_IFD0, T_IFD1, T_EXIF, T_INTEROP, T_GPS, T_IPTC, T_MP_INDEX, T_MP_ATTR1, T_MP_ATTR2, T_SEC_IFD0,
                T_SEC_EXIF, T_META, T_META_SUB, T_COUNT };

struct table {
    exif_tag_entry *e;
    int n;
};
table tab(table_id id);
exif_tag_entry *find(table_id id, uint16_t tag);

// Where an EXIF IFD tag's value lives in the capture's picture information (exif_pic_info), and
// how it is coded: the muxer writes it from there, the demuxer reads it back into it.
enum class fact : uint8_t {
    NONE,          // not a field of the picture information
    RATIONAL,      // two 32-bit words (signed or not)
    SRATIONAL16,   // two int16, written as a signed rational
    SHORT16,       // one uint16 as a SHORT
    SHORT32,       // one uint32 as a SHORT
    SHORT8,        // one uint8 as a SHORT
    BYTE16,        // one uint16 as one byte of an UNDEFINED
    BYTES4,        // four bytes of an UNDEFINED
    ISO,           // the ISO speed (rounded by the muxer when asked to)
    FLASH,         // the flash word (masked by the muxer when asked to)
};
struct pic_fact {
    fact kind;
    uint16_t field;   // offset in exif_pic_info
    bool capture;     // a fact of the capture, left out of a thumbnail file on its own
};
// The row of an EXIF IFD tag, or nullptr.
const pic_fact *fact_of(uint16_t tag);
// Entries of the EXIF IFD's table.
constexpr int EXIF_IFD_ENTRIES = 70;

enum { TIFF_BYTE = 1, TIFF_ASCII = 2, TIFF_SHORT = 3, TIFF_LONG = 4, TIFF_RATIONAL = 5, TIFF_UNDEFINED = 7,
       TIFF_SLONG = 9, TIFF_SRATIONAL = 10 };
// Bytes of one value of a type; 0 for a type the tables do not use.
uint32_t type_size(uint8_t type);

// The commands: 0, or -1 (logged).
int set_tag(table_id id, const exif_tag_param *p, bool *found);
int disable_tag(table_id id, uint16_t tag, bool *found);
// A table entry set to a value for one file: its old state is kept in *saved.
struct saved_entry {
    exif_tag_entry *e = nullptr;
    exif_tag_entry old{};
};
void temp_set(saved_entry *s, exif_tag_entry *e, uint8_t state, uint32_t count, uint32_t value);
void temp_restore(saved_entry *s);


}  // namespace exif
