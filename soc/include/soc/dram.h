// The simulated DRAM, 0xc0000000-0xcfffffff, as real memory of this process at those addresses.
//
// The program that runs the firmware is linked non-PIE with its image at 0xc0100000 (see
// cmake/fw-image.ld), so the image sits inside DRAM where the target has it. dram_init() maps one
// memfd into every part of the DRAM range that the process does not use already: below the image,
// and from the end of the image (the firmware's zero-initialised area is its last part) to the end
// of DRAM. glibc's brk heap cannot grow into DRAM after that; malloc then takes its memory from
// mmap, which it does by itself when brk fails. Anything else of the process that lies inside the
// range before dram_init runs (the brk heap, when the link does not move it above DRAM) stays a
// hole; dram_init warns about such holes once on stderr and dram_holes() lists them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace soc {

// Maps the DRAM (idempotent). Stops the process with a message when the mapping is impossible.
void dram_init();

// Maps the memfd pages of DRAM [dram_base + offset, + size) again at alias_base (page aligned
// arguments), for an uncached alias. Only memfd-backed DRAM can be aliased: a range that touches
// the image or a hole gives false, as does an alias that collides with a mapping.
bool dram_alias(uint32_t alias_base, uint32_t offset, uint32_t size);

// DRAM contents lost (a cold power cycle): every memfd-backed page reads 0 again, the firmware's
// initialised data gets back the values it had at dram_init (so the marker word holds 0xdeadbeef
// again) and the firmware's zero-initialised area is zeroed. The host program's own data are
// kept.
void dram_power_loss();

// The boot loader's copy of the image from flash: the firmware's initialised data get back the
// values they had at dram_init (the marker word with them); nothing else changes.
void dram_load_fw_data();

// Parts of [0xc0000000, 0xd0000000) that are not DRAM-backed: the executable image and any hole.
std::vector<std::pair<uint32_t, uint32_t>> dram_holes();   // {start, end) pairs

// The firmware image's sections as linked (0 when the program was linked without the script).
struct fw_image_layout {
    uint32_t data_start, data_end, marker, bss_start, bss_end;
};
fw_image_layout fw_image();

}  // namespace soc
