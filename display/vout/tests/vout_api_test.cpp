// The video-output API on the DSP driver's command queues: the set-up at a boot in each mode,
// the update pass (its twelve-command limit, its bit order, a posting failure, the held OSD),
// reset and restart, and the dominant output's command period.
#include <gtest/gtest.h>

#include <iterator>

#include "dsp/cmdq.h"
#include "dsp/dsp.h"
#include "dsp/sync.h"
#include "dsp/vout_setup.h"
#include "dsp_fixture.h"
#include "vout/vout.h"
#include "vout/vout_hw.h"
#include "vout/vout_set.h"

using namespace dsptest;

namespace {

constexpr UW MIXER = 0x7001, VIDEO = 0x7002, OSD = 0x7004, OSD_BUF = 0x7005, CLUT = 0x7006, DISPLAY = 0x7007,
             DVE = 0x7008, RESET = 0x7009, CSC = 0x700a, DIGITAL = 0x700b;

// An output described by the display layer: a mixer of w x h, its image given by a restart.
void describe(int v, UW w, UW h)
{
    ASSERT_EQ(dsp_vout_rec_put(v, MIXER, "act_win_width", w), 0);
    ASSERT_EQ(dsp_vout_rec_put(v, MIXER, "act_win_height", h), 0);
    ASSERT_EQ(dsp_vout_rec_put(v, MIXER, "vout_id", UW(v)), 0);
    for (UW code : {VIDEO, OSD, OSD_BUF, CSC, DIGITAL}) ASSERT_EQ(dsp_vout_rec_put(v, code, "vout_id", UW(v)), 0);
}

// The commands in the area from index `from` on: code and vout id of each.
std::vector<std::pair<UW, UW>> area_from(UW from = 0)
{
    std::vector<std::pair<UW, UW>> v;
    for (UW i = from; i < area_num(); i++) v.push_back({area_word(i, 0), area_word(i, 1) & 0xffff});
    return v;
}

using cmds = std::vector<std::pair<UW, UW>>;

struct boot_case {
    int boot_mode;     // what the boot passes
    int dsp_mode;      // what the DSP is in when the set-up runs
    UW src;            // the video source chosen
    cmds sent;
    UW upd0;           // vout 0's marks after the set-up
};

const boot_case boot_cases[] = {
        {0, DSP_MODE_UNKNOWN, 2, {{RESET, 0}, {MIXER, 0}, {VIDEO, 0}, {DISPLAY, 0}}, 0},
        {1, DSP_MODE_UNKNOWN, 3, {{RESET, 0}, {MIXER, 0}, {VIDEO, 0}, {DISPLAY, 0}}, 0},
        {2, DSP_MODE_UNKNOWN, 3, {{RESET, 0}, {MIXER, 0}, {VIDEO, 0}, {DISPLAY, 0}}, 0},
        {1, DSP_MODE_DECODE, 3, {{RESET, 0}, {DISPLAY, 0}}, 0x03},
        {0, DSP_MODE_ENCODE, 2, {{RESET, 0}, {DISPLAY, 0}}, 0x03},
};

class VoutBoot : public Dsp, public ::testing::WithParamInterface<boot_case> {};

TEST_P(VoutBoot, SendsResetMixerVideoDisplayAndSkipsAnUnusedOutput)
{
    const boot_case &c = GetParam();
    {
        static boot_case now;
        static cmds got, again;
        static UW src, upd0, delay, image_word, flg;
        now = c;
        go([] {
            queues_up();
            dsp_set_vout_init();
            describe(0, 320, 240);   // vout 1 stays at size 0
            ASSERT_EQ(vout_hw_write(VOUT_HW_BLOCK0 + VOUT_REG_FRAME_SIZE, 0x01ab00cdu), 0);
            ASSERT_EQ(dsp_set_vout_restart(0), 0);   // nothing issued yet: only the records
            if (now.dsp_mode != DSP_MODE_UNKNOWN) set_dsp_operation_mode(now.dsp_mode);
            set_vout_init_flg(0);
            ASSERT_EQ(dsp_set_vout_setup(now.boot_mode, 0), 0);
            ASSERT_EQ(dsp_set_vout_setup(now.boot_mode, 1), 0);
            got = area_from();
            flg = get_vout_init_flg();
            ASSERT_EQ(dsp_set_vout_setup(now.boot_mode, 0), 0);   // both issued: nothing more
            again = area_from(UW(got.size()));
            src = dsp_vout_rec_get(0, VIDEO, "src");
            upd0 = dsp_vout_upd_flags(0);
            for (UW i = 0; i < area_num(); i++)
                if (area_word(i) == DISPLAY) {
                    delay = area_word(i, 1) >> 16;
                    const UW addr = area_word(i, 2);
                    image_word = addr ? dsp_rd32(reinterpret_cast<const UB *>(uintptr_t(addr)) + 8) : 0;
                }
        });
        EXPECT_EQ(got, c.sent) << c.boot_mode << "/" << c.dsp_mode;
        EXPECT_TRUE(again.empty());
        EXPECT_EQ(flg, 3u);
        EXPECT_EQ(src, c.src);
        EXPECT_EQ(upd0, c.upd0);
        EXPECT_EQ(delay, 80u);
        EXPECT_EQ(image_word, 0x01ab00cdu);   // the image the restart copied, from its address
    }
}
INSTANTIATE_TEST_SUITE_P(Modes, VoutBoot, ::testing::ValuesIn(boot_cases));

TEST_F(Dsp, BootSendsThePendingDveImageAndTheOsdAndClutFollowInTheNextPassAfterBootDone)
{
    static cmds boot, pass;
    go([] {
        queues_up();
        dsp_set_vout_init();
        describe(1, 720, 480);
        vout_hw_get_reg_ops()->write_dve(1, 5, 0x1234);
        vout_hw_get_reg_ops()->write_dve(0, 5, 0x1234);   // vout 0 has no TV encoder: ignored
        ASSERT_EQ(dsp_set_vout_restart(1), 0);
        ASSERT_EQ(dsp_vout_rec_put(1, OSD, "en", 1), 0);
        set_vout_init_flg(0);
        dsp_set_vout_setup(0, 0);
        dsp_set_vout_setup(0, 1);
        boot = area_from();
        dsp_vout_mark_update();
        dsp_vout_fill_def_cmds();
        pass = area_from(UW(boot.size()));
        EXPECT_EQ(dsp_vout_dve_image(0)[5], 0u);
    });
    EXPECT_EQ(boot, (cmds{{RESET, 1}, {MIXER, 1}, {VIDEO, 1}, {DISPLAY, 1}, {DVE, 1}}));
    EXPECT_EQ(pass, (cmds{{OSD, 1}, {CLUT, 1}}));
}

// Both outputs set up, every mark pending.
void all_pending()
{
    dsp_set_vout_init();
    describe(0, 320, 240);
    describe(1, 720, 480);
    set_vout_init_flg(3);
    for (int v = 0; v < 2; v++) dsp_vout_set_upd(v, 0xef);
}

TEST_F(Dsp, FourteenPendingCommandsLeaveAsTwelveAndTwoInBitOrder)
{
    static cmds first, second;
    static UW left0, left1;
    go([] {
        queues_up();
        all_pending();
        dsp_vout_fill_def_cmds();
        first = area_from();
        left0 = dsp_vout_upd_flags(0);
        left1 = dsp_vout_upd_flags(1);
        dsp_vout_fill_def_cmds();
        second = area_from(UW(first.size()));
    });
    EXPECT_EQ(first, (cmds{{MIXER, 0}, {VIDEO, 0}, {OSD, 0}, {OSD_BUF, 0}, {CLUT, 0}, {CSC, 0}, {DIGITAL, 0},
                           {MIXER, 1}, {VIDEO, 1}, {OSD, 1}, {OSD_BUF, 1}, {CLUT, 1}}));
    EXPECT_EQ(left0, 0u);
    EXPECT_EQ(left1, 0xc0u);
    EXPECT_EQ(second, (cmds{{CSC, 1}, {DIGITAL, 1}}));
}

TEST_F(Dsp, APostingFailureStopsThePassAndTheRestFollowInOrderNextTime)
{
    static cmds next;
    static UW left0, left1;
    go([] {
        queues_up(true);   // held: everything waits in the temporary ring of 31
        all_pending();
        for (int i = 0; i < 29; i++) {
            const dsp_cmd filler = cmd(0x1234, UW(i));
            ASSERT_GE(dsp_post_cmd(0, &filler, 0), 0);
        }
        dsp_vout_fill_def_cmds();   // two fit, the third is refused
        left0 = dsp_vout_upd_flags(0);
        left1 = dsp_vout_upd_flags(1);
        ASSERT_EQ(copy_tmp_to_cmd_area(0), 31);
        dsp_wr32(mem().area + DSP_CMD_AREA_NUM_CMDS, 0);   // the DSP took them
        dsp_vout_fill_def_cmds();
        ASSERT_EQ(copy_tmp_to_cmd_area(0), 12);
        next = area_from();
    });
    EXPECT_EQ(left0, 0xecu);
    EXPECT_EQ(left1, 0xefu);
    EXPECT_EQ(next, (cmds{{OSD, 0}, {OSD_BUF, 0}, {CLUT, 0}, {CSC, 0}, {DIGITAL, 0}, {MIXER, 1}, {VIDEO, 1},
                          {OSD, 1}, {OSD_BUF, 1}, {CLUT, 1}, {CSC, 1}, {DIGITAL, 1}}));
}

TEST_F(Dsp, HeldOsdChangesLeaveAsOneOsdSetupWhenReleased)
{
    static cmds held, released;
    static UW x, w;
    go([] {
        queues_up();
        dsp_set_vout_init();
        describe(0, 320, 240);
        set_vout_init_flg(1);
        dsp_vout_osd_ctrl(0, 0);
        for (int i = 1; i <= 5; i++) {
            dsp_vout_rec_put(0, OSD, "win_offset_x", UW(i));
            dsp_vout_rec_put(0, OSD, "win_width", UW(100 + i));
            dsp_vout_set_upd(0, VOUT_UPD_OSD_BIT);
            dsp_vout_fill_def_cmds();
        }
        held = area_from();
        dsp_vout_osd_ctrl(0, 1);
        dsp_vout_fill_def_cmds();
        dsp_vout_fill_def_cmds();
        released = area_from();
        for (UW i = 0; i < area_num(); i++)
            if (area_word(i) == OSD) {
                x = area_word(i, 3) & 0xffff;
                w = area_word(i, 4) & 0xffff;
            }
    });
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(released, (cmds{{OSD, 0}}));
    EXPECT_EQ(x, 5u);
    EXPECT_EQ(w, 105u);
}

TEST_F(Dsp, ResetClearsTheRecordsAndRestartOfAnUnusedOutputNeverWaits)
{
    static cmds got;
    static UW width, active_ms;
    go([] {
        queues_up();
        dsp_set_vout_init();
        describe(0, 320, 240);
        set_vout_init_flg(3);
        set_dsp_operation_mode(DSP_MODE_DECODE);
        ASSERT_EQ(dsp_set_vout_reset(0), 0);
        ASSERT_EQ(dsp_set_vout_reset(0), 0);   // already in reset: nothing
        width = dsp_vout_rec_get(0, MIXER, "act_win_width");
        SYSTIM t0, t1;
        get_tim(&t0);
        ASSERT_EQ(dsp_set_vout_restart(0), 0);
        get_tim(&t1);
        active_ms = t1.ltime - t0.ltime;
        got = area_from();
    });
    EXPECT_EQ(got, (cmds{{RESET, 0}, {DISPLAY, 0}}));
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(active_ms, 0u);
}

TEST_F(Dsp, RestartOfAUsedOutputWaitsForItsPendingMarksAndGoesOnAfterTheTimeOut)
{
    static UW took;
    static std::string log;
    static cmds got;
    go([] {
        queues_up();
        dsp_set_vout_init();
        describe(0, 320, 240);
        set_vout_init_flg(1);
        set_dsp_operation_mode(DSP_MODE_DECODE);
        dsp_vout_mixer_ctrl(0, 0);   // the mixer mark can never leave
        dsp_vout_set_upd(0, VOUT_UPD_MIXER_BIT);
        SYSTIM t0, t1;
        get_tim(&t0);
        ASSERT_EQ(dsp_set_vout_restart(0), 0);
        get_tim(&t1);
        took = t1.ltime - t0.ltime;
        log = log_tail(8);
        got = area_from();
    });
    EXPECT_GE(took, 5000u);
    EXPECT_LT(took, 5300u);
    EXPECT_NE(log.find("wait dsp vout 0 update 511 time out"), std::string::npos) << log;
    EXPECT_EQ(got, (cmds{{DISPLAY, 0}}));
}

TEST_F(Dsp, WithNoActiveOutputTheCommandPeriodComesFromTheAudioClockAndStaysSaneAtZero)
{
    static std::string log;
    go([] {
        queues_up();
        dsp_set_vout_init();
        set_dsp_drvmsg_mode(2, 0xffffffffu);   // every category shown
        dsp_def_cfg_set(1);   // no frame wait
        dsp_vout_pick_dominant();
        dsp_def_cfg_set(0);
        log = log_tail(6);
    });
    EXPECT_NE(log.find("no vout dominant, audio freq 0"), std::string::npos) << log;
    EXPECT_NE(log.find("set decode mode cmd period 14"), std::string::npos) << log;
}

}  // namespace

