// What the boot loader's files share.
#pragma once

#include <stdint.h>

#include "boot/bootloader.h"

namespace bld {

using namespace zelqboot;

constexpr uint32_t opmode_rec = 0xc0035000u;    // twelve words
constexpr uint32_t version_word = 0xc0035040u;

inline volatile uint32_t &word(uint32_t addr) { return *reinterpret_cast<volatile uint32_t *>(uintptr_t(addr)); }
inline uint8_t *bytes(uint32_t addr) { return reinterpret_cast<uint8_t *>(uintptr_t(addr)); }

// A load destination: [addr, addr + len) inside DRAM and clear of the boot loader's memory, the
// hot-boot record, the tag list and the decompressor's staging of a compressed image.
bool load_range_ok(uint32_t addr, uint32_t len);

// The sr marker's address (pri's last word in DRAM), 0 until the table gave it.
extern uint32_t sr_marker_addr;

// The partition entry the next jump_to_kernel's image was loaded from (its length and CRC).
void jump_check(uint32_t len, uint32_t crc);
// jump_to_kernel with r0 given (r1 the machine number, r2 the tag list).
[[noreturn]] void jump(uint32_t entry, uint32_t r0);

// USB download's services from the boot loader (the table, the NAND, partition loads, the
// start), registered once at start-up.
void usbdl_register();

// The table's device record as bld_main left it.
extern ptb_table g_ptb;

// The partition table of the ptb partition (read and written by the programmer's records
// module): 0 or its negative code.
int ptb_read(ptb_table *t);
int ptb_write(const ptb_table *t);

}  // namespace bld
