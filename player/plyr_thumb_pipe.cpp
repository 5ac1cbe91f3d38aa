// The thumbnail pipe type: its create and release, the pipeline controller's init and set and get
// parameters, the function commands answered in the caller's task, the transitions between idle
// and multi-scene decode, and the flow-control messages of pages and motion.
#include <cstring>

#include <initializer_list>

#include "core/heap.h"
#include "core/os.h"
#include "core/print.h"
#include "dispmw/d1.h"
#include "dsp/fwld.h"
#include "dsp/iavobj.h"
#include "dsp/iav_status.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "mwsys/msgmgr.h"
#include "mwsys/registry.h"
#include "mwsys/resource.h"
#include "player/plyr_api.h"
#include "player/plyr_core.h"
#include "plyr_thumb_int.h"
#include "vout/vout_set.h"

// Holds the one thumbnail pipe and steers it by two states: decode_state, idle or multi-scene
// decode, moved by transit2, and pipe_state, which follows the decoder's setup and the page being
// shown. Commands through thumb_func run in the caller's task; messages through thumb_fctl run
// under the pipeline lock and hand pages, slots and motion on to the plyr_thumb functions. The
// pipe is created first and moved to multi-scene decode next, before open, preload or motion
// messages are sent. An output change is bracketed by a before and an after command, with
// vout_changed set in between.
plyr_thumb_pipe *G_plyr_thumb;

namespace {

constexpr ID THUMB_POOL = 2;
constexpr UW OBJ_ALIGN = 8;
constexpr UW MAX_IAV = 0xfffff0u;
constexpr UW RESERVE = 0xc0000u;
constexpr UW FIXED_RESERVE = 0x80000u;
constexpr UW MIN_IAV = 1024;
constexpr UW IAV_CAP = 0x3ffe000u;
constexpr UW IAV_ROUND = 8192;
constexpr UW DESC_RING = 1024;
constexpr UW TRANSIT_MULTI_1 = 0xc0001107u;
constexpr UW TRANSIT_QUIET = 0x80000u;
// Bits 16 to 23 of a message id carry an argument and are masked off before the code is compared:
// 0xc0051107 is handled as 0xc0001107.
constexpr UW CODE_ARG_BITS = 0x00ff0000u;
constexpr int VOUT_RESET_POLLS = 3000;   // 1 ms each
constexpr W DECODE_TYPE_MULTI = 3;
constexpr UB DS_IDLE = 0, DS_MULTI = 2;
constexpr W TRANSIT_REFUSED = -3;
constexpr TMO FRAME_TMO = 50;
constexpr int DRAIN_FRAMES = 200;   // bounds the drain of the motion ring before an output change

// The handle is ignored because there is one pipe at a time; the result is null before
// thumb_create and after thumb_disable.
plyr_thumb_pipe *obj(int) { return G_plyr_thumb; }

void set_identity(plyr_thumb_pipe *p) { plyr_set_yuv_identity(p); }

W read_state(plyr_thumb_pipe *p)
{
    // The flag works as a lock: the wait takes it and the set gives it back. It is held just for
    // the copy, so the state can be asked for while a page is being decoded.
    plyr_flag_wait(PLYR_FLG_THUMB_LOCK);
    const W s = p->pipe_state;
    plyr_flag_set(PLYR_FLG_THUMB_LOCK);
    return s;
}

void write_state(plyr_thumb_pipe *p, W s)
{
    plyr_flag_wait(PLYR_FLG_THUMB_LOCK);
    p->pipe_state = s;
    plyr_flag_set(PLYR_FLG_THUMB_LOCK);
}

void release_pool(UW blk)
{
    if (blk) rel_mpl(G_player.mpl_id, reinterpret_cast<VP>(uintptr_t(blk)));
}

bool set_up(plyr_thumb_pipe *p)
{
    // NONE belongs to idle and STOPPED to multi-scene decode with no decoder buffer; OPENING,
    // SHOWN and OPEN_FAILED all count as set up.
    const W s = read_state(p);
    return s != PLYR_THM_PS_NONE && s != PLYR_THM_PS_STOPPED;
}

}  // namespace

