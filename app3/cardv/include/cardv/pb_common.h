// What the thumbnail browser (app_thumb_motion) and the single-file player (app_pb_multi) share:
// the warning that blinks five times, the card's write-protect warning, the step to the previous
// or next file of a set (wrapping at both ends), the pipes let go before a file opens, the warning
// shown while a deletion or a copy works and the dialogs.
#pragma once

#include <itron.h>

#include "app3/applib.h"
#include "cardv/cardv.h"

// A blinking warning: each application keeps one, with its GUI entry, the two GUI commands that
// show and hide the warning and the timer callback (group 2) that hands on to pb_blink_tick.
struct pb_blink {
    int (*gui)(UW cmd, UW p1, UW p2);
    UW text, on, off;   // the GUI commands: the warning's text, shown, hidden
    app_timer_cb timer;
    int ticks;
};

// The warning's text, shown, and the timer (re)started: five 500 ms ticks, then it is hidden.
void pb_blink_start(pb_blink &b, UW warning);
// One tick of the timer (its argument as the timer gives it).
void pb_blink_tick(pb_blink &b, int arg);
// The card is write-protected: its warning blinks and the log says so.
void pb_warn_protected(pb_blink &b, UW warning);

// The previous or the next file of the set `root` into name (size bytes, ended), the first after the
// last and the last before the first: its position, or a negative value when the set has none.
int pb_step_file(UW root, bool forward, char *name, UW size);

// The pipes set up for no recording and no player (waited for): the state before a file opens.
int pb_release_pipes();

// The video pipe's position in the open video, in milliseconds (0 when the player gives none).
UW pb_video_position();

// An application's screen and widget flag, for the steps both take alike.
struct pb_app {
    app_descriptor *app;
    int (*gui)(UW cmd, UW p1, UW p2);
    UW text, on, off;   // the GUI commands: the warning's text, shown, hidden
    UW widget_flag;     // the application's flag while one of its widgets is open
};

// A long operation starts: the application busy, the warning (its text) shown.
void pb_busy_start(const pb_app &a, UW warning);
// It ended: the application no longer busy, the warning hidden.
void pb_busy_end(const pb_app &a);
// A dialog (dialog_setup's type and message) shown, the widget flag set.
int pb_dialog(const pb_app &a, UW type, UW message, dialog_answer_fn answer);
