// CPU exception handlers, the register dump and the stack unwinder.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The interrupted code's registers: r0-r15 (r13 sp, r14 lr, r15 pc), then the CPSR.
typedef struct exc_context {
    UW r[16];
    UW cpsr;
} exc_context;
#ifdef __cplusplus
static_assert(sizeof(exc_context) == 68, "sixteen registers and the CPSR");
#endif

#define UNWIND_MAX 32u

typedef struct unwind_result {
    UH count;
    UW addr[UNWIND_MAX];   // bit 0 set: Thumb code
} unwind_result;

// Each reader answers 1 when it could read the address, 0 when it is not mapped. The report
// callback answers 1 to go on.
typedef struct unwind_callbacks {
    int (*report)(void *arg, UW addr);
    int (*read32)(UW addr, UW *value);
    int (*read16)(UW addr, UH *value);
    int (*read8)(UW addr, UB *value);
} unwind_callbacks;

enum {
    UNWIND_BUDGET = 1,
    UNWIND_REFUSED = 2,
    UNWIND_BAD_STATE = 3,
    UNWIND_UNKNOWN_RETURN = 5,
    UNWIND_UNSUPPORTED = 6,
    UNWIND_PC_ZERO = 7,
    UNWIND_ARM_READ = 8,
    UNWIND_THUMB_READ = 9,
    UNWIND_STACK_READ = 11,
    UNWIND_RECORD_FULL = 14,
};

int unwind_start(const exc_context *ctx, const unwind_callbacks *cb, unwind_result *result);
const char *unwind_symbol(UW addr);
// The firmware's own callbacks: the report into an unwind_result, readers that refuse every
// address outside the firmware's DRAM and image (the memory map decides).
extern const unwind_callbacks unwind_firmware_callbacks;

void exc_dump_regs(const exc_context *ctx);
void backtrace_fp(UW fp, UW cpsr);
void backtrace_regs(const exc_context *ctx);

void exc_reset_handler(EXCNO exc);
void exc_undef_handler(EXCNO exc);
void exc_swi_handler(EXCNO exc);
void exc_pabort_handler(EXCNO exc);
void exc_dabort_handler(EXCNO exc);
void exc_reserved_handler(EXCNO exc);
void exc_div0_handler(const exc_context *ctx);
void exc_fp_div0_handler(const exc_context *ctx);
void exc_fp_signal_handler(UW code);
void fp_trap_init(void);

// The body of a handler with unwinding, for a given record (the handlers above fetch theirs
// from the kernel).
void exc_report(const char *first_line, const exc_context *ctx, int unwind);

#ifdef __cplusplus
}
#endif
