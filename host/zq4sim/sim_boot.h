// Power-on, reset and power-off of the simulated camera: the board, the kernel and the boot
// loader's hand-over to the firmware, in the order the hardware goes through them.
#pragma once

#include <string>

#include "soc/board.h"

namespace zq4sim {

struct sim_boot_config {
    std::string cmdline = "osd=8bit osd=tv_full";
    std::string card;        // SD card image (for the card's device model)
    std::string nand;        // NAND image (for the NAND's device model)
    std::string state_dir = "./zq4-state";
    // The simulator hands over to the firmware itself instead of the boot chain on the NAND.
    bool direct = false;
};

// Powers the board on (the first time, or after power_off: the DRAM contents are lost) and
// starts the firmware the way the boot loader does.
void power_on(const soc::board_config &board, const sim_boot_config &boot);
// A reset: the devices go back to their reset state, the DRAM keeps its contents, and the
// firmware starts again from its reset entry.
void reset(const soc::board_config &board, const sim_boot_config &boot);
// Cuts the power: the firmware stops where it is; what survives is what the devices committed.
void power_off();

}  // namespace zq4sim
