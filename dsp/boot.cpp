// DSP boot and mode switch (see boot.h): the init data the DSP reads at its fixed address, the
// engine start and the wait for the DSP to report its mode, and the states it must be idle in.
//
// Three copies of the init data exist: the working copy here, the master copy the VOUT-only boot
// filled, and the DSP's copy at DSP_INIT_DATA_ADDR. Only a publish writes the DSP's copy; the
// boot_mode word is the one exception, written into the DSP's copy alone.
#include "dsp/boot.h"

#include <string.h>

#include <arch/cache.h>
#include <core/os.h>
#include <core/print.h>
#include <zq4/io.h>

#include "dsp/cmd_edit.h"
#include "dsp/cmd_sys.h"
#include "dsp/cmdq.h"
#include "dsp/dsp.h"
#include "dsp/dsp_bufs.h"
#include "dsp/dsp_cmd.h"
#include "dsp/dsp_state.h"
#include "dsp/iav_msg.h"
#include "dsp/idsp_theme.h"
#include "dsp/drvmsg.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "dsp/vout_setup.h"
#include "dsp/voutonly.h"
#include "dsp_lock.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "zq4/dsp_ucode.h"

namespace {

using dsp::now_ms;

struct boot_state {
    UB first_boot;
    UB hw_prep_done;
    UB vo_irq_replaced;
    int suspend_mode = DSP_MODE_UNKNOWN;
    UW buf_size_at_boot;
    UW tail_addr, tail_size;
    UB dec_header[64];
    UB dec_header_saved;
};

boot_state bs;
UB working[DSP_INIT_DATA_SIZE];

UB *dsp_copy() { return reinterpret_cast<UB *>(uintptr_t(DSP_INIT_DATA_ADDR)); }

const char *mode_name(int mode)
{
    switch (mode) {
    case DSP_MODE_ENCODE: return "ENCODE_MODE";
    case DSP_MODE_DECODE: return "DECODE_MODE";
    case DSP_MODE_VOUT_ONLY: return "VOUTONLY_MODE";
    case DSP_MODE_RESET: return "RESET_MODE";
    default: return "UNKNOWN_MODE";
    }
}

void publish() { dsp_init_publish(working); }

void set_boot_mode(UW v)
{
    dsp_wr32(dsp_copy() + DSP_INIT_BOOT_MODE, v);
    cache_clean_d_range(dsp_copy(), DSP_INIT_DATA_SIZE);
}

// Registers of this SoC that an ENCODE boot sets first.
void hw_prep(int mode)
{
    const UB *arch = dsp_sync_arch_version();
    if (mode != DSP_MODE_ENCODE) return;
    if (arch[0] == 2) {
        writel(DSP_PREP_V2, 0xff);
    } else if (arch[0] == 3 && !bs.hw_prep_done) {
        bs.hw_prep_done = 1;
        writel(DSP_PREP_V3_A, 0x100);
        if (!(readl(DSP_PREP_V3_STATUS) & VIN_MIPI_CONFIG_0_MIPI)) writel(DSP_PREP_V3_B, 0xff);
    }
}

void seamless(bool in_switch)
{
    uint8_t on = 0, num = 0;
    uint32_t size = 0;
    dsp_get_boot_param(&on, &num, &size);
    UW mode = 0;
    if (on)
        mode = in_switch ? (get_dsp_operation_mode() == DSP_MODE_VOUT_ONLY ? 2 : 1) : 2;
    else
        num = 0, size = 0;
    dsp_wr32(working + DSP_INIT_SEAMLESS_LCD_MODE, mode);
    dsp_wr32(working + DSP_INIT_VOUTA_FRM_BUF_NUM, num);
    dsp_wr32(working + DSP_INIT_VOUTA_FRM_BUF_SIZE, size);
}

// The full VDSP service takes line 6: over from the VOUT-only service when that one has it.
void take_irq()
{
    if (bs.vo_irq_replaced) return;
    bs.vo_irq_replaced = 1;
    if (dsp_state_test(DSP_STATE_VOUTONLY_INIT)) {
        vdsp_irq_take_over();
    } else {
        vdsp_irq_attach();
        vdsp_irq_enable();
    }
}

int wait_sync(UW limit_ms)
{
    FLGPTN got = 0;
    const ID f = dsp_sync_flag();
    return f && twai_flg(f, DSP_SYNC_BOOT_DONE, TWF_ORW, &got, TMO(limit_ms)) == E_OK ? 0 : -1;
}

// Polls every ms until get() gives want; -1 with a message after the poll limit.
int poll_state(int (*get)(void), int want, const char *what)
{
    for (UW i = 0; i < DSP_STATE_POLL_LIMIT_MS; i++) {
        if (get() == want) return 0;
        dly_tsk(1);
    }
    if (get() == want) return 0;
    iav_drvmsg_printf(IAV_ERR, "wait %s time out", reinterpret_cast<UW>(what));
    return -1;
}

int poll_idle(int mode)
{
    if (mode == DSP_MODE_ENCODE) return poll_state(get_dsp_encode_state, ENC_IDLE_STATE, "ENC_IDLE_STATE");
    if (mode == DSP_MODE_DECODE) return poll_state(get_dsp_decode_state, DEC_IDLE_STATE, "DEC_IDLE_STATE");
    return 0;
}

// Timer mode of the encoder, polled every 17 ms, bounded like the other polls.
int timer_mode_poll()
{
    for (UW t = 0; t < DSP_STATE_POLL_LIMIT_MS; t += 17) {
        if (get_dsp_encode_op_mode() == TIMER_MODE) return 0;
        dly_tsk(17);
    }
    if (get_dsp_encode_op_mode() == TIMER_MODE) return 0;
    iav_drvmsg_printf(IAV_ERR, "wait TIMER_MODE time out");
    return -1;
}

void timer_mode_request()
{
    static const UB zero[16] = {};
    set_video_timer_mode(zero);
}

// Waits (at most 100 ms) for the full service's next VDSP interrupt.
void next_vdsp()
{
    const UW n = get_vdsp_isr_count();
    for (int i = 0; i < 100 && get_vdsp_isr_count() == n; i++) dly_tsk(1);
}

void take_over_voutonly()
{
    if (sync_dsp_init_data(working) != 0) iav_drvmsg_printf(IAV_ERR, "sync_dsp_init_data() fail");
    dsp_state_set(DSP_STATE_DEF_BUF | DSP_STATE_INIT_SYNCED);
    bs.first_boot = 1;
    UW hw = 0, ms = 0;
    voutonly_get_times(&hw, &ms);
    vdsp_take_times(hw, ms);
}

// The last steps of an ENCODE boot: boot_mode back to 0, the fast-boot command once the loader
// has the fast-boot part, and the extended default list into the command area.
void encode_boot_done(const char *done_fmt)
{
    iav_drvmsg_printf(IAV_MSG, done_fmt, reinterpret_cast<UW>(mode_name(DSP_MODE_ENCODE)));
    ucld_flag_set(1);
    publish();
    set_boot_mode(0);
    if (fwld_fast_boot_done()) {
        iav_drvmsg_printf(IAV_MSG, "-tboot_dsp: dsp_fast_boot");
        dsp_system_fast_boot();
    }
    copy_ext_def_cmds_to_cmd_area(0);
}

void engines_stop()
{
    writel(DSP_ENG_MAIN_CTRL, DSP_ENG_STOP);
    writel(DSP_ENG_ME_CTRL, DSP_ENG_STOP);
}

void engines_reset()
{
    writel(DSP_ENG_MAIN_RESET, 1);
    writel(DSP_ENG_ME_RESET, 1);
}

void sems_write(UW banks, UW v, UW pause_ms)
{
    for (UW b = 0; b < banks; b++)
        for (UW i = 0; i < DSP_SEM_PER_BANK; i++) {
            writel(DSP_SEM_BANK0 + (b * DSP_SEM_PER_BANK + i) * 4, v);
            if (pause_ms) dly_tsk(TMO(pause_ms));
        }
}

UB *def_bin() { return reinterpret_cast<UB *>(uintptr_t(dsp_get_sync_param()->def_bin)); }

// Patches one decode-section word; value -1 restores it from the header saved at boot.
int patch_dec(UW off, int value)
{
    UB *d = def_bin();
    if (!dsp_arm_addr_valid(UW(uintptr_t(d))) || !bs.dec_header_saved) {
        log_printf("default binary data not loaded");
        return -1;
    }
    const UW v = value == -1 ? dsp_rd32(bs.dec_header + off) : UW(value);
    dsp_wr32(d + DSP_DEFBIN_DECODE + off, v);
    cache_clean_d_range(d + DSP_DEFBIN_DECODE, sizeof bs.dec_header);
    return 0;
}

// Decode-section word offsets.
constexpr UW DEC_CABAC_OUT = 20, DEC_PIC_DEC = 28, DEC_PIC_DEC_SIZE = 32, DEC_H264_FRAME_SIZE = 40,
             DEC_FRAME = 44, DEC_FRAME_SIZE = 48;

void fill_boot_init(int mode)
{
    const dsp_shared_bufs *b = dsp_get_shared_bufs();
    const dsp_sync_param *p = dsp_get_sync_param();
    dsp_wr32(working + DSP_INIT_DEFAULT_BINARY_DATA_PTR, dsp_addr(p->def_bin));
    dsp_wr32(working + DSP_INIT_CMD_DATA_PTR, dsp_addr(UW(uintptr_t(b->cmd_area))));
    dsp_wr32(working + DSP_INIT_CMD_DATA_SIZE, DSP_CMD_AREA_SIZE);
    dsp_wr32(working + DSP_INIT_RESULT_QUEUE_PTR, dsp_addr(UW(uintptr_t(b->result_q))));
    dsp_wr32(working + DSP_INIT_VDSP_INFO_PTR, dsp_addr(UW(uintptr_t(b->vdsp_info))));
    dsp_wr32(working + DSP_INIT_DSP_BUF_PTR, dsp_addr(p->dsp_buf));
    dsp_wr32(working + DSP_INIT_DSP_BUF_SIZE, p->dsp_buf_size);
    dsp_wr32(working + DSP_INIT_OPERATION_MODE, UW(mode));
    memset(b->cmd_area, 0, DSP_CMD_AREA_SIZE);
    memset(b->result_q, 0, DSP_MSG_RING_SIZE);
    dsp_wr32(working + DSP_INIT_RESULT_QUEUE_SIZE, DSP_MSG_RING_SIZE);
    init_dsp_cmd_msg_param(UW(uintptr_t(b->cmd_area)), DSP_MSG_SLOT_SIZE, DSP_MSG_RING_SIZE,
                           UW(uintptr_t(b->result_q)));
    dsp_setup_def_cmd_buf(1);
    dsp_wr32(working + DSP_INIT_DEFAULT_CONFIG_SIZE, mode == DSP_MODE_DECODE ? 0 : DSP_DEF_CMD_LIST_SIZE);
    dsp_wr32(b->vdsp_info + DSP_VDSP_INFO_RX, 1);
    dsp_wr32(b->vdsp_info + DSP_VDSP_INFO_TX, 1);
    dsp_wr32(b->vdsp_info + DSP_VDSP_INFO_SEQ, 0);
}

// Engine start and the wait for the mode; the shared tail of a boot and a reboot.
int start_and_wait(int mode)
{
    take_irq();
    seamless(false);
    publish();
    dsp_engines_start();
    if (wait_sync(DSP_BOOT_TIMEOUT_MS) != 0) {
        iav_drvmsg_printf(IAV_ERR, "Wait DSP boot fail.");
        return -1;
    }
    (void)mode;
    return 0;
}

void mode_setup(int mode)
{
    dsp_setup_def_cmd_buf(0);
    for (int vout = 0; vout < VOUT_COUNT; vout++) dsp_vout_boot_setup(mode, vout);
    set_dsp_operation_mode(mode);
    vdsp_set_switch_pending(mode);
}

}  // namespace

