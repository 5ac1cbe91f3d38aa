// The muxer's process: frames are taken from the movie's frame feed in time order (video, then
// sound when its stamp is earlier), written to the output stream as they come, and described in
// the sample tables. A video frame's H.264 byte stream becomes length-prefixed NAL units; the
// file's first SPS and PPS go to the sample description instead.
#include <string.h>

#include <initializer_list>

#include "core/print.h"
#include "isomux_int.h"
#include "mw/byteop.h"
#include "mw/format_api.h"
#include "mwsys/msgmgr.h"

namespace iso {

namespace {

constexpr UW MAX_PS = PS_MAX;

// A frame in the bit-stream ring, read by its offset from the frame's first byte.
struct ring_frame {
    UB *s, *e, *p;
    UW size;
    explicit ring_frame(const fmt_mux_frame &f)
        : s(f.ring_start ? f.ring_start : f.data), e(f.ring_end ? f.ring_end : f.data + f.size), p(f.data),
          size(f.size) {}
    UB *at(UW i) const { return s + (UW(p - s) + i) % UW(e - s); }
    UB byte(UW i) const { return *at(i); }
    bool start_code(UW i) const
    {
        return i + 4 <= size && byte(i) == 0 && byte(i + 1) == 0 && byte(i + 2) == 0 && byte(i + 3) == 1;
    }
    UW next_start(UW i) const
    {
        for (; i + 4 <= size; i++)
            if (start_code(i)) return i;
        return size;
    }
};

int write_bytes(instance &in, const ring_frame &r, UW from, UW n)
{
    if (n == 0) return 0;
    return fmt_write_stream(in.io, in.h, n, r.at(from), r.s, r.e) < 0 ? -1 : 0;
}

// Writes one frame's NAL units; the sample's size, and whether its slices are referenced.
// -1 on a write failure, -2 for a parameter set too large for its buffer.
int write_avc_frame(instance &in, const fmt_mux_frame &f, UW *written, bool *referenced)
{
    const ring_frame r(f);
    UW total = 0, i = r.next_start(0);
    if (i != 0) return -1;   // the encoder's frames begin with a start code
    while (i < r.size) {
        const UB head = r.byte(i + 4);
        const int type = head & 0x1f;
        if (type == 1 || type == 5) {
            // The first slice takes the rest of the frame.
            const UW rest = r.size - (i + 4);
            UW fillz = 0;
            if ((in.flags & 2) && (total + 4 + rest) % 4) fillz = 4 - (total + 4 + rest) % 4;
            if (fmt_put_be32(in.io, in.h, rest + fillz) < 0 || write_bytes(in, r, i + 4, rest) < 0 ||
                (fillz && fmt_put_zeros(in.io, in.h, fillz) != int(fillz)))
                return -1;
            total += 4 + rest + fillz;
            *referenced = (head & 0x60) != 0;
            break;
        }
        const UW next = r.next_start(i + 4), len = next - (i + 4);
        if (type == 2 || type == 3 || type == 4 || type == 6 || type == 9) {
            if (fmt_put_be32(in.io, in.h, len) < 0 || write_bytes(in, r, i + 4, len) < 0) return -1;
            total += 4 + len;
        } else if ((type == 7 && !in.sps_len) || (type == 8 && !in.pps_len)) {
            // Kept at their exact length; a unit too large for the buffer is refused whole.
            if (len > MAX_PS || len < 4 * (type == 7)) {
                log_printf_module(pm, 1, COLOR_NONE, "fmt_isomux_write_avc_frame(): %s of %u bytes does not fit %u",
                                  type == 7 ? "SPS" : "PPS", unsigned(len), unsigned(MAX_PS));
                return -2;
            }
            UB *dst = type == 7 ? in.sps : in.pps;
            for (UW k = 0; k < len; k++) dst[k] = r.byte(i + 4 + k);
            (type == 7 ? in.sps_len : in.pps_len) = UH(len);
        }
        i = next;
    }
    *written = total;
    return 0;
}

int write_error(instance &in, const char *fn)
{
    log_printf_module(pm, 1, COLOR_NONE, "%s: detect write err...", fn);
    in.m->error = 1;
    return fail(MW_FMT_ERR_WRITE, nullptr);
}

int peek(instance &in, UW track, UW n, fmt_mux_frame *f, const char *msg)
{
    *f = fmt_mux_frame{};
    const int r = in.feed->peek(in.feed->user, track, n, f);
    if (r < 0) {
        log_printf_module(pm, 1, COLOR_NONE, msg, "fmt_isomux_process");
        if (track == 0) mw_msgmgr_post(MW_FMT_ERR_PEEK, 0, 0);
        return -1;
    }
    return r == 0 ? 0 : FMT_RES_NOTHING;
}

int index_error(instance &in)
{
    log_printf_module(pm, 1, COLOR_NONE, "%s: detect index write err...", "fmt_isomux_process");
    in.m->error = 1;
    return fail(MW_FMT_ERR_INDEX, nullptr);
}
bool region_full(const instance &in, int t) { return (in.reg_end[t] - in.reg_start[t]) / entry_size(t) <= in.cnt[t]; }

// A sound or extra-track sample of `size` bytes just written at in.pos: its size and chunk
// offset; the track's sample count.
UW add_sample(instance &in, int sizes, int offsets, UW size)
{
    UB b[4];
    wr_be32(b, size);
    add_entry(in, sizes, b);
    wr_le32(b, UW(in.pos));
    add_entry(in, offsets, b);
    in.pos += size;
    return in.cnt[sizes];
}
uint64_t stamp(uint64_t base, uint64_t dur_fx, UW n) { return base + ((dur_fx * n) >> 24); }

// Frames that still fit the video regions: a new GOP starts only when a whole IDR period does.
UW video_room(const instance &in)
{
    const UW frames = (in.reg_end[T_VSZ] - in.reg_start[T_VSZ]) / 4;
    const UW keys = (in.reg_end[T_KEY] - in.reg_start[T_KEY]) / 4;
    UW left = frames > in.cnt[T_VSZ] ? frames - in.cnt[T_VSZ] : 0;
    if (keys <= in.cnt[T_KEY]) left = 0;
    return left;
}

int video_frame(instance &in)
{
    fmt_media_ctx *m = in.m;
    fmt_mux_frame f[2];
    int r = peek(in, 0, 0, &f[0], "%s: peek failed..");
    if (r) return r;
    if (f[0].flags & FMT_FRAME_PAUSE) {
        log_printf_module(pm, 1, COLOR_NONE, "Isomux met Video PAUSE");
        in.feed->release(in.feed->user, 0);
        return FMT_RES_PAUSE;
    }
    if (f[0].flags & FMT_FRAME_EOS) {
        log_printf_module(pm, 1, COLOR_NONE, "Isomux met Video EOS");
        in.feed->release(in.feed->user, 0);
        fmt_mc_set_u64(m, FMT_MV_VNEXT, ENDED);
        return 0;
    }
    int pieces = 1;
    if (f[0].flags & FMT_FRAME_FIELD_FIRST) {
        if ((r = peek(in, 0, 1, &f[1], "%s: peek failed..")) != 0) return r;
        if (f[1].flags & (FMT_FRAME_EOS | FMT_FRAME_PAUSE)) return -1;
        pieces = 2;
    }
    const UW type = f[0].pic_type & 7, n = in.cnt[T_VSZ];
    const UW M = fmt_mc_u16(m, FMT_MV_GOP_M) ? fmt_mc_u16(m, FMT_MV_GOP_M) : 1;
    if (type == 1 && n > 0) {
        if (n >= fmt_mc_u32(m, FMT_MV_MAX_VCFNO)) return FMT_RES_FRAME_LIMIT;
        if (in.pos >= in.size_limit) return FMT_RES_SIZE_LIMIT;
        const UW G = UW(fmt_mc_u16(m, FMT_MV_GOP_N)) * (fmt_mc_u32(m, FMT_MV_IDR) ? fmt_mc_u32(m, FMT_MV_IDR) : 1);
        if (video_room(in) < G + 1) {
            log_printf_module(pm, 1, COLOR_NONE, "isomux: the index holds no further IDR period, file ends at %u",
                              unsigned(n));
            return FMT_RES_FRAME_LIMIT;
        }
    }
    if (video_room(in) == 0) return index_error(in);
    if (fmt_mc_u64(m, FMT_MV_FIRST_PTS) == 0 && fmt_mc_u32(m, FMT_MV_FRAMES) == 0)
        fmt_mc_set_u64(m, FMT_MV_FIRST_PTS, f[0].pts);
    // Composition offset: the encoder's presentation order, in the video time scale, shifted by
    // the deepest reordering of the GOP so that no offset is negative.
    int64_t off = 0;
    if (M > 1) {
        const int64_t d = int64_t(f[0].pts) - int64_t(f[0].dts);
        const UW scale = fmt_mc_u32(m, FMT_MV_SCALE);
        off = (d * scale + (d >= 0 ? 45000 : -45000)) / 90000 + in.min_off;
        if (off < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "isomux: frame %u shown %d ticks before its decoding", unsigned(n),
                              int(-off));
            off = 0;
        }
    }
    if (type == 1 || type == 2) in.gop_start = n, in.gop_open = 1;
    const UW at = UW(in.pos);
    UW size = 0;
    bool ref = true;
    for (int k = 0; k < pieces; k++) {
        UW s = 0;
        const int w = write_avc_frame(in, f[k], &s, &ref);
        if (w == -2) {
            m->error = 1;
            return fail(MW_FMT_ERR_INDEX, nullptr);
        }
        if (w < 0) return write_error(in, "fmt_isomux_process");
        size += s;
    }
    for (int k = 0; k < pieces; k++) in.feed->release(in.feed->user, 0);
    in.pos += size;
    UB e[8];
    wr_be32(e, size);
    add_entry(in, T_VSZ, e);
    wr_le32(e, at);
    add_entry(in, T_VOFF, e);
    wr_be32(e, 1), wr_be32(e + 4, UW(off));
    add_entry(in, T_CTTS, e);
    e[0] = ref ? 0x04 : 0x08;   // sample_is_depended_on: only non-reference pictures are disposable
    add_entry(in, T_SDTP, e);
    if (type == 1) {
        wr_be32(e, n + 1);
        add_entry(in, T_KEY, e);
    }
    if (n == 0) in.first_size = size, fmt_mc_set_u32(m, FMT_MV_FIRST_SIZE, size);
    fmt_mc_set_u32(m, FMT_MV_FRAMES, fmt_mc_u32(m, FMT_MV_FRAMES) + 1);
    fmt_mc_set_u32(m, FMT_MV_VCFNO, n + 1);
    const uint64_t next = stamp(fmt_mc_u64(m, FMT_MV_BASE), in.vdur_fx, n + 1);
    fmt_mc_set_u64(m, FMT_MV_VLAST, next), fmt_mc_set_u64(m, FMT_MV_VNEXT, next);
    if (in.gop_open && n == in.gop_start + M - 1) {
        in.snap = snapshot{1, n + 1, in.cnt[T_ASZ], in.cnt[T_KEY], {in.cnt[T_M0SZ], in.cnt[T_M1SZ]}};
        in.gop_open = 0;
    }
    return 1;
}

int audio_frame(instance &in)
{
    fmt_media_ctx *m = in.m;
    fmt_mux_frame f;
    const int r = peek(in, 1, 0, &f, "%s: peek fail..");
    if (r) return r;
    if (f.flags & FMT_FRAME_PAUSE) {
        log_printf_module(pm, 1, COLOR_NONE, "Isomux met Audio PAUSE");
        in.feed->release(in.feed->user, 1);
        return FMT_RES_PAUSE;
    }
    if (f.flags & FMT_FRAME_EOS) {
        log_printf_module(pm, 1, COLOR_NONE, "Isomux met Audio EOS");
        const uint64_t a = fmt_mc_u64(m, FMT_MV_ALAST), v = fmt_mc_u64(m, FMT_MV_VLAST);
        if (in.has_video && fmt_mc_u64(m, FMT_MV_VNEXT) != ENDED && a < v)
            log_printf_module(pm, 1, COLOR_NONE, "Warning: adts = %llu < vdts = %llu", (unsigned long long)a,
                              (unsigned long long)v);
        in.feed->release(in.feed->user, 1);
        fmt_mc_set_u64(m, FMT_MV_ANEXT, ENDED);
        return 0;
    }
    if (region_full(in, T_ASZ)) return index_error(in);
    UB *s = f.ring_start ? f.ring_start : f.data, *e = f.ring_end ? f.ring_end : f.data + f.size;
    UW size = f.size;
    const UW pad = (in.flags & 4) && (size & 3) ? 4 - (size & 3) : 0;
    if ((size && fmt_write_stream(in.io, in.h, size, f.data, s, e) < 0) ||
        (pad && fmt_put_zeros(in.io, in.h, pad) != int(pad)))
        return write_error(in, "fmt_isomux_process");
    in.feed->release(in.feed->user, 1);
    size += pad;
    const UW n = add_sample(in, T_ASZ, T_AOFF, size);
    fmt_mc_set_u32(m, FMT_MV_ACFNO, n);
    const uint64_t next = stamp(fmt_mc_u64(m, FMT_MV_ABASE), in.adur_fx, n);
    fmt_mc_set_u64(m, FMT_MV_ALAST, next), fmt_mc_set_u64(m, FMT_MV_ANEXT, next);
    return in.has_video ? 0 : 1;
}

// Extra-track samples; text samples (kind 1) carry a 16-bit length before their bytes.
int misc_frame(instance &in, UW i)
{
    fmt_media_ctx *m = in.m;
    const misc_fields &mf = MISC_FIELDS[i];
    fmt_mux_frame f;
    const int r = peek(in, 2 + i, 0, &f, "%s: peek fail..");
    if (r) return r;
    if (f.flags & FMT_FRAME_PAUSE) {
        log_printf_module(pm, 1, COLOR_NONE, "Isomux met Misc PAUSE");
        in.feed->release(in.feed->user, 2 + i);
        return FMT_RES_PAUSE;
    }
    if (f.flags & FMT_FRAME_EOS) {
        log_printf_module(pm, 1, COLOR_NONE, "Isomux met Misc EOS");
        const uint64_t d = fmt_mc_u64(m, mf.last), v = fmt_mc_u64(m, FMT_MV_VLAST);
        if (in.has_video && fmt_mc_u64(m, FMT_MV_VNEXT) != ENDED && d < v)
            log_printf_module(pm, 1, COLOR_NONE, "Warning: misc[%u].dts = %llu < vdts = %llu", unsigned(i),
                              (unsigned long long)d, (unsigned long long)v);
        in.feed->release(in.feed->user, 2 + i);
        fmt_mc_set_u64(m, mf.next, ENDED);
        return 0;
    }
    const int ts = misc_sz(i), to = misc_off(i);
    if (region_full(in, ts)) return index_error(in);
    UB *s = f.ring_start ? f.ring_start : f.data, *e = f.ring_end ? f.ring_end : f.data + f.size;
    const bool text = in.misc_kind == 1;
    if ((text && fmt_put_be16(in.io, in.h, UH(f.size)) < 0) ||
        (f.size && fmt_write_stream(in.io, in.h, f.size, f.data, s, e) < 0))
        return write_error(in, "fmt_isomux_process");
    in.feed->release(in.feed->user, 2 + i);
    const UW n = add_sample(in, ts, to, f.size + (text ? 2 : 0));
    fmt_mc_set_u32(m, mf.count, n);
    fmt_mc_set_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * i + 8, n);
    const uint64_t next = fmt_mc_u64(m, mf.base) + uint64_t(in.mdur[i]) * n;
    fmt_mc_set_u64(m, mf.last, next), fmt_mc_set_u64(m, mf.next, next);
    return 0;
}

