// The thumbnail streamer's state and its FIFO. The FIFO is one IAV object kept for the life of
// the streamer; its size is decided once, from the bit-stream pool's free space at start.
#include "mw/streamer_thumb.h"

#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <dsp/iavobj.h>
#include <mw/avi.h>
#include <mw/exif.h>
#include <mw/fmt_demux_run.h>
#include <mw/format.h>
#include <mw/stream.h>

namespace {

struct streamer {
    UB initialised;
    ID mtx;
    int iav_id;
};
streamer st = {0, 0, -1};

}  // namespace

extern "C" int streamer_thumb_fifo_id(void) { return st.iav_id; }

extern "C" int streamer_thumb_alloc_fifo(void)
{
    T_RMPL r{};
    const ID pool = mpl_get_id(MPL_IDX_BITS_FIFO);
    UW size = STREAMER_THUMB_FIFO;
    if (pool <= 0 || ref_mpl(pool, &r) != E_OK) r.fmplsz = 0;
    if (UW(r.fmplsz) < STREAMER_THUMB_MIN_FREE) {
        log_printf("Warning!!: streamer_thumb_alloc_fifo free size too small");
        size = UW(r.fmplsz) / STREAMER_THUMB_FIFO_UNIT * STREAMER_THUMB_FIFO_UNIT;
    }
    // An object without a ring would take no thumbnail at all: it is not made.
    const int id = size ? iavobj_create(size, STREAMER_THUMB_DESC) : -1;
    if (id <= 0) {
        log_printf("Error!!: streamer_thumb_alloc_fifo create iav object failed");
        st.iav_id = -1;
        return 0;
    }
    iavobj_set_ext_use_mode(UW(id));
    st.iav_id = id;
    return 0;
}

extern "C" void streamer_thumb_free_fifo(void)
{
    if (st.iav_id > 0) iavobj_delete(UW(st.iav_id));
    st.iav_id = -1;
}

extern "C" int streamer_thumb_init(void)
{
    if (st.initialised) return -1;
    st.initialised = 1;
    if (!st.mtx) {   // kept across a release and the next init
        const T_CMTX c = {TA_TFIFO, 0};
        const ER_ID m = acre_mtx(&c);
        if (m <= 0) {
            log_printf("streamer_thumb_init: can't create mutex");
            st.initialised = 0;
            return -1;
        }
        st.mtx = ID(m);
    }
    streamer_thumb_alloc_fifo();
    return 0;
}

extern "C" int streamer_thumb_release(void)
{
    if (!st.initialised) return -1;
    loc_mtx(st.mtx);
    streamer_thumb_free_fifo();
    st.initialised = 0;
    unl_mtx(st.mtx);
    return 0;
}

// ---- a picture into the FIFO ------------------------------------------------------------------

namespace {

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(uintptr_t(v)); }

// The movie demuxer's sink over the FIFO: it counts the pictures placed, the write pointer it
// moves tells their bytes.
struct fifo_sink {
    fmt_bits_ring r;
    fmt_demux_sink s{};
    UW pictures = 0;
    bool room_asked = false;

    explicit fifo_sink(UW id) : r(id)
    {
        s = fmt_demux_sink{r.start, r.end, r.first, room, picture, no_audio, no_misc, this};
    }
    static uint32_t room(void *p)
    {
        fifo_sink &f = *static_cast<fifo_sink *>(p);
        f.room_asked = true;
        return f.r.size() - f.r.used(f.s.wp);
    }
    static void picture(void *p, uint8_t *, uint32_t, uint32_t, uint32_t, uint64_t)
    {
        static_cast<fifo_sink *>(p)->pictures++;
    }
    // A thumbnail is a picture: sound and misc samples are not wanted (taken and dropped).
    static int no_audio(void *, uint32_t, const uint8_t *, uint32_t, uint64_t) { return 0; }
    static int no_misc(void *, uint32_t, uint32_t, const uint8_t *, uint32_t, uint64_t) { return 0; }
};

