// The photo pipe's decode side: an open through the photo demux into the decode object's bits
// buffer, the picture's size and orientation from the image information, each enabled output's
// window and rescale set-up, the JPEG decode and its wait, the post-processing callbacks, the
// picture-in-picture pass into the application's buffers and the grid frames; then zoom and
// pan, rotation, zoom fly and the redecode on the outputs there are now.
#include <cstdio>
#include <cstring>

#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "dsp/iav_dec.h"
#include "dsp/iav_status.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "mqueue/mqueue.h"
#include "mw/exif.h"
#include "mw/format.h"
#include "mw/stream.h"
#include "mwsys/msgmgr.h"
#include "mwsys/resource.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_demux.h"
#include "plyr_photo_int.h"
#include "zq4/dsp_ucode.h"

namespace {

constexpr UW CHOICE_MASK = 0x0f000000u, CHOICE_THUMB = 0x2000000u, CHOICE_SCREENNAIL = 0x1000000u;
constexpr int DECODE_POLLS = 300, DECODE_POLL_MS = 17;
constexpr UW JDEC_REQ_SIZE = 24;        // the JPEG_DECODE body
constexpr UW PP_SIZE = 124;             // the RESCALE_POSTPROCESSING body
constexpr UW PP_SEC_WIN = 32, PP_SEC_ZOOM = 40, PP_VOUT0 = 68, PP_VOUT_STRIDE = 10;
constexpr UW SOF_BASELINE = 0xc0, SOF_EXTENDED = 0xc1;
constexpr UW PICTURE_MAX = 8192;        // the decoder's largest picture side
constexpr UW PP_SOURCE_JPEG = 1;

plyr_photo_demux dmx;

UW u(const void *p) { return UW(uintptr_t(p)); }
void post(UW id) { mw_msgmgr_post(id, 0, 0); }
void put16(UB *p, UW v) { p[0] = UB(v), p[1] = UB(v >> 8); }

bool vout_on(int out) { return VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, UW(out), D1_LAYER_VIDEO) > 0; }

void fail(plyr_photo_ctrl *p, W state, UW msg)
{
    plyr_photo_set_state(p, state);
    post(msg);
}

// The displayed size of the picture on an output turned by the rotation code.
void displayed(const plyr_photo_ctrl *p, UW rot, UW *w, UW *h)
{
    const bool turn = rot == 1 || rot == 2;
    *w = turn ? p->pic.height : p->pic.width;
    *h = turn ? p->pic.width : p->pic.height;
}

// The window of one output: the picture fitted into the given window (or the output's video
// window), centred; false when the output gives no window.
bool calc_window(int out, plyr_photo_ctrl *p)
{
    plyr_photo_win &w = p->win[out];
    d1_chan c{};
    UW ww = w.win_w, wh = w.win_h, x0 = 0, y0 = 0;
    if (plyr_get_vout_info(out, &c, 1) == 0 && (ww == 0 || wh == 0)) {
        const d1_win &vw = c.scene[D1_WIN_VIDEO];
        ww = vw.w, wh = vw.h, x0 = vw.x, y0 = vw.y;
    }
    if (ww == 0 || wh == 0) return false;
    const UW rot = out == 1 && (p->option >> 28) ? p->option >> 28 : p->pic.rotation;
    w.rotation = rot;
    UW pw = 0, ph = 0;
    displayed(p, rot, &pw, &ph);
    if (pw == 0 || ph == 0) return false;
    // Fit: the side that fills its window first rules.
    UW fw = ww, fh = UW(uint64_t(ww) * ph / pw);
    if (fh > wh) fh = wh, fw = UW(uint64_t(wh) * pw / ph);
    fw &= ~1u, fh &= ~1u;
    w.pic_w = fw ? fw : 2;
    w.pic_h = fh ? fh : 2;
    w.off_x = W(x0 + (ww - w.pic_w) / 2);
    w.off_y = W(y0 + (wh - w.pic_h) / 2);
    return true;
}

