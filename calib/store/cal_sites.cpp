// The built-in calibration sites with their RAM images, and the site handlers: the common version
// check, and the init and calibrate operations of AF, GYRO, MSHUTTER, IRIS, SENSOR, LENSTILT,
// and AUDIO's init. The other sites' operations live with their calibrations.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/lens.h"
#include "app3/app_photo.h"
#include "calib/calib.h"
#include "calib/calib_audio.h"
#include "calib/calib_capture.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "calib/calib_lensshift.h"
#include "calib/calib_wb.h"
#include "core/print.h"
#include "mwsys/registry.h"

namespace {

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// The images of the built-in sites, back to back in id order.
constexpr UW site_sizes[CAL_BUILTIN_SITES] = {4096, 2048, 256, 256, 256, 163840, 65536, CAL_FPN_SIZE, 512,
                                              256,  256,  256, 1024, 1024, 8192, 256, 65536, 256};
constexpr UW images_size()
{
    UW n = 0;
    for (UW s : site_sizes) n += s;
    return n;
}
alignas(32) UB site_images[images_size()];
UB *image_of(int id)
{
    UW at = 0;
    for (int i = 0; i < id; i++) at += site_sizes[i];
    return site_images + at;
}

constexpr UW V1005 = 0x20091005u;

int lens_init_af(cal_site *s) { return lens_set_calib_data(0, s->dram_shadow); }
int lens_init_iris(cal_site *s) { return lens_set_calib_data(1, s->dram_shadow); }
int lens_init_msh(cal_site *s) { return lens_set_calib_data(2, s->dram_shadow); }
int init_none(cal_site *) { return 0; }

int calib_done(int, char **, char *reply, UB *status, cal_site *site)
{
    calib_status_mark_done(status, site);
    reply[0] = '\0';
    return 0;
}

void set_op(UB *status, int n, UW v) { wr_le32(status + CAL_ST_OPERATION + 4 * n, v); }
UW get_op(const UB *status, int n) { return rd_le32(status + CAL_ST_OPERATION + 4 * n); }
int arg(int argc, char **argv, int i) { return i < argc ? atoi(argv[i]) : 0; }

// Results of the gyro calibration in the GYRO image (Q8 words).
enum { GW_MEAN_X = 1, GW_MEAN_Y, GW_STD_X, GW_STD_Y, GW_SENSE_X, GW_SENSE_Y, GW_MEAN_Z = 8, GW_STD_Z, GW_SENSE_Z };
unsigned gyro_word(const cal_site *s, int w) { return unsigned(rd_le32(s->dram_shadow + 4 * w)); }
unsigned sense_word(const cal_site *s, int axis) { return gyro_word(s, axis == 2 ? GW_SENSE_Z : GW_SENSE_X + axis); }
constexpr const char *axis_name = "XYZ";

void gyro_stats_reply(char *reply, const char *verdict, const cal_site *s, int axes)
{
    if (axes == 3)
        snprintf(reply, CAL_REPLY_LEN,
                 "%sGyro Calibration: Mean_X:%u, Mean_Y:%u, Mean_Z:%u, Std_X:%u, Std_Y:%u, Std_Z:%u", verdict,
                 gyro_word(s, GW_MEAN_X), gyro_word(s, GW_MEAN_Y), gyro_word(s, GW_MEAN_Z), gyro_word(s, GW_STD_X),
                 gyro_word(s, GW_STD_Y), gyro_word(s, GW_STD_Z));
    else
        snprintf(reply, CAL_REPLY_LEN, "%sGyro Calibration: Mean_X:%u, Mean_Y:%u, Std_X:%u, Std_Y:%u", verdict,
                 gyro_word(s, GW_MEAN_X), gyro_word(s, GW_MEAN_Y), gyro_word(s, GW_STD_X), gyro_word(s, GW_STD_Y));
}
void gyro_sense_reply(char *reply, const char *verdict, const cal_site *s, int axes)
{
    if (axes == 3)
        snprintf(reply, CAL_REPLY_LEN, "%sGyro Calibration: Sense_X:%u, Sense_Y:%u, Sense_Z:%u", verdict,
                 sense_word(s, 0), sense_word(s, 1), sense_word(s, 2));
    else
        snprintf(reply, CAL_REPLY_LEN, "%sGyro Calibration: Sense_X:%u, Sense_Y:%u", verdict, sense_word(s, 0),
                 sense_word(s, 1));
}
void gyro_one_reply(char *reply, const char *verdict, const cal_site *s, int axis, const char *tail)
{
    const size_t at = strlen(reply);
    snprintf(reply + at, CAL_REPLY_LEN - at, "%sGyro Calibration: Sense_%c:%u%s", verdict, axis_name[axis],
             sense_word(s, axis), tail);
}
int first_axis(UW bits, int axes)
{
    for (int i = 0; i < axes; i++)
        if (bits & (1u << i)) return i;
    return -1;
}

}  // namespace

