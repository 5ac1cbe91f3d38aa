// The calibration command line (site data management and site calibrations), the script runner
// of "calib task", the countdown that starts it from a card, the screen messages on GUI channel 3
// and the calibration test application that drives the tuning tool's capture runs.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app3/app_gui.h"
#include "app3/app_pipe.h"
#include "app3/app_status.h"
#include "app3/applib.h"
#include "app3/standins.h"
#include "calib/calib.h"
#include "calib/calib_capture.h"
#include "calib/calib_cli.h"
#include "calib/calib_codes.h"
#include "calib/tcal.h"
#include "core/heap.h"
#include "core/os.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "storage/ff.h"

namespace {

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

struct calib_cli_state {
    UW gui_registered;
    ID task_id;
    ID flag_id;
    void *stack_raw, *stack;
    int last_result;
    UW mode;
    char last_reply[CAL_REPLY_LEN];
    char script_path[CAL_SCRIPT_LINE + 1];
};
calib_cli_state cli;
calib_gui_obj gui;
int countdown = CAL_COUNTDOWN;

constexpr const char *default_script = "l:\\cal.txt";
constexpr const char *default_output = "l:\\cal_out.txt";

void reply_f(char *reply, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void reply_f(char *reply, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(reply, CAL_REPLY_LEN, fmt, ap);
    va_end(ap);
}

int split(char *line, char **argv)
{
    int n = 0;
    for (char *p = line; *p && n < CAL_CLI_WORDS;) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) break;
        argv[n++] = p;
        while (*p && *p != ' ' && *p != '\t') p++;
        if (*p) *p++ = '\0';
    }
    return n;
}

int print_status(int id, char *reply)
{
    const cal_site *s = calib_get_site(id);
    const UB *st = calib_get_status(id);
    if (!st) {
        reply_f(reply, "[NG]site %d has no status record", id);
        return -1;
    }
    const UW status = rd_le32(st + CAL_ST_STATUS), version = rd_le32(st + CAL_ST_VERSION);
    log_printf("cal_id #%d", id);
    log_printf("\tstatus = 0x%04X, version=0x%04X", unsigned(status), unsigned(version));
    log_printf("\tsub site status:");
    int done[CAL_OPERATIONS];
    for (int i = 0; i < CAL_OPERATIONS; i++) {
        const UW op = rd_le32(st + CAL_ST_OPERATION + 4 * i);
        log_printf("\t\toperation #%d = 0x%04X", i, unsigned(op));
        done[i] = op != 0;
    }
    // The bytes from 40 are binary: printed up to the first NUL, never past the record.
    log_printf("\treserved: %.*s", int(CAL_STATUS_SIZE - 40), reinterpret_cast<const char *>(st + 40));
    reply_f(reply, "site%d %s status:%s ver:0x%08X, sub-stat:%d,%d,%d,%d,%d,%d,%d,%d", id, s->name, status ? "OK" : "NG",
            unsigned(version), done[0], done[1], done[2], done[3], done[4], done[5], done[6], done[7]);
    if (cli.last_result != 0) snprintf(reply, CAL_REPLY_LEN, "%s", cli.last_reply);
    return 0;
}

int site_calibrate(int argc, char **argv, char *reply, int *recognised)
{
    for (int id = 0; id < CAL_SITE_MAX; id++) {
        cal_site *s = calib_get_site(id);
        if (!s->calibrate || strncmp(s->name, argv[0], CAL_NAME_LEN) != 0 || strlen(argv[0]) >= CAL_NAME_LEN) continue;
        UB *st = calib_get_status(id);
        if (!st) continue;
        *recognised = 1;
        UB copy[CAL_STATUS_SIZE];
        memcpy(copy, st, sizeof copy);
        reply[0] = '\0';
        const int r = s->calibrate(argc, argv, reply, copy, s);
        cli.last_result = r;
        snprintf(cli.last_reply, sizeof cli.last_reply, "%s", reply);
        memcpy(st, copy, sizeof copy);
        calib_save_status_site();
        return r;
    }
    *recognised = 0;
    return 0;
}

}  // namespace

