// Printers of the DSP driver's state for the console: the DSP's message ring, the video
// preprocessing sizes and the video plane of an output; and two debug switches. Each prints through the log and returns
// 0, or -1 (after its message) when there is nothing to print.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int dsp_print_messages(void);
int dsp_print_vid_proc(void);
// 0 the LCD, 1 the TV.
int dsp_print_vout_info(int vout);

// Two debug switches over the driver message log's show mode: the VDSP interrupt service's
// traces (category IAV_ISR) and the driver's debug traces (IAV_DBG) shown on the console or not.
void dsp_vdsp_debug(int on);
void dsp_debug_switch(int on);

#ifdef __cplusplus
}
#endif
