// Transition procedures of the preview and movie-record flow: the preview's end and the
// reaction to a lost video signal (messages 0xa2000048 and 0xba00102e, in any state).
#include <string.h>

#include <core/print.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>

#include "av_internal.h"
#include "recorder/av_recorder.h"
#include "recorder/rec_movie.h"
#include "recorder/rec_window.h"
// The IAV headers define some of the recorder's names as macros: after the recorder's.
#include "dsp/dsp.h"
#include "dsp/iav_audio.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_status.h"
#include "dsp/vdsp.h"

namespace {

constexpr UW RES_PREVIEW_SWITCH = 0xb800100bu;
constexpr UW DISP_CMD_LAYER_CH15 = 0xb700100cu, DISP_CMD_LAYER_RESTORE = 0xb7001026u, DISP_CMD_WINDOW = 0xb7001022u;
constexpr UW DISP_VIDEO_LAYER_QUERY = 0x10, DISP_DEVICE_CH15 = 15;
constexpr UW SIMG_CMD_CLEAR_WINDOW = 0xb6001435u;
constexpr UW IMG_CMD_VIDEO_LOOP_OFF = 0xc5001008u;
constexpr UW MON_CMD_SET_HANDLE = 0xb1001008u;
constexpr UW TIMER_REC_SIZE = 16, TIMER_REC_NO_WAIT = 11;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The device of display channel 0 (the first word of its channel record).
UW display_channel()
{
    rec_display_device d;
    rec_read_display_device(0, &d);
    return static_cast<UW>(d.device);
}

void monitors(const av_instance &in, UW cmd)
{
    if (in.frmon >= 0)
        mw_monitor_cmd(cmd, static_cast<UW>(in.frmon), 0);
}

int timer_mode(bool no_wait)
{
    UB rec[TIMER_REC_SIZE] = {};
    rec[TIMER_REC_NO_WAIT] = no_wait ? 1 : 0;
    return set_video_timer_mode(rec);
}

}  // namespace

extern "C" int recavfctl_preview_to_idle(UW, UW index)
{
    av_instance *in = av_inst(index);
    if (!in)
        return FCTL_FAIL;
    monitors(*in, MON_CMD_STOP);
    const UW ch = display_channel();
    log_printf("recavfctl_preview_to_idle~~ ddev0.device.ch = %x", static_cast<unsigned>(ch));
    if (VQP_display_cmd(DISP_CMD_VIDEO_LAYER_ON, DISP_VIDEO_LAYER_QUERY, 0) > 0) {
        VQP_display_cmd(DISP_CMD_VIDEO_LAYER_OFF, 0, 0);
        if (ch == DISP_DEVICE_CH15)
            VQP_display_cmd(DISP_CMD_LAYER_CH15, 0, 0);
    }
    if (chk_audio_encode_idle(REC_AUDIO_CHANNEL) != 0)
        log_printf("audio not at IDLE in the av preview_to_idle, please notice audio team  ");
    VQP_img_algo_cmd(IMG_CMD_STOP_VIDEO_LOOP, 0, 0);
    iav_wait_vcap(1, 1000);
    VQP_yuv_img_cmd(YUV_CMD_MONITOR_CTRL, 0, 0);
    VQP_img_algo_cmd(IMG_CMD_STILL_START, IMG_ALGO_VIDEO_MODE, 0);
    VQP_img_algo_cmd(IMG_CMD_STILL_START_B, IMG_ALGO_VIDEO_MODE, 0);
    timer_mode(false);
    UB empty[28] = {};
    VQP_sensor_img_cmd(SIMG_CMD_CLEAR_WINDOW, 0, addr(empty));
    VQP_img_algo_cmd(IMG_CMD_VIDEO_LOOP_OFF, 0, 0);
    return FCTL_OK;
}

