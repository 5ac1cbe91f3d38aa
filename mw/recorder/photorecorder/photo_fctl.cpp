// The photo flow control: the message table of a photo recorder instance in the state-transition
// task, its state requests (the accepted transitions and the report to the application), the stop
// requests of a running capture and the error notices that wind a capture up.
#include <core/print.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <mwsys/resource.h>

#include "recorder/av_fctl.h"
#include "recorder/mmgr.h"
#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_shutter.h"
#include "recorder/still_mem.h"

namespace {

// Photo messages enter through photofctl_process, which finds the instance by its index and turns
// away one that is absent or not in use with -1. A state request runs under the instance's lock
// bit: photofctl_state_request picks the transition from the current and wanted states, and
// state_request then stores and reports the outcome. Stops and error notices mostly just mark the
// capture's stop fields, and the later phase-done message does the winding up. The all-done
// message ends a capture and moves the state itself. The capture record, with its counts, stop
// fields and mode bits, carries these decisions from one message to the next.
constexpr UW MSG_STATE_REQUEST = 0x40010001u;
constexpr UW MSG_PHASE_DONE = 0xa2000014u;
constexpr UW MSG_IGNORED_A = 0xa2000017u, MSG_IGNORED_B = 0xba001026u;
constexpr UW MSG_ENCODE_EVENT = 0xa2000043u;
constexpr UW MSG_STORAGE_NOTICE = 0xba00102au, MSG_STREAM_NOTICE = 0xba00102bu, MSG_SENSOR_LOST = 0xba00102eu;
constexpr UW MSG_ADVANCE = 0xba001031u, MSG_FLOCK = 0xba001032u, MSG_STOP_CAPTURING = 0xba001034u;
constexpr UW MSG_SELECTION = 0xba001035u, MSG_LAST_CAPTURE = 0xba001036u, MSG_RAW_EXTRA = 0xba001037u;
constexpr UW MSG_ALL_DONE = 0xba001039u;
constexpr UW MSG_HDR_READY = 0xa200001au, MSG_PREVIEW_A_READY = 0xa200001bu;

// A state report is the base plus the state number. This one is posted by hand because a capture
// asked for from fast focus passes the lock without rec_stm_state ever holding STM_FLOCK.
constexpr UW HMSG_STATE_FLOCK = HMSG_NEW_MW_STATE_BASE + STM_FLOCK;
constexpr UW IMG_EVT_FOCUS_LOCKED = 0x20u;   // image-algorithm event awaited through 0xc5001028

constexpr UW MMGR_IDLE_BIT = 1;   // the pipe's bit of the mux manager's event flag

INT wait_limit() { return photofctl_wait_limit(); }
bool wait_idsp_idle(photo_instance &in) { return photofctl_wait_idsp_idle(&in); }
void still_mode_preview(const photo_instance &in) { photofctl_still_mode_preview(in); }

// Waits for the image algorithm's focus lock (event 0x20): 0 when it came.
int wait_focus_lock() { return VQP_img_algo_cmd(IMG_CMD_STILL_START_B, IMG_EVT_FOCUS_LOCKED, 0); }

// STM_CAPTURE -> STM_PREVIEW: the capture is asked to stop; the change itself happens when it
// winds up, so the request never completes at once.
// STM_FFOCUS -> STM_CAPTURE: with S1 the focus lock is awaited first (S2 alone does not wait).
int ffocus_to_capture(UW flags, photo_instance &in)
{
    if (flags & PHOTO_REQ_S1) {
        // A timeout is only logged and the capture still goes on to its preflash. Only a failed
        // photofctl_restore_fps refuses the request, and state_request then falls back from fast
        // focus to preview.
        if (wait_focus_lock() != 0) {
            log_printf("[PH][HALT]Wait FOCUS_LOCKED timeout!!!! Stuck!!!");
        } else {
            log_printf("[PH]IA_FOCUS_LOCKED Done!!!!");
            if (photofctl_restore_fps(in) != 0)
                return -1;
        }
        mw_msgmgr_post(HMSG_STATE_FLOCK, 0, 0);
    }
    return photofctl_to_preflash(flags, in);
}

// Each path returns -1, so state_request leaves the state at STM_CAPTURE and, unless the request
// is quiet, reports that state again.
int capture_to_preview(UW flags, photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const bool forced = flags & PHOTO_REQ_FORCED;
    const bool selection = in.cap_flags & (PHOTO_CAP_SEL_YUV | PHOTO_CAP_SEL_RAW);
    // A selection capture takes this block only when a stop is already under way or the request is
    // forced. Otherwise it drops to the code below, which adjusts the shutter count and leaves
    // stop_state running.
    if (!selection || c.stop_state != PHOTO_STOP_RUNNING || forced) {
        if ((in.cap_flags & PHOTO_CAP_BIT17) && !forced) {
            // Only the first request acts: it moves stop_state on, so a repeated one finds it
            // changed and does nothing.
            if (c.stop_state == PHOTO_STOP_RUNNING) {
                zelv_shutter_cntl_update(0);
                c.stop_state = PHOTO_STOP_AT_TARGET;
            }
        } else if ((c.cont_mode & PHOTO_CONT_PRECISE) == 1 && !forced) {
            // Clearing the bit first means that a second stop request takes the plain branch below
            // instead of coming back here.
            c.cont_mode &= static_cast<UB>(~PHOTO_CONT_PRECISE);
            // The pipeline is reset only when the three counts agree and are not zero: 5, 5, 5
            // resets it, while 5, 4, 4 or 0, 0, 0 leaves it alone. If the idle wait fails, it has
            // already marked the capture as stopped, so the closing steps are skipped.
            if (c.expo_count && c.expo_count == c.raw_count && c.raw_count == c.yuv_count) {
                log_printf("Reset IDSP...@@@ %d", static_cast<int>(c.expo_count));
                if (wait_idsp_idle(in)) {
                    photofctl_msh_close(in);
                    photofctl_sensor_window_back();
                    VQP_img_algo_cmd(IMG_CMD_VIN_CHANGED, 0, 0);
                }
            }
        } else {
            zelv_shutter_cntl_update(0);
            // phase_done acts on this value. The marker of an unforced stop makes phase_done
            // return at once and has picture_event drop MSG_ADVANCE, whereas a forced stop does
            // not set it.
            c.stop_state = PHOTO_STOP_REQUESTED;
            if (forced)
                zelv_shutter_cntl_force_stop(1);
            else
                c.stop_marker = 4;
        }
        return -1;
    }
    // The selection family with the capture still running.
    if (in.cap_mode == 1) {
        zelv_shutter_cntl_update(c.fifth_count);
        // An exposure count of 0 counts as one. With fifth_count 3 and no exposure, taken is 4, so
        // a pic_count of 10 drops to 4; with 5 exposures it is 8. The sum wraps at 256, and
        // pic_count is only ever lowered.
        const UW taken = (c.fifth_count + (c.expo_count ? c.expo_count : 1)) % 256;
        if (in.pic_count > taken)
            in.pic_count = c.fourth_count = taken;
    } else if (c.sel_ctl == 1) {
        zelv_shutter_cntl_update(0);
    } else if (c.sel_ctl == 0) {
        // The shutter is given what is still to come: 10 pictures with 7 raws leaves 3. A sel_ctl
        // other than 0 or 1 changes nothing.
        zelv_shutter_cntl_update(in.pic_count - c.raw_count);
    }
    return -1;
}

// STM_PREVIEW -> STM_IDLE: once the mux manager is idle (its bit set again for the others).
UW pipe_of(const photo_instance &in);
int preview_to_idle(photo_instance &in)
{
    const UW pipe = pipe_of(in);
    // A timeout is only logged: the bit is set and the transition runs all the same.
    if (recorder_mmgr_wait_flags(MMGR_IDLE_BIT, wait_limit(), pipe) != 0)
        log_printf("[PH_FCL] mux manager not idle within %d ms", static_cast<int>(wait_limit()));
    recorder_mmgr_set_flags(MMGR_IDLE_BIT, pipe);
    return photofctl_preview_to_idle(in);
}

// STM_FILE_FLUSH -> STM_PREVIEW: a precise continuous capture ends its pipeline first.
int file_flush_to_preview(UW flags, photo_instance &in)
{
    photofctl_cap &c = in.cap;
    if ((c.cont_mode & PHOTO_CONT_PRECISE) == 1 && !(flags & PHOTO_REQ_FORCED)) {
        // For a precise capture all_done gave this resource back and left the pipeline open, so it
        // is taken again before the closing steps. A failure to get it is logged and does not stop
        // them.
        if (mw_resource_func(RES_CMD_ACQUIRE, RES_STILL, static_cast<UW>(G_recorder.stm_wait_timeout)) < 0)
            log_printf("REC_state: Can't get resource to do still capture");
        c.cont_mode &= static_cast<UB>(~PHOTO_CONT_PRECISE);
        log_printf("Reset IDSP...@@");
        photofctl_msh_close(in);
        photofctl_sensor_window_back();
        VQP_img_algo_cmd(IMG_CMD_VIN_CHANGED, 0, 0);
    }
    c.cont_mode &= static_cast<UB>(~PHOTO_CONT_SET_UP);
    const int r = photofctl_to_preview(flags, in);
    // Cleared whatever photofctl_to_preview returned.
    in.busy_mark = 0;
    return r;
}

}  // namespace

