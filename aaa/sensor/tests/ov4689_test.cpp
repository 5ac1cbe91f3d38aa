// The OV4689 driver against the sensor model on I2C bus 0: the power-up and later mode changes
// as the sensor logs them, the frame timing of the modes, gain and shutter reaching the frames
// with their latencies, staged frame-rate switches, slow shutter, orientation and the failures.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "aaa/ov4689.h"
#include "boot_cmdline.h"
#include "sensor_fixture.h"
#include "soc/dsp_model.h"
#include "soc/gpio.h"
#include "soc/ov4689.h"

using namespace sensortest;

namespace {

using soc::ov4689_txn;

int switch_mode(INT mode, UW kind = 0) {
    sensor_mode_switch_script s{};
    s.total_stages = 1;
    s.flags = SENSOR_SWITCH_MODE;
    s.target_mode = mode;
    s.init_kind = kind;
    s.gain_idx = OV4689_GAIN_UNITY;
    s.shutter_idx = 1012;
    if (int r = sensor_cfg_set(0, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &s)) return r;
    const UW ev = SENSOR_EVENT_TIMER;
    return sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &ev);
}

int set_gain(UW idx) {
    const sensor_gain_rec g = {idx, 0, 0};
    return sensor_gain_set(0, SENSOR_CMD_GAIN_SET_LEVEL_IDX, &g);
}
int set_shutter(UW idx, UW type = SENSOR_SHUTTER_NORMAL) {
    const sensor_shutter_rec s = {idx, type, 0, 0};
    return sensor_eshr_set(0, SENSOR_CMD_ESHR_SET_SPEED_IDX, &s);
}
sensor_status status() {
    sensor_status st{};
    EXPECT_EQ(sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st), 0);
    return st;
}
UW reg16(uint16_t r) { return UW(soc::ov4689_reg(r)) << 8 | soc::ov4689_reg(uint16_t(r + 1)); }

// The mean frame period of the sensor's last `n` frames, in ns.
double measured_period(size_t n) {
    const auto &f = soc::ov4689_frames();
    if (f.size() < n + 1) return 0;
    return double(f.back().start_ns - f[f.size() - 1 - n].start_ns) / double(n);
}

// Index of the first write in the log from `from` on, matching reg (and value when >= 0).
size_t find_write(const std::vector<ov4689_txn> &log, size_t from, uint16_t reg, int value = -1) {
    for (size_t i = from; i < log.size(); i++)
        if (log[i].write && log[i].reg == reg && (value < 0 || log[i].value == value)) return i;
    return log.size();
}

class Ov4689 : public Sensor {
protected:
    void run_ov(std::function<void()> body) {
        run_sensor([body] {
            ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
            body();
        });
    }
};

// The writes the non-HDR fix-ups make after every column.
const std::vector<std::pair<uint16_t, uint8_t>> plain_fixups = {
    {0x5001, 0x11}, {0x3837, 0x00}, {0x3764, 0x00}, {0x3760, 0x00}, {0x3761, 0x00}, {0x3762, 0x00}, {0x3763, 0x00},
    {0x3500, 0x00}, {0x3501, 0x00}, {0x3502, 0x00}, {0x350a, 0x00}, {0x350b, 0x00}, {0x350c, 0x00}, {0x3841, 0x02},
};

void expect_writes_at(const std::vector<ov4689_txn> &log, size_t at, const std::vector<std::pair<uint16_t, uint8_t>> &want) {
    ASSERT_LE(at + want.size(), log.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_TRUE(log[at + i].write) << i;
        EXPECT_EQ(log[at + i].reg, want[i].first) << i;
        EXPECT_EQ(log[at + i].value, want[i].second) << i;
    }
}

