// The G-sensor drivers against the board's chip models over the IDC driver, on virtual time:
// the probe, the conversions with the stored offsets, the shock thresholds and their conditions,
// the MIR3DA initialisation, the calibration, NACK faults and the device interface.
#include <algorithm>
#include <cstdlib>

#include "app_fixture.h"
#include "cardv/cardv.h"
#include "cardv/gsensor.h"
#include "peripheral/gpio.h"
#include "peripheral/peripheral.h"
#include "soc/actions.h"
#include "soc/gsensor.h"
#include "zq4/byteorder.h"

using namespace apptest;

namespace {

constexpr UW RECORDING = APP_GF_INIT | APP_GF_ON | APP_GF_READY | APP_GF_BUSY;

class Gsensor : public App {
protected:
    // The IDC driver up and test application 1 standing for the car video application, current;
    // then body, which starts each case with fresh().
    void run_gs(std::function<void()> body, uint64_t ms = 20000)
    {
        run(
            [body] {
                gpio_init();
                ASSERT_EQ(idc_init(), 0);
                register_apps({{1, APP_GF_INIT}});
                cardv_ids.rec = 1;
                ASSERT_EQ(app_util_switch_app(1), 0);
                body();
            },
            nullptr, ms);
    }
    // A case: this chip on the board at rest, the driver as after power-on, a recording running
    // at sensitivity 2 without offsets. Returns where the case's log starts.
    size_t fresh(soc::gsensor_chip chip)
    {
        soc::gsensor_select(chip);
        soc::gsensor_script({});
        soc::gsensor_noise(0);
        soc::gsensor_set_nack(false);
        memset(&app_status, 0, sizeof app_status);
        gsensor_power_on();
        events().clear();
        test_app(1).gflags = RECORDING;
        app_pref[PREF_GSENSOR_SENSITIVITY] = 2;
        set_offsets(0, 0, 0);
        return log_text().size();
    }
    bool logged_since(size_t at, const std::string &s) { return log_text().find(s, at) != std::string::npos; }
    // One poll now, then every 100 ms, n in all.
    static void polls(int n)
    {
        for (int i = 0; i < n; i++) {
            if (i) dly_tsk(100);
            gsensor_poll(1);
        }
    }
    static size_t shocks()
    {
        const std::vector<UW> m = msgs_of(1);
        return size_t(std::count(m.begin(), m.end(), GSENSOR_SHOCK_MSG));
    }
    static void set_offsets(int x, int y, int z)
    {
        wr_le16(&app_pref[PREF_GSENSOR_X_OFFSET], UH(x));
        wr_le16(&app_pref[PREF_GSENSOR_Y_OFFSET], UH(y));
        wr_le16(&app_pref[PREF_GSENSOR_Z_OFFSET], UH(z));
    }
};

TEST_F(Gsensor, ProbeTableAndTrafficPerPoll)
{
    struct row {
        soc::gsensor_chip chip;
        UB type;
        const char *line;
        unsigned reads_per_poll;
    };
    const row rows[] = {
        {soc::gsensor_chip::dmard07, GSENSOR_TYPE_DMARD07, "\n  read dmard07 chip ID ok!", 4},
        {soc::gsensor_chip::dmard05, GSENSOR_TYPE_DMARD07, "\n  read dmard07 chip ID ok!", 4},
        {soc::gsensor_chip::mir3da, GSENSOR_TYPE_MIR3DA, "\n  read da380 chip ID ok!", 6},
        {soc::gsensor_chip::mir3da_mlm, GSENSOR_TYPE_MIR3DA, "\n  read da380 chip ID ok!", 6},
        {soc::gsensor_chip::none, GSENSOR_TYPE_NONE, "\n  read gsensor chip ID error!", 0},
    };
    run_gs([&] {
        for (const row &r : rows) {
            const size_t at = fresh(r.chip);
            polls(2);   // the probe, and a MIR3DA's initialisation, on the first
            EXPECT_EQ(app_status.gsensor_type, r.type) << int(r.chip);
            EXPECT_TRUE(logged_since(at, r.line)) << int(r.chip);
            soc::gsensor_transfers_clear();
            polls(5);
            // Each one-byte register read is a write-address start and a read-address start.
            EXPECT_EQ(soc::gsensor_transfers(), 5 * 2 * r.reads_per_poll) << int(r.chip);
            EXPECT_EQ(shocks(), 0u);
        }
    });
}

TEST_F(Gsensor, Dmard07ConversionTemperatureAndOffsets)
{
    run_gs([&] {
        fresh(soc::gsensor_chip::dmard07);
        set_offsets(-50, 20, 0);
        soc::gsensor_set_temperature_reg(0x0b);
        soc::gsensor_script({{0, -2500, 500, 1000}});   // x saturates at raw 0x80
        polls(1);
        EXPECT_EQ(gsensor_sample.x, -2000 - 50);
        EXPECT_EQ(gsensor_sample.y, 500 + 20);   // raw 32
        EXPECT_EQ(gsensor_sample.z, 1000);
        EXPECT_EQ(gsensor_sample.x_offset, -50);
        EXPECT_EQ(gsensor_sample.temperature, 30);   // 11 / 2 + 25
        soc::gsensor_set_temperature_reg(0x85);      // no valid reading: unchanged
        soc::gsensor_script({{0, -20, -500, 1000}});
        polls(2);
        EXPECT_EQ(gsensor_sample.temperature, 30);
        EXPECT_EQ(gsensor_sample.x, -15 - 50);   // raw -1: -1000 / 64 toward zero
        EXPECT_EQ(gsensor_sample.y, -500 + 20);
    });
}

TEST_F(Gsensor, Mir3daInitialisationAndConversion)
{
    run_gs([&] {
        for (auto [chip, mod] : {std::pair{soc::gsensor_chip::mir3da, 1}, std::pair{soc::gsensor_chip::mir3da_mlm, 2}}) {
            const size_t at = fresh(chip);
            soc::gsensor_script({{0, -1000, 250, 1000}});
            polls(3);
            EXPECT_TRUE(logged_since(at, "\n++ cid=13 mid=")) << mod;
            EXPECT_TRUE(logged_since(at, "Found Gsensor MIR3DA  11 gsensor_mod=" + std::to_string(mod) + " r\n"));
            EXPECT_EQ(soc::gsensor_mir3da_soft_resets(), 1u);   // once, not on every poll
            EXPECT_EQ(soc::gsensor_mir3da_reg(0x11), 0x1e);
            EXPECT_EQ(soc::gsensor_mir3da_reg(0x10), 0x07);
            EXPECT_EQ(soc::gsensor_mir3da_reg(0x7f), 0xbd);
            EXPECT_EQ(gsensor_sample.x, -1000);
            EXPECT_EQ(gsensor_sample.y, 250);
            EXPECT_EQ(gsensor_sample.z, 1000);
        }
    });
}

TEST_F(Gsensor, Mir3daFailedInitialisationIsRetried)
{
    run_gs([&] {
        fresh(soc::gsensor_chip::mir3da);
        // The probe's read is answered, the initialisation's first read is not.
        soc::gsensor_set_nack_after(2);
        polls(3);
        EXPECT_EQ(app_status.gsensor_type, GSENSOR_TYPE_MIR3DA);
        EXPECT_TRUE(logged_has("Found Gsensor MIR3DA  00!!!\r\n"));
        EXPECT_EQ(shocks(), 0u);
        soc::gsensor_set_nack(false);
        soc::gsensor_script({{0, 0, 0, 500}});
        polls(1);
        EXPECT_EQ(gsensor_sample.z, 500);
    });
}

TEST_F(Gsensor, ShockThresholds)
{
    struct row {
        soc::gsensor_chip chip;
        int sensitivity, jump_mg;
        size_t triggers;
        const char *line;
    };
    // The DMARD07 reads in steps of 15.625 mg: 297 mg reads as a jump of 296, 313 as 312
    // (level 2: above 300). The MIR3DA: 30 mg reads 30, 31 reads 31 (level 1: above 30).
    const row rows[] = {
        {soc::gsensor_chip::dmard07, 2, 297, 0, "\ndmard05 Trigger auto lock \n"},
        {soc::gsensor_chip::dmard07, 2, 313, 1, "\ndmard05 Trigger auto lock \n"},
        {soc::gsensor_chip::dmard07, 1, 170, 1, "\ndmard05 Trigger auto lock \n"},
        {soc::gsensor_chip::mir3da, 1, 30, 0, "\nmir3da Trigger auto lock \n"},
        {soc::gsensor_chip::mir3da, 1, 31, 1, "\nmir3da Trigger auto lock \n"},
        {soc::gsensor_chip::mir3da, 7, 899, 0, "\nmir3da Trigger auto lock \n"},
        {soc::gsensor_chip::mir3da, 7, 930, 1, "\nmir3da Trigger auto lock \n"},
    };
    run_gs([&] {
        for (const row &r : rows) {
            const size_t at = fresh(r.chip);
            app_pref[PREF_GSENSOR_SENSITIVITY] = UB(r.sensitivity);
            polls(3);
            soc::gsensor_shock(r.jump_mg, 0, 0);
            polls(1);
            EXPECT_EQ(shocks(), r.triggers) << r.jump_mg;
            EXPECT_EQ(logged_since(at, r.line), r.triggers > 0) << r.jump_mg;
            // The step ends after one poll period: the jump back is a second trigger unless the
            // recording application holds the event lock.
            app_status.event_lock = 1;
            polls(3);
            EXPECT_EQ(shocks(), r.triggers) << r.jump_mg;
        }
    });
}

TEST_F(Gsensor, NoShockWithoutARecordingOrSensitivityOrWhileLocked)
{
    run_gs([&] {
        fresh(soc::gsensor_chip::dmard07);
        std::string out;
        polls(2);
        test_app(1).gflags = APP_GF_INIT | APP_GF_ON | APP_GF_READY;   // not recording
        ASSERT_EQ(soc::action_run("gsensor shock 0 0 800", out), "");
        polls(3);
        test_app(1).gflags = RECORDING;
        app_pref[PREF_GSENSOR_SENSITIVITY] = 0;
        ASSERT_EQ(soc::action_run("gsensor shock 0 0 800", out), "");
        polls(3);
        app_pref[PREF_GSENSOR_SENSITIVITY] = 2;
        cardv_ids.rec = 5;   // another application is current
        ASSERT_EQ(soc::action_run("gsensor shock 0 0 800", out), "");
        polls(3);
        cardv_ids.rec = 1;
        EXPECT_EQ(shocks(), 0u);
        // Locked: no report, and the previous values follow, so the lock's end reports nothing.
        app_status.event_lock = 1;
        soc::gsensor_script({{0, 0, 0, 1800}});
        polls(1);
        app_status.event_lock = 0;
        polls(3);
        EXPECT_EQ(shocks(), 0u);
        // The board action while recording: the lock key's message on the current application.
        ASSERT_EQ(soc::action_run("gsensor shock 0 0 -800", out), "");
        polls(1);
        EXPECT_EQ(shocks(), 1u);
        EXPECT_EQ(msgs_of(1).back(), GSENSOR_SHOCK_MSG);
    });
}

TEST_F(Gsensor, NoiseBelowTheThresholdNeverTriggersInTenMinutes)
{
    run_gs(
        [&] {
            fresh(soc::gsensor_chip::dmard07);
            soc::gsensor_noise(40);   // a jump of 300 mg is more than five sigma of the difference
            polls(6000);
            EXPECT_EQ(shocks(), 0u);
            EXPECT_NE(gsensor_sample.x, 0);   // the noise is there
        },
        11 * 60 * 1000);
}

TEST_F(Gsensor, NackedReadsNeverTriggerNorCalibrate)
{
    run_gs([&] {
        fresh(soc::gsensor_chip::dmard07);
        set_offsets(10, 20, 30);
        polls(2);
        const gsensor_sample_rec before = gsensor_sample;
        soc::gsensor_set_nack(true);
        soc::gsensor_script({{0, 0, 0, 2500}});
        polls(5);
        EXPECT_EQ(shocks(), 0u);
        EXPECT_EQ(gsensor_sample.z, before.z);
        EXPECT_NE(gsensor_dmard07_calibrate(), 0);
        EXPECT_EQ(rd_le16(&app_pref[PREF_GSENSOR_Z_OFFSET]), 30u);
        EXPECT_EQ(gsensor_sample.z_offset, 30);
        // The chip answers again: the first good sample is compared with the last good one.
        soc::gsensor_script({{0, 0, 0, 1000}});
        soc::gsensor_set_nack(false);
        polls(2);
        EXPECT_EQ(shocks(), 0u);
        EXPECT_EQ(gsensor_sample.z, 1030);
    });
}

TEST_F(Gsensor, CalibrationAtRestReadsZeroZeroOneG)
{
    run_gs([&] {
        fresh(soc::gsensor_chip::dmard07);
        soc::gsensor_script({{0, 47, -78, 953}});
        ASSERT_EQ(gsensor_dmard07_calibrate(), 0);
        // Raw 3, -5, 61: 46, -78, 953 mg.
        EXPECT_EQ(gsensor_sample.x_offset, -46);
        EXPECT_EQ(app_pref[PREF_GSENSOR_X_OFFSET], 0xd2);   // -46, low byte first
        EXPECT_EQ(app_pref[PREF_GSENSOR_X_OFFSET + 1], 0xff);
        EXPECT_EQ(gsensor_sample.y_offset, 78);
        EXPECT_EQ(gsensor_sample.z_offset, 47);
        polls(1);
        EXPECT_LE(std::abs(gsensor_sample.x), 15);
        EXPECT_LE(std::abs(gsensor_sample.y), 15);
        EXPECT_LE(std::abs(gsensor_sample.z - 1000), 15);
    });
}

TEST_F(Gsensor, DeviceInterfaceWithThePlaceholderDriver)
{
    run_gs([&] {
        fresh(soc::gsensor_chip::none);
        EXPECT_EQ(gsensor_dev_register(nullptr), -1);
        UB info[GSENSOR_INFO_SIZE];
        EXPECT_EQ(gsensor_dev_get_info(info), -1);   // nothing registered
        ASSERT_EQ(gsensor_dev_register(&gsensor_dev_placeholder), 0);
        memset(info, 0x55, sizeof info);
        ASSERT_EQ(gsensor_dev_get_info(info), 0);
        EXPECT_EQ(info[0], GSENSOR_DEV_NONE);
        EXPECT_EQ(info[14], 1);
        EXPECT_EQ(info[15], 1);
        EXPECT_EQ(info[16], 0);
        EXPECT_EQ(gsensor_dev_open(), -1);
        EXPECT_EQ(gsensor_dev_call5(0), -1);
        EXPECT_EQ(gsensor_dev_sleep(), -1);
        EXPECT_TRUE(logged_has("g_sensor Sleep didn't support for this g_sensor"));
        EXPECT_EQ(gsensor_dev_wakeup(), -1);
        EXPECT_TRUE(logged_has("g_sensor Wakeup didn't support for this g_sensor"));
        gsensor_dev_clear();
        EXPECT_EQ(gsensor_dev_get_info(info), -1);
    });
}

}  // namespace
