// The audio timer service: a 5 ms cyclic handler sends its tick to "audio_timer_task", which
// runs every enabled timer whose count reaches its period.
#include <string.h>

#include <core/os.h>

#include "audio/au_hw.h"
#include "audio/au_init.h"
#include "audio/au_os.h"

namespace {

// The mutex guards the links as well as each timer's count and enabled flag. Nodes belong to the
// callers and must stay valid while linked.
struct timer_list {
    ID mutex;
    ID cyc;
    audio_timer *first;
};
timer_list list;
UW ticks;
ID dtq;
UW dtq_area[64];
UW task_stack[AU_TASK_STACK / 4];

void tick_handler(VP_INT)
{
    // The handler only posts the tick; the work that waits on a mutex is left to the task.
    audio_ipsnd_dtq(dtq, VP_INT(ticks));
    ticks++;
}

void timer_task(VP_INT)
{
    for (;;) {
        VP_INT v = 0;
        // A failed receive is not counted as a tick.
        if (audio_rcv_dtq(dtq, &v) != 0)
            continue;
        audio_loc_mtx(list.mutex);
        for (audio_timer *t = list.first; t; t = t->next) {
            if (!t->enabled)
                continue;
            // A period of 4 runs the function on every fourth tick, about 20 ms; 0 behaves like 1.
            if (++t->count >= t->period) {
                t->count = 0;
                // Runs with the mutex held, so a slow function delays the other timers and blocks
                // add and remove.
                t->fn(t->arg);
            }
        }
        audio_unl_mtx(list.mutex);
    }
}

}  // namespace

extern "C" int audio_timer_init(void)
{
    memset(&list, 0, sizeof list);
    memset(task_stack, 0, sizeof task_stack);
    list.mutex = audio_cre_mtx();
    dtq = audio_cre_dtq(dtq_area, 64);
    const ID tid = audio_cre_tsk(timer_task, sizeof task_stack, task_stack, 31);
    if (tid <= 0 || dtq <= 0 || list.mutex <= 0)
        return -1;
    task_name_set(tid, "audio_timer_task");
    // The task starts only after its queue and mutex are known to exist.
    audio_act_tsk(tid);
    ticks = 0;
    list.cyc = audio_cre_cyc(AUDIO_TIMER_TICK_MS, tick_handler);
    if (list.cyc <= 0)
        return -1;
    audio_sta_cyc(list.cyc);
    return 0;
}

// Appends at the tail, disabled: nothing runs until audio_timer_enable.
extern "C" int audio_timer_add(audio_timer *t, UW period, void (*fn)(UW))
{
    audio_loc_mtx(list.mutex);
    t->count = 0;
    t->enabled = 0;
    t->period = period;
    t->fn = fn;
    t->next = nullptr;
    t->prev = nullptr;
    if (!list.first) {
        list.first = t;
    } else {
        audio_timer *e = list.first;
        while (e->next)
            e = e->next;
        e->next = t;
        t->prev = e;
    }
    audio_unl_mtx(list.mutex);
    return 0;
}

extern "C" int audio_timer_remove(audio_timer *t)
{
    audio_loc_mtx(list.mutex);
    // Without a predecessor the node is unlinked only if it heads the list, so removing an
    // unlinked node changes nothing.
    if (t->prev)
        t->prev->next = t->next;
    else if (list.first == t)
        list.first = t->next;
    if (t->next)
        t->next->prev = t->prev;
    t->prev = t->next = nullptr;
    audio_unl_mtx(list.mutex);
    return 0;
}

extern "C" int audio_timer_enable(audio_timer *t)
{
    audio_loc_mtx(list.mutex);
    // The count is kept: stopped at 3 of 10, a timer fires 7 ticks after being enabled.
    t->enabled = 1;
    audio_unl_mtx(list.mutex);
    return 0;
}

extern "C" int audio_timer_disable(audio_timer *t)
{
    audio_loc_mtx(list.mutex);
    t->enabled = 0;
    audio_unl_mtx(list.mutex);
    return 0;
}

extern "C" UW audio_timer_ticks(void) { return ticks; }
