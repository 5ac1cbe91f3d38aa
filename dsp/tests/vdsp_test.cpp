// The VDSP service, the VOUT-only mode and the synchronisation events against the DSP model.
#include <gtest/gtest.h>

#include <string>

#include "../../soc/dsp/ucode_cmds.h"
#include "aaa/vin_hw.h"
#include "dsp/dsp_cmd.h"
#include "mw/rec_sh.h"
#include "peripheral/irq.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

using Boot = Vdsp;

TEST_F(Boot, TheVoutOnlyBootIsReleasedByTheFirstVdspAndTheVdspRunsAtTheDisplayRate)
{
    UW booted_at = 0, isr_after_boot = 0, isr_one_second = 0;
    go([&] {
        base_init();
        EXPECT_EQ(get_dsp_operation_mode(), DSP_MODE_UNKNOWN);
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        booted_at = ms();
        isr_after_boot = voutonly_isr_count();
        dly_tsk(1000);
        isr_one_second = voutonly_isr_count();
    });
    EXPECT_EQ(get_dsp_operation_mode(), DSP_MODE_VOUT_ONLY);
    // The model answers 20 ms after the engines start; the first VDSP follows at once.
    EXPECT_LE(booted_at, 40u);
    EXPECT_EQ(isr_after_boot, 1u);
    EXPECT_GE(isr_one_second - isr_after_boot, 59u);
    EXPECT_LE(isr_one_second - isr_after_boot, 61u);
    EXPECT_TRUE(log_has("[DSP_VOUTONLY] **** BOOT DONE in VOUTONLY_MODE ****"));
    EXPECT_TRUE(log_has("version         = "));
    EXPECT_TRUE(soc::dsp_model_errors().empty());
    const soc::dsp_model_status st = soc::dsp_model_state();
    EXPECT_EQ(st.mode, DSP_OP_VOUT_ONLY);
    EXPECT_EQ(st.code_addr[0], 0x07e00000u);   // the DSP's view of the main code address
    // The VOUT set-up posted at the boot reached the DSP in a batch: mixer and video (the driver's
    // own records have no register images, so no display or TV-encoder set-up with a null image).
    const std::vector<UW> codes = traced();
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(std::vector<UW>(codes.begin(), codes.begin() + 2), (std::vector<UW>{0x7001, 0x7002}));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x7007u) + std::count(codes.begin(), codes.end(), 0x7008u), 0);
}

TEST_F(Boot, ALostVdspFailsTheBootAfterThreeSecondsAndASlowBootDoesToo)
{
    struct row {
        bool lost;
        soc::sim_time boot_time;
    };
    for (const row r : {row{true, 20 * soc::ms}, row{false, 3100 * soc::ms}}) {
        SCOPED_TRACE(r.lost ? "lost" : "slow");
        TearDown();
        SetUp();
        int res = 0;
        UW at = 0;
        go([&] {
            base_init();
            soc::dsp_model_faults().vdsp_lost = r.lost;
            soc::dsp_model_faults().boot_time = r.boot_time;
            res = dsp_voutonly_boot();
            at = ms();
        });
        EXPECT_EQ(res, -1);
        EXPECT_GE(at, 3000u);
        EXPECT_LE(at, 3010u);
        EXPECT_TRUE(log_has("[DSP_VOUTONLY] Wait DSP boot fail."));
    }
}

TEST_F(Boot, TheResetCommandUpdateReachesTheDspOrTimesOutAfterFiveSecondsWhenTheVdspStops)
{
    UW quick = 0, slow = 0;
    go([&] {
        boot();
        UW t0 = ms();
        update_reset_cmd();
        quick = ms() - t0;
        soc::dsp_model_faults().vdsp_lost = true;
        t0 = ms();
        update_reset_cmd();
        slow = ms() - t0;
    });
    // The VOUT-only timer finalises within one display frame; the DSP ran RESET_OPERATION.
    EXPECT_LE(quick, 20u);
    int resets = 0;
    for (UW c : traced()) resets += c == 0x1006;
    EXPECT_GE(resets, 1);
    EXPECT_GE(slow, 4999u);
    EXPECT_LE(slow, 5100u);
    EXPECT_TRUE(log_has("wait dsp reset command update time out"));
}

using Model = Vdsp;

