// The video-input sensor interface: the configuration record's packing, the input-mode choice,
// the access-table checks and the MIPI receiver's lane controls against the VIN block.
#include <cstring>
#include <string>

#include "arch/hal.h"
#include "sensor_fixture.h"
#include "soc/dsp_model.h"
#include "zq4/io.h"
#include "zq4/regs/vin.h"

using namespace sensortest;

namespace {

UW input_mode() { return hal_call(101, 0, 0, 0, 0); }   // the pad mode the HAL holds

TEST_F(Sensor, TheConfigurationRecordPacksIntoTheVinRegisters) {
    run_sensor([] {
        // One field at a time: the register and bits it lands in.
        struct field {
            int byte;
            UB value;
            UW reg;
            UH want;
        };
        const field fields[] = {
            {0, 1, 0x00, 0x8000}, {1, 1, 0x00, 0x4000}, {2, 1, 0x00, 0x2000}, {3, 1, 0x00, 0x1000},
            {5, 1, 0x00, 0x0800}, {4, 1, 0x00, 0x0400}, {6, 3, 0x00, 0x0300}, {7, 1, 0x00, 0x0080},
            {8, 1, 0x00, 0x0040}, {9, 3, 0x00, 0x0030}, {10, 1, 0x00, 0x0008}, {11, 3, 0x01, 0x0060},
            {16, 1, 0x01, 0x1000}, {17, 1, 0x01, 0x2000}, {15, 1, 0x20, 0x3001}, {16, 1, 0x20, 0x3002},
            {32, 1, 0x20, 0x3004}, {33, 1, 0x20, 0x3008}, {34, 1, 0x20, 0x3010}, {35, 1, 0x20, 0x3020},
            {36, 1, 0x20, 0x3080}, {37, 1, 0x20, 0x3040}, {38, 3, 0x20, 0xf000}, {39, 3, 0x1a, 0x0003},
            {40, 3, 0x1a, 0x000c}, {41, 1, 0x1a, 0x0010}, {42, 0x3f, 0x1a, 0x07e0}, {46, 3, 0x1a, 0xc000},
            {47, 0x2b, 0x1b, 0x002b}, {48, 0x3f, 0x1b, 0x3f00}, {49, 1, 0x1b, 0x4000}, {50, 1, 0x1b, 0x8000},
            {14, 3, 0x20, 0x3300},   // four bits of lanes in 0x20; none in register 1 without byte 41
        };
        for (const field &f : fields) {
            std::memset(g_vin_image, 0, sizeof g_vin_image);
            g_vin_image[0x20] = 0x3f00;   // bits 13 and 12 survive, the lane nibble not
            UB rec[VIN_CFG_REC_SIZE] = {};
            rec[f.byte] = f.value;
            ASSERT_EQ(vin_config_set(rec), 0);
            EXPECT_EQ(g_vin_image[f.reg], f.want) << "byte " << f.byte;
            if (f.byte == 14) {
                EXPECT_EQ(g_vin_image[0x01], 0) << "lanes without the serial flag";
            }
        }
        // Bit 7 of register 0x20 survives too.
        g_vin_image[0x20] = 0x0080;
        UB none[VIN_CFG_REC_SIZE] = {};
        ASSERT_EQ(vin_config_set(none), 0);
        EXPECT_EQ(g_vin_image[0x20], 0x0080);
        // The words: control word bits 8, 7, 4-0; the lane field in register 1 with byte 41; the
        // sync words; the 32-bit pairs all ones; the D-PHY words.
        UB rec[VIN_CFG_REC_SIZE] = {};
        rec[VIN_CFG_CTRL] = 0xff;
        rec[VIN_CFG_CTRL + 1] = 0xff;
        rec[VIN_CFG_LANES] = 3;
        rec[VIN_CFG_SERIAL] = 1;
        rec[18] = 0x34, rec[19] = 0x12, rec[20] = 0x78, rec[21] = 0x56;
        rec[VIN_CFG_WORD_51] = 0x08, rec[VIN_CFG_WORD_51 + 1] = 0x81;
        rec[VIN_CFG_WORD_53] = 0x40, rec[VIN_CFG_WORD_53 + 1] = 0x08;
        ASSERT_EQ(vin_config_set(rec), 0);
        EXPECT_EQ(g_vin_image[0x01], 0x019f | 3 << 9);
        EXPECT_EQ(g_vin_image[0x22], 0x1234);
        EXPECT_EQ(g_vin_image[0x21], 0x5678);
        for (UW r : {0x16u, 0x17u, 0x18u, 0x19u}) EXPECT_EQ(g_vin_image[r], 0xffff) << r;
        EXPECT_EQ(g_vin_image[0x1c], 0x8108);
        EXPECT_EQ(g_vin_image[0x1d], 0x0840);
        // The capture window and the enable.
        ASSERT_EQ(vin_set_capture_window(0, 4, 2687, 1515), 0);
        UH sx, sy, ex, ey;
        ASSERT_EQ(vin_get_capture_window(&sx, &sy, &ex, &ey), 0);
        EXPECT_EQ(sx, 0);
        EXPECT_EQ(sy, 4);
        EXPECT_EQ(ex, 2687);
        EXPECT_EQ(ey, 1515);
        EXPECT_EQ(g_vin_image[0x12], 0);
        EXPECT_EQ(g_vin_image[0x13], 1515);
        g_vin_image[0] = 0x8001;
        ASSERT_EQ(vin_enable(), 0);
        EXPECT_EQ(g_vin_image[0], 0x8007);
        ASSERT_EQ(vin_disable(), 0);
        EXPECT_EQ(g_vin_image[0], 0x8001);
    });
}

TEST_F(Sensor, TheInputModeFollowsTheSerialOptions) {
    run_sensor([] {
        struct row {
            UB slvs, ctrl, serial;
            UW mode;
        };
        const row rows[] = {
            {0, 6, 1, 1},   // the OV4689's record: MIPI
            {0, 6, 0, 0},   // parallel
            {0, 7, 0, 1},   // control word bit 0
            {1, 6, 1, 2},   // SLVS: the LVDS pads
        };
        for (const row &r : rows) {
            UB rec[VIN_CFG_REC_SIZE] = {};
            rec[VIN_CFG_SLVS] = r.slvs;
            rec[VIN_CFG_CTRL] = r.ctrl;
            rec[VIN_CFG_SERIAL] = r.serial;
            ASSERT_EQ(vin_config_set(rec), 0);
            EXPECT_EQ(input_mode(), r.mode) << int(r.slvs) << int(r.ctrl) << int(r.serial);
        }
    });
}

TEST_F(Sensor, AnEmptyAccessTableIsRefused) {
    run_sensor([this] {
        EXPECT_EQ(vin_set_reg_ops(nullptr), -1);
        EXPECT_EQ(vin_set_reg_pair(image_write, nullptr), -1);
        const vin_reg_ops half = {image_write, nullptr};
        ASSERT_EQ(vin_set_reg_ops(&half), 0);
        EXPECT_EQ(vin_get_reg_ops()->write, image_write);
        text();
        UB rec[VIN_CFG_REC_SIZE] = {};
        g_vin_writes = 0;
        EXPECT_EQ(vin_config_set(rec), -1);
        EXPECT_NE(text().find("VIN - NULL function is called!!"), std::string::npos);
        EXPECT_EQ(vin_enable(), -1);
        EXPECT_EQ(vin_get_blank_h(), 0);
        EXPECT_EQ(g_vin_writes, 0u);
        ASSERT_EQ(vin_set_reg_pair(image_write, image_read), 0);
        EXPECT_EQ(vin_set_blank_h(0x1234), 0);
        EXPECT_EQ(vin_get_blank_h(), 0x1234);
    });
}

TEST_F(Sensor, TheMipiLaneControlsAndTheBoundedLaneWait) {
    run_sensor([this] {
        // Lane code 4: the message and nothing written.
        writel(VIN_PHY_CONTROL, 0);
        text();
        EXPECT_EQ(mipi_set_lane_count(4), -1);
        EXPECT_NE(text().find("Exceeding the lane number limit."), std::string::npos);
        EXPECT_EQ(readl(VIN_PHY_CONTROL), 0u);
        EXPECT_EQ(soc::dsp_vin_word(VIN_W_S_INPUT_CONFIG), 0u);

        ASSERT_EQ(mipi_set_lane_count(3), 0);
        EXPECT_EQ(readl(VIN_PHY_CONTROL), VIN_PHY_CONTROL_PREP);
        EXPECT_EQ(soc::dsp_vin_word(VIN_W_S_INPUT_CONFIG), 3u << 9);
        EXPECT_EQ(soc::dsp_vin_word(VIN_W_MIPI_CONFIG_0), 0x10u);
        const UH map = 0x7948;
        mipi_set_lane_map(&map);
        EXPECT_EQ(readl(VIN_PHY_LANE_MAP), 0x7948u);

        // The lanes come up a short time after the stream starts.
        soc::dsp_vin_mipi_stream(true);
        UW t0 = coretest::now_ms();
        EXPECT_EQ(mipi_wait_lanes_ready(), 0);
        EXPECT_LE(coretest::now_ms() - t0, 12u);   // the poll, then the 10 ms PHY pulse
        EXPECT_EQ(readl(VIN_MIPI_PHY_STATUS), VIN_LANES_READY_4);
        EXPECT_EQ(readl(VIN_PHY_RESET), 0u);

        // Stuck lanes: the wait ends at its bound with -1 and a message.
        soc::dsp_vin_set_lanes_stuck(true);
        text();
        t0 = coretest::now_ms();
        EXPECT_EQ(mipi_wait_lanes_ready(), -1);
        const UW took = coretest::now_ms() - t0;
        EXPECT_GE(took, UW(MIPI_LANE_WAIT_MS));
        EXPECT_LE(took, UW(MIPI_LANE_WAIT_MS) + 2);
        EXPECT_NE(text().find("MIPI lanes not ready after 100 ms (status 0x0, want 0x557)"), std::string::npos);
        soc::dsp_vin_set_lanes_stuck(false);
        soc::dsp_vin_mipi_stream(false);
    });
}

}  // namespace
