// Pages of thumbnails: each open request records one picture of the page; once the page is
// complete every picture is demuxed into the bits FIFO (a movie's frame or a JPEG's picture of
// the picture mode), fitted into its window of the display channel and decoded there with one
// MULTI_SCENE_DECODE command, and the page is reported shown once the decoder's page counter has
// moved. A picture that cannot be opened is replaced by the open-fail image when one is set;
// without one the page ends as failed.
#include <cstring>

#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "mw/format.h"
#include "mwsys/msgmgr.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_demux.h"
#include "plyr_thumb_int.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace {

namespace MSD = dsp_wire::multi_scene_decode;
template <dsp_wire::field_name N>
constexpr const dsp_field &F = dsp_wire::field<MSD::fields, N>;
constexpr UW CMD_WORD = 4;   // the record a driver call takes starts behind the command's code
constexpr UW REC_SIZE = 4 + 28 * MSD::scenes;
constexpr UW PIC_COUNT_MASK = 0xfff, ROT_SHIFT = 12, ROT_MASK = 0xf;
constexpr UW KIND_MOVIE = 1;
constexpr UH ASPECT_OF_SIZE = 255;   // the picture's and the window's aspect from their sizes
constexpr int COUNT_POLLS = 5000;    // 1 ms each
constexpr UW SIZE_MASK = 0xffffff;

void release_block(UW blk)
{
    if (blk) rel_mpl(G_player.mpl_id, reinterpret_cast<VP>(uintptr_t(blk)));
}

void set_state(plyr_thumb_pipe *p, W s)
{
    plyr_flag_wait(PLYR_FLG_THUMB_LOCK);
    p->pipe_state = s;
    plyr_flag_set(PLYR_FLG_THUMB_LOCK);
}

bool vout_on(int ch) { return VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, UW(ch), D1_LAYER_VIDEO) > 0; }

void put_field(UB *cmd, const dsp_field &f, UW v) { dsp_field_put(cmd, f, v); }

}  // namespace

// The JPEG decode settings: the colour bytes, a page of the output's size, the IAV object.
int plyr_thumb_jpeg_settings(plyr_thumb_pipe *p, UH w, UH h)
{
    UB rec[IAV_JDEC_REC_SIZE] = {};
    std::memcpy(rec + 20, p->color, 3);
    std::memcpy(rec + 24, &w, 2);
    std::memcpy(rec + 26, &h, 2);
    // Channel 0's own size when it runs (its windows are in its own pixels), else none.
    UH w0 = 0, h0 = 0;
    if (vout_on(0)) {
        d1_chan c0 = {};
        plyr_get_vout_info(0, &c0, 1);
        w0 = c0.vout_w, h0 = c0.vout_h;
    }
    std::memcpy(rec + 28, &w0, 2);
    std::memcpy(rec + 30, &h0, 2);
    const UW o = UW(p->iav_obj);
    std::memcpy(rec + IAV_JDEC_REC_OBJ, &o, 4);
    return set_jpeg_decode_info(rec);
}

// One picture into the FIFO; 0 or negative. A failed picture is retried with the open-fail image
// when one is set (the picture becomes that JPEG).
int plyr_thumb_demux_picture(plyr_thumb_pipe *p, plyr_thumb_pic &pic)
{
    loc_mtx(p->mutex_id);
    if (p->subst == 1 && p->force_stop_name[0]) {
        std::memcpy(pic.name, p->force_stop_name, sizeof pic.name);
        pic.module_id = p->force_stop_module, pic.kind = 2, pic.rotation = 0;
    }
    unl_mtx(p->mutex_id);
    int r = pic.kind == KIND_MOVIE ? plyr_thumb_video_open(p, pic.name, pic.module_id, pic.mode, pic.frame_ms)
                                   : plyr_thumb_image_open(p, pic.name, pic.module_id, pic.mode);
    if (r >= 0) return r;
    set_state(p, PLYR_THM_PS_OPEN_FAILED);
    loc_mtx(p->mutex_id);
    const bool subst = p->open_fail_name[0] != '\0';
    if (subst) {
        log_printf("plyr_thumb_open: detcet OPEN_FAIL");
        std::memcpy(pic.name, p->open_fail_name, sizeof pic.name);
        pic.module_id = p->open_fail_module, pic.kind = 2, pic.rotation = 0;
    }
    unl_mtx(p->mutex_id);
    if (!subst) return -1;
    return plyr_thumb_image_open(p, pic.name, pic.module_id, pic.mode);
}

