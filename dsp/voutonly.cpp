// The VOUT-only VDSP mode (see voutonly.h): the driver's base initialisation at start-up, the first
// DSP boot into VOUT-only mode, its interrupt service and its command-protection timer.
#include "dsp/voutonly.h"

#include <string.h>

#include <core/os.h>
#include <core/print.h>

#include "dsp/cmd_sys.h"
#include "dsp/cmdq.h"
#include "dsp/dsp.h"
#include "dsp/dsp_bufs.h"
#include "dsp/dsp_state.h"
#include "dsp/drvmsg.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "dsp/vout_setup.h"
#include "dsp_lock.h"
#include "peripheral/peripheral.h"
#include "peripheral/irq.h"
#include "zq4/dsp_ucode.h"

namespace {

// State shared by the interrupt service, the protection timer and the task-level calls. The
// interrupt writes the times and the count. vo_finalised is 1 from the timer closing the command
// area until the interrupt opens it again.
struct voutonly_rec {
    UB vo_finalised;
    // An id of 0 means the object does not exist; voutonly_delete_objects and the interrupt both
    // test for that.
    ID task, flag, cyc;
    UW request;
    UW last_hw, last_ms;
    UW period = VOUTONLY_CMD_PERIOD;
    UW isr_count;
};

// create starts at 1, so the task makes the cyclic handler. vo_vdsp_arrived is set by the
// interrupt and cleared at the end of each timer tick, so it tells whether an interrupt came since
// the last tick.
struct voutonly_timer {
    UB create = 1, started, vo_vdsp_arrived;
};

voutonly_rec vo;
voutonly_timer vt;
UW vo_stack[2048 / sizeof(UW)];

UW info_word(UW off) { return vdsp_info_word(off); }

// A one-shot task: it sleeps until the first interrupt after the boot sets bit 1 of vo.flag,
// starts the protection timer and ends. The timer therefore does not run before the interrupt has
// stored a first last_ms to measure from.
void voutonly_task(VP_INT)
{
    FLGPTN got = 0;
    if (wai_flg(vo.flag, 1, TWF_ORW, &got) != E_OK) ext_tsk();
    if (vt.create) {
        if (vo.cyc) del_cyc(vo.cyc);
        vo.cyc = 0;
        vo.period = VOUTONLY_CMD_PERIOD;
        // The cycle is 1 ms with no phase. The attributes do not include automatic start, hence
        // the separate sta_cyc.
        const T_CCYC c = {TA_HLNG, 0, reinterpret_cast<FP>(voutonly_cmd_protect_timer), 1, 0};
        const ER_ID id = acre_cyc(&c);
        if (id <= 0 || sta_cyc(ID(id)) != E_OK) {
            log_printf("ERR: create command protection cyclic handler fail");
            iav_drvmsg_printf(IAV_ERR, "voutonly_cre_cmd_protection_cyc()...fail");
        } else {
            vo.cyc = ID(id);
            vt.started = 1;
        }
    }
    // Cleared before ext_tsk, which does not return; voutonly_delete_objects then leaves the ended
    // task alone.
    vo.task = 0;   // the task is done with
    ext_tsk();
}

// The master init data for a VOUT-only boot, as the DSP reads them.
void build_init_data()
{
    const dsp_shared_bufs *b = dsp_get_shared_bufs();
    const dsp_sync_param *p = dsp_get_sync_param();
    UB *d = dsp_master_init_data();
    // Fields not written below, or later by dsp_voutonly_boot, stay 0.
    memset(d, 0, DSP_INIT_DATA_SIZE);
    dsp_wr32(d + DSP_INIT_DEFAULT_BINARY_DATA_PTR, dsp_addr(p->def_bin));
    dsp_wr32(d + DSP_INIT_OPERATION_MODE, DSP_OP_VOUT_ONLY);
    memset(b->cmd_area, 0, DSP_CMD_AREA_SIZE);
    memset(b->result_q, 0, DSP_MSG_RING_SIZE);
    dsp_wr32(d + DSP_INIT_CMD_DATA_PTR, dsp_addr(UW(uintptr_t(b->cmd_area))));
    dsp_wr32(d + DSP_INIT_CMD_DATA_SIZE, DSP_CMD_AREA_SIZE);
    dsp_wr32(d + DSP_INIT_RESULT_QUEUE_PTR, dsp_addr(UW(uintptr_t(b->result_q))));
    dsp_wr32(d + DSP_INIT_RESULT_QUEUE_SIZE, DSP_MSG_RING_SIZE);
    dsp_wr32(d + DSP_INIT_DSP_BUF_PTR, dsp_addr(p->dsp_buf));
    dsp_wr32(d + DSP_INIT_DSP_BUF_SIZE, p->dsp_buf_size);
    dsp_wr32(d + DSP_INIT_VDSP_INFO_PTR, dsp_addr(UW(uintptr_t(b->vdsp_info))));
}

}  // namespace

