// The photo pipe type: its create and routing, the pipeline controller's init, the transitions
// between idle and play with their resource-manager calls, the decoder buffer, still capture and
// the function commands answered in the caller's task.
#include <cstring>
#include <initializer_list>

#include "core/heap.h"

#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "dsp/fwld.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "mwsys/msgmgr.h"
#include "mwsys/resource.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "player/plyr_demux.h"
#include "player/plyr_photo.h"
#include "plyr_photo_int.h"
#include "vout/vout_set.h"

plyr_photo_ctrl *G_plyr_photo;

namespace {

constexpr ID PHOTO_POOL = 2;
constexpr ID BITS_POOL = MPL_IDX_BITS_FIFO;
constexpr UW OBJ_ALIGN = 8;
constexpr UW DRAM_BYTES = 0x10000000u;
constexpr UW PIP_MIN_DRAM = 0x8000000u;
constexpr UW IAV_ROUND = 8192;
constexpr UW IAV_CAP = 0x3ffc000u, IAV_CUT = 0x3ffe000u;
constexpr UW LIMIT_EXTRA = 0xc0400u;
constexpr UW QUIET = 0x80000;            // bit 19 of a transit parameter
constexpr int VOUT_RESET_POLLS = 3000;   // 1 ms each
constexpr int IAV_RETRIES = 300;         // 10 ms each
constexpr UW SCRNAIL_W = 160, SCRNAIL_H = 120;
constexpr UW RATIO_4_3 = 87381;          // 4 * 65536 / 3
constexpr UW MW_RESOURCE_PLAYBACK_PHOTO = 0xb800100du;

void *block;

plyr_photo_ctrl *obj(int) { return G_plyr_photo; }

int photo_create(int pipe_id)
{
    if (G_plyr_photo != nullptr) {
        log_printf("mw_plyr_photo_init(): max pipe num exercising");
        return -1;
    }
    void *mem = nullptr, *raw = nullptr;
    if (plyr_get_pool_buf(PHOTO_POOL, &mem, sizeof(plyr_photo_ctrl) + OBJ_ALIGN - 1, &raw) < 0 || mem == nullptr) {
        log_printf("mw_plyr_photo_init(): can not alloc memory");
        return -1;
    }
    plyr_photo_ctrl *p = reinterpret_cast<plyr_photo_ctrl *>((uintptr_t(mem) + OBJ_ALIGN - 1) & ~uintptr_t(OBJ_ALIGN - 1));
    block = raw;
    G_plyr_photo = p;
    plyr_photo_ctrl_init(p);
    p->pipe_id = pipe_id;
    plyr_photo_demux *d = plyr_photo_demux_rec();
    d->player_id = pipe_id;
    plyr_photo_demux_init(d);
    return 0;
}

int zero(int) { return 0; }

int photo_disable(int)
{
    if (G_plyr_photo == nullptr) return -1;
    if (G_plyr_photo->iav_obj > 0) iavobj_delete(UW(G_plyr_photo->iav_obj));
    if (plyr_photo_demux *d = plyr_photo_demux_rec(); d->mutex_id) del_mtx(d->mutex_id), d->mutex_id = 0;
    G_plyr_photo = nullptr;
    plyr_rel_pool_buf(PHOTO_POOL, block);
    block = nullptr;
    return 0;
}

int no_set(UW, UW, int) { return -1; }
int no_status() { return -1; }

int photo_func(UW cmd, UW param, int h)
{
    plyr_photo_ctrl *p = obj(h);
    if (p == nullptr) return -1;
    return plyr_photo_state_func(cmd, param, p);
}

void photo_fctl(UW id, UW param, int h)
{
    if (plyr_photo_ctrl *p = obj(h)) plyr_photo_ctrl_stm(id, param, p);
}

void photo_demux(UW id, UW param, int)
{
    if (G_plyr_photo != nullptr) plyr_photo_demux_handler(id, param, plyr_photo_demux_rec());
}

void post(UW id) { mw_msgmgr_post(id, 0, 0); }

bool vout_enabled(int out) { return VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, UW(out), D1_LAYER_VIDEO) > 0; }

