// The warp core and its tables: grids made from a radial lens model are resampled onto the video
// tables as a float bilinear resampler does; blending, decay and the zoom-only fallbacks; the
// operations behind the sensor-image manager with the DSP-state gating, the zoom through the
// crop window, the refusals and the main-height rule.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "imgwarp/warp_core.h"
#include "imgwarp/warp_register.h"
#include "imgwarp/warp_table.h"
#include "log_text.h"
#include "testsupport/temp_dir.h"
#include "warp_core_fixture.h"

namespace {

using namespace warpcoretest;

bool printed_part(const std::string &part)
{
    for (const std::string &s : logtext::last(64))
        if (s.find(part) != std::string::npos) return true;
    return false;
}

class WarpCore : public coretest::Core {
protected:
    void SetUp() override
    {
        coretest::Core::SetUp();
        warps.clear();
        cas.clear();
        env = fake_env{};
        for (img_warp_video &vc : img_warp_vid) vc = {};
        for (img_warp_still &st : img_warp_stl) st = {};   // the last test's kernel took their tables
        img_warp_half[0] = img_warp_half[1] = nullptr;
        install_env();
    }
};

img_warp_build_in video_in(const img_warp_info *a, const img_warp_info *b, UW blend = 0x10000, UW decay = 0)
{
    img_warp_build_in in{};
    in.a = a, in.b = b, in.blend = blend, in.decay = decay, in.enable = 1, in.fh = in.fv = 1;
    in.crop = {384u << 16, 220u << 16, 2304u << 16, 1300u << 16};   // 1920 x 1080 of 2688 x 1520
    in.dummy = {352, 200, 1984, 1124};
    return in;
}
const img_warp_out_desc video_out = {1920, 1080, 2688, 1520, 32, 48, 1984, 1124};

}  // namespace

TEST_F(WarpCore, TileLog2)
{
    start([] {
        struct c {
            UW tile;
            int log2;
        };
        for (const c &t : {c{1, 0}, c{2, 1}, c{16, 4}, c{32, 5}, c{128, 7}, c{24, -1}, c{0, -1}})
            EXPECT_EQ(img_warp_tile_log2(t.tile, 0, t.tile), t.log2) << t.tile;
        EXPECT_EQ(img_warp_tile_log2(48, 1, 48), -1);
        EXPECT_TRUE(logtext::printed("Cannot count tile_h_log2. tile_w 48"));
    });
    run_ms(1000);
}

// Grid point i lies at i x tile: a grid whose x displacement is its own column position samples
// back the position it is read at.
TEST_F(WarpCore, GridPointsAtTileSpacing)
{
    start([] {
        lens_grid g(44, 26, 64, 2688, 1520, 0);
        for (UW j = 0; j < 26; j++)
            for (UW i = 0; i < 44; i++) g.data[(j * 44 + i) * 2] = H(i * 64 / 4);   // position / 4 pixels, in 1/16
        img_warp_build_in in = video_in(&g.info, nullptr);
        in.dummy.w = 1984;
        ASSERT_EQ(img_warp_build_config(0, &in, &video_out), 0);
        const img_warp_entry &e = img_warp_vid[0].warp;
        ASSERT_EQ(e.valid, 1);
        // Column i of the table reads x = 384 + i * 64 pixels (spacing 64, crop 1920 over 1920).
        for (UW i = 0; i < e.hor_w; i++) EXPECT_EQ(H(e.hor[i]), H((384 + i * 64) / 4)) << i;
    });
    run_ms(1000);
}

TEST_F(WarpCore, TablesMatchFloatResampler)
{
    start([] {
        struct lens {
            double k1, k2;
            UW tile;
        };
        for (const lens &l : {lens{-0.08, 0.01, 64}, lens{0.05, 0, 128}, lens{-0.15, 0.03, 32}}) {
            const UW gw = 2688 / l.tile + 1, gh = 1520 / l.tile + 1;
            if (gw * gh > IMG_WARP_MAX_POINTS) continue;
            lens_grid g(gw, gh, l.tile, 2688, 1520, l.k1, l.k2);
            img_warp_build_in in = video_in(&g.info, nullptr);
            img_warp_out_desc out = video_out;
            out.cfa_w = 1800;   // the x displacements scale by CFA width / dummy width
            ASSERT_EQ(img_warp_build_config(0, &in, &out), 0);
            const img_warp_entry &e = img_warp_vid[0].warp;
            ASSERT_EQ(e.valid, 1);
            EXPECT_EQ(e.hor_exp_x, 2);   // 31 x 64 >= 1920
            EXPECT_EQ(e.hor_w, 31);
            EXPECT_EQ(e.hor_exp_y, 1);   // 47 x 32 >= the CFA's 1124 lines
            EXPECT_EQ(e.hor_h, 37);
            EXPECT_EQ(e.ver_exp_x, 2);
            EXPECT_EQ(e.ver_h, 35);
            double worst = 0;
            for (UW j = 0; j < e.hor_h; j++)
                for (UW i = 0; i < e.hor_w; i++) {
                    // The horizontal table spreads the crop's 1080 lines over the CFA's 1124.
                    const double px = 384 + i * 64.0, py = 220 + j * 32.0 * 1080 / 1124;
                    const double ref = g.at(0, px, py) * 1800.0 / 1984.0;
                    worst = std::fmax(worst, std::fabs(H(e.hor[j * 32 + i]) - ref));
                }
            for (UW j = 0; j < e.ver_h; j++)
                for (UW i = 0; i < e.ver_w; i++) {
                    const double px = 384 + i * 64.0, py = 220 + j * 32.0;
                    worst = std::fmax(worst, std::fabs(H(e.ver[j * 32 + i]) - g.at(1, px, py)));
                }
            // 1/16 pixel and the fixed-point rounding (two truncated interpolation steps and the
            // CFA scaling).
            EXPECT_LE(worst, 3.0) << l.k1 << " " << l.tile;
        }
    });
    run_ms(1000);
}

