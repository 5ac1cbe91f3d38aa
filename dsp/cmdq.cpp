// The DSP command queues (see cmdq.h): the rings of the group and the temporary buffer, the
// command area, the default lists, finalising and the mode-change bookkeeping.
#include "dsp/cmdq.h"

#include <string.h>

#include <core/heap.h>
#include <core/print.h>

#include "dsp/drvmsg.h"
#include "dsp/dsp_state.h"
#include "dsp_lock.h"

namespace {

// A byte ring of 31 command slots. wr and rd are the offsets of the last byte written and read,
// so both start at size - 1 and the first command lands at offset 0; as the ring holds a whole
// number of slots, a slot never crosses its end.
struct cmd_ring {
    UW wr;
    UW rd;
    UB data[DSP_CMDQ_RING_SIZE];
    UW size;
    // wr and rd are equal both when the ring is empty and when all 31 slots are filled, so only
    // count tells the two apart.
    UW count;
    UW max;
};

// Holds commands that cannot go into the area yet, because it is full or the type is held, until
// copy_tmp_to_cmd_area moves them over in the order they were posted.
struct tmp_buf {
    cmd_ring r;
    UW area;   // ARM address of this type's command area
};

// A group collects the commands of one task so that they reach the area together or not at all.
// Its state goes from unused to open, closed and copied, and from copied back to open; a closed
// group that still waits for its copy blocks the next begin.
struct tg_buf {
    H owner;
    cmd_ring r;
    UB state;
};

struct type_ctrl {
    UB ready;
    UB switching;   // from a mode-switch post until the area is reset for the new mode
    UB held;        // task-level posts must not write into the area
    UB pad[13];
};
// Three flag bytes and 13 of padding make 16.
static_assert(sizeof(type_ctrl) == 16, "type control block");

// Both pointers lead into the list's own memory. The count lives there and not in a driver
// variable, and wr moves on by one command with each post.
struct def_list {
    UB *wr;
    UB *count;
};

struct def_ctrl {
    UB *buf;
    def_list list[2];   // default, extended
    UW limit;
    ID owner;
};

struct queue_state {
    UB timer_final;
    // What the VDSP service must do once the open group has reached the area. It is noted while
    // commands are posted, then taken and cleared by the copy.
    UB pending_action;
    // Runs 0, 1, 2, 3 and back to 0. Posting a switch command sets 1, finalising that batch sets
    // 2, the next group copy empties the area and sets 3, and the finalise after that starts the
    // new sequence and returns to 0.
    UB mode_change_state;
    UW type_sel;
    type_ctrl *ctrl;
    tmp_buf *tmp;
    tg_buf *tg;
};

struct msg_queue {
    UW slot;
    UW total;
    UW count;
    UW rd;
    UW base;
    // The address of the ring's last byte, not one past it; dsp_msg_queue_advance depends on this.
    UW end;
};

struct cmd_hook {
    dsp_cmd_hook_fn fn;
    void *arg;
};

queue_state q;
// 1 means a finalised batch is out. In the normal state finalising then leaves the sequence number
// alone, until dsp_cmd_state_set puts another value here.
UB cmd_state = 2;
UW timer_period = 4;
def_ctrl def;
msg_queue msgq;
cmd_hook hooks[DSP_CMD_HOOKS];
// Null until a service is registered, so users test it, and often the single hook as well, before
// a call.
const dsp_vdsp_hooks *vdsp;

UW code_of(const dsp_cmd *c) { return dsp_rd32(c->b) & DSP_CMD_CODE_MASK; }
// The area helpers work on the first entry's area and take no type. They read the address without
// checking it, so buffers_ok() or an equal test has to come first.
UB *area_ptr() { return reinterpret_cast<UB *>(uintptr_t(q.tmp->area)); }
UW area_num() { return dsp_rd32(area_ptr() + DSP_CMD_AREA_NUM_CMDS); }
void area_set_num(UW n) { dsp_wr32(area_ptr() + DSP_CMD_AREA_NUM_CMDS, n); }
UW area_seq() { return dsp_rd32(area_ptr() + DSP_CMD_AREA_SEQ); }
void area_set_seq(UW s) { dsp_wr32(area_ptr() + DSP_CMD_AREA_SEQ, s); }

bool cmd_ready() { return dsp_state_test(DSP_STATE_CMD_READY) != 0; }

bool buffers_ok()
{
    if (dsp_arm_addr_valid(q.tmp->area)) return true;
    iav_drvmsg_printf(IAV_ERR, "Command buffer not ready!");
    return false;
}

void offer_hooks(int type, const dsp_cmd *c, UW n)
{
    for (const cmd_hook &h : hooks)
        if (h.fn) h.fn(type, c, n, h.arg);
}

void ring_reset(cmd_ring &r)
{
    r.size = DSP_CMDQ_RING_SIZE;
    r.wr = r.rd = r.size - 1;
    r.count = 0;
    r.max = DSP_CMDQ_MAX;
}

// Does not test for a full ring; callers compare count with DSP_CMDQ_MAX first. With a slot of S
// bytes, the first put starts from wr = 31S - 1, so next wraps to 0, the command fills bytes 0 to
// S - 1 and wr ends at S - 1.
void ring_put(cmd_ring &r, const dsp_cmd *c)
{
    r.count++;
    UW next = r.wr + 1;
    if (next == r.size) next = 0;
    const UW first = r.size - next < DSP_CMD_SIZE ? r.size - next : DSP_CMD_SIZE;
    memcpy(r.data + next, c->b, first);
    // Copies nothing as long as the ring holds whole slots, because `first` is then the full
    // command size.
    memcpy(r.data, c->b + first, DSP_CMD_SIZE - first);
    r.wr += DSP_CMD_SIZE;
    if (r.wr >= r.size) r.wr -= r.size;
}

// The oldest command of the ring, which is taken out of it.
void ring_take(cmd_ring &r, UB *dst)
{
    // rd names the last byte already read, so the oldest command begins one byte further on. The
    // ring must not be empty: count is unsigned and would wrap below zero.
    UW from = r.rd + 1;
    if (from == r.size) from = 0;
    const UW first = r.size - from < DSP_CMD_SIZE ? r.size - from : DSP_CMD_SIZE;
    memcpy(dst, r.data + from, first);
    memcpy(dst + first, r.data, DSP_CMD_SIZE - first);
    r.rd += DSP_CMD_SIZE;
    if (r.rd >= r.size) r.rd -= r.size;
    r.count--;
}

// Appends n commands to the area; the caller has made sure they fit.
void area_append(const dsp_cmd *c, UW n)
{
    // Hooks see the commands before they are in the area. A command that waited in the temporary
    // buffer is offered a second time here, then with type 0.
    offer_hooks(0, c, n);
    const UW num = area_num();
    memcpy(area_ptr() + DSP_CMD_AREA_CMDS + num * DSP_CMD_SIZE, c->b, n * DSP_CMD_SIZE);
    // The count is raised after the copy, so it does not cover a slot that has yet to be filled.
    area_set_num(num + n);
}

// Moves the ring's oldest command into the area; its code.
UW area_take_from(cmd_ring &r)
{
    dsp_cmd c;
    ring_take(r, c.b);
    area_append(&c, 1);
    return code_of(&c);
}

// A full buffer refuses the new command with -1 and keeps the older ones. Success gives
// DSP_POST_TMP, which lets the caller tell a parked command from one already in the area.
int tmp_put(int type, const dsp_cmd *c)
{
    cmd_ring &r = q.tmp->r;
    if (r.count >= DSP_CMDQ_MAX) {
        iav_drvmsg_printf(IAV_ERR, "temp command buffer full, cmd(%d) 0x%x is skipped", UW(type), code_of(c));
        return -1;
    }
    offer_hooks(type, c, 1);
    ring_put(r, c);
    iav_drvmsg_printf(IAV_WR, "tmp(%d) 0x%x", UW(type), code_of(c));
    return DSP_POST_TMP;
}

// The road of a command outside the group: the area, or the temporary buffer when the area is
// full or held.
int post_general(int type, const dsp_cmd *c)
{
    if (area_num() >= DSP_CMD_AREA_MAX || q.ctrl[type].held) return tmp_put(type, c);
    area_append(c, 1);
    return 0;
}

void trace_mode_change(UINT cat, const char *fmt) { iav_drvmsg_printf(cat, fmt, q.mode_change_state); }

bool type_ok(int type)
{
    if (type >= 0 && type < DSP_CMD_TYPES) return true;
    iav_drvmsg_printf(IAV_WR, "write_to_cmd_tg_buffer param out of range, cmd_type:%d", UW(type));
    return false;
}

// The state becomes copied, not unused, though dsp_cmd_tg_begin accepts both.
void ring_empty_group()
{
    ring_reset(q.tg->r);
    q.tg->state = DSP_TG_COPIED;
}

}  // namespace

