// The video library's set-up before recording: the GOP choice, the bit rates, the split rule, the
// bit-stream mode, the PIV window and still record, the thumbnail, time-lapse and the H.264 level,
// and the secondary stream's set-up on a sensor or resolution change.
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>
#include <system/cmdline.h>

#include "app3/app_lib_ext.h"
#include "app3/app_rec.h"
#include "app3/app_rec_codes.h"
#include "app3/app_video.h"
#include "app3/applib.h"

namespace {

// Turns the stored video settings into commands for the recorder. app_video_setup_streams fixes
// the sensor mode, both streams and the GOP; app_video_setup_record_mode sends the GOPs, rates,
// split rule, bit-stream mode, PIV, thumbnail, time-lapse and levels, and ends with the buffer
// budget. Both read the settings through vs and the current resolution through record_mode. The
// special_gop flag that the first one writes is read by the second one's GOP choice, so the
// streams have to be set up first for the choice to fit the current sensor mode.
constexpr int SYS_OPT_CAVLC = 1;     // system option bits
constexpr int SYS_OPT_PIV = 2;
constexpr int SYS_OPT_SPLIT = 4;
constexpr UW CAP_HD = 0x28;          // capacity query of the high-definition modes

// A reference, not a copy, so a setting changed between two steps is seen by the later one.
app_video_settings_rec &vs = app_video_settings;

// May be null, and callers that read the record test for that first.
const app_video_mode_info *record_mode() { return app_sensor_get_video_mode_info(vs.record_res); }

// The comparison is on the rate code. Ordinary modes have codes up to 60, so of the table's rows
// only the 1280x720 high-speed one, with 120 or 100, passes both tests.
bool tall_fast(const app_video_mode_info *m) { return m && m->height >= 720 && m->fr_code > 60; }

// This combination makes the secondary stream follow the primary: it takes the primary's frame
// rate and, in most cases, its size, and the average rate is fixed at 8 Mbps.
bool dual_vin2() { return vs.enc_mode == 1 && app_get_vin_mode() == 2; }

}  // namespace

extern "C" int app_video_cavlc_pri(void)
{
    // Both the system option bit and the command-line entry are needed.
    return app_sys_opt_bit(SYS_OPT_CAVLC) && cmdline_exists("cavlc_pri", "enable") ? 1 : 0;
}

extern "C" int app_video_cavlc_sec(void)
{
    // The two pre-record emergency types rule CAVLC out for the secondary stream before any option
    // is looked at.
    if (vs.emergency_type == EMERGENCY_PREC_OVERLAPPED || vs.emergency_type == EMERGENCY_PREC_NON_OVERLAPPED)
        return 0;
    return app_sys_opt_bit(SYS_OPT_CAVLC) && cmdline_exists("cavlc_sec", "enable") ? 1 : 0;
}

// The entries of the stream-settings table for the two streams; `full` adds the conditions on the
// special GOP, the sensor's mode flag and fast 720-line modes.
extern "C" int app_video_choose_gop(int *pri_entry, int *sec_entry, int full)
{
    const UB r = vs.record_res;
    const app_video_mode_info *m = record_mode();
    // Ids above 0x2d are the high-speed modes.
    const bool high_sec = r > 0x2d && vs.sec_stream_mode && !app_video_flags.sec_exception;
    const bool special = app_rec_get_special_mode() == 2;
    // app_video_setup_streams passes 0 for full because it decides about the special GOP itself
    // right afterwards; the record-mode set-up passes 1 and so takes up that decision.
    const bool extra = full && (app_video_flags.special_gop || app_sensor_get_mode_flag() == 1 || tall_fast(m));
    // The order is the precedence: the editor emergency type wins over every other condition, and
    // entry 0 is what remains.
    if (vs.emergency_type == EMERGENCY_EDITOR)
        *pri_entry = 2;
    else if ((app_video_cavlc_pri() && r >= 0x1b && r <= 0x2c) || high_sec || special || extra)
        *pri_entry = 1;
    else
        *pri_entry = 0;
    // These are 1920x1080 at 60P, 45P and 48P, its HDR mode, and 1600x1200 at 60P and 48P. They
    // send the secondary stream to entry 4, which starts with M 1 and N 8, in place of entry 3
    // with M 3 and N 15.
    const bool short_res = r == 3 || r == 0xc || r == 7 || r == 0x1e || r == 4 || r == 0x21;
    // The emergency types come first because each has an entry of its own, whatever the
    // resolution.
    if (vs.emergency_type == EMERGENCY_PREC_NON_OVERLAPPED)
        *sec_entry = 6;
    else if (vs.emergency_type == EMERGENCY_PREC_OVERLAPPED)
        *sec_entry = 5;
    else if (app_video_cavlc_sec() || special || high_sec || short_res || extra)
        *sec_entry = 4;
    else
        *sec_entry = 3;
    return 0;
}

