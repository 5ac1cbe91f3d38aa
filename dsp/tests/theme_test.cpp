// The IDSP themes and the batch commands: only the latest request of a theme is posted, an
// update stops at the first refused post and retries the rest next time, the global update's
// flag, the channel checks; PROCESS_IDSP_BATCH_CMD's address check and the channel finaliser.
#include "dsp/idsp_batch.h"
#include "dsp/idsp_cmds.h"
#include "dsp/idsp_theme.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "idsp_fixture.h"

using namespace dsptest;

namespace {

// A request of `size` bytes with its group index (theme, path, stage) at `grp` and a tag word.
std::vector<UB> request(unsigned size, unsigned grp, UB theme, UB path, UB stage, UW tag)
{
    std::vector<UB> r(size + 8, 0);
    put32(r.data(), tag);
    r[grp] = theme;
    r[grp + 1] = path;
    r[grp + 2] = stage;
    return r;
}

TEST_F(Dsp, ATwiceSetThemeCommandIsPostedOnceWithTheLatestRequest)
{
    static UW count, tag;
    static UW pending_after;
    go([] {
        idsp_up();
        ASSERT_EQ(theme_set_luma_sharpening(request(20, 20, 1, 0, 3, 0x11).data()), 0);
        ASSERT_EQ(theme_set_luma_sharpening(request(20, 20, 1, 0, 3, 0x22).data()), 0);
        batch_command_update(1, 0, 3);
        const idsp_batch_grp &g = idsp_batch_area_get()->theme_grp[0][3];
        count = g.count;
        tag = dsp_rd32(grp_cmd(g, 0) + 4) & 0xff;
        pending_after = idsp_theme_pending(1, 0, 3);
    });
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(tag, 0x22u);
    EXPECT_EQ(pending_after, 0u);
}

TEST_F(Dsp, AnUpdateStopsAtTheFirstRefusedPostAndRetriesTheRestInOrder)
{
    static UW first_count, first_pending, codes[5], second_pending;
    go([] {
        idsp_up();
        // Room for two more commands in the group of theme 2, stage 0.
        const dsp_cmd filler = cmd(0x92001);
        for (UW i = 0; i < IDSP_GRP_CMDS - 4; i++) ASSERT_EQ(idsp_batch_grp_write(2, 0, 0, &filler), 0);
        ASSERT_EQ(theme_set_black_level_global_offset(request(28, 28, 2, 0, 0, 1).data()), 0);   // bit 0x1
        ASSERT_EQ(theme_set_digital_gain_sat_level(request(20, 20, 2, 0, 0, 2).data()), 0);      // bit 0x2
        ASSERT_EQ(theme_set_color_correction(request(36, 36, 2, 0, 0, 3).data()), 0);            // bit 0x8
        ASSERT_EQ(theme_set_luma_sharp_tone(request(12, 12, 2, 0, 0, 4).data()), 0);             // bit 0x200
        batch_command_update(2, 0, 0);
        idsp_batch_grp &g = idsp_batch_area_get()->theme_grp[1][0];
        first_count = g.count;
        first_pending = idsp_theme_pending(2, 0, 0);
        ASSERT_EQ(dsp_flush_idsp_batch(2, 0, 0), 0);
        batch_command_update(2, 0, 0);
        second_pending = idsp_theme_pending(2, 0, 0);
        for (UW i = 0; i < 2; i++) codes[i] = dsp_rd32(grp_cmd(g, i));
    });
    EXPECT_EQ(first_count, UW(IDSP_GRP_CMDS - 2));
    EXPECT_EQ(first_pending, 0x8u | 0x200u);
    EXPECT_EQ(second_pending, 0u);
    EXPECT_EQ(codes[0], 0x92009u);   // colour correction before tone: the bit order
    EXPECT_EQ(codes[1], 0x9300bu);
}

TEST_F(Dsp, TheGlobalUpdateWithFlagZeroPostsOnlyMctfAndTheStatisticsSetUp)
{
    static UW codes0[4], n0, n1, pending0, byte8;
    go([] {
        idsp_up();
        ASSERT_EQ(theme_set_black_level_global_offset(request(28, 28, 0, 0, 0, 1).data()), 0);
        const UB on[3] = {1, 1, 1};
        ASSERT_EQ(theme_set_aaa_statistics(request(88, AAA_STAT_REQ_GRP, 0, 0, 0, 0).data(), on), 0);
        std::vector<UB> mctf = request(16, 12, 10, 1, 0, 7);   // theme byte 12, channel byte 13
        ASSERT_EQ(theme_set_mctf_mv_stab(mctf.data()), 0);
        byte8 = mctf[8];
        theme_global_update(0);
        n0 = area_num();
        for (UW i = 0; i < n0 && i < 4; i++) codes0[i] = area_word(i) & 0xffffff;
        pending0 = idsp_theme_pending(0, 0, 0);
        theme_global_update(1);
        n1 = area_num();
    });
    EXPECT_EQ(byte8, 0x81u);
    ASSERT_EQ(n0, 2u);
    EXPECT_EQ(codes0[0], 0x200du);
    EXPECT_EQ(codes0[1], 0x94001u);
    EXPECT_EQ(pending0, 0x2u);   // BLACK_LEVEL_GLOBAL_OFFSET waits for an update with the flag
    EXPECT_EQ(n1, 3u);
}

TEST_F(Dsp, ChannelRequestsOfAChannelOtherThanZeroOrOneAreRefused)
{
    static int sharp, mctf, theme9;
    static UW pending;
    static std::string log;
    go([] {
        idsp_up();
        sharp = theme_set_luma_sharpening(request(20, 20, 10, 2, 0, 1).data());
        log = log_tail(4);
        mctf = theme_set_mctf_mv_stab(request(16, 12, 11, 2, 0, 1).data());
        theme9 = theme_set_local_exposure(request(16, 16, 9, 0, 0, 1).data());
        pending = idsp_theme_pending(0, 0, 0) | idsp_theme_pending(10, 0, 0) | idsp_theme_pending(10, 1, 0);
    });
    EXPECT_EQ(sharp, -1);
    EXPECT_EQ(mctf, -1);
    EXPECT_EQ(theme9, -1);
    EXPECT_EQ(pending, 0u);
    EXPECT_NE(log.find("THEME_CH idsp chanel_id 2 out of definition"), std::string::npos);
}

TEST_F(Dsp, ProcessIdspBatchRefusesAThemeBelowNineWithAPathAndClosesAThemeGroupAfterItsPendingCommands)
{
    static int bad, ok;
    static UW count, fin, last;
    static std::string log;
    go([] {
        idsp_up();
        UB rec[IDSP_PROC_REC_SIZE];
        idsp_proc_rec_fill(rec, 0, 0, 0, 0, IDSP_BATCH_ADDR(5, 1, 0));
        bad = dsp_process_idsp_batch(rec);
        log = log_tail(2);
        ASSERT_EQ(theme_set_luma_sharpening(request(20, 20, 3, 0, 1, 9).data()), 0);
        idsp_proc_rec_fill(rec, 0, 0, 0, 0, IDSP_BATCH_ADDR(3, 0, 1));
        ok = dsp_process_idsp_batch(rec);
        const idsp_batch_grp &g = idsp_batch_area_get()->theme_grp[2][1];
        count = g.count;
        fin = g.finalized;
        last = dsp_rd32(grp_cmd(g, 1));
    });
    EXPECT_EQ(bad, -1);
    EXPECT_NE(log.find("ERR: theme_id 5, path_id 1 stage_id 0 out of definition"), std::string::npos);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(fin, 1u);
    EXPECT_EQ(last, 0x96004u);
}

TEST_F(Dsp, TheChannelFinaliserHandsOverWrittenGroupsAndSwapsEachChannelsBuffers)
{
    static int empty, first, second;
    static UW num_empty, r1, w1, handed, size;
    go([] {
        idsp_up();
        empty = dsp_finalize_channel_idsp_grp(2);
        num_empty = area_num();
        UB cf[33] = {};
        cf[30] = 10;   // channel 1, initialisation stage: no channel-IDSP state needed
        cf[31] = 1;
        cf[32] = 1;
        ASSERT_EQ(dsp_cfa_noise_filter(cf), 0);
        first = dsp_finalize_channel_idsp_grp(2);   // from buffer 2
        idsp_chan_grp_release_read();
        ASSERT_EQ(dsp_cfa_noise_filter(cf), 0);
        second = dsp_finalize_channel_idsp_grp(2);   // from buffer 3
        const idsp_chan_ring &ring = idsp_batch_area_get()->chan;
        r1 = ring.R[1];
        w1 = ring.W[1];
        // The hand-over on the general road names buffer 3 with group index 0x81.
        const UB *h = area_cmd(area_num() - 1);
        handed = dsp_rd32(h + 8);
        size = dsp_rd32(h + 12);
        ASSERT_EQ(dsp_rd32(h + 4), 0x81u);
        ASSERT_EQ(dsp_arm_addr(handed), ring.grp[3].buf);
    });
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(num_empty, 0u);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(r1, 3u);
    EXPECT_EQ(w1, 2u);
    EXPECT_EQ(size, 8192u);
}

TEST_F(Dsp, TheMultiConfigurationDumpNamesTheChannelsGroupAndRefusesOtherThemes)
{
    static int wrong_theme, wrong_chan;
    static UW code, mode, gidx;
    go([] {
        idsp_up();
        UB req[18] = {};
        req[16] = 9;
        wrong_theme = dsp_dump_multi_idsp_config(req);
        req[16] = 11;
        req[17] = 2;
        wrong_chan = dsp_dump_multi_idsp_config(req);
        req[17] = 1;
        ASSERT_EQ(dsp_dump_multi_idsp_config(req), 0);
        code = area_word(0);
        mode = area_word(0, 3);
        gidx = area_word(0, 4);
    });
    EXPECT_EQ(wrong_theme, -1);
    EXPECT_EQ(wrong_chan, -1);
    EXPECT_EQ(code, 0x2205u);
    EXPECT_EQ(mode, 2u);
    EXPECT_EQ(gidx, 0x81u);
}

}  // namespace

