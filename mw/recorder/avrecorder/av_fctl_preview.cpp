// The preview's start (IDLE, DSP_HANG or ILLEGAL_SIGNAL to PREVIEW): the input signal checked
// for an external YUV input, the video pipeline set up for the instance's streams, the preview
// resources, monitors and image-algorithm callbacks in place.
#include <string.h>

#include <core/print.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <mwsys/resource.h>
#include <peripheral/board.h>

#include "av_internal.h"
#include "recorder/av_recorder.h"
#include "recorder/cap_prof.h"
#include "recorder/rec_movie.h"
#include "recorder/recorder.h"
#include "recorder/rec_vpipe.h"
// The IAV headers define some of the recorder's names as macros: after the recorder's.
#include "dsp/dsp.h"
#include "dsp/boot.h"
#include "dsp/iav_status.h"

namespace {

constexpr UW IMG_CMD_FRAME_CB = 0xc500101au;       // p1: the callback
constexpr UW IMG_CMD_VIDEO_LOOP_ON = 0xc5001007u;
constexpr UW MON_CMD_SET_HANDLE = 0xb1001008u;
constexpr UW PREVIEW_ALGO_MODE = 2;
constexpr UB VIN_SRC_YUV = 1;
constexpr int HOOK_NO_SIGNAL = -2, HOOK_NOT_ANSWERED = -1;
constexpr UW VIN_VALUE_BIAS = 512, VIN_VALUE_ABSENT = 255;
constexpr UW SENSOR_MODE_NONE = 0;   // the instance chooses no sensor mode of its own

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The focus finished: the state-transition manager hears it.
void af_done_cb(UW, UW) { rec_stm_post(RECORDER_NOTIFY_FOCUS_DONE, 0, 0); }

// Whether the external input carries a signal: the board's input status byte must be the
// channel's vin_value less 512; a hook that does not answer leaves it to vin_value's low byte.
bool input_present(UB ch)
{
    UW status = 0;
    const int r = board_hook_query(&status);
    if (r == HOOK_NO_SIGNAL)
        return false;
    if (r == HOOK_NOT_ANSWERED)
        return (G_recorder.vin_value[ch] & 0xff) != VIN_VALUE_ABSENT;
    return (status & 0xff) == ((G_recorder.vin_value[ch] - VIN_VALUE_BIAS) & 0xff);
}

// -2 (after feeding the illegal-signal message to the flow control itself) when an external
// input has no signal; 0 otherwise.
int check_input(av_instance &in)
{
    const UB ch = G_recorder.vin_source < 2 ? G_recorder.vin_source : 0;
    if (G_recorder.vin_src_type[ch] != VIN_SRC_YUV || input_present(ch))
        return 0;
    if (in.rec_stm_state != STM_ILLEGAL_SIGNAL) {
        recavfctl_msg_handler(ILLEGAL_VIDEO_SIGNAL, 0, in.index);
        in.rec_stm_state = STM_IDLE;
    }
    return FCTL_ILLEGAL_SIGNAL;
}

void monitors(const av_instance &in, UW cmd)
{
    if (in.frmon >= 0)
        mw_monitor_cmd(cmd, static_cast<UW>(in.frmon), 0);
}

// The video pipeline for the instance's streams (the preview's part of the set-up).
void setup_pipeline(const av_instance &in)
{
    rec_capture_cfg cfg;
    rec_capture_cfg_default(&cfg);
    const av_stream_cfg &s0 = *in.stream[0];
    if (s0.width && s0.height) {
        cfg.enc_w = static_cast<UH>(s0.width);
        cfg.enc_h = static_cast<UH>(s0.height);
    }
    cfg.main_w = in.main_width ? in.main_width : cfg.enc_w;
    cfg.main_h = in.main_height ? in.main_height : cfg.enc_h;
    cfg.second_stream = in.stream[1]->type != 0;
    cfg.third_stream = in.stream[2]->type != 0;
    rec_idsp_load_in load = {};
    load.cap_w = cfg.main_w;
    load.cap_h = cfg.main_h;
    load.cfa_w = cfg.main_w;
    load.cfa_h = cfg.main_h;
    load.slow_ratio = 1;
    load.rate_num = static_cast<UW>(rec_frame_rate_of_code(static_cast<UH>(s0.frame_rate)) + 0.5);
    load.rate_den = 1;
    load.enc_fps = load.rate_num;
    // The frame length and blanking of the input's mode, once a sensor streams one (its height
    // taken as the frame length, as the estimate of an unknown input does).
    rec_vin_info info;
    if (rec_vin_info_read(G_recorder.vin_source, &info) == 0 && info.rate_units && info.height) {
        load.frame_lines = info.height;
        load.vb_us = info.vb_time_us;
    }
    G_rec_vpipe.load = load;
    G_rec_vpipe.mode_word = SENSOR_MODE_NONE;
    rec_setup_video_pipeline(in.ctx_id, &cfg);
}

}  // namespace

extern "C" int recavfctl_idle_to_preview(UW, UW index)
{
    av_instance *in = av_inst(index);
    if (!in)
        return FCTL_FAIL;
    log_printf("recavfctl_idle_to_preview: dsp operation mode %d", get_dsp_operation_mode());
    const int signal = check_input(*in);
    if (signal != 0)
        return signal;
    // The preview's set-up goes into the DSP's default command list, which the boot into
    // the encode mode below hands over.
    dsp_setup_def_cmd_buf(1);
    setup_pipeline(*in);
    dsp_setup_def_cmd_buf(0);
    mw_resource_func(RES_CMD_ACQUIRE, MW_RESOURCE_IDLE, static_cast<UW>(G_recorder.stm_wait_timeout));
    mw_resource_func(MW_RESOURCE_BOOT_DSP, 0, 0);
    mw_resource_func(RES_CMD_RELEASE, MW_RESOURCE_IDLE, 0);
    monitors(*in, MON_CMD_SET_HANDLE);
    cap_prof_reset();
    VQP_yuv_img_cmd(YUV_CMD_MONITOR_CTRL, 0, 0);
    VQP_img_algo_cmd(IMG_CMD_STOP_VIDEO_LOOP, 0, 0);
    VQP_img_algo_cmd(IMG_CMD_STILL_START, PREVIEW_ALGO_MODE, 0);
    VQP_img_algo_cmd(IMG_CMD_STILL_START_B, PREVIEW_ALGO_MODE, 0);
    VQP_img_algo_cmd(IMG_CMD_VIDEO_LOOP_ON, 0, 0);
    VQP_img_algo_cmd(IMG_CMD_FRAME_CB, addr(reinterpret_cast<const void *>(af_done_cb)), 0);
    monitors(*in, MON_CMD_START);
    in->cap_seq &= static_cast<UB>(~1u);
    return FCTL_OK;
}
