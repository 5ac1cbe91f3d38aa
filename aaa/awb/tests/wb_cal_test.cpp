// The white-balance calibration on crafted AWB tiles: the measuring window of each mode, the
// factory commands (measure under two lights, store, read back, reset) with the AWB running its
// window method during the wait, the calibration setting the next AWB initialisation takes, the
// K table, the three-dimensional step and the region of interest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <zq4/byteorder.h>

#include "aaa/ae.h"
#include "aaa/awb.h"
#include "aaa/wb_cal.h"
#include "aaa3a_fixture.h"
#include "dsp/aaa_stat.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace {

using aaatest::printed_by;
using aaatest::texts;
using testsupport::img_algo_fake;

constexpr UW COLS = 24, ROWS = 16, TILES = COLS * ROWS;
std::vector<UB> g_cfa(AAA_CFA_SIZE);

// Every tile the grey gains (gr, gb) = (G/R, G/B) x 4096; tiles outside the window of
// `mode` (or all when mode is -1) a saturated colour instead.
struct window {
    UW x0, x1, y0, y1;
};
constexpr window WINDOWS[3] = {{3, 8, 4, 11}, {15, 20, 4, 11}, {6, 17, 4, 11}};

void set_scene(UW gr, UW gb, int mode = -1, bool outside_zero = false)
{
    std::fill(g_cfa.begin(), g_cfa.end(), 0);
    wr_le16(&g_cfa[DSP_AAA_HDR_AWB_COLS], COLS), wr_le16(&g_cfa[DSP_AAA_HDR_AWB_ROWS], ROWS);
    wr_le16(&g_cfa[DSP_AAA_HDR_AWB_TILE_W], 2), wr_le16(&g_cfa[DSP_AAA_HDR_AWB_TILE_H], 2);
    for (UW i = 0; i < TILES; i++) {
        const UW x = i % COLS, y = i / COLS;
        bool in = true;
        if (mode >= 0) {
            const window &w = WINDOWS[mode];
            in = x >= w.x0 && x <= w.x1 && y >= w.y0 && y <= w.y1;
        }
        UW r = gr, b = gb;
        if (!in) r = 2000, b = 16000;
        const UW g = 30 * 256 + 128;
        UB *p = &g_cfa[AAA_CFA_AWB + 10 * i];
        if (!in && outside_zero) continue;
        wr_le16(p, UH(uint64_t(g) * 4096 / r)), wr_le16(p + 2, UH(g)), wr_le16(p + 4, UH(uint64_t(g) * 4096 / b));
    }
    aaa_set_stat_ptrs(g_cfa.data(), nullptr);
}

// The grey's response the calibration stores: R/G and B/G x 4096.
double resp(UW gain) { return 4096.0 * 4096.0 / gain; }

aaa_algo_state g_settle, g_run;
int g_awb_steps = 0;

// The image-algorithm task during the calibration's wait: the AWB's frames.
void run_awb(UW ms)
{
    for (UW t = 0; t < ms; t += 33) {
        awb_control(&g_settle, &g_run);
        g_awb_steps++;
    }
}

class WbCal : public aaatest::Aaa {
protected:
    void go(std::function<void()> body)
    {
        run([=] {
            mw_registry_reset();
            img_algo_fake &f = img_algo_fake::get();
            f.install();
            const ae_frame_status fs = {30, 30, 0, {0, 0, 0}};
            f.answer(IMG_Q_FRAME_STATUS, 0, &fs, sizeof fs, 1);
            const ae_step_info st = {128, 0, 0, 0};
            f.answer(IMG_Q_STEP_INFO, 0, &st, sizeof st, 1);
            img_set_curr_mode(2);
            img_set_curr_sub_mode(0);
            awb_forget();
            wb_cal_forget();
            wb_cal_set_wait(run_awb);
            awb_register_entries();
            g_settle = {0, 0, 0}, g_run = {0, 2, 0};
            g_awb_steps = 0;
            set_scene(9677, 5642);
            awb_init();
            body();
            wb_cal_set_wait(nullptr);
            img_set_curr_mode(0);
        });
    }
};

bool has(const std::vector<std::string> &t, const std::string &s) { return std::find(t.begin(), t.end(), s) != t.end(); }

