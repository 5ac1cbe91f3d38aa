// The outputs against the DSP model: a display image programmed through the register layer
// decodes in the model to the same timing, the model paces the output by it and its pixel clock,
// and the frame it shows (the screenshot) equals the one a Python script composes on its own
// from the same colour table, OSD pattern and input frame, as ImageMagick compares them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

#include <arch/hal.h>
#include <arch/mmu.h>

#include "host/hal_board.h"
#include "soc/actions.h"
#include "soc/clk.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_judge.h"
#include "vout_model_fixture.h"
#include "vout/vout.h"
#include "vout/vout_hw.h"
#include "vout/vout_set.h"

using namespace dsptest;

namespace {


TEST_F(VoutPicture, TheDisplayImageDecodesToItsTimingAndPacesTheOutputByItsPixelClock)
{
    static soc::dsp_vout_timing t1, t0;
    static double clock1, period1_fast;
    static std::vector<soc::sim_time> starts, fast_starts;
    static std::vector<std::string> errors;
    static UW words_img, words_model;
    go([this] {
        up();
        ASSERT_EQ(hal_set_vout_clock_freq(148351648), 0);
        layer_up();
        describe(1, 1920, 1080, 1, 0, 0, 1920, 1080);
        program_display(1, 2200, 1125, 192, 41, 1920, 1080);
        vout_hw_set_hsync(1, VOUT_PATH_DIGITAL, 0, 43);
        ASSERT_EQ(dsp_set_vout_restart(1), 0);
        // Output 0: totals, but an active window past them.
        describe(0, 320, 240, 1, 0, 0, 320, 240);
        program_display(0, 300, 250, 0, 20, 320, 240);
        ASSERT_EQ(dsp_set_vout_restart(0), 0);
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        dly_tsk(500);
        t1 = soc::dsp_model_vout_timing(1);
        t0 = soc::dsp_model_vout_timing(0);
        clock1 = soc::rct_vout_pll_hz(1);
        starts = soc::dsp_model_vout_frame_starts(1);
        soc::dsp_model_faults().vout_clock_ppm[1] = 20;
        dly_tsk(50);   // the frame under way ends at the old rate
        dly_tsk(500);
        fast_starts = soc::dsp_model_vout_frame_starts(1);
        period1_fast = soc::dsp_model_vout_timing(1).period_ns;
        const std::vector<UW> img = soc::dsp_model_vout_image(1, false);
        words_model = 0, words_img = 0;
        for (UW i = 0; i < VOUT_DISPLAY_IMG_WORDS; i++) words_model += img[i] == dsp_vout_display_image(1)[i];
        words_img = VOUT_DISPLAY_IMG_WORDS;
        errors = soc::dsp_model_errors();
    });
    EXPECT_EQ(words_model, words_img);   // the image loaded as the layer built it
    ASSERT_TRUE(t1.valid) << t1.refused;
    EXPECT_EQ(t1.htotal, 2200u);
    EXPECT_EQ(t1.vtotal0, 1125u);
    EXPECT_EQ(t1.active[0].col0, 192u);
    EXPECT_EQ(t1.active[0].col1, 2111u);
    EXPECT_EQ(t1.active[0].line0, 41u);
    EXPECT_EQ(t1.active[0].line1, 1120u);
    EXPECT_EQ(t1.hsync[VOUT_PATH_DIGITAL].end, 43u);
    EXPECT_TRUE(t1.control & VOUT_CTRL_DIGITAL_PATH);
    for (int i = 0; i < 9; i++) EXPECT_EQ(t1.csc[VOUT_PATH_DIGITAL][i], bt601_csc[i]) << i;
    // The PLL as the clock layer set it, within a hertz of what was asked.
    EXPECT_NEAR(clock1, 148351648.0, 1.0);
    const double want = 2200.0 * 1125.0 * 1e9 / clock1;
    ASSERT_GE(starts.size(), 8u);
    const double measured = double(starts.back() - starts.front()) / double(starts.size() - 1);
    EXPECT_NEAR(measured, want, 1.0);
    for (size_t i = 1; i < starts.size(); i++) EXPECT_NEAR(double(starts[i] - starts[i - 1]), want, 1.0);
    // 20 ppm fast: every frame 20 ppm shorter.
    const double fast = double(fast_starts.back() - fast_starts.front()) / double(fast_starts.size() - 1);
    EXPECT_NEAR(fast, want / (1 + 20e-6), 1.0);
    EXPECT_NEAR(period1_fast, want / (1 + 20e-6), 0.01);
    // Output 0's image is refused with its reason, and the output keeps the board's rate.
    EXPECT_FALSE(t0.valid);
    EXPECT_NE(t0.refused.find("outside the totals"), std::string::npos) << t0.refused;
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("vout 0: display image refused"), std::string::npos) << errors[0];
}

