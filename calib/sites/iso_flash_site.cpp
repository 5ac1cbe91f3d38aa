// The ISO, BLC and FLASH sites: the records the image-algorithm service filled at calibration,
// handed back to it at start-up, and the ISO and flash calibrations that have the service measure
// a raw picture or a flash exposure and keep its record.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/ae.h"
#include "aaa/ae_ev.h"
#include "aaa/lens.h"
#include "aaa/sensor.h"
#include "app3/app_disp.h"
#include "app3/app_image.h"
#include "app3/app_photo.h"
#include "app3/app_pipe.h"
#include "app3/app_sensor.h"
#include "app3/applib.h"
#include "calib/calib_ae.h"
#include "calib/calib_capture.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "calib/calib_wb.h"
#include "core/byteorder.h"
#include "core/print.h"
#include "mwsys/registry.h"

namespace {

constexpr UW SITE_VERSION = 0x20091005u;
// The iris status's aperture field.
constexpr int IRIS_APERTURE = 4;
// The AE parameter record's control byte cleared for the flash measurement.
constexpr UW AE_FLASH_CONTROL = CAL_AE_PARAM_ENABLE;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
void set_op(UB *status, int n, UW v) { wr_le32(status + CAL_ST_OPERATION + 4 * n, v); }

UB iso_rec[ISO_REC_SIZE];
UB blc_rec[BLC_REC_SIZE];
UB flash_rec[FLASH_REC_SIZE];

// Both display channels and the vout mode kind of the calibration layout.
constexpr UW CAL_DISP_CHANNELS = 3;
constexpr int CAL_VOUT_KIND = 8;

// The camera set for a calibration still: capture mode 0, no special sensor mode, the display
// channels in the calibration layout, the raw still pipe.
void prepare_capture()
{
    app_set_capture_mode(0);
    app_sensor_set_special_mode(0);
    app_disp_select_mode(CAL_DISP_CHANNELS, app_get_vout_mode_id(CAL_VOUT_KIND));
    app_disp_setup(CAL_DISP_CHANNELS);
    const app_pipe_setup_rec still = {APP_PIPE_REC_PHOTO, 0};
    app_pipe_setup(&still, APP_PIPE_FLAG_WAIT | 0x80000u);
}

int send_iso(UB op, UB setting)
{
    iso_rec[ISO_R_OP] = op, iso_rec[ISO_R_SETTING] = setting;
    return VQP_img_algo_cmd(IMG_ISO_CALIB, addr(iso_rec), 0);
}

// One raw picture through the calibration capture cycle, with the photo settings' raw-capture
// flag set for it.
int raw_still()
{
    calib_pic_info info{};
    const int r = calib_raw_capture(1, &info);
    dly_tsk(100);
    calib_set_dump_mode(0, 0);
    calib_back_to_preview();
    return r < 0 ? -1 : 0;
}

}  // namespace

extern "C" int calib_iso_init(cal_site *site)
{
    memcpy(iso_rec, site->dram_shadow, sizeof iso_rec);
    if (rd_le16(iso_rec + ISO_R_VALID0) == 1) send_iso(1, 0);
    if (rd_le16(iso_rec + ISO_R_VALID1) == 1) send_iso(1, 1);
    return 0;
}

extern "C" int calib_blc_init(cal_site *site)
{
    memcpy(blc_rec, site->dram_shadow, sizeof blc_rec);
    blc_rec[BLC_R_MODE] = blc_rec[BLC_R_FLAG] == 1 ? 2 : 3;
    VQP_img_algo_cmd(IMG_BLC_CALIB, addr(blc_rec), 0);
    return 0;
}

extern "C" int calib_flash_init(cal_site *site)
{
    memcpy(flash_rec, site->dram_shadow, sizeof flash_rec);
    if (rd_le16(flash_rec + FLASH_R_VALID) == 1) {
        flash_rec[FLASH_R_APPLY] = 1;
        VQP_img_algo_cmd(IMG_FLASH_CALIB, addr(flash_rec), 0);
    }
    return 0;
}

