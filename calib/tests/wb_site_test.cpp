// The WB, ISO, BLC and FLASH sites with the image-algorithm fake: the compensation WB hands over
// at start-up (stored values checked, out-of-range ones reset to unity), the WB calibration's
// argument checks, verdicts, image and status, and the records ISO, BLC and FLASH send at start
// and the flash calibration stores.
#include <gtest/gtest.h>

#include <string.h>

#include "app3/app_3a_hooks.h"
#include "calib/calib_codes.h"
#include "calib/calib_lensshift.h"
#include "calib/calib_wb.h"
#include "core/byteorder.h"
#include "sensor_drv_fake.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

// The fakes receive addresses as plain UW words, so the handlers turn them back into pointers
// here. The round trip holds only while the test buffers lie at addresses that fit in a UW.
template <typename T> T *at(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }

// The stored calibration image, which the tests fill by hand or let a calibration write. It and
// the data below are globals because the callbacks given to run capture nothing and must reach
// their data through globals or static locals.
UB g_image[1024];
cal_site g_site;
UB g_status[CAL_STATUS_SIZE];
// Gives a test an image and status record of zeros. Calling it between a calibration and a
// start-up would wipe what the calibration stored.
void fresh_site()
{
    memset(g_image, 0, sizeof g_image);
    memset(g_status, 0, sizeof g_status);
    g_site = cal_site{};
    // Has to follow the assignment above, which would otherwise clear the pointer again.
    g_site.dram_shadow = g_image;
}
// `first` counts 32-bit words, not bytes: word 6 lands at byte 24. An empty vector writes nothing,
// so those words keep the zeros from fresh_site.
void set_words(int first, std::vector<UW> v)
{
    for (size_t i = 0; i < v.size(); i++) wr_le32(g_image + 4 * (first + int(i)), v[i]);
}

// The WB requests as the fake received them.
std::vector<std::vector<UB>> g_wb;
// Measured R, G, B the fake answers, by sensor (left, right, normal).
UH g_measure[3][3];
// Starts a new recording and answers the WB command. Requests of a type up to WB_3D_HCT are
// measurements and get g_measure written into them; higher types are recorded as they came.
void watch_wb()
{
    g_wb.clear();
    img_algo_fake::get().on(IMG_WB_CALIB, [](UW p1, UW) {
        UB *r = at<UB>(p1);
        if (r[WB_RQ_TYPE] <= WB_3D_HCT) {
            // A sensor number above 2 takes the row of the normal sensor, which also keeps the
            // index inside g_measure.
            const int s = r[WB_RQ_SENSOR] > 2 ? 2 : r[WB_RQ_SENSOR];
            wr_le16(r + WB_RQ_R, g_measure[s][0]);
            wr_le16(r + WB_RQ_G, g_measure[s][1]);
            wr_le16(r + WB_RQ_B, g_measure[s][2]);
        }
        // Copied after the answer is written, so a recorded measurement request shows the measured
        // values too. The copy also outlives the caller's buffer.
        g_wb.emplace_back(r, r + WB_REQ_SIZE);
        return 0;
    });
}
// Unpacks a request into seven words: the type from byte 0, then six little-endian 16-bit values
// at the odd offsets 1, 3, 5, 7, 9 and 11. The request must therefore have at least 13 bytes.
std::vector<UW> fields(const std::vector<UB> &r)
{
    std::vector<UW> v = {r[0]};
    for (UW a = 1; a <= 11; a += 2) v.push_back(rd_le16(&r[a]));
    return v;
}

// One command line with its words separated by single spaces, the return value it must give and
// the exact reply text.
struct wb_case {
    const char *line;
    int result;
    const char *reply;
};

