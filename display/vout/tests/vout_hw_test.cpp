// The register layer: offsets to image words, the setters' words, the standard colour tables,
// the colour-table conversion and the refused offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "testsupport/temp_dir.h"
#include "testsupport/tool_judge.h"

#include "dsp_fixture.h"
#include "vout/vout.h"
#include "vout/vout_hw.h"
#include <arch/hal.h>
#include <arch/mmu.h>

#include "host/hal_board.h"

using namespace dsptest;

namespace {

TEST_F(Dsp, RegisterOffsetsLandAtTheirOutputsImageWordAndBadOffsetsWriteNothing)
{
    static UW img0[VOUT_DISPLAY_IMG_WORDS], img1[VOUT_DISPLAY_IMG_WORDS];
    static int bad_low, bad_index, bad_end;
    static std::string log;
    go([] {
        queues_up();
        dsp_set_vout_init();
        ASSERT_EQ(vout_hw_write(VOUT_HW_BLOCK1 + VOUT_REG_OUTPUT_CTRL, 0x11111111u), 0);
        ASSERT_EQ(vout_hw_write(VOUT_HW_BLOCK0 + VOUT_REG_OUTPUT_CTRL, 0x22222222u), 0);
        vout_hw_set_frame_size(1, 2200, 1125, 1125);
        vout_hw_set_active_win(0, 0, 319, 0, 239);
        bad_low = vout_hw_write(0x2fc, 1);
        bad_index = vout_hw_write(VOUT_HW_BLOCK0 + 4 * VOUT_DISPLAY_IMG_WORDS, 1);   // word 93
        bad_end = vout_hw_write(VOUT_HW_BLOCK_END, 1);
        log = log_tail(8);
        std::memcpy(img0, dsp_vout_display_image(0), sizeof img0);
        std::memcpy(img1, dsp_vout_display_image(1), sizeof img1);
    });
    EXPECT_EQ(img1[9], 0x11111111u);
    EXPECT_EQ(img0[9], 0x22222222u);
    EXPECT_EQ(img1[2], 0x08970464u);
    EXPECT_EQ(img1[3], 0x464u);
    EXPECT_EQ(img0[4], 0u);
    EXPECT_EQ(img0[5], (319u << 16) | 239u);
    EXPECT_EQ(bad_low, -1);
    EXPECT_EQ(bad_index, -1);
    EXPECT_EQ(bad_end, -1);
    size_t n = 0;
    for (size_t p = log.find("FATAL ERROR in vout programming!"); p != std::string::npos;
         p = log.find("FATAL ERROR in vout programming!", p + 1))
        n++;
    EXPECT_EQ(n, 3u);
    // Nothing else of either image was touched.
    int set = 0;
    for (UW w : img0) set += w != 0;
    for (UW w : img1) set += w != 0;
    EXPECT_EQ(set, 5);
}

TEST_F(Dsp, StandardCscTablesLandInTheDisplayImageAndOutOfRangeIndexesAreRefused)
{
    static UW img[VOUT_DISPLAY_IMG_WORDS];
    static int bad[4], ok_hdmi;
    go([] {
        queues_up();
        dsp_set_vout_init();
        ASSERT_EQ(vout_hw_set_csc(0, VOUT_PATH_DIGITAL, 2, 5), 0);
        ok_hdmi = vout_hw_set_csc(1, VOUT_PATH_HDMI, 3, 11);
        bad[0] = vout_hw_set_csc(0, VOUT_PATH_DIGITAL, 6, 0);
        bad[1] = vout_hw_set_csc(0, VOUT_PATH_DIGITAL, 0, 8);
        bad[2] = vout_hw_set_csc(0, VOUT_PATH_ANALOG, 2, 0);
        bad[3] = vout_hw_set_csc(0, 3, 0, 0);
        std::memcpy(img, dsp_vout_display_image(0), sizeof img);
    });
    const UW want[9] = {0x1e6f04a8, 0x04a81cbf, 0x1fff0812, 0x1ffe04a8, 0x00880662, 0x7f217eeb,
                        0x00eb0010, 0x00f00010, 0x00f00010};
    for (int i = 0; i < 9; i++) EXPECT_EQ(img[0x54 / 4 + i], want[i]) << i;
    EXPECT_EQ(ok_hdmi, 0);
    for (int r : bad) EXPECT_EQ(r, -1);
}

}  // namespace

