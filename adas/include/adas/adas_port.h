// The ADAS library's porting layer: every block the library (and its OpenCV shim) allocates comes
// from RTOS variable-size memory pool 1, without waiting.
#pragma once

#include <stdint.h>

// A zero-filled block of `size` bytes, or null when the pool has none (or size is 0).
void *adas_calloc(uint32_t size);
// Gives a block from adas_calloc back; null does nothing.
void adas_free(void *block);
