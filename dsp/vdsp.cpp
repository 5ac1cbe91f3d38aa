// The VDSP interrupt service, the command-protection timer, the command period and the VDSP task
// (see vdsp.h).
#include "dsp/vdsp.h"

#include <string.h>

#include <core/byteorder.h>
#include <core/os.h>
#include <core/print.h>
#include <system/cmdline.h>
#include <zq4/io.h>
#include <zq4/regs/timer.h>

#include "dsp/cmdq.h"
#include "dsp/dsp.h"
#include "dsp/dsp_cmd.h"
#include "dsp/dsp_state.h"
#include "dsp/drvmsg.h"
#include "dsp/iav_status.h"
#include "dsp/idsp_batch.h"
#include "dsp/aaa_stat.h"
#include "dsp/idsp_theme.h"
#include "dsp/sync.h"
#include "dsp/voutonly.h"
#include "dsp/vout_setup.h"
#include "dsp_lock.h"
#include "peripheral/irq.h"
#include "zq4/dsp_ucode.h"

namespace {

// The hardware timer that counts down from ticks-per-second: the system tick's seconds timer.
constexpr UW HW_TIMER = 2;

// Written by the VDSP interrupt, the 1 ms cyclic handler, the task and the setters below.
// dsp_vdsp_init resets it together with per, tm and still, while drv keeps what the boot has
// stored.
struct vdsp_rec {
    UB cyc_created, cyc_started, vdsp_arrived, cmd_protect_mode, period_pending, skip_short_check;
    UB period_adjust, turbo_check, no_reenable, encode_entry_mode, chan_idsp_state, vhdr_idsp_state;
    UB capture_state;
    UH hold_req, hold_req_next, encode_state;
    UW vdsp_task_cnt, vdsp_isr_cnt, spare[2];
    int adjust_dir;
    UW hw_last, stop_ticks, mode1_period_pending;
};

// Periods in milliseconds, one for each situation. next_period copies the one that applies into
// tm.vdsp_cmd_period. A timer_mode_period of 0 switches command protection off in the timer modes.
struct period_rec {
    UB decode_state = DEC_UNKNOWN_STATE;
    UW enc_period = 14, other_period = 14, enc_default_period = 14, timer_mode_period = 14;
    int enc_op_mode = -1;
    UW photo_cmd_period = 0, photo_msg_period = 0;   // from the last PHOTO_LIVE_VIEW
};

struct timer_rec {
    // The period in force for the current frame, counted in milliseconds from the last VDSP
    // interrupt.
    UW vdsp_cmd_period = 14;
    // frame_finalised starts at 1, so that with protection on nothing is finalised before the
    // first VDSP interrupt has opened a frame.
    UB timer_started = 0, frame_finalised = 1, vdsp_seen = 0, timer_final = 0;
    UW timer_countdown = 0;
    UB timer_state_next = 0;
};

// gate takes the value of next when countdown runs out, counted in VDSP interrupts. The photo live
// view's still batch is closed only while gate is 0 and both counts are equal.
struct still_gate {
    UW count[2];
    UB gate, next;
    UW countdown;
};

struct driver_rec {
    ID task, flag, cyc, sync_flag;
    UB cmd_protect_enable = 1;
    UB reset_req;
    // Indexed by the DSP_MODE_ value of the target, so those three modes must keep the values 0, 1
    // and 2.
    UB pending[3];   // to ENCODE, DECODE, VOUT-only
    UW last_ms;
    vdsp_msg_fn msg_fn;
};

vdsp_rec v;
period_rec per;
timer_rec tm;
still_gate still;
driver_rec drv;
UW vdsp_stack[2048 / sizeof(UW)];

// Milliseconds in hardware ticks: the reload value is the ticks per second.
UW hw_ticks_ms(UW ticks)
{
    // A reload value of 3000000 gives 3000 ticks per millisecond, so 45000 ticks are 15 ms. A
    // reload value below 1000 gives 0 and not a division by zero.
    const UW per_ms = readl(TIMER_BASE + TIMER_RELOAD(HW_TIMER)) / 1000;
    return per_ms ? ticks / per_ms : 0;
}

// The counter runs downwards. From 5000 to 4000 is 1000 ticks; with a reload value of 9999, from
// 100 to 9900 is 9999 - 9900 + 100 + 1 = 200. Only one wrap can be seen, so intervals of a second
// or more come out too short.
UW hw_ticks_since(UW last)
{
    const UW count = vdsp_hw_count();
    if (count <= last) return last - count;
    return readl(TIMER_BASE + TIMER_RELOAD(HW_TIMER)) - count + last + 1;   // wrapped
}

const UB *msg_slot0() { return reinterpret_cast<const UB *>(uintptr_t(dsp_msg_queue_get_base(0))); }
const UB *msg_latest() { return reinterpret_cast<const UB *>(uintptr_t(dsp_msg_queue_get_rd(0))); }

UW info_word(UW off) { return vdsp_info_word(off); }

// The protection mode at a VDSP interrupt.
void protect_mode_advance()
{
    UB &m = v.cmd_protect_mode;
    switch (m) {
    case VDSP_PROT_NORMAL: case VDSP_PROT_TIMER: case VDSP_PROT_ENCODE_ENTRY: break;
    case VDSP_PROT_TIMER_ENTER: m = VDSP_PROT_TIMER; drv.reset_req = 1; break;
    case VDSP_PROT_PHOTO_LIVE_VIEW: case VDSP_PROT_PHOTO_CAPTURE: m = VDSP_PROT_ENCODE_ENTRY; drv.reset_req = 1; break;
    case VDSP_PROT_TIMER_INTERVAL:
        // The mode changes before the period is set, because set_cmd_val_period decides by the
        // current mode whether a value takes effect or is only stored as pending.
        m = VDSP_PROT_TIMER;
        set_cmd_val_period(1, v.mode1_period_pending);
        drv.reset_req = 1;
        break;
    case VDSP_PROT_PREPROC_HELD:
        // Set when a pre-processing request arrived on top of a timer mode entry. The period
        // stored for that entry is applied here, as the mode no longer passes through the timer
        // steps.
        if (v.period_pending) {
            set_cmd_val_period(1, v.mode1_period_pending);
            v.period_pending = 0;
        }
        m = VDSP_PROT_PREPROC;
        break;
    case VDSP_PROT_RELOCATE: case VDSP_PROT_SENSOR_FR: case VDSP_PROT_COUNT_END: m = VDSP_PROT_NORMAL; drv.reset_req = 1; break;
    default:
        if (m < VDSP_PROT_LAST) m = UB(m + 1);
        break;
    }
}

bool in_timer_modes()
{
    return v.cmd_protect_mode >= VDSP_PROT_TIMER_MODES_FIRST && v.cmd_protect_mode <= VDSP_PROT_TIMER_MODES_LAST;
}

// Step 1 of the service: did the DSP take the last batch? True when it did or none was out.
bool batch_hand_back(int mode)
{
    const UB st = dsp_cmd_state_get();
    // State 1 is a batch handed to the DSP and 2 one it has taken. State 2 lasts until the next
    // interrupt and then falls back to 0.
    if (st == 2) dsp_cmd_state_set(0);
    if (st != 1) return true;
    bool taken;
    if (mode == DSP_MODE_ENCODE) {
        const UW area = dsp_cmd_area_seq(), seq = info_word(DSP_VDSP_INFO_SEQ);
        // In encode mode sequence numbers decide: 7 against 7 is taken, 7 against the DSP's 6 is
        // still waiting, and 7 against 8 means that an interrupt was lost. Other modes look at the
        // rx word, which is 1 when the batch was read.
        taken = area == seq;
        if (area > seq) iav_drvmsg_printf(IAV_ISR, "wait cmd processing");
        if (area < seq) {
            iav_drvmsg_printf(IAV_ISR, "VDSP already lost");
            set_dsp_drvmsg_mode(0, 0);
        }
    } else {
        taken = info_word(DSP_VDSP_INFO_RX) == 1;
        if (!taken) iav_drvmsg_printf(IAV_ISR, "wait cmd processing");
    }
    // The count of the command area is cleared only once the batch was taken. Until then the area
    // still belongs to that batch.
    if (taken) {
        clr_dsp_cmd_num(0);
        dsp_cmd_state_set(2);
    }
    return taken;
}

// Step 5: the mode the DSP reports in slot 0 ends a pending switch when its error word is 0.
void mode_change_completion()
{
    if (!dsp_msg_queue_get_base(0)) return;
    const UW mode = dsp_rd32(msg_slot0() + DSP_MSG_OP_MODE), err = dsp_rd32(msg_slot0() + DSP_MSG_TIMECODE);
    int done = -1;
    if (err == 0) {
        // A pending encode switch is tested first and holds back a decode completion.
        if (drv.pending[0] && mode == DSP_OP_ENCODE) done = DSP_MODE_ENCODE;
        else if (drv.pending[1] && !drv.pending[0] && mode == DSP_OP_DECODE) done = DSP_MODE_DECODE;
        else if (drv.pending[2] && mode == DSP_OP_VOUT_ONLY) done = DSP_MODE_VOUT_ONLY;
    }
    if (done >= 0) {
        set_dsp_operation_mode(done);
        drv.pending[done] = 0;
        // Messages and counts of the old mode are dropped before the waiting task is told, so that
        // the new mode starts from a clean queue and from 0.
        reset_dsp_msg_queue(0);
        vdsp_reset_counts();
        if (drv.sync_flag) iset_flg(drv.sync_flag, DSP_SYNC_BOOT_DONE);
        v.cmd_protect_mode = done == DSP_MODE_ENCODE && v.encode_entry_mode == 1 ? VDSP_PROT_ENCODE_ENTRY : VDSP_PROT_NORMAL;
        drv.reset_req = 1;
        if (done == DSP_MODE_ENCODE) per.enc_period = per.enc_default_period;
        dsp_vout_mode_changed(done);
    }
    // While any switch is still out the mode reads DSP_MODE_RESET and the messages are discarded.
    // That is why polling_dsp_operation_mode can simply wait for the target mode to appear.
    if (drv.pending[0] || drv.pending[1] || drv.pending[2]) {
        clr_dsp_msg_queue(0);
        set_dsp_operation_mode(DSP_MODE_RESET);
    }
}

// Step 6: the DSP's status from its newest message.
void read_status(int mode)
{
    // The read pointer is moved to the newest message first. With no message the status of the
    // last frame stays in place.
    locate_dsp_msg_latest(0);
    const UB *m = msg_latest();
    if (!m) return;
    if (mode == DSP_MODE_ENCODE) {
        UB *mw = const_cast<UB *>(m);
        // After a request for timer mode the next message may still name the old mode. It is
        // rewritten in the queue itself, so later readers of the message agree with
        // per.enc_op_mode. This is done for one message only.
        if (v.turbo_check) {
            iav_drvmsg_printf(IAV_MSG, "[turbo timer mod] Check turbo timer_mode state!!");
            if (dsp_rd32(m + DSP_MSG_ENC_OP_MODE) != TIMER_MODE) {
                dsp_wr32(mw + DSP_MSG_ENC_OP_MODE, TIMER_MODE);
                iav_drvmsg_printf(IAV_MSG, "[turbo timer mod] Modified enc_op_mode to TIMER_MODE");
            }
        }
        v.turbo_check = 0;
        per.enc_op_mode = int(dsp_rd32(m + DSP_MSG_ENC_OP_MODE));
        v.encode_state = UH(rd_le16(m + DSP_MSG_ENC_STATE));
        v.capture_state = UB(dsp_rd32(m + DSP_MSG_CAP_WORD) >> DSP_MSG_CAP_SHIFT);
    } else {
        per.decode_state = m[DSP_MSG_DEC_STATE];
    }
}

// Step 8: the countdowns of the timer start/stop and the still gate.
void countdowns()
{
    // A countdown of 1 takes effect at the next VDSP interrupt, one of 2 at the one after it. A
    // value of 0 means that nothing is scheduled.
    if (tm.timer_countdown && --tm.timer_countdown == 0) {
        tm.timer_started = tm.timer_state_next;
        iav_drvmsg_printf(IAV_ISR, "dsp_handler, vdsp.timer_started: %u", tm.timer_started);
    }
    if (still.countdown && --still.countdown == 0) still.gate = still.next;
    // The promotion happens before move_commands runs, so a hold asked for the next frame is
    // served within this interrupt.
    if (v.hold_req_next) {
        v.hold_req = 1;
        v.hold_req_next = 0;
    }
    drv.cmd_protect_enable = v.cmd_protect_mode >= VDSP_PROT_TIMER && per.timer_mode_period == 0 ? 0 : 1;
}

// Step 9: held commands into the area, type 0 released or the frame finalised, hold requests.
void move_commands(bool taken)
{
    // protect_mode_advance has already turned an older RELOCATE into NORMAL, so the mode seen here
    // was reached in this very interrupt. For that frame nothing is moved into the area.
    if (v.cmd_protect_mode != VDSP_PROT_RELOCATE) {
        if (taken) {
            // Command groups go in before the singly held commands. If the DSP has not taken the
            // last batch, both stay where they are until a later interrupt, because the area is
            // still in use.
            copy_cmd_tg_to_cmd_area(0, 1);
            copy_tmp_to_cmd_area(0);
        } else {
            iav_drvmsg_printf(IAV_ISR, "wait cmd processing, not cpy tmp");
        }
        if (drv.cmd_protect_enable) {
            if (!v.no_reenable && taken) dsp_cmd_type_enable(0);
        } else {
            // With protection off the frame is closed at once and does not wait for the cyclic
            // handler.
            dsp_cmd_finalize_frame();
        }
    }
    if (v.hold_req) {
        // The hold is served only when no command group type is selected. Otherwise the request
        // stays set and is tried again at the next interrupt.
        if (dsp_cmd_tg_type_sel_get() == 0) {
            dsp_cmd_disable_and_finalize();
            tm.frame_finalised = 1;
            v.hold_req = 0;
            // Tells dsp_handler to leave frame_finalised set for this frame, and spares the next
            // interrupt the check for a short interval.
            v.skip_short_check = 1;
        }
    }
}

// Step 10: the period of the next frame.
void next_period(int mode)
{
    if (mode == DSP_MODE_ENCODE) {
        // The base period is loaded only after a reset request. In other frames the last value
        // stays, including an adjustment in progress.
        if (drv.reset_req) tm.vdsp_cmd_period = in_timer_modes() ? per.timer_mode_period : per.enc_period;
        // Stretches one frame and then goes back: with a period of 14 and an adjustment of 3, this
        // frame gets 17 and the next 14 again.
        if (v.adjust_dir == 1) {
            tm.vdsp_cmd_period += v.period_adjust;
            v.adjust_dir = -1;
        } else if (v.adjust_dir == -1) {
            tm.vdsp_cmd_period = tm.vdsp_cmd_period > v.period_adjust ? tm.vdsp_cmd_period - v.period_adjust : 0;
            v.adjust_dir = 0;
        }
        // State 3 (the groups in use, frame by frame): the DSP has read the groups handed over
        // last frame, so their buffers are released; the state stays until a mode change or a
        // new pre-processing set-up. State 2 (a set-up taken) becomes 3.
        if (v.chan_idsp_state == 3) idsp_chan_grp_release_read();
        if (v.vhdr_idsp_state == 3) idsp_vhdr_grp_release_read();
        if (v.chan_idsp_state == 2) v.chan_idsp_state = 3;
        if (v.vhdr_idsp_state == 2) {
            v.vhdr_idsp_state = 3;
            iav_drvmsg_printf(IAV_VHDR, "en_vhdr_idsp:ena");
        }
    } else {
        tm.vdsp_cmd_period = per.other_period;
    }
}

// --- the queues' view of this service ----------------------------------------------------------------

UW hook_ms_since() { return dsp::now_ms() - drv.last_ms; }
UW hook_hw_ms_since() { return vdsp_hw_ms_since(v.hw_last); }
UW hook_period() { return tm.vdsp_cmd_period; }
int hook_timer_running() { return tm.timer_started; }
UW hook_isr_count() { return v.vdsp_isr_cnt; }
void hook_frame_finalised() { tm.frame_finalised = 1; }

// Groups are copied inside move_commands, which serves hold requests at its end. A plain request
// made from there would hold the current frame, so inside the interrupt the hold is put off to the
// next one.
void usual_hold(int in_isr) { in_isr ? vdsp_request_hold_next() : vdsp_request_hold(); }

void hook_group_action(int action, int in_isr)
{
    switch (action) {
    case DSP_TG_ACT_PREPROC:
        // The preprocessing set-up's pending bit belongs to its builder, not built here yet.
        vdsp_set_cmd_protect_mode(VDSP_PROT_RELOCATE);
        usual_hold(in_isr);
        break;
    case DSP_TG_ACT_SENSOR_FRAMERATE:
        vdsp_set_cmd_protect_mode(per.enc_op_mode == TIMER_MODE ? VDSP_PROT_RELOCATE : VDSP_PROT_SENSOR_FR);
        usual_hold(in_isr);
        break;
    case DSP_TG_ACT_STILL_CAPTURE:
        // Started through the countdown, so the timer runs from the next VDSP interrupt and not in
        // the middle of the current frame.
        if (!tm.timer_started) enable_vdsp_timer(1);
        break;
    case DSP_TG_ACT_PHOTO_LIVE_VIEW:
        vdsp_set_cmd_protect_mode(VDSP_PROT_PHOTO_LIVE_VIEW);
        // Inside the interrupt two holds are queued, for this frame and the next, and the gate
        // falls to 0 after one interrupt. Outside it the open frame is closed at once and the gate
        // needs two interrupts.
        if (in_isr) {
            vdsp_request_hold();
            vdsp_request_hold_next();
            vdsp_still_gate_set(0, 1);
        } else {
            dsp_cmd_disable_and_finalize();
            vdsp_still_gate_set(0, 2);
        }
        break;
    case DSP_TG_ACT_PHOTO_CAPTURE:
        vdsp_set_cmd_protect_mode(VDSP_PROT_PHOTO_CAPTURE);
        if (in_isr)
            vdsp_request_hold();
        else
            dsp_cmd_disable_and_finalize();
        break;
    default: break;
    }
}

// First half of the group state's path: 1 (requested) becomes 2 here, and next_period turns 2 into
// 3, from which on the groups are finalised in each frame.
void hook_batch_states_advance()
{
    if (v.chan_idsp_state == 1) v.chan_idsp_state = 2;
    if (v.vhdr_idsp_state == 1) v.vhdr_idsp_state = 2;
}

void hook_timer_mode(UW period)
{
    v.turbo_check = 1;
    vdsp_request_hold();
    // The mode has to be set before the period: set_cmd_val_period looks at it to choose between
    // timer_mode_period and the pending value that a later interrupt applies.
    vdsp_set_cmd_protect_mode(VDSP_PROT_TIMER_ENTER);
    set_cmd_val_period(1, period);
}

// Handed to the command queues by dsp_vdsp_init, so they can ask about time, period and timer
// without knowing the records above.
constexpr dsp_vdsp_hooks hooks = {
    .ms_since_vdsp = hook_ms_since,
    .hw_ms_since_vdsp = hook_hw_ms_since,
    .cmd_period = hook_period,
    .timer_running = hook_timer_running,
    .group_action = hook_group_action,
    .batch_states_advance = hook_batch_states_advance,
    .timer_mode = hook_timer_mode,
    .frame_finalised = hook_frame_finalised,
    .isr_count = hook_isr_count,
};

void timer_trace(const char *fmt, UW when) { iav_drvmsg_printf(IAV_DBG, fmt, when, tm.timer_started, tm.timer_state_next); }

}  // namespace

