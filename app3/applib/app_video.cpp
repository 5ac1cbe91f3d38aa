// The video library's records and accessors: the video settings, the video flags, the secondary
// stream record, the tuning settings, the stream-settings table and the encode options.
#include <string.h>

#include <core/print.h>

#include "app3/app_sensor.h"
#include "app3/app_video.h"

// Holds the video library's shared state and the C functions that read and change it. The simple
// setters just store a value and return 0; nothing goes to the recorder until the set-up functions
// read these records. The stream table is reached by index, and its accessors first ask index_ok,
// answering -1 or a null pointer for an index outside the table. The settings, flags and table are
// plain globals that the set-up and budget code also use directly, so a change made here is seen
// by the next set-up step.
app_video_settings_rec app_video_settings;
app_video_flags_rec app_video_flags;
app_video_sec_cfg_rec app_video_sec_cfg;
video_tuning_setting_rec video_tuning_setting;

namespace {

// Rows 0 to 2 are the primary stream's choices and rows 3 to 6 the secondary's, because
// app_video_choose_gop returns these positions. Moving a row changes which GOP a recording gets.
// The table is constant so that a reset has something to copy back.
constexpr app_video_stream_setting_rec stream_setting_init[APP_VIDEO_STREAM_SETTINGS] = {
    {6, {0, 0}, 0, 1, 3, 15, 15, 0},    {6, {0, 0}, 0, 1, 1, 8, 8, 0},    {0x12, {0, 0}, 1, 1, 1, 8, 8, 0},
    {0x1b, {0, 0}, 0, 1, 3, 15, 15, 0}, {0x1b, {0, 0}, 0, 1, 1, 8, 8, 0}, {0x1b, {0, 0}, 1, 1, 1, 8, 8, 0},
    {0x1b, {0, 0}, 1, 1, 1, 8, 8, 0},
};

// The -1 stands for a GPS track not yet registered; app_video_set_gps_ext_track registers one
// while the number is negative. The last member is the callback that app_video_setup_piv hands to
// the recorder.
app_video_enc_opts_rec enc_opts = {0xff, 0, 160, 120, 0, -1, app_video_piv_decide};

// A stream index the table has; otherwise the two messages and false.
bool index_ok(int idx, const char *op)
{
    // Both ends are tested, so after a true answer the caller may index the table at once.
    if (idx >= 0 && idx < APP_VIDEO_STREAM_SETTINGS)
        return true;
    // op is the accessor's own name, so the log shows which call brought the bad index.
    log_printf("%s: Invalid stream idx!(%d/%d)", op, idx, APP_VIDEO_STREAM_SETTINGS);
    log_printf("%s: app_video_get_stream_setting Fail!!", op);
    return false;
}

}  // namespace

// The live table starts as a copy of the constant rows. Setters and app_video_setup_streams write
// into it, and their values stay until the next write or a reset.
app_video_stream_setting_rec app_video_stream_setting[APP_VIDEO_STREAM_SETTINGS] = {
    stream_setting_init[0], stream_setting_init[1], stream_setting_init[2], stream_setting_init[3],
    stream_setting_init[4], stream_setting_init[5], stream_setting_init[6],
};

extern "C" void app_video_stream_settings_reset(void)
{
    // One copy restores the whole table, which also drops the short GOPs that
    // app_video_setup_streams may have left in rows 0 and 3.
    memcpy(app_video_stream_setting, stream_setting_init, sizeof stream_setting_init);
}

// Makes a setter and a getter from one member name: enc_mode gives app_video_set_enc_mode and
// app_video_get_enc_mode. The name must be a member of app_video_settings, and the type given here
// is what callers see.
#define APP_VIDEO_FIELD(name, type)                                              \
    extern "C" int app_video_set_##name(type v)                                  \
    {                                                                            \
        app_video_settings.name = v;                                             \
        return 0;                                                                \
    }                                                                            \
    extern "C" type app_video_get_##name(void) { return app_video_settings.name; }