namespace {

// The picture fitted into window `win`: x, y, width, height.
void fit(const plyr_thumb_pic &pic, const d1_win &win, W out[4])
{
    plyr_aspect_fit f = {};
    f.pic_aspect = ASPECT_OF_SIZE, f.win_aspect = ASPECT_OF_SIZE;
    f.pic_w = pic.pic_w ? pic.pic_w : UH(win.w), f.pic_h = pic.pic_h ? pic.pic_h : UH(win.h);
    f.win_w = UH(win.w), f.win_h = UH(win.h);
    const UW turn = pic.rotation == PLYR_ROT_90 || pic.rotation == PLYR_ROT_270 ? UW(pic.rotation) << ROT_SHIFT : 0;
    plyr_fit_aspect(&f, turn);
    // The origin on even pixels: the decoder places NV12 pictures by chroma pairs.
    out[0] = (win.x + W(f.x)) & ~1, out[1] = (win.y + W(f.y)) & ~1, out[2] = f.out_w, out[3] = f.out_h;
}

void send_decode(plyr_thumb_pipe *p, UW index, bool last, const plyr_thumb_pic &pic, const W main[4], const W *sec)
{
    UB rec[CMD_WORD + REC_SIZE] = {};   // the command: its code word stays the driver's
    put_field(rec, F<"total_scenes">, p->page_count);
    put_field(rec, F<"start_scene_num">, index);
    put_field(rec, F<"scene_num">, 1);
    put_field(rec, F<"end">, last ? 1 : 0);
    put_field(rec, F<"fast_mode">, UW(p->decode_mode) & 0xf);
    put_field(rec, F<"scene[0].offset_x">, UW(main[0]) & 0xffff);
    put_field(rec, F<"scene[0].offset_y">, UW(main[1]) & 0xffff);
    put_field(rec, F<"scene[0].width">, UW(main[2]));
    put_field(rec, F<"scene[0].height">, UW(main[3]));
    if (sec) {
        put_field(rec, F<"scenc[0].sec_offset_x">, UW(sec[0]) & 0xffff);
        put_field(rec, F<"scenc[0].sec_offset_y">, UW(sec[1]) & 0xffff);
        put_field(rec, F<"scenc[0].sec_width">, UW(sec[2]));
        put_field(rec, F<"scene[0].sec_height">, UW(sec[3]));
    }
    put_field(rec, F<"scenc[0].source_base">, dsp_addr(pic.bits));
    put_field(rec, F<"scenc[0].source_size">, pic.size & SIZE_MASK);
    put_field(rec, F<"scenc[0].source_type">, pic.h264 ? 1 : 0);
    put_field(rec, F<"scenc[0].rotation">, pic.rotation & ROT_MASK);
    start_multi_scene_decode(rec + CMD_WORD);
}

// The display channels of the enabled outputs: the primary output is channel 1 when it runs,
// channel 0 is decoded into as the second.
struct outputs {
    d1_chan cm = {}, c0 = {};
    bool both = false;
};
void read_outputs(plyr_thumb_pipe *p, outputs &o)
{
    o.both = p->vout_enable[1] && p->vout_enable[0];
    plyr_get_vout_info(p->vout_enable[1] ? 1 : 0, &o.cm, 1);
    if (o.both) plyr_get_vout_info(0, &o.c0, 1);
}

// Picture i's decode entry sent with its windows on the outputs.
void send_picture(plyr_thumb_pipe *p, const outputs &o, UW i)
{
    const d1_win none = {0, 0, 0, 0};
    const d1_win &wm = W(i) < o.cm.layout_count ? o.cm.layout[i] : none;
    const d1_win &w0 = W(i) < o.c0.layout_count ? o.c0.layout[i] : none;
    W main[4], sec[4];
    fit(p->pic[i], wm, main);
    fit(p->pic[i], w0, sec);
    send_decode(p, i, i + 1 == p->page_count, p->pic[i], main, o.both ? sec : nullptr);
}

}  // namespace

