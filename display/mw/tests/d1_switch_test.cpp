// The display middleware's 50/60 Hz mode switch, colour conversion, hardware-scaler step and
// the "disp" debug command on the DSP model.
#include <gtest/gtest.h>

#include <map>

#include "core/util.h"
#include "d1_fixture.h"
#include "shell_capture.h"
#include "zq4/dsp_cmd_fields.h"

using namespace d1test;

namespace {

// result is what the switch writes for the channel under test, and mode_after the mode it holds
// afterwards. The two are separate because a reported failure does not always mean an unchanged
// mode.
struct switch_case {
    const char *name;
    int ch;
    W type, mode;
    UW flags;
    W result, mode_after;
    const char *message;
};
// Flags 0 ask for the 50 Hz partner, D1_SWITCH_TO_60 for the 60 Hz one. The wrong rate code
// reports -1 and still ends in mode 39, while mode 2 asked for 60 Hz reports -1 and stays at 2.
const switch_case switch_cases[] = {
    {"Tv480pTo576p", 1, D1_DEV_TV, 2, 0, 0, 4, "[Display]: Switch chan 1 to mode 4 successfully!"},
    {"Tv576pTo480p", 1, D1_DEV_TV, 4, D1_SWITCH_TO_60, 0, 2, "[Display]: Switch chan 1 to mode 2 successfully!"},
    {"TvNtscToPal", 1, D1_DEV_TV, 5, 0, 0, 6, "[Display]: Switch chan 1 to mode 6 successfully!"},
    {"Lcd34To41", 0, D1_DEV_LCD, 34, 0, 0, 41, "[Display]: Switch chan 0 to mode 41 successfully!"},
    {"Lcd41To34", 0, D1_DEV_LCD, 41, D1_SWITCH_TO_60, 0, 34, "[Display]: Switch chan 0 to mode 34 successfully!"},
    {"LcdRateCodeWrong", 0, D1_DEV_LCD, 38, 0, -1, 39, "[Display WARN]: LCD device framerate is incorrect to display current format"},
    {"NoPartnerLeftAlone", 1, D1_DEV_TV, 2, D1_SWITCH_TO_60, -1, 2, "has no partner in the other frame-rate family"},
};

class D1Switch : public d1test::D1, public ::testing::WithParamInterface<switch_case> {};

TEST_P(D1Switch, TheChannelMovesToItsPartnerModeOrReportsWhyNot)
{
    static const switch_case *k;
    static d1_mode_switch_req rec;
    static int rv;
    static d1_chan c;
    static bool said;
    static size_t traced_alone;
    k = &GetParam();
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(k->ch, k->type, k->mode), 0);
        // Cleared after the device is set, so that the trace size read below counts only what the
        // switch itself sends to the DSP.
        soc::dsp_model_trace_clear();
        // 99 is neither 0 nor -1, so a result the command failed to write would be seen.
        rec = {99, 99, 0, 0};
        // The command takes no channel: it goes over both and reports each in its own field. It
        // returns 0 even when a channel's result is -1, so the record has to be read.
        rv = VQP_display_cmd(D1_CMD_MODE_SWITCH, k->flags, addr(&rec));
        c = info(k->ch);
        said = printed(k->message, 100);
        traced_alone = soc::dsp_model_trace().size();
    }, 5);
    EXPECT_EQ(rv, 0);
    EXPECT_EQ(k->ch == 0 ? rec.result0 : rec.result1, k->result);
    EXPECT_EQ(k->ch == 0 ? rec.result1 : rec.result0, -1);   // the other channel has no output
    EXPECT_EQ(c.dev.mode, k->mode_after);
    EXPECT_TRUE(said) << k->message;
    // Holds only for the case without a partner; there the DSP must not receive a single command.
    if (k->mode_after == k->mode) {
        EXPECT_EQ(traced_alone, 0u);   // untouched
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, D1Switch, ::testing::ValuesIn(switch_cases),
                         [](const ::testing::TestParamInfo<switch_case> &i) { return std::string(i.param.name); });

