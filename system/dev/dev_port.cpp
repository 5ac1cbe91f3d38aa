// Port services of the device framework: memory from the OS-layer heap, the global lock (a
// semaphore, so no owner and no priority inheritance), owner locks that queue their waiters in
// arrival order, the guard pattern of a buffer and the error-number translation.
#include <string.h>

#include <core/heap.h>
#include <core/os.h>

#include "dev/dev.h"

namespace {

// A waiter lives on its own stack while it sleeps; the list is guarded by the port lock.
struct owner_wait {
    owner_wait *next;
    owner_wait *prev;
    ID task;
    UW *lock;
};

owner_wait *g_wait_head;
owner_wait *g_wait_tail;
ID g_port_sem;

ID port_sem() {
    if (g_port_sem == 0) {
        // First use: several tasks may race here, the CPU lock decides which semaphore stays.
        ER_ID id = abs_cre_sem(1, 1);
        if (id <= 0)
            return 0;
        loc_cpu();
        bool mine = g_port_sem == 0;
        if (mine)
            g_port_sem = static_cast<ID>(id);
        unl_cpu();
        if (!mine)
            abs_del_sem(static_cast<ID>(id));
    }
    return g_port_sem;
}

void wait_unlink(owner_wait *w) {
    if (w->prev)
        w->prev->next = w->next;
    else
        g_wait_head = w->next;
    if (w->next)
        w->next->prev = w->prev;
    else
        g_wait_tail = w->prev;
    w->next = w->prev = nullptr;
    w->lock = nullptr;
}

}  // namespace

extern "C" {

void *dev_mem_alloc(UW size) { return abs_mem_alloc(size); }

int dev_mem_free(void *p) {
    if (!p)
        return 0;
    return abs_mem_free(p);
}

void *dev_mem_realloc(void *p, UW size) {
    if (!p)
        return dev_mem_alloc(size);
    if (size == 0) {
        dev_mem_free(p);
        return nullptr;
    }
    void *n = dev_mem_alloc(size);
    if (!n)
        return nullptr;
    // The heap's block header (16 bytes, in front of the block) holds the block's size with the
    // header included.
    const UW *hdr = reinterpret_cast<const UW *>(static_cast<UB *>(p) - ABS_HEAP_HDR_SIZE);
    UW old = hdr[2] > ABS_HEAP_HDR_SIZE ? hdr[2] - ABS_HEAP_HDR_SIZE : 0;
    memcpy(n, p, old < size ? old : size);
    dev_mem_free(p);
    return n;
}

void dev_lock(void) {
    ID s = port_sem();
    if (s)
        abs_wai_sem(s);
}

void dev_unlock(void) {
    if (g_port_sem)
        abs_sig_sem(g_port_sem);
}

int dev_owner_lock(UW *lock) {
    const UW me = static_cast<UW>(abs_get_tid());
    dev_lock();
    if (*lock == me) {
        dev_unlock();
        return 0;
    }
    while (*lock != 0) {
        owner_wait w{nullptr, g_wait_tail, static_cast<ID>(me), lock};
        if (g_wait_tail)
            g_wait_tail->next = &w;
        else
            g_wait_head = &w;
        g_wait_tail = &w;
        dev_unlock();
        abs_slp_tsk();
        dev_lock();
        if (w.lock)   // woken for another reason: take the record off before it goes out of scope
            wait_unlink(&w);
    }
    *lock = me;
    dev_unlock();
    return 0;
}

int dev_owner_unlock(UW *lock) {
    const UW me = static_cast<UW>(abs_get_tid());
    dev_lock();
    if (*lock != me) {
        dev_unlock();
        return -1;
    }
    *lock = 0;
    ID wake = 0;
    for (owner_wait *w = g_wait_head; w; w = w->next) {
        if (w->lock == lock) {
            wake = w->task;
            wait_unlink(w);
            break;
        }
    }
    dev_unlock();
    if (wake)
        abs_wup_tsk(wake);
    return 0;
}

int buf_guard_fill(dev_guard_buf *buf) {
    if (!buf || !buf->base || buf->size < 40)
        return -1;
    static const UB pattern[4] = {0xef, 0xbe, 0xad, 0xde};
    const UW step = buf->size / 10;
    for (UW i = 0; i < 10; i++)
        memcpy(buf->base + i * step, pattern, sizeof pattern);
    return 0;
}

int dev_map_errno(int number, int direction) {
    if (direction == DEV_ERRNO_TO_POSIX) {
        if ((number >= 101 && number <= 132) || (number >= 135 && number <= 159))
            return number - 100;
        if (number == 1)
            return 33;
        if (number == 2)
            return 34;
    } else if (direction == DEV_ERRNO_FROM_POSIX) {
        if ((number >= 1 && number <= 32) || (number >= 35 && number <= 59))
            return number + 100;
        if (number == 33)
            return 1;
        if (number == 34)
            return 2;
    }
    return number;
}

}  // extern "C"