namespace {

// Without a restart the display record has no image address: the DSP is never handed address 0.
TEST_F(Dsp, ANullDisplayImageIsNeverSent)
{
    static cmds got;
    static std::string log;
    go([] {
        queues_up();
        dsp_set_vout_init();
        describe(0, 320, 240);
        set_vout_init_flg(0);
        dsp_set_vout_setup(1, 0);
        got = area_from();
        log = log_tail(4);
    });
    EXPECT_EQ(got, (cmds{{RESET, 0}, {MIXER, 0}, {VIDEO, 0}}));
    EXPECT_NE(log.find("vout 0: no display setup buffer"), std::string::npos) << log;
}

}  // namespace

namespace {

// Once registered, the DSP driver's boot and update calls reach this layer.
TEST_F(Dsp, TheDspDriversEntriesReachTheLayerOnceRegistered)
{
    static cmds got;
    static UW flg;
    go([] {
        queues_up();
        dsp_set_vout_init();
        describe(0, 320, 240);
        ASSERT_EQ(dsp_set_vout_restart(0), 0);
        ASSERT_EQ(dsp_vout_rec_put(0, OSD, "en", 1), 0);
        dsp_vout_register_entries();
        dsp_vout_init_flag(0);
        dsp_vout_boot_setup(DSP_MODE_DECODE, 0);
        dsp_vout_boot_setup(DSP_MODE_DECODE, 1);
        flg = get_vout_init_flg();
        dsp_vout_boot_done();
        dsp_vout_update();
        got = area_from();
        dsp_vout_set_hooks(nullptr);
    });
    EXPECT_EQ(flg, 3u);
    EXPECT_EQ(got, (cmds{{RESET, 0}, {MIXER, 0}, {VIDEO, 0}, {DISPLAY, 0}, {OSD, 0}, {CLUT, 0}}));
}

}  // namespace

