// The digital-zoom library against the recording image-algorithm, sensor-image and recorder fakes:
// the law, the table choice keeping the magnification, moves, the wait for a stop in virtual
// time, and the aspect correction after a change of the sensor input.
#include "app_fixture.h"

#include <cstring>
#include <map>
#include <vector>

#include "app3/app_dzoom.h"
#include "app3/app_sensor.h"
#include "recorder/rec_codes.h"
#include "recorder/recorder.h"

using namespace apptest;
using testsupport::img_algo_fake;
using testsupport::sensor_img_fake;
using rec_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;

namespace {

// The records the library hands the zoom component, copied as they were sent.
struct sent_records {
    std::map<UW, std::vector<std::vector<UB>>> of;
    std::map<UW, int> result;
};
sent_records &sent()
{
    static sent_records s;
    return s;
}

class AppDzoom : public App {
protected:
    static void up()
    {
        sensor_img_fake::get().install();
        rec_fake::get().install();
        app_dzoom_reset_state();
        app_sensor_obj.flags |= APP_SENSOR_FLAG_DZOOM;
        sent() = sent_records{};
        const std::pair<UW, size_t> kept[] = {{DZOOM_CMD_JUMP, sizeof(dzoom_jump)}, {DZOOM_CMD_PRESTEP, sizeof(dzoom_jump)},
                                              {DZOOM_CMD_MOVE, sizeof(dzoom_move)}};
        for (const auto &k : kept)
            img_algo_fake::get().on(k.first, [k](UW p1, UW) {
                const UB *b = reinterpret_cast<const UB *>(static_cast<uintptr_t>(p1));
                sent().of[k.first].emplace_back(b, b + k.second);
                return sent().result[k.first];
            });
    }
    template <typename T>
    static T last(UW cmd)
    {
        T v{};
        const auto &l = sent().of[cmd];
        if (!l.empty()) memcpy(&v, l.back().data(), sizeof v);
        return v;
    }
    static void answer_status(UB moving, H step, UW mag)
    {
        const dzoom_status s = {0, moving, step, mag};
        img_algo_fake::get().answer(DZOOM_CMD_STATUS, 0, &s, sizeof s, 1);
    }
};

}  // namespace

TEST(AppDzoomLaw, StepsMapToTheCurveOnBothSidesOfTheKnee)
{
    const struct {
        UW step, mag;
    } cases[] = {{0, 65536}, {412, 325080}, {413, 325942}};
    for (const auto &c : cases) EXPECT_EQ(app_dzoom_law(c.step), c.mag) << c.step;
    // Mode 2's last step is about 10x, mode 4's largest one unit above the law at its last step.
    EXPECT_NEAR(app_dzoom_law(486) / 65536.0, 10.0, 0.05);
    EXPECT_EQ(app_dzoom_law(673) + 1, 0x3b972fu);
    for (UW m : {0u, 6u, 7u, 8u}) EXPECT_EQ(app_dzoom_table_of(m), nullptr) << m;   // no sensor tables
}

