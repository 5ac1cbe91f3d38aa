// The lane-departure module's stages one by one: the geometry against an independent computation
// of its formulas, the band tracker on single frames, the model helpers, the candidate clusters,
// the lane tracker's life cycle and grouping, and the departure decision on prepared tracks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>

#include "adas_fixture.h"
#include "ldw/ldw_int.h"
#include "ldw_road.h"

using namespace adastest;

namespace {

// Camera and road set-up from which both the module and the test's own formulas start, so the two
// sides can only differ in how they compute.
struct scene {
    int w, h;
    // The angles are in degrees and camH in metres. sky and nearRow are percentages of the frame
    // height and vx is a percentage of its width, so the same values describe any frame size.
    float hFov, vFov, camH, sky, nearRow, vx;
};

// A module with a scene, made and freed inside the test's task.
struct module {
    adas_ldw *m = nullptr;
    // The lane width is fixed at 3.7 m, the same figure lane_borders uses; changing one without
    // the other breaks the geometry comparison. When creation fails, m stays null and the
    // accessors below must not be called.
    explicit module(const scene &s, uint8_t format = 2) {
        adas_ldw_create(s.w, s.h, format, s.hFov, s.vFov, s.camH, 3.7f, &m);
        if (m) adas_ldw_set_geometry(m, s.sky, s.nearRow, s.vx);
    }
    // The destructor owns m, so a copied module would destroy it twice. That is why the helpers
    // take the module by reference.
    ~module() { adas_ldw_destroy(&m); }
    // Read through m at each call, so after adas_ldw_set_geometry it gives the module's present
    // tracker, which a pointer saved earlier need not be.
    adas_band_tracker *bands() const { return m->bands; }
    adas_ldw_config *config() const { return m->config; }
};

const scene road_scene{432, 240, 90, 50, 1.35f, 40, 73.4f, 50};

// ---- geometry, computed here in double precision from the formulas alone ----

struct expected_geometry {
    // Percentages of the frame: rows of its height, left and right ends of its width. They stay
    // unclamped, so the left end can be negative when the widened region leaves the picture.
    double top, topL, topR, bottom, bottomL, bottomR;
    adas_band_rect band[6];
    // In pixels, taken at the band's middle row; index 0 is the band nearest the car.
    int laneWidthPx[6];
};

// The own lane's borders at a row, from the scene alone.
void lane_borders(const scene &s, double row, double *l, double *r) {
    const double pi = 3.14159, W = s.w, H = s.h;
    // Rows are counted from the horizon's whole pixel row, and a row above it counts as zero
    // distance, so both borders meet at the vanishing column there instead of crossing over.
    const double dy = std::max(0.0, row - std::floor(H * s.sky / 100));
    // Small-angle model: the row's share of the vertical angle, times lane width over camera
    // height, gives the lane's angle, which is then scaled to pixels. With road_scene at row 169,
    // 73 rows below the horizon, this is about 200 pixels.
    const double w = (s.vFov * pi / 180 * dy / H) * 3.7 / s.camH / (s.hFov * pi / 180) * W;
    *l = W * s.vx / 100 - w / 2;
    *r = W * s.vx / 100 + w / 2;
}

// Both border columns count, hence the added one: about 200.07 pixels between the borders gives
// 201. At or above the horizon the result is 1, not 0.
int lane_width_px(const scene &s, int row) {
    double l, r;
    lane_borders(s, row, &l, &r);
    return int(r - l + 1);
}

// Recomputes the layout in three steps: the search region's top and bottom rows, its sides widened
// from the lane borders, then six bands interpolated between those edges. It calls none of the
// module's functions, so an error there cannot hide in the expectation.
expected_geometry expected(const scene &s) {
    const double W = s.w, H = s.h;
    auto borders = [&](double row, double *l, double *r) { lane_borders(s, row, l, r); };
    expected_geometry g{};
    // The region spans 30 % to 90 % of the way from the horizon to the near row. For road_scene d
    // is 33.4, so the top is 50.02 % and the bottom 70.06 % of the height.
    const double d = s.nearRow - s.sky;
    g.top = s.sky + 0.3 * d;
    g.bottom = s.sky + 0.9 * d;
    // Adds 0.7 lane widths on each side, so the region is 2.4 lane widths wide and still holds a
    // border line when the car is well off centre.
    auto widen = [&](double row, double *l, double *r) {
        double a, b;
        borders(H * row / 100, &a, &b);
        *l = (a - 0.7 * (b - a)) * 100 / W;
        *r = (b + 0.7 * (b - a)) * 100 / W;
    };
    widen(g.top, &g.topL, &g.topR);
    widen(g.bottom, &g.bottomL, &g.bottomR);
    // Truncation to whole rows comes before the spacing is derived. For road_scene the near row N
    // is 168 and the far row F is 120.
    const int N = int(H * g.bottom / 100), F = int(H * g.top / 100);
    const int L0 = int(W * g.bottomL / 100), R0 = int(W * g.bottomR / 100);
    const int L1 = int(W * g.topL / 100), R1 = int(W * g.topR / 100);
    // J is a whole number of rows, so the last band can stop short of F: 48 / 5 gives 9, and band
    // 5 sits 45 rows up, not 48. S and m keep the bands 1/50 of the width away from the frame's
    // sides.
    const int J = (N - F) / 5, hh = int(H * 0.01) / 2, m = s.w / 50, S = s.w - m - 1;
    for (int k = 0; k < 6; k++) {
        // The share of the way up is taken from the truncated spacing, so the sides match the row
        // the band really has. Band 5 of road_scene gets 45 / 48, not 1.
        const double t = double(k * J) / (N - F);
        // Interpolation uses the unclamped ends and clamps afterwards; clamping first would bend
        // the sides of the upper bands. Band 0 of road_scene runs from -21 to 453 before the clamp
        // and from 8 to 423 after it.
        const int left = std::clamp(int(L0 + (L1 - L0) * t), m, S), right = std::clamp(int(R0 + (R1 - R0) * t), m, S);
        adas_band_rect &b = g.band[k];
        // Bands climb from the near row, so y falls as k grows: 167, 158, 149 and so on for
        // road_scene. The width is held at zero when clamping puts both ends on one side.
        b = adas_band_rect{left, N - k * J - hh, std::max(0, right - left), std::max(0, 2 * hh)};
        // A height of 240 gives 2 * 1 = 2 rows, which is raised to 4, or to what is left above the
        // frame's last row. The lane width below depends on this final height, so it has to be
        // computed after both limits.
        if (b.height < 4) b.height = std::min(4, s.h - b.y);
        if (b.height > 8) b.height = 8;
        g.laneWidthPx[k] = lane_width_px(s, b.y + b.height / 2);
    }
    return g;
}

TEST(AdasLdwGeometry, SearchRegionBandsAndLaneWidthsFollowTheScene) {
    // The scenes vary frame shape, view angles, camera height, horizon and vanishing column, so a
    // formula that mixes up width and height or ignores the column shift fails in at least one of
    // them.
    const scene scenes[] = {
        road_scene,
        {640, 360, 120, 67.5f, 1.35f, 40, 64.7f, 50},
        {640, 480, 90, 67.5f, 2.0f, 35, 80, 45},
        {720, 480, 100, 60, 1.2f, 50, 90, 60},
        {320, 240, 60, 45, 1.35f, 30, 100, 30},
        {400, 1000, 60, 70, 1.35f, 40, 80, 50},   // bands of 10 rows are cut to 8
    };
    ASSERT_TRUE(in_task([&] {
        for (const scene &s : scenes) {
            module mod(s);
            ASSERT_NE(mod.m, nullptr) << s.w;
            const adas_ldw_config *c = mod.config();
            const expected_geometry g = expected(s);
            // The module works in single precision, hence a tolerance on the percentages. Heights
            // below are compared exactly, as they come from small whole numbers.
            const double tol = 0.01;
            EXPECT_NEAR(c->topRowPercent, g.top, tol) << s.w;
            EXPECT_NEAR(c->topLeftPercent, g.topL, tol) << s.w;
            EXPECT_NEAR(c->topRightPercent, g.topR, tol) << s.w;
            EXPECT_NEAR(c->bottomRowPercent, g.bottom, tol) << s.w;
            EXPECT_NEAR(c->bottomLeftPercent, g.bottomL, tol) << s.w;
            EXPECT_NEAR(c->bottomRightPercent, g.bottomR, tol) << s.w;
            for (int k = 0; k < 6; k++) {
                const adas_band_rect &b = mod.bands()->band[k], &e = g.band[k];
                // Single-precision truncation may land one pixel off the double computation.
                EXPECT_NEAR(b.x, e.x, 1) << s.w << " band " << k;
                EXPECT_NEAR(b.y, e.y, 1) << s.w << " band " << k;
                EXPECT_NEAR(b.width, e.width, 1) << s.w << " band " << k;
                EXPECT_EQ(b.height, e.height) << s.w << " band " << k;
                // At the band's own row (its row may be the one pixel off).
                EXPECT_NEAR(mod.bands()->laneWidthPx[k], lane_width_px(s, b.y + b.height / 2), 1) << s.w << " band " << k;
                // The lane width changes by several pixels a row in some scenes, so it is held
                // against the precomputed value only when both sides agree on the row.
                if (b.y == e.y) {
                    EXPECT_NEAR(mod.bands()->laneWidthPx[k], g.laneWidthPx[k], 1) << s.w << " band " << k;
                }
            }
            EXPECT_EQ(mod.bands()->band[0].height, s.h >= 800 ? 8 : 4);
        }
    }));
}

TEST(AdasLdwGeometry, BandWorkFrameAndAlignedRectangles) {
    // In pixels. The work rectangle is the band grown by two pixels on every side, then cut to the
    // image; aligned is the work rectangle moved out to multiples of four columns and two rows.
    struct rect_case {
        adas_band_rect band;
        adascv::CvRect work, aligned;
    } const cases[] = {
        // touching the left edge: the work rectangle starts at 0, one column narrower
        {{1, 100, 50, 4}, {0, 98, 53, 8}, {0, 98, 56, 8}},
        // work x 6: aligned to 4, the width grown by 2 and rounded up to a multiple of 4
        {{8, 100, 50, 4}, {6, 98, 54, 8}, {4, 98, 56, 8}},
        // an odd row: one row up and a row more, then an even height
        {{20, 101, 40, 4}, {18, 99, 44, 8}, {16, 98, 48, 10}},
        // at the right and bottom edges: one short of the image
        {{400, 234, 30, 4}, {398, 232, 33, 7}, {396, 232, 36, 8}},
    };
    ASSERT_TRUE(in_task([&] {
        module mod(road_scene);
        for (const rect_case &c : cases) {
            const adas_band_rects r = adas_ldw_band_rects(mod.config(), c.band);
            // The rectangle type is compared field by field, so that one call covers position and
            // size.
            auto same = [](const adascv::CvRect &a, const adascv::CvRect &b) {
                return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
            };
            EXPECT_TRUE(same(r.work, c.work)) << c.band.x << ": " << r.work.x << "," << r.work.y << " " << r.work.width
                                              << "x" << r.work.height;
            EXPECT_TRUE(same(r.frame, c.work)) << c.band.x;   // frame and work sizes are equal
            EXPECT_TRUE(same(r.aligned, c.aligned)) << c.band.x << ": " << r.aligned.x << "," << r.aligned.y << " "
                                                    << r.aligned.width << "x" << r.aligned.height;
        }
    }));
}

// ---- band tracker ----

// The module after `frames` frames of a road whose lines are all solid.
void run_road(module &mod, const ldwroad::road &r, int frames) {
    // One buffer is reused for all frames and rendered over before each call. The road must have
    // the size and camera of the module's scene, because the bands were laid out from that.
    std::vector<uint8_t> bytes(size_t(r.width) * r.height);
    ivAdas_Plane luma{bytes.data(), int32_t(bytes.size()), r.width, r.height, r.width};
    for (int i = 0; i < frames; i++) {
        r.render(1000.0 + 100 * i, bytes.data(), r.width);
        ivAdas_VideoData v{uint32_t(1000 + 100 * i), &luma, nullptr};
        uint8_t status = 0;
        // A failed ASSERT leaves only this helper, not the test that called it, so the checks
        // after a failed run still execute and may report further errors.
        ASSERT_EQ(adas_ldw_process(mod.m, &v, &status), 1);
    }
}

TEST(AdasLdwBands, PlantedMarkingsGiveSegmentsAtTheirCentres) {
    ASSERT_TRUE(in_task([] {
        ldwroad::road r;
        // A gap between dashes could fall on a band in the one frame used here, and the line would
        // then rightly give no segment.
        for (ldwroad::paint &p : r.lines) p.dashed = false;
        module mod(road_scene);
        run_road(mod, r, 1);
        const adas_band_tracker *t = mod.bands();
        int found = 0;
        for (int k = 0; k < 6; k++) {
            const adas_band_rect &b = t->band[k];
            for (const ldwroad::paint &p : r.lines) {
                double x = 0;
                // Asked at the row's middle, half a pixel down, and at time 1000, the time stamp
                // of run_road's first frame. A different time would describe another picture.
                r.column(p.xM, t->bandCentreRow[k] + 0.5, 1000, &x);
                x -= 0.5;   // pixel index of the marking's middle
                // Only a marking with room for its side windows can be seen.
                const double margin = 0.12 * t->laneWidthPx[k] + 4;
                if (x < b.x + margin || x > b.x + b.width - margin) continue;
                // Segment centres count from the band's left edge, so b.x is added before
                // comparing. A band with no segments leaves the huge start value, which fails the
                // check below.
                double best = 1e9;
                for (int i = 0; i < t->segmentCount[k]; i++)
                    best = std::min(best, std::abs(t->segments[k][i].centre + b.x - x));
                EXPECT_LE(best, 2.0) << "band " << k << " line " << p.xM;
                found++;
            }
        }
        // Guards against an empty test: if the margin skipped every line, the loop above would
        // pass without having compared anything. Two lines in six bands make 12.
        EXPECT_GE(found, 12);   // both own-lane lines in every band
    }));
}

// Band 0 of a module, its grey rows a flat 90 with a stripe of 200 from band column `at`, then
// smoothed and differentiated as the band preparation does.
void plant_stripe(module &mod, int at, int width) {
    adas_ldw_config *c = mod.config();
    const adas_band_rect &b = mod.bands()->band[0];
    uint8_t *data;
    int step;
    adascv::cvGetRawData(c->grey, &data, &step, nullptr);
    // Filled two pixels beyond the band on all sides, the same area as the work rectangle, so the
    // gradients at the band's edges see the planted greys and not whatever the image held before.
    for (int y = b.y - 2; y < b.y + b.height + 2; y++)
        for (int x = b.x - 2; x < b.x + b.width + 2; x++)
            data[y * step + x] = x >= b.x + at && x < b.x + at + width ? 200 : 90;
    const adas_band_rects r = adas_ldw_band_rects(c, b);
    adas_sobel_8s(c->grey, c->gradA, c->gradB, &r.work);
    // The band statistics are set by hand because the step that measures them is not run here.
    // They must be in place before the gradient mask is made.
    mod.bands()->bandMean[0] = 90;
    mod.bands()->bandStdDev[0] = 10;
    adas_bands_gradient_mask(mod.bands(), 0);
}

TEST(AdasLdwBands, AStripeTouchingTheBandsLeftEdgeGetsNoVote) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_band_tracker *t = mod.bands();
        // Integer percentages of the lane width in band 0: 201 pixels give a stripe 8 wide and a
        // side window of 24. The case at s + 4 thus starts at column 28, with a whole side window
        // to its left, while columns 0 and 1 have none.
        const int lw = t->laneWidthPx[0], sw = lw * 4 / 100, s = 12 * lw / 100;
        struct stripe_case {
            int at;
            bool voted;
        } const cases[] = {{0, false}, {1, false}, {s + 4, true}, {t->band[0].width / 2, true}};
        for (const stripe_case &c : cases) {
            plant_stripe(mod, c.at, sw);
            adas_bands_find_stripes(t, 0, false);
            int votes = 0;
            // The votes are summed over the whole band, since the test asks only whether the
            // stripe was voted for, not on which columns.
            for (int i = 0; i < t->band[0].width; i++) votes += t->stripeVotes[i];
            EXPECT_EQ(votes > 0, c.voted) << "stripe at " << c.at;
        }
    }));
}

