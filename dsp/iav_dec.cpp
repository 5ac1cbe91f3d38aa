// The IAV video decode API (see iav_dec.h).
#include "dsp/iav_dec.h"

#include <string.h>

#include <core/byteorder.h>
#include <core/print.h>

#include "dsp/cmd_dec.h"
#include "dsp/cmd_sys.h"
#include "dsp/cmdq.h"
#include "dsp/drvmsg.h"
#include "dsp/dsp.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "dsp/vout_setup.h"

namespace {

struct dec_api {
    UB playback = IAV_PLAYBACK_IDLE;
    UB have_video_cap = 0, have_still_cap = 0;
    UB video_cap[IAV_CAP_VIDEO_REC_SIZE] = {};
    UB still_cap[IAV_CAP_STILL_REC_SIZE] = {};
};
dec_api api;

bool in_decode(const char *fail)
{
    if (get_dsp_operation_mode() == DSP_MODE_DECODE) return true;
    if (fail) iav_drvmsg_printf(IAV_ERR, fail);
    return false;
}

// The picture object's ring split into the capture's words: main start and end, thumbnail start
// and end at words 0-3, the screennail start and end at word `screen`.
int fill_capture(UB *rec, UW obj, UW screen)
{
    const UW base = iavobj_get_bitsbuffer_base(obj), limit = iavobj_get_bitsbuffer_limit(obj);
    if (!base || limit < base + IAV_CAP_TAIL) {
        iav_drvmsg_printf(IAV_ERR, "capture picture object %d too small", obj);
        return -1;
    }
    const UW thumb = limit - (IAV_CAP_TAIL - 1), thumb_end = thumb + IAV_CAP_THUMB - 1;
    dsp_wr32(rec, dsp_addr(base));
    dsp_wr32(rec + 4, limit - IAV_CAP_TAIL);
    dsp_wr32(rec + 8, thumb);
    dsp_wr32(rec + 12, thumb_end);
    dsp_wr32(rec + 4 * screen, thumb_end + 1);
    dsp_wr32(rec + 4 * screen + 4, dsp_addr(limit));
    return 0;
}

int remember_capture(const void *rec, UB *store, UW size, UW obj_off, UB *have, const char *fail)
{
    if (!in_decode(fail)) return -1;
    const UW obj = dsp_rd32(static_cast<const UB *>(rec) + obj_off);
    if (set_iavobj_mode(PIC_ENCODE_ID, obj) < 0) return -1;
    memcpy(store, rec, size);
    *have = 1;
    return 0;
}

}  // namespace

int iav_get_playback_state(void) { return api.playback; }

int set_video_decode_info(const void *rec)
{
    UB r[IAV_DEC_SETUP_REC_SIZE];
    memcpy(r, rec, sizeof r);
    const UW obj = dsp_rd32(r + IAV_DEC_SETUP_REC_OBJ);
    const int len = iavobj_get_bitsbuffer_length(obj);
    if (len <= 0 || UW(len) % IAV_DEC_FIFO_BLOCK) {
        iav_drvmsg_printf(IAV_ERR, "decode video fifo is not multiple of %d bytes", IAV_DEC_FIFO_BLOCK);
        return -1;
    }
    if (UW(len) > IAV_DEC_FIFO_MAX) {
        iav_drvmsg_printf(IAV_ERR, "decode video fifo size need to small than %d byte", IAV_DEC_FIFO_MAX);
        return -1;
    }
    if (!in_decode("set_video_decode_info API: DSP is not in decode mode")) return -1;
    if (set_iavobj_mode(VIDEO_DECODE_ID, obj) < 0) return -1;
    dsp_wr32(r, iavobj_get_bitsbuffer_base(obj));
    dsp_wr32(r + 4, iavobj_get_bitsbuffer_limit(obj));
    const int rv = dsp_h264_decoding_setup(r);
    iav_drvmsg_printf(IAV_API, "set_video_decode_info API");
    return rv;
}

int start_video_decode(const void *rec)
{
    if (!in_decode("start_video_decode API: DSP is not in decode mode")) return -1;
    api.playback = IAV_PLAYBACK_PLAY;
    const int rv = dsp_h264_decode(rec);
    iav_drvmsg_printf(IAV_API, "start_video_decode API");
    return rv;
}

int stop_video_decode(const void *rec)
{
    const int mode = get_dsp_operation_mode();
    if (mode != DSP_MODE_DECODE) {
        log_printf("\nAVCODEC_ERR: stop video decode API 0x%x", mode);
        return -1;
    }
    const int st = get_dsp_decode_state();
    const UB keep_last = rec ? static_cast<const UB *>(rec)[0] : 0;
    // Already where the stop would take it: nothing to post.
    if (st == DEC_IDLE_STATE || (st == DEC_IDLE_STATE_WITH_LAST_PIC && keep_last)) return 0;
    return dsp_decode_stop(rec);
}

int set_video_decode_direction_speed(const void *rec)
{
    if (!in_decode("set_video_decode_direction_speed API: DSP is not in decode mode")) return -1;
    const int st = get_dsp_decode_state();
    if (st > DEC_IDLE_STATE_WITH_LAST_PIC) {
        iav_drvmsg_printf(IAV_ERR, "set_video_decode_direction_speed API at wrong decode state");
        return -1;
    }
    const int rv = dsp_h264_playback_speed(rec);
    iav_drvmsg_printf(IAV_API, "set_video_decode_direction_speed API");
    return rv;
}