void plyr_thumb_wait_decode(UW before)
{
    int n = 0;
    while (n < COUNT_POLLS && plyr_thumb_decoded_count() == before) {
        dly_tsk(1);
        n++;
    }
    if (n == COUNT_POLLS) log_printf("PLYR_THUMB: Cannot wait thumb decode...");
}

namespace {

// A movie that is a playlist is shown by its first entry; when the playlist cannot be read the
// name stays, and the open fails as for any file that is not a movie.
void playlist_first_entry(plyr_thumb_pic &pic)
{
    int type = 0;
    if (pic.kind != KIND_MOVIE || VQP_format_cmd(MW_FORMAT_PROBE, UW(uintptr_t(&type)), UW(uintptr_t(pic.name))) != 0 ||
        UW(type) != PLYR_FMT_TYPE_PLAYLIST)
        return;
    UW id = 0;
    char entry[64] = {};
    UW req[2] = {0, UW(uintptr_t(entry))};
    if (VQP_plist_cmd(PLIST_CMD_OPEN, UW(uintptr_t(pic.name)), UW(uintptr_t(&id))) != 0 ||
        VQP_plist_cmd(PLIST_CMD_ENTRY_NAME, id, UW(uintptr_t(req))) != 0 || entry[0] == 0) {
        log_printf("plyr_thumb_open(): cannot read the playlist %s", pic.name);
        return;
    }
    VQP_plist_cmd(PLIST_CMD_LAST_ENTRY, UW(uintptr_t(pic.name)), 1);
    entry[sizeof entry - 1] = 0;
    std::memcpy(pic.name, entry, sizeof pic.name);
}

void decode_page(plyr_thumb_pipe *p)
{
    outputs o;
    read_outputs(p, o);
    plyr_thumb_jpeg_settings(p, o.cm.vout_w, o.cm.vout_h);
    const UW before = plyr_thumb_decoded_count();
    for (UW i = 0; i < p->page_count; i++) {
        plyr_thumb_pic &pic = p->pic[i];
        playlist_first_entry(pic);
        if (plyr_thumb_demux_picture(p, pic) < 0) {
            p->page_failed = 1;
            break;
        }
        pic.bits = p->dmx.placed_at, pic.size = p->dmx.placed_size;
        pic.h264 = pic.kind == KIND_MOVIE ? 1 : 0;
        pic.pic_w = p->dmx.placed_w, pic.pic_h = p->dmx.placed_h;
        if (pic.rotation == PLYR_ROT_90 || pic.rotation == PLYR_ROT_270) {
            const UH t = pic.pic_w;
            pic.pic_w = pic.pic_h, pic.pic_h = t;
        }
        send_picture(p, o, i);
    }
    if (p->page_failed) {
        set_state(p, PLYR_THM_PS_OPEN_FAILED);
        mw_msgmgr_post(PLYR_THM_MSG_FAILED, 0, 0);
        return;
    }
    plyr_thumb_wait_decode(before);
    set_state(p, PLYR_THM_PS_SHOWN);
    mw_msgmgr_post(PLYR_THM_MSG_SHOWN, 0, 0);
}

}  // namespace