extern "C" int app_video_set_gop(int stream, UW mode, UW m, UW n, UW idr)
{
    // A resumed recording sends no GOP command, and the caller still gets success.
    if (vs.resume_rec) {
        log_printf("resume video record, pass gop setting");
        return 0;
    }
    log_printf_color(COLOR_RED,
                     "[RiviZoz - Video] <app_video_set_gop> Set stream %d GOP: mode = %d, M = %d, N = %d, IDR = %d",
                     stream, static_cast<int>(mode), static_cast<int>(m), static_cast<int>(n), static_cast<int>(idr));
    // The recorder takes single bytes, so each value must fit in 255. The stream number follows
    // the four GOP values and the last three bytes stay zero.
    const UB rec[8] = {static_cast<UB>(mode), static_cast<UB>(m), static_cast<UB>(n), static_cast<UB>(idr),
                       static_cast<UB>(stream)};
    // The secondary stream's GOP goes straight to the AV pipe, while the primary's goes through
    // the general recorder command.
    if (stream == 1)
        return app_rec_to_pipe_ptr(APP_PIPE_REC_AV, REC_CMD_VIDEO_SET_GOP, rec);
    return app_rec_cmd_ptr(REC_CMD_VIDEO_SET_GOP, 0, rec);
}

namespace {

int send_entry_gop(int stream, int entry)
{
    // Reads the live table, so values put there by the setters are what goes out.
    const app_video_stream_setting_rec &s = app_video_stream_setting[entry];
    return app_video_set_gop(stream, s.gop_mode, s.m, s.n, s.idr);
}

void short_gop_both()
{
    // Overwrites rows 0 and 3, the ordinary choices of the two streams, and then sends them. The
    // short values remain in the table, so a later choice of entry 0 or 3 gives them again.
    app_video_set_stream_setting_gop(0, 1, 1, 8, 8);
    app_video_set_stream_setting_gop(3, 1, 1, 8, 8);
    send_entry_gop(0, 0);
    send_entry_gop(1, 3);
}

// The bit-rate record of 0xba001060.
struct rate_rec {
    UB kind, stream, spare[2];
    UW avg, max, min;
};
// Four single bytes and three 4-byte words make 16. A new member or a changed type stops the build
// here instead of shifting the words the recorder reads.
static_assert(sizeof(rate_rec) == 16, "the bit-rate record is 16 bytes");

}  // namespace

// Bit rates (step 3 of the record-mode set-up); the average, maximum and the entry's kind out.
extern "C" int app_video_setup_bitrates(UW *avg_out, UW *max_out, UW *kind_out)
{
    UW avg = 0, max = 0, min = 0, kind = 3;
    // Tuning mode 0 is normal recording. Any other mode ignores the rate table and the stored
    // limits and uses the tuning target alone.
    if (video_tuning_setting.tuning_mode == 0) {
        const app_enc_rate_entry *e = app_sensor_enc_rate(vs.record_res, vs.bitrate_sel);
        // Without a rate entry the set-up stops before any rate has been sent.
        if (!e) {
            log_printf_color(COLOR_RED, "[RiviZoz - Video] No bit-rate entry for resolution %d", vs.record_res);
            return -1;
        }
        kind = e->kind;
        const double entry_avg = dual_vin2() ? 8.0 : static_cast<double>(e->avg_mbps);
        const double base = entry_avg * 1000000.0;
        avg = vs.bitrate ? vs.bitrate : static_cast<UW>(base);
        // Each limit is taken from its own setting if there is one, else from the rate entry's
        // factor, or from the fixed bitrate when that is set. A fixed bitrate of 8000000 with no
        // limits gives a minimum of 6000000 and a maximum of 9000000.
        min = vs.min_bitrate ? vs.min_bitrate
                             : (vs.bitrate == 0 ? static_cast<UW>(base * e->min_factor) : static_cast<UW>(vs.bitrate * 0.75));
        max = vs.max_bitrate ? vs.max_bitrate
                             : (vs.bitrate == 0 ? static_cast<UW>(base * e->max_factor) : static_cast<UW>(vs.bitrate * 1.125));
        // The status shows whole megabits, so 8500000 is stored as 8.
        app_status.rec_bitrate = avg / 1000000u;
        rate_rec r{static_cast<UB>(kind), 0, {0, 0}, avg, max, min};
        // The PC-camera pipe gets the range only if its number is not negative. It works on a
        // copy, because kind 4 is sent there as 3 while the AV pipe must still get the original.
        if (app_rec_pipe(APP_PIPE_REC_PCCAM) >= 0) {
            rate_rec pc = r;
            if (pc.kind == 4)
                pc.kind = 3;
            app_rec_to_pipe_ptr(APP_PIPE_REC_PCCAM, REC_CMD_VIDEO_SET_RATE_RANGE, &pc);
        }
        app_rec_to_pipe_ptr(APP_PIPE_REC_AV, REC_CMD_VIDEO_SET_RATE_RANGE, &r);
        rate_rec s = r;
        s.stream = 1;
        // In enc_mode 1 the secondary stream keeps the primary's rates; otherwise it has the fixed
        // secondary rate.
        if (vs.enc_mode != 1) {
            const UW sec = APP_VIDEO_SEC_BITRATE;
            s.avg = sec;
            // The primary's limits are carried over in 32nds of the average: 6000000 against
            // 8000000 is 24, so the secondary minimum is 24/32 of its rate. An average of zero
            // would divide by zero and gives 0.
            s.min = avg ? sec * (min * 32u / avg) / 32u : 0;
            s.max = avg ? sec * (max * 32u / avg) / 32u : 0;
        }
        app_rec_to_pipe_ptr(APP_PIPE_REC_AV, REC_CMD_VIDEO_SET_RATE_RANGE, &s);
    } else {
        avg = static_cast<UW>(video_tuning_setting.target_rate * 1000000.0f);
        // With a tuning target there is no range, so the caller's maximum equals the average.
        max = avg;
        struct {
            UB kind, spare[3];
            UW rate;
            UW word;
            UB b50, b0, spare2[2];
        } t{3, {0, 0, 0}, avg, 0, 50, 0, {0, 0}};
        static_assert(sizeof t == 16, "the tuning record is 16 bytes");
        // Four values share one word: the point in bits 0 to 7, 50 in each of the next two bytes
        // and 3 from bit 28. A point of 26 gives 0x3032321a.
        t.word = video_tuning_setting.point | (50u << 8) | (50u << 16) | (3u << 28);
        app_rec_to_pipe_ptr(APP_PIPE_REC_PCCAM, REC_CMD_VIDEO_SET_BITRATE, &t);
        // Only the AV pipe's answer counts; the PC-camera pipe's is not looked at.
        if (app_rec_to_pipe_ptr(APP_PIPE_REC_AV, REC_CMD_VIDEO_SET_BITRATE, &t) < 0)
            return -1;
    }
    // Both branches arrive here, so the stream's rate is set for tuning runs too. An average of
    // 8000000 gives 2000000.
    const UW sp[3] = {0, APP_STREAM_PARAM_RATE, avg / 4};
    app_lib_ext->stream_cmd(APP_STREAM_ASYNC, APP_STREAM_CMD_SET, sp);
    // The shared format word (the sample-table entries a muxer keeps in memory before it writes
    // them to the index) is the command's first argument; a module id there would leave two.
    app_lib_ext->format_cmd(0x100, APP_FMT_CMD_1126, nullptr);
    // Each output may be null. They are written only on success, so a failed call leaves the
    // caller's values as they were.
    if (avg_out) *avg_out = avg;
    if (max_out) *max_out = max;
    if (kind_out) *kind_out = kind;
    return 0;
}