extern "C" UW vdsp_info_word(UW off)
{
    // An invalid info address reads as 0. dsp_handler then sees tx as 0 and counts no frame.
    UW info = 0;
    get_vdsp_info(&info);
    return dsp_arm_addr_valid(info) ? dsp_rd32(reinterpret_cast<const UB *>(uintptr_t(info)) + off) : 0;
}

extern "C" UW vdsp_hw_count(void) { return readl(TIMER_BASE + TIMER_COUNTER(HW_TIMER)); }
extern "C" UW vdsp_hw_ms_since(UW last) { return hw_ticks_ms(hw_ticks_since(last)); }

// Runs the steps of a frame in a fixed order under the CPU lock: batch result, mode change,
// status, protection mode, countdowns, commands, period. Each step reads what the ones before it
// have stored, so they cannot be swapped freely.
extern "C" void dsp_handler(void *)
{
    dsp::cpu_guard lock;
    const int mode = get_dsp_operation_mode();
    // Done before the tx test, so a batch is also handed back on an interrupt that returns early.
    // The result is kept for move_commands.
    const bool taken = batch_hand_back(mode);
    // The intervals are taken before last_ms and hw_last are overwritten further down.
    const UW ms = dsp::now_ms(), arm = ms - drv.last_ms, hw = vdsp_hw_ms_since(v.hw_last);
    const UW rx = info_word(DSP_VDSP_INFO_RX), tx = info_word(DSP_VDSP_INFO_TX), ht = info_word(DSP_VDSP_INFO_HT);
    // The log keeps three values per line: the interval and the info words on two lines.
    iav_drvmsg_printf(IAV_ISR, "VDSP, ARM:%u, HW:%u, rx:%u", arm, hw, rx);
    iav_drvmsg_printf(IAV_ISR, "VDSP, tx:%u, ht:%u seq:%u", tx, ht, info_word(DSP_VDSP_INFO_SEQ));
    if (ht & DSP_VDSP_INFO_HT_VCAP) {
        sync_signal_vcap();
        iav_signal_vcap();
    }
    // Such an interrupt is not a frame: the time stamps, the count and the protection mode stay as
    // they are and the task is not woken.
    if (tx == 0) {
        irq_ack(DSP_VDSP_IRQ_LINE);
        return;
    }
    drv.last_ms = ms;
    v.hw_last = vdsp_hw_count();
    if (v.skip_short_check)
        v.skip_short_check = 0;
    else if (arm <= tm.vdsp_cmd_period)
        iav_drvmsg_printf(IAV_ISR, "VDSP short, delta %u, ideal should > %u", arm, tm.vdsp_cmd_period);
    // Makes the next tick of vdsp_cmd_protect_timer regard the commands as not free, since the DSP
    // has only just interrupted.
    v.vdsp_arrived = 1;
    tm.vdsp_seen = 1;
    v.vdsp_isr_cnt++;
    iav_drvmsg_printf(IAV_VBS, "vdsp_isr_cnt = %d", v.vdsp_isr_cnt);
    mode_change_completion();
    // Read again, because mode_change_completion may have just ended a switch, and the steps below
    // must follow the new mode.
    const int now_mode = get_dsp_operation_mode();
    read_status(now_mode);
    protect_mode_advance();
    iav_drvmsg_printf(IAV_VBS, "-tcmd_protect_mode %d", v.cmd_protect_mode);
    countdowns();
    move_commands(taken);
    next_period(now_mode);
    // A frame this interrupt held and finalised itself stays finalised.
    if (!v.skip_short_check) tm.frame_finalised = 0;
    // Wakes dsp_vdsp_task, which does the work that belongs in task context, such as creating the
    // cyclic handler.
    if (drv.flag) iset_flg(drv.flag, 1);
    iav_drvmsg_printf(IAV_ISR, "VDSP_BIT, HW:%u", vdsp_hw_count());
    vcap_sync_svc();
    dsp_state_set(DSP_STATE_VDSP_SEEN);
    irq_ack(DSP_VDSP_IRQ_LINE);
}

