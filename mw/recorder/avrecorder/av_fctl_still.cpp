// The AV flow control's still capture: fast focus, focus and exposure lock, pre-flash, the capture
// set-up (still resource, MW monitors, still IAV object, photo mux context, shutter controller),
// the picture pipeline of the message handler and the quick view on the way back to preview.
//
// Bookkeeping of a sequence (one record per instance, `av_still_seq`):
// - `count` is the still capture record's picture count (at least 1); a raw picture beyond it is
//   unwanted and ignored. Every raw taken in (`raws`) ends either as a JPEG handed to the photo
//   mux (`jpegs`) or as a dropped picture (`dropped`: raw-to-YUV check failed, discarded by the
//   selection, cut by a break). The sequence has reached FILE_FLUSH when the sensor capture has
//   ended and jpegs + dropped == raws.
// - The state follows the first picture: CAPTURE -> CONCURRENT_PROC at its exposure start,
//   -> RAW_PROC when a raw is first sent to raw-to-YUV, -> YUV_PROC at the first YUV picture,
//   -> FILE_FLUSH when all are in; later pictures only move the counters.
// - With selection (AV_CAP_SELECTION) or the slow mode (AV_CAP_SLOW) a raw waits in `queue`:
//   the selection (0xba001035, param the mask of the pictures kept, bit n picture n of the queue)
//   advances the kept ones and discards the others; a slow-mode advance (0xba001031) moves the
//   oldest waiting raw on.
// - A break recorded at stage s (1 before raw done, 2 before YUV done, 3 before JPEG done) lets
//   the pictures already past that stage finish and drops every later one: a raw not yet sent to
//   raw-to-YUV (s = 1), a YUV picture arriving after the break (s >= 2). No further exposures are
//   wanted. When the last outstanding picture is in, the stage's "[BRK]" line is printed and the
//   camera returns to preview through the quick view.
// - A 12-bit packed raw (AV_RAW_PACKED12) waits in `extra_q` for its raw-to-raw pass: the raw
//   step queues RECORDER_NOTIFY_RAW_EXTRA_PROCESS for it, that step starts the pass of the oldest
//   one when none runs (`extra_raw`), and the pass's ISP_CMDS_DATA_READY sends the raw on as any
//   other raw (selection, slow mode or raw-to-YUV) and starts the next pass. A raw still waiting
//   or in its pass counts as not yet sent to raw-to-YUV for a break.
// - HDR sets (AV_CAP_HDR): the raws of a sequence come in sets of `set_frames` exposures (the
//   whole sequence when 0; the sequence's last raw ends its set). Every frame of a set but the
//   last is advanced as an HDR frame (the DSP merges it, HDR_IMAGE_STEP reports it) and counts as
//   `merged`: it ends in its set's picture and gets no file of its own. The last frame is the
//   last HDR iteration, sent on to raw-to-YUV with the merged frames; its YUV picture goes to
//   YUV-to-JPEG as any other, so a set ends as one JPEG. A break before a set's last frame drops
//   that raw as any other; the frames already merged stay merged. Every picture is in when
//   jpegs + dropped + merged == raws. HDR sets take no selection, slow mode or packed-raw pass.
// - Multi-frame high-ISO sets (AV_CAP_MFHISO): the raws come in sets of `set_frames` exposures
//   as HDR sets do (the whole sequence when 0, at most AV_MF_MAX_FRAMES; the sequence's last raw
//   ends its set). Frame j of a set goes to raw-to-YUV into picture j of the application's
//   buffer (`mf_buf`: the set's pictures, then the projections, then the blend's alpha plane).
//   Each YUV picture in queues RECORDER_NOTIFY_RAW_EXTRA_PROCESS, which starts the frame's
//   search when no DSP pass runs: a coarse motion estimation (bins of four times the fine width)
//   and a fine one against the set's first picture, each ended by ISP_CMDS_DATA_READY and read by
//   the motion search (`gmv_search`, its phases 1 and 2). Once every frame of the set is searched
//   ("all me done!!!...") the decision (exposure, zoom, steadiness thresholds) says whether the
//   frames are blended: then picture 0 takes frame k at the weight 1 / (k + 1), one blend pass
//   after the other, so that it ends as the mean of the set; otherwise picture 0 stays as it was
//   taken. Picture 0 then goes to YUV-to-JPEG: a set ends as one JPEG, its other frames count as
//   `merged`. A break at or after the YUV stage drops the set's frames not yet in a JPEG; one
//   before the raw stage drops the raws as any other. The sets take no selection, slow mode,
//   packed-raw pass or HDR.
#include <stdio.h>
#include <string.h>

#include <arch/cache.h>
#include <core/print.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <zq4/dsp_cmd_fields.h>

#include "av_internal.h"
#include "recorder/av_mux.h"
#include "recorder/av_recorder.h"
#include "recorder/av_still.h"
#include "recorder/av_still_flow.h"
#include "recorder/cap_prof.h"
#include "recorder/photo_pipe.h"
#include "recorder/raw_cap.h"
#include "recorder/raw_cap_shot.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_movie.h"
#include "recorder/rec_postproc.h"
#include "recorder/image_stream.h"
#include "recorder/rec_shutter.h"
#include "recorder/rec_still_setup.h"
#include "recorder/rec_vpipe.h"
#include "recorder/still_helpers.h"
#include "recorder/still_preflash.h"
// The IAV headers define some of the recorder's names as macros: after the recorder's.
#include "dsp/dsp.h"
#include "dsp/dsp_mon.h"
#include "dsp/iav_status.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "dsp/vdsp.h"


