// The still adjustment and its filter record builders: the builders' limits as one table, the
// mismatched chroma ASF forms, the kinds and their blocks and heads, a refused block index and a
// zero gain that leave the still context as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <zq4/byteorder.h>

#include "aaa/adj_ct.h"
#include "aaa/adj_filter.h"
#include "aaa/adj_still.h"
#include "aaa/adj_video.h"
#include "aaa3a_fixture.h"
#include "aaa/aaa3a.h"
#include "aaa/is2.h"
#include "dsp/dsp.h"
#include "dsp/sync.h"
#include "testsupport/mw_fakes.h"

namespace {

using aaatest::Aaa;
using aaatest::printed_by;

// Entry e of every row of the rows at p (12 rows of 24 s16) set to v.
void put_rows(UB *p, UW e, H v)
{
    for (UW r = 0; r < 12; r++) wr_le16(p + 2 * (r * ADJ_ROW_ENTRIES + e), UH(v));
}

adj_weight_t one_row()
{
    adj_weight_t w{};
    adj_interp_weights(0, 1, &w, ADJ_SHIFT);
    return w;
}

struct builder_case {
    const char *what;
    int kind;        // 0 chroma filter radius, 1 ASF level_str_adjust entry, 2 luma detail smooth_mul
    UW entry;
    H in;
    W want;
};

TEST_F(Aaa, BuilderLimits)
{
    const builder_case cases[] = {
        {"radius 40", 0, 7, 40, 32},         {"radius 60", 0, 7, 60, 64},
        {"radius 90", 0, 7, 90, 64},         {"radius 100", 0, 7, 100, 128},
        {"radius 300", 0, 7, 300, 128},      {"radius 10", 0, 7, 10, 32},
        {"chroma entry 0 of 300", 0, 0, 300, 255}, {"chroma entry 3 of 300", 0, 3, 300, 256},
        {"level_str_adjust 0 of 300", 1, 0, 300, 255}, {"level_str_adjust 2 of 100", 1, 2, 100, 64},
        {"level_str_adjust 6 of 100", 1, 6, 100, 64},  {"level_str_adjust 4 of -3", 1, 4, -3, 0},
        {"smooth_mul -5", 2, 1, -5, -1},     {"smooth_mul 300", 2, 1, 300, 256},
        {"smooth_mul 100", 2, 1, 100, 100},
    };
    run([&] {
        const adj_weight_t w = one_row();
        const adj_ratio_t half = {512, 512, ADJ_SHIFT, {}};
        for (const builder_case &c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<UB> t(8192);
            if (c.kind == 0) {
                t[0] = 1;
                put_rows(&t[2], c.entry, c.in);
                put_rows(&t[2 + ADJ_ROWS_BYTES], c.entry, c.in);
                adj_chroma_filter_rec o{};
                ASSERT_EQ(adj_still_chroma_filter(&w, &half, t.data(), &o), 1);
                EXPECT_EQ(o.value[c.entry], c.want);
                EXPECT_EQ(o.enable, 1);
            } else if (c.kind == 1) {
                put_rows(&t[2882], c.entry, c.in);
                adj_asf_rec o{};
                adj_asf_build(0, &w, t.data(), &o, "asf");
                EXPECT_EQ(o.level_str_adjust[c.entry], c.want);
            } else {
                put_rows(&t[2306], c.entry, c.in);
                for (UW i = 0; i < 256; i++) t[3458 + i] = UB(i);   // the smoothing curve's first row
                adj_luma_detail_rec o{};
                adj_luma_detail_build(&w, t.data(), &o);
                EXPECT_EQ(o.smooth_mul, c.want);
                EXPECT_EQ(o.smooth_curve[200], c.want == -1 ? 200 : 0);   // the curve only with -1
            }
        }
        // A disabled chroma table builds nothing.
        std::vector<UB> off(ADJ_PAIR_SIZE);
        adj_chroma_filter_rec o{};
        EXPECT_EQ(adj_still_chroma_filter(&w, &half, off.data(), &o), 0);
    });
}

TEST_F(Aaa, ChromaAsfFormsMustMatch)
{
    run([] {
        const adj_weight_t w = one_row();
        const adj_ratio_t r = {768, 256, ADJ_SHIFT, {}};
        std::vector<UB> low(3458), high(3458);
        wr_le16(&low[0], 0), wr_le16(&high[0], 1);
        adj_asf_rec out{};
        out.max_change = 77;
        int rc = 0;
        const auto lines = printed_by([&] { rc = adj_chroma_asf_build(&w, &r, low.data(), high.data(), &out); });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out.max_change, 77);
        bool said = false;
        for (const auto &l : lines)
            said |= l.red && l.text == "specify_firs of chroma_asf low and high color temperture are no match";
        EXPECT_TRUE(said);
        // same forms: the fields blend by the ratio (3/4 low, 1/4 high)
        wr_le16(&high[0], 0);
        put_rows(&low[2306], 0, 100);
        put_rows(&high[2306], 0, 200);
        EXPECT_EQ(adj_chroma_asf_build(&w, &r, low.data(), high.data(), &out), 1);
        EXPECT_EQ(out.max_change, 125);
    });
}

