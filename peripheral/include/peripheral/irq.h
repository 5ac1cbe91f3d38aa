// Interrupt lines: one table of 192 lines (0-31 controller 0, 32-63 controller 1, 64-191 the
// GPIO pins 0-127), up to four handlers per line behind one common dispatcher, trigger types,
// masks, acknowledgements and the pending-line decode.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IRQ_LINES 192u
#define IRQ_SLOTS 4u

// Request flags.
#define IRQ_FLAG_MASK_RUN 0x1u   // keep the line masked while this handler runs
#define IRQ_FLAG_SHARED 0x2u
#define IRQ_FLAG_OPTION 0x4u     // stored and reported only

// Trigger types.
#define IRQ_TYPE_RISING 0u
#define IRQ_TYPE_FALLING 1u
#define IRQ_TYPE_BOTH 2u
#define IRQ_TYPE_LOW 3u
#define IRQ_TYPE_HIGH 4u

typedef void (*irq_fn)(void *arg);

typedef struct irq_slot {
    UB enabled;
    UB mask_run;
    UB reserved[2];
    irq_fn fn;
    void *arg;
} irq_slot;

typedef struct irq_line {
    UB installed;
    UB shared;
    UB option;
    UB handlers;
    irq_slot slot[IRQ_SLOTS];
    UW count_hi;
    UW count_lo;
} irq_line;

void irq_table_reset(void);
int irq_request(UW line, UW flags, irq_fn fn, void *arg);
int irq_enable(UW line, irq_fn fn);
int irq_disable(UW line, irq_fn fn);
int irq_free(UW line, irq_fn fn);
int irq_clear_line(UW line, irq_fn fn);
// Six words per line: line, installed, flags, enabled handlers, count high, count low.
int irq_get_stats(UW first, UW n, UW *items, int capacity);
void irq_reset_stats(void);
int irq_get_number(void);
int irq_config_type(UW line, UW type);
int irq_mask(UW line);
int irq_unmask(UW line);
int irq_ack(UW line);
const irq_line *irq_line_get(UW line);

// The kernel handler this firmware last installed on a line (the dispatcher, a driver's own
// routine) or null; the kernel has no query of its own.
FP irq_vector_get(UW line);
int irq_vector_set(UW line, FP handler);

// Controller accessors.
UW irq_vic_enabled(UW vic);
void irq_vic0_enable_lines(UW lines);
void irq_vic0_disable_lines(UW lines);
void irq_vic1_enable_lines(UW lines);
void irq_vic1_disable_lines(UW lines);
void irq_vic_save_disable(UW *vic0, UW *vic1);
void irq_vic_restore(UW vic0, UW vic1);
int irq_vic_write70(UW vic, UW value);
int irq_vic_get_field(UW vic, UW line, UW *out);
int irq_vic_set_value(UW vic, UW value);
int irq_vic_get_value(UW vic, UW *out);

#ifdef __cplusplus
}
static_assert(sizeof(irq_slot) == 12, "irq_slot is 12 bytes");
static_assert(sizeof(irq_line) == 60, "irq_line is 60 bytes");
#endif
