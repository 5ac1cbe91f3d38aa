// The movie's thumbnail in its header (thumbnail kind 4): a photo of the recording's first frames
// taken by the encoder beside the video (the still-in-recording request of the encoder start), read
// by a picture-in-video image stream on the video's ring, whose thumbnail picture every movie
// stream of the instance then holds and writes into each clip's header. With thumbnail kind 1 the
// same photo's thumbnail is written as a file beside the clip (its .THM) by the thumbnail track's
// muxer.
#include <string.h>

#include <core/print.h>
#include <dsp/iav_still.h>
#include <zq4/byteorder.h>

#include "av_internal.h"
#include "mw/exif.h"
#include "recorder/av_mux.h"
#include "recorder/av_recorder.h"
#include "recorder/image_stream.h"
#include "recorder/mmgr.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_movie.h"

namespace {

// The still-in-recording request (the command's fields from its offset 4 on).
constexpr UW REQ_SIZE = 40;
constexpr UW REQ_MAIN_W = 0, REQ_MAIN_H = 2, REQ_ENC_W = 4, REQ_ENC_H = 6, REQ_THUMB_ACTIVE_H = 16, REQ_THUMB_W = 36,
             REQ_THUMB_H = 38;
constexpr UW REQ_THUMB_ON = 15;
constexpr UH DEFAULT_THUMB_W = 160, DEFAULT_THUMB_H = 120;

struct header_thumb {
    UB req[REQ_SIZE];
    mmgr_stream *stream;
    int (*piv_result)(mmgr_stream *, int, UW);   // the image manager's own result handler
    bool file;   // each clip's thumbnail file: the photo is asked for once the clip is opened
};
header_thumb thumbs[AV_MAX_INSTANCES];

// The photo stream's result: the image manager's, but a stream whose photo went to the movies
// waits (idle, not closed) for the next clip's photo; one that failed is closed by the mux
// manager and forgotten here.
int piv_result_kept(mmgr_stream *s, int result, UW param)
{
    for (header_thumb &t : thumbs) {
        if (t.stream != s)
            continue;
        const int r = t.piv_result ? t.piv_result(s, result, param) : 0;
        if (result & MMGR_ERROR)
            t.stream = nullptr;
        else if (s->state == MMGR_ST_STOPPED)
            s->state = MMGR_ST_IDLE;
        return r;
    }
    return 0;
}

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

int av_movie_thumb_arm(const av_instance &in, rec_movie_pipe &p)
{
    if (in.index >= AV_MAX_INSTANCES)
        return -1;
    header_thumb &t = thumbs[in.index];
    p.start[0].still_in_rec = 0;
    if ((in.thm_kind != REC_THM_HEADER && in.thm_kind != REC_THM_IMAGE) || p.video_obj <= 0 || p.bitstream_mode == 7)
        return 0;
    // A thumbnail file beside the clip: the thumbnail track's muxer and output stream.
    const bool file = in.thm_kind == REC_THM_IMAGE;
    const av_thm_track *trk = av_thumb_track(in.index);
    if (file && (!trk || !trk->has_format || !trk->has_stream)) {
        log_printf("AV_REC: no muxer or stream set for the thumbnail track, the clips get no thumbnail file");
        return -1;
    }
    if (t.stream)
        av_movie_thumb_close(in.index);
    const rec_thm_record *rec = av_thumb_record(in.index);
    const UH tw = static_cast<UH>(rec && rec->width ? rec->width : DEFAULT_THUMB_W);
    const UH th = static_cast<UH>(rec && rec->height ? rec->height : DEFAULT_THUMB_H);
    const UH ah = static_cast<UH>(rec && rec->active_height ? rec->active_height : th);
    const av_stream_cfg &s0 = *in.stream[0];
    mmgr_image_cfg c{};
    c.iav = static_cast<UW>(p.video_obj);
    c.main_w = static_cast<UH>(s0.width), c.main_h = static_cast<UH>(s0.height);
    c.thumb_w = tw, c.thumb_h = th;
    c.flags = MMGR_IMG_THUMB_FOR_MOVIE | MMGR_IMG_QUIET | MMGR_IMG_NO_INFO;
    c.fno_t = 2;   // the main picture and its thumbnail
    c.op_mode = EXIF_KIND_MOVIE_THM;
    if (file) {
        // The thumbnail alone, written as the clip's companion file (the naming's second name).
        c.flags = MMGR_IMG_SECOND_NAME | MMGR_IMG_NO_INFO;
        c.fmt_id = trk->fmt_id;
        c.stream_type = trk->stream_type;
        memcpy(c.tag, "THM", 4);
    }
    t.stream = av_mux_open_piv(&c, in.index);
    if (!t.stream) {
        log_printf("AV_REC: the header thumbnail's image stream did not open, the clips get none");
        return -1;
    }
    t.file = file;
    if (mw_mmgr_lock() == 0) {
        t.piv_result = t.stream->on_event;
        t.stream->on_event = piv_result_kept;
        // A thumbnail file is named after its clip, so the stream waits for the clip's file.
        if (file)
            t.stream->state = MMGR_ST_IDLE;
        mw_mmgr_unlock();
    }
    memset(t.req, 0, sizeof t.req);
    wr_le16(t.req + REQ_MAIN_W, static_cast<UH>(s0.width));
    wr_le16(t.req + REQ_MAIN_H, static_cast<UH>(s0.height));
    wr_le16(t.req + REQ_ENC_W, static_cast<UH>(s0.width));
    wr_le16(t.req + REQ_ENC_H, static_cast<UH>(s0.height));
    t.req[REQ_THUMB_ON] = 1;
    wr_le16(t.req + REQ_THUMB_ACTIVE_H, ah);
    wr_le16(t.req + REQ_THUMB_W, tw);
    wr_le16(t.req + REQ_THUMB_H, th);
    if (!file)
        p.start[0].still_in_rec = addr(t.req);
    return 0;
}

void av_movie_thumb_clip_opened(UW index)
{
    if (index < AV_MAX_INSTANCES && thumbs[index].file)
        av_movie_thumb_again(index);
}

void av_movie_thumb_started(rec_movie_pipe &p) { p.start[0].still_in_rec = 0; }

// Called in the mux manager's task by a movie stream at its split. The image stream idles after
// its last photo; it waits again and the encoder codes the next photo at its next picture.
void av_movie_thumb_again(UW index)
{
    if (index >= AV_MAX_INSTANCES)
        return;
    header_thumb &t = thumbs[index];
    mmgr_stream *s = t.stream;
    if (!s || !s->in_use || s->state != MMGR_ST_IDLE)
        return;
    s->state = MMGR_ST_START_REQ;
    if (start_still_cap_in_recoding(t.req) < 0) {
        s->state = MMGR_ST_IDLE;
        log_printf("AV_REC: the next clip's header thumbnail was not taken, the clip gets none");
    }
}

int av_movie_thumb_take(const av_instance &in, rec_movie_pipe &p)
{
    if (av_movie_thumb_arm(in, p) != 0)
        return -1;
    const bool asked = p.start[0].still_in_rec != 0;
    av_movie_thumb_started(p);
    if (!asked)
        return 0;
    header_thumb &t = thumbs[in.index];
    if (start_still_cap_in_recoding(t.req) < 0) {
        log_printf("AV_REC: the header thumbnail was not taken, the clips get none");
        av_movie_thumb_close(in.index);
        return -1;
    }
    return 0;
}

void av_movie_thumb_end(UW index)
{
    if (index >= AV_MAX_INSTANCES || !thumbs[index].stream)
        return;
    header_thumb &t = thumbs[index];
    if (mw_mmgr_lock() != 0)
        return;
    mmgr_stream *s = t.stream;
    if (s->in_use && s->on_event == piv_result_kept) {
        s->on_event = t.piv_result;
        if (s->state == MMGR_ST_IDLE)
            s->state = MMGR_ST_STOPPED;
    }
    t.stream = nullptr;
    mw_mmgr_unlock();
}

void av_movie_thumb_close(UW index)
{
    if (index >= AV_MAX_INSTANCES || !thumbs[index].stream)
        return;
    mmgr_stream *&s = thumbs[index].stream;
    if (mw_mmgr_lock() == 0) {
        if (s->in_use && s->close)
            s->close(s);
        mw_mmgr_unlock();
    }
    s = nullptr;
}
