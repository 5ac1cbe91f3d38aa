// The recorder's shutter controller: what it takes from the video input. Its handler of VIN
// interrupt line 39 paces the exposures of a burst on the frames: while the controller paces (it
// turns that on and off), each frame end starts the shutter timer unless the raw buffers are full,
// and the frame counter and the time of the interrupt are kept in the pacing state. The handler
// writes nothing else; the controller's task reads the state. The recorder's start-up hands the
// handler to the DSP synchronisation (dsp_sync_set_vin_isr), which runs it before its own
// handler of that line.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define REC_SH_LOG_LINES 16
#define REC_SH_LOG_LINE 64

// The pacing state (written by the interrupt handler and the controller's task).
typedef struct rec_sh_state {
    volatile UB raw_full;       // no raw buffer free: the frame starts no shutter timer
    volatile UB wait_frame;     // the next exposure waits for a frame
    volatile UB full_at_last;   // the raw buffers were full at the last picture
    volatile UB pacing;         // the handler acts (the controller paces on the frames)
    volatile UW irq_ms;         // system ms of the last handled interrupt
    volatile UW vb_gap_us;      // vertical-blank gap of the sensor's mode
    volatile UW frame_counter;  // the VIN frame counter read at the last handled interrupt
} rec_sh_state;
rec_sh_state *rec_sh_state_get(void);
// Pacing off, every flag and time cleared.
void rec_sh_state_reset(void);

// What the controller does at a paced frame (in interrupt context): start the shutter timer
// unless the buffers are full, and log the frame. Null: nothing.
typedef void (*rec_sh_frame_fn)(UB raw_full, UW ms);
void rec_sh_set_frame_hook(rec_sh_frame_fn fn);

void rec_sh_vin_isr(void *arg);
// The system time (ms) and the frame counter of the last paced VIN interrupt, and how many came.
void rec_sh_vin_last(UW *frame_counter, UW *ms, UW *count);
// The handler's own small log, newest last: up to n lines into out (REC_SH_LOG_LINE each).
int rec_sh_log_get(char (*out)[REC_SH_LOG_LINE], int n);

#ifdef __cplusplus
}
#endif