// The crop of the picture an output shows at the zoom around the pan centre: clamped to the
// picture, even.
void crop_of(const plyr_photo_ctrl *p, UW zoom, UW *x, UW *y, UW *cw, UW *ch)
{
    const UW pw = p->pic.width, ph = p->pic.height;
    UW w = UW(uint64_t(pw) * 100 / zoom), h = UW(uint64_t(ph) * 100 / zoom);
    if (w > pw) w = pw;
    if (h > ph) h = ph;
    w = w & ~1u ? w & ~1u : 2;
    h = h & ~1u ? h & ~1u : 2;
    W cx = p->pic.cx - W(w / 2), cy = p->pic.cy - W(h / 2);
    if (cx < 0) cx = 0;
    if (cy < 0) cy = 0;
    if (UW(cx) + w > pw) cx = W(pw > w ? pw - w : 0);
    if (UW(cy) + h > ph) cy = W(ph > h ? ph - h : 0);
    *x = UW(cx) & ~1u, *y = UW(cy) & ~1u, *cw = w, *ch = h;
}

// The rescale set-up of both outputs: the crop centre, each window and the zoom factors in
// 16.16 (output pixels per picture pixel of the crop).
int set_scaling(plyr_photo_ctrl *p, UW zoom)
{
    UW x = 0, y = 0, cw = 0, ch = 0;
    crop_of(p, zoom, &x, &y, &cw, &ch);
    UB r[PP_SIZE] = {};
    put16(r, x + cw / 2);
    put16(r + 2, y + ch / 2);
    for (int out = 0; out < 2; out++) {
        if (!p->vout_enable[out]) continue;
        const plyr_photo_win &w = p->win[out];
        const bool turn = w.rotation == 1 || w.rotation == 2;
        const UW sw = turn ? ch : cw, sh = turn ? cw : ch;
        UB *win = r + (out == 0 ? 4 : PP_SEC_WIN);
        UB *fac = r + (out == 0 ? 12 : PP_SEC_ZOOM);
        put16(win, UW(w.off_x)), put16(win + 2, UW(w.off_y)), put16(win + 4, w.pic_w), put16(win + 6, w.pic_h);
        dsp_wr32(fac, UW((uint64_t(w.pic_w) << 16) / sw));
        dsp_wr32(fac + 4, UW((uint64_t(w.pic_h) << 16) / sh));
        UB *v = r + PP_VOUT0 + PP_VOUT_STRIDE * UW(out);
        v[1] = UB(w.rotation);
        put16(v + 2, UW(w.off_x)), put16(v + 4, UW(w.off_y)), put16(v + 6, w.pic_w), put16(v + 8, w.pic_h);
    }
    r[23] = p->pip;   // pip_enable
    return set_video_postproc(r);
}

// The decoded picture as the decoder reports it.
bool decoded_picture(plyr_photo_yuv *y)
{
    UW ya = 0, uva = 0, pitch = 0, w = 0, h = 0;
    if (get_decode_jpeg_pic_info(&ya, &uva, &pitch, &w, &h) < 0 || ya == 0 || w == 0 || h == 0) return false;
    *y = plyr_photo_yuv{ya, uva, pitch, w, h};
    return true;
}

// Waits for the decoded-picture count to pass the one noted before the decode; a decoder error
// ends the wait at once (the picture will not come).
int wait_decoded(int noted, UW errors)
{
    int target = noted + 1;
    for (int i = 0; i < DECODE_POLLS; i++) {
        const int n = get_decode_pic_number();
        if (n == 0 && noted != 0) target = 1;   // the count started again
        if (n >= target) return 0;
        if (get_decode_error_count() != errors) {
            log_printf("PLYR_PHOTO: the decoder refused the picture");
            return -2;
        }
        dly_tsk(DECODE_POLL_MS);
    }
    log_printf("PLYR_PHOTO: Cannot wait photo decode...");
    return -1;
}