TEST(AdasLdwBands, ARunReachingTheBandsEndGivesNoSegment) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_band_tracker *t = mod.bands();
        const int w = t->band[0].width;
        // The end is exclusive. The centre is (from + to) / 2 rounded down and the half width is
        // half the run's length rounded up: columns 10 to 14 give 25 / 2 = 12 and 3.
        struct run_case {
            int from, to;   // marked columns [from, to)
            int segments, centre, half;
        } const cases[] = {{10, 15, 1, 12, 3}, {0, 6, 1, 3, 3}, {w - 5, w, 0, 0, 0}, {w - 6, w - 1, 1, w - 4, 3}};
        for (const run_case &c : cases) {
            // A segment is given only when an unmarked column ends the run. The run up to w
            // therefore yields none, while the same length ending one column earlier does, and a
            // run starting at column 0 needs nothing before it.
            std::memset(t->marks[0], 0, size_t(w));
            std::memset(t->marks[0] + c.from, 255, size_t(c.to - c.from));
            adas_bands_segments(t, 0);
            ASSERT_EQ(t->segmentCount[0], c.segments) << c.from;
            if (c.segments) {
                EXPECT_EQ(t->segments[0][0].centre, c.centre) << c.from;
                EXPECT_EQ(t->segments[0][0].halfWidth, c.half) << c.from;
            }
        }
    }));
}

