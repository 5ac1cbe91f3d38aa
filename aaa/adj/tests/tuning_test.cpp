// The generated tuning data: every block the OV4689's proxy hands out in its size, with its
// version words and colour-correction type; the neutral and the OV4689 heads read back through
// the adjustment's own primitives; the still blocks' two heads; descriptions refused.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <vector>

#include <zq4/byteorder.h>

#include "aaa/adj.h"
#include "aaa/adj_ct.h"
#include "aaa/adj_filter.h"
#include "aaa/adj_still.h"
#include "aaa/adj_video.h"
#include "aaa/param_proxy.h"
#include "aaa/tuning.h"
#include "aaa3a_fixture.h"
#include "proxy_fixture.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using aaatest::Aaa;
using testsupport::img_algo_fake;

// The interpolated row of a head's EV (11 entries) or NF (6 entries) table at an index.
std::vector<H> row_at(const UB *h, UW table, UB rows, UW index, UW count)
{
    // The index counts 1024 per table row, so index 2560 falls half-way between rows 2 and 3. The
    // weights come from the adjustment's own primitive, so a test reads a table the way the
    // adjustment does.
    adj_weight_t w{};
    adj_interp_weights(index, rows, &w, ADJ_SHIFT);
    // The buffer has the full ADJ_ROW_ENTRIES whatever the table's width, and is cut to count only
    // after the read. The fill of -7 makes an entry the primitive left unwritten stand out in a
    // comparison.
    std::vector<H> out(ADJ_ROW_ENTRIES, -7);
    adj_interp_table_row(&w, reinterpret_cast<const H *>(h + table), out.data(), count);
    out.resize(count);
    return out;
}
std::vector<H> desc_row(const H *r, UW n) { return std::vector<H>(r, r + n); }

// Builds one block of the given kind in a zeroed buffer of exactly its declared size. A refused
// build only records a failure and the test goes on, so later mismatches may merely follow from
// it.
struct block_buf {
    std::vector<UB> b;
    block_buf(const tuning_desc &d, UW kind, UW index = 0)
        : b(tuning_block_size(kind))
    {
        EXPECT_EQ(tuning_build(&d, kind, index, 0, b.data(), UW(b.size())), 0);
    }
    // Valid for video blocks only; still blocks keep their heads at ADJ_STILL_HEAD0 and
    // ADJ_STILL_HEAD1.
    const UB *head() const { return b.data() + PROXY_VIDEO_HEAD; }
};

// The colours lie one after another in a record, each with ADJ_TONE_POINTS 16-bit values: colour
// 1, point 0 starts 2 * ADJ_TONE_POINTS bytes in.
UW tone_at(const UB *h, UW record, UW colour, UW i) { return rd_le16(h + record + 2 * (colour * ADJ_TONE_POINTS + i)); }