// Sets up the driver once: a further call returns 0 at the first test without touching anything.
// DSP_STATE_VOUTONLY_DONE, which dsp_voutonly_boot asks for, is set only when both allocations at
// the end succeed; otherwise the result is -1.
extern "C" int dsp_vdsp_voutonly_init(uint32_t buffer, uint32_t size, uint32_t, uint32_t extra)
{
    if (dsp_state_test(DSP_STATE_VOUTONLY_INIT)) return 0;
    vo = voutonly_rec{};
    vt = voutonly_timer{};
    dsp_cmd_hook_reset();
    dsp_sync_param *p = dsp_get_sync_param();
    *p = dsp_sync_param{};
    dsp_set_boot_param(0, 0, 0);
    // Has to follow the clearing of *p, which would wipe these addresses. build_init_data later
    // hands def_bin to the DSP.
    ucld_get_dest(&p->main_code, &p->me_code, &p->def_bin);
    p->dsp_buf = buffer;
    p->dsp_buf_size = size;
    p->extra = extra;
    irq_config_type(DSP_VDSP_IRQ_LINE, IRQ_TYPE_FALLING);
    irq_request(DSP_VDSP_IRQ_LINE, IRQ_FLAG_SHARED, voutonly_vdsp_isr, nullptr);
    dsp_state_set(DSP_STATE_VOUTONLY_INIT);
    dsp_sync_init();
    // TA_ACT makes the task ready as soon as it is created, and it waits on vo.flag at once. That
    // is why the flag is created before the task.
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(voutonly_task), VOUTONLY_TASK_PRI, sizeof vo_stack,
                       vo_stack};
    // TA_CLR clears the flag when the wait is released, so one set wakes the task once.
    const T_CFLG cf = {TA_WMUL | TA_CLR, 0};
    const ER_ID flg = acre_flg(&cf);
    vo.flag = flg > 0 ? ID(flg) : 0;
    const ER_ID tsk = acre_tsk(&ct);
    if (tsk > 0) {
        vo.task = ID(tsk);
        task_name_set(vo.task, "dsp_vdsp_voutonly");
    }
    // Without an installed hook this loads the default output records, which the set-ups posted
    // during the boot read.
    dsp_vout_init_flag(1);
    dsp_state_set(DSP_STATE_SYNC_FLAG);
    dsp_drvmsg_init();
    if (dsp_shared_bufs_alloc() != 0 || dsp_cmd_buf_alloc() != 0) return -1;
    dsp_state_set(DSP_STATE_VOUTONLY_DONE);
    return 0;
}

