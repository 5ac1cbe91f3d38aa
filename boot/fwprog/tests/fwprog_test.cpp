// The flash programmer on the simulated board: a programmer file built by the image tools runs
// from 0xc0100000 over a blank or used chip; the result record, the console report and the
// records it leaves in the ptb partition (read back here from their byte tables), bad blocks of
// every kind, the media layout's limits and the header faults.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boot/nand_bbt.h"
#include "boot/sdmmc.h"
#include "boot/smedia.h"
#include "soc/sd.h"
#include "fwprog_board.h"

namespace {

using bytes = std::vector<uint8_t>;

class FwProg : public FwProgBoard {
protected:
    void blank_chip(const std::vector<uint32_t> &factory_bad = {}) {
        ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(large_row(), 1), factory_bad));
    }
    // bst, bld, pri of these data lengths.
    bytes three_images(uint32_t bld_len = 100 * 1024, uint32_t pri_len = 300 * 1024) {
        bytes bst;
        EXPECT_EQ(mkfw::make_bootstrap(1, bst), "");
        bld = image_of(data_of(bld_len, 3));
        pri = image_of(data_of(pri_len, 9));
        return programmer({{"bst", image_of(bst)}, {"bld", bld}, {"pri", pri}});
    }
    static std::string hex8(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08x", v);
        return b;
    }
    static std::string after(const std::string &out, const std::string &from) {
        const size_t at = out.find(from);
        return at == std::string::npos ? std::string("<missing: ") + from + ">" : out.substr(at);
    }
    // The data of partition range [block, ...) as the cells hold it.
    static bool holds(uint32_t block, const bytes &image) {
        const bytes got = area(block, 0, uint32_t(image.size() - 256 < BLOCK ? image.size() - 256 : BLOCK));
        return std::memcmp(got.data(), image.data() + 256, got.size()) == 0;
    }
    bytes bld, pri;
};

