// The AVI demuxer: the module table, the cache of per-file records and the parse of the file's
// headers into the movie media context. Every size, count and position read from the file is
// checked against the chunk that holds it and the file's length before it is used; a file that
// breaks one is not valid (never read beyond, never sized from).
#include <stdio.h>
#include <string.h>

#include "avidemux_int.h"
#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"
#include "mw/byteop.h"
#include "mw/format_api.h"
#include "mwsys/msgmgr.h"
#include "storage/fsutil.h"

namespace avid {

namespace {

constexpr UINT pm = 8;

// Shared by all instances. The mutex covers the claiming of slots and the replacement of the
// table. cache_raw is the pointer that goes back to the pool, next is where the search for a slot
// to recycle resumes, and a udta_code of 0 means that no user-data chunk is looked for.
struct module {
    UB initialised;
    ID mtx;
    UW max;
    entry *cache;
    void *cache_raw;
    UW next;
    UW udta_code;
};
module mod = {0, 0, 64, nullptr, nullptr, 0, 0};

// Packs the characters with the first one in the top byte, the order rd_be32 gives for a tag read
// from the file. "RIFF" becomes 0x52494646, so tags compare as plain integers.
constexpr UW fcc(const char *s) { return UW(UB(s[0])) << 24 | UW(UB(s[1])) << 16 | UW(UB(s[2])) << 8 | UB(s[3]); }
template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

// Returns a zeroed table, or nullptr with *raw untouched. Each entry is given its own position
// once; demux_open has to carry that number over when it clears a slot for another file.
entry *table(UW n, void **raw)
{
    VP p = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), n * sizeof(entry), &p) != E_OK || !p) return nullptr;
    memset(p, 0, n * sizeof(entry));
    *raw = p;
    entry *t = static_cast<entry *>(p);
    for (UW i = 0; i < n; i++) t[i].index = i;
    return t;
}

// ---- reading the file ----
struct reader {
    const stream_io_ops *io;
    stream_handle *h;
    uint64_t fsize;
    bool at(uint64_t pos) const { return pos <= fsize && io->seek(h, int64_t(pos), 0) >= 0; }
    // True only when all n bytes arrived, so a short read counts as a failure and callers never
    // work on a partly filled buffer. Leaves the stream position behind the bytes read.
    bool bytes(uint64_t pos, UW n, void *dst) const
    {
        return pos + n <= fsize && at(pos) && io->read(h, n, dst) == int(n);
    }
};

// Spans are half open: a chunk at 24 with size 56 has its data at 32 and ends at 88, where the
// next header is expected. size excludes the 8 header bytes.
struct chunk {
    UW code, size;
    uint64_t pos;   // of the header
    uint64_t data() const { return pos + 8; }
    uint64_t end() const { return pos + 8 + size; }
};
// The chunk at pos, which must lie whole before `limit`.
bool chunk_at(const reader &r, uint64_t pos, uint64_t limit, chunk *c)
{
    UB b[8];
    // The header itself must fit before it is read, and only then can its size be tested against
    // the limit. *c is filled before that second test, so it counts only when the result is true.
    if (pos + 8 > limit || !r.bytes(pos, 8, b)) return false;
    *c = chunk{rd_be32(b), rd_le32(b + 4), pos};
    return c->end() <= limit;
}

// Facts gathered on the way through the headers and settled at the end of parse(). vlen and alen
// are the lengths the stream headers state, which still have to be reconciled with the index
// counts. Setting first stops both walk() and the top-level loop.
struct parse_state {
    entry *e;
    fmt_media_ctx *m;
    reader r;
    bool avih, video, audio, first, incomplete;
    UW vlen, alen, asug, abits;
    UW atag;
    uint64_t priv_end;   // the chunk that holds the maker box and its tables ends here
};

// Always false, so that a parser can log and give up in one return statement.
bool bad(parse_state &, const char *what)
{
    note("fmt_avidemux_parse() %s", what);
    return false;
}

// The chunk's payload of n bytes (at most 64), read whole.
bool payload(parse_state &s, const chunk &c, UW n, UB *out) { return c.size >= n && s.r.bytes(c.data(), n, out); }

