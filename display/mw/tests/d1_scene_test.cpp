// The display middleware's presets, layers, rotation and stereoscopic mode: rounding of preset
// windows, full tables, key matching, layouts too long, enabling and disabling layers, and the
// 3D mode table.
#include <gtest/gtest.h>

#include "d1_fixture.h"

using namespace d1test;

namespace {

// A preset for the running mode is added and looked up again: x 5 comes back as 6 and width 322 as
// 324, while y 2 and height 200 stay. Both tables are then overfilled; such an add still returns
// 0, so the loss shows only in a later lookup or in the entry count.
TEST_F(D1, PresetWindowsAreRoundedAndFullTablesDropNewEntries)
{
    // The body given to go_long captures only this, so whatever it leaves for the checks below has
    // to be static.
    static d1_win got, dropped_win;
    static int found, dropped, dropped_layout_cnt, long_layout;
    static std::vector<heard> events;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        // Emptied after the device is set, so that the events copied below belong to the preset
        // add alone.
        heard_log().clear();
        // The key repeats the mode and aspect channel 0 runs with, so the preset touches a live
        // scene and the listeners hear of it.
        const d1_dev_cfg key = {D1_DEV_LCD, 34, 0x1009, 0};
        const d1_win w = {5, 2, 322, 200};
        const d1_win_preset_req r = {&key, D1_WIN_PIP, &w, 1};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_WIN_PRESET_ADD, addr(&r), 0), 0);
        events = heard_log();
        d1_win out = {};
        const d1_win_lookup q = {D1_WIN_PIP, &out};
        found = VQP_display_cmd(D1_CMD_WIN_LOOKUP, 0, addr(&q));
        got = out;
        // 64 presets of other modes fill the table of the OSD kind: a 65th is dropped.
        for (W m = 100; m < 164; m++) {
            // Modes 100 to 163 differ from each other and from 34: each add needs an entry of its
            // own, and none answers the lookup for the running mode.
            const d1_dev_cfg k = {D1_DEV_LCD, m, 0x1009, 0};
            const d1_win_preset_req p = {&k, D1_WIN_OSD, &w, 0};
            ASSERT_EQ(VQP_display_cmd(D1_CMD_WIN_PRESET_ADD, addr(&p), 0), 0);
        }
        // 100 wide is unlike the 960 the lookup gives without a preset, so a 65th entry that was
        // stored after all would show.
        const d1_win w2 = {0, 0, 100, 100};
        const d1_win_preset_req last = {&key, D1_WIN_OSD, &w2, 0};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_WIN_PRESET_ADD, addr(&last), 0), 0);
        const d1_win_lookup q2 = {D1_WIN_OSD, &out};
        dropped = VQP_display_cmd(D1_CMD_WIN_LOOKUP, 0, addr(&q2));
        dropped_win = out;
        // 32 layouts fill their table.
        static d1_win wins[D1_LAYOUT_WINDOWS + 1];
        // Modes 100 to 132 make 33 adds, one more than the table holds.
        for (W m = 100; m < 133; m++) {
            const d1_dev_cfg k = {D1_DEV_LCD, m, 0x1009, 0};
            const d1_layout_req l = {&k, 2, wins};
            ASSERT_EQ(VQP_display_cmd(D1_CMD_LAYOUT_PRESET_ADD, addr(&l), 0), 0);
        }
        {
            // The guard has a block of its own, so it is released before the next command is sent.
            d1::guard g;
            dropped_layout_cnt = d1::s.layout_count;
        }
        // wins has one element more than a layout may hold, so the count stays inside the array.
        // This request is refused with -1, unlike one that only finds the table full.
        const d1_layout_req too_long = {&key, D1_LAYOUT_WINDOWS + 1, wins};
        long_layout = VQP_display_cmd(D1_CMD_LAYOUT_PRESET_ADD, addr(&too_long), 0);
    }, 10);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(got.x, 6);
    EXPECT_EQ(got.y, 2);
    EXPECT_EQ(got.w, 324);
    EXPECT_EQ(got.h, 200);
    // A running channel's scene change, notified, with reason 3 + kind.
    const std::vector<heard> want = {{2, 0, 4, 0}, {2, 0, 4, 1}, {3, 0, 4, 0}, {3, 0, 4, 1}};
    // Each entry reads event, channel, reason, filter. Event 2 reaches both filters before event 3
    // reaches either.
    EXPECT_EQ(events, want);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(dropped_win.w, 960);
    EXPECT_EQ(dropped_layout_cnt, D1_LAYOUT_PRESETS);
    EXPECT_EQ(long_layout, -1);
}

