// IR remote receiver: the receiver's pulse widths are collected into a ring, decoded with the
// selected protocol and each decoded code is handed to up to eight callbacks (interrupt
// context: callbacks must not block).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IR_RING 512u
#define IR_CALLBACKS 8u
#define IR_PROTO_NEC 16u        // NEC
#define IR_PROTO_KASEIKYO 32u   // 48-bit Kaseikyo (Panasonic)
#define IR_PROTO_SIRC 48u       // 12-bit Sony SIRC
#define IR_PROTO_RC5 64u        // Philips RC-5
#define IR_CODE_FAILED 255u
#define IR_POLL_MS 250u

typedef void (*ir_callback)(UW code);

// ir_init is declared in peripheral.h.
int ir_set_protocol(UW code);
int ir_enable(void);
int ir_disable(void);
int ir_add_callback(ir_callback fn);
int ir_del_callback(ir_callback fn);
// The width at absolute ring index `index` (0 when it is the write index).
UH ir_ring_get(UW index);
int ir_ring_skip(UW n);
int ir_ring_next(void);
// The receiver's routine (line 22 and the 250 ms cyclic handler).
void ir_irq_handler(void *arg);
// The last decoded code (IR_CODE_FAILED after a failed decode).
UW ir_last_code(void);

#ifdef __cplusplus
}
#endif