// Boots the DSP and blocks until the first VDSP interrupt reports it running. Gives -1 when the
// initialisation is not complete or when no interrupt comes within DSP_BOOT_TIMEOUT_MS.
extern "C" int dsp_voutonly_boot(void)
{
    if (!dsp_state_test(DSP_STATE_VOUTONLY_DONE)) {
        log_printf("[DSP_VOUTONLY] driver not initialised");
        return -1;
    }
    // Created before the engines start, because the interrupt signals the end of the boot through
    // the sync flag. A zero id is reported as a failed boot at the wait below.
    const ID sync = dsp_sync_flag_create();
    dsp_boot_get_mode_ctx(DSP_MODE_VOUT_ONLY);
    iav_drvmsg_printf(IAV_MSG, "[DSP_VOUTONLY] **** BOOT START %d ****", dsp::now_ms());
    dsp_write_code_addrs();
    build_init_data();
    const dsp_shared_bufs *b = dsp_get_shared_bufs();
    UB *d = dsp_master_init_data();
    init_dsp_cmd_msg_param(UW(uintptr_t(b->cmd_area)), DSP_MSG_SLOT_SIZE, DSP_MSG_RING_SIZE,
                           UW(uintptr_t(b->result_q)));
    iav_drvmsg_printf(IAV_MSG, "cmd_ptr_addr: 0x%X, msg_ptr_addr: 0x%X", UW(uintptr_t(b->cmd_area)),
                      UW(uintptr_t(b->result_q)));
    // The default command list is cleared and built on the first boot only; DSP_STATE_BOOTED
    // remembers that.
    if (!dsp_state_test(DSP_STATE_BOOTED)) {
        memset(b->def_cmd, 0, DSP_DEF_CMD_BUF_SIZE);
        dsp_wr32(d + DSP_INIT_DEFAULT_CONFIG_PTR, dsp_addr(UW(uintptr_t(b->def_cmd))));
        iav_drvmsg_printf(IAV_MSG, "def_cmd_ptr_addr: 0x%X", UW(uintptr_t(b->def_cmd)));
        dsp_state_set(DSP_STATE_BOOTED);
        dsp_def_cmd_list_setup(UW(uintptr_t(b->def_cmd)), 32);
    } else {
        iav_drvmsg_printf(IAV_MSG, "default cmd buffer has created");
    }
    dsp_wr32(d + DSP_INIT_DEFAULT_CONFIG_SIZE, 0);
    // The interrupt service holds commands back in command state 1 unless RX reads 1, so it starts
    // from that value.
    dsp_wr32(b->vdsp_info + DSP_VDSP_INFO_RX, 1);
    dsp_wr32(b->vdsp_info + DSP_VDSP_INFO_TX, 1);
    dsp_wr32(b->vdsp_info + DSP_VDSP_INFO_SEQ, 0);
    dsp_init_publish(d);
    dsp_state_set(DSP_STATE_VOUTONLY_DATA);
    // The set-ups go out before the engines start. In the built-in version an inactive output
    // posts nothing and still returns 0.
    for (int vout = 0; vout < VOUT_COUNT; vout++) dsp_vout_boot_setup(DSP_MODE_VOUT_ONLY, vout);
    set_dsp_operation_mode(DSP_MODE_VOUT_ONLY);
    // Must be set before the interrupt is enabled and the engines start: the service takes an
    // interrupt as the end of the boot only while this mark is pending, and without it the wait
    // below would time out.
    vdsp_set_switch_pending(DSP_MODE_VOUT_ONLY);
    voutonly_irq_enable();
    dsp_state_set(DSP_STATE_VOUTONLY_BOOT);
    dsp_engines_start();
    FLGPTN got = 0;
    if (!sync || twai_flg(sync, DSP_SYNC_BOOT_DONE, TWF_ORW, &got, DSP_BOOT_TIMEOUT_MS) != E_OK) {
        iav_drvmsg_printf(IAV_ERR, "[DSP_VOUTONLY] Wait DSP boot fail.");
        return -1;
    }
    iav_drvmsg_printf(IAV_MSG, "[DSP_VOUTONLY] **** BOOT DONE in VOUTONLY_MODE ****");
    dsp_vout_boot_done();
    return 0;
}

// Runs on each VDSP interrupt: stores the times the timer measures from, completes a pending boot,
// then moves the collected commands to the command area and opens it for new ones.
extern "C" void voutonly_vdsp_isr(void *)
{
    dsp::cpu_guard lock;
    const UW hw = vdsp_hw_count(), ms = dsp::now_ms();
    const UW dhw = vdsp_hw_ms_since(vo.last_hw), dms = ms - vo.last_ms;
    vo.last_hw = hw;
    vo.last_ms = ms;
    vo.isr_count++;
    // The log keeps three values per line: the interval and the info words on two lines.
    iav_drvmsg_printf(IAV_ISR, "VDSP_VOUTONLY, ARM:%u, HW:%u, rx:%u", dms, dhw, info_word(DSP_VDSP_INFO_RX));
    iav_drvmsg_printf(IAV_ISR, "VDSP_VOUTONLY, tx:%u, ht:%u, seq:%u", info_word(DSP_VDSP_INFO_TX),
                      info_word(DSP_VDSP_INFO_HT), info_word(DSP_VDSP_INFO_SEQ));
    vt.vo_vdsp_arrived = 1;
    if (vdsp_switch_pending(DSP_MODE_VOUT_ONLY)) {
        // The first interrupt after the boot: the boot is done.
        if (dsp_sync_flag()) iset_flg(dsp_sync_flag(), DSP_SYNC_BOOT_DONE);
        vdsp_clear_switch_pending(DSP_MODE_VOUT_ONLY);
        if (vo.flag) iset_flg(vo.flag, 1);
    }
    const UB st = dsp_cmd_state_get();
    // Command state 1 waits until RX reads 1 and then becomes 2; the next interrupt turns 2 into
    // 0. Both steps go on to the copying below.
    if (st == 1) {
        if (info_word(DSP_VDSP_INFO_RX) != 1) {
            iav_drvmsg_printf(IAV_ISR, "wait cmd processing");
            set_dsp_drvmsg_mode(0, 0);
            // This path leaves without copying or reopening the area, so it has to acknowledge the
            // interrupt itself.
            irq_ack(DSP_VDSP_IRQ_LINE);
            return;
        }
        clr_dsp_cmd_num(0);
        dsp_cmd_state_set(2);
    } else if (st == 2) {
        dsp_cmd_state_set(0);
    }
    // The copies come before the reopening: vo_finalised and the command type, both switched by
    // the timer, are released only afterwards.
    copy_cmd_tg_to_cmd_area(0, 1);
    copy_tmp_to_cmd_area(0);
    vo.vo_finalised = 0;
    dsp_cmd_type_enable(0);
    irq_ack(DSP_VDSP_IRQ_LINE);
}

