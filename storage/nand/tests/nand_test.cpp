// The NAND driver on the flash I/O controller and NAND chip models: probe, controller commands,
// ECC, bad-block marking, the service suspension, the bad-block table and the flusher.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "nand_fixture.h"
#include "periph_fixture.h"
#include "arch/hal.h"
#include "core/heap.h"
#include "core/os.h"
#include "peripheral/dma.h"
#include "peripheral/gpio.h"
#include "soc/gpio.h"
#include "host/hal_board.h"
#include "soc/nand.h"
#include "storage/fio.h"
#include "storage/nand.h"
#include "storage/scardmgr.h"
#include "zq4/io.h"
#include "zq4/regs/fio.h"
#include "testsupport/temp_dir.h"

namespace {

// Tests that need a chip follow one path: chip() makes and attaches an image, run_nand() starts
// flash I/O and the flash host in a task, and the body drives the device record and operation
// table it is handed. The image has to be attached first, because the start-up identifies the
// chip. Bodies check the driver against the models' counters and the raw image, and change that
// image or set faults behind the driver's back; console text is examined after the run. The timing
// and ECC code tests call their functions directly. geo() derives the rest from the page size: 512
// gives 16 spare bytes and 32 pages a block, 2048 gives 64 and 64.
soc::nand_geometry geo(uint32_t id, uint32_t page, uint32_t blocks, uint32_t banks = 1)
{
    soc::nand_geometry g;
    g.id = id;
    g.page = page;
    g.spare = page / 32;
    g.ppb = page == 2048 ? 64 : 32;
    g.blocks = blocks;
    g.banks = banks;
    return g;
}

// A page here is a single 512-byte sector and a block is 16 KB; on large_chip a page has four
// sectors and a block is 128 KB.
const soc::nand_geometry small_chip = geo(0x20750000, 512, 2048);
const soc::nand_geometry large_chip = geo(0xadf1801d, 2048, 1024);

UB *dram(UW size, UW align = 32)
{
    // The failure check is an EXPECT because a gtest ASSERT can only return from a void function.
    // The default alignment of 32 lets the controller transfer straight to the buffer, without the
    // bounce area.
    void *a, *raw;
    EXPECT_EQ(get_mpl_align_buf_heap(&a, &raw, size, align, 1), 0);
    return static_cast<UB *>(a);
}

std::vector<UB> pattern(size_t n, unsigned seed)
{
    // The last term tells 256-byte stretches apart: i * 13 alone repeats every 256 bytes. With
    // seed 3, byte 0 is 21 and byte 256 is 22, so swapped halves of a sector are noticed.
    std::vector<UB> v(n);
    for (size_t i = 0; i < n; i++) v[i] = UB(i * 13 + seed * 7 + (i >> 8));
    return v;
}

class Nand : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"nandtest"};
    std::string dir = tmp.path(), img;

    void SetUp() override {
        periphtest::Periph::SetUp();
        img = dir + "/nand.img";
    }

    void chip(const soc::nand_geometry &g, const std::vector<uint32_t> &bad = {}) {
        ASSERT_TRUE(soc::nand_make_image(img, g, bad));
        ASSERT_EQ(soc::nand_attach(img), "");
    }

    // Runs body after the flash I/O set-up of the storage start-up and the flash host start-up.
    void run_nand(std::function<void(nand_dev *, flash_ops *)> body, int expect_init = 0) {
        start([body, expect_init] {
            // A fatal assertion leaves only the function it stands in; the wrapper carries the
            // failure on, so the body does not run on a half-built set-up.
            ASSERT_NO_FATAL_FAILURE(nandtest::fio_start());
            // With expect_init -1 the body still runs, which lets a test call the operations after
            // a failed start-up.
            ASSERT_EQ(flash_host_init(), expect_init);
            body(nand_get_dev(), nand_get_ops());
        });
        // The body should end within this call: tests let it capture their locals by reference,
        // and they read its console output afterwards.
        run_ms(120000);
    }

    std::string out() { return periphtest::console_text(*console); }

    std::vector<UB> peek(uint64_t page) {
        // The whole page comes straight from the image, main area first and spare after it, so
        // spare byte 13 of a 512-byte page is at index 525.
        std::vector<UB> v(soc::nand_chip_geometry().page_total());
        EXPECT_TRUE(soc::nand_peek(page, v.data()));
        return v;
    }
};

// Addresses count main-area bytes only, without the spare: block 5, page 1 of small_chip is (5 *
// 32 + 1) * 512 = 82432. Widening comes before the multiplication so that it is done in 64 bits.
uint64_t addr_of(const nand_dev *d, UW block, UW page) { return (uint64_t(block) * d->ppb + page) * d->page_size; }

// ---- probe ----

