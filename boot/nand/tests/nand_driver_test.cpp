// The boot chain's NAND driver on the board's NAND chip model: identification over the chip
// table, parameter refusals, transfers with the controller's ECC and the decision after an ECC
// event, the fault plan, and the readers that step over bad blocks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot/hamming.h"
#include "boot/nand_layout.h"
#include "nand_board.h"
#include "soc/nand.h"

namespace {

using NandDriver = NandBoard;

struct flnand_layout_check {
    flprog_nand_range r[BOOT_PART_COUNT];
};

int driver_class(void *, uint32_t block) { return nand_is_bad_block(block); }

// The media partitions by the shared rules over the driver's chip and layout.
flnand_layout_check media_places() {
    flnand_layout_check out{};
    for (uint32_t p = 0; p < 15; p++) out.r[p] = {g_flnand.sblk[p], g_flnand.nblk[p]};
    const flprog_chip c{g_flnand.block_size, g_flnand.blocks_per_bank * g_flnand.banks, driver_class, nullptr};
    flprog_place_media(&c, boot_part_sizes, flprog_firmware_end(out.r), out.r, nullptr);
    return out;
}

// The first row with these four ID bytes (and, for the multi-die IDs, this bank count).
int expected_row(const nand_chip_rec &r, uint32_t banks) {
    const bool multi = (r.id[0] == 0xec && r.id[1] == 0xd3) || (r.id[0] == 0xec && r.id[1] == 0xdc && r.id[2] == 0xc1);
    for (int i = 0; G_nand_db[i]; i++)
        if (std::memcmp(G_nand_db[i]->id, r.id, sizeof r.id) == 0 && (!multi || G_nand_db[i]->banks == banks)) return i;
    return -2;
}

TEST_F(NandDriver, EveryRowOfTheTableIsIdentified) {
    int rows = 0;
    for (int i = 0; G_nand_db[i]; i++, rows++) {
        const nand_chip_rec &r = *G_nand_db[i];
        if (r.id[0] == 0x20 && r.id[1] == 0x75) continue;   // the built-in default's ID
        ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(r, r.banks)));
        int rc = -9;
        ASSERT_EQ(run([&] { rc = init_only(); }).status, 0);
        EXPECT_EQ(rc, 0) << r.name;
        EXPECT_EQ(nand_db_id, expected_row(r, r.banks)) << r.name;
        EXPECT_EQ(g_flnand.banks, r.banks) << r.name;
        EXPECT_EQ(g_flnand.page_size, r.page_size) << r.name;
        EXPECT_EQ(g_flnand.block_size, r.page_size * r.pages_per_block) << r.name;
        EXPECT_EQ(nand_is_init(), 1);
    }
    EXPECT_EQ(rows, 53);
}

TEST_F(NandDriver, DefaultPartialMatchAndChipSelects) {
    struct probe_case {
        const char *what;
        uint32_t id, banks, blocks;
        int row;
        uint32_t found_banks, page;
    };
    const probe_case cases[] = {
        {"no chip: ID 0 five times", 0, 0, 0, -1, 1, 512},
        {"the default's own ID", 0x20750000u, 1, 2048, -1, 1, 512},
        {"maker and device only", 0xadda5555u, 1, 2048, 1, 1, 2048},
        {"two dies, one chip select", 0xecd35195u, 1, 8192, 23, 1, 2048},
        {"two dies, two chip selects", 0xecd35195u, 2, 8192, 26, 2, 2048},
        {"two dies, four chip selects", 0xecd35195u, 4, 8192, 24, 4, 2048},
        {"K9W8G08, two chip selects", 0xecdcc115u, 2, 4096, 25, 2, 2048},
    };
    for (const probe_case &c : cases) {
        soc::nand_geometry g;
        g.id = c.id;
        g.banks = c.banks;
        g.blocks = c.blocks;
        if (c.page == 2048) g.page = 2048, g.spare = 64, g.ppb = 64;
        ASSERT_NO_FATAL_FAILURE(with_chip(g));
        int rc = -9;
        ASSERT_EQ(run([&] { rc = init_only(); }).status, 0);
        EXPECT_EQ(rc, 0) << c.what;
        EXPECT_EQ(nand_db_id, c.row) << c.what;
        EXPECT_EQ(g_flnand.banks, c.found_banks) << c.what;
        EXPECT_EQ(g_flnand.page_size, c.page) << c.what;
    }
}