int start_decode(plyr_photo_ctrl *p)
{
    const int noted = get_decode_pic_number();
    const UW errors = get_decode_error_count();
    UB r[JDEC_REQ_SIZE] = {};
    dsp_wr32(r, p->bits_start);
    dsp_wr32(r + 4, p->bits_end);
    r[8] = UB(p->win[0].rotation);
    r[21] = UB(p->win[1].rotation);
    if (start_jpeg_decode(r) < 0) return -2;
    return wait_decoded(noted, errors);
}

void freeze(plyr_photo_ctrl *p, UB state)
{
    if (p->freeze == state) return;
    jpeg_decode_freeze(state);
    p->freeze = state;
}

// Nearest-neighbour scaling (each output pixel takes the source pixel under its centre) of the crop of one 4:2:0 picture (interleaved chroma) into a
// window of another.
void scale_into(const plyr_photo_yuv &src, UW sx, UW sy, UW sw, UW sh, const plyr_photo_yuv &dst, UW dx, UW dy, UW dw,
                UW dh)
{
    const UB *sl = reinterpret_cast<const UB *>(uintptr_t(src.luma));
    const UB *sc = reinterpret_cast<const UB *>(uintptr_t(src.chroma));
    UB *dl = reinterpret_cast<UB *>(uintptr_t(dst.luma));
    UB *dc = reinterpret_cast<UB *>(uintptr_t(dst.chroma));
    for (UW r = 0; r < dh; r++) {
        const UW y = sy + UW((2 * uint64_t(r) + 1) * sh / (2 * dh));
        for (UW c = 0; c < dw; c++) {
            const UW x = sx + UW((2 * uint64_t(c) + 1) * sw / (2 * dw));
            dl[size_t(dy + r) * dst.pitch + dx + c] = sl[size_t(y) * src.pitch + x];
        }
    }
    for (UW r = 0; r < dh / 2; r++) {
        const UW y = (sy + UW((4 * uint64_t(r) + 2) * sh / (2 * dh))) / 2;
        for (UW c = 0; c < dw / 2; c++) {
            const UW x = (sx + UW((4 * uint64_t(c) + 2) * sw / (2 * dw))) & ~1u;
            UB *d = dc + size_t(dy / 2 + r) * dst.pitch + (dx & ~1u) + 2 * c;
            d[0] = sc[size_t(y) * src.pitch + x];
            d[1] = sc[size_t(y) * src.pitch + x + 1];
        }
    }
}

// The picture-in-picture pass: each enabled output with buffers gets them black and the
// decoded picture fitted into them.
void pip_pass(plyr_photo_ctrl *p, const plyr_photo_yuv &pic)
{
    for (int out = 0; out < 2; out++) {
        const plyr_photo_yuv &b = p->pip_buf[out];
        if (!p->vout_enable[out] || b.luma == 0 || b.chroma == 0 || b.width < 2 || b.height < 2 || b.pitch < b.width)
            continue;
        plyr_photo_fill_black(&b);
        UW fw = b.width, fh = UW(uint64_t(b.width) * pic.height / pic.width);
        if (fh > b.height) fh = b.height, fw = UW(uint64_t(b.height) * pic.width / pic.height);
        fw &= ~1u, fh &= ~1u;
        if (fw < 2 || fh < 2) continue;
        const UW x = ((b.width - fw) / 2) & ~1u, y = ((b.height - fh) / 2) & ~1u;
        scale_into(pic, 0, 0, pic.width, pic.height, b, x, y, fw, fh);
        p->pip_place[out][0] = x, p->pip_place[out][1] = y, p->pip_place[out][2] = fw, p->pip_place[out][3] = fh;
    }
}