TEST(AdasLdwBands, ConfirmationOfABandOfHeightFourNeedsSixEvenRowBits) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_band_tracker *t = mod.bands();
        // The limit of six and the choice of even rows belong to this height, so the cases below
        // would be meaningless for another one.
        ASSERT_EQ(t->band[0].height, 4);
        const int w = t->band[0].width;
        struct bits_case {
            int evenBits;     // bits 0 and 2, spread over the window of 8 columns around column 20
            uint8_t oddBits;  // bits 1 and 3 on every column: they do not count
            bool kept;
        } const cases[] = {{5, 0, false}, {6, 0, true}, {5, 0x0a, false}, {8, 0x0a, true}, {0, 0x0a, false}};
        for (const bits_case &c : cases) {
            std::memset(t->rowMasks, 0, size_t(w));
            std::memset(t->marks[0], 0, size_t(w));
            // Column 20 is the one mark under test; its window covers columns 16 to 23.
            t->marks[0][20] = 255;
            for (int i = 0; i < 8; i++) t->rowMasks[16 + i] = c.oddBits;
            // Fills both even-row bits of a column before going to the next: five bits are two
            // each in columns 16 and 17 and one in column 18. The masks hold one bit a row, so 1
            // is row 0 and 4 is row 2.
            for (int i = 0; i < c.evenBits; i++) t->rowMasks[16 + i / 2] |= uint8_t(i % 2 ? 4 : 1);
            // Just outside the window: never counted.
            t->rowMasks[15] = t->rowMasks[24] = 0x05;
            // The two outside columns carry four even bits together. A window one column too wide
            // would lift the case of five to at least seven and wrongly keep the mark.
            adas_bands_confirm(t, 0);
            EXPECT_EQ(t->marks[0][20] != 0, c.kept) << c.evenBits << " bits, odd " << int(c.oddBits);
        }
    }));
}

TEST(AdasLdwBands, TrackingPercentSetsTheGradientThreshold) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        // The expected thresholds are the square of 35 - percent / 5: 50 gives 25 * 25 = 625 and
        // 20 gives 31 * 31 = 961. A percentage outside 0 to 100 is cut to the nearest end, so -10
        // behaves as 0 and 130 as 100.
        const int cases[][2] = {{50, 625}, {0, 1225}, {100, 225}, {20, 961}, {80, 361}, {-10, 1225}, {130, 225}};
        for (const auto &c : cases) {
            adas_ldw_set_percentages(mod.m, c[0], 12);
            EXPECT_EQ(mod.bands()->gradThreshold, c[1]) << c[0];
        }
    }));
}

