// The format helpers: media contexts, rings and streams, H.264 start codes and parameter sets,
// the private NAL with a presentation time, presentation-time arithmetic and small tables.
// The private maker box is in zelv_box.cpp.
#include "mw/format_api.h"

#include <stddef.h>
#include <string.h>

#include "core/print.h"
#include "arch/cache.h"
#include "dsp/iavobj.h"
#include "zq4/dsp_bits.h"
#include "mw/avi.h"
#include "mw/byteop.h"

namespace {

// Moves media data between files, memory rings and decoder objects, and does the time and header
// arithmetic for it. A ring is a pair s, e with e exclusive; the functions over one first pass
// their pointer through in_ring and then split a copy at e or wrap back to s. The frame times work
// on fields in the media context, so a reset, the time calculation and the rate update depend on
// each other's values. The feeding functions at the end write bytes into an object's buffer first
// and move its write pointer afterwards.
constexpr char path[] = "mw/format/format_api";

void failed(unsigned line) { log_printf_module(8, 1, COLOR_NONE, "%s:%u", path, line); }

// The end address itself is outside: a pointer equal to e must already have been wrapped to s. An
// empty or reversed ring is refused too, which keeps the size used by callers above zero.
bool in_ring(const char *fn, const uint8_t *p, const uint8_t *s, const uint8_t *e)
{
    if (s && e && s < e && p >= s && p < e) return true;
    log_printf_module(8, 0, COLOR_NONE, "%s FMT: ptr %x out of (%x, %x)", fn,
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(s)),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(e)));
    return false;
}

// Callers check the ring first, because with s equal to e the loop would not end. For a ring from
// 100 to 110, 113 becomes 103 and 110 becomes 100.
uint8_t *wrap(uint8_t *q, uint8_t *s, uint8_t *e)
{
    while (q >= e) q -= e - s;
    return q;
}

}  // namespace

extern "C" {

// The size 0 is how the reset and copy functions recognise an unknown type.
uint32_t fmt_media_ctx_size(uint32_t type)
{
    switch (type) {
    case FMT_MEDIA_MOVIE: return FMT_MOVIE_SIZE;
    case FMT_MEDIA_SOUND: return FMT_SOUND_SIZE;
    case FMT_MEDIA_IMAGE: return FMT_IMAGE_SIZE;
    default: return 0;
    }
}

// The caller sets m->type beforehand, since the type decides how many bytes are cleared. The name
// must not point into m, as it is read after the clearing.
int fmt_reset_media_context(fmt_media_ctx *m, const char *name)
{
    const uint32_t size = m ? fmt_media_ctx_size(m->type) : 0;
    if (!size) {
        log_printf("%s(0x%08x, 0x%08x) : unknown media context type [%x]!!", "fmt_reset_media_context",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(m)),
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)), m ? static_cast<unsigned>(m->type) : 0u);
        return -1;
    }
    const uint32_t type = m->type;
    memset(m, 0, size);
    m->type = type;
    m->magic = FMT_MEDIA_MAGIC;
    // The last byte is left at the zero memset wrote, so a name that is too long is cut but still
    // terminated.
    if (name) strncpy(m->name, name, sizeof m->name - 1);
    return 0;
}

// The source's type sets the length, so dst must have room for a context of that type; its own
// type is not looked at.
int fmt_copy_media_context(fmt_media_ctx *dst, const fmt_media_ctx *src)
{
    const uint32_t size = src ? fmt_media_ctx_size(src->type) : 0;
    if (!size || !dst) {
        log_printf("%s(0x%08x, 0x%08x) : unknown media context type [%x]!!", "fmt_copy_media_context",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(dst)),
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(src)), src ? static_cast<unsigned>(src->type) : 0u);
        return -1;
    }
    // Two copies leave out the bytes from name up to FMT_MEDIA_HEADER, so the destination keeps
    // its own name.
    memcpy(dst, src, offsetof(fmt_media_ctx, name));
    memcpy(reinterpret_cast<uint8_t *>(dst) + FMT_MEDIA_HEADER, reinterpret_cast<const uint8_t *>(src) + FMT_MEDIA_HEADER,
           size - FMT_MEDIA_HEADER);
    return 0;
}

// ---- rings -----------------------------------------------------------------------------------------

