// Bounded memory writers, stream readers, the memory stream and the TIFF entry helpers. Every
// number is written and read byte by byte, so host and target agree whatever their own order.
#include "mw/membyteop.h"

#include <stdio.h>
#include <string.h>

#include "core/print.h"
#include "peripheral/rtc.h"

namespace {

constexpr char path[] = "membyteop";

int failed(unsigned line)
{
    log_printf_module(8, 0, COLOR_NONE, "%s:%u", path, line);
    return -1;
}

bool fits(uint8_t *const *pos, const uint8_t *start, const uint8_t *end, uint32_t n)
{
    return pos && *pos && start && end && *pos >= start && *pos < end && uint32_t(end - *pos) >= n;
}

// n bytes of v, most significant first when big.
int put_num(uint8_t **pos, uint8_t *start, uint8_t *end, uint64_t v, unsigned n, bool big, unsigned line)
{
    if (!fits(pos, start, end, n)) return failed(line);
    for (unsigned i = 0; i < n; i++) (*pos)[big ? n - 1 - i : i] = uint8_t(v >> (8 * i));
    *pos += n;
    return 0;
}

template <typename T> int get_num(fmt_mem_stream *s, T *v, bool big)
{
    uint8_t b[sizeof(T)];
    if (!s || !v || fmt_mem_stream_io.read(s, sizeof b, b) != int(sizeof b)) return -1;
    uint64_t x = 0;
    for (unsigned i = 0; i < sizeof b; i++) x = x << 8 | b[big ? i : sizeof b - 1 - i];
    *v = T(x);
    return 0;
}

}  // namespace