namespace {

namespace ADV = dsp_wire::still_capture_adv;
using dsp_wire::field;

constexpr UW HMSG_PREFLASH = HMSG_NEW_MW_STATE_BASE + STM_PREFLASH;
// 0xba000015 is posted at each YUV picture and 0xba000016 at the start of the quick view here;
// the photo recorder's flow names them the quick view's start and completion.
constexpr UW HMSG_AV_YUV_READY = HMSG_PHOTO_QUICKVIEW_START;
constexpr UW HMSG_AV_QV_START = HMSG_PHOTO_QUICKVIEW_COMPLETE;
constexpr UW DISP_CMD_STILL_PREPARE = 0xb7001023u;
constexpr UW IMG_CMD_FLASH_NEEDED = 0xc500105au, IMG_CMD_FLASH_NEEDED_NATURE = 0xc500105bu;
constexpr UW IMG_CMD_FLASH_PLAN = 0xc5001e18u;
constexpr UW AV_CMD_CAPTURE_PREPARE = 0xba0010e3u;
constexpr UW SIMG_CMD_STILL_CFG = 0xb6001f05u, SIMG_CMD_LONG_EXPOSURE = 0xb6001067u;
// The still object's rings as the JPEG encoder takes them: the bit-stream ring in whole blocks
// (within the encoder's limit), the descriptor ring one block.
constexpr UW IAV_STILL_DESC = IAV_JENC_DESC_BLOCK;
constexpr UW still_ring(UW size)
{
    return (size < IAV_JENC_FIFO_MAX ? size : IAV_JENC_FIFO_MAX) & ~(IAV_JENC_FIFO_BLOCK - 1);
}
constexpr FLGPTN AV_EVT_QV = 0x4000u, AV_EVT_ISP = 0x8000u;
constexpr UW ADV_YUV2JPEG = 1u << 0, ADV_RAW2YUV = 1u << 1, ADV_DISCARD_RAW = 1u << 4, ADV_DISCARD_YUV = 1u << 5;
constexpr UW ADV_HDR_OUT = 1u << 15, ADV_HDR_YUV = 1u << 16, ADV_HDR_LAST = 1u << 17;
constexpr UW AV_MF_MAX_FRAMES = 32;
constexpr UW MF_PROJ_BYTES = 2u * (1u << AV_MF_BIN_EXP) * 4u;   // the column sums, then the row sums
constexpr UB MF_COARSE = 1, MF_FINE = 2, MF_BLEND = 3;

struct flow {
    av_still_flow_cfg cfg;
    av_still_seq seq;
    mmgr_image_cfg *mux_cfg;
};
flow flows[AV_MAX_INSTANCES];

flow *flow_of(UW index) { return index < AV_MAX_INSTANCES ? &flows[index] : nullptr; }

UW now_ms() { return rec_now_ms(); }
INT wait_limit() { return photofctl_wait_limit(); }
void algo(UW cmd, UW a = 0, UW b = 0) { VQP_img_algo_cmd(cmd, a, b); }

void algo_still_restart()
{
    algo(IMG_CMD_STILL_START, 2, 0);
    algo(IMG_CMD_STILL_START_B, 2, 0);
}

// The still's own exposure: the image algorithm's still mode (after the preview mode the restart
// set) measures it on the preview's last statistics into the saved exposure record the first shot
// reads; the capture waits for the still mode and the measurement, each within the wait limit.
constexpr UW IMG_ALGO_STILL_MODE = 1, IMG_EVT_STILL = 8, IMG_EVT_STILL_AE = 0x200;
void still_exposure()
{
    algo(IMG_CMD_STILL_START, IMG_ALGO_STILL_MODE, 0);
    const INT limit = wait_limit();
    if (VQP_img_algo_cmd(IMG_CMD_STILL_START_B, IMG_EVT_STILL, static_cast<UW>(limit)) != 0 ||
        VQP_img_algo_cmd(IMG_CMD_STILL_START_B, IMG_EVT_STILL_AE, static_cast<UW>(limit)) != 0)
        log_printf("[AV_FCL] still exposure not measured within %d ms", static_cast<int>(limit));
}

void monitors(UW cmd)
{
    mw_monitor_cmd(cmd, 0, 0);
    mw_monitor_cmd(cmd, 1, 0);
}

void put(UB *req, const dsp_field &f, UW v) { dsp_field_put(req, f, v, 4); }

// A YUV picture the application's memory holds: luma, chroma after it, the same pitch.
struct mf_pic {
    UW y, uv, w, h, pitch;
};

int advance(UW flags, UW raw = 0, const mf_pic *buf = nullptr)
{
    UB req[48] = {};
    if (buf) {
        put(req, field<ADV::fields, "y_buf_addr">, buf->y);
        put(req, field<ADV::fields, "uv_buf_addr">, buf->uv);
        put(req, field<ADV::fields, "yuv_buf_width">, buf->w);
        put(req, field<ADV::fields, "yuv_buf_height">, buf->h);
        put(req, field<ADV::fields, "yuv_buf_pitch">, buf->pitch);
    }
    put(req, field<ADV::fields, "adv_yuv2jpeg">, flags & ADV_YUV2JPEG ? 1 : 0);
    put(req, field<ADV::fields, "adv_raw2yuv">, flags & ADV_RAW2YUV ? 1 : 0);
    put(req, field<ADV::fields, "discard_raw">, flags & ADV_DISCARD_RAW ? 1 : 0);
    put(req, field<ADV::fields, "discard_yuv">, flags & ADV_DISCARD_YUV ? 1 : 0);
    put(req, field<ADV::fields, "adv_hdr_out">, flags & ADV_HDR_OUT ? 1 : 0);
    put(req, field<ADV::fields, "adv_hdr_yuv">, flags & ADV_HDR_YUV ? 1 : 0);
    put(req, field<ADV::fields, "the_last_hdr_iteration">, flags & ADV_HDR_LAST ? 1 : 0);
    if (raw)
        put(req, field<ADV::fields, "raw_buf_addr">, raw);
    const int r = photofctl_dsp()->capture_adv(req);
    if (r < 0)
        log_printf("[FCL] advance %x refused", static_cast<unsigned>(flags));
    return r;
}

// The frame-rate switch of the sensor (the recorder's sensor-mode change) and the DSP's new mode.
void switch_sensor(const av_instance &in, const flow &f, UH mode, const char *fmt)
{
    SYSTIM t{};
    get_tim(&t);
    log_printf(fmt, static_cast<int>(t.ltime), static_cast<int>(mode), static_cast<int>(f.cfg.vin_src));
    rec_sensor_mode_req req{};
    req.channel = f.cfg.vin_src;
    req.mode = mode;
    const int r = rec_stm_sensor_mode_change(in.ctx_id, static_cast<UW>(reinterpret_cast<uintptr_t>(&req)));
    log_printf("%d polling dsp", static_cast<int>(t.ltime));
    const int p = polling_dsp_enc_op_mode(1);
    log_printf("%d polling dsp ret(%d)", static_cast<int>(t.ltime), p);
    if (r != 0 || p != 0)
        log_printf("%d polling dsp mode fail", static_cast<int>(t.ltime));
    get_tim(&t);
    log_printf("%d ~switch to %d %d", static_cast<int>(t.ltime), get_dsp_operation_mode(), static_cast<int>(get_dsp_encode_op_mode()));
}

// The DSP's encode state idle, a frame at a time within the wait limit: false when it never was.
bool dsp_encode_idle()
{
    const UW t0 = now_ms();
    while (photofctl_dsp()->encode_state() != 0) {
        if (static_cast<INT>(now_ms() - t0) >= wait_limit())
            return false;
        if (iav_wait_vcap(1, 100) != 0)
            dly_tsk(10);
    }
    return true;
}

// The checks of a capture buffer on the returns ("create1" the capture, "create2" the preview,
// "create3" the pre-flash return).
bool buffer_given(const av_instance &in, int which)
{
    if (in.still_bs_size)
        return true;
    log_printf("create%d buffer size is 0, app flow has something wrong", which);
    return false;
}

// The mechanical shutter's ready state, polled every 1 ms and bounded: false when it never came.
bool msh_wait(flow &f, const char *what)
{
    if (!(f.cfg.cap_flags & AV_CAP_MSHUTTER))
        return true;
    raw_cap_msh_status st{};
    for (UW polls = 0;; polls++) {
        if (raw_cap_lens_msh_status(&st) < 0)
            return true;   // no lens driver answers: nothing to wait for
        if (st.state == MSH_STATE_READY)
            return true;
        if (polls == AV_MSH_WAIT_POLLS) {
            log_printf("[AV_FCL] M_sh(%d) not ready after %u ms %s, capture abandoned", static_cast<int>(st.state),
                       static_cast<unsigned>(polls), what);
            f.seq.msh_failed = 1;
            return false;
        }
        log_printf("M_sh(%d) not ready wait 1ms more!!", static_cast<int>(st.state));
        dly_tsk(1);
    }
}

// The shutter controller's first and next callbacks: the application's shot callbacks with the
// capture's words (the controller's record gives the capture flags, the picture count so far and
// the word of the picture flags and sensor channel; the flow's settings the scene and option). The
// still mode is left to the one raw capture keeps.
UW shot_pipe;

UW shot_flags(const rec_sh_cb_rec &r, bool following)
{
    return (r.capture_flags & ~RAW_CAP_F_FOLLOWING) | (following ? RAW_CAP_F_FOLLOWING : 0);
}

// A shot that could not be taken ends the capture with the pictures taken so far: no further
// exposure is made and the flow finishes those it has (else it would wait for ever).
void shots_over(const av_instance &in, const rec_sh_cb_rec &r)
{
    zelv_shutter_cntl_force_stop(1);
    rec_stm_post(RECORDER_NOTIFY_CAPTURE_COMPLETE, r.captured, in.ctx_id);
}

int first_exposure(rec_sh_cb_rec *r)
{
    av_instance *in = av_inst(shot_pipe);
    flow *f = flow_of(shot_pipe);
    if (!in || !f || !r)
        return -1;
    if (!in->still->first_shot) {
        log_printf("[AV_FCL] no first-shot callback registered, the DSP still capture starts alone");
        return photofctl_dsp()->capture_start();
    }
    const int res = in->still->first_shot(shot_flags(*r, false), f->cfg.scene, r->captured, f->cfg.shot_option,
                                          r->pic_flags_channel, -1, nullptr);
    if (res < 0) {
        log_printf("[AV_FCL] first shot failed (%d)", res);
        shots_over(*in, *r);
    }
    return res;
}

int next_exposure(rec_sh_cb_rec *r)
{
    av_instance *in = av_inst(shot_pipe);
    flow *f = flow_of(shot_pipe);
    if (!in || !f || !r)
        return -1;
    if (!in->still->following_shot) {
        log_printf("[AV_FCL] no following-shot callback registered for picture %u", static_cast<unsigned>(r->captured));
        shots_over(*in, *r);
        return -1;
    }
    // The sensor is set up for this picture from the AE information of the one before.
    if (in->still->following_cfg && r->captured > 0)
        in->still->following_cfg(r->captured - 1, 0);
    const int res = in->still->following_shot(shot_flags(*r, true), f->cfg.scene, r->captured, f->cfg.shot_option,
                                              r->pic_flags_channel, -1, nullptr);
    if (res < 0) {
        log_printf("[AV_FCL] following shot %u failed (%d)", static_cast<unsigned>(r->captured), res);
        shots_over(*in, *r);
    }
    return res;
}

// The controller is the still flow's while a still is under way: disabled once it is over.
void shutter_idle()
{
    if (G_rec_shutter_cntl.queue_id > 0)
        zelv_shutter_cntl_enable(0);
}

// The photo mux streams of the sequence: each ends once its JPEG is written and the mux manager
// closes it. Those that will get no JPEG (none was asked of the DSP, or it never came within the
// wait limit) are stopped, so that no stream outlives the sequence and its IAV object.
void close_streams(flow &f, UW index)
{
    if (!f.mux_cfg)
        return;
    if (f.seq.y2j_sent > 0) {
        const UW t0 = now_ms();
        while (av_mux_still_streams(index) > 0 && static_cast<INT>(now_ms() - t0) < wait_limit())
            dly_tsk(5);
    }
    const UW left = av_mux_still_streams(index);
    if (left > 0) {
        log_printf("[AV_FCL] %u photo mux stream(s) without a JPEG stopped", static_cast<unsigned>(left));
        mw_mmgr_cmd(MMGR_MSG_STILL_STOP);
    }
    f.mux_cfg = nullptr;
}

// A photo mux stream for the next JPEG; a full pool waits (bounded) for a stream that has
// written its still to be closed.
bool open_stream(flow &f, UW index)
{
    const UW t0 = now_ms();
    for (;;) {
        UW free_entries = 0;
        av_mux_still_streams(index, &free_entries);
        if (free_entries > 0 || static_cast<INT>(now_ms() - t0) >= wait_limit())
            break;
        dly_tsk(5);
    }
    if (av_mux_open_still(f.mux_cfg, index))
        return true;
    log_printf_module(REC_PRINT_MODULE, 1, COLOR_RED, "[AV_FCL] Create mmgr context fail");
    return false;
}

void release_still(av_instance &in, flow &f)
{
    shutter_idle();
    av_still_seq &s = f.seq;
    const bool muxed = f.mux_cfg != nullptr;
    close_streams(f, static_cast<UW>(&f - flows));
    if (s.still_obj > 0) {
        // The photo mux reads its JPEGs out of the object: it goes only once they are saved. With
        // no photo mux nothing takes them, and there is nothing to wait for.
        const UW t0 = now_ms();
        while (muxed && check_unsaved_encoded_data_size(static_cast<UW>(s.still_obj)) > 0 &&
               static_cast<INT>(now_ms() - t0) < wait_limit())
            dly_tsk(5);
        // The picture class's notices set up for the DSP's capture end with their object.
        if (s.dsp_started) {
            iavobj_clr_frame_thresh(static_cast<UW>(s.still_obj));
            iavobj_clr_mem_runout(static_cast<UW>(s.still_obj));
        }
        iavobj_delete(static_cast<UW>(s.still_obj));
        s.still_obj = 0;
    }
    if (s.res_held) {
        mw_resource_func(RES_CMD_RELEASE, RES_STILL, 0);
        s.res_held = 0;
    }
    (void)in;
}

void enter(av_instance &in, UB state);

// The way back to preview after a still (quick view): 0.
int quick_view_return(av_instance &in, flow &f)
{
    const UB channels = 3;
    for (UW ch = 0; ch < 2; ch++)
        if (channels & (1u << ch))
            VQP_display_cmd(DISP_CMD_VIDEO_LAYER_OFF, ch, 0);
    VQP_yuv_img_cmd(YUV_CMD_MONITOR_CTRL, 0, 0);
    algo(IMG_CMD_STOP_VIDEO_LOOP, 0, 0);
    algo(IMG_CMD_STILL_START, IMG_ALGO_VIDEO_MODE, 0);
    algo(IMG_CMD_STILL_START_B, IMG_ALGO_VIDEO_MODE, 0);
    log_printf("QUICKVIEW START, %u", static_cast<unsigned>(now_ms()));
    if (f.cfg.qv_delay_ms)
        log_printf("[warning] qv.dly_ms (%d) should be 0", static_cast<int>(f.cfg.qv_delay_ms));
    set_flg(in.event_flag, AV_EVT_QV);
    FLGPTN got = 0;
    twai_flg(in.event_flag, AV_EVT_QV, TWF_ORW, &got, wait_limit());
    clr_flg(in.event_flag, ~AV_EVT_QV);
    mw_msgmgr_post(HMSG_AV_QV_START, 0, 0);
    if ((f.cfg.cap_flags & AV_CAP_MSHUTTER) && !f.seq.msh_failed) {
        raw_cap_lens_msh_move(MSH_MOVE_OPEN);
        msh_wait(f, "to open");
    }
    if (f.cfg.idsp_reset == 1) {
        if (mw_resource_func(RES_CMD_ACQUIRE, RES_STILL, static_cast<UW>(G_recorder.stm_wait_timeout)) >= 0)
            f.seq.res_held = 1;
        log_printf("Reset IDSP...@@");
        dsp_encode_idle();
        VQP_sensor_img_cmd(SIMG_CMD_VIN_MODE, f.cfg.vin_src, 0);
        // The capture window back to the input's picture, its height to 32 lines.
        rec_vin_info vin{};
        if (rec_vin_info_read(f.cfg.vin_src, &vin) >= 0)
            rec_set_main_window(REC_WARP_PATH_VIDEO, vin.width, (vin.height + 31u) & ~31u);
        else
            log_printf("Reset IDSP: no VIN information of source %d, the capture window is kept", static_cast<int>(f.cfg.vin_src));
        algo(IMG_CMD_VIN_CHANGED, 0, 0);
    }
    release_still(in, f);
    VQP_display_cmd(DISP_CMD_STILL_PREPARE, 0, 0);
    for (UW ch = 0; ch < 2; ch++)
        VQP_display_cmd(DISP_CMD_VIDEO_LAYER_ON, ch, 0);
    monitors(MON_CMD_START);
    f.seq.active = 0;
    return FCTL_OK;
}

// A sequence that cannot go on: the set-up undone, the state left as it was.
void abandon(av_instance &in, flow &f)
{
    zelv_shutter_cntl_force_stop(1);
    release_still(in, f);
    monitors(MON_CMD_START);
    f.seq.active = 0;
}

// The pipeline's own state changes (not requests of the application): set and reported.
void enter(av_instance &in, UB state)
{
    in.rec_stm_state = state;
    log_printf("cur_state = %s", rec_stm_state_name(state));
    mw_msgmgr_post(HMSG_NEW_MW_STATE_BASE + state, 0, 0);
}

// Every picture in: the sensor capture has ended, the raw of every exposure made (within the
// count) has come, and each raw has ended as a JPEG or a dropped picture. (The DSP reports the
// capture's end before the last raw.)
bool all_in(const av_still_seq &s)
{
    const UW expected = s.exposures < s.count ? s.exposures : s.count;
    return s.capture_done && s.raws >= expected && s.jpegs + s.dropped + s.merged >= s.raws;
}

const char *const brk_back_text[4] = {nullptr, "[BRK] : STM_CONCURRENT_PROC => STM_PREVIEW", "[BRK] : STM_RAW_PROC => STM_PREVIEW",
                                      "[BRK] : STM_YUV_PROC => STM_PREVIEW"};

// When every picture is in: FILE_FLUSH, then preview (or FLOCK); after a break, preview at once.
void finish_if_done(av_instance &in, flow &f, UW index)
{
    av_still_seq &s = f.seq;
    if (!s.active || !all_in(s))
        return;
    if (in.break_postproc >= 1 && in.break_postproc <= 3) {
        log_printf("%s", brk_back_text[in.break_postproc]);
        in.break_postproc = 0;
        quick_view_return(in, f);
        enter(in, STM_PREVIEW);
        return;
    }
    log_printf("[STM] : ALL pic reached STM_FILE_FLUSH");
    enter(in, STM_FILE_FLUSH);
    if (f.cfg.options & AV_CAP_KEEP_LOCK) {
        log_printf("[STM] : STM_FILE_FLUSH => STM_FLOCK");
        quick_view_return(in, f);
        enter(in, STM_FLOCK);
    } else {
        log_printf("[STM] : STM_FILE_FLUSH => STM_PREVIEW");
        recavfctl_transit(STM_PREVIEW, 0, index);
    }
}

// The state to RAW_PROC with the first raw sent on ("[STM]" line with the given stage text).
void to_raw_proc(av_instance &in, UW n, const char *stage, UW index)
{
    if (in.rec_stm_state != STM_CONCURRENT_PROC)
        return;
    log_printf("[STM] : Pic %d STM_CONCURRENT_PROC => %s", static_cast<int>(n), stage);
    if (recavfctl_transit(STM_RAW_PROC, 0, index) != FCTL_OK)
        log_printf("Recorder: Error! recavfctl_concurrent_proc_to_raw_proc fail");
}

// A raw picture on to raw-to-YUV; the state to RAW_PROC with the first one.
void raw_to_yuv(av_instance &in, flow &f, UW n, UW raw, const char *tail, UW index)
{
    log_printf("[FCL] : Pic %d advances raw->yuv%s", static_cast<int>(n), tail);
    advance(ADV_RAW2YUV, raw);
    f.seq.r2y_sent++;
    char stage[40];
    snprintf(stage, sizeof stage, "STM_RAW_PROC%s", tail);
    to_raw_proc(in, n, stage, index);
}

// A raw of an HDR set: merged as an HDR frame, or, the set's last, sent on to raw-to-YUV with the
// frames merged before it.
void hdr_frame(av_instance &in, flow &f, UW n, UW raw, UW index)
{
    av_still_seq &s = f.seq;
    const UW frames = f.cfg.set_frames ? f.cfg.set_frames : s.count;
    const UW k = s.set_n++;
    const bool last = k + 1 >= frames || n + 1 >= s.count;
    log_printf("[FCL] : Pic %d advances raw->yuv hdr", static_cast<int>(n));
    char stage[40];
    if (!last) {
        advance(ADV_HDR_OUT, raw);
        s.merged++;
        snprintf(stage, sizeof stage, k == 0 ? "STM_RAW2HDR %d" : "STM_RAW2HDR2  %d", static_cast<int>(k));
        to_raw_proc(in, n, stage, index);
        return;
    }
    advance(ADV_RAW2YUV | ADV_HDR_YUV | ADV_HDR_LAST, raw);
    s.set_n = 0;
    s.r2y_sent++;
    s.hdr_sets++;
    snprintf(stage, sizeof stage, "STM_RAW2YUV HDR %d", static_cast<int>(k));
    to_raw_proc(in, n, stage, index);
}

// ---- multi-frame high-ISO sets (see the head of the file) ----------------------------------------

namespace ME = dsp_wire::still_mctf_me;
namespace BL = dsp_wire::still_blend;

// Frames a set takes (the buffer is laid out for this many).
UW mf_set_size(const flow &f, const av_still_seq &s)
{
    const UW n = f.cfg.set_frames ? f.cfg.set_frames : s.count;
    return n < AV_MF_MAX_FRAMES ? n : AV_MF_MAX_FRAMES;
}

UW mf_pic_bytes(UW w, UW h) { return photofctl_align32(w) * h * 3u / 2u; }

mf_pic mf_picture(const flow &f, const av_still_settings &st, UW j)
{
    const UW pitch = photofctl_align32(st.main_w), y = f.cfg.mf_buf + j * mf_pic_bytes(st.main_w, st.main_h);
    return {y, y + pitch * st.main_h, st.main_w, st.main_h, pitch};
}
UW mf_proj(const flow &f, const av_still_settings &st)
{
    return f.cfg.mf_buf + mf_set_size(f, f.seq) * mf_pic_bytes(st.main_w, st.main_h);
}
UW mf_alpha(const flow &f, const av_still_settings &st) { return mf_proj(f, st) + MF_PROJ_BYTES; }

// The fine projection's bin (2^shift pixels) so that its entries span the picture's side; the
// coarse one's is four times as wide.
UW mf_fine_shift(UW side)
{
    UW sh = 0;
    while (((1u << AV_MF_BIN_EXP) << sh) < side && sh < 13)
        sh++;
    return sh;
}

// The motion estimation of frame j of the set against its first picture: its projections at the
// projection area (the column sums, the row sums after them).
void mf_motion(flow &f, const av_still_settings &st, UW j, UB pass)
{
    av_still_seq &s = f.seq;
    const mf_pic t = mf_picture(f, st, j), ref = mf_picture(f, st, 0);
    const UW coarse = pass == MF_COARSE ? 2u : 0u, proj = mf_proj(f, st), len = (1u << AV_MF_BIN_EXP) * 4u;
    UB r[64] = {};
    put(r, field<ME::fields, "mv_hist_shift_x">, mf_fine_shift(t.w) + coarse);
    put(r, field<ME::fields, "mv_hist_shift_y">, mf_fine_shift(t.h) + coarse);
    put(r, field<ME::fields, "initial_mv">, pass == MF_COARSE ? 0u : photofctl_initial_mv(s.mf_low[j][0], s.mf_low[j][1]));
    put(r, field<ME::fields, "targ_base">, t.y);
    put(r, field<ME::fields, "pic_width">, t.w);
    put(r, field<ME::fields, "pic_pitch">, t.pitch);
    put(r, field<ME::fields, "pic_height">, t.h);
    put(r, field<ME::fields, "ref_base">, ref.y);
    put(r, field<ME::fields, "active_num_rows">, (t.h + 15u) / 16u);
    put(r, field<ME::fields, "active_num_cols">, (t.w + 15u) / 16u);
    put(r, field<ME::fields, "mv_hist_x_base">, proj);
    put(r, field<ME::fields, "mv_hist_y_base">, proj + len);
    put(r, field<ME::fields, "mv_hist_x_len">, len);
    put(r, field<ME::fields, "mv_hist_y_len">, len);
    s.mf_busy = pass;
    if (photofctl_dsp()->mctf_me(r) < 0) {
        // No projections come: the frame counts as searched with no vector, which the check
        // then finds unsteady (the search never saw it).
        log_printf("[MFHISO] motion estimation of frame %d refused", static_cast<int>(j));
        s.mf_busy = 0;
        s.mf_searched++;
    }
}

// Picture 0 takes frame k at the weight 1 / (k + 1): after the pass it is the mean of frames 0-k.
void mf_blend_pass(flow &f, const av_still_settings &st, UW k)
{
    av_still_seq &s = f.seq;
    const mf_pic acc = mf_picture(f, st, 0), src = mf_picture(f, st, k);
    const UW alpha = mf_alpha(f, st), a = (256u + (k + 1u) / 2u) / (k + 1u);
    memset(reinterpret_cast<void *>(static_cast<uintptr_t>(alpha)), static_cast<int>(a < 255u ? a : 255u), acc.pitch * acc.h);
    cache_clean_d_range(reinterpret_cast<void *>(static_cast<uintptr_t>(alpha)), acc.pitch * acc.h);
    UB r[72] = {};
    put(r, field<BL::fields, "src1_l_addr">, acc.y);
    put(r, field<BL::fields, "src1_c_addr">, acc.uv);
    put(r, field<BL::fields, "src2_l_addr">, src.y);
    put(r, field<BL::fields, "src2_c_addr">, src.uv);
    put(r, field<BL::fields, "dst_l_addr">, acc.y);
    put(r, field<BL::fields, "dst_c_addr">, acc.uv);
    put(r, field<BL::fields, "alpha_l_addr">, alpha);
    put(r, field<BL::fields, "alpha_c_addr">, alpha);
    put(r, field<BL::fields, "img_l_width">, acc.w);
    put(r, field<BL::fields, "img_c_width">, acc.w);
    put(r, field<BL::fields, "img_l_height">, acc.h);
    put(r, field<BL::fields, "img_c_height">, acc.h / 2u);
    put(r, field<BL::fields, "alpha_l_width">, acc.w);
    put(r, field<BL::fields, "alpha_l_height">, acc.h);
    put(r, field<BL::fields, "alpha_c_width">, acc.w);
    put(r, field<BL::fields, "alpha_c_height">, acc.h / 2u);
    for (const dsp_field *pf : {&field<BL::fields, "src1_l_pitch">, &field<BL::fields, "src1_c_pitch">,
                                &field<BL::fields, "src2_l_pitch">, &field<BL::fields, "src2_c_pitch">,
                                &field<BL::fields, "dst_l_pitch">, &field<BL::fields, "dst_c_pitch">,
                                &field<BL::fields, "alpha_l_pitch">, &field<BL::fields, "alpha_c_pitch">})
        put(r, *pf, acc.pitch);
    s.mf_busy = MF_BLEND;
    if (photofctl_dsp()->blend(r) < 0) {
        log_printf("[MFHISO] blend of frame %d refused", static_cast<int>(k));
        s.mf_busy = 0;
        s.mf_blended = s.mf_frames;   // picture 0 as far as it got
    }
}

void mf_mark(const av_still_seq &s, UW anchor)
{
    if (cap_prof_enabled())
        rec_cap_prof_mark(s.mf_sets, anchor);
}

// The set's picture 0 to YUV-to-JPEG: the set ends.
void mf_set_jpeg(flow &f, const av_still_settings &st, UW index)
{
    av_still_seq &s = f.seq;
    const mf_pic pic = mf_picture(f, st, 0);
    if (f.mux_cfg && s.y2j_sent > 0)
        open_stream(f, index);
    log_printf("[FCL] : Pic %d advances yuv->jpeg (multi-frame set of %d)", static_cast<int>(s.mf_first),
               static_cast<int>(s.mf_frames));
    advance(ADV_YUV2JPEG, 0, &pic);
    s.y2j_sent++;
    s.merged += s.mf_frames - 1u;
    s.mf_sets++;
    s.mf_frames = s.mf_taken = s.mf_in = s.mf_searched = s.mf_blended = 0;
    s.mf_busy = 0;
}

// The set's frames not yet in a JPEG dropped (a break at or after the YUV stage).
void mf_drop_set(av_still_seq &s)
{
    s.dropped += s.mf_taken;
    s.mf_frames = s.mf_taken = s.mf_in = s.mf_searched = s.mf_blended = 0;
    s.mf_busy = 0;
}

void mf_frame(av_instance &in, flow &f, UW n, UW raw, UW index);

// The set's next step once no DSP pass runs: the next frame's search, the decision once every
// frame is searched, the blend passes, the JPEG.
void mf_next(av_instance &in, flow &f, UW index)
{
    av_still_seq &s = f.seq;
    const av_still_settings *st = av_still_settings_of(index);
    if (!st || s.mf_busy || !s.mf_frames)
        return;
    if (in.break_postproc >= 2) {
        mf_drop_set(s);
        finish_if_done(in, f, index);
        return;
    }
    // (A refused estimation counts its frame as searched: the next one follows at once.)
    while (s.mf_searched < s.mf_in) {
        if (s.mf_searched == 0)
            mf_mark(s, CAP_A_GMV_START);
        mf_motion(f, *st, s.mf_searched, MF_COARSE);
        if (s.mf_busy)
            return;
    }
    if (s.mf_searched < s.mf_frames)
        return;   // frames still to come (or their searches to run)
    if (s.mf_blended == 0) {
        log_printf("all me done!!!!!!!!!!!!!!!!!!!!!!!");
        mf_mark(s, CAP_A_GMV_END);
        s.mf_decision = photofctl_mf_decision(f.cfg.mf_ae_thrd, f.cfg.mf_zoom_thrd);
        s.mf_blended = 1;   // frame 0 is the set's picture as it is
        if (s.mf_decision == PHOTO_MF_BLEND && s.mf_frames > 1)
            mf_mark(s, CAP_A_BLEND_START);
        else
            log_printf("[MFHISO] set of %d frames not blended (decision %d)", static_cast<int>(s.mf_frames),
                       static_cast<int>(s.mf_decision));
    }
    if (s.mf_decision == PHOTO_MF_BLEND && s.mf_blended < s.mf_frames) {
        mf_blend_pass(f, *st, s.mf_blended);
        if (s.mf_busy)
            return;
    }
    if (s.mf_decision == PHOTO_MF_BLEND && s.mf_frames > 1)
        mf_mark(s, CAP_A_BLEND_END);
    mf_set_jpeg(f, *st, index);
    // The raws that came while this set was under way begin the next.
    while (s.queued && (!s.mf_frames || s.mf_taken < s.mf_frames)) {
        const UW raw = s.queue[0], n = s.raws - s.queued;
        memmove(s.queue, s.queue + 1, (s.queued - 1) * sizeof s.queue[0]);
        s.queued--;
        mf_frame(in, f, n, raw, index);
    }
}

// No further raw will come (the capture ended short of its count, or a break): the set under way
// ends with the frames it has.
void mf_no_more_raws(av_instance &in, flow &f, UW index)
{
    av_still_seq &s = f.seq;
    const UW expected = s.exposures < s.count ? s.exposures : s.count;
    if (!(f.cfg.cap_flags & AV_CAP_MFHISO) || !s.capture_done || s.raws < expected || s.mf_frames <= s.mf_taken)
        return;
    s.mf_frames = s.mf_taken;
    mf_next(in, f, index);
}

// A raw of a multi-frame set on to raw-to-YUV into its picture of the set.
void mf_frame(av_instance &in, flow &f, UW n, UW raw, UW index)
{
    av_still_seq &s = f.seq;
    const av_still_settings *st = av_still_settings_of(index);
    if (s.mf_frames && s.mf_taken >= s.mf_frames) {
        // The set under way holds the buffer: the raw waits for it to end (a break drops it).
        if (s.queued >= sizeof s.queue / sizeof s.queue[0]) {
            log_printf("[FCL] : Pic %d dropped, %d pictures wait already", static_cast<int>(n), static_cast<int>(s.queued));
            advance(ADV_DISCARD_RAW, raw);
            s.dropped++;
            return;
        }
        s.queue[s.queued++] = raw;
        return;
    }
    if (!s.mf_frames) {
        const UW left = s.count - n;
        const UW size = mf_set_size(f, s);
        s.mf_frames = left < size ? left : size;
        s.mf_first = n;
    }
    const mf_pic pic = mf_picture(f, *st, s.mf_taken++);
    log_printf("[FCL] : Pic %d advances raw->yuv", static_cast<int>(n));
    advance(ADV_RAW2YUV, raw, &pic);
    s.r2y_sent++;
    to_raw_proc(in, n, "STM_RAW_PROC", index);
}

// The end of a DSP pass of the set (ISP_CMDS_DATA_READY): the vectors read, or the blend counted.
void mf_pass_done(av_instance &in, flow &f, UW index)
{
    av_still_seq &s = f.seq;
    const av_still_settings *st = av_still_settings_of(index);
    const UB pass = s.mf_busy;
    s.mf_busy = 0;
    if (pass == MF_BLEND) {
        s.mf_blended++;
    } else if (st) {
        const UW j = s.mf_searched, proj = mf_proj(f, *st);
        cache_inv_d_range(reinterpret_cast<void *>(static_cast<uintptr_t>(proj)), MF_PROJ_BYTES);
        W x = 0, y = 0;
        if (photofctl_img()->gmv_search(proj, &x, &y, j) != 0)
            x = y = 0;
        W *v = pass == MF_COARSE ? s.mf_low[j] : s.mf_full[j];
        v[0] = x, v[1] = y;
        if (pass == MF_COARSE) {
            log_printf("LowRes GMV[%d] (halfpel) = (%d, %d)", static_cast<int>(j), static_cast<int>(x), static_cast<int>(y));
            if (in.break_postproc < 2) {
                mf_motion(f, *st, j, MF_FINE);
                if (s.mf_busy)
                    return;
            }
        } else {
            log_printf("FullRes GMV[%d] (halfpel) = (%d, %d)", static_cast<int>(j), static_cast<int>(x), static_cast<int>(y));
            s.mf_searched++;
        }
    }
    mf_next(in, f, index);
}

void drop_queued(flow &f)
{
    av_still_seq &s = f.seq;
    for (UW i = 0; i < s.queued; i++)
        advance(ADV_DISCARD_RAW, s.queue[i]);
    s.dropped += s.queued;
    s.queued = 0;
    for (UW i = 0; i < s.extra_n; i++)
        advance(ADV_DISCARD_RAW, s.extra_q[i]);
    s.dropped += s.extra_n;
    s.extra_n = 0;
}

// With the still debug switch on: the IDSP configuration a raw-to-YUV pass takes (the saved
// configuration of the advanced-snapshot buffer's first shot) to the card and the NAND.
void dump_r2y_cfg(UW n)
{
    if (!photofctl_still_dump_on() || !G_adv_shot.allocated)
        return;
    const UW cfg = G_adv_shot.buf_addr, size = G_adv_shot.cfg_size;
    log_printf("Dump CFG %s ...0x%X sz %d", "E:\\IDSP_CFG.BIN", static_cast<unsigned>(cfg), static_cast<int>(size));
    rec_still_dump_file("E:\\IDSP_CFG.BIN", cfg, size);
    char name[64];
    if (photofctl_dump_name(name, sizeof name, "A:\\IDSP_R2Y_CFG__.BIN", static_cast<int>(n)) == 0) {
        log_printf("Dump CFG %s ...0x%X sz %d", name, static_cast<unsigned>(cfg), static_cast<int>(size));
        rec_still_dump_file(name, cfg, size);
    }
    log_printf("Dump complete.");
}

bool pipeline_state(UB st)
{
    return st == STM_CAPTURE || st == STM_CONCURRENT_PROC || st == STM_RAW_PROC || st == STM_YUV_PROC ||
           st == STM_FILE_FLUSH;
}

int raw_onward(av_instance &in, flow &f, UW n, UW addr, UW index);

// The raw functions enabled on the pipe, with the raw's picture record (as the photo pipe hands
// its own): the raw's buffer, its index, pitch and size.
void run_raw_functions(UW index, UW n, UW addr, UW pitch, UW width, UW rows)
{
    const rec_postproc_table *pp = av_postproc_table(index);
    if (!pp || !rec_postproc_any(*pp, POSTPROC_RAW))
        return;
    rec_postproc_picture rec{};
    const UW i = n < 32 ? n : 31;
    rec.pic_table[i] = addr;
    rec.cur_pic = i;
    rec.pitch = static_cast<UH>(pitch), rec.width = static_cast<UH>(width), rec.height = static_cast<UH>(rows);
    const int r = rec_postproc_run(*pp, POSTPROC_RAW, static_cast<UW>(reinterpret_cast<uintptr_t>(&rec)), i);
    if (r != 0)
        log_printf("[AV_FCL] raw function of picture %d answered %d", static_cast<int>(n), r);
}

int on_raw(av_instance &in, flow &f, UW index)
{
    av_still_seq &s = f.seq;
    log_printf("[FCL] : Rcv %d RAW_IMAGE_DATA_READY state %s", static_cast<int>(s.raws), rec_stm_state_name(in.rec_stm_state));
    if (!s.active || s.raws >= s.count) {
        log_printf(" Unwanted capture");
        return 0;
    }
    const UW n = s.raws++;
    if (in.break_postproc == 1) {
        advance(ADV_DISCARD_RAW);
        s.dropped++;
        finish_if_done(in, f, index);
        return 0;
    }
    UW addr = 0, pitch = 0, width = 0, rows = 0;
    const int ri = photofctl_dsp()->raw_info(&addr, &pitch, &width, &rows);
    if (ri != 0 || !addr || !width || !rows) {
        log_printf("[FCL] RAW2YUV check NG %d %d", static_cast<int>(width), static_cast<int>(rows));
        log_printf("[STM] : RAW2YUV check NG %X %X", static_cast<unsigned>(addr), static_cast<unsigned>(pitch));
        advance(ADV_DISCARD_RAW, addr);
        s.dropped++;
        finish_if_done(in, f, index);
        return 0;
    }
    s.raw_pitch = pitch, s.raw_w = width, s.raw_h = rows;
    run_raw_functions(index, n, addr, pitch, width, rows);
    if (f.cfg.packed_raw & AV_RAW_PACKED12) {
        // A packed raw waits for its raw-to-raw pass: the extra processing step takes it.
        if (s.extra_n >= sizeof s.extra_q / sizeof s.extra_q[0]) {
            log_printf("[FCL] : Pic %d dropped, %d packed raw pictures wait already", static_cast<int>(n), static_cast<int>(s.extra_n));
            advance(ADV_DISCARD_RAW, addr);
            s.dropped++;
            finish_if_done(in, f, index);
            return 0;
        }
        s.extra_q[s.extra_n] = addr;
        s.extra_pic[s.extra_n] = n;
        s.extra_n++;
        rec_stm_post(RECORDER_NOTIFY_RAW_EXTRA_PROCESS, n, in.ctx_id);
        return 0;
    }
    const int r = raw_onward(in, f, n, addr, index);
    mf_no_more_raws(in, f, index);
    return r;
}

// A raw picture that passed its checks (and its raw-to-raw pass, for packed raw): it waits for
// the selection or a slow-mode advance, or goes on to raw-to-YUV.
int raw_onward(av_instance &in, flow &f, UW n, UW addr, UW index)
{
    av_still_seq &s = f.seq;
    if (f.cfg.cap_flags & (AV_CAP_SELECTION | AV_CAP_SLOW)) {
        if (s.queued >= sizeof s.queue / sizeof s.queue[0]) {
            // No room to keep it waiting: it ends here rather than hold the sequence open.
            log_printf("[FCL] : Pic %d dropped, %d pictures wait already", static_cast<int>(n), static_cast<int>(s.queued));
            advance(ADV_DISCARD_RAW, addr);
            s.dropped++;
            finish_if_done(in, f, index);
            return 0;
        }
        s.queue[s.queued++] = addr;
        if (f.cfg.cap_flags & AV_CAP_SELECTION)
            log_printf(" RAW_SELECTION Q %d CNTL %d buf_status:raw %x yuv %x %d", static_cast<int>(s.queued),
                       static_cast<int>(s.count), static_cast<unsigned>(s.raws), static_cast<unsigned>(s.yuvs),
                       static_cast<int>(s.r2y_sent));
        else
            log_printf("[PreCapture] raw_idx %u, cap_cnt %u, r2y_sent %u, nominee %d", static_cast<unsigned>(n),
                       static_cast<unsigned>(s.exposures), static_cast<unsigned>(s.r2y_sent), static_cast<int>(s.queued));
        return 0;
    }
    dump_r2y_cfg(n);
    if (f.cfg.cap_flags & AV_CAP_MFHISO)
        mf_frame(in, f, n, addr, index);
    else if (f.cfg.cap_flags & AV_CAP_HDR)
        hdr_frame(in, f, n, addr, index);
    else
        raw_to_yuv(in, f, n, addr, "", index);
    return 0;
}

namespace R2R = dsp_wire::still_raw2raw;

// The raw-to-raw pass of the oldest packed raw waiting, when none runs: the packed raw corrected
// in place (vignette, fixed-pattern noise as the flow's settings ask). One pass at a time; the
// pass's end (ISP_CMDS_DATA_READY) starts the next. A pass the DSP refuses drops its picture.
void start_extra_pass(av_instance &in, flow &f, UW index)
{
    av_still_seq &s = f.seq;
    while (!s.extra_raw && s.extra_n) {
        const UW raw = s.extra_q[0], n = s.extra_pic[0];
        s.extra_n--;
        memmove(s.extra_q, s.extra_q + 1, s.extra_n * sizeof s.extra_q[0]);
        memmove(s.extra_pic, s.extra_pic + 1, s.extra_n * sizeof s.extra_pic[0]);
        if (in.break_postproc == 1) {
            advance(ADV_DISCARD_RAW, raw);
            s.dropped++;
            continue;
        }
        const UB p = f.cfg.packed_raw;
        if (p & AV_RAW_VIG)
            log_printf("[12PACKED_RAW]VIG enable");
        if (p & AV_RAW_FPN)
            log_printf("[12PACKED_RAW]FPN enable");
        UB req[52] = {};
        put(req, field<R2R::fields, "input_12bit_pack">, 1);
        put(req, field<R2R::fields, "output_12bit_pack">, 1);
        put(req, field<R2R::fields, "explicit_vignette_enb">, (p & AV_RAW_VIG) ? 1 : 0);
        put(req, field<R2R::fields, "explict_fpn_enb">, (p & AV_RAW_FPN) ? 1 : 0);
        put(req, field<R2R::fields, "src_addr">, raw);
        put(req, field<R2R::fields, "dst_addr">, raw);
        put(req, field<R2R::fields, "src_width">, s.raw_w);
        put(req, field<R2R::fields, "src_pitch">, s.raw_pitch);
        put(req, field<R2R::fields, "src_height">, s.raw_h);
        put(req, field<R2R::fields, "dst_pitch">, s.raw_pitch);
        put(req, field<R2R::fields, "dst_width">, s.raw_w);
        put(req, field<R2R::fields, "dst_height">, s.raw_h);
        if (cap_prof_enabled())
            rec_cap_prof_mark(n, CAP_A_R2R_START);
        if (photofctl_dsp()->raw2raw(req) < 0) {
            log_printf("[FCL] : Pic %d raw->raw refused, dropped", static_cast<int>(n));
            advance(ADV_DISCARD_RAW, raw);
            s.dropped++;
            continue;
        }
        log_printf("[FCL] : Pic %d advances raw->raw", static_cast<int>(n));
        s.extra_raw = raw;
        s.extra_raw_pic = n;
    }
    finish_if_done(in, f, index);
}

int on_yuv(av_instance &in, flow &f, UW param, UW index)
{
    av_still_seq &s = f.seq;
    log_printf("[FCL %d] : Rcv YUV_IMAGE_DATA_READY state %s", static_cast<int>(s.yuvs), rec_stm_state_name(in.rec_stm_state));
    if (!s.active || s.yuvs >= s.r2y_sent)
        return 0;
    const UW n = s.yuvs++;
    mw_msgmgr_post(HMSG_AV_YUV_READY, param, 0);
    if (in.break_postproc >= 2) {
        advance(ADV_DISCARD_YUV);
        if (f.cfg.cap_flags & AV_CAP_MFHISO) {
            if (!s.mf_busy)
                mf_drop_set(s);   // a pass under way drops it at its end
        } else {
            s.dropped++;
        }
        finish_if_done(in, f, index);
        return 0;
    }
    if (f.cfg.cap_flags & AV_CAP_SELECTION)
        log_printf(" YUV_SELECTION RC %d YC %d Q %d CNTL %d", static_cast<int>(s.raws), static_cast<int>(s.yuvs),
                   static_cast<int>(s.queued), static_cast<int>(s.count));
    if (in.rec_stm_state == STM_RAW_PROC) {
        log_printf("[STM] : Pic %d STM_RAW_PROC => STM_YUV_PROC", static_cast<int>(n));
        if (recavfctl_transit(STM_YUV_PROC, 0, index) == FCTL_FAIL)
            log_printf("Recorder: Error! recavfctl_raw_proc_to_yuv_proc fail");
        if (!s.active)
            return 0;   // the capture was given up on the way
    }
    if (f.cfg.cap_flags & AV_CAP_MFHISO) {
        // The frame's search starts from the extra processing step.
        s.mf_in++;
        rec_stm_post(RECORDER_NOTIFY_RAW_EXTRA_PROCESS, n, in.ctx_id);
        return 0;
    }
    if (f.mux_cfg && s.y2j_sent > 0)
        open_stream(f, index);
    if (s.hdr_sets > 0) {
        s.hdr_sets--;
        log_printf("[FCL] : Pic %d normal exposed yuv->jpeg hdr", static_cast<int>(n));
    } else {
        log_printf("[FCL] : Pic %d advances yuv->jpeg", static_cast<int>(n));
    }
    advance(ADV_YUV2JPEG);
    s.y2j_sent++;
    return 0;
}

int on_jpeg(av_instance &in, flow &f, UW index)
{
    av_still_seq &s = f.seq;
    log_printf("[FCL] : Rcv JPEG_IMAGE_DATA_READY %d %d", static_cast<int>(s.jpegs), static_cast<int>(s.y2j_sent));
    if (!s.active || s.jpegs >= s.y2j_sent)
        return 0;
    if (cap_prof_enabled())
        rec_cap_prof_mark(s.jpegs, CAP_A_JPEG_END);
    s.jpegs++;
    finish_if_done(in, f, index);
    return 0;
}

}  // namespace