// Runs at each 1 ms tick and closes the frame when the command period is over. With a period of 14
// and the last interrupt at 100 ms, the tick at 114 finalises the frame.
extern "C" void vdsp_cmd_protect_timer(VP_INT)
{
    if (!tm.timer_started) {
        // Logged for the first 1499 stopped ticks only, so that a timer left off does not flood
        // the log.
        if (v.stop_ticks < 1499) iav_drvmsg_printf(IAV_FZ, "VDSP_TIMER_HANDLE_STOP");
        v.stop_ticks++;
        return;
    }
    dsp::cpu_guard lock;
    const UW delta = dsp::now_ms() - drv.last_ms;
    iav_drvmsg_printf(IAV_VBS, "vdsp timer delta %d", delta);
    // Before the period's end (most ticks) there is nothing to do. Whether the commands are free
    // (not held, no VDSP interrupt since the last tick) is only asked once the period is over.
    if (delta < tm.vdsp_cmd_period) {
        v.vdsp_arrived = 0;
        return;
    }
    // Type 0 disabled means that the frame is already closed or held.
    const bool free = !v.vdsp_arrived && !dsp_cmd_type_disabled(0);
    if (delta == tm.vdsp_cmd_period || tm.frame_finalised || tm.timer_final) {
        if (free) {
            dsp_cmd_finalize_frame();
            tm.timer_final = 0;
        }
    } else if (free) {
        // The tick at the period was missed: the commands wait for the next VDSP interrupt.
        tm.timer_final = 1;
        // Type 0 stays disabled until move_commands enables it again. timer_final then lets a tick
        // past the period finalise that later frame instead of counting it as missed too.
        dsp_cmd_set_timer_final(0, 1);
        dsp_cmd_type_disable(0);
        iav_drvmsg_printf(IAV_MSG, "cmd_finalized miss, %u(%u)", delta, vdsp_hw_ms_since(v.hw_last));
    }
    v.vdsp_arrived = 0;
}

