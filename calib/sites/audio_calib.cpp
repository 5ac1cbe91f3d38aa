// The AUDIO site's calibration: the microphone path measured by the audio input while a short
// video is recorded (normal mode with silence and range tables, or microphone mode against a
// reference level), the curve saved by the audio layer, the test clip deleted afterwards.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app3/app_dmf.h"
#include "app3/app_rec.h"
#include "app3/app_video.h"
#include "app3/applib.h"
#include "audio/calibre.h"
#include "calib/calib_audio.h"
#include "calib/calib_cli.h"
#include "calib/calib_codes.h"
#include "calib/calib_sites.h"
#include "calib/tcal.h"
#include "core/byteorder.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "storage/ff.h"

namespace {

constexpr UW AUDIO_VERSION = 0x20091005u;
constexpr UW DCF_VIDEO_ROOT = 2;
constexpr int STATUS_RUNNING = -1;
constexpr int STATUS_REREADS = 11;
constexpr int MAX_NORMAL_PARAM = 4;
constexpr UW MAX_MIC_PARAM = 1023;
constexpr int MAX_TABLE_VALUE = 30;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
void set_op(UB *status, int n, UW v) { wr_le32(status + CAL_ST_OPERATION + 4 * n, v); }

INT video_apps[2] = {-1, -1};
audio_cal_req req;

bool in_video_state()
{
    app_descriptor *d = nullptr;
    if (app_mgr_get_current(&d) != 0 || !d) return false;
    return d->id >= 0 && (d->id == video_apps[0] || d->id == video_apps[1]);
}

// A short video recorded while the audio input measures; the calibration's state once it is
// done or the reads are used up.
int record_and_measure()
{
    VQP_recorder_cmd(REC_AUDIO_CALIB, 0, addr(&req));
    app_video_setup_record_mode();
    app_rec_exec_record(0);
    dly_tsk(1000);
    int st = check_audio_calibre_status();
    for (int i = 0; i < STATUS_REREADS && st == STATUS_RUNNING; i++) {
        log_printf("AUDIO CALIBRATION RUNNING... ");
        dly_tsk(100);
        st = check_audio_calibre_status();
    }
    log_printf("audio_status = %d", st);
    app_rec_exec_preview(0);
    dly_tsk(1000);
    char name[CAL_SPEC_LINE] = "";
    if (app_dmf_get_cur_file(DCF_VIDEO_ROOT, name, sizeof name) > 0) app_dmf_del_file(DCF_VIDEO_ROOT, name);
    return st;
}

}  // namespace

extern "C" int calib_audio_set_video_apps(INT first, INT second)
{
    video_apps[0] = first, video_apps[1] = second;
    return 0;
}

// A file of other than exactly 1024 numbers is refused, too many as well as too few: a table
// that was cut short is no table.
extern "C" int calib_audio_read_table(UB *table, const char *path)
{
    char name[CAL_SPEC_LINE];
    calib_spec_card_path(name, path);
    ff_file *f = ff_fopen(name, "r");
    if (!f) {
        log_printf("OPEN FILE %s FAILED!", name);
        return -1;
    }
    char line[CAL_SCRIPT_LINE + 1];
    int count = 0, got;
    while ((got = calib_script_read_line(f, line)) != 0) {
        if (got < 0) continue;
        for (char *p = line;;) {
            while (*p == ' ' || *p == '\t') p++;
            if (!*p) break;
            char *end = nullptr;
            const long v = strtol(p, &end, 10);
            if (end == p) {   // not a number: it counts, so the total is wrong
                count = AUDIO_CAL_TABLE + 1;
                break;
            }
            if (count < int(AUDIO_CAL_TABLE)) table[count] = UB(v);
            count++;
            p = end;
        }
    }
    ff_fclose(f);
    if (count != int(AUDIO_CAL_TABLE)) {
        log_printf("number of token in file %s is error", name);
        return -1;
    }
    for (int i = 0; i < 10; i++) log_printf("index = %d , %d", i, table[i]);
    return 0;
}

