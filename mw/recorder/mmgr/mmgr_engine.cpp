// The mux manager's engine: the dispatch round over the active list, the release rule that moves
// each shared ring's read pointer past what every consumer is done with, the finishing of ended
// streams, the commands served at once and the thumbnail hand-over.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mqueue/mqueue.h>
#include <mwsys/msgmgr.h>

#include "mmgr_internal.h"

namespace {

mmgr_request requests[MMGR_REQUESTS];

bool finished(const mmgr_stream *s) { return s->state & MMGR_ST_FINISHED_BIT; }

constexpr UH NO_CONSUMER = 0xffffu;

// The release table: a cell per (row of a stream kind, IAV object).
struct cells {
    UH c[MMGR_KINDS][IAV_OBJ_MAX];
};

void take_min(UH &cell, UH v, bool &nonzero)
{
    if (v < cell)
        cell = v;
    nonzero |= cell != 0 && cell != NO_CONSUMER;
}

bool iav_ok(UW id) { return id < IAV_OBJ_MAX; }

int row_of(UW kind)
{
    const int r = mmgr_stream_to_index(static_cast<int>(kind));
    return r < 0 ? 0 : r;
}

// One round with every stream pending, then the finishing pass (the paths served at once).
int serve_now(mmgr_mark *const *list, UW count, UW id, UW p1, UW p2)
{
    UB pending[MMGR_MARKS];
    memset(pending, 1, sizeof pending);
    mmgr_dispatch_round(list, count, id, p1, p2, pending);
    return mmgr_finish_streams(list, count) == -1 ? -1 : 0;
}

int post(UW id, UW p1, UW p2)
{
    if (mq_snd_msg(G_mmgr.queue_id, id, p1, p2) != 0) {
        MMGR_FAIL();
        return -1;
    }
    return 0;
}

}  // namespace

int mmgr_stream_to_index(int kind)
{
    constexpr int rows[MMGR_KINDS] = {0, 1, 5, 2, 3, 4};
    if (kind < 0 || kind >= static_cast<int>(MMGR_KINDS)) {
        log_printf("%s(%x) Unknown stream_id", "mmgr_stream_to_index", static_cast<unsigned>(kind));
        return -1;
    }
    return rows[kind];
}

mmgr_request *mmgr_request_entry(UW i) { return i < MMGR_REQUESTS ? &requests[i] : nullptr; }

void mmgr_requests_clear() { memset(requests, 0, sizeof requests); }

int mmgr_dispatch_round(mmgr_mark *const *list, UW count, UW id, UW p1, UW p2, UB pending[MMGR_MARKS])
{
    int again = 0;
    bool reported = false, image_served = false;
    for (UW i = 0; i < count && i < MMGR_MARKS; i++) {
        if (!pending[i])
            continue;
        pending[i] = 0;
        mmgr_mark *m = list[i];
        if (!m || !m->stream) {
            again = 1;
            continue;
        }
        mmgr_stream *s = m->stream;
        if (finished(s))
            continue;
        if (s->media_type == FMT_MEDIA_IMAGE) {
            // Image streams take one ring one after the other: one of them a round.
            if (image_served)
                continue;
            image_served = true;
        }
        if (unl_mtx(G_mmgr.mutex_id) != E_OK)
            MMGR_FAIL();
        const int r = mmgr_call_handler(m, id, p1, static_cast<UW>(m - G_mmgr.marks), p2);
        if (loc_mtx(G_mmgr.mutex_id) != E_OK)
            MMGR_FAIL();
        if (r & MMGR_ERROR) {
            log_printf("!!! MMGR TASK: Error %x detected on context %x", static_cast<unsigned>(r),
                       static_cast<unsigned>(i));
            if (!reported) {
                reported = true;
                mw_msgmgr_post(HMSG_STREAM_ERROR, 0, 0);
                mw_msgmgr_post(REC_ERR_MMGR, 0, 0);
            }
            continue;
        }
        if (r & MMGR_AGAIN) {
            pending[i] = 1;
            again = 1;
        }
        if (r == MMGR_SPLIT && s->stream_class == MMGR_CLASS_MOVIE && s->role == MMGR_ROLE_PRIMARY) {
            // The secondary recording splits at the same moment as the primary.
            for (UW j = 0; j < count; j++) {
                mmgr_stream *o = list[j] ? list[j]->stream : nullptr;
                if (o && o != s && o->stream_class == MMGR_CLASS_MOVIE && o->role == MMGR_ROLE_SECONDARY)
                    o->idx.split_budget = 0;
            }
        }
    }
    return again;
}