TEST_F(AppDzoom, ATableChangeKeepsTheMagnificationAndMovesStayInTheTable)
{
    run([&] {
        up();
        img_algo_fake &ia = img_algo_fake::get();
        // The first set-up gives a table whatever the mode (mode 0: mode 2's).
        app_dzoom_setting_set_mode(0);
        EXPECT_EQ(app_dzoom_setup(2), 0);
        EXPECT_EQ(app_dzoom_get_steps(), 487u);
        EXPECT_EQ(app_dzoom_get_prev_mode(), 0u);
        // From mode 0 a change targets step 0.
        app_dzoom_setting_set_mode(2);
        answer_status(0, 0, DZOOM_ONE);
        ia.calls.clear();
        EXPECT_EQ(app_dzoom_setup(2), 0);
        ASSERT_EQ(ia.count(DZOOM_CMD_JUMP), 1u);
        EXPECT_EQ(last<dzoom_jump>(DZOOM_CMD_JUMP).step, 0u);
        // Mode 2 at 3x to mode 4: the largest mode-4 step at most 3x; at the next switch (pre-step).
        const UW three = 3 * DZOOM_ONE;
        UW expect = 0;
        while (app_dzoom_law(expect + 1) <= three) expect++;
        app_dzoom_setting_set_mode(4);
        answer_status(0, 200, three);
        ia.calls.clear();
        EXPECT_EQ(app_dzoom_setup(0), 0);
        ASSERT_EQ(ia.count(DZOOM_CMD_PRESTEP), 1u);
        EXPECT_EQ(last<dzoom_jump>(DZOOM_CMD_PRESTEP).step, expect);
        EXPECT_EQ(app_dzoom_get_steps(), 674u);
        // The same mode again gives nothing; mode 1 at 6x targets its last step.
        ia.calls.clear();
        EXPECT_EQ(app_dzoom_setup(2), 0);
        EXPECT_TRUE(ia.calls.empty());
        app_dzoom_setting_set_mode(1);
        answer_status(0, 300, 6 * DZOOM_ONE);
        EXPECT_EQ(app_dzoom_setup(2), 0);
        EXPECT_EQ(last<dzoom_jump>(DZOOM_CMD_JUMP).step, 387u);
        // A refused pre-step is returned at once and the mode is not taken.
        app_dzoom_setting_set_mode(3);
        sent().result[DZOOM_CMD_PRESTEP] = -5;
        EXPECT_EQ(app_dzoom_setup(0), -5);
        EXPECT_EQ(app_dzoom_get_prev_mode(), 1u);
        EXPECT_NE(log_text().find("app_dzoom_setup: Switch mode cannot set dzoom prestep, rval -5"), std::string::npos);

        // Moves in mode 2: beyond the table to the last step, speeds outside 1..5 to 3.
        app_dzoom_reset_state();
        app_dzoom_setting_set_mode(2);
        app_dzoom_setup(2);
        const struct {
            UW step, speed;
            H cur;
            size_t moves;
            dzoom_move m;
        } moves[] = {
            {600, 0, 0, 1, {0, 0, 3, 486}},
            {100, 6, 150, 1, {1, 0, 3, 50}},
            {100, 5, 100, 0, {}},
        };
        for (const auto &c : moves) {
            answer_status(0, c.cur, 0);
            ia.calls.clear();
            app_dzoom_move(c.step, c.speed);
            ASSERT_EQ(ia.count(DZOOM_CMD_MOVE), c.moves) << c.step;
            if (!c.moves) continue;
            const dzoom_move m = last<dzoom_move>(DZOOM_CMD_MOVE);
            EXPECT_EQ(m.direction, c.m.direction);
            EXPECT_EQ(m.speed, c.m.speed);
            EXPECT_EQ(m.distance, c.m.distance);
        }
        // Locked, nothing moves.
        app_dzoom_lock(1);
        answer_status(0, 0, 0);
        ia.calls.clear();
        app_dzoom_move(10, 3);
        EXPECT_EQ(ia.count(DZOOM_CMD_MOVE), 0u);
    });
}

TEST_F(AppDzoom, AZoomThatNeverStopsIsAbandonedAfterTenPolls)
{
    run([&] {
        up();
        answer_status(1, 5, DZOOM_ONE);
        const uint32_t t0 = coretest::now_ms();
        app_dzoom_wait_stop();
        const uint32_t waited = coretest::now_ms() - t0;
        EXPECT_EQ(img_algo_fake::get().count(DZOOM_CMD_STATUS), 10u);
        EXPECT_GE(waited, 330u);
        EXPECT_LT(waited, 340u);
        EXPECT_NE(log_text().find("app_dzoom_wait_stop: Something wrong in the dzoom stop, abort"), std::string::npos);
        // A zoom at rest: one poll.
        answer_status(0, 5, DZOOM_ONE);
        img_algo_fake::get().calls.clear();
        EXPECT_EQ(app_dzoom_wait_stop(), 0);
        EXPECT_EQ(img_algo_fake::get().count(DZOOM_CMD_STATUS), 1u);
    });
}

