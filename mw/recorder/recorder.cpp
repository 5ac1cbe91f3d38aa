// The recorder framework's record, its component operations and the implementation registry
// with its context table.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mwsys/msgmgr.h>

#include "rec_internal.h"
#include "recorder/rec_disp.h"
#include "recorder/rec_preview_proc.h"
#include "recorder/recorder.h"
#include "recorder/still_helpers.h"

G_recorder_t G_recorder;
ID G_mmgr_queue_id;

namespace {

// Initial byte settings (index = id - 0xba002001).
constexpr UB cfg_bytes_initial[REC_CFG_BYTES] = {0, 1, 1, 0, 1, 0, 0, 1};
constexpr UB block8_initial[8] = {0, 0, 0, 0, 1, 0, 0, 0};
constexpr UB block56_initial[56] = {1, 1, 1, 1};

const rec_mmgr_entries *mmgr = &mmgr_entries;

int still_cb_none(UW, UW) { return rec_not_built("still-capture memory helper"); }

void setting_refused()
{
    rec_error(REC_ERR_SETTING);
}

}  // namespace

// The recorder's display listener, handed to the display at init and by 0xba001058 in place of
// the one the display had from the recorder (the display refuses a listener it has already).
int rec_display_cfg_install()
{
    G_recorder_t &g = G_recorder;
    if (g.display_cfg)
        VQP_display_cmd(D1_CMD_LISTENER_DEL, static_cast<UW>(reinterpret_cast<uintptr_t>(g.display_cfg)), 0);
    g.display_cfg = &rec_display_listener;
    return VQP_display_cmd(D1_CMD_LISTENER_ADD, static_cast<UW>(reinterpret_cast<uintptr_t>(g.display_cfg)), 0);
}

void rec_mmgr_register(const rec_mmgr_entries *entries) { mmgr = entries ? entries : &mmgr_entries; }

void rec_error(UW msg) { mw_msgmgr_post(msg, 0, 0); }

UW rec_now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return static_cast<UW>(t.ltime);
}

bool rec_ctx_used(unsigned ctx)
{
    return G_recorder.contexts && ctx >= 1 && ctx < REC_CONTEXTS && G_recorder.contexts[ctx].used;
}

int rec_ctx_state(unsigned ctx)
{
    if (!rec_ctx_used(ctx))
        return -1;
    const RECORDER_CONTEXT &c = G_recorder.contexts[ctx];
    if (!c.ops || !c.ops->command)
        return -1;
    return c.ops->command(REC_CMD_GET_STATE, c.handle, 0) & 0xff;
}

extern "C" int mw_recorder_init(void)
{
    G_recorder_t &g = G_recorder;
    if (g.initialised) {
        log_printf("mw_recorder_init: Already initialized");
        return 0;
    }
    memset(&g, 0, sizeof g);
    log_printf("recorder module init");
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("mw_recorder_init: can't create mutex");
        return -1;
    }
    g.mutex = static_cast<H>(m);
    g.stm_wait_timeout = REC_STM_TIMEOUT_DEFAULT;
    // The shutter controller's task belongs to its own module, which starts it when it is built.
    zelv_preview_proc_init();
    if (rec_stm_task_create() != 0)
        return -1;
    void *ctx = nullptr, *raw = nullptr;
    if (get_mpl_align_buf(&ctx, &raw, REC_CONTEXTS * sizeof(RECORDER_CONTEXT), 32, mpl_get_id(MPL_IDX_CACHED)) != 0) {
        log_printf("mw_recorder_init: allocate context fail");
        rec_error(REC_ERR_CONTEXT_ALLOC);
        return -1;
    }
    g.contexts = static_cast<RECORDER_CONTEXT *>(ctx);
    g.contexts_raw = raw;
    memset(ctx, 0, REC_CONTEXTS * sizeof(RECORDER_CONTEXT));
    void *rp = nullptr, *rraw = nullptr;
    if (get_mpl_align_buf(&rp, &rraw, 24, 32, mpl_get_id(MPL_IDX_CACHED)) != 0) {
        log_printf("mw_recorder_init: allocate rawpic_par fail");
        rec_error(REC_ERR_RAWPIC_ALLOC);
        return -1;
    }
    g.rawpic_par = static_cast<UB *>(rp);
    g.rawpic_raw = rraw;
    memset(rp, 0, 24);
    rec_display_cfg_install();
    rec_adv_shot_install();
    g.initialised = 1;

    g.vin_src_type[0] = 2;
    g.vin_value[0] = g.vin_value[1] = 0xffffffffu;
    g.words[1] = g.words[2] = 1;
    memcpy(g.cfg_bytes, cfg_bytes_initial, sizeof g.cfg_bytes);
    memcpy(g.block8, block8_initial, sizeof g.block8);
    memcpy(g.block56, block56_initial, sizeof g.block56);
    g.piv_mode = 1;
    g.quality = 100;
    g.res_rate_min = 50;
    for (rec_still_cb &cb : g.still_cb)
        cb = still_cb_none;
    rec_audio_cfg_default(&g.audio);
    log_printf("Recoder module init OK");
    return 0;
}