extern "C" int calib_mgr_cli(const char *line, char *reply, int *reply_flag)
{
    char buf[CAL_SCRIPT_LINE + 1];
    char *argv[CAL_CLI_WORDS];
    reply[0] = '\0';
    *reply_flag = 0;
    if (strlen(line) > CAL_SCRIPT_LINE) {
        reply_f(reply, "[NG]Line longer than %d characters", CAL_SCRIPT_LINE);
        *reply_flag = 1;
        log_printf("[CALMGR CLI]%s %s", "[NG]", reply);
        return -1;
    }
    snprintf(buf, sizeof buf, "%s", line);
    const int argc = split(buf, argv);
    if (argc == 0) return -1;
    const char *cmd = argv[0];
    const bool partial = argc == 3 && strcmp(argv[2], "partial") == 0;
    static const char *const managed[] = {"_calib_reset", "_calib_init", "_calib_save", "_calib_load", "_print_status"};
    int which = -1;
    for (int i = 0; i < 5; i++)
        if (strcmp(cmd, managed[i]) == 0) which = i;
    int r = 0;
    if (which >= 0) {
        const int id = argc > 1 ? atoi(argv[1]) : 0;
        if (id < 0 || id >= CAL_SITE_MAX) {
            reply_f(reply, "[NG]Invalid calibration site id %d", id);
            r = -1;
        } else {
            switch (which) {
            case 0:
                reply_f(reply, partial ? "Reset calib %d NAND data (partial)" : "Reset calib %d NAND data", id);
                r = partial ? calib_reset_pages(id) : calib_reset(id);
                break;
            case 1:
                reply_f(reply, "Re-init calib %d", id);
                calib_init_site(id, CAL_STEP_LOAD, CAL_SUB_ALL);
                r = calib_init_site(id, 1, CAL_SUB_ALL);
                break;
            case 2:
                r = partial ? calib_save_pages(id) : calib_save(id);
                reply_f(reply, "Save calib %d to NAND  (partial)", id);
                break;
            case 3:
                reply_f(reply, "Load calib %d from NAND", id);
                r = calib_load(id, CAL_SUB_ALL);
                break;
            default: r = print_status(id, reply); break;
            }
        }
    } else {
        int recognised = 0;
        r = site_calibrate(argc, argv, reply, &recognised);
        if (!recognised) return 0;
    }
    r |= cli.last_result;
    *reply_flag = 1;
    log_printf("[CALMGR CLI]%s %s", r == 0 ? "[OK]" : "[NG]", reply);
    return r;
}

// Reads one line of a script (CR, LF or any run of them ends it). 1 a line, 0 the end of the
// file, -1 a line longer than the limit (skipped to its end).
extern "C" int calib_script_read_line(ff_file *f, char *line)
{
    int n = 0;
    bool too_long = false;
    UB c = 0;
    for (;;) {
        if (ff_fread(&c, 1, 1, f) != 1) {
            line[n] = '\0';
            if (too_long) return -1;
            return n > 0 ? 1 : 0;
        }
        if (c == '\r' || c == '\n') break;
        if (n < CAL_SCRIPT_LINE)
            line[n++] = char(c);
        else
            too_long = true;
    }
    line[n] = '\0';
    while (ff_fread(&c, 1, 1, f) == 1) {
        if (c != '\r' && c != '\n') {
            ff_fseek(f, -1, 1);
            break;
        }
    }
    return too_long ? -1 : 1;
}

namespace {

void script_done(void)
{
    dly_tsk(1000);
    app_sys_snd_msg(HMSG_CALIB_SCRIPT_DONE, 0, 0);
}

int run_files(ff_file *in, ff_file *out)
{
    char line[CAL_SCRIPT_LINE + 1];
    char reply[CAL_REPLY_LEN];
    for (;;) {
        const int got = calib_script_read_line(in, line);
        if (got == 0) break;
        int flag = 0, r;
        if (got < 0) {
            reply_f(reply, "[NG]Line longer than %d characters", CAL_SCRIPT_LINE);
            log_printf("[CALMGR CLI]%s %s", "[NG]", reply);
            flag = 1, r = -1;
        } else {
            r = calib_mgr_cli(line, reply, &flag);
        }
        if (flag) {
            const size_t n = strlen(reply);
            ff_fwrite(reply, 1, n, out);
            ff_fwrite("\n", 1, 1, out);
            calib_gui_show_msg(reply, r == 0 ? 1 : 2);
        }
        if (r < 0) break;
    }
    ff_fclose(in);
    ff_fclose(out);
    return 0;
}

int create_task(void)
{
    const T_CFLG cf = {TA_WMUL | TA_CLR, 0};
    const ER_ID flag = acre_flg(&cf);
    if (flag <= 0) return -1;
    void *stack = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&stack, &raw, CAL_TASK_STACK, 4, 1) != 0) {
        del_flg(flag);
        return -1;
    }
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(calib_task), CAL_TASK_PRIORITY, CAL_TASK_STACK, stack};
    const ER_ID tsk = acre_tsk(&ct);
    if (tsk <= 0) {
        rel_mpl_align_buf_heap(raw, 1);
        del_flg(flag);
        return -1;
    }
    cli.flag_id = flag;
    cli.stack = stack, cli.stack_raw = raw;
    cli.task_id = tsk;
    task_name_set(tsk, "calib task");
    return 0;
}

}  // namespace

