// The state changes of the photo flow control: the preview set-up with the picture IAV object, the
// way back to idle, the S1 fast-focus preparation and its frame-rate switch, the pre-flash decision,
// the capture set-up that arms the shutter controller, and the return to preview with the quick
// view held on screen; beside them the two picture callback runners.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <dispmw/d1.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <mwsys/resource.h>
#include <mqueue/mqueue.h>

#include "recorder/photo_pipe.h"
#include "recorder/photo_recorder.h"
#include "recorder/photo_stamp.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_movie.h"
#include "recorder/raw_cap.h"
#include "recorder/raw_cap_shot.h"
#include "recorder/rec_shutter.h"
#include "recorder/rec_still_setup.h"
#include "recorder/rec_vpipe.h"
#include "recorder/still_mem.h"
// The IAV headers define some of the recorder's names as macros: after the recorder's.
#include "dsp/boot.h"
#include "dsp/dsp.h"
#include "dsp/dsp_mon.h"
#include "dsp/vdsp.h"
#include "dsp/vin_cfg.h"
#include "dsp/fwld.h"
#include "dsp/iav_status.h"
#include "dsp/iavobj.h"
#include "zq4/dsp_bits.h"

namespace {

constexpr UW DISP_CMD_VIDEO_SOURCE = 0xb700101fu;   // (channel, 1 hold the picture, 2 live video, 9 none)
constexpr UW DISP_CMD_INFO = 0xb700101du;
constexpr UW DISP_CMD_STILL_PREPARE = 0xb7001023u;
constexpr UW DISP_SRC_HOLD = PHOTO_DISP_HOLD, DISP_SRC_LIVE = PHOTO_DISP_LIVE, DISP_SRC_NONE = 9;
constexpr UW IMG_CMD_STILL_CB = 0xc500101au, IMG_CMD_VIDEO_LOOP_ON = 0xc5001007u;
constexpr UW IMG_CMD_AF_START = 0xc500102bu;
constexpr UW IMG_CMD_FLASH_NEEDED = 0xc500105au, IMG_CMD_FLASH_NEEDED_NATURE = 0xc500105bu;
constexpr UW IMG_CMD_FLASH_PLAN = 0xc5001e18u;
constexpr UW IMG_CMD_STILL_MODE_OFF = 0xc5001008u;
constexpr UW IMG_EVT_PREVIEW = 2, IMG_EVT_STILL = 8, IMG_EVT_FOCUS_LOCKED = 0x20, IMG_EVT_APERTURE = 0x40,
             IMG_EVT_S1 = 0x100, IMG_EVT_AF = 4, IMG_EVT_STILL_AE = 0x200;
constexpr UW MON_CMD_STILL = 0xb1001008u;
constexpr UW RES_SET_A = 0xb800100bu, RES_CMD_COMMIT = 0xb8001007u;
constexpr UW SIMG_CMD_LONG_EXPOSURE = 0xb6001067u, SIMG_CMD_CLEAR = 0xb6001435u;
constexpr UW IAV_BUF_PAD = 32;   // what the IAV layer adds to align a bit-stream buffer
constexpr UW PIC_DESC_BYTES = 6144;
constexpr UW PIC_BS_BLOCK = 16u << 10;
constexpr UW PIC_BS_LIMIT = 80740352u, PIC_BS_CUT = 80723968u;
constexpr UW MMGR_INIT_RETRY_MS = 100;
constexpr UW UCODE_STILL = 8;
constexpr UW CAP_PARAM_QV_CH2 = 1u << 0, CAP_PARAM_QV_CH1 = 1u << 1, CAP_PARAM_ROTATE = 1u << 2,
             CAP_PARAM_HOLD = 1u << 5;
constexpr UW CAP_PARAM_NO_DELAY = 1u << 3;

UB vin_type(const photo_instance &in) { return G_recorder.vin_src_type[in.vin & 1]; }
bool raw_source(const photo_instance &in) { return photofctl_raw_source(in); }
INT wait_limit() { return photofctl_wait_limit(); }

void algo(UW cmd, UW a = 0, UW b = 0) { VQP_img_algo_cmd(cmd, a, b); }
int algo_wait(UW evt) { return VQP_img_algo_cmd(IMG_CMD_STILL_START_B, evt, static_cast<UW>(wait_limit())); }

void still_mode_preview(const photo_instance &in) { photofctl_still_mode_preview(in); }

void monitors(UW cmd)
{
    mw_monitor_cmd(cmd, 0, 0);
    mw_monitor_cmd(cmd, 1, 0);
}

UB qv_channels(const photo_instance &in) { return photofctl_qv_channels(in); }
void video_source(UB channels, UW state) { photofctl_video_source(channels, state); }
void sensor_window_back() { photofctl_sensor_window_back(); }

// The frame-rate change request (recorder command 0xba001e24) for a sensor mode.
int switch_fps(const photo_instance &in, UH mode, const char *what)
{
    SYSTIM t{};
    get_tim(&t);
    log_printf("%d switch to %s(%dfps)", static_cast<int>(t.ltime), what, static_cast<int>(mode));
    UW req[8] = {in.vin, mode, 0, static_cast<UW>(in.sp.main_w) | (static_cast<UW>(in.sp.main_h) << 16), 1, 0, 0, 0};
    const int r = mw_photo_cmd(REC_CMD_SENSOR_MODE_CHANGE, in.index, static_cast<UW>(reinterpret_cast<uintptr_t>(req)));
    log_printf("%d polling dsp", static_cast<int>(t.ltime));
    if (polling_dsp_enc_op_mode(1) != 0)
        log_printf("%d polling dsp mode fail", static_cast<int>(t.ltime));
    get_tim(&t);
    log_printf("%d ~switch to %d %d", static_cast<int>(t.ltime), get_dsp_operation_mode(), static_cast<int>(get_dsp_encode_op_mode()));
    iav_wait_vcap(1, 500);
    return r;
}

// The 3A statistics before S1: one frame between tries, a line every fifth failure; bounded.
bool wait_3a_stat(const photo_instance &)
{
    const INT limit = wait_limit();
    SYSTIM t0{}, t{};
    get_tim(&t0);
    for (UW fails = 1;; fails++) {
        UW a = 0, b = 0;
        if (photofctl_dsp()->aaa_stat(&a, &b) >= 0)
            return true;
        if (fails % 5 == 0)
            log_printf("[PH] 3A stat not ready before S1");
        get_tim(&t);
        if (static_cast<INT>(t.ltime - t0.ltime) >= limit)
            break;
        if (iav_wait_vcap(1, 100) != 0)
            dly_tsk(100);
    }
    log_printf("[PH] 3A stat not ready within %d ms, capture aborted", static_cast<int>(limit));
    return false;
}

// Aborts a capture step that a device never answered: the notice, a stop request, back to preview.
void abort_step(photo_instance &in)
{
    mw_msgmgr_post(HMSG_UNSAVED_OVER, 0, 0);
    in.cap.stop_state = PHOTO_STOP_REQUESTED;
}

// The mux manager's still stream of the capture, tried every 100 ms; bounded.
bool mmgr_init(photo_instance &in)
{
    mmgr_image_cfg cfg = in.mux_cfg;
    cfg.iav = static_cast<UW>(in.pic_iav);
    const bool rot = in.sp.cap_param_flags & CAP_PARAM_ROTATE;
    cfg.main_w = rot ? in.still.main_h : in.still.main_w;
    cfg.main_h = rot ? in.still.main_w : in.still.main_h;
    cfg.thumb_w = rot ? in.still.thm_h : in.still.thm_w;
    cfg.thumb_h = rot ? in.still.thm_w : in.still.thm_h;
    cfg.scr_w = rot ? in.still.scr_h : in.still.scr_w;
    cfg.scr_h = rot ? in.still.scr_w : in.still.scr_h;
    if (!cfg.fmt_id)
        cfg.fmt_id = in.file_format;
    if (!cfg.stream_type)
        cfg.stream_type = in.file_stream;
    if (!cfg.tag[0])
        memcpy(cfg.tag, in.file_tag, sizeof cfg.tag);
    cfg.flags |= MMGR_IMG_ONE_STILL;   // one stream per JPEG, closed once it is written
    in.mux_cfg = cfg;   // the capture's further pictures take the same
    const INT limit = wait_limit();
    for (UW fails = 1;; fails++) {
        in.mux = photo_mux_create_stream(in.index, &cfg);
        if (in.mux) {
            in.mux_made = 1, in.mux_jpegs = 0;
            log_printf("[PH_FCL] mmgr init photo success");
            return true;
        }
        if (fails % 5 == 0)
            log_printf_module(REC_PRINT_MODULE, 1, COLOR_RED, "[PH_FCL] Create mmgr context fail");
        if (static_cast<INT>(fails * MMGR_INIT_RETRY_MS) >= limit)
            break;
        dly_tsk(MMGR_INIT_RETRY_MS);
    }
    log_printf("[PH_FCL] mmgr context not made within %d ms, capture aborted", static_cast<int>(limit));
    return false;
}

}  // namespace

