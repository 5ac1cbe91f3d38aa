// The shutter controller's task and its calls (see rec_shutter.h). The task handles one message at
// a time under the controller mutex, and gives the mutex up around every sleep and wait, so that
// the callers (the flow control, the raw-capture monitor's queue, the application) can change the
// request or stop the capture meanwhile.
#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <core/util.h>
#include <dsp/dsp.h>
#include <dsp/dsp_mon.h>
#include <mqueue/mqueue.h>
#include <mw/rec_sh.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <system/cmdline.h>
#include <zq4/io.h>
#include <zq4/regs/vin.h>

#include "recorder/cap_prof.h"
#include "recorder/raw_cap.h"
#include "recorder/rec_shutter.h"
#include "recorder/recorder.h"
#include "recorder/still_tmr.h"

// The record shared by the task and the zelv_shutter_cntl calls. The remaining count falls and the
// captured count rises at each exposure; control holds the enable, freeze and force-stop bits.
rec_sh_ctl G_rec_shutter_cntl;

namespace {

alignas(8) UB sh_stack[REC_SH_STACK];
test_cmd_fn g_rec_test_cmd;

// These defaults fill the service table, so a service nobody registered can still be called and
// reports itself as not built.
int buffer_check_none(UH) { return rec_not_built("still buffer check"); }
int restore_photo_none() { return rec_not_built("sensor_restore_photo"); }
int algo_file_mode_none() { return rec_not_built("image-algorithm file context"); }
constexpr rec_sh_services services_none = {
    .buffer_check = buffer_check_none,
    .restore_photo = restore_photo_none,
    .algo_file_mode = algo_file_mode_none,
};
rec_sh_services services = services_none;
ID still_queue;

// Minimum times between exposures for the nk_eval command-line option: 170 ms when the algorithm
// file mode is 3, otherwise 70 ms.
constexpr UW NK_GAP_MODE3_MS = 170, NK_GAP_MS = 70, NK_ALGO_MODE = 3;
constexpr TMO VDSP_WAIT_MS = 5000;

rec_sh_ctl &C = G_rec_shutter_cntl;

void lock() { loc_mtx(C.mutex_id); }
void unlock() { unl_mtx(C.mutex_id); }

// A line of the snapshot log, shown on the console when the show switch is on.
#define SHLOG(...) rec_sh_snap_msg(REC_SH_MSG_LF | REC_SH_MSG_TIME, rec_sh_show_msg(), __VA_ARGS__)

// One message's work: the request as it was at the message's start, and its remaining count then.
struct job {
    // A handler decides by this copy, which stays steady while the mutex is given up. Values that
    // must survive to the next message have to be written to C.request as well, since the copy is
    // made anew each time.
    rec_sh_request r;
    UB mask;
    UW remaining_at_start;
};

bool pacing(const job &j) { return (j.r.vin_options & REC_SH_VIN_PACE) != 0; }
bool fake(const job &j) { return (j.r.capture_flags & REC_SH_CAP_FAKE_RAW) != 0; }
bool mshutter(const job &j) { return (j.r.capture_flags & REC_SH_CAP_MSHUTTER) != 0; }

void reply(const job &j, UW id, UW p1, UW p2)
{
    // A request without a reply queue is legal; its messages are dropped here.
    if (j.r.reply_queue)
        mq_snd_msg(static_cast<ID>(j.r.reply_queue), id, p1, p2);
}

void fw_event(const job &j, UW bits) { mw_recorder_set_event(bits, j.r.pipe); }

// Switches the pacing flag in the shared shutter state; no interrupt register is touched here.
void frame_irq(bool on)
{
    rec_sh_state *st = rec_sh_state_get();
    st->pacing = on ? 1 : 0;
}

void timer_stop(const job &j, bool force)
{
    const UB flags = static_cast<UB>((pacing(j) ? MSH_STOP_PACING : 0) | (force ? MSH_STOP_FORCE : 0));
    msh_hwtmr_stop(j.remaining_at_start, flags);
}

// Must be called with the mutex held, and returns with it held. Callers may have changed C
// meanwhile, so counts and control bits read before a sleep can be stale after it. Zero returns at
// once.
void sleep_ms(UW ms)
{
    for (UW i = 0; i < ms; i++) {
        unlock();
        dly_tsk(1);
        lock();
    }
}

// Whether a raw buffer is free for the capture (the recorder's slot table, and the still
// helpers' buffer check when the request names a buffer).
bool raw_free(const job &j, bool with_helper)
{
    // An answer of -1 means that no slot is free. The helper check comes second, and just for
    // requests that name a buffer.
    if (VQP_recorder_cmd(REC_CMD_RAW_SLOT_FULL, j.r.pipe, 0) == -1)
        return false;
    return !(with_helper && j.r.buffer_index != 0 && services.buffer_check(j.r.buffer_index) == -1);
}

// Waits (1 ms polls, the mutex released) for the mechanical shutter to report its finished
// state, then opens it. -1 when it never did within the bound or the lens driver failed.
int msh_wait_and_open()
{
    for (UW polls = 0;; polls++) {
        raw_cap_msh_status st{};
        if (raw_cap_lens_msh_status(&st) < 0)
            return -1;
        if (st.state == MSH_STATE_READY)
            break;
        // The bound keeps a shutter that never reports ready from holding the task for good.
        if (polls == REC_SH_MSH_WAIT_POLLS) {
            log_printf("rec_shutter_cntl: m_shutter(%d) never ready after %u ms", static_cast<int>(st.state),
                       static_cast<unsigned>(polls));
            return -1;
        }
        log_printf("rec_shutter_cntl, after exposure: m_shutter(%d) not ready wait 1ms more!!", static_cast<int>(st.state));
        sleep_ms(1);
    }
    if (raw_cap_lens_msh_move(MSH_MOVE_OPEN) < 0)
        return -1;
    SHLOG("[MSH]Open");
    return 0;
}

// Acts when the shutter reports the position the controller acts at; 0 at any other.
int msh_after_exposure()
{
    raw_cap_msh_status st{};
    if (raw_cap_lens_msh_status(&st) < 0)
        return -1;
    return st.position == REC_SH_MSH_POSITION_ACT ? msh_wait_and_open() : 0;
}

// Runs under the mutex the task already holds, where zelv_shutter_cntl_enable would take it a
// second time. A target update not yet picked up is dropped, and the remaining count is left to
// the caller.
void disable_controller()
{
    log_printf(" zelv_shutter_cntl_enable (%d) capture_mode=(0x%X) target_capture_number=(%d)", 0,
               static_cast<unsigned>(C.request.capture_flags), static_cast<int>(C.request.target));
    C.control &= static_cast<UB>(~REC_SH_ENABLE_MASK);
    C.update_pending = 0;
    C.captured = 0;
}

void restore_sensor(const job &j)
{
    if (j.r.restore_sensor)
        services.restore_photo();
}

// The capture ends without its pictures: the shutter never got ready.
void fail_capture(const job &j)
{
    // The count is logged and passed to end_cb before disable_controller sets it to zero.
    log_printf("rec_shutter_cntl: mechanical shutter not ready, capture ended after %u pictures",
               static_cast<unsigned>(C.captured));
    frame_irq(false);
    // The timer is stopped for pacing and by force whatever the request says, as no further
    // exposure will come to end it.
    msh_hwtmr_stop(0, MSH_STOP_PACING | MSH_STOP_FORCE);
    if (j.r.end_cb)
        j.r.end_cb(C.captured, REC_SH_END_FAILED);
    reply(j, RECORDER_NOTIFY_CAPTURE_COMPLETE, 0, 0);
    C.remaining = 0;
    disable_controller();
    restore_sensor(j);
    fw_event(j, REC_FW_EVT_CAPTURE_DONE);
}

void build_cb(const job &j, rec_sh_cb_rec *rec, bool first)
{
    *rec = rec_sh_cb_rec{};
    rec->capture_flags = j.r.capture_flags;
    rec->parameter = j.r.parameter;
    rec->captured = C.captured;
    rec->vin_options = j.r.vin_options;
    // Bit 0 is the picture flag, bit 1 marks a follow-up exposure of a dual capture, and the
    // channel sits from bit 8 up. Flag 1 on channel 1 gives 0x101 for the first exposure and 0x103
    // for a later dual one.
    UW pf = j.r.pic_flags & 1u;
    if (!first && j.r.kind == REC_SH_KIND_DUAL)
        pf += 2;
    rec->pic_flags_channel = pf | static_cast<UW>(j.r.sensor_channel) << 8;
    rec->value = j.r.value;
    // The first exposure carries the frame number read from the VIN register; later ones carry the
    // counter from the shutter state. The other field is 0 in each case.
    rec->vin_frame = first ? 0 : rec_sh_state_get()->frame_counter;
    rec->fw_vin_frame = first ? readl(VIN_WORD(VIN_W_MIPI_FRAME_NUMBER)) : 0;
}

void prof_mark(UW pic, UW anchor)
{
    if (rec_sh_cap_prof_enabled(nullptr))
        rec_cap_prof_mark(pic, anchor);
}

void vb_gap_from_sensor(const job &j)
{
    // If the sensor gives no timing, the gap from an earlier call stays in use.
    raw_cap_frame_timing t{};
    if (raw_cap_sensor_frame_timing(j.r.sensor_channel, &t) < 0)
        return;
    const int64_t lt = t.line_ns;
    const int64_t gap = (static_cast<int64_t>(t.frame_lines) - t.active_lines - t.offset_lines) * lt / 1000 -
                        (static_cast<int64_t>(t.frame_lines) - t.start_line) * lt / 1000;
    // a mode whose numbers give no gap waits none (rather than an unsigned wrap of hours)
    rec_sh_state_get()->vb_gap_us = gap > 0 ? static_cast<UW>(gap) : 0;
}

// ---- the messages ------------------------------------------------------------------------------------

void on_capture_start(job &j)
{
    prof_mark(C.captured, 30);
    // The mechanical shutter has to be open before the first exposure, so a failure here ends the
    // capture before first_cb is called.
    if (mshutter(j) && msh_after_exposure() != 0) {
        fail_capture(j);
        return;
    }
    if (j.r.kind != REC_SH_KIND_SINGLE)
        while (!raw_free(j, false))
            sleep_ms(1);
    rec_sh_cb_rec rec;
    // Built before the count goes up, so the first picture is reported as number 0.
    build_cb(j, &rec, true);
    C.request.profile_variant = 0;
    // Written to both copies: this message uses the job's, while next_exposure measures its gap
    // from the one in C.request.
    C.request.first_expo_ms = j.r.first_expo_ms = rec_now_ms();
    log_printf("First_Shutter!!!!!!!!!!!!!!!!!!!");
    if (j.r.follow_flags & 0xfe)
        fw_event(j, REC_FW_EVT_EXPOSURE);
    prof_mark(C.captured, 1);
    if (j.r.first_cb)
        j.r.first_cb(&rec);
    if (cmdline_exists("nk_eval", "1") && (j.r.capture_flags & REC_SH_CAP_RAW_PER_PIC) &&
        !(j.r.capture_flags & REC_SH_CAP_INTERVAL))
        C.request.gap_ms = services.algo_file_mode() == static_cast<int>(NK_ALGO_MODE) ? NK_GAP_MODE3_MS : NK_GAP_MS;
    // Counting happens at the exposure, not when the raw arrives. A target of 3 stands at captured
    // 1 and remaining 2 after this.
    C.captured++;
    if (C.remaining)
        C.remaining--;
    // The time is stored before pacing is switched on, so next_exposure has a reference even
    // before a paced frame updates it.
    if (pacing(j) && (j.r.capture_flags & REC_SH_CAP_RAW_PER_PIC) && j.r.kind != REC_SH_KIND_NATURAL) {
        rec_sh_state_get()->irq_ms = rec_now_ms();
        frame_irq(true);
    }
    // With an electronic shutter and a target of 1, no picture follows, so end_cb is told at once
    // that this was the last.
    if (!mshutter(j) && C.remaining == 0 && j.r.end_cb) {
        SHLOG("[Rec_sh]rsh single shot set dummy");
        j.r.end_cb(C.captured, REC_SH_END_LAST);
    }
}

void on_raw_started(job &j, UW id, UW p1, UW p2)
{
    rec_sh_state *st = rec_sh_state_get();
    // The start message is passed on before any test, so the reply queue gets it even when the
    // controller is disabled.
    reply(j, id, p1, p2);
    st->full_at_last = 0;
    if (!j.r.end_cb)
        return;
    if (pacing(j) && j.mask) {
        timer_stop(j, false);
        if (C.remaining == 0) {
            j.r.end_cb(0, REC_SH_END_LAST);
            frame_irq(false);
        } else if (j.r.kind == REC_SH_KIND_NATURAL) {
            j.r.end_cb(0, REC_SH_END_LAST);
        } else {
            UW status = REC_SH_END_NEXT;
            // Looks ahead for the next picture's buffer. If none is free, raw_full holds back the
            // paced timer start in on_frame, and full_at_last tells on_raw_complete that this
            // happened.
            if ((j.r.capture_flags & REC_SH_CAP_RAW_PER_PIC) && j.r.kind != REC_SH_KIND_SINGLE && !raw_free(j, true)) {
                st->raw_full = 1;
                st->full_at_last = 1;
                status = REC_SH_END_FULL;
            } else {
                st->raw_full = j.r.kind == REC_SH_KIND_DUAL ? 1 : 0;
                st->full_at_last = 0;
            }
            // The count already includes the picture now being read out, so its index is one less:
            // after the third exposure, captured is 3 and the index passed is 2.
            j.r.end_cb(C.captured - 1, status);
            frame_irq(true);
        }
        // Done here so that the value is ready when on_raw_complete leads to next_exposure, which
        // sleeps for it.
        vb_gap_from_sensor(j);
    } else if (!pacing(j) && (j.r.vin_options & REC_SH_VIN_END_CB)) {
        // Without pacing, end_cb is called while exposures remain, and the last one left is
        // announced as LAST. With a target of 1 nothing is left here, as on_capture_start has
        // already dealt with that case.
        if (C.remaining > 0 && j.mask)
            j.r.end_cb(C.captured, C.remaining == 1 ? REC_SH_END_LAST : REC_SH_END_NEXT);
    }
}

void on_raw_data_ready(const job &j, UW p1, UW p2)
{
    if (fake(j)) {
        SHLOG("[Rec_sh]Fake raw_image_data_ready from iav");
        return;
    }
    SHLOG("[rec_sh] Rcv RAW_IMAGE_DATA_READY");
    // The still queue receives this as a capture-complete message, while the requester gets it
    // under its own ID.
    if (still_queue)
        mq_snd_msg(still_queue, RAW_IMAGE_CAPTURE_COMPLETE, p1, p2);
    else
        log_printf("rec_shutter_cntl: no still queue for RAW_IMAGE_CAPTURE_COMPLETE");
    reply(j, RAW_IMAGE_DATA_READY, p1, p2);
}

// The capture is over: the last picture taken, or no raw buffer with stop-on-full, or a force stop.
void end_capture(const job &j, UW p1, UW p2, bool complete_too)
{
    frame_irq(false);
    reply(j, RECORDER_NOTIFY_CAPTURE_COMPLETE, p1, p2);
    if (complete_too)
        reply(j, RAW_IMAGE_CAPTURE_COMPLETE, p1, p2);
}

// Waits for a free raw buffer without stop-on-full. false when the wait ended the capture (force
// stop) or the controller was disabled meanwhile: no exposure follows.
bool wait_raw_buffer(job &j)
{
    rec_sh_state *st = rec_sh_state_get();
    while (!raw_free(j, true)) {
        unlock();
        dly_tsk(1);
        // Records that the exposure sequence was interrupted, which makes next_exposure wait for a
        // fresh frame before it goes on.
        st->wait_frame = 1;
        // The control bits are looked at again in each round, so a force stop set during the wait
        // turns this into a forced timer stop.
        timer_stop(j, (C.control & REC_SH_FORCE_STOP) != 0);
        if (pacing(j))
            st->raw_full = 1;
        lock();
        if (C.control & REC_SH_FORCE_STOP) {
            frame_irq(false);
            reply(j, RECORDER_NOTIFY_CAPTURE_COMPLETE, 0, 0);
            reply(j, RAW_IMAGE_CAPTURE_COMPLETE, 0, 0);
            disable_controller();
            restore_sensor(j);
            fw_event(j, REC_FW_EVT_CAPTURE_DONE);
            C.remaining = 0;
            return false;
        }
        // When a caller disabled the controller during the wait, no completion messages or events
        // are sent from here; the task just drops the exposure.
        if (!(C.control & REC_SH_ENABLE_MASK))
            return false;
    }
    return true;
}

void next_exposure(job &j)
{
    rec_sh_state *st = rec_sh_state_get();
    // A frozen natural capture skips the exposure and leaves both counts as they are.
    if (j.r.kind == REC_SH_KIND_NATURAL && (C.control & REC_SH_FREEZE))
        return;
    if (j.r.follow_flags & 0xfe)
        fw_event(j, REC_FW_EVT_EXPOSURE);
    // Kept in a local because wait_frame is cleared further down, after which the choice of time
    // reference could no longer be told.
    const bool waited = st->wait_frame != 0;
    if (waited) {
        // The mutex is released for the waits, which can last up to 5 seconds each. In the paced
        // case raw_full is cleared between two frame waits, so on_frame may start the timer again
        // from the second one on.
        unlock();
        if (pacing(j)) {
            iav_wait_vdsp(1, VDSP_WAIT_MS);
            st->raw_full = 0;
        }
        log_printf("[rec_sh] wait next frame due to raw_buf full");
        iav_wait_vdsp(1, VDSP_WAIT_MS);
        lock();
    }
    if (C.request.gap_ms) {
        // The gap counts from the previous exposure, not from now. With that exposure at 1000 ms,
        // a gap of 70 and the time at 1030, the task sleeps 40 ms; at 1100 it does not sleep.
        const UW target = C.request.first_expo_ms + C.request.gap_ms;
        const UW now = rec_now_ms();
        if (target > now)
            sleep_ms(target - now);
        else if (target - now - 1 < C.request.gap_ms)   // the ms counter wrapped
            sleep_ms(target - now - 1);
    }
    // The time that stands for this exposure and from which the next gap is measured: the stored
    // frame time when paced or after a buffer wait, otherwise the present time.
    UW reference;
    if (waited) {
        reference = st->irq_ms;
    } else if (pacing(j)) {
        const UW gap = st->vb_gap_us;
        sleep_ms(gap / 1000);
        SHLOG("[rec_sh] wait vb_gap %u", static_cast<unsigned>(gap));
        reference = st->irq_ms;
    } else {
        reference = rec_now_ms();
    }
    C.request.first_expo_ms = j.r.first_expo_ms = reference;
    st->wait_frame = 0;
    log_printf("Multi_Shutter!!!!!!!!!!!!!!!!!!! %d", static_cast<int>(C.captured));
    rec_sh_cb_rec rec;
    build_cb(j, &rec, false);
    prof_mark(C.captured, 1);
    if (j.r.next_cb)
        j.r.next_cb(&rec);
    C.captured++;
    if (C.remaining)
        C.remaining--;
}

void on_raw_complete(job &j, UW p1, UW p2)
{
    rec_sh_state *st = rec_sh_state_get();
    SHLOG("[rec_sh] Rcv RAW_IMAGE_CAPTURE_COMPLETE");
    prof_mark(j.r.profile_variant ? 0 : C.captured, 0);
    if (j.r.profile_variant != 1 && mshutter(j) && !fake(j)) {
        raw_cap_msh_status ms{};
        const bool at = raw_cap_lens_msh_status(&ms) == 0 && ms.position == REC_SH_MSH_POSITION_ACT;
        // A dual capture reopens the shutter once, after its last picture, and without waiting for
        // the ready state. Other kinds reopen it after each picture, and a shutter that stays
        // unready ends the capture.
        if (j.r.kind == REC_SH_KIND_DUAL) {
            if (j.remaining_at_start == 0 && at) {
                raw_cap_lens_msh_move(MSH_MOVE_OPEN);
                SHLOG("[MSH]Open");
                st->raw_full = 0;
            }
        } else if (at && msh_wait_and_open() != 0) {
            fail_capture(j);
            return;
        }
        raw_cap_sensor_dev_set(j.r.sensor_channel, SENSOR_DEV_RST_SSG, 0);
        SHLOG("Rst SSG");
    }
    // The count fell at the exposure, so zero means that the raw just completed was the last one.
    if (C.remaining == 0) {
        timer_stop(j, false);
        end_capture(j, p1, p2, true);
        disable_controller();
        // For a natural capture with fake raws, the sensor restore and the done event are left out
        // here.
        if (!(j.r.kind == REC_SH_KIND_NATURAL && fake(j))) {
            restore_sensor(j);
            fw_event(j, REC_FW_EVT_CAPTURE_DONE);
        }
        return;
    }
    reply(j, RAW_IMAGE_CAPTURE_COMPLETE, p1, p2);
    // With the controller disabled or fake raws, this task starts no exposure, so the completed
    // picture is counted here instead of in next_exposure.
    if (!j.mask || fake(j)) {
        C.captured++;
        C.remaining--;
        return;
    }
    st->wait_frame = 0;
    if (j.r.kind != REC_SH_KIND_SINGLE && !raw_free(j, true)) {
        fw_event(j, REC_FW_EVT_NO_RAW);
        // Ends the capture early with the pictures taken so far. The raw-complete reply has gone
        // out above, so just the recorder's own completion message is added.
        if (j.r.stop_on_full) {
            log_printf("No more raw buffer, stop capturing");
            reply(j, RECORDER_NOTIFY_CAPTURE_COMPLETE, p1, p2);
            C.remaining = 0;
            restore_sensor(j);
            fw_event(j, REC_FW_EVT_CAPTURE_DONE);
            C.control &= static_cast<UB>(~REC_SH_ENABLE_MASK);
            frame_irq(false);
            return;
        }
        if (!wait_raw_buffer(j))
            return;
    } else {
        // A buffer is free now, but one was missing when the raw started, so the paced timer was
        // held back. Setting wait_frame makes next_exposure wait for new frames first.
        const bool full_last = st->full_at_last == 1;
        st->wait_frame = full_last ? 1 : 0;
        if (pacing(j))
            st->raw_full = full_last ? 1 : 0;
    }
    next_exposure(j);
}

void sh_task(VP_INT)
{
    chg_pri(TSK_SELF, REC_SH_PRI_RUNNING);
    for (;;) {
        UW id = 0, p1 = 0, p2 = 0;
        if (mq_rcv_msg(C.queue_id, &id, &p1, &p2) != 0)
            continue;
        lock();
        job j;
        // Read before the handler runs, so a disable that comes during one of its sleeps does not
        // change j.mask.
        j.mask = C.control & REC_SH_ENABLE_MASK;
        // A new target replaces the remaining count instead of being offset by the pictures
        // already taken: updating to 5 with 1 left gives 5 more. This must precede the copy into
        // the job.
        if (C.update_pending) {
            C.remaining = C.request.target;
            C.update_pending = 0;
        }
        j.r = C.request;
        j.remaining_at_start = C.remaining;
        switch (id) {
        case REC_SH_MSG_CAPTURE_START: on_capture_start(j); break;
        case RAW_IMAGE_CAPTURE_START: on_raw_started(j, id, p1, p2); break;
        // A YUV picture interests the requester when the raws are fake, since on_raw_data_ready
        // reports nothing in that mode.
        case YUV_IMAGE_DATA_READY:
            if (fake(j))
                reply(j, id, p1, p2);
            break;
        case RAW_IMAGE_DATA_READY: on_raw_data_ready(j, p1, p2); break;
        case RAW_IMAGE_CAPTURE_COMPLETE: on_raw_complete(j, p1, p2); break;
        default: break;
        }
        unlock();
    }
}

// The VIN handler's work at a paced frame (interrupt context).
void on_frame(UB raw_full, UW ms)
{
    // Runs in an interrupt, so it cannot wait for the mutex and reads the request directly. With
    // no raw buffer free the timer is not started, and so no paced exposure is triggered.
    if (!raw_full) {
        const UW param[2] = {C.request.capture_flags, 0};
        msh_hwtmr_start(param);
    }
    rec_sh_snap_msg(REC_SH_MSG_LF, 0, "[rec_sh]   vin irq ~~~~~~~~~ %u %d", static_cast<unsigned>(ms), static_cast<int>(raw_full));
}

}  // namespace

