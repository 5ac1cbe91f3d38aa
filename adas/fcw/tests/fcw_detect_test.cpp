// The vehicle detection: contrast map and tables, vertical edges and shadow-edge candidates,
// segment tracks, hypotheses, the parameter sets, the darkening gate and the vehicle tracks, day
// and night, on roads drawn with OpenCV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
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

std::vector<long> numbers(const std::string &line) {
    std::vector<long> v;
    std::istringstream in(line);
    for (long x; in >> x;) v.push_back(x);
    return v;
}

std::vector<uint8_t> pixels(const IplImage *img, int x, int y, int w, int h) {
    uint8_t *d = nullptr;
    int step = 0;
    cvGetRawData(img, &d, &step, nullptr);
    std::vector<uint8_t> out;
    for (int r = y; r < y + h; r++) out.insert(out.end(), d + r * step + x, d + r * step + x + w);
    return out;
}

void put_pixels(IplImage *img, const std::vector<uint8_t> &src, int x, int y, int w, int h) {
    uint8_t *d = nullptr;
    int step = 0;
    cvGetRawData(img, &d, &step, nullptr);
    for (int r = 0; r < h; r++) std::memcpy(d + (y + r) * step + x, &src[size_t(r * w)], size_t(w));
}

// A module over a painted road with its default lanes taken, the real detection on.
struct bench {
    truth_off real;
    painted_road p;
    drive d;
    explicit bench(const painted_road &pr) : p(pr), d(pr.r) {
        if (!d.fcw) return;
        d.fcw->lanes = d.fcw->defaultLanes;
        adas_fcw_update_geometry(d.fcw);
    }
    // Paints the road into the module's grey frame (through the frame intake).
    void load() {
        p.paint(d.pic.bytes.data(), d.pic.luma.pitch);
        d.ms += d.periodMs;
        adas_fcw_process_frame(d.fcw, d.pic.at(d.ms));
    }
    // One frame through the module's driver with its GPS sample.
    int step() {
        p.paint(d.pic.bytes.data(), d.pic.luma.pitch);
        d.ms += d.periodMs;
        adas_fcw_process_frame(d.fcw, d.pic.at(d.ms));
        if (d.gps) adas_fcw_set_gps(d.fcw, d.speedKmh, d.heading);
        return adas_fcw_set_lanes(d.fcw, 0, nullptr, nullptr);
    }
};

int32_t overlap_of(const adas_rect &a, const int32_t b[4]) { return adas_rect_overlap(a, adas_rect{b[0], b[1], b[2], b[3]}); }

