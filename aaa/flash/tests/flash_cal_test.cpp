// The flash luma calibration against a fake flash: a ready status and a strobe that adds a known
// luma to the frame two frames later, with the VIN and VDSP steps run by a frame task every
// 33 ms. Judged: the tolerance limits, the mean of the fires and the ratio, the sweep's lines,
// the time-outs of a flash never ready, the refusals, and the 3A enables restored.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/ae.h"
#include "aaa/ae_ev.h"
#include "aaa/flash_cal.h"
#include "aaa/photo_flash.h"
#include "aaa3a_fixture.h"
#include "dsp/aaa_stat.h"
#include "imgalgo/img_algo.h"
#include "imgalgo/img_svc.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using aaatest::printed_by;
using aaatest::texts;
using testsupport::img_algo_fake;

std::vector<UB> g_cfa(AAA_CFA_SIZE);
UW g_ready = 1;
UW g_base = 0;                 // the unlit luma of the flagged tiles
std::vector<UW> g_adds;        // the luma each strobe adds, in turn (the last one repeats)
size_t g_next_add = 0;
UW g_frame = 0, g_lit = 0, g_lit_add = 0, g_strobes = 0;
volatile bool g_running = false;

void set_tiles(UW flagged, UW other)
{
    std::fill(g_cfa.begin(), g_cfa.end(), 0);
    wr_le16(&g_cfa[DSP_AAA_HDR_AE_COLS], 12), wr_le16(&g_cfa[DSP_AAA_HDR_AE_ROWS], 8);
    wr_le16(&g_cfa[DSP_AAA_HDR_AE_TILE_W], 1), wr_le16(&g_cfa[DSP_AAA_HDR_AE_TILE_H], 1);
    for (UW r = 0; r < 8; r++)
        for (UW c = 0; c < 12; c++) {
            const bool in = r >= 2 && r < 6 && c >= 3 && c < 9;
            wr_le16(&g_cfa[AAA_CFA_AE + 6 * (r * 12 + c)], UH(in ? flagged : other));
        }
    aaa_set_stat_ptrs(g_cfa.data(), nullptr);
}

UW ready() { return g_ready; }
void strobe(UW)
{
    g_strobes++;
    g_lit = g_frame + 2;
    g_lit_add = g_adds.empty() ? 0 : g_adds[g_next_add < g_adds.size() ? g_next_add : g_adds.size() - 1];
    g_next_add++;
}

// The frames: the VIN step, the statistics of the frame (lit or not), the VDSP step.
void frame_task(VP_INT)
{
    while (g_running) {
        g_frame++;
        flash_cal_vin_step();
        set_tiles(g_base + (g_frame == g_lit ? g_lit_add : 0), 3000);
        flash_cal_vdsp_step();
        dly_tsk(33);
    }
    ext_tsk();
}

flash_cal_params params(UB mode)
{
    flash_cal_params p{};
    p.mode = mode;
    p.pre_flash_index = FLASH_CAL_DEFAULT;
    p.shutter = p.timeout = p.agc_index = p.dly_tim = p.dly_vsync = p.tolerance = FLASH_CAL_DEFAULT;
    p.fire_count = 4;
    return p;
}

class FlashCal : public aaatest::Aaa {
protected:
    void go(std::function<void()> body)
    {
        start([body] {
            aaa_stats_reset();
            img_aaa_store_reset();
            mw_registry_reset();
            img_algo_fake &f = img_algo_fake::get();
            f.install();
            ae_shutter_info si{};
            si.agc_index = 321;
            f.answer(IMG_Q_SHUTTER_INFO, 0, &si, sizeof si, 1);
            const ae_step_info st = {128, 60, 1500, 0};
            f.answer(IMG_Q_STEP_INFO, 0, &st, sizeof st, 1);
            flash_forget();
            flash_cal_forget();
            flash_set_ready_source(ready);
            flash_set_strobe_sink(strobe);
            flash_cal_config c{};
            c.luma_base = 200, c.luma_scale = 2048, c.shutter = 12;   // c = 100
            for (UW r = 2; r < 6; r++) c.row_flag[r] = 1;
            for (UW k = 3; k < 9; k++) c.col_flag[k] = 1;
            flash_cal_set_config(&c);
            g_ready = 1, g_base = 0, g_adds.clear(), g_next_add = 0, g_frame = 0, g_lit = 0, g_strobes = 0;
            aaa_enable_rec en{};
            en.ae = 1, en.awb = 1, en.af = 0, en.adj = 1;
            aaa_set_enable(&en);
            g_running = true;
            static UW stk[4096];
            T_CTSK ct{TA_ACT, 0, reinterpret_cast<FP>(frame_task), 5, sizeof stk, stk};
            ASSERT_GT(acre_tsk(&ct), 0);
            body();
            g_running = false;
            dly_tsk(100);
            flash_set_ready_source(nullptr);
            flash_set_strobe_sink(nullptr);
        });
        for (int t = 0; t < 2000000 && !coretest::body_done() && !kernel_sim::stopped(); t += 1000) run_ms(1000);
        EXPECT_TRUE(coretest::body_done());
    }
};

