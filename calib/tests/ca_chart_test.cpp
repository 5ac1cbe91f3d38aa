// The edge-chart analysis of the CA calibration: on checkerboards of the test's own renderer (red
// and blue drawn at their own radial magnifications about a planted centre, edges ramped as a
// lens blurs them, mosaicked into 16-bit Bayer frames; the planted displacement at each output
// grid point is the truth for the table) and on the scene model's edge chart through the board's
// lens. The pitch, the stored channel and its scales, the work memory handed back, the refusals.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <fstream>
#include <string>

#include "calib/calib_ca.h"
#include "calib/calib_codes.h"
#include "mwsys/dsp_ops.h"
#include "soc/actions.h"
#include "soc/dsp_model.h"
#include "ca_chart_render.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;
using namespace cachart;

struct outcome {
    int result = 0;
    ca_table table{};
    std::vector<std::vector<UW>> limits;   // the DSP memory limits the sensor-image service was given
};

class CaChart : public Tcal {
protected:
    // `raw_on_top`: the frame lies at the top of the DSP memory, as the still capture places it.
    outcome analyse(std::vector<UH> &raw, int w, int h, UB tx, UB ty, UH thr_x = 0, UH thr_y = 0, UW dsp = 0, UB bayer = 0,
                    bool raw_on_top = false)
    {
        static warp_chart_req req;
        static outcome out;
        out = outcome{};
        g_dsp.assign(dsp ? dsp : 2u * UW(w) * UW(h) + (7u << 20), 0);
        UH *frame = raw.data();
        if (raw_on_top) {
            const size_t bytes = raw.size() * sizeof(UH);
            frame = reinterpret_cast<UH *>(g_dsp.data() + g_dsp.size() - bytes);
            memcpy(frame, raw.data(), bytes);
        }
        req = {static_cast<UW>(reinterpret_cast<uintptr_t>(frame)), UH(w), UH(h), bayer, 2, tx, ty, 0, thr_x, thr_y,
               static_cast<UW>(reinterpret_cast<uintptr_t>(&out.table))};
        run(
            [](void *, int, char **) {
                mw_dsp_register(&g_ops);
                answer_still_geo(16, 8);
                sensor_img_fake::get().on(SIMG_DSP_MEM_LIMIT, [](UW p1, UW) {
                    const UW *k = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p1));
                    out.limits.push_back({k[0], k[1]});
                    return 0;
                });
                warp_chart_req *p = &req;
                out.result = calib_ca_chart_run(0, &p);
                mw_dsp_register(nullptr);
                return 0;
            },
            "cal");
        return out;
    }
    // The largest distance, in 1/16 pixel, of a stored channel's vector (scaled back by its
    // scale) from the planted correction at its grid point, for points at least `margin` inside.
    static double worst(const ca_table &t, const checker &k, bool red, double margin)
    {
        const double s = red ? k.red : k.blue, scale = (red ? t.red_scale : t.blue_scale) / -256.0;
        const int tx = t.tile_x ? t.tile_x : 256, ty = t.tile_y ? t.tile_y : 256;
        double e = 0;
        for (int j = 0; j < t.rows; j++)
            for (int i = 0; i < t.cols; i++) {
                const double x = i * tx, y = j * ty;
                if (x < margin || y < margin || x > k.w - margin || y > k.h - margin) continue;
                const double wx = -16 * (s - 1) * (x - k.cx), wy = -16 * (s - 1) * (y - k.cy);
                const double gx = t.vec[2 * (j * t.cols + i)] * scale, gy = t.vec[2 * (j * t.cols + i) + 1] * scale;
                e = std::max(e, hypot(gx - wx, gy - wy));
            }
        return e;
    }
};

