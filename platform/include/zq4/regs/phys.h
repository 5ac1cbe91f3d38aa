// The SoC's physical address map and the main firmware's aliases of it. The boot chain runs with
// the MMU off and reaches the blocks at their physical addresses; the main firmware's page tables
// map the same blocks at the aliases that the other register headers name. Both reach the same
// registers.
#pragma once

#include <stdint.h>

inline constexpr uint32_t ZQ4_AHB_PHYS = 0x60000000u;    // AHB devices
inline constexpr uint32_t ZQ4_AHB_ALIAS = 0xf0000000u;
inline constexpr uint32_t ZQ4_APB_PHYS = 0x70000000u;    // APB devices
inline constexpr uint32_t ZQ4_APB_ALIAS = 0xf1000000u;
inline constexpr uint32_t ZQ4_BLOCK_SPAN = 0x01000000u;  // each of the two device spaces
inline constexpr uint32_t ZQ4_DDRC_PAGE_PHYS = 0xfffe0000u;   // DRAM controller page
inline constexpr uint32_t ZQ4_DDRC_PAGE_ALIAS = 0xfece0000u;
inline constexpr uint32_t ZQ4_DDRC_PAGE_SPAN = 0x1000u;

// The physical address of a block the other headers name by its alias.
inline constexpr uint32_t zq4_phys(uint32_t alias) {
    return alias - ZQ4_AHB_ALIAS < ZQ4_BLOCK_SPAN     ? alias - ZQ4_AHB_ALIAS + ZQ4_AHB_PHYS
           : alias - ZQ4_APB_ALIAS < ZQ4_BLOCK_SPAN   ? alias - ZQ4_APB_ALIAS + ZQ4_APB_PHYS
           : alias - ZQ4_DDRC_PAGE_ALIAS < ZQ4_DDRC_PAGE_SPAN ? alias - ZQ4_DDRC_PAGE_ALIAS + ZQ4_DDRC_PAGE_PHYS
                                                      : alias;
}
// The alias of a physical address (the address itself outside the three spaces).
inline constexpr uint32_t zq4_alias(uint32_t phys) {
    return phys - ZQ4_AHB_PHYS < ZQ4_BLOCK_SPAN     ? phys - ZQ4_AHB_PHYS + ZQ4_AHB_ALIAS
           : phys - ZQ4_APB_PHYS < ZQ4_BLOCK_SPAN   ? phys - ZQ4_APB_PHYS + ZQ4_APB_ALIAS
           : phys - ZQ4_DDRC_PAGE_PHYS < ZQ4_DDRC_PAGE_SPAN ? phys - ZQ4_DDRC_PAGE_PHYS + ZQ4_DDRC_PAGE_ALIAS
                                                    : phys;
}
