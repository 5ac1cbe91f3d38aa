// The ISO demuxer's box walk: file type, movie header, user data with the maker boxes, track
// and media headers, and the sample tables handed to the track readers (isodemux_stbl). It
// decides whether a file is playable. A box must lie whole inside its parent and the file; a
// size below 8 (0, the 64-bit form, a broken box) or beyond its parent makes the file not valid,
// so the walk always ends and never reads outside what it was given.
#include <stdio.h>
#include <string.h>

#include "core/byteorder.h"
#include "isodemux_int.h"
#include "mw/format_api.h"
#include "peripheral/rtc.h"

namespace isod {

bool read_at(const file &f, uint64_t pos, UW n, void *out)
{
    if (pos > f.size || n > f.size - pos) return false;
    if (f.io->seek(f.h, int64_t(pos), 0) < 0) return false;
    return f.io->read(f.h, n, out) == int(n);
}

namespace {

constexpr UW BOX_1904 = 2082844800u;   // seconds from 1904 to 1970

struct box {
    UW size, type;
    uint64_t pos;
    uint64_t data() const { return pos + 8; }
    uint64_t end() const { return pos + size; }
};

struct run {
    file f;
    bool moov = false, mdat = false, mvhd = false, mdhd = false, hdlr = false;
    bool v_seen = false, a_seen = false, video_ok = false, audio_ok = false;
    bool done = false;
    bool broken = false;   // a box field could not be read, or a box does not fit: result -1
    bool failed = false;   // a read of the stream failed in a reader: error set, answer 0
    UW handler = 0;
    UW md_scale = 0;
    uint64_t md_dur = 0;
    UW tk_w = 0, tk_h = 0;
    uint64_t edit_media = 0;   // the track's edit list: where its first edit starts in the media
    UW a_md_scale = 0;         // the sound's media time scale and length
    uint64_t a_md_dur = 0;
};

fmt_media_ctx *mv(run &r) { return r.f.m; }
ctx &cx(run &r) { return *r.f.c; }

bool malformed(run &r, const box &b, const char *why)
{
    note("fmt_isodemux_parse(): box 0x%x of %u bytes at %llu %s", unsigned(b.type), unsigned(b.size),
         static_cast<unsigned long long>(b.pos), why);
    r.broken = true;
    return false;
}

// The box header at pos, whose box must end by `limit` (an "mdat" at the top level may be cut
// short by a recording that never closed).
bool header(run &r, uint64_t pos, uint64_t limit, bool top, box *b)
{
    UB h[8];
    *b = box{0, 0, pos};
    if (!read_at(r.f, pos, 8, h)) {
        note("fmt_isodemux_get_box_header(): File IO failed..");
        r.broken = true;
        return false;
    }
    b->size = rd_be32(h), b->type = rd_be32(h + 4);
    if (b->size < 8) return malformed(r, *b, "is not supported");
    if (b->end() > limit && !(top && b->type == fcc("mdat"))) return malformed(r, *b, "does not fit its parent");
    return true;
}

bool field(run &r, const box &b, UW off, UW n, void *out, const char *who = "fmt_isodemux_parse():File IO failed..")
{
    if (off + n > b.size || !read_at(r.f, b.pos + off, n, out)) {
        note("%s", who);
        r.broken = true;
        return false;
    }
    return true;
}

void parse_ftyp(run &r, const box &b)
{
    cx(r).ftyp_size = b.size;
    UB t[28];
    if (!field(r, b, 8, 4, t)) return;
    if (rd_be32(t) != fcc("MSNV") || b.size != 28) return;
    if (!field(r, b, 8, 20, t)) return;
    cx(r).ftyp_minor = rd_be32(t + 4);
    if (rd_be32(t + 8) == fcc("MSNV") && rd_be32(t + 12) == fcc("mp42") && rd_be32(t + 16) == fcc("isom"))
        *fmt_mc_at(mv(r), ISODEMUX_MV_MAKER) = 1;
}

void parse_mvhd(run &r, const box &b)
{
    // An unreadable movie header only leaves it missing.
    UB t[20];
    const bool was = r.broken;
    if (!field(r, b, 8, 4, t, "fmt_isodemux_parse_mvhd():File IO failed..")) {
        r.broken = was;
        return;
    }
    const bool v1 = t[0] == 1;
    if (!field(r, b, 12, v1 ? 20 : 8, t, "fmt_isodemux_parse_mvhd():File IO failed..")) {
        r.broken = was;
        return;
    }
    cx(r).mvhd_ctime = v1 ? rd_be32(t + 4) : rd_be32(t);
    cx(r).mvhd_mtime = v1 ? rd_be32(t + 12) : rd_be32(t + 4);
    const UW mt = cx(r).mvhd_mtime;
    rtc_tm tm{};
    rtc_seconds_to_tm(mt > BOX_1904 ? mt - BOX_1904 : 0, &tm);
    char d[24], h[16];
    snprintf(d, sizeof d, "%.4d-%.2d-%.2d ", tm.year, tm.mon + 1, tm.mday);
    snprintf(h, sizeof h, "%.2d:%.2d:%.2d ", tm.hour, tm.min, tm.sec);
    memcpy(fmt_mc_at(mv(r), ISODEMUX_MV_DATE), d, 12);
    memcpy(fmt_mc_at(mv(r), ISODEMUX_MV_TIME), h, 10);
    *fmt_mc_at(mv(r), ISODEMUX_MV_DATE_LEN) = 12;
    *fmt_mc_at(mv(r), ISODEMUX_MV_TIME_LEN) = 10;
    r.mvhd = b.size >= (v1 ? 120u : 108u);
    if (!r.mvhd) note("fmt_isodemux_parse_mvhd():File IO failed..");
}

void parse_tkhd(run &r, const box &b)
{
    UB t[8];
    if (b.size < 24 || !field(r, b, b.size - 8, 8, t)) return;
    r.tk_w = rd_be32(t) >> 16, r.tk_h = rd_be32(t + 4) >> 16;
    r.edit_media = 0;
    if (wide_1440() && r.tk_w == 1440) r.tk_w = 1920;
}

// The edit list: the media time of its first edit that is not empty (an empty edit, media time
// -1, only delays the track). An unreadable list is no edit.
void parse_elst(run &r, const box &b)
{
    UB t[8];
    r.edit_media = 0;
    if (b.size < 16 || !read_at(r.f, b.pos + 8, 8, t)) return;
    const bool v1 = t[0] == 1;
    const UW n = rd_be32(t + 4), entry = v1 ? 20 : 12;
    for (UW i = 0; i < n && i < 8 && 16 + uint64_t(i + 1) * entry <= b.size; i++) {
        UB e[20];
        if (!read_at(r.f, b.pos + 16 + uint64_t(i) * entry, entry, e)) return;
        const uint64_t media = v1 ? uint64_t(rd_be32(e + 8)) << 32 | rd_be32(e + 12) : rd_be32(e + 4);
        const bool empty = v1 ? media == ~uint64_t(0) : media == 0xffffffffu;
        if (!empty) {
            r.edit_media = media;
            return;
        }
    }
}

void parse_mdhd(run &r, const box &b)
{
    UB t[32];
    if (!field(r, b, 8, 4, t)) return;
    if (t[0] == 1) {
        if (!field(r, b, 12, 28, t)) return;
        r.md_scale = rd_be32(t + 16), r.md_dur = uint64_t(rd_be32(t + 20)) << 32 | rd_be32(t + 24);
    } else {
        if (!field(r, b, 12, 20, t)) return;
        r.md_scale = rd_be32(t + 8), r.md_dur = rd_be32(t + 12);
    }
    r.mdhd = true;
}

void parse_hdlr(run &r, const box &b)
{
    UB t[12];
    if (!field(r, b, 8, 12, t)) return;
    const UW type = rd_be32(t + 8);
    fmt_media_ctx *m = mv(r);
    if (type == fcc("vide")) {
        fmt_mc_set_u32(m, ISODEMUX_MV_TIMESCALE, r.md_scale);
        fmt_mc_set_u32(m, FMT_MV_DURATION, r.md_scale ? u32_of(double(r.md_dur) * 1000.0 / r.md_scale) : 0);
        fmt_mc_set_u16(m, ISODEMUX_MV_TKHD_W, uint16_t(r.tk_w));
        fmt_mc_set_u16(m, ISODEMUX_MV_TKHD_H, uint16_t(r.tk_h));
        if (!r.f.zelv) {
            const bool four3 = (r.tk_w == 1440 && r.tk_h == 1080) || (r.tk_w == 640 && r.tk_h == 480) ||
                               (r.tk_w == 320 && r.tk_h == 240);
            fmt_mc_set_u16(m, FMT_MV_PAR_X, four3 ? 4 : 16);
            fmt_mc_set_u16(m, FMT_MV_PAR_Y, four3 ? 3 : 9);
        }
    }
    // A QuickTime data handler ("dhlr", naming "alis" or "url ") inside "minf" does not say what
    // the track carries.
    if (type != fcc("alis") && rd_be32(t + 4) != fcc("dhlr")) r.handler = type;
    r.hdlr = true;
}

void parse_stbl(run &r, const box &b)
{
    ctx &c = cx(r);
    int a;
    if (r.handler == fcc("vide")) {
        c.has_video = 1, r.v_seen = true;
        a = parse_stbl_v(r.f, b.pos, b.end());
        r.video_ok = a == 1;
    } else if (r.handler == fcc("soun")) {
        c.has_audio = 1, r.a_seen = true;
        a = parse_stbl_a(r.f, b.pos, b.end());
        r.audio_ok = a == 1;
        // The sound's edit: the samples its decode drops at the track's start (the encoder's delay).
        const UW rate = fmt_mc_u32(mv(r), FMT_MV_AUDIO_RATE);
        const uint64_t trim = r.md_scale ? r.edit_media * rate / r.md_scale : 0;
        fmt_mc_set_u32(mv(r), ISODEMUX_MV_A_TRIM, trim <= 0xffff ? UW(trim) : 0);
        r.a_md_scale = r.md_scale, r.a_md_dur = r.md_dur;
    } else {
        a = parse_stbl_misc(r.f, b.pos, b.end());
        if (a < 0) r.failed = true;
    }
    if (r.f.m->error) r.failed = true;
}

// The user-data children: the information box, the maker box, the thumbnail, the user tag.
void parse_udta(run &r, const box &u)
{
    fmt_media_ctx *m = mv(r);
    ctx &c = cx(r);
    for (uint64_t p = u.data(); p + 9 <= u.end() && !r.broken;) {
        box b;
        if (!header(r, p, u.end(), false, &b)) return;
        UB t[12];
        if (b.type == 0xa9696e66u) {   // ©inf
            c.inf_pos = UW(b.data()), c.inf_size = b.size - 8;
            if (b.size >= 12 && field(r, b, 8, 4, t) && rd_be16(t) == 56 && field(r, b, 12, 4, t + 4) &&
                rd_be32(t + 4) == fcc("FUJI")) {
                *fmt_mc_at(m, ISODEMUX_MV_MAKER) = 2;
                *fmt_mc_at(m, ISODEMUX_MV_FUJI) = 1;
            }
        } else if (b.type == fcc("ZELV")) {
            r.f.zelv = false;
            if (r.f.io->seek(r.f.h, int64_t(b.pos), 0) >= 0 && fmt_get_zelv_box(m, r.f.io, r.f.h) >= 0) {
                r.f.zelv = true;
                c.zelv_main = b.size == 36 || b.size == 40 ? 0 : 1;
                c.zelv_sub = b.size == 40 ? 1 : 0;
                if (c.zelv_main && field(r, b, b.size - 2, 2, t)) c.zelv_main = t[0], c.zelv_sub = t[1];
            } else {
                note("fmt_isodemux_parse_udta():File IO failed...");
            }
        } else if (b.type == 0xa974686du) {   // ©thm
            fmt_mc_set_u32(m, ISODEMUX_MV_THM_POS, UW(b.data()));
            fmt_mc_set_u32(m, ISODEMUX_MV_THM_SIZE, b.size - 8);
            if (b.size >= 20 && field(r, b, 8, 12, t)) {
                memcpy(fmt_mc_at(m, ISODEMUX_MV_THM_HDR), t, 8);
                fmt_mc_set_u32(m, ISODEMUX_MV_THM_LEN, rd_be32(t + 8));
            }
        } else if (b.type == udta_user_tag()) {
            fmt_mc_set_u32(m, ISODEMUX_MV_UTAG_POS, UW(b.data()));
            fmt_mc_set_u32(m, ISODEMUX_MV_UTAG_SIZE, b.size - 8);
        }
        p = b.end();
    }
    c.M = fmt_mc_u16(m, FMT_MV_GOP_M), c.N = fmt_mc_u16(m, FMT_MV_GOP_N);
    c.v_scale = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
}

void parse_uuid(run &r, const box &b)
{
    fmt_media_ctx *m = mv(r);
    ctx &c = cx(r);
    UB t[16];
    if (*fmt_mc_at(m, ISODEMUX_MV_MAKER) == 1 && r.moov) {
        if (!(r.mvhd && r.mdhd && r.hdlr && r.video_ok)) return;
        if (b.size == 95 && field(r, b, 93, 2, t)) {
            *fmt_mc_at(m, ISODEMUX_MV_MSNV_B) = 1;
            *fmt_mc_at(m, ISODEMUX_MV_MSNV_BYTE) = t[1];
        } else if (b.size == 93 && field(r, b, 82, 11, t)) {
            if (rd_be32(t) == 0x10010002u && rd_be16(t + 8) == 0x0100 && t[10] == 1) *fmt_mc_at(m, ISODEMUX_MV_MSNV_A) = 1;
        }
        return;
    }
    if (r.moov || b.size < 24 || !field(r, b, 8, 16, t)) return;
    if (rd_le32(t) != 0x0f3bb04au || rd_be32(t + 12) != 0xced35ff5u) return;
    UB w[4];
    if (b.size < 303 || !field(r, b, 76, 4, w)) return;
    c.uuid_thumb = 1;
    fmt_mc_set_u32(m, ISODEMUX_MV_THM_SIZE, b.size - 80);
    fmt_mc_set_u32(m, ISODEMUX_MV_THM_LEN, rd_be32(w));
    fmt_mc_set_u32(m, ISODEMUX_MV_THM_POS, UW(b.pos + 136));
    if (field(r, b, 299, 4, w)) {
        fmt_mc_set_u16(m, ISODEMUX_MV_THM_DIMS, rd_be16(w));
        fmt_mc_set_u16(m, ISODEMUX_MV_THM_DIMS + 2, rd_be16(w + 2));
    }
}

// The container a box of this type may open inside the one of type `parent` (0: the file): the
// layout file > moov > trak > mdia > minf, and trak > edts. A container met anywhere else is
// stepped over, so the walk keeps no more than four levels whatever the file nests.
bool opens(UW type, UW parent)
{
    switch (type) {
    case fcc("moov"): return parent == 0;
    case fcc("trak"): return parent == fcc("moov");
    case fcc("edts"): return parent == fcc("trak");
    case fcc("mdia"): return parent == fcc("trak");
    case fcc("minf"): return parent == fcc("mdia");
    default: return false;
    }
}

// One flat loop over the boxes; a container is entered by reading on at its first child, its
// end kept on a stack of at most the four levels the layout has.
void walk(run &r, uint64_t to)
{
    struct level {
        UW type;
        uint64_t end;
    } open[4];
    UW depth = 0;
    uint64_t p = 0;
    while (!r.done && !r.broken && !r.failed) {
        const uint64_t end = depth ? open[depth - 1].end : to;
        if (p + 8 > end) {
            if (!depth) break;
            p = open[--depth].end;
            continue;
        }
        const bool top = depth == 0;
        box b;
        if (!header(r, p, end, top, &b)) return;
        p = b.end();
        if (depth < 4 && opens(b.type, top ? 0 : open[depth - 1].type)) {
            if (b.type == fcc("moov")) {
                r.moov = true;
                cx(r).moov_pos = b.pos, cx(r).moov_size = b.size;
            }
            open[depth++] = level{b.type, b.end()};
            p = b.data();
            continue;
        }
        switch (b.type) {
        case fcc("mdat"):
            if (!top) break;
            r.mdat = true;
            cx(r).mdat_pos = b.pos, cx(r).mdat_size = b.size;
            cx(r).moov_first = r.moov;
            // Media data behind the movie box ends the walk; so does one cut short by the file's end.
            if (r.moov || b.end() > to) r.done = true;
            break;
        case fcc("ftyp"): parse_ftyp(r, b); break;
        case fcc("mvhd"): parse_mvhd(r, b); break;
        case fcc("tkhd"): parse_tkhd(r, b); break;
        case fcc("mdhd"): parse_mdhd(r, b); break;
        case fcc("elst"): parse_elst(r, b); break;
        case fcc("hdlr"): parse_hdlr(r, b); break;
        case fcc("stbl"): parse_stbl(r, b); break;
        case fcc("udta"): parse_udta(r, b); break;
        case fcc("uuid"): parse_uuid(r, b); break;
        default: break;
        }
    }
}

// PCM in chunks of several sizes: where its last chunk starts, the sound's length less the
// samples of the last run of the sample-to-chunk table (the one the last chunk is in).
void last_pcm_chunk(run &r)
{
    fmt_media_ctx *m = mv(r);
    const ctx &c = cx(r);
    if (!pcm_timed(c, m) || !r.a_md_scale) return;
    const uint64_t total = r.a_md_dur * fmt_mc_u32(m, FMT_MV_AUDIO_RATE) / r.a_md_scale;
    UB t[4];
    if (!read_at(r.f, uint64_t(c.a_stsc_pos) + 16 + uint64_t(c.a_stsc_count - 1) * 12 + 4, 4, t)) return;
    const uint64_t last = uint64_t(rd_be32(t)) * c.a_unit_smp;
    if (total > last && total - last <= 0xffffffffu) fmt_mc_set_u32(m, ISODEMUX_MV_A_LAST, UW(total - last));
}

}  // namespace

int parse(ctx &c, fmt_media_ctx *m, const stream_io_ops *io, stream_handle *h, const isodemux_udta_param *gop)
{
    c.has_audio = c.has_video = c.co64 = 0;
    c.a_split = c.a_split_factor = 0;
    c.gop_key_delta = c.gop_key_scale = 0;
    c.a_const_size = 0;
    c.a_unit_smp = 1;
    *fmt_mc_at(m, ISODEMUX_MV_A_QT) = 0;
    c.zelv_main = c.zelv_sub = 0;
    *fmt_mc_at(m, FMT_MV_MISC_COUNT) = 0;
    *fmt_mc_at(m, ISODEMUX_MV_S3D_MODE) = 0;
    fmt_mc_set_u32(m, ISODEMUX_MV_S3D_WORD, 0);
    fmt_mc_set_u32(m, ISODEMUX_MV_A_TRIM, 0);
    fmt_mc_set_u32(m, ISODEMUX_MV_A_LAST, 0);
    fmt_mc_set_u32(m, ISODEMUX_MV_ISO_TYPE, UW(fmt_get_iso_type_by_ext(m->name)));
    const int64_t len = io->getlen(h);
    run r;
    r.f = file{&c, m, io, h, len > 0 ? uint64_t(len) : 0, false, gop};
    if (len < 0 || io->seek(h, 0, 0) < 0) {
        note("[%s:%u] p_source->seek fail %d", "fmt_isodemux_parse", unsigned(__LINE__), -1);
        m->error = 1;
        m->valid = 0;
        return 0;
    }
    walk(r, r.f.size);
    if (r.failed) {
        m->error = 1;
        m->valid = 0;
        return 0;
    }
    if (!r.done && !r.broken) r.done = true;   // the end of the file
    bool ok = r.done && !r.broken && r.moov && r.mdat && r.mvhd && r.mdhd && r.hdlr && (r.video_ok || r.audio_ok);
    if (ok && c.has_video && !r.f.zelv) {
        const bool unset = fmt_mc_u16(m, FMT_MV_PAR_X) == UNSET || fmt_mc_u16(m, FMT_MV_PAR_Y) == UNSET ||
                           fmt_mc_u16(m, FMT_MV_FIELDS) == UNSET || c.M == UNSET || c.N == UNSET ||
                           fmt_mc_u16(m, FMT_MV_GOP_HIER) == UNSET || fmt_mc_u32(m, FMT_MV_IDR) == UNSET;
        if (unset || fmt_mc_u32(m, FMT_MV_SCALE) != 180000) ok = false;
    }
    if ((r.v_seen && !r.video_ok) || (r.a_seen && !r.audio_ok)) ok = false;
    if (c.a_split > 1) ok = false;   // chunks that do not divide into frames
    // A split without a factor (no GOP record to give one) keeps one frame per chunk.
    if (c.a_split && c.a_split_factor)
        fmt_mc_set_u32(m, FMT_MV_AUDIO_FRAMES, fmt_mc_u32(m, FMT_MV_AUDIO_FRAMES) * c.a_split_factor);
    m->parsed = 1;
    fmt_mc_set_u64(m, FMT_MC_FILE_SIZE, r.f.size);
    fmt_mc_set_u64(m, ISODEMUX_MV_FSIZE2, r.f.size);
    if (ok) {
        c.parsed = 1;
        m->valid = 1;
        c.cached_fsize = r.f.size;
        if (!r.audio_ok) {
            fmt_mc_set_u32(m, FMT_MV_AUDIO_RATE, 48000);
            fmt_mc_set_u32(m, FMT_MV_AUDIO_TAG, 0);
            fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, 1);
        }
    } else {
        note("ISO demuxer: %s is not valid", m->name);
        fmt_mc_set_u32(m, FMT_MV_AUDIO_RATE, 48000);
        fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, 1);
        m->valid = 0;
    }
    if (ok && r.audio_ok) last_pcm_chunk(r);
    c.v_scale_f = double(c.v_scale);
    c.v_dur_q24 = uint64_t(c.v_scale) << 24;
    fmt_mc_set_dbl(m, FMT_MV_FRAME_DUR_D, double(fmt_mc_u32(m, FMT_MV_FRAME_DUR)));
    const UW a_rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE);
    fmt_mc_set_dbl(m, ISODEMUX_MV_ADUR_D,
                   a_rate ? double(fmt_mc_u16(m, FMT_MV_AUDIO_SPF)) * fmt_mc_u32(m, FMT_MV_SCALE) / a_rate : 0.0);
    if (io->info && io->info(h) > 1 && m->parsed && !m->valid) m->parsed = 0;
    return ok ? 0 : -1;
}

}  // namespace isod
