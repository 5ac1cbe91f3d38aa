// The video player's output windows: each channel's aspect fit with the standard-definition
// correction, the rescale post-processing set-up that zoom, pan and the 3D shift select, the
// zoom and pan check, and the suspend and resume of playback around an output change.
#include <cstring>
#include <initializer_list>

#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "dsp/iav_dec.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "mwsys/resource.h"
#include "player/plyr_api.h"
#include "player/plyr_demux.h"
#include "player/plyr_video.h"
#include "zq4/dsp_ucode.h"

namespace {

constexpr UW SD_W = 720, NTSC_H = 480;
constexpr UW PP_SIZE = 124;             // the RESCALE_POSTPROCESSING body
constexpr UW PP_VOUT0 = 68, PP_VOUT_STRIDE = 10;
constexpr UW REASON_LCD_ROTATE = 1;

void put16(UB *p, UW v) { p[0] = UB(v), p[1] = UB(v >> 8); }

// The picture aspect code of a sample aspect ratio.
UH pic_code(UW x, UW y)
{
    if (x == 16 && y == 9) return 0x1009;
    if (x == 4 && y == 3) return 0x0403;
    if (x == 3 && y == 4) return 0x0304;
    if (x == 9 && y == 16) return 0x0910;
    return 8;
}

plyr_video_win &win_of(int ch, plyr_video_pipe *p) { return p->win[ch == 1 ? 0 : 1]; }
bool video_on(int ch, const plyr_video_pipe *p) { return (ch == 1 ? p->ch1_video : p->ch0_video) != 0; }



// The source region the window shows at the zoom: window x 100 / zoom pixels.
UW visible(UW win, UW zoom) { return zoom ? win * 100 / zoom : 0; }

void resume(plyr_video_pipe *p)
{
    const W st = plyr_video_get_state(p);
    if (p->vfifo_id <= 0 || st == PLYR_VS_IDLE || st == PLYR_VS_STOPPED || st == PLYR_VS_READY) return;
    plyr_set_vout_video_src(1);
    plyr_set_vout_video_src(0);
    p->ch1_video = UH(VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, 1, D1_LAYER_VIDEO) > 0);
    p->ch0_video = UH(VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, 0, D1_LAYER_VIDEO) > 0);
    for (int ch : {1, 0}) plyr_video_calc_window(ch, p);
    const uint64_t pos = p->saved_pos;
    switch (p->target) {
    case PLYR_VS_PLAY: plyr_video_play(pos, 1, p); break;
    case PLYR_VS_FWD_SCAN: plyr_video_fwd_scan(pos, p->saved_speed, 1, p); break;
    case PLYR_VS_BWD_SCAN: plyr_video_bwd_scan(pos, p->saved_speed, 1, p); break;
    case PLYR_VS_ENDED: {
        uint64_t t = pos < p->movie.frame_dur ? p->movie.frame_dur : pos;
        const uint64_t end = G_plyr_vdmx_calls->end_time(p);
        plyr_video_start_paused(t > end ? end : t, p);
        break;
    }
    default: plyr_video_start_paused(pos, p); break;
    }
    if (p->pip) mw_msgmgr_post(PLYR_MSG_PIP, 0, 0);
}

}  // namespace

int plyr_video_calc_window(int ch, plyr_video_pipe *p)
{
    d1_chan c{};
    if (plyr_get_vout_info(ch, &c, 1) != 0) return -1;
    const d1_win &vw = c.scene[D1_WIN_VIDEO];
    const bool sd_fix = p->video_w == SD_W && p->video_h == NTSC_H && c.dev_w == SD_W && c.dev_h != NTSC_H;
    if (sd_fix) log_printf("NTSC to PAL, scaler tweak");
    plyr_aspect_fit f{};
    f.pic_aspect = pic_code(p->movie.sar_x, p->movie.sar_y);
    f.pic_w = UH(p->video_w);
    f.pic_h = UH(p->video_h);
    f.win_aspect = UH(c.dev.ar);
    f.win_w = UH(vw.w);
    f.win_h = UH(vw.h);
    if (f.pic_aspect == 0x0403 && (c.dev.type == 1 || c.dev.type == 2) && c.dev_w == SD_W) f.pic_aspect = f.win_aspect;
    plyr_fit_aspect(&f, 0);
    UW ow = f.out_w & ~7u, oh = f.out_h & ~7u;
    UW x = UW(vw.x) + f.x, y = UW(vw.y) + f.y;
    if (sd_fix) {
        const UW nw = UW(ow / 1.2), nh = UW(oh / 1.2);
        x += (ow - nw) / 2;
        y += (oh - nh) / 2;
        ow = nw, oh = nh;
    }
    plyr_video_win &w = win_of(ch, p);
    w.x = UH(x), w.y = UH(y), w.w = UH(ow), w.h = UH(oh);
    w.enabled = video_on(ch, p) ? 1 : 0;
    if (w.enabled) plyr_video_set_postproc(ch, p);
    return 0;
}

