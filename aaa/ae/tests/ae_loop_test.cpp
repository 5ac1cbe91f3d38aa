// The closed exposure loop on virtual time: the OV4689 driver and model stream, a flat scene's
// tile lumas follow the light, the exposure and gain of each frame the model reports (and the
// digital gain of the 3A store); the frame handler runs once a frame with a test-support 3A
// process that runs the AE as the application's does. Judged: the settled luma at light levels a
// decade apart, the table ends, a 16-fold step up and down, and a long run's steadiness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <zq4/byteorder.h>
#include <zq4/dsp_ucode.h>

#include "aaa/aaa3a.h"
#include "aaa/aaa_store.h"
#include "aaa/aaa_vdsp.h"
#include "aaa/ae.h"
#include "aaa/ae_video.h"
#include "aaa/flk.h"
#include "aaa/img_exp.h"
#include "aaa/is2.h"
#include "aaa/ov4689.h"
#include "dsp/aaa_stat.h"
#include "peripheral/evtpool.h"
#include "imgalgo/img_algo.h"
#include "log_text.h"
#include "mwsys/registry.h"
#include "sensor_fixture.h"
#include "soc/ov4689.h"
#include "testsupport/mw_fakes.h"

namespace {

using testsupport::img_algo_fake;
using testsupport::sensor_img_fake;

// The scene: a flat grey lit by `lux`, optionally by a lamp whose intensity waves at g_lamp_hz
// (100 or 120: twice the mains) by g_lamp_depth; each tile row integrates the light over its own
// exposure window (rolling shutter), so an exposure of whole lamp periods cancels the wave. A
// tile's luma is K x light x exposure x gain (sensor and digital), clipped.
constexpr double K = 1000;
double g_lux = 400;
double g_lamp_hz = 0, g_lamp_depth = 0.5;
bool g_stats_stopped = false;
std::vector<UB> g_cfa(AAA_CFA_SIZE);
std::vector<double> g_luma;                 // the mean tile luma / 16 the AE saw, per frame
std::vector<std::vector<double>> g_rows;    // the 8 row lumas of each frame

// The light integrated over [t - e, t], in lux seconds.
double integrated(double t, double e)
{
    if (g_lamp_hz <= 0) return g_lux * e;
    const double w = 2 * M_PI * g_lamp_hz;
    return g_lux * (e + g_lamp_depth / w * (std::sin(w * t) - std::sin(w * (t - e))));
}

int stats_hook(UW, UW)
{
    if (g_stats_stopped) return -1;
    const auto &f = soc::ov4689_frames();
    if (f.empty()) return -1;
    const soc::ov4689_frame &done = f.size() >= 2 ? f[f.size() - 2] : f.back();
    UH dg = 4096;
    img_aaa_get_dgain(0, &dg);
    const double period = 1001.0 / 30000;
    std::fill(g_cfa.begin(), g_cfa.end(), 0);
    wr_le16(&g_cfa[DSP_AAA_HDR_AE_COLS], 12), wr_le16(&g_cfa[DSP_AAA_HDR_AE_ROWS], 8);
    wr_le16(&g_cfa[DSP_AAA_HDR_AE_TILE_W], 1), wr_le16(&g_cfa[DSP_AAA_HDR_AE_TILE_H], 1);
    std::vector<double> rows(8);
    double sum = 0;
    for (int r = 0; r < 8; r++) {
        const double t_read = done.start_ns * 1e-9 + (r + 0.5) / 8 * period;
        const double l = std::min(16383.0, K * integrated(t_read, done.exposure_s) * done.gain * dg / 4096.0);
        rows[r] = l / 16;
        sum += l;
        for (int c = 0; c < 12; c++) wr_le16(&g_cfa[AAA_CFA_AE + 6 * (r * 12 + c)], UH(l));
    }
    aaa_set_stat_ptrs(g_cfa.data(), nullptr);
    g_luma.push_back(sum / 8 / 16);
    g_rows.push_back(rows);
    return 0;
}

void next_frame()
{
    const uint64_t n = soc::ov4689_frames().empty() ? 0 : soc::ov4689_frames().back().n;
    for (int i = 0; i < 400; i++) {
        if (!soc::ov4689_frames().empty() && soc::ov4689_frames().back().n > n) return;
        dly_tsk(1);
    }
    ADD_FAILURE() << "no frame";
}

// What the application's 3A process does for the AE on a preview frame: with the AE enabled and
// not in still pre-capture, run the AE frame step with the two algorithm state records.
int test_3a_process(aaa_frame_state *, void *)
{
    static aaa_algo_state first, second;
    first.ae = 1;
    if (img_get_curr_mode() != 6) aaa_run_ae(UW(uintptr_t(&first)), UW(uintptr_t(&second)));
    return 0;
}

int switch_mode(INT mode)
{
    sensor_mode_switch_script s{};
    s.total_stages = 1;
    s.flags = SENSOR_SWITCH_MODE;
    s.target_mode = mode;
    s.gain_idx = OV4689_GAIN_UNITY;
    s.shutter_idx = 1012;
    if (int r = sensor_cfg_set(0, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &s)) return r;
    const UW ev = SENSOR_EVENT_TIMER;
    return sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &ev);
}

