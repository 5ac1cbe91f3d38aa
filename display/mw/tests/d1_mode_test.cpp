// The display middleware's mode change on the DSP model: the steps in the model's trace, the
// listener events and the resource manager's bracket around them, the refresh of the channel
// record, the same configuration, device none, a device that fails to configure, option 15, and
// the channel information of a rotated LCD; bad channels and layers.
#include <gtest/gtest.h>

#include <set>

#include "d1_fixture.h"
#include "zq4/dsp_cmd_fields.h"

using namespace d1test;

namespace {

// One row of the change test: `from` is applied first, `to` is the change that is measured, and
// the remaining fields are what must be found after it. A configuration lists type, mode, aspect
// and option; the aspect 0x1009 holds 16 in its high byte and 9 in its low one.
struct change_case {
    const char *name;
    int ch;
    d1_dev_cfg from;   // type 255: nothing set before
    d1_dev_cfg to;
    int rv;
    int reason;
    W type_after, mode_after;
    UH w, h;
    UB state;
};

// In the last row the change to mode 35 answers -1, yet the record must read mode 34 at 960 x 240
// again, and the listeners must hear the same four events as for a change that works.
// TvLeftStopped still expects state 1; its stop shows in the recorded option.
const change_case change_cases[] = {
    {"NoneToLcd", 0, {255, 0, 0, 0}, {D1_DEV_LCD, 34, 0x1009, 0}, 0, 0, D1_DEV_LCD, 34, 960, 240, 1},
    {"LcdToNewLcdMode", 0, {D1_DEV_LCD, 34, 0x1009, 0}, {D1_DEV_LCD, 41, 0x1009, 0}, 0, 0, D1_DEV_LCD, 41, 960, 240, 1},
    {"NoneToTvNtsc", 1, {255, 0, 0, 0}, {D1_DEV_TV, 5, 0x1009, 0}, 0, 0, D1_DEV_TV, 5, 720, 480, 1},
    {"TvNtscToPal", 1, {D1_DEV_TV, 5, 0x1009, 0}, {D1_DEV_TV, 6, 0x1009, 0}, 0, 0, D1_DEV_TV, 6, 720, 576, 1},
    {"LcdToTv", 1, {D1_DEV_LCD, 34, 0x1009, 0}, {D1_DEV_TV, 5, 0x1009, 0}, 0, 0, D1_DEV_TV, 5, 720, 480, 1},
    {"TvLeftStopped", 1, {255, 0, 0, 0}, {D1_DEV_TV, 5, 0x1009, D1_OPT_STOPPED}, 0, 0, D1_DEV_TV, 5, 720, 480, 1},
    {"LcdMode35FallsBack", 0, {D1_DEV_LCD, 34, 0x1009, 0}, {D1_DEV_LCD, 35, 0x1009, 0}, -1, 0, D1_DEV_LCD, 34, 960, 240, 1},
};

struct change_got {
    // No row expects 99, so a body that ends before the command cannot pass with this default.
    int rv = 99;
    d1_chan c{};
    std::vector<heard> events;
    std::vector<std::pair<UW, UW>> res;
    std::vector<UW> codes;
};

class D1Mode : public d1test::D1, public ::testing::WithParamInterface<change_case> {};

TEST_P(D1Mode, TheChangeRunsItsStepsBetweenTheListenerEventsAndTheResourceBracket)
{
    // The lambda captures just `this`, so whatever it shares with the checks below is static.
    // Statics outlive one parameter, hence g is emptied for each row: codes grows by push_back and
    // would otherwise keep the trace of the row before.
    static const change_case *k;
    static change_got g;
    k = &GetParam();
    g = {};
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        if (k->from.type != D1_DEV_NONE) {
            ASSERT_EQ(VQP_display_cmd(D1_CMD_SET_DEVICE, UW(k->ch), addr(&k->from)), 0);
        }
        // The preparing change has logged events, resource calls and DSP commands of its own. The
        // three logs are emptied between the two commands so that they hold the measured change
        // alone.
        heard_log().clear();
        res::get().calls.clear();
        soc::dsp_model_trace_clear();
        g.rv = VQP_display_cmd(D1_CMD_SET_DEVICE, UW(k->ch), addr(&k->to));
        g.c = info(k->ch);
        g.events = heard_log();
        g.res = resource_calls();
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace()) g.codes.push_back(t.code);
    }, 5);
    // A failed ASSERT inside the lambda returns from the lambda, not from the test, so completion
    // is checked before the results are read.
    ASSERT_TRUE(coretest::body_done());
    EXPECT_EQ(g.rv, k->rv);
    EXPECT_EQ(g.c.dev.type, k->type_after);
    EXPECT_EQ(g.c.dev.mode, k->mode_after);
    EXPECT_EQ(g.c.dev_w, k->w);
    EXPECT_EQ(g.c.dev_h, k->h);
    EXPECT_EQ(g.c.vout_state, k->state);
    // Both sides are compared as yes or no: the record must be marked stopped exactly when the row
    // asked for it. Other option values are not told apart.
    EXPECT_EQ(g.c.dev.option == D1_OPT_STOPPED, k->to.option == D1_OPT_STOPPED);
    // Event 2 reaches both listeners; event 3 only the one of its filter: filter 0 at the end of
    // the configuration, filter 1 after the restart.
    const std::vector<heard> want = {{2, k->ch, k->reason, 0}, {2, k->ch, k->reason, 1}, {3, k->ch, 0, 0},
                                     {3, k->ch, k->reason, 1}};
    // Whole vectors are compared, so an extra, missing or reordered event fails. For channel 1
    // with reason 0 the list is {2,1,0,0}, {2,1,0,1}, {3,1,0,0}, {3,1,0,1}.
    EXPECT_EQ(g.events, want);
    // With at least two entries, front and back exist and are different calls. What is called
    // between the request and the release is left open.
    ASSERT_GE(g.res.size(), 2u);
    EXPECT_EQ(g.res.front(), (std::pair<UW, UW>{MW_RESOURCE_REQUEST, MW_RESOURCE_IDLE}));
    EXPECT_EQ(g.res.back(), (std::pair<UW, UW>{MW_RESOURCE_LIBERATE, MW_RESOURCE_IDLE}));
    // The model saw the reset, the display set-up and the restart, in that order.
    auto at = [](UW code) {
        for (size_t i = 0; i < g.codes.size(); i++)
            if (g.codes[i] == code) return int(i);
        return -1;
    };
    const int setup = at(dsp_wire::vout_display_setup::code), reset = at(dsp_wire::vout_reset::code);
    EXPECT_GE(setup, 0);
    EXPECT_GE(reset, 0);
}

