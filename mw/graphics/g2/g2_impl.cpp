// The G2 implementation component: start-up, settings, pipelines and instances, and the command
// entry (classification, the copy of a queued command's content, serial numbers, completion
// waits). The start-up order check is g2_check.cpp, the handler task g2_stmgr.cpp.
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <mqueue/mqueue.h>

#include "g2/g2_draw.h"
#include "g2/g2_res.h"
#include "g2_internal.h"

// Takes graphics commands from tasks and handlers and queues them for the handler task.
// g2_impl_init builds the mutex, the instance table and the message pool in G_g2 and hands the
// settings to the services. After that g2_impl_cmd runs pipeline and instance operations at once,
// puts a task's other commands through the start-up check, and sends what passes to the queue with
// a serial number. For a waited command the sender then blocks until the pipeline signals that
// number or the time runs out.
g2_impl_state G_g2;
// Names the latest waited command: written once it is queued and before the wait begins, and left
// in place afterwards.
g2_last_sync G_g2_last_sync;

namespace {

constexpr const char *IMPL_PATH = "mw/graphics/g2/g2_impl";

struct cfg_def {
    UW def;
    g2_svc svc;
};
// Defaults and the service told of each settings word, by id 0xb5002001 + index.
constexpr cfg_def cfg_defs[G2_CFG_WORDS] = {
    {8, G2_SVC_GUI},    {8, G2_SVC_RES},  {0, G2_SVC_NONE}, {128, G2_SVC_GUI},  {128, G2_SVC_GUI},
    {16, G2_SVC_GUI},   {32, G2_SVC_GUI}, {4, G2_SVC_GUI},  {9, G2_SVC_GDA},    {1, G2_SVC_GDA},
    {1, G2_SVC_RENDER}, {4096, G2_SVC_GDA}, {30000, G2_SVC_NONE}, {0, G2_SVC_NONE}, {1, G2_SVC_GDA},
    {2, G2_SVC_NONE},   {1, G2_SVC_NONE}, {16, G2_SVC_ANIM}, {16, G2_SVC_DEMUX},
};

// The commands the framework accepts: content words and whether the sender waits.
struct cmd_def {
    UW code;
    // When a command is not waited for and has 2 to 5 words, p2 is taken as the address of that
    // many words and they are copied; with 0 or 1, p2 itself is sent on.
    UB words;
    UB waited;
};
constexpr cmd_def cmd_tbl[] = {
    {G2_GUI_BIND_OUTPUT, 1, 0}, {G2_GUI_DBUF, 1, 0}, {G2_GUI_OSD_POLICY, 1, 0}, {G2_GUI_PIXEL_FMT, 3, 0}, {G2_GUI_FILL, 3, 0},
    {G2_GUI_OSD_SIZE, 2, 0}, {G2_GUI_UDF_VALUE, 1, 0}, {G2_GUI_UDF_ROWS, 2, 0}, {G2_GUI_START, 0, 1}, {G2_GUI_LAYER_HIDE, 1, 0},
    {G2_GUI_LAYER_SHOW, 1, 0}, {G2_GUI_LAYER_EMPTY, 1, 0}, {G2_GUI_SHOW, 1, 0}, {G2_GUI_HIDE, 1, 0}, {G2_GUI_HIDE_ALL, 0, 0},
    {G2_GUI_OBJ_RECORD, 2, 0}, {G2_GUI_OBJ_SIZE, 3, 1}, {G2_GUI_OBJ_POS, 3, 1}, {G2_GUI_OBJ_STRING, 2, 0}, {G2_GUI_OBJ_BITMAP, 2, 0},
    {G2_GUI_OBJ_ALIGN, 2, 0}, {G2_GUI_OBJ_SIZE_MODE, 3, 0}, {G2_GUI_OBJ_COLORS, 3, 0}, {G2_GUI_REG_CANVAS, 3, 1}, {G2_GUI_CANVAS, 1, 0},
    {G2_GUI_OBJ_NEW, 1, 1}, {G2_GUI_BMP_GROUP, 1, 0}, {G2_GUI_FONT, 1, 0}, {G2_GUI_LANG, 1, 0}, {G2_GUI_HIT, 3, 1},
    {G2_GUI_FLUSH, 0, 0}, {G2_GUI_ROTATE, 1, 0}, {G2_GUI_DUMP, 0, 1}, {0xb5001354u, 4, 0}, {G2_GUI_UDF_AREA, 3, 1},
    {G2_GUI_OSD_EVENT6, 0, 1}, {G2_GUI_3D_NOTICE, 2, 1}, {G2_GDA_FLOW, 1, 0}, {G2_RENDER_STRING_CB, 1, 0}, {G2_RENDER_BITMAP_CB, 1, 0},
    {G2_RENDER_GLYPH_CB, 1, 0}, {0xb5001601u, 3, 1}, {0xb5001602u, 4, 1}, {0xb5001603u, 5, 1}, {0xb5001604u, 4, 1},
    {0xb5001605u, 1, 1}, {0xb5001606u, 3, 0}, {0xb5001607u, 4, 0}, {0xb5001608u, 5, 0}, {0xb5001609u, 4, 0},
    {G2_ANIM_KIND, 3, 1}, {G2_ANIM_TIMING, 4, 0}, {G2_ANIM_FORWARD, 1, 0}, {G2_ANIM_BACKWARD, 1, 0}, {G2_ANIM_STOP, 1, 0},
    {G2_ANIM_FORWARD_AT, 2, 0}, {G2_ANIM_BACKWARD_AT, 2, 0}, {G2_ANIM_STOP_AT, 2, 0}, {G2_ANIM_FRAME_BACK, 1, 0}, {G2_ANIM_FRAME_ON, 1, 0},
    {0xb5001801u, 2, 0}, {0xb5001802u, 3, 0},
};

int cfg_hand(g2_svc svc)
{
    const g2_services &s = G_g2.svc;
    switch (svc) {
    case G2_SVC_GUI: return s.gui_cfg ? s.gui_cfg(&G_g2.cfg) : 0;
    case G2_SVC_RES: return g2_res_init(&G_g2.cfg);
    case G2_SVC_GDA: return s.gda_cfg ? s.gda_cfg(&G_g2.cfg) : 0;
    case G2_SVC_RENDER: return s.render_cfg ? s.render_cfg(&G_g2.cfg) : 0;
    case G2_SVC_ANIM: return s.anim_cfg ? s.anim_cfg(&G_g2.cfg) : 0;
    case G2_SVC_DEMUX: return s.demux_cfg ? s.demux_cfg(&G_g2.cfg) : 0;
    default: return 0;
    }
}

// The framework's lock: the mutex in task context; a handler (which cannot wait) takes none,
// and the serial counter and the pool are then guarded by the CPU lock.
struct impl_lock {
    // Read once, so that lock and unlock agree; g2_impl_cmd also uses it to choose between the
    // task and handler forms of its calls.
    bool task = !abs_sns_ctx();
    impl_lock() { if (task) loc_mtx(G_g2.mutex); }
    ~impl_lock() { if (task) unl_mtx(G_g2.mutex); }
};

int pool_take(UW bytes, void **out, bool task)
{
    // Up to 101 tries with 10 ms between them, so a task waits about one second before giving up.
    // The delay comes after the CPU lock is released, since a task cannot sleep while holding it.
    for (int i = 0; i <= 100; i++) {
        VP p = nullptr;
        if (task) loc_cpu(); else iloc_cpu();
        const ER e = pget_mpl(G_g2.pool, bytes, &p);
        if (task) unl_cpu(); else iunl_cpu();
        if (e == E_OK && p) {
            *out = p;
            return 0;
        }
        if (!task) break;   // a handler cannot wait for room
        if (i < 100) dly_tsk(10);
    }
    log_printf("G_IMPL_ERR get mpl fail !!");
    return -1;
}

int opr(UW cmd, UW p1, UW p2)
{
    UW *out = reinterpret_cast<UW *>(p2);
    switch (cmd & ~G2_CMD_IGNORED_BITS) {
    case G2_OPR_REG_PIPE: {
        const g2_pipe_desc *d = reinterpret_cast<const g2_pipe_desc *>(p1);
        if (!d) return log_printf("G_IMPL_ERR NULL pipeline pointer"), -1;
        if (G_g2.pipes >= G2_PIPELINES) return log_printf("G_IMPL_ERR too many pipeline."), -1;
        const int r = d->init ? d->init() : -1;
        if (r < 0) {
            log_printf("G_IMPL_ERR pipeline init fail");
            if (out) *out = UW(-1);
            return r;
        }
        if (out) *out = G_g2.pipes;
        // Only the pointer is stored, so the descriptor must stay valid. Its index, handed out
        // through p2, is what G2_OPR_CREATE_INST takes as p1. After a failed init this is not
        // reached and the slot stays free.
        G_g2.pipe[G_g2.pipes++] = d;
        return r;
    }
    case G2_OPR_CREATE_INST: {
        if (p1 >= G2_PIPELINES || !G_g2.pipe[p1]) return log_printf("G_IMPL_ERR NULL pipeline pointer"), -1;
        int n = 0;
        while (n < G2_INSTANCES && G_g2.inst[n].used) n++;
        if (n == G2_INSTANCES) return log_printf("G_IMPL_ERR too many pipeline."), -1;
        g2_inst &in = G_g2.inst[n];
        // The slot is marked and its number given out before create runs; if create fails, both
        // are taken back. The caller finds the instance number in out, while the return value is
        // the pipeline's own handle.
        in.used = 1;
        in.pipe = G_g2.pipe[p1];
        if (out) *out = UW(n);
        const int h = in.pipe->create ? in.pipe->create(n, &G_g2.cfg) : -1;
        in.handle = UH(h);
        if (h < 0) {
            in = g2_inst{};
            log_printf("G_IMPL_ERR create pipeline error.");
            if (out) *out = UW(-1);
        }
        return h;
    }
    case G2_OPR_RELEASE_INST: {
        if (p1 >= G2_INSTANCES || !G_g2.inst[p1].used)
            return log_printf("G_IMPL_ERR release non active instance %d", int(p1)), -1;
        g2_inst &in = G_g2.inst[p1];
        const int r = in.pipe->release ? in.pipe->release(in.handle) : -1;
        // A failed release keeps the slot in use, so it can be tried again; a successful one
        // clears it, start-up progress included.
        if (r < 0) {
            log_printf("G_IMPL_ERR release instance fail ");
            return r;
        }
        in = g2_inst{};
        return r;
    }
    default:
        log_printf("G_IMPL_ERR unknown operation serial no %d", int(cmd & 0xff));
        return -1;
    }
}

}  // namespace

