// The Message Manager task and its listeners.
#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <mwsys/msgmgr.h>

namespace {

// The task's stack lies directly before the record.
struct msgmgr_area {
    UW stack[MSGMGR_STACK_SIZE / sizeof(UW)];
    mw_msgmgr_rec rec;
};
// Holds both the stack given to acre_tsk() and the record that the posting calls share with the
// task, so it has to outlive the task.
msgmgr_area area;

// Storage for mw_msgmgr_register_listener(): area.rec.listeners keeps pointers, so every
// registered record needs a place that stays put.
mw_msgmgr_listener mw_listener[MSGMGR_LISTENERS];
UW mw_listener_n;

// A mutex handle of 0 means mw_msgmgr_init() has not made it yet; the count is then read without a
// lock.
UW listener_count()
{
    mw_msgmgr_rec &m = area.rec;
    if (m.mutex > 0)
        loc_mtx(m.mutex);
    const UW n = m.count;
    if (m.mutex > 0)
        unl_mtx(m.mutex);
    return n;
}

// Takes the count once and drops the mutex before a callback runs, so a callback may itself add a
// listener, which first sees the next message. Callbacks run in the manager's task in order of
// registration, and a slow one holds up every later message.
void deliver(mq_msg *blk)
{
    const UW n = listener_count();
    for (UW i = 0; i < n; i++) {
        const mw_msgmgr_listener *l = area.rec.listeners[i];
        if (!l)
            continue;
        if (l->version != 1 && l->version != 2) {
            log_printf_color(COLOR_RED, "msgmgr(): This is illegal version(%d).", l->version);
            continue;
        }
        if (!mw_msgmgr_accepts(l, blk->msg_id))
            continue;
        // A version 2 callback gets the block itself, which msgmgr_task() releases after this
        // returns, so it must copy whatever it needs later.
        if (l->version == 1 && l->callback1)
            l->callback1(blk->msg_id, blk->param[0], blk->param[1]);
        else if (l->version == 2 && l->callback2)
            l->callback2(blk);
    }
}

void msgmgr_task(VP_INT)
{
    area.rec.running = 1;
    for (;;) {
        mq_msg *blk = nullptr;
        if (mq_rcv(area.rec.queue, &blk) != 0 || !blk) {
            // Without the delay a failing receive would spin and starve tasks of lower priority.
            dly_tsk(1);   // queue gone: nothing can arrive
            continue;
        }
        deliver(blk);
        mq_msg_rel(blk);
    }
}

}  // namespace


// For id 0x12345678, version 1 gives group 0x12 and sub bit 5 (mask 0x20), while version 2 gives
// group 2 and sub bit 2 (mask 0x04). A sub mask of 0 accepts nothing.
extern "C" int mw_msgmgr_accepts(const mw_msgmgr_listener *l, UW id)
{
    UW group, sub;
    if (l->version == 1) {
        group = id >> 24;
        sub = 1u << ((id >> 12) & 0xf);
    } else if (l->version == 2) {
        group = id >> 27;
        sub = 1u << ((id >> 24) & 0x7);
    } else {
        return 0;
    }
    if (l->group != MSGMGR_GROUP_ANY && l->group != group)
        return 0;
    if (l->sub_mask != MSGMGR_SUB_ANY && !(l->sub_mask & sub))
        return 0;
    return 1;
}

// Clears the listener tables, so listeners must be added after this call.
extern "C" int mw_msgmgr_init(void)
{
    if (mq_mem_init() != 0)
        return -1;
    mw_msgmgr_rec &m = area.rec;
    memset(&m, 0, sizeof m);
    memset(mw_listener, 0, sizeof mw_listener);
    mw_listener_n = 0;
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID mtx = acre_mtx(&cm);
    if (mtx <= 0) {
        log_printf_color(COLOR_RED, "mw_msgmgr_init(): can't create mutex");
        return -1;
    }
    m.mutex = static_cast<H>(mtx);
    m.queue = static_cast<H>(mq_cre(MSGMGR_QUEUE_CAPACITY));
    if (m.queue <= 0)
        return -1;
    // TA_ACT starts the task at once, so the queue it reads from must already be stored in the
    // record.
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(msgmgr_task), MSGMGR_TASK_PRI,
                       sizeof area.stack, area.stack};
    const ER_ID tsk = acre_tsk(&ct);
    if (tsk <= 0) {
        log_printf_color(COLOR_RED, "mw_msgmgr_init(): can't create task");
        return -1;
    }
    m.task = static_cast<H>(tsk);
    task_name_set(m.task, "Message Manager");
    return 0;
}

// Keeps the pointer, not a copy, so the record must stay valid. Returns its index; adding the same
// record twice delivers each message to it twice.
extern "C" int mw_msgmgr_add_listener(mw_msgmgr_listener *listener)
{
    mw_msgmgr_rec &m = area.rec;
    if (!listener)
        return -1;
    if (m.mutex > 0)
        loc_mtx(m.mutex);
    int r = -1;
    if (m.count < MSGMGR_LISTENERS) {
        m.listeners[m.count] = listener;
        r = static_cast<int>(m.count++);
    }
    if (m.mutex > 0)
        unl_mtx(m.mutex);
    if (r < 0)
        log_printf("Message Manager already have too many listeners");
    return r;
}

extern "C" int mw_msgmgr_register_listener(const mw_msgmgr_listener_desc *desc)
{
    if (!desc)
        return -1;
    if (mw_listener_n >= MSGMGR_LISTENERS) {
        log_printf("mw_msgmgr_register_listener(): MW Message Manager already have too many listeners");
        return -1;
    }
    mw_msgmgr_listener &l = mw_listener[mw_listener_n];
    l.version = 1;
    l.group = desc->group;
    l.sub_mask = desc->sub_mask;
    l.callback1 = desc->callback;
    l.callback2 = nullptr;
    const int r = mw_msgmgr_add_listener(&l);
    // The backing record counts as used only once the shared table took it, so a refused one is
    // reused by the next call.
    if (r >= 0)
        mw_listener_n++;
    return r;
}

// Works from tasks and interrupt handlers by picking the matching queue calls. The block belongs
// to the queue once sent; if sending fails it is released here.
extern "C" int mw_msgmgr_post(UW id, UW p1, UW p2)
{
    const bool isr = abs_sns_ctx() != 0;
    mq_msg *b = nullptr;
    int er = isr ? mq_msg_ipget_multi(&b, 1) : mq_msg_pget_multi(&b, 1);
    if (er != 0)
        return er;
    b->msg_id = id;
    b->param[0] = p1;
    b->param[1] = p2;
    b->param_size = 8;
    b->blk_pri = 0x10;
    er = isr ? mq_ipsnd(area.rec.queue, b) : mq_psnd(area.rec.queue, b);
    if (er < 0)
        mq_msg_rel(b);
    return er;
}

extern "C" uint32_t mw_msgmgr_listener_count(void) { return area.rec.count; }

extern "C" const mw_msgmgr_listener *mw_msgmgr_listener_get(uint32_t i)
{
    return i < area.rec.count ? area.rec.listeners[i] : nullptr;
}
