// Kernel wrappers of the audio layer: each prints one uniform line when an object cannot be had
// and returns a plain value.
#include "audio/au_os.h"

#include <string.h>

#include "audio/au_init.h"

#include <core/os.h>
#include <core/print.h>

// Thin functions over the kernel's mutexes, queues, pools, cyclic handlers and tasks, plus the
// debug trace. Creation calls return the kernel's id, where a value of 0 or less means failure and
// has already been logged. Allocation comes in two styles: the audio_malloc functions return
// AUDIO_NOMEM on failure, which is to be tested with audio_mem_ok, while audio_heap_take and
// audio_zalloc return null. The debug level shared here is a bit mask set by audio_init and read
// by every trace call.
UW audio_debug_level;

// Gives the low 32 bits of the system time, which wrap after about 49.7 days. Compare two readings
// by unsigned subtraction, not by order.
extern "C" UW audio_now_ms(void)
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

// bit is a position, not a mask: 3 tests the value 8 of the debug level.
extern "C" void au_trace(UW bit, const char *name)
{
    if (audio_debug_level & (1u << bit))
        log_printf_color(COLOR_YELLOW, "<AUD>: [%d] %s", int(audio_now_ms()), name);
}

extern "C" void au_trace_p(UW bit, const char *name, int p1, int p2)
{
    if (audio_debug_level & (1u << bit))
        log_printf_color(COLOR_YELLOW, "<AUD>: [%d] %s, p1: %d, p2: %d", int(audio_now_ms()), name, p1, p2);
}

extern "C" ID audio_cre_mtx(void)
{
    static const T_CMTX pk = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&pk);
    if (id <= 0)
        log_printf_color(COLOR_RED, "audio_cre_mtx failed:  id:%d", int(id));
    return id;
}

// The lock waits without a time limit and does not nest, so a task holding the mutex must not ask
// for it again.
extern "C" void audio_loc_mtx(ID id) { loc_mtx(id); }
extern "C" void audio_unl_mtx(ID id) { unl_mtx(id); }

// Returns 0 with the mutex held, -1 when the time ran out and -2 on any other kernel error. Unlock
// only after a 0.
extern "C" int audio_tloc_mtx(ID id, UW ms)
{
    const ER er = tloc_mtx(id, TMO(ms));
    if (er == E_OK)
        return 0;
    if (er == E_TMOUT)
        return -1;
    log_printf("audio_tloc_mtx failed: id:%d", int(id));
    return -2;
}

// area must have room for count entries of VP_INT size and must live as long as the queue, which
// uses it in place.
extern "C" ID audio_cre_dtq(void *area, UW count)
{
    const T_CDTQ pk = {TA_TFIFO, count, area};
    const ER_ID id = acre_dtq(&pk);
    if (id <= 0)
        log_printf("audio_cre_dtq failed:  id:%d", int(id));
    return id;
}

// These two turn the kernel's result into 0 or -1, while the send functions below pass the
// kernel's own code on, to be compared with E_OK.
extern "C" int audio_rcv_dtq(ID id, VP_INT *out) { return rcv_dtq(id, out) == E_OK ? 0 : -1; }
extern "C" int audio_prcv_dtq(ID id, VP_INT *out) { return prcv_dtq(id, out) == E_OK ? 0 : -1; }
extern "C" int audio_snd_dtq(ID id, VP_INT d) { return snd_dtq(id, d); }
// The form for interrupt handlers: it does not wait, so a full queue shows up as an error.
extern "C" int audio_ipsnd_dtq(ID id, VP_INT d) { return ipsnd_dtq(id, d); }

// Counts the entries waiting in the queue; -1 means the queue could not be read, which is
// different from an empty queue's 0.
extern "C" int audio_ref_dtq_count(ID id)
{
    T_RDTQ r{};
    return ref_dtq(id, &r) == E_OK ? int(r.sdtqcnt) : -1;
}

extern "C" void audio_del_dtq(ID id) { del_dtq(id); }

extern "C" ID audio_cre_mpl(void *area, UW size)
{
    const T_CMPL pk = {TA_TFIFO, size, area};
    const ER_ID id = acre_mpl(&pk);
    if (id <= 0)
        log_printf("audio_cre_mpl failed:  id:%d", int(id));
    return id;
}