TEST_F(Aaa, TuningEveryProxyBlockHasItsSizeVersionsAndColourType)
{
    run([] {
        const sensor_param_proxy *p = aaatest::register_ov4689_proxy();
        struct c {
            // For the video slot this packs both selectors, colour above bit 8 and bin in the low
            // byte, so colour 3 of bin 1 is 0x301. Other slots pass it whole as the first
            // argument.
            UW slot, a;
            UW struct_version;
            int cc_type;   // -1: not an adjustment block
        };
        std::vector<c> cases = {
            {PROXY_IMG_PARAM, 0, ADJ_STRUCT_VERSION, -1},     {PROXY_AAA_PARAM, 0, AAA_PARAM_VERSION, -1},
            {PROXY_AAA_PARAM2, 0, AAA_PARAM_VERSION, -1},     {PROXY_MODE_BLOCK, 0, ADJ_STRUCT_VERSION, -1},
            {PROXY_DE_PARAM, 5, AAA_PARAM_VERSION, -1},       {PROXY_DE_PARAM, 6, AAA_PARAM_VERSION, -1},
            {PROXY_FIXED_A, 0, ADJ_STRUCT_VERSION, -1},       {PROXY_FIXED_B, 0, ADJ_STRUCT_VERSION, -1},
            {PROXY_HISO_PARAM, 0, ADJ_STRUCT_VERSION, 3},     {PROXY_HISO_PARAM, 1, ADJ_STRUCT_VERSION, 3},
            {PROXY_ADJ_TABLE, 0, TUNING_ADJ_TABLE_VERSION, -1},
        };
        // The version given here is only a filler: scene sets leave the loop below before any
        // version word is read.
        for (UW s = 1; s <= 5; s++) cases.push_back({PROXY_SCENE_DATA, s, ADJ_STRUCT_VERSION, -1});
        for (UW i = 0; i < 4; i++) cases.push_back({PROXY_ADJ_PHOTO, i, ADJ_STRUCT_VERSION, 1});
        for (UW slot : {11u, 12u, 13u, 15u, 16u, 17u, 18u}) cases.push_back({slot, 0, ADJ_STRUCT_VERSION, 1});
        struct span {
            const UB *at;
            UW size;
        };
        // Collects the blocks of both modes, so that the overlap check also covers a mode's
        // variants against each other.
        std::vector<span> spans;
        for (UW mode : {0u, 3u}) {
            // The mode has to be answered before the getters are called, as some of them choose
            // their variant by it.
            img_algo_fake::get().answer(IMG_CMD_MULTI_AAA_MODE, int(mode));
            // Copied afresh for each mode; otherwise the eight video entries added below would
            // pile up in the second pass.
            std::vector<c> all = cases;
            for (UW bin = 0; bin < 2; bin++)
                for (UW colour = 0; colour < 4; colour++) all.push_back({PROXY_ADJ_VIDEO, colour << 8 | bin, ADJ_STRUCT_VERSION, 0});
            for (const c &k : all) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " slot " << k.slot << " selector " << k.a);
                // Undoes the packing: 0x301 becomes a = 3 (colour) and b = 1 (bin).
                const UW a = k.slot == PROXY_ADJ_VIDEO ? k.a >> 8 : k.a, b = k.slot == PROXY_ADJ_VIDEO ? k.a & 0xff : 0;
                UB *t = static_cast<UB *>(p->get[k.slot](a, b, 0));
                ASSERT_NE(t, nullptr);
                const UW size = tuning_block_size(k.slot);
                if (k.slot == PROXY_SCENE_DATA) {
                    // Scene sets have no head: each set's colour-table index says "none".
                    for (UW r = 0; r < TUNING_SCENE_RECORDS; r++)
                        EXPECT_EQ(rd_le16(t + r * TUNING_SCENE_REC_SIZE + TUNING_SCENE_REC_CC), TUNING_SCENE_NO_CC) << "set " << r;
                    t[size - 1] ^= 0;
                    spans.push_back({t, size});
                    continue;
                }
                EXPECT_EQ(rd_le32(t + PROXY_BLK_STRUCT_VERSION), k.struct_version);
                // Only these slots have a second variant for mode 3; the others must report
                // variant 0 in both modes.
                const bool varies = k.slot == PROXY_AAA_PARAM || k.slot == PROXY_AAA_PARAM2 || k.slot == PROXY_MODE_BLOCK ||
                                    k.slot == PROXY_ADJ_VIDEO;
                // The block identity packs the selectors the other way round from the case table:
                // colour 3 of bin 1 gives 0x13.
                const UW index = k.slot == PROXY_ADJ_VIDEO ? (b << 4 | a) : a;
                EXPECT_EQ(rd_le32(t + PROXY_BLK_PARAM_VERSION), PROXY_BLOCK_ID(k.slot, index, varies && mode == 3 ? 1 : 0));
                if (k.cc_type >= 0) {
                    EXPECT_EQ(t[PROXY_BLK_CC_TYPE], UB(k.cc_type));
                }
                // The blocks are the application's to write (it binds its colour tables into
                // them): the last byte of each is in reach.
                t[size - 1] ^= 0;
                spans.push_back({t, size});
            }
        }
        // Ties the generator's sizes to the layout constants of the code that reads the blocks, so
        // a change on one side alone is noticed.
        EXPECT_EQ(tuning_block_size(PROXY_ADJ_VIDEO), ADJ_VIDEO_BLOCK_SIZE);
        EXPECT_EQ(tuning_block_size(PROXY_ADJ_PHOTO), ADJ_PHOTO_BLOCK_SIZE);
        EXPECT_EQ(tuning_block_size(PROXY_SCENE_DATA), SCENE_DATA_SIZE);
        EXPECT_EQ(tuning_block_size(PROXY_IMG_PARAM), PROXY_IMG_PARAM_SIZE);
        EXPECT_EQ(tuning_block_size(PROXY_AAA_PARAM), AAA_PARAM_SIZE);
        EXPECT_EQ(tuning_block_size(PROXY_HISO_PARAM), ADJ_STILL_HIGH_SIZE);
        EXPECT_EQ(tuning_block_size(PROXY_STILL_A), ADJ_STILL_LOW_SIZE);
        // No two blocks overlap (the variants are blocks of their own).
        std::sort(spans.begin(), spans.end(), [](const span &x, const span &y) { return x.at < y.at; });
        // Slots without a mode variant return the same address in both passes and would seem to
        // overlap themselves. Removing them relies on the sort, since unique drops only
        // neighbouring equals.
        spans.erase(std::unique(spans.begin(), spans.end(), [](const span &x, const span &y) { return x.at == y.at; }), spans.end());
        for (size_t i = 1; i < spans.size(); i++) EXPECT_LE(spans[i - 1].at + spans[i - 1].size, spans[i].at) << i;
        // A second registration builds the blocks afresh in the same memory.
        UB *v = static_cast<UB *>(p->get[PROXY_ADJ_VIDEO](0, 0, 0));
        // A marker in the EV row count: the address must survive the second registration while the
        // marker must not.
        v[PROXY_VIDEO_HEAD] = 99;
        ASSERT_EQ(sensor_param_proxy_register(), 0);
        EXPECT_EQ(p->get[PROXY_ADJ_VIDEO](0, 0, 0), v);
        EXPECT_EQ(v[PROXY_VIDEO_HEAD], tuning_ov4689.ev_rows);
    });
}

