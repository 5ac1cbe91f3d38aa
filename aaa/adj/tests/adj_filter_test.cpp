// The per-frame video filter control: one stage per frame and all seven on reset frames (every
// record flagged even when unchanged), the records built from the head's NF rows with their
// limits (the chroma filter's radius steps, the FIR strength forms), the colour-temperature pairs
// blended by the gains, the zoom curves moving the sharpening strengths (or kept with the switch
// off), and zero gains that leave every record as it was.
#include <gtest/gtest.h>

#include <vector>

#include <zq4/byteorder.h>

#include "aaa/adj.h"
#include "aaa/adj_filter.h"
#include "aaa/adj_video.h"
#include "aaa3a_fixture.h"
#include "aaa/adj_color.h"
#include "dsp/dsp.h"
#include "dsp/sync.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using aaatest::Aaa;

// A video head whose NF tables have one row.
struct head {
    std::vector<UB> b = std::vector<UB>(ADJ_VIDEO_BLOCK_SIZE);
    head() { b[ADJ_HEAD_NF_ROWS] = 1; }
    void row(UW table, UW i, H v) { wr_le16(&b[table + 2 + 2 * i], UH(v)); }   // a table's row 0
    void pair(UW table, UW i, H low, H high)
    {
        wr_le16(&b[table + 2 + 2 * i], UH(low));
        wr_le16(&b[table + 2 + 576 + 2 * i], UH(high));
    }
    void rows(UW at, UW i, H v) { wr_le16(&b[at + 2 * i], UH(v)); }   // rows with no enable before them
    // The colour control's low and high reference gains (r/b ratios 1/2 and 2).
    void references()
    {
        wr_le16(&b[ADJ_HEAD_CT_REF], 1024), wr_le16(&b[ADJ_HEAD_CT_REF + 2], 2048);
        wr_le16(&b[ADJ_HEAD_CT_REF + ADJ_CT_REF_B], 2048), wr_le16(&b[ADJ_HEAD_CT_REF + ADJ_CT_REF_B + 2], 1024);
    }
};

std::vector<UB> record(UW id, UW size)
{
    std::vector<UB> v(size);
    adj_video_get_record(0, id, v.data(), size);
    return v;
}

int flagged()
{
    int n = 0;
    for (UW id = 0; id < ADJ_REC_COUNT; id++) n += adj_video_flag(0, id);
    return n;
}

class AdjFilter : public Aaa {
protected:
    void go(std::function<void()> body)
    {
        run([body] {
            mw_registry_reset();
            testsupport::sensor_img_fake::get().install();
            img_adj_color_reset();
            adj_video_reset();
            set_dsp_operation_mode(DSP_MODE_ENCODE);
            adj_video_set_batch_check([](UW) { return 0; });
            aaa_enable_rec en{1, 1, 0, 1, {}};
            aaa_set_enable(&en);
            body();
        });
    }
};

constexpr UW G = 4096;

