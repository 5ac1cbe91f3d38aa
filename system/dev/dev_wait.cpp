// The readiness wait list for pipe-like objects: a task sleeps until the object it waits on is
// ready for the kind of access it wants (1 to 4), and the object's side wakes every such waiter.
#include <core/os.h>

#include "dev/dev.h"

namespace {

dev_waiter *g_waiters;

void unlink_waiter(dev_waiter *w) {
    if (w->prev)
        w->prev->next = w->next;
    else if (g_waiters == w)
        g_waiters = w->next;
    if (w->next)
        w->next->prev = w->prev;
    w->next = w->prev = nullptr;
    w->kind = 0;
}

}  // namespace

extern "C" {

int dev_wait_sleep(UW kind, const void *object, TMO timeout) {
    if (kind < 1 || kind > 4 || !object)
        return DEV_EINVAL;
    // The record lives on this task's stack while it sleeps.
    dev_waiter w{nullptr, nullptr, abs_get_tid(), kind, reinterpret_cast<UW>(object)};
    dev_lock();
    w.next = g_waiters;
    if (g_waiters)
        g_waiters->prev = &w;
    g_waiters = &w;
    dev_unlock();
    ER er = timeout == TMO_FEVR ? slp_tsk() : tslp_tsk(timeout);
    dev_lock();
    const bool woken = w.kind == 0;
    if (!woken)
        unlink_waiter(&w);
    dev_unlock();
    return woken ? 0 : (er == E_TMOUT ? -1 : DEV_EINVAL);
}

int dev_wait_wake(UW kind, const void *object) {
    ID wake[16];
    int n = 0;
    dev_lock();
    for (dev_waiter *w = g_waiters; w && n < 16;) {
        dev_waiter *next = w->next;
        if (w->kind == kind && w->object == reinterpret_cast<UW>(object)) {
            wake[n++] = w->task;
            unlink_waiter(w);
        }
        w = next;
    }
    dev_unlock();
    for (int i = 0; i < n; i++)
        abs_wup_tsk(wake[i]);
    return n;
}

}  // extern "C"
