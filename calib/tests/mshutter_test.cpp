// The mechanical-shutter calibration on a shutter model: a lens driver with a mechanical shutter
// and its tables, and raw frames whose centre green brightness is a known function of the set
// delay per iris index (the reference capture, selector 0, has the electronic shutter's brightness).
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <vector>

#include "aaa/lens.h"
#include "calib/calib_ae.h"
#include "calib/calib_capture.h"
#include "calib/calib_codes.h"
#include "calib/calib_mshutter.h"
#include "calib/calib_sites.h"
#include "core/byteorder.h"
#include "soc/board.h"
#include "testsupport/mw_fakes.h"

namespace {

using testsupport::img_algo_fake;
using testsupport::sensor_img_fake;

constexpr int W = 120, H = 90;   // centre ninth: columns 40..79, rows 30..59

struct shutter_model {
    bool has_shutter = true;
    UH iris_table[16] = {};
    UH delay_table[16] = {};
    UH min_table[16] = {};
    int reference = 2000;                // brightness without the mechanical shutter
    std::map<int, int> true_delay;       // by iris index; luma = reference + (true - delay) / 4
    bool delay_matters = true;
    int iris = 0;
    UW delay = 0;
    std::vector<int> iris_moves;
    std::vector<UW> delays_at_capture;
    std::vector<int> selectors, shutters;
    std::vector<ae_exp_record> exposures;   // the still exposure of each capture
    std::vector<UH> frame = std::vector<UH>(W * H);
    int captures = 0, releases = 0;

    int brightness(int selector) const
    {
        if (selector == 0 || !delay_matters) return reference;
        const auto it = true_delay.find(iris);
        const int t = it == true_delay.end() ? 5000 : it->second;
        const int l = reference + (t - int(delay)) / 4;
        return l < 8 ? 8 : l;
    }
    // The centre's green samples at b - 8 but line pair 3 at b; the rest of the frame brighter,
    // so that only the window's greens can give b.
    void render(int b)
    {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                UH v = 4000;
                if (y >= 30 && y < 60 && x >= 40 && x < 80) {
                    const bool green = ((y - 30) % 2) == ((x - 40) % 2);
                    v = green ? UH(((y - 30) / 2 == 3) ? b : b - 8) : 3000;
                }
                frame[size_t(y) * W + x] = v;
            }
    }
};
shutter_model g_m;

int m_get_info(UB *info)
{
    memset(info, 0, LENS_INFO_BYTES);
    info[LENS_INFO_CAPS] = g_m.has_shutter ? LENS_CAP_MSHUTTER : 0;
    wr_le16(info + LENS_INFO_MSH_COUNT, 4);
    for (int j = 0; j < 16; j++) {
        wr_le16(info + LENS_INFO_MSH_IRIS + 2 * j, g_m.iris_table[j]);
        wr_le16(info + LENS_INFO_MSH_DELAY + 2 * j, g_m.delay_table[j]);
        wr_le16(info + LENS_INFO_MSH_MIN_EXPO + 2 * j, g_m.min_table[j]);
    }
    return 0;
}
int m_iris(UH index)
{
    g_m.iris = index;
    g_m.iris_moves.push_back(index);
    return 0;
}
int m_set_delay(UW v)
{
    g_m.delay = v;
    return 0;
}
int m_capture(int selector, void *raw_info)
{
    g_m.captures++;
    g_m.selectors.push_back(selector);
    g_m.delays_at_capture.push_back(g_m.delay);
    g_m.render(g_m.brightness(selector));
    calib_pic_info *info = static_cast<calib_pic_info *>(raw_info);
    info->raw_addr[0] = UW(reinterpret_cast<uintptr_t>(g_m.frame.data()));
    return 0;
}
int m_release(void)
{
    g_m.releases++;
    return 0;
}

lens_drv_ops lens_ops()
{
    lens_drv_ops o{};
    o.get_info = m_get_info;
    o.iris_set_index = m_iris;
    o.mshutter_set_param = m_set_delay;
    return o;
}
const lens_drv_ops LENS = lens_ops();
const calib_msh_ops RAW_OPS = {m_capture, m_release};