// A stuck DSP must not hold the state-transition task: the wait is bounded and the capture then
// aborted so that it winds up.
extern "C" bool photofctl_wait_idsp_idle(photo_instance *inp)
{
    photo_instance &in = *inp;
    FLGPTN got = 0;
    // The wait mode has no clear option, so the idle bit stays set for later waits.
    if (twai_flg(in.flag_id, PHOTO_EVT_IDSP_IDLE, TWF_ORW, &got, wait_limit()) == E_OK)
        return true;
    log_printf("[PH_FCL] IDSP not idle within %d ms, capture aborted", static_cast<int>(wait_limit()));
    mw_msgmgr_post(HMSG_UNSAVED_OVER, 0, 0);
    // The stop is only marked here. False tells the caller to leave the pipeline open, and a later
    // phase done ends the capture.
    in.cap.stop_state = PHOTO_STOP_REQUESTED;
    return false;
}

// Returns the handler's result and leaves rec_stm_state to state_request. A pair of states with no
// branch here gives -1, the same as a refusal.
extern "C" int photofctl_state_request(UB n, UW flags, photo_instance *inp)
{
    photo_instance &in = *inp;
    const UB cur = in.rec_stm_state;
    auto is = [&](UB from, UB to) { return cur == from && n == to; };
    int r = -1;
    if (is(STM_IDLE, STM_PREVIEW)) {
        // A failure is logged and the preview is started anyway.
        if (mw_resource_func(RES_CMD_ACQUIRE, RES_PREVIEW, static_cast<UW>(G_recorder.stm_wait_timeout)) < 0)
            log_printf("REC_state: Can't get resource to preview");
        r = photofctl_idle_to_preview(in);
    } else if (is(STM_PREVIEW, STM_IDLE)) {
        r = preview_to_idle(in);
    } else if (is(STM_PREVIEW, STM_FFOCUS)) {
        r = photofctl_preview_to_ffocus(in);
    } else if (is(STM_PREVIEW, STM_CAPTURE)) {
        r = photofctl_preview_to_capture(flags, in);
    } else if (is(STM_FFOCUS, STM_PREVIEW)) {
        r = photofctl_restore_fps(in);
        if (r == 0)
            still_mode_preview(in);
    } else if (is(STM_FFOCUS, STM_FLOCK)) {
        r = photofctl_restore_fps(in);
    } else if (is(STM_FFOCUS, STM_CAPTURE)) {
        r = ffocus_to_capture(flags, in);
    } else if ((cur == STM_FLOCK || cur == STM_PREFLASH) && n == STM_PREVIEW) {
        // Without an active capture, or once progress bit 0x20 is set, restoring the frame rate is
        // enough. Otherwise the capture has to be taken back through photofctl_to_preview. The
        // quiet flag added there reaches only that call, since state_request judges its report by
        // the flags it was given.
        if (!(in.cap.run_flags & PHOTO_RUN_ACTIVE) || (in.cap.progress & 0x20)) {
            r = photofctl_restore_fps(in);
            if (r == 0)
                still_mode_preview(in);
        } else {
            r = photofctl_to_preview(flags | PHOTO_REQ_QUIET, in);
        }
    } else if (is(STM_FLOCK, STM_CAPTURE)) {
        r = photofctl_to_preflash(flags, in);
    } else if (is(STM_PREFLASH, STM_CAPTURE)) {
        // This bit later lets a return from preflash to preview take the short way above.
        if (flags & PHOTO_REQ_S2)
            in.cap.progress |= 0x20;
        r = photofctl_to_capture(in);
    } else if (is(STM_CAPTURE, STM_PREVIEW)) {
        r = capture_to_preview(flags, in);
    } else if (is(STM_FILE_FLUSH, STM_PREVIEW)) {
        r = file_flush_to_preview(flags, in);
    } else if (is(STM_FILE_FLUSH, STM_CAPTURE)) {
        still_mode_preview(in);
        r = photofctl_to_preflash(flags, in);
    }
    return r;
}