bool photofctl_mmgr_init(photo_instance &in) { return mmgr_init(in); }

// The JPEGs are counted here rather than by the per-phase YUV-to-JPEG count: a phase restart
// clears that count, and a later phase's JPEG would then take a stream already written (or none).
void photofctl_mux_for_jpeg(photo_instance &in)
{
    if (!in.mux)
        return;
    if (in.mux_jpegs++ < in.mux_made)
        return;
    mmgr_stream *s = photo_mux_create_stream(in.index, &in.mux_cfg);
    if (!s) {
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_RED, "[PH_FCL] Create mmgr context fail");
        return;
    }
    in.mux = s;
    in.mux_made++;
}

void photofctl_mux_close(photo_instance &in)
{
    if (!in.mux_made)
        return;
    const UW issued = in.mux_jpegs;
    const UW without = in.mux_made > issued ? in.mux_made - issued : 0;
    const UW t0 = rec_now_ms();
    while (photo_mux_streams() > without && static_cast<INT>(rec_now_ms() - t0) < wait_limit())
        dly_tsk(5);
    const UW left = photo_mux_streams();
    if (left > 0) {
        log_printf("[PH_FCL] %u photo mux stream(s) without a JPEG stopped", static_cast<unsigned>(left));
        mw_mmgr_cmd(MMGR_MSG_STILL_STOP);
    }
    in.mux = nullptr;
    in.mux_made = in.mux_jpegs = 0;
}