TEST_F(CaChart, TableFollowsThePlantedAberration)
{
    struct c {
        const char *name;
        checker k;
        bool red_stored;
        double tolerance;   // 1/16 pixel
    } cases[] = {
        {"red larger, centre of the frame", {1600, 1200, 48, 1.006, 0.997, 800, 600}, true, 8},
        {"blue larger, centre off the middle", {1600, 1200, 40, 0.998, 1.007, 832, 560}, false, 8},
        // The sensor's order names red and blue: blue first (this board's sensor), and the two
        // orders that start on green. Blue stored off the odd/odd cell measures within a pixel
        // (0.86 px at worst here), not half a pixel.
        {"red larger, blue first (BGGR)", {1600, 1200, 48, 1.006, 0.997, 800, 600, 1}, true, 8},
        {"blue larger, blue first (BGGR)", {1600, 1200, 40, 0.998, 1.007, 832, 560, 1}, false, 16},
        {"red larger, green-red first (GRBG)", {1600, 1200, 48, 1.006, 0.997, 800, 600, 2}, true, 8},
        {"red larger, green-blue first (GBRG)", {1600, 1200, 48, 1.005, 0.998, 800, 600, 3}, true, 8},
    };
    for (const c &t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<UH> raw = render(t.k);
        const outcome o = analyse(raw, t.k.w, t.k.h, 1, 1, 0, 0, 0, t.k.bayer);
        ASSERT_EQ(o.result, 0) << log_text();
        const ca_table &tb = o.table;
        EXPECT_EQ(tb.cols, 1600 / 128 + 2);
        EXPECT_EQ(tb.rows, (1200 + 127) / 128 + 1);
        EXPECT_EQ(tb.tile_x, 128);
        EXPECT_EQ(tb.x, 16u);
        EXPECT_EQ(tb.y, 8u);
        EXPECT_EQ(t.red_stored ? tb.red_scale : tb.blue_scale, CA_SCALE_OWN);
        // every vector within half a pixel of the planted correction where the chart is measured
        EXPECT_LE(worst(tb, t.k, t.red_stored, 2.5 * t.k.pitch), t.tolerance);
        // the other channel through its scale: its sign and size follow the planted ratio
        const double other = t.red_stored ? tb.blue_scale : tb.red_scale;
        const double want = -256 * (t.red_stored ? (t.k.blue - 1) / (t.k.red - 1) : (t.k.red - 1) / (t.k.blue - 1));
        EXPECT_NEAR(other, want, 40) << other;
        EXPECT_GT(std::max(tb.max_x, tb.max_y), 30);
        // the DSP memory: the planes taken below the last 6 MB, then all but those 6 MB given back
        ASSERT_EQ(o.limits.size(), 2u);
        const UW base = UW(reinterpret_cast<uintptr_t>(g_dsp.data())), size = UW(g_dsp.size());
        EXPECT_EQ(o.limits[0], (std::vector<UW>{base, size - 2u * 1600 * 1200 - (6u << 20)}));
        EXPECT_EQ(o.limits[1], (std::vector<UW>{base, size - (6u << 20)}));
    }
}

// OpenCV as an independent measure: the corners findChessboardCorners and cornerSubPix find on
// each colour plane give the stored channel's shift from green, fitted over the frame; every
// stored vector lies within half a pixel of the correction that fit gives at its grid point.
TEST_F(CaChart, VectorsFollowTheShiftOpenCvsCornersMeasure)
{
    struct c {
        const char *name;
        checker k;
        const char *channel;
    } cases[] = {
        {"red larger", {1600, 1200, 50, 1.006, 0.997, 800, 600}, "R"},
        {"blue larger", {1600, 1200, 50, 0.998, 1.007, 800, 600}, "B"},
    };
    for (const c &t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<UH> raw = render(t.k);
        const outcome o = analyse(raw, t.k.w, t.k.h, 1, 1);
        ASSERT_EQ(o.result, 0) << log_text();
        const ca_table &tb = o.table;
        ASSERT_EQ(std::string(t.channel) == "R" ? tb.red_scale : tb.blue_scale, CA_SCALE_OWN);
        std::ofstream(dir + "/chart.raw", std::ios::binary)
            .write(reinterpret_cast<const char *>(raw.data()), std::streamsize(raw.size() * sizeof(UH)));
        {
            std::ofstream f(dir + "/table.txt");
            f << int(tb.tile_x) << " " << int(tb.tile_y) << " " << int(tb.cols) << " " << int(tb.rows) << "\n";
            for (int i = 0; i < tb.cols * tb.rows; i++) f << tb.vec[2 * i] << " " << tb.vec[2 * i + 1] << "\n";
        }
        int st = 0;
        const std::string out = cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/ca_corner_judge.py " + dir + "/chart.raw 1600 1200 50 800 600 " +
                                                 t.channel + " " + dir + "/table.txt " + std::to_string(2.5 * t.k.pitch) + " 2>&1",
                                             &st);
        ASSERT_EQ(st, 0) << out;
        double worst_opencv = 1e9;
        int corners = 0;
        ASSERT_EQ(sscanf(out.c_str(), "%lf %d", &worst_opencv, &corners), 2) << out;
        EXPECT_GE(corners, 31 * 23 * 9 / 10) << out;
        EXPECT_LE(worst_opencv, 8.0) << out;
    }
}

