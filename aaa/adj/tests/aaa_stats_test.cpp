// The 3A statistics conversion on crafted CFA and RGB records, the histograms, the 3A enables
// and the algorithm restarts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zq4/byteorder.h>
#include <zq4/dsp_ucode.h>

#include "aaa3a_fixture.h"
#include "dsp/aaa_stat.h"

namespace {

using aaatest::Aaa;
using aaatest::printed_by;

// Checks the statistics conversions against records written field by field, and the 3A enables and
// restarts against a log of the calls they make. A records object registers its two buffers when
// constructed; the tests then fill in headers and tiles, convert, and compare the stored tiles and
// histograms with values worked out by hand. The buffers must outlive the conversions that read
// them, and the record registered last is the one read. The control tests register small functions
// that append to g_calls, so both the choice and the order of calls can be compared.
struct records {
    // Zero-filled, so a tile or bin that a test does not write counts as 0 in the expected
    // histograms.
    std::vector<UB> cfa = std::vector<UB>(AAA_CFA_SIZE), rgb = std::vector<UB>(AAA_RGB_SIZE);
    records() { aaa_set_stat_ptrs(cfa.data(), rgb.data()); }
    // Writes the same grid into both headers, so one call serves either conversion; the shift sits
    // at a different offset in each record.
    void ae_grid(UW cols, UW rows, UW tw, UW th, UW shift)
    {
        for (std::vector<UB> *r : {&cfa, &rgb}) {
            wr_le16(r->data() + DSP_AAA_HDR_AE_COLS, cols), wr_le16(r->data() + DSP_AAA_HDR_AE_ROWS, rows);
            wr_le16(r->data() + DSP_AAA_HDR_AE_TILE_W, tw), wr_le16(r->data() + DSP_AAA_HDR_AE_TILE_H, th);
        }
        wr_le16(&cfa[DSP_AAA_HDR_CFA_AE_SHIFT], shift);
        wr_le16(&rgb[DSP_AAA_HDR_RGB_AE_SHIFT], shift);
    }
    // Six bytes a tile in the CFA record: the shifted sum, then two counts of excluded pixels.
    void ae_tile(UW t, UW sum, UW low, UW high)
    {
        wr_le16(&cfa[AAA_CFA_AE + 6 * t], sum), wr_le16(&cfa[AAA_CFA_AE + 6 * t + 2], low);
        wr_le16(&cfa[AAA_CFA_AE + 6 * t + 4], high);
    }
    void awb_grid(UW cols, UW rows, UW tw, UW th, UW shift)
    {
        wr_le16(&cfa[DSP_AAA_HDR_AWB_COLS], cols), wr_le16(&cfa[DSP_AAA_HDR_AWB_ROWS], rows);
        wr_le16(&cfa[DSP_AAA_HDR_AWB_TILE_W], tw), wr_le16(&cfa[DSP_AAA_HDR_AWB_TILE_H], th);
        wr_le16(&cfa[DSP_AAA_HDR_AWB_SHIFT], shift);
    }
    // Ten bytes a tile. c1 and c2 count excluded pixels, four to a quad, so 256 and 256 take away
    // 128 quads.
    void awb_tile(UW t, UW r, UW g, UW b, UW c1 = 0, UW c2 = 0)
    {
        UB *p = &cfa[AAA_CFA_AWB + 10 * t];
        wr_le16(p, r), wr_le16(p + 2, g), wr_le16(p + 4, b), wr_le16(p + 6, c1), wr_le16(p + 8, c2);
    }
    void luma_bin(UW k, UW v) { wr_le32(&cfa[AAA_CFA_HIST + DSP_AAA_HIST_Y * DSP_AAA_HIST_BANK + 4 * k], v); }
};

// Fetches into a buffer of the largest size, then cuts it to the converted grid, so two results
// also differ when their grids do.
std::vector<UH> ae_tiles()
{
    std::vector<UH> t(AAA_AE_TILES_MAX);
    UH rows, cols;
    aaa_get_ae_tiles(&rows, &cols, t.data());
    t.resize(rows * cols);
    return t;
}

TEST_F(Aaa, AeTilesFromTheCfaRecord)
{
    run([] {
        records r;
        // 12 x 8 tiles of 16 x 16 pixels, sums shifted by 2.
        r.ae_grid(12, 8, 16, 16, 2);
        struct c {
            UW sum, low, high, luma;
        };
        // A tile has 256 pixels, and its luma is (sum << 2) / (256 - low - high), truncated.
        // 0xffff gives 262140 / 256 = 1023; the last case gives 200000 / 200 = 1000. When no pixel
        // is left the luma is 0, also where the counts exceed the tile.
        const c cases[] = {
            {256000 >> 2, 0, 0, 1000},           // no pixel excluded: the cached reciprocal
            {64000, 100, 156, 0},                // every pixel excluded
            {64000, 200, 156, 0},                // more excluded than the tile has
            {0xffff, 0, 0, 1023},
            {200 * 1000 >> 2, 50, 6, 1000},      // 200 pixels left
        };
        for (UW i = 0; i < 5; i++) r.ae_tile(i, cases[i].sum, cases[i].low, cases[i].high);
        ASSERT_EQ(aaa_ae_tiles_convert(0), 0);
        const std::vector<UH> t = ae_tiles();
        ASSERT_EQ(t.size(), 96u);
        for (UW i = 0; i < 5; i++) EXPECT_EQ(t[i], cases[i].luma) << i;
        // The 14-bit luma is shifted down by 6 to pick one of 256 bins; 1000 and 1023 both fall in
        // bin 15.
        EXPECT_EQ(aaa_ae_tile_hist()[1000 >> 6], 3);   // 1000, 1000 and 1023
        // The two fully excluded tiles are counted too, in bin 0 with the tiles never written.
        EXPECT_EQ(aaa_ae_tile_hist()[0], 96 - 3);

        // A saturated sum: 16383 at most.
        r.ae_grid(12, 8, 16, 16, 7);
        // 0xffff << 7 over 256 pixels would be 32767, twice the 14-bit range, so the result has to
        // be clamped.
        r.ae_tile(0, 0xffff, 0, 0);
        ASSERT_EQ(aaa_ae_tiles_convert(0), 0);
        EXPECT_EQ(ae_tiles()[0], AAA_AE_LUMA_MAX);
        // Tiles 3 and 4 still hold their earlier sums, which the larger shift now also takes past
        // the limit; 16383 >> 6 is bin 255.
        EXPECT_EQ(aaa_ae_tile_hist()[255], 3);   // tiles 0, 3 and 4

        // The right half's gain with two AE channels side by side, the overall gain on all.
        aaa_stat_settings *s = aaa_stat_settings_ptr();
        // Gains are in 1/4096: 8192 doubles each tile to 2000, and 2048 halves the right half back
        // to 1000.
        s->multi_ae = 1, s->right_gain = 2048, s->overall_gain = 8192;
        r.ae_grid(12, 8, 16, 16, 2);
        for (UW i = 0; i < 96; i++) r.ae_tile(i, 256000 >> 2, 0, 0);
        ASSERT_EQ(aaa_ae_tiles_convert(0), 0);
        const std::vector<UH> g = ae_tiles();
        // Tiles 5 and 6 lie on either side of the middle of a 12-column row; 12 + 11 is the last
        // tile of the second row, so the split is seen to repeat per row.
        EXPECT_EQ(g[5], 2000);
        EXPECT_EQ(g[6], 1000);
        EXPECT_EQ(g[12 + 11], 1000);
        // multi_ae is still 1 here, so it is the layout alone that turns the right gain off.
        s->layout = 1;   // one channel layout: no right half
        ASSERT_EQ(aaa_ae_tiles_convert(0), 0);
        EXPECT_EQ(ae_tiles()[6], 2000);
    });
}

TEST_F(Aaa, BadRecordsLeaveThePreviousTiles)
{
    run([] {
        records r;
        r.ae_grid(12, 8, 16, 16, 2);
        // 300 * 64 << 2 over 256 pixels is a luma of 300, a value the bad records below would not
        // produce.
        for (UW i = 0; i < 96; i++) r.ae_tile(i, 300 * 64, 0, 0);
        r.awb_grid(24, 16, 32, 32, 0);
        for (UW i = 0; i < 384; i++) r.awb_tile(i, 1000, 2000, 4000);
        ASSERT_EQ(aaa_ae_tiles_convert(0), 0);
        ASSERT_EQ(aaa_awb_tiles_convert(0), 0);
        const std::vector<UH> before = ae_tiles();
        std::vector<aaa_awb_tile> awb_before(AAA_AWB_TILES_MAX);
        aaa_get_awb_tiles(nullptr, nullptr, awb_before.data());

        // craft spoils one header field group of an otherwise good record, and ae tells which
        // conversion has to refuse it.
        struct c {
            const char *what;
            std::function<void()> craft;
            bool ae;
        };
        const c cases[] = {
            {"AE tile size 0", [&] { r.ae_grid(12, 8, 0, 16, 2); }, true},
            {"AE grid 13 x 8", [&] { r.ae_grid(13, 8, 16, 16, 2); }, true},
            {"AE grid 12 x 9", [&] { r.ae_grid(12, 9, 16, 16, 2); }, true},
            {"AWB tile size 0", [&] { r.awb_grid(24, 16, 32, 0, 0); }, false},
            {"AWB grid 33 x 32", [&] { r.awb_grid(33, 32, 32, 32, 0); }, false},
        };
        for (const c &k : cases) {
            records fresh;   // a new record each time, pointed at
            // The craft functions hold a reference to r, so the clean contents are copied into r
            // itself.
            r = fresh;
            // Constructing fresh registered its own buffers, and the assignment copies only
            // contents. Without this call the conversion would read the all-zero fresh record and
            // fail for the wrong reason.
            aaa_set_stat_ptrs(r.cfa.data(), r.rgb.data());
            r.ae_grid(12, 8, 16, 16, 2), r.awb_grid(24, 16, 32, 32, 0);
            // A sum of 9 gives luma 0, not 300, so tiles taken from a refused record would show in
            // the comparison.
            for (UW i = 0; i < 96; i++) r.ae_tile(i, 9, 0, 0);
            k.craft();
            EXPECT_EQ(k.ae ? aaa_ae_tiles_convert(0) : aaa_awb_tiles_convert(0), -1) << k.what;
            EXPECT_EQ(ae_tiles(), before) << k.what;
            std::vector<aaa_awb_tile> awb(AAA_AWB_TILES_MAX);
            UH rows, cols;
            aaa_get_awb_tiles(&rows, &cols, awb.data());
            EXPECT_EQ(rows, 16) << k.what;
            // 384 is the 24 x 16 grid; only those tiles were filled by the good conversion.
            EXPECT_EQ(std::memcmp(awb.data(), awb_before.data(), 384 * sizeof(aaa_awb_tile)), 0) << k.what;
        }
        // With no records registered, both conversions have to fail as well.
        aaa_set_stat_ptrs(nullptr, nullptr);
        EXPECT_EQ(aaa_ae_tiles_convert(0), -1);
        EXPECT_EQ(aaa_awb_tiles_convert(0), -1);
    });
}

// In the RGB record a tile's average is itself the bin number, without the shift by 6 that the CFA
// lumas get. The stored tile keeps its full value; only the bin is limited to 255.
TEST_F(Aaa, RgbAeTilesAreHistogramIndexes)
{
    run([] {
        records r;
        r.ae_grid(12, 8, 8, 8, 4);   // 64 pixels a tile
        wr_le16(&r.rgb[AAA_RGB_AE], 10);         // (10 << 4) * 2^24 / 64 >> 24 = 2
        wr_le16(&r.rgb[AAA_RGB_AE + 2], 4000);   // 1000: past the histogram, counted in its last bin
        // The argument 1 selects the RGB record; the other tests pass 0 for the CFA one.
        ASSERT_EQ(aaa_ae_tiles_convert(1), 0);
        const std::vector<UH> t = ae_tiles();
        EXPECT_EQ(t[0], 2);
        EXPECT_EQ(t[1], 1000);
        EXPECT_EQ(aaa_ae_tile_hist()[2], 1);
        EXPECT_EQ(aaa_ae_tile_hist()[255], 1);
        EXPECT_EQ(aaa_ae_tile_hist()[0], 94);
    });
}

TEST_F(Aaa, AwbTiles)
{
    run([] {
        records r;
        r.awb_grid(24, 16, 32, 32, 3);   // 256 quads a tile
        // gains is what mode 0 has to return and averages what mode 1 has to return for the same
        // tile.
        struct c {
            UW rs, gs, bs, c1, c2;
            aaa_awb_tile gains, averages;
        };
        // G average = (g << 3) / 256 = g / 32 (with no exclusion); luma index G >> 8.
        const c cases[] = {
            {1000, 2000, 4000, 0, 0, {8192, 4096, 2048, 0}, {31, 62, 125, 0}},
            {16000, 32000, 8000, 0, 0, {8192, 4096, 16384, 3}, {500, 1000, 250, 3}},
            {0, 32000, 8000, 0, 0, {0, 0, 0, 3}, {0, 1000, 250, 3}},          // a zero red sum
            {60000, 60000, 60000, 512, 512, {4096, 4096, 4096, 0}, {}},       // all excluded
            {60000, 60000, 60000, 256, 256, {4096, 4096, 4096, 14}, {1875, 3750, 1875, 14}},   // half: G over the 128 quads left
        };
        // Gains are the green sum over the red or blue sum in 1/4096: 2000 / 1000 gives 8192 and
        // 2000 / 4000 gives 2048. They use the sums as stored, so the half-excluded tile still
        // gets 4096 although its averages are 3750 and 1875. A zero red sum clears all three gains
        // but leaves the luma index.
        const UW n = sizeof cases / sizeof cases[0];
        for (UW i = 0; i < n; i++) r.awb_tile(i, cases[i].rs, cases[i].gs, cases[i].bs, cases[i].c1, cases[i].c2);
        aaa_awb_tiles_rec rec;
        // No conversion is called beforehand: this call has to produce the tiles from the
        // registered record itself, in the mode given.
        ASSERT_EQ(aaa_get_awb_tiles_rec(0, &rec), 0);
        EXPECT_EQ(rec.rows, 16);
        EXPECT_EQ(rec.cols, 24);
        auto eq = [](const aaa_awb_tile &a, const aaa_awb_tile &b) {
            return a.r == b.r && a.g == b.g && a.b == b.b && a.y == b.y;
        };
        for (UW i = 0; i < n; i++) EXPECT_TRUE(eq(rec.tiles[i], cases[i].gains)) << i << ": " << rec.tiles[i].r << " " << rec.tiles[i].g << " " << rec.tiles[i].b << " " << rec.tiles[i].y;
        ASSERT_EQ(aaa_get_awb_tiles_rec(1, &rec), 0);
        // Averages: red and blue over the whole tile (the reciprocal), green over the quads left.
        for (UW i = 0; i < n; i++)
            EXPECT_TRUE(eq(rec.tiles[i], cases[i].averages))
                << i << ": " << rec.tiles[i].r << " " << rec.tiles[i].g << " " << rec.tiles[i].b << " " << rec.tiles[i].y;
    });
}

TEST_F(Aaa, Histograms)
{
    run([] {
        records r;
        r.ae_grid(12, 8, 16, 16, 2);
        UW total = 0;
        // Bin k holds k + 1, so each bin differs and the total is 2080.
        for (UW k = 0; k < 64; k++) r.luma_bin(k, k + 1), total += k + 1;
        struct c {
            UB width, count;
            UW first, last;   // bins[0] and bins[count - 1]
        };
        const c cases[] = {
            {1, 64, 1, 64},
            {0, 64, 1, 64},            // width 0: as 1
            {3, 21, 1 + 2 + 3, 61 + 62 + 63},   // the 64th bin is left out
            {64, 1, total, total},
            {200, 1, total, total},    // past 64: as 64
        };
        // Only whole groups are kept: width 3 gives 64 / 3 = 21 bins, the last made of bins 60 to
        // 62, and bin 63 with its 64 samples is dropped.
        for (const c &k : cases) {
            aaa_hist_merge_rec m{};
            m.width = k.width;
            ASSERT_EQ(aaa_luma_hist_merge(&m), 0);
            EXPECT_EQ(m.count, k.count) << int(k.width);
            EXPECT_EQ(m.bins[0], k.first) << int(k.width);
            EXPECT_EQ(m.bins[k.count - 1], k.last) << int(k.width);
        }
        ASSERT_EQ(aaa_ae_tiles_convert(0), 0);
        UH rows = 0, cols = 0, norm[256];
        ASSERT_EQ(aaa_luma_hist_norm(&rows, &cols, norm), 0);
        // The rows and columns returned with the histogram are those of the AE grid.
        EXPECT_EQ(rows, 8);
        EXPECT_EQ(cols, 12);
        // The 64 bins land on every fourth of the 256 entries, scaled to 4096 and truncated: 1 *
        // 4096 / 2080 gives 1 and 64 * 4096 / 2080 gives 126.
        for (UW k = 0; k < 64; k++) EXPECT_EQ(norm[4 * k], UH(uint64_t(k + 1) * 4096 / total)) << k;
        EXPECT_EQ(norm[1], 0);
        // An empty histogram: all zero.
        for (UW k = 0; k < 64; k++) r.luma_bin(k, 0);
        // The total is now 0, and the call still has to succeed. Entry 252 held 126 before, so
        // reading 0 there shows that it was rewritten.
        ASSERT_EQ(aaa_luma_hist_norm(&rows, &cols, norm), 0);
        EXPECT_EQ(norm[252], 0);
    });
}

struct algo_calls {
    std::vector<std::string> v;
};
// At namespace scope so that the registered lambdas can reach it without capturing anything. Each
// test clears it before use.
algo_calls g_calls;

TEST_F(Aaa, EnablesAndRestarts)
{
    run([] {
        g_calls.v.clear();
        aaa_algo_entries e{};
        e.restart_hook = [](UW kind, UW arg) { g_calls.v.push_back("hook " + std::to_string(kind) + "," + std::to_string(arg)); };
        e.ae_vin_change = [](UW arg) { g_calls.v.push_back("ae_vin_change " + std::to_string(arg)); };
        e.awb_restart = [](UW arg) { g_calls.v.push_back("awb_restart " + std::to_string(arg)); };
        e.af_init = [] { g_calls.v.push_back("af_init"); };
        e.yield = [] { g_calls.v.push_back("yield"); };
        e.af_frame = [](UW a, UW b) {
            g_calls.v.push_back("af " + std::to_string(a) + "," + std::to_string(b));
            return 0;
        };
        // e was zero-initialised, so the AE frame step stays unregistered; the check of
        // aaa_run_ae() at the end depends on that.
        aaa_set_algo_entries(&e);

        // Enabling AE twice restarts it once; the algorithms' states become 2.
        aaa_algo_state first{0, 0, 0}, second{1, 1, 1};
        // The two state records start with different values, so a state left alone can be told
        // from one that was set.
        aaa_set_algo_modes(&first, &second);
        aaa_enable_rec on{1, 0, 0, 0, {9, 8, 7, 6}};
        aaa_set_enable(&on);
        aaa_set_enable(&on);
        EXPECT_EQ(g_calls.v, (std::vector<std::string>{"hook 1,0"}));
        aaa_get_algo_modes(&first, &second);
        EXPECT_EQ(first.ae, 2);
        // AWB and AF were not enabled, so their states keep the 0 and 1 set above.
        EXPECT_EQ(first.awb, 0);
        EXPECT_EQ(second.ae, 2);
        EXPECT_EQ(second.af, 1);
        aaa_enable_rec got{};
        aaa_get_enable(&got);
        // The whole record has to come back, including the four trailing values 9, 8, 7, 6.
        EXPECT_EQ(std::memcmp(&got, &on, sizeof got), 0);
        g_calls.v.clear();
        aaa_enable_rec all{1, 1, 1, 1, {}};
        aaa_set_enable(&all);
        // AE was already on and gets no hook call; the three flags that are new give two calls.
        // The hook's kinds are not those of adj_aaa_algo_restart(), where 4 calls none of the
        // registered functions.
        EXPECT_EQ(g_calls.v, (std::vector<std::string>{"hook 2,0", "hook 4,0"}));

        struct c {
            UW kind;
            std::vector<std::string> calls;
        };
        // Kind 0 runs the three restarts in this order, and 1 to 3 run one each. The 5 is handed
        // to AE and AWB, while af_init takes no argument.
        const c cases[] = {
            {0, {"ae_vin_change 5", "awb_restart 5", "af_init"}},
            {1, {"ae_vin_change 5"}},
            {2, {"awb_restart 5"}},
            {3, {"af_init"}},
            {4, {}},
            {9, {"yield"}},
        };
        for (const c &k : cases) {
            g_calls.v.clear();
            EXPECT_EQ(adj_aaa_algo_restart(k.kind, 5), 0);
            EXPECT_EQ(g_calls.v, k.calls) << k.kind;
        }
        // The AF frame step takes its arguments exchanged; a step not registered says so and fails.
        g_calls.v.clear();
        EXPECT_EQ(aaa_run_af(1, 2), 0);
        EXPECT_EQ(g_calls.v, (std::vector<std::string>{"af 2,1"}));
        int rc = 0;
        // printed_by() returns only what was logged during the call, oldest first, so back() is
        // the newest line.
        const auto lines = printed_by([&] { rc = aaa_run_ae(1, 2); });
        EXPECT_EQ(rc, -1);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().text, "3A AE (ae_frame_dispatch) not built");
    });
}

TEST_F(Aaa, RestartsIssuedByTheAlgorithmsCountForTheEnables)
{
    run([] {
        g_calls.v.clear();
        aaa_algo_entries e{};
        e.restart_hook = [](UW kind, UW) { g_calls.v.push_back("hook " + std::to_string(kind)); };
        e.ae_vin_change = [](UW) {};
        aaa_set_algo_entries(&e);
        // This direct restart marks AE as already restarted, so enabling it afterwards must not
        // call the hook. In the test above, enabling AE with no such restart did call it.
        adj_aaa_algo_restart(1, 0);
        aaa_enable_rec on{1, 0, 0, 0, {}};
        aaa_set_enable(&on);
        EXPECT_TRUE(g_calls.v.empty());
        EXPECT_EQ(*aaa_get_video_block_count(), 4);
    });
}

}  // namespace
