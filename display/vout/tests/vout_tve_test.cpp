// The analog TV encoder: every TV mode's timing, analog conversion and mode information in vout
// 1's display image, the NTSC and PAL encoder registers and the SD insertion block by option and
// aspect, the 576-line pattern, and the refused modes and device type.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <arch/cache.h>

#include "soc/actions.h"
#include "soc/clk.h"
#include "vout/vout_tve.h"
#include "vout_model_fixture.h"

using namespace dsptest;

namespace {

// Turns a register's byte offset into an index into the word image: 0x098 becomes 38.
constexpr UW W(UW reg) { return reg / 4; }

// One row of expected values per TV mode. Totals are plain counts, from which the checks form the
// register encoding; start and end positions are compared as they stand. The f1_ fields and vs1
// describe the second field and are compared for interlaced modes alone.
struct tv_case {
    int mode;
    const char *name;
    UW clock, code;
    bool interlaced;
    UW htotal, vtotal0, vtotal1, hs_start, hs_end;
    // Each array fills two registers, a pair to a register with the first value in the high half:
    // {0, 0, 8, 0} is expected as 0x00000000 followed by 0x00080000.
    UW vs0[4], vs1[4];
    UW col0, col1, line0, line1, f1_line0, f1_line1;
    UW matrix[6], second[6];
    UW width, height, lines, rate, format;
};

// Conversion words as brace lists, because an array member cannot be initialised from another
// array. M0 goes with the composite modes 5 and 6 and M1 with the others; S1 is shared by the
// component modes, while NTSC and PAL have S2 and S3.
#define M0 {0x04000400, 0x00000400, 0x00000000, 0x03ff0000, 0x03ff0000, 0x03ff0000}
#define M1 {0x02710280, 0x00d40271, 0x00c700c7, 0x03ff0000, 0x03ff0000, 0x03ff0000}
#define S1 {0x04c004c0, 0x000004c0, 0x00000000, 0x03ac0040, 0x03c00040, 0x03c00040}
#define S2 {0x03b803b8, 0x000003b8, 0x00000000, 0x03ff0000, 0x03ff0000, 0x03ff0000}
#define S3 {0x03d803d8, 0x000003d8, 0x00000000, 0x03ff0000, 0x03ff0000, 0x03ff0000}

// The figures can be checked against each other. For NTSC, 1716 clocks times 263 + 262 lines is
// 900900 clocks a frame, and 27000000 / 900900 gives 29.97 frames a second. Ends are inclusive:
// mode 1 spans 1539 - 260 + 1 = 1280 columns, and NTSC spans 1440, two clocks for each of 720
// pixels. The rate column is a code in places (0 and 1), compared as it is stored.
const tv_case tv_cases[] = {
    {1, "Analog TV 720@60P", 74175824, 5, false, 1650, 750, 750, 0, 1, {0, 0, 0, 1}, {}, 260, 1539, 25, 744, 0, 0, M1, S1, 1280, 720, 720, 1, 1},
    {7, "ZQ7 Analog TV 720@50P", 74250000, 6, false, 1980, 750, 750, 0, 1, {0, 0, 0, 1}, {}, 260, 1539, 25, 744, 0, 0, M1, S1, 1280, 720, 720, 50, 1},
    {2, "Analog TV 480P", 27000000, 2, false, 858, 525, 525, 0, 1, {0, 0, 0, 1}, {}, 122, 841, 36, 515, 0, 0, M1, S1, 720, 480, 480, 1, 1},
    {4, "Analog TV 576P", 27000000, 4, false, 864, 625, 625, 0, 1, {0, 0, 0, 1}, {}, 132, 851, 44, 619, 0, 0, M1, S1, 720, 576, 576, 50, 1},
    {3, "Analog TV 1080I", 74175824, 7, true, 2200, 562, 563, 44, 87, {0, 0, 0, 1}, {0, 0, 0, 1}, 192, 2111, 20, 559, 21, 560, M1, S1, 1920, 1080, 540, 0, 1},
    {8, "Analog TV 1080I", 74250000, 8, true, 2640, 562, 563, 44, 87, {0, 0, 0, 1}, {0, 0, 0, 1}, 192, 2111, 20, 559, 21, 560, M1, S1, 1920, 1080, 540, 25, 1},
    {5, "NTSC TV", 27000000, 1, true, 1716, 263, 262, 0, 1, {0, 0, 8, 0}, {0, 16383, 1, 16383}, 273, 1712, 22, 261, 21, 260, M0, S2, 720, 480, 240, 0, 2},
    {6, "PAL TV", 27000000, 3, true, 1728, 313, 312, 0, 1, {0, 0, 8, 0}, {0, 16383, 1, 16383}, 286, 1725, 23, 310, 22, 309, M0, S3, 720, 576, 288, 25, 2},
};

// Everything a mode change left behind, held as copies, so that several modes can be set in a row
// and compared afterwards.
struct tv_got {
    int rv;
    double clock;
    std::vector<UW> img, dve;
    vout_mode_info info;
};

// Adds the encoder to the picture fixture. encoder_up() has to run before set(), since set()
// reaches the encoder through the slot that it registers.
class VoutTve : public VoutPicture {
protected:
    // Vout 1 through the encoder's slot as the display middleware's mode change does it.
    static tv_got set(int mode, int aspect, int option)
    {
        tv_got g;
        // Starts from a reset register image, so the values read below belong to this mode and not
        // to the one set before it.
        vout_hw_reset_shadow(1);
        g.rv = dve_dev_set_mode(1, mode, aspect, option);
        g.clock = soc::rct_vout_pll_hz(1);
        // Copies both images whole; the pointers lead to live data that the next mode change
        // rewrites.
        g.img.assign(dsp_vout_display_image(1), dsp_vout_display_image(1) + VOUT_DISPLAY_IMG_WORDS);
        g.dve.assign(dsp_vout_dve_image(1), dsp_vout_dve_image(1) + VOUT_DVE_IMG_WORDS);
        g.info = *vout_hw_mode_info(1);
        return g;
    }
    // Brings up the system, then the layer and its interrupt, and registers the encoder last. It
    // is called from inside go(), and a failed ASSERT_EQ returns from this function but not from
    // its caller.
    void encoder_up()
    {
        up();
        layer_up();
        ASSERT_EQ(vout_irq_init(), 0);
        ASSERT_EQ(vout_register_tve(), 0);
    }
};

// Runs all rows back to back in one start-up and compares afterwards, so a row also shows that the
// mode before it left nothing behind in the checked registers.
TEST_F(VoutTve, EveryTvModeProgramsItsTimingConversionAndModeInformation)
{
    static std::vector<tv_got> got;
    go([this] {
        encoder_up();
        for (const tv_case &c : tv_cases) got.push_back(set(c.mode, 0x1009, 0));
    });
    // Fatal, because the loop below pairs results and rows by index; a body that stopped early
    // would otherwise look like a shorter but passing run.
    ASSERT_EQ(got.size(), std::size(tv_cases));
    for (size_t i = 0; i < got.size(); i++) {
        const tv_case &c = tv_cases[i];
        const tv_got &g = got[i];
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        EXPECT_EQ(g.rv, 0);
        // Allows one part in a million, 27 Hz at 27 MHz, since the clock is a computed
        // floating-point frequency.
        EXPECT_NEAR(g.clock, double(c.clock), double(c.clock) * 1e-6);
        const UW ctrl = g.img[W(VOUT_REG_CONTROL)];
        EXPECT_EQ(ctrl & 0x1fu, c.code);
        EXPECT_EQ((ctrl & VOUT_CTRL_INTERLACED) != 0, c.interlaced);
        EXPECT_TRUE(ctrl & VOUT_CTRL_ANALOG_PATH);
        // Bits 25, 26 and 6 of the control word have to be clear in every TV mode.
        EXPECT_EQ(ctrl & (3u << 25 | 1u << 6), 0u);
        // Totals are stored less one, the horizontal in the high half: 858 by 525 becomes
        // 0x0359020c.
        EXPECT_EQ(g.img[W(VOUT_REG_FRAME_SIZE)], (c.htotal - 1) << 16 | (c.vtotal0 - 1));
        // Checked for progressive modes too, where the second field's total repeats the first.
        EXPECT_EQ(g.img[W(VOUT_REG_FRAME_SIZE_F1)], c.vtotal1 - 1);
        EXPECT_EQ(g.img[W(VOUT_REG_ANALOG_HSYNC)], c.hs_start << 16 | c.hs_end);
        EXPECT_EQ(g.img[W(VOUT_REG_ANALOG_VSYNC)], c.vs0[0] << 16 | c.vs0[1]);
        EXPECT_EQ(g.img[W(VOUT_REG_ANALOG_VSYNC) + 1], c.vs0[2] << 16 | c.vs0[3]);
        // The second field's registers are compared for interlaced modes only; the progressive
        // rows hold zeros there as fillers, not as expectations.
        if (c.interlaced) {
            EXPECT_EQ(g.img[W(VOUT_REG_ANALOG_VSYNC) + 2], c.vs1[0] << 16 | c.vs1[1]);
            EXPECT_EQ(g.img[W(VOUT_REG_ANALOG_VSYNC) + 3], c.vs1[2] << 16 | c.vs1[3]);
            EXPECT_EQ(g.img[W(VOUT_REG_ACTIVE_START_F1)], c.col0 << 16 | c.f1_line0);
            EXPECT_EQ(g.img[W(VOUT_REG_ACTIVE_END_F1)], c.col1 << 16 | c.f1_line1);
        }
        EXPECT_EQ(g.img[W(VOUT_REG_ACTIVE_START)], c.col0 << 16 | c.line0);
        EXPECT_EQ(g.img[W(VOUT_REG_ACTIVE_END)], c.col1 << 16 | c.line1);
        // The two conversions lie one after the other, six words each, so the second begins at
        // word 6.
        for (int k = 0; k < 6; k++) {
            EXPECT_EQ(g.img[W(VOUT_REG_ANALOG_CSC) + k], c.matrix[k]) << k;
            EXPECT_EQ(g.img[W(VOUT_REG_ANALOG_CSC) + 6 + k], c.second[k]) << k;
        }
        const bool composite = c.mode == 5 || c.mode == 6;
        const UW oc = g.img[W(VOUT_REG_OUTPUT_CTRL)];
        EXPECT_EQ(oc >> 2 & 0xfu, composite ? 0x8u : 0x4u);   // bits 2-5: 0,0,0,1 or 0,0,1,0
        EXPECT_EQ(g.img[W(VOUT_REG_ANALOG_POLARITY)] & 3u, composite ? 3u : 0u);
        EXPECT_STREQ(g.info.name, c.name);
        EXPECT_EQ(g.info.width, c.width);
        EXPECT_EQ(g.info.height, c.height);
        EXPECT_EQ(g.info.field_lines, c.lines);
        EXPECT_EQ(g.info.frame_rate, c.rate);
        EXPECT_EQ(g.info.scan, c.format);
        EXPECT_EQ(g.info.mode_id, c.mode);
        EXPECT_EQ(g.info.aspect, 0x1009);
        EXPECT_TRUE(g.info.flags & 2u);
    }
}

// Sets one mode with three options. The first loop holds what the option must not change, the
// lines after it what it does. Option 15 behaves as a mixture: it takes the encoder registers of
// option 1 but the SD word of option 0.
TEST_F(VoutTve, NtscByOptionSetsTheSdWordTheRegisterSetAndTheAnalogWindow)
{
    static tv_got o0, o1, o15, narrow;
    go([this] {
        encoder_up();
        o0 = set(5, 0x1009, 0);
        o1 = set(5, 0x1009, 1);
        o15 = set(5, 0x1009, 15);
    });
    for (const tv_got *g : {&o0, &o1, &o15}) {
        EXPECT_EQ(g->rv, 0);
        // The NTSC subcarrier increment 0x21F07C1F, high byte first in 0x23-0x20.
        EXPECT_EQ((std::vector<UW>{g->dve[0x23], g->dve[0x22], g->dve[0x21], g->dve[0x20]}),
                  (std::vector<UW>{0x21, 0xf0, 0x7c, 0x1f}));
        EXPECT_EQ(g->img[W(0x098)], 0x016b0699u);
        EXPECT_EQ(g->img[W(0x094)], 0x00120013u);
        EXPECT_EQ(g->img[W(0x09c)], 0x00180005u);
    }
    EXPECT_EQ(o0.img[W(0x090)], 0x03caa0fcu);
    // Differs from the word of option 0 in bit 27 alone: 0x03caa0fc + 0x08000000 = 0x0bcaa0fc.
    EXPECT_EQ(o1.img[W(0x090)], 0x0bcaa0fcu);
    EXPECT_EQ(o15.img[W(0x090)], 0x03caa0fcu);
    EXPECT_EQ((std::pair<UW, UW>{o0.dve[0x2a], o0.dve[0x2b]}), (std::pair<UW, UW>{0x7d, 0x7a}));
    EXPECT_EQ((std::pair<UW, UW>{o1.dve[0x2a], o1.dve[0x2b]}), (std::pair<UW, UW>{0x7e, 0x7e}));
    EXPECT_EQ((std::pair<UW, UW>{o15.dve[0x2a], o15.dve[0x2b]}), (std::pair<UW, UW>{0x7e, 0x7e}));
    EXPECT_EQ(o0.dve[0x6f], 0x10000u);
    EXPECT_EQ(o1.img[W(0x0fc)], 0x000100b8u);
    EXPECT_EQ(o1.img[W(0x100)], 0x03100310u);
    // The analog window is expected with option 1; with option 0 its first word stays zero.
    EXPECT_EQ(o0.img[W(0x0fc)], 0u);
    EXPECT_EQ(o15.info.option, 15);
}

TEST_F(VoutTve, AFourByThreeAspectWritesOnlyWord0x24AsZeroAndPalWritesItsPattern)
{
    static tv_got narrow, pal, pal_later;
    static std::vector<UW> after_block;
    go([this] {
        encoder_up();
        // The aspect word carries its two numbers in separate bytes: 0x0403 is 4:3, and 0x1009 is
        // 16:9 because 0x10 is 16.
        narrow = set(5, 0x0403, 0);
        pal = set(6, 0x1009, 2);
        // This call takes an aspect but no option, so it has to follow the PAL mode change, whose
        // option 2 it picks up again.
        ASSERT_EQ(dve_dev_set_sd_block(1, 0x1009), 0);   // the option of the last mode set: flag 2
        after_block.assign(dsp_vout_display_image(1), dsp_vout_display_image(1) + VOUT_DISPLAY_IMG_WORDS);
    });
    // Byte offset 0x090 is word 0x24. Zero there turns up with zeros in the three words after it,
    // which a 16:9 aspect fills.
    EXPECT_EQ(narrow.img[W(0x090)], 0u);
    EXPECT_EQ(narrow.img[W(0x094)], 0u);
    EXPECT_EQ(narrow.img[W(0x098)], 0u);
    EXPECT_EQ(narrow.img[W(0x09c)], 0u);
    EXPECT_EQ(narrow.dve[0x23], 0x21u);   // the encoder registers all the same
    const UW pattern[12] = {0x3fc03fff, 0x3fc03fc0, 0xffc03fc0, 0x000ffe01, 0x00fffffc, 0x00ff00ff,
                            0xff00ff00, 0xff00ff00, 0xff00ff00, 0xfc03fc00, 0xfc03fc03, 0x0003fc03};
    // The pattern runs over twelve words from 0x09c to 0x0c8. Its first word shares the place
    // where the NTSC block keeps 0x00180005, so the meaning of that place depends on the standard.
    for (int i = 0; i < 12; i++) EXPECT_EQ(pal.img[W(0x09c) + i], pattern[i]) << i;
    EXPECT_EQ(pal.img[W(0x090)], 0x002aa0fcu);
    EXPECT_EQ((std::vector<UW>{pal.info.mode_id, pal.info.option, pal.info.zero}), (std::vector<UW>{6, 2, 0}));
    EXPECT_EQ((std::vector<UW>{pal.dve[0x23], pal.dve[0x22], pal.dve[0x21], pal.dve[0x20]}),
              (std::vector<UW>{0x2a, 0x09, 0x8a, 0xcb}));
    EXPECT_EQ(after_block[W(0x090)], 0x002aa0fcu);   // flag 2: bit 27 stays clear
}

// The refusals come from different causes: mode numbers the encoder does not know, a valid mode on
// vout 0 where no encoder is registered, and digital-output calls on vout 1. The register call at
// the end still works although no mode was accepted.
TEST_F(VoutTve, UnsupportedModesTheEmptySlotAndDeviceTypeThreeAnswerMinusOne)
{
    static int rv0, rv9, empty_slot, cfg, stop, bit5_rv;
    static UW reg2e;
    static std::string log;
    go([this] {
        encoder_up();
        rv9 = dve_dev_set_mode(1, 9, 0x1009, 0);
        // Read before the next refused call can add a line of its own, as the tail is one line
        // long.
        log = log_tail(1);
        rv0 = dve_dev_set_mode(1, 0, 0x1009, 0);
        empty_slot = dve_dev_set_mode(0, 5, 0x1009, 0);
        cfg = digout_dev_config(1, 0, 0x1009, 0);
        stop = digout_dev_stop(1);
        bit5_rv = dve_dev_set_reg2e_bit5(1, 1);
        reg2e = dsp_vout_dve_image(1)[0x2e];
    });
    EXPECT_EQ(rv9, -1);
    EXPECT_NE(log.find("Unsupported TVE mode"), std::string::npos) << log;
    EXPECT_EQ(rv0, -1);
    EXPECT_EQ(empty_slot, -1);
    EXPECT_EQ(cfg, -1);
    EXPECT_EQ(stop, -1);
    EXPECT_EQ(bit5_rv, 0);
    // Bit 5 is 0x20. The equality also shows that the rest of the register is still zero.
    EXPECT_EQ(reg2e, 0x20u);
}

}  // namespace

