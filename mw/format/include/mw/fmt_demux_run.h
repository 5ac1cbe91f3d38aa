// One demuxer run for one request, as the players and the thumbnail streamer make it outside the
// format layer's own callers: the demuxer's table bound by module id, a format context over the
// media context, the context's streams attached (a context never given a stream reads its file
// through the file back-end), all given back in reverse order when the run ends; the bits ring
// of a decoder's IAV object as a demuxer's sink sees it; and a movie time given in 90 kHz ticks
// from the movie's start turned into the demuxer's clock.
#pragma once

#include <stdint.h>

#include "dsp/iavobj.h"
#include "mw/format.h"
#include "mw/stream.h"

// The bits ring of IAV object `id` from its write pointer on (ok false for no object or ring).
struct fmt_bits_ring {
    UB *start = nullptr, *end = nullptr, *first = nullptr;
    bool ok = false;

    explicit fmt_bits_ring(UW id)
    {
        UW info[6] = {};
        if (id == 0 || id == 0xffffffffu || iavobj_bits_buf_info(id, info) < 0 || !info[0]) return;
        start = reinterpret_cast<UB *>(uintptr_t(info[1]));
        end = reinterpret_cast<UB *>(uintptr_t(info[2])) + 1;
        first = reinterpret_cast<UB *>(uintptr_t(iavobj_get_bitsbuffer_wp(id)));
        ok = first >= start && first < end;
    }
    UW size() const { return UW(end - start); }
    // The bytes from the first one up to wp, and what is left.
    UW used(const UB *wp) const { return UW(wp >= first ? wp - first : (end - first) + (wp - start)); }
    UW room(const UB *wp) const { return size() - used(wp); }
};

struct fmt_demux_run {
    fmt_media_ctx *m;
    UW slot;   // the media context's first stream slot
    const fmt_module_ops *ops = nullptr;
    fmt_ctx *ctx = nullptr;
    stream_handle *h[2] = {};
    bool own_io[2] = {};
    bool attached = false;

    fmt_demux_run(fmt_media_ctx *media, UW slot0) : m(media), slot(slot0) {}
    fmt_demux_run(const fmt_demux_run &) = delete;
    fmt_demux_run &operator=(const fmt_demux_run &) = delete;
    // Table, context and `streams` streams; false when a step failed (what was taken stays for
    // the destructor to give back).
    bool setup(UW module_id, UW media_type, int streams)
    {
        if (VQP_format_cmd(MW_FORMAT_CREATE, module_id, w(&ops)) < 0 || !ops) return false;
        if (VQP_format_cmd(MW_FORMAT_GET_CONTEXT, 0, w(&ctx)) < 0 || !ctx) return false;
        *ctx = fmt_ctx{media_type, m, nullptr};
        for (int i = 0; i < streams && i < 2; i++) {
            const UW at = slot + 8u * UW(i);
            if (!fmt_mc_u32(m, at)) {
                fmt_mc_set_u32(m, at, w(&str_fio_ops));
                own_io[i] = true;
            }
            if (VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, w(&h[i])) < 0 || !h[i]) return false;
        }
        const UW a[3] = {w(m), w(h[0]), w(h[1])};
        if (VQP_format_cmd(MW_FORMAT_SET_STREAM_CONTEXTS, w(a), 0) < 0) return false;
        attached = true;
        return true;
    }
    ~fmt_demux_run()
    {
        if (attached) VQP_format_cmd(MW_FORMAT_CLR_STREAM_CONTEXTS, w(m), 0);
        for (int i = 0; i < 2; i++) {
            if (h[i]) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, w(h[i]));
            if (own_io[i]) fmt_mc_set_u32(m, slot + 8u * UW(i), 0);
        }
        if (ctx) VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, w(ctx));
        if (ops) VQP_format_cmd(MW_FORMAT_DELETE, w(&ops), 0);
    }
    // Parses the file when its media context is not parsed yet (its time scale is known then):
    // the process result (0 when it was parsed already).
    int parse() { return m->parsed ? 0 : ops->process(ctx, FMT_OP_INFO, 0, 0); }

private:
    static UW w(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
};

// A time of a movie, t90 ticks of 90 kHz from its start, on its demuxer's clock: the movie's
// time scale, counted from its first picture's time as the video player counts. 0 stays 0 (the
// first picture), as does a movie not parsed yet (no time scale).
inline uint64_t fmt_movie_time_of_90k(fmt_media_ctx *m, uint64_t t90)
{
    constexpr UW TICKS_90K = 90000;
    const UW scale = fmt_mc_u32(m, FMT_MV_SCALE);
    if (t90 == 0 || scale == 0) return t90;
    uint64_t first = 0;
    const UW a[3] = {UW(reinterpret_cast<uintptr_t>(m)), 0, UW(reinterpret_cast<uintptr_t>(&first))};
    if (VQP_format_cmd(MW_FORMAT_VIDEO_TIME, 0, UW(reinterpret_cast<uintptr_t>(a))) != 0) first = 0;
    return first + t90 / TICKS_90K * scale + t90 % TICKS_90K * scale / TICKS_90K;
}