TEST_F(FwProg, BlankChipResultRecordReportAndRecords) {
    blank_chip();
    const bytes file = three_images();
    const std::string out = run_file(file);

    EXPECT_EQ(result(0), FLPROG_RESULT_MAGIC);
    EXPECT_EQ(result(1), 0u);
    const uint32_t bst_len = 2048 + 256;
    EXPECT_EQ(result(2), bst_len);
    EXPECT_EQ(result(3), 0u);
    EXPECT_EQ(result(4), uint32_t(bld.size()));
    EXPECT_EQ(result(7), uint32_t(pri.size()));
    for (int w : {5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}) EXPECT_EQ(result(w), 0u) << w;

    // The banner, one partition's part and the report, line by line.
    EXPECT_EQ(out.rfind("\033[4l\r\n\r\n------------------------------------------------------\r\n", 0), 0u) << out;
    const std::string bld_part = "\r\nbld code found in firmware!\r\n"
                                 "\tcrc32:\t\t0x" + hex8(word(bld, 0)) + "\r\n"
                                 "\tver_num:\t1.2\r\n"
                                 "\tver_date:\t2026/12/27\r\n"
                                 "\timg_len:\t102400\r\n"
                                 "\tmem_addr:\t0xc0100000\r\n"
                                 "\tflag:\t\t0x00000000\r\n"
                                 "\tmagic:\t\t0xa324eb90\r\n"
                                 "program bld to NAND flash ...\r\n"
                                 "verifying image crc ... done\r\n"
                                 "progress: 100%\r"
                                 "\r\nprogram ok\r\n";
    EXPECT_NE(out.find(bld_part), std::string::npos) << out;
    EXPECT_NE(out.find("\r\npri code found in firmware!\r\n"), std::string::npos);
    EXPECT_NE(out.find("progress: 42%\rprogress: 85%\rprogress: 100%\r"), std::string::npos) << "a line per block";
    EXPECT_EQ(after(out, "\r\n------ Report ------"),
              "\r\n------ Report ------\r\nbst:\tsuccess\r\nbld:\tsuccess\r\npri:\tsuccess\r\n"
              "\r\n\t- Program Terminated -\r\n");

    // The data where the layout puts them: bst 0, ptb 1-2, bld 3-6, hal 7-8, pri from 9.
    EXPECT_TRUE(holds(3, bld));
    EXPECT_TRUE(holds(9, pri));
    EXPECT_TRUE(holds(10, bytes(pri.begin() + BLOCK, pri.end())));

    // The partition table, read from its bytes.
    const bytes ptb = area(1, 0, 4096);
    for (int id : {0, 2, 5}) {
        const bytes &img = id == 2 ? bld : pri;
        const entry_view e = ptb_entry(ptb, id);
        EXPECT_EQ(e.magic, 0x8732dfe6u) << id;
        if (id) {
            EXPECT_EQ(e.crc, word(img, 0));
            EXPECT_EQ(e.img_len, uint32_t(img.size() - 256));
        }
        EXPECT_EQ(e.ver_num, 0x00010002u);
        EXPECT_EQ(e.ver_date, 0x07ea0c1bu);
        EXPECT_EQ(e.mem_addr, 0xc0100000u);
    }
    const entry_view hal = ptb_entry(ptb, 3);
    EXPECT_EQ(hal.crc, 0u);
    EXPECT_EQ(hal.magic, 0x8732dfe6u);
    EXPECT_EQ(ptb[929], 1);   // auto_boot
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&ptb[930])), "osd=8bit osd=tv_full");
    EXPECT_EQ(word(ptb, 2186), 0x8732dfe6u);

    // The meta table: the firmware partitions, then raw, stg, prf and cal of 128 KB blocks.
    const meta_view m = meta_at(1);
    EXPECT_EQ(m.magic, 0x33219fbdu);
    EXPECT_TRUE(m.crc_ok);
    const uint32_t want[20][2] = {{0, 1},   {1, 2},   {3, 4},     {7, 2},      {0, 0},     {9, 72},   {0, 0},
                                  {0, 0},   {0, 0},   {81, 120},  {201, 36},   {0, 0},     {0, 0},    {0, 0},
                                  {0, 0},   {237, 72}, {0, 0},    {309, 1721}, {2030, 7},  {2037, 9}};
    for (int id = 0; id < 20; id++) {
        EXPECT_EQ(m.sblk[id], want[id][0]) << m.name[id];
        EXPECT_EQ(m.nblk[id], want[id][1]) << m.name[id];
        EXPECT_EQ(m.dev[id], 1u) << id;
    }
    EXPECT_EQ(m.name[0], "bst");
    EXPECT_EQ(m.name[19], "cal");

    // The bad-block table is on the chip after the run (both copies at the top of the bank).
    const bytes top = page(2047, 0), below = page(2046, 0);
    EXPECT_EQ(std::string(top.begin() + PS + 1, top.begin() + PS + 5), "Bbt0");
    EXPECT_EQ(std::string(below.begin() + PS + 1, below.begin() + PS + 5), "1tbB");
}