namespace {

// A plane showing its DSP mode's own source follows the mode through each switch (the
// recorder's encode, the player's decode), with its video set-up marked; another source a caller
// chose stays through every switch. Vout 0 boots with the mode's source; vout 1's caller sets the
// background, then the mode's own source twice (an open source in its mode set, the decoder's
// picture while decoding), and at last the background again.
struct switch_step {
    const char *what;
    int mode;            // the mode the DSP switched into (-1: vout 1's caller acts)
    UW caller_src;       // what vout 1's caller sets (15: an open source in a mode set)
    UW src0, src1;       // each plane's source afterwards
    UW video_marks;      // which planes' video set-ups are marked (bit per vout)
};

TEST_F(Dsp, APlaneShowingItsModesSourceFollowsEachModeSwitchAndACallersSourceStays)
{
    static const switch_step steps[] = {
            {"vout 1 to the background", -1, 1, 3, 1, 2},
            {"to encode", DSP_MODE_ENCODE, 0, 2, 1, 1},
            {"to encode again", DSP_MODE_ENCODE, 0, 2, 1, 0},
            {"to decode", DSP_MODE_DECODE, 0, 3, 1, 1},
            {"to VOUT-only", DSP_MODE_VOUT_ONLY, 0, 3, 1, 0},
            {"vout 1's mode set with an open source", -1, DSP_VOUT_SRC_UNSET, 3, 3, 2},
            {"to encode", DSP_MODE_ENCODE, 0, 2, 2, 3},
            {"vout 1 to the background", -1, 1, 2, 1, 2},
            {"to decode", DSP_MODE_DECODE, 0, 3, 1, 1},
            {"vout 1 to the decoder's picture", -1, 3, 3, 3, 2},
            {"to encode", DSP_MODE_ENCODE, 0, 2, 2, 3},
    };
    static UW src[2][std::size(steps)], marks[std::size(steps)], boot_src[2];
    go([] {
        queues_up();
        dsp_set_vout_init();
        describe(0, 320, 240);
        describe(1, 720, 480);
        dsp_vout_register_entries();
        dsp_vout_init_flag(0);
        dsp_vout_boot_setup(DSP_MODE_VOUT_ONLY, 0);
        dsp_vout_boot_setup(DSP_MODE_VOUT_ONLY, 1);
        for (int v = 0; v < 2; v++) boot_src[v] = dsp_vout_rec_get(v, VIDEO, "src");
        set_dsp_operation_mode(DSP_MODE_VOUT_ONLY);
        for (size_t i = 0; i < std::size(steps); i++) {
            dsp_vout_update();   // the marks so far leave
            if (steps[i].mode >= 0) {
                set_dsp_operation_mode(steps[i].mode);
                dsp_vout_mode_changed(steps[i].mode);
            } else if (steps[i].caller_src == DSP_VOUT_SRC_UNSET) {
                vout_mode_param p = {};
                p.vout_id = 1;
                p.act_width = 720;
                p.act_height = 480;
                p.video_src = UB(DSP_VOUT_SRC_UNSET);
                ASSERT_EQ(dsp_set_vout_mode(&p), 0);
            } else {
                ASSERT_EQ(dsp_set_vout_video_src(int(steps[i].caller_src), 1), 0);
            }
            marks[i] = 0;
            for (int v = 0; v < 2; v++) {
                src[v][i] = dsp_vout_rec_get(v, VIDEO, "src");
                if (dsp_vout_upd_flags(v) & VOUT_UPD_VIDEO_BIT) marks[i] |= 1u << v;
            }
        }
        dsp_vout_set_hooks(nullptr);
    });
    EXPECT_EQ(boot_src[0], 3u);
    EXPECT_EQ(boot_src[1], 3u);
    for (size_t i = 0; i < std::size(steps); i++) {
        EXPECT_EQ(src[0][i], steps[i].src0) << steps[i].what;
        EXPECT_EQ(src[1][i], steps[i].src1) << steps[i].what;
        EXPECT_EQ(marks[i], steps[i].video_marks) << steps[i].what;
    }
}

}  // namespace