extern "C" UB *dsp_working_init_data(void) { return working; }
extern "C" int dsp_first_boot_done(void) { return bs.first_boot; }

extern "C" int boot_dsp(int mode)
{
    if (bs.first_boot) return 0;
    if (mode != 0 && mode != 1 && mode != 2 && mode != 5) {
        iav_drvmsg_printf(IAV_ERR, "boot_dsp() target mode is wrong");
        return -1;
    }
    dsp_sync_flag_create();
    dsp_boot_get_mode_ctx(mode);
    iav_drvmsg_printf(IAV_MSG, "-t**** BOOT START %d ****", now_ms());
    if (mode == 5) mode = DSP_MODE_ENCODE;
    hw_prep(mode);
    dsp_write_code_addrs();
    if (!dsp_state_test(DSP_STATE_SHARED_BUFS)) {
        iav_drvmsg_printf(IAV_MSG, "Warning, call load_dsp_init_data too early.");
        if (dsp_shared_bufs_alloc() != 0) return -1;
    }
    fill_boot_init(mode);
    // Without a VOUT-only boot before it the master copy is empty, and the VDSP service reads
    // the VDSP info pointer from there.
    memcpy(dsp_master_init_data(), working, DSP_INIT_DATA_SIZE);
    seamless(false);
    publish();
    if (mode == DSP_MODE_ENCODE) set_boot_mode(1);
    bs.buf_size_at_boot = dsp_rd32(working + DSP_INIT_DSP_BUF_SIZE);
    if (dsp_arm_addr_valid(UW(uintptr_t(def_bin())))) {
        memcpy(bs.dec_header, def_bin() + DSP_DEFBIN_DECODE, sizeof bs.dec_header);
        bs.dec_header_saved = 1;
    }
    bs.first_boot = 1;
    mode_setup(mode);
    if (start_and_wait(mode) != 0) return -1;
    if (mode == DSP_MODE_ENCODE) {
        if (poll_idle(mode) != 0) return -1;
        encode_boot_done("-t**** BOOT DONE in %s ****");
    } else {
        if (poll_idle(mode) != 0) return -1;
        iav_drvmsg_printf(IAV_MSG, "-t**** BOOT DONE in %s ****", reinterpret_cast<UW>(mode_name(mode)));
    }
    dsp_vout_boot_done();
    return 0;
}

