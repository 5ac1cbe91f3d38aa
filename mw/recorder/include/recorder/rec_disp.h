// The recorder's display callbacks: the display middleware calls them through the recorder's
// display listener when its output changes, and they tell every pipe in use (its command
// operation) to reset or re-fit its preview.
#pragma once

#include <itron.h>

#include <dispmw/d1.h>

// The recorder's display listener, added at start-up (and again by the restore command): its
// four callbacks with their enable words in the display's listener order (before and after a
// vout change, before and after a layer change) and the filter of the after-change events,
// 1: the recorder hears a vout change once the output runs again.
extern const d1_listener rec_display_listener;

// The commands the pipes get.
constexpr UW REC_CMD_DISP_CHANGE = 0xba001e1au;   // param: the event's value
constexpr UW REC_CMD_DISP_DEVICE = 0xba001e1cu;
constexpr UW REC_CMD_DISP_RESET = 0xba001e20u;

extern "C" {
// The callbacks judge the first three words of the display's notification {channel, reason,
// channel record}: the event's type (the channel), whether it carries a change (the reason) and
// its value (the first word of the record: the device type).
W rec_disp_reset_all(const d1_event *e);
int rec_disp_notify(UW value);
W rec_disp_notify_filtered(const d1_event *e);
W rec_disp_vout_changed(const d1_event *e);
}
