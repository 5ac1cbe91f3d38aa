// The stabilisation component inside the image-algorithm core: the start countdown counted in
// VIN frames, a suspend for a zoom move and the resume's two-frame restart, and the VIN restart
// re-running the mode initialisation.
#include <cstring>

#include "img_fixture.h"
#include "eis_test_inputs.h"
#include "imgeis/eis.h"
#include "peripheral/gyro.h"

namespace {

using namespace imgtest;

int still_read(W *x, W *y, W *, W *)
{
    if (x) *x = 40;
    if (y) *y = 40;
    return 0;
}
int init_ok() { return 0; }
int info_digital(gyro_info *o)
{
    eistest::digital_gyro_info(o, 123, 139);
    return 0;
}
constexpr gyro_dev_ops still_gyro = {.read = still_read, .init = init_ok, .info = info_digital};

class EisCore : public Img {
protected:
    void run_eis(std::function<void()> body)
    {
        run([this, body] {
            gyro_driver_install(&still_gyro);
            img_eis_reset();
            eis_tuning t{};
            t.rate_stab = 1;
            t.rate_idle = 4;
            t.tele_pct = t.wide_pct = 10;
            t.gain_h = t.gain_v = 90;
            t.ring_ms = 1;
            img_eis_set_tuning(&t);
            eistest::set_gyro_cal(40, 40);
            eistest::answer_vin_1080p30(fk);
            img_eis_register();
            ASSERT_GE(img_algo_register(), 0);
            ASSERT_EQ(img_algo_init(), 0);   // the core initialises the component
            dly_tsk(1);
            open_gate();
            img_set_curr_mode(2);
            body();
            gyro_driver_install(nullptr);
        }, false);
    }
    static int cmd(UW c, UW p1 = 0, UW p2 = 0) { return img_eis_ops.command(c, p1, p2); }
    static eis_view view()
    {
        eis_view v{};
        img_eis_view(&v);
        return v;
    }
    // One VIN frame of 33 ms.
    static void frame()
    {
        vin();
        dly_tsk(33);
    }
};

TEST_F(EisCore, EnablingCountsDownTheStartFrames) {
    run_limit_ms = 60000;
    run_eis([this] {
        ASSERT_EQ(cmd(EIS_MODE_SET, 1, 0), 0);
        ASSERT_EQ(cmd(EIS_VIN_RESTART), 0);   // the mode initialisation
        for (int i = 0; i < 3; i++) frame();  // the gyro settles and initialises
        ASSERT_EQ(cmd(EIS_ENABLE, 1), 0);
        const eis_view v = view();
        ASSERT_EQ(v.starting, 1);
        ASSERT_GT(v.countdown, 2u);
        UW frames = 0;
        while (!view().enabled && frames < 100) {
            frame();
            frames++;
            if (!view().enabled) {
                EXPECT_EQ(view().h_on, 0) << frames;
            }
        }
        EXPECT_TRUE(view().enabled);
        // One frame notes the window's first sample, then the countdown runs (the last frame may
        // fall either side of its boundary).
        EXPECT_GE(frames + 1, v.countdown);
        EXPECT_LE(frames, v.countdown + 1);
        EXPECT_EQ(view().h_on, 1);
        EXPECT_EQ(view().v_on, 1);
        EXPECT_EQ(view().starting, 0);
        EXPECT_EQ(view().bias_shift, 9);
        EXPECT_EQ(cmd(EIS_ENABLE, 1), -1);

        // A zoom move suspends the corrections and its end restarts them after two frames.
        ASSERT_EQ(cmd(EIS_SUSPEND, EIS_SUSP_ZOOM), 0);
        EXPECT_EQ(view().paused, 1);
        EXPECT_EQ(view().h_on, 0);
        EXPECT_EQ(view().h_resume, 1);
        frame();
        EXPECT_EQ(view().h_on, 0);   // nothing comes back while suspended
        ASSERT_EQ(cmd(EIS_RESUME, EIS_SUSP_ZOOM), 0);
        EXPECT_EQ(view().paused, 0);
        EXPECT_EQ(view().restart, 1);
        EXPECT_EQ(view().countdown, 2u);
        for (int i = 0; i < 4 && view().restart; i++) frame();
        EXPECT_EQ(view().restart, 0);
        EXPECT_EQ(view().h_on, 1);
        EXPECT_EQ(view().v_on, 1);
        EXPECT_EQ(view().h_resume, 0);

        // Disabling stops it and the idle gyro with it.
        EXPECT_EQ(cmd(EIS_ENABLE, 0), 0);
        EXPECT_EQ(view().enabled, 0);
        const UW s = view().samples;
        frame();
        EXPECT_EQ(view().samples, s);
    });
}

TEST_F(EisCore, VinRestartRunsTheModeInitialisation) {
    run_eis([this] {
        ASSERT_EQ(cmd(EIS_MODE_SET, 1, 0), 0);
        fk.trace.clear();
        ASSERT_EQ(cmd(EIS_VIN_RESTART), 0);
        // The DSP's gyro words are reset (0), then the output record is handed over with its
        // marker in word 9.
        const auto calls = fk.calls_of("simg");
        int outs = 0;
        for (const auto &c : calls)
            if (c.cmd == 0xb6001031u) {
                if (outs++ == 0) {
                    EXPECT_EQ(c.p1, 0u);
                } else {
                    ASSERT_NE(c.p1, 0u);
                    EXPECT_EQ(reinterpret_cast<const UW *>(uintptr_t(c.p1))[9], 0xdeadbeefu);
                }
            }
        EXPECT_EQ(outs, 2);
        img_eis_state st{};
        cmd(EIS_STATUS, u(&st));
        EXPECT_EQ(st.margin, 0x10000u);
        EXPECT_EQ(view().eis_blocked, 0);
        // A preview above 60 frames per second does not allow it: blocked, the DSP told so.
        img_vin_status fast{};
        fast.rate_scale = 120;
        fast.rate_units = 1;
        fk.answer("simg", 0xb6001010u, 0, &fast, sizeof fast);
        ASSERT_EQ(cmd(EIS_VIN_RESTART), 0);
        EXPECT_EQ(view().eis_blocked, 1);
        EXPECT_GE(fk.count("simg", 0xb6001032u), 1u);
        EXPECT_EQ(cmd(EIS_ENABLE, 1), -1);
        EXPECT_EQ(view().h_resume, 1);   // enabling again later restores both corrections
        EXPECT_EQ(view().v_resume, 1);
    });
}

}  // namespace