void mmgr_release_consumed(mmgr_mark *const *list, UW count)
{
    cells t;
    memset(&t, 0xff, sizeof t);
    UB mark[IAV_OBJ_MAX] = {};
    bool nonzero = false;
    for (UW i = 0; i < count; i++) {
        mmgr_stream *s = list[i] ? list[i]->stream : nullptr;
        if (!s)
            continue;
        mmgr_src &c = s->src;
        switch (s->media_type) {
        case FMT_MEDIA_IMAGE: {
            if (!iav_ok(c.main.iav))
                break;
            UH &cell = t.c[row_of(c.stream_kind)][c.main.iav];
            cell = cell == NO_CONSUMER ? c.main.consumed : static_cast<UH>(cell + c.main.consumed);
            nonzero |= cell != 0;
            if (!mark[c.main.iav])
                mark[c.main.iav] = 2;
            break;
        }
        case FMT_MEDIA_MOVIE:
            if (c.video_enabled && iav_ok(c.video.iav)) {
                take_min(t.c[row_of(c.stream_kind)][c.video.iav], c.video.consumed, nonzero);
                mark[c.video.iav] = 1;
            }
            if (c.audio_enabled && iav_ok(c.audio.iav)) {
                take_min(t.c[0][c.audio.iav], c.audio.consumed, nonzero);
                mark[c.audio.iav] = 3;
            }
            for (UW k = 0; k < c.misc_count && k < MMGR_MISC_MAX; k++)
                if (iav_ok(c.misc[k].iav)) {
                    take_min(t.c[0][c.misc[k].iav], c.misc[k].consumed, nonzero);
                    mark[c.misc[k].iav] = 4;
                }
            break;
        case FMT_MEDIA_SOUND:
            if (iav_ok(c.main.iav)) {
                take_min(t.c[0][c.main.iav], c.main.consumed, nonzero);
                mark[c.main.iav] = 3;
            }
            break;
        default:
            MMGR_FAIL();
            break;
        }
    }
    // A ring that holds only frames nobody consumes must drain too: any used ring is walked.
    bool used = false;
    for (UW o = 1; o < IAV_OBJ_MAX; o++)
        used |= mark[o] != 0;
    if (!nonzero && !used)
        return;
    cells left = t;
    for (UW o = 1; o < IAV_OBJ_MAX; o++) {
        if (!mark[o])
            continue;
        for (;;) {
            mmgr_desc d{};
            const int slot = iavobj_peek_frame_desc(o, 1, &d.d);
            if (slot == -1) {   // a slot address above 2 GB reads as negative: only -1 fails
                MMGR_FAIL();
                for (UW r = 0; r < MMGR_KINDS; r++)
                    left.c[r][o] = 0;
                break;
            }
            d.slot = static_cast<UW>(slot);
            if (d.d.pic_size == 0 || check_avail_desc_info(o) <= 0)
                break;
            int row = 0;
            if (mark[o] == 1 || mark[o] == 2) {
                const int k = mmgr_desc_kind(d);
                row = k < 0 ? -1 : mmgr_stream_to_index(k);
                if (row < 0) {
                    MMGR_FAIL();
                    break;
                }
            }
            UH &cell = left.c[row][o];
            if (cell == 0)
                break;
            if (cell == NO_CONSUMER)
                log_printf_module(REC_PRINT_MODULE, 4, COLOR_NONE, "%s:%u : iavobj_id=%d [%u %x %llu %u]", __FILE__,
                                  static_cast<unsigned>(__LINE__), static_cast<int>(o), static_cast<unsigned>(d.d.frame_num),
                                  static_cast<unsigned>(d.d.pic_type), static_cast<unsigned long long>(d.d.pts),
                                  static_cast<unsigned>(d.d.pic_size));
            if (iavobj_remove_frame(o) != 0) {
                MMGR_FAIL();
                break;
            }
            if (cell != NO_CONSUMER)
                cell--;
        }
    }
    auto released = [&](UW row, UW o) -> UH {
        const UH a = t.c[row][o], b = left.c[row][o];
        return a == NO_CONSUMER || b == NO_CONSUMER ? 0 : static_cast<UH>(a - b);
    };
    auto give_back = [](mmgr_counter &c, UH n) {
        c.read_offset = static_cast<UH>(c.read_offset - (n < c.read_offset ? n : c.read_offset));
        c.consumed = static_cast<UH>(c.consumed - (n < c.consumed ? n : c.consumed));
    };
    UH image_left[MMGR_KINDS][IAV_OBJ_MAX];
    for (UW r = 0; r < MMGR_KINDS; r++)
        for (UW o = 0; o < IAV_OBJ_MAX; o++)
            image_left[r][o] = released(r, o);
    for (UW i = 0; i < count; i++) {
        mmgr_stream *s = list[i] ? list[i]->stream : nullptr;
        if (!s)
            continue;
        mmgr_src &c = s->src;
        switch (s->media_type) {
        case FMT_MEDIA_MOVIE:
            if (c.video_enabled && iav_ok(c.video.iav))
                give_back(c.video, released(row_of(c.stream_kind), c.video.iav));
            if (c.audio_enabled && iav_ok(c.audio.iav))
                give_back(c.audio, released(0, c.audio.iav));
            for (UW k = 0; k < c.misc_count && k < MMGR_MISC_MAX; k++)
                if (iav_ok(c.misc[k].iav))
                    give_back(c.misc[k], released(0, c.misc[k].iav));
            break;
        case FMT_MEDIA_SOUND:
            if (iav_ok(c.main.iav))
                give_back(c.main, released(0, c.main.iav));
            break;
        case FMT_MEDIA_IMAGE:
            if (iav_ok(c.main.iav)) {
                // Image streams of one ring share what was released, in list order.
                UH &rest = image_left[row_of(c.stream_kind)][c.main.iav];
                const UH n = rest < c.main.consumed ? rest : c.main.consumed;
                c.main.consumed = static_cast<UH>(c.main.consumed - n);
                rest = static_cast<UH>(rest - n);
            }
            break;
        default:
            break;
        }
    }
}