uint8_t *fmt_add_ptr(uint32_t n, uint8_t *p, uint8_t *s, uint8_t *e)
{
    if (!in_ring("fmt_add_ptr", p, s, e)) return nullptr;
    const uint32_t size = static_cast<uint32_t>(e - s);
    // Reducing n first keeps the sum small however large n is. In a ring of 10 bytes, offset 7
    // plus 25 becomes 7 + 5 = 12, which is offset 2.
    return s + (static_cast<uint32_t>(p - s) + n % size) % size;
}

uint8_t *fmt_minus_ptr(uint32_t n, uint8_t *p, uint8_t *s, uint8_t *e)
{
    if (!in_ring("fmt_minus_ptr", p, s, e)) return nullptr;
    const uint32_t size = static_cast<uint32_t>(e - s);
    // Adding the size before subtracting keeps the unsigned value from passing below zero: in a
    // ring of 10, offset 2 less 5 is 2 + 10 - 5 = 7.
    return s + (static_cast<uint32_t>(p - s) + size - n % size) % size;
}

// Writes n bytes from the ring in at most two pieces, up to e and then from s. In a ring of 10, 5
// bytes from offset 7 go out as 3 and 2. A short write counts as failure, and by then part of the
// data may be in the stream.
int fmt_write_stream(const stream_io_ops *io, stream_handle *h, uint32_t n, uint8_t *p, uint8_t *s, uint8_t *e)
{
    if (!in_ring("fmt_write_stream", p, s, e) || !io || n > static_cast<uint32_t>(e - s)) return -1;
    const uint32_t first = n < static_cast<uint32_t>(e - p) ? n : static_cast<uint32_t>(e - p);
    if (io->write(h, first, p) != static_cast<int>(first)) return failed(__LINE__), -1;
    if (n > first && io->write(h, n - first, s) != static_cast<int>(n - first)) return failed(__LINE__), -1;
    return 0;
}

// Returns the ring position after the data, wrapped, so calls can be chained. On a short read the
// answer is null, though some ring bytes may already be overwritten.
uint8_t *fmt_read_stream(const stream_io_ops *io, stream_handle *h, uint8_t *p, uint32_t n, uint8_t *s, uint8_t *e)
{
    if (!in_ring("fmt_read_stream", p, s, e) || !io || n > static_cast<uint32_t>(e - s)) return nullptr;
    const uint32_t first = n < static_cast<uint32_t>(e - p) ? n : static_cast<uint32_t>(e - p);
    if (io->read(h, first, p) != static_cast<int>(first)) return failed(__LINE__), nullptr;
    if (n > first && io->read(h, n - first, s) != static_cast<int>(n - first)) return failed(__LINE__), nullptr;
    return wrap(p + n, s, e);
}

// Direction as seen from the ring: this one copies out of it into dst, and fmt_read_stream_mem
// copies src into it. Both return the advanced ring pointer, or null when n exceeds the ring.
uint8_t *fmt_write_stream_mem(uint8_t *dst, uint32_t n, uint8_t *p, uint8_t *s, uint8_t *e)
{
    if (!in_ring("fmt_write_stream_mem", p, s, e) || n > static_cast<uint32_t>(e - s)) return nullptr;
    const uint32_t first = n < static_cast<uint32_t>(e - p) ? n : static_cast<uint32_t>(e - p);
    memcpy(dst, p, first);
    memcpy(dst + first, s, n - first);
    return wrap(p + n, s, e);
}

uint8_t *fmt_read_stream_mem(const uint8_t *src, uint32_t n, uint8_t *p, uint8_t *s, uint8_t *e)
{
    if (!in_ring("fmt_read_stream_mem", p, s, e) || n > static_cast<uint32_t>(e - s)) return nullptr;
    const uint32_t first = n < static_cast<uint32_t>(e - p) ? n : static_cast<uint32_t>(e - p);
    memcpy(p, src, first);
    memcpy(s, src + first, n - first);
    return wrap(p + n, s, e);
}

// A short read is not an error here: the read's own result is returned, and the caller compares it
// with n.
int fmt_seek_and_read(const stream_io_ops *io, stream_handle *h, uint64_t pos, uint32_t n, void *buf)
{
    const int r = io->seek(h, static_cast<int64_t>(pos), 0);
    if (r < 0) return failed(__LINE__), r;
    return io->read(h, n, buf);
}

