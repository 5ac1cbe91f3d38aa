// The WARP calibrate operation through the calibration command line on a FAT card: the argument
// checks, fixed exposure, two zoom steps captured through the capture cycle with the recorder
// fake, each chart frame analysed by the image-algorithm fake (which calls the chart analysis
// as the image-algorithm task will), the reply and status words, and the 3A switch record put
// back after every exit.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "app3/app.h"
#include "app3/app_pipe.h"
#include "app3/applib.h"
#include "cal_fixture.h"
#include "app3/app_image.h"
#include "calib/calib_ae.h"
#include "calib/calib_ca.h"
#include "calib/calib_cli.h"
#include "calib/calib_codes.h"
#include "calib/calib_warp.h"
#include "calib/tcal_codes.h"
#include "core/heap.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "dmf/dmf_dcf.h"
#include "mqueue/mqueue.h"
#include "mw/dmf.h"
#include "mwsys/msgmgr.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"
#include "tcal_fixture.h"

using namespace caltest;

namespace {

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// A chart frame: dots every 36 pixels, barrel-distorted about the frame's centre.
constexpr int W = 1280, H = 720;
std::vector<UH> &pristine()
{
    static std::vector<UH> f;
    return f;
}
void make_chart(double b)
{
    std::vector<UH> &f = pristine();
    f.assign(size_t(W) * H, 0);
    const double cx = 641, cy = 361, norm = 360, s = 36, rad = 9;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const double dx = x - cx, dy = y - cy, r = sqrt(dx * dx + dy * dy) / norm, k = 1 + b * r * r;
            const double u = dx * k / s, v = dy * k / s, ex = (u - floor(u + 0.5)) * s, ey = (v - floor(v + 0.5)) * s;
            f[size_t(y) * W + x] = ex * ex + ey * ey <= rad * rad ? 300 : 3000;
        }
}

std::vector<std::vector<UB>> &switch_sets()
{
    static std::vector<std::vector<UB>> s;
    return s;
}
int &analyses()
{
    static int n;
    return n;
}
const UB SAVED_SWITCH[8] = {1, 1, 1, 1, 0, 0, 0, 0};

class WarpCalib : public tcaltest::Tcal {
protected:
    void SetUp() override
    {
        tcaltest::Tcal::SetUp();
        smtest::format(8192, cal_layout());
        card_run_to_body_end = true;
    }
    // Runs body on the card with the store, the capture cycle, the recorder fake and the
    // image-algorithm fake that runs the chart analysis on a fresh copy of the chart frame.
    void on_card(std::function<void()> body)
    {
        console->take_output();
        static std::function<void()> b;
        b = std::move(body);
        tcaltest::Tcal::on_card([] {
            ASSERT_NO_FATAL_FAILURE(capture_world_up());
            ASSERT_EQ(calib_framework_init(), 0);
            start_dcf();
            ASSERT_EQ(calib_postproc_register(), 0);
            // the frame the recorder hands over
            static UH *frame;
            frame = static_cast<UH *>(fw_malloc(W * H * 2));
            ASSERT_NE(frame, nullptr);
            if (pristine().empty()) make_chart(0);   // a test that draws no chart of its own
            memcpy(frame, pristine().data(), W * H * 2);
            calib_pic_info &ri = recorder().raw;
            ri = calib_pic_info{};
            ri.raw_addr[0] = u(frame);
            for (int k = 1; k < CALCAP_RAW_BUFS; k++) ri.raw_addr[k] = CALCAP_NO_BUF;
            ri.buf_id_base = CALCAP_BUF_ID_BASE;
            ri.raw_pitch = UH(W * 2), ri.raw_width = UH(W), ri.raw_height = UH(H);
            switch_sets().clear();
            analyses() = 0;
            img_algo_fake::get().answer(IMG_AAA_SWITCH_GET, 0, SAVED_SWITCH, 8, 2);
            img_algo_fake::get().on(IMG_AAA_SWITCH_SET, [](UW p1, UW) {
                const UB *s = reinterpret_cast<const UB *>(static_cast<uintptr_t>(p1));
                switch_sets().emplace_back(s, s + 8);
                return 0;
            });
            img_algo_fake::get().on(IMG_WARP_CHART, [](UW p1, UW p2) {
                analyses()++;
                const int r = calib_warp_chart_run(p1, reinterpret_cast<warp_chart_req **>(static_cast<uintptr_t>(p2)));
                memcpy(frame, pristine().data(), W * H * 2);   // the analysis leaves its mask
                return r;
            });
            b();
        });
    }
    std::string log_all()
    {
        log_flush();
        return console->take_output();
    }
};

std::string cli(const std::string &line, int *result)
{
    char reply[CAL_REPLY_LEN] = "";
    int flag = 0;
    *result = calib_mgr_cli(line.c_str(), reply, &flag);
    return reply;
}

