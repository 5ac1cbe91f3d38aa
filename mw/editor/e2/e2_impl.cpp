// The editor framework: command routing, the editor table, the command manager task that runs
// queued commands one at a time in arrival order, and the mux/demux manager task that hands its
// messages to every registered editor.
//
// A caller that waits for its queued command gets an event bit of its own, carried with the
// command: it is released by the completion of that command only, never by another caller's.
#include "mw/editor2.h"

#include "mw/editor_api.h"

#include <string.h>

#include "core/heap.h"
#include "core/os.h"
#include "core/print.h"
#include "mqueue/mqueue.h"
#include "mw/format.h"
#include "mw/index.h"
#include "mwsys/msgmgr.h"

namespace {

constexpr UINT LOG_MODULE = 14;
constexpr char SRC[] = "e2_impl";
constexpr UW QUEUE_MSGS = 64;
constexpr UW DONE_BIT = 1u << 1;       // the bit of the editor API's own waits
constexpr UW FIRST_EVENT = 8;          // bits 8-31: one per waiting caller
constexpr UW NAME = 64;

struct e2_context {
    UB inited, slot_count, cmd_task_running, mdm_task_running, index_module_id;
    ID cmd_task_id, mdm_task_id, cmd_queue_id, mdm_queue_id, flag_id, mtx_id;
    UW events_used;                    // event bits handed to waiting callers
    uint32_t cmd_stack[16384 / 4];
    uint32_t mdm_stack[4096 / 4];
    e2_editor_slot *editors;
    const void *functions;
};
e2_context ctx;

int fault(unsigned line)
{
    log_printf_module(LOG_MODULE, 0, COLOR_NONE, "%s:%u", SRC, line);
    return -1;
}
#define FAULT() fault(__LINE__)

template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

struct lock {
    bool ok;
    lock() : ok(ctx.mtx_id && loc_mtx(ctx.mtx_id) == E_OK) {}
    ~lock() { if (ok) unl_mtx(ctx.mtx_id); }
};

e2_editor_slot *slot(UW id)
{
    if (!ctx.inited || id >= ctx.slot_count || !ctx.editors[id].used || !ctx.editors[id].ops ||
        !ctx.editors[id].ops->command)
        return nullptr;
    return &ctx.editors[id];
}

int run_editor(UW cmd, UW id, UW p2)
{
    const mw_component_ops *ops = nullptr;
    {
        lock l;
        const e2_editor_slot *s = l.ok ? slot(id) : nullptr;
        ops = s ? s->ops : nullptr;
    }
    if (!ops) {
        log_printf_module(LOG_MODULE, 0, COLOR_NONE, "zelv_editor_func(): wrong command 0x%X!!!", unsigned(cmd));
        return -1;
    }
    return ops->command(cmd & ~0x00ff0000u, id, p2);
}

// A queued command: the command, p1, p2 and the event bit of its waiting caller (0: none).
int queue_command(UW cmd, UW p1, UW p2, UW event)
{
    mq_msg *b = nullptr;
    if (mq_msg_get_multi(&b, 1) != 0 || !b) return FAULT();
    b->param_size = 12, b->blk_pri = 0x10, b->msg_id = cmd;
    b->param[0] = p1, b->param[1] = p2, b->param[2] = event;
    if (mq_snd(ctx.cmd_queue_id, b) < 0) {
        mq_msg_rel(b);
        return FAULT();
    }
    return 0;
}

int take_event()
{
    lock l;
    if (!l.ok) return -1;
    for (UW bit = FIRST_EVENT; bit < 32; bit++)
        if (!(ctx.events_used & 1u << bit)) {
            ctx.events_used |= 1u << bit;
            clr_flg(ctx.flag_id, ~(1u << bit));
            return int(bit);
        }
    return -1;
}
void give_event(UW bit)
{
    lock l;
    ctx.events_used &= ~(1u << bit);
}

void cmd_task(VP_INT)
{
    log_printf_module(LOG_MODULE, 1, COLOR_NONE, "zelv_edt_cmd_task is ready");
    chg_pri(TSK_SELF, 79);
    ctx.cmd_task_running = 1;
    while (ctx.cmd_task_running) {
        mq_msg *b = nullptr;
        if (mq_rcv(ctx.cmd_queue_id, &b) < 0 || !b) continue;
        const UW cmd = b->msg_id, p1 = b->param[0], p2 = b->param[1], event = b->param[2];
        mq_msg_rel(b);
        const int r = run_editor(cmd, p1, p2);
        if (!(cmd & E2_NO_RESULT)) mw_msgmgr_post(e2_result_message(r), 0, 0);
        if (event) set_flg(ctx.flag_id, 1u << event);
    }
}

void mdm_task(VP_INT)
{
    log_printf_module(LOG_MODULE, 1, COLOR_NONE, "zelv_edt_mdm_task is ready");
    chg_pri(TSK_SELF, 83);
    ctx.mdm_task_running = 1;
    while (ctx.mdm_task_running) {
        UW id = 0, p1 = 0, p2 = 0;
        if (mq_rcv_msg(ctx.mdm_queue_id, &id, &p1, &p2) < 0) continue;
        e2_mdm_handler h[E2_SLOTS] = {};
        {
            lock l;
            for (UW i = 0; l.ok && i < ctx.slot_count; i++)
                if (ctx.editors[i].used) h[i] = ctx.editors[i].mdm_handler;
        }
        for (e2_mdm_handler f : h)
            if (f) f(id, p1, p2);
    }
}

// ---- framework functions ----
int register_editor(UW, UW ops_word, UW handler)
{
    const mw_component_ops *ops = ptr<const mw_component_ops>(ops_word);
    if (!ops) return FAULT();
    e2_editor_slot *s = nullptr;
    {
        lock l;
        if (!l.ok) return FAULT();
        for (UW i = 0; i < ctx.slot_count && !s; i++)
            if (!ctx.editors[i].used) s = &ctx.editors[i], s->used = 1, s->id = UB(i);
    }
    if (!s) return FAULT();
    s->ops = ops;
    if (ops->init) ops->init();
    s->mdm_handler = reinterpret_cast<e2_mdm_handler>(static_cast<uintptr_t>(handler));
    return s->id;
}

int unregister_editor(UW, UW id, UW)
{
    lock l;
    if (!l.ok || id >= ctx.slot_count) return FAULT();
    ctx.editors[id].used = 0, ctx.editors[id].ops = nullptr, ctx.editors[id].mdm_handler = nullptr;
    return 0;
}

int set_index_module(UW, UW, UW id)
{
    ctx.index_module_id = UB(id);
    return 0;
}

int list_indexed_media(UW, UW query, UW list)
{
    const e2_list_query *q = ptr<const e2_list_query>(query);
    const e2_list_out *o = ptr<const e2_list_out>(list);
    const idx_module_ops *ops = nullptr;
    if (VQP_index_cmd(MW_INDEX_CREATE, ctx.index_module_id, reinterpret_cast<uintptr_t>(&ops)) < 0 || !ops)
        return FAULT();
    VP buf = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), FMT_MOVIE_SIZE, &buf) != E_OK || !buf) return FAULT();
    struct release {
        VP p;
        ~release() { rel_mpl(mpl_get_id(MPL_IDX_CACHED), p); }
    } hold{buf};
    if (!q || !o || !q->prefix || !o->media_names || !o->index_names || !o->count) return FAULT();
    *o->count = 0;
    if (ops->list(q->prefix, q->max, o->index_names, o->count) < 0) return -1;
    if (*o->count > q->max) *o->count = q->max;
    int result = 0;
    idx_ctx *ix = nullptr;
    if (VQP_index_cmd(MW_INDEX_GET_CONTEXT, 0, reinterpret_cast<uintptr_t>(&ix)) < 0 || !ix) return FAULT();
    UB *b = static_cast<UB *>(buf);
    for (UW i = 0; i < *o->count; i++) {
        char *name = o->index_names + i * NAME;
        name[NAME - 1] = 0;
        const int r = ops->open(ix, name, -1);
        if (r <= 0) {
            result = r < 0 ? r : -1;
            FAULT();
            continue;
        }
        // The entry stays on the store: only this context's hold on it is given up.
        const int rr = ops->read(ix, 0, FMT_MOVIE_SIZE, b);
        VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, reinterpret_cast<uintptr_t>(ix));
        ix = nullptr;
        if (VQP_index_cmd(MW_INDEX_GET_CONTEXT, 0, reinterpret_cast<uintptr_t>(&ix)) < 0 || !ix) return FAULT();
        if (rr < 0) {
            result = rr;
            FAULT();
            continue;
        }
        const fmt_media_ctx *m = reinterpret_cast<const fmt_media_ctx *>(b);
        if (m->type != FMT_MEDIA_MOVIE && m->type != FMT_MEDIA_SOUND) {
            result = FAULT();
            continue;
        }
        char *out = o->media_names + i * NAME;
        memcpy(out, m->name, NAME);
        out[NAME - 1] = 0;   // a name read back from the store always ends inside its field
    }
    VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, reinterpret_cast<uintptr_t>(ix));
    return result;
}

