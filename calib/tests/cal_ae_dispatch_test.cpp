// The calibration's still exposure through the image-algorithm dispatcher itself: what the sites
// set (0xc500105d) is the entry the still capture reads back (0xc500105b) as an exposure index
// record, field for field; the exposure the calibrations read is the 3A store's, and the WB
// site's start-up fills the 3A's white-balance calibration store.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "aaa/aaa_service.h"
#include "aaa/aaa_store.h"
#include "aaa/ae_still.h"
#include "aaa/flash_cal.h"
#include "aaa/lens.h"
#include "aaa/wb_cal.h"
#include "calib/calib_ae.h"
#include "calib/calib_codes.h"
#include "calib/calib_gyro.h"
#include "calib/calib_mshutter.h"
#include "calib/calib_wb.h"
#include "core/byteorder.h"
#include "core_fixture.h"
#include "imgalgo/img_algo.h"
#include "log_text.h"
#include "mwsys/registry.h"

namespace {

UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

class CalAeDispatch : public coretest::Core {};

TEST_F(CalAeDispatch, StillExposureIsTheEntryTheStillCaptureReads)
{
    start([] {
        mw_registry_reset();
        ASSERT_GE(img_algo_register(), 0);
        // fixed exposures of the calibrations: a typical one, a negative index, the largest
        // 16-bit values and a digital gain that needs all 32 bits
        const ae_info cases[] = {
            {130, 1012, 300, 5, 4096, 0, 2},
            {0, -3, 40, 1, 1024, 0, 0},
            {65535, 32767, 32767, 32767, 0x12345678, 0, 2},
        };
        for (const ae_info &c : cases) {
            ASSERT_EQ(calib_ae_set_still(&c), 0);
            ae_exp_record got{};
            got.nf = 0xffff, got.iso = 0xffff;
            ASSERT_EQ(VQP_img_algo_cmd(IMG_CMD_PRED_AE_GET, 0, addr(&got)), 0);
            EXPECT_EQ(got.ev, UH(c.ev));
            EXPECT_EQ(got.shutter, H(c.sht));
            EXPECT_EQ(got.agc, H(c.agc));
            EXPECT_EQ(got.iris, H(c.iris));
            EXPECT_EQ(got.dgain, UW(c.dgain));
            EXPECT_EQ(got.flash, UH(c.flash));
            EXPECT_EQ(got.mode, UH(c.mode));
            // what the calibration does not set is zero in the entry
            EXPECT_EQ(got.nf, 0);
            EXPECT_EQ(got.iso, 0);
            ae_info back{};
            calib_ae_info_from_record(&got, &back);
            EXPECT_EQ(back.sht, c.sht);
            EXPECT_EQ(back.agc, c.agc);
            EXPECT_EQ(back.iris, c.iris);
            EXPECT_EQ(back.dgain, c.dgain);
            EXPECT_EQ(back.mode, c.mode);
        }
    });
    for (int t = 0; t < 4000 && !coretest::body_done(); t++) run_ms(10);
}

// The calibration's exposure read (0xc500105a) through the dispatcher and the 3A control: the
// video record the AE published, field for field; a still exposure nobody published reads zero.
TEST_F(CalAeDispatch, ExposureReadIsTheRecordThe3aStoreHolds)
{
    start([] {
        mw_registry_reset();
        img_aaa_store_reset();
        ae_still_reset();
        ASSERT_EQ(aaa_service_register(), 0);
        ASSERT_GE(img_algo_register(), 0);
        ae_info ae{};
        ae.ev = 77;
        ASSERT_EQ(calib_ae_read(1, &ae), 0);
        EXPECT_EQ(ae.ev, 0);
        EXPECT_EQ(ae.sht, 0);
        EXPECT_EQ(ae.dgain, 0);
        ae_exp_record video{};
        video.ev = 140, video.nf = 3, video.shutter = 1012, video.agc = -2, video.iris = 4, video.dgain = 5000;
        video.iso = 200, video.flash = 1, video.mode = 0;
        ASSERT_EQ(img_aaa_set_video_exposure(0, &video), 0);
        ASSERT_EQ(calib_ae_read_video(&ae), 0);
        EXPECT_EQ(ae.ev, 140);
        EXPECT_EQ(ae.sht, 1012);
        EXPECT_EQ(ae.agc, -2);
        EXPECT_EQ(ae.iris, 4);
        EXPECT_EQ(ae.dgain, 5000);
        EXPECT_EQ(ae.iso, 0) << "a read carries no ISO";
        EXPECT_EQ(ae.flash, 1);
        EXPECT_EQ(ae.mode, 0);
    });
    for (int t = 0; t < 4000 && !coretest::body_done(); t++) run_ms(10);
}

// The WB site's start-up through the dispatcher and the 3A control: the stored compensation
// (types 5 and 6) lands in the 3A's calibration store, which the AWB's setting is built from,
// and the site image is the 3A's three-dimensional block.
TEST_F(CalAeDispatch, WbStartUpFillsThe3aCalibrationStore)
{
    start([] {
        mw_registry_reset();
        wb_cal_forget();
        ASSERT_EQ(aaa_service_register(), 0);
        ASSERT_GE(img_algo_register(), 0);
        static UB image[WB_IMAGE_SIZE];
        memset(image, 0, sizeof image);
        const UW words[][2] = {{WB_W_LCT, 5000}, {WB_W_LCT + 1, 4096}, {WB_W_LCT + 2, 3000},
                               {WB_W_LCT_REF, 4100}, {WB_W_LCT_REF + 1, 4096}, {WB_W_LCT_REF + 2, 4000},
                               {WB_W_HCT, 3000}, {WB_W_HCT + 1, 4096}, {WB_W_HCT + 2, 5000},
                               {WB_W_HCT_REF, 3900}, {WB_W_HCT_REF + 1, 4096}, {WB_W_HCT_REF + 2, 4200}};
        for (const auto &w : words) wr_le32(image + 4 * w[0], w[1]);
        image[WB_FLAGS] = WB_FLAG_LCT | WB_FLAG_HCT;
        cal_site site{};
        site.dram_shadow = image;
        ASSERT_EQ(wb_init_func(&site), 0);
        wb_cal_store st{};
        wb_cal_get_store(&st);
        EXPECT_EQ(st.lct_tgt.r, 5000u);
        EXPECT_EQ(st.lct_tgt.b, 3000u);
        EXPECT_EQ(st.lct_std.r, 4100u);
        EXPECT_EQ(st.lct_std.b, 4000u);
        EXPECT_EQ(st.hct_tgt.r, 3000u);
        EXPECT_EQ(st.hct_std.b, 4200u);
        awb_cal_setting c{};
        wb_cal_setting_build(0, &c);
        EXPECT_EQ(c.set_gain[0].r, 4096u * 4096 / 5000);
        EXPECT_EQ(c.target_gain[1].b, 4096u * 4096 / 4200);
        UB block[WB_3D_SIZE] = {};
        ASSERT_EQ(VQP_img_algo_cmd(IMG_CMD_WB_3D_GET, UW(reinterpret_cast<uintptr_t>(block)), 0), 0);
        EXPECT_EQ(memcmp(block, image, sizeof block), 0);
    });
    for (int t = 0; t < 4000 && !coretest::body_done(); t++) run_ms(10);
}

// The FLASH site's start-up through the dispatcher and the 3A control: a stored calibration
// (its word at 6 is 1) is kept by the flash calibration with the apply byte set; one that is not
// is not handed over.
TEST_F(CalAeDispatch, FlashStartUpKeepsTheStoredCalibration)
{
    start([] {
        mw_registry_reset();
        flash_cal_forget();
        ASSERT_EQ(aaa_service_register(), 0);
        ASSERT_GE(img_algo_register(), 0);
        static UB image[FLASH_REC_SIZE];
        for (UW i = 0; i < FLASH_REC_SIZE; i++) image[i] = UB(3 * i + 1);
        wr_le16(image + 6, 0);
        cal_site site{};
        site.dram_shadow = image;
        ASSERT_EQ(calib_flash_init(&site), 0);
        flash_cal_params kept{};
        flash_cal_get_kept(&kept);
        const flash_cal_params zero{};
        EXPECT_EQ(memcmp(&kept, &zero, sizeof zero), 0) << "no calibration stored: nothing kept";
        wr_le16(image + 6, 1);
        ASSERT_EQ(calib_flash_init(&site), 0);
        flash_cal_get_kept(&kept);
        std::vector<UB> want(image, image + FLASH_REC_SIZE);
        want[0] = 1;
        const UB *k = reinterpret_cast<const UB *>(&kept);
        EXPECT_EQ(std::vector<UB>(k, k + sizeof kept), want);
    });
    for (int t = 0; t < 4000 && !coretest::body_done(); t++) run_ms(10);
}

// The mechanical-shutter calibration command through the dispatcher: the 3A control runs the
// calibration's procedure once the calibration registered it, and answers "not built" before.
TEST_F(CalAeDispatch, MechanicalShutterCalibrationRunsThroughThe3aControl)
{
    start([] {
        mw_registry_reset();
        lens_register_default();
        aaa_set_msh_calib_entry(nullptr);
        ASSERT_EQ(aaa_service_register(), 0);
        ASSERT_GE(img_algo_register(), 0);
        INT words[64] = {};
        UB result[MSH_RESULT_BYTES] = {};
        UB arg[16] = {};
        wr_le32(arg + MSH_ARG_PARAMS, addr(words));
        wr_le32(arg + MSH_ARG_RESULT, addr(result));
        EXPECT_EQ(VQP_img_algo_cmd(IMG_MSH_CALIB, addr(arg), 0), -1);
        EXPECT_TRUE(logtext::printed("3A control not built (cmd 0xc500107a)", 8));
        calib_img_target_register();
        // mode 0 on a lens without a mechanical shutter is refused by the procedure itself
        words[0] = 0, words[1] = 1900, words[2] = 10, words[3] = 1;
        EXPECT_EQ(VQP_img_algo_cmd(IMG_MSH_CALIB, addr(arg), 0), -1);
        EXPECT_TRUE(logtext::printed("[M.SHUTTER CAL.] not support Mshutter!", 8));
        // mode 2 does nothing and succeeds
        words[0] = 2;
        EXPECT_EQ(VQP_img_algo_cmd(IMG_MSH_CALIB, addr(arg), 0), 0);
        aaa_set_msh_calib_entry(nullptr);
    });
    for (int t = 0; t < 4000 && !coretest::body_done(); t++) run_ms(10);
}

}  // namespace