TEST(Tuning, TheNeutralVideoHeadReadsNeutralThroughTheAdjustmentPrimitives)
{
    const tuning_desc &d = tuning_neutral;
    const block_buf blk(d, PROXY_ADJ_VIDEO);
    const UB *h = blk.head();
    EXPECT_EQ(h[ADJ_HEAD_EV_ROWS], 1);
    EXPECT_EQ(h[ADJ_HEAD_NF_ROWS], 1);
    EXPECT_EQ(blk.b[PROXY_BLK_CC_TYPE], 0);
    const std::vector<H> ev = {0, 64, 128, 128, 128, 128, 0, 0, 0, 0, 0}, nf = {0, 128, 128, 128, 128, 128};
    // With a single row no index may matter: the first row, two and a half rows along and far past
    // the end all read the same values.
    for (UW index : {0u, 2560u, 100000u}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(row_at(h, ADJ_HEAD_EV_TABLE, h[ADJ_HEAD_EV_ROWS], index, 11), ev);
        EXPECT_EQ(row_at(h, ADJ_HEAD_NF_TABLE, h[ADJ_HEAD_NF_ROWS], index, 6), nf);
    }
    // Linear tone in both gamma records, the same for red, green and blue.
    for (UW rec : {ADJ_HEAD_GAMMA_HIGH, ADJ_HEAD_GAMMA_LOW})
        for (UW i = 0; i < ADJ_TONE_POINTS; i++)
            for (UW c = 0; c < 3; c++) ASSERT_EQ(tone_at(h, rec, c, i), (i * 1023 + 127) / 255) << rec << " " << i << " " << c;
    // Identity colour: every reference at the grey, unit matrices, flat unit curves.
    const UB *cc = h + ADJ_HEAD_COLOUR;
    EXPECT_EQ(cc[ADJ_CC_MODE], ADJ_CC_MATRIX);
    // A gain of 4096 stands for 1.0 and a matrix coefficient of 1024 for 1.0. The diagonal of the
    // 3 x 3 matrix is at k = 0, 4 and 8, which k % 4 == 0 picks out.
    for (UW e = 0; e < TUNING_CT_ENTRIES; e++) {
        const UB *ent = cc + ADJ_CC_ENTRIES + e * ADJ_CC_ENTRY_SIZE;
        EXPECT_EQ(rd_le16(ent), 4096u);
        EXPECT_EQ(rd_le16(ent + 2), 4096u);
        EXPECT_EQ(rd_le32(ent + ADJ_CC_ENTRY_TABLE), 0u);
        for (UW k = 0; k < 9; k++) EXPECT_EQ(H(rd_le16(ent + ADJ_CC_ENTRY_MATRIX + 2 * k)), k % 4 == 0 ? 1024 : 0);
    }
    for (UW i = 0; i < 256; i++) {
        EXPECT_EQ(rd_le16(h + ADJ_HEAD_LE_HIGH + 2 * i), 1024u);
        EXPECT_EQ(rd_le16(h + ADJ_HEAD_LE_LOW + 2 * i), 1024u);
    }
    for (UW i = 0; i < 128; i++) EXPECT_EQ(rd_le16(h + ADJ_HEAD_CHROMA_LOW + 2 * i), 1024u);
    // Equal references: the colour-temperature blend stays half and half.
    adj_ratio_t r{};
    // The two gains are arbitrary: with equal references no light is nearer to either side, so the
    // weights split 1024 evenly.
    adj_ct_blend_ratio(1000, 2000, h + ADJ_HEAD_CT_REF, &r);
    EXPECT_EQ(r.weight_a, 512);
    EXPECT_EQ(r.weight_b, 512);
}