extern "C" void dsp_cmd_finalize_frame(void)
{
    // Makes a second call in the same frame harmless while protection is on. With protection off
    // the call always goes through.
    if (tm.frame_finalised && drv.cmd_protect_enable) return;
    if (!dsp_def_cfg_get()) {
        // Pending VOUT and image settings have to be posted while type 0 is still enabled, so that
        // they go out with this frame.
        dsp_vout_update();
        theme_global_update(1);   // the settings of no theme that changed since the last frame
    }
    if (get_dsp_operation_mode() == DSP_MODE_ENCODE) {
        // The photo live view's pending still batch, then the frame's channel and vHDR groups.
        if (per.enc_op_mode == RJPEG_MODE && (v.capture_state == STILL_CAP_MODE_PLVIEW ||
                                              v.capture_state == STILL_CAP_MODE_PLVIEW_FAF) &&
            still.gate == 0 && still.count[0] == still.count[1])
            idsp_plview_finalize();
        if (v.chan_idsp_state == 3) dsp_finalize_channel_idsp_grp(0);
        if (v.vhdr_idsp_state == 3) dsp_finalize_vhdr_idsp_grp(0);
    }
    post_pending_reset_cmd();
    // Type 0 is disabled before the area is finalised, so that no command can slip into a batch
    // already being closed.
    dsp_cmd_type_disable(0);
    tm.frame_finalised = 1;
    dsp_cmd_area_finalize(0);
}

