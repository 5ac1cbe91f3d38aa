// The record library's settings and state, its start-up, the exec commands, the single commands
// of the video set-up, the record-resolution check and the simple-GOP decision.
#include <stddef.h>
#include <string.h>

#include <core/print.h>
#include <mwsys/syscmd.h>
#include <mwsys/syscmd_codes.h>

#include "app3/app_lib_ext.h"
#include "app3/app_rec.h"
#include "app3/app_rec_codes.h"
#include "app3/app_video.h"
#include "app3/applib.h"

// Holds the record library's shared settings, state and event records and decides what is sent to
// the recorder. app_rec_lib_defaults has to run before app_rec_lib_start and the setters, because
// it zeroes what they store. Exec requests are matched against the pipe now set up, by exec_on or
// by the viewfinder function itself, and then sent by app_rec_exec_cmd, which adds the option
// bits. The resolution check and the simple-GOP decision gather the same facts with facts_of and
// judge them with heavy, so a change to either helper alters both results.
app_rec_state_rec app_rec_state;
app_rec_settings_rec app_rec_settings;
app_rec_event_state_rec app_rec_event_state;

namespace {

app_mem_cfg mem_cfg;
constexpr UW CAP_HD = 0x28;


}  // namespace

// The caller gets the live buffer, not a copy; app_rec_update_hd_flag refills the same buffer from
// the system each time it runs.
extern "C" app_mem_cfg *app_rec_mem_cfg(void) { return &mem_cfg; }

extern "C" int app_rec_lib_defaults(void)
{
    memset(&app_rec_state, 0, sizeof app_rec_state);
    memset(&app_rec_settings, 0, sizeof app_rec_settings);
    memset(&app_rec_event_state, 0, sizeof app_rec_event_state);
    // The muxer ids are the fields that do not start at zero, so they have to be set after the
    // memset.
    app_rec_event_state.pri_muxer_id = 1;
    app_rec_event_state.sec_muxer_id = 2;
    return 0;
}

// The start-up's settings: the pre-record type and delay and the muxer size word the core chose
// from the command line, the still container, and the audio bit rate.
extern "C" int app_rec_lib_start(int still_container)
{
    // The type is cut to one byte here, while the delay and the size word keep their full width.
    app_rec_state.precmux_type = static_cast<UB>(app_rec_prerec_type);
    app_rec_state.delayed_mux_ms = app_rec_prerec_len;
    app_rec_state.mux_size_word = app_rec_muxer_option;
    app_rec_settings.still_container = static_cast<UW>(still_container);
    app_rec_settings.audio_bitrate = 128000;
    return 0;
}