bool is_avi(const char *name)
{
    const char *dot = strrchr(name, '.');
    return dot && (dot[1] | 0x20) == 'a' && (dot[2] | 0x20) == 'v' && (dot[3] | 0x20) == 'i' && !dot[4];
}

bool larger_than_ring(fmt_media_ctx *m, const fmt_bits_ring &r)
{
    return is_avi(m->name) && fmt_mc_u32(m, FMT_MV_AVI_VMAX) > r.size();
}

// The record of the picture a process kind asked the EXIF demuxer for.
const exif_pic_rec *picture_of(const exif_image_info &im, UW kind, UB index)
{
    const UW i = index >= 1 && index <= 2 ? index - 1u : 0u;
    switch (kind) {
    case EXIFDEMUX_THUMB: return &im.thumb;
    case EXIFDEMUX_SCREENNAIL: return &im.scr;
    case EXIFDEMUX_MAIN: return &im.main;
    case EXIFDEMUX_MPO_THUMB: return &im.mpo_thumb[i];
    case EXIFDEMUX_MPO_SCREENNAIL: return &im.mpo_scr[i];
    default: return &im.mpo_main[i];
    }
}

}  // namespace

extern "C" int stream_thumb_video_proc(fmt_media_ctx *m, UW time_ms, UW demux_id, UW *size)
{
    *size = 0;
    fifo_sink f(UW(st.iav_id));
    bool failed = !f.r.ok;
    if (!failed) {
        const UW saved = fmt_mc_u32(m, FMT_MV_AVI_SINK);
        fmt_mc_set_u32(m, FMT_MV_AVI_SINK, u(&f.s));
        {
            fmt_demux_run run(m, FMT_MV_STREAM0);
            failed = !run.setup(demux_id, FMT_MEDIA_MOVIE, 2);
            if (!failed) {
                // The time in ms on the demuxer's clock, once the file is parsed.
                uint64_t t = 0;
                if (run.ops->open(run.ctx) < 0) {
                    log_printf("stream_thumb_video_proc(): fmt->open() fail.");
                    failed = true;
                } else if (run.parse() < 0 || (t = fmt_movie_time_of_90k(m, uint64_t(time_ms) * 90u),
                                                 run.ops->process(run.ctx, 3, UW(t), UW(t >> 32)) < 0)) {
                    log_printf("stream_thumb_video_proc(): fmt->process() fail.");
                    failed = true;
                }
                if (run.ops->close(run.ctx) < 0) {
                    log_printf("stream_thumb_video_proc(): fmt->close() fail.");
                    failed = true;
                }
            }
        }
        fmt_mc_set_u32(m, FMT_MV_AVI_SINK, saved);
    }
    // A demuxer that finds no room for the frame puts nothing there (and may call that a
    // failure): the caller may retry with a larger FIFO. The demuxers do not leave the frame's
    // size in the context: the ISO demuxer asks for the room before it places the frame, the
    // AVI demuxer checks the ring against the file's largest frame.
    const bool no_room = f.r.ok && !f.pictures && (f.room_asked || larger_than_ring(m, f.r));
    if (failed || no_room) {
        log_printf("stream_thumb_video_proc(): Cannot open movie");
        return no_room ? -2 : -1;
    }
    *size = f.r.used(f.s.wp);
    if (*size) iavobj_update_bits_buffer_wp(UW(st.iav_id), *size);
    return 0;
}