// The windows of a mode re-expressed in the full view the grids are defined in: scaled by the
// ratio of the sampling factors (shifts for powers of two, division otherwise) and moved by the
// offset of the mode's window start.
TEST_F(WarpCore, WindowsInTheFullView)
{
    start([] {
        struct c {
            UW mode_dec, full_dec, mode_x, mode_y, full_x, full_y;
            img_warp_q16_win crop;
            img_warp_win dummy;
            img_warp_q16_win want_crop;
            img_warp_win want_dummy;
            img_warp_view_ratio want_ratio;
        };
        const c cases[] = {
            // 2x binned against the full view, same start.
            {2, 1, 0, 4, 0, 4, {10u << 16, 20u << 16, 1300u << 16, 700u << 16}, {8, 18, 1296, 684},
             {20u << 16, 40u << 16, 2600u << 16, 1400u << 16}, {16, 36, 2592, 1368}, {2, 1, 2, 1}},
            // The same sampling, the mode's window 64 right and 216 down of the full view's.
            {1, 1, 64, 220, 0, 4, {0, 0, 2560u << 16, 1080u << 16}, {0, 0, 2560, 1080},
             {64u << 16, 216u << 16, 2624u << 16, 1296u << 16}, {64, 216, 2560, 1080}, {1, 1, 1, 1}},
            // 3 against 1 has no shift code: multiplied.
            {3, 1, 0, 0, 0, 0, {1u << 16, 2u << 16, 3u << 16, 4u << 16}, {1, 2, 3, 4},
             {3u << 16, 6u << 16, 9u << 16, 12u << 16}, {3, 6, 9, 12}, {3, 1, 3, 1}},
            // A full view of 4 over a mode of 2: halved by the shift code; the offset counts in
            // full-view pixels.
            {2, 4, 8, 8, 0, 0, {4u << 16, 8u << 16, 12u << 16, 16u << 16}, {4, 8, 12, 16},
             {4u << 16, 6u << 16, 8u << 16, 10u << 16}, {4, 6, 6, 8}, {1, 2, 1, 2}},
        };
        for (const c &t : cases) {
            const img_warp_ssr_win mg{t.mode_x, t.mode_y, 100, 100, 0, t.mode_dec}, fg{t.full_x, t.full_y, 100, 100, 0, t.full_dec};
            img_warp_q16_win crop = t.crop;
            img_warp_win dummy = t.dummy;
            img_warp_view_ratio r{};
            img_warp_core_calc_video_win(&mg, &fg, &crop, &dummy, &r);
            EXPECT_EQ(0, memcmp(&crop, &t.want_crop, sizeof crop)) << t.mode_dec << "/" << t.full_dec << " " << (crop.left_top_x >> 16)
                                                                   << "," << (crop.left_top_y >> 16);
            EXPECT_EQ(0, memcmp(&dummy, &t.want_dummy, sizeof dummy)) << t.mode_dec << "/" << t.full_dec << " " << dummy.x << "," << dummy.y;
            EXPECT_EQ(0, memcmp(&r, &t.want_ratio, sizeof r)) << t.mode_dec << "/" << t.full_dec;
        }
        // Without a full view nothing moves.
        img_warp_q16_win crop{1, 2, 3, 4};
        img_warp_win dummy{5, 6, 7, 8};
        img_warp_view_ratio r{};
        const img_warp_ssr_win mg{0, 0, 100, 100, 0, 2}, none{0, 0, 100, 100, 0, 0};
        img_warp_core_calc_video_win(&mg, &none, &crop, &dummy, &r);
        EXPECT_EQ(crop.right_bot_y, 4u);
        EXPECT_EQ(dummy.h, 8u);
        EXPECT_EQ(r.h_num, 1u);
        EXPECT_EQ(r.v_den, 1u);
    });
    run_ms(1000);
}

