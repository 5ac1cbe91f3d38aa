// Task names, slot n-1 for task id n. Cleared by the kernel's early hook at start.
#include <string.h>

#include "core/os.h"
#include "core_lock.h"

namespace {
char g_task_name[TASK_NAME_SLOTS][TASK_NAME_LEN];
}

extern "C" {

int task_name_set(ID tskid, const char *name) {
    if (!name)
        return E_OK;
    if (tskid == 0) {
        ER er = sns_ctx() ? iget_tid(&tskid) : get_tid(&tskid);
        if (er != E_OK)
            return er;
    }
    if (tskid < 1 || tskid > TASK_NAME_SLOTS)
        return E_OK;
    char *slot = g_task_name[tskid - 1];
    size_t n = core::bounded_len(name, TASK_NAME_LEN - 1);
    memcpy(slot, name, n);
    slot[n] = '\0';
    kernel_set_task_name(tskid, slot);   // the kernel's trace and listings show it too
    return E_OK;
}

const char *task_name_get(ID tskid) {
    if (tskid == 0) {
        ER er = sns_ctx() ? iget_tid(&tskid) : get_tid(&tskid);
        if (er != E_OK)
            return "?";
    }
    if (tskid < 1 || tskid > TASK_NAME_SLOTS || g_task_name[tskid - 1][0] == '\0')
        return "?";
    return g_task_name[tskid - 1];
}

void task_name_clear_all(void) {
    for (auto &slot : g_task_name)
        slot[0] = '\0';
}

}  // extern "C"
