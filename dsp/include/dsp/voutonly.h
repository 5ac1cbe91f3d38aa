// The VOUT-only VDSP mode: right after power-on the DSP runs with video output only, so the
// display works while the rest of the microcode loads. A simpler VDSP service and a 12 ms
// command-protection timer drive the command queues until a switch to ENCODE or DECODE hands the
// interrupt to the full service.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VOUTONLY_TASK_PRI 16
#define VOUTONLY_CMD_PERIOD 12
#define VOUTONLY_RESET_REQ 0x1u

int dsp_vdsp_voutonly_init(uint32_t buffer, uint32_t size, uint32_t reserved, uint32_t extra);
int dsp_voutonly_boot(void);
void voutonly_vdsp_isr(void *arg);
void voutonly_cmd_protect_timer(VP_INT arg);
int update_reset_cmd(void);
void post_pending_reset_cmd(void);
void voutonly_delete_objects(void);
void voutonly_irq_enable(void);
void voutonly_irq_disable(void);
void voutonly_get_times(UW *count, UW *time);
// VOUT-only VDSP interrupts served so far.
UW voutonly_isr_count(void);

#ifdef __cplusplus
}
#endif