TEST_F(Ov4689, PowerUpAndALaterModeChangeAsTheSensorLogsThem) {
    run_ov([] {
        soc::gpio_set_input(OV4689_RESET_GPIO, true);   // the board's pull-up
        soc::gpio_history_clear();
        soc::ov4689_log_clear();
        ASSERT_EQ(switch_mode(3), 0);
        const std::vector<ov4689_txn> log = soc::ov4689_log();

        // The reset pulse: low for 3 ms, then 10 ms before the first access.
        const std::vector<soc::gpio_change> pulse = soc::gpio_history(OV4689_RESET_GPIO);
        ASSERT_GE(pulse.size(), 2u);
        const soc::gpio_change low = pulse[pulse.size() - 2], high = pulse.back();
        EXPECT_FALSE(low.level);
        EXPECT_TRUE(high.level);
        EXPECT_NEAR(double(high.at - low.at), 3.0 * soc::ms, 10.0 * soc::us) << "3 ms low";
        ASSERT_FALSE(log.empty());
        EXPECT_GE(log[0].t_ns - high.at, 10 * soc::ms);

        // The 199 common writes: the software reset first, 0x3638 first and last.
        expect_writes_at(log, 0, {{0x0103, 0x01}, {0x3638, 0x00}, {0x0304, 0x03}, {0x030b, 0x00}, {0x030d, 0x1e}});
        EXPECT_EQ(log[198].reg, 0x3638);
        EXPECT_EQ(find_write(log, 1, 0x0103), log.size()) << "one software reset";
        for (size_t i = 0; i < 199; i++) EXPECT_TRUE(log[i].write) << i;
        // Then mode 3's column (from the PLL row on) and the fix-ups.
        EXPECT_EQ(log[199].reg, 0x0300);
        const size_t fix = find_write(log, 199, 0x5001, 0x11);
        ASSERT_LT(fix, log.size());
        expect_writes_at(log, fix, plain_fixups);
        // 0x4800 and 0x0100 around the lane wait, then the MIPI control back to 0x04.
        const size_t mipi = fix + plain_fixups.size();
        expect_writes_at(log, mipi, {{0x4800, 0x24}, {0x0100, 0x01}, {0x4800, 0x04}});
        EXPECT_GE(log[mipi + 2].t_ns - log[mipi + 1].t_ns, 10 * soc::ms) << "lanes, then the 10 ms PHY pulse";
        EXPECT_EQ(log.size(), mipi + 3) << "nothing after the stream is up";
        EXPECT_TRUE(soc::ov4689_streaming());
        // The column set the mode's timing: line length / 4 and frame length.
        EXPECT_EQ(reg16(0x380c) * 4, 10336u);
        EXPECT_EQ(reg16(0x380e), 1554u);
        EXPECT_EQ(reg16(0x3808), 2688u);

        // A later (non-staged) change: stop, two frame times, column, fix-ups, start.
        soc::ov4689_log_clear();
        ASSERT_EQ(switch_mode(1), 0);
        const std::vector<ov4689_txn> later = soc::ov4689_log();
        EXPECT_EQ(find_write(later, 0, 0x0103), later.size()) << "no common list";
        expect_writes_at(later, 0, {{0x4800, 0x24}, {0x0100, 0x00}});
        ASSERT_GE(later.size(), 3u);
        EXPECT_EQ(later[2].reg, 0x0300);
        EXPECT_GE(later[2].t_ns - later[1].t_ns, (2 * 33 + 4) * soc::ms) << "two frames of mode 3, 1 + 3 ms";
        const size_t f2 = find_write(later, 2, 0x5001, 0x11);
        ASSERT_LT(f2, later.size());
        expect_writes_at(later, f2, plain_fixups);
        expect_writes_at(later, f2 + plain_fixups.size(), {{0x0100, 0x01}, {0x4800, 0x04}});
        ASSERT_EQ(later.size(), f2 + plain_fixups.size() + 2);
        EXPECT_EQ(reg16(0x380c) * 4, 5184u);
        EXPECT_EQ(status().mode, 1);
    });
}

TEST_F(Ov4689, EveryModeStreamsAtItsFramePeriod) {
    run_ov([] {
        struct row {
            INT mode;
            UW time_scale, units;
            UW width, height;
        };
        const row rows[] = {
            {1, 60000, 1001, 2688, 1520}, {3, 30000, 1001, 2688, 1520}, {9, 180000, 1001, 1344, 760},
            {12, 50, 1, 2688, 1520},      {11, 30000, 1001, 2688, 3640},
        };
        for (const row &r : rows) {
            ASSERT_EQ(switch_mode(r.mode), 0) << r.mode;
            dly_tsk(UW(12 * 1000 * r.units / r.time_scale));
            const double want = 1e9 * r.units / r.time_scale;
            EXPECT_NEAR(measured_period(8), want, want * 0.001) << r.mode;
            EXPECT_NEAR(double(soc::ov4689_frame_period_ns()), want, want * 0.001) << r.mode;
            EXPECT_EQ(reg16(0x3808), r.width) << r.mode;
            // The video input's capture window is the mode's.
            const sensor_status st = status();
            EXPECT_EQ(g_vin_image[0x14], st.window.cap_x + st.window.cap_width - 1u) << r.mode;
            EXPECT_EQ(g_vin_image[0x13], st.window.cap_y + st.window.cap_height - 1u) << r.mode;
        }
        // HDR: the frame-length register holds half the frame.
        EXPECT_EQ(reg16(0x380e), 3840u / 2);
    });
}

