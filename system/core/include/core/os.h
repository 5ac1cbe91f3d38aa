// The OS layer: kernel services behind one error convention (0 or -100), tasks whose stacks come
// from the OS-layer heap, a fine-grained clock, task names, run-time statistics, the system
// event queue with its periodic events, and the key event filter.
#pragma once

#include "itron.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ABS_ERR (-100)

int abs_slp_tsk(void);
int abs_wup_tsk(ID tskid);
int abs_iwup_tsk(ID tskid);
int abs_wai_sem(ID semid);
int abs_sig_sem(ID semid);
int abs_isig_sem(ID semid);
ER_ID abs_cre_sem(UINT initial, UINT max);
ER abs_del_sem(ID semid);
int abs_act_tsk(ID tskid);
void abs_ext_tsk(void);
ID abs_get_tid(void);
int abs_ter_tsk(ID tskid);
ER_ID abs_cre_tsk(int start, void (*entry)(VP_INT), PRI pri, SIZE stksz);
ER abs_del_tsk(ID tskid);
ER abs_sta_cyc(ID cycid);
ER abs_stp_cyc(ID cycid);
ER abs_del_cyc(ID cycid);
ER_ID abs_cre_cyc(int start, UW ignored, void (*handler)(VP_INT), RELTIM period);
ER abs_def_inh(INHNO line, void (*handler)(INHNO));
ER abs_def_exc(EXCNO exc, void (*handler)(EXCNO));
BOOL abs_sns_ctx(void);
BOOL abs_sns_loc(void);
ER abs_ref_cyc(ID cycid, T_RCYC *pk);
ER abs_ref_flg(ID flgid, T_RFLG *pk);
ER get_task_pri(ID tskid, PRI *pri);
int abs_unsupported_1(void);
int abs_unsupported_2(void);

typedef struct abs_fine_time {
    UW msec;
    UW fine;
} abs_fine_time;
// Reads the counts per tick from the kernel's timer frequency hook (init_task's time base).
void abs_fine_time_init(void);
void abs_get_fine_time(abs_fine_time *out);

// Task names: slot n-1 for task id n.
#define TASK_NAME_SLOTS 96
#define TASK_NAME_LEN 128
int task_name_set(ID tskid, const char *name);
const char *task_name_get(ID tskid);
void task_name_clear_all(void);

// Run-time statistics.
#define TASK_STAT_TASKS 97
#define TASK_STAT_LINES 192
typedef struct task_stat_line {
    UW entry_count;     // timer 2 count at entry
    UW time_hi;
    UW time_lo;
    UW calls;
} task_stat_line;

typedef struct task_stat {
    UW cur_tid;
    UW last_switch_ms;   // 0 while an interrupt handler runs
    UW start_hi;
    UW start_lo;
    UW task_time[TASK_STAT_TASKS][2];   // high word, low word
    task_stat_line line[TASK_STAT_LINES];
    UW ns_per_tick;
    float factor;
} task_stat;
#ifdef __cplusplus
static_assert(sizeof(task_stat) == 3872, "task_stat is 3,872 bytes");
#endif

void task_stat_init(void);
void task_stat_reset(void);
void task_stat_snapshot(void);
int task_stat_print(void);
// Getters: snapshot nonzero reads the snapshot, else the live record. 0 for ids out of range.
UW task_stat_task_ms(ID tskid, int snapshot);
UW task_stat_line_time(INHNO line, int snapshot);   // low word of the sum (1.024 us units)
UW task_stat_line_count(INHNO line, int snapshot);
UW task_stat_elapsed_ms(void);
// The kernel hooks (installed by task_stat_init).
void task_stat_switch_hook(ID tskid);
void task_stat_int_enter(INHNO line);
void task_stat_int_leave(INHNO line);

// System event queue.
#define SYS_EVENT_SLOTS 8
#define SYS_EVENT_DEPTH 128
#define SYS_EVENT_PERIODIC_BASE 0xf6000000u
int sys_event_init(void);
ER sys_event_send(UW word);
ER sys_event_receive(UW *word);
ER sys_event_receive_tmo(UW *word, TMO tmo);
int sys_event_periodic_start(UINT slot, RELTIM period);
int sys_event_periodic_stop(UINT slot);

// Key event filter.
#define KEY_EVENT_BASE 0xf0000000u
#define KEY_EVENT_RELEASE_BASE 0xf0000800u
int key_filter_init(void);
int key_filter_enable(void);
int key_filter_disable(void);
int key_filter_set_repeat(UW ms);
int key_filter_event(UH code, UINT type);
// The key callback the button task (above the core) passes its keys to: the filter's entry while
// the filter is enabled, else null.
typedef int (*button_cb_fn)(UH code, UINT type);
button_cb_fn key_filter_button_cb(void);

#ifdef __cplusplus
}
#endif
