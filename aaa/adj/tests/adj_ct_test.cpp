// The colour-temperature side of the video adjustment: the temperature index over the curve of
// the three references, the EV step's white-balance corrections, AE target and scene ratios,
// the black level by temperature and index, the 3-D colour table and the matrix by temperature
// and saturation, and the chroma-scale and local-exposure blends of the ratios, each reaching
// its record and, through the apply, its sensor-image command.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/adj.h"
#include "aaa/adj_color.h"
#include "aaa/adj_ct.h"
#include "aaa/adj_video.h"
#include "aaa/is2.h"
#include "aaa3a_fixture.h"
#include "dsp/dsp.h"
#include "dsp/sync.h"
#include "idsp/idsp.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using aaatest::Aaa;
using aaatest::printed_by;
using testsupport::sensor_img_fake;

// A video adjustment head of one EV row and one NF row whose colour references give the
// red/blue ratios 512 (low), 1024 (middle) and 2048 (high).
struct head {
    std::vector<UB> b = std::vector<UB>(ADJ_VIDEO_BLOCK_SIZE);
    head()
    {
        b[ADJ_HEAD_EV_ROWS] = 1, b[ADJ_HEAD_NF_ROWS] = 1;
        ev(1, 64), ev(2, 128), ev(3, 128);
        for (UW i = 1; i <= 5; i++) nf(i, 128);
        ref(0, 2048, 4096), ref(1, 4096, 4096), ref(2, 4096, 2048);
    }
    UB *colour() { return &b[ADJ_HEAD_COLOUR]; }
    void enable(UW i, H v) { wr_le16(&b[ADJ_HEAD_ENABLE + 2 * i], UH(v)); }
    void ev(UW i, H v) { wr_le16(&b[ADJ_HEAD_EV_TABLE + 2 * i], UH(v)); }
    void nf(UW i, H v) { wr_le16(&b[ADJ_HEAD_NF_TABLE + 2 * i], UH(v)); }
    UB *entry(UW e) { return colour() + ADJ_CC_ENTRIES + e * ADJ_CC_ENTRY_SIZE; }
    void ref(UW e, UH r, UH bl) { wr_le16(entry(e), r), wr_le16(entry(e) + 2, bl); }
    void table(UW e, const UB *t) { wr_le32(entry(e) + ADJ_CC_ENTRY_TABLE, UW(uintptr_t(t))); }
    void matrix(UW e, H v)
    {
        for (UW i = 0; i < 9; i++) wr_le16(entry(e) + ADJ_CC_ENTRY_MATRIX + 2 * i, UH(i % 4 == 0 ? v : 0));
    }
    void curve(UW at, UW n, UH v, UW zeros)
    {
        for (UW i = 0; i < n; i++) wr_le16(&b[at + 2 * i], i < n - zeros ? v : 0);
    }
};

// A 3-D colour table whose three fields all hold v.
std::vector<UB> lut(UW v)
{
    std::vector<UB> t(ADJ_LUT_SIZE);
    for (UW i = 0; i < ADJ_LUT_ENTRIES; i++) wr_le32(&t[ADJ_LUT_HEADER + 4 * i], v | v << 10 | v << 20);
    return t;
}
UW lut_field(const UB *t, UW i) { return rd_le32(t + ADJ_LUT_HEADER + 4 * i) & 0x3ffu; }

std::map<UW, std::vector<UW>> g_sent;   // command -> the records' addresses

class AdjCt : public Aaa {
protected:
    void go(std::function<void()> body)
    {
        run([body] {
            mw_registry_reset();
            sensor_img_fake &s = sensor_img_fake::get();
            s.install();
            g_sent.clear();
            for (UW cmd : {UW(IS2_CMD_BLACK_LEVEL_SET), UW(IS2_CMD_COLOR_CORRECTION_SET), UW(IS2_CMD_CHROMA_SCALE_SET),
                           UW(IS2_CMD_LOCAL_EXPOSURE_SET), UW(IS2_CMD_TONE_CURVE_SET), UW(IS2_CMD_RGB2YUV_SET)})
                s.on(cmd, [cmd](UW, UW p2) {
                    g_sent[cmd].push_back(p2);
                    return 0;
                });
            img_adj_color_reset();
            adj_video_reset();
            set_dsp_operation_mode(DSP_MODE_ENCODE);
            aaa_enable_rec en{1, 1, 0, 1, {}};
            aaa_set_enable(&en);
            body();
        });
    }
};

