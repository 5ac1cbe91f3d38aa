// The boot chain's host-built images: the 2048-byte bootstrap (its parameter block with the
// shipped values, its code regions carrying the bootstrap's identity), the identity payloads of
// the boot loader, HAL code and main firmware, and the flash programmer file (a stub with the
// programmer's identity and its two published words, the images at 4-byte-aligned offsets, then
// the firmware header). Each returns "" or why the input is refused; nothing is built then.
#pragma once

#include "fw_file.h"

namespace mkfw {

constexpr uint32_t BOOTSTRAP_SIZE = 2048;
constexpr uint32_t PROGRAMMER_STUB_SIZE = 0x60;
constexpr uint32_t PROGRAMMER_RESULT_ADDR = 0xc1a80000u;   // word 0x40 of the stub
constexpr uint32_t PROGRAMMER_CMD_ADDR = 0xc1a90000u;      // word 0x50

std::string make_bootstrap(uint32_t build_id, bytes &out);
// kind: IMAGE_KIND_BLD, _HAL or _PRI; size 0 for the identity alone, else the payload's length
// (a multiple of 4). The main firmware's last word is 0xdeadbeef, the end-of-image marker.
std::string make_payload(uint32_t kind, uint32_t build_id, uint32_t size, bytes &out);
std::string build_programmer(const std::vector<part_input> &parts, const fw_spec &spec, uint32_t build_id,
                             bytes &out);

}  // namespace mkfw
