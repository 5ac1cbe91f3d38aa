// The 3A frame handler: the per-frame entry of exposure, white balance and focus, called by the
// image-algorithm task for every VDSP event. By the image-pipeline mode it runs the video step
// (statistics, the registered 3A process, the exposure module's request and ticks around the
// start-of-frame wait, the white-balance gains), the still pre-capture 3A, or passes the frame.
#include "aaa/aaa_vdsp.h"
#include "aaa/flash_cal.h"

#include <string.h>

#include <core/print.h>

#include "aaa/aaa3a.h"
#include "aaa/aaa_frame.h"
#include "aaa/adj_video.h"
#include "aaa/flk.h"
#include "aaa/img_exp.h"
#include "aaa/is2.h"
#include "aaa/lens.h"
#include "dsp/iav_status.h"
#include "imgalgo/img_algo.h"
#include "imgalgo/img_svc.h"
#include "mwsys/registry.h"
#include "peripheral/evtpool.h"

namespace {

struct handler_state {
    UB phase = 2;             // 2 video 3A on preview frames, 1 a still pre-capture 3A pending
    W lock = -1;              // the handler lock's event-pool index, -1 none
    W stat_latch = 1;         // lets the first frame pass without a FIFO update
    W frames = 0;             // frame counter
    UB first_call = 1;
    UB lens_stab = 0;
    UB precapture_latch = 0;
    UB vin_triggered = 0;
    UB stats_missing = 0;     // "not ready" said once until statistics come again
    aaa_process_fn process = nullptr;
    aaa_sof_wait_fn sof_wait = nullptr;
    UB still_record[64] = {};   // the still 3A result record (the 3A process's second argument)
    UB last_mode = 0;         // the image-pipeline mode of the frame before
};
handler_state HS;

constexpr UW COMP_STEP = FRC_CMD_STAGE;   // per-frame step of a component
constexpr UW DZOOM_BUSY = 0x1000d;
constexpr UW FRC_CHANGING = FRC_CMD_BUSY;
constexpr UW EIS_STATE = 0x11028;
constexpr UW EIS_ENGAGE = 0x11029;
constexpr UW EIS_MAY_ENGAGE = 2;
constexpr UW IMG_HOOK_CAPTURE = 11;   // the capture callback's hook slot (0xc500101a)

bool frate_changing() { return (img_frc_ops.command(FRC_CHANGING, 0, 0) & 0xff) != 0; }

void release_lock()
{
    if (HS.lock >= 0) evtpool_set(UW(HS.lock));
}

// The 3A process: the one set here (tests), else the application's (word 1 of its callback
// record of command 0x017).
int run_process()
{
    aaa_process_fn fn = HS.process;
    if (!fn) {
        const UW word = img_algo_app_callback(1);
        fn = reinterpret_cast<aaa_process_fn>(static_cast<uintptr_t>(word));
    }
    if (!fn) return -1;
    return fn(aaa_frame_state_get(), HS.still_record);
}

// A frame without statistics: its message once, until statistics come again (a pipeline that
// delivers none would otherwise print it on every frame).
int stats_missing(const char *text)
{
    if (!HS.stats_missing) log_printf(text);
    HS.stats_missing = 1;
    return -1;
}

// The statistics of the frame: 0, or -1 (with its message) when there are none.
int fetch_stats()
{
    if (HS.vin_triggered) {
        if (get_update_aaa_fifo_state() <= 0 && HS.stat_latch == 0) return -1;
        if (VQP_sensor_img_cmd(IS2_CMD_AAA_STAT, 0, 0) < 0) return stats_missing("AAA statistics is not ready!!");
        clr_update_aaa_fifo_state();
        HS.stat_latch = 0;
        HS.stats_missing = 0;
        return 0;
    }
    if (VQP_sensor_img_cmd(IS2_CMD_AAA_STAT, 0, 0) == -1) return stats_missing("AAA statistics is not ready!");
    HS.stats_missing = 0;
    return 0;
}

void clear_flags(aaa_frame_state *fs)
{
    fs->wb_changed[0] = fs->wb_changed[1] = 0;
    fs->spare_changed = 0;
    fs->exp_changed[0] = fs->exp_changed[1] = 0;
}

void sof_wait()
{
    if (HS.sof_wait) {
        HS.sof_wait();
        return;
    }
    img_ia_state ia{};
    img_ia_state_get(&ia);
    img_sof_wait(HS.vin_triggered ? ia.vin_time : ia.vdsp_time);
}

}  // namespace