TEST_F(AdjCt, TheTemperatureIndexFollowsTheCurveOfTheThreeReferences)
{
    go([] {
        head h;
        EXPECT_EQ(adj_ct_index(4096, 4096, 4096), 0u) << "no curve yet";
        adj_build_ct_curves(0, h.colour());
        struct {
            UW r, b, ct;
        } cases[] = {
            {2048, 4096, 0},      // the low reference
            {2560, 4096, 0},      // ratio 640: the end of the first quarter, still flat
            {3072, 4096, 512},    // ratio 768: halfway up the first ramp
            {2800, 4096, 256},    // ratio 700: 240, rounded to a multiple of 64
            {4096, 4096, 1024},   // the middle reference
            {6144, 4096, 1536},   // ratio 1536: halfway up the second ramp
            {8192, 4096, 2048},   // the high reference
            {4096 * 8, 4096, 2048},
            {4096, 0, 0},         // no blue gain
        };
        for (const auto &c : cases) EXPECT_EQ(adj_ct_index(c.r, 4096, c.b), c.ct) << c.r << "/" << c.b;
    });
}

TEST_F(AdjCt, TheEvStepGivesTheCorrectionsTheAeTargetAndTheSceneRatios)
{
    go([] {
        head h;
        // The WB rows: a count byte, then one row; the scene's EV row.
        std::vector<UB> wb(1 + 48), sc(48);
        wb[0] = 1;
        const H a[7] = {4000, 4200, 4096, 4096, 4300, 3900, 80};
        for (UW i = 0; i < 7; i++) wr_le16(&wb[1 + 2 * i], UH(a[i]));
        const H b[17] = {128, 128, 128, 128, 128, 128, 128, 100, 100, 128, 200, 90, 128, 160, 50, 60, 70};
        for (UW i = 0; i < 17; i++) wr_le16(&sc[2 * i], UH(b[i]));
        ASSERT_EQ(adj_ev_wb_control(0, 0, sc.data(), wb.data(), h.colour()), 0);
        const adj_ctrl_state &s = G_adj_state;
        adj_wb_adjust rec{};
        ASSERT_EQ(adj_get_wb_adjust(0, &rec), 0);
        EXPECT_EQ(std::vector<H>(rec.corr, rec.corr + 6), std::vector<H>(a, a + 6));
        EXPECT_EQ(rec.ae_target, 80) << "ae_base 64 x 80 / 64";
        EXPECT_EQ(adj_get_ae_target(), 80);
        EXPECT_EQ(s.chroma_gain, 100u);
        EXPECT_EQ(s.gamma_ratio[0], 100) << "no scene input: the first of the triple";
        EXPECT_EQ(s.le_ratio[0], 90);
        // The corrections at the low reference's ratio, applied to the gains.
        UW g[3] = {2048, 4096, 4096};
        ASSERT_EQ(adj_wb_correct(0, g), 0);
        EXPECT_EQ(s.wb_corr[0], 4000u);
        EXPECT_EQ(s.wb_corr[1], 4200u);
        EXPECT_EQ(g[0], 2000u);
        EXPECT_EQ(g[2], 4200u);
        UW zero_b[3] = {4096, 4096, 0};
        EXPECT_EQ(adj_wb_correct(0, zero_b), -1);

        // The gamma ratio by the scene's input.
        struct {
            W input, ratio, input_after;
        } cases[] = {{-60, 128, 0}, {0, 100, 0}, {256, 114, 256}, {512, 128, 512}, {768, 164, 768}, {2000, 200, 2000}};
        for (const auto &c : cases) {
            adj_set_scene_inputs(0, -1, c.input, -1);
            adj_ev_wb_control(0, 0, sc.data(), wb.data(), h.colour());
            W in[3];
            adj_get_scene_inputs(0, in);
            EXPECT_EQ(s.gamma_ratio[0], c.ratio) << c.input;
            EXPECT_EQ(in[1], c.input_after) << c.input;
        }
        // The third value: below -50 the middle one without a reset; its override wins.
        adj_set_scene_inputs(0, -60, -1, -1);
        adj_ev_wb_control(0, 0, sc.data(), wb.data(), h.colour());
        EXPECT_EQ(s.third_value, 60);
        W in[3];
        adj_get_scene_inputs(0, in);
        EXPECT_EQ(in[0], -60);
        G_adj_state.third_override = 5;
        G_adj_state.ae_target_override = 150;
        // The console's corrections replace the table's while the first is positive.
        for (UW i = 0; i < 6; i++) G_adj_state.awb_override[i] = H(5000 + i);
        adj_ev_wb_control(0, 0, sc.data(), wb.data(), h.colour());
        adj_get_wb_adjust(0, &rec);
        EXPECT_EQ(rec.third_value, 5);
        EXPECT_EQ(rec.ae_target, 150);
        EXPECT_EQ(rec.corr[0], 5000);
        EXPECT_EQ(rec.corr[5], 5005);
        EXPECT_EQ(adj_ev_wb_control(0, 0, nullptr, wb.data(), h.colour()), -1);
    });
}