namespace {

// time tells how limit is meant: milliseconds when true, a size when false. It also chooses which
// of the two split commands is sent.
struct split_row {
    UB sel;
    UW mode;
    bool time;
    UW limit;
    const char *text;
};
// Selection 0 is logged as off but is sent as a time rule of 1200000 ms, or 20 minutes. Selections
// from 0xf0 up are times; 1, 2, 4 and 8 are sizes.
constexpr split_row split_rows[] = {
    {0, 3, true, 1200000, "Split: OFF"},        {1, 2, false, 950, "Split: 1G"},
    {2, 2, false, 1900, "Split: 2G"},           {4, 2, false, 3750, "Split: 4G"},
    {8, 3, false, 64, "Split: 64M"},            {0xf0, 3, true, 60000, "Split: 60 seconds"},
    {0xf1, 3, true, 120000, "Split: 120 seconds"}, {0xf2, 3, true, 180000, "Split: 180 seconds"},
    {0xf3, 3, true, 300000, "Split: 300 seconds"}, {0xf4, 3, true, 600000, "Split: 10 minutes"},
    {0xf5, 3, true, 900000, "Split: 15 minutes"},  {0xf6, 3, true, 1200000, "Split: 20 minutes"},
    {0xf7, 3, true, 1800000, "Split: 30 minutes"},
};

const split_row *split_of(UB sel)
{
    // A selection with no row gives null, and app_video_setup_split then makes a rule of its own.
    for (const split_row &r : split_rows)
        if (r.sel == sel)
            return &r;
    return nullptr;
}

}  // namespace

extern "C" int app_video_set_split_size(UW mode, UW size)
{
    // The mode goes to the AV pipe before the limit goes to the current pipe. Only the answer to
    // the second command is returned.
    app_rec_to_pipe(APP_PIPE_REC_AV, APP_RCMD_SPLIT_MODE, mode);
    return app_rec_to_pipe(APP_PIPE_REC_CURRENT, APP_RCMD_SPLIT_SIZE, size);
}

extern "C" int app_video_set_split_time(UW mode, UW ms)
{
    // The same two steps as for a size, but with the limit in milliseconds.
    app_rec_to_pipe(APP_PIPE_REC_AV, APP_RCMD_SPLIT_MODE, mode);
    return app_rec_to_pipe(APP_PIPE_REC_CURRENT, APP_RCMD_SPLIT_TIME, ms);
}

// The split rule of split_sel (step 4); avg is the average bit rate for the 0xff rule.
extern "C" int app_video_setup_split(UW avg)
{
    // With the system option off, split_sel is not looked at, and mode 0 is sent with the limit
    // that the 4G row also uses.
    if (!app_sys_opt_bit(SYS_OPT_SPLIT)) {
        log_printf("Split: OFF");
        return app_video_set_split_size(0, 3750);
    }
    UB sel = vs.split_sel;
    // 0xff chooses a size from the average rate: up to 1000000 the 1G row, up to 2000000 the 2G
    // row, above that the 4G row. 1500000 therefore gives a limit of 1900.
    if (sel == 0xff)
        sel = avg <= 1000000u ? 1 : avg <= 2000000u ? 2 : 4;
    const split_row *r = split_of(sel);
    // Declared outside the if because r may point to it until the end of the function.
    split_row other{};
    if (!r) {
        // An unlisted selection becomes a time rule: 30 minutes for ordinary modes and 10 for the
        // high-speed ids from 0x2e.
        const bool low = vs.record_res < 0x2e;
        other = split_row{sel, 3, true, low ? 1800000u : 600000u, low ? "Split: 30 minutes" : "Split: 10 minutes"};
        r = &other;
    }
    log_printf("%s", r->text);
    return r->time ? app_video_set_split_time(r->mode, r->limit) : app_video_set_split_size(r->mode, r->limit);
}

