// The event-bit pool: 256 single-bit events (8 event flags of 32 bits, index = flag x 32 + bit)
// that tasks allocate, wait on and free; setting an event is safe in interrupt context.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EVTPOOL_EVENTS 256u

int evtpool_alloc(int clear);
int evtpool_alloc_clear(void);
int evtpool_free(UW index);
int evtpool_wait(UW index);
int evtpool_poll(UW index);
int evtpool_set(UW index);
// Events in use.
UW evtpool_used(void);

#ifdef __cplusplus
}
#endif