int plyr_video_set_postproc(int ch, plyr_video_pipe *p)
{
    const plyr_video_win &w = win_of(ch, p);
    const UW zoom = p->zoom ? p->zoom : 100;
    UB r[PP_SIZE] = {};
    put16(r, p->pan_x);
    put16(r + 2, p->pan_y);
    put16(r + 4, w.x);
    put16(r + 6, w.y);
    put16(r + 8, w.w);
    put16(r + 10, w.h);
    // Zoom factors in 16.16: output pixels per source pixel of the visible region.
    const UW vw = visible(p->video_w, zoom), vh = visible(p->video_h, zoom);
    dsp_wr32(r + 12, vw ? UW((uint64_t(w.w) << 16) / vw) : 0);
    dsp_wr32(r + 16, vh ? UW((uint64_t(w.h) << 16) / vh) : 0);
    UB *v = r + PP_VOUT0 + PP_VOUT_STRIDE * UW(ch == 1 ? 1 : 0);
    put16(v + 2, UW(W(w.x) + p->shift_3d));
    put16(v + 4, w.y);
    put16(v + 6, w.w);
    put16(v + 8, w.h);
    return set_video_postproc(r);
}

int plyr_video_zoom_check(int ch, W x_step, W y_step, UW zoom, plyr_video_pipe *p)
{
    const plyr_video_win &w = win_of(ch, p);
    if (zoom == 0) {
        log_printf("PLYR_VIDEO: zoom factor %d exceeds max zoom factor %d", 0, int(p->max_zoom * 100));
        return -2;
    }
    const UW vw = visible(w.w, zoom), vh = visible(w.h, zoom);
    const UW floor = p->min_margin + 4;
    if (zoom > p->max_zoom * 100 || vw < floor || vh < floor) {
        UW best = p->max_zoom * 100;
        if (w.w && w.w * 100 / floor < best) best = w.w * 100 / floor;
        if (w.h && w.h * 100 / floor < best) best = w.h * 100 / floor;
        log_printf("PLYR_VIDEO: zoom factor %d exceeds max zoom factor %d", int(zoom), int(best));
        return -2;
    }
    const W cx = W(p->pan_x) + x_step, cy = W(p->pan_y) + y_step;
    int bits = 0;
    if (x_step < 0 && cx < W(vw / 2)) {
        log_printf("PLYR_VIDEO: center x is below min cx");
        bits |= 2;
    }
    if (x_step > 0 && cx > W(p->video_w) - W(vw / 2 + 16)) {
        log_printf("PLYR_VIDEO: center x exceeds max cx");
        bits |= 1;
    }
    if (y_step < 0 && cy < W(vh / 2)) {
        log_printf("PLYR_VIDEO: center y is below min cy");
        bits |= 8;
    }
    if (y_step > 0 && cy > W(p->video_h) - W(vh / 2 + 16)) {
        log_printf("PLYR_VIDEO: center y exceeds max cy");
        bits |= 4;
    }
    return bits;
}

int plyr_video_zoom_func(const UW *req, plyr_video_pipe *p)
{
    const W st = plyr_video_get_state(p);
    if (req == nullptr || st == PLYR_VS_IDLE || st == PLYR_VS_STOPPED || st == PLYR_VS_READY) {
        log_printf("PLYR_VIDEO: player is not is correct state. %d", int(st));
        return -1;
    }
    int any_bits = 0;
    bool refused = false;
    for (int ch : {1, 0}) {
        if (!video_on(ch, p)) continue;
        const int r = plyr_video_zoom_check(ch, W(req[0]), W(req[1]), req[2], p);
        if (r == -2) refused = true;
        else any_bits |= r;
    }
    return refused ? -2 : any_bits;
}

