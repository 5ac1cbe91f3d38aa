// The still modes' warp: the tables a still calculation builds from a lens grid against a float
// bilinear resampler, their grid fields and the records the update leaves for the still block;
// the default still warp without calibration; the still fallbacks; the rolling-shutter
// correction; the still CA and its calculation for the memory path.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "imgwarp/warp_core.h"
#include "imgwarp/warp_post.h"
#include "imgwarp/warp_table.h"
#include "log_text.h"
#include "warp_core_fixture.h"

namespace {

using namespace warpcoretest;

class WarpStill : public coretest::Core {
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

// The quick-view window set: preview A, preview B, screennail, thumbnail.
const UW qv_set[8] = {960, 540, 720, 480, 640, 360, 160, 120};

UW spacing(UB e) { return 1u << (e + 4); }

// The largest difference (1/16 pixel) between a still table and the float reference: entry (i, j)
// samples the grid at the crop's origin plus i (j) output spacings scaled by crop / output, the
// component scaled by `k`.
double worst_of(const UH *table, const img_warp_still_grid &g, const lens_grid &grid, int c, double crop_w, double crop_h,
                double out_w, double out_h, double k, double x0 = 0, double y0 = 0)
{
    double worst = 0;
    for (UW j = 0; j < g.h; j++)
        for (UW i = 0; i < g.w; i++) {
            const double px = x0 + i * spacing(g.ex) * crop_w / out_w, py = y0 + j * spacing(g.ey) * crop_h / out_h;
            worst = std::fmax(worst, std::fabs(H(table[j * g.w + i]) - grid.at(c, px, py) * k));
        }
    return worst;
}

void still_setup(UW mode, const lens_grid *g, UW grid_w = 64, UW grid_h = 48)
{
    img_warp_core_init();
    env.vin = {0, 0, 2688, 1520, 0, 1};
    img_warp_core_set_main_win(mode, 2688, 1520);
    img_warp_core_set_qv_win(qv_set);
    const UW t = g ? UW(uintptr_t(&g->info)) : 0;
    img_warp_src src{0x10000, 0, grid_w, grid_h, t, t};
    img_warp_core_set_warp_info(mode, &src);
}

}  // namespace

// The still tables of a calibrated still, as the Part sizes them: mode 2 over the main width
// (wider than 1920: the source grid less one column, exponents from 2), mode 3 over the halved CFA
// width with its 64-pixel margins, quarter- and half-size luma and chroma tables.
TEST_F(WarpStill, TablesMatchFloatResamplerAndFillTheBlockRecords)
{
    start([] {
        static lens_grid g(43, 25, 64, 2688, 1520, -0.08, 0.01);
        struct c {
            UW mode;
            img_warp_still_grid hor, ver;
            double hor_out_w;   // the width the horizontal table spreads the crop over
        };
        const c cases[] = {
            {2, {1, 43, 25, 2, 2}, {1, 22, 25, 3, 2}, 2688},
            {3, {1, 23, 25, 2, 2}, {1, 23, 26, 3, 2}, 1344},
        };
        for (const c &k : cases) {
            still_setup(k.mode, &g);
            ASSERT_EQ(img_warp_core_calc(k.mode, IMG_WARP_CALC_ALL), 0);
            const img_warp_still &s = *img_warp_still_of(k.mode);
            ASSERT_EQ(s.valid, 1) << k.mode;
            ASSERT_NE(s.t, nullptr);
            EXPECT_EQ(s.cfa_w, 2688u);
            EXPECT_EQ(s.cfa_h, 1520u);
            auto same = [&](const img_warp_still_grid &a, const img_warp_still_grid &b, const char *what) {
                EXPECT_EQ(a.w, b.w) << what << " mode " << k.mode;
                EXPECT_EQ(a.h, b.h) << what << " mode " << k.mode;
                EXPECT_EQ(a.ex, b.ex) << what << " mode " << k.mode;
                EXPECT_EQ(a.ey, b.ey) << what << " mode " << k.mode;
            };
            same(s.hor, k.hor, "horizontal");
            same(s.ver, k.ver, "vertical");
            EXPECT_LE(worst_of(s.t->hor, s.hor, g, 0, 2688, 1520, k.hor_out_w, 1520, 1), 3.0) << k.mode;
            EXPECT_LE(worst_of(s.t->ver, s.ver, g, 1, 2688, 1520, 2688, 1520, 1), 3.0) << k.mode;
            // The vertical passes: the main picture, then the quick-view windows, each scaled by
            // its height over the crop's.
            const UW pw[4] = {2688, 960, 720, 640}, ph[4] = {1520, 540, 480, 360};
            for (UW p = 0; p < 4; p++) {
                const img_warp_still_grid &pg = s.pass[p];
                EXPECT_EQ(pg.ex, pw[p] > 992 ? 3 : 1) << p;
                EXPECT_EQ(pg.w, (pw[p] + spacing(pg.ex) - 1) / spacing(pg.ex) + 1) << p;
                EXPECT_LE(worst_of(s.t->pass[p], pg, g, 1, 2688, 1520, pw[p], ph[p], ph[p] / 1520.0), 3.0) << p;
            }
            // Only modes 3 and 6 have luma (672 x 384) and chroma (1344 x 768) tables.
            if (k.mode == 3) {
                EXPECT_EQ(s.luma.w, 672 / 32 + 1);
                EXPECT_EQ(s.chroma.w, 1344 / 64 + 1);
                EXPECT_LE(worst_of(s.t->luma, s.luma, g, 0, 2688, 1520, 672, 384, 672.0 / 1344), 3.0);
                EXPECT_LE(worst_of(s.t->chroma, s.chroma, g, 0, 2688, 1520, 1344, 768, 1344.0 / 1344), 3.0);
            } else {
                EXPECT_EQ(s.luma.on, 0);
            }

            // The update keeps the records for the still block.
            ASSERT_EQ(img_warp_set(k.mode, 0), 0);
            EXPECT_TRUE(warps.empty()) << "a still is not posted";
            geo_warp_control r{};
            img_warp_pass_desc pass[4]{}, luma{}, chroma{};
            ASSERT_EQ(img_warp_still_get_info(k.mode, &r, pass, &luma, &chroma), 0);
            EXPECT_EQ(r.warp_control, 1u);
            EXPECT_EQ(r.warp_horizontal_table_address, UW(uintptr_t(s.t->hor)));
            EXPECT_EQ(r.grid_array_width, k.hor.w - 1);
            EXPECT_EQ(r.grid_array_height, k.hor.h - 1);
            EXPECT_EQ(r.vert_warp_enable, 1);
            EXPECT_EQ(r.vert_warp_grid_array_width, k.ver.w - 1);
            EXPECT_EQ(r.actual_right_bot_x, 2688u << 16);
            EXPECT_EQ(r.zoom_x, 0x10000u);
            EXPECT_EQ(r.cfa_output_width, 2688);
            EXPECT_EQ(pass[1].enable, 1);
            EXPECT_EQ(pass[1].exp, UB(s.pass[1].ex | s.pass[1].ey << 4));
            EXPECT_EQ(pass[1].grid_w, s.pass[1].w - 1);
            EXPECT_EQ(pass[1].table, UW(uintptr_t(s.t->pass[1])));
            EXPECT_EQ(luma.enable, k.mode == 3 ? 1 : 0);
            UB body[76], ca[24];
            EXPECT_EQ(img_warp_still_block_images(k.mode, body, ca), 1);
            EXPECT_EQ(memcmp(body, &r, sizeof body), 0);
        }
        EXPECT_FALSE(logtext::printed("Dzoom only."));
    });
    run_ms(1000);
}

// A zoomed still (the slot's zoom 1.5): the tables sample the grid between its points over the
// centred crop window, as the float resampler does.
TEST_F(WarpStill, AZoomedStillSamplesTheCropWindow)
{
    start([] {
        static lens_grid g(43, 25, 64, 2688, 1520, -0.12, 0.02);
        still_setup(2, &g);
        const img_warp_zf_rec z{2, 0x18000, 0x18000, 0, 0, 0, 0, 1};
        ASSERT_EQ(img_warp_core_update_zf(&z), 0);
        ASSERT_EQ(img_warp_core_calc(2, IMG_WARP_CALC_ALL), 0);
        const img_warp_still &s = *img_warp_still_of(2);
        ASSERT_EQ(s.valid, 1);
        const double x0 = s.crop.left_top_x / 65536.0, y0 = s.crop.left_top_y / 65536.0;
        const double cw = (s.crop.right_bot_x - s.crop.left_top_x) / 65536.0, ch = (s.crop.right_bot_y - s.crop.left_top_y) / 65536.0;
        EXPECT_NEAR(cw, 1792, 1);
        EXPECT_NEAR(x0, 448, 1);
        // The horizontal table runs along the CFA's lines (the dummy window's), the others along
        // their outputs'.
        EXPECT_LT(s.cfa_h, 1100u);
        EXPECT_LE(worst_of(s.t->hor, s.hor, g, 0, cw, ch, 2688, s.cfa_h, 1, x0, y0), 3.0);
        EXPECT_LE(worst_of(s.t->ver, s.ver, g, 1, cw, ch, 2688, 1520, 1, x0, y0), 3.0);
        EXPECT_LE(worst_of(s.t->pass[1], s.pass[1], g, 1, cw, ch, 960, 540, 540 / ch, x0, y0), 3.0);
        geo_warp_control r{};
        ASSERT_EQ(img_warp_still_get_info(2, &r, nullptr, nullptr, nullptr), 0);
        EXPECT_NEAR(r.zoom_x / 65536.0, 1.5, 0.01);
    });
    run_ms(1000);
}

// Without calibration: the horizontal table off with its grid from the still CFA size, the
// vertical passes on zeroed tables with grids from the quick view; modes outside 1-7 refused.
TEST_F(WarpStill, TheDefaultStillWarpWithoutCalibration)
{
    start([] {
        struct c {
            UW mode, cfa_w, cfa_h;
            UB gw, gh, ex, ey;
        };
        const c cases[] = {
            {2, 2688, 1520, 21, 24, 3, 2},   // wider than 1920: exponent 3
            {3, 1920, 1080, 31, 18, 2, 2},   // the margins: 1984 x 1144, exponents at least 2, one more row
            {5, 640, 480, 20, 30, 1, 0},
        };
        for (const c &k : cases) {
            img_warp_core_init();
            img_warp_core_set_qv_win(qv_set);
            img_warp_still &s = *img_warp_still_of(k.mode);
            s.valid = 0;
            s.cfa_w = k.cfa_w, s.cfa_h = k.cfa_h;
            geo_warp_control r{};
            img_warp_pass_desc pass[4]{}, luma{}, chroma{};
            ASSERT_EQ(calc_still_warp_param(k.mode, &r, pass, &luma, &chroma), 0) << k.mode;
            EXPECT_EQ(r.warp_control, 0u);
            EXPECT_EQ(r.grid_array_width, k.gw) << k.mode;
            EXPECT_EQ(r.grid_array_height, k.gh) << k.mode;
            EXPECT_EQ(r.horz_grid_spacing_exponent, k.ex) << k.mode;
            EXPECT_EQ(r.vert_grid_spacing_exponent, k.ey) << k.mode;
            // The vertical pass over preview B, 720 x 480.
            EXPECT_EQ(r.vert_warp_enable, 1);
            EXPECT_EQ(r.vert_warp_grid_array_width, 23);
            EXPECT_EQ(r.vert_warp_grid_array_height, 30);
            EXPECT_EQ(r.vert_warp_horz_grid_spacing_exponent, 1);
            EXPECT_EQ(pass[0].enable, 1);
            EXPECT_EQ(luma.enable, k.mode == 3 ? 1 : 0);
            ASSERT_NE(s.t, nullptr);
            for (UW i = 0; i < IMG_WARP_STILL_TABLE_BYTES / 2; i++) ASSERT_EQ(s.t->ver[i], 0u);
            // The update of an uncalibrated still leaves the warp off in its block.
            ASSERT_EQ(img_warp_set(k.mode, 0), 0);
            UB body[76], ca[24];
            EXPECT_EQ(img_warp_still_block_images(k.mode, body, ca), 0);
        }
        for (UW mode : {0u, 8u, 9u}) {
            geo_warp_control r{};
            EXPECT_EQ(calc_still_warp_param(mode, &r, nullptr, nullptr, nullptr), -1);
            EXPECT_TRUE(logtext::printed("calc_still_warp_param(): Unknown mode " + std::to_string(mode)));
        }
    });
    run_ms(1000);
}

// Every still failure zeroes the slot's tables and leaves the zoom only.
TEST_F(WarpStill, FallbacksZeroTheSlotsTables)
{
    start([] {
        static lens_grid g(43, 25, 64, 2688, 1520, -0.08);
        struct c {
            const char *name;
            UW grid_w, grid_h;
            UW qv_h;   // preview A's height (the second pass)
            const char *line;
        };
        const c cases[] = {
            {"65 output columns", 65, 48, 540, "warp_grid_width 65 > MaxHorGrid 64."},
            {"49 output rows", 64, 49, 540, "warp_grid_height 49 > MaxVerGrid 48."},
            {"a pass of height 0", 64, 48, 0, "The 1th vert output height = 0"},
        };
        for (const c &k : cases) {
            still_setup(2, &g);
            ASSERT_EQ(img_warp_core_calc(2, IMG_WARP_CALC_ALL), 0);
            ASSERT_EQ(img_warp_still_of(2)->valid, 1);
            img_warp_src src{0x10000, 0, k.grid_w, k.grid_h, UW(uintptr_t(&g.info)), 0};
            img_warp_core_set_warp_info(2, &src);
            UW qv[8];
            memcpy(qv, qv_set, sizeof qv);
            qv[1] = k.qv_h;
            img_warp_core_set_qv_win(qv);
            EXPECT_EQ(img_warp_core_calc(2, IMG_WARP_CALC_ALL), 0) << k.name;
            EXPECT_TRUE(logtext::printed(k.line)) << k.name;
            EXPECT_TRUE(logtext::printed("Warp check fail, Dzoom only.") || logtext::printed("Warp config fail, Dzoom only."))
                << k.name;
            const img_warp_still &s = *img_warp_still_of(2);
            EXPECT_EQ(s.valid, 0) << k.name;
            bool zero = true;
            for (UW i = 0; i < IMG_WARP_STILL_TABLE_BYTES / 2; i++) zero = zero && s.t->hor[i] == 0;
            EXPECT_TRUE(zero) << k.name;
            // The windows still apply.
            EXPECT_EQ(s.crop.right_bot_x, 2688u << 16);
        }
        // A quick-view height of 0 in preview B is the calculation's assertion.
        img_warp_core_init();
        UW qv[8] = {960, 540, 720, 0, 0, 0, 0, 0};
        img_warp_core_set_qv_win(qv);
        EXPECT_EQ(img_warp_core_calc(2, IMG_WARP_CALC_ALL), -1);
        EXPECT_TRUE(logtext::printed("ASSERT! mode 2 but qv_w 720 or qv_h 0 is zero"));
    });
    run_ms(1000);
}

namespace {
int rsc_init_calls;
int rsc_init(UW what, UW arg) { return rsc_init_calls++, (what == 3 && arg == 0) ? 0 : -1; }
// x moves 64/512 of 1/16 pixel per line, y 32/512: a band of 16 lines moves 2 and 1.
int rsc_line(UW what, UW) { return what == 1 ? 64 : 32; }
int rsc_fail(UW, UW) { return -5; }
}  // namespace

// Rolling-shutter correction on the empty-grid description: row r of the zero grid moves by the
// band sum >> 9 of each component.
TEST_F(WarpStill, RollingShutterCorrectionOnTheEmptyGrid)
{
    start([] {
        img_warp_core_init();
        img_warp_core_set_qv_win(qv_set);
        const UW desc[6] = {43, 25, 16, 16, 688, 400};
        img_warp_build_in in{};
        in.enable = 1, in.fh = in.fv = 1, in.rsc_desc = desc;
        in.crop = {0, 0, 688u << 16, 400u << 16};
        in.dummy = {0, 0, 688, 400};
        img_warp_out_desc out{688, 400, 688, 400, 64, 48, 688, 400, {688, 960, 720, 640}, {400, 540, 480, 360}};
        // No callbacks: nothing to apply.
        ASSERT_EQ(img_warp_build_config(2, &in, &out), 0);
        EXPECT_TRUE(logtext::printed("No RSC callback function registered. Do nothing"));
        EXPECT_EQ(img_warp_still_of(2)->valid, 1);
        img_warp_core_set_rsc_cb(rsc_init, rsc_fail);
        img_warp_core.rsc_init = [](UW, UW) { return -3; };
        ASSERT_EQ(img_warp_build_config(2, &in, &out), 0);
        EXPECT_TRUE(logtext::printed("RSC_process fail. r -3"));
        img_warp_core_set_rsc_cb(rsc_init, rsc_line);
        ASSERT_EQ(img_warp_build_config(2, &in, &out), 0);
        EXPECT_EQ(rsc_init_calls, 1);
        EXPECT_TRUE(logtext::printed("applyRSC"));
        const img_warp_work &w = img_warp_work_warp;
        EXPECT_EQ(w.grid_w, 43u);
        EXPECT_EQ(w.tile_h_log2, 4u);
        for (UW j = 0; j < 25; j++) {
            EXPECT_EQ(w.xy[(j * 43 + 5) * 2], H(j ? 2 : 0));
            EXPECT_EQ(w.xy[(j * 43 + 5) * 2 + 1], H(j ? 1 : 0));
        }
        // A description beyond the grid limits.
        const UW big[6] = {65, 25, 16, 16, 1024, 400};
        in.rsc_desc = big;
        ASSERT_EQ(img_warp_build_config(2, &in, &out), 0);
        EXPECT_TRUE(logtext::printed("warp_grid_width 65 > MaxHorGrid 64."));
        EXPECT_TRUE(logtext::printed("Warp check rsc info fail"));
        EXPECT_EQ(img_warp_still_of(2)->valid, 0);
    });
    run_ms(1000);
}

// The still CA: its tables from the still CA source, the CA record of the block, the still grid
// limits; the memory path's CA calculation runs only with CA enabled in the mode's record.
TEST_F(WarpStill, StillCaAndTheMemoryPathsCalculation)
{
    start([] {
        img_warp_core_init();
        EXPECT_EQ(img_warp_core_calc_still_ca(2), -1) << "no CA yet";
        static lens_grid g(43, 25, 64, 2688, 1520, 0.02, 0, IMG_CA_INFO_VERSION);
        g.info.red_scale = 0x1100, g.info.blue_scale = 0xf00;
        still_setup(2, nullptr);
        img_warp_src ca{0x10000, 0, 48, 32, UW(uintptr_t(&g.info)), 0};
        img_ca_core_set_warp_info(2, &ca);
        ASSERT_EQ(img_warp_core_calc(2, IMG_WARP_CALC_ALL), 0);
        const img_warp_still &s = *img_warp_still_of(2);
        ASSERT_EQ(s.ca_valid, 1);
        // Exponents from 3; one more column: 2688 / 128 + 1 + 1 and 1520 / 128 + 1 rounded up.
        EXPECT_EQ(s.ca_hor.ex, 3);
        EXPECT_EQ(s.ca_hor.w, 23);
        EXPECT_EQ(s.ca_hor.h, 13);
        EXPECT_EQ(s.ca_ver.ex, 3);
        EXPECT_EQ(s.ca_ver.ey, 2);
        EXPECT_LE(worst_of(s.t->ca_hor, s.ca_hor, g, 0, 2688, 1520, 2688, 1520, 1), 3.0);
        ASSERT_EQ(img_ca_set(2, 0), 0);
        ASSERT_EQ(img_warp_set(2, 0), 0);
        EXPECT_TRUE(cas.empty());
        ca_warp_control r{};
        ASSERT_EQ(img_ca_get_info(2, &r), 0);
        EXPECT_EQ(r.enable, 1);
        EXPECT_EQ(r.red_scale_factor, UH(0x1100));
        EXPECT_EQ(r.horz_pass_grid_array_width, 22);
        UB body[76], cab[24];
        ASSERT_GE(img_warp_still_block_images(2, body, cab), 0);
        EXPECT_EQ(cab[0], 1);   // horz_warp_enable
        EXPECT_EQ(cab[4], 22);  // horz_pass_grid_array_width
        EXPECT_EQ(UW(cab[16] | cab[17] << 8 | cab[18] << 16 | UW(cab[19]) << 24), UW(uintptr_t(s.t->ca_hor)));
        // The memory path: CA on in mode 2's record, built for mode 10.
        EXPECT_EQ(img_warp_core_calc_still_ca(2), 0);
        EXPECT_EQ(img_warp_still_of(10)->ca_valid, 1);
        // A CA grid of 49 columns is beyond the still limit.
        img_warp_src wide{0x10000, 0, 49, 32, UW(uintptr_t(&g.info)), 0};
        img_ca_core_set_warp_info(2, &wide);
        ASSERT_EQ(img_warp_core_calc(2, IMG_WARP_CALC_ALL), 0);
        EXPECT_TRUE(logtext::printed("ca_grid_width 49 > MaxHorGrid 48."));
        EXPECT_TRUE(logtext::printed("CA check fail, Dzoom only."));
        EXPECT_EQ(img_warp_still_of(2)->ca_valid, 0);
    });
    run_ms(1000);
}
