// The playback-photo recorder's mux glue ("plyrphoto_recorder_mux"): its two-stream pool, the
// blended and direct still streams made in it, and the handler of the mux manager's notices for
// them.
#include <string.h>

#include <core/print.h>
#include <mw/format_api.h>

#include "recorder/photo_recorder.h"
#include "recorder/plyrphoto_recorder.h"

#define PBMUX_FAIL() log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s:%u", __FILE__, static_cast<unsigned>(__LINE__))

namespace {

struct plyrphoto_stream {
    mmgr_stream s;
    int (*process)(mmgr_stream *s, UW param);
    alignas(8) UB ctx[FMT_IMAGE_SIZE];
};
plyrphoto_stream pool[PLYRPHOTO_MAX_INSTANCES][PLYRPHOTO_STREAMS];

UW w(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

plyrphoto_stream *entry_of(mmgr_stream *s)
{
    for (auto &row : pool)
        for (plyrphoto_stream &e : row)
            if (&e.s == s) return &e;
    return nullptr;
}

int own_kind() { return rec_impl_index(&plyrphoto_recorder_impl_ops); }

// The blended picture: the still stream's own write, without capture information.
int blend_process(mmgr_stream *s, UW param) { return mmgr_image_data_ready(param, s); }

// The direct write: a writer of the still's format found for its files' extension takes the
// place of the stream's muxer for this picture, then is deleted (unless it is the stream's own).
int direct_process(mmgr_stream *s, UW param)
{
    char probe[MMGR_NAME_LEN] = "x.";
    strncat(probe, s->ext, sizeof probe - 3);
    UW id = 0;
    const UW find[2] = {w(probe), FMT_KIND_MUXER};
    if (VQP_format_cmd(MW_FORMAT_FIND_MODULE, w(find), w(&id)) != 0) {
        PBMUX_FAIL();
        return MMGR_IMG_MUX_FAILED;
    }
    // The stream's own muxer is that writer already (a muxer may allow one instance only).
    if (id == s->idx.fmt_id) return mmgr_image_data_ready(param, s);
    const fmt_module_ops *writer = nullptr;
    if (VQP_format_cmd(MW_FORMAT_CREATE, id, w(&writer)) != 0 || !writer) {
        PBMUX_FAIL();
        return MMGR_IMG_MUX_FAILED;
    }
    const fmt_module_ops *own = s->format_ops;
    s->format_ops = writer;
    const int r = mmgr_image_data_ready(param, s);
    s->format_ops = own;
    VQP_format_cmd(MW_FORMAT_DELETE, w(&writer), 0);
    return r;
}

// The photo result hook; an ended picture is reported to the flow control of the stream's
// recorder pipe (the stream's kind is the recorder's registry index, not a pipe).
int result_hook(mmgr_stream *s, int result, UW param)
{
    const int r = mmgr_image_on_result_still(s, result, param);
    if (result & MMGR_ERROR) s->state = MMGR_ST_ENDED;
    if (s->state == MMGR_ST_ENDED && rec_stm_post(RECORDER_NOTIFY_PHOTO_REACH_NUMBER, 0, plyrphoto_pipe_of(s->instance)) != 0) PBMUX_FAIL();
    return r;
}

mmgr_stream *create(UW index, const mmgr_image_cfg *cfg, int (*process)(mmgr_stream *, UW))
{
    const int kind = own_kind();
    if (!cfg || kind < 0 || index >= PLYRPHOTO_MAX_INSTANCES) {
        PBMUX_FAIL();
        return nullptr;
    }
    if (mw_mmgr_lock() != 0) return nullptr;
    plyrphoto_stream *e = nullptr;
    for (plyrphoto_stream &p : pool[index])
        if (!p.s.in_use) {
            e = &p;
            break;
        }
    if (!e) {
        PBMUX_FAIL();
        mw_mmgr_unlock();
        return nullptr;
    }
    memset(static_cast<void *>(e), 0, sizeof *e);
    mmgr_stream *s = mmgr_stream_take(&e->s, e->ctx, FMT_MEDIA_IMAGE, static_cast<UB>(kind), static_cast<UB>(index));
    if (!s) {
        mw_mmgr_unlock();
        return nullptr;
    }
    s->close = plyrphoto_mux_close_stream;
    s->on_event = result_hook;
    mmgr_image_cfg k = *cfg;
    k.flags |= MMGR_IMG_NO_INFO;
    if (mmgr_image_init_still(s, &k) != 0) {
        PBMUX_FAIL();
        plyrphoto_mux_release_stream(s);
        mw_mmgr_unlock();
        return nullptr;
    }
    s->stream_class = MMGR_CLASS_IMAGE;
    e->process = process;
    if (mmgr_image_format_open(s) != 0 || mmgr_image_start(s) != 0) {
        PBMUX_FAIL();
        mmgr_image_close(s);
        plyrphoto_mux_release_stream(s);
        mw_mmgr_unlock();
        return nullptr;
    }
    mw_mmgr_unlock();
    return s;
}

}  // namespace

extern "C" mmgr_stream *plyrphoto_mux_create_blend_stream(UW index, const mmgr_image_cfg *cfg)
{
    return create(index, cfg, blend_process);
}

extern "C" mmgr_stream *plyrphoto_mux_create_direct_stream(UW index, const mmgr_image_cfg *cfg)
{
    return create(index, cfg, direct_process);
}

extern "C" int plyrphoto_mux_handler(UW msg, UW param, UW mark_slot, UW)
{
    mmgr_mark *m = mmgr_mark_entry(mark_slot);
    mmgr_stream *s = m ? m->stream : nullptr;
    plyrphoto_stream *e = s ? entry_of(s) : nullptr;
    if (!e || s->media_type != FMT_MEDIA_IMAGE) return 0;
    int r = 0;
    switch (msg) {
    case MMGR_IMAGE_DATA_READY:
        if (s->service != MMGR_MSG_STILL || s->state < MMGR_ST_START_REQ || s->state > MMGR_ST_RUNNING) return 0;
        r = e->process(s, param);
        break;
    case MMGR_MSG_STILL_STOP:
        if (s->state > MMGR_ST_RUNNING) return 0;
        r = mmgr_stop_still_capture(s);
        break;
    default: return 0;
    }
    if (r != 0 && s->on_event && s->on_event(s, r, param) != 0 && !(r & MMGR_ERROR)) r = MMGR_IMG_NOTIFY_FAILED;
    return r;
}

// A stream of the pool is released and closed as the photo recorder's are (the next creation
// clears the rest of its pool record).
extern "C" int plyrphoto_mux_release_stream(mmgr_stream *s) { return photo_mux_release_stream(s); }
extern "C" int plyrphoto_mux_close_stream(mmgr_stream *s) { return photo_mux_close_stream(s); }
