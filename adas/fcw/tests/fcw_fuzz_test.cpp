// A fixed count of random scenes, default and given lane lines (out of the picture, crossed, NaN,
// huge), GPS samples, camera settings, placed vehicles and frames through the module, checking
// after every frame that the region stays inside the picture: roi, every row span and the lane
// mask's set bytes (the module's own writes go where these say). AddressSanitizer and UBSan
// watch the rest in the host-asan build. ZQ_FCW_FUZZ_FRAMES sets the count (default 4000).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include "adas_fixture.h"
#include "fcw_drive.h"

using namespace adastest;
using namespace fcwtest;

namespace {

// Each pass of the outer loop builds one module for one frame size, feeds it up to 200 frames and
// destroys it. Within a frame the order is settings, picture, GPS, planted vehicles, lanes; the
// result and the region are read only after adas_fcw_set_lanes.
TEST(FcwFuzz, RandomInputsKeepTheRegionInsideThePicture) {
    ASSERT_TRUE(in_task([] {
        // The fixed seed makes a failing run repeatable in the same build. Another standard
        // library may draw other values from the same seed, since the distributions are not
        // specified bit for bit.
        std::mt19937 rng(105);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 0, 100, -5, 150, 1e30f, -1e30f, 50};
        // One call in ten ignores lo and hi and returns an entry of specials, so even a narrow
        // range can yield NaN, infinity or 1e30. The index range 0 to 9 has to match the ten
        // entries.
        auto value = [&](float lo, float hi) {
            if (pick(0, 9) == 0) return specials[pick(0, 9)];
            return std::uniform_real_distribution<float>(lo, hi)(rng);
        };
        const int sizes[][2] = {{432, 240}, {576, 320}, {640, 480}, {320, 240}, {1, 240}, {7, 300}, {720, 480}};
        const char *env = std::getenv("ZQ_FCW_FUZZ_FRAMES");
        // Zero, a negative number or text that is no number falls back to 4000.
        const long frames = env && std::atol(env) > 0 ? std::atol(env) : 4000;
        const int perModule = 200;
        const uint32_t poolBefore = pool_free();
        long evaluated = 0, boxes = 0;
        // The inner loop advances done, so the header only counts modules. With 4000 frames there
        // are 20 modules, and each of the seven sizes comes up at least twice.
        for (long done = 0, m = 0; done < frames; m++) {
            const int w = sizes[m % 7][0], h = sizes[m % 7][1];
            adas_fcw *fcw = adas_fcw_create(w, h);
            ASSERT_NE(fcw, nullptr);
            // Region, spans and mask are checked against the work image's size, which need not be
            // the frame's w and h.
            const int32_t W = fcw->workWidth, H = fcw->workHeight;
            picture pic(w, h);
            for (uint8_t &b : pic.bytes) b = uint8_t(pick(0, 3) ? 110 : pick(0, 255));
            // The stamps start anywhere in 32 bits, so a run may also pass the wrap to 0.
            uint32_t ms = uint32_t(rng());
            adas_fcw_set_no_gps_detect(fcw, pick(0, 1));
            for (int i = 0; i < perModule && done < frames; i++, done++) {
                // Four of the thirteen values change a setting; on the other nine the frame runs
                // with what was set before.
                switch (pick(0, 12)) {
                case 0:
                    adas_fcw_set_scene(fcw, value(0, 100), value(0, 100), value(0, 200), value(0, 10), value(0, 100),
                                       pick(-1, 100));
                    break;
                case 1: {
                    const ivAdas_PointPercent l[2] = {{value(-20, 120), value(-20, 120)}, {value(-20, 120), value(-20, 120)}};
                    const ivAdas_PointPercent r[2] = {{value(-20, 120), value(-20, 120)}, {value(-20, 120), value(-20, 120)}};
                    adas_fcw_set_default_lanes(fcw, l, r);
                    break;
                }
                case 2:
                    adas_fcw_set_camera(fcw, value(0, 3), value(0, 120));
                    break;
                case 3:
                    adas_fcw_set_ttc_threshold(fcw, value(-1, 12));
                    break;
                default:
                    break;
                }
                // The noise adds up over the module's frames, because the picture is not reset
                // between them.
                for (int k = 0; k < 200; k++) pic.bytes[size_t(pick(0, int(pic.bytes.size()) - 1))] = uint8_t(rng());
                // One step in ten is a jump, possibly backwards: -500 converts to 2^32 - 500, and
                // the unsigned sum wraps to a stamp 500 ms earlier.
                ms += uint32_t(pick(0, 9) == 0 ? pick(-500, 5000) : pick(30, 150));
                adas_fcw_process_frame(fcw, pic.at(ms));
                if (pick(0, 2)) adas_fcw_set_gps(fcw, value(0, 130), value(-400, 400));
                // The planted tracks replace the module's own list, so boxes that detection would
                // not produce reach the code behind adas_fcw_set_lanes.
                fcw->vehicleCount = pick(0, 3);
                for (int32_t k = 0; k < fcw->vehicleCount; k++) {
                    adas_vehicle_track t{};
                    t.confirmed = pick(0, 1);
                    // Corners lie up to 50 pixels outside the work image and sizes go down to -5.
                    // With W = 432, x = 482 and width 432 the right edge is at 914.
                    t.box = adas_rect{pick(-50, W + 50), pick(-50, H + 50), pick(-5, W), pick(-5, H)};
                    // Early in a module this goes below zero: at frame 1 an age of 60 gives -59.
                    t.firstFrame = fcw->frameCounter - pick(0, 60);
                    t.source = pick(0, 2);
                    fcw->vehicles[k] = t;
                }
                const ivAdas_PointPercent l[2] = {{value(-20, 120), value(-20, 120)}, {value(-20, 120), value(-20, 120)}};
                const ivAdas_PointPercent r[2] = {{value(-20, 120), value(-20, 120)}, {value(-20, 120), value(-20, 120)}};
                adas_fcw_set_lanes(fcw, pick(0, 1), l, r);
                evaluated += fcw->result.detection;
                boxes += fcw->result.boxValid;

                const adas_rect &roi = fcw->roi;
                // An empty region has no rows to compare, so the span and mask checks are skipped
                // too; the frame still counts.
                if (roi.height < 1) continue;
                ASSERT_GE(roi.x, 0);
                ASSERT_GE(roi.y, 0);
                ASSERT_LE(roi.x + roi.width, W);
                ASSERT_LE(roi.y + roi.height, H);
                for (int32_t k = 0; k < roi.height; k++) {
                    // Spans are indexed from the region's top, not the image's: with roi.y = 100,
                    // entry 0 describes row 100. leftX and rightX are columns inside the image,
                    // while leftX + width is an exclusive end and may equal W.
                    const adas_row_span &s = fcw->rowSpans[k];
                    ASSERT_EQ(s.leftRow, roi.y + k);
                    ASSERT_TRUE(s.leftX >= 0 && s.leftX < W && s.rightX >= 0 && s.rightX < W);
                    ASSERT_LE(s.leftX + s.width, W);
                }
                uint8_t *mask = nullptr;
                int step = 0;
                adascv::cvGetRawData(fcw->laneMask, &mask, &step, nullptr);
                for (int32_t y = 0; y < H; y++) {
                    // Rows inside the region may hold set bytes and are not examined; every row
                    // above or below it must be zero over its full width.
                    if (y >= roi.y && y < roi.y + roi.height) continue;
                    for (int32_t x = 0; x < W; x++) ASSERT_EQ(mask[y * step + x], 0) << y;
                }
            }
            adas_fcw_destroy(&fcw);
        }
        EXPECT_EQ(pool_free(), poolBefore);
        // These two keep the test from passing on frames that were all turned away early: 4000
        // frames need more than 400 evaluated and more than 80 with a box.
        EXPECT_GT(evaluated, frames / 10);
        EXPECT_GT(boxes, frames / 50);
        std::printf("fuzz: %ld frames, %ld evaluated, %ld with a vehicle box\n", frames, evaluated, boxes);
    }));
}

