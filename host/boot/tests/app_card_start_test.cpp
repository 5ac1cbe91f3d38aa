// A card in the socket at power-on, with the application's start-up taking longer than it does
// as built (the test holds it in its audio set-up, on virtual time): the storage layer has the
// card up before the application's card manager listens, and the camera still takes that card
// as the one it records on, as it does with the start-up at its own pace.
#include <gtest/gtest.h>

#include <string>

#include "app3/card.h"
#include "board_card.h"
#include "core/os.h"
#include "host/boot.h"
#include "kernel/sim.h"
#include "soc/clock.h"
#include "testsupport/temp_dir.h"

namespace {

int g_extra_ms;   // what the test adds to the application's start-up (0: as built)

}  // namespace

// Linked in place of the start-up's audio set-up (-Wl,--wrap): the set-up as built, then the
// test's extra time.
extern "C" int __real_app_audio_setup(void);
extern "C" int __wrap_app_audio_setup(void)
{
    const int r = __real_app_audio_setup();
    if (g_extra_ms > 0)
        dly_tsk(static_cast<RELTIM>(g_extra_ms));
    return r;
}

namespace {

class AppCardStart : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(hosttools::require({"mkfs.fat"}));
        img_ = dir_ + "/card.img";
        ASSERT_TRUE(boardcard::pc_card(img_, 64));
        ASSERT_EQ(boardcard::ucode_nand(dir_ + "/nand.img"), "");
        g_extra_ms = GetParam();
    }
    void TearDown() override
    {
        g_extra_ms = 0;
        kernel_sim::reset();
        soc::board_shutdown();
    }

    testsupport::temp_dir tmp_{"appcardstart"};
    std::string dir_ = tmp_.path(), img_;
};

// The recording application's preview, then its card check: the SD card (slot 3, D:) is the
// active card and the check reports D:'s free space; the NAND storage (A:) is not taken in its
// place. With the start-up held, the card was ready before the card manager was set up.
TEST_P(AppCardStart, TheCardPresentAtPowerOnIsTheActiveCard)
{
    host_boot::startup_options o;
    o.boot.cmdline = "osd=8bit";
    o.board.sd_card_image = img_;
    o.board.nand_image = dir_ + "/nand.img";
    host_boot::startup_result r = host_boot::host_boot_run_startup(o);
    ASSERT_TRUE(r.main_task_ended);
    std::string out;
    for (int i = 0; i < 100 && out.find(",card freespace=") == std::string::npos; i++) {
        ASSERT_EQ(kernel_sim::run_for(100 * soc::ms), kernel_sim::run_result::limit) << kernel_sim::stop_text();
        out += r.console->take_output();
    }
    ASSERT_NE(out.find("] cur_state = STM_PREVIEW"), std::string::npos) << out;
    EXPECT_NE(out.find("] D,card freespace="), std::string::npos) << out;
    EXPECT_EQ(out.find("] A,card freespace="), std::string::npos);
    EXPECT_NE(out.find("] Insert drive D"), std::string::npos);
    EXPECT_EQ(out.find("] Insert drive A"), std::string::npos);
    EXPECT_EQ(app_card_get_active_slot(), 3);
    if (GetParam() >= 300) {
        // The card's free-space scan ends just before its ready notice; the calibration task's
        // line comes just before the card manager is set up.
        const size_t ready = out.find("<SCARDMGR_CARD_CHK_LEFT_SPACE> slot = 3");
        ASSERT_NE(ready, std::string::npos) << out;
        EXPECT_LT(ready, out.find("Demo calibation task is registered"));
    }
}

INSTANTIATE_TEST_SUITE_P(ExtraStartUpMs, AppCardStart, ::testing::Values(0, 100, 300));

}  // namespace