TEST_F(AdjCt, TheBlackLevelMixesTheTemperaturesAndAddsTheIndexOffsets)
{
    go([] {
        head h;
        UB *c = h.colour();
        c[ADJ_CC_BLC_ENABLE] = 1;
        wr_le16(c + ADJ_CC_BLC_INDEX_OFFSET, 100);
        c[ADJ_CC_BLC_ROWS] = 2;
        for (UW i = 0; i < 4; i++) {
            wr_le16(c + ADJ_CC_BLACK_OFFSET + 2 * i, UH(10 * (i + 1)));
            wr_le16(c + ADJ_CC_BLACK_OFFSET + 48 + 2 * i, UH(50 + 10 * i));
            for (UW t = 0; t < 3; t++) wr_le16(c + ADJ_CC_BLACK_LEVEL + 2 * (4 * t + i), UH(100 * (t + 1)));
        }
        adj_build_ct_curves(0, c);
        adj_weight_t nfw{};
        adj_interp_weights(0, 1, &nfw, ADJ_SHIFT);
        struct {
            UW r, b, blc_index;
            H out[4];
        } cases[] = {
            {4096, 4096, 100, {210, 220, 230, 240}},   // middle temperature, first offset row
            {4096, 4096, 164, {230, 240, 250, 260}},   // halfway to the second offset row
            {4096, 4096, 50, {210, 220, 230, 240}},    // below the index offset: the first row
            {3072, 4096, 100, {160, 170, 180, 190}},   // ct 512: halfway from low to middle
            {2048, 4096, 100, {110, 120, 130, 140}},   // low temperature
            {8192, 4096, 100, {310, 320, 330, 340}},   // high temperature
        };
        for (const auto &k : cases) {
            H out[4] = {};
            ASSERT_EQ(adj_black_level_compute(&nfw, k.blc_index, k.r, 4096, k.b, c, out), 1) << k.r << " " << k.blc_index;
            EXPECT_EQ(std::vector<H>(out, out + 4), std::vector<H>(k.out, k.out + 4)) << k.r << " " << k.blc_index;
        }
        H out[4] = {};
        EXPECT_EQ(adj_black_level_compute(&nfw, 100, 8192, 4096, 4096, c, out), 0) << "nothing changed";
        EXPECT_EQ(adj_black_level_compute(&nfw, 100, 0, 4096, 4096, c, out), 0) << "zero gain";
        // The console's levels: used, and computed again on the next frame.
        for (UW i = 0; i < 12; i++) G_adj_state.blc_override[i] = 7;
        EXPECT_EQ(adj_black_level_compute(&nfw, 100, 8192, 4096, 4096, c, out), 1);
        EXPECT_EQ(out[0], 17);
        EXPECT_EQ(adj_black_level_compute(&nfw, 100, 8192, 4096, 4096, c, out), 1);
        G_adj_state.blc_override[0] = 1000;

        // Through the request: the record goes to the static black level once per change.
        adj_video_req q{};
        q.blc_index = 100, q.r = 4096, q.g = 4096, q.b = 4096, q.table = h.b.data();
        adj_video_request(&q);
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_BLACK_LEVEL), 1);
        adj_video_apply(0);
        ASSERT_EQ(g_sent[IS2_CMD_BLACK_LEVEL_SET].size(), 1u);
        const H *sent = reinterpret_cast<const H *>(uintptr_t(g_sent[IS2_CMD_BLACK_LEVEL_SET][0]));
        EXPECT_EQ(sent[0], 210);
        // Switched off in the tuning: nothing.
        c[ADJ_CC_BLC_ENABLE] = 0;
        q.blc_index = 164;
        adj_video_request(&q);
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_BLACK_LEVEL), 0);
    });
}