// Settings accessors.
extern "C" int app_rec_set_formats(UW mux_format, UW audio_format)
{
    app_rec_settings.mux_format = mux_format;
    app_rec_settings.audio_format = audio_format;
    return 0;
}
extern "C" int app_rec_set_still_container(UW v) { app_rec_settings.still_container = v; return 0; }
extern "C" int app_rec_set_sound_mux(UB on) { app_rec_settings.sound_mux_on = on; return 0; }
extern "C" int app_rec_set_event_flag(UB v) { app_rec_settings.event_flag = v; return 0; }
extern "C" UB app_rec_get_event_flag(void) { return app_rec_settings.event_flag; }
// Gives the caller a snapshot: later setter calls do not show in it, and changing it does not
// change the library. A null pointer returns -1.
extern "C" int app_rec_get_settings(app_rec_settings_rec *out)
{
    if (!out)
        return -1;
    *out = app_rec_settings;
    return 0;
}
extern "C" int app_rec_set_audio_rate(UW hz) { app_rec_settings.audio_rate = hz; return 0; }
extern "C" UW app_rec_get_audio_rate(void) { return app_rec_settings.audio_rate; }
extern "C" int app_rec_set_audio_word(UW n) { app_rec_settings.audio_word = n; return 0; }
extern "C" UW app_rec_get_audio_word(void) { return app_rec_settings.audio_word; }
extern "C" int app_rec_set_audio_bitrate(UW bps) { app_rec_settings.audio_bitrate = bps; return 0; }
extern "C" UW app_rec_get_audio_bitrate(void) { return app_rec_settings.audio_bitrate; }
extern "C" int app_rec_set_dual_stream_flag(UB v) { app_rec_settings.dual_stream_flag = v; return 0; }
extern "C" UB app_rec_get_dual_stream_flag(void) { return app_rec_settings.dual_stream_flag; }
extern "C" int app_rec_set_precmux_type(UB t) { app_rec_state.precmux_type = t; return 0; }
extern "C" int app_rec_set_mux_size_word(UW n) { app_rec_state.mux_size_word = n; return 0; }
// The values 1, 2 and 3 are stored as 0.
extern "C" int app_rec_set_special_mode(UB v)
{
    // For example 2 is stored as 0 and 4 stays 4. The value matters to heavy(), which treats
    // emergency type 1 differently when the mode is 4.
    app_rec_state.rec_special_mode = (v >= 1 && v <= 3) ? 0 : v;
    return 0;
}
extern "C" UB app_rec_get_special_mode(void) { return app_rec_state.rec_special_mode; }
extern "C" int app_rec_set_stream_mode(UB v) { app_rec_state.stream_mode = v; return 0; }
extern "C" UB app_rec_get_stream_mode(void) { return app_rec_state.stream_mode; }
extern "C" int app_rec_set_res_check_off(UB v) { app_rec_state.res_check_off = v; return 0; }
extern "C" UB app_rec_get_res_check_off(void) { return app_rec_state.res_check_off; }
extern "C" int app_rec_set_keep_event_state(UW v) { app_rec_state.keep_event_state = v; return 0; }
extern "C" int app_rec_set_event_state(UW pri, UW sec)
{
    app_rec_event_state.pri_event = pri;
    app_rec_event_state.sec_event = sec;
    return 0;
}
extern "C" UB app_rec_get_vin_mode(void) { return app_rec_event_state.vin_mode; }
extern "C" int app_rec_is_normal_file_open(void)
{
    // Encode mode 1 with video-input mode 2 needs two open clips, any other combination one. The
    // comparison is exact, so two clips outside that combination give 0.
    const UW want = app_video_get_enc_mode() == 1 && app_get_vin_mode() == 2 ? 2u : 1u;
    return app_rec_state.clip_count == want ? 1 : 0;
}

// --- exec commands ------------------------------------------------------------------------------

namespace {

// Option bits of the exec commands.
struct opt_bit {
    UW flag, option;
};
// Maps the caller's flag bits to the recorder's option bits. Flags 0x80080000, for example, add
// REC_OPT_WAIT and REC_OPT_FAIL_ONLY; a flag bit not listed here is ignored.
constexpr opt_bit exec_options[] = {
    {1u << 31, REC_OPT_WAIT}, {1u << 16, 0x20000u}, {1u << 17, REC_OPT_PREFLASH},
    {1u << 19, REC_OPT_FAIL_ONLY}, {1u << 20, REC_OPT_FAST},
};

// Sends an exec command to the pipe now set up when it is one of `allowed` (0: any).
int exec_on(UW cmd, UW flags, UW allowed)
{
    // A negative handle means that no pipe is set up, and nothing is sent.
    const int cur = app_rec_pipe(APP_PIPE_REC_CURRENT);
    if (cur < 0)
        return -1;
    if (allowed) {
        bool ok = false;
        // Each permitted bit is turned into its handle and compared with the current one. As cur
        // is not negative here, the negative handle of an absent pipe cannot match. The loop ends
        // at APP_PIPE_REC_AV2, so a pipe bit above it would not be tested.
        for (UW bit = 1; bit <= APP_PIPE_REC_AV2; bit <<= 1)
            if ((allowed & bit) && app_rec_pipe(bit) == cur)
                ok = true;
        if (!ok)
            return -1;
    }
    return app_rec_exec_cmd(cmd, flags);
}

}  // namespace

extern "C" int app_rec_exec_cmd(UW cmd, UW flags)
{
    // The exec codes are treated as one unbroken range with both ends included; a code outside it
    // is refused before the recorder is called.
    if (cmd < REC_CMD_EXEC_IDLE || cmd > REC_CMD_EXEC_PRERECORD)
        return -1;
    const int cur = app_rec_pipe(APP_PIPE_REC_CURRENT);
    if (cur < 0)
        return -1;
    // The options are merged into the command word itself; the separate argument of an exec
    // command stays 0.
    UW code = cmd;
    for (const opt_bit &o : exec_options)
        if (flags & o.flag)
            code |= o.option;
    return app_rec_cmd(code, static_cast<UW>(cur), 0);
}

