// The video pipe type: its create and routing, the pipeline controller's init, the pipe
// transition between idle and play, the flow-control handler's dispatch and the function
// commands answered in the caller's task.
#include <cstring>

#include <initializer_list>

#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "dsp/fwld.h"
#include "dsp/iav_audio.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "mw/format.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "mwsys/resource.h"
#include "player/plyr_api.h"
#include "recorder/ext_track.h"
#include "player/plyr_demux.h"
#include "player/plyr_video.h"
#include "vout/vout_set.h"

// The one video pipe: set by video_create, null again after video_disable. A second create is
// refused while it is set.
plyr_video_pipe *G_plyr_video;

namespace {

constexpr ID VIDEO_POOL = 2;
// Must be a power of two, since the alignment uses it as a mask.
constexpr UW OBJ_ALIGN = 8;
constexpr UW MEDIA_SUMMARY = 64;
constexpr UW DRAM_BYTES = 0x10000000u;
constexpr UW PIP_MIN_DRAM = 128u << 20;
constexpr int VOUT_RESET_POLLS = 3000;   // 1 ms each
constexpr int CUR_TIME_POLLS = 5000;     // 17 ms each
constexpr UW SET_BYTE = 0xc0002101u, SET_WORD = 0xc0002102u;

// The video pipe's own set-up words (0xc0002101, 0xc0002102).
UB set_byte;
UW set_word;

// The handle is ignored because there is one pipe. The result is null before a create, and the
// operations that use it here do not check, so they may run only between create and disable.
plyr_video_pipe *obj(int) { return G_plyr_video; }

// Function commands the video type routes to its controller, as ranges of codes (0xc0001211 is
// routed and has no action of its own).
constexpr struct {
    // Both ends belong to the range.
    UW first, last;
} ROUTED[] = {
    {PLYR_FUNC_WAIT_VOUT_RESET, PLYR_FUNC_PAUSED_PIC}, {PLYR_FUNC_CUR_TIME, PLYR_FUNC_CUR_TIME},
    {PLYR_FUNC_PIPE_STATE, PLYR_FUNC_BITS_UNIT},       {PLYR_FUNC_SPEED_HDLR, 0xc0001211u},
    {PLYR_FUNC_BUFFERS, PLYR_FUNC_MEDIA_INFO},         {PLYR_FUNC_MAX_ZOOM, PLYR_FUNC_WORD},
    {PLYR_FUNC_OUT_MODES, PLYR_FUNC_OUT_MODES},        {PLYR_FUNC_EXT_TRACK, PLYR_FUNC_EXT_TRACK},
    {PLYR_FUNC_CFG_BYTE, PLYR_FUNC_CFG_BYTE},          {PLYR_FUNC_OUT_COLOR, PLYR_FUNC_OUT_COLOR},
    {PLYR_FUNC_VOUT_AFTER, PLYR_FUNC_VOUT_AFTER},      {PLYR_FUNC_LAYER_AFTER, PLYR_FUNC_LAYER_AFTER},
};

// Gate in front of plyr_video_ctrl_func: a command needs a case there and a range in ROUTED, or
// video_func answers -1 without reaching the controller.
bool accepted(UW cmd)
{
    for (const auto &r : ROUTED)
        if (cmd >= r.first && cmd <= r.last) return true;
    return false;
}

int video_create(int pipe_id)
{
    if (G_plyr_video != nullptr) {
        log_printf("mw_plyr_video_init(): max pipe num exercising");
        return -1;
    }
    // The pool's blocks are byte-aligned: room to align the object to its 64-bit fields.
    void *mem = nullptr, *raw = nullptr;
    // Asks for 7 bytes more than the object so that rounding up stays inside the block: an address
    // of 0x1003 becomes 0x1008. The unrounded `raw` is kept in pool_block, as that is what the
    // pool takes back.
    if (plyr_get_pool_buf(VIDEO_POOL, &mem, sizeof(plyr_video_pipe) + OBJ_ALIGN - 1, &raw) < 0 || mem == nullptr) {
        log_printf("mw_plyr_video_init(): can not alloc memory");
        return -1;
    }
    plyr_video_pipe *p = reinterpret_cast<plyr_video_pipe *>((uintptr_t(mem) + OBJ_ALIGN - 1) & ~uintptr_t(OBJ_ALIGN - 1));
    std::memset(p, 0, sizeof *p);
    p->pipe_id = pipe_id;
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("mw_player_init: can't create mutex");
        plyr_rel_pool_buf(VIDEO_POOL, raw);
        return -1;
    }
    p->pool_block = raw;
    p->mutex_id = UH(m);
    p->demux_ops = G_plyr_vdmx_ops;
    p->self = p;
    // The global is set before the controller and demux inits run, and after the last step that
    // can fail, so a failed create leaves it null and may be tried again.
    G_plyr_video = p;
    plyr_video_ctrl_init(p);
    if (p->demux_ops->init) p->demux_ops->init(p);
    p->initialised = 1;
    return 0;
}