TEST_F(WbCal, TheWindowOfEachModeIsMeasured)
{
    go([] {
        for (int mode : {0, 1, 2}) {
            SCOPED_TRACE(mode);
            // The window's tiles grey, every other tile a colour: only the window counts.
            set_scene(7744, 8911, mode);
            aaa_wb_gain out{1, 1, 1};
            std::vector<std::string> t;
            t = texts(printed_by([&] { EXPECT_EQ(awb_window_measure(UB(mode), &out), 0); }));
            const window &w = WINDOWS[mode];
            char line[64];
            snprintf(line, sizeof line, "---- window_start_x : %2d ----", int(w.x0));
            EXPECT_TRUE(has(t, line)) << line;
            snprintf(line, sizeof line, "---- window_end_x   : %2d ----", int(w.x1));
            EXPECT_TRUE(has(t, line)) << line;
            EXPECT_TRUE(has(t, "---- window_start_y :  4 ----"));
            EXPECT_TRUE(has(t, "---- window_end_y   : 11 ----"));
            EXPECT_NEAR(out.r, 7744, 7744 * 0.01);
            EXPECT_EQ(out.g, 4096u);
            EXPECT_NEAR(out.b, 8911, 8911 * 0.01);
        }
        // Three slots of the history are filled; the average counts the two empty ones.
        aaa_wb_gain avg{};
        wb_window_average(&avg);
        EXPECT_EQ(avg.g, 3u * 4096 / 5);
        // A window with no usable tile leaves the gains and zeroes the slot in turn without
        // advancing: failures in a row cost one slot.
        set_scene(7744, 8911, 1, true);
        aaa_wb_gain out{11, 22, 33};
        for (int i = 0; i < 5; i++) EXPECT_EQ(awb_window_measure(0, &out), -1);
        EXPECT_EQ(out.r, 11u);
        wb_window_average(&avg);
        EXPECT_EQ(avg.g, 3u * 4096 / 5);
        set_scene(7744, 8911);
        for (int i = 0; i < 2; i++) EXPECT_EQ(awb_window_measure(2, &out), 0);
        wb_window_average(&avg);
        EXPECT_EQ(avg.g, 4096u);
    });
}