struct key_case {
    d1_dev_cfg key, cfg;
    bool match;
};
// A zero aspect in the key accepts 0x0403, but option 0 is an ordinary value and does not accept
// 15; only D1_OPT_ANY leaves the option open.
const key_case key_cases[] = {
    {{D1_DEV_ANY, 34, 0x1009, 0}, {D1_DEV_LCD, 34, 0x1009, 0}, true},
    {{D1_DEV_ANY, 5, 0, D1_OPT_ANY}, {D1_DEV_TV, 5, 0x0403, 7}, true},
    {{D1_DEV_LCD, 34, 0x1009, 0}, {D1_DEV_NONE, 34, 0x1009, 0}, false},
    {{D1_DEV_ANY, 34, 0x1009, 0}, {D1_DEV_NONE, 34, 0x1009, 0}, false},
    {{D1_DEV_NONE, 34, 0x1009, 0}, {D1_DEV_LCD, 34, 0x1009, 0}, false},
    {{D1_DEV_LCD, 34, 0x1009, 0}, {D1_DEV_LCD, 34 | D1_MODE_3D, 0x1009, 0}, true},   // (mode bits 0-14)
    {{D1_DEV_LCD, 34, 0x1009, 0}, {D1_DEV_LCD, 41, 0x1009, 0}, false},
    {{D1_DEV_LCD, 34, 0x1009, 0}, {D1_DEV_LCD, 34, 0x0403, 0}, false},
    {{D1_DEV_LCD, 34, 0, 0}, {D1_DEV_LCD, 34, 0x0403, 0}, true},
    {{D1_DEV_LCD, 34, 0x1009, 0}, {D1_DEV_LCD, 34, 0x1009, 15}, false},
    {{D1_DEV_TV, 34, 0x1009, 0}, {D1_DEV_LCD, 34, 0x1009, 0}, false},
};

TEST(D1Keys, DeviceAnyMatchesEveryDeviceAndNoneMatchesNothing)
{
    for (const key_case &c : key_cases)
        EXPECT_EQ(d1::key_matches(c.key, c.cfg), c.match) << c.key.type << " " << c.key.mode << " / " << c.cfg.type << " "
                                                          << c.cfg.mode << " " << c.cfg.ar << " " << c.cfg.option;
}

