// Raw capture's sensor calls on the sensor layer, against the OV4689 driver and the sensor model
// on I2C bus 0: the still mode changes the sensor to the still's mode with its gain and shutter,
// the shutter and gain settings reach the sensor's registers and the frames it takes, the queries answer from the driver's records, and
// what the driver has no record for is refused or cannot be told.
#include <cstring>

#include "aaa/ov4689.h"
#include "log_text.h"
#include "recorder/raw_cap.h"
#include "recorder/raw_cap_shot.h"
#include "sensor_fixture.h"
#include "soc/ov4689.h"

using namespace sensortest;

namespace {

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

sensor_status status()
{
    sensor_status st{};
    EXPECT_EQ(sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st), 0);
    return st;
}

// The exposure lines the model's exposure registers hold (lines x 16 in 0x3500-0x3502).
UW exposure_lines()
{
    return (UW(soc::ov4689_reg(0x3500)) << 16 | UW(soc::ov4689_reg(0x3501)) << 8 | soc::ov4689_reg(0x3502)) / 16;
}

const soc::ov4689_frame *frame(uint64_t n)
{
    for (const soc::ov4689_frame &f : soc::ov4689_frames())
        if (f.n == n) return &f;
    return nullptr;
}

class RawCapSensor : public Sensor {
protected:
    void run_ov(std::function<void()> body)
    {
        run_sensor([body] {
            raw_cap_sensor_register(nullptr);
            raw_cap_sensor_more_register(nullptr);
            ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
            ASSERT_EQ(switch_mode(3), 0);
            body();
        });
    }
};

// The still mode {mode, gain index, shutter index} and the mode step after it change the sensor
// to the still's mode (here the video mode 6 of the 2560 x 1080 window to the full 2688 x 1512
// window of mode 3, and the same mode again) with the still's gain and shutter: the status names
// the still mode's window, the registers hold the lines the driver's translated shutter names,
// and the first frame of the restarted stream is exposed and amplified as the still asks. The mode
// summary tells the change once it is done.
TEST_F(RawCapSensor, TheStillModeSwitchesTheSensorToTheStillsWindowWithItsExposure)
{
    run_ov([] {
        ASSERT_EQ(switch_mode(6), 0);
        const sensor_status before = status();
        ASSERT_EQ(before.window.cap_width, 2560u);
        struct step {
            UW mode;
            int gain_steps;   // below unity: more gain
            UW shutter;
        };
        const step steps[] = {{3, 64, 1012 + 128}, {3, 0, 1012 + 256}};
        double first = 0;
        for (const step &k : steps) {
            SCOPED_TRACE(k.mode);
            const UW still[3] = {k.mode, UW(OV4689_GAIN_UNITY - k.gain_steps), k.shutter};
            ASSERT_EQ(raw_cap_sensor_set(0, SENSOR_CFG_STILL_MODE, still, 3), 0);
            const UW ev[1] = {1};
            ASSERT_EQ(raw_cap_sensor_set(0, SENSOR_SET_MODE, ev, 1), 0);
            EXPECT_TRUE(logtext::printed(" Sensor mode: 0x3,\tDownsample: (H)  1:1 (V)  1:1"));
            const sensor_status st = status();
            EXPECT_EQ(st.mode, 3);
            EXPECT_EQ(st.window.cap_width, 2688u);
            EXPECT_EQ(st.window.cap_height, 1512u);
            EXPECT_EQ(st.gain_idx[0], UW(OV4689_GAIN_UNITY - k.gain_steps));
            EXPECT_EQ(st.shutter_idx[0], k.shutter);
            sensor_translated_shutter ts{};
            ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &k.shutter, &ts), 0);
            EXPECT_EQ(exposure_lines(), ts.lines);
            ASSERT_TRUE(soc::ov4689_streaming());
            ASSERT_NE(frame(0), nullptr) << "the stream restarted";
            EXPECT_NEAR(frame(0)->gain, k.gain_steps ? 2.0 : 1.0, 0.02);
            UW us = 0;
            ASSERT_EQ(raw_cap_sensor_exposure_us(0, int(k.shutter), &us), 0);
            EXPECT_EQ(us, ts.time >> 9);
            EXPECT_NEAR(double(us) * 1e-6, frame(0)->exposure_s, 2 * soc::ov4689_row_time_ns() * 1e-9);
            if (!first) first = frame(0)->exposure_s;
        }
        EXPECT_NEAR(frame(0)->exposure_s, first / 2, 2 * soc::ov4689_row_time_ns() * 1e-9) << "128 steps a halving";
        UW mode = 0;
        ASSERT_EQ(raw_cap_sensor_cfg_get(0, SENSOR_CFG_MODE, 0, &mode), 0);
        EXPECT_EQ(mode, 3u);
    });
}