namespace {

bool writes_files(const photo_instance &in)
{
    const UW m = in.cap_mode;
    if ((m == 101 || m == 106) && in.cap.single_stage)
        return false;
    if ((in.cap_flags & PHOTO_CAP_RAW_FLOW) && (m == 104 || m == 110 || (m >= 120 && m <= 126)))
        return false;
    return true;
}

// The sensor mode a still left for its own, taken back when the capture window is given back.
struct still_mode_back {
    UW mode, channel;
};
still_mode_back mode_back;

// The capture's still sensor mode: the one the recorder's mode-change callback (the application's
// mode entry for the still, 0xba001119) answers in its out word, else the context's; none (0) keeps
// the mode that runs. A still mode other than the running one is noted to be taken back.
void still_sensor_mode(photo_instance &in)
{
    const UW ch = in.vin & 1;
    W mode = in.still_mode;
    if (rec_still_cb cb = G_recorder.still_cb[1]) {
        UW out = 0;
        cb(static_cast<UW>(reinterpret_cast<uintptr_t>(&out)), ch);
        if (out && static_cast<W>(out) != mode) {
            log_printf("[PH_ST_OB] Still mode change %d->%d", static_cast<int>(mode), static_cast<int>(out));
            mode = static_cast<W>(out);
        }
    }
    in.still_mode = static_cast<UH>(mode);
    rec_vin_info vin{};
    if (mode > 0 && rec_vin_info_read(ch, &vin) == 0 && vin.mode != static_cast<UW>(mode))
        mode_back = {vin.mode, ch};
}

// The capture whose exposures the shutter controller runs (its callback record names no pipe).
UW shot_index;

// The shot callbacks' capture flags: the request's, with the following-shot bit of a further one.
UW shot_flags(const rec_sh_cb_rec &r, bool following)
{
    return (r.capture_flags & ~RAW_CAP_F_FOLLOWING) | (following ? RAW_CAP_F_FOLLOWING : 0);
}

// A shot that could not be taken ends the capture with the pictures it has: no further exposure,
// the notice, and the capture wound up back to preview (it would otherwise wait for a raw that
// never comes).
void shots_over(photo_instance &in)
{
    zelv_shutter_cntl_force_stop(1);
    mw_msgmgr_post(HMSG_UNSAVED_OVER, 0, 0);
    in.cap.stop_state = PHOTO_STOP_REQUESTED;
    photofctl_queue_end(in);
}

// The shutter controller's first and next callbacks: the shot callbacks the application stored
// (0xba0010ba, 0xba001066, 0xba00112d) with the controller's words: the capture flags, the capture
// mode as the scene, the picture count so far, the sensor-side options and the word of the picture
// flags and sensor channel. The first shot gets the capture's still sensor mode (the shot changes
// the sensor to it); without one, and for the further shots, the still mode raw capture keeps.
int first_exposure(rec_sh_cb_rec *r)
{
    photo_instance *in = photo_inst(shot_index);
    if (!in || !r)
        return -1;
    const auto shot = reinterpret_cast<raw_cap_shot_fn>(static_cast<uintptr_t>(photo_stored(in->index, REC_CMD_CB_FIRST_SHOT)));
    if (!shot) {
        // No shot callback: the DSP's still capture takes the preview's exposure.
        UW req[3] = {};
        return photofctl_still_start(in, req);
    }
    const W still = in->still_mode ? static_cast<W>(in->still_mode) : -1;
    const int res = shot(shot_flags(*r, false), r->parameter, r->captured, r->value, r->pic_flags_channel, still, nullptr);
    if (res < 0) {
        log_printf("[PH_FCL] first shot failed (%d)", res);
        shots_over(*in);
    } else if (in->dsp_still_wanted) {
        // A shot that never asked for the still start: the capture is started after it.
        UW req[3] = {};
        photofctl_still_start(in, req);
    }
    return res;
}

int next_exposure(rec_sh_cb_rec *r)
{
    photo_instance *in = photo_inst(shot_index);
    if (!in || !r)
        return -1;
    const auto shot = reinterpret_cast<raw_cap_shot_fn>(static_cast<uintptr_t>(photo_stored(in->index, REC_CMD_CB_FOLLOWING_SHOT)));
    if (!shot)
        return 0;   // the DSP's capture session takes the further raws by itself
    // The sensor is set up for this picture from the AE information of the one before.
    const auto cfg = reinterpret_cast<int (*)(UW, UW)>(static_cast<uintptr_t>(photo_stored(in->index, REC_CMD_CB_FOLLOWING_CFG)));
    if (cfg && r->captured > 0)
        cfg(r->captured - 1, 0);
    const int res = shot(shot_flags(*r, true), r->parameter, r->captured, r->value, r->pic_flags_channel, -1, nullptr);
    if (res < 0) {
        log_printf("[PH_FCL] following shot %u failed (%d)", static_cast<unsigned>(r->captured), res);
        shots_over(*in);
    }
    return res;
}

// The shutter controller armed for the first shot.
void arm_shutter(photo_instance &in, UW options)
{
    rec_sh_request sh{};
    sh.first_cb = first_exposure;
    sh.next_cb = next_exposure;
    shot_index = in.index;
    sh.target = in.cap.remaining;
    sh.kind = in.cap.remaining > 1 ? REC_SH_KIND_DUAL : REC_SH_KIND_SINGLE;
    sh.capture_flags = in.cap_flags;
    sh.parameter = in.cap_mode;
    sh.value = options;
    sh.first_expo_ms = rec_now_ms();
    sh.pipe = static_cast<UB>(in.index);
    sh.reply_queue = static_cast<UW>(G_recorder.stm_queue);
    rec_sh_clear_expo_times();
    if (zelv_shutter_cntl_set(&sh) != 0)
        log_printf("[PH_FCL] shutter controller not set");
    if ((in.cap_flags & PHOTO_CAP_BIT17) || (options & 2)) {
        zelv_shutter_cntl_force_stop(0);
        zelv_shutter_cntl_enable(1);
    }
}

// The end mark an earlier capture's session left in the picture object goes, so that the next
// still's pictures are the first the streams find.
void drop_end_marks(const photo_instance &in)
{
    if (in.pic_iav <= 0)
        return;
    const UW obj = static_cast<UW>(in.pic_iav);
    for (int n = check_avail_desc_info(obj); n > 0; n--) {
        bits_info_t d{};
        // (The peek answers the descriptor's address, -1 when there is none.)
        if (iavobj_peek_frame_desc(obj, 1, &d) == -1 || d.pic_size != BI_SIZE_EOS || iavobj_remove_frame(obj) != 0)
            break;
    }
}

// A raw callback enabled on the pipe (a calibration's raw hook) reads the raws themselves: the
// capture names a buffer of the DSP's work memory for them (pitch x height of the running input
// for each raw), so the picture record points at the written frames. Without one the DSP keeps
// the raws to itself.
// The capture's raw geometry follows the buffer, so each picture's record names its raw there; a
// later capture without a raw callback forgets it again.
UW named_raw[PHOTO_MAX_INSTANCES];

UW raw_buffer_for(photo_instance &in, UW count)
{
    UW &named = named_raw[in.index < PHOTO_MAX_INSTANCES ? in.index : 0];
    if (!rec_postproc_any(in.postproc, POSTPROC_RAW)) {
        if (named && in.sp.raw_base == named)
            in.sp.raw_base = in.sp.raw_size = in.sp.raw_pitch = 0, in.sp.raw_w = in.sp.raw_h = 0;
        named = 0;
        return 0;
    }
    rec_postproc_raw_buf b{};
    if (rec_postproc_raw_buffer(G_recorder.vin_source, count, &b) != 0) {
        log_printf("[PH_FCL] no raw buffer for the raw callbacks");
        return 0;
    }
    const UW addr = b.base;
    photo_still_params &p = in.sp;
    p.raw_base = addr;
    p.raw_pitch = b.pitch;
    p.raw_size = b.size;
    p.raw_w = b.width, p.raw_h = b.height;
    if (in.cap.raw_slots < count)
        in.cap.raw_slots = static_cast<UB>(count < 32 ? count : 32);
    named = addr;
    return addr;
}

// The DSP's side of the capture: the picture object's notices go to the recorder (YUV, JPEG, the
// session's end) and its raws to the shutter controller, which hands them on; then the image
// library's still set-up starts the capture on the DSP.
int still_dsp_setup(photo_instance &in)
{
    if (in.pic_iav <= 0)
        return -1;
    const UW obj = static_cast<UW>(in.pic_iav);
    // No run-out limit (0): the queue only takes the notices.
    iavobj_set_mem_runout(static_cast<H>(G_recorder.stm_queue), obj, TYPE_DESC_BUF_NUM, 0);
    iavobj_set_ext_mailbox(static_cast<H>(G_rec_shutter_cntl.queue_id), 1, obj);
    if (G_mmgr_queue_id > 0)
        iavobj_set_frame_thresh(static_cast<H>(G_mmgr_queue_id), obj, 1);
    const av_still_settings &st = in.still;
    rec_still_setup_req r{};
    r.pic_obj = obj;
    r.count = in.cap.remaining ? in.cap.remaining : 1;
    r.main_w = st.main_w, r.main_h = st.main_h;
    r.scr_w = st.scr_w, r.scr_h = st.scr_h, r.scr_act_w = st.scr_act_w, r.scr_act_h = st.scr_act_h;
    r.thm_w = st.thm_w, r.thm_h = st.thm_h, r.thm_act_w = st.thm_act_w, r.thm_act_h = st.thm_act_h;
    r.raw_status = rawcap_mon_status_addr();
    r.raw_buf = raw_buffer_for(in, r.count);
    r.iso_mode = st.pp_kind;
    // The size control chooses the main picture's quality now, from the picture about to be taken.
    const auto brc = reinterpret_cast<rec_jpeg_brc_fn>(static_cast<uintptr_t>(photo_stored(in.index, REC_CMD_JPEG_BRC_CB)));
    rec_still_brc_apply(in.still, brc, in.cap_mode, "[PH_FCL]");
    const int rv = rec_still_cap_setup(&r);
    if (rv < 0)
        log_printf("[PH_FCL] still capture set-up failed (%d)", rv);
    return rv < 0 ? rv : 0;
}

}  // namespace

