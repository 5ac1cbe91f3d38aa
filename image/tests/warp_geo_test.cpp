// The warp core's window geometry: the crop window corrected into the sensor, the dummy window
// around it (even, aligned, at least 96 lines, inside the sensor), the VIN and CFA tiny-scaling
// rules, and the shift codes.
#include <algorithm>
#include <string>

#include "core_fixture.h"
#include "image/warp_geo.h"
#include "log_text.h"

namespace {

class WarpGeo : public coretest::Core {};

constexpr UW Q = 0x10000;

int count_printed(const std::string &text, int n = 64)
{
    std::vector<std::string> v = logtext::last(n);
    return int(std::count(v.begin(), v.end(), text));
}

}  // namespace

TEST_F(WarpGeo, ShiftCodes)
{
    start([] {
        const UW factors[] = {0, 1, 2, 3, 4, 5, 8, 16};
        const UW codes[] = {0, 0, 1, 255, 2, 255, 3, 255};
        for (int i = 0; i < 8; i++) EXPECT_EQ(img_warp_core_get_sft(factors[i]), codes[i]) << factors[i];
        for (UW c = 0; c < 4; c++) EXPECT_EQ(img_warp_core_get_smp_factor(c), 1u << c);
        EXPECT_EQ(img_warp_core_get_smp_factor(7), 255u);
        EXPECT_TRUE(logtext::printed("img_warp_core_get_smp_factor(): Unknown sft 7"));
    });
    run_ms(100);
}

TEST_F(WarpGeo, CropWindow)
{
    start([] {
        struct crop_case {
            const char *what;
            UW w, h, zx, zy;
            W sx, sy;
            UW ext;
            img_warp_q16_win want;
            const char *line;
        };
        const crop_case cases[] = {
            {"zoom 0: no margins", 1920, 1080, 0, 0, 0, 0, 0, {0, 0, 1920 * Q, 1080 * Q}, nullptr},
            {"zoom 1.0", 1920, 1080, Q, Q, 0, 0, 0, {0, 0, 1920 * Q, 1080 * Q}, nullptr},
            {"zoom 2.0 about the centre", 1920, 1080, 2 * Q, 2 * Q, 0, 0, 0, {480 * Q, 270 * Q, 1440 * Q, 810 * Q}, nullptr},
            {"zoom 2.0 shifted", 1920, 1080, 2 * Q, 2 * Q, W(100 * Q), -W(50 * Q), 0,
             {580 * Q, 220 * Q, 1540 * Q, 760 * Q}, nullptr},
            {"a shift past the left edge moves right", 1920, 1080, 2 * Q, 2 * Q, -W(500 * Q), 0, 0,
             {0, 270 * Q, 960 * Q, 810 * Q}, "ssr_crop_info.left_top_x -20 < 0"},
            {"a shift past the right edge moves left", 1920, 1080, 2 * Q, 2 * Q, W(600 * Q), 0, 0,
             {960 * Q, 270 * Q, 1920 * Q, 810 * Q}, "ssr_crop_info.right_bot_x 2040 > width 1920"},
            {"past the bottom", 1920, 1080, 2 * Q, 2 * Q, 0, W(300 * Q), 0,
             {480 * Q, 540 * Q, 1440 * Q, 1080 * Q}, "ssr_crop_info.right_bot_y 1110 > height 1080"},
            {"vertical extension of 1/4", 1920, 1080, 2 * Q, 2 * Q, 0, 0, Q / 4,
             {480 * Q, 270 * Q, 1440 * Q, 945 * Q}, nullptr},
            // 100 lines at zoom 5 gives 20 lines (40..60): 4 lines more above and below.
            {"20 lines grow to 28", 100, 100, 5 * Q, 5 * Q, 0, 0, 0, {40 * Q, 36 * Q, 60 * Q, 64 * Q},
             "act_h must be larger than 28; modified top_left_y:36 and bot_right_y:64"},
            {"a wider window than the sensor keeps its left edge at 0", 100, 100, Q / 2, Q, 0, 0, 0,
             {0, 0, 100 * Q, 100 * Q}, "ssr_crop_info->left_top_x 0 < compensate_x 100!!"},
        };
        for (const crop_case &k : cases) {
            img_warp_q16_win c{};
            img_warp_core_calc_ssr_crop_win(k.w, k.h, k.zx, k.zy, k.sx, k.sy, k.ext, &c);
            EXPECT_EQ(c.left_top_x, k.want.left_top_x) << k.what;
            EXPECT_EQ(c.left_top_y, k.want.left_top_y) << k.what;
            EXPECT_EQ(c.right_bot_x, k.want.right_bot_x) << k.what;
            EXPECT_EQ(c.right_bot_y, k.want.right_bot_y) << k.what;
            if (k.line) {
                EXPECT_TRUE(logtext::printed(k.line)) << k.what;
            }
        }

        // The check computes the same window with the shift in sensor pixels (divided by the
        // decimation) and refuses it instead of correcting it.
        img_warp_ssr_win ssr{0, 0, 960, 540, 0, 2};  // binned by 2 both ways
        EXPECT_EQ(img_warp_core_check_ssr_crop(&ssr, 2 * Q, 2 * Q, W(400 * Q), 0, 0), 0);   // 200 of 240 room
        EXPECT_EQ(img_warp_core_check_ssr_crop(&ssr, 2 * Q, 2 * Q, W(600 * Q), 0, 0), -1);  // 300 of 240
        EXPECT_TRUE(logtext::printed("ssr_crop_info.right_bot_x 1020 > width 960"));
        EXPECT_EQ(img_warp_core_check_ssr_crop(&ssr, 2 * Q, 2 * Q, 0, -W(600 * Q), 0), -1);
        EXPECT_TRUE(logtext::printed("ssr_crop_info.left_top_y -165 < 0"));
        img_warp_ssr_win by3{0, 0, 960, 540, 0, 3 | (3 << 8) | (1 << 16)};  // no shift code: divided
        EXPECT_EQ(img_warp_core_check_ssr_crop(&by3, 2 * Q, 2 * Q, -W(720 * Q), 0, 0), 0);   // -240: at the edge
        EXPECT_EQ(img_warp_core_check_ssr_crop(&by3, 2 * Q, 2 * Q, -W(723 * Q), 0, 0), -1);
    });
    run_ms(100);
}

