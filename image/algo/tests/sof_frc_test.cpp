// The start-of-frame prediction and wait, and the frame-rate control refusals.
#include "img_fixture.h"

using namespace imgtest;

namespace {

// Handed over as raw bytes in answer to 0xb6001073, so the order and width of the fields are part
// of the contract with the code that reads them.
struct frame_timing {
    UW frame_lines, active_lines, line_time_ns;
    UH rate_f, rate_g;
};

}  // namespace

TEST_F(Img, SofWaitEndsAtThePredictedStartOfFrame)
{
    run([this] {
        open_gate();
        // (1500 - 1080) x 22222 ns = 9.33 ms: the SOF 9 + 1 ms after the VIN event.
        const frame_timing t{1500, 1080, 22222, 30, 0};
        // Has to be in place before vin(), because the timing is asked for while that event is
        // handled.
        fk.answer("simg", 0xb6001073, 0, &t, sizeof t, 1);
        vin();
        // Gives the VIN task time to handle the event. Without it the state read below would be
        // the one from before.
        dly_tsk(1);
        img_ia_state s{};
        img_ia_state_get(&s);
        // 420 lines x 22222 ns are 9333240 ns, cut to 9 whole milliseconds, plus 1.
        EXPECT_EQ(img_sof_time(), W(s.vin_time + 10));
        EXPECT_EQ(img_sof_vin_limit(), 25u) << "a 33 ms period";
        img_sof_set_debug_count(3);
        // Called 1 ms after the event for a start of frame at 10 ms, so the wait lasts 9 ms, the
        // number in the message checked below.
        EXPECT_EQ(img_sof_wait(ms()), 0);
        EXPECT_EQ(ms(), s.vin_time + 10);
        EXPECT_EQ(img_sof_wait(ms()), 0) << "a predicted SOF equal to the reference time causes no delay";
        EXPECT_EQ(ms(), s.vin_time + 10);
        // Two waits have run, but the second had nothing to wait for, so the message appears once.
        EXPECT_EQ(printed_count("[IA2-SOF] Delay 9 ms to wait SOF event"), 1);
        // A fixed distance.
        img_sof_set_distance(5);
        // Moves the clock on so that the next event gets a time stamp of its own.
        dly_tsk(20);
        vin();
        dly_tsk(1);
        img_ia_state_get(&s);
        // The timing answer is still the one that gave 10 ms. The set distance of 5 takes its
        // place.
        EXPECT_EQ(img_sof_time(), W(s.vin_time + 5));
        EXPECT_EQ(img_sof_wait(ms()), 0);
        EXPECT_EQ(ms(), s.vin_time + 5);
        // An 8 ms period, and a zero rate field.
        const frame_timing fast{1500, 1080, 22222, 120, 0};
        fk.answer("simg", 0xb6001073, 0, &fast, sizeof fast, 1);
        vin();
        dly_tsk(1);
        EXPECT_EQ(img_sof_vin_limit(), 8u);
        const frame_timing zero{1500, 1080, 22222, 0, 2};
        fk.answer("simg", 0xb6001073, 0, &zero, sizeof zero, 1);
        vin();
        dly_tsk(1);
        // A rate of 0 gives no period to divide by. The limit still reads 8, as after the 120 fps
        // answer.
        EXPECT_EQ(img_sof_vin_limit(), 8u);
        const frame_timing p60{1500, 1080, 22222, 240, 4};
        fk.answer("simg", 0xb6001073, 0, &p60, sizeof p60, 1);
        vin();
        dly_tsk(1);
        EXPECT_EQ(img_sof_vin_limit(), 8u) << "1000 / (240 >> 2) = 16: 8 ms";
    });
}

TEST_F(Img, SofWaitEndsWhenTheVinStops)
{
    run([this] {
        open_gate();
        const frame_timing t{1500, 1080, 22222, 30, 0};
        fk.answer("simg", 0xb6001073, 0, &t, sizeof t, 1);
        vin();
        dly_tsk(100);   // the VIN stopped while still valid
        // The predicted start of frame, 10 ms after the event, is long past by now and no new
        // event will come.
        const UW t0 = ms();
        EXPECT_EQ(img_sof_wait(ms()), 0);
        EXPECT_TRUE(printed("img_sof_wait(): G_ia.vin_valid == 0, directly return"));
        EXPECT_LE(ms() - t0, 200u);
        // The wait outlasts the limit of 25 ms that belongs to the 30 fps timing, yet the bound
        // above shows that it does end by itself.
        EXPECT_GT(ms() - t0, 25u);
        img_algo_func(IMG_CMD_CLR_VALID, 0, 0);
        // Measured afresh with the valid state cleared. The limit is still 25, and the wait takes
        // 26 ms in total.
        const UW t1 = ms();
        EXPECT_EQ(img_sof_wait(ms()), 0);
        EXPECT_EQ(ms() - t1, 26u) << "an invalid VIN ends the wait after vin_limit_ms steps";
    });
}

TEST_F(Img, FrameRateControlRefusals)
{
    run([this] {
        // A target rate of 0 is refused before anything else is tried, and the message names the
        // rejected value.
        EXPECT_EQ(img_frc_ops.command(FRC_CMD_CHANGE, 0, 0), -1);
        EXPECT_TRUE(printed("img_frc_frate_change(): invalid frate 0"));
        // The all-ones word asks to resume an earlier rate. No change has been made before, so
        // there is nothing to go back to.
        EXPECT_EQ(img_algo_func(IMG_CMD_FRATE_CHANGE, UW(-1), 0), -1);
        EXPECT_TRUE(printed("img_frc_frate_change(): Cannot resume without FF chagne"));
        // No sensor driver: no fast switch; answered 0 and nothing changes.
        EXPECT_EQ(img_algo_func(IMG_CMD_FRATE_CHANGE, 15, 0), 0);
        EXPECT_TRUE(printed("img_frc_frate_change(): Current sensot mode cannot support FAST SWITCH for target frame rate 15"));
        EXPECT_EQ(img_frc_ops.set(7, 0, 0), -1);
        EXPECT_TRUE(printed("ZELV_FRC didn't have parameter 7"));
        EXPECT_EQ(img_frc_ops.status(0), -1);
        // Reports not busy: the refused and unsupported changes above have left no change in
        // progress.
        EXPECT_EQ(img_frc_ops.command(FRC_CMD_BUSY, 0, 0), 0);
    });
}
