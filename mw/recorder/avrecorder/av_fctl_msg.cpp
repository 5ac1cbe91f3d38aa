// The flow control's message handler: what the "Recorder State Transition Manager" task hands
// to an AV instance besides SMSG_CONFIG (recorder notifications and DSP messages), and the
// encoder-buffer drain.
#include <core/print.h>
#include <dsp/dsp.h>
#include <dsp/iavobj.h>
#include <mqueue/mqueue.h>
#include <mwsys/msgmgr.h>

#include "av_internal.h"
#include "recorder/av_recorder.h"
#include "recorder/rec_movie.h"

namespace {

using step_slot = recavfctl_msg_step recavfctl_procs::*;

int step(step_slot s, const char *name, UW msg, UW param, UW index)
{
    const recavfctl_msg_step f = recavfctl_get_procs()->*s;
    return f ? f(msg, param, index) : rec_not_built(name);
}
#define STEP(slot) step(&recavfctl_procs::slot, #slot, msg, param, index)

void post(UW id, UW p1 = 0) { mw_msgmgr_post(id, p1, 0); }

bool recording(const av_instance &in) { return in.rec_stm_state == STM_MRECORD || in.rec_stm_state == STM_MJPEG; }

constexpr TMO DRAIN_FRAME_WAIT_MS = 1000;
constexpr UW DRAIN_FRAMES = 3;
constexpr RELTIM DRAIN_IDLE_PACE_MS = 100;

}  // namespace

// The unsaved bytes of the video encode object fall to the threshold (a percentage of the
// instance's video ring) while the mux manager is woken every 8 s. The wait is bounded: a mux
// manager that is stuck or a card that is gone would otherwise hold the state-transition task for
// ever; the bound is many times the ring's time at the configured bit rate.
int recavfctl_drain(UW index)
{
    av_instance *in = av_inst(index);
    if (!in)
        return -1;
    const UW threshold = static_cast<UW>(static_cast<uint64_t>(in->video_bs_size) * in->drain_percent / 100);
    const UW rate = in->stream[0]->bit_rate ? in->stream[0]->bit_rate : 1000000;
    const uint64_t ring_ms = static_cast<uint64_t>(in->video_bs_size) * 8 * 1000 / rate;
    const uint64_t bound = ring_ms * DRAIN_BOUND_BUFFER_TIMES > DRAIN_MIN_BOUND_MS ? ring_ms * DRAIN_BOUND_BUFFER_TIMES
                                                                                     : DRAIN_MIN_BOUND_MS;
    const UW start = rec_now_ms();
    UW last = start;
    for (;;) {
        const int unsaved = in->video_obj > 0 ? check_unsaved_encoded_data_size(static_cast<UW>(in->video_obj)) : 0;
        if (unsaved < 0) {
            log_printf("cleaning IAV buffer: no encode object %d", static_cast<int>(in->video_obj));
            post(REC_ERR_DRAIN_TIMEOUT);
            return -1;
        }
        const UW now = rec_now_ms();
        if (static_cast<UW>(unsaved) <= threshold) {
            log_printf("cleaning IAV buffer.....   %d, unsave=%d", static_cast<int>(now - start), unsaved);
            post(HMSG_BUFFER_DRAINED);
            return 0;
        }
        if (now - start >= bound) {
            log_printf("cleaning IAV buffer: gave up after %u ms, unsave=%d", static_cast<unsigned>(now - start), unsaved);
            post(REC_ERR_DRAIN_TIMEOUT);
            return -1;
        }
        if (now - last >= DRAIN_REPORT_MS) {
            last = now;
            log_printf("cleaning IAV buffer.....   %d, unsave=%d", static_cast<int>(now - start), unsaved);
            if (G_mmgr_queue_id <= 0 || mq_fsnd_msg(G_mmgr_queue_id, VIDEO_DATA_READY, 0, 0) != 0)
                log_printf("cleaning IAV buffer: no mux manager to wake");
        }
        // Without captured frames (the DSP not encoding) the wait fails at once: the loop then
        // paces itself rather than spin.
        if (iav_wait_vcap(DRAIN_FRAMES, DRAIN_FRAME_WAIT_MS) != 0)
            dly_tsk(DRAIN_IDLE_PACE_MS);
    }
}

