// The digital effects: an effect's matrix reaches the RGB-to-YUV command of every channel once
// (the same effect twice sends nothing), and the control slots are re-sent only for a valid
// mixed-mode word and index (otherwise the red line and the fallback pair).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <zq4/byteorder.h>

#include "aaa/adj_color.h"
#include "aaa/adj_de.h"
#include "aaa/adj_video.h"
#include "aaa/is2.h"
#include "imgalgo/img_svc.h"
#include "aaa3a_fixture.h"
#include "dsp/dsp.h"
#include "dsp/sync.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using aaatest::Aaa;
using aaatest::printed_by;
using testsupport::img_algo_fake;
using testsupport::sensor_img_fake;

std::map<UW, std::vector<UW>> g_paths;
adj_yuv_rec g_last_m;
UB g_last_cfa[36];

class AdjDe : public Aaa {
protected:
    void go(std::function<void()> body)
    {
        run([body] {
            mw_registry_reset();
            sensor_img_fake &s = sensor_img_fake::get();
            s.install();
            img_algo_fake::get().install();
            set_dsp_operation_mode(DSP_MODE_ENCODE);   // the video pipe takes its matrix and curve
            g_paths.clear();
            for (UW cmd : {UW(IS2_CMD_RGB2YUV_SET), UW(IS2_CMD_TONE_CURVE_SET), UW(IS2_CMD_ANTI_ALIASING_SET), UW(IS2_CMD_CFA_NOISE_SET),
                           UW(IS2_Q_DE_FALLBACK), UW(IS2_CMD_DE_FALLBACK)})
                s.on(cmd, [cmd](UW p1, UW p2) {
                    g_paths[cmd].push_back(p1);
                    if (cmd == IS2_CMD_RGB2YUV_SET && p1 == 0) memcpy(&g_last_m, reinterpret_cast<void *>(uintptr_t(p2)), sizeof g_last_m);
                    if (cmd == IS2_CMD_CFA_NOISE_SET) memcpy(g_last_cfa, reinterpret_cast<void *>(uintptr_t(p2)), sizeof g_last_cfa);
                    return 0;
                });
            img_adj_color_reset();
            img_adj_de_reset();
            img_adj_set_de_sections(nullptr, nullptr);
            img_svc_reset();
            img_set_curr_mode(2);
            body();
            img_set_curr_mode(0);
        });
    }
};

// A digital-effect section whose sepia record drops the chroma and tints it.
std::vector<UB> section()
{
    std::vector<UB> s(DE_SECTION_CURVES + DE_CURVES * DE_CURVE_SIZE);
    wr_le32(s.data(), DE_PARAM_VERSION);
    for (UW e = 0; e < DIGITAL_EFFECTS; e++) {
        adj_de_rec r{};
        r.sharpness = r.noise = 64;
        r.colour_enable = 1;
        r.curve_index = ADJ_DE_NO_CURVE;
        for (UW i = 0; i < 3; i++) r.matrix_b[4 * i] = 1024;
        if (e == DIGITAL_SEPIA) {
            r.matrix_b[4] = r.matrix_b[8] = 0;
            r.offset[1] = -20, r.offset[2] = 18;
        }
        memcpy(&s[DE_SECTION_RECORDS + sizeof r * e], &r, sizeof r);
    }
    return s;
}

