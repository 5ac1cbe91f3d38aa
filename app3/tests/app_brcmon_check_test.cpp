// The bit-rate monitor's check: the first call only counts down, the measured rate, the
// strategies' proposals, the bandwidth road (with and without the frame-rate change) and the
// guards on a zero period and a zero average.
#include <gtest/gtest.h>

#include "log_text.h"
#include "rec_fixture.h"

#include "app3/app_brcmon.h"
#include "dsp/brate_mon.h"
#include "recorder/rec_mon.h"

using namespace rectest;

namespace {

class BrcMon : public Rec {};

recorder_fake &rf() { return recorder_fake::get(); }

UW g_bw, g_c;
void strat_d(UW *p, UW, UB) { *p = g_bw; }
void strat_c(UW *p, UW, UB) { *p = g_c; }

void settings(UW avg, UW max, UW min)
{
    rec_brate_settings s{};
    s.average = avg, s.maximum = max, s.minimum = min;
    rf().out[REC_CMD_BRATE_SETTINGS].assign(reinterpret_cast<UB *>(&s), reinterpret_cast<UB *>(&s) + sizeof s);
}

void configure(UB flags, UW raise = 2, UW lower = 2, UW max_div = 4)
{
    brcmon_config c{};
    c.enable = 1, c.stream = 0, c.flags = flags;
    c.strategy_c = strat_c, c.strategy_d = strat_d;
    c.raise_threshold = raise, c.lower_threshold = lower, c.max_division = max_div;
    ASSERT_EQ(applib_config_brcmon(0, &c), 0);
}

// One second of stream 0 at `bytes` bytes, then the check.
void second(UW bytes)
{
    dly_tsk(1000);
    brate_mon_feed(0, bytes);
    applib_brc_mon_check();
}

std::vector<std::pair<UW, UW>> targets()
{
    std::vector<std::pair<UW, UW>> v;
    for (const rec_call &c : rf().of(REC_CMD_SET_BRATE_RT)) v.push_back({c.word(0), c.word(1)});
    return v;
}

TEST_F(BrcMon, FirstCheckOnlyCountsDownThenMeasures)
{
    rec_run([] {
        applib_brcmon_register();
        configure(BRCMON_FLAG_C);
        settings(8000000, 12000000, 4000000);
        g_c = 6000000;
        applib_brc_mon_init();
        EXPECT_TRUE(logtext::printed("applib_brc_mon_init"));
        second(1000000);
        EXPECT_EQ(rf().calls.size(), 0u);   // skipped
        EXPECT_EQ(applib_brc_mon.skip, 0u);
        second(1000000);   // 8 Mbit in 1 s: strategy C's 6 Mbit/s is sent
        EXPECT_EQ(targets(), (std::vector<std::pair<UW, UW>>{{0, 6000000}}));
        g_c = 8000000;     // a proposal equal to the measured rate is not sent
        second(1000000);
        EXPECT_EQ(targets().size(), 1u);
        UW f = 0;
        EXPECT_EQ(applib_get_fr_division_factor(0, &f), 0);
        EXPECT_EQ(f, 1u);
        EXPECT_EQ(applib_get_fr_division_factor(3, &f), -1);
        EXPECT_TRUE(logtext::printed("[applib_get_fr_division_factor] Wrong stream id(3)"));
    });
}

TEST_F(BrcMon, ConstantRateTakesOnlyTheBandwidthRoad)
{
    rec_run([] {
        applib_brcmon_register();
        configure(BRCMON_FLAG_C | BRCMON_FLAG_D);
        settings(8000000, 8000000, 8000000);   // q = 64
        g_c = 5000000;
        applib_brc_mon_init();
        second(0);
        g_bw = 0;           // no bandwidth: a constant rate sends nothing for C's proposal
        second(1000000);
        EXPECT_TRUE(targets().empty());
        g_bw = 6400000;     // target = bandwidth / q
        second(1000000);
        EXPECT_EQ(targets(), (std::vector<std::pair<UW, UW>>{{0, 100000}}));
        second(1000000);    // the same target again is not sent
        EXPECT_EQ(targets().size(), 1u);
        g_bw = 9000000;     // above the maximum: back to the average
        second(1000000);
        EXPECT_EQ(targets().back(), (std::pair<UW, UW>{0, 8000000}));
        EXPECT_EQ(applib_brc_mon.bandwidth[0], 9000000u);
    });
}

TEST_F(BrcMon, FrameRateChangeDividesAndRestores)
{
    rec_run([] {
        applib_brcmon_register();
        configure(BRCMON_FLAG_D | BRCMON_FLAG_FRATE, 2, 2, 4);
        settings(8000000, 8000000, 8000000);
        rf().answer(REC_CMD_VIDEO_FRAMES_PER_SEC, 30);
        applib_brc_mon_init();
        second(0);
        g_bw = 2000000;     // 4 Mbit/s measured (the skipped second counts): factor 2
        second(1000000);
        EXPECT_TRUE(logtext::printed("[FrateChg] BandWidth 2000000, AvgBrate 8000000, CurBrate 4000000"));
        UW f = 0;
        applib_get_fr_division_factor(0, &f);
        EXPECT_EQ(f, 2u);
        EXPECT_EQ(rf().of(0xba00111fu).back().word(1), 15u);
        EXPECT_EQ(rf().of(0xba001126u).back().arg, 1u);
        EXPECT_EQ(targets().back(), (std::pair<UW, UW>{0, 4000000}));
        second(1000000);    // 4 again: 4 x 2 = 8 exceeds the maximum factor 4, left at 2
        applib_get_fr_division_factor(0, &f);
        EXPECT_EQ(f, 2u);
        g_bw = 7000000;     // below the average, 1 below the lower threshold: unchanged
        second(1000000);
        applib_get_fr_division_factor(0, &f);
        EXPECT_EQ(f, 2u);
        g_bw = 20000000;    // 20 / 8 = 2 reaches the raise threshold: back to full rate
        second(1000000);
        applib_get_fr_division_factor(0, &f);
        EXPECT_EQ(f, 1u);
        EXPECT_EQ(rf().of(0xba00111fu).back().word(1), 30u);
        EXPECT_EQ(rf().of(0xba001126u).back().arg, static_cast<UW>(-1));
    });
}

TEST_F(BrcMon, ZeroAverageAndZeroRateSkipTheStream)
{
    rec_run([] {
        applib_brcmon_register();
        configure(BRCMON_FLAG_C | BRCMON_FLAG_D);
        g_c = 5000000, g_bw = 3000000;
        settings(0, 0, 0);
        applib_brc_mon_init();
        second(0);
        second(1000000);
        EXPECT_TRUE(logtext::printed("[Brc_Mon] WARNING for bitrate info [0]MaxBrate 0, AvgBrate 0, MinBrate 0"));
        EXPECT_TRUE(targets().empty());
        settings(8000000, 12000000, 4000000);
        second(0);          // nothing encoded: nothing to measure
        EXPECT_EQ(rf().count(REC_CMD_BRATE_SETTINGS), 1u);
        EXPECT_TRUE(targets().empty());
    });
}

}  // namespace