int photofctl_still_start(photo_instance *in, UW *req)
{
    if (!in || !req)
        return -1;
    req[2] = 0;   // no extra frame is asked for
    // One DSP still capture per capture: its session takes all the capture's raws, so a further
    // shot's start (or another recorder's) starts nothing more.
    if (!in->dsp_still_wanted)
        return 0;
    in->dsp_still_wanted = 0;
    return still_dsp_setup(*in);
}

int photofctl_sequence_start(photo_instance *in)
{
    if (!in)
        return -1;
    // The DSP's still capture starts from the sequence's first exposure: when the shot asks for it
    // (the still start 0xba001077), after the shot has set the sensor for the still.
    in->dsp_still_wanted = photofctl_dsp() == photofctl_iav_ops() ? 1 : 0;
    return photofctl_dsp()->capture_start() == 0 ? 0 : -1;
}

INT photofctl_wait_limit(void)
{
    const INT t = G_recorder.stm_wait_timeout;
    return t < 0 ? PHOTO_STUCK_MS : t;
}

bool photofctl_raw_source(const photo_instance &in) { return G_recorder.vin_src_type[in.vin & 1] >= 2; }

void photofctl_still_mode_preview(const photo_instance &in)
{
    if (!photofctl_raw_source(in))
        return;
    VQP_img_algo_cmd(IMG_CMD_STOP_VIDEO_LOOP, 2, 0);
    VQP_img_algo_cmd(IMG_CMD_STILL_START, 2, 0);
}

