// The player core: the pipe-type registry, pipes, transitions, the ticket turnstile of waiting
// flow-control callers, and the "Player FLOW CTRL Manager" and "Player DeMux Manager" tasks.
#include <cstring>

#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "dsp/iav_audio.h"
#include "mqueue/mqueue.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_snapshot.h"
#include "player/plyr_test_cmd.h"

// Creates pipes from registered operation tables and routes player commands either straight into a
// pipe's table, in the caller's task, or through a queue to a manager task. mw_plyr_func is the
// entry: function codes are called at once, while transitions and the remaining flow-control codes
// are queued for stmgr_task; dmgr_task serves its own queue of demux messages. Both tasks find
// their target through G_player, which maps a pipe id to a type number and that number to a table.
// mw_player_init has to run first, then types are registered, then pipes are created from them.
plyr_op_record G_plyr_op;
plyr_task_record G_plyr_stmgr, G_plyr_dmgr;
ID G_plyr_dmgr_queue_id;

namespace {

constexpr UW QUEUE_CAPACITY = 128;
// One ticket per bit of the turnstile's flag pattern, numbered 0 to 31 and then 0 again. No more
// than 32 callers may be waiting at once, or two of them would share a bit.
constexpr int TICKETS = 32;

alignas(8) UB msg_pool_area[PLYR_MSG_POOL_SIZE];
UW stmgr_stack[10240 / 4];
UW dmgr_stack[12288 / 4];

// The pipe state a transit code must reach.
int transit_target(UW code)
{
    switch (code) {
    case PLYR_TRANSIT_IDLE: return 0;
    case PLYR_TRANSIT_2: return 2;
    case PLYR_TRANSIT_PLAY: case PLYR_TRANSIT_PLAY_3: case PLYR_TRANSIT_PLAY_4: return 1;
    default: return 0;
    }
}

bool valid_pipe(int pipe_id) { return pipe_id >= 0 && pipe_id < PLYR_PIPE_SLOTS; }

// The type index of a pipe id, or -1 for a free or out-of-range pipe id.
int type_of(int pipe_id) { return valid_pipe(pipe_id) ? G_player.pipe_types[pipe_id] : -1; }

// Two lookups, pipe id to type and type to table. The result is nullptr for a bad id, a free pipe
// or an unregistered type, so callers can test just the pointer.
const plyr_pipe_ops *ops_of(int pipe_id)
{
    const int t = type_of(pipe_id);
    return t >= 0 && t < PLYR_PIPE_SLOTS ? G_player.mw_plyr_pipe[t] : nullptr;
}

// The slot index returned is the type number that mw_plyr_create expects later.
int register_type(const plyr_pipe_ops *ops, int *out)
{
    if (ops == nullptr) return -1;
    int slot = 0;
    while (slot < PLYR_PIPE_SLOTS && G_player.mw_plyr_pipe[slot] != nullptr) slot++;
    if (slot < PLYR_PIPE_SLOTS) G_player.mw_plyr_pipe[slot] = ops;
    if (out) *out = slot;
    return slot;
}

// Runs the handler in the caller's own task, without the queue or a lock. A pipe that is absent or
// has no func gives -1, which callers comparing with state 0 therefore see as not idle.
int pipe_func(UW code, int pipe_id, UW param)
{
    if (type_of(pipe_id) < 0) {
        log_printf("mw_plyr_set(): type is -1");
        return -1;
    }
    const plyr_pipe_ops *ops = ops_of(pipe_id);
    if (ops == nullptr || ops->func == nullptr) {
        log_printf("mw_plyr_func(): target func is NULL");
        return -1;
    }
    return ops->func(code, param, G_player.pipe_handles[pipe_id]);
}

int flow_control(UW code, UW pipe_id, UW param)
{
    const bool wait = (code & PLYR_CODE_WAIT) != 0;
    // The manager drops a command for a pipe that is not there: a caller waiting for it would
    // wait for ever, so a waited-for command is refused here.
    if (wait && type_of(int(pipe_id)) < 0) {
        log_printf("plyr id %d pipe_type is -1", int(pipe_id));
        return -1;
    }
    int ticket = 0;
    // The ticket is drawn before the message is sent. For example, the first waiting caller gets
    // ticket 0 and leaves 1 for the next; after ticket 31 the count returns to 0.
    if (wait) {
        ticket = G_plyr_op.ticket;
        G_plyr_op.ticket = (G_plyr_op.ticket + 1) % TICKETS;
    }
    const int r = mq_snd_msg(G_plyr_stmgr.queue_id, code, pipe_id, param);
    if (wait) {
        FLGPTN got = 0;
        const FLGPTN mine = FLGPTN(1) << ticket;
        // All waiting callers share the single flag PLYR_FLG_FCTL_DONE, so only the one whose bit
        // is set may go on to wait for it. Ticket 0 waits for bit 0, clears it, waits for its
        // command to finish, then moves serving to 1 and sets bit 1, which lets ticket 1 through.
        // Leaving out that last step would block every later waiter.
        wai_flg(G_plyr_op.turnstile_id, mine, TWF_ANDW, &got);
        clr_flg(G_plyr_op.turnstile_id, mine);
        plyr_flag_wait(PLYR_FLG_FCTL_DONE);
        G_plyr_op.serving = (G_plyr_op.serving + 1) % TICKETS;
        set_flg(G_plyr_op.turnstile_id, FLGPTN(1) << G_plyr_op.serving);
    }
    return r;
}

void stmgr_task(VP_INT)
{
    chg_pri(TSK_SELF, PLYR_STMGR_PRI);
    for (;;) {
        UW id = 0, p1 = 0, p2 = 0;
        if (mq_rcv_msg(G_plyr_stmgr.queue_id, &id, &p1, &p2) != 0) continue;
        const int pipe = int(p1);
        const plyr_pipe_ops *ops = ops_of(pipe);
        if (type_of(pipe) < 0) {
            log_printf("plyr id %d pipe_type is -1", pipe);
            continue;
        }
        if (ops && ops->fctl) ops->fctl(id, p2, G_player.pipe_handles[pipe]);
        // A negative p2 means the sender is blocked in mw_plyr_transit, so the flag is raised only
        // then. Transitions do not touch the flow-control flags.
        if (id & PLYR_CODE_TRANSIT) {
            if (W(p2) < 0) plyr_flag_set(PLYR_FLG_TRANSIT_DONE);
        } else {
            // The waiting caller is released before the manager itself blocks for
            // PLYR_FLG_RESULT_TAKEN. Until that flag comes, no further message is received, so a
            // later command cannot run in between.
            if (id & PLYR_CODE_WAIT) plyr_flag_set(PLYR_FLG_FCTL_DONE);
            if (id & PLYR_CODE_HOLD) plyr_flag_wait(PLYR_FLG_RESULT_TAKEN);
        }
    }
}

void dmgr_task(VP_INT)
{
    chg_pri(TSK_SELF, PLYR_DMGR_PRI);
    log_printf("Player DeMux manager ready");
    plyr_flag_set(PLYR_FLG_DEMUX_LOCK);
    G_plyr_dmgr.ready = 1;
    for (;;) {
        UW id = 0, p1 = 0, p2 = 0;
        if (mq_rcv_msg(G_plyr_dmgr.queue_id, &id, &p1, &p2) != 0) continue;
        // Ids with both top bits set are addressed to the one pipe in p1. Other ids carry no pipe
        // id: an id such as 0x40000003 goes to every typed pipe, with p1 passed on as the
        // parameter.
        if ((id & 0xc0000000u) == 0xc0000000u && id != PLYR_DMX_ALL_PIPES) {
            const int pipe = int(p1);
            if (type_of(pipe) < 0) {
                log_printf("plyr id %d pipe_type is -1", pipe);
                continue;
            }
            const plyr_pipe_ops *ops = ops_of(pipe);
            if (ops == nullptr)
                log_printf("plyr_dmgr(): target pipe type is NULL");
            else if (ops->demux)
                ops->demux(id, p2, G_player.pipe_handles[pipe]);
        } else {
            // Decode events of the DSP and the all-pipes message reach every typed pipe.
            const UW param = id == PLYR_DMX_ALL_PIPES ? 0 : p1;
            for (int i = 0; i < PLYR_PIPE_SLOTS; i++) {
                const plyr_pipe_ops *ops = ops_of(i);
                if (type_of(i) >= 0 && ops && ops->demux) ops->demux(id, param, G_player.pipe_handles[i]);
            }
        }
        // Tested after the dispatch, so the handlers are given the quit message before the task
        // ends.
        if (id == PLYR_DMX_QUIT) break;
    }
    ext_tsk();
}

// Shared start-up of both managers: clears the stack and record, makes the queue, then the task.
// Returns -1 after logging the message that belongs to the step that failed.
int start_task(plyr_task_record *rec, void (*fn)(VP_INT), PRI pri, void *stack, UW stack_size, const char *name,
               const char *queue_msg, const char *task_msg)
{
    std::memset(stack, 0, stack_size);
    rec->ready = 0;
    rec->task_id = 0;
    const ER_ID q = mq_cre(QUEUE_CAPACITY);
    if (q <= 0) {
        log_printf("%s", queue_msg);
        return -1;
    }
    // Stored before the task is created: TA_ACT makes the task ready at once, so it may be reading
    // this queue before acre_tsk returns. For the same reason ready is cleared at the top and not
    // here.
    rec->queue_id = UH(q);
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(fn), pri, stack_size, stack};
    const ER_ID t = acre_tsk(&ct);
    if (t <= 0) {
        log_printf("%s", task_msg);
        return -1;
    }
    rec->task_id = UH(t);
    task_name_set(t, name);
    return 0;
}

