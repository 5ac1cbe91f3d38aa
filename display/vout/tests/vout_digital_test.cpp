// The digital output device against the DSP model: every mode of its table on the digital path
// of vout 0 and the HDMI path of vout 1, read back from the register images the model decoded
// (clock, control code, output control, totals, syncs, windows, conversion) and from the mode
// information; the ids it has no timing for program nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "soc/clk.h"
#include "vout/vout_digital.h"
#include "vout_model_fixture.h"

using namespace dsptest;

namespace {

// A vertical sync edge pair as the registers hold it: a and b pack into the start word as a << 16
// | b, c and d into the end word. {445, 3, 449, 3} is therefore compared as 0x01bd0003 and
// 0x01c10003.
struct sync4 {
    UW a, b, c, d;
};

// One mode as the device's documentation gives it.
struct mode_case {
    // The id alone does not name a row: 5 and 6 occur once for each format, with different totals,
    // windows and output modes.
    int id, format;
    const char *name;
    // clock is in Hz; code is compared with the low five bits of the control word, where 0 means
    // that none of them may be set.
    UW clock, code;
    bool interlaced;
    UW output_mode;
    // Read from the left, the first character is bit 0, so "001010" sets bits 2 and 4 (0x14), not
    // 0x0a.
    const char *low_bits;   // register 0x024 bits 0-5
    // vtotal0 and vtotal1 are the line totals of the two fields: 562 + 563 gives the 1125 lines of
    // an interlaced 1080 mode. Progressive rows repeat the frame's total in both.
    UW htotal, vtotal0, vtotal1, hs_start, hs_end;
    sync4 vs0, vs1;
    UW col0, col1, line0, line1, f1_line0, f1_line1;
    // lines counts one field, so it is half of height in interlaced rows. rate is a code and not
    // always a frequency: id 0 carries 1 although 148351648 / (2200 * 1125) is about 59.94. fmt is
    // 2 in the four rows whose window spends 1440 columns on 720 pixels, and 1 elsewhere.
    UW width, height, lines, aspect, rate, fmt;
};

// V0 ends the sync one line down (end word 0x00000001), V601 one column along (end word
// 0x00010000). NO only fills the second field's place in progressive rows, where it is not
// compared.
constexpr sync4 V0 = {0, 0, 0, 1}, V601 = {0, 0, 1, 0}, NO = {0, 0, 0, 0};

// Results are matched to these rows by position, so a row can be added or moved here without
// touching the tests. A new row has to keep its window consistent with width and lines, as the
// inclusive ends above require.
const mode_case cases[] = {
    {0, 0, "Digital HDTV 1080P", 148351648, 10, false, 5, "001010", 2200, 1125, 1125, 0, 1, V0, NO, 280, 2199, 41, 1120, 0, 0, 1920, 1080, 1080, 0x1009, 1, 1},
    {1, 0, "Digital HDTV 720P", 74175824, 5, false, 5, "001010", 1650, 750, 750, 0, 1, V0, NO, 300, 1579, 25, 744, 0, 0, 1280, 720, 720, 0x1009, 1, 1},
    {2, 0, "Digital TV 480P", 27000000, 2, false, 5, "001010", 858, 525, 525, 0, 1, V0, NO, 122, 841, 36, 515, 0, 0, 720, 480, 480, 0, 1, 1},
    {3, 0, "Digital HDTV 1080I", 74175824, 7, true, 5, "001010", 2200, 562, 563, 0, 1, V0, V0, 234, 2153, 21, 560, 21, 560, 1920, 1080, 540, 0x1009, 0, 1},
    {4, 0, "Digital TV 576P", 27000000, 4, false, 5, "001010", 864, 625, 625, 0, 1, V0, NO, 132, 851, 44, 619, 0, 0, 720, 576, 576, 0, 50, 1},
    {5, 0, "Digital TV 525I", 27000000, 1, true, 5, "001010", 858, 262, 263, 16, 17, {16, 3, 20, 3}, {445, 3, 449, 3}, 138, 857, 21, 260, 22, 261, 720, 480, 240, 0x403, 0, 1},
    {5, 1, "Digital TV 525I of BT656 format", 27000000, 1, true, 4, "001000", 1716, 262, 263, 0, 1, V601, V601, 276, 1715, 20, 259, 21, 260, 720, 480, 240, 0x403, 0, 2},
    {6, 0, "Digital TV 625I", 27000000, 3, true, 5, "001010", 864, 312, 313, 12, 13, {12, 3, 16, 3}, {444, 3, 448, 3}, 144, 863, 21, 308, 22, 309, 720, 576, 288, 0x403, 25, 1},
    {6, 1, "Digital TV 625I", 27000000, 3, true, 4, "001000", 1728, 312, 313, 0, 1, V601, V601, 288, 1727, 22, 309, 23, 310, 720, 576, 288, 0x403, 25, 2},
    {7, 0, "Digital HDTV 720P", 74250000, 6, false, 5, "001010", 1980, 750, 750, 0, 1, V0, NO, 300, 1579, 25, 744, 0, 0, 1280, 720, 720, 0x1009, 50, 1},
    {8, 0, "Digital HDTV 1080I", 74250000, 8, true, 5, "001010", 2640, 562, 563, 0, 1, V0, {1320, 0, 1320, 1}, 234, 2153, 21, 560, 21, 560, 1920, 1080, 540, 0x1009, 25, 1},
    {9, 0, "Digital HDTV 1080P50", 148500000, 11, false, 5, "001010", 2640, 1125, 1125, 0, 1, V0, NO, 280, 2199, 41, 1120, 0, 0, 1920, 1080, 1080, 0x1009, 50, 1},
    {10, 0, "Digital HDTV 1080P24", 74250000, 12, false, 5, "001010", 2750, 1125, 1125, 0, 1, V0, NO, 830, 2749, 41, 1120, 0, 0, 1920, 1080, 1080, 0x1009, 24, 1},
    {11, 0, "Digital HDTV 1080P25", 74250000, 13, false, 5, "001010", 2640, 1125, 1125, 0, 1, V0, NO, 720, 2639, 41, 1120, 0, 0, 1920, 1080, 1080, 0x1009, 25, 1},
    {12, 0, "Digital HDTV 1080P30", 74175824, 14, false, 5, "001010", 2200, 1125, 1125, 0, 1, V0, NO, 280, 2199, 41, 1120, 0, 0, 1920, 1080, 1080, 0x1009, 30, 1},
    {13, 0, "Digital HDTV 1080I", 74250000, 7, true, 5, "001010", 2200, 562, 563, 0, 1, {0, 0, 2199, 0}, {1320, 0, 1320, 1}, 234, 2153, 21, 560, 21, 560, 1920, 1080, 540, 0x1009, 24, 1},
    {14, 0, "Digital HDTV 1080I", 74250000, 7, true, 5, "001010", 2200, 562, 563, 0, 1, {0, 0, 2199, 0}, {1320, 0, 1320, 1}, 234, 2153, 21, 560, 21, 560, 1920, 1080, 540, 0x1009, 24, 1},
    {21, 0, "Digital TV 525I of 601 8 bits format", 27000000, 1, true, 7, "001010", 1716, 262, 263, 0, 1, V601, V601, 276, 1715, 20, 259, 21, 260, 720, 480, 240, 0x403, 0, 2},
    // (code 3 first, then cleared by the extra timing words)
    {22, 0, "Digital TV 625I of 601 8 bits format", 27000000, 0, true, 7, "001000", 1728, 312, 313, 0, 1, V601, V601, 288, 1727, 22, 309, 23, 310, 720, 576, 288, 0x403, 25, 2},
    {23, 0, "Digital HDTV 720P24", 59340659, 0, false, 5, "111010", 3300, 750, 750, 0, 1, V0, NO, 300, 1579, 25, 744, 0, 0, 1280, 720, 720, 0x1009, 24, 1},
    {24, 0, "Digital HDTV 720P25", 74250000, 0, false, 5, "111010", 3960, 750, 750, 0, 1, V0, NO, 300, 1579, 25, 744, 0, 0, 1280, 720, 720, 0x1009, 25, 1},
    {25, 0, "Digital HDTV 720P30", 74250000, 0, false, 5, "111010", 3300, 750, 750, 0, 1, V0, NO, 300, 1579, 25, 744, 0, 0, 1280, 720, 720, 0x1009, 30, 1},
    // The 4K modes on the published totals, so that the windows end on the last column.
    {28, 0, "Digital HDMI EXT MODE 4KX2KP30", 296703000, 0, false, 5, "001010", 4400, 2250, 2250, 0, 88, {0, 0, 0, 10}, NO, 560, 4399, 90, 2249, 0, 0, 3840, 2160, 2160, 0x1009, 30, 1},
    {29, 0, "Digital HDMI EXT MODE 4KX2KP25", 297000000, 0, false, 5, "001010", 5280, 2250, 2250, 0, 88, {0, 0, 0, 10}, NO, 1440, 5279, 90, 2249, 0, 0, 3840, 2160, 2160, 0x1009, 25, 1},
    {30, 0, "Digital HDMI EXT MODE 4KX2KP24", 296703000, 0, false, 5, "001010", 5500, 2250, 2250, 0, 88, {0, 0, 0, 10}, NO, 1660, 5499, 90, 2249, 0, 0, 3840, 2160, 2160, 0x1009, 24, 1},
    {31, 0, "Digital HDMI EXT MODE 4KX2KP24 SMPTE", 297000000, 0, false, 5, "001010", 5500, 2250, 2250, 0, 88, {0, 0, 0, 10}, NO, 1404, 5499, 90, 2249, 0, 0, 4096, 2160, 2160, 0x1009, 24, 1},
};

// Identity with 0-255 clamps: the conversion every mode programs on the digital path.
constexpr UW identity_csc[9] = {0x400, 0, 0x400, 0, 0x400, 0, 0x00ff0000, 0x00ff0000, 0x00ff0000};

// What one case left behind, copied out before the next case reprograms the same output. errors
// joins the model's messages with newlines; empty means that there were none.
struct got_mode {
    int rv = 0;
    double clock = 0;
    soc::dsp_vout_timing t;
    vout_mode_info info{};
    std::string errors;
};

// Splits each test in two: run_cases programs every row in a single boot and only records, then
// check compares a record with its row after the run is over. One wrong mode thus does not keep
// the later ones from being tried.
class VoutDigital : public VoutPicture {
protected:
    // Boots the DSP with the layer and returns, per case and output, what the model loaded after
    // the device programmed the mode as the display middleware's mode change does it (reset,
    // program, enable, restart).
    std::vector<got_mode> run_cases(int vout, int path)
    {
        // The lambda captures only this, so the results and the two arguments reach it through
        // static storage. The vector outlives the call, hence the clear before each run.
        static std::vector<got_mode> got;
        static int v, p;
        got.clear();
        v = vout, p = path;
        go_long([this] {
            up();
            layer_up();
            ASSERT_EQ(vout_irq_init(), 0);
            ASSERT_EQ(dsp_voutonly_boot(), 0);
            dly_tsk(50);
            for (const mode_case &c : cases) {
                // Every case starts from a reset output, so that what is read back belongs to this
                // row and not to the one before.
                ASSERT_EQ(dsp_set_vout_reset(v), 0);
                ASSERT_EQ(vout_hw_reset_shadow(v), 0);
                // Cleared after the resets, so that the errors collected below come from this
                // mode's programming, enable and restart alone.
                soc::dsp_model_errors_clear();
                got_mode g;
                // The result is stored and not asserted: an ASSERT here would leave the lambda and
                // drop all the remaining rows.
                g.rv = vout_digital_set_mode(v, c.id, 0, c.format, p);
                g.clock = soc::rct_vout_pll_hz(UW(v));   // (before the PLL's loop may move vout 0's)
                vout_hw_enable(v, 1);
                ASSERT_EQ(dsp_set_vout_restart(v), 0);
                // Lets virtual time pass so that the model can load the restarted output's image
                // before its timing is read.
                dly_tsk(40);
                g.t = soc::dsp_model_vout_timing(UW(v));
                // The mode information is copied through the pointer, since the next case replaces
                // what it points to.
                g.info = *vout_hw_mode_info(v);
                for (const std::string &e : soc::dsp_model_errors()) g.errors += e + "\n";
                got.push_back(g);
            }
        }, 120);
        // If an ASSERT ended the lambda early, the vector is shorter than the table; the callers
        // check its size for that reason.
        return got;
    }