extern "C" int recavfctl_msg_handler(UW msg, UW param, UW index)
{
    av_instance *in = av_inst(index);
    if (!in)
        return -1;
    switch (msg) {
    case SMSG_CONFIG: return recavfctl_config(param, index);
    // The picture's message first (param the picture number), then its step, which may change
    // the state.
    case RAW_IMAGE_DATA_READY:
        post(HMSG_RAW_READY, param);
        STEP(still_step);
        return 0;
    case YUV_IMAGE_DATA_READY:
    case YUV422_IMAGE_DATA_READY: STEP(still_step); return 0;
    case JPEG_IMAGE_DATA_READY:
        post(HMSG_JPEG_READY, param);
        STEP(still_step);
        return 0;
    case RJPEG_SESSION_COMPLETE:
        if (STEP(rjpeg_complete) != 0)
            log_printf("Still DE desc buffer release fail!!!");
        return 0;
    case RAW_IMAGE_CAPTURE_START:
        post(HMSG_RAW_CAPTURE_START, param);
        STEP(capture_start);
        return 0;
    case RAW_IMAGE_CAPTURE_COMPLETE:
    case RECORDER_NOTIFY_CAPTURE_COMPLETE: STEP(capture_complete); return 0;
    case ISP_CMDS_DATA_READY: STEP(isp_ready); return 0;
    case HDR_IMAGE_STEP: STEP(hdr_step); return 0;
    case STILL_HELPER_PICTURE: STEP(still_helper); return 0;
    case ISP_DONE_NOTICE: post(HMSG_ISP_DONE); return 0;
    case UNSAVED_OVER_THRESHOLD_A:
    case UNSAVED_OVER_THRESHOLD_B:
    case UNSAVED_OVER_THRESHOLD_C:
        if (msg == UNSAVED_OVER_THRESHOLD_A && av_movie_runout_last(index, param))
            return 0;
        log_printf(" REC: UNSAVED_OVER_THRESHOLD %x", static_cast<unsigned>(msg));
        post(HMSG_UNSAVED_OVER);
        in->storage_err = 1;
        if (msg == UNSAVED_OVER_THRESHOLD_A)
            av_movie_runout_arm_last(index);
        return 0;
    case UNSAVED_FORCE_PREVIEW:
        post(HMSG_UNSAVED_OVER);
        recavfctl_transit(STM_PREVIEW, 1, index);
        return 0;
    case ILLEGAL_VIDEO_SIGNAL:
    case RECORDER_NOTIFY_ILLEGAL_SIGNAL: STEP(illegal_signal_handler); return 0;
    case RECORDER_NOTIFY_REACH_LIMIT:
        if (recording(*in))
            post(HMSG_REACH_LIMIT);
        return 0;
    case RECORDER_NOTIFY_MJPEG_LIMIT:
        if (recording(*in))
            post(HMSG_MJPEG_LIMIT);
        return 0;
    case RECORDER_NOTIFY_PHOTO_REACH_NUMBER: log_printf("[FCL] : Rcv RECORDER_NOTIFY_PHOTO_REACH_NUMBER"); return 0;
    case RECORDER_NOTIFY_LIMIT: post(HMSG_REACH_LIMIT); return 0;
    case RECORDER_NOTIFY_STORAGE_FULL:
        if (in->rec_stm_state != STM_IDLE) {
            post(HMSG_STORAGE_FULL);
            in->storage_err = 1;
        }
        return 0;
    case RECORDER_NOTIFY_STORAGE_IO_ERROR:
        log_printf("[FCL] : Rcv RECORDER_NOTIFY_STORAGE_IO_ERROR");
        post(HMSG_STREAM_ERROR);
        in->storage_err = 1;
        return 0;
    case RECORDER_NOTIFY_STORAGE_LOW_SPEED:
        log_printf("SMSG_STORAGE_IO_LOW_SPEED");
        log_printf(" REC: UNSAVED_OVER_THRESHOLD %x", static_cast<unsigned>(UNSAVED_OVER_THRESHOLD_A));
        post(HMSG_UNSAVED_OVER);
        in->storage_err = 1;
        return 0;
    case RECORDER_NOTIFY_CAPTURE_END:
        if (in->rec_stm_state == STM_CAPTURE)
            STEP(capture_end_early);
        return 0;
    case RECORDER_NOTIFY_MUXER_IDLE:
        if (recording(*in))
            post(HMSG_MUXER_IDLE);
        return 0;
    case RECORDER_NOTIFY_SLOW_MODE_ADVANCE: STEP(slow_mode_advance); return 0;
    case RECORDER_NOTIFY_FOCUS_DONE:
        if (in->rec_stm_state <= STM_FLOCK)
            rec_stm_post(SMSG_CONFIG, STM_FLOCK, in->ctx_id);
        STEP(piv_stop);
        return 0;
    case RECORDER_NOTIFY_PIV_STOP: STEP(piv_stop); return 0;
    case RECORDER_NOTIFY_PHOTO_REACH_RAW_BUFFER_LIMIT:
        log_printf("[FCL] : Rcv RECORDER_NOTIFY_PHOTO_REACH_RAW_BUFFER_LIMIT");
        STEP(raw_buffer_limit);
        return 0;
    case RECORDER_NOTIFY_SNAPSHOT_SELECTION: STEP(snapshot_selection); return 0;
    case RECORDER_NOTIFY_RAW_EXTRA_PROCESS: STEP(raw_extra_process); return 0;
    case RECORDER_NOTIFY_DRAIN: recavfctl_drain(index); return 0;
    case REC_CMD_PIV: return in->rec_stm_state == STM_MRECORD ? recavfctl_issue_piv(index) : 0;   // the PIV cyclic handler
    case REC_CMD_SENSOR_MODE_CHANGE: {
        av_instance *in = av_inst(index);
        return in ? rec_stm_sensor_mode_change(in->ctx_id, param) : -1;
    }
    default: return -1;
    }
}