TEST_F(AdjDe, AnEffectReachesEveryChannelOnce)
{
    go([] {
        static std::vector<UB> v = section(), st = section();
        img_adj_set_de_sections(v.data(), st.data());
        // One video input: a record for a second would be routed to the first and undo the effect.
        ASSERT_EQ(img_adj_set_de_mode(0, DIGITAL_VIVID), 0);
        EXPECT_EQ(g_paths[IS2_CMD_RGB2YUV_SET], (std::vector<UW>{0}));
        EXPECT_EQ(g_paths[IS2_CMD_TONE_CURVE_SET].size(), 1u);
        g_paths.clear();
        adj_video_set_channels(2);
        ASSERT_EQ(img_adj_set_de_mode(0, DIGITAL_SEPIA), 0);
        EXPECT_EQ(g_paths[IS2_CMD_RGB2YUV_SET], (std::vector<UW>{0, 1u << 16}));
        EXPECT_EQ(g_paths[IS2_CMD_TONE_CURVE_SET].size(), 2u);
        // (Channel 1's matrix is its own; channel 0's carries the effect.)
        UB e = 0;
        img_adj_get_de(0, &e);
        EXPECT_EQ(e, DIGITAL_SEPIA);
        g_paths.clear();
        ASSERT_EQ(img_adj_set_de_mode(0, DIGITAL_SEPIA), 0);
        EXPECT_TRUE(g_paths.empty()) << "the same effect twice does nothing";
        adj_yuv_rec t{}, m{};
        img_adj_get_color_rec(ADJ_KIND_VIDEO, 0, &t);
        img_adj_build_color(ADJ_KIND_VIDEO, 0, &t, &m);
        for (int k = 3; k < 9; k++) EXPECT_EQ(m.m[k], 0) << k;
        EXPECT_EQ(m.off[1], 128 - 20);
        EXPECT_EQ(m.off[2], 128 + 18);
        // A forced selection wins over the application's effect.
        ASSERT_EQ(img_adj_set_de_select(0, DIGITAL_NO_EFFECT), 0);
        g_paths.clear();
        ASSERT_EQ(img_adj_set_de_mode(0, DIGITAL_SEPIA), 0);
        EXPECT_TRUE(g_paths.empty());
        img_adj_get_de(0, &e);
        EXPECT_EQ(e, DIGITAL_NO_EFFECT);
        EXPECT_EQ(img_adj_apply_de_mode(0, 14), -1);
        adj_video_set_channels(1);
    });
}

TEST_F(AdjDe, ControlSlotsNeedAValidMixedModeAndIndex)
{
    go([] {
        const UB aa = 2;
        ASSERT_EQ(img_adj_de_slot_set(0, 3, DE_C_ANTI_ALIASING, &aa, 1), 0);
        struct row {
            UW mixed, index;
            const char *line;
        };
        const row rows[] = {
            {0x00010000, 0, "get_video_de_ctrl(): Invalid mixed_mode 0x10000 (mode 0, theme_id 0, path_id 1 stage_id 0)!!"},
            {0x0b000000, 0, "get_video_de_ctrl(): Invalid mixed_mode 0xb000000 (mode 0, theme_id 0, path_id 0 stage_id 11)!!"},
            {0x00000700, 0, "get_video_de_ctrl(): Invalid mixed_mode 0x700 (mode 0, theme_id 7, path_id 0 stage_id 0)!!"},
            {0x00000001, 0, "get_video_de_ctrl(): Invalid mixed_mode 0x1 (mode 1, theme_id 0, path_id 0 stage_id 0)!!"},
            {0x0a000600, 6, "get_video_de_ctrl(): Incorrct index 6"},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.line);
            g_paths.clear();
            int rc = 0;
            const auto out = printed_by([&] { rc = get_video_de_ctrl(r.mixed, r.index); });
            EXPECT_EQ(rc, -1);
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].text, r.line);
            EXPECT_TRUE(out[0].red);
            EXPECT_EQ(g_paths[IS2_Q_DE_FALLBACK].size(), 1u);
            EXPECT_EQ(g_paths[IS2_CMD_DE_FALLBACK].size(), 1u);
            EXPECT_TRUE(g_paths[IS2_CMD_ANTI_ALIASING_SET].empty());
        }
        g_paths.clear();
        EXPECT_EQ(get_video_de_ctrl(0x0a000600, 3), 0);
        EXPECT_EQ(g_paths[IS2_CMD_ANTI_ALIASING_SET], std::vector<UW>{0x0a000600});
        EXPECT_TRUE(g_paths[IS2_CMD_DE_FALLBACK].empty());
        const auto out = printed_by([&] { EXPECT_EQ(get_still_de_ctrl(0x00000700, 0), -1); });
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].text, "get_still_de_ctrl(): Invalid mixed_mode 0x700 (mode 0, theme_id 7, path_id 0 stage_id 0)!!");
        EXPECT_EQ(get_still_de_ctrl(0x00000702, 2), 0);
        EXPECT_EQ(get_still_de_ctrl(0x00000702, 3), -1);
    });
}

