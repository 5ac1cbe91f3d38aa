// The vehicle detection: contrast map and tables, vertical edges and shadow-edge candidates,
// segment tracks, hypotheses, the parameter sets, the darkening gate and the vehicle tracks, day
// and night, on roads drawn with OpenCV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "testsupport/tool_judge.h"

#include "adas_fixture.h"
#include "fcw/fcw_int.h"
#include "fcw_drive.h"
#include "fcw_paint.h"

using namespace adastest;
using namespace fcwtest;
using namespace adascv;

namespace {

// Reading stops at the end of the line or at the first token that is not a number. A line with
// stray text therefore gives a shorter list, which the size checks of the table test turn into a
// failure.
std::vector<long> numbers(const std::string &line) {
    std::vector<long> v;
    std::istringstream in(line);
    for (long x; in >> x;) v.push_back(x);
    return v;
}

// Rows in the image lie step bytes apart, which can be more than the width, so each row is copied
// by itself into a tightly packed result. The image must have one 8-bit channel and the rectangle
// must lie inside it.
std::vector<uint8_t> pixels(const IplImage *img, int x, int y, int w, int h) {
    uint8_t *d = nullptr;
    int step = 0;
    cvGetRawData(img, &d, &step, nullptr);
    std::vector<uint8_t> out;
    for (int r = y; r < y + h; r++) out.insert(out.end(), d + r * step + x, d + r * step + x + w);
    return out;
}

// The counterpart of pixels: src holds w * h bytes without gaps, and each row goes to its place in
// the wider image. Pixels around the rectangle keep their values, which the contrast test relies
// on.
void put_pixels(IplImage *img, const std::vector<uint8_t> &src, int x, int y, int w, int h) {
    uint8_t *d = nullptr;
    int step = 0;
    cvGetRawData(img, &d, &step, nullptr);
    for (int r = 0; r < h; r++) std::memcpy(d + (y + r) * step + x, &src[size_t(r * w)], size_t(w));
}

// A module over a painted road with its default lanes taken, the real detection on.
struct bench {
    // Declared before the drive, so it is constructed first and destroyed last. The real detection
    // is thus on for the whole life of the module in d.
    truth_off real;
    painted_road p;
    drive d;
    // When the module could not be created, d.fcw stays null and the tests check for it. The
    // geometry is updated right after the lanes are copied, because many tests call single
    // detection steps and never go through adas_fcw_set_lanes.
    explicit bench(const painted_road &pr) : p(pr), d(pr.r) {
        if (!d.fcw) return;
        d.fcw->lanes = d.fcw->defaultLanes;
        adas_fcw_update_geometry(d.fcw);
    }
    // Paints the road into the module's grey frame (through the frame intake).
    void load() {
        // Only the intake runs here. Without the lanes call the frame is not evaluated, so a test
        // can run one detection step on greyFrame and look at its lists.
        p.paint(d.pic.bytes.data(), d.pic.luma.pitch);
        d.ms += d.periodMs;
        adas_fcw_process_frame(d.fcw, d.pic.at(d.ms));
    }
    // One frame through the module's driver with its GPS sample.
    int step() {
        // The order is picture, GPS, lanes. The lanes call comes last and its return value stands
        // for the whole frame: the allocation test expects -1 from it when an allocation failed,
        // and 0 or more otherwise.
        p.paint(d.pic.bytes.data(), d.pic.luma.pitch);
        d.ms += d.periodMs;
        adas_fcw_process_frame(d.fcw, d.pic.at(d.ms));
        if (d.gps) adas_fcw_set_gps(d.fcw, d.speedKmh, d.heading);
        return adas_fcw_set_lanes(d.fcw, 0, nullptr, nullptr);
    }
};

// The result is an area in pixels, so callers can set it against a box's width times height.
int32_t overlap_of(const adas_rect &a, const int32_t b[4]) { return adas_rect_overlap(a, adas_rect{b[0], b[1], b[2], b[3]}); }

TEST(FcwContrast, TablesEqualANumpyComputation) {
    // The script prints two lines, one for each table. Standard error is merged in, so a Python
    // failure shows its message in the assertion below.
    const auto [rc, text] = testsupport::tool_output("/usr/bin/python3 " ZQ4_FCW_TEST_DIR "/fcw_reference.py tables 2>&1");
    ASSERT_EQ(rc, 0) << text;
    std::istringstream lines(text);
    std::string l1, l2;
    std::getline(lines, l1);
    std::getline(lines, l2);
    const std::vector<long> t1 = numbers(l1), t2 = numbers(l2);
    ASSERT_EQ(t1.size(), 256u);
    ASSERT_EQ(t2.size(), 2049u);
    adas_contrast_tables_init();
    // These are assertions and not expectations, so a wrong table stops at its first differing
    // entry instead of printing up to 2049 failures.
    for (size_t i = 0; i < t1.size(); i++) ASSERT_EQ(adas_contrast_t1[i], t1[i]) << i;
    for (size_t i = 0; i < t2.size(); i++) ASSERT_EQ(adas_contrast_t2[i], t2[i]) << i;
}

// Each picture goes to the Python script through a file. The script writes the expected map to a
// second file and prints the expected next gain, and the module then has to give the same bytes
// and the same gain from the same start.
TEST(FcwContrast, MapAndGainEqualANumpyReferenceOnATableOfFrames) {
    const testsupport::temp_dir dir("fcw_contrast_");
    struct frame_case {
        const char *what;
        int w, h;
        int16_t gain;
        int kind;   // 0 uniform, 1 noise, 2 one faint dot, 3 stripes, 4 ramp
    } const cases[] = {
        {"uniform", 64, 40, 40, 0},        {"noise", 80, 50, 40, 1},       {"noise, strong gain", 80, 50, 1000, 1},
        {"one faint dot", 120, 90, 40, 2}, {"stripes", 33, 17, 40, 3},     {"ramp", 50, 30, 32767, 4},
        {"thin", 5, 5, 40, 1},             {"narrower than a window", 4, 9, 40, 1},
    };
    for (const frame_case &c : cases) {
        // The seed depends on width and kind only, so both 80 x 50 noise cases draw the same
        // picture (seed 2481) and differ in the gain alone, 40 against 1000.
        std::mt19937 rng(uint32_t(c.w * 31 + c.kind));
        std::vector<uint8_t> img(size_t(c.w * c.h), 110);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                uint8_t &p = img[size_t(y * c.w + x)];
                if (c.kind == 1) p = uint8_t(rng());
                // Stripes are three pixels wide: columns 0 to 2 at 20, columns 3 to 5 at 200, and
                // so on.
                if (c.kind == 3) p = (x / 3) % 2 ? 200 : 20;
                // At the ramp's width of 50 the last column is 245, so the values rise across the
                // row without wrapping around.
                if (c.kind == 4) p = uint8_t(x * 5);
            }
        if (c.kind == 2) img[size_t((c.h / 2) * c.w + c.w / 2)] = 111;   // near-zero contrast
        const std::string in = dir / "img", out = dir / "map";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(img.data()), std::streamsize(img.size()));
        std::ostringstream cmd;
        cmd << "/usr/bin/python3 " ZQ4_FCW_TEST_DIR "/fcw_reference.py contrast " << in << " " << c.w << " " << c.h << " "
            << c.gain << " " << out << " 2>&1";
        const auto [rc, text] = testsupport::tool_output(cmd.str());
        ASSERT_EQ(rc, 0) << text;
        const long wantGain = std::atol(text.c_str());
        std::ifstream f(out, std::ios::binary);
        // The extra parentheses around the first argument keep this line from being parsed as a
        // function declaration.
        const std::vector<uint8_t> want((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(in_task([&] {
            // The rectangle sits inside larger images at (3, 2): the pixels around it stay.
            IplImage *grey = cvCreateImage(cvSize(c.w + 6, c.h + 4), IPL_DEPTH_8U, 1);
            IplImage *map = cvCreateImage(cvSize(c.w + 6, c.h + 4), IPL_DEPTH_8U, 1);
            ASSERT_TRUE(grey && map);
            adas_contrast_tables_init();
            // The map has to start at zero, because the check on the pixels outside the rectangle
            // compares sums and counts the border as nothing.
            cvSetZero(map);
            put_pixels(grey, img, 3, 2, c.w, c.h);
            // The gain is passed by address: it goes in as the gain for this frame and comes back
            // as the one for the next. A copy is needed since the table of cases is const.
            int16_t gain = c.gain;
            adas_contrast_map(grey, map, 3, 2, c.w, c.h, &gain);
            EXPECT_EQ(gain, wantGain) << c.what;
            EXPECT_TRUE(pixels(map, 3, 2, c.w, c.h) == want) << c.what;
            // With the inside already compared byte for byte, a non-zero byte in the border can
            // only make the sum over the whole map larger than the sum of the wanted rectangle.
            const std::vector<uint8_t> all = pixels(map, 0, 0, c.w + 6, c.h + 4);
            long outside = 0;
            for (uint8_t b : all) outside += b;
            long inside = 0;
            for (uint8_t b : want) inside += b;
            EXPECT_EQ(outside, inside) << c.what << ": pixels outside the rectangle written";
            cvReleaseImage(&grey);
            cvReleaseImage(&map);
        }));
    }
    // The gain from the summed response: exact zero takes the floor of q, a tiny mean is held at
    // int16's largest value, a large one at 1.
    EXPECT_EQ(adas_contrast_next_gain(0, 1000), 1000);
    // The sum counts in units of 1/2048: 41 over 1000 pixels is a mean of 0.00002, and 2048000
    // over 1000 pixels is a mean of 1. In the last case below, 2^31 over 2^21 pixels is 1024
    // units, or 0.5.
    EXPECT_EQ(adas_contrast_next_gain(41, 1000), 32767);      // mean 0.00002: gain far beyond int16
    EXPECT_EQ(adas_contrast_next_gain(2048000, 1000), 1);     // mean 1
    // 64-bit sums: a rectangle of 2^21 pixels at mean 0.5.
    EXPECT_EQ(adas_contrast_next_gain(int64_t(1) << 31, int64_t(1) << 21), 1);
}

// A picture without contrast is the base case for both scans: they have to succeed with a return
// of 1 and leave their lists empty, since an empty result is not a failure.
TEST(FcwCandidates, UniformGreyGivesAFlatMapNoEdgeAndNoSegment) {
    ASSERT_TRUE(in_task([] {
        painted_road p;
        bench b(p);
        ASSERT_NE(b.d.fcw, nullptr);
        std::memset(b.d.pic.bytes.data(), 97, b.d.pic.bytes.size());
        b.d.ms += 33;
        adas_fcw_process_frame(b.d.fcw, b.d.pic.at(b.d.ms));
        adas_fcw *fcw = b.d.fcw;
        // The region must have a real height, or the checks on its pixels below would pass over
        // next to nothing.
        ASSERT_GT(fcw->roi.height, 20);
        // The scan is called directly and not through the frame's driver, so the segment list is
        // emptied by hand first.
        fcw->shadowSegCount = 0;
        EXPECT_EQ(adas_shadow_segments(fcw, fcw->greyFrame), 1);
        // 128 is the map's level for no contrast; texture_of below draws its stripes as steps up
        // from the same level.
        for (uint8_t v : pixels(fcw->contrastImage, fcw->roi.x, fcw->roi.y, fcw->roi.width, fcw->roi.height))
            ASSERT_EQ(v, 128);
        EXPECT_EQ(fcw->edgePointCount, 0);
        EXPECT_EQ(fcw->shadowSegCount, 0);
        EXPECT_EQ(adas_shadow_segments_night(fcw, fcw->greyFrame), 1);
        EXPECT_EQ(fcw->edgePointCount, 0);
        EXPECT_EQ(fcw->shadowSegCount, 0);
    }));
}

// Two stages are checked on one painted car: the scan alone must give a segment at the car's
// bottom row, then the whole detection of the frame must give a track covering at least half of
// the car.
TEST(FcwCandidates, APlantedVehicleGivesACandidateAtItsBottomAndAHypothesisOnIt) {
    struct planted {
        double distance, lateral;
        bool night;
    } const cases[] = {
        {10, 0, false}, {15, 0.3, false}, {20, 0, false}, {28, -0.3, false}, {12, 0, true}, {18, 0, true},
    };
    // Each case builds its own module, so no gain, track or list carries over from one distance to
    // the next.
    for (const planted &c : cases) {
        ASSERT_TRUE(in_task([&] {
            painted_road p;
            p.night = c.night;
            p.cars.push_back(car{c.distance, c.lateral});
            bench b(p);
            ASSERT_NE(b.d.fcw, nullptr);
            adas_fcw *fcw = b.d.fcw;
            b.load();
            int32_t truth[4];
            p.box_of(0, truth);
            // The row just below the box, where the car meets the road and the shadow edge is
            // expected.
            const int32_t bottom = truth[1] + truth[3];
            fcw->shadowSegCount = 0;
            ASSERT_EQ(c.night ? adas_shadow_segments_night(fcw, fcw->greyFrame) : adas_shadow_segments(fcw, fcw->greyFrame), 1);
            bool near = false;
            std::ostringstream seen;
            for (int32_t i = 0; i < fcw->shadowSegCount; i++) {
                const adas_img_segment &s = fcw->shadowSegs[i];
                seen << " (" << s.p1.x << "," << s.p1.y << ")-(" << s.p2.x << "," << s.p2.y << ")";
                // A segment counts when its middle is within two rows of the bottom and its
                // columns overlap the car's. For a car from x = 200 with width 30, a segment from
                // 228 to 260 counts and one from 230 to 260 does not.
                near = near || (s.mid.y - bottom >= -2 && s.mid.y - bottom <= 2 && s.p1.x < truth[0] + truth[2] && s.p2.x > truth[0]);
            }
            EXPECT_TRUE(near) << c.distance << " m, night " << c.night << ": bottom " << bottom << ", segments" << seen.str();
            // The whole frame's detection: a hypothesis on the vehicle.
            fcw->fps = 30;
            // The rate and the scale are set by hand after a single frame. The tests keep
            // motionScale at 30 / fps, so 30 frames a second goes with 1, 10 with 3.
            fcw->motionScale = 1;
            ASSERT_GE(c.night ? adas_detect_vehicles_night(fcw) : adas_detect_vehicles(fcw), 0);
            int32_t best = 0;
            for (int32_t i = 0; i < fcw->vehicleCount; i++) best = std::max(best, overlap_of(fcw->vehicles[i].box, truth));
            // Doubling the overlap keeps the test for half the area in integers: a 30 x 24 box has
            // 720 pixels, so an overlap of 360 is enough.
            EXPECT_GE(2 * best, truth[2] * truth[3]) << c.distance << " m, night " << c.night << ": " << fcw->vehicleCount
                                                    << " tracks";
        }));
    }
}

// A module over a uniform grey road (the previous frame the same), its default lanes taken.
struct flat_bench : bench {
    // The painted road only supplies the geometry; its picture is overwritten with one grey level.
    // prevGrey is copied after the intake has filled greyFrame, so the two frames are equal and
    // comparing them shows no change of brightness.
    explicit flat_bench(uint8_t grey = 110) : bench(painted_road{}) {
        if (!d.fcw) return;
        std::memset(d.pic.bytes.data(), grey, d.pic.bytes.size());
        d.ms += d.periodMs;
        adas_fcw_process_frame(d.fcw, d.pic.at(d.ms));
        cvCopy(d.fcw->greyFrame, d.fcw->prevGrey);
        d.fcw->fps = 30;
        d.fcw->motionScale = 1;
    }
};

// A horizontal segment. Going through adas_segment_make keeps the derived members, such as mid and
// width, in step with the two end points.
adas_img_segment segment(int32_t x1, int32_t x2, int32_t y) {
    adas_img_segment s;
    adas_segment_make(&s, adas_fcw_point{x1, y}, adas_fcw_point{x2, y});
    return s;
}

// The segment and the edge points are placed by hand on a flat road, so the outcome depends on the
// verification alone. By day a segment needs two points near its row; by night one is enough in
// the top quarter of the region.
TEST(FcwCandidates, VerificationNeedsVerticalEdgesNearTheRow) {
    ASSERT_TRUE(in_task([] {
        flat_bench b;
        adas_fcw *fcw = b.d.fcw;
        ASSERT_NE(fcw, nullptr);
        const adas_rect roi = fcw->roi;
        struct verify_case {
            const char *what;
            bool night;
            int32_t rowPercent;
            std::vector<int32_t> dxs;   // edge points' x from the segment's middle, on its row
            int32_t dy;                 // the points' rows from the segment's row
            // kept tells whether the segment survives. narrowed tells whether its ends moved,
            // which is expected only when there are points on both sides of its middle.
            bool kept, narrowed;
        } const cases[] = {
            {"no point", false, 50, {}, 0, false, false},
            {"one point", false, 50, {5}, 0, false, false},
            {"two, both sides", false, 50, {-8, 9}, 0, true, true},
            {"two, one side", false, 50, {3, 9}, 0, true, false},
            {"two, far below the band", false, 50, {-8, 9}, 30, false, false},
            {"two, far above the band", false, 50, {-8, 9}, -30, false, false},
            {"one point in the top quarter", false, 20, {5}, 0, false, false},
            {"night: one point in the top quarter", true, 20, {5}, 0, true, false},
            {"night: one point lower down", true, 50, {5}, 0, false, false},
            {"night: none in the top quarter", true, 20, {}, 0, false, false},
        };
        for (const verify_case &c : cases) {
            // The row is a share of the region's height, so 20 falls in the top quarter and 50
            // does not, whatever size the region has.
            const int32_t y = roi.y + c.rowPercent * roi.height / 100;
            const adas_row_span *span = adas_fcw_span_at(fcw, y);
            ASSERT_NE(span, nullptr);
            const int32_t mid = (span->leftX + span->rightX) / 2;
            fcw->shadowSegs[0] = segment(mid - 20, mid + 20, y);
            fcw->shadowSegCount = 1;
            fcw->edgePointCount = 0;
            // dx counts from the lane's middle, which is also the segment's middle; dy moves the
            // points off its row. At 30 rows above or below they no longer support the segment.
            for (int32_t dx : c.dxs) fcw->edgePoints[fcw->edgePointCount++] = adas_edge_point{mid + dx, y + c.dy, 8};
            adas_verify_segments(fcw, c.night ? adas_night_tuning : adas_day_tuning);
            ASSERT_EQ(fcw->shadowSegCount, c.kept ? 1 : 0) << c.what;
            if (!c.kept) continue;
            const adas_img_segment &s = fcw->shadowSegs[0];
            if (c.narrowed) {
                // Each end moves halfway to the edge point on its side. With mid at 100 the
                // segment runs from 80 to 120 and the points are at 92 and 109, so the ends become
                // 86 and 114 (229 / 2 rounded down).
                EXPECT_EQ(s.p1.x, (mid - 8 + mid - 20) / 2) << c.what;
                EXPECT_EQ(s.p2.x, (mid + 9 + mid + 20) / 2) << c.what;
                // The middle must be worked out again from the moved ends, as later steps read it.
                EXPECT_EQ(s.mid.x, (s.p1.x + s.p2.x) / 2) << c.what;
            } else {
                EXPECT_EQ(s.p1.x, mid - 20) << c.what;
                EXPECT_EQ(s.p2.x, mid + 20) << c.what;
            }
        }
        // A tree's shadow across the road: a strong transition but no vertical edge in the lane.
        painted_road p;
        p.treeShadows = {14};
        bench t(p);
        ASSERT_NE(t.d.fcw, nullptr);
        t.load();
        t.d.fcw->shadowSegCount = 0;
        ASSERT_EQ(adas_shadow_segments(t.d.fcw, t.d.fcw->greyFrame), 1);
        EXPECT_EQ(t.d.fcw->shadowSegCount, 0);
    }));
}

// Four fixed-size lists are pushed to their limits: edge points, segments, segment tracks and
// hypotheses. Overflow must be dropped quietly, with the step still returning 1 and the count
// never above the capacity.
TEST(FcwCandidates, ListsStopAtTheirCapacity) {
    ASSERT_TRUE(in_task([] {
        // Noise in the lane: edge points without end, segments without end.
        painted_road p;
        bench b(p);
        adas_fcw *fcw = b.d.fcw;
        ASSERT_NE(fcw, nullptr);
        std::mt19937 rng(7);
        // The bytes run 5, 5, 250, 250 and repeat, which puts a strong vertical step at every
        // second pixel and gives far more edge points than the list holds.
        for (size_t i = 0; i < b.d.pic.bytes.size(); i++) b.d.pic.bytes[i] = (i / 2) % 2 ? 250 : 5;
        b.d.ms += 33;
        adas_fcw_process_frame(fcw, b.d.pic.at(b.d.ms));
        fcw->shadowSegCount = 0;
        ASSERT_EQ(adas_shadow_segments(fcw, fcw->greyFrame), 1);
        EXPECT_EQ(fcw->edgePointCount, ADAS_FCW_MAX_EDGE_POINTS);
        EXPECT_LE(fcw->shadowSegCount, ADAS_FCW_MAX_SEGMENTS);
        // A grid of dark blocks: candidates in many rows, never more than the list holds (the
        // stripes' contrast took the gain down to 1: back to its start).
        fcw->contrastGain = 40;
        // Bands of six rows alternate: one striped in blocks of four pixels at 10 and 240, the
        // next plain at 200. The band borders give horizontal transitions in many rows, and the
        // blocks give the vertical edges that verification needs.
        for (int y = 0; y < p.r.height; y++)
            for (int x = 0; x < p.r.width; x++) b.d.pic.bytes[size_t(y * p.r.width + x)] = uint8_t(((y/6)%2)?200:((x/4)%2?240:10));
        b.d.ms += 33;
        adas_fcw_process_frame(fcw, b.d.pic.at(b.d.ms));
        fcw->shadowSegCount = 0;
        ASSERT_EQ(adas_shadow_segments(fcw, fcw->greyFrame), 1);
        EXPECT_GT(fcw->shadowSegCount, 1);
        EXPECT_LE(fcw->shadowSegCount, ADAS_FCW_MAX_SEGMENTS);

        // Segment tracks: two frames of 50 new segments each fill the list; more are dropped.
        flat_bench f;
        fcw = f.d.fcw;
        ASSERT_NE(fcw, nullptr);
        const int32_t top = fcw->roi.y;
        // Each frame shifts the segments by 140 columns, so none matches a track from before. The
        // counts go 50, 100 and again 100. Three frames are too few for the first tracks to age
        // out, so the last count shows the capacity and not an exchange of old tracks for new.
        for (int frame = 0; frame < 3; frame++) {
            // Tracks age by the frame number. With no intake between the calls, the counter is
            // advanced by hand.
            fcw->frameCounter++;
            fcw->shadowSegCount = ADAS_FCW_MAX_SEGMENTS;
            for (int32_t i = 0; i < ADAS_FCW_MAX_SEGMENTS; i++)
                fcw->shadowSegs[i] = segment(10 + 140 * frame, 40 + 140 * frame, top + 50 * (frame % 2) + i);
            ASSERT_EQ(adas_segment_tracks(fcw), 1);
            EXPECT_EQ(fcw->segTrackCount, frame == 0 ? 50 : 100) << frame;
        }
        // Hypotheses: 60 candidates of kind 2.
        fcw->candCount = 60;
        // The module owns both arrays, so the old ones are released before new ones take their
        // place. The new ones come from cvAlloc too, because the module will free them as its own.
        cvFree(&fcw->candBoxA);
        cvFree(&fcw->candFeatures);
        fcw->candBoxA = static_cast<adas_rect *>(cvAlloc(sizeof(adas_rect) * 60));
        auto *feat = static_cast<adas_cand_feature *>(cvAlloc(sizeof(adas_cand_feature) * 60));
        ASSERT_TRUE(fcw->candBoxA && feat);
        fcw->candFeatures = feat;
        for (int i = 0; i < 60; i++) {
            fcw->candBoxA[i] = adas_rect{100 + i, 150, 40, 30};
            // The values are the two brightness means, 20 and 200, and a gradient of 40: the same
            // mix that gives kind 2 in the test of the darkness kinds.
            feat[i] = adas_cand_feature{{20, 0, 0, 0}, {200, 0, 0, 0}, 40, 0};
        }
        EXPECT_EQ(adas_dark_hypotheses(fcw), 1);
        EXPECT_EQ(fcw->hypothesisCount, ADAS_FCW_MAX_HYPOTHESES);
        EXPECT_EQ(fcw->hypotheses[0].darkKind, 2);
        // A fresh hypothesis belongs to no track and has no measured texture; -1 marks both.
        EXPECT_EQ(fcw->hypotheses[0].vehicleId, -1);
        EXPECT_EQ(fcw->hypotheses[0].texture, -1);
    }));
}

// Candidates are given their features directly, and the same table runs through the day and the
// night rules. Kind 2 needs a strong brightness contrast with some texture; kind 1 accepts a weak
// contrast when the gradient is high enough for its row.
TEST(FcwHypotheses, DarknessKindsByContrastTextureAndRow) {
    ASSERT_TRUE(in_task([] {
        flat_bench f;
        adas_fcw *fcw = f.d.fcw;
        ASSERT_NE(fcw, nullptr);
        const adas_rect roi = fcw->roi;
        struct kind_case {
            int32_t rowPercent, gradient;
            double a, b;
            int day, night;   // the kind made, 0 for none
        } const cases[] = {
            {70, 40, 20, 200, 2, 2},    // much darker than the road below, some texture
            {70, 40, 200, 20, 2, 2},    // much brighter
            {70, 40, 60, 170, 0, 0},    // ratio 1.83 but difference 110
            {70, 25, 20, 200, 0, 0},    // too little texture for kind 2
            {70, 71, 100, 110, 1, 1},
            {70, 70, 100, 110, 0, 0},
            {40, 66, 100, 110, 1, 0},   // the day's lower bar between 30 and 50 %
            {55, 66, 100, 110, 0, 0},
            {40, 81, 100, 110, 1, 1},   // night: above 80 below 60 %
            {40, 75, 100, 110, 1, 0},
        };
        for (bool night : {false, true}) {
            const int n = int(sizeof cases / sizeof cases[0]);
            fcw->candCount = n;
            cvFree(&fcw->candBoxA);
            cvFree(&fcw->candFeatures);
            fcw->candBoxA = static_cast<adas_rect *>(cvAlloc(sizeof(adas_rect) * size_t(n)));
            auto *feat = static_cast<adas_cand_feature *>(cvAlloc(sizeof(adas_cand_feature) * size_t(n)));
            ASSERT_TRUE(fcw->candBoxA && feat);
            fcw->candFeatures = feat;
            for (int i = 0; i < n; i++) {
                // rowPercent sets the bottom of the box, not its top: the box is 20 high and
                // starts 20 rows above. The row matters because the gradient bar for kind 1
                // changes with it.
                const int32_t bottom = roi.y + cases[i].rowPercent * roi.height / 100;
                fcw->candBoxA[i] = adas_rect{100 + i, bottom - 20, 30, 20};
                feat[i] = adas_cand_feature{{cases[i].a, 0, 0, 0}, {cases[i].b, 0, 0, 0}, cases[i].gradient, 0};
            }
            fcw->hypothesisCount = 0;
            EXPECT_EQ(night ? adas_dark_hypotheses_night(fcw) : adas_dark_hypotheses(fcw), 1);
            std::vector<int> kinds(size_t(n), 0);
            // The box's x carries the case number, 100 + i, so a hypothesis can be led back to its
            // case even though rejected candidates leave no entry. Kinds not found stay 0.
            for (int32_t k = 0; k < fcw->hypothesisCount; k++) kinds[size_t(fcw->hypotheses[k].box.x - 100)] = fcw->hypotheses[k].darkKind;
            for (int i = 0; i < n; i++) EXPECT_EQ(kinds[size_t(i)], night ? cases[i].night : cases[i].day) << i << " night " << night;
        }
    }));
}

// The frames run in order on one module, so each row of the table builds on the tracks left by the
// rows before it; moving or removing a row changes what follows.
TEST(FcwCandidates, SegmentTracksMatchAndAge) {
    ASSERT_TRUE(in_task([] {
        flat_bench f;
        adas_fcw *fcw = f.d.fcw;
        ASSERT_NE(fcw, nullptr);
        const int32_t y = fcw->roi.y + fcw->roi.height / 2;
        struct frame_case {
            std::vector<adas_img_segment> segs;
            // tracks is the count after the frame, while hits and sumDy describe the first track
            // in the list. In the fifth frame the first track is dropped, so the second moves up
            // and the figures fall from 2 and 1 to 1 and 0.
            int32_t tracks, hits, sumDy;
        } const frames[] = {
            {{segment(200, 240, y)}, 1, 1, 0},
            {{segment(201, 241, y + 1)}, 1, 2, 1},       // a row lower: the same track
            {{segment(201, 241, y + 9)}, 2, 2, 1},       // too far: a new track beside it
            {{}, 2, 2, 1},
            {{}, 1, 1, 0},                               // the first unmatched for three frames
            {{}, 0, 0, 0},
            // One row: a much wider segment takes the other's place, the copy goes a frame later.
            {{segment(200, 240, y), segment(190, 250, y)}, 2, 1, 0},
            {{}, 1, 1, 0},
        };
        for (size_t i = 0; i < sizeof frames / sizeof frames[0]; i++) {
            const frame_case &c = frames[i];
            fcw->frameCounter++;
            fcw->shadowSegCount = int32_t(c.segs.size());
            for (size_t k = 0; k < c.segs.size(); k++) fcw->shadowSegs[k] = c.segs[k];
            ASSERT_EQ(adas_segment_tracks(fcw), 1);
            ASSERT_EQ(fcw->segTrackCount, c.tracks) << i;
            // With no track left, entry 0 holds only old data, so it is not looked at.
            if (c.tracks == 0) continue;
            EXPECT_EQ(fcw->segTracks[0].hits, c.hits) << i;
            EXPECT_EQ(fcw->segTracks[0].sumDy, c.sumDy) << i;
        }
        // The survivor of the last two frames is the wide segment, from 190 to 250, which shows
        // that it replaced the one of width 40.
        EXPECT_EQ(fcw->segTracks[0].seg.width, 60);
    }));
}

// The sets change at 19 and at 12 frames a second, and each limit belongs to the faster set: 19
// confirms after 5 hits, 18.99 after 4. A negative rate falls into the slowest set.
TEST(FcwTracks, ParameterSetsByFrameRate) {
    ASSERT_TRUE(in_task([] {
        flat_bench f;
        adas_fcw *fcw = f.d.fcw;
        ASSERT_NE(fcw, nullptr);
        struct rate_case {
            float fps;
            int32_t minSegHits, dayConfirm, nightConfirm, nightWarn, darkHold;
            float darkRatio;
        } const cases[] = {
            {30, 5, 5, 5, 3, 600, 0.14f}, {19, 5, 5, 5, 3, 600, 0.14f}, {18.99f, 4, 4, 4, 2, 450, 0.16f},
            {15, 4, 4, 4, 2, 450, 0.16f}, {12, 4, 4, 4, 2, 450, 0.16f}, {11.9f, 3, 3, 4, 2, 300, 0.18f},
            {-1, 3, 3, 4, 2, 300, 0.18f},
        };
        for (const rate_case &c : cases) {
            fcw->fps = c.fps;
            adas_vd_params_day(fcw);
            EXPECT_EQ(fcw->vdParams.minSegHits, c.minSegHits) << c.fps;
            EXPECT_EQ(fcw->vdParams.confirmHits, c.dayConfirm) << c.fps;
            EXPECT_EQ(fcw->vdParams.darkHoldFrames, c.darkHold) << c.fps;
            EXPECT_FLOAT_EQ(fcw->vdParams.darkRatio, c.darkRatio) << c.fps;
            // Saved here because the night call below writes into the same vdParams.
            const int32_t dayWarn = fcw->vdParams.warnFrames;
            adas_vd_params_night(fcw);
            EXPECT_EQ(fcw->vdParams.confirmHits, c.nightConfirm) << c.fps;
            EXPECT_EQ(fcw->vdParams.warnFrames, c.nightWarn) << c.fps;
            // The table holds only the night's warnFrames. The day agrees with it in the two
            // faster sets, 3 and 2, but goes down to 1 in the slowest, which is the only set with
            // a day confirmation of 3.
            EXPECT_EQ(dayWarn, c.nightWarn == 2 && c.dayConfirm == 3 ? 1 : c.nightWarn) << c.fps;
            EXPECT_EQ(fcw->vdParams.minSegHits, c.minSegHits) << c.fps;
        }
    }));
}

// Rows are filled one at a time over the image's width, so bytes between the end of a row and the
// next are left alone.
void fill(IplImage *img, uint8_t v) {
    uint8_t *d = nullptr;
    int step = 0;
    CvSize sz{};
    cvGetRawData(img, &d, &step, &sz);
    for (int y = 0; y < sz.height; y++) std::memset(d + y * step, v, size_t(sz.width));
}

TEST(FcwTracks, DarkeningGateSwitchesOnAfterFiveTriggersAndHoldsItsFrames) {
    ASSERT_TRUE(in_task([] {
        flat_bench f;
        adas_fcw *fcw = f.d.fcw;
        ASSERT_NE(fcw, nullptr);
        adas_vd_params_day(fcw);   // 30 frames per second: ratio 0.14, 600 frames, skip 2
        fill(fcw->prevGrey, 100);
        // prevGrey is not moved on by this helper, so each call is measured against the level set
        // before: five frames at 85 are five separate drops from 100, not one drop followed by a
        // steady picture.
        auto frame = [&](uint8_t grey) {
            fcw->frameCounter++;
            fill(fcw->greyFrame, grey);
            adas_darkening_gate(fcw);
        };
        // 100 to 87 is a drop of 0.13: no trigger; to 85, 0.15: a trigger.
        frame(87);
        EXPECT_EQ(fcw->darkCount, 0);
        for (int i = 1; i <= 5; i++) {
            frame(85);
            EXPECT_EQ(fcw->darkCount, i);
            // The mode and the skipping both start with the fifth trigger. The four before it only
            // raise the count.
            EXPECT_EQ(fcw->darkMode, i == 5 ? 1 : 0) << i;
            EXPECT_EQ(fcw->gateActive, i == 5 ? 1 : 0) << i;
        }
        // The frames after a trigger: skipped while fewer than darkSkipFrames have passed.
        frame(100);
        // With a skip of 2, the first frame after the last trigger is one frame on and still
        // skipped; the second is two frames on and runs again, though the mode stays.
        EXPECT_EQ(fcw->gateActive, 1);
        frame(100);
        EXPECT_EQ(fcw->gateActive, 0);
        EXPECT_EQ(fcw->darkMode, 1);
        // Two frames have passed since the last trigger, so the loop ends exactly at the 600th,
        // where the mode must still hold. The next frame ends it and clears the count.
        for (int i = 3; i <= 600; i++) frame(100);
        EXPECT_EQ(fcw->darkMode, 1);
        frame(100);   // 601 frames without a trigger
        EXPECT_EQ(fcw->darkMode, 0);
        EXPECT_EQ(fcw->darkCount, 0);
        // While the evaluation holds the gate (a standing car), darkenings are not counted.
        fcw->gateHold = 1;
        frame(50);
        EXPECT_EQ(fcw->darkCount, 0);
        // A dark previous frame counts against 70 at least: 40 to 29 is 11 / 70, 40 to 31 9 / 70.
        fcw->gateHold = 0;
        fill(fcw->prevGrey, 40);
        frame(29);
        EXPECT_EQ(fcw->darkCount, 1);
        fill(fcw->prevGrey, 40);
        // Measured against the real level of 40, this drop of 9 would be 0.225 and trigger.
        // Against the floor of 70 it is 0.129, below the ratio of 0.14.
        frame(31);
        EXPECT_EQ(fcw->darkCount, 1);
        // The driver skips the frame while the gate is active: no candidates, the tracks kept.
        fcw->darkCount = 4;
        // From 100 to 60 is a drop of 0.4. With the count at 4 it is the fifth trigger, so the
        // gate closes within the same call that must then skip the detection.
        fill(fcw->prevGrey, 100);
        fcw->vehicleCount = 1;
        fcw->vehicles[0] = adas_vehicle_track{};
        // The counts stand for leftovers of an earlier frame. A skipped frame must clear them, or
        // the next reader would take old candidates for new ones.
        fcw->edgePointCount = fcw->shadowSegCount = fcw->hypothesisCount = fcw->pairSegCount = 3;
        fcw->frameCounter++;
        fill(fcw->greyFrame, 60);
        EXPECT_EQ(adas_detect_vehicles(fcw), 1);
        EXPECT_EQ(fcw->gateActive, 1);
        EXPECT_EQ(fcw->edgePointCount + fcw->shadowSegCount + fcw->hypothesisCount + fcw->pairSegCount, 0);
        EXPECT_EQ(fcw->vehicleCount, 1);
    }));
}

// Builds a track or a hypothesis last seen in `frame`. firstFrame lies `hits` frames back, as if
// it had been hit in each one, and texture starts at -1 for not measured. Tests that use it as a
// new hypothesis reset vehicleId to -1.
adas_vehicle_track track_at(const adas_rect &box, int32_t frame, int32_t hits, bool confirmed) {
    adas_vehicle_track t{};
    t.vehicleId = 7;
    t.confirmed = confirmed;
    t.box = box;
    t.lastFrame = frame;
    t.hits = hits;
    t.firstFrame = frame - hits;
    t.texture = -1;
    return t;
}

// Vertical stripes in the contrast map of steps `step`: a box texture of that value.
void texture_of(adas_fcw *fcw, int step) {
    // Neighbouring columns differ by exactly `step`, which the tracking then reads as the texture
    // of a box inside the lane. The steps used stay below 128, so the sum fits a byte. The map
    // lasts because these tests call the tracking without a scan that would redraw it.
    uint8_t *d = nullptr;
    int st = 0;
    CvSize sz{};
    cvGetRawData(fcw->contrastImage, &d, &st, &sz);
    for (int y = 0; y < sz.height; y++)
        for (int x = 0; x < sz.width; x++) d[y * st + x] = uint8_t(128 + (x % 2 ? step : 0));
}

// A confirmed track last seen in frame 99 gets no hypothesis in frames 100 and 101. The first call
// shows whether it keeps its confirmation at age 1, the second whether it is kept at age 2. The
// darkening mode raises the bar for staying: a texture of 55 is enough without it and too little
// with it.
TEST(FcwTracks, UnmatchedTracksLoseConfirmationAndAge) {
    ASSERT_TRUE(in_task([] {
        struct miss_case {
            const char *what;
            bool night, darkMode, inLane;
            int texture;
            uint8_t grey;
            int32_t hits;
            bool confirmedAfter;
            bool keptAtAge2;
        } const cases[] = {
            {"in the lane", false, false, true, 55, 110, 20, true, true},
            // Beside the lane: no texture is measured (it counts in the lane only): gone at age 2.
            {"beside the lane", false, false, false, 55, 110, 20, false, false},
            {"texture below 50", false, false, true, 45, 110, 20, true, false},
            {"texture 55 in the darkening mode", false, true, true, 55, 110, 20, true, false},
            {"texture 65 in the darkening mode", false, true, true, 65, 110, 20, true, true},
            {"night: dark refined box", true, false, true, 70, 40, 20, false, true},
            {"night: lit refined box", true, false, true, 70, 110, 20, true, true},
            {"night: texture 62 low in the picture", true, false, true, 62, 110, 20, true, true},
        };
        for (const miss_case &c : cases) {
            flat_bench f(c.grey);
            adas_fcw *fcw = f.d.fcw;
            ASSERT_NE(fcw, nullptr);
            c.night ? adas_vd_params_night(fcw) : adas_vd_params_day(fcw);
            fcw->darkMode = c.darkMode;
            texture_of(fcw, c.texture);
            const adas_row_span *s = adas_fcw_span_at(fcw, fcw->roi.y + fcw->roi.height * 3 / 4);
            ASSERT_NE(s, nullptr);
            const int32_t bottom = s->leftRow, w = 30;
            // In the lane the box is centred on the span; otherwise it stands at column 4, left of
            // the lane, where its texture is reported as 0 whatever the map holds.
            const int32_t x = c.inLane ? (s->leftX + s->rightX) / 2 - w / 2 : 4;
            fcw->frameCounter = 100;
            fcw->vehicles[0] = track_at(adas_rect{x, bottom - 24, w, 24}, 99, c.hits, true);
            fcw->vehicleCount = 1;
            // An empty hypothesis list is what leaves the track unmatched in both calls.
            fcw->hypothesisCount = 0;
            ASSERT_GE(c.night ? adas_vehicle_tracking_night(fcw) : adas_vehicle_tracking(fcw), 0) << c.what;
            ASSERT_EQ(fcw->vehicleCount, 1) << c.what;
            EXPECT_EQ(fcw->vehicles[0].matched, 0) << c.what;
            EXPECT_EQ(fcw->vehicles[0].confirmed, c.confirmedAfter ? 1 : 0) << c.what;
            EXPECT_EQ(fcw->vehicles[0].texture, c.inLane ? float(c.texture) : 0.0f) << c.what;
            fcw->frameCounter++;
            ASSERT_GE(c.night ? adas_vehicle_tracking_night(fcw) : adas_vehicle_tracking(fcw), 0) << c.what;
            EXPECT_EQ(fcw->vehicleCount, c.keptAtAge2 ? 1 : 0) << c.what;
        }
    }));
}

// The same box is offered once per frame, so hits grow by one each time. At 10 frames a second the
// day's set confirms at 3 hits and the night's at 4; the six frames allowed leave room to see a
// late confirmation as a wrong number.
TEST(FcwTracks, HitsToConfirmByPathAtTenFramesPerSecond) {
    ASSERT_TRUE(in_task([] {
        for (bool night : {false, true}) {
            flat_bench f;
            adas_fcw *fcw = f.d.fcw;
            ASSERT_NE(fcw, nullptr);
            fcw->fps = 10;
            fcw->motionScale = 3;
            texture_of(fcw, 80);
            const adas_row_span *s = adas_fcw_span_at(fcw, fcw->roi.y + fcw->roi.height * 3 / 4);
            ASSERT_NE(s, nullptr);
            const adas_rect box{(s->leftX + s->rightX) / 2 - 20, s->leftRow - 32, 40, 32};
            int32_t confirmedAt = -1;
            for (int frame = 1; frame <= 6 && confirmedAt < 0; frame++) {
                fcw->frameCounter++;
                // The tracking is called without the frame's driver, so its parameters for this
                // path and rate are filled in here first.
                night ? adas_vd_params_night(fcw) : adas_vd_params_day(fcw);
                fcw->hypothesisCount = 0;
                // The hypothesis is built again in each frame because it must carry the current
                // frame number; its id is then set to that of one without a track.
                fcw->hypotheses[fcw->hypothesisCount++] = track_at(box, fcw->frameCounter, 1, false);
                fcw->hypotheses[0].vehicleId = -1;
                ASSERT_GE(night ? adas_vehicle_tracking_night(fcw) : adas_vehicle_tracking(fcw), 0);
                ASSERT_EQ(fcw->vehicleCount, 1);
                if (fcw->vehicles[0].confirmed) confirmedAt = fcw->vehicles[0].hits;
            }
            EXPECT_EQ(confirmedAt, night ? 4 : 3);
        }
    }));
}

// Five recorded moves are averaged and held against 1.5 times the motion scale for confirmation,
// with a higher limit for keeping the track. At 30 frames a second, moves of 1, 1, 2, 1, 1 average
// 1.2 and pass, while 2, 2, 2, 2, 1 average 1.8 and lose the confirmation.
TEST(FcwTracks, MotionCheckLimitsTheMeanDisplacement) {
    ASSERT_TRUE(in_task([] {
        struct motion_case {
            bool night;
            float fps;
            std::vector<int32_t> moves;
            bool confirmed, kept;
        } const cases[] = {
            {false, 30, {1, 1, 2, 1, 1}, true, true},
            {false, 30, {2, 2, 2, 2, 1}, false, true},    // mean 1.8 over 1.5
            {false, 30, {3, 3, 3, 3, 3}, false, false},   // over 2
            {true, 8, {4, 4, 4, 4, 3}, false, true},      // night, 8 fps: 3.8 over 1.5 x 2.5
            {true, 8, {4, 4, 3, 3, 3}, true, true},       // 3.4
            {false, 8, {4, 4, 4, 4, 3}, true, true},      // the day: 1.5 x 3.75
        };
        for (const motion_case &c : cases) {
            flat_bench f;
            adas_fcw *fcw = f.d.fcw;
            ASSERT_NE(fcw, nullptr);
            fcw->fps = c.fps;
            // At 8 frames a second this is 3.75, but the night cases expect it to count as 2.5
            // only. A mean of 3.8 is therefore over the night's limit of 3.75 and well under the
            // day's of 5.625.
            fcw->motionScale = 30 / c.fps;
            c.night ? adas_vd_params_night(fcw) : adas_vd_params_day(fcw);
            texture_of(fcw, 80);
            const adas_row_span *s = adas_fcw_span_at(fcw, fcw->roi.y + fcw->roi.height * 3 / 4);
            ASSERT_NE(s, nullptr);
            fcw->frameCounter = 50;
            // The track was last seen in the current frame, so its age is zero and the loss of a
            // track or its confirmation comes from the motion check and not from ageing.
            adas_vehicle_track t = track_at(adas_rect{(s->leftX + s->rightX) / 2 - 20, s->leftRow - 32, 40, 32}, 50, 30, true);
            for (size_t k = 0; k < 5; k++) t.moves[k] = c.moves[k];
            t.matched = 1;
            fcw->vehicles[0] = t;
            fcw->vehicleCount = 1;
            fcw->hypothesisCount = 0;
            ASSERT_GE(c.night ? adas_vehicle_tracking_night(fcw) : adas_vehicle_tracking(fcw), 0);
            ASSERT_EQ(fcw->vehicleCount, c.kept ? 1 : 0) << c.fps << " night " << c.night;
            if (c.kept) {
                EXPECT_EQ(fcw->vehicles[0].confirmed, c.confirmed ? 1 : 0) << c.fps << " night " << c.night;
            }
        }
    }));
}

// One entry per frame: truth is the painted distance in metres before the car moves on, distance,
// ttc and warning are the module's result, confirmed counts the confirmed tracks, and ms is the
// frame's time, used to measure the gap between warnings.
struct drive_log {
    double truth;
    float distance, ttc;
    int warning, confirmed;
    uint32_t ms;
};

// A drive at 30 frames per second with GPS at 60 km/h: the painted road's first car (if any)
// closes at `closing` km/h from its distance until `until` metres (or for `frames` frames). At
// night the drive begins with 22 s of empty road (the day/night decision samples once a second);
// the darkening mode the day path may have left is on when it begins.
std::vector<drive_log> drive_at_30(painted_road p, double closing, double until, int frames,
                                   void (*scenery)(painted_road &, int) = nullptr) {
    // An empty log tells the caller that the module could not be created or that no frame was run,
    // so the tests check for it before they judge the entries.
    std::vector<drive_log> log;
    bench b(p);
    if (!b.d.fcw) return log;
    b.d.periodMs = 33;
    b.d.speedKmh = 60;
    if (p.night) {
        // The cars are taken away for the lead-in and put back from the argument afterwards, so
        // the approach starts at its full distance.
        b.p.cars.clear();
        for (int i = 0; i < 22 * 30; i++) {
            b.step();
            // Frame 590 is about 19.5 s into the lead-in, late enough for the mode to be still on
            // when the path changes.
            if (i == 590) {
                // A darkening just seen on the day path: its mode would hold for 600 frames.
                EXPECT_EQ(b.d.fcw->detectPath, ADAS_FCW_DAY_PATH);
                b.d.fcw->darkMode = b.d.fcw->gateActive = 1;
                b.d.fcw->darkLastFrame = b.d.fcw->frameCounter;
            }
        }
        EXPECT_EQ(b.d.fcw->detectPath, ADAS_FCW_NIGHT_PATH);
        // Only 69 frames follow the one that set the mode, far fewer than its hold of 600. Finding
        // both flags at zero shows that the change to the night path cleared them, not the end of
        // the hold.
        EXPECT_EQ(b.d.fcw->darkMode + b.d.fcw->gateActive, 0);
        b.p.cars = p.cars;
    }
    for (int i = 0; i < frames; i++) {
        if (scenery) scenery(b.p, i);
        // The distance ends the drive only when a car is painted; an empty road runs for the full
        // number of frames.
        if (!b.p.cars.empty() && b.p.cars[0].distance < until) break;
        b.step();
        int confirmed = 0;
        for (int32_t k = 0; k < b.d.fcw->vehicleCount; k++) confirmed += b.d.fcw->vehicles[k].confirmed;
        const adas_fcw_result &r = b.d.result();
        // The entry is written before the cars move, so truth belongs to the picture just
        // processed. Moving them first would add an error of one frame to each comparison.
        log.push_back({b.p.cars.empty() ? 0 : b.p.cars[0].distance, r.distance, r.ttc, r.warning, confirmed, b.d.ms});
        for (car &c : b.p.cars) c.distance -= closing / 3.6 * 0.033;
    }
    return log;
}

TEST(FcwDrive, ALeadVehicleClosingFromFortyMetresIsFollowedAndWarnedOf) {
    ASSERT_TRUE(in_task([] {
        // Between 27 and 31 m the day track holds a box a few rows low for a while (about 22 m),
        // and the night track misses some frames at 23-33 m: the share within 15 % is asked of
        // most frames, not all.
        struct path_case {
            bool night;
            int withinPercent;   // share of the frames between 10 and 40 m within 15 % of the truth
        } const cases[] = {{false, 85}, {true, 85}};
        for (const path_case &c : cases) {
            painted_road p;
            p.night = c.night;
            p.cars.push_back(car{40, 0});
            // At 10 km/h the car closes about 0.092 m per frame, so going from 40 m to 4 m takes
            // some 393 frames and the limit of 2000 is never reached.
            const std::vector<drive_log> log = drive_at_30(p, 10, 4, 2000);
            ASSERT_FALSE(log.empty());
            int firstSeen = -1, far = 0, followed = 0;
            std::vector<size_t> warnings;
            for (size_t i = 0; i < log.size(); i++) {
                const drive_log &l = log[i];
                if (firstSeen < 0 && l.distance > 0 && l.confirmed) firstSeen = int(i);
                // Only the first frame of a run of warnings is recorded, so a warning that lasts
                // several frames counts once and the gaps below are measured from start to start.
                if (l.warning && (i == 0 || !log[i - 1].warning)) warnings.push_back(i);
                if (l.truth >= 10 && l.truth <= 40 && firstSeen >= 0) {
                    // Frames before the first confirmed sighting are left out of the share, since
                    // the time to that sighting has its own check.
                    far++;
                    // The comparison adds 0 or 1. At a true distance of 20 m, a reported 17 to 23
                    // m counts as followed.
                    followed += l.distance > 0 && std::fabs(l.distance - l.truth) <= 0.15 * l.truth;
                }
            }
            // Ten frames go to taking the default lanes, then within a second.
            EXPECT_GE(firstSeen, 0) << "night " << c.night;
            EXPECT_LE(firstSeen, 10 + 30) << "night " << c.night;
            EXPECT_GE(followed * 100, far * c.withinPercent) << "night " << c.night << ": " << followed << " of " << far;
            ASSERT_FALSE(warnings.empty()) << "night " << c.night;
            // Raised once the time to collision is below the (early) threshold, then held off 4 s.
            EXPECT_LE(log[warnings[0]].ttc, 2.2f) << "night " << c.night;
            for (size_t k = 0; k < warnings.size(); k++) {
                if (k > 0) {
                    // ms runs on with the 33 ms frame period, so the hold-off is checked in drive
                    // time and does not depend on how fast the test runs.
                    EXPECT_GE(log[warnings[k]].ms - log[warnings[k - 1]].ms, 4000u) << "night " << c.night;
                }
                EXPECT_LE(log[warnings[k]].ttc, 2.2f) << "night " << c.night;
            }
        }
    }));
}

TEST(FcwDrive, NoWarningForTheNextLaneNorForAnEmptyRoadWithDistractors) {
    ASSERT_TRUE(in_task([] {
        // A vehicle in the next lane closing the same way.
        painted_road p;
        p.cars.push_back(car{40, 3.7});
        std::vector<drive_log> log = drive_at_30(p, 10, 4, 2000);
        ASSERT_FALSE(log.empty());
        for (const drive_log &l : log) ASSERT_EQ(l.warning, 0) << l.truth;
        // A minute of empty road: tree shadows passing, dashed lines, a bridge's darkening.
        painted_road e;
        e.dashed = true;
        log = drive_at_30(e, 0, 0, 30 * 60, [](painted_road &r, int i) {
            // At 60 km/h the road moves 0.55 m per frame. Dashes and shadows use the same
            // distance, so the scenery passes as one.
            const double travelled = 60 / 3.6 * 0.033 * i;
            r.dashPhase = travelled;
            r.treeShadows.clear();
            // fmod of a negative value lies above -23 and up to 0, so adding 23 puts the nearest
            // shadow between just over 0 and 23 m. It starts at 23 m, comes closer by 0.55 m a
            // frame, and jumps back one spacing on reaching the camera.
            for (double d = std::fmod(-travelled, 23.0) + 23; d < 80; d += 23) r.treeShadows.push_back(d);
            const int t = i % 600;   // every 20 s, 3 s under a bridge
            r.darken = t >= 400 && t < 490 ? 0.55 : 1.0;
        });
        // The full 1800 entries must be there, or a drive cut short would pass the checks below
        // with fewer frames.
        ASSERT_EQ(log.size(), 30u * 60u);
        for (size_t i = 0; i < log.size(); i++) {
            ASSERT_EQ(log[i].warning, 0) << i;
            // The empty road is held to more than the next-lane drive: not only no warning, but no
            // confirmed track in any frame, under the bridge's darkening too.
            ASSERT_EQ(log[i].confirmed, 0) << i;
        }
    }));
}

// A drive whose every allocation of one frame's detection fails in turn.
void failed_allocations(bool night) {
    // The allocations of one detection run are counted, then each in turn is made to fail. The
    // failing frame must report -1, the next must run normally, and afterwards the pool must show
    // neither growth over a long run nor a block left behind at the end.
    ASSERT_TRUE(in_task([&] {
        painted_road p;
        p.night = night;
        p.cars.push_back(car{18, 0});
        const uint32_t poolEmpty = pool_free();
        // Held by pointer so that the module can be destroyed at a chosen point inside the task,
        // before the pool is compared with its level from before the module existed.
        auto owner = std::make_unique<bench>(p);
        bench &b = *owner;
        ASSERT_NE(b.d.fcw, nullptr);
        adas_fcw *fcw = b.d.fcw;
        b.d.periodMs = 33;
        for (int i = 0; i < 40; i++) ASSERT_EQ(b.step(), 1);
        // The night path is set directly; waiting for the module's own decision would need the
        // long lead-in that drive_at_30 uses.
        if (night) fcw->detectPath = ADAS_FCW_NIGHT_PATH;
        for (int i = 0; i < 5; i++) ASSERT_GE(b.step(), 0);
        // The detection's allocations in a frame (it runs first in the driver; what follows
        // is the evaluation's).
        uint32_t before = allocations();
        ASSERT_GE(night ? adas_detect_vehicles_night(fcw) : adas_detect_vehicles(fcw), 0);
        // Counted from a direct call of the detection and not from a whole step, so the failures
        // below fall on the detection, which comes first in the frame.
        const uint32_t perFrame = allocations() - before;
        ASSERT_GT(perFrame, 5u);
        const uint32_t poolStart = pool_free();
        // The count varies a little with the frame's candidates: the last one is left out.
        for (uint32_t k = 1; k < perFrame; k++) {
            fail_allocation(k);
            EXPECT_EQ(b.step(), -1) << "allocation " << k << " of " << perFrame << ", night " << night;
            // The failure is switched off before the next step, so that step shows whether the
            // failed frame left anything broken behind.
            fail_allocation(0);
            EXPECT_GE(b.step(), 0) << "after allocation " << k << ", night " << night;
        }
        // A loss of even a few bytes per frame would add up over 1000 frames and exceed the
        // allowance below.
        for (int i = 0; i < 1000; i++) ASSERT_GE(b.step(), 0) << i;
        int confirmed = 0;
        for (int32_t k = 0; k < fcw->vehicleCount; k++) confirmed += fcw->vehicles[k].confirmed;
        // The car still stands at 18 m, so the module must have a confirmed track on it after the
        // failures and not merely return without an error.
        EXPECT_GE(confirmed, 1);
        // What stays between frames is the candidates' boxes and features (at most 50 of
        // 104 bytes); nothing else grows.
        const int64_t drift = int64_t(pool_free()) - int64_t(poolStart);
        // The allowance is 5456 bytes. The size is compared without its sign, because the last
        // frame may hold fewer candidates than the one measured at the start as well as more.
        EXPECT_LE(std::abs(drift), 50 * 104 + 256) << "night " << night;
        owner.reset();
        // Here the levels must be equal to the byte: with the module gone, no allowance for kept
        // candidates applies.
        EXPECT_EQ(pool_free(), poolEmpty) << "night " << night;
    }));
}

TEST(FcwDetectMemory, EachFailedAllocationFailsItsDayFrameAndTheNextRunsNormally) { failed_allocations(false); }
TEST(FcwDetectMemory, EachFailedAllocationFailsItsNightFrameAndTheNextRunsNormally) { failed_allocations(true); }

// A single segment track is planted and turned into hypotheses. Too few hits only make it wait, so
// it stays in the list, whereas 40 rows of movement over 10 hits, 4 per hit, remove it.
TEST(FcwHypotheses, SegmentTracksBecomeHypothesesWhenSteadyAndContrasted) {
    ASSERT_TRUE(in_task([] {
        struct track_case {
            const char *what;
            bool night;
            uint8_t road;   // the grey level of the whole frame
            int32_t hits, sumDy;
            bool twin;      // a hypothesis with the same bottom already stands there
            int made;       // hypotheses made
            int tracksLeft;
        } const cases[] = {
            {"steady", false, 110, 5, 0, false, 1, 1},
            {"too few hits", false, 110, 4, 0, false, 0, 1},
            {"jittering", false, 110, 10, 40, false, 0, 0},
            {"a twin stands there", false, 110, 5, 0, true, 0, 1},
            {"night: road below at 49", true, 49, 5, 0, false, 0, 1},
            {"night: road below at 50", true, 50, 5, 0, false, 1, 1},
            {"day: road below at 49", false, 49, 5, 0, false, 1, 1},
        };
        for (const track_case &c : cases) {
            flat_bench f(c.road);
            adas_fcw *fcw = f.d.fcw;
            ASSERT_NE(fcw, nullptr);
            adas_vd_params_day(fcw);   // 30 frames a second: 5 hits
            fcw->brightMean[0] = 150;
            const int32_t y = fcw->roi.y + fcw->roi.height * 3 / 4;
            const adas_row_span *s = adas_fcw_span_at(fcw, y);
            ASSERT_NE(s, nullptr);
            // A segment over most of the lane: the box covers the lane's middle (no side
            // brightness is measured), and the road's 150 reference differs from the frame.
            const int32_t mid = (s->leftX + s->rightX) / 2, half = s->width * 35 / 100;
            adas_seg_track t{fcw->frameCounter, c.hits, c.sumDy, segment(mid - half, mid + half, y), 75};
            fcw->segTracks[0] = t;
            fcw->segTrackCount = 1;
            fcw->hypothesisCount = 0;
            if (c.twin) {
                adas_rect a, b;
                // The twin's box comes from the module's own function for the same segment and is
                // then shifted by two columns, so its bottom row is exactly that of the box the
                // track would produce.
                adas_fcw_segment_boxes(fcw, mid - half, y, mid + half, y, &a, &b);
                fcw->hypotheses[0] = track_at(adas_rect{a.x + 2, a.y, a.width, a.height}, fcw->frameCounter, 1, false);
                fcw->hypothesisCount = 1;
            }
            // Marks where new entries begin, so that a planted twin is neither counted as made nor
            // read as the new hypothesis.
            const int before = fcw->hypothesisCount;
            EXPECT_EQ(c.night ? adas_track_hypotheses_night(fcw) : adas_track_hypotheses(fcw), 1);
            EXPECT_EQ(fcw->hypothesisCount - before, c.made) << c.what;
            EXPECT_EQ(fcw->segTrackCount, c.tracksLeft) << c.what;
            if (c.made) {
                // source tells where a hypothesis came from: 1 for a segment track here, 2 for an
                // edge pair in the next test.
                EXPECT_EQ(fcw->hypotheses[before].source, 1) << c.what;
            }
        }
    }));
}

// The edge points come from a real scan of a painted car, then the pair search runs alone. Of the
// cases with a flat contrast map, only the day in the darkening mode rejects the pair; the night
// makes it in either mode.
TEST(FcwHypotheses, EdgePairBelowTheOthersAndItsTextureInTheDarkeningMode) {
    ASSERT_TRUE(in_task([] {
        struct pair_case {
            bool night, darkMode, flatTexture;
            int made;
        } const cases[] = {
            {false, false, false, 1}, {false, true, true, 0}, {true, false, true, 1}, {true, true, true, 1},
        };
        for (const pair_case &c : cases) {
            painted_road p;
            p.cars.push_back(car{15, 0});
            bench b(p);
            adas_fcw *fcw = b.d.fcw;
            ASSERT_NE(fcw, nullptr);
            b.load();
            fcw->shadowSegCount = 0;
            ASSERT_EQ(adas_shadow_segments(fcw, fcw->greyFrame), 1);
            ASSERT_GT(fcw->edgePointCount, 2);
            // Done after the scan, so the edge points that form the pair stay while the box loses
            // its texture.
            if (c.flatTexture) fill(fcw->contrastImage, 128);
            fcw->darkMode = c.darkMode;
            fcw->hypothesisCount = 0;
            ASSERT_GE(c.night ? adas_pair_hypotheses_night(fcw) : adas_pair_hypotheses(fcw), 0);
            EXPECT_LE(fcw->pairSegCount, 1);
            EXPECT_EQ(fcw->hypothesisCount, c.made) << "night " << c.night << " dark " << c.darkMode;
            if (fcw->hypothesisCount == 1) {
                int32_t truth[4];
                p.box_of(0, truth);
                EXPECT_EQ(fcw->hypotheses[0].source, 2);
                // Some overlap with the painted car is enough, since a pair of edges only gives a
                // rough box at this stage.
                EXPECT_GT(overlap_of(fcw->hypotheses[0].box, truth), 0);
            }
            // Nothing at or above the lowest hypothesis: one standing at the frame's bottom.
            fcw->hypotheses[0] = track_at(adas_rect{10, fcw->workHeight - 21, 20, 20}, fcw->frameCounter, 1, false);
            // The planted box ends at workHeight - 1, so no edge pair can lie below it. The search
            // must then add nothing, and the count of 1 is the planted box itself.
            fcw->hypothesisCount = 1;
            fcw->pairSegCount = 0;   // as the frame's shadow-edge scan leaves it
            ASSERT_GE(c.night ? adas_pair_hypotheses_night(fcw) : adas_pair_hypotheses(fcw), 0);
            EXPECT_EQ(fcw->pairSegCount, 0);
            EXPECT_EQ(fcw->hypothesisCount, 1);
        }
    }));
}

}  // namespace
