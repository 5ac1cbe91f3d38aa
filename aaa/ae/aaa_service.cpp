// The 3A service that the image-algorithm core calls, and the forwarded 3A commands the closed
// exposure loop serves (see aaa/aaa_service.h). Everything here runs in the task that sends the
// command: the image-algorithm task for the frame handler's own commands, the application task
// for the enables.
#include "aaa/aaa_service.h"

#include <core/print.h>
#include <dsp/aaa_stat.h>
#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/aaa_frame.h"
#include "aaa/aaa_store.h"
#include "aaa/aaa_vdsp.h"
#include "aaa/ae.h"
#include "aaa/ae_still.h"
#include "aaa/ae_video.h"
#include "aaa/adj_video.h"
#include "aaa/awb.h"
#include "aaa/flash_cal.h"
#include "aaa/img_exp.h"
#include "aaa/lens.h"
#include "aaa/sensor.h"
#include "aaa/wb_cal.h"
#include "imgalgo/img_algo.h"
#include "imgalgo/img_svc.h"
#include "peripheral/evtpool.h"

namespace {

template <typename T>
T *ptr(UW a) { return reinterpret_cast<T *>(static_cast<uintptr_t>(a)); }

void vdsp_handler(UW seq, UW) { img_vdsp_handler(seq); }

// The frame handler's lock: one event of the shared pool while the video input is valid; the
// handler takes it for a frame and gives it back, so another task that holds it keeps 3A off.
void vin_valid()
{
    if (aaa_vdsp_lock() >= 0) return;
    const int e = evtpool_alloc(1);
    if (e < 0) {
        log_printf("3A: no event for the frame handler's lock");
        return;
    }
    evtpool_set(UW(e));
    aaa_vdsp_set_lock(e);
}

void vin_invalid()
{
    const W e = aaa_vdsp_lock();
    if (e < 0) return;
    aaa_vdsp_set_lock(-1);
    evtpool_free(UW(e));
}

bool empty(const void *rec, UW n)
{
    const UB *b = static_cast<const UB *>(rec);
    for (UW i = 0; i < n; i++)
        if (b[i]) return false;
    return true;
}

// Command 0x0d0: one channel's exposure index record to the exposure module (mode word as the
// command's second parameter: the request kind, the channel in its high half). The VIN change
// re-sends the exposure this way; a record nobody filled stands for the channel's exposure the AE
// published last, and with none yet nothing is sent (the module refuses an empty record's
// shutter index 0 and tells the recorder to stop up-sampling).
int exp_send(UW mode, const void *rec)
{
    ae_exp_record last{};
    if (!rec || empty(rec, sizeof last)) {
        UB changed = 0;
        img_aaa_get_video_exposure(mode >> 16, &last, &changed);
        if (empty(&last, sizeof last)) return 0;
        rec = &last;
    }
    exp_request req{};
    img_exp_info_copy(&req, rec);
    return img_exp_send_cmd(mode, &req);
}

// The AE's restart: before the sensor runs a mode there is no frame rate to build the tables for,
// so the AE is left until the video input becomes valid (the VIN-valid preparation restarts it).
UH sensor_fps();
void ae_restart(UW arg)
{
    if (sensor_fps() == 0) return;
    ae_vin_change(W(arg));
}

// VIN valid, first step: the enabled AE restarts on the mode the sensor runs now.
void vin_valid_prep()
{
    aaa_enable_rec en{};
    aaa_get_enable(&en);
    if (en.ae == 1) adj_aaa_algo_restart(1, 0);
}

int exp_restart(UW)
{
    adj_aaa_algo_restart(1, 0);
    return 0;
}

// The slow-shutter switch of command 0x0f2: the code is the ratio index, the record
// {16-bit shutter, AGC, iris 0, digital gain 0x1000} is a request of the module's own layout.
int exp_ss_request(UW code, const void *rec)
{
    return img_exp_ss_queue_request(W(code), static_cast<const exp_request *>(rec));
}

UW frate_to_fps(UW time_scale, UW units)
{
    const aaa_frate f = {time_scale, UH(units), 1};
    return img_aaa_frate_to_fps(&f);
}

int lens_info(img_lens_info *out)
{
    UB info[LENS_INFO_BYTES] = {};
    const int r = lens_get_info(info);
    if (r == 0) out->capability = info[0];
    return r;
}

// The image algorithm's work areas: the second holds the still-exposure table the still AE fills.
void work_areas(void *, void *b) { ae_still_set_exposure_table(b); }

void adj_reapply(UW flag) { img_adj_reapply(flag); }

// The VIN task's step of every video-input frame: the flash calibration's state machine.
void vin_frame_step() { flash_cal_vin_step(); }

int lens_rate(UW fps)
{
    lens_set_frame_rate(fps);
    return 0;
}

const img_aaa_service service = {
    .vdsp_handler = vdsp_handler,
    .vin_valid = vin_valid,
    .vin_invalid = vin_invalid,
    .vin_valid_prep = vin_valid_prep,
    .work_areas = work_areas,
    .awb_vin_step = vin_frame_step,
    .adj_reapply = adj_reapply,
    .exp_reset = img_exp_module_reset,
    .exp_send = exp_send,
    .exp_restart = exp_restart,
    .frate_to_fps = frate_to_fps,
    .get_path_id = img_aaa_get_path_id,
    .lens_get_info = lens_info,
    .lens_set_frame_rate = lens_rate,
    .exp_ss_request = exp_ss_request,
    .still_flags = ae_still_aeb_flags,
    .aeb_count = ae_still_aeb_count,
    .exp_ss_switching = img_exp_ss_switching,
    .exp_lock = img_exp_lock,
    .exp_unlock = img_exp_unlock,
};

// The sensor's frame rate in whole frames per second (30000/1001 gives 30), 0 when unknown.
UH sensor_fps()
{
    sensor_status st{};
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st) != 0 || st.rate.units == 0) return 0;
    return UH((st.rate.time_scale + st.rate.units / 2) / st.rate.units);
}