// The OV4689's 2x-binned 1344 x 756 window of the 2688 x 1512 calibration view: the tables sample
// the grid over the whole full view and hold its displacements in the binned mode's pixels.
TEST_F(WarpCore, ABinnedModeUsesTheFullViewGrid)
{
    start([] {
        lens_grid g(43, 25, 64, 2688, 1520, -0.08, 0.01);
        for (const bool full : {true, false}) {
            img_warp_core_init();
            for (img_warp_video &vc : img_warp_vid) vc = {};
            env.vin = {0, 2, 1344, 756, 0, 2};
            env.full_view = full;
            env.mode_geo = {0, 4, 1344, 756, 0, 2};
            env.full_geo = {0, 4, 2688, 1512, 0, 1};
            img_warp_core_set_main_win(0, 1344, 756);
            img_warp_src src{0x10000, 0, 32, 48, UW(uintptr_t(&g.info)), 0};
            ASSERT_EQ(img_warp_core_set_warp_info(0, &src), 0);
            ASSERT_FALSE(warps.empty());
            const geo_warp_control &w = warps.back();
            // The control keeps the mode's own windows.
            EXPECT_EQ(w.actual_right_bot_x, 1344u << 16);
            EXPECT_EQ(w.actual_right_bot_y, 756u << 16);
            const img_warp_entry &e = img_warp_vid[0].warp;
            ASSERT_EQ(e.valid, 1);
            const double sx = double(1u << (e.hor_exp_x + 4)), sy = double(1u << (e.hor_exp_y + 4));
            const double xscale = double(w.cfa_output_width) / w.dummy_window_width;
            const double hy = 756.0 / w.cfa_output_height;
            double worst = 0;
            for (UW j = 0; j < e.hor_h; j++)
                for (UW i = 0; i < e.hor_w; i++) {
                    // Full-view pixels: twice the mode's.
                    const double ref = g.at(0, 2 * i * sx, 2 * j * sy * hy) / 2 * xscale;
                    worst = std::fmax(worst, std::fabs(H(e.hor[j * 32 + i]) - ref));
                }
            const double vx = double(1u << (e.ver_exp_x + 4)), vy = double(1u << (e.ver_exp_y + 4));
            for (UW j = 0; j < e.ver_h; j++)
                for (UW i = 0; i < e.ver_w; i++)
                    worst = std::fmax(worst, std::fabs(H(e.ver[j * 32 + i]) - g.at(1, 2 * i * vx, 2 * j * vy) / 2));
            if (full) EXPECT_LE(worst, 3.0);
            else EXPECT_GT(worst, 32.0);   // the grid read in the mode's pixels: another place, twice the size
        }
    });
    run_ms(1000);
}

// Pipeline kind 3: the horizontal table starts (crop top mod 128) + 1 lines above the crop window
// and covers as many more lines.
TEST_F(WarpCore, KindThreeStartsTheHorizontalTableAboveTheCrop)
{
    start([] {
        lens_grid g(43, 25, 64, 2688, 1520, -0.08, 0.01);
        img_warp_build_in in = video_in(&g.info, nullptr);
        in.pipe_kind = 3;
        ASSERT_EQ(img_warp_build_config(0, &in, &video_out), 0);
        const img_warp_entry &e = img_warp_vid[0].warp;
        ASSERT_EQ(e.valid, 1);
        const double lines = 220 % 128 + 1, hc = 1124 + lines;   // 93 lines above, over 1217
        EXPECT_EQ(e.hor_exp_y, 1);
        EXPECT_EQ(e.hor_h, UB(std::ceil(hc / 32) + 1));
        const double xscale = 1984.0 / 1984.0, step_y = 32.0 * (1080 + lines) / hc;
        double worst = 0;
        for (UW j = 0; j < e.hor_h; j++)
            for (UW i = 0; i < e.hor_w; i++)
                worst = std::fmax(worst, std::fabs(H(e.hor[j * 32 + i]) - g.at(0, 384 + i * 64.0, 220 - lines + j * step_y) * xscale));
        EXPECT_LE(worst, 3.0);
        // The vertical table stays on the crop window.
        EXPECT_EQ(H(e.ver[0]), H(std::lround(g.at(1, 384, 220)))) << H(e.ver[0]);
    });
    run_ms(1000);
}

