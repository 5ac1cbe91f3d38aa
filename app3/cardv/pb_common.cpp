// What the thumbnail browser and the single-file player share (see cardv/pb_common.h).
#include "cardv/pb_common.h"

#include <core/print.h>

#include "app3/app_dmf.h"
#include "app3/app_pipe.h"
#include "mwsys/registry.h"

namespace {
constexpr int BLINK_TICKS = 5;
constexpr int BLINK_GROUP = 2;
constexpr UW GUI_FLUSH = 0;
// The video pipe's position query (milliseconds into the open video).
constexpr UW PLYR_FUNC_CUR_TIME = 0xc0001205u;
}  // namespace

// The warning is already on when the timer starts, so ticks 1 to 5 give off, on, off, on, off; the
// fifth also ends the timer. The removal call only resets the count and draws nothing.
void pb_blink_tick(pb_blink &b, int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        b.ticks = 0;
        return;
    }
    b.ticks++;
    b.gui(b.ticks & 1 ? b.off : b.on, 0, 0);
    if (b.ticks >= BLINK_TICKS) {
        // Repeats the hide of an odd last tick; with an even BLINK_TICKS it is what leaves the
        // warning hidden.
        b.gui(b.off, 0, 0);
        app_timer_unregister(BLINK_GROUP, b.timer);
    }
    b.gui(GUI_FLUSH, 0, 0);
}

void pb_blink_start(pb_blink &b, UW warning)
{
    b.gui(b.text, warning, 0);
    b.gui(b.on, 0, 0);
    b.gui(GUI_FLUSH, 0, 0);
    b.ticks = 0;
    // A blink still running is dropped first, so a second warning gets its own full run of ticks.
    app_timer_unregister(BLINK_GROUP, b.timer);
    app_timer_register(BLINK_GROUP, b.timer);
}

void pb_warn_protected(pb_blink &b, UW warning)
{
    pb_blink_start(b, warning);
    log_printf("WARNING_CARD_PROTECTED");
}

// Past either end the step wraps round to the other; a negative result means that the wrap found
// no file either, and name is then not terminated here.
int pb_step_file(UW root, bool forward, char *name, UW size)
{
    int pos = forward ? app_dmf_get_next_file(root, name, size) : app_dmf_get_prev_file(root, name, size);
    if (pos < 0) pos = forward ? app_dmf_get_first_file(root, name, size) : app_dmf_get_last_file(root, name, size);
    if (pos >= 0 && size > 0) name[size - 1] = 0;
    return pos;
}

int pb_release_pipes()
{
    const app_pipe_setup_rec none = {.rec_type = 0, .plyr_mask = 0};
    return app_pipe_setup(&none, APP_PIPE_FLAG_WAIT | 0x80000u);
}

UW pb_video_position()
{
    const int r = VQP_player_cmd(PLYR_FUNC_CUR_TIME, static_cast<UW>(app_pipe_get_plyr_pipe(APP_PIPE_PLYR_VIDEO)), 0);
    // A failed query (negative) reads as position 0, which callers cannot tell from the start of
    // the video.
    return r > 0 ? static_cast<UW>(r) : 0;
}

void pb_busy_start(const pb_app &a, UW warning)
{
    a.app->gflags |= APP_GF_BUSY;
    a.gui(a.text, warning, 0);
    a.gui(a.on, 0, 0);
    a.gui(GUI_FLUSH, 0, 0);
}

void pb_busy_end(const pb_app &a)
{
    a.app->gflags &= ~APP_GF_BUSY;
    a.gui(a.off, 0, 0);
    a.gui(GUI_FLUSH, 0, 0);
}

int pb_dialog(const pb_app &a, UW type, UW message, dialog_answer_fn answer)
{
    dialog_setup(type, message, answer);
    // Nothing here clears the flag again; that is left to the caller's side, such as its answer
    // function.
    a.app->gflags |= a.widget_flag;
    return widget_mgr_show(WIDGET_DIALOG);
}
