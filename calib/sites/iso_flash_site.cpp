// The ISO, BLC and FLASH sites: the records the image-algorithm service filled at calibration,
// handed back to it at start-up, and the ISO and flash calibrations that have the service measure
// a raw picture or a flash exposure and keep its record.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/lens.h"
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

// The camera set for a calibration still: capture mode 0, no special sensor mode, the raw still
// pipe.
void prepare_capture()
{
    app_set_capture_mode(0);
    app_sensor_set_special_mode(0);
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
    calib_set_dump_mode(1, 0);
    const UB keep = app_photo_get_raw_capture();
    app_photo_set_raw_capture(1);
    int r = calib_preview_to_capture(CALCAP_RAW, nullptr);
    app_photo_set_raw_capture(keep);
    calib_pic_info info{};
    if (r >= 0) r = calib_get_raw_info(&info);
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