// The factory's sequence: measure under the low and the high colour temperature light, store
// both, read them back; the AWB ran the window method during each wait and returned to its own
// method; the 3A enables are as before; the next initialisation compensates by the result.
TEST_F(WbCal, MeasureStoreReadAndTheAwbTakesTheResult)
{
    go([] {
        aaa_enable_rec before{};
        before.ae = 0, before.awb = 0, before.af = 1, before.adj = 1;
        aaa_set_enable(&before);
        struct light {
            UB measure, store, read;
            UW gr, gb;   // the unit's grey
            UH std[3];   // the golden sample's, not normalised
            const char *name;
        };
        const light lights[] = {{WB_CAL_LCT_MEASURE, WB_CAL_LCT_STORE, WB_CAL_LCT_READ, 5319, 10534, {3200, 8192, 6400}, "LCT"},
                                {WB_CAL_HCT_MEASURE, WB_CAL_HCT_STORE, WB_CAL_HCT_READ, 9677, 5642, {3900, 4096, 7000}, "HCT"}};
        for (const light &l : lights) {
            SCOPED_TRACE(l.name);
            set_scene(l.gr, l.gb, 2);
            wb_cal_cmd r{};
            r.cmd = l.measure;
            r.window_mode = 2;
            std::copy(l.std, l.std + 3, r.std);
            const int steps = g_awb_steps;
            std::vector<std::string> t;
            // Five measurements fill the history the average is taken of.
            t = texts(printed_by([&] { EXPECT_EQ(img_aaa_wb_calib(&r), 0); }));
            EXPECT_GE(g_awb_steps - steps, 50) << "the AWB runs during the 2000 ms";
            EXPECT_NEAR(r.tgt[0], resp(l.gr), resp(l.gr) * 0.01);
            EXPECT_EQ(r.tgt[1], 4096);
            EXPECT_NEAR(r.tgt[2], resp(l.gb), resp(l.gb) * 0.01);
            const UH sg = l.std[1];
            EXPECT_EQ(r.std[0], UH(l.std[0] * 4096u / sg));
            EXPECT_EQ(r.std[1], 4096);
            EXPECT_EQ(r.std[2], UH(l.std[2] * 4096u / sg));
            const std::string n = l.name;
            EXPECT_TRUE(has(t, n + " Tgt Ravg : " + std::to_string(r.tgt[0])));
            EXPECT_TRUE(has(t, n + " Tgt Gavg : 4096"));
            EXPECT_TRUE(has(t, n + " Std Bavg : " + std::to_string(r.std[2])));
            EXPECT_EQ(awb_set_method(0), 0) << "the AWB is back on its own method";
            aaa_enable_rec now{};
            aaa_get_enable(&now);
            EXPECT_EQ(now.ae, before.ae);
            EXPECT_EQ(now.awb, before.awb);
            EXPECT_EQ(now.af, before.af);
            r.cmd = l.store;
            EXPECT_EQ(img_aaa_wb_calib(&r), 0);
            wb_cal_cmd back{};
            back.cmd = l.read;
            t = texts(printed_by([&] { EXPECT_EQ(img_aaa_wb_calib(&back), 0); }));
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(back.tgt[k], r.tgt[k]);
                EXPECT_EQ(back.std[k], r.std[k]);
            }
            EXPECT_EQ(t.size(), 6u);
            EXPECT_EQ(t.at(0), n + " Tgt Ravg : " + std::to_string(r.tgt[0]));
        }
        // The calibration setting from the store, and the AWB's next initialisation uses it.
        awb_cal_setting c{};
        EXPECT_TRUE(printed_by([&] { wb_cal_setting_build(0, &c); }).empty());
        wb_cal_store s{};
        wb_cal_get_store(&s);
        EXPECT_EQ(c.set_gain[0].r, 4096u * 4096 / s.lct_tgt.r);
        EXPECT_EQ(c.target_gain[1].b, 4096u * 4096 / s.hct_std.b);
        EXPECT_EQ(c.comp_gain[0].r, uint64_t(c.target_gain[0].r) * 4096 / c.set_gain[0].r);
        EXPECT_EQ(c.cal_delta[1][2], H(W(c.target_gain[1].b) - W(c.set_gain[1].b)));
        awb_init();
        EXPECT_EQ(awb_cal_compensate(0, 0, c.set_gain[0].r, 0), c.target_gain[0].r);
        EXPECT_EQ(awb_cal_compensate(0, 2, c.set_gain[1].b, 0), c.target_gain[1].b);
        // The reset: everything 4096 again, the identity without a print.
        wb_cal_cmd z{};
        z.cmd = WB_CAL_RESET;
        z.arr[1][2] = 7;
        const auto t = texts(printed_by([&] { EXPECT_EQ(img_aaa_wb_calib(&z), 0); }));
        EXPECT_EQ(t.size(), 12u);
        EXPECT_EQ(z.arr[1][2], 4096);
        EXPECT_EQ(z.tgt[0], 4096);
        EXPECT_TRUE(printed_by([&] { wb_cal_setting_build(0, &c); }).empty());
        for (UW k = 0; k < 2; k++) {
            EXPECT_EQ(c.set_gain[k].r, 4096u);
            EXPECT_EQ(c.comp_gain[k].b, 4096u);
            EXPECT_EQ(c.cal_delta[k][0], 0);
        }
        awb_init();
        EXPECT_EQ(awb_cal_compensate(0, 0, 7000, 0), 7000u);
    });
}

// A zero average anywhere in the store degrades to the identity with the error print; an
// unknown command is refused.
TEST_F(WbCal, BadStoreAndUnknownCommand)
{
    go([] {
        wb_cal_cmd r{};
        r.cmd = WB_CAL_HCT_STORE;
        r.tgt[0] = 5000, r.tgt[1] = 4096, r.tgt[2] = 0;
        r.std[0] = 5000, r.std[1] = 4096, r.std[2] = 6000;
        ASSERT_EQ(img_aaa_wb_calib(&r), 0);
        awb_cal_setting c{};
        const auto t = texts(printed_by([&] { wb_cal_setting_build(0, &c); }));
        EXPECT_EQ(t, std::vector<std::string>{"----*****---- WB calibration value error ----*****----"});
        for (UW k = 0; k < 2; k++) {
            EXPECT_EQ(c.set_gain[k].b, 4096u);
            EXPECT_EQ(c.target_gain[k].r, 4096u);
            EXPECT_EQ(c.cal_delta[k][2], 0);
        }
        for (UB cmd : {UB(5), UB(6), UB(13), UB(98), UB(100)}) {
            r.cmd = cmd;
            const auto l = printed_by([&] { EXPECT_EQ(img_aaa_wb_calib(&r), -1); });
            ASSERT_EQ(l.size(), 1u);
            EXPECT_EQ(l[0].text, "WB_CAL Not supported index!");
            EXPECT_TRUE(l[0].red);
        }
    });
}

