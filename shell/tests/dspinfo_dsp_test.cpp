// "t dspinfo" and "t vout" against the DSP driver's queues: a raw command and the gamma set-up
// as they land in the command area, the driver message mode held for a number of VCAP events
// and put back, the DSP layer's printers (message ring, preprocessing, video plane) and the words it has no switch for.
#include <gtest/gtest.h>

#include "dev_tests.h"
#include "drv_tests.h"
#include "dsp/drvmsg.h"
#include "dsp/iav_msg.h"
#include "dsp/vout_setup.h"
#include "dsp/sync.h"
#include "dsp_fixture.h"
#include "shell_capture.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace {

using namespace dsptest;
using shelltest::g_out;

// Runs the dspinfo and vout commands against the DSP driver's queues and checks the command bytes
// they queue, the message modes they change and the text they print. Each test passes its body to
// go and keeps what it needs in statics, so that results can be checked after the run, when the
// log is read too. The queues have to be up before a command is sent or the message ring is read.
// g_out holds just the latest command's output, while the DSP layer's printers write to the log.
int t(zelqsh_cmd_fn fn, const std::string &line) { return shelltest::run_captured(fn, line); }

TEST_F(Dsp, RawCommandFillsThirtyTwoWordsAndGammaSendsItsCurve) {
    // Copies of the queued commands, taken inside the run because the command area belongs to it.
    static UB raw[DSP_CMD_SIZE], zero_gamma[DSP_CMD_SIZE], ident_gamma[DSP_CMD_SIZE];
    static std::vector<UW> zero_table, ident_table;
    static int rc_raw, rc_long;
    static std::string printed;
    go([] {
        queues_up();
        util_startup_done_set();
        rc_raw = t(test_dspinfo, "dspinfo cmd 0x7001 2");
        printed = g_out;
        std::memcpy(raw, area_cmd(0), DSP_CMD_SIZE);
        std::string line = "dspinfo cmd";
        // Builds a line with one word more than a command holds.
        for (int i = 0; i < 33; i++) line += " 1";
        rc_long = t(test_dspinfo, line);   // 33 words: one too many
        // The count is still 1, so the line that was too long queued nothing. This also fixes the
        // slots used below: the two gamma commands land in 1 and 2.
        EXPECT_EQ(area_num(), 1u);
        EXPECT_EQ(t(test_vout, "vout gamma 0 1 2 0"), 0);
        std::memcpy(zero_gamma, area_cmd(1), DSP_CMD_SIZE);
        const auto table = [](const UB *cmd) {
            // Byte 8 of the command holds the table's address as the DSP sees it, which has to be
            // turned into an ARM address before it is read here. An address of 0 gives an empty
            // vector, which the size checks after the run report without a read through null.
            const UW a = dsp_arm_addr(dsp_rd32(cmd + 8));
            std::vector<UW> v;
            for (UW i = 0; a && i < 768; i++) v.push_back(dsp_rd32(reinterpret_cast<const UB *>(uintptr_t(a)) + 4 * i));
            return v;
        };
        // The table is copied before the next gamma command, which may fill the same memory.
        zero_table = table(zero_gamma);
        EXPECT_EQ(t(test_vout, "vout gamma 1 1 0 0"), 0);
        std::memcpy(ident_gamma, area_cmd(2), DSP_CMD_SIZE);
        ident_table = table(ident_gamma);
        EXPECT_EQ(t(test_vout, "vout nosuch"), -1);
        EXPECT_EQ(g_out.rfind("Usage: vout \n\t\t gamma [chan](0/1)", 0), 0u) << g_out;
        EXPECT_EQ(t(test_vout, "vout lcd"), 0);
        EXPECT_EQ(g_out, "Usage: t vout lcd \n\t\t shutdown \n\t\t config_dev [mode] \n\t\t flip [rev] \n");
    });
    EXPECT_EQ(rc_raw, 0);
    EXPECT_EQ(rc_long, -1);
    // The bytes listed are the ones that are not zero: 0x7001 is stored low byte first as 01 70,
    // and the second word starts at byte 4. The words not given on the line have to be zero.
    EXPECT_EQ(diff(raw, {{0, 0x01}, {1, 0x70}, {4, 2}}), "");
    EXPECT_EQ(printed.rfind("cmd_u32_param[0] = 0x7001\ncmd_u32_param[1] = 0x2\ncmd_u32_param[2] = 0x0\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("cmd_u32_param[31] = 0x0\n"), std::string::npos);
    // The gamma request: code, output, enable, the table given; all zero for mode 2, i for mode 0.
    EXPECT_EQ(dsp_rd32(zero_gamma) & 0xffff, dsp_wire::vout_gamma_setup::code);
    EXPECT_EQ(zero_gamma[6], 1);
    EXPECT_EQ(zero_gamma[7], 1);
    ASSERT_EQ(zero_table.size(), 768u);
    EXPECT_EQ(zero_table, std::vector<UW>(768, 0));
    EXPECT_EQ(ident_gamma[4], 1);
    ASSERT_EQ(ident_table.size(), 768u);
    // The 768 entries are three runs of 256, so the identity curve starts again from 0 at entries
    // 256 and 512.
    for (UW i = 0; i < 768; i++) EXPECT_EQ(ident_table[i], i % 256) << i;
}

TEST_F(Dsp, DrvmsgShowHoldsItsModeForTheVcapEventsAndPutsItBack) {
    static UW before, during, after, log_now;
    static int rc, rc_wait;
    go([this] {
        queues_up();
        util_startup_done_set();
        ASSERT_EQ(dsp_sync_init(), 0);
        set_dsp_operation_mode(DSP_MODE_ENCODE);   // the waits answer -1 in the unknown mode
        before = get_dsp_drvmsg_mode(2);
        // The command blocks until its events arrive, so the task that signals them has to be
        // started before it. The first delay lets the command set its mode and start waiting;
        // during is then read ahead of the first signal. Two signals match the 2 on the command
        // line.
        spawn(5, [] {
            dly_tsk(30);
            during = get_dsp_drvmsg_mode(2);
            for (int i = 0; i < 2; i++) {
                sync_signal_vcap();
                dly_tsk(30);
            }
        });
        // Two events with mode 1. A return shows that the wait ended, and after shows that the
        // former mode is back.
        rc = t(test_dspinfo, "dspinfo drvmsg show 2 1");
        after = get_dsp_drvmsg_mode(2);
        EXPECT_EQ(t(test_dspinfo, "dspinfo drvmsg log 0 0x5"), 0);   // no events: the mode stays
        log_now = get_dsp_drvmsg_mode(1);
        rc_wait = t(test_dspinfo, "dspinfo waitvdsp 1 50");          // nobody signals: time-out
        // The output checked after the loop is that of pcdump, the last one run.
        for (const char *w : {"dspinfo bschk on", "dspinfo pcdump"})
            EXPECT_EQ(t(test_dspinfo, w), -1) << w;
        EXPECT_EQ(g_out, "ERR: dump_dsp_debug_info() do not support this chip yet\n");
        EXPECT_EQ(t(test_dspinfo, "dspinfo brate 7"), -1);
        EXPECT_EQ(g_out, "stream_type not support\n");
        EXPECT_EQ(t(test_dspinfo, "dspinfo brate all on"), 0);
        EXPECT_EQ(t(test_dspinfo, "dspinfo brate 1 show"), 0);
        EXPECT_EQ(t(test_dspinfo, "dspinfo vid_enc"), 0);
        EXPECT_EQ(t(test_dspinfo, "dspinfo"), -1);
        EXPECT_EQ(g_out.rfind("Usage: t dspinfo\n DSP Information ---", 0), 0u) << g_out;
        EXPECT_NE(g_out.find(" IAV Information ---"), std::string::npos);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(during, 1u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(log_now, 5u);
    EXPECT_EQ(rc_wait, -1);
    const std::string log = log_tail(400);
    EXPECT_NE(log.find("stream:1 frames:0 size:0"), std::string::npos) << log;
}

// The DSP-layer printers: the message ring with its newest message (the ring wrapped: slot 3) and
// that message's decode state, the video preprocessing sizes, an output's video plane (nothing
// set up: only the message, and -1); the VDSP and debug trace switches.
TEST_F(Dsp, PrintersShowTheMessageRingThePreprocessingAndTheVideoPlaneAndTwoSwitches) {
    static int rc_none, rc_msg, rc_proc, rc_vout, rc_bad;
    go([] {
        log_printf("dsp test");
        util_startup_done_set();
        // Run before queues_up on purpose: without a ring the printer has to say so and answer -1.
        rc_none = t(test_dspinfo, "dspinfo dsp_msg");
        queues_up();
        // The ring after a wrap: slots 0 to 3 hold time codes 10 to 13 and slots 4 to 7 the older
        // 6 to 9. The newest is 13 in slot 3, so a printer that simply took the last slot would be
        // caught.
        const UW codes[8] = {10, 11, 12, 13, 6, 7, 8, 9};
        for (UW i = 0; i < 8; i++) {
            UB *m = mem().ring + i * DSP_MSG_SLOT_SIZE;
            dsp_wr32(m + DSP_MSG_OP_MODE, DSP_OP_DECODE);
            dsp_wr32(m + DSP_MSG_TIMECODE, codes[i]);
            // Slot 3 alone has an echoed command, a count and a decode state, so these values in
            // the output prove which slot they were read from.
            dsp_wr32(m + DSP_MSG_CMD_ECHO, i == 3 ? 0x3004u : 0);
            dsp_wr32(m + DSP_MSG_NUM_CMDS, i == 3 ? 1 : 0);
            m[DSP_MSG_DEC_STATE] = i == 3 ? 1 : 0;
        }
        rc_msg = t(test_dspinfo, "dspinfo dsp_msg");
        // In pairs of width and height: capture, encode, preview A, preview B. All four differ, so
        // a mix-up shows in the printed line.
        const iav_preproc_info sizes = {1920, 1080, 1920, 1088, 960, 240, 720, 480};
        iav_set_preproc_info(&sizes);
        rc_proc = t(test_dspinfo, "dspinfo vid_proc");
        ASSERT_EQ(dsp_vout_set_video_win(1, 0, 1, 8, 16, 704, 448), 0);
        rc_vout = t(test_dspinfo, "dspinfo vout1_info");
        rc_bad = t(test_dspinfo, "dspinfo vout2_info");
        // The two debug switches: one show-mode category each, the others kept.
        const UW show = get_dsp_drvmsg_mode(2), isr = 1u << (IAV_ISR - 1), dbg = 1u << (IAV_DBG - 1);
        EXPECT_EQ(t(test_dspinfo, "dspinfo vdsp on"), 0);
        EXPECT_EQ(get_dsp_drvmsg_mode(2), show | isr);
        EXPECT_EQ(t(test_dspinfo, "dspinfo dbg on"), 0);
        EXPECT_EQ(get_dsp_drvmsg_mode(2), show | isr | dbg);
        EXPECT_EQ(t(test_dspinfo, "dspinfo vdsp off"), 0);
        EXPECT_EQ(t(test_dspinfo, "dspinfo dbg off"), 0);
        // With both switches off their bits are clear and the other categories are as they were.
        EXPECT_EQ(get_dsp_drvmsg_mode(2), show & ~(isr | dbg));
        EXPECT_EQ(t(test_dspinfo, "dspinfo vdsp maybe"), -1);
        EXPECT_EQ(g_out.rfind("Usage: t dspinfo\n", 0), 0u) << g_out;
    });
    EXPECT_EQ(rc_none, -1);
    EXPECT_EQ(rc_msg, 0);
    EXPECT_EQ(rc_proc, 0);
    EXPECT_EQ(rc_vout, 0);
    EXPECT_EQ(rc_bad, -1);
    const std::string log = log_tail(400);
    // The star marks the newest slot. Its neighbours 2 and 4 are checked as well, to show both
    // sides of the wrap: time code 12 before it and the oldest, 6, after it.
    for (const char *l : {"DSP message ring is not set up",
                          "8 slots of 256 bytes, next read slot 0, newest message in slot 3",
                          "  slot 2: op_mode 1 (DECODE_MODE), timecode 12, cmd_echo 0x00000000, num_cmds 0",
                          "* slot 3: op_mode 1 (DECODE_MODE), timecode 13, cmd_echo 0x00003004, num_cmds 1",
                          "  slot 4: op_mode 1 (DECODE_MODE), timecode 6,",
                          "decode state 1 (DEC_RUN_STATE)",
                          "video preprocessing: capture 1920x1080, encode 1920x1088, preview A 960x240, preview B 720x480",
                          "vout1 (TV): video window 8,16 704x448 (0x0: the whole mixer), flip 0, rotate 1"})
        EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
}

}  // namespace
