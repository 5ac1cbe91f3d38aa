// The debug service "DBG" (port 1): contexts for attached tasks, stop and resume, saved registers,
// software breakpoints and watch points planted into code, single steps found by decoding the
// next instruction, and functions run in call tasks of their own.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DBG_PORT 1
#define DBG_CONTEXTS 9
#define DBG_BREAKPOINTS 32
#define DBG_WATCHES 16
#define DBG_FRAME_WORDS 18   // r0-r12, sp, lr, pc, cpsr, spare

// Error answers.
#define DBG_EFAIL (-1)
#define DBG_ESHORT (-2)
#define DBG_EUNSUP (-3)
#define DBG_EREFUSED (-4)
#define DBG_ESELF (-5)
#define DBG_ENOTASK (-6)
#define DBG_ERUNNING (-8)
#define DBG_EPRIO (-9)

// Context states.
#define DBG_CTX_STOPPED 1u
#define DBG_CTX_RUNNING 2u
#define DBG_CTX_FREE 4u

// Breakpoint instructions.
#define DBG_BKPT_ARM 0xe6000011u
#define DBG_WATCH_ARM 0xe6000019u
#define DBG_BKPT_ARM_MASK 0xfe000091u
#define DBG_BKPT_THUMB 0xde01u
#define DBG_BKPT_THUMB_MASK 0xfe03u

// A breakpoint as the host sets it (16 bytes).
typedef struct dbg_bkpt_req {
    UW address;
    UW ctx;        // context index (0: every context) in the low byte, flags above
    UW iset;       // 0 32-bit, 1 16-bit
    UW kind;       // bit 0: temporary
} dbg_bkpt_req;

// The next instruction after `pc` of a stopped task whose registers are `frame`.
typedef struct dbg_next {
    UW target;
    int thumb;
    int conditional;
} dbg_next;
int dbg_next_instruction(const UW frame[DBG_FRAME_WORDS], UW pc, int thumb, dbg_next *out);

// Serves one request (group word first); fills `answer` and returns its length in bytes.
UW dbg_serve(const UW *request, UW length, UW *answer, UW answer_max);
int dbg_reset(void);
// An exception of the running task, as the processor's exception hooks report it (kinds 1-4).
void dbg_exception(UW kind);
void dbg_exc_hook(EXCNO exc);
// The undefined-instruction hook's check of a planted instruction at pc: 1 when the hit was
// handled and the task goes on (a watch point, a trace start or stop), 0 when the task stops,
// -1 when the instruction is none of ours.
int dbg_undef_hit(UW pc, UW instruction, int thumb);
// Getters for the host's view.
UW dbg_context_state(UW ctx);
UW dbg_breakpoint_count(void);
int dbg_breakpoint_planted(UW index);

void dbg_service_task(VP_INT arg);
void dbg_worker_task(VP_INT arg);
void dbg_call_trampoline(VP_INT arg);

#ifdef __cplusplus
}
#endif