void rec_sh_services_register(const rec_sh_services *ops)
{
    // Starting from the defaults means that a table with gaps drops any earlier service in those
    // places, and a null table drops them all.
    services = services_none;
    if (!ops)
        return;
    if (ops->buffer_check) services.buffer_check = ops->buffer_check;
    if (ops->restore_photo) services.restore_photo = ops->restore_photo;
    if (ops->algo_file_mode) services.algo_file_mode = ops->algo_file_mode;
}

void rec_sh_set_still_queue(ID queue) { still_queue = queue; }

// Returns the queue ID, or -1 when the queue cannot be created. A failed mutex or task is reported
// by a posted message, and the queue ID is still returned.
extern "C" int rec_sh_init(void)
{
    memset(sh_stack, 0, sizeof sh_stack);
    C = rec_sh_ctl{};
    rec_sh_clear_expo_times();
    // The queue and the mutex come before the task, which is activated on creation and uses both
    // in its first round.
    const ID q = mq_cre(REC_SH_QUEUE_BLOCKS);
    if (q <= 0) {
        log_printf("G_rec_shutter_cntl can't create mbx");
        return -1;
    }
    C.queue_id = q;
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("zelv shutter control create mutex fail");
        mw_msgmgr_post(REC_SH_ERR_CREATE, 0, 0);
    } else {
        C.mutex_id = m;
    }
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(sh_task), REC_SH_PRI_CREATED, sizeof sh_stack, sh_stack};
    const ER_ID t = acre_tsk(&ct);
    if (t <= 0) {
        log_printf("zelv shutter control create task fail");
        mw_msgmgr_post(REC_SH_ERR_CREATE, 0, 0);
    } else {
        C.task_id = t;
        task_name_set(t, "Recorder Snapshot Shutter Controller");
    }
    log_printf("Recorder Shutter Controller ready, mbx_id = %d", static_cast<int>(q));
    // A shell that handed over its "t rec" has registered it already.
    if (!g_rec_test_cmd) test_cmd_register("rec", rec_sh_test_cmd);
    rec_sh_state_reset();
    rec_sh_set_frame_hook(on_frame);
    return q;
}

