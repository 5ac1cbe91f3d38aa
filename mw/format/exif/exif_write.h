// Building the TIFF structures of the still formats in memory: a bounded write buffer (with a
// counting mode for the size pass, so sizes and offsets come from the very code that writes),
// and the IFD writer over the tag tables.
#pragma once

#include <stdint.h>

#include "exif_tags.h"

namespace exif {

struct wbuf {
    uint8_t *p = nullptr;   // null: only count
    uint32_t size = 0;
    uint32_t pos = 0;
    bool le = false;        // the TIFF numbers' byte order
    bool overflow = false;

    void bytes(const void *src, uint32_t n);
    void zeros(uint32_t n);
    void u8(uint8_t v) { bytes(&v, 1); }
    void m16(uint16_t v);   // big-endian (markers and lengths)
    void m32(uint32_t v);
    void u16(uint16_t v);   // the TIFF byte order
    void u32(uint32_t v);
    void at16(uint32_t at, uint16_t v);   // marker-order patch inside what is written
};

// The facts one file's values come from.
struct mux_file {
    const exif_still_ctx *s = nullptr;
    uint32_t main_w = 0, main_h = 0, main_bytes = 0, thumb_w = 0, thumb_h = 0;
    uint32_t thumb_len = 0;        // embedded thumbnail bytes with its FF D8
    bool with_thumb = false;
    bool companion = false;        // maker tails of zeros
    uint32_t exif_ifd = 0, interop_ifd = 0, gps_ifd = 0, ifd1 = 0, thumb_off = 0, sub_ifd = 0;
    uint32_t mp_images = 0, mp_frames = 0;
    const uint8_t *mp_entries = nullptr;
};

// Whether an entry is written in this file (state on, and the ExifVersion rule for the ISO tags).
bool entry_on(table_id t, const exif_tag_entry &e);
// One IFD: count, entries, next offset; values beyond 4 bytes into val, whose first byte lies at
// TIFF offset val_base + val.pos. 0, or -1 when an entry had to be left out.
void put_ifd(table_id t, const mux_file &f, wbuf &ifd, wbuf &val, uint32_t val_base, uint32_t next);
int ifd_entries(table_id t);
uint32_t ifd_value_bytes(table_id t, const mux_file &f);

// ISO speed rounded to 50 x 2^k steps (the larger on a tie) inside 50 .. 51200.
uint32_t iso_round(uint32_t iso);

}  // namespace exif
