// The geometry and tracking helpers as tables: rectangle overlap, segment boxes, sorting,
// duplicate suppression, overlap pruning, the block matcher's cells and the box tracker.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adas_fixture.h"
#include "fcw/fcw_int.h"

using namespace adastest;
using namespace adascv;

namespace {

adas_vehicle_track rec(int32_t id, adas_rect box, int32_t rowPercent = 50) {
    adas_vehicle_track t{};
    t.vehicleId = id;
    t.box = box;
    t.rowPercent = rowPercent;
    return t;
}

std::vector<int32_t> ids(const adas_vehicle_track *r, int32_t n) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < n; i++) v.push_back(r[i].vehicleId);
    return v;
}

bool same(const adas_rect &a, const adas_rect &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(FcwHelpers, RectangleOverlap) {
    struct overlap_case {
        adas_rect a, b;
        int32_t area;
    } const cases[] = {
        {{0, 0, 10, 10}, {10, 0, 10, 10}, 0},   // sharing the right edge
        {{0, 0, 10, 10}, {0, 10, 10, 10}, 0},   // sharing the bottom edge
        {{0, 0, 10, 10}, {10, 10, 5, 5}, 0},    // a corner
        {{0, 0, 10, 10}, {9, 9, 5, 5}, 1},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, 20},     // inside
        {{5, 5, 10, 10}, {0, 0, 10, 10}, 25},
        {{0, 0, 10, 10}, {20, 20, 5, 5}, 0},
    };
    for (const overlap_case &c : cases) {
        EXPECT_EQ(adas_rect_overlap(c.a, c.b), c.area);
        EXPECT_EQ(adas_rect_overlap(c.b, c.a), c.area);
    }
    adas_rect r;
    const adas_fcw_point quad[4] = {{10, 50}, {30, 20}, {30, 20}, {60, 50}};
    adas_quad_bounds(&r, quad);
    EXPECT_TRUE(same(r, adas_rect{10, 20, 50, 30}));
    adas_img_segment s;
    adas_segment_make(&s, adas_fcw_point{-7, 10}, adas_fcw_point{4, 13});
    EXPECT_EQ(s.mid.x, -1);   // toward zero
    EXPECT_EQ(s.mid.y, 11);
    EXPECT_EQ(s.width, 11);
    EXPECT_EQ(s.count, 1);
}

TEST(FcwHelpers, SegmentBoxes) {
    ASSERT_TRUE(in_task([] {
        adas_fcw *fcw = adas_fcw_create(432, 240);
        ASSERT_NE(fcw, nullptr);
        fcw->roi = adas_rect{50, 100, 300, 130};   // bottom row 230
        struct box_case {
            int32_t x1, y1, x2, y2;
            adas_rect above, below;
        } const cases[] = {
            // 98 = 100 - 2, width 24, height 19 at top 181, made even: 180 and 20; below from 205 (204).
            {100, 200, 120, 200, {98, 180, 24, 20}, {98, 204, 24, 21}},
            {120, 200, 100, 198, {98, 180, 24, 20}, {98, 204, 24, 21}},
            // Near the region's bottom: the box below is cut to end one row above it.
            {100, 210, 120, 210, {98, 190, 24, 20}, {98, 214, 24, 15}},
            {100, 222, 120, 222, {98, 202, 24, 20}, {98, 226, 24, 6}},
            // Near the top: the box above starts at row 0 and is shorter.
            {100, 10, 120, 10, {98, 0, 24, 10}, {98, 14, 24, 11}},
            // At the right edge: the width reaches the image's edge (397 made even: 396, 36).
            {400, 150, 430, 150, {396, 122, 36, 28}, {396, 154, 36, 29}},
            {0, 150, 20, 150, {0, 130, 24, 20}, {0, 154, 24, 21}},
        };
        for (const box_case &c : cases) {
            adas_rect a{}, b{};
            adas_fcw_segment_boxes(fcw, c.x1, c.y1, c.x2, c.y2, &a, &b);
            const int row = int(&c - cases);
            EXPECT_TRUE(same(a, c.above)) << row << ": " << a.x << "," << a.y << "," << a.width << "," << a.height;
            EXPECT_TRUE(same(b, c.below)) << row << ": " << b.x << "," << b.y << "," << b.width << "," << b.height;
        }
        adas_fcw_destroy(&fcw);
        EXPECT_EQ(fcw, nullptr);
    }));
}