TEST_F(FwProg, FactoryBadBlockInPriShiftsTheLaterPartitions) {
    blank_chip({9});
    const std::string out = run_file(three_images());
    EXPECT_NE(out.find("program pri to NAND flash ...\r\nverifying image crc ... done\r\n"
                       "initial bad block. <block 9>\r\nTry next block...\r\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(holds(10, pri));
    const meta_view m = meta_at(1);
    EXPECT_EQ(m.sblk[5], 9u);
    EXPECT_EQ(m.nblk[5], 73u);
    EXPECT_EQ(m.sblk[9], 82u);    // rom after the grown pri
    EXPECT_EQ(m.sblk[10], 202u);
    EXPECT_EQ(m.sblk[15], 238u);  // raw after the firmware's end
    EXPECT_EQ(result(7), uint32_t(pri.size()));
}

// A block whose erase leaves old bits behind: its first page fails the read-back, the block is
// marked late bad in pages 2 and 3 and in the table, and the next block takes the same data.
TEST_F(FwProg, VerifyFailureMarksLateBadAndTheNextBlockGetsTheData) {
    blank_chip();
    bytes zeros(PS + 64, 0xff);
    std::fill(zeros.begin(), zeros.begin() + PS, 0);
    ASSERT_TRUE(soc::nand_poke(uint64_t(9) * PPB, zeros.data()));
    soc::nand_chip_faults().stuck_blocks = {9};
    const std::string out = run_file(three_images(100 * 1024, 100 * 1024));
    EXPECT_NE(out.find("late developed bad block. <block 9>\r\nTry next block...\r\n"), std::string::npos) << out;
    EXPECT_TRUE(out.find("check failed. <block 9, page 0>\r\n") != std::string::npos ||
                out.find("read failed. <block 9, page 0>\r\n") != std::string::npos)
        << out;
    EXPECT_EQ(page(9, 2)[PS], 0);
    EXPECT_EQ(page(9, 3)[PS], 0);
    EXPECT_EQ(page(9, 0)[PS], 0xff) << "a late mark, not a factory one";
    int cls = -1;
    ASSERT_EQ(run([&] { cls = nand_isbad_bbt(9); }).status, 0);
    EXPECT_EQ(cls, 2);
    EXPECT_TRUE(holds(10, pri));
    EXPECT_EQ(result(7), uint32_t(pri.size()));
    EXPECT_NE(out.find("pri:\tsuccess\r\n"), std::string::npos);
}

// More data than good blocks: -6 in the record and its mask bit, the report, the table entry
// not replaced, and the log holding the write's own failure.
TEST_F(FwProg, OutOfBlocksFailsWithNotEnoughSpace) {
    blank_chip();
    bytes junk(PS + 64, 0xff);
    std::fill(junk.begin(), junk.begin() + PS, 0);
    for (uint32_t b : {3u, 4u}) ASSERT_TRUE(soc::nand_poke(uint64_t(b) * PPB, junk.data()));
    soc::nand_chip_faults().stuck_blocks = {3, 4};
    const std::string out = run_file(three_images(300 * 1024));
    EXPECT_NE(out.find("Not enough space for programming this partition!\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\nfailed: (program image failed)!\r\n"), std::string::npos);
    EXPECT_EQ(result(1), 1u << 2);
    EXPECT_EQ(result(4), 6u << 24 | uint32_t(bld.size()));
    EXPECT_NE(out.find("bld:\t*** FAILED! ***\r\n"), std::string::npos);
    EXPECT_EQ(ptb_entry(area(1, 0, 4096), 2).crc, 0u);
    EXPECT_EQ(g_fw_prog_log.entry[2].status, -6);
    EXPECT_EQ(g_fw_prog_log.entry[2].failed_count, 1u);
    EXPECT_NE(out.find("pri:\tsuccess\r\n"), std::string::npos) << "the run goes on";
}

// An image stored with its spare areas: the pages' spare bytes land in the free regions.
TEST_F(FwProg, SpareDataImage) {
    blank_chip();
    bytes interleaved;
    bytes data = data_of(3 * PS, 5);
    ASSERT_EQ(mkfw::interleave_spare(data, PS, interleaved), "");
    // Mark the spare areas so that their bytes are seen in the free regions.
    for (uint32_t p = 0; p < 3; p++)
        for (uint32_t i = 0; i < 40; i++) interleaved[p * (PS + 64) + PS + i] = uint8_t(0xa0 + p + i);
    const bytes img = image_of(interleaved, 0x08);
    const std::string out = run_file(programmer({{"bld", img}}));
    EXPECT_EQ(result(4) >> 24, 0u) << out;
    for (uint32_t p = 0; p < 3; p++) {
        const bytes c = page(3, p);
        EXPECT_EQ(std::memcmp(c.data(), data.data() + p * PS, PS), 0) << p;
        EXPECT_EQ(c[PS + 1], uint8_t(0xa0 + p));       // first byte of region {1, 7}
        EXPECT_EQ(c[PS + 13], uint8_t(0xa0 + p + 7));  // first byte of region {13, 3}
    }
    EXPECT_EQ(page(3, 3)[PS + 1], 0xff);
}

// The header faults: each gives its code, and the file is refused before anything is erased or
// written (not even the partition table).
TEST_F(FwProg, HeaderFaultsGiveTheirCodesWithNothingWritten) {
    struct {
        size_t off;
        uint32_t value;
        uint32_t code;
        const char *line;
    } cases[] = {
        {12, 0x7fffffffu, 2, "bld length is bigger than its image\r\n"},
        {0, 0x12345678u, 3, " != 0x12345678 failed!\r\n"},
        {4, 0, 4, "invalid version!\r\n"},
        {8, 0, 5, "invalid date!\r\n"},
        {24, 0, 1, "wrong magic!\r\n"},
    };
    for (const auto &c : cases) {
        blank_chip();
        bytes file = three_images();
        put_word(file, begin_of(file, 2) + c.off, c.value);
        const std::string out = run_file(file);
        EXPECT_EQ(result(4), c.code << 24 | uint32_t(bld.size())) << c.line;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(main_rc, -int(c.code)) << c.line;
        EXPECT_EQ(page(3, 0)[0], 0xff) << "nothing written for " << c.line;
        EXPECT_EQ(ptb_entry(area(1, 0, 4096), 2).crc, 0xffffffffu) << "the partition table is left blank";
        EXPECT_EQ(result(7) >> 24, 0u);
    }
}

// The log written to flash survives a partition-table write, which erases the whole partition.
TEST_F(FwProg, TheLogSurvivesAPartitionTableWrite) {
    blank_chip();
    run_file(three_images());
    int a = -9, b = -9, c = -9;
    static uint8_t ptb[PTB_SIZE], log[FW_PROG_LOG_SIZE];
    ASSERT_EQ(run([&] {
                  g_fw_prog_log.pba_flag = 0x5a;
                  g_fw_prog_log.entry[5].status = -6;
                  a = flprog_set_fw_prog_log();
                  flprog_get_part_table(ptb);
                  b = flprog_set_part_table(ptb);
                  c = flprog_get_fw_prog_log(log);
              }).status,
              0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    const bytes on_flash = area(1, 6144, 2048);
    EXPECT_EQ(word(on_flash, 0), 0x5au);
    EXPECT_EQ(word(on_flash, 260 + 20 * 5 + 4), uint32_t(-6));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&on_flash[272 + 20 * 5])), "pri");
    EXPECT_EQ(meta_at(1).magic, 0x33219fbdu);
}

