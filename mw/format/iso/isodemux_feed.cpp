// The ISO demuxer's frame feeding: a sample's length-prefixed NAL units written in start-code
// form into the decoder's bit-stream ring, with the presentation-time NAL and the parameter sets
// in front of the pictures that need them, the end-of-stream NAL, sound and misc frames handed
// over one by one, and the dummy-player record. The ring is the player's (a `fmt_demux_sink`
// bound to the movie); its write position moves only after a whole frame is in it, so the
// decoder never sees half a frame.
#include <string.h>

#include "core/byteorder.h"
#include "isodemux_int.h"
#include "mw/format_api.h"
#include "mw/iso.h"

namespace isod {

namespace {


UB *put_mem(const void *src, UW n, UB *wp, fmt_demux_sink &s)
{
    return wp ? fmt_read_stream_mem(static_cast<const UB *>(src), n, wp, s.ring_start, s.ring_end) : nullptr;
}

}  // namespace

fmt_demux_sink *sink_of(fmt_media_ctx *m) { return ptr<fmt_demux_sink>(fmt_mc_u32(m, FMT_MV_AVI_SINK)); }

int ring_takes(const ctx &c, fmt_media_ctx *m, uint64_t need)
{
    fmt_demux_sink *s = sink_of(m);
    const uint64_t cap = s->ring_end > s->ring_start ? uint64_t(s->ring_end - s->ring_start) : 0;
    if (need + 32 > cap) {
        note("ISODEMUX: frame %u of %llu bytes does not fit the decoder ring of %llu", unsigned(c.vno),
             static_cast<unsigned long long>(need), static_cast<unsigned long long>(cap));
        m->error = 1;
        return -1;
    }
    return s->room(s->user) < need ? 0 : 1;
}

// Calls the dummy player's callback with the frame record, once the bytes are in the ring.
void dmyplyr_notify(ctx &c, UB *first, UB *start, UB *end)
{
    if (!c.dmyplyr_cb || !first || !start || !end) return;
    using cb = void (*)(void *, UB *, UB *, UB *);
    reinterpret_cast<cb>(static_cast<uintptr_t>(c.dmyplyr_cb))(&c.rec_kind, first, start, end);
}

// The sample's units (4-byte lengths) in start-code form at wp: the new write position, null
// when a length does not fit the sample or a read fails (error set).
UB *read_frame(ctx &c, fmt_media_ctx *m, UW size, UB *wp, fmt_demux_sink &s)
{
    const stream_io_ops *io = src_io(m);
    stream_handle *h = src_h(m);
    UW remaining = size;
    static const UB sc[4] = {0, 0, 0, 1};
    while (remaining && wp) {
        UB l[4];
        if (remaining < 4 || io->read(h, 4, l) != 4) {
            note("fmt_isodemux_read_frame():File IO failed..");
            break;
        }
        const UW len = rd_be32(l);
        if (len == 0 || len > remaining - 4) break;
        wp = put_mem(sc, 4, wp, s);
        if (!wp) break;
        UB *next = fmt_read_stream(io, h, wp, len, s.ring_start, s.ring_end);
        if (!next) break;
        wp = next;
        remaining -= len + 4;
    }
    if (remaining || !wp) {
        note("ISODEMUX read_frame(): Detected run time err when reading frame. vno %d, slice size %x, remained frm size %x, ptr %x",
             int(c.vno), unsigned(size), unsigned(remaining), unsigned(reinterpret_cast<uintptr_t>(wp)));
        m->error = 1;
        return nullptr;
    }
    return wp;
}

UB *put_hdr(const ctx &c, UB *wp, fmt_demux_sink &s)
{
    static const UB sc[4] = {0, 0, 0, 1};
    wp = put_mem(sc, 4, wp, s);
    wp = put_mem(c.sps, c.sps_len, wp, s);
    wp = put_mem(sc, 4, wp, s);
    return put_mem(c.pps, c.pps_len, wp, s);
}

// A picture into the ring: optionally the presentation-time NAL and the parameter sets, then
// the frame; the write position moves and the player hears of it. 0 or -1.
int feed_picture(ctx &c, fmt_media_ctx *m, UW size, uint64_t pts, UW type, bool headers, bool reverse, const char *who)
{
    fmt_demux_sink *s = sink_of(m);
    if (!s) return -1;
    UB *at = s->wp, *wp = at;
    UW total = size;
    if (headers) {
        const bool fields = *fmt_mc_at(m, ISODEMUX_MV_ITLC) == 1;
        UB nal[22];
        const uint64_t on_timeline = pts + fmt_mc_u64(m, ISODEMUX_MV_VDTS_OFF);
        if (fmt_put_pts_nal(m, 0, reverse, UB(fields ? c.N / 2 : c.N), fields ? c.M / 2 : c.M, on_timeline, nal) < 0) return -1;
        wp = put_hdr(c, put_mem(nal, sizeof nal, wp, *s), *s);
        total += c.sps_len + c.pps_len + 30;
    }
    wp = wp ? read_frame(c, m, size, wp, *s) : nullptr;
    if (!wp) {
        note("%s", who);
        m->error = 1;
        return -1;
    }
    c.rec_size_type = total << 8 | type;
    dmyplyr_notify(c, at, s->ring_start, s->ring_end);
    s->wp = wp;
    if (s->picture) s->picture(s->user, at, total, c.vno, type, pts);
    return 0;
}

int feed_idr(ctx &c, fmt_media_ctx *m, UW size, uint64_t pts, UW mode, UW speed)
{
    UW p, k, n, unused;
    key_bounds(c, c.key_no, &p, &k);
    key_bounds(c, c.key_no + 1, &unused, &n);
    UW M = c.M, N = c.N, vno = c.vno, frames = c.v_frames;
    if (*fmt_mc_at(m, ISODEMUX_MV_ITLC) == 1) p = (p + 1) >> 1, k = (k + 1) >> 1, n = (n + 1) >> 1, M /= 2, N /= 2, vno /= 2, frames /= 2;
    if (!M) M = 1;
    bool f = mode == 2 && speed < N;
    if (mode == 1) {
        const double D = fmt_mc_dbl(m, FMT_MV_FRAME_DUR_D);
        const uint64_t lower = u64_of(double(k ? k - 1 : 0) * D), upper = u64_of(double(uint64_t(k) + M) * D);
        const uint64_t t = pts - fmt_mc_u64(m, ISODEMUX_MV_FIRST_DTS);
        if (t < lower || t > upper) {
            note("ISODEMUX feed_idr(): pts %llu - vdts_off %llu exceeds bounding check. lower %llu, upper: %llu",
                 static_cast<unsigned long long>(pts), static_cast<unsigned long long>(fmt_mc_u64(m, ISODEMUX_MV_FIRST_DTS)),
                 static_cast<unsigned long long>(lower), static_cast<unsigned long long>(upper));
            note("ISODEMUX feed_idr(): M %u, N %u, nxt_idr_frmnum_p %u", unsigned(M), unsigned(N), unsigned(n));
            m->error = 1;
            return -1;
        }
    }
    if (fmt_mc_u32(m, ISODEMUX_MV_TRICK) == 0 && f) {
        if (((n - k) % M != 0 && k - vno - 1 <= N) ||
            ((k - p) % M != 0 && (k - vno - N == 2 || frames - vno - 1 <= N)) ||
            ((k - p) % M == 0 && (k - vno - (N + M) == 1 || frames - vno - M <= N)))
            f = false;
    }
    return feed_picture(c, m, size, pts, 1, true, f, "ISODEMUX feed_idr(): Detect error in read frame");
}

int feed_i(ctx &c, fmt_media_ctx *m, UW size, uint64_t pts, UW mode, UW speed)
{
    UW p, k, n, unused;
    key_bounds(c, c.key_no, &p, &k);
    key_bounds(c, c.key_no + 1, &unused, &n);
    UW M = c.M, N = c.N, vno = c.vno, frames = c.v_frames;
    if (*fmt_mc_at(m, ISODEMUX_MV_ITLC) == 1) k = (k + 1) >> 1, n = (n + 1) >> 1, M /= 2, N /= 2, vno /= 2, frames /= 2;
    if (!M) M = 1;
    const char *who = "ISODEMUX feed_i(): Detect error in read frame";
    if (fmt_mc_u32(m, ISODEMUX_MV_TRICK) == 0) {
        bool f = mode == 2 && speed < N;
        if (k - vno - (N + M) == 1 || n - vno - (N + M) == 1 || ((n - k) % M != 0 && k - vno - 1 <= N) || frames - vno - M <= N)
            f = false;
        return feed_picture(c, m, size, pts, 2, true, f, who);
    }
    if (mode == 1 && speed == N && fmt_mc_u32(m, FMT_MV_WIDTH) == 1920) return feed_picture(c, m, size, pts, 2, true, false, who);
    return feed_picture(c, m, size, pts, 2, false, false, who);
}

int feed_p_b(ctx &c, fmt_media_ctx *m, UW size, UW type)
{
    return feed_picture(c, m, size, v_pts(c, c.vno), type, false, false, "ISODEMUX feed_p_b(): Detect error in read frame");
}

int put_eos(ctx &c, fmt_media_ctx *m)
{
    fmt_demux_sink *s = sink_of(m);
    if (!s) return -1;
    static const UB eos[5] = {0, 0, 0, 1, 0x0a};
    UB *at = s->wp, *wp = put_mem(eos, sizeof eos, at, *s);
    if (!wp) return -1;
    s->wp = wp;
    if (s->picture) s->picture(s->user, at, sizeof eos, c.vno, AVI_PIC_EOS, 0);
    return 0;
}

// One sound frame from the source stream's position: the bytes fed, 0 when the descriptor ring
// is full, -1 on a failure.
int feed_a(ctx &c, fmt_media_ctx *m, UW size, bool eos)
{
    fmt_demux_sink *s = sink_of(m);
    if (!s || !s->audio || size > SCRATCH_BYTES) return -1;
    if (size && src_io(m)->read(src_h(m), size, c.scratch) != int(size)) {
        note("fmt_isodemux_feed_a(): File IO failed..");
        m->error = 1;
        return -1;
    }
    const UW ano = fmt_mc_u32(m, ISODEMUX_MV_ANO);
    const uint64_t t = fmt_mc_u64(m, FMT_MV_ANEXT);
    if (s->audio(s->user, eos ? 0xffffffffu : ano, c.scratch, size, t) != 0) return 0;
    c.rec_kind = 0, c.rec_frame = ano, c.rec_time = t, c.rec_size_type = size << 8;
    dmyplyr_notify(c, c.scratch, c.scratch, c.scratch + SCRATCH_BYTES);
    return int(size) + (size ? 0 : 1);
}

// The sound's end: offered until the descriptor ring takes it, for a bounded time (the audio
// decoder task has to run to free an entry).
int feed_audio_eos(ctx &c, fmt_media_ctx *m)
{
    for (int tries = 0; tries < 200; tries++) {
        const int r = feed_a(c, m, 0, true);
        if (r != 0) return r < 0 ? (note("ISODEMUX feed_audio_eos(): cannot feed audio"), -1) : 0;
        dly_tsk(1);
    }
    note("ISODEMUX feed_audio_eos(): cannot feed audio");
    return -1;
}

// One misc sample from the source stream's position (a "text" sample without its 16-bit length):
// 1 when taken, 0 when the track's descriptor ring is full, -1 on a failure.
int feed_misc(ctx &c, fmt_media_ctx *m, UW k, UW size)
{
    fmt_demux_sink *s = sink_of(m);
    if (!s || !s->misc || size > SCRATCH_BYTES) return -1;
    if (size && src_io(m)->read(src_h(m), size, c.scratch) != int(size)) {
        note("fmt_demux_feed_misc(): File IO failed..");
        m->error = 1;
        return -1;
    }
    const bool text = fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * k) == fcc("text") && size >= 2;
    return s->misc(s->user, k, c.mno[k], c.scratch + (text ? 2 : 0), size - (text ? 2 : 0), c.mtime[k]) != 0 ? 0 : 1;
}

}  // namespace isod