TEST_F(AdjCt, TheColourTableAndMatrixFollowTheTemperatureAndTheSaturation)
{
    go([] {
        head h;
        const std::vector<UB> t[5] = {lut(0), lut(512), lut(1000), lut(100), lut(900)};
        for (UW e = 0; e < 5; e++) h.table(e, t[e].data()), h.matrix(e, H(1000 * (e + 1)));
        h.colour()[ADJ_CC_MODE] = ADJ_CC_LUT;
        h.enable(ADJ_EN_SAT, 1);
        adj_build_ct_curves(0, h.colour());
        struct {
            UW r, b;
            H sat;
            UW field;
        } cases[] = {
            {4096, 4096, 128, 512},   // ct 1024: the middle table
            {3072, 4096, 128, 256},   // ct 512: halfway between low and middle
            {3072, 4096, 64, 178},    // and halfway towards the low-saturation table
            {8192, 4096, 0, 100},     // saturation 0: the low-saturation table
            {8192, 4096, 255, 900},   // 255: the high-saturation table
            {6144, 4096, 192, 828},   // ct 1536 (756), then halfway towards the high-saturation table
        };
        for (const auto &c : cases) {
            h.ev(2, c.sat);
            G_adj_state.force[0] = 1;   // a forced frame runs the colour step whatever the stage
            ASSERT_EQ(adj_video_control(0, 0, 0, c.r, 4096, c.b, h.b.data()), 0);
            const UB *buf = adj_video_lut(0);
            ASSERT_NE(buf, nullptr);
            EXPECT_EQ(lut_field(buf, 0), c.field) << c.r << " " << c.sat;
            EXPECT_EQ(lut_field(buf, 4095), c.field);
            EXPECT_EQ(adj_video_flag(0, ADJ_REC_CC_3D), 1);
        }
        adj_video_apply(0);
        ASSERT_EQ(g_sent[IS2_CMD_COLOR_CORRECTION_SET].size(), 1u);
        const idsp_cc_request *q = reinterpret_cast<const idsp_cc_request *>(uintptr_t(g_sent[IS2_CMD_COLOR_CORRECTION_SET][0]));
        EXPECT_EQ(q->cube_file, adj_video_lut(0)) << "the channel's table goes to the colour correction";
        // Unforced, with the temperature and saturation unchanged, a whole cycle of the stages
        // rebuilds nothing.
        G_adj_state.force[0] = 0;
        for (int i = 0; i < 5; i++) adj_video_control(0, 0, 0, 6144, 4096, 4096, h.b.data());
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_CC_3D), 0);

        // Matrix mode: the matrices blend the same way; nothing is sent for them.
        h.colour()[ADJ_CC_MODE] = ADJ_CC_MATRIX;
        h.ev(2, 128);
        G_adj_state.force[0] = 1;
        adj_video_control(0, 0, 0, 3072, 4096, 4096, h.b.data());
        H m[9] = {};
        adj_video_get_record(0, ADJ_REC_CC_MATRIX, m, sizeof m);
        EXPECT_EQ(m[0], 1500);
        EXPECT_EQ(m[4], 1500);
        EXPECT_EQ(m[1], 0);
        g_sent.clear();
        adj_video_apply(0);
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_CC_MATRIX), 0);
        EXPECT_TRUE(g_sent[IS2_CMD_COLOR_CORRECTION_SET].empty());

        // The fade: the first step copies the middle table into channel 0's.
        h.colour()[ADJ_CC_MODE] = ADJ_CC_FADE;
        G_adj_runtime.debug_vin = 1;
        adj_force_update();
        const auto said = printed_by([&] { adj_video_control(0, 0, 0, 8192, 4096, 4096, h.b.data()); });
        bool fade_line = false;
        for (const auto &l : said) fade_line = fade_line || l.text == "ev_cc_flg:    4";
        EXPECT_TRUE(fade_line);
        EXPECT_EQ(lut_field(adj_video_lut(0), 7), 512u);
        EXPECT_EQ(G_adj_runtime.lut_fade, 1008);
    });
}

