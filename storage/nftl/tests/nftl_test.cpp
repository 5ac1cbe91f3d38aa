// The translation layer on the simulated NAND chip: bounds, blank sectors, rewrites and appends,
// the transition table, bit flips and unreadable pages, power cuts, and the partition layout.
#include <map>
#include <random>

#include "nftl_fixture.h"

using namespace nftltest;

namespace {

constexpr int STG = NFTL_STG_PART;

UW phys_of(UW l)
{
    const UH *l2p = nullptr;
    UW n = 0;
    EXPECT_EQ(nftl_api_get_tables(STG, &l2p, &n, nullptr, nullptr), 0);
    return l < n ? l2p[l] : 0xffffu;
}

bool same(const UB *a, const UB *b, UW sectors) { return std::memcmp(a, b, sectors * 512) == 0; }

// A layer over few blocks keeps the scans short: the firmware takes all but ~120 blocks.
void small_stg() { meta().fw_blocks = 900; }

}  // namespace

TEST_F(Nftl, BoundsAndNeverWrittenSectors) {
    chip(large_chip);
    small_stg();
    run_nand([] {
        ASSERT_EQ(nftl_api_init(STG, 0), 0);
        const UW total = nftl_api_get_total_sectors(STG);
        ASSERT_GT(total, 0u);
        UB *buf = dram(4 * 512);
        fill(buf, 4, 0, 1);
        const uint64_t programs = soc::nand_chip_stats().programs;
        struct { UW start, count; } bad[] = {{0, 0}, {total - 1, 2}, {total, 1}, {0xffffffffu, 2}, {2, 0xffffffffu}};
        for (const auto &b : bad) {
            EXPECT_EQ(nftl_api_write(STG, buf, b.start, b.count), -1) << b.start << "+" << b.count;
            EXPECT_EQ(nftl_api_read(STG, buf, b.start, b.count), -1) << b.start << "+" << b.count;
        }
        EXPECT_EQ(soc::nand_chip_stats().programs, programs);
        std::memset(buf, 0, 512);
        EXPECT_EQ(nftl_api_read(STG, buf, total - 1, 1), 0);
        for (int i = 0; i < 512; i++) ASSERT_EQ(buf[i], 0xff);
        EXPECT_EQ(nftl_api_write(STG, buf, total - 1, 1), 0);
    });
}

TEST_F(Nftl, RewriteInTheMiddleMovesAppendWritesInPlace) {
    chip(large_chip);
    small_stg();
    run_nand([] {
        ASSERT_EQ(nftl_api_init(STG, 0), 0);
        UB *w = dram(16 * 512), *r = dram(16 * 512);
        fill(w, 8, 0, 1);
        ASSERT_EQ(nftl_api_write(STG, w, 0, 8), 0);
        const UW p = phys_of(0);
        ASSERT_NE(p, 0xffffu);
        fill(w + 8 * 512, 8, 8, 2);
        ASSERT_EQ(nftl_api_write(STG, w + 8 * 512, 8, 8), 0);
        EXPECT_EQ(phys_of(0), p) << "an append stays in its block";
        fill(w + 3 * 512, 1, 3, 3);
        ASSERT_EQ(nftl_api_write(STG, w + 3 * 512, 3, 1), 0);
        const UW q = phys_of(0);
        EXPECT_NE(q, p) << "a rewrite goes to a new block";
        const UH *p2l = nullptr;
        ASSERT_EQ(nftl_api_get_tables(STG, nullptr, nullptr, &p2l, nullptr), 0);
        EXPECT_EQ(p2l[p], 0xffffu) << "the old block is free again";
        ASSERT_EQ(nftl_api_read(STG, r, 0, 16), 0);
        EXPECT_TRUE(same(r, w, 16));
        // the same after a full scan
        ASSERT_EQ(nftl_api_deinit(STG), 0);
        ASSERT_EQ(nftl_api_init(STG, 0), 0);
        EXPECT_EQ(phys_of(0), q);
        ASSERT_EQ(nftl_api_read(STG, r, 0, 16), 0);
        EXPECT_TRUE(same(r, w, 16));
    });
}

