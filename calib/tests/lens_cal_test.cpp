// The lens calibration on a lens model (and the console's ways to the calibration layer): a lens driver with a focus motor (busy for a number of
// status polls proportional to the pulses it moves, near up the scale, limits) and AF statistics
// whose focus value peaks at a planted focus position. The entry tells the lens by its id, the
// version modes answer, lens 21's peak search finds the planted peak within one focus step and
// leaves the focus there, and every motor wait ends.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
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
    std::function<W(W)> peak_by_zoom;   // the focus peak as a function of the zoom position
    W wt_target = 200;             // the target wide-to-tele focus difference
    W zoom_bl_set = -1;            // the zoom backlash the calibration set
    std::vector<W> nominal;        // the focus table's nominal focus per zoom point
    W temp_offset = 3;             // the temperature offset
    W offset_base = 5;             // the stored focus offset base
    // Gear play: the optics lag the motor position by up to `play` (focus) or `zplay` (zoom)
    // pulses, following it moving near (zoom in) play pulses behind and moving far (out) at once.
    W play = 0, optic = 0, zplay = 0, zoptic = 0;
    static W follow(W optics, W motor, W gap, bool up)
    {
        return up ? (optics < motor - gap ? motor - gap : optics) : (optics > motor ? motor : optics);
    }
    W peak_now() const
    {
        if (peak_by_zoom) return peak_by_zoom(zplay ? zoptic : zoom);
        for (size_t i = 0; i < zoom_points.size(); i++)
            if (zoom_points[i] == zoom) return peak_at[i];
        return peak;
    }
    int busy = 0;                  // status polls the motor stays busy
    int polls = 0;
    std::vector<W> moves;          // signed pulses of each focus move (near positive)
    int value() const
    {
        const double d = double((play ? optic : focus) - peak_now()) / width;
        return int(200 + 4000 * exp(-d * d));
    }
    void move(W pulses)
    {
        focus += pulses;
        optic = follow(optic, focus, play, pulses > 0);
        moves.push_back(pulses);
        busy = int((pulses < 0 ? -pulses : pulses) / 40) + 1;
    }
};
lens_model g_l;
UW zoom_pt() { return g_l.zoom_points.empty() && !g_l.peak_by_zoom ? 3 : UW(g_l.zoom); }
void zoom_by(W steps)
{
    g_l.zoom += steps;
    g_l.zoptic = lens_model::follow(g_l.zoptic, g_l.zoom, g_l.zplay, steps > 0);
    g_l.zoom_path.push_back(g_l.zoom);
    g_l.busy = 2;
}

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
    zoom_by(W(steps));
    return 0;
}
int m_zoom_out(UW, UW steps)
{
    zoom_by(-W(steps));
    return 0;
}
int m_init(const lens_init_param *) { return 0; }
int m_lookup(UW zp, UW distance, void *out)
{
    if (zp >= g_l.nominal.size() || distance != 7) return -1;
    *static_cast<W *>(out) = g_l.nominal[zp];
    return 0;
}
// Controls: 272 the temperature value, 274 the stored zoom offset, 275 the calibration points,
// 276 their positions, 277 the wide-to-tele target, 30 the zoom backlash set.
int m_ioctl(UW cmd, UW arg, void *out)
{
    W v = 0;
    if (cmd == 272) v = 7;
    if (cmd == 274) v = g_l.zoom_offset;
    if (cmd == 275) v = W(g_l.zoom_points.size());
    if (cmd == 276 && arg < g_l.zoom_points.size()) v = g_l.zoom_points[arg];
    if (cmd == 256) v = W(arg) * 100;   // the zoom test steps, 100 pulses apart
    if (cmd == 277) v = g_l.wt_target;
    if (cmd == 9 && arg < g_l.zoom_points.size()) v = g_l.zoom_points[arg];
    if (cmd == 36) v = g_l.temp_offset;
    if (cmd == 17) v = g_l.offset_base;
    if (cmd == 30) g_l.zoom_bl_set = W(arg);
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
    o.focus_lookup = m_lookup;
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

// Lens ids by mode: other lenses and unknown modes do nothing and answer -1 ("invalid" without a
// debug file); the version modes print their versions (lens 21's space-padded, answering 0); the
// procedures not built say so.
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
        {22, 1, -1, "invalid"},   // sub-mode 0
        {21, 7, -1, "invalid"},
        {21, 131, -1, "lens calibration mode 131 of lens 21 not built"},
        {23, 1, -1, "lens calibration mode 1 of lens 23 not built"},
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

// Lens 21's zoom calibration (mode 1 sub-mode 2, stored; mode 130, not stored) on a lens whose tele
// focus peak moves 3 pulses per zoom pulse: the wide-to-tele difference meets the target at the
// planted offset. Offsets go up 2 at a time while the difference comes closer and the closest is
// kept: an odd planted offset keeps the one below it, a planted offset below 0 keeps 0.
TEST_F(LensCal, Lens21ZoomCalibrationFindsTheZoomOffset)
{
    const struct {
        W planted, found;
    } rows[] = {{10, 10}, {11, 10}, {0, 0}, {-4, 0}};
    for (const auto &r : rows) {
        for (const UB mode : {UB(1), UB(130)}) {
            SCOPED_TRACE("planted " + std::to_string(r.planted) + " mode " + std::to_string(mode));
            g_l = lens_model{};
            g_l.pps = 1;
            const W planted = r.planted;
            g_l.peak_by_zoom = [planted](W z) { return z < 835 ? W(1200) : W(1000 - 3 * (z - 835 - planted)); };
            std::vector<UB> buf(256, 0xa5);
            lens_cal_arg arg{2, 77, UH(buf.size()), UW(reinterpret_cast<uintptr_t>(buf.data())), 0};
            ASSERT_EQ(lens_cal_run(mode, &arg), 0);
            EXPECT_TRUE(said("zoom_offset = " + std::to_string(r.found)));
            EXPECT_TRUE(said("diff_wt = "));
            EXPECT_EQ(g_l.busy, 0);
            if (mode == 130) {
                EXPECT_EQ(buf, std::vector<UB>(256, 0xa5));
                continue;
            }
            EXPECT_EQ(rd_le16(&buf[0]), 0xBEEEu);
            EXPECT_EQ(rd_le16(&buf[6]), 77u);
            EXPECT_EQ(H(rd_le16(&buf[30])), r.found);
            for (size_t k = 0; k < 256; k++) {
                if (k > 1 && k != 6 && k != 7 && k != 30 && k != 31) {
                    EXPECT_EQ(buf[k], 0) << k;
                }
            }
        }
    }
    // The wide peak past the near limit: its search fails and so does the calibration.
    g_l = lens_model{};
    g_l.pps = 1;
    g_l.peak_by_zoom = [](W) { return W(9000); };
    EXPECT_EQ(run(130, 0, 0), -1);
    EXPECT_TRUE(said("5. Lens calibration fail(coarse)"));
}

// Lens 21's focus (mode 4) and zoom (mode 5) backlash on gears with planted play: the fifth peak
// ends the sweep with the play within one sweep step; the focus peaks land in words 144..159 and
// the zoom backlash in word 272 (and the lens's control 30), each block marked, the rest of the
// buffer untouched; a buffer too small for the block is refused before anything moves.
TEST_F(LensCal, Lens21BacklashMeasuresThePlantedPlay)
{
    const struct {
        bool zoom;
        W play, step;
    } rows[] = {{false, 0, 10}, {false, 40, 10}, {false, 37, 10}, {false, 75, 10},
                {true, 0, 2},   {true, 8, 2},    {true, 5, 2},    {true, 12, 2}};
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.zoom ? "zoom" : "focus") + " play " + std::to_string(r.play));
        g_l = lens_model{};
        g_l.pps = 1;
        g_l.peak = 1500;
        if (r.zoom) {
            g_l.zplay = r.play;
            g_l.peak_by_zoom = [](W z) { return W(1000 + 3 * z); };   // sharp at zoom 100 for focus 1300
        } else {
            g_l.play = r.play;
        }
        const UW word = r.zoom ? 256 : 128;
        std::vector<UB> buf(2 * (word + 128), 0xa5);
        lens_cal_arg arg{r.zoom ? 60u : 0u, 1300, UH(buf.size()), UW(reinterpret_cast<uintptr_t>(buf.data())), 0};
        ASSERT_EQ(lens_cal_run(r.zoom ? 5 : 4, &arg), 0);
        EXPECT_TRUE(said("----- lens stopped"));
        EXPECT_TRUE(said("set focus point to 1300"));
        EXPECT_EQ(g_l.busy, 0);
        for (size_t k = 0; k < 2 * word; k++) ASSERT_EQ(buf[k], 0xa5) << k;
        EXPECT_EQ(rd_le16(&buf[2 * word]), 0xBEEFu);
        W bl = -1;
        if (r.zoom) {
            bl = H(rd_le16(&buf[2 * (word + 16)]));
            EXPECT_EQ(g_l.zoom_bl_set, bl);
            EXPECT_TRUE(said("$$$$$$$$ Zoom BL = " + std::to_string(bl) + " $$$$$$$$"));
        } else {
            // Five peaks, forward near the planted peak plus the play, reverse near the peak.
            for (UW k = 0; k < 16; k++) {
                const W p = H(rd_le16(&buf[2 * (word + 16 + k)]));
                if (k >= 5) {
                    EXPECT_EQ(p, 0) << k;
                } else {
                    EXPECT_NEAR(p, 1500 + (k % 2 ? 0 : r.play), r.step) << k;
                }
            }
            for (const std::string &l : logtext::last(40)) {
                if (l.rfind("$$$$$$$$ Focus BL = ", 0) == 0) bl = atoi(l.c_str() + 20);
            }
            EXPECT_TRUE(said("peak_buf[15] = 0"));
        }
        EXPECT_NEAR(bl, r.play, r.step);
        EXPECT_TRUE(said("Peak = "));
    }
    // Too small a buffer for the zoom block.
    g_l = lens_model{};
    std::vector<UB> small(512, 0);
    lens_cal_arg arg{0, 100, UH(small.size()), UW(reinterpret_cast<uintptr_t>(small.data())), 0};
    EXPECT_EQ(lens_cal_run(5, &arg), -1);
    EXPECT_TRUE(logtext::printed("lens calibration: a buffer of 512 bytes holds no result of 768", 4));
    EXPECT_TRUE(g_l.moves.empty());
}

