// The exposure module against the OV4689 driver and model through the sensor-image manager: the
// latencies the module reads from the sensor, a request that changes shutter and gain reaching
// one and the same frame, a request while counters run dropped, the locks, the direct set, the
// slow-shutter ratio a shutter needs and the reset.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aaa/aaa_store.h"
#include "aaa/img_exp.h"
#include "aaa/is2.h"
#include "aaa/ov4689.h"
#include "log_text.h"
#include "mwsys/registry.h"
#include "sensor_fixture.h"
#include "soc/ov4689.h"
#include "aaa/aaa_frame.h"
#include "testsupport/mw_fakes.h"

namespace {

class Exp : public sensortest::Sensor {
protected:
    void go(std::function<void()> body)
    {
        run_sensor([body] {
            ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
            mw_registry_reset();
            is2_reset();
            ASSERT_EQ(is2_register(), 0);
            img_aaa_store_reset();
            img_exp_forget();
            ASSERT_EQ(VQP_sensor_img_cmd(IS2_CMD_SELECT_SOURCE, 3, 0), 0);   // 2688 x 1520 at 30000/1001
            ASSERT_EQ(img_exp_module_reset(), 0);
            body();
        });
    }
};

// Waits for the sensor's next frame start (what the start-of-frame wait gives the 3A task).
void next_frame()
{
    const uint64_t n = soc::ov4689_frames().empty() ? 0 : soc::ov4689_frames().back().n;
    for (int i = 0; i < 200; i++) {
        if (!soc::ov4689_frames().empty() && soc::ov4689_frames().back().n > n) return;
        dly_tsk(1);
    }
    ADD_FAILURE() << "no frame";
}

// One frame of the 3A step as the frame handler drives the module: the request (when given), the
// digital-gain tick, the start-of-frame wait and the sensor tick.
void frame(const exp_request *req)
{
    if (req) img_exp_send_cmd(EXP_CMD_REQUEST, req);
    img_exp_send_cmd(EXP_CMD_DGAIN_TICK, nullptr);
    next_frame();
    img_exp_send_cmd(EXP_CMD_SENSOR_TICK, nullptr);
}

// The recorder fake records each slow-shutter up-sampling notice {enable, ratio}.
void record_upsampling(std::vector<std::pair<UW, UW>> &notices)
{
    using rec_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;
    rec_fake::get().install();
    rec_fake::get().on(AAA_REC_SS_UPSAMPLE, [&notices](UW, UW p2) {
        const UW *a = reinterpret_cast<const UW *>(uintptr_t(p2));
        notices.push_back({a[0], a[1]});
        return 0;
    });
}

const soc::ov4689_frame *frame_no(uint64_t n)
{
    for (const soc::ov4689_frame &f : soc::ov4689_frames())
        if (f.n == n) return &f;
    return nullptr;
}

TEST_F(Exp, ResetReadsTheSensorsLatenciesAndWarnsOfTheInitialIndex)
{
    go([] {
        EXPECT_TRUE(logtext::printed("Warning:illegal requested ss_index 9, reset it", 50));
        EXPECT_TRUE(logtext::printed("Module RESET, latency of [A/S/I/D]=1,2,1,1", 50));
        EXPECT_EQ(img_exp_latency(EXP_SHUTTER), 2);
        EXPECT_EQ(img_exp_latency(EXP_AGC), 1);
        W ratio = 0;
        img_exp_get_ss_ratio(&ratio);
        EXPECT_EQ(ratio, 1);
        EXPECT_EQ(img_exp_ss_switching(), 0);
        EXPECT_EQ(*img_exp_force_counter(), 0);   // nothing in the module raises it
        for (int c = 0; c < EXP_COMPONENTS; c++) EXPECT_EQ(img_exp_counter(0, c), -1) << c;
        T_RFLG rf{};
        ASSERT_EQ(ref_flg(img_exp_flag_id(), &rf), E_OK);
        EXPECT_EQ(rf.flgptn, EXP_SS_VDSP_DONE | EXP_TRACKING_DONE);
    });
}

// Half the exposure time at twice the gain: the shutter goes out at the sensor tick of the
// request's frame, the AGC and the digital gain one frame later, and both reach the same picture,
// so its brightness does not step (exposure x gain stays within a row's rounding).
TEST_F(Exp, ShutterAndGainReachOneFrameAndARequestWhileCountersRunIsDropped)
{
    go([] {
        const exp_request start = {1234, OV4689_GAIN_UNITY, 0, 4096};
        img_exp_send_cmd(EXP_CMD_DIRECT, &start);
        for (int i = 0; i < 4; i++) frame(nullptr);
        const soc::ov4689_frame base = soc::ov4689_frames().back();
        ASSERT_NEAR(base.gain, 1.0, 1e-9);

        const exp_request half = {1234 + 128, OV4689_GAIN_UNITY - 64, 0, 4096};
        img_exp_send_cmd(EXP_CMD_REQUEST, &half);
        EXPECT_EQ(img_exp_counter(0, EXP_SHUTTER), 0);   // L - its latency
        EXPECT_EQ(img_exp_counter(0, EXP_AGC), 1);
        EXPECT_EQ(img_exp_counter(0, EXP_DGAIN), -1);    // unchanged
        EXPECT_EQ(img_exp_tracking_pending(0), 1);
        T_RFLG rf{};
        ref_flg(img_exp_flag_id(), &rf);
        EXPECT_EQ(rf.flgptn & EXP_TRACKING_DONE, 0u);
        img_exp_send_cmd(EXP_CMD_DGAIN_TICK, nullptr);
        next_frame();
        const uint64_t told = soc::ov4689_frames().back().n;
        sensor_shutter_rec sh{};
        sensor_gain_rec g{};
        const UW first = 0;
        img_exp_send_cmd(EXP_CMD_SENSOR_TICK, nullptr);
        sensor_eshr_get(0, SENSOR_CMD_ESHR_GET, &first, &sh);
        sensor_gain_get(0, SENSOR_CMD_GAIN_GET, &first, &g);
        EXPECT_EQ(sh.index, 1234u + 128);
        EXPECT_EQ(g.index, UW(OV4689_GAIN_UNITY));   // the AGC waits one frame

        // A new request in the next frame is dropped: counters still run.
        const exp_request other = {1500, OV4689_GAIN_UNITY - 10, 0, 4096};
        frame(&other);
        sensor_gain_get(0, SENSOR_CMD_GAIN_GET, &first, &g);
        EXPECT_EQ(g.index, UW(OV4689_GAIN_UNITY - 64));
        EXPECT_EQ(img_exp_tracking_pending(0), 0);
        ref_flg(img_exp_flag_id(), &rf);
        EXPECT_EQ(rf.flgptn & EXP_TRACKING_DONE, EXP_TRACKING_DONE);
        exp_request stored{};
        img_exp_get_request(0, &stored);
        EXPECT_EQ(stored.shutter, half.shutter);
        for (int i = 0; i < 4; i++) frame(nullptr);

        // Frames from the request on: one brightness level throughout, the change on one frame.
        double prev = base.exposure_s * base.gain;
        int steps = 0;
        for (uint64_t n = told; n < told + 5; n++) {
            const soc::ov4689_frame *f = frame_no(n);
            ASSERT_NE(f, nullptr) << n;
            const double b = f->exposure_s * f->gain;
            EXPECT_NEAR(b, base.exposure_s * base.gain, 0.03 * base.exposure_s) << "frame " << n - told;
            if (std::fabs(f->exposure_s - frame_no(n - 1)->exposure_s) > 1e-6) {
                steps++;
                EXPECT_GT(std::fabs(f->gain - frame_no(n - 1)->gain), 0.5) << "gain with the shutter, frame " << n;
            }
            prev = b;
        }
        EXPECT_EQ(steps, 1);
        (void)prev;
    });
}

TEST_F(Exp, RulesOfTheRequestAndTheLocks)
{
    go([] {
        const exp_request a = {1100, 300, 0, 4096};
        // Equal to the stored request: nothing starts, nothing is stored.
        const exp_request zero = {0, 0, 0, 0};
        EXPECT_EQ(img_exp_send_cmd(EXP_CMD_REQUEST, &zero), 0);
        EXPECT_EQ(img_exp_tracking_pending(0), 0);
        // A lock (another task's) and the user lock drop requests silently.
        ASSERT_EQ(img_exp_lock(100), 0);
        EXPECT_EQ(img_exp_send_cmd(EXP_CMD_REQUEST, &a), 0);
        EXPECT_EQ(img_exp_tracking_pending(0), 0);
        img_exp_unlock();
        img_exp_set_user_lock(1);
        EXPECT_EQ(img_exp_send_cmd(EXP_CMD_REQUEST, &a), 0);
        EXPECT_EQ(img_exp_tracking_pending(0), 0);
        img_exp_set_user_lock(0);
        // While counters run the lock waits for the flag and times out.
        EXPECT_EQ(img_exp_send_cmd(EXP_CMD_REQUEST, &a), 0);
        EXPECT_EQ(img_exp_tracking_pending(0), 1);
        EXPECT_EQ(img_exp_lock(5), -1);
        EXPECT_TRUE(logtext::printed("[IA2 EXP] Failed to wait event flag with error code -50", 10));
        frame(nullptr);
        frame(nullptr);
        frame(nullptr);
        EXPECT_EQ(img_exp_lock(5), 0);
        img_exp_unlock();
        // The digital gain reaches the 3A store on its tick; unknown commands say so.
        UH dg = 0;
        img_aaa_get_dgain(0, &dg);
        EXPECT_EQ(dg, 4096u);
        EXPECT_EQ(img_exp_send_cmd(0x20, nullptr), 0);
        EXPECT_TRUE(logtext::printed("exposure mode:0x20 is not supported", 5));
        // A direct set of channel 1 with a shutter no rate serves fails.
        const exp_request dark = {100, 300, 0, 4096};
        EXPECT_EQ(img_exp_send_cmd(EXP_CMD_DIRECT | EXP_CMD_CH(1), &dark), -1);
        EXPECT_TRUE(logtext::printed("[SS, direct ch2] shutter index 100 doesn't support SS or sensor doesn't valid yet", 5));
    });
}

TEST_F(Exp, SlowShutterIndexOfAShutterAtEachMainRate)
{
    go([] {
        // The sensor's shutter block: 128 steps a doubling, 1/30 s at 1012, 1/25 s at 978.
        EXPECT_EQ(_shutter_index_of_fps(30), 1012);
        EXPECT_EQ(_shutter_index_of_fps(15), 1012 - 128);
        EXPECT_EQ(_shutter_index_of_fps(7.5), 1012 - 256);
        EXPECT_EQ(_shutter_index_of_fps(45), _shutter_index_of_fps(60));
        EXPECT_EQ(_shutter_index_of_fps(24), 971);
        EXPECT_EQ(_shutter_index_of_fps(12.5), 978 - 128);
        EXPECT_EQ(_shutter_index_of_fps(29), -1);
        EXPECT_TRUE(logtext::printed("_shutter_index_of_fps(): illegal pass value", 5));
        // Streaming at 30000/1001: 30 fps main rate.
        struct c {
            W shutter, ss;
        };
        for (const c &k : {c{2000, 0}, c{1012, 0}, c{1011, 1}, c{1012 - 128, 1}, c{1012 - 129, -1}, c{0, -1}})
            EXPECT_EQ(img_exp_ss_index_for_shutter(k.shutter), k.ss) << k.shutter;
    });
}

// A sensor that cannot be asked (its driver gone): the module keeps its latencies and stored
// requests, serves no slow-shutter index and a direct set fails with its message.
TEST_F(Exp, ASensorThatCannotBeAskedLeavesTheState)
{
    go([] {
        const exp_request a = {1300, 300, 0, 4096};
        img_exp_send_cmd(EXP_CMD_REQUEST, &a);
        for (int i = 0; i < 3; i++) frame(nullptr);
        ASSERT_EQ(sensor_release_driver(0), 0);
        img_exp_set_debug(1);
        EXPECT_EQ(img_exp_ss_index_for_shutter(1300), -1);
        EXPECT_EQ(img_exp_module_reset(), 0);
        EXPECT_EQ(img_exp_latency(EXP_SHUTTER), 2);
        EXPECT_EQ(img_exp_latency(EXP_AGC), 1);
        EXPECT_EQ(img_exp_send_cmd(EXP_CMD_DIRECT, &a), -1);
        EXPECT_TRUE(logtext::printed("[SS, direct] shutter index 1300 doesn't support SS or sensor doesn't valid yet", 10));
        img_exp_set_debug(0);
        ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
    });
}

// Slow shutter at 30000/1001: a shutter longer than 1/30 s engages ratio 2 (the frame period
// doubles, the recorder is told {1, 2} so that the DSP encodes each picture twice); a shutter of
// at most 1/30 s returns to ratio 1.
TEST_F(Exp, SlowShutterSwitchesTheFrameRateAndBack)
{
    go([] {
        std::vector<std::pair<UW, UW>> notices;
        record_upsampling(notices);
        const exp_request start = {1100, OV4689_GAIN_UNITY, 0, 4096};
        img_exp_send_cmd(EXP_CMD_DIRECT, &start);
        for (int i = 0; i < 6; i++) frame(nullptr);
        // The direct set switched to ratio 1 at once and told the recorder.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], (std::pair<UW, UW>{1, 1}));
        notices.clear();
        const double p30 = double(soc::ov4689_frame_period_ns());
        auto run = [](int n) {
            for (int i = 0; i < n; i++) {
                if (img_exp_ss_switching()) img_exp_ss_frame_step();
                frame(nullptr);
            }
        };
        const exp_request slow = {1012 - 64, OV4689_GAIN_UNITY, 0, 4096};   // 1/21 s
        img_exp_send_cmd(EXP_CMD_REQUEST, &slow);
        EXPECT_EQ(img_exp_ss_switching(), 1);
        EXPECT_TRUE(logtext::printed("[SS] SS request with index 1", 20));
        run(10);
        EXPECT_EQ(img_exp_ss_switching(), 0);
        EXPECT_NEAR(double(soc::ov4689_frame_period_ns()), 2 * p30, p30 * 0.01);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], (std::pair<UW, UW>{1, 2}));
        W ratio = 0;
        img_exp_get_ss_ratio(&ratio);
        EXPECT_EQ(ratio, 2);
        EXPECT_EQ(img_exp_ss_index_for_shutter(slow.shutter), 1) << "the main rate stays 30";
        // The exposure of the request reached the sensor with the switch.
        sensor_shutter_rec sh{};
        const UW first = 0;
        sensor_eshr_get(0, SENSOR_CMD_ESHR_GET, &first, &sh);
        EXPECT_EQ(sh.index, UW(slow.shutter));
        // Light back: 1/30 s or shorter returns to ratio 1.
        const exp_request back = {1100, OV4689_GAIN_UNITY, 0, 4096};
        img_exp_send_cmd(EXP_CMD_REQUEST, &back);
        run(10);
        EXPECT_EQ(img_exp_ss_switching(), 0);
        EXPECT_NEAR(double(soc::ov4689_frame_period_ns()), p30, p30 * 0.01);
        img_exp_get_ss_ratio(&ratio);
        EXPECT_EQ(ratio, 1);
    });
}