// A still block whose heads give anti-aliasing values of their own.
std::vector<UB> still_block(UW size, H aa0, H aa1)
{
    std::vector<UB> b(size);
    for (UW head : {ADJ_STILL_HEAD0, ADJ_STILL_HEAD1}) {
        b[head + ADJ_HEAD_EV_ROWS] = 1;
        wr_le16(&b[head + ADJ_HEAD_ENABLE + 2 * ADJ_EN_AA], 1);
        put_rows(&b[head + ADJ_HEAD_EV_TABLE], 6, head == ADJ_STILL_HEAD0 ? aa0 : aa1);
    }
    b[ADJ_STILL_NF_ROWS] = 1;
    b[ADJ_STILL_CHROMA] = 1;
    put_rows(&b[ADJ_STILL_CHROMA + 2], 7, 60);
    put_rows(&b[ADJ_STILL_CHROMA + 2 + ADJ_ROWS_BYTES], 7, 60);
    return b;
}

TEST_F(Aaa, StillKindsFillTheStillContext)
{
    run([] {
        adj_still_reset();
        std::vector<UB> low = still_block(2 * ADJ_STILL_LOW_SIZE, 2, 3), piv = still_block(ADJ_STILL_LOW_SIZE, 5, 6);
        // the second low block of the family: other values
        const std::vector<UB> second = still_block(ADJ_STILL_LOW_SIZE, 9, 9);
        std::copy(second.begin(), second.end(), low.begin() + ADJ_STILL_LOW_SIZE);
        ASSERT_EQ(adj_still_set_family(ADJ_FAM_LOW, low.data(), 2), 0);
        ASSERT_EQ(adj_still_set_family(ADJ_FAM_PIV_LOW, piv.data(), 1), 0);
        EXPECT_EQ(adj_still_set_family(ADJ_FAM_LOW, low.data(), 5), -1);
        adj_still_ctx *c = img_aaa_get_img_ctx();
        struct kase {
            const char *what;
            UW kind, head, block;
            UB aa, kind_id;
        } cases[] = {
            {"low ISO, first head", 2, 0, 0, 2, 2},
            {"low ISO, head selector 1: the head at 0x99a", 2, 1, 0, 3, 2},
            {"low ISO, the second block of the family", 2, 0, 1, 9, 2},
            {"kind 0x12: the picture-in-video block", 0x12, 0, 0, 5, 8},
            {"kind 0x11: low ISO without local exposure", 0x11, 1, 0, 3, 2},
        };
        for (const kase &k : cases) {
            SCOPED_TRACE(k.what);
            memset(c->le, 0x55, sizeof c->le);
            c->le_valid = 0;
            ASSERT_EQ(adj_still_control(k.kind, 0, 0, 0, 4096, 4096, 4096, k.head, 0, k.block), 0);
            EXPECT_EQ(c->aa, k.aa);
            EXPECT_EQ(c->aa_valid, 1);
            EXPECT_EQ(c->kind_id, k.kind_id);
            EXPECT_EQ(c->still_mode_update, 1);
            EXPECT_EQ(c->chroma_valid, 1);
            EXPECT_EQ(c->chroma.value[7], 64);
            if (k.kind == 0x11) {
                EXPECT_EQ(c->le_valid, 1);
                EXPECT_EQ(c->le[100], 0);
            } else {
                EXPECT_EQ(c->le_valid, 0);
            }
        }
        // Kind 5, a zero gain and a block index beyond the family leave the context as it was.
        const adj_still_ctx before = *c;
        EXPECT_EQ(adj_still_control(5, 0, 0, 0, 4096, 4096, 4096, 0, 0, 0), 0);
        EXPECT_EQ(memcmp(&before, c, sizeof before), 0);
        int rc = 0;
        const auto lines = printed_by([&] { rc = adj_still_control(2, 0, 0, 0, 4096, 0, 4096, 0, 0, 0); });
        EXPECT_EQ(rc, -1);
        bool said = false;
        for (const auto &l : lines) said |= l.red && l.text.find("WB Gain Error for  still_low_iso  !!") != std::string::npos;
        EXPECT_TRUE(said);
        EXPECT_EQ(memcmp(&before, c, sizeof before), 0);
        EXPECT_EQ(adj_still_control(2, 0, 0, 0, 4096, 4096, 4096, 0, 0, 2), -1);
        EXPECT_EQ(adj_still_control(4, 0, 0, 0, 4096, 4096, 4096, 0, 0, 0), -1);   // no mid-ISO blocks
        EXPECT_EQ(memcmp(&before, c, sizeof before), 0);
        // With the still prints on the adjustment ends with the still 3A pair: the still exposure
        // (none published: zero) and the still white-balance gains of the 3A store.
        const aaa_wb_gain still_wb = {5000, 4096, 6000};
        img_aaa_set_wb_gain(AAA_MODE_STILL_FIRST, &still_wb);
        G_adj_runtime.print_still = 1;
        const auto traced = printed_by([] { adj_still_control(2, 0, 0, 0, 4096, 4096, 4096, 0, 0, 0); });
        G_adj_runtime.print_still = 0;
        ASSERT_GE(traced.size(), 3u);
        EXPECT_EQ(traced[traced.size() - 3].text,
                  " still ae : mode:0 ev_index:0 nf_index:0 agc:0 dgain:0 sht:0 iris:0 ISO:0 flash:0");
        EXPECT_EQ(traced[traced.size() - 2].text, " still awb : 5000 4096 6000");
        EXPECT_EQ(traced.back().text, "still_mode_update =     1,");
    });
}