TEST_F(WarpGeo, DummyWindow)
{
    start([] {
        struct dummy_case {
            const char *what;
            UB pipe_kind;
            UW path, w, h;
            img_warp_q16_win crop;
            UW ml, mr, mt, mb, main_h;
            img_warp_win want;
        };
        const UW m5 = Q / 20;  // 5 % margins
        const dummy_case cases[] = {
            // Full frame: h = 1080 + 1 -> even 1082 -> at most 1080; width 1921 -> 1924 -> 1920.
            {"full frame, main 1088 over 1080 lines", 0, 0, 1920, 1080, {0, 0, 1920 * Q, 1080 * Q}, 0, 0, 0, 0, 1088,
             {0, 0, 1920, 1080}},
            // Zoom 2 with 5 % margins: t = b = 54, l = r = 96; up-scaled more than 2: 4 lines more, 653 made even.
            {"zoom 2 with margins", 0, 0, 1920, 1080, {480 * Q, 270 * Q, 1440 * Q, 810 * Q}, m5, m5, m5, m5, 1088,
             {384, 212, 1156, 654}},
            {"a tiny crop still gets 96 lines", 0, 0, 1920, 1080, {900 * Q, 500 * Q, 920 * Q, 528 * Q}, 0, 0, 0, 0, 28,
             {900, 500, 24, 96}},
            {"96 lines at the bottom stay inside", 0, 3, 640, 480, {0, 460 * Q, 40 * Q, 480 * Q}, 0, 0, 0, 0, 20,
             {0, 384, 44, 96}},
            {"an odd start moves left and up", 0, 3, 640, 480, {101 * Q, 101 * Q, 201 * Q, 301 * Q}, 0, 0, 0, 0, 200,
             {100, 100, 104, 202}},
            {"kind 3 aligns x to 32", 3, 3, 1920, 1080, {100 * Q, 100 * Q, 300 * Q, 300 * Q}, 0, 0, 0, 0, 200,
             {96, 100, 208, 202}},
            {"kind 2 up-scaling rounds h to 16", 2, 0, 1920, 1080, {100 * Q, 100 * Q, 300 * Q, 300 * Q}, 0, 0, 0, 0, 300,
             {100, 100, 204, 208}},
        };
        for (const dummy_case &k : cases) {
            img_warp_geo = {};
            img_warp_geo.pipe_kind = k.pipe_kind;
            img_warp_geo.margin_left = k.ml;
            img_warp_geo.margin_right = k.mr;
            img_warp_geo.margin_top = k.mt;
            img_warp_geo.margin_bottom = k.mb;
            img_warp_q16_win crop = k.crop;
            img_warp_win d{};
            img_warp_core_calc_dummy_win(k.path, k.w, k.h, &crop, k.main_h, &d);
            EXPECT_EQ(d.x, k.want.x) << k.what;
            EXPECT_EQ(d.y, k.want.y) << k.what;
            EXPECT_EQ(d.w, k.want.w) << k.what;
            EXPECT_EQ(d.h, k.want.h) << k.what;
            EXPECT_GE(d.h, std::min(96u, k.h)) << k.what;
            EXPECT_LE(d.y + d.h, k.h) << k.what;
            EXPECT_LE(d.x + d.w, k.w) << k.what;
            EXPECT_EQ(d.y % 2, 0u) << k.what;
            EXPECT_EQ(d.h % 2, 0u) << k.what;
            EXPECT_EQ(d.w % 4, 0u) << k.what;
            const UW mode = k.path & 0xf;
            EXPECT_EQ(mode ? img_warp_geo.still_dummy_w[mode] : img_warp_geo.video_dummy_w, d.w) << k.what;
            EXPECT_EQ(mode ? img_warp_geo.still_dummy_h[mode] : img_warp_geo.video_dummy_h, d.h) << k.what;
        }

        // A half-frame stereo dummy is at most half the sensor wide.
        img_warp_geo = {};
        img_warp_geo.stereo_sel = 1;
        img_warp_geo.stereo_on = 1;
        img_warp_q16_win crop{0, 0, 1920 * Q, 1080 * Q};
        img_warp_win d{};
        img_warp_core_calc_dummy_win(0, 1920, 1080, &crop, 1080, &d);
        EXPECT_EQ(d.w, 960u);
        // The crop window it cannot cover is pulled in, with a line.
        EXPECT_EQ(crop.right_bot_x, 960 * Q);
        EXPECT_TRUE(logtext::printed("Detect dummy window cannot cover actual window. ssr_crop_win_x (0 ~ 1920), "
                                     "dummy_x (0 ~ 960)"));
        img_warp_geo = {};
    });
    run_ms(100);
}