TEST_F(Ov4689, GainAndShutterReachTheFramesTheLatenciesName) {
    run_ov([] {
        ASSERT_EQ(switch_mode(3), 0);
        sensor_reflection_timing rt{};
        ASSERT_EQ(sensor_dev_get(0, SENSOR_CMD_GET_REFLECTION_TIMING, nullptr, &rt), 0);
        EXPECT_EQ(rt.shutter_latency, 2);
        EXPECT_EQ(rt.gain_latency, 1);
        // Unity gain: analog 0x0080, digital 0x0400 on every colour.
        ASSERT_EQ(set_gain(OV4689_GAIN_UNITY), 0);
        EXPECT_EQ(reg16(0x3508), 0x0080u);
        for (uint16_t r = 0x500c; r <= 0x5010; r += 2) EXPECT_EQ(reg16(r), 0x0400u) << r;
        ASSERT_EQ(set_shutter(1234), 0);   // 1/100 s
        dly_tsk(150);

        // Half the exposure and twice the gain, set in one frame: the gain on the next frame,
        // the exposure one frame later.
        const auto &frames = soc::ov4689_frames();
        const uint64_t current = frames.back().n;
        const double exp0 = frames.back().exposure_s, gain0 = frames.back().gain;
        ASSERT_EQ(set_shutter(1234 + 128), 0);
        ASSERT_EQ(set_gain(OV4689_GAIN_UNITY - 64), 0);
        ASSERT_EQ(frames.back().n, current) << "set within one frame";
        dly_tsk(150);
        auto frame = [&](uint64_t n) {
            for (const soc::ov4689_frame &f : frames)
                if (f.n == n) return f;
            ADD_FAILURE() << "no frame " << n;
            return soc::ov4689_frame{};
        };
        // The stored records come back per exposure.
        sensor_gain_rec g{};
        sensor_shutter_rec sh{};
        const UW first = 0, second = 1;
        ASSERT_EQ(sensor_gain_get(0, SENSOR_CMD_GAIN_GET, &first, &g), 0);
        EXPECT_EQ(g.index, OV4689_GAIN_UNITY - 64);
        ASSERT_EQ(sensor_eshr_get(0, SENSOR_CMD_ESHR_GET, &first, &sh), 0);
        EXPECT_EQ(sh.index, 1234u + 128);
        ASSERT_EQ(sensor_eshr_get(0, SENSOR_CMD_ESHR_GET, &second, &sh), 0);
        EXPECT_EQ(sh.index, 0u);
        EXPECT_EQ(sensor_gain_get(0, SENSOR_CMD_GAIN_SET_LEVEL_IDX, &first, &g), SENSOR_ERR_UNKNOWN_CMD);
                // 64 steps are about a doubling (the analog curve spans 1 to 15.875 in 252 steps).
        EXPECT_NEAR(gain0, 1.0, 1e-9);
        EXPECT_NEAR(frame(current).gain, gain0, 1e-9);
        EXPECT_NEAR(frame(current + 1).gain, 2 * gain0, 0.02);
        EXPECT_NEAR(frame(current + 1).exposure_s, exp0, 1e-9);
        EXPECT_NEAR(frame(current + 2).exposure_s, exp0 / 2, soc::ov4689_row_time_ns() * 1e-9);
        EXPECT_NEAR(frame(current + 2).gain, frame(current + 1).gain, 1e-9);
    });
}

TEST_F(Ov4689, TheFlickerFriendlyShuttersExposeTheirTableTimeWithinOneRow) {
    run_ov([] {
        ASSERT_EQ(switch_mode(3), 0);
        sensor_status st = status();
        EXPECT_EQ(st.row_time_ns, 21471u) << "the row time multiplied first";
        for (UW idx : {809u, 850u, 884u, 937u, 978u, 1012u, 1106u, 1140u, 1234u, 1268u, 1362u, 1396u}) {
            ASSERT_EQ(set_shutter(idx, SENSOR_SHUTTER_SLOW), 0) << idx;
            dly_tsk(350);
            sensor_translated_shutter t{};
            ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &idx, &t), 0);
            const double want = t.time / 512.0 / 1e6;
            EXPECT_NEAR(soc::ov4689_frames().back().exposure_s, want, soc::ov4689_row_time_ns() * 1e-9) << idx;
        }
        sensor_translated_shutter t{};
        const UW i1012 = 1012;
        ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &i1012, &t), 0);
        EXPECT_EQ(t.time, 17066667u);
        EXPECT_EQ(t.num, 10);
        EXPECT_EQ(t.den, 299);
    });
}

