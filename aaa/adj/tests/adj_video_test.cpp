// The per-frame video adjustment: the records reach their sensor-image commands on the
// channel's path once per change, a busy IDSP batch group keeps the flags for the next frame,
// the gamma ratio steps 7, 7, 5 ... 1 towards its target (jumping on the first forced frame),
// zero gains leave everything, and an NF multiplier that overflows 16 bits clamps.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <zq4/byteorder.h>

#include "aaa/adj.h"
#include "aaa/adj_color.h"
#include "aaa/adj_video.h"
#include "aaa/is2.h"
#include "imgalgo/img_algo.h"
#include "aaa3a_fixture.h"
#include "dsp/dsp.h"
#include "dsp/idsp_batch.h"
#include "dsp/sync.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using aaatest::Aaa;
using aaatest::printed_by;
using testsupport::sensor_img_fake;

// A video adjustment head of one EV row and one NF row.
struct head {
    std::vector<UB> b = std::vector<UB>(ADJ_VIDEO_BLOCK_SIZE);
    head()
    {
        b[ADJ_HEAD_EV_ROWS] = 1, b[ADJ_HEAD_NF_ROWS] = 1;
        ev(1, 64), ev(3, 128);
        for (UW i = 1; i <= 5; i++) nf(i, 128);
        for (UW c = 0; c < 3; c++)
            for (UW i = 0; i < 256; i++) {
                wr_le16(&b[ADJ_HEAD_GAMMA_HIGH + 2 * (256 * c + i)], 1023);
                wr_le16(&b[ADJ_HEAD_GAMMA_LOW + 2 * (256 * c + i)], 0);
            }
    }
    void enable(UW i, H v) { wr_le16(&b[ADJ_HEAD_ENABLE + 2 * i], UH(v)); }
    void ev(UW i, H v) { wr_le16(&b[ADJ_HEAD_EV_TABLE + 2 * i], UH(v)); }
    void nf(UW i, H v) { wr_le16(&b[ADJ_HEAD_NF_TABLE + 2 * i], UH(v)); }
};

std::map<UW, std::vector<UW>> g_sent;   // command -> the paths it went to
int record_send(UW cmd, UW path)
{
    g_sent[cmd].push_back(path);
    return 0;
}
int g_busy = 0;

class AdjVideo : public Aaa {
protected:
    void go(std::function<void()> body)
    {
        run([body] {
            mw_registry_reset();
            sensor_img_fake &s = sensor_img_fake::get();
            s.install();
            g_sent.clear();
            for (UW cmd : {UW(IS2_CMD_TONE_CURVE_SET), UW(IS2_CMD_RGB2YUV_SET), UW(IS2_CMD_ANTI_ALIASING_SET),
                           UW(IS2_CMD_GBGR_SET), UW(IS2_CMD_BLACK_LEVEL_SET)})
                s.on(cmd, [cmd](UW p1, UW) { return record_send(cmd, p1); });
            img_adj_color_reset();
            adj_video_reset();
            set_dsp_operation_mode(DSP_MODE_ENCODE);   // the video pipe takes its matrix and curve
            g_busy = 0;
            adj_video_set_batch_check([](UW) { return g_busy; });
            aaa_enable_rec en{1, 1, 0, 1, {}};
            aaa_set_enable(&en);
            body();
        });
    }
};

TEST_F(AdjVideo, RecordsReachTheirCommandsOncePerChange)
{
    go([] {
        head h;
        h.enable(ADJ_EN_GAMMA, 1), h.enable(ADJ_EN_CHROMA, 1), h.enable(ADJ_EN_AA, 1), h.enable(ADJ_EN_GBGR, 1);
        h.ev(6, 2), h.ev(7, 1), h.ev(9, 300);
        ASSERT_EQ(adj_video_control(0, 0, 0, 8000, 4096, 6000, h.b.data()), 0);
        for (UW id : {ADJ_REC_COLOR, ADJ_REC_TONE, ADJ_REC_ANTI_ALIASING, ADJ_REC_GBGR})
            EXPECT_EQ(adj_video_flag(0, id), 1) << id;
        ASSERT_EQ(adj_video_apply(0), 0);
        for (UW cmd : {IS2_CMD_TONE_CURVE_SET, IS2_CMD_RGB2YUV_SET, IS2_CMD_ANTI_ALIASING_SET, IS2_CMD_GBGR_SET})
            EXPECT_EQ(g_sent[cmd], std::vector<UW>{0}) << std::hex << cmd;
        for (UW id = 0; id < ADJ_REC_COUNT; id++) EXPECT_EQ(adj_video_flag(0, id), 0) << id;
        UB gbgr[6];
        adj_video_get_record(0, ADJ_REC_GBGR, gbgr, 6);
        EXPECT_EQ(rd_le16(gbgr + 2), 256) << "threshold clamped to 256";
        g_sent.clear();
        ASSERT_EQ(adj_video_apply(0), 0);
        EXPECT_TRUE(g_sent.empty()) << "nothing is sent twice for one change";
    });
}

