// The microcode's command set as the model knows it.
#pragma once

#include <cstdint>

namespace soc::dspm {

struct ucode_cmd {
    uint32_t code;
    const char *name;
};
// The command with this code (bits 0-23 of word 0), or null for a code the microcode lacks.
const ucode_cmd *ucode_cmd_find(uint32_t code);

}  // namespace soc::dspm
