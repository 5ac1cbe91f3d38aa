// Host side of the performance-monitor accessors: the cycle counter follows the virtual clock at
// the core clock (every 64th cycle with the divider bit) while the enable bit is set; the event
// counters count no events (the simulated processor has no caches or pipeline to count).
#include <zq4/pmu.h>

#include "soc/clk.h"
#include "soc/clock.h"
#include "soc/cpu.h"

namespace {

struct pmu_state {
    uint32_t control = 0;
    uint32_t ccnt_base = 0;    // the counter at `since`
    soc::sim_time since = 0;
};
pmu_state g_pmu;

uint32_t core_hz() {
    const uint32_t f = soc::clk_core_freq();
    return f ? f : 400000000u;
}

uint32_t ccnt_now() {
    if (!(g_pmu.control & PMU_ENABLE)) return g_pmu.ccnt_base;
    uint64_t cycles = (soc::now() - g_pmu.since) * uint64_t(core_hz()) / 1000000000ull;
    if (g_pmu.control & PMU_DIVIDER) cycles /= 64;
    return g_pmu.ccnt_base + uint32_t(cycles);
}

}  // namespace

namespace soc {
void pmu_reset() { g_pmu = pmu_state{}; }
void pmu_set_ccnt(uint32_t v) {
    g_pmu.ccnt_base = v;
    g_pmu.since = now();
}
}  // namespace soc

extern "C" {

uint32_t pmu_read_control(void) { return g_pmu.control & ~(PMU_RESET_COUNTS | PMU_RESET_CYCLES); }

void pmu_write_control(uint32_t v)
{
    const uint32_t c = ccnt_now();
    g_pmu.ccnt_base = (v & PMU_RESET_CYCLES) ? 0 : c;
    g_pmu.since = soc::now();
    g_pmu.control = v & ~(PMU_RESET_COUNTS | PMU_RESET_CYCLES);
}

uint32_t pmu_read_ccnt(void) { return ccnt_now(); }
uint32_t pmu_read_pmn0(void) { return 0; }
uint32_t pmu_read_pmn1(void) { return 0; }

}
