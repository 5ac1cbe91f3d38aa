// The DSP driver's state word: one bit per set-up step that has been done. Bits are only ever
// set; every part of the driver tests the steps it depends on.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DSP_STATE_VOUTONLY_INIT 0x0001u
#define DSP_STATE_VOUTONLY_BOOT 0x0002u
#define DSP_STATE_SYNC_FLAG 0x0008u
#define DSP_STATE_VOUTONLY_DATA 0x0010u
#define DSP_STATE_INIT_SYNCED 0x0020u
#define DSP_STATE_VDSP_SEEN 0x0040u
#define DSP_STATE_VOUTONLY_DONE 0x0080u
#define DSP_STATE_VDSP_INIT 0x0100u
#define DSP_STATE_IAV_INIT 0x0200u
#define DSP_STATE_BOOTED 0x0400u
#define DSP_STATE_DEF_BUF 0x0800u
#define DSP_STATE_SHARED_BUFS 0x1000u
#define DSP_STATE_CMD_ALLOC 0x4000u
#define DSP_STATE_CMD_READY 0x8000u

// 1 when any bit of mask is set.
int dsp_state_test(uint32_t mask);
void dsp_state_set(uint32_t mask);

#ifdef __cplusplus
}
#endif
