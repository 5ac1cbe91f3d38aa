// A DSP picture in the bit-stream ring and the copies the EXIF muxer makes of it.
#pragma once

#include "mw/exif.h"

namespace exif {

struct pic {
    uint8_t *p = nullptr;
    uint32_t type = 0, size = 0;
};

struct out_stream {
    exif_still_ctx *s;
    const stream_io_ops *io;
    stream_handle *h;
    bool failed = false;
    void write(const void *b, uint32_t n);
};

bool get_pic(exif_still_ctx *s, int n, pic &out);
uint8_t pic_byte(const exif_still_ctx *s, const pic &p, uint32_t off);
bool has_dri(const exif_still_ctx *s, const pic &p);
// The DSP layout of a picture (fixed marker positions) is checked before any byte is written.
bool layout_ok(const exif_still_ctx *s, const pic &p);
// Bytes of the compacted picture (main keeps a DRI segment, others drop it unless their scan
// has restart markers).
uint32_t compacted_size(const exif_still_ctx *s, const pic &p, uint32_t size, bool main);
void write_compacted(out_stream &o, const pic &p, uint32_t size, bool main, uint16_t w, uint16_t h);
// Raw bytes of the picture from off, n of them.
void write_raw(out_stream &o, const pic &p, uint32_t off, uint32_t n);
// A main picture's size cut right behind an FF D9 near its end when it does not end with one.
uint32_t trim_main(const exif_still_ctx *s, const pic &p);

}  // namespace exif
