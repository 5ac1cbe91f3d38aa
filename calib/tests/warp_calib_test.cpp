// The WARP calibrate operation through the calibration command line on a FAT card: the argument
// checks, fixed exposure, two zoom steps captured through the capture cycle with the recorder
// fake, each chart frame analysed by the image-algorithm fake (which calls the chart analysis
// as the image-algorithm task will), the reply and status words, and the 3A switch record put
// back after every exit.
#include <gtest/gtest.h>

#include <math.h>
#include <fstream>
#include <sstream>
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
#include "calib/calib_gyro.h"
#include "calib/calib_warp.h"
#include "calib/tcal_codes.h"
#include "mwsys/dsp_ops.h"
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

// An edge chart: 40-pixel fields, red magnified by 1.006 and blue by 0.997 about the centre,
// edges ramped over 6 pixels.
void make_edge_chart()
{
    std::vector<UH> &f = pristine();
    f.assign(size_t(W) * H, 0);
    auto axis = [](double u) {
        const double p = u / 40, fr = p - floor(p), d = std::min(fr, 1 - fr) * 40;
        return ((long(floor(p)) & 1) ? -1 : 1) * std::min(1.0, d / 3);
    };
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int ch = 2 * (y & 1) + (x & 1);
            const double s = ch == 0 ? 1.006 : ch == 3 ? 0.997 : 1.0;
            f[size_t(y) * W + x] = UH(600 + 1400 * (1 + axis((x - 640) / s) * axis((y - 360) / s)));
        }
}
std::vector<UB> &dsp_memory()
{
    static std::vector<UB> m;
    return m;
}
void dsp_buf(UW *start, UW *size)
{
    if (start) *start = UW(reinterpret_cast<uintptr_t>(dsp_memory().data()));
    if (size) *size = UW(dsp_memory().size());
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
            img_algo_fake::get().answer(IMG_AAA_SWITCH_GET, 0, SAVED_SWITCH, 8, 1);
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
            // the CA analysis through the image-algorithm task's calibration entry, its work
            // planes in a DSP memory of the test's
            static const mw_dsp_ops ops = [] {
                mw_dsp_ops o{};
                o.dsp_buf_info = dsp_buf;
                return o;
            }();
            dsp_memory().assign(2u * W * H + (7u << 20), 0);
            mw_dsp_register(&ops);
            img_algo_fake::get().on(IMG_CA_CHART, [](UW p1, UW p2) {
                analyses()++;
                return calib_img_target(IMG_CA_CHART, p1, p2);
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
// target-mode byte (byte 10) set, then restored; the still exposure set as an exposure index
// record (16-bit indexes at bytes 4, 6 and 8, the 32-bit gain at 12, the mode word 1 at 20) from
// the video one.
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
            ae_exp_record video{};
            video.ev = 7, video.nf = 55, video.shutter = 300, video.agc = 40, video.iris = 2, video.dgain = 2048;
            video.iso = 400, video.flash = 0, video.mode = 9;
            memcpy(reinterpret_cast<UB *>(static_cast<uintptr_t>(p2)), &video, sizeof video);
            return 0;
        });
        img_algo_fake::get().on(IMG_STILL_AE_SET, [](UW, UW p2) {
            const UB *b = reinterpret_cast<const UB *>(static_cast<uintptr_t>(p2));
            stills.emplace_back(b, b + sizeof(ae_exp_record));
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
    std::vector<UB> want_still(sizeof(ae_exp_record), 0);
    wr_le16(&want_still[0], 7), wr_le16(&want_still[4], 300), wr_le16(&want_still[6], 40);
    wr_le16(&want_still[8], 2), wr_le32(&want_still[12], 2048), wr_le16(&want_still[20], 1);
    EXPECT_EQ(s, want_still);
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

// The CA calibrate operation: CA switched off first, two zoom steps of the edge chart analysed in
// the image-algorithm task's entry into their CA slots, the reply with the largest vector; a
// threshold of one unit fails the step with its message; the 3A switches put back either way.
TEST_F(WarpCalib, CaTwoZoomStepsFillTheirSlotsAndAThresholdFails)
{
    make_edge_chart();
    static std::string reply, ng;
    static int r, r_ng, n;
    static ca_site site;
    static bool off_first, restored, restored_ng;
    on_card([] {
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
        img_algo_fake::get().calls.clear();
        // sub-site 1, 128-pixel tiles, no thresholds, fixed exposure, 60 Hz, slots 1 and 2
        reply = cli("CA 1 0 0 0 1 1 0 0 0 60 100 200 0 1 2 100 200 0 0 0", &r);
        n = analyses();
        site = *reinterpret_cast<ca_site *>(calib_get_site(CAL_SITE_CA)->dram_shadow);
        const auto &calls = img_algo_fake::get().calls;
        size_t first_off = calls.size(), first_chart = calls.size();
        for (size_t i = 0; i < calls.size(); i++) {
            if (calls[i].cmd == IMG_CA_LOAD && first_off == calls.size()) first_off = i;
            if (calls[i].cmd == IMG_CA_CHART && first_chart == calls.size()) first_chart = i;
        }
        off_first = first_off < first_chart && first_chart < calls.size();
        restored = switch_restored();
        switch_sets().clear();
        ng = cli("CA 1 0 0 0 1 1 1 0 0 60 100 200 0 0 1 0 0 0 0 0", &r_ng);
        restored_ng = switch_restored();
        mw_dsp_register(nullptr);
    });
    EXPECT_EQ(r, 0) << reply;
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(off_first);
    EXPECT_TRUE(restored);
    EXPECT_EQ(site.enable, 1u);
    EXPECT_EQ(site.count, 3u);
    for (int slot : {1, 2}) {
        const ca_table &t = site.table[slot];
        EXPECT_EQ(t.enable, 1) << slot;
        EXPECT_EQ(t.cols, W / 128 + 1) << slot;
        EXPECT_EQ(t.rows, (H + 127) / 128 + 1) << slot;
        EXPECT_EQ(t.red_scale, CA_SCALE_OWN) << slot;   // red aberrates more: its vectors are stored
        EXPECT_NEAR(t.blue_scale, 128, 40) << slot;     // blue: half of red's, the other way
        // the corner point (0, 0) left of and above the centre: red drawn outwards is moved in
        EXPECT_GT(t.vec[2 * (1 * t.cols + 1)], 0) << slot;
        EXPECT_GT(t.vec[2 * (1 * t.cols + 1) + 1], 0) << slot;
    }
    const int mx = std::max(site.table[1].max_x, site.table[2].max_x), my = std::max(site.table[1].max_y, site.table[2].max_y);
    EXPECT_GT(mx, 20);
    EXPECT_EQ(reply, "CA calibration OK: Max CA vector(" + std::to_string(mx) + "," + std::to_string(my) + ")");
    EXPECT_EQ(r_ng, -1);
    EXPECT_EQ(ng, "CA calibration NG: Max CA vector (" + std::to_string(site.table[1].max_x) + "," +
                      std::to_string(site.table[1].max_y) + ") exceed threshold (1,0)!")
        << ng;
    EXPECT_TRUE(restored_ng);
}

}  // namespace

namespace {

// The distorted test raw's judge: for every half-tile point of the ideal grid, the dark pixels
// near where the specification's lens shows it (expected radius taken back to the real one by
// numpy's own interpolation, shifted by the still window's offset) must be a square of about
// 11 x 11 centred there; no dark pixel may lie anywhere else. Prints "points worst mean stray"
// (the distances of the squares' centres from where they belong).
constexpr const char *distorted_judge = R"PY(
import sys
import numpy as np
raw, w, h, cx, cy, dx, dy, scale = sys.argv[1], *map(int, sys.argv[2:8]), float(sys.argv[8])
expect = np.array([float(v) for v in sys.argv[9].split()]) / scale
real = np.array([float(v) for v in sys.argv[10].split()]) / scale
f = np.fromfile(raw, dtype='<u2').reshape(h, w)
dark = f == 0
claimed = np.zeros_like(dark)
points, worst, total = 0, 0.0, 0.0
for y in range(0, h + 1, 32):
    for x in range(0, w, 32):
        px, py = x - cx, y - cy
        rho = np.hypot(px, py)
        R = np.interp(rho, expect, real) if rho > 0 else 0.0
        ex, ey = (cx + dx + R / rho * px, cy + dy + R / rho * py) if rho > 0 else (cx + dx, cy + dy)
        x0, x1, y0, y1 = int(ex) - 9, int(ex) + 10, int(ey) - 9, int(ey) + 10
        if x0 < 0 or y0 < 0 or x1 > w or y1 > h:
            if x1 > 0 and y1 > 0 and x0 < w and y0 < h:
                claimed[max(y0, 0):min(y1, h), max(x0, 0):min(x1, w)] = True
            continue
        claimed[y0:y1, x0:x1] = True
        ys, xs = np.nonzero(dark[y0:y1, x0:x1])
        if len(xs) < 80:
            print("point", x, y, "has", len(xs), "dark pixels")
            sys.exit(1)
        d = float(np.hypot(xs.mean() + x0 - ex, ys.mean() + y0 - ey))
        worst, total, points = max(worst, d), total + d, points + 1
print(points, worst, total / max(points, 1), int((dark & ~claimed).sum()))
)PY";

}  // namespace

// "t cal -warp_spec 99": the tables of the specification as in mode 0, and a distorted test raw
// from one raw capture: the captured frame made white with a black square at every half-tile
// point where the lens of the specification shows it. The capture mode and the preview are back
// afterwards; a failed capture fails the command with nothing written.
TEST_F(WarpCalib, WarpSpecMode99DrawsTheSpecificationsLensIntoACapturedRaw)
{
    const std::string expect = "0 0.5 1 1.5 2 2.5 3 3.5 4", real = "0 0.497 0.985 1.46 1.92 2.36 2.78 3.18 3.56";
    put("w.txt", "sensor 1280 720 6.4 640 360\nreal " + real + "\nexpect " + expect +
                     "\nCompensate_ratio 100\nr_ratio 100\nzoom_step 0\n");
    static int result;
    static bool no_raw;
    static UB mode_before, mode_after;
    static std::string text;
    const auto run = [](bool without_raw) {
        no_raw = without_raw;
        return [] {
            // the still window lies 8 right and 4 down of the sensor mode's
            sensor_img_fake::get().on(SIMG_STILL_GEO, [](UW, UW p2) {
                const UW *block = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p2));
                UW *res = reinterpret_cast<UW *>(static_cast<uintptr_t>(block[2]));
                res[0] = block[0] == SIMG_GEO_SEL_STILL ? 8 : 0, res[1] = block[0] == SIMG_GEO_SEL_STILL ? 4 : 0;
                return 0;
            });
            if (no_raw) recorder().raw.raw_addr[0] = CALCAP_NO_BUF;   // the still pipe hands over no raw frame
            app_set_capture_mode(5);
            mode_before = app_get_capture_mode();
            zelqsh_env env{};
            env.io.out_flags = ZELQSH_IO_CONSOLE;
            env.io.putc = tcaltest::shell_putc;
            std::string a[4] = {"cal", "-warp_spec", "99", "D:\\w.txt"};
            char *argv[4] = {a[0].data(), a[1].data(), a[2].data(), a[3].data()};
            result = test_cal_warp_spec(&env, 4, argv);
            mode_after = app_get_capture_mode();
            log_flush();
        };
    };
    on_card(run(false));
    text = log_all();
    EXPECT_EQ(result, 0) << text;
    EXPECT_EQ(mode_after, mode_before);
    EXPECT_NE(text.find("width = 1280 height = 720 "), std::string::npos);
    EXPECT_NE(text.find("Warp_by_spec succeed."), std::string::npos);
    EXPECT_TRUE(exists("warp_by_spec.warp"));
    const std::string raw = mtype("warp.raw");
    ASSERT_EQ(raw.size(), size_t(1280) * 720 * 2);
    {
        std::ofstream(dir + "/judge.py") << distorted_judge;
        std::ofstream(dir + "/warp.raw", std::ios::binary) << raw;
        int st = 0;
        const std::string o = cardtest::sh("/usr/bin/python3 " + dir + "/judge.py " + dir + "/warp.raw 1280 720 640 360 8 4 0.005 '" +
                                               expect + "' '" + real + "' 2>&1",
                                           &st);
        ASSERT_EQ(st, 0) << o;
        std::istringstream in(o);
        int points = 0, stray = -1;
        double worst = 99, mean = 99;
        ASSERT_TRUE(in >> points >> worst >> mean >> stray) << o;
        EXPECT_GE(points, 700);   // 40 x 23 points, less those whose square the frame's edge cuts
        // the real radius and each position are truncated to whole pixels: up to a pixel or two
        // toward the centre, about 1.2 on average (half a pixel radially, half on each axis)
        EXPECT_LT(worst, 2.0) << o;
        EXPECT_LT(mean, 1.5) << o;
        EXPECT_EQ(stray, 0) << o;
    }

    // a capture that hands over no raw frame: the command fails, the mode and preview are back
    // and no raw is written
    ASSERT_EQ(cardtest::sh("mdel -i '" + img + "' ::warp.raw"), "");
    on_card(run(true));
    text = log_all();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(mode_after, mode_before);
    EXPECT_NE(text.find("Warp_by_spec: the raw capture failed"), std::string::npos) << text;
    EXPECT_FALSE(exists("warp.raw"));
}
