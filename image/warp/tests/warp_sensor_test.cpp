// The warp core against the OV4689 driver and model behind the sensor-image manager: a
// calculation reads the streaming mode's VIN window and frame timing and the image-DSP clock, and
// settles crop, dummy and CFA windows for the main size.
#include <gtest/gtest.h>

#include "aaa/is2.h"
#include "imgwarp/warp_core.h"
#include "imgwarp/warp_register.h"
#include "log_text.h"
#include "mwsys/registry.h"
#include "sensor_fixture.h"

namespace {

class WarpSensor : public sensortest::Sensor {
protected:
    void go(std::function<void()> body)
    {
        run_sensor([body] {
            ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
            mw_registry_reset();
            is2_reset();
            ASSERT_EQ(is2_register(), 0);
            img_warp_register();
            body();
            is2_reset();
        });
    }
};

UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

TEST_F(WarpSensor, TheCalculationReadsTheStreamingMode)
{
    go([] {
        // Before a mode streams there is no frame timing: the calculation stops and says so.
        EXPECT_LT(VQP_sensor_img_cmd(IMG_WARP_CMD_CALC, 0, IMG_WARP_CALC_ALL), 0);
        EXPECT_TRUE(logtext::printed("img_warp_core_calc_cfa_win(): Cannot get frame timing!!!"));
        ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_SELECT_SOURCE, 3, 0), 0);
        sensor_mode_info mi{};
        const INT cur = SENSOR_MODE_CURRENT;
        ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi), 0);
        const UW vin_w = mi.window.cap_width, vin_h = mi.window.cap_height;
        ASSERT_GT(vin_w, 0u);
        UW main[3] = {0, vin_w, vin_h};
        ASSERT_EQ(VQP_sensor_img_cmd(IMG_WARP_CMD_MAIN_WIN, addr(main), 0), 0);
        ASSERT_EQ(VQP_sensor_img_cmd(IMG_WARP_CMD_CALC, 0, IMG_WARP_CALC_ALL), 0);
        EXPECT_EQ(img_warp_core.vin_w, vin_w);
        EXPECT_EQ(img_warp_core.vin_h, vin_h & ~3u);
        // No zoom: the crop is the whole VIN, the dummy covers it, the CFA is even and no wider.
        EXPECT_EQ(img_warp_vid[0].crop.left_top_x, 0u);
        EXPECT_EQ(img_warp_vid[0].crop.right_bot_x, vin_w << 16);
        EXPECT_GE(img_warp_vid[0].dummy.w, vin_w & ~3u);
        UW info[3] = {2, 0, 0};
        ASSERT_EQ(VQP_sensor_img_cmd(IMG_WARP_CMD_GET_INFO, addr(info), 0), 0);
        EXPECT_GT(info[1], 0u);
        EXPECT_LE(info[1], img_warp_vid[0].dummy.w);
        EXPECT_EQ(info[1] % 2, 0u);
        EXPECT_EQ(info[2] % 2, 0u);
        EXPECT_FALSE(logtext::printed("img_warp_core_calc_cfa_win(): Cannot get idsp freq!!!"));
    });
}

}  // namespace