TEST_F(AdjCt, TheChromaScaleAndLocalExposureBlendTheirDefaultsByRatio)
{
    go([] {
        head h;
        h.enable(ADJ_EN_CHROMA_SCALE, 1), h.enable(ADJ_EN_LE, 1);
        h.ev(5, 192), h.ev(4, 64);
        h.curve(ADJ_HEAD_CHROMA_HIGH, 128, 1024, 8);
        h.curve(ADJ_HEAD_CHROMA_LOW, 128, 256, 16);
        h.curve(ADJ_HEAD_LE_HIGH, 256, 2048, 0);
        h.curve(ADJ_HEAD_LE_LOW, 256, 0, 0);
        // Default records switched off: computed, nothing raised.
        adj_video_control(0, 0, 0, 4096, 4096, 4096, h.b.data());
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_CHROMA_SCALE), 0);
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_LOCAL_EXPOSURE), 0);

        std::vector<UB> cs(258), le(518);
        wr_le16(&cs[0], 1);
        for (UW i = 0; i < 128; i++) wr_le16(&cs[2 + 2 * i], 512);
        le[0] = 1;
        for (UW i = 0; i < 256; i++) wr_le16(&le[6 + 2 * i], 1024);
        ASSERT_EQ(adj_video_set_defaults(0, le.data(), cs.data()), 0);
        EXPECT_EQ(adj_video_set_defaults(2, le.data(), cs.data()), -1);
        adj_force_update();   // a forced frame takes the ratios at once
        adj_video_control(0, 0, 0, 4096, 4096, 4096, h.b.data());
        ASSERT_EQ(adj_video_flag(0, ADJ_REC_CHROMA_SCALE), 1);
        UB rec[258];
        adj_video_get_record(0, ADJ_REC_CHROMA_SCALE, rec, sizeof rec);
        EXPECT_EQ(rec[0], 2) << "default set 0";
        EXPECT_EQ(rd_le16(rec + 2), 768u) << "ratio 192: halfway from the default to the high curve";
        // The tail of zeros: (64 x 8 + 64 x 16) >> 7 = 12 entries.
        EXPECT_EQ(rd_le16(rec + 2 + 2 * 115), 768u);
        EXPECT_EQ(rd_le16(rec + 2 + 2 * 116), 0u);
        EXPECT_EQ(G_adj_state.last_chroma[0], 192);
        ASSERT_EQ(adj_video_flag(0, ADJ_REC_LOCAL_EXPOSURE), 1);
        UB l[518];
        adj_video_get_record(0, ADJ_REC_LOCAL_EXPOSURE, l, sizeof l);
        EXPECT_EQ(rd_le16(l + 6), 512u) << "ratio 64: halfway from the low curve to the default";
        EXPECT_EQ(G_adj_state.last_le[0], 64);
        adj_video_apply(0);
        EXPECT_EQ(g_sent[IS2_CMD_CHROMA_SCALE_SET].size(), 1u);
        EXPECT_EQ(g_sent[IS2_CMD_LOCAL_EXPOSURE_SET].size(), 1u);
        // The ratio override fixes the local exposure.
        G_adj_state.le_override = 128;
        G_adj_state.force[0] = 0;
        adj_video_control(0, 0, 0, 4096, 4096, 4096, h.b.data());
        adj_video_get_record(0, ADJ_REC_LOCAL_EXPOSURE, l, sizeof l);
        EXPECT_EQ(rd_le16(l + 6), 1024u) << "ratio 128 keeps the default";
    });
}

}  // namespace