int plyr_stmgr_init()
{
    if (start_task(&G_plyr_stmgr, stmgr_task, PLYR_STMGR_PRI_CREATED, stmgr_stack, sizeof stmgr_stack,
                   "Player FLOW CTRL Manager", "plyr_stmgr_init: can't create mutex",
                   "plyr_stmgr_init: can't get task id") != 0)
        return -1;
    log_printf("Player state transition manager ready");
    G_plyr_stmgr.ready = 1;
    return 0;
}

// Unlike the flow-control manager, whose ready mark is set by its init, this task sets its own
// once it is running. A return of 0 therefore does not yet mean that ready is 1.
int plyr_dmgr_init()
{
    const int r = start_task(&G_plyr_dmgr, dmgr_task, PLYR_DMGR_PRI_CREATED, dmgr_stack, sizeof dmgr_stack,
                             "Player DeMux Manager", "plyr_dmgr_init: can't get mbx id",
                             "plyr_dmgr_init: can't get task id");
    G_plyr_dmgr_queue_id = G_plyr_dmgr.queue_id;
    return r;
}

// The record's word 1 is the pipe id and word 2 the parameter for the handler. Its address arrives
// as a UW, so the record must lie where 32 bits can reach it.
int set_get(bool set, UW id, UW rec_addr)
{
    const UW *rec = reinterpret_cast<const UW *>(uintptr_t(rec_addr));
    if (rec == nullptr) return -1;
    // Held across the handler as well as the lookup, so set and get calls run one at a time over
    // all pipes.
    loc_mtx(G_player.mutex_id);
    const int pipe = int(rec[1]);
    int r = -1;
    const plyr_pipe_ops *ops = ops_of(pipe);
    if (type_of(pipe) < 0)
        log_printf("mw_plyr_set(): type is -1");
    else if (ops == nullptr || (set ? ops->set : ops->get) == nullptr)
        log_printf(set ? "mw_plyr_set(): target set function is NULL" : "mw_plyr_set(): target get function is NULL");
    else
        r = (set ? ops->set : ops->get)(id, rec[2], G_player.pipe_handles[pipe]);
    unl_mtx(G_player.mutex_id);
    return r;
}

