// The player's display listener: while the player decodes, an output or layer change holds the
// operation mutex from its first "before" event to its last "after" event, so no playback
// operation runs while an output changes, and every active pipe is told about the change.
#include "dispmw/d1.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"

namespace {

constexpr UW REASON_NO_PLAYER = 5;   // a vout change the player does not follow

// The command parameter of an event: the channel with the reason in the upper half.
UW event_param(const d1_event *ev) { return UW(ev->ch) | UW(ev->reason) << 16; }

// Sends code to every pipe whose type is registered and whose state is not idle; the pipes'
// functions run here, in the display task.
void tell_active_pipes(UW code, UW param)
{
    for (int i = 0; i < PLYR_PIPE_SLOTS; i++) {
        const W t = G_player.pipe_types[i];
        if (t < 0 || t >= PLYR_PIPE_SLOTS || G_player.mw_plyr_pipe[t] == nullptr) continue;
        if (VQP_player_cmd(PLYR_FUNC_PIPE_STATE, UW(i), 0) != 0) VQP_player_cmd(code, UW(i), param);
    }
}

void enter_change()
{
    if (G_plyr_api.nesting == 0) loc_mtx(G_plyr_op.op_mutex_id);
    G_plyr_api.nesting++;
}

void leave_change()
{
    if (G_plyr_api.nesting == 0) return;   // an "after" without its "before"
    if (--G_plyr_api.nesting == 0) unl_mtx(G_plyr_op.op_mutex_id);
}

}  // namespace

W plyr_disp_pre_vout_change(const d1_event *ev)
{
    if (G_plyr_api.decode_mode && UW(ev->reason) != REASON_NO_PLAYER) {
        enter_change();
        tell_active_pipes(PLYR_FUNC_VOUT_BEFORE, event_param(ev));
    }
    return G_plyr_api.veto ? -1 : 0;
}

W plyr_disp_post_vout_change(const d1_event *ev)
{
    if (G_plyr_api.decode_mode && UW(ev->reason) != REASON_NO_PLAYER) {
        tell_active_pipes(PLYR_FUNC_VOUT_AFTER, event_param(ev));
        leave_change();
        dly_tsk(250);
    }
    return 0;
}

W plyr_disp_pre_layer_change(const d1_event *ev)
{
    if (G_plyr_api.decode_mode) {
        enter_change();
        tell_active_pipes(PLYR_FUNC_LAYER_BEFORE, event_param(ev));
    }
    return 0;
}

W plyr_disp_post_layer_change(const d1_event *ev)
{
    if (G_plyr_api.decode_mode) {
        tell_active_pipes(PLYR_FUNC_LAYER_AFTER, event_param(ev));
        leave_change();
    }
    return 0;
}

const d1_listener plyr_disp_listener = {
    .before_vout = plyr_disp_pre_vout_change, .en2 = 1, .en4 = 0,
    .after_vout = plyr_disp_post_vout_change, .en3 = 1, .en5 = 0,
    .before_layer = plyr_disp_pre_layer_change, .en6 = 1, .en8 = 1,
    .after_layer = plyr_disp_post_layer_change, .en7 = 1, .en9 = 1,
    .filter = 1,
};