extern "C" int app_video_select_bitstream_mode(void)
{
    // The choice is stored in the encode options and returned but not sent;
    // app_video_setup_record_mode sends it. In capture mode 1 the stored value comes back
    // unchanged.
    app_video_enc_opts_rec *o = app_video_enc_opts();
    if (app_get_capture_mode() == 1) {
        log_printf("To be done");
        return o->bs_mode;
    }
    const UB r = vs.record_res;
    const bool sec_on = vs.sec_stream_mode != 0;
    const UB sm = app_rec_get_stream_mode();
    // The pre-record emergency types count only in stream modes 2 and 4. In other stream modes
    // they reach the last line, where app_video_cavlc_sec gives 0 for them, so the result is
    // APP_BS_PRI_SEC_CABAC.
    auto sec_choice = [&]() -> UB {
        if (vs.emergency_type == EMERGENCY_PREC_NON_OVERLAPPED && (sm == 2 || sm == 4))
            return app_video_cavlc_sec() ? APP_BS_PREC_SEC_CAVLC : APP_BS_PREC_SEC_CABAC;
        if (vs.emergency_type == EMERGENCY_PREC_OVERLAPPED && (sm == 2 || sm == 4)) {
            log_printf("video_bitstream_mode = REC_PRI_CABAC_SEC_MJPEG");
            return APP_BS_SEC_MJPEG;
        }
        return app_video_cavlc_sec() ? APP_BS_SEC_CAVLC : APP_BS_PRI_SEC_CABAC;
    };
    const UB pri_only = app_video_cavlc_pri() ? APP_BS_PRI_CAVLC : APP_BS_PRI_CABAC;
    UB mode;
    if (r < 0x2e) {
        // Dual encode with no secondary stream mode set: only VIN mode 2 asks for both streams
        // here.
        if (vs.enc_mode == 1 && !sec_on) {
            mode = app_get_vin_mode() == 2 ? APP_BS_PRI_SEC_CABAC : APP_BS_PRI_CABAC;
            log_printf_color(COLOR_RED, "video_bitstream_mode = REC_PRI_CABAC_SEC_CABAC for dual encode");
        } else if (sec_on && !app_video_flags.sec_exception) {
            mode = sec_choice();
        } else {
            mode = pri_only;
        }
    } else if ((r == 0x31 || r == 0x35) && sec_on) {
        // Of the high-speed modes only 1280x720 and 848x480 at 120P, or 100P in the 50 Hz system,
        // may have a secondary stream.
        mode = sec_choice();
    } else {
        mode = pri_only;
    }
    o->bs_mode = mode;
    return mode;
}

extern "C" int app_video_set_bitstream_mode(UB m)
{
    // Stores the mode as well as sending it, so the encode options agree with what the recorder
    // was told.
    app_video_enc_opts()->bs_mode = m;
    return app_rec_to_pipe(APP_PIPE_REC_CURRENT, APP_RCMD_BS_MODE, m);
}

namespace {

// H.264 Table A-1, levels 2.1 to 5.1: MaxMBPS, MaxFS, MaxBR x 1000.
struct level_row {
    UW level, mbps, fs, br;
};
// The rows must stay in rising order, because the search takes the first one that fits.
constexpr level_row level_rows[] = {
    {21, 19800, 792, 4000000},      {22, 20250, 1620, 4000000},    {30, 40500, 1620, 10000000},
    {31, 108000, 3600, 14000000},   {32, 216000, 5120, 20000000},  {40, 245760, 8192, 20000000},
    {41, 245760, 8192, 50000000},   {42, 522240, 8704, 50000000},  {50, 589824, 22080, 135000000},
    {51, 983040, 36864, 240000000},
};

}  // namespace

extern "C" int app_video_level_number(int stream, const app_video_mode_info *m, UW rate)
{
    // The secondary stream has a fixed level, so neither its size nor its rate is looked at.
    if (stream == 1)
        return vs.enc_mode == 1 ? 40 : 21;
    // A missing record or a zero tick, which would divide by zero below, gives level 42.
    if (!m || !m->tick)
        return 42;
    // A macroblock covers 256 pixels: 1920x1080 gives 8100.
    const UW mbs = static_cast<UW>(m->width) * m->height / 256u;
    // Rounds up, so 30000 / 1001 counts as 30 frames and not 29.
    UW fps = (m->time_scale + m->tick - 1) / m->tick;
    // Interlaced modes store the frame rate, so it is doubled to 60 for a 60I mode.
    if (m->scan == APP_SCAN_INTERLACED)
        fps *= 2;
    const uint64_t mbps = static_cast<uint64_t>(mbs) * fps;
    // Ten percent is added to the rate as headroom. 1920x1080 at 30 frames makes 243000
    // macroblocks a second; with 12000000 bits, counted as 13200000, level 40 is the first that
    // fits.
    const uint64_t br = static_cast<uint64_t>(rate) + rate / 10u;
    for (const level_row &l : level_rows)
        if (mbps <= l.mbps && mbs <= l.fs && br <= l.br)
            return static_cast<int>(l.level);
    return 42;
}

