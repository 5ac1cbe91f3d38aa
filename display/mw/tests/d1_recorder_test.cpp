// The recorder on the display middleware: its window rules read the real channel record (the
// LCD's aspect, video window and pixel aspect, turned with a rotated LCD; no device on an unset
// channel), and its display listener is taken once (a second add of the same record is refused)
// and rides through a mode change.
#include <gtest/gtest.h>

#include "d1_fixture.h"
#include "recorder/rec_disp.h"
#include "recorder/rec_window.h"

using namespace d1test;

namespace {

struct seen {
    rec_display_device lcd{}, turned{}, none{};
    rec_preview_window preview{};
    int add = 99, again = 99, change = 99, del = 99;
};

TEST_F(D1, TheRecorderReadsTheChannelRecordAndListensToModeChanges)
{
    static seen g;
    g = {};
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        g.add = VQP_display_cmd(D1_CMD_LISTENER_ADD, addr(&rec_display_listener), 0);
        g.again = VQP_display_cmd(D1_CMD_LISTENER_ADD, addr(&rec_display_listener), 0);
        g.change = set_device(0, D1_DEV_LCD, 34);
        rec_read_display_device(0, &g.lcd);
        rec_read_display_device(1, &g.none);
        // A 4:3 picture on the 960 x 240 panel of 16:9.
        g.preview.mode = 1;
        g.preview.channel = 1;
        g.preview.aspect = AR_4_3;
        rec_calc_preview_ar_window(&g.preview);
        // The preview's own window does not shrink what the next reading sees.
        const W win[4] = {g.preview.width, g.preview.height, g.preview.x, g.preview.y};
        VQP_display_cmd(D1_CMD_SET_WIN, 0, addr(win));
        ASSERT_EQ(VQP_display_cmd(D1_CMD_ROTATE, 0, 1), 0);
        rec_read_display_device(0, &g.turned);
        g.del = VQP_display_cmd(D1_CMD_LISTENER_DEL, addr(&rec_display_listener), 0);
    }, 5);
    ASSERT_TRUE(coretest::body_done());
    EXPECT_EQ(g.add, 0);
    EXPECT_EQ(g.again, -1);
    EXPECT_EQ(g.change, 0);
    EXPECT_EQ(g.del, 0);
    EXPECT_EQ(g.lcd.device, D1_DEV_LCD);
    EXPECT_EQ(g.lcd.aspect, UW(AR_16_9));
    EXPECT_EQ(g.lcd.width, 960u);
    EXPECT_EQ(g.lcd.height, 240u);
    EXPECT_FLOAT_EQ(g.lcd.pixel_aspect, 4.0f / 9.0f);
    EXPECT_EQ(g.lcd.byte[0], 2);   // progressive
    EXPECT_EQ(g.none.device, D1_DEV_NONE);
    EXPECT_EQ(g.none.width, 0u);
    // Channel 1 has no device: the recorder's default window.
    EXPECT_EQ(g.preview.width, 720);
    EXPECT_EQ(g.preview.height, 480);
    EXPECT_EQ(g.turned.aspect, UW(AR_9_16));
    EXPECT_EQ(g.turned.width, 240u);
    EXPECT_EQ(g.turned.height, 960u);
    EXPECT_FLOAT_EQ(g.turned.pixel_aspect, 9.0f / 4.0f);
}

TEST_F(D1, ThePreviewAspectWindowOfTheLcdComesFromItsRecord)
{
    static rec_preview_window w;
    w = {};
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        w.mode = 1;
        w.channel = 0;
        w.aspect = AR_4_3;
        rec_calc_preview_ar_window(&w);
    }, 5);
    ASSERT_TRUE(coretest::body_done());
    // 960 x 240 at a pixel aspect of 4/9: a 4:3 picture fills the height, 720 wide, centred.
    EXPECT_EQ(w.width, 720);
    EXPECT_EQ(w.height, 240);
    EXPECT_EQ(w.x, 120);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.flag_a, 0);   // a progressive output
}

}  // namespace
