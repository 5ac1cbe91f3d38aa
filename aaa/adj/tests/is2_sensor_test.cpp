// The sensor-image manager against the OV4689 driver and model: the source selection switches the
// mode and the model streams it, the VIN status and frame timing of the streaming mode, and the
// geometry query of every type answered as the driver answers the kind it maps to.
#include <gtest/gtest.h>

#include <itron.h>

#include "aaa/is2.h"
#include "imgalgo/img_algo.h"
#include "log_text.h"
#include "mwsys/registry.h"
#include "sensor_fixture.h"
#include "soc/ov4689.h"

namespace {

class Is2Sensor : public sensortest::Sensor {
protected:
    void go(std::function<void()> body)
    {
        run_sensor([body] {
            ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
            mw_registry_reset();
            is2_reset();
            ASSERT_EQ(is2_register(), 0);
            body();
        });
    }
};

// What the last n lines were.
std::vector<std::string> last(int n) { return logtext::last(n); }

void streams(INT mode, UW time_scale, UW units)
{
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_SELECT_SOURCE, UW(mode), 0), 0);
    EXPECT_TRUE(logtext::printed(mode == 11 ? "Select Video Source: 0xB" : "Select Video Source: 0x3", 200));
    EXPECT_TRUE(logtext::printed("sensor_set_cfg  0", 200));
    EXPECT_TRUE(soc::ov4689_streaming());
    const double want = 1e9 * units / time_scale;
    EXPECT_NEAR(double(soc::ov4689_frame_period_ns()), want, want * 0.001);
    img_vin_status vs{};
    ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_VIN_STATUS, 0, UW(uintptr_t(&vs))), 0);
    EXPECT_EQ(vs.mode, UW(mode));
    EXPECT_EQ(vs.rate_scale, time_scale);
    EXPECT_EQ(vs.rate_units, units);
    // The capture window of the mode, as the driver describes it.
    sensor_mode_info mi{};
    const INT cur = SENSOR_MODE_CURRENT;
    ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi), 0);
    EXPECT_EQ(vs.width, 2688u);
    EXPECT_EQ(vs.width, mi.window.cap_width);
    EXPECT_EQ(vs.height, mi.window.cap_height);
    for (UW cmd : {IS2_CMD_MODE_TIMING, IS2_CMD_FRAME_TIMING, IS2_CMD_S3D_FRAME_TIMING}) {
        is2_frame_timing t{};
        ASSERT_EQ(VQP_sensor_img_cmd(cmd, 0, UW(uintptr_t(&t))), 0);
        EXPECT_EQ(t.time_scale, time_scale);
        EXPECT_EQ(t.ticks, units);
        EXPECT_EQ(t.fps_x1000, UW(uint64_t(time_scale) * 1000 / units));
    }
}

TEST_F(Is2Sensor, SourceSelectionVinStatusAndFrameTiming)
{
    go([] {
        streams(3, 30000, 1001);
        streams(11, 30000, 1001);
        streams(3, 30000, 1001);
        // The status under the mutex without a record (the photo flow gives the window back so)
        // answers the query and writes nothing.
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_VIN_STATUS_LOCKED, 0, 0), 0);
        img_vin_status vs{};
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_VIN_STATUS_LOCKED, 0, UW(uintptr_t(&vs))), 0);
        EXPECT_EQ(vs.mode, 3u);
    });
}

