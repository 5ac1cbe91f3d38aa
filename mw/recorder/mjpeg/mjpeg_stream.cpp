// The MJPEG stream (see mjpeg_stream.h): its two forms over the movie and still-image streams.
#include <string.h>

#include <core/print.h>
#include <dsp/dsp_mon.h>
#include <mwsys/registry.h>

#include "recorder/mjpeg_stream.h"
#include "recorder/recorder.h"

// Adapts the generic movie and still-image streams to MJPEG: each init call edits a copy of the
// caller's configuration, hands it to the generic init and leaves the stream in MMGR_ST_START_REQ.
// A movie is opened by the first process call, which then feeds the muxer, while an image stream
// passes its notices straight to the still-image code. The result handlers act on an end or an
// error and leave the stream ended.
#define MJPEG_FAIL() log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s:%u", __FILE__, static_cast<unsigned>(__LINE__))

namespace {

// A negative id or 255 means no monitor, and open_movie then starts none.
bool monitor_ok(INT id) { return id >= 0 && id != 255; }

// The first monitor, started or stopped; 0 or -1.
int first_monitor(mmgr_movie &m, bool on)
{
    if (mw_monitor_cmd(on ? MON_ENABLE : MON_DISABLE, UW(m.monitor_id[0]), m.monitor_arg) != 0) {
        MJPEG_FAIL();
        return -1;
    }
    // Changed only after the command succeeded, so a failed start is not followed by a stop in
    // mmgr_mjpeg_on_result_movie.
    m.monitor_started = on;
    return 0;
}

// A name that was taken but not written: the recorder hears the file closed, then gets it back.
void name_back(mmgr_stream *s)
{
    mmgr_movie &m = *s->movie;
    if (m.is_file && m.rec_cb && s->ctx->name[0]) {
        mmgr_dmf_req closed{m.file_flags, s->ctx->name, 0, 0, 0};
        m.rec_cb(MMGR_CB_CLOSED, s->kind, m.stream_id, s->ctx, &closed);
    }
    mmgr_movie_release_name(s);
}

int open_movie(mmgr_stream *s)
{
    mmgr_movie &m = *s->movie;
    m.is_file = UB(mmgr_stream_is_file(m.stream_type, nullptr));
    if (mmgr_movie_name_first(s) != 0) {
        MJPEG_FAIL();
        name_back(s);
        return MMGR_ERR_FILE;
    }
    if (mmgr_movie_start(s) != 0) {
        MJPEG_FAIL();
        mmgr_movie_release_name(s);
        return MMGR_ERR_TYPE;
    }
    if (m.is_file && !m.no_monitor && monitor_ok(m.monitor_id[0]) && first_monitor(m, true) != 0) {
        // Closed here because the state is not yet MMGR_ST_RUNNING, and mmgr_mjpeg_on_result_movie
        // skips the close for an error in another state.
        mmgr_movie_close(s);
        return MMGR_ERR_TYPE;
    }
    s->state = MMGR_ST_RUNNING;
    return 0;
}

}  // namespace

extern "C" int mmgr_mjpeg_init_movie(mmgr_stream *s, const mmgr_movie_cfg *cfg)
{
    if (!s || !cfg) return -1;
    mmgr_movie_cfg k = *cfg;
    k.stream_id = MMGR_MJPEG_STREAM_NO;
    k.video_stream_kind = MMGR_IMG_KIND_JPEG;   // the pictures are JPEG descriptors
    k.video_fourcc = MMGR_MJPEG_FOURCC;
    // mmgr_mjpeg_process_movie acts on no split answer, so splitting is turned off whatever the
    // caller asked for.
    k.split_mode = 0, k.split_ms = 0;
    if (mmgr_movie_init(s, &k) != 0) {
        MJPEG_FAIL();
        return -1;
    }
    s->service = MMGR_MSG_MJPEG;
    s->state = MMGR_ST_START_REQ;
    return 0;
}

extern "C" int mmgr_mjpeg_init_image(mmgr_stream *s, const void *cfg, UW stream_no)
{
    if (!s || !cfg) return -1;
    mmgr_image_cfg k = *static_cast<const mmgr_image_cfg *>(cfg);
    k.stream_no = UB(stream_no);
    k.op_mode = MMGR_MJPEG_IMAGE_OP_MODE;
    k.flags |= MMGR_IMG_NO_INFO;
    k.name_value = MMGR_MJPEG_IMAGE_NAME_MODE;
    if (mmgr_image_init_still(s, &k) != 0) {
        MJPEG_FAIL();
        return -1;
    }
    s->service = MMGR_MSG_MJPEG;
    s->state = MMGR_ST_START_REQ;
    return 0;
}

extern "C" int mmgr_mjpeg_process_movie(mmgr_stream *s, UW count)
{
    if (!s || !s->movie) return MMGR_ERR_TYPE;
    if (s->state == MMGR_ST_START_REQ) {
        // The notice that opens the stream goes on to the muxer below, so its count is not lost.
        const int r = open_movie(s);
        if (r) return r;
    }
    if (s->state != MMGR_ST_RUNNING || !s->format_ops || !s->format_ctx) return MMGR_OK;
    switch (s->format_ops->process(s->format_ctx, FMT_OP_FORWARD, count, 0)) {
    case FMT_RES_EOS: return MMGR_END;
    case -1: return MMGR_ERR_FORMAT;
    default: return MMGR_OK;   // no split and no pause: the muxer's other answers change nothing
    }
}

extern "C" int mmgr_mjpeg_process_image(mmgr_stream *s, UW count)
{
    if (!s) return MMGR_ERR_TYPE;
    // A count of 0 returns 0, and the first nonzero result ends the loop and goes to the caller.
    for (UW i = 0; i < count; i++) {
        const int r = mmgr_image_data_ready(count, s);
        if (r) return r;
    }
    return 0;
}

extern "C" int mmgr_mjpeg_on_result_movie(mmgr_stream *s, int result, UW)
{
    if (!s || !s->movie) return -1;
    // MMGR_SPLIT (0x22) lacks the 0x80 bit and is ignored, while MMGR_ERR_FORMAT (0x83) has it and
    // ends the stream.
    if (result != MMGR_END && !(result & MMGR_ERROR)) return 0;
    mmgr_movie &m = *s->movie;
    int r = 0;
    // After an error only a stream that was writing has a file open.
    if (result == MMGR_END || s->state == MMGR_ST_RUNNING) {
        if (m.monitor_started && first_monitor(m, false) != 0) r = -1;
        if (mmgr_movie_close(s) != 0) {
            MJPEG_FAIL();
            r = -1;
        }
    }
    // Done even when the monitor or the close failed: r alone reports that, and the stream still
    // counts as finished.
    if (m.busy) *m.busy = 0;
    s->state = MMGR_ST_ENDED;
    return r;
}

extern "C" int mmgr_mjpeg_on_result_image(mmgr_stream *s, int result, UW)
{
    if (!s) return -1;
    if (result == MMGR_END) return mmgr_image_on_result_still(s, result, 0);   // the rest dropped, ended
    if (result & MMGR_ERROR) s->state = MMGR_ST_ENDED;
    return 0;
}
