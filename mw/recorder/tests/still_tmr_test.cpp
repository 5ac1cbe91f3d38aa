// Raw capture's timers on hardware timer 3's down-count, in virtual time: short timers spun
// entirely, a long one sleeping first (a lower-priority task runs only then), a timer through the
// wrap of the count register, and chained and consumed timers.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "log_text.h"
#include "peripheral/hwtimer.h"
#include "recorder/still_tmr.h"
#include "soc/clock.h"
#include "soc/timer.h"
#include "zq4/io.h"
#include "zq4/regs/timer.h"

namespace {

class StillTmr : public coretest::Core {
protected:
    // Runs body at priority 10 beside a task of priority 20 that polls every millisecond and, once
    // armed, stamps the virtual time at which it gets the CPU (only while the body sleeps or after
    // it ended).
    void run(std::function<void()> body)
    {
        low_ran_at() = 0;
        armed() = false;
        start([this, body] {
            raw_cap_tmr_reset();
            spawn(20, [] {
                while (!armed())
                    dly_tsk(1);
                low_ran_at() = soc::now();
            });
            dly_tsk(2);   // the poller is waiting
            body();
            armed() = true;
        });
        run_ms(100);
    }
    static bool &armed()
    {
        static bool a = false;
        return a;
    }
    static soc::sim_time &low_ran_at()
    {
        static soc::sim_time t = 0;
        return t;
    }
    // Sets up, starts and waits the timer; the virtual time the wait took.
    static soc::sim_time timed_wait(int index, UW us)
    {
        raw_cap_tmr_setup(index, us);
        armed() = true;
        raw_cap_tmr_start(index);
        const soc::sim_time t0 = soc::now();
        EXPECT_EQ(raw_cap_tmr_wait(index), 0);
        return soc::now() - t0;
    }
};

TEST_F(StillTmr, ShortTimersAreSpunAndLongOnesSleepFirst)
{
    run([] {
        raw_cap_tmr_begin();
        const UW tpu = raw_cap_tmr_ticks_per_us();
        EXPECT_EQ(tpu, soc::apb_clock_hz() / 1000000u);
        EXPECT_EQ(raw_cap_tmr_get(FLASH_TIMER_IDX)->us, 30u);
        EXPECT_TRUE(logtext::printed("[TMR]Setup FLASH_TIMER_IDX=30us tc " + std::to_string(30 * tpu)));

        // 5000 us: spun entirely, the lower-priority task does not run meanwhile.
        soc::sim_time took = timed_wait(SENSOR_START_TIMER_IDX, 5000);
        EXPECT_GE(took, 5000 * soc::us);
        EXPECT_LT(took, 5000 * soc::us + 2 * soc::us);
        EXPECT_EQ(low_ran_at(), 0u);

        // 5001 us: sleeps the whole milliseconds first, so the other task runs, and still ends
        // on the exact tick.
        const soc::sim_time before = soc::now();
        took = timed_wait(M_SHUTTER_EXP_TIMER_IDX, 5001);
        EXPECT_GE(took, 5001 * soc::us);
        EXPECT_LT(took, 5001 * soc::us + 1 * soc::ms);
        EXPECT_GT(low_ran_at(), before);
        EXPECT_LT(low_ran_at(), before + took);
    });
}

TEST_F(StillTmr, ALongTimerWithLittleLeftIsSpun)
{
    run([] {
        raw_cap_tmr_begin();
        raw_cap_tmr_setup(M_SHUTTER_TIMER_IDX, 10000);
        armed() = true;
        raw_cap_tmr_start(M_SHUTTER_TIMER_IDX);
        const soc::sim_time t0 = soc::now();
        while (soc::now() - t0 < 7600 * soc::us) {   // 2400 us left: no sleep
            raw_cap_tmr_now();
        }
        const soc::sim_time spin_from = soc::now();
        EXPECT_EQ(raw_cap_tmr_wait(M_SHUTTER_TIMER_IDX), 0);
        EXPECT_GE(soc::now() - t0, 10000 * soc::us);
        EXPECT_LT(soc::now() - t0, 10000 * soc::us + 2 * soc::us);
        EXPECT_EQ(low_ran_at(), 0u);
        EXPECT_GT(soc::now(), spin_from);
        // A timer already past returns at once.
        const soc::sim_time t1 = soc::now();
        EXPECT_EQ(raw_cap_tmr_wait(M_SHUTTER_TIMER_IDX), 0);
        EXPECT_LT(soc::now() - t1, 1 * soc::us);
    });
}

TEST_F(StillTmr, TheWaitRunsThroughTheWrapOfTheCount)
{
    run([] {
        raw_cap_tmr_begin();
        const UW tpu = raw_cap_tmr_ticks_per_us();
        hwtimer3_set(50 * tpu, 0xffffffffu);   // 50 us before the count wraps
        raw_cap_tmr_setup(SENSOR_SPARE_INTERVAL_IDX, 200);
        raw_cap_tmr_start(SENSOR_SPARE_INTERVAL_IDX);
        const UW start = raw_cap_tmr_get(SENSOR_SPARE_INTERVAL_IDX)->start;
        EXPECT_LE(start, 50 * tpu);
        const soc::sim_time t0 = soc::now();
        EXPECT_EQ(raw_cap_tmr_wait(SENSOR_SPARE_INTERVAL_IDX), 0);
        EXPECT_GE(soc::now() - t0, 200 * soc::us);
        EXPECT_LT(soc::now() - t0, 202 * soc::us);
        EXPECT_GT(raw_cap_tmr_now(), 0xf0000000u);   // wrapped to the top
    });
}

TEST_F(StillTmr, ChainedAndConsumedTimers)
{
    run([] {
        raw_cap_tmr_begin();
        const UW tpu = raw_cap_tmr_ticks_per_us();
        raw_cap_tmr_setup(SENSOR_START_TIMER_IDX, 1000);
        raw_cap_tmr_start(SENSOR_START_TIMER_IDX);
        raw_cap_tmr_setup(SENSOR_SSG_EXEC_DELAY_IDX, 300);
        EXPECT_EQ(raw_cap_tmr_chain(SENSOR_SSG_EXEC_DELAY_IDX, SENSOR_START_TIMER_IDX), 0);
        const soc::sim_time t0 = soc::now();
        EXPECT_EQ(raw_cap_tmr_wait(SENSOR_SSG_EXEC_DELAY_IDX), 0);   // ends 1300 us after the first began
        EXPECT_GE(soc::now() - t0, 1299 * soc::us);
        EXPECT_LT(soc::now() - t0, 1301 * soc::us);

        raw_cap_tmr_consume(SENSOR_SSG_EXEC_DELAY_IDX, 100 * tpu);
        EXPECT_EQ(raw_cap_tmr_get(SENSOR_SSG_EXEC_DELAY_IDX)->us, 200u);
        raw_cap_tmr_consume(SENSOR_SSG_EXEC_DELAY_IDX, 0xffffffffu);   // saturates at 0
        EXPECT_EQ(raw_cap_tmr_get(SENSOR_SSG_EXEC_DELAY_IDX)->ticks, 0u);
        EXPECT_EQ(raw_cap_tmr_get(SENSOR_SSG_EXEC_DELAY_IDX)->us, 0u);
        EXPECT_EQ(raw_cap_tmr_setup(8, 1), -1);
        EXPECT_EQ(raw_cap_tmr_wait(-1), -1);
        EXPECT_EQ(raw_cap_tmr_get(8), nullptr);
    });
}

}  // namespace

