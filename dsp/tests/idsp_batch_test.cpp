// IDSP batch groups: the limits of a group, finalised groups, the photo live-view ring, the
// channel groups' timing, the dispatcher's roads and the API buffers.
#include <string>

#include "dsp/idsp_batch.h"
#include "dsp/vdsp.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

// The driver log's show mask on for every category, so that its traces reach the log ring.
void batch_up()
{
    queues_up();
    set_dsp_drvmsg_mode(2, 0xffffffffu);
    ASSERT_EQ(idsp_batch_init(), 0);
}

UW grp_word(const idsp_batch_grp &g, UW i, UW w = 0)
{
    return dsp_rd32(reinterpret_cast<const void *>(uintptr_t(g.buf + i * DSP_CMD_SIZE + 4 * w)));
}

TEST_F(Dsp, AGroupTakesSixtyTwoCommandsAndTheClosingProcessAsTheSixtyThirdThenRefusesUntilFlushed)
{
    static int full, close, after, flushed;
    static UB count, fin;
    static UW tag61, code62;
    static std::string log_full, log_fin;
    go([] {
        batch_up();
        for (UW i = 0; i < 62; i++) ASSERT_EQ(idsp_batch_grp_write(3, 0, 4, &(const dsp_cmd &)cmd(0x93001, i)), 0);
        const dsp_cmd extra = cmd(0x93002), proc = cmd(dsp_wire::process_idsp_batch_cmd::code);
        full = idsp_batch_grp_write(3, 0, 4, &extra);
        log_full = log_tail(1);
        close = idsp_batch_grp_write(3, 0, 4, &proc);
        after = idsp_batch_grp_write(3, 0, 4, &extra);
        log_fin = log_tail(2);
        const idsp_batch_grp &g = idsp_batch_area_get()->theme_grp[2][4];
        count = g.count;
        fin = g.finalized;
        tag61 = grp_word(g, 61, 1);
        code62 = grp_word(g, 62);
        flushed = dsp_flush_idsp_batch(3, 0, 4) == 0 && idsp_batch_grp_write(3, 0, 4, &extra) == 0;
    });
    EXPECT_EQ(full, -1);
    EXPECT_NE(log_full.find("batch buf(3,0,4) full"), std::string::npos) << log_full;
    EXPECT_EQ(close, 0);
    EXPECT_EQ(after, -1);
    EXPECT_NE(log_fin.find("batch cmd buf(3,0,4) already finalized,"), std::string::npos) << log_fin;
    EXPECT_NE(log_fin.find(" bidx:5"), std::string::npos) << log_fin;
    EXPECT_EQ(count, 63);
    EXPECT_EQ(fin, 1);
    EXPECT_EQ(tag61, 61u);
    EXPECT_EQ(code62, dsp_wire::process_idsp_batch_cmd::code);
    EXPECT_TRUE(flushed);
}

TEST_F(Dsp, ThePlviewRingMovesToTheNextGroupWhenFullAndRefusesWhenTheNextIsTheOneTheDspReads)
{
    static int third_full;
    static UB w, p, r, counts[4];
    static std::string ring_log, full_log;
    go([] {
        batch_up();
        const dsp_cmd c = cmd(0x91008);
        for (int i = 0; i < 62; i++) ASSERT_EQ(idsp_batch_grp_write(9, 0, 0, &c), 0);
        ASSERT_EQ(idsp_batch_grp_write(9, 0, 0, &c), 0);   // group 0 full: ring to group 1
        ring_log = log_tail(4);
        for (int i = 0; i < 61 + 62; i++) ASSERT_EQ(idsp_batch_grp_write(9, 0, 0, &c), 0);
        // Groups 0, 1 and 2 are full; the next would be group 3, which the DSP holds (r = 3).
        third_full = idsp_batch_grp_write(9, 0, 0, &c);
        full_log = log_tail(3);
        const idsp_plview_ring &pr = idsp_batch_area_get()->plview;
        w = pr.w;
        p = pr.p;
        r = pr.r;
        for (int i = 0; i < 4; i++) counts[i] = pr.grp[i].count;
    });
    EXPECT_NE(ring_log.find("Warning: idsp buf full, ring to next, (r,w,p,num):(3,1,0,"), std::string::npos) << ring_log;
    EXPECT_NE(ring_log.find("0), cmd: 0x91008, cmd_cnt: 0"), std::string::npos) << ring_log;
    EXPECT_EQ(third_full, -1);
    EXPECT_NE(full_log.find("idsp buf full, (r,w,p,num):(3,2,2,"), std::string::npos) << full_log;
    EXPECT_EQ(w, 2);
    EXPECT_EQ(p, 2);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(counts[0], 62);
    EXPECT_EQ(counts[1], 62);
    EXPECT_EQ(counts[2], 62);
    EXPECT_EQ(counts[3], 0);
}

