// Test support: hands the firmware a kernel command line the way the boot loader does (a boot
// tag list in DRAM and the boot registers), then lets the firmware copy it, without booting.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "boot/boot_tags.h"
#include "system/cmdline.h"

namespace coretest {

inline void hand_over_cmdline(const char *text) {
    constexpr uint32_t at = 0xc0000100u;
    const uint32_t len = static_cast<uint32_t>(std::strlen(text));
    std::vector<uint32_t> w = {BOOT_TAG_CORE_WORDS, BOOT_TAG_CORE, 0, 4096, 0,
                               boot_cmdline_size_word(len), BOOT_TAG_CMDLINE};
    std::vector<uint32_t> words((len + 4) / 4, 0);
    std::memcpy(words.data(), text, len);
    w.insert(w.end(), words.begin(), words.end());
    w.push_back(0);
    w.push_back(BOOT_TAG_END);
    std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(at)), w.data(), w.size() * 4);
    boot_regs_save(0xe44u, at);
    cmdline_copy();
}

}  // namespace coretest