extern "C" void dsp_cmdq_set_vdsp_hooks(const dsp_vdsp_hooks *hooks_in) { vdsp = hooks_in; }
extern "C" const dsp_vdsp_hooks *dsp_cmdq_vdsp_hooks(void) { return vdsp; }

// A second call after success returns -1 and leaves the buffers as they are. The state flag is set
// only when all three blocks are there, and the rings inside them are not usable until
// init_dsp_cmd_msg_param has reset them.
extern "C" int dsp_cmd_buf_alloc(void)
{
    if (dsp_state_test(DSP_STATE_CMD_ALLOC)) return -1;
    void *raw = nullptr;
    void *p[3] = {};
    const UW size[3] = {sizeof(type_ctrl) * DSP_CMD_TYPES, sizeof(tmp_buf) * DSP_CMD_TYPES,
                        sizeof(tg_buf) * DSP_CMD_TYPES};
    for (int i = 0; i < 3; i++) {
        const int er = get_mpl_align_buf_heap(&p[i], &raw, size[i], 32, 0);
        if (er != 0) {
            log_printf("DSP init Error! get_align_buf fail");
            return er;
        }
    }
    q.ctrl = static_cast<type_ctrl *>(p[0]);
    q.tmp = static_cast<tmp_buf *>(p[1]);
    q.tg = static_cast<tg_buf *>(p[2]);
    dsp_state_set(DSP_STATE_CMD_ALLOC);
    return 0;
}

