// The hardware-abstraction image as the boot chain leaves it for the main firmware: the image
// (boot/hal) loaded at its link address with its length and version words, the window the
// firmware maps it at, and its host code registered with the board.
#pragma once

namespace host_boot {

// A freshly loaded image (its data as stored: not yet relocated, no operating mode applied).
void hal_image_place();
// The image's name bytes as a broken boot chain leaves them (tests of the missing image).
void hal_image_erase();

}  // namespace host_boot