TEST_F(AdjFilter, OneStagePerFrameAndEveryStageOnResetFrames)
{
    go([] {
        head h;
        h.b[ADJ_HEAD_BAD_PIXEL] = 1;
        h.row(ADJ_HEAD_BAD_PIXEL, 0, 2), h.row(ADJ_HEAD_BAD_PIXEL, 1, 3);
        h.b[ADJ_HEAD_DEMOSAIC] = 1;
        h.row(ADJ_HEAD_DEMOSAIC, 2, 40);   // clamped to 31
        h.b[ADJ_HEAD_RESAMPLER] = 1;
        h.row(ADJ_HEAD_RESAMPLER, 0, 9);   // clamped to 5
        // Frames with the reset flag: every stage, every record stored again.
        G_adj_state.reset_flg[0] = 2;
        ASSERT_EQ(adj_video_filter_control(0, 0, G, G, G, 0, h.b.data()), 0);
        EXPECT_EQ(record(ADJ_REC_BAD_PIXEL, 4), (std::vector<UB>{2, 3, 0, 0}));
        EXPECT_EQ(record(ADJ_REC_DEMOSAIC, 10)[0], 31);
        EXPECT_EQ(adj_filter_resampler(0), 5);
        EXPECT_TRUE(adj_video_flag(0, ADJ_REC_SPATIAL)) << "the sharpening stage ran";
        EXPECT_TRUE(adj_video_flag(0, ADJ_REC_LEVEL_ALL)) << "stage 3 ran";
        EXPECT_EQ(G_adj_state.reset_flg[0], 1);
        EXPECT_EQ(adj_filter_stage(0), 1);
        adj_video_apply(0);   // sends and lowers the flags
        ASSERT_EQ(flagged(), 0);
        ASSERT_EQ(adj_video_filter_control(0, 0, G, G, G, 0, h.b.data()), 0);
        EXPECT_TRUE(adj_video_flag(0, ADJ_REC_BAD_PIXEL)) << "unchanged, flagged on a reset frame";
        EXPECT_TRUE(adj_video_flag(0, ADJ_REC_CORING));
        EXPECT_EQ(G_adj_state.reset_flg[0], 0);
        adj_video_apply(0);
        // Without the flag, one stage a frame and an unchanged record stays down.
        for (UB want = 3; want < 3 + 7; want++) {
            ASSERT_EQ(adj_video_filter_control(0, 0, G, G, G, 0, h.b.data()), 0);
            EXPECT_EQ(adj_filter_stage(0), want % 7);
        }
        EXPECT_EQ(flagged(), 0) << "nothing changed";
        // A changed table reaches its record at its stage only.
        h.row(ADJ_HEAD_BAD_PIXEL, 1, 7);
        while (adj_filter_stage(0) != 0) adj_video_filter_control(0, 0, G, G, G, 0, h.b.data());
        EXPECT_FALSE(adj_video_flag(0, ADJ_REC_BAD_PIXEL)) << "the other stages ran";
        adj_video_filter_control(0, 0, G, G, G, 0, h.b.data());
        EXPECT_TRUE(adj_video_flag(0, ADJ_REC_BAD_PIXEL));
        EXPECT_EQ(record(ADJ_REC_BAD_PIXEL, 4)[1], 7);
    });
}

TEST_F(AdjFilter, RecordLimits)
{
    go([] {
        struct radius_case {
            H entry;
            UH radius;
        };
        for (const radius_case &c : {radius_case{40, 32}, {60, 64}, {100, 128}, {300, 128}, {10, 32}}) {
            head h;
            h.b[ADJ_HEAD_CHROMA_FILTER] = 1;
            h.pair(ADJ_HEAD_CHROMA_FILTER, 7, c.entry, c.entry);
            h.pair(ADJ_HEAD_CHROMA_FILTER, 0, 300, 300);   // 0..255
            h.pair(ADJ_HEAD_CHROMA_FILTER, 2, 300, 300);   // 0..256
            G_adj_state.reset_flg[0] = 1;
            adj_video_filter_control(0, 0, G, G, G, 0, h.b.data());
            const std::vector<UB> r = record(ADJ_REC_CHROMA_FILTER, 18);
            EXPECT_EQ(r[0], 1);
            EXPECT_EQ(rd_le16(&r[16]), c.radius) << c.entry;
            EXPECT_EQ(rd_le16(&r[2]), 255);
            EXPECT_EQ(rd_le16(&r[6]), 256);
        }
        // The FIR strength forms: -1 takes the row's coefficients in mode 0 and becomes 0 in mode 1;
        // -2 in mode 0 takes the matrix row; a strength above 256 is limited.
        struct fir_case {
            UB mode;
            H strength;
            W want_strength;
            H want_coef0, want_matrix0;
        };
        for (const fir_case &c : {fir_case{0, -1, -1, 11, 0}, {1, -1, 0, 0, 0}, {0, -2, -2, 0, -9}, {0, 300, 256, 0, 0},
                                  {0, 100, 100, 0, 0}}) {
            SCOPED_TRACE(int(c.mode) * 1000 + c.strength);
            head h;
            const UW sb = ADJ_HEAD_SHARPEN;
            h.b[sb] = c.mode;
            h.rows(sb + ADJ_SB_FIR_STRENGTH, 0, c.strength);
            h.rows(sb + ADJ_SB_FIR_STRENGTH, 1, 11);
            h.rows(sb + ADJ_SB_FIR_MATRIX, 0, -9);
            G_adj_state.reset_flg[0] = 1;
            while (adj_filter_stage(0) != 4) adj_video_filter_control(0, 0, G, G, G, 0, h.b.data());
            adj_video_filter_control(0, 0, G, G, G, 0, h.b.data());
            const std::vector<UB> f = record(ADJ_REC_FIR, 476);
            EXPECT_EQ(W(rd_le32(&f[0])), c.want_strength);
            EXPECT_EQ(H(rd_le16(&f[4])), c.want_coef0);
            EXPECT_EQ(H(rd_le16(&f[24])), c.want_matrix0);
        }
        // Spatial: the isotropic strength limited to 192 in mode 0 and 256 in mode 2, the pair of
        // mode 2 in place of 255, 255.
        for (UB mode : {UB(0), UB(2)}) {
            head h;
            const UW sb = ADJ_HEAD_SHARPEN;
            h.b[sb] = mode;
            h.rows(sb + ADJ_SB_SPATIAL, 0, 250);
            h.rows(sb + ADJ_SB_ISO_PAIR, 0, 20);
            G_adj_state.reset_flg[0] = 1;
            adj_video_filter_control(0, 0, G, G, G, 0, h.b.data());
            const std::vector<UB> s = record(ADJ_REC_SPATIAL, 26);
            EXPECT_EQ(rd_le16(&s[2]), mode == 0 ? 192 : 250);
            EXPECT_EQ(rd_le16(&s[10]), mode == 0 ? 255 : 20);
        }
    });
}

