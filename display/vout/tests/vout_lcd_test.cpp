// The LCD panel driver against the panel model on SPI master 0, slave select 5, and against the
// DSP model: each mode's SPI initialisation as the panel logged it (frames, order, 2 ms gaps), its
// timing and mode information, brightness, contrast and flip, and vout 0's frame rate.
#include <gtest/gtest.h>

#include <peripheral/gpio.h>
#include <peripheral/peripheral.h>
#include <peripheral/spi.h>

#include <fstream>
#include <iterator>

#include <arch/cache.h>

#include "soc/lcd_panel.h"
#include "testsupport/tool_judge.h"
#include "vout/vout_dev.h"
#include "vout_model_fixture.h"

using namespace dsptest;

namespace {

// A 2 ms delay between two frames, as the panel's log sees it: from one frame leaving the
// controller to the next one leaving it (a frame takes 32 us at 500 kHz).
constexpr UW GAP = 2000000, GAP_MIN = GAP - 100000;   // ns
struct sent {
    UH frame;
    bool gap;   // followed by a 2 ms delay
};
using seq = std::vector<sent>;

seq mode34()
{
    seq s;
    for (UH f : {0x051e, 0x055d, 0x2b01, 0x000b, 0x0b81, 0x01b4, 0x0695, 0x0797, 0x1600, 0x1777, 0x1833, 0x1900, 0x1a10,
                 0x9580, 0xaf04, 0xa5a2, 0xa612, 0xa706, 0x0407})
        s.push_back({f, true});
    return s;
}

struct seq_case {
    int mode;
    seq frames;
};


std::vector<seq_case> all_sequences()
{
    seq s34 = mode34();
    s34.push_back({0x2f69, false});
    seq s41 = mode34();
    for (sent &f : s41)
        if (f.frame == 0x01b4) f.frame = 0x0198;
    seq s38 = mode34();
    s38.pop_back();
    for (sent &f : s38) {
        if (f.frame == 0x01b4) f.frame = 0x018f;
        if (f.frame == 0x0797) f.frame = 0x0731;
    }
    seq s36;
    for (UH f : {0x051e, 0x055d, 0x2b01, 0x0b81, 0x0195, 0x0007, 0x055d, 0x0732, 0x1600, 0x1700, 0x1855, 0x1977, 0x1a77,
                 0x040f, 0x9703, 0x9602, 0xac90})
        s36.push_back({f, false});
    return {{34, s34}, {41, s41}, {38, s38}, {36, s36}, {35, {}}, {37, {}}, {39, {}}, {40, {}}, {33, {}}};
}

class VoutLcd : public VoutPicture {
protected:
    static void panel_up()
    {
        gpio_init();
        ASSERT_EQ(spi_init(), 0);
        ASSERT_EQ(vout_register_lcd(), 0);
    }
    // What the panel logged since `from`, with the gap after each frame (the last: none).
    static seq logged(size_t from = 0)
    {
        const std::vector<soc::lcd_panel_frame> &l = soc::lcd_panel_log();
        seq s;
        for (size_t i = from; i < l.size(); i++) {
            const bool gap = i + 1 < l.size() && l[i + 1].at - l[i].at >= GAP_MIN;
            s.push_back({l[i].frame, gap});
        }
        return s;
    }
};

std::string show(const seq &s)
{
    std::string t;
    char b[16];
    for (const sent &f : s) {
        std::snprintf(b, sizeof b, "%04x%s ", f.frame, f.gap ? "(2)" : "");
        t += b;
    }
    return t;
}

class VoutLcdSequence : public VoutLcd, public ::testing::WithParamInterface<seq_case> {};

TEST_P(VoutLcdSequence, TheModeSendsItsInitialisationSequenceWithItsGaps)
{
    const seq_case &c = GetParam();
    static seq got;
    static int mode, rv;
    mode = c.mode;
    go([] {
        up();
        panel_up();
        rv = vout_dev_set_mode(0, mode, 0x1009);
        got = logged();
    });
    EXPECT_EQ(rv, 0);
    seq want = c.frames;
    if (!want.empty()) want.back().gap = false;   // (nothing follows the last frame in the log)
    EXPECT_EQ(show(got), show(want));
    // The gaps are 2 ms on the virtual clock, not a tick more.
    const std::vector<soc::lcd_panel_frame> &l = soc::lcd_panel_log();
    for (size_t i = 0; i + 1 < l.size() && i < c.frames.size(); i++) {
        if (c.frames[i].gap) {
            EXPECT_LE(l[i + 1].at - l[i].at, GAP + 1000000) << i;
        }
    }
    EXPECT_TRUE(soc::lcd_panel_errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, VoutLcdSequence, ::testing::ValuesIn(all_sequences()),
                         [](const ::testing::TestParamInfo<seq_case> &i) { return "mode" + std::to_string(i.param.mode); });

TEST_F(VoutLcd, Mode34InitialisesOnceAndThenMode41SendsNothing)
{
    static size_t first, again, then41;
    static bool initialised;
    go([] {
        up();
        panel_up();
        ASSERT_EQ(vout_dev_set_mode(0, 34, 0x1009), 0);
        first = soc::lcd_panel_log().size();
        ASSERT_EQ(vout_dev_set_mode(0, 34, 0x1009), 0);
        again = soc::lcd_panel_log().size();
        // (the panel-initialised flag is never cleared: a 60 to 50 Hz switch sends nothing, and
        // register 1 keeps its NTSC value)
        ASSERT_EQ(vout_dev_set_mode(0, 41, 0x1009), 0);
        then41 = soc::lcd_panel_log().size();
        initialised = soc::lcd_panel_status().initialised;
    });
    EXPECT_EQ(first, 20u);
    EXPECT_EQ(again, first);
    EXPECT_EQ(then41, first);
    EXPECT_TRUE(initialised);
    EXPECT_EQ(soc::lcd_panel_status().regs[1], 0xb4);
}

TEST_F(VoutLcd, BrightnessContrastAndFlipFramesAndTheDigitalModeOfTheFlip)
{
    static seq frames;
    static UW mode34_flip, mode34_normal, mode38_flip;
    static soc::lcd_panel_state st;
    go([this] {
        up();
        layer_up();
        panel_up();
        ASSERT_EQ(vout_dev_config(0, 34, 0x1009), 0);
        ASSERT_EQ(vout_dev_set_brightness(0, 65), 0);
        ASSERT_EQ(vout_dev_set_contrast(0, 0x30), 0);
        ASSERT_EQ(vout_dev_set_flip(0, 1), 0);
        mode34_flip = dsp_vout_display_image(0)[VOUT_REG_OUTPUT_CTRL / 4];
        ASSERT_EQ(vout_dev_set_flip(0, 0), 0);
        mode34_normal = dsp_vout_display_image(0)[VOUT_REG_OUTPUT_CTRL / 4];
        ASSERT_EQ(vout_dev_config(0, 38, 0x1009), 0);
        ASSERT_EQ(vout_dev_set_flip(0, 1), 0);
        mode38_flip = dsp_vout_display_image(0)[VOUT_REG_OUTPUT_CTRL / 4];
        frames = logged();
        st = soc::lcd_panel_status();
    });
    EXPECT_EQ(show(frames), show({{0x0341, false}, {0x0d30, false}, {0x0400, false}, {0x0407, false}, {0x0400, false}}));
    auto fields = [](UW w) { return std::pair<UW, UW>{w >> 21 & 7, w >> 24 & 7}; };
    EXPECT_EQ(fields(mode34_flip), (std::pair<UW, UW>{1, 5}));
    EXPECT_EQ(fields(mode34_normal), (std::pair<UW, UW>{0, 3}));
    EXPECT_EQ(fields(mode38_flip), (std::pair<UW, UW>{0, 3}));
    EXPECT_EQ(st.brightness, 0x41);
    EXPECT_EQ(st.contrast, 0x30);
}

struct config_case {
    int mode;
    UW htotal, vtotal, col0, col1, line0, line1, width, height, rate, format;
};
const config_case config_cases[] = {
    {34, 1716, 263, 151, 1110, 21, 260, 960, 240, 1, 1}, {36, 1716, 263, 240, 1679, 21, 260, 360, 240, 1, 4},
    {38, 1716, 263, 240, 1679, 21, 260, 320, 240, 1, 4}, {41, 1728, 313, 151, 1110, 21, 260, 960, 240, 50, 1},
    {37, 1728, 313, 240, 1679, 24, 311, 360, 288, 1, 4}, {39, 1728, 313, 240, 1679, 24, 311, 320, 288, 1, 4},
};

TEST_F(VoutLcd, ConfigureAppliesEachModesTimingAndModeInformationAndRefusesOthers)
{
    static std::vector<std::vector<UW>> images;
    static std::vector<vout_mode_info> infos;
    static int bad35, bad40;
    static bool untouched;
    go([this] {
        up();
        layer_up();
        panel_up();
        for (const config_case &c : config_cases) {
            ASSERT_EQ(vout_dev_config(0, c.mode, 0x0403), 0);
            images.emplace_back(dsp_vout_display_image(0), dsp_vout_display_image(0) + VOUT_DISPLAY_IMG_WORDS);
            infos.push_back(*vout_hw_mode_info(0));
        }
        const std::vector<UW> before(dsp_vout_display_image(0), dsp_vout_display_image(0) + VOUT_DISPLAY_IMG_WORDS);
        bad35 = vout_dev_config(0, 35, 0x1009);
        bad40 = vout_dev_config(0, 40, 0x1009);
        untouched = std::equal(before.begin(), before.end(), dsp_vout_display_image(0)) && infos.back().mode_id == 39;
    });
    for (size_t i = 0; i < std::size(config_cases); i++) {
        const config_case &c = config_cases[i];
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        const std::vector<UW> &img = images[i];
        EXPECT_EQ(img[VOUT_REG_FRAME_SIZE / 4], (c.htotal - 1) << 16 | (c.vtotal - 1));
        EXPECT_EQ(img[VOUT_REG_ACTIVE_START / 4], c.col0 << 16 | c.line0);
        EXPECT_EQ(img[VOUT_REG_ACTIVE_END / 4], c.col1 << 16 | c.line1);
        EXPECT_EQ(img[VOUT_REG_BG_COLOR / 4], 0x108080u);
        EXPECT_TRUE(img[VOUT_REG_CONTROL / 4] & VOUT_CTRL_DIGITAL_PATH);
        EXPECT_FALSE(img[VOUT_REG_CONTROL / 4] & VOUT_CTRL_INTERLACED);
        const vout_mode_info &m = infos[i];
        EXPECT_STREQ(m.name, "GIANTPLUS GPG96244QS1");
        EXPECT_EQ(m.mode_id, c.mode);
        EXPECT_EQ(m.aspect, 0x0403);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.field_lines, c.height);
        EXPECT_EQ(m.frame_rate, c.rate);
        EXPECT_EQ(m.scan, c.format);
    }
    EXPECT_EQ(bad35, -1);
    EXPECT_EQ(bad40, -1);
    EXPECT_TRUE(untouched);
    EXPECT_TRUE(soc::lcd_panel_log().empty());   // configuring sends no frame
}

// Vout 0 as the display middleware's mode change leaves it: configured, enabled, restarted.
struct rate_case {
    int mode;
    double hz;
};

class VoutLcdRate : public VoutLcd, public ::testing::WithParamInterface<rate_case> {};

TEST_P(VoutLcdRate, Vout0RunsAtThePanelsFrameRate)
{
    static int mode;
    static std::vector<soc::sim_time> starts;
    static std::string refused;
    mode = GetParam().mode;
    go([this] {
        up();
        layer_up();
        panel_up();
        describe(0, 960, 240, 1, 0, 0, 960, 240);
        ASSERT_EQ(vout_dev_config(0, mode, 0x1009), 0);
        vout_hw_enable(0, 1);
        ASSERT_EQ(dsp_set_vout_restart(0), 0);
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        ASSERT_EQ(vout_dev_set_mode(0, mode, 0x1009), 0);
        dly_tsk(500);
        starts = soc::dsp_model_vout_frame_starts(0);
        refused = soc::dsp_model_vout_timing(0).refused;
    });
    ASSERT_GE(starts.size(), 8u) << refused;
    const double period = double(starts.back() - starts.front()) / double(starts.size() - 1);
    EXPECT_NEAR(1e9 / period, GetParam().hz, 0.005);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, VoutLcdRate,
                         ::testing::Values(rate_case{34, 27051402.0 / (1716 * 263)}, rate_case{41, 50.0}),
                         [](const ::testing::TestParamInfo<rate_case> &i) { return "mode" + std::to_string(i.param.mode); });

}  // namespace

