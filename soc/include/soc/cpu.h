// The boundary between the board and the CPU core that runs the firmware (the kernel stand-in
// plays that core). The board raises interrupt lines; the core asks which line to take.
#pragma once

#include <cstdint>
#include <string>

namespace soc {

// Hooks the CPU side installs.
struct cpu_hooks {
    // Called after every register access and busy wait: a preemption point. Never null once
    // installed (set_cpu_hooks puts a function that does nothing in place of nullptr), so that an
    // access calls it without a test.
    void (*preempt)() = nullptr;
    // Called when the board's IRQ output may have changed.
    void (*irq_changed)() = nullptr;
    // The processor status word of the code now running (each task has its own); nullptr: the
    // board's own word, cp15().cpsr.
    uint32_t *(*cpsr_word)() = nullptr;
    // Stops the run: a simulated abort (status nonzero) or a power-off (status 0).
    [[noreturn]] void (*stop)(int status, const std::string &why) = nullptr;
};
void set_cpu_hooks(const cpu_hooks &h);
namespace cpu_detail {
extern constinit cpu_hooks hooks;
}
inline const cpu_hooks &get_cpu_hooks() { return cpu_detail::hooks; }

// Interrupt lines as the firmware numbers them: 0-31 VIC0, 32-63 VIC1, 64-191 GPIO pins 0-127.
constexpr unsigned irq_lines = 192;

// The lowest-numbered line that the interrupt controllers present to the CPU (pending and
// enabled in its controller, and for GPIO pins also through the cascade) and that `allowed`
// accepts (a 192-bit mask, bit n of word n/32); -1 when none.
int irq_pending_line(const uint32_t allowed[6]);
// True when any line is presented to the CPU at all.
bool irq_asserted();

// The processor model: the system control coprocessor's registers as the firmware last wrote
// them, its identification, and the status word the processor-state helpers act on. The
// caches hold no data (host memory is coherent); their maintenance goes to the cache model
// (soc/cache.h).
struct cp15_state {
    uint32_t control = 0;
    uint32_t domain_access = 0;
    uint32_t periph_remap = 0;
    bool icache_on = false, dcache_on = false, mmu_on = false;
    uint32_t ttb = 0;
    uint32_t main_id = 0x4107b364u;      // ARM1136J(F)-S
    uint32_t cache_type = 0x1d152152u;   // write-back, separate 16 KB 4-way caches, 32-byte lines
    uint32_t icache_lockdown = 0xfffffff0u;
    uint32_t dcache_lockdown = 0xfffffff0u;
    uint32_t icache_prefetches = 0;      // lines prefetched (lock loads)
    uint32_t dtlb_invalidates = 0;
    // Data-cache maintenance counts: by line (clean, clean and invalidate, invalidate) and whole.
    uint32_t dline_clean = 0, dline_flush = 0, dline_inv = 0, dall_clean = 0, dall_flush = 0;
    uint32_t cpsr = 0x000000d3u;         // SVC mode, IRQs and FIQs masked, as out of reset
    uint32_t wait_for_irq = 0;           // low-power waits
};
cp15_state &cp15();
// Back to the reset values (the board's reset).
void cp15_reset();
// The performance monitor back to its reset state (cp15_reset does it); a test may preset the
// cycle counter (to cross its wrap).
void pmu_reset();
void pmu_set_ccnt(uint32_t v);

}  // namespace soc