extern "C" int app_video_set_level(int stream, const app_video_mode_info *m, UW rate)
{
    UB rec[11] = {};
    rec[0] = static_cast<UB>(stream);
    // The reset goes first, with only the stream number filled in; the same record is then
    // completed and sent as the level itself.
    app_rec_to_pipe_ptr(APP_PIPE_REC_AV, APP_RCMD_LEVEL_RESET, rec);
    const int level = app_video_level_number(stream, m, rate);
    rec[2] = static_cast<UB>(level);
    rec[3] = rec[4] = app_lib_ext->video_colour_range() == 1 ? 1 : 0;
    log_printf("[RiviZoz - Video] Set level number %d for stream %d", level, stream);
    return app_rec_to_pipe_ptr(APP_PIPE_REC_AV, APP_RCMD_LEVEL, rec);
}

// The PIV window and the still capture record (step 6).
extern "C" int app_video_setup_piv(void)
{
    const app_video_mode_info *m = record_mode();
    if (!m)
        return -1;
    // Forgets the time of the last PIV question, so the first one in the new recording is not
    // refused for coming too soon.
    app_video_piv_reset();
    UH pw = 0, ph = 0;
    app_sensor_video_preview_size(vs.record_res, &pw, &ph);
    const bool four3 = m->aspect == APP_ASPECT_4_3;
    // The 960 and 160 wide pictures get 4:3 heights for a 4:3 mode and 16:9 heights for everything
    // else. The last word is the address of the decision callback, taken from the encode options,
    // so a replaced callback takes effect at the next set-up.
    const UW win[8] = {pw, ph, 960, four3 ? 720u : 540u, 160, 120, four3 ? 120u : 90u,
                       static_cast<UW>(reinterpret_cast<uintptr_t>(app_video_enc_opts()->piv_decide))};
    app_rec_to_pipe_ptr(APP_PIPE_REC_CURRENT, APP_RCMD_PIV_WINDOW, win);
    app_still_info still{};
    still.kind = 1;
    still.thm_w = 160;
    still.thm_h = 120;
    still.thm_act_w = 160;
    still.thm_act_h = m->aspect == APP_ASPECT_16_9 ? 90 : 120;
    // enc_mode 2 with VIN mode 2 doubles the width, as app_video_setup_streams does for the
    // primary stream: 1920 becomes 3840.
    still.main_w = static_cast<UH>(vs.enc_mode == 2 && app_get_vin_mode() == 2 ? m->width * 2 : m->width);
    still.main_h = m->height;
    const UB q = static_cast<UB>(app_sensor_quality(vs.bitrate_sel));
    still.quality[0] = still.quality[1] = still.quality[2] = q;
    return app_rec_pipe_cmd_10d5(&still);
}

extern "C" int app_video_setup_thm(int kind)
{
    const int fmt = app_rec_to_pipe(APP_PIPE_REC_AV, APP_RCMD_MOVIE_FORMAT, 1);
    app_lib_ext->format_set_thm_option(static_cast<UW>(fmt), kind == 2 ? 0x40000u : 0u);
    const int r = app_rec_to_pipe(APP_PIPE_REC_CURRENT, APP_RCMD_THM_KIND, static_cast<UW>(kind));
    // Kind 2 needs a thumbnail track of its own, and that command's answer replaces the one for
    // the kind. app_video_choose_thm_kind returns 0, 1 or 4, so this branch is for callers that
    // pass 2 themselves.
    if (kind == 2) {
        struct {
            UW a, w, h, n, ms;
            INT module, stream;
            UW b;
            const char *tag;
        } t{1, 160, 120, 10, 3000, app_lib_ext->format_mux_id(APP_FMT_SLOT_AVI),
            app_lib_ext->stream_id(APP_STREAM_FILE), 3, "THM"};
        return app_rec_to_pipe_ptr(APP_PIPE_REC_CURRENT, APP_RCMD_THM_TRACK, &t);
    }
    return r;
}

// The thumbnail kind (end of step 7).
extern "C" int app_video_choose_thm_kind(void)
{
    const UB et = vs.emergency_type;
    const UB sm = app_rec_get_stream_mode();
    // In the emergency cases listed here no thumbnail is made, whatever the command line says.
    if (et == EMERGENCY_EDITOR || ((et == EMERGENCY_PREC_OVERLAPPED || et == EMERGENCY_PREC_NON_OVERLAPPED) && (sm == 2 || sm == 4)))
        return 0;
    if (cmdline_exists("rec_thm", "image")) {
        const UB r = vs.record_res;
        const app_piv_cfg *c = app_sensor_piv_cfg(r);
        const UH tile = c ? static_cast<UH>(c->tile[0] | c->tile[1] << 8) : 0;
        // Gathers the modes and states in which a picture cannot be taken while recording. If one
        // applies, or piv_image_off is set, the choice goes on to the header kind below, so image
        // and header can both be set with header as the second choice.
        const bool cannot = r == 0x2e || r == 0x2f || r == 1 || r == 2 || r == 7 || vs.time_lapse ||
                            (r == 8 && vs.sec_stream_mode) || app_lib_ext->zoom_magnification() > 0xa0000u ||
                            (app_get_sgop_flag() == 1 && tile == APP_PIV_SKIP_TILE);
        if (!cannot && !app_video_flags.piv_image_off)
            return 1;
        if (cannot)
            log_printf("Not support PIV(rec_thm=image)!");
    }
    return cmdline_exists("rec_thm", "header") ? 4 : 0;
}

