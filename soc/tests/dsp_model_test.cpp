// The DSP model alone, driven as the driver drives it: the init data and the command area written
// into DRAM, the engine started through its control register, the answers read back from the
// message ring, the VDSP info record and the interrupt lines.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "dsp_model_fixture.h"
#include "soc/bus.h"
#include "soc/dsp_model.h"
#include "soc/vic.h"
#include "ucode_place.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace {

using namespace dsp_model_fixture;

TEST_F(DspModel, ABootRunsTheDefaultListAndAnswersInSlotZeroThenRaisesTheVdsp) {
    boot(DSP_OP_DECODE, {0x1009, 0x7001});
    soc::advance(19 * soc::ms);
    EXPECT_EQ(soc::dsp_model_state().vdsp_raised, 0u);
    soc::advance(1 * soc::ms);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{0x1009, 0x7001}));
    EXPECT_TRUE(soc::dsp_model_trace()[0].from_default);
    EXPECT_EQ(slot(0, DSP_MSG_OP_MODE), DSP_OP_DECODE);
    EXPECT_EQ(slot(0, DSP_MSG_TIMECODE), 0u);   // the error word of the boot
    EXPECT_EQ(info(DSP_VDSP_INFO_TX), 1u);
    EXPECT_EQ(info(DSP_VDSP_INFO_RX), 1u);
    EXPECT_EQ(soc::dsp_model_state().vdsp_raised, 1u);
    EXPECT_TRUE(soc::vic_raw_status(0) & (1u << DSP_VDSP_IRQ_LINE));
    // The display lines run from the boot at 60 Hz.
    soc::advance(1 * soc::sec);
    EXPECT_EQ(soc::dsp_model_state().vout_frames, 60u);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

TEST_F(DspModel, EachFrameTakesANewBatchOnceAndWritesTheNextSlotWithTheTimeCodeOneUp) {
    boot(DSP_OP_ENCODE);
    soc::advance(20 * soc::ms);
    offer({0x7002, 0x2119});
    soc::advance(34 * soc::ms);   // one frame at 30 fps
    EXPECT_EQ(codes(), (std::vector<uint32_t>{0x7002, 0x2119}));
    EXPECT_EQ(slot(1, DSP_MSG_TIMECODE), 1u);
    EXPECT_EQ(slot(1, DSP_MSG_CMD_ECHO), 0x2119u);
    EXPECT_EQ(slot(1, DSP_MSG_NUM_CMDS), 2u);
    EXPECT_EQ(info(DSP_VDSP_INFO_SEQ), 1u);
    // The same seq again is not a new batch; the ring wraps after 8 slots.
    soc::advance(8 * 34 * soc::ms);
    EXPECT_EQ(codes().size(), 2u);
    EXPECT_EQ(slot(1, DSP_MSG_TIMECODE), 9u);
    EXPECT_EQ(slot(1, DSP_MSG_NUM_CMDS), 0u);
    EXPECT_EQ(slot(0, DSP_MSG_TIMECODE), 8u);
}

TEST_F(DspModel, TheVinFrameLinesAndTheCaptureMarkComeOnlyWithTheInputEnabled) {
    boot(DSP_OP_ENCODE);
    soc::advance(20 * soc::ms);
    soc::advance(34 * soc::ms);
    EXPECT_EQ(info(DSP_VDSP_INFO_HT), 0u);
    EXPECT_FALSE(soc::vic_raw_status(1) & (1u << (DSP_VIN_END_IRQ_LINE - 32)));
    soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_RESET, 4, nullptr);
    soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
    soc::advance(34 * soc::ms);
    EXPECT_EQ(info(DSP_VDSP_INFO_HT), DSP_VDSP_INFO_HT_VCAP);
    EXPECT_TRUE(soc::vic_raw_status(1) & (1u << (DSP_VIN_START_IRQ_LINE - 32)));
    EXPECT_TRUE(soc::vic_raw_status(1) & (1u << (DSP_VIN_END_IRQ_LINE - 32)));
    EXPECT_EQ(soc::dsp_vin_frames(), 1u);
    EXPECT_EQ(soc::bus_read(VIN_PROGRESS0, 4, nullptr) >> VIN_PROGRESS_SHIFT & VIN_PROGRESS_MASK, 720u);
}