bool av_still_break(UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f || !f->seq.active)
        return false;
    av_still_seq &s = f->seq;
    zelv_shutter_cntl_force_stop(1);
    drop_queued(*f);
    s.count = s.raws;
    if (s.exposures >= s.raws)
        s.capture_done = 1;
    mf_no_more_raws(*in, *f, index);
    finish_if_done(*in, *f, index);
    return !s.active;
}

// A shot's still capture start (0xba001077). With the IAV still API the DSP's still capture is set
// up once per sequence on the sequence's still object: its session takes every raw of the
// sequence, its notices come to the state-transition manager and its raws to the shutter
// controller, so a following shot's start starts nothing more. (The API's own capture start is
// the shutter controller's first exposure, which has begun this shot: calling it again would
// start another first exposure.) A scripted DSP starts its exposures at each shot.
namespace {

// The IAV still API's set-up of the sequence's capture on its still object.
int iav_still_setup(UW index, const flow &f, const av_still_settings &st)
{
    const av_still_seq &s = f.seq;
    if (s.still_obj <= 0)
        return -1;
    const UW obj = static_cast<UW>(s.still_obj);
    // The capture's notices (YUV, JPEG, the session's end) to the state-transition manager, its
    // raws to the shutter controller, each JPEG's frame notice to the mux manager.
    iavobj_set_mem_runout(static_cast<H>(G_recorder.stm_queue), obj, TYPE_DESC_BUF_NUM, 0);
    iavobj_set_ext_mailbox(static_cast<H>(G_rec_shutter_cntl.queue_id), 1, obj);
    if (G_mmgr_queue_id > 0)
        iavobj_set_frame_thresh(static_cast<H>(G_mmgr_queue_id), obj, 1);
    rec_sh_set_still_queue(G_recorder.stm_queue);
    rec_still_setup_req r{};
    r.pic_obj = obj;
    r.count = s.count;
    r.main_w = st.main_w, r.main_h = st.main_h;
    r.scr_w = st.scr_w, r.scr_h = st.scr_h, r.scr_act_w = st.scr_act_w, r.scr_act_h = st.scr_act_h;
    r.thm_w = st.thm_w, r.thm_h = st.thm_h, r.thm_act_w = st.thm_act_w, r.thm_act_h = st.thm_act_h;
    r.raw_status = rawcap_mon_status_addr();
    r.iso_mode = st.pp_kind;
    // A raw function enabled on the pipe reads the raws: they go into a buffer clear of the DSP's
    // preview pictures.
    const rec_postproc_table *pp = av_postproc_table(index);
    rec_postproc_raw_buf b{};
    if (pp && rec_postproc_any(*pp, POSTPROC_RAW)) {
        if (rec_postproc_raw_buffer(G_recorder.vin_source, r.count, &b) == 0)
            r.raw_buf = b.base;
        else
            log_printf("[AV_FCL] no raw buffer for the raw callbacks");
    }
    return rec_still_cap_setup(&r);
}

}  // namespace