    // The ASSERT on a valid timing returns from this function only, so the caller's loop goes on
    // with the next row.
    static void check(const mode_case &c, const got_mode &g, int vout, int path)
    {
        SCOPED_TRACE("mode " + std::to_string(c.id) + " format " + std::to_string(c.format) + " vout " + std::to_string(vout));
        EXPECT_EQ(g.rv, 0);
        EXPECT_EQ(g.errors, "");
        const soc::dsp_vout_timing &t = g.t;
        ASSERT_TRUE(t.valid) << t.refused;
        // The 4K clocks lie past the clock layer's VOUT multiplier table (at most 6.9 times the
        // reference and its fraction): the PLL runs at the table's top there.
        if (c.clock < 200000000) {
            // One part in a million is tight enough to tell the close clocks apart: 148351648 may
            // be off by about 148 Hz, while 148500000 lies 148352 Hz away.
            EXPECT_NEAR(g.clock, double(c.clock), double(c.clock) * 1e-6);
        } else {
            // Only a floor is checked, so the clock of a 4K row does no more than select this
            // branch.
            EXPECT_GT(g.clock, 160e6);
        }
        EXPECT_EQ(t.control & 0x1fu, c.code);
        EXPECT_EQ(t.interlaced, c.interlaced);
        // The path's own enable bit must be set; the other paths' bits are not looked at.
        EXPECT_TRUE(t.control & (path == VOUT_PATH_HDMI ? VOUT_CTRL_HDMI_PATH : VOUT_CTRL_DIGITAL_PATH));
        EXPECT_EQ(t.output_ctrl >> 27, c.output_mode);
        // Modes 5 and 6 (not their BT.656 variants) then set the digital clock pattern: divider 2
        // (bits 12-6 = 1) and its enable in bit 3.
        const bool clocked = (c.id == 5 || c.id == 6) && c.format == 0;
        // For the clocked modes bit 3 is expected set although the row's string has '0' there:
        // "001010" then stands for 0x1c instead of 0x14.
        for (int b = 0; b < 6; b++)
            EXPECT_EQ((t.output_ctrl >> b) & 1u, b == 3 && clocked ? 1u : UW(c.low_bits[b] - '0')) << "bit " << b;
        if (clocked) {
            // The field holds the divider less one, so 1 means division by 2.
            EXPECT_EQ((t.output_ctrl >> 6) & 0x7fu, 1u);
        }
        EXPECT_EQ(t.htotal, c.htotal);
        EXPECT_EQ(t.vtotal0, c.vtotal0);
        EXPECT_EQ(t.vtotal1, c.vtotal1);
        // Syncs are kept per path and are read at the path under test, whereas the active windows
        // below are indexed by field.
        EXPECT_EQ(t.hsync[path].start, c.hs_start);
        EXPECT_EQ(t.hsync[path].end, c.hs_end);
        EXPECT_EQ(t.vsync[path][0], c.vs0.a << 16 | c.vs0.b);
        EXPECT_EQ(t.vsync[path][1], c.vs0.c << 16 | c.vs0.d);
        // Words 2 and 3 are the second field's sync, which has a meaning only in interlaced modes.
        if (c.interlaced) {
            EXPECT_EQ(t.vsync[path][2], c.vs1.a << 16 | c.vs1.b);
            EXPECT_EQ(t.vsync[path][3], c.vs1.c << 16 | c.vs1.d);
        }
        EXPECT_EQ(t.active[0].col0, c.col0);
        EXPECT_EQ(t.active[0].col1, c.col1);
        EXPECT_EQ(t.active[0].line0, c.line0);
        EXPECT_EQ(t.active[0].line1, c.line1);
        if (c.interlaced) {
            EXPECT_EQ(t.active[1].col0, c.col0);
            EXPECT_EQ(t.active[1].line0, c.f1_line0);
            EXPECT_EQ(t.active[1].line1, c.f1_line1);
        }
        // The conversion is read at the digital index for both paths, the HDMI run included.
        for (int i = 0; i < 9; i++) EXPECT_EQ(t.csc[VOUT_PATH_DIGITAL][i], identity_csc[i]) << "csc word " << i;
        EXPECT_STREQ(g.info.name, c.name);
        EXPECT_EQ(g.info.width, c.width);
        EXPECT_EQ(g.info.height, c.height);
        EXPECT_EQ(g.info.field_lines, c.lines);
        EXPECT_EQ(g.info.aspect, c.aspect);
        EXPECT_EQ(g.info.frame_rate, c.rate);
        EXPECT_EQ(g.info.scan, c.fmt);
        EXPECT_EQ(g.info.flags, path == VOUT_PATH_HDMI ? 4u : 1u);
    }
};

TEST_F(VoutDigital, EveryModeOnTheDigitalPathOfVout0)
{
    const std::vector<got_mode> got = run_cases(0, VOUT_PATH_DIGITAL);
    // Guards the indexing below: record i belongs to row i only if every case was run.
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); i++) check(cases[i], got[i], 0, VOUT_PATH_DIGITAL);
}

