// The AV recorder's record, its single instance, its implementation operations and event bits.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mwsys/resource.h>

#include "recorder/still_mem.h"
#include "recorder/av_fctl.h"
#include "recorder/av_mux.h"
#include "recorder/av_recorder.h"
#include "recorder/av_still.h"
#include "recorder/image_stream.h"

// Keeps the AV recorder's instances and offers their operations to the recorder through
// av_recorder_impl_ops. Initialisation comes first: it creates the mutex, installs the fctl and
// mux tables and gives each instance an event flag and its records. Create then claims a free
// instance and returns its index, which delete and the event calls take. Delete resets the
// instance but leaves it the flag and records, so they are allocated once and used again. The
// mutex covers claiming and resetting; the event calls go to the kernel flag without it.
av_recorder_rec G_av_recorder;

namespace {

// Bytes for each of the encoder set-up, encoder parameter, mux configuration and mmgr context
// records.
constexpr UW AV_CFG_RECORD = 64;
constexpr UW AV_GPS_RECORD = 32;
// 4190208 bytes, which is 4 MiB less 4 KiB; the video, audio and still rings all start with it.
constexpr UW AV_RING_DEFAULT = 0x3ff000u;
constexpr UW AV_THIRD_BIT_RATE = 600000;
constexpr UB AV_DRAIN_PERCENT = 10;
constexpr size_t RES_CFG_HD_FLAG = 20;   // byte of the resource manager's mode record

av_instance av_instances[AV_MAX_INSTANCES];

int fctl_init() { return 0; }
int fctl_query_none(UW) { return -1; }
int fctl_query_one(UW a) { return a == 1 ? 0 : -1; }
constexpr av_fctl_ops fctl_ops = {
    .init = fctl_init,
    .query_a = fctl_query_none,
    .query_b = fctl_query_one,
    .msg_handler = recavfctl_msg_handler,
};

int mux_init_none() { return 0; }
int mux_message_none(UW, UW, UW, UW) { return rec_not_built("AV recorder mux glue"); }
// Serves after a null registration, when each mux message fails as not built. It differs from
// having no table at all, where av_mux_dispatch uses av_mux_table.
constexpr av_mux_ops mux_none = {.init = mux_init_none, .mux_message = mux_message_none};

// A zeroed, 32-byte aligned record from pool 2.
template <typename T>
bool take(T **out, UW size)
{
    void *p = nullptr, *raw = nullptr;
    // The caller's pointer is written on success only. The raw pointer is not kept, which suits
    // records that stay with their instance.
    if (get_mpl_align_buf(&p, &raw, size, 32, mpl_get_id(MPL_IDX_CACHED)) != 0)
        return false;
    memset(p, 0, size);
    *out = static_cast<T *>(p);
    return true;
}

bool take_records(av_instance &in)
{
    // The chain of ok stops at the first failure, so later records are not requested and their
    // pointers stay null.
    bool ok = take(&in.enc_setup, AV_CFG_RECORD);
    for (unsigned s = 0; s < AV_STREAMS; s++)
        ok = ok && take(&in.stream[s], sizeof(av_stream_cfg)) && take(&in.enc_param[s], AV_CFG_RECORD);
    ok = ok && take(&in.preview_a, sizeof(av_geometry)) && take(&in.preview_b, sizeof(av_geometry)) &&
         take(&in.audio, sizeof(rec_audio_cfg)) && take(&in.mux_cfg, AV_CFG_RECORD) &&
         take(&in.still, sizeof(av_still_cfg)) && take(&in.stream_opts, AV_STREAM_OPTIONS);
    if (ok && !take(&in.gps_param, AV_GPS_RECORD)) {
        log_printf("mw_av_recorder_init: allocate rec_gps_param_t fail");
        return false;
    }
    if (ok && !take(&in.mmgr_ctx, AV_CFG_RECORD)) {
        log_printf("mw_mmgr_init: allocating context of mmgr failed");
        return false;
    }
    return ok;
}

// Writes through the record pointers, so they must be in place: after take_records at
// initialisation, after the pointers are put back in delete.
void defaults(av_instance &in)
{
    *in.preview_a = av_geometry{320, 240, 30, {}};
    *in.preview_b = av_geometry{448, 240, 10, {}};
    rec_audio_cfg_default(in.audio);
    memset(in.stream_opts, 1, AV_STREAM_OPTIONS);
    const UB *cfg = static_cast<const UB *>(mw_res_get_cfg(1));
    // Without a mode record the main picture is 720x480; with its flag byte set it is 1920x1080.
    const bool hd = cfg && cfg[RES_CFG_HD_FLAG];
    in.main_width = hd ? 1920 : 720;
    in.main_height = hd ? 1080 : 480;
    in.main_small = hd ? 0 : 1;
    in.video_bs_size = in.audio_bs_size = in.still_bs_size = AV_RING_DEFAULT;
    in.third_bit_rate = AV_THIRD_BIT_RATE;
    in.drain_percent = AV_DRAIN_PERCENT;
    in.frmon = -1;
    in.rec_stm_state = STM_IDLE;
    // The index comes from the distance to the start of the array, so G_av_recorder.instances must
    // already be set.
    av_still_defaults(in, static_cast<UW>(&in - G_av_recorder.instances));
}

int av_set(UW, UW)
{
    loc_mtx(G_av_recorder.mutex);
    unl_mtx(G_av_recorder.mutex);
    return -1;
}

int av_get(UW, UW *)
{
    loc_mtx(G_av_recorder.mutex);
    unl_mtx(G_av_recorder.mutex);
    return -1;
}

// The glue's table until the recorder's initialisation installs one (streams may be marked by a
// driver before the recorder itself is up).
int av_mux_dispatch(UW msg, UW param, UW slot, UW p2)
{
    const av_mux_ops *o = G_av_recorder.mux_ops ? G_av_recorder.mux_ops : &av_mux_table;
    return o->mux_message(msg, param, slot, p2);
}
int av_state_message(UW msg, UW param, UW index) { return G_av_recorder.fctl_ops->msg_handler(msg, param, index); }
int av_wait(UW index, UW bits, INT tmo) { return mw_rec_av_wait(index, bits, tmo); }
int av_set_event(UW index, UW bits) { return mw_rec_av_set_event(index, bits); }

}  // namespace