// Flag bit 4 erases add and adc after the table update.
TEST_F(FwProg, FlagBit4ErasesAddAndAdc) {
    blank_chip();
    const std::string out = run_file(programmer({{"bld", image_of(data_of(4096, 1), 0x10)}}));
    const std::string tail = after(out, "program bld to NAND flash");
    EXPECT_NE(tail.find("erase add ... \r\n"), std::string::npos) << out;
    EXPECT_NE(tail.find("erase adc ... \r\n"), std::string::npos);
    EXPECT_EQ(result(4) >> 24, 0u);
    EXPECT_LT(tail.find("erase add ... \r\n"), tail.find("erase adc ... \r\n"));
    // An erased firmware entry is rebuilt (zeros and the magic) by the table write itself.
    const entry_view adc = ptb_entry(area(1, 0, 4096), 14);
    EXPECT_EQ(adc.magic, 0x8732dfe6u);
    EXPECT_EQ(adc.crc, 0u);
}

// The media layout when the chip is short: the lines, the log codes, the result words; a
// partition without room is absent, never overlapping the firmware.
TEST_F(FwProg, MediaLayoutWithoutRoom) {
    struct {
        uint32_t blocks;
        const char *line;
        int id, code;
        uint32_t word;
    } cases[] = {
        {238, "Exceed 1 blocks. No space for media partition!\r\n", 19, -26, 0x0b080000u},
        {247, "Need 1 more blocks (131072 bytes) for CAL partition.\r\nWarning: Partition overlapped!!\r\n", 19, -26,
         0x0b080000u},
        {254, "Need 1 more blocks (131072 bytes) for PRF partition.\r\nWarning: Partition overlapped!!\r\n", 18, -25,
         0x0b040000u},
        {326, "Need 1 more blocks (131072 bytes) for RAW partition.\r\nWarning: Partition overlapped!!\r\n", 15, -23,
         0x0b600000u},
    };
    for (const auto &c : cases) {
        blank_chip();
        int r = -9;
        ASSERT_EQ(run([&] {
                      start_platform();
                      set_part_dev();
                      nand_dev_init();
                      g_flnand.blocks_per_bank = c.blocks;
                      memset(&g_fw_prog_log, 0, sizeof g_fw_prog_log);
                      g_flprog_result = reinterpret_cast<volatile uint32_t *>(uintptr_t(FLPROG_RESULT_ADDR));
                      for (int i = 0; i < FLPROG_RESULT_WORDS; i++) g_flprog_result[i] = 0;
                      r = flprog_set_meta();
                      flprog_report_end();
                  }).status,
                  0);
        EXPECT_EQ(r, 0) << "no room is no failure of the write";
        const std::string out = console->take_output();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(g_fw_prog_log.entry[c.id].status, c.code);
        EXPECT_EQ(result(2 + c.id), c.word);
        EXPECT_NE(out.find(std::string("\r\n") + (c.id == 19 ? "cal" : c.id == 18 ? "prf" : "raw") + ":\tfailed!!\n"),
                  std::string::npos);
        const meta_view m = meta_at(1);
        EXPECT_EQ(m.magic, 0x33219fbdu);
        EXPECT_EQ(m.nblk[c.id], 0u) << "absent: " << c.id;
        EXPECT_EQ(m.sblk[c.id], 0u);
        if (c.id == 15) {
            EXPECT_EQ(m.nblk[19], 9u);
            EXPECT_EQ(m.nblk[18], 7u);
        }
    }
}

