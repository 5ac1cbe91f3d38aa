// The storage card manager: one slot per drive letter, each served by the driver record its
// media driver registers, a call layer over the drivers' operations, a per-driver error log, and
// the task that hands card events to the registered handlers. It sits below the media drivers;
// mounting a slot's volume (scardmgr_fs.cpp) and the card task are above them, in the storage
// library.
#include "storage/scardmgr.h"

#include <string.h>

#include "core/os.h"
#include "core/print.h"

namespace {

constexpr PRI TASK_PRI = 56;
constexpr UINT QUEUE_DEPTH = 10;

struct listener {
    scardmgr_listener_fn fn;
    UW flags;   // bit 0: armed
    UW threshold;
    UW counter;
};

struct slot_entry {
    INT id;   // -1 when free, else the drive index
    scardmgr_drv *drv;
    listener listeners[4];
};

struct manager {
    UW running;
    UW param;   // handed to every suspend and resume
    slot_entry slots[SCARDMGR_SLOTS];
    scardmgr_handler handlers[SCARDMGR_HANDLERS];
    ID task, queue, slot_mtx, handler_mtx;
};

manager mgr;
VP_INT queue_words[QUEUE_DEPTH];
UW task_stack[1280 / sizeof(UW)];

scardmgr_drv *drv_of(int slot)
{
    if (slot < 0 || slot >= SCARDMGR_SLOTS || mgr.slots[slot].id < 0) return nullptr;
    return mgr.slots[slot].drv;
}

void lock_slots() { if (mgr.slot_mtx) loc_mtx(mgr.slot_mtx); }
void unlock_slots() { if (mgr.slot_mtx) unl_mtx(mgr.slot_mtx); }

void scardmgr_task(VP_INT)
{
    while (mgr.running) {
        VP_INT w;
        if (rcv_dtq(mgr.queue, &w) != E_OK) continue;
        const UW word = static_cast<UW>(w);
        const int slot = static_cast<int>((word & 0xffffu) >> 8), event = static_cast<int>(word & 0xffu);
        loc_mtx(mgr.handler_mtx);
        for (scardmgr_handler h : mgr.handlers)
            if (h) h(slot, event);
        unl_mtx(mgr.handler_mtx);
    }
    ext_tsk();
}

}  // namespace