// Zero is a meaningful value for several of these. A zero bitrate makes app_video_setup_bitrates
// use the sensor's rate entry, and a zero piv_tile or piv_threshold makes app_video_piv_decide use
// the sensor's PIV configuration.
APP_VIDEO_FIELD(enc_mode, UB)
APP_VIDEO_FIELD(sec_res, UB)
APP_VIDEO_FIELD(record_res, UB)
APP_VIDEO_FIELD(option3, UB)
APP_VIDEO_FIELD(bitrate_sel, UB)
APP_VIDEO_FIELD(option5, UB)
APP_VIDEO_FIELD(time_lapse, UB)
APP_VIDEO_FIELD(sec_stream_mode, UB)
APP_VIDEO_FIELD(split_sel, UB)
APP_VIDEO_FIELD(resume_rec, UB)
APP_VIDEO_FIELD(res_limit, UB)
APP_VIDEO_FIELD(piv_mode, UH)
APP_VIDEO_FIELD(piv_tile, UH)
APP_VIDEO_FIELD(piv_threshold, UH)
APP_VIDEO_FIELD(option18, UB)
APP_VIDEO_FIELD(emergency_type, UB)
APP_VIDEO_FIELD(bitrate, UW)
APP_VIDEO_FIELD(ext_ptr, UW)
#undef APP_VIDEO_FIELD


extern "C" int app_video_set_max_min_bitrate(UW max, UW min)
{
    // The maximum comes first. A zero in either limit leaves app_video_setup_bitrates to work that
    // limit out.
    app_video_settings.max_bitrate = max;
    app_video_settings.min_bitrate = min;
    return 0;
}
// Written by app_video_budget_buffers: the size of the first video ring, or 0 when the mode has no
// video rings.
extern "C" UW app_video_get_buf_reserve(void) { return app_video_settings.buf_reserve; }
// Copies the whole record, so later setter calls do not show in the caller's copy. A null pointer
// gives -1.
extern "C" int app_video_get_settings(app_video_settings_rec *out)
{
    if (!out)
        return -1;
    *out = app_video_settings;
    return 0;
}
extern "C" UW app_video_get_sec_bitrate(void) { return APP_VIDEO_SEC_BITRATE; }
extern "C" int app_video_set_piv_image_off(UB v)
{
    // Nonzero keeps app_video_choose_thm_kind from choosing the image thumbnail, kind 1.
    app_video_flags.piv_image_off = v;
    return 0;
}
extern "C" int app_video_set_sec_exception(UB v)
{
    // Nonzero cancels the effect of sec_stream_mode in the GOP choice, in the time-lapse test and,
    // for ids below 0x2e, in the bit-stream mode.
    app_video_flags.sec_exception = v;
    return 0;
}
extern "C" int app_video_set_sec_sensor_mode(UB v)
{
    // A nonzero mode is used as it stands by app_video_setup_streams; zero lets the sensor code
    // choose from the resolution.
    app_video_sec_cfg.sensor_mode = v;
    return 0;
}
extern "C" UB app_video_get_sec_sensor_mode(void) { return app_video_sec_cfg.sensor_mode; }
// Set or cleared by app_video_setup_streams, so it describes the last stream set-up.
extern "C" UW app_video_get_special_gop(void) { return app_video_flags.special_gop; }
extern "C" UB app_video_get_mjpeg_flag(void) { return app_video_flags.mjpeg_time_lapse; }