TEST_F(Aaa, HighIsoKindBuildsItsFilterSet)
{
    run([] {
        adj_still_reset();
        std::vector<UB> high = still_block(ADJ_STILL_HIGH_SIZE, 1, 1);
        wr_le16(&high[29984], 0), wr_le16(&high[33442], 1);   // chroma ASF forms differ
        high[38054] = 1;                                      // chroma filter pre on
        put_rows(&high[38054 + 2], 0, 500);
        put_rows(&high[38054 + 2 + ADJ_ROWS_BYTES], 0, 500);
        put_rows(&high[19610 + 2306], 4, 40);                 // the low ASF's adaptation
        put_rows(&high[16152 + 2306], 4, 40);                 // not read by the others
        ASSERT_EQ(adj_still_set_family(ADJ_FAM_HIGH1, high.data(), 1), 0);
        adj_still_ctx *c = img_aaa_get_img_ctx();
        ASSERT_EQ(adj_still_control(3, 0, 0, 0, 4096, 4096, 4096, 0, 0, 0), 0);
        EXPECT_EQ(c->kind_id, 3);
        for (int i = 0; i < 4; i++) EXPECT_EQ(c->asf_valid[i], 1) << i;
        EXPECT_EQ(c->asf[1].adaptation, 40);
        EXPECT_EQ(c->asf[0].adaptation, 0);
        EXPECT_EQ(c->chroma_asf_valid, 0);
        EXPECT_EQ(c->pair_valid[ADJ_SP_PRE], 1);
        EXPECT_EQ(c->pair[ADJ_SP_PRE].value[0], 256);
        EXPECT_EQ(c->pair_valid[ADJ_SP_EDGE], 0);
        EXPECT_EQ(c->luma_detail_valid, 1);
        EXPECT_EQ(c->chroma_valid, 0);   // the high-ISO kinds have their own chroma filters
        img_adj_clear_still_valid();
        EXPECT_EQ(c->luma_detail_valid, 0);
        EXPECT_EQ(c->asf_valid[0], 0);
    });
}

