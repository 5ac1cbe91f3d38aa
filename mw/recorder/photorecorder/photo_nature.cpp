// Nature capture (capture mode 110) and its RER decision: the application judges the main
// picture against the quick view; the first picture's decision may abort the capture or put the
// preview into the quick-view buffers, phase 1's decision is logged and the phase restarted, and
// the small quick view is scaled for the application's thumbnail sheet.
#include <string.h>

#include <arch/cache.h>
#include <core/print.h>
#include <dispmw/d1.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>

#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "recorder/rec_codes.h"
// The IAV headers define some of the recorder's names as macros: after the recorder's.
#include "dsp/dsp.h"
#include "dsp/iav_status.h"

namespace {

constexpr UW DISP_CMD_VIDEO_SOURCE = 0xb700101fu, DISP_CMD_INFO = 0xb700101du;
constexpr int RER_PASS = 0, RER_ABORT = 5;
constexpr UB RER_KEEP_CAPTURE = 1u << 1;
// The quick-view buffers the preview is put in, from the screen buffer's base: two pairs of
// Y and UV planes.
constexpr UW QV_PREV_Y[2] = {0x3f4800u, 0x7e9000u}, QV_PREV_UV[2] = {0x5eec00u, 0x9e3400u};
constexpr UW NATURE_QV_UV = 0x1fa400u;

UW addr_of(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
constexpr UW align4(UW v) { return (v + 3u) & ~3u; }

int decide(const photo_instance &in)
{
    const photo_still_params &p = in.sp;
    if (!p.rer_decide) {
        log_printf("[Nature_RER] no RER decision");
        return -1;
    }
    const UW uv = p.uv_base ? p.uv_base : p.y_base + p.y_size / 2;
    return p.rer_decide(p.y_base, uv, p.screen_base, p.screen_base + NATURE_QV_UV);
}

void dump(const char *y_name, const char *uv_name, UW y, UW uv, UW pitch, UW h)
{
    if (!photofctl_still_dump_on())
        return;
    photofctl_dump(y_name, -1, y, pitch, h);
    photofctl_dump(uv_name, -1, uv, pitch, h / 2);
}

// The first channel that shows video and the quick view (channel 0 when both do), -1 when none.
int qv_video_channel(const photo_instance &in)
{
    const UB both = photofctl_qv_channels(in) & in.disp_video;
    return both & 1 ? 0 : both & 2 ? 1 : -1;
}

// The small quick view for the thumbnail sheet.
int small_qv(photo_instance &in)
{
    const photo_still_params &p = in.sp;
    const int ch = qv_video_channel(in);
    d1_chan win{};
    if (VQP_display_cmd(DISP_CMD_INFO, static_cast<UW>(ch < 0 ? 0 : ch), addr_of(&win)) < 0)
        log_printf("[Nature_RER] no quick-view window");
    const UW sheet_w = UW(p.margin[0]) + p.margin[1] + UW(p.sheet_cols) * (UW(p.gap[0]) + p.sheet_w + p.gap[1]);
    const UW sheet_h = UW(p.margin[2]) + p.margin[3] + UW(p.sheet_rows) * (UW(p.gap[2]) + p.sheet_h + p.gap[3]);
    UW rx = 0, ry = 0;
    UB dx = 0, dy = 0;
    const UW w = photofctl_nature_scale(win.vout_w, sheet_w, p.sheet_w, &rx, &dx);
    const UW h = photofctl_nature_scale(win.vout_h, sheet_h, p.sheet_h, &ry, &dy);
    const UW pitch = photofctl_align32(w);
    log_printf("[Nature_RER]Small QV dst(%d %d) al_dst_w(%d) sr(%u %u) ds(%d %d) dev(%d %d)", static_cast<int>(w),
               static_cast<int>(h), static_cast<int>(pitch), static_cast<unsigned>(rx), static_cast<unsigned>(ry),
               static_cast<int>(dx), static_cast<int>(dy), static_cast<int>(win.vout_w), static_cast<int>(win.vout_h));
    const UW y2 = p.y_base + p.y_size;
    dump("A:\\NC_RER_MAIN.Y", "A:\\NC_RER_MAIN.UV", y2, y2 + p.y_size / 2, photofctl_align32(p.main_w), p.main_h);
    photofctl_nature_small_qv(in, w, h, pitch);
    return 0;
}

// The preview of the quick view's channel put in the quick-view buffers and shown from there.
void preview_to_quick_view(photo_instance &in)
{
    const photo_still_params &p = in.sp;
    const bool first = photofctl_qv_channels(in) & 1;
    UW y = 0, uv = 0, pitch = 0, w = 0, h = 0;
    if (first)
        get_preview_a_pic_info(&y, &uv, &pitch, &w, &h);
    else
        get_preview_b_pic_info(&y, &uv, &pitch, &w, &h);
    static const char *const names[2][2] = {{"A:\\NC_RER_QV_PREV_0.Y", "A:\\NC_RER_QV_PREV_0.UV"},
                                            {"A:\\NC_RER_QV_PREV_1.Y", "A:\\NC_RER_QV_PREV_1.UV"}};
    for (int k = 0; k < 2; k++) {
        const UW qy = p.screen_base + QV_PREV_Y[k], quv = p.screen_base + QV_PREV_UV[k];
        if (y && uv && pitch && h) {
            memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(qy)), reinterpret_cast<const void *>(static_cast<uintptr_t>(y)),
                   pitch * h);
            memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(quv)),
                   reinterpret_cast<const void *>(static_cast<uintptr_t>(uv)), pitch * h / 2);
            cache_clean_d_range(reinterpret_cast<void *>(static_cast<uintptr_t>(qy)), pitch * h);
            cache_clean_d_range(reinterpret_cast<void *>(static_cast<uintptr_t>(quv)), pitch * h / 2);
        }
        dump(names[k][0], names[k][1], qy, quv, pitch, h);
    }
    const int ch = first ? 0 : 1;
    mw_blend_desc d{};
    d.slot = static_cast<UB>(ch);
    d.enable = 1;
    d.size[0] = static_cast<UH>(w), d.size[1] = static_cast<UH>(h), d.size[2] = static_cast<UH>(pitch);
    d.addr = p.screen_base + QV_PREV_Y[0], d.addr2 = p.screen_base + QV_PREV_UV[0];
    mw_sys_set_blend_buf(&d);
    VQP_display_cmd(DISP_CMD_VIDEO_SOURCE, static_cast<UW>(ch), PHOTO_DISP_HOLD);
}

}  // namespace

