// The VIN configuration API and the VIN commands: the register image, its slots, the hand-over's
// commands and their checks.
#include <string>

#include "dsp/idsp_batch.h"
#include "dsp/sync.h"
#include "dsp/vin_cfg.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

// Kept at file scope so that the capture-less lambda of a test can compare it with the driver's
// setter.
int (*got_set)(UW, UH);
// The hook enable_iav_vin_config() hands the register accessors to; the setter is kept and the
// getter ignored.
int take_pair(int (*set)(UW, UH), UH (*)(UW))
{
    got_set = set;
    return 0;
}

// Common start of the tests, run inside the task body. A failed ASSERT here leaves only this
// helper, so the calling body still goes on.
void vin_up()
{
    queues_up();
    set_dsp_drvmsg_mode(2, 0xffffffffu);
    ASSERT_EQ(idsp_batch_init(), 0);
    set_dsp_operation_mode(DSP_MODE_ENCODE);
    iav_vin_set_reg_ops_hook(take_pair);
    ASSERT_EQ(enable_iav_vin_config(), 0);
    iav_vin_set_turbo(0);
}

// Both edges belong to the window: a size is end - start + 1, so 0 to 1919 gives 1920.
void window(UH start_h, UH end_h, UH start_v, UH end_v)
{
    iav_vin_set_reg(VIN_REG_CAP_START_H, start_h);
    iav_vin_set_reg(VIN_REG_CAP_END_H, end_h);
    iav_vin_set_reg(VIN_REG_CAP_START_V, start_v);
    iav_vin_set_reg(VIN_REG_CAP_END_V, end_v);
}

TEST_F(Dsp, TheHandOverPostsTheCaptureWindowAndTheConfigNamingTheCurrentSlot)
{
    // Static because the lambda captures nothing; the checks after go() read what the task left
    // here.
    static int rv, bad_set;
    static UH bad_get;
    static std::string win, cfg;
    static UW slot1;
    go([] {
        vin_up();
        EXPECT_EQ(got_set, &iav_vin_set_reg);
        window(0, 1919, 2, 1081);
        iav_vin_set_reg(VIN_REG_TURBO, 0x0006);
        // 57 is the last register index and 58 the first one refused. The 58 registers of 16 bits
        // make the 116 bytes named in the config command.
        iav_vin_set_reg(57, 0xabcd);
        bad_set = iav_vin_set_reg(58, 1);
        bad_get = iav_vin_get_reg(58);
        iav_vin_set_turbo(3);
        // Slot 1 is current only across the hand-over, so bytes 8 to 11 of the config command must
        // hold its address, low byte first.
        iav_vin_cfg_use_buf1();
        slot1 = dsp_addr(iav_vin_cfg_cur_buf());
        rv = set_iav_vin_config();
        iav_vin_cfg_use_buf0();
        // The window command carries the edges themselves, low byte first: 0x0439 is 1081 and
        // 0x077f is 1919.
        win = diff(area_cmd(0), {{0, 0x01}, {1, 0x10}, {2, 0x09}, {8, 0x07}, {38, 2}, {42, 0x39},
                                 {43, 0x04}, {44, 0x7f}, {45, 0x07}});
        // The config command carries sizes instead: 0x0780 is 1920 and 0x0438 is 1081 - 2 + 1 =
        // 1080.
        cfg = diff(area_cmd(1), {{0, 0x08}, {1, 0x10}, {2, 0x09}, {4, 0x80}, {5, 0x07}, {6, 0x38}, {7, 0x04},
                                 {8, UB(slot1)}, {9, UB(slot1 >> 8)}, {10, UB(slot1 >> 16)}, {11, UB(slot1 >> 24)},
                                 {12, 116}});
    });
    EXPECT_EQ(rv, 0);
    EXPECT_EQ(bad_set, -1);
    EXPECT_EQ(bad_get, 0);
    EXPECT_EQ(win, "");
    EXPECT_EQ(cfg, "");
}