// The decoder's picture counter: the latest decode time stamp in units of 256.
UW plyr_thumb_decoded_count(void) { return UW(get_decode_latest_pts()) / 256; }

namespace {

// Relies on the zeroed object from thumb_create: fields not named here, such as the image names
// and task flags, start at zero. iav_obj needs its explicit -1, the mark for no buffer.
void ctrl_init(plyr_thumb_pipe *p)
{
    p->decode_state = DS_IDLE;
    p->pipe_state = PLYR_THM_PS_NONE;
    p->iav_obj = -1;
    p->max_size = MAX_IAV;
    p->reserve1 = 1, p->reserve2 = 0;
    p->fixed_reserve = FIXED_RESERVE;
    p->cm_flag = 1;
    set_identity(p);
    p->decode_mode = 1;
    p->motion_mode = 1;
    p->pacing = 17;
    p->coord_pixels = 0;
    p->color[0] = 16, p->color[1] = 128, p->color[2] = 128;
    plyr_thumb_read_slot_cfg(p);
    plyr_thumb_motion_reset(p);
    log_printf("Player thumb pipeline controller ready");
    log_printf("Playback thumb manager ready");
    plyr_flag_set(PLYR_THUMB_INIT_LOCKS);
}

int thumb_create(int pipe_id)
{
    if (G_plyr_thumb != nullptr) {
        log_printf("mw_plyr_thumb_init(): max pipe num exercising");
        return -1;
    }
    void *mem = nullptr, *raw = nullptr;
    // The block is asked for 7 bytes larger than the object so its start can be rounded up to 8:
    // an address ending in 4 moves up by 4. The raw pointer is kept in pool_block, since that is
    // what the pool takes back.
    if (plyr_get_pool_buf(THUMB_POOL, &mem, sizeof(plyr_thumb_pipe) + OBJ_ALIGN - 1, &raw) < 0 || mem == nullptr) {
        log_printf("mw_plyr_thumb_init(): can not alloc memory");
        return -1;
    }
    auto *p = reinterpret_cast<plyr_thumb_pipe *>((uintptr_t(mem) + OBJ_ALIGN - 1) & ~uintptr_t(OBJ_ALIGN - 1));
    std::memset(p, 0, sizeof *p);
    p->pipe_id = pipe_id;
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&cm);
    // The global is still null here, so a failed mutex gives the block back and leaves a later
    // create free to try again. A demux manager failure further down is just logged, and the pipe
    // exists all the same.
    if (m <= 0) {
        log_printf("mw_plyr_thumb_init(): can't create mutex");
        plyr_rel_pool_buf(THUMB_POOL, raw);
        return -1;
    }
    p->mutex_id = UH(m);
    p->pool_block = raw;
    G_plyr_thumb = p;
    ctrl_init(p);
    if (plyr_thumb_dmgr_init(p) < 0) log_printf("DeMux manager init fail");
    return 0;
}

int thumb_disable(int)
{
    plyr_thumb_pipe *p = G_plyr_thumb;
    if (p == nullptr) return -1;
    plyr_thumb_release_file_data_pool(p);
    // The motion task goes with its pipe (its stack is the module's).
    if (p->task_created) {
        // The task is ended before the mutexes, the decoder buffer and the object it works on go
        // away. ter_tsk comes first because del_tsk accepts a dormant task only.
        ter_tsk(p->motion_task);
        del_tsk(p->motion_task);
    }
    del_mtx(p->mutex_id);
    if (p->dmx.mutex_id) del_mtx(p->dmx.mutex_id);
    if (p->iav_obj > 0) iavobj_delete(UW(p->iav_obj));
    // Cleared before the memory is returned, so that thumb_func, thumb_fctl and thumb_demux find
    // null and do nothing instead of reaching into a freed block.
    G_plyr_thumb = nullptr;
    plyr_rel_pool_buf(THUMB_POOL, p->pool_block);
    return 0;
}

int zero(int) { return 0; }