// A layer command returns 0 when it changed something and 1, with a message, when there was
// nothing to do. The steps build on each other, since each result depends on the layers left on
// before it.
TEST_F(D1, LayersEnableOnceDisableOnceAndTheWholeOutputGoesOff)
{
    static int video, again, video_after_osd, osd_only, off_all, off_again, off_none;
    static d1_chan after_off;
    static bool msg_again, msg_off, msg_none;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        video = VQP_display_cmd(D1_CMD_LAYER_ON, 0, D1_LAYER_VIDEO);
        again = VQP_display_cmd(D1_CMD_LAYER_ON, 0, D1_LAYER_VIDEO);
        msg_again = printed("Enable display layer : no corresponding layer needs to be enable", 40);
        off_none = VQP_display_cmd(D1_CMD_LAYER_OFF, 0, D1_LAYER_OSD);
        msg_none = printed("Disable display layer : no corresponding layer to be disable", 40);
        ASSERT_EQ(VQP_display_cmd(D1_CMD_LAYER_OFF, 0, D1_LAYER_VIDEO), 0);
        osd_only = VQP_display_cmd(D1_CMD_LAYER_ON, 0, D1_LAYER_OSD);
        video_after_osd = VQP_display_cmd(D1_CMD_LAYER_ON, 0, D1_LAYER_VIDEO);
        off_all = VQP_display_cmd(D1_CMD_LAYER_OFF, 0, D1_LAYER_OUTPUT);
        after_off = info(0);
        off_again = VQP_display_cmd(D1_CMD_LAYER_OFF, 0, D1_LAYER_OUTPUT);
        msg_off = printed("Disable display layer : vout had been disabled", 40);
    }, 10);
    EXPECT_EQ(video, 0);
    EXPECT_EQ(again, 1);
    EXPECT_TRUE(msg_again);
    EXPECT_EQ(off_none, 1);
    EXPECT_TRUE(msg_none);
    EXPECT_EQ(osd_only, 0);
    EXPECT_EQ(video_after_osd, 0);   // mask 1 while only the OSD is on goes ahead
    EXPECT_EQ(off_all, 0);
    EXPECT_EQ(after_off.vout_state, 0);
    EXPECT_EQ(after_off.vout_w, 0);
    EXPECT_EQ(after_off.vout_enable, 0);
    EXPECT_EQ(after_off.video_src, 1);
    EXPECT_EQ(off_again, 1);
    EXPECT_TRUE(msg_off);
}

// Every pair of input and output from 0 to 9 is asked for; 8 and 9 lie outside the table on either
// side and must give 0.
TEST_F(D1, TheStereoscopicModeFollowsItsTableAndIllegalModesGiveTwoD)
{
    static std::vector<int> got;
    static bool msg_in, msg_out;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        for (int in = 0; in < 10; in++)
            for (int out = 0; out < 10; out++) {
                const d1_3d_req q = {in, out};
                got.push_back(VQP_display_cmd(D1_CMD_3D_MODE, 0, addr(&q)));
            }
        msg_in = printed("d1_set_3d_mode: illegal input mode 9", 400);
        msg_out = printed("d1_set_3d_mode: illegal output mode 8", 400);
    }, 5);
    // A row belongs to an input mode, a column to an output mode. Input 6 with output 4 is got[64]
    // and gives 4; input 2 with output 3 is got[23] and gives 0.
    const int full[8] = {0, 0, 0, 3, 4, 5, 6, 7}, none[8] = {0, 0, 0, 0, 0, 0, 0, 0}, six[8] = {0, 0, 0, 0, 4, 0, 0, 0};
    const int *rows[8] = {full, none, none, full, full, none, six, full};
    ASSERT_EQ(got.size(), 100u);
    for (int in = 0; in < 10; in++)
        for (int out = 0; out < 10; out++)
            EXPECT_EQ(got[size_t(in * 10 + out)], in < 8 && out < 8 ? rows[in][out] : 0) << in << " " << out;
    EXPECT_TRUE(msg_in);
    EXPECT_TRUE(msg_out);
}

TEST_F(D1, ThreeDOnTheLcdChangesTheModeAgainWithTheRowInterleavedBit)
{
    static int rv;
    static d1_chan c;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        heard_log().clear();
        const d1_3d_req q = {0, 3};
        rv = VQP_display_cmd(D1_CMD_3D_MODE, 0, addr(&q));
        c = info(0);
    }, 5);
    EXPECT_EQ(rv, 3);
    EXPECT_EQ(c.mode_3d, 3);
    // The 3D bit is added to mode 34 and does not replace it, so keys written for mode 34 still
    // match.
    EXPECT_EQ(c.dev.mode, 34 | D1_MODE_3D);
    ASSERT_FALSE(heard_log().empty());
    EXPECT_EQ(heard_log().front().reason, 2);   // the adjustment changed the mode
}

}  // namespace