// The sensor's digital-effect tuning, registered as the image pipeline's areas: sepia keeps the
// luma and tints the chroma, black and white keeps the luma and drops the chroma, negative negates
// every row with its luma offset; the others leave the matrix as it was. The record's strengths
// reach the sharpening and noise records.
TEST_F(AdjDe, TheSensorsTuningGivesTheEffectMatrices)
{
    go([] {
        static std::vector<UB> video(DE_SECTION_CURVES + DE_CURVES * DE_CURVE_SIZE), still(video.size());
        adj_de_tuning_ov4689(video.data(), UW(video.size()), 5);
        adj_de_tuning_ov4689(still.data(), UW(still.size()), 6);
        EXPECT_EQ(rd_le32(video.data()), DE_PARAM_VERSION);
        // Before a table is registered there is nothing to load.
        const auto said = printed_by([] { EXPECT_EQ(img_adj_set_de_mode(0, DIGITAL_SEPIA), -1); });
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].text, "digital effect 2: no digital-effect tuning registered");
        img_adj_de_reset();
        img_algo_set_de_areas(video.data(), still.data());
        adj_yuv_rec tuned{};
        img_adj_get_color_rec(ADJ_KIND_VIDEO, 0, &tuned);
        struct row {
            UW effect;
            H y[3], u[3], v[3];   // the sent rows in terms of the tuned ones: 1 kept, -1 negated, 0 cleared
            H off[3];             // added to the tuned offsets
        };
        const row rows[] = {
            {DIGITAL_SEPIA, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, DE_SEPIA_U, DE_SEPIA_V}},
            {DIGITAL_BW, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
            {DIGITAL_NEGATIVE, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {DE_NEGATIVE_Y, 0, 0}},
            {DIGITAL_VIVID, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
            {DIGITAL_NO_EFFECT, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}},
        };
        adj_yuv_rec base{};
        img_adj_build_color(ADJ_KIND_VIDEO, 0, &tuned, &base);
        for (const row &r : rows) {
            SCOPED_TRACE(r.effect);
            g_paths.clear();
            ASSERT_EQ(img_adj_set_de_mode(0, r.effect), 0);
            ASSERT_FALSE(g_paths[IS2_CMD_RGB2YUV_SET].empty());
            for (UW k = 0; k < 3; k++) {
                EXPECT_EQ(g_last_m.m[k], r.y[k] * base.m[k]);
                EXPECT_EQ(g_last_m.m[3 + k], r.u[k] * base.m[3 + k]);
                EXPECT_EQ(g_last_m.m[6 + k], r.v[k] * base.m[6 + k]);
                EXPECT_EQ(g_last_m.off[k], base.off[k] + r.off[k]);
            }
        }
        // The effect's strengths: a sharpness of 128 lifts the CFA noise record's strengths.
        video[DE_SECTION_RECORDS + sizeof(adj_de_rec) * DIGITAL_ART + 2] = 128;   // (video preview: the video record)
        UB cfa[36] = {};
        for (UW at = 8; at < 34; at += 2) cfa[at] = 100;
        img_adj_set_cfa_noise(0, cfa);
        EXPECT_EQ(g_last_cfa[8], 100);
        ASSERT_EQ(img_adj_set_de_mode(0, DIGITAL_ART), 0);
        img_adj_set_cfa_noise(0, cfa);
        EXPECT_GT(g_last_cfa[8], 100);
        ASSERT_EQ(img_adj_set_de_mode(0, DIGITAL_NO_EFFECT), 0);
        img_adj_set_cfa_noise(0, cfa);
        EXPECT_EQ(g_last_cfa[8], 100);
    });
}