int thumb_set(UW id, UW value, int h)
{
    plyr_thumb_pipe *p = obj(h);
    switch (id) {
    case PLYR_THM_PARAM_DECODE_MODE: p->decode_mode = W(value); return 0;
    case PLYR_THM_PARAM_PACING: p->pacing = W(value); return 0;
    case PLYR_THM_PARAM_MOTION_MODE:
        log_printf("PLYR_PARAM_SET_THM_MOTION_MODE %d set to %d", int(p->motion_mode), int(value));
        // Cut to a byte. Zero makes the flow-control task show the pages itself, any other value
        // leaves them to the motion task. idle_to_multi creates that task according to this value,
        // so the mode belongs before the transition.
        p->motion_mode = UB(value);
        return 0;
    case PLYR_THM_PARAM_COORD: p->coord_pixels = W(value); return 0;
    default: return -1;
    }
}

int thumb_get(UW id, UW, int h)
{
    return id == PLYR_THM_PARAM_DECODE_MODE ? obj(h)->decode_mode : -1;
}

// The size of the decoder's bits buffer from the largest free block of the bits-FIFO pool, or 0
// when the reserves leave nothing usable.
UW iav_size_of(const plyr_thumb_pipe *p)
{
    T_RMPL r = {};
    // With the starting limits and a large enough free block: 16777200 less 786432 (reserve1),
    // 1024 and 524288 leaves 15465456, rounded down to a multiple of 8192 as 15458304. A remainder
    // under 8192 rounds to 0 as well, which the caller takes as no memory.
    ref_mpl(mpl_get_id(MPL_IDX_BITS_FIFO), &r);
    uint64_t size = r.fblksz < p->max_size ? r.fblksz : p->max_size;
    const uint64_t take = (p->reserve1 ? RESERVE : 0) + (p->reserve2 ? RESERVE : 0) + MIN_IAV + p->fixed_reserve;
    if (size <= take) return 0;
    size -= take;
    if (size > IAV_CAP) size = IAV_CAP;
    return UW(size) & ~(IAV_ROUND - 1);
}

}  // namespace

int plyr_thumb_create_iavobj(plyr_thumb_pipe *p)
{
    // Safe to repeat: an existing buffer is kept, with its old size even if the limits have
    // changed since. On failure iav_obj is left as it was, so the next call tries again.
    if (p->iav_obj > 0) return 0;
    const UW size = iav_size_of(p);
    if (size == 0) {
        log_printf("plyr_thumb_create_iavobj(): no memory left for the decoder buffer");
        return -1;
    }
    const int id = iavobj_create(size, DESC_RING);
    if (id <= 0) {
        log_printf("plyr_thumb_create_iavobj(): cannot create the decoder buffer of %u bytes", unsigned(size));
        return -1;
    }
    p->iav_obj = id;
    p->iav_size = size;
    return 0;
}