TEST_F(NandDriver, TimingWordsAndPartitionLayout) {
    ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(large_row(), 1), {4, 8}));
    ASSERT_EQ(run([] {
                  bring_up();
                  nand_update_bb_info();
              }).status,
              0);
    // Each timing word loaded as computed. The layout in 128 KB blocks: bst 1, ptb 2, bld 4 (its
    // bad block 4 does not move it), hal 2 from block 7, grown by its bad block 8, so pri starts
    // one block later.
    for (int w = 0; w < 6; w++) EXPECT_EQ(soc::fio_controller_stats().timing[w], g_flnand.timing[w]) << w;
    EXPECT_EQ(g_flnand.sblk[0], 0u);
    EXPECT_EQ(g_flnand.nblk[0], 1u);
    EXPECT_EQ(g_flnand.sblk[1], 1u);
    EXPECT_EQ(g_flnand.nblk[1], 2u);
    EXPECT_EQ(g_flnand.sblk[2], 3u);
    EXPECT_EQ(g_flnand.nblk[2], 4u);
    EXPECT_EQ(g_flnand.sblk[3], 7u);
    EXPECT_EQ(g_flnand.nblk[3], 3u);
    EXPECT_EQ(g_flnand.sblk[5], 10u);
    EXPECT_EQ(g_flnand.nblk[5], 72u);
}

// The chip-image tool lays a chip out as the programmer does: the driver's layout of the firmware
// partitions over the chip's factory-bad blocks, and the media partitions by the same rules, are
// what the image's meta table (read by the driver from the chip) says.
TEST_F(NandDriver, TheImageToolsLayoutIsTheDriversLayout) {
    const nand_chip_rec &r = large_row();
    const std::string path = dir_ + "/records.img";
    char id[16];
    std::snprintf(id, sizeof id, "0x%02x%02x%02x%02x", r.id[0], r.id[1], r.id[2], r.id[3]);
    const std::string cmd = std::string(MKNAND_PATH) + " --id " + id + " --page 2048 --blocks " +
                            std::to_string(r.blocks_per_bank) + " --bad 8,150,2040 --records " + path + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    soc::board_config cfg;
    cfg.nand_image = path;
    build(cfg);
    forget();
    static uint8_t meta[2048];   // DMA-able: the image's memory
    flnand_layout_check places{};
    ASSERT_EQ(run([&] {
                  start_platform();
                  set_part_dev();
                  nand_dev_init();
                  ASSERT_EQ(nand_read_pages(g_flnand.sblk[1], 4096 / g_flnand.page_size, 1, meta, 1), 0);
                  places = media_places();
              }).status,
              0);
    auto word = [](size_t at) { return uint32_t(meta[at] | meta[at + 1] << 8 | meta[at + 2] << 16 | uint32_t(meta[at + 3]) << 24); };
    ASSERT_EQ(word(320), 0x33219fbdu);
    for (uint32_t p = 0; p < 20; p++) {
        const uint32_t sblk = p < 15 ? g_flnand.sblk[p] : places.r[p].sblk, nblk = p < 15 ? g_flnand.nblk[p] : places.r[p].nblk;
        EXPECT_EQ(word(16 * p), sblk) << "id " << p;
        EXPECT_EQ(word(16 * p + 4), nblk) << "id " << p;
    }
    EXPECT_EQ(g_flnand.nblk[3], 3u);       // hal grew over block 8
    EXPECT_EQ(places.r[19].nblk, 10u);     // cal over block 2040
}

TEST_F(NandDriver, BadParametersAreRefusedWithTheirLine) {
    ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(large_row(), 1)));
    ASSERT_EQ(run([] { bring_up(); }).status, 0);
    console->take_output();
    struct bad { uint32_t page, count; bool null; };
    const bad cases[] = {{64, 1, false}, {0, 0, false}, {0, 65, false}, {60, 5, false}, {0, 1, true}};
    for (const bad &b : cases) {
        uint8_t *p = b.null ? nullptr : dram(0);
        int r[4] = {};
        ASSERT_EQ(run([&] {
                      r[0] = nand_read_pages(1, b.page, b.count, p, 1);
                      r[1] = nand_prog_pages(1, b.page, b.count, p);
                      r[2] = nand_read_spare(1, b.page, b.count, p);
                      r[3] = nand_prog_spare(1, b.page, b.count, p);
                  }).status,
                  0);
        for (int k = 0; k < 4; k++) EXPECT_EQ(r[k], -1) << b.page << "/" << b.count;
        EXPECT_EQ(console->take_output(),
                  "ERR: parameter error in nand_read_pages()ERR: parameter error in nand_prog_pages()"
                  "ERR: parameter error in nand_read_spare()ERR: parameter error in nand_prog_spare()");
    }
    EXPECT_EQ(soc::nand_chip_stats().programs, 0u);
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = uint8_t((i * 131 + seed * 7 + (i >> 8)) & 0xff);
    return v;
}