// A turned grid: every point's source turned about the crop window's centre as OpenCV's rotation
// matrix of the angle turns it, the rows' y displacements taken again at the turned x positions.
TEST_F(WarpCore, ARotatedGridFollowsOpenCvsRotationMatrix)
{
    start([] {
        for (double angle : {0.03, -0.05}) {
            SCOPED_TRACE(angle);
            lens_grid g(43, 25, 64, 2688, 1520, -0.08, 0.01);
            img_warp_build_in in = video_in(&g.info, nullptr);
            in.rotation = angle;
            ASSERT_EQ(img_warp_build_config(0, &in, &video_out), 0);
            ASSERT_EQ(img_warp_vid[0].warp.valid, 1);
            const testsupport::temp_dir dir("warp-rot-");
            const std::string file = dir / "grid.txt";
            {
                std::ofstream f(file);
                f << 43 << " " << 25 << " " << 64 << " " << 1344 << " " << 760 << " " << angle << "\n";
                for (size_t i = 0; i < g.data.size(); i += 2) f << g.data[i] << " " << g.data[i + 1] << "\n";
                for (size_t i = 0; i < g.data.size(); i += 2) f << img_warp_work_warp.xy[i] << " " << img_warp_work_warp.xy[i + 1] << "\n";
            }
            FILE *p = popen(("/usr/bin/python3 " WARP_TEST_DIR "/rotation_judge.py " + file + " 2>&1").c_str(), "r");
            ASSERT_NE(p, nullptr);
            char out[256] = {};
            const size_t n = fread(out, 1, sizeof out - 1, p);
            const int st = pclose(p);
            ASSERT_EQ(st, 0) << std::string(out, n);
            double wx = 1e9, wy = 1e9;
            ASSERT_EQ(sscanf(out, "%lf %lf", &wx, &wy), 2) << out;
            // the sine and cosine in Q16, the shifts to 1/16 pixel
            EXPECT_LE(wx, 1.5) << out;
            EXPECT_LE(wy, 2.5) << out;
        }
        // No tables: nothing to turn.
        img_warp_build_in none = video_in(nullptr, nullptr);
        none.rotation = 0.03;
        EXPECT_EQ(img_warp_build_config(0, &none, &video_out), 0);
        EXPECT_EQ(img_warp_vid[0].warp.valid, 0);
        EXPECT_TRUE(logtext::printed("[img_warp] grid_w:0 grid_h:0"));
    });
    run_ms(1000);
}

TEST_F(WarpCore, BlendAndDecay)
{
    start([] {
        lens_grid a(22, 13, 128, 2688, 1520, -0.1), b(22, 13, 128, 2688, 1520, 0.07), a2(22, 13, 128, 2688, 1520, -0.1);
        a2.info.data = a.info.data;   // the same header: one table
        struct c {
            const img_warp_info *a, *b;
            UW blend, decay;
            const char *what;
        };
        const c cases[] = {
            {&a.info, &b.info, 0x10000, 0, "A"},
            {&a.info, &b.info, 0, 0, "B"},
            {&a.info, &a2.info, 0x8000, 0, "A"},   // identical grids: no blending
            {&a.info, nullptr, 0x8000, 0, "A"},
            {&a.info, &b.info, 0x8000, 0x10000, "0"},
            {&a.info, nullptr, 0x10000, 0x10000, "0"},
        };
        for (const c &t : cases) {
            img_warp_build_in in = video_in(t.a, t.b, t.blend, t.decay);
            ASSERT_EQ(img_warp_build_config(0, &in, &video_out), 0);
            const img_warp_work &w = img_warp_work_warp;
            const std::string what = t.what;
            for (size_t i = 0; i < a.data.size(); i++) {
                const H want = what == "A" ? a.data[i] : what == "B" ? b.data[i] : 0;
                ASSERT_EQ(w.xy[i], want) << what << " " << i;
            }
        }
        // Half way, with 64-bit products: B + (A - B) / 2.
        img_warp_build_in in = video_in(&a.info, &b.info, 0x8000, 0);
        img_warp_build_config(0, &in, &video_out);
        for (size_t i = 0; i < a.data.size(); i++)
            ASSERT_EQ(img_warp_work_warp.xy[i], H(b.data[i] + ((int64_t(a.data[i] - b.data[i]) * 0x8000) >> 16)));
    });
    run_ms(1000);
}

TEST_F(WarpCore, FallbacksToZoomOnly)
{
    start([] {
        lens_grid ok(94, 64, 32, 2688, 1520, -0.05);   // 6016 points
        lens_grid big(97, 62, 32, 2688, 1520, -0.05);  // 6014 ... made 6017 below
        big.info.grid_w = 6017, big.info.grid_h = 1;
        lens_grid badver(22, 13, 128, 2688, 1520, -0.1, 0, 0x1234);
        struct c {
            const img_warp_info *a;
            UW grid_w;
            const char *line;
            bool valid;
        };
        const c cases[] = {
            {&ok.info, 32, nullptr, true},
            {&big.info, 32, "warp_calib_size 6017 (6017 x 1) > allocated warp size 6016.", false},
            {&ok.info, 33, "warp_grid_width 33 > MaxHorGrid 32.", false},
            {&badver.info, 32, "warp_info1->version 0x1234 != 0x20100209, invalid warp.", false},
        };
        for (const c &t : cases) {
            img_warp_build_in in = video_in(t.a, nullptr);
            img_warp_out_desc out = video_out;
            out.grid_w = t.grid_w;
            img_warp_vid[0].warp.valid = 1;
            img_warp_vid[0].warp.hor[5] = 77;
            EXPECT_EQ(img_warp_build_config(0, &in, &out), 0);
            EXPECT_EQ(img_warp_vid[0].warp.valid, t.valid ? 1 : 0) << t.grid_w;
            if (!t.line) continue;
            EXPECT_TRUE(logtext::printed(t.line)) << t.line;
            EXPECT_TRUE(logtext::printed("Warp check fail, Dzoom only."));
            EXPECT_EQ(img_warp_vid[0].warp.hor[5], 0);
            // The post then carries the zoom and the vertical pass on a zeroed table.
            warps.clear();
            EXPECT_EQ(img_warp_set(0, 0), 0);
            ASSERT_EQ(warps.size(), 1u);
            EXPECT_EQ(warps[0].warp_control, 0u);
            EXPECT_EQ(warps[0].vert_warp_grid_array_width, 30);
            EXPECT_EQ(warps[0].vert_warp_grid_array_height, 35);
        }
        // A grid without points has nothing to sample.
        lens_grid empty(22, 13, 128, 2688, 1520, -0.1);
        empty.info.grid_w = 0;
        img_warp_build_in in0 = video_in(&empty.info, nullptr);
        img_warp_vid[0].warp.valid = 1;
        EXPECT_EQ(img_warp_build_config(0, &in0, &video_out), 0);
        EXPECT_EQ(img_warp_vid[0].warp.valid, 0);
        EXPECT_TRUE(logtext::printed("[img_warp] grid_w:0 grid_h:13"));
        EXPECT_TRUE(logtext::printed("Warp config fail, Dzoom only."));
        img_warp_build_in none = video_in(nullptr, nullptr);
        none.ch = 1;
        img_ca_build_config(0, &none, &video_out);
        EXPECT_TRUE(logtext::printed("CH 1 empty CA source tables. Dzoom only"));
    });
    run_ms(1000);
}