int mmgr_finish_streams(mmgr_mark *const *list, UW count)
{
    mmgr_mark *copy[MMGR_MARKS] = {};
    const UW n = count < MMGR_MARKS ? count : MMGR_MARKS;
    memcpy(copy, list, n * sizeof copy[0]);
    int r = 0;
    for (UW i = 0; i < n; i++) {
        mmgr_stream *s = copy[i] ? copy[i]->stream : nullptr;
        if (!s || !finished(s))
            continue;
        const UH held = s->media_type == FMT_MEDIA_MOVIE ? s->src.video.consumed : s->src.main.consumed;
        if (held) {
            if (r == 0)
                r = -2;
            continue;
        }
        const UB state = s->state;
        const UB no = s->stream_no;
        if (recorder_mmgr_set_flags(1, s->mark_id) != 0)
            r = -1;
        if (!s->close || s->close(s) != 0) {
            MMGR_FAIL();
            r = -1;
        }
        if (state == MMGR_ST_ENDED && mw_msgmgr_post(HMSG_RECORDER_MUXER_IDLE, no, 0) != 0) {
            MMGR_FAIL();
            r = -1;
        }
    }
    return r;
}

int mmgr_cmd_impl(mmgr_mark *const *list, UW count, UW cmd)
{
    switch (cmd) {
    case MMGR_MSG_STILL:
    case MMGR_MSG_PIV:
    case MMGR_MSG_MJPEG:
        return 0;
    case MMGR_MSG_MOVIE_STOP_PAUSED:
    case MMGR_MSG_SOUND_4:
        return post(cmd, 0, 0);
    case MMGR_MSG_MOVIE_START:
    case MMGR_MSG_MOVIE_RESUME:
    case MMGR_MSG_MOVIE_PAUSE:
    case MMGR_MSG_0016:
    case MMGR_MSG_STILL_STOP:
    case MMGR_MSG_PIV_STOP:
    case MMGR_MSG_SOUND_1:
    case MMGR_MSG_SOUND_2:
    case MMGR_MSG_SOUND_3:
        return serve_now(list, count, cmd, 0, 0);
    default:
        return -1;
    }
}