TEST(Tuning, TheOv4689VideoHeadFollowsItsDescription)
{
    const tuning_desc &d = tuning_ov4689;
    const block_buf blk(d, PROXY_ADJ_VIDEO);
    const UB *h = blk.head();
    const UB rows = h[ADJ_HEAD_EV_ROWS];
    EXPECT_EQ(rows, d.ev_rows);
    // The EV rows run from the darkest row's values to the brightest's, half-way in the middle.
    EXPECT_EQ(row_at(h, ADJ_HEAD_EV_TABLE, rows, 0, 11), desc_row(d.ev_first, 11));
    EXPECT_EQ(row_at(h, ADJ_HEAD_EV_TABLE, rows, UW(rows - 1) * 1024, 11), desc_row(d.ev_last, 11));
    // An index far beyond the table must hold the last row, not run past it.
    EXPECT_EQ(row_at(h, ADJ_HEAD_EV_TABLE, rows, 1u << 30, 11), desc_row(d.ev_last, 11));
    const std::vector<H> mid = row_at(h, ADJ_HEAD_EV_TABLE, rows, UW(rows - 1) * 512, 11);
    // The tolerance of 2 leaves room for rounding in the stored rows, in the interpolation and in
    // this integer division.
    EXPECT_NEAR(mid[2], (d.ev_first[2] + d.ev_last[2]) / 2, 2);
    // Adding before comparing keeps the second read within the last row and avoids an unsigned
    // wrap: three rows give indexes 0 and 1024, one row gives no pass.
    for (UW index = 0; index + 1024 <= UW(rows - 1) * 1024; index += 1024) {
        const H a = row_at(h, ADJ_HEAD_EV_TABLE, rows, index, 11)[2], b = row_at(h, ADJ_HEAD_EV_TABLE, rows, index + 1024, 11)[2];
        EXPECT_GE(b, a) << index;   // saturation comes back with the light
    }
    // Display gamma 2.2 and 1.8: 1023 (i / 255)^(1 / gamma), rising, ends fixed.
    struct g {
        UW record;
        double gamma;
    };
    for (const g &k : {g{ADJ_HEAD_GAMMA_HIGH, 2.2}, g{ADJ_HEAD_GAMMA_LOW, 1.8}}) {
        SCOPED_TRACE(k.gamma);
        // The ends are checked in green, the rise in red and the curve itself in blue, so each
        // colour's table is read at least once.
        EXPECT_EQ(tone_at(h, k.record, 1, 0), 0u);
        EXPECT_EQ(tone_at(h, k.record, 1, 255), 1023u);
        for (UW i = 1; i < ADJ_TONE_POINTS; i++) {
            ASSERT_GE(tone_at(h, k.record, 0, i), tone_at(h, k.record, 0, i - 1));
            ASSERT_NEAR(double(tone_at(h, k.record, 2, i)), 1023.0 * pow(i / 255.0, 1.0 / k.gamma), 0.5) << i;
        }
    }
    // The higher gamma lifts dark tones more: at point 64 the formula gives about 546 for 2.2 and
    // 475 for 1.8.
    EXPECT_GT(tone_at(h, ADJ_HEAD_GAMMA_HIGH, 1, 64), tone_at(h, ADJ_HEAD_GAMMA_LOW, 1, 64));
    // The colour-temperature references are the scene lights in the order the blend expects:
    // white-balance gains at the low reference take its table alone, at the high one the other.
    const UB *ref = h + ADJ_HEAD_CT_REF;
    struct light {
        UW r, b;   // the white-balance gains (G/R, G/B x 4096) of a grey under the light
        H weight_a, weight_b;
    };
    // The first light needs gains of about 1.30 for red and 2.57 for blue, so it is reddish; the
    // second needs 2.36 and 1.38 and is bluish.
    const light lights[] = {{5319, 10534, 1024, 0}, {9677, 5642, 0, 1024}};
    for (const light &l : lights) {
        adj_ratio_t r{};
        adj_ct_blend_ratio(l.r, l.b, ref, &r);
        EXPECT_EQ(r.weight_a, l.weight_a) << l.r;
        EXPECT_EQ(r.weight_b, l.weight_b) << l.r;
    }
    adj_ratio_t r{};
    // Both gains lie between those of the two lights, so each table must contribute and the
    // weights must still total 1024.
    adj_ct_blend_ratio(7500, 8000, ref, &r);
    EXPECT_GT(r.weight_a, 0);
    EXPECT_GT(r.weight_b, 0);
    EXPECT_EQ(r.weight_a + r.weight_b, 1024);
    // Every matrix keeps a grey grey: each row adds up to 1024.
    for (UW e = 0; e < TUNING_CT_ENTRIES; e++)
        for (UW row = 0; row < 3; row++) {
            // Coefficients are read as signed, since a row may hold negative ones: 1400, -300 and
            // -76 would still add up to 1024.
            W sum = 0;
            for (UW k = 0; k < 3; k++)
                sum += H(rd_le16(h + ADJ_HEAD_COLOUR + ADJ_CC_ENTRIES + e * ADJ_CC_ENTRY_SIZE + ADJ_CC_ENTRY_MATRIX + 2 * (row * 3 + k)));
            EXPECT_EQ(sum, 1024) << e << " " << row;
        }
}