// Closes the command area once per period, just before the next interrupt is due. With a period of
// 10, ticks at a delta below 10 only clear the final mark, the tick at exactly 10 finalises, and a
// tick at 11 with nothing finalised logs a miss.
extern "C" void voutonly_cmd_protect_timer(VP_INT)
{
    dsp::cpu_guard lock;
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 32.
    const UW now = dsp::now_ms(), delta = now - vo.last_ms;
    if (delta < vo.period) {
        dsp_cmd_set_timer_final(0, 0);
    } else if (delta > vo.period && !vo.vo_finalised) {
        dsp_cmd_set_timer_final(0, 1);
        iav_drvmsg_printf(IAV_MSG, "get cmd finalized missed!!");
        iav_drvmsg_printf(IAV_MSG, "now_time(%u) - voutonly_last_isr_tmr(%u) = delta(%u)", now, vo.last_ms, delta);
        iav_drvmsg_printf(IAV_MSG, "delta(%u) > vdsp_cmd_period(%u)", delta, vo.period);
    } else if (!vt.vo_vdsp_arrived && !vo.vo_finalised) {
        // Pending output set-ups and a requested reset are posted first, since the type is
        // disabled and the area finalised right after them.
        if (dsp_state_test(DSP_STATE_IAV_INIT))
            dsp_vout_update();
        else
            dsp_vout_update_voutonly();
        post_pending_reset_cmd();
        dsp_cmd_type_disable(0);
        dsp_cmd_area_finalize(0);
        vo.vo_finalised = 1;
        dsp_cmd_set_timer_final(0, 0);
    }
    vt.vo_vdsp_arrived = 0;
}

// Requests a DSP reset and waits for the timer to post it. Call it from a task, because it sleeps.
// After 4999 sleeps of 1 ms, about 5 s, it logs an error and gives up; the result is 0 in that
// case too, and the request stays set.
extern "C" int update_reset_cmd(void)
{
    {
        dsp::cpu_guard lock;
        vo.request |= VOUTONLY_RESET_REQ;
    }
    iav_drvmsg_printf(IAV_MSG, "UPDATE_RESET_CMD");
    for (int i = 0; vo.request & 0x1ffu; i++) {
        if (i >= 4999) {
            iav_drvmsg_printf(IAV_ERR, "wait dsp reset command update time out");
            break;
        }
        dly_tsk(1);
    }
    return 0;
}

extern "C" void post_pending_reset_cmd(void)
{
    if (!(vo.request & VOUTONLY_RESET_REQ)) return;
    // A negative result keeps the request, so the next finalisation tries again.
    if (dsp_reset_operation() >= 0) vo.request &= ~VOUTONLY_RESET_REQ;
}

// Takes the objects down in order: the timer first, then the task, and the flag once its waiter is
// gone. Each id is zeroed, so a second call finds nothing to delete.
extern "C" void voutonly_delete_objects(void)
{
    if (vo.cyc) {
        stp_cyc(vo.cyc);
        del_cyc(vo.cyc);
        vo.cyc = 0;
        vt.started = 0;
    }
    if (vo.task) {
        // del_tsk accepts only a dormant task, so a waiting one is terminated first.
        ter_tsk(vo.task);
        del_tsk(vo.task);
        vo.task = 0;
    }
    if (vo.flag) {
        del_flg(vo.flag);
        vo.flag = 0;
    }
}

extern "C" void voutonly_irq_enable(void) { irq_enable(DSP_VDSP_IRQ_LINE, voutonly_vdsp_isr); }
extern "C" void voutonly_irq_disable(void) { irq_disable(DSP_VDSP_IRQ_LINE, voutonly_vdsp_isr); }

// Either pointer may be null. The count is the hardware counter read at the last interrupt, not
// the number of interrupts.
extern "C" void voutonly_get_times(UW *count, UW *time)
{
    if (count) *count = vo.last_hw;
    if (time) *time = vo.last_ms;
}

extern "C" UW voutonly_isr_count(void) { return vo.isr_count; }