// A source record on a still path (the image-algorithm task's mode-1 records, with the still's
// 64 x 48 sizes) is kept for the still capture: it is not checked against the video grid and
// leaves the video's tables as the video record made them.
TEST_F(WarpCore, AStillSourceIsKeptAndLeavesTheVideoTables)
{
    start([] {
        img_warp_register();
        install_env();
        ASSERT_EQ(is2_ops.init(), 0);
        UW main[3] = {0, 1920, 1080};
        EXPECT_EQ(is2_ops.command(IMG_WARP_CMD_MAIN_WIN, UW(uintptr_t(main)), 0), 0);
        env.vin = {0, 0, 1920, 1080, 0, 1};
        static lens_grid g(31, 18, 64, 1920, 1080, -0.1);
        const UW t = UW(uintptr_t(&g.info));
        img_warp_src_rec video{t, t, 0x10000, 0, 32, 48, 0}, still{t, t, 0x10000, 0, 64, 48, 1};
        warps.clear();
        EXPECT_EQ(is2_ops.command(IMG_WARP_CMD_SRC, UW(uintptr_t(&video)), 0), 0);
        ASSERT_EQ(warps.size(), 1u);
        EXPECT_EQ(warps[0].warp_control, 1u);
        ASSERT_EQ(img_warp_vid[0].warp.valid, 1);
        const H corner = H(img_warp_vid[0].warp.hor[0]);
        EXPECT_NE(corner, 0);
        EXPECT_EQ(is2_ops.command(IMG_WARP_CMD_SRC, UW(uintptr_t(&still)), 0), 0);
        EXPECT_EQ(warps.size(), 1u) << "nothing posted for the still";
        EXPECT_FALSE(logtext::printed("MaxHorGrid"));
        EXPECT_FALSE(logtext::printed("Dzoom only."));
        EXPECT_EQ(img_warp_vid[0].warp.valid, 1);
        EXPECT_EQ(H(img_warp_vid[0].warp.hor[0]), corner);
        EXPECT_EQ(img_warp_core.still_warp.table1, t);
        EXPECT_EQ(img_warp_core.still_warp.grid_w, 64u);
        EXPECT_EQ(img_warp_core.warp[0].grid_w, 32u);
    });
    run_ms(1000);
}

