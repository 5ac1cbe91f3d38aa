// The boundary between the board and the CPU core that runs the firmware (the kernel stand-in
// plays that core). The board raises interrupt lines; the core asks which line to take.
#pragma once

#include <cstdint>
#include <string>

namespace soc {

// Hooks the CPU side installs.
struct cpu_hooks {
    // Called after every register access and busy wait: a preemption point.
    void (*preempt)() = nullptr;
    // Called when the board's IRQ output may have changed.
    void (*irq_changed)() = nullptr;
    // Stops the run: a simulated abort (status nonzero) or a power-off (status 0).
    [[noreturn]] void (*stop)(int status, const std::string &why) = nullptr;
};
void set_cpu_hooks(const cpu_hooks &h);
const cpu_hooks &get_cpu_hooks();

// Interrupt lines as the firmware numbers them: 0-31 VIC0, 32-63 VIC1, 64-191 GPIO pins 0-127.
constexpr unsigned irq_lines = 192;

// The lowest-numbered line that the interrupt controllers present to the CPU (pending and
// enabled in its controller, and for GPIO pins also through the cascade) and that `allowed`
// accepts (a 192-bit mask, bit n of word n/32); -1 when none.
int irq_pending_line(const uint32_t allowed[6]);
// True when any line is presented to the CPU at all.
bool irq_asserted();

// Records of the reset entry's effects on the processor (CP15 and the peripheral remap).
struct cp15_state {
    uint32_t control = 0;
    uint32_t domain_access = 0;
    uint32_t periph_remap = 0;
    bool icache_on = false, dcache_on = false, mmu_on = false;
};
cp15_state &cp15();

}  // namespace soc
