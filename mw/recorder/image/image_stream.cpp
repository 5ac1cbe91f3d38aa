// The still-image stream (see image_stream.h): initialisation, the JPEG-ready notice, the write
// of one still (name, room, output stream, EXIF muxer, close) and the stop and result hooks.
#include <string.h>

#include <core/print.h>
#include <dsp/iavobj.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <storage/fsutil.h>
#include <zq4/dsp_ucode.h>

#include "recorder/av_mux.h"
#include "recorder/image_stream.h"
#include "recorder/rec_codes.h"
#include "recorder/recorder.h"

// A data-ready notice drives the work here: the handler first checks that the still's first and
// last pictures can be peeked, then either writes the still or passes one picture to the movies as
// a thumbnail. The write fetches the picture information, gets a name, checks the space, opens the
// output and runs the muxer, which reads the pictures through the peek and release callbacks. All
// steps share one image record kept inside the stream's media context, so an init must fill it
// before a notice arrives. The return code then goes to the result hooks, which settle the
// stream's state.
#define IMG_FAIL() log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s:%u", __FILE__, static_cast<unsigned>(__LINE__))

namespace {

constexpr UW HMSG_PIV_DONE = 0xba000020u;
// The image record starts behind the context header, rounded up to a multiple of 8 to keep it
// aligned: a header of 100 bytes would put it at 104.
constexpr UW BODY_AT = (sizeof(fmt_media_ctx) + 7) & ~7u;
static_assert(BODY_AT + sizeof(mmgr_image) <= FMT_IMAGE_SIZE, "the image record fits the media context's body");

// Addresses travel as UW to the DSP side and back through ptr, so the round trip only holds for
// addresses that fit in a UW.
UW w(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
UB *ptr(UW a) { return reinterpret_cast<UB *>(static_cast<uintptr_t>(a)); }

int cb(mmgr_stream *s, UW cmd, mmgr_dmf_req *req)
{
    mmgr_image &g = *mmgr_image_of(s);
    if (!g.cfg.rec_cb) {
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "image stream %u: no recorder callback", unsigned(g.cfg.stream_id));
        return -1;
    }
    return g.cfg.rec_cb(cmd, s->kind, g.cfg.stream_id, s->ctx, req);
}

// ---- the pictures, as the EXIF muxer reads them ---------------------------------------------------
int peek_pic(exif_still_ctx *st, int n, exif_picture *out)
{
    // The muxer hands back only its own context; since that is the member `still` of the image
    // record, subtracting the offset gives the record. A context that isn't embedded this way
    // would yield a wild pointer.
    mmgr_image *g = reinterpret_cast<mmgr_image *>(reinterpret_cast<UB *>(st) - offsetof(mmgr_image, still));
    mmgr_desc d{};
    // Pictures count from 1, and the peek leaves them in the ring.
    if (n < 1 || mmgr_peek_image_impl(g->s, static_cast<UW>(n), &d) != MMGR_OK)
        return -1;
    out->start = ptr(dsp_arm_addr(d.d.start_addr));
    // The type takes the low three bits and the size starts at bit 8: type 1 with 0x1000 bytes
    // gives 0x100001.
    out->type_size = (d.d.pic_type & 7u) | d.d.pic_size << 8;
    return 0;
}

// Releases pictures of the still being written; never more than it has.
int release_pics(exif_still_ctx *st, int count)
{
    mmgr_image *g = reinterpret_cast<mmgr_image *>(reinterpret_cast<UB *>(st) - offsetof(mmgr_image, still));
    // The count in `released` lasts across calls, so it caps the total. With three pictures and
    // two already released by the muxer, a request for three releases just one more.
    for (int i = 0; i < count && g->released < g->fno_t; i++, g->released++)
        mmgr_release_image_impl(g->s);
    return 0;
}

// Asks for the full count and relies on the cap in release_pics, so it also works when the muxer
// released some or all of them.
void release_rest(mmgr_image &g) { release_pics(&g.still, g.fno_t); }

// Drops what the ring holds for the stream: peek and release until a peek gives other than a
// picture (an end mark is released too).
void drop_remaining(mmgr_stream *s)
{
    for (;;) {
        mmgr_desc d{};
        const int r = mmgr_peek_image_impl(s, 1, &d);
        // Index 1 is right on each pass, because the release below moves the next picture to the
        // front. Any result other than a picture or an end mark leaves the ring as it is.
        if (r != MMGR_OK && r != MMGR_END)
            return;
        mmgr_release_image_impl(s);
        if (r == MMGR_END)
            return;
    }
}

// The bytes of the still's pictures; -1 when one cannot be read.
int still_bytes(mmgr_image &g, UW *bytes)
{
    *bytes = 0;
    for (UW i = 1; i <= g.fno_t; i++) {
        mmgr_desc d{};
        if (mmgr_peek_image_impl(g.s, i, &d) != MMGR_OK)
            return -1;
        *bytes += d.d.pic_size;
    }
    return 0;
}

// ---- the write step -------------------------------------------------------------------------------
// The naming flags of the still's file: its own main name, or the last movie's companion.
UW name_flags(const mmgr_image &g) { return g.cfg.flags & MMGR_IMG_SECOND_NAME ? MMGR_IMG_NAME_SECOND : MMGR_IMG_NAME_MAIN; }

// Undoes name_still when no output could be opened. The name is reported closed with 0 in the
// field where write_still puts 1 for success, then reported unused; clearing it makes a second
// call do nothing.
void name_back(mmgr_stream *s)
{
    mmgr_image &g = *mmgr_image_of(s);
    if (!g.is_file || !s->ctx->name[0])
        return;
    mmgr_dmf_req closed{name_flags(g), s->ctx->name, 0, 0, 0};
    cb(s, MMGR_CB_CLOSED, &closed);
    mmgr_dmf_req unused{name_flags(g), s->ctx->name, 0, 0, 0};
    cb(s, MMGR_CB_UNUSED_NAME, &unused);
    s->ctx->name[0] = 0;
}

int name_still(mmgr_stream *s)
{
    mmgr_image &g = *mmgr_image_of(s);
    if (!g.is_file) {
        s->ctx->name[0] = 0;   // not a file: no name
        return 0;
    }
    // Starts zeroed so that a callback which reports success but writes no name is caught by the
    // `!name[0]` test.
    char name[MMGR_NAME_LEN] = {};
    const bool second = g.cfg.flags & MMGR_IMG_SECOND_NAME;
    mmgr_dmf_req req{name_flags(g), name, MMGR_NAME_LEN, second ? 0 : g.cfg.name_value, 0};
    if (cb(s, second ? MMGR_CB_SECOND_NAME : MMGR_CB_NAME, &req) != 0 || !name[0]) {
        IMG_FAIL();
        return -1;
    }
    // Forces a terminator, since a callback may fill the whole buffer.
    name[MMGR_NAME_LEN - 1] = 0;
    memcpy(s->ctx->name, name, sizeof name);
    s->ctx->error = 0;
    return 0;
}

// The room for the still on the name's drive and in the ring.
int check_space(mmgr_image &g, const char *name)
{
    UW bytes = 0;
    if (still_bytes(g, &bytes) != 0)
        return MMGR_IMG_MUX_FAILED;
    // Quiet streams skip this check along with the log lines, and so do outputs that aren't files.
    // The drive is the first character of the name, so the name must be set before this runs.
    if (g.is_file && !g.suppress) {
        const UW free_kb = fs_get_free_space_kb(name[0]);
        if (!mmgr_image_space_ok(free_kb, bytes)) {
            log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "image stream: %u KB free, a still of %u bytes refused",
                              static_cast<unsigned>(free_kb), static_cast<unsigned>(bytes));
            mw_msgmgr_post(HMSG_STORAGE_FULL, 0, 0);
            return MMGR_IMG_NO_SPACE;
        }
    }
    // A still of several pictures must fit in the ring as a whole; ring_end is exclusive, so the
    // difference is the ring's full size.
    if (g.fno_t > 1 && bytes > static_cast<UW>(g.ring_end - g.ring_start))
        return MMGR_IMG_NO_SPACE;
    return 0;
}