// The zoom record of the manager reaches the core; zoom 2.0 takes the centre half of the VIN.
TEST_F(WarpCore, ZoomThroughTheManager)
{
    start([] {
        img_warp_register();
        install_env();
        ASSERT_EQ(is2_ops.init(), 0);
        UW main[3] = {0, 1920, 1080};
        EXPECT_EQ(is2_ops.command(IMG_WARP_CMD_MAIN_WIN, UW(uintptr_t(main)), 0), 0);
        env.vin = {0, 0, 1920, 1080, 0, 1};
        img_warp_zf_rec z{0, 0x20000, 0x20000, 0, 0, 0, 0, 0};
        EXPECT_EQ(is2_ops.command(IMG_WARP_CMD_SET_ZF, 0, UW(uintptr_t(&z))), 0);
        ASSERT_EQ(warps.size(), 1u);
        ASSERT_EQ(cas.size(), 1u);
        const geo_warp_control &w = warps[0];
        EXPECT_EQ(w.actual_left_top_x, 480u << 16);
        EXPECT_EQ(w.actual_left_top_y, 270u << 16);
        EXPECT_EQ(w.actual_right_bot_x, 1440u << 16);
        EXPECT_EQ(w.actual_right_bot_y, 810u << 16);
        EXPECT_EQ(w.zoom_x, 0x20000u);
        EXPECT_EQ(w.zoom_y, 0x20000u);
        EXPECT_TRUE(logtext::printed("CH 0 empty WARP source tables. Dzoom only"));
        // Offsets move the window as they say.
        img_warp_zf_rec s{0, 0x20000, 0x20000, 100 << 16, -50 * 65536, 0, 0, 1};
        EXPECT_EQ(is2_ops.command(IMG_WARP_CMD_SET_ZF, 0, UW(uintptr_t(&s))), 0);
        EXPECT_EQ(warps.back().actual_left_top_x, 580u << 16);
        EXPECT_EQ(warps.back().actual_left_top_y, 220u << 16);
        // Zoom 0 is 1.0.
        img_warp_zf_rec zero{0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(is2_ops.command(IMG_WARP_CMD_SET_ZF, 0, UW(uintptr_t(&zero))), 0);
        EXPECT_EQ(warps.back().actual_left_top_x, 0u);
        EXPECT_EQ(warps.back().actual_right_bot_x, 1920u << 16);
        UW q[3] = {0, 0, 0};
        EXPECT_EQ(is2_ops.command(IMG_WARP_CMD_GET_INFO, 0, UW(uintptr_t(q))), 0);
        EXPECT_EQ(q[1], 0x10000u);
        EXPECT_EQ(q[2], 0x10000u);
        UW dz[3] = {0, 0, 0};
        EXPECT_EQ(is2_ops.command(IMG_WARP_CMD_DZOOM, 0, UW(uintptr_t(dz))), 0);
        EXPECT_EQ(img_warp_core.dz_x, 0x10000u);
        // The manager answers its own queries in the warp range.
        UB dual = 9;
        EXPECT_EQ(is2_ops.command(IS2_CMD_DUAL_VIGNETTE, UW(uintptr_t(&dual)), 0), 0);
        EXPECT_EQ(dual, 0);
        EXPECT_EQ(is2_ops.command(IS2_CMD_OVERSAMPLING, 3, 0), 0);
        EXPECT_FALSE(printed_part("not built"));
        is2_reset();
    });
    run_ms(1000);
}

TEST_F(WarpCore, Gating)
{
    start([] {
        img_warp_core_init();
        img_warp_core_set_main_win(0, 1920, 1080);
        env.vin = {0, 0, 1920, 1080, 0, 1};
        struct c {
            int dsp, op, still, busy;
            bool posts;
        };
        const c cases[] = {
            {0, 0, -1, 0, true},
            {1, 0, -1, 0, false},   // not ENCODE
            {0, 6, -1, 0, false},   // timer mode
            {0, 5, -1, 0, true},    // raw-JPEG: no still status, not busy
            {0, 5, -1, 1, false},   // busy once
            {0, 5, 0, 0, false},    // still-capture mode 0
            {0, 5, 2, 1, true},     // mode 2 overrides the busy count
        };
        for (const c &t : cases) {
            env.dsp_mode = t.dsp, env.op_mode = t.op, env.still_mode = t.still, env.busy = t.busy;
            warps.clear();
            img_warp_zf_rec z{0, 0x18000, 0x18000, 0, 0, 0, 0, 0};
            EXPECT_EQ(img_warp_core_set_zf(&z), 0);
            EXPECT_EQ(!warps.empty(), t.posts) << t.dsp << " " << t.op << " " << t.still << " " << t.busy;
        }
        // Stored while not encoding, used by the next calculation.
        env.dsp_mode = 1;
        img_warp_zf_rec z{0, 0x40000, 0x40000, 0, 0, 0, 0, 0};
        EXPECT_EQ(img_warp_core_set_zf(&z), 0);
        EXPECT_EQ(img_warp_core_calc(0, IMG_WARP_CALC_ALL), 0);
        EXPECT_EQ(img_warp_vid[0].crop.left_top_x, 720u << 16);
        // The digital-zoom form refuses still-capture mode 2 while busy.
        env.dsp_mode = 0, env.op_mode = 5, env.still_mode = 2, env.busy = 1;
        warps.clear();
        EXPECT_EQ(img_warp_core_set_dzoom_factor(0, 0x20000, 0x20000), 0);
        EXPECT_TRUE(warps.empty());
    });
    run_ms(1000);
}

TEST_F(WarpCore, RefusalsAndRules)
{
    start([] {
        img_warp_core_init();
        // Dual-channel operations take video paths only.
        img_warp_src l{0x10000, 0, 32, 48, 0x1000, 0}, r = l;
        EXPECT_EQ(img_warp_core_set_warp_info_2ch(1, &l, &r), -1);
        EXPECT_TRUE(logtext::printed("img_warp_core_set_warp_info_2ch is only supported for video mode in dual channel"));
        EXPECT_EQ(img_warp_core.warp[0].table1, 0u);
        EXPECT_EQ(img_warp_core_set_ca_info_2ch(3, &l, &r), -1);
        EXPECT_EQ(img_warp_core.ca[0].table1, 0u);
        // A still mode without a quick-view height.
        const UW qv[8] = {0, 0, 640, 0, 0, 0, 0, 0};
        img_warp_core_set_qv_win(qv);
        EXPECT_EQ(img_warp_core_calc(1, 0x19), -1);
        EXPECT_TRUE(logtext::printed("ASSERT! mode 1 but qv_w 640 or qv_h 0 is zero"));
        // The main height over a 1080-line VIN.
        struct m {
            UW vin_h, h, want;
        };
        for (const m &t : {m{1080, 1088, 1080}, m{1088, 1088, 1088}, m{720, 736, 720}, m{1080, 720, 720}}) {
            env.vin.height = t.vin_h;
            img_warp_core_set_main_win(0, 1920, t.h);
            UW w = 0, h = 0;
            img_warp_core_get_main_win(0, &w, &h);
            EXPECT_EQ(h, t.want) << t.vin_h << " " << t.h;
        }
        EXPECT_TRUE(logtext::printed("To avoid tiny scaling, modify main_h from 736 to 720"));
        // The one sensor whose 1296-line mode gives 1280 lines at 60 frames per second.
        struct s {
            UW id, fps, main_w, vin_h;
        };
        for (const s &t : {s{0x26, 60, 1920, 1280}, s{0x26, 60, 1280, 1280}, s{0x26, 30, 1920, 1296}, s{0x10, 60, 1920, 1296},
                           s{0x26, 60, 2304, 1296}}) {
            env.sensor = t.id, env.fps = t.fps;
            env.vin = {0, 0, 2304, 1296, 0, 1};
            img_warp_core_set_main_win(0, t.main_w, 1080);
            EXPECT_EQ(img_warp_core_calc(0, 0), 0);
            EXPECT_EQ(img_warp_core.vin_h, t.vin_h) << t.id << " " << t.fps << " " << t.main_w;
        }
        env.vin = {0, 0, 2688, 1520, 0, 1};
        // Dummy ratios: (1 - 1 / ratio) / 2, a zero ratio x counts as 1.0.
        img_warp_core_set_dummy_ratio(0, 0x20000, 0);
        EXPECT_EQ(img_warp_geo.margin_left, 0x4000u);
        EXPECT_EQ(img_warp_geo.margin_bottom, 0x4000u);
        EXPECT_EQ(img_warp_geo.margin_top, 0u);
        img_warp_core_set_dummy_ratio(0, 0, 0x20000);
        EXPECT_EQ(img_warp_geo.margin_left, 0u);
        EXPECT_EQ(img_warp_geo.margin_bottom, 0x4000u);
        EXPECT_TRUE(logtext::printed("img_warp_core_set_dummy_ratio(): ratio x 0 taken as 1.0"));
        // Query type 1 with an empty crop window.
        img_warp_vid[0].crop = {};
        W x = 0, y = 0;
        EXPECT_EQ(img_warp_core_get_info(1, &x, &y), -1);
        EXPECT_EQ(x, -1);
        EXPECT_EQ(img_warp_core_get_info(9, &x, &y), -1);
    });
    run_ms(1000);
}

// A CA source through the manager: its grids blended with their red and blue scales, built for
// the geometry and posted with both passes on; two-channel warp sources post left, then right.
TEST_F(WarpCore, CaSourceAndTwoChannels)
{
    start([] {
        img_warp_core_init();
        env.vin = {0, 0, 1920, 1080, 0, 1};
        img_warp_core_set_main_win(0, 1920, 1080);
        lens_grid a(16, 10, 128, 1920, 1080, 0.01, 0, IMG_CA_INFO_VERSION), b(16, 10, 128, 1920, 1080, 0.03, 0, IMG_CA_INFO_VERSION);
        a.info.red_scale = UW(-256), a.info.blue_scale = 0;
        b.info.red_scale = 0, b.info.blue_scale = UW(-256);
        img_warp_src_rec r{UW(uintptr_t(&a.info)), UW(uintptr_t(&b.info)), 0x8000, 0, 32, 48, 0};
        EXPECT_EQ(img_warp_core_cmd(IMG_WARP_CMD_CA_SRC, 0, UW(uintptr_t(&r))), 0);
        ASSERT_EQ(cas.size(), 1u);
        const ca_warp_control &c = cas[0];
        EXPECT_EQ(c.enable, 1);
        EXPECT_EQ(c.horz_warp_enable, 1);
        EXPECT_EQ(c.vert_warp_enable, 1);
        EXPECT_EQ(H(c.red_scale_factor), -128);
        EXPECT_EQ(H(c.blue_scale_factor), -128);
        EXPECT_EQ(c.horz_pass_grid_array_width, 30);   // 31 points of 64 pixels over 1920
        EXPECT_TRUE(warps.empty());                     // the CA source posts the CA control only
        UB has = 0;
        EXPECT_EQ(img_warp_core_cmd(IMG_WARP_CMD_HAS_CA, 0, UW(uintptr_t(&has))), 0);
        EXPECT_EQ(has, 1);
        EXPECT_EQ(img_warp_core_cmd(IMG_WARP_CMD_HAS_WARP, 0, UW(uintptr_t(&has))), 0);
        EXPECT_EQ(has, 0);
        // Two channels of warp sources: both stored, channel 0 (0xa00) then channel 1 (0x10a00),
        // each with tables of its own.
        lens_grid w(16, 10, 128, 1920, 1080, -0.05), w2(16, 10, 128, 1920, 1080, 0.04);
        img_warp_src_rec left{UW(uintptr_t(&w.info)), 0, 0x10000, 0, 32, 48, 0xa00}, right = left;
        right.path = 0x10a00;
        right.table1 = UW(uintptr_t(&w2.info));
        EXPECT_EQ(img_warp_core_cmd(IMG_WARP_CMD_SRC_2CH, UW(uintptr_t(&left)), UW(uintptr_t(&right))), 0);
        ASSERT_EQ(warps.size(), 2u);
        EXPECT_EQ(warps[0].route[1], 0);
        EXPECT_EQ(warps[1].route[1], 1);
        EXPECT_EQ(warps[1].warp_control, 1u);
        EXPECT_EQ(img_warp_core.warp[1].table1, UW(uintptr_t(&w2.info)));
        const img_warp_entry &e0 = img_warp_vid[0].warp, &e1 = img_warp_vid[1].warp;
        EXPECT_NE(warps[0].warp_horizontal_table_address, warps[1].warp_horizontal_table_address);
        EXPECT_EQ(warps[1].warp_horizontal_table_address, UW(uintptr_t(e1.dsp_hor[e1.buf])));
        // Barrel one side, pincushion the other: the left corner moves the other way.
        EXPECT_LT(H(e0.dsp_hor[e0.buf][0]) * H(e1.dsp_hor[e1.buf][0]), 0);
        // A later post of channel 0 leaves channel 1's tables alone.
        const std::vector<UH> keep(e1.hor, e1.hor + IMG_WARP_TABLE_BYTES / 2);
        const img_warp_zf_rec z2{0, 0x18000, 0x18000, 0, 0, 0, 0, 0};
        EXPECT_EQ(img_warp_core_set_zf(&z2), 0);
        EXPECT_EQ(warps.back().route[1], 0);
        EXPECT_TRUE(std::equal(keep.begin(), keep.end(), e1.hor));
        EXPECT_EQ(img_warp_core_cmd(IMG_WARP_CMD_HAS_WARP, 0, UW(uintptr_t(&has))), 0);
        EXPECT_EQ(has, 1);
    });
    run_ms(1000);
}

// The second video path kind (0x0b) builds and posts its own half-size set: at most 24 rows, the
// spacing grown to cover the picture, the first kind's tables untouched.
TEST_F(WarpCore, TheSecondPathKindHasItsHalfSizeTables)
{
    start([] {
        img_warp_core_init();
        lens_grid g(43, 25, 64, 2688, 1520, -0.08, 0.01);
        img_warp_build_in in = video_in(&g.info, nullptr);
        img_warp_out_desc out = video_out;
        out.cfa_w = 1984;
        ASSERT_EQ(img_warp_build_config(0xa00, &in, &out), 0);
        const img_warp_entry first = img_warp_vid[0].warp;
        ASSERT_EQ(first.valid, 1);
        EXPECT_EQ(first.hor_h, 37);
        for (UW path : {0xb00u, 0x10b00u}) {
            in.ch = img_warp_channel_of(path);
            ASSERT_EQ(img_warp_build_config(path, &in, &out), 0);
            ASSERT_NE(img_warp_half[in.ch], nullptr);
            const img_warp_entry &e = img_warp_half[in.ch]->warp;
            ASSERT_EQ(e.valid, 1) << path;
            EXPECT_EQ(e.hor_exp_y, 2);   // 23 x 64 >= the CFA's 1124 lines
            EXPECT_EQ(e.hor_h, 19);
            EXPECT_EQ(e.ver_exp_y, 2);
            EXPECT_EQ(e.ver_h, 18);
            EXPECT_LE(e.hor_h, IMG_WARP_HALF_ROWS);
            double worst = 0;
            for (UW j = 0; j < e.hor_h; j++)
                for (UW i = 0; i < e.hor_w; i++) {
                    const double px = 384 + i * 64.0, py = 220 + j * 64.0 * 1080 / 1124;
                    worst = std::fmax(worst, std::fabs(H(e.hor[j * 32 + i]) - g.at(0, px, py)));
                }
            EXPECT_LE(worst, 3.0);
            // Its posts name its own buffers.
            warps.clear();
            ASSERT_EQ(img_warp_set(path, 0), 0);
            ASSERT_EQ(warps.size(), 1u);
            EXPECT_EQ(warps[0].warp_horizontal_table_address, UW(uintptr_t(e.dsp_hor[e.buf])));
            EXPECT_EQ(warps[0].grid_array_height, 18);
        }
        EXPECT_EQ(memcmp(img_warp_vid[0].warp.hor, first.hor, sizeof first.hor), 0);
        ASSERT_EQ(img_warp_set(0xa00, 0), 0);
        EXPECT_EQ(warps.back().warp_horizontal_table_address, UW(uintptr_t(img_warp_vid[0].warp.dsp_hor[img_warp_vid[0].warp.buf])));
        EXPECT_EQ(warps.back().grid_array_height, 36);
        // The core's init starts the store as at power-on.
        img_warp_core_init();
        EXPECT_EQ(img_warp_half[0], nullptr);
    });
    run_ms(1000);
}