class MShutter : public ::testing::Test {
protected:
    UB result[MSH_RESULT_BYTES + 8] = {};
    void SetUp() override
    {
        if (!soc::board_running()) soc::board_init(soc::board_config{});   // the log's memory
        g_m = shutter_model{};
        img_algo_fake::get().install();
        sensor_img_fake::get().install();
        const UW vin[8] = {W, H};
        sensor_img_fake::get().answer(SIMG_CAPTURE_STATUS, 0, vin, sizeof vin, 2);
        // The still exposure of each capture: its shutter index (16-bit, byte 4 of the exposure
        // index record).
        img_algo_fake::get().on(IMG_STILL_AE_SET, [](UW, UW p2) {
            const ae_exp_record *rec = reinterpret_cast<const ae_exp_record *>(static_cast<uintptr_t>(p2));
            g_m.shutters.push_back(rd_le16(reinterpret_cast<const UB *>(rec) + 4));
            g_m.exposures.push_back(*rec);
            return 0;
        });
        ASSERT_EQ(lens_register_driver(&LENS), 0);
        memset(result, 0xa5, sizeof result);
    }
    void TearDown() override { lens_register_default(); }
    int run(std::vector<INT> words)
    {
        words.resize(64, 0);
        UB arg[16] = {};
        wr_le32(arg + MSH_ARG_PARAMS, UW(reinterpret_cast<uintptr_t>(words.data())));
        wr_le32(arg + MSH_ARG_OPS, UW(reinterpret_cast<uintptr_t>(&RAW_OPS)));
        wr_le16(arg + 8, 256);
        wr_le32(arg + MSH_ARG_RESULT, UW(reinterpret_cast<uintptr_t>(result)));
        return mshutter_cal_run(arg);
    }
    UH res(UW off, int j = 0) const { return rd_le16(result + off + 2 * j); }
};

TEST_F(MShutter, CentreGreensGiveTheBrightness)
{
    ASSERT_EQ(run({3, 1900, 10, 2, 1}), 0);
    ASSERT_EQ(g_m.captures, 1);
    // Reference brightness 2000: the window's greens and their brightest line pair alone.
    ae_info req{130, 1900, 10, 2, 1024, 0, 0, 100};
    EXPECT_EQ(mshutter_cal_capture_luma(0, &req), 2000);
    EXPECT_EQ(g_m.releases, 2);
}

TEST_F(MShutter, DelayPerIrisStepAndSharedIrisEntries)
{
    const UH iris[16] = {1, 2, 2, 3};
    const UH mins[16] = {11, 22, 23, 33};
    memcpy(g_m.iris_table, iris, sizeof iris);
    memcpy(g_m.min_table, mins, sizeof mins);
    for (int j = 0; j < 16; j++) g_m.delay_table[j] = UH(100 + j);
    g_m.true_delay = {{1, 4230}, {2, 5075}, {3, 6150}, {4, 2000}, {5, 9000}};
    // Five steps: three measurable, one whose delay is below the short limit (the short capture
    // darker than the reference) and one above the long limit.
    ASSERT_EQ(run({0, 1900, 10, 5, 1, 3000, 8000, 2, 3000, 8000, 3, 3000, 8000, 4, 3000, 8000, 5, 3000, 8000}), 0);
    EXPECT_EQ(res(MSH_RES_MAGIC), MSH_RESULT_MAGIC);
    EXPECT_EQ(res(MSH_RES_STEPS), 5);
    EXPECT_EQ(res(MSH_RES_COUNT), 4);
    EXPECT_NEAR(res(MSH_RES_DELAY, 0), 4230, 10);
    EXPECT_NEAR(res(MSH_RES_DELAY, 1), 5075, 10);
    EXPECT_NEAR(res(MSH_RES_DELAY, 2), 5075, 10);   // the iris index two entries share
    EXPECT_NEAR(res(MSH_RES_DELAY, 3), 6150, 10);
    EXPECT_EQ(res(MSH_RES_DELAY, 0) % 10, 0);
    for (int j = 4; j < 16; j++) EXPECT_EQ(res(MSH_RES_DELAY, j), 100 + j) << "entry " << j << " unchanged";
    for (int j = 0; j < 4; j++) {
        EXPECT_EQ(res(MSH_RES_MIN_EXPO, j), mins[j]);
        EXPECT_EQ(res(MSH_RES_IRIS, j), iris[j]);
    }
    // Each step: reference, short delay, long delay; the iris moved to the step's index.
    ASSERT_EQ(g_m.captures, 15);
    EXPECT_EQ(g_m.iris_moves, (std::vector<int>{1, 2, 3, 4, 5}));
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(g_m.selectors[3 * i], 0);
        EXPECT_EQ(g_m.selectors[3 * i + 1], 1);
        EXPECT_EQ(g_m.delays_at_capture[3 * i + 1], 3000u);
        EXPECT_EQ(g_m.delays_at_capture[3 * i + 2], 8000u);
    }
    EXPECT_EQ(g_m.releases, 15);
    // Every capture's exposure: EV index 130, the run's shutter and gain, digital gain x1 and
    // ISO 100 in the record's ISO field; no flash (a flash would light the frames it compares).
    ASSERT_EQ(g_m.exposures.size(), 15u);
    for (const ae_exp_record &e : g_m.exposures) {
        EXPECT_EQ(e.ev, 130);
        EXPECT_EQ(e.shutter, 1900);
        EXPECT_EQ(e.agc, 10);
        EXPECT_EQ(e.dgain, 1024u);
        EXPECT_EQ(e.iso, 100);
        EXPECT_EQ(e.flash, 0);
        EXPECT_EQ(e.mode, 0);
    }
}