// Takes effect when called before rec_sh_init, which registers its own "rec" command if nothing
// was handed over.
extern "C" void rec_sh_set_test_cmd(test_cmd_fn fn) { g_rec_test_cmd = fn; }

// Enabling resets the captured count and drops a pending update, but keeps the remaining count.
// The request is therefore set first and enabled second, as zelv_shutter_cntl_set refuses an
// enabled controller that is not frozen.
extern "C" int zelv_shutter_cntl_enable(UW mask)
{
    lock();
    log_printf(" zelv_shutter_cntl_enable (%d) capture_mode=(0x%X) target_capture_number=(%d)", static_cast<int>(mask),
               static_cast<unsigned>(C.request.capture_flags), static_cast<int>(C.request.target));
    C.control = static_cast<UB>((C.control & ~REC_SH_ENABLE_MASK) | (mask & REC_SH_ENABLE_MASK));
    C.update_pending = 0;
    C.captured = 0;
    unlock();
    return 0;
}

extern "C" int zelv_shutter_cntl_set(const rec_sh_request *req)
{
    if (!req)
        return -1;
    lock();
    int r = 0;
    // A disabled controller takes a new request and has the raw-capture monitor pointed at its
    // queue.
    if ((C.control & REC_SH_ENABLE_MASK) == 0) {
        C.request = *req;
        C.remaining = req->target;
        rawcap_mon_ctrl(1, C.queue_id);
    } else if (C.control & REC_SH_FREEZE) {
        C.request = *req;
        C.remaining = req->target;
    } else {
        log_printf("zelv_shutter_cntl_set: Task is busy!!!");
        r = -1;
    }
    unlock();
    return r;
}