extern "C" {

int img_aaa_video_step(void)
{
    aaa_frame_state *fs = aaa_frame_state_get();
    const aaa_frame_switches &sw = *aaa_frame_switches_get();
    const UW path0 = img_aaa_get_path_id(0, 0);
    clear_flags(fs);
    if (frate_changing()) {
        log_printf(" Do not change 3a when frate is changing");
        return -1;
    }
    if (fetch_stats() != 0) return -1;
    if (img_algo_has_dzoom() && img_algo_dzoom()->command(DZOOM_BUSY, 0, 0) > 0) return -1;
    if (!img_exp_ss_switching()) run_process();
    lens_vdsp_hook();
    adj_video_apply(0);   // the adjustment's records raised since the last frame
    W *force = img_exp_force_counter();
    if (*force > 0) fs->exp_changed[0] = fs->exp_changed[1] = 1;
    if (img_exp_ss_switching()) {
        // A slow-shutter switch in flight: its frame step instead of new requests.
        img_exp_ss_frame_step();
        return 0;
    }
    exp_request req{};
    img_exp_info_copy(&req, &fs->exp[0]);
    if (fs->exp_changed[0]) img_exp_send_cmd(EXP_CMD_REQUEST, &req);
    if (sw.multi_ae && fs->exp_changed[1]) {
        exp_request r1{};
        img_exp_info_copy(&r1, &fs->exp[1]);
        img_exp_send_cmd(EXP_CMD_REQUEST | EXP_CMD_CH(1), &r1);
    }
    const int running0 = img_exp_tracking_pending(0);
    img_exp_send_cmd(EXP_CMD_DGAIN_TICK, nullptr);
    if (sw.multi_ae) img_exp_send_cmd(EXP_CMD_DGAIN_TICK_CH1, nullptr);
    // The white-balance gains of a changed channel (the task applies a gain request at once).
    if (fs->wb_changed[0] || fs->exp_changed[0] || running0) {
        img_aaa_set_wb_gain(path0, &fs->wb[0]);
        if (!sw.multi_ae && sw.swa) img_aaa_set_wb_gain(img_aaa_get_path_id(1, 0), &fs->wb[0]);
    }
    if (sw.multi_ae && (fs->wb_changed[1] || fs->exp_changed[1] || img_exp_tracking_pending(1))) {
        img_aaa_set_wb_gain(img_aaa_get_path_id(1, 0), &fs->wb[1]);
        fs->wb_changed[1] = fs->exp_changed[1] = 0;
    }
    fs->wb_changed[0] = fs->exp_changed[0] = 0;
    sof_wait();
    img_exp_send_cmd(EXP_CMD_SENSOR_TICK, nullptr);
    if (sw.multi_ae) img_exp_send_cmd(EXP_CMD_SENSOR_TICK_CH1, nullptr);
    return 0;
}

int img_aaa_stat_step(void)
{
    if (frate_changing()) {
        log_printf(" Do not change 3a when frate is changing");
        return -1;
    }
    if (VQP_sensor_img_cmd(IS2_CMD_AAA_STAT, 0, 0) == -1) {
        log_printf("AAA statistics is not ready!");
        return -1;
    }
    run_process();
    lens_vdsp_hook();
    return 0;
}

int img_aaa_process_stat_once(void)
{
    clear_flags(aaa_frame_state_get());
    if (VQP_sensor_img_cmd(IS2_CMD_AAA_STAT, 0, 0) == -1) {
        log_printf("AAA statistics is not ready!");
        return -1;
    }
    if (img_exp_ss_switching()) {
        log_printf("Slowshutter switching, skip 3A!");
        return -1;
    }
    run_process();
    return 0;
}

int img_vdsp_handler(UW event_id)
{
    flk_report rep{};
    flk_get_report(&rep);
    if (HS.lock >= 0 && evtpool_poll(UW(HS.lock)) != 0) {
        log_printf_color(COLOR_RED, "img_vdsp_handler still been locked, pass this VDSP INT");
        return -1;
    }
    const UB mode = img_get_curr_mode();
    if ((mode == 4 || mode == 2) && rep.mode == 1) {
        if (rep.detecting == 0) flk_detect_step(0, 0);
        flk_detect_step(rep.mode, 0);
    }
    if (event_id != img_vdsp_seq()) {
        release_lock();
        return 0;
    }
    // A component that is not registered has no step (its stand-in would say so every frame).
    if (img_algo_has_dzoom()) img_algo_dzoom()->command(COMP_STEP, 0, 0);
    img_frc_ops.command(COMP_STEP, 0, 0);
    aaa_frame_state *fs = aaa_frame_state_get();
    switch (mode) {
    case 0: break;
    case 1:
        if (HS.lock >= 0) {
            evtpool_free(UW(HS.lock));
            HS.lock = -1;
        }
        HS.precapture_latch = 0;
        // A capture straight from the preview (the shutter pressed through, no pre-capture): the
        // still AE runs once, on the preview's last statistics, so that the saved exposure
        // records the stills' EXIF data reads hold the still's exposure.
        if (HS.last_mode == 2 || HS.last_mode == 4) aaa_run_ae(0, 0);
        // The capture's shots read those records: they hold the still's exposure from here on.
        img_algo_mode_flag_raise(IMG_MODE_STILL_AE_DONE);
        break;
    case 2:
        flash_cal_vdsp_step();
        HS.frames++;
        HS.precapture_latch = 0;
        img_algo_mode_flag_clear(IMG_MODE_STILL_AE_DONE);
        if (HS.phase == 2 && img_aaa_video_step() == 0 && fs->result == 2 && img_get_curr_sub_mode() == 6) {
            // The preview's 3A is ready for the still pre-capture: the recorder's wait ends.
            img_algo_mode_flag_raise(IMG_MODE_STILL_READY);
            HS.phase = 1;
        }
        break;
    case 4:
        HS.frames++;
        img_algo_mode_flag_clear(IMG_MODE_STILL_AE_DONE);
        img_aaa_video_step();
        break;
    case 6:
        HS.frames++;
        if (HS.precapture_latch == 0) {
            if (frate_changing()) {
                log_printf(" Do not change 3a when frate is changing");
            } else {
                if (VQP_sensor_img_cmd(IS2_CMD_AAA_STAT, 0, 0) == -1) log_printf("AAA statistics is not ready!");
                run_process();
                lens_vdsp_hook();
            }
            if (fs->result == 1) {
                // Converged: the recorder's waits for the pre-capture and the focus lock end, and
                // its capture callback hears it.
                HS.precapture_latch = 1;
                img_algo_mode_flag_raise(IMG_MODE_PRECAPTURE_DONE | IMG_MODE_FOCUS_LOCKED);
                if (const UW cb = img_algo_app_hook(IMG_HOOK_CAPTURE))
                    reinterpret_cast<void (*)(UW, UW, UW)>(static_cast<uintptr_t>(cb))(0, 0, 0);
                HS.phase = 2;
            }
        }
        break;
    case 8:
        HS.frames++;
        if (VQP_sensor_img_cmd(IS2_CMD_AAA_STAT, 0, 0) == -1) {
            log_printf("AAA statistics is not ready!");
            release_lock();
            return -1;
        }
        break;
    default: dly_tsk(0); break;
    }
    HS.last_mode = mode;
    if (HS.first_call) {
        HS.first_call = 0;
        UB info[LENS_INFO_BYTES] = {};
        if (lens_get_info(info) == 0) HS.lens_stab = info[0] & 1;
    }
    if (img_algo_has_eis() && img_algo_eis()->command(EIS_STATE, 0, 0) == int(EIS_MAY_ENGAGE) && HS.lens_stab)
        img_algo_eis()->command(EIS_ENGAGE, 0, 0);
    release_lock();
    return 0;
}

void aaa_vdsp_set_process(aaa_process_fn fn) { HS.process = fn; }
void aaa_vdsp_set_sof_wait(aaa_sof_wait_fn fn) { HS.sof_wait = fn; }
void aaa_vdsp_set_lock(W index) { HS.lock = index; }
W aaa_vdsp_lock(void) { return HS.lock; }
void aaa_vdsp_set_vin_triggered(UB on) { HS.vin_triggered = on ? 1 : 0; }
W aaa_vdsp_frames(void) { return HS.frames; }
UB aaa_vdsp_phase(void) { return HS.phase; }
void aaa_vdsp_forget(void) { HS = handler_state{}; }

}  // extern "C"
