// The sensor driver layer: the wrapper rules, the driver choice by name, the mode summary of a
// staged switch and the lens-calibration summary, against a driver of the test's own.
#include <cstring>
#include <string>

#include "sensor_fixture.h"

using namespace sensortest;

namespace {

// The test driver: counts calls per group, answers a stored status, and counts mode-switch stages.
int g_calls;
UW g_stages;
sensor_status g_status;

int op_ok(const sensor_drv *, UW, UW, const void *, void *) {
    g_calls++;
    return 0;
}
int op_mode_get(const sensor_drv *, UW, UW cmd, const void *, void *out) {
    g_calls++;
    if (cmd != SENSOR_CMD_MODE_GET_MODE_SWITCH_MSG) return SENSOR_ERR_UNKNOWN_CMD;
    sensor_mode_switch_msg m{};
    m.stages_done = g_stages;
    std::memcpy(out, &m, sizeof m);
    return 0;
}
int op_mode_set(const sensor_drv *, UW, UW cmd, const void *, void *) {
    g_calls++;
    if (cmd == SENSOR_CMD_MODE_SWITCH) g_stages++;
    return 0;
}
int op_cfg_get(const sensor_drv *, UW, UW cmd, const void *, void *out) {
    g_calls++;
    if (cmd != SENSOR_CMD_CFG_GET_STATUS) return SENSOR_ERR_UNKNOWN_CMD;
    std::memcpy(out, &g_status, sizeof g_status);
    return 0;
}

// A name of more than 16 characters; the gain-get slot is empty.
const sensor_drv test_drv = {
    "test_sensor_0123_tail", nullptr, nullptr, op_ok, op_ok, op_ok, op_ok, nullptr, op_ok,
    op_ok, op_ok, op_mode_get, op_mode_set, op_cfg_get, op_ok,
};

struct installed {
    installed() { sensor_get_drv_list()->drv[1] = &test_drv; }
    ~installed() { sensor_get_drv_list()->drv[1] = nullptr; }
};

// Every wrapper on one channel with one command: the result.
std::vector<int> all_wrappers(UW ch) {
    UB in[64] = {}, out[256] = {};
    return {sensor_dev_get(ch, SENSOR_CMD_DEV_GET_HW_SPEC, in, out), sensor_reg_read(ch, SENSOR_CMD_REG_READ, in, out),
            sensor_gain_get(ch, SENSOR_CMD_GAIN_GET, in, out),       sensor_eshr_get(ch, SENSOR_CMD_ESHR_GET, in, out),
            sensor_mode_get(ch, SENSOR_CMD_MODE_GET_MODE_SWITCH_MSG, in, out),
            sensor_cfg_get(ch, SENSOR_CMD_CFG_GET_STATUS, in, out),  sensor_dev_set(ch, SENSOR_CMD_DEV_SET_POWER_ON, in),
            sensor_reg_write(ch, SENSOR_CMD_REG_WRITE, in),          sensor_gain_set(ch, SENSOR_CMD_GAIN_SET_LEVEL_IDX, in),
            sensor_eshr_set(ch, SENSOR_CMD_ESHR_SET_SPEED_IDX, in),  sensor_mode_set(ch, SENSOR_CMD_MODE_SWITCH, in),
            sensor_cfg_set(ch, SENSOR_CMD_CFG_SET_DEBUG_FLAGS, in)};
}

TEST_F(Sensor, TheWrapperRulesHoldForEveryWrapper) {
    run_sensor([] {
        installed inst;
        // Channel 1 has no driver yet: -1 from every wrapper; a bad channel -2 without a call.
        EXPECT_EQ(all_wrappers(1), std::vector<int>(12, SENSOR_ERR_NO_DRIVER));
        // The 16-character match: a name that differs only after the 16th character chooses it.
        EXPECT_EQ(sensor_select_driver(1, "test_sensor_0123_other"), 0);
        EXPECT_EQ(sensor_select_driver(2, "test_sensor_0123"), SENSOR_ERR_CHANNEL);
        g_calls = 0;
        EXPECT_EQ(all_wrappers(2), std::vector<int>(12, SENSOR_ERR_CHANNEL));
        EXPECT_EQ(g_calls, 0);
        // Channel 1 now reaches the driver; its empty gain-get slot answers -3 without a call
        // (the mode switch adds the layer's read of the switch message).
        std::vector<int> want(12, 0);
        want[2] = SENSOR_ERR_UNSUPPORTED;
        EXPECT_EQ(all_wrappers(1), want);
        EXPECT_EQ(g_calls, 12);
        // A name no driver carries leaves the channel without one.
        EXPECT_EQ(sensor_select_driver(1, "test_sensor_0124"), SENSOR_ERR_NO_DRIVER);
        EXPECT_EQ(sensor_gain_set(1, SENSOR_CMD_GAIN_SET_LEVEL_IDX, nullptr), SENSOR_ERR_NO_DRIVER);
        EXPECT_EQ(sensor_release_driver(2), SENSOR_ERR_CHANNEL);
        EXPECT_EQ(sensor_release_driver(1), 0);
    });
}

TEST_F(Sensor, AThreeStageSwitchPrintsTheModeSummaryOnceAfterTheThirdStage) {
    run_sensor([this] {
        installed inst;
        ASSERT_EQ(sensor_select_driver(0, "test_sensor_0123"), 0);
        g_status = {};
        g_status.mode = 3;
        g_status.h_num = g_status.h_den = g_status.v_num = g_status.v_den = 1;
        g_status.src_width = 2688;
        g_status.src_height = 1520;
        g_status.window.cap_width = 2688;
        g_status.window.cap_height = 1512;
        g_status.frame_length_lines = 1554;
        g_status.line_length_io = 3000;
        g_status.io_pix_rate = 0;   // HB prints as 0
        g_status.row_time_ns = 21472;
        g_stages = 0;
        sensor_mode_switch_script s{};
        s.total_stages = 3;
        ASSERT_EQ(sensor_cfg_set(0, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &s), 0);
        text();
        const UW ev = SENSOR_EVENT_STAGE;
        for (int i = 0; i < 2; i++) ASSERT_EQ(sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &ev), 0);
        EXPECT_EQ(text().find("Sensor mode info"), std::string::npos);
        ASSERT_EQ(sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &ev), 0);
        const std::string t = text();
        EXPECT_NE(t.find("================== Sensor mode info =================="), std::string::npos) << t;
        EXPECT_NE(t.find(" Sensor mode: 0x3,\tDownsample: (H)  1:1 (V)  1:1"), std::string::npos) << t;
        EXPECT_NE(t.find(" [capture window]\tW: 2688, H: 1512"), std::string::npos) << t;
        EXPECT_NE(t.find(" frame_length_lines:  1554,\tline_length_pck:  3000"), std::string::npos) << t;
        // VB = (1554 - 1512) x 21.472 us.
        EXPECT_NE(t.find(" row_time: 21.4720 us, VB: 901.8240 us, HB: 0.0000 us"), std::string::npos) << t;
        // The pending total is spent: a fourth stage prints nothing.
        ASSERT_EQ(sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &ev), 0);
        EXPECT_EQ(text().find("Sensor mode info"), std::string::npos);
    });
}