namespace {

// A state request (0x40010001): under the instance's state-change bit, the handler, then the
// state and its report.
int state_request(photo_instance &in, UW param)
{
    // The cast keeps the low 8 bits, so 0x0103 asks for state 3. The option bits are taken apart
    // from it.
    const UB n = static_cast<UB>(param & 0xffff);
    const UW flags = param & REC_CMD_OPTION_MASK;
    FLGPTN got = 0;
    const INT tmo = G_recorder.stm_wait_timeout;
    // A negative timeout setting means waiting without limit.
    const ER e = twai_flg(in.flag_id, REC_EVT_STM_LOCK, TWF_ORW, &got, tmo < 0 ? TMO_FEVR : tmo);
    if (e != E_OK) {
        log_printf("STM wait flag %x failed ErrorCode: %d ", static_cast<unsigned>(REC_EVT_STM_LOCK), static_cast<int>(e));
        // The done bit is set on failure too, so that a requester waiting for it is not left
        // hanging.
        if (flags & PHOTO_REQ_DONE)
            set_flg(in.flag_id, REC_EVT_STM_DONE);
        return -1;
    }
    // clr_flg keeps the bits that are set in its pattern, so the complement clears just the lock
    // bit. Every path from here must reach the set_flg below; an early return would block all
    // later state requests.
    clr_flg(in.flag_id, ~REC_EVT_STM_LOCK);
    const UB from = in.rec_stm_state;
    log_printf("[PH_FCL] : Rcv state request new_state: %s cur_state: %s", rec_stm_state_name(n), rec_stm_state_name(from));
    const int r = photofctl_state_request(n, flags, &in);
    if (r == 0) {
        // Only 0 takes the new state. A refusal leaves the old one, except from fast focus, which
        // falls back to preview.
        in.rec_stm_state = n;
    } else if (r == -1 && from == STM_FFOCUS) {
        in.rec_stm_state = STM_PREVIEW;
    }
    // Result -2 replaces the state report with a signal notice: the first one enters
    // STM_ILLEGAL_SIGNAL, and further ones in that state post the repeat notice.
    if (r == -2) {
        if (in.rec_stm_state == STM_ILLEGAL_SIGNAL) {
            mw_msgmgr_post(HMSG_ILLEGAL_SIGNAL_AGAIN, 0, 0);
        } else {
            in.rec_stm_state = STM_ILLEGAL_SIGNAL;
            mw_msgmgr_post(HMSG_ILLEGAL_SIGNAL, 0, 0);
        }
    } else if (r != -3 && !(flags & PHOTO_REQ_QUIET)) {
        // A refused request is reported as well, with the state that now holds; -3 and the quiet
        // flag suppress this.
        mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + in.rec_stm_state, 0, 0);
    }
    // The lock is given back before the done bit, so a requester woken by the latter can send its
    // next request at once.
    set_flg(in.flag_id, REC_EVT_STM_LOCK);
    if (flags & PHOTO_REQ_DONE)
        set_flg(in.flag_id, REC_EVT_STM_DONE);
    return r;
}