// Runs calib_wb_calibrate on each line; the status record and image carry over between lines.
class WbSite : public Tcal {
protected:
    void wb_lines(const std::vector<wb_case> &cases, std::vector<std::string> &replies)
{
    // These pointers carry the arguments into the callback. They refer to the caller's objects, so
    // they mean nothing once wb_lines has returned.
    static const std::vector<wb_case> *all;
    static std::vector<std::string> *out;
    all = &cases, out = &replies;
    run(
        [](void *, int, char **) {
            watch_wb();
            // Called once before the loop, not for each line, so later lines see the image and
            // status that earlier ones left behind.
            fresh_site();
            for (const wb_case &c : *all) {
                std::vector<std::string> words;
                std::string line = c.line;
                // The bound includes line.size(). For "WB 0 60", of length 7, the words start at
                // 0, 3 and 5; the last one finds no space, takes sp = 7 and ends the loop with p =
                // 8.
                for (size_t p = 0; p <= line.size();) {
                    size_t sp = line.find(' ', p);
                    if (sp == std::string::npos) sp = line.size();
                    words.push_back(line.substr(p, sp - p));
                    p = sp + 1;
                }
                // The pointers are taken after `words` is complete. Taking them while it still
                // grows could leave them dangling, since a reallocation moves the strings.
                std::vector<char *> argv;
                for (auto &w : words) argv.push_back(w.data());
                char reply[CAL_REPLY_LEN] = "";
                EXPECT_EQ(calib_wb_calibrate(int(argv.size()), argv.data(), reply, g_status, &g_site), c.result) << c.line;
                out->push_back(reply);
            }
            return 0;
        },
        "cal");
}
};

// Whatever is stored, start-up must send two requests, type 5 from the LCT words and then type 6
// from the HCT words, followed by one image call and one 3A step.
TEST_F(WbSite, StartUpHandsOverCheckedCompensation)
{
    struct init_case {
        const char *what;
        UB flags;
        std::vector<UW> lct, lct_ref, hct, hct_ref;
        std::vector<UW> sent5, sent6;   // type, measured R G B, reference R G B
        bool reset_logged;
    };
    // Against a reference of 4096, values of 2048 and 8192 pass while 2047 and 8193 fail, so the
    // limits are half and double, both included. One bad channel resets the whole set, reference
    // included, to 4096. Without a flag the stored words are ignored and unity goes out with no
    // message logged.
    static const std::vector<init_case> cases = {
        {"ratio 10000", WB_FLAG_LCT, {10000, 4096, 4096}, {4096, 4096, 4096}, {}, {},
         {5, 4096, 4096, 4096, 4096, 4096, 4096}, {6, 4096, 4096, 4096, 4096, 4096, 4096}, true},
        {"ratio 8192", WB_FLAG_LCT, {8192, 4096, 2048}, {4096, 4096, 4096}, {}, {},
         {5, 8192, 4096, 2048, 4096, 4096, 4096}, {6, 4096, 4096, 4096, 4096, 4096, 4096}, false},
        {"ratio 8193", WB_FLAG_LCT, {8193, 4096, 4096}, {4096, 4096, 4096}, {}, {},
         {5, 4096, 4096, 4096, 4096, 4096, 4096}, {6, 4096, 4096, 4096, 4096, 4096, 4096}, true},
        {"ratio 2047", WB_FLAG_3D_LCT, {4096, 2047, 4096}, {4096, 4096, 4096}, {}, {},
         {5, 4096, 4096, 4096, 4096, 4096, 4096}, {6, 4096, 4096, 4096, 4096, 4096, 4096}, true},
        {"zero reference", WB_FLAG_HCT, {}, {}, {4000, 4000, 4000}, {4096, 0, 4096},
         {5, 4096, 4096, 4096, 4096, 4096, 4096}, {6, 4096, 4096, 4096, 4096, 4096, 4096}, true},
        {"no flags", 0, {5000, 4000, 3000}, {4096, 4096, 4096}, {3000, 4000, 5000}, {4096, 4096, 4096},
         {5, 4096, 4096, 4096, 4096, 4096, 4096}, {6, 4096, 4096, 4096, 4096, 4096, 4096}, false},
        {"both stored", WB_FLAG_LCT | WB_FLAG_HCT, {5000, 4000, 3000}, {4100, 4096, 4000}, {3000, 4000, 5000},
         {3900, 4096, 4200}, {5, 5000, 4000, 3000, 4100, 4096, 4000}, {6, 3000, 4000, 5000, 3900, 4096, 4200}, false},
    };
    for (const init_case &c : cases) {
        static const init_case *now;
        static std::vector<std::vector<UW>> sent;
        static size_t image_calls, steps;
        now = &c;
        // The static vector survives from the previous case, so it is emptied before the next run
        // adds to it.
        sent.clear();
        run(
            [](void *, int, char **) {
                watch_wb();
                fresh_site();
                set_words(WB_W_LCT, now->lct), set_words(WB_W_LCT_REF, now->lct_ref);
                set_words(WB_W_HCT, now->hct), set_words(WB_W_HCT_REF, now->hct_ref);
                // WB_FLAGS is a byte offset into the image, unlike the WB_W_ constants above,
                // which are word indexes.
                g_image[WB_FLAGS] = now->flags;
                EXPECT_EQ(wb_init_func(&g_site), 0);
                for (auto &r : g_wb) sent.push_back(fields(r));
                image_calls = img_algo_fake::get().count(IMG_WB_IMAGE);
                steps = img_algo_fake::get().count(IMG_CMD_3A_STEP);
                return 0;
            },
            "cal");
        // An assertion rather than an expectation, because the next lines index both entries.
        ASSERT_EQ(sent.size(), 2u) << c.what;
        EXPECT_EQ(sent[0], c.sent5) << c.what;
        EXPECT_EQ(sent[1], c.sent6) << c.what;
        EXPECT_EQ(logged("wb compensation values has error, reset it"), c.reset_logged) << c.what;
        EXPECT_EQ(image_calls, 1u);
        EXPECT_EQ(steps, 1u);
        EXPECT_TRUE(logged("wb_init_func,s3d mode==0")) << c.what;
    }
}

