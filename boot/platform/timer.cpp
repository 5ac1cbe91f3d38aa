// Hardware timers 1-3 and their tick counters: timer 1 ticks every 100 ms, timer 2 every
// millisecond; the handlers only count.
#include <zq4/io.h>

#include "boot/platform.h"
#include "boot/rct.h"
#include "boot_regs.h"

// Turns timer interrupts into counts that polled code can read. timer_init programs timers 1 and 2
// and starts only the first; boot_irq_handler then calls a handler for a pending tick, which
// raises its counter and acknowledges the line. Waiting code zeroes a counter and polls it, so its
// time limit stands still while interrupts are masked. The counters are volatile because they
// change underneath such loops.
volatile uint32_t timer1_count, timer2_count, timer3_count;

namespace {

volatile uint32_t *counter(int n) {
    switch (n) {
    case 1: return &timer1_count;
    case 2: return &timer2_count;
    case 3: return &timer3_count;
    default: boot_fatal("timer: no such timer");
    }
}

void program(uint32_t n, uint32_t count) {
    writel(bootp::timers + TIMER_COUNTER(n), count);
    writel(bootp::timers + TIMER_RELOAD(n), count);
    writel(bootp::timers + TIMER_MATCH1(n), 0);
    writel(bootp::timers + TIMER_MATCH2(n), 0);
}

}  // namespace

extern "C" {

void timer_init(void) {
    const uint32_t apb = get_apb_bus_freq_hz();
    timer1_count = 0;
    timer2_count = 0;
    timer3_count = 0;
    writel(bootp::timers + TIMER_CONTROL, 0);
    // Timer 3 is left out: the SD driver programs it and reads its hardware counter directly.
    for (uint32_t n = 1; n <= 2; n++) {
        vic_set_type(TIMER_IRQ_LINE[n], VIC_RISING_EDGE);
        vic_enable(TIMER_IRQ_LINE[n]);
    }
    writel(bootp::timers + TIMER_CONTROL, 0);
    program(1, apb / 10);
    program(2, apb / 1000);
    writel(bootp::timers + TIMER_CONTROL, TIMER_CTL_ENABLE | TIMER_CTL_IRQ);
}

void timer_enable(int n) {
    if (n != 1 && n != 2) boot_fatal("timer_enable: no such timer");
    setbitsl(bootp::timers + TIMER_CONTROL, (TIMER_CTL_ENABLE | TIMER_CTL_IRQ) << TIMER_CTL_SHIFT(n));
}

void timer_disable(int n) {
    if (n != 1 && n != 2) boot_fatal("timer_disable: no such timer");
    clrbitsl(bootp::timers + TIMER_CONTROL, 0xfu << TIMER_CTL_SHIFT(n));
}

// The hardware timer runs on, so the first tick after this may come at once or a full period
// later.
void timer_reset_count(int n) { *counter(n) = 0; }
uint32_t timer_get_count(int n) { return *counter(n); }

void timer1_handler(void) {
    timer1_count = timer1_count + 1;
    // Without this the latched edge would keep the line pending and the handler would run again.
    vic_ackint(TIMER_IRQ_LINE[1]);
}
void timer2_handler(void) {
    timer2_count = timer2_count + 1;
    vic_ackint(TIMER_IRQ_LINE[2]);
}
void timer3_handler(void) {
    timer3_count = timer3_count + 1;
    vic_ackint(TIMER_IRQ_LINE[3]);
}

}  // extern "C"