namespace {

// The encoder's image reaches the DSP with the display set-up; the model checks its subcarrier
// against the frame it goes with.
TEST_F(VoutTve, TheDspTakesTheNtscImageAndRefusesAWrongSubcarrier)
{
    // The detail and the first error list are taken before the image is spoilt, so they describe
    // the good run alone.
    static soc::dsp_vout_detail good;
    static std::vector<std::string> errors_good, errors_bad;
    go([this] {
        encoder_up();
        describe(1, 720, 480, 1, 0, 0, 720, 480);
        // The encoder image has to be complete before the restart and boot, because the DSP takes
        // it with the display set-up.
        ASSERT_EQ(dve_dev_set_mode(1, 5, 0x1009, 0), 0);
        vout_hw_enable(1, 1);
        ASSERT_EQ(dsp_set_vout_restart(1), 0);
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        // Gives the DSP time to work through the set-up before its state is read.
        dly_tsk(100);
        good = soc::dsp_model_vout_detail(1);
        errors_good = soc::dsp_model_errors();
        // Register 0x21 holds the second-lowest byte of the increment, so 0x21F07C1F turns into
        // 0x21F08A1F, the value named in the expected message.
        vout_hw_get_reg_ops()->write_dve(1, 0x21, 0x8a);   // a PAL byte in the NTSC increment
        // Writing the register is not enough: the vout is reset and restarted so that the DSP
        // takes the image again and checks it.
        ASSERT_EQ(dsp_set_vout_reset(1), 0);
        ASSERT_EQ(dsp_set_vout_restart(1), 0);
        dly_tsk(100);
        errors_bad = soc::dsp_model_errors();
    });
    EXPECT_TRUE(good.dve_loaded);
    EXPECT_EQ(good.dve_subcarrier, 0x21F07C1Fu);
    EXPECT_EQ(good.dve_standard, 1u);
    // The streamed message is evaluated on failure only, so errors_good[0] is not touched when the
    // list is empty.
    EXPECT_TRUE(errors_good.empty()) << errors_good[0];
    // Fatal, because the next check indexes the first entry.
    ASSERT_EQ(errors_bad.size(), 1u);
    EXPECT_NE(errors_bad[0].find("TV encoder image refused: subcarrier 0x21f08a1f for a 525-line frame"), std::string::npos)
        << errors_bad[0];
}

}  // namespace