namespace {

void delete_iavobj(plyr_thumb_pipe *p)
{
    if (p->iav_obj > 0) iavobj_delete(UW(p->iav_obj));
    // The -1 lets plyr_thumb_create_iavobj build a new buffer, sized from the limits and the free
    // memory of that moment.
    p->iav_obj = -1;
}

int set_limits(plyr_thumb_pipe *p, const plyr_thumb_buf_limits *l)
{
    if (l == nullptr) return -1;
    // The same sum iav_size_of subtracts. Limits that pass are stored and take effect when the
    // next decoder buffer is created; a refused set changes nothing.
    const UW min = (l->reserve1 ? RESERVE : 0) + (l->reserve2 ? RESERVE : 0) + l->fixed_reserve + MIN_IAV;
    if (l->max_size <= min) {
        log_printf("PLYR_THUMB_FUNC: iav max sz %d is smaller than min sz %d Bytes", int(l->max_size), int(min));
        return -1;
    }
    p->max_size = l->max_size < MAX_IAV ? l->max_size : MAX_IAV;
    p->reserve1 = l->reserve1, p->reserve2 = l->reserve2;
    p->fixed_reserve = l->fixed_reserve;
    return 0;
}

int set_image(plyr_thumb_pipe *p, const plyr_thumb_image *img, char *name, W *module, const char *invalid)
{
    // plyr_thumb_demux_picture copies these names under the same mutex, so it cannot see a
    // half-written one.
    loc_mtx(p->mutex_id);
    int r = 0;
    // 63 characters are the longest name taken, leaving room for the terminator. An invalid
    // request also empties the stored name, which switches the replacement image off, as the demux
    // step tests the first character.
    if (img == nullptr || img->name == nullptr || img->name[0] == '\0' || std::strlen(img->name) >= 64) {
        name[0] = '\0';
        log_printf("%s", invalid);
        r = -1;
    } else {
        std::strcpy(name, img->name);
        *module = img->module_id;
    }
    unl_mtx(p->mutex_id);
    return r;
}

void vout_change_invalid(plyr_thumb_pipe *p)
{
    log_printf("[PLYR_THUMB_FUNC]: plyr_thumb_vout_change_invalid");
    // Set before the drain: from here plyr_thumb_motion puts its start message off and
    // ensure_setup does not resume the motion task.
    p->vout_changed = 1;
    if (p->task_running) {
        // Drain the ring under the force-stop substitution before the outputs change.
        p->subst = 1;
        // Normally one pass per frame. If each wait times out, a pass takes about 100 ms, so the
        // caller can be held for some 20 s before the ring is given up.
        for (int i = 0; i < DRAIN_FRAMES && p->head != p->tail; i++)
            if (iav_wait_vcap_2(1, FRAME_TMO) != 0) dly_tsk(FRAME_TMO);
        // Without frames the step cannot run: the pages left are dropped all the same.
        loc_mtx(p->mutex_id);
        // Equal head and tail mean an empty ring. Both this and the key position are reset under
        // the mutex, so the task starts at the first key frame of a new page when it is resumed.
        p->head = p->tail;
        p->key = 0;
        unl_mtx(p->mutex_id);
        p->subst = 0;
        // Suspended after the drain, because a suspended task could not empty the ring.
        // task_running pairs each sus_tsk in this code with one rsm_tsk; suspensions can nest in
        // the kernel, so an unpaired one could leave the task stopped.
        sus_tsk(p->motion_task);
        p->task_running = 0;
    }
    plyr_stop_decode(PLYR_STOP_CLEAR);
}

void vout_changed(plyr_thumb_pipe *p)
{
    // Cleared first: this ends the polling of PLYR_THM_WAIT_VOUT_RESET and lets motion start
    // messages run again.
    p->vout_changed = 0;
    // The shown page appears again on the outputs as they are now.
    if (set_up(p) && (read_state(p) == PLYR_THM_PS_SHOWN || !p->motion_mode)) plyr_thumb_resend_page(p);
    // A task left suspended by the change goes on here, but not in idle, where no decoder is set
    // up for it.
    if (p->motion_mode && p->task_created && !p->task_running && p->decode_state == DS_MULTI) {
        rsm_tsk(p->motion_task);
        p->task_running = 1;
    }
}

}  // namespace

void plyr_set_yuv_identity(plyr_thumb_pipe *p)
{
    // Clears what a caller's matrix left behind, so that just the five entries set below are
    // non-zero.
    std::memset(p->cm, 0, sizeof p->cm);
    p->cm[0] = p->cm[4] = p->cm[8] = 1024;
    p->cm[10] = p->cm[11] = 128;
}

