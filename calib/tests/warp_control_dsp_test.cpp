// The WARP site's tables down to the DSP: on a board whose DSP model encodes, `calib_warp_apply`
// goes through the image-algorithm component and the warp core, and the core's warp control
// reaches the model as SET_WARP_CONTROL with the tables the site's vectors give.
#include <gtest/gtest.h>

#include <string.h>

#include <fstream>

#include <zq4/dsp_cmd_fields.h>

#include "calib/calib_warp.h"
#include "imgalgo/img_algo.h"
#include "soc/bus.h"
#include "testsupport/temp_dir.h"
#include "vdsp_fixture.h"
#include "warp_control_fixture.h"
#include "zq4/regs/vin.h"

namespace {

using namespace warpcoretest;
using namespace warpcontroltest;
using testsupport::img_fakes;

warp_table g_tab[2];
img_warp_post_ops g_real_post;
// The results of the core's warp posts to the DSP driver.
std::vector<int> g_posted;

std::vector<soc::dsp_trace_entry> warp_controls_since(size_t from)
{
    std::vector<soc::dsp_trace_entry> v;
    const auto &t = soc::dsp_model_trace();
    for (size_t i = from; i < t.size(); i++)
        if (t[i].code == dsp_wire::set_warp_control::code) v.push_back(t[i]);
    return v;
}

class WarpControlDsp : public dsptest::Vdsp {};

TEST_F(WarpControlDsp, TheSiteTablesReachTheModelAsSetWarpControl)
{
    static bool done;
    done = false;
    go([this] {
        soc::dsp_vin_set_format({640, 360, 30});
        boot();
        ASSERT_TRUE(to_encode());
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        // A plain grey input: the model takes the commands of each captured frame.
        static testsupport::temp_dir dir{"warp_control_"};
        const std::string clip = dir.path() + "/grey.yuv";
        {
            std::ofstream f(clip, std::ios::binary);
            const std::vector<char> frame(640 * 360 * 3 / 2, char(128));
            for (int i = 0; i < 2; i++) f.write(frame.data(), std::streamsize(frame.size()));
        }
        ASSERT_EQ(soc::dsp_vin_set_file(clip), "");
        ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
        // The image-algorithm component with its neighbours recorded, the sensor-image manager's
        // warp commands carried out by the warp core, whose posts go to the DSP.
        mw_registry_reset();
        img_fakes::get().install();
        ASSERT_GE(img_algo_register(), 0);
        ASSERT_EQ(img_algo_init(), 0);
        dly_tsk(1);
        g_real_post = img_warp_post;
        g_posted.clear();
        img_warp_post_ops post = g_real_post;
        post.post_warp = [](const void *r) {
            const int rv = g_real_post.post_warp(r);
            g_posted.push_back(rv);
            return rv;
        };
        start_warp_core(&post);
        for (int i = 0; i < 2; i++) {
            const lens_grid g(COLS, ROWS, TILE, IN_W, IN_H, i ? 0.08 : -0.12);
            warp_table &t = g_tab[i];
            memset(&t, 0, sizeof t);
            t.version = WARP_TABLE_VERSION, t.enable = 1;
            t.tile_x = t.tile_y = UB(TILE), t.cols = UB(COLS), t.rows = UB(ROWS);
            t.width = IN_W, t.height = IN_H;
            memcpy(t.vec, g.data.data(), g.data.size() * sizeof(H));
            calib_warp_use_table(UW(i), &t, 2);
        }
        soc::dsp_model_errors_clear();

        // A weighted pair: one SET_WARP_CONTROL, the warp on, its tables those the core built.
        size_t from = soc::dsp_model_trace().size();
        ASSERT_EQ(calib_warp_apply(1, 0, 1, 0x8000, 0), 0);
        dly_tsk(200);
        EXPECT_EQ(g_posted, std::vector<int>{0});
        std::vector<soc::dsp_trace_entry> got = warp_controls_since(from);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].words[0], 1u) << "warp_control";
        const img_warp_entry &e = img_warp_vid[0].warp;
        ASSERT_TRUE(e.valid);
        EXPECT_EQ(got[0].words[1], UW(uintptr_t(e.dsp_hor[e.buf])));
        EXPECT_EQ(got[0].words[2], UW(uintptr_t(e.dsp_ver[e.buf])));
        const UH *hor = reinterpret_cast<const UH *>(uintptr_t(got[0].words[1]));
        const size_t n = size_t(e.hor_w) * e.hor_h;
        ASSERT_GT(n, 0u);
        EXPECT_EQ(memcmp(hor, e.hor, n * sizeof(UH)), 0) << "the DSP reads the built table";
        bool moved = false;
        for (size_t i = 0; i < n; i++) moved |= hor[i] != 0;
        EXPECT_TRUE(moved) << "the lens's displacements are in it";

        // No tables: the next control turns the warp off.
        from = soc::dsp_model_trace().size();
        ASSERT_EQ(calib_warp_apply(0, 0, 0, 0x10000, 0), 0);
        dly_tsk(200);
        got = warp_controls_since(from);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].words[0], 0u) << "warp_control";

        // An unloaded slot: nothing reaches the DSP.
        calib_warp_use_table(1, nullptr, 2);
        from = soc::dsp_model_trace().size();
        EXPECT_EQ(calib_warp_apply(1, 0, 1, 0x8000, 0), -1);
        dly_tsk(200);
        EXPECT_TRUE(warp_controls_since(from).empty());
        for (const std::string &err : soc::dsp_model_errors()) EXPECT_EQ(err.find("WARP"), std::string::npos) << err;
        is2_reset();
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        soc::dsp_vin_set_format({});
        done = true;
    });
    EXPECT_TRUE(done) << "the scenario did not run to its end";
}

}  // namespace
