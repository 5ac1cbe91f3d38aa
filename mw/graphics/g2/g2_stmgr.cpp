// The command handler task "Graphics2 Command Handler", the channel helpers of the buffer pipes,
// and the display listener that follows output changes.
#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <mqueue/mqueue.h>

#include "g2/g2_res.h"
#include "g2_internal.h"

namespace {

// Runs queued commands on a task of their own and gives callers the flag and message helpers to
// work with it. stmgr_task takes a message from the queue, and handle finds the instance, calls
// the service for the command's type and then either signals the waiting sender or releases the
// argument buffer. Display notifications enter the same system as commands, one for each instance
// in use. All of it shares G_g2, whose queue and services must be set before the task handles a
// message.
const char *const chan_name[G2_CHANS] = {"DCHAN", "FCHAN", "STMGR"};
UB stmgr_stack[G2_STMGR_STACK];

// The display middleware's listener command and the offset of the resulting 3D mode in a
// notification ({channel, reason, the channel record}).
constexpr UW DISP_ADD_LISTENER = 0xb700101bu;
constexpr UW DISP_NOTE_3D_MODE = 8 + 656;
constexpr UW DISP_REASON_3D = 2;

int ok(const void *) { return 0; }

// {before vout change, en 2, en 4, after, en 3, en 5, before layer, en 6, en 8, after layer, en 7, en 9, filter}
struct d1_listener {
    int (*before)(const void *);
    UW en2, en4;
    int (*after)(const void *);
    UW en3, en5;
    int (*layer_before)(const void *);
    UW en6, en8;
    int (*layer_after)(const void *);
    UW en7, en9;
    UW filter;
};
// The structure is passed by address to the display middleware, so its layout is fixed at 13 words
// with 4-byte pointers.
static_assert(sizeof(d1_listener) == 13 * 4);
const d1_listener listener = {ok, 1, 0, g2_disp_notify, 1, 0, ok, 0, 0, g2_disp_notify, 0, 0, 1};

void select_ctx(int inst)
{
    if (G_g2.svc.gui_select) G_g2.svc.gui_select(inst);
    if (G_g2.svc.gda_select) G_g2.svc.gda_select(inst);
    // A negative instance selects the default resource context; the GUI and GDA services get the
    // same negative number.
    if (inst < 0) g2_res_default_ctx();
    else g2_res_select_ctx(inst);
}

void handle(UW cmd, UW p1, UW p2)
{
    const UW inst = G2_P1_INST(p1);
    if (inst >= G2_INSTANCES) {
        log_printf("g2_stmgr_handler: illegal instance id 0x%X", unsigned(inst));
        return;
    }
    const g2_inst &in = G_g2.inst[inst];
    // Keeps the mode, serial and target bits and puts the pipe's own handle in the low four bits,
    // so what runs below sees the handle and not the instance number.
    p1 = (p1 & (G2_P1_MODE_MASK | G2_P1_SERIAL_MASK | G2_P1_TARGET_MASK)) | (in.handle & 0xfu);
    const bool waited = (cmd & G2_CMD_WAITED) != 0;
    UW words = 0;
    // The word count is needed only for commands nobody waits for, where it decides below whether
    // p2 is a pool buffer to give back.
    if (!waited) {
        const g2_cmd_info *i = g2_cmd_lookup(cmd);
        if (i) words = g2_cmd_words(i);
        else log_printf("G_IMPL_ERR unknown cmd content 0x%X", unsigned(cmd));
    }
    const g2_services &s = G_g2.svc;
    switch (G2_CMD_TYPE(cmd)) {
    case G2_TYPE_GUI:
        // The pipe's commands work on the selected contexts, so they run through g2_exec_in_ctx,
        // as animator commands do; the other types are called directly.
        if (in.pipe) g2_exec_in_ctx(int(inst), in.pipe->exec, cmd, p1, p2);
        break;
    case G2_TYPE_GDA: s.gda_cmd ? s.gda_cmd(cmd, p1, p2) : g2_not_built("GDA", cmd); break;
    case G2_TYPE_RENDER: s.render_cmd ? s.render_cmd(cmd, p1, p2) : g2_not_built("render", cmd); break;
    case G2_TYPE_RES: g2_resflw_fun_cmd(cmd, p1, p2); break;
    case G2_TYPE_ANIM:
        if (s.anim_cmd) g2_exec_in_ctx(int(inst), s.anim_cmd, cmd, p1, p2);
        else g2_not_built("animator", cmd);
        break;
    case G2_TYPE_DEMUX: s.demux_cmd ? s.demux_cmd(cmd, p1, p2) : g2_not_built("demux", cmd); break;
    default: log_printf("g2_stmgr_handler: unknown function type 0x%X", unsigned(G2_CMD_TYPE(cmd))); break;
    }
    // Both steps must come after the command has run. A waiting sender may reuse its arguments
    // once signalled, and the bit is G2_DONE_BIT plus the serial, so serial 3 sets the third bit
    // above it. Without a waiter, a command of 2 to 5 words has its buffer released here.
    if (waited) {
        if (in.pipe && in.pipe->signal) in.pipe->signal(in.handle, G2_DONE_BIT + ((p1 & G2_P1_SERIAL_MASK) >> G2_P1_SERIAL_SHIFT));
    } else if (words >= 2 && words <= 5) {
        g2_msg_buf_rel(reinterpret_cast<void *>(p2));
    }
}

void stmgr_task(VP_INT)
{
    // In ITRON a smaller number is a higher priority, so the task starts at 60 and then steps down
    // to 78.
    chg_pri(TSK_SELF, G2_STMGR_PRI);
    log_printf("G2 Command Handler, mbx_id = %d", int(G_g2.queue[G2_CHAN_STMGR]));
    G_g2.running = 1;
    for (;;) {
        UW cmd = 0, p1 = 0, p2 = 0;
        if (mq_rcv_msg(G_g2.queue[G2_CHAN_STMGR], &cmd, &p1, &p2) != 0) {
            // The loop ends only when a receive fails while running is 0; clearing running alone
            // doesn't wake a waiting task.
            if (!G_g2.running) break;
            continue;
        }
        handle(cmd, p1, p2);
    }
    ext_tsk();
}

}  // namespace

