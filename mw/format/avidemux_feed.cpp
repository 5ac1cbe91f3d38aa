// The AVI demuxer's feeds: frames read from the file into the decoder's video ring (with the
// private PTS NAL before I and IDR pictures and end-of-sequence NALs where a GOP is cut off)
// and sound and misc chunks handed to the sink, for normal playback, fast forward and
// backward, thumbnails, audio resumption and the time search.
#include <string.h>

#include "avidemux_int.h"
#include "mw/format_api.h"

namespace avid {

namespace {

constexpr UW NAL_ROOM = 27;   // the PTS NAL and an end-of-sequence NAL
const UB eos_nal[5] = {0, 0, 0, 1, 0x0a};
constexpr UW FAR = 0xffffffffu;

UW gop_m(const entry &e) { return fmt_mc_u16(e.m, FMT_MV_GOP_M) ? fmt_mc_u16(e.m, FMT_MV_GOP_M) : 1; }
UW gop_n(const entry &e) { return fmt_mc_u16(e.m, FMT_MV_GOP_N); }
UW vdur(const entry &e) { return fmt_mc_u32(e.m, FMT_MV_FRAME_DUR); }

// Key frames: the table's entries; without one (Motion JPEG) every frame is a key frame.
UW nkeys(const entry &e) { return e.priv ? e.kcount : e.vframes; }
UW key_at(const entry &e, UW j) { return e.priv ? e.keys[j] - 1 : j; }
int key_before(const entry &e, UW f) { return e.priv ? key_index_at_or_before(e, f) : int(f); }

bool is_intra(UW kind) { return kind == AVI_PIC_IDR || kind == AVI_PIC_I; }

UB *put(entry &e, const UB *src, UW n)
{
    fmt_demux_sink *s = e.sink;
    UB *p = fmt_read_stream_mem(src, n, s->wp, s->ring_start, s->ring_end);
    if (p) s->wp = p;
    return p;
}

int put_eos(entry &e, UW f)
{
    if (e.mjpeg) return 0;
    UB *at = e.sink->wp;
    if (!put(e, eos_nal, sizeof eos_nal)) return -1;
    e.sink->picture(e.sink->user, at, sizeof eos_nal, f, AVI_PIC_EOS, 0);
    return 0;
}

// Picture f (inside the window) into the ring: 1 fed, 0 no room (nothing written), -1 failure.
int feed_picture(entry &e, UW f, bool closing, bool bounds, const char *who)
{
    const UW size = size_of(e, f), kind = kind_of(e, f), pos = e.vpos[f - e.w0];
    const uint64_t pts = e.vpts[f - e.w0];
    fmt_demux_sink *s = e.sink;
    // A picture the ring can never hold would stall playback: the file is not playable here.
    if (uint64_t(size) + NAL_ROOM > uint64_t(s->ring_end - s->ring_start)) {
        note("AVIDEMUX %s(): vsize %d does not fit the ring. vno %d", who, int(size), int(f));
        return -1;
    }
    if (s->room(s->user) < size + NAL_ROOM) return 0;
    if (uint64_t(pos) + size > e.fsize) {
        note("AVIDEMUX %s(): cpos %d + vsize %d > fsize %d. vno %d", who, int(pos), int(size), int(e.fsize), int(f));
        return -1;
    }
    const UW M = gop_m(e), dur = vdur(e);
    if (bounds && kind == AVI_PIC_IDR && e.priv) {
        const uint64_t lo = uint64_t(f) * dur, hi = uint64_t(f + 1 + M) * dur;
        if (pts < lo || pts > hi) {
            note("AVIDEMUX feed_idr(): pts %llu - vdts_off %llu exceeds bounding check. lower %llu, upper: %llu",
                 (unsigned long long)(pts + e.time_off), (unsigned long long)e.time_off, (unsigned long long)lo,
                 (unsigned long long)hi);
            note("AVIDEMUX feed_idr(): M %u, N %u, nxt_idr_frmnum_p %u", unsigned(M), unsigned(gop_n(e)), unsigned(f + 1));
            return -1;
        }
    }
    UB *at = s->wp;
    if (is_intra(kind) && !e.mjpeg) {
        UB nal[22];
        if (fmt_put_pts_nal(e.m, closing, 0, UB(M), gop_n(e), pts, nal) < 0 || !put(e, nal, sizeof nal)) return -1;
    }
    UB *p = nullptr;
    if (e.io->seek(e.h, pos, 0) >= 0) p = fmt_read_stream(e.io, e.h, s->wp, size, s->ring_start, s->ring_end);
    if (!p) {
        s->wp = at;
        note("AVIDEMUX %s(): Detect error in read frame", who);
        return -1;
    }
    s->wp = p;
    const UW total = UW(p >= at ? p - at : (s->ring_end - at) + (p - s->ring_start));
    s->picture(s->user, at, total, f, kind, pts);
    return 1;
}

// An audio frame or misc sample (index i of stream `stream`) to the sink: 1 taken, 0 no slot.
int feed_side(entry &e, int stream, UW i)
{
    if (ensure_side(e, stream, i) < 0) return -1;
    const side_win &w = stream == 1 ? e.aw : e.mw[stream - 2];
    const UW pos = w.pos[i - w.first], size = w.size[i - w.first];
    const UW cap = 8 * (w.cap > WIN ? w.cap : WIN);
    if (uint64_t(pos) + size > e.fsize || size > cap) {
        note(stream == 1 ? "AVIDEMUX forward(): cpos %d + asize %d > fsize %d. ano %d"
                         : "fmt_avidemux_backward_misc(): (mpos %x + msize %x) > p_movie->fsize %x %d",
             int(pos), int(size), int(e.fsize), int(i));
        return -1;
    }
    if (e.io->seek(e.h, pos, 0) < 0 || e.io->read(e.h, size, e.scratch) != int(size)) {
        note(stream == 1 ? "AVIDEMUX forward(): cannot feed audio" : "AVIDEMUX forward(): cannot feed misc");
        return -1;
    }
    fmt_demux_sink *s = e.sink;
    int r;
    if (stream == 1) {
        r = s->audio ? s->audio(s->user, i, e.scratch, size, audio_start(e) + ((uint64_t(i) * e.adur_fx) >> 24)) : 0;
    } else {
        const UW k = UW(stream - 2);
        r = s->misc ? s->misc(s->user, k, i, e.scratch, size, (uint64_t(i) * e.mdur_fx[k]) >> 24) : 0;
    }
    return r == 1 ? 0 : r < 0 ? -1 : 1;
}

uint64_t side_pos(entry &e, int stream, UW i, UW total)
{
    if (i >= total) return FAR;
    if (ensure_side(e, stream, i) < 0) {
        e.error = 1;   // an index that cannot be loaded ends playback with an error, not quietly
        return FAR;
    }
    const side_win &w = stream == 1 ? e.aw : e.mw[stream - 2];
    return w.pos[i - w.first];
}

// The P and B pictures fed at speed s.
bool speed_allows(entry &e, UW level, UW s)
{
    const UW counter = e.pb_count++;
    const UW M = gop_m(e), hier = fmt_mc_u16(e.m, FMT_MV_GOP_HIER);
    if (!hier) return counter % s == 0 && M >= s;
    if (M < s) return false;
    int log2s = 0;
    while ((1u << (log2s + 1)) <= s) log2s++;
    return int(level) <= int(hier / 32) - 1 - log2s;
}

// Whether the forward feed puts picture f in (and moves the first-GOP state).
bool wanted_forward(entry &e, UW f, UW s)
{
    const UW kind = kind_of(e, f), level = (e.vsk[f - e.w0] >> 26) & 3;
    const int j = key_before(e, f);
    const UW n = j < 0 ? f : f - key_at(e, UW(j)), M = gop_m(e);
    switch (kind) {
    case AVI_PIC_IDR: e.gop_state = e.gop_state < 2 ? UB(e.gop_state + 1) : 2; return true;
    case AVI_PIC_I: return gop_n(e) >= s;
    case AVI_PIC_P:
        if (e.gop_state == 1 && level == 0) e.gop_state = 2;
        else if (e.gop_state < 2 && n >= M) return false;
        return speed_allows(e, level, s);
    case AVI_PIC_B:
        if (e.gop_state < 2 && n >= M) return false;
        return speed_allows(e, level, s);
    default: note("AVIDEMUX forward(): no such frame type %d", int(kind)); return false;
    }
}

// Video, sound and every misc stream fed to their ends.
bool all_ended(const entry &e)
{
    for (UW k = 0; k < e.misc; k++)
        if (e.mno[k] < e.msamples[k]) return false;
    return e.vnext == ENDED && e.anext == ENDED;
}

void video_end(entry &e, bool also_audio)
{
    e.vnext = ENDED;
    note("AVIDEMUX forward(): video end, vno %d", int(e.vno));
    if (also_audio) {
        e.anext = ENDED;
        note("AVIDEMUX forward(): AVIDEMUX_FORWARD_V, audio end, ano %d", int(e.ano));
    }
}

// Frames in file order (video, and with read mode 1 sound), misc samples by their step.
int forward(entry &e, UW rm, UW s, UW count)
{
    UW fed = 0;
    const bool eos_each = s == gop_n(e) && fmt_mc_u32(e.m, FMT_MV_WIDTH) == 1920;
    if (rm == 2) e.anext = ENDED;
    while (fed < count) {
        uint64_t best = FAR;
        int pick = -1;   // 0 video, 1 audio, 2 + k misc
        if (rm == 1 && e.anext != ENDED) {
            best = side_pos(e, 1, e.ano, e.aframes);
            if (best != FAR) pick = 1;
        }
        if (e.vnext != ENDED) {
            if (ensure(e, e.vno, false) < 0) {
                note("AVIDEMUX forward(): Cannot fw load v");
                return -1;
            }
            if (e.vpos[e.vno - e.w0] < best) best = e.vpos[e.vno - e.w0], pick = 0;
        }
        for (UW k = 0; k < e.misc; k++) {
            const uint64_t p = side_pos(e, int(2 + k), e.mno[k], e.msamples[k]);
            if (p < best) best = p, pick = int(2 + k);
        }
        if (e.error) return -1;
        if (pick < 0) break;
        if (pick == 0) {
            const UW f = e.vno;
            if (wanted_forward(e, f, s)) {
                const int next = key_before(e, f) + 1;
                const bool closing = UW(next) >= nkeys(e);
                const int r = feed_picture(e, f, closing, s == 1, "forward");
                if (r <= 0) {
                    if (kind_of(e, f) == AVI_PIC_IDR && e.gop_state) e.gop_state--;
                    return r < 0 ? -1 : int(fed);
                }
                fed++;
                if (eos_each && kind_of(e, f) == AVI_PIC_IDR && put_eos(e, f) < 0) return -1;
            }
            if (++e.vno >= e.vframes) {
                if (!eos_each && put_eos(e, f) < 0) return -1;
                video_end(e, rm == 2);
            }
        } else if (pick == 1) {
            const int r = feed_side(e, 1, e.ano);
            if (r <= 0) return r < 0 ? -1 : int(fed);
            if (++e.ano >= e.aframes) {
                note("audio end");
                e.anext = ENDED;
            }
        } else {
            const UW k = UW(pick - 2);
            const UW step = UW(((e.vdur_fx * s) / (e.mdur_fx[k] ? e.mdur_fx[k] : 1)) >> 24) + 1;
            if (e.mno[k] % step == 0) {
                const int r = feed_side(e, pick, e.mno[k]);
                if (r <= 0) return r < 0 ? -1 : int(fed);
            }
            if (++e.mno[k] >= e.msamples[k]) note("misc[%u] end", unsigned(k));
        }
        if (all_ended(e)) break;
    }
    return int(fed);
}

// The misc samples whose time lies in frames [a, b).
int misc_span(entry &e, UW a, UW b)
{
    for (UW k = 0; k < e.misc; k++) {
        if (!e.mdur_fx[k]) continue;
        UW i = UW((uint64_t(a) * e.vdur_fx + e.mdur_fx[k] - 1) / e.mdur_fx[k]);
        for (; i < e.msamples[k] && ((uint64_t(i) * e.mdur_fx[k]) / e.vdur_fx) < b; i++) {
            const int r = feed_side(e, int(2 + k), i);
            if (r <= 0) return r;
        }
    }
    return 1;
}

// IDR pictures only, jumping `gap` key frames forward after each.
int idr_forward(entry &e, UW s, UW count)
{
    const UW gap = s / gop_len(e);
    if (gap == 0) {
        note("fmt_avidemux_forward_idr(): jump_gap == 0!!");
        return -1;
    }
    UW fed = 0;
    int j = key_before(e, e.vno < e.vframes ? e.vno : e.vframes - 1);
    if (j < 0 || key_at(e, UW(j)) < e.vno) j++;
    while (fed < count) {
        if (UW(j) >= nkeys(e)) {
            e.vno = e.vframes;
            video_end(e, true);
            break;
        }
        const UW f = key_at(e, UW(j));
        if (ensure(e, f, false) < 0) return -1;
        const int r = feed_picture(e, f, true, false, "forward_idr");
        if (r <= 0) return r < 0 ? -1 : int(fed);
        if (put_eos(e, f) < 0) return -1;
        if (misc_span(e, f, f + 1) < 0) {
            note("AVIDEMUX forward idr(): cannot feed misc");
            return -1;
        }
        fed++;
        j += int(gap);
        e.vno = UW(j) < nkeys(e) ? key_at(e, UW(j)) : e.vframes;
    }
    return int(fed);
}

// The I or IDR picture before frame `before`, with the window holding it and `before` - 1.
int intra_before(entry &e, UW before, UW *out)
{
    if (before == 0 || ensure(e, before - 1, true) < 0) return -1;
    for (int pass = 0; pass < 2; pass++) {
        for (UW f = before; f-- > e.w0;)
            if (is_intra(kind_of(e, f))) return *out = f, 0;
        if (e.w0 == 0 || load_bw(e, before - 1) < 0) break;
    }
    note("AVIDEMUX bw_jump(): cannot bw load v");
    return -1;
}

void backward_end(entry &e)
{
    e.vnext = e.anext = ENDED;
    note("AVIDEMUX backward(): video end, vno %d", int(e.vno));
}

// GOPs from the cursor backwards, each fed forward (P and B pictures by the speed rule) and
// closed by an end of sequence; with intra_only each I or IDR picture alone.
int backward(entry &e, UW s, UW count, bool intra_only)
{
    UW fed = 0;
    while (fed < count) {
        if (e.vno == 0) {
            backward_end(e);
            break;
        }
        UW g = 0;
        if (intra_before(e, e.vno, &g) < 0) return -1;
        const UW end = intra_only ? g + 1 : e.vno;
        UW need = NAL_ROOM;
        for (UW f = g; f < end; f++) need += size_of(e, f) + 22;
        if (e.sink->room(e.sink->user) < need) {
            if (fed == 0 && UW(e.sink->ring_end - e.sink->ring_start) < need) return -1;   // never fits
            break;
        }
        for (UW f = g; f < end; f++) {
            const UW kind = kind_of(e, f);
            if (!is_intra(kind) && !speed_allows(e, (e.vsk[f - e.w0] >> 26) & 3, s)) continue;
            if (feed_picture(e, f, true, false, intra_only ? "bw_i_idr" : "backward") <= 0) {
                note(kind == AVI_PIC_IDR ? "AVIDEMUX backward(): cannot feed idr" : "AVIDEMUX backward(): cannot feed p");
                return -1;
            }
            fed++;
        }
        if (put_eos(e, g) < 0 || (!intra_only && misc_span(e, g, e.vno) < 0)) return -1;
        e.vno = g;
    }
    return int(fed);
}

// IDR pictures only, `gap` key frames back after each (at least one: a speed between N and
// N x IDR interval still moves).
int idr_backward(entry &e, UW s, UW count)
{
    UW gap = s / gop_len(e);
    if (gap == 0) gap = 1;
    UW fed = 0;
    while (fed < count) {
        if (e.vno == 0) {
            backward_end(e);
            break;
        }
        const int j = key_before(e, e.vno - 1);
        if (j < 0) {
            e.vno = 0;
            continue;
        }
        const UW f = key_at(e, UW(j));
        if (ensure(e, f, true) < 0) return -1;
        const int r = feed_picture(e, f, true, false, "bw_idr");
        if (r <= 0) return r < 0 ? -1 : int(fed);
        if (put_eos(e, f) < 0 || misc_span(e, f, f + 1) < 0) {
            note("AVIDEMUX backward_idr(): cannot feed misc");
            return -1;
        }
        fed++;
        e.vno = UW(j) >= gap ? key_at(e, UW(j) - gap) + 1 : f > 0 ? key_at(e, 0) + 1 : 0;
        if (f == 0) e.vno = 0;
    }
    return int(fed);
}

uint64_t time_arg(UW a, UW b) { return uint64_t(a) | uint64_t(b) << 32; }

// One picture for a thumbnail: the key frame at or before the time.
int thumbnail(entry &e, uint64_t t)
{
    UW f = 0;
    if (t) {
        f = UW(t / vdur(e));
        if (f >= e.vframes) f = e.vframes - 1;
        if (!e.mjpeg) {
            if (time_search(e, t, true) < 0) return -1;
            f = e.vno;
        }
    }
    if (ensure(e, f, false) < 0) return -1;
    static const UB pad[32] = {};
    if (e.mjpeg) {
        if (e.sink->room(e.sink->user) < size_of(e, f) + 64) return 0;
        if (!put(e, pad, sizeof pad)) return -1;
    }
    const int r = feed_picture(e, f, true, false, "thumb");
    if (r < 0) note("AVIDEMUX thumb(): cannot read frame, mark as invalid.");
    if (r <= 0) return r;
    if (e.mjpeg ? !put(e, pad, sizeof pad) : put_eos(e, f) < 0) return -1;
    return 1;
}

int resume_audio(entry &e, uint64_t t)
{
    if (!e.aframes) return 0;
    e.ano = audio_for_time(e, t);
    if (e.ano >= e.aframes) {
        e.anext = ENDED;
        return 0;
    }
    UW target = e.ano + 50;
    if (target > e.aframes) {
        note("AVIDEMUX resume_a(): resume A feed more data 1.");
        target = e.aframes;
    }
    e.anext = 0;
    for (; e.ano < target; e.ano++) {
        const int r = feed_side(e, 1, e.ano);
        if (r < 0) {
            note("AVIDEMUX fmt_avidemux_resume_a(): cannot feed audio");
            return -1;
        }
        if (r == 0) break;
    }
    if (e.ano >= e.aframes) e.anext = ENDED;
    return 0;
}

// Trick play starts from an I or IDR picture (speeds up to N) or an IDR (the IDR-only feeds).
int prepare(entry &e, UW s)
{
    if (e.vno >= e.vframes) e.vno = e.vframes - 1;
    if (ensure(e, e.vno, true) < 0) return -1;
    if (s >= gop_len(e)) {
        const int j = key_before(e, e.vno);
        e.vno = j < 0 ? 0 : key_at(e, UW(j));
    } else if (s <= gop_n(e) || s == 1) {
        UW g = e.vno;
        if (!is_intra(kind_of(e, e.vno)) && intra_before(e, e.vno, &g) < 0) g = 0;
        e.vno = g;
    }
    e.vnext = 0;
    e.gop_state = 0, e.pb_count = 0;
    return 0;
}

}  // namespace

int feed(entry &e, UW mode, UW a, UW b)
{
    if (!e.sink || !e.sink->room || !e.sink->picture || !e.sink->ring_start || e.sink->ring_end <= e.sink->ring_start) {
        note("AVIDEMUX: no decode buffers bound");
        return -1;
    }
    const UW speed = (mode & 0xffff) ? (mode & 0xffff) : 1;
    // The window (and with it the key-frame table) is loaded before the first feed.
    if (!e.wn && ensure(e, e.vno < e.vframes ? e.vno : e.vframes - 1, (mode >> 16) == 2) < 0) return -1;
    switch (mode) {
    case AVIDEMUX_THUMB: return thumbnail(e, time_arg(a, b));
    case FMT_OP_FORWARD:
        if (all_ended(e)) return 0;
        return forward(e, e.aframes ? 1 : 2, 1, a);
    case AVIDEMUX_RESUME_AUDIO: return resume_audio(e, time_arg(a, b));
    case AVIDEMUX_PREPARE_FF: case AVIDEMUX_PREPARE_FB: return prepare(e, a ? a : 1);
    case AVIDEMUX_SEARCH_FW: case AVIDEMUX_SEARCH_BW: return time_search(e, time_arg(a, b), mode == AVIDEMUX_SEARCH_BW);
    default: break;
    }
    if ((mode & 0xffff0000u) == 0x10000u) {
        if (e.vnext == ENDED) return 0;
        return speed < gop_len(e) ? forward(e, 2, speed, a) : idr_forward(e, speed, a);
    }
    if ((mode & 0xffff0000u) == 0x20000u) {
        if (e.vnext == ENDED) return 0;
        if (speed <= gop_n(e)) return backward(e, speed, a, speed == gop_n(e));
        return idr_backward(e, speed, a);
    }
    note("AVIDEMUX: no such mode 0x%x", unsigned(mode));
    return -1;
}

}  // namespace avid
