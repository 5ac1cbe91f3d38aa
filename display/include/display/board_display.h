// The board's display set-up, above the display's own services: which OSD resources and TV
// window the kernel command line asks for.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The board's display set-up: the kernel command line's "osd" values choose the OSD resource set
// ("8bit") and the TV window ("tv_full": the full screen, else the title-safe area); the colour
// and blend tables are loaded on both channels, the colour settings programmed and the windows
// registered. 0, or the first failing step's result (everything is still attempted).
int board_display_init(void);

// What the last board_display_init chose.
struct osd_res_set;
struct disp_window;
typedef struct board_display_cfg {
    const struct osd_res_set *set;
    const struct disp_window *tv_window;
    UW eight_bit;
    UW tv_full;
} board_display_cfg;
void board_display_get(board_display_cfg *out);

#ifdef __cplusplus
}
#endif