TEST(FcwHelpers, SortSuppressAndPrune) {
    // Sorting: largest bottom first, equal bottoms in their order.
    adas_vehicle_track r[] = {rec(1, {0, 10, 5, 10}), rec(2, {0, 30, 5, 5}), rec(3, {0, 15, 5, 5}),
                              rec(4, {0, 25, 5, 10}), rec(5, {0, 0, 5, 20})};
    adas_fcw_sort_by_bottom(r, 5);
    EXPECT_EQ(ids(r, 5), (std::vector<int32_t>{2, 4, 1, 3, 5}));

    // Suppression: a later record within 9 % of rowPercent + 1 rows of A's bottom and nearer than
    // half A's width to its centre goes (the last record moves into its place).
    struct suppress_case {
        std::vector<adas_vehicle_track> in;
        std::vector<int32_t> out;
    } const cases[] = {
        // A at bottom 100, centre 120, width 40, tolerance 9 x 50 / 100 + 1 = 5.
        {{rec(1, {100, 60, 40, 40}), rec(2, {105, 65, 40, 34}), rec(3, {200, 60, 40, 40})}, {1, 3}},
        {{rec(1, {100, 60, 40, 40}), rec(2, {105, 65, 40, 30})}, {1}},      // 5 rows up: 95 >= 95
        {{rec(1, {100, 60, 40, 40}), rec(2, {105, 65, 40, 29})}, {1, 2}},   // 6 rows up: stops
        {{rec(1, {100, 60, 40, 40}), rec(2, {139, 60, 40, 40})}, {1, 2}},   // centres 39 apart
        {{rec(1, {100, 60, 40, 40}), rec(2, {119, 60, 40, 40})}, {1}},      // 19 < 20
        {{rec(1, {100, 60, 40, 40}), rec(2, {120, 60, 40, 40})}, {1, 2}},   // 20 is not below 20
        // The last record moved in is examined too.
        {{rec(1, {100, 60, 40, 40}), rec(2, {110, 60, 40, 40}), rec(3, {300, 60, 10, 39}), rec(4, {95, 60, 40, 39})},
         {1, 3}},
    };
    for (const suppress_case &c : cases) {
        std::vector<adas_vehicle_track> v = c.in;
        int32_t n = int32_t(v.size());
        adas_fcw_suppress_duplicates(v.data(), &n);
        EXPECT_EQ(ids(v.data(), n), c.out) << int(&c - cases);
    }

    ASSERT_TRUE(in_task([] {
        adas_fcw *fcw = adas_fcw_create(432, 240);
        ASSERT_NE(fcw, nullptr);
        // Hypotheses overlapping a track by more than 40 % of either area go.
        fcw->vehicles[0] = rec(100, {100, 100, 40, 40});
        fcw->vehicles[1] = rec(101, {300, 100, 40, 40});
        fcw->vehicleCount = 2;
        const adas_vehicle_track hyps[] = {
            rec(1, {110, 110, 40, 40}),   // 900 of 1600: goes
            rec(2, {130, 100, 40, 40}),   // 400 of 1600 = 0.25: stays
            rec(3, {105, 105, 10, 10}),   // all of its own area: goes
            rec(4, {200, 100, 20, 20}),   // apart: stays
            rec(5, {210, 100, 20, 20}),   // half of 4: the pair pass drops one of equal area (i)
        };
        std::memcpy(fcw->hypotheses, hyps, sizeof hyps);
        fcw->hypothesisCount = 5;
        adas_fcw_prune_overlaps(fcw);
        // 1 goes (5 moves in), 3 goes (4 moves in); then 5 (now at 0) and 4 overlap by half:
        // equal areas, so record i goes.
        EXPECT_EQ(ids(fcw->hypotheses, fcw->hypothesisCount), (std::vector<int32_t>{4, 2}));
        EXPECT_EQ(ids(fcw->vehicles, fcw->vehicleCount), (std::vector<int32_t>{100, 101}));
        // Among the tracks, the smaller of an overlapping pair goes.
        fcw->vehicles[2] = rec(102, {305, 105, 20, 20});
        fcw->vehicleCount = 3;
        fcw->hypothesisCount = 0;
        adas_fcw_prune_overlaps(fcw);
        EXPECT_EQ(ids(fcw->vehicles, fcw->vehicleCount), (std::vector<int32_t>{100, 101}));
        adas_fcw_destroy(&fcw);
    }));
}

// A one-channel image filled from a function of (x, y).
template <class F>
IplImage *image_of(int w, int h, F f) {
    IplImage *img = cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 1);
    if (!img) return nullptr;
    uint8_t *d = nullptr;
    int step = 0;
    cvGetRawData(img, &d, &step, nullptr);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) d[y * step + x] = uint8_t(f(x, y));
    return img;
}