int g2_not_built(const char *what, UW cmd)
{
    log_printf_color(COLOR_RED, "G2: no %s service for cmd 0x%x", what, unsigned(cmd));
    return -1;
}

int g2_exec_in_ctx(int inst, int (*fn)(UW, UW, UW), UW cmd, UW p1, UW p2)
{
    if (!fn) return -1;
    // The default contexts are selected again whatever fn returns. Calls must not be nested, as
    // the inner one would leave the outer one in the default contexts.
    select_ctx(inst);
    const int r = fn(cmd, p1, p2);
    select_ctx(-1);
    return r;
}

int g2_stmgr_start(void)
{
    const ER_ID q = mq_cre(G2_STMGR_QUEUE);
    if (q <= 0) return -1;
    G_g2.queue[G2_CHAN_STMGR] = ID(q);
    const T_CFLG cf = {TA_TFIFO | TA_WMUL, 0};
    const ER_ID f = acre_flg(&cf);
    if (f <= 0) return -1;
    G_g2.flag[G2_CHAN_STMGR] = ID(f);
    memset(stmgr_stack, 0, sizeof stmgr_stack);
    // TA_ACT starts the task at once, so the queue and flag are stored first and the stack is
    // cleared before this point. The task may already run before G_g2.task is set.
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(stmgr_task), G2_STMGR_PRI_CREATED,
                       sizeof stmgr_stack, stmgr_stack};
    const ER_ID t = acre_tsk(&ct);
    if (t <= 0) return -1;
    G_g2.task = ID(t);
    task_name_set(G_g2.task, "Graphics2 Command Handler");
    return 0;
}

