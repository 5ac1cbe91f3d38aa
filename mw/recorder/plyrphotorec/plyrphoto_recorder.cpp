// The playback-photo recorder (see plyrphoto_recorder.h): its operations table, its instance and
// its small command set.
#include <string.h>

#include <core/print.h>

#include "recorder/av_still.h"
#include "recorder/plyrphoto_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_inst.h"
#include "recorder/still_jpeg.h"

namespace {

rec_inst_table<plyrphoto_instance> P;
constexpr rec_inst_msgs MSGS = {
    .init = "mw_plyrphoto_init",
    .alloc_fail = "mw_plyrphoto_init: allocate context fail",
    .no_table = "ZELV pbcapture private_context of recorder has NULL",
    .too_many = "ZELV pbcapture_recorder has too many instances",
    .wait_fail = "STM wait flag failed ErrorCode: %d",
    .wait_bits = false,
    .flag_initial = REC_EVT_STM_LOCK,
};
constexpr UW CAPTURE_VALUE_START = 3;

int fctl_stand_in(UW, UW, UW)
{
    log_printf("plyrphoto flow control not registered");
    return -1;
}
plyrphoto_fctl_fn fctl = fctl_stand_in;

const plyrphoto_capture_services *services = &plyrphoto_recorder_capture_services;

template <typename T>
T *ptr(UW p) { return reinterpret_cast<T *>(static_cast<uintptr_t>(p)); }

void fresh(plyrphoto_instance &in)
{
    in.capture.value = CAPTURE_VALUE_START;
    in.own_cfg.iav = -1;
    in.own_cfg.size_a = PLYRPHOTO_SCREEN_W_DEFAULT;
    in.own_cfg.size_b = PLYRPHOTO_SCREEN_H_DEFAULT;
    in.own_cfg.max_bits = PLYRPHOTO_MAX_BITS_DEFAULT;
    in.own_cfg.quality = -1;
    in.cfg = &in.own_cfg;
}
int create(UW kind) { return P.create(kind, MSGS, fresh); }
int del(UW index) { return P.del(index, MSGS); }

int unsupported_set(UW, UW) { return -1; }
int unsupported_get(UW, UW *) { return -1; }

int wait_bits(UW index, UW bits, INT tmo) { return P.wait(index, bits, tmo, MSGS); }
int set_bits(UW index, UW bits) { return P.set(index, bits); }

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
    // The tag names what a capture makes: "THM" the movie's thumbnail file.
    memset(in.target, 0, sizeof in.target);
    memcpy(in.target, in.still_tag, PLYRPHOTO_TAG_BYTES);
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

plyrphoto_instance *plyrphoto_inst(UW index) { return P.at(index); }

void plyrphoto_capture_services_register(const plyrphoto_capture_services *s) { services = s ? s : &plyrphoto_recorder_capture_services; }

extern "C" int plyrphotorec_mux_setup(const plyrphoto_cap_request *rq) { return services->mux_setup(rq); }
extern "C" int rec_capture_tbl_reset(void) { return services->capture_tbl_reset(); }
extern "C" int rec_capture_setup(UW kind, const plyrphoto_cap_request *rq) { return services->capture_setup(kind, rq); }

extern "C" UW plyrphoto_pipe_of(UW index) { return rec_pipe_of(&plyrphoto_recorder_impl_ops, index); }

extern "C" int mw_plyrphoto_init(void) { return P.init(PLYRPHOTO_MAX_INSTANCES, MSGS); }

extern "C" int mw_plyrphoto_cmd(UW cmd, UW index, UW param)
{
    plyrphoto_instance *in = plyrphoto_inst(index);
    if (!in || !in->in_use) return -1;
    switch (cmd) {
    case REC_CMD_PB_CAPTURE: return set_capture(*in, param);
    // The recorder's state query: the pipe's capture state, so that its state changes and the
    // state transition manager's notices for busy pipes see a capture under way.
    case REC_CMD_GET_STATE: return in->state;
    case REC_CMD_SET_FILE_FORMAT: return set_format(*in, param);
    case REC_CMD_SET_STREAM: return set_stream(*in, param);
    case REC_CMD_PB_OPTION_A: in->option_a = static_cast<UB>(param); return 0;
    case REC_CMD_PB_OPTION_B: in->option_b = static_cast<UB>(param); return 0;
    default: return 0;
    }
}

extern "C" void plyrphoto_recorder_reset(void)
{
    P = rec_inst_table<plyrphoto_instance>{};
    fctl = fctl_stand_in;
    services = &plyrphoto_recorder_capture_services;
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