// The video signal is lost: the recording (if any) ends fast, the DSP goes to timer mode, the
// preview ends and the state is STM_ILLEGAL_SIGNAL. The transition lock is taken with the
// instance's time-out; a lock another holder keeps is logged and left to it (the handler goes on,
// and does not set a bit it does not hold).
extern "C" int recavfctl_illegal_signal_handler(UW, UW, UW index)
{
    av_instance *in = av_inst(index);
    if (!in)
        return -1;
    // The DSP reports the lost input with every message until it is back: once the pipe is in
    // STM_ILLEGAL_SIGNAL the further notices change nothing and tell the application nothing new
    // (one line says they come).
    static bool repeat_logged[AV_MAX_INSTANCES];
    if (in->rec_stm_state == STM_ILLEGAL_SIGNAL) {
        if (index < AV_MAX_INSTANCES && !repeat_logged[index])
            log_printf("recavfctl_illegal_signal_handler: the input is still lost, the notices are dropped");
        if (index < AV_MAX_INSTANCES)
            repeat_logged[index] = true;
        return 0;
    }
    if (index < AV_MAX_INSTANCES)
        repeat_logged[index] = false;
    display_channel();
    rec_movie_pipe *movie = av_movie_pipe(index);
    if (movie && movie->running)
        rec_stop_movie_recorder(movie);
    iav_wait_vcap(1, 1000);
    const INT tmo = G_recorder.stm_wait_timeout;
    FLGPTN got = 0;
    const bool locked =
        twai_flg(in->event_flag, AV_EVT_STM_LOCK, TWF_ORW, &got, tmo < 0 ? TMO_FEVR : tmo) == E_OK;
    if (locked)
        clr_flg(in->event_flag, ~AV_EVT_STM_LOCK);
    else
        log_printf("recavfctl_illegal_signal_handler: transition lock not free");
    monitors(*in, MON_CMD_STOP);
    // A pre-record ends the same way: its streams hold no file yet.
    if (in->rec_stm_state == STM_MRECORD || in->rec_stm_state == STM_PRERECORD) {
        const recavfctl_proc fast = recavfctl_get_procs()->mrecord_stop_fast;
        if (fast)
            fast(REC_OPT_FAST, index);
        mw_resource_func(RES_CMD_RELEASE, RES_RECORD, 0);
        in->rec_stm_state = STM_PREVIEW;
    }
    log_printf("recavfctl_illegal_signal_handler dsp error code=%d", static_cast<int>(get_encode_err_code()));
    log_printf("issue time mode cmd blocking");
    if (timer_mode(false) < 0)
        log_printf("recavfctl_illegal_signal_handler to timer mode dsp error code=%d",
                   static_cast<int>(get_encode_err_code()));
    log_printf("recavfctl_illegal_signal_handler get_dsp_encode_op_mode %d  , 1 is video_mode, 6 is timer mode",
               get_dsp_encode_op_mode());
    VQP_yuv_img_cmd(YUV_CMD_MONITOR_CTRL, 0, 0);
    if (in->rec_stm_state != STM_IDLE && in->rec_stm_state != STM_ILLEGAL_SIGNAL) {
        in->rec_stm_state = STM_PREVIEW;
        recavfctl_transit(STM_IDLE, REC_OPT_FAIL_ONLY, index);
    }
    mw_resource_func(RES_CMD_ACQUIRE, RES_PREVIEW_SWITCH, static_cast<UW>(tmo));
    mw_resource_func(RES_CMD_RELEASE, RES_PREVIEW_SWITCH, 0);
    VQP_display_cmd(DISP_CMD_VIDEO_LAYER_ON, DISP_VIDEO_LAYER_QUERY, 0);
    VQP_display_cmd(DISP_CMD_LAYER_RESTORE, 0, 0);
    monitors(*in, MON_CMD_SET_HANDLE);
    VQP_display_cmd(DISP_CMD_VIDEO_LAYER_ON, DISP_VIDEO_LAYER_QUERY, 0);
    VQP_display_cmd(DISP_CMD_WINDOW, 0, 0);
    in->rec_stm_state = STM_ILLEGAL_SIGNAL;
    mw_msgmgr_post(HMSG_ILLEGAL_SIGNAL, 0, 0);
    if (locked)
        set_flg(in->event_flag, AV_EVT_STM_LOCK);
    return 0;
}

rec_movie_pipe *av_movie_pipe(UW index)
{
    static rec_movie_pipe pipes[AV_MAX_INSTANCES];
    return index < AV_MAX_INSTANCES ? &pipes[index] : nullptr;
}