// Every registered and enabled post-processing slot on the decoded picture; the last failure.
int run_postproc(plyr_photo_ctrl *p, const plyr_photo_yuv &pic)
{
    plyr_photo_pp_rec rec{};
    for (int out = 0; out < 2; out++)
        if (p->vout_enable[out]) rec.out[out] = pic;
    rec.source = PP_SOURCE_JPEG;
    int r = 0;
    for (int i = 0; i < PLYR_PHOTO_PP_SLOTS; i++) {
        if (p->pp_impl[i] == nullptr || !p->pp_on[i]) continue;
        if (p->pp_impl[i]->fn(&rec) < 0) {
            log_printf("Detect the %dth postproc process fail", i);
            r = -1;
        }
    }
    return r;
}

bool pp_active(const plyr_photo_ctrl *p)
{
    for (int i = 0; i < PLYR_PHOTO_PP_SLOTS; i++)
        if (p->pp_impl[i] != nullptr && p->pp_on[i]) return true;
    return false;
}

// Decoding as the Part of the pipe runs it: a pass (post-processing, picture in picture, grid)
// on a frozen decoder, else a free one. Zoom fly decodes without the pass.
int decode(plyr_photo_ctrl *p, bool pass_allowed)
{
    const bool cross = p->cross_frames != 0;
    const bool pass = pass_allowed && (((pp_active(p) || p->pip) && !cross) || p->grid_count > 1);
    if (!pass) {
        if (p->freeze == 2) freeze(p, 0);
        if (set_scaling(p, p->pic.zoom) < 0) return -2;
        const int r = start_decode(p);
        if (cross) iav_wait_vsync(2, 100);
        return r;
    }
    if (p->freeze == 2) freeze(p, 0);
    freeze(p, 1);
    // The picture-in-picture pass takes the whole picture: at another zoom it is decoded twice.
    const bool twice = p->pip && p->grid_count < 2 && p->pic.zoom != 100;
    if (set_scaling(p, twice ? 100 : p->pic.zoom) < 0) return -2;
    int r = start_decode(p);
    plyr_photo_yuv pic{};
    if (r == 0 && decoded_picture(&pic)) {
        if (pp_active(p)) run_postproc(p, pic);
        if (p->pip && p->grid_count < 2) {
            pip_pass(p, pic);
            post(PLYR_PHOTO_MSG_PIP_DONE);
        }
        if (p->grid_count > 1) plyr_photo_draw_grid(&pic, p);
    }
    if (r == 0 && twice) {
        if (set_scaling(p, p->pic.zoom) < 0) return -2;
        r = start_decode(p);
    }
    freeze(p, 2);
    return r;
}

// Windows and decode on the enabled outputs; false when there is none (the line is logged).
int show(plyr_photo_ctrl *p, const char *fn, bool pass)
{
    for (int out = 0; out < 2; out++) {
        const UB was = p->vout_enable[out];
        p->vout_enable[out] = vout_on(out) ? 1 : 0;
        if (p->vout_enable[out] && !was) plyr_set_vout_video_src(out);
    }
    if (!p->vout_enable[0] && !p->vout_enable[1]) {
        log_printf("%s(): Vout_enable[0] %x, Vout_enable[1] %x, no Vout, no decode.", fn, p->vout_enable[0], p->vout_enable[1]);
        return 1;
    }
    for (int out = 0; out < 2; out++)
        if (p->vout_enable[out] && !calc_window(out, p)) p->vout_enable[out] = 0;
    return decode(p, pass);
}

// The chosen picture's record in the image information.
const exif_pic_rec *chosen(exif_image_info &im, UW choice)
{
    if (choice == CHOICE_THUMB && im.thumb.found) return &im.thumb;
    if (choice == CHOICE_SCREENNAIL && im.scr.found) return &im.scr;
    return &im.main;
}

