// The MSMP4 writers: the head of an MSNV-branded MP4 (file type and PROF profile box) and its
// movie box, written from a finished recording's description and the ISO muxer's sample tables.
// Video is in chunks of one GOP, sound AAC; every track carries a USMT metadata box. The file
// editor writes this head when it divides such a file; the flavours answer their index query
// with the estimate below.
#include <string.h>

#include "core/print.h"
#include "isomux_int.h"
#include "iso_writer.h"
#include "mw/format_api.h"

namespace iso {

namespace {

// The extended type of the "uuid" boxes: their name, then these 12 bytes.
constexpr UB UUID_TAIL[12] = {0x21, 0xd2, 0x4f, 0xce, 0xbb, 0x88, 0x69, 0x5c, 0xfa, 0xc9, 0xc7, 0x40};
void uuid(bw &w, UW size, const char *name) { w.u32(size).four("uuid").four(name).bytes(UUID_TAIL, 12); }

// What the boxes are computed from.
struct msnv {
    const fmt_media_ctx *m;
    bool sound;
    UW W, H, Ts, Tk, F, M, N, I, goff;
    UW ch, rate, spf;
    UW vf, af, keys;
    UW delta;              // one frame in F units
    uint64_t Dv, Da;       // durations in F units
    UW runs[3][2];         // video sample-to-chunk entries {first chunk, samples per chunk}
    UW nruns, chunks;      // and the GOP chunks they describe
};

// One chunk per GOP; with the GOP-offset flag the first GOP is M - 1 frames shorter.
void gop_chunks(msnv &x)
{
    const UW N = x.N ? x.N : (x.vf ? x.vf : 1);
    const UW first = x.goff && x.M > 1 && N > x.M - 1 ? N - (x.M - 1) : N;
    x.nruns = 0, x.chunks = 0;
    if (x.vf == 0) return;
    if (x.vf <= first) {
        x.runs[x.nruns][0] = 1, x.runs[x.nruns++][1] = x.vf, x.chunks = 1;
        return;
    }
    const UW q = (x.vf - first) / N, r = (x.vf - first) % N;
    x.runs[x.nruns][0] = 1, x.runs[x.nruns++][1] = first;
    if (q && N != first) x.runs[x.nruns][0] = 2, x.runs[x.nruns++][1] = N;
    if (r) x.runs[x.nruns][0] = 2 + q, x.runs[x.nruns++][1] = r;
    x.chunks = 1 + q + (r ? 1 : 0);
}

msnv describe(const instance &in, const fmt_media_ctx *m)
{
    msnv x{};
    x.m = m;
    x.sound = fmt_mc_u32(m, FMT_MV_AUDIO_TAG) != 0;
    x.W = fmt_mc_u32(m, FMT_MV_DISP_W), x.H = fmt_mc_u32(m, FMT_MV_DISP_H);
    x.Ts = fmt_mc_u32(m, FMT_MV_SCALE), x.Tk = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
    x.F = fmt_mc_u32(m, FMT_MV_FILE_SCALE) ? fmt_mc_u32(m, FMT_MV_FILE_SCALE) : x.Ts;
    x.M = fmt_mc_u16(m, FMT_MV_GOP_M), x.N = fmt_mc_u16(m, FMT_MV_GOP_N), x.I = fmt_mc_u32(m, FMT_MV_IDR);
    x.goff = fmt_mc_u32(m, FMT_MV_GOP_OFFSET) == 1;
    x.ch = fmt_mc_u32(m, FMT_MV_AUDIO_CH), x.rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE);
    // The sound's own frame length (AAC: 1024 samples).
    x.spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF) ? fmt_mc_u16(m, FMT_MV_AUDIO_SPF) : 1024;
    x.vf = video_count(in), x.af = x.sound ? audio_count(in) : 0;
    // Key frames are computed from the GOP, so with a single IDR there is one.
    x.keys = x.N && x.I ? in.cnt[T_KEY] : (in.cnt[T_KEY] ? 1 : 0);
    x.delta = x.Ts ? UW(uint64_t(x.Tk) * x.F / x.Ts) : 0;
    x.Dv = x.Ts ? uint64_t(x.vf) * x.Tk * x.F / x.Ts : 0;
    x.Da = x.sound && x.rate ? uint64_t(x.af) * x.spf * x.F / x.rate : 0;
    gop_chunks(x);
    return x;
}