// The media written so far, with the file's length, onto the card: before any table entry that
// describes it goes to the index stream, so the index never names bytes the card lacks.
void sync_media(instance &in, bool &done)
{
    if (done) return;
    done = true;
    if (in.io->func) in.io->func(MW_STREAM_FLUSH, 0, 0);
}

// Full memory tables go to the index stream, with fresh images of the two contexts; every table
// goes when FLUSH_SECONDS of video passed since the last time.
int flush_full(instance &in)
{
    bool synced = false, media = false;
    const bool due = in.flush_every && in.cnt[T_VSZ] >= in.flushed_v + in.flush_every;
    if (due) in.flushed_v = in.cnt[T_VSZ];
    if (fill(in, T_VSZ) >= in.E || (due && fill(in, T_VSZ))) {
        sync_media(in, media);
        for (int t : {T_VSZ, T_VOFF, T_CTTS, T_KEY, T_SDTP, T_M0SZ, T_M0OFF, T_M1SZ, T_M1OFF})
            if (flush_table(in, t) < 0) return -1;
        in.in_stream = in.in_stream2 = 1;
        synced = true;
    }
    for (UW i = 0; i < in.misc; i++)
        if (fill(in, misc_sz(i)) >= in.E || (due && fill(in, misc_sz(i)))) {
            sync_media(in, media);
            if (flush_table(in, misc_sz(i)) < 0 || flush_table(in, misc_off(i)) < 0) return -1;
            in.in_stream = 1;
            synced = true;
        }
    if (fill(in, T_ASZ) >= in.E || (due && fill(in, T_ASZ))) {
        sync_media(in, media);
        if (flush_table(in, T_ASZ) < 0 || flush_table(in, T_AOFF) < 0) return -1;
        in.in_stream = 1;
        synced = true;
    }
    return synced ? write_contexts(in) : 0;
}