// The decoder buffer: one attempt.
int take_iav(plyr_photo_ctrl *p)
{
    if (p->iav_obj > 0) return 0;
    T_RMPL r{};
    const uint64_t free = ref_mpl(mpl_get_id(BITS_POOL), &r) == E_OK ? r.fblksz : 0;
    const UW size = plyr_photo_iav_size(free, p);
    if (size == 0) return -1;
    const int id = iavobj_create(size, p->desc_size);
    if (id <= 0) return -1;
    p->iav_obj = id;
    p->iav_size = size;
    return 0;
}

void delete_iav(plyr_photo_ctrl *p)
{
    if (p->iav_obj > 0) iavobj_delete(UW(p->iav_obj));
    p->iav_obj = -1;
    p->iav_size = 0;
}

// The decoder's set-up: the IAV object, the background colour and output 0's window.
int decode_setup(plyr_photo_ctrl *p)
{
    for (int out = 0; out < 2; out++) {
        const UB was = p->vout_enable[out];
        p->vout_enable[out] = vout_enabled(out) ? 1 : 0;
        if (out == 1 && p->vout_enable[1] && !was) VQP_display_cmd(D1_CMD_APPLY_VIDEO_WIN, 1, 0);
    }
    UB rec[IAV_JDEC_REC_SIZE] = {};
    // The cross fade: each picture decoded starts at the total steps and falls by the step per
    // frame over its frames (all 0: none).
    std::memcpy(rec + 8, &p->cross_steps, 4);
    std::memcpy(rec + 12, &p->cross_step, 4);
    std::memcpy(rec + 16, &p->cross_frames, 4);
    rec[20] = 16, rec[21] = 128, rec[22] = 128;
    const UH w0 = UH(p->win[0].win_w), h0 = UH(p->win[0].win_h);
    std::memcpy(rec + 28, &w0, 2);
    std::memcpy(rec + 30, &h0, 2);
    const UW o = UW(p->iav_obj);
    std::memcpy(rec + IAV_JDEC_REC_OBJ, &o, 4);
    return set_jpeg_decode_info(rec);
}

void stop(plyr_photo_ctrl *p)
{
    const W st = plyr_photo_get_state(p);
    if (st == PLYR_PS_IDLE || st == PLYR_PS_READY) return;
    if (p->freeze) jpeg_decode_freeze(0);
    p->freeze = 0;
    if (st >= PLYR_PS_OPENING) delete_iav(p);
    dly_tsk(10);
    std::memset(&p->pic, 0, sizeof p->pic);
    p->vout_changed = 0;
    p->vout_reset = 0;
    plyr_photo_set_state(p, PLYR_PS_READY);
}

void idle_to_play(plyr_photo_ctrl *p)
{
    if (mw_resource_func(MW_RESOURCE_REQUEST, MW_RESOURCE_PLAYBACK_PHOTO, 0) == -1)
        log_printf("PLYR_STMGR: Resource not available!");
    for (int out : {1, 0})
        if (vout_enabled(out)) VQP_display_cmd(D1_CMD_APPLY_VIDEO_WIN, UW(out), 0);
    mw_resource_func(MW_RESOURCE_REQUEST, MW_RESOURCE_IDLE, UW(-1));
    mw_resource_func(MW_RESOURCE_BOOT_DSP, 1, 0);
    mw_resource_func(MW_RESOURCE_LIBERATE, MW_RESOURCE_IDLE, 0);
    fwld_wait_mode_ucode(UCODE_PART_ALL);
    plyr_wait_dsp_idle_once();
    mw_playback_rec rec{};
    rec.mode = 3;
    rec.flag[0] = 1;
    rec.flag[1] = 2;
    mw_resource_func(MW_RESOURCE_SET_PLAYBACK, UW(uintptr_t(&rec)), 0);
    disp_vout_set_video_data_src(1, 0);
    p->pipe_state = 1;
    plyr_photo_set_state(p, PLYR_PS_READY);
}

void play_to_idle(plyr_photo_ctrl *p)
{
    stop(p);
    // A picture decoded (and stopped, the pipe back at ready) leaves the DSP's decoder in its
    // JPEG still state, from which neither the next pipe's entry (it waits for the idle state)
    // nor a switch out of decode mode (refused outside the idle state) goes on: the decoder is
    // stopped and its picture cleared as the pipe leaves play.
    plyr_stop_decode(PLYR_STOP_CLEAR);
    plyr_leave_decode_mode();
    mw_resource_func(MW_RESOURCE_LIBERATE, MW_RESOURCE_PLAYBACK_PHOTO, 0);
    p->pipe_state = 0;
    plyr_photo_set_state(p, PLYR_PS_IDLE);
}

