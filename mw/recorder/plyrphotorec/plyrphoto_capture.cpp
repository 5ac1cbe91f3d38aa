// The recorder's capture services of the playback snapshot: the snapshot muxing of a capture
// request (a still stream of the playback-photo recorder made on the request's picture object),
// the reset of the capture tables and the capture set-up, which hands the DSP the capture record
// of the decoded picture and starts its capture. The DSP then writes the main picture, the
// thumbnail and the screennail with an end mark into the picture object and notifies the mux
// manager, whose still stream writes the JPEG file.
#include <string.h>

#include <core/print.h>

#include "dsp/iav_dec.h"
#include "dsp/iavobj.h"
#include "recorder/plyrphoto_recorder.h"
#include "zq4/dsp_cmd_fields.h"

namespace {

namespace CAP = dsp_wire::capture_video_picture;
constexpr unsigned CMD_HEADER = 4;   // a record's byte 0 is the command's byte 4

// The capture tables: the record of the decoded picture's capture handed to the DSP.
struct capture_tables {
    UB video_cap[IAV_CAP_VIDEO_REC_SIZE];
};
capture_tables T;
mmgr_stream *muxing;   // the still stream of the capture being set up

// A capture that does not start gives its still stream back to the pool.
void drop_muxing()
{
    if (!muxing || mw_mmgr_lock() != 0) return;
    mmgr_image_close(muxing);
    plyrphoto_mux_release_stream(muxing);
    mw_mmgr_unlock();
    muxing = nullptr;
}

void put(const dsp_field &f, UW v) { dsp_field_put(T.video_cap, f, v, CMD_HEADER); }

int mux_setup(const plyrphoto_cap_request *rq)
{
    const plyrphoto_instance *in = rq ? plyrphoto_inst(rq->pipe) : nullptr;
    if (!in || !in->in_use || rq->iav == 0) {
        log_printf("plyrphotorec_mux_setup: no capture to mux");
        return -1;
    }
    mmgr_image_cfg c{};
    c.iav = rq->iav;
    c.main_w = rq->pic_w, c.main_h = rq->pic_h;
    c.thumb_w = rq->thumb_w, c.thumb_h = rq->thumb_h;
    c.scr_w = rq->size_a, c.scr_h = rq->size_b;
    c.stream_type = in->still_stream;
    c.fmt_id = in->still_format;
    static_assert(sizeof c.tag > PLYRPHOTO_TAG_BYTES, "the still tag fits the stream's tag");
    memcpy(c.tag, in->still_tag, PLYRPHOTO_TAG_BYTES);
    memcpy(c.mux_values, rq->cap_words, sizeof c.mux_values);
    // The stream ends at the DSP's end mark after the capture's pictures: the flow control then
    // hears that the picture is done.
    muxing = plyrphoto_mux_create_blend_stream(rq->pipe, &c);
    if (!muxing) {
        log_printf("plyrphotorec_mux_setup: no still stream for pipe %u", static_cast<unsigned>(rq->pipe));
        return -1;
    }
    return 0;
}

int tbl_reset()
{
    memset(T.video_cap, 0, sizeof T.video_cap);
    return 0;
}

// Main picture, thumbnail and screennail sizes and the picture object; the DSP fills in the
// object's areas. Its notices of the pictures go to the mux manager.
int capture_setup(UW kind, const plyrphoto_cap_request *rq)
{
    // The pipe kind is the recorder pipe the request's instance was created on.
    const plyrphoto_instance *in = rq ? plyrphoto_inst(rq->pipe) : nullptr;
    if (!in || !in->in_use || kind != in->kind) {
        drop_muxing();
        log_printf("rec_capture_setup: pipe kind %u has no capture on decode", static_cast<unsigned>(kind));
        return -1;
    }
    put(dsp_wire::field<CAP::fields, "target_pic_width">, rq->pic_w);
    put(dsp_wire::field<CAP::fields, "target_pic_height">, rq->pic_h);
    put(dsp_wire::field<CAP::fields, "thumbnail_width">, rq->thumb_w);
    put(dsp_wire::field<CAP::fields, "thumbnail_height">, rq->thumb_h);
    put(dsp_wire::field<CAP::fields, "screennail_width">, rq->size_a);
    put(dsp_wire::field<CAP::fields, "screennail_height">, rq->size_b);
    memcpy(T.video_cap + IAV_CAP_VIDEO_REC_OBJ, &rq->iav, sizeof rq->iav);
    if (set_capture_video_pic_info(T.video_cap) != 0) {
        drop_muxing();
        return -1;
    }
    if (G_mmgr_queue_id > 0) iavobj_set_frame_thresh(static_cast<H>(G_mmgr_queue_id), rq->iav, 1);
    if (capture_video_pic_on_decode() < 0) {
        drop_muxing();
        return -1;
    }
    muxing = nullptr;
    return 0;
}

}  // namespace

extern const plyrphoto_capture_services plyrphoto_recorder_capture_services = {mux_setup, tbl_reset, capture_setup};
