// The AV recorder's mux glue: the stream pool of an instance, allocation and release of movie and
// image streams with their marks, the open hooks of a movie file, the pre-record start and the
// handler of the mux manager's notices for AV streams.
#include <string.h>

#include <core/print.h>
#include <mw/format_api.h>
#include <mw/iso.h>
#include <mw/rawmux.h>
#include <mwsys/msgmgr.h>

#include "recorder/av_mux.h"
#include "av_internal.h"

// A macro rather than a function, so that __FILE__ and __LINE__ name the failing place itself. It
// only logs: each caller still has to undo its work and return its own error.
#define AVMUX_FAIL() log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s:%u", __FILE__, static_cast<unsigned>(__LINE__))

namespace {

// Both tables are indexed by the instance number. A zeroed pool entry is a free one, since in_use
// is what marks it as taken.
av_mux_pool pools[AV_MAX_INSTANCES];
av_mux_settings settings[AV_MAX_INSTANCES];

// Carries a pointer through command parameters that are plain numbers. route() turns such a number
// back into a pointer for MMGR_MSG_FUNC_3, so the address has to fit a UW.
UW w(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

bool is_movie(const mmgr_stream *s) { return s->service == MMGR_MSG_MOVIE_START; }

// The AV recorder's index in the framework's registry: the kind byte of its marks.
int av_kind()
{
    for (UW i = 0; i < REC_IMPL_SLOTS; i++)
        if (G_recorder.impl_ops[i] == &av_recorder_impl_ops) return int(i);
    // Without av_recorder_impl_ops in the registry there is no kind for a mark, so mark() fails
    // and no stream can be allocated. The ops table therefore has to be registered before the
    // first stream is opened.
    return -1;
}

// Picks an entry without claiming it: alloc() sets in_use later. Two callers at once could get the
// same entry, so the open functions hold the mux manager's lock around the whole allocation.
av_mux_stream *free_entry(UW inst)
{
    av_mux_pool *p = av_mux_pool_of(inst);
    if (!p) return nullptr;
    for (UW i = 0; i < p->count; i++)
        if (!p->streams[i].s.in_use) return &p->streams[i];
    log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "av_mux: no free stream in instance %u", unsigned(inst));
    return nullptr;
}

// Marks an allocated entry; on failure the entry is given up.
mmgr_stream *mark(av_mux_stream *e, UW inst)
{
    mmgr_stream &s = e->s;
    const int kind = av_kind();
    const int slot = kind < 0 ? -1 : mw_mmgr_mark(UB(kind), UB(inst), &s);
    if (slot < 0) {
        AVMUX_FAIL();
        // The index buffer goes back before the memset wipes the only pointer to it. Clearing the
        // entry also resets in_use, which returns it to the pool.
        if (e->idx_buf) mmgr_idx_free(e->idx_buf);
        memset(static_cast<void *>(e), 0, sizeof *e);
        if (settings[inst].mux_result) *settings[inst].mux_result = UW(-1);
        return nullptr;
    }
    // free_stream() needs mark_id to take the mark back, and the instance number is how the hooks
    // and free_stream() later find this stream's settings.
    s.mark_id = UW(slot);
    s.kind = UB(kind);
    s.instance = UB(inst);
    return &s;
}

// Builds a stream of one media type in a free entry: index buffer if wanted, embedded media
// context, links to the entry's own movie and sound parts, then the mark. A failure at any step
// gives back what was taken before it and returns null. It takes no lock itself.
mmgr_stream *alloc(UW inst, UW type, bool index)
{
    av_mux_stream *e = free_entry(inst);
    if (!e) return nullptr;
    // The entry may hold leftovers of a failed attempt, so it is wiped first. in_use stays 0 until
    // the context is reset, which is why the early failures below need not release the entry.
    memset(static_cast<void *>(e), 0, sizeof *e);
    if (index && !(e->idx_buf = mmgr_idx_alloc())) {
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "av_mux: no index buffer");
        return nullptr;
    }
    fmt_media_ctx *c = reinterpret_cast<fmt_media_ctx *>(e->ctx);
    c->type = type;
    if (fmt_reset_media_context(c, "") != 0) {
        AVMUX_FAIL();
        if (e->idx_buf) mmgr_idx_free(e->idx_buf);
        e->idx_buf = nullptr;
        return nullptr;
    }
    // Only a movie's context is told of the index buffer here. A sound stream owns one too, but
    // its context gets no address at this point.
    if (type == FMT_MEDIA_MOVIE) fmt_mc_set_u32(c, FMT_MV_IDX_BUF, w(e->idx_buf));
    mmgr_stream &s = e->s;
    s.in_use = 1;
    s.media_type = type;
    s.ctx = c;
    s.movie = &e->movie;
    s.sound = &e->sound;
    return mark(e, inst);
}

