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

const rec_disp_entry rec_display_callbacks[REC_DISP_ENTRIES] = {
    {.cb = rec_disp_notify_filtered, .flag_a = 1, .flag_b = 1},
    {.cb = rec_disp_vout_changed, .flag_a = 1, .flag_b = 1},
    {.cb = rec_disp_notify_filtered, .flag_a = 0, .flag_b = 0},
    {.cb = rec_disp_reset_all, .flag_a = 0, .flag_b = 1},
};

extern "C" int rec_disp_reset_all(const rec_disp_event *)
{
    reset_pair();
    return 0;
}

extern "C" int rec_disp_notify(UW value)
{
    broadcast(REC_CMD_DISP_CHANGE, value);
    return 0;
}

extern "C" int rec_disp_notify_filtered(const rec_disp_event *e)
{
    if (!e || ignored(e->type) || (!e->changed && e->value == last_value))
        return 0;
    last_value = e->value;
    return rec_disp_notify(e->value);
}

extern "C" int rec_disp_vout_changed(const rec_disp_event *e)
{
    if (!e)
        return -1;
    const bool encoding = get_dsp_operation_mode() == DSP_OP_ENCODE_MODE && get_dsp_encode_op_mode() != TIMER_MODE;
    if (e->type == DISP_EVENT_VOUT || (e->type == DISP_EVENT_ENCODE && encoding)) {
        if (e->value == last_vout || get_dsp_encode_state() != ENC_IDLE_STATE)
            return 0;
        last_vout = e->value;
        const UB timer[16] = {};
        set_video_timer_mode(timer);
        reset_pair();
        return 0;
    }
    if (!ignored(e->type))
        reset_pair();
    return 0;
}
