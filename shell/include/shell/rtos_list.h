// Listings of the kernel's objects, one line per log print.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

ER rtos_print_task(ID id);
ER rtos_print_sem(ID id);
ER rtos_print_flg(ID id);
ER rtos_print_dtq(ID id);
ER rtos_print_mbx(ID id);
ER rtos_print_mtx(ID id);
ER rtos_print_mpf(ID id);
ER rtos_print_mpl(ID id);
ER rtos_print_cyc(ID id);
ER rtos_print_alm(ID id);
void rtos_list_tasks(void);
void rtos_list_sems(void);
void rtos_list_flgs(void);
void rtos_list_dtqs(void);
void rtos_list_mbxs(void);
void rtos_list_mtxs(void);
void rtos_list_mpfs(void);
void rtos_list_mpls(void);
void rtos_list_cycs(void);
void rtos_list_alms(void);
void rtos_list_all(void);
void rtos_mpl_free_map(void);
void rtos_mpl_used_map(void);
// The configured maximum id of each kind (tasks 96, semaphores 96, ...).
UINT rtos_max_id(UINT kind);
const char *rtos_task_state_text(STAT state);

#ifdef __cplusplus
}
#endif
