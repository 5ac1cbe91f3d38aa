// Kernel extensions beyond uITRON 4.0 that this firmware relies on: the static configuration
// the firmware hands the kernel at start, the hooks of the OS layer, and the object listings the
// shell reads. Declared with the kernel services so that the target build compiles against them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Object maxima and initial objects of the kernel's static configuration. The kernel runs the
// twelve static configuration routines in order: (1) early_hook, (2) task control blocks and the
// handler tables, (3) tasks (the initial tasks below), (4) semaphores, (5) event flags, (6) data
// queues, (7) mailboxes, (8) mutexes, (9) fixed pools, (10) variable pools, (11) cyclic handlers,
// (12) alarm handlers. A failed creation prints the kernel's panic text and stops.
typedef struct t_kcfg_tsk {
    ID tskid;
    T_CTSK ctsk;
    const char *name;       // for listings and the trace
} T_KCFG_TSK;

typedef struct t_kcfg {
    UH max_tsk, max_sem, max_flg, max_dtq, max_mbx, max_mtx, max_mpf, max_mpl, max_cyc, max_alm;
    void (*early_hook)(void);            // configuration routine 1
    const T_KCFG_TSK *tasks;             // configuration routine 3
    UINT ntasks;
    VP sys_stack;                        // the system (interrupt) stack block, for listings
    SIZE sys_stack_size;
} T_KCFG;

#define KERNEL_INTNO_MAX 191u   // interrupt lines 0..191
#define KERNEL_EXCNO_MAX 7u     // reset, undef, SWI, prefetch abort, data abort, reserved, IRQ, FIQ

// Starts the kernel with the firmware's static configuration. On the target it never returns.
// In the host build it returns once the configuration routines have run; the simulated board
// then dispatches the tasks.
void kernel_start(const T_KCFG *cfg);

// Context assertions: with it on, a task service called outside task context prints
// "PRKSYS CONTEXT ASSERTION!(%s:%d)", calls the flush hook, locks the CPU and stops.
void kernel_set_context_assert(BOOL on);
void kernel_set_assert_flush_hook(void (*flush)(void));

// Hooks of the OS layer: the task now dispatched, and interrupt entry and exit with the line.
void kernel_set_switch_hook(void (*hook)(ID tskid));
void kernel_set_int_hooks(void (*enter)(INHNO line), void (*leave)(INHNO line));
// Timer count and timer frequency hooks of the kernel's own profiling: 0 in this build.
UW kernel_timer_count(void);
UW kernel_timer_freq(void);

// Listings.
typedef struct t_rtsk_stk {
    VP stk;          // the firmware's stack block, as created
    SIZE stksz;
    VP sp;           // the saved stack pointer, inside the block
    PRI itskpri;
    FP task;
    VP_INT exinf;
} T_RTSK_STK;
ER ref_tsk_stk(ID tskid, T_RTSK_STK *pk);

// Names a task for the trace and the listings (kernel_sim::task_name); the static tasks are
// named by T_KCFG_TSK.
void kernel_set_task_name(ID tskid, const char *name);

// Walks the free blocks of a variable pool, lowest address first; fn returns nonzero to stop.
ER kernel_walk_mpl(ID mplid, int (*fn)(VP blk, SIZE size, VP arg), VP arg);
// The maximum id in use of each kind: 0 tasks, 1 semaphores, 2 event flags, 3 data queues,
// 4 mailboxes, 5 mutexes, 6 fixed pools, 7 variable pools, 8 cyclic, 9 alarm.
UINT kernel_max_id(UINT kind);
// The system stack block and how many of its words were never used (still 0xffffffff).
ER kernel_ref_sys_stack(VP *p_stk, SIZE *p_size, SIZE *p_unused);

// Kernel panic: prints the text on the console and stops the system.
void kernel_panic(const char *text);

// The registers of the interrupted code that the exception entry saved before it called the
// handler of exception excno (r0-r15, then the CPSR); nullptr when none was taken.
typedef struct t_exc_regs {
    UW r[16];
    UW cpsr;
} T_EXC_REGS;
const T_EXC_REGS *kernel_exc_regs(EXCNO excno);

// The run-time's arithmetic traps: integer division by zero, floating-point division by zero
// and any other floating-point signal (code: its cause bits). The handler does not return.
#define KERNEL_TRAP_DIV0 0u
#define KERNEL_TRAP_FP_DIV0 1u
#define KERNEL_TRAP_FP_SIGNAL 2u
typedef void (*kernel_trap_fn)(const T_EXC_REGS *regs, UW code);
ER kernel_def_trap(UINT trap, kernel_trap_fn handler);
// Which of the five floating-point exceptions trap (invalid, divide-by-zero, overflow,
// underflow, inexact: FPSCR trap-enable bits 8-12).
#define KERNEL_FP_TRAP_MASK 0x1f00u
#define KERNEL_FP_TRAP_DIVZERO 0x0200u
void kernel_set_fp_trap_mask(UW enabled);

#ifdef __cplusplus
}
#endif