namespace {

int setup_thumbnail(const app_video_mode_info *m)
{
    // High-speed modes send no thumbnail record and use kind 0. The caller must pass a mode record
    // that is not null, since the lines below read it.
    if (vs.record_res > 0x2d)
        return app_video_setup_thm(0);
    const int fmt = app_rec_to_pipe(APP_PIPE_REC_AV, APP_RCMD_MOVIE_FORMAT, 1);
    UW rec[4];
    // This container has a fixed thumbnail size; the others take it from the encode options.
    if (fmt == app_lib_ext->format_mux_id(1)) {
        rec[0] = m->aspect == APP_ASPECT_16_9 ? 416 : 320;
        rec[1] = 240;
        rec[2] = 240;
        rec[3] = 55;
    } else {
        const app_video_enc_opts_rec *o = app_video_enc_opts();
        const UW w = o->piv_thm_w;
        rec[0] = w;
        rec[1] = o->piv_thm_h;
        // The height of the picture inside the thumbnail follows from its width: 160 gives 90 for
        // 16:9, 120 for 4:3 and 106 for 3:2. Any other aspect uses the full thumbnail height.
        rec[2] = m->aspect == APP_ASPECT_16_9 ? w * 9 / 16
                 : m->aspect == APP_ASPECT_4_3 ? w * 3 / 4
                 : m->aspect == APP_ASPECT_3_2 ? 2 * w / 3
                                               : o->piv_thm_h;
        rec[3] = 95;
    }
    app_rec_to_pipe_ptr(APP_PIPE_REC_AV, APP_RCMD_THM_RECORD, rec);
    return app_video_setup_thm(app_video_choose_thm_kind());
}

UW slices_of(UB r)
{
    // The three 240P modes get 8 slices, the other high-speed ids 4, and ordinary modes 1.
    if (r == 0x2f || r == 0x33 || r == 0x34)
        return 8;
    return r >= 0x2e && r <= 0x35 ? 4 : 1;
}

}  // namespace

extern "C" int app_video_cmd_1098(UW a, UW b, UW c)
{
    const UW rec[3] = {a, b, c};
    return app_rec_to_pipe_ptr(APP_PIPE_REC_CURRENT, APP_RCMD_SLICES, rec);
}

extern "C" int app_video_cmd_1055(UW v) { return app_rec_to_pipe(APP_PIPE_REC_CURRENT, APP_RCMD_REC_MODE, v); }

extern "C" int app_video_set_time_lapse_mjpeg(int on)
{
    // The firmware setting is the inverse of the flag: 0 when time-lapse is on. The flag kept here
    // is what app_video_get_mjpeg_flag returns.
    app_rec_fw_set(APP_RSET_2008, on ? 0 : 1);
    app_video_flags.mjpeg_time_lapse = on ? 1 : 0;
    return app_rec_to_pipe(APP_PIPE_REC_CURRENT, APP_RCMD_MJPEG_TL, on ? 1 : 0);
}

// Time-lapse (step 8).
extern "C" int app_video_setup_time_lapse(void)
{
    // Time-lapse is used only when no secondary stream is in effect and option5 is zero; a
    // time_lapse setting alone is not enough.
    const bool applies = (!vs.sec_stream_mode || app_video_flags.sec_exception) && vs.option5 == 0 && vs.time_lapse;
    if (applies) {
        app_video_cmd_1055(1);
        app_video_set_time_lapse_mjpeg(1);
    } else {
        int pri = 0, sec = 0;
        // The GOP choice is made again just to find the primary entry, whose record_mode goes to
        // the recorder.
        app_video_choose_gop(&pri, &sec, 1);
        app_video_cmd_1055(app_video_stream_setting[pri].record_mode);
        app_video_set_time_lapse_mjpeg(0);
    }
    // Must follow the branch above, because high-speed modes replace the record mode it has just
    // sent with 1.
    if (vs.record_res >= 0x2e && vs.record_res <= 0x35) {
        app_video_cmd_1055(1);
        app_video_cmd_1098(0, 1, slices_of(vs.record_res));
    }
    return 0;
}