// Hands out a table entry behind another type. g2_cmd_words and g2_cmd_is_waited cast it back and
// do not test for null, so a caller must check the result first.
const g2_cmd_info *g2_cmd_lookup(UW cmd)
{
    const UW c = cmd & ~G2_CMD_IGNORED_BITS;
    for (const cmd_def &d : cmd_tbl)
        if (d.code == c) return reinterpret_cast<const g2_cmd_info *>(&d);
    return nullptr;
}
UW g2_cmd_words(const g2_cmd_info *i) { return reinterpret_cast<const cmd_def *>(i)->words; }
bool g2_cmd_is_waited(const g2_cmd_info *i) { return reinterpret_cast<const cmd_def *>(i)->waited != 0; }

// The table is copied and survives g2_impl_init; null removes all services. Init calls their
// settings functions, so a service set later is not told of the settings until one of its words
// changes.
extern "C" void g2_impl_set_services(const g2_services *svc) { G_g2.svc = svc ? *svc : g2_services{}; }

extern "C" const g2_cfg *g2_impl_cfg(void) { return &G_g2.cfg; }

extern "C" int g2_impl_set(UW id, UW value, UW)
{
    // The index is unsigned, so an id below the first wraps to a large number and fails the same
    // range test.
    const UW i = id - G2_CFG_ID_FIRST;
    if (i >= G2_CFG_WORDS || id == G2_CFG_ID_NOT_A_SETTING) return -1;
    // a flush lists at most one rectangle per dirty record, and its list holds 32
    if (id == G2_CFG_ID_DIRTY && value > G2_CFG_DIRTY_MAX) return -1;
    {
        impl_lock l;
        G_g2.cfg.w[i] = value;
    }
    // Runs after the mutex is released, and the new value stays whatever the service answers.
    cfg_hand(cfg_defs[i].svc);
    return 0;
}

