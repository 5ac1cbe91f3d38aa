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
#include "aaa/is2.h"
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
            for (UW cmd : {UW(IS2_CMD_RGB2YUV_SET), UW(IS2_CMD_TONE_CURVE_SET), UW(IS2_CMD_ANTI_ALIASING_SET),
                           UW(IS2_Q_DE_FALLBACK), UW(IS2_CMD_DE_FALLBACK)})
                s.on(cmd, [cmd](UW p1, UW p2) {
                    g_paths[cmd].push_back(p1);
                    if (cmd == IS2_CMD_RGB2YUV_SET) memcpy(&g_last_m, reinterpret_cast<void *>(uintptr_t(p2)), sizeof g_last_m);
                    return 0;
                });
            img_adj_color_reset();
            img_adj_de_reset();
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

}  // namespace
