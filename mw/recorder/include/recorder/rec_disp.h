// The recorder's display callbacks: the display calls them through the recorder's display
// configuration record (four entries {callback, flag word, flag word}) when its output changes,
// and they tell every pipe in use (its command operation) to reset or re-fit its preview.
#pragma once

#include <itron.h>

// A display event: its type, whether it carries a change, and its value.
struct rec_disp_event {
    UW type;
    UW changed;
    UW value;
};
typedef int (*rec_disp_cb)(const rec_disp_event *e);
struct rec_disp_entry {
    rec_disp_cb cb;
    UW flag_a, flag_b;
};
constexpr unsigned REC_DISP_ENTRIES = 4;
extern const rec_disp_entry rec_display_callbacks[REC_DISP_ENTRIES];

// The commands the pipes get.
constexpr UW REC_CMD_DISP_CHANGE = 0xba001e1au;   // param: the event's value
constexpr UW REC_CMD_DISP_DEVICE = 0xba001e1cu;
constexpr UW REC_CMD_DISP_RESET = 0xba001e20u;

extern "C" {
int rec_disp_reset_all(const rec_disp_event *e);
int rec_disp_notify(UW value);
int rec_disp_notify_filtered(const rec_disp_event *e);
int rec_disp_vout_changed(const rec_disp_event *e);
}
