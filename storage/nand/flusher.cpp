// The write-back flusher: a cyclic handler that runs the block drivers' deferred cache
// flushes once a drive has been dirty for a second, and a task that carries queued FS-info
// writes to the drivers.
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>

#include "nand_internal.h"
#include "storage/scardmgr.h"

namespace {

constexpr UW drives = 13;
constexpr UW dtq_entries = 10;
constexpr UW stack_size = 4096;
constexpr UW period_ms = 1000;

struct flusher_rec {
    char magic[8];
    void *stack;
    void *stack_raw;
    // The queue's own storage, one entry per message, so the record must outlive the queue.
    VP_INT dtq_store[dtq_entries];
    struct {
        UW dirty_ms;
        flusher_flush_fn flush;
    } drive[drives];
    ID dtq;
    ID cyc;
    ID task;
};

flusher_rec g_fl;

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return static_cast<UW>(t.ltime);
}

void cyclic(VP_INT)
{
    const UW now = now_ms();
    for (UW i = 0; i < drives; i++) {
        const UW stamp = g_fl.drive[i].dirty_ms;
        // The unsigned difference survives a wrap of the clock: from stamp 0xffffff00 to now 0x100
        // is 0x200, or 512 ms, not yet due. Each new mark restarts the wait, so steady writing
        // puts the flush off.
        if (stamp != 0 && now - stamp > period_ms) {
            // Cleared before the callback runs, so a mark set during the flush is kept for a later
            // round. The callback runs in the cyclic handler and must not wait.
            g_fl.drive[i].dirty_ms = 0;
            if (g_fl.drive[i].flush != nullptr)
                g_fl.drive[i].flush(1);
        }
    }
}

void flusher_task(VP_INT)
{
    for (;;) {
        VP_INT data = 0;
        const ER er = rcv_dtq(g_fl.dtq, &data);
        if (er != E_OK) {
            log_printf("rcv_dtq returned %d", (int)er);
            continue;
        }
        // The queue carries only a pointer to four words: drive, buffer address, start and count.
        // The sender must keep them, and the buffer, unchanged until the task has used them.
        const UW *m = reinterpret_cast<const UW *>(data);
        if (m != nullptr)
            flusher_passthrough_write(static_cast<int>(m[0]), reinterpret_cast<const void *>(m[1]), m[2], m[3]);
    }
}

}  // namespace

extern "C" int flusher_passthrough_write(int drive, const void *buf, UW start, UW count)
{
    scardmgr_drv *d = scardmgr_get_drv(drive);
    if (d == nullptr || d->fsi_write == nullptr)
        return -1;
    // The driver's function must really have this signature, as the cast removes the compiler's
    // check.
    auto fn = reinterpret_cast<int (*)(const void *, UW, UW)>(d->fsi_write);
    return fn(buf, start, count);
}

extern "C" int flusher_init(void)
{
    memset(&g_fl, 0, sizeof g_fl);
    memcpy(g_fl.magic, "DEADBEEF", 8);
    const T_CDTQ q = {TA_TPRI, dtq_entries, g_fl.dtq_store};
    const ER_ID dtq = acre_dtq(&q);
    if (dtq <= 0)
        return -1;
    g_fl.dtq = static_cast<ID>(dtq);
    const T_CCYC c = {TA_HLNG | TA_STA, 0, reinterpret_cast<FP>(cyclic), period_ms, 0};
    const ER_ID cyc = acre_cyc(&c);
    if (cyc <= 0)
        return -1;
    g_fl.cyc = static_cast<ID>(cyc);
    sta_cyc(g_fl.cyc);
    if (get_mpl_align_buf_heap(&g_fl.stack, &g_fl.stack_raw, stack_size, 32, 1) != 0) {
        log_printf("flusher_init() - get_align_buf failed!");
        return -1;
    }
    // TA_ACT starts the task at once, so the queue it waits on has to exist by now.
    const T_CTSK t = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(flusher_task), 60, stack_size, g_fl.stack};
    const ER_ID tid = acre_tsk(&t);
    if (tid <= 0)
        return -1;
    g_fl.task = static_cast<ID>(tid);
    task_name_set(g_fl.task, "flusher_task");
    return 0;
}

extern "C" void flusher_set_callback(int drive, flusher_flush_fn fn)
{
    if (drive >= 0 && static_cast<UW>(drive) < drives)
        g_fl.drive[drive].flush = fn;
}

extern "C" void flusher_mark_dirty(int drive, int clear)
{
    if (drive < 0 || static_cast<UW>(drive) >= drives)
        return;
    UW t = clear ? 0 : now_ms();
    if (!clear && t == 0)
        t = 1;   // 0 means clean
    g_fl.drive[drive].dirty_ms = t;
}

extern "C" int flusher_request(const UW msg[4], int from_irq)
{
    if (g_fl.dtq <= 0)
        return -1;
    const VP_INT v = reinterpret_cast<VP_INT>(msg);
    // A forced send does not wait: when all ten entries are taken, the oldest message is dropped
    // for the new one. Interrupt handlers need the ifsnd_dtq form.
    return (from_irq ? ifsnd_dtq(g_fl.dtq, v) : fsnd_dtq(g_fl.dtq, v)) == E_OK ? 0 : -1;
}
