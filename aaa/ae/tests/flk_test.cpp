// The flicker engine on crafted CFA statistics: a rolling-shutter lamp beat in the tile rows at
// the frame rates the tables serve, steady light, the vote rules by main rate, the thresholds by
// row luma, and the switches that start and stop a detection.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <zq4/byteorder.h>
#include <zq4/dsp_ucode.h>

#include "aaa/aaa3a.h"
#include "aaa/ae.h"
#include "aaa/flk.h"
#include "dsp/aaa_stat.h"
#include "log_text.h"
#include "mwsys/registry.h"
#include "sensor_fixture.h"
#include "testsupport/mw_fakes.h"

namespace {

using testsupport::img_algo_fake;

// The scene's light: mean tile luma, lamp flicker (Hz of the intensity wave, 0 none) with its
// relative amplitude; the frame rate the sensor samples it at; rows read out over the frame.
struct lamp {
    double luma = 1500;
    double flicker_hz = 0;
    double amplitude = 0.15;
    double fps = 30000.0 / 1001;
};

std::vector<UB> cfa(AAA_CFA_SIZE);

// The CFA record of frame n: 12 x 8 tiles of one pixel, so each tile's sum is its luma.
void make_frame(const lamp &l, int n)
{
    std::fill(cfa.begin(), cfa.end(), 0);
    wr_le16(&cfa[DSP_AAA_HDR_AE_COLS], FLK_COLS), wr_le16(&cfa[DSP_AAA_HDR_AE_ROWS], FLK_ROWS);
    wr_le16(&cfa[DSP_AAA_HDR_AE_TILE_W], 1), wr_le16(&cfa[DSP_AAA_HDR_AE_TILE_H], 1);
    for (int r = 0; r < FLK_ROWS; r++) {
        const double t = n / l.fps + (r + 0.5) / FLK_ROWS / l.fps;   // the row band's read-out time
        const double v = l.flicker_hz > 0 ? l.luma * (1 + l.amplitude * std::cos(2 * M_PI * l.flicker_hz * t)) : l.luma;
        for (int c = 0; c < FLK_COLS; c++) wr_le16(&cfa[AAA_CFA_AE + 6 * (r * FLK_COLS + c)], UH(v));
    }
}

class Flk : public sensortest::Sensor {
protected:
    void go(UH main_fps, UB sensor_fps, std::function<void()> body)
    {
        run_sensor([=] {
            mw_registry_reset();
            img_algo_fake::get().install();
            const ae_frame_status fs = {main_fps, sensor_fps, 0, {0, 0, 0}};
            img_algo_fake::get().answer(IMG_Q_FRAME_STATUS, 0, &fs, sizeof fs, 1);
            aaa_stats_reset();
            aaa_set_stat_ptrs(cfa.data(), nullptr);
            flk_forget();
            body();
        });
    }
};

// Runs a detection over the lamp; the steps it took to decide (0: none within max) and the result.
std::pair<int, int> detect(const lamp &l, int max = 100)
{
    flk_enable(1);
    for (int n = 0; n < max; n++) {
        make_frame(l, n);
        flk_detect_step(1, 0);
        flk_report rep{};
        flk_get_report(&rep);
        if (!rep.detecting) return {n + 1, rep.result};
    }
    return {0, 0};
}

TEST_F(Flk, LampsAtTheRatesTheTablesServe)
{
    struct c {
        UH main;
        UB sensor;
        double fps, flicker;
        int steps, result;
    };
    const c cases[] = {
        {30, 30, 30000.0 / 1001, 100, 41, 50},   // a 50 Hz lamp in a 30 fps mode
        {30, 30, 30000.0 / 1001, 120, 41, 60},   // a 60 Hz lamp beats too slowly to show
        {30, 30, 30000.0 / 1001, 0, 41, 60},     // steady light never gives 50
        {25, 25, 25, 120, 41, 60},               // a 60 Hz lamp in a 25 fps mode
        {25, 25, 25, 100, 41, 50},               // 100 Hz is whole periods of 1/25 s
        {25, 25, 25, 0, 41, 50},
    };
    for (const c &k : cases) {
        SCOPED_TRACE(testing::Message() << k.main << " fps, " << k.flicker << " Hz");
        go(k.main, k.sensor, [&] {
            lamp l;
            l.fps = k.fps, l.flicker_hz = k.flicker;
            const auto [steps, result] = detect(l);
            EXPECT_EQ(steps, k.steps);
            EXPECT_EQ(result, k.result);
        });
    }
}

TEST_F(Flk, ThresholdsByRowLumaAndThePrints)
{
    go(30, 30, [] {
        flk_set_print_level(1);
        lamp bright;
        bright.luma = 2000;
        detect(bright);
        EXPECT_TRUE(logtext::printed("------- f_energy_60Hz = 0.000000, f_energy_50Hz = 0.000000, energy_th =  75, luma_ratio =  20 ----", 40));
        EXPECT_TRUE(logtext::printed("--- flg_60fps = 8, flg_50fps = 0, IIR_NUM = 5", 5));
        flk_enable(0);
        lamp dim;
        dim.luma = 850;
        detect(dim);
        EXPECT_TRUE(logtext::printed("------- f_energy_60Hz = 0.000000, f_energy_50Hz = 0.000000, energy_th =  30, luma_ratio =   8 ----", 40));
    });
}

TEST_F(Flk, SwitchesStartAndStopADetection)
{
    go(30, 30, [] {
        lamp l;
        make_frame(l, 0);
        // Before any start, and with run 0, a step does nothing but the reset.
        flk_detect_step(1, 0);
        UW frames = 1;
        flk_get_counts(nullptr, nullptr, &frames, nullptr);
        EXPECT_EQ(frames, 0u);
        flk_enable(1);
        flk_detect_step(0, 0);
        flk_get_counts(nullptr, nullptr, &frames, nullptr);
        EXPECT_EQ(frames, 0u);
        flk_detect_step(1, 0);
        flk_get_counts(nullptr, nullptr, &frames, nullptr);
        EXPECT_EQ(frames, 1u);
        // Mode 2 is kept but starts nothing; mode 0 clears the result and the history.
        flk_enable(2);
        flk_report rep{};
        flk_get_report(&rep);
        EXPECT_EQ(rep.mode, 2);
        EXPECT_EQ(rep.detecting, 0);
        flk_enable(0);
        flk_get_counts(nullptr, nullptr, &frames, nullptr);
        EXPECT_EQ(frames, 0u);
        l.flicker_hz = 100;
        EXPECT_EQ(detect(l).second, 50);
        flk_get_report(&rep);
        EXPECT_EQ(rep.result, 50);
        flk_reset();
        flk_get_report(&rep);
        EXPECT_EQ(rep.result, 0);
        EXPECT_EQ(rep.mode, 0);
    });
}

}  // namespace
