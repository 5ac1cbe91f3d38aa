// The OS layer: wrappers, task names, statistics, the system event queue, periodic events and
// the key event filter, on virtual time.
#include <cstring>
#include <string>

#include "core/os.h"
#include "core/print.h"
#include "core_fixture.h"

using namespace coretest;

namespace {

// Returns up to n of the newest lines, oldest first. log_get_last_lines fills four leading words
// and then the line addresses, newest first, so the buffer needs 4 + n words and the loop runs
// backwards from the last address. Each text is cut at its carriage return, which drops the line
// end.
std::vector<std::string> last_lines(int n) {
    std::vector<UW> out(4 + n);
    int got = log_get_last_lines(n, out.data());
    std::vector<std::string> v;
    for (int i = got - 1; i >= 0; i--) {
        const char *p = reinterpret_cast<const char *>(static_cast<uintptr_t>(out[4 + i]));
        v.emplace_back(p, strcspn(p, "\r"));
    }
    return v;
}

// The text of a line after its colour and time prefix.
std::string body_of(const std::string &line) {
    // The first "] " ends the whole prefix even when a module name follows the time:
    // "[00000012][MW_SYS] hi" gives "hi", since no space follows the first bracket. A line without
    // it keeps its colour sequence and loses only the reset at its end.
    size_t p = line.find("] ");
    std::string s = p == std::string::npos ? line : line.substr(p + 2);
    size_t r = s.rfind("\x1b[0m");
    return r == std::string::npos ? s : s.substr(0, r);
}

}  // namespace

TEST_F(Core, WrappersUseTheOsErrorConvention) {
    start([] {
        EXPECT_EQ(abs_wup_tsk(60), ABS_ERR);
        EXPECT_EQ(abs_act_tsk(60), ABS_ERR);
        EXPECT_EQ(abs_ter_tsk(60), ABS_ERR);
        // Initial count 0 and maximum 1: the first signal fits, the second is refused, and the
        // wait takes the one count without blocking. After the deletion the wait has to fail at
        // once instead of sleeping.
        ER_ID sem = abs_cre_sem(0, 1);
        ASSERT_GT(sem, 0);
        EXPECT_EQ(abs_sig_sem(static_cast<ID>(sem)), 0);
        EXPECT_EQ(abs_sig_sem(static_cast<ID>(sem)), ABS_ERR);   // at the maximum
        EXPECT_EQ(abs_wai_sem(static_cast<ID>(sem)), 0);
        EXPECT_EQ(abs_del_sem(static_cast<ID>(sem)), E_OK);
        EXPECT_EQ(abs_wai_sem(static_cast<ID>(sem)), ABS_ERR);
        EXPECT_EQ(abs_get_tid(), 1);
        EXPECT_FALSE(abs_sns_ctx());
        EXPECT_EQ(abs_unsupported_1(), ABS_ERR);
        PRI p = 0;
        // Task ID 0 stands for the caller, which runs at priority 10 here.
        EXPECT_EQ(get_task_pri(0, &p), E_OK);
        EXPECT_EQ(p, 10);
        abs_fine_time_init();
        abs_fine_time f{};
        abs_get_fine_time(&f);
        EXPECT_EQ(f.msec, now_ms());
        EXPECT_EQ(f.fine, 0u);   // the kernel's timer hooks report 0 in this build
        // Static, because the handler has to be a plain function pointer and so its lambda can
        // capture nothing.
        static int fired = 0;
        ER_ID cyc = abs_cre_cyc(1, 0, [](VP_INT) { fired++; }, 4);
        ASSERT_GT(cyc, 0);
        // Ten milliseconds hold two full periods of 4 ms; a third call is allowed for, depending
        // on where the sleep falls in the period.
        dly_tsk(10);
        EXPECT_GE(fired, 2);   // every 4 ms
        EXPECT_LE(fired, 3);
        EXPECT_EQ(abs_stp_cyc(static_cast<ID>(cyc)), E_OK);
        EXPECT_EQ(abs_del_cyc(static_cast<ID>(cyc)), E_OK);
    });
    run_ms(50);
}

TEST_F(Core, TaskNames) {
    start([this] {
        task_name_clear_all();
        // ID 0 names the calling task, which is task 1, so the name shows up under both IDs.
        EXPECT_EQ(task_name_set(0, "main_task"), 0);
        EXPECT_STREQ(task_name_get(0), "main_task");
        EXPECT_STREQ(task_name_get(1), "main_task");
        // 97 and -1 lie outside the table. They read as "?" just like a valid task without a name.
        EXPECT_STREQ(task_name_get(97), "?");
        EXPECT_STREQ(task_name_get(-1), "?");
        EXPECT_STREQ(task_name_get(2), "?");   // never named
        // A null name is accepted and leaves the existing one in place.
        EXPECT_EQ(task_name_set(1, nullptr), 0);
        EXPECT_STREQ(task_name_get(1), "main_task");
        std::string longname(200, 'x');
        longname[0] = 'L';
        task_name_set(5, longname.c_str());
        // Long names are cut to 127 characters. The 'L' at the front proves that the beginning is
        // what survives.
        EXPECT_EQ(std::string(task_name_get(5)), longname.substr(0, 127));
        // Setting a name for an ID outside the table gives no result to check here; the calls only
        // have to return.
        task_name_set(97, "ignored");
        task_name_set(0x7fff, "ignored");
        // Priority 5 is more urgent than the caller's 10, so the worker has named itself and ended
        // before spawn returns, and its name outlives it.
        ID other = spawn(5, [] {
            task_name_set(0, "worker");
            ext_tsk();
        });
        EXPECT_STREQ(task_name_get(other), "worker");
        task_name_clear_all();
        EXPECT_STREQ(task_name_get(1), "?");
        EXPECT_STREQ(task_name_get(5), "?");
    });
    run_ms(5);
}

