// The thumbnail demux: in the DeMux manager task it puts one picture of a page into the bits FIFO
// of the thumbnail decoder's IAV object, a movie's frame at the thumbnail time (the movie's own
// thumbnail frame without a time) through the movie's demuxer, or a JPEG's thumbnail, screennail
// or main picture through the EXIF demuxer. Every request ends with the demux completion event,
// whatever happened; a failure is left in the information's error byte. The callers' side posts
// the requests and waits for them.
#include <cstdio>
#include <cstring>

#include "core/print.h"
#include "dsp/iavobj.h"
#include "mqueue/mqueue.h"
#include "mw/avi.h"
#include "mw/exif.h"
#include "mw/fmt_demux_run.h"
#include "mw/format.h"
#include "mw/isodemux.h"
#include "mw/stream.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_demux.h"
#include "plyr_thumb_int.h"

namespace {

constexpr W MODE_THUMB = 0, MODE_SCREENNAIL = 3, MODE_OWN_FRAME = 5;
constexpr UW MODE_SLICE = 0x80000000u;   // in a request's mode word: the main picture in slices
constexpr UW PROCESS_THUMB = 3;   // the movie demuxer's picture at a time (all ones: its own)
constexpr UW NO_TIME = 0xffffffffu;
constexpr UW BLOCK_WORDS = 3;
constexpr UW PLYR_THM_NAME_LEN = 64;
constexpr uint64_t SEGMENT_MARGIN = 100;   // ticks: a time this close to a file's start stays before it

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(uintptr_t(v)); }

void release_block(UW blk)
{
    if (blk) rel_mpl(G_player.mpl_id, reinterpret_cast<VP>(uintptr_t(blk)));
}

// The movie demuxer's sink over the ring: where the picture it placed starts and its size.
struct movie_sink {
    fmt_bits_ring r;
    fmt_demux_sink s{};
    UB *at = nullptr;
    UW size = 0;
    explicit movie_sink(W id) : r(UW(id)) { s = fmt_demux_sink{r.start, r.end, r.first, room, picture, no_audio, no_misc, this}; }
    static uint32_t room(void *p)
    {
        movie_sink &m = *static_cast<movie_sink *>(p);
        return m.r.room(m.s.wp);
    }
    static void picture(void *p, uint8_t *at, uint32_t size, uint32_t, uint32_t, uint64_t)
    {
        movie_sink &m = *static_cast<movie_sink *>(p);
        if (!m.at) m.at = at, m.size = size;
    }
    static int no_audio(void *, uint32_t, const uint8_t *, uint32_t, uint64_t) { return 0; }
    static int no_misc(void *, uint32_t, uint32_t, const uint8_t *, uint32_t, uint64_t) { return 0; }
};

// The thumbnail time on the demuxer's clock; no time stays as it is.
uint64_t movie_time(const plyr_thumb_demux &d, fmt_media_ctx *m)
{
    const uint64_t t = uint64_t(d.time_hi) << 32 | d.time_lo;
    if (d.time_hi == NO_TIME && d.time_lo == NO_TIME) return t;
    return fmt_movie_time_of_90k(m, t);
}

void placed(plyr_thumb_demux &d, const UB *at, UW size, UW w, UW h)
{
    d.placed_at = u(at);
    d.placed_size = size;
    d.placed_w = UH(w), d.placed_h = UH(h);
}

// A movie's information parsed (the demuxer opened on it and closed again): false when it cannot.
bool parsed(fmt_media_ctx *m, UW module)
{
    if (m->parsed) return m->valid != 0;
    fmt_demux_run run(m, FMT_MV_STREAM0);
    if (!run.setup(module, FMT_MEDIA_MOVIE, 2) || run.ops->open(run.ctx) < 0) return false;
    const int r = run.parse();
    run.ops->close(run.ctx);
    return r >= 0 && m->parsed && m->valid;
}

