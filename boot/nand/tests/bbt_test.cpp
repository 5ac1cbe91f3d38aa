// The bad-block table on the board's NAND chip: its copies, the reconcile cases, updates, the
// limits of its search and of its range, and its return after a whole-device erase.
#include <cstring>
#include <string>
#include <vector>

#include "nand_board.h"
#include "soc/nand.h"

namespace {

class Bbt : public NandBoard {
protected:
    static constexpr uint32_t top = 2047;

    // Page 0's spare of a block as the cells hold it.
    static std::vector<uint8_t> spare0(uint32_t block) {
        std::vector<uint8_t> cells(2048 + 64);
        EXPECT_TRUE(soc::nand_peek(uint64_t(block) * 64, cells.data()));
        return std::vector<uint8_t>(cells.begin() + 2048, cells.end());
    }
    static std::string pattern_at(uint32_t block) {
        const std::vector<uint8_t> s = spare0(block);
        return std::string(s.begin() + 1, s.begin() + 5);
    }
    static int version_at(uint32_t block) { return spare0(block)[13]; }

    // A fresh start of the boot loader: nothing known, the copies looked for at the first question.
    int reopen() {
        int r = -9;
        nand_bbt_forget();
        EXPECT_EQ(run([&] { r = nand_has_bbt(); }).status, 0);
        return r;
    }
};

TEST_F(Bbt, ScanWritesBothCopiesBelowAFactoryBadTop) {
    ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(large_row(), 1), {7, top}));
    int has = -9, scan = -9;
    ASSERT_EQ(run([&] {
                  bring_up();
                  has = nand_has_bbt();
                  nand_bbt_forget();
                  scan = nand_scan_bbt();
              }).status,
              0);
    EXPECT_EQ(has, 0);   // a fresh chip has no table
    EXPECT_EQ(scan, 0);
    EXPECT_EQ(bbt_main_descr.block, int(top - 1));
    EXPECT_EQ(bbt_mirror_descr.block, int(top - 2));
    EXPECT_EQ(pattern_at(top - 1), "Bbt0");
    EXPECT_EQ(pattern_at(top - 2), "1tbB");
    EXPECT_EQ(version_at(top - 1), 1);
    EXPECT_EQ(version_at(top - 2), 1);
    const std::string out = console->take_output();
    EXPECT_NE(out.find("Scanning device for bad blocks\r\nInitial bad block found at 7\r\n"
                       "Initial bad block found at 2047\r\n"),
              std::string::npos)
        << out;
    // Page 0: the complemented table (factory bad 00, good 11), the rest erased.
    std::vector<uint8_t> cells(2048 + 64);
    ASSERT_TRUE(soc::nand_peek(uint64_t(top - 1) * 64, cells.data()));
    EXPECT_EQ(cells[1], 0x3f);    // blocks 4-7: 7 factory bad
    EXPECT_EQ(cells[511], 0x3f);  // blocks 2044-2047: 2047 factory bad
    EXPECT_EQ(cells[0], 0xff);
    EXPECT_EQ(cells[512], 0xff);
    EXPECT_EQ(nand_isbad_bbt(7), 1);
    EXPECT_EQ(nand_isbad_bbt(8), 0);
    EXPECT_EQ(reopen(), 1);
    EXPECT_EQ(nand_isbad_bbt(7), 1);
}

TEST_F(Bbt, ReconcileCases) {
    ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(large_row(), 1), {100}));
    ASSERT_EQ(run([] {
                  bring_up();
                  nand_scan_bbt();
              }).status,
              0);
    const uint32_t main_b = top, mirror_b = top - 1;
    ASSERT_EQ(bbt_main_descr.block, int(main_b));
    const uint64_t erases0 = soc::nand_chip_stats().erases;
    // Both present, same version: loaded, nothing written.
    EXPECT_EQ(reopen(), 1);
    EXPECT_EQ(soc::nand_chip_stats().erases, erases0);
    EXPECT_EQ(nand_isbad_bbt(100), 1);

    // Only the main copy: the mirror is written again with its version.
    ASSERT_EQ(run([&] { nand_erase_block(mirror_b); }).status, 0);
    EXPECT_EQ(reopen(), 1);
    EXPECT_EQ(pattern_at(mirror_b), "1tbB");
    EXPECT_EQ(version_at(mirror_b), 1);

    // Only the mirror, with a version of its own: the main copy takes its version and contents.
    bbt_mirror_descr.version = 9;
    ASSERT_EQ(run([&] {
                  write_bbt(&bbt_mirror_descr, &bbt_main_descr);
                  nand_erase_block(main_b);
              }).status,
              0);
    EXPECT_EQ(reopen(), 1);
    EXPECT_EQ(pattern_at(main_b), "Bbt0");
    EXPECT_EQ(version_at(main_b), 9);
    EXPECT_EQ(nand_isbad_bbt(100), 1);

    // Main 5, mirror 7: the main copy wins and the mirror is rewritten with 5.
    bbt_main_descr.version = 5;
    bbt_mirror_descr.version = 7;
    ASSERT_EQ(run([&] {
                  write_bbt(&bbt_main_descr, &bbt_mirror_descr);
                  write_bbt(&bbt_mirror_descr, &bbt_main_descr);
              }).status,
              0);
    EXPECT_EQ(reopen(), 1);
    EXPECT_EQ(version_at(main_b), 5);
    EXPECT_EQ(version_at(mirror_b), 5);

    // Neither: no table, the spare test answers.
    int erased = -9;
    ASSERT_EQ(run([&] { erased = nand_erase_bbt(); }).status, 0);
    EXPECT_EQ(erased, 0);
    EXPECT_EQ(reopen(), 0);
    EXPECT_EQ(nand_is_bad_block(100), 1);
}