int mux_still(mmgr_stream *s, const stream_io_ops *io, stream_handle *h)
{
    mmgr_image &g = *mmgr_image_of(s);
    exif_still_ctx &st = g.still;
    const mmgr_image_cfg &c = g.cfg;
    // Clears whatever the previous still left in the muxer's context before it is filled again.
    st = exif_still_ctx{};
    st.io = io;
    st.h = h;
    memcpy(st.name, s->ctx->name, sizeof st.name);
    st.main_w = c.main_w, st.main_h = c.main_h, st.thumb_w = c.thumb_w, st.thumb_h = c.thumb_h;
    st.scr_w = c.scr_w, st.scr_h = c.scr_h;
    st.ring_start = g.ring_start;
    st.ring_end = g.ring_end;
    st.peek = peek_pic;
    st.release = release_pics;
    st.pictures = g.fno_t;
    st.info = g.info;
    st.info_valid = g.info_valid;
    s->format_ctx->media = s->ctx;
    s->format_ctx->instance = &st;
    // A failed open returns without a close; once the open succeeds, the close below runs even if
    // the processing failed.
    if (s->format_ops->open(s->format_ctx) != 0) {
        IMG_FAIL();
        return MMGR_IMG_MUX_FAILED;
    }
    if (!g.suppress)
        log_printf("%s opened", s->ctx->name);
    int r = 0;
    if (s->format_ops->process(s->format_ctx, g.op_mode, g.fno_t, 0) != 0) {
        IMG_FAIL();
        r = MMGR_IMG_MUX_FAILED;
    }
    if (s->format_ops->close(s->format_ctx) != 0) {
        IMG_FAIL();
        r = MMGR_IMG_MUX_FAILED;
    }
    return r;
}

