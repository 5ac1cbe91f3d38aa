// The ROMFS image of a card-only boot: the image file of the state folder ("romfs.img", built by
// mkromfs) stands for the rom partition. A NAND whose partition table holds a rom image (mknand
// --records --rom) takes its place: the storage start-up, which runs after this, hands the
// NAND's partition to the reader.
#pragma once

#include <string>

namespace zq4sim {

// Reads state_dir/romfs.img (when there is one) and hands it to the firmware's ROMFS reader as
// its medium. Called after each hand-over, once the firmware's zero-initialised data is set.
void attach_romfs_image(const std::string &state_dir);

}  // namespace zq4sim
