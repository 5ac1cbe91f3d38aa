// The glue's image streams: still capture, the three picture-in-video forms and the two MJPEG forms, opened
// through the image and MJPEG media managers their owner registers, and the routing of their notices.
// The MJPEG entries are the MJPEG stream's unless a test registers its own; until the image
// manager is registered each of its entries prints that it is not built and fails.
#include <string.h>

#include <core/print.h>
#include <mw/format_api.h>

#include "recorder/av_mux.h"
#include "recorder/mjpeg_stream.h"
#include "recorder/recorder.h"

// Opens the glue's image and MJPEG streams and passes their notices to the manager entry that
// serves them. An open takes the media manager's lock, gets a stream of the instance, lets the
// manager initialise it and then installs its result and close callbacks. The manager is one
// table, mgr, shared by the instances. Result callbacks are copied into the stream at open; the
// stop, close and data-ready entries are looked up at call time, so a later registration also
// changes them for streams already open. Afterwards av_mux_image_route drives a stream, checking
// its service or media type and its state before it calls an entry.
#define AVMUX_FAIL() log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s:%u", __FILE__, static_cast<unsigned>(__LINE__))

namespace {

// ---- what serves while nothing is registered: the image manager's stand-ins, the MJPEG stream ----
int nb_init(mmgr_stream *, const void *) { return rec_not_built("mmgr_image_init"); }
int nb_start(mmgr_stream *) { return rec_not_built("mmgr_image_start"); }
int nb_result(mmgr_stream *, int, UW) { return rec_not_built("mmgr_image_on_result"); }
int nb_stop_still(mmgr_stream *) { return rec_not_built("mmgr_stop_still_capture"); }
int nb_image_ready(UW, mmgr_stream *) { return rec_not_built("mmgr_image_data_ready"); }
int nb_piv_ready(UW, mmgr_stream *) { return rec_not_built("mmgr_piv_data_ready"); }

constexpr av_image_mgr defaults = {
    .init_still = nb_init,
    .init_piv = nb_init,
    .init_mjpeg_image = mmgr_mjpeg_init_image,
    .init_mjpeg_movie = mmgr_mjpeg_init_movie,
    .format_open = mmgr_image_format_open,   // the muxer instance of any image stream
    .start = nb_start,
    .close = mmgr_image_close,
    .on_result_still = nb_result,
    .on_result_piv = nb_result,
    .on_result_piv_thumb = nb_result,
    .on_result_piv_blend = nb_result,
    .on_result_mjpeg_image = mmgr_mjpeg_on_result_image,
    .on_result_mjpeg_movie = mmgr_mjpeg_on_result_movie,
    .stop_still = nb_stop_still,
    .image_data_ready = nb_image_ready,
    .piv_data_ready = nb_piv_ready,
    .mjpeg_process_image = mmgr_mjpeg_process_image,
    .mjpeg_process_movie = mmgr_mjpeg_process_movie,
};
av_image_mgr mgr = defaults;

// A null entry falls back to the default, not to the entry now in force: a second, partial
// registration drops what the first one set elsewhere.
template <typename F>
void take(F &dst, F src, F fallback) { dst = src ? src : fallback; }

// The image manager's close, then the glue's release.
int close_image(mmgr_stream *s)
{
    // The manager closes first, while the stream is still allocated. The release stands on the
    // left of the &&, so it runs even after a failed close; a failure of either gives -1.
    const int r = mgr.close(s);
    return av_mux_free_image(s) == 0 && r == 0 ? 0 : -1;
}

int close_mjpeg_movie(mmgr_stream *s)
{
    // Skipped for a stream without a movie record or format operations. The release below runs in
    // both cases and alone decides the result.
    if (s->movie && s->format_ops) mmgr_movie_close(s);
    return av_mux_free_movie(s);
}

// An image stream of the instance, initialised by the manager's `init`; null when any step fails
// (the stream is released).
template <typename Init>
mmgr_stream *open_image(UW inst, UW service, int (*on_result)(mmgr_stream *, int, UW), Init init)
{
    // Held from the allocation until the callbacks are in place, so each return below has to
    // unlock.
    if (mw_mmgr_lock() != 0) return nullptr;
    mmgr_stream *s = av_mux_alloc_image(inst);
    if (!s) {
        mw_mmgr_unlock();
        return nullptr;
    }
    av_mux_stream *e = av_mux_entry(s);
    const av_mux_settings *st = av_mux_settings_of(inst);
    s->service = service;
    // init is the caller's whole sequence, so a failed format open or start is also handled here.
    // The service is already set when it runs.
    if (init(s) != 0) {
        AVMUX_FAIL();
        av_mux_free_image(s);
        mw_mmgr_unlock();
        return nullptr;
    }
    e->role = AV_KIND_IMAGE;
    // An instance without settings gives a stream without an owner.
    e->owner = st ? st->still_record : nullptr;
    s->on_event = on_result;
    s->close = close_image;
    mw_mmgr_unlock();
    return s;
}

// Compares state numbers, both ends included, so it relies on the order of the MMGR_ST values.
bool state_in(const mmgr_stream *s, UB lo, UB hi) { return s->state >= lo && s->state <= hi; }

// A picture-in-video stream completed by `on_result`: start requested, the picture taken at the
// next image notice.
mmgr_stream *open_piv(const void *cfg, UW inst, int (*on_result)(mmgr_stream *, int, UW))
{
    return open_image(inst, MMGR_MSG_PIV, on_result, [cfg](mmgr_stream *s) {
        if (mgr.init_piv(s, cfg) != 0 || mgr.format_open(s) != 0) return -1;
        // The manager's start entry is not called for these streams. This state is the lowest one
        // that av_mux_image_route accepts for an image notice, so without it the picture would be
        // ignored.
        s->state = MMGR_ST_START_REQ;
        return 0;
    });
}

}  // namespace