void expect_enables_restored()
{
    aaa_enable_rec en{};
    aaa_get_enable(&en);
    EXPECT_EQ(en.ae, 1);
    EXPECT_EQ(en.awb, 1);
    EXPECT_EQ(en.adj, 1);
}

// The last lines of the log, oldest first.
std::vector<std::string> last_lines()
{
    std::vector<UW> raw(4 + 200);
    const int got = log_get_last_lines(200, raw.data());
    std::vector<std::string> out;
    for (int i = got - 1; i >= 0; i--) {
        std::string b = logtext::body_of(logtext::line_of(raw.data(), i));
        while (!b.empty() && (b.back() == '\n' || b.back() == '\r')) b.pop_back();
        out.push_back(b);
    }
    return out;
}

bool has(const std::vector<std::string> &t, const std::string &s)
{
    for (const std::string &l : t)
        if (l.find(s) != std::string::npos) return true;
    return false;
}

TEST_F(FlashCal, ToleranceLimitsAndModeZero)
{
    go([] {
        struct row {
            UH tolerance, up, lo;
        };
        for (const row &r : {row{10, 1126, 921}, row{0xffff, 1331, 716}, row{150, 1331, 716}, row{0, 1024, 1024}}) {
            flash_cal_params p = params(0);
            p.tolerance = r.tolerance;
            EXPECT_EQ(flash_cal_start(&p), 0) << "mode 0 returns at once";
            UH up = 0, lo = 0;
            UW lu = 0, ll = 0;
            flash_cal_limits(&up, &lo, &lu, &ll);
            EXPECT_EQ(up, r.up) << r.tolerance;
            EXPECT_EQ(lo, r.lo) << r.tolerance;
            EXPECT_EQ(lu, 100u * r.up / 1024);
        }
        EXPECT_EQ(g_strobes, 0u);
    });
}

TEST_F(FlashCal, PreflashMeanAndRatio)
{
    go([] {
        // The fixed exposure: AGC from the shutter information, shutter B - S x K / 6.
        g_adds = {100, 102, 98, 100};
        flash_cal_params p = params(1);
        p.tolerance = 10;
        std::vector<std::string> t;
        t = texts(printed_by([&] { EXPECT_EQ(flash_cal_start(&p), 1); }));
        EXPECT_EQ(p.preflash_luma, 100u);
        EXPECT_EQ(p.com_ratio, 1024);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.mode, 0);
        EXPECT_EQ(g_strobes, 4u);
        EXPECT_EQ(flash_cal_state(), 7);
        EXPECT_TRUE(has(t, " Luma =  100, com_ratio = 1024"));
        expect_enables_restored();
        const auto calls = img_algo_fake::get().calls_of(IMG_FLASH_CAL_EXPOSURE);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].p2, 1u);
        // A mean outside the tolerance: the ratio back to 1024 and a failure.
        g_adds = {150};
        g_next_add = 0;
        p = params(1);
        p.tolerance = 10;
        t = texts(printed_by([&] { EXPECT_EQ(flash_cal_start(&p), -1); }));
        EXPECT_EQ(p.preflash_luma, 150u);
        EXPECT_EQ(p.com_ratio, 1024);
        EXPECT_TRUE(has(t, " Compensation ratio out of limit, Luma =  150, com_ratio = 1536"));
        expect_enables_restored();
    });
}