extern "C" int dsp_cmd_finalize_frame_by_MW(void)
{
    // Refused while the timer runs, because the timer closes the frames itself.
    if (tm.timer_started) {
        iav_drvmsg_printf(IAV_MSG, "dsp_cmd_finalize_frame_by_MW() fail, turbo timer mode disable");
        return -1;
    }
    dsp::cpu_guard lock;
    dsp_cmd_finalize_frame();
    return 0;
}

extern "C" void vdsp_set_cmd_protect_mode(int mode)
{
    const int cur = v.cmd_protect_mode;
    int next = mode;
    const bool timer_entry = cur == VDSP_PROT_TIMER_ENTER || cur == VDSP_PROT_TIMER_INTERVAL;
    // From NORMAL, requests for the modes in this range are ignored. The sensor frame rate modes
    // below are the reverse case and are accepted only from NORMAL.
    if (cur == VDSP_PROT_NORMAL && mode >= VDSP_PROT_TIMER_PENDING_FIRST && mode <= VDSP_PROT_PREPROC) return;
    if ((mode == VDSP_PROT_SENSOR_FR_HELD || mode == VDSP_PROT_SENSOR_FR) && cur != VDSP_PROT_NORMAL) return;
    // Remembers that a timer period is still owed. protect_mode_advance applies it when it leaves
    // PREPROC_HELD.
    if (timer_entry && mode == VDSP_PROT_PREPROC_HELD) v.period_pending = 1;
    if ((timer_entry && mode == VDSP_PROT_PREPROC) ||
        ((cur == VDSP_PROT_TIMER_ENTER_HELD || cur == VDSP_PROT_TIMER_INTERVAL_HELD) && mode == VDSP_PROT_PREPROC_HELD))
        iav_drvmsg_printf(IAV_ERR, "set_video_preproc at the same vdsp of set_video_timer_mode");
    // Already in timer mode, so a new timer request is shifted by VDSP_PROT_TIMER to its
    // counterpart that changes the interval without entering the mode again.
    if (cur == VDSP_PROT_TIMER && mode >= VDSP_PROT_TIMER_REQ_FIRST && mode <= VDSP_PROT_TIMER_ENTER) next = mode + VDSP_PROT_TIMER;
    v.cmd_protect_mode = UB(next);
    iav_drvmsg_printf(IAV_VBS, "set mode %d => %d", UW(cur), UW(next));
}