TEST_F(Dsp, ChannelStageZeroWaitsForItsStateWhileTheInitialisationStageAndBadPathsAreJudgedAtOnce)
{
    static int stage0, stage1, stage0_ready, path2;
    static UB w1count;
    static std::string wrong, bad_path;
    go([] {
        batch_up();
        const dsp_cmd c = cmd(0x92005);
        stage0 = idsp_batch_grp_write(10, 1, 0, &c);
        wrong = log_tail(2);
        stage1 = idsp_batch_grp_write(10, 1, 1, &c);
        dsp_set_en_chan_idsp(3);
        stage0_ready = idsp_batch_grp_write(10, 1, 0, &c);
        dsp_set_en_chan_idsp(0);
        path2 = idsp_batch_grp_write(10, 2, 0, &c);
        bad_path = log_tail(2);
        w1count = idsp_batch_area_get()->chan.grp[2].count;
    });
    EXPECT_EQ(stage0, -1);
    EXPECT_NE(wrong.find("wr idsp_channel at wrong time, ch:1, stage_id:0, multi_idsp_en:0,"), std::string::npos) << wrong;
    EXPECT_NE(wrong.find(" cmd:0x92005"), std::string::npos) << wrong;
    EXPECT_EQ(stage1, 0);
    EXPECT_EQ(stage0_ready, 0);
    EXPECT_EQ(path2, -1);
    EXPECT_NE(bad_path.find("[IAV]ERR: idsp chanel: path_id 2 out of definition"), std::string::npos) << bad_path;
    EXPECT_EQ(w1count, 2);
}

TEST_F(Dsp, AddressChecksFollowTheThemeTable)
{
    struct row {
        UW theme, path, stage;
        int want;
    };
    static const row rows[] = {
        {0, 0, 10, 1}, {0, 1, 0, -1}, {6, 0, 11, -1}, {8, 0, 0, 1}, {9, 7, 200, 1},
        {10, 1, 1, 1}, {10, 0, 2, -1}, {11, 2, 0, -1}, {12, 0, 0, -1},
    };
    static int got[sizeof rows / sizeof rows[0]];
    static UW none_addr, single_addr;
    go([] {
        batch_up();
        for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++)
            got[i] = idsp_batch_addr_check(rows[i].theme, rows[i].path, rows[i].stage);
        none_addr = wr_idsp_batch_grp(9, 0, 0);
        single_addr = wr_idsp_batch_grp(7, 0, 3);
    });
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++)
        EXPECT_EQ(got[i], rows[i].want) << rows[i].theme << "," << rows[i].path << "," << rows[i].stage;
    EXPECT_EQ(none_addr, 0u);
    EXPECT_NE(single_addr, 0u);
    EXPECT_EQ(single_addr % 32, 0u);
}