// A second value of 0 and a failed capture are failures of the calibration: the reply says NG,
// the status is cleared and the result is -1, so that a script does not go on as if it had passed.
extern "C" int calib_iso_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    if (argc < 2) {
        snprintf(reply, CAL_REPLY_LEN, "[NG]ISO Calibration");
        return -1;
    }
    prepare_capture();
    lens_iris_status iris{};
    lens_get_iris_status(&iris);
    dly_tsk(300);
    const W first = W(strtol(argv[1], nullptr, 0));
    const W second = argc == 2 ? W(iris.value[IRIS_APERTURE]) : W(strtol(argv[2], nullptr, 0));
    int r = -1;
    if (second != 0) {
        wr_le32(iso_rec + ISO_R_VALUE1, UW(first));
        wr_le32(iso_rec + ISO_R_VALUE2, UW(second));
        send_iso(0, 0);
        dly_tsk(100);
        r = raw_still();
        if (r == 0) send_iso(0, 1);
    }
    if (r < 0) {
        wr_le32(status + CAL_ST_STATUS, 0);
        set_op(status, 0, 0);
        snprintf(reply, CAL_REPLY_LEN, "[NG]ISO Calibration");
        return -1;
    }
    wr_le32(status + CAL_ST_VERSION, SITE_VERSION);
    wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
    set_op(status, 0, CAL_STATUS_OK);
    for (int i = 1; i < CAL_OPERATIONS; i++) set_op(status, i, 0);
    memcpy(site->dram_shadow, iso_rec, sizeof iso_rec);
    snprintf(reply, CAL_REPLY_LEN, "[OK]ISO Calibration");
    return 0;
}

extern "C" int calib_flash_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    wr_le32(status + CAL_ST_VERSION, SITE_VERSION);
    prepare_capture();
    auto a = [&](int i) { return i < argc ? UW(strtol(argv[i], nullptr, 0)) : 0u; };
    UB req[FLASH_REC_SIZE] = {};
    req[1] = UB(a(1));
    wr_le16(req + 4, UH(a(2)));
    wr_le16(req + 16, UH(a(4)));
    wr_le16(req + 18, UH(a(6)));
    wr_le16(req + 20, UH(a(5)));
    wr_le16(req + 22, UH(a(3)));
    wr_le16(req + 24, UH(a(7)));
    wr_le16(req + 26, UH(a(8)));
    wr_le16(req + 30, UH(a(9)));
    // The applied calibration reset first.
    memset(flash_rec, 0, sizeof flash_rec);
    flash_rec[FLASH_R_APPLY] = 1;
    VQP_img_algo_cmd(IMG_FLASH_CALIB, addr(flash_rec), 0);
    UB ae[CAL_AE_PARAM_SIZE] = {}, adjusted[CAL_AE_PARAM_SIZE];
    VQP_img_algo_cmd(IMG_CMD_AE_GET, addr(ae), 0);
    memcpy(adjusted, ae, sizeof adjusted);
    adjusted[AE_FLASH_CONTROL] = 0;
    VQP_img_algo_cmd(IMG_CMD_AE_SET, addr(adjusted), 0);
    dly_tsk(1000);
    const int r = VQP_img_algo_cmd(IMG_FLASH_CALIB, addr(req), 0);
    if (r == 1) {
        wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
        set_op(status, 0, CAL_STATUS_OK);
        memcpy(site->dram_shadow, req, sizeof req);
        memcpy(flash_rec, req, sizeof req);
        flash_rec[FLASH_R_APPLY] = 1;
        VQP_img_algo_cmd(IMG_FLASH_CALIB, addr(flash_rec), 0);
        snprintf(reply, CAL_REPLY_LEN, "[OK]FLASH Calibration");
    } else {
        set_op(status, 0, 0);
        snprintf(reply, CAL_REPLY_LEN, "[NG]FLASH Calibration");
    }
    VQP_img_algo_cmd(IMG_CMD_AE_SET, addr(ae), 0);
    return r == 1 ? 0 : -1;
}

namespace {

constexpr int BLC_GAINS_DB[5] = {0, 6, 12, 18, 24};

struct blc_run {
    UB saved_3a[8] = {};
    int stage = 0;
};

void aaa_off()
{
    const UB off[8] = {};
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(off), 0);
}

void adjustment_states()
{
    ae_frame_status frame{};
    ae_step_info step{};
    ae_shutter_info shutter{};
    VQP_img_algo_cmd(IMG_Q_FRAME_STATUS, addr(&frame), 0);
    VQP_img_algo_cmd(IMG_Q_STEP_INFO, addr(&step), 0);
    VQP_img_algo_cmd(IMG_Q_SHUTTER_INFO, addr(&shutter), 0);
}

int gain_index(int db)
{
    sensor_capabilities cap{};
    sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap);
    return int(cap.gain_unity) - int(cap.gain_steps) * db / 6;
}