int frame_status(ae_frame_status *out)
{
    if (!out) return -1;
    const UH fps = sensor_fps();
    if (!fps) return -1;
    W ratio = 1;
    img_exp_get_ss_ratio(&ratio);
    *out = {UH(fps * (ratio > 1 ? ratio : 1)), fps, 0, {0, 0, 0}};
    return 0;
}

int step_info(ae_step_info *out)
{
    sensor_capabilities cap{};
    if (!out || sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap) != 0) return -1;
    *out = {cap.shutter_steps, 0, 0, 0};
    return 0;
}

int shutter_info(ae_shutter_info *out)
{
    sensor_capabilities cap{};
    if (!out || sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap) != 0) return -1;
    *out = {};
    out->shutter_entries = UH(cap.shutter_entries);
    out->shutter_steps = cap.shutter_steps;
    // Tv 4 (1/16 s) lies log2(30/16) = 0.907 stop above 1/30 s.
    out->shutter_ref = UH(cap.shutter_1_30 - (UW(cap.shutter_steps) * 116 + 64) / 128);
    out->shutter_1_30 = cap.shutter_1_30;
    out->shutter_1_25 = cap.shutter_1_25;
    out->gain_steps = cap.gain_steps;
    out->gain_unity = cap.gain_unity;
    return 0;
}

int not_served(img_target t, UW code)
{
    log_printf("%s not built (cmd 0x%x)", img_target_name(t), unsigned(code));
    return -1;
}

// The EV index the video AE sent last (0xc5001e50), which a later AE initialisation may start
// from (0xc5001e51, 0 while none was sent).
UH stored_ev;

// The focus values of the AF tiles in the statistics the 3A received last: none before the first.
int af_tiles(aaa_af_tiles *out)
{
    if (!out) return -1;
    const UB *cfa = nullptr, *rgb = nullptr;
    aaa_get_stat_ptrs(&cfa, &rgb);
    UW n = cfa ? UW(rd_le16(cfa + AAA_HDR_AF_COLS)) * rd_le16(cfa + AAA_HDR_AF_COLS + 2) : 0;
    if (n > AAA_AF_TILES_MAX) n = AAA_AF_TILES_MAX;
    out->count = UH(n);
    for (UW k = 0; k < n; k++) out->value[k] = UH(rd_le16(cfa + AAA_CFA_AF + 6 * k + 2));
    return 0;
}

// The video or still exposure record of channel 0 as the 3A store holds it: the video one the AE
// published last, the still one the still AE published last; zero before the first.
int exposure_get(UW which, ae_exp_record *out)
{
    if (!out || which > IMG_EXPOSURE_STILL) return -1;
    ae_exp_record rec{};
    UB changed = 0;
    if (which == IMG_EXPOSURE_VIDEO) img_aaa_get_video_exposure(0, &rec, &changed);
    else if (ae_still_get_exposure(0, &rec) != 0) rec = ae_exp_record{};
    *out = rec;
    return 0;
}

// The mechanical-shutter and lens calibrations the calibration registered, null before.
aaa_msh_calib_fn msh_calib;
aaa_lens_calib_fn lens_calib;