// A shot's still capture start (0xba001077). With the IAV still API the DSP's still capture is set
// up once per sequence on the sequence's still object: its session takes every raw of the
// sequence, its notices come to the state-transition manager and its raws to the shutter
// controller, so a following shot's start starts nothing more. (The API's own capture start is
// the shutter controller's first exposure, which has begun this shot: calling it again would
// start another first exposure.) A scripted DSP starts its exposures at each shot.
int av_still_dsp_start(UW index)
{
    flow *f = flow_of(index);
    const av_still_settings *st = av_still_settings_of(index);
    const av_instance *in = av_inst(index);
    if (!f || !st || !in || !f->seq.active)
        return 0;   // no sequence under way here: the shot is another recorder's
    av_still_seq &s = f->seq;
    if (photofctl_dsp() != photofctl_iav_ops())
        return photofctl_dsp()->capture_start();
    if (s.dsp_started)
        return 0;
    s.dsp_started = 1;
    // The size control chooses the main picture's quality now, from the picture about to be taken.
    av_still_brc_apply(index);
    const int rv = iav_still_setup(index, *f, *st);
    if (rv < 0) {
        // No exposure will come: the capture ends with none, and the flow returns to preview.
        log_printf("[AV_FCL] still capture set-up failed (%d), capture ended", rv);
        zelv_shutter_cntl_force_stop(1);
        rec_stm_post(RECORDER_NOTIFY_CAPTURE_COMPLETE, 0, in->ctx_id);
        return rv;
    }
    return 0;
}

