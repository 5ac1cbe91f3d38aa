// The recording monitors' bit-rate steps: the ladder, the VBR steps with their zoom and
// luminance raises and the band check, the proportional step, and the skipped steps; the items
// run by the timer-based monitor on virtual time.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "log_text.h"
#include "mwsys/syscmd.h"
#include "mon_fake.h"

using namespace rectest;

namespace {

constexpr UW AVG = 4000000, MAX = 6000000, MIN = 2000000;

class RecMon : public coretest::Core {
protected:
    static mon_impl &m() { return mon_impl::get(); }
    // Stream s with the band above and the VBR settings of a 6 s period (checks off).
    static void band(UW s, UW avg = AVG, UW max = MAX, UW min = MIN, UW period = 6000)
    {
        m().brate[s] = rec_brate_settings{0, static_cast<UB>(s), {0, 0}, avg, max, min};
        m().vbr[s] = rec_vbr_mon_settings{static_cast<UB>(s), 0, 0, 0, 0.0f, 0, 0, period, 0};
    }
    // One VBR step of stream s after `bytes` more bytes were encoded.
    static void vbr_after(UW s, uint64_t bytes)
    {
        m().bytes[s] += bytes;
        s ? rec_vbr_mon2_check() : rec_vbr_mon_check();
    }
    // The bytes one period at `rate` bits per second gives.
    static uint64_t period_at(UW rate, UW period = 6000) { return uint64_t(rate / 8) * period / 1000; }
    static std::vector<UW> rates_sent(UW s)
    {
        std::vector<UW> v;
        for (const rec_brate_request &q : m().rates)
            if (q.stream == s)
                v.push_back(q.rate);
        return v;
    }
    static bool printed(const std::string &t, int n = 64) { return logtext::printed(t, n); }
};

TEST_F(RecMon, TheLadderGoesFromTheMinimumThroughTheAverageToTheMaximumAndOnBy5PercentALevel)
{
    start([&] {
        mon_up();
        band(0);
        const struct {
            UB level;
            UW rate;
        } cases[] = {
            {0, MIN}, {1, (MIN + AVG) / 2}, {2, AVG}, {3, (AVG + MAX) / 2}, {4, MAX},
            {5, MAX / 100 * 105}, {6, MAX / 100 * 110}, {10, MAX / 100 * 130},
            {254, MAX / 100 * 1350},
        };
        for (const auto &c : cases)
            EXPECT_EQ(rec_vbr_level_rate(c.level, 0), c.rate) << "level " << int(c.level);
        band(1, AVG, 0xf0000000u, MIN);   // 130 % of that is past the word: held at its top
        EXPECT_EQ(rec_vbr_level_rate(10, 1), 0xffffffffu);
    });
    run_ms(100);
}

// A stream below its minimum: the first step only records the count, then one level per period,
// past the maximum (105 %, 110 % ...), until the measured rate reaches the minimum.
TEST_F(RecMon, AStreamBelowItsMinimumClimbsOneLevelAPeriodUntilItReachesIt)
{
    start([&] {
        mon_up();
        band(0);   // the encoder gives 1 Mbit/s whatever it is asked for
        rec_vbr_mon_init();
        vbr_after(0, 1000);
        EXPECT_TRUE(m().rates.empty());   // the first step records the count
        for (int i = 0; i < 5; i++)
            vbr_after(0, period_at(1000000));
        EXPECT_EQ(rates_sent(0), (std::vector<UW>{(AVG + MAX) / 2, MAX, MAX / 100 * 105, MAX / 100 * 110, MAX / 100 * 115}));
        EXPECT_EQ(G_rec_mon.vbr_level[0], 7);
        vbr_after(0, period_at(MIN));   // the minimum reached: no change
        EXPECT_EQ(m().rates.size(), 5u);
        EXPECT_EQ(G_rec_mon.vbr_level[0], 7);
        EXPECT_EQ(G_rec_mon.vbr_saved[0], REC_VBR_NONE_SAVED);
    });
    run_ms(100);
}

// Above the maximum the level falls one a period, never below 0; a count that does not grow
// changes nothing.
TEST_F(RecMon, AStreamAboveItsMaximumFallsOneLevelAPeriodDownToZero)
{
    start([&] {
        mon_up();
        band(1);
        rec_vbr_mon2_init();
        vbr_after(1, 5000);
        for (int i = 0; i < 4; i++)
            vbr_after(1, period_at(9000000));
        vbr_after(1, 0);
        EXPECT_EQ(rates_sent(1), (std::vector<UW>{(MIN + AVG) / 2, MIN}));
        EXPECT_EQ(G_rec_mon.vbr_level[1], 0);
        EXPECT_TRUE(rates_sent(0).empty());
    });
    run_ms(100);
}

// A zoom above the threshold with the rate below average raises one level and remembers where it
// came from; once the rate has reached the average the remembered level returns.
TEST_F(RecMon, AZoomAboveTheThresholdRaisesOneLevelAndTheLevelReturnsAtTheAverage)
{
    start([&] {
        mon_up();
        band(0);
        m().vbr[0].zoom_check = 1;
        m().vbr[0].zoom_threshold = 2.0f;
        const UW zoom = 3u << 16;   // 3.0 in 16.16
        testsupport::sensor_img_fake::get().answer(SIMG_CMD_DZOOM_STATUS, 0, &zoom, sizeof zoom);
        rec_vbr_mon_init();
        vbr_after(0, 1);
        vbr_after(0, period_at(3000000));   // below average: raise and save
        EXPECT_EQ(G_rec_mon.vbr_level[0], 3);
        EXPECT_EQ(G_rec_mon.vbr_saved[0], 2);
        vbr_after(0, period_at(3000000));   // still below: raise again, the saved level kept
        EXPECT_EQ(G_rec_mon.vbr_level[0], 4);
        EXPECT_EQ(G_rec_mon.vbr_saved[0], 2);
        vbr_after(0, period_at(AVG));       // the average reached: restore
        EXPECT_EQ(G_rec_mon.vbr_level[0], 2);
        EXPECT_EQ(G_rec_mon.vbr_saved[0], REC_VBR_NONE_SAVED);
        EXPECT_EQ(rates_sent(0), (std::vector<UW>{(AVG + MAX) / 2, MAX, AVG}));
        // A failed zoom query ends the step after its messages.
        testsupport::sensor_img_fake::get().answer(SIMG_CMD_DZOOM_STATUS, -1);
        vbr_after(0, period_at(1000000));
        EXPECT_TRUE(printed("get dz status fail!!"));
        EXPECT_TRUE(printed("VBRMON: failed to get dz status"));
        EXPECT_EQ(m().rates.size(), 3u);
    });
    run_ms(100);
}

// Luminance: dark raises against the average, dim against level 3, bright restores.
TEST_F(RecMon, LuminanceRaisesInTheDarkAgainstTheAverageInTheDimAgainstLevelThreeAndBrightRestores)
{
    start([&] {
        mon_up();
        band(0);
        m().vbr[0].lum_check = 1;
        m().vbr[0].lum_low = 100;
        m().vbr[0].lum_high = 200;
        rec_vbr_mon_init();
        vbr_after(0, 1);
        testsupport::answer_luminance(50);
        vbr_after(0, period_at(AVG + 100000));   // dark, above average: on to the band (inside it)
        EXPECT_TRUE(m().rates.empty());
        testsupport::answer_luminance(150);
        vbr_after(0, period_at(AVG + 100000));   // dim, below level 3: raise and save
        EXPECT_EQ(G_rec_mon.vbr_level[0], 3);
        EXPECT_EQ(G_rec_mon.vbr_saved[0], 2);
        testsupport::answer_luminance(250);
        vbr_after(0, period_at(AVG));            // bright: restore
        EXPECT_EQ(G_rec_mon.vbr_level[0], 2);
        EXPECT_EQ(rates_sent(0), (std::vector<UW>{(AVG + MAX) / 2, AVG}));
        testsupport::img_algo_fake::get().answer(testsupport::IMG_LUMINANCE, -1);
        vbr_after(0, period_at(1000000));
        EXPECT_TRUE(printed("VBRMON: failed to get luminance"));
        EXPECT_EQ(m().rates.size(), 2u);
    });
    run_ms(100);
}

// The proportional step: expected kilobytes from the base, the factor within 100..512 of 256.
TEST_F(RecMon, TheProportionalMonitorStaysWithin100Of256AndTwiceTheBase)
{
    start([&] {
        mon_up();
        band(0);
        rec_brate_mon_init();
        EXPECT_EQ(G_rec_mon.brate_base, AVG);
        EXPECT_EQ(G_rec_mon.brate_scale, (AVG >> 13) << 6);
        m().bytes[0] = 1;
        rec_brate_mon_check();
        EXPECT_TRUE(m().rates.empty());
        // E = ((base + 128000) x P) >> 13 KB; f = 256 -+ |e| x 256 / scale, within 100..512.
        const UW scale = (AVG >> 13) << 6;
        const uint64_t E = ((uint64_t(AVG) + 128000) * 6) >> 13;
        const struct {
            uint64_t kb;
            UW period;
            int64_t rate;   // -1: none sent
        } cases[] = {
            {E, 6000, -1},
            {E + 100, 6000, -1},   // 100 x 256 / scale rounds to 0: f stays 256
            {E + 3123, 6000, int64_t(AVG) * (256 - (3123 * 256) / scale) / 256},
            {E * 10, 6000, int64_t(AVG) * 100 / 256},   // far above: held at 100/256
            {0, 6000, int64_t(AVG) * (256 + (E * 256) / scale) / 256},
            {0, 120000, int64_t(AVG) * 2},              // nothing in two minutes: held at twice the base
        };
        for (const auto &c : cases) {
            m().rates.clear();
            m().vbr[0].period_ms = c.period;
            m().bytes[0] += c.kb << 10;
            rec_brate_mon_check();
            if (c.rate < 0) {
                EXPECT_TRUE(m().rates.empty()) << c.kb;
                continue;
            }
            ASSERT_EQ(m().rates.size(), 1u) << c.kb;
            EXPECT_EQ(m().rates[0].stream, 0u);
            EXPECT_EQ(m().rates[0].rate, static_cast<UW>(c.rate)) << c.kb;
        }
    });
    run_ms(100);
}

// A period of 0 and an average below 8192 b/s would divide by zero: the step is skipped with a
// line and sends nothing.
TEST_F(RecMon, APeriodOfZeroAndAnAverageBelow8192AreSkippedWithALine)
{
    start([&] {
        mon_up();
        band(0, AVG, MAX, 8000000, 0);
        rec_vbr_mon_init();
        vbr_after(0, 1);
        vbr_after(0, 100000);
        EXPECT_TRUE(printed("VBRMON: stream 0 has a period of 0, step skipped"));
        rec_brate_mon_init();
        m().bytes[0] += 1;
        rec_brate_mon_check();
        m().bytes[0] += 100000;
        rec_brate_mon_check();
        EXPECT_TRUE(printed("BRATEMON: a period of 0, step skipped"));
        band(0, 8000, 9000, 7000);
        rec_brate_mon_init();
        EXPECT_EQ(G_rec_mon.brate_scale, 0u);
        m().bytes[0] += 1;
        rec_brate_mon_check();
        m().bytes[0] += 100000;
        rec_brate_mon_check();
        EXPECT_TRUE(printed("BRATEMON: average 8000 b/s below 8192, step skipped"));
        EXPECT_TRUE(m().rates.empty());
    });
    run_ms(100);
}

// The items run by the timer-based monitor: the VBR item with the stream's period copied in,
// its init at the enable, one step a period in virtual time.
TEST_F(RecMon, TheItemsRunAsTimerBasedMonitorItemsAtTheirPeriods)
{
    start([&] {
        mon_up();
        band(0, AVG, MAX, MIN, 2000);
        UW t = 0;
        ASSERT_GE(VQP_system_cmd(0xb0001131u, static_cast<UW>(reinterpret_cast<uintptr_t>(&timerbase_mon_ops)),
                                 static_cast<UW>(reinterpret_cast<uintptr_t>(&t))),
                  0);
        UW h = 0;
        ASSERT_EQ(mw_monitor_cmd(MON_CREATE, t, static_cast<UW>(reinterpret_cast<uintptr_t>(&h))), 0);
        EXPECT_EQ(rec_mon_item(REC_MON_VBR0, 0)->period_ms, REC_BRATE_MON_PERIOD_MS);   // 0 keeps the default
        timerbase_handle *item = rec_mon_item(REC_MON_VBR0, 2000);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->period_ms, 2000u);
        EXPECT_EQ(rec_mon_item(REC_MON_STORAGE, 2000)->period_ms, REC_STORAGE_MON_PERIOD_MS);
        const int slot = mw_monitor_cmd(MON_REGISTER, t, static_cast<UW>(reinterpret_cast<uintptr_t>(item)));
        ASSERT_GE(slot, 0);
        G_rec_mon.vbr_level[0] = 9;
        ASSERT_EQ(mw_monitor_cmd(MON_ENABLE, t, static_cast<UW>(slot)), 0);
        EXPECT_EQ(G_rec_mon.vbr_level[0], 2);   // the init ran
        m().bytes[0] = 1;
        // 1 Mbit/s produced, below the minimum: one level up each 2 s period after the first.
        const UW t0 = rec_now_ms();
        for (int i = 0; i < 100; i++) {
            dly_tsk(100);
            m().bytes[0] += 1000000 / 8 / 10;
        }
        const UW t1 = rec_now_ms();
        mw_monitor_cmd(MON_DISABLE, t, static_cast<UW>(slot));
        EXPECT_EQ(t1 - t0, 10000u);
        EXPECT_GE(m().rates.size(), 4u);
        EXPECT_LE(m().rates.size(), 5u);
        EXPECT_EQ(G_rec_mon.vbr_level[0], 2 + m().rates.size());
        mw_monitor_cmd(MON_DELETE, t, 0);
    });
    run_ms(15000);
}

}  // namespace
