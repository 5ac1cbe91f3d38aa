// The NAND chip of a fresh state folder, as the camera leaves the factory: the partitions laid out
// by the flash programmer's placement rules with the partition and meta tables, and a ROMFS image
// of the project's default resources in the rom partition (drive Z:), and the DSP model's
// synthetic microcode in the dsp partition; and the boot chain's images (bootstrap, boot loader,
// abstraction image, the main firmware's identity).
#pragma once

#include <string>

namespace zq4sim {

// Where the main firmware's partition entry loads it: the simulator program itself is the
// firmware's code, so what the boot loader loads is its identity record.
constexpr unsigned factory_pri_addr = 0xc0080000u;

// Makes the chip image `path`; "" or why it could not. The rom partition holds the image
// `state_rom` when that file is there (the state folder's own ROMFS), else the default resources.
std::string make_factory_nand(const std::string &path, const std::string &state_rom);

}  // namespace zq4sim