TEST_F(WarpGeo, VinTinyScaling)
{
    start([] {
        struct vin_case {
            UB kind, reduce;
            UW w, h, main_w, want_w, want_h;
            W want_shift;
        };
        const vin_case cases[] = {
            {0, 1, 1920, 1080, 1280, 1920, 1080, 0},       // exactly Cmax
            {0, 1, 2040, 1148, 1280, 2040, 1148, 0},       // exactly Cmax + Cmax / 16
            {0, 1, 1921, 1082, 1280, 1920, 1080, W(0x8000)},
            {0, 1, 2039, 1146, 1280, 1920, 1076, W(119 * 0x8000)},  // 1920 x 1146 / 2039 = 1079 -> 1076
            {3, 1, 2039, 1146, 1280, 2039, 1144, 0},       // kind 3: Cmax 3328; height to 4
            {3, 1, 3400, 1800, 3328, 3328, 1760, W(72 * 0x8000)},   // 1761 -> 1760
            {0, 1, 1300, 730, 1280, 1280, 716, W(20 * 0x8000)},     // against the main width
        };
        for (const vin_case &k : cases) {
            img_warp_geo = {};
            img_warp_geo.pipe_kind = k.kind;
            img_warp_geo.reduce_vin_win = k.reduce;
            UW w = k.w, h = k.h;
            img_warp_core_fit_vin(&w, &h, k.main_w);
            EXPECT_EQ(w, k.want_w) << k.w;
            EXPECT_EQ(h, k.want_h) << k.w;
            EXPECT_EQ(img_warp_geo.shift_x, k.want_shift) << k.w;
            EXPECT_EQ(img_warp_geo.tiny_applied, k.want_shift ? 1 : 0) << k.w;
            EXPECT_EQ(img_warp_geo.pre_tiny_vin_w, k.want_shift ? k.w : 0u) << k.w;
        }
        for (UW w = 1921; w <= 2039; w++) {
            img_warp_geo = {};
            img_warp_geo.reduce_vin_win = 1;
            UW vw = w, vh = 1080;
            img_warp_core_fit_vin(&vw, &vh, 640);
            EXPECT_EQ(vw, 1920u) << w;
        }
        // Trimming switched off: the size never changes, the warning comes each time.
        img_warp_geo = {};
        for (int i = 0; i < 3; i++) {
            UW w = 2000, h = 1124;
            img_warp_core_fit_vin(&w, &h, 640);
            EXPECT_EQ(w, 2000u);
            EXPECT_EQ(h, 1124u);
        }
        EXPECT_EQ(count_printed("detect tiny scaling 2000 -> 1920, but reduce_vin_win function is turned off."), 3);
        EXPECT_EQ(img_warp_geo.shift_x, 0);
        // With the debug flag the trim is told.
        img_warp_geo = {};
        img_warp_geo.reduce_vin_win = 1;
        img_warp_geo.debug = 1;
        UW w = 2000, h = 1124;
        img_warp_core_fit_vin(&w, &h, 640);
        EXPECT_TRUE(logtext::printed(
            "To avoid tiny scaling between vin & cfa, assign vin_w from 2000 to 1920, vin_h from 1124 to 1079"));
        img_warp_geo = {};
    });
    run_ms(100);
}