class AeLoop : public sensortest::Sensor {
protected:
    // Runs body on the board for up to max_ms of virtual time (the scenarios here run minutes).
    void run_long(std::function<void()> body, uint64_t max_ms)
    {
        start([body] {
            irq_table_reset();
            periphtest::board_init();
            ASSERT_EQ(idc_init(), 0);
            const vin_reg_ops ops = {sensortest::image_write, sensortest::image_read};
            ASSERT_EQ(vin_set_reg_ops(&ops), 0);
            body();
            sensor_release_driver(0);
        });
        for (uint64_t t = 0; t < max_ms && !coretest::body_done(); t += 200) run_ms(200);
        EXPECT_TRUE(coretest::body_done()) << "the scenario did not run to its end";
    }

    void go(UB flicker_setting, std::function<void()> body, uint64_t max_ms = 60000)
    {
        run_long([=] {
            ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
            ASSERT_EQ(switch_mode(3), 0);   // 2688 x 1520 at 30000/1001
            mw_registry_reset();
            img_algo_fake &f = img_algo_fake::get();
            f.install();
            sensor_capabilities cap{};
            ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap), 0);
            ae_shutter_info si{};
            si.shutter_entries = UH(cap.shutter_entries);
            si.shutter_steps = cap.shutter_steps;
            si.shutter_ref = UH(cap.shutter_1_30 - 116);
            si.shutter_1_30 = cap.shutter_1_30;
            si.shutter_1_25 = cap.shutter_1_25;
            si.gain_steps = cap.gain_steps;
            si.gain_unity = cap.gain_unity;
            f.answer(IMG_Q_SHUTTER_INFO, 0, &si, sizeof si, 1);
            const ae_step_info st = {cap.shutter_steps, 0, 0, 0};
            f.answer(IMG_Q_STEP_INFO, 0, &st, sizeof st, 1);
            const ae_frame_status fs = {30, 30, 0, {0, 0, 0}};
            f.answer(IMG_Q_FRAME_STATUS, 0, &fs, sizeof fs, 1);
            sensor_img_fake &s = sensor_img_fake::get();
            s.install();
            s.on(IS2_CMD_AAA_STAT, stats_hook);
            s.on(IS2_CMD_SHUTTER_SET, [](UW v, UW) {
                const sensor_shutter_rec r = {v, SENSOR_SHUTTER_NORMAL, 0, 0};
                return sensor_eshr_set(0, SENSOR_CMD_ESHR_SET_SPEED_IDX, &r);
            });
            s.on(IS2_CMD_GAIN_SET, [](UW v, UW) {
                const sensor_gain_rec r = {v, 0, 0};
                return sensor_gain_set(0, SENSOR_CMD_GAIN_SET_LEVEL_IDX, &r);
            });
            img_aaa_store_reset();
            aaa_stats_reset();
            flk_forget();
            img_exp_forget();
            ASSERT_EQ(img_exp_module_reset(), 0);
            ae_global_reset();
            ae_video_reset();
            aaa_frame_store_register();
            ae_register_entries();
            ae_channel *r = ae_get_channel(0);
            ASSERT_EQ(ae_init(r), 0);
            r->flicker_setting = flicker_setting;
            aaa_vdsp_forget();
            aaa_vdsp_set_process(test_3a_process);
            aaa_vdsp_set_sof_wait(next_frame);
            img_set_curr_mode(2);
            g_luma.clear();
            g_rows.clear();
            g_stats_stopped = false;
            body();
            img_set_curr_mode(0);
        }, max_ms);
    }
};

// Runs n frames of 3A.
void frames(int n)
{
    for (int i = 0; i < n; i++) {
        img_vdsp_handler(img_vdsp_seq());
        // The fakes keep every call: forget them so that long runs stay flat.
        if (img_algo_fake::get().calls.size() > 4096) img_algo_fake::get().calls.clear();
        if (sensor_img_fake::get().calls.size() > 4096) sensor_img_fake::get().calls.clear();
    }
}