extern "C" void set_cmd_val_period(int mode, UW period)
{
    switch (mode) {
    // Takes effect only when a switch to encode mode completes and copies it into enc_period.
    case 2: per.enc_default_period = period; break;
    case 1:
        // During a pending timer change the running period must not move, so the value is stored
        // until the interrupt that completes the change.
        if (v.cmd_protect_mode >= VDSP_PROT_TIMER_PENDING_FIRST && v.cmd_protect_mode <= VDSP_PROT_TIMER_INTERVAL)
            v.mode1_period_pending = period;
        else
            per.timer_mode_period = period;
        break;
    case 3:
        per.other_period = period;
        drv.reset_req = 1;
        break;
    default: per.enc_period = period; break;
    }
    iav_drvmsg_printf(IAV_VBS, "set_cmd_val_period:mode=%d(%d), period=%d", UW(mode), v.cmd_protect_mode, period);
}

extern "C" int set_vin_frame_rate(UW code, UW variant, UW factor)
{
    UW rate;
    switch (code) {
    case 0: case 3: rate = 60; break;
    case 1: rate = 30; break;
    case 2: rate = 20; break;
    case 4: rate = 8; break;
    case 5: rate = 13; break;
    // The rate of this code depends on the variant: 1 selects 50, anything else 25. Codes not
    // listed are taken as the rate itself.
    case 25: rate = variant == 1 ? 50 : 25; break;
    default: rate = code; break;
    }
    // A factor of 0 counts as 1, which also avoids a division by zero.
    if (factor == 0) factor = 1;
    const UW r = rate / factor;
    UW period;
    if (r == 0) {
        iav_drvmsg_printf(IAV_ERR, "set_vin_frame_rate() fail, invalid framerate!!");
        period = VDSP_PERIOD_FALLBACK;
    } else {
        // The period ends 2 ms before the frame does, so the batch is closed ahead of the next
        // interrupt. Code 1 gives 1000 / 30 = 33, so 31; code 0 gives 16, so 14. Rates above 166
        // leave 3 ms or less and get the fallback.
        const UW whole = 1000 / r;
        period = whole > 2 ? whole - 2 : 0;
        if (period <= 3) {
            iav_drvmsg_printf(IAV_ERR, "set_vin_frame_rate() fail, cmd_period too short!!");
            period = VDSP_PERIOD_FALLBACK;
        }
    }
    // While the default configuration is being sent, the value becomes the default for the next
    // encode entry and leaves the current period alone.
    set_cmd_val_period(dsp_def_cfg_get() ? 2 : 0, period);
    iav_drvmsg_printf(IAV_MSG, "set_vin_frame_rate(), vin_frame_rate: %u, vdsp_int_factor: %u, cmd_peroid: %u", rate,
                      factor, period);
    return 0;
}

extern "C" void enable_vdsp_timer(UW when)
{
    if (when == 0) {
        tm.timer_started = 1;
    } else {
        // There is one countdown for start and stop, so a later call to either function replaces
        // one that has not run out.
        tm.timer_state_next = 1;
        tm.timer_countdown = when;
    }
    timer_trace("[turbo timer mod] enable_vdsp_timer(%u), vdsp.timer_started: %u, vdsp.timer_state_next: %u", when);
}

extern "C" void disable_vdsp_timer(UW when)
{
    if (when == 0) {
        tm.timer_started = 0;
    } else {
        tm.timer_state_next = 0;
        tm.timer_countdown = when;
    }
    timer_trace("[turbo timer mod] disable_vdsp_timer(%u), vdsp.timer_started: %u, vdsp.timer_state_next: %u", when);
}

