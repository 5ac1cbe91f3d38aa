// Entry points of the DSP and IAV interface and the firmware loader, as the start-up and the
// middleware call them. Those of the parts not built yet are stand-ins in placeholder.cpp.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "dsp/voutonly.h"

#ifdef __cplusplus
extern "C" {
#endif

// DSP operating modes.
#define DSP_MODE_ENCODE 0
#define DSP_MODE_DECODE 1
#define DSP_MODE_VOUT_ONLY 2
#define DSP_MODE_RESET 3
#define DSP_MODE_UNKNOWN 4

#define FWLD_STAGES 10

void fwld_init(void);
// 0 once the stage is raised, -1 for an unknown stage id or a failed wait.
int fwld_wait_stage(int stage_id, TMO tmout);
// Waits up to 5000 ms for the stage that completes a microcode part (bit); 0, also on a time-out.
int fwld_wait_mode_ucode(UW part);
// Sets bits of the microcode loader's flag (bit 0: a boot has asked for its part).
void ucld_flag_set(UW bits);
// 1 once the loader has loaded the fast-boot part (the last stage).
int fwld_fast_boot_done(void);
// Where the loader puts the main code, the motion-estimation code and the default binary data.
void ucld_get_dest(UW *main_code, UW *me_code, UW *def_bin);
// The full VDSP driver over the DSP memory.
int dsp_vdsp_init(uint32_t buffer, uint32_t size);
int iav_init(void);
void rawcap_mon_init(void);
// Waits for count VOUT events of channel 0 or 1, each within tmout ms.
int iav_wait_vout(int channel, int count, TMO tmout);
int iav_wait_vdsp(int count, TMO tmout);
int iav_wait_vcap(int count, TMO tmout);
int get_dsp_operation_mode(void);
// The first boot; nothing after it.
int boot_dsp(int mode);
// A reboot into mode (-1: the mode saved at suspend).
int dsp_reboot(int mode);
int change_dsp_mode(int mode);
int chk_dsp_hang(void);
void dsp_suspend(void);
// A zeroed 16-byte record puts the running video path into timer mode.
void set_video_timer_mode(const void *rec);
void dsp_halt_hw(void);
int dsp_get_chip_id(void);
// Selects the clock and resource operating point for a playback record.
int ds_set_operating_playback_mode(const void *rec);

#ifdef __cplusplus
}
#endif