// The shared release of all three media types. A null stream or one of another type is refused
// untouched. Otherwise it works through every step even if one fails, and returns -1 at the end,
// so that one failed release does not leak the rest.
int free_stream(mmgr_stream *s, UW type, UW release_cmd)
{
    if (!s || s->media_type != type) {
        AVMUX_FAIL();
        return -1;
    }
    av_mux_stream *e = av_mux_entry(s);
    int r = 0;
    if (type == FMT_MEDIA_MOVIE && s->stream_class == MMGR_CLASS_MOVIE) {
        av_mux_settings *st = av_mux_settings_of(s->instance);
        // The instance's movie result goes back to -1 when a stream of the movie class is freed,
        // the same value mark() stores when a stream could not be marked.
        if (st && st->mux_result) *st->mux_result = UW(-1);
    }
    if (e && e->idx_buf && mmgr_idx_free(e->idx_buf) != 0) r = -1;
    // A context the media manager created apart from the embedded one goes back to the format manager.
    if (e && s->ctx && s->ctx != reinterpret_cast<fmt_media_ctx *>(e->ctx) && VQP_format_cmd(release_cmd, w(s->ctx), 0) != 0)
        r = -1;
    // The mark goes before the entry is cleared, because mark_id lies in the memory that the
    // memset wipes. Once cleared, the entry can be handed out again, so the caller's stream
    // pointer must not be used any more.
    if (mw_mmgr_unmark(s->mark_id) != 0) r = -1;
    if (e) memset(static_cast<void *>(e), 0, sizeof *e);
    else memset(static_cast<void *>(s), 0, sizeof *s);
    return r;
}

int close_movie(mmgr_stream *s)
{
    // The clip is closed while the context and index buffer still exist; av_mux_free_movie() takes
    // both away. Without format_ops no muxer is attached and there is nothing to close.
    if (s->movie && s->format_ops) mmgr_movie_close(s);
    // A stream without a clip open (one that only pre-recorded, or an event muxer between its
    // clips) gives its share of the index back too: the next recording's streams would otherwise
    // share the index with an entry nobody writes, and one of them would find that entry's budget.
    mmgr_idx_unregister(&s->idx);
    return av_mux_free_movie(s);
}

int close_sound(mmgr_stream *s)
{
    if (s->sound && s->format_ops) mmgr_sound_close(s);
    return av_mux_free_sound(s);
}

int movie_event(mmgr_stream *s, int result, UW param) { return mmgr_movie_on_result(s, result, param); }

// A stream parameter of the movie's output stream.
int stream_set(mmgr_stream *s, UW id, UW value)
{
    mmgr_movie *m = s->movie;
    return m && m->io && m->io->set ? m->io->set(m->handle, id, value) : -1;
}
// A missing output stream and a failed read both give 0, which open_hook() treats as "not set" and
// replaces with its own default.
UW stream_get(mmgr_stream *s, UW id)
{
    mmgr_movie *m = s->movie;
    UW v = 0;
    if (!m || !m->io || !m->io->get || m->io->get(m->handle, id, &v) != 0) return 0;
    return v;
}

// Sets up a clip's output stream from the instance's settings, read afresh at each call, so a
// changed setting counts from the next clip on. The results of stream_set() are ignored: a
// back-end that does not know a parameter does not stop the clip from opening.
int open_hook(mmgr_stream *s, bool second)
{
    const av_mux_settings *st = av_mux_settings_of(s->instance);
    if (!st) return -1;
    if (st->prealloc_size) {
        stream_set(s, MW_STREAM_IOS_EN, 1);
        stream_set(s, MW_STREAM_IOS_AMOUNT, st->prealloc_size);
    } else {
        stream_set(s, MW_STREAM_IOS_EN, 0);
    }
    if (second) {
        av_mux_stream *e = av_mux_entry(s);
        const double br = e ? e->bitrate_ratio : 1.0, fr = e ? e->framerate_ratio : 1.0;
        UW size = stream_get(s, MW_STREAM_SYNC_SIZE);
        if (!size) size = 0x1000000u;
        // Scales the sync size to the stream's share of the bit rate. With the default 0x1000000
        // (16777216 bytes) and a main stream of four times the rate, br is 4.0 and the size
        // becomes 4194304. A ratio of 0 or less leaves the size as it is.
        stream_set(s, MW_STREAM_SYNC_SIZE, br > 0 ? UW(double(size) / br) : size);
        UW count = stream_get(s, MW_STREAM_SYNC_COUNT);
        if (!count) count = 7680;
        stream_set(s, MW_STREAM_SYNC_COUNT, UW(double(count) * fr));
    }
    stream_set(s, MW_STREAM_IOS_SPEED, st->second_setting);
    // 0 leaves the back-end's own write alignment (a file stream refuses 0 as an alignment).
    if (st->write_setting) stream_set(s, MW_STREAM_WR_ALIGNMENT, st->write_setting);
    // Only the main stream's hook reports the new clip, so a second movie stream of the same
    // instance does not ask for another photo.
    if (!second) av_movie_thumb_clip_opened(s->instance);
    return 0;
}

