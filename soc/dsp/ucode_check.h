// What the DSP checks before it enters a mode: that the microcode parts the mode runs are in DRAM
// as built (zq4/dsp_ucode.h, "the microcode images here are synthetic").
#pragma once

#include <cstdint>
#include <string>

namespace soc::dspm {

// "" when the code at the engines' code addresses (DSP addresses) holds every part `mode` needs
// and, outside VOUT-only, the default binary data at `def_bin` (a DSP address) begin with their
// magic words; else what is missing.
std::string ucode_missing(uint32_t mode, uint32_t main_code, uint32_t me_code, uint32_t def_bin);

}  // namespace soc::dspm