extern "C" void vdsp_request_hold(void) { v.hold_req = 1; }
extern "C" void vdsp_request_hold_next(void) { v.hold_req_next = 1; }
extern "C" void vdsp_skip_short_check(void) { v.skip_short_check = 1; }
extern "C" void vdsp_set_turbo_check(UB flag) { v.turbo_check = flag; }
extern "C" void vdsp_set_no_reenable(UB flag) { v.no_reenable = flag; }
extern "C" void vdsp_set_period_adjust(UB ms)
{
    v.period_adjust = ms;
    // Arms the one-frame stretch that next_period carries out. A value of 0 changes the amount
    // without arming it.
    if (ms) v.adjust_dir = 1;
}
extern "C" void vdsp_set_encode_entry_mode(UB mode) { v.encode_entry_mode = mode; }
extern "C" void dsp_set_en_chan_idsp(UB state) { v.chan_idsp_state = state; }
extern "C" void vdsp_set_vhdr_idsp_state(UB state)
{
    v.vhdr_idsp_state = state;
    iav_drvmsg_printf(IAV_VHDR, "en_vhdr_idsp:%d", state);
}
extern "C" UB vdsp_get_chan_idsp_state(void) { return v.chan_idsp_state; }
extern "C" UB vdsp_get_vhdr_idsp_state(void) { return v.vhdr_idsp_state; }
extern "C" void vdsp_still_count_set(UW value, int index) { still.count[index ? 1 : 0] = value; }
extern "C" UW vdsp_still_count_get(int index) { return still.count[index ? 1 : 0]; }
extern "C" void vdsp_set_photo_periods(UW cmd_period, UW msg_period)
{
    per.photo_cmd_period = cmd_period;
    per.photo_msg_period = msg_period;
}

extern "C" UW vdsp_photo_period(int which) { return which ? per.photo_msg_period : per.photo_cmd_period; }

extern "C" void vdsp_still_gate_set(UB value, UW after)
{
    if (after == 0) {
        still.gate = value;
    } else {
        still.next = value;
        still.countdown = after;
    }
}
extern "C" void vdsp_set_frame_finalised(int, UB value) { tm.frame_finalised = value; }
extern "C" UB vdsp_get_timer_final(int) { return tm.timer_final; }
extern "C" void vdsp_set_timer_final(int type, UB value)
{
    // The flag is kept here and in the command queue, and both have to change together.
    tm.timer_final = value;
    dsp_cmd_set_timer_final(type, value);
}

extern "C" void vdsp_reset_counts(void)
{
    v.vdsp_task_cnt = v.vdsp_isr_cnt = v.spare[0] = v.spare[1] = 0;
    iav_drvmsg_printf(IAV_MSG, "reset dsp count");
}

extern "C" void vdsp_irq_attach(void)
{
    irq_config_type(DSP_VDSP_IRQ_LINE, IRQ_TYPE_FALLING);
    irq_request(DSP_VDSP_IRQ_LINE, IRQ_FLAG_SHARED, dsp_handler, nullptr);
}
// The boot's interrupt routine is disabled and freed before its time stamps are read, so they can
// no longer change. The new handler is enabled last and measures its first interval from them.
extern "C" void vdsp_irq_take_over(void)
{
    irq_disable(DSP_VDSP_IRQ_LINE, voutonly_vdsp_isr);
    irq_free(DSP_VDSP_IRQ_LINE, voutonly_vdsp_isr);
    UW hw = 0, ms = 0;
    voutonly_get_times(&hw, &ms);
    vdsp_take_times(hw, ms);
    vdsp_irq_attach();
    vdsp_irq_enable();
}
extern "C" void vdsp_irq_enable(void) { irq_enable(DSP_VDSP_IRQ_LINE, dsp_handler); }
extern "C" void vdsp_irq_disable(void) { irq_disable(DSP_VDSP_IRQ_LINE, dsp_handler); }

extern "C" int polling_dsp_operation_mode(int mode)
{
    // Waits up to about 3 seconds in steps of 1 ms, so it must be called from a task. The test
    // after the loop catches a change during the last wait.
    for (int i = 0; i < 2999; i++) {
        if (get_dsp_operation_mode() == mode) return 0;
        dly_tsk(1);
    }
    if (get_dsp_operation_mode() == mode) return 0;
    iav_drvmsg_printf(IAV_ERR, "polling_dsp_operation_mode to mode %d time out", UW(mode));
    return -1;
}

namespace {

// A status word the VDSP interrupt writes, read under the lock of the caller's context.
template <class T>
T locked(const T &value)
{
    dsp::cpu_guard lock;
    return value;
}

}  // namespace

extern "C" UW get_vdsp_isr_count(void) { return locked(v.vdsp_isr_cnt); }
extern "C" int get_dsp_encode_op_mode(void) { return locked(per.enc_op_mode); }
extern "C" int get_dsp_encode_state(void) { return locked(v.encode_state); }
extern "C" int get_dsp_decode_state(void) { return locked(per.decode_state); }
extern "C" void vdsp_set_decode_state(UB state)
{
    dsp::cpu_guard lock;
    per.decode_state = state;
}
extern "C" int get_dsp_capture_state(void) { return locked(v.capture_state); }
extern "C" UW get_vdsp_cmd_period(void) { return tm.vdsp_cmd_period; }
extern "C" int get_vdsp_cmd_protect_mode(void) { return v.cmd_protect_mode; }
extern "C" int vdsp_timer_running(void) { return tm.timer_started; }
extern "C" UW vdsp_last_isr_time(void) { return drv.last_ms; }
extern "C" UW get_vdsp_task_count(void) { return v.vdsp_task_cnt; }

// Encode and decode cancel each other, as only the latest target counts. A switch to VOUT-only is
// kept beside them.
extern "C" void vdsp_set_switch_pending(int mode)
{
    if (mode == DSP_MODE_ENCODE) {
        drv.pending[0] = 1;
        drv.pending[1] = 0;
    } else if (mode == DSP_MODE_DECODE) {
        drv.pending[1] = 1;
        drv.pending[0] = 0;
    } else if (mode == DSP_MODE_VOUT_ONLY) {
        drv.pending[2] = 1;
    }
}
extern "C" void vdsp_clear_switch_pending(int mode)
{
    if (mode >= 0 && mode <= 2) drv.pending[mode] = 0;
}
extern "C" int vdsp_switch_pending(int mode) { return mode >= 0 && mode <= 2 ? drv.pending[mode] : 0; }