namespace {

// The parameter is a plain number for some commands and an address for others; w is its view as an
// address and is meaningful for the latter alone.
int state_func(UW cmd, UW param, int h)
{
    plyr_thumb_pipe *p = obj(h);
    const auto *w = reinterpret_cast<const UW *>(uintptr_t(param));
    switch (cmd) {
    case PLYR_THM_WAIT_VOUT_RESET:
        // Polls for about 3 s. The answer is 0 after a timeout too, so the caller cannot tell the
        // two apart from it.
        for (int i = 0; i < VOUT_RESET_POLLS && p->vout_changed; i++) dly_tsk(1);
        if (p->vout_changed) log_printf("plyr_thumb_pbmgr_wait_vout_reset(): Cannot wait vout reset.");
        return 0;
    case PLYR_THM_DECODE_STATE: {
        // flow_handler holds this lock for a whole message, so the answer can wait until a page
        // has been decoded. PLYR_THM_PIPE_STATE takes the shorter thumb lock and answers in the
        // middle of a page.
        plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
        const int s = p->decode_state;
        plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
        return s;
    }
    case PLYR_THM_PIPE_STATE: return read_state(p);
    case PLYR_THM_COLOR_MATRIX:
        if (w == nullptr) return -1;
        // A non-zero first word selects the identity and the words after it are ignored; with
        // zero, the matrix is read from the second word on.
        p->cm_flag = W(w[0]);
        if (p->cm_flag) set_identity(p);
        else std::memcpy(p->cm, w + 1, sizeof p->cm);
        return 0;
    case PLYR_THM_FORCE_STOP_IMG:
        return set_image(p, reinterpret_cast<const plyr_thumb_image *>(w), p->force_stop_name, &p->force_stop_module,
                         "plyr_thumb_state_func: force stop image is not valid");
    case PLYR_THM_OPEN_FAIL_IMG:
        return set_image(p, reinterpret_cast<const plyr_thumb_image *>(w), p->open_fail_name, &p->open_fail_module,
                         "plyr_thumb_open:open fail image is not valid");
    case PLYR_THM_MOTION_PAGE_FLAG:
        // 0xffffffff alone clears the flag; a parameter of 0 sets it.
        p->motion_page_flag = param != 0xffffffffu ? 1 : 0;
        return 0;
    case PLYR_THM_DEC_BUF_LIMITS: return set_limits(p, reinterpret_cast<const plyr_thumb_buf_limits *>(w));
    // Lighter than PLYR_THM_VOUT_BEFORE: the motion ring is not drained and the task is not
    // suspended. Just an active output marks the change, which PLYR_THM_LAYER_AFTER then ends.
    case PLYR_THM_LAYER_BEFORE:
        if (VQP_display_cmd(D1_CMD_VOUT_ACTIVE, param, 0) > 0) {
            log_printf("[PLYR_THUMB_FUNC]: plyr_thumb_vout_onoff_invalid");
            p->vout_changed = 1;
            if (read_state(p) == PLYR_THM_PS_SHOWN) plyr_stop_decode(PLYR_STOP_CLEAR);
        } else {
            log_printf("chan with no device, do nothing");
        }
        return 0;
    case PLYR_THM_VOUT_BEFORE:
        vout_change_invalid(p);
        return 0;
    case PLYR_THM_VOUT_AFTER:
        log_printf("[PLYR_THUMB_FUNC]: MW_PLYR_VOUT_PRE_CHANGE_CHANGED");
        // Both channels get their video source back before vout_changed sends the shown page to
        // them again.
        plyr_set_vout_video_src(1);
        plyr_set_vout_video_src(0);
        vout_changed(p);
        return 0;
    case PLYR_THM_LAYER_AFTER:
        log_printf("[PLYR_THUMB_FUNC]: MW_PLYR_VOUT_ONOFF_CHANGED");
        plyr_set_vout_video_src(1);
        plyr_set_vout_video_src(0);
        vout_changed(p);
        return 0;
    case PLYR_THM_ADD_SLOT: return plyr_thumb_add_file_ext(p, reinterpret_cast<const plyr_thumb_add_req *>(w));
    case PLYR_THM_CLEAR_SLOT: return plyr_thumb_clear_slots(p, param);
    case PLYR_THM_REMOVE_SLOT: return plyr_thumb_remove_slots(p, param);
    case PLYR_THM_SLOT_RATIO: {
        if (w == nullptr || !p->pools_ready) return -1;
        const int slot = plyr_thumb_slot_of(p, 0, w[0]);
        if (slot < 0) {
            log_printf("plyr_thumb_state_func: slot %u invalid", unsigned(w[0]));
            return -1;
        }
        // Takes effect at the next key frame that uses the slot. The decoded mark stays, so the
        // picture is placed anew without being demuxed again.
        p->param[slot].ratio = W(w[1]);
        return 0;
    }
    case PLYR_THM_QUEUE_PAGE_1:
    case PLYR_THM_QUEUE_PAGE_2:
        return plyr_thumb_queue_page(p, reinterpret_cast<const plyr_thumb_page_hdr *>(w), cmd == PLYR_THM_QUEUE_PAGE_1);
    case PLYR_THM_SLOT_CONFIG: return plyr_thumb_set_slot_cfg(p, reinterpret_cast<const plyr_thumb_slot_cfg *>(w));
    case PLYR_THM_DEC_COUNTER:
        if (w == nullptr) return -1;
        *reinterpret_cast<UW *>(uintptr_t(param)) = plyr_thumb_decoded_count();
        return 0;
    case PLYR_THM_BUF_INFO:
        if (w == nullptr) return -1;
        return plyr_thumb_buf_info_get(p, reinterpret_cast<plyr_thumb_buf_info *>(uintptr_t(param)));
    case PLYR_THM_COLOR_BYTES: {
        if (param == 0) return -1;
        const auto *b = reinterpret_cast<const UB *>(uintptr_t(param));
        std::memcpy(p->color, b, 3);
        return 0;
    }
    case PLYR_THM_COPY_SLOT: return plyr_thumb_copy_slot(p, w);
    case PLYR_THM_MARK_SLOT: return plyr_thumb_mark_slot(p, w);
    case PLYR_THM_EFFECT:
    case PLYR_THM_IMAGE_EFFECT: return plyr_thumb_image_effect(reinterpret_cast<const plyr_thumb_effect_req *>(w));
    case PLYR_THM_STAGES:
    case PLYR_THM_STAGES_2: return rec_de(p, reinterpret_cast<const plyr_thumb_de_req *>(w));
    default:
        log_printf("plyr_thumb_state_func(): command 0x%x not built", unsigned(cmd));
        return -1;
    }
}

// Idle to multi-scene decode.
int idle_to_multi(plyr_thumb_pipe *p, int option)
{
    // A refused resource is logged and the transition goes on; this function returns 0 in each
    // case.
    if (mw_resource_func(MW_RESOURCE_REQUEST, MW_RESOURCE_PLAYBACK_THUMB, 0) == -1)
        log_printf("PLYR_STMGR: Resource not available!");
    plyr_thumb_read_slot_cfg(p);
    for (int ch : {1, 0})
        if (VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, UW(ch), D1_LAYER_VIDEO) > 0)
            VQP_display_cmd(D1_CMD_APPLY_VIDEO_WIN, UW(ch), 0);
    // The DSP is booted between the request and the release of the idle resource, and the wait for
    // its microcode comes before the colour correction and playback setup that follow.
    mw_resource_func(MW_RESOURCE_REQUEST, MW_RESOURCE_IDLE, UW(-1));
    mw_resource_func(MW_RESOURCE_BOOT_DSP, 1, 0);
    mw_resource_func(MW_RESOURCE_LIBERATE, MW_RESOURCE_IDLE, 0);
    fwld_wait_mode_ucode(UCODE_PART_ALL);
    plyr_apply_color_correction();
    // The whole playback record: the resource manager fills its flags in.
    mw_playback_rec rec{};
    rec.mode = UW(DECODE_TYPE_MULTI);
    rec.flag[0] = 1;
    // The option is 1 for code 0xc0001107, giving 3 here; the plain multi-scene code gives 1.
    rec.flag[1] = option == 1 ? 3u : 1u;
    mw_resource_func(MW_RESOURCE_SET_PLAYBACK, UW(uintptr_t(&rec)), 0);
    plyr_wait_dsp_idle_once();
    if (p->motion_mode) plyr_thumb_task_create(p);
    return 0;
}

