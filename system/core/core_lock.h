// CPU lock for short critical sections that may be entered from tasks and from handlers, and
// from code that already holds the lock (then it is left held).
#pragma once

#include "itron.h"

namespace core {

struct cpu_lock {
    bool taken;    // this section locked the CPU and must unlock it
    bool handler;  // non-task context: the i-forms
};

inline cpu_lock cpu_lock_enter() {
    cpu_lock l{false, sns_ctx() != 0};
    if (!sns_loc()) {
        ER er = l.handler ? iloc_cpu() : loc_cpu();
        l.taken = (er == E_OK);
    }
    return l;
}

inline void cpu_lock_leave(cpu_lock l) {
    if (l.taken) {
        if (l.handler)
            iunl_cpu();
        else
            unl_cpu();
    }
}

}  // namespace core

namespace core {

// Length of s, looking at no more than max bytes (strnlen is not in every C library's strict
// mode).
inline UW bounded_len(const char *s, UW max) {
    UW n = 0;
    while (n < max && s[n])
        n++;
    return n;
}

}  // namespace core