// A bootstrap longer than 2048 bytes: its first variant is chosen when the header names one,
// else -2 with both lines.
TEST_F(FwProg, BootstrapVariantsAndTheLengthLimit) {
    for (bool variants : {true, false}) {
        blank_chip();
        bytes bst;
        ASSERT_EQ(mkfw::make_bootstrap(1, bst), "");
        bytes file = programmer({{"bst", image_of(bst)}, {"bld", image_of(data_of(4096, 2))}});
        // Grow the bootstrap image in place to two variants of 2048 bytes: room from the bld image.
        const uint32_t at = begin_of(file, 0);
        bytes two = bst;
        two.insert(two.end(), bst.begin(), bst.end());
        two[2048] ^= 0xff;
        bytes grown(file.begin(), file.begin() + at);
        bytes hdr(file.begin() + at, file.begin() + at + 256);
        put_word(hdr, 12, 4096);
        put_word(hdr, 0, crc32_bits(two.data(), two.size()));
        put_word(hdr, 28, 2);
        put_word(hdr, 32, variants ? crc32_bits(bst.data(), 2048) : 0);
        put_word(hdr, 36, variants ? 2048 : 0);
        grown.insert(grown.end(), hdr.begin(), hdr.end());
        grown.insert(grown.end(), two.begin(), two.end());
        bytes fh(file.end() - 2048, file.end());
        put_word(fh, 0, at);
        put_word(fh, 128, uint32_t(grown.size()));
        put_word(fh, 4 * 2, 0);
        put_word(fh, 128 + 4 * 2, 0);
        grown.insert(grown.end(), fh.begin(), fh.end());
        const std::string out = run_file(grown);
        if (variants) {
            EXPECT_NE(out.find("choose target bst image 0 in 2\r\n\tcrc32:\t\t0x" + hex8(crc32_bits(bst.data(), 2048)) +
                               "\r\n\timg_len:\t2048\r\n"),
                      std::string::npos)
                << out;
            EXPECT_EQ(result(2), uint32_t(256 + 4096));
            // the bootstrap behind its image header (the chosen variant's), where the ROM reads it
            const bytes p0 = page(0, 0);
            EXPECT_EQ(word(p0, 12), 2048u);
            EXPECT_EQ(word(p0, 0), crc32_bits(bst.data(), 2048));
            EXPECT_EQ(std::memcmp(p0.data() + 256, bst.data(), PS - 256), 0);
        } else {
            EXPECT_NE(out.find("bst length is bigger than 2048\r\nIt may be caused by nand and nor drivers compiled "
                               "into bst at the same time\r\n"),
                      std::string::npos)
                << out;
            EXPECT_EQ(result(2), 2u << 24 | uint32_t(256 + 4096));
            EXPECT_NE(out.find("bst:\t*** FAILED! ***\r\n"), std::string::npos);
            EXPECT_EQ(main_rc, FLPROG_ERR_LENGTH);
            EXPECT_EQ(page(0, 0)[0], 0xff) << "refused before the erase and the write";
        }
    }
}