TEST_F(Nftl, TransitionTableSkipsTheScanOnceAndIsConsumed) {
    chip(large_chip);
    small_stg();
    run_nand([] {
        nftl_ctx *c = nftl_ctx_of(STG);
        ASSERT_EQ(nftl_api_init(STG, 1), 0);
        EXPECT_EQ(c->tt_current, 0u);
        EXPECT_EQ(c->tt_open, 1);
        // an opened chunk that was never completed is reused
        ASSERT_EQ(nftl_api_deinit(STG), 0);
        ASSERT_EQ(nftl_api_init(STG, 1), 0);
        EXPECT_EQ(c->tt_current, 0u);
        EXPECT_EQ(c->tt_loaded, 0);
        UB *w = dram(300 * 512), *r = dram(300 * 512);
        fill(w, 300, 0, 7);
        ASSERT_EQ(nftl_api_write(STG, w, 0, 300), 0);
        EXPECT_EQ(nftl_api_commit(STG), 0);
        EXPECT_EQ(nftl_api_commit(STG), -1) << "nothing open after a commit";
        ASSERT_EQ(nftl_api_deinit(STG), 0);
        uint64_t reads = soc::nand_chip_stats().reads;
        ASSERT_EQ(nftl_api_init(STG, 1), 0);
        EXPECT_EQ(c->tt_loaded, 1);
        const uint64_t clean = soc::nand_chip_stats().reads - reads;
        ASSERT_EQ(nftl_api_read(STG, r, 0, 300), 0);
        EXPECT_TRUE(same(r, w, 300));
        // the chunk was consumed when it was loaded: without a new commit the next start scans
        ASSERT_EQ(nftl_api_deinit(STG), 0);
        reads = soc::nand_chip_stats().reads;
        ASSERT_EQ(nftl_api_init(STG, 1), 0);
        EXPECT_EQ(c->tt_loaded, 0);
        const uint64_t scanned = soc::nand_chip_stats().reads - reads;
        EXPECT_LT(clean * 4, scanned) << clean << " reads for a clean start, " << scanned << " for a scan";
        ASSERT_EQ(nftl_api_read(STG, r, 0, 300), 0);
        EXPECT_TRUE(same(r, w, 300));
    });
}

// Saved tables whose chunk cannot be consumed before a write would come back at the next start
// over the data written after them: the area is erased instead, and when even that fails the
// write is refused.
TEST_F(Nftl, SavedTablesThatCannotBeConsumedStopTheWrite) {
    chip(large_chip);
    small_stg();
    run_nand([] {
        nftl_ctx *c = nftl_ctx_of(STG);
        UB *a = dram(8 * 512), *b = dram(8 * 512), *r = dram(8 * 512);
        fill(a, 8, 0, 1);
        fill(b, 8, 0, 2);
        soc::nand_faults &f = soc::nand_chip_faults();
        for (const bool erasable : {true, false}) {
            SCOPED_TRACE(erasable ? "the area erases" : "the area does not erase");
            ASSERT_EQ(nftl_api_init(STG, 1), 0);
            ASSERT_EQ(nftl_api_write(STG, a, 0, 8), 0);
            ASSERT_EQ(nftl_api_commit(STG), 0);
            for (UW blk = c->tt_first_block; blk < c->tt_first_block + c->tt_blocks; blk++) {
                f.dead_blocks.insert(blk);
                if (!erasable) f.stuck_blocks.insert(blk);
            }
            const int w = nftl_api_write(STG, b, 0, 8);
            f.dead_blocks.clear();
            f.stuck_blocks.clear();
            ASSERT_EQ(nftl_api_deinit(STG), 0);
            ASSERT_EQ(nftl_api_init(STG, 1), 0);
            ASSERT_EQ(nftl_api_read(STG, r, 0, 8), 0);
            if (erasable) {
                EXPECT_EQ(w, 0);
                EXPECT_EQ(c->tt_loaded, 0) << "the saved tables are gone";
                EXPECT_TRUE(same(r, b, 8));
            } else {
                EXPECT_NE(w, 0) << "the write must not go on";
                EXPECT_TRUE(same(r, a, 8));
            }
            ASSERT_EQ(nftl_api_deinit(STG), 0);
        }
    });
    EXPECT_NE(out().find("nftl_stg: nftl_validate_next_tchunk failed"), std::string::npos);
}

