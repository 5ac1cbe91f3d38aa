// The preview and rate-control operations: their chip and mode checks, and the 3A statistics
// delay by pipe.
#include <string>

#include "dsp/cmd_preview.h"
#include "dsp/iav_preview.h"
#include "dsp/idsp_batch.h"
#include "dsp/sync.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

// Both tests call this first inside the body they hand to go(), and a failed batch initialisation
// is reported here rather than by a later check.
void up()
{
    queues_up();
    set_dsp_drvmsg_mode(2, 0xffffffffu);
    ASSERT_EQ(idsp_batch_init(), 0);
}

// A pre-processing set-up with the pipe flags of half 74 (bits 7, 8, 9).
void preproc(UH flags)
{
    UB r[PREPROC_REQ_SIZE] = {};
    // The request begins at byte 4 of the command, so half 74 lies at 70 here. The bytes not
    // written stay zero.
    put16(r + 70, flags);
    put16(r + PREPROC_REQ_VIN_FR, 30);
    ASSERT_GE(dsp_video_preprocessing(r), 0);
}

TEST_F(Dsp, PreviewOperationsTestTheChipFirstThenTheModeAndTraceAfterThePost)
{
    // The lambda captures nothing, so its results go into statics, which the checks below read
    // once go() has returned.
    static int pip_enc, pip_dec, drop_def, dual_def, preview_dec, idr;
    static UW num_def, num_dec;
    static std::string log_pip, log_drop, log_preview, log_idr;
    go([] {
        up();
        UB req[64] = {};
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        pip_enc = set_preview_pip(req);
        // In decode mode the log still blames the chip and not a wrong time, which shows that the
        // chip is tested before the mode.
        set_dsp_operation_mode(DSP_MODE_DECODE);
        pip_dec = set_preview_pip(req);
        // The last line must be taken before the next call that logs.
        log_pip = log_tail(1);
        preview_dec = set_video_preview(req);
        log_preview = log_tail(1);
        num_dec = area_num();
        // The mode is still decode here: of the two calls that follow, one is refused and one
        // accepted, so the list's count at byte 4 must be 1.
        ASSERT_EQ(dsp_def_cmd_list_setup(addr(mem().def), 32), 0);
        dsp_def_cfg_set(1);
        drop_def = set_enc_drop_framerate(req);
        log_drop = log_tail(1);
        dual_def = set_dual_channel_preview(req);
        num_def = dsp_rd32(mem().def + 4);
        dsp_def_cfg_set(0);
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        idr = on_demand_idr_update();
        log_idr = log_tail(1);
    });
    EXPECT_EQ(pip_enc, -1);
    EXPECT_EQ(pip_dec, -1);
    EXPECT_NE(log_pip.find("No support set_preview_pip API for this chip"), std::string::npos) << log_pip;
    EXPECT_EQ(preview_dec, -1);
    EXPECT_NE(log_preview.find("set_video_preview API at wrong time"), std::string::npos) << log_preview;
    EXPECT_EQ(num_dec, 0u);
    EXPECT_EQ(drop_def, -1);
    EXPECT_NE(log_drop.find("set_enc_drop_framerate API at wrong time"), std::string::npos) << log_drop;
    EXPECT_EQ(dual_def, 0);
    EXPECT_EQ(num_def, 1u);
    EXPECT_EQ(idr, -1);
    EXPECT_NE(log_idr.find("on_demand_idr_update API"), std::string::npos) << log_idr;
}

TEST_F(Dsp, TheStatisticsDelayComesFromTheTableRowOfPipeAndChannel)
{
    static UB p0_110, p0_000, p3_211, bad, unknown;
    static std::string bad_log, unknown_log;
    go([] {
        up();
        preproc(0);
        p0_110 = get_iav_aaa_stat_dly(1, 1, 0);
        p0_000 = get_iav_aaa_stat_dly(0, 0, 0);
        // A delay type of 3 is refused. The message prints the three arguments in call order.
        bad = get_iav_aaa_stat_dly(3, 0, 0);
        bad_log = log_tail(1);
        // 0x0280 is bits 9 and 7, while 0x0300 below is bits 9 and 8, so bit 9 is the dual channel
        // one.
        preproc(0x0280);   // over-resample and dual channel: pipe 3
        p3_211 = get_iav_aaa_stat_dly(2, 1, 1);
        preproc(0x0300);   // wide angle and dual channel without over-resample
        unknown = get_iav_aaa_stat_dly(0, 0, 0);
        unknown_log = log_tail(1);
    });
    EXPECT_EQ(p0_110, 2);
    EXPECT_EQ(p0_000, 0);
    EXPECT_EQ(p3_211, 2);
    // The result is an unsigned byte, so failure reads as 0xff, not -1.
    EXPECT_EQ(bad, 0xff);
    EXPECT_NE(bad_log.find("ERR: get_iav_aaa_stat_dly(), input param error, dly_type:3 is_turbo_on:0 channel_id:0"),
              std::string::npos);
    EXPECT_EQ(unknown, 0xff);
    EXPECT_NE(unknown_log.find("ERR: get_iav_aaa_stat_dly(), unknown DSP pipe:-1"), std::string::npos) << unknown_log;
}

}  // namespace