UW av_still_mf_buf_size(UW frames, UW main_w, UW main_h)
{
    const uint64_t n = uint64_t(frames) * mf_pic_bytes(main_w, main_h) + MF_PROJ_BYTES + uint64_t(photofctl_align32(main_w)) * main_h;
    return n > 0xffffffffu ? 0xffffffffu : static_cast<UW>(n);
}

int av_still_flow_set(UW index, const av_still_flow_cfg *cfg)
{
    flow *f = flow_of(index);
    if (!f || !cfg)
        return -1;
    f->cfg = *cfg;
    return 0;
}

const av_still_seq *av_still_seq_of(UW index)
{
    const flow *f = flow_of(index);
    return f ? &f->seq : nullptr;
}

extern "C" {

int recavfctl_preview_to_ffocus(UW, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f)
        return FCTL_FAIL;
    algo(IMG_CMD_STOP_VIDEO_LOOP, 0, 0);
    UW rgb = 0, cfa = 0;
    if (photofctl_dsp()->aaa_stat(&rgb, &cfa) < 0) {
        log_printf("[AV] 3A stat not ready before S1");
        iav_wait_vcap(1, 100);
    }
    algo_still_restart();
    if (cap_prof_enabled())
        rec_cap_prof_mark(0, CAP_A_FAF_START);
    if (f->cfg.ffocus_mode)
        switch_sensor(*in, *f, f->cfg.ffocus_mode, "%d switch to FF(%dfps) vin(%d)");
    return FCTL_OK;
}

