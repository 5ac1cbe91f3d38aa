// The quick-view zoom after the last phase: the preview picture stays on the screen (copied into
// the quick-view buffer when a delay is asked for) with an overlay resampled from it, and then the
// crop of the encode picture is resampled, on every finished resample, into one half of the
// quick-view double buffer while the display shows the other half.
#include <string.h>

#include <arch/cache.h>
#include <core/print.h>
#include <dispmw/d1.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>
#include <peripheral/evtpool.h>
#include <zq4/dsp_cmd_fields.h>

#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_de.h"
// The IAV headers define some of the recorder's names as macros: after the recorder's.
#include "dsp/dsp.h"
#include "dsp/iav_status.h"

namespace {

namespace Y2Y = dsp_wire::still_yuv2yuv;
using dsp_wire::field;

constexpr UW DISP_CMD_VIDEO_SOURCE = 0xb700101fu, DISP_CMD_INFO = 0xb700101du, DISP_CMD_VIDEO_PLANE = 0xb7001021u;
constexpr UW DISP_CMD_BY_CHANNEL = 0x80000000u;   // bit 31: the parameter names a channel
constexpr UW MSG_QV_PLANE = 0xba000021u;
constexpr UW CAP_PARAM_QV_ZOOM = 1u << 3;
constexpr UB SEL_RESAMPLE = 1, SEL_SHOW = 8;
constexpr UW IDSP_DEFAULT_BYTES = 4096;

template <typename T>
T *at(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }
UW addr_of(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
constexpr UW align4(UW v) { return (v + 3u) & ~3u; }
constexpr UW align8(UW v) { return (v + 7u) & ~7u; }
constexpr UW even(UW v) { return v & ~1u; }

// The channel that shows the quick view: the second (preview B) when it does, else the first.
int qv_channel(const photo_instance &in) { return (photofctl_qv_channels(in) & 2) ? 1 : 0; }

// The quick view's picture on channel ch: W x H from the display, pitch P = (W + 32) rounded
// down to 32 (0 when W is -1).
struct qv_window {
    UW w, h, p;
};
qv_window window_of(int ch)
{
    d1_chan c{};
    if (VQP_display_cmd(DISP_CMD_INFO, static_cast<UW>(ch), addr_of(&c)) < 0)
        return {};
    const UW w = c.vout_w, h = c.vout_h;
    return {w, h, w == 0xffffu ? 0u : (w + 32u) & ~31u};
}

// Half 0 of the double buffer: Y at buffer + 2 x P x H, its UV P x H further; half 1: Y at the
// buffer, its UV at buffer + P x H.
UW half_y(UW buf, const qv_window &w, UW half) { return half ? buf : buf + 2 * w.p * w.h; }
UW half_uv(UW buf, const qv_window &w, UW half) { return half_y(buf, w, half) + w.p * w.h; }

struct picture {
    UW y, uv, pitch, w, h;
};
picture preview_of(int ch)
{
    picture p{};
    if (ch)
        get_preview_b_pic_info(&p.y, &p.uv, &p.pitch, &p.w, &p.h);
    else
        get_preview_a_pic_info(&p.y, &p.uv, &p.pitch, &p.w, &p.h);
    return p;
}

void set_blend(int ch, UW y, UW uv, UW w, UW h, UW pitch)
{
    mw_blend_desc d{};
    d.slot = static_cast<UB>(ch);
    d.enable = 1;
    d.size[0] = static_cast<UH>(w), d.size[1] = static_cast<UH>(h), d.size[2] = static_cast<UH>(pitch);
    d.addr = y, d.addr2 = uv;
    mw_sys_set_blend_buf(&d);
}

// One resample of the zoom, with the default IDSP configuration: when the input is wider than
// the output an intermediate size of the input / 3.5 (made even) is used whenever the output is
// below it, otherwise one of the output / 3.5 whenever the input is below it; widths, pitches
// and the intermediate width rounded up to 4.
void resample(photo_instance &in, const picture &src, UW oy, UW ouv, UW ow, UW oh, UW op)
{
    UW m = 0, n = 0;
    bool inter = false;
    if (src.w > ow) {
        m = even(src.w * 2 / 7), n = even(src.h * 2 / 7);
        inter = ow < m || oh < n;
    } else {
        m = even(ow * 2 / 7), n = even(oh * 2 / 7);
        inter = src.w < m || src.h < n;
    }
    const UW begin[4] = {7, 0, 0, 0};
    VQP_sensor_img_cmd(SIMG_DE_FLUSH_BATCH, addr_of(begin), 0);
    VQP_sensor_img_cmd(SIMG_DE_PROCESS_BATCH, IDSP_DEFAULT_BYTES, 0);
    UB r[64] = {};
    photofctl_y2y_fill(r, src.y, src.uv, align4(src.w), src.h, align4(src.pitch), oy, ouv, align4(ow), oh, align4(op));
    if (inter) {
        dsp_field_put(r, field<Y2Y::fields, "inter_width">, align4(m), 4);
        dsp_field_put(r, field<Y2Y::fields, "inter_height">, n, 4);
    }
    in.cap.stage_code = PHOTO_STAGE_RESAMPLE;
    if (photofctl_dsp()->resample_yuv(r) != 0)
        log_printf("[PH_FCL] quick-view zoom resample refused");
}

// The guard of the double buffer's planes: allocated on first use, otherwise awaited (within the
// recorder's wait limit; the zoom goes on without it when none can be had).
void take_guard(photo_instance &in)
{
    if (!in.qv_guard) {
        const int e = evtpool_alloc(1);
        if (e >= 0)
            in.qv_guard = static_cast<UH>(e + 1);
        return;
    }
    const INT limit = photofctl_wait_limit();
    for (INT waited = 0; evtpool_poll(in.qv_guard - 1u) != 0; waited++) {
        if (waited >= limit) {
            log_printf("[PH_FCL] quick-view planes not given back within %d ms", static_cast<int>(limit));
            return;
        }
        dly_tsk(1);
    }
}

// Step 2: the crop of the encode picture (capture mode 10: the context's quick-view source
// picture) into the cleared half at the destination.
void crop_into_half(photo_instance &in)
{
    const photo_still_params &p = in.sp;
    take_guard(in);
    const int ch = qv_channel(in);
    const qv_window w = window_of(ch);
    const UW half = in.cap.isp_count >> 1 & 1;
    const UW y = half_y(p.qvz_buf, w, half), uv = half_uv(p.qvz_buf, w, half);
    memset(at<void>(y), 0, w.p * w.h);
    memset(at<void>(uv), 0x80, w.p * w.h);
    picture src{};
    if (in.cap_mode == 10)
        src = {p.qvz_src_y, p.qvz_src_uv, p.qvz_src_pitch, 0, 0};
    else
        get_encode_pic_info(&src.y, &src.uv, &src.pitch, &src.w, &src.h);
    src.y += UW(p.crop_y) * src.pitch + p.crop_x;
    src.uv += UW(p.crop_y / 2) * src.pitch + p.crop_x;
    src.w = p.crop_w, src.h = p.crop_h;
    const UW off = UW(p.dst_y) * w.p + p.dst_x;
    resample(in, src, y + off, uv + off, p.dst_w, p.dst_h, w.p);
    in.cap.sel_ctl = SEL_SHOW;
}

// Step 3: the overlay over a zoomed crop, then the half on the screen.
void show_half(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const photo_still_params &p = in.sp;
    const int ch = qv_channel(in);
    const qv_window w = window_of(ch);
    const UW half = (c.isp_count - 1u) >> 1 & 1;
    const UW y = half_y(p.qvz_buf, w, half), uv = half_uv(p.qvz_buf, w, half);
    const bool zoomed = p.crop_w != p.main_w || align8(p.crop_h) != align8(p.main_h);
    if (zoomed && p.ov_switch && p.qvz_overlay) {
        const UW rows = photofctl_align32(p.ov_w);   // the overlay's rows: w rounded up to 32 apart
        for (UW r = 0; r < p.ov_h; r++) {
            memcpy(at<void>(y + (p.ov_y + r) * w.p + p.ov_x), at<const void>(p.qvz_overlay + r * rows), p.ov_w);
            memcpy(at<void>(uv + (p.ov_y + r) * w.p + even(p.ov_x)), at<const void>(p.qvz_overlay + (p.ov_h + r) * rows), p.ov_w);
        }
        cache_clean_d_range(at<void>(y), w.p * w.h);
        cache_clean_d_range(at<void>(uv), w.p * w.h);
    }
    c.sel_ctl = SEL_RESAMPLE;
    const mw_blend_desc slot0{};
    mw_sys_set_blend_buf(&slot0);
    d1_win plane{0, 0, static_cast<W>(w.w), static_cast<W>(w.h)};
    VQP_display_cmd(DISP_CMD_VIDEO_PLANE, static_cast<UW>(ch) | DISP_CMD_BY_CHANNEL, addr_of(&plane));
    log_printf("Change video plane size");
    set_blend(ch, y, uv, w.w, w.h, w.p);
    log_printf("[%d] %x %x %dx%d %d", static_cast<int>(half), static_cast<unsigned>(y), static_cast<unsigned>(uv),
               static_cast<int>(w.w), static_cast<int>(w.h), static_cast<int>(w.p));
    mw_msgmgr_post(MSG_QV_PLANE, 0, 0);
    if (in.qv_guard)
        evtpool_set(in.qv_guard - 1u);
    if (in.cap_mode == 10)
        photofctl_run_callbacks(in, POSTPROC_YUV);
}

}  // namespace

bool photofctl_qvz_on(const photo_instance &in)
{
    return (in.sp.cap_param_flags & CAP_PARAM_QV_ZOOM) && in.cap.phase_index == in.cap.phase_count;
}

void photofctl_qvz_start(photo_instance &in)
{
    const photo_still_params &p = in.sp;
    if (!p.qvz_buf || !p.qvz_overlay) {
        log_printf("RECORDER: No buffer to start qv zoom, continue...");
        return;
    }
    const int ch = qv_channel(in);
    const picture pre = preview_of(ch);
    if (p.qvz_delay_ms) {
        const UW plane = pre.pitch * pre.h;
        if (pre.y && pre.uv && plane) {
            memcpy(at<void>(p.qvz_buf), at<const void>(pre.y), plane);
            memcpy(at<void>(p.qvz_buf + plane), at<const void>(pre.uv), plane);
            cache_clean_d_range(at<void>(p.qvz_buf), 2 * plane);
        }
        set_blend(ch, p.qvz_buf, p.qvz_buf + plane, pre.w, pre.h, pre.pitch);
        VQP_display_cmd(DISP_CMD_VIDEO_SOURCE, static_cast<UW>(ch), 0);
        log_printf("switch source");
        dly_tsk(static_cast<RELTIM>(p.qvz_delay_ms));
    }
    in.cap.sel_ctl = SEL_RESAMPLE;
    const UW op = photofctl_align32(p.ov_w);
    resample(in, pre, p.qvz_overlay, p.qvz_overlay + op * p.ov_h, p.ov_w, p.ov_h, op);
}

bool photofctl_qvz_isp(photo_instance &in)
{
    if (!photofctl_qvz_on(in) || in.cap.sel_ctl == 0)
        return false;
    if (in.cap.sel_ctl == SEL_RESAMPLE)
        crop_into_half(in);
    else if (in.cap.sel_ctl == SEL_SHOW)
        show_half(in);
    return true;
}