TEST_F(Ov4689, AStagedFrameRateSwitchAndTheSlowShutterStretchTheFrames) {
    run_ov([] {
        ASSERT_EQ(switch_mode(3), 0);
        EXPECT_EQ(status().frame_length_lines, 1554u);
        dly_tsk(200);
        const double before = measured_period(4);

        sensor_mode_switch_req req{};
        req.flags = SENSOR_SWITCH_FRAME_RATE;
        req.rate = {15000, 1001, 1};
        sensor_mode_switch_ans ans{};
        ASSERT_EQ(sensor_mode_get(0, SENSOR_CMD_MODE_REQUEST_MODE_SWITCH, &req, &ans), 0);
        EXPECT_EQ(ans.stages, 1u);
        EXPECT_EQ(ans.staged, 1u);
        sensor_mode_switch_script s{};
        s.total_stages = ans.stages;
        s.staged = 1;
        s.flags = SENSOR_SWITCH_FRAME_RATE;
        s.rate = req.rate;
        s.shutter_idx = 1012;
        s.gain_idx = OV4689_GAIN_UNITY;
        ASSERT_EQ(sensor_cfg_set(0, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &s), 0);
        const UW prep = SENSOR_EVENT_PREPARE, stage = SENSOR_EVENT_STAGE;
        ASSERT_EQ(sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &prep), 0);
        ASSERT_EQ(sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &stage), 0);
        const sensor_status st = status();
        EXPECT_EQ(st.frame_length_lines, 3108u);
        EXPECT_EQ(st.window.rate.time_scale, 15000u);
        EXPECT_EQ(reg16(0x380e), 3108u);
        dly_tsk(400);
        EXPECT_NEAR(measured_period(4), 2 * before, 2 * before * 0.001);

        // A zero time scale is refused and leaves the frame as it is.
        s.rate = {0, 1001, 1};
        s.total_stages = 1;
        ASSERT_EQ(sensor_cfg_set(0, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &s), 0);
        ASSERT_EQ(sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &prep), 0);
        EXPECT_EQ(sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &stage), SENSOR_ERR_ARG);
        dly_tsk(40);
        EXPECT_EQ(reg16(0x380e), 3108u);

                // Back at the mode's rate, a slow shutter of 1/10 s stretches the frame to lines + 8.
        ASSERT_EQ(switch_mode(3), 0);
        ASSERT_EQ(set_shutter(809, SENSOR_SHUTTER_SLOW), 0);
        sensor_translated_shutter t{};
        const UW i809 = 809;
        ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &i809, &t), 0);
        const UW want_lines = UW(uint64_t(t.time) / (uint64_t(status().row_time_ns) * 512 / 1000));
        dly_tsk(40);   // the group launches at the next frame boundary
        EXPECT_EQ(reg16(0x380e), want_lines + 8);
        dly_tsk(400);
        EXPECT_NEAR(measured_period(2), (want_lines + 8) * soc::ov4689_row_time_ns(), soc::ov4689_row_time_ns());
        // The next stop of streaming restores the mode's frame length.
        ASSERT_EQ(switch_mode(1), 0);
        ASSERT_EQ(switch_mode(3), 0);
        EXPECT_EQ(reg16(0x380e), 1554u);
        // An exposure past 0x7ff7 lines: frame length 0x7fff.
        ASSERT_EQ(set_shutter(0, SENSOR_SHUTTER_SLOW), 0);
        dly_tsk(40);
        EXPECT_EQ(reg16(0x380e), 0x7fffu);
        EXPECT_EQ(((UW(soc::ov4689_reg(0x3500)) << 16 | reg16(0x3501)) >> 4), 0x7ff7u);
        // Global reset release is refused.
        EXPECT_EQ(set_shutter(100, SENSOR_SHUTTER_GRR), SENSOR_ERR_ARG);
    });
}

TEST_F(Ov4689, OrientationTurnsBothTablesAndTheSensor) {
    run_ov([] {
        ASSERT_EQ(switch_mode(3), 0);
        struct row {
            UW flip;
            INT mode;   // a 30 fps and a 25 fps mode
        };
        for (const row r : {row{1, 3}, row{1, 13}, row{0, 3}, row{0, 13}}) {
            ASSERT_EQ(ov4689_set_orientation(r.flip), 0);
            ASSERT_EQ(switch_mode(r.mode), 0);
            const UB flip = soc::ov4689_reg(0x3820) & 6, mirror = soc::ov4689_reg(0x3821) & 6;
            EXPECT_EQ(flip, r.flip ? 6 : 0) << r.mode;
            EXPECT_EQ(mirror, r.flip ? 0 : 6) << r.mode;
        }
    });
}