// Serial-flash boot writes no bootstrap (-1); sector-media boot skips it as a success.
TEST_F(FwProg, SerialFlashAndSectorMediaBootstrap) {
    struct {
        uint32_t straps;
        uint32_t code;
        const char *report;
    } cases[] = {{0x10020u, 1, "bst:\t*** FAILED! ***\r\n"}, {0x40020u, 0, "bst:\tsuccess\r\n"}};
    for (const auto &c : cases) {
        soc::board_config cfg;
        cfg.rct_straps = c.straps;
        build(cfg);
        forget();
        bytes bst;
        ASSERT_EQ(mkfw::make_bootstrap(1, bst), "");
        const bytes img = image_of(bst);
        const std::string out = run_file(programmer({{"bst", img}}));
        EXPECT_EQ(result(0), FLPROG_RESULT_MAGIC);
        EXPECT_EQ(result(2), c.code << 24 | uint32_t(img.size())) << out;
        EXPECT_NE(out.find(c.report), std::string::npos) << out;
    }
}

// The sector-media loop: a short last chunk goes out padded with zeros from a copy (never the
// bytes after the data); data left over when the partition's sectors run out is a failure, and
// nothing is written past its last sector.
TEST_F(FwProg, SectorLoopPadsAndFailsWhenDataRemain) {
    const std::string card = dir_ + "/card.img";
    ASSERT_TRUE(soc::sd_make_image(card, 64ull << 20));
    ASSERT_TRUE(soc::sd_write_sidecar(card, "sdhc"));
    const uint32_t first = 100, len = 16384 + 1003;
    {
        std::FILE *f = std::fopen(card.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, long(first + 200 + 32) * 512, SEEK_SET);
        std::fputc(0x77, f);   // the first sector past the 32-sector partition
        std::fclose(f);
    }
    soc::board_config cfg;
    cfg.sd_card_image = card;
    build(cfg);
    forget();
    uint8_t *src = reinterpret_cast<uint8_t *>(uintptr_t(STAGE));
    const bytes data = data_of(len, 6);
    std::memcpy(src, data.data(), len);
    std::memset(src + len, 0xee, 16);
    int whole = -9, short_of = -9;
    ASSERT_EQ(run([&] {
                  start_platform();
                  if (sm_dev_init_flprog(SDMMC_SLOT_SD0) != 0) return;
                  whole = sm_prog_sector_loop(src, len, first, 64, nullptr);
                  short_of = sm_prog_sector_loop(src, len, first + 200, 32, nullptr);
              }).status,
              0);
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(short_of, -1);
    const std::string out = console->take_output();
    EXPECT_NE(out.find("Not enough space for programming this partition!\r\n"), std::string::npos) << out;
    std::FILE *f = std::fopen(card.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    bytes got(len + 8);
    std::fseek(f, long(first) * 512, SEEK_SET);
    ASSERT_EQ(std::fread(got.data(), 1, got.size(), f), got.size());
    EXPECT_EQ(std::memcmp(got.data(), data.data(), len), 0);
    for (uint32_t i = len; i < len + 8; i++) EXPECT_EQ(got[i], 0) << "padding byte " << i - len;
    std::fseek(f, long(first + 200 + 32) * 512, SEEK_SET);
    EXPECT_EQ(std::fgetc(f), 0x77) << "nothing past the partition";
    std::fclose(f);
}

// A used chip: a second run erases and programs again, a late-bad block from the first run is
// erased and tried again, and the records are rewritten.
TEST_F(FwProg, UsedChipIsProgrammedAgain) {
    blank_chip();
    run_file(three_images());
    ASSERT_EQ(run([&] { nand_mark_bad_block(12); }).status, 0);
    nand_bbt_forget();
    forget();
    const std::string out = run_file(three_images(100 * 1024, 600 * 1024));
    EXPECT_EQ(result(7), uint32_t(pri.size())) << out;
    EXPECT_TRUE(holds(9, pri));
    EXPECT_EQ(ptb_entry(area(1, 0, 4096), 5).img_len, uint32_t(pri.size() - 256));
    EXPECT_EQ(after(out, "\r\n------ Report ------"),
              "\r\n------ Report ------\r\nbst:\tsuccess\r\nbld:\tsuccess\r\npri:\tsuccess\r\n"
              "\r\n\t- Program Terminated -\r\n");
}

}  // namespace

