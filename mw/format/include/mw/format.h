#pragma once
// The format framework's command entry, as the file-management code uses it.

#include <stdint.h>

#define MW_FORMAT_PROBE 0xb300110bu  // p1: answer word (out), p2: file path

#ifdef __cplusplus
extern "C" {
#endif

int VQP_format_cmd(uint32_t cmd, uint32_t p1, uint32_t p2);

#ifdef __cplusplus
}
#endif