extern "C" void calib_status_mark_done(UB *status, const cal_site *site)
{
    wr_le32(status + CAL_ST_VERSION, site->version);
    wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
    set_op(status, 0, CAL_STATUS_OK);
    for (int i = 1; i < CAL_OPERATIONS; i++) set_op(status, i, 0);
}

extern "C" int calib_site_upgrade(cal_site *site, UB *status)
{
    const UW stored = rd_le32(status + CAL_ST_VERSION);
    if (stored != site->version)
        log_printf("[CAL] Site %s version mismatch (FW:0x%08X, NAND:0x%08X)", site->name, unsigned(site->version),
                   unsigned(stored));
    return 0;
}

extern "C" int calib_af_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    const int type = arg(argc, argv, 1);
    wr_le32(status + CAL_ST_VERSION, V1005);
    wr_le32(status + CAL_ST_STATUS, 0);
    set_op(status, 0, CAL_STATUS_OK);
    for (int i = 1; i < CAL_OPERATIONS; i++) set_op(status, i, 0);
    UB req[16];
    wr_le32(req, UW(arg(argc, argv, 2)));
    wr_le32(req + 4, UW(arg(argc, argv, 3)));
    wr_le16(req + 8, site->size);
    wr_le32(req + 10, u(site->dram_shadow));
    wr_le16(req + 14, 0);
    reply[0] = '\0';
    // A failed calibration and the invalid type fail the command, so that a script stops there.
    if (VQP_img_algo_cmd(IMG_AF_CALIB, UW(type), u(req)) != 0) {
        snprintf(reply, CAL_REPLY_LEN, "[NG]AF Calibration fail");
        return -1;
    }
    wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
    switch (type) {
    case 0:
        set_op(status, 0, 0);
        wr_le32(status + CAL_ST_STATUS, 0);
        snprintf(reply, CAL_REPLY_LEN, "[NG]Invalid");
        return -1;
    case 1: set_op(status, 0, CAL_STATUS_OK); snprintf(reply, CAL_REPLY_LEN, "[OK]AF Calibration OK"); break;
    case 2: set_op(status, 1, CAL_STATUS_OK); snprintf(reply, CAL_REPLY_LEN, "[OK]ZPI Calibration OK"); break;
    default:
        if (type >= 3 && type <= 7) {
            set_op(status, type, CAL_STATUS_OK);
            snprintf(reply, CAL_REPLY_LEN, "[OK]AF Calibration OK");
        }
        break;
    }
    return 0;
}

extern "C" int calib_gyro_init(cal_site *site)
{
    // The stabiliser answers this code with a whole word (its 0x11021 writes 32 bits): a word
    // takes it, its low byte is the mode.
    UW answer = 0;
    VQP_img_algo_cmd(IMG_EIS_GYRO_MODE, u(&answer), 0);
    const UB mode = UB(answer);
    gyro_drv_set_init_param(1, site->dram_shadow, mode);
    gyro_drv_set_init_param(0, site->dram_shadow, mode);
    return 0;
}