// The high-ISO kinds' two sharpening sets, each from its own group: the high one in mode 2 with
// directional sharpening (no FIR), the medium one in mode 0 with the FIR's own coefficients; the
// records' limits and valid bytes, and the traced header and lines of each set.
TEST_F(Aaa, HighIsoSharpeningSets)
{
    run([] {
        adj_still_reset();
        std::vector<UB> high = still_block(ADJ_STILL_HIGH_SIZE, 1, 1);
        UB *hi = &high[ADJ_HI_SHARP_HIGH], *med = &high[ADJ_HI_SHARP_MED];
        hi[0] = 2, hi[ADJ_SB_DIR_ENABLE] = 1;
        put_rows(hi + ADJ_SB_DIR_STRENGTH, 4, 300);
        med[0] = 0;
        for (UB *g : {hi, med}) {
            put_rows(g + ADJ_SB_SPATIAL, 0, 300);     // isotropic strength: 256 in mode 2, 192 in mode 0
            put_rows(g + ADJ_SG_LEVEL_MIN, 1, 9);     // low_delta 0..7
            put_rows(g + ADJ_SG_LEVEL_ALL, 0, 300);   // low 0..255
            put_rows(g + ADJ_SB_RETAIN, 0, g == hi ? 11 : 22);
            for (UW i = 0; i < 256; i++) g[ADJ_SB_CORING + i] = UB(i < 12 ? 40 : 3);
        }
        put_rows(med + ADJ_SB_FIR_STRENGTH, 0, -1);
        put_rows(med + ADJ_SB_FIR_STRENGTH, 1, 17);   // the first of the FIR's ten coefficients
        ASSERT_EQ(adj_still_set_family(ADJ_FAM_HIGH1, high.data(), 1), 0);
        adj_still_set_filter_debug(1);
        const auto lines = printed_by([] { ASSERT_EQ(adj_still_control(3, 0, 0, 0, 4096, 4096, 4096, 0, 0, 0), 0); });
        adj_still_set_filter_debug(0);
        const adj_still_ctx *c = img_aaa_get_img_ctx();
        const struct {
            const char *what;
            const adj_still_sharp &s;
            UH iso;
            UB retain, directional, fir;
        } cases[] = {{"high", c->sharp[ADJ_SHARP_HIGH], 256, 11, 1, 0}, {"medium", c->sharp[ADJ_SHARP_MED], 192, 22, 0, 1}};
        for (const auto &k : cases) {
            SCOPED_TRACE(k.what);
            EXPECT_EQ(rd_le16(k.s.rec.spatial + 2), k.iso);
            EXPECT_EQ(k.s.level_min[1], 7);
            EXPECT_EQ(k.s.level_all[0], 255);
            EXPECT_EQ(k.s.rec.retain, k.retain);
            EXPECT_EQ(k.s.rec.coring[0], 40);   // one NF row: the row copied as it is
            EXPECT_EQ(k.s.rec.coring[20], 3);
            EXPECT_EQ(k.s.valid[ADJ_SH_DIRECTIONAL], k.directional);
            EXPECT_EQ(k.s.valid[ADJ_SH_FIR], k.fir);
            for (UW i : {ADJ_SH_LEVEL_MIN, ADJ_SH_LEVEL_ALL, ADJ_SH_SPATIAL, ADJ_SH_RETAIN, ADJ_SH_MAX_CHANGE, ADJ_SH_CORING})
                EXPECT_EQ(k.s.valid[i], 1) << i;
        }
        EXPECT_EQ(rd_le16(c->sharp[ADJ_SHARP_HIGH].rec.directional + 2 + 8), 256);   // directional strength 4 limited
        EXPECT_EQ(W(rd_le32(c->sharp[ADJ_SHARP_MED].rec.fir)), -1);
        EXPECT_EQ(rd_le16(c->sharp[ADJ_SHARP_MED].rec.fir + 4), 17);
        std::vector<std::string> text;
        for (const auto &l : lines) text.push_back(l.text);
        const auto at = [&](const std::string &t) { return std::find(text.begin(), text.end(), t) - text.begin(); };
        const long h = at("HISO_high_sharp"), m = at("HISO_med_sharp"), n = long(text.size());
        ASSERT_LT(h, m);
        ASSERT_LT(m, n);
        EXPECT_LT(at(" dir_shp:    1"), m);
        EXPECT_LT(at(" sharp_retain:   11"), m);
        EXPECT_GT(at(" sharp_retain:   22"), m);
        EXPECT_GT(at(" fir_strength:   -1  fir:   17    0    0    0    0    0    0    0    0    0"), m);
        EXPECT_LT(at(" fir_strength:   -1  fir:   17    0    0    0    0    0    0    0    0    0"), n);
        EXPECT_LT(at("level_minimum:    0    7    0    0    0    0    0"), m);
        img_adj_clear_still_valid();
        EXPECT_EQ(c->sharp[ADJ_SHARP_MED].valid[ADJ_SH_FIR], 0);
        EXPECT_EQ(c->sharp[ADJ_SHARP_HIGH].valid[ADJ_SH_SPATIAL], 0);
    });
}