// The target band: 180 within twice the tolerance of 6/128 stop (the AE doubles it once converged).
constexpr double TARGET = 180;
const double BAND_LO = TARGET * std::pow(2.0, -12.0 / 128), BAND_HI = TARGET * std::pow(2.0, 12.0 / 128);

// The first frame from `from` on after which every frame up to `to` lies in the band (-1 none).
int settled_at(size_t from, size_t to)
{
    int at = -1;
    for (size_t i = from; i < to && i < g_luma.size(); i++) {
        const bool in = g_luma[i] >= BAND_LO && g_luma[i] <= BAND_HI;
        if (!in) at = -1;
        else if (at < 0) at = int(i);
    }
    return at;
}

TEST_F(AeLoop, SettlesInTheBandAtLightLevelsADecadeApart)
{
    g_lamp_hz = 0;
    for (double lux : {4.0, 40.0, 400.0, 4000.0}) {
        SCOPED_TRACE(testing::Message() << lux << " lux");
        g_lux = lux;
        go(1, [] {
            frames(90);   // 3 s
            const int at = settled_at(0, g_luma.size());
            ASSERT_GE(at, 0) << "never settled; last luma " << g_luma.back();
            EXPECT_LE(at, 75) << "settled at frame " << at;
            const size_t start = g_luma.size();
            frames(300);   // 10 s of virtual time
            for (size_t i = start; i < g_luma.size(); i++) {
                EXPECT_GE(g_luma[i], BAND_LO) << i;
                EXPECT_LE(g_luma[i], BAND_HI) << i;
                if (i > start) {
                    EXPECT_LE(std::fabs(std::log2(g_luma[i] / g_luma[i - 1])), 12.0 / 128) << i;
                }
            }
        });
    }
}

// Past the table ends the AE rests at the limit: the EV index holds at the end, the stable
// counter stops at twice the frame rate, and the picture is as bright or as dark as it can be.
TEST_F(AeLoop, PastTheTableEndsTheAeRestsAtTheLimit)
{
    g_lamp_hz = 0;
    for (double lux : {0.05, 400000.0}) {
        SCOPED_TRACE(testing::Message() << lux << " lux");
        g_lux = lux;
        go(1, [lux] {
            frames(120);
            ae_channel *r = ae_get_channel(0);
            const W end = lux < 1 ? r->ev_low : r->ev_high;
            EXPECT_EQ(r->ev_index, end);
            frames(150);
            EXPECT_EQ(r->ev_index, end);
            EXPECT_LE(ae_video_get(0)->stable, 60);
            EXPECT_EQ(ae_video_get(0)->not_conv, 0);
            const double l = g_luma.back();
            if (lux < 1) {
                EXPECT_LT(l, BAND_LO);
            } else {
                EXPECT_GT(l, BAND_HI);
            }
            for (size_t i = g_luma.size() - 100; i < g_luma.size(); i++) EXPECT_NEAR(g_luma[i], l, l * 0.01) << i;
        });
    }
}

// A 16-fold light step up and back down at known frames: the luma comes back into the band
// within a second each time and then stays.
TEST_F(AeLoop, SixteenFoldStepsUpAndDown)
{
    g_lamp_hz = 0;
    g_lux = 200;
    go(1, [] {
        frames(90);
        ASSERT_GE(settled_at(0, g_luma.size()), 0);
        for (double lux : {3200.0, 200.0}) {
            SCOPED_TRACE(testing::Message() << "step to " << lux);
            g_lux = lux;
            const size_t step = g_luma.size();
            frames(150);
            const int at = settled_at(step, g_luma.size());
            ASSERT_GE(at, 0);
            EXPECT_LE(at - int(step), 30) << "frames to settle";
            EXPECT_GT(std::fabs(std::log2(g_luma[step + 1] / TARGET)), 2.0) << "the step shows";
        }
    });
}

// Statistics that stop coming pass the frames without an exposure change; the loop resumes when
// they are back.
TEST_F(AeLoop, StoppedStatisticsPassFramesAndTheLoopResumes)
{
    g_lamp_hz = 0;
    g_lux = 400;
    go(1, [] {
        frames(90);
        ae_channel *r = ae_get_channel(0);
        const W ev = r->ev_index;
        g_stats_stopped = true;
        g_lux = 4000;
        frames(30);
        EXPECT_EQ(r->ev_index, ev);
        EXPECT_TRUE(logtext::printed("AAA statistics is not ready!", 5));
        g_stats_stopped = false;
        const size_t back = g_luma.size();
        frames(90);
        EXPECT_GE(settled_at(back, g_luma.size()), 0);
        EXPECT_GT(r->ev_index, ev);
    });
}