TEST_F(Nftl, BitFlipsAreCorrectedAndNotCarriedAlong) {
    chip(large_chip);
    small_stg();
    run_nand([] {
        ASSERT_EQ(nftl_api_init(STG, 0), 0);
        nftl_info info;
        ASSERT_EQ(nftl_api_get_info(STG, &info), 0);
        UB *w = dram(256 * 512), *r = dram(256 * 512);
        fill(w, 256, 0, 9);
        ASSERT_EQ(nftl_api_write(STG, w, 0, 256), 0);
        const soc::nand_geometry &g = soc::nand_chip_geometry();
        auto page_of = [&](UW page) { return uint64_t(info.data_base + phys_of(0)) * g.ppb + page; };
        for (UW pg = 0; pg < 64; pg++) ASSERT_TRUE(soc::nand_flip_bit(page_of(pg), (pg * 37) % 2048, pg % 8));
        ASSERT_EQ(nftl_api_read(STG, r, 0, 256), 0);
        EXPECT_TRUE(same(r, w, 256));
        // the move reads through the ECC, so the copies are clean and take a flip of their own
        fill(w + 100 * 512, 1, 100, 10);
        ASSERT_EQ(nftl_api_write(STG, w + 100 * 512, 100, 1), 0);
        for (UW pg = 0; pg < 64; pg++) ASSERT_TRUE(soc::nand_flip_bit(page_of(pg), (pg * 37 + 5) % 2048, (pg + 3) % 8));
        ASSERT_EQ(nftl_api_read(STG, r, 0, 256), 0);
        EXPECT_TRUE(same(r, w, 256));
    });
}

// A long workload on a chip whose reads flip bits now and then (read disturb): every flip is
// corrected on the way, none is carried into the blocks the layer rewrites, and no block is
// retired for it.
TEST_F(Nftl, LongWorkloadUnderReadFlips) {
    chip(large_chip);
    small_stg();
    soc::nand_chip_faults().read_flip_rate = 5e-7;
    soc::nand_chip_faults().flip_seed = 5;
    run_nand([] {
        ASSERT_EQ(nftl_api_init(STG, 1), 0);
        constexpr UW SPAN = 4096;
        std::vector<UW> tag(SPAN, 0);
        std::mt19937 rng(2024);
        UB *w = dram(64 * 512), *r = dram(256 * 512), *e = dram(512);
        auto check_all = [&] {
            for (UW at = 0; at < SPAN; at += 256) {
                ASSERT_EQ(nftl_api_read(STG, r, at, 256), 0);
                for (UW s = at; s < at + 256; s++) {
                    if (tag[s] == 0) continue;
                    fill(e, 1, s, tag[s]);
                    ASSERT_TRUE(same(e, r + (s - at) * 512, 1)) << "sector " << s;
                }
            }
        };
        for (UW round = 1; round <= 500; round++) {
            const UW n = 1 + rng() % 48, start = rng() % (SPAN - n);
            fill(w, n, start, round);
            ASSERT_EQ(nftl_api_write(STG, w, start, n), 0) << "round " << round;
            for (UW s = start; s < start + n; s++) tag[s] = round;
            if (round % 25 == 0) nftl_api_commit(STG);
            if (round % 250 == 0) { ASSERT_NO_FATAL_FAILURE(check_all()); }
        }
        // the same after a restart from the saved tables (the last round committed) and after
        // a full scan
        for (const UW mode : {1u, 0u}) {
            ASSERT_EQ(nftl_api_deinit(STG), 0);
            ASSERT_EQ(nftl_api_init(STG, mode), 0);
            ASSERT_NO_FATAL_FAILURE(check_all());
        }
        nftl_bb_info bb{};
        ASSERT_EQ(nftl_api_get_bb_info(STG, &bb), 0);
        EXPECT_EQ(bb.late_count, 0u);
        EXPECT_EQ(bb.read_errors, 0u);
    });
    const soc::nand_stats &st = soc::nand_chip_stats();
    std::printf("read flips: %llu bits flipped over %llu page reads, %llu corrected, %llu uncorrectable\n",
                (unsigned long long)st.read_flips, (unsigned long long)st.reads, (unsigned long long)st.ecc_corrected,
                (unsigned long long)st.ecc_failed);
    EXPECT_GT(st.read_flips, 100u);
    EXPECT_GT(st.ecc_corrected, 100u);
}