// The photo demux's open into the decode object's ring; 0, -1 (an error) or -2 (unsupported).
int demux(plyr_photo_ctrl *p)
{
    UW module = 0;
    int probe = 0;
    const UW found[2] = {u(&module), u(&probe)};
    if (VQP_format_cmd(MW_FORMAT_FIND_DEMUX, u(p->path), u(found)) != 0) {
        log_printf("plyr_photo_open(): no demuxer for %s", p->path);
        return -1;
    }
    const UW obj = UW(p->iav_obj);
    iavobj_flush_buffer(obj);
    plyr_photo_demux_invalidate(&dmx);
    dmx.iav_obj = obj;
    // (the file stream when the request names none: the picture's cached information would keep
    // the stream of an earlier open)
    dmx.stream_word = p->stream_rec ? p->stream_rec : u(&str_fio_ops);
    const UW from = iavobj_get_bitsbuffer_wp(obj);
    void *blk = nullptr;
    if (mw_plyr_mpl_hdlr(16, &blk) != E_OK || blk == nullptr) {
        log_printf("plyr_photo_open(): no message block");
        return -1;
    }
    UW *w = static_cast<UW *>(blk);
    w[0] = u(p->path), w[1] = p->option & CHOICE_MASK, w[2] = module, w[3] = 0;
    plyr_flag_clr(PLYR_FLG_DEMUX_DONE);
    mq_snd_msg(G_plyr_dmgr_queue_id, DMGR_PHOTO_OPEN, UW(p->pipe_id), u(blk));
    plyr_flag_wait(PLYR_FLG_DEMUX_DONE);
    plyr_photo_demux_sync(&dmx);
    fmt_media_ctx *m = nullptr;
    if (VQP_format_cmd(MW_FORMAT_GET_IMAGE_CTX, u(&m), u(p->path)) != 0 || m == nullptr) return -1;
    exif_image_info &im = *exif_info_of(m);
    const exif_pic_rec *rec = chosen(im, p->option & CHOICE_MASK);
    int r = 0;
    const UW to = iavobj_get_bitsbuffer_wp(obj);
    const bool other_coding = rec->found && rec->sof_marker && rec->sof_marker != SOF_BASELINE &&
                              rec->sof_marker != SOF_EXTENDED;
    if (other_coding || (!m->error && (rec->width == 0 || rec->height == 0 || rec->width > PICTURE_MAX ||
                                       rec->height > PICTURE_MAX)) || p->stop_open) {
        // (a progressive or arithmetic-coded picture the demuxer cannot re-code either)
        log_printf("plyr_photo_open(): the picture is not one the decoder takes (SOF 0x%x, %d x %d)", rec->sof_marker,
                   rec->width, rec->height);
        r = -2;
    } else if (m->error || to == from) {
        r = -1;
    } else {
        p->pic.width = rec->width, p->pic.height = rec->height;
        p->pic.exif_orientation = im.orientation ? im.orientation : 1;
        p->bits_start = from;
        p->bits_end = to - 1;
    }
    VQP_format_cmd(MW_FORMAT_REL_IMAGE_CTX, u(m), FMT_CACHE_PARSED);
    return r;
}

void finish(plyr_photo_ctrl *p, int r, UW shown_msg)
{
    if (r < 0) {
        fail(p, PLYR_PS_OPEN_FAILED, PLYR_PHOTO_MSG_OPEN_FAILED);
        return;
    }
    plyr_photo_set_state(p, PLYR_PS_DECODED);
    if (shown_msg) post(shown_msg);
}

}  // namespace

plyr_photo_demux *plyr_photo_demux_rec() { return &dmx; }

UW plyr_photo_exif_rotation(UW orientation)
{
    switch (orientation) {
    case 2: case 4: return 4;   // mirrored (4 is mirrored and turned: only the mirror is kept)
    case 3: return 3;
    case 5: case 6: return 1;
    case 7: case 8: return 2;
    default: return 0;
    }
}

