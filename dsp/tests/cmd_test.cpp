// The command table and its log control, the rules of tracing, and the system set-up commands'
// layouts: the expected bytes are written out by hand from the command tables, never taken from
// the layout descriptions the builders use.
#include "dsp/cmd_sys.h"
#include "dsp/idsp_batch.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

TEST_F(Dsp, LookupsFindTheFirstRowAndTheLogFlagsFollowTheRow)
{
    static const dsp_cmd_info *by_code, *none, *by_name;
    static int set_code, set_bad_name, set_name;
    static UB f13, f16;
    static std::string log;
    go([] {
        log_printf("dsp test");
        by_code = dsp_cmd_info_by_code(0x100e);
        none = dsp_cmd_info_by_code(0x123456);
        by_name = dsp_cmd_info_by_name("SYSTEM_FAST_BOOT");
        set_code = dsp_cmd_log_set_by_code(0x100e, 300);
        log = log_tail(1);
        f13 = dsp_cmd_log_flag(13);
        f16 = dsp_cmd_log_flag(16);
        set_bad_name = dsp_cmd_log_set_by_name("system_fast_boot", 1);   // names are case-sensitive
        set_name = dsp_cmd_log_set_by_name("SYSTEM_FAST_BOOT", 1);
    });
    EXPECT_EQ(by_code->log_flag_index, 13u);
    EXPECT_STREQ(by_code->name, "SYSTEM_PARAMETERS_SETUP");
    EXPECT_EQ(none->cmd_code, 0u);
    EXPECT_EQ(none->log_flag_index, 0xffffffffu);
    EXPECT_EQ(by_name->log_flag_index, 16u);
    EXPECT_EQ(set_code, 0);
    EXPECT_EQ(log, "Command Status: SYSTEM_PARAMETERS_SETUP(0x100E): 300\n");
    EXPECT_EQ(f13, 44);   // the low byte of 300
    EXPECT_EQ(f16, 0);
    EXPECT_EQ(set_bad_name, -1);
    EXPECT_EQ(set_name, 0);
}

TEST_F(Dsp, TheStatusListShowsEveryRowForAllAndOnlyMatchingFlagsOtherwise)
{
    static std::vector<std::string> all, enabled_none, enabled_one;
    go([] {
        log_printf("dsp test");
        dsp_cmd_log_show(2);
        all = tail_lines(DSP_CMD_INFO_ROWS + 1);
        log_printf("mark");
        dsp_cmd_log_show(1);
        enabled_none = tail_lines(2);
        dsp_cmd_log_set_by_name("DUMP_VIDEO_HDR_INFO", 1);
        dsp_cmd_log_show(1);
        enabled_one = tail_lines(2);
    });
    ASSERT_EQ(all.size(), size_t(DSP_CMD_INFO_ROWS + 1));
    EXPECT_EQ(all[0], "All Command Name: Current show status");
    EXPECT_EQ(all[1], "INTERRUPT_SETUP                         0x00001001 : 0");
    EXPECT_EQ(all[17], "SYSTEM_FAST_BOOT                        0x0000100E : 0");
    EXPECT_EQ(all[210], "DUMP_VIDEO_HDR_INFO                     0x00002206 : 0");
    EXPECT_EQ(enabled_none, (std::vector<std::string>{"mark", "Enable Command Name: Current show status"}));
    EXPECT_EQ(enabled_one[1], "DUMP_VIDEO_HDR_INFO                     0x00002206 : 1");
}

