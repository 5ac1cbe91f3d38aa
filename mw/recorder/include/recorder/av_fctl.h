// The AV flow control: the transition table over the sixteen recorder states, its procedures
// (supplied by the preview/record and still-capture modules), the message handler of the
// "Recorder State Transition Manager" task and the encoder-buffer drain.
#pragma once

#include <itron.h>

#include "recorder/rec_codes.h"

// A transition procedure (options of the new state, instance index): 0 success, -1 refused or
// failed, -2 illegal video signal, -3 handled without a report.
typedef int (*recavfctl_proc)(UW options, UW index);
// A message step of the still pipeline or the signal handling (message, param, instance index).
typedef int (*recavfctl_msg_step)(UW msg_id, UW param, UW index);

constexpr int FCTL_OK = 0;
constexpr int FCTL_FAIL = -1;
constexpr int FCTL_ILLEGAL_SIGNAL = -2;
constexpr int FCTL_SILENT = -3;

// The procedures and message steps. A slot left null is not built yet: the flow control prints
// "<name> not built" and takes it as a failure (-1).
struct recavfctl_procs {
    recavfctl_proc idle_to_preview, preview_to_idle, preview_to_ffocus, preview_to_capture;
    recavfctl_proc preview_to_mrecord, preview_to_mjpeg, preview_to_precord;
    recavfctl_proc ffocus_to_preview, ffocus_to_flock, ffocus_to_capture;
    recavfctl_proc flock_to_preview, start_capture, preflash_to_preview, still_capture;
    recavfctl_proc capture_to_preview, capture_to_concurrent_proc;
    recavfctl_proc mrecord_to_preview, mrecord_stop_fast, mjpeg_to_preview;
    recavfctl_proc precord_to_preview, precord_to_mrecord;
    recavfctl_proc concurrent_proc_to_raw_proc, raw_proc_to_yuv_proc, file_flush_to_preview;
    // Message steps (still capture, signal handling, picture in video).
    recavfctl_msg_step still_step;             // RAW / YUV / YUV422 / JPEG data ready
    recavfctl_msg_step rjpeg_complete;
    recavfctl_msg_step capture_start;          // may advance CAPTURE to CONCURRENT_PROC
    recavfctl_msg_step capture_complete;
    recavfctl_msg_step isp_ready;
    recavfctl_msg_step hdr_step;
    recavfctl_msg_step still_helper;
    recavfctl_msg_step illegal_signal_handler;
    recavfctl_msg_step capture_end_early;
    recavfctl_msg_step slow_mode_advance;
    recavfctl_msg_step piv_stop;
    recavfctl_msg_step snapshot_selection;
    recavfctl_msg_step raw_extra_process;
    recavfctl_msg_step raw_buffer_limit;
};

// Installs the procedures (null: the ones built so far).
void recavfctl_set_procs(const recavfctl_procs *procs);

extern "C" {
int recavfctl_msg_handler(UW msg_id, UW param, UW index);
int recavfctl_transit(UB new_state, UW options, UW index);
}

// The 16 state names as the log lines print them.
const char *rec_stm_state_name(UB state);

// The encoder-buffer drain (0xba00103e): 0 when the unsaved bytes fell to the threshold, -1 when
// it gave up.
int recavfctl_drain(UW index);
// Its cadence and its bound.
constexpr UW DRAIN_REPORT_MS = 8000;
constexpr UW DRAIN_MIN_BOUND_MS = 60000;
constexpr UW DRAIN_BOUND_BUFFER_TIMES = 20;