TEST_F(VoutPicture, LostFrameInterruptsStopTheLineButNotTheFrames)
{
    static int seen, seen_lost, seen_vout1;
    static soc::sim_time last_before, last_after;
    go([this] {
        up();
        layer_up();
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        dly_tsk(200);
        seen = iav_wait_vout(0, 1, 100);
        soc::dsp_model_faults().vout_irq_lost[0] = true;
        last_before = soc::dsp_model_vout_frame_starts(0).back();
        seen_lost = iav_wait_vout(0, 1, 100);
        seen_vout1 = iav_wait_vout(1, 1, 100);
        last_after = soc::dsp_model_vout_frame_starts(0).back();
    });
    EXPECT_EQ(seen, 0);
    EXPECT_LT(seen_lost, 0);
    EXPECT_EQ(seen_vout1, 0);
    EXPECT_GT(last_after, last_before);
}

// The frame of a 320 x 240 output: a background colour, the input frame (160 x 120) scaled into a
// 200 x 150 window, and an OSD in the given format over part of it.
struct picture_case {
    const char *name;
    bool clut;
};

class VoutPictureCase : public VoutPicture, public ::testing::WithParamInterface<picture_case> {};

TEST_P(VoutPictureCase, ScreenshotEqualsTheIndependentlyComposedReference)
{
    static bool clut;
    clut = GetParam().clut;
    static std::vector<UB> vin(160 * 120 * 3 / 2), osd;
    static UB rgb[256 * 3], alpha[256];
    static std::string why, action_out, action_why, not_set_up;
    static constexpr UW osd_x = 100, osd_y = 60, osd_w = 180, osd_h = 100;
    static UW pitch;
    pitch = clut ? 192 : 384;
    static std::string vin_path, shot;
    vin_path = tmp / "vin.yuv";
    shot = tmp / "shot.png";
    // The input: gradients in each plane.
    for (UW y = 0; y < 120; y++)
        for (UW x = 0; x < 160; x++) vin[y * 160 + x] = UB(16 + (x * 3 + y) % 220);
    for (UW y = 0; y < 60; y++)
        for (UW x = 0; x < 80; x++) {
            vin[19200 + y * 80 + x] = UB(40 + x * 2);
            vin[19200 + 4800 + y * 80 + x] = UB(200 - y * 2);
        }
    {
        std::ofstream f(vin_path, std::ios::binary);
        f.write(reinterpret_cast<const char *>(vin.data()), std::streamsize(vin.size()));
    }
    // The OSD: a CLUT pattern of 16 colours with opaque, half and clear alphas (index 5 the
    // transparent colour), or ARGB4444 ramps with every alpha.
    osd.assign(pitch * osd_h, 0);
    for (int i = 0; i < 256; i++) {
        rgb[3 * i] = UB(i * 37), rgb[3 * i + 1] = UB(255 - i * 11), rgb[3 * i + 2] = UB(i * 71);
        alpha[i] = UB(i % 3 == 0 ? 255 : i % 3 == 1 ? 128 : 0);
    }
    for (UW y = 0; y < osd_h; y++)
        for (UW x = 0; x < osd_w; x++) {
            if (clut) {
                osd[y * pitch + x] = UB((x / 12 + (y / 10) * 3) % 16);
            } else {
                const UW px = ((x / 12) & 15) << 12 | ((y / 7) & 15) << 8 | ((x + y) / 20 & 15) << 4 | (x * y / 97 & 15);
                osd[y * pitch + 2 * x] = UB(px), osd[y * pitch + 2 * x + 1] = UB(px >> 8);
            }
        }
    go([this] {
        up();
        ASSERT_EQ(hal_set_lcd_clock_freq(6288000), 0);
        soc::dsp_vin_set_format({160, 120, 30});
        ASSERT_EQ(soc::dsp_vin_set_file(vin_path), "");
        layer_up();
        describe(0, 320, 240, DSP_VOUT_SRC_ENCODER, 20, 40, 200, 150);
        program_display(0, 400, 262, 40, 10, 320, 240);
        UB *buf = dram(UW(osd.size()));
        std::memcpy(buf, osd.data(), osd.size());
        vout_osd_param p = {};
        p.osd_addr = UW(uintptr_t(buf));
        p.width = osd_w, p.height = osd_h, p.pitch = UH(pitch);
        p.vout_id = 0;
        p.x = osd_x, p.y = osd_y;
        p.src = clut ? DSP_OSD_SRC_CLUT : DSP_OSD_SRC_DIRECT;
        p.direct_mode = DSP_OSD_ARGB_4444;
        p.transparent_color = 5;
        p.transparent_color_en = clut ? 1 : 0;
        ASSERT_EQ(dsp_set_vout_osd_setup(0, &p), 0);
        ASSERT_EQ(dsp_set_vout_osd_enable(1, 0), 0);
        if (clut) vout_hw_load_clut(0, rgb, alpha, 0);
        // Before any set-up reached the DSP there is nothing to show.
        not_set_up = soc::dsp_model_vout_screenshot(0, shot);
        ASSERT_EQ(dsp_set_vout_restart(0), 0);
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        dly_tsk(300);
        action_why = soc::action_run("screenshot " + shot + " lcd raw", action_out);
    });
    EXPECT_EQ(not_set_up, "vout 0 is not set up (no mixer)");
    ASSERT_EQ(action_why, "") << action_out;
    EXPECT_TRUE(soc::dsp_model_errors().empty()) << soc::dsp_model_errors()[0];
    // The description the reference is composed from.
    const std::string osd_path = tmp / "osd.bin", desc = tmp / "desc.json", ref = tmp / "ref.png";
    {
        std::ofstream f(osd_path, std::ios::binary);
        f.write(reinterpret_cast<const char *>(osd.data()), std::streamsize(osd.size()));
    }
    const std::string pal = palette_json(rgb, alpha), csc = csc_json(bt601_csc);
    {
        std::ofstream f(desc);
        f << "{\"width\":320,\"height\":240,\"bg\":[80,168,96],\"vin_file\":\"" << vin_path
          << "\",\"vin_size\":[160,120],\"video_win\":[20,40,200,150],\"osd_win\":[" << osd_x << "," << osd_y << ","
          << osd_w << "," << osd_h << "],\"osd_pitch\":" << pitch << ",\"osd_file\":\"" << osd_path
          << "\",\"osd_format\":\"" << (clut ? "clut" : "argb4444") << "\",\"palette\":" << pal
          << ",\"transparent_index\":" << (clut ? "5" : "null") << ",\"csc\":" << csc << "}";
    }
    // (Debian's interpreter, which the set-up gives numpy and PIL)
    const auto [rc, out] = testsupport::tool_output("/usr/bin/python3 " ZQ4_VOUT_TEST_DIR "/compose_reference.py " + desc + " " + ref + " 2>&1");
    ASSERT_EQ(rc, 0) << out;
    const auto [irc, size] = testsupport::tool_output("identify -format '%w %h %[channels]' " + shot + " 2>&1");
    EXPECT_EQ(irc, 0);
    EXPECT_EQ(size.substr(0, 7), "320 240") << size;
    const auto [crc, ae] = testsupport::tool_output("compare -metric AE " + shot + " " + ref + " null: 2>&1");
    EXPECT_EQ(ae, "0") << "pixels that differ: " << ae;
    EXPECT_EQ(crc, 0);
}

