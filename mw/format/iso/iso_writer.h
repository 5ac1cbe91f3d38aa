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
    uint64_t start(UW type) {
        uint64_t at = 0;
        ok = ok && fmt_box_start(io, h, &at) == 0;
        u32(type);
        return at;
    }
    // A full box (version and flags after the type); end() patches its size as for start().
    uint64_t start_full(const char *type, UW vflags) {
        const uint64_t at = start(type);
        u32(vflags);
        return at;
    }
    bw &end(uint64_t at) { ok = ok && fmt_box_end(io, h, at) == 0; return *this; }
    int64_t tell() { return io->tell(h); }
};

// A stream that only counts: its handle is a counting_sink. A box written to it once gives its
// size before the real write.
struct counting_sink {
    int64_t pos, len;
};
inline counting_sink &sink_of(stream_handle *h) { return *reinterpret_cast<counting_sink *>(h); }
inline int cnt_write(stream_handle *h, UW n, const void *)
{
    counting_sink &c = sink_of(h);
    c.pos += n;
    if (c.pos > c.len) c.len = c.pos;
    return int(n);
}
inline int cnt_seek(stream_handle *h, int64_t off, int origin)
{
    counting_sink &c = sink_of(h);
    c.pos = origin == 0 ? off : origin == 1 ? c.pos + off : c.len - off;
    return 0;
}
inline int64_t cnt_tell(stream_handle *h) { return sink_of(h).pos; }
inline int64_t cnt_len(stream_handle *h) { return sink_of(h).len; }
inline const stream_io_ops &counting_stream()
{
    static const stream_io_ops ops = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, cnt_write, cnt_seek, nullptr, cnt_tell, cnt_len};
    return ops;
}

}  // namespace iso