extern "C" int change_dsp_mode(int mode)
{
    iav_drvmsg_printf(IAV_MSG, "-t**** Waiting ucode(%u) load done ****", UW(mode));
    dsp_boot_get_mode_ctx(mode);
    iav_drvmsg_printf(IAV_MSG, "-t**** MODE SWITCH TO %d START %d ****", UW(mode), now_ms());
    if (mode == 5) mode = DSP_MODE_ENCODE;
    if (!dsp_state_test(DSP_STATE_INIT_SYNCED) && !bs.first_boot && dsp_state_test(DSP_STATE_VOUTONLY_DATA))
        take_over_voutonly();
    if (mode < 0 || mode > 2) {
        iav_drvmsg_printf(IAV_ERR, "change_dsp_mode() target mode is wrong");
        return -1;
    }
    if (!bs.first_boot) return 0;
    const int cur = int(dsp_rd32(dsp_copy() + DSP_INIT_OPERATION_MODE));
    if (cur == DSP_MODE_DECODE && mode == DSP_MODE_DECODE) {
        iav_drvmsg_printf(IAV_VBS, "DSP is in %s", reinterpret_cast<UW>(mode_name(cur)));
        return 0;
    }
    hw_prep(mode);
    if (cur == DSP_MODE_ENCODE) {
        if (get_dsp_encode_state() != ENC_IDLE_STATE) {
            iav_drvmsg_printf(IAV_ERR, "DSP is not in ENC_IDLE_STATE");
            return -1;
        }
        if (get_dsp_encode_op_mode() != TIMER_MODE) timer_mode_request();
    } else if (cur == DSP_MODE_DECODE && get_dsp_decode_state() != DEC_IDLE_STATE) {
        iav_drvmsg_printf(IAV_ERR, "DSP is not in DEC_IDLE_STATE");
        return -1;
    }
    const UW cfg = mode == DSP_MODE_ENCODE ? DSP_DEF_CMD_LIST_SIZE : 0;
    dsp_wr32(working + DSP_INIT_DEFAULT_CONFIG_SIZE, cfg);
    iav_drvmsg_printf(IAV_MSG, "dsp_info.default_config_size: %u", cfg);
    publish();
    dsp_wr32(working + DSP_INIT_OPERATION_MODE, UW(mode));
    dsp_wr32(dsp_master_init_data() + DSP_INIT_OPERATION_MODE, UW(mode));
    publish();
    take_irq();
    seamless(true);
    publish();
    post_pending_reset_cmd();
    // A switch to VOUT-only is followed as a DECODE switch (the DSP reports it in slot 0).
    vdsp_set_switch_pending(mode == DSP_MODE_VOUT_ONLY ? DSP_MODE_DECODE : mode);
    // Decided: the switch itself is RESET_OPERATION, after which the DSP re-reads its init data.
    // It is offered right after a VDSP interrupt: outside ENCODE the service reads "taken" from
    // the rx word of the last frame, which must not be read against a batch offered after it.
    // The first switch out of VOUT-only waits as well: the service that has just taken the
    // interrupt over reads the same word at its first VDSP.
    next_vdsp();
    dsp_reset_operation();
    dsp_cmd_area_finalize(0);
    if (wait_sync(DSP_MODE_SWITCH_TIMEOUT_MS) != 0) {
        // The caller must not go on as if the DSP were in the new mode.
        iav_drvmsg_printf(IAV_ERR, "Wait DSP change mode fail.");
        return -1;
    }
    if (mode == DSP_MODE_ENCODE) copy_ext_def_cmds_to_cmd_area(0);
    iav_drvmsg_printf(IAV_MSG, "DSP change mode done in %s", reinterpret_cast<UW>(mode_name(mode)));
    // The DSP restarts its counters in the new mode: so does the message processing's copy.
    iav_reset_msg_state(mode == DSP_MODE_ENCODE ? 0 : 1);
    const UB *arch = dsp_sync_arch_version();
    if (mode == DSP_MODE_DECODE && !(arch[0] == 3 && arch[1] == 1) && arch[1] != 2) dsp_chip_selection();
    return 0;
}

