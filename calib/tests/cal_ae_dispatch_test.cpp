// The calibration's still exposure through the image-algorithm dispatcher itself: what the sites
// set (0xc500105d) is the entry the still capture reads back (0xc500105b) as an exposure index
// record, field for field; the exposure the calibrations read is the 3A store's.
#include <gtest/gtest.h>

#include <cstdint>

#include "aaa/aaa_service.h"
#include "aaa/aaa_store.h"
#include "aaa/ae_still.h"
#include "calib/calib_ae.h"
#include "core_fixture.h"
#include "imgalgo/img_algo.h"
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
        EXPECT_EQ(ae.iso, 200);
        EXPECT_EQ(ae.flash, 1);
        EXPECT_EQ(ae.mode, 0);
    });
    for (int t = 0; t < 4000 && !coretest::body_done(); t++) run_ms(10);
}

}  // namespace
