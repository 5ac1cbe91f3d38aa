// DSP boot and mode switch: the first boot into ENCODE, DECODE or VOUT-only mode, the switches
// between modes, reboot, suspend, halt and the hang check, the reserved tail of the DSP buffer
// and the patches of the default binary data's decode section. boot_dsp, change_dsp_mode,
// dsp_reboot, dsp_suspend, dsp_halt_hw and chk_dsp_hang are declared in dsp/dsp.h.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Polls of the encode, decode and timer states give up after this long (ms).
#define DSP_STATE_POLL_LIMIT_MS 3000

int suspend_dsp_uengines(void);
int resume_dsp_uengines(void);
void dsp_uengines_suspend_full(void);
void dsp_uengines_resume_full(void);
int dsp_setup_def_cmd_buf(int on);
int dsp_set_default_cfg_sizes(int pic_dec_off, int pic_dec_size, int frame_off);
int dsp_set_still_frame_buf_size(int size);
int dsp_set_cabac_buf(int cabac_off, int h264_frame_size);
// ARM address of the reserved tail, 0 after a release (bytes 0), -1 when it does not fit.
int dsp_reserve_buf_tail(UW bytes);
void get_dsp_buf_info(UW *addr, UW *size);
void get_pjpeg_buf_info(UW *addr, UW *size);
UW get_default_config_ptr(void);
void dsp_init_data_dump(void);
void dsp_default_binary_dump(void);
// The working copy of the init data (128 bytes).
UB *dsp_working_init_data(void);
// 1 once the first boot (or the switch out of the VOUT-only boot) is done.
int dsp_first_boot_done(void);

#ifdef __cplusplus
}
#endif