void multi_to_idle(plyr_thumb_pipe *p)
{
    // Decoding stops before the buffer it reads from is deleted. The motion task is just suspended
    // at the end; thumb_disable is what deletes it.
    plyr_stop_decode(PLYR_STOP_CLEAR);
    if (set_up(p)) delete_iavobj(p);
    dly_tsk(10);
    write_state(p, PLYR_THM_PS_STOPPED);
    plyr_leave_decode_mode();
    if (p->task_running) {
        sus_tsk(p->motion_task);
        p->task_running = 0;
    }
    mw_resource_func(MW_RESOURCE_LIBERATE, MW_RESOURCE_PLAYBACK_THUMB, 0);
}

int transit2(UW id, plyr_thumb_pipe *p)
{
    const UW code = id & ~CODE_ARG_BITS;
    // Any code other than idle and the two multi-scene ones becomes -1, which matches neither
    // state and ends in a log line with the state unchanged. Asking for the current state also
    // returns -1, but without a log.
    const int target = code == PLYR_TRANSIT_IDLE ? DS_IDLE : (code == PLYR_TRANSIT_2 || code == TRANSIT_MULTI_1) ? DS_MULTI : -1;
    const int option = code == TRANSIT_MULTI_1 ? 1 : 0;
    int r = -1;
    if (p->decode_state == DS_IDLE) {
        disp_vout_set_video_data_src(1, 0);
        if (target == DS_MULTI) r = idle_to_multi(p, option);
        else if (target != DS_IDLE) log_printf("plyr_thumb_stm_idle_transit_to(): Cannot do idle to %d", target);
    } else if (p->decode_state == DS_MULTI) {
        if (target == DS_IDLE) multi_to_idle(p), r = 0;
        else if (target != DS_MULTI) log_printf("plyr_thumb_stm_multi_transit_to(): Cannot do multi to %d", target);
    } else {
        log_printf("plyr_thumb_state_transit2(): Detect invalid current state %d", int(p->decode_state));
    }
    // The states move after a successful transition only. Entering multi-scene decode gives
    // STOPPED, not a set-up state: the buffer is created later, by the first page, preload or
    // motion message.
    if (r == 0) {
        p->decode_state = UB(target);
        p->pipe_state = target == DS_MULTI ? PLYR_THM_PS_STOPPED : PLYR_THM_PS_NONE;
    }
    return r;
}