extern "C" {

int scardmgr_registry_init(void)
{
    log_printf("Initialize SCM");
    memset(&mgr, 0, sizeof mgr);
    for (slot_entry &s : mgr.slots) s.id = -1;
    T_CDTQ q = {TA_TFIFO, QUEUE_DEPTH, queue_words};
    T_CMTX m = {TA_TFIFO, 0};
    ER_ID qid = acre_dtq(&q), sm = acre_mtx(&m), hm = acre_mtx(&m);
    if (qid < 0 || sm < 0 || hm < 0) return -1;
    mgr.queue = static_cast<ID>(qid);
    mgr.slot_mtx = static_cast<ID>(sm);
    mgr.handler_mtx = static_cast<ID>(hm);
    mgr.running = 1;
    T_CTSK c{};
    c.tskatr = TA_ACT;
    c.task = reinterpret_cast<FP>(scardmgr_task);
    c.itskpri = TASK_PRI;
    c.stksz = sizeof task_stack;
    c.stk = task_stack;
    ER_ID tid = acre_tsk(&c);
    if (tid < 0) return -1;
    mgr.task = static_cast<ID>(tid);
    task_name_set(mgr.task, "scardmgr_task");
    return 0;
}

int scardmgr_register_slot(int slot, scardmgr_drv *drv)
{
    if (slot < 0 || slot >= SCARDMGR_SLOTS || !drv) return -1;
    lock_slots();
    mgr.slots[slot].id = slot;
    mgr.slots[slot].drv = drv;
    unlock_slots();
    return 0;
}

int scardmgr_unregister_slot(int slot)
{
    if (slot < 0 || slot >= SCARDMGR_SLOTS) return -1;
    lock_slots();
    mgr.slots[slot].id = -1;
    mgr.slots[slot].drv = nullptr;
    unlock_slots();
    return 0;
}

scardmgr_drv *scardmgr_get_drv(int slot) { return drv_of(slot); }

int scardmgr_count_slots(void)
{
    int n = 0;
    for (const slot_entry &s : mgr.slots) n += (s.id >= 0 && s.drv) ? 1 : 0;
    return n;
}

int scardmgr_get_status(int slot, scardmgr_status *out)
{
    scardmgr_drv *d = drv_of(slot);
    if (!d || !d->status || !out) return -1;
    memset(out, 0, sizeof *out);
    return d->status(out);
}

int scardmgr_read_sectors(int slot, void *buf, UW start, UW count)
{
    scardmgr_drv *d = drv_of(slot);
    return d && d->read_sectors ? d->read_sectors(buf, start, count) : -1;
}

int scardmgr_write_sectors(int slot, const void *buf, UW start, UW count)
{
    scardmgr_drv *d = drv_of(slot);
    return d && d->write_sectors ? d->write_sectors(buf, start, count) : -1;
}

int scardmgr_suspend(int slot)
{
    scardmgr_drv *d = drv_of(slot);
    if (!d || !d->suspend) return -1;
    int r = d->suspend(mgr.param);
    if (r == 0) scardmgr_send_event(slot, SCARDMGR_EV_SUSPENDED);
    return r;
}

int scardmgr_resume(int slot)
{
    scardmgr_drv *d = drv_of(slot);
    if (!d || !d->resume) return -1;
    int r = d->resume(mgr.param);
    if (r == 0) scardmgr_send_event(slot, SCARDMGR_EV_RESUMED);
    return r;
}

int scardmgr_insert(int slot)
{
    scardmgr_drv *d = drv_of(slot);
    return d && d->insert ? d->insert() : -1;
}

int scardmgr_eject(int slot)
{
    scardmgr_drv *d = drv_of(slot);
    return d && d->eject ? d->eject() : -1;
}

int scardmgr_reinit(int slot, UW clock_khz)
{
    scardmgr_drv *d = drv_of(slot);
    return d && d->reinit ? d->reinit(clock_khz) : -1;
}

int scardmgr_iostat_set(int slot, UW on)
{
    scardmgr_drv *d = drv_of(slot);
    if (!d || !d->iostat_set) return -1;
    return reinterpret_cast<int (*)(UW)>(d->iostat_set)(on);
}

int scardmgr_iostat_get(int slot, scardmgr_iostat *out)
{
    scardmgr_drv *d = drv_of(slot);
    if (!d || !d->iostat_get || !out) return -1;
    return reinterpret_cast<int (*)(void *)>(d->iostat_get)(out);
}

int scardmgr_iostat_2nd_set(int slot, UW on)
{
    scardmgr_drv *d = drv_of(slot);
    if (!d || !d->iostat2_set) return -1;
    return reinterpret_cast<int (*)(UW)>(d->iostat2_set)(on);
}

int scardmgr_iostat_2nd_get(int slot, scardmgr_iostat *out)
{
    scardmgr_drv *d = drv_of(slot);
    if (!d || !d->iostat2_get || !out) return -1;
    return reinterpret_cast<int (*)(void *)>(d->iostat2_get)(out);
}

// A burst of events overwrites the oldest rather than blocking the sender.
int scardmgr_send_event(int slot, int event)
{
    if (!mgr.queue) return -1;
    const UW w = (static_cast<UW>(slot) << 8) | (static_cast<UW>(event) & 0xffu);
    return fsnd_dtq(mgr.queue, static_cast<VP_INT>(w)) == E_OK ? 0 : -1;
}

int scardmgr_register_handler(scardmgr_handler fn)
{
    if (!fn || !mgr.handler_mtx) return -1;
    int r = -1;
    loc_mtx(mgr.handler_mtx);
    for (scardmgr_handler &h : mgr.handlers)
        if (!h) {
            h = fn;
            r = 0;
            break;
        }
    unl_mtx(mgr.handler_mtx);
    return r;
}

int scardmgr_unregister_handler(scardmgr_handler fn)
{
    if (!fn || !mgr.handler_mtx) return -1;
    int r = -1;
    loc_mtx(mgr.handler_mtx);
    for (scardmgr_handler &h : mgr.handlers)
        if (h == fn) {
            h = nullptr;
            r = 0;
        }
    unl_mtx(mgr.handler_mtx);
    return r;
}

void scardmgr_log_error(int slot, int code, const char *text)
{
    scardmgr_drv *d = drv_of(slot);
    if (!d || !d->status) return;
    SYSTIM t{};
    get_tim(&t);
    lock_slots();
    INT i = d->err_index;
    if (i < 0 || i >= SCARDMGR_ERRORS) i = 0;
    scardmgr_err &e = d->errors[i];
    e.time_hi = static_cast<UW>(t.utime);
    e.time_lo = t.ltime;
    e.code = code;
    e.text[0] = '\0';
    if (text) {
        strncpy(e.text, text, sizeof e.text - 1);
        e.text[sizeof e.text - 1] = '\0';
    }
    d->err_index = (i + 1) % SCARDMGR_ERRORS;
    unlock_slots();
}

int scardmgr_read_errors(int slot, scardmgr_err *out, int max)
{
    scardmgr_drv *d = drv_of(slot);
    if (!d || !d->status) return -1;
    if (max < 0) return max;
    if (!out) return -1;
    const int n = max < SCARDMGR_ERRORS ? max : SCARDMGR_ERRORS;
    loc_cpu();
    for (int k = 0; k < n; k++) {
        const int i = ((d->err_index - 1 - k) % SCARDMGR_ERRORS + SCARDMGR_ERRORS) % SCARDMGR_ERRORS;
        out[k] = d->errors[i];
    }
    unl_cpu();
    return 0;
}

int scardmgr_get_slot_info(int slot, scardmgr_slot_info *out)
{
    scardmgr_drv *d = drv_of(slot);
    if (!d || !out) return -1;
    memset(out, 0, sizeof *out);
    out->slot = slot;
    out->letter = static_cast<char>('A' + slot);
    memcpy(out->name, d->name, sizeof out->name - 1);   // the record was cleared: terminated
    return 0;
}

int scardmgr_list_slots(scardmgr_slot_info *out, int max)
{
    int n = 0;
    for (int s = 0; s < SCARDMGR_SLOTS && out && n < max; s++)
        if (scardmgr_get_slot_info(s, &out[n]) == 0) n++;
    return n;
}

int scardmgr_add_listener(int slot, UW flags, UW threshold, scardmgr_listener_fn fn)
{
    if (slot < 0 || slot >= SCARDMGR_SLOTS || !fn) return -1;
    int r = -1;
    lock_slots();
    for (listener &l : mgr.slots[slot].listeners)
        if (!l.fn) {
            l = listener{fn, flags, threshold, 0};
            r = 0;
            break;
        }
    unlock_slots();
    return r;
}

int scardmgr_remove_listener(int slot, scardmgr_listener_fn fn)
{
    if (slot < 0 || slot >= SCARDMGR_SLOTS || !fn) return -1;
    int r = -1;
    lock_slots();
    for (listener &l : mgr.slots[slot].listeners)
        if (l.fn == fn) {
            l = listener{};
            r = 0;
        }
    unlock_slots();
    return r;
}

void scardmgr_listener_tick(int slot)
{
    if (slot < 0 || slot >= SCARDMGR_SLOTS) return;
    for (listener &l : mgr.slots[slot].listeners) {
        if (!l.fn) continue;
        l.counter++;
        if ((l.flags & 1u) && l.counter >= l.threshold) l.fn(1);
    }
}

void scardmgr_listener_flush(int slot)
{
    if (slot < 0 || slot >= SCARDMGR_SLOTS) return;
    for (listener &l : mgr.slots[slot].listeners) {
        if (l.fn && (l.flags & 1u) && l.counter >= l.threshold) l.fn(1);
        l.counter = 0;
    }
}

void scardmgr_set_param(UW value) { mgr.param = value; }
UW scardmgr_get_param(void) { return mgr.param; }

}  // extern "C"