extern "C" int init_dsp_cmd_msg_param(UW area, UW msg_slot_size, UW msg_ring_size, UW msg_ring)
{
    if (!dsp_state_test(DSP_STATE_CMD_ALLOC)) {
        log_printf("Warning, call init_dsp_cmd_msg_param too early.");
        if (dsp_cmd_buf_alloc() != 0) return -1;
    }
    // All arguments are checked before any state changes. Requiring a ring of at least one slot
    // also ensures that msgq.count below is not 0.
    if (!dsp_arm_addr_valid(area) || !dsp_arm_addr_valid(msg_ring) || msg_slot_size == 0 ||
        msg_ring_size < msg_slot_size) {
        iav_drvmsg_printf(IAV_ERR, "Command buffer not ready!");
        return -1;
    }
    dsp::cpu_guard lock;
    for (int t = 0; t < DSP_CMD_TYPES; t++) {
        q.ctrl[t] = type_ctrl{};
        q.ctrl[t].ready = 1;
        // Every type starts held, so posts collect in the temporary buffer until
        // dsp_cmd_type_enable is called.
        q.ctrl[t].held = 1;
        ring_reset(q.tmp[t].r);
        q.tmp[t].area = area + UW(t) * DSP_CMD_AREA_SIZE;
        ring_reset(q.tg[t].r);
        q.tg[t].owner = DSP_CMD_TG_OWNER_NONE;
        q.tg[t].state = DSP_TG_UNUSED;
    }
    q.timer_final = 0;
    q.pending_action = 0;
    q.mode_change_state = 0;
    msgq.slot = msg_slot_size;
    msgq.total = msg_ring_size;
    // Whole slots only: a ring of 1000 bytes with slots of 300 would count 3.
    msgq.count = msg_ring_size / msg_slot_size;
    msgq.base = msg_ring;
    msgq.rd = msg_ring;
    msgq.end = msg_ring + msg_ring_size - 1;
    dsp_state_set(DSP_STATE_CMD_READY);
    return 0;
}

// There are three ways through. The task that owns an open group adds to that group; otherwise a
// command goes to the area, or to the temporary buffer when the area is full or held. The result
// names the way: DSP_POST_GROUP, 0 or DSP_POST_TMP, with -1 for a refused command.
extern "C" int dsp_post_cmd(int type, const dsp_cmd *cmd, int mode_switch)
{
    if (!cmd_ready()) {
        log_printf("cmd_tg buffer not ready!");
        return -1;
    }
    if (!type_ok(type)) return -1;
    const UW code = code_of(cmd);
    tg_buf &g = q.tg[type];
    const ID me = dsp::caller_task();
    // Task 0 never counts as the owner, so a caller without a task id cannot slip into a group.
    if (g.state == DSP_TG_OPEN && g.owner == me && me != 0) {
        dsp::cpu_guard lock;
        // The test above ran without the guard, so the state is read again now that it can no
        // longer change.
        if (g.state != DSP_TG_OPEN) {
            lock.release();
            iav_drvmsg_printf(IAV_ERR, "command together does not enable, cmd(%d) 0x%X will be skipped", UW(type), code);
            return -1;
        }
        if (g.r.count >= DSP_CMDQ_MAX) {
            lock.release();
            iav_drvmsg_printf(IAV_ERR, "command together buffer full, cmd(%d) 0x%X is skipped", UW(type), code);
            return -1;
        }
        ring_put(g.r, cmd);
        switch (code) {
        case dsp_wire::video_preprocessing::code: q.pending_action = DSP_TG_ACT_PREPROC; break;
        case dsp_wire::set_sensor_framerate::code:
            // A pre-processing command earlier in the group keeps its action; a frame rate command
            // does not replace it. The other actions simply overwrite, so the last of them wins.
            if (q.pending_action != DSP_TG_ACT_PREPROC) q.pending_action = DSP_TG_ACT_SENSOR_FRAMERATE;
            break;
        case dsp_wire::still_capture::code: q.pending_action = DSP_TG_ACT_STILL_CAPTURE; break;
        case dsp_wire::photo_live_view::code: q.pending_action = DSP_TG_ACT_PHOTO_LIVE_VIEW; break;
        case dsp_wire::photo_capture_from_vin::code: q.pending_action = DSP_TG_ACT_PHOTO_CAPTURE; break;
        default: break;
        }
        lock.release();
        iav_drvmsg_printf(IAV_WR, "cmd_tg(%d) 0x%X", UW(type), code);
        return DSP_POST_GROUP;
    }
    type_ctrl &t = q.ctrl[type];
    // From the switch post until the area is reset, further commands are turned away, as they
    // would otherwise join the batch that ends the old mode.
    if (t.switching) {
        iav_drvmsg_printf(IAV_MSG, "Reject dsp command 0x%x during switch mode", code);
        return -1;
    }
    dsp::cpu_guard lock;
    if (!buffers_ok()) return -1;
    if (area_num() >= DSP_CMD_AREA_MAX) {
        if (mode_switch) {
            // A 32nd command would run past the 4096-byte area, and a switch held back in the
            // temporary buffer would miss the batch that ends the old mode: refuse it, the
            // caller's mode change fails and can be retried.
            iav_drvmsg_printf(IAV_ERR, "buf(%d) full, switch cmd 0x%x is skipped", UW(type), code);
            return -1;
        }
        iav_drvmsg_printf(IAV_DBG, "buf(%d) full, 0x%x wr to tmp", UW(type), code);
        return tmp_put(type, cmd);
    }
    if (t.held) {
        if (mode_switch) {
            // Commands parked for the old mode are dropped, so that the switch command is the
            // first to leave the temporary buffer.
            ring_reset(q.tmp[type].r);
            t.switching = 1;
            q.mode_change_state = 1;
            trace_mode_change(IAV_VBS, "mode_change_state = %d");
        }
        return tmp_put(type, cmd);
    }
    if (mode_switch) {
        t.switching = 1;
        q.mode_change_state = 1;
        trace_mode_change(IAV_VBS, "mode_change_state = %d");
    }
    // The switch flags are already set at this point, under the same guard, so no later post can
    // follow the switch command into the area.
    area_append(cmd, 1);
    lock.release();
    iav_drvmsg_printf(IAV_WR, "cmd(%d) 0x%x", UW(type), code);
    return 0;
}

