// "t cal": the bench command of calibration and image tuning. Its first argument selects one of
// 30 options; the option's handler gets the whole argument vector. The dispatcher keeps the index
// of the latest option and copies of the first eight arguments for the calibration test
// application and the dump hook.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app3/app_msg.h"
#include "app3/applib.h"
#include "app3/standins.h"
#include "calib/calib_cli.h"
#include "calib/tcal_cmd.h"
#include "calib/tcal_codes.h"
#include "core/print.h"
#include "core/util.h"
#include "mwsys/registry.h"
#include "shell/zelqsh.h"

UB test_cal_last_opt;
static_assert(CAL_TEST_ARG_LEN == TCAL_PARAM_LEN + 1, "an argument copy and its terminator");
char test_cal_params[TCAL_PARAMS][TCAL_PARAM_LEN];

namespace {

zelqsh_env *shell_of(void *env) { return static_cast<zelqsh_env *>(env); }
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

int test_cal_task(void *env, int, char **)
{
    zelqsh_printf(shell_of(env), "Command Error.\n");
    return -1;
}

int usage_3a(void *env, const char *name)
{
    zelqsh_printf(shell_of(env),
                  "Usage: t %s -3a  [on|off]:\tturn on/off 3A\n         %s -3a  [info]   :\tdisplay 3A status\n         %s -3a  "
                  "[ae][awb][af][adj]   :turn on/off ae/awb/af/adj\n",
                  name, name, name);
    return -1;
}

// One side's lens shift: the zoom pair, then the window shift of the path and its application.
void lens_shift(UW path, int x, int y)
{
    UW shift[3] = {path, UW(x), UW(y)};
    VQP_sensor_img_cmd(SIMG_ZOOM_PAIR, 0, addr(shift));
    VQP_sensor_img_cmd(SIMG_LENS_APPLY, path, 9);
    VQP_sensor_img_cmd(SIMG_LENS_SHIFT_DONE, path, 0);
}

int test_cal_3a(void *env, int argc, char **argv)
{
    UB rec[8] = {};
    VQP_img_algo_cmd(IMG_3A_SWITCH_GET, addr(rec), 0);
    if (argc < 3) return usage_3a(env, argv[0]);
    const char *what = argv[2];
    if (strcmp(what, "info") == 0) {
        static const char *const names[4] = {"ae :%s", "awb:%s", "af :%s", "adj:%s"};
        for (int i = 0; i < 4; i++) log_printf(names[i], rec[i] ? "on" : "off");
        return 0;
    }
    if (strcmp(what, "lens") == 0) {
        if (argc < 8) return usage_3a(env, argv[0]);   // every value must be given
        const int lx = atoi(argv[3]), ly = atoi(argv[4]), rx = atoi(argv[5]), ry = atoi(argv[6]), v = atoi(argv[7]);
        const UW path = is2_fmt_version_is_10() ? TCAL_PATH_V10 : TCAL_PATH_OTHER;
        UW zoom[8] = {0, UW(v), UW(v), 0, 0, 0, 0, 0};
        VQP_sensor_img_cmd(SIMG_ZOOM_FACTORS, 0, addr(zoom));
        log_printf_color(COLOR_RED, "left x_shift_val==%d, y_shift_val==%d", lx, ly);
        lens_shift(path, lx, ly);
        log_printf_color(COLOR_RED, "Right x_shift_val==%d, y_shift_val==%d", rx, ry);
        lens_shift(path + TCAL_PATH_RIGHT, rx, ry);
        return 0;
    }
    if (strcmp(what, "on") == 0 || strcmp(what, "off") == 0) {
        memset(rec, what[1] == 'n' ? 1 : 0, 4);
    } else if (argc == 6) {
        for (int i = 0; i < 4; i++) rec[i] = UB(atoi(argv[2 + i]));
    } else {
        return usage_3a(env, argv[0]);
    }
    VQP_img_algo_cmd(IMG_3A_SWITCH_SET, addr(rec), 0);
    return 0;
}

int test_cal_usb(void *env, int argc, char **argv)
{
    if (argc >= 4 && strcmp(argv[2], "msc") == 0) {
        const UB status = UB(atoi(argv[3]));
        if (status == 0 || status == 1) {
            const int r = app_sys_snd_msg(status ? HMSG_USB_DETECT_CONNECT : HMSG_USB_DETECT_REMOVE, 0, 0);
            if (r != -1) return r;
        }
    }
    zelqsh_printf(shell_of(env),
                  "Usage: t %s -msc [status]: notify app. that usb cable is removed /inserted\n\tstatus = [0/1], 0:removed\n\t  "
                  "              1:inserted\n",
                  argv[0]);
    return -1;
}

// -sc and -de: a value for the image library.
int scene_or_effect(void *env, int argc, char **argv, bool scene)
{
    if (argc < 3 || argv[2][0] == '\0') {
        zelqsh_printf(shell_of(env), scene ? "Usage: t %s -sc [0|1|2|......]:\tset the scene mode.\n\n"
                                           : "Usage: t %s -de [0|1|2|......]:\tset the digital effect.\n\n",
                      argv[0]);
        return -1;
    }
    const int value = atoi(argv[2]);
    if (scene) {
        if (app_image_set_scene_mode(0, value) < 0 || app_image_set_scene_mode(1, value) < 0) return -1;
        log_printf("\n scene mode : %d\n", value);
    } else {
        if (app_image_set_digital_effect(value) < 0 || app_image_apply_digital_effect() < 0) return -1;
        log_printf("\n digital effect : %d\n", value);
    }
    return 0;
}
int test_cal_sc(void *env, int argc, char **argv) { return scene_or_effect(env, argc, argv, true); }
int test_cal_de(void *env, int argc, char **argv) { return scene_or_effect(env, argc, argv, false); }

// An optional "-" and at least one decimal digit.
bool is_decimal(const char *s)
{
    if (*s == '-') s++;
    if (*s == '\0') return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// -jqlt and -bmp: get with no value, set with a decimal value, else the usage.
struct byte_setting {
    const char *usage;
    const char *shell_fmt;   // the get form's line on the shell, or null
    const char *log_fmt;
    int (*get)(void);
    int (*set)(UB);
};

int byte_option(void *env, int argc, char **argv, const byte_setting &s)
{
    const char *value = argc >= 3 ? argv[2] : "";
    if (strcmp(value, "help") != 0 && value[0] == '\0') {
        const int v = s.get();
        if (v < 0) return -1;
        if (s.shell_fmt) zelqsh_printf(shell_of(env), s.shell_fmt, v);
        log_printf(s.log_fmt, v);
        return 0;
    }
    if (strcmp(value, "help") != 0 && is_decimal(value)) return s.set(UB(atoi(value))) < 0 ? -1 : 0;
    zelqsh_printf(shell_of(env), s.usage, argv[0], argv[0]);
    return -1;
}

int test_cal_jqlt(void *env, int argc, char **argv)
{
    static const byte_setting s = {
        .usage = "Usage: t %s -jqlt: get the capture jpg quality\n       t %s -jqlt [jpg_quality] : set capture jpg quality\n\n",
        .shell_fmt = "jpg_quality=%d \n",
        .log_fmt = "Current capture jpg_quality = %d ",
        .get = tunivo_get_jpg_quality,
        .set = tunivo_set_jpg_quality,
    };
    return byte_option(env, argc, argv, s);
}

int test_cal_bmp(void *env, int argc, char **argv)
{
    static const byte_setting s = {
        .usage = "Usage: t %s -bmp: get dump bmp enable\n       t %s -bmp [enable] : set dump bmp enbale\n\n",
        .shell_fmt = nullptr,
        .log_fmt = "Current dump bmp enable = %d ",
        .get = calib_get_bmp_dump,
        .set = calib_set_bmp_dump,
    };
    return byte_option(env, argc, argv, s);
}

int tunivo_usage(void *env)
{
    zelqsh_printf(shell_of(env),
                  "t cal -tunivo load [filepath] : Load configuration file\nt cal -tunivo save [filepath] : Save configuration "
                  "file\nt cal -tunivo debug [0|1] : turn on/off debug message\nt cal -tunivo load [chan_id][filepath] : Load "
                  "dual chan configuration file\nt cal -tunivo save [chan_id][filepath] : Save dual chan configuration file\n");
    return -1;
}

int test_cal_tunivo(void *env, int argc, char **argv)
{
    if (argc != 4 && argc != 5) return tunivo_usage(env);
    const bool load = strcmp(argv[2], "load") == 0, save = strcmp(argv[2], "save") == 0;
    if (argc == 4 && strcmp(argv[2], "debug") == 0) {
        tunivo_set_echo(atoi(argv[3]));
        return 0;
    }
    if (!load && !save) return 0;   // another word: nothing to do
    UW chan = 0;
    if (argc == 5) {
        const UB id = UB(atoi(argv[3]));
        const UW path = is2_fmt_version_is_10() ? TCAL_PATH_V10 : TCAL_PATH_OTHER;
        if (id == 0 || id == 1)
            chan = path + (id ? TCAL_PATH_RIGHT : 0);
        else
            log_printf("Invalid chan_id %d, should be 0 or 1", id);
    }
    char file[TCAL_PARAM_LEN];
    snprintf(file, sizeof file, "%s", argv[argc - 1]);
    const UW file_word = addr(file);
    if (load) {
        if (tunivo_ops.load(file_word) < 0) return tunivo_usage(env);
        tunivo_set_modes(0, 0, 0);
        if (tunivo_process_still() < 0) return tunivo_usage(env);
        tunivo_ops.apply(chan);
        return 0;
    }
    tunivo_set_modes(0, 0, 0);
    if (tunivo_fill_system("", "", nullptr) < 0) return tunivo_usage(env);
    tunivo_ops.read_back(chan);
    if (tunivo_ops.save(file_word) < 0) return tunivo_usage(env);
    return 0;
}

int mgr_usage(void *env)
{
    zelqsh_printf(shell_of(env), "t cal -mgr cmd [cali_cmd]: calibration cmd i/f (arg num<15)\nt cal -mgr path : specify "
                                 "calibation script path\n");
    return -1;
}

int test_cal_mgr(void *env, int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[2], "cmd") == 0) {
        char line[256];
        size_t len = 0;
        for (int i = 3; i < argc; i++) {
            const size_t n = strlen(argv[i]);
            if (len + n + 1 > sizeof line - 1) return mgr_usage(env);   // the joined line must fit
            memcpy(line + len, argv[i], n);
            len += n;
            line[len++] = ' ';
        }
        line[len] = '\0';
        char reply[256] = "";
        int flag = 0;
        const int r = calib_mgr_cli(line, reply, &flag);
        if (flag) {
            calib_gui_show_msg(reply, r == 0 ? 1 : 2);
            log_printf("Output string: %s", reply);
        }
        return r < 0 && !flag ? -1 : 0;
    }
    if (argc >= 4 && strcmp(argv[2], "path") == 0) return calib_task_start(argv[3]) < 0 ? -1 : 0;
    return mgr_usage(env);
}