bool four_by_three(const fmt_media_ctx *m) { return fmt_mc_u16(m, FMT_MV_PAR_X) * 3u == fmt_mc_u16(m, FMT_MV_PAR_Y) * 4u && fmt_mc_u16(m, FMT_MV_PAR_Y); }
UW stts_size(const instance &in, const msnv &x) { return in.stts_per_frame ? 8 * x.vf + 16 : 24; }
UW astsc_count(const instance &in) { return in.astsc_n ? in.astsc_n : 1; }
UW extras_size(const instance &in, const fmt_media_ctx *m)
{
    return (*fmt_mc_at(const_cast<fmt_media_ctx *>(m), FMT_MV_360) ? 95 : 0) +
           (*fmt_mc_at(const_cast<fmt_media_ctx *>(m), FMT_MV_VERTICAL) ? 93 : 0) + (in.dds ? in.dds_len + 24 : 0);
}

UW moov_size(const instance &in, const msnv &x)
{
    const UW S = in.sps_len + in.pps_len, T = stts_size(in, x), Q = 16 + 12 * x.nruns;
    UW size = S + T + Q + 4 * (x.vf + x.keys + in.cnt[T_VOFF]) + 8 * in.cnt[T_CTTS] + extras_size(in, x.m) + 657;
    if (x.sound) size += 4 * (x.af + in.cnt[T_AOFF]) + 12 * astsc_count(in) + 515;
    return size;
}

// In a 6006-tick recording the movie header and track headers count in 90 kHz.
bool triple(const msnv &x) { return x.Tk == 6006; }

void usmt_track(bw &w)
{
    uuid(w, 52, "USMT");
    w.u32(28).four("MTDT").u16(1).u16(18).u32(10).u16(0x55c4).u16(0).u32(1).u32(0);
}
void mdhd(bw &w, const instance &in, UW scale, uint64_t dur)
{
    w.full(32, "mdhd", 0).u32(in.ctime).u32(in.mtime).u32(scale).u32(UW(dur)).u16(0x55c4).u16(0);
}
void edts(bw &w, uint64_t seg, UW media_time)
{
    w.u32(36).four("edts").full(28, "elst", 0).u32(1).u32(UW(seg)).u32(media_time).u16(1).u16(0);
}

