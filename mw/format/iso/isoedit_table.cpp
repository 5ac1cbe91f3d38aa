// The edits' view of a movie file: its movie box read whole and every track's sample tables
// turned into one entry per sample (files made elsewhere put many samples in one chunk; the
// outputs always get one sample per chunk, as the muxer writes them). Every count and position
// is checked against the box that holds it and the file's length before it is used.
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

// The raw tables of one "stbl".
struct raw {
    box stsz{}, stco{}, stsc{}, stts{}, ctts{}, stss{}, sdtp{};
    bool has[7] = {};
    bool co64 = false;
};

int expand(const UB *b, track &t, const raw &r, const char *name)
{
    if (!r.has[0] || !r.has[1] || !r.has[2] || !r.has[3]) return bad(name, "a sample table is missing");
    const UB *p = b + r.stsz.body;
    if (r.stsz.end - r.stsz.body < 12) return bad(name, "short stsz");
    const UW fixed = rd_be32(p + 4), n = rd_be32(p + 8);
    if (!fixed && (r.stsz.end - r.stsz.body - 12) / 4 < n) return bad(name, "stsz beyond its box");
    if (!alloc(t.s, n, r.has[4], r.has[5], r.has[6])) return bad(name, "no memory for the tables");
    for (UW i = 0; i < n; i++) t.s.size[i] = fixed ? fixed : rd_be32(p + 12 + 4 * i);
    // chunk offsets and sample-to-chunk
    const UB *co = b + r.stco.body;
    const UW es = r.co64 ? 8 : 4;
    if (r.stco.end - r.stco.body < 8) return bad(name, "short stco");
    const UW chunks = rd_be32(co + 4);
    if ((r.stco.end - r.stco.body - 8) / es < chunks) return bad(name, "stco beyond its box");
    const UB *sc = b + r.stsc.body;
    if (r.stsc.end - r.stsc.body < 8) return bad(name, "short stsc");
    const UW runs = rd_be32(sc + 4);
    if ((r.stsc.end - r.stsc.body - 8) / 12 < runs) return bad(name, "stsc beyond its box");
    UW k = 0;
    for (UW e = 0; e < runs && k < n; e++) {
        const UW first = rd_be32(sc + 8 + 12 * e), per = rd_be32(sc + 12 + 12 * e);
        const UW last = e + 1 < runs ? rd_be32(sc + 20 + 12 * e) : chunks + 1;
        if (first < 1 || last < first || last > chunks + 1) return bad(name, "stsc out of order");
        for (UW c = first; c < last && k < n; c++) {
            uint64_t at = r.co64 ? uint64_t(rd_be32(co + 8 + 8 * (c - 1))) << 32 | rd_be32(co + 12 + 8 * (c - 1))
                                 : rd_be32(co + 8 + 4 * (c - 1));
            for (UW j = 0; j < per && k < n; j++, k++) t.s.off[k] = at, at += t.s.size[k];
        }
    }
    if (k != n) return bad(name, "fewer chunked samples than sizes");
    // decoding times
    const UB *st = b + r.stts.body;
    const UW sruns = r.stts.end - r.stts.body >= 8 ? rd_be32(st + 4) : 0;
    if ((r.stts.end - r.stts.body - 8) / 8 < sruns) return bad(name, "stts beyond its box");
    k = 0;
    UW d = 0;
    for (UW e = 0; e < sruns && k < n; e++) {
        const UW cnt = rd_be32(st + 8 + 8 * e);
        d = rd_be32(st + 12 + 8 * e);
        for (UW j = 0; j < cnt && k < n; j++) t.s.dur[k++] = d;
    }
    while (k < n) t.s.dur[k++] = d;
    t.media_dur = 0;
    for (UW i = 0; i < n; i++) t.media_dur += t.s.dur[i];
    if (r.has[4]) {
        const UB *ct = b + r.ctts.body;
        t.ctts_v1 = ct[0];
        const UW cr = r.ctts.end - r.ctts.body >= 8 ? rd_be32(ct + 4) : 0;
        if ((r.ctts.end - r.ctts.body - 8) / 8 < cr) return bad(name, "ctts beyond its box");
        k = 0;
        for (UW e = 0; e < cr && k < n; e++) {
            const UW cnt = rd_be32(ct + 8 + 8 * e);
            const int32_t v = int32_t(rd_be32(ct + 12 + 8 * e));
            for (UW j = 0; j < cnt && k < n; j++) t.s.cto[k++] = v;
        }
    }
    if (r.has[5]) {
        const UB *ss = b + r.stss.body;
        const UW cnt = r.stss.end - r.stss.body >= 8 ? rd_be32(ss + 4) : 0;
        if ((r.stss.end - r.stss.body - 8) / 4 < cnt) return bad(name, "stss beyond its box");
        for (UW e = 0; e < cnt; e++) {
            const UW s = rd_be32(ss + 8 + 4 * e);
            if (s >= 1 && s <= n) t.s.sync[s - 1] = 1;
        }
    }
    if (r.has[6]) {
        const uint64_t len = r.sdtp.end - r.sdtp.body - 4;
        for (UW i = 0; i < n && i < len; i++) t.s.sdtp[i] = b[r.sdtp.body + 4 + i];
    }
    return 0;
}

