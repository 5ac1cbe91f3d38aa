// Image pipeline services the middleware calls. Stand-ins in placeholder.cpp until the image
// pipeline is built.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Clears the rotation state and sets up image rotation for an angle code.
void img_rotate_cfg_init(uint32_t angle);

#ifdef __cplusplus
}
#endif