extern "C" int zelv_shutter_cntl_get(rec_sh_request *out)
{
    lock();
    // A null pointer is accepted: nothing is copied and the result is still 0.
    if (out)
        *out = C.request;
    unlock();
    return 0;
}

extern "C" int zelv_shutter_cntl_update(UW target)
{
    lock();
    log_printf(" zelv_shutter_cntl_update current (%d) target_capture_number=(%d)", static_cast<int>(C.remaining),
               static_cast<int>(target));
    // Only the target and the pending mark are set here; the task applies them when its next
    // message arrives, so the remaining count logged above is the old one.
    C.request.target = target;
    C.update_pending = 1;
    unlock();
    return 0;
}

extern "C" int zelv_shutter_cntl_freeze(UW on)
{
    lock();
    log_printf(" zelv_shutter_cntl_freeze %d", static_cast<int>(on));
    // Only bit 0 of the argument counts, so 2 clears the freeze. While frozen, natural captures
    // skip their next exposure and zelv_shutter_cntl_set accepts a new request.
    C.control = static_cast<UB>(on & 1 ? C.control | REC_SH_FREEZE : C.control & ~REC_SH_FREEZE);
    unlock();
    return 0;
}

extern "C" int zelv_shutter_cntl_force_stop(UW on)
{
    lock();
    log_printf(" zelv_shutter_cntl_force_stop %d", static_cast<int>(on));
    // Any non-zero value sets the bit, which the task acts on while it waits for a free raw
    // buffer.
    C.control = static_cast<UB>(on ? C.control | REC_SH_FORCE_STOP : C.control & ~REC_SH_FORCE_STOP);
    unlock();
    return 0;
}

extern "C" void zelv_shutter_cntl_vmsh_strobe(UW v)
{
    log_printf(" zelv_shutter_cntl_vmsh_strobe %d", static_cast<int>(v));
    C.vmsh_strobe = static_cast<UB>(v);
}