// The image-adjustment control's codes: the contrast and the sharpness level the image settings
// send, the BCSH controls of channel 0, the digital effect, the control slots and the end of a
// still adjustment; a code it does not serve prints and fails.
TEST_F(AdjDe, TheControlCommandsReachTheColourControlsAndTheEffects)
{
    go([] {
        static std::vector<UB> v = section(), st = section();
        img_adj_set_de_sections(v.data(), st.data());
        const adj_bcsh rec{10, 70, 80, 3};
        struct row {
            UW code, p1, p2;
            int result;
            adj_bcsh bcsh;   // channel 0's controls afterwards
            UB effect;
        };
        const row rows[] = {
            {0xc5001065u, 88, 0, 0, {0, 88, 64, 0}, 0},
            {0xc5001062u, 5, 0, 0, {0, 88, 64, 0}, 0},
            {0xc5001062u, 7, 0, -1, {0, 88, 64, 0}, 0},
            {0xc5001db1u, UW(-20), 0, 0, {-20, 88, 64, 0}, 0},
            {0xc5001db2u, 300, 0, 0, {-20, 255, 64, 0}, 0},
            {0xc5001db3u, 0, 0, 0, {-20, 255, 0, 0}, 0},
            {0xc5001db4u, UW(-30), 0, 0, {-20, 255, 0, -15}, 0},
            {0xc5001db0u, UW(uintptr_t(&rec)), 0, 0, rec, 0},
            {0xc5001db0u, 0, 0, -1, rec, 0},
            {0xc5001068u, DIGITAL_SEPIA, 0, 0, rec, DIGITAL_SEPIA},
            {0xc5001db5u, DIGITAL_NO_EFFECT, 0, 0, rec, DIGITAL_NO_EFFECT},
            {0xc5001068u, 20, 0, -1, rec, DIGITAL_NO_EFFECT},
            {0xc50010fau, 0x00010000, 0, -1, rec, DIGITAL_NO_EFFECT},
            {0xc50010fau, 0, 0, 0, rec, DIGITAL_NO_EFFECT},
            {0xc50010f8u, 0x00000702, 2, 0, rec, DIGITAL_NO_EFFECT},
            {0xc5001e04u, 0, 0, 0, rec, DIGITAL_NO_EFFECT},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(testing::Message() << std::hex << r.code << " " << r.p1);
            g_paths.clear();
            EXPECT_EQ(adj_ctrl_command(r.code, r.p1, r.p2), r.result);
            adj_bcsh b{};
            img_adj_get_color_bcsh(0, &b);
            EXPECT_EQ(b.brightness, r.bcsh.brightness);
            EXPECT_EQ(b.contrast, r.bcsh.contrast);
            EXPECT_EQ(b.saturation, r.bcsh.saturation);
            EXPECT_EQ(b.hue, r.bcsh.hue);
            UB e = 0xff;
            img_adj_get_de(0, &e);
            EXPECT_EQ(e, r.effect);
        }
        // A changed control sends channel 0's matrix: contrast 88 stretches the Y row by 88 / 64.
        adj_yuv_rec tuned{}, base{};
        img_adj_get_color_rec(ADJ_KIND_VIDEO, 0, &tuned);
        ASSERT_EQ(adj_ctrl_command(0xc5001db0u, UW(uintptr_t(&rec)), 0), 0);
        const adj_bcsh plain{0, 64, 64, 0};
        ASSERT_EQ(img_adj_set_color_bcsh(0, &plain), 0);
        base = g_last_m;
        g_paths.clear();
        ASSERT_EQ(adj_ctrl_command(0xc5001065u, 88, 0), 0);
        EXPECT_EQ(g_paths[IS2_CMD_RGB2YUV_SET], std::vector<UW>{0});
        for (UW k = 0; k < 3; k++) EXPECT_EQ(g_last_m.m[k], H((W(base.m[k]) * 88) >> 6));
        const auto said = printed_by([] { EXPECT_EQ(adj_ctrl_command(0xc5001063u, 1, 0), -1); });
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].text, "adjustment control not built (cmd 0xc5001063)");
    });
}

}  // namespace