TEST(AdasLdwBands, HistoryIsWrittenAboutEvery100Ms) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        // The pattern follows 100 / interval in whole numbers: 50 ms writes each second frame, 33
        // ms each third, and 51 ms already gives 1 and so writes each frame. An interval of zero
        // has no quotient and also writes each frame.
        struct pace_case {
            uint32_t interval;
            const char *written;   // of six frames
        } const cases[] = {{50, "-x-x-x"}, {51, "xxxxxx"}, {100, "xxxxxx"}, {33, "--x--x"}, {0, "xxxxxx"}};
        for (const pace_case &c : cases) {
            adas_band_tracker *t = mod.bands();
            // The counter survives from one case to the next, so it has to be cleared or the
            // pattern would start at the wrong place.
            t->skipCount = 0;
            std::string got;
            for (int i = 0; i < 6; i++) {
                // The stage takes its interval from the shared config, not from an argument.
                // Setting both times again at each step keeps the interval constant.
                mod.config()->prevMs = 1000;
                mod.config()->curMs = 1000 + c.interval;
                adas_bands_process(t);
                // A count of zero after the call is the sign that this frame was written to the
                // history.
                got += t->skipCount == 0 ? 'x' : '-';
            }
            EXPECT_EQ(got, c.written) << c.interval << " ms";
        }
    }));
}

// ---- helpers ----

TEST(AdasLdwHelpers, TimeDifferencesAcrossTheWrap) {
    // d is b minus a, signed, so a later b is positive: 4 then 10 gives 6. A distance of half the
    // counter's range or more is taken the other way round, which is why 0 to 0x80000000 comes out
    // negative.
    const struct {
        uint32_t a, b;
        int32_t d;
    } cases[] = {
        {10, 4, -6}, {4, 10, 6}, // Across the wrap the rule counts one millisecond less (its callers' limits are seconds).
        {0xfffffffau, 4, 9}, {4, 0xfffffffau, -9}, {7, 7, 0},
        {0, 0x7fffffffu, 0x7fffffff}, {0x7fffffffu, 0, -0x7fffffff},
        {0, 0x80000000u, -0x7fffffff}, {0x80000000u, 0, 0x7fffffff},
    };
    for (const auto &c : cases) EXPECT_EQ(adas_time_diff(c.a, c.b), c.d) << c.a << " " << c.b;
}

TEST(AdasLdwHelpers, ModelsFromTwoPoints) {
    // A model gives a column from a row, x = b * y + c. The points (100, 50) and (120, 60) give b
    // = 20 / 10 = 2 and c = 100 - 2 * 50 = 0. Two points on one row have no such slope; the result
    // is then an upright line through the first.
    const struct {
        int32_t x1, y1, x2, y2;
        float b, c;
    } cases[] = {{100, 50, 100, 50, 0, 100}, {100, 50, 140, 50, 0, 100}, {100, 50, 120, 60, 2, 0}, {0, 0, -10, 40, -0.25f, 0}};
    for (const auto &c : cases) {
        // Filled with nines so that a coefficient the function forgets to write, such as the
        // quadratic one, shows up.
        adas_lane_model m{9, 9, 9, 0};
        adas_line_from_points(&m, c.x1, c.y1, c.x2, c.y2, 77);
        EXPECT_EQ(m.a, 0);
        EXPECT_FLOAT_EQ(m.b, c.b);
        EXPECT_FLOAT_EQ(m.c, c.c);
        EXPECT_EQ(m.flags, 77);
    }
}

TEST(AdasLdwHelpers, AFullHistoryShiftsOnlyForAModelThatMovedMoreThanTwoPercent) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_band_tracker *t = mod.bands();
        // With a width of 100 pixels one pixel is one percent, so the limit of two percent can be
        // read straight from moveBy. A move of exactly 2 does not count as more.
        for (int k = 0; k < 6; k++) t->band[k].width = 100;
        struct push_case {
            int count;      // entries in use before the push
            float moveBy;   // pixels at every band
            bool shifted;
        } const cases[] = {{32, 2, false}, {32, 3, true}, {31, 0, true}, {2, 0, true}, {32, 0, false}};
        for (const push_case &c : cases) {
            adas_lane_track tr;
            adas_track_init(&tr, 1, 500);
            EXPECT_EQ(tr.createdMs, tr.updatedMs);
            EXPECT_EQ(tr.history[31].timeMs, -1);
            // Each entry gets its own time, 100 for the newest down to 69, so the test can tell by
            // the time alone where an entry went.
            for (int i = 0; i < 32; i++) tr.history[i] = adas_history_entry{0, 0, 200, 5, 16, int32_t(100 - i)};
            tr.historyCount = c.count;
            tr.line.model = adas_lane_model{0, 0, 200 + c.moveBy, 9};
            mod.config()->curMs = 1234;
            // Entry 0 holds the present model and is overwritten on each push; the shift
            // afterwards only copies it to entry 1. The entry that was at 0, with time 100, is
            // therefore gone, and the one with time 99 moves from 1 to 2.
            adas_track_push_history(&tr, mod.config(), t);
            EXPECT_EQ(tr.history[0].timeMs, 1234);
            EXPECT_FLOAT_EQ(tr.history[0].c, 200 + c.moveBy);
            // Shifted: the new model is in entries 0 and 1, and the one before it third.
            EXPECT_EQ(tr.history[1].timeMs == 1234, c.shifted) << c.count << " " << c.moveBy;
            EXPECT_EQ(tr.history[2].timeMs == 99, c.shifted) << c.count << " " << c.moveBy;
            // The count grows with a shift and stops at the array's 32 entries: 2 becomes 3, while
            // 32 stays 32 even though the oldest entry falls out.
            EXPECT_EQ(tr.historyCount, std::min(32, c.count + (c.shifted ? 1 : 0)));
            EXPECT_TRUE(tr.flags & ADAS_TRACK_STALE);
        }
    }));
}

TEST(AdasLdwHelpers, ComparisonsWithoutBandsGiveZero) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_band_tracker *t = mod.bands();
        const adas_lane_model a{0, 0, 100, 1}, b{0, 0, 150, 1};
        float out = -1;
        adas_lane_model_mean_abs_diff(t, &a, &b, &out);
        EXPECT_GT(out, 0);
        // The count is changed in the module's own tracker, so the true value is kept here and put
        // back before the module is destroyed.
        const int n = t->bandCount;
        t->bandCount = 0;
        adas_lane_model_mean_abs_diff(t, &a, &b, &out);
        EXPECT_EQ(out, 0);
        // The offset needs two bands where the absolute difference needs one. The -1 set first
        // proves that the function wrote the zero and did not just return.
        t->bandCount = 1;
        out = -1;
        adas_lane_model_mean_offset(t, &a, &b, &out);
        EXPECT_EQ(out, 0);
        t->bandCount = n;
    }));
    EXPECT_NE(log_text().find("model difference over no band"), std::string::npos);
    EXPECT_NE(log_text().find("fewer than two bands"), std::string::npos);
}

