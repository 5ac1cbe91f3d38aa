// Entry points of the DSP and IAV interface and the firmware loader, as the start-up and the
// middleware call them. Those of the parts not built yet are stand-ins in placeholder.cpp; the
// firmware loader's are in fwld.h, the IAV layer's in iav_msg.h.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "dsp/fwld.h"
#include "dsp/op_point.h"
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
// A zeroed 16-byte record puts the running video path into timer mode; 0 or -1.
int set_video_timer_mode(const void *rec);
void dsp_halt_hw(void);
// Whether this chip's grade runs a capture or encode mode (11: the movie editor's cut while the
// DSP encodes, 16: the second output's vertical extra, 40: over-sampling); 1 or 0, and 0 before
// the loader has recorded the chip.
int dsp_capacity_check(UW mode);
// Writes the DSP information (microcode version, chip, modes, buffers, init data) as text into
// the file; 0 or -1.
int dsp_info_write(const char *path);

#ifdef __cplusplus
}
#endif