namespace {

// The decoder's post-processing places the picture in this layer's video record once registered.
TEST_F(Dsp, TheDecodersVideoWindowReachesTheLayerOnceRegistered)
{
    static UW win[6], upd;
    go([] {
        queues_up();
        dsp_set_vout_init();
        describe(0, 320, 240);
        set_vout_init_flg(1);
        dsp_vout_register_entries();
        ASSERT_EQ(dsp_vout_set_video_win(0, 1, 0, 8, 4, 160, 120), 0);
        upd = dsp_vout_upd_flags(0);
        ASSERT_EQ(dsp_vout_get_video_win(0, win), 0);
        dsp_vout_set_hooks(nullptr);
    });
    EXPECT_EQ(upd, VOUT_UPD_VIDEO_BIT);
    const UW want[6] = {1, 0, 8, 4, 160, 120};
    for (int i = 0; i < 6; i++) EXPECT_EQ(win[i], want[i]) << i;
}

}  // namespace

namespace {

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

}  // namespace

// The VOUT-only pass posts the same commands as the normal one, but its trace follows its own
// switch, not the driver's command log; the normal pass keeps the driver's log.
TEST_F(Dsp, TheVoutOnlyPassSendsTheSameCommandsAndTracesOnlyByItsOwnSwitch)
{
    static cmds quiet, traced;
    static std::string log_quiet, log_traced, log_normal;
    go([] {
        queues_up();
        all_pending();
        dsp_cmd_log_all_set(1);   // the driver's log: not the VOUT-only pass's switch
        dsp_vout_fill_def_cmds_voutonly();
        quiet = area_from();
        log_quiet = log_tail(400);
        dsp_cmd_log_all_set(0);
        dsp_voutonly_cmd_log_set(1);
        dsp_vout_fill_def_cmds_voutonly();
        traced = area_from(UW(quiet.size()));
        log_traced = log_tail(400);
        dsp_voutonly_cmd_log_set(0);
        for (int v = 0; v < 2; v++) dsp_vout_set_upd(v, VOUT_UPD_MIXER_BIT);
        dsp_vout_fill_def_cmds();   // the normal builders: driver log off, nothing printed
        log_normal = log_tail(400);
    });
    EXPECT_EQ(quiet, (cmds{{MIXER, 0}, {VIDEO, 0}, {OSD, 0}, {OSD_BUF, 0}, {CLUT, 0}, {CSC, 0}, {DIGITAL, 0},
                           {MIXER, 1}, {VIDEO, 1}, {OSD, 1}, {OSD_BUF, 1}, {CLUT, 1}}));
    EXPECT_EQ(traced, (cmds{{CSC, 1}, {DIGITAL, 1}}));
    EXPECT_EQ(count_of(log_quiet, "DSP_LOG: cmd_code"), 0u) << log_quiet;
    EXPECT_EQ(count_of(log_traced, "DSP_LOG: cmd_code"), 2u) << log_traced;
    EXPECT_EQ(count_of(log_traced, "Setup Display CSC: "), 1u);
    EXPECT_EQ(count_of(log_traced, "Setup Digital Output Mode: "), 1u);
    EXPECT_EQ(count_of(log_normal, "DSP_LOG: cmd_code"), 2u);   // only the two traced above
}