typedef int (*e2_function)(UW, UW, UW);
const e2_function functions[] = {register_editor, unregister_editor, set_index_module, list_indexed_media};

int nothing() { return 0; }
int nothing3(UW, UW, UW) { return 0; }
int nothing1(UW) { return 0; }

}  // namespace

extern "C" UW e2_result_message(int r)
{
    switch (r) {
    case -1: return E2_MSG_FAILED;
    case -2: return E2_MSG_NO_SPACE;
    case -3: return E2_MSG_SAME_MARKS;
    case -5: return E2_MSG_MERGE_5;
    case -6: return E2_MSG_MERGE_6;
    case -7: return E2_MSG_MERGE_7;
    case -9: return E2_MSG_STOPPED;
    default: return E2_MSG_OK;
    }
}

extern "C" int e2_init(void)
{
    memset(&ctx, 0, sizeof ctx);
    ctx.slot_count = E2_SLOTS;
    const ID cq = mq_cre(QUEUE_MSGS), mq = mq_cre(QUEUE_MSGS);
    if (cq <= 0 || mq <= 0) return FAULT();
    ctx.cmd_queue_id = cq, ctx.mdm_queue_id = mq;
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID mtx = acre_mtx(&cm);
    if (mtx <= 0) return FAULT();
    ctx.mtx_id = ID(mtx);
    VP t = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), ctx.slot_count * sizeof(e2_editor_slot), &t) != E_OK || !t) return FAULT();
    memset(t, 0, ctx.slot_count * sizeof(e2_editor_slot));
    ctx.editors = static_cast<e2_editor_slot *>(t);
    const T_CFLG cf = {TA_TFIFO | TA_WMUL, 0};
    const ER_ID f = acre_flg(&cf);
    if (f <= 0) return FAULT();
    ctx.flag_id = ID(f);
    ctx.functions = functions;
    ctx.inited = 1;
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(cmd_task), 60, sizeof ctx.cmd_stack, ctx.cmd_stack};
    const ER_ID ctid = acre_tsk(&ct);
    if (ctid <= 0) return FAULT();
    ctx.cmd_task_id = ID(ctid);
    task_name_set(ctx.cmd_task_id, "ZELV Editor2 Command Manager");
    const T_CTSK mt = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(mdm_task), 60, sizeof ctx.mdm_stack, ctx.mdm_stack};
    const ER_ID mtid = acre_tsk(&mt);
    if (mtid <= 0) return FAULT();
    ctx.mdm_task_id = ID(mtid);
    task_name_set(ctx.mdm_task_id, "ZELV Editor2 Mux/Demux Manager");
    return 0;
}