void pipe_transit(UW id, UW param, plyr_photo_ctrl *p)
{
    plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
    const int target = id == PLYR_TRANSIT_PLAY_3 ? 1 : 0;
    if (p->pipe_state == 0 && target == 1) idle_to_play(p);
    else if (p->pipe_state == 1 && target == 0) play_to_idle(p);
    else if (p->pipe_state != target) {
        if (p->pipe_state == 0) log_printf("plyr_photo_stm_idle_transit_to(): Cannot do idle to %d", target);
        else log_printf("plyr_photo_stm_play_transit_to(): Cannot do play to %d", target);
    }
    const UW state = p->pipe_state;
    plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
    if ((param & QUIET) == 0) post(PLYR_PHOTO_MSG_STATE + state);
}

int set_limits(const UW *w, plyr_photo_ctrl *p)
{
    if (w == nullptr) return -1;
    const uint64_t min = uint64_t(w[1]) + (w[2] ? LIMIT_EXTRA : PLYR_PHOTO_DESC_SIZE);
    if (uint64_t(w[0]) <= min) {
        log_printf("PLYR_PHOTO_FUNC: iav max sz %d is smaller than min sz %d Bytes", int(w[0]), int(min));
        return -1;
    }
    p->max_bits = w[0] > PLYR_PHOTO_MAX_BITS ? PLYR_PHOTO_MAX_BITS : w[0];
    p->extra_reserve = w[2] ? 1 : 0;
    p->reserved = w[1];
    return 0;
}

int wait_vout_reset(plyr_photo_ctrl *p)
{
    for (int i = 0; i < VOUT_RESET_POLLS; i++) {
        plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
        const UB f = p->vout_changed;
        plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
        if (f == 0) return 0;
        dly_tsk(1);
    }
    log_printf("plyr_photo_pbmgr_wait_vout_reset(): Cannot wait vout reset.");
    return 0;
}

int still_enter(plyr_photo_ctrl *p)
{
    if (plyr_photo_get_state(p) != PLYR_PS_DECODED) {
        log_printf("plyr_photo_state_func(): No picture is decoded.");
        return -1;
    }
    if (p->freeze != 2) {
        log_printf("plyr_photo_state_func(): Not in freeze mode 2.");
        return -1;
    }
    delete_iav(p);
    dly_tsk(10);
    plyr_photo_set_state(p, PLYR_PS_STILL_CAPTURE);
    return 0;
}

int still_leave(plyr_photo_ctrl *p)
{
    if (plyr_photo_get_state(p) != PLYR_PS_STILL_CAPTURE) {
        log_printf("plyr_photo_state_func(): Not in PBMGR_PHOTO_STILL_CAPTURE state.");
        return -1;
    }
    int i = 0;
    for (; i < IAV_RETRIES && take_iav(p) < 0; i++) dly_tsk(10);
    if (i == IAV_RETRIES) {
        log_printf("Cannot wait other module release iav buffer");
        return -1;
    }
    decode_setup(p);
    plyr_photo_set_state(p, PLYR_PS_DECODED);
    return 0;
}

void vout_invalid(plyr_photo_ctrl *p)
{
    plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
    p->vout_changed = 1;
    p->vout_enable[0] = p->vout_enable[1] = 0;
    plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
}

int vout_changed(UW out, plyr_photo_ctrl *p)
{
    plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
    const UB was = p->vout_changed;
    p->vout_changed = 0;
    plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
    if (!was) return 0;
    p->vout_enable[0] = p->vout_enable[1] = 1;
    const W st = plyr_photo_get_state(p);
    if (st == PLYR_PS_IDLE || st == PLYR_PS_READY) return 0;
    return plyr_photo_vout_changed(out, p);
}

}  // namespace

int plyr_photo_decoder_setup(plyr_photo_ctrl *p) { return p->iav_obj > 0 ? decode_setup(p) : -1; }

int plyr_photo_take_decoder(plyr_photo_ctrl *p)
{
    if (p->iav_obj > 0) return 0;
    if (take_iav(p) < 0) return -1;
    if (decode_setup(p) < 0) {
        delete_iav(p);
        return -1;
    }
    return 0;
}