namespace {

// The record starts zeroed, so a pool id that the kernel rejects is reported with 0 bytes free.
void report_pool(const char *what, ID pool, UW size)
{
    T_RMPL r{};
    ref_mpl(pool, &r);
    log_printf_color(COLOR_RED, "%s failed id:%d, size: %d, %d, %d", what, int(pool), int(size), int(r.fmplsz),
                     int(r.fblksz));
}

}  // namespace

// Does not wait for memory. A failed call returns AUDIO_NOMEM, so a test against null would not
// notice it.
extern "C" void *audio_malloc(ID pool, UW size)
{
    VP blk = nullptr;
    if (pool <= 0 || pget_mpl(pool, size, &blk) != E_OK || blk == nullptr) {
        report_pool("audio_malloc", pool, size);
        return AUDIO_NOMEM;
    }
    return blk;
}

// Asks for align extra bytes and rounds the address up: a block at 0x1005 with align 16 gives
// 0x1010, still leaving size bytes. Free the block through *raw, since the rounded address is not
// one the pool knows. On failure *raw is left unwritten; an align of 0 means no rounding.
extern "C" void *audio_malloc_align(ID pool, UW size, UW align, void **raw)
{
    VP blk = nullptr;
    if (pool <= 0 || pget_mpl(pool, size + align, &blk) != E_OK || blk == nullptr) {
        report_pool("audio_malloc_align", pool, size);
        return AUDIO_NOMEM;
    }
    *raw = blk;
    const uintptr_t a = reinterpret_cast<uintptr_t>(blk);
    return reinterpret_cast<void *>(align ? (a + align - 1) / align * align : a);
}

// Waits until the pool can supply the block, so it belongs in tasks and not in interrupt handlers,
// and a size the pool can never free up blocks the caller.
extern "C" void *audio_malloc_blocking(ID pool, UW size)
{
    VP blk = nullptr;
    if (pool <= 0 || get_mpl(pool, size, &blk) != E_OK || blk == nullptr) {
        report_pool("audio_malloc_blocking", pool, size);
        return AUDIO_NOMEM;
    }
    return blk;
}

extern "C" void *audio_heap_take(ID pool, UW size)
{
    void *p = audio_malloc(pool, size);
    return audio_mem_ok(p) ? p : nullptr;
}

// Takes from the cached audio heap, so give the block back with audio_free and that heap's id.
extern "C" void *audio_zalloc(UW size)
{
    void *p = audio_heap_take(audio_heaps.cached_heap_id, size);
    if (p)
        memset(p, 0, size);
    return p;
}

// Failure values from the allocators are ignored, which lets clean-up code call this without
// testing first.
extern "C" void audio_free(ID pool, void *block)
{
    if (audio_mem_ok(block))
        rel_mpl(pool, block);
}

extern "C" void audio_del_mpl(ID id) { del_mpl(id); }

// The handler does not run until audio_sta_cyc starts it, because the start attribute is not set.
extern "C" ID audio_cre_cyc(UW period_ms, void (*handler)(VP_INT))
{
    const T_CCYC pk = {TA_HLNG, 0, reinterpret_cast<FP>(handler), period_ms, 0};
    const ER_ID id = acre_cyc(&pk);
    if (id <= 0)
        log_printf("audio_cre_cyc failed:  id:%d", int(id));
    return id;
}

extern "C" void audio_sta_cyc(ID id) { sta_cyc(id); }

// The entry function receives the stack's base address as its argument. The task is created
// dormant and needs audio_act_tsk, which leaves the creator time to store ids the task will read.
extern "C" ID audio_cre_tsk(void (*entry)(VP_INT), UW stack_size, void *stack, PRI pri)
{
    const T_CTSK pk = {TA_HLNG, reinterpret_cast<VP_INT>(stack), reinterpret_cast<FP>(entry), pri,
                       stack_size, stack};
    const ER_ID id = acre_tsk(&pk);
    if (id <= 0)
        log_printf("Create task fail %d", int(id));
    return id;
}

extern "C" void audio_act_tsk(ID id) { act_tsk(id); }
