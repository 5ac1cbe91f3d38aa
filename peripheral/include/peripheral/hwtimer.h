// Hardware timers 3-8 borrowed for periodic callbacks (timer 1 is the kernel's tick, timer 2 its
// seconds counter; both are refused), and the helpers of hardware timer 3.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HWTIMER_UNIT_HZ 0u
#define HWTIMER_UNIT_MS 1u
#define HWTIMER_UNIT_US 2u

typedef void (*hwtimer_fn)(void);

int hwtimer_register(UW timer, UW unit, UW value, hwtimer_fn fn);
// A one-shot timer of `us` microseconds: lent as hwtimer_register lends it, but loaded to expire
// once (reload 0) with its interrupt on, so that fn runs once, `us` after hwtimer_enable. Given
// back (its reload, interrupt and enable bits as they were) by hwtimer_unregister.
int hwtimer_oneshot(UW timer, UW us, hwtimer_fn fn);
int hwtimer_unregister(UW timer);
int hwtimer_enable(UW timer);
int hwtimer_disable(UW timer);
// The count register of a lendable timer (it counts down); 0 for any other timer.
UW hwtimer_count(UW timer);

void hwtimer3_set(UW count, UW reload);
void hwtimer3_start(void);
void hwtimer3_stop(void);
// Timer 3's count register (it counts down).
UW hwtimer3_count(void);
// Puts timer 3's handler on line 14; each expiry sets bit 0 of the returned flag.
int hwtimer3_irq_init(void);
ID hwtimer3_flag(void);

#ifdef __cplusplus
}
#endif