void video_stbl(instance &in, bw &w, const msnv &x)
{
    const fmt_media_ctx *m = x.m;
    const uint64_t stbl = w.start("stbl");
    w.full(in.sps_len + in.pps_len + (in.dds ? in.dds_len + 24 : 0) + 121, "stsd", 0).u32(1);
    const uint64_t avc1 = w.start("avc1");
    w.zeros(6).u16(1).u16(0).u16(0).zeros(12).u16(x.W).u16(x.H);
    w.u32(0x480000u).u32(four_by_three(m) ? 0x600000u : 0x480000u).u32(0).u16(1);
    w.u8(10).bytes("AVC Coding", 10).zeros(21).u16(24).u16(0xffff);
    w.u32(19 + in.sps_len + in.pps_len).four("avcC").u8(1).u8(0x4d);
    if (x.H == 1080 || x.H == 720) w.u8(0x00).u8(0x28);
    else if (x.H == 480) w.u8(0x40).u8(0x1e);
    else w.u8(0x40).u8(0x15);
    w.u8(0xff).u8(0xe1).u16(in.sps_len).bytes(in.sps, in.sps_len).u8(1).u16(in.pps_len).bytes(in.pps, in.pps_len);
    if (in.dds) {
        uuid(w, in.dds_len + 24, "3DDS");
        w.bytes(in.dds, in.dds_len);
    }
    w.end(avc1);
    if (in.stts_per_frame) {
        w.full(16 + 8 * x.vf, "stts", 0).u32(x.vf);
        for (UW i = 0; i < x.vf && w.ok; i++) w.u32(1).u32(x.delta);
    } else {
        w.full(24, "stts", 0).u32(1).u32(x.vf).u32(x.delta);
    }
    w.full(16 + 8 * in.cnt[T_CTTS], "ctts", 0).u32(in.cnt[T_CTTS]);
    if (put_table(in, w, T_CTTS, in.cnt[T_CTTS]) < 0)
        log_printf_module(pm, 1, COLOR_NONE, "fmt_msmp4mux_put_ctts(): Detected index read error.");
    w.full(16 + 12 * x.nruns, "stsc", 0).u32(x.nruns);
    for (UW i = 0; i < x.nruns; i++) w.u32(x.runs[i][0]).u32(x.runs[i][1]).u32(1);
    w.full(20 + 4 * x.vf, "stsz", 0).u32(0).u32(x.vf);
    put_table(in, w, T_VSZ, x.vf);
    w.full(16 + 4 * in.cnt[T_VOFF], "stco", 0).u32(in.cnt[T_VOFF]);
    put_offsets(in, w, T_VOFF, in.cnt[T_VOFF]);
    // The key frames follow from the GOP: 1, then every N x I frames (the first GOP shorter).
    const UW step = x.N * x.I;
    w.full(16 + 4 * x.keys, "stss", 0).u32(x.keys);
    for (UW k = 0, at = 1; k < x.keys && w.ok; k++) {
        w.u32(at);
        at = k == 0 && x.goff ? step - x.M + 2 : at + step;
    }
    w.end(stbl);
}

int video_trak(instance &in, bw &w, const msnv &x)
{
    const uint64_t trak = w.start("trak");
    put_tkhd(w, in, 1, triple(x) ? 3 * x.Dv : x.Dv, false);
    edts(w, triple(x) ? 3 * x.Dv : x.Dv, x.delta);
    const uint64_t mdia = w.start("mdia");
    mdhd(w, in, x.F, x.Dv);
    put_hdlr(w, 0, fcc("vide"), "Video Media Handler");
    const uint64_t minf = w.start("minf");
    w.full(20, "vmhd", 1).u32(0).u32(0);
    put_dinf(w, "url ");
    video_stbl(in, w, x);
    w.end(minf).end(mdia);
    usmt_track(w);
    w.end(trak);
    if (!w.ok) log_printf_module(pm, 1, COLOR_NONE, "fmt_msmp4mux_put_video_trak(): Detect write error.");
    return w.ok ? 0 : -1;
}