TEST_F(WarpGeo, CfaWindow)
{
    start([] {
        // One axis of the tiny-scaling rule.
        EXPECT_EQ(img_warp_core_cfa_tiny(1000, 960, 1920), 937u);   // 4 %: widened to 1/16
        EXPECT_EQ(img_warp_core_cfa_tiny(1000, 985, 1920), 1000u);  // 1.5 %: no scaling
        EXPECT_EQ(img_warp_core_cfa_tiny(1000, 970, 1920), 1000u);  // 3 %, at the 1984/65536 bound
        EXPECT_EQ(img_warp_core_cfa_tiny(1000, 900, 1920), 900u);   // 10 %: stays
        EXPECT_EQ(img_warp_core_cfa_tiny(2400, 2350, 1920), 1920u); // bounded by Cmax

        img_warp_geo = {};
        img_warp_cfa_in in{};
        in.dummy_w = 1000;
        in.dummy_h = 600;
        in.main_w = 960;
        in.main_h = 540;
        in.vin_w = 1920;
        in.vin_h = 1080;
        in.total_lines = 1125;
        in.frame_rate = 30;
        in.idsp_hz = 400000000;
        UW w = 0, h = 0;
        // Plenty of clock: the dummy size itself.
        img_warp_core_cfa_size(&in, &w, &h);
        EXPECT_EQ(w, 1000u);
        EXPECT_EQ(h, 600u);
        // At the main size the width is 960 of 1000: widened to 1/16 and made even, 938; the
        // height 540 of 600 (10 %) stays.
        in.cfa_at_main = 1;
        img_warp_core_cfa_size(&in, &w, &h);
        EXPECT_EQ(w, 938u);
        EXPECT_EQ(h, 540u);
        // A slow clock walks the blend down until the pixel rate fits 95 % of it.
        in.cfa_at_main = 0;
        in.dummy_w = 1920;
        in.dummy_h = 1080;
        in.main_w = 1280;
        in.main_h = 720;
        in.idsp_hz = 50000000;
        img_warp_core_cfa_size(&in, &w, &h);
        const uint64_t budget = 50000000 - (50000000 >> 10) * 51;
        EXPECT_LT(uint64_t(w) * (uint64_t(h) * (1125 * 1024 / 1080) >> 10) * 30, budget + uint64_t(w) * 30 * 2);
        EXPECT_LT(w, 1920u);
        EXPECT_GE(w, 1280u);
        EXPECT_EQ(w % 2, 0u);
        // Keep-aspect and the override.
        in.idsp_hz = 400000000;
        in.keep_aspect = 1;
        in.vin_h = 1000;
        img_warp_core_cfa_size(&in, &w, &h);
        EXPECT_EQ(w, 1920u);
        EXPECT_EQ(h, 1000u);
        in.override_on = 1;
        in.override_w = 1280;
        in.override_h = 720;
        img_warp_core_cfa_size(&in, &w, &h);
        EXPECT_EQ(w, 1280u);
        EXPECT_EQ(h, 720u);
    });
    run_ms(100);
}

