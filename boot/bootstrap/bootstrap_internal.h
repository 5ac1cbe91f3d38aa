// What the bootstrap's entry code and its NAND loader share.
#pragma once

#include <stdint.h>

// The on-chip memory the image runs from (address 0 on the camera).
extern const uint8_t *g_bst_onchip;
uint32_t bst_get32(const uint8_t *p);