// The shutter's and the strobe's one-shot hardware timers (6 and 7): each enable runs the handler
// once, its period after the enable; close gives the timer back.
namespace msh {
soc::sim_time fired_at[3];
int fired[3];
void on_shutter()
{
    fired[1]++;
    fired_at[1] = soc::now();
}
void on_strobe()
{
    fired[2]++;
    fired_at[2] = soc::now();
}
}  // namespace msh

TEST_F(StillTmr, ShutterAndStrobeHardwareTimersFireOnceAfterTheirPeriod)
{
    start([] {
        const UW control = readl(TIMER_BASE + TIMER_CONTROL);
        ASSERT_EQ(msh_hwtmr_open(MSH_HWTMR_SHUTTER, 1500, msh::on_shutter), 0);
        ASSERT_EQ(msh_hwtmr_open(MSH_HWTMR_STROBE, 40, msh::on_strobe), 0);
        for (int round = 1; round <= 2; round++) {
            const soc::sim_time t0 = soc::now();
            ASSERT_EQ(msh_hwtmr_enable(MSH_HWTMR_SHUTTER), 0);
            ASSERT_EQ(msh_hwtmr_enable(MSH_HWTMR_STROBE), 0);
            dly_tsk(10);
            // Once each (a second enable arms it afresh), on the tick their period ends.
            EXPECT_EQ(msh::fired[1], round);
            EXPECT_EQ(msh::fired[2], round);
            EXPECT_GE(msh::fired_at[1], t0 + 1500 * soc::us);
            EXPECT_LT(msh::fired_at[1], t0 + 1500 * soc::us + 2 * soc::us);
            EXPECT_GE(msh::fired_at[2], t0 + 40 * soc::us);
            EXPECT_LT(msh::fired_at[2], t0 + 40 * soc::us + 2 * soc::us);
            EXPECT_EQ(soc::timer_counter(MSH_HWTMR_SHUTTER_TIMER), 0u);
        }
        // Closed: the timer is given back (another user may take it) and cannot be enabled.
        EXPECT_EQ(msh_hwtmr_close(MSH_HWTMR_SHUTTER), 0);
        EXPECT_EQ(msh_hwtmr_enable(MSH_HWTMR_SHUTTER), -1);
        EXPECT_TRUE(logtext::printed("[MSH]enable: timer 1 not open"));
        auto other = [] {};
        ASSERT_EQ(hwtimer_register(MSH_HWTMR_SHUTTER_TIMER, HWTIMER_UNIT_US, 100, other), 0);
        EXPECT_EQ(hwtimer_unregister(MSH_HWTMR_SHUTTER_TIMER), 0);
        // Closing before the expiry: the handler never runs.
        ASSERT_EQ(msh_hwtmr_enable(MSH_HWTMR_STROBE), 0);
        EXPECT_EQ(msh_hwtmr_close(MSH_HWTMR_STROBE), 0);
        dly_tsk(5);
        EXPECT_EQ(msh::fired[2], 2);
        // Both given back with their control bits as they were.
        EXPECT_EQ(readl(TIMER_BASE + TIMER_CONTROL), control);
        // Refusals.
        EXPECT_EQ(msh_hwtmr_open(3, 100, msh::on_shutter), -1);
        EXPECT_TRUE(logtext::printed("[MSH]open: unknown hardware timer type 3"));
        EXPECT_EQ(msh_hwtmr_open(MSH_HWTMR_SHUTTER, 0, msh::on_shutter), -1);
        EXPECT_EQ(msh_hwtmr_open(MSH_HWTMR_SHUTTER, 100, nullptr), -1);
        EXPECT_TRUE(logtext::printed("[MSH]open: timer 1 needs a period and a handler"));
        EXPECT_EQ(msh_hwtmr_close(0), -1);
    });
    run_ms(100);
}