struct option {
    const char *name;
    test_cmd_fn handler;
};

const option OPTIONS[TCAL_OPTIONS + 1] = {
    {"-3a", test_cal_3a},
    {"-3a_test", test_cal_3a_test},
    {"-sc", test_cal_sc},
    {"-de", test_cal_de},
    {"-ae", test_cal_ae},
    {"-me", test_cal_me},
    {"-blc", test_cal_blc},
    {"-raw", test_cal_raw},
    {"-rawext", test_cal_rawext},
    {"-rawenc", test_cal_rawenc},
    {"-tunivo", test_cal_tunivo},
    {"-mgr", test_cal_mgr},
    {"-fpn", test_cal_fpn},
    {"-vnc", test_cal_vnc},
    {"-vnc_spec", test_cal_vnc_spec},
    {"-task", test_cal_task},
    {"-gen_status", test_cal_gen_status},
    {"-merge_bin", test_cal_merge_bin},
    {"-api_vig", test_cal_api_vig},
    {"-vigtool", test_cal_vigtool},
    {"-warp", test_cal_warp},
    {"-warp_spec", test_cal_warp_spec},
    {"-api_warp", test_cal_api_warp},
    {"-ca", test_cal_ca},
    {"-gen_ca", test_cal_gen_ca},
    {"-api_ca", test_cal_api_ca},
    {"-ca_rawenc_bin", test_cal_ca_rawenc_bin},
    {"-jqlt", test_cal_jqlt},
    {"-bmp", test_cal_bmp},
    {"-usb", test_cal_usb},
    {nullptr, nullptr},
};