// The picture information of the still (exposure, aperture, flash ...) from the image-algorithm
// manager; the index moves on to the next picture.
int fetch_info(mmgr_image &g)
{
    // Cleared first, so that a skipped or failed query can't pass the previous still's information
    // off as this one's.
    g.info_valid = 0;
    if (g.cfg.flags & MMGR_IMG_NO_INFO)
        return 0;
    // The index is the base plus the stills already fetched: with base 10 the third still asks for
    // 12. A failed query doesn't advance it, so the next still asks for the same index again.
    if (VQP_img_algo_cmd(IMG_CMD_CAPTURE_INFO, g.cfg.pic_index_base + g.info_index, w(&g.info)) != 0) {
        IMG_FAIL();
        return -1;
    }
    g.info_index++;
    g.info_valid = 1;
    return 0;
}

// Runs the steps in order and stops at the first failure, but every path reaches release_rest. A
// failure after the name is taken and before the output is open hands the name back; once the
// output is open, the closed notice reports the outcome instead.
int write_still(mmgr_stream *s)
{
    mmgr_image &g = *mmgr_image_of(s);
    // Must be reset before any step can fail, because release_rest counts up from it; a stale
    // value would leave pictures of this still in the ring.
    g.released = 0;
    int r = 0;
    if (fetch_info(g) != 0) {
        r = MMGR_IMG_NOTIFY_FAILED;
    } else if (name_still(s) != 0) {
        r = MMGR_IMG_NAME_FAILED;
    } else if ((r = check_space(g, s->ctx->name)) != 0) {
        name_back(s);
    } else {
        const stream_io_ops *io = nullptr;
        stream_handle *h = nullptr;
        // The tests short-circuit, so io may still be null here; the delete below runs only when
        // the create supplied one.
        if (mmgr_stream_create(&io, &h, g.cfg.stream_type) != 0 || !io->open || io->open(h, s->ctx->name, "w") != 0) {
            IMG_FAIL();
            if (io)
                mmgr_stream_delete(io, h, g.cfg.stream_type, s->ctx->name);
            name_back(s);
            r = MMGR_IMG_OPEN_FAILED;
        } else {
            if (io->func)
                io->func(MW_STREAM_IOS_START, w(h), 0);
            r = mux_still(s, io, h);
            if (io->func)
                io->func(MW_STREAM_IOS_STOP, w(h), 0);
            // The close stands first in the condition so that it runs even after a mux error,
            // while `r` keeps the earlier code.
            if (io->close(h) != 0 && r == 0) {
                IMG_FAIL();
                r = MMGR_IMG_MUX_FAILED;
            }
            mmgr_stream_delete(io, h, g.cfg.stream_type, s->ctx->name);
            if (g.is_file) {
                // Sent after the output is closed and deleted, with 1 for a good still and 0 for a
                // failed one. A refusal by the callback counts only if nothing failed before it.
                mmgr_dmf_req closed{name_flags(g), s->ctx->name, 0, r == 0 ? 1u : 0u, 0};
                if (cb(s, MMGR_CB_CLOSED, &closed) != 0 && r == 0)
                    r = MMGR_IMG_NOTIFY_FAILED;
            }
        }
    }
    // The pictures leave the ring whatever happened, so that it never stalls.
    release_rest(g);
    return r;
}

// A notice's common first part: the log line, the state, the still's first and last picture.
int ready_common(const char *fn, UW param, mmgr_stream *s)
{
    mmgr_image &g = *mmgr_image_of(s);
    if (!g.suppress)
        log_printf("%s(%u, %p) : fno_t=%u op_mode=%u", fn, static_cast<unsigned>(param), static_cast<void *>(s),
                   unsigned(g.fno_t), unsigned(g.op_mode));
    // Only a requested start becomes running; a late notice doesn't revive a stream that has ended
    // or stopped.
    if (s->state == MMGR_ST_START_REQ)
        s->state = MMGR_ST_RUNNING;
    mmgr_desc d{};
    int r = mmgr_peek_image_impl(s, 1, &d);
    // Peeking the last picture as well tells whether the whole still has arrived; if it hasn't,
    // the caller gets that peek's result and nothing is released.
    if (r == MMGR_OK && g.fno_t > 1)
        r = mmgr_peek_image_impl(s, g.fno_t, &d);
    return r;
}