int load_trak(source &s, const box &trak)
{
    const UB *b = s.moov;
    box mdia, mdhd, hdlr, minf, stbl;
    if (!find(b, trak.body, trak.end, fcc("mdia"), &mdia) || !find(b, mdia.body, mdia.end, fcc("mdhd"), &mdhd) ||
        !find(b, mdia.body, mdia.end, fcc("hdlr"), &hdlr) || !find(b, mdia.body, mdia.end, fcc("minf"), &minf) ||
        !find(b, minf.body, minf.end, fcc("stbl"), &stbl) || hdlr.end - hdlr.body < 12 || mdhd.end - mdhd.body < 24)
        return bad(s.name, "a track without media tables");
    if (s.ntr >= TRACKS) return bad(s.name, "too many tracks");
    track &t = s.tr[s.ntr];
    t.trak_pos = trak.pos;
    t.handler = rd_be32(b + hdlr.body + 8);
    t.ts = b[mdhd.body] == 1 ? rd_be32(b + mdhd.body + 20) : rd_be32(b + mdhd.body + 12);
    raw r;
    static const char *names[7] = {"stsz", "stco", "stsc", "stts", "ctts", "stss", "sdtp"};
    box *slots[7] = {&r.stsz, &r.stco, &r.stsc, &r.stts, &r.ctts, &r.stss, &r.sdtp};
    for (int i = 0; i < 7; i++) r.has[i] = find(b, stbl.body, stbl.end, fcc(names[i]), slots[i]);
    if (!r.has[1] && find(b, stbl.body, stbl.end, fcc("co64"), &r.stco)) r.has[1] = r.co64 = true;
    if (!t.ts) return bad(s.name, "a track without time scale");
    if (expand(b, t, r, s.name) < 0) return -1;
    for (UW i = 0; i < t.s.n; i++) {
        if (t.s.off[i] + t.s.size[i] > s.fsize) return bad(s.name, "a sample beyond the file's end");
        if (i && t.s.off[i] < t.s.off[i - 1] + t.s.size[i - 1]) return bad(s.name, "samples not stored in order");
    }
    // what a lean source reads as it walks the tables
    t.n = t.s.n, t.first_dur = t.s.n ? t.s.dur[0] : 0, t.has_sync = t.s.sync != nullptr;
    for (UW i = 0; t.s.sync && i < t.s.n && t.sync_seen < 2; i++)
        if (t.s.sync[i]) t.sync_at[t.sync_seen++] = i;
    if (t.handler == fcc("vide") && s.video < 0) s.video = int(s.ntr);
    s.ntr++;
    return 0;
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

namespace {

// The key-frame list the cut search steps back through.
int key_list(source &s)
{
    const samples &v = s.tr[s.video].s;
    // the first frame starts the first part whatever its flag says
    s.n_keys = 1;
    for (UW i = 1; i < v.n; i++) s.n_keys += !v.sync || v.sync[i];
    s.keys = take<UW>(s.n_keys);
    if (!s.keys) return bad(s.name, "no memory for the key frames");
    for (UW i = 1, k = 1; i < v.n; i++)
        if (!v.sync || v.sync[i]) s.keys[k++] = i;
    return 0;
}

}  // namespace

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
bool alloc(samples &s, UW n, bool cto, bool sync, bool sdtp)
{
    release(s);
    s.n = n;
    s.size = take<UW>(n), s.off = take<uint64_t>(n), s.dur = take<UW>(n);
    s.cto = cto ? take<int32_t>(n) : nullptr;
    s.sync = sync ? take<UB>(n) : nullptr;
    s.sdtp = sdtp ? take<UB>(n) : nullptr;
    return s.size && s.off && s.dur && (!cto || s.cto) && (!sync || s.sync) && (!sdtp || s.sdtp);
}

void release(samples &s)
{
    fw_free(s.size), fw_free(s.off), fw_free(s.dur), fw_free(s.cto), fw_free(s.sync), fw_free(s.sdtp);
    s = samples{};
}

void release(source &s)
{
    fw_free(s.keys);
    s.keys = nullptr, s.n_keys = 0;
    for (track &t : s.tr) release(t.s), t = track{};
    fw_free(s.moov);
    s.moov = nullptr;
    s.ntr = 0, s.video = -1;
}

int load(source &s, const stream_io_ops *io, const char *name)
{
    release(s);
    strncpy(s.name, name, sizeof s.name - 1);
    file f;
    if (f.open(io, name, "r") < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "iso_edit_get_target_pos(): cannot open real file %s", name);
        return -1;
    }
    const int64_t len = io->getlen(f.h);
    if (len <= 0) return bad(name, "empty file");
    s.fsize = uint64_t(len);
    if (top_boxes(s, io, f.h) < 0) return -1;
    if (s.moov_size > 64u << 20) return bad(name, "movie box too large");
    s.moov = take<UB>(UW(s.moov_size));
    if (!s.moov) return bad(name, "no memory for the movie box");
    if (io->seek(f.h, int64_t(s.moov_pos), 0) < 0 || io->read(f.h, UW(s.moov_size), s.moov) != int(s.moov_size))
        return bad(name, "movie box read failed");
    const UB *b = s.moov;
    box mvhd;
    const uint64_t hdr = rd_be32(b) == 1 ? 16 : 8;
    if (!find(b, hdr, s.moov_size, fcc("mvhd"), &mvhd) || mvhd.end - mvhd.body < 24) return bad(name, "no movie header");
    s.mvts = b[mvhd.body] == 1 ? rd_be32(b + mvhd.body + 20) : rd_be32(b + mvhd.body + 12);
    box c;
    for (uint64_t pos = hdr; next_box(b, pos, s.moov_size, &c); pos = c.end)
        if (c.type == fcc("trak") && load_trak(s, c) < 0) return -1;
    for (UW i = 0; s.video < 0 && i < s.ntr; i++)
        if (s.tr[i].handler == fcc("soun") && s.tr[i].s.n) s.video = int(i), s.sound_only = true;
    if (s.video < 0 || s.tr[s.video].s.n == 0) return bad(name, "no video samples");
    if (maker_and_flavour(s, hdr) < 0 || key_list(s) < 0) return -1;
    s.media_first = ~uint64_t(0), s.media_end = 0;
    for (UW i = 0; i < s.ntr; i++) {
        const samples &x = s.tr[i].s;
        if (!x.n) continue;
        if (x.off[0] < s.media_first) s.media_first = x.off[0];
        if (x.off[x.n - 1] + x.size[x.n - 1] > s.media_end) s.media_end = x.off[x.n - 1] + x.size[x.n - 1];
    }
    return 0;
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

int key_at(const source &s, uint64_t mark)
{
    if (s.video < 0) return -1;
    const samples &v = s.tr[s.video].s;
    uint64_t t = 0;
    UW k = 0;
    for (UW i = 0; i < v.n; i++) {
        if (t > mark) break;
        k = i;
        t += v.dur[i];
    }
    // the last key frame at or before it, from the key-frame list
    UW lo = 0, hi = s.n_keys;
    while (hi - lo > 1) {
        const UW mid = (lo + hi) / 2;
        (s.keys[mid] <= k ? lo : hi) = mid;
    }
    log_printf_module(pme, 3, COLOR_NONE, "prev fram search. vno: %d, idr: %d, type: %d", int(k), int(s.keys[lo]), 1);
    return int(s.keys[lo]);
}

void release(output &o)
{
    for (out_track &t : o.tr) release(t.s), t.media_dur = 0;
}

int build(output &o, UW t, const piece *p, UW n, UW extra, UW extra_at)
{
    UW total = extra;
    bool cto = false, sync = false, sdtp = false;
    for (UW i = 0; i < n; i++) {
        const samples &x = p[i].src->tr[p[i].track].s;
        total += p[i].count;
        cto |= x.cto != nullptr, sync |= x.sync != nullptr, sdtp |= x.sdtp != nullptr;
    }
    out_track &ot = o.tr[t];
    if (!alloc(ot.s, total, cto, sync, sdtp)) return bad("isoedit", "no memory for the output tables");
    UW k = 0;
    ot.media_dur = 0;
    if (extra_at > n) extra_at = n;
    auto extras = [&] {
        const UW d = k ? ot.s.dur[k - 1] : 0;
        for (UW e = 0; e < extra; e++, k++) {
            ot.s.dur[k] = d, ot.media_dur += d;
            if (sync) ot.s.sync[k] = 1;
        }
    };
    for (UW i = 0; i < n; i++) {
        if (i == extra_at) extras();
        const samples &x = p[i].src->tr[p[i].track].s;
        for (UW j = p[i].first; j < p[i].first + p[i].count; j++, k++) {
            ot.s.size[k] = x.size[j];
            ot.s.off[k] = uint64_t(int64_t(x.off[j]) + p[i].delta);
            ot.s.dur[k] = x.dur[j];
            ot.media_dur += x.dur[j];
            if (cto) ot.s.cto[k] = x.cto ? x.cto[j] : 0;
            if (sync) ot.s.sync[k] = x.sync ? x.sync[j] : 1;
            if (sdtp) ot.s.sdtp[k] = x.sdtp ? x.sdtp[j] : 0;
        }
    }
    if (extra_at == n) extras();   // filled by the caller, each as long as the sample before
    for (UW i = 0; i < total; i++)
        if (ot.s.off[i] > 0xffffffffull) return bad("isoedit", "an offset beyond 4 GB");
    return 0;
}

}  // namespace isoe