// A still mode naming no sensor mode is refused by the driver and changes nothing.
TEST_F(RawCapSensor, AStillModeTheSensorLacksIsRefusedAndTheModeStays)
{
    run_ov([] {
        const UW still[3] = {0, OV4689_GAIN_UNITY, 1012};
        raw_cap_sensor_set(0, SENSOR_CFG_STILL_MODE, still, 3);
        const UW ev[1] = {1};
        EXPECT_LT(raw_cap_sensor_set(0, SENSOR_SET_MODE, ev, 1), 0);
        EXPECT_TRUE(logtext::printed("[OV4689][WRN] sensor mode 0x0 not ready yet !"));
        EXPECT_EQ(status().mode, 3);
        EXPECT_TRUE(soc::ov4689_streaming());
    });
}

// The queries: the frame timing and the aspect from the status, the reflection timing from the
// driver; the delays and training frames cannot be told (the fallbacks apply); a mode step without
// its stage event and a mechanical-shutter exposure are refused, the sensor keeping its settings; without a driver on
// the channel nothing can be told.
TEST_F(RawCapSensor, TheQueriesAnswerFromTheDriversRecordsAndTheRestIsRefused)
{
    run_ov([] {
        const sensor_status st = status();
        raw_cap_frame_timing t{};
        ASSERT_EQ(raw_cap_sensor_frame_timing(0, &t), 0);
        EXPECT_EQ(t.frame_lines, st.frame_length_lines);
        EXPECT_EQ(t.active_lines, UW(st.window.cap_height));
        EXPECT_EQ(t.line_ns, st.row_time_ns);
        EXPECT_GT(t.frame_lines, t.active_lines);
        UW aspect = 0;
        ASSERT_EQ(raw_cap_sensor_cfg_get(0, SENSOR_CFG_STATUS, 0, &aspect), 0);
        EXPECT_EQ(aspect, st.aspect);
        UB refl[8];
        memset(refl, 0xee, sizeof refl);
        sensor_reflection_timing rt{};
        ASSERT_EQ(sensor_dev_get(0, SENSOR_CMD_GET_REFLECTION_TIMING, nullptr, &rt), 0);
        ASSERT_EQ(raw_cap_sensor_layer_more_ops()->dev_get(0, SENSOR_DEV_REFLECTION, refl), 0);
        EXPECT_EQ(memcmp(refl, &rt, sizeof refl), 0);
        UW us = 0;
        EXPECT_LT(raw_cap_sensor_delay(0, SENSOR_DLY_SSG, &us), 0);
        raw_cap_msh_timing m{};
        raw_cap_sensor_msh_delays(0, &m);
        EXPECT_FALSE(m.known);
        raw_cap_ctx c{};
        c.msh_used = 1;
        EXPECT_EQ(raw_cap_sensor_training(0, c, 0, 1), 1u) << "the fallback";
        const UW one[1] = {1};
        EXPECT_EQ(raw_cap_sensor_set(0, SENSOR_SET_MODE, one, 0), -1);
        EXPECT_TRUE(logtext::printed("[raw_cap] sensor mode step 0x5010001 has no stage event"));
        const UW msh[2] = {1100, 2};
        EXPECT_LT(raw_cap_sensor_set(0, SENSOR_SET_SHUTTER, msh, 2), 0);
        EXPECT_NE(status().shutter_idx[0], 1100u);
        EXPECT_LT(raw_cap_sensor_set(0, SENSOR_SET_GAIN, one, 0), 0) << "a gain without its word";
        EXPECT_LT(raw_cap_sensor_set(0, SENSOR_CFG_STILL_MODE, one, 1), 0) << "a still mode without gain and shutter";
        sensor_release_driver(0);
        UW mode = 77;
        EXPECT_LT(raw_cap_sensor_cfg_get(0, SENSOR_CFG_MODE, 0, &mode), 0);
        EXPECT_EQ(mode, 77u);
        EXPECT_LT(raw_cap_sensor_exposure_us(0, 1234, &us), 0);
    });
}

}  // namespace