void stop(plyr_thumb_pipe *p)
{
    // With nothing set up there is no buffer to give back, so a repeated stop does nothing. The
    // STOPPED state makes ensure_setup build everything again.
    if (!set_up(p)) return;
    plyr_stop_decode(PLYR_STOP_CLEAR);
    delete_iavobj(p);
    write_state(p, PLYR_THM_PS_STOPPED);
}

// Makes sure the decoder is set up for slot decoding and motion.
void ensure_setup(plyr_thumb_pipe *p)
{
    // The state alone is not enough: plyr_thumb_open reaches SHOWN without creating a buffer when
    // no output is enabled.
    if (set_up(p) && p->iav_obj > 0) return;
    plyr_stop_decode(PLYR_STOP_CLEAR);
    // The result is not looked at here; plyr_thumb_motion checks iav_obj itself before it decodes.
    plyr_thumb_create_iavobj(p);
    plyr_set_vout_video_src(1);
    plyr_set_vout_video_src(0);
    plyr_thumb_setup_multi(p);
    // During an output change the task stays suspended, and vout_changed resumes it afterwards.
    if (p->motion_mode && !p->vout_changed && p->task_created && !p->task_running) {
        rsm_tsk(p->motion_task);
        p->task_running = 1;
    }
    write_state(p, PLYR_THM_PS_OPENING);
}