// With both channels running, one command moves 34 to 41 on the LCD and 2 to 4 on the TV. The
// trace, the listener log and the resource calls are all cleared after the set-up, so each holds
// the switch alone.
TEST_F(D1, BothChannelsSwitchTogetherWithOneResetAndRestartEach)
{
    static d1_mode_switch_req rec;
    static std::map<UW, int> resets, restarts;
    static std::vector<heard> events;
    static std::vector<std::pair<UW, UW>> bracket;
    static d1_chan c0, c1;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        ASSERT_EQ(set_device(1, D1_DEV_TV, 2), 0);
        soc::dsp_model_trace_clear();
        heard_log().clear();
        res::get().calls.clear();
        rec = {99, 99, 0, 0};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_MODE_SWITCH, 0, addr(&rec)), 0);
        // The low 16 bits of a command's first word give the channel, so the maps count resets and
        // display setups per channel. Comparing whole maps also catches a command sent to any
        // other channel.
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
            if (t.code == dsp_wire::vout_reset::code) resets[t.words[0] & 0xffff]++;
            else if (t.code == dsp_wire::vout_display_setup::code) restarts[t.words[0] & 0xffff]++;
        events = heard_log();
        bracket = resource_calls();
        c0 = info(0);
        c1 = info(1);
    }, 5);
    EXPECT_EQ(rec.result0, 0);
    EXPECT_EQ(rec.result1, 0);
    EXPECT_EQ(c0.dev.mode, 41);
    EXPECT_EQ(c1.dev.mode, 4);
    EXPECT_EQ(resets, (std::map<UW, int>{{0, 1}, {1, 1}}));
    EXPECT_EQ(restarts, (std::map<UW, int>{{0, 1}, {1, 1}}));   // (a restart loads the display image)
    // Event 2 for both channels before, event 3 (filter 0) for each at its configuration, then
    // event 3 (filter 1) for both after the restarts.
    const std::vector<heard> want = {{2, 0, 0, 0}, {2, 0, 0, 1}, {2, 1, 0, 0}, {2, 1, 0, 1},
                                     {3, 0, 0, 0}, {3, 1, 0, 0}, {3, 0, 0, 1}, {3, 1, 0, 1}};
    EXPECT_EQ(events, want);
    // One request and one release enclose the whole switch, not a pair for each channel.
    ASSERT_EQ(bracket.size(), 2u);
    EXPECT_EQ(bracket.front(), (std::pair<UW, UW>{MW_RESOURCE_REQUEST, MW_RESOURCE_IDLE}));
    EXPECT_EQ(bracket.back(), (std::pair<UW, UW>{MW_RESOURCE_LIBERATE, MW_RESOURCE_IDLE}));
}

}  // namespace

namespace {

// before is the index stored ahead of the call and idx the one expected after it; where both are
// KEPT, the call must leave the index alone.
struct csc_case {
    W type, mode, fmt;
    UW sel;
    W before, idx;
};
constexpr W KEPT = 9;   // an index set before: an unknown mode or no selection keeps it
// The selector is judged by its 16-bit halves. 0 has equal halves; 0x00010002 has 1 and 2 and lies
// above 0xffff; 0x00000001 has 0 and 1 and lies below it. The last two therefore take different
// branches on the same device.
const csc_case csc_cases[] = {
    // LCD: equal spaces 11, RGB to YCbCr 12, YCbCr to RGB 2 with equal halves, else 0.
    {D1_DEV_LCD, 34, D1_OSD_FMT_CLUT, 0, KEPT, 2},
    {D1_DEV_LCD, 34, D1_OSD_FMT_CLUT, 0x00000001, KEPT, 0},
    {D1_DEV_LCD, 34, D1_OSD_FMT_CLUT, 0x00010002, KEPT, KEPT},
    {D1_DEV_LCD, 96, D1_OSD_FMT_CLUT, 0, KEPT, 11},
    {D1_DEV_LCD, 34, 3, 0, KEPT, 11},
    {D1_DEV_LCD, 0, D1_OSD_FMT_CLUT, 0, KEPT, KEPT},
    // TV encoder and digital output: 2/3 with equal halves, 4/5 above 0xffff, SD/HD.
    {D1_DEV_TV, 5, D1_OSD_FMT_CLUT, 0, KEPT, 2},
    {D1_DEV_TV, 1, D1_OSD_FMT_CLUT, 0, KEPT, 3},
    {D1_DEV_TV, 5, D1_OSD_FMT_CLUT, 0x00010002, KEPT, 4},
    {D1_DEV_TV, 1, D1_OSD_FMT_CLUT, 0x00010002, KEPT, 5},
    {D1_DEV_TV, 5, D1_OSD_FMT_CLUT, 0x00000001, 1, 1},
    {D1_DEV_TV, 16, D1_OSD_FMT_CLUT, 0, KEPT, KEPT},
    {D1_DEV_DIGITAL, 3, D1_OSD_FMT_CLUT, 0, KEPT, 3},
    // HDMI (the empty slot's sink information says RGB).
    {D1_DEV_HDMI, 2, D1_OSD_FMT_CLUT, 0, KEPT, 2},
    {D1_DEV_HDMI, 0, D1_OSD_FMT_CLUT, 0, KEPT, 3},
    {D1_DEV_HDMI, 2, D1_OSD_FMT_CLUT, 0x00010002, KEPT, 4},
    {D1_DEV_HDMI, 0, D1_OSD_FMT_CLUT, 0x00010002, KEPT, 5},
    {D1_DEV_HDMI, 2, D1_OSD_FMT_CLUT, 0x00000001, KEPT, 0},
    {D1_DEV_HDMI, 0, D1_OSD_FMT_CLUT, 0x00000001, KEPT, 1},
    {D1_DEV_HDMI, 0, 3, 0, KEPT, 6},
    {D1_DEV_HDMI, 16, D1_OSD_FMT_CLUT, 0, KEPT, KEPT},
};

// Device, mode and OSD format are written straight into the shared state, so combinations can be
// tried without a mode change for each.
TEST_F(D1, TheConversionIndexFollowsDeviceModeSpacesAndSelector)
{
    static std::vector<W> got;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        for (const csc_case &c : csc_cases) {
            {
                // This guard ends with its block, before csc_apply is called; a second one is
                // taken to read the index back.
                d1::guard g;
                d1::s.chan[1].dev.type = c.type;
                d1::s.chan[1].dev.mode = c.mode;
                d1::s.chan[1].osd_fmt = c.fmt;
                d1::s.csc[1].idx = c.before;
            }
            // Only the first word carries the selector; the other nine are zero.
            UW t[10] = {c.sel};
            d1::csc_apply(1, t);
            d1::guard g;
            got.push_back(d1::s.csc[1].idx);
        }
    }, 5);
    // An assertion, because the loop below indexes csc_cases by the number of results.
    ASSERT_EQ(got.size(), std::size(csc_cases));
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_EQ(got[i], csc_cases[i].idx) << "case " << i << ": type " << csc_cases[i].type << " mode " << csc_cases[i].mode;
}

