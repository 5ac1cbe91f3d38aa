// "t cal -raw", "-rawext", "-blc" and "-3a_test": raw pictures captured in the still modes and
// dumped to the card, the black level measured on a raw picture, and the 3A statistics check
// with a sensor test pattern. The capture mode is the tuning engine's user mode (0 video, 2
// low-ISO, 3 high-ISO, 4 mid-ISO still), handed over with the dump mode.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "app3/app_photo.h"
#include "app3/app_rec.h"
#include "app3/applib.h"
#include "calib/calib_capture.h"
#include "calib/calib_codes.h"
#include "calib/tcal_cmd.h"
#include "calib/tcal_codes.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "shell/zelqsh.h"

namespace {

zelqsh_env *shell_of(void *env) { return static_cast<zelqsh_env *>(env); }
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

int usage(void *env, const char *text)
{
    zelqsh_printf(shell_of(env), "%s", text);
    return -1;
}

UB raw_compressed;   // "-raw"'s compress argument: the raw pictures are dumped compressed

const char RAW_USAGE[] =
    "t cal -raw [mode] [count] [compress]: raw caputre\n\tmode = [0..8], 0:VIDEO\n\t               2:LOW-ISO STILL\n\t   "
    "            3:HIGH-ISO STILL\n\t               4:MID-ISO STILL\n\t               5:LOW-ISO MULTI-CAP STILL\n\t        "
    "       6:HIGH-ISO MULTI-CAP STILL\n\t               7:MID-ISO MULTI-CAP STILL\n\t               8:MULTI-FRAME "
    "HIGH-ISO CAPTURE (old pipe only)\n\t               9:VIDEO HDR(dump Raw, idsp config only)\n\tcount = number of "
    "pictures to capture\n\tcompress = [0, 1] optional, capture and dump the compressed raw\n";

const char RAWEXT_USAGE[] =
    "t cal -rawext [mode][frame][mainwin_w][mainwin_h]: raw caputre\n\tmode = [0..3], 0:VIDEO, 1:FAST STILL 2:LOW-ISO "
    "STILL 3:HIGH-ISO STILL\n\tframe = number of frame to capture\n\tmainwin_w = main window width\n\tmainwin_h = main "
    "window height\n";

const char BLC_USAGE[] =
    "t cal -blc [mode]: raw capture and calculate average pixel value\nt cal -blc [mode][config]: calculate average pixel "
    "value for different config\n\tmode = [0..3], 0:VIDEO, 1:FAST STILL 2:LOW-ISO STILL 3:HIGH-ISO STILL\n\tconfig = "
    "[1..3]:\nt cal -blc [mode] 1 [frame_percent]: [0..100] calculate average for some part of frame avoid edges\nt cal "
    "-blc [mode] 2 [tile_width][tile_height]: calculate average for each tile with specific size\nt cal -blc [mode] 3 "
    "[tile_num_row][tile_num_col]: calculate average for each tile in a row and column\n";

const char TEST_3A_USAGE[] =
    "Usage: t %s -3a_test [file_name] [ae|awb] [test pattern id]:\t3A statistic regression\n                 [test "
    "pattern id] 1: black 2:color bar(ar0330) sequence pattern(imx122)\n";

// The multi-frame high-ISO capture of mode 8: the high-ISO still of sub-mode 3 with compressed
// raw, its three raw pictures dumped while the recorder holds them, then the YUV result and the
// pipeline's dumps, and back to preview.
void multi_frame_capture()
{
    calib_set_dump_mode(3, 0);
    const UB sub = app_photo_get_capture_submode();
    app_photo_set_capture_submode(3);
    const UB keep = raw_compressed;
    raw_compressed = 1;
    calib_pic_info yuv{};
    if (calib_preview_to_capture(CALCAP_RAW | CALCAP_YUV, nullptr) == 0) {
        for (int i = 0; i < 3; i++) calib_dump_raw(i, 1);
        if (calib_get_yuv_picture(&yuv) == 0) {
            calib_dump_bin(0, 0);
            calib_dump_bin(0, 1);
            calib_dump_tuning_txt(0);
        }
    }
    raw_compressed = keep;
    app_photo_set_capture_submode(sub);
    calib_set_dump_mode(-1, 0);
    calib_back_to_preview();
}

}  // namespace

extern "C" UB test_cal_raw_compressed(void) { return raw_compressed; }