// The direct set switches the slow shutter at once: a shutter longer than 1/30 s doubles the
// frame period within the call's frames and the recorder is told {1, 2}; the exposure goes out
// with it; a shutter of 1/30 s or shorter switches back; a ratio above 8 is refused.
TEST_F(Exp, ADirectSetSwitchesTheSlowShutterAtOnce)
{
    go([] {
        std::vector<std::pair<UW, UW>> notices;
        record_upsampling(notices);
        const exp_request start = {1100, OV4689_GAIN_UNITY, 0, 4096};
        ASSERT_EQ(img_exp_send_cmd(EXP_CMD_DIRECT, &start), 0);
        for (int i = 0; i < 4; i++) frame(nullptr);
        const double p30 = double(soc::ov4689_frame_period_ns());
        const exp_request slow = {1012 - 64, OV4689_GAIN_UNITY, 0, 4096};   // 1/21 s
        ASSERT_EQ(img_exp_send_cmd(EXP_CMD_DIRECT, &slow), 0);
        EXPECT_TRUE(logtext::printed("[SS, direct] Set sensor slowshutter with index 1(ratio=2)", 20));
        EXPECT_EQ(img_exp_ss_switching(), 0) << "no frame-by-frame switch";
        for (int i = 0; i < 3; i++) frame(nullptr);
        EXPECT_NEAR(double(soc::ov4689_frame_period_ns()), 2 * p30, p30 * 0.01);
        ASSERT_EQ(notices.size(), 2u);
        EXPECT_EQ(notices[1], (std::pair<UW, UW>{1, 2}));
        W ratio = 0;
        img_exp_get_ss_ratio(&ratio);
        EXPECT_EQ(ratio, 2);
        sensor_shutter_rec sh{};
        const UW first = 0;
        sensor_eshr_get(0, SENSOR_CMD_ESHR_GET, &first, &sh);
        EXPECT_EQ(sh.index, UW(slow.shutter));
        ASSERT_EQ(img_exp_send_cmd(EXP_CMD_DIRECT, &start), 0);
        for (int i = 0; i < 3; i++) frame(nullptr);
        EXPECT_NEAR(double(soc::ov4689_frame_period_ns()), p30, p30 * 0.01);
        EXPECT_EQ(notices.back(), (std::pair<UW, UW>{1, 1}));
        img_exp_get_ss_ratio(&ratio);
        EXPECT_EQ(ratio, 1);
        // A ratio the table does not hold: refused, back to ratio 1.
        EXPECT_EQ(_img_exp_ss_swich_ratio(4), -1);
        EXPECT_TRUE(logtext::printed("G_ss_index = 0", 10));
        EXPECT_EQ(notices.back(), (std::pair<UW, UW>{1, 1}));
    });
}

}  // namespace