extern "C" {

int fmt_mem_put_u8(uint8_t **p, uint8_t *s, uint8_t *e, uint8_t v) { return put_num(p, s, e, v, 1, true, __LINE__); }
int fmt_mem_put_le16(uint8_t **p, uint8_t *s, uint8_t *e, uint16_t v) { return put_num(p, s, e, v, 2, false, __LINE__); }
int fmt_mem_put_le32(uint8_t **p, uint8_t *s, uint8_t *e, uint32_t v) { return put_num(p, s, e, v, 4, false, __LINE__); }
int fmt_mem_put_be16(uint8_t **p, uint8_t *s, uint8_t *e, uint16_t v) { return put_num(p, s, e, v, 2, true, __LINE__); }
int fmt_mem_put_be32(uint8_t **p, uint8_t *s, uint8_t *e, uint32_t v) { return put_num(p, s, e, v, 4, true, __LINE__); }
// All 64 bits: a value of 2^32 or more keeps its high word.
int fmt_mem_put_le64(uint8_t **p, uint8_t *s, uint8_t *e, uint64_t v) { return put_num(p, s, e, v, 8, false, __LINE__); }
int fmt_mem_put_be64(uint8_t **p, uint8_t *s, uint8_t *e, uint64_t v) { return put_num(p, s, e, v, 8, true, __LINE__); }

int fmt_mem_put_zeros(uint8_t **p, uint8_t *s, uint8_t *e, uint32_t n)
{
    if (n == 0) return 0;
    if (!fits(p, s, e, n)) return failed(__LINE__);
    memset(*p, 0, n);
    *p += n;
    return 0;
}

int fmt_mem_put_data(uint8_t **p, uint8_t *s, uint8_t *e, uint32_t n, const void *src)
{
    if (!fits(p, s, e, 0) || (n && !src)) return failed(__LINE__);
    const uint32_t k = n < uint32_t(e - *p) ? n : uint32_t(e - *p);
    memcpy(*p, src, k);
    *p += k;
    return int(k);
}

// ---- memory stream ----
int fmt_mem_stream_read(fmt_mem_stream *s, uint32_t n, void *dst)
{
    if (!s || !s->start || s->pos < s->start || s->pos > s->end) return failed(__LINE__);
    uint8_t *out = static_cast<uint8_t *>(dst);
    if (!s->cache) {
        const uint32_t k = n < uint32_t(s->end - s->pos) ? n : uint32_t(s->end - s->pos);
        memcpy(out, s->pos, k);
        s->pos += k;
        return int(k);
    }
    // Cached: the stream's positions are file positions; one block at a time comes through the cache.
    const uint64_t bs = s->block_size, len = uint64_t(s->end - s->start);
    uint32_t done = 0;
    while (done < n && uint64_t(s->pos - s->start) < len) {
        const uint64_t at = uint64_t(s->pos - s->start), block = at & ~(bs - 1);
        if (block != s->cached_block) {
            const int64_t back = s->io->tell(s->h);
            if (back < 0 || s->io->seek(s->h, int64_t(block), 0) < 0) return failed(__LINE__);
            const int r = s->io->read(s->h, uint32_t(bs), s->cache);
            s->io->seek(s->h, back, 0);
            if (r <= 0) return r < 0 ? r : failed(__LINE__);
            s->cached_block = block;
        }
        uint64_t k = block + bs - at;
        if (k > n - done) k = n - done;
        if (k > len - at) k = len - at;
        memcpy(out + done, s->cache + (at - block), size_t(k));
        done += uint32_t(k);
        s->pos += k;
    }
    return int(done);
}

int fmt_mem_stream_write(fmt_mem_stream *s, uint32_t n, const void *src)
{
    if (!s || s->cache) return failed(__LINE__);
    return fmt_mem_put_data(&s->pos, s->start, s->end, n, src);
}

int fmt_mem_stream_seek(fmt_mem_stream *s, int64_t off, int origin)
{
    const int64_t len = s->end - s->start, cur = s->pos - s->start;
    int64_t to = origin == 0 ? off : origin == 1 ? cur + off : origin == 2 ? len - off : 0;
    if (to < 0) to = 0;
    if (to > len) to = len;
    s->pos = s->start + to;
    return 0;
}

int64_t fmt_mem_stream_tell(fmt_mem_stream *s) { return s->pos - s->start; }
int64_t fmt_mem_stream_getlen(fmt_mem_stream *s) { return s->end - s->start; }

const fmt_mem_stream_ops fmt_mem_stream_io = {
    .read = fmt_mem_stream_read,
    .write = fmt_mem_stream_write,
    .seek = fmt_mem_stream_seek,
    .tell = fmt_mem_stream_tell,
    .getlen = fmt_mem_stream_getlen,
};

int fmt_cb_get_u8(fmt_mem_stream *s, uint8_t *v) { return get_num(s, v, true); }
int fmt_cb_get_le16(fmt_mem_stream *s, uint16_t *v) { return get_num(s, v, false); }
int fmt_cb_get_le32(fmt_mem_stream *s, uint32_t *v) { return get_num(s, v, false); }
int fmt_cb_get_be16(fmt_mem_stream *s, uint16_t *v) { return get_num(s, v, true); }
int fmt_cb_get_be32(fmt_mem_stream *s, uint32_t *v) { return get_num(s, v, true); }

// ---- TIFF ----
fmt_byte_order fmt_tiff_order = {fmt_mem_put_le16, fmt_mem_put_le32, fmt_cb_get_le16, fmt_cb_get_le32};

void fmt_tiff_set_writers(int big)
{
    fmt_tiff_order.put16 = big ? fmt_mem_put_be16 : fmt_mem_put_le16;
    fmt_tiff_order.put32 = big ? fmt_mem_put_be32 : fmt_mem_put_le32;
}

int fmt_tiff_set_byte_order(fmt_mem_stream *s)
{
    uint16_t mark = 0, magic = 0;
    if (fmt_cb_get_be16(s, &mark) < 0) return -1;
    const int little = mark == 0x4d4d ? 0 : 1;
    fmt_tiff_order.get16 = little ? fmt_cb_get_le16 : fmt_cb_get_be16;
    fmt_tiff_order.get32 = little ? fmt_cb_get_le32 : fmt_cb_get_be32;
    if (fmt_tiff_order.get16(s, &magic) < 0 || magic != 42) return -1;
    return little;
}

int fmt_tiff_get_ifd_entry(fmt_mem_stream *s, uint16_t *tag, uint16_t *type, uint32_t *count, uint32_t *value)
{
    if (fmt_tiff_order.get16(s, tag) < 0 || fmt_tiff_order.get16(s, type) < 0 || fmt_tiff_order.get32(s, count) < 0)
        return -1;
    if ((*type == 1 || *type == 7) && *count <= 4) return fmt_cb_get_be32(s, value);
    if (*type == 3 && (*count == 1 || *count == 2)) {
        uint16_t a = 0, b = 0;
        if (fmt_tiff_order.get16(s, &a) < 0 || fmt_tiff_order.get16(s, &b) < 0) return -1;
        *value = *count == 1 ? a : uint32_t(a) << 16 | b;
        return 0;
    }
    return fmt_tiff_order.get32(s, value);
}

int fmt_tiff_put_ifd_entry(uint8_t **p, uint8_t *s, uint8_t *e, uint16_t tag, uint16_t type, uint32_t count,
                           uint32_t value)
{
    if (fmt_tiff_order.put16(p, s, e, tag) < 0 || fmt_tiff_order.put16(p, s, e, type) < 0 ||
        fmt_tiff_order.put32(p, s, e, count) < 0)
        return -1;
    if ((type == 1 || type == 7) && count <= 4) return fmt_mem_put_be32(p, s, e, value);
    if (type == 3) return fmt_tiff_order.put16(p, s, e, uint16_t(value)) < 0 ? -1 : fmt_tiff_order.put16(p, s, e, 0);
    return fmt_tiff_order.put32(p, s, e, value);
}

int fmt_tiff_put_ifd_short(uint8_t **p, uint8_t *s, uint8_t *e, uint16_t tag, uint32_t count, uint32_t value)
{
    if (fmt_tiff_order.put16(p, s, e, tag) < 0 || fmt_tiff_order.put16(p, s, e, 3) < 0 ||
        fmt_tiff_order.put32(p, s, e, count) < 0)
        return -1;
    return fmt_tiff_order.put32(p, s, e, value);
}

int fmt_tiff_put_ifd_short2(uint8_t **p, uint8_t *s, uint8_t *e, uint16_t tag, uint16_t type, uint32_t count,
                            uint16_t first, uint16_t second)
{
    if (fmt_tiff_order.put16(p, s, e, tag) < 0 || fmt_tiff_order.put16(p, s, e, type) < 0 ||
        fmt_tiff_order.put32(p, s, e, count) < 0 || fmt_tiff_order.put16(p, s, e, first) < 0)
        return -1;
    return fmt_tiff_order.put16(p, s, e, second);
}

int fmt_exif_format_datetime(char *text)
{
    rtc_tm t{};
    if (rtc_get_tm(&t) < 0) t = rtc_tm{};
    snprintf(text, 20, "%.4u:%.2u:%.2u %.2u:%.2u:%.2u", unsigned(t.year) % 10000u, unsigned(t.mon + 1) % 100u,
             unsigned(t.mday) % 100u, unsigned(t.hour) % 100u, unsigned(t.min) % 100u, unsigned(t.sec) % 100u);
    return 0;
}

}  // extern "C"