// ---- pre-recording ----
int open_prerecord(mmgr_stream *s)
{
    // An open muxer is kept, so movie_process() can call this at each notice and only the first
    // call does the work. pre_ctx and pre_ops are stored at the very end; a failed open leaves
    // both null and the next call tries again.
    if (s->pre_ctx) return 0;
    const av_mux_settings *st = av_mux_settings_of(s->instance);
    fmt_ctx *c = nullptr;
    if (!st || VQP_format_cmd(MW_FORMAT_GET_CONTEXT, 0, w(&c)) != 0 || !c) {
        AVMUX_FAIL();
        return -1;
    }
    c->media_type = FMT_MEDIA_MOVIE;
    c->media = s->ctx;
    mmgr_movie_prerecord_feed(s);
    s->idx.split_budget = MMGR_NO_BUDGET;
    const fmt_module_ops *ops = nullptr;
    if (VQP_format_cmd(MW_FORMAT_CREATE, st->prerecord_fmt, w(&ops)) != 0 || !ops) {
        AVMUX_FAIL();
        VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, w(c));
        return -1;
    }
    const mmgr_movie &m = *s->movie;
    const double vdur = m.tick_d, adur = m.audio.dur, scale = m.time_scale ? m.time_scale : 1;
    // Turns the configured frame counts into milliseconds: 300 frames with a tick of 1001 at a
    // time scale of 30000 give 300 * 1001 * 1000 / 30000 = 10010 ms. A time scale of 0 counts as 1
    // to avoid the division by zero.
    const UW vms = UW(double(s->prerecord_frames[0]) * vdur * 1000.0 / scale);
    const UW ams = UW(double(s->prerecord_frames[1]) * adur * 1000.0 / scale);
    // The muxer takes a single duration, so with both tracks the shorter one decides: 10010 ms of
    // video and 9900 ms of audio give 9900. With one track enabled, that track's time is used.
    const UW ms = m.audio.enable && (!m.video.enable || ams < vms) ? ams : vms;
    if (ops->open(c) != 0 || (ops->set && ops->set(c, PRECMUX_PARAM_TIME_MS, ms) != 0)) {
        AVMUX_FAIL();
        ops->close(c);
        VQP_format_cmd(MW_FORMAT_DELETE, w(&ops), 0);
        VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, w(c));
        return -1;
    }
    s->pre_ctx = c;
    s->pre_ops = ops;
    return 0;
}

// Also fine when nothing is open: each step checks its pointer. The pointers are cleared even
// after a failure, so the next open_prerecord() starts afresh and nothing is released twice.
int close_prerecord(mmgr_stream *s)
{
    int r = 0;
    if (s->pre_ops && s->pre_ctx && s->pre_ops->close(s->pre_ctx) != 0) r = -1;
    if (s->pre_ops && VQP_format_cmd(MW_FORMAT_DELETE, w(&s->pre_ops), 0) != 0) r = -1;
    if (s->pre_ctx && VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, w(s->pre_ctx)) != 0) r = -1;
    s->pre_ctx = nullptr;
    s->pre_ops = nullptr;
    return r;
}

// Moves a stream from waiting to writing: the pre-record muxer is closed if there is one, then the
// state asks for the start. The clip itself is opened later, when mmgr_movie_process() next runs
// for the stream.
int start_from_prerecord(mmgr_stream *s)
{
    mmgr_movie *m = s->movie;
    if (!m || (!m->video.enable && !m->audio.enable)) {
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "av_mux: a movie without audio and video cannot start");
        return 0;
    }
    if (s->prerecord) {
        // A stream that is started before any data arrived has no pre-record muxer yet, so it is
        // opened here. If that fails the start goes on: close_prerecord() then finds nothing and
        // returns 0.
        if (open_prerecord(s) != 0) AVMUX_FAIL();
        av_mux_settings *st = av_mux_settings_of(s->instance);
        if (st && st->status) *st->status |= s->src.stream_kind == 0 ? 0x01 : 0x10;
        // On this failure the state is left alone, so the stream does not go on to
        // MMGR_ST_START_REQ.
        if (close_prerecord(s) != 0) return MMGR_ERR_FORMAT;
        // The frames the pre-record buffer still holds open the file: the track times start there.
        fmt_reset_track_time(s->ctx);
    }
    s->state = MMGR_ST_START_REQ;
    return 0;
}

