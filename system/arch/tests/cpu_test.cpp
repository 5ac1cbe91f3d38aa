// The processor-state helpers: masking IRQs in the status word holds delivery back for the task
// that masked them, as the hardware does, and opening them takes what is pending at once.
#include <arch/cpu.h>

#include "arch_fixture.h"
#include "soc/clock.h"
#include "soc/vic.h"
#include "zq4/io.h"
#include "zq4/regs/vic.h"

using namespace coretest;

namespace {

constexpr INHNO line = 20;
int g_taken;
void count_isr(INHNO) {
    g_taken++;
    writel(VIC0_BASE + VIC_EDGE_CLEAR, 1u << line);
}

TEST_F(Core, IrqSaveHoldsInterruptsBackForTheTaskThatMasked)
{
    start([this] {
        g_taken = 0;
        T_DINH d{0, reinterpret_cast<FP>(count_isr)};
        ASSERT_EQ(def_inh(line, &d), E_OK);
        ena_int(line);
        ktick::vic_enable(line);
        struct row {
            const char *name;
            uint32_t (*save)(void);
            uint32_t (*restore)(uint32_t);
        };
        const row rows[] = {{"irq", arm_irq_save, arm_irq_restore},
                            {"irqonly", arm_irqonly_save, arm_irqonly_restore}};
        for (const row &r : rows) {
            const int before = g_taken;
            const uint32_t s = r.save();
            soc::vic_pulse(line);
            (void)readl(VIC0_BASE + VIC_RAW_STATUS);   // preemption points
            zq4_delay_ns(1000);
            EXPECT_EQ(g_taken, before) << r.name;
            r.restore(s);
            EXPECT_EQ(g_taken, before + 1) << r.name;
        }
        // The mask is the task's own: a task that did not mask takes the interrupt while the
        // masked one waits.
        const uint32_t s = arm_irq_save();
        static int seen_by_other;
        seen_by_other = -1;
        spawn(20, [] {
            soc::vic_pulse(line);
            zq4_delay_ns(1000);
            seen_by_other = g_taken;
        });
        const int before = g_taken;
        dly_tsk(5);
        EXPECT_EQ(seen_by_other, before + 1);
        arm_irq_restore(s);
    }, 10, false);
    run_ms(50);
}

}  // namespace