// A notice that ends the capture at its next completion.
int abort_with(photo_instance &in, UW notice)
{
    mw_msgmgr_post(notice, 0, 0);
    // Nothing is halted here. The next phase done sees this value and closes the pipeline,
    // provided the capture is active and stop_marker is 0.
    in.cap.stop_state = PHOTO_STOP_REQUESTED;
    return 0;
}

// The recorder pipe (context) that serves the instance, 0 when none: the flow control queues its
// own messages to the state-transition task through it.
UW pipe_of(const photo_instance &in) { return rec_pipe_of(&photo_recorder_impl_ops, in.index); }

// Phase done: a capture asked to stop ends here once the image pipeline is idle.
int phase_done(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    if (c.stop_marker || !(c.run_flags & PHOTO_RUN_ACTIVE))
        return 0;
    // A capture that was not asked to stop simply goes on to its next phase.
    if (c.stop_state != PHOTO_STOP_REQUESTED && c.stop_state != PHOTO_STOP_DONE)
        return photofctl_phase_chain(in);
    FLGPTN got = 0;
    // The poll avoids a wait when the bit is already set. Unlike photofctl_wait_idsp_idle, a
    // timeout here does not hold back the closing steps, because this is the end of the capture.
    if (pol_flg(in.flag_id, PHOTO_EVT_IDSP_IDLE, TWF_ORW, &got) != E_OK) {
        FLGPTN w = 0;
        if (twai_flg(in.flag_id, PHOTO_EVT_IDSP_IDLE, TWF_ORW, &w, wait_limit()) != E_OK)
            log_printf("[PH_FCL] IDSP not idle within %d ms, capture ended", static_cast<int>(wait_limit()));
    }
    log_printf("Reset IDSP ... ~@~@");
    photofctl_msh_close(in);
    photofctl_sensor_window_back();
    VQP_img_algo_cmd(IMG_CMD_VIN_CHANGED, 0, 0);
    photofctl_queue_end(in);
    // Back to running, so that the next phase done chains on instead of ending the capture a
    // second time.
    c.stop_state = PHOTO_STOP_RUNNING;
    return 0;
}

