// The lens calibration on a lens model (and the console's ways to the calibration layer): a lens driver with a focus motor (busy for a number of
// status polls proportional to the pulses it moves, near up the scale, limits) and AF statistics
// whose focus value peaks at a planted focus position. The entry tells the lens by its id, the
// version modes answer, lens 21's peak search finds the planted peak within one focus step and
// leaves the focus there, and every motor wait ends.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "aaa/aaa_service.h"
#include "aaa/aaa_shell.h"
#include "aaa/lens.h"
#include "calib/calib_face_ae.h"
#include "calib/calib_codes.h"
#include "calib/calib_lens.h"
#include "core/byteorder.h"
#include "log_text.h"
#include "soc/board.h"
#include "testsupport/mw_fakes.h"

extern "C" void calib_img_target_register(void);

namespace {

using testsupport::img_algo_fake;

struct lens_model {
    UB id = 21;
    W pps = 4;                     // focus pulses per step
    W far = 0, near = 4000;        // focus limits (pulses)
    W focus = 0;                   // the focus position
    W peak = 2222;                 // where the focus value peaks (at zoom 0)
    W width = 60;                  // of the peak (pulses)
    W zoom = 0;                    // the zoom position
    std::vector<W> zoom_points;    // the calibration zoom points' positions
    std::vector<W> peak_at;        // the focus peak at each of them
    W zoom_offset = 12;            // the stored zoom offset (-277: none)
    std::vector<W> zoom_path;      // the zoom position after each zoom move
    W peak_now() const
    {
        for (size_t i = 0; i < zoom_points.size(); i++)
            if (zoom_points[i] == zoom) return peak_at[i];
        return peak;
    }
    int busy = 0;                  // status polls the motor stays busy
    int polls = 0;
    std::vector<W> moves;          // signed pulses of each focus move (near positive)
    int value() const
    {
        const double d = double(focus - peak_now()) / width;
        return int(200 + 4000 * exp(-d * d));
    }
    void move(W pulses)
    {
        focus += pulses;
        moves.push_back(pulses);
        busy = int((pulses < 0 ? -pulses : pulses) / 40) + 1;
    }
};
lens_model g_l;
UW zoom_pt() { return g_l.zoom_points.empty() ? 3 : UW(g_l.zoom); }

int m_info(UB *info)
{
    memset(info, 0, LENS_INFO_BYTES);
    info[LENS_INFO_CAPS] = LENS_CAP_FOCUS;
    info[LENS_INFO_KIND] = g_l.id;
    wr_le32(info + LENS_INFO_FOCUS_WORDS, UW(g_l.far));
    wr_le32(info + LENS_INFO_FOCUS_WORDS + 4, UW(g_l.near));
    wr_le16(info + LENS_INFO_FOCUS_HALVES, UH(g_l.pps));
    wr_le16(info + LENS_INFO_FOCUS_HALVES + 2, 1200);
    return 0;
}
int m_focus_status(lens_focus_status *out)
{
    *out = lens_focus_status{};
    out->position = UW(g_l.focus);
    g_l.polls++;
    out->motor = g_l.busy > 0 ? 1 : 0;
    if (g_l.busy > 0) g_l.busy--;
    return 0;
}
int m_zoom_status(lens_zoom_status *out)
{
    *out = lens_zoom_status{};
    out->point = zoom_pt();
    return 0;
}
int m_near(UW, UW steps)
{
    g_l.move(W(steps));
    return 0;
}
int m_far(UW, UW steps)
{
    g_l.move(-W(steps));
    return 0;
}
int m_zoom_in(UW, UW steps)
{
    g_l.zoom_path.push_back(g_l.zoom + W(steps));
    g_l.zoom += W(steps);
    g_l.busy = 2;
    return 0;
}
int m_zoom_out(UW, UW steps)
{
    g_l.zoom_path.push_back(g_l.zoom - W(steps));
    g_l.zoom -= W(steps);
    g_l.busy = 2;
    return 0;
}
int m_init(const lens_init_param *) { return 0; }
// Controls: 272 the temperature value, 274 the stored zoom offset, 275 the calibration points,
// 276 their positions.
int m_ioctl(UW cmd, UW arg, void *out)
{
    W v = 0;
    if (cmd == 272) v = 7;
    if (cmd == 274) v = g_l.zoom_offset;
    if (cmd == 275) v = W(g_l.zoom_points.size());
    if (cmd == 276 && arg < g_l.zoom_points.size()) v = g_l.zoom_points[arg];
    if (cmd == 256) v = W(arg) * 100;   // the zoom test steps, 100 pulses apart
    if (out) *static_cast<W *>(out) = v;
    return 0;
}
lens_drv_ops ops()
{
    lens_drv_ops o{};
    o.get_info = m_info;
    o.get_focus_status = m_focus_status;
    o.get_zoom_status = m_zoom_status;
    o.focus_near = m_near;
    o.focus_far = m_far;
    o.ioctl = m_ioctl;
    o.zoom_in = m_zoom_in;
    o.zoom_out = m_zoom_out;
    o.init = m_init;
    return o;
}
const lens_drv_ops LENS = ops();

// Whether one of the newest log lines starts with the text.
bool said(const std::string &text)
{
    for (const std::string &l : logtext::last(400))
        if (l.rfind(text, 0) == 0) return true;
    return false;
}

class LensCal : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!soc::board_running()) soc::board_init(soc::board_config{});   // the log's memory
        g_l = lens_model{};
        img_algo_fake::get().install();
        // The AF tiles: 12 tiles, each the model's focus value at the current position.
        img_algo_fake::get().on(AAA_CMD_AF_TILES, [](UW p1, UW p2) {
            aaa_af_tiles *t = reinterpret_cast<aaa_af_tiles *>(uintptr_t(p2 ? p2 : p1));
            t->count = 12;
            for (int k = 0; k < 12; k++) t->value[k] = UH(g_l.value() + (k % 3) - 1);
            return 0;
        });
        ASSERT_EQ(lens_register_driver(&LENS), 0);
    }
    void TearDown() override
    {
        lens_register_default();
        aaa_set_lens_calib_entry(nullptr);
    }
    static int run(UB mode, UW a, UW b)
    {
        lens_cal_arg arg{a, b, 0, 0, 0};
        return lens_cal_run(mode, &arg);
    }
};

