// The edit-mode and remaining set-up commands: hand-written layouts, the refused edit operation
// and generic command, signed traces, and the fast boot's own log flag.
#include "dsp/cmd_edit.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

TEST_F(Dsp, EditAndOtherCommandsLayOutTheirFieldsAsTheDspReadsThem)
{
    static UB got[6][DSP_CMD_SIZE];
    static int op3;
    static UW num;
    go([] {
        queues_up();
        UB op[44] = {};
        put32(op, 1);
        // Converted, these become 0x01000000 + i at command bytes 8 to 23: the low byte tells
        // which address it is, the top byte whether it was converted.
        for (UW i = 0; i < 4; i++) put32(op + 4 + 4 * i, 0xc1000000u + i);   // four ARM addresses
        put16(op + 42, 0x2d0);                                             // output_channel_pitch
        ASSERT_EQ(dsp_edit_operation(op), 0);
        put32(op, 2);                   // the same bytes as a one-picture operation
        // Bytes 19 and 23 must still be 0xc1 in this command, which holds only if the first call
        // did not write its converted addresses back into op.
        ASSERT_EQ(dsp_edit_operation(op), 0);
        put32(op, 3);
        op3 = dsp_edit_operation(op);
        // Counted before anything else is posted: the refused operation adds no command, so the
        // source set-up below becomes command 2.
        num = area_num();
        UB src[16] = {};
        put16(src, 1920);
        // 200 is 1 x 128 + 72; this field carries only the part above the low seven bits, which is
        // 1.
        src[13] = 200 >> 7;             // main_out_frame_rate_ext, command byte 17
        ASSERT_EQ(dsp_edit_mode_h264_src_setup(src), 0);
        ASSERT_EQ(dsp_debug_level_setup(0x105, 2, 0xf0), 0);   // bytes: the low 8 bits
        // Two effects of 56 bytes each. A field of effect 1 lies at 56 plus its own offset, and 4
        // further on in the command: 56 + 2 + 4 = 62 for matrix_values_start[1].
        UB rgb[112] = {};
        put16(rgb + 56 + 2, 0x123);     // effect 1, matrix_values_start[1]
        put32(rgb + 56 + 48, 90000);    // effect 1, start_pts, command byte 108
        ASSERT_EQ(dsp_rgb_to_yuv_adv_setup(rgb), 0);
        ASSERT_EQ(dsp_system_fast_boot(), 0);
        for (UW i = 0; i < 2; i++) std::memcpy(got[i], area_cmd(i), DSP_CMD_SIZE);
        for (UW i = 2; i < 6; i++) std::memcpy(got[i], area_cmd(i), DSP_CMD_SIZE);
    });
    EXPECT_EQ(diff(got[0], {{0, 0x04}, {1, 0x80}, {4, 1}, {8, 0}, {11, 0x01}, {12, 1}, {15, 0x01}, {16, 2}, {19, 0x01},
                            {20, 3}, {23, 0x01}, {46, 0xd0}, {47, 0x02}}),
              "");
    // Operation 2 converts only its two source addresses.
    EXPECT_EQ(diff(got[1], {{0, 0x04}, {1, 0x80}, {4, 2}, {11, 0x01}, {12, 1}, {15, 0x01}, {16, 2}, {19, 0xc1},
                            {20, 3}, {23, 0xc1}, {46, 0xd0}, {47, 0x02}}),
              "");
    EXPECT_EQ(op3, -1);
    EXPECT_EQ(num, 2u);
    EXPECT_EQ(diff(got[2], {{0, 0x02}, {1, 0x80}, {4, 0x80}, {5, 0x07}, {17, 1}}), "");
    EXPECT_EQ(diff(got[3], {{0, 0x0d}, {1, 0x10}, {4, 0x05}, {5, 2}, {6, 0xf0}}), "");
    // 90000 is 0x00015f90, so bytes 108 to 110 read 0x90, 0x5f and 0x01.
    EXPECT_EQ(diff(got[4], {{0, 0x0c}, {1, 0x20}, {2, 0x09}, {62, 0x23}, {63, 0x01}, {108, 0x90}, {109, 0x5f}, {110, 0x01}}),
              "");
    EXPECT_EQ(diff(got[5], {{0, 0x0e}, {1, 0x10}}), "");
}

