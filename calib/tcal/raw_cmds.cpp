// "t cal -rawenc" and "-ca_rawenc_bin": the raw-encode flow and the CA tables it uses.
// "-rawenc": The calibration raw-capture request goes to the
// application, which takes the tuning file from the dispatcher's argument copies; once the camera
// is back in preview the still warp and CA tables are switched on.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "app3/applib.h"
#include "calib/calib.h"
#include "calib/calib_ca.h"
#include "calib/calib_capture.h"
#include "calib/tcal_cmd.h"
#include "calib/tcal_codes.h"
#include "core/byteorder.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "shell/zelqsh.h"
#include "storage/ff.h"
#include "tcal_internal.h"

namespace {
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
// A CA table file: its 8-byte head, then the first table record.
constexpr UW CA_BIN_HEAD = 8, CA_BIN_RECORD = 12388;
}  // namespace

extern "C" int test_cal_rawenc(void *env, int, char **)
{
    app_sys_snd_msg(TCAL_MSG_RAW_CAPTURE, 0, 0);
    const int r = calib_wait_back_to_preview();
    if (r == -1) {
        zelqsh_printf(static_cast<zelqsh_env *>(env),
                      "t cal -rawenc [filepath] : raw encode flow\n\tfilepath = file path for configuration file\n");
        return -1;
    }
    static const UB zero[16] = {};
    VQP_sensor_img_cmd(SIMG_RAWENC_WARP, 1, addr(zero));
    VQP_sensor_img_cmd(SIMG_RAWENC_CA, 1, 0);
    return r;
}

// "t cal -ca_rawenc_bin": a CA table file put into the CA site, the site's init run on it, and the
// pipeline's two CA tables for a W x H still written beside PREFIX.
extern "C" int test_cal_ca_rawenc_bin(void *env, int argc, char **argv)
{
    if (argc != 6) {
        zelqsh_printf(static_cast<zelqsh_env *>(env), "t cal -ca_rawenc_bin [width] [height] [ca_file] [prefix]\n");
        return -1;
    }
    cal_site *site = calib_get_site(CAL_SITE_CA);
    if (!site || !site->dram_shadow || site->size < CA_BIN_HEAD + CA_BIN_RECORD) {
        log_printf("calib_init fail.");
        return -1;
    }
    ff_file *f = ff_fopen(argv[4], "r");
    if (!f) {
        log_printf("ff_fopen %s fail.", argv[4]);
        return -1;
    }
    const char *short_read = nullptr;
    if (ff_fread(site->dram_shadow, 1, CA_BIN_HEAD, f) != CA_BIN_HEAD) short_read = " 1 Read file error!";
    else if (ff_fread(site->dram_shadow + CA_BIN_HEAD, 1, CA_BIN_RECORD, f) != CA_BIN_RECORD) short_read = " 2 Read file error!";
    if (short_read) {
        log_printf_color(COLOR_RED, "%s", short_read);
        ff_fclose(f);
        return -1;
    }
    if (ff_fclose(f) != 0) {
        log_printf("ff_fclose fail.");
        return -1;
    }
    if (calib_ca_site_init(site) < 0) {
        log_printf("calib_init fail.");
        return -1;
    }
    const UW size[3] = {1, UW(atoi(argv[2])), UW(atoi(argv[3]))};
    UB report[CA_REPORT_SIZE] = {};
    VQP_sensor_img_cmd(SIMG_STILL_SIZE, addr(size), 0);
    VQP_sensor_img_cmd(SIMG_STILL_MODE, 2, 0);
    VQP_sensor_img_cmd(SIMG_CA_REPORT, 2, addr(report));
    struct {
        const char *suffix, *open_fmt;
        UW at;
        int w, h;
    } const tables[2] = {
        {"_h.bin", "ff_fopen %s ca_hor  fail", CA_REPORT_HOR_ADDR, CA_REPORT_HOR_W, CA_REPORT_HOR_H},
        {"_v.bin", "ff_fopen %s ca_ver  fail", CA_REPORT_VER_ADDR, CA_REPORT_VER_W, CA_REPORT_VER_H},
    };
    for (const auto &t : tables) {
        const UW table = rd_le32(report + t.at);
        if (table == 0) {
            log_printf_color(COLOR_RED, "the pipeline reported no CA tables");
            return -1;
        }
        char path[2 * TCAL_PARAM_LEN + 8];
        snprintf(path, sizeof path, "%s%s", argv[5], t.suffix);
        tcal::out_file out;
        if (!out.open(path, t.open_fmt, t.suffix)) return -1;
        out.put(reinterpret_cast<const void *>(static_cast<uintptr_t>(table)), (report[t.w] + 1u) * (report[t.h] + 1u) * 2u);
        if (out.close() != 0) return -1;
    }
    log_printf_color(COLOR_BLUE, "ca_rawenc_bin finish.");
    return 0;
}