// LCD matrices 2 (YCbCr to RGB, BT.601) and 11 (unity), as the DSP is to load them.
constexpr UW lcd2[9] = {0x1ea70400, 0x04001d35, 0x000006ed, 0x00000400, 0x0084057b, 0x7f507f22, 0x00ff0000, 0x00ff0000, 0x00ff0000};
constexpr UW lcd11[9] = {0x00000400, 0x00000000, 0x00000400, 0x00000000, 0x00000400, 0x00000000, 0x00ff0000, 0x00ff0000, 0x00ff0000};

// With a YCbCr OSD the output converts to RGB with matrix 2. Once the OSD is RGB, the mixer takes
// over matrix 2 and the output gets the unity matrix, so the picture is still converted just once.
TEST_F(D1, TheLoadedMatricesReachTheOutputAndTheMixer)
{
    static std::array<UW, 9> out_ycc, out_rgb, mixer;
    static bool mixer_on;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        // Gives the DSP model time to take in the commands before its state is read; the same wait
        // follows the second change.
        dly_tsk(100);
        out_ycc = soc::dsp_model_vout_timing(0).csc[VOUT_PATH_DIGITAL];
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_FMT, 0, 3), 0);   // an RGB OSD
        const UW t[10] = {};
        // Selector 0 has equal halves, which on the LCD gives index 11 now that OSD and panel are
        // both RGB.
        ASSERT_EQ(VQP_display_cmd(D1_CMD_CSC, 0, addr(t)), 0);
        dly_tsk(100);
        out_rgb = soc::dsp_model_vout_timing(0).csc[VOUT_PATH_DIGITAL];
        const soc::dsp_vout_detail d = soc::dsp_model_vout_detail(0);
        mixer = d.mixer_csc;
        mixer_on = d.mixer_csc_en;
    }, 5);
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(out_ycc[i], lcd2[i]) << i;
        EXPECT_EQ(out_rgb[i], lcd11[i]) << i;
        EXPECT_EQ(mixer[i], lcd2[i]) << i;
    }
    EXPECT_TRUE(mixer_on);
}