int init_common(mmgr_stream *s, const void *cfg)
{
    // The context is required because the image record lives inside it.
    if (!s || !cfg || !s->ctx)
        return -1;
    mmgr_image &g = *mmgr_image_of(s);
    // Wipes the whole record, including the picture index and the busy pointer, so anything set in
    // it before the init is lost.
    g = mmgr_image{};
    g.cfg = *static_cast<const mmgr_image_cfg *>(cfg);
    g.s = s;
    const UW ring = g.cfg.override_iav ? g.cfg.override_iav : g.cfg.iav;
    iav_obj o{};
    if (iavobj_get(ring, &o) != 0) {
        IMG_FAIL();
        return -1;
    }
    g.ring_start = ptr(o.bits_base);
    // The object's limit is its last valid byte, hence the +1 for an exclusive end.
    g.ring_end = ptr(o.bits_limit + 1);
    const UB no = g.cfg.stream_no ? g.cfg.stream_no : MMGR_IMG_STREAM_STILL;
    // The picture count must be settled before the mode, which is derived from it. With neither
    // configured, stream 4 gets one picture and no thumbnail, while a stream other than 4 or 5
    // gets three and a screennail.
    g.fno_t = mmgr_image_default_fno(g.cfg.fno_t, no);
    g.op_mode = mmgr_image_default_op_mode(g.cfg.op_mode, g.fno_t);
    // Streams set up here therefore have a callback, and the null test in cb catches only a record
    // that lost it or never went through this init.
    if (!g.cfg.rec_cb)
        g.cfg.rec_cb = av_mux_file_callback;
    s->stream_no = no;
    s->src.main.iav = static_cast<UH>(ring);
    s->src.stream_kind = MMGR_IMG_KIND_JPEG;
    s->idx.fmt_id = g.cfg.fmt_id;
    memcpy(s->ext, g.cfg.tag, sizeof s->ext);
    g.is_file = static_cast<UB>(mmgr_stream_is_file(g.cfg.stream_type, nullptr));
    g.suppress = (g.cfg.flags & MMGR_IMG_QUIET) ? 1 : 0;
    return 0;
}

}  // namespace

UB mmgr_image_default_fno(UB configured, UB stream_no)
{
    if (configured)
        return configured;
    return stream_no == 4 || stream_no == 5 ? 1 : 3;
}

// A configured 0 means unset. Counts other than 2 and 3 fall back to a still without a thumbnail.
UB mmgr_image_default_op_mode(UB configured, UB fno_t)
{
    if (configured)
        return configured;
    return fno_t == 3 ? EXIF_KIND_SCREENNAIL : fno_t == 2 ? EXIF_KIND_THUMB : EXIF_KIND_NO_THUMB;
}

// The division rounds down: 3,000,000 bytes count as 2929 KB, to which the reserve is added. Free
// space equal to the sum is enough.
bool mmgr_image_space_ok(UW free_kb, UW bytes) { return free_kb >= bytes / 1024 + MMGR_IMG_RESERVE_KB; }

// Neither the stream nor its context is checked, so both must be set before the call.
mmgr_image *mmgr_image_of(mmgr_stream *s) { return reinterpret_cast<mmgr_image *>(reinterpret_cast<UB *>(s->ctx) + BODY_AT); }

int mmgr_image_init_still(mmgr_stream *s, const void *cfg)
{
    if (init_common(s, cfg) != 0)
        return -1;
    s->service = MMGR_MSG_STILL;
    return 0;
}

int mmgr_image_init_piv(mmgr_stream *s, const void *cfg)
{
    if (init_common(s, cfg) != 0)
        return -1;
    s->service = MMGR_MSG_PIV;
    return 0;
}

int mmgr_image_format_open(mmgr_stream *s) { return mmgr_format_open(s); }

// Only marks the request; the first data-ready notice turns it into running.
int mmgr_image_start(mmgr_stream *s)
{
    s->state = MMGR_ST_START_REQ;
    return 0;
}

int mmgr_image_close(mmgr_stream *s) { return mmgr_format_close(s); }