TEST_F(AdjVideo, ABusyBatchGroupKeepsTheFlagsForTheNextFrame)
{
    go([] {
        head h;
        h.enable(ADJ_EN_AA, 1), h.ev(6, 3);
        adj_video_control(0, 0, 0, 8000, 4096, 6000, h.b.data());
        g_busy = -1;
        EXPECT_EQ(adj_video_apply(0), -1);
        EXPECT_TRUE(g_sent.empty());
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_ANTI_ALIASING), 1);
        adj_video_set_late_write(1);
        g_busy = -2;
        EXPECT_EQ(adj_video_apply(0), 0);
        EXPECT_EQ(g_sent[IS2_CMD_ANTI_ALIASING_SET], std::vector<UW>{0x1000a00}) << "the late-write target";
        adj_video_set_late_write(0);
        h.ev(6, 1);
        for (int i = 0; i < 5; i++) adj_video_control(0, 0, 0, 8000, 4096, 6000, h.b.data());
        g_busy = 0;
        g_sent.clear();
        EXPECT_EQ(adj_video_apply(0), 0);
        EXPECT_EQ(g_sent[IS2_CMD_ANTI_ALIASING_SET], std::vector<UW>{0});
        // The adjustment switched off: a per-frame apply sends nothing.
        h.ev(6, 2);
        for (int i = 0; i < 5; i++) adj_video_control(0, 0, 0, 8000, 4096, 6000, h.b.data());
        aaa_enable_rec en{1, 1, 0, 0, {}};
        aaa_set_enable(&en);
        g_sent.clear();
        EXPECT_EQ(adj_video_apply(0), 0);
        EXPECT_TRUE(g_sent.empty());
    });
}

// The full apply of a mode change, in the order the records reach the sensor-image manager.
struct sent_rec {
    UW cmd, path;
    std::vector<UW> words;   // the record's words (the flush's four bytes)
};
std::vector<sent_rec> g_full;

void record_full()
{
    sensor_img_fake &s = sensor_img_fake::get();
    g_full.clear();
    s.on(IS2_CMD_BATCH_FLUSH, [](UW p1, UW p2) {
        const UB *b = reinterpret_cast<const UB *>(uintptr_t(p2));
        g_full.push_back({IS2_CMD_BATCH_FLUSH, p1, {b[0], b[1], b[2]}});
        return 0;
    });
    s.on(IS2_CMD_BATCH_PROCESS, [](UW p1, UW p2) {
        const is2_batch_proc *r = reinterpret_cast<const is2_batch_proc *>(uintptr_t(p2));
        g_full.push_back({IS2_CMD_BATCH_PROCESS, p1, {r->group_index, r->buf, r->size, r->theme, r->path}});
        return 0;
    });
    for (UW cmd : {UW(IS2_CMD_TONE_CURVE_SET), UW(IS2_CMD_BLACK_LEVEL_SET), UW(IS2_CMD_ANTI_ALIASING_SET)})
        s.on(cmd, [cmd](UW p1, UW p2) {
            const UH *t = reinterpret_cast<const UH *>(uintptr_t(p2));
            // A curve: its entries 0, 128, 255 of red and 255 of blue.
            std::vector<UW> w;
            if (cmd == IS2_CMD_TONE_CURVE_SET) w = {t[0], t[128], t[255], t[3 * 256 - 1]};
            g_full.push_back({cmd, p1, w});
            return 0;
        });
}