TEST_F(CaChart, PitchThresholdsAndRefusals)
{
    // a chart finer than 30 pixels is refused, one of 30 passes (the marks lie on whole pixels,
    // so a chart of 29.9 measures as 30)
    {
        checker k{1024, 768, 29.5, 1.004, 0.997, 512, 384};
        std::vector<UH> raw = render(k);
        EXPECT_EQ(analyse(raw, k.w, k.h, 1, 1).result, -4);
        EXPECT_TRUE(logged("Error: grid point spacing too small. Please put the target chart closer")) << log_text();
        k.pitch = 30;
        raw = render(k);
        EXPECT_EQ(analyse(raw, k.w, k.h, 1, 1).result, 0) << log_text();
    }
    // thresholds: the largest magnitudes are kept and the step fails
    checker k{1024, 768, 40, 1.008, 0.996, 512, 384};
    std::vector<UH> raw = render(k);
    outcome o = analyse(raw, k.w, k.h, 1, 1, 10, 0);
    EXPECT_EQ(o.result, -7);
    EXPECT_TRUE(logged("Error! CA calibration exceed threshold_x!")) << log_text();
    EXPECT_GT(o.table.max_x, 10);
    EXPECT_EQ(o.limits.size(), 2u);
    // a flat frame has no marks
    std::vector<UH> flat(size_t(1024) * 768, 2000);
    EXPECT_EQ(analyse(flat, 1024, 768, 1, 1).result, -4);
    EXPECT_TRUE(logged("ERROR: cannot detect calibration marks!")) << log_text();
    // set-up refusals, each before any memory is taken
    struct r {
        int w, h;
        UB tx, ty;
        UW dsp;
        int code;
        const char *msg;
    } refusals[] = {
        {6160, 3000, 1, 1, 0, -8, "Error: CA Calibration RAW size 6160x3000 exceed maximum allowable 6144x4608"},
        {5200, 4000, 2, 2, 0, CA_CHART_FRAME_TOO_LARGE, "exceeds the chart grids' 5120x4096"},
        {5000, 4000, 0, 0, 0, CA_CHART_TOO_MANY_VECTORS, "need 5120 vectors"},
        {1024, 768, 1, 1, 2u * 1024 * 768 + (6u << 20), -5, "do not fit the DSP memory"},
    };
    std::vector<UH> big(size_t(6160) * 16);   // never read: the set-up refuses first
    for (const r &q : refusals) {
        SCOPED_TRACE(q.msg);
        o = analyse(big, q.w, q.h, q.tx, q.ty, 0, 0, q.dsp);
        EXPECT_EQ(o.result, q.code);
        EXPECT_TRUE(logged(q.msg)) << log_text();
        EXPECT_TRUE(o.limits.empty());
    }
    EXPECT_EQ(calib_ca_chart_run(1, nullptr), -1);
}

// The output grid of a 4000 x 3000 frame: 2^(e+6)-pixel tiles, one column beyond the frame's right
// edge and one row to reach its bottom; a tile of 256 pixels does not fit the tile byte (0). The
// measurements' limit on the same frame.
TEST_F(CaChart, GridOfAFullSizeFrameByTileExponent)
{
    // Red magnified 0.8 % moves the outer fields by up to 14 pixels.
    const checker k{4000, 3000, 100, 1.008, 0.998, 2000, 1500};
    std::vector<UH> raw = render(k);
    struct c {
        UB exp;
        int cols, rows, tile_byte;
    } cases[] = {{1, 33, 25, 128}, {2, 17, 13, 0}};
    for (const c &t : cases) {
        SCOPED_TRACE(int(t.exp));
        const outcome o = analyse(raw, k.w, k.h, t.exp, t.exp);
        ASSERT_EQ(o.result, 0) << log_text();
        EXPECT_EQ(o.table.cols, t.cols);
        EXPECT_EQ(o.table.rows, t.rows);
        EXPECT_EQ(o.table.tile_x, t.tile_byte);
        EXPECT_EQ(o.table.tile_y, t.tile_byte);
        // A measured shift beyond 2048 (8 pixels in 1/256) is ignored: no stored vector (1/16
        // pixel) passes 8 pixels, though the measured fields reach that limit.
        EXPECT_EQ(o.table.red_scale, CA_SCALE_OWN);
        int largest = 0;
        for (int i = 0; i < o.table.cols * o.table.rows * 2; i++) largest = std::max(largest, abs(int(o.table.vec[i])));
        EXPECT_LE(largest, 128);
        EXPECT_GT(largest, 100);
        EXPECT_EQ(std::max(o.table.max_x, o.table.max_y), largest);
    }
}

