// A stream over a host byte vector for the helpers' tests: it records every write call's size,
// and reads from what it holds.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "mw/stream.h"

namespace vecstream {

// Backs a table of stream callbacks with one shared in-memory byte vector, so code written against
// the stream interface can be run without a file. The callbacks ignore their handle and work on
// the same bytes and position, so two handles are not independent streams. Tests call reset first
// to load the bytes, rewind and drop the recorded write sizes.
struct state {
    std::vector<uint8_t> bytes;
    std::vector<UW> write_sizes;
    size_t pos = 0;
};
inline state &st() {
    static state s;
    return s;
}
inline int wr(stream_handle *, UW n, const void *b) {
    state &s = st();
    s.write_sizes.push_back(n);
    // Growing first zero-fills a gap left by seeking past the end.
    if (s.pos + n > s.bytes.size()) s.bytes.resize(s.pos + n);
    std::memcpy(s.bytes.data() + s.pos, b, n);
    s.pos += n;
    return int(n);
}
inline int rd(stream_handle *, UW n, void *b) {
    state &s = st();
    const size_t k = std::min<size_t>(n, s.bytes.size() - s.pos);
    std::memcpy(b, s.bytes.data() + s.pos, k);
    s.pos += k;
    return int(k);
}
inline int sk(stream_handle *, int64_t o, int origin) {
    state &s = st();
    // An offset of -4 from the end of 10 bytes lands on 6.
    const int64_t base = origin == 1 ? int64_t(s.pos) : origin == 2 ? int64_t(s.bytes.size()) : 0;
    if (base + o < 0) return -1;
    s.pos = size_t(base + o);
    return 0;
}
inline int64_t tl(stream_handle *) { return int64_t(st().pos); }
inline int zero() { return 0; }
inline const stream_io_ops *ops() {
    static stream_io_ops o = {
        .init = zero,
        .lock = zero,
        .unlock = zero,
        .read = rd,
        .write = wr,
        .seek = sk,
        .tell = tl,
    };
    return &o;
}
inline void reset(std::vector<uint8_t> b = {}) { st() = state{std::move(b), {}, 0}; }

}  // namespace vecstream
