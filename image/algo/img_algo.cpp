// The "IMG_ALGO" component: its operation table, its initialisation, the "Image Algo Task" and
// the camera modes.
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <core/util.h>

#include "aaa/sensor.h"
#include "dsp/cmd_preview.h"
#include "img_internal.h"
#include "mqueue/mqueue.h"

namespace imgalgo {

// Holds the state shared by the image-algorithm code and runs the task that serves its message
// queue. img_algo_init prepares the zoom, stabilisation and G_ia.frc components, then
// img_task_init creates the queue, mutex, flags and task. Ordinary messages are dispatched once
// the ENABLE and VALID bits are both set; img_algo_enable sets the first and command 0x007 the
// second. Camera modes 0, 2 and 4 take effect in the caller's context, while 1, 6 and 8 are posted
// and applied by the task. The bits of mode_flag tell waiting code which mode was reached.
task_objs G_task;
ia_context G_ia;
multi_flags G_IA;
mode_state G_mode = {.deferred_adj = 1, .aaa_hold = 2};
UB work_a[WORK_A_SIZE];
UB work_b[WORK_B_SIZE];
UW aaa_vdsp_seq;
UB aaa_reflect_byte;
UB aaa_lens_cap;
UW aaa_frc_state;

namespace {

UW algo_stack[32768 / 4];
void *aaa_bufs[3];
void *aaa_bufs_raw[3];
constexpr UW AAA_BUF_SIZE = 17536;

// The stabilisation component's per-VIN initialisation, the default gyro-start hook.
void eis_mode_init()
{
    const mw_component_ops *e = img_algo_eis();
    e->command(EIS_CMD_VIN_CHANGED, 0, 0);
}

void apply_deferred_mode(UW p1)
{
    // Only modes 2, 6 and 8 accept a deferred change. With p1 = 1, mode 2 becomes mode 1, sub_mode
    // follows and flag bit 0x08 is raised; the same message in mode 0 or 4 changes nothing and
    // raises no bit.
    const UB cur = G_mode.mode;
    if (cur == 2 || cur == 6) {
        G_mode.sub_mode = UB(p1);
        // Stored before img_set_curr_mode raises the flag, so a task woken by the bit already
        // reads the new mode.
        G_mode.mode = UB(p1);
        img_set_curr_mode(UB(p1));   // the new mode's flag bit: the still's wait for mode 1 ends
    } else if (cur == 8) {
        G_mode.mode = UB(p1);
        img_set_curr_mode(UB(p1));
        if (p1 == 1) G_mode.sub_mode = 1;
    }
}

// The HDR video cycle of a frame: in the preview mode, while video HDR is on and the DSP runs
// the CFA HDR pipeline.
void vhdr_frame()
{
    const img_vhdr_cycle_fn cycle = img_algo_vhdr_cycle();
    if (cycle && G_IA.vhdr && G_mode.mode == 2 && dsp_preproc_cfa_hdr()) cycle();
}

void dispatch(UW id, UW p1, UW p2)
{
    switch (id) {
    case IMG_MSG_VDSP:
        aaa_vdsp_handler(p1, p2);
        vhdr_frame();
        break;
    case IMG_MSG_MODE6:
        if (p1 == 6) {
            // Stored first, because img_set_curr_sub_mode(6) runs the vdsp handler before it
            // returns.
            G_mode.mode6_arg = UH(p2);
            img_set_curr_sub_mode(6);
        }
        break;
    case IMG_MSG_MODE:
        apply_deferred_mode(p1);
        break;
    case IMG_MSG_VIN_CHANGED:
        vin_changed_parallel(p1);
        break;
    default:
        dly_tsk(0);
        break;
    }
}

void drop(UW id)
{
    if (id == IMG_MSG_VDSP)
        log_printf("IA still invalid, PASS this VDSP MSG");
    else
        log_printf("IA still invalid, PASS MSG #%d", int(id));
}

// Works under one of two rules, chosen by G_IA.parallel on each turn. In the plain one the gate is
// waited for before the receive, so messages stay queued while it is shut. In the parallel one
// messages are taken out regardless, and while the gate is shut those other than a VIN change are
// dropped.
void img_algo_task(VP_INT)
{
    chg_pri(TSK_SELF, 22);
    for (;;) {
        UW id = 0, p1 = 0, p2 = 0;
        FLGPTN got = 0;
        if (!G_IA.parallel) {
            // The switch to parallel mode releases this wait (E_RLWAI) so that the VIN change
            // posted with it is served while the gate is shut. A message received while the gate
            // shut meanwhile waits for it to open again: 3A never runs outside ENABLE and VALID.
            const ER e = wai_flg(G_task.enable_flag, IMG_FLG_ENABLE | IMG_FLG_VALID, TWF_ANDW, &got);
            if (e == E_RLWAI) continue;
            if (e != E_OK) {
                log_printf("IMG_ALGO: wait ENABLE flag error");
                continue;
            }
            if (mq_rcv_msg(G_task.queue, &id, &p1, &p2) != 0) continue;
            while (!G_IA.parallel && id != IMG_MSG_VIN_CHANGED &&
                   wai_flg(G_task.enable_flag, IMG_FLG_ENABLE | IMG_FLG_VALID, TWF_ANDW, &got) != E_OK) {
            }
            // Matters when the switch to parallel came while a message was held: rel_wai ends the
            // loop above, and the held message is then judged by the parallel rule, so it is
            // dropped if the gate is still shut.
            if (G_IA.parallel && id != IMG_MSG_VIN_CHANGED &&
                pol_flg(G_task.enable_flag, IMG_FLG_ENABLE | IMG_FLG_VALID, TWF_ANDW, &got) != E_OK) {
                drop(id);
                continue;
            }
            dispatch(id, p1, p2);
            continue;
        }
        bool valid = twai_flg(G_task.enable_flag, IMG_FLG_ENABLE | IMG_FLG_VALID, TWF_ANDW, &got, 1) == E_OK;
        const int rr = mq_rcv_msg(G_task.queue, &id, &p1, &p2);
        // The receive may have waited: the gate is judged as it stands when the message came.
        valid = pol_flg(G_task.enable_flag, IMG_FLG_ENABLE | IMG_FLG_VALID, TWF_ANDW, &got) == E_OK;
        if (rr != 0) {
            log_printf(valid ? "IMG_ALGO: Receive Msg error (IA Valid status)"
                             : "IMG_ALGO: Receive Msg error (IA Invalid status)");
            continue;
        }
        if (valid || id == IMG_MSG_VIN_CHANGED)
            dispatch(id, p1, p2);
        else
            drop(id);
    }
}

int ia2_not_built(void *, int, char **)
{
    log_printf("ia2 not built");
    return -1;
}

bool test_cmd_known(const char *name)
{
    for (const test_cmd *c = test_cmd_list(); c; c = c->next)
        if (c->name && strcmp(c->name, name) == 0) return true;
    return false;
}

// The console's "t ia2", handed over by the shell before the task starts.
test_cmd_fn g_ia2_cmd;

}  // namespace

const img_aaa_service *aaa()
{
    // With no service registered the result is a static table of nulls, so callers test the member
    // they need and not the pointer.
    const img_aaa_service *s = img_aaa_service_get();
    static const img_aaa_service none{};
    return s ? s : &none;
}

void aaa_vdsp_handler(UW seq, UW p2)
{
    if (aaa()->vdsp_handler)
        aaa()->vdsp_handler(seq, p2);
    else
        log_printf("3A service not built (vdsp %u)", unsigned(seq));
}

// Hook addresses are kept as 32-bit words, like command parameters, and 0 means no hook; the word
// is widened to pointer size before the cast.
void run_hook0(UW word)
{
    if (word) reinterpret_cast<hook0_fn>(static_cast<uintptr_t>(word))();
}
void run_hook1(UW word, UW a)
{
    if (word) reinterpret_cast<hook1_fn>(static_cast<uintptr_t>(word))(a);
}
void run_hook2(UW word, UW a, UW b)
{
    if (word) reinterpret_cast<hook2_fn>(static_cast<uintptr_t>(word))(a, b);
}

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    // One 32-bit word of milliseconds wraps after about 49.7 days; an unsigned difference of two
    // readings stays right across one wrap.
    return UW(t.ltime);
}