UW plyr_photo_rotation(UW exif_code, UW user)
{
    user &= 0xf;
    if (exif_code == 4 || user == 4) return exif_code == 4 && user == 4 ? 0 : 4;
    if (user > 3) user = 0;
    return plyr_combine_rotation(exif_code << PLYR_ROT_SHIFT, user << PLYR_ROT_SHIFT);
}

void plyr_photo_open(const UW *a, plyr_photo_ctrl *p)
{
    if (a == nullptr || a[0] == 0) {
        fail(p, PLYR_PS_OPEN_FAILED, PLYR_PHOTO_MSG_OPEN_FAILED);
        return;
    }
    plyr_photo_set_state(p, PLYR_PS_OPENING);
    std::snprintf(p->path, sizeof p->path, "%s", reinterpret_cast<const char *>(uintptr_t(a[0])));
    // (the application's request carries no zoom: an open shows the whole picture)
    p->option = a[1], p->stream_rec = a[2], p->req_words[0] = a[3], p->req_words[1] = a[4];
    p->stop_open = 0;
    if (plyr_photo_take_decoder(p) < 0) {
        log_printf("plyr_photo_open(): no decoder buffer");
        fail(p, PLYR_PS_OPEN_FAILED, PLYR_PHOTO_MSG_OPEN_FAILED);
        return;
    }
    std::memset(&p->pic, 0, sizeof p->pic);
    const int d = demux(p);
    if (d == -2) return fail(p, PLYR_PS_UNSUPPORTED, PLYR_PHOTO_MSG_UNSUPPORTED);
    if (d < 0) return fail(p, PLYR_PS_OPEN_FAILED, PLYR_PHOTO_MSG_OPEN_FAILED);
    p->pic.cx = W(p->pic.width / 2), p->pic.cy = W(p->pic.height / 2);
    p->pic.zoom = 100;
    p->pic.choice = p->option & CHOICE_MASK;
    p->pic.rotation = plyr_photo_rotation(plyr_photo_exif_rotation(p->pic.exif_orientation), (p->option >> 12) & 0xf);
    finish(p, show(p, "plyr_photo_open", true), PLYR_PHOTO_MSG_SHOWN);
}

namespace {

constexpr int POLLS = 5000;   // 1 ms apart

// Waits until the cross fade of the picture shown is over (its alpha's low byte 0, or no report):
// 0, or -1 after 5000 + the duration's ms.
int wait_alpha_zero(const plyr_photo_ctrl *p)
{
    const UW limit = POLLS + p->cross_ms;
    for (UW i = 0; i < limit; i++) {
        UW a = 0;
        if (get_jpeg_decode_alpha(&a) < 0 || (a & 0xff) == 0) return 0;
        dly_tsk(1);
    }
    log_printf("PLYR_PHOTO: Cannot wait alpha zero...");
    return -1;
}

// Waits until the JPEG decoder's queues are empty (0xffff counts as empty): 0, or -1 after 5 s.
int wait_jdec_idle()
{
    for (int i = 0; i < POLLS; i++) {
        UH cabac = 0, rescale = 0;
        if (get_jpeg_dec_queue_fullness(&cabac, &rescale) < 0) return 0;
        if ((cabac == 0 || cabac == 0xffff) && (rescale == 0 || rescale == 0xffff)) return 0;
        dly_tsk(1);
    }
    log_printf("PLYR_PHOTO: Cannot wait jdec idle...");
    return -1;
}

}  // namespace