// The returns from focus, lock and pre-flash: the sensor back to its earlier frame rate.
static int back_to_original(UW index, int which)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f)
        return FCTL_FAIL;
    if (which)
        buffer_given(*in, which);
    if (f->cfg.ffocus_mode || f->cfg.preflash_mode) {
        SYSTIM t{};
        get_tim(&t);
        log_printf("%d switch to original fps", static_cast<int>(t.ltime));
        switch_sensor(*in, *f, f->cfg.preview_mode, "%d switch to original fps(%d), vin_src_format(%d)");
    }
    return FCTL_OK;
}

int recavfctl_ffocus_to_flock(UW, UW index) { return back_to_original(index, 0); }
int recavfctl_ffocus_to_preview(UW, UW index) { return back_to_original(index, 2); }
int recavfctl_flock_to_preview(UW, UW index) { return back_to_original(index, 2); }
int recavfctl_preflash_to_preview(UW, UW index) { return back_to_original(index, 3); }

// The checks of a capture request before anything is changed: the VIN source and the snapshot
// size (0xba00002b posted when it is invalid). False when the capture cannot start.
static bool capture_request_valid(const flow &f, const av_still_settings &st)
{
    if (f.cfg.vin_src > 1) {
        log_printf("Invalid vin src(%d)", static_cast<int>(f.cfg.vin_src));
        return false;
    }
    if (!st.main_w || !st.main_h) {
        log_printf("[AV]: snapshot is invalid, please check encode size info");
        mw_msgmgr_post(HMSG_SNAPSHOT_INVALID, 0, 0);
        return false;
    }
    return true;
}