// The amplitude of the 100 or 120 Hz banding in a frame's rows: the row lumas' spread about
// their mean, relative to the mean.
double banding(const std::vector<double> &rows)
{
    double m = 0;
    for (double v : rows) m += v;
    m /= rows.size();
    double hi = 0;
    for (double v : rows) hi = std::max(hi, std::fabs(v - m));
    return hi / m;
}

// A 50 Hz lamp at 30000/1001 fps: the AE starts the detection, the engine decides after 41 steps,
// the tables change to 1/100 s multiples (state 22, then 20) and the banding goes; steady light
// keeps the 60 Hz tables.
TEST_F(AeLoop, AFiftyHertzLampSwitchesTheTablesAndTheBandingGoes)
{
    g_lux = 100;   // dim enough for 1/100 s multiples at unity gain and above
    g_lamp_hz = 100;
    go(0, [] {
        frames(60);
        const double before = banding(g_rows.back());
        EXPECT_GT(before, 0.05);
        frames(100);
        EXPECT_TRUE(logtext::printed("---- Anti flicker : 50Hz. ----", 400) ||
                    logtext::printed("\n---- Anti flicker : 50Hz. ----\n", 400));
        ae_channel *r = ae_get_channel(0);
        EXPECT_EQ(r->flicker_mode, 2);
        EXPECT_EQ(aaa_flicker_mode(), 2);
        frames(120);
        EXPECT_EQ(r->flicker_state, AE_FLK_DONE);
        const double after = banding(g_rows.back());
        EXPECT_LT(after, before / 4) << "banding " << before << " -> " << after;
        EXPECT_GE(settled_at(g_luma.size() - 60, g_luma.size()), 0);
    });
    g_lamp_hz = 0;
    go(0, [] {
        frames(200);
        EXPECT_EQ(ae_get_channel(0)->flicker_mode, 1);
        EXPECT_EQ(ae_get_channel(0)->flicker_state, AE_FLK_DONE);
    });
}

// The frame handler's rules on one table: by mode, event id and lock, what it returns, whether
// the statistics were fetched (3A ran), and the lock's state afterwards.
TEST_F(AeLoop, FrameHandlerRules)
{
    g_lamp_hz = 0;
    g_lux = 400;
    go(1, [] {
        frames(5);
        const int lock = evtpool_alloc_clear();
        ASSERT_GE(lock, 0);
        struct c {
            UB mode;
            bool stale, held, stats;
            int result;
            bool fetched;   // the statistics were asked for
            W counted;      // frames counted
            const char *said;
        };
        const c cases[] = {
            {2, false, false, true, 0, true, 1, nullptr},
            {2, true, false, true, 0, false, 0, nullptr},    // a stale event: nothing but the release
            {2, false, true, true, -1, false, 0, "img_vdsp_handler still been locked, pass this VDSP INT"},
            {3, false, false, true, 0, false, 0, nullptr},   // only yields
            {5, false, false, true, 0, false, 0, nullptr},
            {7, false, false, true, 0, false, 0, nullptr},
            {8, false, false, false, -1, true, 1, "AAA statistics is not ready!"},
            {8, false, false, true, 0, true, 1, nullptr},
            {4, false, false, true, 0, true, 1, nullptr},
        };
        for (const c &k : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << (k.stale ? " stale" : "")
                                            << (k.held ? " held" : ""));
            img_set_curr_mode(k.mode);
            evtpool_set(UW(lock));
            if (k.held) evtpool_poll(UW(lock));   // another task holds it
            aaa_vdsp_set_lock(lock);
            g_stats_stopped = !k.stats;
            const size_t asked = sensor_img_fake::get().count(IS2_CMD_AAA_STAT);
            const W before = aaa_vdsp_frames();
            EXPECT_EQ(img_vdsp_handler(img_vdsp_seq() + (k.stale ? 1 : 0)), k.result);
            EXPECT_EQ(sensor_img_fake::get().count(IS2_CMD_AAA_STAT) > asked, k.fetched);
            EXPECT_EQ(aaa_vdsp_frames() - before, k.counted);
            // The lock is free again unless another task held it.
            EXPECT_EQ(evtpool_poll(UW(lock)), k.held ? -1 : 0);
            if (k.said) {
                EXPECT_TRUE(logtext::printed(k.said, 5));
            }
        }
        // Mode 1 ends 3A triggering: the lock's event goes back to the pool.
        img_set_curr_mode(1);
        evtpool_set(UW(lock));
        EXPECT_EQ(img_vdsp_handler(img_vdsp_seq()), 0);
        EXPECT_EQ(aaa_vdsp_lock(), -1);
        g_stats_stopped = false;
        img_set_curr_mode(2);
    });
}