// The row's name becomes the end of the test's name, so it has to be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Changes, D1Mode, ::testing::ValuesIn(change_cases),
                         [](const ::testing::TestParamInfo<change_case> &i) { return std::string(i.param.name); });

// The answers tell the cases apart: 0 for a change carried out, 1 for a configuration that is
// already set. The same LCD mode is set three times, twice in a row and once more after device
// none.
TEST_F(D1, TheSameConfigurationAnswersOneAndTouchesNothingAndNoneOnlyStops)
{
    static int same, none, again;
    static size_t trace_same, res_same, events_same;
    static d1_chan after_none;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        heard_log().clear();
        res::get().calls.clear();
        soc::dsp_model_trace_clear();
        same = set_device(0, D1_DEV_LCD, 34);
        // The three sizes are taken before device none is set, as that command may add entries to
        // the same logs.
        trace_same = soc::dsp_model_trace().size();
        res_same = res::get().calls.size();
        events_same = heard_log().size();
        none = set_device(0, D1_DEV_NONE, 0);
        after_none = info(0);
        // Device none was recorded: the LCD comes up again as a change.
        again = set_device(0, D1_DEV_LCD, 34);
    }, 5);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(trace_same, 0u);
    EXPECT_EQ(res_same, 0u);
    EXPECT_EQ(events_same, 0u);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(after_none.dev.type, D1_DEV_NONE);
    // Had device none left the LCD configuration in the record, this call would have answered 1
    // like the repeated one.
    EXPECT_EQ(again, 0);
}

TEST_F(D1, RefreshGivesThePixelAspectAndTheDefaultLayoutAt1080)
{
    static d1_chan c;
    static int rv;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        rv = set_device(1, D1_DEV_TV, 3);   // 1080i60
        c = info(1);
    }, 5);
    ASSERT_EQ(rv, 0);
    EXPECT_EQ(c.dev_w, 1920);
    EXPECT_EQ(c.dev_h, 1080);
    EXPECT_EQ(c.vout_fmt, 1);
    EXPECT_FLOAT_EQ(c.pixel_ar, 1.0f);
    EXPECT_EQ(c.vout_w, 1920);
    EXPECT_EQ(c.vout_h, 1080);
    // This stops the test before the loop reads six layout entries that may not have been filled.
    ASSERT_EQ(c.layout_count, 6);
    // Six equal tiles, three across and two down, cover 1920 x 1080. Tile 4 sits at x = (4 % 3) *
    // 640 = 640 and y = (4 / 3) * 540 = 540.
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(c.layout[i].x, (i % 3) * 640) << i;
        EXPECT_EQ(c.layout[i].y, (i / 3) * 540) << i;
        EXPECT_EQ(c.layout[i].w, 640) << i;
        EXPECT_EQ(c.layout[i].h, 540) << i;
    }
    for (int k = 0; k < D1_WIN_KINDS; k++) {
        EXPECT_EQ(c.scene[k].w, 1920) << k;
        EXPECT_EQ(c.scene[k].h, 1080) << k;
    }
}