TEST_F(Is2Sensor, GeometryOfEveryType)
{
    go([] {
        for (INT mode : {3, 11}) {
            ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_SELECT_SOURCE, UW(mode), 0), 0);
            struct c {
                UW type;
                UW kind;
                INT query_mode;   // what the driver is asked
            };
            const c cases[] = {
                {IS2_GEO_CURRENT, 0, SENSOR_MODE_CURRENT}, {IS2_GEO_STILL, 0, mode},  {IS2_GEO_KIND2, 2, mode},
                {IS2_GEO_KIND6, 6, mode},                  {IS2_GEO_KIND7, 7, mode},  {IS2_GEO_CURRENT3, 3, SENSOR_MODE_CURRENT},
                {IS2_GEO_ANY4, 4, SENSOR_MODE_CURRENT},
            };
            for (const c &k : cases) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " type 0x" << std::hex << k.type);
                is2_geo_result got{};
                is2_geo_req req{k.type, mode, &got};
                const int r = VQP_sensor_img_cmd(IS2_CMD_GEO_INFO, 0, UW(uintptr_t(&req)));
                const std::vector<std::string> said = last(3);
                sensor_geometry_query q{k.kind, k.query_mode};
                sensor_geometry g{};
                const int direct = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_GEOMETRY_INFO, &q, &g);
                if (direct != 0) {
                    EXPECT_EQ(r, -1);
                    EXPECT_EQ(said.back(), "get_geo_info(): SENSOR_CMD_CFG_GET_GEOMETRY_INFO failed.");
                    continue;
                }
                ASSERT_EQ(r, 0);
                EXPECT_EQ(got.start_x, g.start_x);
                EXPECT_EQ(got.width, g.width);
                EXPECT_EQ(got.height, g.height);
                EXPECT_EQ(got.aspect, g.aspect);
                EXPECT_EQ(got.sampling, UW(g.h_num) << 24 | UW(g.h_den) << 16 | UW(g.v_num) << 8 | g.v_den);
                EXPECT_EQ(got.zero, 0u);
            }
            // A still query for mode 0 asks for the current mode.
            is2_geo_result got{};
            is2_geo_req req{IS2_GEO_STILL, 0, &got};
            ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_GEO_INFO, 0, UW(uintptr_t(&req))), 0);
            EXPECT_EQ(last(1), (std::vector<std::string>{"IMG_GEO_STILL mode = 0/ -1"}));
            // An unknown type clears the result's six words; the word after them is not the
            // service's (the callers' six-word areas end before it).
            got = is2_geo_result{1, 2, 3, 4, 5, 6, 7};
            req = is2_geo_req{0x3, mode, &got};
            EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_GEO_INFO, 0, UW(uintptr_t(&req))), -1);
            EXPECT_EQ(last(1), (std::vector<std::string>{"Unknown geo_type 0X3"}));
            EXPECT_EQ(got.width, 0u);
            EXPECT_EQ(got.sampling, 0u);
            EXPECT_EQ(got.zero, 7u);
        }
    });
}

// The stereo geometry of this one-channel sensor: the normal view over the mode's window.
TEST_F(Is2Sensor, TheStereoGeometryIsTheNormalView)
{
    go([] {
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_SELECT_SOURCE, 3, 0), 0);
        is2_s3d_geo g{};
        g.sel = 9;
        g.ch[1][2] = 7;
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_S3D_GEO, 0, UW(uintptr_t(&g))), 0);
        sensor_mode_info mi{};
        const INT cur = SENSOR_MODE_CURRENT;
        ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi), 0);
        EXPECT_EQ(g.sel, 0u);
        EXPECT_EQ(g.ch[0][2], mi.window.cap_width);
        EXPECT_EQ(g.ch[0][3], mi.window.cap_height);
        EXPECT_EQ(g.ch[1][2], 0u);
        UB dual = 5;
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_DUAL_VIGNETTE, UW(uintptr_t(&dual)), 0), 0);
        EXPECT_EQ(dual, 0);
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_S3D_GEO, 0, 0), -1);
    });
}

}  // namespace

// The exposure and device reads the manager forwards to the driver: the gain and shutter index
// last set come back as one word, the translated shutter and the hardware specification are the
// driver's own answers, and a read without its record refuses.
TEST_F(Is2Sensor, TheExposureAndDeviceReadsAreTheDriversAnswers)
{
    go([] {
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_SELECT_SOURCE, 3, 0), 0);
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_GAIN_SET, 300, 0), 0);
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_SHUTTER_SET, 1100, 0), 0);
        const struct {
            UW cmd, want;
        } reads[] = {{IS2_CMD_GAIN_GET, 300}, {IS2_CMD_SHUTTER_GET, 1100}};
        for (const auto &c : reads) {
            UW v = 0xdeadbeef;
            EXPECT_EQ(VQP_sensor_img_cmd(c.cmd, UW(uintptr_t(&v)), 0), 0) << std::hex << c.cmd;
            EXPECT_EQ(v, c.want) << std::hex << c.cmd;
            EXPECT_EQ(VQP_sensor_img_cmd(c.cmd, 0, 0), -1) << std::hex << c.cmd;
        }
        for (UW idx : {0u, 1012u, 1500u}) {
            sensor_translated_shutter got{}, want{};
            ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_TRANSLATED_SHUTTER, idx, UW(uintptr_t(&got))), 0);
            ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &idx, &want), 0);
            EXPECT_EQ(got.time, want.time) << idx;
            EXPECT_EQ(got.num, want.num) << idx;
            EXPECT_EQ(got.den, want.den) << idx;
            EXPECT_EQ(got.lines, want.lines) << idx;
        }
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_TRANSLATED_SHUTTER, 1012, 0), -1);
        sensor_hw_spec hw{}, want{};
        ASSERT_EQ(sensor_dev_get(0, SENSOR_CMD_DEV_GET_HW_SPEC, nullptr, &want), 0);
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_HW_SPEC, UW(uintptr_t(&hw)), 0), 0);
        EXPECT_EQ(memcmp(&hw, &want, sizeof hw), 0);
        char line[64];
        snprintf(line, sizeof line, "[W4W] Total pixels: %ux%u", unsigned(want.array_width), unsigned(want.array_height));
        EXPECT_EQ(last(1), std::vector<std::string>{line});
        EXPECT_GT(want.array_width, 0u);
        EXPECT_EQ(VQP_sensor_img_cmd(IS2_CMD_HW_SPEC, 0, 0), 0);   // printed only
        EXPECT_EQ(last(1), std::vector<std::string>{line});
    });
}

