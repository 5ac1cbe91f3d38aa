// Frame intake and the driver's first step: the work image against numpy for a table of frame
// sizes, the frame-rate estimate on repeated and older stamps, the low frame rate, the missing
// GPS and the threshold settings.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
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

// Copies only the visible width of each row, dropping the image's row padding, so the result
// compares byte for byte with the packed reference. The copy outlives the module.
std::vector<uint8_t> grey_of(adas_fcw *fcw) {
    uint8_t *d = nullptr;
    int step = 0;
    adascv::CvSize sz{};
    adascv::cvGetRawData(fcw->greyFrame, &d, &step, &sz);
    std::vector<uint8_t> out;
    for (int y = 0; y < sz.height; y++) out.insert(out.end(), d + y * step, d + y * step + sz.width);
    return out;
}

TEST(FcwIntake, WorkImageEqualsANumpyReference) {
    const int sizes[][2] = {{576, 320}, {640, 480}, {640, 360}, {720, 480}, {432, 240}, {320, 240}, {1, 240}, {3, 480}};
    const testsupport::temp_dir dir("fcw_intake_");
    for (const auto &sz : sizes) {
        const int w = sz[0], h = sz[1];
        // The seed differs for each size, for example 576320 for 576 x 320, so a size gives the
        // same picture wherever it stands in the table.
        std::mt19937 rng(uint32_t(w * 1000 + h));
        // A plane with 8 bytes of padding a row (the reference gets it unpadded).
        const int pitch = w + 8;
        // The padding bytes are random as well, so stepping rows by the width instead of the pitch
        // shows up as wrong pixels. At w = 576 the second row starts at byte 584.
        std::vector<uint8_t> plane(size_t(pitch) * size_t(h)), packed;
        for (uint8_t &b : plane) b = uint8_t(rng());
        for (int y = 0; y < h; y++) packed.insert(packed.end(), &plane[size_t(y * pitch)], &plane[size_t(y * pitch + w)]);
        const std::string in = dir / "plane", out = dir / "work";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the script reads it.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char *>(packed.data()), std::streamsize(packed.size()));
        std::ostringstream cmd;
        // The script writes the work image to the last path and prints its width and height, which
        // are parsed below. Joining stderr to the output puts its error text into the failure
        // message.
        cmd << "/usr/bin/python3 " ZQ4_FCW_TEST_DIR "/fcw_reference.py intake " << in << " " << w << " " << h << " " << out;
        const auto [rc, text] = testsupport::tool_output(cmd.str() + " 2>&1");
        ASSERT_EQ(rc, 0) << text;
        int W = 0, H = 0;
        std::istringstream(text) >> W >> H;
        std::ifstream f(out, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::vector<uint8_t> want((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> got;
        ASSERT_TRUE(in_task([&] {
            adas_fcw *fcw = adas_fcw_create(w, h);
            ASSERT_NE(fcw, nullptr);
            EXPECT_EQ(fcw->workWidth, W);
            EXPECT_EQ(fcw->workHeight, H);
            ivAdas_Plane luma{plane.data(), int32_t(plane.size()), w, h, pitch};
            ivAdas_VideoData v{100, &luma, nullptr};
            EXPECT_EQ(adas_fcw_process_frame(fcw, &v), 1);
            got = grey_of(fcw);
            adas_fcw_destroy(&fcw);
        }));
        // Compared as a bool, so a mismatch prints the frame size instead of pixel values.
        EXPECT_TRUE(got == want) << w << " x " << h;
    }
}

TEST(FcwIntake, FrameRateFromTheStamps) {
    ASSERT_TRUE(in_task([] {
        adas_fcw *fcw = adas_fcw_create(432, 240);
        ASSERT_NE(fcw, nullptr);
        picture p(432, 240);
        struct stamp_case {
            uint32_t ms;
            int32_t frames;
            float fps;
            uint32_t last;
        } const cases[] = {
            {1000, 1, -1, 1000},
            {1100, 2, 10, 1100},
            {1100, 3, 10, 1100},   // repeated: counted, no rate
            {1050, 4, 10, 1100},   // older
            {1150, 5, 0.9f * 10 + 0.1f * 20, 1150},
            {1250, 6, 0.9f * 11 + 0.1f * 10, 1250},
        };
        // The rows build on each other in one module. The stamp 1150 is measured from 1100, not
        // from the older 1050: 50 ms is 20 frames a second, so the rate becomes 9 + 2 = 11. The
        // next 100 ms give 9.9 + 1 = 10.9.
        for (const stamp_case &c : cases) {
            adas_fcw_process_frame(fcw, p.at(c.ms));
            EXPECT_EQ(fcw->frameCounter, c.frames) << c.ms;
            EXPECT_FLOAT_EQ(fcw->fps, c.fps) << c.ms;
            EXPECT_EQ(fcw->lastFrameMs, c.last) << c.ms;
        }
        EXPECT_FLOAT_EQ(fcw->motionScale, 30 / fcw->fps);
        // A plane without data or with a pitch of 0 is not taken in.
        ivAdas_Plane bad{nullptr, 0, 432, 240, 432};
        // v points at bad, so the assignment below changes what the second call receives without
        // touching v.
        ivAdas_VideoData v{2000, &bad, nullptr};
        adas_fcw_process_frame(fcw, &v);
        bad = ivAdas_Plane{p.bytes.data(), int32_t(p.bytes.size()), 432, 240, 0};
        adas_fcw_process_frame(fcw, &v);
        // Still the six frames of the table: neither call was counted.
        EXPECT_EQ(fcw->frameCounter, 6);
        adas_fcw_destroy(&fcw);
    }));
}

// Thirty frames on the road: whether the driver got past its first step (the lanes became valid
// at the tenth frame).
bool driver_ran(uint32_t periodMs, bool gps, int32_t withoutGps) {
    road rd;
    drive d(rd);
    if (!d.fcw) return false;
    // These settings have to be in place before the first step, since the whole run is judged by
    // its end state.
    d.periodMs = periodMs;
    d.gps = gps;
    adas_fcw_set_no_gps_detect(d.fcw, withoutGps);
    road::vehicle none;
    for (int i = 0; i < 30; i++) d.step(none);
    return d.fcw->b_lanesValid == 1 && d.fcw->laneResetCount > 0;
}

TEST(FcwIntake, DriverNeedsFourFramesASecondAndGps) {
    ASSERT_TRUE(in_task([] {
        EXPECT_TRUE(driver_ran(100, true, 0));
        // The limit is inclusive: 1000 / 250 is exactly 4 and runs, while 1000 / 257 is about 3.89
        // and does not.
        EXPECT_TRUE(driver_ran(250, true, 0)) << "4 frames a second";
        EXPECT_FALSE(driver_ran(257, true, 0)) << "3.9 frames a second";
        EXPECT_FALSE(driver_ran(100, false, 0)) << "no GPS sample";
        EXPECT_TRUE(driver_ran(100, false, 1)) << "no GPS sample, detection without GPS";
        EXPECT_FALSE(driver_ran(100, false, -1));
        adas_fcw *fcw = adas_fcw_create(432, 240);
        ASSERT_NE(fcw, nullptr);
        const struct {
            int32_t set, got;
        } flags[] = {{5, 1}, {0, 0}, {1, 1}, {-3, 0}};
        // Anything above zero reads back as 1 and anything else as 0, which is why -1 above
        // behaves like 0. Starting v at -1 exposes a getter that writes nothing.
        for (const auto &f : flags) {
            adas_fcw_set_no_gps_detect(fcw, f.set);
            int32_t v = -1;
            adas_fcw_get_no_gps_detect(fcw, &v);
            EXPECT_EQ(v, f.got) << f.set;
        }
        adas_fcw_destroy(&fcw);
    }));
}

TEST(FcwIntake, ThresholdsOutsideZeroToTenAreIgnored) {
    ASSERT_TRUE(in_task([] {
        adas_fcw *fcw = adas_fcw_create(640, 480);
        ASSERT_NE(fcw, nullptr);
        const struct {
            float set, got;
        } cases[] = {
            {0, 2.0f}, {10.5f, 2.0f}, {-1, 2.0f}, {std::numeric_limits<float>::quiet_NaN(), 2.0f},
            {10, 10}, {0.5f, 0.5f}, {std::numeric_limits<float>::infinity(), 0.5f},
        };
        // The order matters, because a rejected value leaves the previous one standing: the first
        // four rows still read 2.0, and infinity leaves the 0.5 set just before it. Zero itself is
        // rejected, ten is accepted.
        for (const auto &c : cases) {
            adas_fcw_set_ttc_threshold(fcw, c.set);
            float t = -1;
            adas_fcw_get_ttc_threshold(fcw, &t);
            EXPECT_FLOAT_EQ(t, c.got) << c.set;
            // The upper threshold follows each accepted value: 10 gives 11 and 0.5 gives 0.55.
            EXPECT_FLOAT_EQ(fcw->ttcThresholdHigh, 1.1f * c.got) << c.set;
        }
        adas_fcw_destroy(&fcw);
        adas_fcw_destroy(&fcw);   // a cleared pointer: nothing
        adas_fcw_destroy(nullptr);
    }));
}

TEST(FcwIntake, CreationFailsCleanlyAtEveryAllocation) {
    ASSERT_TRUE(in_task([] {
        const uint32_t before = pool_free();
        int failures = 0;
        // Each round makes a later allocation fail, until k lies beyond the last one creation
        // needs; then creation succeeds and the loop ends.
        for (uint32_t k = 1; k < 40; k++) {
            fail_allocation(k);
            adas_fcw *fcw = adas_fcw_create(640, 480);
            // Switched off before anything else runs, so the failure can hit only the creation.
            fail_allocation(0);
            if (!fcw) {
                failures++;
                // A creation that fails halfway must have given back all it took before returning
                // null.
                EXPECT_EQ(pool_free(), before) << k;
                continue;
            }
            adas_fcw_destroy(&fcw);
            EXPECT_EQ(pool_free(), before);
            break;
        }
        EXPECT_GE(failures, 16) << "the record, nine lists and seven images";
    }));
}

}  // namespace
