// The sensor-image manager against the OV4689 driver and model: the source selection switches the
// mode and the model streams it, the VIN status and frame timing of the streaming mode, and the
// geometry query of every type answered as the driver answers the kind it maps to.
#include <gtest/gtest.h>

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