int zero(int) { return 0; }

// Release (the pipe is idle): the demux's table and mutex, the object's mutex and its pool block
// go back, so that a later create starts afresh.
int video_disable(int)
{
    plyr_video_pipe *p = G_plyr_video;
    if (p == nullptr) return -1;
    // The demux gives back its own resources first, while the object and its mutex still exist.
    // The global is cleared before the block is released, so it does not point at freed memory.
    if (G_plyr_vdmx_calls->release) G_plyr_vdmx_calls->release(p);
    del_mtx(p->mutex_id);
    G_plyr_video = nullptr;
    plyr_rel_pool_buf(VIDEO_POOL, p->pool_block);
    return 0;
}

int video_set(UW id, UW value, int h)
{
    plyr_video_pipe *p = obj(h);
    loc_mtx(p->mutex_id);
    if (id == SET_BYTE) set_byte = UB(value);
    if (id == SET_WORD) set_word = value;
    unl_mtx(p->mutex_id);
    return -1;
}

int video_get(UW, UW, int h)
{
    plyr_video_pipe *p = obj(h);
    loc_mtx(p->mutex_id);
    unl_mtx(p->mutex_id);
    return -1;
}

int video_func(UW cmd, UW param, int h)
{
    plyr_video_pipe *p = obj(h);
    // These two are answered by the demux's own info handler and bypass the ROUTED check; a demux
    // without one gives -1.
    if (cmd == PLYR_FUNC_ENTRY_TIME || cmd == PLYR_FUNC_ENTRY_NAME)
        return p->demux_ops->info ? p->demux_ops->info(cmd, param, p) : -1;
    return accepted(cmd) ? plyr_video_ctrl_func(cmd, param, p) : -1;
}

int no_status() { return -1; }
void video_fctl(UW id, UW param, int h) { plyr_video_ctrl_stm(id, param, obj(h)); }

void video_demux(UW id, UW param, int h)
{
    plyr_video_pipe *p = obj(h);
    // Held across the handler, so demux commands sent through this entry run one at a time.
    plyr_flag_wait(PLYR_FLG_DEMUX_LOCK);
    if (p->demux_ops->func) p->demux_ops->func(id, param, p);
    plyr_flag_set(PLYR_FLG_DEMUX_LOCK);
}

// Reads one field under the lock its writers use. The caller must not already hold that lock, or
// the wait would not end.
W read_locked(const W *field, FLGPTN lock)
{
    plyr_flag_wait(lock);
    const W v = *field;
    plyr_flag_set(lock);
    return v;
}

void release_block(UW blk)
{
    // Message blocks travel as addresses in a 32-bit word; 0 means that no block came with the
    // message.
    if (blk) rel_mpl(G_player.mpl_id, reinterpret_cast<VP>(uintptr_t(blk)));
}

int resources_release(plyr_video_pipe *p)
{
    // res_mode must still hold the value idle_to_play stored, so that the resource given back is
    // the one requested.
    return mw_resource_func(MW_RESOURCE_LIBERATE, p->res_mode ? MW_RESOURCE_DPLX_PLAYBACK_VIDEO : MW_RESOURCE_PLAYBACK_VIDEO, 0);
}

void close_audio_if_ready(plyr_video_pipe *p)
{
    if (p->audio_chan >= 0 && query_audio_decode_rdy(UW(p->audio_chan)) == 0) close_audio_decode(UW(p->audio_chan));
}