extern "C" int g2_impl_get(UW id, UW out, UW)
{
    const UW i = id - G2_CFG_ID_FIRST;
    if (i >= G2_CFG_WORDS || id == G2_CFG_ID_NOT_A_SETTING || id == G2_CFG_ID_DEMUX || !out) return -1;
    *reinterpret_cast<UW *>(out) = G_g2.cfg.w[i];
    return 0;
}

extern "C" int g2_impl_cmd(UW cmd, UW p1, UW p2)
{
    // Before init there is no mutex to take, so this test has to come ahead of the lock.
    if (!G_g2.initialised) return log_printf("G_IMPL_ERR instance %d info is empty", int(G2_P1_INST(p1))), -1;
    impl_lock lock;
    if (G_g2.cfg.w[G2_CFG_ALL_WAITED]) cmd |= G2_CMD_WAITED;
    const UW type = G2_CMD_TYPE(cmd);
    if (type == G2_TYPE_NONE || type > G2_TYPE_DEMUX) {
        log_printf("G_IMPL_ERR unknown cmd type 0x%X", unsigned(cmd & 0xf00));
        return -1;
    }
    if (type == G2_TYPE_G1) {
        log_printf("G_IMPL_ERR g2 dose not support g1 cmd serial no 0x%X", unsigned(cmd & 0xff));
        return -1;
    }
    // Operations run right here under the lock and never reach the queue, so they need no instance
    // in use, table entry or completion wait.
    if (type == G2_TYPE_OPR) return opr(cmd, p1, p2);
    // Handlers skip the check, which runs commands on the spot. A result other than 0 means the
    // command was run or dropped there, so a start-up step that ran also returns -1.
    if (lock.task) {
        const int c = g2_cmd_check(cmd, p1, p2);
        if (c != 0) return c;
    }
    const UW n = G2_P1_INST(p1);
    if (n >= G2_INSTANCES || !G_g2.inst[n].used) {
        log_printf("G_IMPL_ERR instance %d is not used", int(n));
        return -1;
    }
    const g2_cmd_info *info = g2_cmd_lookup(cmd);
    if (!info) {
        log_printf("G_IMPL_ERR unknown cmd call  0x%x", unsigned(cmd));
        return -1;
    }
    if (g2_cmd_is_waited(info)) cmd |= G2_CMD_WAITED;
    const bool waited = (cmd & G2_CMD_WAITED) != 0;
    if (waited && !lock.task) {
        // nothing in a handler may block for the command's completion
        log_printf("G_IMPL_ERR waited cmd 0x%x refused outside a task", unsigned(cmd));
        return -1;
    }
    const UW words = g2_cmd_words(info);
    void *copy = nullptr;
    // The sender of an unwaited command goes on before it has run, so content of several words
    // travels in a pool buffer: 3 words take 12 bytes.
    if (!waited && words >= 2 && words <= 5) {
        if (!p2) return log_printf("G_IMPL_ERR cmd 0x%x without content", unsigned(cmd)), -1;
        if (pool_take(words * 4, &copy, lock.task) != 0) return -1;   // never queue the caller's record
        memcpy(copy, reinterpret_cast<const void *>(p2), words * 4);
        p2 = reinterpret_cast<UW>(copy);
    }
    UW serial;
    if (lock.task) loc_cpu(); else iloc_cpu();
    // Handlers do not take the mutex, so it is the CPU lock that keeps two senders from drawing
    // the same serial.
    G_g2.serial = (G_g2.serial + 1) & G2_SERIAL_MASK;
    serial = G_g2.serial;
    if (lock.task) unl_cpu(); else iunl_cpu();
    const UW q1 = (p1 & 0xffu) | (serial << G2_P1_SERIAL_SHIFT) | (p1 & G2_P1_TARGET_MASK);
    const UW pattern = G2_DONE_BIT + serial;
    g2_inst &in = G_g2.inst[n];
    if (waited && in.pipe->clear) in.pipe->clear(in.handle, pattern);   // no late signal satisfies this wait
    const ID q = G_g2.queue[G2_CHAN_STMGR];
    const int s = lock.task ? mq_snd_msg(q, cmd, q1, p2) : mq_ipsnd_msg(q, cmd, q1, p2);
    if (s != 0) {
        // After a failed post no one else has the buffer's address, so it goes back here; once
        // queued, it is no longer this function's to release.
        if (copy) g2_msg_buf_rel(copy);
        log_printf("G_IMPL_ERR post cmd 0x%x fail", unsigned(cmd));
        return -1;
    }
    if (!waited) return 0;
    G_g2_last_sync = {cmd, q1, p2, pattern};
    // The mutex stays held during the wait, so commands from other tasks line up behind it. A
    // pipeline without a wait function gives -1 although the command has been sent.
    const int w = in.pipe->wait ? in.pipe->wait(in.handle, pattern, G_g2.cfg.w[G2_CFG_TIMEOUT]) : -1;
    return w < 0 ? -1 : 0;
}