// Decides by state who gets the data: the pre-record muxer while idle, nobody while paused, the
// movie muxer otherwise. An idle stream without pre-recording drops the notice.
int movie_process(mmgr_stream *s, UW param)
{
    if (s->stream_class == MMGR_CLASS_SOUND) return 0;
    switch (s->state) {
    case MMGR_ST_IDLE: {
        if (!s->prerecord) return 0;
        if (open_prerecord(s) != 0) return MMGR_ERR_FORMAT;
        const int r = s->pre_ops->process(s->pre_ctx, FMT_OP_FORWARD, param, 0);
        // FMT_RES_NOTHING is negative but only means that there was nothing to do, so the muxer
        // stays open. Any other negative result ends pre-recording; the end of the stream does so
        // without an error.
        if (r < 0 && r != FMT_RES_NOTHING) {
            close_prerecord(s);
            s->state = MMGR_ST_STOPPED;
            if (r == FMT_RES_EOS) return 0;
            log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "av_mux: pre-record muxer failed (%d)", r);
            return MMGR_ERR_FORMAT;
        }
        return 0;
    }
    case MMGR_ST_PAUSED: return 0;
    default: return mmgr_movie_process(s, param);
    }
}

// Frames of `ms` at the stream's rates (video, or audio frames without video).
UW frames_of(const mmgr_stream *s, UW ms)
{
    const mmgr_movie &m = *s->movie;
    if (m.video.enable) return mmgr_ms_to_frames(ms, m.time_scale, m.tick);
    // An audio_spf of 0 would leave no frame length to divide by, so the result is 0 frames.
    return m.audio_spf ? mmgr_ms_to_frames(ms, m.audio_rate, m.audio_spf) : 0;
}

// A split time can only shorten the clip. With an index budget of 1200 frames, 900 is accepted,
// while 1500 is logged and the budget stays at 1200, since the index has no room for more entries.
void split_time(mmgr_stream *s, UW ms)
{
    const UW frames = frames_of(s, ms);
    // The budget is brought up to date first; otherwise the comparison would use a value from an
    // earlier state of the index.
    mmgr_idx_refresh(&s->idx);
    if (frames < s->idx.split_budget) {
        s->idx.split_budget = frames;
    } else {
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "av_mux: split time %u ms (%u frames) beyond the index budget %u",
                          unsigned(ms), unsigned(frames), unsigned(s->idx.split_budget));
    }
}

// A format change of an event muxer's stream: to a movie muxer while it pre-records starts its
// clip with the frames its pre-record muxer held; back to the pre-record muxer while its clip
// runs ends the clip at the next frame. A change to what the stream already is changes nothing.
// The application hears that the change is done (HMSG_ACTION_DONE) once it is.
int event_change(mmgr_stream *s, const mmgr_request &q)
{
    const av_mux_settings *st = av_mux_settings_of(s->instance);
    // Without settings nothing counts as a change to the pre-record muxer, and the request is
    // taken as one to a movie muxer.
    const bool to_prerecord = st && q.first == st->prerecord_fmt;
    const UW id = s->movie ? s->movie->stream_id : s->stream_no;
    if (s->state == MMGR_ST_IDLE) {
        if (to_prerecord) return mw_msgmgr_post(HMSG_ACTION_DONE, id, MMGR_MSG_FUNC_3) == 0 ? 0 : MMGR_ERR_TYPE;
        // The format is stored before the start, so that the clip opened next uses the new muxer.
        // The index and the movie each keep a copy and have to agree.
        s->idx.fmt_id = q.first;
        if (s->movie) s->movie->fmt_id = q.first;
        const int r = start_from_prerecord(s);
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "av_mux: event muxer %u starts its clip", unsigned(id));
        if (mw_msgmgr_post(HMSG_ACTION_DONE, id, MMGR_MSG_FUNC_3) != 0) AVMUX_FAIL();
        return r;
    }
    if (!to_prerecord) return mw_msgmgr_post(HMSG_ACTION_DONE, id, MMGR_MSG_FUNC_3) == 0 ? 0 : MMGR_ERR_TYPE;
    // One request can wait at a time. Overwriting req_a and req_b would lose the change already
    // promised, so a second one is refused with an error.
    if (s->pending_req) return MMGR_ERR_TYPE;
    s->pending_req = MMGR_MSG_FUNC_3;
    s->req_a = q.first, s->req_b = q.second;
    s->event_muxer |= MMGR_EVENT_TO_PRERECORD;
    s->idx.split_budget = 0;   // the clip ends at the next frame the muxer may split at
    return 0;
}