TEST_F(DspModel, FaultKnobsShowAsTheDriverWouldSeeThem) {
    // Stop consuming: an offered batch stays untaken (rx 0, ENCODE seq behind the area).
    boot(DSP_OP_VOUT_ONLY);
    soc::dsp_model_faults().stop_consuming = true;
    soc::advance(20 * soc::ms);
    offer({0x7001});
    soc::advance(17 * soc::ms);
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(info(DSP_VDSP_INFO_RX), 0u);
    // Lost VDSP: frames go on, the line stays quiet.
    soc::dsp_model_faults().stop_consuming = false;
    soc::dsp_model_faults().vdsp_lost = true;
    const uint64_t raised = soc::dsp_model_state().vdsp_raised, frames = soc::dsp_model_state().frames;
    soc::advance(100 * soc::ms);
    EXPECT_EQ(soc::dsp_model_state().vdsp_raised, raised);
    EXPECT_GE(soc::dsp_model_state().frames, frames + 5);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{0x7001}));
    // Late: the VDSP comes 5 ms after its frame.
    soc::dsp_model_faults().vdsp_lost = false;
    soc::dsp_model_faults().vdsp_shift_ns = 5 * soc::ms;
    const uint64_t f0 = soc::dsp_model_state().frames, r0 = soc::dsp_model_state().vdsp_raised;
    while (soc::dsp_model_state().frames == f0) soc::advance(soc::ms / 10);
    EXPECT_EQ(soc::dsp_model_state().vdsp_raised, r0);
    soc::advance(5 * soc::ms);
    EXPECT_EQ(soc::dsp_model_state().vdsp_raised, r0 + 1);
}

TEST_F(DspModel, ASwitchKeepsReportingInSlotZeroUntilTheDriverStopsClearingTheRing) {
    boot(DSP_OP_VOUT_ONLY);
    soc::advance(20 * soc::ms);
    soc::dsp_model_faults().switch_error = 13;
    wr(DSP_INIT_DATA_ADDR + DSP_INIT_OPERATION_MODE, DSP_OP_ENCODE);
    offer({0x1006});
    soc::advance(17 * soc::ms);
    EXPECT_EQ(soc::dsp_model_state().mode, DSP_OP_ENCODE);
    EXPECT_EQ(slot(0, DSP_MSG_OP_MODE), DSP_OP_ENCODE);
    EXPECT_EQ(slot(0, DSP_MSG_TIMECODE), 13u);
    EXPECT_EQ(info(DSP_VDSP_INFO_RX), 1u);   // the switch batch was taken
    // The driver clears the ring while the switch is pending; the model writes slot 0 again.
    wr(MSG + DSP_MSG_OP_MODE, DSP_OP_RESET);
    wr(MSG + DSP_MSG_TIMECODE, 0);
    soc::advance(34 * soc::ms);
    EXPECT_EQ(slot(0, DSP_MSG_OP_MODE), DSP_OP_ENCODE);
    EXPECT_EQ(slot(0, DSP_MSG_TIMECODE), 13u);
    EXPECT_EQ(slot(1, DSP_MSG_TIMECODE), 0u);
    // Without the error the driver accepts; the next messages go on from slot 1.
    soc::dsp_model_faults().switch_error = 0;
    soc::advance(34 * soc::ms);
    soc::advance(34 * soc::ms);
    EXPECT_EQ(slot(1, DSP_MSG_TIMECODE), 1u);
    // The driver offers seq 0 for a frame, then the first batch of the new mode at seq 1.
    wr(CMD + DSP_CMD_AREA_SEQ, 0);
    wr(CMD + DSP_CMD_AREA_NUM_CMDS, 0);
    soc::advance(34 * soc::ms);
    offer({0x3004});
    soc::advance(34 * soc::ms);
    EXPECT_EQ(codes().back(), 0x3004u);
    EXPECT_EQ(info(DSP_VDSP_INFO_SEQ), 1u);
}

// What each mode needs loaded: VOUT-only the first part, ENCODE up to the encode end and the
// default binary data, DECODE all of both images.
struct ucode_case {
    uint32_t mode;
    uint32_t main_end, me_end;   // of the default synthetic images (E1 0x2000 / 0x400, E3 0x4000 / 0x800, E2 0xc000 / 0x2000)
    bool defbin;
    const char *refused;         // nullptr: the mode runs
};

class DspModelUcode : public DspModel, public ::testing::WithParamInterface<ucode_case> {};

TEST_P(DspModelUcode, AModeRunsOnlyWithTheMicrocodePartsItNeedsLoaded) {
    const ucode_case &c = GetParam();
    load_ucode(c.main_end, c.me_end, c.defbin);
    boot(c.mode);
    soc::advance(100 * soc::ms);
    if (!c.refused) {
        EXPECT_TRUE(soc::dsp_model_errors().empty());
        EXPECT_EQ(slot(0, DSP_MSG_OP_MODE), c.mode);
        EXPECT_GT(soc::dsp_model_state().vdsp_raised, 1u);
        return;
    }
    ASSERT_EQ(soc::dsp_model_errors().size(), 1u);
    EXPECT_NE(soc::dsp_model_errors()[0].find(c.refused), std::string::npos) << soc::dsp_model_errors()[0];
    EXPECT_EQ(slot(0, DSP_MSG_OP_MODE), DSP_OP_RESET);
    EXPECT_EQ(slot(0, DSP_MSG_TIMECODE), DSP_BOOT_ERR_UCODE);
    EXPECT_EQ(soc::dsp_model_state().vdsp_raised, 0u);
    EXPECT_FALSE(soc::dsp_model_state().running);
    soc::dsp_model_errors_clear();
}