// Takes the pipe from idle to ready for an open: resources, windows, DSP microcode, output
// sources, external track handles. It ends in STOPPED, the state in which open_request allocates
// the FIFOs. A refused resource is logged and the transition goes on.
void idle_to_play(plyr_video_pipe *p, UB res_mode)
{
    p->dec_setup_sent = 0;
    p->dec_setup_2 = 0;
    p->res_mode = res_mode;
    const int ch = mw_resource_func(MW_RESOURCE_REQUEST, res_mode ? MW_RESOURCE_DPLX_PLAYBACK_VIDEO : MW_RESOURCE_PLAYBACK_VIDEO, 0);
    if (ch == -1) log_printf("PLYR_STMGR: Resource not available!");
    // The sound's channel is the player's own, taken by the open of a movie with sound.
    p->audio_chan = -1;
    for (int out : {1, 0})
        if (VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, UW(out), D1_LAYER_VIDEO) > 0)
            VQP_display_cmd(D1_CMD_APPLY_VIDEO_WIN, UW(out), 0);
    // Only the plain play mode boots the DSP here, between taking and giving back the idle
    // resource, and then waits for the microcode to load.
    if (res_mode == 0) {
        mw_resource_func(MW_RESOURCE_REQUEST, MW_RESOURCE_IDLE, UW(-1));
        mw_resource_func(MW_RESOURCE_BOOT_DSP, 1, 0);
        mw_resource_func(MW_RESOURCE_LIBERATE, MW_RESOURCE_IDLE, 0);
        fwld_wait_mode_ucode(UCODE_PART_ALL);
    }
    plyr_apply_color_correction();
    plyr_set_vout_video_src(1);
    plyr_set_vout_video_src(0);
    plyr_wait_dsp_idle_once();
    for (W &e : p->ext_handle) e = VQP_ext_cmd(MW_EXT_CREATE, 0, 0);
    disp_vout_set_video_data_src(1, 0);
    p->pipe_state = 1;
    p->pb.state = PLYR_VS_STOPPED;
}

// Undoes idle_to_play, closing a movie still open first. The FIFOs are freed before the state
// becomes STOPPED, because plyr_video_free_fifo does nothing in that state.
void play_to_idle(plyr_video_pipe *p)
{
    close_audio_if_ready(p);
    if (p->pb.state != PLYR_VS_STOPPED && p->pb.state != PLYR_VS_IDLE) {
        plyr_video_close(p);
        plyr_stop_decode(PLYR_STOP_CLEAR);
        p->dec_setup_sent = 0;
        plyr_video_free_fifo(p);
        p->pb.state = PLYR_VS_STOPPED;
    }
    plyr_leave_decode_mode();
    for (W &e : p->ext_handle) {
        if (e != -1) VQP_ext_cmd(MW_EXT_DELETE, UW(e), 0);
        // Marked -1 even if there was nothing to delete, so a later idle transition or command
        // does not use an old handle.
        e = -1;
    }
    resources_release(p);
    p->pipe_state = 0;
    p->pb.state = PLYR_VS_IDLE;
}

void pipe_transit(UW id, UW param, plyr_video_pipe *p)
{
    plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
    const bool to_play = id == PLYR_TRANSIT_PLAY || id == PLYR_TRANSIT_PLAY_ALT;
    if (id != PLYR_TRANSIT_IDLE && !to_play) log_printf("plyr_video_pipe_control(): Cannot handle cmd 0x%x", unsigned(id));
    // A play request in the play state changes nothing, and an idle request in the idle state just
    // selects the video source again; the state message is posted in both cases.
    if (p->pipe_state == 0) {
        if (to_play) idle_to_play(p, id == PLYR_TRANSIT_PLAY_ALT ? 1 : 0);
        else disp_vout_set_video_data_src(1, 0);
    } else if (!to_play) {
        play_to_idle(p);
    }
    // The state is copied under the lock and posted after its release, so the post does not hold
    // up others waiting for the pipeline. The message code is the base plus 0 for idle or 1 for
    // play.
    const W state = p->pipe_state;
    plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
    if ((param & PLYR_TRANSIT_QUIET) == 0) mw_msgmgr_post(PLYR_MSG_PIPE_STATE + UW(state), 0, 0);
}

int op_of(UW id)
{
    // playback passes only codes from READY to JUMP, so the default stands for JUMP.
    switch (id) {
    case PLYR_VIDEO_OP_READY: return PLYR_OP_REPORT;
    case PLYR_VIDEO_OP_PLAY: return PLYR_OP_PLAY;
    case PLYR_VIDEO_OP_BWD: return PLYR_OP_BWD;
    case PLYR_VIDEO_OP_PAUSE: return PLYR_OP_PAUSE;
    case PLYR_VIDEO_OP_STEP: return PLYR_OP_STEP;
    case PLYR_VIDEO_OP_STOP: return PLYR_OP_STOP;
    case PLYR_VIDEO_OP_SEEK: return PLYR_OP_SEEK;
    default: return PLYR_OP_JUMP;
    }
}