// The 3A control's entry: command 0 runs the calibration (its result), 1 keeps the record, any
// other reads the kept one back (zero before one was kept).
TEST_F(FlashCal, TheControlEntryRunsKeepsAndReads)
{
    go([] {
        flash_cal_params got{};
        memset(&got, 0xa5, sizeof got);
        got.command = 2;
        ASSERT_EQ(img_aaa_flash_luma(&got), 0);
        const flash_cal_params zero{};
        EXPECT_EQ(memcmp(&got, &zero, sizeof zero), 0) << "nothing kept yet";
        g_adds = {100, 102, 98, 100};
        flash_cal_params run = params(1);
        run.command = FLASH_CAL_CMD_RUN;
        run.tolerance = 10;
        EXPECT_EQ(img_aaa_flash_luma(&run), 1);
        EXPECT_EQ(run.preflash_luma, 100u);
        EXPECT_EQ(g_strobes, 4u);
        flash_cal_params keep = run;
        keep.command = FLASH_CAL_CMD_STORE;
        ASSERT_EQ(img_aaa_flash_luma(&keep), 0);
        EXPECT_EQ(g_strobes, 4u) << "keeping fires nothing";
        flash_cal_params back{};
        back.command = 7;
        ASSERT_EQ(img_aaa_flash_luma(&back), 0);
        EXPECT_EQ(memcmp(&back, &keep, sizeof keep), 0);
        EXPECT_EQ(img_aaa_flash_luma(nullptr), -1);
    });
}

// The fixed exposure goes out as the exposure index record the AE published, with the shutter,
// AGC and digital gain replaced in their own fields: the EV and noise-filter indexes, the iris
// and the rest stay as published.
TEST_F(FlashCal, DirectExposureKeepsTheRecordLayout)
{
    go([] {
        ae_exp_record pub{};
        pub.ev = 700, pub.nf = 33, pub.shutter = 1012, pub.agc = 300, pub.iris = 5, pub.dgain = 5000;
        pub.iso = 400, pub.target = 180, pub.luma = 170;
        img_aaa_set_video_exposure(0, &pub);
        std::vector<ae_exp_record> sent;
        img_algo_fake::get().on(IMG_FLASH_CAL_EXPOSURE, [&](UW p1, UW p2) {
            EXPECT_EQ(p2, 1u);
            ae_exp_record r;
            std::memcpy(&r, reinterpret_cast<const void *>(uintptr_t(p1)), sizeof r);
            sent.push_back(r);
            return 0;
        });
        g_adds = {100};
        flash_cal_params p = params(1);
        p.fire_count = 1;
        p.tolerance = 10;
        flash_cal_start(&p);
        ASSERT_EQ(sent.size(), 1u);
        const ae_exp_record &r = sent[0];
        // AGC from the shutter information (321), shutter B - S x K / 6 = 1500 - 12 x 60 / 6.
        EXPECT_EQ(r.agc, 321);
        EXPECT_EQ(r.shutter, 1380);
        EXPECT_EQ(r.dgain, 4096u);
        EXPECT_EQ(r.ev, 700);
        EXPECT_EQ(r.nf, 33);
        EXPECT_EQ(r.iris, 5);
        EXPECT_EQ(r.iso, 400);
        EXPECT_EQ(r.target, 180);
        EXPECT_EQ(r.luma, 170);
        img_algo_fake::get().on(IMG_FLASH_CAL_EXPOSURE, [](UW, UW) { return 0; });
    });
}

// The same exposure through the image-algorithm dispatcher itself: the command reaches the
// exposure module as a direct set of channel 0 (request kind 1) with the record the calibration
// built, not refused as a channel out of range.
struct exp_seen {
    std::vector<UW> modes;
    std::vector<ae_exp_record> recs;
} g_exp_seen;

int seen_exp_send(UW mode, const void *rec)
{
    ae_exp_record r;
    std::memcpy(&r, rec, sizeof r);
    g_exp_seen.modes.push_back(mode);
    g_exp_seen.recs.push_back(r);
    return 0;
}