UW photofctl_nature_scale(UW window, UW sheet, UW pic, UW *ratio, UB *down)
{
    UW r = 0, out = 0;
    if (!window || !sheet) {
        r = 0, out = 0;
        *down = 0;
    } else if (window <= sheet) {
        r = sheet * 100u / window;
        out = r ? pic * 100u / r : 0;
        *down = 1;
    } else {
        r = window * 100u / sheet;
        out = pic * r / 100u;
        *down = 0;
    }
    *ratio = r;
    return align4(out);
}

int photofctl_nature_rer(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    if (c.phase_index != 1)
        return small_qv(in);
    const int r = decide(in);
    c.rer_decision = static_cast<UW>(r);
    log_printf(r == RER_PASS ? "[Nature_RER] RER_Pass!!!" : "[Nature_RER] RER_fail!!!");
    photofctl_phase_reset(in, PHOTO_CAP_RAW_FLOW);
    c.phase_index++;
    photofctl_next_sequence(in);
    return 0;
}

int photofctl_nature_rer_yuv(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const int r = decide(in);
    if (r == RER_ABORT) {
        log_printf("[Nature_RER] RER_abort!!!");
        in.sp.rer_option = 0;
        c.phase_index = c.phase_count;
        return 0;
    }
    if (r != RER_PASS)
        return 0;
    preview_to_quick_view(in);
    if (!(in.sp.rer_option & RER_KEEP_CAPTURE))
        photofctl_release_capture(in);
    c.phase_index++;
    return 0;
}