TEST_F(Dsp, EqualStartAndEndGiveOneAndATurboFlagOfTwoClearsTheTurboBit)
{
    static UB info[VIN_CONFIG_INFO_SIZE];
    static UH reg2;
    go([] {
        vin_up();
        window(7, 7, 9, 9);
        iav_vin_set_reg(VIN_REG_TURBO, 0x0003);
        iav_vin_set_turbo(2);
        ASSERT_EQ(get_vin_config_info(info), 1);
        ASSERT_EQ(set_iav_vin_config(), 0);
        // Read after the hand-over, which merges the turbo flag into the register: 0x0003 becomes
        // 0x0002, bit 0 cleared and bit 1 kept.
        reg2 = iav_vin_get_reg(VIN_REG_TURBO);
    });
    EXPECT_EQ(info[0] | info[1] << 8, 1);
    EXPECT_EQ(info[2] | info[3] << 8, 1);
    EXPECT_EQ(info[8], 116);
    EXPECT_EQ(reg2, 0x0002);
}

TEST_F(Dsp, OutsideEncodeAndTheDefaultConfigurationTheHandOverIsRefusedAndNothingPosted)
{
    static int rv, still;
    static UW num;
    static UH reg2;
    static std::string log;
    go([] {
        vin_up();
        // Set before the refused calls, so that a merge made too early would have a flag to work
        // with.
        iav_vin_set_turbo(1);
        set_dsp_operation_mode(DSP_MODE_DECODE);
        rv = set_iav_vin_config();
        still = set_iav_still_vin_config();
        log = log_tail(3);
        num = area_num();
        reg2 = iav_vin_get_reg(VIN_REG_TURBO);
        set_dsp_operation_mode(DSP_MODE_ENCODE);
    });
    EXPECT_EQ(rv, -1);
    EXPECT_EQ(still, -1);
    EXPECT_NE(log.find("set_iav_vin_config API at wrong time"), std::string::npos) << log;
    EXPECT_NE(log.find(" set_iav_still_vin_config API at wrong time"), std::string::npos) << log;
    EXPECT_EQ(num, 0u);
    EXPECT_EQ(reg2, 0);   // the turbo bit is merged only after the checks
}

TEST_F(Dsp, IdspVinCommandsCheckTheirBatchAddressBeforeTouchingTheTables)
{
    static int bad, good, bad_roll;
    static UW lut0, tbl_addr, cmd_addr;
    static UB in_group;
    go([] {
        vin_up();
        static UB req[AMP_LIN_REQ_SIZE];
        req[AMP_LIN_REQ_LUT] = 0x5a;
        req[AMP_LIN_REQ_BATCH] = 12;
        bad = dsp_amplifier_linearization(req);
        // Sampled before the accepted request, which uses the same table: the 0x5a of the refused
        // one must not have reached it.
        lut0 = *reinterpret_cast<const UB *>(uintptr_t(idsp_table_buf(IDSP_TBL_22656)));
        req[AMP_LIN_REQ_BATCH] = 2;   // theme 2, path 0, stage 0
        good = dsp_amplifier_linearization(req);
        tbl_addr = dsp_addr(idsp_table_buf(IDSP_TBL_22656));
        // Theme 2 is found at index 1, as the themes count from 1 here; path 0 is the second
        // index.
        const idsp_batch_grp &g = idsp_batch_area_get()->theme_grp[1][0];
        in_group = g.count;
        // The word at offset 8 of the group's first command is the table's DSP address, not the
        // request's.
        cmd_addr = dsp_rd32(reinterpret_cast<const UB *>(uintptr_t(g.buf)) + 8);
        UB roll[ROLLING_SHUTTER_REQ_BATCH + 3] = {};
        roll[ROLLING_SHUTTER_REQ_BATCH] = 10;
        roll[ROLLING_SHUTTER_REQ_BATCH + 1] = 2;
        bad_roll = dsp_set_vin_rolling_shutter_config(roll);
    });
    EXPECT_EQ(bad, -1);
    EXPECT_EQ(lut0, 0u);
    EXPECT_EQ(good, 0);
    EXPECT_EQ(in_group, 1);
    EXPECT_EQ(cmd_addr, tbl_addr);
    EXPECT_EQ(bad_roll, -1);
}

}  // namespace