int audio_trak(instance &in, bw &w, const msnv &x)
{
    const uint64_t trak = w.start("trak");
    put_tkhd(w, in, 2, triple(x) ? 3 * x.Da : x.Da, true);
    edts(w, triple(x) ? 3 * x.Da : x.Da, 0);
    const uint64_t mdia = w.start("mdia");
    mdhd(w, in, x.rate, uint64_t(x.af) * x.spf);
    put_hdlr(w, 0, fcc("soun"), "Sound Media Handler");
    const uint64_t minf = w.start("minf");
    w.full(16, "smhd", 0).u32(0);
    put_dinf(w, "url ");
    const uint64_t stbl = w.start("stbl");
    // The decoder configuration of the sound as recorded (AAC LC at its own rate and channels).
    w.full(91, "stsd", 0).u32(1).u32(75).four("mp4a").zeros(6).u16(1).u32(0).u32(0);
    w.u16(x.ch).u16(16).u16(0).u16(0).u32(x.rate << 16);
    w.full(39, "esds", 0).u8(3).u8(0x19).u16(0).u8(0);
    w.u8(4).u8(0x11).u8(0x40).u8(0x15).u8(0).u16(0x0600).u32(128000).u32(128000);
    w.u8(5).u8(2).u16(fmt_aac_config(x.rate, x.ch)).u8(6).u8(1).u8(2);
    w.full(24, "stts", 0).u32(1).u32(x.af).u32(x.spf);
    w.full(16 + 12 * astsc_count(in), "stsc", 0).u32(astsc_count(in));
    if (in.astsc_n) w.bytes(in.astsc, 12 * in.astsc_n);
    else w.u32(1).u32(1).u32(1);
    w.full(20 + 4 * x.af, "stsz", 0).u32(0).u32(x.af);
    put_table(in, w, T_ASZ, x.af);
    w.full(16 + 4 * in.cnt[T_AOFF], "stco", 0).u32(in.cnt[T_AOFF]);
    put_offsets(in, w, T_AOFF, in.cnt[T_AOFF]);
    w.end(stbl).end(minf).end(mdia);
    usmt_track(w);
    w.end(trak);
    if (!w.ok) log_printf_module(pm, 1, COLOR_NONE, "fmt_msmp4mux_put_audio_trak(): Detect write error.");
    return w.ok ? 0 : -1;
}

// The two optional movie-level USMT boxes: a title and one metadata entry each.
void usmt_movie(bw &w, UW type, const char *title, bool mode_byte, UW mode)
{
    uuid(w, mode_byte ? 95 : 93, "USMT");
    w.u32(46).four("MTDF").u16(1).u16(36).u32(type).u16(0x15c7).u16(1);
    for (int i = 0; i < 13; i++) w.u16(i < 12 ? UB(title[i]) : 0);
    w.u32(mode_byte ? 25 : 23).four("MTDT").u16(1).u16(mode_byte ? 15 : 13).u32(type).u16(0xd5c4).u16(0).u16(0x100).u8(1);
    if (mode_byte) w.u16(mode);
}

}  // namespace

}  // namespace iso

using iso::bw;
using iso::fcc;

extern "C" int fmt_msmp4mux_put_header(fmt_media_ctx *m, const stream_io_ops *io, stream_handle *h, uint32_t minor)
{
    if (!m || !io || !h) return -1;
    bw w(io, h);
    const bool sound = fmt_mc_u32(m, FMT_MV_AUDIO_TAG) != 0;
    const UW W = fmt_mc_u32(m, FMT_MV_DISP_W), H = fmt_mc_u32(m, FMT_MV_DISP_H);
    const UW Ts = fmt_mc_u32(m, FMT_MV_SCALE), Tk = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
    const UW br = fmt_mc_u32(m, FMT_MV_BITRATE);
    w.u32(28).four("ftyp").four("MSNV").u32(minor).four("MSNV").four("mp42").four("isom");
    iso::uuid(w, sound ? 148 : 104, "PROF");
    w.u32(0).u32(sound ? 3 : 2);
    w.u32(20).four("FPRF").u32(0).u32(0).u32(0);
    if (sound)
        w.u32(44).four("APRF").u32(0).u32(2).four("mp4a").u32(0x229).u32(0).u32(0x80).u32(0x80)
            .u32(fmt_mc_u32(m, FMT_MV_AUDIO_RATE)).u32(fmt_mc_u32(m, FMT_MV_AUDIO_CH));
    const bool hd = H == 1080 || H == 720, vga = W == 640 && H == 480;
    w.u32(52).four("VPRF").u32(0).u32(1).four("avc1");
    w.u32(hd ? 0x014d0028u : vga ? 0x014d401eu : 0x014d4015u);
    w.u32(fmt_mc_u32(m, FMT_MV_VIDEO_OPT) ? 0x000a0002u : 0x00020002u);
    if (W == 480 && H == 270 && !hd) w.u32(768).u32(4000);
    else w.u32(br >> 10).u32(hd ? 16000 : vga ? 10000 : 4000);
    const UW rate = Tk / 3 ? UW((uint64_t(Ts / 3) << 16) / (Tk / 3)) : 0;
    w.u32(rate).u32(rate).u32(W << 16 | (H & 0xffff));
    const bool four3 = iso::four_by_three(m);
    w.u16(four3 ? 4 : 1).u16(four3 ? 3 : 1);
    if (!w.ok) {
        log_printf_module(iso::pm, 1, COLOR_NONE, "fmt_msmp4mux_put_uuid_PROF(): Detect write error.");
        log_printf_module(iso::pm, 1, COLOR_NONE, "fmt_msmp4mux_put_header(): Detect write error.");
        m->error = 1;
        return -1;
    }
    return 0;
}