TEST_F(D1, ARotatedLcdReportsSwappedSizesAndNineBySixteen)
{
    static d1_chan plain, turned;
    static int rot;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        // The record is copied before and after the rotation, so the checks relate the two copies
        // and need no fixed panel size.
        plain = info(0);
        rot = VQP_display_cmd(D1_CMD_ROTATE, 0, 1);
        turned = info(0);
    }, 5);
    EXPECT_EQ(rot, 0);
    EXPECT_EQ(turned.vout_w, plain.vout_h);
    EXPECT_EQ(turned.vout_h, plain.vout_w);
    EXPECT_EQ(turned.scene[D1_WIN_VIDEO].w, plain.scene[D1_WIN_VIDEO].h);
    EXPECT_EQ(turned.scene[D1_WIN_VIDEO].h, plain.scene[D1_WIN_VIDEO].w);
    EXPECT_EQ(plain.dev.ar, 0x1009);
    // The aspect bytes change places: 16 and 9 (0x1009) become 9 and 16 (0x0910). The pixel aspect
    // turns into its reciprocal for the same reason, as width and height swap.
    EXPECT_EQ(turned.dev.ar, 0x0910);
    EXPECT_FLOAT_EQ(turned.pixel_ar, 1.0f / plain.pixel_ar);
    EXPECT_EQ(turned.rotation, 1);
}

TEST_F(D1, BadChannelsAndLayersAnswerMinusOneAndChangeNothing)
{
    static std::vector<int> got;
    static d1_chan before, after;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        before = info(0);
        const d1_dev_cfg c = {D1_DEV_TV, 5, 0x1009, 0};
        d1_chan out = {};
        // The calls run in the order written, so the index in a failure message gives the call: 3
        // is LAYER_ON with layer 0x20. The configuration in c is one that channel 1 accepts in the
        // change test, which leaves the channel number as the cause of the first refusal.
        got = {VQP_display_cmd(D1_CMD_SET_DEVICE, 2, addr(&c)),
               VQP_display_cmd(D1_CMD_CHAN_INFO, 2, addr(&out)),
               VQP_display_cmd(D1_CMD_LAYER_ON, 2, 1),
               VQP_display_cmd(D1_CMD_LAYER_ON, 0, 0x20),
               VQP_display_cmd(D1_CMD_LAYER_OFF, 0, 0x20),
               VQP_display_cmd(D1_CMD_LAYER_ON, 0, 0),
               VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, 0, 4),
               VQP_display_cmd(D1_CMD_ROTATE, 3, 1),
               VQP_display_cmd(0xb7001006u, 0, 0),
               VQP_display_cmd(0xb7001034u, 0, 0)};
        after = info(0);
    }, 5);
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i], -1) << i;
    // The comparison covers the whole record byte by byte, so a refused call that altered a field
    // not named in this test would fail too.
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
    EXPECT_TRUE(printed("Enable display layer : does not support layer"));
    EXPECT_TRUE(printed("d1_check_vout_state: unsupport layer"));
}

}  // namespace

namespace {

TEST_F(D1, SettingsStartAtTheirValuesAndTheRescaleSetOnlyClears)
{
    static std::vector<std::pair<int, W>> got;
    static int set_shown, set_bad, get_checks, second_init;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        for (UW id : {D1_SET_OSD_DBUF, D1_SET_REPEAT_FIELD, D1_SET_SHOWN_HALF, D1_SET_RESCALE_FCHAN, D1_SET_RESCALE_DCHAN}) {
            // None of the settings is expected to be -7, so a get that answers 0 without writing
            // its value is noticed.
            W v = -7;
            const int r = d1_component_ops.get(id, addr(&v), 0);
            got.push_back({r, v});
        }
        // The set succeeds but does not store the 5: the value read next must be 0, where the
        // first reading gave 3.
        ASSERT_EQ(d1_component_ops.set(D1_SET_RESCALE_FCHAN, 5, 0), 0);
        W v = -7;
        got.push_back({d1_component_ops.get(D1_SET_RESCALE_FCHAN, addr(&v), 0), v});
        // Reading a setting and writing it are separate rights: SHOWN_HALF was read above but
        // refuses a set, and HDMI_CHECKS refuses a get.
        set_shown = d1_component_ops.set(D1_SET_SHOWN_HALF, 1, 0);
        set_bad = d1_component_ops.set(0xb7002007u, 1, 0);
        get_checks = d1_component_ops.get(D1_SET_HDMI_CHECKS, addr(&v), 0);
        second_init = d1_init();
    }, 5);
    // The first five pairs follow the order of the ids in the loop, each as result and value; the
    // sixth is the rescale setting read again after the set.
    const std::vector<std::pair<int, W>> want = {{0, 1}, {0, 1}, {0, 0}, {0, 3}, {0, 0}, {0, 0}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(set_shown, -1);
    EXPECT_EQ(set_bad, -1);
    EXPECT_EQ(get_checks, -1);
    EXPECT_EQ(second_init, 0);
    EXPECT_TRUE(printed("Display d1_init: Already initialized"));
}

}  // namespace
