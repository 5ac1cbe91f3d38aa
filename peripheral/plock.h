// CPU lock for the drivers' short critical sections, entered from tasks and from handlers alike,
// and from code that already holds the lock (then it stays held when the section ends).
#pragma once

#include <itron.h>

namespace peri {

struct plock {
    bool taken;     // this section locked the CPU and must unlock it
    bool handler;   // non-task context: the i-forms
};

inline plock plock_enter()
{
    plock l{false, sns_ctx() != 0};
    if (!sns_loc())
        l.taken = (l.handler ? iloc_cpu() : loc_cpu()) == E_OK;
    return l;
}

inline void plock_leave(plock l)
{
    if (!l.taken)
        return;
    if (l.handler)
        iunl_cpu();
    else
        unl_cpu();
}

// Sets flag bits with the form the calling context needs.
inline ER flag_set(ID flg, FLGPTN bits) { return sns_ctx() ? iset_flg(flg, bits) : set_flg(flg, bits); }

}  // namespace peri