// Tuning settings.
extern "C" int app_video_tuning_reset(int)
{
    // Zeroing tuning_mode also returns app_video_setup_bitrates to the sensor's rate table. The
    // argument is not used.
    memset(&video_tuning_setting, 0, sizeof video_tuning_setting);
    return 0;
}
extern "C" int app_video_tuning_set_mode(UB v) { video_tuning_setting.tuning_mode = v; return 0; }
extern "C" int app_video_tuning_set_point(UB v) { video_tuning_setting.point = v; return 0; }
extern "C" int app_video_tuning_set_target(float v) { video_tuning_setting.target_rate = v; return 0; }
extern "C" int app_video_tuning_set_low(UB v) { video_tuning_setting.low_point = v; return 0; }
extern "C" int app_video_tuning_set_high(UB v) { video_tuning_setting.high_point = v; return 0; }
extern "C" int app_video_tuning_set_tolerance(float v) { video_tuning_setting.tolerance = v; return 0; }
extern "C" int app_video_tuning_set_state(int which, UB value)
{
    // One byte holds two 4-bit states: which 0 replaces the low half, anything else the high half.
    // From 0x35, a value of 7 gives 0x37 for the low half and 0x75 for the high one.
    UB &s = video_tuning_setting.search_state;
    if (which == 0)
        s = static_cast<UB>((s & 0xf0) | (value & 0x0f));
    else
        s = static_cast<UB>((s & 0x0f) | (value << 4));
    return 0;
}
extern "C" int app_video_tuning_set_result(UB v) { video_tuning_setting.last_result = v; return 0; }
extern "C" int app_video_tuning_set_compute_avg(UB v)
{
    video_tuning_setting.compute_avg = v;
    log_printf("video_tuning_setting.compute_avg = %d", v);
    return 0;
}
extern "C" UB app_video_tuning_get_mode(void) { return video_tuning_setting.tuning_mode; }
extern "C" UB app_video_tuning_get_result(void) { return video_tuning_setting.last_result; }
extern "C" UB app_video_tuning_get_low(void) { return video_tuning_setting.low_point; }
extern "C" UB app_video_tuning_get_high(void) { return video_tuning_setting.high_point; }
extern "C" UB app_video_tuning_get_compute_avg(void) { return video_tuning_setting.compute_avg; }
extern "C" int app_video_tuning_get(video_tuning_setting_rec *out)
{
    if (!out)
        return -1;
    *out = video_tuning_setting;
    return 0;
}

// The stream-settings table.
extern "C" int app_video_set_stream_setting_res(int idx, UB res)
{
    if (!index_ok(idx, "app_video_set_stream_setting_res"))
        return -1;
    app_video_stream_setting[idx].res = res;
    return 0;
}
extern "C" int app_video_get_stream_setting_res(int idx)
{
    // The byte is widened to int, so a stored 0 to 255 cannot be mistaken for the -1 of a bad
    // index.
    return index_ok(idx, "app_video_get_stream_setting_res") ? app_video_stream_setting[idx].res : -1;
}
extern "C" int app_video_set_stream_setting_gop(int idx, UW mode, UW m, UW n, UW idr)
{
    if (!index_ok(idx, "app_video_set_stream_setting_gop"))
        return -1;
    // Changes the table only; the recorder gets the values when a set-up step passes the row to
    // app_video_set_gop.
    app_video_stream_setting_rec &s = app_video_stream_setting[idx];
    s.gop_mode = mode;
    s.m = m;
    s.n = n;
    s.idr = idr;
    return 0;
}
extern "C" const UW *app_video_get_stream_setting_gop(int idx)
{
    // Points into the live table, not at a copy, so later writes to the row show through it.
    return index_ok(idx, "app_video_get_stream_setting_gop") ? &app_video_stream_setting[idx].gop_mode : nullptr;
}
extern "C" int app_video_set_stream_setting_split_mode(int idx, UW v)
{
    if (!index_ok(idx, "app_video_set_stream_setting_split_mode"))
        return -1;
    app_video_stream_setting[idx].split_mode = v;
    return 0;
}
extern "C" int app_video_get_stream_setting_split_mode(int idx)
{
    return index_ok(idx, "app_video_get_stream_setting_split_mode")
               ? static_cast<int>(app_video_stream_setting[idx].split_mode)
               : -1;
}
extern "C" int app_video_set_stream_setting_record_mode(int idx, UB v)
{
    if (!index_ok(idx, "app_video_set_stream_setting_record_mode"))
        return -1;
    app_video_stream_setting[idx].record_mode = v;
    return 0;
}
extern "C" int app_video_get_stream_setting_record_mode(int idx)
{
    return index_ok(idx, "app_video_get_stream_setting_record_mode") ? app_video_stream_setting[idx].record_mode : -1;
}

extern "C" int app_video_load_stream_gop(int idx, int table_idx)
{
    // A missing sensor entry leaves the row as it was. A bad idx is caught afterwards by the
    // setter, which also gives -1.
    const app_enc_gop_entry *g = app_sensor_enc_gop(table_idx);
    if (!g)
        return -1;
    return app_video_set_stream_setting_gop(idx, g->mode, g->m, g->n, g->idr);
}

// Callers write through this pointer: the chosen bit-stream mode and the GPS track number are kept
// in the one record.
extern "C" app_video_enc_opts_rec *app_video_enc_opts(void) { return &enc_opts; }
