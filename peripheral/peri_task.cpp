// The peripheral task and its dispatchers. An event is a kind word and its words, queued as a
// whole: a half-queued event would make the task read the next event's words as a callback.
#include <string.h>

#include <core/os.h>
#include <core/print.h>

#include "peripheral/peri_task.h"
#include "plock.h"

using peri::plock;
using peri::plock_enter;
using peri::plock_leave;

namespace {

// The kind is the first word of an event and tells peri_task how many words follow: two for UART
// and IR, ten for ADC, one for SPI. A dispatcher and its case in peri_task must agree on that
// number, or each later event is read from the wrong word.
enum : UW { KIND_UART = 1, KIND_ADC = 2, KIND_IR = 3, KIND_SPI = 4 };

// The queue storage and the task's stack are static because the kernel keeps using both after
// peri_task_init returns.
struct peri_state {
    ID dtq;
    ID tsk;
    UW queued;   // words sent and not yet received by the task
    VP_INT buf[PERI_TASK_QUEUE_WORDS];
    UW stack[PERI_TASK_STACK / 4];
};
peri_state peri_s;

// Everything travels as a VP_INT, so integers and pointers are cast to one word each. Callbacks
// need fword because a function pointer does not convert to const void *.
VP_INT word(UW w) { return static_cast<VP_INT>(w); }
VP_INT word(const void *p) { return reinterpret_cast<VP_INT>(p); }
template <typename F>
VP_INT fword(F f) { return reinterpret_cast<VP_INT>(f); }

// Queues n words, all or none, with interrupts locked so that the words of one event stay
// together.
int enqueue(const VP_INT *w, UW n, const char *overflow)
{
    int ret = -1;
    plock lk = plock_enter();
    // Without a queue, as before peri_task_init, the event is refused with the same overflow
    // message. The subtraction cannot wrap, since queued grows only after this check. With 8 words
    // free, a 3-word event fits and an 11-word ADC event is refused whole.
    if (peri_s.dtq > 0 && PERI_TASK_QUEUE_WORDS - peri_s.queued >= n) {
        ret = 0;
        for (UW i = 0; i < n; i++)
            if (ipsnd_dtq(peri_s.dtq, w[i]) != E_OK)
                ret = -1;   // cannot happen: the room was counted
        peri_s.queued += n;
    }
    plock_leave(lk);
    if (ret != 0)
        log_printf("%s", overflow);
    return ret;
}

// Blocks until a word arrives. The count drops only after the receive, so in between it is one too
// high and enqueue sees too little room, never too much.
UW take()
{
    VP_INT v = 0;
    rcv_dtq(peri_s.dtq, &v);
    plock lk = plock_enter();
    peri_s.queued--;
    plock_leave(lk);
    return static_cast<UW>(v);
}

void peri_task(VP_INT creator)
{
    wup_tsk(static_cast<ID>(creator));
    for (;;) {
        const UW kind = take();
        switch (kind) {
        case KIND_UART: {
            // Each word is taken in a statement of its own, because C++ leaves the order of
            // function arguments open. The null check comes after the last take, so an event
            // without a callback is still removed completely.
            const auto fn = reinterpret_cast<peri_uart_fn>(take());
            const UW c = take();
            if (fn != nullptr)
                fn(c & 0xffu);
            break;
        }
        case KIND_ADC: {
            const auto fn = reinterpret_cast<peri_adc_fn>(take());
            void *arg = reinterpret_cast<void *>(take());
            UW d[8];
            for (int i = 7; i >= 0; i--)   // queued from the last word to the first
                d[i] = take();
            if (fn != nullptr)
                fn(arg, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
            break;
        }
        case KIND_IR: {
            const auto fn = reinterpret_cast<peri_ir_fn>(take());
            void *arg = reinterpret_cast<void *>(take());
            if (fn != nullptr)
                fn(arg);
            break;
        }
        case KIND_SPI: {
            const auto fn = reinterpret_cast<peri_spi_fn>(take());
            if (fn != nullptr)
                fn();
            break;
        }
        default: log_printf("peri_task: unknown event %u", static_cast<unsigned>(kind)); break;
        }
    }
}

}  // namespace

extern "C" void peri_task_init(void)
{
    memset(&peri_s, 0, sizeof peri_s);
    const T_CDTQ cdtq = {TA_TFIFO, PERI_TASK_QUEUE_WORDS, peri_s.buf};
    const ER_ID q = acre_dtq(&cdtq);
    if (q <= 0) {
        log_printf("peri_task_init: acre_dtq fails");
        return;
    }
    peri_s.dtq = static_cast<ID>(q);
    ID self = 0;
    get_tid(&self);
    // The new task gets the creator's ID and wakes it with wup_tsk. If it runs before slp_tsk is
    // reached, the kernel counts the wake-up and slp_tsk returns at once.
    const T_CTSK ctsk = {TA_HLNG | TA_ACT, static_cast<VP_INT>(self), reinterpret_cast<FP>(peri_task),
                         PERI_TASK_PRI, sizeof peri_s.stack, peri_s.stack};
    const ER_ID t = acre_tsk(&ctsk);
    if (t <= 0) {
        log_printf("peri_task_init: acre_tsk fails");
        return;
    }
    peri_s.tsk = static_cast<ID>(t);
    task_name_set(peri_s.tsk, "peri_task");
    slp_tsk();   // until the task runs
}

extern "C" ID peri_task_id(void) { return peri_s.tsk; }

extern "C" int peri_task_dispatch_uart(peri_uart_fn fn, UINT c)
{
    const VP_INT w[] = {word(KIND_UART), fword(fn), word(c)};
    return enqueue(w, 3, "peri_task_dispatch_uart() queue overflow!");
}

extern "C" int peri_task_dispatch_adc(peri_adc_fn fn, void *arg, const UW data[8])
{
    if (data == nullptr)
        return -1;
    VP_INT w[11] = {word(KIND_ADC), fword(fn), word(arg)};
    // Word 3 holds data[7] and word 10 holds data[0]; peri_task fills its array from index 7 down,
    // which restores the order.
    for (UW i = 0; i < 8; i++)
        w[3 + i] = word(data[7 - i]);
    return enqueue(w, 11, "peri_task_dispatch_adc() queue overflow!");
}

extern "C" int peri_task_dispatch_ir(peri_ir_fn fn, void *arg)
{
    const VP_INT w[] = {word(KIND_IR), fword(fn), word(arg)};
    return enqueue(w, 3, "peri_task_dispatch_ir() queue overflow!");
}

extern "C" int peri_task_dispatch_spi_slave(peri_spi_fn fn)
{
    const VP_INT w[] = {word(KIND_SPI), fword(fn)};
    return enqueue(w, 2, "peri_task_dispatch_spi_slave() queue overflow!");
}