extern "C" ID dsp_sync_flag_create(void)
{
    // Calling this again returns the same flag, so a task already waiting on it is not left
    // behind.
    if (drv.sync_flag) return drv.sync_flag;
    const T_CFLG c = {TA_WMUL | TA_CLR, 0};
    const ER_ID id = acre_flg(&c);
    drv.sync_flag = id > 0 ? ID(id) : 0;
    if (drv.sync_flag) dsp_state_set(DSP_STATE_SYNC_FLAG);
    return drv.sync_flag;
}
extern "C" ID dsp_sync_flag(void) { return drv.sync_flag; }

extern "C" void vdsp_take_times(UW hw, UW ms)
{
    v.hw_last = hw;
    drv.last_ms = ms;
}
extern "C" ID vdsp_cmd_protect_cyc(void) { return drv.cyc; }
extern "C" void vdsp_set_msg_handler(vdsp_msg_fn fn) { drv.msg_fn = fn; }

// Called from the task, because the interrupt only asks for the reset. The handler is deleted and
// created anew, and started only while protection is enabled.
extern "C" void vdsp_reset_cmd_protect_cyc(void)
{
    if (drv.reset_req) {
        // On the first run the boot's own objects are deleted before this handler takes their
        // place.
        if (!v.cyc_created) voutonly_delete_objects();
        if (drv.cyc) del_cyc(drv.cyc);
        drv.cyc = 0;
        v.cyc_created = v.cyc_started = 0;
        // The handler ticks each millisecond whatever the command period is. It compares the
        // elapsed time with that period itself.
        const T_CCYC c = {TA_HLNG, 0, reinterpret_cast<FP>(vdsp_cmd_protect_timer), 1, 0};
        const ER_ID id = acre_cyc(&c);
        if (id > 0) {
            drv.cyc = ID(id);
            v.cyc_created = 1;
        } else {
            iav_drvmsg_printf(IAV_ERR, "create command protection cyclic handler fail");
        }
        drv.reset_req = 0;
        iav_drvmsg_printf(IAV_FZ, "-t******** reset vdsp cyc to %d ms", tm.vdsp_cmd_period);
    }
    if (drv.cmd_protect_enable && drv.cyc && !v.cyc_started) {
        sta_cyc(drv.cyc);
        v.cyc_started = 1;
        tm.timer_started = 1;
    }
}

extern "C" void dsp_vdsp_task(VP_INT)
{
    for (;;) {
        FLGPTN got = 0;
        if (wai_flg(drv.flag, 1, TWF_ORW, &got) != E_OK) {
            // Keeps a failing wait from turning into a busy loop.
            dly_tsk(1);
            continue;
        }
        iav_drvmsg_printf(IAV_DBG, "VDSP_TSK in, HW:%u", vdsp_hw_count());
        v.vdsp_task_cnt++;
        // The flag holds a single bit, so two interrupts before the task runs wake it only once.
        // The counts then stay apart until both are reset.
        if (v.vdsp_task_cnt != v.vdsp_isr_cnt) iav_drvmsg_printf(IAV_VBS, "VDSP lost");
        vdsp_reset_cmd_protect_cyc();
        if (v.cmd_protect_mode == VDSP_PROT_RELOCATE) locate_dsp_msg_latest(0);
        if (drv.msg_fn) drv.msg_fn(0);
        iav_drvmsg_printf(IAV_DBG, "VDSP_TSK out, HW:%u", vdsp_hw_count());
    }
}

extern "C" int dsp_vdsp_init(uint32_t, uint32_t)
{
    // A second call does nothing. The state is set at the very end, so after a failure the next
    // call runs the whole set-up again.
    if (dsp_state_test(DSP_STATE_VDSP_INIT)) return 0;
    memset(vdsp_stack, 0, sizeof vdsp_stack);
    v = vdsp_rec{};
    per = period_rec{};
    tm = timer_rec{};
    still = still_gate{};
    // The boot's records (pending switches, the sync flag, the time stamps) stay as they are.
    drv.cmd_protect_enable = 1;
    const T_CFLG cf = {TA_WMUL | TA_CLR, 0};
    // The flag must exist before the task, because TA_ACT starts the task as soon as it is created
    // and it waits on this flag at once.
    const ER_ID flg = acre_flg(&cf);
    drv.flag = flg > 0 ? ID(flg) : 0;
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(dsp_vdsp_task), VDSP_TASK_PRI, sizeof vdsp_stack,
                       vdsp_stack};
    const ER_ID tsk = acre_tsk(&ct);
    if (tsk <= 0 || !drv.flag) {
        log_printf("dsp_vdsp_init: cannot create the VDSP task");
        return -1;
    }
    drv.task = ID(tsk);
    task_name_set(drv.task, "dsp_vdsp");
    if (cmdline_exists("drvmsg", "on")) set_dsp_drvmsg_mode(0, 1);
    if (cmdline_exists("drvmsg", "off")) set_dsp_drvmsg_mode(0, 0);
    if (cmdline_exists("dsp_cmd", "on")) dsp_cmd_log_all_set(1);
    if (cmdline_exists("idsp_cmd", "on")) idsp_cmd_log_all_set(1);
    idsp_batch_init();
    idsp_theme_init();
    iav_imgproc_init();
    dsp_cmdq_set_vdsp_hooks(&hooks);
    // Makes the first run of the task create the cyclic handler.
    drv.reset_req = 1;
    dsp_state_set(DSP_STATE_VDSP_INIT);
    return 0;
}