// The calibration manager's request on the wire (38 bytes, 16-bit values at odd offsets): a
// measurement answers in the unit fields with the reference normalised, the arrays and the
// window byte carried; the manager's store types 5 and 6 (and its two-sensor 7 and 8) fill the
// store the AWB reads, the read commands answer in the record.
TEST_F(WbCal, TheManagersRequestOnTheWire)
{
    go([] {
        const auto put = [](UB *q, UW at, UW v) { wr_le16(q + at, UH(v)); };
        const auto get = [](const UB *q, UW at) { return UW(rd_le16(q + at)); };
        UB q[WB_CAL_REQ_SIZE + 2] = {};
        q[WB_CAL_REQ_SIZE] = q[WB_CAL_REQ_SIZE + 1] = 0x5a;
        set_scene(5319, 10534, 1);
        q[WB_CAL_RQ_CMD] = WB_CAL_LCT_MEASURE_2;
        put(q, WB_CAL_RQ_STD, 3200), put(q, WB_CAL_RQ_STD + 2, 8192), put(q, WB_CAL_RQ_STD + 4, 6400);
        for (UW k = 0; k < 12; k++) put(q, WB_CAL_RQ_ARR + 2 * k, 100 + k);
        q[WB_CAL_RQ_WINDOW] = 1;   // the right sensor's window
        ASSERT_EQ(img_aaa_wb_calib_request(q), 0);
        EXPECT_NEAR(get(q, WB_CAL_RQ_TGT), resp(5319), resp(5319) * 0.01);
        EXPECT_EQ(get(q, WB_CAL_RQ_TGT + 2), 4096u);
        EXPECT_NEAR(get(q, WB_CAL_RQ_TGT + 4), resp(10534), resp(10534) * 0.01);
        EXPECT_EQ(get(q, WB_CAL_RQ_STD), 1600u);
        EXPECT_EQ(get(q, WB_CAL_RQ_STD + 2), 4096u);
        EXPECT_EQ(get(q, WB_CAL_RQ_STD + 4), 3200u);
        for (UW k = 0; k < 12; k++) EXPECT_EQ(get(q, WB_CAL_RQ_ARR + 2 * k), 100 + k);
        EXPECT_EQ(q[WB_CAL_RQ_WINDOW], 1);
        EXPECT_EQ(q[WB_CAL_REQ_SIZE], 0x5a) << "nothing written past the record";
        struct store_case {
            UB type;
            bool hct;
        };
        for (const store_case c : {store_case{WB_CAL_SITE_LCT_STORE, false}, store_case{WB_CAL_SITE_HCT_STORE, true},
                                   store_case{WB_CAL_LCT_STORE, false}, store_case{WB_CAL_HCT_STORE, true}}) {
            SCOPED_TRACE(int(c.type));
            wb_cal_forget();
            UB st[WB_CAL_REQ_SIZE] = {};
            st[WB_CAL_RQ_CMD] = c.type;
            const UW v[6] = {5000, 4096, 6000, 4800, 4096, 6200};
            for (UW i = 0; i < 6; i++) put(st, WB_CAL_RQ_TGT + 2 * i, v[i]);
            ASSERT_EQ(img_aaa_wb_calib_request(st), 0);
            wb_cal_store s{};
            wb_cal_get_store(&s);
            const aaa_wb_gain &tgt = c.hct ? s.hct_tgt : s.lct_tgt, &std_ = c.hct ? s.hct_std : s.lct_std;
            const aaa_wb_gain &other = c.hct ? s.lct_tgt : s.hct_tgt;
            EXPECT_EQ(tgt.r, 5000u);
            EXPECT_EQ(tgt.b, 6000u);
            EXPECT_EQ(std_.r, 4800u);
            EXPECT_EQ(std_.b, 6200u);
            EXPECT_EQ(other.r, 4096u) << "the other light untouched";
            UB rd[WB_CAL_REQ_SIZE] = {};
            rd[WB_CAL_RQ_CMD] = c.hct ? WB_CAL_HCT_READ : WB_CAL_LCT_READ;
            ASSERT_EQ(img_aaa_wb_calib_request(rd), 0);
            for (UW i = 0; i < 6; i++) EXPECT_EQ(get(rd, WB_CAL_RQ_TGT + 2 * i), v[i]);
        }
        UB z[WB_CAL_REQ_SIZE] = {};
        z[WB_CAL_RQ_CMD] = 42;
        EXPECT_EQ(img_aaa_wb_calib_request(z), -1);
        EXPECT_EQ(img_aaa_wb_calib_request(nullptr), -1);
    });
}

