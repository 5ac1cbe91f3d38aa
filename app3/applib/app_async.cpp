// The asynchronous operation manager: long operations (file copies, moves and deletions, card
// format and insertion, firmware programming, power-off preparation, calibration, muxer
// commands) run one after the other in the "App Async Operation Manager" task; each ends with a
// result message (code | 0x8000) to the application.
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <mqueue/mqueue.h>
#include <mwsys/registry.h>
#include <storage/ff.h>

#include "app3/applib.h"
#include "app3/card.h"
#include "app3/app_dmf.h"
#include "app3/app_rec_codes.h"
#include "app3/standins.h"

namespace {

struct {
    void *stack, *stack_raw;
    UH task;
    UH queue;
} mgr;

app_mem_rec path_mem;
app_async_path_slot *paths;
app_async_cmd_slot cmds[APP_ASYNC_SLOTS];

UW addr_of(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

void copy_path(char *dst, const char *src)
{
    strncpy(dst, src ? src : "", APP_ASYNC_PATH - 1);
    dst[APP_ASYNC_PATH - 1] = 0;
}

// Takes the first free path slot and queues the request with its index; -1 when none is free
// or a path is missing or too long for a slot (nothing is queued then).
int path_request(UW code, UW arg, const char *p1, const char *p2, UW second)
{
    if (!paths || !p1 || !*p1 || strlen(p1) >= APP_ASYNC_PATH || (p2 && strlen(p2) >= APP_ASYNC_PATH))
        return -1;
    for (int i = 0; i < APP_ASYNC_SLOTS; i++) {
        app_async_path_slot &s = paths[i];
        if (s.path1[0])
            continue;
        s.arg = arg;
        copy_path(s.path1, p1);
        if (p2) copy_path(s.path2, p2);
        if (app_async_req(code, static_cast<UW>(i), second) != 0) {
            memset(&s, 0, sizeof s);
            return -1;
        }
        return i;
    }
    return -1;
}

// Runs one request; the result and the second parameter of its result message.
int run(UW code, UW p1, UW p2, UW *second)
{
    *second = 0;
    app_async_path_slot *s = p1 < APP_ASYNC_SLOTS && paths ? &paths[p1] : nullptr;
    int r;
    switch (code) {
    case ASYNC_OP_PREPARE_POWER_OFF: return app_sys_prepare_power_off();
    case ASYNC_OP_CARD_FORMAT: *second = p1; return app_card_format(static_cast<int>(p1));
    case ASYNC_OP_CARD_INSERT: *second = p1; return app_card_insert(static_cast<int>(p1));
    case ASYNC_OP_CALIB: *second = p1; return calib_apply_sites(p1);
    case ASYNC_OP_DMF_DEL_ALL:
        *second = p1;
        if (p1 == 3) app_dmf_del_all_date_seg(3);
        return app_dmf_del_all_obj(p1, p2);
    case ASYNC_OP_RECORDER_CMD: {
        if (p1 >= APP_ASYNC_SLOTS) return -1;
        app_async_cmd_slot c = cmds[p1];
        r = VQP_recorder_cmd(APP_RCMD_MUXER_CHANGE, 0, addr_of(c.w));
        memset(&cmds[p1], 0, sizeof cmds[p1]);
        return r;
    }
    default: break;
    }
    if (code < ASYNC_OP_PROGRAM_FILE || code > ASYNC_OP_DMF_FDEL)
        return -1;   // an unknown operation never ran: reported as a failure
    if (!s) return -1;
    switch (code) {
    case ASYNC_OP_PROGRAM_FILE: r = app_sys_program_file(s->path1, p2); break;
    case ASYNC_OP_COPY: r = ff_copy(s->path1, s->path2); break;
    case ASYNC_OP_MOVE: r = ff_move(s->path1, s->path2); break;
    case ASYNC_OP_REMOVE: r = ff_remove(s->path1); break;
    case ASYNC_OP_DMF_COPY: r = app_dmf_copy_file(s->arg, s->path1, s->path2); break;
    case ASYNC_OP_DMF_MOVE: r = app_dmf_mov_file(s->arg, s->path1, s->path2); break;
    default: r = app_dmf_del_file(s->arg, s->path1); break;
    }
    memset(s, 0, sizeof *s);
    return r;
}

void async_task(VP_INT)
{
    log_printf("[Async] Async manager ready");
    for (;;) {
        mq_msg *m = nullptr;
        if (mq_rcv(mgr.queue, &m) != 0 || !m)
            continue;
        const UW code = m->msg_id, p1 = m->param[0], p2 = m->param[1];
        UW second = 0;
        if (code < ASYNC_OP_PREPARE_POWER_OFF || code > ASYNC_OP_RECORDER_CMD)
            dly_tsk(0);   // an unknown operation: nothing but a zero-length delay
        const int r = run(code, p1, p2, &second);
        app_sys_snd_msg(code | HMSG_ASYNC_RESULT, static_cast<UW>(r), second);
        mq_msg_rel(m);
    }
}

}  // namespace

extern "C" int app_async_init(void)
{
    memset(&mgr, 0, sizeof mgr);
    const ID q = mq_cre(APP_ASYNC_QUEUE);
    if (q <= 0) {
        log_printf("[Async] cannot create the request queue");
        return -1;
    }
    mgr.queue = static_cast<UH>(q);
    if (get_mpl_align_buf_heap(&mgr.stack, &mgr.stack_raw, APP_ASYNC_STACK, 4, 1) != 0)
        return -1;
    const T_CTSK ctsk = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(async_task), APP_ASYNC_PRI, APP_ASYNC_STACK,
                         mgr.stack};
    const ER_ID tsk = acre_tsk(&ctsk);
    if (tsk <= 0) {
        log_printf("[Async] cannot create the task");
        return -1;
    }
    mgr.task = static_cast<UH>(tsk);
    task_name_set(mgr.task, "App Async Operation Manager");
    path_mem.size = sizeof(app_async_path_slot) * APP_ASYNC_SLOTS;
    const int r = app_sys_mem_get(&path_mem);
    paths = r == 0 ? static_cast<app_async_path_slot *>(path_mem.aligned) : nullptr;
    if (paths) memset(paths, 0, path_mem.size);
    memset(cmds, 0, sizeof cmds);
    return r;
}