W plyr_photo_get_state(plyr_photo_ctrl *p)
{
    plyr_flag_wait(PLYR_FLG_PHOTO_STATE_LOCK);
    const W s = p->photo_state;
    plyr_flag_set(PLYR_FLG_PHOTO_STATE_LOCK);
    return s;
}

int plyr_photo_set_state(plyr_photo_ctrl *p, W state)
{
    plyr_flag_wait(PLYR_FLG_PHOTO_STATE_LOCK);
    p->photo_state = state;
    plyr_flag_set(PLYR_FLG_PHOTO_STATE_LOCK);
    return 0;
}

UW plyr_photo_iav_size(uint64_t free_block, const plyr_photo_ctrl *p)
{
    const uint64_t f = free_block < p->max_bits ? free_block : p->max_bits;
    const uint64_t take = uint64_t(p->reserved) + (p->extra_reserve ? PLYR_PHOTO_EXTRA_RESERVE : 0) + PLYR_PHOTO_DESC_SIZE;
    if (f <= take) return 0;
    uint64_t size = (f - take) & ~uint64_t(IAV_ROUND - 1);
    if (size > IAV_CAP) size = IAV_CUT;
    return UW(size);
}

void plyr_photo_scrnail_geometry(UW w, UW h, plyr_photo_scrnail *out)
{
    std::memset(out, 0, sizeof *out);
    out->frame_w = SCRNAIL_W, out->frame_h = SCRNAIL_H;
    out->w = SCRNAIL_W, out->h = SCRNAIL_H;
    out->fill_u = out->fill_v = 128;
    if (w == 0 || h == 0) return;
    const uint64_t ratio = uint64_t(w) * 65536 / h;
    if (ratio == RATIO_4_3) return;
    if (ratio > RATIO_4_3) {
        out->h = UW(uint64_t(SCRNAIL_W) * h / w);
        out->y = (SCRNAIL_H - out->h) / 2;
    } else {
        out->w = UW(uint64_t(SCRNAIL_H) * w / h);
        out->x = (SCRNAIL_W - out->w) / 2;
    }
}

int plyr_photo_ctrl_init(plyr_photo_ctrl *p)
{
    std::memset(p, 0, sizeof *p);
    p->pipe_state = 0;
    p->photo_state = PLYR_PS_IDLE;
    p->iav_obj = -1;
    p->max_bits = PLYR_PHOTO_MAX_BITS;
    p->reserved = PLYR_PHOTO_RESERVED;
    p->extra_reserve = 1;
    p->desc_size = PLYR_PHOTO_DESC_SIZE;
    p->border_on = 1, p->border_colour = 15, p->border_third = 11, p->border_width = 0;
    p->switch_a = p->switch_b = 1;
    plyr_photo_default_filter(p->filter_t1, p->filter_t2);
    p->filter_on = 0;
    log_printf("Player photo pipeline controller ready");
    log_printf("Playback photo manager ready");
    plyr_flag_set(PLYR_PHOTO_INIT_LOCKS);
    return 0;
}

namespace {

void release(UW blk)
{
    if (blk) rel_mpl(G_player.mpl_id, reinterpret_cast<VP>(uintptr_t(blk)));
}

// The blocks of the message pool a pipe command came in (the request, and an open's path), given
// back once the command has run; a block from elsewhere is not the pool's and stays as it is.
void give_back(UW id, UW param)
{
    if (param == 0) return;
    switch (id) {
    case PLYR_PHOTO_OPEN: case PLYR_PHOTO_OPEN_AT:
        release(reinterpret_cast<const plyr_photo_open_req *>(uintptr_t(param))->path);
        release(param);
        return;
    case PLYR_PHOTO_ZOOM: case PLYR_PHOTO_CROSS: release(param); return;
    default: return;
    }
}

}  // namespace