// Follows the OpenDML two-level index: the super index in the stream header points to a standard
// index elsewhere in the file, and that one lists the chunks. Only the first entry of the super
// index is followed, so one standard index serves the whole stream.
bool parse_indx(parse_state &s, const chunk &c, int stream)
{
    UB b[40];
    if (!payload(s, c, 40, b)) return bad(s, "indx too short");
    if (rd_le16(b) != 4 || b[3] != 0 || rd_le32(b + 4) < 1) return bad(s, "indx is not a super index");
    // The super index has 24 bytes of fixed fields before its entries, so bytes 24 to 31 are the
    // 64-bit file offset in the first entry.
    const uint64_t off = rd_le32(b + 24) | uint64_t(rd_le32(b + 28)) << 32;
    UB x[32];
    if (off + 32 > s.r.fsize || !s.r.bytes(off, 32, x)) return bad(s, "standard index beyond the file");
    const UW size = rd_le32(x + 4), n = rd_le32(x + 12);
    // The shift drops the last character, so "ix00", "ix01" and "ix02" all match. The 24 bytes
    // taken off size are the fixed fields ahead of the 8-byte entries: a size of 8024 allows at
    // most 1000 entries, and a larger count is refused.
    if ((rd_be32(x) >> 8) != (fcc("ix00") >> 8) || rd_le16(x + 8) != 2 || x[11] != 1 || size < 24 ||
        off + 8 + size > s.r.fsize || n > (size - 24) / 8)
        return bad(s, "standard index is not one of chunks");
    const uint64_t base = rd_le32(x + 20) | uint64_t(rd_le32(x + 24)) << 32;
    if (base > s.r.fsize) return bad(s, "standard index base beyond the file");
    s.e->ix[stream] = ix_info{UW(off), n, base};
    return true;
}

// The strh chunk must come first, because its type picks the stream number that decides how strf
// is read and which index slot indx fills: 0 for video, 1 for audio, 2 and up for the misc
// streams.
bool parse_strl(parse_state &s, uint64_t a, uint64_t b)
{
    chunk h;
    if (!chunk_at(s.r, a, b, &h) || h.code != fcc("strh")) return bad(s, "strl without strh");
    UB f[56];
    if (!payload(s, h, 56, f)) return bad(s, "strh too short");
    const UW type = rd_be32(f), scale = rd_le32(f + 20), rate = rd_le32(f + 24), length = rd_le32(f + 32);
    const UW sug = rd_le32(f + 36);
    fmt_media_ctx *m = s.m;
    int stream;
    if (type == fcc("vids")) {
        if (s.video) return bad(s, "second video stream");
        s.video = true, stream = 0;
        // A frame lasts scale ticks and there are rate ticks in a second. With scale 1001 and rate
        // 30000 the duration field gets 1001 and the time scale field 30000, about 29.97 frames a
        // second.
        fmt_mc_set_u32(m, FMT_MV_FRAME_DUR, scale);
        fmt_mc_set_u32(m, FMT_MV_SCALE, rate);
        fmt_mc_set_u32(m, FMT_MV_AVI_VMAX, sug);
        fmt_mc_set_u32(m, FMT_MV_AVI_DISP_W, rd_le16(f + 52));
        fmt_mc_set_u32(m, FMT_MV_AVI_DISP_H, rd_le16(f + 54));
        s.vlen = length;
    } else if (type == fcc("auds")) {
        if (s.audio) return bad(s, "second audio stream");
        s.audio = true, stream = 1;
        fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, uint16_t(scale));
        fmt_mc_set_u32(m, FMT_MV_AUDIO_RATE, rate);
        fmt_mc_set_u32(m, FMT_MV_AVI_AMAX, sug);
        s.alen = length, s.asug = sug;
    } else if (type == fcc("dats")) {
        // Tested before the count goes up, so k stays below MISC and both the record written here
        // and index slot 2 + k exist.
        if (s.e->misc >= MISC) return bad(s, "more misc streams than the movie has room for");
        const UW k = s.e->misc++, rec = FMT_MV_MISC0 + FMT_MV_MISC_REC * k;
        fmt_mc_set_u32(m, rec, rd_be32(f + 4));
        fmt_mc_set_u32(m, rec + 4, scale);
        fmt_mc_set_u32(m, rec + 8, length);
        *fmt_mc_at(m, FMT_MV_MISC_COUNT) = UB(s.e->misc);
        stream = int(2 + k);
    } else {
        // Streams of other types are passed over whole; they need no index and do not make the
        // movie invalid.
        return true;
    }
    bool indexed = false;
    for (uint64_t p = h.end(); p < b;) {
        chunk c;
        if (!chunk_at(s.r, p, b, &c)) return bad(s, "boxsz<(size+8)");
        UB x[20];
        if (c.code == fcc("strf") && stream == 0) {
            if (!payload(s, c, 20, x)) return bad(s, "strf too short");
            // The payload is a BITMAPINFOHEADER: width at 4, height at 8, compression at 16. The
            // compression code is read big-endian so that parse() can compare it with fcc("MJPG").
            fmt_mc_set_u32(m, FMT_MV_WIDTH, rd_le32(x + 4));
            fmt_mc_set_u32(m, FMT_MV_HEIGHT, rd_le32(x + 8));
            fmt_mc_set_u32(m, FMT_MV_AVI_CODEC, rd_be32(x + 16));
        } else if (c.code == fcc("strf") && stream == 1) {
            if (!payload(s, c, 16, x)) return bad(s, "strf too short");
            s.atag = rd_le16(x);
            fmt_mc_set_u32(m, FMT_MV_AUDIO_TAG, s.atag);
            fmt_mc_set_u32(m, FMT_MV_AUDIO_CH, rd_le16(x + 2));
            // WAVEFORMATEX gives average bytes per second and the field holds bits: 176400 becomes
            // 1411200.
            fmt_mc_set_u32(m, FMT_MV_AVI_AUDIO_RATE, rd_le32(x + 8) * 8);
            s.abits = rd_le16(x + 14);
            fmt_mc_set_u32(m, FMT_MV_AVI_AUDIO_BITS, s.abits);
        } else if (c.code == fcc("indx")) {
            if (!parse_indx(s, c, stream)) return false;
            indexed = true;
        }
        p = c.end();
    }
    // Frame positions come from the index, so a recognised stream without one fails the parse.
    return indexed || bad(s, "stream without index");
}