extern "C" int g2_msg_buf_get(UW words, void **out)
{
    if (!out || !words) return -1;
    return pool_take(words * 4, out, !abs_sns_ctx());
}

extern "C" int g2_msg_buf_rel(void *buf)
{
    if (!buf) return -1;
    const bool task = !abs_sns_ctx();
    if (task) loc_cpu(); else iloc_cpu();
    const ER e = rel_mpl(G_g2.pool, buf);
    if (task) unl_cpu(); else iunl_cpu();
    return e == E_OK ? 0 : -1;
}

extern "C" int g2_impl_init(void)
{
    if (G_g2.initialised) {
        log_printf("G_IMPL_ERR already initialized");
        return 0;
    }
    // The next line clears the whole state, and the services were set before init, so they are
    // carried across.
    const g2_services keep = G_g2.svc;
    G_g2 = g2_impl_state{};
    G_g2.svc = keep;
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("G_IMPL_ERR create mutex fail");
        return 0;
    }
    G_g2.mutex = ID(m);
    if (g2_buf_get(&G_g2.inst_buf, sizeof(g2_inst) * G2_INSTANCES) != 0 ||
        g2_buf_get(&G_g2.pool_buf, G2_MSG_POOL_SIZE) != 0) {
        log_printf("G_IMPL_ERR %d,%s mem allocate fail", __LINE__, IMPL_PATH);
        return -1;
    }
    G_g2.inst = static_cast<g2_inst *>(G_g2.inst_buf.ptr);
    // The pool lives in the buffer obtained above, so that buffer must stay allocated as long as
    // the pool exists.
    const T_CMPL cp = {0, G2_MSG_POOL_SIZE, G_g2.pool_buf.ptr};
    const ER_ID p = acre_mpl(&cp);
    if (p <= 0) {
        log_printf("G_IMPL_ERR create msg pool fail");
        return 0;
    }
    G_g2.pool = ID(p);
    // Defaults go in before the services are called, as each is given the address of these
    // settings.
    for (int i = 0; i < G2_CFG_WORDS; i++) G_g2.cfg.w[i] = cfg_defs[i].def;
    G_g2.spare[0] = G_g2.spare[1] = -1;
    static constexpr g2_svc start_order[] = {G2_SVC_ANIM, G2_SVC_DEMUX, G2_SVC_GDA, G2_SVC_GUI, G2_SVC_RES, G2_SVC_RENDER};
    for (g2_svc s : start_order) cfg_hand(s);
    if (g2_stmgr_start() != 0) log_printf("G2 state machine create task fail");
    g2_disp_listen();
    // Set last: until here g2_impl_cmd refuses every command, so none can meet a half-built state.
    G_g2.initialised = 1;
    return 0;
}

namespace {
// The component's lock and unlock entries do nothing; g2_impl_set and g2_impl_cmd take the mutex
// themselves.
int zero() { return 0; }
int status(UW) { return 0; }
}  // namespace

const mw_component_ops g2_impl_ops = {
    .init = g2_impl_init,
    .lock = zero,
    .unlock = zero,
    .set = g2_impl_set,
    .get = g2_impl_get,
    .command = g2_impl_cmd,
    .status = status,
};

extern "C" int VQP_graphics_cmd(UW cmd, UW p1, UW p2) { return VQP_role6_cmd(cmd, p1, p2); }