extern "C" int dsp_reboot(int mode)
{
    iav_drvmsg_printf(IAV_MSG, "dsp_reboot API begin");
    if (mode == -1) mode = bs.suspend_mode;
    if (mode != 0 && mode != 1 && mode != 2 && mode != 5) {
        iav_drvmsg_printf(IAV_ERR, "dsp_reboot() target mode is wrong");
        return -1;
    }
    dsp_boot_get_mode_ctx(mode);
    if (mode == 5) mode = DSP_MODE_ENCODE;
    iav_drvmsg_printf(IAV_MSG, "**** REBOOT START to %s, at %d ****", reinterpret_cast<UW>(mode_name(mode)), now_ms());
    hw_prep(mode);
    dsp_write_code_addrs();
    const dsp_shared_bufs *b = dsp_get_shared_bufs();
    if (b->cmd_area) {
        dsp_wr32(b->cmd_area + DSP_CMD_AREA_SEQ, 0);
        dsp_wr32(b->cmd_area + DSP_CMD_AREA_NUM_CMDS, 0);
    }
    dsp_wr32(working + DSP_INIT_OPERATION_MODE, UW(mode));
    publish();
    if (mode == DSP_MODE_ENCODE) set_boot_mode(1);
    dsp_def_cfg_set(0);
    dsp_vout_init_flag(0);
    for (int vout = 0; vout < VOUT_COUNT; vout++) dsp_vout_boot_setup(mode, vout);
    set_dsp_operation_mode(mode);
    vdsp_set_switch_pending(mode);
    if (start_and_wait(mode) != 0) return -1;
    if (poll_idle(mode) != 0) return -1;
    if (mode == DSP_MODE_ENCODE)
        encode_boot_done(" **** BOOT DONE in %s ****");
    else
        iav_drvmsg_printf(IAV_MSG, " **** REBOOT DONE in %s ****", reinterpret_cast<UW>(mode_name(mode)));
    dsp_vout_boot_done();
    iav_drvmsg_printf(IAV_MSG, "dsp_reboot API done");
    return 0;
}

