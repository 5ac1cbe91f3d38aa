// The photo recorder's mux glue ("photo_recorder_mux"): a pool of 10 still-image streams, each
// marked in the mux manager while its still is written, and the handler of the notices the mux
// manager hands to the photo recorder's streams.
#include <string.h>

#include <core/print.h>
#include <mw/format_api.h>

#include "recorder/photo_recorder.h"

#define PHMUX_FAIL() log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s:%u", __FILE__, static_cast<unsigned>(__LINE__))

namespace {

// An entry is free while s.in_use is 0. Releasing a stream clears s alone, so ctx keeps its old
// bytes until photo_mux_create_stream zeroes the whole entry for the next still.
struct photo_mux_stream {
    mmgr_stream s;
    alignas(8) UB ctx[FMT_IMAGE_SIZE];
};
photo_mux_stream pool[PHOTO_MUX_STREAMS];

// The photo recorder's index in the framework's registry (the mark's kind byte).
int own_kind() { return rec_impl_index(&photo_recorder_impl_ops); }

int result_hook(mmgr_stream *s, int result, UW param) { return mmgr_image_on_result_still(s, result, param); }

}  // namespace

extern "C" mmgr_stream *photo_mux_create_stream(UW index, const mmgr_image_cfg *cfg)
{
    const int kind = own_kind();
    if (!cfg || kind < 0) {
        PHMUX_FAIL();
        return nullptr;
    }
    // The manager's lock is held from the pool search to the started stream, so each exit below
    // this point has to unlock before it returns.
    if (mw_mmgr_lock() != 0)
        return nullptr;
    photo_mux_stream *e = nullptr;
    for (photo_mux_stream &p : pool)
        if (!p.s.in_use) {
            e = &p;
            break;
        }
    if (!e) {
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "photo_mux_create_stream: no free stream");
        mw_mmgr_unlock();
        return nullptr;
    }
    memset(static_cast<void *>(e), 0, sizeof *e);
    mmgr_stream *s = mmgr_stream_take(&e->s, e->ctx, FMT_MEDIA_IMAGE, static_cast<UB>(kind), static_cast<UB>(index));
    if (!s) {
        mw_mmgr_unlock();
        return nullptr;
    }
    s->close = photo_mux_close_stream;
    s->on_event = result_hook;
    s->stream_class = MMGR_CLASS_IMAGE;
    if (mmgr_image_init_still(s, cfg) != 0) {
        PHMUX_FAIL();
        photo_mux_release_stream(s);
        mw_mmgr_unlock();
        return nullptr;
    }
    // By now the image stream is set up, so a failure closes it before releasing it. The close
    // needs the contents of s, which the release wipes. A failed mmgr_image_init_still above only
    // needs the release.
    if (mmgr_image_format_open(s) != 0 || mmgr_image_start(s) != 0) {
        PHMUX_FAIL();
        mmgr_image_close(s);
        photo_mux_release_stream(s);
        mw_mmgr_unlock();
        return nullptr;
    }
    mw_mmgr_unlock();
    return s;
}

extern "C" int photo_mux_handler(UW msg, UW param, UW mark_slot, UW)
{
    mmgr_mark *m = mmgr_mark_entry(mark_slot);
    mmgr_stream *s = m ? m->stream : nullptr;
    if (!s || s->media_type != FMT_MEDIA_IMAGE)
        return 0;
    int r = 0;
    switch (msg) {
    case MMGR_IMAGE_DATA_READY:
        // Data for another service, or for a stream outside the start-request to running range, is
        // ignored and returns 0.
        if (s->service != MMGR_MSG_STILL || s->state < MMGR_ST_START_REQ || s->state > MMGR_ST_RUNNING)
            return 0;
        r = mmgr_image_data_ready(param, s);
        break;
    case MMGR_MSG_STILL_STOP:
        if (s->state > MMGR_ST_RUNNING) {
            log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "photo_mux_handler: stop of a finished stream (state %u)",
                              unsigned(s->state));
            return 0;
        }
        r = mmgr_stop_still_capture(s);
        break;
    default: return 0;
    }
    // The hook hears non-zero results only. If it fails too, the result becomes
    // MMGR_IMG_NOTIFY_FAILED, except when r already carries MMGR_ERROR, so the first error is not
    // hidden.
    if (r != 0 && s->on_event && s->on_event(s, r, param) != 0 && !(r & MMGR_ERROR))
        r = MMGR_IMG_NOTIFY_FAILED;
    return r;
}

extern "C" int photo_mux_release_stream(mmgr_stream *s)
{
    if (!s || s->media_type != FMT_MEDIA_IMAGE) {
        PHMUX_FAIL();
        return -1;
    }
    // The mark must go first, because mark_id is lost with the memset. Zeroing s also clears
    // in_use, which returns the entry to the pool.
    mw_mmgr_unmark(s->mark_id);
    memset(static_cast<void *>(s), 0, sizeof *s);
    return 0;
}

extern "C" int photo_mux_close_stream(mmgr_stream *s)
{
    const int a = s ? mmgr_image_close(s) : -1;
    // The release runs even when the close failed, so the entry does not stay taken. A null s is
    // logged there and gives -1.
    const int b = photo_mux_release_stream(s);
    return a == 0 && b == 0 ? 0 : -1;
}

extern "C" UW photo_mux_streams(void)
{
    // A failed lock also gives 0, so 0 does not prove that the pool is empty.
    if (mw_mmgr_lock() != 0)
        return 0;
    UW n = 0;
    for (const photo_mux_stream &p : pool)
        n += p.s.in_use ? 1 : 0;
    mw_mmgr_unlock();
    return n;
}