// Owns the message block and releases it on every way out. An idle pipe cannot open a movie: the
// request is dropped after 100 ms.
void open_request(UW blk, plyr_video_pipe *p)
{
    if (p->pipe_state == 0) {
        dly_tsk(100);
        release_block(blk);
        return;
    }
    p->deferred_open = 1;
    // FIFOs are created only from STOPPED. In other states the movie already has them, and the
    // open goes on with the ones in place.
    if (p->pb.state == PLYR_VS_STOPPED) {
        plyr_stop_decode(PLYR_STOP_CLEAR);
        p->dec_setup_sent = 0;
        if (plyr_video_alloc_fifo(p) < 0) {
            release_block(blk);
            return;
        }
        // Clears the previous movie's playback fields; the state is then put back, since the
        // memset wiped it too.
        std::memset(&p->pb, 0, sizeof p->pb);
        p->pb.state = PLYR_VS_STOPPED;
    }
    if (blk) std::memcpy(p->open_req, reinterpret_cast<const void *>(uintptr_t(blk)), sizeof p->open_req);
    // Words 4 to 6 of the request are the open parameters; word 0 is itself the address of a
    // block, released once plyr_video_open has returned.
    for (int i = 0; i < 3; i++) p->open_param[i] = p->open_req[4 + i];
    plyr_video_open(p);
    release_block(p->open_req[0]);
    std::memset(p->open_req, 0, sizeof p->open_req);
    release_block(blk);
}

// Runs with the operation mutex and the pipeline lock held by plyr_video_ctrl_stm, so nothing
// called from here may take the pipeline lock again.
void playback(UW id, UW p2, plyr_video_pipe *p)
{
    switch (id) {
    case PLYR_VIDEO_OPEN: open_request(p2, p); return;
    case PLYR_VIDEO_OP_READY ... PLYR_VIDEO_OP_JUMP: {
        const W st = p->pb.state;
        // Paused counts both as the present state and as the target parked while an end point is
        // pending.
        if (st == PLYR_VS_PAUSE || (st == PLYR_VS_PENDING && p->target == PLYR_VS_PAUSE))
            VQP_display_cmd(D1_CMD_VIDEO_SRC, 0, 3);
        p->result = plyr_video_event(op_of(id), p2, p);
        return;
    }
    case PMSG_VIDEO_EOS: {
        const UW *b = reinterpret_cast<const UW *>(uintptr_t(p2));
        // The values are copied out before the block is released, as its memory must not be read
        // afterwards. A missing block gives zeros.
        const UW t = b ? b[0] : 0, feed = b ? b[1] : 0;
        release_block(p2);
        plyr_video_set_end(t, feed, p);
        return;
    }
    case PMSG_VIDEO_PLIST_EOS: {
        const UW *b = reinterpret_cast<const UW *>(uintptr_t(p2));
        const UW t = b ? b[0] : 0, v = b ? b[1] : 0;
        release_block(p2);
        plyr_video_plist_eos(t, v, p);
        return;
    }
    case PLYR_VIDEO_360_ANGLES: {
        const UW *a = reinterpret_cast<const UW *>(uintptr_t(p2));
        if (a == nullptr) return;
        // The 360 mode can be switched on only before a movie is open, by a nonzero angle. During
        // play new angles are taken while the mode is on, and two zeros switch it off.
        if (p->pb.state == PLYR_VS_IDLE || p->pb.state == PLYR_VS_STOPPED) {
            p->angle[0] = a[0], p->angle[1] = a[1];
            if (a[0] || a[1]) p->en_360 = 1;
        } else if (p->en_360) {
            p->angle[0] = a[0], p->angle[1] = a[1];
            if (!a[0] && !a[1]) p->en_360 = 0;
        }
        return;
    }
    case DSP_RUN_TIME_ERROR: case PMSG_AUDIO_RUN_TIME_ERROR:
        // The sound's error message carries a block to give back; the DSP's does not, and its
        // parameter must not be released.
        if (id == PMSG_AUDIO_RUN_TIME_ERROR) release_block(p2);
        p->result = plyr_video_error_force_stop(p);
        return;
    case PLYR_VIDEO_ZOOM: {
        const UW *b = reinterpret_cast<const UW *>(uintptr_t(p2));
        const UW step = b ? b[0] : 0, zoom = b ? b[1] : 0;
        release_block(p2);
        if (b) plyr_video_apply_zoom(step, zoom, p);
        return;
    }
    case PLYR_VIDEO_3D_SHIFT: plyr_video_apply_3d_shift(W(p2), p); return;
    case PMSG_AUDIO_DEC_EVENT:
        if (p->pb.state != PLYR_VS_IDLE && p->pb.state != PLYR_VS_STOPPED) close_audio_if_ready(p);
        return;
    case PLYR_FUNC_SHOW_BG:
        if (p->pb.state == PLYR_VS_IDLE || p->pb.state == PLYR_VS_STOPPED) {
            log_printf_color(COLOR_GREEN, "[Player] plyr_reset_def_img ==> Change SRC to VDSRC_BG_COLOR");
            VQP_display_cmd(D1_CMD_VIDEO_SRC, 0, 1);
        }
        return;
    default: return;
    }
}