const char USAGE[] =
    "Usage: t cal [OPTION] VALUE...\nSupported options:\n\t-3a: AAA control\n\t-3a_test: AAA stat regression test\n\t-sc: Scene "
    "mode control\n\t-de: Digital effect control\n\t-ae: AE info\n\t-me: Manual exposure\n\t-raw: raw capture\n\t-rawenc: raw "
    "encode with manual main window width/heigh\n\t-tunivo: tunivo tool\n\t-mgr: Calibration manager CLI tool\n\t-fpn: FPN "
    "tool\n\t-vnc: Vignette tool\n\t-vnc_spec: for warp by spec\n\t-task: WARP decay ratio en/disable\n\t-warp: WARP "
    "tool\n\t-warp_spec: for warp by spec\n\t-ca: CA tool\n\t-gen_ca: Gen CA tool\n\t-jqlt: Set capture jpg quality\n\t-bmp: "
    "Set dump bmp enalbe\n\t-usb: Set remove/insert sdcard\n";

}  // namespace

extern "C" int test_cal_find_opt(const char *name)
{
    for (int i = 0; OPTIONS[i].handler != nullptr; i++)
        if (strcmp(OPTIONS[i].name, name) == 0) return i;
    return -1;
}

extern "C" int test_cal(void *env, int argc, char **argv)
{
    const int opt = argc < 2 ? -1 : test_cal_find_opt(argv[1]);
    if (opt < 0) {
        zelqsh_printf(shell_of(env), "%s", USAGE);
        return -1;
    }
    test_cal_last_opt = UB(opt);
    for (int i = 0; i < TCAL_PARAMS && i < argc; i++) {
        const size_t len = strlen(argv[i]);
        if (len > TCAL_PARAM_LEN) {
            log_printf("[Error] Param[%d] : %s is too long!", i, argv[i]);
            return -1;
        }
        // A 64-character argument fills its buffer without a terminator: readers stop at 64.
        memset(test_cal_params[i], 0, TCAL_PARAM_LEN);
        memcpy(test_cal_params[i], argv[i], len);
    }
    // What the calibration test application reads when a raw-capture request reaches it.
    calib_test_capture.type = test_cal_last_opt;
    for (int i = 0; i < 2; i++) {
        memcpy(calib_test_capture.arg[i], test_cal_params[2 + i], TCAL_PARAM_LEN);
        calib_test_capture.arg[i][TCAL_PARAM_LEN] = '\0';
    }
    // The handler's result is the command's, so that a script or a shell `if` sees a failure.
    return OPTIONS[opt].handler(env, argc, argv);
}

extern "C" void test_cal_register(void) { test_cmd_register("cal", test_cal); }