extern "C" int mw_recorder_lock(void)
{
    loc_mtx(G_recorder.mutex);
    G_recorder.locked = 1;
    unl_mtx(G_recorder.mutex);
    return 0;
}

extern "C" int mw_recorder_unlock(void)
{
    loc_mtx(G_recorder.mutex);
    G_recorder.locked = 0;
    unl_mtx(G_recorder.mutex);
    return 0;
}

extern "C" int mw_recorder_get(UW, UW, UW)
{
    setting_refused();
    return -1;
}

namespace {

int set_locked(UW id, UW value)
{
    G_recorder_t &g = G_recorder;
    switch (id) {
    case rec_setting(0x01): case rec_setting(0x02): case rec_setting(0x03): case rec_setting(0x04):
    case rec_setting(0x05): case rec_setting(0x08): case rec_setting(0x0b): case rec_setting(0x0c):
    case rec_setting(0x0e): case rec_setting(0x0f): case rec_setting(0x11):
    case REC_SET_CAP_BYTE_A: case REC_SET_CAP_BYTE_B:
        g.cfg_bytes[id - REC_SET_FIRST] = static_cast<UB>(value);
        return 0;
    case rec_setting(0x06): case rec_setting(0x07):   // both set byte setting 6
        g.cfg_bytes[5] = static_cast<UB>(value);
        return 0;
    case REC_SET_BLOCK8:
        if (!value)
            break;
        memcpy(g.block8, reinterpret_cast<const void *>(static_cast<uintptr_t>(value)), sizeof g.block8);
        return 0;
    case REC_SET_WAIT_FOREVER:
        g.stm_wait_timeout = value == 1 ? -1 : REC_STM_TIMEOUT_DEFAULT;
        return 0;
    case REC_SET_PIV_MODE:
        if (value < 3)
            g.piv_mode = static_cast<UB>(value);
        else
            log_printf("The value is undefin in PIV_mode ");
        return 0;
    case REC_SET_STM_TIMEOUT:
        g.stm_wait_timeout = static_cast<INT>(value);
        return 0;
    case REC_SET_RES_RATE_MIN:
        if (value <= 100)
            g.res_rate_min = static_cast<UB>(value);
        else
            log_printf("RES_RATE_MIN Valid value is between 0 and 100");
        return 0;
    case REC_SET_QUALITY:
        g.quality = static_cast<UB>(value);
        log_printf(" Quality = %d", g.quality);
        return 0;
    case REC_SET_MMGR_MODE:
        return mmgr->set_mode(value);
    default:
        break;
    }
    setting_refused();
    return -1;
}

}  // namespace

extern "C" int mw_recorder_set(UW id, UW value, UW)
{
    loc_mtx(G_recorder.mutex);
    const int r = set_locked(id, value);
    unl_mtx(G_recorder.mutex);
    return r;
}

extern "C" int mw_recorder_status(UW) { return G_recorder.initialised ? 0 : -1; }

const mw_component_ops mw_recorder_ops = {
    .init = mw_recorder_init,
    .lock = mw_recorder_lock,
    .unlock = mw_recorder_unlock,
    .set = mw_recorder_set,
    .get = mw_recorder_get,
    .command = mw_recorder_cmd,
    .status = mw_recorder_status,
};