namespace {

// The HDR control: every third call computes; the triple of the ratio (0, 512, 1024 and the
// halves between) from the 9-entry row; a changed triple (or a forced channel) raises the record,
// which the apply sends to the channel's path 0xb00.
TEST_F(AdjCt, TheHdrControlTakesTheTripleOfTheRatioOnEveryThirdCall)
{
    go([] {
        adj_state_init();
        adj_ct_reset();
        for (UB &f : G_adj_state.force) f = 0;
        std::map<UW, std::vector<UW>> paths;
        sensor_img_fake::get().on(IS2_CMD(0x524), [&](UW p1, UW p2) {
            paths[p1].push_back(p2);
            return 0;
        });
        std::vector<UB> rows(1 + 48), table(48);
        rows[0] = 1;
        const H e[9] = {10, 100, 20, 30, 300, 40, 50, 500, 60};
        for (UW i = 0; i < 9; i++) wr_le16(&table[2 * i], UH(e[i]));
        EXPECT_EQ(adj_hdr_control(0, 0, nullptr, rows.data(), 0), -1);
        struct hdr_case {
            W ratio;
            UB a;
            H v;
            UB b;
        };
        for (const hdr_case c : {hdr_case{0, 10, 100, 20}, {512, 30, 300, 40}, {2000, 50, 500, 60}, {256, 20, 200, 30},
                                 {768, 40, 400, 50}}) {
            SCOPED_TRACE(c.ratio);
            ASSERT_EQ(adj_hdr_control(0, 0, table.data(), rows.data(), c.ratio), 0);
            UB rec[ADJ_HDR_REC_SIZE] = {};
            ASSERT_EQ(adj_video_flag(0, ADJ_REC_HDR), 1);
            adj_video_get_record(0, ADJ_REC_HDR, rec, sizeof rec);
            EXPECT_EQ(rec[0], c.a);
            EXPECT_EQ(H(rd_le16(rec + 4)), c.v);
            EXPECT_EQ(rec[6], c.b);
            // sent (the flag goes down); the next two calls do not compute
            adj_video_apply(0);
            adj_hdr_control(0, 0, table.data(), rows.data(), 1024 - c.ratio);
            adj_hdr_control(0, 0, table.data(), rows.data(), 1024 - c.ratio);
            EXPECT_EQ(adj_video_flag(0, ADJ_REC_HDR), 0);
        }
        // The same triple again raises nothing, unless the channel is forced.
        adj_hdr_control(0, 0, table.data(), rows.data(), 768);
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_HDR), 0);
        adj_hdr_control(0, 0, table.data(), rows.data(), 768);
        adj_hdr_control(0, 0, table.data(), rows.data(), 768);
        G_adj_state.force[1] = 1;
        adj_hdr_control(1, 0, table.data(), rows.data(), 768);
        EXPECT_EQ(adj_video_flag(1, ADJ_REC_HDR), 1);
        adj_video_set_channels(2);
        adj_video_apply(0);
        EXPECT_EQ(paths[0xb00].size(), 5u);
        EXPECT_EQ(paths[(1u << 16) + 0xb00].size(), 1u);
        EXPECT_EQ(adj_video_flag(1, ADJ_REC_HDR), 0);
    });
}

}  // namespace