bool switch_restored()
{
    return !switch_sets().empty() && memcmp(switch_sets().back().data(), SAVED_SWITCH, 8) == 0;
}

TEST_F(WarpCalib, TwoZoomStepsFillTheirSlots)
{
    make_chart(0.02);
    static std::string reply, status;
    static int r, n;
    static warp_site site;
    on_card([] {
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
        // sub-site 2, block exponent 0, 64-pixel tiles, fixed exposure, 60 Hz, slots 1 and 2
        reply = cli("WARP 2 0 0 0 0 0 0 0 0 60 100 200 0 1 2 100 200 0 0 0", &r);
        n = analyses();
        site = *reinterpret_cast<warp_site *>(calib_get_site(CAL_SITE_WARP)->dram_shadow);
        int st = 0;
        status = cli("_print_status 6", &st);
        EXPECT_TRUE(switch_restored());
    });
    EXPECT_EQ(r, 0) << reply;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(site.enable, 1u);
    EXPECT_EQ(site.count, 3u);
    for (int slot : {1, 2}) {
        EXPECT_EQ(site.table[slot].enable, 1) << slot;
        EXPECT_EQ(site.table[slot].cols, W / 64 + 1) << slot;
        EXPECT_EQ(site.table[slot].rows, H / 64 + 1) << slot;
    }
    EXPECT_EQ(site.table[3].enable, 0);
    const int mx = std::max(site.table[1].max_x, site.table[2].max_x), my = std::max(site.table[1].max_y, site.table[2].max_y);
    EXPECT_GT(mx, 5);
    EXPECT_EQ(reply, "WARP calibration OK: Max WARP vector(" + std::to_string(mx) + "," + std::to_string(my) + ")");
    EXPECT_EQ(status, "site6 WARP status:OK ver:0x20100209, sub-stat:0,0,1,0,0,0,0,0");
}

TEST_F(WarpCalib, ArgumentChecksAndAFailedAnalysisRestoreTheSwitch)
{
    make_chart(0.02);
    struct c {
        const char *line;
        const char *reply;
        bool analysed;
    };
    static const c cases[] = {
        {"WARP 0 0 0 0 0 0 0 0 0 60 100 200 0 1 2 100 200 0 0", "WARP calibration NG: calibration paramter number(19) != 20", false},
        {"WARP 0 0 0 0 0 0 0 0 0 60 100 200 0 3 3 0 0 0 0 0",
         "WARP calibration NG: cal_start_id (3) + cal_step_num (3) exceeds limit (5)", false},
        {"WARP 0 0 0 0 0 0 0 0 0 60 100 200 0 0 3 100 90 200 0 0",
         "WARP calibration NG: WARP calibration ozoom step must be increasing", false},
        {"WARP 0 0 0 0 0 0 0 0 0 55 100 200 0 0 1 0 0 0 0 0",
         "WARP calibration NG: WARP calibration flicker mode (55) must be 50 or 60", false},
        // a vertical threshold of 1 pixel: the step fails with the table's largest values
        {"WARP 0 0 0 0 1 1 0 1 0 50 100 200 0 0 1 0 0 0 0 0", "WARP calibration NG: Max WARP vector (", true},
    };
    static std::vector<std::string> replies;
    static std::vector<int> results, analysed;
    static std::vector<bool> restored;
    replies.clear(), results.clear(), analysed.clear(), restored.clear();
    on_card([] {
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
        for (const c &k : cases) {
            switch_sets().clear();
            analyses() = 0;
            int r = 0;
            replies.push_back(cli(k.line, &r));
            results.push_back(r);
            analysed.push_back(analyses());
            restored.push_back(switch_sets().empty() || switch_restored());
        }
    });
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        EXPECT_EQ(results[i], -1) << cases[i].line;
        EXPECT_EQ(replies[i].rfind(cases[i].reply, 0), 0u) << replies[i];
        EXPECT_EQ(analysed[i], cases[i].analysed ? 1 : 0) << cases[i].line;
        EXPECT_TRUE(restored[i]) << cases[i].line;
    }
    EXPECT_NE(replies.back().find("exceed threshold (0,1)!"), std::string::npos) << replies.back();
}