void plyr_photo_cross_effect(UW steps, UW ms, plyr_photo_ctrl *p)
{
    const UB *cfg = static_cast<const UB *>(mw_res_get_cfg(1));
    if (cfg == nullptr || cfg[PLYR_RES_CFG_VOUT_BUFS] < PLYR_CROSS_MIN_VOUT_BUFS) {
        log_printf("[Player_Photo]: Could not support cross_effect under vout_buf < 5");
        p->cross_steps = p->cross_frames = p->cross_step = p->cross_ms = 0;
        return;
    }
    // The frame rate of the main output (channel 1 when it runs).
    d1_chan c = {};
    plyr_get_vout_info(vout_on(1) ? 1 : 0, &c, 1);
    UW frames = 0, step = 0;
    plyr_photo_cross_frames(steps, ms, c.dev_fps, &frames, &step);
    p->cross_steps = steps, p->cross_ms = ms, p->cross_frames = frames, p->cross_step = step;
    if (plyr_photo_get_state(p) != PLYR_PS_DECODED || p->vout_changed) return;
    // The picture shown stays while the decoder is set up again.
    freeze(p, 2);
    iav_wait_vsync(2, 100);
    wait_jdec_idle();
    plyr_photo_decoder_setup(p);
}

void plyr_photo_zoom(W dx, W dy, UW zoom, plyr_photo_ctrl *p)
{
    if (zoom == 0) {
        // The scaling divides by the zoom: a zoom of 0 keeps the picture as it is.
        log_printf("plyr_photo_zoom(): zoom 0 refused");
        return;
    }
    plyr_photo_set_state(p, PLYR_PS_ZOOMING);
    wait_alpha_zero(p);
    W cx = p->pic.cx, cy = p->pic.cy;
    plyr_photo_pan(p->pic.rotation, dx, dy, &cx, &cy);
    p->pic.cx = cx < 0 ? 0 : cx > W(p->pic.width) ? W(p->pic.width) : cx;
    p->pic.cy = cy < 0 ? 0 : cy > W(p->pic.height) ? W(p->pic.height) : cy;
    p->pic.zoom = zoom;
    finish(p, show(p, "plyr_photo_zoom", true), PLYR_PHOTO_MSG_ZOOMED);
}

void plyr_photo_rotate(UW option, plyr_photo_ctrl *p)
{
    plyr_photo_set_state(p, PLYR_PS_ROTATING);
    p->option = (p->option & ~0xf000f000u) | (option & 0xf000f000u);
    p->pic.rotation = plyr_photo_rotation(plyr_photo_exif_rotation(p->pic.exif_orientation), (option >> 12) & 0xf);
    finish(p, show(p, "plyr_photo_rotate", true), 0);
}

void plyr_photo_zoom_fly(const UW *a, plyr_photo_ctrl *p)
{
    const UW *req = reinterpret_cast<const UW *>(uintptr_t(a[6]));
    const UW zoom = req[1] / 10;
    if (zoom == 0) {
        log_printf("plyr_photo_zoom_fly(): zoom 0 refused");
        return;
    }
    plyr_photo_set_state(p, PLYR_PS_ZOOMING);
    p->pic.zoom = zoom;
    if (req[2] <= p->pic.width) p->pic.cx = W(req[2]);
    if (req[3] <= p->pic.height) p->pic.cy = W(req[3]);
    for (int out = 0; out < 2; out++)
        if (a[2] && a[3]) p->win[out].win_w = a[2], p->win[out].win_h = a[3];
    finish(p, show(p, "plyr_photo_zoom_fly", false), PLYR_PHOTO_MSG_FLY_DONE);
}

int plyr_photo_redecode(plyr_photo_ctrl *p)
{
    plyr_photo_set_state(p, PLYR_PS_OPENING);
    const int r = show(p, "plyr_photo_redecode", true);
    finish(p, r, 0);
    return r < 0 ? -1 : 0;
}

int plyr_photo_redraw_windows(plyr_photo_ctrl *p)
{
    for (int out = 0; out < 2; out++)
        if (p->vout_enable[out] && !calc_window(out, p)) p->vout_enable[out] = 0;
    return set_scaling(p, p->pic.zoom) < 0 ? -1 : 0;
}

int plyr_photo_vout_changed(UW, plyr_photo_ctrl *p)
{
    if (plyr_photo_get_state(p) != PLYR_PS_DECODED) return 0;
    return plyr_photo_redecode(p);
}