extern "C" void dsp_suspend(void)
{
    iav_drvmsg_printf(IAV_MSG, "dsp_suspend API begin");
    bs.suspend_mode = get_dsp_operation_mode();
    timer_mode_request();
    dly_tsk(50);
    engines_stop();
    sems_write(2, DSP_SEM_HALT, 0);
    sems_write(2, 0, 0);
    engines_reset();
    iav_drvmsg_printf(IAV_MSG, "dsp_suspend API done");
}

extern "C" int suspend_dsp_uengines(void)
{
    engines_stop();
    iav_drvmsg_printf(IAV_MSG, "suspend_dsp_uengines");
    return 0;
}

extern "C" int resume_dsp_uengines(void)
{
    writel(DSP_ENG_MAIN_CTRL, DSP_ENG_RESUME);
    writel(DSP_ENG_ME_CTRL, DSP_ENG_RESUME);
    iav_drvmsg_printf(IAV_MSG, "resume_dsp_uengines");
    return 0;
}

extern "C" void dsp_uengines_suspend_full(void)
{
    suspend_dsp_uengines();
    sems_write(1, DSP_SEM_HALT, 0);
    sems_write(1, 0, 0);
    bs.suspend_mode = get_dsp_operation_mode();
    const dsp_shared_bufs *b = dsp_get_shared_bufs();
    if (b->cmd_area)
        init_dsp_cmd_msg_param(UW(uintptr_t(b->cmd_area)), DSP_MSG_SLOT_SIZE, DSP_MSG_RING_SIZE,
                               UW(uintptr_t(b->result_q)));
    vdsp_reset_counts();
    set_dsp_operation_mode(DSP_MODE_UNKNOWN);
}