// Automatic exposure: the AE parameter record written with its 16-bit target first and the
// target-mode byte (byte 10) set, then restored; the still exposure set in its still form
// (16-bit indexes, 32-bit gain at byte 8, the mode word 1 at byte 16) from the video record.
TEST_F(WarpCalib, AutomaticExposureRecords)
{
    make_chart(0.02);
    static std::vector<std::vector<UB>> ae_sets, stills;
    static UB params[CAL_AE_PARAM_SIZE];
    for (UW i = 0; i < CAL_AE_PARAM_SIZE; i++) params[i] = UB(0x40 + i);
    static std::string reply;
    static int r;
    ae_sets.clear(), stills.clear();
    on_card([] {
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
        img_algo_fake::get().on(IMG_CMD_AE_GET, [](UW p1, UW) {
            memcpy(reinterpret_cast<UB *>(static_cast<uintptr_t>(p1)), params, sizeof params);
            return 0;
        });
        img_algo_fake::get().on(IMG_CMD_AE_SET, [](UW p1, UW) {
            const UB *b = reinterpret_cast<const UB *>(static_cast<uintptr_t>(p1));
            ae_sets.emplace_back(b, b + CAL_AE_PARAM_SIZE);
            return 0;
        });
        img_algo_fake::get().on(IMG_AE_INFO_GET, [](UW, UW p2) {
            const UW video[7] = {7, 300, 40, 2, 2048, 0, 9};
            memcpy(reinterpret_cast<UB *>(static_cast<uintptr_t>(p2)), video, sizeof video);
            return 0;
        });
        img_algo_fake::get().on(IMG_STILL_AE_SET, [](UW, UW p2) {
            const UB *b = reinterpret_cast<const UB *>(static_cast<uintptr_t>(p2));
            stills.emplace_back(b, b + CAL_AEI_STILL_SIZE);
            return 0;
        });
        // AE target 120 (argument 9), 50 Hz, slot 0 only
        reply = cli("WARP 0 0 0 0 0 0 0 0 120 50 100 200 0 0 1 0 0 0 0 0", &r);
    });
    EXPECT_EQ(r, 0) << reply;
    std::vector<UB> want(params, params + CAL_AE_PARAM_SIZE), target = want;
    target[0] = 120, target[1] = 0, target[10] = 1;
    ASSERT_EQ(ae_sets.size(), 2u);
    EXPECT_EQ(ae_sets[0], target);
    EXPECT_EQ(ae_sets[1], want);
    ASSERT_EQ(stills.size(), 1u);
    const std::vector<UB> &s = stills[0];
    EXPECT_EQ(rd_le16(&s[0]), 7u);
    EXPECT_EQ(rd_le16(&s[2]), 300u);
    EXPECT_EQ(rd_le16(&s[4]), 40u);
    EXPECT_EQ(rd_le16(&s[6]), 2u);
    EXPECT_EQ(rd_le32(&s[8]), 2048u);
    EXPECT_EQ(s[12], 0);
    EXPECT_EQ(rd_le32(&s[16]), 1u);
}

// The CA site through the store: a table saved with "_calib_save 16" is applied again by the
// site init after a power cycle (the request with enable word 0, then 1, table 0 alone).
TEST_F(WarpCalib, CaSiteSavedAndAppliedAfterAPowerCycle)
{
    static std::vector<std::pair<UW, UW>> loads;   // enable word, vectors of the first pair
    static UW vec0;
    static int r;
    static std::string reply;
    on_card([] {
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
        ca_site *cs = reinterpret_cast<ca_site *>(calib_get_site(CAL_SITE_CA)->dram_shadow);
        memset(cs, 0, sizeof *cs);
        cs->enable = 1, cs->count = 1;
        ca_table &t = cs->table[0];
        t.version = CA_TABLE_VERSION, t.enable = 1, t.tile_x = t.tile_y = 128, t.cols = 33, t.rows = 25;
        t.red_scale = 0, t.blue_scale = CA_SCALE_OWN;
        for (int i = 0; i < 33 * 25 * 2; i++) t.vec[i] = static_cast<int16_t>(i % 97 - 48);
        // the status a calibration leaves, kept by the STATUS site over the power cycle
        wr_le32(calib_get_status(CAL_SITE_CA) + CAL_ST_STATUS, CAL_STATUS_OK);
        reply = cli("_calib_save 16", &r);
        int r0 = 0;
        cli("_calib_save 0", &r0);
        EXPECT_EQ(r0, 0);
    });
    EXPECT_EQ(r, 0) << reply;
    loads.clear();
    on_card([] {
        img_algo_fake::get().on(IMG_CA_LOAD, [](UW p1, UW) {
            const ca_req *q = reinterpret_cast<const ca_req *>(static_cast<uintptr_t>(p1));
            const ca_pair *p = reinterpret_cast<const ca_pair *>(static_cast<uintptr_t>(q->pair0));
            loads.emplace_back(q->enable, p ? p->vectors : 0);
            return 0;
        });
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
        const ca_site *cs = reinterpret_cast<const ca_site *>(calib_get_site(CAL_SITE_CA)->dram_shadow);
        vec0 = UW(reinterpret_cast<uintptr_t>(cs->table[0].vec));
        EXPECT_EQ(cs->table[0].blue_scale, CA_SCALE_OWN);
        EXPECT_EQ(cs->table[0].vec[5], -43);
        EXPECT_EQ(calib_ca_get_enable(), 1);
    });
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0], std::make_pair(0u, vec0));
    EXPECT_EQ(loads[1], std::make_pair(1u, vec0));
}

}  // namespace