TEST_F(Core, TaskStatisticsChargeTasksAndLines) {
    static const INHNO line = 40;
    start([this] {
        task_name_set(0, "main_task");
        dly_tsk(5);   // a switch time of 0 ms would read as "in a handler"
        task_stat_init();
        T_DINH d{0, reinterpret_cast<FP>(+[](INHNO l) {
                     writel(VIC1_BASE + VIC_EDGE_CLEAR, 1u << (l - 32));
                 })};
        def_inh(line, &d);
        ena_int(line);
        vic_enable(line);
        soc::vic_pulse(line);
        (void)readl(VIC0_BASE + VIC_IRQ_STATUS);   // a preemption point: taken now
        // The first pulse was taken at the read above, so this one is a separate interrupt. Two
        // pulses with no read between them could merge and count as one.
        soc::vic_pulse(line);
        (void)readl(VIC0_BASE + VIC_IRQ_STATUS);
        // Priority 20 is below the main task's, so the busy loop starts only once main sleeps.
        // That leaves time to name the task first, and its run time falls inside the 100 ms wait.
        ID busy = spawn(20, [] {
            // Runs while main sleeps: 30 ms of busy waiting in 1 ms steps.
            for (int i = 0; i < 30; i++)
                zq4_delay_ns(1000000);
            ext_tsk();
        });
        task_name_set(busy, "busy");
        dly_tsk(100);
        task_stat_snapshot();
        EXPECT_EQ(task_stat_line_count(line, 1), 2u);
        EXPECT_GE(task_stat_task_ms(busy, 1), 29u);
        EXPECT_LE(task_stat_task_ms(busy, 1), 31u);
        EXPECT_EQ(task_stat_line_count(12, 1), 0u);   // the timer lines are not counted
        EXPECT_GE(task_stat_elapsed_ms(), 100u);
        EXPECT_EQ(task_stat_print(), 0);
        // A reset shows in the getters after the next snapshot, so both calls come before the zero
        // checks.
        task_stat_reset();
        task_stat_snapshot();
        EXPECT_EQ(task_stat_line_count(line, 1), 0u);
        EXPECT_EQ(task_stat_task_ms(busy, 1), 0u);
        // Taking the hooks out stops the accounting, so that later tests run without it.
        kernel_set_switch_hook(nullptr);
        kernel_set_int_hooks(nullptr, nullptr);
    });
    run_ms(200);
    auto lines = last_lines(16);
    std::vector<std::string> bodies;
    for (auto &l : lines)
        bodies.push_back(body_of(l));
    auto at = std::find(bodies.begin(), bodies.end(), "----- ISR Statistics -----");
    ASSERT_NE(at, bodies.end());
    ASSERT_LT(at + 2, bodies.end());
    EXPECT_EQ(*(at + 1), " ID      TIME     COUNT");
    // A row is a 3-character ID, a 10-character time and a 10-character count, so the count starts
    // at offset 13. The time is not compared.
    EXPECT_EQ((at + 2)->substr(0, 3), " 40");
    EXPECT_EQ((at + 2)->substr(13), "         2");
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), "----- Task Statistics -----"), bodies.end());
    bool main_listed = false;
    for (auto &b : bodies)
        if (b.size() > 17 && b.substr(0, 3) == "  1" && b.substr(13) == "    main_task")
            main_listed = true;
    EXPECT_TRUE(main_listed);
}

// With no line counted, no row may follow the column header. A stray row would push the expected
// three lines out of place.
TEST_F(Core, IsrStatisticsWithoutInterruptsShowOnlyTheHeader) {
    start([] {
        task_stat_init();
        task_stat_print();
        kernel_set_switch_hook(nullptr);
        kernel_set_int_hooks(nullptr, nullptr);
    });
    run_ms(5);
    auto lines = last_lines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("All tasks totally take"), std::string::npos);
    EXPECT_EQ(body_of(lines[1]), "----- ISR Statistics -----");
    EXPECT_EQ(body_of(lines[2]), " ID      TIME     COUNT");
}