extern "C" void dsp_uengines_resume_full(void)
{
    set_dsp_operation_mode(bs.suspend_mode);
    dsp_engines_start();
}

extern "C" void dsp_halt_hw(void)
{
    const UB *arch = dsp_sync_arch_version();
    if (arch[0] == 1) {
        engines_stop();
        sems_write(1, DSP_SEM_HALT, 0);
        sems_write(1, 0, 0);
        engines_reset();
        static constexpr UW lines[] = {DSP_FRAME_IRQ_LINE, DSP_VOUT1_IRQ_LINE, DSP_VDSP_IRQ_LINE};
        for (UW line : lines) irq_ack(line);
    } else if (arch[0] == 2 || arch[0] == 3) {
        writel(DSP_ENG_MAIN_CTRL, DSP_ENG_STOP);
        dly_tsk(1);
        if (arch[1] == 0) {
            writel(DSP_ENG_THIRD_CTRL, DSP_ENG_STOP);
            dly_tsk(1);
        }
        writel(DSP_ENG_ME_CTRL, DSP_ENG_STOP);
        dly_tsk(1);
        sems_write(2, DSP_SEM_HALT, 1);
        dly_tsk(3);
        sems_write(2, 0, 1);
        writel(DSP_ENG_MAIN_RESET, 1);
        dly_tsk(1);
        writel(DSP_ENG_ME_RESET, 1);
        dly_tsk(1);
        static constexpr UW lines[] = {DSP_VIN_END_IRQ_LINE, DSP_VIN_START_IRQ_LINE, DSP_VDSP_IRQ_LINE,
                                       DSP_VOUT1_IRQ_LINE, DSP_VOUT0_IRQ_LINE};
        for (UW line : lines) irq_ack(line);
    }
}

extern "C" int chk_dsp_hang(void)
{
    int r = 0;
    if (get_dsp_operation_mode() == DSP_MODE_ENCODE) {
        dsp_cmd_type_enable(0);
        const UW before = get_vdsp_isr_count();
        dly_tsk(100);
        const UW after = get_vdsp_isr_count();
        if (before == after) {
            iav_drvmsg_printf(IAV_MSG, "DSP HANG vdsp_count = %d, next_vdsp_count = %d", before, after);
            if (get_dsp_encode_op_mode() == TIMER_MODE) {
                iav_drvmsg_printf(IAV_ERR, "DSP is in the TIMER MODE but dsp still hang");
            } else {
                iav_drvmsg_printf(IAV_MSG, "wake up dsp");
                const UB *arch = dsp_sync_arch_version();
                if (arch[0] < 2) writel(DSP_SEM_BANK0 + 8, DSP_SEM_WAKE);
                timer_mode_request();
                r = timer_mode_poll();
            }
        } else {
            iav_drvmsg_printf(IAV_MSG, "DSP NO HANG");
            if (get_dsp_encode_op_mode() == TIMER_MODE) {
                iav_drvmsg_printf(IAV_MSG, "dsp is in the TIMER_MODE");
            } else {
                iav_drvmsg_printf(IAV_MSG, "force dsp to timer mode");
                timer_mode_request();
                r = timer_mode_poll();
            }
        }
        if (get_dsp_encode_op_mode() != TIMER_MODE) timer_mode_request();
    }
    dly_tsk(66);
    dsp_video_output_restart(0);
    return r;
}