extern "C" int calib_audio_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *)
{
    wr_le32(status + CAL_ST_VERSION, AUDIO_VERSION);
    auto fail = [&](const char *text) {
        if (text) {
            log_printf("%s", text);
            snprintf(reply, CAL_REPLY_LEN, "%s", text);
        }
        wr_le32(status + CAL_ST_STATUS, 0);
        for (int i = 0; i < CAL_OPERATIONS; i++) set_op(status, i, 0);
        return -1;
    };
    if (!in_video_state()) return fail("AUDIO CALIBRATION NOT IN VIDEO STATE");
    if (argc != 7) return fail("AUDIO calibration NG: calibration paramter number ERROR!");

    memset(&req, 0, sizeof req);
    req.enable = 1;
    req.mode = UW(atoi(argv[1]));
    req.param = UW(atoi(argv[2]));
    req.apply = 0;
    req.mic_param = UW(atoi(argv[6]));
    const int source = atoi(argv[3]);
    // A refusal: the last reason logged is the reply.
    const char *refused = nullptr;
    bool failed = false;
    auto refuse = [&](const char *why) {
        log_printf("%s", why);
        refused = why, failed = true;
    };
    bool tables = false;
    if (source == 0) {
        tables = calib_audio_read_table(req.silent, AUDIO_SILENT_TABLE_FILE) == 0 &&
                 calib_audio_read_table(req.range, AUDIO_RANGE_TABLE_FILE) == 0;
        failed = !tables;   // the reader said why
    } else if (source == 1) {
        const int silent = atoi(argv[4]), range = atoi(argv[5]);
        if (silent < 0 || silent > MAX_TABLE_VALUE || range < 0 || range > MAX_TABLE_VALUE) {
            refuse("AUDIO calibration NG: silent_thd or range out of range!");
        } else {
            memset(req.silent, silent, sizeof req.silent);
            memset(req.range, range, sizeof req.range);
            tables = true;
        }
    } else {
        refuse("AUDIO calibration NG: thd select param error!");
    }
    if (req.mode == CALIBRE_MODE_MIC && req.mic_param > MAX_MIC_PARAM)
        refuse("Paramter out of range 2!");
    else if (req.mode == CALIBRE_MODE_NORMAL && (req.param > UW(MAX_NORMAL_PARAM) || !tables))
        refuse("Paramter out of range 1!");
    if (failed) {
        snprintf(reply, CAL_REPLY_LEN, "%s", refused ? refused : "AUDIO CALIBRATION FAILED!!! ");
        return fail(nullptr);
    }

    log_printf("%s", req.mode == CALIBRE_MODE_MIC ? "START AUDIO MIC CALIBRATION !!!" : "START AUDIO NORMAL CALIBRATION !!!");
    const int st = record_and_measure();
    if (st != 0) {
        log_printf("AUDIO CALIBRATION FAILED!!! ");
        snprintf(reply, CAL_REPLY_LEN, "AUDIO CALIBRATION FAILED!!! ");
        return fail(nullptr);
    }
    save_audio_calibre_curve();
    log_printf("AUDIO CALIBRATION DONE!!! ");
    if (req.mode == CALIBRE_MODE_MIC) {
        const W *dbfs = get_audio_calibre_dBFS(), *thd = get_audio_calibre_THD_N();
        if (dbfs) log_printf("dBFS left = %d, right = %d", int(dbfs[0]), int(dbfs[1]));
        if (thd) log_printf("THD_N left = %d, right = %d", int(thd[0]), int(thd[1]));
    }
    snprintf(reply, CAL_REPLY_LEN, "AUDIO CALIBRATION DONE!!! ");
    wr_le32(status + CAL_ST_STATUS, CAL_STATUS_OK);
    set_op(status, 0, CAL_STATUS_OK);
    for (int i = 1; i < CAL_OPERATIONS; i++) set_op(status, i, 0);
    return 0;
}