// The 3A control interface's codes the loop serves.
int aaa_ctrl(UW code, UW p1, UW p2)
{
    switch (code) {
    case AAA_CMD_EXPOSURE_GET: return exposure_get(p1, ptr<ae_exp_record>(p2));
    case AAA_CMD_WB_CALIB: return img_aaa_wb_calib_request(ptr<UB>(p1));
    case AAA_CMD_WB_CAL_IMAGE: return img_aaa_set_wb_3d_cal(ptr<const UB>(p1));
    case AAA_CMD_WB_3D_GET: return img_aaa_get_wb_3d_cal(ptr<UB>(p1));
    case AAA_CMD_FLASH_CAL: return img_aaa_flash_luma(ptr<flash_cal_params>(p1));
    case IMG_CMD_EV_INDEX:
        stored_ev = UH(p1);
        return 0;
    case IMG_Q_STORED_EV: {
        UH *out = ptr<UH>(p1);
        if (!out) return -1;
        *out = stored_ev;
        return 0;
    }
    case AAA_CMD_AF_TILES: return af_tiles(ptr<aaa_af_tiles>(p2 ? p2 : p1));
    case AAA_CMD_FOCUS_SET: return img_aaa_set_af_cfg(ptr<const aaa_af_cfg>(p1));
    case AAA_CMD_FOCUS_GET: return img_aaa_get_af_cfg(ptr<aaa_af_cfg>(p1));
    case AAA_CMD_MSH_CALIB:
        if (!msh_calib) break;
        return msh_calib(ptr<const void>(p1));
    case AAA_CMD_LENS_CALIB:
        if (!lens_calib) break;
        return lens_calib(UB(p1), ptr<void>(p2));
    case IMG_Q_FRAME_STATUS: return frame_status(ptr<ae_frame_status>(p1));
    case IMG_Q_STEP_INFO: return step_info(ptr<ae_step_info>(p1));
    case IMG_Q_SHUTTER_INFO: return shutter_info(ptr<ae_shutter_info>(p1));
    case AAA_CMD_PIPE_STATE: {
        // The application passes one record {mode, sub-mode}: without a second out the sub-mode
        // goes to the byte after the mode.
        UB *mode = ptr<UB>(p1), *sub = p2 ? ptr<UB>(p2) : mode ? mode + 1 : nullptr;
        if (mode) *mode = img_get_curr_mode();
        if (sub) *sub = img_get_curr_sub_mode();
        return 0;
    }
    default: break;
    }
    return not_served(IMG_TGT_AAA_CTRL, code);
}

// The second algorithm state record: p2, or, when the caller passes one record of two four-byte
// sets (the application's convergence flags), the set 4 bytes after the first.
UW second_of(UW p1, UW p2) { return p2 ? p2 : p1 ? p1 + 4 : 0; }

// The adjustment-table group's codes the loop serves (the 3A enables and the algorithm steps).
int adj_table(UW code, UW p1, UW p2)
{
    switch (code) {
    case AAA_CMD_ENABLE_SET: return p1 ? aaa_set_enable(ptr<const aaa_enable_rec>(p1)) : -1;
    case AAA_CMD_ENABLE_GET: return p1 ? aaa_get_enable(ptr<aaa_enable_rec>(p1)) : -1;
    case AAA_CMD_ALGO_MODES_GET:
        return aaa_get_algo_modes(ptr<aaa_algo_state>(p1), ptr<aaa_algo_state>(second_of(p1, p2)));
    case AAA_CMD_ALGO_MODES_SET:
        return aaa_set_algo_modes(ptr<const aaa_algo_state>(p1), ptr<const aaa_algo_state>(second_of(p1, p2)));
    case AAA_CMD_RESTART: return adj_aaa_algo_restart(p1, p2);
    case AAA_CMD_RUN_AE: return aaa_run_ae(p1, second_of(p1, p2));
    case AAA_CMD_RUN_AWB: return aaa_run_awb(p1, second_of(p1, p2));
    case AAA_CMD_RUN_AF: return aaa_run_af(p1, second_of(p1, p2));
    // The sensor flag (1 in the sensor's photo-preview mode): the OV4689's status has no such
    // mode, so its video modes answer 0.
    case IMG_Q_SENSOR_FLAG: return 0;
    default: return not_served(IMG_TGT_ADJ_TABLE, code);
    }
}

// The restart hook of the 3A enables and restarts: the application's, when it registered one.
void restart_hook(UW kind, UW arg)
{
    const UW word = img_algo_app_callback(0);
    if (word) reinterpret_cast<int (*)(UW, UW)>(static_cast<uintptr_t>(word))(kind, arg);
}

}  // namespace

extern "C" void aaa_set_msh_calib_entry(aaa_msh_calib_fn fn) { msh_calib = fn; }
extern "C" void aaa_set_lens_calib_entry(aaa_lens_calib_fn fn) { lens_calib = fn; }

extern "C" int img_lens_calibrate(UB mode, void *record)
{
    if (!lens_calib) {
        log_printf("lens calibration not built");
        return -1;
    }
    return lens_calib(mode, record);
}

extern "C" int aaa_service_register(void)
{
    img_exp_module_reset();
    stored_ev = 0;
    aaa_frame_store_register();
    aaa_algo_entries e{};
    e.restart_hook = restart_hook;
    e.ae_vin_change = ae_restart;
    e.ae_frame = ae_frame_dispatch;
    aaa_set_algo_entries(&e);
    awb_register_entries();
    img_target_register(IMG_TGT_AAA_CTRL, aaa_ctrl);
    img_target_register(IMG_TGT_ADJ_TABLE, adj_table);
    img_target_register(IMG_TGT_ADJ_CTRL, adj_ctrl_command);
    img_aaa_service_register(&service);
    return 0;
}