TEST(AdasLdwCandidates, TheFansExcludedCorners) {
    int scored = 0;
    // The grid has 30 * 13 = 390 hypotheses. The two corners left out are i from 0 to 9 with j
    // from 9 to 12, which is 40, and i from 21 to 29 with j from 0 to 3, which is 36. The single
    // checks below sit on each side of those borders.
    for (int i = 0; i < 30; i++)
        for (int j = 0; j < 13; j++) scored += !adas_candidate_excluded(i, j);
    EXPECT_EQ(scored, 390 - 40 - 36);
    EXPECT_TRUE(adas_candidate_excluded(0, 9));
    EXPECT_TRUE(adas_candidate_excluded(9, 12));
    EXPECT_FALSE(adas_candidate_excluded(10, 12));
    EXPECT_FALSE(adas_candidate_excluded(0, 8));
    EXPECT_TRUE(adas_candidate_excluded(21, 3));
    EXPECT_FALSE(adas_candidate_excluded(20, 0));
    EXPECT_FALSE(adas_candidate_excluded(29, 4));
}

TEST(AdasLdwCandidates, ClustersMergeWithin29PercentOfTheLaneWidth) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_lane_candidates *s = mod.m->candidates;
        // The limits are whole pixels from the nearest and farthest bands: 201 gives 58 and 77
        // gives 22. Two best lines may lie twice that apart, 116 and 44 pixels, and still merge;
        // one pixel more at either end keeps the clusters separate.
        const int tN = mod.bands()->laneWidthPx[0] * 29 / 100, tF = mod.bands()->laneWidthPx[5] * 29 / 100;
        struct merge_case {
            int dNear, dFar;   // between the two clusters' best lines
            bool merged;
        } const cases[] = {{2 * tN, 2 * tF, true}, {2 * tN + 1, 2 * tF, false}, {2 * tN, 2 * tF + 1, false},
                           {60, 30, true}};
        for (const merge_case &c : cases) {
            s->count = 0;
            adas_candidates_add(s, 100, 200, 40, false);
            adas_candidates_add(s, 100 + c.dNear, 200 + c.dFar, 80, false);
            // Both lines must first stand as clusters of their own. Adding joins a line only to a
            // cluster whose ranges already hold it; bringing near clusters together is left to the
            // merge.
            ASSERT_EQ(s->count, 2) << c.dNear;
            adas_candidates_merge(s);
            // An absorbed cluster is marked by the score -1. The survivor keeps its slot but takes
            // the best line and score of the stronger one, here 80 from the second, and its ranges
            // grow to cover both.
            EXPECT_EQ(s->score[1] == -1, c.merged) << c.dNear << " " << c.dFar;
            if (c.merged) {
                EXPECT_EQ(s->score[0], 80);
                EXPECT_EQ(s->bestNear[0], 100 + c.dNear);
                EXPECT_EQ(s->nearMin[0], 100);
                EXPECT_EQ(s->farMax[0], 200 + c.dFar);
            }
        }
    }));
}

TEST(AdasLdwCandidates, WithFiveClustersALowerHypothesisIsDroppedAndAHigherOneReplacesTheLowest) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_lane_candidates *s = mod.m->candidates;
        s->count = 0;
        // Spaced 1000 apart, far beyond any tolerance, so none of the five joins another. The
        // scores rise from 50 to 90, which makes slot 0 the weakest.
        for (int i = 0; i < 5; i++) adas_candidates_add(s, 1000 * i, 1000 * i, 50 + 10 * i, false);
        ASSERT_EQ(s->count, 5);
        // 45 is below the lowest score, so it leaves the full table untouched. The 75 added next
        // beats 50 and takes over slot 0, although it is not the best of the table.
        adas_candidates_add(s, 7000, 7000, 45, false);
        EXPECT_EQ(s->count, 5);
        for (int i = 0; i < 5; i++) EXPECT_EQ(s->score[i], 50 + 10 * i);
        adas_candidates_add(s, 7000, 7000, 75, false);
        EXPECT_EQ(s->score[0], 75);
        EXPECT_EQ(s->bestNear[0], 7000);
        // A hypothesis inside a cluster's ranges joins it: a lower score keeps the best line.
        adas_candidates_add(s, 1001, 1001, 40, false);
        EXPECT_EQ(s->members[1], 2);
        EXPECT_EQ(s->bestNear[1], 1000);
        EXPECT_EQ(s->nearMax[1], 1001);
    }));
}

// ---- tracker ----

// A candidate line of the module's bands through x = x0 + slope (row - row0) with scores `score`.
adas_line line_at(const adas_band_tracker *t, float x0, float slope, uint16_t score) {
    adas_line l{};
    // Columns are cut to whole pixels, so the points can lie up to a pixel off the ideal line and
    // the fitted slope is close to the given one, not equal to it.
    for (int k = 0; k < t->bandCount; k++) {
        const int32_t row = t->bandCentreRow[k];
        l.point[k] = adas_line_point{int32_t(x0 + slope * float(row - t->bandCentreRow[0])), row, score};
    }
    // The model has to be fitted after all points are set; the tracker tests rely on points and
    // model belonging together.
    adas_line_fit(l.point, t->bandCount, &l);
    return l;
}

// One tracker frame at `ms` (100 ms after the previous) with these candidates.
void tracker_frame(module &mod, uint32_t ms, const std::vector<adas_line> &lines) {
    // Writes straight into the candidate stage's result, so the tracker runs without a picture or
    // a search. The callers pass at most five lines, the number of clusters the candidate stage
    // keeps.
    adas_lane_candidates *s = mod.m->candidates;
    s->count = int32_t(lines.size());
    for (size_t i = 0; i < lines.size(); i++) s->line[i] = lines[i];
    // The time a track gains in a frame comes from these two values, 100 ms here, so the callers
    // have to advance ms by 100 for the times to be consistent.
    mod.config()->prevMs = ms - 100;
    mod.config()->curMs = ms;
    adas_tracker_process(mod.m->tracker);
}

TEST(AdasLdwTracker, ATrackIsConfirmedAfter500MsAndRemoved1500MsAfterItsLastUpdate) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        const adas_line l = line_at(mod.bands(), 150, -1.2f, 100);
        adas_lane_tracker *tr = mod.m->tracker;
        uint32_t ms = 10000;
        for (int i = 1; i <= 6; i++) {
            // The first frame already counts its 100 ms, so the fifth reaches 500, which is not
            // yet more than the limit, and the sixth confirms the track with 600.
            tracker_frame(mod, ms += 100, {l});
            ASSERT_EQ(tr->trackCount, 1);
            EXPECT_EQ(tr->track[0].trackedMs, uint32_t(100 * i));
            EXPECT_EQ((tr->track[0].flags & ADAS_TRACK_CONFIRMED) != 0, i >= 6) << i;   // 600 > 500
        }
        EXPECT_NEAR(tr->track[0].line.point[0].x, 150, 1);
        const uint32_t last = ms;
        // The track survives a gap of exactly 1500 ms and goes in the next frame, at 1600. With
        // 100 ms steps this is the closest the test can get to the limit.
        while (ms < last + 1500) {
            tracker_frame(mod, ms += 100, {});
            EXPECT_EQ(tr->trackCount, 1) << ms - last;
        }
        tracker_frame(mod, ms += 100, {});
        EXPECT_EQ(tr->trackCount, 0);
    }));
}