// Compares states by their numeric value, so the order of the MMGR_ST_ constants matters. It logs
// when the state is beyond the limit; callers test the stream's type first to avoid that message
// for streams the notice does not concern.
bool state_le(const mmgr_stream *s, UB limit)
{
    if (s->state <= limit) return true;
    log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "av_mux: stream %u in state %u", unsigned(s->mark_id), unsigned(s->state));
    return false;
}

// Applies one notice to one stream. Notices that do not fit the stream's service, number or state
// return 0, so they are no error. Most requests only change the state or the budget; the work
// follows when the next data notice runs the muxer.
int route(mmgr_stream *s, UW id, UW param, UW param2)
{
    switch (id) {
    case 2:
        if (!is_movie(s) || !state_le(s, MMGR_ST_RUNNING)) return 0;
        // Any result of the muxer's rollback from 0 up is reported as success. A muxer without a
        // func entry fails like a refused rollback.
        return s->format_ops && s->format_ops->func && s->format_ops->func(s->format_ctx, ISOMUX_CMD_ROLLBACK, param) >= 0
                   ? 0
                   : MMGR_ERR_FORMAT;
    case MMGR_MSG_MOVIE_START:
        // An event muxer pre-records until its event.
        if (!is_movie(s) || s->state != MMGR_ST_IDLE || s->event_muxer) return 0;
        return start_from_prerecord(s);
    case MMGR_MSG_MOVIE_RESUME:
        if (is_movie(s) && s->state == MMGR_ST_PAUSED) s->state = MMGR_ST_RESUME_REQ;
        return 0;
    case MMGR_MSG_MOVIE_PAUSE:
        if (is_movie(s) && s->state == MMGR_ST_RUNNING) s->state = MMGR_ST_PAUSE_REQ;
        return 0;
    case MMGR_MSG_MOVIE_STOP_PAUSED:
        if (!is_movie(s) || s->state != MMGR_ST_PAUSED) return 0;
        mmgr_movie_close(s);
        s->state = MMGR_ST_ENDED;
        return 0;
    case MMGR_MSG_PIV_STOP:
        if (s->service == MMGR_MSG_PIV && state_le(s, MMGR_ST_RUNNING)) s->state = MMGR_ST_STOPPED;
        return 0;
    case MMGR_MSG_RESET_KIND3_COUNT:
        if (s->media_type == FMT_MEDIA_MOVIE && state_le(s, MMGR_ST_RUNNING) && s->src.stream_kind == 3 && s->movie)
            s->movie->video_taken = 0;
        return 0;
    case MMGR_MSG_SPLIT_TIME:
        if (!is_movie(s) || s->state != MMGR_ST_RUNNING || s->role == MMGR_ROLE_SECONDARY) return 0;
        split_time(s, param);
        // Set even when split_time() kept the old budget. MMGR_MSG_FUNC_5 below changes the budget
        // the same way but leaves this flag alone.
        s->split_time_set = 1;
        return 0;
    case MMGR_MSG_FUNC_1:   // cut
        if (param != s->stream_no || !state_le(s, MMGR_ST_RUNNING)) return 0;
        if (s->pending_req) return MMGR_ERR_TYPE;
        if (is_movie(s)) {
            s->pending_req = MMGR_MSG_FUNC_1;
            s->req_a = param2;
            // A budget of 0 makes the clip end at the next possible split, where the pending cut
            // is then carried out.
            s->idx.split_budget = 0;
            return 0;
        }
        if (s->media_type == FMT_MEDIA_IMAGE) {
            av_mux_entry(s)->image_io_type = param2;
            return 0;
        }
        return MMGR_ERR_FORMAT;
    case MMGR_MSG_FUNC_2:
        if (param != s->stream_no || s->state != MMGR_ST_IDLE) return 0;
        if (is_movie(s)) return start_from_prerecord(s);
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "av_mux: start of a stream that is not a movie");
        return 0;
    case MMGR_MSG_FUNC_3: {   // format change
        if (param != s->stream_no || !state_le(s, MMGR_ST_RUNNING)) return 0;
        // param2 carries the address of the sender's request. Its fields are copied into the
        // stream below, so a waiting change does not depend on the request any longer.
        mmgr_request *q = reinterpret_cast<mmgr_request *>(static_cast<uintptr_t>(param2));
        if (!q) return MMGR_ERR_FORMAT;
        int r = 0;
        if (s->event_muxer && is_movie(s)) {
            r = event_change(s, *q);
        } else if (is_movie(s) && q->first == s->idx.fmt_id && !s->pending_req) {
            // The muxer the stream writes with already: nothing to change, nothing cut.
            if (mw_msgmgr_post(HMSG_ACTION_DONE, s->movie ? s->movie->stream_id : s->stream_no, MMGR_MSG_FUNC_3) != 0)
                r = MMGR_ERR_TYPE;
        } else if (s->pending_req) {
            r = MMGR_ERR_TYPE;
        } else if (is_movie(s)) {
            s->pending_req = MMGR_MSG_FUNC_3;
            s->req_a = q->first, s->req_b = q->second;
            // With the flag set the clip is cut for the change; without it the budget stays and
            // the change waits for the regular split.
            if (q->flag) s->idx.split_budget = 0;
        } else if (s->media_type == FMT_MEDIA_IMAGE) {
            const fmt_module_ops *ops = nullptr;
            // The new muxer is created before the old one is deleted. If the creation fails, the
            // stream keeps its working muxer and its format number.
            if (VQP_format_cmd(MW_FORMAT_CREATE, q->first, w(&ops)) != 0 || !ops) {
                r = MMGR_ERR_TYPE;
            } else {
                if (s->format_ops) VQP_format_cmd(MW_FORMAT_DELETE, w(&s->format_ops), 0);
                s->format_ops = ops;
                s->idx.fmt_id = q->first;
                av_mux_entry(s)->image_io_type = q->second;
            }
        } else {
            r = MMGR_ERR_FORMAT;
        }
        // Reached on success and on failure alike, so the request is released either way. A stream
        // with another number has returned earlier and leaves it untouched for the one it is meant
        // for.
        q->used = 0;
        return r;
    }
    case MMGR_MSG_FUNC_4:
        if (param != s->stream_no || !is_movie(s)) return 0;
        av_mux_entry(s)->frame_count16 = UH(frames_of(s, param2));
        return 0;
    case MMGR_MSG_FUNC_5:
        if (param != s->stream_no || !is_movie(s)) return 0;
        split_time(s, param2);
        return 0;
    case MMGR_VIDEO_DATA_READY:
    case MMGR_VIDEO_DATA_READY_2:
        if (!is_movie(s) || !state_le(s, MMGR_ST_RUNNING)) return 0;
        if (s->state == MMGR_ST_PAUSED) {
            // Without a hold the first video notice resumes a paused stream. With one, the notice
            // with parameter 0xffff only lifts the hold: the state is still paused, so
            // movie_process() does nothing and the next notice resumes.
            if (!s->resume_hold) s->state = MMGR_ST_RESUME_REQ;
            else if (param == 0xffffu) s->resume_hold = 0;
        }
        return movie_process(s, param);
    case MMGR_AUDIO_DATA_READY:
        if (s->service == MMGR_MSG_SOUND_1) {
            if (s->state < MMGR_ST_START_REQ || s->state > MMGR_ST_RUNNING) return 0;
            return mmgr_sound_process(param, s);
        }
        if (!is_movie(s) || !state_le(s, MMGR_ST_RUNNING)) return 0;
        // Calls the movie muxer directly instead of movie_process(), so audio notices neither open
        // nor drive the pre-record muxer.
        return mmgr_movie_process(s, param);
    case MMGR_MSG_STILL_STOP:
    case MMGR_MJPEG_DATA_READY:
    case MMGR_IMAGE_DATA_READY: return av_mux_image_route(s, id, param);
    case MMGR_ENCODE_START:
        if (!is_movie(s)) return 0;
        // Gives a stream that is not yet running a first turn when the encoder starts, with 0 as
        // the parameter; a pre-recording stream opens its muxer here.
        if (s->state <= MMGR_ST_START_REQ) return movie_process(s, 0);
        return 0;
    default: return 0;
    }
}

