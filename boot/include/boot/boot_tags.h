// The boot tag list the boot loader leaves in DRAM for the main firmware: consecutive tags, each
// starting with two words {size, tag}. The core tag comes first; the list ends with a zero tag.
// The address of the list reaches the reset entry in the third argument register.
#pragma once

#include <stdint.h>

inline constexpr uint32_t BOOT_TAG_CORE = 0x54410001u;
inline constexpr uint32_t BOOT_TAG_CMDLINE = 0x54410009u;
inline constexpr uint32_t BOOT_TAG_END = 0u;

// Size word of a core or other tag: the tag's length in 32-bit words, header included.
inline constexpr uint32_t BOOT_TAG_HEADER_WORDS = 2;
inline constexpr uint32_t BOOT_TAG_CORE_WORDS = 5;   // header + flags, page size, root device

// The command-line tag follows the same rule: its size counts the header and the text with its
// terminating zero, rounded up to whole words. The text starts at the tag's third word.
inline constexpr uint32_t boot_cmdline_size_word(uint32_t text_len) { return BOOT_TAG_HEADER_WORDS + (text_len + 1 + 3) / 4; }
// The bytes the tag has for its text (terminator included).
inline constexpr uint32_t boot_cmdline_room(uint32_t size_word) { return (size_word - BOOT_TAG_HEADER_WORDS) * 4; }

// The list is accepted only inside DRAM.
inline constexpr uint32_t BOOT_TAGS_LOW = 0xc0000000u;
inline constexpr uint32_t BOOT_TAGS_HIGH = 0xd0000000u;