int set_video_trick_play(UW mode)
{
    if (!in_decode(nullptr)) {
        iav_drvmsg_printf(IAV_ERR, "set_video_trick_play API");
        return -1;
    }
    if (get_dsp_decode_state() > DEC_IDLE_STATE_WITH_LAST_PIC) {
        iav_drvmsg_printf(IAV_ERR, "set_video_decode_trick_play API at wrong decode state");
        return -1;
    }
    struct step {
        UB from, trick, to;
        const char *ok, *unsuitable;
    };
    static const step steps[] = {
        {IAV_PLAYBACK_PLAY, 0, IAV_PLAYBACK_PAUSE, "set_video_trick_play API: PLAYBACK_PAUSE",
         "ERR : PLAYBACK_PAUSE command unsuitable"},
        {IAV_PLAYBACK_PAUSE, 1, IAV_PLAYBACK_PLAY, "set_video_trick_play API: PLAYBACK_RESUME",
         "ERR : PLAYBACK_RESUME command unsuitable"},
        {IAV_PLAYBACK_PAUSE, 2, IAV_PLAYBACK_PAUSE, "set_video_trick_play API: PLAYBACK_STEP",
         "ERR : PLAYBACK_STEP command unsuitable"},
    };
    if (mode < IAV_TRICK_PAUSE || mode > IAV_TRICK_STEP) {
        log_printf("ERR : set_video_trick_play by wrong mode parameter");
        return -1;
    }
    const step &s = steps[mode - IAV_TRICK_PAUSE];
    if (api.playback != s.from) {
        log_printf("%s", s.unsuitable);
        return -1;
    }
    const UB trick = s.trick;
    const int rv = dsp_h264_trickplay(&trick);
    if (rv == 0 || rv == DSP_POST_TMP) api.playback = s.to;
    iav_drvmsg_printf(IAV_API, s.ok);
    return rv;
}

int set_video_postproc(const void *rec)
{
    if (!in_decode("set_video_postproc API: DSP is not in decode mode")) return -1;
    const UB *r = static_cast<const UB *>(rec);
    // The outputs' video windows follow the decoded picture's placement.
    for (int vout = 0; vout < VOUT_COUNT; vout++) {
        const UB *w = r + 68 + 10 * vout;
        if (rd_le16(w + 6) && rd_le16(w + 8))
            dsp_vout_set_video_win(vout, w[0], w[1], rd_le16(w + 2), rd_le16(w + 4), rd_le16(w + 6), rd_le16(w + 8));
    }
    const int rv = dsp_rescale_postprocessing(rec);
    iav_drvmsg_printf(IAV_API, "set_video_postproc API");
    return rv;
}

int set_capture_video_pic_info(const void *rec)
{
    return remember_capture(rec, api.video_cap, sizeof api.video_cap, IAV_CAP_VIDEO_REC_OBJ, &api.have_video_cap,
                            "set_capture_video_pic_info API: DSP is not in decode mode");
}

int set_capture_still_pic_info(const void *rec)
{
    return remember_capture(rec, api.still_cap, sizeof api.still_cap, IAV_CAP_STILL_REC_OBJ, &api.have_still_cap,
                            "set_capture_still_pic_info API: DSP is not in decode mode");
}

int capture_video_pic_on_decode(void)
{
    if (!in_decode("capture_video_pic_on_decode API: DSP is not in decode mode")) return -1;
    if (get_dsp_decode_state() != DEC_RUN_STATE || api.playback != IAV_PLAYBACK_PAUSE) {
        iav_drvmsg_printf(IAV_ERR, "capture_video_pic_on_decode API at wrong decode state");
        return -1;
    }
    if (!api.have_video_cap) {
        iav_drvmsg_printf(IAV_ERR, "capture_video_pic_on_decode API: no capture set up");
        return -1;
    }
    UB *r = api.video_cap;
    if (fill_capture(r, dsp_rd32(r + IAV_CAP_VIDEO_REC_OBJ), 10) < 0) return -1;
    const int rv = dsp_capture_video_picture(r);
    dly_tsk(60);
    return rv;
}

int capture_video_pic_to_mjpeg_on_decode(const void *rec)
{
    if (!in_decode("capture_video_pic_to_mjpeg_on_decode API: DSP is not in decode mode")) return -1;
    if (get_dsp_decode_state() != DEC_RUN_STATE) {
        iav_drvmsg_printf(IAV_ERR, "capture_video_pic_to_mjpeg_on_decode API at wrong decode state");
        return -1;
    }
    return dsp_capture_video_picture_to_mjpeg(rec);
}

int capture_still_pic_on_decode(void)
{
    if (!in_decode("capture_still_pic_on_decode API: DSP is not in decode mode")) return -1;
    const int st = get_dsp_decode_state();
    if (st != DEC_JPEGSTILL_STATE && st != DEC_MULTISCENE_STATE) {
        iav_drvmsg_printf(IAV_ERR, "capture_still_pic_on_decode API at wrong decode state");
        return -1;
    }
    if (!api.have_still_cap) {
        iav_drvmsg_printf(IAV_ERR, "capture_still_pic_on_decode API: no capture set up");
        return -1;
    }
    UB *r = api.still_cap;
    if (fill_capture(r, dsp_rd32(r + IAV_CAP_STILL_REC_OBJ), 8) < 0) return -1;
    return dsp_capture_still_picture(r);
}