TEST(AdasLdwTracker, WithEightTracksANewCandidateStartsNoneButUsesAnId) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_lane_tracker *tr = mod.m->tracker;
        std::vector<adas_line> eight;
        // 50 pixels apart and upright, so each line keeps its own track.
        for (int i = 0; i < 8; i++) eight.push_back(line_at(mod.bands(), 20.0f + 50 * i, 0, 100));
        // Five candidates a frame: eight tracks over two frames.
        tracker_frame(mod, 10100, {eight.begin(), eight.begin() + 5});
        tracker_frame(mod, 10200, {eight.begin() + 3, eight.end()});
        ASSERT_EQ(tr->trackCount, 8);
        EXPECT_EQ(tr->nextTrackId, 8);
        // The first line matches its track; the one at column 420 is new and finds no free slot.
        // Ids can therefore have gaps, and nobody may take nextTrackId for a number of tracks.
        tracker_frame(mod, 10300, {eight[0], line_at(mod.bands(), 420, 0, 100)});
        EXPECT_EQ(tr->trackCount, 8);
        EXPECT_EQ(tr->nextTrackId, 9);
    }));
}

TEST(AdasLdwTracker, OfTwoConvergingTracksTheYoungerIsMarkedAndGoneNextFrame) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_lane_tracker *tr = mod.m->tracker;
        // Half a lane width, about 100 pixels, separates the two lines at first, enough for two
        // tracks.
        const int lw = mod.bands()->laneWidthPx[0];
        tracker_frame(mod, 10100, {line_at(mod.bands(), 150, 0, 100)});
        tracker_frame(mod, 10200, {line_at(mod.bands(), 150, 0, 100), line_at(mod.bands(), 150 + lw * 0.5f, 0, 100)});
        ASSERT_EQ(tr->trackCount, 2);
        const int32_t olderId = tr->track[0].trackId;
        // The second track is pulled over onto the first's line in small steps.
        bool marked = false;
        uint32_t ms = 10200;
        for (int i = 1; i <= 20 && !marked; i++) {
            ms += 100;
            // About 10 pixels a frame, so the line stays close enough to its own track to keep
            // updating it. From the tenth step on it lies on the first line and is held there by
            // the lower limit of 150.
            const float x = 150 + lw * 0.5f * (1 - i / 10.0f);
            tracker_frame(mod, ms, {line_at(mod.bands(), 150, 0, 100), line_at(mod.bands(), std::max(150.0f, x), 0, 100)});
            // The count is checked first because the second slot is only meaningful while there
            // are two tracks. The loop ends at the first mark, so the removal can be watched in
            // the very next frame.
            if (tr->trackCount == 2 && (tr->track[1].flags & ADAS_TRACK_DUPLICATE)) marked = true;
            if (tr->trackCount == 2) {
                EXPECT_FALSE(tr->track[0].flags & ADAS_TRACK_DUPLICATE);
            }
        }
        ASSERT_TRUE(marked);
        tracker_frame(mod, ms + 100, {line_at(mod.bands(), 150, 0, 100)});
        ASSERT_EQ(tr->trackCount, 1);
        // The id, and not the slot, shows which track survived, since tracks may move up when one
        // is removed.
        EXPECT_EQ(tr->track[0].trackId, olderId);
    }));
}

TEST(AdasLdwTracker, PartitionAgreesWithAUnionFindOfTheEquivalence) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_lane_tracker *tr = mod.m->tracker;
        // A fixed seed, so a failing round can be repeated exactly.
        std::mt19937 rng(104);
        for (int round = 0; round < 40; round++) {
            // Alternates between a wide and a narrow threshold, so the rounds cover both large
            // classes and many small ones.
            tr->mergeThreshold = round % 2 ? 0.344f : 0.0688f;
            const int n = 2 + int(rng() % 12);
            std::vector<adas_line> lines;
            for (int i = 0; i < n; i++) {
                // Close columns and slopes from -0.5 to 0.5 make many lines borderline cases.
                // About a third get scores below 20, so weak lines are compared as well as strong
                // ones.
                adas_line l = line_at(mod.bands(), float(100 + rng() % 60), float(int(rng() % 5) - 2) / 4,
                                      uint16_t(rng() % 3 ? 40 + rng() % 60 : rng() % 20));
                // Shifts the points by up to 3 pixels after the fit, so that points and model no
                // longer agree exactly, as with measured lines.
                for (auto &p : l.point) p.x += int32_t(rng() % 7) - 3;
                lines.push_back(l);
            }
            CvSeq *seq = adascv::cvCreateSeq(0, 0, sizeof(adas_line), tr->storage);
            ASSERT_NE(seq, nullptr);
            for (const adas_line &l : lines) adascv::cvSeqPush(seq, &l);
            CvSeq *labels = nullptr;
            // Lines share a class when a chain of equivalent pairs links them, even if the two
            // ends are not equivalent themselves. The tracker is handed on as the comparison's
            // context, so the threshold set above must not change during the call.
            const int classes = adascv::cvSeqPartition(seq, tr->storage, &labels, adas_lines_equivalent, tr);
            ASSERT_GT(classes, 0);
            std::vector<int> parent(static_cast<size_t>(n));
            std::iota(parent.begin(), parent.end(), 0);
            // Finds a set's root and hooks each visited element directly to it. It is a
            // std::function because a lambda cannot call itself by name.
            std::function<int(int)> find = [&](int x) { return parent[size_t(x)] == x ? x : parent[size_t(x)] = find(parent[size_t(x)]); };
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++)
                    if (i != j && adas_lines_equivalent(&lines[size_t(i)], &lines[size_t(j)], tr)) parent[size_t(find(i))] = find(j);
            for (int i = 0; i < n; i++)
                for (int j = 0; j < n; j++) {
                    const int li = *static_cast<int *>(adascv::cvGetSeqElem(labels, i));
                    const int lj = *static_cast<int *>(adascv::cvGetSeqElem(labels, j));
                    // The partition numbers its classes in its own way and the roots are line
                    // indexes, so the two cannot be compared directly. Only whether a pair falls
                    // together is the same on both sides.
                    EXPECT_EQ(li == lj, find(i) == find(j)) << "round " << round << " " << i << " " << j;
                }
            // The sequence and its labels both live in this storage, so it may be cleared only
            // after the comparison; both pointers are dead from here on.
            adascv::cvClearMemStorage(tr->storage);
        }
    }));
}