TEST_F(Model, ABatchOverThirtyOneCommandsAndAnUnknownCodeAreModelErrors)
{
    go([&] {
        boot();
        const dsp_shared_bufs *b = dsp_get_shared_bufs();
        // Written straight into the area: the queues themselves never build such a batch.
        loc_cpu();
        UB *area = b->cmd_area;
        for (UW i = 0; i < 32; i++) dsp_wr32(area + DSP_CMD_AREA_CMDS + i * DSP_CMD_SIZE, 0x7001);
        dsp_wr32(area + DSP_CMD_AREA_NUM_CMDS, 32);
        dsp_wr32(area + DSP_CMD_AREA_SEQ, dsp_rd32(area + DSP_CMD_AREA_SEQ) + 1);
        unl_cpu();
        dly_tsk(40);
        ASSERT_EQ(soc::dsp_model_errors().size(), 1u);
        EXPECT_NE(soc::dsp_model_errors()[0].find("of 32 commands refused"), std::string::npos);
        // The refused batch stays untaken: the driver sees "wait cmd processing".
        loc_cpu();
        dsp_wr32(area + DSP_CMD_AREA_CMDS, 0xabcd);
        dsp_wr32(area + DSP_CMD_AREA_NUM_CMDS, 1);
        dsp_wr32(area + DSP_CMD_AREA_SEQ, dsp_rd32(area + DSP_CMD_AREA_SEQ) + 1);
        unl_cpu();
        dly_tsk(40);
    });
    ASSERT_EQ(soc::dsp_model_errors().size(), 2u);
    EXPECT_EQ(soc::dsp_model_errors()[1], "unknown command code 0xabcd");
}

using Period = Vdsp;

TEST_F(Period, TheCommandPeriodFollowsTheFrameRate)
{
    struct row {
        UW code, variant, factor, period;
        const char *msg;
    };
    const row rows[] = {
        {1, 0, 1, 31, nullptr},  {0, 0, 1, 14, nullptr},  {25, 1, 0, 18, nullptr},  {30, 0, 2, 64, nullptr},
        {200, 0, 1, 12, "set_vin_frame_rate() fail, cmd_period too short!!"},
        {1, 0, 40, 12, "set_vin_frame_rate() fail, invalid framerate!!"},
    };
    go([&] {
        boot();
        for (const row &r : rows) {
            SCOPED_TRACE(r.code);
            set_vin_frame_rate(r.code, r.variant, r.factor);
            char want[128];
            snprintf(want, sizeof want, "cmd_peroid: %u", unsigned(r.period));
            EXPECT_TRUE(log_has(want, 2));
            if (r.msg) { EXPECT_TRUE(log_has(r.msg, 3)); }
        }
    });
}

TEST_F(Period, ProtectionModeRequestsFollowTheCurrentMode)
{
    struct row {
        int cur, req, want;
    };
    // Mode 0 ignores 9-16; 18 and 19 only from 0; mode 8 turns 1-4 into 9-12.
    const row rows[] = {{0, 10, 0}, {0, 16, 0}, {0, 18, 18}, {3, 19, 3}, {8, 2, 10}, {8, 5, 5}, {0, 4, 4}};
    go([&] {
        boot();
        for (const row &r : rows) {
            vdsp_set_cmd_protect_mode(0);
            if (r.cur == 3) vdsp_set_cmd_protect_mode(3);
            if (r.cur == 8) {
                vdsp_set_cmd_protect_mode(4);
                vdsp_set_cmd_protect_mode(8 - 4 + 4);
            }
            ASSERT_EQ(get_vdsp_cmd_protect_mode(), r.cur);
            vdsp_set_cmd_protect_mode(r.req);
            EXPECT_EQ(get_vdsp_cmd_protect_mode(), r.want) << r.cur << " <- " << r.req;
        }
    });
}

using Switch = Vdsp;

TEST_F(Switch, ASwitchToEncodeCompletesOnlyWithErrorWordZero)
{
    for (const UW err : {0u, 13u}) {
        SCOPED_TRACE(err);
        TearDown();
        SetUp();
        bool done = false;
        go([&] {
            boot();
            done = to_encode(err);
        });
        EXPECT_EQ(done, err == 0);
        EXPECT_EQ(soc::dsp_model_state().mode, DSP_OP_ENCODE);
        EXPECT_EQ(get_dsp_operation_mode(), err == 0 ? DSP_MODE_ENCODE : DSP_MODE_RESET);
        EXPECT_EQ(vdsp_switch_pending(DSP_MODE_ENCODE), err == 0 ? 0 : 1);
    }
}