int mmgr_image_data_ready(UW param, mmgr_stream *s)
{
    int r = ready_common("mmgr_image_data_ready", param, s);
    if (r == MMGR_OK)
        r = write_still(s);
    // A stream of one still is over once its still was written or could not be: the mux
    // manager's finish pass closes it when its pictures are given back. Until its still is in
    // the ring (nothing yet) it waits.
    if ((mmgr_image_of(s)->cfg.flags & MMGR_IMG_ONE_STILL) && (r == MMGR_OK || (r & MMGR_ERROR)))
        s->state = MMGR_ST_ENDED;
    return r;
}

// A result of 0 means that the mode names no picture, and thumb_for_movie then adds none.
UW mmgr_image_thumb_type(UB op_mode)
{
    switch (op_mode) {
    case EXIF_KIND_NO_THUMB: return EXIF_PIC_MAIN;
    case EXIF_KIND_MOVIE_THM: return EXIF_PIC_THUMB;
    case 4: return EXIF_PIC_SCREENNAIL;
    default: return 0;
    }
}

namespace {

// A picture in video for the recording movies: the picture of the mode's type becomes their
// thumbnail; every picture of the still is released.
int thumb_for_movie(mmgr_stream *s)
{
    mmgr_image &g = *mmgr_image_of(s);
    const UW want = mmgr_image_thumb_type(g.op_mode);
    g.released = 0;
    for (UW i = 1; i <= g.fno_t; i++) {
        mmgr_desc d{};
        // An unreadable picture ends the search, but the still is released all the same.
        if (mmgr_peek_image_impl(s, i, &d) != MMGR_OK)
            break;
        if (want && (d.d.pic_type & 7u) == want) {
            // Must come before release_rest, while the picture described by `d` is still held in
            // the ring. A failure is only logged: the notice ends as done either way.
            if (mw_mmgr_add_thumb_to_movie(s, &d) != 0)
                IMG_FAIL();
            break;
        }
    }
    release_rest(g);
    return MMGR_IMG_DONE;
}

}  // namespace

int mmgr_piv_data_ready(UW param, mmgr_stream *s)
{
    const int r = ready_common("mmgr_piv_data_ready", param, s);
    // Returns before anything is written or released, so a still that is only partly in the ring
    // stays there.
    if (r != MMGR_OK)
        return r;
    if (mmgr_image_of(s)->cfg.flags & MMGR_IMG_THUMB_FOR_MOVIE)
        return thumb_for_movie(s);
    const int w2 = write_still(s);
    // Success is turned into the done code, which mmgr_image_on_result_piv needs to post its
    // message.
    return w2 == 0 ? MMGR_IMG_DONE : w2;
}

int mmgr_stop_still_capture(mmgr_stream *s)
{
    // Only a running stream has its ring drained; one still waiting for its first notice just
    // ends.
    if (s->state == MMGR_ST_RUNNING) {
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s() : force stop!!", "mmgr_stop_still_capture");
        drop_remaining(s);
    }
    s->state = MMGR_ST_ENDED;
    return 0;
}

int mmgr_image_on_result_still(mmgr_stream *s, int result, UW)
{
    // Other results, errors included, leave both the ring and the state untouched.
    if (result == MMGR_IMG_DONE) {
        drop_remaining(s);
        s->state = MMGR_ST_ENDED;
    }
    return 0;
}

int mmgr_image_on_result_piv(mmgr_stream *s, int result, UW)
{
    // An error also clears the busy flag and stops the stream, so that a failed picture doesn't
    // leave it marked busy; the done message goes out only on success. Other results change
    // nothing.
    if (result == MMGR_IMG_DONE || (result & MMGR_ERROR)) {
        mmgr_image &g = *mmgr_image_of(s);
        if (g.busy)
            *g.busy = 0;
        s->state = MMGR_ST_STOPPED;
        if (result == MMGR_IMG_DONE)
            mw_msgmgr_post(HMSG_PIV_DONE, 0, 0);
    }
    return 0;
}

void mmgr_image_register(void)
{
    // Static, so the table outlives this call and the pointer handed to the registration stays
    // valid.
    static const av_image_mgr ops = {
        .init_still = mmgr_image_init_still,
        .init_piv = mmgr_image_init_piv,
        .format_open = mmgr_image_format_open,
        .start = mmgr_image_start,
        .close = mmgr_image_close,
        .on_result_still = mmgr_image_on_result_still,
        .on_result_piv = mmgr_image_on_result_piv,
        .stop_still = mmgr_stop_still_capture,
        .image_data_ready = mmgr_image_data_ready,
        .piv_data_ready = mmgr_piv_data_ready,
    };
    av_image_mgr_register(&ops);
}