// All pictures done (0xba001039): the capture ends and the instance returns to preview; when
// exposures are still out, the camera goes back to fast focus instead.
int all_done(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    if (!(c.run_flags & PHOTO_RUN_ACTIVE))
        return 0;   // only a capture under way ends
    // Counts of 3 and 3 finish the capture; 4 exposures against 3 raws take the fast-focus path
    // below.
    if (c.expo_count == c.raw_count) {
        in.rec_stm_state = STM_FILE_FLUSH;
        if ((c.cont_mode & PHOTO_CONT_PRECISE) != 1) {
            mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + STM_FILE_FLUSH, 0, 0);
            c.cont_mode &= static_cast<UB>(~PHOTO_CONT_SET_UP);
            photofctl_to_preview(0, in);
        } else {
            // A precise capture stays in STM_FILE_FLUSH with its pipeline open. The later request
            // for preview closes it in file_flush_to_preview, which relies on the precise bit
            // still being set.
            wait_idsp_idle(in);
            zelv_shutter_cntl_enable(0);
            mw_resource_func(RES_CMD_RELEASE, RES_STILL, 0);
            mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + in.rec_stm_state, 0, 0);
        }
        in.busy_mark = 0;
        c.run_flags &= static_cast<UB>(~PHOTO_RUN_ACTIVE);
        photo_snapshot_busy(in.index, 0);
        return 0;
    }
    mw_resource_func(RES_CMD_RELEASE, RES_STILL, 0);
    in.busy_mark = 0;
    c.run_flags &= static_cast<UB>(~PHOTO_RUN_ACTIVE);
    photo_snapshot_busy(in.index, 0);
    mw_msgmgr_post(HMSG_PHOTO_QUICKVIEW_COMPLETE, 0, 0);
    still_mode_preview(in);
    VQP_img_algo_cmd(IMG_CMD_STILL_START_B, 2, static_cast<UW>(wait_limit()));
    // Preview is stored and reported before fast focus is tried, so if that fails the state and
    // the last report still agree. Both reports are posted here because this path does not go
    // through state_request.
    mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + STM_PREVIEW, 0, 0);
    in.rec_stm_state = STM_PREVIEW;
    if (photofctl_preview_to_ffocus(in) == 0) {
        in.rec_stm_state = STM_FFOCUS;
        mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + STM_FFOCUS, 0, 0);
    }
    return 0;
}

