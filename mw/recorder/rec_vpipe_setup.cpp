// The preview start's video pipeline set-up: the resource mode with its IDSP clock, and the
// sensor-image manager's commands in the order the pipeline needs them.
#include <string.h>

#include <core/print.h>
#include <dsp/dsp.h>
#include <dsp/sync.h>
#include <dsp/iav_enc.h>
#include <dsp/iav_status.h>
#include <dsp/iav_still.h>
#include <dsp/vdsp.h>
#include <peripheral/board.h>
#include <mwsys/registry.h>

#include "recorder/rec_enc.h"
#include "recorder/rec_preview_proc.h"
#include "recorder/rec_vpipe.h"
#include "recorder/recorder.h"

namespace {

int img_setup_none(const rec_capture_cfg *, const void *) { return rec_not_built("img_setup_video_pipeline"); }
rec_img_setup_fn img_setup = img_setup_none;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

int simg(UW cmd, UW p1, UW p2 = 0) { return VQP_sensor_img_cmd(cmd, p1, p2); }

}  // namespace

void rec_img_setup_register(rec_img_setup_fn fn) { img_setup = fn ? fn : img_setup_none; }

int rec_img_setup_video_pipeline(const rec_capture_cfg *cfg) { return img_setup(cfg, G_recorder.vin_summary); }

void rec_capture_cfg_default(rec_capture_cfg *c)
{
    memset(c, 0, sizeof *c);
    c->preview_src = 0xff;
    c->enable[0] = c->enable[1] = c->enable[2] = 1;
    c->main_w = c->enc_w = 720;
    c->main_h = c->enc_h = 480;
}

int rec_setup_video_pipeline_start(rec_capture_cfg *cfg, UW mode_word, rec_idsp_load_in *load, rec_res_mode *res)
{
    // Oversampling: a chip that passes the 4K check with a capture wider than 1920.
    const UB oversampling = cfg->main_w > 1920 && dsp_capacity_check(DSP_CAPACITY_4K) > 0 ? 3 : 0;
    load->oversampling = oversampling != 0;
    load->main_w = cfg->main_w;
    load->main_h = cfg->main_h;
    load->second_stream = cfg->second_stream;
    rec_idsp_load est = {};
    rec_estimate_idsp_load(load, &est);
    res->main_w = cfg->main_w;
    res->main_h = cfg->main_h;
    res->idsp_mhz = static_cast<UH>(est.clock_mhz);
    res->flags2 = static_cast<UB>((res->flags2 & ~1u) | (oversampling ? 1 : 0));
    mw_resource_func(RES_SET_VIDEO_MODE, addr(res), 0);

    simg(SIMG_OVERSAMPLING, oversampling);
    simg(SIMG_PREVIEW_ENABLES, cfg->enable[0], cfg->enable[1]);
    simg(SIMG_VIN_MODE, mode_word);
    // The window sequence: the encode window, then the main size, the rotation bits, the HD flag
    // and the YUV-input setting.
    UH enc[2] = {cfg->enc_w, cfg->enc_h}, main[2] = {cfg->main_w, cfg->main_h};
    simg(SIMG_CAPTURE_WINDOW, addr(enc));
    simg(SIMG_CAPTURE_WINDOW, addr(main));
    simg(SIMG_ROTATION_BITS, cfg->rotate);
    mw_set_enc_hd_flag(cfg->enc_h > 720 ? 1 : 0);
    const UW yuv = cfg->yuv_input == 1 ? 0xa00 : cfg->yuv_input == 2 ? 0x10a00 : 0;
    simg(SIMG_YUV_INPUT, yuv, 0x19);
    simg(SIMG_BINNING, cfg->second_stream ? 0 : (((mode_word >> 8) & 3) + 1) % 3);
    if (img_setup(cfg, G_recorder.vin_summary) < 0)
        log_printf("rec_setup_video_pipeline: image pipeline set-up failed");
    if (!cfg->no_algo_restart)
        VQP_img_algo_cmd(ALGO_RESTART, 0, 0);
    return 0;
}

int rec_vin_source_switch(const rec_vin_switch *r)
{
    const unsigned ch = r->channel < 2 ? r->channel : 0;
    const bool yuv = r->input >= VIN_YUV_FIRST && r->input <= VIN_YUV_LAST;
    if (yuv) {
        // The board tells whether its external input carries a signal.
        constexpr int NO_HOOK = 0x80;
        UW status = 0;
        if (board_hook_check() != NO_HOOK && board_hook_query(&status) < 0)
            log_printf("rec_vin_source_switch: no status of input 0x%x", static_cast<unsigned>(r->input));
    }
    G_recorder.vin_src_type[ch] = yuv ? 1 : 2;
    mw_resource_func(RES_ACQUIRE, RES_VIN, 0);
    if (get_dsp_encode_op_mode() == RJPEG_MODE) {
        const UB stop[16] = {};
        stop_photo_capture(stop);
        polling_dsp_capture_state(CAP_IDLE_STATE);
    }
    const UB timer[16] = {};
    set_video_timer_mode(timer);
    VQP_sensor_img_cmd(SIMG_SET_SENSOR_MODE, r->input, ch);
    G_rec_video.input_mode = yuv ? 7 : 2;
    mw_resource_func(RES_RELEASE, RES_VIN, 0);
    return 0;
}