namespace {

// PROCESS_IDSP_BATCH_CMD records in the command area.
UW handovers()
{
    UW n = 0;
    for (UW i = 0; i < area_num(); i++) n += (area_word(i) & 0xffffff) == 0x96004;
    return n;
}

TEST_F(Dsp, TurboWhiteBalanceHandsAChannelsGainsOverAtOnceButNotOnThemeZero)
{
    static UW theme0, channel, turbo_word, lvl30, lvl31;
    go([] {
        idsp_up();
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        dsp_set_en_chan_idsp(3);
        UB gains[24] = {};
        put32(gains, 4096);
        gains[20] = 1;   // turbo_ena
        ASSERT_EQ(dsp_rgb_gain_adjustment(gains), 0);
        theme0 = handovers();
        clr_dsp_cmd_num(0);
        dsp_cmd_type_enable(0);
        gains[21] = 10;   // channel theme, channel 1, stage 0
        gains[22] = 1;
        ASSERT_EQ(dsp_rgb_gain_adjustment(gains), 0);
        channel = handovers();
        const idsp_chan_ring &ring = idsp_batch_area_get()->chan;
        turbo_word = dsp_rd32(grp_cmd(ring.grp[ring.R[1]], 1) + 16);   // the close marker's turbo flag
        // The level control's group index lies in its body: command bytes 30 and 31.
        UB lvl[29] = {};
        lvl[26] = 10;
        lvl[27] = 1;
        lvl[28] = 1;
        ASSERT_EQ(dsp_luma_sharpening_level_control(lvl), 0);
        const UB *c = grp_cmd(ring.grp[ring.W[1]], 0);
        lvl30 = c[30];
        lvl31 = c[31];
        dsp_set_en_chan_idsp(0);
    });
    EXPECT_EQ(theme0, 0u);
    EXPECT_EQ(channel, 1u);
    EXPECT_EQ(turbo_word, 1u);
    EXPECT_EQ(lvl30, 10u);
    EXPECT_EQ(lvl31, 1u);
}

}  // namespace
