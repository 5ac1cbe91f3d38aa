// The board's side of the hardware-abstraction image. The image is firmware (boot/hal) that the
// boot chain leaves in DRAM at its link address and the firmware maps at a window; its bytes
// carry the layout and names but no machine code the host could run. A call of a code address
// in the image (zq4/hal_call.h) is taken here: the address's view gives the image base, the bytes
// there must be a hardware-abstraction image, and the host code the image registered runs the
// function at that offset. Anything else stops the run as an undefined instruction would.
#pragma once

#include <cstdint>

namespace soc {

constexpr uint32_t hal_image_phys = 0xc00a0000u;
constexpr uint32_t hal_image_virt = 0xfee00000u;
constexpr uint32_t hal_image_span = 0x20000u;   // the image and the pages after it

// Maps the window onto the image's DRAM, as the firmware's page tables do once it is attached
// (the host process keeps the view for every later boot). False when the host cannot map it.
bool hal_window_map();

}  // namespace soc
