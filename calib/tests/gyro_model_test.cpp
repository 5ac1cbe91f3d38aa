// Gyro calibration runs against the board's gyro model through the stabiliser's sampler: a gyro at
// rest with a planted offset and noise, a turntable at a known rate, the refusals and a sampler
// that stops delivering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "calib/calib_codes.h"
#include "calib/calib_gyro.h"
#include "core_fixture.h"
#include "core/byteorder.h"
#include "imgalgo/img_algo.h"
#include "imgeis/eis.h"
#include "log_text.h"
#include "soc/gyro.h"
#include "testsupport/img_fakes.h"


namespace gyromodel {
bool board_up();
bool gyro_install();
void gyro_uninstall();
}  // namespace gyromodel

namespace {

using testsupport::img_fakes;

constexpr double COUNTS_PER_DPS = 131;   // the model's part

class GyroModel : public coretest::Core {
protected:
    img_fakes &fk = img_fakes::get();
    UW result[12] = {};
    UB out[GYRO_CAL_OUT_BYTES] = {};

    void run(std::function<void()> body, UW limit_ms = 60000)
    {
        soc::gyro_attach(true);
        start([this, body] {
            ASSERT_TRUE(gyromodel::board_up());
            mw_registry_reset();
            fk.install();
            img_eis_reset();
            eis_tuning t{};
            t.rate_stab = 1;
            t.rate_idle = 1;
            t.ring_ms = 1;
            img_eis_set_tuning(&t);
            eis_gyro_cal c{};
            c.sense_x = c.sense_y = c.sense_z = 131;
            img_eis_set_gyro_cal(&c);
            img_vin_status vs{};
            vs.width = 1920;
            vs.height = 1080;
            vs.rate_scale = 30;
            vs.rate_units = 1;
            fk.answer("simg", 0xb6001010u, 0, &vs, sizeof vs);
            ASSERT_TRUE(gyromodel::gyro_install());
            ASSERT_EQ(img_eis_ops.init(), 0);
            ASSERT_EQ(img_eis_ops.command(EIS_MODE_SET, 1, 0), 0);
            ASSERT_EQ(img_eis_mode_init(), 0);
            wr_le16(out, 256);
            wr_le32(out + 2, UW(reinterpret_cast<uintptr_t>(result)));
            body();
        });
        for (UW t = 0; t < limit_ms && !coretest::body_done() && !kernel_sim::stopped(); t += 10) run_ms(10);
        soc::shake_set(0, 0, 0);
        soc::gyro_set_bias(0, 0);
        soc::gyro_set_noise(0);
        gyromodel::gyro_uninstall();
    }
    int calibrate(gyro_cal_param &p) { return calib_img_target(IMG_GYRO_CALIB, UW(reinterpret_cast<uintptr_t>(&p)), UW(reinterpret_cast<uintptr_t>(out))); }
};

// At rest: the means and deviations (x 256) are the planted offset and noise; noise above the
// dead band (half a degree per second, 65 counts) fails with the words still written.
TEST_F(GyroModel, OffsetAndDeadBandOfAGyroAtRest) {
    run([this] {
        struct row { int bx, by; double sigma; int verdict; };
        for (const row r : {row{300, 200, 2.0, 0}, row{1200, 40, 6.0, 0}, row{700, 600, 80.0, -1}}) {
            soc::gyro_set_bias(r.bx, r.by);
            soc::gyro_set_noise(r.sigma);
            memset(result, 0, sizeof result);
            gyro_cal_param p{1, 2, 0, 0, 0, 0};
            const UW t0 = coretest::now_ms();
            EXPECT_EQ(calibrate(p), r.verdict) << r.sigma;
            const UW took = coretest::now_ms() - t0;
            EXPECT_GE(took, 2000u);
            EXPECT_LE(took, 2100u);
            // The mean's error: a few sigma / sqrt(2000); the deviation within 5 % (integer counts).
            const double tol = 256.0 * (4 * r.sigma / std::sqrt(2000.0) + 0.5);
            EXPECT_NEAR(double(result[GYRO_RES_MEAN_X]), 256.0 * r.bx, tol) << r.sigma;
            EXPECT_NEAR(double(result[GYRO_RES_MEAN_X + 1]), 256.0 * r.by, tol) << r.sigma;
            const double dev = 256.0 * std::sqrt(r.sigma * r.sigma + 1.0 / 12);
            EXPECT_NEAR(double(result[GYRO_RES_DEV_X]), dev, 0.05 * dev + 20) << r.sigma;
            EXPECT_NEAR(double(result[GYRO_RES_DEV_X + 1]), dev, 0.05 * dev + 20) << r.sigma;
            EXPECT_EQ(result[GYRO_RES_MEAN_Z], 0u);   // a 2-axis gyro writes no Z words
            EXPECT_EQ(result[GYRO_RES_DEV_Z], 0u);
            EXPECT_TRUE(logtext::printed("--- Gyro Acquire FINISH! ---\n", 8) || logtext::printed("--- Gyro Acquire FINISH! ---", 8));
        }
    });
}

// A turntable: the camera turns amp x sin(2 pi f t) about X, so the gyro's peak rate is
// 2 pi f amp degrees per second; the request's amplitude is the swing in hundredths of a degree
// (twice amp). The lobe method finds the part's 131 counts per degree per second.
TEST_F(GyroModel, LobeMethodFindsTheTurntableSensitivity) {
    run([this] {
        soc::gyro_set_bias(1500, 300);   // above the peak rate: the readings stay positive
        soc::gyro_set_noise(2.0);
        soc::shake_set(0.5, 2, 0);
        memset(result, 0, sizeof result);
        gyro_cal_param p{0, 3, 2, 100, 0, 0};
        EXPECT_EQ(calibrate(p), 1);   // axis X measured and in range
        EXPECT_EQ(p.measured, 1u);
        EXPECT_NEAR(double(result[GYRO_RES_SENSE_X]) / 256.0, COUNTS_PER_DPS, 0.02 * COUNTS_PER_DPS);
        EXPECT_EQ(result[GYRO_RES_SENSE_X + 1], 0u);   // only measured axes are written
        EXPECT_TRUE(logtext::printed("gyro_sense_min=" + std::to_string(123 * 256 * 95 / 100) +
                                     ", gyro_sense_max=" + std::to_string(138 * 256 * 105 / 100), 8));
        // The same turntable read as one a tenth as wide: the sensitivity falls outside the limits.
        gyro_cal_param wide{0, 2, 2, 1000, 0, 0};
        EXPECT_EQ(calibrate(wide), 0);
        EXPECT_EQ(wide.measured, 1u);
        EXPECT_NEAR(double(result[GYRO_RES_SENSE_X]) / 256.0, COUNTS_PER_DPS / 10, 0.3);
    });
}

// Refusals: an unknown mode does nothing; a frequency without an amplitude; a sampler that stops
// delivering ends the wait.
TEST_F(GyroModel, RefusalsAndAStalledSampler) {
    run([this] {
        gyro_cal_param bad{3, 1, 0, 0, 0, 0};
        const UW t0 = coretest::now_ms();
        EXPECT_EQ(calibrate(bad), -1);
        EXPECT_EQ(coretest::now_ms(), t0);   // nothing acquired
        gyro_cal_param zero{0, 1, 2, 0, 0, 0};
        EXPECT_EQ(calibrate(zero), -1);
        EXPECT_TRUE(logtext::printed("ERROR: Amplitude can't be zero!!!", 8));
        EXPECT_EQ(gyro_cal_run(&zero, nullptr), -1);   // no output reference
        // The sampler's timer stops half-way through a 2 s acquisition.
        static uint32_t stk[1024];
        T_CTSK ct{TA_ACT, 0, reinterpret_cast<FP>(+[](VP_INT) {
                      dly_tsk(1000);
                      img_eis_gyro_stop();
                      ext_tsk();
                  }),
                  5, sizeof stk, stk};
        ASSERT_GT(acre_tsk(&ct), 0);
        gyro_cal_param rest{1, 2, 0, 0, 0, 0};
        const UW t1 = coretest::now_ms();
        EXPECT_EQ(calibrate(rest), -1);
        const UW took = coretest::now_ms() - t1;
        EXPECT_GE(took, 3900u);
        EXPECT_LE(took, 4100u);
        bool said = false;
        for (const std::string &s : logtext::last(8)) said = said || s.rfind("ERROR: gyro acquisition stalled at ", 0) == 0;
        EXPECT_TRUE(said);
    });
}

}  // namespace