TEST(FcwHelpers, BlockMatchCells) {
    ASSERT_TRUE(in_task([] {
        // A bright 2-column block at columns 14-15 of a dark search area; the template has it in
        // its last two columns (6 and 7 of 8). Height 6 uses 2 x 2 cells of 4 columns, which see
        // the block: found at (8, 3). Height 7 uses 3 x 3 cells of 2 columns, which cover only
        // columns 0 to 5 of the template: it looks all dark and matches at once, at (0, 0).
        for (int h : {6, 7}) {
            IplImage *s = image_of(20, 14, [&](int x, int y) { return x >= 14 && x <= 15 && y >= 3 && y < 3 + h ? 200 : 10; });
            IplImage *t = image_of(8, h, [](int x, int) { return x >= 6 ? 200 : 10; });
            ASSERT_TRUE(s && t);
            adas_fcw_point off{-1, -1};
            EXPECT_EQ(adas_block_match(s, t, &off), 1);
            if (h == 6) {
                EXPECT_EQ(off.x, 8);
                EXPECT_EQ(off.y, 3);
            } else {
                EXPECT_EQ(off.x, 0);
                EXPECT_EQ(off.y, 0);
            }
            cvReleaseImage(&s);
            cvReleaseImage(&t);
        }
        // A search area no larger than the template: (0, 0).
        IplImage *s = image_of(8, 8, [](int x, int) { return x * 20; });
        IplImage *t = image_of(8, 6, [](int x, int) { return x * 20; });
        adas_fcw_point off{-1, -1};
        EXPECT_EQ(adas_block_match(s, t, &off), 1);
        EXPECT_EQ(off.x, 0);
        EXPECT_EQ(off.y, 0);
        cvReleaseImage(&s);
        cvReleaseImage(&t);
    }));
}

// Draws a textured block (mean 70) with its top-left corner at (bx, by) on a background of the
// same mean, brightness scaled by gain10 / 10.
void draw(IplImage *img, int bx, int by, int gain10) {
    uint8_t *d = nullptr;
    int step = 0;
    CvSize sz{};
    cvGetRawData(img, &d, &step, &sz);
    for (int y = 0; y < sz.height; y++)
        for (int x = 0; x < sz.width; x++) {
            const int u = x - bx, v = y - by;
            const bool in = u >= 0 && u < 30 && v >= 0 && v < 20;
            const int base = in ? 40 + ((u / 5 + v / 4) % 2) * 60 : 70;
            d[y * step + x] = uint8_t(base * gain10 / 10);
        }
}

TEST(FcwHelpers, RefineBoxFollowsTheBlockUnlessTheBrightnessChanges) {
    ASSERT_TRUE(in_task([] {
        adas_fcw *fcw = adas_fcw_create(432, 240);
        ASSERT_NE(fcw, nullptr);
        fcw->motionScale = 3;   // 10 frames a second: margins of 15 % of the box
        struct track_case {
            int dx, dy;
            int gain10;
            int check;
            int wantX, wantY;
        } const cases[] = {
            {0, 0, 10, 1, 200, 100},
            {2, 3, 10, 1, 202, 103},
            {-3, -2, 10, 0, 197, 98},
            {2, 3, 12, 1, 202, 103},   // 20 % brighter: followed
            {2, 3, 13, 1, 200, 100},   // 30 % brighter: not moved
        };
        for (const track_case &c : cases) {
            draw(fcw->prevGrey, 200, 100, 10);
            draw(fcw->greyFrame, 200 + c.dx, 100 + c.dy, c.gain10);
            adas_rect r{};
            ASSERT_EQ(adas_fcw_refine_box(fcw, 200, 100, 30, 20, &r, c.check), 1);
            EXPECT_EQ(r.x, c.wantX) << int(&c - cases);
            EXPECT_EQ(r.y, c.wantY) << int(&c - cases);
            EXPECT_EQ(r.width, 30);
            EXPECT_EQ(r.height, 20);
        }
        adas_rect r{};
        EXPECT_EQ(adas_fcw_refine_box(fcw, 420, 100, 30, 20, &r, 1), -1) << "past the right edge";
        EXPECT_EQ(adas_fcw_refine_box(fcw, 10, 10, 0, 20, &r, 1), -1) << "no width";
        // No memory for the images: -1.
        fail_allocation(1, true);
        EXPECT_EQ(adas_fcw_refine_box(fcw, 200, 100, 30, 20, &r, 1), -1);
        fail_allocation(0);
        adas_fcw_destroy(&fcw);
    }));
}

}  // namespace