// One stage: zero black level of the path, the gain as a manual exposure, a raw picture measured
// by the service into the next stage slot. False when the service refuses the picture.
bool blc_stage(blc_run &R, int still, int db)
{
    aaa_off();
    const UB zero[8] = {};
    VQP_sensor_img_cmd(SIMG_BLACK_LEVEL_SET, UW(still), addr(zero));
    dly_tsk(100);
    const int gain = gain_index(db);
    if (still) {
        ae_info ae{};
        ae.agc = gain, ae.dgain = 4096;
        calib_ae_set_still(&ae);
    } else {
        ae_exp_record exposure[2] = {};   // channel 0's record pair, then the direct-set kind
        exposure[0].agc = H(gain), exposure[0].dgain = 4096;
        VQP_img_algo_cmd(IMG_VIDEO_AE_SET, addr(exposure), 1);
    }
    dly_tsk(100);
    calib_set_dump_mode(1, 0);
    int r = calib_preview_to_capture(CALCAP_RAW, nullptr);
    calib_pic_info info{};
    if (r >= 0) r = calib_get_raw_info(&info);
    if (r >= 0) {
        UB *slot = blc_rec + BLC_R_STAGE + 8 * R.stage;
        wr_le32(slot, info.raw_addr[0]);
        wr_le16(slot + 4, info.raw_width);
        wr_le16(slot + 6, info.raw_height);
        r = VQP_img_algo_cmd(IMG_BLC_CALIB, addr(blc_rec), UW(R.stage));
    }
    R.stage++;
    calib_set_dump_mode(0, 0);
    calib_back_to_preview();
    return r >= 0;
}

}  // namespace

// Every failure puts the saved 3A switches back, so that a refused or failed calibration leaves
// the camera as it found it; a successful one leaves 3A off, as the line's next step expects.
extern "C" int calib_blc_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    auto wrong = [&] {
        snprintf(reply, CAL_REPLY_LEN, "BLC Parameter Wrong!");
        log_printf("%s", reply);
        return -1;
    };
    if (argc < 2) return wrong();
    const int mode = strtol(argv[1], nullptr, 0) ? 1 : 0;
    if (mode && argc < 7) return wrong();
    H standard[4] = {};
    for (int i = 0; mode && i < 4; i++) standard[i] = H(strtol(argv[2 + i], nullptr, 0));
    const int threshold = mode ? int(strtol(argv[6], nullptr, 0)) : 0;

    blc_run R;
    const UB keep_raw = app_photo_get_raw_capture();
    app_photo_set_raw_capture(1);
    VQP_img_algo_cmd(IMG_AAA_SWITCH_GET, addr(R.saved_3a), 0);
    dly_tsk(100);
    aaa_off();
    dly_tsk(100);
    prepare_capture();
    adjustment_states();
    UB video_black[8] = {};
    VQP_sensor_img_cmd(SIMG_BLACK_LEVEL_GET, 0, addr(video_black));
    bool ok = true;
    for (int still = 0; still < 2 && ok; still++) {
        for (int db : BLC_GAINS_DB)
            if (!(ok = blc_stage(R, still, db))) break;
        if (ok && !still) adjustment_states();
    }
    VQP_sensor_img_cmd(SIMG_BLACK_LEVEL_SET, 0, addr(video_black));
    app_photo_set_raw_capture(keep_raw);
    auto fail = [&] {
        wr_le32(status + CAL_ST_STATUS, 0);
        VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, addr(R.saved_3a), 0);
        return -1;
    };
    if (!ok) {
        snprintf(reply, CAL_REPLY_LEN, "[NG]BLC: Overflow or Unknown bayer pattern!");
        return fail();
    }
    int level[4], worst = 0;
    for (int i = 0; i < 4; i++) {
        level[i] = int(static_cast<int16_t>(rd_le16(blc_rec + BLC_R_LEVELS + 2 * UW(i))));
        worst = abs(level[i] - standard[i]) > worst ? abs(level[i] - standard[i]) : worst;
    }
    if (!mode) {
        snprintf(reply, CAL_REPLY_LEN, "[OK]BLC - Test - %d, %d, %d, %d", level[0], level[1], level[2], level[3]);
        return 0;
    }
    if (worst > threshold) {
        snprintf(reply, CAL_REPLY_LEN, "[NG]BLC: BL_Cur/BL_Std/BL_Thr: %d, %d, %d, %d/ %d, %d, %d, %d/ %d", level[0],
                 level[1], level[2], level[3], standard[0], standard[1], standard[2], standard[3], threshold);
        return fail();
    }
    wr_le32(status + CAL_ST_VERSION, SITE_VERSION);
    wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
    snprintf(reply, CAL_REPLY_LEN, "[OK]BLC");
    blc_rec[BLC_R_MODE] = 2;
    VQP_img_algo_cmd(IMG_BLC_CALIB, addr(blc_rec), 0);
    blc_rec[BLC_R_FLAG] = 1;
    memcpy(site->dram_shadow, blc_rec, sizeof blc_rec);
    return 0;
}
