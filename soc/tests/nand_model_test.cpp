// The NAND chip model: cells, partial-program counts, write protect, faults and power cuts, and
// what reaches the image file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "soc/gpio.h"
#include "soc/nand.h"
#include "soc/nand_chip.h"
#include "zq4/regs/fio.h"
#include "testsupport/temp_dir.h"

namespace {

class NandModel : public board_test {
protected:
    testsupport::temp_dir tmp{"nandmodel"};
    std::string dir = tmp.path(), img;
    soc::nand_geometry g;
    void SetUp() override {
        board_test::SetUp();
        img = dir + "/n.img";
        ASSERT_TRUE(soc::nand_make_image(img, g, {4}));
        ASSERT_EQ(soc::nand_attach(img), "");
        soc::gpio_set_input(FIO_NAND_WP_PIN, true);   // write enabled
    }
    std::vector<uint8_t> page(uint64_t p) {
        std::vector<uint8_t> v(g.page_total());
        EXPECT_TRUE(soc::nand_peek(p, v.data()));
        return v;
    }
};

TEST_F(NandModel, ProgramAndsEraseSetsAndProgramsAreCounted) {
    EXPECT_EQ(page(0)[0], 0xff);
    EXPECT_EQ(page(4 * 32)[512 + 5], 0x00);   // factory-bad marker
    const uint8_t a[2] = {0xf0, 0x3c}, b[2] = {0x0f, 0xff};
    EXPECT_EQ(soc::nandchip::program(40, 0, a, 2) & (NAND_ST_FAIL | NAND_ST_READY | NAND_ST_NOT_WP), NAND_ST_READY | NAND_ST_NOT_WP);
    soc::nandchip::program(40, 0, b, 2);
    EXPECT_EQ(page(40)[0], 0x00);
    EXPECT_EQ(page(40)[1], 0x3c);
    for (int i = 0; i < 3; i++) soc::nandchip::program(40, 10, b, 1);
    EXPECT_EQ(soc::nand_page_programs(40), 5u);
    EXPECT_EQ(soc::nand_chip_stats().nop_warnings, 1u);
    soc::nandchip::erase(1);
    EXPECT_EQ(page(40)[0], 0xff);
    EXPECT_EQ(soc::nand_page_programs(40), 0u);
    // kept in the file
    soc::nandchip::program(41, 3, a, 1);
    ASSERT_EQ(soc::nand_attach(img), "");
    EXPECT_EQ(page(41)[3], 0xf0);
}

TEST_F(NandModel, WriteProtectLowIgnoresAlterations) {
    soc::gpio_set_input(FIO_NAND_WP_PIN, false);
    const uint8_t z = 0;
    EXPECT_EQ(soc::nandchip::program(50, 0, &z, 1), NAND_ST_READY);
    EXPECT_EQ(soc::nandchip::erase(4), NAND_ST_READY);
    EXPECT_EQ(soc::nandchip::copyback(4 * 32, 60), NAND_ST_READY);
    EXPECT_EQ(page(50)[0], 0xff);
    EXPECT_EQ(page(4 * 32)[512 + 5], 0x00);
    EXPECT_EQ(soc::nand_chip_stats().wp_violations, 3u);
}

TEST_F(NandModel, FailuresAndStuckBlocks) {
    auto &f = soc::nand_chip_faults();
    f.erase_fail_blocks = {7};
    f.stuck_blocks = {8};
    f.program_fail_blocks = {9};
    const uint8_t z = 0;
    soc::nandchip::program(7 * 32, 0, &z, 1);
    soc::nandchip::program(8 * 32, 0, &z, 1);
    EXPECT_TRUE(soc::nandchip::erase(7) & NAND_ST_FAIL);
    EXPECT_EQ(page(7 * 32)[0], 0x00);
    EXPECT_FALSE(soc::nandchip::erase(8) & NAND_ST_FAIL);
    EXPECT_EQ(page(8 * 32)[0], 0x00);
    EXPECT_TRUE(soc::nandchip::program(9 * 32, 0, &z, 1) & NAND_ST_FAIL);
    EXPECT_TRUE(soc::nandchip::status() & NAND_ST_FAIL);
    f.fail_op = soc::nand_chip_stats().ops + 1;
    EXPECT_TRUE(soc::nandchip::program(100, 0, &z, 1) & NAND_ST_FAIL);
    EXPECT_FALSE(soc::nandchip::program(101, 0, &z, 1) & NAND_ST_FAIL);
}

TEST_F(NandModel, PowerCutTearsThePageOrHalfTheErase) {
    auto &f = soc::nand_chip_faults();
    std::vector<uint8_t> zeros(512, 0);
    f.power_cut_after = soc::nand_chip_stats().ops + 1;
    soc::nandchip::program(200, 0, zeros.data(), 512);
    EXPECT_FALSE(soc::nand_powered());
    auto p = page(200);
    int programmed = 0;
    for (int i = 0; i < 512; i++) programmed += p[i] == 0;
    EXPECT_GT(programmed, 0);
    EXPECT_LT(programmed, 512);   // a torn page: some bits made it
    soc::nand_power_on();
    for (uint64_t q = 10 * 32; q < 11 * 32; q++) soc::nandchip::program(q, 0, zeros.data(), 1);
    f.power_cut_after = soc::nand_chip_stats().ops + 1;
    f.tear = soc::nand_tear::half_erase;
    soc::nandchip::erase(10);
    EXPECT_EQ(page(10 * 32)[0], 0xff);
    EXPECT_EQ(page(10 * 32 + 15)[0], 0xff);
    EXPECT_EQ(page(10 * 32 + 16)[0], 0x00);
    ASSERT_EQ(soc::nand_attach(img), "");   // what the file kept
    EXPECT_EQ(page(10 * 32 + 16)[0], 0x00);
    EXPECT_EQ(page(10 * 32)[0], 0xff);
}

// A run of pages programmed in one access: a cut in its second page leaves the first whole,
// the second torn and the rest untouched, and tells the harness once the operation is over.
TEST_F(NandModel, PowerCutInARunStopsAtTheTornPageAndCallsTheHarness) {
    auto &f = soc::nand_chip_faults();
    int told = 0;
    f.on_power_cut = [&] { told++; };
    std::vector<uint8_t> imgs(4 * g.page_total(), 0);
    f.power_cut_after = soc::nand_chip_stats().ops + 2;
    soc::nandchip::program_pages(300, 4, 0, g.page, imgs.data());
    EXPECT_FALSE(soc::nand_powered());
    EXPECT_EQ(told, 0) << "not from inside the operation";
    soc::advance(1);
    EXPECT_EQ(told, 1);
    int torn = 0;
    for (uint32_t i = 0; i < g.page; i++) torn += page(301)[i] == 0;
    for (uint32_t i = 0; i < g.page; i++) ASSERT_EQ(page(300)[i], 0x00) << i;
    EXPECT_GT(torn, 0);
    EXPECT_LT(torn, int(g.page));
    for (uint32_t i = 0; i < g.page_total(); i++) ASSERT_EQ(page(302)[i], 0xff) << i;
    EXPECT_EQ(soc::nand_page_programs(302), 0u);
    EXPECT_EQ(soc::nand_chip_stats().programs, 2u);
}

// A dead block refuses every program and keeps its cells; read disturb flips bits of the main
// area that the controller reads, never the cells, at about the rate asked and the same way
// every run.
TEST_F(NandModel, DeadBlocksAndReadFlips) {
    soc::nand_chip_faults().dead_blocks = {12};
    const uint8_t z = 0;
    EXPECT_TRUE(soc::nandchip::program(12 * 32 + 3, 0, &z, 1) & NAND_ST_FAIL);
    EXPECT_EQ(page(12 * 32 + 3)[0], 0xff);
    auto flips_over = [&](uint32_t seed) {
        soc::nand_faults &f = soc::nand_chip_faults();
        f.read_flip_rate = 1e-4;
        f.flip_seed = seed;
        std::vector<uint8_t> buf(64 * g.page_total());
        std::vector<uint32_t> where;
        for (int r = 0; r < 10; r++) {
            EXPECT_TRUE(soc::nandchip::read_pages(64, 64, buf.data()));
            for (uint32_t p = 0; p < 64; p++)
                for (uint32_t i = 0; i < g.page_total(); i++) {
                    const uint8_t b = buf[p * g.page_total() + i];
                    if (b == 0xff) continue;
                    EXPECT_LT(i, g.page) << "a flip in the spare";
                    where.push_back(p * g.page_total() + i);
                }
        }
        f.read_flip_rate = 0;
        return where;
    };
    const auto a = flips_over(3);
    const uint64_t bits = 10ull * 64 * g.page * 8;
    EXPECT_GT(a.size(), bits * 1e-4 / 2);
    EXPECT_LT(a.size(), bits * 1e-4 * 2);
    EXPECT_EQ(page(64)[0], 0xff) << "the cells keep their value";
    ASSERT_EQ(soc::nand_attach(img), "");
    EXPECT_EQ(flips_over(3), a) << "a seed repeats its flips";
}

// Erased cells the file holds as holes are read without the file; an erase gives the file its
// holes back; blocks here are not whole file-system blocks, so erases and programs share them.
TEST_F(NandModel, ErasedBlocksAreHolesOfTheFileAndReadAsTheCellsHoldThem) {
    auto allocated = [&] {
        struct stat st;
        EXPECT_EQ(stat(img.c_str(), &st), 0);
        return uint64_t(st.st_blocks) * 512;
    };
    const uint64_t fresh = allocated();
    std::vector<uint8_t> data(g.page);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + 1);
    for (uint64_t p = 32; p < 96; p++) soc::nandchip::program(p, 0, data.data(), g.page);   // blocks 1 and 2
    EXPECT_GE(allocated(), fresh + 2 * 32 * g.page);
    soc::nandchip::erase(1);
    // the last page of block 1 and the first of block 2 share a file-system block
    EXPECT_EQ(page(63), std::vector<uint8_t>(g.page_total(), 0xff));
    const std::vector<uint8_t> first = page(64);
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + g.page), data);
    soc::nandchip::erase(2);
    // holes again, but for the three file-system blocks the two share with their neighbours
    // and with each other (zeroed)
    EXPECT_LE(allocated(), fresh + 3 * 4096) << "the erased blocks are holes of the file again";
    // a run of spares across erased and programmed pages, and the main areas of a long run
    const uint8_t user[4] = {0x12, 0x34, 0x56, 0x78};
    soc::nandchip::program(70, g.page, user, 4);
    soc::nandchip::program(75, 5, user, 4);
    std::vector<uint8_t> run(16 * size_t(g.page_total()));
    ASSERT_TRUE(soc::nandchip::read_pages(64, 16, run.data(), false));
    for (uint32_t p = 0; p < 16; p++)
        for (uint32_t i = 0; i < g.spare; i++)
            EXPECT_EQ(run[p * g.page_total() + g.page + i], p == 6 && i < 4 ? user[i] : 0xff) << p << " " << i;
    ASSERT_TRUE(soc::nandchip::read_pages(64, 16, run.data()));
    EXPECT_EQ(run[11 * g.page_total() + 5], 0x12);
    EXPECT_EQ(run[11 * g.page_total() + 9], 0xff);
    // what another program writes into the image is read once the chip is attached again
    const int fd = open(img.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const uint8_t stored = 0xff;   // cells are stored complemented: 0x00
    EXPECT_EQ(pwrite(fd, &stored, 1, off_t(500 * g.page_total() + 9)), 1);
    close(fd);
    ASSERT_EQ(soc::nand_attach(img), "");
    EXPECT_EQ(page(500)[9], 0x00);
    EXPECT_EQ(page(500)[8], 0xff);
}

TEST(NandModelEcc, BlankAndZeroSectorsShareTheirStoredCode) {
    std::vector<uint8_t> ff(512, 0xff), zero(512, 0);
    uint8_t a[3], b[3];
    soc::fio_ecc_code512(ff.data(), a);
    soc::fio_ecc_code512(zero.data(), b);
    EXPECT_EQ(a[0] | a[1] | a[2], 0);
    EXPECT_EQ(b[0] | b[1] | b[2], 0);
}

}  // namespace