struct id_case {
    uint32_t id;
    // The page size, blocks of one chip and number of chips put into the image; want_banks is what
    // the probe has to arrive at.
    uint32_t page, blocks, banks;
    const char *name;
    UW want_banks;
};

class NandProbe : public Nand, public ::testing::WithParamInterface<id_case> {};

TEST_P(NandProbe, ChoosesTheRecord) {
    const id_case c = GetParam();
    chip(geo(c.id, c.page, c.blocks, c.banks));
    run_nand([c](nand_dev *d, flash_ops *) {
        EXPECT_STREQ(d->name, c.name);
        EXPECT_EQ(d->banks, c.want_banks);
        // The total covers all the banks: four chips of 8192 blocks give 32768.
        EXPECT_EQ(d->total_blocks, d->blocks_per_chip * c.want_banks);
        EXPECT_EQ(d->present, 1u);
    });
    EXPECT_NE(out().find(std::string(c.name) + " with (id: 0x"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ids, NandProbe, ::testing::Values(
    id_case{0x20750000, 512, 2048, 1, "STMicroelectronics ST256W3A_32MB_PG512", 1},
    id_case{0xadf1801d, 2048, 1024, 1, "HYNIX HY27UF081G2A_128MB_PG2K", 1},
    id_case{0xec76a5c0, 512, 4096, 1, "SAMSUNG K9F1208_64MB_PG512", 1},
    id_case{0x2cf10095, 2048, 1024, 1, "Micron MT29F1G08ABADA_128MB_PG2K", 1},
    // third and fourth byte unknown: the first record with the maker and device bytes
    id_case{0xecf1aaaa, 2048, 1024, 1, "SAMSUNG K9F1G08_128MB_PG2K", 1},
    // one ID, three parts told apart by the chips answering
    id_case{0xecd35195, 2048, 8192, 1, "SAMSUNG K9K8G08_1GB_PG2K", 1},
    id_case{0xecd35195, 2048, 8192, 2, "SAMSUNG K9WAG08_2GB_PG2K", 2},
    id_case{0xecd35195, 2048, 8192, 4, "SAMSUNG K9NBG08_4GB_PG2K", 4}),
    [](const ::testing::TestParamInfo<id_case> &i) {
        // gtest wants unique names of letters, digits and underscores; the bank count keeps the
        // three cases with the same ID apart.
        char n[32];
        std::snprintf(n, sizeof n, "id%08x_banks%u", i.param.id, i.param.banks);
        return std::string(n);
    });

TEST_F(Nand, DefaultChipIsTheBuiltInRecord) {
    chip(small_chip);
    run_nand([](nand_dev *d, flash_ops *) {
        EXPECT_EQ(d->chip_index, -1);
        EXPECT_EQ(d->control, 0x200120u);
        EXPECT_EQ(d->page_size, 512u);
        EXPECT_EQ(d->spare_size, 16u);
        EXPECT_EQ(d->ppb, 32u);
        EXPECT_EQ(d->total_blocks, 2048u);
        EXPECT_EQ(d->planes, 2u);
        // The start-up leaves the controller's ECC bit clear with this chip.
        EXPECT_EQ(readl(FIO_BASE + FIO_CTR) & FIO_CTR_ECC, 0u);
    });
}

// The start-up fails with -1, yet the operation table can still be called: a read and an erase
// answer -1, and no medium is reported.
TEST_F(Nand, UnknownChipLeavesTheStubs) {
    chip(geo(0x12345678, 2048, 1024));
    run_nand([](nand_dev *d, flash_ops *ops) {
        EXPECT_EQ(d->present, 0u);
        EXPECT_EQ(nand_media_available(), 0u);
        EXPECT_EQ(ops->read_pages(0, 0, 1, dram(64), 1), -1);
        EXPECT_EQ(ops->erase(3), -1);
    }, -1);
    EXPECT_NE(out().find("wrong nand flash type (id = 0x12345678)"), std::string::npos);
}

TEST(NandTiming, PacksCyclesFourToAWord) {
    // The comments below count entries from 1, so entry 11 is ns[10]. Four entries fill a word
    // from its top byte down, and 23 entries leave the top byte of the sixth word zero.
    UW ns[23] = {0, 5, 10, 11, 20, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 1};
    UW w[6];
    // 100 MHz: 10 ns a cycle
    nand_pack_timing(ns, 100000000u, w);
    // 0 ns gives 1, 5 ns rounds up to 1, 11 ns to 2; entry 11 (100 ns) loses one: 9
    EXPECT_EQ(w[0], 0x01010102u);
    // Entries 5 to 8: 20 ns is exactly two cycles and is not rounded further, and the three zeros
    // give 1 each.
    EXPECT_EQ(w[1], 0x02010101u);
    EXPECT_EQ(w[2], 0x01010901u);
    // sixth word: three values in bits 23-0; entries 22 (30 ns -> 2) and 23 (1 ns -> 0 -> 1)
    EXPECT_EQ(w[5], 0x00010201u);
}

// ---- controller ----

TEST_F(Nand, UnalignedReadGoesThroughTheBounceArea) {
    chip(small_chip);
    std::vector<UB> page(528, 0xff);
    auto data = pattern(512, 3);
    std::memcpy(page.data(), data.data(), 512);
    // The page is placed with an erased spare, so it has no ECC code for this data; the reads
    // below therefore use the area without ECC.
    ASSERT_TRUE(soc::nand_poke(5 * 32 + 1, page.data()));
    run_nand([&](nand_dev *d, flash_ops *) {
        // One byte past an aligned address, and the length of 33 is no multiple of 32 either.
        UB *buf = dram(64) + 1;
        std::memset(buf, 0, 40);
        EXPECT_EQ(d->ctl.read(d, d, addr_of(d, 5, 1), 33, buf, NAND_AREA_MAIN, 0), 0);
        EXPECT_EQ(std::memcmp(buf, data.data(), 33), 0);
        // Only the bytes asked for may reach the caller. The pattern's byte 33 is 194, so a copy
        // that ran one byte too far would replace the zero set above.
        EXPECT_EQ(buf[33], 0);
        EXPECT_NE(soc::fio_controller_stats().last_dma_mem, UW(reinterpret_cast<uintptr_t>(buf)));
        // The counterpart: with an aligned buffer and length, the DMA address is the caller's own.
        UB *aligned = dram(64);
        EXPECT_EQ(d->ctl.read(d, d, addr_of(d, 5, 1), 32, aligned, NAND_AREA_MAIN, 0), 0);
        EXPECT_EQ(soc::fio_controller_stats().last_dma_mem, UW(reinterpret_cast<uintptr_t>(aligned)));
    });
}

TEST_F(Nand, WriteProtectIsHighOnlyWhileTheChipIsAltered) {
    chip(large_chip);
    run_nand([](nand_dev *, flash_ops *ops) {
        auto &st = soc::fio_controller_stats();
        // The start-up has issued commands of its own; clearing both sets of counters leaves just
        // those of the operations below.
        for (auto &c : st.by_code) c = 0;
        for (auto &c : st.wp_high_by_code) c = 0;
        UB *buf = dram(2048);
        std::memset(buf, 0x5a, 2048);
        ASSERT_EQ(ops->erase(10), 0);
        ASSERT_EQ(ops->write_pages(10, 0, 1, buf, NAND_AREA_MAIN_ECC), 0);
        ASSERT_EQ(ops->read_pages(10, 0, 1, buf, NAND_AREA_MAIN_ECC), 0);
        // The copy needs an erased target page, so block 11 is erased before it.
        ASSERT_EQ(ops->erase(11), 0);
        ASSERT_EQ(ops->copy_page(10, 0, 11), 0);
        UW s = 0;
        ASSERT_EQ(ops->read_status(&s, 0), 0);
        for (unsigned code = 0; code < 16; code++) {
            // Copy-back, erase and program must have had the line high each time they ran, and the
            // other codes at no time. A line left high after a program would show up in the count
            // of the read that follows.
            const bool alters = code == FIO_NCMD_COPYBACK || code == FIO_NCMD_ERASE || code == FIO_NCMD_PROGRAM;
            EXPECT_EQ(st.wp_high_by_code[code], alters ? st.by_code[code] : 0u) << "command " << code;
        }
        // Without this, equal counts of zero would let the loop pass with nothing programmed.
        EXPECT_GT(st.by_code[FIO_NCMD_PROGRAM], 0u);
        EXPECT_FALSE(soc::gpio_pin_level(FIO_NAND_WP_PIN));
        EXPECT_EQ(soc::nand_chip_stats().wp_violations, 0u);
    });
}

TEST_F(Nand, ProgramWithWriteProtectHeldLowIsRefusedAndCaughtByReadBack) {
    chip(small_chip);
    run_nand([](nand_dev *, flash_ops *ops) {
        // The line held low on the board: the driver's level never reaches the chip.
        gpio_config_pin(FIO_NAND_WP_PIN, GPIO_FUNC_IN);
        soc::gpio_set_input(FIO_NAND_WP_PIN, false);
        UB *buf = dram(512), *back = dram(512);
        std::memset(buf, 0x00, 512);
        EXPECT_EQ(ops->write_pages(20, 0, 1, buf, NAND_AREA_MAIN), 0);   // the status looks fine
        EXPECT_EQ(soc::nand_chip_stats().wp_violations, 1u);
        ASSERT_EQ(ops->read_pages(20, 0, 1, back, NAND_AREA_MAIN), 0);
        // A page that took the data would read 0x00; 0xff shows that it is still erased.
        EXPECT_EQ(back[0], 0xff);
        // The bad-block table checks what it wrote.
        EXPECT_EQ(nand_update_bbt(1, 3, 2), -1);
    });
    const std::string o = out();
    // Block 2047 is the last of the chip, the first place tried for a table copy.
    EXPECT_NE(o.find("check failed. <block 2047, page 0>."), std::string::npos);
    EXPECT_NE(o.find("nand_bbt: Error while writing bad block table."), std::string::npos);
}

// ---- ECC ----

TEST(NandEcc, HammingCodesOfHandDerivedVectors) {
    std::vector<UB> d(512, 0);
    UB c[3];
    nand_ecc_calc_256(d.data(), c);
    // The 256-byte code holds inverted parities, so data without a set bit gives all ones.
    EXPECT_EQ((std::vector<UB>{c[0], c[1], c[2]}), (std::vector<UB>{0xff, 0xff, 0xff}));
    d[0] = 0x01;   // parity 1 at index 0: every even line parity, CP0/CP2/CP4
    nand_ecc_calc_256(d.data(), c);
    EXPECT_EQ((std::vector<UB>{c[0], c[1], c[2]}), (std::vector<UB>{0xaa, 0xaa, 0xab}));
    d[0] = 0;
    d[255] = 0x80;   // index 255: every odd line parity, CP1/CP3/CP5
    nand_ecc_calc_256(d.data(), c);
    EXPECT_EQ((std::vector<UB>{c[0], c[1], c[2]}), (std::vector<UB>{0x55, 0x55, 0x57}));
    d[255] = 0;
    d[256] = 0x01;   // the second half carries the bit: bit 1 of byte 2 set
    // The bit is at index 0 of the second half, whose 256-byte code would be aa aa ab as above.
    // This form gives the complement, 55 55 54, and bit 1 for the second half makes the last byte
    // 56.
    nand_ecc_calc_512(d.data(), c);
    EXPECT_EQ((std::vector<UB>{c[0], c[1], c[2]}), (std::vector<UB>{0x55, 0x55, 0x56}));
    // An erased sector has the code 0. The spare stores the code inverted, so the erased spare's
    // 0xff bytes already match it.
    std::vector<UB> ones(512, 0xff);
    nand_ecc_calc_512(ones.data(), c);
    EXPECT_EQ((std::vector<UB>{c[0], c[1], c[2]}), (std::vector<UB>{0, 0, 0}));

    const UB z[3] = {0, 0, 0}, one[3] = {1, 0, 0};
    UB s[2], t[2];
    nand_ecc_check_spare(z, s);
    EXPECT_EQ(s[0], 0x0a);
    EXPECT_EQ(s[1], 0xfc);
    nand_ecc_check_spare(one, s);
    EXPECT_EQ(s[0], 0x5f);
    EXPECT_EQ(s[1], 0xfd);
    // s now holds the code of {1, 0, 0} and acts as the stored one, while bad acts as data read
    // back with that bit lost. The codes differ, and the correction puts the bit back and returns
    // 1.
    UB bad[3] = {0, 0, 0};
    nand_ecc_check_spare(bad, t);
    EXPECT_EQ(nand_ecc_correct_spare(bad, s, t), 1);
    EXPECT_EQ(bad[0], 1);
    // Here a bit of the code itself is wrong, 0x4f for 0x5f; the result 2 tells this apart from a
    // repaired data bit.
    const UB hit[2] = {static_cast<UB>(s[0] ^ 0x10), s[1]};
    EXPECT_EQ(nand_ecc_correct_spare(bad, hit, s), 2);
}

TEST(NandEcc, FirmwareAndControllerCodesAgree) {
    for (unsigned seed = 0; seed < 8; seed++) {
        auto d = pattern(512, seed);
        // One byte out of the pattern for each seed; the largest index, 7 * 37 = 259, stays within
        // the 512. Driver and controller model have to agree, since codes written by one are
        // checked by the other.
        d[seed * 37] = UB(seed);
        UB a[3], b[3];
        nand_ecc_calc_512(d.data(), a);
        soc::fio_ecc_code512(d.data(), b);
        EXPECT_EQ(std::memcmp(a, b, 3), 0) << seed;
        UB x[2], y[2];
        nand_ecc_check_spare(d.data(), x);
        soc::fio_ecc_code3(d.data(), y);
        EXPECT_EQ(std::memcmp(x, y, 2), 0) << seed;
    }
}

TEST_F(Nand, SingleBitErrorIsCorrectedDoubleBitMarksTheBlock) {
    chip(large_chip);
    run_nand([](nand_dev *d, flash_ops *ops) {
        UB *buf = dram(2048), *back = dram(2048);
        auto data = pattern(2048, 9);
        std::memcpy(buf, data.data(), 2048);
        ASSERT_EQ(ops->erase(40), 0);
        ASSERT_EQ(ops->write_pages(40, 3, 1, buf, NAND_AREA_MAIN_ECC), 0);
        const uint64_t pg = 40 * 64 + 3;
        // Byte 600 is in the page's second sector, and each 512-byte sector has a code of its own
        // that can repair one bit.
        ASSERT_TRUE(soc::nand_flip_bit(pg, 600, 5));
        ASSERT_EQ(ops->read_pages(40, 3, 1, back, NAND_AREA_MAIN_ECC), 0);
        EXPECT_EQ(std::memcmp(back, data.data(), 2048), 0);
        EXPECT_EQ(soc::nand_chip_stats().ecc_corrected, 1u);
        EXPECT_EQ(ops->block_status(40), NAND_BLK_GOOD);
        // The correction changed only the data handed back, so the first flipped bit is still on
        // the chip. Byte 601 is in the same sector, which makes two errors under one code; in
        // another sector it would have been repaired like the first.
        ASSERT_TRUE(soc::nand_flip_bit(pg, 601, 1));
        EXPECT_EQ(ops->read_pages(40, 3, 1, back, NAND_AREA_MAIN_ECC), NAND_ERR_READ);
        EXPECT_EQ(ops->block_status(40), NAND_BLK_LATE_BAD);
        EXPECT_EQ(nand_bbt_lookup(40), NAND_BLK_LATE_BAD);
        (void)d;
    });
}

TEST_F(Nand, EccReadOfAPageProgrammedWithoutEccFails) {
    chip(large_chip);
    run_nand([](nand_dev *, flash_ops *ops) {
        UB *buf = dram(2048);
        auto data = pattern(2048, 4);
        std::memcpy(buf, data.data(), 2048);
        ASSERT_EQ(ops->erase(50), 0);
        ASSERT_EQ(ops->write_pages(50, 0, 1, buf, NAND_AREA_MAIN_ECC), 0);
        std::memset(buf, 0, 2048);
        // Programming only clears bits, so zeros take hold without an erase. The spare keeps the
        // code of the first data, which no longer fits.
        ASSERT_EQ(ops->program_nomark(50, 0, 1, buf, NAND_AREA_MAIN), 0);
        nand_dev *d = nand_get_dev();
        // Called below the operation table, the read gives the controller's own error; read_pages
        // turns such a failure into NAND_ERR_READ and marks the block.
        EXPECT_EQ(d->ctl.read(d, d, addr_of(d, 50, 0), 2048, buf, NAND_AREA_MAIN_ECC, 2), FIO_ERR_ECC);
        // a blank page reads as good with ECC
        EXPECT_EQ(ops->read_pages(51, 0, 2, dram(4096), NAND_AREA_MAIN_ECC), 0);
    });
}

// ---- pages, sectors, erase ----

TEST_F(Nand, ReadAcrossABlockSplitsTwoPlusOne) {
    chip(small_chip);
    std::vector<std::vector<UB>> pages;
    // Pages 254, 255 and 256, the last two of block 7 and the first of block 8, each with its own
    // pattern.
    for (uint64_t p : {uint64_t(7 * 32 + 30), uint64_t(7 * 32 + 31), uint64_t(8 * 32)}) {
        std::vector<UB> v(528, 0xff);
        auto d = pattern(512, unsigned(p));
        std::memcpy(v.data(), d.data(), 512);
        ASSERT_TRUE(soc::nand_poke(p, v.data()));
        pages.push_back(d);
    }
    run_nand([&](nand_dev *, flash_ops *ops) {
        UB *buf = dram(3 * 512);
        const uint64_t reads = soc::fio_controller_stats().by_code[FIO_NCMD_READ];
        ASSERT_EQ(ops->read_pages(7, 30, 3, buf, NAND_AREA_MAIN), 0);
        // One command takes the two pages up to the end of block 7 and a second the page in block
        // 8.
        EXPECT_EQ(soc::fio_controller_stats().by_code[FIO_NCMD_READ] - reads, 2u);
        for (int i = 0; i < 3; i++) EXPECT_EQ(std::memcmp(buf + 512 * i, pages[i].data(), 512), 0) << i;
    });
}

TEST_F(Nand, OneSectorWriteLeavesTheRestOfThePageErased) {
    chip(large_chip);
    run_nand([this](nand_dev *, flash_ops *ops) {
        UB *buf = dram(512);
        auto data = pattern(512, 1);
        std::memcpy(buf, data.data(), 512);
        ASSERT_EQ(ops->erase(60), 0);
        // Sector 2 of page 2 is bytes 1024 to 1535; the rest of the page has to stay 0xff.
        ASSERT_EQ(ops->write_sectors(60, 2, 2, 1, buf, NAND_AREA_MAIN), 0);
        auto page = peek(60 * 64 + 2);
        EXPECT_EQ(std::memcmp(page.data() + 1024, data.data(), 512), 0);
        for (size_t i = 0; i < 2048; i++)
            if (i < 1024 || i >= 1536) { ASSERT_EQ(page[i], 0xff) << i; }
        UB *back = dram(1024);
        // The two sectors read are the written one and the erased one after it.
        ASSERT_EQ(ops->read_sectors(60, 2, 2, 2, back, NAND_AREA_MAIN), 0);
        EXPECT_EQ(std::memcmp(back, data.data(), 512), 0);
        EXPECT_EQ(back[512], 0xff);
    });
}

TEST_F(Nand, ChipWithoutPowerTimesOutTheCommand) {
    chip(small_chip);
    run_nand([](nand_dev *, flash_ops *ops) {
        UB *buf = dram(512);
        std::memset(buf, 0, 512);
        // The limit is a running count of chip operations, so it is set from the present count,
        // which the start-up has already raised.
        soc::nand_chip_faults().power_cut_after = soc::nand_chip_stats().ops + 1;
        // The command does not complete, hence the driver error; NAND_ERR_PROGRAM is for a chip
        // that reports a failed program.
        EXPECT_EQ(ops->write_pages(30, 0, 1, buf, NAND_AREA_MAIN), NAND_ERR_DRIVER);
        EXPECT_FALSE(soc::nand_powered());
        EXPECT_FALSE(soc::gpio_pin_level(FIO_NAND_WP_PIN));   // low again after the time-out
    });
    const std::string o = out();
    EXPECT_NE(o.find("nand_zelq_request twai_flg failed"), std::string::npos);
    EXPECT_NE(o.find("command 0xf(0xe:read, 0xf:write)"), std::string::npos);
}

TEST_F(Nand, EraseFailureMarksTheBlock) {
    chip(small_chip);
    run_nand([](nand_dev *, flash_ops *ops) {
        soc::nand_chip_faults().erase_fail_blocks = {77};
        EXPECT_EQ(ops->erase(77), NAND_ERR_ERASE);
        EXPECT_EQ(ops->block_status(77), NAND_BLK_LATE_BAD);
        // The state must be the same when asked for by this second route.
        EXPECT_EQ(slcnand_raw_block_status(77), NAND_BLK_LATE_BAD);
        soc::nand_chip_faults().program_fail_blocks = {78};
        UB *buf = dram(512);
        EXPECT_EQ(ops->write_pages(78, 0, 1, buf, NAND_AREA_MAIN), NAND_ERR_PROGRAM);
        EXPECT_EQ(ops->block_status(78), NAND_BLK_LATE_BAD);
    });
}

TEST_F(Nand, SuspensionKeepsOtherTasksWaitingAndNamesTheOwner) {
    chip(small_chip);
    run_nand([this](nand_dev *, flash_ops *ops) {
        ID me = 0;
        get_tid(&me);
        // The refusal message checked at the end has to contain this name.
        task_name_set(me, "owner_task");
        ASSERT_EQ(ops->svc_suspend(me), 0);
        ASSERT_EQ(ops->svc_suspend(me), 0);   // counted
        UW done_at = 0;
        int other_result = 0;
        ID other = spawn(5, [&] {
            ID t = 0;
            get_tid(&t);
            // Another task's suspension is refused at once with -1, whereas its read below waits
            // for the owner to let go.
            other_result = ops->svc_suspend(t);
            ops->read_pages(1, 0, 1, dram(32), NAND_AREA_SPARE);
            done_at = coretest::now_ms();
        });
        ASSERT_GT(other, 0);
        // The delay lets the other task run as far as its waiting read.
        dly_tsk(50);
        EXPECT_EQ(other_result, -1);
        EXPECT_EQ(done_at, 0u);   // still waiting
        EXPECT_EQ(ops->read_pages(2, 0, 1, dram(32), NAND_AREA_SPARE), 0);   // the owner passes
        EXPECT_EQ(ops->svc_resume(me), 0);
        dly_tsk(50);
        EXPECT_EQ(done_at, 0u);   // one suspension left
        const UW t0 = coretest::now_ms();
        EXPECT_EQ(ops->svc_resume(me), 0);
        dly_tsk(50);
        // This also fails if the read never finished: done_at would still be 0, and t0 lies after
        // two delays of 50 ms.
        EXPECT_GE(done_at, t0);
    });
    EXPECT_NE(out().find("slcnand_svc_suspend failed: service has been suspended for owner_task!"), std::string::npos);
}

// ---- bad-block table ----

// A stored copy: the complemented table in the main area, pattern and version in the spare.
void put_copy(const soc::nand_geometry &g, uint32_t block, const char *pat, UB version,
              const std::vector<std::pair<uint32_t, UB>> &codes)
{
    std::vector<UB> page(g.page_total(), 0xff);
    // Two bits a block, four blocks to a byte: 2048 blocks take 512 bytes, which is one page of
    // small_chip.
    std::vector<UB> table(g.blocks / 4, 0);
    // Block 7 with code 1 goes to byte 1, shifted by 6, giving 0x40; the page then holds its
    // complement, 0xbf.
    for (auto [b, c] : codes) table[b / 4] |= UB(c << (2 * (b % 4)));
    for (size_t i = 0; i < table.size() && i < g.page; i++) page[i] = UB(~table[i]);
    UB code[3];
    // The code is taken over the complemented table as it lies in the page, and is itself stored
    // inverted in spare bytes 6 to 8. It must come after the table is filled in, or an ECC read of
    // the copy would not match.
    soc::fio_ecc_code512(page.data(), code);
    for (int i = 0; i < 3; i++) page[g.page + 6 + i] = UB(~code[i]);
    std::memcpy(page.data() + g.page + 1, pat, 4);
    page[g.page + 13] = version;
    soc::nand_poke(uint64_t(block) * g.ppb, page.data());
}

TEST_F(Nand, FirstQueryWithoutTableScansAndWritesNothing) {
    chip(small_chip, {12, 300});
    run_nand([](nand_dev *, flash_ops *ops) {
        // The table is there although the chip holds no copy: it was built in memory from the
        // blocks' markers.
        EXPECT_EQ(nand_has_bbt(), 1);
        EXPECT_EQ(soc::nand_chip_stats().programs, 0u);
        EXPECT_EQ(soc::nand_chip_stats().erases, 0u);
        EXPECT_EQ(ops->block_status(12), NAND_BLK_INITIAL_BAD);
        EXPECT_EQ(ops->block_status(13), NAND_BLK_GOOD);
        UW m, s;
        nand_bbt_copies(&m, &s, nullptr, nullptr);
        // This value means that no copy has a block on the chip yet.
        EXPECT_EQ(m, 0xffffffffu);
        // the first update writes both copies at the end of the chip
        ASSERT_EQ(nand_update_bbt(1, 14, 2), 0);
        nand_bbt_copies(&m, &s, nullptr, nullptr);
        EXPECT_EQ(m, 2047u);
        EXPECT_EQ(s, 2046u);
        EXPECT_EQ(nand_bbt_verify(), -1);   // block 14 was recorded, its markers say good
    });
    const std::string o = out();
    EXPECT_NE(o.find("Initial bad block found at 12."), std::string::npos);
    EXPECT_NE(o.find("BBT is inconsistency!!"), std::string::npos);
}

TEST_F(Nand, DifferentVersionsReadMainAndRewriteTheMirror) {
    chip(small_chip);
    put_copy(small_chip, 2047, "Bbt0", 5, {{7, 1}});
    // The mirror has the higher version but knows nothing of block 7, so the answer for that block
    // shows which copy was read.
    put_copy(small_chip, 2046, "1tbB", 7, {});
    run_nand([](nand_dev *, flash_ops *ops) {
        EXPECT_EQ(nand_has_bbt(), 1);
        EXPECT_EQ(ops->block_status(7), NAND_BLK_LATE_BAD);
        UW m, s;
        UB mv, sv;
        nand_bbt_copies(&m, &s, &mv, &sv);
        EXPECT_EQ(m, 2047u);
        EXPECT_EQ(s, 2046u);
        EXPECT_EQ(mv, 5);
        EXPECT_EQ(sv, 5);
        // The single erase is the mirror's, which now carries version 5; the main copy stays as it
        // was.
        EXPECT_EQ(soc::nand_chip_stats().erases, 1u);
    });
    auto mirror = peek(2046 * 32);
    EXPECT_EQ(mirror[512 + 13], 5);
    EXPECT_EQ(std::memcmp(mirror.data() + 513, "1tbB", 4), 0);
    EXPECT_EQ(mirror[1], UB(~0x40));   // block 7 late bad in the stored copy
}

TEST_F(Nand, LastBlockFactoryBadMovesTheTableDown) {
    chip(small_chip, {2047});
    run_nand([](nand_dev *, flash_ops *) {
        ASSERT_EQ(nand_update_bbt(1, 100, 2), 0);
        UW m, s;
        nand_bbt_copies(&m, &s, nullptr, nullptr);
        // Both copies move down by one block, as 2047 cannot take the main one.
        EXPECT_EQ(m, 2046u);
        EXPECT_EQ(s, 2045u);
        EXPECT_EQ(nand_bbt_list(), 0);
        // forgotten and built again from the markers: block 100 has none
        ASSERT_EQ(nand_bbt_rebuild(), 0);
        EXPECT_EQ(nand_bbt_lookup(100), NAND_BLK_GOOD);
        // The factory mark is on the chip itself, so it outlives the forgotten table, unlike the
        // entry for block 100.
        EXPECT_EQ(nand_bbt_lookup(2047), NAND_BLK_INITIAL_BAD);
        EXPECT_EQ(nand_bbt_verify(), 0);
    });
    const std::string o = out();
    EXPECT_NE(o.find("Bad block found at 100."), std::string::npos);
    EXPECT_NE(o.find("BBT matched!!"), std::string::npos);
}

TEST_F(Nand, CopyWriterPassesOverLateBadAndBlocksThatWillNotErase) {
    chip(small_chip);
    run_nand([](nand_dev *, flash_ops *ops) {
        ASSERT_EQ(ops->mark_bad0(2047), 0);           // late bad by its markers
        soc::nand_chip_faults().erase_fail_blocks = {2046};
        ASSERT_EQ(nand_bbt_rebuild(), 0);
        UW m, s;
        nand_bbt_copies(&m, &s, nullptr, nullptr);
        // 2047 is passed over for its mark and 2046 for its failed erase, which leaves 2045 and
        // 2044.
        EXPECT_EQ(m, 2045u);
        EXPECT_EQ(s, 2044u);
        // The failed erase is recorded as well, so the block is known as bad from then on.
        EXPECT_EQ(nand_bbt_lookup(2046), NAND_BLK_LATE_BAD);
    });
    EXPECT_NE(out().find("erase failed. <block 2046>."), std::string::npos);
}

TEST_F(Nand, AllCandidateBlocksBad) {
    std::vector<uint32_t> bad;
    // Blocks 1920 to 2047. The search for a place does not go on below them, so the update fails
    // although block 1919 is good.
    for (uint32_t b = 2048 - 128; b < 2048; b++) bad.push_back(b);
    chip(small_chip, bad);
    run_nand([](nand_dev *, flash_ops *) { EXPECT_EQ(nand_update_bbt(1, 5, 2), -1); });
    EXPECT_NE(out().find("No space left to write bad block table."), std::string::npos);
}

TEST_F(Nand, ChipsAboveTheTableSizeAnswerFromTheMarkers) {
    chip(geo(0xecd35195, 2048, 8192, 2), {16000});
    run_nand([](nand_dev *d, flash_ops *ops) {
        EXPECT_EQ(d->total_blocks, 16384u);
        EXPECT_EQ(nand_has_bbt(), 0);
        // Block numbers run on through the banks: 16000 is block 7808 of the second one.
        EXPECT_EQ(ops->block_status(16000), NAND_BLK_INITIAL_BAD);
        EXPECT_EQ(ops->block_status(15000), NAND_BLK_GOOD);
        EXPECT_EQ(nand_update_bbt(1, 16001, 2), -1);
        EXPECT_EQ(nand_update_bbt(1, 5, 2), -1);   // no table to keep on such a chip
        EXPECT_EQ(soc::nand_chip_stats().programs, 0u);
    });
}

// ---- flusher ----

TEST_F(Nand, FlusherCallsDirtyDrivesAfterASecond) {
    // Static, because the callback below has no captures and could not reach locals of the test.
    static int calls = 0, flag = -1;
    static UW called_at = 0;
    start([] {
        ASSERT_EQ(flusher_init(), 0);
        flusher_set_callback(0, [](int from_irq) {
            calls++;
            flag = from_irq;
            called_at = coretest::now_ms();
        });
        dly_tsk(100);
        const UW t0 = coretest::now_ms();
        flusher_mark_dirty(0, 0);
        flusher_mark_dirty(3, 0);
        flusher_mark_dirty(3, 1);   // cleared again: never flushed
        dly_tsk(1000);
        EXPECT_EQ(calls, 0);
        dly_tsk(1100);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(flag, 1);
        // The flush has to come more than one second and at most 2001 ms after the mark.
        EXPECT_GT(called_at - t0, 1000u);
        EXPECT_LE(called_at - t0, 2001u);
        // One mark gives one call: with no new mark the drive is not flushed again.
        dly_tsk(3000);
        EXPECT_EQ(calls, 1);
    });
    // The delays in the body add up to 5200 ms, well inside this limit.
    run_ms(10000);
}

}  // namespace