UB photofctl_qv_channels(const photo_instance &in)
{
    UB m = 0;
    if (in.sp.cap_param_flags & CAP_PARAM_QV_CH1)
        m |= 1;
    if (in.sp.cap_param_flags & CAP_PARAM_QV_CH2)
        m |= 2;
    return m;
}

void photofctl_video_source(UB channels, UW state)
{
    for (UW ch = 0; ch < 2; ch++)
        if (channels & (1u << ch))
            VQP_display_cmd(DISP_CMD_VIDEO_SOURCE, ch, state);
}

void photofctl_sensor_window_back(void)
{
    VQP_sensor_img_cmd(SIMG_CMD_VIN_MODE, 0, 0);
    VQP_sensor_img_cmd(SIMG_CMD_CAPTURE_WINDOW, 0, 0);
    // A still taken in its own sensor mode: the sensor goes back to the preview's mode once.
    if (!mode_back.mode)
        return;
    const still_mode_back b = mode_back;
    mode_back = still_mode_back{};
    log_printf("[PH_FCL] sensor back to the preview mode %u", static_cast<unsigned>(b.mode));
    VQP_img_algo_cmd(IMG_CMD_NEW_VIN_MODE, b.mode, b.channel);
    if (VQP_sensor_img_cmd(SIMG_SET_SENSOR_MODE, b.mode, b.channel) != 0)
        log_printf("[PH_FCL] sensor mode %u refused", static_cast<unsigned>(b.mode));
    set_iav_vin_config();
}

void photofctl_msh_close(const photo_instance &in)
{
    if (!(in.cap_flags & PHOTO_CAP_MSHUTTER))
        return;
    raw_cap_msh_status st{};
    if (raw_cap_lens_msh_status(&st) < 0 || st.state == MSH_STATE_READY)
        return;
    if (raw_cap_lens_msh_move(MSH_MOVE_CLOSE) < 0)
        return;
    for (UW polls = 0; raw_cap_lens_msh_status(&st) == 0 && st.state != MSH_STATE_READY; polls++) {
        if (polls == REC_SH_MSH_WAIT_POLLS) {
            log_printf("[PH_FCL] M_sh(%d) not closed within %u ms", static_cast<int>(st.state), static_cast<unsigned>(polls));
            return;
        }
        log_printf("M_sh(%d) not ready wait 1ms more!!", static_cast<int>(st.state));
        dly_tsk(1);
    }
}

UW photofctl_pic_bs_size(UW largest)
{
    UW s = largest & ~(PIC_BS_BLOCK - 1);
    if (s > PIC_BS_LIMIT)
        s = PIC_BS_CUT;
    return s;
}

int photofctl_capture_start(void)
{
    if (G_rec_shutter_cntl.queue_id <= 0) {
        log_printf("[PH_FCL] no shutter controller to start the capture");
        return -1;
    }
    return mq_snd_msg(G_rec_shutter_cntl.queue_id, REC_SH_MSG_CAPTURE_START, 0, 0) == 0 ? 0 : -1;
}

int photofctl_idle_to_preview(photo_instance &in)
{
    in.disp_video = 0;
    for (UW ch = 0; ch < 2; ch++)
        if (VQP_display_cmd(DISP_CMD_VIDEO_LAYER_ON, ch, DISP_VIDEO_QUERY) > 0 && VQP_display_cmd(DISP_CMD_VIDEO_LAYER_OFF, ch, 0) > 0)
            in.disp_video |= static_cast<UB>(1u << ch);
    VQP_display_cmd(DISP_CMD_VIDEO_SOURCE, 0, DISP_SRC_LIVE);
    if (vin_type(in) == 1) {
        log_printf("No process YUV source in photo pipe ");
        return 0;
    }
    rec_capture_cfg cfg;
    rec_capture_cfg_default(&cfg);
    if (in.still.main_w && in.still.main_h) {
        cfg.main_w = in.still.main_w;
        cfg.main_h = in.still.main_h;
    }
    dsp_setup_def_cmd_buf(1);
    rec_setup_video_pipeline(0, &cfg);
    dsp_setup_def_cmd_buf(0);
    video_source(in.disp_video, DISP_SRC_LIVE);
    mw_resource_func(RES_CMD_ACQUIRE, RES_SET_A, static_cast<UW>(-1));
    mw_resource_func(RES_CMD_COMMIT, 0, 0);
    mw_resource_func(RES_CMD_RELEASE, RES_SET_A, 0);
    mw_monitor_cmd(MON_CMD_STILL, 0, 0);
    algo(IMG_CMD_STILL_CB);
    if (raw_source(in)) {
        still_mode_preview(in);
        algo_wait(IMG_EVT_PREVIEW);
    }
    algo(IMG_CMD_VIDEO_LOOP_ON);
    monitors(MON_CMD_START);
    if (in.pic_iav > 0) {
        log_printf("PHREC: BS=%d  DS=%d from G_rec", static_cast<int>(in.pic_bs_size), static_cast<int>(in.pic_desc_size));
    } else {
        // The largest free block of the bit-stream pool, less the IAV layer's alignment pad.
        T_RMPL r{};
        const UW largest = ref_mpl(mpl_get_id(MPL_IDX_BITS_FIFO), &r) == E_OK ? static_cast<UW>(r.fblksz) : 0;
        in.pic_bs_size = photofctl_pic_bs_size(largest > IAV_BUF_PAD ? largest - IAV_BUF_PAD : 0);
        in.pic_desc_size = PIC_DESC_BYTES;
        const int id = iavobj_create(in.pic_bs_size, in.pic_desc_size);
        log_printf("PHREC: BS=%d DS=%d", static_cast<int>(in.pic_bs_size), static_cast<int>(in.pic_desc_size));
        if (id <= 0) {
            log_printf("[PH_FCL] picture object not made");
            return -1;
        }
        in.pic_iav = id;
        set_iavobj_mode(PIC_ENCODE_ID, static_cast<UW>(id));
    }
    if (G_mmgr_queue_id > 0)
        iavobj_set_ext_mailbox(static_cast<H>(G_mmgr_queue_id), 1, static_cast<UW>(in.pic_iav));
    return 0;
}