int plyr_thumb_resend_page(plyr_thumb_pipe *p)
{
    const UH on1 = vout_on(1) ? 1 : 0, on0 = vout_on(0) ? 1 : 0;
    p->vout_enable[1] = on1, p->vout_enable[0] = on0;
    if (!on1 && !on0) {
        log_printf("plyr_thumb_vout_changed(): Vout_enable[0] %x, Vout_enable[1] %x, no Vout, no decode.", 0u, 0u);
        return 0;
    }
    if (p->page_count == 0 || p->registered < p->page_count || p->page_failed || p->iav_obj <= 0) return 0;
    outputs o;
    read_outputs(p, o);
    plyr_thumb_jpeg_settings(p, o.cm.vout_w, o.cm.vout_h);
    const UW before = plyr_thumb_decoded_count();
    for (UW i = 0; i < p->page_count; i++) send_picture(p, o, i);
    plyr_thumb_wait_decode(before);
    return 1;
}


int plyr_thumb_page_setup(plyr_thumb_pipe *p)
{
    if (p->iav_obj <= 0 && plyr_thumb_create_iavobj(p) < 0) return -1;
    UB ms[48] = {};
    setup_multi_scene_decode(ms);
    iavobj_flush_buffer(UW(p->iav_obj));
    return 0;
}

void plyr_thumb_open(plyr_thumb_pipe *p, UW blk)
{
    const auto *w = reinterpret_cast<const UW *>(uintptr_t(blk));
    const UW count = w[0] & PIC_COUNT_MASK;
    const UW name_blk = w[1];
    const W frame_ms = p->frame_time_ms;
    // The open parameters (the frame time among them) last for one request.
    p->frame_time_ms = 0;
    if (count == 0 || count > PLYR_THM_PAGE_PICS) {
        log_printf("plyr_thumb_open(): a page of %u pictures refused", unsigned(count));
        release_block(name_blk);
        release_block(blk);
        mw_msgmgr_post(PLYR_THM_MSG_FAILED, 0, 0);
        return;
    }
    if (p->registered >= p->page_count) {
        p->page_count = count;
        p->registered = 0;
        p->page_failed = 0;
        std::memset(p->pic, 0, sizeof p->pic);
        set_state(p, PLYR_THM_PS_OPENING);
    }
    plyr_thumb_pic &pic = p->pic[p->registered++];
    pic.rotation = UB(w[0] >> ROT_SHIFT & ROT_MASK);
    pic.mode = W(w[2]);
    p->dmx.stream_word[0] = w[3], p->dmx.stream_word[1] = w[4];
    p->dmx.playlist_id = w[5];
    pic.module_id = W(w[6]);
    pic.kind = UB(w[7]);
    pic.frame_ms = frame_ms;
    if (name_blk) {
        const char *name = reinterpret_cast<const char *>(uintptr_t(name_blk));
        size_t n = 0;
        while (n + 1 < sizeof pic.name && name[n]) n++;
        std::memcpy(pic.name, name, n);
        pic.name[n] = '\0';
    }
    release_block(name_blk);
    release_block(blk);
    if (p->registered < p->page_count) return;
    const UH on1 = vout_on(1) ? 1 : 0, on0 = vout_on(0) ? 1 : 0;
    p->vout_enable[1] = on1, p->vout_enable[0] = on0;
    if (!on1 && !on0) {
        log_printf("plyr_thumb_open(): Vout_enable[0] %x, Vout_enable[1] %x, no Vout, no decode.", 0u, 0u);
        set_state(p, PLYR_THM_PS_SHOWN);
        mw_msgmgr_post(PLYR_THM_MSG_SHOWN, 0, 0);
        return;
    }
    // The decoder is set up for the page once it is known to be decoded (nothing reaches the
    // DSP for a page no output shows).
    if (plyr_thumb_page_setup(p) < 0) {
        log_printf("plyr_thumb_open(): no decoder buffer for the page");
        set_state(p, PLYR_THM_PS_OPEN_FAILED);
        mw_msgmgr_post(PLYR_THM_MSG_FAILED, 0, 0);
        return;
    }
    decode_page(p);
}
