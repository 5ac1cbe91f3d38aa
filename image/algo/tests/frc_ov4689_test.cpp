// Frame-rate control against the OV4689 on I2C bus 0, streaming mode 3 (30000/1001): a fast
// switch to 15 fps walks the sensor's stages frame by frame from the 3A frame handler, the
// sensor's frame period follows, exposure is re-initialised, and -1 returns to the base rate.
// The VIN and VDSP messages follow the sensor's own frames.
#include <cstring>
#include "dsp/dsp.h"
#include "dsp/sync.h"
#include "imgalgo/img_algo.h"
#include "log_text.h"
#include "mqueue/mqueue.h"
#include "sensor_fixture.h"
#include "soc/ov4689.h"
#include "testsupport/img_fakes.h"
#include "aaa/ov4689.h"

using testsupport::img_fakes;

namespace {

// The mean frame period of the sensor's last n frames, in ns.
double measured_period(size_t n)
{
    const auto &f = soc::ov4689_frames();
    if (f.size() < n + 1) return 0;
    return double(f.back().start_ns - f[f.size() - 1 - n].start_ns) / double(n);
}

int switch_mode(INT mode)
{
    sensor_mode_switch_script s{};
    s.total_stages = 1;
    s.flags = SENSOR_SWITCH_MODE;
    s.target_mode = mode;
    s.gain_idx = OV4689_GAIN_UNITY;
    s.shutter_idx = 1012;
    if (int r = sensor_cfg_set(0, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &s)) return r;
    const UW ev = SENSOR_EVENT_TIMER;
    return sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &ev);
}

bool printed(const std::string &s) { return logtext::printed(s, 400); }
int printed_count_prefix(const std::string &p)
{
    int k = 0;
    for (const std::string &l : logtext::last(400)) k += l.compare(0, p.size(), p) == 0;
    return k;
}

bool pump_on;
bool refuse_next;   // the sensor driver goes away before the next stage step

// Posts a VIN and a VDSP message to the VIN task at every new sensor frame.
void frame_pump()
{
    size_t seen = soc::ov4689_frames().size();
    uint64_t last = seen ? soc::ov4689_frames().back().n : 0;
    while (pump_on) {
        const auto &f = soc::ov4689_frames();
        if (!f.empty() && f.back().n != last) {
            last = f.back().n;
            mq_psnd_msg(img_vin_queue(), DSP_SYNC_MSG_VIN_END, 0, 0);
            mq_psnd_msg(img_vin_queue(), DSP_SYNC_MSG_VCAP, 0, 0);
        }
        dly_tsk(1);
    }
}

class FrcOv4689 : public sensortest::Sensor {};

}  // namespace

TEST_F(FrcOv4689, FastSwitchTo15FpsAndBack)
{
    run_sensor([this] {
        ASSERT_EQ(mq_mem_init(), 0);
        mw_registry_reset();
        img_fakes &fk = img_fakes::get();
        fk.install();
        // The 3A frame handler sends the frame-rate control's per-frame command.
        fk.on("3a", img_fakes::AAA_VDSP, [](UW, UW) {
            if (refuse_next) {
                refuse_next = false;
                sensor_release_driver(0);
            }
            return img_frc_ops.command(FRC_CMD_STAGE, 0, 0);
        });
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
        ASSERT_EQ(switch_mode(3), 0);
        ASSERT_GE(img_algo_register(), 0);
        dly_tsk(1);
        img_algo_enable();
        img_algo_func(IMG_CMD_VIN_CHANGED, 0, 0);   // frame-rate control ready
        img_algo_func(IMG_CMD_VIN_VALID, 0, 0);
        img_algo_func(IMG_CMD_SET_VALID, 0, 0);
        pump_on = true;
        spawn(12, frame_pump);
        dly_tsk(200);
        const double base = measured_period(4);   // the sensor's own period of mode 3
        ASSERT_GT(base, 33e6);

        // Channel 0's exposure index record {EV, NF, shutter, AGC, iris, spare, digital gain} as
        // the direct exposure leaves it: the re-initialisation prints its own fields.
        static UB recs[64];
        const H idx[6] = {700, 33, 1012, 300, 5, 0};
        const W dg = 5000;
        memcpy(recs, idx, sizeof idx);
        memcpy(recs + 12, &dg, sizeof dg);
        ASSERT_EQ(img_algo_func(IMG_CMD_EXPOSURE_SET, UW(uintptr_t(recs)), 1), 0);
        const size_t frames_before = soc::ov4689_frames().size();
        EXPECT_EQ(img_algo_func(IMG_CMD_FRATE_CHANGE, 15, 0), 0);
        for (const char *line : {"shutter_index 1012", "agc_index 300", "iris_index 5", "dgain 5000"})
            EXPECT_TRUE(printed(line)) << line;
        EXPECT_EQ(printed_count_prefix("Detect error"), 0) << "the sensor's stages follow wait_vdsp + 1 and + 2";
        EXPECT_TRUE(printed("AE init"));
        const auto restart = fk.calls_of("3a");
        bool restarted = false;
        for (const auto &c : restart) restarted |= c.cmd == img_fakes::AAA_EXP_RESTART;
        EXPECT_TRUE(restarted);
        EXPECT_LE(soc::ov4689_frames().size() - frames_before, 5u) << "the change completes within 5 frames";
        dly_tsk(400);
        const double slow = 1e9 / 15;
        EXPECT_NEAR(measured_period(4), slow, slow * 0.001);
        EXPECT_EQ(img_frc_ops.command(FRC_CMD_BUSY, 0, 0), 0);

        EXPECT_EQ(img_algo_func(IMG_CMD_FRATE_CHANGE, 15, 0), 0);
        EXPECT_TRUE(printed("The same frate, do nothing."));

        EXPECT_EQ(img_algo_func(IMG_CMD_FRATE_CHANGE, UW(-1), 0), 0);
        dly_tsk(400);
        EXPECT_NEAR(measured_period(4), base, base * 0.001);
        EXPECT_EQ(img_algo_func(IMG_CMD_FRATE_CHANGE, UW(-1), 0), -1);
        EXPECT_TRUE(printed("img_frc_frate_change(): Cannot resume without FF chagne"));

        // A VIN change forgets the base rate.
        EXPECT_EQ(img_algo_func(IMG_CMD_FRATE_CHANGE, 15, 0), 0);
        img_algo_func(IMG_CMD_VIN_CHANGED, 0, 0);
        EXPECT_EQ(img_algo_func(IMG_CMD_FRATE_CHANGE, UW(-1), 0), -1);
        // A sensor that refuses at the first stage ends the change, and its caller gets -1 (it
        // is not left waiting for ever).
        img_algo_func(IMG_CMD_VIN_CHANGED, 0, 0);
        refuse_next = true;
        EXPECT_EQ(img_algo_func(IMG_CMD_FRATE_CHANGE, 20, 0), -1);
        EXPECT_TRUE(printed("Current sensot mode cannot support FAST SWITCH for target frame rate 20"));
        pump_on = false;
        dly_tsk(5);
    });
}
