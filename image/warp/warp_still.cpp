// The warp core's side of the still set-ups: its windows, calculation and table updates for a
// still's view codes, registered with the still set-up.
#include <core/print.h>

#include "imgstill/still_setup.h"
#include "imgwarp/warp_core.h"
#include "imgwarp/warp_post.h"

namespace {

bool video(UW code) { return (code & 0xf) == 0; }

// The still modes' tables are not kept by the warp core yet: only the video path posts.
int warp_update(UW code, UW value)
{
    if (video(code)) return img_warp_set(code, value);
    log_printf("img_warp_update(): still mode %d not built", int(code & 0xf));
    return -1;
}

int ca_update(UW code, UW value)
{
    if (video(code)) return img_ca_set(code, value);
    log_printf("img_ca_update(): still mode %d not built", int(code & 0xf));
    return -1;
}

int set_qv_win(const UW qv[8]) { return img_warp_core_set_qv_win(qv); }

int dummy_win(UW code, UH *w, UH *h)
{
    img_warp_win win{};
    if (img_warp_core_get_dummy_win(code, &win) < 0 || !win.w || !win.h) return -1;
    *w = UH(win.w);
    *h = UH(win.h);
    return 0;
}

int calibrated(UW)
{
    UB warp = 0, ca = 0;
    img_warp_core_has_warp_src(1, &warp);
    img_warp_core_has_ca_src(1, &ca);
    return warp || ca ? 1 : 0;
}

constexpr img_still_warp_ops ops = {
    .calc = img_warp_core_calc,
    .warp_update = warp_update,
    .ca_update = ca_update,
    .set_main_win = img_warp_core_set_main_win,
    .set_qv_win = set_qv_win,
    .dummy_win = dummy_win,
    .calibrated = calibrated,
    .set_zoom = img_warp_core_set_dzoom_factor,
};

}  // namespace

extern "C" void img_warp_still_register(void) { img_still_warp_register(&ops); }