// The block's zoom curves at the request's zoom step set the still's zoom strengths (here CFA 96,
// spatial 32): the CFA noise record and the sharpening sets follow them; with the zoom curves
// switched off both stay at the neutral 64.
TEST_F(Aaa, StillZoomCurvesScaleTheStillFilters)
{
    run([] {
        adj_still_reset();
        std::vector<UB> high = still_block(ADJ_STILL_HIGH_SIZE, 1, 1);
        UB *cfa = &high[ADJ_STILL_CFA_GROUP + (ADJ_HEAD_CFA - ADJ_HEAD_BAD_PIXEL)];
        cfa[0] = 1;
        put_rows(cfa + 2, 3, 100), put_rows(cfa + 2 + ADJ_ROWS_BYTES, 3, 100);   // byte 8: follows the CFA strength
        put_rows(&high[ADJ_HI_SHARP_MED + ADJ_SB_SPATIAL], 0, 160);
        UB *list = &high[ADJ_STILL_ZOOM_HIGH];
        list[0] = 2;
        wr_le16(list + 1, 0), wr_le16(list + 3, 1000);
        list[1] = 1;   // the enable byte is also the low byte of lo
        for (UW k = 0; k < 2; k++) {
            adj_curve_t c{};
            for (H &y : c.y) y = k == 0 ? 96 : 32;
            memcpy(list + ADJ_CURVE_LIST_HEAD + k * sizeof c, &c, sizeof c);
        }
        ASSERT_EQ(adj_still_set_family(ADJ_FAM_HIGH1, high.data(), 1), 0);
        const adj_still_ctx *c = img_aaa_get_img_ctx();
        UB trace = 0, curves = 0;
        H hist = 0;
        adj_get_filter_state(0, &trace, &hist, &curves);
        const struct {
            UB curves;
            UH cfa8, spatial;
        } cases[] = {{1, 140, UH(img_adj_strength_scale(160, 32))}, {0, 100, 160}};
        for (const auto &k : cases) {
            SCOPED_TRACE(int(k.curves));
            adj_set_filter_state(0, trace, hist, k.curves);
            ASSERT_EQ(adj_still_control(3, 0, 0, 0, 4096, 4096, 4096, 0, 10, 0), 0);
            EXPECT_EQ(rd_le16(&c->cfa[8]), k.cfa8);
            EXPECT_EQ(rd_le16(c->sharp[ADJ_SHARP_MED].rec.spatial + 2), k.spatial);
        }
        EXPECT_LT(img_adj_strength_scale(160, 32), 160);
        adj_set_filter_state(0, trace, hist, curves);
    });
}