extern "C" int dsp_setup_def_cmd_buf(int on)
{
    if (dsp_state_test(DSP_STATE_VOUTONLY_DATA) && !dsp_state_test(DSP_STATE_INIT_SYNCED)) {
        take_over_voutonly();
        dsp_state_set(DSP_STATE_INIT_SYNCED);
    }
    const dsp_shared_bufs *b = dsp_get_shared_bufs();
    if (!dsp_state_test(DSP_STATE_DEF_BUF) && b->def_cmd) {
        memset(b->def_cmd, 0, DSP_DEF_CMD_LIST_SIZE);
        iav_drvmsg_printf(IAV_MSG, "def_cmd_ptr_addr: 0x%X", UW(uintptr_t(b->def_cmd)));
        dsp_state_set(DSP_STATE_DEF_BUF);
        dsp_wr32(working + DSP_INIT_DEFAULT_CONFIG_SIZE, DSP_DEF_CMD_LIST_SIZE);
    } else {
        iav_drvmsg_printf(IAV_MSG, "default cmd buffer has created");
    }
    if (b->def_cmd) dsp_wr32(working + DSP_INIT_DEFAULT_CONFIG_PTR, dsp_addr(UW(uintptr_t(b->def_cmd))));
    if (on) {
        theme_global_clear();
        iav_drvmsg_printf(IAV_MSG, "-tON : def_cfg");
        dsp_def_cfg_set(1);
        if (b->def_cmd) dsp_def_cmd_list_setup(UW(uintptr_t(b->def_cmd)), 32);
        dsp_chip_selection();
    } else {
        if (dsp_def_cfg_get()) {
            // Into the default list while the switch is still on.
            theme_global_update(1);
            dsp_vout_update();
        }
        dsp_def_cfg_set(0);
        iav_drvmsg_printf(IAV_MSG, "-tOFF : def_cfg");
    }
    return 0;
}

extern "C" int dsp_set_default_cfg_sizes(int pic_dec_off, int pic_dec_size, int frame_off)
{
    if (patch_dec(DEC_PIC_DEC, pic_dec_off) != 0) return -1;
    patch_dec(DEC_PIC_DEC_SIZE, pic_dec_size);
    return patch_dec(DEC_FRAME, frame_off);
}

extern "C" int dsp_set_still_frame_buf_size(int size) { return patch_dec(DEC_FRAME_SIZE, size); }

extern "C" int dsp_set_cabac_buf(int cabac_off, int h264_frame_size)
{
    if (patch_dec(DEC_CABAC_OUT, cabac_off) != 0) return -1;
    return patch_dec(DEC_H264_FRAME_SIZE, h264_frame_size);
}

extern "C" int dsp_reserve_buf_tail(UW bytes)
{
    dsp_sync_param *p = dsp_get_sync_param();
    UW size;
    if (bytes == 0) {
        size = bs.buf_size_at_boot;
        bs.tail_addr = bs.tail_size = 0;
    } else {
        const UW cur = dsp_rd32(dsp_copy() + DSP_INIT_DSP_BUF_SIZE);
        if (bytes >= cur) return -1;
        size = cur - bytes;
        bs.tail_addr = dsp_arm_addr(dsp_rd32(dsp_copy() + DSP_INIT_DSP_BUF_PTR) + size);
        bs.tail_size = bytes;
    }
    p->dsp_buf_size = size;
    dsp_wr32(working + DSP_INIT_DSP_BUF_SIZE, size);
    dsp_wr32(dsp_copy() + DSP_INIT_DSP_BUF_SIZE, size);
    cache_clean_d_range(dsp_copy(), DSP_INIT_DATA_SIZE);
    return int(bs.tail_addr);
}

extern "C" void get_dsp_buf_info(UW *addr, UW *size)
{
    if (addr) *addr = dsp_arm_addr(dsp_rd32(dsp_copy() + DSP_INIT_DSP_BUF_PTR));
    if (size) *size = dsp_rd32(dsp_copy() + DSP_INIT_DSP_BUF_SIZE);
}

extern "C" void get_pjpeg_buf_info(UW *addr, UW *size)
{
    const UW a = dsp_rd32(working + DSP_INIT_PJPEG_BUF_PTR);
    if (addr) *addr = a ? dsp_arm_addr(a) : 0;
    if (size) *size = dsp_rd32(working + DSP_INIT_PJPEG_BUF_SIZE);
}

extern "C" UW get_default_config_ptr(void)
{
    const UW a = dsp_rd32(working + DSP_INIT_DEFAULT_CONFIG_PTR);
    return a ? dsp_arm_addr(a) : 0;
}

