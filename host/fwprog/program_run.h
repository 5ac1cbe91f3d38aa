// Running the flash programmer on the simulated board: a programmer file, checked for the
// programmer's stub (its identity and the two published addresses), placed in DRAM and started
// on the boot-side CPU over the board's NAND chip, with its console on standard output.
#pragma once

#include <cstdint>
#include <string>

namespace fwprog_host {

struct run_config {
    std::string nand_image;
    uint32_t straps = 0x420;   // NAND boot, 2 KB pages
    uint64_t power_cut_after = 0;   // the power is lost during the chip's Nth program or erase
};

struct run_outcome {
    uint32_t result[22] = {};
    int refused = 0;   // the code of the file's first problem: nothing was erased or written
    bool ran() const { return result[0] == 0xb0329ac3u; }
    // Every carried image programmed and no media partition left without room.
    bool all_ok() const;
};

// "" and the outcome, or why the file could not be run.
std::string run_file(const std::string &path, const run_config &cfg, run_outcome *out);
bool write_result(const std::string &path, const run_outcome &out);

}  // namespace fwprog_host
