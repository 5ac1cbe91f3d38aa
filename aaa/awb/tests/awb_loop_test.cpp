// The white balance's closed loop on virtual time: the exposure loop's OV4689 scene (fixture in
// ae_loop_fixture.h) lit by coloured light. The CFA statistics see the sensor's linear frame: a
// grey chart whose raw R/G and B/G follow the light's colour temperature along the sensor's
// daylight locus below, beside saturated colour tiles; the frame handler runs the AE and the AWB
// as the application's 3A process does, and sends the gains to the store. Judged is the grey
// after the gains: R/G and B/G within 2 % of 1.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ae_loop_fixture.h"
#include "aaa/awb.h"

namespace {

using namespace aeloop;
using testsupport::sensor_img_fake;

// The sensor's daylight locus: the raw R/G and B/G of a grey under a light of `kelvin`,
// interpolated in mired between the characterised points (the gains G/R and G/B of the tuning).
struct locus_point {
    double kelvin, gain_r, gain_b;
};
constexpr locus_point LOCUS[] = {{2800, 5319, 10534}, {4000, 7744, 8911}, {5000, 8213, 6479}, {6500, 9677, 5642}};

void raw_ratios(double kelvin, double *rg, double *bg)
{
    const double m = 1e6 / kelvin;
    const size_t n = sizeof LOCUS / sizeof LOCUS[0];
    double gr = LOCUS[0].gain_r, gb = LOCUS[0].gain_b;
    if (m <= 1e6 / LOCUS[n - 1].kelvin) {
        gr = LOCUS[n - 1].gain_r, gb = LOCUS[n - 1].gain_b;
    } else {
        for (size_t i = 0; i + 1 < n; i++) {
            const double m0 = 1e6 / LOCUS[i].kelvin, m1 = 1e6 / LOCUS[i + 1].kelvin;
            if (m <= m0 && m >= m1) {
                const double f = (m0 - m) / (m0 - m1);
                gr = LOCUS[i].gain_r + f * (LOCUS[i + 1].gain_r - LOCUS[i].gain_r);
                gb = LOCUS[i].gain_b + f * (LOCUS[i + 1].gain_b - LOCUS[i].gain_b);
            }
        }
    }
    *rg = 4096 / gr, *bg = 4096 / gb;
}

// The scene: the middle half of the tile grid a grey chart (or, with no neutral, a colour
// chart), the rest saturated red, green and blue tiles; a mixed light lights the left half by a
// second colour temperature.
double g_kelvin = 6500, g_kelvin_left = 0;
bool g_no_neutral = false;
constexpr UW COLS = 24, ROWS = 16;

struct refl {
    double r, g, b;
};
constexpr refl COLOURS[] = {{0.70, 0.20, 0.10}, {0.20, 0.50, 0.15}, {0.10, 0.20, 0.60}, {0.65, 0.55, 0.08}};

int awb_stats_hook(UW a, UW b)
{
    if (stats_hook(a, b) != 0) return -1;
    const double level = g_luma.back() * 16;   // the grey's linear green (14 bits)
    wr_le16(&g_cfa[DSP_AAA_HDR_AWB_COLS], COLS), wr_le16(&g_cfa[DSP_AAA_HDR_AWB_ROWS], ROWS);
    wr_le16(&g_cfa[DSP_AAA_HDR_AWB_TILE_W], 2), wr_le16(&g_cfa[DSP_AAA_HDR_AWB_TILE_H], 2);
    for (UW t = 0; t < COLS * ROWS; t++) {
        const UW r = t / COLS, c = t % COLS;
        const bool chart = r >= ROWS / 4 && r < ROWS * 3 / 4 && c >= COLS / 4 && c < COLS * 3 / 4;
        refl s = {0.18, 0.18, 0.18};
        if (!chart || g_no_neutral) s = COLOURS[(r + c) % 4];
        double rg, bg;
        raw_ratios(g_kelvin_left > 0 && c < COLS / 2 ? g_kelvin_left : g_kelvin, &rg, &bg);
        const double k = level / 0.18;
        auto clip = [](double v) { return UH(std::min(16383.0, std::max(0.0, std::round(v)))); };
        UB *p = &g_cfa[AAA_CFA_AWB + 10 * t];
        wr_le16(p, clip(k * s.r * rg)), wr_le16(p + 2, clip(k * s.g)), wr_le16(p + 4, clip(k * s.b * bg));
        wr_le16(p + 6, 0), wr_le16(p + 8, 0);
    }
    return 0;
}

aaa_algo_state g_first, g_second;

int awb_3a_process(aaa_frame_state *, void *)
{
    g_first.ae = 1;
    if (img_get_curr_mode() != 6) {
        aaa_run_ae(UW(uintptr_t(&g_first)), UW(uintptr_t(&g_second)));
        aaa_run_awb(UW(uintptr_t(&g_first)), UW(uintptr_t(&g_second)));
    }
    return 0;
}

// The grey after the gains the store holds, per frame: R/G - 1 and B/G - 1 (the mixed light:
// of the right half's grey).
std::vector<double> g_err_r, g_err_b;

void awb_frames(int n)
{
    for (int i = 0; i < n; i++) {
        frames(1);
        aaa_wb_gain g{};
        img_aaa_get_wb_gain(0, &g);
        double rg, bg;
        raw_ratios(g_kelvin, &rg, &bg);
        g_err_r.push_back(rg * g.r / g.g - 1);
        g_err_b.push_back(bg * g.b / g.g - 1);
    }
}

bool neutral(size_t i) { return std::fabs(g_err_r[i]) < 0.02 && std::fabs(g_err_b[i]) < 0.02; }

// The first frame from `from` on after which every frame is neutral (-1 none).
int neutral_from(size_t from)
{
    int at = -1;
    for (size_t i = from; i < g_err_r.size(); i++) {
        if (!neutral(i)) at = -1;
        else if (at < 0) at = int(i);
    }
    return at;
}

class AwbLoop : public AeLoop {
protected:
    void scenario(std::function<void()> body)
    {
        go(1, [body] {
            sensor_img_fake::get().on(IS2_CMD_AAA_STAT, awb_stats_hook);
            awb_forget();
            awb_register_entries();
            awb_init();
            g_first = {0, 0, 0}, g_second = {0, 2, 0};
            aaa_vdsp_set_process(awb_3a_process);
            g_err_r.clear(), g_err_b.clear();
            body();
        });
    }
};

// The frames the filter takes from the furthest light (the adaptive speeds 6 down to 2, one
// computation in every second or third frame) with room to spare.
constexpr int CONVERGE_FRAMES = 360;

TEST_F(AwbLoop, AGreyUnderEachLightEndsNeutralAndStays)
{
    g_lamp_hz = 0;
    g_lux = 400;
    g_kelvin_left = 0, g_no_neutral = false;
    for (double k : {2800.0, 4000.0, 5000.0, 6500.0}) {
        SCOPED_TRACE(testing::Message() << k << " K");
        g_kelvin = k;
        scenario([] {
            awb_frames(CONVERGE_FRAMES);
            const int at = neutral_from(0);
            ASSERT_GE(at, 0) << "never neutral; last R/G - 1 " << g_err_r.back() << ", B/G - 1 " << g_err_b.back();
            EXPECT_LT(at, CONVERGE_FRAMES - 30);
            const size_t start = g_err_r.size();
            awb_frames(150);
            for (size_t i = start; i < g_err_r.size(); i++) EXPECT_TRUE(neutral(i)) << i;
        });
    }
}

// The light changes from daylight to incandescent and back at known frames: the grey leaves
// neutral and comes back within the convergence frames, and stays.
TEST_F(AwbLoop, AnIlluminantChangeIsFollowed)
{
    g_lamp_hz = 0;
    g_lux = 400;
    g_kelvin = 6500, g_kelvin_left = 0, g_no_neutral = false;
    scenario([] {
        awb_frames(CONVERGE_FRAMES);
        ASSERT_GE(neutral_from(0), 0);
        for (double k : {2800.0, 6500.0}) {
            SCOPED_TRACE(testing::Message() << "to " << k << " K");
            const size_t change = g_err_r.size();
            g_kelvin = k;
            awb_frames(1);
            EXPECT_FALSE(neutral(change)) << "the cast shows first";
            awb_frames(CONVERGE_FRAMES);
            const int at = neutral_from(change);
            ASSERT_GE(at, 0);
            EXPECT_LT(at - int(change), CONVERGE_FRAMES - 30);
            // Under incandescent light the gains are blue-heavy, under daylight red-heavy.
            aaa_wb_gain g{};
            img_aaa_get_wb_gain(0, &g);
            EXPECT_EQ(g.b > g.r, k < 4000);
        }
    });
}

// A scene with no neutral tile: after a settled grey under 2800 K the white patch finds nothing
// and the fallback takes the automatic mode's preset (daylight), which then stays.
TEST_F(AwbLoop, NoNeutralSceneTakesThePresetAndHolds)
{
    g_lamp_hz = 0;
    g_lux = 400;
    g_kelvin = 2800, g_kelvin_left = 0, g_no_neutral = false;
    scenario([] {
        awb_frames(CONVERGE_FRAMES);
        ASSERT_GE(neutral_from(0), 0);
        g_no_neutral = true;
        awb_frames(CONVERGE_FRAMES);
        aaa_wb_gain g{};
        img_aaa_get_wb_gain(0, &g);
        EXPECT_NEAR(double(g.r), 9677, 60);
        EXPECT_NEAR(double(g.b), 5642, 60);
    });
}

// Mixed light: the left half under 2800 K, the right under 6500 K: both regions match, and the
// gains lie between the two lights' gains.
TEST_F(AwbLoop, MixedLightLandsBetweenTheTwoLights)
{
    g_lamp_hz = 0;
    g_lux = 400;
    g_kelvin = 6500, g_kelvin_left = 2800, g_no_neutral = false;
    scenario([] {
        awb_frames(CONVERGE_FRAMES);
        UW counts[AWB_WHITE_ENTRIES];
        awb_get_lut_stats(counts);
        EXPECT_GT(counts[0], 0u);
        EXPECT_GT(counts[3], 0u);
        aaa_wb_gain g{};
        img_aaa_get_wb_gain(0, &g);
        EXPECT_GT(g.r, 5319u + 300);
        EXPECT_LT(g.r, 9677u - 300);
        EXPECT_GT(g.b, 5642u + 300);
        EXPECT_LT(g.b, 10534u - 300);
    });
    g_kelvin_left = 0;
}

}  // namespace
