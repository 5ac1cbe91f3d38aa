// The frame feed the movie stream gives its muxer: the muxer's peek and release of video, audio
// and data-track frames served by the mux manager's descriptor operations, each descriptor turned
// into a frame in its bit-stream ring with 90 kHz stamps.
//
// Decode stamps: the encoder gives presentation stamps only (32-bit, 90 kHz). Frames come in
// decode order one tick apart, so the decode stamp of the n-th frame the stream took is the
// first one's + n ticks; the muxer needs no more than the difference. In open GOPs (B pictures,
// the GOPs not aligned to their key frames) every I and IDR picture is followed in decode order
// by the M - 1 pictures shown just before it, so the stream's first frame, an IDR, is shown
// M - 1 ticks after it is decoded: the first decode stamp is its presentation stamp - (M - 1)
// ticks (the start offset of the muxer's own stamps, too). No frame is then shown more than one
// tick before its decoding.
//
// Marks: a pause mark of the audio or a data track met before the video reached its own is shown
// to the muxer as the track's end (the muxer would otherwise wait at it and never reach the
// video's mark); the stream notes it, does not drain that track again at the pause, and wakes
// the track at the resume.
#include <string.h>

#include <zq4/dsp_ucode.h>

#include "movie_internal.h"

namespace {

UB *ptr(UW a) { return reinterpret_cast<UB *>(static_cast<uintptr_t>(a)); }

mmgr_counter *counter_of(mmgr_stream *s, UW track)
{
    if (track == 0) return &s->src.video;
    if (track == 1) return &s->src.audio;
    return track - 2 < MMGR_MISC_MAX ? &s->src.misc[track - 2] : nullptr;
}

uint64_t extend_pts(mmgr_movie &m, UW pts)
{
    if (!m.pts_seen) {
        m.pts_seen = 1;
        m.pts_hi = 0;
    } else if (pts < m.pts_last && m.pts_last - pts > 0x80000000u) {
        m.pts_hi += 1ull << 32;   // the 32-bit counter wrapped
    }
    m.pts_last = pts;
    return m.pts_hi | pts;
}

int peek(void *user, uint32_t track, uint32_t n, fmt_mux_frame *f)
{
    mmgr_stream *s = static_cast<mmgr_stream *>(user);
    mmgr_movie &m = *s->movie;
    mmgr_desc d{};
    int r;
    if (track == 0) {
        r = mmgr_peek_video_impl(s, n + 1, &d);
    } else if (track == 1) {
        r = mmgr_peek_audio_impl(s, n, &d);
    } else {
        r = mmgr_peek_misc_impl(s, track - 2, n, &d);
    }
    switch (r) {
    case MMGR_OK: break;
    case MMGR_NO_DATA: return 1;
    case MMGR_PAUSE:
        if (track != 0 && m.video.enable && !m.video_paused) {
            m.early_pause |= 1u << track;
            f->flags = FMT_FRAME_EOS;
        } else {
            f->flags = FMT_FRAME_PAUSE;
        }
        if (n < 2 && track == 0) m.peeked[n] = d;
        return 0;
    case MMGR_END:
        f->flags = FMT_FRAME_EOS;
        if (n < 2 && track == 0) m.peeked[n] = d;
        return 0;
    default:
        return -1;
    }
    const mmgr_counter *c = counter_of(s, track);
    if (!c) return -1;
    const UW base = iavobj_get_bitsbuffer_base(c->iav), limit = iavobj_get_bitsbuffer_limit(c->iav);
    f->ring_start = ptr(base);
    f->ring_end = ptr(limit + 1);
    f->data = ptr(dsp_arm_addr(d.d.start_addr));
    f->size = d.d.pic_size;
    if (f->data < f->ring_start || f->data >= f->ring_end) {
        MOVIE_FAIL();
        return -1;
    }
    if (track == 0) {
        if (n < 2) m.peeked[n] = d;
        f->pic_type = d.d.pic_type;
        if (d.d.flags & 0x80u) f->flags |= FMT_FRAME_FIELD_FIRST;
        const uint64_t pts = extend_pts(m, d.d.pts);
        if (!m.dts_origin_set) {
            m.dts_origin_set = 1;
            const UW M = fmt_mc_u16(s->ctx, FMT_MV_GOP_M);
            // (aligned GOPs: the first IDR comes after the M - 1 pictures it leads)
            const bool led = M > 1 && !*fmt_mc_at(s->ctx, FMT_MV_GOP_ALIGN);
            m.dts_origin = pts - uint64_t(led ? M - 1 : 0) * m.tick90;
        }
        f->pts = pts;
        f->dts = m.dts_origin + (uint64_t(m.video_taken + n) * m.tick90);
    }
    return 0;
}

int release(void *user, uint32_t track)
{
    mmgr_stream *s = static_cast<mmgr_stream *>(user);
    mmgr_movie &m = *s->movie;
    if (track == 0) {
        const mmgr_desc d = m.peeked[0];
        m.video_released++;
        m.peeked[0] = m.peeked[1];
        m.peeked[1] = mmgr_desc{};
        if (mmgr_desc_is_mark(d) && d.d.pic_size == BI_SIZE_PAUSE) m.video_paused = 1;
        else if (!mmgr_desc_is_mark(d)) m.video_taken++;
        return mmgr_release_video_impl(s, &d) == 0 ? 0 : -1;
    }
    if (track == 1) return mmgr_release_audio_impl(s) == 0 ? 0 : -1;
    return mmgr_release_misc_impl(s, track - 2) == 0 ? 0 : -1;
}

}  // namespace

void movie_feed_install(mmgr_stream *s)
{
    mmgr_movie &m = *s->movie;
    m.feed.peek = peek;
    m.feed.release = release;
    m.feed.user = s;
    fmt_mc_set_u32(s->ctx, FMT_MV_FEED, static_cast<UW>(reinterpret_cast<uintptr_t>(&m.feed)));
}