int sensor_cmd(UW cmd, UW p1, UW p2) { return VQP_sensor_img_cmd(cmd, p1, p2); }

}  // namespace imgalgo

using namespace imgalgo;

extern "C" int img_task_init(void)
{
    // Failures are collected instead of returned at once: the console command, the buffers and the
    // start values are still set up, and -1 is returned at the end.
    int result = 0;
    bool failed = false;
    {
        sensor_reflection_timing rt{};
        if (sensor_dev_get(0, SENSOR_CMD_GET_REFLECTION_TIMING, nullptr, &rt) == 0) aaa_reflect_byte = rt.byte0;
        const img_aaa_service *s = aaa();
        img_lens_info lens{};
        if (s->lens_get_info && s->lens_get_info(&lens) == 0) aaa_lens_cap = lens.capability;
    }
    const ER_ID q = mq_cre(IMG_TASK_QUEUE_LEN);
    if (q <= 0) failed = true;
    else G_task.queue = H(q);
    const T_CMTX cm{0, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) failed = true;
    else G_task.mutex = H(m);
    // Without TA_CLR the bits stay set after a wait, which keeps the ENABLE and VALID gate open
    // from one message to the next; whoever waits for a mode bit has to clear it. TA_WMUL lets
    // several tasks wait on the same flag.
    const T_CFLG cf{TA_WMUL, 0};
    const ER_ID f1 = acre_flg(&cf), f2 = acre_flg(&cf);
    if (f1 <= 0 || f2 <= 0) failed = true;
    G_task.mode_flag = H(f1 > 0 ? f1 : 0);
    G_task.enable_flag = H(f2 > 0 ? f2 : 0);
    if (!failed) {
        // TA_ACT makes the task ready inside acre_tsk, so the queue and flag IDs must be stored
        // before this call; that is also why nothing is started when one of them failed.
        const T_CTSK ct{TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(img_algo_task), 60, sizeof algo_stack, algo_stack};
        const ER_ID t = acre_tsk(&ct);
        if (t <= 0) failed = true;
        else {
            G_task.task = H(t);
            task_name_set(t, "Image Algo Task");
        }
    }
    if (failed) log_printf_color(1, "IMG_ALGO initialization error !! (img_task_init())");
    // The adjustment task is started only if the VIN task's start did not return a negative value.
    if (img_vin_task_init() < 0 || img_adj_task_init() < 0) failed = true;
    if (aaa()->work_areas) aaa()->work_areas(work_a, work_b);
    if (failed) {
        log_printf("Image Manager Init Fail!!");
        result = -1;
    }
    // The drivers' list may have registered "ia2" already (a start-up without this task needs
    // it there); one registration is kept.
    if (!test_cmd_known("ia2")) test_cmd_register("ia2", g_ia2_cmd ? g_ia2_cmd : ia2_not_built);
    // A buffer that already exists is kept, so a repeated call allocates just the missing ones.
    for (int i = 0; i < 3; i++)
        if (!aaa_bufs[i]) get_mpl_align_buf_heap(&aaa_bufs[i], &aaa_bufs_raw[i], AAA_BUF_SIZE, 32, 1);
    // Raises bit 0x01 in mode_flag, so it has to come after the flags were created.
    img_set_curr_mode(0);
    G_mode.sub_mode = 0;
    G_mode.direct_call = 0;
    if (aaa()->start_values) aaa()->start_values();
    return result;
}