extern "C" int dsp_def_cmd_list_setup(UW buf, UW slots)
{
    if (!dsp_arm_addr_valid(buf) || slots < 2) {
        iav_drvmsg_printf(IAV_ERR, "Command buffer not ready!");
        return -1;
    }
    UB *b = reinterpret_cast<UB *>(uintptr_t(buf));
    for (int l = 0; l < 2; l++) {
        UB *list = b + UW(l) * DSP_DEF_CMD_LIST_SIZE;
        dsp_wr32(list, 0);
        dsp_wr32(list + DSP_DEF_CMD_LIST_COUNT, 0);
        def.list[l].count = list + DSP_DEF_CMD_LIST_COUNT;
        def.list[l].wr = list + DSP_DEF_CMD_LIST_CMDS;
    }
    // A list of 4096 bytes has room for 31 commands, whatever the caller's slot count.
    def.limit = slots - 1 < DSP_CMDQ_MAX ? slots - 1 : DSP_CMDQ_MAX;
    def.owner = dsp::caller_task();
    def.buf = b;
    return 0;
}

extern "C" int dsp_post_def_cmd(const dsp_cmd *cmd)
{
    if (!cmd_ready()) {
        log_printf("Buffer not ready!");
        return -1;
    }
    const UW code = code_of(cmd);
    dsp::cpu_guard lock;
    // The group and held logic of dsp_post_cmd plays no part for the owner: its commands go
    // straight into the lists.
    if (!def.buf || def.owner != dsp::caller_task()) {
        // Only the task that set the lists up fills them; any other task's command takes the
        // general road.
        if (!buffers_ok()) return -1;
        // A command parked in the temporary buffer counts as success here, so DSP_POST_TMP is
        // turned into 0.
        return post_general(0, cmd) < 0 ? -1 : 0;
    }
    for (int l = 0; l < 2; l++) {
        def_list &d = def.list[l];
        const UW n = dsp_rd32(d.count);
        // The default list fills first and the extended one takes the overflow. With a limit of
        // 31, the 32nd command becomes the first of the extended list, and the 63rd is refused.
        if (n >= def.limit) continue;
        offer_hooks(0, cmd, 1);
        memcpy(d.wr, cmd->b, DSP_CMD_SIZE);
        d.wr += DSP_CMD_SIZE;
        dsp_wr32(d.count, n + 1);
        lock.release();
        iav_drvmsg_printf(IAV_WR, l == 0 ? "def_cmd(%u) 0x%X" : "def_cmd_ext(%u) 0x%X", 0, code);
        return 0;
    }
    lock.release();
    iav_drvmsg_printf(IAV_ERR, "default command number is over MAX %d, cmd 0x%x is skipped", def.limit * 2, code);
    return -1;
}

extern "C" void dsp_cmd_tg_type_sel_set(UW on) { q.type_sel = on ? 1 : 0; }
extern "C" UW dsp_cmd_tg_type_sel_get(void) { return q.type_sel; }