TEST_F(Bbt, MarkAndClearRaiseTheVersionsByTwo) {
    ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(large_row(), 1)));
    int r[2] = {-9, -9}, marked = -9;
    ASSERT_EQ(run([&] {
                  bring_up();
                  nand_scan_bbt();
                  r[0] = nand_update_bbt(50, 0, 2);
                  marked = nand_isbad_bbt(50);
                  r[1] = nand_update_bbt(0, 50, 0);
              }).status,
              0);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(marked, 2);   // late developed
    EXPECT_EQ(nand_isbad_bbt(50), 0);
    EXPECT_EQ(version_at(top), 3);
    EXPECT_EQ(version_at(top - 1), 3);
    EXPECT_EQ(reopen(), 1);
    EXPECT_EQ(bbt_main_descr.version, 3);
}

TEST_F(Bbt, NoSpaceWhenEveryCandidateIsFactoryBad) {
    std::vector<uint32_t> bad;
    for (uint32_t b = top - 127; b <= top; b++) bad.push_back(b);
    ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(large_row(), 1), bad));
    int rc = -9;
    ASSERT_EQ(run([&] {
                  bring_up();
                  rc = nand_scan_bbt();
              }).status,
              0);
    EXPECT_EQ(rc, -1);
    EXPECT_NE(console->take_output().find("No space left to write bad block table\n"), std::string::npos);
    EXPECT_EQ(BBT_EXIST, 1);   // the table in memory is used all the same
    EXPECT_EQ(nand_isbad_bbt(top), 1);
}

// A part of two chips with 8192 blocks each: the table covers the first; blocks of the second are
// answered by their spare test and never written into the table.
TEST_F(Bbt, BlocksBeyondTheTableUseTheSpareTest) {
    const nand_chip_rec &k9wag08 = *G_nand_db[26];
    ASSERT_EQ(k9wag08.blocks_per_bank, 8192u);
    ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(k9wag08, 2), {8200}));
    int answers[3] = {-9, -9, -9}, update = -9;
    std::vector<uint8_t> before(bbt, bbt + BBT_BYTES);
    ASSERT_EQ(run([&] {
                  bring_up();
                  BBT_EXIST = 1;   // a table in use: all of bank 0 good
                  answers[0] = nand_isbad_bbt(8200);
                  answers[1] = nand_isbad_bbt(8201);
                  update = nand_update_bbt(8201, 0, 2);
                  answers[2] = nand_is_bad_block(8200);
              }).status,
              0);
    EXPECT_EQ(g_flnand.banks, 2u);
    EXPECT_EQ(answers[0], 1);
    EXPECT_EQ(answers[1], 0);
    EXPECT_EQ(answers[2], 1);
    EXPECT_EQ(update, 0);
    EXPECT_EQ(std::vector<uint8_t>(bbt, bbt + BBT_BYTES), before);
}

// A whole-device erase takes the copies with it; the table in memory writes them back.
TEST_F(Bbt, CopiesComeBackAfterAWholeDeviceErase) {
    ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(large_row(), 1), {33}));
    int restored = -9;
    ASSERT_EQ(run([&] {
                  bring_up();
                  nand_scan_bbt();
                  for (uint32_t b = 0; b <= top; b++)
                      if (nand_is_bad_block(b) != 1) nand_erase_block(b);
                  restored = nand_restore_bbt();
              }).status,
              0);
    EXPECT_EQ(restored, 0);
    EXPECT_EQ(reopen(), 1);
    EXPECT_EQ(nand_isbad_bbt(33), 1);
    EXPECT_EQ(pattern_at(top), "Bbt0");
    EXPECT_EQ(pattern_at(top - 1), "1tbB");
}

// The image tool reads what the driver left: the copies, a factory and a late bad block, and the
// one sector whose cells rotted after it was programmed.
TEST_F(Bbt, TheImageToolShowsWhatTheDriverLeft) {
    ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(large_row(), 1), {12}));
    std::vector<uint8_t> data(2 * 2048);
    uint32_t x = 12345;
    for (uint8_t &b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    const uint8_t *src = in_dram(0, data);
    int prog = -9;
    ASSERT_EQ(run([&] {
                  bring_up();
                  nand_scan_bbt();
                  prog = nand_prog_pages(40, 0, 2, src);
              }).status,
              0);
    ASSERT_EQ(prog, 0);
    // Late developed: marker 0 in the spares of pages 2 and 3, then recorded in the table.
    std::vector<uint8_t> cells(2048 + 64);
    for (uint32_t p = 2; p < 4; p++) {
        ASSERT_TRUE(soc::nand_peek(uint64_t(41) * 64 + p, cells.data()));
        cells[2048] = 0;
        ASSERT_TRUE(soc::nand_poke(uint64_t(41) * 64 + p, cells.data()));
    }
    ASSERT_EQ(run([] { nand_update_bbt(41, 0, 2); }).status, 0);
    ASSERT_TRUE(soc::nand_flip_bit(uint64_t(40) * 64 + 1, 1000, 2));
    const std::string cmd = std::string(MKNAND_PATH) + " --info " + dir_ + "/nand0.img 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_NE(out.find("chip: id adda1095, 2048+64 bytes per page, 64 pages per block, 2048 blocks, 1 bank\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("bad blocks: 12 (factory), 41 (late)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("main copy at block 2047, version 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mirror copy at block 2046, version 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ECC: 4 pages carry a code, 1 sectors disagree with their data\n"), std::string::npos) << out;
}

}  // namespace