extern "C" uint32_t fmt_msmp4mux_moov_size(void *instance, const fmt_media_ctx *m)
{
    if (!instance || !m) return 0;
    const iso::instance &in = *static_cast<iso::instance *>(instance);
    return iso::moov_size(in, iso::describe(in, m));
}

extern "C" int fmt_msmp4mux_put_moov(void *instance, fmt_media_ctx *m, const stream_io_ops *io, stream_handle *h,
                                     uint32_t size)
{
    if (!instance || !m || !io || !h) return -1;
    iso::instance &in = *static_cast<iso::instance *>(instance);
    const iso::msnv x = iso::describe(in, m);
    const UW need = iso::moov_size(in, x);
    // The GOP chunks must be the chunk offsets given, and the space either fits the boxes exactly
    // or leaves room for a "free" box after them.
    if (x.chunks != in.cnt[iso::T_VOFF] || size < need || (size > need && size < need + 8)) {
        log_printf_module(iso::pm, 1, COLOR_NONE, "fmt_msmp4mux_put_moov(): %u bytes for a %u-byte box, %u chunks of %u",
                          unsigned(size), unsigned(need), unsigned(in.cnt[iso::T_VOFF]), unsigned(x.chunks));
        return -1;
    }
    bw w(io, h);
    const bool three = iso::triple(x);
    const uint64_t dur = x.Dv > x.Da ? x.Dv : x.Da;
    w.u32(size).four("moov");
    iso::put_mvhd(w, in, three ? 90000 : x.F, three ? 3 * dur : dur, 3);
    if (w.ok && iso::video_trak(in, w, x) < 0) w.ok = false;
    if (w.ok && x.sound && iso::audio_trak(in, w, x) < 0) w.ok = false;
    if (*fmt_mc_at(m, FMT_MV_360)) iso::usmt_movie(w, 0x10010001u, "360-panorama", true, *fmt_mc_at(m, FMT_MV_360_MODE));
    if (*fmt_mc_at(m, FMT_MV_VERTICAL)) iso::usmt_movie(w, 0x10010002u, "Vertical-Rec", false, 0);
    if (size > need) w.u32(size - need).four("free").zeros(size - need - 8);
    if (!w.ok) {
        log_printf_module(iso::pm, 1, COLOR_NONE, "fmt_msmp4mux_put_moov(): Detect write error.");
        m->error = 1;
        return -1;
    }
    return 0;
}

// Unsigned 32-bit arithmetic throughout, as the index query's callers compute it.
extern "C" uint32_t fmt_msmp4mux_index_estimate(const uint32_t *w)
{
    if (!w) return ~0u;
    const uint32_t g = w[0] >> 13;
    if (g == 0 || (w[8] && w[1] == 0)) {
        log_printf_module(iso::pm, 1, COLOR_NONE, "fmt_msmp4mux_index_estimate(): no period or sound frame size");
        return ~0u;
    }
    const uint32_t u = w[9] / g, v = u + u / 8;
    const uint32_t A = w[8] == 0 ? 0
                                 : (8 * (w[3] > 1 ? 2 : 1) + 12) * v * ((w[2] + w[1] / 2) / w[1]) +
                                       v * ((w[7] + 512) >> 10) * 8 + 14336;
    return g * 8 + A / 512;
}