int mux_init_entry() { return av_mux_init(); }
int mux_message_entry(UW id, UW param, UW mark_slot, UW param2) { return av_mux_message(id, param, mark_slot, param2); }

}  // namespace

const av_mux_ops av_mux_table = {.init = mux_init_entry, .mux_message = mux_message_entry};

av_mux_pool *av_mux_pool_of(UW inst)
{
    if (inst >= AV_MAX_INSTANCES) return nullptr;
    // The count is filled in at first use, so a pool cleared by av_mux_reset() works again without
    // an init call.
    if (!pools[inst].count) pools[inst].count = AV_MUX_POOL;
    return &pools[inst];
}

av_mux_settings *av_mux_settings_of(UW inst) { return inst < AV_MAX_INSTANCES ? &settings[inst] : nullptr; }

av_mux_stream *av_mux_entry(mmgr_stream *s)
{
    // Searches by address over all instances, since a stream does not point back to its entry. A
    // stream that is not part of a pool gives null.
    for (av_mux_pool &p : pools)
        for (av_mux_stream &e : p.streams)
            if (&e.s == s) return &e;
    return nullptr;
}

// Clears memory only: no index buffer, mark or context is given back. Streams still open have to
// be closed before.
void av_mux_reset(void)
{
    memset(static_cast<void *>(pools), 0, sizeof pools);
    memset(static_cast<void *>(settings), 0, sizeof settings);
}

