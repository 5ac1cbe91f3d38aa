// Byte-order stream helpers: one read per field, one write per 4-byte group.
#include "mw/byteop.h"

#include "core/print.h"

namespace {

constexpr char path[] = "mw/format/byteop";

int failed(unsigned line)
{
    log_printf_module(8, 0, COLOR_NONE, "%s:%u", path, line);
    return -1;
}

int get(const stream_io_ops *io, stream_handle *h, uint8_t *b, unsigned n, unsigned line)
{
    if (!io || io->read(h, n, b) != static_cast<int>(n)) return failed(line);
    return 0;
}

int put(const stream_io_ops *io, stream_handle *h, const uint8_t *b, unsigned n, unsigned line)
{
    if (!io || io->write(h, n, b) != static_cast<int>(n)) return failed(line);
    return 0;
}

int lower_case_up(int c) { return c > 'Z' ? c - 0x20 : c; }

// A field of n bytes read as a number, most significant byte first (big) or last.
template <typename T> int get_num(const stream_io_ops *io, stream_handle *h, T *v, bool big, unsigned line)
{
    uint8_t b[sizeof(T)];
    if (get(io, h, b, sizeof b, line) < 0) return -1;
    uint64_t x = 0;
    for (unsigned i = 0; i < sizeof b; i++) x = x << 8 | b[big ? i : sizeof b - 1 - i];
    *v = static_cast<T>(x);
    return 0;
}

// n bytes of v in one write, in the given order.
int put_num(const stream_io_ops *io, stream_handle *h, uint32_t v, unsigned n, bool big, unsigned line)
{
    uint8_t b[4];
    for (unsigned i = 0; i < n; i++) b[big ? n - 1 - i : i] = static_cast<uint8_t>(v >> (8 * i));
    return put(io, h, b, n, line);
}

const uint8_t zero4[4] = {};

}  // namespace

extern "C" {

int fmt_get_u8(const stream_io_ops *io, stream_handle *h, uint8_t *v) { return get_num(io, h, v, true, __LINE__); }
int fmt_get_le16(const stream_io_ops *io, stream_handle *h, uint16_t *v) { return get_num(io, h, v, false, __LINE__); }
int fmt_get_le32(const stream_io_ops *io, stream_handle *h, uint32_t *v) { return get_num(io, h, v, false, __LINE__); }
int fmt_get_be16(const stream_io_ops *io, stream_handle *h, uint16_t *v) { return get_num(io, h, v, true, __LINE__); }
int fmt_get_be32(const stream_io_ops *io, stream_handle *h, uint32_t *v) { return get_num(io, h, v, true, __LINE__); }
int fmt_get_be64(const stream_io_ops *io, stream_handle *h, uint64_t *v) { return get_num(io, h, v, true, __LINE__); }

int fmt_put_u8(const stream_io_ops *io, stream_handle *h, uint8_t v) { return put_num(io, h, v, 1, true, __LINE__); }
int fmt_put_le16(const stream_io_ops *io, stream_handle *h, uint16_t v) { return put_num(io, h, v, 2, false, __LINE__); }
int fmt_put_le32(const stream_io_ops *io, stream_handle *h, uint32_t v) { return put_num(io, h, v, 4, false, __LINE__); }
int fmt_put_be16(const stream_io_ops *io, stream_handle *h, uint16_t v) { return put_num(io, h, v, 2, true, __LINE__); }
int fmt_put_be32(const stream_io_ops *io, stream_handle *h, uint32_t v) { return put_num(io, h, v, 4, true, __LINE__); }

int fmt_put_le64(const stream_io_ops *io, stream_handle *h, uint32_t v)
{
    if (fmt_put_le32(io, h, v) < 0) return -1;
    return put(io, h, zero4, 4, __LINE__);
}

int fmt_put_be64(const stream_io_ops *io, stream_handle *h, uint32_t v)
{
    if (put(io, h, zero4, 4, __LINE__) < 0) return -1;
    return fmt_put_be32(io, h, v);
}

int fmt_put_zeros(const stream_io_ops *io, stream_handle *h, uint32_t n)
{
    static const uint8_t zero[512] = {};
    for (uint32_t left = n; left;) {
        const uint32_t k = left < sizeof zero ? left : sizeof zero;
        if (put(io, h, zero, k, __LINE__) < 0) return -1;
        left -= k;
    }
    return static_cast<int>(n);
}

uint32_t fmt_bswap32(uint32_t v) { return __builtin_bswap32(v); }
uint64_t fmt_bswap64(uint64_t v) { return __builtin_bswap64(v); }

int mw_stricmp(const char *a, const char *b)
{
    if (!a || !*a) return b && *b ? -1 : 0;
    if (!b || !*b) return 1;
    for (;; a++, b++) {
        const int x = lower_case_up(static_cast<unsigned char>(*a));
        const int y = lower_case_up(static_cast<unsigned char>(*b));
        if (x != y) return y > x ? -1 : 1;   // a string that ends first is the smaller
        if (!x) return 0;
    }
}

}  // extern "C"