const rec_impl_ops av_recorder_impl_ops = {
    .init = mw_av_recorder_init,
    .create = mw_av_recorder_create,
    .del = mw_av_recorder_delete,
    .set = av_set,
    .get = av_get,
    .mux_message = av_mux_dispatch,
    .state_message = av_state_message,
    .wait_event = av_wait,
    .set_event = av_set_event,
    .command = mw_av_recorder_cmd,
};

// Has to follow mw_av_recorder_init, which installs av_mux_table over an earlier choice. The table
// is kept by pointer and must stay valid, and its init entry is not called here.
void av_mux_ops_register(const av_mux_ops *ops) { G_av_recorder.mux_ops = ops ? ops : &mux_none; }

av_instance *av_inst(UW index)
{
    const av_recorder_rec &a = G_av_recorder;
    // Before initialisation the array pointer is null, so lookups return null instead of reaching
    // an instance that has no flag or records.
    if (!a.instances || index >= a.max_instances)
        return nullptr;
    return &a.instances[index];
}

extern "C" int mw_av_recorder_init(void)
{
    av_recorder_rec &a = G_av_recorder;
    memset(&a, 0, sizeof a);
    a.piv_cyc = -1;
    rec_internal_mem_forget();
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("mw_av_recorder_init: can't create mutex");
        return -1;
    }
    a.mutex = static_cast<H>(m);
    a.fctl_ops = &fctl_ops;
    a.mux_ops = &av_mux_table;
    a.fctl_ops->init();
    a.mux_ops->init();
    mmgr_image_register();   // the glue's stills and pictures in video through the still-image stream
    a.max_instances = AV_MAX_INSTANCES;
    // Set ahead of the loop because defaults works out each instance's index from it.
    a.instances = av_instances;
    memset(av_instances, 0, sizeof av_instances);
    for (av_instance &in : av_instances) {
        // The flag starts with AV_EVT_STM_LOCK set, so the first wait for that bit returns at
        // once. TA_WMUL lets several tasks wait on the same flag.
        const T_CFLG cf = {TA_TFIFO | TA_WMUL, AV_EVT_STM_LOCK};
        const ER_ID f = acre_flg(&cf);
        if (f <= 0 || !take_records(in)) {
            log_printf("mw_av_recorder_init: allocate context fail");
            return -1;
        }
        in.event_flag = static_cast<H>(f);
        defaults(in);
    }
    return 0;
}

