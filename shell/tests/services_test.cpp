// The small services that need no running kernel: tables, the registration slot, bit counts.
#include <gtest/gtest.h>

#include <soc/dram.h>

#include "shell/services.h"

namespace {

// The services' registrations are firmware globals: each case starts from them as after a cold
// start, whatever ran before it in this process.
class Services : public ::testing::Test {
protected:
    void SetUp() override { soc::dram_power_loss(); }
};

TEST_F(Services, DefaultPartitionSizes) {
    UW s[FW_PART_COUNT + 1];
    s[FW_PART_COUNT] = 0x5a5a5a5a;
    fwprog_default_part_sizes(s);
    const UW want[FW_PART_COUNT] = {2048, 262144, 524288, 262144, 0, 9437184, 0, 0,
                                    0,    15728640, 4718592, 0, 0, 0, 0};
    for (int i = 0; i < FW_PART_COUNT; i++) EXPECT_EQ(s[i], want[i]) << i;
    EXPECT_EQ(s[FW_PART_COUNT], 0x5a5a5a5au);   // exactly 15 words written
}

TEST_F(Services, BootDeviceBitsGiveTheirMedium) {
    struct { UW device; int medium; } cases[] = {
        {0, BOOT_MEDIUM_NONE},         {1, BOOT_MEDIUM_NAND},       {0x101, BOOT_MEDIUM_NAND},
        {0x10, BOOT_MEDIUM_SD},        {0x80, BOOT_MEDIUM_SD},      {0x40 | 0x100, BOOT_MEDIUM_SD},
        {0x100, BOOT_MEDIUM_SPI},      {0x300, BOOT_MEDIUM_SPI},    {0x200, BOOT_MEDIUM_EMMC},
        {0x10000, BOOT_MEDIUM_SD},     {0x10002, BOOT_MEDIUM_SD},   {2, BOOT_MEDIUM_NOR},
        {0xc, BOOT_MEDIUM_NONE},       {0x20000, BOOT_MEDIUM_NONE},
    };
    for (const auto &c : cases) EXPECT_EQ(boot_medium_from_device(c.device), c.medium) << c.device;
}

TEST_F(Services, MediumTableFillsOnlyEmptyEntriesAndRefusesBadIds) {
    boot_medium_table_fill(0);   // no boot device: every entry stays empty
    for (int i = 0; i < BOOT_MEDIUM_ENTRIES; i++) EXPECT_EQ(boot_medium_get(i), 0) << i;
    boot_medium_table_fill(0x40);
    boot_medium_table_fill(1);   // entries already filled keep their medium
    for (int i = 0; i < BOOT_MEDIUM_ENTRIES; i++) EXPECT_EQ(boot_medium_get(i), BOOT_MEDIUM_SD) << i;
    EXPECT_EQ(boot_medium_get(-1), -1);
    EXPECT_EQ(boot_medium_get(BOOT_MEDIUM_ENTRIES), -1);
}

TEST_F(Services, RegistrationSlotIsOneShot) {
    int v = 7;
    EXPECT_EQ(mw_slot_get(&v), 0);
    EXPECT_EQ(v, -1);   // nothing latched yet
    EXPECT_EQ(mw_slot_register(0x1234), 0);
    EXPECT_EQ(mw_slot_register(0x5678), 0);   // the last registration before the latch counts
    EXPECT_EQ(mw_slot_latch(), 0);
    EXPECT_EQ(mw_slot_register(0x9abc), -1);
    EXPECT_EQ(mw_slot_latch(), 0);   // a second latch keeps what the first one took
    EXPECT_EQ(mw_slot_get(&v), 0);
    EXPECT_EQ(v, 0x5678);
    EXPECT_EQ(mw_slot_get(nullptr), -1);
}

TEST_F(Services, LatchWithNothingRegisteredReadsMinusOne) {
    EXPECT_EQ(mw_slot_latch(), 0);
    EXPECT_EQ(mw_slot_register(1), -1);
    int v = 0;
    EXPECT_EQ(mw_slot_get(&v), 0);
    EXPECT_EQ(v, -1);
}

TEST_F(Services, BitmapClearBitsCountWholeWordsThenTheRest) {
    const UW bm[3] = {0xffffffffu, 0x0000000fu, 0xfffffff0u};
    struct { UW nbits; UW zeros; } cases[] = {
        {0, 0}, {32, 0}, {36, 0}, {37, 1}, {64, 28}, {68, 32}, {96, 32},
    };
    for (const auto &c : cases) EXPECT_EQ(bitmap_count_clear(bm, c.nbits), c.zeros) << c.nbits;
    // More than 255 clear bits are counted, not wrapped to a byte.
    const UW zero[10] = {};
    EXPECT_EQ(bitmap_count_clear(zero, 320), 320u);
}

TEST_F(Services, StreamNumbersMapToTheirChannel) {
    const int want[PARAM_STAGE_STREAMS] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2};
    for (int i = 0; i < PARAM_STAGE_STREAMS; i++) EXPECT_EQ(param_stage_channel_of(i), want[i]) << i;
    EXPECT_EQ(param_stage_channel_of(11), 0);
    EXPECT_EQ(param_stage_channel_of(-1), 0);
}

TEST_F(Services, FirmwareProgrammerHooks) {
    EXPECT_EQ(fwprog_media_total_size(BOOT_MEDIUM_SD), 0);
    EXPECT_EQ(fwprog_media_block_size(BOOT_MEDIUM_EMMC), 0);
    EXPECT_EQ(fwprog_media_total_size(BOOT_MEDIUM_NAND), -1);
    EXPECT_EQ(flash_kind_init_hook(1), 0);
    EXPECT_EQ(flash_kind_init_hook(3), -1);
}

}  // namespace