void g2_disp_listen(void)
{
    VQP_display_cmd(DISP_ADD_LISTENER, reinterpret_cast<UW>(&listener), 0);
}

extern "C" int g2_disp_notify(const void *note)
{
    if (!note) return 0;
    const UB *n = static_cast<const UB *>(note);
    UW chan, reason, mode;
    // Copied bytewise, so the notification needs no particular alignment, but it must be at least
    // 668 bytes long, as the mode is read before the reason is checked.
    memcpy(&chan, n, 4);
    memcpy(&reason, n + 4, 4);
    memcpy(&mode, n + DISP_NOTE_3D_MODE, 4);
    if (reason != DISP_REASON_3D) return 0;
    for (UW i = 0; i < G2_INSTANCES; i++) {
        if (!G_g2.inst || !G_g2.inst[i].used) continue;
        UW words[2] = {chan, mode};
        g2_impl_cmd(G2_GUI_3D_NOTICE, i, reinterpret_cast<UW>(words));   // waited: read in place
    }
    return 0;
}

extern "C" void g2_set_chan_ids(int chan, ID flag, ID queue)
{
    if (chan < 0 || chan >= G2_CHANS) return;
    G_g2.flag[chan] = flag;
    G_g2.queue[chan] = queue;
}

extern "C" int g2_snd_msg(int chan, UW id, UW p1, UW p2)
{
    if (chan < 0 || chan >= G2_CHANS) return -1;
    // Interrupt handlers must not block, so outside task context the ipsnd variant is used.
    return abs_sns_ctx() ? mq_ipsnd_msg(G_g2.queue[chan], id, p1, p2) : mq_snd_msg(G_g2.queue[chan], id, p1, p2);
}

extern "C" int g2_set_flg(int chan, UW pattern)
{
    if (chan < 0 || chan >= G2_CHANS) return -1;
    return (abs_sns_ctx() ? iset_flg(G_g2.flag[chan], pattern) : set_flg(G_g2.flag[chan], pattern)) == E_OK ? 0 : -1;
}

extern "C" int g2_clr_flg(int chan, UW pattern)
{
    if (chan < 0 || chan >= G2_CHANS) return -1;
    // clr_flg keeps the bits set in its argument, hence the inversion: clearing 0x4 passes
    // 0xFFFFFFFB.
    return clr_flg(G_g2.flag[chan], ~pattern) == E_OK ? 0 : -1;
}

extern "C" int g2_wait_flg(int chan, UW pattern, UW timeout_ms, int clear)
{
    if (chan < 0 || chan >= G2_CHANS) return -1;
    FLGPTN got = 0;
    // Every bit of the pattern must be set. In ITRON a timeout of 0 polls, and 0xFFFFFFFF becomes
    // -1, which waits forever.
    const ER e = twai_flg(G_g2.flag[chan], pattern, TWF_ANDW, &got, TMO(timeout_ms));
    if (e == E_OK) {
        // Only the awaited bits are cleared, and only after success, so a timeout leaves the flag
        // untouched.
        if (clear == 1) clr_flg(G_g2.flag[chan], ~pattern);
        return 0;
    }
    if (e == E_TMOUT)
        log_printf("G_IMPL_ERR wait_flg: %s wait %s in %d ms timeout!", chan_name[chan],
                   (pattern & G2_FLG_SWC_DBUF_COMPLETE) ? "G2_FLG_SWC_DBUF_COMPLETE" : "G2_FLG_SWC_DBUF_COPY_DONE",
                   int(timeout_ms));
    else
        log_printf("G_IMPL_ERR wait_flg: failed. ErrorCode %d (flgid %d flgptn 0x%x)", int(e), int(G_g2.flag[chan]),
                   unsigned(pattern));
    return -1;
}