namespace {

// The colour-table conversion against the BT.601 formula, which a numpy script computes over a
// grid of colours: the fixed-point constants and rounding down keep it within one step of it.
TEST(VoutClut, EntriesFollowTheBt601FormulaAndClampToTheVideoRange)
{
    EXPECT_EQ(vout_hw_clut_entry(255, 255, 255, 255, 0), 0xffeb8080u);   // white: Y 235, Cb = Cr = 128
    EXPECT_EQ(vout_hw_clut_entry(0, 0, 0, 0x40, 0), 0x40108080u);        // black: Y clamped up to 16
    EXPECT_EQ(vout_hw_clut_entry(1, 2, 3, 4, 1), 0x04010203u);           // raw: the bytes as given
    testsupport::temp_dir tmp("vout-clut-");
    const std::string entries = tmp / "entries.txt";
    {
        std::ofstream f(entries);
        char line[64];
        for (int r = 0; r < 256; r += 17)
            for (int g = 0; g < 256; g += 17)
                for (int b = 0; b < 256; b += 17) {
                    const UW e = vout_hw_clut_entry(UB(r), UB(g), UB(b), 0x80, 0);
                    ASSERT_EQ(e >> 24, 0x80u);
                    std::snprintf(line, sizeof line, "%d %d %d %08x\n", r, g, b, unsigned(e));
                    f << line;
                }
    }
    // (Debian's interpreter, which the set-up gives numpy)
    const auto [rc, worst] =
        testsupport::tool_output("/usr/bin/python3 " ZQ4_VOUT_TEST_DIR "/clut_reference.py " + entries + " 2>&1");
    EXPECT_EQ(rc, 0) << worst;
    EXPECT_LE(std::atoi(worst.c_str()), 1) << worst;
    EXPECT_FALSE(worst.empty());
}

}  // namespace

namespace {

struct delay_case {
    UB r0, r1;      // frame-rate codes of vout 0 and vout 1
    UH d0, d1;      // the delays for vout 0 and vout 1 (0.1 ms)
    UW target_us, tol_us;
};

// The dual-output delay by the two outputs' frame rates, and the target and tolerance that go with
// it, in timer ticks of the APB clock.
TEST_F(Dsp, DualVsyncDelayFollowsTheTwoFrameRates)
{
    static const delay_case cases[] = {
        {60, 30, 80, 80, 9000, 2500}, {1, 0, 80, 80, 9000, 2500},  {120, 60, 63, 18, 6100, 100},
        {120, 30, 65, 18, 6100, 100}, {60, 50, 65, 18, 6100, 100}, {50, 25, 100, 100, 10000, 2500},
        {50, 60, 64, 32, 6000, 100},  {24, 24, 64, 32, 6000, 100},
    };
    static UH got[8][2];
    static UW target[8], tol[8][2], apb;
    go([] {
        apb = clk_get_apb_freq();
        for (int i = 0; i < 8; i++) {
            vout_mode_info m0{}, m1{};
            m0.frame_rate = cases[i].r0;
            m1.frame_rate = cases[i].r1;
            vout_hw_set_mode_info(0, &m0);
            vout_hw_set_mode_info(1, &m1);
            got[i][1] = vout_hw_dual_vsync_delay(1);
            got[i][0] = vout_hw_dual_vsync_delay(0);
            target[i] = vout_swpll_words()[15];
            tol[i][0] = vout_swpll_words()[18];
            tol[i][1] = vout_swpll_words()[19];
        }
    });
    ASSERT_GT(apb, 0u);
    for (int i = 0; i < 8; i++) {
        const delay_case &c = cases[i];
        EXPECT_EQ(got[i][0], c.d0) << i;
        EXPECT_EQ(got[i][1], c.d1) << i;
        EXPECT_EQ(target[i], UW(uint64_t(apb / 1024) * c.target_us / 1024)) << i;
        EXPECT_EQ(tol[i][0], UW(uint64_t(apb / 1024) * c.tol_us / 1024)) << i;
        EXPECT_EQ(tol[i][1], UW(0) - tol[i][0]) << i;
    }
}

}  // namespace