INSTANTIATE_TEST_SUITE_P(Osd, VoutPictureCase,
                         ::testing::Values(picture_case{"clut", true}, picture_case{"argb4444", false}),
                         [](const ::testing::TestParamInfo<picture_case> &i) { return std::string(i.param.name); });

TEST_F(VoutPicture, TheScreenshotActionSaysWhyAndWritesNothing)
{
    static std::string usage, raw, tv, tv_raw, lcd, out;
    static bool written;
    go([this] {
        up();
        layer_up();
        ASSERT_EQ(dsp_voutonly_boot(), 0);   // the panel described, its image not programmed
        dly_tsk(100);
        usage = soc::action_run("screenshot", out);
        raw = soc::action_run("screenshot " + (tmp / "a.png") + " lcd raw", out);
        lcd = soc::action_run("screenshot " + (tmp / "a.png") + " lcd", out);
        tv = soc::action_run("screenshot " + (tmp / "a.png") + " tv", out);
        tv_raw = soc::action_run("screenshot " + (tmp / "a.png") + " tv raw", out);
        written = std::ifstream(tmp / "a.png").good();
    });
    EXPECT_EQ(usage, "usage: screenshot FILE.png [lcd|tv|hdmi] [raw]");
    EXPECT_EQ(raw, "vout 0 is not set up (no mixer)");
    EXPECT_EQ(lcd, "the LCD panel is not initialised (no SPI set-up has switched it on)");
    EXPECT_EQ(tv, "vout 1 is not set up (no mixer)");
    EXPECT_EQ(tv_raw, "vout 1 is not set up (no mixer)");
    EXPECT_FALSE(written);
}

}  // namespace

