// "t app": the running application driven from the console. Most forms post an application
// message (keys, jacks, the development requests) that the application's handlers carry out;
// the others show the current application and the memory pools, or switch a few recording,
// display and log features. The application's main function registers it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <app3/app_dzoom.h>
#include <app3/app_msg.h>
#include <app3/app_playback.h>
#include <app3/app_rec_codes.h>
#include <app3/app_rec.h>
#include <app3/app_status.h>
#include <app3/app_video.h>
#include <app3/applib.h>
#include <app3/standins.h>
#include <cardv/gsensor.h>
#include <cardv/rec_event.h>
#include <core/heap.h>
#include <core/print.h>
#include <core/util.h>
#include <dmf/dmf_dcf.h>
#include <mw/dmf.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>
#include <mwsys/syscmd_codes.h>
#include <storage/ff.h>

#include "shell/zelqsh.h"
#include "system/startup.h"

namespace {

// ---- posting ----

int post(UW id, UW p1 = 0, UW p2 = 0) { return app_sys_snd_msg(id, p1, p2); }

// Logs the gap and returns -1, which a caller may pass on as the command's status; msc2fio()
// ignores it and still posts its message.
int not_built(const char *what)
{
    log_printf("t app: %s not built", what);
    return -1;
}

// ---- keys and jacks ----

struct key_row {
    // The word typed on the console, which also serves as the prefix of the release form.
    const char *name;
    UW code;
    bool release;   // the "<name>_rel" form exists
};
// One row covers press and release: the posted message is HMSG_KEY_BASE + code, with
// HMSG_KEY_RELEASE added for the release. A new key needs a row here and an entry in the usage
// text of key().
const key_row k_keys[] = {
    {"up", APP_KEY_UP, true},        {"down", APP_KEY_DOWN, true},     {"left", APP_KEY_LEFT, true},
    {"right", APP_KEY_RIGHT, true},  {"zoomin", APP_KEY_ZOOM_IN, true}, {"zoomout", APP_KEY_ZOOM_OUT, true},
    {"set", APP_KEY_SET, false},     {"focus", APP_KEY_FOCUS, true},   {"shutter", APP_KEY_SHUTTER, true},
    {"record", APP_KEY_RECORD, false}, {"mode", APP_KEY_MODE, false},  {"menu", APP_KEY_MENU, false},
    {"power", APP_KEY_POWER, false}, {"del", APP_KEY_DEL, false},
};

// Posts the message for one key word, or prints the usage when the word is null or unknown. The
// comma expressions drop the result of post(), so the command returns 0 even if the message could
// not be queued.
int key(zelqsh_env *env, const char *w)
{
    if (w && strcmp(w, "format") == 0) return post(HMSG_DEV_KEY_FORMAT), 0;
    if (w && strcmp(w, "copydir") == 0) return post(HMSG_DEV_KEY_COPYDIR), 0;
    for (const key_row &k : k_keys) {
        if (!w) break;
        const size_t n = strlen(k.name);
        // Compares just the length of the name, so that what follows can be told apart: nothing is
        // a press, "_rel" a release. "up_rel" matches "up" and leaves "_rel"; "set_rel" leaves the
        // same, but its row has no release form, so the search runs on and ends in the usage.
        if (strncmp(w, k.name, n) != 0) continue;
        if (w[n] == 0) return post(HMSG_KEY_BASE + k.code), 0;
        if (k.release && strcmp(w + n, "_rel") == 0) return post(HMSG_KEY_BASE + HMSG_KEY_RELEASE + k.code), 0;
    }
    zelqsh_printf(env,
                  "Usage: t app key <key>\nKey list:\n\tup\n\tup_rel\n\tdown\n\tdown_rel\n\tleft\n\tleft_rel\n\tright\n"
                  "\tright_rel\n\tzoomin\n\tzoomin_rel\n\tzoomout\n\tzoomout_rel\n\tset\n\tfocus\n\tfocus_rel\n\tshutter\n"
                  "\tshutter_rel\n\trecord\n\tmode\n\tmenu\n\tpower\n\tdel\n\tformat\n\tcopydir\n\tswitchosd\n");
    return 0;
}

// Needs both a jack and an event, argv[2] and argv[3]. Unlike key() it returns the result of
// post(), and -1 after the usage text, so the shell sees a failure.
int jack(zelqsh_env *env, int argc, char **argv)
{
    // The base is the "out" message and the "in" message is the next code up, so "hdmi in" posts
    // HMSG_HDMI_OUT + 1. The message codes must keep these pairs adjacent.
    static const struct { const char *name; UW base; } jacks[] = {
        {"hdmi", HMSG_HDMI_OUT}, {"cp", HMSG_JACK_CP_OUT}, {"cs", HMSG_TV_OUT}};
    if (argc >= 4) {
        const char *ev = argv[3];
        // Yields 1 for in, 0 for out and -1 for any other word; -1 keeps the loop below from
        // posting.
        const int in = strcmp(ev, "in") == 0 ? 1 : strcmp(ev, "out") == 0 ? 0 : -1;
        for (const auto &j : jacks)
            if (in >= 0 && strcmp(argv[2], j.name) == 0) return post(j.base + UW(in));
    }
    zelqsh_printf(env, "Usage: t app jack <jack> <event>\nJack list:\n\thdmi\n\tcp\n\tcs\nEvent list:\n\tin\n\tout\n");
    return -1;
}

// ---- t app test ----

UB g_disp_rotation;   // advanced by one, modulo 4, before each disp_rotate

const char k_test_usage[] =
    "Usage: t app test <option>\nTest option list:\n\tloop_test\n\tprofiling\n\tdebug_dump\n\tcsc_vin\n\tcsc_vout\n"
    "\tosd_bmp\n\tvin_rotate\n\tdisp_rotate\n\tthm_tv_disp\n\tthm2_stop_update\n\tjack_switch_pb\n\tdump_gobjs\n\tpb_stream\n";
// A tuning value: decimal digits, optionally a point and decimal fraction digits ("2.5", "12").
float tuning_value(const char *w)
{
    // Parses by hand and stops at the first character that does not fit, keeping what it has: "3x"
    // gives 3, "1.2.3" gives 1.2, and "-1" or an empty word gives 0.
    float v = 0, scale = 1;
    bool frac = false;
    for (const char *c = w; *c; c++) {
        if (*c == '.' && !frac) {
            frac = true;
        } else if (*c >= '0' && *c <= '9') {
            // The scale shrinks before it is used, so the first fraction digit counts tenths and
            // the next hundredths: "2.5" is 2 + 5 x 0.1.
            if (frac) v += float(*c - '0') * (scale /= 10);
            else v = v * 10 + float(*c - '0');
        } else {
            break;
        }
    }
    return v;
}

// The VBR search's points: a and b, or 1 and 255 when either is 0.
void tuning_points(const char *a, const char *b)
{
    // The points are taken as a pair: "10 200" sets 10 and 200, while "10 0" or a word that is not
    // a number sets 1 and 255. The setters take a UB, so points belong in the range 1 to 255.
    const int lo = atoi(a), hi = atoi(b);
    app_video_tuning_set_low(UB(lo && hi ? lo : 1));
    app_video_tuning_set_high(UB(lo && hi ? hi : 255));
}

// "vbr_tuning <target> <tolerance> <a> <b>": the VBR search's target rate, tolerance and points.
int vbr_tuning(int argc, char **argv)
{
    // Counts "app", "test" and the option itself, so 7 means that all four values are there. With
    // fewer, none is set and the search is still started with the values already stored.
    if (argc < 7) {
        log_printf_color(COLOR_RED, "Some parameters won't be set for vbr_tuning!");
    } else {
        app_video_tuning_set_target(tuning_value(argv[3]));
        app_video_tuning_set_tolerance(tuning_value(argv[4]));
        tuning_points(argv[5], argv[6]);
    }
    // Posted last, so the target, tolerance and points are already stored when the handler starts
    // the search.
    return post(HMSG_DEV_VBR_TUNING), 0;
}

// "vbr_tuning_from_range <target> <a> <b> <c>": the target rate, and with points a and b (not 0)
// those and c, whether the range pass averages with the first pass's rates.
int vbr_tuning_from_range(int argc, char **argv)
{
    if (argc < 7) {
        log_printf_color(COLOR_RED, "Some parameters won't be set for vbr_range_tuning!");
    } else {
        app_video_tuning_set_target(tuning_value(argv[3]));
        // A zero point leaves the stored points and the averaging flag untouched and changes the
        // target alone. This differs from vbr_tuning(), where a zero point selects 1 and 255.
        if (atoi(argv[4]) && atoi(argv[5])) {
            tuning_points(argv[4], argv[5]);
            app_video_tuning_set_compute_avg(UB(atoi(argv[6])));
        }
    }
    return post(HMSG_DEV_VBR_TUNING_RANGE), 0;
}

const char k_vin_modes[] = "Usage: t app test vin_rotate <mode>\nMode list:\n\t0\n\t90\n\t180\n\t270\n\tflip_h\n\tflip_v\n";

// Turns the mode word into the two message parameters, rotation and flip. Each mode sets one of
// them and leaves the other 0, so a rotation cannot be combined with a flip in one command.
int vin_rotate(zelqsh_env *env, const char *mode)
{
    if (!mode) {
        zelqsh_printf(env, "%s\tflip_hv\n", k_vin_modes);
        return 0;
    }
    // Flip is a bit mask, 1 for horizontal and 2 for vertical, which makes "flip_hv" 3. The
    // rotation values are codes for the handler, not degrees or quarter turns.
    static const struct { const char *word; UW rotation, flip; } modes[] = {
        {"0", 0, 0}, {"90", 4, 0}, {"180", 3, 0}, {"270", 7, 0}, {"flip_h", 0, 1}, {"flip_v", 0, 2}, {"flip_hv", 0, 3}};
    for (const auto &m : modes) {
        if (strcmp(mode, m.word) != 0) continue;
        if (m.flip == 3) zelqsh_printf(env, "VIDEO_ENC_FLIP_V|VIDEO_ENC_FLIP_H\n");
        post(HMSG_DEV_VIN_ROTATE, m.rotation, m.flip);
        return 0;
    }
    zelqsh_printf(env, "%s", k_vin_modes);
    return 0;
}

// Tries the options in turn: first the words that post a fixed message, then those that take
// parameters. Every path returns 0, usage and failed posts included, so the outcome has to be read
// from the console or the log.
int test(zelqsh_env *env, int argc, char **argv)
{
    const char *o = argc > 2 ? argv[2] : nullptr, *a = argc > 3 ? argv[3] : nullptr;
    if (!o) {
        zelqsh_printf(env, "%s", k_test_usage);
        return 0;
    }
    // Options without parameters; adding one takes just a row here with its message. Further words
    // on the command line are ignored.
    static const struct { const char *word; UW id; } plain[] = {
        {"loop_test", HMSG_DEV_LOOP_TEST},          {"profiling", HMSG_DEV_PROFILING},
        {"debug_dump", HMSG_DEV_DEBUG_DUMP},        {"csc_vin", HMSG_DEV_CSC_VIN},
        {"csc_vout", HMSG_DEV_CSC_VOUT},            {"event_force_stop", REC_HMSG_EVENT_FORCE_STOP},
        {"thm_tv_disp", HMSG_DEV_THM_TV},           {"thm2_stop_update", HMSG_DEV_THM2_STOP_UPDATE},
        {"jack_switch_pb", HMSG_DEV_JACK_SWITCH_PB}, {"pb_stream", HMSG_DEV_PB_STREAM},
        {"record_ctrl", HMSG_DEV_RECORD_CTRL},      {"app_exit", HMSG_USER_APP_EXIT},
    };
    for (const auto &p : plain)
        if (strcmp(o, p.word) == 0) return post(p.id), 0;
    if (strcmp(o, "osd_bmp") == 0) {
        // 0 stands for a missing or unknown channel, which prints the usage instead of posting.
        const UW chan = a && strcmp(a, "fchan") == 0 ? 1 : a && strcmp(a, "dchan") == 0 ? 2 : 0;
        if (chan) post(HMSG_DEV_OSD_BMP, chan);
        else zelqsh_printf(env, "Usage: t app test osd_bmp <chan>\nChannel list:\n\tdchan\n\tfchan\n");
        return 0;
    }
    if (strcmp(o, "vin_rotate") == 0) return vin_rotate(env, a);
    if (strcmp(o, "disp_rotate") == 0) {
        // Steps before posting, so after app_test_cmd_attach() the first command posts 1, then 2,
        // 3, 0 and round again.
        g_disp_rotation = UB((g_disp_rotation + 1) % 4);
        post(HMSG_DEV_DISP_ROTATE, g_disp_rotation);
        return 0;
    }
    if (strcmp(o, "vout_switch") == 0) {
        // Same scheme as the channel above: 0 means no valid mode, and nothing is posted.
        const UW mode = a && strcmp(a, "left") == 0 ? 2 : a && strcmp(a, "right") == 0 ? 1 : a && strcmp(a, "pip") == 0 ? 3 : 0;
        if (mode) post(HMSG_DEV_VOUT_SWITCH, mode);
        else zelqsh_printf(env, "Usage: t app test vout_switch <mode>\nMode list:\n\tleft\n\tright\n\tpip\n");
        return 0;
    }
    // With too few values the condition fails, no later option matches, and the general test usage
    // is printed.
    if (strcmp(o, "freeze") == 0 && argc >= 6) {
        // Width and height are cut to 10 bits to fit the packed word below, so the largest size is
        // 1023; 1280 would become 256.
        const UW en = UW(strtoul(argv[3], nullptr, 0)) & 1, w = UW(strtoul(argv[4], nullptr, 0)) & 0x3ff,
                 h = UW(strtoul(argv[5], nullptr, 0)) & 0x3ff;
        log_printf("Preview freeze: %s %dx%d", en ? "ENABLE" : "DISABLE", int(w), int(h));
        // Packs everything into one parameter: enable in bit 0, width in bits 1-10, height in bits
        // 11-20. "freeze 1 640 360" gives 1 + 1280 + 737280 = 0xb4501.
        VQP_recorder_cmd(APP_RCMD_PREVIEW_FREEZE, en | w << 1 | h << 11, 0);
        return 0;
    }
    if (strcmp(o, "panscan") == 0 && argc >= 7) {
        // Static because the command is given the address of the array, which must stay valid if
        // it is read after this function has returned. The next panscan overwrites the same four
        // values.
        static UW v[4];
        // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0. A negative offset
        // such as -8 wraps in the unsigned word and prints as -8 again through the int cast.
        for (int i = 0; i < 4; i++) v[i] = UW(strtoul(argv[3 + i], nullptr, 0));
        log_printf("Preview pan&scan: offset (%d, %d), %dx%d", int(v[0]), int(v[1]), int(v[2]), int(v[3]));
        VQP_recorder_cmd(APP_RCMD_10CA, UW(uintptr_t(v)), 0);
        return 0;
    }
    if (strcmp(o, "vbr_tuning") == 0) return vbr_tuning(argc, argv);
    if (strcmp(o, "vbr_tuning_from_range") == 0) return vbr_tuning_from_range(argc, argv);
    if (strcmp(o, "itm_threshold") == 0) {
        if (argc < 4) {
            log_printf("Need to set the ITM threshold number!");
            return 0;
        }
        const UW n = UW(strtoul(argv[3], nullptr, 10)) & 0xff;
        log_printf_color(COLOR_BLUE, "ITM Threshold = %d", int(n));
        const uint32_t id[2] = {0, 0};   // an engine-wide command: no instance
        // The threshold itself travels in the pointer argument, as a number from 0 to 255; it is
        // not an address and must not be dereferenced.
        mw_dmf_cmd(MW_DMF_ITM_ENABLE, id, reinterpret_cast<uint32_t *>(uintptr_t(n)));
        return 0;
    }
    zelqsh_printf(env, "%s", k_test_usage);
    return 0;
}

// ---- pools, current application ----

int mempool()
{
    // Prints both kernel pools and the largest free IAV block. A pool that cannot be read is
    // logged and the report goes on; the result is 0, or minus the number of kernel pools that
    // failed, at most -2.
    log_printf("========== MEMORY POOL STATISTICS =========");
    int failed = 0;
    T_RMPL r{};
    if (ref_mpl(MPL_ID_CACHED, &r) == E_OK)
        log_printf("HEAP    : Total remain   = %10d bytes\n\r          Max Free Block = %10d bytes\n\r          Fragment       = %10d bytes",
                   int(r.fmplsz), int(r.fblksz), int(r.fmplsz - r.fblksz));
    else
        log_printf("ref_mpl(HEAP) failed"), failed++;
    // Reuses r, which is fine because its numbers are printed only when this call succeeded. The
    // fragment figure is the free memory outside the largest block: 1000 bytes free with a largest
    // block of 600 shows 400.
    if (ref_mpl(MPL_ID_NCACHED, &r) == E_OK)
        log_printf("NON-HEAP: Total Remain   = %10d bytes\n\r          Max Free Block = %10d bytes\n\r          Fragment       = %10d bytes",
                   int(r.fmplsz), int(r.fblksz), int(r.fmplsz - r.fblksz));
    else
        log_printf("ref_mpl(NON_HEAP) failed"), failed++;
    log_printf("IAV     : Max Free Block = %10d bytes", VQP_system_cmd(MW_SYS_POOL_LARGEST_FREE, 0xffff, 0));
    log_printf("===========================================");
    return -failed;
}

// Asking without "status" prints the usage and returns 0; -1 is kept for the case that no
// application is current.
int curapp(zelqsh_env *env, const char *w)
{
    app_descriptor *d = nullptr;
    if (!w || strcmp(w, "status") != 0) {
        zelqsh_printf(env, "Usage: t app curapp <param>\nParameter list:\n\tstatus\n");
        return 0;
    }
    // A failed call and a null descriptor are both reported as "none", so the fields below are
    // read only through a valid pointer.
    if (app_mgr_get_current(&d) < 0 || !d) {
        log_printf("Current app status: none");
        return -1;
    }
    log_printf("Current app status:");
    log_printf("Current  app id:\t%d", int(d->id));
    log_printf("Previous app id:\t%d", int(d->previous));
    log_printf("Parent   app id:\t%d", int(d->parent));
    log_printf("Child    app id:\t%d", int(d->child));
    log_printf("Current  app tier:\t%d", int(d->tier));
    log_printf("Current  app gflags:\t0x%X", unsigned(d->gflags));
    log_printf("Current  app flags:\t0x%X", unsigned(d->flags));
    return 0;
}

// ---- face-detection log, USB file access, G-sensor ----

ff_file *g_fd_log;
// Set and cleared by hwfdlog() together with opening and closing g_fd_log.
UB g_fd_log_on;   // the face-detection module writes its log while it is set

int hwfdlog(int argc, char **argv)
{
    if (argc >= 4 && strcmp(argv[2], "on") == 0) {
        // A log that is already open is kept, so a second "on" with another name goes on writing
        // to the first file. Use "off" in between to change files.
        if (!g_fd_log) g_fd_log = ff_fopen(argv[3], "w");
        g_fd_log_on = 1;
        return 0;
    }
    // Cleared before the file is closed, so that the flag no longer invites writes to a handle
    // that is going away.
    g_fd_log_on = 0;
    if (g_fd_log) ff_fclose(g_fd_log);
    // Lets the next "on" open a new file and keeps a second "off" from closing the same handle
    // twice.
    g_fd_log = nullptr;
    return 0;
}

int msc2fio(zelqsh_env *env, int argc, char **argv)
{
    // Takes exactly one option; a missing or an extra word leaves the empty string, which matches
    // nothing and leads to the usage.
    const char *o = argc == 3 ? argv[2] : "";
    if (strcmp(o, "enable") == 0 || strcmp(o, "disable") == 0) {
        log_printf_color(COLOR_BLUE, "msc2fio function %s", o);
        not_built("USB settings' card-to-file-I/O flag");
        return post(HMSG_DEV_MSC2FIO, 0, 2), 0;
    }
    // The second letter tells the two words apart: 'n' in "on" posts 1, 'f' in "off" posts 0.
    if (strcmp(o, "on") == 0 || strcmp(o, "off") == 0) return post(HMSG_DEV_MSC2FIO, 0, o[1] == 'n' ? 1 : 0), 0;
    zelqsh_printf(env, "Usage: t app msc2fio <option>\nOption list:\nenable: Enable \ndisable: Disable \non: Turn on \noff: Turn off \n");
    return 0;
}

// Set by "init" once the device has opened, and required by "raw_read"; app_test_cmd_attach()
// clears it, after which "init" is needed again.
bool g_gsensor_ready;

// Use "init" first, then "raw_read [number]". A missing device, a failed open or a missing init is
// logged in red but returns 0; only a failed sample read returns -1.
int g_sensor(zelqsh_env *env, int argc, char **argv)
{
    const char *o = argc > 2 ? argv[2] : "";
    UB info[GSENSOR_INFO_SIZE] = {};
    // Looked up afresh on each call, so the answer follows the device's present state and not what
    // "init" once found.
    const bool device = gsensor_dev_get_info(info) == 0 && info[0] != GSENSOR_DEV_NONE;
    if (strcmp(o, "init") == 0) {
        if (!device) return log_printf_color(COLOR_RED, "No G_Sensor Device!!"), 0;
        if (gsensor_dev_open() < 0) return log_printf_color(COLOR_RED, "G_Sensor open fail!!"), 0;
        g_gsensor_ready = true;
        return 0;
    }
    if (strcmp(o, "raw_read") == 0) {
        if (!device) return log_printf_color(COLOR_RED, "No G_Sensor Device!!"), 0;
        if (!g_gsensor_ready) return log_printf_color(COLOR_RED, "G_Sensor not init!!"), 0;
        // Without a number one sample is read. Zero, a negative number or a word that is not a
        // number reads none and still returns 0.
        const int n = argc > 3 ? atoi(argv[3]) : 1;
        for (int i = 0; i < n; i++) {
            H x = 0, y = 0, z = 0;
            // The first failed read ends the command; samples printed before it stay on the
            // console.
            if (gsensor_dev_read_xyz(&x, &y, &z, 0) < 0) return -1;
            zelqsh_printf(env, "x = %4d, y = %4d, z = %4d\n", int(x), int(y), int(z));
        }
        return 0;
    }
    zelqsh_printf(env, "Usage: t app g_sensor <option>\nOption list:\nraw_read [number]: read certain number g_sensor raw data\n");
    return 0;
}

// The shell's entry point: argv[0] is the command name, argv[1] selects the form, and its
// parameters start at argv[2]. Some forms check argc in their condition, so with too few
// parameters they fall through to the command list at the end, which returns 0.
int app_cmd(void *env_p, int argc, char **argv)
{
    zelqsh_env *env = static_cast<zelqsh_env *>(env_p);
    const char *w = argc > 1 ? argv[1] : "";
    if (strcmp(w, "msg") == 0) {
        if (argc < 5) {
            zelqsh_printf(env, "Usage: t app msg <msg> <param1> <param2>\n");
            return -1;
        }
        // Sends any message by number, with no check of the id or the parameters. Base 0 lets them
        // be typed as 0x hexadecimal, and the result of post() becomes the command's status.
        return post(UW(strtoul(argv[2], nullptr, 0)), UW(strtoul(argv[3], nullptr, 0)), UW(strtoul(argv[4], nullptr, 0)));
    }
    if (strcmp(w, "key") == 0) return key(env, argc > 2 ? argv[2] : nullptr);
    if (strcmp(w, "jack") == 0) return jack(env, argc, argv);
    if (strcmp(w, "mempool") == 0) return mempool();
    if (strcmp(w, "curapp") == 0) return curapp(env, argc > 2 ? argv[2] : nullptr);
    if (strcmp(w, "test") == 0) return test(env, argc, argv);
    if (strcmp(w, "dzoom") == 0) {
        // The step is read as decimal only, and the result of the jump is returned to the shell.
        if (argc >= 4 && strcmp(argv[2], "jump") == 0) return app_dzoom_jump(UW(strtoul(argv[3], nullptr, 10)));
        zelqsh_printf(env, "Usage: t app dzoom <option>\nDzoom option list:\njump [step]: goto certain step \n");
        return 0;
    }
    // Eight arguments are "app", "still_cap" and the six numbers, which are handed on in the order
    // typed.
    if (strcmp(w, "still_cap") == 0 && argc >= 8) {
        UW v[6];
        for (int i = 0; i < 6; i++) v[i] = UW(strtoul(argv[2 + i], nullptr, 0));
        app_pback_video_snapshot(v[0], v[1], v[2], v[3], v[4], v[5]);
        return 0;
    }
    if (strcmp(w, "fdstb") == 0) return 0;
    if (strcmp(w, "hwfdlog") == 0) return hwfdlog(argc, argv);
    if (strcmp(w, "cfaadj") == 0) {
        // The recorder framework's quality setting.
        if (argc < 3) return zelqsh_printf(env, "Usage: t app cfaadj <value>\n"), -1;
        app_rec_fw_set(REC_SET_QUALITY, UW(strtoul(argv[2], nullptr, 0)));
        return 0;
    }
    if (strcmp(w, "profile") == 0 && argc >= 3) {
        const int ms = atoi(argv[2]);
        log_printf("...Profiling %d ms", ms);
        VQP_system_cmd(MW_SYS_TASK_STAT_SHOW, 0, 0);
        // Blocks the calling task for the given time, so the console does not answer meanwhile. A
        // negative number or a word that is not a number becomes a delay of 0.
        dly_tsk(ms > 0 ? RELTIM(ms) : 0);
        VQP_system_cmd(MW_SYS_TASK_STAT_RESET, 0, 0);
        return 0;
    }
    if (strcmp(w, "printts") == 0 && argc >= 3) {
        // Expects a number: 1 or any other nonzero value enables the timestamps, while a word such
        // as "on" reads as 0 and disables them.
        const int on = atoi(argv[2]) != 0;
        log_printf("%s timestamp printing...", on ? "Enable" : "Disable");
        log_set_timestamp(on);
        return 0;
    }
    if (strcmp(w, "de") == 0) return -1;
    if (strcmp(w, "usb_msc2fio") == 0) return msc2fio(env, argc, argv);
    if (strcmp(w, "g_sensor") == 0) return g_sensor(env, argc, argv);
    zelqsh_printf(env,
                  "App test command list:\n\tmsg\n\tkey\n\tjack\n\tmempool\n\tcurapp\n\ttest\n\tdzoom\n\tstill_cap\n\tfdstb\n"
                  "\thwfdlog\n\tcfaadj\n\tprofile\n\tprintts\n\tusb_msc2fio\n\tadb\n");
    return 0;
}

}  // namespace

// The application's main function registers "t app" as it starts the framework.
extern "C" int app_shell_app_register(void) { return test_cmd_register("app", app_cmd); }

// Puts the command's own state back to its starting values, so that the display rotation starts
// over and the G-sensor must be initialised again before a raw read.
extern "C" void app_test_cmd_attach(void)
{
    g_disp_rotation = 0;
    g_gsensor_ready = false;
}