TEST_F(Switch, ATickOnThePeriodFinalisesAndAMissedTickHoldsTheCommandsToTheNextVdsp)
{
    UW seq_on_time = 0, seq_before = 0, seq_missed = 0, seq_next = 0;
    bool held_after_miss = false;
    go([&] {
        boot();
        ASSERT_TRUE(to_encode());
        dly_tsk(100);   // the protection timer is running after the first VDSP task runs
        ASSERT_NE(vdsp_cmd_protect_cyc(), 0);
        // On time: a command posted after the VDSP is finalised when the period has passed.
        ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
        seq_before = dsp_cmd_area_seq();
        const dsp_cmd a = cmd(0x7001);
        ASSERT_GE(dsp_post_cmd(0, &a, 0), 0);
        dly_tsk(get_vdsp_cmd_period() + 1);
        seq_on_time = dsp_cmd_area_seq();
        // Missed: the timer's ticks are taken over by hand and the tick at the period skipped.
        ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
        stp_cyc(vdsp_cmd_protect_cyc());
        vdsp_cmd_protect_timer(0);   // the tick after the VDSP: too early for anything
        const UW t0 = vdsp_last_isr_time();
        const dsp_cmd b = cmd(0x7007);
        ASSERT_GE(dsp_post_cmd(0, &b, 0), 0);
        dly_tsk(t0 + get_vdsp_cmd_period() + 1 - ms());
        vdsp_cmd_protect_timer(0);
        seq_missed = dsp_cmd_area_seq();
        held_after_miss = dsp_cmd_type_disabled(0) && vdsp_get_timer_final(0);
        // The next VDSP re-opens the area; the next tick at the period hands the batch over.
        ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
        const UW t1 = vdsp_last_isr_time();
        vdsp_cmd_protect_timer(0);
        dly_tsk(t1 + get_vdsp_cmd_period() - ms());
        vdsp_cmd_protect_timer(0);
        seq_next = dsp_cmd_area_seq();
    });
    EXPECT_EQ(seq_on_time, seq_before + 1);
    EXPECT_EQ(seq_missed, seq_on_time);
    EXPECT_TRUE(held_after_miss);
    EXPECT_EQ(seq_next, seq_missed + 1);
    EXPECT_TRUE(log_has("cmd_finalized miss"));
}

using Sync = Vdsp;

TEST_F(Sync, WaitsCountOnlyEventsAfterTheCallAndDependOnTheMode)
{
    int unknown[4] = {}, vsync = -1, vcap = -1;
    UW vsync_ms = 1, raised = 0;
    go([&] {
        base_init();
        unknown[0] = iav_wait_vcap(1, 100);
        unknown[1] = iav_wait_vdsp(1, 100);
        unknown[2] = iav_wait_vout(0, 1, 100);
        unknown[3] = iav_wait_vsync(1, 100);
        ASSERT_EQ(dsp_voutonly_boot(), 0);
        const UW t0 = ms();
        vsync = iav_wait_vsync(5, 100);
        vsync_ms = ms() - t0;
        EXPECT_EQ(iav_wait_vout(0, 2, 100), 0);
        EXPECT_EQ(iav_wait_vout(1, 1, 100), 0);
        EXPECT_EQ(iav_wait_vout(2, 1, 100), -1);
        ASSERT_TRUE(to_encode());
        dly_tsk(5);
        const uint64_t before = soc::dsp_model_state().vdsp_raised;
        vcap = iav_wait_vcap(3, 1000);
        raised = UW(soc::dsp_model_state().vdsp_raised - before);
    });
    for (int r : unknown) EXPECT_EQ(r, -1);
    EXPECT_EQ(vsync, 0);
    EXPECT_EQ(vsync_ms, 0u);
    EXPECT_EQ(vcap, 0);
    EXPECT_EQ(raised, 3u);
    EXPECT_TRUE(log_has("iav_wait_vout: wrong channel number"));
}