extern "C" int app_async_req(UW code, UW p1, UW p2)
{
    if (!mgr.queue) return -1;
    const bool isr = abs_sns_ctx() != 0;
    mq_msg *b = nullptr;
    int er = isr ? mq_msg_ipget_multi(&b, 1) : mq_msg_pget_multi(&b, 1);
    if (er != 0 || !b)
        return er ? er : -1;
    b->version = MQ_MSG_VERSION;
    b->param_size = 8;
    b->blk_pri = 0x10;
    b->msg_id = code;
    b->param[0] = p1;
    b->param[1] = p2;
    er = isr ? mq_ipsnd(mgr.queue, b) : mq_psnd(mgr.queue, b);
    if (er != 0)
        isr ? mq_msg_irel(b) : mq_msg_rel(b);
    return er;
}

extern "C" int app_async_prepare_power_off(void) { return app_async_req(ASYNC_OP_PREPARE_POWER_OFF, 0, 0); }
extern "C" int app_async_card_format(int slot) { return app_async_req(ASYNC_OP_CARD_FORMAT, static_cast<UW>(slot), 0); }
extern "C" int app_async_card_insert(int slot) { return app_async_req(ASYNC_OP_CARD_INSERT, static_cast<UW>(slot), 0); }
extern "C" int app_async_program_file(const char *path, UW mode) { return path_request(ASYNC_OP_PROGRAM_FILE, 0, path, nullptr, mode); }
extern "C" int app_async_copy_file(const char *src, const char *dst)
{
    return dst ? path_request(ASYNC_OP_COPY, 0, src, dst, 0) : -1;
}
extern "C" int app_async_move_file(const char *src, const char *dst)
{
    return dst ? path_request(ASYNC_OP_MOVE, 0, src, dst, 0) : -1;
}
extern "C" int app_async_remove_file(const char *path) { return path_request(ASYNC_OP_REMOVE, 0, path, nullptr, 0); }
extern "C" int app_async_dmf_copy(UW root, const char *src, const char *dst)
{
    return dst ? path_request(ASYNC_OP_DMF_COPY, root, src, dst, 0) : -1;
}
extern "C" int app_async_dmf_move(UW root, const char *src, const char *dst)
{
    return dst ? path_request(ASYNC_OP_DMF_MOVE, root, src, dst, 0) : -1;
}
extern "C" int app_async_dmf_delete(UW root, const char *path) { return path_request(ASYNC_OP_DMF_FDEL, root, path, nullptr, 0); }
extern "C" int app_async_dmf_del_all(UW root, UW arg) { return app_async_req(ASYNC_OP_DMF_DEL_ALL, root, arg); }
extern "C" int app_async_calib(UW stage) { return app_async_req(ASYNC_OP_CALIB, stage, 0); }

extern "C" int app_async_recorder_cmd(UW a, UW b, UW c, UW d)
{
    for (int i = 0; i < APP_ASYNC_SLOTS; i++) {
        if (cmds[i].w[0])
            continue;
        cmds[i] = app_async_cmd_slot{{a, b, c, d}};
        if (app_async_req(ASYNC_OP_RECORDER_CMD, static_cast<UW>(i), 0) != 0) {
            cmds[i] = app_async_cmd_slot{};
            return -1;
        }
        return i;
    }
    return -1;
}
