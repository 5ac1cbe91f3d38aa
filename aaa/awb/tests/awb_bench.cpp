// Benchmark (`make bench`): host time of the AWB per statistics frame (a white-patch computation
// on the 24 x 16 tiles) and of the adjustment's colour step with its apply per frame, against a
// 33 ms frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include <zq4/byteorder.h>
#include <zq4/dsp_ucode.h>

#include "aaa/adj.h"
#include "aaa/adj_color.h"
#include "aaa/adj_video.h"
#include "aaa/ae.h"
#include "aaa/awb.h"
#include "aaa3a_fixture.h"
#include "dsp/aaa_stat.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using clk = std::chrono::steady_clock;
using testsupport::img_algo_fake;
using testsupport::sensor_img_fake;

// Global because its address goes to aaa_set_stat_ptrs once and the timed loop then edits a tile
// in place.
std::vector<UB> g_cfa(AAA_CFA_SIZE);

class AwbBench : public aaatest::Aaa {};

TEST_F(AwbBench, AwbAndAdjustPerFrame)
{
    run([] {
        mw_registry_reset();
        img_algo_fake::get().install();
        sensor_img_fake::get().install();
        // The first two fields are the frame rate, 30 fps, which the AWB's skip counter follows.
        const ae_frame_status fs = {30, 30, 0, {0, 0, 0}};
        img_algo_fake::get().answer(IMG_Q_FRAME_STATUS, 0, &fs, sizeof fs, 1);
        img_set_curr_mode(2);
        wr_le16(&g_cfa[DSP_AAA_HDR_AWB_COLS], 24), wr_le16(&g_cfa[DSP_AAA_HDR_AWB_ROWS], 16);
        wr_le16(&g_cfa[DSP_AAA_HDR_AWB_TILE_W], 2), wr_le16(&g_cfa[DSP_AAA_HDR_AWB_TILE_H], 2);
        // One 10-byte record per tile of the 24 x 16 grid, with the R, G and B sums in its first
        // three 16-bit words.
        for (UW t = 0; t < 384; t++) {
            UB *p = &g_cfa[AAA_CFA_AWB + 10 * t];
            const UW g = 2000 + 20 * t;   // lumas across the weights; every third tile a colour
            // A sum of g * 4096 / gain makes the AWB see that gain again. Tile 1 has g = 2020, so
            // R = 1007 and its gain is about 8213; tile 0 has R = 409, a gain near 20000, far from
            // grey.
            wr_le16(p, UH(g * 4096 / (t % 3 ? 8213 : 20000))), wr_le16(p + 2, UH(g)), wr_le16(p + 4, UH(g * 4096 / 6479));
        }
        aaa_set_stat_ptrs(g_cfa.data(), nullptr);
        awb_forget();
        awb_init();
        // The second field is the AWB's; a run value of 0 there would stop awb_control from
        // computing.
        aaa_algo_state settle{0, 0, 0}, run{0, 2, 0};
        constexpr int n = 2000;
        int computed = 0;
        auto t0 = clk::now();
        // Calls that only count the skip down do not raise computed, so the 4 * n bound ends the
        // loop even if computations stay rare.
        for (int i = 0; i < 4 * n && computed < n; i++) {
            // (a tile's green moves every frame: the tiles of a still scene are not worked out again)
            wr_le16(&g_cfa[AAA_CFA_AWB + 2], UH(2000 + (computed & 1)));
            // Read before the call, which changes the counter; zero means this call computes.
            const bool computes = awb_get_skip(0) == 0;
            awb_control(&settle, &run);
            computed += computes;
        }
        // Dividing by computed charges the skipped calls to the frames that compute.
        const double awb_us = std::chrono::duration<double, std::micro>(clk::now() - t0).count() / computed;
        static std::vector<UB> head(ADJ_VIDEO_BLOCK_SIZE);
        head[ADJ_HEAD_EV_ROWS] = 2, head[ADJ_HEAD_NF_ROWS] = 1;
        for (UW i : {ADJ_EN_LUMA, ADJ_EN_CHROMA, ADJ_EN_GAMMA, ADJ_EN_AA, ADJ_EN_GBGR}) wr_le16(&head[ADJ_HEAD_ENABLE + 2 * i], 1);
        for (UW i = 1; i <= 5; i++) wr_le16(&head[ADJ_HEAD_NF_TABLE + 2 * i], 128);
        // The two EV rows lie 48 bytes apart; they agree here and differ in the word at offset 6,
        // 60 against 200.
        wr_le16(&head[ADJ_HEAD_EV_TABLE + 2], 64), wr_le16(&head[ADJ_HEAD_EV_TABLE + 48 + 2], 64);
        wr_le16(&head[ADJ_HEAD_EV_TABLE + 6], 60), wr_le16(&head[ADJ_HEAD_EV_TABLE + 48 + 6], 200);
        img_adj_color_reset();
        adj_state_init();
        adj_video_reset();
        aaa_enable_rec en{1, 1, 0, 1, {}};
        aaa_set_enable(&en);
        EXPECT_EQ(adj_video_control(0, 0, 0, 8213, 4096, 6479, head.data()), 0);
        int tones = 0;
        t0 = clk::now();
        for (int i = 0; i < n; i++) {
            // The second argument sweeps 0 to 1023 and wraps, so the colour step's input changes
            // on every frame.
            adj_video_control(0, UW(i % 1024), 0, 8213, 4096, 6479, head.data());
            tones += adj_video_flag(0, ADJ_REC_TONE);
            adj_video_apply(0);
            // The fake records each call; emptying the list keeps it from growing through the run.
            if (sensor_img_fake::get().calls.size() > 4096) sensor_img_fake::get().calls.clear();
        }
        EXPECT_GT(tones, n / 10) << "the gamma recomputed";
        const double adj_us = std::chrono::duration<double, std::micro>(clk::now() - t0).count() / n;
        // 33333 us / 100 is 333.33, so the quotient is already a percentage: 50 us prints as 0.150
        // %.
        std::printf("AWB per statistics frame (white patch, 384 tiles): %.1f us, %.3f %% of a 33 ms frame\n", awb_us,
                    awb_us / 333.33);
        std::printf("adjustment colour step and apply per frame (gamma rebuilt on %d of %d): %.1f us, %.3f %% of a 33 ms frame\n",
                    tones, n, adj_us, adj_us / 333.33);
        img_set_curr_mode(0);
    });
}

}  // namespace