void plyr_video_apply_zoom(UW step, UW zoom, plyr_video_pipe *p)
{
    const W st = p->pb.state;
    if (st == PLYR_VS_IDLE || st == PLYR_VS_STOPPED) {
        dly_tsk(100);
        return;
    }
    if (zoom == 0) {
        log_printf("PLYR_VIDEO: zoom factor 0 ignored");
        return;
    }
    p->pan_x = UW(W(p->pan_x) + W(int16_t(step >> 16)));
    p->pan_y = UW(W(p->pan_y) + W(int16_t(step & 0xffff)));
    p->zoom = zoom;
    for (int ch : {1, 0})
        if (video_on(ch, p)) plyr_video_set_postproc(ch, p);
    if (p->pip) mw_msgmgr_post(PLYR_MSG_PIP, 0, 0);
}

void plyr_video_apply_3d_shift(W shift, plyr_video_pipe *p)
{
    const W st = p->pb.state;
    if (st == PLYR_VS_IDLE || st == PLYR_VS_STOPPED) return;
    if ((shift < 0 ? -shift : shift) > W(p->video_w / 2)) return;
    p->shift_3d = shift;
    for (int ch : {1, 0}) plyr_video_set_postproc(ch, p);
}

int plyr_video_vout_change_invalid(UW chan_reason, plyr_video_pipe *p)
{
    log_printf("[PLYR_VIDEO_FUNC]: plyr_video_vout_change_invalid");
    plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
    p->vout_pending = 0;
    plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
    if ((chan_reason >> 16) == REASON_LCD_ROTATE) return 0;
    plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
    p->vout_pending = 1;
    plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
    const W st = plyr_video_get_state(p);
    if (st == PLYR_VS_IDLE || st == PLYR_VS_STOPPED || st == PLYR_VS_CLOSED || st == PLYR_VS_SUSPENDED) return 0;
    const uint64_t cur = plyr_video_cur_pos(1, p);
    p->saved_pos = cur == PLYR_NO_TIME ? p->pb.pos : cur;
    p->target = st == PLYR_VS_PENDING ? p->target : st;
    p->saved_speed = p->pb.speed;
    if (st != PLYR_VS_READY) {
        if (p->audio_on) plyr_audio_stop(p);
        plyr_video_flush_ext(p);
        plyr_video_stop_decode(PLYR_STOP_KEEP_LAST, p);
        p->saved_pos = p->pb.pos;
        plyr_video_set_state(p, PLYR_VS_SUSPENDED);
    }
    plyr_stop_decode(PLYR_STOP_CLEAR);
    p->dec_setup_sent = 0;
    return 0;
}

int plyr_video_vout_changed(UW cmd, UW chan_reason, plyr_video_pipe *p)
{
    if (cmd == PLYR_FUNC_VOUT_AFTER) {
        log_printf("[PLYR_VIDEO_FUNC]: MW_PLYR_VOUT_PRE_CHANGE_CHANGED");
        if ((chan_reason >> 16) == REASON_LCD_ROTATE) {
            log_printf("MW_PLYR_VOUT_PRE_CHANGE_CHANGED: lcd_rotate");
            const W st = plyr_video_get_state(p);
            if (st != PLYR_VS_IDLE && st != PLYR_VS_STOPPED)
                for (int ch : {1, 0})
                    if (video_on(ch, p)) plyr_video_calc_window(ch, p);
            return 0;
        }
        p->deferred_open = 0;
    } else {
        log_printf("[PLYR_VIDEO_FUNC]: MW_PLYR_VOUT_ONOFF_CHANGED");
    }
    plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
    const W left = p->vout_pending > 0 ? --p->vout_pending : 0;
    plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
    if (left == 0 && plyr_video_get_state(p) == PLYR_VS_SUSPENDED) resume(p);
    plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
    p->vout_pending = 0;
    plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
    return 0;
}