// The file of a recording split into files that holds the thumbnail time: the files follow one
// another on one timeline, each beginning where the one before ends; the one chosen is the last
// whose start + 100 ticks is at most the time (the first at least). Its name goes to `out` and
// its start on the timeline to `*start` (0 for the first file, a recording that is not split, or
// one whose files cannot all be read up to the time).
void segment_of(const plyr_thumb_demux &d, const char *name, UW module, char *out, uint64_t *start)
{
    std::snprintf(out, PLYR_THM_NAME_LEN, "%s", name);
    *start = 0;
    const fmt_dcf_parts *dcf = fmt_get_dcf_parts();
    const int files = dcf && dcf->count ? dcf->count(name) : 1;
    if (files < 2 || (d.time_hi == NO_TIME && d.time_lo == NO_TIME) || (d.time_hi == 0 && d.time_lo == 0)) return;
    uint64_t t = 0, voff = 0;
    char cur[PLYR_THM_NAME_LEN];
    std::snprintf(cur, sizeof cur, "%s", name);
    for (int j = 0; j < files; j++) {
        if (j > 0 && (!dcf->name_of || dcf->name_of(name, j + 1, cur, sizeof cur) < 0 || !cur[0])) return;
        fmt_media_ctx *m = nullptr;
        if (VQP_format_cmd(MW_FORMAT_GET_MOVIE_CTX, u(&m), u(cur)) != 0 || !m) return;
        const bool ok = parsed(m, module);
        const UW frames = ok ? fmt_mc_u32(m, ISODEMUX_MV_VFRAMES) : 0;
        uint64_t end = 0;
        if (ok && frames) {
            if (j == 0) t = fmt_movie_time_of_90k(m, uint64_t(d.time_hi) << 32 | d.time_lo);
            const UW a[3] = {u(m), frames - 1, u(&end)};
            if (VQP_format_cmd(MW_FORMAT_VIDEO_TIME, 0, u(a)) != 0) end = 0;
        }
        VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(m), FMT_CACHE_PARSED);
        if (!ok || !frames) return;
        std::snprintf(out, PLYR_THM_NAME_LEN, "%s", cur);
        *start = voff;
        voff += end;
        if (voff + SEGMENT_MARGIN > t) return;
    }
}

void thumb_movie(plyr_thumb_demux &d, UW blk)
{
    const UW *w = ptr<const UW>(blk);
    const char *whole = w ? ptr<const char>(w[0]) : nullptr;
    const W module = w ? W(w[1]) : 0;
    char name[PLYR_THM_NAME_LEN];
    uint64_t seg_start = 0;
    if (whole) segment_of(d, whole, UW(module), name, &seg_start);
    fmt_media_ctx *m = nullptr;
    if (!whole || VQP_format_cmd(MW_FORMAT_GET_MOVIE_CTX, u(&m), u(name)) != 0 || !m) {
        log_printf("plyr_thumb_demux_handler: cannot get movie info");
        return;
    }
    if (d.stream_word[0]) fmt_mc_set_u32(m, FMT_MV_STREAM0, d.stream_word[0]);
    if (d.stream_word[1]) fmt_mc_set_u32(m, FMT_MV_STREAM0 + 8, d.stream_word[1]);
    movie_sink k(d.iav_obj);
    const UW saved = fmt_mc_u32(m, FMT_MV_AVI_SINK);
    fmt_mc_set_u32(m, FMT_MV_AVI_SINK, u(&k.s));
    {
        fmt_demux_run run(m, FMT_MV_STREAM0);
        if (!k.r.ok || !run.setup(UW(module), FMT_MEDIA_MOVIE, 2)) {
            m->error = 1;
        } else if (run.ops->open(run.ctx) < 0) {
            log_printf("plyr_thumb_demux_handler(): fmt->open() fail.");
            run.ops->close(run.ctx);
            m->error = 1;
        } else {
            // The file is parsed first: its time scale turns the 90 kHz time into the demuxer's.
            // A demuxer that parses on its first call of an open only demuxes on the second.
            int r = run.parse();
            for (int i = 0; i < 2 && r >= 0 && !k.at && !m->error; i++) {
                uint64_t t = movie_time(d, m);
                if (seg_start) t = t > seg_start ? t - seg_start : 0;
                r = run.ops->process(run.ctx, PROCESS_THUMB, UW(t), UW(t >> 32));
            }
            if (r < 0) {
                log_printf("plyr_thumb_demux_handler(): fmt->process() fail.");
                m->error = 1;
            }
            if (run.ops->close(run.ctx) < 0) {
                log_printf("plyr_thumb_demux_handler(): fmt->close() fail.");
                m->error = 1;
            }
        }
    }
    fmt_mc_set_u32(m, FMT_MV_AVI_SINK, saved);
    if (!m->error && k.at) {
        iavobj_update_bits_buffer_wp(UW(d.iav_obj), k.r.used(k.s.wp));
        placed(d, k.at, k.size, fmt_mc_u32(m, FMT_MV_WIDTH), fmt_mc_u32(m, FMT_MV_HEIGHT));
    } else {
        m->error = 1;
    }
    VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(m), FMT_CACHE_PARSED);
}