TEST(FcwContrast, TablesEqualANumpyComputation) {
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
    for (size_t i = 0; i < t1.size(); i++) ASSERT_EQ(adas_contrast_t1[i], t1[i]) << i;
    for (size_t i = 0; i < t2.size(); i++) ASSERT_EQ(adas_contrast_t2[i], t2[i]) << i;
}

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
        std::mt19937 rng(uint32_t(c.w * 31 + c.kind));
        std::vector<uint8_t> img(size_t(c.w * c.h), 110);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                uint8_t &p = img[size_t(y * c.w + x)];
                if (c.kind == 1) p = uint8_t(rng());
                if (c.kind == 3) p = (x / 3) % 2 ? 200 : 20;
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
        const std::vector<uint8_t> want((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(in_task([&] {
            // The rectangle sits inside larger images at (3, 2): the pixels around it stay.
            IplImage *grey = cvCreateImage(cvSize(c.w + 6, c.h + 4), IPL_DEPTH_8U, 1);
            IplImage *map = cvCreateImage(cvSize(c.w + 6, c.h + 4), IPL_DEPTH_8U, 1);
            ASSERT_TRUE(grey && map);
            adas_contrast_tables_init();
            cvSetZero(map);
            put_pixels(grey, img, 3, 2, c.w, c.h);
            int16_t gain = c.gain;
            adas_contrast_map(grey, map, 3, 2, c.w, c.h, &gain);
            EXPECT_EQ(gain, wantGain) << c.what;
            EXPECT_TRUE(pixels(map, 3, 2, c.w, c.h) == want) << c.what;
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
    EXPECT_EQ(adas_contrast_next_gain(41, 1000), 32767);      // mean 0.00002: gain far beyond int16
    EXPECT_EQ(adas_contrast_next_gain(2048000, 1000), 1);     // mean 1
    // 64-bit sums: a rectangle of 2^21 pixels at mean 0.5.
    EXPECT_EQ(adas_contrast_next_gain(int64_t(1) << 31, int64_t(1) << 21), 1);
}

TEST(FcwCandidates, UniformGreyGivesAFlatMapNoEdgeAndNoSegment) {
    ASSERT_TRUE(in_task([] {
        painted_road p;
        bench b(p);
        ASSERT_NE(b.d.fcw, nullptr);
        std::memset(b.d.pic.bytes.data(), 97, b.d.pic.bytes.size());
        b.d.ms += 33;
        adas_fcw_process_frame(b.d.fcw, b.d.pic.at(b.d.ms));
        adas_fcw *fcw = b.d.fcw;
        ASSERT_GT(fcw->roi.height, 20);
        fcw->shadowSegCount = 0;
        EXPECT_EQ(adas_shadow_segments(fcw, fcw->greyFrame), 1);
        for (uint8_t v : pixels(fcw->contrastImage, fcw->roi.x, fcw->roi.y, fcw->roi.width, fcw->roi.height))
            ASSERT_EQ(v, 128);
        EXPECT_EQ(fcw->edgePointCount, 0);
        EXPECT_EQ(fcw->shadowSegCount, 0);
        EXPECT_EQ(adas_shadow_segments_night(fcw, fcw->greyFrame), 1);
        EXPECT_EQ(fcw->edgePointCount, 0);
        EXPECT_EQ(fcw->shadowSegCount, 0);
    }));
}

TEST(FcwCandidates, APlantedVehicleGivesACandidateAtItsBottomAndAHypothesisOnIt) {
    struct planted {
        double distance, lateral;
        bool night;
    } const cases[] = {
        {10, 0, false}, {15, 0.3, false}, {20, 0, false}, {28, -0.3, false}, {12, 0, true}, {18, 0, true},
    };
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
            const int32_t bottom = truth[1] + truth[3];
            fcw->shadowSegCount = 0;
            ASSERT_EQ(c.night ? adas_shadow_segments_night(fcw, fcw->greyFrame) : adas_shadow_segments(fcw, fcw->greyFrame), 1);
            bool near = false;
            std::ostringstream seen;
            for (int32_t i = 0; i < fcw->shadowSegCount; i++) {
                const adas_img_segment &s = fcw->shadowSegs[i];
                seen << " (" << s.p1.x << "," << s.p1.y << ")-(" << s.p2.x << "," << s.p2.y << ")";
                near = near || (s.mid.y - bottom >= -2 && s.mid.y - bottom <= 4 && s.p1.x < truth[0] + truth[2] && s.p2.x > truth[0]);
            }
            EXPECT_TRUE(near) << c.distance << " m, night " << c.night << ": bottom " << bottom << ", segments" << seen.str();
            // The whole frame's detection: a hypothesis on the vehicle.
            fcw->fps = 30;
            fcw->motionScale = 1;
            ASSERT_GE(c.night ? adas_detect_vehicles_night(fcw) : adas_detect_vehicles(fcw), 0);
            int32_t best = 0;
            for (int32_t i = 0; i < fcw->vehicleCount; i++) best = std::max(best, overlap_of(fcw->vehicles[i].box, truth));
            EXPECT_GE(2 * best, truth[2] * truth[3]) << c.distance << " m, night " << c.night << ": " << fcw->vehicleCount
                                                    << " tracks";
        }));
    }
}

}  // namespace
