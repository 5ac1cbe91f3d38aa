// The eight-channel ADC: a task samples every channel on a cyclic period, hands threshold
// triggers to the peripheral task and fills the sample rings of its watchers. Compare units
// raise line 34 when a channel crosses a set value.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "peripheral/peri_task.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ADC_CHANNEL_COUNT 8u
#define ADC_TRIGGERS 8u
#define ADC_WATCHERS 8u
#define ADC_TASK_PRI 16
#define ADC_TASK_STACK 8192u
#define ADC_DEFAULT_RATE_MS 5u

// A threshold trigger: the callback runs in the peripheral task as
// callback(trigger, value of channel 0, ..., value of channel 7) whenever a watched channel
// (threshold nonzero) moved by at least its threshold since the previous sample; `fired` then
// holds the mask of the channels that moved.
typedef struct adc_trigger {
    peri_adc_fn callback;
    UW threshold[ADC_CHANNEL_COUNT];
    UW fired;
} adc_trigger;

// One channel's ring of samples; a ring without a buffer is not filled.
typedef struct adc_ring {
    UH *buf;
    UW size;
    UW index;
} adc_ring;

// Whose rings a watcher fills.
typedef struct adc_owner {
    adc_ring ring[ADC_CHANNEL_COUNT];
} adc_owner;

typedef struct adc_info {
    UW enabled;
    UW rate_ms;
    UW sampled;      // watcher targets reached
    UW watchers;
    UW triggers;
    UW acquisitions;
    UW served;       // triggers handed to the peripheral task
} adc_info;

int adc_init(void);
void adc_disable(void);
void adc_stop(void);   // the same as adc_disable
int adc_set_rate(UW ms);
int adc_read_channel(UW ch, UW *out);
int adc_read_channels(UW out[ADC_CHANNEL_COUNT]);
int adc_add_trigger(const adc_trigger *rec);
int adc_del_trigger(const adc_trigger *rec);
int adc_add_watcher(adc_owner *owner);
int adc_del_watcher(adc_owner *owner);
// Waits until n acquisitions have been stored into the owner's rings (task context).
int adc_watch(adc_owner *owner, UW n);
int adc_get_info(adc_info *out);

typedef void (*adc_compare_fn)(void);
void adc_set_compare_callback(adc_compare_fn fn);
// adc_compare_irq_init is declared in peripheral.h.
// Mode 1: interrupt while the channel is above value; otherwise while it is below value.
int adc_set_compare(UW ch, UW mode, UW value);
int adc_clear_compare(UW ch);

#ifdef __cplusplus
}
#endif
