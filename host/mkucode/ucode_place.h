// For tests that start the DSP without the firmware's loader: the synthetic images copied into
// simulated DRAM at the loader's destinations (ARM addresses) and cleaned from the data cache, as
// the loader leaves them.
#pragma once

#include <cstring>

#include "soc/cache.h"
#include "ucode_image.h"

namespace mkucode {

inline void place_bytes(const bytes &b, uint32_t arm)
{
    std::memcpy(reinterpret_cast<void *>(uintptr_t(arm)), b.data(), b.size());
    soc::cache_clean_range(arm, uint32_t(b.size()));
}

// The images of `s` (the default ones when not given) at the three destinations.
inline void place(uint32_t main_code, uint32_t me_code, uint32_t def_bin, const spec &s = spec{})
{
    images img;
    make_images(s, &img);
    place_bytes(img.main, main_code);
    place_bytes(img.me, me_code);
    place_bytes(img.defbin, def_bin);
}

}  // namespace mkucode