extern "C" int plyr_thumb_demux_handler(fmt_media_ctx *m, UW demux_id, UB mpo, UB index, UB kind)
{
    fmt_bits_ring r(UW(st.iav_id));
    exif_image_info &im = *exif_info_of(m);
    bool failed = !r.ok;
    int size = 0;
    if (!failed) {
        im.dst_start = r.start;
        im.dst_end = r.end;
        im.dst_wp = r.first;
        fmt_demux_run run(m, FMT_IM_STREAM0);
        failed = !run.setup(demux_id, FMT_MEDIA_IMAGE, 1);
        if (!failed && run.ops->open(run.ctx) < 0) {
            log_printf("plyr_thumb_demux_handler(): exifdemux_func->open() fail.");
            run.ops->close(run.ctx);
            failed = true;
        }
        if (!failed) {
            UW pk = kind == 0 ? EXIFDEMUX_THUMB : kind == 3 ? EXIFDEMUX_SCREENNAIL : EXIFDEMUX_MAIN;
            if (mpo) pk = kind == 0 ? EXIFDEMUX_MPO_THUMB : kind == 3 ? EXIFDEMUX_MPO_SCREENNAIL : EXIFDEMUX_MPO_MAIN;
            // Parsed first (a process of no picture), so that the picture's record is known:
            // a file without a screennail shows its main picture in its place, and a picture
            // larger than the FIFO's room is not tried (the caller may retry with a larger one).
            run.ops->process(run.ctx, 0, index, 0);
            if ((pk == EXIFDEMUX_SCREENNAIL || pk == EXIFDEMUX_MPO_SCREENNAIL) && m->valid) {
                const exif_pic_rec *s = picture_of(im, pk, index);
                if (!s->found || !s->size) pk = pk == EXIFDEMUX_SCREENNAIL ? EXIFDEMUX_MAIN : EXIFDEMUX_MPO_MAIN;
            }
            const exif_pic_rec *p = picture_of(im, pk, index);
            if (m->valid && p->found && p->size > r.size() - r.used(im.dst_wp)) {
                run.ops->close(run.ctx);
                log_printf("plyr_thumb_demux_handler(): exifdemux_func->process() fail.");
                return -2;
            }
            const UB *before = im.dst_wp;
            if (run.ops->process(run.ctx, pk, index, 0) < 0 || im.dst_wp == before) {
                log_printf("plyr_thumb_demux_handler(): exifdemux_func->process() fail.");
                run.ops->close(run.ctx);
                failed = true;
            } else {
                size = int(p->size);
                if (run.ops->close(run.ctx) < 0) log_printf("stream_thumb_image_proc(): exifdemux_func->close() fail.");
                const UW bytes = r.used(im.dst_wp);
                if (bytes) iavobj_update_bits_buffer_wp(UW(st.iav_id), bytes);
            }
        }
    }
    if (failed) {
        log_printf("stream_thumb_image_proc(): Cannot open image");
        return -1;
    }
    return size;
}

extern "C" int streamer_thumb_request(const streamer_thumb_req *req, UW *start, UW *size)
{
    UW got = 0;
    if (st.initialised && req && loc_mtx(st.mtx) == E_OK) {
        if (st.iav_id > 0 && iavobj_flush_buffer(UW(st.iav_id)) == 0) {
            if (start) *start = iavobj_get_bitsbuffer_wp(UW(st.iav_id));
            fmt_media_ctx *m = nullptr;
            if (req->media == STREAMER_THUMB_MOVIE) {
                if (VQP_format_cmd(MW_FORMAT_GET_MOVIE_CTX, u(&m), u(req->name)) == 0 && m &&
                    stream_thumb_video_proc(m, req->time_ms, req->demux_id, &got) < 0)
                    got = 0;
            } else if (req->media == STREAMER_THUMB_STILL) {
                if (VQP_format_cmd(MW_FORMAT_GET_IMAGE_CTX, u(&m), u(req->name)) == 0 && m) {
                    const int r = plyr_thumb_demux_handler(m, req->demux_id, req->mpo, req->mpo_index, req->pic_kind);
                    got = r > 0 ? UW(r) : 0;
                }
            }
        }
        unl_mtx(st.mtx);
    }
    if (size) *size = got;
    return got ? 0 : -1;
}