// Buffer settings: the smallest FIFO limit the options leave room for. The record is
// {limit, five option bytes, extra reserve} (16 bytes, as the pipe set-up sends it).
int set_buffers(const UW *w, plyr_video_pipe *p)
{
    if (w == nullptr) return -1;
    plyr_video_bufcfg c;
    // Works on a copy, so a refused record leaves the settings in use untouched. With all four
    // options on and no extra, the minimum is 1024 + 1048576 + 786432 + 524288 + 1048576 = 3408896
    // bytes, and the limit must be larger.
    std::memcpy(&c, w, sizeof c);
    const int64_t min = int64_t(c.extra) + 1024 + (c.a ? 1048576 : 0) + (c.b ? 786432 : 0) + (c.c ? 524288 : 0) +
                        (c.d ? 1048576 : 0);
    if (int64_t(c.limit) <= min) {
        log_printf("PLYR_VIDEO_FUNC: iav max sz %d is smaller than min sz %d Bytes", int(c.limit), int(min));
        return -1;
    }
    p->buf = c;
    return 0;
}

int wait_vout_reset(plyr_video_pipe *p)
{
    for (int i = 0; i < VOUT_RESET_POLLS; i++) {
        // The lock is taken afresh for each poll, so the task that clears the field can get in
        // between. The caller must not hold the pipeline lock. After 3 seconds the wait is given
        // up, and the result is 0 as well.
        if (read_locked(&p->vout_pending, PLYR_FLG_PIPELINE_LOCK) == 0) return 0;
        dly_tsk(1);
    }
    log_printf("plyr_video_pbmgr_wait_vout_reset(): Cannot wait vout reset.");
    return 0;
}

// Largest zoom for a window of w x h: -1 for an empty window.
int max_zoom(const UW *wh, const plyr_video_pipe *p)
{
    if (wh == nullptr || wh[0] == 0 || wh[1] == 0) return -1;
    const uint64_t W_ = p->video_w, H_ = p->video_h;
    uint64_t z = W_ * 800 / wh[0];
    // The smallest of four bounds wins. A 1920 x 1080 picture in a 960 x 540 window gives 1600,
    // 1600, 1411 and 794, so the result is 794.
    for (uint64_t v : {H_ * 800 / wh[1], W_ * 100 / 136, H_ * 100 / 136}) z = v < z ? v : z;
    return int(z);
}

}  // namespace

// Default for the demux's speed mode, used until PLYR_FUNC_SPEED_HDLR registers another. The time
// scale and tick are packed as 16-bit values and must fit, as 30000 and 1001 do. If the format
// manager fails, the unit is 1, the mode plyr_video_play also sets.
int plyr_video_default_speed_hdlr(UW time_scale, UW tick, UW factor_tick, UW speed)
{
    // The format manager's record: {uint16 time scale, uint16 tick, uint32 tick x factor, uint32 speed}.
    UB rec[12];
    const UH a = UH(time_scale), b = UH(tick);
    std::memcpy(rec, &a, 2);
    std::memcpy(rec + 2, &b, 2);
    std::memcpy(rec + 4, &factor_tick, 4);
    std::memcpy(rec + 8, &speed, 4);
    UW unit = 1;
    if (VQP_format_cmd(MW_FORMAT_CALC_UNIT, UW(uintptr_t(&unit)), UW(uintptr_t(rec))) != 0) return 1;
    return int(unit);
}