TEST_F(Dsp, WithoutACaptureThemesZeroAndNineTakeTheOrdinaryRoad)
{
    static int r0, r9;
    static UW num;
    static UB plview0;
    go([] {
        batch_up();
        const dsp_cmd c = cmd(0x91008), p = cmd(dsp_wire::process_idsp_batch_cmd::code);
        r0 = dsp_post_idsp_batch_cmd(IDSP_BATCH_ADDR(0, 0, 0), &c);
        r9 = dsp_post_idsp_batch_cmd(IDSP_BATCH_ADDR(9, 0, 0), &p);
        num = area_num();
        plview0 = idsp_batch_area_get()->plview.grp[0].count;
    });
    EXPECT_EQ(r0, 0);
    EXPECT_EQ(r9, 0);
    EXPECT_EQ(num, 2u);
    EXPECT_EQ(plview0, 0);
}

TEST_F(Dsp, AnApiJobFitsUpToExactlyTheBufferAndTheSingleBufferStateRedirectsEverySlot)
{
    static int fit, over, bad_slot, alt;
    static UH used;
    static UB alt_count;
    static std::string over_log;
    go([] {
        batch_up();
        static UB job[4096];
        dsp_wr32(job, 0x9002);
        fit = idsp_api_buf_write(2, job, 4096) == 0 && idsp_api_buf_write(2, job, 4096) == 0;
        over = idsp_api_buf_write(2, job, 1);
        over_log = log_tail(1);
        used = idsp_batch_area_get()->api_buf[1].used;
        bad_slot = dsp_flush_idsp_api_buf(8);
        dsp_set_idsp_slot_state(1);
        alt = idsp_api_buf_write(8, job, 256);
        alt_count = idsp_batch_area_get()->api_buf[6].count;
        dsp_set_idsp_slot_state(0);
    });
    EXPECT_TRUE(fit);
    EXPECT_EQ(over, -1);
    EXPECT_NE(over_log.find("ERR: not enough idsp api buffer, cmd 0x9002 needed 1, but left 0"), std::string::npos)
        << over_log;
    EXPECT_EQ(used, 8192);
    EXPECT_EQ(bad_slot, -1);
    EXPECT_EQ(alt, 0);
    EXPECT_EQ(alt_count, 1);
}

// The finalisers hand a group over through the PROCESS_IDSP_BATCH_CMD builder the layer above
// registers; this one records the records it was given.
UB recs[4][IDSP_PROC_REC_SIZE];
int nrecs;
int record_proc(const void *rec)
{
    if (nrecs < 4) memcpy(recs[nrecs], rec, IDSP_PROC_REC_SIZE);
    nrecs++;
    return 0;
}

TEST_F(Dsp, TheVhdrFinaliserClosesAndHandsOverEachReadyChannelAndSwapsItsGroups)
{
    static int rv, again, unregistered;
    static UB R1, W1;
    static const idsp_batch_hooks h = {record_proc, nullptr};
    go([] {
        batch_up();
        nrecs = 0;
        unregistered = dsp_finalize_vhdr_idsp_grp(2);
        const dsp_cmd c = cmd(0x92001);
        ASSERT_EQ(idsp_batch_grp_write(11, 1, 1, &c), 0);
        idsp_batch_set_hooks(&h);
        rv = dsp_finalize_vhdr_idsp_grp(2);
        R1 = idsp_batch_area_get()->chan.R[1];
        W1 = idsp_batch_area_get()->chan.W[1];
        again = dsp_finalize_vhdr_idsp_grp(2);   // nothing new to hand over
        idsp_batch_set_hooks(nullptr);
    });
    EXPECT_EQ(unregistered, 0);   // nothing ready: nothing posted
    EXPECT_EQ(rv, 0);
    ASSERT_EQ(nrecs, 2);
    // The close: group index 0x81, no buffer, into (11, 1, init); the hand-over: the buffer, 8192.
    EXPECT_EQ(dsp_rd32(recs[0]), 0x81u);
    EXPECT_EQ(dsp_rd32(recs[0] + 4), 0u);
    EXPECT_EQ(recs[0][16], 11);
    EXPECT_EQ(recs[0][17], 1);
    EXPECT_EQ(recs[0][18], 1);
    EXPECT_EQ(dsp_rd32(recs[1]), 0x81u);
    EXPECT_EQ(dsp_rd32(recs[1] + 4), idsp_batch_area_get()->chan.grp[2].buf);
    EXPECT_EQ(dsp_rd32(recs[1] + 8), 8192u);
    EXPECT_EQ(recs[1][16], 0);
    EXPECT_EQ(R1, 2);
    EXPECT_EQ(W1, 3);
    EXPECT_EQ(again, 0);
}