// The temperature pairs follow the gains: at the low reference the low table, at the high one
// the high table; the CFA's scaled fields follow the zoom curves' strength, or keep 64 with the
// curves switched off.
TEST_F(AdjFilter, PairsFollowTheLightAndStrengthsTheZoom)
{
    go([] {
        head h;
        h.references();
        h.b[ADJ_HEAD_CHROMA_MEDIAN] = 1;
        h.pair(ADJ_HEAD_CHROMA_MEDIAN, 0, 40, 200);
        h.b[ADJ_HEAD_CFA] = 1;
        h.pair(ADJ_HEAD_CFA, 3, 100, 100);   // byte 8: scaled with the zoom strength
        const auto median = [&](UW r, UW b) {
            G_adj_state.reset_flg[0] = 1;
            adj_video_filter_control(0, 0, r, G, b, 0, h.b.data());
            return rd_le16(&record(ADJ_REC_CHROMA_MEDIAN, 8)[4]);
        };
        EXPECT_EQ(median(G / 2, G), 40) << "the low temperature's";
        EXPECT_EQ(median(2 * G, G), 200) << "the high temperature's";
        // A zoom curve list whose first curve (the CFA strength) is 96 everywhere.
        UB *list = &h.b[ADJ_HEAD_ZOOM_CURVES];
        list[0] = 1, list[1] = 1;
        wr_le16(list + 1, 0);
        list[1] = 1;   // the enable byte is also the low byte of lo
        wr_le16(list + 3, 1000);
        adj_curve_t c{};
        for (H &y : c.y) y = 96;
        memcpy(list + ADJ_CURVE_LIST_HEAD, &c, sizeof c);
        G_adj_state.reset_flg[0] = 1;
        adj_video_filter_control(0, 0, G, G, G, 10, h.b.data());
        EXPECT_EQ(adj_filter_zoom_strength(0, ADJ_ZS_CFA), 96);
        EXPECT_EQ(rd_le16(&record(ADJ_REC_CFA_NOISE, 36)[8]), 100 + 10 * ((96 - 64) / 8));
        // Switched off: the strengths stay where they are, at 64 after a reset.
        adj_filter_reset();
        UB trace = 0, curves = 0;
        H hist = 0;
        adj_get_filter_state(0, &trace, &hist, &curves);
        adj_set_filter_state(0, trace, hist, 0);
        G_adj_state.reset_flg[0] = 1;
        adj_video_filter_control(0, 0, G, G, G, 20, h.b.data());
        EXPECT_EQ(adj_filter_zoom_strength(0, ADJ_ZS_CFA), 64);
        EXPECT_EQ(rd_le16(&record(ADJ_REC_CFA_NOISE, 36)[8]), 100);
    });
}

TEST_F(AdjFilter, ZeroGainsLeaveEveryRecord)
{
    go([] {
        head h;
        h.b[ADJ_HEAD_BAD_PIXEL] = 1;
        h.row(ADJ_HEAD_BAD_PIXEL, 1, 3);
        G_adj_state.reset_flg[0] = 1;
        EXPECT_EQ(adj_video_filter_control(0, 0, 0, G, G, 0, h.b.data()), 0);
        EXPECT_EQ(flagged(), 0);
        EXPECT_EQ(G_adj_state.reset_flg[0], 1) << "the frame is skipped whole";
        EXPECT_EQ(adj_filter_stage(0), 0);
        // The console's gain override takes the place of the frame's gains.
        adj_set_filter_gain_override(G, G);
        EXPECT_EQ(adj_video_filter_control(0, 0, 0, G, G, 0, h.b.data()), 0);
        EXPECT_EQ(record(ADJ_REC_BAD_PIXEL, 4)[1], 3);
    });
}

}  // namespace