int plyr_video_ctrl_init(plyr_video_pipe *p)
{
    p->pipe_state = 0;
    p->vout_pending = 0;
    p->deferred_open = 0;
    log_printf("Player video pipeline controller ready");
    log_printf("Playback video manager ready");
    p->vfifo_id = -1;
    p->afifo_id = -1;
    p->audio_chan = -1;
    p->speed_hdlr = plyr_video_default_speed_hdlr;
    // Starts with the largest 32-bit limit, four options on, the fifth off and no extra reserve,
    // so free memory sets the FIFO sizes until set_buffers is called.
    p->buf = {0xffffffffu, 1, 1, 1, 1, 0, 0};
    p->hdmi_audio_rate = 2;
    std::memset(p->open_req, 0, sizeof p->open_req);
    p->max_zoom = 50;
    p->min_margin = 4;
    p->audio_code[0] = p->audio_code[1] = 0;
    p->out_mode[0] = p->out_mode[1] = 1;
    p->ext_handle[0] = p->ext_handle[1] = -1;
    p->en_360 = 0;
    p->angle[0] = p->angle[1] = 0;
    // Comes last: setting these bits opens the locks that the other calls wait for, by which time
    // the fields are filled in.
    plyr_flag_set(PLYR_VIDEO_INIT_LOCKS);
    return 0;
}

void plyr_video_ctrl_stm(UW id, UW p2, plyr_video_pipe *p)
{
    // Drops bits 16-23 of the code before the dispatch: 0xc0121234 is handled as 0xc0001234.
    id &= ~0x00ff0000u;
    // Transitions leave before the locks below, because pipe_transit takes the pipeline lock
    // itself.
    if (id & PLYR_CODE_TRANSIT) {
        pipe_transit(id, p2, p);
        return;
    }
    // The operation mutex is taken before the pipeline lock and released after it; other code that
    // needs both must keep this order, or two tasks can block each other.
    loc_mtx(G_plyr_op.op_mutex_id);
    plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
    playback(id, p2, p);
    plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
    unl_mtx(G_plyr_op.op_mutex_id);
}