int photofctl_preview_to_idle(photo_instance &in)
{
    if (in.pic_iav > 0) {
        iavobj_delete(static_cast<UW>(in.pic_iav));
        in.pic_iav = -1;
    }
    VQP_display_cmd(DISP_CMD_VIDEO_SOURCE, 0, DISP_SRC_NONE);
    monitors(MON_CMD_STOP);
    if (raw_source(in)) {
        algo(IMG_CMD_STOP_VIDEO_LOOP, 1);
        algo(IMG_CMD_STILL_START, 0);
        algo_wait(1);
    }
    algo(IMG_CMD_STILL_MODE_OFF, 0);
    UB zero[28] = {};   // the layer reads a whole seven-word window record, as the movie's clear sends
    VQP_sensor_img_cmd(SIMG_CMD_CLEAR, static_cast<UW>(reinterpret_cast<uintptr_t>(zero)), 0);
    mw_resource_func(RES_CMD_RELEASE, RES_PREVIEW, 0);
    return 0;
}

int photofctl_restore_fps(photo_instance &in)
{
    if (!in.ffocus_mode || in.keep_fps)
        return 0;
    log_printf("%d switch to original fps, vin_src_format(%d)", static_cast<int>(rec_now_ms()), static_cast<int>(in.still_mode));
    const int r = switch_fps(in, in.still_mode, "original");
    log_printf("%d polling dsp ret(%d)", static_cast<int>(rec_now_ms()), r);
    return 0;
}

int photofctl_preview_to_ffocus(photo_instance &in)
{
    const UB t = vin_type(in);
    if (t < 2) {
        log_printf("Invalid vin src(%d)", static_cast<int>(t));
        return 0;
    }
    algo(IMG_CMD_STOP_VIDEO_LOOP, 4);
    algo(IMG_CMD_STOP_VIDEO_LOOP, 0x20);
    algo(IMG_CMD_STOP_VIDEO_LOOP, 0x100);
    if (!wait_3a_stat(in)) {
        abort_step(in);
        return -1;
    }
    algo(IMG_CMD_STILL_START, 6, (in.cap_flags & PHOTO_CAP_MULTI) ? 8 : 0);
    algo_wait(IMG_EVT_S1);
    if (in.ffocus_mode)
        switch_fps(in, in.ffocus_mode, "FFocus");
    algo(IMG_CMD_AF_START);
    algo_wait(IMG_EVT_AF);
    in.cap.progress |= 0x20;
    return 0;
}

int photofctl_preview_to_capture(UW flags, photo_instance &in)
{
    if (flags & PHOTO_REQ_S1) {
        if (photofctl_preview_to_ffocus(in) != 0)
            return -1;
        if (raw_source(in) && algo_wait(IMG_EVT_FOCUS_LOCKED) == 0)
            log_printf("Rcv focus locked");
        mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + STM_FLOCK, 0, 0);
    } else if (!(flags & PHOTO_REQ_S2)) {
        return -1;
    }
    return photofctl_to_preflash(flags, in);
}

int photofctl_to_preflash(UW flags, photo_instance &in)
{
    const bool nature_first = in.cap_mode == 110 && !(in.cap.progress & 0x20);
    const UB t = vin_type(in);
    if (t < 2) {
        log_printf("Invalid vin src(%d)", static_cast<int>(t));
        return 0;
    }
    if (!(in.cap_flags & PHOTO_CAP_RAW_FLOW) && (!in.still.main_w || !in.still.main_h)) {
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_RED, "[PH]: snapshot is invalid, please check encode size info");
        still_mode_preview(in);
        mw_msgmgr_post(HMSG_SNAPSHOT_INVALID, 0, 0);
        return -1;
    }
    if (flags & PHOTO_REQ_S2)
        in.cap.progress |= 0x20;
    algo(IMG_CMD_STOP_VIDEO_LOOP, 8);
    if (VQP_img_algo_cmd(nature_first ? IMG_CMD_FLASH_NEEDED_NATURE : IMG_CMD_FLASH_NEEDED, 0, 0) <= 0)
        return photofctl_to_capture(in);
    algo(IMG_CMD_STOP_VIDEO_LOOP, 0x40);
    algo(IMG_CMD_STILL_START, 8, in.cap_flags & 0xffff);
    if (in.preflash_mode && in.preflash_mode != in.ffocus_mode)
        switch_fps(in, in.preflash_mode, "FPflash");
    else
        log_printf(" Already in Fast Preflash fps(%d)", static_cast<int>(in.preflash_mode));
    mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + STM_PREFLASH, 0, 0);
    algo(IMG_CMD_FLASH_PLAN);
    algo_wait(IMG_EVT_APERTURE);
    return photofctl_to_capture(in);
}