// At VIN valid and at a VIN change the adjustment is applied whole: the mode-change group is
// emptied, each channel's tuned tone goes to its path (the curve the DSP's colour correction
// needs), the records the frame's adjustment raised follow, and the group is closed with its own
// buffer. A curve the frame's adjustment already raised is the one sent.
TEST_F(AdjVideo, TheFullApplyEmptiesTheModeChangeGroupSendsTheTunedToneAndClosesTheGroup)
{
    go([] {
        record_full();
        // The adjustment off: the full apply runs all the same.
        aaa_enable_rec off{1, 1, 0, 0, {}};
        aaa_set_enable(&off);
        const UB aa = 2;
        ASSERT_EQ(adj_video_set_record(0, ADJ_REC_ANTI_ALIASING, &aa, 1), 0);
        ASSERT_EQ(adj_ctrl_command(IMG_CMD_ADJUST_SET, 0, 0), 0);
        const UW group = wr_idsp_batch_grp(IDSP_THEME_PLVIEW_MCHG, 0, 0);
        const std::vector<UW> linear = {0, 513, 1023, 1023};
        ASSERT_EQ(g_full.size(), 4u);
        EXPECT_EQ(g_full[0].cmd, UW(IS2_CMD_BATCH_FLUSH));
        EXPECT_EQ(g_full[0].words, (std::vector<UW>{IDSP_THEME_PLVIEW_MCHG, 0, 0}));
        EXPECT_EQ(g_full[1].cmd, UW(IS2_CMD_TONE_CURVE_SET));
        EXPECT_EQ(g_full[1].path, 0u);
        EXPECT_EQ(g_full[1].words, linear);
        EXPECT_EQ(g_full[2].cmd, UW(IS2_CMD_ANTI_ALIASING_SET));
        EXPECT_EQ(g_full[3].cmd, UW(IS2_CMD_BATCH_PROCESS));
        EXPECT_EQ(g_full[3].words, (std::vector<UW>{0, group, IDSP_GRP_SIZE, IDSP_THEME_PLVIEW_MCHG, 0}));
        for (UW id = 0; id < ADJ_REC_COUNT; id++) EXPECT_EQ(adj_video_flag(0, id), 0) << id;
        // Nothing is left for the frames: a per-frame apply sends nothing.
        g_full.clear();
        EXPECT_EQ(adj_video_apply(0), 0);
        EXPECT_TRUE(g_full.empty());

        // The frame's adjustment raised a steeper gamma: that curve goes, once; the re-apply of a
        // VIN change is the same apply.
        adj_tone_rec t{};
        for (UW c = 0; c < 3; c++)
            for (UW i = 0; i < ADJ_TONE_POINTS; i++) t.curve[c][i] = UH(i * 4 > 1023 ? 1023 : i * 4);
        ASSERT_EQ(adj_video_set_record(0, ADJ_REC_TONE, &t, sizeof t), 0);
        g_full.clear();
        ASSERT_EQ(img_adj_reapply(1), 0);
        ASSERT_EQ(g_full.size(), 3u);
        EXPECT_EQ(g_full[1].words, (std::vector<UW>{0, 512, 1020, 1020}));
        EXPECT_EQ(g_full[2].cmd, UW(IS2_CMD_BATCH_PROCESS));
        // Two channels: each gets its tuned curve on its own path.
        adj_video_set_channels(2);
        g_full.clear();
        ASSERT_EQ(img_adj_reapply(1), 0);
        ASSERT_EQ(g_full.size(), 4u);
        EXPECT_EQ(g_full[1].path, img_aaa_get_path_id(0, 0));
        EXPECT_EQ(g_full[2].path, img_aaa_get_path_id(1, 0));
        EXPECT_EQ(g_full[2].words, linear);
        // The recorder's movie-information word is not the adjustment: it is refused as before.
        std::vector<aaatest::line> said;
        UW word = 7;
        said = printed_by([&] { EXPECT_EQ(adj_ctrl_command(IMG_CMD_ADJUST_SET, UW(uintptr_t(&word)), 0), -1); });
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].text, "adjustment control not built (cmd 0xc5001061)");
        EXPECT_EQ(word, 7u);
    });
}

