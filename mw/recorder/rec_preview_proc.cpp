// The "Preview YUV Processor" task and its registry of post-processors.
#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <dsp/dsp.h>
#include <dsp/vdsp.h>
#include <dsp/iav_status.h>
#include <dsp/sync.h>
#include <mwsys/msgmgr.h>

#include "rec_internal.h"
#include "recorder/rec_preview_proc.h"
#include "recorder/rec_vpipe.h"

namespace {

// The task is created at the first priority and moves itself to the second as its first action.
constexpr PRI PP_PRI_CREATED = 60, PP_PRI_RUNNING = 101;
constexpr UW PP_STACK_SIZE = 16384;
constexpr RELTIM PP_IDLE_POLL_MS = 1000;
constexpr TMO PP_VCAP_TIMEOUT_MS = 1000;
constexpr int DSP_ENCODE_MODE = 0, ENC_OP_VIDEO = 1, ENC_OP_RJPEG = 5;
constexpr int STILL_CAP_NONE = 0, STILL_CAP_PHOTO = 3;

// The task's stack is part of this record, so the record must not be cleared once the task exists.
// The mutex guards the registry, the enable marks and the picture info.
struct preview_proc_rec {
    UW stack[PP_STACK_SIZE / sizeof(UW)];
    ID task_id;
    ID mutex;
    UB active;
    UB enabled[PREVIEW_PROC_SLOTS];
    const preview_proc_impl *impl[PREVIEW_PROC_SLOTS];
    preview_proc_info info;
};
preview_proc_rec G_preview_proc;

void driver_pictures(preview_proc_info *i)
{
    get_preview_a_pic_info(&i->preview_a.y, &i->preview_a.uv, &i->preview_a.pitch, &i->preview_a.width,
                           &i->preview_a.height);
    UW rows = 0;
    get_raw_pic_info(&i->raw.addr, &i->raw.pitch, &i->raw.width, &rows);
    get_encode_pic_info(&i->encode.y, &i->encode.uv, &i->encode.pitch, &i->encode.width, &i->encode.height);
}

constexpr preview_proc_dsp driver_dsp = {
    .wait_vcap = iav_wait_vcap_2,
    .op_mode = get_dsp_operation_mode,
    .enc_op_mode = get_dsp_encode_op_mode,
    .still_cap_mode = get_still_cap_mode,
    .read_pictures = driver_pictures,
};
// The task reaches the DSP through this pointer, so another set of operations can take the
// driver's place.
const preview_proc_dsp *dsp = &driver_dsp;

// Holds the mutex for the enclosing scope, so early returns release it too.
struct lock {
    lock() { loc_mtx(G_preview_proc.mutex); }
    ~lock() { unl_mtx(G_preview_proc.mutex); }
};

// Pictures are handed over in ENCODE mode while video is encoded, or during a still capture in
// recording (RJPEG with a still mode other than none and the photo family's).
bool pictures_ready()
{
    if (dsp->op_mode() != DSP_ENCODE_MODE)
        return false;
    const int op = dsp->enc_op_mode();
    if (op == ENC_OP_VIDEO)
        return true;
    if (op != ENC_OP_RJPEG)
        return false;
    const int still = dsp->still_cap_mode();
    return still != STILL_CAP_NONE && still != STILL_CAP_PHOTO;
}

// Each round checks that some processor is on, waits for a capture interrupt, checks the DSP mode,
// then refreshes the picture info and calls the enabled processors in slot order.
void preview_proc_task(VP_INT)
{
    preview_proc_rec &p = G_preview_proc;
    chg_pri(TSK_SELF, PP_PRI_RUNNING);
    for (;;) {
        // The mutex is held just to read the flag. Keeping it over the waits below would block
        // registering and enabling for up to a second.
        loc_mtx(p.mutex);
        const bool active = p.active == 1;
        unl_mtx(p.mutex);
        if (!active) {
            dly_tsk(PP_IDLE_POLL_MS);
            continue;
        }
        // A timeout or error goes back to the top, where active is read again, so switching
        // everything off is noticed even when no frames arrive.
        if (dsp->wait_vcap(1, PP_VCAP_TIMEOUT_MS) < 0)
            continue;
        if (!pictures_ready())
            continue;
        // The lock is held until every processor has returned, so a slow one delays register,
        // enable and set_geometry. The enable marks are read under it, so a processor switched off
        // during the wait is not called.
        lock l;
        dsp->read_pictures(&p.info);
        for (unsigned i = 0; i < PREVIEW_PROC_SLOTS; i++)
            // An enabled slot is never empty (enabling one is refused), but a slot is checked anyway.
            if (p.enabled[i] == 1 && p.impl[i] && p.impl[i]->process)
                p.impl[i]->process(&p.info);
    }
}

}  // namespace

void zelv_preview_proc_set_dsp(const preview_proc_dsp *ops) { dsp = ops ? ops : &driver_dsp; }

// Returns 0 even when the mutex or the task cannot be created; the failure is reported by a log
// line and a posted message. A task_id left at 0 keeps the enable call from resuming anything.
extern "C" int zelv_preview_proc_init(void)
{
    preview_proc_rec &p = G_preview_proc;
    // The clearing must come before the task is created, since it also wipes the stack area and
    // the mutex ID.
    memset(&p, 0, sizeof p);
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("G_preview_proc can't create mutex");
        mw_msgmgr_post(REC_ERR_PREVIEW_PROC_INIT, 0, 0);
        return 0;
    }
    p.mutex = static_cast<ID>(m);
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(preview_proc_task), PP_PRI_CREATED, sizeof p.stack,
                       p.stack};
    const ER_ID t = acre_tsk(&ct);
    if (t <= 0) {
        log_printf("recorder state zelv_preview_proc create task fail");
        mw_msgmgr_post(REC_ERR_PREVIEW_PROC_INIT, 0, 0);
        return 0;
    }
    p.task_id = static_cast<ID>(t);
    task_name_set(p.task_id, "Preview YUV Processor");
    // The task stays suspended until zelv_preview_proc_enable first switches a processor on.
    sus_tsk(p.task_id);
    return 0;
}