extern "C" int mw_recorder_register(const rec_impl_ops *ops, INT *out_id)
{
    G_recorder_t &g = G_recorder;
    if (!ops) {
        log_printf("MW recorder operation pointer is NULL");
        rec_error(REC_ERR_IMPL_TABLE);
        return -1;
    }
    if (g.impl_count >= REC_IMPL_MAX) {
        log_printf("Too many MW recorder implementation were registered.");
        rec_error(REC_ERR_IMPL_TABLE);
        return -1;
    }
    if (!ops->init || ops->init() < 0) {
        log_printf("pipe_init_error ");
        rec_error(REC_ERR_IMPL_ID);
        if (out_id)
            *out_id = -1;
        return 0;
    }
    g.impl_ops[g.impl_count] = ops;
    if (out_id)
        *out_id = static_cast<INT>(g.impl_count);
    g.impl_count++;
    return 0;
}

extern "C" int mw_recorder_create(UW impl_id, INT *out_ctx)
{
    G_recorder_t &g = G_recorder;
    if (impl_id >= REC_IMPL_SLOTS) {
        log_printf("The register id of recorder is invalid");
        rec_error(REC_ERR_IMPL_ID);
        return -1;
    }
    if (!g.mmgr_started) {
        g.mmgr_started = 1;
        mmgr->create();
    }
    const rec_impl_ops *ops = g.impl_ops[impl_id];
    if (!ops) {
        log_printf("recorder id not yet register");
        rec_error(REC_ERR_IMPL_ID);
        return -1;
    }
    unsigned ctx = 1;
    while (ctx < REC_CONTEXTS && g.contexts[ctx].used)
        ctx++;
    if (ctx == REC_CONTEXTS) {
        log_printf("Too many instances RECORDER_CONTEXT");
        rec_error(REC_ERR_NO_CONTEXT);
        return -1;
    }
    RECORDER_CONTEXT &c = g.contexts[ctx];
    c.used = 1;
    c.ops = ops;
    if (out_ctx)
        *out_ctx = static_cast<INT>(ctx);
    const int r = ops->create ? ops->create(ctx) : -1;
    if (r < 0) {
        c = RECORDER_CONTEXT{};
        rec_error(REC_ERR_CREATE);
        if (out_ctx)
            *out_ctx = -1;
        return r;
    }
    c.handle = static_cast<UH>(r);
    return r;
}

extern "C" int mw_recorder_delete(UW ctx_id)
{
    if (!rec_ctx_used(ctx_id)) {
        log_printf("ID=%d recorder context not used", static_cast<int>(ctx_id));
        rec_error(REC_ERR_DELETE);
        return -1;
    }
    RECORDER_CONTEXT &c = G_recorder.contexts[ctx_id];
    const int r = c.ops->del ? c.ops->del(c.handle) : -1;
    if (r < 0) {
        rec_error(REC_ERR_DELETE);
        return r;
    }
    c = RECORDER_CONTEXT{};
    return 0;
}

extern "C" int mw_recorder_set_event(UW bits, UW pipe)
{
    if (pipe == 0) {
        for (unsigned i = 1; i < REC_CONTEXTS; i++)
            if (rec_ctx_used(i) && G_recorder.contexts[i].ops->set_event)
                G_recorder.contexts[i].ops->set_event(G_recorder.contexts[i].handle, bits);
        return 0;
    }
    if (!rec_ctx_used(pipe) || !G_recorder.contexts[pipe].ops->set_event)
        return -1;
    return G_recorder.contexts[pipe].ops->set_event(G_recorder.contexts[pipe].handle, bits);
}

int rec_mmgr_start_now()
{
    return mmgr->start();
}

int rec_impl_index(const rec_impl_ops *ops)
{
    for (UW k = 0; k < REC_IMPL_SLOTS; k++)
        if (ops && G_recorder.impl_ops[k] == ops) return static_cast<int>(k);
    return -1;
}

UW rec_pipe_of(const rec_impl_ops *ops, UW handle)
{
    if (!G_recorder.contexts) return 0;
    for (UW p = 1; p < REC_CONTEXTS; p++) {
        const RECORDER_CONTEXT &c = G_recorder.contexts[p];
        if (c.used && c.ops == ops && c.handle == handle) return p;
    }
    return 0;
}