bool parse_info(parse_state &s, uint64_t a, uint64_t b)
{
    for (uint64_t p = a; p < b;) {
        chunk c;
        if (!chunk_at(s.r, p, b, &c)) return bad(s, "boxsz<(size+8)");
        // The date and time strings have room for 23 and 11 characters.
        const UW room = c.code == fcc("ICRD") ? 23 : c.code == fcc("ICRT") ? 11 : 0;
        if (room) {
            if (c.size > room) return bad(s, "creation date or time too long");
            char text[24] = {};
            if (c.size && !s.r.bytes(c.data(), c.size, text)) return bad(s, "File IO failed..");
            // text starts out zeroed and the size is at most room, so the byte at index room is
            // still zero. Copying room + 1 bytes therefore always brings a terminator along, and a
            // shorter string also clears what an earlier parse left behind it.
            memcpy(fmt_mc_at(s.m, c.code == fcc("ICRD") ? 108 : 204), text, room + 1);
        } else if (mod.udta_code && c.code == mod.udta_code) {
            // Only the place and length are recorded; the contents are not read here.
            fmt_mc_set_u32(s.m, FMT_MV_AVI_UDTA_POS, UW(c.data()));
            fmt_mc_set_u32(s.m, FMT_MV_AVI_UDTA_SIZE, c.size);
        }
        p = c.end();
    }
    return true;
}

// The maker box at pos (inside [pos, b)) and the key-frame and time-stamp tables behind it.
bool parse_priv(parse_state &s, uint64_t pos, uint64_t b)
{
    entry &e = *s.e;
    chunk z;
    // chunk_at() has moved the stream past the box header, and the box reader is given no
    // position, so the stream is sought back to pos first. Where that reader stops, as told by
    // tell(), is where the tables are expected.
    if (!chunk_at(s.r, pos, b, &z) || !s.r.at(pos) || fmt_get_zelv_box(s.m, s.r.io, s.r.h) < 0)
        return bad(s, "fmt_avidemux_parse_priv: File IO failed");
    const int64_t after = s.r.io->tell(s.r.h);
    UB k[8];
    if (after < 0 || uint64_t(after) > b || !s.r.bytes(uint64_t(after), 8, k) || rd_be32(k) != fcc("kfrm"))
        return bad(s, "fmt_avidemux_parse_priv Error");
    const UW count = rd_be32(k + 4);
    // Layout from here: count key-frame numbers, the tag "pts ", then the time stamps, all 4 bytes
    // each. With after at 1000 and a count of 10, the key frames start at 1008, the tag is at 1048
    // and the time stamps start at 1052.
    const uint64_t table = uint64_t(after) + 8;
    // The count sizes the key-frame table in RAM: it must fit the chunk, with the pts table.
    if (count == 0 || count > MAX_KEYS || table + 4ull * count + 4 > b) return bad(s, "kfrm count beyond its chunk");
    UB t[4];
    if (!s.r.bytes(table + 4ull * count, 4, t) || rd_be32(t) != fcc("pts ")) return bad(s, "no pts table");
    e.kcount = count, e.kfrm_pos = UW(table), e.pts_pos = UW(table + 4ull * count + 4);
    // Once set, later JUNK chunks are skipped and parse() does not try the place behind the index.
    e.priv = 1;
    // The number of video frames is not settled yet, so the length of the time-stamp table cannot
    // be tested here. The limit is kept for check_priv().
    s.priv_end = b;
    *fmt_mc_at(s.m, FMT_MV_AVI_STATE) |= AVI_STATE_PRIVATE;
    return true;
}

bool parse_junk(parse_state &s, uint64_t a, uint64_t b)
{
    for (uint64_t p = a; p + 8 <= b;) {
        chunk c;
        // The padding at the end is zeros; a sub-chunk that does not fit ends the walk.
        if (!chunk_at(s.r, p, b, &c) || c.code == 0) return true;
        if (c.code == 0xa974686du) {
            fmt_mc_set_u32(s.m, FMT_MV_AVI_THM_POS, UW(c.data()));
            fmt_mc_set_u32(s.m, FMT_MV_AVI_THM_SIZE, c.size + 8);
        } else if (c.code == fcc("ZELV")) {
            // The limit passed on is the end of the enclosing chunk and not of the box, because
            // the tables lie behind the box. The walk ends here whatever the result; sub-chunks
            // after the box are not visited.
            return parse_priv(s, p, b);
        }
        p = c.end();
    }
    return true;
}