// While the DSP is not encoding (the boot's VIN valid comes before the switch to ENCODE) video
// path 0 takes no curve: the full apply keeps it, and the first frame in ENCODE sends it, even
// with the adjustment off, and only once.
TEST_F(AdjVideo, ACurveTheDspCannotTakeYetGoesOutOnTheFirstEncodingFrame)
{
    go([] {
        record_full();
        aaa_enable_rec off{1, 1, 0, 0, {}};
        aaa_set_enable(&off);
        set_dsp_operation_mode(DSP_MODE_VOUT_ONLY);
        ASSERT_EQ(adj_video_apply(1), 0);
        ASSERT_EQ(g_full.size(), 2u);
        EXPECT_EQ(g_full[0].cmd, UW(IS2_CMD_BATCH_FLUSH));
        EXPECT_EQ(g_full[1].cmd, UW(IS2_CMD_BATCH_PROCESS));
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_TONE), 1);
        g_full.clear();
        EXPECT_EQ(adj_video_apply(0), 0);
        EXPECT_TRUE(g_full.empty()) << "still not encoding";
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        EXPECT_EQ(adj_video_apply(0), 0);
        ASSERT_EQ(g_full.size(), 1u);
        EXPECT_EQ(g_full[0].cmd, UW(IS2_CMD_TONE_CURVE_SET));
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_TONE), 0);
        g_full.clear();
        EXPECT_EQ(adj_video_apply(0), 0);
        EXPECT_TRUE(g_full.empty());
    });
}

// The first forced frame takes the target at once, the following forced frames step, and then a
// target 60 above is reached in steps of 7, 7, 5, 5, 5, 5, 3 x 6 and 1 x 8.
TEST_F(AdjVideo, TheGammaRatioStepsTowardsItsTarget)
{
    go([] {
        head h;
        h.enable(ADJ_EN_GAMMA, 1), h.ev(3, 100);
        adj_video_control(0, 0, 0, 8000, 4096, 6000, h.b.data());
        EXPECT_EQ(adj_video_gamma_ratio(0), 100) << "force 10: at once";
        for (int i = 0; i < 12; i++) {
            adj_video_apply(0);
            adj_video_control(0, 0, 0, 8000, 4096, 6000, h.b.data());
        }
        ASSERT_EQ(G_adj_state.force[0], 0);
        ASSERT_EQ(adj_video_gamma_ratio(0), 100);
        h.ev(3, 160);
        std::vector<W> steps;
        W last = 100;
        for (int i = 0; i < 80 && last != 160; i++) {
            adj_video_apply(0);
            adj_video_control(0, 0, 0, 8000, 4096, 6000, h.b.data());
            const W r = adj_video_gamma_ratio(0);
            if (r != last) steps.push_back(r - last), last = r;
        }
        EXPECT_EQ(steps, (std::vector<W>{7, 7, 5, 5, 5, 5, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1}));
        // The sent curve is the blend towards the high table: (1023 x 32 + default x 96) >> 7.
        adj_tone_rec t{};
        adj_video_get_record(0, ADJ_REC_TONE, &t, sizeof t);
        adj_tone_rec def{};
        img_adj_get_tone_rec(ADJ_KIND_VIDEO, 0, &def);
        EXPECT_EQ(t.curve[1][10], UH((1023 * 32 + 40 * 96) >> 7));
    });
}

TEST_F(AdjVideo, ZeroGainsLeaveEverything)
{
    go([] {
        head h;
        h.enable(ADJ_EN_GAMMA, 1), h.enable(ADJ_EN_AA, 1), h.ev(6, 2);
        const auto out = printed_by([&] { EXPECT_EQ(adj_video_control(0, 0, 0, 8000, 4096, 0, h.b.data()), -1); });
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].text, "  WB Gain Error for 3D Color Control !!");
        EXPECT_TRUE(out[0].red);
        for (UW id = 0; id < ADJ_REC_COUNT; id++) EXPECT_EQ(adj_video_flag(0, id), 0) << id;
        EXPECT_EQ(G_adj_state.force[0], 10) << "the frame did not count";
    });
}