namespace {

// A frame clocked in another SPI mode, frame size or rate is the panel model's error and is not
// taken; the driver's own set-up passes.
TEST_F(VoutLcd, AFrameWithTheWrongSpiSetUpIsReportedByThePanelAndNotTaken)
{
    static std::vector<std::string> errors;
    static soc::lcd_panel_state st;
    go([] {
        up();
        panel_up();
        const UH f = 0x0341;
        ASSERT_EQ(spi_config(SPI_MASTER0, 5, 3, 15, 500000), 0);   // mode 3
        spi_write(SPI_MASTER0, 5, &f, 1);
        ASSERT_EQ(spi_config(SPI_MASTER0, 5, 0, 7, 500000), 0);    // 8-bit frames
        spi_write(SPI_MASTER0, 5, &f, 1);
        ASSERT_EQ(spi_config(SPI_MASTER0, 5, 0, 15, 2000000), 0);  // 2 MHz
        spi_write(SPI_MASTER0, 5, &f, 1);
        errors = soc::lcd_panel_errors();
        st = soc::lcd_panel_status();
        ASSERT_EQ(vout_dev_set_brightness(0, 0x41), 0);            // the driver's own set-up
    });
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("SPI mode 3"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("8-bit frames"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("bit/s"), std::string::npos) << errors[2];
    EXPECT_EQ(st.brightness, 0);   // none of them taken
    EXPECT_EQ(soc::lcd_panel_errors().size(), 3u);
    EXPECT_EQ(soc::lcd_panel_status().brightness, 0x41);
}

}  // namespace

namespace {

// SMPTE bars as ffmpeg makes them, as vout 0's default image (NV12 at the mixer's 960 x 240) in
// mode 34: the panel's view equals ffmpeg's own scaling and conversion of the same bars to the
// panel's picture (ImageMagick PSNR), and flipped once the panel is.
class VoutLcdPicture : public VoutLcd {
protected:
    testsupport::temp_dir dir{"vout-lcd-"};