// The component's lock and unlock entries have nothing to do, because set_get takes the mutex
// itself.
int zero_op() { return 0; }
int no_status(UW) { return -1; }
int player_set(UW id, UW rec, UW) { return set_get(true, id, rec); }
int player_get(UW id, UW rec, UW) { return set_get(false, id, rec); }

}  // namespace

int mw_plyr_create(int type, int *out)
{
    const plyr_pipe_ops *ops = type >= 0 && type < PLYR_PIPE_SLOTS ? G_player.mw_plyr_pipe[type] : nullptr;
    if (ops == nullptr) {
        log_printf("mw_plyr_create(): pipe type not registered.");
        return -1;
    }
    int pipe = 0;
    while (pipe < PLYR_PIPE_SLOTS && G_player.pipe_types[pipe] != -1) pipe++;
    if (pipe == PLYR_PIPE_SLOTS) return -1;
    // Claimed before the type's create runs, so the pipe id already resolves to its type during
    // that call; a failed create gives the slot back as -1.
    G_player.pipe_types[pipe] = type;
    const int h = ops->create ? ops->create(pipe) : -1;
    if (h < 0) {
        log_printf("mw_plyr_create(): can not create pipe");
        G_player.pipe_types[pipe] = -1;
        return -1;
    }
    G_player.pipe_handles[pipe] = h;
    const int e = ops->enable ? ops->enable(h) : 0;
    if (e < 0) {
        log_printf("mw_plyr_create(): cannot enable pipe");
        return e;
    }
    if (out) *out = pipe;
    return pipe;
}