TEST_F(WarpGeo, EisDummyWindow)
{
    start([] {
        img_warp_geo = {};
        img_warp_geo.margin_left = img_warp_geo.margin_top = Q / 20;
        img_warp_geo.margin_right = img_warp_geo.margin_bottom = Q / 20;
        // The first placement is a full one (a change flag is set) and clears the flags.
        img_warp_geo.zoom_changed = 1;
        img_warp_q16_win crop{480 * Q, 270 * Q, 1440 * Q, 810 * Q};
        img_warp_win full{};
        img_warp_core_calc_eis_dummy_win(0, 1920, 1080, &crop, 1080, &full);
        EXPECT_EQ(full.w, 1156u);
        EXPECT_EQ(full.h, 650u);
        EXPECT_EQ(img_warp_geo.zoom_changed, 0);
        // The stabiliser moves the crop: the size stays, the position follows (odd moves to even).
        img_warp_q16_win moved{521 * Q, 301 * Q, 1481 * Q, 841 * Q};
        img_warp_win d{};
        img_warp_core_calc_eis_dummy_win(0, 1920, 1080, &moved, 1080, &d);
        EXPECT_EQ(d.w, 1156u);
        EXPECT_EQ(d.h, 650u);
        EXPECT_EQ(d.x, 424u);  // 521 - 96 = 425 -> 424
        EXPECT_EQ(d.y, 246u);  // 301 - 54 = 247 -> 246
        // Near the bottom the window stops at H - h and the skew shifts the crop by the lines lost.
        img_warp_geo.hor_skew = W(Q / 2);
        img_warp_q16_win low{480 * Q, 530 * Q, 1440 * Q, 1070 * Q};
        img_warp_core_calc_eis_dummy_win(0, 1920, 1080, &low, 1080, &d);
        EXPECT_EQ(d.y, 430u);
        EXPECT_EQ(low.left_top_x, 480 * Q + 23 * Q);  // 476 - 430 = 46 lines of half a pixel
        // Past the right edge: held at W - w, the crop pulled in with the EIS line.
        img_warp_geo.hor_skew = 0;
        img_warp_q16_win right{1000 * Q, 270 * Q, 1920 * Q, 810 * Q};
        img_warp_core_calc_eis_dummy_win(0, 1920, 1080, &right, 1080, &d);
        EXPECT_EQ(d.x, 764u);
        EXPECT_EQ(right.right_bot_x, 1920 * Q);
        img_warp_geo.video_dummy_w = 1000;
        img_warp_q16_win wide{100 * Q, 270 * Q, 1200 * Q, 810 * Q};
        img_warp_core_calc_eis_dummy_win(0, 1920, 1080, &wide, 1080, &d);
        EXPECT_EQ(wide.right_bot_x, 1004 * Q);
        EXPECT_TRUE(logtext::printed("EIS detect dummy window cannot cover actual window. ssr_crop_win_x (100 ~ 1200), "
                                     "dummy_x (4 ~ 1004)"));
        img_warp_geo = {};
    });
    run_ms(100);
}