// Looks no further than the first video chunk that holds data. Before it only index chunks and
// empty video chunks may stand; a sound chunk in that place fails the parse. A list with no such
// video chunk returns true but leaves s.first unset, which makes the movie invalid later.
bool parse_movi(parse_state &s, const chunk &list)
{
    entry &e = *s.e;
    e.movi = UW(list.data());
    fmt_mc_set_u32(s.m, FMT_MV_AVI_MOVI, e.movi);
    // Skips the 4-byte list type, while e.movi above points at the type itself.
    for (uint64_t p = list.data() + 4; p < list.end();) {
        chunk c;
        if (!chunk_at(s.r, p, list.end(), &c)) return bad(s, "boxsz<(size+8)");
        if ((c.code >> 8) == (fcc("ix00") >> 8)) {
            // Adds up the index chunks ahead of the first frame, headers included.
            e.ixtotal += c.size + 8;
        } else if ((c.code == fcc("00dc") || c.code == fcc("00db")) && c.size) {
            e.first_pos = UW(c.data()), e.first_size = c.size;
            s.first = true;
            break;
        } else if (c.code != fcc("00dc") && c.code != fcc("00db")) {
            note("fmt_avidemux_parse() met unknown tag 0x%x", unsigned(c.code));
            return false;
        }
        p = c.end();
    }
    fmt_mc_set_u32(s.m, FMT_MV_AVI_IXLEN, e.ixtotal);
    return true;
}

// The lists a valid file nests: the RIFF body holds the hdrl list, whose strl lists are
// parsed flat. A hdrl list deeper than that is refused, so that the walk's recursion (a few
// hundred bytes of stack a level against 12 bytes of file) stays within a task's stack.
constexpr int MAX_DEPTH = 1;

bool walk(parse_state &s, uint64_t a, uint64_t b, int depth);

// Picks the parser by list type. Unknown lists count as good and are skipped, since walk() moves
// on by the size of the chunk.
bool list(parse_state &s, const chunk &c, int depth)
{
    UB t[4];
    if (c.size < 4 || !s.r.bytes(c.data(), 4, t)) return bad(s, "list without type");
    const UW type = rd_be32(t);
    if (type == fcc("hdrl")) {
        // The RIFF body is depth 0, so a hdrl list there is walked at depth 1, and another hdrl
        // found inside that one is refused.
        if (depth >= MAX_DEPTH) return bad(s, "hdrl list nested too deep");
        return walk(s, c.data() + 4, c.end(), depth + 1);
    }
    if (type == fcc("strl")) return parse_strl(s, c.data() + 4, c.end());
    if (type == fcc("INFO")) return parse_info(s, c.data() + 4, c.end());
    if (type == fcc("movi")) return parse_movi(s, c);
    return true;
}

// The chunks of [a, b) inside the first RIFF part, `depth` lists down from its body.
bool walk(parse_state &s, uint64_t a, uint64_t b, int depth)
{
    for (uint64_t p = a; p < b && !s.first;) {
        chunk c;
        if (!chunk_at(s.r, p, b, &c)) return bad(s, "boxsz<(size+8)");
        if (c.code == fcc("LIST")) {
            if (!list(s, c, depth)) return false;
        } else if (c.code == fcc("avih")) {
            // Only the presence and size of the main header matter; its values are not read. The
            // last avih chunk met decides.
            s.avih = c.size >= 56;
        } else if (c.code == fcc("JUNK") && !s.e->priv) {
            if (!parse_junk(s, c.data(), c.end())) return false;
        }
        p = c.end();
    }
    return true;
}

// Searches the first 136 bytes of the first frame for an H.264 sequence parameter set. The
// extracted sets are dropped: the result only tells whether the stream can be started.
bool has_sps_pps(parse_state &s)
{
    UB b[136];
    const UW n = s.e->first_size < sizeof b ? s.e->first_size : UW(sizeof b);
    if (!s.r.bytes(s.e->first_pos, n, b)) {
        note("fmt_avidemux_parse_sps_pps() p_source->read fail %d", -1);
        return false;
    }
    for (UW i = 0; i + 5 <= n; i++) {
        // Wants the start code 00 00 00 01 followed by NAL type 7. The type is in the low five
        // bits, so 0x67 gives 7. The loop bound i + 5 <= n keeps b[i + 4] inside the bytes read.
        if (b[i] || b[i + 1] || b[i + 2] || b[i + 3] != 1 || (b[i + 4] & 0x1f) != 7) continue;
        UB sps[sizeof b + 4], pps[sizeof b + 4];
        uint16_t lens[4] = {};
        return fmt_h264_extract_sps_pps(b + i, n - i, sps, pps, sizeof sps, lens) > 0;
    }
    return false;
}