// With the 3D mode reported as 1, start-up asks for a pair gain and passes it on in a sensor
// driver record.
TEST_F(WbSite, StartUpOfATwoSensorUnitHandsThePairGainsToTheSensorDriver)
{
    // the reading names its side (0 left, 1 right); the gains go into that side's slots
    for (UB side : {UB(0), UB(1)}) {
        static UB s;
        static std::vector<std::pair<UW, std::vector<UB>>> sets;
        s = side;
        run(
            [](void *, int, char **) {
                watch_wb();
                fresh_site();
                // The driver fake is a shared object, so it is switched on here and off again
                // before the callback ends. Its recorded sets are copied out first.
                caltest::sensor_drv_fake::get().on(0);
                sensor_img_fake::get().on(SIMG_3D_MODE, [](UW p1, UW) {
                    *at<UW>(p1) = 1;
                    return 0;
                });
                img_algo_fake::get().on(IMG_WB_PAIR_GAIN, [](UW p1, UW) {
                    UB *r = at<UB>(p1);
                    r[0] = s;
                    wr_le16(r + 2, 1234);
                    wr_le16(r + 4, 2345);
                    return 0;
                });
                EXPECT_EQ(wb_init_func(&g_site), 0);
                sets = caltest::sensor_drv_fake::get().sets;
                caltest::sensor_drv_fake::get().off();
                return 0;
            },
            "cal");
        EXPECT_TRUE(logged("wb_init_func,s3d mode==1"));
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0].first, UW(SENSOR_CMD_CFG_SET_CALIBRATION));
        const std::vector<UB> &g = sets[0].second;
        EXPECT_EQ(rd_le32(&g[0]), WB_PAIR_GAIN_KIND);
        // After the 32-bit kind come four 16-bit slots: first gain left and right, then second
        // gain left and right. Side 0 gives 1234, 0, 2345, 0 and side 1 gives 0, 1234, 0, 2345, so
        // the other side's slots must be zero.
        EXPECT_EQ((std::vector<UW>{rd_le16(&g[4]), rd_le16(&g[6]), rd_le16(&g[8]), rd_le16(&g[10])}),
                  side ? (std::vector<UW>{0, 1234, 0, 2345}) : (std::vector<UW>{1234, 0, 2345, 0}));
    }
}

