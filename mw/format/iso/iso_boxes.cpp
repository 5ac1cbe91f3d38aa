// The movie box and the file-type box of the three flavours as the muxer writes them at close:
// the video tag tables that switch the optional boxes of the video track, the size estimate made
// from them, and one writer per box, each field written big-endian through the byte-order
// helpers. MOV differs from MP4 and 3GP in its brand, its handler component types, its data
// handlers and "alis" data references, and in the optional boxes its table switches on.
#include <string.h>

#include "core/print.h"
#include "isomux_int.h"
#include "iso_writer.h"

namespace iso {

namespace {

// {enabled, rule, parent, container, fixed}: the MP4 and 3GP defaults.
tag mp4_table[ISO_TAGS] = {
    {1, 3, -1, 0, 92, 0},  {1, 2, -1, 0, 36, 0}, {0, 2, -1, 0, 68, 0}, {1, 3, -1, 1, 8, 0},  {1, 3, 3, 0, 32, 0},
    {1, 1, 3, 0, 46, 0},   {1, 3, 3, 1, 8, 0},   {1, 3, 6, 0, 20, 0},  {0, 0, 6, 0, 46, 0},  {1, 3, 6, 0, 36, 0},
    {1, 3, 6, 1, 8, 0},    {1, 3, 10, 1, 102, 0}, {0, 2, 11, 0, 16, 0}, {0, 2, 11, 0, 40, 0}, {1, 3, 11, 0, 19, 0},
    {0, 2, 11, 0, 20, 0},  {1, 3, 10, 0, 16, 0}, {1, 2, 10, 0, 16, 0}, {1, 3, 10, 0, 28, 0}, {1, 3, 10, 0, 20, 0},
    {1, 3, 10, 0, 16, 0},  {0, 3, 10, 0, 16, 0}, {1, 3, 10, 0, 16, 0}, {1, 2, 10, 0, 12, 0}, {1, 3, 11, 0, 18, 0},
    {1, 3, 11, 0, 12, 0},
};
// The MOV defaults: everything but "co64" on. (A literal table: the board's data image holds
// only what is initialised at build time.)
tag mov_table[ISO_TAGS] = {
    {1, 3, -1, 0, 92, 0},  {1, 2, -1, 0, 36, 0}, {1, 2, -1, 0, 68, 0}, {1, 3, -1, 1, 8, 0},  {1, 3, 3, 0, 32, 0},
    {1, 1, 3, 0, 46, 0},   {1, 3, 3, 1, 8, 0},   {1, 3, 6, 0, 20, 0},  {1, 0, 6, 0, 46, 0},  {1, 3, 6, 0, 36, 0},
    {1, 3, 6, 1, 8, 0},    {1, 3, 10, 1, 102, 0}, {1, 2, 11, 0, 16, 0}, {1, 2, 11, 0, 40, 0}, {1, 3, 11, 0, 19, 0},
    {1, 2, 11, 0, 20, 0},  {1, 3, 10, 0, 16, 0}, {1, 2, 10, 0, 16, 0}, {1, 3, 10, 0, 28, 0}, {1, 3, 10, 0, 20, 0},
    {1, 3, 10, 0, 16, 0},  {0, 3, 10, 0, 16, 0}, {1, 3, 10, 0, 16, 0}, {1, 2, 10, 0, 12, 0}, {1, 3, 11, 0, 18, 0},
    {1, 3, 11, 0, 12, 0},
};

// trak, tkhd, mdia, mdhd, hdlr, minf, gmhd, data hdlr, dinf, stbl, stsd, stts, stsc, stsz, stco.
constexpr UW TIMECODE_TRAK = 8 + 92 + 8 + 32 + 33 + 8 + 82 + 33 + 36 + 8 + 50 + 24 + 28 + 20 + 20;

bool on(const instance &in, int t) { return in.tags[t].enabled; }
bool mov(const instance &in) { return is_mov(in.flavour); }
// The name the flavour's movie-box writers log under (3GP writes the MP4 movie box).
const char *moov_writer(const instance &in) { return mov(in) ? "fmt_movmux" : "fmt_mp4mux"; }

UW video_scale(const instance &in) { return fmt_mc_u32(in.m, FMT_MV_SCALE); }
UW tick(const instance &in) { return fmt_mc_u32(in.m, FMT_MV_FRAME_DUR); }
uint64_t video_duration(const instance &in) { return uint64_t(video_count(in)) * tick(in); }
uint64_t audio_duration_own(const instance &in)
{
    return uint64_t(audio_count(in)) * fmt_mc_u16(in.m, FMT_MV_AUDIO_SPF);
}
uint64_t audio_duration_movie(const instance &in)
{
    const UW rate = fmt_mc_u32(in.m, FMT_MV_AUDIO_RATE);
    return rate ? audio_duration_own(in) * video_scale(in) / rate : 0;
}
bool ctts_written(const instance &in) { return on(in, ISO_TAG_CTTS) && fmt_mc_u16(in.m, FMT_MV_GOP_M) > 1; }

void matrix(bw &w, UB code, UW W, UW H)
{
    const UW one = 0x00010000u, neg = 0xffff0000u, z = 0x40000000u;
    W <<= 16, H <<= 16;
    UW v[9] = {one, 0, 0, 0, one, 0, 0, 0, z};
    if (code == 3) v[0] = neg, v[4] = neg, v[6] = W, v[7] = H;
    else if (code == 6) v[0] = 0, v[1] = neg, v[3] = one, v[4] = 0, v[7] = W;
    else if (code == 8) v[0] = 0, v[1] = one, v[3] = neg, v[4] = 0, v[6] = H;
    else if (code != 1) log_printf_module(pm, 3, COLOR_NONE, "invalid rotation value, reset to normal!");
    for (UW x : v) w.u32(x);
}

}  // namespace

void put_tkhd(bw &w, const instance &in, UW id, uint64_t dur, bool sound)
{
    const fmt_media_ctx *m = in.m;
    const uint64_t at = w.start_full("tkhd", 3);
    w.u32(in.ctime).u32(in.mtime).u32(id).u32(0).u32(UW(dur)).u32(0).u32(0).u32(0);
    w.u16(sound ? 0x0100 : 0).u16(0);
    if (sound) {
        matrix(w, 1, 0, 0);
        w.u32(0).u32(0);
    } else {
        const UW W = fmt_mc_u32(m, FMT_MV_DISP_W), H = fmt_mc_u32(m, FMT_MV_DISP_H);
        matrix(w, *fmt_mc_at(const_cast<fmt_media_ctx *>(m), FMT_MV_ORIENT), W, H);
        w.u32(W << 16).u32(H << 16);
    }
    w.end(at);
}

namespace {

// The timecode track's ID: after video and sound.
UW timecode_id(const instance &in) { return 1 + in.has_video + in.has_audio; }
void tref(bw &w, const instance &in)
{
    if (!in.timecode) return;
    const uint64_t tref = w.start("tref"), tmcd = w.start("tmcd");
    w.u32(timecode_id(in)).end(tmcd).end(tref);
}

// A media handler ("mhlr" component in MOV, none in MP4 and 3GP) and, in MOV, the data handler
// that follows it inside "minf" with the same name.
}  // namespace

void put_hdlr(bw &w, UW component, UW type, const char *name)
{
    const UW n = UW(strlen(name));
    const uint64_t at = w.start_full("hdlr", 0);
    w.u32(component).u32(type).u32(0).u32(0).u32(0).u8(n).bytes(name, n).end(at);
}
void put_dinf(bw &w, const char *ref)
{
    const uint64_t dinf = w.start("dinf"), dref = w.start_full("dref", 0);
    w.u32(1);
    const uint64_t entry = w.start_full(ref, 1);   // the media data is in this file
    w.end(entry).end(dref).end(dinf);
}
void put_mvhd(bw &w, const instance &in, UW scale, uint64_t dur, UW next_track)
{
    const uint64_t at = w.start_full("mvhd", 0);
    w.u32(in.ctime).u32(in.mtime).u32(scale).u32(UW(dur)).u32(0x00010000u);
    w.u16(0x0100).u16(0).u32(0).u32(0);
    matrix(w, 1, 0, 0);
    w.zeros(24).u32(next_track).end(at);
}

namespace {

void media_hdlr(bw &w, const instance &in, const char *type, const char *name)
{
    put_hdlr(w, mov(in) ? fcc("mhlr") : 0, fcc(type), name);
}
void data_hdlr(bw &w, const char *name) { put_hdlr(w, fcc("dhlr"), fcc("alis"), name); }

const char *dref_type(const instance &in) { return mov(in) ? "alis" : "url "; }

// Track aperture: the clean and production apertures at the display size, the encoded one.
void tapt(bw &w, const fmt_media_ctx *m)
{
    const UW W = fmt_mc_u32(m, FMT_MV_DISP_W), H = fmt_mc_u32(m, FMT_MV_DISP_H);
    const uint64_t tapt = w.start("tapt");
    const UW dims[3][2] = {{W, H}, {W, H}, {fmt_mc_u32(m, FMT_MV_WIDTH), fmt_mc_u32(m, FMT_MV_HEIGHT)}};
    const char *types[3] = {"clef", "prof", "enof"};
    for (int i = 0; i < 3; i++) {
        const uint64_t at = w.start_full(types[i], 0);
        w.u16(dims[i][0]).u16(0).u16(dims[i][1]).u16(0).end(at);
    }
    w.end(tapt);
}

void mdhd(bw &w, const instance &in, UW scale, uint64_t dur)
{
    const uint64_t at = w.start_full("mdhd", 0);
    w.u32(in.ctime).u32(in.mtime).u32(scale).u32(UW(dur)).u32(0).end(at);
}

// The edit list's media time: where the first frame in display order begins. For a GOP aligned
// to its IDR frame that is the first sample's composition time; otherwise the earliest
// composition time among the first M samples (the leading B frames).
UW elst_media_time(instance &in)
{
    if (!ctts_written(in) || video_count(in) == 0) return 0;
    const UW M = fmt_mc_u16(in.m, FMT_MV_GOP_M);
    const UW n = *fmt_mc_at(in.m, FMT_MV_GOP_ALIGN) ? 1 : (M < video_count(in) ? M : video_count(in));
    UW best = 0xffffffffu;
    for (UW i = 0; i < n; i++) {
        UB e[8];
        if (read_entry(in, T_CTTS, i, e) < 0) return 0;
        const UW ct = i * tick(in) + (UW(e[4]) << 24 | UW(e[5]) << 16 | UW(e[6]) << 8 | e[7]);
        if (ct < best) best = ct;
    }
    return best;
}

int video_trak(instance &in, bw &w)
{
    const uint64_t dur = video_duration(in);
    const uint64_t trak = w.start("trak");
    put_tkhd(w, in, 1, dur, false);
    tref(w, in);
    if (on(in, ISO_TAG_EDTS)) {
        in.elst_time = elst_media_time(in);
        const uint64_t edts = w.start("edts"), elst = w.start_full("elst", 0);
        w.u32(1).u32(UW(dur)).u32(in.elst_time).u16(1).u16(0).end(elst).end(edts);
    }
    if (on(in, ISO_TAG_TAPT)) tapt(w, in.m);
    const uint64_t mdia = w.start("mdia");
    mdhd(w, in, video_scale(in), dur);
    media_hdlr(w, in, "vide", "Zelvarine AVC");
    const uint64_t minf = w.start("minf");
    const uint64_t vmhd = w.start_full("vmhd", 1);
    w.u32(0).u32(0).end(vmhd);
    if (on(in, ISO_TAG_DHLR)) data_hdlr(w, "Zelvarine AVC");
    put_dinf(w, dref_type(in));
    if (!w.ok || put_video_stbl(in, w.io, w.h) < 0) w.ok = false;
    w.end(minf).end(mdia).end(trak);
    if (!w.ok) log_printf_module(pm, 1, COLOR_NONE, "%s_put_video_trak(): Detect write error.", moov_writer(in));
    return w.ok ? 0 : -1;
}

int audio_trak(instance &in, bw &w, UW id)
{
    const uint64_t trak = w.start("trak");
    put_tkhd(w, in, id, audio_duration_movie(in), true);
    tref(w, in);
    const uint64_t mdia = w.start("mdia");
    mdhd(w, in, fmt_mc_u32(in.m, FMT_MV_AUDIO_RATE), audio_duration_own(in));
    media_hdlr(w, in, "soun", "Zelvarine AAC");
    const uint64_t minf = w.start("minf");
    const uint64_t smhd = w.start_full("smhd", 0);
    w.u32(0).end(smhd);
    if (mov(in)) data_hdlr(w, "Zelvarine AAC");
    put_dinf(w, dref_type(in));
    if (!w.ok || put_audio_stbl(in, w.io, w.h) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s_put_audio_minf(): Detect write error.", moov_writer(in));
        return -1;
    }
    w.end(minf).end(mdia).end(trak);
    if (!w.ok) log_printf_module(pm, 1, COLOR_NONE, "%s_put_audio_trak(): Detect write error.", moov_writer(in));
    return w.ok ? 0 : -1;
}

void udta(instance &in, bw &w)
{
    const config &c = cfg();
    fmt_media_ctx *m = in.m;
    const UW thm = fmt_mc_u32(m, FMT_MV_THM_LEN);
    const UB *thm_data = reinterpret_cast<const UB *>(static_cast<uintptr_t>(fmt_mc_u32(m, FMT_MV_THM)));
    const uint64_t at = w.start("udta");
    UW tags = 0;
    for (const udta_tag &t : c.udta) {
        if (!t.used) continue;
        const uint64_t tag = w.start(t.type);
        w.bytes(t.data, t.length).end(tag);
        tags += t.length + 8;
    }
    if (thm && thm_data) {
        const uint64_t box = w.start(0xa974686du);   // ©thm
        w.bytes(thm_data, thm).end(box);
    }
    if (in.has_video) w.ok = w.ok && fmt_put_zelv_box(m, w.io, w.h, in.zv_main, in.zv_sub) == 0;
    // The rest of the reserved user-data room: 0 or at least 8 bytes (the tags were admitted so).
    const UW n = in.udta_size - 8 - tags;
    if (n >= 8) {
        const uint64_t free = w.start("free");
        w.zeros(n - 8).end(free);
    }
    w.end(at);
}

}  // namespace

tag *tags_of(UW flavour) { return is_mov(flavour) ? mov_table : mp4_table; }

int put_ftyp(UW flavour, const stream_io_ops *io, stream_handle *h, bool mdat_header)
{
    bw w(io, h);
    // Written at open too, on a stream that may not go back: its sizes stay counted.
    if (flavour == FLAVOUR_MOV) w.u32(24).four("ftyp").four("qt  ").u32(0).four("qt  ").u32(0);
    else if (flavour == FLAVOUR_3GP) w.u32(32).four("ftyp").four("3gp6").u32(0).four("3gp6").four("3gp5").four("3gp4").four("avc1");
    else w.u32(32).four("ftyp").four("avc1").u32(0).four("avc1").four("isom").u32(0).u32(0);
    if (mdat_header) w.u32(0).four("mdat");
    if (!w.ok) {
        log_printf_module(pm, 1, COLOR_NONE, flavour == FLAVOUR_MOV   ? "fmt_movmux_put_header(): Detect write error."
                                             : flavour == FLAVOUR_3GP ? "fmt_3gpmux_put_header(): Detect write error"
                                                                      : "fmt_mp4mux_put_header(): Detect write error.");
        fail(MW_FMT_ERR_WRITE, nullptr);
        return -1;
    }
    return 0;
}

UW calc_moov_size(instance &in)
{
    const fmt_media_ctx *m = in.m;
    const UW thm = fmt_mc_u32(m, FMT_MV_THM_LEN) && fmt_mc_u32(m, FMT_MV_THM) ? fmt_mc_u32(m, FMT_MV_THM_LEN) + 8 : 0;
    UW S = 116 + in.udta_size + thm;
    tag *tab = in.tags;
    for (int t = 0; t < ISO_TAGS; t++) tab[t].computed = 0;
    if (in.has_video) {
        S += in.zv_size + 8;
        const UW n = video_count(in), k = in.cnt[T_KEY];
        for (int t = 0; t < ISO_TAGS; t++) {
            if (!tab[t].enabled) continue;
            UW var = 0;
            switch (t) {
            case ISO_TAG_AVCC: var = in.sps_len + in.pps_len; break;
            case ISO_TAG_STTS: var = 8; break;
            case ISO_TAG_CTTS: var = 8 * n; break;
            case ISO_TAG_STSZ: case ISO_TAG_STCO: var = 4 * n; break;
            case ISO_TAG_CO64: var = 8 * n; break;
            case ISO_TAG_STSS: var = 4 * k; break;
            case ISO_TAG_SDTP: var = n; break;
            default: break;
            }
            const INT own = tab[t].fixed + INT(var);
            tab[t].computed += own;
            S += UW(own);
            for (int p = tab[t].parent; p >= 0; p = tab[p].parent) tab[p].computed += own;
        }
    }
    for (UW i = 0; i < in.misc; i++) S += misc_trak_size(in, i);
    // The timecode track (its size is fixed) and the references to it from video and sound.
    if (in.timecode) S += TIMECODE_TRAK + 20 * (in.has_video + in.has_audio);
    if (in.has_audio) {
        const UW a = audio_count(in);
        // MOV adds the sound track's data handler.
        S += audio_stsd_size(in.m) + (audio_stsd_size(in.m) != 102 ? 20 : 20 + 4 * a) + 4 * a + (mov(in) ? 368 : 322);
    }
    return S;
}

// The movie box; calc_moov_size must have run (the container sizes come from it).
int put_moov(instance &in, const stream_io_ops *io, stream_handle *h)
{
    bw w(io, h);
    const UW tracks = in.has_video + in.has_audio + in.timecode + in.misc;
    uint64_t dur = video_duration(in);
    if (audio_duration_movie(in) > dur) dur = audio_duration_movie(in);
    const uint64_t moov = w.start("moov");
    put_mvhd(w, in, video_scale(in), dur, tracks + 1);
    udta(in, w);
    if (w.ok && in.has_video && video_trak(in, w) < 0) w.ok = false;
    if (w.ok && in.has_audio && audio_trak(in, w, in.has_video ? 2 : 1) < 0) w.ok = false;
    if (w.ok && in.timecode && put_timecode_trak(in, io, h, timecode_id(in)) < 0) w.ok = false;
    // Extra track i is track i + 3 with sound, else i + 2; one more after a timecode track.
    for (UW i = 0; w.ok && i < in.misc; i++)
        if (put_misc_trak(in, io, h, i, i + (in.has_audio ? 3 : 2) + in.timecode) < 0) w.ok = false;
    w.end(moov);
    if (!w.ok) {
        log_printf_module(pm, 1, COLOR_NONE, "%s_put_moov(): Detect write error.", moov_writer(in));
        in.m->error = 1;
        return -1;
    }
    return 0;
}

namespace {

// The generic media information header of a text or timecode track.
void gmin(bw &w)
{
    const uint64_t at = w.start_full("gmin", 0);
    w.u16(0x40).u16(0x8000).u16(0x8000).u16(0x8000).u32(0).end(at);
}
// One decoding-time run of n samples of `delta`, and every chunk holding `per_chunk` samples.
void one_run_tables(bw &w, UW n, UW delta, UW per_chunk)
{
    const uint64_t stts = w.start_full("stts", 0);
    w.u32(1).u32(n).u32(delta).end(stts);
    const uint64_t stsc = w.start_full("stsc", 0);
    w.u32(1).u32(1).u32(per_chunk).u32(1).end(stsc);
}

}  // namespace

// An extra data track: by the configured kind a text track (QuickTime text sample entry), an
// "sdsm" track with an "mp4s" entry, or a track of its own four-character type.
int put_misc_trak(instance &in, const stream_io_ops *io, stream_handle *h, UW i, UW id)
{
    fmt_media_ctx *m = in.m;
    bw w(io, h);
    const UW type = fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * i), n = in.cnt[misc_sz(i)];
    const uint64_t dur = uint64_t(n) * in.mdur[i];
    const uint64_t trak = w.start("trak");
    const uint64_t tkhd = w.start_full("tkhd", 3);
    w.u32(in.ctime).u32(in.mtime).u32(id).u32(0).u32(UW(dur)).u32(0).u32(0).u32(0xffff0000u);
    w.u16(0).u16(0);
    matrix(w, *fmt_mc_at(m, FMT_MV_ORIENT), 0, 0);
    w.u32(0).u32(0).end(tkhd);
    const uint64_t mdia = w.start("mdia");
    mdhd(w, in, video_scale(in), dur);
    const UW handler = in.misc_kind == 1 ? fcc("text") : in.misc_kind == 2 ? fcc("sdsm") : type;
    put_hdlr(w, mov(in) ? fcc("mhlr") : 0, handler, "Zelvarine EXT");
    const uint64_t minf = w.start("minf");
    if (in.misc_kind == 1) {
        const uint64_t gmhd = w.start("gmhd");
        gmin(w);
        const uint64_t text = w.start("text");
        w.u32(0x01000000u).zeros(12).u32(0x01000000u).zeros(12).u32(0x00400000u).end(text).end(gmhd);
    } else if (in.misc_kind == 2) {
        const uint64_t nmhd = w.start_full("nmhd", 0);
        w.u32(0).end(nmhd);
    }
    if (mov(in)) data_hdlr(w, "Zelvarine EXT");
    put_dinf(w, "alis");
    const uint64_t stbl = w.start("stbl");
    const uint64_t stsd = w.start_full("stsd", 0);
    w.u32(1);
    const uint64_t entry = w.start(in.misc_kind == 1 ? fcc("text") : in.misc_kind == 2 ? fcc("mp4s") : type);
    w.zeros(6).u16(1);
    if (in.misc_kind == 1) w.u32(0x6000).u32(1).zeros(6).zeros(16).u16(0).u16(0).u8(0).zeros(8).bytes("Geneva", 6);
    w.end(entry).end(stsd);
    one_run_tables(w, n, in.mdur[i], 1);
    const uint64_t stsz = w.start_full("stsz", 0);
    w.u32(0).u32(n);
    if (put_table(in, w, misc_sz(i), n) < 0) return -1;
    w.end(stsz);
    const uint64_t stco = w.start_full("stco", 0);
    w.u32(n);
    if (put_offsets(in, w, misc_off(i), n) < 0) return -1;
    w.end(stco);
    w.end(stbl).end(minf).end(mdia).end(trak);
    return w.ok ? 0 : -1;
}