TEST_F(MShutter, ModeZeroRefusals)
{
    // More than ten iris steps, and a lens without a mechanical shutter: nothing captured.
    EXPECT_EQ(run({0, 1900, 10, 11}), -1);
    EXPECT_EQ(g_m.captures, 0);
    EXPECT_EQ(res(MSH_RES_MAGIC), 0xa5a5);
    g_m.has_shutter = false;
    EXPECT_EQ(run({0, 1900, 10, 1, 1, 3000, 8000}), -1);
    EXPECT_EQ(g_m.captures, 0);
    EXPECT_EQ(res(MSH_RES_MAGIC), 0xa5a5);
    // Modes 2 and 7 do nothing.
    g_m.has_shutter = true;
    EXPECT_EQ(run({2, 1, 2, 3}), 0);
    EXPECT_EQ(run({7, 1, 2, 3}), 0);
    EXPECT_EQ(g_m.captures, 0);
}

TEST_F(MShutter, DelaySearchCoarseThenFine)
{
    g_m.true_delay = {{2, 4230}};
    ASSERT_EQ(run({1, 1900, 10, 2}), 0);
    // Reference, coarse 1000..5000 (5000 darker), fine 5000, 4900, ... 4200 (brighter).
    std::vector<UW> want = {0, 1000, 2000, 3000, 4000, 5000};
    for (UW d = 5000; d >= 4200; d -= 100) want.push_back(d);
    g_m.delays_at_capture[0] = 0;
    EXPECT_EQ(g_m.delays_at_capture, want);
    // Without a darker capture: coarse to 10000, fine from 11000 down to 10000.
    g_m = shutter_model{};
    g_m.delay_matters = false;
    ASSERT_EQ(run({1, 1900, 10, 2}), 0);
    want = {0};
    for (UW d = 1000; d <= 10000; d += 1000) want.push_back(d);
    for (UW d = 11000; d >= 10000; d -= 100) want.push_back(d);
    g_m.delays_at_capture[0] = 0;
    EXPECT_EQ(g_m.delays_at_capture, want);
}

TEST_F(MShutter, TestModes)
{
    // Mode 4 with rows 20 to 30: rows 20, 21 and 22 of the sweep table.
    ASSERT_EQ(run({4, 20, 30, 10, 2}), 0);
    EXPECT_EQ(g_m.shutters, (std::vector<int>{1551, 1541, 1532}));
    EXPECT_EQ(g_m.selectors, (std::vector<int>{0, 0, 0}));
    // A first row above the end row is refused.
    g_m = shutter_model{};
    EXPECT_EQ(run({4, 10, 5, 10, 2}), -1);
    EXPECT_EQ(g_m.captures, 0);
    // Mode 3: the count limited to 100, reference captures.
    g_m = shutter_model{};
    ASSERT_EQ(run({3, 1900, 10, 2, 150}), 0);
    EXPECT_EQ(g_m.captures, 100);
    EXPECT_EQ(g_m.iris_moves, (std::vector<int>{2}));
    // Mode 5: one delay, shutter captures.
    g_m = shutter_model{};
    ASSERT_EQ(run({5, 1900, 10, 2, 4500, 3}), 0);
    EXPECT_EQ(g_m.delays_at_capture, (std::vector<UW>{4500, 4500, 4500}));
    EXPECT_EQ(g_m.selectors, (std::vector<int>{1, 1, 1}));
    // Mode 6: a delay sweep.
    g_m = shutter_model{};
    ASSERT_EQ(run({6, 1900, 10, 2, 3000, 250, 4}), 0);
    EXPECT_EQ(g_m.delays_at_capture, (std::vector<UW>{3000, 3250, 3500, 3750}));
    EXPECT_EQ(g_m.shutters, (std::vector<int>{1900, 1900, 1900, 1900}));
}

}  // namespace
