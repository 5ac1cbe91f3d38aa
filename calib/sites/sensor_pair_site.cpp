// The SENSOR_P site's calibration: a raw picture at a manual exposure, measured by the
// image-algorithm service's sensor-pair command, whose request becomes the site image when the
// two sensors agree.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/ae.h"
#include "aaa/ae_ev.h"
#include "calib/calib_ae.h"
#include "calib/calib_capture.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "calib/calib_wb.h"
#include "core/byteorder.h"
#include "core/print.h"
#include "mwsys/registry.h"

namespace {

constexpr UW SP_VERSION = 0x20101013u;
constexpr UW DGAIN_UNITY = 1024;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
void set_op(UB *status, int n, UW v) { wr_le32(status + CAL_ST_OPERATION + 4 * n, v); }
W num(int argc, char **argv, int i) { return i < argc ? W(strtol(argv[i], nullptr, 0)) : 0; }

UB pair_copy[SP_REQ_SIZE];

}  // namespace

extern "C" int calib_sensor_pair_init(cal_site *site)
{
    memcpy(pair_copy, site->dram_shadow, sizeof pair_copy);
    return 0;
}

// A comparison the service did not pass is a failure of the calibration: NG and -1, so that a
// script does not go on as if the pair had been calibrated.
extern "C" int calib_sensor_pair_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    if (argc < 2) {
        log_printf("SENSOR PAIR Parameter Wrong!");
        snprintf(reply, CAL_REPLY_LEN, "SENSOR PAIR Parameter Wrong!");
        return -1;
    }
    UB req[SP_REQ_SIZE] = {};
    const W threshold = num(argc, argv, 1), gain = num(argc, argv, 2), sht = num(argc, argv, 3);
    wr_le32(req + SP_R_THRESHOLD, UW(threshold));
    wr_le16(req + SP_R_GAIN, UH(gain));
    wr_le16(req + SP_R_SHUTTER, UH(sht));
    log_printf("--- Cal params, diff_threshold = %3d, gain_index = %3d, sht_index = %3d --", int(threshold), int(gain),
               int(sht));

    UB saved[8] = {};
    VQP_img_algo_cmd(IMG_AAA_SWITCH_GET, addr(saved), 0);
    req[SP_R_AAA] = saved[0];
    dly_tsk(100);
    const UB off[8] = {};
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(off), 0);
    dly_tsk(100);
    ae_frame_status frame{};
    ae_step_info step{};
    ae_shutter_info shutter{};
    VQP_img_algo_cmd(IMG_Q_FRAME_STATUS, addr(&frame), 0);
    VQP_img_algo_cmd(IMG_Q_STEP_INFO, addr(&step), 0);
    VQP_img_algo_cmd(IMG_Q_SHUTTER_INFO, addr(&shutter), 0);
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(off), 0);
    dly_tsk(100);
    ae_exp_record exposure[2] = {};   // channel 0's record pair, then the direct-set kind
    exposure[0].shutter = H(sht), exposure[0].agc = H(gain), exposure[0].dgain = DGAIN_UNITY;
    VQP_img_algo_cmd(IMG_VIDEO_AE_SET, addr(exposure), 1);
    dly_tsk(100);

    calib_pic_info info{};
    int r = calib_raw_capture(1, &info);
    if (r < 0) {
        calib_set_dump_mode(0, 0);
        calib_back_to_preview();
        set_op(status, 0, 0);
        snprintf(reply, CAL_REPLY_LEN, "[NG]SENSOR_PAIR Calibration");
        return -1;
    }
    wr_le32(req + SP_R_RAW_ADDR, info.raw_addr[0]);
    wr_le32(req + SP_R_RAW_WIDTH, UW(info.raw_width));
    wr_le32(req + SP_R_RAW_HEIGHT, UW(info.raw_height));
    r = VQP_img_algo_cmd(IMG_SENSOR_PAIR_CALIB, addr(req), 0);
    calib_set_dump_mode(0, 0);
    calib_back_to_preview();
    if (r != 0 || req[SP_R_VERDICT] != 1) {
        set_op(status, 0, 0);
        snprintf(reply, CAL_REPLY_LEN, "[NG]SENSOR_PAIR Calibration");
        return r != 0 ? r : -1;
    }
    wr_le32(status + CAL_ST_VERSION, SP_VERSION);
    wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
    set_op(status, 0, CAL_STATUS_OK);
    for (int i = 1; i < CAL_OPERATIONS; i++) set_op(status, i, 0);
    memcpy(site->dram_shadow, req, sizeof req);
    snprintf(reply, CAL_REPLY_LEN, "[OK]SENSOR_PAIR Calibration");
    return 0;
}