extern "C" int av_mux_init(void) { return mmgr_idx_init(AV_MUX_INDEX_BUFFERS); }

extern "C" int av_mux_message(UW id, UW param, UW mark_slot, UW param2)
{
    mmgr_mark *mk = mmgr_mark_entry(mark_slot);
    mmgr_stream *s = mk ? mk->stream : nullptr;
    if (!s) return 0;
    int r = route(s, id, param, param2);
    // The stream's handler is asked only for results other than 0. If it fails, a mere notice
    // becomes MMGR_ERR_TYPE, while an error keeps its own code. The stream is not touched after
    // the handler has run.
    if (r && s->on_event && s->on_event(s, r, param) != 0 && !(r & MMGR_ERROR)) r = MMGR_ERR_TYPE;
    return r;
}

extern "C" mmgr_stream *av_mux_alloc_movie(UW inst) { return alloc(inst, FMT_MEDIA_MOVIE, true); }
extern "C" mmgr_stream *av_mux_alloc_image(UW inst)
{
    mmgr_stream *s = alloc(inst, FMT_MEDIA_IMAGE, false);
    if (s) {
        // Set here because the image stream's opener is given no close function otherwise;
        // av_movie_thumb_close() skips a stream without one.
        s->close = av_mux_free_image;
        s->stream_class = MMGR_CLASS_IMAGE;
    }
    return s;
}
extern "C" int av_mux_free_movie(mmgr_stream *s) { return free_stream(s, FMT_MEDIA_MOVIE, MW_FORMAT_REL_MOVIE_CTX); }
extern "C" int av_mux_free_image(mmgr_stream *s) { return free_stream(s, FMT_MEDIA_IMAGE, MW_FORMAT_REL_IMAGE_CTX); }
extern "C" int av_mux_free_sound(mmgr_stream *s) { return free_stream(s, FMT_MEDIA_SOUND, MW_FORMAT_REL_SOUND_CTX); }
extern "C" int av_mux_open_hook_main(mmgr_stream *s) { return open_hook(s, false); }
extern "C" int av_mux_open_hook_second(mmgr_stream *s) { return open_hook(s, true); }

extern "C" int mmgr_init_thumb_movie(void)
{
    log_printf("%s() not support!!", "mmgr_init_thumb_movie");
    return -1;
}

// On success it returns with the mux manager's lock held, and the caller has to unlock; on null
// the lock is free. The configuration is copied into k so that the callback can be filled in
// without changing the caller's.
mmgr_stream *av_mux_lock_alloc_movie(const mmgr_movie_cfg *cfg, UW inst, mmgr_movie_cfg *k)
{
    if (!cfg || mw_mmgr_lock() != 0) return nullptr;
    mmgr_stream *s = av_mux_alloc_movie(inst);
    if (!s) {
        mw_mmgr_unlock();
        return nullptr;
    }
    // Without a recorder callback of its own the stream names its files through the instance's.
    *k = *cfg;
    if (!k->rec_cb) k->rec_cb = av_mux_file_callback;
    return s;
}