extern "C" int app_rec_exec_pccam_idle(UW f) { return exec_on(REC_CMD_EXEC_IDLE, f, APP_PIPE_REC_PCCAM); }
extern "C" int app_rec_exec_voice_idle(UW f) { return exec_on(REC_CMD_EXEC_IDLE, f, APP_PIPE_REC_VOICE); }
// A mask of 0 skips the pipe comparison, so preview is accepted on whichever pipe is current.
extern "C" int app_rec_exec_preview(UW f) { return exec_on(REC_CMD_EXEC_PREVIEW, f, 0); }
extern "C" int app_rec_exec_record(UW f) { return exec_on(REC_CMD_EXEC_MRECORD, f, APP_PIPE_REC_AV); }
extern "C" int app_rec_exec_focus(UW f)
{
    return exec_on(REC_CMD_EXEC_FFOCUS, f, APP_PIPE_REC_AV | APP_PIPE_REC_PHOTO | APP_PIPE_REC_AV2);
}
extern "C" int app_rec_exec_capture(UW f)
{
    log_printf("[RiviZoz - Record] <app_rec_exec_capture> start");
    const int r = exec_on(REC_CMD_EXEC_CAPTURE, f, APP_PIPE_REC_AV | APP_PIPE_REC_PHOTO | APP_PIPE_REC_AV2 | APP_PIPE_REC_PBCAP);
    log_printf("[RiviZoz - Record] <app_rec_exec_capture> end");
    return r;
}
extern "C" int app_rec_exec_pccam_mjpeg(UW f) { return exec_on(REC_CMD_EXEC_MJPEG, f, APP_PIPE_REC_PCCAM); }
extern "C" int app_rec_exec_voice_record(UW f) { return exec_on(REC_CMD_EXEC_VORECORD, f, APP_PIPE_REC_VOICE); }
extern "C" int app_rec_exec_prerecord(UW f) { return exec_on(REC_CMD_EXEC_PRERECORD, f, APP_PIPE_REC_AV); }

// Starts the live view on the AV pipe, and returns -1 when another pipe or none is current. Stream
// mode 3 sends the record command; other modes set the MJPEG quality, frame size and rate first
// and then send the MJPEG command.
extern "C" int app_rec_exec_viewfinder(UW f)
{
    log_printf("[RiviZoz - Record] <app_rec_exec_viewfinder> start");
    const int cur = app_rec_pipe(APP_PIPE_REC_CURRENT);
    if (cur < 0 || app_rec_pipe(APP_PIPE_REC_AV) != cur)
        return -1;
    if (app_rec_state.stream_mode == 3)
        return app_rec_exec_cmd(REC_CMD_EXEC_MRECORD, f);
    const app_video_mode_info *m = app_sensor_get_video_mode_info(app_video_get_record_res());
    UW w = m ? m->width : 0;
    // Encode mode 2 with video-input mode 2 doubles the stream width; facts_of applies the same
    // rule, and the two have to stay in step.
    if (app_video_get_enc_mode() == 2 && app_get_vin_mode() == 2)
        w *= 2;
    app_rec_cmd(APP_RCMD_MJPEG_QUALITY, 0, 50);
    // The size is one eighth of the pixel count: 1920 x 1080 gives 259200, and 518400 when the
    // width was doubled. With no mode information 0 is sent.
    app_rec_cmd(APP_RCMD_MJPEG_FRAME, 0, m ? w * m->height / 8u : 0);
    app_rec_cmd(APP_RCMD_MJPEG_RATE, 0, 30);
    // The exec comes last, so the three settings are with the recorder before the stream starts.
    // Their results are dropped, and the caller sees the result of the exec alone.
    return app_rec_exec_cmd(REC_CMD_EXEC_MJPEG, f);
}

// --- single commands ----------------------------------------------------------------------------

// The recorder reads the stream record as its video-input change request (recorder/rec_codes.h).
static_assert(sizeof(app_rec_stream_rec) == sizeof(rec_stream_record) &&
                  offsetof(app_rec_stream_rec, pass) == offsetof(rec_stream_record, channel) &&
                  offsetof(app_rec_stream_rec, width) == offsetof(rec_stream_record, width) &&
                  offsetof(app_rec_stream_rec, scan) == offsetof(rec_stream_record, scan) &&
                  offsetof(app_rec_stream_rec, fr_code) == offsetof(rec_stream_record, fr_code) &&
                  offsetof(app_rec_stream_rec, pass2) == offsetof(rec_stream_record, preview) &&
                  offsetof(app_rec_stream_rec, tick) == offsetof(rec_stream_record, tick) &&
                  offsetof(app_rec_stream_rec, time_scale) == offsetof(rec_stream_record, time_scale),
              "the stream record is the recorder's video-input change request");