extern "C" int img_algo_init(void)
{
    if (G_ia.init) return 0;
    // This wipes the hook words too: a hook stored earlier is lost, and the default gyro-start
    // hook must be set after it.
    memset(&G_ia, 0, sizeof G_ia);
    G_ia.gyro_start_hook = UW(reinterpret_cast<uintptr_t>(eis_mode_init));
    G_ia.dzoom = img_algo_dzoom();
    G_ia.dzoom->init();
    G_ia.eis = img_algo_eis();
    G_ia.eis->init();
    G_ia.frc = &img_frc_ops;
    G_ia.frc->init();
    // The last two words of these four entries are the sizes table_sizes gives for selector 0, so
    // tables can be loaded before any size command was sent.
    G_ia.warp_ctl[0] = {0x10000, 0, 32, 48};
    G_ia.warp_ctl[1] = {0x10000, 0, 64, 48};
    G_ia.ca_ctl[0] = {0x10000, 0, 32, 48};
    G_ia.ca_ctl[1] = {0x10000, 0, 48, 32};
    G_ia.init = 1;
    memset(work_a, 0, sizeof work_a);
    memset(work_b, 0, sizeof work_b);
    if (aaa()->reset_tables) aaa()->reset_tables();
    return img_task_init();
}

extern "C" int img_algo_enable(void)
{
    if (G_ia.enabled) return 0;
    // The flag is set first: if that fails, enabled stays 0 and a later call tries again.
    if (set_flg(G_task.enable_flag, IMG_FLG_ENABLE) != E_OK) {
        log_printf("IMG_ALGO set ENABLE flag error");
        return -1;
    }
    loc_mtx(G_task.mutex);
    G_ia.enabled = 1;
    unl_mtx(G_task.mutex);
    return 0;
}

