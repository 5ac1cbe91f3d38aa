// Scheduling: preemption, FIFO among equals, CPU lock, counted wake-ups, idle and limits.
#include <memory>

#include "kernel_fixture.h"

using namespace ktest;

// Task bodies append to a log, and the resulting order shows who was dispatched when; the later
// tests check how a run ends and how far time moved. A run reports idle when no task is ready and
// no event is pending, and limit when virtual time reaches the bound. The clock follows events and
// register accesses instead of wall time, so ticks and wake-ups can be counted exactly.
TEST_F(Kernel, LowerTaskWakingHigherIsPreemptedAtOnce) {
    std::vector<std::string> log;
    std::vector<std::unique_ptr<task_fn>> keep;
    start([&] {
        log.push_back("main start");
        ID hi = spawn(keep, 5, [&] {
            log.push_back("hi runs");
            slp_tsk();
            log.push_back("hi woken");
        });
        log.push_back("main after create");
        wup_tsk(hi);
        log.push_back("main after wup");
    });
    EXPECT_EQ(kernel_sim::run_for(soc::ms), kernel_sim::run_result::idle);
    std::vector<std::string> want{"main start", "hi runs", "main after create", "hi woken", "main after wup"};
    EXPECT_EQ(log, want);
}

TEST_F(Kernel, EqualPrioritiesRunFifoAndYield) {
    std::vector<int> log;
    std::vector<std::unique_ptr<task_fn>> keep;
    start(
        [&] {
            for (int i = 0; i < 3; i++)
                spawn(keep, 10, [&, i] {
                    log.push_back(i);
                    // A zero delay needs no tick: it moves the task behind its equals, so all
                    // three log their first number before any logs its second.
                    dly_tsk(0);
                    log.push_back(10 + i);
                });
            log.push_back(-1);   // main (priority 5) goes on until it blocks
            slp_tsk();
        },
        5);
    EXPECT_EQ(kernel_sim::run_for(soc::ms), kernel_sim::run_result::idle);
    std::vector<int> want{-1, 0, 1, 2, 10, 11, 12};
    EXPECT_EQ(log, want);
}

TEST_F(Kernel, WakeupsAreCounted) {
    std::vector<ER> r;
    start([&] {
        wup_tsk(TSK_SELF);
        wup_tsk(TSK_SELF);
        T_RTSK rt;
        ref_tsk(TSK_SELF, &rt);
        // Neither wake-up found the task sleeping, so both are stored. The two slp_tsk calls use
        // them up and return at once, and the poll then finds none.
        r.push_back(static_cast<ER>(rt.wupcnt));
        r.push_back(slp_tsk());
        r.push_back(slp_tsk());
        r.push_back(tslp_tsk(TMO_POL));
    });
    kernel_sim::run_for(soc::ms);
    std::vector<ER> want{2, E_OK, E_OK, E_TMOUT};
    EXPECT_EQ(r, want);
}

TEST_F(Kernel, LocCpuHoldsDispatchUntilUnlCpu) {
    std::vector<std::string> log;
    std::vector<std::unique_ptr<task_fn>> keep;
    start([&] {
        loc_cpu();
        EXPECT_TRUE(sns_loc());
        // The new task is ready and outranks main but cannot be dispatched while the CPU is
        // locked; it runs inside unl_cpu.
        spawn(keep, 5, [&] { log.push_back("hi"); });
        log.push_back("locked");
        unl_cpu();
        log.push_back("unlocked");
    });
    kernel_sim::run_for(soc::ms);
    std::vector<std::string> want{"locked", "hi", "unlocked"};
    EXPECT_EQ(log, want);
}

TEST_F(Kernel, IdleWithoutEventsDoesNotMoveTime) {
    start([] { slp_tsk(); });
    EXPECT_EQ(kernel_sim::run_until(5 * soc::sec), kernel_sim::run_result::idle);
    EXPECT_EQ(soc::now(), 0u);
}

TEST_F(Kernel, TickRunsToTheLimit) {
    start([] { slp_tsk(); });
    start_tick();
    EXPECT_EQ(kernel_sim::run_until(soc::sec), kernel_sim::run_result::limit);
    // The tick at exactly 1 s is taken; its handler's register access costs 20 ns.
    EXPECT_GE(soc::now(), soc::sec);
    EXPECT_LT(soc::now(), soc::sec + soc::us);
    EXPECT_EQ(systim(), 1000u);
    EXPECT_EQ(kernel_sim::run_for(soc::sec), kernel_sim::run_result::limit);
    // The second run starts just after 1 s, so its limit still covers the tick at 2 s.
    EXPECT_EQ(systim(), 2000u);
}

TEST_F(Kernel, TaskPastTheLimitIsSuspendedAndResumes) {
    int loops = 0;
    start([&] {
        for (;;) {
            (void)readl(VIC0_BASE + VIC_IRQ_STATUS);   // 20 ns each, a preemption point
            loops++;
        }
    });
    EXPECT_EQ(kernel_sim::run_until(soc::us), kernel_sim::run_result::limit);
    int first = loops;
    // 1 us at 20 ns per read is about 50 loops; the bounds leave room for overhead at either end.
    EXPECT_GE(first, 40);
    EXPECT_LE(first, 60);
    EXPECT_EQ(kernel_sim::run_until(2 * soc::us), kernel_sim::run_result::limit);
    // The task goes on inside the same loop with its counter kept, adding about 50 more.
    EXPECT_GT(loops, first + 40);
}

TEST_F(Kernel, AnHourOfTicksWithATaskWakingEachTenMs) {
    int wakes = 0;
    start([&] {
        for (;;) {
            dly_tsk(10);
            wakes++;
        }
    });
    start_tick();
    EXPECT_EQ(kernel_sim::run_until(3600 * soc::sec), kernel_sim::run_result::limit);
    EXPECT_EQ(systim(), 3600u * 1000u);
    // The wake-up at exactly 3600 s comes from a tick handler whose register access ends 20 ns
    // past the limit: that task runs in the next run.
    EXPECT_EQ(wakes, 359999);
    // 3600 s hold 360000 periods of 10 ms; this short run lets the last woken task count its own.
    kernel_sim::run_for(soc::us);
    EXPECT_EQ(wakes, 360000);
}