namespace {

// The boot loader's firmware blob (begin/end words first): programmed with the local report; an
// image past the blob's end stops everything before a block is touched.
TEST_F(FwProg, FirmwareBlobOfTheBootLoader) {
    for (bool cut : {false, true}) {
        blank_chip();
        const bytes img = image_of(data_of(5000, 4));
        bytes blob;
        ASSERT_EQ(mkfw::build({{"bld", img}}, {}, blob), "");
        if (cut) blob.resize(blob.size() - 100);
        uint8_t *at = reinterpret_cast<uint8_t *>(uintptr_t(STAGE));
        std::memcpy(at, blob.data(), blob.size());
        int r = -9;
        ASSERT_EQ(run([&] {
                      start_platform();
                      set_part_dev();
                      nand_dev_init();
                      r = prog_firmware(at, uint32_t(blob.size()));
                  }).status,
                  0);
        const std::string out = console->take_output();
        if (cut) {
            EXPECT_EQ(r, -1);
            EXPECT_NE(out.find("bld code found in firmware!\r\nbld code is not correct!\r\n"), std::string::npos) << out;
            EXPECT_EQ(out.find("Report"), std::string::npos);
            EXPECT_EQ(page(3, 0)[0], 0xff);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(after(out, "\r\n------ Report ------"),
                      "\r\n------ Report ------\r\nbld:\tsuccess\r\n\r\n\t- Program Terminated -\r\n");
            EXPECT_TRUE(holds(3, img));
        }
    }
}

}  // namespace

namespace {

// The image tool's layout (`mknand --records`) and the programmer's are the same placement:
// factory-bad blocks in pri and in cal's range move the same partitions the same way.
TEST_F(FwProg, ImageToolAndProgrammerPlaceAlike) {
    const std::string img = dir_ + "/records.img";
    ASSERT_EQ(std::system((std::string(MKNAND_PATH) + " --chip hy27uf081g2a --bad 20,1019 --records " + img +
                           " > /dev/null 2>&1")
                              .c_str()),
              0);
    soc::board_config cfg;
    cfg.nand_image = img;
    build(cfg);
    forget();
    const meta_view tool = meta_at(1);
    ASSERT_EQ(tool.magic, 0x33219fbdu);
    const std::string out = run_file(three_images());
    const meta_view prog = meta_at(1);
    EXPECT_EQ(result(7), uint32_t(pri.size())) << out;
    for (int id = 0; id < 20; id++) {
        EXPECT_EQ(prog.sblk[id], tool.sblk[id]) << tool.name[id];
        EXPECT_EQ(prog.nblk[id], tool.nblk[id]) << tool.name[id];
    }
    EXPECT_EQ(prog.nblk[5], 73u) << "pri grown by its factory-bad block";
}

}  // namespace