extern "C" int calib_run_script(const char *path)
{
    char in_path[CAL_SCRIPT_LINE + 1], out_path[CAL_SCRIPT_LINE + 8];
    snprintf(in_path, sizeof in_path, "%s", path);
    calib_spec_bind_drive(in_path);
    ff_file *in = ff_fopen(in_path, "r");
    if (!in) {
        log_printf("File: open error.Enter whole path!!");
        script_done();
        return -1;
    }
    snprintf(out_path, sizeof out_path, "%s.log", in_path);
    ff_file *out = ff_fopen(out_path, "w");
    if (!out) {
        ff_fclose(in);
        return -1;
    }
    run_files(in, out);
    script_done();
    return 0;
}

extern "C" void calib_task(INT)
{
    if (cli.mode == 1) {
        calib_run_script(cli.script_path);
    } else {
        char in_path[32], out_path[32];
        snprintf(in_path, sizeof in_path, "%s", default_script);
        snprintf(out_path, sizeof out_path, "%s", default_output);
        calib_spec_bind_drive(in_path);
        calib_spec_bind_drive(out_path);
        ff_file *in = ff_fopen(in_path, "r");
        ff_file *out = in ? ff_fopen(out_path, "w") : nullptr;
        if (in && out) {
            run_files(in, out);
            script_done();
        } else if (in) {
            ff_fclose(in);
        }
    }
    ext_tsk();
}

extern "C" ID calib_task_id(void) { return cli.task_id; }

extern "C" int calib_task_start(const char *path)
{
    cli.mode = 1;
    snprintf(cli.script_path, sizeof cli.script_path, "%s", path ? path : "");
    return create_task() < 0 ? -1 : 0;
}

extern "C" int calib_task_del(void)
{
    if (cli.task_id > 0) {
        ter_tsk(cli.task_id);
        del_tsk(cli.task_id);
        cli.task_id = 0;
    }
    if (cli.flag_id > 0) del_flg(cli.flag_id), cli.flag_id = 0;
    if (cli.stack_raw) rel_mpl_align_buf_heap(cli.stack_raw, 1), cli.stack_raw = cli.stack = nullptr;
    return 0;
}

extern "C" int calib_script_detect(char drive)
{
    char path[16];
    snprintf(path, sizeof path, "%c:\\cal.txt", drive);
    ff_stat st{};
    const int r = ff_fstat(path, &st);
    if (r == 0 && st.size > 0) {
        log_printf("[RiviZoz - Tuner] Calibraion command script found");
        countdown = CAL_COUNTDOWN;
        app_timer_register(1, calib_sd_if_timer_handler);
    }
    return r;
}

extern "C" void calib_sd_if_timer_handler(int event)
{
    if (event == APP_TIMER_REMOVED) return;
    countdown--;
    if (countdown != 0) {
        char text[40];
        snprintf(text, sizeof text, "calibration go after %d sec", countdown);
        calib_gui_show_msg(text, 0);
        log_printf("calib_sd_if_timer_handler: %d", countdown);
        return;
    }
    countdown = CAL_COUNTDOWN;
    app_timer_unregister(1, calib_sd_if_timer_handler);
    cli.mode = 0;
    log_printf("Calibration is beginning......");
    create_task();
}

extern "C" int calib_gui_register(const calib_gui_obj *obj)
{
    if (!obj) return -1;
    gui = *obj;
    cli.gui_registered = 1;
    return 0;
}

extern "C" const calib_gui_obj *calib_gui_get(void) { return gui.text ? &gui : nullptr; }