TEST_F(Dsp, OnlyPostedCommandsAreTracedByTheSwitchOrTheirOwnFlag)
{
    static int before_ready, flagged, unflagged, refused;
    static std::string log_before, log_flagged, log_unflagged, log_refused;
    go([] {
        log_printf("dsp test");
        dsp_cmd_log_all_set(1);
        idsp_cmd_log_all_set(1);
        const UB req[4] = {1, 2, 0, 0};
        before_ready = dsp_interrupt_setup(req);   // the queues are not up: the post fails
        log_before = log_tail(3);
        queues_up();
        dsp_cmd_log_all_set(0);
        idsp_cmd_log_all_set(0);
        dsp_cmd_log_set_by_code(0x1001, 1);
        log_printf("mark");
        flagged = dsp_interrupt_setup(req);
        log_flagged = log_tail(6);
        log_printf("mark");
        unflagged = dsp_hd_echo_setup(1);
        log_unflagged = log_tail(2);
        // A full group refuses the post: not traced even with the switch on.
        dsp_cmd_log_all_set(1);
        ASSERT_EQ(dsp_cmd_tg_begin(), 0);
        for (int i = 0; i < 31; i++) ASSERT_EQ(dsp_hd_echo_setup(i), DSP_POST_GROUP);
        log_printf("mark");
        refused = dsp_hd_echo_setup(1);
        log_refused = log_tail(2);
    });
    EXPECT_EQ(before_ready, -1);
    EXPECT_EQ(log_before.find("DSP_LOG"), std::string::npos) << log_before;
    EXPECT_EQ(flagged, 0);
    EXPECT_EQ(log_flagged, "mark\n# interrupt setup command\nvdsp_isr_count \t\t\t= 0\nDSP_LOG: cmd_code \t\t= 0x1001\n"
                           "DSP_LOG: vin_int \t\t= 0x1\nDSP_LOG: vout_int \t\t= 0x2\n");
    EXPECT_EQ(unflagged, 0);
    EXPECT_EQ(log_unflagged.find("hd echo"), std::string::npos) << log_unflagged;
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(log_refused.find("DSP_LOG"), std::string::npos) << log_refused;
}

TEST_F(Dsp, TheTitlePrefixNamesTheDefaultListOnlyWhileTheSwitchIsOn)
{
    static std::vector<std::string> on, off;
    go([] {
        queues_up();
        ASSERT_EQ(dsp_def_cmd_list_setup(addr(mem().def), 32), 0);
        dsp_cmd_log_all_set(1);
        UB req[12] = {};
        put32(req, 12288000);
        put32(req + 4, 216000000);
        put16(req + 8, 100);
        put16(req + 10, 20);
        dsp_def_cfg_set(1);
        ASSERT_EQ(dsp_system_parameters_setup(req), 0);
        on = tail_lines(6);
        dsp_def_cfg_set(0);
        ASSERT_EQ(dsp_system_parameters_setup(req), 0);
        off = tail_lines(6);
    });
    const std::vector<std::string> body = {"DSP_LOG: cmd_code \t\t= 0x100E", "DSP_LOG: audio_clk_freq \t\t= 12288000",
                                           "DSP_LOG: idsp_freq \t\t= 216000000", "DSP_LOG: sensor_HB_pixel \t\t= 100",
                                           "DSP_LOG: sensor_VB_pixel \t\t= 20"};
    std::vector<std::string> want_on = {"[default_cmd]: system parameter setup"}, want_off = {"# system parameter setup"};
    want_on.insert(want_on.end(), body.begin(), body.end());
    want_off.insert(want_off.end(), body.begin(), body.end());
    EXPECT_EQ(on, want_on);
    EXPECT_EQ(off, want_off);
}