extern "C" mmgr_stream *av_mux_open_movie(const mmgr_movie_cfg *cfg, UW inst)
{
    mmgr_movie_cfg k;
    mmgr_stream *s = av_mux_lock_alloc_movie(cfg, inst, &k);
    if (!s) return nullptr;
    s->close = close_movie;
    s->on_event = movie_event;
    if (mmgr_movie_init(s, &k) != 0) {
        AVMUX_FAIL();
        // The stream is freed directly instead of through close_movie(), as the movie was not set
        // up and has no clip to close.
        av_mux_free_movie(s);
        mw_mmgr_unlock();
        return nullptr;
    }
    // The instance's settings.
    const av_mux_settings *st = av_mux_settings_of(inst);
    av_mux_stream *e = av_mux_entry(s);
    s->thumb_mode = st->thumb_mode;
    s->thumb_again = st->thumb_again;
    s->prerecord = st->prerecord;
    s->prerecord_frames[0] = st->prerecord_frames[0];
    s->prerecord_frames[1] = st->prerecord_frames[1];
    // Stream kind 1 gets the hook that scales the sync values by the ratios computed below. They
    // are set before the unlock, so the hook cannot run with the zeroes of a fresh entry.
    s->movie->open_hook = cfg->video_stream_kind == 1 ? av_mux_open_hook_second : av_mux_open_hook_main;
    e->role = AV_KIND_MOVIE;
    // The bit-rate and frame-rate ratios of this stream to the main stream.
    // The first record of each stream index counts (unused records read as index 0).
    const auto *main = &st->info[0], *self = &st->info[0];
    bool main_found = false, self_found = false;
    for (const auto &i : st->info) {
        if (!main_found && i.stream_index == 0) main = &i, main_found = true;
        if (!self_found && i.stream_index == cfg->video_stream_kind) self = &i, self_found = true;
    }
    // A main stream of 40000000 and this one of 10000000 give 4.0. A missing rate gives 1.0, which
    // leaves the sync size unscaled.
    e->bitrate_ratio = self->average_bitrate ? double(main->average_bitrate) / double(self->average_bitrate) : 1.0;
    // Whole-number division: 60000 / 1001 counts as 59 frames per second. A tick of 0 gives a rate
    // of 0.
    const UW fm = main->frame_tick ? main->time_scale / main->frame_tick : 0;
    const UW fs = self->frame_tick ? self->time_scale / self->frame_tick : 0;
    e->framerate_ratio = fs ? double(fm) / double(fs) : 1.0;
    mw_mmgr_unlock();
    return s;
}

extern "C" mmgr_stream *av_mux_open_sound(const mmgr_sound_cfg *cfg, UW fmt_id, UW stream_type, UW inst, UW size_kb,
                                          UW split_mode)
{
    if (!cfg || mw_mmgr_lock() != 0) return nullptr;
    mmgr_stream *s = alloc(inst, FMT_MEDIA_SOUND, true);
    if (!s) {
        mw_mmgr_unlock();
        return nullptr;
    }
    const av_mux_settings *st = av_mux_settings_of(inst);
    mmgr_sound &k = *s->sound;
    fmt_media_ctx *c = s->ctx;
    s->close = close_sound;
    s->on_event = mmgr_sound_event;
    s->stream_class = MMGR_CLASS_SOUND;
    s->idx.fmt_id = fmt_id;
    fmt_mc_set_u32(c, FMT_SD_FORMAT_MODULE, fmt_id);
    fmt_mc_set_u32(c, FMT_SD_IO_TYPE, stream_type);
    fmt_mc_set_u32(c, FMT_SD_INDEX_TYPE, st->sound_index_type);
    memcpy(fmt_mc_at(c, FMT_SD_EXT), st->sound_ext, 7);
    memcpy(s->ext, st->sound_ext, 7);
    *fmt_mc_at(c, FMT_SD_KIND) = 0;
    // The limit is kept in bytes: 2048 KB become 2097152. The context and the sound part each hold
    // a copy of these settings, so a change has to be made in both.
    fmt_mc_set_u32(c, FMT_SD_SIZE_LIMIT, size_kb * 1024u);
    fmt_mc_set_u32(c, FMT_SD_SPLIT_MODE, split_mode);
    k.embedded = c;
    k.stream_type = stream_type;
    k.index_type = st->sound_index_type;
    k.size_limit = size_kb * 1024u;
    k.split_mode = UB(split_mode);
    if (mmgr_sound_setup(s, cfg) != 0) {
        AVMUX_FAIL();
        av_mux_free_sound(s);
        mw_mmgr_unlock();
        return nullptr;
    }
    av_mux_entry(s)->role = AV_KIND_SOUND;
    k.pause_time_out = st->pause_duration;
    k.monitor_id = st->monitor_id[0];
    k.monitor_arg = st->monitor_arg;
    // A sound stream needs no start message: route() passes audio to it only from
    // MMGR_ST_START_REQ to MMGR_ST_RUNNING, so this state lets it begin with the next audio
    // notice.
    s->state = MMGR_ST_START_REQ;
    mw_mmgr_unlock();
    return s;
}