// The process command of a picture mode, and the record of the picture it takes (mode 3 on a
// file without a screennail takes the main picture).
UW image_cmd(const exif_image_info &im, W mode, const exif_pic_rec **rec)
{
    if (mode == MODE_THUMB) {
        *rec = &im.thumb;
        return EXIFDEMUX_THUMB;
    }
    if (mode == MODE_SCREENNAIL && im.scr.found && im.scr.size) {
        *rec = &im.scr;
        return EXIFDEMUX_SCREENNAIL;
    }
    *rec = &im.main;
    return EXIFDEMUX_MAIN;
}

void thumb_image(plyr_thumb_demux &d, UW blk)
{
    const UW *w = ptr<const UW>(blk);
    const char *name = w ? ptr<const char>(w[0]) : nullptr;
    // The slice bit of the mode word: a main picture read in slices (the demuxer's progressive read).
    const bool slice = w && (w[1] & MODE_SLICE);
    const W mode = w ? W(w[1] & ~MODE_SLICE) : 0, module = w ? W(w[2]) : 0;
    fmt_media_ctx *m = nullptr;
    if (!name || VQP_format_cmd(MW_FORMAT_GET_IMAGE_CTX, u(&m), u(name)) != 0 || !m) {
        log_printf("plyr_thumb_image_open(): Cannot open image");
        return;
    }
    if (d.stream_word[0]) fmt_mc_set_u32(m, FMT_IM_STREAM0, d.stream_word[0]);
    exif_image_info &im = *exif_info_of(m);
    fmt_bits_ring r(UW(d.iav_obj));
    {
        fmt_demux_run run(m, FMT_IM_STREAM0);
        if (!r.ok || !run.setup(UW(module), FMT_MEDIA_IMAGE, 1)) {
            m->error = 1;
        } else if (run.ops->open(run.ctx) < 0) {
            log_printf("plyr_thumb_demux_handler(): exifdemux_func->open() fail.");
            run.ops->close(run.ctx);
            m->error = 1;
        } else {
            // Parsed first (a process of no picture): the picture's record is known then.
            run.ops->process(run.ctx, 0, 0, 0);
            const exif_pic_rec *rec = nullptr;
            UW cmd = image_cmd(im, mode, &rec);
            if (slice && cmd == EXIFDEMUX_MAIN) cmd |= EXIFDEMUX_PROGRESSIVE;
            im.dst_start = r.start, im.dst_end = r.end, im.dst_wp = r.first;
            const UB *before = im.dst_wp;
            if (!m->valid || run.ops->process(run.ctx, cmd, 0, 0) < 0 || im.dst_wp == before) {
                log_printf("plyr_thumb_demux_handler(): exifdemux_func->process() fail.");
                run.ops->close(run.ctx);
                m->error = 1;
            } else {
                if (run.ops->close(run.ctx) < 0) {
                    log_printf("plyr_thumb_demux_handler(): exifdemux_func->close() fail.");
                    m->error = 1;
                }
                // The picture starts on the 32-byte boundary at or after the write pointer.
                const UB *at = ptr<UB>((u(before) + 31u) & ~31u);
                iavobj_update_bits_buffer_wp(UW(d.iav_obj), r.used(im.dst_wp));
                if (!m->error) placed(d, at, im.published, rec->width, rec->height);
            }
        }
    }
    VQP_format_cmd(MW_FORMAT_REL_IMAGE_CTX, u(m), FMT_CACHE_PARSED);
}