TEST_F(Aaa, StillRequestAndApply)
{
    using testsupport::img_algo_fake;
    using testsupport::sensor_img_fake;
    run([] {
        adj_still_reset();
        img_algo_fake::get().install();
        sensor_img_fake::get().install();
        std::vector<UB> low = still_block(ADJ_STILL_LOW_SIZE, 2, 3);
        // The CFA group: a bad-pixel table and a CFA noise pair (their tables lie as the video
        // head's from the bad-pixel table on).
        UB *group = &low[ADJ_STILL_CFA_GROUP];
        group[0] = 1;
        wr_le16(group + 2 + 2, 12);   // entry 1, limited to 10
        UB *cfa = group + (ADJ_HEAD_CFA - ADJ_HEAD_BAD_PIXEL);
        cfa[0] = 1;
        wr_le16(cfa + 2, 9000), wr_le16(cfa + 2 + ADJ_ROWS_BYTES, 9000);   // entry 0, limited to 8192
        ASSERT_EQ(adj_still_set_family(ADJ_FAM_LOW, low.data(), 1), 0);
        // a pending request waits for the image-adjust task, which hands it on once
        adj_still_req q{};
        q.pending = 1, q.kind = 2, q.gains[0] = q.gains[1] = q.gains[2] = 4096;
        ASSERT_EQ(adj_still_request(&q), 0);
        EXPECT_EQ(adj_still_pending(), 1);
        EXPECT_EQ(img_aaa_get_img_ctx()->kind_id, 0);
        EXPECT_EQ(adj_still_task_step(), 1);
        EXPECT_EQ(adj_still_task_step(), 0);
        EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_STILL_ADJ), 1u);
        // pending 0 runs it at once
        q.pending = 0;
        ASSERT_EQ(adj_still_request(&q), 0);
        const adj_still_ctx *c = img_aaa_get_img_ctx();
        EXPECT_EQ(c->kind_id, 2);
        EXPECT_EQ(c->bad_pixel_valid, 1);
        EXPECT_EQ(c->bad_pixel[1], 10);
        EXPECT_EQ(c->cfa_valid, 1);
        EXPECT_EQ(rd_le16(c->cfa + 2), 8192);
        EXPECT_EQ(c->demosaic_valid, 0) << "its table is off";
        // the valid records go to the still path, between the batch's open and close
        aaa_enable_rec en{1, 1, 1, 1, {}};
        aaa_set_enable(&en);
        sensor_img_fake::get().calls.clear();
        ASSERT_EQ(adj_still_apply(0), 0);
        std::vector<UW> cmds;
        for (const auto &c : sensor_img_fake::get().calls) {
            cmds.push_back(c.cmd);
            EXPECT_EQ(c.p1 & 0xfu, 1u);
        }
        const std::vector<UW> want = {IS2_CMD_BATCH_OPEN,       IS2_CMD_ANTI_ALIASING_SET, IS2_CMD_BAD_PIXEL_SET,
                                      IS2_CMD_CFA_NOISE_SET,    IS2_CMD_CHROMA_FILTER_SET, IS2_CMD_BATCH_CLOSE};
        EXPECT_EQ(cmds, want);
        EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_STILL_ADJ_DONE), 1u);
        // a low-ISO kind has no second path; with the adjustment off the filters stay
        sensor_img_fake::get().calls.clear();
        EXPECT_EQ(adj_still_apply(1), 0);
        EXPECT_TRUE(sensor_img_fake::get().calls.empty());
        en.adj = 0;
        aaa_set_enable(&en);
        ASSERT_EQ(adj_still_apply(0), 0);
        EXPECT_EQ(sensor_img_fake::get().count(IS2_CMD_ANTI_ALIASING_SET), 0u);
    });
}