void flow_handler(UW id, UW param, plyr_thumb_pipe *p)
{
    const UW code = id & ~CODE_ARG_BITS;
    plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
    switch (code) {
    case PLYR_THM_OPEN:
        // plyr_thumb_open takes over the request block and its name block and releases both, so
        // nothing is released here.
        if (param) plyr_thumb_open(p, param);
        break;
    case PLYR_THM_STOP: stop(p); break;
    case PLYR_THM_FRAME_TIME:
        // Kept for the next open request, which uses it up and sets it back to 0.
        if (read_state(p) != PLYR_THM_PS_NONE) p->frame_time_ms = W(param);
        break;
    case PLYR_THM_SHOW_BG:
        if (!set_up(p)) {
            log_printf("[Player] plyr_reset_def_img ==> Change SRC to VDSRC_BG_COLOR");
            VQP_display_cmd(D1_CMD_VIDEO_SRC, 0, 0);
            iav_wait_vcap_2(1, 50);
        }
        break;
    case PLYR_THM_STATUS_SWAP:
        // The DSP's decode state with its nibbles swapped into the caller's byte (the parameter is
        // the byte's address, not a pool block).
        if (param) {
            // 0x2a becomes 0xa2: the shift left gives 0x2a0, the shift right adds 0x02, and the
            // cast to a byte drops the leading 2.
            const UB b = UB(get_dsp_decode_state());
            *reinterpret_cast<UB *>(uintptr_t(param)) = UB(b << 4 | b >> 4);
        }
        break;
    case PLYR_THM_BLEND:
        plyr_thumb_blend_files(p, reinterpret_cast<const plyr_thumb_blend_req *>(uintptr_t(param)));
        release_pool(param);
        break;
    case PLYR_THM_RESCALE:
        plyr_thumb_rescale(p, reinterpret_cast<const plyr_thumb_rescale_req *>(uintptr_t(param)));
        release_pool(param);
        break;
    case PLYR_THM_PRELOAD:
    case PLYR_THM_PRELOAD_2:
    case PLYR_THM_SLICE_PRELOAD: {
        ensure_setup(p);
        const auto *req = reinterpret_cast<const UW *>(uintptr_t(param));
        if (code == PLYR_THM_SLICE_PRELOAD) plyr_thumb_slicing_preload_jpeg_file(p, req);
        else plyr_thumb_preload_file_ext_zq4(p, req, code == PLYR_THM_PRELOAD_2 ? 1 : 0);
        // The request's id and type lists are pool blocks of their own.
        if (req) release_pool(req[1]), release_pool(req[2]);
        // Released after the two lists, because their addresses are read out of this block.
        release_pool(param);
        break;
    }
    // In motion mode 0 plyr_thumb_motion sets the pipe states itself and, while an output change
    // is pending, queues this message again. The other cases have no page to wait for here and go
    // straight to SHOWN.
    case PLYR_THM_MOTION_START:
    case PLYR_THM_REINIT:
        ensure_setup(p);
        // Motion mode 0: this task decodes and shows the queued pages; else the motion task does.
        if (code == PLYR_THM_MOTION_START && p->motion_mode == 0) plyr_thumb_motion(p);
        else write_state(p, PLYR_THM_PS_SHOWN);
        break;
    default:
        log_printf("plyr_thumb_flow_handler(): message 0x%x not built", unsigned(code));
        break;
    }
    plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
}

void thumb_fctl(UW id, UW param, int h)
{
    plyr_thumb_pipe *p = obj(h);
    if (p == nullptr) return;
    if ((id & ~CODE_ARG_BITS) & PLYR_CODE_TRANSIT) {
        plyr_flag_wait(PLYR_FLG_PIPELINE_LOCK);
        const int r = transit2(id, p);
        // Read before the lock is given back, so the message posted below carries the state this
        // transition left. After a failed transition that is the old state; the quiet bit in the
        // parameter suppresses the message.
        const UB state = p->decode_state;
        plyr_flag_set(PLYR_FLG_PIPELINE_LOCK);
        if ((param & TRANSIT_QUIET) == 0 && r != TRANSIT_REFUSED) mw_msgmgr_post(PLYR_THM_MSG_STATE + state, 0, 0);
        return;
    }
    flow_handler(id, param, p);
}

int thumb_func(UW cmd, UW param, int h) { return obj(h) ? state_func(cmd, param, h) : -1; }
int no_status() { return -1; }
// The DeMux manager's messages for the pipe, under the demux lock.
void thumb_demux(UW id, UW param, int h)
{
    plyr_thumb_pipe *p = obj(h);
    if (p == nullptr) return;
    // A lock of its own, apart from the pipeline lock that flow_handler holds while a page is
    // decoded.
    plyr_flag_wait(PLYR_FLG_DEMUX_LOCK);
    plyr_thumb_dmx_handler(id, param, p);
    plyr_flag_set(PLYR_FLG_DEMUX_LOCK);
}

}  // namespace

// Enabling has nothing to do: create leaves the pipe idle, and a transition message through fctl
// brings the decoder up.
const plyr_pipe_ops plyr_thumb_pipe_ops = {
    .create = thumb_create,
    .enable = zero,
    .disable = thumb_disable,
    .set = thumb_set,
    .get = thumb_get,
    .func = thumb_func,
    .status = no_status,
    .fctl = thumb_fctl,
    .demux = thumb_demux,
};