namespace {

// Both outputs at 60 frames a second (vout 0 400 x 262 at 6.288 MHz, vout 1 1650 x 750 at
// 74.25 MHz), vout 1's clock 20 ppm fast: the software PLL's interrupts, armed by the first
// enable, keep vout 0's frame start 9000 +- 2500 us behind vout 1's with the LCD clock at its
// centre or a 32768th off it, for a virtual hour.
TEST_F(VoutPicture, TheSoftwarePllHoldsVout0NineMillisecondsBehindVout1ForAnHour)
{
    static std::vector<double> delays_us;
    static std::set<UW> clocks;
    static UW centre, target_ticks, tol_ticks, apb_hz;
    static int armed_before, armed_after;
    go_long([this] {
        both_outputs_at_60();
        armed_before = vout_swpll_irq_armed();
        vout_hw_enable(0, 1);
        vout_hw_enable(1, 1);
        armed_after = vout_swpll_irq_armed();
        ASSERT_EQ(dsp_set_vout_restart(0), 0);
        ASSERT_EQ(dsp_set_vout_restart(1), 0);
        soc::dsp_model_faults().vout_clock_ppm[1] = 20;
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        // Settling: at most about 9 ms to pull at 10 to 50 ppm.
        for (int i = 0; i < 90; i++) dly_tsk(10000);
        centre = vout_swpll_words()[20];
        target_ticks = vout_swpll_words()[15];
        tol_ticks = vout_swpll_words()[18];
        apb_hz = clk_get_apb_freq();
        for (int i = 0; i < 360; i++) {
            dly_tsk(10000);
            const std::vector<soc::sim_time> s0 = soc::dsp_model_vout_frame_starts(0), s1 = soc::dsp_model_vout_frame_starts(1);
            soc::sim_time before = 0;
            for (soc::sim_time t : s1)
                if (t <= s0.back()) before = t;
            delays_us.push_back(double(s0.back() - before) / 1000.0);
            clocks.insert(UW(hal_get_lcd_clock_freq()));
        }
    }, 5000);
    EXPECT_EQ(armed_before, 0);
    EXPECT_EQ(armed_after, 1);
    ASSERT_EQ(delays_us.size(), 360u);
    // The loop keeps its durations as APB / 1024 x N / 1024 ticks, so its 9000 +- 2500 "us" are
    // 4.6 % shorter in real time; the delay stays in that band, give or take the drift during a
    // hold-off (71 frames at 10 ppm: about 12 us).
    const double us_per_tick = 1e6 / apb_hz, target = target_ticks * us_per_tick, tol = tol_ticks * us_per_tick;
    EXPECT_NEAR(target, 9000.0 * 1e6 / 1048576.0, 1.0);
    for (double d : delays_us) {
        EXPECT_GE(d, target - tol - 50.0);
        EXPECT_LE(d, target + tol + 50.0);
    }
    // It moved across the band, not stuck at an edge.
    EXPECT_LT(*std::min_element(delays_us.begin(), delays_us.end()), target - tol + 500.0);
    EXPECT_GT(*std::max_element(delays_us.begin(), delays_us.end()), target - 500.0);
    EXPECT_GT(centre, 6288000u - 100u);
    EXPECT_LT(centre, 6288000u + 100u);
    for (UW c : clocks) {
        const bool known = std::abs(int(c - centre)) <= 2 || std::abs(int(c - (centre + (centre >> 15)))) <= 2 ||
                           std::abs(int(c - (centre - (centre >> 15)))) <= 2;
        EXPECT_TRUE(known) << c << " beside the centre " << centre;
    }
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace
