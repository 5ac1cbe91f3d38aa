// Image pipeline services the middleware calls.
#pragma once

#include <stdint.h>

#include "image/img_rotate.h"

#ifdef __cplusplus
extern "C" {
#endif

// Clears the rotation state and sets up image rotation for an angle code.
void img_rotate_cfg_init(uint32_t angle);

#ifdef __cplusplus
}
#endif