// A multi-frame set's request: no other variant, a buffer for its pictures, the search set up.
static bool mf_capture_valid(const flow &f, const av_still_settings &st)
{
    if ((f.cfg.cap_flags & (AV_CAP_HDR | AV_CAP_SELECTION | AV_CAP_SLOW)) || f.cfg.packed_raw) {
        log_printf("[AV_FCL] multi-frame sets take no HDR, selection, slow mode or packed raw");
        return false;
    }
    const UW count = st.count ? st.count : 1;
    UW frames = f.cfg.set_frames ? f.cfg.set_frames : count;
    if (frames > AV_MF_MAX_FRAMES)
        frames = AV_MF_MAX_FRAMES;
    const UW need = av_still_mf_buf_size(frames, st.main_w, st.main_h);
    if (!f.cfg.mf_buf || (f.cfg.mf_buf & 31u) || f.cfg.mf_buf_size < need) {
        log_printf("[AV_FCL] multi-frame set of %u frames needs %u bytes at a 32-byte boundary, 0x%X sz %u given",
                   static_cast<unsigned>(frames), static_cast<unsigned>(need), static_cast<unsigned>(f.cfg.mf_buf),
                   static_cast<unsigned>(f.cfg.mf_buf_size));
        return false;
    }
    if (photofctl_img()->gmv_setup(AV_MF_BIN_EXP, frames) != 0) {
        log_printf("[AV_FCL] multi-frame search not set up");
        return false;
    }
    return true;
}

int recavfctl_start_capture(UW options, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    const av_still_settings *st = av_still_settings_of(index);
    if (!in || !f || !st)
        return FCTL_FAIL;
    if (!capture_request_valid(*f, *st))
        return FCTL_FAIL;
    if ((f->cfg.cap_flags & AV_CAP_HDR) && ((f->cfg.cap_flags & (AV_CAP_SELECTION | AV_CAP_SLOW)) || f->cfg.packed_raw)) {
        log_printf("[AV_FCL] HDR sets take no selection, slow mode or packed raw");
        return FCTL_FAIL;
    }
    if ((f->cfg.cap_flags & AV_CAP_MFHISO) && !mf_capture_valid(*f, *st))
        return FCTL_FAIL;
    algo(IMG_CMD_STOP_VIDEO_LOOP, 0, 0);
    algo(IMG_CMD_FLASH_NEEDED_NATURE, 0, 0);
    algo(IMG_CMD_FLASH_NEEDED, 1, 0);
    UB vin[64] = {};
    VQP_sensor_img_cmd(SIMG_CMD_VIN_INFO, f->cfg.vin_src, static_cast<UW>(reinterpret_cast<uintptr_t>(vin)));
    if (f->cfg.preflash_mode) {
        if (f->cfg.preflash_mode == f->cfg.ffocus_mode)
            log_printf(" Already in Fast Preflash fps(%d)", static_cast<int>(f->cfg.preflash_mode));
        else
            switch_sensor(*in, *f, f->cfg.preflash_mode, "%d switch to FF(%dfps) vin(%d)");
        mw_msgmgr_post(HMSG_PREFLASH, 0, 0);
    }
    algo(IMG_CMD_FLASH_PLAN, 0, 0);
    if (f->cfg.preflash_mode) {
        // The pre-flash pulses and their 3A runs at the pre-flash frame rate, before the capture
        // (the query procedure unless the application gave its own).
        void (*pre)(UW) = f->cfg.preflash ? f->cfg.preflash : P_STB_query;
        pre(rec_sh_preflash_debug());
    }
    mw_av_recorder_cmd(AV_CMD_CAPTURE_PREPARE, index, 0);
    if (!msh_wait(*f, "before the capture"))
        return FCTL_FAIL;
    return recavfctl_still_capture(options, index);
}

int recavfctl_still_capture(UW, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    const av_still_settings *st = av_still_settings_of(index);
    if (!in || !f || !st)
        return FCTL_FAIL;
    if (!buffer_given(*in, 1))
        return FCTL_FAIL;
    if (!dsp_encode_idle())
        log_printf("[AV_FCL] DSP encode state not reached");
    if (mw_resource_func(RES_CMD_ACQUIRE, RES_STILL, static_cast<UW>(G_recorder.stm_wait_timeout)) < 0) {
        log_printf("REC_state: Can't get resource to do still capture");
        return FCTL_FAIL;
    }
    av_still_seq &s = f->seq;
    s = av_still_seq{};
    s.res_held = 1;
    s.active = 1;
    s.count = st->count ? st->count : 1;
    monitors(MON_CMD_STOP);
    VQP_display_cmd(DISP_CMD_STILL_PREPARE, 0, 0);
    const int obj = iavobj_create(still_ring(in->still_bs_size), IAV_STILL_DESC);
    if (obj <= 0) {
        log_printf("IAV space is not enough, photo maybe invalid");
        abandon(*in, *f);
        return FCTL_FAIL;
    }
    s.still_obj = obj;
    set_iavobj_mode(PIC_ENCODE_ID, static_cast<UW>(obj));
    f->mux_cfg = nullptr;
    const av_thm_track *trk = av_still_file_track(index);
    if (f->cfg.mux_cfg || (trk && trk->has_format && trk->has_stream)) {
        // The application's photo mux context, else one for the pipe's still files: their track's
        // muxer and stream, the still capture record's sizes, JPEG files.
        static mmgr_image_cfg cfgs[AV_MAX_INSTANCES];
        if (f->cfg.mux_cfg) {
            cfgs[index] = *f->cfg.mux_cfg;
        } else {
            mmgr_image_cfg &m = cfgs[index];
            m = mmgr_image_cfg{};
            m.main_w = st->main_w, m.main_h = st->main_h;
            m.thumb_w = st->thm_w, m.thumb_h = st->thm_h;
            m.scr_w = st->scr_w, m.scr_h = st->scr_h;
            m.fmt_id = trk->fmt_id, m.stream_type = trk->stream_type;
            memcpy(m.tag, "JPG", 4);
        }
        cfgs[index].iav = static_cast<UW>(obj);
        cfgs[index].flags |= MMGR_IMG_ONE_STILL;   // one stream per JPEG, closed once it is written
        f->mux_cfg = &cfgs[index];
        if (!open_stream(*f, index)) {
            abandon(*in, *f);
            return FCTL_FAIL;
        }
        log_printf("[AV_FCL] mmgr init photo success");
    }
    UB vin[64] = {};
    VQP_sensor_img_cmd(SIMG_CMD_VIN_INFO, f->cfg.vin_src, static_cast<UW>(reinterpret_cast<uintptr_t>(vin)));
    VQP_yuv_img_cmd(SIMG_CMD_STILL_CFG, f->cfg.vin_src, 0);
    VQP_sensor_img_cmd(SIMG_CMD_LONG_EXPOSURE, f->cfg.vin_src, 0);
    algo_still_restart();
    still_exposure();
    clr_flg(in->event_flag, ~(AV_EVT_QV | AV_EVT_ISP));
    // The raw buffers of the sequence, then the shutter controller: it runs the application's
    // first shot (which starts the DSP's still capture) and the following shots of a burst.
    av_still_raw_slots_setup(index, s.count);
    if (G_rec_shutter_cntl.queue_id <= 0 && rec_sh_init() <= 0) {
        log_printf("[AV_FCL] no shutter controller, capture abandoned");
        abandon(*in, *f);
        return FCTL_FAIL;
    }
    rec_sh_request sh{};
    sh.pipe = static_cast<UB>(index);
    sh.target = s.count;
    sh.kind = s.count > 1 ? REC_SH_KIND_DUAL : REC_SH_KIND_SINGLE;
    sh.capture_flags = f->cfg.cap_flags;
    sh.first_expo_ms = now_ms();
    sh.first_cb = first_exposure;
    sh.next_cb = next_exposure;
    // The DSP's raw notices reach the controller (the still object's mailbox), which hands them
    // on to the state-transition manager; a scripted DSP posts them there itself.
    if (photofctl_dsp() == photofctl_iav_ops())
        sh.reply_queue = static_cast<UW>(G_recorder.stm_queue);
    shot_pipe = index;
    shutter_idle();   // a still before this one is over
    zelv_shutter_cntl_force_stop(0);
    if (zelv_shutter_cntl_set(&sh) != 0) {
        log_printf("[AV_FCL] shutter controller not set, capture abandoned");
        abandon(*in, *f);
        return FCTL_FAIL;
    }
    zelv_shutter_cntl_enable(1);
    if (cap_prof_enabled())
        rec_cap_prof_mark(0, CAP_A_CMD);
    if (photofctl_capture_start() != 0) {
        log_printf("[AV_FCL] shutter controller not started, capture abandoned");
        abandon(*in, *f);
        return FCTL_FAIL;
    }
    return FCTL_OK;
}

// A still asked for without a focus lock before it (from PREVIEW, from FFOCUS, and from MRECORD
// once the recording has stopped): the capture request is checked first, so that a refusal
// changes nothing; the image algorithm is then readied for the still as the focus step readies
// it (without the fast-focus frame rate: the exposure follows at once) and the capture runs as
// from FLOCK. A capture refused on the way gives the image algorithm its video loop back: the
// camera stays in (or, from FFOCUS, goes back to) preview.
static int direct_capture(UW options, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    const av_still_settings *st = av_still_settings_of(index);
    if (!in || !f || !st)
        return FCTL_FAIL;
    if (!capture_request_valid(*f, *st) || !buffer_given(*in, 1))
        return FCTL_FAIL;
    if (cap_prof_enabled())
        rec_cap_prof_mark(0, CAP_A_S2);
    algo(IMG_CMD_STOP_VIDEO_LOOP, 0, 0);
    UW rgb = 0, cfa = 0;
    if (photofctl_dsp()->aaa_stat(&rgb, &cfa) < 0) {
        log_printf("[AV] 3A stat not ready before the capture");
        iav_wait_vcap(1, 100);
    }
    algo_still_restart();
    const int r = recavfctl_start_capture(options, index);
    if (r == FCTL_FAIL) {
        log_printf("[AV_FCL] capture refused, the image algorithm back to video");
        algo(IMG_CMD_STOP_VIDEO_LOOP, 0, 0);
        algo(IMG_CMD_STILL_START, IMG_ALGO_VIDEO_MODE, 0);
        algo(IMG_CMD_STILL_START_B, IMG_ALGO_VIDEO_MODE, 0);
    }
    return r;
}