// The order of the lines matters because the image and status accumulate. The two successes at the
// end leave both their flags set, and the failed lines before them must leave no trace in the
// image.
TEST_F(WbSite, CalibrationRefusesBadArgumentsAndJudgesTheMeasurement)
{
    // Rows are left, right and normal sensor; columns are R, G and B. Left and right differ by 10
    // in both R and B, which the 3D threshold cases below rely on.
    const UH m[3][3] = {{1000, 4096, 2000}, {1010, 4096, 1990}, {1000, 4096, 2000}};
    memcpy(g_measure, m, sizeof m);
    // A difference equal to the tolerance passes: target 1010 against 1000 with tolerance 10 is
    // accepted, 1011 is not. The left/right threshold is stricter, since a difference of 10 with
    // color_th 10 fails. The cases place color_th between 1 and 1023. Types 1 and 2 take seven
    // words, type 3 takes eight, and type 0 manages with three.
    const std::vector<wb_case> cases = {
        {"WB 1 60 1000 2000 10", -1, "WB Cal Parameter Wrong!"},
        {"WB 3 60 1000 2000 10 10", -1, "WB Cal Parameter Wrong!"},
        {"WB 3 60 1000 2000 10 10 0", -1, "Error!! WB calibration script set parameter equal 0 !![color_th]=0"},
        {"WB 3 60 1000 2000 10 10 1024", -1,
         "Error!! WB calibration script set parameter too larger !![color_th]=1024"},
        {"WB 0 60", 0, "[OK]WB Calibration: (Test)Ravg/Bavg:1000/2000"},
        {"WB 1 60 1011 2000 10 10", -1, "[NG]WB Calibration: (LCT)Ravg/Bavg:1000/2000"},
        {"WB 2 50 1000 1989 10 10", -1, "[NG]WB Calibration: (HCT)Ravg/Bavg:1000/2000"},
        {"WB 3 60 1000 2000 10 10 10", -1, "[NG]WB Calibration: (3D LCT)Ravg/Bavg:1000/2000"},   // left/right differ by 10
        {"WB 3 60 1000 2000 10 10 1023", 0, "[OK]WB Calibration(3D LCT)"},
        {"WB 1 60 1010 2010 10 10", 0, "[OK]WB Calibration(LCT)"},
    };
    std::vector<std::string> replies;
    wb_lines(cases, replies);
    ASSERT_EQ(replies.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) EXPECT_EQ(replies[i], cases[i].reply) << cases[i].line;
    EXPECT_TRUE(logged("Warning!!,WB_CAL_3D_LCT,Left/Right Sensor color different too larger!! "));
    // No HCT line succeeds in this run, so each LCT success reports that its HCT partner is still
    // to be done.
    EXPECT_TRUE(logged("[CAL]Don't WB(WB_CAL_3D_HCT)calibration!,WB(WB_CAL_3D_LCT)finish!"));
    EXPECT_TRUE(logged("[CAL]Don't WB(HCT)calibration!,WB(LCT)finish!"));
    // the last success: store type 5 sent with the measurement and the targets
    ASSERT_FALSE(g_wb.empty());
    // The command line has no green target; 4096 is expected in its place, between the given 1010
    // and 2010.
    EXPECT_EQ(fields(g_wb.back()), (std::vector<UW>{5, 1000, 4096, 2000, 1010, 4096, 2010}));
    // the image: LCT measured and targets, 3D LCT both sides, flags
    auto w = [](int i) { return rd_le32(g_image + 4 * i); };
    EXPECT_EQ((std::vector<UW>{w(0), w(1), w(2), w(18), w(19), w(20)}),
              (std::vector<UW>{1000, 4096, 2000, 1010, 4096, 2010}));
    // Words 6 to 8 hold the left sensor's measurement and words 9 to 11 the right one's, taken
    // from the first two rows of m.
    EXPECT_EQ((std::vector<UW>{w(6), w(7), w(8), w(9), w(10), w(11)}),
              (std::vector<UW>{1000, 4096, 2000, 1010, 4096, 1990}));
    // Both sides store the same targets: R in words 24 and 27, B in words 26 and 29.
    EXPECT_EQ((std::vector<UW>{w(24), w(26), w(27), w(29)}), (std::vector<UW>{1000, 2000, 1000, 2000}));
    EXPECT_EQ(w(3), 0u);   // HCT untouched
    EXPECT_EQ(g_image[WB_FLAGS], WB_FLAG_LCT | WB_FLAG_3D_LCT);
    EXPECT_EQ(rd_le32(g_status + CAL_ST_VERSION), 0x20091005u);
    EXPECT_EQ(rd_le32(g_status + CAL_ST_STATUS), CAL_STATUS_OK);
    // The operation slots are indexed by calibration type. Types 1 and 3 succeeded, while slot 2
    // stays 0 because the HCT line failed.
    EXPECT_EQ(rd_le32(g_status + CAL_ST_OPERATION + 4 * 1), CAL_STATUS_OK);
    EXPECT_EQ(rd_le32(g_status + CAL_ST_OPERATION + 4 * 3), CAL_STATUS_OK);
    EXPECT_EQ(rd_le32(g_status + CAL_ST_OPERATION + 4 * 2), 0u);
}

