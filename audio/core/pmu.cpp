// The performance monitor's access layer: one read-modify-write of the control register or one
// counter read each; callers lock the CPU around a measurement.
#include <zq4/pmu.h>

#include "audio/au_os.h"

namespace {

// Clears before it sets, so a bit named in both masks ends up set; bits in neither are written
// back as read.
void rmw(uint32_t clear, uint32_t set) { pmu_write_control((pmu_read_control() & ~clear) | set); }

}  // namespace

extern "C" {

// Only the low 8 bits of the event are kept. The whole field is cleared first, since OR-ing 0x08
// over an old 0x11 would select 0x19.
void pmu_select_event(UW which, UW event)
{
    if (which == 0)
        rmw(0xffu << PMU_EVENT0_SHIFT, (event & 0xffu) << PMU_EVENT0_SHIFT);
    else
        rmw(0xffu << PMU_EVENT1_SHIFT, (event & 0xffu) << PMU_EVENT1_SHIFT);
}

void pmu_set_divider(UW on) { on ? rmw(0, PMU_DIVIDER) : rmw(PMU_DIVIDER, 0); }
void pmu_enable(void) { rmw(0, PMU_ENABLE); }
void pmu_disable(void) { rmw(PMU_ENABLE, 0); }
UW pmu_read_cycles(void) { return pmu_read_ccnt(); }
UW pmu_read_count(UW which) { return which == 0 ? pmu_read_pmn0() : pmu_read_pmn1(); }
// Joins a as the high word and b as the low: 1 and 5 give 0x100000005. The cast must precede the
// shift, which would overrun 32 bits.
uint64_t pmu_overflow_cycles(UW a, UW b) { return uint64_t(a) << 32 | b; }
uint64_t pmu_overflow_count(UW a, UW b) { return uint64_t(a) << 32 | b; }
void pmu_cycle_irq_on(void) { rmw(0, PMU_IRQ_CYCLES); }
void pmu_cycle_irq_off(void) { rmw(PMU_IRQ_CYCLES, 0); }
// Any nonzero selector means counter 1, as in pmu_select_event.
void pmu_count_irq_on(UW which) { rmw(0, which ? PMU_IRQ_COUNT1 : PMU_IRQ_COUNT0); }
void pmu_count_irq_off(UW which) { rmw(which ? PMU_IRQ_COUNT1 : PMU_IRQ_COUNT0, 0); }
void pmu_reset_counts(void) { rmw(0, PMU_RESET_COUNTS); }
void pmu_reset_cycles(void) { rmw(0, PMU_RESET_CYCLES); }

}