TEST_F(Dsp, TheGenericCommandSendsAtMostThirtyOneParametersAndTracesOnlyUnderTheSwitch)
{
    static int zero, full, over;
    static UW num;
    static UB last[DSP_CMD_SIZE];
    static std::string trace0, trace_flag;
    go([] {
        queues_up();
        UW words[40];
        for (UW i = 0; i < 40; i++) words[i] = 0x100 + i;
        // Word 0 is the command code, and the count passed to the calls below does not include it.
        words[0] = 0x1009;
        dsp_cmd_log_all_set(1);
        // The marker bounds the trace: the three-line tail starts with it only if the call logged
        // exactly two lines, the title and the code.
        log_printf("mark");
        zero = dsp_set_generic_cmd(words, 0);
        trace0 = log_tail(3);
        // The code and 31 parameters fill all 32 words of the command. The last one, 0x100 + 31 =
        // 0x11f, sits at byte 124; a 32nd parameter would start at byte 128, past the end.
        full = dsp_set_generic_cmd(words, 31);
        std::memcpy(last, area_cmd(1), DSP_CMD_SIZE);
        over = dsp_set_generic_cmd(words, 32);
        num = area_num();
        dsp_cmd_log_all_set(0);
        dsp_cmd_log_set_by_code(0x1009, 1);   // CHIP_SELECTION's flag does not trace a generic command
        log_printf("mark");
        ASSERT_EQ(dsp_set_generic_cmd(words, 1), 0);
        // One line is enough here: had the command traced anything, the marker would no longer be
        // the newest line.
        trace_flag = log_tail(1);
    });
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(trace0, "mark\n# set generic command\nDSP_LOG: cmd_code \t\t= 0x1009\n");
    EXPECT_EQ(full, 0);
    EXPECT_EQ(dsp_rd32(last + 124), 0x11fu);
    EXPECT_EQ(over, -1);
    EXPECT_EQ(num, 2u);
    EXPECT_EQ(trace_flag, "mark\n");
}

TEST_F(Dsp, SignedFieldsTraceAsSignedAndTheFastBootKeepsItsOwnFlag)
{
    static std::vector<std::string> act, boot;
    static std::string params_untraced, stop_log;
    static UW seq_before, seq_after;
    go([] {
        queues_up();
        UB win[16] = {};
        // A trace that took the field as unsigned would show 0xFFFFFFF4 instead of -12.
        put32(win, UW(-12));
        put32(win + 8, 7);      // x_frm_mv, command byte 12
        dsp_cmd_log_all_set(1);
        ASSERT_EQ(dsp_set_act_win_center(win), 0);
        act = tail_lines(6);
        dsp_cmd_log_all_set(0);
        // The switch for all commands is off again, so the two lines read below can come only from
        // this command's own flag.
        dsp_cmd_log_set_by_name("SYSTEM_FAST_BOOT", 1);
        ASSERT_EQ(dsp_system_fast_boot(), 0);
        boot = tail_lines(2);
        seq_before = area_seq();
        dsp_assert_stop(0, 2);
        // The area's sequence must move on by exactly one even though the log line calls the stop
        // unknown.
        seq_after = area_seq();
        stop_log = log_tail(1);
    });
    // Comparing the whole list also fixes the order and the format: the code in hex, the four
    // fields in signed decimal.
    EXPECT_EQ(act, (std::vector<std::string>{"# dsp set act win center", "DSP_LOG: cmd_code \t\t= 0x2128",
                                             "DSP_LOG: x_offset \t\t= -12", "DSP_LOG: y_offset \t\t= 0",
                                             "DSP_LOG: x_frm_mv \t\t= 7", "DSP_LOG: y_frm_mv \t\t= 0"}));
    EXPECT_EQ(boot, (std::vector<std::string>{"system fast boot command", "DSP_LOG: cmd_code \t\t= 0x100E"}));
    EXPECT_EQ(seq_after, seq_before + 1);
    EXPECT_EQ(stop_log, "Assert: stop unknow\n");
}

}  // namespace