// The AE step on its own: a luma in the band converges without republishing, a reversal clears
// the accumulated step so the EV index holds for that frame, a luma 4.5 times the target at
// speed level 3 and 30 fps jumps by delta / 12.
TEST_F(AeLoop, StepSelectionReversalAndJump)
{
    g_lamp_hz = 0;
    go(1, [] {
        ae_channel *r = ae_get_channel(0);
        ae_video *v = ae_video_get(0);
        const W mid = (r->ev_low + r->ev_high) / 2;
        r->ev_index = mid;
        v->fast = 0;
        v->smooth = 180;
        v->not_conv = 1;
        EXPECT_EQ(ae_control_step(r, 181, 180, 0), 0);
        EXPECT_EQ(r->ev_index, mid);
        // Too dark for a few frames: the accumulated step ramps down (more exposure) ...
        v->not_conv = 1;
        for (int i = 0; i < 3; i++) {
            v->fast = 0;
            ae_control_step(r, 120, 180, 0);
        }
        EXPECT_LT(v->acc, 0);
        EXPECT_LT(r->ev_index, mid);
        // ... then too bright: the reversal clears it and the EV index holds this frame.
        const W held = r->ev_index;
        v->fast = 0;
        ae_control_step(r, 260, 180, 0);
        EXPECT_EQ(v->acc, 0);
        EXPECT_EQ(r->ev_index, held);
        // 4.5 times the target: jump by delta / 12 (speed level 3, 30 fps).
        r->ev_index = mid;
        v->fast = 0;
        v->speed = 3;
        const W delta = ev_calc_delta(180, 810, r->units);
        ae_control_step(r, 810, 180, 0);
        EXPECT_EQ(r->ev_index, mid + delta / 12);
        // The print line of the print channel shows the step.
        ae_set_print_channel(0);
        v->fast = 0;
        ae_control_step(r, 100, 180, 0);
        bool shown = false;
        for (const std::string &l : logtext::last(5)) shown = shown || l.rfind("ae_luma_stat=  100,ae_target=", 0) == 0;
        EXPECT_TRUE(shown);
        ae_set_print_channel(-1);
    });
}

// A long run: a virtual hour with the light stepping every minute and a video-input change (the
// exposure module's reset and the AE's re-initialisation) every ten; the handler's lock entries
// all go back, no counter drifts and no message repeats every frame.
TEST_F(AeLoop, LongRunStaysSteady)
{
    g_lamp_hz = 0;
    g_lux = 400;
    go(1, [] {
        const int lock = evtpool_alloc_clear();
        evtpool_set(UW(lock));
        aaa_vdsp_set_lock(lock);
        const UW used = evtpool_used();
        const double levels[] = {400, 50, 3000, 800, 20, 6000};
        std::vector<double> last_ev;
        for (int minute = 0; minute < 60; minute++) {
            g_lux = levels[minute % 6];
            if (minute % 10 == 9) {
                ASSERT_EQ(img_exp_module_reset(), 0);
                ae_vin_change(0);
            }
            frames(1800);
            EXPECT_GE(settled_at(g_luma.size() - 150, g_luma.size()), 0) << "segment " << minute;
            g_luma.erase(g_luma.begin(), g_luma.end() - 200);
            g_rows.clear();
        }
        EXPECT_GE(aaa_vdsp_frames(), 60 * 1800);
        EXPECT_GE(soc::ov4689_frames().back().start_ns, 3599ull * 1000000000ull);   // an hour
        EXPECT_EQ(evtpool_used(), used);
        EXPECT_EQ(evtpool_poll(UW(lock)), 0);
        EXPECT_EQ(*img_exp_force_counter(), 0);
        EXPECT_EQ(img_exp_tracking_pending(0), 0);
        // The last lines are not one line repeated frame by frame.
        const std::vector<std::string> tail = logtext::last(20);
        int same = 0;
        for (size_t i = 1; i < tail.size(); i++) same += tail[i] == tail[i - 1];
        EXPECT_LT(same, 10);
    }, 3700000);
}

}  // namespace