// ev x nf above 32767 (300 x 200) clamps instead of wrapping: the chroma gain is the highest.
TEST_F(AdjVideo, TheNfProductClampsInsteadOfWrapping)
{
    go([] {
        head h;
        h.enable(ADJ_EN_CHROMA, 1), h.ev(1, 300), h.nf(1, 200);
        adj_video_control(0, 0, 0, 8000, 4096, 6000, h.b.data());
        adj_yuv_rec t{}, m{};
        img_adj_get_color_rec(ADJ_KIND_VIDEO, 0, &t);
        img_adj_build_color(ADJ_KIND_VIDEO, 0, &t, &m);
        EXPECT_NEAR(double(m.m[5]), t.m[5] * 255.0 / 64, 8) << "uv gain 255, not a wrapped 0";
    });
}

}  // namespace

namespace {

// A request waits for the image-adjust task; while it waits a newer one does not overwrite it;
// the task runs it with the adjustment enabled and clears it; an immediate count runs at once.
TEST_F(AdjVideo, RequestsWaitForTheAdjustTask)
{
    go([] {
        static head h;
        h.enable(ADJ_EN_AA, 1), h.ev(6, 2);
        adj_video_req q{0, 1, 0, 0, 0, 8000, 4096, 6000, 0, h.b.data()};
        EXPECT_EQ(adj_video_request(&q), 0);
        EXPECT_EQ(adj_video_pending(), 1);
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_ANTI_ALIASING), 0) << "nothing ran yet";
        adj_video_req newer = q;
        newer.b = 0;   // would fail the frame
        EXPECT_EQ(adj_video_request(&newer), 0);
        EXPECT_EQ(adj_video_task_step(), 1);
        EXPECT_EQ(adj_video_pending(), 0);
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_ANTI_ALIASING), 1) << "the first, complete request ran";
        EXPECT_EQ(adj_video_task_step(), 0) << "nothing pending";
        aaa_enable_rec off{1, 1, 0, 0, {}};
        aaa_set_enable(&off);
        adj_video_request(&q);
        EXPECT_EQ(adj_video_task_step(), 0) << "the adjustment is off";
        adj_video_reset();
        adj_video_set_immediate(1);
        adj_video_request(&q);
        EXPECT_EQ(adj_video_pending(), 0);
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_ANTI_ALIASING), 1) << "run at once";
    });
}

// The immediate adjustment reads its packed record: the colour and tone of the path go out, then
// the colour adjustment of the record's channel runs at once (anti-aliasing strength from its EV
// row); zero gains in the record leave the colour adjustment to its error.
TEST_F(AdjVideo, TheImmediateRunTakesThePackedRecord)
{
    go([] {
        static head h;
        h.enable(ADJ_EN_AA, 1), h.ev(6, 3);
        UB path = 0;
        std::vector<UB> rec(ADJ_RUN_SIZE);
        rec[ADJ_RUN_VIN] = 0;
        wr_le32(&rec[ADJ_RUN_GAINS], 8000), wr_le32(&rec[ADJ_RUN_GAINS + 4], 4096), wr_le32(&rec[ADJ_RUN_GAINS + 8], 6000);
        wr_le32(&rec[ADJ_RUN_PATH], UW(uintptr_t(&path)));
        EXPECT_EQ(adj_video_run(rec.data(), nullptr), -1);
        EXPECT_EQ(adj_video_run(nullptr, h.b.data()), -1);
        ASSERT_EQ(adj_video_run(rec.data(), h.b.data()), 0);
        EXPECT_EQ(adj_video_pending(), 0);
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_ANTI_ALIASING), 1);
        UB aa = 0;
        ASSERT_EQ(adj_video_get_record(0, ADJ_REC_ANTI_ALIASING, &aa, 1), 0);
        EXPECT_EQ(aa, 3);
        EXPECT_EQ(g_sent[IS2_CMD_RGB2YUV_SET], std::vector<UW>{0});
        EXPECT_EQ(g_sent[IS2_CMD_TONE_CURVE_SET], std::vector<UW>{0});
        adj_video_reset();
        wr_le32(&rec[ADJ_RUN_GAINS + 4], 0);
        const auto lines = printed_by([&] { adj_video_run(rec.data(), h.b.data()); });
        EXPECT_EQ(adj_video_flag(0, ADJ_REC_ANTI_ALIASING), 0);
        bool said = false;
        for (const auto &l : lines) said |= l.text.find("WB Gain Error") != std::string::npos;
        EXPECT_TRUE(said);
    });
}

}  // namespace