extern "C" int calib_gyro_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    wr_le32(status + CAL_ST_VERSION, V1005);
    reply[0] = '\0';
    UB eis[64] = {};
    const int axes = gyro_drv_get_axes();
    if (VQP_img_algo_cmd(IMG_EIS_INFO, u(eis), 0) != 0 || eis[0] == 0 || (axes != 2 && axes != 3)) {
        snprintf(reply, CAL_REPLY_LEN, "ERROR: No gyro device or Image Stabilizer is not selected in menuconfig!!!");
        wr_le32(status + CAL_ST_STATUS, 0);
        for (int i = 0; i < CAL_OPERATIONS; i++) set_op(status, i, 0);
        return -1;
    }
    UB req[12];
    for (int i = 0; i < 6; i++) wr_le16(req + 2 * i, UW(i + 1 < argc && i < 6 ? atoi(argv[i + 1]) : 0));
    UB out[6];
    wr_le16(out, 256);
    wr_le32(out + 2, u(site->dram_shadow));
    const int mode = req[0];
    if (mode != 0 && mode != 1 && mode != 2) {
        snprintf(reply, CAL_REPLY_LEN, "ERROR: unsupported gyro calibration type: %s", argc > 1 ? argv[1] : "");
        wr_le32(status + CAL_ST_STATUS, 0);
        return -1;
    }
    const int r = VQP_img_algo_cmd(IMG_GYRO_CALIB, u(req), u(out));
    const UW measured = UW(req[10]) | UW(req[11]) << 8;
    const bool ok = mode == 1 ? r == 0 : r == int(measured);
    if (ok) {
        if (mode == 1) {
            set_op(status, axes, CAL_STATUS_OK);
            gyro_stats_reply(reply, "[OK]", site, axes);
        } else if (mode == 0 && argc > 3) {
            const int i = first_axis(measured, axes);
            if (i >= 0) {
                set_op(status, i, CAL_STATUS_OK);
                gyro_one_reply(reply, "[OK]", site, i, "");
            }
        } else if (mode == 0) {
            for (int i = 0; i < axes; i++) set_op(status, i, CAL_STATUS_OK);
            gyro_sense_reply(reply, "[OK]", site, axes);
        } else {
            for (int i = 0; i < axes; i++)
                if (measured & (1u << i)) {
                    set_op(status, i, CAL_STATUS_OK);
                    gyro_one_reply(reply, "[OK]", site, i, "; ");
                }
        }
        bool all = true;
        for (int i = 0; i <= axes; i++) all = all && get_op(status, i) == CAL_STATUS_OK;
        if (all) wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
        return 0;
    }
    wr_le32(status + CAL_ST_STATUS, 0);
    if (mode == 1) {
        set_op(status, 2, 0);
        gyro_stats_reply(reply, "[NG]", site, axes);
    } else if (mode == 0 && argc > 3) {
        const int i = first_axis(measured, axes);
        if (i >= 0) {
            set_op(status, i, 0);
            gyro_one_reply(reply, "[NG]", site, i, "");
        }
    } else if (mode == 0) {
        for (int i = 0; i < axes; i++) set_op(status, i, 0);
        gyro_sense_reply(reply, "[NG]", site, axes);
    } else {
        // The request names the axes wanted; the command's result those it measured.
        const UW got = r < 0 ? 0 : UW(r);
        for (int i = 0; i < axes; i++) {
            if (got & (1u << i)) {
                set_op(status, i, CAL_STATUS_OK);
                gyro_one_reply(reply, "[OK]", site, i, "; ");
            } else if (measured & (1u << i)) {
                set_op(status, i, 0);
                gyro_one_reply(reply, "[NG]", site, i, "");
            }
        }
    }
    return -1;
}

extern "C" int calib_fpn_site_init(cal_site *site)
{
    fpn_app_init(site->dram_shadow);
    calib_fpn_register_maps(site->dram_shadow);
    return 0;
}

namespace {
int table_site_calibrate(cal_calib_fn fn, int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    wr_le32(status + CAL_ST_VERSION, site->version);
    wr_le32(status + CAL_ST_STATUS, 0);
    return fn(argc, argv, reply, status, site);
}
}  // namespace
extern "C" int calib_vig_site_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    return table_site_calibrate(calib_vig_calibrate, argc, argv, reply, status, site);
}
extern "C" int calib_warp_site_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    return table_site_calibrate(calib_warp_calibrate, argc, argv, reply, status, site);
}
extern "C" int calib_ca_site_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    return table_site_calibrate(calib_ca_calibrate, argc, argv, reply, status, site);
}

