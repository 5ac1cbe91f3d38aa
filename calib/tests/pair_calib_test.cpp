// The SENSOR_P and ISO calibrations through the calibration command line with the capture cycle
// and the recorder fake: the argument checks, the manual exposure and the request the
// image-algorithm fake receives, the verdicts, and what becomes the site image and status.
#include <gtest/gtest.h>

#include <string.h>

#include "aaa/ae.h"
#include "app3/app.h"
#include "app3/app_photo.h"
#include "app3/app_pipe.h"
#include "app3/applib.h"
#include "sensor_drv_fake.h"
#include "site_calib_fixture.h"
#include "calib/calib_cli.h"
#include "calib/calib_codes.h"
#include "calib/calib_wb.h"
#include "core/byteorder.h"
#include "core/heap.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"
#include "tcal_fixture.h"

using namespace caltest;

namespace {

using PairCalib = SiteCalib;

TEST_F(PairCalib, SensorPairSendsTheRequestAndKeepsOnlyAPassedComparison)
{
    struct pair_case {
        const char *line;
        int result, verdict;   // the command's result and the verdict byte it writes
        int returned;
        const char *reply;
        bool stored;
    };
    static const std::vector<pair_case> cases = {
        {"SENSOR_P", 0, 1, -1, "SENSOR PAIR Parameter Wrong!", false},
        {"SENSOR_P 12 40 700", 0, 0, -1, "[NG]SENSOR_PAIR Calibration", false},   // failed comparison
        {"SENSOR_P 12 40 700", 5, 1, 5, "[NG]SENSOR_PAIR Calibration", false},
        {"SENSOR_P 12 40 700", 0, 1, 0, "[OK]SENSOR_PAIR Calibration", true},
    };
    for (const pair_case &c : cases) {
        static const pair_case *now;
        static std::string reply;
        static int r;
        static std::vector<UB> req, image, exposure;
        static UW status, exposure_p1;
        now = &c;
        req.clear(), exposure.clear();
        on_card([] {
            img_algo_fake::get().on(IMG_SENSOR_PAIR_CALIB, [](UW p1, UW) {
                at<UB>(p1)[SP_R_VERDICT] = UB(now->verdict);
                req.assign(at<UB>(p1), at<UB>(p1) + SP_REQ_SIZE);
                return now->result;
            });
            img_algo_fake::get().on(IMG_VIDEO_AE_SET, [](UW p1, UW p2) {
                exposure_p1 = p2;
                exposure.assign(at<UB>(p1), at<UB>(p1) + 64);
                return 0;
            });
            const UB sw[8] = {1, 1, 1, 1, 0, 0, 0, 0};
            img_algo_fake::get().answer(IMG_AAA_SWITCH_GET, 0, sw, 8, 1);
            reply = cli(now->line, &r);
            image = caltest::image(CAL_SITE_SENSOR_P);
            status = rd_le32(calib_get_status(CAL_SITE_SENSOR_P) + CAL_ST_STATUS);
        });
        EXPECT_EQ(r == 0 ? 0 : -1, c.returned == 0 ? 0 : -1) << c.line;
        EXPECT_EQ(reply, c.reply) << c.line;
        if (c.returned != -1 || c.verdict == 0) {
            ASSERT_EQ(req.size(), SP_REQ_SIZE) << c.line;
            EXPECT_EQ(rd_le32(&req[SP_R_THRESHOLD]), 12u);
            EXPECT_EQ(rd_le16(&req[SP_R_GAIN]), 40u);
            EXPECT_EQ(rd_le16(&req[SP_R_SHUTTER]), 700u);
            EXPECT_EQ(req[SP_R_AAA], 1);
            EXPECT_EQ(rd_le32(&req[SP_R_RAW_ADDR]), g_frame);
            EXPECT_EQ(rd_le32(&req[SP_R_RAW_WIDTH]), UW(W));
            EXPECT_EQ(rd_le32(&req[SP_R_RAW_HEIGHT]), UW(H));
            ASSERT_EQ(exposure.size(), 64u);
            EXPECT_EQ(exposure_p1, 1u);   // the direct-set kind after the record pair
            EXPECT_EQ((std::vector<UW>{rd_le16(&exposure[4]), rd_le16(&exposure[6]), rd_le32(&exposure[12])}),
                      (std::vector<UW>{700, 40, 1024}));
        } else {
            EXPECT_TRUE(req.empty());
        }
        EXPECT_EQ(rd_le32(&image[SP_R_THRESHOLD]) == 12u, c.stored) << c.line;
        EXPECT_EQ(status == CAL_STATUS_OK, c.stored) << c.line;
    }
}

TEST_F(PairCalib, IsoMeasuresOneRawPictureAndKeepsTheRecord)
{
    static std::string reply;
    static int r;
    static std::vector<std::vector<UB>> recs;
    static std::vector<UB> image;
    static UW status;
    recs.clear();
    on_card([] {
        img_algo_fake::get().on(IMG_ISO_CALIB, [](UW p1, UW) {
            UB *rec = at<UB>(p1);
            if (rec[ISO_R_SETTING] == 1) rec[40] = 0x77;   // the service's measurement
            recs.emplace_back(rec, rec + ISO_REC_SIZE);
            return 0;
        });
        reply = cli("ISO 100 200", &r);
        image = caltest::image(CAL_SITE_ISO);
        status = rd_le32(calib_get_status(CAL_SITE_ISO) + CAL_ST_STATUS);
        EXPECT_EQ(recorder().triggers, 1);
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(reply, "[OK]ISO Calibration");
    ASSERT_EQ(recs.size(), 2u);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(recs[i][ISO_R_OP], 0);
        EXPECT_EQ(recs[i][ISO_R_SETTING], i);
        EXPECT_EQ(rd_le32(&recs[i][ISO_R_VALUE1]), 100u);
        EXPECT_EQ(rd_le32(&recs[i][ISO_R_VALUE2]), 200u);
    }
    EXPECT_EQ(image[40], 0x77);
    EXPECT_EQ(rd_le32(&image[ISO_R_VALUE2]), 200u);
    EXPECT_EQ(status, CAL_STATUS_OK);
}

TEST_F(PairCalib, BlackLevelRunsTenStagesAndJudgesTheLevels)
{
    struct blc_case {
        const char *line;
        int fail_stage;   // the stage the service refuses (-1 none)
        int result;
        const char *reply;
        bool stored;
    };
    static const std::vector<blc_case> cases = {
        {"BLC", -1, -1, "BLC Parameter Wrong!", false},
        {"BLC 1 64 64 64 64", -1, -1, "BLC Parameter Wrong!", false},
        {"BLC 0", -1, 0, "[OK]BLC - Test - 66, 64, 64, 66", false},
        {"BLC 1 64 64 64 64 1", -1, -1, "[NG]BLC: BL_Cur/BL_Std/BL_Thr: 66, 64, 64, 66/ 64, 64, 64, 64/ 1", false},
        {"BLC 1 64 64 64 64 2", 7, -1, "[NG]BLC: Overflow or Unknown bayer pattern!", false},
        {"BLC 1 64 64 64 64 2", -1, 0, "[OK]BLC", true},
    };
    for (const blc_case &c : cases) {
        static const blc_case *now;
        static std::string reply;
        static int r, stages;
        static std::vector<std::string> trace;
        static std::vector<UB> image, last_switch;
        static UW status;
        static UB raw_flag;
        now = &c;
        trace.clear(), last_switch.clear();
        stages = 0;
        on_card([] {
            img_algo_fake &ia = img_algo_fake::get();
            const UB sw[8] = {1, 1, 1, 1, 0, 0, 0, 0};
            ia.answer(IMG_AAA_SWITCH_GET, 0, sw, 8, 1);
            ia.on(IMG_AAA_SWITCH_SET, [](UW p1, UW) {
                last_switch.assign(at<UB>(p1), at<UB>(p1) + 8);
                trace.push_back(last_switch[0] ? "3A on" : "3A off");
                return 0;
            });
            sensor_drv_fake::get().on(0);
            // channel 0's exposure record pair, its AGC at byte 6, and the direct-set kind
            ia.on(IMG_VIDEO_AE_SET, [](UW p1, UW p2) {
                EXPECT_EQ(p2, 1u);
                return trace.push_back("video gain " + std::to_string(rd_le16(at<UB>(p1) + 6))), 0;
            });
            ia.on(IMG_STILL_AE_SET, [](UW, UW p2) {
                return trace.push_back("still gain " + std::to_string(rd_le16(at<UB>(p2) + 6))), 0;
            });
            ia.on(IMG_BLC_CALIB, [](UW p1, UW p2) {
                UB *rec = at<UB>(p1);
                const UH levels[4] = {66, 64, 64, 66};
                for (int i = 0; i < 4; i++) wr_le16(rec + BLC_R_LEVELS + 2 * UW(i), levels[i]);
                if (rec[BLC_R_MODE] == 2 && rec[BLC_R_FLAG] == 0 && stages == 10) return trace.push_back("apply"), 0;
                EXPECT_EQ(p2, UW(stages));
                EXPECT_EQ(rd_le32(rec + BLC_R_STAGE + 8 * p2), g_frame);
                trace.push_back("measure " + std::to_string(p2));
                return stages++ == now->fail_stage ? -1 : 0;
            });
            sensor_img_fake::get().on(SIMG_BLACK_LEVEL_SET, [](UW p1, UW) {
                return trace.push_back("black " + std::to_string(p1)), 0;
            });
            reply = cli(now->line, &r);
            image = caltest::image(CAL_SITE_BLC);
            status = rd_le32(calib_get_status(CAL_SITE_BLC) + CAL_ST_STATUS);
            raw_flag = app_photo_get_raw_capture();
            sensor_drv_fake::get().off();
        });
        EXPECT_EQ(r == 0 ? 0 : -1, c.result) << c.line;
        EXPECT_EQ(reply, c.reply) << c.line;
        EXPECT_EQ(image[BLC_R_FLAG] == 1, c.stored) << c.line;
        EXPECT_EQ(status == CAL_STATUS_OK, c.stored) << c.line;
        EXPECT_EQ(raw_flag, 0) << c.line;
        if (std::string(c.reply) == "BLC Parameter Wrong!") {
            EXPECT_TRUE(trace.empty()) << c.line;
            continue;
        }
        // failures put the saved switches back; success leaves 3A off
        ASSERT_FALSE(last_switch.empty());
        EXPECT_EQ(last_switch[0], c.result < 0 ? 1 : 0) << c.line;
        const int n = c.fail_stage < 0 ? 10 : c.fail_stage + 1;
        std::vector<std::string> want = {"3A off"};
        // per stage: 3A off, the path's black level zeroed, the gain of 0, 6, 12, 18, 24 dB as
        // index 200 - 32 x dB / 6, the picture measured
        for (int k = 0; k < n; k++) {
            const bool still = k >= 5;
            const int index = 200 - 32 * (6 * (k % 5)) / 6;
            for (const std::string &e : {std::string("3A off"), std::string(still ? "black 1" : "black 0"),
                                         std::string(still ? "still gain " : "video gain ") + std::to_string(index)})
                want.push_back(e);
            want.push_back("measure " + std::to_string(k));
        }
        want.push_back("black 0");   // the saved video black level back
        if (c.result < 0) want.push_back("3A on");
        else if (c.stored) want.push_back("apply");
        EXPECT_EQ(trace, want) << c.line;
    }
}

}  // namespace

namespace {

// The white-balance requests the image-algorithm fake received: type and the six 16-bit values
// (measured R, G, B, target R, G, B); a measurement answers R 4500, G 4096, B 3800.
std::vector<std::vector<UW>> g_wb_sent;
void watch_wb_requests()
{
    g_wb_sent.clear();
    img_algo_fake::get().on(IMG_WB_CALIB, [](UW p1, UW) {
        UB *r = at<UB>(p1);
        if (r[WB_RQ_TYPE] >= WB_LCT && r[WB_RQ_TYPE] <= WB_3D_HCT) {
            wr_le16(r + WB_RQ_R, 4500);
            wr_le16(r + WB_RQ_G, 4096);
            wr_le16(r + WB_RQ_B, 3800);
        }
        std::vector<UW> v = {r[0]};
        for (UW a = 1; a <= 11; a += 2) v.push_back(rd_le16(r + a));
        g_wb_sent.push_back(v);
        return 0;
    });
}

TEST_F(PairCalib, AWhiteBalanceSavedIsAppliedAfterAPowerCycle)
{
    static std::string reply, saved;
    static int r, rs;
    on_card([] {
        watch_wb_requests();
        reply = cli("WB 2 60 4400 3900 200 200", &r);
        saved = cli("_calib_save 9", &rs);
    });
    ASSERT_EQ(r, 0) << reply;
    EXPECT_EQ(reply, "[OK]WB Calibration(HCT)");
    EXPECT_TRUE(logged("[CAL]Don't WB(LCT)calibration!,WB(HCT)finish!"));
    EXPECT_EQ(rs, 0) << saved;
    // the next start: LCT still unity, HCT the measured values against the targets
    on_card([] {}, W, H, [] { watch_wb_requests(); });
    ASSERT_EQ(g_wb_sent.size(), 2u);
    EXPECT_EQ(g_wb_sent[0], (std::vector<UW>{5, 4096, 4096, 4096, 4096, 4096, 4096}));
    EXPECT_EQ(g_wb_sent[1], (std::vector<UW>{6, 4500, 4096, 3800, 4400, 4096, 3900}));
}

TEST_F(PairCalib, IsoWithAFailedCaptureFails)
{
    static std::string reply;
    static int r;
    static size_t sent;
    static UW status;
    on_card([] {
        recorder().calls_hooks = false;   // no picture ever comes
        calib_set_capture_timeout(2000);
        img_algo_fake::get().on(IMG_ISO_CALIB, [](UW, UW) { return sent++, 0; });
        sent = 0;
        wr_le32(calib_get_status(CAL_SITE_ISO) + CAL_ST_STATUS, CAL_STATUS_OK);
        reply = cli("ISO 100 200", &r);
        status = rd_le32(calib_get_status(CAL_SITE_ISO) + CAL_ST_STATUS);
    });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(reply, "[NG]ISO Calibration");
    EXPECT_EQ(sent, 1u);   // the measurement's first record only
    EXPECT_EQ(status, 0u);
}

}  // namespace