TEST_F(Sync, FiveClientsPerTypeAndTheirMailboxesGetTheFrameMessages)
{
    ID ids[6] = {};
    int unreg_wrong = 0;
    UW msg = 0;
    go([&] {
        boot();
        for (ID &id : ids) id = register_dsp_sync_mbxid(3, 0);
        EXPECT_EQ(register_dsp_sync_mbxid(6, 0), 0);
        EXPECT_EQ(register_dsp_sync_mbxid(1, -2), 0);
        UW p1 = 0, p2 = 0;
        EXPECT_EQ(mq_rcv_msg(ids[0], &msg, &p1, &p2), 0);
        unreg_wrong = unregister_dsp_sync_mbxid(3, 999);
        for (int i = 0; i < 5; i++) EXPECT_EQ(unregister_dsp_sync_mbxid(3, ids[i]), 0);
    });
    for (int i = 0; i < 5; i++) EXPECT_GT(ids[i], 0);
    EXPECT_EQ(ids[5], 0);
    EXPECT_TRUE(log_has("ERR: register_dsp_sync_mbxid() exceeds maximum clients number"));
    EXPECT_TRUE(log_has("ERR: please check sync_type for register_dsp_sync_mbxid()"));
    EXPECT_TRUE(log_has("ERR: wrong usr_mbxid -2 for register_dsp_sync_mbx()"));
    EXPECT_EQ(msg, DSP_SYNC_MSG_VOUT1);
    EXPECT_EQ(unreg_wrong, -1);
}

}  // namespace

namespace {

TEST_F(Sync, TheShutterControllerRunsFirstOnTheVinLineAndTheIavMailboxGetsTheFrameEvents)
{
    UW count = 0, ms_at = 0, vin_time = 0;
    UW ids[4] = {};
    int got = 0;
    const irq_line *l = nullptr;
    char log[2][REC_SH_LOG_LINE] = {};
    go([&] {
        boot();
        // Given after the synchronisation handlers were attached: it still goes first.
        ASSERT_EQ(dsp_sync_set_vin_isr(rec_sh_vin_isr), 0);
        rec_sh_state_get()->pacing = 1;   // the shutter controller paces a burst
        l = irq_line_get(DSP_VIN_END_IRQ_LINE);
        const ID mbx = iav_get_dsp_sync_mbxid();
        ASSERT_TRUE(to_encode());
        vin_hw_enable();
        // Right after a VDSP interrupt: what came before goes; then the events as they come.
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        UW id, p1, p2;
        while (mq_prcv_msg(mbx, &id, &p1, &p2) == 0) {}
        for (UW &i : ids)
            if (mq_rcv_msg(mbx, &i, &p1, &p2) == 0) got++;
        rec_sh_vin_last(nullptr, &ms_at, &count);
        vin_time = dsp_sync_vin_time();
        rec_sh_log_get(log, 1);
    });
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->handlers, 2u);
    EXPECT_EQ(l->slot[0].fn, rec_sh_vin_isr);
    EXPECT_GE(count, 1u);
    EXPECT_EQ(ms_at, vin_time);
    char want[REC_SH_LOG_LINE];
    snprintf(want, sizeof want, "[rec_sh]   vin irq ~~~~~~~~~ %u 0", unsigned(ms_at));
    EXPECT_STREQ(log[0], want);
    // Per frame: the VIN start, the VDSP's VCAP, the VIN end.
    ASSERT_EQ(got, 4);
    EXPECT_EQ(ids[0], DSP_SYNC_MSG_VIN_END);
    EXPECT_EQ(ids[1], DSP_SYNC_MSG_VIN_START);
    EXPECT_EQ(ids[2], DSP_SYNC_MSG_VCAP);
    EXPECT_EQ(ids[3], DSP_SYNC_MSG_VIN_END);
}

// The driver's command table and the microcode's command list take their codes from one header:
// every command the driver names is one the microcode takes, under the same name (the fast boot
// shares its code with the system parameters, whose name the microcode keeps).
TEST(CmdTable, EveryCommandTheDriverNamesIsOneTheMicrocodeTakesUnderItsName)
{
    unsigned rows = 0;
    for (const dsp_cmd_info *r = dsp_cmd_info_table(); r->cmd_code != 0; r++, rows++) {
        const soc::dspm::ucode_cmd *u = soc::dspm::ucode_cmd_find(r->cmd_code);
        ASSERT_NE(u, nullptr) << r->name;
        EXPECT_STREQ(u->name, std::string(r->name) == "SYSTEM_FAST_BOOT" ? "SYSTEM_PARAMETERS_SETUP" : r->name);
    }
    EXPECT_EQ(rows, unsigned(DSP_CMD_INFO_ROWS));
}

}  // namespace