TEST_F(Nftl, UnreadablePageKeepsTheBlockAndFailsUntilRewritten) {
    chip(large_chip);
    small_stg();
    run_nand([] {
        ASSERT_EQ(nftl_api_init(STG, 0), 0);
        nftl_info info;
        ASSERT_EQ(nftl_api_get_info(STG, &info), 0);
        UB *w = dram(256 * 512), *r = dram(256 * 512);
        fill(w, 256, 0, 11);
        ASSERT_EQ(nftl_api_write(STG, w, 0, 256), 0);
        const soc::nand_geometry &g = soc::nand_chip_geometry();
        const uint64_t page = uint64_t(info.data_base + phys_of(0)) * g.ppb + 10;   // sectors 40-43
        ASSERT_TRUE(soc::nand_flip_bit(page, 700, 1));   // two bits of sector 41
        ASSERT_TRUE(soc::nand_flip_bit(page, 900, 4));
        EXPECT_EQ(nftl_api_read(STG, r, 0, 256), NAND_ERR_READ);
        EXPECT_NE(phys_of(0), 0xffffu) << "the mapping stays";
        EXPECT_TRUE(same(r, w, 41));
        EXPECT_TRUE(same(r + 42 * 512, w + 42 * 512, 256 - 42)) << "only the damaged sector is lost";
        // still failing after a restart, readable neighbours intact
        ASSERT_EQ(nftl_api_deinit(STG), 0);
        ASSERT_EQ(nftl_api_init(STG, 0), 0);
        EXPECT_EQ(nftl_api_read(STG, r, 41, 1), NAND_ERR_READ);
        ASSERT_EQ(nftl_api_read(STG, r, 42, 10), 0);
        EXPECT_TRUE(same(r, w + 42 * 512, 10));
        ASSERT_EQ(nftl_api_write(STG, w + 41 * 512, 41, 1), 0);
        ASSERT_EQ(nftl_api_read(STG, r, 0, 256), 0);
        EXPECT_TRUE(same(r, w, 256));
    });
}

// The firmware's mode cut by power losses at random points, torn pages and half erases, with a
// whole board restart after each: nothing acknowledged is lost and no block goes bad (the long
// sweep is the bench's).
TEST_F(Nftl, PowerCutLeavesOldOrNew) {
    chip(large_chip);
    meta().fw_blocks = 960;   // 56 data blocks: each restart's scan stays short
    const sweep_figures f = sweep(150, 1024, 1234);
    EXPECT_EQ(f.cuts, 150u);
    EXPECT_EQ(f.lost, 0u);
    EXPECT_EQ(f.new_bad, 0u);
    EXPECT_GT(f.loaded, 0u) << "some restarts must come after a commit";
}

// ---- layout ----

struct sizing_case {
    UW blocks, minimum, zones, reserved;
};

TEST(NftlLayout, ZoneSizing) {
    const sizing_case cases[] = {{900, 24, 1, 24}, {2500, 24, 3, 24}, {1000, 24, 1, 24}, {1001, 24, 2, 24},
                                 {20000, 24, 20, 24}, {50000, 5, 50, 24}, {4, 5, 1, 5}};
    for (const auto &c : cases) {
        UW z = 0, r = 0;
        nftl_zone_sizing(c.blocks, 1000, 24, c.minimum, &z, &r);
        EXPECT_EQ(z, c.zones) << c.blocks;
        EXPECT_EQ(r, c.reserved) << c.blocks;
    }
}