namespace {

TEST_F(Dsp, DigitalModeReachesTheDigitalOutputCommandOnlyOnceTheOutputIsEnabled)
{
    static UW before_upd, after_upd, word, mode_sent, ctrl, pol;
    static int bad_path;
    go([] {
        queues_up();
        dsp_set_vout_init();
        set_vout_init_flg(3);
        vout_hw_set_digital_mode(0, 1, 5, 2, 3, 1);
        before_upd = dsp_vout_upd_flags(0);
        vout_hw_enable(0, 1);
        vout_hw_set_digital_mode(0, 2, 6, 1, 1, 0);
        after_upd = dsp_vout_upd_flags(0);
        word = dsp_vout_display_image(0)[9];
        mode_sent = dsp_vout_rec_get(0, 0x700b, "output_mode");
        vout_hw_set_sync_polarity(1, VOUT_PATH_HDMI, 1, 0);
        pol = dsp_vout_display_image(1)[0x104 / 4];
        bad_path = vout_hw_set_path_enable(0, 3, 1);
        ASSERT_EQ(vout_hw_set_path_enable(0, VOUT_PATH_ANALOG, 1), 0);
        ctrl = dsp_vout_display_image(0)[0];
    });
    EXPECT_EQ(before_upd & VOUT_UPD_DIGITAL_MODE_BIT, 0u);
    EXPECT_EQ(after_upd & VOUT_UPD_DIGITAL_MODE_BIT, VOUT_UPD_DIGITAL_MODE_BIT);
    // mode 6 in bits 31-27, 1 in 23-21 and 26-24, divider 4 - 1 in bits 12-6, clock enable bit 3
    EXPECT_EQ(word, (6u << 27) | (1u << 24) | (1u << 21) | (3u << 6) | (1u << 3));
    EXPECT_EQ(mode_sent, word);
    EXPECT_EQ(pol, 1u);
    EXPECT_EQ(bad_path, -1);
    EXPECT_EQ(ctrl & (1u << 28), 1u << 28);
}

}  // namespace

namespace {

// The vout 0 loop on timer readings: vout 1 frames every 1/60 s, vout 0 frames `delay_us` behind.
TEST_F(Dsp, Vout0LoopStepsTheLcdClockByOne32768thWithItsHoldOffs)
{
    static UW centre, stepped_up, held_after_step, in_tol_hold, wrap;
    go([] {
        host_boot::hal_image_place();   // the clock layer behind the HAL image
        mmu_init();
        hal_attach();
        ASSERT_EQ(hal_set_lcd_clock_freq(27000000), 0);
        vout_swpll_reset(2);
        const UW apb = clk_get_apb_freq();
        const UW frame = apb / 60, target = vout_swpll_words()[15];
        UW t = apb - 1;
        auto frames = [&](int n, UW delay) {
            for (int i = 0; i < n; i++) {
                t = t > frame + delay ? t - frame : t + apb - frame;
                vout_swpll_vout1_at(t);
                vout_swpll_vout0_at(t > delay ? t - delay : t + apb - delay);
            }
        };
        frames(8, target);   // until vout 1 has produced nine frames the vout 0 loop waits
        ASSERT_EQ(vout_swpll_words()[2], 0u);
        centre = UW(hal_get_lcd_clock_freq());
        frames(1, target + vout_swpll_words()[18] + 10);   // first decision: too late
        stepped_up = clk_settings.pixel_clock;   // what the loop asked the clock layer for
        held_after_step = vout_swpll_words()[14];
        frames(11, target);                                // the hold-off
        frames(1, target + vout_swpll_words()[18]);        // exactly at the edge: in tolerance
        in_tol_hold = vout_swpll_words()[14];
        wrap = vout_swpll_delay_ticks(100, apb - 50);
    });
    EXPECT_GT(centre, 26000000u);
    EXPECT_LT(centre, 28000000u);
    EXPECT_EQ(stepped_up, centre + (centre >> 15));
    EXPECT_EQ(held_after_step, 11u);
    EXPECT_EQ(in_tol_hold, 71u);
    EXPECT_EQ(wrap, 150u);
}

}  // namespace

namespace {

TEST_F(Dsp, HdmiClockSettingIsKeptAndThePixelClockRequestChangesNothing)
{
    static clk_settings_t before, after;
    static UW setting;
    go([] {
        ASSERT_EQ(hal_set_hdmi_clock_setting(5), 0);
        setting = clk_settings.hdmi_setting;
        before = clk_settings;
        ASSERT_EQ(hal_set_hdmi_pixel_clock(148351648), 0);
        after = clk_settings;
    });
    EXPECT_EQ(setting, 5u);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

}  // namespace