int photofctl_to_capture(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    // The encoder idle first: polled every 2 ms, within the bound.
    const INT limit = wait_limit();
    for (INT waited = 0; photofctl_dsp()->encode_state() != 0; waited += 2) {
        if (waited >= limit) {
            log_printf("[PH_FCL] encoder not idle within %d ms", static_cast<int>(limit));
            abort_step(in);
            return -1;
        }
        dly_tsk(2);
    }
    if (mw_resource_func(RES_CMD_ACQUIRE, RES_STILL, static_cast<UW>(G_recorder.stm_wait_timeout)) < 0)
        log_printf("REC_state: Can't get resource to do still capture");
    monitors(MON_CMD_STOP);
    fwld_wait_mode_ucode(UCODE_STILL);
    VQP_display_cmd(DISP_CMD_STILL_PREPARE, 1, 0);
    const UW pics = (in.cap_flags & PHOTO_CAP_MULTI) && in.pic_count ? in.pic_count : 1;
    if (in.pic_iav > 0)
        iavobj_set_pic_encode_mode(static_cast<UW>(in.pic_iav));
    if ((c.cont_mode & PHOTO_CONT_PRECISE) == 1 && (c.cont_mode & PHOTO_CONT_SET_UP))
        in.restart = 1;
    else
        c.cont_mode |= PHOTO_CONT_SET_UP;
    const bool nature_second = in.cap_mode == 110 && (c.progress & 0x20) && c.expo_count;
    in.mux = nullptr;
    in.mux_made = in.mux_jpegs = 0;
    drop_end_marks(in);
    if (writes_files(in) && !mmgr_init(in)) {
        abort_step(in);
        return -1;
    }
    algo(IMG_CMD_FLASH_NEEDED);
    if (raw_source(in))
        still_sensor_mode(in);
    if (raw_source(in)) {
        algo(IMG_CMD_STILL_START, 1, (in.cap_mode << 16) | (in.cap_flags & 0xffff));
        algo_wait(IMG_EVT_STILL);
        // The still exposure is measured on the still mode's first frame; the shots read it.
        if (algo_wait(IMG_EVT_STILL_AE) != 0)
            log_printf("[PH_FCL] still exposure not measured within %d ms", static_cast<int>(wait_limit()));
        VQP_sensor_img_cmd(SIMG_CMD_LONG_EXPOSURE, 0, 0);
    }
    // The progress record of a new capture; the slot counts and the callbacks stay.
    c.stop_state = PHOTO_STOP_RUNNING;
    c.stop_marker = 0;
    c.dsp_job_slots = 1, c.dsp_job_mask = 0;
    c.jpeg_slots = 1, c.jpeg_mask = 0;
    c.raw_mask = c.yuv_mask = 0;
    if (!c.raw_slots)
        c.raw_slots = 1;
    if (!c.yuv_slots)
        c.yuv_slots = 1;
    c.sel_ctl = 0, c.queue_len = 0, c.phase_index = 0, c.hdr_frames = 0, c.pending = 0;
    c.phase_count = photofctl_phase_count(in.cap_mode, in.pic_count);
    c.stripe = 0x10;
    photofctl_mf_search_setup(in);
    c.r2r_requests = c.r2r_passes = 0, c.parked = c.resent = 0;
    c.de_stage = 0, c.de_last_type = 0;
    c.cur_pic = static_cast<UW>(-1);
    c.sel_mask = 0xffffffffu;
    c.qv_count = 0;
    if (!nature_second) {
        c.expo_count = c.raw_count = c.yuv_count = c.jpeg_count = 0;
        c.raw2yuv_issued = c.yuv2jpeg_issued = 0;
        c.isp_count = 0;
    }
    c.remaining = (in.cap_flags & PHOTO_CAP_RAW_FLOW) ? (in.sp.frame_count ? in.sp.frame_count : 1) : pics;
    const bool big = UW(in.still.main_w) * in.still.main_h > 640u * 480u;
    const UW options = (!(in.cap_flags & PHOTO_CAP_MSHUTTER) && big && in.cap_mode < 100 ? 1u : 0u) |
                       ((in.cap_flags & PHOTO_CAP_MSHUTTER) && big ? 2u : 0u);
    if (nature_second) {
        rec_sh_request sh{};
        zelv_shutter_cntl_get(&sh);
        sh.target = 1;
        zelv_shutter_cntl_set(&sh);
        zelv_shutter_cntl_freeze(0);
    } else {
        // The shutter controller runs from the first capture on; it hands the raws to this queue.
        if (G_rec_shutter_cntl.queue_id <= 0 && rec_sh_init() <= 0) {
            log_printf("[PH_FCL] no shutter controller");
            abort_step(in);
            return -1;
        }
        rec_sh_set_still_queue(G_recorder.stm_queue);
        arm_shutter(in, options);
    }
    c.run_flags = static_cast<UB>((c.run_flags & ~0x0eu) | PHOTO_RUN_ACTIVE);
    c.end_queued = 0;
    in.busy_mark = 1;
    photo_snapshot_busy(in.index, 1);
    if (photofctl_sequence_start(&in) != 0)
        log_printf("[PH_FCL] capture start refused");
    in.restart = 0;
    c.progress &= static_cast<UB>(~0x06u);
    return 0;
}