// The controller's ECC in the spare is the complement of the firmware's own 512-byte code; an ECC
// event then follows the decision: a data bit the controller put right (0 differing bits left)
// and a flipped bit of a stored code pass, more than one wrong bit in a sector fails.
TEST_F(NandDriver, PagesWithTheControllersEccAndTheEventDecision) {
    ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(large_row(), 1)));
    const std::vector<uint8_t> data = pattern(4 * 2048, 1);
    const uint8_t *src = in_dram(0, data);
    uint8_t *back = dram(0x100000);
    auto read_back = [&] { return std::vector<uint8_t>(back, back + data.size()); };
    int rc[2] = {-9, -9};
    ASSERT_EQ(run([&] {
                  bring_up();
                  rc[0] = nand_prog_pages(10, 0, 4, src);
                  rc[1] = nand_read_pages(10, 0, 4, back, 1);
              }).status,
              0);
    ASSERT_EQ(rc[0], 0);
    ASSERT_EQ(rc[1], 0);
    EXPECT_EQ(read_back(), data);
    std::vector<uint8_t> cells(2048 + 64);
    ASSERT_TRUE(soc::nand_peek(10 * 64 + 1, cells.data()));
    for (int s = 0; s < 4; s++) {
        uint8_t code[3];
        hamming_calculate_ecc_512(&data[2048 + 512 * s], code);
        for (int k = 0; k < 3; k++) EXPECT_EQ(cells[2048 + 16 * s + 8 + k], uint8_t(~code[k])) << s;
    }

    struct event_case { const char *what; std::vector<std::pair<uint32_t, uint32_t>> flips; int want; };
    const event_case cases[] = {
        {"one data bit", {{0, 700 * 8 + 3}}, 0},
        {"a data bit and a stored-code bit in another page", {{0, 5 * 8}, {2, (2048 + 16 + 9) * 8 + 1}}, 0},
        {"two data bits in one sector", {{1, 100 * 8}, {1, 300 * 8 + 6}}, -1},
    };
    for (const event_case &c : cases) {
        // Fresh pages for each case: erase, program, then the cells go bad.
        int prog = -9, got = -9;
        ASSERT_EQ(run([&] {
                      nand_erase_block(11);
                      prog = nand_prog_pages(11, 0, 4, src);
                  }).status,
                  0);
        ASSERT_EQ(prog, 0);
        for (auto &f : c.flips) ASSERT_TRUE(soc::nand_flip_bit(11 * 64 + f.first, f.second / 8, f.second % 8));
        std::memset(back, 0, data.size());
        ASSERT_EQ(run([&] { got = nand_read_pages(11, 0, 4, back, 1); }).status, 0);
        EXPECT_EQ(got, c.want) << c.what;
        if (c.want == 0) {
            EXPECT_EQ(read_back(), data) << c.what;
        }
    }
}

TEST_F(NandDriver, FaultPlanFailuresReachTheCaller) {
    ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(large_row(), 1)));
    soc::nand_chip_faults().erase_fail_blocks = {20};
    soc::nand_chip_faults().program_fail_blocks = {21};
    const uint8_t *src = in_dram(0, pattern(2048, 2));
    int r[4];
    ASSERT_EQ(run([&] {
                  bring_up();
                  r[0] = nand_erase_block(20);
                  r[1] = nand_erase_block(22);   // the chip answers again after the reset
                  r[2] = nand_prog_pages(21, 0, 1, src);
                  r[3] = nand_prog_pages(22, 0, 1, src);
              }).status,
              0);
    EXPECT_EQ(r[0], -1);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], -1);
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(soc::nand_chip_stats().wp_violations, 0u);
    EXPECT_EQ(soc::nand_chip_stats().select_violations, 0u);
}

// The readers step over blocks whose markers say bad: nand_read counts them, nand_read_data
// copies across them from any byte offset.
TEST_F(NandDriver, ReadersStepOverBadBlocks) {
    ASSERT_NO_FATAL_FAILURE(with_chip(geometry_of(large_row(), 1), {31}));
    const uint32_t bs = 64 * 2048;
    const std::vector<uint8_t> data = pattern(2 * bs, 3);
    const uint8_t *src = in_dram(0, data);
    const uint32_t out_len = bs + 5000;
    uint8_t *out = dram(0x100000), *whole = dram(0x200000);
    int rc[4] = {-9, -9, -9, -9};
    ASSERT_EQ(run([&] {
                  bring_up();
                  rc[0] = nand_prog_pages(30, 0, 64, src);
                  rc[1] = nand_prog_pages(32, 0, 64, src + bs);
                  rc[2] = nand_read_data(out, 30 * bs + 70000, out_len);
                  rc[3] = nand_read(30, 0, 128, whole);
              }).status,
              0);
    ASSERT_EQ(rc[0], 0);
    ASSERT_EQ(rc[1], 0);
    EXPECT_EQ(rc[2], int(out_len));
    EXPECT_TRUE(std::equal(out, out + out_len, data.begin() + 70000));
    EXPECT_EQ(rc[3], 1);
    EXPECT_TRUE(std::equal(whole, whole + 2 * bs, data.begin()));
}

}  // namespace