// A reset jumps back to the first step only when asked outright (-1), at a high frame rate (the
// zoom the sensor mode cannot serve) or when the record library's word allows it; a zoom at its
// first step is left alone. Each ends with the wait for the stop.
TEST_F(AppDzoom, AResetJumpsToTheFirstStepOnlyWhenAskedAtHighFrameRateOrAllowed)
{
    run([&] {
        up();
        const struct {
            int arg;
            UB res;
            UW allow;
            H step;
            bool jumps;
        } cases[] = {
            {-1, 3, 0, 120, true},  {0, 3, 0, 120, false}, {0, 46, 0, 120, true}, {0, 53, 0, 120, true},
            {0, 45, 0, 120, false}, {0, 54, 0, 120, false}, {0, 3, 1, 120, true},  {0, 3, 2, 120, false},
            {-1, 46, 1, 0, false},
        };
        for (const auto &c : cases) {
            app_pref[PREF_REC_RES] = c.res;
            app_set_vin_dzoom_reset(c.allow);
            answer_status(0, c.step, DZOOM_ONE);
            img_algo_fake::get().calls.clear();
            sent().of.clear();
            EXPECT_EQ(app_dzoom_reset(c.arg), 0);
            ASSERT_EQ(img_algo_fake::get().count(DZOOM_CMD_JUMP), c.jumps ? 1u : 0u)
                << c.arg << " res " << int(c.res) << " allow " << c.allow << " step " << c.step;
            if (c.jumps) {
                EXPECT_EQ(last<dzoom_jump>(DZOOM_CMD_JUMP).step, 0u);
            }
            // The status read for the decision and one more for the wait.
            EXPECT_EQ(img_algo_fake::get().count(DZOOM_CMD_STATUS), 2u);
        }
        app_set_vin_dzoom_reset(0);
    });
}

TEST_F(AppDzoom, TheInputAspectCorrectsThePictureAspect)
{
    run([&] {
        up();
        const struct {
            UW w, h, pic;
            UW fh, fv;
            const char *line;
        } cases[] = {
            {1440, 1080, APP_ASPECT_16_9, 0x10000, 0x15556, nullptr},
            {1440, 960, APP_ASPECT_16_9, 0x10000, 0x12f69, nullptr},
            {1920, 1080, APP_ASPECT_16_9, 0x10000, 0x10000, "vin_ratio_val >= res_ratio_val, set dzoom factor as default!"},
            {1440, 1080, APP_ASPECT_4_3, 0x10000, 0x10000, "vin_ratio_val >= res_ratio_val"},
            {0, 0, APP_ASPECT_16_9, 0x10000, 0x10000, nullptr},
        };
        for (const auto &c : cases) {
            rec_vin_info vin{};
            vin.width = c.w, vin.height = c.h;
            sensor_img_fake::get().answer(SIMG_CMD_VIN_INFO, 0, &vin, sizeof vin);
            UW f[2] = {0, 0};
            rec_fake::get().on(REC_CMD_DZOOM_FACTOR, [&f](UW, UW p2) {
                memcpy(f, reinterpret_cast<const void *>(static_cast<uintptr_t>(p2)), sizeof f);
                return 0;
            });
            rec_fake::get().calls.clear();
            app_dzoom_reset_state();
            // The picture aspect as the recording resolution's record gives it.
            struct pic_aspect {
                static UW &value() { static UW v; return v; }
                static const app_video_mode_info *info(int)
                {
                    static app_video_mode_info i{};
                    i.aspect = value();
                    return &i;
                }
            };
            pic_aspect::value() = c.pic;
            app_sensor_obj.ops.get_video_mode_info = pic_aspect::info;
            app_dzoom_refresh_aspect();
            const int r = app_dzoom_vin_changed();
            EXPECT_EQ(r, c.h ? int((uint64_t(c.w) << 16) / c.h) : 0) << c.w << "x" << c.h;
            ASSERT_EQ(rec_fake::get().count(REC_CMD_DZOOM_FACTOR), 1u) << c.w << "x" << c.h;
            EXPECT_EQ(f[0], c.fh) << c.w << "x" << c.h;
            EXPECT_EQ(f[1], c.fv) << c.w << "x" << c.h;
            if (c.line) {
                EXPECT_NE(log_text().find(c.line), std::string::npos);
            }
        }
        EXPECT_NEAR(0x15556 / 65536.0, 1.3333, 0.0001);
    });
}