int photofctl_to_preview(UW flags, photo_instance &in)
{
    photofctl_cap &c = in.cap;
    const UB qv = qv_channels(in) & in.disp_video;
    in.rec_stm_state = STM_FILE_FLUSH;
    still_mode_preview(in);
    // The quick-view hold: what remains of its delay since the quick view began.
    UW remain = 0;
    if (!qv && in.qv_delay_ms) {
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_RED, "[PH_FCL] QUICKVIEW delay (%dms) should be 0", static_cast<int>(in.qv_delay_ms));
    } else if (qv && !(in.sp.cap_param_flags & CAP_PARAM_NO_DELAY)) {
        const UW spent = rec_now_ms() - c.qv_start_ms;
        remain = spent < in.qv_delay_ms ? in.qv_delay_ms - spent : 0;
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_RED, "[PH_FCL] QUICKVIEW REMAINS, %ums", static_cast<unsigned>(remain));
    }
    const bool keep = (qv == 1 || qv == 2) && !(in.sp.cap_param_flags & CAP_PARAM_HOLD) && remain;
    if (keep) {
        d1_chan info{};   // the display writes its whole channel record
        VQP_display_cmd(DISP_CMD_INFO, qv == 1 ? 0 : 1, static_cast<UW>(reinterpret_cast<uintptr_t>(&info)));
        video_source(qv, DISP_SRC_HOLD);
    } else if (qv) {
        // The quick view shows until its picture is up (event bit 0x80) or its time is spent.
        clr_flg(in.flag_id, ~PHOTO_EVT_QUICKVIEW);
        FLGPTN got = 0;
        if (twai_flg(in.flag_id, PHOTO_EVT_QUICKVIEW, TWF_ORW, &got, wait_limit()) != E_OK)
            log_printf("[PH_FCL] quick view not shown within %d ms", static_cast<int>(wait_limit()));
        for (UW waited = 0; waited < remain; waited += 2)
            dly_tsk(2);
        mw_msgmgr_post(HMSG_PHOTO_QUICKVIEW_COMPLETE, 0, 0);
    }
    photofctl_msh_close(in);
    if (c.run_flags & PHOTO_RUN_ACTIVE) {
        sensor_window_back();
        algo(IMG_CMD_VIN_CHANGED);
    }
    zelv_shutter_cntl_enable(0);
    const UW timer[5] = {3, 1, 1, 1, 1};
    if (photofctl_dsp()->timer_mode(timer) != 0)
        log_printf("[PH_FCL] timer mode refused");
    iav_wait_vcap(2, 1000);
    still_mode_preview(in);
    in.rec_stm_state = STM_PREVIEW;
    if (!(flags & PHOTO_REQ_QUIET))
        mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + STM_PREVIEW, 0, 0);
    if (keep) {
        for (UW waited = 0; waited < remain; waited += 2)
            dly_tsk(2);
        mw_msgmgr_post(HMSG_PHOTO_QUICKVIEW_COMPLETE, 0, 0);
    }
    video_source(in.disp_video, DISP_SRC_LIVE);
    iav_wait_vcap(4, 500);
    photofctl_mux_close(in);
    mw_resource_func(RES_CMD_RELEASE, RES_STILL, 0);
    monitors(MON_CMD_START);
    in.busy_mark = 0;
    photo_snapshot_busy(in.index, 0);
    c.progress &= static_cast<UB>(~0x20u);
    return 0;
}

// ---- picture callbacks -------------------------------------------------------------------------------

int photofctl_concurrent_proc_to_raw_proc(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    int r = 0;
    if (c.raw_proc_mode == 1) {
        log_printf("%X [%d] %dx%d %d", static_cast<unsigned>(c.cur_pic < 32 ? c.pic_table[c.cur_pic] : 0),
                   static_cast<int>(c.cur_pic), static_cast<int>(c.pic_pitch), static_cast<int>(c.pic_w), static_cast<int>(c.pic_h));
        // A raw function's refusal is its own: the picture goes on to raw-to-YUV all the same.
        r = photofctl_run_callbacks(in, POSTPROC_RAW);
        if (r != 0)
            log_printf("[PH_FCL] raw function of picture %d answered %d", static_cast<int>(c.cur_pic), r);
    }
    return 0;
}

int photofctl_raw_proc_to_yuv_proc(photo_instance &in)
{
    photofctl_cap &c = in.cap;
    int r = 0;
    photo_stamp_blend();   // the stamp lines over the picture's JPEGs
    if (c.yuv_proc_mode == 1 && in.cap_mode != 9)
        r = photofctl_run_callbacks(in, POSTPROC_YUV);
    const UW m = in.cap_mode;
    if (m > 99)
        return r;
    bool reset = m == 3 || m == 5 || m == 8 || (m == 4 && c.fourth_count == 1) ||
                 ((in.cap_flags & PHOTO_CAP_RAW_FLOW) && m == 0);
    if (!reset)
        reset = !(c.progress & 1) && c.yuv_count + 1 == c.raw_count && c.remaining == 0 && !(m == 10 && (in.sp.cap_param_flags & 8));
    if (!reset || c.stop_state == PHOTO_STOP_AT_TARGET || (c.cont_mode & PHOTO_CONT_PRECISE) == 1)
        return r;
    if ((in.cap_flags & 1) && !(in.cap_flags & PHOTO_CAP_RAW_FLOW))
        photofctl_wait_idsp_idle(&in);
    log_printf("Reset IDSP...");
    photofctl_msh_close(in);
    sensor_window_back();
    algo(IMG_CMD_VIN_CHANGED);
    return r;
}