// Remembers where the box begins and writes a size of 0 to hold the place. fmt_box_end needs that
// position to fill in the real size, so nested boxes each keep their own.
int fmt_box_start(const stream_io_ops *io, stream_handle *h, uint64_t *pos)
{
    const int64_t t = io->tell(h);
    if (t < 0) return failed(__LINE__), -1;
    *pos = static_cast<uint64_t>(t);
    return fmt_put_be32(io, h, 0);
}

int fmt_box_end(const stream_io_ops *io, stream_handle *h, uint64_t pos)
{
    const int64_t cur = io->tell(h);
    if (cur < 0 || cur < static_cast<int64_t>(pos)) return failed(__LINE__), -1;
    int r = io->seek(h, static_cast<int64_t>(pos), 0);
    if (r < 0) return r;
    // The size counts its own four bytes: a box begun at 100 and ended at 148 gets 48. The field
    // has 32 bits, so a box must stay below 4 GB.
    if ((r = fmt_put_be32(io, h, static_cast<uint32_t>(cur - static_cast<int64_t>(pos)))) < 0) return r;
    // Returns to the end of the box, or the next write would land on its contents.
    return io->seek(h, cur, 0);
}

// ---- H.264 -----------------------------------------------------------------------------------------

uint8_t *fmt_h264_find_start_code(uint8_t *p, uint8_t *s, uint8_t *e)
{
    // The window is four bytes wide, so a smaller ring would fill it with the same byte twice.
    if (!in_ring("fmt_h264_find_start_code", p, s, e) || e - s < 4) return nullptr;
    uint32_t reg = 0;
    uint8_t *q = p;
    for (int i = 0; i < 4; i++) {
        reg = reg << 8 | *q;
        q = wrap(q + 1, s, e);
    }
    for (;;) {
        // The register holds the last four bytes read and equals 1 for 00 00 00 01. As q is
        // already past them, the code begins four bytes back. A code at p itself is found first,
        // so a search for the next one must start beyond the current one.
        if (reg == 1) return fmt_minus_ptr(4, q, s, e);
        // Back at p, the whole ring has been read once without a match.
        if (q == p) return nullptr;
        reg = reg << 8 | *q;
        q = wrap(q + 1, s, e);
    }
}