const ucode_case ucode_cases[] = {
    {DSP_OP_VOUT_ONLY, 0x2000, 0x400, false, nullptr},
    {DSP_OP_VOUT_ONLY, 0x1fff, 0x400, false, "main code part 0 not loaded"},
    {DSP_OP_VOUT_ONLY, 0x2000, 0x3ff, false, "motion-estimation code part 0 not loaded"},
    {DSP_OP_ENCODE, 0x4000, 0x800, true, "main code part 2 not loaded"},
    {DSP_OP_ENCODE, 0xc000, 0x2000, false, "default binary data not loaded"},
    {DSP_OP_ENCODE, 0xc000, 0x2000, true, nullptr},
    {DSP_OP_DECODE, 0xc000, 0x2000, true, "main code part 3 not loaded"},
    {DSP_OP_DECODE, ~0u, ~0u, true, nullptr},
    {DSP_OP_DECODE, 0, 0, true, "main code not loaded"},
};
INSTANTIATE_TEST_SUITE_P(Modes, DspModelUcode, ::testing::ValuesIn(ucode_cases));

// Loaded whole but with a byte changed, a part is damaged, not missing.
TEST_F(DspModel, AMainCodePartLoadedWholeButChangedIsReportedDamaged) {
    load_ucode(~0u, ~0u, true);
    at(CODE + DSP_CODE_CHECKED_FROM + 0x100)[0] ^= 0x5a;
    boot(DSP_OP_VOUT_ONLY);
    soc::advance(20 * soc::ms);
    ASSERT_EQ(soc::dsp_model_errors().size(), 1u);
    EXPECT_NE(soc::dsp_model_errors()[0].find("main code part 0 damaged"), std::string::npos)
        << soc::dsp_model_errors()[0];
    EXPECT_FALSE(soc::dsp_model_state().running);
}

TEST_F(DspModel, ASwitchIntoAModeWhoseCodeIsMissingStopsTheFramesWithTheBootError) {
    load_ucode(0x2000, 0x400, true);
    boot(DSP_OP_VOUT_ONLY);
    soc::advance(20 * soc::ms);
    wr(DSP_INIT_DATA_ADDR + DSP_INIT_OPERATION_MODE, DSP_OP_ENCODE);
    offer({0x1006});
    soc::advance(17 * soc::ms);
    const uint64_t raised = soc::dsp_model_state().vdsp_raised;
    soc::advance(100 * soc::ms);
    EXPECT_EQ(soc::dsp_model_state().vdsp_raised, raised);
    EXPECT_EQ(soc::dsp_model_state().mode, DSP_OP_VOUT_ONLY);
    EXPECT_EQ(slot(0, DSP_MSG_OP_MODE), DSP_OP_VOUT_ONLY);
    EXPECT_EQ(slot(0, DSP_MSG_TIMECODE), DSP_BOOT_ERR_UCODE);
    ASSERT_EQ(soc::dsp_model_errors().size(), 1u);
    EXPECT_NE(soc::dsp_model_errors()[0].find("mode 0 refused: main code part 1 not loaded"), std::string::npos);
    soc::dsp_model_errors_clear();
}