// The same table on the other output: apart from the path's control bit and the flags in the mode
// information, the expected values do not depend on output or path.
TEST_F(VoutDigital, EveryModeOnTheHdmiPathOfVout1)
{
    const std::vector<got_mode> got = run_cases(1, VOUT_PATH_HDMI);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); i++) check(cases[i], got[i], 1, VOUT_PATH_HDMI);
}

// Ids without a timing, and the BT.656 requests for the progressive 480- and 576-line modes.
TEST_F(VoutDigital, UnsupportedIdsAndProgressiveBt656RequestsProgramNothing)
{
    static std::vector<int> rvs;
    static std::vector<std::string> logs;
    static bool images_same, info_same;
    static double clock_before, clock_after;
    // The DSP is not booted here: the check is on the display image, the mode information and the
    // PLL themselves, not on a timing the model decoded.
    go([this] {
        up();
        layer_up();
        ASSERT_EQ(vout_irq_init(), 0);
        // Without a mode in place, unchanged images could merely mean that both were still blank.
        ASSERT_EQ(vout_digital_set_mode(1, 2, 0, 0, VOUT_PATH_HDMI), 0);   // something programmed first
        // A copy, because the pointer leads to the live image that the calls below might alter.
        std::vector<UW> before(dsp_vout_display_image(1), dsp_vout_display_image(1) + VOUT_DISPLAY_IMG_WORDS);
        const vout_mode_info info = *vout_hw_mode_info(1);
        clock_before = soc::rct_vout_pll_hz(1);
        for (int id : {15, 16, 17, 19, 26, 27, 32, 33, 48, -1}) {
            rvs.push_back(vout_digital_set_mode(1, id, 0, 0, VOUT_PATH_HDMI));
            // Taken straight after the call, while the last log line is still this id's message.
            logs.push_back(log_tail(1));
        }
        // These requests return 0, not -1, so the return value cannot show that nothing was
        // programmed; the comparisons after the loop do. Format 1 also logs a message, which is
        // recorded; for format 0 only the result is kept.
        for (int id : {18, 20}) {
            rvs.push_back(vout_digital_set_mode(1, id, 0, 1, VOUT_PATH_HDMI));
            logs.push_back(log_tail(1));
            rvs.push_back(vout_digital_set_mode(1, id, 0, 0, VOUT_PATH_HDMI));
        }
        // One comparison after all fourteen calls; the size is in bytes, four to an image word.
        images_same = std::memcmp(before.data(), dsp_vout_display_image(1), before.size() * 4) == 0;
        info_same = std::memcmp(&info, vout_hw_mode_info(1), sizeof info) == 0;
        clock_after = soc::rct_vout_pll_hz(1);
    });
    // Has to list the ids in the order of the loop above, since results and messages are looked up
    // by index.
    const int ids[] = {15, 16, 17, 19, 26, 27, 32, 33, 48, -1};
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(rvs[i], -1) << ids[i];
        EXPECT_NE(logs[i].find("Format " + std::to_string(ids[i]) + " is not supported"), std::string::npos) << logs[i];
    }
    // From here the two vectors run apart: rvs has two entries per id (10 and 11 for id 18, 12 and
    // 13 for id 20), logs only one (10 and 11).
    EXPECT_EQ(rvs[10], 0);
    EXPECT_NE(logs[10].find("Not available for 480p bt656 8bits mode"), std::string::npos) << logs[10];
    EXPECT_EQ(rvs[11], 0);
    EXPECT_EQ(rvs[12], 0);
    EXPECT_NE(logs[11].find("Not available for 576p bt656 8bits mode"), std::string::npos) << logs[11];
    EXPECT_EQ(rvs[13], 0);
    EXPECT_TRUE(images_same);
    EXPECT_TRUE(info_same);
    // Exact equality of doubles is intended: with the PLL left alone, the same settings give the
    // same figure.
    EXPECT_EQ(clock_before, clock_after);
}

}  // namespace
