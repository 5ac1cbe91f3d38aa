// The board's display set-up: which OSD resources and TV window the kernel command line asks for.
#include "display/board_display.h"
#include "display/display.h"
#include "system/cmdline.h"

namespace {
board_display_cfg chosen;

int first_failure(int sofar, int r) { return sofar != 0 ? sofar : r; }
}  // namespace

extern "C" int board_display_init(void)
{
    // "osd" may be given more than once ("osd=8bit osd=tv_full"): ask for each value, not for
    // the first one.
    const bool eight = cmdline_exists("osd", "8bit") != 0;
    const bool full = cmdline_exists("osd", "tv_full") != 0;
    const osd_res_table_t &t = osd_res_table;

    chosen.set = eight ? &t.set_8bit : &t.set_default;
    chosen.tv_window = full ? &t.tv_full_window : &t.tv_window;
    chosen.eight_bit = eight;
    chosen.tv_full = full;

    int r = app_disp_set_osd_clut(3, t.clut, t.blend);
    r = first_failure(r, disp_set_colour(&t.colour));
    r = first_failure(r, disp_register_windows(chosen.set, &t.lcd_window, chosen.tv_window));
    return r;
}

extern "C" void board_display_get(board_display_cfg *out)
{
    if (out) *out = chosen;
}