// The vehicle detection itself on random pictures (noise, painted roads with cars), lanes and
// frame rates, day and night path: under the sanitizers no access outside an image or a list.
TEST(FcwFuzz, DetectionOnRandomFramesAndLanes) {
    ASSERT_TRUE(in_task([] {
        truth_off real;
        std::mt19937 rng(106);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // Unlike value in the test above, this yields finite numbers only; lanes can still lie up
        // to 20 percent outside the picture.
        auto real_in = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        const int sizes[][2] = {{432, 240}, {640, 480}, {320, 240}, {7, 300}, {64, 48}};
        const char *env = std::getenv("ZQ_FCW_FUZZ_FRAMES");
        // The same variable sets this count, but without it the test runs 3000 frames.
        const long frames = env && std::atol(env) > 0 ? std::atol(env) : 3000;
        const uint32_t poolBefore = pool_free();
        long detected = 0;
        for (long done = 0, m = 0; done < frames; m++) {
            const int w = sizes[m % 5][0], h = sizes[m % 5][1];
            adas_fcw *fcw = adas_fcw_create(w, h);
            ASSERT_NE(fcw, nullptr);
            picture pic(w, h);
            road rd;
            rd.width = w;
            rd.height = h;
            rd.horizonRow = float(h) * real_in(0.2f, 0.6f);
            rd.vanishCol = float(w) * real_in(0.3f, 0.7f);
            // GPS samples come on only about half of the frames, so detection is allowed to run
            // without one.
            adas_fcw_set_no_gps_detect(fcw, 1);
            uint32_t ms = uint32_t(rng());
            if (pick(0, 1)) fcw->detectPath = ADAS_FCW_NIGHT_PATH;
            for (int i = 0; i < 150 && done < frames; i++, done++) {
                // Each frame draws a new vehicle unrelated to the last, so tracks keep losing
                // their target and new ones have to start.
                road::vehicle v;
                v.present = pick(0, 3) != 0;
                v.distance = real_in(2, 80);
                v.lateral = real_in(-6, 6);
                if (pick(0, 9) == 0) {
                    for (uint8_t &b : pic.bytes) b = uint8_t(rng());
                } else {
                    rd.render(v, pick(-3, 3), pic.bytes.data(), w);
                    for (int k = 0; k < 300; k++) pic.bytes[size_t(pick(0, int(pic.bytes.size()) - 1))] = uint8_t(rng());
                }
                ms += uint32_t(pick(20, 200));
                adas_fcw_process_frame(fcw, pic.at(ms));
                if (pick(0, 1)) adas_fcw_set_gps(fcw, real_in(0, 130), real_in(-10, 10));
                const bool given = pick(0, 2) != 0;
                const ivAdas_PointPercent l[2] = {{real_in(-20, 120), real_in(-20, 120)}, {real_in(-20, 120), real_in(-20, 120)}};
                const ivAdas_PointPercent r[2] = {{real_in(-20, 120), real_in(-20, 120)}, {real_in(-20, 120), real_in(-20, 120)}};
                adas_fcw_set_lanes(fcw, given, l, r);
                // A full list is allowed, one entry more is not. The counts are checked before the
                // loop below uses vehicleCount as an index limit.
                ASSERT_LE(fcw->edgePointCount, ADAS_FCW_MAX_EDGE_POINTS);
                ASSERT_LE(fcw->shadowSegCount, ADAS_FCW_MAX_SEGMENTS);
                ASSERT_LE(fcw->pairSegCount, ADAS_FCW_MAX_PAIR_SEGMENTS);
                ASSERT_LE(fcw->segTrackCount, ADAS_FCW_MAX_SEG_TRACKS);
                ASSERT_LE(fcw->hypothesisCount, ADAS_FCW_MAX_HYPOTHESES);
                ASSERT_LE(fcw->vehicleCount, ADAS_FCW_MAX_VEHICLES);
                for (int32_t k = 0; k < fcw->vehicleCount; k++) {
                    const adas_rect &b = fcw->vehicles[k].box;
                    ASSERT_TRUE(b.x >= 0 && b.y >= 0 && b.x + b.width <= fcw->workWidth && b.y + b.height <= fcw->workHeight);
                }
                // Counts frames that have at least one track, not the tracks.
                detected += fcw->vehicleCount > 0;
            }
            adas_fcw_destroy(&fcw);
        }
        EXPECT_EQ(pool_free(), poolBefore);
        EXPECT_GT(detected, 0);
        std::printf("detection fuzz: %ld frames, %ld with tracks\n", frames, detected);
    }));
}

}  // namespace