namespace {

struct dump_field {
    UW off;
    const char *name;
};

constexpr dump_field init_fields[] = {
    {DSP_INIT_DEFAULT_BINARY_DATA_PTR, "default_binary_data_ptr"}, {DSP_INIT_CMD_DATA_PTR, "cmd_data_ptr"},
    {DSP_INIT_CMD_DATA_SIZE, "cmd_data_size"}, {DSP_INIT_RESULT_QUEUE_PTR, "result_queue_ptr"},
    {DSP_INIT_RESULT_QUEUE_SIZE, "result_queue_size"}, {DSP_INIT_MESSAGE_MECHANISM, "message_mechanism"},
    {DSP_INIT_DEFAULT_CONFIG_PTR, "default_config_ptr"}, {DSP_INIT_DEFAULT_CONFIG_SIZE, "default_config_size"},
    {DSP_INIT_DSP_BUF_PTR, "DSP_buf_ptr"}, {DSP_INIT_DSP_BUF_SIZE, "DSP_buf_size"},
    {DSP_INIT_VDSP_INFO_PTR, "vdsp_info_ptr"}, {DSP_INIT_PJPEG_BUF_PTR, "pjpeg_buf_ptr"},
    {DSP_INIT_PJPEG_BUF_SIZE, "pjpeg_buf_size"}, {DSP_INIT_BOOT_MODE, "boot_mode"},
    {DSP_INIT_VOUTA_FRM_BUF_NUM, "vouta_frm_buf_num"}, {DSP_INIT_VOUTA_FRM_BUF_SIZE, "vouta_frm_buf_size"},
};

constexpr const char *enc_words[] = {
    "magic_number", "manufacture_id", "uCode_version", "dram_addr_idsp_default_cfg", "dram_addr_luma_huf_tab",
    "dram_addr_chroma_huf_tab", "dram_addr_mctf_cfg_buffer", "dram_addr_cabac_ctx_tab",
    "dram_addr_jpeg_out_bit_buffer", "dram_addr_cabac_out_bit_buffer", "dram_addr_bit_info_buffer",
    "jpeg_out_bit_buf_sz", "h264_out_bit_buf_sz", "bit_info_buf_sz", "mctf_cfg_buf_sz",
};
constexpr const char *dec_words[] = {
    "magic_number", "manufacture_id", "uCode_version", "dram_addr_idsp_default_cfg", "dram_addr_cabac_ctx_tab",
    "dram_addr_cabac_out_bit_buffer_daddr", "dram_addr_cabac_out_bit_buffer_size",
    "still_picture_decode_buffer_daddr", "still_picture_decode_buffer_size", "h264_frame_buffer_daddr",
    "h264_frame_buffer_size", "still_frame_buffer_daddr", "still_frame_buffer_size", "still_frame_buffer_pitch",
    "dram_addr_luma_huf_tab", "dram_addr_chroma_huf_tab",
};

}  // namespace

extern "C" void dsp_init_data_dump(void)
{
    const UB *d = dsp_copy();
    for (const dump_field &f : init_fields) log_printf("%-26s= 0x%08X", f.name, unsigned(dsp_rd32(d + f.off)));
    log_printf("%-26s= %s", "seamless_lcd_mode", dsp_seamless_name(int(dsp_rd32(d + DSP_INIT_SEAMLESS_LCD_MODE))));
    log_printf("%-26s= %s", "operation_mode", dsp_op_mode_name(int(dsp_rd32(d + DSP_INIT_OPERATION_MODE))));
    log_printf("CHIP_ID                   = %d", dsp_get_chip_id());
}

extern "C" void dsp_default_binary_dump(void)
{
    const UB *d = def_bin();
    if (!dsp_arm_addr_valid(UW(uintptr_t(d)))) {
        log_printf("default binary data not loaded");
        return;
    }
    UW i = 0;
    for (const char *n : enc_words) log_printf("%-38s= 0x%08X", n, unsigned(dsp_rd32(d + DSP_DEFBIN_ENCODE + 4 * i++)));
    i = 0;
    for (const char *n : dec_words) log_printf("%-38s= 0x%08X", n, unsigned(dsp_rd32(d + DSP_DEFBIN_DECODE + 4 * i++)));
}