extern "C" int test_cal_raw(void *env, int argc, char **argv)
{
    tunivo_ops.init(0);
    if (argc < 4) return usage(env, RAW_USAGE);
    if (!strcmp(argv[2], "stat")) {
        const int on = atoi(argv[3]);
        if (on != 0 && on != 1) return usage(env, RAW_USAGE);
        calib_set_blc_stat_dump(on);
        log_printf("raw capture stat: %s", on ? "on" : "off");
        return 0;
    }
    const int mode = atoi(argv[2]), count = atoi(argv[3]);
    app_rec_stop_pipes();
    raw_compressed = argc >= 5 ? UB(atoi(argv[4]) != 0) : 0;
    switch (mode) {
    case 8:
        for (int i = 0; i < count; i++) multi_frame_capture();
        break;
    case 5:
    case 6:
    case 7:
        // One multi-capture: the test application takes it as a single run.
        calib_set_dump_mode(mode - 3, 0);
        app_sys_snd_msg(TCAL_MSG_RAW_CAPTURE, 0, 0);
        break;
    case 9: calib_video_hdr_debug(); break;
    case 1: zelqsh_printf(shell_of(env), "Zq4 do not support FAST STILL, you can use 2:LOW-ISO STILL \n"); break;
    case 0:
    case 2:
    case 3:
    case 4:
        // One picture a capture; the test application repeats it COUNT times.
        calib_set_dump_mode(mode, 0);
        app_sys_snd_msg(TCAL_MSG_RAW_CAPTURE, 0, 0);
        break;
    default: break;
    }
    return 0;
}

extern "C" int test_cal_rawext(void *env, int argc, char **argv)
{
    if (argc != 6) return usage(env, RAWEXT_USAGE);
    const int mode = atoi(argv[2]), frames = atoi(argv[3]);
    const UW size[3] = {1, UW(atoi(argv[4])), UW(atoi(argv[5]))};
    for (int i = 0; i < frames; i++) {
        calib_set_dump_mode(mode, 0);
        // The main window of the still, and the capture request with it and the still sensor mode.
        VQP_sensor_img_cmd(SIMG_STILL_SIZE, addr(size), 0);
        const calib_still_req req = {INT(size[1]), INT(size[2]), INT(app_photo_get_still_param_a())};
        const int r = calib_preview_to_capture(CALCAP_RAW, &req);
        calib_pic_info info{};
        if (r == 0 && calib_get_raw_info(&info) == 0) calib_dump_raw(0, 0);
        calib_set_dump_mode(-1, 0);
        calib_back_to_preview();
        if (r != 0) break;
    }
    return 0;
}

extern "C" int test_cal_blc(void *env, int argc, char **argv)
{
    if (argc < 3 || argc > 6) return usage(env, BLC_USAGE);
    const int mode = atoi(argv[2]);
    const int config = argc >= 4 ? atoi(argv[3]) : 0;
    int a = argc >= 5 ? atoi(argv[4]) : 0, b = argc >= 6 ? atoi(argv[5]) : 0;
    if (argc >= 4 && (config < 1 || config > 3)) {
        zelqsh_printf(shell_of(env), "BLC: parameter [config] error, should be none or [1..3]\n");
        return -1;
    }
    if (config == 1) {
        if (argc < 5) a = 100;
        if (a < 0 || a > 100) {
            zelqsh_printf(shell_of(env), "BLC: parameter [frame_percent] error, should be none or [0..100]\n");
            return -1;
        }
    }
    calib_set_dump_mode(mode, 0);
    calib_pic_info raw{};
    int r = calib_preview_to_capture(CALCAP_RAW | CALCAP_PRIORITY, nullptr);
    if (r == 0) r = calib_get_raw_info(&raw);
    if (r == 0) {
        calib_dump_raw(0, 0);
        r = calib_blc_stat(mode != 0, &raw, config, a, b);
    }
    calib_set_dump_mode(-1, 0);
    calib_back_to_preview();
    switch (r) {
    case -1: return usage(env, BLC_USAGE);
    case -2: zelqsh_printf(shell_of(env), "BLC: parameter [frame_percent] error, should be none or [0..100]\n"); return -1;
    case -3: zelqsh_printf(shell_of(env), "BLC: parameter [config] error, should be none or [1..3]\n"); return -1;
    case -4: zelqsh_printf(shell_of(env), "BLC: parameter error, tile width and height should be even\n"); return -1;
    default: return r;
    }
}

// The 3A statistics regression programs a test pattern into the sensor; the patterns known are
// those of other sensors (ids 58, 51, 38 and 27), none of which this camera carries, so the
// command ends at the sensor check with the 3A switches as they were.
extern "C" int test_cal_3a_test(void *env, int argc, char **argv)
{
    UB saved[8] = {};
    VQP_img_algo_cmd(IMG_3A_SWITCH_GET, addr(saved), 0);
    int r = -1;
    if (argc == 5) {
        UW dual = 0;
        VQP_sensor_img_cmd(SIMG_3D_MODE, addr(&dual), 0);
        const int id = VQP_sensor_img_cmd(SIMG_SENSOR_ID, 0, 0);
        if (id == 58 || id == 51 || id == 38 || id == 27)
            log_printf_color(COLOR_RED, "3A statistic regression: sensor %d test patterns not built", id);
        else
            log_printf_color(COLOR_RED, "This command only supports sensor ar0330, imx122_s3d, and ov2710_s3d.");
    }
    VQP_img_algo_cmd(IMG_3A_SWITCH_SET, addr(saved), 0);
    if (r < 0) zelqsh_printf(shell_of(env), TEST_3A_USAGE, argv[0]);
    return r;
}