TEST_F(Ov4689, BadInputAndBusFailures) {
    run_ov([this] {
        // Before a mode: modes that do not exist.
        text();
        for (INT mode : {0, INT(0x80000004u), 32, INT(0x80000006u)}) {
            EXPECT_EQ(switch_mode(mode), SENSOR_ERR_ARG) << mode;
        }
        EXPECT_NE(text().find("[OV4689][WRN] sensor mode 0x80000004 not ready yet !"), std::string::npos);
        EXPECT_TRUE(soc::ov4689_log().empty());

        ASSERT_EQ(switch_mode(3), 0);
        soc::ov4689_log_clear();
        EXPECT_EQ(set_gain(381), SENSOR_ERR_ARG);
        EXPECT_EQ(set_shutter(2048), SENSOR_ERR_ARG);
        EXPECT_TRUE(soc::ov4689_log().empty());

        // Register access through the commands.
        const sensor_reg_write_rec w = {0x3a00, 0x5a};
        ASSERT_EQ(sensor_reg_write(0, SENSOR_CMD_REG_WRITE, &w), 0);
        UH addr = 0x3a00, value = 0;
        ASSERT_EQ(sensor_reg_read(0, SENSOR_CMD_REG_READ, &addr, &value), 0);
        EXPECT_EQ(value, 0x5a);

        // A NACK: the read fails and the output is untouched; a mode change fails before the
        // stream starts and leaves the sensor stopped.
        soc::ov4689_set_nack(true);
        value = 0x1234;
        EXPECT_NE(sensor_reg_read(0, SENSOR_CMD_REG_READ, &addr, &value), 0);
        EXPECT_EQ(value, 0x1234);
        EXPECT_NE(set_gain(100), 0);
        soc::ov4689_set_nack(false);
        ASSERT_EQ(switch_mode(1), 0);
        soc::ov4689_set_nack_after(5);   // the stop goes through, the column does not
        EXPECT_NE(switch_mode(3), 0);
        soc::ov4689_set_nack(false);
        EXPECT_FALSE(soc::ov4689_streaming());
        EXPECT_EQ(soc::ov4689_reg(0x0100), 0);
        ASSERT_EQ(switch_mode(3), 0);
        EXPECT_TRUE(soc::ov4689_streaming());
        EXPECT_EQ(reg16(0x380c) * 4, 10336u);

        // Stuck lanes on a first power-up: the mode change fails within the wait's bound.
        ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);   // a fresh driver powers up again
        soc::dsp_vin_set_lanes_stuck(true);
        text();
        const UW t0 = coretest::now_ms();
        EXPECT_EQ(switch_mode(3), -1);
        EXPECT_LE(coretest::now_ms() - t0, 200u);
        EXPECT_NE(text().find("MIPI lanes not ready"), std::string::npos);
        EXPECT_FALSE(soc::ov4689_streaming());
        soc::dsp_vin_set_lanes_stuck(false);
        EXPECT_EQ(switch_mode(3), 0);
    });
}

TEST_F(Ov4689, TheCommandLineTurnsOnTheRegisterAccessPrints) {
    run_sensor([this] {
        coretest::hand_over_cmdline("console=ttyS0 sensor_dbg_io=on");
        ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
        ASSERT_EQ(switch_mode(3), 0);
        text();
        const UH addr = 0x380e;
        UH value = 0;
        ASSERT_EQ(sensor_reg_read(0, SENSOR_CMD_REG_READ, &addr, &value), 0);
        EXPECT_EQ(value, 0x06);
        EXPECT_NE(text().find("[OV4689][DBG]ADDR = 0x380E, Read = 0x06"), std::string::npos);
        // Off again through the debug flags.
        const sensor_debug_flags off = {2, 0};
        ASSERT_EQ(sensor_cfg_set(0, SENSOR_CMD_CFG_SET_DEBUG_FLAGS, &off), 0);
        ASSERT_EQ(sensor_reg_read(0, SENSOR_CMD_REG_READ, &addr, &value), 0);
        EXPECT_EQ(text().find("ADDR = 0x380E"), std::string::npos);
    });
}

}  // namespace
