// Bounds of the running firmware image, placed by the link: its load address and the end of
// its initialised data (the marker word is the last word of that data).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern char __zq4_fw_image_start[];
extern char __zq4_fw_data_end[];

// The main firmware's zero-initialised area as the boot loader clears it for a self-refresh
// resume: on the target the bytes after the marker word, as given. On the simulated board the
// running firmware is the simulator program itself: an area that reaches into that program's
// image becomes the image's own zero-initialised section.
#if defined(ZQ4_TARGET)
static inline void zq4_fw_zero_area(uint32_t *start, uint32_t *size)
{
    (void)start;
    (void)size;
}
#else
void zq4_fw_zero_area(uint32_t *start, uint32_t *size);
#endif

// 1 when [start, start + len) is DRAM that a boot-chain command may overwrite. On the target
// all DRAM is; on the simulated board the part where the simulator program's own image lies is
// not (writing there would change the running simulator).
#if defined(ZQ4_TARGET)
static inline int zq4_dram_writable(uint32_t start, uint32_t len)
{
    (void)start;
    (void)len;
    return 1;
}
#else
int zq4_dram_writable(uint32_t start, uint32_t len);
#endif

#ifdef __cplusplus
}
#endif