extern "C" int img_algo_disable(void)
{
    if (!G_ia.enabled) return 0;
    loc_mtx(G_task.mutex);
    G_ia.enabled = 0;
    unl_mtx(G_task.mutex);
    // clr_flg takes the bits to keep, hence the complement; VALID is left as it is.
    if (clr_flg(G_task.enable_flag, ~FLGPTN(IMG_FLG_ENABLE)) != E_OK) {
        log_printf("IMG_ALGO clear ENABLE flag error");
        return -1;
    }
    return 0;
}

namespace {

int algo_set(UW id, UW value, UW)
{
    if (id == IMG_ALGO_PARAM_DZ_A || id == IMG_ALGO_PARAM_DZ_B) return G_ia.dzoom->set(id, value, 0);
    if (id == IMG_ALGO_PARAM_WORD) {
        G_mode.param_word = value;
        return 0;
    }
    log_printf("IMG_ALGO didn't have parameter %d", int(id));
    return -1;
}

int algo_get(UW id, UW out, UW)
{
    if (id == IMG_ALGO_PARAM_DZ_A || id == IMG_ALGO_PARAM_DZ_B) return G_ia.dzoom->get(id, out, 0);
    if (id == IMG_ALGO_PARAM_WORD) {
        // The output address arrives as a word; a null one is skipped and the call still returns
        // 0.
        if (out) *reinterpret_cast<UW *>(static_cast<uintptr_t>(out)) = G_mode.param_word;
        return 0;
    }
    log_printf("IMG_ALGO didn't have parameter %d", int(id));
    return -1;
}

int algo_status(UW)
{
    log_printf("IMG_ALGO didn't implement status()");
    return -1;
}

}  // namespace

extern "C" const mw_component_ops img_algo_ops = {
    .init = img_algo_init, .lock = img_algo_enable, .unlock = img_algo_disable, .set = algo_set,
    .get = algo_get, .command = img_algo_func, .status = algo_status,
};

extern "C" void img_algo_set_test_cmd(test_cmd_fn fn) { g_ia2_cmd = fn; }

extern "C" int img_algo_register(void)
{
    int idx = -1;
    return mw_role_register(MW_ROLE_IMG_ALGO, &img_algo_ops, &idx) < 0 ? -1 : idx;
}

