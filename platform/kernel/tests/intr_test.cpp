// Interrupt delivery: a line raised by a model is taken only when it is enabled in the VIC, enabled
// in the kernel and the CPU is unlocked; a line without handler stops the run.
#include "kernel_fixture.h"

using namespace ktest;

namespace {
// Drives interrupt lines through the VIC model and checks when the kernel takes them. The first
// test opens and closes one gate at a time and samples the counter that isr raises. isr, the two
// hooks and the test body share these globals, so the counter and both vectors are reset before
// the kernel starts. The later tests wake a sleeping task from a handler, stop the run on an
// unhandled line and record dispatches through the switch hook.
int taken = 0;
BOOL ctx_in_handler = FALSE;
std::vector<INHNO> entered, left;
void isr(INHNO line) {
    taken++;
    ctx_in_handler = sns_ctx();
    writel((line < 32 ? VIC0_BASE : VIC1_BASE) + VIC_EDGE_CLEAR, 1u << (line % 32));
}
void on_enter(INHNO l) { entered.push_back(l); }
void on_leave(INHNO l) { left.push_back(l); }
}  // namespace

TEST_F(Kernel, InterruptNeedsVicEnableKernelEnableAndUnlockedCpu) {
    taken = 0;
    entered.clear();
    left.clear();
    constexpr INHNO line = 40;
    std::vector<int> seen;
    start([&] {
        T_DINH d{0, reinterpret_cast<FP>(isr)};
        def_inh(line, &d);
        kernel_set_int_hooks(on_enter, on_leave);
        soc::vic_pulse(line);                              // latched, not enabled anywhere
        (void)readl(VIC0_BASE + VIC_IRQ_STATUS);          // a preemption point
        seen.push_back(taken);
        vic_enable(line);                                  // VIC only
        seen.push_back(taken);
        ena_int(line);                                     // and the kernel: taken now
        seen.push_back(taken);
        vic_disable(line);
        // This edge stays latched while the VIC masks the line; it is the one finally taken at
        // unl_cpu, with no new pulse.
        soc::vic_pulse(line);
        (void)readl(VIC0_BASE + VIC_IRQ_STATUS);
        seen.push_back(taken);                             // kernel only
        loc_cpu();
        vic_enable(line);                                  // both, but the CPU is locked
        (void)readl(VIC0_BASE + VIC_IRQ_STATUS);
        seen.push_back(taken);
        unl_cpu();                                         // taken at unl_cpu
        seen.push_back(taken);
        dis_int(line);
        soc::vic_pulse(line);
        (void)readl(VIC0_BASE + VIC_IRQ_STATUS);
        seen.push_back(taken);
        EXPECT_EQ(ena_int(192), E_PAR);
        EXPECT_EQ(dis_int(192), E_PAR);
        EXPECT_EQ(def_inh(192, &d), E_PAR);
        EXPECT_EQ(def_exc(8, nullptr), E_PAR);
    });
    kernel_sim::run_for(soc::ms);
    // One interrupt follows ena_int and one follows unl_cpu; the last pulse finds the line
    // disabled in the kernel, so the count stays at 2.
    std::vector<int> want{0, 0, 1, 1, 1, 2, 2};
    EXPECT_EQ(seen, want);
    EXPECT_TRUE(ctx_in_handler);
    std::vector<INHNO> want_hooks{line, line};
    EXPECT_EQ(entered, want_hooks);
    EXPECT_EQ(left, want_hooks);
    kernel_set_int_hooks(nullptr, nullptr);
}

TEST_F(Kernel, InterruptWakesHigherTaskFromIdle) {
    std::vector<std::string> log;
    // Static because a lambda that becomes a plain function pointer cannot capture locals.
    static ID waiter = 0;
    start([&] {
        waiter = 1;
        T_DINH d{0, reinterpret_cast<FP>(+[](INHNO l) {
                     writel(VIC0_BASE + VIC_EDGE_CLEAR, 1u << l);
                     iwup_tsk(waiter);
                 })};
        def_inh(5, &d);
        ena_int(5);
        vic_enable(5);
        soc::post_at(3 * soc::ms, [] { soc::vic_pulse(5); });
        log.push_back("sleep");
        slp_tsk();
        log.push_back("woken at " + std::to_string(soc::now() / soc::ms));
    });
    // The only event is the pulse at 3 ms. Once main has been woken and has ended nothing is left
    // to happen, so the run reports idle before its 10 ms are up.
    EXPECT_EQ(kernel_sim::run_for(10 * soc::ms), kernel_sim::run_result::idle);
    std::vector<std::string> want{"sleep", "woken at 3"};
    EXPECT_EQ(log, want);
}

TEST_F(Kernel, LineWithoutHandlerStopsTheRun) {
    start([] {
        ena_int(7);
        vic_enable(7);
        soc::vic_pulse(7);
        (void)readl(VIC0_BASE + VIC_IRQ_STATUS);
        ADD_FAILURE() << "went on after a spurious interrupt";
    });
    EXPECT_EQ(kernel_sim::run_for(soc::ms), kernel_sim::run_result::stopped);
    EXPECT_NE(console_text().find("line 7"), std::string::npos) << console_text();
}

TEST_F(Kernel, SwitchHookSeesEveryDispatch) {
    static std::vector<ID> ids;
    ids.clear();
    kernel_set_switch_hook(+[](ID id) { ids.push_back(id); });
    start([] { dly_tsk(2); });
    start_tick();
    kernel_sim::run_for(5 * soc::ms);
    kernel_set_switch_hook(nullptr);
    // Main is dispatched, its delay leaves the CPU idle (id 0), the tick wakes it, and its end
    // leaves the CPU idle again.
    std::vector<ID> want{1, 0, 1, 0};
    EXPECT_EQ(ids, want);
}