int mw_plyr_release(int pipe_id)
{
    const plyr_pipe_ops *ops = ops_of(pipe_id);
    if (ops == nullptr) {
        log_printf("mw_plyr_release(): target has already been released before");
        return -1;
    }
    // Only state 0 passes. A type without a func answers -1 and so cannot be released either.
    if (pipe_func(PLYR_FUNC_PIPE_STATE, pipe_id, 0) != 0) {
        log_printf("mw_plyr_release(): target does not IDLE, cannot release.");
        return -1;
    }
    const int r = ops->disable ? ops->disable(G_player.pipe_handles[pipe_id]) : 0;
    if (r < 0) log_printf("mw_plyr_release(): cannot pipe->disable().");
    // The pipe's object is gone: its id is free for the next create.
    else G_player.pipe_types[pipe_id] = -1;
    return r;
}

// A param of 0 or more returns 0 as soon as the message is posted, which says nothing about the
// outcome. A negative one waits and then compares the pipe's state with the code's target. For
// example, 0x80000 alone does not wait, but 0x80080000 has the sign bit set and does.
int mw_plyr_transit(UW code, int pipe_id, int param)
{
    // The manager drops messages for a free pipe without raising PLYR_FLG_TRANSIT_DONE, so a
    // waiting caller would never wake if this were let through.
    if (ops_of(pipe_id) == nullptr) {
        log_printf("mw_plyr_transit(): G_player.mw_plyr_pipe target is NULL");
        return -1;
    }
    mq_snd_msg(G_plyr_stmgr.queue_id, code, UW(pipe_id), UW(param));
    if (param >= 0) return 0;
    plyr_flag_wait(PLYR_FLG_TRANSIT_DONE);
    return VQP_player_cmd(PLYR_FUNC_PIPE_STATE, UW(pipe_id), 0) == transit_target(code) ? 0 : -1;
}

namespace {
UW audio_dec_chan_1;   // the channel + 1; 0 until one is made (the globals start zeroed)
}  // namespace

// Makes the channel on first use and returns the same one afterwards. Channel 0 is kept as 1 and
// so differs from "none yet"; after a failure the variable stays 0 and the next call tries again.
int plyr_audio_dec_channel(void)
{
    if (audio_dec_chan_1 == 0) {
        const int ch = create_audio_decode_channel();
        if (ch < 0) return -1;
        audio_dec_chan_1 = UW(ch) + 1;
    }
    return int(audio_dec_chan_1) - 1;
}