// Channel 1's shutter and gain: in the HDR mode they set the main sensor's second exposure
// (0x350a-0x350c, 0x350e/0x350f) and leave the first alone; in a mode without HDR they go to the
// second sensor channel, which has no driver here, and the main sensor keeps its registers.
TEST_F(Is2Sensor, ChannelOnesExposureIsTheSecondExposureOfAnHdrMode)
{
    go([] {
        struct row {
            INT mode;
            bool hdr;
        };
        for (const row r : {row{11, true}, row{3, false}}) {
            SCOPED_TRACE(testing::Message() << "mode " << r.mode);
            ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_SELECT_SOURCE, UW(r.mode), 0), 0);
            ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_SHUTTER_SET, 1100, 0), 0);
            ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_GAIN_SET, 300, 0), 0);
            dly_tsk(200);
            const uint16_t regs[] = {0x3500, 0x3501, 0x3502, 0x3508, 0x3509, 0x350a, 0x350b, 0x350c, 0x350e, 0x350f};
            uint8_t before[10];
            for (int i = 0; i < 10; i++) before[i] = soc::ov4689_reg(regs[i]);
            const int rs = VQP_sensor_img_cmd(IS2_CMD_SHUTTER_SET_CH1, 1400, 0);
            const int rg = VQP_sensor_img_cmd(IS2_CMD_GAIN_SET_CH1, 200, 0);
            dly_tsk(200);   // the grouped writes take effect at a frame boundary
            for (int i = 0; i < 5; i++) EXPECT_EQ(soc::ov4689_reg(regs[i]), before[i]) << std::hex << regs[i];
            if (!r.hdr) {
                EXPECT_LT(rs, 0);
                EXPECT_LT(rg, 0);
                for (int i = 5; i < 10; i++) EXPECT_EQ(soc::ov4689_reg(regs[i]), before[i]) << std::hex << regs[i];
                continue;
            }
            ASSERT_EQ(rs, 0);
            ASSERT_EQ(rg, 0);
            // The shorter shutter writes fewer lines into the second exposure, the lower gain
            // index a higher gain.
            const UW sub = 1;
            sensor_shutter_rec s{};
            sensor_gain_rec g{};
            ASSERT_EQ(sensor_eshr_get(0, SENSOR_CMD_ESHR_GET, &sub, &s), 0);
            ASSERT_EQ(sensor_gain_get(0, SENSOR_CMD_GAIN_GET, &sub, &g), 0);
            EXPECT_EQ(s.index, 1400u);
            EXPECT_EQ(s.sub_channel, 1u);
            EXPECT_EQ(g.index, 200u);
            auto lines = [](uint16_t hi) {
                return ((UW(soc::ov4689_reg(hi)) << 16) | (UW(soc::ov4689_reg(hi + 1)) << 8) | soc::ov4689_reg(hi + 2)) >> 4;
            };
            EXPECT_NE(lines(0x350a), ((UW(before[5]) << 16) | (UW(before[6]) << 8) | before[7]) >> 4);
            EXPECT_LT(lines(0x350a), lines(0x3500));
            EXPECT_GT(lines(0x350a), 0u);
            auto gain = [](uint16_t analog, uint16_t digital) {
                return std::vector<uint8_t>{soc::ov4689_reg(analog), soc::ov4689_reg(analog + 1),
                                            soc::ov4689_reg(digital), soc::ov4689_reg(digital + 1)};
            };
            EXPECT_NE(gain(0x350e, 0x5012), gain(0x3508, 0x500c));
            UW first = 0;
            ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_SHUTTER_GET, UW(uintptr_t(&first)), 0), 0);
            EXPECT_EQ(first, 1100u);
        }
    });
}