int mmgr_func_impl(mmgr_mark *const *list, UW count, UW stream_no, UW func, UW a, UW b)
{
    if (stream_no == 0xffffffffu)
        return post(func, a, b);
    switch (func) {
    case 1: serve_now(list, count, MMGR_MSG_FUNC_1, stream_no, a); return 0;
    case 4: serve_now(list, count, MMGR_MSG_FUNC_4, stream_no, a); return 0;
    case 5: serve_now(list, count, MMGR_MSG_FUNC_5, stream_no, a); return 0;
    case 2: return post(MMGR_MSG_FUNC_2, stream_no, a);
    case 3:
    case 6:
        for (mmgr_request &e : requests) {
            if (e.used)
                continue;
            e = mmgr_request{.first = a, .second = b, .flag = func == 3 ? 1u : 0u, .used = 1};
            serve_now(list, count, MMGR_MSG_FUNC_3, stream_no, static_cast<UW>(reinterpret_cast<uintptr_t>(&e)));
            return 0;
        }
        MMGR_FAIL();
        return -1;
    default:
        log_printf("%s(%x, %x, %x, %x) not supported!!", "mmgr_func_impl", static_cast<unsigned>(stream_no),
                   static_cast<unsigned>(func), static_cast<unsigned>(a), static_cast<unsigned>(b));
        return -1;
    }
}

int mmgr_add_thumb_to_movie_impl(mmgr_mark *const *list, UW count, mmgr_stream *image, const mmgr_desc *desc)
{
    if (!image || !desc)
        return -1;
    iav_obj o{};
    if (iavobj_get(image->src.main.iav, &o) != 0)
        return -1;
    for (UW i = 0; i < count; i++) {
        mmgr_stream *s = list[i] ? list[i]->stream : nullptr;
        if (!s || s->stream_class != MMGR_CLASS_MOVIE || s->thumb_mode != MMGR_THUMB_FROM_IMAGE)
            continue;
        if (s->thumb) {
            MMGR_FAIL();
            continue;
        }
        const UW size = desc->d.pic_size;
        void *buf = nullptr, *raw = nullptr;
        if (size == 0 || get_mpl_align_buf_heap(&buf, &raw, size, 32, 1) != 0 || !buf)
            return -1;
        // The frame may wrap the ring's end: it is copied in two pieces then.
        const UW start = desc->d.start_addr;   // the take-in made it an ARM address
        if (start < o.bits_base || start > o.bits_limit) {
            rel_mpl_align_buf_heap(raw, 1);
            s->thumb = s->thumb_raw = nullptr;
            return -1;
        }
        const UW first = o.bits_limit - start + 1 < size ? o.bits_limit - start + 1 : size;
        memcpy(buf, reinterpret_cast<const void *>(static_cast<uintptr_t>(start)), first);
        if (first < size)
            memcpy(static_cast<UB *>(buf) + first, reinterpret_cast<const void *>(static_cast<uintptr_t>(o.bits_base)),
                   size - first);
        s->thumb = buf;
        s->thumb_raw = raw;
        s->thumb_size = size;
        log_printf("%s(%p, %p) : size=%u", "mmgr_add_thumb_to_movie_impl", static_cast<void *>(image),
                   static_cast<const void *>(desc), static_cast<unsigned>(size));
    }
    return 0;
}
