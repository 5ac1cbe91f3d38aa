// The boot medium's records and firmware-partition reads on a NAND chip: the records share the
// ptb partition's first good block, and partition reads pass over bad blocks.
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "nand_fixture.h"
#include "core/heap.h"
#include "soc/nand.h"
#include "storage/fwrec.h"
#include "storage/nand.h"
#include "testsupport/temp_dir.h"

extern "C" {
int flnand_ptb_read(unsigned char *ptb);
int flnand_ptb_write(const unsigned char *ptb);
int flnand_meta_read(unsigned char *meta);
int flnand_meta_write(const unsigned char *meta);
int flnand_fw_part_read(int id, UW offset, void *buf, UW size);
UW flnand_part_offset(int id);
}

namespace {

class FlNand : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"flnand"};
    std::string dir = tmp.path(), img;
    soc::nand_geometry g;

    void SetUp() override {
        periphtest::Periph::SetUp();
        img = dir + "/nand.img";
        g.id = 0xadf1801d, g.page = 2048, g.spare = 64, g.ppb = 64, g.blocks = 1024;
    }
    void run_nand(std::function<void(nand_dev *, flash_ops *)> body) {
        start([body] {
            ASSERT_NO_FATAL_FAILURE(nandtest::fio_start());
            ASSERT_EQ(flash_host_init(), 0);
            body(nand_get_dev(), nand_get_ops());
        });
        run_ms(120000);
    }
};

UB *dram(UW size)
{
    void *a, *raw;
    EXPECT_EQ(get_mpl_align_buf_heap(&a, &raw, size, 32, 1), 0);
    return static_cast<UB *>(a);
}

// A meta table holding the magic and `parts` (partition, entry), the rest zero.
meta_table meta_with(std::initializer_list<std::pair<int, meta_part_entry>> parts)
{
    meta_table m{};
    m.magic = META_MAGIC;
    for (const auto &p : parts) m.part[p.first] = p.second;
    return m;
}

TEST_F(FlNand, RecordsKeepEachOtherInTheFirstGoodPtbBlock) {
    // block 1 starts the ptb partition; it is bad, so the records live in block 2
    ASSERT_TRUE(soc::nand_make_image(img, g, {1}));
    ASSERT_EQ(soc::nand_attach(img), "");
    run_nand([&](nand_dev *, flash_ops *) {
        UB *meta = dram(META_SIZE), *ptb = dram(PTB_SIZE), *got = dram(PTB_SIZE);
        EXPECT_EQ(flnand_meta_read(got), 0);   // an erased block reads back, without the magic
        EXPECT_NE(fwrec_get_u32(got + 320), META_MAGIC);
        meta_table m = meta_with({{PART_PRI, {10, 4, {'p', 'r', 'i'}}}});
        ASSERT_NO_FATAL_FAILURE(nandtest::write_meta(m, meta));
        ASSERT_NO_FATAL_FAILURE(nandtest::write_blank_ptb(ptb));
        ASSERT_EQ(flnand_meta_read(got), 0);
        EXPECT_EQ(std::memcmp(got, meta, META_SIZE), 0);   // the PTB write kept it
        ASSERT_EQ(flnand_ptb_read(got), 0);
        EXPECT_EQ(std::memcmp(got, ptb, PTB_SIZE), 0);
        EXPECT_EQ(flnand_part_offset(PART_PRI), 10u * 64 * 2048);
    });
    std::vector<UB> page(g.page_total());
    ASSERT_TRUE(soc::nand_peek(2 * 64 + 2, page.data()));   // meta at byte 4096 of block 2
    EXPECT_EQ(fwrec_get_u32(page.data() + 320), META_MAGIC);
    ASSERT_TRUE(soc::nand_peek(1 * 64 + 2, page.data()));
    EXPECT_NE(fwrec_get_u32(page.data() + 320), META_MAGIC);
}

// A records block that fails to erase or to program is marked bad; the records go to the next
// good block and are read from there.
TEST_F(FlNand, FailingRecordsBlockIsMarkedAndTheRecordsMoveOn) {
    for (bool erase_fails : {true, false}) {
        SCOPED_TRACE(erase_fails ? "erase" : "program");
        ASSERT_TRUE(soc::nand_make_image(img, g, {}));
        ASSERT_EQ(soc::nand_attach(img), "");
        (erase_fails ? soc::nand_chip_faults().erase_fail_blocks : soc::nand_chip_faults().program_fail_blocks).insert(1);
        run_nand([&](nand_dev *, flash_ops *ops) {
            UB *meta = dram(META_SIZE), *got = dram(META_SIZE);
            meta_table m = meta_with({{PART_DSP, {20, 8, {'d', 's', 'p'}}}});
            ASSERT_NO_FATAL_FAILURE(nandtest::write_meta(m, meta));
            EXPECT_NE(ops->block_status(1), NAND_BLK_GOOD);
            EXPECT_EQ(nand_bbt_lookup(1), NAND_BLK_LATE_BAD);
            ASSERT_EQ(flnand_meta_read(got), 0);
            EXPECT_EQ(std::memcmp(got, meta, META_SIZE), 0);
        });
        std::vector<UB> page(g.page_total());
        ASSERT_TRUE(soc::nand_peek(2 * 64 + 2, page.data()));   // the meta at byte 4096 of block 2
        EXPECT_EQ(fwrec_get_u32(page.data() + 320), META_MAGIC);
        TearDown();
        SetUp();
    }
}