// Follows one image from calibration to start-up. The measured values differ from the targets by
// 100, inside the tolerance of 200, so the HCT set is stored.
TEST_F(WbSite, ACalibratedImageIsAppliedAtTheNextStart)
{
    const UH m[3][3] = {{0, 0, 0}, {0, 0, 0}, {4500, 4096, 3800}};
    memcpy(g_measure, m, sizeof m);
    std::vector<std::string> replies;
    wb_lines({{"WB 2 60 4400 3900 200 200", 0, "[OK]WB Calibration(HCT)"}}, replies);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], "[OK]WB Calibration(HCT)");
    EXPECT_TRUE(logged("[CAL]Don't WB(LCT)calibration!,WB(HCT)finish!"));
    static std::vector<std::vector<UW>> sent;
    sent.clear();
    run(
        [](void *, int, char **) {
            // Clears the calibration's own requests, so that the count below covers start-up
            // alone. fresh_site is left out on purpose of keeping the calibrated image.
            watch_wb();
            g_site.dram_shadow = g_image;
            wb_init_func(&g_site);
            for (auto &r : g_wb) sent.push_back(fields(r));
            return 0;
        },
        "cal");
    ASSERT_EQ(sent.size(), 2u);
    // No LCT was stored, so type 5 carries unity while type 6 carries the calibrated values.
    EXPECT_EQ(sent[0], (std::vector<UW>{5, 4096, 4096, 4096, 4096, 4096, 4096}));
    EXPECT_EQ(sent[1], (std::vector<UW>{6, 4500, 4096, 3800, 4400, 4096, 3900}));
}

// The ISO, BLC and FLASH records as the fake received them.
std::vector<std::pair<UW, std::vector<UB>>> g_recs;
// Records from all three commands share g_recs, and the flash answer depends on its length, so the
// list has to be emptied before every run.
void watch_records()
{
    g_recs.clear();
    for (UW cmd : {IMG_ISO_CALIB, IMG_BLC_CALIB, IMG_FLASH_CALIB})
        img_algo_fake::get().on(cmd, [cmd](UW p1, UW) {
            const UW n = cmd == IMG_ISO_CALIB ? ISO_REC_SIZE : cmd == IMG_BLC_CALIB ? BLC_REC_SIZE : FLASH_REC_SIZE;
            g_recs.push_back({cmd, std::vector<UB>(at<UB>(p1), at<UB>(p1) + n)});
            // push_back has already run, so a size of 2 means that this call is the second one. It
            // returns 1, which the flash calibration takes as success; the other calls return 0.
            return cmd == IMG_FLASH_CALIB ? g_recs.size() == 2 ? 1 : 0 : 0;   // the request is the second record
        });
}

