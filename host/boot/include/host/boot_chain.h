// The camera's power-on on the simulated board: the on-chip ROM copies the bootstrap from NAND
// block 0 into on-chip memory and starts it; the bootstrap's two passes (the first ends in a
// watchdog reset), its NAND loader, the boot loader, and the jump into the main firmware, each
// on the boot-side CPU. The images' host entries are registered here; the main firmware's is
// the caller's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <soc/image_jump.h>

namespace host_boot {

struct chain_result {
    bool started = false;   // the main firmware's entry ran and returned (the kernel is set up)
    int status = 0;         // else the stop that ended the chain (soc::bare_result)
    std::string why;
    unsigned passes = 0;    // bootstrap runs (two from a power-on)
};

// The ROM's copy: the 2048 bytes behind block 0's 256-byte image header. "" or why not (no
// chip, no bootstrap identity at its entry).
std::string rom_load_bootstrap(uint8_t out[2048]);

// Whether the chip's partition table (in the blocks after the bootstrap's) names an image of
// the boot chain or the main firmware: a camera's chip, which starts through its chain or not
// at all.
bool chip_names_boot_chain();

// The word the boot loader reads as the main firmware's image-end marker: the last word of
// pri as the chip's partition table places it in DRAM (0 when the table has no valid pri entry
// or the word would not be a whole DRAM word). On the simulated board the main firmware is the
// simulator program itself, whose marker word lies elsewhere; the board carries the marker
// between the two at a restart (sim_boot.cpp).
uint32_t pri_marker_word();

// "" when the DRAM the chain itself uses (the boot loader's memory up to the tag list, the
// bootstrap's loader copy at 0xc0f00000) is DRAM of the board; else why not: an instrumented
// build of the simulator program whose own image reaches there.
std::string chain_memory_problem();

// Runs the chain on a board just built, powered on or reset (the kernel reset, nothing running),
// with pri as the main firmware's host entry. Chip resets on the way (the bootstrap's watchdog)
// restart it from the ROM, as on the camera. With notes, the board tells there what the ROM and
// the bootstrap did (the bootstrap has no console of its own).
chain_result run_boot_chain(soc::image_entry pri, std::FILE *notes = nullptr);

}  // namespace host_boot