// The system set-up family, byte by byte.
TEST_F(Dsp, SystemSetupCommandsLayOutTheirFieldsAsTheDspReadsThem)
{
    static UB got[6][DSP_CMD_SIZE];
    static UW rate1, rate0;
    static UB mode_after_stream1, mode_after_stream0;
    go([] {
        queues_up();
        // H264_ENCODING_SETUP, channel 2 stream 1, then channel 0 stream 0.
        UB enc[H264_ENC_REQ_SIZE] = {};
        enc[0] = 9;                        // mode in the body: replaced by the request's mode
        enc[1] = 3;                        // M
        enc[2] = 15;                       // N
        put32(enc + 4, 10000000);          // average_bitrate (command byte 8)
        put32(enc + 20, 0xc1234560u);      // bits_fifo_base (command byte 24), an ARM address
        put32(enc + 84, 0xc2000000u);      // bits_fifo_start (command byte 88)
        put32(enc + 68, 41u << 10);        // level_idc, bits 10-17 of command word 72
        enc[100] = 2;                      // mode
        put16(enc + 102, 200);             // VIN frame rate
        put16(enc + 104, 30);              // encoder frame rate
        enc[106] = 2;
        enc[107] = 1;
        ASSERT_EQ(dsp_h264_encoding_setup(enc), 0);
        rate1 = dsp_cmd_globals_get()->setup_bitrate[1];
        mode_after_stream1 = dsp_cmd_globals_get()->enc_mode_stream0;
        enc[106] = 0;
        enc[107] = 0;
        ASSERT_EQ(dsp_h264_encoding_setup(enc), 0);
        rate0 = dsp_cmd_globals_get()->setup_bitrate[0];
        mode_after_stream0 = dsp_cmd_globals_get()->enc_mode_stream0;
        put16(enc + 104, 3);               // encoder frame rate 3 in mode 2: no bit 7
        ASSERT_EQ(dsp_h264_encoding_setup(enc), 0);

        UB dec[80] = {};
        put32(dec, 0xc0400000u);           // bits_fifo_base: a DSP address
        put32(dec + 8, 0xc0500000u);       // fade_in_pic_addr: kept as given
        dec[64] = 0x25;                    // command byte 68: trickplay_fw, trickplay_ff_I, trickplay_fb_I
        dec[76] = 1;                       // ena_dual_dec, command byte 80
        ASSERT_EQ(dsp_h264_decoding_setup(dec), 0);

        UB info[64] = {};
        put32(info + 24, (1u << 0) | (1u << 10));   // enc_no_piv, enc_2560x1080p30_with_dual_vout
        put16(info + 62, 0x1e0);                    // tv_dram_preview_max_height, command byte 66
        ASSERT_EQ(dsp_system_setup_info(info), 0);
        ASSERT_EQ(dsp_reset_operation(), 0);
        for (UW i = 0; i < 6; i++) std::memcpy(got[i], area_cmd(i), DSP_CMD_SIZE);
    });
    const bytes enc_common = {{4, 2},    {5, 3},    {6, 15},  {8, 0x80}, {9, 0x96}, {10, 0x98},
                              {41, 0x48}, {42, 0x9e}, {58, 1}, {73, 0xa4}, {74, 0x40}};
    bytes enc1 = enc_common;
    enc1[0] = 0x02, enc1[1] = 0x10, enc1[3] = 0x42;   // channel 2 in bits 24-29, stream 1 in bits 30-31
    bytes enc0 = enc_common;
    enc0[0] = 0x02, enc0[1] = 0x10;
    enc0[24] = 0x60, enc0[25] = 0x45, enc0[26] = 0x23, enc0[27] = 0x01;
    enc0[91] = 0x02;
    bytes enc0_fr3 = enc0;
    enc0_fr3[42] = 0x03;
    const bytes dec = {{0, 0x04}, {1, 0x10}, {6, 0x40}, {14, 0x50}, {15, 0xc0}, {68, 0x25}, {80, 1}};
    const bytes info = {{0, 0x0b}, {1, 0x10}, {28, 0x01}, {29, 0x04}, {66, 0xe0}, {67, 0x01}};
    const bytes reset = {{0, 0x06}, {1, 0x10}};
    EXPECT_EQ(diff(got[0], enc1), "");
    EXPECT_EQ(diff(got[1], enc0), "");
    EXPECT_EQ(diff(got[2], enc0_fr3), "");
    EXPECT_EQ(diff(got[3], dec), "");
    EXPECT_EQ(diff(got[4], info), "");
    EXPECT_EQ(diff(got[5], reset), "");
    EXPECT_EQ(rate1, 10000000u);
    EXPECT_EQ(mode_after_stream1, 0);   // stream 1 leaves stream 0's mode alone
    EXPECT_EQ(rate0, 10000000u);
    EXPECT_EQ(mode_after_stream0, 2);
}