void av_image_mgr_register(const av_image_mgr *ops)
{
    if (!ops) {
        mgr = defaults;
        return;
    }
    take(mgr.init_still, ops->init_still, defaults.init_still);
    take(mgr.init_piv, ops->init_piv, defaults.init_piv);
    take(mgr.init_mjpeg_image, ops->init_mjpeg_image, defaults.init_mjpeg_image);
    take(mgr.init_mjpeg_movie, ops->init_mjpeg_movie, defaults.init_mjpeg_movie);
    take(mgr.format_open, ops->format_open, defaults.format_open);
    take(mgr.start, ops->start, defaults.start);
    take(mgr.close, ops->close, defaults.close);
    take(mgr.on_result_still, ops->on_result_still, defaults.on_result_still);
    take(mgr.on_result_piv, ops->on_result_piv, defaults.on_result_piv);
    take(mgr.on_result_piv_thumb, ops->on_result_piv_thumb, defaults.on_result_piv_thumb);
    take(mgr.on_result_piv_blend, ops->on_result_piv_blend, defaults.on_result_piv_blend);
    take(mgr.on_result_mjpeg_image, ops->on_result_mjpeg_image, defaults.on_result_mjpeg_image);
    take(mgr.on_result_mjpeg_movie, ops->on_result_mjpeg_movie, defaults.on_result_mjpeg_movie);
    take(mgr.stop_still, ops->stop_still, defaults.stop_still);
    take(mgr.image_data_ready, ops->image_data_ready, defaults.image_data_ready);
    take(mgr.piv_data_ready, ops->piv_data_ready, defaults.piv_data_ready);
    take(mgr.mjpeg_process_image, ops->mjpeg_process_image, defaults.mjpeg_process_image);
    take(mgr.mjpeg_process_movie, ops->mjpeg_process_movie, defaults.mjpeg_process_movie);
}

extern "C" mmgr_stream *av_mux_open_still(const void *cfg, UW inst)
{
    // The format is opened on an initialised stream and started last. The result of start becomes
    // the result of the open, so a still that cannot start is released and the caller gets null.
    return open_image(inst, MMGR_MSG_STILL, mgr.on_result_still, [cfg](mmgr_stream *s) {
        if (mgr.init_still(s, cfg) != 0 || mgr.format_open(s) != 0) return -1;
        return mgr.start(s);
    });
}

extern "C" mmgr_stream *av_mux_open_piv(const void *cfg, UW inst) { return open_piv(cfg, inst, mgr.on_result_piv); }

extern "C" mmgr_stream *av_mux_open_piv_thumb(const void *cfg, UW inst)
{
    return open_piv(cfg, inst, mgr.on_result_piv_thumb);
}

extern "C" mmgr_stream *av_mux_open_piv_blend(const void *cfg, UW inst)
{
    return open_piv(cfg, inst, mgr.on_result_piv_blend);
}

