// The adjustment primitives: row weights, interpolation and blends, the colour-temperature
// ratio, linear interpolation and curves, white-balance normalisation and the version report.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include <zq4/byteorder.h>

#include "aaa3a_fixture.h"

namespace {

using aaatest::Aaa;
using aaatest::printed_by;

// A table of `rows` rows whose entry c of row r is base + 100 r + c.
std::vector<H> table(UW rows, H base = 0)
{
    std::vector<H> t(rows * ADJ_ROW_ENTRIES);
    for (UW r = 0; r < rows; r++)
        for (UW c = 0; c < ADJ_ROW_ENTRIES; c++) t[r * ADJ_ROW_ENTRIES + c] = H(base + 100 * r + c);
    return t;
}

TEST(AdjWeights, RowsAndWeightsOfAnIndex)
{
    struct c {
        UW index;
        UB rows, shift;
        int rc;
        UH lo, hi, wlo, whi;
        UW pos;
    };
    const c cases[] = {
        {2560, 5, 10, 0, 2, 3, 512, 512, 2560},    // halfway between rows 2 and 3
        {5000, 5, 10, 0, 4, 4, 1024, 0, 4096},     // past the last row: the last row alone
        {4096, 5, 10, 0, 4, 4, 1024, 0, 4096},     // on the last row
        {0, 5, 10, 0, 0, 0, 1024, 0, 0},           // index 0
        {1024 + 256, 3, 10, 0, 1, 2, 768, 256, 1280},
        {200, 3, 7, 0, 1, 2, 56, 72, 200},         // the black level's shift 7
        {100000, 200, 10, 0, 24, 24, 1024, 0, 24 * 1024},   // 200 rows: cut to the 25 a table holds
        {100, 0, 10, -1, 0, 0, 0, 0, 0},           // no rows: no table
    };
    for (const c &k : cases) {
        adj_weight_t w;
        SCOPED_TRACE(testing::Message() << "index " << k.index << " rows " << int(k.rows));
        EXPECT_EQ(adj_interp_weights(k.index, k.rows, &w, k.shift), k.rc);
        EXPECT_EQ(w.lo_row, k.lo);
        EXPECT_EQ(w.hi_row, k.hi);
        EXPECT_EQ(w.lo_weight, k.wlo);
        EXPECT_EQ(w.hi_weight, k.whi);
        EXPECT_EQ(w.pos, k.pos);
    }
}

TEST(AdjWeights, RowOperations)
{
    const std::vector<H> t = table(5, -300);
    adj_weight_t w;
    std::array<H, ADJ_ROW_ENTRIES> out;

    // Halfway: the first count entries interpolated, the others as they were.
    out.fill(7);
    adj_interp_weights(2560, 5, &w, 10);
    ASSERT_EQ(adj_interp_table_row(&w, t.data(), out.data(), 6), 0);
    for (UW c = 0; c < 6; c++) EXPECT_EQ(out[c], H(-300 + 250 + c));
    EXPECT_EQ(out[6], 7);
    // One row: the whole 48 bytes even for a count of 6.
    adj_interp_weights(4096, 5, &w, 10);
    ASSERT_EQ(adj_interp_table_row(&w, t.data(), out.data(), 6), 0);
    for (UW c = 0; c < ADJ_ROW_ENTRIES; c++) EXPECT_EQ(out[c], H(-300 + 400 + c));
    // The sum is shifted arithmetically: -3 and -4 halfway give -4.
    std::vector<H> neg(2 * ADJ_ROW_ENTRIES);
    neg[0] = -3, neg[ADJ_ROW_ENTRIES] = -4;
    adj_interp_weights(512, 2, &w, 10);
    adj_interp_table_row(&w, neg.data(), out.data(), 1);
    EXPECT_EQ(out[0], -4);
    // Nearest row.
    adj_interp_weights(2560 + 100, 5, &w, 10);
    ASSERT_EQ(adj_pick_table_row(&w, t.data(), out.data()), 0);
    EXPECT_EQ(adj_round_index(&w), 3u);
    EXPECT_EQ(out[0], H(-300 + 300));
    // No rows: nothing read, the output kept.
    out.fill(9);
    EXPECT_EQ(adj_interp_weights(2560, 0, &w, 10), -1);
    EXPECT_EQ(adj_interp_table_row(&w, t.data(), out.data(), 24), -1);
    EXPECT_EQ(adj_pick_table_row(&w, t.data(), out.data()), -1);
    EXPECT_EQ(out[0], 9);
    // 200 rows in a 25-row table: the read stays inside it (AddressSanitizer would see it).
    const std::vector<H> full = table(ADJ_ROWS_MAX);
    std::vector<H> heap(full);
    for (UW index : {0u, 1023u, 24u * 1024u - 1u, 60000u, 0xffffffffu}) {
        adj_interp_weights(index, 200, &w, 10);
        EXPECT_EQ(adj_interp_table_row(&w, heap.data(), out.data(), 24), 0);
        EXPECT_EQ(adj_pick_table_row(&w, heap.data(), out.data()), 0);
    }
    EXPECT_EQ(out[0], 2400);
}

TEST(AdjBlend, RatiosOfTwoRows)
{
    std::array<H, ADJ_ROW_ENTRIES> a{}, b{}, out{};
    for (UW c = 0; c < ADJ_ROW_ENTRIES; c++) a[c] = H(1000 + c), b[c] = H(-1000);
    struct c {
        H wa, wb;
        H first, last;   // out[0], out[23] with count 24
    };
    const c cases[] = {
        {1024, 0, 1000, 1023}, {2000, 0, 1000, 1023},   // weight_a from 1024: row A
        {0, 1024, -1000, -1000}, {-5, 0, -1000, -1000}, // from 0 down: row B
        {256, 768, -500, H((1023 * 256 - 1000 * 768) >> 10)},
    };
    for (const c &k : cases) {
        adj_ratio_t r{k.wa, k.wb, ADJ_SHIFT, {}};
        adj_interp_table_apply(&r, a.data(), b.data(), out.data(), 24);
        EXPECT_EQ(out[0], k.first) << k.wa;
        EXPECT_EQ(out[23], k.last) << k.wa;
    }
    // The output may be one of the rows.
    adj_ratio_t half{512, 512, ADJ_SHIFT, {}};
    adj_interp_table_apply(&half, a.data(), b.data(), a.data(), 24);
    EXPECT_EQ(a[0], 0);
    // Two tables at once: rows 0 and 1 halfway, then the blend.
    const std::vector<H> ta = table(2, 0), tb = table(2, 1000);
    adj_weight_t w;
    adj_interp_weights(512, 2, &w, 10);
    ASSERT_EQ(adj_interp_table_2d(&w, &half, ta.data(), tb.data(), out.data(), 24), 0);
    EXPECT_EQ(out[0], 550);
}

TEST(AdjBlend, ColourTemperatureRatio)
{
    // References 1.0 and 2.0: m = 1152, d = 1920 on the 10-bit scale.
    UB ref[ADJ_CT_REF_B + 4] = {};
    auto refs = [&ref](UW na, UW da, UW nb, UW db) {
        wr_le16(ref, na), wr_le16(ref + 2, da), wr_le16(ref + ADJ_CT_REF_B, nb), wr_le16(ref + ADJ_CT_REF_B + 2, db);
    };
    struct c {
        UW na, da, nb, db, a, b;
        H wa, wb;
    };
    const c cases[] = {
        {1024, 1024, 2048, 1024, 1152, 1024, 1024, 0},   // h exactly on m: table A alone
        {1024, 1024, 2048, 1024, 1000, 1024, 1024, 0},
        {1024, 1024, 2048, 1024, 1920, 1024, 0, 1024},   // on d: table B alone
        {1024, 1024, 2048, 1024, 1536, 1024, 512, 512},
        {1024, 1024, 2048, 1024, 1344, 1024, 768, 256},
        {1024, 1024, 1024, 1024, 1536, 1024, 512, 512},  // equal references
        {1024, 0, 2048, 1024, 1536, 1024, 512, 512},     // a zero denominator
        {1024, 1024, 2048, 1024, 1536, 0, 512, 512},
    };
    for (const c &k : cases) {
        refs(k.na, k.da, k.nb, k.db);
        adj_ratio_t r;
        adj_ct_blend_ratio(k.a, k.b, ref, &r);
        EXPECT_EQ(r.weight_a, k.wa) << k.a << "/" << k.b;
        EXPECT_EQ(r.weight_b, k.wb) << k.a << "/" << k.b;
        EXPECT_EQ(r.shift, ADJ_SHIFT);
    }
}

TEST(AdjCurves, LinearAndPiecewise)
{
    EXPECT_EQ(img_linear_interp(7, 3, 3, -2, -5), -3);   // x0 = x1: the midpoint, towards zero
    EXPECT_EQ(img_linear_interp(5, 0, 10, 0, 100), 50);
    EXPECT_EQ(img_linear_interp(20, 0, 10, 0, 100), 200);   // x is not clamped
    EXPECT_EQ(img_linear_interp(1, 0, 3, 0, -10), -3);

    // From 100: 10 at 10, ramp over 20 to 30, flat 0 and ramp 0 (a step) to 50, then flat.
    adj_curve_t c{};
    c.y[0] = 10, c.y[1] = 30, c.y[2] = 50;
    c.flat[0] = 10, c.ramp[0] = 20;
    c.flat[1] = 0, c.ramp[1] = 0;
    c.flat[2] = 5, c.ramp[2] = 0;
    for (UW i = 2; i < ADJ_CURVE_SEGMENTS + 1; i++) c.y[i] = 50;
    c.y[ADJ_CURVE_SEGMENTS] = 77;
    struct k {
        W x, y;
    };
    c.flag = 0xabcd;
    for (const k &p : {k{50, 10}, k{100, 10}, k{110, 10}, k{120, 20}, k{129, 29}, k{130, 30}, k{133, 50}, k{1000, 77}}) {
        EXPECT_EQ(img_curve_eval(p.x, 100, 500, &c), p.y) << p.x;
        EXPECT_EQ(c.flag, 0u);
    }
    // x clamped to hi: beyond the curve's end stays on the last y.
    EXPECT_EQ(img_curve_eval(100000, 100, 135, &c), 50);

    // Downwards from 500 to 100: 10 down to 490, then to 30 at 470.
    EXPECT_EQ(img_curve_eval_bidir(600, 500, 100, &c), 10);
    EXPECT_EQ(img_curve_eval_bidir(495, 500, 100, &c), 10);
    EXPECT_EQ(img_curve_eval_bidir(480, 500, 100, &c), 20);
    EXPECT_EQ(img_curve_eval_bidir(471, 500, 100, &c), 29);
    EXPECT_EQ(img_curve_eval_bidir(0, 500, 100, &c), 77);   // clamped to the end
    EXPECT_EQ(img_curve_eval_bidir(120, 100, 500, &c), 20); // ascending: as img_curve_eval

    // A curve list: two curves, the second a constant.
    std::vector<UB> list(ADJ_CURVE_LIST_HEAD + 2 * sizeof(adj_curve_t));
    list[0] = 2;
    wr_le16(&list[1], 100), wr_le16(&list[3], 500);
    adj_curve_t flat{};
    for (H &y : flat.y) y = -8;
    std::memcpy(&list[ADJ_CURVE_LIST_HEAD], &c, sizeof c);
    std::memcpy(&list[ADJ_CURVE_LIST_HEAD + sizeof c], &flat, sizeof flat);
    H out[2];
    adj_curve_list_eval(120, list.data(), out);
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(out[1], -8);
}

TEST_F(Aaa, WhiteBalanceNormalisation)
{
    run([] {
        struct c {
            UW r, g, b;
            int rc;
            UW r2, g2, b2;
        };
        const c cases[] = {
            {8192, 8192, 2048, 0, 4096, 4096, 1024},
            {9000, 4096, 1, 0, 9000, 4096, 1},   // green 4096: untouched
            {0, 4096, 4096, 1, 0, 4096, 4096},
            {4096, 4096, 0, 1, 4096, 4096, 0},
        };
        for (const c &k : cases) {
            UB g[13];
            wr_le32(g + 1, k.r), wr_le32(g + 5, k.g), wr_le32(g + 9, k.b);   // unaligned
            int rc = 0;
            const auto lines = printed_by([&] { rc = adj_wb_gain_normalize(g + 1, "Black Control"); });
            EXPECT_EQ(rc, k.rc);
            EXPECT_EQ(rd_le32(g + 1), k.r2);
            EXPECT_EQ(rd_le32(g + 5), k.g2);
            EXPECT_EQ(rd_le32(g + 9), k.b2);
            bool said = false;
            for (const auto &l : lines) said |= l.red && l.text.find("WB Gain Error for Black Control !!") != std::string::npos;
            EXPECT_EQ(said, k.rc == 1);
        }
    });
}

TEST_F(Aaa, VersionReportAndMismatchFlag)
{
    run([] {
        UB good[8], bad[8];
        wr_le32(good, ADJ_STRUCT_VERSION), wr_le32(good + 4, 0x20240101u);
        wr_le32(bad, 0x12345678u), wr_le32(bad + 4, 7);
        adj_blocks b{};
        b.video[0] = good, b.video[1] = good;
        b.photo[3] = good;
        b.still[ADJ_STILL_FAST] = good;
        b.still[ADJ_STILL_MID] = good;
        adj_set_blocks(&b);
        int rc = -1;
        auto lines = printed_by([&] { rc = adj_print_version(); });
        EXPECT_EQ(rc, 0);
        const std::vector<std::string> want = {
            " adj version number",
            "-------- video : 0, version_number,     struct : 13122000, param : 20240101 --------",
            "-------- video : 1, version_number,     struct : 13122000, param : 20240101 --------",
            "-------- photo : 3, version_number,     struct : 13122000, param : 20240101 --------",
            "-------- still fast version_number,     struct : 13122000, param : 20240101 --------",
            "-------- still mid iso version_number, struct : 13122000, param : 20240101 --------",
        };
        EXPECT_EQ(aaatest::texts(lines), want);

        b.video[1] = bad;
        b.still[ADJ_STILL_HIGH] = bad;
        adj_set_blocks(&b);
        lines = printed_by([&] { rc = adj_print_version(); });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(G_adj_state.mismatch, 1);
        int red = 0;
        for (const auto &l : lines) {
            if (!l.red) continue;
            red++;
            EXPECT_TRUE(l.text == "-------- video : 1, version_number,     struct : 12345678, param : 7 --------" ||
                        l.text == "-------- still high iso version_number, struct : 12345678, param : 7 --------" ||
                        l.text == "-------- video struct version_number Mismatch !! MW: 13122000 --------" ||
                        l.text == "-------- still high iso struct version_number Mismatch !! MW: 13122000 --------")
                << l.text;
        }
        EXPECT_EQ(red, 4);   // two mismatch lines and two block lines
        // The flag stays until the next table reset.
        b.video[1] = good, b.still[ADJ_STILL_HIGH] = good;
        adj_set_blocks(&b);
        printed_by([&] { adj_print_version(); });
        EXPECT_EQ(G_adj_state.mismatch, 1);
        adj_table_reset();
        EXPECT_EQ(G_adj_state.mismatch, 0);
        EXPECT_EQ(G_adj_state.last_gamma[1], 9000);
        EXPECT_EQ(G_adj_state.last_gamma[2], 255);
        EXPECT_EQ(G_adj_runtime.lut_fade, 1024);
        EXPECT_EQ(G_adj_state.history[7], -16383);
    });
}

TEST_F(Aaa, ForceUpdateAndSetters)
{
    run([] {
        G_adj_state.force[3] = 0, G_adj_state.reset_flg[5] = 0, G_adj_state.history[0] = 12;
        adj_force_update();
        EXPECT_EQ(G_adj_state.force[3], 10);
        EXPECT_EQ(G_adj_state.blc_force[7], 10);
        EXPECT_EQ(G_adj_state.reset_flg[5], 10);
        EXPECT_EQ(G_adj_state.history[0], -16383);
        adj_set_ae_base(2, -5);
        adj_set_ae_base(3, 70);
        adj_set_ae_base(99, 70);   // no such channel: nothing
        EXPECT_EQ(G_adj_state.ae_base[2], 0);
        EXPECT_EQ(G_adj_state.ae_base[3], 70);
        adj_set_scale(0, 12), adj_set_scale(1, 20);
        EXPECT_EQ(G_adj_state.video_scale, 12);
        EXPECT_EQ(G_adj_state.still_scale, 20);
        adj_set_scale_on(0, 1), adj_set_scale_on(1, 1);
        EXPECT_EQ(G_adj_runtime.video_scale_on, 1);
        EXPECT_EQ(G_adj_state.still_scale_on, 1);
    });
}

}  // namespace
