// The head of an edited file: the source's file-type box, a movie box that is the source's with
// new sample tables (one sample per chunk) and durations, a "free" box and the "mdat" header
// just before the cluster boundary where the media data begins; the new tables are read from the
// temporary index the edit filled. Boxes the edit does not change (sample descriptions, user
// data, ...) are copied as they are; sample groups, which count samples, are left out.
#include <string.h>

#include "core/byteorder.h"
#include "core/print.h"
#include "isoedit_int.h"
#include "iso_writer.h"
#include "peripheral/rtc.h"

namespace isoe {

namespace {

using iso::bw;
using iso::fcc;

// The walk carries its place in this struct: track is the index of the "trak" being written, or -1
// until one is matched, and the handlers for the boxes below use it to pick the output tables.
struct writer {
    const output &o;
    bw &w;
    UW now;   // seconds since 1904
    int track = -1;
    uint64_t movie_dur = 0;

    // Rescales media time to the movie's time scale, rounding down: 90090 units at 30000 per
    // second become 90090 * 600 / 30000 = 1801 at 600. A track with time scale 0 gives 0 instead
    // of a division by zero.
    uint64_t to_movie(UW t, uint64_t d) const
    {
        const UW ts = o.tmpl->tr[t].ts;
        return ts ? d * o.tmpl->mvts / ts : 0;
    }
    uint64_t new_dur(UW t) const { return to_movie(t, o.tr[t].media_dur); }
    uint64_t old_dur(UW t) const { return to_movie(t, o.tmpl->tr[t].media_dur); }