namespace {

// SMPTE bars as ffmpeg makes them, as vout 1's default image (NV12 at the mixer's 720 x 480 or
// 720 x 576) in NTSC and PAL: the TV's view equals ffmpeg's own scaling and conversion of the
// same frame to the set's picture (4:3 or 16:9 with square pixels, as the aspect word gives it),
// and the raw fields equal ffmpeg's deinterleaving of it.
struct tv_picture_case {
    const char *name;
    int mode;
    UW height;
    int aspect;
    const char *view;   // the set's picture
};
// The view widths follow from height and aspect: 480 x 16 / 9 is 853 after dropping the fraction,
// 480 x 4 / 3 is 640 and 576 x 16 / 9 is 1024. The text has the form that identify prints, so it
// can be compared directly.
const tv_picture_case tv_picture_cases[] = {
    {"Ntsc169", 5, 480, 0x1009, "853 480"},
    {"Ntsc43", 5, 480, 0x403, "640 480"},
    {"Pal169", 6, 576, 0x1009, "1024 576"},
};

// Combines the encoder fixture with a parameter, so each standard and aspect runs as a test of its
// own with its own working directory.
class VoutTvPicture : public VoutTve, public ::testing::WithParamInterface<tv_picture_case> {
protected:
    testsupport::temp_dir dir{"vout-tv-"};
};

TEST_P(VoutTvPicture, TheBarsOnTheTvMatchFfmpegsWeaveScaleAndConversion)
{
    static const tv_picture_case *c;
    // Held in a static pointer because the lambda below captures this and nothing else.
    c = &GetParam();
    const std::string size = "720x" + std::to_string(c->height);
    const std::string bars = dir / "bars.nv12", ref = dir / "ref.png", ref_fields = dir / "ref_fields.png",
                      ref_woven = dir / "ref_woven.png";
    const std::string vw = std::string(c->view).substr(0, std::string(c->view).find(' '));
    // Written once as raw NV12; the three references and the image shown by the vout all come from
    // this one file, so differences can't stem from separately generated bars.
    ASSERT_EQ(testsupport::tool_output("ffmpeg -v error -f lavfi -i smptebars=size=" + size +
                                       " -frames:v 1 -pix_fmt nv12 -f rawvideo -y " + bars + " 2>&1").first, 0);
    // The expected view: the frame scaled to the width of the set's picture, with the height left
    // alone.
    ASSERT_EQ(testsupport::tool_output("ffmpeg -v error -f rawvideo -pix_fmt nv12 -s " + size + " -i " + bars +
                                       " -vf scale=" + vw + ":" + std::to_string(c->height) +
                                       " -pix_fmt rgb24 -y " + ref + " 2>&1").first, 0);
    // The il filter separates the lines of luma and chroma into two fields, one above the other,
    // which is the layout expected of the raw screenshot.
    ASSERT_EQ(testsupport::tool_output("ffmpeg -v error -f rawvideo -pix_fmt nv12 -s " + size + " -i " + bars +
                                       " -vf il=l=d:c=d -pix_fmt rgb24 -y " + ref_fields + " 2>&1").first, 0);
    // The frame as it is, with its lines still woven. It serves as the counter-example that the
    // raw fields must not resemble.
    ASSERT_EQ(testsupport::tool_output("ffmpeg -v error -f rawvideo -pix_fmt nv12 -s " + size + " -i " + bars +
                                       " -pix_fmt rgb24 -y " + ref_woven + " 2>&1").first, 0);
    static std::vector<UB> nv12;
    {
        std::ifstream f(bars, std::ios::binary);
        nv12.assign(std::istreambuf_iterator<char>(f), {});
    }
    // NV12 takes one and a half bytes per pixel: 720 x 480 x 3 / 2 = 518400. This catches a short
    // or empty file before it is copied.
    ASSERT_EQ(nv12.size(), 720u * c->height * 3 / 2);
    static std::string shot, fields, why, why_fields, why_off, action_out;
    shot = dir / "shot.png", fields = dir / "fields.png";
    go([this] {
        encoder_up();
        void *raw = nullptr, *p = nullptr;
        ASSERT_EQ(get_mpl_align_buf_heap(&p, &raw, UW(nv12.size()), 32, 1), 0);
        UB *img = static_cast<UB *>(p);
        std::memcpy(img, nv12.data(), nv12.size());
        // The copy may still sit in the CPU's data cache; cleaning writes it to memory, where the
        // DSP reads it.
        cache_clean_d_range(img, UW(nv12.size()));
        describe(1, 720, c->height, DSP_VOUT_SRC_DEFAULT_IMG, 0, 0, 720, c->height);
        // The chroma plane follows the luma directly, 720 x 480 = 345600 bytes in for NTSC, and
        // both use a pitch of 720.
        const vout_default_img d = {UW(uintptr_t(img)), UW(uintptr_t(img + 720 * c->height)), 720, 1, 0, 1};
        ASSERT_EQ(dsp_set_vout_default_img(&d), 0);
        ASSERT_EQ(dve_dev_set_mode(1, c->mode, c->aspect, 0), 0);
        vout_hw_enable(1, 1);
        ASSERT_EQ(dsp_set_vout_restart(1), 0);
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        dly_tsk(100);
        std::vector<uint8_t> rgb;
        uint32_t w = 0, h = 0;
        // An empty string means success. The PNG is written only in that case, so a failed view
        // keeps its own message.
        why = soc::dsp_model_tv_view(false, rgb, &w, &h);
        if (why.empty()) why = soc::dsp_model_write_png(rgb, w, h, shot);
        why_fields = soc::action_run("screenshot " + fields + " tv raw", action_out);
        // A wrong encoder image: no picture.
        vout_hw_get_reg_ops()->write_dve(1, 0x21, 0x00);
        // The reset and restart make the DSP take the spoilt encoder image, and the frame is
        // described again in between. The view must then fail with a reason instead of showing the
        // earlier picture.
        ASSERT_EQ(dsp_set_vout_reset(1), 0);
        describe(1, 720, c->height, DSP_VOUT_SRC_DEFAULT_IMG, 0, 0, 720, c->height);
        ASSERT_EQ(dsp_set_vout_restart(1), 0);
        dly_tsk(100);
        why_off = soc::dsp_model_tv_view(false, rgb, &w, &h);
    });
    // Fatal, since the checks below open the two image files that these steps write.
    ASSERT_EQ(why, "");
    ASSERT_EQ(why_fields, "");
    EXPECT_EQ(action_out, fields + ": 720 x " + std::to_string(c->height) + " frame of vout 1\n");
    EXPECT_EQ(testsupport::tool_output("identify -format '%w %h' " + shot + " 2>&1").second, c->view);
    EXPECT_EQ(testsupport::tool_output("identify -format '%w %h' " + fields + " 2>&1").second,
              "720 " + std::to_string(c->height));
    // Three comparisons by signal-to-noise ratio, where higher means more alike. The view has a
    // lower bound than the raw fields because two different scalers are compared there. The third
    // is an upper limit: a screenshot that kept the lines woven would match ref_woven closely and
    // fail.
    const double view = psnr_db(shot, ref), raw_fields = psnr_db(fields, ref_fields), crossed = psnr_db(fields, ref_woven);
    EXPECT_GE(view, 29.0);
    EXPECT_GE(raw_fields, 35.0);
    EXPECT_LT(crossed, 20.0);
    EXPECT_NE(why_off.find("does not fit the frame"), std::string::npos) << "[" << why_off << "]";
    // Exactly one error for the whole run, so the good picture before it raised none.
    ASSERT_EQ(soc::dsp_model_errors().size(), 1u);   // the refused image, nothing else
}

// Names each case after its row, giving for example Standards/VoutTvPicture with the suffix
// Ntsc169. GoogleTest needs these names to be unique and free of spaces and punctuation, so a new
// row has to keep to that.
INSTANTIATE_TEST_SUITE_P(Standards, VoutTvPicture, ::testing::ValuesIn(tv_picture_cases),
                         [](const ::testing::TestParamInfo<tv_picture_case> &i) { return std::string(i.param.name); });

}  // namespace