// Runs in the caller's task, without the operation mutex. Depending on the command, p2 is a plain
// value or the address of a record to read or fill.
int plyr_video_ctrl_func(UW cmd, UW p2, plyr_video_pipe *p)
{
    const UW *w = reinterpret_cast<const UW *>(uintptr_t(p2));
    switch (cmd) {
    case PLYR_FUNC_WAIT_VOUT_RESET: return wait_vout_reset(p);
    case PLYR_FUNC_COLLECT:
        // Tells whoever waits on this flag that the last operation's result has been collected.
        plyr_flag_set(PLYR_FLG_RESULT_TAKEN);
        return p->result;
    case PLYR_FUNC_PIPE_STATE: {
        plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
        const int s = p->pipe_state;
        plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
        return s;
    }
    case PLYR_FUNC_PLAY_STATE: return read_locked(&p->pb.state, PLYR_FLG_VIDEO_STATE_LOCK);
    case PLYR_FUNC_CUR_TIME: {
        uint64_t pos = 0;
        const W st = read_locked(&p->pb.state, PLYR_FLG_VIDEO_STATE_LOCK);
        // At the end the decoder is not asked: a movie played backward ends at its beginning, one
        // played forward at its end.
        if (st == PLYR_VS_ENDED)
            pos = p->pb.dir ? G_plyr_vdmx_calls->begin_time(p) : G_plyr_vdmx_calls->end_time(p);
        else if (st == PLYR_VS_SUSPENDED)
            pos = p->saved_pos;
        else {
            if (get_dsp_decode_state() == DEC_IDLE_STATE) return 0;
            // The decoder may not have shown a picture yet: wait for one, as long as a pause.
            pos = plyr_video_cur_pos(1, p);
            for (int i = 0; i < CUR_TIME_POLLS && pos == PLYR_NO_TIME && p->pb.pos == PLYR_NO_TIME; i++) {
                dly_tsk(17);
                pos = plyr_video_cur_pos(1, p);
            }
            // Falls back on the position plyr_video_stop_decode saved. A value there also keeps
            // the loop above from waiting.
            if (pos == PLYR_NO_TIME) pos = p->pb.pos;
        }
        if (pos == PLYR_NO_TIME || p->movie.time_scale == 0) return 0;
        // Milliseconds: 90090 units at a scale of 30000 give 3003.
        return int(pos * 1000 / p->movie.time_scale);
    }
    case PLYR_FUNC_BITS_UNIT: return 0x100000;
    case PLYR_FUNC_SPEED_HDLR:
        if (p2 == 0) {
            log_printf("plyr_video_register_get_demux_speed_hdlr(): hdlr == NULL");
            return -1;
        }
        p->speed_hdlr = reinterpret_cast<plyr_speed_hdlr>(uintptr_t(p2));
        return 0;
    case PLYR_FUNC_PIP:
        if (p2 != 0 && DRAM_BYTES < PIP_MIN_DRAM) {
            log_printf_color(COLOR_RED, "FATAL ERROR: 512mb does not support VIDEO PIP");
            p->pip = 0;
        } else {
            p->pip = W(p2);
        }
        return 0;
    case PLYR_FUNC_PIP_MODE: p->pip_mode = W(p2); return 0;
    case PLYR_FUNC_WIN_CH1: case PLYR_FUNC_WIN_CH0:
        if (w == nullptr) return -1;
        // p2 is the destination here. The order is reversed: entry 0 belongs to channel 1 and
        // entry 1 to channel 0.
        std::memcpy(reinterpret_cast<void *>(uintptr_t(p2)), &p->win[cmd == PLYR_FUNC_WIN_CH1 ? 0 : 1], sizeof(plyr_video_win));
        return 0;
    case PLYR_FUNC_BUFFERS: return set_buffers(w, p);
    case PLYR_FUNC_ZOOM_CHECK: return plyr_video_zoom_func(w, p);
    case PLYR_FUNC_PAUSED_PIC: return plyr_video_paused_pic(p);
    case PLYR_FUNC_LAYER_BEFORE:
        if (VQP_display_cmd(D1_CMD_VOUT_ACTIVE, p2 & 0xffff, 0) > 0) return plyr_video_vout_change_invalid(p2, p);
        log_printf("chan with no device, do nothing");
        return 0;
    case PLYR_FUNC_VOUT_BEFORE: return plyr_video_vout_change_invalid(p2, p);
    case PLYR_FUNC_VOUT_AFTER: case PLYR_FUNC_LAYER_AFTER: return plyr_video_vout_changed(cmd, p2, p);
    case PLYR_FUNC_MEDIA_INFO:
        if (w == nullptr || p->media == nullptr) return -1;
        std::memcpy(reinterpret_cast<void *>(uintptr_t(p2)), p->media, MEDIA_SUMMARY);
        return 0;
    case PLYR_FUNC_STILL_ENTER ... PLYR_FUNC_STILL_BORDER: return 0;
    case PLYR_FUNC_MAX_ZOOM: return max_zoom(w, p);
    case PLYR_FUNC_WORD: p->word_1225 = p2; return 0;
    case PLYR_FUNC_OUT_MODES:
        // Two bits make one mode from 0 to 2: neither or both give 1, the lower alone 2, the upper
        // alone 0. For p2 = 0x12, out_mode[0] is 2 (bits 5 and 4) and out_mode[1] is 0 (bits 1 and
        // 0).
        p->out_mode[0] = UB((1 - ((p2 >> 5) & 1)) + ((p2 >> 4) & 1));
        p->out_mode[1] = UB((1 - ((p2 >> 1) & 1)) + (p2 & 1));
        return 0;
    case PLYR_FUNC_EXT_TRACK:
        // Word 0 picks the track, 0 or 1, word 1 is the callback and word 2 the buffer size. The
        // handles exist only in the play state, so an idle pipe refuses this.
        if (w == nullptr || w[0] > 1 || p->ext_handle[w[0]] == -1) return -1;
        VQP_ext_cmd(MW_EXT_SET_DEC_CALLBACK, w[1], UW(p->ext_handle[w[0]]));
        VQP_ext_cmd(MW_EXT_SET_BUF_SIZE, w[2], UW(p->ext_handle[w[0]]));
        return 0;
    case PLYR_FUNC_CFG_BYTE: p->cfg_byte = UB(p2); return 0;
    default: return -1;
    }
}

const plyr_pipe_ops plyr_video_pipe_ops = {
    .create = video_create, .enable = zero, .disable = video_disable, .set = video_set, .get = video_get,
    .func = video_func, .status = no_status, .fctl = video_fctl, .demux = video_demux,
};