// ISO sends one record for each valid flag, with the index of the value in byte 1. A flag counts
// as valid only when it is 1; the cases with 2 expect no record.
TEST_F(WbSite, IsoBlcAndFlashHandBackTheirStoredRecords)
{
    struct init_case {
        const char *what;
        int (*init)(cal_site *);
        UW flag_at;
        std::vector<UH> flags;
        std::vector<std::vector<UB>> heads;   // command's record: first bytes each
    };
    static const std::vector<init_case> cases = {
        {"ISO both", calib_iso_init, ISO_R_VALID0, {1, 1}, {{1, 0}, {1, 1}}},
        {"ISO 1 only", calib_iso_init, ISO_R_VALID0, {0, 1}, {{1, 1}}},
        {"ISO none", calib_iso_init, ISO_R_VALID0, {2, 0}, {}},
        {"FLASH stored", calib_flash_init, FLASH_R_VALID, {1}, {{1}}},
        {"FLASH not stored", calib_flash_init, FLASH_R_VALID, {2}, {}},
    };
    for (const init_case &c : cases) {
        static const init_case *now;
        static std::vector<std::vector<UB>> seen;
        now = &c;
        seen.clear();
        run(
            [](void *, int, char **) {
                watch_records();
                fresh_site();
                // The flags are adjacent 16-bit values, so the second ISO flag lies two bytes
                // after the first.
                for (size_t i = 0; i < now->flags.size(); i++) wr_le16(g_image + now->flag_at + 2 * i, now->flags[i]);
                // A marker to show that the stored record is passed on whole. For the FLASH cases
                // it is simply a byte at the same offset of their record.
                g_image[ISO_R_VALUE1] = 0x5a;
                EXPECT_EQ(now->init(&g_site), 0);
                for (auto &r : g_recs) seen.push_back(r.second);
                return 0;
            },
            "cal");
        ASSERT_EQ(seen.size(), c.heads.size()) << c.what;
        for (size_t i = 0; i < seen.size(); i++) {
            EXPECT_EQ(std::vector<UB>(seen[i].begin(), seen[i].begin() + long(c.heads[i].size())), c.heads[i]) << c.what;
            EXPECT_EQ(seen[i][ISO_R_VALUE1], 0x5a) << c.what;   // the rest of the stored record goes along
        }
    }
    // BLC: apply mode 2 for a stored calibration, 3 otherwise
    for (UB flag : {UB(1), UB(0)}) {
        static UB f;
        static std::vector<UB> seen;
        f = flag;
        run(
            [](void *, int, char **) {
                watch_records();
                fresh_site();
                g_image[BLC_R_FLAG] = f;
                EXPECT_EQ(calib_blc_init(&g_site), 0);
                // With any other number of records `seen` stays empty, so the size assertion below
                // fails before a byte is read.
                seen = g_recs.size() == 1 ? g_recs[0].second : std::vector<UB>{};
                return 0;
            },
            "cal");
        ASSERT_EQ(seen.size(), BLC_REC_SIZE);
        EXPECT_EQ(seen[BLC_R_MODE], flag ? 2 : 3);
    }
}