// The 1 ms polls of the shutter and the iris log each step and end at the bound.
namespace ready {
int left;
bool after(void *) { return left-- <= 0; }
}  // namespace ready

TEST_F(StillTmr, ShutterAndIrisPollsAreBounded)
{
    start([] {
        struct {
            int polls;   // answers "not ready" before the first "ready"; -1 never
            int result;
        } cases[] = {{0, 0}, {3, 0}, {static_cast<int>(RAW_CAP_READY_POLLS), 0}, {-1, -1}};
        for (const auto &c : cases) {
            ready::left = c.polls < 0 ? 1 << 30 : c.polls;
            const soc::sim_time t0 = soc::now();
            const int state = 3;
            EXPECT_EQ(raw_cap_wait_ready(ready::after, nullptr, "First: M_sh(%d) not ready wait 1ms more!!", &state,
                                         "[MSH]Shutter"),
                      c.result)
                << c.polls;
            const UW waited = c.polls < 0 ? RAW_CAP_READY_POLLS : static_cast<UW>(c.polls);
            // Each poll sleeps one kernel tick (the first up to the next tick boundary).
            EXPECT_LE(soc::now() - t0, waited * soc::ms) << c.polls;
            EXPECT_GT(soc::now() - t0 + soc::ms, waited * soc::ms) << c.polls;
            if (c.polls > 0) {
                EXPECT_TRUE(logtext::printed("First: M_sh(3) not ready wait 1ms more!!", 4));
            }
        }
        EXPECT_TRUE(logtext::printed("[MSH]Shutter never ready, shot aborted", 4));
    });
    run_ms(5000);
}
