// The VOUT commands: hand-written layouts, which fields are converted to DSP addresses and which
// are sent as given, the boot-time default list, and the decimal printers.
#include "dsp/cmd_vout.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

// Drives the VOUT set-up calls from the scenario task and compares the commands they leave with
// bytes written out by hand. The first test posts six commands to the area and copies them out.
// The second makes its calls between dsp_def_cfg_set(1) and dsp_def_cfg_set(0), then compares
// counts and logged text. The bodies are lambdas without captures, so results travel in static
// variables and are checked after go returns. queues_up has to come first, since it allocates the
// area and enables type 0.
TEST_F(Dsp, VoutCommandsLayOutTheirFieldsAndConvertOnlyTheirDspAddresses)
{
    static UB got[6][DSP_CMD_SIZE];
    go([] {
        queues_up();
        UB mix[56] = {};
        put16(mix, 1);                    // vout_id
        // Record offset n goes to command byte n + 4, behind the four-byte code. 480 is 0x01e0, so
        // bytes 10 and 11 become 0xe0 and 0x01.
        put16(mix + 6, 480);              // act_win_height, command byte 10
        mix[17] = 1;                      // csc_en, command byte 21
        put32(mix + 52, 0x12345678u);     // csc_parms[8], command byte 56
        ASSERT_EQ(dsp_vout_mixer_setup(mix), 0);
        UB video[VOUT_VIDEO_REQ_SIZE] = {};
        // Were this address sent, command byte 23 would be 0xc3; the expected bytes leave it 0.
        put32(video + 16, 0xc3000000u);   // default_img_y_addr, but no default image
        put32(video + 20, 0xc3100000u);   // default_img_uv_addr: sent as given
        ASSERT_EQ(dsp_vout_video_setup(video), 0);
        UB osd[56] = {};
        put32(osd + 20, 0xc4000000u);     // osd_buf_dram_addr, command byte 24
        // Conversion takes the 0xc0 off the top byte: 0xc4100000 is expected as 0x04100000, giving
        // 0x10 in byte 38 and 0x04 in byte 39.
        put32(osd + 32, 0xc4100000u);     // osd_buf_info_dram_addr, 36
        put32(osd + 48, 0xc4200000u);     // osd_video_buf_dram_addr, 52
        put32(osd + 52, 0xc4300000u);     // osd_buf_dram_sync_addr, 56
        ASSERT_EQ(dsp_vout_osd_setup(osd), 0);
        UB buf[12] = {};
        put32(buf + 4, 0xc4000000u);      // sent unchanged
        ASSERT_EQ(dsp_vout_osd_buf_setup(buf), 0);
        UB gamma[8] = {};
        gamma[2] = 1;
        ASSERT_EQ(dsp_vout_gamma_setup(gamma), 0);   // no table: nothing to clean, 0 sent
        // The record is otherwise unchanged, so the two gamma commands differ just in byte 11, 0
        // against 0x05.
        put32(gamma + 4, 0xc5000000u);
        ASSERT_EQ(dsp_vout_gamma_setup(gamma), 0);
        for (UW i = 0; i < 6; i++) std::memcpy(got[i], area_cmd(i), DSP_CMD_SIZE);
    });
    EXPECT_EQ(diff(got[0], {{0, 0x01}, {1, 0x70}, {4, 1}, {10, 0xe0}, {11, 0x01}, {21, 1},
                            {56, 0x78}, {57, 0x56}, {58, 0x34}, {59, 0x12}}), "");
    EXPECT_EQ(diff(got[1], {{0, 0x02}, {1, 0x70}, {26, 0x10}, {27, 0xc3}}), "");
    EXPECT_EQ(diff(got[2], {{0, 0x04}, {1, 0x70}, {27, 0x04}, {38, 0x10}, {39, 0x04}, {54, 0x20}, {55, 0x04},
                            {58, 0x30}, {59, 0x04}}), "");
    EXPECT_EQ(diff(got[3], {{0, 0x05}, {1, 0x70}, {11, 0xc4}}), "");
    EXPECT_EQ(diff(got[4], {{0, 0x0c}, {1, 0x70}, {6, 1}}), "");
    EXPECT_EQ(diff(got[5], {{0, 0x0c}, {1, 0x70}, {6, 1}, {11, 0x05}}), "");
}

TEST_F(Dsp, DuringABootTheVoutSetupsJoinTheDefaultListButCscAndGammaGoToTheArea)
{
    static UW def_count, num;
    static std::vector<std::string> mixer_title, csc;
    go([] {
        queues_up();
        ASSERT_EQ(dsp_def_cmd_list_setup(addr(mem().def), 32), 0);
        dsp_cmd_log_all_set(1);
        dsp_def_cfg_set(1);
        UB mix[56] = {};
        ASSERT_EQ(dsp_vout_mixer_setup(mix), 0);
        // Read before the next call logs. The title must be the first of exactly 26 lines, so a
        // line added to or dropped from the mixer's print fails the check.
        mixer_title = tail_lines(26);
        UB rec[40] = {};
        put16(rec + 2, 2);                // csc_type
        // A negative value shows that the parameter is printed as signed.
        put32(rec + 4, UW(-3));           // csc_params[0]
        ASSERT_EQ(dsp_vout_display_csc_setup(rec), 0);
        csc = tail_lines(13);
        ASSERT_EQ(dsp_vout_gamma_setup(rec), 0);
        dsp_def_cfg_set(0);
        // The word at offset 4 of the default list is its command count.
        def_count = dsp_rd32(mem().def + 4);
        num = area_num();
    });
    EXPECT_EQ(def_count, 1u);
    EXPECT_EQ(num, 2u);
    ASSERT_FALSE(mixer_title.empty());
    EXPECT_EQ(mixer_title.front(), "[default_cmd]: dsp_vout_mixer_setup");
    ASSERT_EQ(csc.size(), 13u);
    EXPECT_EQ(csc[0], "Setup Display CSC: ");
    EXPECT_EQ(csc[3], "DSP_LOG: csc_type \t\t= 2");
    EXPECT_EQ(csc[4], "DSP_LOG: dsp_cmd->csc_params[0] \t\t= -3");
}

}  // namespace