extern "C" int app_video_setup_record_mode(void)
{
    UW avg = 0, max = 0, kind = 3;
    if (app_get_capture_mode() == 1) {
        // Capture mode 1 sends no GOPs or rates, but the steps below still run, with an average of
        // 0.
        log_printf("To be done");
    } else {
        int pri = 0, sec = 0;
        app_video_choose_gop(&pri, &sec, 1);
        send_entry_gop(0, pri);
        send_entry_gop(1, sec);
        // A missing rate entry ends the set-up here, after the GOPs have gone out and before the
        // split rule.
        if (app_video_setup_bitrates(&avg, &max, &kind) < 0)
            return -1;
    }
    // Comes after the bit rates because selection 0xff depends on the average.
    app_video_setup_split(avg);
    const int bs = app_video_select_bitstream_mode();
    app_rec_to_pipe(APP_PIPE_REC_CURRENT, APP_RCMD_BS_MODE, static_cast<UW>(bs));
    if (app_sys_opt_bit(SYS_OPT_PIV))
        app_video_setup_piv();
    const app_video_mode_info *m = record_mode();
    // setup_thumbnail reads the record without testing it, so the test has to be made here.
    if (m)
        setup_thumbnail(m);
    app_video_setup_time_lapse();
    // The primary level is worked out from the maximum rate, except for kinds 1 and 2, which use
    // the average. A tuning run has one rate, so it uses that.
    const bool use_max = video_tuning_setting.tuning_mode == 0 && kind != 1 && kind != 2;
    app_video_set_level(0, m, use_max ? max : avg);
    app_video_set_level(1, m, APP_VIDEO_SEC_BITRATE);
    // Comes last because it needs the final mode and average. For the MJPEG secondary stream the
    // third argument is a quality, 0x5f or 95, in place of a bit rate.
    return app_video_budget_buffers(static_cast<UW>(bs), avg, bs == APP_BS_SEC_MJPEG ? 0x5fu : APP_VIDEO_SEC_BITRATE);
}

namespace {

// The secondary stream's frame rate (code, tick, time scale) of step 4.
void sec_rate(const app_video_mode_info *m, UB &code, UW &tick, UW &ts)
{
    const bool pal = app_get_vin_system() == 1;
    // The order of the tests matters: the dual-encode cases and the fixed rates are settled before
    // the video system is looked at. m must not be null.
    if (dual_vin2()) {
        code = static_cast<UB>(m->fr_code);
        tick = m->tick;
        ts = m->time_scale;
    } else if (vs.enc_mode == 1) {
        if (pal) { code = 25; tick = 1000; ts = 25000; }
        else { code = 1; tick = 1001; ts = 30000; }
    } else if (m->fr_code == 0x30 || m->fr_code == 0x18) {
        // A 48-frame mode gets 24, every second frame, and in the next branch 45 gets 15, every
        // third.
        code = 24; tick = 1000; ts = 24000;
    } else if (m->fr_code == 0x2d) {
        code = 15; tick = 1000; ts = 15000;
    } else if (m->fr_code == 0x28) {
        code = 40; tick = 1000; ts = 40000;
    } else if (pal) {
        // In the 50 Hz system the codes 25, 50, 100 and 200 all become 25; only slower modes, such
        // as 15P, keep their own rate.
        if (m->fr_code > 24) { code = 25; tick = 1000; ts = 25000; }
        else { code = static_cast<UB>(m->fr_code); tick = m->tick; ts = m->time_scale; }
    } else if (m->fr_code >= 4 && m->fr_code <= 29) {
        // The lower bound of 4 keeps out the codes 0, 1 and 3, which stand for 59.94I, 29.97 and
        // 59.94 and are not rates.
        code = static_cast<UB>(m->fr_code); tick = m->tick; ts = m->time_scale;
    } else if (vs.record_res == 3 || vs.record_res == 7) {
        // Reached only in the 60 Hz system: 1920x1080 60P and the HDR mode leave the secondary
        // stream about 10 frames a second.
        code = 10; tick = 1001; ts = 10000;
    } else if (vs.record_res == 6 || vs.record_res == 12) {
        code = 15; tick = 1001; ts = 15000;
    } else {
        code = 1; tick = 1001; ts = 30000;
    }
}

}  // namespace

extern "C" int app_video_hdr_setup(void)
{
    // The firmware setting is reduced to 0 or 1, while the image library gets the flag as it is.
    app_rec_fw_set(APP_RSET_HDR, app_get_hdr_flag() == 1 ? 1 : 0);
    return app_lib_ext->img_hdr_switch(app_get_hdr_flag());
}

