// The LENSSHIFT calibration through the calibration command line on charts of the test's own
// generator (bright, one dark bar left and one right of the centre, the left bar placed by planted
// horizontal and vertical offsets, in each of the four Bayer patterns) captured through the
// recorder fake: the shifts it finds, its refusals, the picture files on the card, the picture
// put back after the analysis, and the search window on the GUI fake.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "aaa/sensor.h"
#include "calib/calib_lensshift.h"
#include "calib/tcal.h"
#include "core/byteorder.h"
#include "sensor_drv_fake.h"
#include "site_calib_fixture.h"
#include "storage/ff.h"

using namespace caltest;

namespace {

constexpr int CW = 320, CH = 160;   // the chart pictures
constexpr int BRIGHT = 3000, DARK = 300;
constexpr int BAR_W = 20, BAR_H = 50, BAR_TOP = 50;
int g_bayer;

// The chart: the left bar's last dark column at CW/2 - left, its top BAR_TOP + dy; the right
// bar's first dark column at CW/2 + right, its top BAR_TOP. Each sample scaled by its colour's
// gain in the Bayer pattern (R 0.7, G 1, B 0.5).
std::vector<UH> chart(int bayer, int left, int right, int dy)
{
    static const char *const patterns[4] = {"RGGB", "BGGR", "GRBG", "GBRG"};
    std::vector<UH> v(size_t(CW) * CH);
    const int xl = CW / 2 - left, xr = CW / 2 + right;
    for (int y = 0; y < CH; y++)
        for (int x = 0; x < CW; x++) {
            const bool dark = (x > xl - BAR_W && x <= xl && y >= BAR_TOP + dy && y < BAR_TOP + dy + BAR_H) ||
                              (x >= xr && x < xr + BAR_W && y >= BAR_TOP && y < BAR_TOP + BAR_H);
            const char c = patterns[bayer][(y & 1) * 2 + (x & 1)];
            const double gain = c == 'R' ? 0.7 : c == 'B' ? 0.5 : 1.0;
            v[size_t(y) * CW + size_t(x)] = UH((dark ? DARK : BRIGHT) * gain);
        }
    return v;
}

std::vector<UB> card_file(const char *name)
{
    char path[CAL_SPEC_LINE];
    calib_spec_card_path(path, name);
    std::vector<UB> v;
    ff_file *f = ff_fopen(path, "r");
    if (!f) return v;
    UB buf[4096];
    for (UW n; (n = ff_fread(buf, 1, sizeof buf, f)) > 0;) v.insert(v.end(), buf, buf + n);
    ff_fclose(f);
    return v;
}

struct ls_run {
    std::vector<UH> picture;
    std::string line;
    int result = 0;
    std::string reply;
    std::vector<UB> image;
    UW status = 0;
    std::vector<UB> verify, verify_dbg;
    std::vector<UH> after;   // the frame after the calibration
};

class LensShift : public SiteCalib {
protected:
    void calibrate(ls_run &run, int bayer)
    {
        static ls_run *r;
        r = &run;
        g_bayer = bayer;
        gui().clear();
        on_card(
            [] {
                sensor_drv_fake::get().on(g_bayer);
                const calib_gui_obj obj = {7, 0x300, 9, 1, {2, 3, 4}};
                calib_gui_register(&obj);
                memcpy(at<UH>(g_frame), r->picture.data(), r->picture.size() * 2);
                gui().clear();
                r->reply = cli(r->line, &r->result);
                r->image = image(CAL_SITE_LENSSHIFT);
                r->status = rd_le32(calib_get_status(CAL_SITE_LENSSHIFT) + CAL_ST_STATUS);
                r->verify = card_file("l:\\verify.raw");
                r->verify_dbg = card_file("l:\\verify_dbg.raw");
                r->after.assign(at<UH>(g_frame), at<UH>(g_frame) + r->picture.size());
                sensor_drv_fake::get().off();
            },
            CW, CH);
    }
};

int s16(const std::vector<UB> &v, UW at) { return int(static_cast<int16_t>(rd_le16(&v[at]))); }

TEST_F(LensShift, FindsThePlantedOffsetsInEveryBayerPattern)
{
    struct shift_case {
        int bayer, left, right, dy;
    };
    static const shift_case cases[] = {
        {0, 40, 35, 0}, {1, 41, 28, 6}, {2, 30, 50, -4}, {3, 55, 44, 10}, {0, 33, 61, -8}, {2, 47, 36, 2},
    };
    for (const shift_case &c : cases) {
        const std::string what = "bayer " + std::to_string(c.bayer) + " left " + std::to_string(c.left) + " right " +
                                 std::to_string(c.right) + " dy " + std::to_string(c.dy);
        ls_run run;
        run.picture = chart(c.bayer, c.left, c.right, c.dy);
        run.line = "LENSSHIFT 5 100 50 80 320 160 40 700 1 1.5 30 20";
        calibrate(run, c.bayer);
        ASSERT_EQ(run.result, 0) << what << ": " << run.reply;
        EXPECT_EQ(run.reply, "LENSSHIFT calibration OK!!!!!!!!!!!!!!!!!!!!!!!!!!!!!") << what;
        EXPECT_EQ(run.status, CAL_STATUS_OK) << what;
        ASSERT_EQ(run.image.size() >= LS_REC_SIZE, true);
        // left: l_sw_shift - (W/2 - left x); right: (right x - W/2) + r_sw_shift; vertical: left
        // bar's row - right bar's row; each to the analysis's 2-pixel step
        EXPECT_NEAR(s16(run.image, LS_R_LEFT_X), 30 - c.left, 2) << what;
        EXPECT_NEAR(s16(run.image, LS_R_RIGHT_X), c.right + 20, 2) << what;
        EXPECT_NEAR(s16(run.image, LS_R_LEFT_Y), c.dy, 2) << what;
        EXPECT_EQ(rd_le32(&run.image[LS_R_MAX_SHIFT]), 128u) << what;
        EXPECT_EQ(rd_le32(&run.image[LS_R_MAX_ZOOM]), 0x18000u) << what;
        EXPECT_EQ(rd_le32(&run.image[LS_R_ZOOM]), LS_ZOOM_UNITY) << what;
        EXPECT_EQ(run.image[LS_R_ARG1], 5) << what;
        // the picture files: the frame as captured, and the marked one of the same size
        const std::vector<UB> frame(reinterpret_cast<const UB *>(run.picture.data()),
                                    reinterpret_cast<const UB *>(run.picture.data()) + run.picture.size() * 2);
        EXPECT_EQ(run.verify.size(), size_t(CW) * CH * 2) << what;
        EXPECT_TRUE(run.verify == frame) << what;
        EXPECT_EQ(run.verify_dbg.size(), size_t(CW) * CH * 2) << what;
        EXPECT_FALSE(run.verify_dbg == frame) << what;   // edges marked
        EXPECT_TRUE(run.after == run.picture) << what;
        EXPECT_TRUE(logged("Before calib task, LEFT sensor window shifts 30, RIGHT sensor window shifts 20")) << what;
    }
}

TEST_F(LensShift, RefusesBadArgumentsAndShiftsBeyondTheLimit)
{
    struct refusal_case {
        const char *line;
        std::vector<int> chart;   // left, right, dy
        const char *reply;
        std::vector<const char *> logs;
    };
    static const refusal_case cases[] = {
        {"LENSSHIFT 5 100 50 80 320 160 40 700 1 1.5 30", {40, 35, 0},
         "[LENSSHIFT NG] Script argument no. 12 error, it should be 13", {}},
        {"LENSSHIFT 5 100 50 80 320 160 40 700 1", {40, 35, 0},
         "[LENSSHIFT NG] Script argument no. 10 error, it should be 13", {}},
        // the right bar 71 pixels right of the centre and r_sw_shift 59: 70 + 59
        {"LENSSHIFT 5 100 50 80 320 160 40 700 1 1.5 30 59", {40, 71, 0},
         "[LENSSHIFT NG] Horizontal L_shift: -10 and R_shift: 129 exceed the Limit 128", {}},
        // no right bar inside three quarters of the width
        {"LENSSHIFT 5 100 50 80 320 160 40 700 1 1.5", {40, 200, 0}, "[LENSSHIFT NG] Right point -1 exceed the maximum number",
         {"Before calib task, LEFT sensor window shifts 40, RIGHT sensor window shifts 140"}},
        // shifts over the readout's margins are replaced by them: 40 and 140
        {"LENSSHIFT 5 100 50 80 320 160 40 700 1 1.5 41 141", {40, 35, 0},
         "[LENSSHIFT NG] Horizontal L_shift: 0 and R_shift: 174 exceed the Limit 128",
         {"WARNING: Script parameter [l_sw_shift] left shift 41 exceed raw size. Set as default 40",
          "WARNING: Script parameter [r_sw_shift] right shift 141 exceed raw size. Set as default 140"}},
        // the window reaching past the frame: only warned of (its outside reads as black)
        {"LENSSHIFT 5 100 90 80 320 160 40 700 1 1.5 30 20", {40, 35, 0}, nullptr,
         {"WARNING: Script parameter [pattern_cent_y] or [half_height] is inappropriate. End y = 80 + 90 = 170 exceed raw "
          "data height 160"}},
    };
    for (const refusal_case &c : cases) {
        ls_run run;
        run.picture = chart(0, c.chart[0], c.chart[1], c.chart[2]);
        run.line = c.line;
        calibrate(run, 0);
        if (c.reply) {
            EXPECT_EQ(run.result, -1) << c.line;
            EXPECT_EQ(run.reply, c.reply) << c.line;
            EXPECT_NE(run.status, CAL_STATUS_OK) << c.line;
            EXPECT_EQ(rd_le32(&run.image[LS_R_MAX_SHIFT]), 0u) << c.line;   // the image only on success
        }
        for (const char *m : c.logs) EXPECT_TRUE(logged(m)) << c.line << ": " << m;
        EXPECT_TRUE(run.after == run.picture) << c.line;
    }
}

TEST_F(LensShift, APictureWithMoreEdgesThanTheLogLimitComesBackWhole)
{
    ls_run run;
    // the chart with a striped border left, right and below the bars (stripes two samples wide:
    // each visited sample there is an edge), over 5000 edges in all
    run.picture = chart(0, 40, 35, 0);
    for (int y = 0; y < CH; y++)
        for (int x = 0; x < CW; x++)
            if (x < 60 || x > 260 || y >= 104) run.picture[size_t(y) * CW + size_t(x)] = UH((x / 2) % 2 ? DARK : BRIGHT);
    run.line = "LENSSHIFT 5 149 70 80 320 160 40 700 1 1.5 30 20";
    calibrate(run, 0);
    ASSERT_EQ(run.result, 0) << run.reply;
    EXPECT_TRUE(logged("excceed default limit 5000"));
    EXPECT_NEAR(s16(run.image, LS_R_LEFT_X), 30 - 40, 2);
    EXPECT_NEAR(s16(run.image, LS_R_RIGHT_X), 35 + 20, 2);
    EXPECT_TRUE(run.after == run.picture);   // every marked sample put back
}

TEST_F(LensShift, ShowsTheSearchWindowFourSecondsThenBlinksIt)
{
    ls_run run;
    run.picture = chart(0, 40, 35, 0);
    run.line = "LENSSHIFT 5 100 50 80 320 160 40 700 1 1.5 30 20";
    calibrate(run, 0);
    ASSERT_EQ(run.result, 0) << run.reply;
    // the window from x 61 to 259 and y 30 to 130 of 320 x 160, on a 960 x 480 screen
    std::vector<std::string> seen;
    uint64_t t0 = 0;
    for (const gui_call &g : gui()) {
        if (seen.empty()) t0 = g.ms;
        char t[96];
        snprintf(t, sizeof t, "%llu %s %d %u %u %s", static_cast<unsigned long long>(g.ms - t0), g.op.c_str(), g.channel,
                 unsigned(g.a), unsigned(g.b), g.text.c_str());
        seen.push_back(t);
    }
    const std::vector<std::string> want = {
        "0 hide_all 3 0 0 ",  "0 pos 3 183 90 7", "0 size 3 594 300 7", "0 color 3 34 0 ", "0 show 3 7 0 ",
        "0 flush 3 0 0 ",     "4000 color 3 34 0 ", "4000 flush 3 0 0 ", "5000 color 3 0 0 ", "5000 flush 3 0 0 ",
        "6000 color 3 34 0 ", "6000 flush 3 0 0 ", "7000 color 3 0 0 ", "7000 flush 3 0 0 ", "8000 color 3 34 0 ",
        "8000 flush 3 0 0 ",  "8000 hide_all 3 0 0 ", "8000 flush 3 0 0 "};
    ASSERT_GE(seen.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + long(want.size())), want);
}

}  // namespace
