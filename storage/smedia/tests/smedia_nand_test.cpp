// The partition device table and the firmware partitions on a NAND boot: taken from the meta
// table of the ptb block, so that firmware-partition reads reach the NAND, past its bad blocks.
#include <unistd.h>

#include <cstring>
#include <string>

#include "nand_fixture.h"
#include "core/heap.h"
#include "core/util.h"
#include "soc/nand.h"
#include "storage/fwrec.h"
#include "storage/nand.h"
#include "storage/smedia.h"
#include "testsupport/temp_dir.h"

extern "C" {
int flnand_ptb_write(const unsigned char *ptb);
int flnand_meta_write(const unsigned char *meta);
}

namespace {

constexpr UW BS = 64 * 2048;   // bytes per block

class SmNand : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"smnand"};
    std::string dir = tmp.path(), img;

    void SetUp() override
    {
        periphtest::Periph::SetUp();
        img = dir + "/nand.img";
        soc::nand_geometry g;
        g.id = 0xadf1801d, g.page = 2048, g.spare = 64, g.ppb = 64, g.blocks = 1024;
        // the rom partition's second block is bad
        ASSERT_TRUE(soc::nand_make_image(img, g, {41}));
        ASSERT_EQ(soc::nand_attach(img), "");
    }
};

UB *dram(UW size)
{
    void *a, *raw;
    EXPECT_EQ(get_mpl_align_buf_heap(&a, &raw, size, 32, 1), 0);
    return static_cast<UB *>(a);
}

// The meta table places rom at blocks 40-43 (one bad) and leaves the device codes of dsp to the
// boot medium (0) and of stg on sector media.
void write_records(const UB *rom, UW rom_len)
{
    meta_table m{};
    m.magic = META_MAGIC;
    m.part[PART_ROM] = {40, 4, {'r', 'o', 'm'}};
    m.part[PART_DSP] = {44, 2, {'d', 's', 'p'}};
    m.part[PART_STG] = {46, 900, {'s', 't', 'g'}};
    m.part[PART_CAL] = {1000, 100, {'c', 'a', 'l'}};   // past the chip's end
    for (int i = 0; i < PART_MAX; i++) m.part_dev[i] = PART_DEV_NAND;
    m.part_dev[PART_DSP] = PART_DEV_DEFAULT;
    m.part_dev[PART_STG] = PART_DEV_SM;
    UB *meta = dram(META_SIZE);
    meta_pack(&m, meta);
    meta_seal(meta);
    ASSERT_EQ(flnand_meta_write(meta), 0);
    ptb_table t{};
    ptb_sanitize(&t);
    t.part[PART_ROM] = {crc32_calc(rom, rom_len), 0x10000, 0x7e80101, rom_len, 0, 0, PTB_MAGIC};
    UB *ptb = dram(PTB_SIZE);
    ptb_pack(&t, ptb);
    ASSERT_EQ(flnand_ptb_write(ptb), 0);
}

TEST_F(SmNand, FirmwarePartitionReadAcrossABadBlock)
{
    run([] {
        ASSERT_NO_FATAL_FAILURE(nandtest::fio_start());
        ASSERT_EQ(flash_host_init(), 0);
        flash_ops *ops = nand_get_ops();
        const UW len = 2 * BS + 5000;
        UB *data = dram(3 * BS);
        for (UW i = 0; i < 3 * BS; i++) data[i] = UB(i * 13 + (i >> 11));
        for (UW b = 0; b < 3; b++) {
            ASSERT_EQ(ops->erase(40 + b + (b > 0)), 0);
            ASSERT_EQ(ops->write_pages(40 + b + (b > 0), 0, 64, data + b * BS, NAND_AREA_MAIN_ECC), 0);
        }
        UB *got = dram(len);
        // before the table is filled, the partition has no medium
        EXPECT_EQ(sm_fw_part_read(PART_ROM, 0, got, 16), -1);
        ASSERT_NO_FATAL_FAILURE(write_records(data, len));
        ASSERT_EQ(sm_nand_boot_init(), 0);
        EXPECT_EQ(g_part_dev[PART_ROM], UW(PART_DEV_NAND));
        EXPECT_EQ(g_part_dev[PART_DSP], UW(PART_DEV_NAND));
        EXPECT_EQ(g_part_dev[PART_STG], UW(PART_DEV_SM));
        EXPECT_EQ(sm_get_part_sectors(PART_ROM), 4u * BS / 512);
        EXPECT_EQ(sm_get_part_sectors(PART_CAL), 0u);
        UW sblk = 0, nblk = 0;
        ASSERT_EQ(sm_fw_part_blocks(PART_ROM, &sblk, &nblk), 0);
        EXPECT_EQ(sblk, 40u);
        EXPECT_EQ(nblk, 4u);
        EXPECT_EQ(sm_fw_part_check(PART_ROM), 0);
        EXPECT_EQ(sm_fw_part_check(PART_DSP), -2);   // no image
        // partial first and last pages, over the bad block 41
        const UW off = BS - 1000;
        std::memset(got, 0, len);
        ASSERT_EQ(sm_fw_part_read(PART_ROM, off, got, len - off), int(len - off));
        EXPECT_EQ(std::memcmp(got, data + off, len - off), 0);
        // three good blocks: the fourth block's room is past the partition's data
        EXPECT_EQ(sm_fw_part_read(PART_ROM, 3 * BS - 10, got, 10), 10);
        EXPECT_EQ(sm_fw_part_read(PART_ROM, 3 * BS - 10, got, 11), -1);
        EXPECT_FALSE(sm_is_initialized());   // no sector medium on this boot
        // the scanned list answers alike; blocks outside the partition are asked of the NAND layer
        ASSERT_EQ(sm_fw_part_bb_scan(PART_ROM), 0);
        for (UW b = 39; b <= 45; b++) EXPECT_EQ(sm_fw_is_bad_block(PART_ROM, b), b == 41 ? 1 : 0) << b;
        std::memset(got, 0, len);
        ASSERT_EQ(sm_fw_part_read(PART_ROM, off, got, len - off), int(len - off));
        EXPECT_EQ(std::memcmp(got, data + off, len - off), 0);
        UW first = 40, last = 42;
        EXPECT_EQ(sm_fw_count_bad(PART_ROM, &first, &last), 1);
        EXPECT_EQ(last, 43u);
    });
}

}  // namespace