extern "C" void calib_gui_show_msg(const char *text, int state)
{
    constexpr UW channel = 3;   // the GUI's channel mask of both displays
    if (gui.text == 0) {
        log_printf("[Calib] GUI object is not registered");
        return;
    }
    app_gui_obj_hide_all(channel, 0);
    app_gui_obj_show(channel, gui.background);
    UH wide[CAL_REPLY_LEN];
    UW n = 0;
    for (; text[n] && n < CAL_REPLY_LEN - 1; n++) wide[n] = UB(text[n]);
    wide[n] = 0;
    app_gui_update_string(app_pref ? app_pref[PREF_LANGUAGE] : 0, gui.string_id, wide);
    app_gui_obj_set_string(channel, gui.text, gui.string_id);
    const UW fg = state >= 0 && state <= 2 ? gui.color[state] : gui.common_color;
    app_gui_obj_set_string_color(channel, gui.text, fg, gui.common_color);
    app_gui_obj_show(channel, gui.text);
    app_gui_flush(channel, 0);
}

// --- the calibration test application --------------------------------------------------------

calib_test_capture_rec calib_test_capture;

namespace {
struct test_app_state {
    int done, target, count;
    bool preview, rename;
} tapp;

void count_capture(void)
{
    tapp.done++;
    if (tapp.done == tapp.target) {
        log_printf("app_test_calib: %d captures done", tapp.done);
        calib_capture_dump_exit();
        // The run is over: the application it was started from gets its messages again (else
        // the next raw-capture request would land here and be ignored).
        if (app_test_calib.parent != app_test_calib.id) app_util_switch_app(app_test_calib.parent);
    } else if (calib_test_capture.type == 7) {
        calib_capture_dump_start(7, nullptr);
    }
}

UW pipe_type(void)
{
    app_pipe_setup_rec s{};
    return app_pipe_get_setup(&s) == 0 ? s.rec_type : 0;
}

int test_start(void)
{
    tapp = {};
    tapp.target = 1;
    app_test_calib.gflags |= APP_GF_INIT | APP_GF_ON | APP_GF_READY;
    if (calib_test_capture.type == 7) {
        tapp.count = atoi(calib_test_capture.arg[0]);
        tapp.target = tapp.count > 4 ? 1 : atoi(calib_test_capture.arg[1]);
        calib_capture_dump_start(7, nullptr);
    } else if (calib_test_capture.type == 9) {
        calib_tuner_raw_start(6, calib_test_capture.arg[0]);
    }
    return 0;
}
int test_stop(void) { return 0; }

int test_message(UW msg, UW, UW)
{
    static constexpr struct {
        UW msg;
        const char *name;
    } names[] = {
        {HMSG_NEW_MW_STATE_PREVIEW, "HMSG_NEW_MW_STATE_PREVIEW"}, {HMSG_PHOTO_BGPROC_COMPLETE, "HMSG_PHOTO_BGPROC_COMPLETE"},
        {HMSG_RECORDER_MUXER_IDLE, "HMSG_RECORDER_MUXER_IDLE"},   {HMSG_PHOTO_JPEG_DATA_READY, "HMSG_PHOTO_JPEG_DATA_READY"},
        {HMSG_NEW_MW_STATE_FLOCK, "HMSG_NEW_MW_STATE_FLOCK"},     {HMSG_PHOTO_EXPOSURE_START, "HMSG_PHOTO_EXPOSURE_START"},
    };
    for (const auto &n : names)
        if (n.msg == msg) log_printf("app_test_calib Rcv: %s", n.name);
    switch (msg) {
    case HMSG_NEW_MW_STATE_PREVIEW:
        tapp.preview = true;
        if (pipe_type() != 0x20) count_capture();
        break;
    case HMSG_PHOTO_BGPROC_COMPLETE:
        if (pipe_type() == 0x20) count_capture();
        break;
    case HMSG_RECORDER_MUXER_IDLE:
        if (calib_test_capture.flag_word == 1 && calib_test_capture.kind <= 4) {
            tapp.rename = true;
            _calib_receive_rename_queue();
        }
        break;
    case HMSG_PHOTO_JPEG_DATA_READY: _calib_send_rename_queue(); break;
    default: break;
    }
    if (tapp.rename && tapp.preview) {
        tapp.rename = tapp.preview = false;
        UB on[8] = {1, 1, 1, 1};
        VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, u(on), 0);
    }
    return 0;
}
}  // namespace

app_descriptor app_test_calib = {
    .id = 0, .tier = 2, .parent = 0, .previous = 0, .child = 0, .gflags = 0, .flags = 0,
    .start = test_start, .stop = test_stop, .on_message = test_message,
};