TEST_F(FlNand, PartitionReadPassesOverABadBlock) {
    ASSERT_TRUE(soc::nand_make_image(img, g, {11}));
    ASSERT_EQ(soc::nand_attach(img), "");
    const UW bs = 64 * 2048;
    run_nand([&](nand_dev *, flash_ops *ops) {
        UB *meta = dram(META_SIZE);
        meta_table m = meta_with({{PART_PRI, {10, 3, {'p', 'r', 'i'}}}});
        ASSERT_NO_FATAL_FAILURE(nandtest::write_meta(m, meta));
        // the partition's second and third good blocks are 12 and 13
        UB *data = dram(2 * bs);
        for (UW i = 0; i < 2 * bs; i++) data[i] = UB(i * 7 + (i >> 11));
        ASSERT_EQ(ops->erase(10), 0);
        ASSERT_EQ(ops->erase(12), 0);
        ASSERT_EQ(ops->write_pages(10, 0, 64, data, NAND_AREA_MAIN_ECC), 0);
        ASSERT_EQ(ops->write_pages(12, 0, 64, data + bs, NAND_AREA_MAIN_ECC), 0);
        // a read with partial first and last pages, across the bad block
        UB *got = dram(bs);
        const UW off = bs - 3000, len = 7000;
        ASSERT_EQ(flnand_fw_part_read(PART_PRI, off, got, len), int(len));
        EXPECT_EQ(std::memcmp(got, data + off, len), 0);
        EXPECT_EQ(flnand_fw_part_read(PART_PRI, 3 * bs - 10, got, 20), -1);   // past the partition
    });
}

// A partition of blocks 10-12 with block 11 bad holds two blocks of data: its last good block
// ends it, and block 13 (the next partition's first) is never read as its own.
TEST_F(FlNand, PartitionReadEndsAtItsLastGoodBlock) {
    ASSERT_TRUE(soc::nand_make_image(img, g, {11}));
    ASSERT_EQ(soc::nand_attach(img), "");
    const UW bs = 64 * 2048;
    run_nand([&](nand_dev *, flash_ops *ops) {
        UB *meta = dram(META_SIZE);
        meta_table m = meta_with({{PART_PRI, {10, 3, {'p', 'r', 'i'}}}, {PART_SEC, {13, 2, {'s', 'e', 'c'}}}});
        ASSERT_NO_FATAL_FAILURE(nandtest::write_meta(m, meta));
        UB *data = dram(bs);
        for (UB b : {10, 12, 13}) {
            std::memset(data, b, bs);
            ASSERT_EQ(ops->erase(b), 0);
            ASSERT_EQ(ops->write_pages(b, 0, 64, data, NAND_AREA_MAIN_ECC), 0);
        }
        UB *got = dram(2 * bs);
        struct { UW off, len; int result; } cases[] = {
            {2 * bs - 10, 10, 10},      // the last bytes of block 12
            {2 * bs - 10, 11, -1},      // one more would be block 13's
            {2 * bs, 1, -1},
            {2 * bs, 0, 0},
            {0, 2 * bs, int(2 * bs)},   // the whole partition: blocks 10 and 12
            {bs - 1, bs + 1, int(bs + 1)},
            {0xffffffffu, 2, -1},
        };
        for (const auto &c : cases) {
            std::memset(got, 0, 2 * bs);
            EXPECT_EQ(flnand_fw_part_read(PART_PRI, c.off, got, c.len), c.result) << c.off << "+" << c.len;
            if (c.result > 0) {
                for (UW i = 0; i < c.len; i++)
                    ASSERT_EQ(got[i], (c.off + i) / bs == 0 ? 10 : 12) << c.off << "+" << c.len << " at " << i;
            }
        }
        EXPECT_EQ(flnand_fw_part_read(PART_SEC, 0, got, 5), 5);
        EXPECT_EQ(got[4], 13);
    });
}

// The records block is read once, not at every partition read; a rewrite of the meta table, or
// an erase of its block, is what the next read goes by.
TEST_F(FlNand, RecordsAreReadOnceUntilRewritten) {
    ASSERT_TRUE(soc::nand_make_image(img, g, {}));
    ASSERT_EQ(soc::nand_attach(img), "");
    run_nand([&](nand_dev *, flash_ops *ops) {
        UB *meta = dram(META_SIZE), *got = dram(4096);
        meta_table m = meta_with({{PART_PRI, {10, 2, {'p', 'r', 'i'}}}});
        ASSERT_NO_FATAL_FAILURE(nandtest::write_meta(m, meta));
        std::memset(got, 0x44, 2048);
        ASSERT_EQ(ops->erase(20), 0);
        ASSERT_EQ(ops->write_pages(20, 0, 1, got, NAND_AREA_MAIN_ECC), 0);
        const uint64_t before = soc::nand_chip_stats().reads;
        for (int i = 0; i < 10; i++) ASSERT_EQ(flnand_fw_part_read(PART_PRI, 2048 * UW(i), got, 2048), 2048);
        EXPECT_EQ(soc::nand_chip_stats().reads - before, 10u);   // the partition's pages alone
        m.part[PART_PRI] = {20, 2, {'p', 'r', 'i'}};
        ASSERT_NO_FATAL_FAILURE(nandtest::write_meta(m, meta));
        ASSERT_EQ(flnand_fw_part_read(PART_PRI, 0, got, 16), 16);
        EXPECT_EQ(got[15], 0x44);
        EXPECT_EQ(flnand_part_offset(PART_PRI), 20u * 64 * 2048);
        // an erase of the records block from elsewhere (a shell command) is seen too
        ASSERT_EQ(ops->erase(1), 0);
        ASSERT_EQ(flnand_meta_read(got), 0);
        EXPECT_NE(fwrec_get_u32(got + 320), META_MAGIC);
        EXPECT_EQ(flnand_fw_part_read(PART_PRI, 0, got, 16), -1);
    });
}

}  // namespace