extern "C" int app_rec_pipe_cmd_10a8(const app_rec_stream_rec *cfg)
{
    // The recorder writes the frame period back into the request: a copy of the caller's record.
    app_rec_stream_rec r = *cfg;
    // The address of the local copy is valid just for this call. The period written into it is
    // discarded, so the caller's record stays unchanged.
    return app_rec_to_pipe_ptr(APP_PIPE_REC_CURRENT, REC_CMD_VIN_CHANGE, &r);
}
extern "C" int app_rec_pipe_cmd_105e(const app_rec_window_rec *p) { return app_rec_to_pipe_ptr(APP_PIPE_REC_CURRENT, APP_RCMD_WINDOW, p); }
extern "C" int app_rec_pipe_cmd_10d5(const void *still) { return app_rec_to_pipe_ptr(APP_PIPE_REC_CURRENT, APP_RCMD_STILL_CAPTURE, still); }

extern "C" int app_rec_clear_naming_cb(void)
{
    // A failure on the photo pipe, including its absence, does not stop the AV pipe from being
    // handled; the result returned is that of the AV pipe.
    app_rec_to_pipe(APP_PIPE_REC_PHOTO, APP_RCMD_NAMING_CB, 0);
    return app_rec_to_pipe(APP_PIPE_REC_AV, APP_RCMD_NAMING_CB, 0);
}

// The calibration's raw captures: the photo and AV pipes' file-naming callbacks taken away.
extern "C" int app_rec_stop_pipes(void)
{
    // The pipes themselves are not stopped, and the result is ignored, so a missing pipe still
    // gives 0.
    app_rec_clear_naming_cb();
    return 0;
}

extern "C" int app_rec_set_vin_mode(UW mode)
{
    // Unless the sensor's mode flag is 1, the stored mode and the recorder are both left as they
    // were.
    if (app_sensor_get_mode_flag() != 1)
        return 0;
    // Modes 0, 1 and 2 become 2, 1 and 3; any other becomes 0. app_rec_get_vin_mode returns this
    // translated value, not the one passed in.
    const UB v = mode == 0 ? 2 : mode == 1 ? 1 : mode == 2 ? 3 : 0;
    app_rec_event_state.vin_mode = v;
    const UW rec[3] = {v, 0, 0};
    app_rec_cmd_ptr(REC_CMD_VIN_SUMMARY, 0, rec);
    return 0;
}

// The photo library's preview kind is not built: the stream record goes to the recorder.
extern "C" int app_rec_apply_still_size(const app_rec_stream_rec *rec)
{
    // The capture word and the colour range are set before the recorder gets the input change. The
    // results of these calls are not passed on, and rec must not be null.
    app_set_capture_word(rec->sensor_mode);
    app_lib_ext->img_cmd_1060(static_cast<UW>(app_lib_ext->video_colour_range()));
    app_rec_pipe_cmd_10a8(rec);
    return 0;
}

// --- checks -------------------------------------------------------------------------------------

extern "C" int app_rec_update_hd_flag(int res_id, UW code, UW sensor_w, UW sensor_area)
{
    // A sensor output of exactly 1920 does not count as wide; the mode flag 1 makes any width
    // count.
    const bool wide = sensor_w > 1920 || app_sensor_get_mode_flag() == 1;
    const bool hd = (res_id == 6 && app_sys_query_capacity(CAP_HD)) ||
                    (((code == 0x28 && sensor_area <= 0x3d0900u) || (code < 0x29 && code != 3)) && wide);
    // The flag goes into the configuration in force, which is written back whole.
    VQP_system_cmd(MW_SYS_RES_GET_CFG, static_cast<UW>(reinterpret_cast<uintptr_t>(&mem_cfg)), 0);
    // One field is changed in the copy just read. Without that read, the write-back would replace
    // the other fields with whatever the buffer held before.
    mem_cfg.hd_flag = hd ? 1 : 0;
    app_sys_apply_mem_cfg(&mem_cfg);
    return hd ? 1 : 0;
}

