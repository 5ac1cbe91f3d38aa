// Host side of the coprocessor accessors: the writes land in the board's CP15 record.
#include <zq4/cp15.h>

#include "soc/cpu.h"

extern "C" uint32_t cp15_read_control(void) { return soc::cp15().control; }

extern "C" void cp15_write_control(uint32_t v)
{
    soc::cp15_state &s = soc::cp15();
    s.control = v;
    s.mmu_on = (v & CP15_CTRL_M) != 0;
    s.dcache_on = (v & CP15_CTRL_C) != 0;
    s.icache_on = (v & CP15_CTRL_I) != 0;
}

extern "C" void cp15_write_domain_access(uint32_t v) { soc::cp15().domain_access = v; }
extern "C" void cp15_write_periph_remap(uint32_t v) { soc::cp15().periph_remap = v; }

// The simulated core has no caches to hold stale lines.
extern "C" void cp15_invalidate_caches(void) {}
