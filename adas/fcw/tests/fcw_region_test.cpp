// The own-lane region: triangle or trapezoid, the horizon estimate, the lanes update and its
// refusals, the row spans and lane mask against a numpy rasterisation, and the default lanes put
// back every tenth frame.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "testsupport/tool_judge.h"

#include "adas_fixture.h"
#include "fcw_drive.h"

using namespace adastest;
using namespace fcwtest;

namespace {

// In this size the centre column (50 % of 432) and the bottom row (90 % of 240) are both 216, so a
// 216 below can be an x or a y. Read it by its place in the argument list.
constexpr int W = 432, H = 240;   // the sky row at 96 (40 %), the bottom row at 216 (90 %)

// Returns null when the create call fails, which is why callers assert on the pointer before
// touching a field. The caller owns the result and hands it to adas_fcw_destroy.
adas_fcw *module() {
    adas_fcw *fcw = adas_fcw_create(W, H);
    if (fcw) adas_fcw_set_scene(fcw, 40, 90, 95, 4.5f, 50, 1);
    return fcw;
}

// Takes pixels, bottom point before top point for each line. The percent arrays given to the
// library below run the other way, top point first, and a mix-up would still compile since all the
// values are floats.
adas_lane_pair lanes(float lbx, float lby, float ltx, float lty, float rbx, float rby, float rtx, float rty) {
    return adas_lane_pair{{{lbx, lby}, {ltx, lty}}, {{rbx, rby}, {rtx, rty}}};
}

// Corners run left bottom, left top, right top, right bottom. In a triangle the two upper corners
// fall on the same point, the crossing of the lines.
bool is_triangle(const adas_fcw *fcw) {
    return fcw->laneQuad[1].x == fcw->laneQuad[2].x && fcw->laneQuad[1].y == fcw->laneQuad[2].y;
}

// The crossing row decides two things separately: the shape of the region, and whether horizonY
// moves a fifth of the way toward the crossing. A crossing 10 % below the sky row still gives a
// triangle but leaves the horizon alone.
TEST(FcwRegion, TriangleOrTrapezoidAndTheHorizon) {
    ASSERT_TRUE(in_task([] {
        struct quad_case {
            const char *what;
            float crossRow;     // where the two lines meet (x 216)
            bool triangle;
            float horizonFrom;  // horizonY before
            // Within the 7 % band the result is 0.8 of the old value plus 0.2 of the crossing: 108
            // gives 76.8 + 21.6 = 98.4. Within 1 % of the sky row (2.4 rows) the sky row itself is
            // blended in, so 97.2 counts as 96. Those cases start at 106 and 90, because a start
            // at 96 would hide the blend.
            float horizonTo;
        } const cases[] = {
            // T = 96 - 16.8 = 79.2: crossings lower than that give a triangle.
            {"at the sky row", 96, true, 96, 96},
            {"10 % below", 120, true, 96, 96},                        // outside the 7 % band
            {"5 % below", 108, true, 96, 0.8f * 96 + 0.2f * 108},
            {"3 % above", 88.8f, true, 96, 0.8f * 96 + 0.2f * 88.8f},
            {"within 1 % below", 97.2f, true, 106, 0.8f * 106 + 0.2f * 96},
            {"within 1 % above", 95, true, 90, 0.8f * 90 + 0.2f * 96},
            {"8 % above", 76.8f, false, 96, 96},
            {"30 % above", 24, false, 96, 96},
        };
        for (const quad_case &c : cases) {
            adas_fcw *fcw = module();
            ASSERT_NE(fcw, nullptr);
            // Both bottoms lie 116 columns from 216, so the lines meet exactly at (216, crossRow)
            // and only the row varies between cases.
            fcw->lanes = lanes(100, 216, 216, c.crossRow, 332, 216, 216, c.crossRow);
            // Must be set before the update, which blends from the value it finds here.
            fcw->horizonY = c.horizonFrom;
            EXPECT_EQ(adas_fcw_update_geometry(fcw), 1);
            EXPECT_EQ(is_triangle(fcw), c.triangle) << c.what;
            EXPECT_NEAR(fcw->horizonY, c.horizonTo, 1e-3f) << c.what;
            EXPECT_EQ(fcw->laneQuad[0].x, 100) << c.what;
            EXPECT_EQ(fcw->laneQuad[0].y, 216) << c.what;
            EXPECT_EQ(fcw->laneQuad[3].x, 332) << c.what;
            if (c.triangle) {
                // The apex stays at the crossing even when that is above the sky row, as with
                // 88.8. The quad is compared through adas_round since such rows are not whole
                // pixels.
                EXPECT_EQ(fcw->laneQuad[1].x, 216) << c.what;
                EXPECT_EQ(fcw->laneQuad[1].y, adas_round(c.crossRow)) << c.what;
            } else {
                // Lines that meet too high are cut at the sky row. For a crossing at 76.8 the left
                // line has covered 120 of its 139.2 rows there, so it is at x 200 and the right
                // one at 232.
                EXPECT_EQ(fcw->laneQuad[1].y, 96) << c.what;
                EXPECT_LT(fcw->laneQuad[1].x, fcw->laneQuad[2].x) << c.what;
            }
            // A new module for each case keeps one case's horizon and region out of the next.
            adas_fcw_destroy(&fcw);
        }
        // Bottom points crossed, or a line outside the picture: the region stays.
        adas_fcw *fcw = module();
        ASSERT_NE(fcw, nullptr);
        const adas_rect before = fcw->roi;
        // The left line's bottom is at 340, right of the right line's bottom at 100. The region
        // compared with is the one the module had before any lanes were written by hand.
        fcw->lanes = lanes(340, 216, 216, 96, 100, 216, 216, 96);
        adas_fcw_update_geometry(fcw);
        EXPECT_EQ(fcw->roi.x, before.x);
        EXPECT_EQ(fcw->roi.height, before.height);
        fcw->lanes = lanes(-20, 216, 216, 96, 300, 216, 216, 96);
        adas_fcw_update_geometry(fcw);
        EXPECT_EQ(fcw->roi.x, before.x);
        adas_fcw_destroy(&fcw);
    }));
}

// An accepted pair only nudges the stored lines, and a refused one must leave both the lanes and
// the defaults as they were. A symmetric pair also moves the defaults, and the lanes then take the
// same values as the defaults.
TEST(FcwRegion, LanesUpdateMovesTheLinesTwoPercent) {
    ASSERT_TRUE(in_task([] {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        struct update_case {
            const char *what;
            adas_pointf left[2], right[2];   // percent, top point first
            int taken;
            bool defaultsToo;
        } const cases[] = {
            {"asymmetric", {{45, 40}, {10, 90}}, {{60, 40}, {95, 90}}, 1, false},
            {"symmetric, centred, meeting at the sky", {{50, 40}, {25, 90}}, {{50, 40}, {75, 90}}, 1, true},
            {"bottom points crossed", {{45, 40}, {80, 90}}, {{55, 40}, {20, 90}}, 0, false},
            {"right line leaning left", {{45, 40}, {20, 90}}, {{90, 40}, {60, 90}}, 0, false},
            {"left line leaning right", {{10, 40}, {40, 90}}, {{60, 40}, {90, 90}}, 0, false},
            {"left bottom off the picture", {{45, 40}, {-10, 90}}, {{55, 40}, {90, 90}}, 0, false},
            {"not a number", {{45, 40}, {nan, 90}}, {{55, 40}, {90, 90}}, 0, false},
            {"infinite", {{45, 40}, {10, std::numeric_limits<float>::infinity()}}, {{55, 40}, {90, 90}}, 0, false},
        };
        for (const update_case &c : cases) {
            adas_fcw *fcw = module();
            ASSERT_NE(fcw, nullptr);
            const adas_lane_pair lanesBefore = fcw->lanes, defaultsBefore = fcw->defaultLanes;
            adas_pointf l[2] = {c.left[0], c.left[1]}, r[2] = {c.right[0], c.right[1]};
            EXPECT_EQ(adas_fcw_update_lanes(fcw, l, r), c.taken) << c.what;
            // With a stored x of 100 and a given 10 % (43.2 pixels), the result is 98 + 0.864 =
            // 98.864.
            auto mix = [](float from, float given) { return 0.98f * from + 0.02f * given; };
            const float sx = W / 100.0f, sy = H / 100.0f;
            // For the symmetric case the blend starts from the old defaults, not from the old
            // lanes, so one expected pair serves for both.
            const adas_lane_pair &base = c.defaultsToo ? defaultsBefore : lanesBefore;
            // Index 1 of the case arrays is the bottom point, which lanes() wants first. Percent
            // becomes pixels here, before the blend.
            const adas_lane_pair want = c.taken ? lanes(mix(base.left.bottom.x, c.left[1].x * sx), mix(base.left.bottom.y, c.left[1].y * sy),
                                                        mix(base.left.top.x, c.left[0].x * sx), mix(base.left.top.y, c.left[0].y * sy),
                                                        mix(base.right.bottom.x, c.right[1].x * sx), mix(base.right.bottom.y, c.right[1].y * sy),
                                                        mix(base.right.top.x, c.right[0].x * sx), mix(base.right.top.y, c.right[0].y * sy))
                                                : lanesBefore;
            // The eight floats are walked in the order lanes() fills them, so "value 4" in a
            // failure message is the right line's bottom x. A change to the layout of
            // adas_lane_pair changes what is compared.
            const float *g = &fcw->lanes.left.bottom.x, *w = &want.left.bottom.x;
            for (int i = 0; i < 8; i++) EXPECT_NEAR(g[i], w[i], 1e-3f) << c.what << " value " << i;
            // The defaults are expected to move only when the pair was taken and is symmetric. An
            // accepted asymmetric pair leaves them untouched.
            const adas_lane_pair &d = c.defaultsToo && c.taken ? want : defaultsBefore;
            const float *gd = &fcw->defaultLanes.left.bottom.x, *wd = &d.left.bottom.x;
            for (int i = 0; i < 8; i++) EXPECT_NEAR(gd[i], wd[i], 1e-3f) << c.what << " default " << i;
            adas_fcw_destroy(&fcw);
        }
    }));
}

struct spans_case {
    const char *what;
    adas_lane_pair lanes;
};

// The module runs inside the task and its region is copied out. The reference script then
// rasterises the same four corners, and its box, row spans and mask must match exactly. Needs
// /usr/bin/python3 and the script in the test directory.
TEST(FcwRegion, RowSpansAndLaneMaskEqualANumpyRasterisation) {
    const spans_case cases[] = {
        {"symmetric triangle", lanes(100, 216, 216, 96, 332, 216, 216, 96)},
        {"trapezoid", lanes(100, 216, 180, 96, 330, 216, 250, 96)},
        {"crossing below the sky row", lanes(100, 216, 216, 120, 332, 216, 216, 120)},
        {"skewed", lanes(50, 216, 200, 96, 250, 216, 230, 96)},
        {"bottom below the picture", lanes(60, 300, 216, 96, 372, 300, 216, 96)},
        {"apex off to the right", lanes(300, 216, 420, 100, 420, 216, 425, 100)},
        {"near-parallel lines", lanes(100, 216, 101, 96, 300, 216, 301.5f, 96)},
    };
    const testsupport::temp_dir dir("fcw_region_");
    const std::string maskPath = dir / "mask";
    for (const spans_case &c : cases) {
        // Declared outside the task because the module and its buffers are gone by the time the
        // script's answer is compared.
        std::vector<adas_row_span> spans;
        std::vector<uint8_t> mask;
        adas_fcw_point quad[4] = {};
        adas_rect roi{};
        ASSERT_TRUE(in_task([&] {
            adas_fcw *fcw = module();
            ASSERT_NE(fcw, nullptr);
            // Written straight into the module: going through adas_fcw_update_lanes would move the
            // lines only 2 % of the way to this case's shape.
            fcw->lanes = c.lanes;
            adas_fcw_update_geometry(fcw);
            // The script starts from the module's own corners, so this test judges how the quad is
            // filled, while the corners themselves are checked in the first test.
            for (int i = 0; i < 4; i++) quad[i] = fcw->laneQuad[i];
            roi = fcw->roi;
            EXPECT_GE(roi.y, 0);
            EXPECT_LE(roi.y + roi.height, H) << c.what;
            spans.assign(fcw->rowSpans, fcw->rowSpans + roi.height);
            uint8_t *d = nullptr;
            int step = 0;
            adascv::cvGetRawData(fcw->laneMask, &d, &step, nullptr);
            // Copied row by row, W bytes each, because the image's step may be larger than its
            // width and the script's mask is compared as one packed block.
            for (int y = 0; y < H; y++) mask.insert(mask.end(), d + y * step, d + y * step + W);
            adas_fcw_destroy(&fcw);
        }));
        std::ostringstream cmd;
        cmd << "/usr/bin/python3 " ZQ4_FCW_TEST_DIR "/fcw_reference.py region " << W << " " << H << " ";
        for (int i = 0; i < 4; i++) cmd << (i ? "," : "") << quad[i].x << "," << quad[i].y;
        cmd << " " << maskPath;
        // Error output is folded into the text so that a failing script's message appears in the
        // assertion.
        const auto [rc, text] = testsupport::tool_output(cmd.str() + " 2>&1");
        ASSERT_EQ(rc, 0) << text;
        std::istringstream in(text);
        // The script prints four numbers for the box, then five for each row. The reads below must
        // keep that order, and a short answer stops the test at the row where it ends.
        adas_rect want{};
        in >> want.x >> want.y >> want.width >> want.height;
        EXPECT_EQ(roi.x, want.x) << c.what;
        EXPECT_EQ(roi.y, want.y) << c.what;
        EXPECT_EQ(roi.width, want.width) << c.what;
        EXPECT_EQ(roi.height, want.height) << c.what;
        int widest = 0;
        for (size_t i = 0; i < spans.size(); i++) {
            adas_row_span w{};
            ASSERT_TRUE(in >> w.leftX >> w.leftRow >> w.rightX >> w.rightRow >> w.width) << c.what << " row " << i;
            const adas_row_span &g = spans[i];
            EXPECT_TRUE(g.leftX == w.leftX && g.leftRow == w.leftRow && g.rightX == w.rightX && g.rightRow == w.rightRow &&
                        g.width == w.width)
                << c.what << " row " << g.leftRow << ": " << g.leftX << " " << g.rightX << " " << g.width << " want "
                << w.leftX << " " << w.rightX << " " << w.width;
            widest = g.width > widest ? g.width : widest;
        }
        // Guards against a region that is empty or a sliver on both sides, which would otherwise
        // compare equal.
        EXPECT_GT(widest, 10) << c.what;
        std::ifstream f(maskPath, std::ios::binary);
        const std::vector<uint8_t> wantMask((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(mask == wantMask) << c.what;
    }
}

TEST(FcwRegion, DefaultLanesComeBackEveryTenthFrame) {
    ASSERT_TRUE(in_task([] {
        road rd;
        drive d(rd);
        ASSERT_NE(d.fcw, nullptr);
        road::vehicle none;
        // The tenth frame is the first to put the defaults back, hence a reset count of 1 after
        // this loop.
        for (int i = 0; i < 10; i++) d.step(none);
        ASSERT_EQ(d.fcw->frameCounter, 10);
        EXPECT_EQ(d.fcw->b_lanesValid, 1);
        EXPECT_EQ(d.fcw->laneResetCount, 1);
        const adas_lane_pair defaults = d.fcw->defaultLanes;
        EXPECT_EQ(d.fcw->lanes.left.bottom.x, defaults.left.bottom.x);
        for (int i = 0; i < 9; i++) {
            // Written before each of frames 11 to 19, so the check after the step shows that the
            // frame itself did not overwrite it.
            d.fcw->lanes.left.bottom.x = 50;   // moved by hand: stays until the tenth frame
            d.step(none);
            EXPECT_EQ(d.fcw->lanes.left.bottom.x, 50) << d.fcw->frameCounter;
        }
        // Frame 20 runs without a new hand-written value, and the 50 left from frame 19 must give
        // way to the default.
        d.step(none);
        EXPECT_EQ(d.fcw->frameCounter, 20);
        EXPECT_EQ(d.fcw->lanes.left.bottom.x, defaults.left.bottom.x);
        EXPECT_EQ(d.fcw->laneResetCount, 2);

        // Lines from outside: taken at once (brightReset on the first), then no defaults come back.
        ivAdas_PointPercent left[2], right[2];
        rd.lane_percent(6, left, right);
        // The frames are fed by hand from here on, so that the outside lines can be handed over
        // between two of them.
        d.r.render(none, 0, d.pic.bytes.data(), d.pic.luma.pitch);
        adas_fcw_process_frame(d.fcw, d.pic.at(d.ms += 100));
        adas_fcw_set_gps(d.fcw, 60, 0);
        adas_fcw_set_lanes(d.fcw, 1, left, right);
        EXPECT_EQ(d.fcw->brightReset, 1);
        EXPECT_EQ(d.fcw->b_externalLanes, 1);
        EXPECT_EQ(d.fcw->laneResetCount, 0);
        adas_fcw_process_frame(d.fcw, d.pic.at(d.ms += 100));
        // Outside lines are already in use at this second hand-over, so brightReset must read 0
        // this time.
        adas_fcw_set_lanes(d.fcw, 1, left, right);
        EXPECT_EQ(d.fcw->brightReset, 0);
    }));
}

// Default lines from the scene's lane in percent: the bottom points widened by a thirtieth of the
// lane on each side, both tops at the left line's x at the sky row.
TEST(FcwRegion, DefaultLinesFromTheScene) {
    ASSERT_TRUE(in_task([] {
        adas_fcw *fcw = module();
        ASSERT_NE(fcw, nullptr);
        const ivAdas_PointPercent left[2] = {{50, 40}, {25, 90}}, right[2] = {{50, 40}, {75, 90}};
        adas_fcw_set_default_lanes(fcw, left, right);
        EXPECT_EQ(fcw->b_defaultLanesSet, 1);
        // The given lines are kept in pixels without the widening: 25 % of 432 is 108. Only
        // defaultLanes, checked next, is widened.
        EXPECT_FLOAT_EQ(fcw->givenLeft[1].x, 108);
        EXPECT_FLOAT_EQ(fcw->givenRight[1].y, 216);
        // xl 108, xr 324 at the bottom row: g = 216 / 30 = 7.
        EXPECT_FLOAT_EQ(fcw->defaultLanes.left.bottom.x, 101);
        // The thirtieth, 7.2, is cut to a whole 7 before it is applied: 324 + 7 = 331, and 108 - 7
        // = 101 on the left.
        EXPECT_FLOAT_EQ(fcw->defaultLanes.right.bottom.x, 331);
        EXPECT_FLOAT_EQ(fcw->defaultLanes.left.top.x, 216);
        EXPECT_FLOAT_EQ(fcw->defaultLanes.right.top.x, 216);
        EXPECT_FLOAT_EQ(fcw->defaultLanes.left.top.y, 96);
        EXPECT_FLOAT_EQ(fcw->defaultLanes.left.bottom.y, 216);
        adas_fcw_destroy(&fcw);
    }));
}

}  // namespace