TEST_F(WarpGeo, CoordinateTransfer)
{
    start([] {
        img_warp_geo = {};
        img_warp_geo.video_dummy_x = 100;
        img_warp_geo.video_dummy_y = 50;
        img_warp_geo.video_dummy_w = 1024;
        img_warp_geo.video_dummy_h = 512;
        img_warp_geo.vin_start_x = 8;
        img_warp_geo.vin_start_y = 4;
        img_warp_geo.dec_h = img_warp_geo.dec_v = 2;
        img_warp_geo.main_w = 2048;
        img_warp_geo.main_h = 1024;
        // Virtual -> sensor and main: a quarter of the way in, half the size.
        img_warp_coord_win v{1024, 1024, 2048, 2048, {0, 0}}, s{}, m{};
        ASSERT_EQ(img_warp_core_transfer_coord(0, &v, &s, &m), 0);
        EXPECT_EQ(s.x, (256 + 100 + 8) * 2);
        EXPECT_EQ(s.y, (128 + 50 + 4) * 2);
        EXPECT_EQ(s.w, 512 * 2);
        EXPECT_EQ(s.h, 256 * 2);
        EXPECT_EQ(m.x, 512);
        EXPECT_EQ(m.y, 256);
        EXPECT_EQ(m.w, 1024);
        EXPECT_EQ(m.h, 512);
        // Sensor -> main takes the same window back.
        img_warp_coord_win m2{};
        ASSERT_EQ(img_warp_core_transfer_coord(1, &v, &s, &m2), 0);
        EXPECT_EQ(m2.x, 512);
        EXPECT_EQ(m2.y, 256);
        EXPECT_EQ(m2.w, 1024);
        EXPECT_EQ(m2.h, 512);
        // Main -> virtual: back to where it started.
        img_warp_coord_win v2{};
        ASSERT_EQ(img_warp_core_transfer_coord(2, &v2, &s, &m2), 0);
        EXPECT_EQ(v2.x, 1024);
        EXPECT_EQ(v2.w, 2048);
        // Left of the dummy window: six 0xffffffff.
        img_warp_coord_win left{100, 200, 50, 50, {0, 0}}, out{};
        ASSERT_EQ(img_warp_core_transfer_coord(1, &v, &left, &out), 0);
        const UW *words = reinterpret_cast<const UW *>(&out);
        for (int i = 0; i < 6; i++) EXPECT_EQ(words[i], 0xffffffffu) << i;
        // Main windows past the edges are clamped into the virtual window.
        img_warp_coord_win over{-64, 0, 2048, 1100, {0, 0}};
        ASSERT_EQ(img_warp_core_transfer_coord(2, &v2, &s, &over), 0);
        EXPECT_EQ(v2.x, 0);
        EXPECT_EQ(v2.w, 4096);
        EXPECT_EQ(v2.h, 4096);
        EXPECT_TRUE(logtext::printed("virtual window left x:  -128 < 0"));
        EXPECT_TRUE(logtext::printed("virtual window down y (0 + 4400):  4400 > 4096"));
        EXPECT_EQ(img_warp_core_transfer_coord(3, &v, &s, &m), -1);
        EXPECT_TRUE(logtext::printed("unknown warp coordinate tranfer type 3"));
        img_warp_geo = {};
    });
    run_ms(100);
}