TEST_F(Nftl, LayoutOfThePartitions) {
    chip(large_chip);
    run_nand([] {
        nand_dev *d = nand_get_dev();
        // stg alone: blocks 16 to the bad-block table's two blocks at the end
        EXPECT_EQ(nftl_layout_get(d, STG, NFTL_LY_START), 16u);
        EXPECT_EQ(nftl_layout_get(d, STG, NFTL_LY_TOTAL), 1022u - 16u);
        EXPECT_EQ(nftl_layout_get(d, STG, NFTL_LY_ZONES), 2u);
        EXPECT_EQ(nftl_layout_get(d, STG, NFTL_LY_RESERVED), 24u);
        const UW first = nftl_layout_get(d, STG, NFTL_LY_DATA_FIRST);
        EXPECT_EQ(first % 2, 0u);
        EXPECT_GE(first, 16u + nftl_layout_get(d, STG, NFTL_LY_TT_BLOCKS));
        EXPECT_EQ(nftl_layout_get(d, STG, NFTL_LY_PPZ), (1022u - first) / 2);
        EXPECT_EQ(nftl_layout_get(d, STG, NFTL_LY_LPZ), (1022u - first) / 2 - 24);
        // prf and cal from the meta: 2 and 4 blocks do not outgrow their reserve of 5
        meta().dev_prf = meta().dev_cal = PART_DEV_NAND;
        meta().prf_start = 1000, meta().cal_start = 1010;
        ASSERT_EQ(nftl_layout_check(d, 16), 0);
        EXPECT_EQ(nftl_layout_get(d, NFTL_PRF, NFTL_LY_DATA_BLOCKS), 0u);
        EXPECT_EQ(nftl_layout_get(d, NFTL_CAL, NFTL_LY_DATA_BLOCKS), 0u);
        EXPECT_EQ(nftl_layout_get(d, STG, NFTL_LY_START) + nftl_layout_get(d, STG, NFTL_LY_TOTAL), 1000u);
        meta().prf_count = 8, meta().cal_count = 12;
        ASSERT_EQ(nftl_layout_check(d, 16), 0);
        EXPECT_EQ(nftl_layout_get(d, NFTL_PRF, NFTL_LY_DATA_BLOCKS), 8u);
        EXPECT_EQ(nftl_layout_get(d, NFTL_PRF, NFTL_LY_LPZ), 3u);
        EXPECT_EQ(nftl_layout_get(d, NFTL_CAL, NFTL_LY_LPZ), 7u);
        // cal below the firmware's end
        meta().cal_start = 10;
        d->layout_error = 0;
        EXPECT_EQ(nftl_layout_check(d, 16), -1);
        EXPECT_EQ(d->layout_error, 1u);
        meta().damaged = true;
        d->layout_error = 0;
        EXPECT_EQ(nftl_layout_check(d, 16), -1);
        EXPECT_EQ(d->layout_error, 1u);
        EXPECT_EQ(nftl_layout_get(d, STG, NFTL_LY_DATA_BLOCKS), 0u);
        EXPECT_EQ(nftl_api_init(STG, 0), NFTL_ERR_INIT);
    });
    const std::string o = out();
    EXPECT_NE(o.find("Need 6 more blocks (786432 bytes) for CAL partition."), std::string::npos);
    const size_t m = o.find("meta appears damaged...");
    ASSERT_NE(m, std::string::npos);
    EXPECT_NE(o.find("Warning: This partition overlaps the next partition.", m), std::string::npos);
}

// Small pages keep the used pages in a bitmap in page 0's spare: rewrites, appends, the saved
// tables and a power cut behave as on large pages.
TEST_F(Nftl, SmallPageChip) {
    chip(small_chip);
    meta().fw_blocks = 1960;   // 80 data blocks
    const sweep_figures f = sweep(100, 1024, 77);
    EXPECT_EQ(f.cuts, 100u);
    EXPECT_EQ(f.lost, 0u);
    EXPECT_EQ(f.new_bad, 0u);
    EXPECT_GT(f.loaded, 0u);
    power_cycle();
    run_nand([] {
        ASSERT_EQ(nftl_api_init(STG, 1), 0);
        constexpr UW B = 1024;   // past the sweep's sectors
        UB *w = dram(64 * 512), *r = dram(64 * 512);
        fill(w, 64, 0, 3);
        ASSERT_EQ(nftl_api_write(STG, w, B, 10), 0);
        const UW p = phys_of(B / 32);
        ASSERT_EQ(nftl_api_write(STG, w + 10 * 512, B + 10, 30), 0);   // into the next block as well
        EXPECT_EQ(phys_of(B / 32), p);
        fill(w + 5 * 512, 1, 5, 4);
        ASSERT_EQ(nftl_api_write(STG, w + 5 * 512, B + 5, 1), 0);
        EXPECT_NE(phys_of(B / 32), p);
        ASSERT_EQ(nftl_api_commit(STG), 0);
        ASSERT_EQ(nftl_api_deinit(STG), 0);
        ASSERT_EQ(nftl_api_init(STG, 1), 0);
        EXPECT_EQ(nftl_ctx_of(STG)->tt_loaded, 1);
        ASSERT_EQ(nftl_api_read(STG, r, B, 40), 0);
        EXPECT_TRUE(same(r, w, 40));
        ASSERT_EQ(nftl_api_deinit(STG), 0);
        ASSERT_EQ(nftl_api_init(STG, 0), 0);
        ASSERT_EQ(nftl_api_read(STG, r, B, 40), 0);
        EXPECT_TRUE(same(r, w, 40));
    });
}
