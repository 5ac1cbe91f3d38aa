// The edits' view of a movie file: its top-level boxes, the maker box and flavour, and whether
// the demuxer would play it. Every count and position is checked against the box that holds it
// and the file's length before it is used.
#include <string.h>

#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"
#include "isodemux_int.h"
#include "isoedit_int.h"
#include "mw/format_api.h"

namespace isoe {

namespace {

constexpr UW fcc(const char *s) { return UW(UB(s[0])) << 24 | UW(UB(s[1])) << 16 | UW(UB(s[2])) << 8 | UB(s[3]); }

template <typename T> T *take(UW n)
{
    if (n == 0) n = 1;
    if (uint64_t(n) * sizeof(T) > 0x7fffffffu) return nullptr;
    T *p = static_cast<T *>(fw_malloc(n * sizeof(T)));
    if (p) memset(p, 0, n * sizeof(T));
    return p;
}

int bad(const char *name, const char *what)
{
    log_printf_module(pm, 1, COLOR_NONE, "isoedit: %s: %s", name, what);
    return -1;
}

bool find(const UB *b, uint64_t pos, uint64_t end, UW type, box *x)
{
    for (box c; next_box(b, pos, end, &c); pos = c.end)
        if (c.type == type) return *x = c, true;
    return false;
}

}  // namespace

int maker_and_flavour(source &s, uint64_t hdr)
{
    const UB *f = s.ftyp;
    UB kind = 0;
    if (s.ftyp_size == 28 && rd_be32(f + 8) == fcc("MSNV") && rd_be32(f + 16) == fcc("MSNV") &&
        rd_be32(f + 20) == fcc("mp42") && rd_be32(f + 24) == fcc("isom"))
        kind = 1;
    box udta, c;
    if (find(s.moov, hdr, s.moov_size, fcc("udta"), &udta))
        for (uint64_t pos = udta.body; next_box(s.moov, pos, udta.end, &c); pos = c.end) {
            const UB *b = s.moov + c.body;
            const uint64_t len = c.end - c.body;
            if (c.type == 0xa9696e66u && len >= 8 && rd_be16(b) == 56 && rd_be32(b + 4) == fcc("FUJI")) kind = 2;   // ©inf
            if (c.type == fcc("ZELV") && len >= 12) {
                s.maker = true;
                s.gop_m = b[5], s.gop_n = b[6], s.gop_attr = b[7], s.idr = rd_be32(b + 8);
            }
        }
    s.flavour = fmt_get_iso_type_by_ext(s.name);
    if (s.flavour == 3 && kind == 1) s.flavour = 1;
    if (s.flavour == 2 && kind == 2) s.flavour = 27;
    if (s.flavour == 27) return bad(s.name, "a FUJI movie is not edited");
    return 0;
}

int top_boxes(source &s, const stream_io_ops *io, stream_handle *h)
{
    const char *name = s.name;
    bool moov = false, ftyp = false;
    for (uint64_t pos = 0; pos + 8 <= s.fsize;) {
        UB hd[16];
        const UW want = pos + 16 <= s.fsize ? 16 : 8;
        if (io->seek(h, int64_t(pos), 0) < 0 || io->read(h, want, hd) != int(want)) return bad(name, "read failed");
        uint64_t size = rd_be32(hd);
        const UW type = rd_be32(hd + 4);
        if (size == 1 && want == 16) size = uint64_t(rd_be32(hd + 8)) << 32 | rd_be32(hd + 12);
        else if (size == 0) size = s.fsize - pos;
        if (size < 8 || size > s.fsize - pos) return bad(name, "a box beyond the file's end");
        if (type == fcc("ftyp") && !ftyp) s.ftyp_pos = pos, s.ftyp_size = size, ftyp = true;
        if (type == fcc("moov") && !moov) s.moov_pos = pos, s.moov_size = size, moov = true;
        s.last_box = pos;
        pos += size;
    }
    if (!moov || !ftyp) return bad(name, "no file-type or movie box");
    if (s.ftyp_size > sizeof s.ftyp || io->seek(h, int64_t(s.ftyp_pos), 0) < 0 ||
        io->read(h, UW(s.ftyp_size), s.ftyp) != int(s.ftyp_size))
        return bad(name, "file-type box unreadable");
    return 0;
}

bool next_box(const UB *b, uint64_t pos, uint64_t end, box *x)
{
    if (pos + 8 > end) return false;
    uint64_t size = rd_be32(b + pos);
    x->type = rd_be32(b + pos + 4);
    x->pos = pos, x->body = pos + 8;
    if (size == 1) {
        if (pos + 16 > end) return false;
        size = uint64_t(rd_be32(b + pos + 8)) << 32 | rd_be32(b + pos + 12);
        x->body = pos + 16;
    } else if (size == 0) {
        size = end - pos;
    }
    if (size < x->body - pos || size > end - pos) return false;
    x->end = pos + size;
    return true;
}
void release(source &s)
{
    done_reading(s);
    for (track &t : s.tr) t = track{};
    fw_free(s.moov);
    s.moov = nullptr;
    s.ntr = 0, s.video = -1;
}

namespace {

// Whether a track's sample entry is AAC ("mp4a" inside its "stsd").
bool aac_track(const source &s, UW t)
{
    box trak, mdia, minf, stbl, stsd;
    return next_box(s.moov, s.tr[t].trak_pos, s.moov_size, &trak) && find(s.moov, trak.body, trak.end, fcc("mdia"), &mdia) &&
           find(s.moov, mdia.body, mdia.end, fcc("minf"), &minf) && find(s.moov, minf.body, minf.end, fcc("stbl"), &stbl) &&
           find(s.moov, stbl.body, stbl.end, fcc("stsd"), &stsd) && stsd.end - stsd.body >= 16 &&
           rd_be32(s.moov + stsd.body + 12) == fcc("mp4a");
}

// The GOP record a file without the maker box is played with, as one would be registered for
// it: its frame duration and time scale, N the distance of its first two sync samples (the whole
// file with one, 1 when every frame is one), one GOP an IDR interval, M = 1 (the files made
// elsewhere open a GOP with I P, which only M = 1 describes), and AAC frames of 1024 samples.
isodemux_udta_param record_of(const source &s)
{
    const track &v = s.tr[s.video];
    const UW seen = v.sync_seen, first = v.sync_at[0], second = v.sync_at[1];
    const UW N = !v.has_sync ? 1 : seen < 2 ? v.n : second - first;
    bool aac = false;
    for (UW t = 0; t < s.ntr; t++)
        if (s.tr[t].handler == fcc("soun")) aac = aac_track(s, t);
    return isodemux_udta_param{0xffff, 0xffff, v.n ? v.first_dur : 0, v.ts, 1, uint16_t(N > 0xffff ? 0xffff : N),
                               0, 1, aac ? 1024u : 0u};
}

}  // namespace

int demuxer_accepts(const source &s, const stream_io_ops *io)
{
    isod::ctx *c = take<isod::ctx>(1);
    UB *movie = take<UB>(FMT_MOVIE_SIZE);
    file f;
    int r = -1;
    if (c && movie && f.open(io, s.name, "r") == 0) {
        fmt_media_ctx *m = reinterpret_cast<fmt_media_ctx *>(movie);
        m->type = FMT_MEDIA_MOVIE;
        fmt_reset_media_context(m, s.name);
        const isodemux_udta_param rec = s.maker || s.sound_only ? isodemux_udta_param{} : record_of(s);
        r = isod::parse(*c, m, io, f.h, s.maker || s.sound_only ? nullptr : &rec) == 0 && m->valid && !m->error ? 0 : -1;
    }
    if (r < 0) bad(s.name, "the demuxer refuses it");
    fw_free(movie), fw_free(c);
    return r;
}

}  // namespace isoe
