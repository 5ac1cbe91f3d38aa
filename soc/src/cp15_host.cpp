// Host side of the coprocessor accessors: the writes land in the board's processor model, the
// cache maintenance in the cache model.
#include <zq4/cp15.h>

#include "soc/cache.h"
#include "soc/cpu.h"

namespace {

uint32_t &cpsr_now()
{
    const soc::cpu_hooks &h = soc::get_cpu_hooks();
    uint32_t *w = h.cpsr_word ? h.cpsr_word() : nullptr;
    return w ? *w : soc::cp15().cpsr;
}

}  // namespace

extern "C" {

uint32_t cp15_read_control(void) { return soc::cp15().control; }

void cp15_write_control(uint32_t v)
{
    soc::cp15_state &s = soc::cp15();
    s.control = v;
    s.mmu_on = (v & CP15_CTRL_M) != 0;
    s.dcache_on = (v & CP15_CTRL_C) != 0;
    s.icache_on = (v & CP15_CTRL_I) != 0;
}

void cp15_write_domain_access(uint32_t v) { soc::cp15().domain_access = v; }
void cp15_write_periph_remap(uint32_t v) { soc::cp15().periph_remap = v; }

// Out of reset the caches are invalid: nothing dirty, nothing a device wrote is cached.
void cp15_invalidate_caches(void) { soc::cache_model_reset(); }

uint32_t cp15_read_main_id(void) { return soc::cp15().main_id; }
uint32_t cp15_read_cache_type(void) { return soc::cp15().cache_type; }
void cp15_write_ttb(uint32_t v) { soc::cp15().ttb = v; }
void cp15_invalidate_dtlb(void) { soc::cp15().dtlb_invalidates++; }
void cp15_invalidate_dcache(void) { soc::cache_invalidate_all(); }
void cp15_invalidate_icache(void) {}
void cp15_clean_dcache(void)
{
    soc::cp15().dall_clean++;
    soc::cache_clean_all();
}

void cp15_flush_dcache(void)
{
    soc::cp15().dall_flush++;
    soc::cache_clean_all();
    soc::cache_invalidate_all();
}

void cp15_clean_dcache_line(uint32_t mva)
{
    soc::cp15().dline_clean++;
    soc::cache_clean_line(mva);
}

void cp15_flush_dcache_line(uint32_t mva)
{
    soc::cp15().dline_flush++;
    soc::cache_clean_line(mva);
    soc::cache_invalidate_line(mva);
}

void cp15_invalidate_dcache_line(uint32_t mva)
{
    soc::cp15().dline_inv++;
    soc::cache_invalidate_line(mva);
}
// The range loops: one call of the model per range, each line counted as the loop would count.
namespace {
struct line_span {
    uint32_t start, len;
};
line_span lines_at(uint32_t mva, uint32_t n) {
    const uint32_t start = mva & ~(soc::cache_line - 1);
    const uint64_t want = uint64_t(n) * soc::cache_line, room = 0xffffffffu - start;
    return {start, static_cast<uint32_t>(want < room ? want : room)};
}
}  // namespace

void cp15_clean_dcache_lines(uint32_t mva, uint32_t n)
{
    soc::cp15().dline_clean += n;
    const line_span s = lines_at(mva, n);
    soc::cache_clean_range(s.start, s.len);
}

void cp15_flush_dcache_lines(uint32_t mva, uint32_t n)
{
    soc::cp15().dline_flush += n;
    const line_span s = lines_at(mva, n);
    soc::cache_clean_range(s.start, s.len);
    soc::cache_invalidate_range(s.start, s.len);
}

void cp15_invalidate_dcache_lines(uint32_t mva, uint32_t n)
{
    soc::cp15().dline_inv += n;
    const line_span s = lines_at(mva, n);
    soc::cache_invalidate_range(s.start, s.len);
}

void cp15_prefetch_icache_line(uint32_t) { soc::cp15().icache_prefetches++; }
// The instruction cache holds nothing on the host: host code is what runs.
void cp15_invalidate_icache_line(uint32_t) {}
void cp15_drain_write_buffer(void) {}
uint32_t cp15_read_icache_lockdown(void) { return soc::cp15().icache_lockdown; }
void cp15_write_icache_lockdown(uint32_t v) { soc::cp15().icache_lockdown = v; }
uint32_t cp15_read_dcache_lockdown(void) { return soc::cp15().dcache_lockdown; }
void cp15_write_dcache_lockdown(uint32_t v) { soc::cp15().dcache_lockdown = v; }

uint32_t cpu_read_cpsr(void) { return cpsr_now(); }

// Opening the interrupt masks is a preemption point: a pending interrupt is taken at once.
void cpu_write_cpsr_c(uint32_t v)
{
    uint32_t &w = cpsr_now();
    const bool opened = (w & ~v & 0xc0u) != 0;
    w = (w & ~0xffu) | (v & 0xffu);
    const soc::cpu_hooks &h = soc::get_cpu_hooks();
    if (opened && h.preempt) h.preempt();
}

// The core sleeps until an interrupt: a preemption point, where the kernel takes it.
void cpu_wait_for_interrupt(void)
{
    soc::cp15().wait_for_irq++;
    const soc::cpu_hooks &h = soc::get_cpu_hooks();
    if (h.preempt) h.preempt();
}

}  // extern "C"