TEST_F(WbCal, KTable)
{
    go([] {
        aaa_wb_gain out{};
        wb_k_cfg q{};
        q.mode = WB_K_QUERY;
        EXPECT_EQ(texts(printed_by([&] { EXPECT_EQ(img_aaa_cfg_wb_by_k(&out, &q), -1); })),
                  std::vector<std::string>{"cfg_wb_by_k: Need Init Firstly!"});
        const UH idx[] = {100, 200, 400};
        const aaa_wb_gain g[] = {{8000, 4096, 4000}, {6000, 4096, 6000}, {4000, 4096, 9000}};
        wb_k_cfg c{WB_K_CONFIGURE, 3, idx, g, 0};
        ASSERT_EQ(img_aaa_cfg_wb_by_k(nullptr, &c), 0);
        struct row {
            UH q;
            aaa_wb_gain want;
        };
        const row rows[] = {{0, g[0]}, {100, g[0]}, {200, g[1]}, {400, g[2]}, {999, g[2]},
                            {150, {7000, 4096, 5000}}, {250, {5500, 4096, 6750}}, {399, {4010, 4096, 8985}}};
        for (const row &r : rows) {
            SCOPED_TRACE(r.q);
            q.query = r.q;
            ASSERT_EQ(img_aaa_cfg_wb_by_k(&out, &q), 0);
            EXPECT_EQ(out.r, r.want.r);
            EXPECT_EQ(out.g, r.want.g);
            EXPECT_EQ(out.b, r.want.b);
        }
        wb_k_cfg p{WB_K_PRINT, 0, nullptr, nullptr, 0};
        const auto t = texts(printed_by([&] { EXPECT_EQ(img_aaa_cfg_wb_by_k(nullptr, &p), 0); }));
        ASSERT_EQ(t.size(), 4u);
        EXPECT_EQ(t[0], "K_WB_GAIN_NUM: 3");
        EXPECT_EQ(t[2], "K_WB_GAIN_IDX[1]: 200, K_WB_GAIN[1]: 6000, 4096, 6000");
        // Bad configurations leave the table as it was.
        const UH flat[] = {100, 100, 400};
        wb_k_cfg bad{WB_K_CONFIGURE, 3, flat, g, 0};
        EXPECT_EQ(img_aaa_cfg_wb_by_k(nullptr, &bad), -1);
        bad = {WB_K_CONFIGURE, 0, idx, g, 0};
        EXPECT_EQ(texts(printed_by([&] { EXPECT_EQ(img_aaa_cfg_wb_by_k(nullptr, &bad), -1); })),
                  std::vector<std::string>{"cfg_wb_by_k->num Error!"});
        bad.count = 21;
        EXPECT_EQ(img_aaa_cfg_wb_by_k(nullptr, &bad), -1);
        q.query = 150;
        ASSERT_EQ(img_aaa_cfg_wb_by_k(&out, &q), 0);
        EXPECT_EQ(out.r, 7000u);
        wb_k_cfg m{7, 0, nullptr, nullptr, 0};
        EXPECT_EQ(texts(printed_by([&] { EXPECT_EQ(img_aaa_cfg_wb_by_k(&out, &m), -1); })),
                  std::vector<std::string>{"cfg_wb_by_k->mode Error!"});
        m.mode = WB_K_RESET;
        EXPECT_EQ(img_aaa_cfg_wb_by_k(&out, &m), 0);
        EXPECT_EQ(img_aaa_cfg_wb_by_k(&out, &q), -1);
    });
}