extern "C" int dsp_cmd_tg_begin(void)
{
    if (!cmd_ready()) {
        log_printf("Buffer not ready!");
        return -1;
    }
    const int type = q.type_sel ? 1 : 0;
    if (!type_ok(type)) return -1;
    dsp::cpu_guard lock;
    tg_buf &g = q.tg[type];
    // An open group, or a closed one not yet copied, must not be taken over: its commands are
    // still in the ring.
    if (g.state != DSP_TG_UNUSED && g.state != DSP_TG_COPIED) return -1;
    g.state = DSP_TG_OPEN;
    g.owner = H(dsp::caller_task());
    return 0;
}

extern "C" int dsp_cmd_tg_end(void)
{
    if (!cmd_ready()) {
        log_printf("Buffer not ready!");
        return -1;
    }
    const int type = q.type_sel ? 1 : 0;
    if (!type_ok(type)) return -1;
    tg_buf &g = q.tg[type];
    {
        dsp::cpu_guard lock;
        if (g.state != DSP_TG_OPEN || g.owner != dsp::caller_task()) {
            lock.release();
            iav_drvmsg_printf(IAV_ERR, "cmd_tg fail");
            return -1;
        }
        g.state = DSP_TG_CLOSED;
        g.owner = DSP_CMD_TG_OWNER_NONE;
    }
    // The extra 1 ms keeps a margin before the next interrupt. With a period of 4, a group closed
    // 2 ms after the last one is copied now (3 < 4), while at 3 ms it waits (4 <= 4), provided the
    // timer runs.
    const UW elapsed = (vdsp ? vdsp->ms_since_vdsp() : 0) + 1;
    const UW period = vdsp ? vdsp->cmd_period() : 0;
    if (q.ctrl[type].held || (period <= elapsed && vdsp && vdsp->timer_running())) {
        iav_drvmsg_printf(IAV_MSG, "CMD(%u) DISABLE, Copy group cmds after vdsp interrupt", UW(type));
        // 1 is not a failure: the group stays closed and keeps its commands for a later copy.
        return 1;
    }
    return copy_cmd_tg_to_cmd_area(type, 0);
}

extern "C" int copy_cmd_tg_to_cmd_area(int type, int from_vdsp)
{
    if (!cmd_ready()) {
        log_printf("Buffer not ready!");
        return -1;
    }
    if (!type_ok(type)) return -1;
    dsp::cpu_guard lock;
    if (!buffers_ok()) return -1;
    // The old mode's batch has been finalised by now. Emptying the area here, ahead of the group
    // test, makes the reset happen even when there is no group to copy.
    if (q.mode_change_state == 2) {
        area_set_seq(0);
        area_set_num(0);
        q.mode_change_state = 3;
        q.ctrl[type].switching = 0;
        trace_mode_change(IAV_DBG, "mode_change_state = %d");
        iav_drvmsg_printf(IAV_MSG, "reset cmd buffer");
        // The switch took the default configuration, its pre-processing set-up with it: a
        // channel or vHDR batch posted there is taken as a copied group's would be.
        if (vdsp && vdsp->batch_states_advance) vdsp->batch_states_advance();
    }
    tg_buf &g = q.tg[type];
    if (g.r.count == 0) {
        // A group closed without commands is done with: it must not block the next one.
        if (g.state == DSP_TG_CLOSED) ring_empty_group();
        return 0;
    }
    if (g.state != DSP_TG_CLOSED) {
        iav_drvmsg_printf(IAV_DBG, "cmd together is not ready");
        return -1;
    }
    // A group is never split. With 20 commands in an area of 31, a group of 12 does not fit into
    // the 11 free slots and waits whole for a later call.
    if (g.r.count > DSP_CMD_AREA_MAX - area_num()) return 1;
    // While the type is held only the VDSP path may write to the area, so a task's call has to
    // leave the group for it.
    if (q.ctrl[type].held && !from_vdsp) {
        lock.release();
        iav_drvmsg_printf(IAV_ERR, "CMD(%u) DISABLE, Copy group cmds after vdsp interrupt.", UW(type));
        return 1;
    }
    const UW n = g.r.count;
    while (g.r.count) area_take_from(g.r);
    ring_empty_group();
    // The action is taken and cleared under the guard, then carried out after its release, so the
    // service's callback runs without the guard and a new group can note its own action.
    const UB action = q.pending_action;
    q.pending_action = 0;
    lock.release();
    iav_drvmsg_printf(IAV_WR, "copy %d cmd_tg", n);
    if (action) {
        if (vdsp && vdsp->group_action)
            vdsp->group_action(action, from_vdsp);
        else
            iav_drvmsg_printf(IAV_ERR, "no VDSP service, group action %d dropped", action);
    }
    // Runs after the guard is released, whereas the call in the reset above runs inside it; the
    // hook has to work in both places.
    if (vdsp && vdsp->batch_states_advance) vdsp->batch_states_advance();
    return 0;
}