void plyr_photo_ctrl_stm(UW id, UW param, plyr_photo_ctrl *p)
{
    id &= ~0x00ff0000u;
    if (id & PLYR_CODE_TRANSIT) {
        pipe_transit(id, param, p);
        return;
    }
    loc_mtx(G_plyr_op.op_mutex_id);
    plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
    const UW *w = reinterpret_cast<const UW *>(uintptr_t(param));
    switch (id) {
    case PLYR_PHOTO_STOP: stop(p); break;
    case PLYR_PHOTO_CROSS_OFF: p->cross_steps = p->cross_frames = p->cross_step = p->cross_ms = 0; break;
    case PLYR_PHOTO_FILTER:
        if (w == nullptr) break;
        p->filter_a = UH(w[0] & 0x1ff), p->filter_b = UH(w[1] & 0x1ff);
        p->filter_dx = H(w[2] & 0xffff), p->filter_dy = H(w[2] >> 16);
        p->filter_on = (w[0] || w[1]) ? 1 : 0;
        break;
    case PLYR_PHOTO_FILTER_TABLES:
        if (w == nullptr) break;
        if (w[0]) std::memcpy(p->filter_t1, reinterpret_cast<const void *>(uintptr_t(w[0])), sizeof p->filter_t1);
        if (w[1]) std::memcpy(p->filter_t2, reinterpret_cast<const void *>(uintptr_t(w[1])), sizeof p->filter_t2);
        break;
    case PLYR_PHOTO_SHOW_BG: {
        const W st = plyr_photo_get_state(p);
        if (st == PLYR_PS_IDLE || st == PLYR_PS_READY) {
            log_printf_color(COLOR_GREEN, "[Player] plyr_reset_def_img ==> Change SRC to VDSRC_BG_COLOR");
            VQP_display_cmd(D1_CMD_VIDEO_SRC, 0, 1);
        }
        break;
    }
    default:
        plyr_photo_display_cmd(id, w, p);
        give_back(id, param);
        break;
    }
    plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
    unl_mtx(G_plyr_op.op_mutex_id);
}