// A successful run sends three flash records: a reset, the request and the stored result. When the
// request fails, the third must not be sent and the image must stay unchanged.
TEST_F(WbSite, FlashCalibrationStoresAndAppliesOnlyAServiceSuccess)
{
    for (int success : {1, 0}) {
        static int ok;
        static int result;
        static char reply[CAL_REPLY_LEN];
        static std::vector<std::pair<UW, std::vector<UB>>> recs;
        ok = success;
        run(
            [](void *, int, char **) {
                watch_records();
                // Has to come after watch_records, which registers its own handler for the same
                // command. This one records in the same way but answers 0 to the request as well.
                if (!ok) img_algo_fake::get().on(IMG_FLASH_CALIB, [](UW p1, UW) {
                    g_recs.push_back({IMG_FLASH_CALIB, std::vector<UB>(at<UB>(p1), at<UB>(p1) + FLASH_REC_SIZE)});
                    return 0;
                });
                fresh_site();
                // A writable array rather than string literals, since the calibration takes its
                // arguments as char pointers.
                char w[10][8] = {"FLASH", "7", "2", "3", "4", "5", "6", "7", "8", "9"};
                char *argv[10];
                for (int i = 0; i < 10; i++) argv[i] = w[i];
                result = calib_flash_calibrate(10, argv, reply, g_status, &g_site);
                recs = g_recs;
                return 0;
            },
            "cal");
        ASSERT_GE(recs.size(), 2u);
        EXPECT_EQ(recs[0].second, [] { std::vector<UB> v(FLASH_REC_SIZE); v[0] = 1; return v; }());   // the reset
        const std::vector<UB> &req = recs[1].second;
        EXPECT_EQ(req[0], 0);
        EXPECT_EQ(req[1], 7);
        // The arguments do not follow the record's layout. Those from the third word on go to
        // offsets 4, 22, 16, 20, 18, 24, 26 and 30, so distinct values 2 to 9 reveal any swap.
        EXPECT_EQ((std::vector<UW>{rd_le16(&req[4]), rd_le16(&req[22]), rd_le16(&req[16]), rd_le16(&req[20]),
                                   rd_le16(&req[18]), rd_le16(&req[24]), rd_le16(&req[26]), rd_le16(&req[30])}),
                  (std::vector<UW>{2, 3, 4, 5, 6, 7, 8, 9}));
        if (success) {
            EXPECT_EQ(result, 0);
            EXPECT_STREQ(reply, "[OK]FLASH Calibration");
            ASSERT_EQ(recs.size(), 3u);
            EXPECT_EQ(recs[2].second[0], 1);   // applied
            EXPECT_EQ(g_image[1], 7);          // stored
            EXPECT_EQ(rd_le32(g_status + CAL_ST_STATUS), CAL_STATUS_OK);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_STREQ(reply, "[NG]FLASH Calibration");
            EXPECT_EQ(recs.size(), 2u);
            EXPECT_EQ(g_image[1], 0);
            EXPECT_EQ(rd_le32(g_status + CAL_ST_STATUS), 0u);
        }
        // The version is written on failure too; only the status word tells the two outcomes
        // apart.
        EXPECT_EQ(rd_le32(g_status + CAL_ST_VERSION), 0x20091005u);
    }
}

TEST_F(WbSite, IsoWithASecondValueOfZeroFails)
{
    static int result;
    static char reply[CAL_REPLY_LEN];
    static size_t sent;
    run(
        [](void *, int, char **) {
            watch_records();
            fresh_site();
            // Starts from a good status, so that the 0 expected at the end proves the failed
            // calibration cleared it.
            wr_le32(g_status + CAL_ST_STATUS, CAL_STATUS_OK);
            char w[3][8] = {"ISO", "100", "0"};
            char *argv[3] = {w[0], w[1], w[2]};
            result = calib_iso_calibrate(3, argv, reply, g_status, &g_site);
            sent = g_recs.size();
            return 0;
        },
        "cal");
    EXPECT_EQ(result, -1);
    EXPECT_STREQ(reply, "[NG]ISO Calibration");
    EXPECT_EQ(sent, 0u);
    EXPECT_EQ(rd_le32(g_status + CAL_ST_STATUS), 0u);
}

