// The two interrupt controllers (lines 0-31 and 32-63) and the CPU's interrupt masks.
#include <zq4/cp15.h>
#include <zq4/io.h>

#include "boot/platform.h"
#include "boot_regs.h"

namespace {

constexpr uint32_t cpsr_i = 0x80u, cpsr_f = 0x40u;
constexpr uint32_t lines = 64;
// Word the interrupt start-up leaves in the RCT (the controllers' clock and priority set-up).
constexpr uint32_t rct_vic_word = 0xfc;

uint32_t reg(uint32_t line, uint32_t off) { return bootp::vic_base[line / 32] + off; }
uint32_t bit(uint32_t line) { return 1u << (line % 32); }

// Handlers of the lines other than the timers', set by the module that drives the device.
void (*g_line_handler[lines])(void);

}  // namespace

extern "C" {

void disable_interrupts(void) { cpu_write_cpsr_c(cpu_read_cpsr() | cpsr_i | cpsr_f); }
void enable_interrupts(void) { cpu_write_cpsr_c(cpu_read_cpsr() & ~cpsr_i); }

void vic_init(void) {
    const uint32_t saved = cpu_read_cpsr();
    cpu_write_cpsr_c(saved | cpsr_i | cpsr_f);
    for (uint32_t base : bootp::vic_base) {
        writel(base + bootp::vic_sense, 0);
        writel(base + bootp::vic_both, 0);
        writel(base + bootp::vic_event, 0);
        writel(base + bootp::vic_select, 0);
        writel(base + bootp::vic_enable_set, 0);
        writel(base + bootp::vic_enable_clear, 0xffffffffu);
        writel(base + bootp::vic_edge_clear, 0xffffffffu);
    }
    writel(bootp::rct + rct_vic_word, 0xf0400000u);
    enable_interrupts();
}

void vic_set_type(uint32_t line, uint32_t type) {
    if (line >= lines) return;
    // {both-edges, event, sense} per type: rising, falling, both, low level, high level.
    constexpr uint8_t modes[5][3] = {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 1}};
    if (type > 4) return;
    const uint32_t regs[3] = {bootp::vic_both, bootp::vic_event, bootp::vic_sense};
    for (int i = 0; i < 3; i++) {
        const uint32_t r = reg(line, regs[i]);
        const uint32_t v = readl(r);
        writel(r, modes[type][i] ? v | bit(line) : v & ~bit(line));
    }
}

void vic_enable(uint32_t line) {
    if (line < lines) setbitsl(reg(line, bootp::vic_enable_set), bit(line));
}
void vic_disable(uint32_t line) {
    if (line < lines) writel(reg(line, bootp::vic_enable_clear), bit(line));
}
void vic_ackint(uint32_t line) {
    if (line < lines) writel(reg(line, bootp::vic_edge_clear), bit(line));
}

void vic_set_handler(uint32_t line, void (*handler)(void)) {
    if (line < lines) g_line_handler[line] = handler;
}

void boot_irq_handler(void) {
    const uint32_t pending = readl(bootp::vic_base[0] + bootp::vic_status);
    if (pending & bit(TIMER_IRQ_LINE[1])) timer1_handler();
    if (pending & bit(TIMER_IRQ_LINE[2])) timer2_handler();
    if (pending & bit(TIMER_IRQ_LINE[3])) timer3_handler();
    const uint32_t others = pending & ~(bit(TIMER_IRQ_LINE[1]) | bit(TIMER_IRQ_LINE[2]) | bit(TIMER_IRQ_LINE[3]));
    const uint32_t high = readl(bootp::vic_base[1] + bootp::vic_status);
    // A line that fires without a handler would fire again at once: say which and mask it.
    for (uint32_t l = 0; l < lines; l++) {
        if (!((l < 32 ? others : high) & bit(l))) continue;
        if (g_line_handler[l]) {
            g_line_handler[l]();
            continue;
        }
        uart_putstr("boot_irq_handler: no handler for line ");
        uart_putdec(l);
        uart_putstr("\r\n");
        vic_disable(l);
    }
}

}  // extern "C"