// The key frames, the first time stamp and the GOP checks of the private data.
bool check_priv(parse_state &s)
{
    entry &e = *s.e;
    fmt_media_ctx *m = s.m;
    UB b[8];
    // Each video frame needs a 4-byte time stamp before the end recorded by parse_priv(). That
    // function refuses a count of 0, so kcount - 1 does not wrap.
    if (e.pts_pos + 4ull * e.vframes > s.priv_end || !s.r.bytes(e.kfrm_pos, 4, b) ||
        !s.r.bytes(e.kfrm_pos + 4 * (e.kcount - 1), 4, b + 4))
        return bad(s, "pts table beyond its chunk");
    const UW k0 = rd_be32(b);
    e.last_key = rd_be32(b + 4);
    // Frame numbers in this table start at 1: 0 is refused, and the last key frame may equal
    // vframes.
    if (k0 == 0 || e.last_key > e.vframes || e.kcount > e.vframes) return bad(s, "key frames beyond the video");
    // With a single key frame its GOP runs to the end, so the next one is taken to be just past
    // the last frame.
    UW k1 = e.vframes + 1;
    if (e.kcount > 1) {
        if (!s.r.bytes(e.kfrm_pos + 4, 4, b)) return false;
        k1 = rd_be32(b);
    }
    const UW M = fmt_mc_u16(m, FMT_MV_GOP_M) ? fmt_mc_u16(m, FMT_MV_GOP_M) : 1;
    // Set when the first GOP is not a whole number of M-frame groups. Key frames 1 and 16 with M =
    // 3 give 15 % 3 = 0 and leave it clear; 1 and 17 give 16 % 3 = 1 and set it.
    e.gop_align = (k1 - k0) % M != 0;
    if (!s.r.bytes(e.pts_pos, 4, b)) return false;
    // Takes M - 1 frame durations off the first time stamp. With M = 3 and a duration of 1001, a
    // first stamp of 3003 leaves 1001. The arithmetic is signed so that a smaller stamp goes
    // negative and is clamped to 0 below.
    const int64_t off = int64_t(rd_be32(b)) - int64_t(M - 1) * fmt_mc_u32(m, FMT_MV_FRAME_DUR);
    e.time_off = off > 0 ? off : 0;
    // With vframes 100 and a GOP length of 10, a last key frame of 91 leaves 9 and passes, while
    // 90 leaves 10 and fails. The function still returns true; clearing priv is what makes an
    // H.264 movie invalid, whereas MJPEG stays playable.
    if (e.vframes - e.last_key >= gop_len(e)) {
        note("The last GOP's frame number exceeds N * idr_interval, invalid");
        e.priv = 0;
        *fmt_mc_at(m, FMT_MV_AVI_STATE) &= UB(~AVI_STATE_PRIVATE);
    }
    return true;
}