    static double psnr(const std::string &a, const std::string &b) { return psnr_db(a, b); }
};

TEST_F(VoutLcdPicture, TheBarsOnThePanelMatchFfmpegsScaleAndFlipWithThePanel)
{
    const std::string bars = dir / "bars.nv12", ref = dir / "ref.png", ref_flip = dir / "ref_flip.png";
    ASSERT_EQ(testsupport::tool_output("ffmpeg -v error -f lavfi -i smptebars=size=640x480 -frames:v 1 -vf scale=960:240 "
                                       "-pix_fmt nv12 -f rawvideo -y " + bars + " 2>&1").first, 0);
    ASSERT_EQ(testsupport::tool_output("ffmpeg -v error -f lavfi -i smptebars=size=640x480 -frames:v 1 -vf scale=427:240 "
                                       "-pix_fmt rgb24 -y " + ref + " 2>&1").first, 0);
    ASSERT_EQ(testsupport::tool_output("convert " + ref + " -flip " + ref_flip + " 2>&1").first, 0);
    static std::vector<UB> nv12;
    {
        std::ifstream f(bars, std::ios::binary);
        nv12.assign(std::istreambuf_iterator<char>(f), {});
    }
    ASSERT_EQ(nv12.size(), 960u * 240 * 3 / 2);
    static std::string shot_path, flip_path, why, why_flip;
    shot_path = dir / "shot.png", flip_path = dir / "flip.png";
    go([this] {
        up();
        layer_up();
        panel_up();
        // (from the cached heap, which has room for it; the image is written back before the DSP reads it)
        void *raw = nullptr, *p = nullptr;
        ASSERT_EQ(get_mpl_align_buf_heap(&p, &raw, UW(nv12.size()), 32, 1), 0);
        UB *img = static_cast<UB *>(p);
        std::memcpy(img, nv12.data(), nv12.size());
        cache_clean_d_range(img, UW(nv12.size()));
        describe(0, 960, 240, DSP_VOUT_SRC_DEFAULT_IMG, 0, 0, 960, 240);
        const vout_default_img d = {UW(uintptr_t(img)), UW(uintptr_t(img + 960 * 240)), 960, 0, 0, 1};
        ASSERT_EQ(dsp_set_vout_default_img(&d), 0);
        ASSERT_EQ(vout_dev_config(0, 34, 0x1009), 0);
        vout_hw_enable(0, 1);
        ASSERT_EQ(dsp_set_vout_restart(0), 0);
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        ASSERT_EQ(vout_dev_set_mode(0, 34, 0x1009), 0);
        dly_tsk(100);
        std::vector<uint8_t> rgb;
        uint32_t w = 0, h = 0;
        why = soc::dsp_model_lcd_view(rgb, &w, &h);
        if (why.empty()) why = soc::dsp_model_write_png(rgb, w, h, shot_path);
        ASSERT_EQ(vout_dev_set_flip(0, 1), 0);
        why_flip = soc::dsp_model_lcd_view(rgb, &w, &h);
        if (why_flip.empty()) why_flip = soc::dsp_model_write_png(rgb, w, h, flip_path);
    });
    ASSERT_EQ(why, "");
    ASSERT_EQ(why_flip, "");
    const auto [irc, size] = testsupport::tool_output("identify -format '%w %h' " + shot_path + " 2>&1");
    EXPECT_EQ(size, "427 240");
    // The model samples without filtering (nearest chroma, nearest scaling, one colour of each of
    // three clocks), so the bars' edges fall a pixel apart from ffmpeg's filtered ones: about
    // 29.9 dB. A wrong colour, level or geometry shows far below that.
    const double match = psnr(shot_path, ref), flipped = psnr(flip_path, ref_flip), unflipped = psnr(flip_path, ref);
    EXPECT_GE(match, 29.0);
    EXPECT_GE(flipped, 29.0);
    EXPECT_LT(unflipped, 20.0) << "the flip does not show";
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace

namespace {

// The power-up's pacing as the panel judges it: mode 34's frames sent with every 2 ms delay but
// one (1 ms after 0x0b81) give one error naming that frame; sent back to back they give one per
// gap up to register 0x67's write (17), the frames after it are free; the 360-wide power-up
// (register 0 = 0x07) is not paced at all.
struct pacing_case {
    const char *name;
    std::vector<UH> frames;
    int short_after;   // index of the frame followed by a 1 ms delay; -1: none; -2: no delays
    size_t errors;
    const char *names;   // text of the first error, or ""
};

const pacing_case pacing_cases[] = {
        {"OneShortGap",
         {0x051e, 0x055d, 0x2b01, 0x000b, 0x0b81, 0x01b4, 0x0695, 0x0797, 0x1600, 0x1777, 0x1833, 0x1900, 0x1a10, 0x9580,
          0xaf04, 0xa5a2, 0xa612, 0xa706, 0x0407, 0x2f69},
         4, 1, "frame 0x01b4 "},
        {"NoGaps",
         {0x051e, 0x055d, 0x2b01, 0x000b, 0x0b81, 0x01b4, 0x0695, 0x0797, 0x1600, 0x1777, 0x1833, 0x1900, 0x1a10, 0x9580,
          0xaf04, 0xa5a2, 0xa612, 0xa706, 0x0407, 0x2f69},
         -2, 17, "frame 0x055d "},
        {"AllGaps",
         {0x051e, 0x055d, 0x2b01, 0x000b, 0x0b81, 0x01b4, 0x0695, 0x0797, 0x1600, 0x1777, 0x1833, 0x1900, 0x1a10, 0x9580,
          0xaf04, 0xa5a2, 0xa612, 0xa706, 0x0407, 0x2f69},
         -1, 0, ""},
        {"Unpaced360",
         {0x051e, 0x055d, 0x2b01, 0x0b81, 0x0195, 0x0007, 0x055d, 0x0732, 0x1600, 0x1700, 0x1855, 0x1977, 0x1a77, 0x040f,
          0x9703, 0x9602, 0xac90},
         -2, 0, ""},
};

class VoutLcdPacing : public VoutLcd, public ::testing::WithParamInterface<pacing_case> {};

TEST_P(VoutLcdPacing, ThePanelReportsAPowerUpFrameSentWithoutItsGap)
{
    static const pacing_case *c;
    static std::vector<std::string> errors;
    static size_t taken;
    c = &GetParam();
    go([] {
        up();
        panel_up();
        for (size_t i = 0; i < c->frames.size(); i++) {
            ASSERT_EQ(spi_config(SPI_MASTER0, 5, 0, 15, 500000), 0);
            spi_write(SPI_MASTER0, 5, &c->frames[i], 1);
            if (c->short_after == -2) continue;
            dly_tsk(int(i) == c->short_after ? 1 : 2);
        }
        errors = soc::lcd_panel_errors();
        taken = soc::lcd_panel_log().size();
    });
    EXPECT_EQ(taken, c->frames.size());   // too early is reported, not refused
    ASSERT_EQ(errors.size(), c->errors);
    if (!errors.empty()) {
        EXPECT_EQ(errors[0].rfind(c->names, 0), 0u) << errors[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VoutLcdPacing, ::testing::ValuesIn(pacing_cases),
                         [](const ::testing::TestParamInfo<pacing_case> &i) { return std::string(i.param.name); });

}  // namespace
