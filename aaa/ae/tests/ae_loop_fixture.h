// The closed exposure loop's fixture: the OV4689 driver and model stream, a flat scene's tile
// lumas follow the light (rows integrating a lamp over their own exposure), and the frame handler
// runs once a frame with a test-support 3A process that runs the AE as the application's does.
#pragma once

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <vector>
#include <zq4/byteorder.h>
#include <zq4/dsp_ucode.h>
#include "aaa/aaa3a.h"
#include "aaa/aaa_store.h"
#include "aaa/aaa_vdsp.h"
#include "aaa/adj.h"
#include "aaa/adj_color.h"
#include "aaa/adj_ct.h"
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

namespace aeloop {


using testsupport::img_algo_fake;
using testsupport::sensor_img_fake;

// The scene: a flat grey lit by `lux`, optionally by a lamp whose intensity waves at g_lamp_hz
// (100 or 120: twice the mains) by g_lamp_depth; each tile row integrates the light over its own
// exposure window (rolling shutter), so an exposure of whole lamp periods cancels the wave. A
// tile's luma is K x light x exposure x gain (sensor and digital), clipped.
inline constexpr double K = 1000;
inline double g_lux = 400;
inline double g_lamp_hz = 0, g_lamp_depth = 0.5;
inline bool g_stats_stopped = false;
inline std::vector<UB> g_cfa(AAA_CFA_SIZE);
inline std::vector<double> g_luma;                 // the mean tile luma / 16 the AE saw, per frame
inline std::vector<std::vector<double>> g_rows;    // the 8 row lumas of each frame

// The light integrated over [t - e, t], in lux seconds.
inline double integrated(double t, double e)
{
    if (g_lamp_hz <= 0) return g_lux * e;
    const double w = 2 * M_PI * g_lamp_hz;
    return g_lux * (e + g_lamp_depth / w * (std::sin(w * t) - std::sin(w * (t - e))));
}

inline int stats_hook(UW, UW)
{
    if (g_stats_stopped) return -1;
    const auto &f = soc::ov4689_frames();
    if (f.empty()) return -1;
    const soc::ov4689_frame &done = f.size() >= 2 ? f[f.size() - 2] : f.back();
    UH dg = 4096;
    img_aaa_get_dgain(0, &dg);
    const double period = soc::ov4689_frame_period_ns() * 1e-9;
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

// The sensor-image fake installed with the scene's statistics and the shutter and gain sets
// reaching the OV4689 driver.
inline void route_sensor_image()
{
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
}

inline void next_frame()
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
inline int test_3a_process(aaa_frame_state *, void *)
{
    static aaa_algo_state first, second;
    first.ae = 1;
    if (img_get_curr_mode() != 6) aaa_run_ae(UW(uintptr_t(&first)), UW(uintptr_t(&second)));
    return 0;
}

inline int switch_mode(INT mode)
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

    // mode 3: 2688 x 1520 at 30000/1001; mode 13: the same at 25 fps.
    void go(UB flicker_setting, std::function<void()> body, uint64_t max_ms = 60000, INT mode = 3, UH fps = 30)
    {
        run_long([=] {
            ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
            ASSERT_EQ(switch_mode(mode), 0);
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
            const ae_frame_status fs = {fps, UH(fps), 0, {0, 0, 0}};
            f.answer(IMG_Q_FRAME_STATUS, 0, &fs, sizeof fs, 1);
            route_sensor_image();
            img_aaa_store_reset();
            aaa_stats_reset();
            adj_state_init();
            adj_ct_reset();
            img_adj_color_reset();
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
inline void frames(int n)
{
    for (int i = 0; i < n; i++) {
        img_vdsp_handler(img_vdsp_seq());
        // The fakes keep every call: forget them so that long runs stay flat.
        if (img_algo_fake::get().calls.size() > 4096) img_algo_fake::get().calls.clear();
        if (sensor_img_fake::get().calls.size() > 4096) sensor_img_fake::get().calls.clear();
    }
}

// The target band: 180 within twice the tolerance of 6/128 stop (the AE doubles it once
// converged), and one step of the AE's integer luma (1/180, about 1/128 stop) for its rounding.
constexpr double TARGET = 180;
inline const double BAND_LO = TARGET * std::pow(2.0, -13.0 / 128), BAND_HI = TARGET * std::pow(2.0, 13.0 / 128);

// The first frame from `from` on after which every frame up to `to` lies in the band (-1 none).
inline int settled_at(size_t from, size_t to)
{
    int at = -1;
    for (size_t i = from; i < to && i < g_luma.size(); i++) {
        const bool in = g_luma[i] >= BAND_LO && g_luma[i] <= BAND_HI;
        if (!in) at = -1;
        else if (at < 0) at = int(i);
    }
    return at;
}

}  // namespace aeloop
