// The ROMFS image of the simulated camera: until the flash side gives the rom partition its
// device, the image file of the state folder ("romfs.img", built by mkromfs) is the partition.
#pragma once

#include <string>

namespace zq4sim {

// Reads state_dir/romfs.img (when there is one) and hands it to the firmware's ROMFS reader as
// its medium. Called after each hand-over, once the firmware's zero-initialised data is set.
void attach_romfs_image(const std::string &state_dir);

}  // namespace zq4sim