// The messages that follow the pictures of a capture.
int picture_event(photo_instance &in, UW msg)
{
    photofctl_cap &c = in.cap;
    switch (msg) {
    case RAW_IMAGE_CAPTURE_START:
        if (c.stop_marker) {
            mw_msgmgr_post(HMSG_RAW_CAPTURE_START, c.expo_count, 0);
            return 0;
        }
        break;
    case MSG_PREVIEW_A_READY:
        // Once a stop is marked, this message passes only if c.resent holds it.
        if (c.stop_marker && c.resent != msg)
            return 0;
        break;
    case MSG_ADVANCE:
        return c.stop_marker ? 0 : photofctl_advance_raw(in, msg);
    case MSG_SELECTION: return photofctl_selection(in, msg);
    case MSG_RAW_EXTRA: return photofctl_raw_extra_proc(in);
    case ISP_CMDS_DATA_READY:
        // Counted ahead of the branches, so every finished stage is included. The single-stage and
        // raw-to-raw paths return before the job slot is given back below.
        c.isp_count++;
        if ((in.cap_flags & PHOTO_CAP_RAW_FLOW) && c.single_stage)
            return photofctl_single_stage_done(in);
        if (c.stage_code == PHOTO_STAGE_RAW2RAW)
            return photofctl_raw2raw_done(in);
        rec_slot_take_give(0, c.dsp_job_slots, &c.dsp_job_mask);
        // A nonzero result means the stage end is used up, and the capture's own chain must not
        // advance on it.
        if (photofctl_qvz_isp(in))
            return 0;
        // Both ends are included: 120 and 126 go to photofctl_still_de_next, 119 and 127 to
        // photofctl_stage_done.
        if (in.cap_mode >= 120 && in.cap_mode <= 126) {
            photofctl_still_de_next(&in);
            return 0;
        }
        return photofctl_stage_done(in);
    case MSG_PHASE_DONE: return phase_done(in);
    case MSG_ALL_DONE: return all_done(in);
    default: break;
    }
    return photofctl_picture_event(in, msg);
}

int fctl_init() { return 0; }
int fctl_query_none(UW) { return -1; }
int fctl_query_one(UW a) { return a == 1 ? 0 : -1; }

}  // namespace

extern "C" void photofctl_queue_self(const photo_instance *in, UW msg)
{
    // The message is queued, not handled inside this call, and carries parameter 0. If queuing
    // fails it is logged and not tried again.
    if (rec_stm_post(msg, 0, pipe_of(*in)) != 0)
        log_printf("[PH_FCL] can't queue %x", static_cast<unsigned>(msg));
}

extern "C" int photofctl_process(UW msg, UW param, UW index)
{
    photo_instance *inp = photo_inst(index);
    if (!inp || !inp->in_use)
        return -1;
    photo_instance &in = *inp;
    switch (msg) {
    case MSG_STATE_REQUEST: return state_request(in, param);
    case MSG_IGNORED_A:
    case MSG_IGNORED_B: return 0;
    case MSG_ENCODE_EVENT: return abort_with(in, HMSG_UNSAVED_OVER);
    case MSG_STORAGE_NOTICE: return abort_with(in, HMSG_STORAGE_FULL);
    case MSG_STREAM_NOTICE: return abort_with(in, HMSG_STREAM_ERROR);
    case ILLEGAL_VIDEO_SIGNAL:
    case MSG_SENSOR_LOST: log_printf(" sensor signal lose in photo pipe "); return -1;
    // Sent back through the state request so that it takes the same lock and report. It carries no
    // option bits, so it is not quiet and sets no done bit.
    case MSG_FLOCK: return photofctl_process(MSG_STATE_REQUEST, STM_FLOCK, index);
    // Only the count changes: 0 here, 1 for the last-capture message. The capture meets it at a
    // later step.
    case MSG_STOP_CAPTURING: in.cap.remaining = 0; return 0;
    case MSG_LAST_CAPTURE:
        log_printf("Recorder: Last capture comes");
        in.cap.remaining = 1;
        return 0;
    case RAW_IMAGE_DATA_READY:
    case YUV_IMAGE_DATA_READY:
    case JPEG_IMAGE_DATA_READY:
    case MSG_PHASE_DONE:
    case RAW_IMAGE_CAPTURE_START:
    case RAW_IMAGE_CAPTURE_COMPLETE:
    case ISP_CMDS_DATA_READY:
    case MSG_HDR_READY:
    case MSG_PREVIEW_A_READY:
    case MSG_ADVANCE:
    case MSG_SELECTION:
    case MSG_RAW_EXTRA:
    case MSG_ALL_DONE: return picture_event(in, msg);
    default: return -1;
    }
}

const photofctl_ops_t photofctl_ops = {
    .init = fctl_init,
    .query_a = fctl_query_none,
    .query_b = fctl_query_one,
    .process = photofctl_process,
};
