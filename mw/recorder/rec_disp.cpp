// The recorder's display callbacks (see recorder/rec_disp.h): broadcasts to the pipes in use,
// filtered by the event's type and by the value the recorder saw last.
#include "recorder/rec_disp.h"

#include <core/print.h>

#include "rec_internal.h"
// The IAV headers define some of the recorder's names as macros: after the recorder's.
#include "dsp/dsp.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_status.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"

namespace {

// Event types the filtered callbacks leave alone.
bool ignored(UW type) { return type == 1 || type == 4 || type == 5; }
constexpr UW DISP_EVENT_VOUT = 2, DISP_EVENT_ENCODE = 1;
constexpr int DSP_OP_ENCODE_MODE = 0;

// The three words of a notification the callbacks judge.
struct event {
    UW type, changed, value;
};
event event_of(const d1_event &e)
{
    return {static_cast<UW>(e.ch), static_cast<UW>(e.reason), static_cast<UW>(e.info.dev.type)};
}

// The values the callbacks saw last.
UW last_value, last_vout;

void broadcast(UW cmd, UW param)
{
    for (unsigned i = 1; i < REC_CONTEXTS; i++) {
        if (!rec_ctx_used(i))
            continue;
        const RECORDER_CONTEXT &c = G_recorder.contexts[i];
        if (c.ops->command)
            c.ops->command(cmd, c.handle, param);
    }
}

void reset_pair()
{
    broadcast(REC_CMD_DISP_RESET, 0);
    broadcast(REC_CMD_DISP_DEVICE, 0);
}

}  // namespace

const d1_listener rec_display_listener = {
    .before_vout = rec_disp_notify_filtered, .en2 = 1, .en4 = 1,
    .after_vout = rec_disp_vout_changed, .en3 = 1, .en5 = 1,
    .before_layer = rec_disp_notify_filtered, .en6 = 0, .en8 = 0,
    .after_layer = rec_disp_reset_all, .en7 = 0, .en9 = 1,
    .filter = 1,
};

extern "C" W rec_disp_reset_all(const d1_event *)
{
    reset_pair();
    return 0;
}

extern "C" int rec_disp_notify(UW value)
{
    broadcast(REC_CMD_DISP_CHANGE, value);
    return 0;
}

extern "C" W rec_disp_notify_filtered(const d1_event *e)
{
    if (!e)
        return 0;
    const event v = event_of(*e);
    if (ignored(v.type) || (!v.changed && v.value == last_value))
        return 0;
    last_value = v.value;
    return rec_disp_notify(v.value);
}

extern "C" W rec_disp_vout_changed(const d1_event *e)
{
    if (!e)
        return -1;
    const event v = event_of(*e);
    const bool encoding = get_dsp_operation_mode() == DSP_OP_ENCODE_MODE && get_dsp_encode_op_mode() != TIMER_MODE;
    if (v.type == DISP_EVENT_VOUT || (v.type == DISP_EVENT_ENCODE && encoding)) {
        if (v.value == last_vout || get_dsp_encode_state() != ENC_IDLE_STATE)
            return 0;
        last_vout = v.value;
        const UB timer[16] = {};
        set_video_timer_mode(timer);
        reset_pair();
        return 0;
    }
    if (!ignored(v.type))
        reset_pair();
    return 0;
}