// Posts a request with a 3-word block and waits for its completion; -1 without a block.
int request(plyr_thumb_pipe *p, UW id, UW a, UW b, UW c)
{
    void *blk = nullptr;
    if (mw_plyr_mpl_hdlr(BLOCK_WORDS * 4, &blk) != E_OK || !blk) return -1;
    UW *w = static_cast<UW *>(blk);
    w[0] = a, w[1] = b, w[2] = c;
    plyr_flag_clr(PLYR_FLG_DEMUX_DONE);
    mq_snd_msg(G_plyr_dmgr.queue_id, id, UW(p->pipe_id), u(blk));
    plyr_flag_wait(PLYR_FLG_DEMUX_DONE);
    plyr_flag_clr(PLYR_FLG_DEMUX_DONE);
    return 0;
}

}  // namespace

int plyr_thumb_dmgr_init(plyr_thumb_pipe *p)
{
    plyr_thumb_demux &d = p->dmx;
    std::memset(&d, 0, sizeof d);
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID mtx = acre_mtx(&cm);
    if (mtx <= 0) {
        log_printf("dmgr_init: can't create mutex");
        return -1;
    }
    d.mutex_id = UH(mtx);
    d.iav_obj = -1;
    log_printf("DeMux manager ready");
    d.ready = 1;
    return 0;
}

int plyr_thumb_dmx_handler(UW id, UW param, plyr_thumb_pipe *p)
{
    plyr_thumb_demux &d = p->dmx;
    switch (id) {
    case DMGR_SYNC: d.accepted = d.generation; break;
    case DMGR_THUMB_TIME: {
        const UW *w = ptr<const UW>(param);
        d.time_hi = w ? w[0] : 0, d.time_lo = w ? w[1] : 0;
        break;
    }
    case DMGR_THUMB_MOVIE: thumb_movie(d, param); break;
    case DMGR_THUMB_IMAGE: thumb_image(d, param); break;
    default: return 0;   // not the thumbnail demux's
    }
    if (id != DMGR_SYNC) release_block(param);
    plyr_flag_set(PLYR_FLG_DEMUX_DONE);
    return 0;
}

int plyr_thumb_demux_invalidate(plyr_thumb_pipe *p)
{
    plyr_flag_wait(PLYR_FLG_DEMUX_LOCK);
    p->dmx.generation++;
    plyr_flag_set(PLYR_FLG_DEMUX_LOCK);
    return 0;
}

int plyr_thumb_demux_sync(plyr_thumb_pipe *p)
{
    plyr_flag_clr(PLYR_FLG_DEMUX_DONE);
    mq_snd_msg(G_plyr_dmgr.queue_id, DMGR_SYNC, UW(p->pipe_id), 0);
    plyr_flag_wait(PLYR_FLG_DEMUX_DONE);
    return 0;
}

int plyr_thumb_video_open(plyr_thumb_pipe *p, const char *name, W module_id, W mode, W frame_ms)
{
    plyr_thumb_demux &d = p->dmx;
    d.iav_obj = p->iav_obj;
    placed(d, nullptr, 0, 0, 0);
    plyr_thumb_demux_invalidate(p);
    const bool own = mode == MODE_OWN_FRAME;
    const uint64_t t = uint64_t(UW(frame_ms)) * 90u;
    if (request(p, DMGR_THUMB_TIME, own ? NO_TIME : UW(t >> 32), own ? NO_TIME : UW(t), 0) < 0 ||
        request(p, DMGR_THUMB_MOVIE, u(name), UW(module_id), 0) < 0)
        return -1;
    plyr_thumb_demux_sync(p);
    if (d.placed_size == 0) {
        log_printf("plyr_thumb_video_open(): Cannot open movie");
        return -1;
    }
    return 0;
}

int plyr_thumb_image_open(plyr_thumb_pipe *p, const char *name, W module_id, W mode, bool slice)
{
    plyr_thumb_demux &d = p->dmx;
    d.iav_obj = p->iav_obj;
    placed(d, nullptr, 0, 0, 0);
    plyr_thumb_demux_invalidate(p);
    if (request(p, DMGR_THUMB_IMAGE, u(name), UW(mode) | (slice ? MODE_SLICE : 0), UW(module_id)) < 0) return -1;
    plyr_thumb_demux_sync(p);
    if (d.placed_size == 0) {
        log_printf("plyr_thumb_image_open(): Cannot open image");
        return -1;
    }
    return 0;
}