// The still's colour side takes its ratios at once: gamma, chroma scale and local exposure from
// the head's tables, the 3-D colour table of the still's temperature, the black level computed
// afresh; the apply sends them to the still path.
TEST_F(Aaa, StillColourTakesItsRatiosAtOnce)
{
    using testsupport::img_algo_fake;
    using testsupport::sensor_img_fake;
    run([] {
        adj_still_reset();
        adj_video_reset();
        img_algo_fake::get().install();
        sensor_img_fake::get().install();
        std::vector<UB> low = still_block(ADJ_STILL_LOW_SIZE, 2, 3);
        UB *head = &low[ADJ_STILL_HEAD0];
        auto en = [&](UW i) { wr_le16(head + ADJ_HEAD_ENABLE + 2 * i, 1); };
        en(ADJ_EN_GAMMA), en(ADJ_EN_CHROMA_SCALE), en(ADJ_EN_LE);
        head[ADJ_HEAD_NF_ROWS] = 1;
        for (UW i = 1; i <= 5; i++) put_rows(head + ADJ_HEAD_NF_TABLE, i, 128);
        put_rows(head + ADJ_HEAD_EV_TABLE, 3, 255), put_rows(head + ADJ_HEAD_EV_TABLE, 4, 64);
        put_rows(head + ADJ_HEAD_EV_TABLE, 5, 192);
        for (UW i = 0; i < 3 * 256; i++) wr_le16(head + ADJ_HEAD_GAMMA_HIGH + 2 * i, 1000);
        for (UW i = 0; i < 128; i++) wr_le16(head + ADJ_HEAD_CHROMA_HIGH + 2 * i, 1024);
        for (UW i = 0; i < 256; i++) wr_le16(head + ADJ_HEAD_LE_LOW + 2 * i, 0);
        std::vector<UB> cs(258), le(518);
        wr_le16(&cs[0], 1), le[0] = 1;
        for (UW i = 0; i < 128; i++) wr_le16(&cs[2 + 2 * i], 512);
        for (UW i = 0; i < 256; i++) wr_le16(&le[6 + 2 * i], 1024);
        adj_video_set_defaults(0, le.data(), cs.data());
        // The colour record: five 3-D tables, the three references, the black-level control.
        UB *colour = head + ADJ_HEAD_COLOUR;
        colour[ADJ_CC_MODE] = ADJ_CC_LUT;
        std::vector<std::vector<UB>> tables;
        for (UW e = 0; e < 5; e++) {
            tables.emplace_back(ADJ_LUT_SIZE);
            for (UW i = 0; i < ADJ_LUT_ENTRIES; i++) wr_le32(&tables[e][ADJ_LUT_HEADER + 4 * i], 100 * (e + 1));
            UB *entry = colour + ADJ_CC_ENTRIES + e * ADJ_CC_ENTRY_SIZE;
            wr_le32(entry + ADJ_CC_ENTRY_TABLE, UW(uintptr_t(tables[e].data())));
        }
        const UH refs[3][2] = {{2048, 4096}, {4096, 4096}, {4096, 2048}};
        for (UW e = 0; e < 3; e++) wr_le16(colour + ADJ_CC_ENTRIES + e * ADJ_CC_ENTRY_SIZE, refs[e][0]),
                                   wr_le16(colour + ADJ_CC_ENTRIES + e * ADJ_CC_ENTRY_SIZE + 2, refs[e][1]);
        adj_build_ct_curves(0, colour);
        colour[ADJ_CC_BLC_ENABLE] = 1, colour[ADJ_CC_BLC_ROWS] = 1;
        for (UW i = 0; i < 4; i++) {
            wr_le16(colour + ADJ_CC_BLACK_OFFSET + 2 * i, 10);
            wr_le16(colour + ADJ_CC_BLACK_LEVEL + 2 * (4 + i), 200);
        }
        ASSERT_EQ(adj_still_set_family(ADJ_FAM_LOW, low.data(), 1), 0);
        ASSERT_EQ(adj_still_control(2, 0, 0, 0, 4096, 4096, 4096, 0, 0, 0), 0);
        const adj_still_ctx *c = img_aaa_get_img_ctx();
        ASSERT_EQ(c->tone_valid, 1);
        EXPECT_EQ(c->tone.curve[0][17], 1000u) << "ratio 255 at once: the high table";
        ASSERT_EQ(c->chroma_scale_valid, 1);
        EXPECT_EQ(rd_le16(c->chroma_scale + 2), 768u) << "ratio 192 at once";
        EXPECT_EQ(c->chroma_scale[0], 2);
        ASSERT_EQ(c->le_valid, 1);
        EXPECT_EQ(rd_le16(c->le + 6), 512u) << "ratio 64 at once";
        ASSERT_EQ(c->lut_valid, 1);
        EXPECT_EQ(rd_le32(c->lut + ADJ_LUT_HEADER) & 0x3ffu, 200u) << "ct 1024: the middle table";
        ASSERT_EQ(c->black_valid, 1);
        EXPECT_EQ(c->black[0], 210);
        EXPECT_EQ(G_adj_state.force[0], 10) << "the still forces the video adjustment again";
        // The apply sends them to the still path.
        aaa_enable_rec on{1, 1, 1, 1, {}};
        aaa_set_enable(&on);
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        sensor_img_fake::get().calls.clear();
        ASSERT_EQ(adj_still_apply(0), 0);
        for (UW cmd : {IS2_CMD_BLACK_LEVEL_SET, IS2_CMD_TONE_CURVE_SET, IS2_CMD_COLOR_CORRECTION_SET,
                       IS2_CMD_CHROMA_SCALE_SET, IS2_CMD_LOCAL_EXPOSURE_SET})
            EXPECT_EQ(sensor_img_fake::get().count(cmd), 1u) << std::hex << cmd;
    });
}

}  // namespace
