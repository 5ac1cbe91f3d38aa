// The warp core's side of the still set-ups: its windows, calculation and table updates for a
// still's view codes, registered with the still set-up; and the video set-up's closing tables
// (warp, CA, bad pixels and vignette of the video path) with the warp core's zoom.
#include <core/print.h>
#include <idsp/idsp.h>
#include <imgalgo/img_vpipe.h>

#include "imgstill/still_setup.h"
#include "imgwarp/warp_core.h"
#include "imgwarp/warp_post.h"

namespace {

// The video path posts; a still mode keeps its records for its parameter block.
int warp_update(UW code, UW value) { return img_warp_set(code, value); }
int ca_update(UW code, UW value) { return img_ca_set(code, value); }
int block_images(UW code, UB warp_body[76], UB ca_body[24]) { return img_warp_still_block_images(code & 0xf, warp_body, ca_body); }
int ca_off(UW code) { return img_ca_still_disable(code & 0xf); }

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
    .block_images = block_images,
    .ca_off = ca_off,
};

// The video mode's tables at the end of the video set-up: the paired warp and (without the CFA
// HDR pipeline) CA updates with the value 1, the path's static bad-pixel correction as its slot
// keeps it, and the paired vignette. Every step runs; the first failure of the warp, CA and
// bad-pixel steps is the result.
int video_tables(UW code, UW, UW cfa_hdr)
{
    int r = 0;
    auto keep = [&r](const char *what, int v) {
        if (v < 0 && r == 0) {
            log_printf("img_video_tables: %s failed (%d)", what, v);
            r = v;
        }
    };
    keep("warp update", img_dual_warp_update(code, 1));
    if (!cfa_hdr) keep("CA update", img_dual_ca_update(code, 1));
    idsp_static_bpc bpc{};
    const int got = img_dsp_get_static_bad_pixel_correction(code, &bpc);
    keep("bad pixels", got < 0 ? got : img_dsp_set_static_bad_pixel_correction(code, &bpc));
    // A vignette not loaded yet says so itself; the video runs without it, as after a still.
    img_dual_set_vignette_by_mode(code);
    return r;
}

// The effective zoom in y (Q16) for the second output's vertical extra.
UW zoom_y()
{
    W x = 0, y = 0;
    return img_warp_core_get_info(0, &x, &y) == 0 && y > 0 ? UW(y) : 0x10000u;
}

}  // namespace

extern "C" void img_warp_still_register(void)
{
    img_still_warp_register(&ops);
    img_vpipe_set_tables(video_tables);
    img_vpipe_set_zoom_query(zoom_y);
}