extern "C" int copy_tmp_to_cmd_area(int type)
{
    if (!cmd_ready() || !type_ok(type) || !buffers_ok()) return -1;
    cmd_ring &r = q.tmp[type].r;
    // Never more than the area's free slots, whether or not the type is held: the group copy
    // may already have filled part of it.
    const UW room = DSP_CMD_AREA_MAX - area_num();
    UW n = r.count < DSP_CMDQ_MAX ? r.count : DSP_CMDQ_MAX;
    // What does not fit stays in the ring, in order. With 20 commands in the area and 15 waiting,
    // 11 are moved and 4 remain for the next call.
    if (n > room) n = room;
    for (UW i = 0; i < n; i++) {
        // The timer mode follows the command into the area, not its post, so a command still
        // waiting in the buffer has no effect on the timer.
        if (area_take_from(r) != dsp_wire::h264_enc_use_timer::code) continue;
        if (vdsp && vdsp->timer_mode)
            vdsp->timer_mode(timer_period);
        else
            iav_drvmsg_printf(IAV_ERR, "no VDSP service, timer mode not set");
    }
    if (n) iav_drvmsg_printf(IAV_WR, "copy %d tmp ", n);
    return int(n);
}

extern "C" int copy_ext_def_cmds_to_cmd_area(int type)
{
    if (!cmd_ready() || !type_ok(type)) return -1;
    if (!def.buf) return 0;
    const UW n = dsp_rd32(def.list[1].count);
    if (n == 0) return 0;
    dsp::cpu_guard lock;
    if (!buffers_ok()) return -1;
    const UB *ext = def.buf + DSP_DEF_CMD_EXT_LIST;
    const UW take = n < DSP_CMD_AREA_MAX ? n : DSP_CMD_AREA_MAX;
    // This replaces the area's contents instead of appending, so it has to run before the
    // temporary buffer or a group is copied in.
    area_set_num(take);
    memcpy(area_ptr() + DSP_CMD_AREA_CMDS, ext + DSP_DEF_CMD_LIST_CMDS, take * DSP_CMD_SIZE);
    lock.release();
    iav_drvmsg_printf(IAV_MSG, "copy ext_def(%d), addr=0x%x, num=%d", UW(type), UW(uintptr_t(ext)), take);
    return 0;
}

// Offers the area's commands to the DSP by changing the sequence number. Each state of a mode
// change handles the number differently, and the order post, finalise, copy, finalise carries a
// switch through all of them.
extern "C" int dsp_cmd_area_finalize(int type)
{
    if (!cmd_ready() || !type_ok(type)) return -1;
    dsp::cpu_guard lock;
    if (!buffers_ok()) return -1;
    const UW num = area_num();
    switch (q.mode_change_state) {
    case 0:
        // An empty area, or a batch already out, keeps its number, so finalising twice does not
        // offer the same batch twice.
        if (num && cmd_state != 1) {
            iav_drvmsg_printf(IAV_MSG, "Fz, cmd_processed, num:%d, seq: %d -> %d", num, area_seq(), area_seq() + 1);
            area_set_seq(area_seq() + 1);
            cmd_state = 1;
        }
        break;
    case 1:
        if (num) {
            area_set_seq(area_seq() + 1);
            cmd_state = 1;
        }
        // The state moves on even if the area is empty, because the reset in
        // copy_cmd_tg_to_cmd_area waits for state 2.
        q.mode_change_state = 2;
        trace_mode_change(IAV_MSG, "mode_change_state = %d, r");
        break;
    case 2:
        // The switch batch still out (not taken yet) keeps its seq: offering seq 0 now would
        // withdraw RESET_OPERATION before the DSP saw it.
        if (cmd_state != 1) area_set_seq(0);
        trace_mode_change(IAV_MSG, "mode_change_state = %d, c");
        break;
    case 3:
        if (num) {
            // The new mode counts from the start: its first batch gets number 1, and an empty area
            // keeps 0 until there is something to offer.
            area_set_seq(1);
            cmd_state = 1;
        } else {
            area_set_seq(0);
        }
        q.mode_change_state = 0;
        trace_mode_change(IAV_MSG, "mode_change_state = %d, d");
        break;
    default:
        iav_drvmsg_printf(IAV_ERR, "dsp driver internal mode change state");
        break;
    }
    if (dsp_state_test(DSP_STATE_VDSP_SEEN))
        // The log keeps three values: the one type is written out.
        iav_drvmsg_printf(IAV_FZ, "seq(0):%d, num_cmd:%d, HW:%u", area_seq(), area_num(),
                          vdsp && vdsp->hw_ms_since_vdsp ? vdsp->hw_ms_since_vdsp() : 0);
    return 0;
}

extern "C" int dsp_cmd_type_disable(int type)
{
    if (!cmd_ready() || !type_ok(type)) return -1;
    q.ctrl[type].held = 1;
    iav_drvmsg_printf(IAV_FZ, "CMD(%d) DISABLE", UW(type));
    return 0;
}