// A builder that does what PROCESS_IDSP_BATCH_CMD's does with a record during a capture: the
// close marker into the plview ring, the hand-over on the ordinary road.
int route_proc(const void *rec)
{
    const UB *r = static_cast<const UB *>(rec);
    dsp_cmd c = cmd(dsp_wire::process_idsp_batch_cmd::code, dsp_rd32(r));
    dsp_wr32(c.b + 8, dsp_addr(dsp_rd32(r + 4)));
    return r[16] == IDSP_THEME_PLVIEW ? idsp_batch_grp_write(IDSP_THEME_PLVIEW, 0, 0, &c) : dsp_post_cmd(0, &c, 0);
}

TEST_F(Dsp, AFinalisedPlviewGroupGetsItsOwnCloseMarkerWhenTheRingHasMovedOn)
{
    static int rv;
    static UW marker0, handed, num;
    static UB count0, count1, r, w, p;
    static const idsp_batch_hooks h = {route_proc, nullptr};
    go([] {
        batch_up();
        const dsp_cmd c = cmd(0x91008);
        for (int i = 0; i < 63; i++) ASSERT_EQ(idsp_batch_grp_write(9, 0, 0, &c), 0);   // 62 in group 0, 1 in group 1
        idsp_batch_set_hooks(&h);
        rv = idsp_plview_finalize();
        idsp_batch_set_hooks(nullptr);
        const idsp_plview_ring &pr = idsp_batch_area_get()->plview;
        count0 = pr.grp[0].count;
        count1 = pr.grp[1].count;
        marker0 = grp_word(pr.grp[0], 62);
        r = pr.r;
        w = pr.w;
        p = pr.p;
        num = area_num();
        handed = area_word(num - 1, 2);
        ASSERT_EQ(handed, dsp_addr(pr.grp[0].buf));
    });
    EXPECT_EQ(rv, 0);
    EXPECT_EQ(count0, 63);   // 62 commands and the marker
    EXPECT_EQ(marker0, dsp_wire::process_idsp_batch_cmd::code);
    EXPECT_EQ(count1, 1);    // the group being written is left alone
    EXPECT_EQ(r, 0);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(w, 1);
}

// A builder for the mode-change group: the close marker goes into group 8 (refused while
// `close_rv` is negative), the hand-over is recorded (answered with `handover_rv`).
int close_rv, handover_rv;
UB handed[4][IDSP_PROC_REC_SIZE];
int nhanded;
int mchg_proc(const void *rec)
{
    const UB *r = static_cast<const UB *>(rec);
    if (r[16] == IDSP_THEME_PLVIEW_MCHG) {
        if (close_rv < 0) return close_rv;
        const dsp_cmd c = cmd(dsp_wire::process_idsp_batch_cmd::code, dsp_rd32(r));
        return idsp_batch_grp_write(IDSP_THEME_PLVIEW_MCHG, 0, 0, &c);
    }
    if (nhanded < 4) memcpy(handed[nhanded], rec, IDSP_PROC_REC_SIZE);
    nhanded++;
    return handover_rv;
}