TEST_F(Dsp, TheSmallSetupsCarryTheirArgumentAndTheRightRoad)
{
    static UB got[5][DSP_CMD_SIZE];
    static UW def_count;
    static int empty;
    go([] {
        queues_up();
        ASSERT_EQ(dsp_def_cmd_list_setup(addr(mem().def), 32), 0);
        dsp_def_cfg_set(1);
        UB req[40] = {};
        put32(req, 0xd0000040u);           // JPEG decode bits_fifo_base, masked
        put32(req + 36, 0x00123456u);      // capture_buffer_size, command byte 40
        ASSERT_EQ(dsp_jpeg_decoding_setup(req), 0);   // group-only: the area even now
        ASSERT_EQ(dsp_video_output_restart(1), 0);    // these four: the default list
        ASSERT_EQ(dsp_chip_selection(), 0);
        ASSERT_EQ(dsp_hd_echo_setup(0x101), 0);
        ASSERT_EQ(dsp_eis_switchvout_during_encode(1), 0);
        dsp_def_cfg_set(0);
        empty = dsp_empty_builder();
        def_count = dsp_rd32(mem().def + 4);
        std::memcpy(got[0], area_cmd(0), DSP_CMD_SIZE);
        for (UW i = 0; i < 4; i++) std::memcpy(got[1 + i], mem().def + 8 + i * DSP_CMD_SIZE, DSP_CMD_SIZE);
    });
    EXPECT_EQ(diff(got[0], {{0, 0x05}, {1, 0x10}, {4, 0x40}, {7, 0x10}, {40, 0x56}, {41, 0x34}, {42, 0x12}}), "");
    EXPECT_EQ(diff(got[1], {{0, 0x07}, {1, 0x10}, {4, 1}}), "");
    EXPECT_EQ(diff(got[2], {{0, 0x09}, {1, 0x10}, {4, 3}}), "");
    EXPECT_EQ(diff(got[3], {{0, 0x0a}, {1, 0x10}, {4, 0x01}}), "");
    EXPECT_EQ(diff(got[4], {{0, 0x0c}, {1, 0x10}, {4, 1}}), "");
    EXPECT_EQ(def_count, 4u);
    EXPECT_EQ(empty, -1);
}

}  // namespace

TEST_F(Dsp, TheBatchRoadTakesThemeZeroToTheDefaultOrGroupRoadAndOtherThemesIntoTheirGroup)
{
    static int theme0_def, theme0, theme10;
    static UW def_count, num, grp_code;
    static std::string traced;
    static constexpr dsp_field f[] = {fld32("enable", 4)};
    static const dsp_cmd_layout l = {0x93007, 63, dsp_road::idsp_batch, true, 4, "luma sharpening", f, 1, nullptr};
    go([] {
        queues_up();
        ASSERT_EQ(idsp_batch_init(), 0);
        ASSERT_EQ(dsp_def_cmd_list_setup(addr(mem().def), 32), 0);
        idsp_cmd_log_all_set(1);
        dsp_cmd c;
        const UB body[4] = {1};
        dsp_cmd_build(l, body, l.code, &c);
        dsp_def_cfg_set(1);
        theme0_def = dsp_cmd_send_batch(l, &c, 0x00000000u);
        dsp_def_cfg_set(0);
        theme0 = dsp_cmd_send_batch(l, &c, 0x00010200u);   // path and stage mean nothing for theme 0
        theme10 = dsp_cmd_send_batch(l, &c, 0x0a010100u);   // channel 1's initialisation stage
        traced = log_tail(3);
        def_count = dsp_rd32(mem().def + 4);
        num = area_num();
        grp_code = dsp_rd32(reinterpret_cast<const void *>(uintptr_t(idsp_batch_area_get()->chan.grp[2].buf)));
    });
    EXPECT_EQ(theme0_def, 0);
    EXPECT_EQ(def_count, 1u);
    EXPECT_EQ(theme0, 0);
    EXPECT_EQ(num, 1u);
    EXPECT_EQ(theme10, 0);
    EXPECT_EQ(grp_code, 0x93007u);
    EXPECT_EQ(traced, "luma sharpening\nDSP_LOG: cmd_code \t\t= 0x93007\nDSP_LOG: enable \t\t= 0x1\n");
}