extern "C" void img_set_curr_mode(UB mode)
{
    // Bits are added to the flag and not exchanged: an earlier mode's bit stays set until command
    // 0x027, 0x028 or img_algo_mode_flag_clear removes it. Mode 6 has no bit, and an unknown mode
    // is logged but still stored.
    FLGPTN bit = 0;
    switch (mode) {
    case 0: bit = 0x01; break;
    case 1: bit = 0x08; break;
    case 2:
        bit = 0x02;
        // This reads the previous mode, which is why G_mode.mode is written last: going from 0 to
        // 2 resets the state, from 4 to 2 keeps it.
        if (G_mode.mode == 0 || G_mode.mode == 1) aaa_frc_state = 0;
        break;
    case 4: bit = 0x10; break;
    case 6: break;
    case 8:
        bit = 0x40;
        aaa_frc_state = 0;
        break;
    default: log_printf("img_set_curr_mode(): Unknown mode %x", unsigned(mode)); break;
    }
    if (bit) set_flg(G_task.mode_flag, bit);
    G_mode.mode = mode;
}

extern "C" UB img_get_curr_mode(void) { return G_mode.mode; }
extern "C" UB img_get_curr_sub_mode(void) { return G_mode.sub_mode; }

extern "C" void img_set_curr_sub_mode(UB sub)
{
    // The handler runs in the calling task with direct_call set, and still sees the old sub_mode,
    // which is written after it returns.
    if (sub == 6) {
        log_printf("Call vdsp_handler() directly!!");
        G_mode.direct_call = 1;
        aaa_vdsp_handler(aaa_vdsp_seq, 0);
        G_mode.direct_call = 0;
    }
    G_mode.sub_mode = sub;
}

extern "C" int img_algo_set_camera_mode(UW mode, UW arg)
{
    // For modes 1, 6 and 8 a return of 0 means the message was queued, not that the mode has
    // changed; an unknown mode also returns 0.
    switch (mode) {
    case 0: case 4: img_set_curr_mode(UB(mode)); return 0;
    case 2:
        img_set_curr_mode(2);
        G_mode.sub_mode = 2;
        return 0;
    case 1: case 8:
        return mq_snd_msg(G_task.queue, IMG_MSG_MODE, mode, 0) == 0 ? 0 : -1;
    case 6:
        return mq_snd_msg(G_task.queue, IMG_MSG_MODE6, 6, arg) == 0 ? 0 : -1;
    default:
        log_printf("img_algo_set_camera_mode(): Unknown mode %x", unsigned(mode));
        return 0;
    }
}

extern "C" int img_algo_post_vin_changed(const img_vin_change_rec *rec)
{
    const UW parallel = rec ? rec->parallel : 0;
    if (parallel == 1 && !G_IA.parallel) {
        // Set before rel_wai, because the released task reads it to choose its rule; the other way
        // round it could go back to waiting at the shut gate.
        G_IA.parallel = 1;
        rel_wai(G_task.task);   // out of the gate wait of the plain mode (if it waits there)
    }
    // Cleared before the message is posted: afterwards, the clear could erase a bit raised while
    // the task serves this very message.
    clr_flg(G_task.mode_flag, ~FLGPTN(IMG_MODE_VIN_CHANGED));
    if (mq_snd_msg(G_task.queue, IMG_MSG_VIN_CHANGED, parallel, 0) != 0) {
        log_printf("Warning: more than 128 messages!");
        return -1;
    }
    return 0;
}

extern "C" UW img_algo_app_callback(UW word)
{
    return word == 0 ? G_ia.vin_change_hook : word == 1 ? G_ia.second_hook : 0;
}

// Slots run from 0 to 11; a larger number reads as 0, the same as an empty slot.
extern "C" UW img_algo_app_hook(UW slot) { return slot < 12 ? G_ia.app_hooks[slot] : 0; }

extern "C" void img_algo_mode_flag_raise(UW bits)
{
    if (bits) set_flg(G_task.mode_flag, FLGPTN(bits));
}

extern "C" void img_algo_mode_flag_clear(UW bits)
{
    if (bits) clr_flg(G_task.mode_flag, ~FLGPTN(bits));
}

extern "C" UB img_algo_multi_ae(void) { return G_IA.multi_ae; }

extern "C" void img_ia_state_get(img_ia_state *out)
{
    *out = {G_ia.init, G_ia.enabled, G_ia.aaa_valid, G_ia.vin_valid,
            G_ia.vdsp_time, G_ia.vin_time, G_ia.vin_count, G_ia.vdsp_count};
}
