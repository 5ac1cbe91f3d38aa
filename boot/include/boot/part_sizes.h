// The build's partition sizes in bytes by partition id (0 bst ... 19 cal; 0: the partition is
// absent). One table for the boot chain's programs, which carry it as constants, and for the main
// firmware's partition records (g_default_part_sizes).
#pragma once

#include <stdint.h>

#define BOOT_PART_COUNT 20
#define BOOT_PART_FW_COUNT 15

#ifdef __cplusplus
inline constexpr uint32_t boot_part_sizes[BOOT_PART_COUNT] = {
    2048, 256 * 1024, 512 * 1024, 256 * 1024, 0, 9 * 1024 * 1024, 0, 0, 0, 15 * 1024 * 1024,
    4608 * 1024, 0, 0, 0, 0, 6 * 1024 * 1024, 0, 0, 256 * 1024, 512 * 1024};
#endif