TEST_F(Sensor, TheCalibrationSummaryOfChannelZero) {
    run_sensor([] {
        installed inst;
        ASSERT_EQ(sensor_select_driver(0, "test_sensor_0123"), 0);
        struct row {
            UW aspect, h_num;
            UW time_scale;
            UH units;
            UB readout, binning, frame_fps, ratio;
        };
        // Main rate 60000/1001 (60 fps rounded up), the frame record's rate as given.
        const row rows[] = {
            {SENSOR_ASPECT_16_9, 1, 30000, 1001, 5 + 4, 0, 30, 0},
            {SENSOR_ASPECT_4_3, 2, 30, 1, 5, 1, 30, 0},
            {SENSOR_ASPECT_3_2, 4, 60000, 1001, 5 + 8, 5, 60, 1},
            {SENSOR_ASPECT_21_9, 1, 25, 1, 0, 0, 25, 0},   // no readout offset: 0
        };
        for (const row &r : rows) {
            g_status = {};
            g_status.mode = 7;
            g_status.readout = 5;
            g_status.h_num = UB(r.h_num);
            g_status.rate = {60000, 1001, 1};
            g_status.window.rate = {r.time_scale, r.units, 1};
            g_status.window.aspect = r.aspect;
            g_status.shutter_idx[0] = 1012;
            g_status.data_bits = 10;
            g_status.bayer = 1;
            UB out[17];
            std::memset(out, 0xee, sizeof out);
            ASSERT_EQ(sensor_get_status(out), 0);
            sensor_summary s;
            std::memcpy(&s, out, sizeof out);
            EXPECT_EQ(s.binning, r.binning) << r.aspect;
            EXPECT_EQ(s.main_fps, 60) << r.aspect;
            EXPECT_EQ(s.frame_fps, r.frame_fps) << r.aspect;
            EXPECT_EQ(s.shutter_idx, 1012) << r.aspect;
            EXPECT_EQ(s.mode, 7);
            EXPECT_EQ(s.readout, r.readout) << r.aspect;
            EXPECT_EQ(s.h_factor, r.h_num - 1);
            EXPECT_EQ(s.two, 2);
            EXPECT_EQ(s.ratio, r.ratio) << r.aspect;
            EXPECT_EQ(s.data_bits, 10);
            EXPECT_EQ(s.bayer, 1);
        }
        const sensor_cc_table *cc = sensor_get_cc_table_list();
        EXPECT_STREQ(cc[1].files[9], "ZQ2_CC_3d_color_1_still_4.bin");
        EXPECT_EQ(cc[2].colour, -1);
    });
}

}  // namespace