extern "C" int dsp_cmd_type_enable(int type)
{
    if (!cmd_ready() || !type_ok(type)) return -1;
    q.ctrl[type].held = 0;
    iav_drvmsg_printf(IAV_FZ, "CMD(%d) ENABLE", UW(type));
    return 0;
}

extern "C" void dsp_cmd_disable_and_finalize(void)
{
    // Architecture 3.2 has one command type.
    if (!cmd_ready()) return;
    dsp::cpu_guard lock;
    // A type already held has been finalised for this round; returning keeps the step from running
    // twice before the next enable.
    if (q.ctrl[0].held) return;
    // Held is set before finalising, so posts from then on go to the temporary buffer and the
    // batch stays as it was offered. dsp_cmd_area_finalize takes its own guard inside this one, so
    // the guard must allow nesting.
    q.ctrl[0].held = 1;
    iav_drvmsg_printf(IAV_FZ, "CMD(%d) DISABLE", 0);
    dsp_cmd_area_finalize(0);
    if (vdsp && vdsp->frame_finalised) vdsp->frame_finalised();
}

extern "C" int dsp_cmd_type_disabled(int type)
{
    // The control blocks do not exist yet, so the answer comes from the default configuration
    // instead: not disabled when there is one, disabled when there is none.
    if (!dsp_state_test(DSP_STATE_CMD_ALLOC)) return dsp_def_cfg_get() ? 0 : 1;
    if (type < 0 || type >= DSP_CMD_TYPES) return 1;
    return q.ctrl[type].held;
}

extern "C" int dsp_cmd_area_pending(int type)
{
    if (!cmd_ready() || type < 0 || type >= DSP_CMD_TYPES || !dsp_arm_addr_valid(q.tmp[type].area)) return 0;
    return area_num() != 0;
}

extern "C" void clr_dsp_cmd_num(int type)
{
    iav_drvmsg_printf(IAV_ISR, "clr_dsp_cmd_num");
    if (!cmd_ready() || type < 0 || type >= DSP_CMD_TYPES || !abs_sns_ctx()) return;
    // Only the count is cleared. The sequence number stays, and the old command bytes are
    // overwritten by later posts.
    if (dsp_arm_addr_valid(q.tmp[type].area)) area_set_num(0);
}

extern "C" UW dsp_cmd_area_seq(void)
{
    return cmd_ready() && dsp_arm_addr_valid(q.tmp[0].area) ? area_seq() : 0;
}

extern "C" void dsp_cmd_area_seq_raise(void)
{
    if (!cmd_ready() || !dsp_arm_addr_valid(q.tmp[0].area)) return;
    dsp::cpu_guard lock;
    area_set_seq(area_seq() + 1);
}

extern "C" UB dsp_cmd_state_get(void) { return cmd_state; }
extern "C" void dsp_cmd_state_set(UB state) { cmd_state = state; }

extern "C" void dsp_set_timer_period(UW period)
{
    // 0 is ignored and the former period stays in force. A new value is handed to the service only
    // when the next timer command reaches the area.
    if (period) timer_period = period;
}
extern "C" UW dsp_get_timer_period(void) { return timer_period; }

extern "C" void dsp_cmd_set_timer_final(int type, UB value) { q.timer_final = value; }

extern "C" int dsp_cmd_ring_get(int type, int which, UW *wr, UW *rd, UW *count)
{
    if (!cmd_ready() || type < 0 || type >= DSP_CMD_TYPES) return -1;
    const cmd_ring &r = which ? q.tg[type].r : q.tmp[type].r;
    *wr = r.wr;
    *rd = r.rd;
    *count = r.count;
    return 0;
}

extern "C" UB dsp_mode_change_state(void) { return q.mode_change_state; }

extern "C" UW dsp_ext_def_cmd_count(void) { return def.buf ? dsp_rd32(def.list[1].count) : 0; }

// Takes the first free entry, and gives -1 for a null function or a full table. The same function
// registered twice holds two entries and is called twice.
extern "C" int dsp_cmd_hook_register(dsp_cmd_hook_fn fn, void *arg)
{
    if (!fn) return -1;
    for (cmd_hook &h : hooks)
        if (!h.fn) {
            h = cmd_hook{fn, arg};
            return 0;
        }
    return -1;
}

// Removes the first match only, so a function registered twice needs two calls.
extern "C" int dsp_cmd_hook_unregister(dsp_cmd_hook_fn fn)
{
    for (cmd_hook &h : hooks)
        if (fn && h.fn == fn) {
            h = cmd_hook{};
            return 0;
        }
    return -1;
}

extern "C" void dsp_cmd_hook_reset(void)
{
    for (cmd_hook &h : hooks) h = cmd_hook{};
}

// --- listings -----------------------------------------------------------------------------------