extern "C" int app_video_setup_streams(void)
{
    // Starts as zeros, and in capture mode 1 it is passed on like that at the end.
    app_rec_stream_rec pri{};
    const app_video_mode_info *m = nullptr;
    if (app_get_capture_mode() == 1) {
        log_printf("To be done");
    } else {
        m = record_mode();
        if (!m)
            return -1;
        // A sensor mode stored in the secondary configuration has precedence; zero means the
        // sensor code finds one for the resolution.
        UW mode = app_video_sec_cfg.sensor_mode;
        if (!mode) {
            const app_vin_mode_req req{vs.record_res, 0, 0};
            mode = static_cast<UW>(app_sensor_get_vin_mode(&req));
        }
        app_video_hdr_setup();
        pri.sensor_mode = mode;
        pri.width = m->width;
        pri.height = m->height;
        pri.aspect = static_cast<UH>(m->aspect);
        if (vs.enc_mode == 2 && app_get_vin_mode() == 2) {
            pri.width = static_cast<UH>(m->width * 2);
            // Doubles the part of the aspect above the low four bits to match the doubled width:
            // 0x109 would become 0x209.
            pri.aspect = static_cast<UH>((m->aspect & 0x0f) | ((m->aspect & ~0x0fu) << 1));
        }
        pri.scan = static_cast<UB>(m->scan);
        pri.fr_code = m->fr_code;
        pri.tick = m->tick;
        pri.time_scale = m->time_scale;
        app_set_still_mode(0);
        // The argument is 1 as soon as either side is smaller than 1280x720.
        VQP_img_algo_cmd(APP_IMG_CMD_1060, m->width < 1280 || m->height < 720 ? 1 : 0, 0);
        sensor_mode_rec sm;
        app_sensor_mode_record(mode, &sm);
        const UW sensor_w = sm.out_w;
        // GOP.
        int pe = 0, se = 0;
        // Passes 0 for full because the special-GOP flag is only decided below; a value left from
        // an earlier set-up must not affect this choice.
        app_video_choose_gop(&pe, &se, 0);
        // Whole frames: 30000 / 1001 gives 29. The limit of 40 below therefore lets 40P through
        // but not 45P.
        const UW rate = m->tick ? m->time_scale / m->tick : 0;
        if (app_sys_query_capacity(CAP_HD) && rate <= 40 && sensor_w > 1920) {
            if (vs.emergency_type != EMERGENCY_EDITOR) {
                // Makes the full GOP choice of app_video_setup_record_mode pick the short entries
                // as well.
                app_video_flags.special_gop = 1;
                short_gop_both();
            } else {
                // Copies, not references: the writes to rows 0 and 3 below may hit the row that s
                // came from. Only M is forced to 1; the other values are kept.
                const app_video_stream_setting_rec p = app_video_stream_setting[pe], s = app_video_stream_setting[se];
                app_video_set_stream_setting_gop(0, p.gop_mode, 1, p.n, p.idr);
                app_video_set_stream_setting_gop(3, s.gop_mode, 1, s.n, s.idr);
                send_entry_gop(0, 0);
                send_entry_gop(1, 3);
            }
        } else {
            app_video_flags.special_gop = 0;
            // High-speed 1280x720 gets the short GOP, and so does 1920x1080 30P when the system
            // lacks the high-definition capacity.
            if (tall_fast(m) || (vs.record_res == 6 && !app_sys_query_capacity(CAP_HD)))
                short_gop_both();
            else if (app_get_hdr_flag() == 1)
                app_video_set_gop(0, 1, 1, 8, 8);
            else {
                send_entry_gop(0, pe);
                send_entry_gop(1, se);
            }
        }
        // The secondary stream's window.
        app_rec_window_rec w{};
        w.kind = 1;
        w.flag = 1;
        w.aspect = m->aspect;
        if (dual_vin2()) {
            // Id 6 is 1920x1080 30P and 0x10 is 1280x720 30P. This pair gives a 1280x720 secondary
            // stream; otherwise the secondary has the full recording size.
            const bool hd = vs.record_res == 6 && vs.sec_res == 0x10;
            w.width = hd ? 1280 : m->width;
            w.height = hd ? 720 : m->height;
        } else {
            w.width = m->aspect == APP_ASPECT_4_3 ? 432 : 576;
            w.height = 320;
        }
        if (vs.enc_mode == 1)
            log_printf("[Dual encode mode] Secondary stream resolution: %dx%dp30.", static_cast<int>(w.width),
                       static_cast<int>(w.height));
        // Fills the rate members of the window through references, so it must come before the
        // window is sent.
        sec_rate(m, w.fr_code, w.tick, w.time_scale);
        app_rec_pipe_cmd_105e(&w);
    }
    // Sent in capture mode 1 too, since it needs only the resolution id.
    app_video_cmd_1098(0, 1, slices_of(vs.record_res));
    return app_rec_apply_still_size(&pri);
}

extern "C" int app_video_slow_shutter_fps(int on)
{
    if (on != 1)
        return -1;
    const app_video_mode_info *m = record_mode();
    if (!m)
        return -1;
    // The result is about half the normal rate: code 1, 29.97, gives 15, and 25P gives 12.5
    // rounded up to 13. Interlaced modes give their frame rate, 30 for code 0 and 25 for 50I.
    switch (m->fr_code) {
    case 0: case 3: return 30;
    case 1: return 15;
    case 0x19: return m->scan == APP_SCAN_INTERLACED ? 25 : 13;
    case 0x32: return 25;
    default:
        log_printf("Do not support the frame rate in slow shutter setting");
        return -1;
    }
}

extern "C" int app_video_set_gps_ext_track(UW delay)
{
    log_printf_color(COLOR_GREEN, "app_video_set_gps_ext_track");
    app_video_enc_opts_rec *o = app_video_enc_opts();
    // The track is registered once and its number kept for later calls. If that fails the number
    // stays negative, so the next call tries again, while this one returns 0.
    if (o->gps_track < 0) {
        const int id = app_rec_to_pipe(APP_PIPE_REC_AV, APP_RCMD_GPS_REGISTER, 1);
        if (id < 0) {
            log_printf("[RiviZoz - Video] Register GPS external track fail!");
            return 0;
        }
        o->gps_track = id;
    }
    UW enable = 1;
    // Time-lapse does not skip the command: the record is still sent, with enable 0, so that the
    // recorder is told to leave the track off.
    if (vs.time_lapse && vs.option5 == 0) {
        log_printf("time lapse does not allow EXT track!");
        enable = 0;
    }
    const UW rec[5] = {static_cast<UW>(o->gps_track), enable, 1000, 1000, delay};
    const int r = app_rec_to_pipe_ptr(APP_PIPE_REC_AV, APP_RCMD_GPS_TRACK, rec);
    log_printf("set ext track delay:%d ms,enable=%d", 0, static_cast<int>(enable));
    return r;
}
