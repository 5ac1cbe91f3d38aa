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
