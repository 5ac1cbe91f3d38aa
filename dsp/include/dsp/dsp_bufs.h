// The buffers the ARM side shares with the DSP and the steps every boot takes: allocating them,
// publishing the init data to the DSP's copy, writing the code addresses and starting the engines.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dsp_shared_bufs {
    UB *vdsp_info;   // 32 bytes
    UB *result_q;    // 2048 bytes
    UB *cmd_area;    // 4096 bytes
    UB *def_cmd;     // 8192 bytes
} dsp_shared_bufs;

// Allocates the shared buffers once (driver state 0x1000); 0 or -1.
int dsp_shared_bufs_alloc(void);
const dsp_shared_bufs *dsp_get_shared_bufs(void);
// Copies 128 bytes of init data to the DSP's copy and cleans the cache over it.
void dsp_init_publish(const UB *init);
void dsp_write_code_addrs(void);
void dsp_engines_start(void);
// Waits for the microcode part of the mode and prints the microcode version; 0.
int dsp_boot_get_mode_ctx(int mode);

#ifdef __cplusplus
}
#endif