namespace {
int msh_capture(int flash, void *raw_info)
{
    app_photo_set_strobe_mode(flash ? 2 : 1);
    calib_set_dump_mode(2, 0);
    const UB keep = app_photo_get_raw_capture();
    app_photo_set_raw_capture(1);
    const int r = calib_preview_to_capture(CALCAP_RAW, nullptr);
    app_photo_set_raw_capture(keep);
    if (r < 0) {
        log_printf_color(1, "[MSH APP] Capture RAW picture ERROR");
        return -1;
    }
    return calib_get_raw_info(static_cast<calib_pic_info *>(raw_info));
}
int msh_release(void)
{
    calib_set_dump_mode(-1, 0);
    return calib_back_to_preview();
}
}  // namespace

extern "C" int calib_msh_capture(int flash, void *raw_info) { return msh_capture(flash, raw_info); }
extern "C" int calib_msh_release(void) { return msh_release(); }

extern "C" int calib_msh_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site)
{
    static INT values[10];
    for (int i = 0; i < 10; i++) values[i] = arg(argc, argv, i + 1);
    static const calib_msh_ops ops = {.capture = msh_capture, .release = msh_release};
    memset(site->dram_shadow, 0, site->size);
    UB req[14];
    wr_le32(req, u(values));
    wr_le32(req + 4, u(&ops));
    wr_le16(req + 8, 256);
    wr_le32(req + 10, u(site->dram_shadow));
    UB full[16] = {};
    memcpy(full, req, sizeof req);
    const int r = VQP_img_algo_cmd(IMG_MSH_CALIB, u(full), 0);
    if (r == 0) {
        snprintf(reply, CAL_REPLY_LEN, "M.shutter calibration success !");
        calib_status_mark_done(status, site);
    } else {
        snprintf(reply, CAL_REPLY_LEN, "M.shutter calibration fail !");
        wr_le32(status + CAL_ST_VERSION, site->version);
        wr_le32(status + CAL_ST_STATUS, 0);
        set_op(status, 0, 0);
    }
    return r;
}

extern "C" const cal_site *calib_builtin_sites(void)
{
    struct row {
        const char *name;
        UW enable, version;
        cal_init_fn init;
        cal_calib_fn calibrate;
    };
    static const row rows[CAL_BUILTIN_SITES] = {
        {"STATUS", 1, 0, nullptr, nullptr},
        {"AF", 1, V1005, lens_init_af, calib_af_calibrate},
        {"GYRO", 1, V1005, calib_gyro_init, calib_gyro_calibrate},
        {"MSHUTTER", 1, V1005, lens_init_msh, calib_msh_calibrate},
        {"IRIS", 1, V1005, lens_init_iris, calib_done},
        {"VIGNETTE", 1, 0x20091011u, calib_vig_site_init, calib_vig_site_calibrate},
        {"WARP", 1, 0x20100209u, calib_warp_site_init, calib_warp_site_calibrate},
        {"FPN", 1, 0x20110216u, calib_fpn_site_init, fpn_calib_cmd},
        {"SENSOR", 0, V1005, init_none, calib_done},
        {"WB", 1, V1005, wb_init_func, calib_wb_calibrate},
        {"ISO", 1, V1005, calib_iso_init, calib_iso_calibrate},
        {"BLC", 1, V1005, calib_blc_init, calib_blc_calibrate},
        {"LENSTILT", 1, V1005, init_none, calib_done},
        {"FLASH", 1, V1005, calib_flash_init, calib_flash_calibrate},
        {"AUDIO", 1, V1005, init_none, calib_audio_calibrate},
        {"SENSOR_P", 1, 0x20101013u, calib_sensor_pair_init, calib_sensor_pair_calibrate},
        {"CA", 1, 0x20101015u, calib_ca_site_init, calib_ca_site_calibrate},
        {"LENSSHIFT", 1, 0x20120903u, calib_lensshift_init, lensshift_calib_func},
    };
    static cal_site sites[CAL_BUILTIN_SITES];
    for (int i = 0; i < CAL_BUILTIN_SITES; i++) {
        cal_site &s = sites[i];
        s = cal_site{};
        s.enable = rows[i].enable;
        s.id = UW(i);
        s.size = site_sizes[i];
        s.version = rows[i].version;
        snprintf(s.name, sizeof s.name, "%s", rows[i].name);
        s.dram_shadow = image_of(i);
        s.init = rows[i].init;
        s.upgrade = i == 0 ? nullptr : calib_site_upgrade;
        s.calibrate = rows[i].calibrate;
    }
    return sites;
}
