// A box writer over a stream: every field goes through the byte-order helpers, and the first
// failed write is remembered so a whole box can be written before its result is checked.
#pragma once

#include "mw/byteop.h"
#include "mw/format_api.h"
#include "mw/stream.h"

namespace iso {

constexpr UW fcc(const char *s) { return UW(UB(s[0])) << 24 | UW(UB(s[1])) << 16 | UW(UB(s[2])) << 8 | UB(s[3]); }

struct bw {
    const stream_io_ops *io;
    stream_handle *h;
    bool ok = true;
    bw(const stream_io_ops *o, stream_handle *s) : io(o), h(s) {}
    bw &u8(UW v) { ok = ok && fmt_put_u8(io, h, UB(v)) == 0; return *this; }
    bw &u16(UW v) { ok = ok && fmt_put_be16(io, h, UH(v)) == 0; return *this; }
    bw &u32(UW v) { ok = ok && fmt_put_be32(io, h, v) == 0; return *this; }
    bw &u64(uint64_t v) { return u32(UW(v >> 32)).u32(UW(v)); }
    bw &four(const char *s) { return u32(fcc(s)); }
    bw &zeros(UW n) { ok = ok && (n == 0 || fmt_put_zeros(io, h, n) == int(n)); return *this; }
    bw &bytes(const void *p, UW n) { ok = ok && (n == 0 || io->write(h, n, p) == int(n)); return *this; }
    // A full box header: size, type, version and flags.
    bw &full(UW size, const char *type, UW vflags) { return u32(size).four(type).u32(vflags); }
    uint64_t start(const char *type) {
        uint64_t at = 0;
        ok = ok && fmt_box_start(io, h, &at) == 0;
        four(type);
        return at;
    }
    bw &end(uint64_t at) { ok = ok && fmt_box_end(io, h, at) == 0; return *this; }
    int64_t tell() { return io->tell(h); }
};

}  // namespace iso
