/*
 * Checks DRAM through the io accessors and through plain pointers to the same addresses, then
 * through a second mapping and across a power cycle.
 */
#include <sys/mman.h>

#include "board_fixture.h"
#include "soc/dram.h"
#include "zq4/io.h"

namespace {

using dram_test = board_test;

volatile uint32_t *word(uint32_t addr) { return reinterpret_cast<volatile uint32_t *>(uintptr_t(addr)); }

TEST_F(dram_test, low_and_high_dram_are_memory_through_accessors_and_pointers) {
    for (uint32_t a : {0xc0000000u, 0xc007fff0u, 0xcff00000u, 0xcffffffcu}) {
        writel(a, a ^ 0x5a5a5a5au);
        EXPECT_EQ(*word(a), a ^ 0x5a5a5a5au);
        *word(a) = ~a;
        EXPECT_EQ(readl(a), ~a);
        writeb(a + 1, 0x77);
        // For a = 0xc0000000, ~a is 0x3fffffff; the byte at a + 1 is bits 8 to 15, so the halfword
        // reads 0x77ff.
        EXPECT_EQ(readw(a), (~a & 0xffu) | 0x7700u);
    }
}

TEST_F(dram_test, alias_shows_the_same_memory) {
    void *spot = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);   // a free page
    ASSERT_NE(spot, MAP_FAILED);
    // Only the address is kept: the page is released so the alias can take its place, and nothing
    // may map memory in between.
    munmap(spot, 4096);
    uint32_t alias = uint32_t(uintptr_t(spot));
    // The second argument is an offset from 0xc0000000: 0x0ff00000 names the page at 0xcff00000.
    ASSERT_TRUE(soc::dram_alias(alias, 0x0ff00000u, 4096));
    *word(0xcff00010u) = 0x12345678u;
    EXPECT_EQ(*word(alias + 0x10), 0x12345678u);
    *word(alias + 0x20) = 0xabcdef01u;
    EXPECT_EQ(readl(0xcff00020u), 0xabcdef01u);
    // The executable image is not memfd-backed: it cannot be aliased.
    EXPECT_FALSE(soc::dram_alias(alias + 4096 * 16, 0x00100000u, 4096));
    munmap(spot, 4096);
}

TEST_F(dram_test, power_loss_clears_dram_and_restores_the_image_marker) {
    soc::fw_image_layout img = soc::fw_image();
    ASSERT_NE(img.marker, 0u) << "linked without the firmware image script";
    EXPECT_EQ(*word(img.marker), 0xdeadbeefu);
    EXPECT_LT(img.marker, img.bss_start);
    *word(img.marker) = 0xcafecafeu;
    *word(0xc0000000u) = 1;
    *word(0xcff00000u) = 2;
    // The three words were changed first, so the checks below can't pass on untouched values.
    soc::board_power_cycle();
    EXPECT_EQ(*word(img.marker), 0xdeadbeefu);
    EXPECT_EQ(*word(0xc0000000u), 0u);
    EXPECT_EQ(*word(0xcff00000u), 0u);
}

}  // namespace