namespace {

const char dashes[] = "---------------------------------------------";

// A default list as the console shows it; -1 (and nothing on the console) when it is not there.
int list_dump(int l, const char *what)
{
    const UB *count = def.buf ? def.list[l].count : nullptr;
    if (!count || !dsp_arm_addr_valid(UW(uintptr_t(count)))) {
        iav_drvmsg_printf(IAV_ERR, "Default command not ready.");
        return -1;
    }
    const UW n = dsp_rd32(count);
    // The count is read back from the list's memory, so it is checked before it bounds the loop
    // over the commands.
    if (n > DSP_CMDQ_MAX) {
        iav_drvmsg_printf(IAV_ERR, "Wrong number of commands. num_cmd = %d", n);
        return -1;
    }
    log_printf("%s", dashes);
    // `what` is itself the format string and must hold exactly one %d for the count.
    log_printf(what, int(n));
    // The list's start is worked out from the count pointer, because wr has moved on past the
    // commands already stored.
    const UB *cmds = count - DSP_DEF_CMD_LIST_COUNT + DSP_DEF_CMD_LIST_CMDS;
    for (UW i = 0; i < n; i++) log_printf("%2d. cmd_code = 0x%x", int(i + 1), unsigned(dsp_rd32(cmds + i * DSP_CMD_SIZE)));
    log_printf("%s", dashes);
    return 0;
}

}  // namespace

extern "C" int dsp_cmd_area_dump(int type)
{
    if (!cmd_ready() || !type_ok(type) || !buffers_ok()) return -1;
    const UW n = area_num();
    if (n == 0) return 0;
    iav_drvmsg_printf(IAV_MSG, "DSP Command Buffer Check");
    for (UW i = 0; i < n && i < DSP_CMD_AREA_MAX; i++)
        iav_drvmsg_printf(IAV_MSG, "cmd_code = 0x%x", dsp_rd32(area_ptr() + DSP_CMD_AREA_CMDS + i * DSP_CMD_SIZE));
    return 0;
}

// The default list is checked like the extended one: a list never set up has nothing to show.
extern "C" int dsp_def_cmd_list_dump(void) { return list_dump(0, "Total %d commands in default command queue."); }

extern "C" int dsp_ext_def_cmd_list_dump(void)
{
    return list_dump(1, "Total %d commands in extended default command queue.");
}

// --- the DSP message ring -------------------------------------------------------------------

namespace {

// Before initialisation count is 0, so each of the queue calls below does nothing or returns 0.
// Index 0 is the only queue.
bool msgq_ok(int index) { return index == 0 && msgq.count != 0; }
UB *msg_slot(UW i) { return reinterpret_cast<UB *>(uintptr_t(msgq.base + i * msgq.slot)); }
UW msg_timecode(UW i) { return dsp_rd32(msg_slot(i) + DSP_MSG_TIMECODE); }

}  // namespace

extern "C" void reset_dsp_msg_queue(int index)
{
    // Only the read position goes back to the start; the messages stay as they are.
    if (!msgq_ok(index)) return;
    msgq.rd = msgq.base;
    iav_drvmsg_printf(IAV_DBG, "reset_dsp_msg_queue");
}

extern "C" void clr_dsp_msg_queue(int index)
{
    if (!msgq_ok(index)) return;
    // With all timecodes at 0 no slot is newer than the one before it, so a search for the latest
    // message ends at slot 0. The read position does not move.
    for (UW i = 0; i < msgq.count; i++) dsp_wr32(msg_slot(i) + DSP_MSG_TIMECODE, 0);
    dsp_wr32(msg_slot(0) + DSP_MSG_OP_MODE, DSP_OP_RESET);
    iav_drvmsg_printf(IAV_DBG, "clr_dsp_msg_queue");
}

// Walks from slot 0 while the timecodes rise and stops before the first that does not. Timecodes
// 5, 6, 7, 3 leave the read position at the third slot, as the 3 is left over from an earlier
// round.
extern "C" void locate_dsp_msg_latest(int index)
{
    if (!msgq_ok(index)) return;
    iav_drvmsg_printf(IAV_VBS, "timecode 0x%x", msg_timecode(0));
    UW i = 0;
    while (i + 1 < msgq.count && msg_timecode(i + 1) > msg_timecode(i)) i++;
    msgq.rd = msgq.base + i * msgq.slot;
}

extern "C" void dsp_msg_queue_advance(int index)
{
    if (!msgq_ok(index)) return;
    msgq.rd += msgq.slot;
    // With 4 slots of 256 bytes, end is base + 1023; stepping on from the last slot gives base +
    // 1024, which is past end and wraps to base.
    if (msgq.rd > msgq.end) msgq.rd = msgq.base;
}

extern "C" UW dsp_msg_queue_get_rd(int index) { return msgq_ok(index) ? msgq.rd : 0; }
extern "C" UW dsp_msg_queue_get_base(int index) { return msgq_ok(index) ? msgq.base : 0; }