// Always returns 0; the verdict is in the valid flags. The order matters: the walk fills the
// indexes, the frame counts come from those, and check_priv() needs the counts and the maker box
// already in place.
int parse(entry &e)
{
    fmt_media_ctx *m = e.m;
    parse_state s{};
    s.e = &e, s.m = m;
    const int64_t len = e.io->getlen(e.h);
    s.r = reader{e.io, e.h, len > 0 ? uint64_t(len) : 0};
    *fmt_mc_at(m, FMT_MV_AVI_STATE) = 0;
    e.priv = 0, e.misc = 0, e.ixtotal = 0, e.kcount = 0;
    memset(e.ix, 0, sizeof e.ix);
    *fmt_mc_at(m, FMT_MV_MISC_COUNT) = 0;
    bool ok = true;
    for (uint64_t p = 0; ok && p + 8 <= s.r.fsize && !s.first;) {
        chunk c;
        UB hd[12];
        if (!s.r.bytes(p, 8, hd)) {
            note("fmt_avidemux_get_box_header(): File IO failed..");
            ok = false;
            break;
        }
        c = chunk{rd_be32(hd), rd_le32(hd + 4), p};
        // A zero size ends the scan, as in a zero-filled stretch.
        if (c.size == 0) break;
        if (c.code == fcc("00dc")) {
            note("fmt_avidemux_parse(): Incomplete clip");
            s.incomplete = true;
            break;
        }
        if (c.code == fcc("RIFF")) {
            // A RIFF of another form type ends the scan without an error, but with no first frame
            // found the movie is still not valid.
            if (!s.r.bytes(p + 8, 4, hd + 8) || rd_be32(hd + 8) != fcc("AVI ")) break;
            // The RIFF size may claim more than the file holds, so the body is cut at the file's
            // end. Chunks inside must then fit within that cut.
            const uint64_t end = c.end() < s.r.fsize ? c.end() : s.r.fsize;
            ok = walk(s, p + 12, end, 0);
        }
        p = c.end();
    }
    // A recording the power cut before its close has media chunks and no header, or (when the
    // file's length never reached the card) nothing at all.
    if (s.r.fsize == 0 && len == 0) {
        note("fmt_avidemux_parse(): Incomplete clip");
        s.incomplete = true;
    }
    if (s.incomplete) *fmt_mc_at(m, FMT_MV_AVI_STATE) |= AVI_STATE_INCOMPLETE;
    e.mjpeg = fmt_mc_u32(m, FMT_MV_AVI_CODEC) == fcc("MJPG");
    e.vframes = e.ix[0].entries;
    // The smaller of the two counts wins, so every frame number below vframes has an index entry.
    // A stated length of 0 is taken as unknown and leaves the index count.
    if (s.vlen && s.vlen < e.vframes) e.vframes = s.vlen;
    if (s.audio) {
        UW spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF), frames = s.alen;
        // Tag 1 is PCM. Its samples per frame are derived from the suggested buffer size: 4096
        // bytes at 16 bits and 2 channels give 1024. The stated length is then divided by that, so
        // 480000 becomes 468 frames.
        if (s.atag == 1) {
            const UW ch = fmt_mc_u32(m, FMT_MV_AUDIO_CH), bytes = s.abits / 8;
            if (s.asug == 0) {
                note("fmt_avidemux_parse_strl_a() sug buf size is zero!");
                spf = 1024;
            } else {
                spf = bytes && ch ? s.asug / bytes / ch : 0;
            }
            fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, uint16_t(spf));
            frames = spf ? s.alen / spf : 0;
        }
        e.aframes = frames < e.ix[1].entries ? frames : e.ix[1].entries;
        if (!spf || !fmt_mc_u32(m, FMT_MV_AUDIO_RATE)) e.aframes = 0;
    }
    for (UW k = 0; k < e.misc; k++) {
        const UW rec = FMT_MV_MISC0 + FMT_MV_MISC_REC * k, n = fmt_mc_u32(m, rec + 8);
        // The same rule as for video, except that here a stated length of 0 means no samples. The
        // corrected count and the index position are written back to the record.
        e.msamples[k] = n < e.ix[2 + k].entries ? n : e.ix[2 + k].entries;
        if (!fmt_mc_u32(m, rec + 4)) e.msamples[k] = 0;
        fmt_mc_set_u32(m, rec + 8, e.msamples[k]);
        fmt_mc_set_u32(m, rec + 12, e.ix[2 + k].pos);
    }
    if (ok && s.first && !e.mjpeg) ok = has_sps_pps(s);
    const int behind = s.audio ? 1 : 0;   // the index the maker box follows in the plain layout
    if (ok && !e.priv && !e.mjpeg && e.ix[behind].pos) {
        // The plain layout keeps the maker box right behind the sound index (the video index of a
        // silent movie), bare or in a JUNK chunk.
        const uint64_t at = e.ix[behind].pos + 32ull + 8ull * e.ix[behind].entries;
        // A standard index takes 32 bytes plus 8 per entry: one at 2048 with 100 entries ends at
        // 2880, where the box is looked for. Failure is ignored here, since priv then stays 0 and
        // the validity test below decides.
        chunk z;
        if (chunk_at(s.r, at, s.r.fsize, &z) && z.code == fcc("ZELV")) (void)parse_priv(s, at, s.r.fsize);
        else if (chunk_at(s.r, at, s.r.fsize, &z) && z.code == fcc("JUNK")) (void)parse_junk(s, z.data(), z.end());
    }
    const UW dur = fmt_mc_u32(m, FMT_MV_FRAME_DUR), scale = fmt_mc_u32(m, FMT_MV_SCALE);
    if (ok && e.priv) ok = check_priv(s);
    // MJPEG may do without private data; any other codec needs the key-frame and time-stamp
    // tables.
    const bool valid = ok && s.avih && s.video && s.first && e.vframes && dur && scale && (e.mjpeg || e.priv);
    // Set for an invalid movie too, so the same broken file is not parsed again on each call.
    m->parsed = 1, e.parsed = 1;
    m->valid = valid, e.valid = valid;
    fmt_mc_set_u32(m, FMT_MV_AVI_VFRAMES, e.vframes);
    fmt_mc_set_u32(m, FMT_MV_AUDIO_FRAMES, e.aframes);
    if (!valid) {
        log_printf_module(pm, 1, COLOR_NONE, "AVI demuxer: %s is not valid", m->name);
        // Leaves 1 in both fields, so that code dividing by them does not divide by zero.
        fmt_mc_set_u32(m, FMT_MV_FRAME_DUR, 1);
        fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, 1);
        return 0;
    }
    e.fsize = s.r.fsize;
    fmt_mc_set_u64(m, FMT_MC_FILE_SIZE, s.r.fsize);
    fmt_mc_set_dbl(m, FMT_MV_FRAME_DUR_D, double(dur));
    // Milliseconds, worked out in 64 bits because the product soon outgrows 32: 9000 frames of
    // 1001 ticks at 30000 a second make 9009000000 / 30000 = 300300.
    fmt_mc_set_u32(m, FMT_MV_DURATION, UW(uint64_t(e.vframes) * dur * 1000 / scale));
    e.vdur_fx = uint64_t(dur) << 24;
    const UW rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE), spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF);
    // One audio frame expressed in video ticks with 24 fraction bits, so both tracks share a time
    // base. 1024 samples at 48000 Hz with a scale of 30000 last 640 ticks. The product is formed
    // before the shift, and a rate of 0 gives 0, which drops the sound below.
    e.adur_fx = rate ? (uint64_t(spf) * scale << 24) / rate : 0;
    if (!e.adur_fx) e.aframes = 0;
    for (UW k = 0; k < e.misc; k++) {
        e.mdur_fx[k] = uint64_t(fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * k + 4)) << 24;
        if (!e.mdur_fx[k]) e.msamples[k] = 0;
    }
    return 0;
}