int mw_plyr_func(UW code, UW p1, UW p2)
{
    switch (code) {
    case PLYR_CMD_CREATE: return mw_plyr_create(int(p1), reinterpret_cast<int *>(uintptr_t(p2)));
    case PLYR_CMD_RELEASE: return mw_plyr_release(int(p1));
    case PLYR_CMD_REGISTER_TYPE:
        return register_type(reinterpret_cast<const plyr_pipe_ops *>(uintptr_t(p1)), reinterpret_cast<int *>(uintptr_t(p2)));
    case PLYR_CMD_POOL_BLOCK: return mw_plyr_mpl_hdlr(p1, reinterpret_cast<void **>(uintptr_t(p2)));
    case PLYR_CMD_RESET_DEF_IMG:
        if (p1 == 0) return plyr_reset_def_img_all();
        log_printf_color(COLOR_RED, "Not support for defaut image seamless");
        return 0;
    case PLYR_CMD_CREATE_AUDIO_DEC:
        plyr_audio_dec_channel();
        return 0;
    default: break;
    }
    // The named commands above are matched by their whole code first; only what is left is sorted
    // by its bits, with the transition bit taking precedence over the function bit.
    if (code & PLYR_CODE_TRANSIT) return mw_plyr_transit(code, int(p1), int(p2));
    if (code & PLYR_CODE_FUNC) return pipe_func(code, int(p1), p2);
    return flow_control(code, p1, p2);
}

int plyr_reset_def_img_all(void)
{
    // The table test has to come first: for a free pipe pipe_func returns -1, which would
    // otherwise count as a pipe that is not idle.
    for (int i = 0; i < PLYR_PIPE_SLOTS; i++)
        if (ops_of(i) != nullptr && pipe_func(PLYR_FUNC_PIPE_STATE, i, 0) != 0)
            pipe_func(PLYR_FUNC_SHOW_BG, i, 0);
    return 0;
}

int mw_player_init(void)
{
    if (G_player.initialised) {
        log_printf("mw_player_init: Already initialized");
        return 0;
    }
    // This also empties the type registry, so types must be registered after the init. The check
    // above keeps a repeated call from wiping pipes in use.
    std::memset(&G_player, 0, sizeof G_player);
    std::memset(&G_plyr_op, 0, sizeof G_plyr_op);
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID m1 = acre_mtx(&cm), m2 = m1 > 0 ? acre_mtx(&cm) : m1;
    if (m1 <= 0 || m2 <= 0) {
        log_printf("mw_player_init: can't create mutex");
        return -1;
    }
    G_player.mutex_id = UH(m1);
    G_plyr_op.op_mutex_id = UH(m2);
    // TA_WMUL allows several tasks to wait on one flag, as the turnstile's ticket holders do, each
    // for its own bit.
    const T_CFLG cf = {TA_TFIFO | TA_WMUL, 0};
    const ER_ID f1 = acre_flg(&cf), f2 = f1 > 0 ? acre_flg(&cf) : f1;
    if (f1 <= 0 || f2 <= 0) {
        log_printf("mw_player_init: can't create event flag");
        return -1;
    }
    G_player.flag_id = UH(f1);
    G_plyr_op.turnstile_id = UH(f2);
    // Opens the turnstile for ticket 0, matching the zeroed ticket and serving counts. Without it
    // the first waiting caller would block for good.
    set_flg(f2, 1);
    T_CMPL cp{};
    cp.mplatr = TA_TFIFO;
    cp.mplsz = sizeof msg_pool_area;
    cp.mpl = msg_pool_area;
    const ER_ID p = acre_mpl(&cp);
    if (p <= 0) {
        log_printf("mw_player_init: can't create msg memory pool");
        return -1;
    }
    G_player.mpl_id = UH(p);
    G_plyr_op.mpl_id = UH(p);
    plyr_stmgr_init();
    plyr_dmgr_init();
    plyr_init_cc_table();
    VQP_display_cmd(D1_CMD_LISTENER_ADD, UW(uintptr_t(&plyr_disp_listener)), 0);
    plyr_test_cmd_register();
    plyr_snapshot_register();
    G_player.initialised = 1;
    // Zero is a valid type number, so the cleared table would read as full: mw_plyr_create looks
    // for -1 and would find no free pipe.
    for (W &t : G_player.pipe_types) t = -1;
    return 0;
}

const mw_component_ops mw_player_ops = {
    .init = mw_player_init,
    .lock = zero_op,
    .unlock = zero_op,
    .set = player_set,
    .get = player_get,
    .command = mw_plyr_func,
    .status = no_status,
};
