// Card insert/eject debounce: the card-detect edges of a socket bounce, so the debounce task
// turns them into single requests for the card task, keeps inserts at least the insert time
// apart, and re-inserts a card whose removal did not last the eject time.
#include "storage/debou.h"

#include <string.h>

#include "core/os.h"
#include "core/print.h"

// The card task's request senders; a test may point them elsewhere.
debou_sink debou_card_task = {stk_send_insert, stk_send_eject, stk_isend_insert};

namespace {

constexpr PRI TASK_PRI = 37;
constexpr UINT QUEUE_DEPTH = 10;
constexpr int CODE_INSERT = 1, CODE_EJECT = 2;

struct debou_rec {
    char name[16];
    UW suppress;
    UH insert_alm, eject_alm;
    UW insert_ms, eject_ms;
    UW last_insert;
    UW debug, enabled;
    INT drive;
};

// Drive index of each record; only the first (D:, the SD socket) is set up.
constexpr INT rec_drive[8] = {3, 4, 2, 1, 8, 9, 10, 11};

debou_rec recs[8];
ID queue;
UW running;
VP_INT queue_words[QUEUE_DEPTH];
UW task_stack[4096 / sizeof(UW)];

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

debou_rec *rec_of(int drive)
{
    for (UW i = 0; i < 8; i++)
        if (rec_drive[i] == drive) return &recs[i];
    return nullptr;
}

void trace(const debou_rec &r, const char *what, UW value)
{
    if (r.debug) log_printf("%s -- %s: %u", r.name, what, (unsigned)value);
}

void stop_alarm(UH id)
{
    if (id) stp_alm(id);
}

void forward_insert(debou_rec &r, UW delay)
{
    if (delay == 0) {
        trace(r, "interval of last two insert events", now_ms() - r.last_insert);
        if (!r.suppress) debou_card_task.insert(r.drive);
        trace(r, "debou immediate sig_insert", now_ms());
        return;
    }
    stop_alarm(r.insert_alm);
    if (r.insert_alm) sta_alm(r.insert_alm, delay);
}

void insert_alarm(VP_INT arg)
{
    debou_rec &r = *reinterpret_cast<debou_rec *>(arg);
    trace(r, "debou alarm sig_insert", now_ms());
    trace(r, "interval of last two insert events", now_ms() - r.last_insert);
    if (!r.suppress) debou_card_task.iinsert(r.drive);
}

// A card that reads present when the eject time ran out was never really removed.
void eject_alarm(VP_INT arg)
{
    debou_rec &r = *reinterpret_cast<debou_rec *>(arg);
    scardmgr_status st;
    if (scardmgr_get_status(r.drive, &st) != 0 || !st.present) return;
    trace(r, "false eject", now_ms());
    trace(r, "interval of last two insert events", now_ms() - r.last_insert);
    if (!r.suppress) debou_card_task.iinsert(r.drive);
}

void on_insert(debou_rec &r)
{
    const UW now = now_ms();
    trace(r, "debou insert", now);
    if (!r.enabled) {
        forward_insert(r, 0);
        return;
    }
    const UW elapsed = now - r.last_insert;
    forward_insert(r, elapsed < r.insert_ms ? r.insert_ms - elapsed : 0);
    r.last_insert = now;
    stop_alarm(r.eject_alm);
}

void on_eject(debou_rec &r)
{
    trace(r, "debou eject", now_ms());
    if (!r.enabled) {
        if (!r.suppress) debou_card_task.eject(r.drive);
        return;
    }
    stop_alarm(r.insert_alm);
    if (!r.suppress) debou_card_task.eject(r.drive);
    stop_alarm(r.eject_alm);
    if (r.eject_alm) sta_alm(r.eject_alm, r.eject_ms);
}

void debou_task(VP_INT)
{
    while (running) {
        VP_INT w;
        if (rcv_dtq(queue, &w) != E_OK) continue;
        const UW req = static_cast<UW>(w);
        debou_rec *r = rec_of(static_cast<int>(req >> 16));
        if (!r) continue;
        if ((req & 0xffffu) == CODE_INSERT) on_insert(*r);
        else if ((req & 0xffffu) == CODE_EJECT) on_eject(*r);
    }
    ext_tsk();
}

UH make_alarm(void (*fn)(VP_INT), debou_rec *r)
{
    T_CALM a{};
    a.almatr = TA_HLNG;
    a.exinf = reinterpret_cast<VP_INT>(r);
    a.almhdr = reinterpret_cast<FP>(fn);
    ER_ID id = acre_alm(&a);
    return id > 0 ? static_cast<UH>(id) : 0;
}

VP_INT request(int drive, int code) { return static_cast<VP_INT>((static_cast<UW>(drive) << 16) | static_cast<UW>(code)); }

int send(int drive, int code)
{
    if (!queue) return -1;
    return fsnd_dtq(queue, request(drive, code)) == E_OK ? 0 : -1;
}

int isend(int drive, int code)
{
    if (!queue) return -1;
    return ifsnd_dtq(queue, request(drive, code)) == E_OK ? 0 : -1;
}

}  // namespace

extern "C" {

int debou_init(void)
{
    log_printf("Initialize debou task");
    memset(recs, 0, sizeof recs);
    for (UW i = 0; i < 8; i++) recs[i].drive = rec_drive[i];
    running = 0;
    T_CDTQ q = {TA_TFIFO, QUEUE_DEPTH, queue_words};
    ER_ID qid = acre_dtq(&q);
    if (qid < 0) return -1;
    queue = static_cast<ID>(qid);
    debou_rec &sd = recs[0];
    strcpy(sd.name, "SD1");
    sd.insert_ms = sd.eject_ms = 1500;
    sd.enabled = 1;
    sd.insert_alm = make_alarm(insert_alarm, &sd);
    sd.eject_alm = make_alarm(eject_alarm, &sd);
    running = 1;
    T_CTSK c{};
    c.tskatr = TA_HLNG | TA_ACT;
    c.task = reinterpret_cast<FP>(debou_task);
    c.itskpri = TASK_PRI;
    c.stksz = sizeof task_stack;
    c.stk = task_stack;
    ER_ID tid = acre_tsk(&c);
    if (tid < 0) return -1;
    task_name_set(static_cast<ID>(tid), "debou_task");
    return 0;
}

int debou_send_insert(int drive) { return send(drive, CODE_INSERT); }
int debou_send_eject(int drive) { return send(drive, CODE_EJECT); }
int debou_isend_insert(int drive) { return isend(drive, CODE_INSERT); }
int debou_isend_eject(int drive) { return isend(drive, CODE_EJECT); }

void debou_set_enabled(int drive, UW on) { if (debou_rec *r = rec_of(drive)) r->enabled = on; }
void debou_set_debug(int drive, UW on) { if (debou_rec *r = rec_of(drive)) r->debug = on; }
void debou_set_insert_time(int drive, UW ms) { if (debou_rec *r = rec_of(drive)) r->insert_ms = ms; }
void debou_set_eject_time(int drive, UW ms) { if (debou_rec *r = rec_of(drive)) r->eject_ms = ms; }

}  // extern "C"
