// Night-portrait still processing: the 44-byte configuration the DSP reads during the capture
// (zq4/dsp_still_proc.h), its two bins (the identity curves, 2304 bytes, and the 3-D blending
// table, 16384 bytes), the 16 x 16 flash/no-flash weight table the 3-D table is built from, and
// the card dump of all of it.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "imgstill/iso_chain.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NP_FLASH_TABLE_SIZE 256   // 16 x 16 weights (10 bits; 512 an even blend, 1023 full)

int img_np_iso_init(void);
void img_np_iso_update_size_info(const img_iso_size *s);
// 0, or -1 ("img_np_iso_execute(): not initialised" or a bin missing).
int img_np_iso_execute(void);
// 0 with the configuration's address, or -1 ("Error: Start night_portrait before init IMGDSP library!").
int img_np_iso_get_regs_addr(UW *out);
int img_np_iso_set_flash_table(const UH *table);
int img_np_iso_set_flash_on_2nd_pic(UB value);
void img_np_iso_set_debug_step(UB value);
int img_np_iso_get_debug_info(UW *out);
int img_np_iso_debug_dump(void);
void img_np_iso_clean_cache(void);

// For tests: the configuration, the two bins, the default flash table.
UB *img_np_iso_config(void);
const UH *img_np_iso_default_flash_table(void);

#ifdef __cplusplus
}
#endif