// A still larger than the 6 MB the analysis leaves above its work planes (2688 x 1512 x 2 bytes)
// at the top of the DSP memory, where the still capture puts it: the planes go below the frame,
// the table is the one of the same frame elsewhere, and the sensor-image service is held below
// the planes and gets back all but the 6 MB after.
TEST_F(CaChart, AStillReachingBelowTheTopSixMegabytesKeepsItsRowsUnderThePlanes)
{
    constexpr int W = 2688, H = 1512;
    const checker k{W, H, 56, 1.006, 0.997, (W - 1) / 2.0, (H - 1) / 2.0, 1};
    std::vector<UH> raw = render(k);
    const UW dsp = 2u * W * H + (7u << 20) + 2u * W * H;
    const outcome apart = analyse(raw, W, H, 1, 1, 0, 0, dsp, 1);
    const outcome top = analyse(raw, W, H, 1, 1, 0, 0, dsp, 1, true);
    ASSERT_EQ(apart.result, 0) << log_text();
    ASSERT_EQ(top.result, 0) << log_text();
    // (within a pixel of the planted lens on this chart; the frame's rows under the planes, had
    // they been overwritten, measure tens of units off or not at all)
    EXPECT_LE(worst(top.table, k, true, 120), 16.0);
    EXPECT_EQ(memcmp(apart.table.vec, top.table.vec, sizeof top.table.vec), 0);
    ASSERT_EQ(top.limits.size(), 2u);
    EXPECT_EQ(top.limits[0][1], dsp - 2u * W * H - 2u * W * H);
    EXPECT_EQ(top.limits[1][1], dsp - (6u << 20));
}

// The scene model's edge chart seen through the board's lens with lateral colour ("lens ca"): the
// picture's red and blue (from its I420 planes, chroma at half size) mosaicked into a Bayer frame;
// the table follows the lens's red and blue magnifications about the picture's centre.
TEST_F(CaChart, TableOfTheSceneModelsEdgeChartFollowsTheLens)
{
    constexpr int W = 1920, H = 1080;
    std::string out;
    soc::dsp_vin_set_format({W, H, 30});
    ASSERT_EQ(soc::action_run("scene chart edges", out), "");
    ASSERT_EQ(soc::action_run("lens ca 1.006 0.997", out), "");
    const std::vector<uint8_t> pic = soc::dsp_vin_picture(~0ull);
    ASSERT_EQ(soc::action_run("lens ca 1 1", out), "");
    ASSERT_EQ(soc::action_run("scene chart bars", out), "");
    ASSERT_GE(pic.size(), size_t(W) * H * 3 / 2);
    const uint8_t *Y = pic.data(), *U = Y + W * H, *V = U + (W / 2) * (H / 2);
    std::vector<UH> raw(size_t(W) * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const size_t ci = size_t(y / 2) * (W / 2) + x / 2;
            const double l = Y[size_t(y) * W + x], u = U[ci] - 128.0, v = V[ci] - 128.0;
            const int ch = 2 * (y & 1) + (x & 1);
            const double val = ch == 0 ? l + 1.402 * v : ch == 3 ? l + 1.772 * u : l - 0.344136 * u - 0.714136 * v;
            raw[size_t(y) * W + x] = UH(std::max(0.0, val) * 16);
        }
    const outcome o = analyse(raw, W, H, 1, 1);
    ASSERT_EQ(o.result, 0) << log_text();
    const checker k{W, H, 40, 1.006, 0.997, (W - 1) / 2.0, (H - 1) / 2.0};
    EXPECT_EQ(o.table.red_scale, CA_SCALE_OWN);
    const double e = worst(o.table, k, true, 100);
    // within a pixel of the lens (measured 0.8 px: the picture's chroma is at half size, 8 bits)
    EXPECT_LE(e, 16.0);
    EXPECT_GT(std::max(o.table.max_x, o.table.max_y), 50);
    EXPECT_NEAR(o.table.blue_scale, 128, 40);
}

}  // namespace