// Two limits on one channel. A 1024 x 512 buffer meant for a 1280 x 720 window is over the 960
// width the rescaler takes, so it appears at its own size. A 480-line OSD on interlaced NTSC makes
// the middleware turn the repeat field off.
TEST_F(D1, AWideOsdIsShownUnscaledAndATallFieldTurnsTheRepeatFieldOff)
{
    static soc::dsp_vout_detail wide, tall;
    static soc::dsp_vout_state wide_v, tall_v;
    static W repeat;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(1, D1_DEV_TV, 1), 0);   // 720p60, rescaling on (mode 3)
        // The order is buffer width, height and pitch, then window x, y, width and height, then
        // the buffer address.
        const d1_osd_geometry g = {1024, 512, 1024, 0, 0, 1280, 720, 0xc5000000u};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_PLACE, 1, addr(&g)), 0);
        dly_tsk(100);
        wide = soc::dsp_model_vout_detail(1);
        wide_v = soc::dsp_model_vout(1);
        ASSERT_EQ(set_device(1, D1_DEV_TV, 5), 0);   // NTSC, interlaced
        const d1_osd_geometry f = {720, 480, 720, 0, 0, 720, 480, 0xc5000000u};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_PLACE, 1, addr(&f)), 0);
        dly_tsk(100);
        tall = soc::dsp_model_vout_detail(1);
        tall_v = soc::dsp_model_vout(1);
        // The setting is also read back through the component interface, so the middleware's own
        // value is checked beside the DSP model's.
        ASSERT_EQ(d1_component_ops.get(D1_SET_REPEAT_FIELD, addr(&repeat), 0), 0);
    }, 5);
    EXPECT_TRUE(printed("[Display] The OSD Rescale width need be smaller than 960"));
    EXPECT_TRUE(printed("[Display] Display the osd same as the buffur size"));
    EXPECT_FALSE(wide.osd_rescaler);
    EXPECT_EQ(wide_v.osd.w, 1024u);
    EXPECT_EQ(wide_v.osd.h, 512u);
    EXPECT_TRUE(printed("[Display] Turn off the repeat_field"));
    EXPECT_EQ(tall.osd_repeat_field, 0u);
    EXPECT_EQ(repeat, 0);
}

using recorder_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;

// Runs one line through the debug command and returns its code. The text stays in
// shelltest::g_out, so a caller copies it before the next call.
int disp(const std::string &line)
{
    return shelltest::run_captured([](zelqsh_env *e, int argc, char **argv) { return d1_debug_cmd(e, argc, argv); }, line);
}

TEST_F(D1, TheDispCommandPrintsActsAndRefusesRangesOutsideDram)
{
    static std::string usage, shown;
    static int rv_info, rv_lcdr, rv_csc, rv_dump, rv_wr, rv_prev, rv_bad_chan;
    static d1_chan turned;
    static size_t recorder_calls;
    static W idx;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        // The fake stands in for the recorder, so that the call made by dc_prev can be counted.
        recorder_fake::get().install();
        util_startup_done_set();   // (numbers convert once the start-up is done)
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        disp("disp");
        usage = shelltest::g_out;
        // Asked for before the LCD is turned, since the expected text has screen_rotate = 0.
        rv_info = disp("disp info 0");
        shown = shelltest::g_out;
        rv_bad_chan = disp("disp info 2");
        rv_lcdr = disp("disp lcdr 0 1");
        // Copied by value, so the check after the body sees the record as it was right after the
        // rotation.
        turned = *d1_chan_record(0);
        rv_csc = disp("disp csc 0 1 1 1");
        {
            d1::guard g;
            idx = d1::s.csc[0].idx;
        }
        rv_dump = disp("disp dposdbin 0x1000 16 16");
        // 16 x 16 bytes from 0xcfffff80 are 256 bytes and end at 0xd0000080. The range begins
        // below 0xd0000000 and runs past it, so looking at the start address alone would not
        // refuse it.
        rv_wr = disp("disp wrosd 0 0xcfffff80 15 1 16 16 16");
        rv_prev = disp("disp dc_prev 0 2");
        recorder_calls = recorder_fake::get().count(0xba001127u);
    }, 10);
    // rfind with position 0 matches only at the very start, so nothing may be printed ahead of the
    // usage line.
    EXPECT_EQ(usage.rfind("Usage: disp [op] \n", 0), 0u) << usage;
    EXPECT_EQ(rv_info, 0);
    // Each line is searched for on its own; their order and any further lines are left open.
    for (const char *line : {"DISP: ====<< OSD FORMAT VALUE INFO >>=====", "DISP: OSD_MAP_CLUT\t= 0xf", "DISP: osd_fmt = 15",
                             "DISP: dev->mode = 34", "DISP: dev->ar = 0x1009", "DISP: dev->screen_rotate = 0", "DISP: dev->w = 960",
                             "DISP: dev->h = 240", "DISP: vout->w = 960", "DISP: vout->fmt = 2", "DISP: vout->state = 1",
                             "DISP: scene->vid = {0, 0, 960, 240}"})
        EXPECT_NE(shown.find(line), std::string::npos) << line;
    EXPECT_EQ(rv_bad_chan, -1);
    EXPECT_EQ(rv_lcdr, 0);
    EXPECT_EQ(turned.rotation, 1);
    EXPECT_EQ(rv_csc, 0);
    EXPECT_EQ(idx, 2);   // LCD, YCbCr OSD to RGB with equal halves
    EXPECT_EQ(rv_dump, -1);
    EXPECT_EQ(rv_wr, -1);
    EXPECT_EQ(rv_prev, 0);
    EXPECT_EQ(recorder_calls, 1u);
}

}  // namespace