// Kind 1 holds the text media header, kind 2 the 16-byte null media header, other kinds none.
UW misc_trak_size(const instance &in, UW i)
{
    return 8 * in.cnt[misc_sz(i)] + (in.misc_kind == 1 ? 483 : in.misc_kind == 2 ? 374 : 358) + (mov(in) ? 46 : 0);
}

// The timecode track: one 4-byte sample (the start frame number) lasting the whole video, in
// TIMECODE_TRAK bytes.
int put_timecode_trak(instance &in, const stream_io_ops *io, stream_handle *h, UW id)
{
    fmt_media_ctx *m = in.m;
    bw w(io, h);
    const uint64_t dur = video_duration(in);
    const UW scale = video_scale(in), t = tick(in), W = fmt_mc_u32(m, FMT_MV_DISP_W);
    const uint64_t trak = w.start("trak");
    const uint64_t tkhd = w.start_full("tkhd", 3);
    w.u32(in.ctime).u32(in.mtime).u32(id).u32(0).u32(UW(dur)).u32(0).u32(0).u32(0);
    w.u16(0).u16(0);
    matrix(w, *fmt_mc_at(m, FMT_MV_ORIENT), W, 16);
    w.u32(W << 16).u32(16u << 16).end(tkhd);
    const uint64_t mdia = w.start("mdia");
    mdhd(w, in, scale, dur);
    put_hdlr(w, fcc("mhlr"), fcc("tmcd"), "");
    const uint64_t minf = w.start("minf");
    const uint64_t gmhd = w.start("gmhd");
    gmin(w);
    const uint64_t tmcd = w.start("tmcd"), tcmi = w.start_full("tcmi", 1);
    w.u16(21).u16(0).u16(10).u16(0).u32(0).u32(0x0000ffffu).u32(0);
    w.u8(9).bytes("Helvetica", 9).end(tcmi).end(tmcd).end(gmhd);
    data_hdlr(w, "");
    put_dinf(w, "alis");
    const uint64_t stbl = w.start("stbl");
    const uint64_t stsd = w.start_full("stsd", 0);
    w.u32(1);
    const uint64_t entry = w.start("tmcd");
    w.zeros(6).u16(1).u32(0).u32(2).u32(scale).u32(t);
    w.u8(t ? (scale + t - 1) / t : 0).u8(0).end(entry).end(stsd);
    one_run_tables(w, 1, UW(dur), 1);
    const uint64_t stsz = w.start_full("stsz", 0);
    w.u32(4).u32(1).end(stsz);
    const uint64_t stco = w.start_full("stco", 0);
    w.u32(1).u32(in.tmcd_pos + in.head_size).end(stco);
    w.end(stbl).end(minf).end(mdia).end(trak);
    return w.ok ? 0 : -1;
}

}  // namespace iso