// A VOUT-only boot's set-up posts through the twins; in the default-configuration phase they go
// to the default list (the CSC command never does), and a full ring is reported, not traced.
TEST_F(Dsp, TheVoutOnlyBuildersTakeTheDriversRoadsAndReportAFullRing)
{
    static int def_mixer, def_csc, refused;
    static UW def_count, def_word;
    static std::string log;
    go([] {
        queues_up(true);
        ASSERT_EQ(dsp_def_cmd_list_setup(addr(mem().def), 32), 0);
        UB rec[VOUT_MIXER_REC] = {};
        UB csc[VOUT_DISPLAY_CSC_REC] = {};
        dsp_def_cfg_set(1);
        def_mixer = dsp_voutonly_mixer_setup(rec);
        def_csc = dsp_voutonly_display_csc_setup(csc);   // never the default list
        dsp_def_cfg_set(0);
        def_count = dsp_rd32(mem().def + DSP_DEF_CMD_LIST_COUNT);
        def_word = dsp_rd32(mem().def + DSP_DEF_CMD_LIST_CMDS);
        for (int i = 0; i < 40; i++) {
            const dsp_cmd filler = cmd(0x1234, UW(i));
            dsp_post_cmd(0, &filler, 0);
        }
        dsp_voutonly_cmd_log_set(1);
        refused = dsp_voutonly_reset(rec);
        dsp_voutonly_cmd_log_set(0);
        log = log_tail(20);
    });
    EXPECT_GE(def_mixer, 0);
    EXPECT_GE(def_csc, 0);
    EXPECT_EQ(def_count, 1u);
    EXPECT_EQ(def_word, MIXER);
    EXPECT_LT(refused, 0);
    EXPECT_EQ(count_of(log, "dsp_vout_reset"), 0u) << log;
}