extern "C" mmgr_stream *av_mux_open_mjpeg(const void *cfg, UW stream_no, UW inst)
{
    const av_mux_settings *st = av_mux_settings_of(inst);
    // The low mode needs settings with a value below AV_MJPEG_SETTING_LOW; a value equal to it, or
    // an instance without settings, takes the other mode.
    const UB mode = st && st->mjpeg_setting < AV_MJPEG_SETTING_LOW ? AV_MJPEG_OP_MODE_LOW : AV_MJPEG_OP_MODE;
    return open_image(inst, MMGR_MSG_MJPEG, mgr.on_result_mjpeg_image, [cfg, stream_no, mode](mmgr_stream *s) {
        if (mgr.init_mjpeg_image(s, cfg, stream_no) != 0 || mgr.format_open(s) != 0) return -1;
        av_mux_entry(s)->op_mode = mode;
        return 0;
    });
}

extern "C" mmgr_stream *av_mux_open_mjpeg_movie(const mmgr_movie_cfg *cfg, UW inst)
{
    mmgr_movie_cfg k;
    // On success this returns with the manager's lock held, which is why both later returns unlock
    // and the null return does not. From here k, not cfg, is the configuration in use.
    mmgr_stream *s = av_mux_lock_alloc_movie(cfg, inst, &k);
    if (!s) return nullptr;
    s->service = MMGR_MSG_MJPEG;
    if (mgr.init_mjpeg_movie(s, &k) != 0) {
        AVMUX_FAIL();
        av_mux_free_movie(s);
        mw_mmgr_unlock();
        return nullptr;
    }
    // Stored on both sides of the init entry: init runs with the service in place, and the stream
    // ends up with it whatever init wrote.
    s->service = MMGR_MSG_MJPEG;
    av_mux_entry(s)->role = AV_KIND_MOVIE;
    s->on_event = mgr.on_result_mjpeg_movie;
    s->close = close_mjpeg_movie;
    mw_mmgr_unlock();
    return s;
}

UW av_mux_still_streams(UW inst, UW *free_entries)
{
    // Cleared first so that the caller has a defined count when there is no pool or the lock
    // fails.
    if (free_entries)
        *free_entries = 0;
    av_mux_pool *p = av_mux_pool_of(inst);
    if (!p || mw_mmgr_lock() != 0)
        return 0;
    UW n = 0, unused = 0;
    for (UW i = 0; i < p->count; i++) {
        const mmgr_stream &s = p->streams[i].s;
        // Picture-in-video and MJPEG streams occupy entries but are not counted. A pool of four
        // with two stills, one MJPEG stream and one free entry returns 2 and reports 1 free.
        n += s.in_use && s.media_type == FMT_MEDIA_IMAGE && s.service == MMGR_MSG_STILL ? 1 : 0;
        unused += s.in_use ? 0 : 1;
    }
    mw_mmgr_unlock();
    if (free_entries)
        *free_entries = unused;
    return n;
}

// The notices of the image and MJPEG streams; the result, or 0 for a notice not theirs.
int av_mux_image_route(mmgr_stream *s, UW id, UW param)
{
    switch (id) {
    case MMGR_MSG_STILL_STOP:
        // A stop is also accepted in states below MMGR_ST_START_REQ, unlike the data notices. A
        // stream that does not qualify gets 0, the same value as a successful stop.
        if (s->service != MMGR_MSG_STILL || s->state > MMGR_ST_RUNNING) return 0;
        return mgr.stop_still(s) == 0 ? 0 : MMGR_ERR_FORMAT;
    case MMGR_MJPEG_DATA_READY: {
        if (s->service != MMGR_MSG_MJPEG || !state_in(s, MMGR_ST_START_REQ, MMGR_ST_RUNNING)) return 0;
        const int r = s->media_type == FMT_MEDIA_MOVIE ? mgr.mjpeg_process_movie(s, param) : mgr.mjpeg_process_image(s, param);
        // Negative results become MMGR_ERR_FORMAT and others pass unchanged: -1 is translated, 3
        // stays 3.
        return r < 0 ? MMGR_ERR_FORMAT : r;
    }
    case MMGR_IMAGE_DATA_READY: {
        if (s->media_type != FMT_MEDIA_IMAGE || !state_in(s, MMGR_ST_START_REQ, MMGR_ST_RUNNING)) return 0;
        // These two entries take the notice's parameter before the stream, the reverse of the
        // MJPEG process entries.
        const int r = s->service == MMGR_MSG_PIV ? mgr.piv_data_ready(param, s) : mgr.image_data_ready(param, s);
        return r < 0 ? MMGR_ERR_FORMAT : r;
    }
    default: return 0;
    }
}