    void copy(const UB *b, const box &x) { w.bytes(b + x.pos, UW(x.end - x.pos)); }
    // A full box whose times and duration are patched: version 0 or 1 layouts.
    void times(const UB *b, const box &x, UW dur_at0, UW dur_at1, uint64_t dur)
    {
        const UW len = UW(x.end - x.pos);
        UB tmp[256];
        // A box over 256 bytes, or one with a 16-byte header, goes out unpatched, since the
        // offsets below assume the 8-byte header.
        if (len > sizeof tmp || x.body != x.pos + 8) return copy(b, x);
        memcpy(tmp, b + x.pos, len);
        UB *p = tmp + 8;
        const bool v1 = p[0] == 1;
        // dur_at0 and dur_at1 count from the version byte, so they are checked against the length
        // less the 8 header bytes. Version 1 has 64-bit times, hence the zeroed high words.
        if (v1 && dur_at1 + 8 <= len - 8) {
            wr_be32(p + 4, 0), wr_be32(p + 8, now), wr_be32(p + 12, 0), wr_be32(p + 16, now);
            wr_be32(p + dur_at1, UW(dur >> 32)), wr_be32(p + dur_at1 + 4, UW(dur));
        } else if (!v1 && dur_at0 + 4 <= len - 8) {
            wr_be32(p + 4, now), wr_be32(p + 8, now);
            wr_be32(p + dur_at0, UW(dur));
        }
        w.bytes(tmp, len);
    }
    // Changes one edit only, the last that shows media, by the difference between the track's new
    // and old durations. Other edits keep their lengths, so a start delay survives.
    void elst(const UB *b, const box &x)
    {
        const UW len = UW(x.end - x.pos);
        UB tmp[256];
        if (len > sizeof tmp || x.body != x.pos + 8 || track < 0 || len < 16) return copy(b, x);
        memcpy(tmp, b + x.pos, len);
        UB *p = tmp + 8;
        const bool v1 = p[0] == 1;
        const UW n = rd_be32(p + 4), es = v1 ? 20 : 12;
        // The entry count comes from the file, so the product is taken in 64 bits and a list
        // larger than its box is copied untouched.
        if (8 + uint64_t(n) * es > len - 8) return copy(b, x);
        const int64_t change = int64_t(new_dur(UW(track))) - int64_t(old_dur(UW(track)));
        for (UW i = n; i-- > 0;) {
            UB *e = p + 8 + i * es;
            const int64_t mt = v1 ? int64_t(uint64_t(rd_be32(e + 8)) << 32 | rd_be32(e + 12)) : int32_t(rd_be32(e + 4));
            if (mt < 0) continue;   // an empty edit
            int64_t seg = v1 ? int64_t(uint64_t(rd_be32(e)) << 32 | rd_be32(e + 4)) : int64_t(rd_be32(e));
            // With an old duration of 6000 and a new one of 2400 the change is -3600, so an edit
            // of 5900 becomes 2300. An edit shorter than the cut stops at 0.
            seg += change;
            if (seg < 0) seg = 0;
            if (v1) wr_be32(e, UW(uint64_t(seg) >> 32)), wr_be32(e + 4, UW(seg));
            else wr_be32(e, UW(seg));
            break;
        }
        w.bytes(tmp, len);
    }
    // A track's tables, read back part after part from the temporary index.
    struct runs {
        bw *w;
        UW left;
        bool have = false;
        UW v = 0, n = 0;
        // Writes the open run as a count and value pair. It is needed once more after the last
        // section, as no differing value closes the final run; a track without samples writes
        // nothing.
        void end()
        {
            if (have) w->u32(n).u32(v);
        }
    };
    // Turns one value per sample into runs: 1001, 1001, 1001, 1000 give (3, 1001) and (1, 1000).
    // The state outlives the call, so a run may cross buffer pieces and parts. The entry count is
    // written beforehand from stts_runs or ctts_runs, which must therefore follow the same
    // merging.
    static int run_entries(void *u, const UB *b, UW bytes)
    {
        runs &r = *static_cast<runs *>(u);
        // left holds the track's sample count and ends the table there, even if the sections hold
        // more entries.
        for (UW i = 0; i + 4 <= bytes && r.left; i += 4, r.left--) {
            const UW v = rd_be32(b + i);
            if (r.have && v == r.v) {
                r.n++;
            } else {
                r.end();
                r.v = v, r.n = 1, r.have = true;
            }
        }
        return r.w->ok ? 0 : -1;
    }
    // For sections already stored as the file needs them, big-endian words or single bytes.
    static int raw_entries(void *u, const UB *b, UW bytes)
    {
        bw &w = *static_cast<bw *>(u);
        w.bytes(b, bytes);
        return w.ok ? 0 : -1;
    }
    struct moved {
        bw *w;
        int64_t delta;
    };
    // Positions are stored in host order so that the delta can be added here, 64 entries at a
    // time. bytes must be a multiple of 4, because the outer loop ends only when i reaches it.
    static int moved_entries(void *u, const UB *b, UW bytes)
    {
        moved &m = *static_cast<moved *>(u);
        UB out[256];
        for (UW i = 0; i < bytes;) {
            UW k = 0;
            for (; i + 4 <= bytes && k + 4 <= sizeof out; i += 4, k += 4) {
                UW v;
                memcpy(&v, b + i, 4);
                wr_be32(out + k, UW(int64_t(v) + m.delta));
            }
            m.w->bytes(out, k);
        }
        return m.w->ok ? 0 : -1;
    }
    // One section of every part in turn: `per` bytes an entry (`keys`: the part's key count).
    template <typename F> void sections(const out_track &t, UW part::*sec, UW per, bool keys, F fn)
    {
        // The first failed read clears w.ok, which stops the remaining parts and makes write_moov
        // fail.
        for (UW i = 0; i < t.n_parts && w.ok; i++) {
            const part &p = t.parts[i];
            if (fn(p, p.*sec, per * (keys ? p.keys : p.n)) < 0) w.ok = false;
        }
    }
    void streamed(const out_track &t, UB ctts_v1)
    {
        work &x = *o.wk;
        const UW n = t.n;
        auto raw = [&](const part &, UW base, UW bytes) { return read_section(x, base, bytes, 0, raw_entries, &w); };
        uint64_t at = w.start("stts");
        w.u32(0).u32(t.stts_runs);
        runs d{&w, n};
        sections(t, &part::sec_dur, 4, false, [&](const part &, UW base, UW bytes) {
            return read_section(x, base, bytes, 0, run_entries, &d);
        });
        d.end();
        w.end(at);
        if (t.has_cto) {
            at = w.start("ctts");
            // The top byte of this word is the box version; the source's version is kept because
            // it decides whether the offsets are read as signed.
            w.u32(ctts_v1 ? 0x01000000u : 0).u32(t.ctts_runs);
            runs c{&w, n};
            sections(t, &part::sec_cto, 4, false, [&](const part &, UW base, UW bytes) {
                return read_section(x, base, bytes, 0, run_entries, &c);
            });
            c.end();
            w.end(at);
        }
        if (t.has_sync) {
            at = w.start("stss");
            w.u32(0).u32(t.keys);
            sections(t, &part::sec_key, 4, true, raw);
            w.end(at);
        }
        if (t.has_sdtp) {
            at = w.start("sdtp");
            w.u32(0);
            sections(t, &part::sec_sdtp, 1, false, raw);
            w.end(at);
        }
        // One entry covers the whole track: from chunk 1, one sample per chunk, sample description
        // 1. That is why "stco" below has as many entries as "stsz".
        if (n) w.full(28, "stsc", 0).u32(1).u32(1).u32(1).u32(1);
        else w.full(16, "stsc", 0).u32(0);
        at = w.start("stsz");
        w.u32(0).u32(0).u32(n);
        sections(t, &part::sec_size, 4, false, raw);
        w.end(at);
        at = w.start("stco");
        w.u32(0).u32(n);
        sections(t, &part::sec_off, 4, false, [&](const part &p, UW base, UW bytes) {
            // Two moves add up: the whole track's and the part's own. Each position takes 4 bytes
            // whatever the delta, so the box can be measured before the final shift is known.
            moved m{&w, t.delta + p.delta};
            return read_section(x, base, bytes, 0, moved_entries, &m);
        });
        w.end(at);
    }
    void container(const UB *b, const box &x, UW level)
    {
        const char type[5] = {char(x.type >> 24), char(x.type >> 16), char(x.type >> 8), char(x.type), 0};
        const uint64_t at = w.start(type);
        walk(b, x.body, x.end, level);
        w.end(at);
    }
    void walk(const UB *b, uint64_t pos, uint64_t end, UW level)
    {
        box x;
        for (; w.ok && next_box(b, pos, end, &x); pos = x.end) {
            const UW t = x.type;
            if (t == fcc("trak")) {
                track = -1;
                // Tracks are matched by their position in the movie box buffer; a "trak" the
                // source did not list is dropped from the output.
                for (UW i = 0; i < o.tmpl->ntr; i++)
                    if (o.tmpl->tr[i].trak_pos == x.pos) track = int(i);
                if (track < 0) continue;
                const uint64_t d = new_dur(UW(track));
                if (d > movie_dur) movie_dur = d;
                container(b, x, level + 1);
            } else if ((t == fcc("edts") || t == fcc("mdia") || t == fcc("minf")) && level < 3) {
                // moov > trak > edts or mdia > minf: deeper ones are copied as they stand, so
                // the recursion keeps to the layout's three levels whatever the file nests
                container(b, x, level + 1);
            } else if (t == fcc("stbl")) {
                // Only the sample descriptions come from the source's "stbl"; the other tables are
                // built anew for the current track.
                const uint64_t at = w.start("stbl");
                box y;
                for (uint64_t p = x.body; next_box(b, p, x.end, &y); p = y.end)
                    if (y.type == fcc("stsd")) copy(b, y);
                streamed(o.tr[track], o.tmpl->tr[track].ctts_v1);
                w.end(at);
            } else if (t == fcc("mvhd")) {
                continue;   // written first, once the tracks' durations are known
            } else if (t == fcc("tkhd") && track >= 0) {
                // The track header counts in the movie's time scale, while "mdhd" below counts in
                // the track's own, so that one takes media_dur unscaled.
                times(b, x, 20, 28, new_dur(UW(track)));
            } else if (t == fcc("mdhd") && track >= 0) {
                times(b, x, 16, 24, o.tr[track].media_dur);
            } else if (t == fcc("elst")) {
                elst(b, x);
            } else {
                copy(b, x);
            }
        }
    }
};

}  // namespace

namespace {

int write_moov(const output &o, const stream_io_ops *io, stream_handle *h)
{
    const source &s = *o.tmpl;
    const UB *b = s.moov;
    bw w(io, h);
    rtc_tm tm{};
    // The constant is the number of seconds from 1904 to 1970. If the clock cannot be read, the
    // times are written as 0.
    const UW now = rtc_get_tm(&tm) == 0 ? rtc_tm_to_seconds(&tm) + 2082844800u : 0;
    writer wr{o, w, now};
    // The longest track must be known before the walk, since "mvhd" is written ahead of the
    // tracks.
    for (UW i = 0; i < s.ntr; i++)
        if (wr.new_dur(i) > wr.movie_dur) wr.movie_dur = wr.new_dur(i);
    const uint64_t at = w.start("moov");
    // A size field of 1 means a 64-bit size follows, which makes the header 16 bytes.
    const uint64_t hdr = rd_be32(b) == 1 ? 16 : 8;
    box x;
    for (uint64_t pos = hdr; next_box(b, pos, s.moov_size, &x); pos = x.end)
        if (x.type == fcc("mvhd")) wr.times(b, x, 16, 24, wr.movie_dur);
    wr.walk(b, hdr, s.moov_size, 0);
    w.end(at);
    return w.ok ? 0 : -1;
}

}  // namespace

// Runs the real writer into a sink that only counts, so the measured size follows the same path as
// the later write. The temporary index must still be open, as the tables are read from it here
// too.
int64_t moov_size(const output &o)
{
    iso::counting_sink c{0, 0};
    return write_moov(o, &iso::counting_stream(), reinterpret_cast<stream_handle *>(&c)) < 0 ? -1 : c.len;
}

UW head_bytes(const source &s, int64_t moov, UW C)
{
    const uint64_t H = s.ftyp_size + uint64_t(moov);
    // The 17 bytes are the smallest "free" box, 9, and the "mdat" header, 8. With 32768-byte
    // clusters, H = 40000 gives 65536. A tail is not counted here; put_head checks that it fits.
    return UW((H + 17 + C - 1) / C * C);
}

int put_head(const output &o, const stream_io_ops *io, stream_handle *h, UW head, uint64_t mdat_size, const UB *tail,
             UW tail_size, UW count)
{
    const uint64_t tail_bytes = uint64_t(tail_size) * count;
    const source &s = *o.tmpl;
    if (io->seek(h, 0, 0) < 0) return -1;
    bw w(io, h);
    w.bytes(s.ftyp, UW(s.ftyp_size));
    if (!w.ok || write_moov(o, io, h) < 0) return -1;
    const int64_t at = io->tell(h);
    // By now the file-type and movie boxes are already written, so a refusal leaves a partial head
    // for the caller to undo. The "mdat" size must fit its 32-bit field.
    if (at < 0 || uint64_t(at) + 16 + tail_bytes > head || mdat_size > 0xffffffffull) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: the head area of %u bytes is too small", unsigned(head));
        return -1;
    }
    // Sized so that the "mdat" header and tail end exactly at head: for head 65536, at 40000 and
    // no tail, "free" takes 25528 bytes, the header starts at 65528 and media at 65536. mdat_size
    // counts the header's own 8 bytes.
    const UW fill = head - 8 - UW(tail_bytes) - UW(at);
    w.u32(fill).four("free").zeros(fill - 8).u32(UW(mdat_size)).four("mdat");
    for (UW i = 0; i < count; i++) w.bytes(tail, tail_size);
    return w.ok ? 0 : -1;
}

}  // namespace isoe