TEST(Tuning, StillBlocksCarryTwoHeadsAndTheirColourRecord)
{
    for (UW kind : {UW(PROXY_STILL_A), UW(PROXY_HISO_PARAM)}) {
        SCOPED_TRACE(kind);
        const block_buf blk(tuning_ov4689, kind);
        const UB *b = blk.b.data();
        EXPECT_EQ(b[PROXY_BLK_CC_TYPE], kind == PROXY_HISO_PARAM ? 3 : 1);
        for (UW h : {ADJ_STILL_HEAD0, ADJ_STILL_HEAD1}) {
            EXPECT_EQ(b[h + ADJ_HEAD_EV_ROWS], tuning_ov4689.ev_rows);
            EXPECT_EQ(row_at(b + h, ADJ_HEAD_EV_TABLE, b[h], 0, 11), desc_row(tuning_ov4689.ev_first, 11));
            // The NF row count comes from one byte of the block that serves both heads, unlike the
            // EV count, which each head carries itself.
            EXPECT_EQ(row_at(b + h, ADJ_HEAD_NF_TABLE, b[ADJ_STILL_NF_ROWS], 5000, 6), desc_row(tuning_ov4689.nf_row, 6));
        }
        EXPECT_EQ(b[ADJ_STILL_COLOUR + ADJ_CC_MODE], tuning_ov4689.colour_mode);
        EXPECT_EQ(rd_le16(b + ADJ_STILL_REF_GAINS), tuning_ov4689.colour[0].ref_r);
        // Two names for one offset, used by different readers, which must stay equal.
        EXPECT_EQ(b + ADJ_STILL_REF_GAINS, b + PROXY_STILL_CC_ENTRY);
    }
}

TEST(Tuning, DescriptionsOrBuffersThatCannotHoldTheLayoutAreRefused)
{
    // The buffer keeps its full size in every case; only the size passed in shrinks, so the
    // refusal rests on that argument alone.
    std::vector<UB> b(ADJ_VIDEO_BLOCK_SIZE);
    tuning_desc d = tuning_neutral;
    struct c {
        UB ev_rows, nf_rows;
        UW size;
        int result;
    };
    // Row counts from 1 to 25 are accepted for both tables; 0 and 26 fall just outside, as does a
    // size one byte short.
    const c cases[] = {
        {1, 1, ADJ_VIDEO_BLOCK_SIZE, 0},   {25, 25, ADJ_VIDEO_BLOCK_SIZE, 0}, {0, 1, ADJ_VIDEO_BLOCK_SIZE, -1},
        {26, 1, ADJ_VIDEO_BLOCK_SIZE, -1}, {1, 0, ADJ_VIDEO_BLOCK_SIZE, -1},  {1, 26, ADJ_VIDEO_BLOCK_SIZE, -1},
        {1, 1, ADJ_VIDEO_BLOCK_SIZE - 1, -1},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.ev_rows) << " " << int(k.nf_rows) << " " << k.size);
        d.ev_rows = k.ev_rows, d.nf_rows = k.nf_rows;
        EXPECT_EQ(tuning_build(&d, PROXY_ADJ_VIDEO, 0, 0, b.data(), k.size), k.result);
    }
    EXPECT_EQ(tuning_build(nullptr, PROXY_ADJ_VIDEO, 0, 0, b.data(), UW(b.size())), -1);
}

}  // namespace