// Lens ids by mode: other lenses do nothing and answer -1 ("invalid" without a debug file); the
// version modes print their versions (lens 21's space-padded, answering 0); the procedures not
// built say so.
TEST_F(LensCal, TheLensIdAndTheVersionModes)
{
    const struct {
        UB id, mode;
        int result;
        const char *line;
    } rows[] = {
        {0, 1, -1, "invalid"},
        {20, 255, -1, "invalid"},
        {21, 255, 0, "AF_CAL ver = 0x  260103"},
        {23, 255, -1, "Lens Cal version = 100"},
        {24, 255, -1, "Lens Cal version = 103"},
        {22, 2, -1, "invalid"},
        {22, 1, -1, "lens calibration mode 1 of lens 22 not built"},
        {21, 7, -1, "lens calibration mode 7 of lens 21 not built"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::to_string(r.id) + " mode " + std::to_string(r.mode));
        g_l.id = r.id;
        g_l.moves.clear();
        EXPECT_EQ(run(r.mode, 0, 0), r.result);
        EXPECT_TRUE(logtext::printed(r.line, 4));
        EXPECT_TRUE(g_l.moves.empty());
    }
}

// Lens 21's focus peak search from 300 steps: the coarse search passes the peak, the fine one
// finds it within one focus step, the focus ends there approached from far; the 3A is switched
// off for the search; every motor wait ended on the model's stopped motor.
TEST_F(LensCal, Lens21PeakSearchFindsThePlantedPeak)
{
    for (const W peak : {W(2222), W(1500)}) {
        SCOPED_TRACE(peak);
        g_l = lens_model{};
        g_l.peak = peak;
        const W fp = run(128, 0, 300);
        EXPECT_NEAR(fp, peak, g_l.pps);
        EXPECT_EQ(g_l.focus, fp);
        EXPECT_EQ(g_l.busy, 0);
        ASSERT_GE(g_l.moves.size(), 3u);
        EXPECT_EQ(g_l.moves.front(), 300 * g_l.pps - 0);   // the start, from position 0
        EXPECT_EQ(g_l.moves[g_l.moves.size() - 2], -20 * g_l.pps);
        EXPECT_TRUE(said("Find Peak(coarse)(zp: 3, fp_max: "));
        EXPECT_TRUE(said("Find Peak(fine)(zp: 3, fp_max: " + std::to_string(fp) + ", off: " +
                         std::to_string(fp / g_l.pps - 7) + ", temp: 7)"));
    }
    const auto sw = img_algo_fake::get().calls_of(IMG_AAA_SWITCH_SET);
    ASSERT_FALSE(sw.empty());
}

// A peak beyond the near limit: the coarse search ends at the limit with its message and -1.
TEST_F(LensCal, APeakPastTheNearLimitFailsTheCoarseSearch)
{
    g_l.peak = 9000;
    EXPECT_EQ(run(128, 0, 300), -1);
    EXPECT_TRUE(logtext::printed("5. Lens calibration fail(coarse)(zp: 3)", 8));
    EXPECT_LE(g_l.focus, g_l.near + 10 * g_l.pps);
}