entry *of(fmt_ctx *c) { return c ? static_cast<entry *>(c->instance) : nullptr; }

// ---- operations ----
int demux_init()
{
    if (mod.initialised) {
        log_printf_module(pm, 1, COLOR_NONE, "ZELV avidemux fmt was initialized");
        return fail(MW_FMT_ERR_INIT, nullptr);
    }
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&cm);
    if (id <= 0) return fail(MW_FMT_ERR_MUTEX, "ZELV avidemux fmt can't create mutex");
    mod.mtx = ID(id);
    mod.cache = table(mod.max, &mod.cache_raw);
    if (!mod.cache) return fail(MW_FMT_ERR_MEMORY, "FMT: allocate avidemux fmt context failed");
    mod.initialised = 1;
    return 0;
}
int nothing() { return 0; }
int demux_info(fmt_ctx *) { return 0; }

// Resizes the table of instances, for the module as a whole and only while no entry is in use. All
// kept parses are lost with the old table.
int demux_set(fmt_ctx *c, uint32_t id, uint32_t v)
{
    if (c || id != FMT_PARAM_INSTANCES || v == 0) return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    if (v == mod.max && mod.cache) {
        log_printf_module(pm, 1, COLOR_NONE, "FMT: private ctx max == vp == %d. Ignore.", int(v));
        return 0;
    }
    if (loc_mtx(mod.mtx) != E_OK) return -1;
    for (UW i = 0; mod.cache && i < mod.max; i++)
        if (mod.cache[i].used) {
            unl_mtx(mod.mtx);
            return fail(MW_FMT_ERR_INSTANCE, "FMT: allocate avidemux fmt context fail");
        }
    // The old table is released before the new one is requested, so the two never need pool space
    // together. If the request fails there is no table and demux_open refuses; another set call
    // can try again, even with the same count, since the shortcut above also asks for a table.
    if (mod.cache_raw) rel_mpl(mpl_get_id(MPL_IDX_CACHED), mod.cache_raw);
    mod.cache = nullptr, mod.cache_raw = nullptr, mod.next = 0;
    mod.cache = table(v, &mod.cache_raw);
    if (mod.cache) mod.max = v;
    unl_mtx(mod.mtx);
    return mod.cache ? 0 : fail(MW_FMT_ERR_INSTANCE, "FMT: allocate avidemux fmt context fail");
}

int demux_get(fmt_ctx *c, uint32_t id, uint32_t *out)
{
    if (c || id != FMT_PARAM_INSTANCES || !out) return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    *out = mod.max;
    return 0;
}

int demux_func(fmt_ctx *c, uint32_t cmd, uint32_t arg)
{
    if (!c && cmd == MW_FMT_PROBE) {
        const char *x = arg ? fmt_get_file_ext(ptr<const char>(arg)) : nullptr;
        return x && mw_stricmp(x, "AVI") == 0 ? 1 : -1;
    }
    if (!c && cmd == MW_FMT_GET_KIND) return FMT_KIND_DEMUXER;
    if (!c && cmd == AVIDEMUX_CMD_UDTA_CODE) {
        mod.udta_code = arg;
        return -1;
    }
    log_printf_module(pm, 1, COLOR_NONE, "AVIDEMUX fmt_avidemux_func() no such command 0x%x", unsigned(cmd));
    return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
}

// Length of a string that may lack a terminator within n bytes; it looks no further than that.
size_t bounded_len(const char *s, size_t n)
{
    const void *z = memchr(s, 0, n);
    return z ? size_t(static_cast<const char *>(z) - s) : n;
}

// Returns a record to the start of the movie but keeps its parse. It clears the error and ended
// marks of an earlier run, without which a reopened movie would fail at once. e.m must already be
// set.
void reset_playback(entry &e)
{
    free_window(e);
    e.vno = e.ano = 0;
    memset(e.mno, 0, sizeof e.mno);
    e.vnext = e.anext = 0;
    e.gop_state = 0, e.pb_count = 0, e.error = 0, e.target = 0;
    fmt_reset_track_time(e.m);
}