// Expects nal at a four-byte start code and returns the NAL's length from its header byte to the
// next start code, 0 if it is not SEI, or -1. The caller sets *len to 0 beforehand; once a payload
// is stored, later calls return lengths without replacing it.
int fmt_h264_parse_sei(uint8_t *nal, uint8_t *s, uint8_t *e, uint32_t *len, uint8_t *out, uint32_t out_size)
{
    if (!in_ring("fmt_h264_parse_sei", nal, s, e)) return -1;
    uint8_t *hdr = fmt_add_ptr(4, nal, s, e);
    if ((*hdr & 0x1f) != 6) return 0;
    // Starting at the header byte skips this NAL's own start code.
    uint8_t *next = fmt_h264_find_start_code(hdr, s, e);
    if (!next) return failed(__LINE__), -1;
    const uint32_t size = static_cast<uint32_t>(e - s);
    // Distance round the ring: with size 100, hdr at 90 and next at 10, the length is 20.
    const uint32_t nal_len = (static_cast<uint32_t>(next - s) + size - static_cast<uint32_t>(hdr - s)) % size;
    if (*fmt_add_ptr(1, hdr, s, e) == 45 && len && *len == 0 && nal_len >= 13) {
        // The payload without its emulation-prevention bytes; it must fit the caller's buffer.
        uint32_t n = 0, zeros = 0;
        // Index 3 is past the NAL header, the payload type and a one-byte payload size.
        for (uint32_t i = 3; i < nal_len; i++) {
            const uint8_t b = *fmt_add_ptr(i, hdr, s, e);
            // A 3 after two zeros was inserted to prevent a false start code, so 00 00 03 01 is
            // stored as 00 00 01. The zero count starts afresh after it.
            if (zeros >= 2 && b == 3) {
                zeros = 0;
                continue;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            if (n >= out_size) {
                log_printf("fmt_h264_parse_sei: payload longer than its %u-byte buffer", static_cast<unsigned>(out_size));
                return -1;
            }
            out[n++] = b;
        }
        *len = n;
    }
    return static_cast<int>(nal_len);
}

// Takes a linear buffer that begins with a start code and an SPS followed by a PPS, and returns
// the bytes both occupy with their start codes. Anything not beginning with an SPS gives 0. lens
// receives the two padded lengths, then the two padding counts.
int fmt_h264_extract_sps_pps(const uint8_t *bits, uint32_t size, uint8_t *sps, uint8_t *pps, uint32_t cap,
                             uint16_t lens[4])
{
    if (!bits || size < 5 || (bits[4] & 0x1f) != 7) return 0;
    // A nonzero lens[0] means the sets were already extracted, and the same answer is worked out
    // again. An SPS of 10 and a PPS of 4 give lens 12, 4, 2, 0, and 12 + 4 - 2 - 0 + 8 = 22 = 10 +
    // 4 + 8.
    if (lens[0]) return lens[0] + lens[1] - lens[2] - lens[3] + 8;
    auto next_code = [&](uint32_t from) {
        for (uint32_t i = from; i + 4 <= size; i++)
            if (!bits[i] && !bits[i + 1] && !bits[i + 2] && bits[i + 3] == 1) return i;
        return size;
    };
    const uint32_t sps_end = next_code(4);
    // next_code answers size when it finds nothing, so this covers a missing PPS as well as a
    // start code with no header byte after it. For the PPS that same answer simply means it runs
    // to the end.
    if (sps_end + 4 >= size || (bits[sps_end + 4] & 0x1f) != 8) return failed(__LINE__), -1;
    const uint32_t pps_end = next_code(sps_end + 4);
    const uint32_t ls = sps_end - 4, lp = pps_end - sps_end - 4;
    const uint32_t ps = (ls + 3) & ~3u, pp = (lp + 3) & ~3u;
    if (ps > cap || pp > cap) {
        log_printf("fmt_h264_extract_sps_pps: SPS %u / PPS %u bytes do not fit %u", static_cast<unsigned>(ls),
                   static_cast<unsigned>(lp), static_cast<unsigned>(cap));
        return -1;
    }
    // Clearing the rounded length makes the padding after each set zero.
    memset(sps, 0, ps);
    memset(pps, 0, pp);
    memcpy(sps, bits + 4, ls);
    memcpy(pps, bits + sps_end + 4, lp);
    lens[0] = static_cast<uint16_t>(ps);
    lens[1] = static_cast<uint16_t>(pp);
    lens[2] = static_cast<uint16_t>(ps - ls);
    lens[3] = static_cast<uint16_t>(pp - lp);
    return static_cast<int>(ls + lp + 8);
}

// Builds 22 bytes: a start code, a NAL of type 26 (0x7a & 0x1f), the frame duration, the scale and
// the time at 90 kHz. Of w only the low four bits are kept.
int fmt_put_pts_nal(const fmt_media_ctx *m, int x, int y, uint8_t z, uint32_t w, uint64_t pts, uint8_t o[22])
{
    const uint32_t d = fmt_mc_u32(m, FMT_MV_FRAME_DUR), sc = fmt_mc_u32(m, FMT_MV_SCALE);
    if (!sc) return failed(__LINE__), -1;
    // The product is formed in 64 bits, then cut to the 31 bits the fields below hold. A pts of
    // 3003 at scale 30000 becomes 9009.
    const uint32_t t = static_cast<uint32_t>(pts * 90000ull / sc) & 0x7fffffffu;
    o[0] = o[1] = o[2] = 0;
    o[3] = 1;
    o[4] = 0x7a;
    o[5] = o[6] = 1;
    o[7] = static_cast<uint8_t>((x ? 0x80 : 0) | (y ? 0x40 : 0) | (d >> 26 & 0x3f));
    o[8] = static_cast<uint8_t>(d >> 18);
    // The constant bits 0x20, 0x10, 0x08, 0x04, 0x02 and 1 in the odd bytes from o[9] to o[19]
    // keep those bytes nonzero, so no start code can arise inside the three numbers whatever their
    // values. Each number is split around these bits and must be read back the same way.
    o[9] = static_cast<uint8_t>((d >> 16 & 3) << 6 | 0x20 | (d >> 11 & 0x1f));
    o[10] = static_cast<uint8_t>(d >> 3);
    o[11] = static_cast<uint8_t>((d & 7) << 5 | 0x10 | (sc >> 28 & 0xf));
    o[12] = static_cast<uint8_t>(sc >> 20);
    o[13] = static_cast<uint8_t>((sc >> 16 & 0xf) << 4 | 0x08 | (sc >> 13 & 7));
    o[14] = static_cast<uint8_t>(sc >> 5);
    o[15] = static_cast<uint8_t>((sc & 0x1f) << 3 | 0x04 | (t >> 30 & 1));
    o[16] = static_cast<uint8_t>(t >> 22);
    o[17] = static_cast<uint8_t>((t >> 16 & 0x3f) << 2 | 0x02 | (t >> 15 & 1));
    o[18] = static_cast<uint8_t>(t >> 7);
    o[19] = static_cast<uint8_t>((t & 0x7f) << 1 | 1);
    o[20] = z;
    o[21] = static_cast<uint8_t>(w << 4);
    return 0;
}

// ---- time and counting -------------------------------------------------------------------------------

uint64_t fmt_calc_next_dts(fmt_media_ctx *m)
{
    const uint32_t M = fmt_mc_u16(m, FMT_MV_GOP_M), n = fmt_mc_u32(m, FMT_MV_FRAMES);
    // The duration is scaled by 2^24 and multiplied by the count before the shift, so its fraction
    // is not lost at each frame: 1501.5 ticks times 2 gives 3003, not 3002.
    const uint64_t F = static_cast<uint64_t>(fmt_mc_dbl(m, FMT_MV_FRAME_DUR_D) * 16777216.0);
    const uint64_t S = fmt_mc_u64(m, FMT_MV_BASE) + ((F * n) >> 24);
    uint64_t t = S;
    // The first frame of a group of M is set M - 1 frames later and the others one frame earlier.
    // With M = 3, a duration of 1001 and base 0, frames 0 to 3 get 2002, 0, 1001 and 5005. The
    // frame count is not advanced here.
    if (M > 1) t = n % M ? S - (F >> 24) : S + ((F * (M - 1)) >> 24);
    fmt_mc_set_u64(m, FMT_MV_DTS, t);
    return t;
}

// A nonzero FMT_MV_START_FIXED keeps the start already in the context. The reports of
// fmt_update_frame_rate are also re-armed, through FMT_MV_RATE_TOLD.
void fmt_reset_track_time(fmt_media_ctx *m)
{
    if (fmt_mc_u32(m, FMT_MV_START_FIXED) == 0) {
        const uint32_t M = fmt_mc_u16(m, FMT_MV_GOP_M);
        // M = 3 and a duration of 1001 give -2002, stored in two's complement in the unsigned
        // field. An M of 0 counts as 1.
        const int64_t start = -static_cast<int64_t>(M ? M - 1 : 0) * fmt_mc_u32(m, FMT_MV_FRAME_DUR);
        fmt_mc_set_u64(m, FMT_MV_START, static_cast<uint64_t>(start));
    }
    fmt_mc_set_u32(m, 280, 0);
    fmt_mc_set_u32(m, FMT_MV_RATE_TOLD, 0);
    fmt_mc_set_u64(m, FMT_MV_DTS, 0);
    fmt_mc_set_u64(m, FMT_MV_DTS_408, 0);
    fmt_mc_set_u64(m, FMT_MV_TIME_480, 0);
}

void fmt_update_frame_rate(fmt_media_ctx *m, uint64_t pts, int kind)
{
    const uint64_t last = fmt_mc_u64(m, FMT_MV_LAST_PTS);
    fmt_mc_set_u64(m, FMT_MV_LAST_PTS, pts);
    // All ones stands for no earlier frame. The new pts is already stored, so the next call has
    // something to measure from.
    if (last == ~0ull) return;
    const uint32_t M = fmt_mc_u16(m, FMT_MV_GOP_M), dur = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
    // The cast makes a time that runs backwards a negative step, as for a B frame that follows its
    // reference.
    const int64_t step = static_cast<int64_t>(pts - last);
    if (M <= 1) {
        if (step <= 0 || static_cast<uint64_t>(step) == dur) return;
        // The frames from here on are `step` apart: the base moves so that this frame keeps its time.
        const uint32_t n = fmt_mc_u32(m, FMT_MV_FRAMES);
        fmt_mc_set_dbl(m, FMT_MV_FRAME_DUR_D, static_cast<double>(step));
        fmt_mc_set_u32(m, FMT_MV_FRAME_DUR, static_cast<uint32_t>(step));
        // Chosen so that base + step * n is again pts in fmt_calc_next_dts. With n = 100, pts
        // 101101 and step 2002 the base is -99099; it wraps as unsigned, and the later addition
        // wraps it back.
        fmt_mc_set_u64(m, FMT_MV_BASE, pts - static_cast<uint64_t>(step) * n);
        log_printf_module(8, 1, COLOR_NONE, "[MW_FMT]: %u Set scale/vfr_factor = %u %u %llu %llu ", static_cast<unsigned>(n),
                          static_cast<unsigned>(fmt_mc_u32(m, FMT_MV_SCALE)), static_cast<unsigned>(step),
                          static_cast<unsigned long long>(last), static_cast<unsigned long long>(pts));
        return;
    }
    // The change cannot be followed; each kind of report is made once a file, not at every frame
    // (B frames in decode order meet the B-frame test at a steady rate too).
    const uint32_t told = fmt_mc_u32(m, FMT_MV_RATE_TOLD);
    if (kind == 4) {
        // Bit 0 of told records the report for kind 4, bit 1 the one for the other kinds, so one
        // does not silence the other.
        if (step + static_cast<int64_t>(dur) <= 1 || (told & 1)) return;
        log_printf("No support : the frame rate change at B       M = %u ", static_cast<unsigned>(M));
        fmt_mc_set_u32(m, FMT_MV_RATE_TOLD, told | 1);
    } else if (step - static_cast<int64_t>(M - 1) * dur > 1 && !(told & 2)) {
        log_printf("No support : The frame rate change at I,IDR,P M = %u ", static_cast<unsigned>(M));
        fmt_mc_set_u32(m, FMT_MV_RATE_TOLD, told | 2);
    }
}

// Combines the low three bits of the word at 12 with the top two bits of byte 16, so desc needs at
// least 17 bytes. The first value decides before the second: 5 and above gives 3, and 0 gives 4 or
// 5 unless f is 3. A word ending in 0 with byte 16 at 0x80 gives 5.
int fmt_get_index_frame_kind(const uint8_t *desc)
{
    uint32_t w3;
    memcpy(&w3, desc + 12, 4);
    const uint32_t p = w3 & 7, f = desc[16] >> 6;
    if (p >= 5) return 3;
    switch (f) {
    case 0: return p == 0 ? 4 : 0;
    case 1: return p == 0 ? 4 : 1;
    case 2: return p == 0 ? 5 : 2;
    default: return 0;
    }
}

// The highest of the four bits wins, so 0xC000 gives 2. Since -1 is also a valid mode, test the
// return value and not *out, which stays unchanged on failure.
int fmt_get_mode_from_flags(uint32_t flags, int *out)
{
    if (flags & 0x8000) *out = 2;
    else if (flags & 0x4000) *out = 0;
    else if (flags & 0x2000) *out = 1;
    else if (flags & 0x1000) *out = -1;
    else return failed(__LINE__), -1;
    return 0;
}

// The result points into name and lives only as long as it does. A name ending in a dot gives an
// empty string, not null.
const char *fmt_get_file_ext(const char *name)
{
    const char *dot = name ? strrchr(name, '.') : nullptr;
    if (!dot) {
        failed(__LINE__);
        return nullptr;
    }
    return dot + 1;
}

// Looks for the dot itself instead of calling fmt_get_file_ext, so a name without an extension is
// not logged as a failure.
int fmt_get_iso_type_by_ext(const char *name)
{
    const char *x = name && strrchr(name, '.') ? strrchr(name, '.') + 1 : nullptr;
    if (!x) return -1;
    if (!mw_stricmp(x, "MP4")) return 3;
    if (!mw_stricmp(x, "MOV")) return 2;
    if (!mw_stricmp(x, "3GP")) return 4;
    return -1;
}

// The table begins at 48000, which has index 3 in the MPEG-4 list, hence the + 3: 44100 gives 4
// and 8000 gives 11. Any other rate gives 255.
uint8_t fmt_aac_freq_index(uint32_t rate)
{
    static const uint32_t rates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    for (unsigned i = 0; i < sizeof rates / sizeof rates[0]; i++)
        if (rates[i] == rate) return static_cast<uint8_t>(i + 3);
    return 255;
}

// Builds the two-byte AudioSpecificConfig for AAC LC: 0x1000 is object type 2 in the top five
// bits. 48000 Hz stereo gives 0x1000 | 3 << 7 | 2 << 3 = 0x1190. The rate must be one from the
// table, as 255 would run into the object type.
uint16_t fmt_aac_config(uint32_t rate, uint32_t channels)
{
    return static_cast<uint16_t>(0x1000 | fmt_aac_freq_index(rate) << 7 | channels << 3);
}

// These are the second and third bytes of an ADTS header, which follow the 0xff: for 48000 the
// word is 0xf94c. The low channel bits belong to the next byte and are not included.
uint16_t fmt_adts_header_word(uint32_t rate) { return static_cast<uint16_t>(0xf940 | fmt_aac_freq_index(rate) << 2); }

// Top bit first, starting from all ones and with no final inversion, as in MPEG transport stream
// tables. Running it over data followed by its own CRC, high byte first, gives 0. An empty buffer
// gives 0xffffffff.
uint32_t fmt_crc32(const uint8_t *buf, uint32_t len)
{
    uint32_t crc = 0xffffffffu;
    for (uint32_t i = 0; i < len; i++) {
        crc ^= static_cast<uint32_t>(buf[i]) << 24;
        for (int b = 0; b < 8; b++) crc = crc & 0x80000000u ? crc << 1 ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Only the duration is looked at; a null pointer is refused like a short one and logged as 0.
int enc_duration_callback(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t *duration)
{
    if (duration && *duration >= 5) return 0;
    log_printf("enc_duration_callback(): duration %d < working duration = 5", duration ? static_cast<int>(*duration) : 0);
    return -1;
}

}  // extern "C"

// Stores bytes at the object's write pointer, following the ring past its end; a null src stores
// zeros. The pointer moves after the bytes are in place, and with advance 0 it does not move at
// all, so they lie ahead of it.
int fmt_iav_put_bits(uint32_t obj, const uint8_t *src, uint32_t n, int advance)
{
    iav_obj o{};
    if (iavobj_get(obj, &o) < 0 || !o.bits_len || n > o.bits_len) return failed(__LINE__), -1;
    UW at = iavobj_get_bitsbuffer_wp(obj);
    for (uint32_t i = 0; i < n; i++, at = iav_ring_next(at, o.bits_base, o.bits_limit))
        *reinterpret_cast<volatile uint8_t *>(static_cast<uintptr_t>(at)) = src ? src[i] : 0;
    if (!advance || !n) return 0;
    return iavobj_update_bits_buffer_wp(obj, n) < 0 ? (failed(__LINE__), -1) : 0;
}

// The write pointer is left where it was, unlike in fmt_demux_put_eos_nal, so the 22 bytes do not
// yet count as written.
int fmt_demux_put_pts_nal(const fmt_media_ctx *m, int x, int y, uint8_t z, uint32_t w, uint32_t, uint64_t pts)
{
    uint8_t nal[22];
    if (fmt_put_pts_nal(m, x, y, z, w, pts, nal) < 0) return -1;
    return fmt_iav_put_bits(fmt_mc_u32(m, FMT_MV_VIDEO_OBJ), nal, sizeof nal, 0);
}

int fmt_demux_put_eos_nal(const fmt_media_ctx *m)
{
    // A start code and NAL type 10, the H.264 end of sequence.
    static const uint8_t eos[5] = {0, 0, 0, 1, 0x0a};
    return fmt_iav_put_bits(fmt_mc_u32(m, FMT_MV_VIDEO_OBJ), eos, sizeof eos, 1);
}

namespace {

// One frame and its descriptor into a decode object: 1 (the chunk's address in *pos), 0 (no free
// descriptor) or -1. The object's pointers are DRAM addresses: the answers -1 mean failure.
int feed_chunk(uint32_t obj, uint32_t number, const uint8_t *data, uint32_t size, uint64_t pts90k, bool eos,
               uint32_t *pos, uint32_t trim = 0)
{
    iav_obj o{};
    if (iavobj_get(obj, &o) < 0 || !o.bits_len || !o.total_desc_count ||
        (o.purpose != AUDIO_DECODE_ID && o.purpose != EXT_USE_ID))
        return failed(__LINE__), -1;
    // The buffer is divided evenly among the descriptors: 65536 bytes and 64 descriptors give 1024
    // each. A larger frame is refused, since it would run into the next chunk.
    const uint32_t chunk = o.bits_len / o.total_desc_count;
    if (size > chunk || (size && !data)) return failed(__LINE__), -1;
    const uint32_t slot = static_cast<uint32_t>(iavobj_get_desc_buffer_wp(obj));
    // Compared with the exact value and not tested as negative, because a valid address may have
    // its top bit set. Nothing has been written yet, so the caller can offer the same frame again.
    if (slot == 0xffffffffu) return 0;
    const uint32_t at = static_cast<uint32_t>(iavobj_get_desc_bitsbuffer(obj));
    if (at == 0xffffffffu) return failed(__LINE__), -1;
    uint8_t *dst = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(at));
    if (size) {
        memcpy(dst, data, size);
        // Writes the data back from the cache to memory, where a reader that does not go through
        // this cache will find it. It has to happen before the descriptor is handed over.
        cache_clean_d_range(dst, size);
    }
    volatile uint32_t *d = reinterpret_cast<volatile uint32_t *>(static_cast<uintptr_t>(slot));
    for (uint32_t i = 0; i < BITS_INFO_SIZE / 4; i++) d[i] = 0;
    d[BI_FRAME_NUM / 4] = number;
    d[BI_PTS / 4] = static_cast<uint32_t>(pts90k) & 0x7fffffffu;
    d[BI_START_ADDR / 4] = at;
    d[BI_TYPE_SIZE / 4] = bi_type_size(0, 0, size);
    d[BI_RSVD1 / 4] = bi_audio_trim_word(trim);
    // The chunk's offset in the buffer sits above bit 8, and bit 0 marks the end of the stream.
    d[BI_RSVD2 / 4] = (at - o.bits_base) << 8 | (eos ? 1u : 0u);
    // Moving the descriptor pointer is what hands the chunk over, so it comes after the data and
    // every descriptor word.
    if (iavobj_update_desc_buffer_wp(obj) < 0) return failed(__LINE__), -1;
    if (pos) *pos = at;
    return 1;
}

}  // namespace

int fmt_demux_feed_audio(const fmt_media_ctx *m, uint32_t obj, uint32_t frame, const uint8_t *data, uint32_t size,
                         uint64_t time, uint32_t *pos)
{
    return fmt_demux_feed_audio_trim(m, obj, frame, data, size, time, 0, pos);
}

// FMT_FEED_END in place of a frame number sends an empty chunk that only carries the end mark;
// size and trim are then ignored. The result is that of feed_chunk, where 0 means no free
// descriptor.
int fmt_demux_feed_audio_trim(const fmt_media_ctx *m, uint32_t obj, uint32_t frame, const uint8_t *data, uint32_t size,
                              uint64_t time, uint32_t trim, uint32_t *pos)
{
    if (!m) return failed(__LINE__), -1;
    const bool movie = m->type == FMT_MEDIA_MOVIE, end = frame == FMT_FEED_END;
    uint64_t pts = time;
    // A movie's time counts in its own scale: 1024 at 48000 becomes 1920. Without a scale, or for
    // another type of context, the time is taken as 90 kHz already.
    if (movie && fmt_mc_u32(m, FMT_MV_SCALE)) pts = time * 90000u / fmt_mc_u32(m, FMT_MV_SCALE);
    const uint32_t frames = movie ? fmt_mc_u32(m, FMT_MV_AUDIO_FRAMES) : 0;
    // Frames count from 0 here and from 1 in the descriptor: with a total of 100, frame 99 is
    // numbered 100 and carries the end mark. A total of 0 leaves the end to FMT_FEED_END.
    const bool eos = end || (frames && frame + 1 == frames);
    const int r = feed_chunk(obj, end ? BI_FRAME_NUM_EOS : frame + 1, data, end ? 0 : size, pts, eos, pos, end ? 0 : trim);
    if (r > 0 && eos) log_printf_module(8, 1, COLOR_NONE, "%s: feed audio eos", "fmt_demux_feed_audio");
    return r;
}

// The time must already be in 90 kHz units, as there is no context to take a scale from. No end
// mark is ever set on this path.
int fmt_demux_feed_misc(uint32_t obj, uint32_t sample, const uint8_t *data, uint32_t size, uint64_t time, uint32_t *pos)
{
    return feed_chunk(obj, sample + 1, data, size, time, false, pos);
}