// Lens 21's AF calibration (mode 1, sub-mode 1) over three zoom points: each point's focus offset
// (the peak in steps less the temperature value) within one step of the planted peak, the zoom
// moved from point to point, the buffer's header and offsets, 4 result bytes reported; a buffer
// too small for the result and a lens without a stored zoom offset are refused.
TEST_F(LensCal, Lens21AfCalibrationFindsEachZoomPointsOffset)
{
    g_l.pps = 1;
    g_l.zoom_points = {0, 400, 800};
    g_l.peak_at = {2730, 3105, 3470};
    std::vector<UB> buf(256, 0xa5);
    lens_cal_arg arg{1, 0, UH(buf.size()), UW(reinterpret_cast<uintptr_t>(buf.data())), 0};
    ASSERT_EQ(lens_cal_run(1, &arg), 0);
    EXPECT_EQ(rd_le16(&buf[0]), 0xBEEFu);
    EXPECT_EQ(rd_le16(&buf[2]), 0u);
    EXPECT_EQ(rd_le16(&buf[4]), 1u);
    EXPECT_EQ(rd_le16(&buf[26]), 0u);   // the near limit never hit
    EXPECT_EQ(rd_le16(&buf[28]), 3u);
    EXPECT_EQ(rd_le16(&buf[30]), 12u);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(H(rd_le16(&buf[32 + 2 * i])), g_l.peak_at[i] - 7, 1) << "point " << i;
    for (size_t k = 38; k < 256; k++) EXPECT_EQ(buf[k], 0) << k;
    EXPECT_EQ(g_l.zoom, 800);
    EXPECT_EQ(arg.words, 4);
    EXPECT_EQ(g_l.busy, 0);
    EXPECT_TRUE(said("Z-2: av = "));
    EXPECT_TRUE(said("lens_cal_info[15] = 12"));

    arg.size = 100;
    EXPECT_EQ(lens_cal_run(1, &arg), -1);
    EXPECT_TRUE(logtext::printed("lens calibration: a buffer of 100 bytes holds no result of 256", 4));
    g_l.zoom_offset = -277;
    arg.size = 256;
    EXPECT_EQ(lens_cal_run(1, &arg), -1);
    EXPECT_TRUE(logtext::printed("zoom_offset_org: -277", 4));
}

// Lens 21's zoom test: two rounds up the 15 test steps and down again, then the focus position.
TEST_F(LensCal, Lens21ZoomTestWalksTheTestStepsUpAndDown)
{
    g_l.zoom_points = {0};
    g_l.peak_at = {0};
    g_l.focus = 321;
    EXPECT_EQ(run(129, 2, 0), 0);
    std::vector<W> want;
    for (int r = 0; r < 2; r++) {
        for (int n = 1; n <= 14; n++) want.push_back(n * 100);
        for (int n = 13; n >= 0; n--) want.push_back(n * 100);
    }
    EXPECT_EQ(g_l.zoom_path, want);
    EXPECT_TRUE(logtext::printed("\t&&&&&&&&& Test count: 1", 40));
    EXPECT_TRUE(logtext::printed("\tpeak pt: 321", 2));
}

// Through the 3A control: the calibration's entry registered, the console's forwarder and the
// image-algorithm code reach it; without it the forwarder says it is not built.
TEST_F(LensCal, The3AControlForwardsToTheRegisteredEntry)
{
    UB rec[16] = {};
    aaa_set_lens_calib_entry(nullptr);
    EXPECT_EQ(img_lens_calibrate(255, rec), -1);
    EXPECT_TRUE(logtext::printed("lens calibration not built", 2));
    calib_img_target_register();
    EXPECT_EQ(img_lens_calibrate(255, rec), 0);
    EXPECT_TRUE(logtext::printed("AF_CAL ver = 0x  260103", 4));
    // The AE console's face-luma setting reaches the face-priority exposure's debug flag.
    char a0[] = "ia2", a1[] = "-ae", a2[] = "face", a3[] = "1";
    char *argv[] = {a0, a1, a2, a3};
    EXPECT_EQ(ae_shell(4, argv), 0);
    EXPECT_FALSE(logtext::printed("t ia2 -ae face not built", 2));
    ae_shell_set_face_luma_entry(nullptr);
    EXPECT_EQ(ae_shell(4, argv), -1);
    EXPECT_TRUE(logtext::printed("t ia2 -ae face not built", 2));
    face_ae_set_debug(0);
}

}  // namespace