// Start-up sends the zoom, then shift, set and path for the left sensor and the same for the
// right. A value out of range stops the rest but does not undo what was sent, and the init still
// returns 0.
TEST_F(WbSite, LensShiftStartAppliesTheZoomAndShiftsWithinTheirLimits)
{
    struct ls_case {
        const char *what;
        UW zoom;
        std::vector<int> shifts;   // left x, y, right x, y
        std::vector<std::string> calls;
        const char *message;
    };
    // Zoom is 16.16 fixed point, so 0x10000 is 1.0 and 0x18000, the stored maximum, is 1.5; both
    // ends are accepted. Shifts may run from -128 to 128. In the fourth case the left sensor is
    // fully set before the right x of 129 stops the sequence.
    static const std::vector<ls_case> cases = {
        {"zoom below unity", 0xffff, {1, 2, 3, 4}, {}, "Error!!,DZoom factor is too large or small!!,dz_factor==65535"},
        {"zoom over its limit", 0x18001, {1, 2, 3, 4}, {}, "Error!!,DZoom factor is too large or small!!,dz_factor==98305"},
        {"left y over the limit", 0x10000, {1, -129, 3, 4}, {"zoom 65536"}, "Error!!,left y_shift_val==-129"},
        {"right x over the limit", 0x12000, {-128, 128, 129, 4},
         {"zoom 73728", "shift 1000a00 -128 128", "set 1000a00 9", "path 1000a00 0"}, "Error!!,right x_shift_val==129"},
        {"both", 0x18000, {-5, 6, 7, -8},
         {"zoom 98304", "shift 1000a00 -5 6", "set 1000a00 9", "path 1000a00 0", "shift 1010a00 7 -8", "set 1010a00 9",
          "path 1010a00 0"},
         nullptr},
    };
    for (const ls_case &c : cases) {
        static const ls_case *now;
        static std::vector<std::string> calls;
        now = &c;
        calls.clear();
        run(
            [](void *, int, char **) {
                fresh_site();
                wr_le32(g_image + LS_R_ZOOM, now->zoom);
                wr_le32(g_image + LS_R_MAX_ZOOM, 0x18000);
                wr_le32(g_image + LS_R_MAX_SHIFT, 128);
                // Negative shifts are stored as 16-bit two's complement: -5 becomes 0xfffb.
                for (int i = 0; i < 4; i++) wr_le16(g_image + LS_R_LEFT_X + 2 * UW(i), UH(now->shifts[size_t(i)]));
                sensor_img_fake &f = sensor_img_fake::get();
                f.on(SIMG_DZOOM_PAIR, [](UW p1, UW) {
                    const UW *z = at<UW>(p1);
                    EXPECT_EQ(z[0], 0u);
                    // Both sensors must receive the same zoom factor.
                    EXPECT_EQ(z[1], z[2]);
                    for (int i = 3; i < 8; i++) EXPECT_EQ(z[i], 0u);
                    calls.push_back("zoom " + std::to_string(z[1]));
                    return 0;
                });
                f.on(SIMG_WINDOW_SHIFT, [](UW p1, UW) {
                    const UW *m = at<UW>(p1);
                    char t[64];
                    // The shifts arrive in 16.16 fixed point, so a stored -5 comes as -327680 and
                    // prints as -5 after the division.
                    snprintf(t, sizeof t, "shift %x %d %d", unsigned(m[0]), int(m[1]) / 65536, int(m[2]) / 65536);
                    calls.push_back(t);
                    return 0;
                });
                for (UW cmd : {SIMG_LENS_SHIFT_SET, SIMG_LENS_SHIFT_PATH})
                    f.on(cmd, [cmd](UW p1, UW p2) {
                        char t[64];
                        snprintf(t, sizeof t, "%s %x %u", cmd == SIMG_LENS_SHIFT_SET ? "set" : "path", unsigned(p1), unsigned(p2));
                        calls.push_back(t);
                        return 0;
                    });
                EXPECT_EQ(calib_lensshift_init(&g_site), 0);
                return 0;
            },
            "cal");
        EXPECT_EQ(calls, c.calls) << c.what;
        if (c.message) EXPECT_TRUE(logged(c.message)) << c.what;
        else EXPECT_FALSE(logged("Error!!")) << c.what;
    }
}

}  // namespace
