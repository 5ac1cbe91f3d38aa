// The playback-photo recorder (see plyrphoto_recorder.h): its operations table, its instance and
// its small command set.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>

#include "recorder/av_still.h"
#include "recorder/plyrphoto_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/still_jpeg.h"

namespace {

struct plyrphoto_recorder_rec {
    ID mutex;
    UB initialised;
    UB capacity;
    plyrphoto_instance *instances;
    void *instances_raw;
};
plyrphoto_recorder_rec P;
constexpr UW CAPTURE_VALUE_START = 3;

int fctl_stand_in(UW, UW, UW) { return rec_not_built("plyrphoto flow control"); }
plyrphoto_fctl_fn fctl = fctl_stand_in;

template <typename T>
T *ptr(UW p) { return reinterpret_cast<T *>(static_cast<uintptr_t>(p)); }

int create(UW kind)
{
    if (!P.instances) {
        log_printf("ZELV pbcapture private_context of recorder has NULL");
        return -1;
    }
    loc_mtx(P.mutex);
    for (UW i = 0; i < P.capacity; i++) {
        plyrphoto_instance &in = P.instances[i];
        if (in.in_use) continue;
        const ID flag = in.flag_id;
        memset(static_cast<void *>(&in), 0, sizeof in);
        in.flag_id = flag;
        in.in_use = 1;
        in.kind = static_cast<UB>(kind);
        in.index = static_cast<UB>(i);
        in.capture.value = CAPTURE_VALUE_START;
        clr_flg(flag, 0);
        set_flg(flag, REC_EVT_STM_LOCK);
        unl_mtx(P.mutex);
        return static_cast<int>(i);
    }
    unl_mtx(P.mutex);
    log_printf("ZELV pbcapture_recorder has too many instances");
    return -1;
}

int del(UW index)
{
    if (!P.instances) {
        log_printf("ZELV pbcapture private_context of recorder has NULL");
        return -1;
    }
    if (index >= P.capacity) return -1;
    loc_mtx(P.mutex);
    plyrphoto_instance &in = P.instances[index];
    const ID flag = in.flag_id;
    memset(static_cast<void *>(&in), 0, sizeof in);
    in.flag_id = flag;
    unl_mtx(P.mutex);
    return 0;
}

int unsupported_set(UW, UW) { return -1; }
int unsupported_get(UW, UW *) { return -1; }

int wait_bits(UW index, UW bits, INT tmo)
{
    plyrphoto_instance *in = plyrphoto_inst(index);
    if (!in) return -1;
    FLGPTN got = 0;
    const ER e = twai_flg(in->flag_id, bits, TWF_ANDW, &got, tmo);
    if (e != E_OK) {
        log_printf("STM wait flag failed ErrorCode: %d", static_cast<int>(e));
        return -1;
    }
    clr_flg(in->flag_id, ~bits);
    return 0;
}

int set_bits(UW index, UW bits)
{
    plyrphoto_instance *in = plyrphoto_inst(index);
    return in && set_flg(in->flag_id, bits) == E_OK ? 0 : -1;
}

int state_message(UW msg, UW param, UW index) { return fctl(msg, param, index); }

// 0xba001076: the capture record; its tables, or the base ones at quality 85 when they are all
// zero, to the DSP's block 0.
int set_capture(plyrphoto_instance &in, UW param)
{
    const plyrphoto_capture *c = ptr<const plyrphoto_capture>(param);
    if (!c) return -1;
    in.capture = *c;
    bool given = false;
    for (const auto &t : c->qtable)
        for (UB b : t) given |= b != 0;
    if (given) memcpy(in.qtable, c->qtable, sizeof in.qtable);
    else jpeg_qtable_scale(in.qtable, PLYRPHOTO_QUALITY_DEFAULT);
    return rec_jpeg_table_to_dsp(0, in.qtable);
}

// 0xba001067 {track kind, format module, 0, tag} and 0xba00106f {track kind, stream}: kind 6 only.
int set_format(plyrphoto_instance &in, UW param)
{
    const UW *v = ptr<const UW>(param);
    if (!v) return -1;
    if (v[0] != PLYRPHOTO_TRACK_STILL) return 0;
    in.still_format = v[1];
    memcpy(in.still_tag, &v[3], PLYRPHOTO_TAG_BYTES);
    in.still_tag[PLYRPHOTO_TAG_BYTES] = 0;
    return 0;
}

int set_stream(plyrphoto_instance &in, UW param)
{
    const UW *v = ptr<const UW>(param);
    if (!v) return -1;
    if (v[0] == PLYRPHOTO_TRACK_STILL) in.still_stream = v[1];
    return 0;
}

}  // namespace

void plyrphoto_fctl_register(plyrphoto_fctl_fn fn) { fctl = fn ? fn : fctl_stand_in; }

plyrphoto_instance *plyrphoto_inst(UW index) { return P.instances && index < P.capacity ? &P.instances[index] : nullptr; }

extern "C" int mw_plyrphoto_init(void)
{
    if (P.initialised) {
        log_printf("mw_plyrphoto_init: Already initialized");
        return -1;
    }
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("mw_plyrphoto_init: can't create mutex");
        return -1;
    }
    P.mutex = m;
    P.capacity = PLYRPHOTO_MAX_INSTANCES;
    void *a = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&a, &raw, sizeof(plyrphoto_instance) * P.capacity, 32, 0) != 0 || !a) {
        log_printf("mw_plyrphoto_init: allocate context fail");
        return -1;
    }
    memset(a, 0, sizeof(plyrphoto_instance) * P.capacity);
    P.instances = static_cast<plyrphoto_instance *>(a);
    P.instances_raw = raw;
    for (UW i = 0; i < P.capacity; i++) {
        const T_CFLG cf = {TA_TFIFO | TA_WMUL, REC_EVT_STM_LOCK};
        const ER_ID f = acre_flg(&cf);
        if (f <= 0) {
            log_printf("mw_pbcapture_recorder_init: allocate context fail");
            return -1;
        }
        P.instances[i].flag_id = f;
    }
    P.initialised = 1;
    return 0;
}

extern "C" int mw_plyrphoto_cmd(UW cmd, UW index, UW param)
{
    plyrphoto_instance *in = plyrphoto_inst(index);
    if (!in || !in->in_use) return -1;
    switch (cmd) {
    case REC_CMD_PB_CAPTURE: return set_capture(*in, param);
    case REC_CMD_GET_STATE: return in->value57;
    case REC_CMD_SET_FILE_FORMAT: return set_format(*in, param);
    case REC_CMD_SET_STREAM: return set_stream(*in, param);
    case REC_CMD_PB_OPTION_A: in->option_a = static_cast<UB>(param); return 0;
    case REC_CMD_PB_OPTION_B: in->option_b = static_cast<UB>(param); return 0;
    default: return 0;
    }
}

extern "C" void plyrphoto_recorder_reset(void)
{
    P = plyrphoto_recorder_rec{};
    fctl = fctl_stand_in;
}

const rec_impl_ops plyrphoto_recorder_impl_ops = {
    .init = mw_plyrphoto_init,
    .create = create,
    .del = del,
    .set = unsupported_set,
    .get = unsupported_get,
    .mux_message = plyrphoto_mux_handler,
    .state_message = state_message,
    .wait_event = wait_bits,
    .set_event = set_bits,
    .command = mw_plyrphoto_cmd,
};