int recavfctl_preview_to_capture(UW options, UW index) { return direct_capture(options, index); }

// From FFOCUS the sensor first goes back to its frame rate (as for the lock).
int recavfctl_ffocus_to_capture(UW options, UW index)
{
    if (back_to_original(index, 0) != FCTL_OK)
        return FCTL_FAIL;
    return direct_capture(options, index);
}

int recavfctl_capture_to_preview(UW, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f)
        return FCTL_FAIL;
    log_printf("[BRK] : capture_transit_to force_to_preview");
    if (f->cfg.idsp_reset == 1)
        log_printf("Reset IDSP...@@@ %d", static_cast<int>(f->cfg.idsp_reset));
    zelv_shutter_cntl_force_stop(1);
    if (f->seq.active) {
        f->seq.dropped = f->seq.raws - f->seq.jpegs;
        f->seq.capture_done = 1;
    }
    return quick_view_return(*in, *f);
}

int recavfctl_capture_to_concurrent_proc(UW, UW) { return FCTL_OK; }
int recavfctl_concurrent_proc_to_raw_proc(UW, UW) { return FCTL_OK; }

int recavfctl_raw_proc_to_yuv_proc(UW, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f)
        return FCTL_FAIL;
    if (f->cfg.idsp_reset == 1)
        log_printf("Reset IDSP...");
    if (!msh_wait(*f, "after the exposure")) {
        // The shutter never closed: the capture is given up and the camera goes back to preview.
        zelv_shutter_cntl_force_stop(1);
        quick_view_return(*in, *f);
        enter(*in, STM_PREVIEW);
        return FCTL_SILENT;
    }
    if (!f->cfg.qv_zoom_buf)
        log_printf("RECORDER: No buffer to start qv zoom, continue...");
    return FCTL_OK;
}

int recavfctl_file_flush_to_preview(UW, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f)
        return FCTL_FAIL;
    return quick_view_return(*in, *f);
}

int recavfctl_capture_start(UW, UW param, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f)
        return -1;
    log_printf("[AV_FCTL] Rcv RAW_IMAGE_CAPTURE_START at %d ms", static_cast<int>(now_ms()));
    log_printf("[FCL] : rcev RAW_IMAGE_CAPTURE_START state %s ctx->break_postproc %d", rec_stm_state_name(in->rec_stm_state),
               static_cast<int>(in->break_postproc));
    if (cap_prof_enabled())
        rec_cap_prof_mark(param, CAP_A_EXP_START);
    f->seq.exposures++;
    if (in->rec_stm_state != STM_CAPTURE)
        return 0;
    if (in->break_req[0] || in->break_req[1]) {
        log_printf("[BRK] : STM_CAPTURE => STM_PREVIEW");
        recavfctl_transit(STM_PREVIEW, 0, index);
        return 0;
    }
    log_printf("[STM] : Pic %d STM_CAPTURE => STM_CONCURRENT_PROC", static_cast<int>(param));
    recavfctl_transit(STM_CONCURRENT_PROC, 0, index);
    return 0;
}

int recavfctl_still_step(UW msg, UW param, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f || !pipeline_state(in->rec_stm_state))
        return -1;
    switch (msg) {
    case RAW_IMAGE_DATA_READY: return on_raw(*in, *f, index);
    case YUV_IMAGE_DATA_READY:
    case YUV422_IMAGE_DATA_READY: return on_yuv(*in, *f, param, index);
    case JPEG_IMAGE_DATA_READY: return on_jpeg(*in, *f, index);
    default: return -1;
    }
}

int recavfctl_capture_complete(UW msg, UW, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f)
        return -1;
    av_still_seq &s = f->seq;
    if (msg == RECORDER_NOTIFY_CAPTURE_COMPLETE)
        log_printf("Recorder: Last capture comes");
    log_printf("[FCL] : Rcv RAW_IMAGE_CAPTURE_COMPLETE state %s %d %d", rec_stm_state_name(in->rec_stm_state),
               static_cast<int>(s.exposures), static_cast<int>(s.count));
    if (!s.active || s.capture_done)
        return 0;
    const bool broken = in->break_postproc >= 1 && in->break_postproc <= 3;
    if (s.raws >= s.count || s.exposures >= s.count || broken || msg == RECORDER_NOTIFY_CAPTURE_COMPLETE) {
        log_printf((f->cfg.cap_flags & AV_CAP_SELECTION) ? "Recorder: End of capture due to selection begin"
                                                           : "Recorder: End of capture due to reach capture number config");
        s.capture_done = 1;
        if (broken)
            drop_queued(*f);
        mf_no_more_raws(*in, *f, index);
        finish_if_done(*in, *f, index);
    }
    return 0;
}

int recavfctl_isp_ready(UW, UW param, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f)
        return -1;
    log_printf("[FCL] : Rcv ISP_CMDS_DATA_READY %X %d", static_cast<unsigned>(param), static_cast<int>(in->rec_stm_state));
    set_flg(in->event_flag, AV_EVT_ISP);
    av_still_seq &s = f->seq;
    if (s.active && s.mf_busy) {
        mf_pass_done(*in, *f, index);
        return 0;
    }
    if (!s.active || !s.extra_raw)
        return 0;
    // The end of a packed raw's raw-to-raw pass: the raw goes on (or is cut by a break).
    const UW raw = s.extra_raw, n = s.extra_raw_pic;
    s.extra_raw = 0;
    s.extra_done++;
    if (cap_prof_enabled())
        rec_cap_prof_mark(n, CAP_A_R2R_END);
    if (in->break_postproc == 1) {
        advance(ADV_DISCARD_RAW, raw);
        s.dropped++;
    } else {
        raw_onward(*in, *f, n, raw, index);
    }
    if (s.active)
        start_extra_pass(*in, *f, index);
    return 0;
}

// HDR_IMAGE_STEP: an HDR frame of a set merged by the DSP (its set goes on with the next raw).
int recavfctl_hdr_step(UW, UW param, UW index)
{
    flow *f = flow_of(index);
    if (!f)
        return -1;
    log_printf("[FCL] : Rcv HDR_IMAGE_STEP %d", static_cast<int>(param));
    if (f->seq.active)
        f->seq.hdr_steps++;
    return 0;
}

// RECORDER_NOTIFY_RAW_EXTRA_PROCESS (queued by the raw step for each packed raw, and by the YUV
// step for each picture of a multi-frame set): the raw-to-raw pass of the oldest packed raw
// waiting, or the set's next search.
int recavfctl_raw_extra_process(UW, UW param, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f)
        return -1;
    av_still_seq &s = f->seq;
    log_printf("[FCL] : Rcv RECORDER_NOTIFY_RAW_EXTRA_PROCESS %d state %s waiting %d", static_cast<int>(param),
               rec_stm_state_name(in->rec_stm_state), static_cast<int>(s.extra_n));
    if (!s.active)
        return 0;
    if (f->cfg.cap_flags & AV_CAP_MFHISO) {
        mf_next(*in, *f, index);
        return 0;
    }
    start_extra_pass(*in, *f, index);
    return 0;
}

// The end of a JPEG session: nothing is held for a re-encode here. A sequence that cannot finish
// (see below) stalls at FILE_FLUSH: it is ended and the still resource released.
int recavfctl_rjpeg_complete(UW, UW, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f)
        return -1;
    av_still_seq &s = f->seq;
    // Nothing more will come: every exposure was made, no picture is in raw-to-YUV or YUV-to-JPEG
    // and none waits, yet the sensor capture never reported its end.
    const bool idle = s.exposures >= s.count && s.r2y_sent <= s.yuvs && s.y2j_sent == s.jpegs && s.queued == 0 &&
                      s.extra_n == 0 && s.extra_raw == 0 && s.mf_taken == 0;
    if (s.active && !all_in(s) && idle) {
        log_printf("[STM] STALL at STM_FILE_FLUSH");
        abandon(*in, *f);
        recavfctl_transit(STM_PREVIEW, 0, index);
    }
    return 0;
}

// PREVIEW_A_DATA_READY (0xa200001b): the DSP's new preview picture, sent to the still object's
// mailbox each frame while a still is set up. The AV flow's quick view shows the video layer's
// own picture (the blend buffer is the still helpers'), so the picture is taken in and nothing is
// asked of it.
int recavfctl_still_helper(UW, UW, UW index) { return flow_of(index) ? 0 : -1; }

int recavfctl_snapshot_selection(UW, UW param, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f || !f->seq.active)
        return -1;
    av_still_seq &s = f->seq;
    const UW base = s.raws - s.queued;
    const UW n = s.queued;
    s.queued = 0;
    for (UW i = 0; i < n; i++) {
        const UW bit = 1u << (i & 31);
        if (param & bit) {
            raw_to_yuv(*in, *f, base + i, s.queue[i], " ~~", index);
        } else {
            log_printf("REC_SNAPSHOT_DISCARD_RAW_EXECUTE %X %X", static_cast<unsigned>(param), static_cast<unsigned>(bit));
            log_printf("[FCL] : Pic %d is discarded  ~~", static_cast<int>(base + i));
            advance(ADV_DISCARD_RAW, s.queue[i]);
            s.dropped++;
        }
    }
    finish_if_done(*in, *f, index);
    return 0;
}

int recavfctl_slow_mode_advance(UW, UW, UW index)
{
    av_instance *in = av_inst(index);
    flow *f = flow_of(index);
    if (!in || !f)
        return -1;
    av_still_seq &s = f->seq;
    log_printf("[FCL] : Rcv RECORDER_NOTIFY_SLOW_MODE_ADVANCE state %s %d", rec_stm_state_name(in->rec_stm_state),
               static_cast<int>(s.queued));
    if (!s.active || !s.queued)
        return 0;
    const UW raw = s.queue[0];
    const UW n = s.raws - s.queued;
    memmove(s.queue, s.queue + 1, (s.queued - 1) * sizeof s.queue[0]);
    s.queued--;
    if (in->rec_stm_state == STM_CONCURRENT_PROC)
        log_printf("[STM] : Pic %d STM_CONCURRENT_PROC => STM_RAW_PROC ~~ %d", static_cast<int>(n), static_cast<int>(s.queued));
    raw_to_yuv(*in, *f, n, raw, "", index);
    return 0;
}

}  // extern "C"
