// Entry points of the DSP and IAV interface and the firmware loader, as the start-up and the
// middleware call them. Stand-ins in placeholder.cpp until the DSP layer is built.
#pragma once

#include <stdint.h>

#include <itron.h>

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
// The VOUT-only VDSP driver over the DSP memory (reserved: a word the driver keeps unused).
int dsp_vdsp_voutonly_init(uint32_t buffer, uint32_t size, uint32_t reserved, uint32_t extra);
// The full VDSP driver over the DSP memory.
int dsp_vdsp_init(uint32_t buffer, uint32_t size);
int iav_init(void);
void rawcap_mon_init(void);
int iav_wait_vout(int mode, int channel, int count);
int iav_wait_vdsp(int count, TMO tmout);
int iav_wait_vcap(int count, TMO tmout);
int get_dsp_operation_mode(void);
// The first boot; nothing after it.
int boot_dsp(int mode);
// A reboot into mode (-1: the mode saved at suspend).
int dsp_reboot(int mode);
int dsp_voutonly_boot(void);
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