TEST_F(DspModel, TheVideoInputGivesAMovingSceneOrTheFramesOfAFileInTurn) {
    soc::dsp_vin_set_format({64, 32, 30});
    const size_t frame = 64 * 32 * 3 / 2;
    boot(DSP_OP_ENCODE);
    soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
    soc::advance(20 * soc::ms + 2 * 34 * soc::ms);
    ASSERT_EQ(soc::dsp_vin_frames(), 2u);
    const std::vector<uint8_t> a = soc::dsp_vin_picture(0), b = soc::dsp_vin_picture(1);
    ASSERT_EQ(a.size(), frame);
    EXPECT_NE(a, b);
    EXPECT_EQ(soc::dsp_vin_picture(0), a);   // the same capture gives the same picture
    // New gains reach a capture already shown: all four at 0, red at 2.0, all back at 1.0
    // (DSP_RGB_GAIN_ONE).
    auto gains = [this](uint32_t r, uint32_t g, uint32_t b) {
        offer({0x92005});
        const uint32_t v[4] = {r, g, g, b};
        for (uint32_t i = 0; i < 4; i++) wr(CMD + DSP_CMD_AREA_CMDS + 4 * (i + 1), v[i]);
        soc::advance(34 * soc::ms);
        return soc::dsp_vin_picture(0);
    };
    const std::vector<uint8_t> dark = gains(0, 0, 0), red = gains(2 * DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE);
    EXPECT_EQ(dark[0], 0);
    EXPECT_NE(dark, a);
    EXPECT_NE(red, a);
    EXPECT_NE(red, dark);
    EXPECT_EQ(gains(DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE), a);
    // The frame number's last digit, burnt in at (8 + 7 * 16, 8), differs between the two.
    bool digit_differs = false;
    for (uint32_t y = 8; y < 28; y++)
        for (uint32_t x = 120; x < 132; x++) digit_differs |= a[y * 64 + x] != b[y * 64 + x];
    EXPECT_TRUE(digit_differs);

    const std::string path = testing::TempDir() + "/vin_two_frames." + std::to_string(getpid()) + ".yuv";
    {
        std::ofstream f(path, std::ios::binary);
        f << std::string(frame, '\x11') << std::string(frame, '\x22');
    }
    EXPECT_EQ(soc::dsp_vin_set_file(path), "");
    soc::advance(34 * soc::ms);
    EXPECT_EQ(soc::dsp_vin_picture(2), std::vector<uint8_t>(frame, 0x11));   // capture 2 wraps to frame 0
    EXPECT_EQ(soc::dsp_vin_picture(1), std::vector<uint8_t>(frame, 0x22));
    std::remove(path.c_str());
}

// The input captures at the size the VIN commands set last (VIDEO_PREPROCESSING's vidcap_w x
// vidcap_h, SET_VIN_CAPTURE_WIN's window), not the source's own: the synthetic scene is drawn at
// it and a file's frames are scaled to it. A size the input cannot take is a model error and
// changes nothing.
TEST_F(DspModel, TheVideoInputCapturesAtTheSizeTheVinCommandsSet) {
    soc::dsp_vin_set_format({64, 32, 30});
    boot(DSP_OP_ENCODE);
    soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
    soc::advance(20 * soc::ms + 34 * soc::ms);
    auto size = [] {
        const soc::vin_format f = soc::dsp_vin_capture_format();
        return std::to_string(f.width) + "x" + std::to_string(f.height);
    };
    auto picture_bytes = [] { return soc::dsp_vin_picture(soc::dsp_vin_frames() - 1).size(); };
    EXPECT_EQ(size(), "64x32");
    namespace PP = dsp_wire::video_preprocessing;
    namespace CW = dsp_wire::set_vin_capture_win;
    command(PP::code, {{&PP::vidcap_w, 32}, {&PP::vidcap_h, 16}});
    EXPECT_EQ(size(), "32x16");
    EXPECT_EQ(picture_bytes(), 32u * 16 * 3 / 2);
    EXPECT_EQ(soc::dsp_vin_format().width, 64u);   // the source keeps its own
    command(CW::code, {{&CW::cap_start_h, 8}, {&CW::cap_end_h, 55}, {&CW::cap_start_v, 4}, {&CW::cap_end_v, 27}});
    EXPECT_EQ(size(), "48x24");
    EXPECT_EQ(picture_bytes(), 48u * 24 * 3 / 2);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
    // An odd width (47) and a zero height: refused, said, nothing changed.
    command(CW::code, {{&CW::cap_start_h, 8}, {&CW::cap_end_h, 54}, {&CW::cap_start_v, 4}, {&CW::cap_end_v, 27}});
    command(PP::code, {{&PP::vidcap_w, 32}, {&PP::vidcap_h, 0}});
    EXPECT_EQ(size(), "48x24");
    ASSERT_EQ(soc::dsp_model_errors().size(), 2u);
    EXPECT_NE(soc::dsp_model_errors()[0].find("VIN capture size 47x24 refused"), std::string::npos) << soc::dsp_model_errors()[0];
    EXPECT_NE(soc::dsp_model_errors()[1].find("VIN capture size 32x0 refused"), std::string::npos) << soc::dsp_model_errors()[1];
    soc::dsp_model_errors_clear();
    // A file of the source's format, scaled to the capture size.
    const size_t frame = 64 * 32 * 3 / 2;
    const std::string path = testing::TempDir() + "/vin_scaled." + std::to_string(getpid()) + ".yuv";
    {
        std::ofstream f(path, std::ios::binary);
        f << std::string(frame, '\x11');
    }
    EXPECT_EQ(soc::dsp_vin_set_file(path), "");
    soc::advance(34 * soc::ms);
    EXPECT_EQ(soc::dsp_vin_picture(soc::dsp_vin_frames() - 1), std::vector<uint8_t>(48 * 24 * 3 / 2, 0x11));
    EXPECT_EQ(soc::dsp_vin_set_file(""), "");
    std::remove(path.c_str());
}

}  // namespace
