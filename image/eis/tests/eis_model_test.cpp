// The stabiliser's gyro sampling against the board's gyro model on IDC bus 0: the default board
// without a gyro, the data-ready interrupt keeping up for twenty minutes, an initialise fault and the
// shake reaching the report accounts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core_fixture.h"
#include "imgalgo/img_algo.h"
#include "eis_test_inputs.h"
#include "imgeis/eis.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "peripheral/gyro.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "soc/actions.h"
#include "soc/gyro.h"
#include "testsupport/img_fakes.h"

namespace {

using testsupport::img_fakes;

class EisModel : public coretest::Core {
protected:
    img_fakes &fk = img_fakes::get();

    void run(std::function<void()> body, bool attach, UW limit_ms = 100000)
    {
        soc::gyro_attach(attach);
        start([this, body] {
            irq_table_reset();
            vic_init();
            ktick::vic_enable(ktick::tick_line);
            gpio_init();
            ASSERT_EQ(idc_init(), 0);
            ASSERT_EQ(mq_mem_init(), 0);
            mw_registry_reset();
            fk.install();
            img_eis_reset();
            gyro_driver_install(nullptr);
            eistest::set_rates(1, 1);
            eistest::set_gyro_cal(40, -25);
            eistest::answer_vin_1080p30(fk);
            body();
        });
        for (UW t = 0; t < limit_ms && !coretest::body_done() && !kernel_sim::stopped(); t += 10) run_ms(10);
        gyro_driver_install(nullptr);
    }
    static int cmd(UW c, UW p1 = 0, UW p2 = 0) { return img_eis_ops.command(c, p1, p2); }
    static eis_view view()
    {
        eis_view v{};
        img_eis_view(&v);
        return v;
    }
    static void gyro_mode()
    {
        ASSERT_EQ(gyro_board_install(), 0);
        ASSERT_EQ(img_eis_ops.init(), 0);
        ASSERT_EQ(cmd(EIS_MODE_SET, 1, 0), 0);
        ASSERT_EQ(view().mode, EIS_MODE_GYRO);
        ASSERT_EQ(img_eis_mode_init(), 0);
    }
};

TEST_F(EisModel, TheDefaultBoardHasNoGyro) {
    run([this] {
        EXPECT_EQ(gyro_board_install(), -1);
        gyro_info info{};
        ASSERT_EQ(gyro_get_info(&info), 0);
        EXPECT_EQ(info.id, GYRO_ID_NONE);
        EXPECT_EQ(gyro_init_dev(), -1);
        W x = 0, y = 0;
        EXPECT_EQ(gyro_read_data(&x, &y, nullptr, nullptr), -1);
        ASSERT_EQ(img_eis_ops.init(), 0);   // stops after the information
        EXPECT_EQ(cmd(EIS_MODE_SET, 1, 0), 0);
        EXPECT_EQ(view().mode, EIS_MODE_OFF);
    }, false);
}

// Twenty minutes here (each sample is a bus transfer); the task's hour at 1 ms is in the
// component tests.
TEST_F(EisModel, DataReadyInterruptKeepsUpForTwentyMinutes) {
    run([this] {
        gyro_mode();
        EXPECT_TRUE(logtext::printed("Gyro interrupt [165] request success!!", 50));
        ASSERT_EQ(cmd(EIS_GYRO_SWITCH, 1), 0);
        dly_tsk(200);   // settle, initialise, switch to the data-ready line
        soc::gyro_counts_clear();
        const UW s0 = view().samples;
        dly_tsk(1200000);
        const uint64_t pulses = soc::gyro_drdy_pulses(), reads = soc::gyro_reads();
        const UW samples = view().samples - s0;
        EXPECT_GE(pulses, 1199990u);
        EXPECT_LE(pulses, 1200010u);
        EXPECT_EQ(reads, samples);            // every sample read once from the gyro
        EXPECT_GE(samples + 1, pulses);       // and none of the data-ready pulses lost
        EXPECT_LE(samples, pulses + 1);
    }, true, 1300000);
}

// The board actions: a bad one says why and changes nothing.
TEST_F(EisModel, GyroAndShakeBoardActions) {
    run([] {
        std::string out;
        EXPECT_EQ(soc::action_run("gyro attach", out), "");
        EXPECT_TRUE(soc::gyro_attached());
        EXPECT_EQ(gyro_board_install(), 0);
        EXPECT_EQ(soc::action_run("gyro detach", out), "");
        EXPECT_FALSE(soc::gyro_attached());
        EXPECT_EQ(gyro_board_install(), -1);
        EXPECT_EQ(soc::action_run("gyro", out), "usage: gyro attach|detach");
        const std::string usage = "usage: shake AMP_DEG FREQ_HZ [x|y] | shake off";
        EXPECT_EQ(soc::action_run("shake 0.5 2 y", out), "");
        double x = 0, y = 0;
        soc::shake_angle(soc::sec / 8, &x, &y);   // a quarter period of 2 Hz: the full amplitude
        EXPECT_DOUBLE_EQ(x, 0);
        EXPECT_NEAR(y, 0.5, 1e-9);
        for (const char *bad : {"shake 0.5 2 z", "shake -1 2", "shake 0.5", "shake a b", "shake 91 1"}) {
            EXPECT_EQ(soc::action_run(bad, out), usage) << bad;
            soc::shake_angle(soc::sec / 8, &x, &y);
            EXPECT_NEAR(y, 0.5, 1e-9) << bad;   // unchanged
        }
        EXPECT_EQ(soc::action_run("shake off", out), "");
        soc::shake_rate(soc::sec / 8, &x, &y);
        EXPECT_DOUBLE_EQ(y, 0);
    }, false);
}

TEST_F(EisModel, InitialiseFaultTurnsStabilisationOff) {
    run([this] {
        gyro_mode();
        soc::gyro_set_init_fault(true);
        ASSERT_EQ(cmd(EIS_ENABLE, 1), 0);
        dly_tsk(300);
        const eis_view v = view();
        EXPECT_EQ(v.eis_blocked, 1);
        EXPECT_EQ(v.enabled, 0);
        EXPECT_EQ(v.starting, 0);
        EXPECT_EQ(v.restart, 1);
        EXPECT_EQ(cmd(EIS_ENABLE, 1), -1);
        // A mode-2 initialisation clears the block once the gyro answers again.
        soc::gyro_set_init_fault(false);
        ASSERT_EQ(img_eis_mode_init(), 0);
        EXPECT_EQ(view().eis_blocked, 0);
    }, true);
}

TEST_F(EisModel, ShakeReachesTheReportAccounts) {
    run([this] {
        gyro_mode();
        img_set_curr_mode(0);   // accounts in angles
        soc::shake_set(0.5, 2, 0);
        ASSERT_EQ(cmd(EIS_GYRO_SWITCH, 1), 0);
        dly_tsk(2000);   // settle; the bias estimate follows the resting means
        // Over each quarter period the camera turns one way, then back; the accounts follow.
        const int slot = cmd(EIS_MV_OPEN);
        ASSERT_GE(slot, 0);
        W sums[4];
        for (W &s : sums) {
            eis_mv mv{};
            cmd(EIS_MV_READ, UW(slot), UW(reinterpret_cast<uintptr_t>(&mv)));
            ASSERT_EQ(cmd(EIS_MV_OPEN), slot);
            dly_tsk(125);
            cmd(EIS_MV_READ, UW(slot), UW(reinterpret_cast<uintptr_t>(&mv)));
            ASSERT_EQ(cmd(EIS_MV_OPEN), slot);
            s = mv.x;
        }
        // Angle from 0 at t = 2 s: up (0..125 ms), down (125..250), down, up.
        EXPECT_GT(sums[0], 0);
        EXPECT_LT(sums[1], 0);
        EXPECT_LT(sums[2], 0);
        EXPECT_GT(sums[3], 0);
    }, true);
}

}  // namespace
