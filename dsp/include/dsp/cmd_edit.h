// The edit-mode commands (the DSP blends or re-encodes pictures in memory) and the remaining
// set-up commands: DSP debug level, fast boot, active-window centre, timed colour-conversion
// effects, and a generic builder that sends any command word list.
//
// Requests are command bodies from the command's byte 4 on, as in cmd_sys.h.
#pragma once

#include "dsp/dsp_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

int dsp_edit_mode_start(void);
int dsp_edit_mode_h264_src_setup(const void *req);   // 16 bytes
// 44 bytes; operation 1 (two pictures and an alpha plane) or 2 (one picture), else -1.
int dsp_edit_operation(const void *req);
int dsp_debug_level_setup(UW module, UW debug_level, UW mask);
int dsp_system_fast_boot(void);
int dsp_set_act_win_center(const void *req);         // 16 bytes
int dsp_rgb_to_yuv_adv_setup(const void *req);       // 112 bytes: two effects of 56
// words[0] is the command word, words[1..n] its parameters; n at most 31 (the record's size).
int dsp_set_generic_cmd(const UW *words, UW n);
// With stop 0 hands the area's batch to the DSP; then logs which unit stopped.
void dsp_assert_stop(int stop, int which);

#ifdef __cplusplus
}

extern const dsp_cmd_layout dsp_layout_edit_mode_start;
extern const dsp_cmd_layout dsp_layout_edit_mode_h264_src_setup;
extern const dsp_cmd_layout dsp_layout_edit_operation_1;
extern const dsp_cmd_layout dsp_layout_edit_operation_2;
extern const dsp_cmd_layout dsp_layout_debug_level_setup;
extern const dsp_cmd_layout dsp_layout_system_fast_boot;
extern const dsp_cmd_layout dsp_layout_set_act_win_center;
extern const dsp_cmd_layout dsp_layout_rgb_to_yuv_adv_setup;
#endif