int plyr_photo_state_func(UW cmd, UW p2, plyr_photo_ctrl *p)
{
    const UW *w = reinterpret_cast<const UW *>(uintptr_t(p2));
    switch (cmd) {
    case PLYR_PHOTO_FUNC_WAIT_VOUT_RESET: return wait_vout_reset(p);
    case PLYR_PHOTO_FUNC_REDRAW:
        if (plyr_photo_get_state(p) != PLYR_PS_DECODED) {
            log_printf("PLYR_PHOTO: player is not is JPEG decode state");
            return -1;
        }
        return plyr_photo_redraw_windows(p);
    case PLYR_PHOTO_FUNC_PIPE_STATE: {
        plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
        const int s = p->pipe_state;
        plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
        return s;
    }
    case PLYR_PHOTO_FUNC_PHOTO_STATE: return plyr_photo_get_state(p);
    case PLYR_PHOTO_FUNC_PIP:
        if (p2 != 0 && DRAM_BYTES < PIP_MIN_DRAM) {
            log_printf_color(COLOR_RED, "FATAL ERROR: 512mb does not support PHOTO PIP");
            p->pip = 0;
            return -1;
        }
        p->pip = p2 ? 1 : 0;
        return 0;
    case PLYR_PHOTO_FUNC_WORD_1: p->word_1 = p2; return 0;
    case PLYR_PHOTO_FUNC_WORD_2: p->word_2 = p2; return 0;
    case PLYR_PHOTO_FUNC_PIC_INFO:
        if (w == nullptr) return -1;
        std::memcpy(reinterpret_cast<void *>(uintptr_t(p2)), &p->pic, sizeof p->pic);
        return 0;
    case PLYR_PHOTO_FUNC_PP_REGISTER:
    {
        const plyr_photo_pp_impl *impl = reinterpret_cast<const plyr_photo_pp_impl *>(uintptr_t(p2));
        if (impl == nullptr || impl->fn == nullptr) {
            log_printf("mw_postproc_register: impl == NULL.");
            return -1;
        }
        for (int i = 0; i < PLYR_PHOTO_PP_SLOTS; i++)
            if (p->pp_impl[i] == nullptr) {
                p->pp_impl[i] = impl;
                return i;
            }
    }
        log_printf("mw_postproc_register: no free slot.");
        return -1;
    case PLYR_PHOTO_FUNC_PP_ENABLE: case PLYR_PHOTO_FUNC_PP_DISABLE:
        if (p2 >= UW(PLYR_PHOTO_PP_SLOTS)) return -1;
        p->pp_on[p2] = cmd == PLYR_PHOTO_FUNC_PP_ENABLE ? 1 : 0;
        return 0;
    case PLYR_PHOTO_FUNC_STOP_OPEN:
        if (plyr_photo_get_state(p) == PLYR_PS_OPENING) p->stop_open = 1;
        return 0;
    case PLYR_PHOTO_FUNC_BUF_LIMITS: return set_limits(w, p);
    case PLYR_PHOTO_FUNC_ONOFF_INVALID:
        log_printf("[PLYR_VIDEO_FUNC]: plyr_photo_vout_onoff_invalid");
        vout_invalid(p);
        return 0;
    case PLYR_PHOTO_FUNC_CHANGE_INVALID:
        log_printf("[PLYR_VIDEO_FUNC]: plyr_photo_vout_change_invalid");
        vout_invalid(p);
        return 0;
    case PLYR_PHOTO_FUNC_STILL_ENTER: return still_enter(p);
    case PLYR_PHOTO_FUNC_STILL_LEAVE: return still_leave(p);
    case PLYR_PHOTO_FUNC_SCRNAIL: {
        if (w == nullptr) return -1;
        plyr_photo_scrnail s;
        plyr_photo_scrnail_geometry(p->pic.width, p->pic.height, &s);
        s.info = p->pic;
        p->scrnail_w = s.w, p->scrnail_h = s.h;
        std::memcpy(reinterpret_cast<void *>(uintptr_t(p2)), &s, sizeof s);
        return 0;
    }
    case PLYR_PHOTO_FUNC_BORDER:
        p->border_on = UB(p2 >> 24), p->border_colour = UB(p2 >> 16), p->border_third = UB(p2 >> 8), p->border_width = UB(p2);
        return 0;
    case PLYR_PHOTO_FUNC_OUT_WIN: {
        const UW out = p2 >> 28;
        if (out > 1) return -1;
        p->win[out].win_w = (p2 >> 12) & 0xffff;
        p->win[out].win_h = p2 & 0xfff;
        return 0;
    }
    case PLYR_PHOTO_FUNC_SWITCHES:
        p->switch_a = UB((1 - ((p2 >> 5) & 1)) + ((p2 >> 4) & 1));
        p->switch_b = UB((1 - ((p2 >> 1) & 1)) + (p2 & 1));
        return 0;
    case PLYR_PHOTO_FUNC_SCALING: p->scaling = p2 <= 1 ? UB(p2) : 0; return 0;
    case PLYR_PHOTO_FUNC_GRID:
        if (w == nullptr) return -1;
        p->grid_count = UB(w[0]);
        p->grid_rows = UH(w[1] >> 16), p->grid_cols = UH(w[1]);
        p->grid_cells = reinterpret_cast<const UB *>(uintptr_t(w[2]));
        p->grid_index = 0;
        return 0;
    case PLYR_PHOTO_FUNC_PIP_BUF: {
        if (w == nullptr || w[0] > 1 || w[1] == 0) return -1;
        const plyr_photo_yuv *b = reinterpret_cast<const plyr_photo_yuv *>(uintptr_t(w[1]));
        p->pip_buf[w[0]] = *b;
        plyr_photo_fill_black(b);
        return 0;
    }
    case PLYR_PHOTO_FUNC_CROP: {
        if (w == nullptr) return -1;
        UW *c = p->crop[w[0] ? 1 : 0];
        c[0] = w[1], c[1] = w[2], c[2] = w[3];
        return 0;
    }
    case PLYR_PHOTO_FUNC_BYTES:
        if (w == nullptr) return -1;
        p->set_byte[0] = UB(w[0]), p->set_byte[1] = UB(w[1]);
        return 0;
    case PLYR_PHOTO_FUNC_VOUT_CHANGED:
        log_printf("[PLYR_PHOTO_FUNC]: MW_PLYR_VOUT_PRE_CHANGE_CHANGED");
        return vout_changed(p2, p);
    case PLYR_PHOTO_FUNC_ONOFF_CHANGED:
        log_printf("[PLYR_PHOTO_FUNC]: MW_PLYR_VOUT_ONOFF_CHANGED");
        return vout_changed(p2, p);
    case PLYR_PHOTO_FUNC_NOP_24: case PLYR_PHOTO_FUNC_NOP_25: case PLYR_PHOTO_FUNC_NOP_27: case PLYR_PHOTO_FUNC_NOP_28:
        return 0;
    default: return -1;
    }
}

const plyr_pipe_ops plyr_photo_pipe_ops = {
    .create = photo_create, .enable = zero, .disable = photo_disable, .set = no_set, .get = no_set,
    .func = photo_func, .status = no_status, .fctl = photo_fctl, .demux = photo_demux,
};