// Deferred register writes reach the images only at the flush, in order; the list holds 100.
TEST_F(Dsp, TheDeferredRegisterListIsWrittenAtTheFlushAndHoldsAHundred)
{
    static UW before, after, last;
    static int overflow, bad;
    static std::string log;
    go([] {
        queues_up();
        dsp_set_vout_init();
        for (UW i = 0; i < VOUT_HW_REG_LIST_MAX; i++)
            ASSERT_EQ(vout_hw_defer_reg(VOUT_HW_BLOCK1 + VOUT_REG_BG_COLOR, i), 0);
        overflow = vout_hw_defer_reg(VOUT_HW_BLOCK0 + VOUT_REG_BG_COLOR, 7);
        before = dsp_vout_display_image(1)[VOUT_REG_BG_COLOR / 4];
        vout_hw_flush_reg_list();
        after = dsp_vout_display_image(1)[VOUT_REG_BG_COLOR / 4];
        ASSERT_EQ(vout_hw_defer_reg(0x100, 1), 0);   // below both blocks
        ASSERT_EQ(vout_hw_defer_reg(VOUT_HW_BLOCK0 + VOUT_REG_BG_COLOR, 0x5a), 0);
        vout_hw_flush_reg_list();
        last = dsp_vout_display_image(0)[VOUT_REG_BG_COLOR / 4];
        log = log_tail(4);
        vout_hw_flush_reg_list();   // empty now
        bad = int(count_of(log_tail(4), "FATAL ERROR in vout programming!"));
    });
    EXPECT_EQ(overflow, -1);
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(after, 99u);
    EXPECT_EQ(last, 0x5au);
    EXPECT_EQ(count_of(log, "FATAL ERROR in vout programming!"), 1u);
    EXPECT_EQ(bad, 1);   // the second flush wrote nothing more
}