void put_3d(UB *b, UW off, const aaa_wb_gain &a, const aaa_wb_gain &c)
{
    const UW v[6] = {a.r, a.g, a.b, c.r, c.g, c.b};
    for (int i = 0; i < 6; i++) wr_le32(b + off + 4 * i, v[i]);
}

TEST_F(WbCal, ThreeDimensionalStep)
{
    go([] {
        UB b[WB_3D_SIZE] = {};
        for (UW i = 0; i < WB_3D_SIZE; i++) b[i] = UB(i * 7);
        b[WB_3D_FLAGS] = 0;
        ASSERT_EQ(img_aaa_set_wb_3d_cal(b), 0);
        UB back[WB_3D_SIZE] = {};
        ASSERT_EQ(img_aaa_get_wb_3d_cal(back), 0);
        EXPECT_EQ(memcmp(b, back, WB_3D_SIZE), 0);
        wb_3d_step s{};
        s.light = 0;
        EXPECT_EQ(texts(printed_by([&] { EXPECT_EQ(img_aaa_wb_3d_step(&s), -1); })),
                  (std::vector<std::string>{" defined(WB_3D_CALIB) ", "--- HCT WB caliration is not yet ready for 3D. ---"}));
        b[WB_3D_FLAGS] = WB_3D_FLAG_HCT | WB_3D_FLAG_LCT;
        put_3d(b, WB_3D_HCT_AT, {4096, 4096, 4096}, {0, 4096, 4096});
        put_3d(b, WB_3D_LCT_AT, {4096, 4096, 8192}, {8192, 8192, 4096});
        img_aaa_set_wb_3d_cal(b);
        EXPECT_EQ(img_aaa_wb_3d_step(&s), -1);
        // LCT: R 4096 against 4096 (ratio 1, first step), B 8192 against 2048 (ratio 4: k = 2).
        s.light = 1;
        ASSERT_EQ(img_aaa_wb_3d_step(&s), 0);
        EXPECT_EQ(s.dir_r, 0);
        EXPECT_EQ(s.step_r, 1);      // 128 x 1 / 128
        EXPECT_EQ(s.dir_b, 1);
        EXPECT_EQ(s.step_b, 1 + 256);
        // A ratio of 8 or more has no step.
        put_3d(b, WB_3D_HCT_AT, {4096, 4096, 4096}, {4096 * 8, 4096, 4096 * 3 / 2});
        img_aaa_set_wb_3d_cal(b);
        s.light = 0;
        const auto t = texts(printed_by([&] { EXPECT_EQ(img_aaa_wb_3d_step(&s), 0); }));
        EXPECT_TRUE(has(t, "--- _get_step error ---"));
        EXPECT_EQ(s.step_r, -1);
        // 1.5 = 2^(74.9/128): the first index above it is 75.
        EXPECT_EQ(s.step_b, 75);
    });
}

TEST_F(WbCal, RegionOfInterest)
{
    go([] {
        std::vector<UB> mask(TILES, 0);
        wb_cal_roi roi{UH(TILES - 1), mask.data()};
        aaa_wb_gain out{1, 2, 3};
        EXPECT_EQ(texts(printed_by([&] { EXPECT_EQ(img_aaa_push_wb_roi(&out, &roi), -1); })),
                  (std::vector<std::string>{"push_wb_roi num Error!", "push_wb_roi num should be 384!"}));
        roi.count = UH(TILES);
        EXPECT_EQ(img_aaa_push_wb_roi(&out, &roi), -1) << "an empty mask measures nothing";
        EXPECT_EQ(out.r, 1u);
        set_scene(7744, 8911, 0);
        for (UW y = 4; y <= 11; y++)
            for (UW x = 3; x <= 8; x++) mask[y * COLS + x] = 1;
        ASSERT_EQ(img_aaa_push_wb_roi(&out, &roi), 0);
        EXPECT_NEAR(out.r, 7744, 8);
        EXPECT_EQ(out.g, 4096u);
        EXPECT_NEAR(out.b, 8911, 9);
    });
}

}  // namespace