TEST_F(FlashCal, DirectExposureReachesChannelZeroThroughTheDispatcher)
{
    go([] {
        ae_exp_record pub{};
        pub.ev = 700, pub.nf = 33, pub.shutter = 1012, pub.agc = 300, pub.iris = 5, pub.dgain = 5000;
        img_aaa_set_video_exposure(0, &pub);
        static img_aaa_service svc{};
        svc.exp_send = seen_exp_send;
        img_aaa_service_register(&svc);
        g_exp_seen = {};
        static int result = 1;
        result = 1;
        img_algo_fake::get().on(IMG_FLASH_CAL_EXPOSURE, [](UW p1, UW p2) {
            return result = img_algo_func(IMG_FLASH_CAL_EXPOSURE, p1, p2);
        });
        g_adds = {100};
        flash_cal_params p = params(1);
        p.fire_count = 1;
        p.tolerance = 10;
        flash_cal_start(&p);
        img_algo_fake::get().on(IMG_FLASH_CAL_EXPOSURE, [](UW, UW) { return 0; });
        img_aaa_service_register(nullptr);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(g_exp_seen.modes.size(), 1u);
        EXPECT_EQ(g_exp_seen.modes[0], 1u);
        const ae_exp_record &r = g_exp_seen.recs[0];
        EXPECT_EQ(r.agc, 321);
        EXPECT_EQ(r.shutter, 1380);
        EXPECT_EQ(r.dgain, 4096u);
        EXPECT_EQ(r.ev, 700);
        EXPECT_EQ(r.iris, 5);
    });
}

TEST_F(FlashCal, SweepPrintsEveryIndex)
{
    go([] {
        g_adds = {60};
        flash_cal_params p = params(2);
        p.fire_count = 1;
        EXPECT_EQ(flash_cal_start(&p), 1);
        const std::vector<std::string> t = last_lines();
        EXPECT_EQ(p.flash_index, 255);
        EXPECT_EQ(g_strobes, 512u);
        // The log keeps the last 200 lines: the sweep's lines among them run consecutively to 255.
        std::vector<int> idx;
        for (const std::string &l : t)
            if (l.find(" flash_index = ") == 0) idx.push_back(std::stoi(l.substr(15)));
        ASSERT_GE(idx.size(), 20u);
        EXPECT_EQ(idx.back(), 255);
        for (size_t i = 1; i < idx.size(); i++) EXPECT_EQ(idx[i], idx[i - 1] + 1);
        EXPECT_TRUE(has(t, " flash_index = 255, pre_flash_index =   0, preflash_luma =    60, flash_luma =    60 "));
        expect_enables_restored();
    });
}

TEST_F(FlashCal, NeverReadyAndRefusals)
{
    go([] {
        // Never ready: each charge phase lasts its time-out (100 frames), then the fire goes on.
        g_ready = 0;
        g_adds = {100};
        flash_cal_params p = params(1);
        p.fire_count = 1;
        const UW f0 = g_frame;
        EXPECT_EQ(flash_cal_start(&p), 1);
        EXPECT_GE(g_frame - f0, 100u);
        EXPECT_LE(g_frame - f0, 110u);
        // No luma in the lit frame: the collect phase times out.
        g_ready = 1;
        g_adds = {0};
        g_next_add = 0;
        p = params(1);
        p.timeout = 10;
        std::vector<std::string> t;
        t = texts(printed_by([&] { EXPECT_EQ(flash_cal_start(&p), -1); }));
        EXPECT_TRUE(has(t, "Can not get correct luma stat. !!!"));
        expect_enables_restored();
        // Refused before anything runs.
        p = params(1);
        p.fire_count = 0;
        const UW s0 = g_strobes;
        EXPECT_EQ(flash_cal_start(&p), -1);
        EXPECT_EQ(flash_cal_state(), 8);
        flash_cal_config c{};
        c.luma_base = 200, c.luma_scale = 2048;
        flash_cal_set_config(&c);
        p = params(1);
        t = texts(printed_by([&] { EXPECT_EQ(flash_cal_start(&p), -1); }));
        EXPECT_TRUE(has(t, "flash_cal_start: no flagged tile"));
        EXPECT_EQ(g_strobes, s0);
    });
}

}  // namespace