extern "C" int zelv_editor_func(UW cmd, UW p1, UW p2)
{
    if ((cmd & E2_CMD_MASK) != E2_CMD_RANGE || !ctx.inited) {
        log_printf_module(LOG_MODULE, 0, COLOR_NONE, "zelv_editor_func(): wrong command 0x%X!!!", unsigned(cmd));
        return -1;
    }
    if (cmd & E2_IMMEDIATE) return run_editor(cmd, p1, p2);
    if (cmd & E2_QUEUED) {
        int event = 0;
        if (cmd & E2_WAIT) {
            event = take_event();
            if (event < 0) return FAULT();
        }
        if (queue_command(cmd, p1, p2, UW(event)) < 0) {
            if (event) give_event(UW(event));
            return -1;
        }
        if (event) {
            FLGPTN got = 0;
            wai_flg(ctx.flag_id, 1u << event, TWF_ANDW, &got);
            clr_flg(ctx.flag_id, ~(1u << event));
            give_event(UW(event));
        }
        return 0;
    }
    const UW fn = cmd & 0xff;
    if (fn < 1 || fn > sizeof functions / sizeof functions[0]) {
        log_printf_module(LOG_MODULE, 0, COLOR_NONE, "zelv_editor_func(): wrong command 0x%X!!!", unsigned(cmd));
        return -1;
    }
    return functions[fn - 1](cmd, p1, p2);
}

extern "C" UB e2_index_module(void) { return ctx.index_module_id; }

extern "C" int e2_post_mdm(UW msg, UW p1, UW p2)
{
    return ctx.inited && mq_snd_msg(ctx.mdm_queue_id, msg, p1, p2) >= 0 ? 0 : -1;
}

// The editor API's own waits use bit 1 of the framework flag.
extern "C" int edtmgr_wait_done(UW bits)
{
    FLGPTN got = 0;
    if (!ctx.inited || wai_flg(ctx.flag_id, bits ? bits : DONE_BIT, TWF_ANDW, &got) != E_OK) return -1;
    clr_flg(ctx.flag_id, ~(bits ? bits : DONE_BIT));
    return 0;
}
extern "C" int edtmgr_signal_done(UW bits)
{
    return ctx.inited && set_flg(ctx.flag_id, bits ? bits : DONE_BIT) == E_OK ? 0 : -1;
}

extern "C" const mw_component_ops zelv_editor_ops = {
    .init = e2_init,
    .lock = nothing,
    .unlock = nothing,
    .set = nothing3,
    .get = nothing3,
    .command = zelv_editor_func,
    .status = nothing1,
};