TEST(AdasLdwTracker, ABandWithoutScoresKeepsTheTracksPoint) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_lane_tracker *tr = mod.m->tracker;
        adas_line first = line_at(mod.bands(), 150, 0, 100);
        // The track starts with a band that never had a score, so the next frame meets zero on
        // both sides. A score-weighted mean would then be 0 / 0, and the check for a finite slope
        // would catch it.
        first.point[2].score = 0;
        tracker_frame(mod, 10100, {first});
        ASSERT_EQ(tr->trackCount, 1);
        const int32_t x2 = tr->track[0].line.point[2].x;
        adas_line next = line_at(mod.bands(), 150, 0, 100);
        // Moved 40 pixels but without a score: if the tracker took this point over, the column
        // compared below would show it.
        next.point[2] = adas_line_point{x2 + 40, next.point[2].row, 0};
        tracker_frame(mod, 10200, {next});
        ASSERT_EQ(tr->trackCount, 1);
        EXPECT_EQ(tr->track[0].line.point[2].x, x2);
        EXPECT_EQ(tr->track[0].line.point[2].score, 0);
        EXPECT_TRUE(std::isfinite(tr->track[0].line.model.b));
    }));
}

// ---- departure decision ----

// A model whose mean offset from the own lane's centre over the near bands is about `f` lane widths.
adas_lane_model model_at(const module &mod, float f) {
    const adas_band_tracker *t = mod.bands();
    const adas_ref_line &c = mod.m->candidates->centreRef;
    // f is in lane widths, positive to the right, so the lane's own borders lie near -0.5 and 0.5.
    // With 0.1 the line is about 20 pixels right of the centre in band 0, where the lane is 201
    // wide, and fewer in the narrower bands above.
    auto x = [&](int k) { return c.slope * float(t->band[k].y) + c.intercept + f * float(t->laneWidthPx[k]); };
    const float y0 = float(t->band[0].y), y2 = float(t->band[2].y);
    // The line goes exactly through the wanted places in bands 0 and 2; in the bands between and
    // above it follows from these two.
    const float b = (x(0) - x(2)) / (y0 - y2);
    return adas_lane_model{0, b, x(0) - b * y0, 100};
}

// One departure frame at `now` with one confirmed track: now at `cur`, and `agoMs` before at `was`.
void departure_track(module &mod, float cur, float was, uint32_t agoMs, uint32_t now, uint32_t trackedMs = 1500,
                     bool stale = false) {
    adas_lane_tracker *tr = mod.m->tracker;
    tr->trackCount = 1;
    adas_lane_track &t = tr->track[0];
    // The init below resets the track, but the per-side warning times must last from one call to
    // the next, otherwise the four-second hold of a side could not be tested across frames.
    const uint32_t lw = t.leftWarnMs, rw = t.rightWarnMs;
    adas_track_init(&t, 0, now - 3000);
    t.leftWarnMs = lw;
    t.rightWarnMs = rw;
    t.flags = ADAS_TRACK_CONFIRMED | (stale ? ADAS_TRACK_STALE : 0);
    t.trackedMs = trackedMs;
    t.line.model = model_at(mod, cur);
    const adas_lane_model h = model_at(mod, was);
    // Entry 0 is the present position and entry 1 the older one, the order adas_track_push_history
    // leaves. The decision compares the two, so cur and was together set the movement.
    t.history[0] = adas_history_entry{t.line.model.a, t.line.model.b, t.line.model.c, 100, 1, int32_t(now)};
    t.history[1] = adas_history_entry{h.a, h.b, h.c, 100, 1, int32_t(now - agoMs)};
    t.historyCount = 2;
    mod.config()->prevMs = now - 100;
    mod.config()->curMs = now;
    adas_departure_process(mod.m->departure);
}

TEST(AdasLdwDeparture, ARightBorderMovingToTheMiddleIsARightDeparture) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_ldw_set_percentages(mod.m, 50, 25);
        adas_ldw_departure *d = mod.m->departure;
        const adas_lane_track &t = mod.m->tracker->track[0];
        // f values are lane widths from the centre, and status 5 is a right departure, 4 a left
        // one. historyAfter shows whether the history was cut to one entry, which happens even
        // where the side's hold suppresses the status.
        struct decision_case {
            const char *what;
            float cur, was;
            uint32_t agoMs, now;
            uint8_t status;
            int historyAfter;
        } const cases[] = {
            {"0.4 two seconds ago, 0.1 now", 0.1f, 0.4f, 2000, 100000, 5, 1},
            // 1500 ms after the stage's departure: nothing, the track untouched
            {"again within 2 s of the stage's departure", 0.1f, 0.4f, 1000, 101500, 0, 2},
            // 3 s later: the stage allows it, the track's right side does not, its history is cut
            {"right side held for 4 s", 0.1f, 0.45f, 500, 103000, 0, 1},
            {"left, mirrored", -0.1f, -0.45f, 2000, 130000, 4, 1},
            {"a history entry 5 s old", 0.1f, 0.4f, 5000, 160000, 0, 2},
            {"moved too little", 0.1f, 0.3f, 2000, 190000, 0, 2},
            {"still far from the middle", 0.35f, 0.5f, 2000, 220000, 0, 2},
            {"a history entry beyond 1.2 times the right border", 0.1f, 0.7f, 2000, 250000, 0, 2},
        };
        // The order of the cases matters, as they share one module: the second and third need the
        // departure of the first. From the fourth on they are 30 s apart, so no earlier hold-off
        // or lowered sensitivity reaches them. The last one starts at 0.7, beyond 1.2 * 0.5 = 0.6.
        for (const decision_case &c : cases) {
            departure_track(mod, c.cur, c.was, c.agoMs, c.now);
            EXPECT_EQ(d->status, c.status) << c.what;
            EXPECT_EQ(t.historyCount, c.historyAfter) << c.what;
            EXPECT_EQ(d->lanesFound, 1);
            EXPECT_EQ(c.cur > 0 ? d->rightTrack : d->leftTrack, &t) << c.what;
        }
        // A track updated for a second or less, or not in this frame, raises nothing but is still chosen.
        const struct {
            uint32_t trackedMs;
            bool stale;
            uint8_t status;
        } gates[] = {{1000, false, 0}, {1001, false, 5}, {1500, true, 0}};
        uint32_t now = 300000;
        for (const auto &g : gates) {
            // Clears the track's own holds, so only the gate under test decides. The limit is
            // strict: 1000 ms of tracking is not enough and 1001 is.
            mod.m->tracker->track[0].leftWarnMs = mod.m->tracker->track[0].rightWarnMs = 0;
            departure_track(mod, 0.1f, 0.4f, 2000, now += 30000, g.trackedMs, g.stale);
            EXPECT_EQ(d->status, g.status) << g.trackedMs << " " << g.stale;
            EXPECT_EQ(d->rightTrack, &t);
        }
    }));
}

