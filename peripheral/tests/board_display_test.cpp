// The board display set-up chooses its OSD resources from every "osd" value of the command line.
#include "periph_fixture.h"

#include "boot_cmdline.h"
#include "display/board_display.h"
#include "display/display.h"

using namespace periphtest;

namespace {

struct Case {
    const char *cmdline;
    bool eight_bit;
    bool tv_full;
};

class BoardDisplay : public Periph, public ::testing::WithParamInterface<Case> {};

TEST_P(BoardDisplay, ChoosesResourcesFromEveryOsdValue) {
    const Case c = GetParam();
    board_display_cfg got{};
    run([&] {
        coretest::hand_over_cmdline(c.cmdline);
        board_display_init();
        board_display_get(&got);
    });
    EXPECT_EQ(got.eight_bit != 0, c.eight_bit);
    EXPECT_EQ(got.tv_full != 0, c.tv_full);
    EXPECT_EQ(got.set, c.eight_bit ? &osd_res_table.set_8bit : &osd_res_table.set_default);
    EXPECT_EQ(got.tv_window, c.tv_full ? &osd_res_table.tv_full_window : &osd_res_table.tv_window);
}

INSTANTIATE_TEST_SUITE_P(Cmdlines, BoardDisplay,
    ::testing::Values(Case{"", false, false}, Case{"osd=8bit", true, false},
                      Case{"osd=tv_full", false, true},
                      Case{"osd=8bit osd=tv_full", true, true},   // the shipped command line
                      Case{"osd=8bit,tv_full", true, true}, Case{"osd=16bit osd", false, false}));

// The colour table is a real palette: index 0 is the transparent key, white is opaque white.
TEST(OsdResources, PaletteKeyAndWhite) {
    EXPECT_EQ(osd_res_table.blend[0], 0);
    EXPECT_EQ(osd_res_table.blend[255], 15);
    EXPECT_EQ(osd_res_table.clut[255 * 3 + 0], 255);
    EXPECT_EQ(osd_res_table.clut[255 * 3 + 1], 255);
    EXPECT_EQ(osd_res_table.clut[255 * 3 + 2], 255);
    // 3-3-2: index 0xe0 is pure red.
    EXPECT_EQ(osd_res_table.clut[0xe0 * 3 + 0], 255);
    EXPECT_EQ(osd_res_table.clut[0xe0 * 3 + 1], 0);
    EXPECT_EQ(osd_res_table.clut[0xe0 * 3 + 2], 0);
}

}  // namespace
