// The recorder's shutter controller: what it takes from the video input. Its handler of VIN
// interrupt line 39 records when each frame ended, for the shutter timing; the recorder's start-up
// hands it to the DSP synchronisation (dsp_sync_set_vin_isr), which runs it before its own
// handler of that line.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define REC_SH_LOG_LINES 16
#define REC_SH_LOG_LINE 64

void rec_sh_vin_isr(void *arg);
// The hardware timer count and the system time (ms) of the last VIN interrupt, and how many came.
void rec_sh_vin_last(UW *hw_count, UW *ms, UW *count);
// The shutter controller's own log, newest last: up to n lines into out (REC_SH_LOG_LINE each).
int rec_sh_log_get(char (*out)[REC_SH_LOG_LINE], int n);

#ifdef __cplusplus
}
#endif