extern "C" int mw_av_recorder_create(UW ctx_id)
{
    av_recorder_rec &a = G_av_recorder;
    // Search and claim happen under one lock, so two callers cannot get the same instance.
    loc_mtx(a.mutex);
    for (UB i = 0; i < a.max_instances; i++) {
        av_instance &in = a.instances[i];
        if (!in.used) {
            in.used = 1;
            in.ctx_id = static_cast<UB>(ctx_id);
            in.index = i;
            // Clears the registrations left by the previous user of this index.
            av_postproc_reset(i);
            unl_mtx(a.mutex);
            // 0 is a valid index, so a caller has to test for a negative result.
            return i;
        }
    }
    unl_mtx(a.mutex);
    log_printf("ZELV av_recorder has too many instances");
    return -1;
}

extern "C" int mw_av_recorder_delete(UW index)
{
    av_recorder_rec &a = G_av_recorder;
    if (!a.instances) {
        log_printf("ZELV av private_context of recorder has NULL");
        return -1;
    }
    av_instance *in = av_inst(index);
    if (!in)
        return -1;
    loc_mtx(a.mutex);
    // The instance is zeroed for its next user; its flag and records stay its own.
    const H flag = in->event_flag;
    // The copy saves the record pointers from the memset, which also clears used and so frees the
    // instance for the next create.
    av_instance keep = *in;
    memset(in, 0, sizeof *in);
    in->event_flag = flag;
    in->enc_setup = keep.enc_setup;
    for (unsigned s = 0; s < AV_STREAMS; s++) {
        in->stream[s] = keep.stream[s];
        in->enc_param[s] = keep.enc_param[s];
    }
    in->preview_a = keep.preview_a;
    in->preview_b = keep.preview_b;
    in->audio = keep.audio;
    in->mux_cfg = keep.mux_cfg;
    in->still = keep.still;
    in->stream_opts = keep.stream_opts;
    in->gps_param = keep.gps_param;
    in->mmgr_ctx = keep.mmgr_ctx;
    // Comes after the pointers are restored, since it writes through them.
    defaults(*in);
    unl_mtx(a.mutex);
    return 0;
}

extern "C" int mw_rec_av_wait(UW index, UW bits, INT timeout_ms)
{
    av_instance *in = av_inst(index);
    if (!in)
        return -1;
    FLGPTN got = 0;
    // Any one of the bits ends the wait. A negative timeout waits for ever and 0 polls. The
    // pattern found is not passed back, so the caller learns only that at least one bit was set.
    const ER e = twai_flg(in->event_flag, bits, TWF_ORW, &got, timeout_ms < 0 ? TMO_FEVR : timeout_ms);
    if (e != E_OK) {
        if (timeout_ms == 0)
            return -1;   // a poll that found nothing
        log_printf("STM wait flag failed ErrorCode: %d %x", static_cast<int>(e), static_cast<unsigned>(bits));
        return -1;
    }
    // Consumes the bits waited for and leaves the others. With 0x3 set, a wait for 0x6 is met by
    // 0x2 and leaves 0x1.
    clr_flg(in->event_flag, ~bits);
    return 0;
}

extern "C" int mw_rec_av_set_event(UW index, UW bits)
{
    av_instance *in = av_inst(index);
    return in && set_flg(in->event_flag, bits) == E_OK ? 0 : -1;
}

extern "C" int mw_rec_av_clear_event(UW index, UW bits)
{
    av_instance *in = av_inst(index);
    // clr_flg takes the mask of bits to keep, hence the inversion: bits 0x4 clears that bit alone.
    return in && clr_flg(in->event_flag, ~bits) == E_OK ? 0 : -1;
}

extern "C" int mw_rec_av_refer(UW index, UW bits)
{
    av_instance *in = av_inst(index);
    T_RFLG r{};
    if (!in || ref_flg(in->event_flag, &r) != E_OK) {
        log_printf("mw_rec_av_refer: can't reference flag.");
        return -1;
    }
    // All the bits must be set here, where the wait needs one, and nothing is cleared. With the
    // pattern 0x5, asking for 0x4 gives 0 and asking for 0x6 gives -1.
    return (r.flgptn & bits) == bits ? 0 : -1;
}