TEST_F(Core, SystemEventQueueDropsTheOldest) {
    start([] {
        ASSERT_EQ(sys_event_init(), 0);
        // Sending to a full queue still succeeds. The five extra words push out 0 to 4, so the
        // first word received is 5 and exactly SYS_EVENT_DEPTH words are left.
        for (UW i = 0; i < SYS_EVENT_DEPTH + 5; i++)
            ASSERT_EQ(sys_event_send(i), E_OK);
        UW w = 0;
        ASSERT_EQ(sys_event_receive(&w), E_OK);
        EXPECT_EQ(w, 5u);
        for (UW i = 6; i < SYS_EVENT_DEPTH + 5; i++) {
            ASSERT_EQ(sys_event_receive_tmo(&w, 0), E_OK);
            ASSERT_EQ(w, i);
        }
        UW t0 = now_ms();
        EXPECT_EQ(sys_event_receive_tmo(&w, 20), E_TMOUT);
        EXPECT_EQ(now_ms() - t0, 20u);
        // The queue is empty and this call has no time limit, so the null check must come before
        // the wait or the task would hang.
        EXPECT_EQ(sys_event_receive(nullptr), E_PAR);
    });
    run_ms(50);
}

TEST_F(Core, PeriodicEventsBySlot) {
    static std::vector<std::pair<UW, UW>> got;   // {time, word}
    got.clear();
    start([] {
        ASSERT_EQ(sys_event_init(), 0);
        EXPECT_EQ(sys_event_periodic_start(8, 10), -1);
        EXPECT_EQ(sys_event_periodic_stop(8), -1);
        UW t0 = now_ms();
        ASSERT_EQ(sys_event_periodic_start(3, 10), 0);
        // A second handler would double the words, and the times would read 10, 10, 20 instead of
        // 10, 20, 30.
        ASSERT_EQ(sys_event_periodic_start(3, 10), 0);   // again: still one handler
        for (int i = 0; i < 3; i++) {
            UW w = 0;
            ASSERT_EQ(sys_event_receive(&w), E_OK);
            got.push_back({now_ms() - t0, w});
        }
        EXPECT_EQ(sys_event_periodic_stop(3), 0);
        UW w = 0;
        // Five periods of silence show that the stop took effect and left no word behind.
        EXPECT_EQ(sys_event_receive_tmo(&w, 50), E_TMOUT);
        EXPECT_EQ(sys_event_periodic_stop(3), 0);   // not in use: nothing to do
    });
    run_ms(200);
    std::vector<std::pair<UW, UW>> want{{10, 0xf6000003u}, {20, 0xf6000003u}, {30, 0xf6000003u}};
    EXPECT_EQ(got, want);
}

TEST_F(Core, KeyFilterRepeatOnVirtualTime) {
    // One call to the filter, at_ms after the start of its scenario. In the cases below, type 0
    // sends 0xf0000000 plus the code, subject to the repeat interval. Type 1 adds 0x800 and lets
    // the same code through again at once. Type 2 drops a repeated code until another one comes.
    struct step {
        UW at_ms;
        UH code;
        UINT type;
    };
    struct scenario {
        std::vector<step> steps;
        std::vector<UW> want;
    } cases[] = {
        {{{0, 5, 0}, {200, 5, 0}}, {0xf0000005u}},                    // within the interval
        {{{0, 5, 0}, {400, 5, 0}}, {0xf0000005u, 0xf0000005u}},        // past it
        {{{0, 5, 0}, {100, 5, 1}, {150, 5, 0}}, {0xf0000005u, 0xf0000805u, 0xf0000005u}},
        {{{0, 80, 0}, {10, 80, 0}}, {0xf0000050u, 0xf0000050u}},      // above 73: always
        {{{0, 6, 2}, {10, 6, 2}, {20, 7, 2}}, {0xf0000006u, 0xf0000007u}},
        {{{0, 5, 0}, {10, 6, 0}, {20, 5, 0}}, {0xf0000005u, 0xf0000006u, 0xf0000005u}},
    };
    // The task's lambda captures nothing, so it reaches the data through statics. Pointing at the
    // local array is fine because run_ms finishes before the test function returns.
    static std::vector<std::vector<UW>> results;
    static scenario *all;
    static size_t count;
    results.clear();
    all = cases;
    count = std::size(cases);
    start([] {
        ASSERT_EQ(sys_event_init(), 0);
        key_filter_set_repeat(300);
        for (size_t c = 0; c < count; c++) {
            key_filter_init();
            // Set again after each init, so that no case depends on the interval init leaves
            // behind.
            key_filter_set_repeat(300);
            UW t0 = now_ms();
            for (auto &s : all[c].steps) {
                // Sleeping in 1 ms steps is what moves virtual time on to the step's moment.
                while (now_ms() - t0 < s.at_ms)
                    dly_tsk(1);
                key_filter_event(s.code, s.type);
            }
            std::vector<UW> got;
            UW w;
            while (sys_event_receive_tmo(&w, 0) == E_OK)
                got.push_back(w);
            results.push_back(got);
            dly_tsk(1000);
        }
        EXPECT_EQ(key_filter_enable(), 0);
        EXPECT_EQ(key_filter_disable(), 0);
    });
    run_ms(10000);
    // An assertion that fails inside the task ends it early, so the count is checked before
    // results is indexed.
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t c = 0; c < std::size(cases); c++)
        EXPECT_EQ(results[c], cases[c].want) << "case " << c;
}
