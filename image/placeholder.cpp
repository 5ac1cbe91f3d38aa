// Stand-ins for the image pipeline.
#include "image/image.h"

namespace {
uint32_t rotate_angle;
}  // namespace

// The rotation state is only kept: no pipeline reads it yet.
extern "C" void img_rotate_cfg_init(uint32_t angle) { rotate_angle = angle; }