TEST(AdasLdwDeparture, TheSensitivityDropsBy15AfterADepartureAndClimbsBackOver10Seconds) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_ldw_departure *d = mod.m->departure;
        EXPECT_EQ(d->sensitivity, 12);
        departure_track(mod, 0.1f, 0.45f, 2000, 100000);
        ASSERT_EQ(d->status, 5);
        EXPECT_EQ(d->sensitivity, -3);
        // Without tracks no second departure can disturb the climb; the stage still has to run
        // each time, since it updates the sensitivity.
        mod.m->tracker->trackCount = 0;
        // The 15 points return in proportion to the time and the result is cut to a whole number:
        // after 5000 ms -3 + 7.5 gives 4, after 9999 ms it is still 11, and the full 12 is back
        // only at 10000.
        const struct {
            uint32_t after;
            int32_t sensitivity;
        } steps[] = {{5000, 4}, {9999, 11}, {10000, 12}};
        for (const auto &s : steps) {
            mod.config()->curMs = 100000 + s.after;
            adas_departure_process(d);
            EXPECT_EQ(d->sensitivity, s.sensitivity) << s.after;
            EXPECT_EQ(d->lanesFound, 0);
            EXPECT_EQ(d->leftTrack, nullptr);
            EXPECT_EQ(d->rightTrack, nullptr);
        }
    }));
}

// ---- the module's own checks ----

TEST(AdasLdwModule, AColourFrameNeedsThreeBytesAPixel) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene, 0);
        const int w = road_scene.w, h = road_scene.h;
        struct plane_case {
            int pitch;
            int size;
            int rc;
        } const cases[] = {{w, w * h, 0}, {3 * w - 1, (3 * w - 1) * h, 0}, {3 * w, 3 * w * h - 1, 0},
                           {3 * w, 3 * w * h, 1}, {3 * w + 8, (3 * w + 8) * (h - 1) + 3 * w, 1}};
        // Sized for the largest pitch, so the buffer covers each case whatever size the plane
        // claims.
        std::vector<uint8_t> bytes(size_t(3 * w + 8) * h, 90);
        for (const plane_case &c : cases) {
            ivAdas_Plane luma{bytes.data(), c.size, w, h, c.pitch};
            ivAdas_VideoData v{1000, &luma, nullptr};
            uint8_t status = 9;
            EXPECT_EQ(adas_ldw_process(mod.m, &v, &status), c.rc) << c.pitch << " " << c.size;
        }
    }));
    // 1296 is three bytes for each of the 432 pixels of a row. The log is read after the task has
    // ended.
    EXPECT_NE(log_text().find("needs a pitch of 1296"), std::string::npos);
}

TEST(AdasLdwModule, GetLanesGivesPointsFromTheTopBandDown) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        adas_ldw_departure *d = mod.m->departure;
        adas_lane_track left{}, right{};
        // Simple slopes make the expected columns easy to work out: the left line is x = 300 - y
        // and the right one x = 100 + y. At a top row of 122 the left column is 178, or 41.2 % of
        // the width.
        left.line.model = adas_lane_model{0, -1, 300, 1};
        right.line.model = adas_lane_model{0, 1, 100, 1};
        d->leftTrack = &left;
        d->rightTrack = &right;
        uint8_t lv = 9, rv = 9;
        ivAdas_PointPercent l[3], r[3];
        d->lanesFound = 0;
        // Having no lanes is a success with both flags cleared, although tracks are set; the flags
        // start at 9 to show that they are really written.
        EXPECT_EQ(adas_ldw_get_lanes(mod.m, 2, &lv, l, &rv, r), 1);
        EXPECT_EQ(lv + rv, 0);
        d->lanesFound = 1;
        const adas_band_tracker *t = mod.bands();
        // The points run from the top edge of the highest band to the lower edge of the nearest
        // one. A single point is the top one, and three points put the middle one halfway between
        // the rows.
        const float top = float(t->band[5].y), bottom = float(t->band[0].y + t->band[0].height);
        EXPECT_EQ(adas_ldw_get_lanes(mod.m, 1, &lv, l, &rv, r), 1);
        EXPECT_EQ(lv, 1);
        EXPECT_FLOAT_EQ(l[0].y, top * 100 / 240);
        EXPECT_FLOAT_EQ(l[0].x, (300 - top) * 100 / 432);
        EXPECT_EQ(adas_ldw_get_lanes(mod.m, 3, &lv, l, &rv, r), 1);
        EXPECT_FLOAT_EQ(r[2].y, bottom * 100 / 240);
        EXPECT_FLOAT_EQ(r[2].x, (100 + bottom) * 100 / 432);
        EXPECT_FLOAT_EQ(r[1].y, (top + bottom) / 2 * 100 / 240);
        // Any caller that ignores the error code still gets cleared flags, and so no stale lanes.
        mod.config()->state = 1;
        EXPECT_EQ(adas_ldw_get_lanes(mod.m, 2, &lv, l, &rv, r), -6);
        EXPECT_EQ(lv + rv, 0);
        // The tracks are locals that end before the module does, so the stage must not keep
        // pointing at them.
        d->leftTrack = d->rightTrack = nullptr;
    }));
}

TEST(AdasLdwModule, AClockGoingBackRestartsTheFrameTimes) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        ldwroad::road r;
        std::vector<uint8_t> bytes(size_t(r.width) * r.height, 90);
        ivAdas_Plane luma{bytes.data(), int32_t(bytes.size()), r.width, r.height, r.width};
        const uint32_t times[] = {5000, 5100, 4000, 4100};
        // The first frame has no predecessor and takes its own time, an interval of zero. The step
        // back from 5100 to 4000 is handled as a new first frame, so no negative interval reaches
        // the stages.
        const uint32_t prev[] = {5000, 5000, 4000, 4000};
        for (int i = 0; i < 4; i++) {
            ivAdas_VideoData v{times[i], &luma, nullptr};
            uint8_t status;
            ASSERT_EQ(adas_ldw_process(mod.m, &v, &status), 1);
            EXPECT_EQ(mod.config()->prevMs, prev[i]) << i;
            EXPECT_EQ(mod.config()->curMs, times[i]) << i;
        }
    }));
}

TEST(AdasLdwModule, ANewSceneWithoutMemoryKeepsTheOldStages) {
    ASSERT_TRUE(in_task([] {
        module mod(road_scene);
        const adas_band_tracker *before = mod.bands();
        const float sky = mod.config()->skyPercent;
        // Fails the first, second and third allocation in turn, so the new scene breaks off at a
        // different point each time. In each case nothing of the old set may have been replaced
        // yet.
        for (uint32_t k = 1; k <= 3; k++) {
            fail_allocation(k);
            EXPECT_EQ(adas_ldw_set_geometry(mod.m, 30, 70, 50), 0) << k;
            fail_allocation(0);
            EXPECT_EQ(mod.bands(), before);
            // The departure stage keeps its own pointer to the bands. It must follow the module's,
            // or it would go on reading a tracker that has been replaced.
            EXPECT_EQ(mod.m->departure->bands, before);
        }
        EXPECT_EQ(mod.config()->skyPercent, sky);   // the old scene, which the old stages were made for
        // Proves that the kept stages still work together, not only that the pointers are
        // unchanged.
        run_road(mod, ldwroad::road{}, 2);
        EXPECT_EQ(adas_ldw_set_geometry(mod.m, 40, 73.4f, 50), 1);
        EXPECT_NE(mod.m->departure->bands, nullptr);
        EXPECT_EQ(mod.m->departure->bands, mod.bands());
    }));
}

}  // namespace