// Lens 22's focus offsets (mode 1, sub-mode 4) over its 17 zoom points, the first 12 searched
// towards near and the last 5 towards far: each offset (peak less the nominal focus and the
// temperature offset) within one focus step of the planted one, into the buffer's block with the
// offset base word; a buffer without the block's mark is refused after the measurement.
TEST_F(LensCal, Lens22FindsEachZoomPointsFocusOffset)
{
    const struct {
        W base;
        UH word3;
        bool marked;
        int result;
    } rows[] = {{5, 13, true, 0}, {-2, 0xFFFF, true, 0}, {0x10, 0x18, true, 0}, {5, 0, false, -1}};
    for (const auto &r : rows) {
        SCOPED_TRACE("base " + std::to_string(r.base) + (r.marked ? "" : " unmarked"));
        g_l = lens_model{};
        g_l.id = 22;
        g_l.pps = 1;
        g_l.offset_base = r.base;
        std::vector<W> planted;
        for (W k = 0; k < 17; k++) {
            g_l.zoom_points.push_back(100 * k);
            g_l.nominal.push_back(1000 + 40 * k);
            planted.push_back((k * 7) % 41 - 20);
            g_l.peak_at.push_back(g_l.nominal.back() + planted.back());
        }
        std::vector<UB> buf(100, 0xa5);
        if (r.marked) wr_le16(&buf[0], 0xBEEF);
        lens_cal_arg arg{4, 0, UH(buf.size()), UW(reinterpret_cast<uintptr_t>(buf.data())), 0};
        EXPECT_EQ(lens_cal_run(1, &arg), r.result);
        EXPECT_EQ(g_l.zoom, 1600);   // every point measured
        EXPECT_EQ(g_l.busy, 0);
        EXPECT_TRUE(said("f_offset: -> "));
        if (!r.marked) {
            EXPECT_EQ(buf[0], 0xa5);
            EXPECT_EQ(buf[6], 0xa5);
            continue;
        }
        EXPECT_EQ(rd_le16(&buf[6]), r.word3);
        EXPECT_EQ(rd_le16(&buf[30]), 34u);
        for (int k = 0; k < 17; k++) {
            EXPECT_NEAR(H(rd_le16(&buf[32 + 2 * k])), planted[k] - 3, 1) << "point " << k;
            EXPECT_EQ(rd_le16(&buf[66 + 2 * k]), 3u) << k;
        }
    }
    // Sub-modes 1 to 3: the focus parked past its far end.
    for (const UW sub : {1u, 2u, 3u}) {
        g_l = lens_model{};
        g_l.id = 22;
        g_l.focus = 500;
        EXPECT_EQ(run(1, sub, 0), 0);
        ASSERT_FALSE(g_l.moves.empty());
        EXPECT_EQ(g_l.moves.back(), -620);
    }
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