// Whether extra track i is to be served now, its next stamp being the earliest. A sample is
// taken at the end of the period it stands for: while none is queued and the main track's next
// frame still ends within that period, the sample is not due yet and the main track goes on;
// once the frame would pass the period's end (or the main track has ended) the muxer waits for it.
bool misc_serves(instance &in, UW i, uint64_t t)
{
    fmt_mux_frame f{};
    if (in.feed->peek(in.feed->user, 2 + i, 0, &f) != 1) return true;   // a sample, a mark or a fault
    const uint64_t main = fmt_mc_u64(in.m, in.has_video ? FMT_MV_VNEXT : FMT_MV_ANEXT);
    if (main == ENDED) return true;
    const uint64_t main_dur = (in.has_video ? in.vdur_fx : in.adur_fx) >> 24;
    return main + main_dur > t + in.mdur[i];
}

}  // namespace

int mux_process(fmt_ctx *c, uint32_t mode, uint32_t count, uint32_t)
{
    instance *in = nullptr;
    if (cfg().mtx && loc_mtx(cfg().mtx) == E_OK) {
        in = c ? static_cast<instance *>(c->instance) : nullptr;
        unl_mtx(cfg().mtx);
    }
    if (!in) return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    if (mode != FMT_OP_FORWARD) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: mode != FMT_OP_FORWARD!", "fmt_isomux_process");
        return fail(MW_FMT_ERR_MODE, nullptr);
    }
    if (in->m->error) return -1;
    UW written = 0;
    for (;;) {
        if (flush_full(*in) < 0) return index_error(*in);
        const uint64_t v = fmt_mc_u64(in->m, FMT_MV_VNEXT), a = fmt_mc_u64(in->m, FMT_MV_ANEXT);
        // Video unless the sound is earlier; an extra track takes over only when strictly earlier
        // and its sample is there or due.
        uint64_t best = v <= a ? v : a;
        int pick = v <= a ? 0 : 1;
        bool ended = best == ENDED;
        for (UW i = 0; i < in->misc; i++) {
            const uint64_t t = fmt_mc_u64(in->m, MISC_FIELDS[i].next);
            ended = ended && t == ENDED;
            if (t < best && misc_serves(*in, i, t)) best = t, pick = 2 + int(i);
        }
        if (ended) return FMT_RES_EOS;
        const int r = pick == 0 ? video_frame(*in) : pick == 1 ? audio_frame(*in) : misc_frame(*in, UW(pick - 2));
        if (r < 0) return r;
        if (r == 1 && ++written >= count) return int(written);
    }
}

}  // namespace iso