// The mode-change group at each mode switch: closed (a marker after what it holds) and handed
// over on the ordinary road; at the next switch reopened first, so that it closes again (the
// refusal that kept every later switch's group from the DSP); a writer between the switches
// flushes it first. A failed hand-over takes the marker back, a failed close hands nothing over.
TEST_F(Dsp, TheModeChangeGroupIsClosedAndHandedOverAtEachSwitchAndReopenedAtTheNext)
{
    struct step {
        const char *what;
        bool flush_and_write;   // a writer's flush and one command before the switch
        int close_rv, handover_rv;
        int want_rv;
        UB want_count, want_fin;
        int want_handed;        // hand-overs recorded by this switch
    };
    static const step steps[] = {
        {"first switch", false, 0, 0, 0, 1, 1, 1},
        {"second switch", false, 0, 0, 0, 1, 1, 1},
        {"a writer before the third", true, 0, 0, 0, 2, 1, 1},
        {"hand-over refused", false, 0, -1, -1, 0, 0, 1},
        {"after the refusal", false, 0, 0, 0, 1, 1, 1},
        {"close refused", false, -1, 0, -1, 0, 0, 0},
        {"after the close refusal", false, 0, 0, 0, 1, 1, 1},
    };
    constexpr size_t N = sizeof steps / sizeof steps[0];
    static int rv[N], nh[N], between;
    static UB count[N], fin[N];
    static UW marker[N], buf;
    static UB rec0[IDSP_PROC_REC_SIZE];
    static std::string close_log;
    static const idsp_batch_hooks h = {mchg_proc, nullptr};
    go([] {
        batch_up();
        idsp_batch_set_hooks(&h);
        const idsp_batch_grp &g = idsp_batch_area_get()->mchg_grp;
        buf = g.buf;
        for (size_t i = 0; i < N; i++) {
            if (steps[i].flush_and_write) {
                const dsp_cmd c = cmd(0x9200a, 7);
                between = idsp_batch_grp_write(IDSP_THEME_PLVIEW_MCHG, 0, 0, &c);   // finalised: refused
                ASSERT_EQ(dsp_flush_idsp_batch(IDSP_THEME_PLVIEW_MCHG, 0, 0), 0);
                ASSERT_EQ(idsp_batch_grp_write(IDSP_THEME_PLVIEW_MCHG, 0, 0, &c), 0);
            }
            close_rv = steps[i].close_rv;
            handover_rv = steps[i].handover_rv;
            nhanded = 0;
            rv[i] = dsp_finalize_mchg_idsp_grp(8192);
            if (i == 0) memcpy(rec0, handed[0], IDSP_PROC_REC_SIZE);
            if (steps[i].close_rv < 0) close_log = log_tail(1);
            nh[i] = nhanded;
            count[i] = g.count;
            fin[i] = g.finalized;
            marker[i] = g.count ? grp_word(g, g.count - 1) : 0;
        }
        idsp_batch_set_hooks(nullptr);
    });
    for (size_t i = 0; i < N; i++) {
        SCOPED_TRACE(steps[i].what);
        EXPECT_EQ(rv[i], steps[i].want_rv);
        EXPECT_EQ(nh[i], steps[i].want_handed);
        EXPECT_EQ(count[i], steps[i].want_count);
        EXPECT_EQ(fin[i], steps[i].want_fin);
        if (steps[i].want_count) {
            EXPECT_EQ(marker[i], dsp_wire::process_idsp_batch_cmd::code);
        }
    }
    EXPECT_EQ(between, -1);
    // The hand-over: group index 0, the group's buffer, 8192 bytes, on theme 0.
    EXPECT_EQ(dsp_rd32(rec0), 0u);
    EXPECT_EQ(dsp_rd32(rec0 + 4), buf);
    EXPECT_EQ(dsp_rd32(rec0 + 8), 8192u);
    EXPECT_EQ(rec0[16], 0);
    EXPECT_EQ(rec0[17], 0);
    EXPECT_NE(close_log.find("ERR: dsp_finalize_mchg_idsp_grp() fail"), std::string::npos) << close_log;
}

}  // namespace