int demux_open(fmt_ctx *c)
{
    if (!c || !c->media) return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    if (!mod.initialised || !mod.cache || loc_mtx(mod.mtx) != E_OK) return -1;
    fmt_media_ctx *m = c->media;
    const size_t nl = bounded_len(m->name, sizeof m->name - 1);
    entry *e = nullptr;
    for (UW i = 0; i < mod.max && !e; i++) {
        entry &x = mod.cache[i];
        // A kept record fits only if it is free and both the media context and the name are the
        // same; then its parse can be used again.
        if (!x.used && x.ident == m && strncmp(x.name, m->name, sizeof x.name) == 0) e = &x;
    }
    const uint64_t now = mw_get_file_size(m->name);
    if (e && e->fsize != now) e->parsed = 0;   // the file changed since its parse
    if (!e) {
        // The cursor moves past every slot tried, so new files take slots in turn and do not
        // overwrite the same kept record each time. After max tries every slot has been seen, and
        // e stays null if all are in use.
        for (UW tries = 0; tries < mod.max && !e; tries++) {
            entry &x = mod.cache[mod.next];
            mod.next = (mod.next + 1) % mod.max;
            if (x.used) continue;
            const UW index = x.index;
            memset(&x, 0, sizeof x);
            x.index = index;
            memcpy(x.name, m->name, nl);
            x.ident = m;
            e = &x;
        }
    }
    // Claimed before the mutex is released; from here on no other open can pick this slot, so the
    // remaining setup runs unlocked.
    if (e) e->used = 1;
    unl_mtx(mod.mtx);
    if (!e) return fail(MW_FMT_ERR_TOO_MANY, "ZELV avidemux has too many instances");
    e->m = m;
    // Fetched anew at each open, also for a kept record, whose pointers date from its previous
    // use.
    e->io = ptr<const stream_io_ops>(fmt_mc_u32(m, FMT_MV_STREAM0));
    e->h = ptr<stream_handle>(fmt_mc_u32(m, FMT_MV_STREAM0 + 4));
    e->xio = ptr<const stream_io_ops>(fmt_mc_u32(m, FMT_MV_STREAM1));
    e->xh = ptr<stream_handle>(fmt_mc_u32(m, FMT_MV_STREAM1 + 4));
    e->sink = ptr<fmt_demux_sink>(fmt_mc_u32(m, FMT_MV_AVI_SINK));
    if (!e->io || !e->h || e->io->open(e->h, m->name, "r") < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "AVIDEMUX open(): cannot open real file %s", m->name);
        e->used = 0;
        return fail(MW_FMT_ERR_OPEN, nullptr);
    }
    // Attached only once the stream is open, so a failed open leaves no instance for the other
    // operations to find.
    c->instance = e;
    reset_playback(*e);
    return 0;
}

int demux_close(fmt_ctx *c)
{
    entry *e = of(c);
    if (!e || !c->media) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_avidemux_close(): p_movie = 0, might has been closed before.");
        return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    }
    int r = 0;
    // A failed close is reported in the result but does not stop the clean-up; otherwise the slot
    // would stay in use for good.
    if (e->io->close(e->h) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_avidemux_close(): stream_io_close() failed.");
        r = -1;
    }
    free_window(*e);
    if (loc_mtx(mod.mtx) == E_OK) {
        // Comes after the window is freed, because once the flag drops another open may take the
        // slot. The name, context and parse stay for a reopen.
        e->used = 0;
        unl_mtx(mod.mtx);
    }
    c->instance = nullptr;
    return r;
}

int demux_process(fmt_ctx *c, uint32_t mode, uint32_t a, uint32_t b)
{
    entry *e = of(c);
    if (!e) return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    // The parse is kept with the entry while the file is unchanged and its media context still
    // holds what the parse wrote there.
    if (!e->parsed || !e->m->parsed) parse(*e);
    if (!e->valid || e->error) {
        e->vnext = e->anext = ENDED;
        *fmt_mc_at(e->m, FMT_MV_AVI_STATE) |= AVI_STATE_ENDED;
        if (mode == FMT_OP_INFO && !e->error) return 0;   // the answer is the valid flag
        return fail(MW_FMT_ERR_DATA, nullptr);
    }
    if (mode == FMT_OP_INFO) return 0;
    const int r = feed(*e, mode, a, b);
    // The error sticks: later calls, information requests included, fail until the movie is opened
    // again and reset_playback() clears it.
    if (r < 0 || e->error) {
        e->error = 1;
        e->vnext = e->anext = ENDED;
        *fmt_mc_at(e->m, FMT_MV_AVI_STATE) |= AVI_STATE_ENDED;
        return fail(MW_FMT_ERR_DATA, nullptr);
    }
    // The movie has ended only when both tracks have; the result of this last feed is still
    // returned.
    if (e->vnext == ENDED && e->anext == ENDED) *fmt_mc_at(e->m, FMT_MV_AVI_STATE) |= AVI_STATE_ENDED;
    return r;
}

}  // namespace

}  // namespace avid

// The table through which the module is reached from outside, with C linkage. Its lock and unlock
// entries do nothing; the operations take the module's own mutex where they need it.
extern "C" const fmt_module_ops fmt_avidemux_ops = {
    .init = avid::demux_init,
    .lock = avid::nothing,
    .unlock = avid::nothing,
    .set = avid::demux_set,
    .get = avid::demux_get,
    .func = avid::demux_func,
    .info = avid::demux_info,
    .open = avid::demux_open,
    .close = avid::demux_close,
    .process = avid::demux_process,
};