namespace {

// width, height and code describe the recorded stream, while sensor_w and sensor_area describe the
// sensor's output, which may be larger.
struct res_facts {
    const app_video_mode_info *m;
    UW width, height, code, sensor_w, sensor_area;
};

// Returns false when the record resolution has no mode information; the remaining fields are then
// not set and must not be read.
bool facts_of(UW mode_id, res_facts *f)
{
    f->m = app_sensor_get_video_mode_info(app_video_get_record_res());
    if (!f->m)
        return false;
    f->width = f->m->width;
    if (app_video_get_enc_mode() == 2 && app_get_vin_mode() == 2)
        f->width *= 2;
    f->height = f->m->height;
    f->code = f->m->fr_code;
    sensor_mode_rec s;
    app_sensor_mode_record(mode_id, &s);
    f->sensor_w = s.out_w;
    // The cast makes the product unsigned: 2304 x 1296 gives 2985984.
    f->sensor_area = static_cast<UW>(s.out_w) * s.out_h;
    return true;
}

// The cases the check refuses and the simple-GOP decision turns to mode 4.
bool heavy(const res_facts &f)
{
    const bool cap = app_sys_query_capacity(CAP_HD) != 0;
    // The width must be exactly 1920 or the height above 1080. So 2304 x 1296 is big by its
    // height, while 2560 x 1080 is not big.
    const bool big = f.width == 1920 || f.height > 1080;
    if (cap && big && f.code == 0xf)
        return true;
    if (big && (f.code == 0x2d || f.code == 0x30 || f.code == 0x32 || f.code == 3))
        return true;
    // This applies from a height of 480 whatever the width, so 1280 x 720 with code 0x78 is heavy
    // although it is not big.
    if (f.height > 479 && (f.code == 0x78 || f.code == 100))
        return true;
    const UB et = app_video_get_emergency_type();
    const UB sp = app_rec_state.rec_special_mode;
    // Types 0, 2 and 3 qualify whatever the special mode; type 1 does not qualify with special
    // mode 2 or 4, and a type above 3 never does.
    const bool type_ok = et == 0 || et == 2 || et == 3 || (et == 1 && sp != 2 && sp != 4);
    // With the capacity present, a sensor width of 2304, code 0x1e and type 0, the answer is true.
    // Without the capacity, this rule does not apply.
    return cap && f.sensor_w > 1920 && f.code < 0x29 && f.code != 3 && type_ok;
}

}  // namespace

extern "C" int app_rec_check_record_res(UW mode_id)
{
    // With the check off, any resolution is accepted and the memory configuration is not touched.
    if (app_rec_state.res_check_off == 1)
        return 0;
    res_facts f;
    if (!facts_of(mode_id, &f))
        return -1;
    if (heavy(f))
        return -1;
    // The check has a side effect: from here on the HD flag has been written to the system's
    // configuration, even if the HDR test below refuses. The refusals above leave the
    // configuration alone.
    if (!app_rec_update_hd_flag(app_video_get_record_res(), f.code, f.sensor_w, f.sensor_area))
        return -1;
    return app_get_hdr_flag() == 1 ? -1 : 0;
}

// Sends mode 4 or 0 to the recorder and records in the SGOP flag which one it was. Mode 4 is
// chosen for a heavy stream, for resolution 6 without the HD capacity, or for HDR flag 1. If no
// mode information is found, mode 0 is sent.
extern "C" int app_rec_apply_sgop(void)
{
    const app_vin_mode_req req{app_video_get_record_res(), 0, 0};
    const int mode_id = app_sensor_get_vin_mode(&req);
    res_facts f;
    UW mode = 0;
    // A failed lookup of the sensor mode falls back to mode 0 rather than passing a negative id as
    // a large unsigned number.
    if (facts_of(static_cast<UW>(mode_id < 0 ? 0 : mode_id), &f)) {
        if (heavy(f) || (app_video_get_record_res() == 6 && !app_sys_query_capacity(CAP_HD)) || app_get_hdr_flag() == 1)
            mode = 4;
        // This test has to follow the choice above, because it overrides mode 4 for interlaced
        // streams.
        if (f.m->scan == APP_SCAN_INTERLACED) {
            log_printf("interlace mode not yet support SGOP");
            mode = 0;
        }
    }
    // Turning the check off clears the flag but not the mode: the recorder still receives the
    // value worked out above. Otherwise the flag is bit 2 of the mode, so 4 gives 1 and 0 gives 0.
    if (app_rec_state.res_check_off == 1)
        app_set_sgop_flag(0);
    else
        app_set_sgop_flag((mode >> 2) & 1);
    return app_rec_cmd(APP_RCMD_SGOP, 0, mode);
}
