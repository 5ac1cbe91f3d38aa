// The VDSP interrupt service and the command period: at each VDSP interrupt the service sees
// whether the DSP took the last batch, follows mode switches the DSP reports, reads its status,
// moves held commands into the command area and wakes the VDSP task; a 1 ms command-protection
// timer hands each frame's batch over once the command period has passed since the interrupt.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VDSP_TASK_PRI 15
#define VDSP_PERIOD_FALLBACK 12
// Bit of the DSP synchronisation flag that releases a boot or mode switch.
#define DSP_SYNC_BOOT_DONE 0x20u

// Command-protection states (`cmd_protect_mode`): set by the builders whose commands change how
// the DSP paces its frames, stepped at every VDSP interrupt (see protect_mode_advance). A state
// named *_HELD is entered when its command waits in the temporary buffer and steps to the state
// without the suffix one VDSP later. The names are ours; the numbers are the states'.
enum vdsp_protect_mode {
    VDSP_PROT_NORMAL = 0,                // batches finalised by the command period
    VDSP_PROT_TIMER_REQ_FIRST = 1,       // 1-4: the requests that timer mode turns into 9-12
    VDSP_PROT_TIMER_ENTER_HELD = 3,      // one VDSP before the timer entry
    VDSP_PROT_TIMER_ENTER = 4,           // H264_ENC_USE_TIMER posted: timer mode from the next VDSP
    VDSP_PROT_PHOTO_LIVE_VIEW_HELD = 6,  // PHOTO_LIVE_VIEW waiting in the temporary buffer
    VDSP_PROT_PHOTO_LIVE_VIEW = 7,       // PHOTO_LIVE_VIEW in the area: then the encode entry state
    VDSP_PROT_TIMER = 8,                 // timer mode; requests 1-4 become 9-12 in it
    VDSP_PROT_TIMER_MODES_FIRST = 8,     // 8-17: the timer-mode command period
    VDSP_PROT_TIMER_PENDING_FIRST = 9,   // 9-12: a mode-1 period waits for state 12
    VDSP_PROT_TIMER_INTERVAL_HELD = 11,  // SET_TIMER_MODE_INTERVAL waiting in the temporary buffer
    VDSP_PROT_TIMER_INTERVAL = 12,       // SET_TIMER_MODE_INTERVAL in the area: back to timer mode
    VDSP_PROT_PREPROC_HELD = 15,         // VIDEO_PREPROCESSING waiting in the temporary buffer
    VDSP_PROT_PREPROC = 16,              // VIDEO_PREPROCESSING in the area
    VDSP_PROT_RELOCATE = 17,             // nothing copied at the VDSP; the newest message re-located
    VDSP_PROT_TIMER_MODES_LAST = 17,
    VDSP_PROT_SENSOR_FR_HELD = 18,       // SET_SENSOR_FRAMERATE_CMD waiting (taken only from state 0)
    VDSP_PROT_SENSOR_FR = 19,            // SET_SENSOR_FRAMERATE_CMD in the area: then state 0
    VDSP_PROT_ENCODE_ENTRY = 20,         // ENCODE entered with the entry mode 1 (photo live view)
    VDSP_PROT_COUNT_END = 23,            // the end of the 21-23 count: then state 0
    VDSP_PROT_PHOTO_CAPTURE_HELD = 24,   // a photo capture or stop waiting in the temporary buffer
    VDSP_PROT_PHOTO_CAPTURE = 25,        // a photo capture or stop in the area: then the entry state
    VDSP_PROT_LAST = 25,
};

void dsp_handler(void *arg);
void dsp_vdsp_task(VP_INT arg);
void vdsp_cmd_protect_timer(VP_INT arg);
void vdsp_reset_cmd_protect_cyc(void);
void dsp_cmd_finalize_frame(void);
int dsp_cmd_finalize_frame_by_MW(void);
void vdsp_set_cmd_protect_mode(int mode);
void set_cmd_val_period(int mode, UW period);
int set_vin_frame_rate(UW code, UW variant, UW factor);
void enable_vdsp_timer(UW when);
void disable_vdsp_timer(UW when);
void vdsp_request_hold(void);
void vdsp_request_hold_next(void);
void vdsp_skip_short_check(void);
void vdsp_set_turbo_check(UB flag);
void vdsp_set_no_reenable(UB flag);
void vdsp_set_period_adjust(UB ms);
void vdsp_set_encode_entry_mode(UB mode);
void dsp_set_en_chan_idsp(UB state);
void vdsp_set_vhdr_idsp_state(UB state);
UB vdsp_get_chan_idsp_state(void);
UB vdsp_get_vhdr_idsp_state(void);
void vdsp_still_count_set(UW value, int index);
UW vdsp_still_count_get(int index);
void vdsp_still_gate_set(UB value, UW after);
// The photo live view's frame (command) and message periods, as PHOTO_LIVE_VIEW sends them;
// vdsp_photo_period(0) answers the command period, (1) the message period.
void vdsp_set_photo_periods(UW cmd_period, UW msg_period);
UW vdsp_photo_period(int which);
void vdsp_set_frame_finalised(int type, UB value);
UB vdsp_get_timer_final(int type);
void vdsp_set_timer_final(int type, UB value);
void vdsp_reset_counts(void);
void vdsp_irq_attach(void);
void vdsp_irq_enable(void);
// Line 6 from the VOUT-only service to dsp_handler, with the VOUT-only time stamps.
void vdsp_irq_take_over(void);
void vdsp_irq_disable(void);
int polling_dsp_operation_mode(int mode);
UW get_vdsp_isr_count(void);
int get_dsp_encode_op_mode(void);
int get_dsp_encode_state(void);
int get_dsp_decode_state(void);
// The decode state as the newest DSP message reports it (the status reader's store).
void vdsp_set_decode_state(UB state);
int get_dsp_capture_state(void);
UW get_vdsp_cmd_period(void);
int get_vdsp_cmd_protect_mode(void);
int vdsp_timer_running(void);
UW vdsp_last_isr_time(void);

// Pending switches, set by the boot and mode-switch code: the mode the DSP is to report.
void vdsp_set_switch_pending(int mode);
int vdsp_switch_pending(int mode);
void vdsp_clear_switch_pending(int mode);
// The DSP synchronisation flag (bit DSP_SYNC_BOOT_DONE); created by the first boot.
ID dsp_sync_flag_create(void);
ID dsp_sync_flag(void);
// Takes over the time stamps of the VOUT-only service (hardware count, ms).
void vdsp_take_times(UW hw, UW ms);
// The command-protection cyclic handler (0 before its first creation).
ID vdsp_cmd_protect_cyc(void);
// The message processing of the IAV layer, run by the VDSP task for queue 0.
typedef void (*vdsp_msg_fn)(int queue);
void vdsp_set_msg_handler(vdsp_msg_fn fn);
UW get_vdsp_task_count(void);

// A word of the DSP's VDSP info record (0 before the record is published).
UW vdsp_info_word(UW off);

// The hardware timer the intervals are measured with: ticks since `last` and their milliseconds.
UW vdsp_hw_count(void);
UW vdsp_hw_ms_since(UW last);

#ifdef __cplusplus
}
#endif