// Returns the slot number, which is the ID for zelv_preview_proc_enable, or -1. The pointer itself
// is stored, so the implementation record must stay valid while it is registered. Registering does
// not enable it.
extern "C" int zelv_preview_proc_register(UW impl_addr)
{
    preview_proc_rec &p = G_preview_proc;
    const preview_proc_impl *impl = reinterpret_cast<const preview_proc_impl *>(static_cast<uintptr_t>(impl_addr));
    int slot = -1;
    if (!impl) {
        log_printf("zelv_preview_proc_register: impl == NULL.");
        mw_msgmgr_post(REC_ERR_PREVIEW_PROC_REGISTER, 0, 0);
    } else {
        lock l;
        for (unsigned i = 0; i < PREVIEW_PROC_SLOTS; i++)
            if (!p.impl[i]) {
                p.impl[i] = impl;
                slot = static_cast<int>(i);
                break;
            }
        if (slot < 0) {
            log_printf("zelv_preview_proc_register: too many postproc functions.");
            mw_msgmgr_post(REC_ERR_PREVIEW_PROC_REGISTER, 0, 0);
        }
    }
    log_printf("zelv_preview_proc_register %d %x", slot, static_cast<unsigned>(impl_addr));
    return slot;
}

extern "C" int zelv_preview_proc_enable(UW id, UW mode)
{
    preview_proc_rec &p = G_preview_proc;
    lock l;
    log_printf("zelv_preview_proc_enable %d %d", static_cast<int>(id), static_cast<int>(mode));
    if (id >= PREVIEW_PROC_SLOTS)
        return -1;
    // Enabling a slot nobody registered would have the task call a null operation.
    if (mode == 1 && !p.impl[id]) {
        log_printf("zelv_preview_proc_enable: postproc %d is not registered", static_cast<int>(id));
        return -1;
    }
    // The value 1 is what counts as on; any other value leaves the slot off.
    p.enabled[id] = static_cast<UB>(mode);
    // The flag is worked out afresh from all slots. With slots 0 and 1 on, switching 0 off leaves
    // active at 1, and switching 1 off as well clears it.
    p.active = 0;
    for (UB e : p.enabled)
        if (e == 1)
            p.active = 1;
    if (p.active && p.task_id > 0)
        rsm_tsk(p.task_id);   // E_OBJ when it is not suspended: nothing to do then
    return 0;
}

extern "C" int zelv_preview_proc_set_geometry(const UH sizes[4])
{
    lock l;
    // The geometry goes into the same info record the processors receive, so it is changed under
    // the lock and never in the middle of a round.
    memcpy(G_preview_proc.info.geometry, sizes, sizeof G_preview_proc.info.geometry);
    return 0;
}

UB zelv_preview_proc_active(void) { return G_preview_proc.active; }
ID zelv_preview_proc_task(void) { return G_preview_proc.task_id; }

namespace {
UB aux_flag, enc_hd_flag;
const void *aux_geom;
}  // namespace

void rec_set_aux_flag(UB value) { aux_flag = value; }
void rec_set_aux_geom(const void *geom) { aux_geom = geom; }
void mw_set_enc_hd_flag(UB value) { enc_hd_flag = value; }
UB mw_get_enc_hd_flag(void) { return enc_hd_flag; }
UW stub_ret_arg_3(UW a, UW, UW) { return a; }

int rec_switch_sensor_to_photo(void)
{
    G_recorder_t &g = G_recorder;
    // A source number of 2 or more falls back to channel 0, which keeps the per-channel arrays in
    // range.
    const UW ch = g.vin_source < 2 ? g.vin_source : 0;
    if (g.vin_src_type[ch] == 1) return 0;   // a YUV input has no photo mode
    if (!g.still_cb[0]) {
        log_printf("rec_switch_sensor_to_photo: no still-capture callback");
        return -1;
    }
    const UW mode = static_cast<UW>(g.still_cb[0](ch, 0));
    // The mode chosen by the callback is recorded and announced to the image algorithms before the
    // sensor is switched to it.
    g.vin_value[ch] = mode;
    VQP_img_algo_cmd(IMG_CMD_NEW_VIN_MODE, mode, ch);
    log_printf("//////// Start of switching sensor mode to SS_PHOTO due to end of capture");
    VQP_sensor_img_cmd(SIMG_SET_SENSOR_MODE, mode, ch);
    log_printf("//////// End of switching sensor mode");
    return 0;
}

namespace {
int af_cap_none(UW *) { return rec_not_built("img_aaa_get_af_cap"); }
rec_af_cap_fn af_cap = af_cap_none;
}  // namespace

// A null function puts the default back, so af_cap can be called without a test.
void rec_af_cap_register(rec_af_cap_fn fn) { af_cap = fn ? fn : af_cap_none; }

int rec_get_af_cap(UW out[4])
{
    // The record is read into a local first, so the caller's array is untouched on failure. Just
    // the low byte of the third word is passed on.
    UW rec[4] = {};
    if (af_cap(rec) != 0) return -1;
    rec[2] &= 0xffu;
    memcpy(out, rec, sizeof rec);
    return 0;
}
