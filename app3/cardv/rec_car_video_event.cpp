// Event and emergency recording: the lock key (and the G-sensor shock, which arrives as the same
// key), the event key, the quick stop, the editor road, the event folders with their limits and
// the lock check that sets clips read-only.
//
// Differences from the plain reading of the roads, each for a reason:
// - In the modes other than lock-file, a lock key while recording takes the event road, so a shock
//   preserves something there too; the lock icon is shown only when a clip will be locked.
// - The lock check runs again at each clip close while the lock counter is above 0, so the clip
//   that held the shock is locked once it closes (the first check locks the one before it).
// - The editor's "120 - record_time" length is never negative.
// - A folder at its limit shows warning 11 besides the log line, so the driver knows the event
//   was dropped.
#include "cardv/rec_event.h"

#include <stdio.h>
#include <string.h>

#include "app3/app_dmf.h"
#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "app3/app_video.h"
#include "app3/applib.h"
#include "cardv/car_card_full.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "core/print.h"
#include "mw/dcf_fedt.h"
#include "mw/editor.h"
#include "storage/ff.h"

rec_event_rec rec_event;
rec_editor_rec rec_editor = {.busy = 0, .from_start = 0, .length = 0, .io_speed = 0, .requested = REC_EDITOR_DEFAULT_LENGTH_S};
UW rec_lock_icon;
UB rec_lock_check_done;

namespace {
INT clip_started_at;   // record_time when the clip being recorded began
}

namespace {

constexpr UW PREF_LOCK_KEY = 0x89u;
// The recorder command that marks where the editor's cut starts (0, milliseconds into the clip).
constexpr UW APP_RCMD_EDITOR_CUT = 0xba001101u;
constexpr UW DCF_ROOT_VIDEO = 2;
constexpr UW FILE_MODE_LOCKED = 1;
constexpr UH EDITOR_SPEED_BESIDE_RECORDING = 5;
constexpr UW FOLDER_COUNT_ATTRS = 0x61u;
constexpr UW SPLIT_SECONDS_ON_STREAM = 11u << 16;
constexpr UB EVENT_IDLE = 0, EVENT_OVERLAPPED = 1, EVENT_SPLIT = 2, EVENT_QUICK_WAIT = 3, EVENT_SPLIT_MAIN = 4,
             EVENT_STOPPING = 5, EVENT_STOP_REQUESTED = 6;
constexpr UW QUICK_STOP_SPLIT_S = 10;
constexpr UW OP_STOP = 1;

// The event machine's step; while it is away from rest the G-sensor sends no shock (the event
// clip under way is not told of the jolts that follow the one that began it).
void set_event_step(UB step)
{
    rec_car_video.event.recording_on = step;
    app_status.event_lock = step != EVENT_IDLE;
}

int op(UW id, UW p1 = 0, UW p2 = 0) { return rec_car_video.func ? rec_car_video.func(id, p1, p2) : -1; }
int gui(UW id, UW p1 = 0, UW p2 = 0) { return rec_car_video.gui ? rec_car_video.gui(id, p1, p2) : -1; }

char card_letter()
{
    const int letter = cardv_ext->card_drive_letter(cardv_ext->card_active_index());
    return letter > 0 ? static_cast<char>(letter) : 'D';
}

// "E:\<name>" with the active card's letter.
void folder_path(char *out, size_t size, const char *name) { snprintf(out, size, "%c:\\%s", card_letter(), name); }

// The lock request of the lock-file mode: remembered during record start, else a check soon.
void request_lock()
{
    if (rec_car_video.lock_counter == -1) {
        rec_car_video.lock_counter = -2;
        return;
    }
    rec_car_video.lock_counter = 3;
    rec_car_video_start_lock_check();
}

int make_folder(const char *name)
{
    char path[32];
    folder_path(path, sizeof path, name);
    if (ff_mkdir(path) == 0)
        log_printf("***** ff_mkdir D:\\\\%s success.", name);
    else
        log_printf("***** ff_mkdir D:\\\\%s fail, maybe already exist.", name);
    return 0;
}

// Locks one clip: mode 0 -> 1 and its size counted. 0 done (or already locked), -1 failed.
int lock_clip(const char *name)
{
    UW mode = 0;
    if (app_dmf_get_file_mode(DCF_ROOT_VIDEO, reinterpret_cast<UW>(name), reinterpret_cast<UW>(&mode)) < 0) return -1;
    if (mode != 0) return 0;
    if (app_dmf_set_file_mode(DCF_ROOT_VIDEO, reinterpret_cast<UW>(name), FILE_MODE_LOCKED) < 0) return -1;
    uint64_t size = 0;
    if (app_dmf_get_file_size(DCF_ROOT_VIDEO, reinterpret_cast<UW>(name), reinterpret_cast<UW>(&size)) >= 0) {
        rec_car_video_locked_add(static_cast<int64_t>(size));
        log_printf("LockFileSize is 222222222   %lld\n\n", static_cast<long long>(rec_car_video_locked_total()));
    }
    return 0;
}

void lock_counted()
{
    rec_car_video.lock_counter--;
    if (rec_car_video.lock_counter <= 0 && rec_lock_icon) {
        rec_lock_icon = 0;
        gui(REC_GUI_LOCK_ICON_OFF, 0);
    }
    rec_car_video_lock_quota_step();
}

const char *base_name(const char *path)
{
    const char *b = strrchr(path, '\\');
    return b ? b + 1 : path;
}

// The clip a lock is for: the last recording listed, or the one before it when the last listed is
// the clip still being written. (A file layer that lists a clip only once it is closed has the
// last closed clip last while the next one is open: that one is the clip before the open one.)
int lock_target(char *name, size_t size)
{
    int r = app_dmf_get_last_file(DCF_ROOT_VIDEO, name, size);
    if (r < 0 || name[0] == '\0') return -1;
    const char *open_clip = app_rec_state.last_clip_name[0];
    if (!app_status.cur_file_closed && open_clip[0] && strcmp(base_name(open_clip), base_name(name)) == 0)
        r = app_dmf_get_prev_file(DCF_ROOT_VIDEO, name, size);
    return r < 0 || name[0] == '\0' ? -1 : 0;
}

}  // namespace

extern "C" int rec_car_video_event_length(int type, int since, int has_prev, int blocked)
{
    if (since < 10 && since >= 0 &&
        (type == EMERGENCY_PREC_NON_OVERLAPPED || !has_prev || blocked))
        return since + 20;
    return 30;
}

extern "C" void rec_car_video_editor_cut(int d, int t, int requested, UB *from_start, H *length)
{
    if (d >= 60) {
        *from_start = 0;
        *length = static_cast<H>(requested);
    } else if (d < 0) {
        *from_start = 0;
        *length = static_cast<H>(t < 120 ? 120 - t : 0);
    } else {
        *from_start = 1;
        *length = static_cast<H>(requested);
    }
}

extern "C" int rec_car_video_count_folder(const char *folder)
{
    static ff_find find;
    char pattern[48];
    snprintf(pattern, sizeof pattern, "%s\\*.*", folder);
    int n = 0;
    if (ff_fsfirst(pattern, FOLDER_COUNT_ATTRS, &find) != 0) return 0;
    do n++;
    while (ff_fsnext(&find) == 0);
    return n;
}

namespace {

// -1 after the log line and the warning when the folder holds `limit` entries or more.
int over_limit(const char *name, int limit, const char *message)
{
    char path[32];
    folder_path(path, sizeof path, name);
    const int n = rec_car_video_count_folder(path);
    if (n < limit) return 0;
    log_printf(message, n);
    op(REC_OP_WARNING, REC_WARNING_FOLDER_FULL);
    return -1;
}

}  // namespace

extern "C" int rec_car_video_event_limits(void)
{
    if (over_limit("EVENT", REC_EVENT_FOLDER_LIMIT, "Event record action abort due to file limit %d") != 0) return -1;
    return over_limit("EMERGENCY_EVENT", REC_EVENT_FOLDER_LIMIT, "Emergency event record action abort due to file limit %d");
}

extern "C" int rec_car_video_emergency_limit(void)
{
    return over_limit("EMERGENCY", REC_EMERGENCY_FOLDER_LIMIT, "Emergency record action abort due to file limit %d");
}

extern "C" int rec_car_video_lock_key(UW p1, UW p2)
{
    if (rec_editor.busy) {
        log_printf("app_rec_car_video_on_message:: The emergency record is under processing!!");
        op(REC_OP_WARNING, REC_WARNING_EVENT_BUSY);
        return 0;
    }
    if (rec_car_video.event.recording_on != EVENT_IDLE) {
        log_printf("rec_car_video_on_message:: The event recording is under processing!!");
        op(REC_OP_WARNING, REC_WARNING_EVENT_BUSY);
        return 0;
    }
    if (app_status.lane_calib_active || app_status.pending_app >= 0) return 0;
    if (rec_car_video.state == REC_STATE_RECORDING && app_pref[PREF_LOCK_KEY] != 0) {
        log_printf("[REC_CAR_VIDEO] is recording");
        if (app_status.emergency_type != EMERGENCY_LOCK_FILE) return rec_car_video_event_key(p1, p2);
        request_lock();
        rec_lock_icon = 1;
        gui(REC_GUI_LOCK_ICON_ON, 0);
        return 0;
    }
    if (!(rec_car_video_app.gflags & APP_GF_BUSY) && rec_car_video.key_handlers) return rec_car_video.key_handlers[17]();
    return 0;
}

extern "C" int rec_car_video_editor_road(void)
{
    if (rec_editor.busy) {
        log_printf("app_rec_car_video_on_message:: The emergency record is under processing!!");
        return 0;
    }
    if (rec_car_video_emergency_limit() != 0) return -1;
    const int start = rec_car_video.emergency_start;
    const int elapsed = start >= 0 ? rec_car_video.record_time - start : rec_car_video.record_time;
    if (elapsed < REC_EDITOR_MIN_DELAY_S) {
        rec_car_video.emergency_pending = 1;
        return 0;
    }
    const char *source = app_rec_state.last_clip_name[0];
    if (!source[0] || strlen(source) >= sizeof rec_editor.source) {
        log_printf("Emergency record action abort: no clip to cut");
        return -1;
    }
    app_rec_cmd(APP_RCMD_EDITOR_CUT, 0, static_cast<UW>(elapsed) * 1000);
    make_folder("EMERGENCY");
    rec_car_video.emergency_time = rec_car_video.record_time;
    const int d = start >= 0 ? rec_car_video.record_time - start : -1;
    rec_car_video_editor_cut(d, rec_car_video.record_time, rec_editor.requested, &rec_editor.from_start, &rec_editor.length);
    rec_editor.busy = REC_EDITOR_REQUESTED;
    strcpy(rec_editor.source, source);
    rec_editor.event_at = rec_car_video.record_time - (clip_started_at <= rec_car_video.record_time ? clip_started_at : 0);
    rec_car_video.emergency_extra = d;
    gui(REC_GUI_EVENT_ICON, 0);
    return 0;
}

namespace {

// Muxer operations of the record library's event switch (byte 2 of its packed argument).
constexpr UB MUX_TO_NORMAL = 7, MUX_TO_NORMAL_EMERGENCY = 8, MUX_QUICK_STOP = 9, MUX_SPLIT_FORMAT = 5,
             MUX_EVENT_TO_MOVIE = 3, MUX_EVENT_TO_PRERECORD = 2;
constexpr UW DELAYED_STORE = 0u << 16, DELAYED_POST = 1u << 16;
constexpr INT NORMAL_MUXER[2] = {1, 2}, EVENT_MUXER[2] = {4, 5};
constexpr int COLOUR_GREEN = 2;
constexpr UW KEY_EVENT_AGAIN = 0xd8010022u, KEY_QUICK_STOP_AGAIN = 0xd8010024u;

// The dual-stream encode mode with the second sensor input: the secondary stream follows.
bool dual_streams() { return app_video_get_enc_mode() == 1 && app_get_vin_mode() == 2; }

INT &muxer_of(UB stream) { return stream == 0 ? app_rec_event_state.pri_muxer_id : app_rec_event_state.sec_muxer_id; }

UW packed(UB stream, INT muxer, UB operation)
{
    return static_cast<UW>(stream) | (static_cast<UW>(muxer) & 0xffu) << 8 | static_cast<UW>(operation) << 16;
}

// The muxer format of the primary stream, and of the secondary one when asked and present.
void switch_format(UB operation, bool secondary)
{
    app_rec_switch_event_muxer(packed(0, muxer_of(0), operation));
    if (secondary && muxer_of(1) >= 0) app_rec_switch_event_muxer(packed(1, muxer_of(1), operation));
}

// The overlapped mode's event clip: each stream's event muxer, which has pre-recorded beside its
// normal muxer, writes the event clip from what it held (the normal clips go on); at the end it
// pre-records again. The secondary stream has an event muxer in the dual-stream mode only.
void event_muxers(UB operation, bool secondary)
{
    app_rec_switch_event_muxer(packed(0, EVENT_MUXER[0], operation));
    if (secondary && dual_streams()) app_rec_switch_event_muxer(packed(1, EVENT_MUXER[1], operation));
}

// The split time of a stream's clip, given in seconds from the event's start: the recorder counts
// a split limit from the clip's own start, which is the event's start less the pre-record window
// for an event muxer's clip, and the start of the clip being recorded for a normal muxer's.
void split_at(UB stream, int from_event_s)
{
    int s = from_event_s;
    if (app_status.emergency_type == EMERGENCY_PREC_OVERLAPPED) {
        s += static_cast<int>((app_rec_state.delayed_mux_ms + 999) / 1000);
    } else {
        const int clip_start = clip_started_at <= rec_car_video.record_time ? clip_started_at : 0;
        s += rec_event.start - clip_start;
    }
    app_rec_set_muxer_split_time(SPLIT_SECONDS_ON_STREAM | stream, static_cast<UW>(s > 1 ? s : 1));
}

// The normal muxers serve the streams again (the secondary one in the dual-stream mode).
void select_normal_muxers()
{
    const UB operation = rec_event.emergency ? MUX_TO_NORMAL_EMERGENCY : MUX_TO_NORMAL;
    app_rec_switch_event_muxer(packed(0, NORMAL_MUXER[0], operation));
    if (dual_streams() && muxer_of(1) >= 0) app_rec_switch_event_muxer(packed(1, NORMAL_MUXER[1], operation));
}

bool normal_file_ready()
{
    if (rec_car_video.record_time != rec_event.start || app_rec_is_normal_file_open()) return true;
    log_printf_color(COLOUR_GREEN, "Event recording not ready because normal file not open");
    return false;
}

void started_at_now()
{
    rec_event.start = rec_event.start_prev = rec_car_video.record_time;
    rec_event.has_start = 1;
    rec_event.extension = 0;
}

// Steps 7 to 10 of the event road: the event clip of the pre-record modes begins.
int start_event_clip()
{
    const bool emergency = rec_event.emergency != 0;
    if (app_status.emergency_type == EMERGENCY_PREC_OVERLAPPED) {
        if (!rec_event.parking) {
            if (!normal_file_ready()) return 0;
            log_printf("[Debug - Event recording] Overlapped case. Event recording starts.");
            started_at_now();
            const UW pair = emergency ? APP_REC_EVENT_EMERGENCY : APP_REC_EVENT_CLIP;
            app_rec_set_event_state(pair, dual_streams() ? pair : APP_REC_EVENT_NONE);
            if (emergency) rec_event.emergency = 2;
            event_muxers(MUX_EVENT_TO_MOVIE, true);
        } else {
            log_printf("[Debug - Event recording] Parking mode. Event recording starts.");
            started_at_now();
            app_rec_set_event_state(emergency ? APP_REC_EVENT_EMERGENCY : APP_REC_EVENT_CLIP, APP_REC_EVENT_NONE);
            event_muxers(MUX_EVENT_TO_MOVIE, false);
        }
        set_event_step(EVENT_OVERLAPPED);
    } else {
        if (!normal_file_ready()) return 0;
        log_printf(rec_event.parking ? "[Debug - Event recording] Parking mode. Event recording starts."
                                     : "[Debug - Event recording] Non-overlapped case. Event recording starts.");
        started_at_now();
        // The clip holding the event is split 11 s on and moved into the event folder at its close.
        app_rec_set_event_state(APP_REC_EVENT_MOVE, rec_event.parking ? APP_REC_EVENT_NONE : APP_REC_EVENT_MOVE);
        split_at(0, REC_EVENT_SPLIT_S);
        if (!rec_event.parking) split_at(1, REC_EVENT_SPLIT_S);
        app_rec_set_delayed_muxer(DELAYED_POST | 0, REC_EVENT_SPLIT_S);
        switch_format(MUX_SPLIT_FORMAT, !rec_event.parking);
        set_event_step(EVENT_SPLIT);
    }
    gui(REC_GUI_EVENT_ICON, 0);
    gui(0);
    return 0;
}

// The event clip is told to end: the normal muxers come back; the change's completion ends it.
void end_event_clip()
{
    rec_event.stop_time = rec_car_video.record_time;
    rec_event.extension = 0;
    set_event_step(EVENT_STOPPING);
    if (app_status.emergency_type == EMERGENCY_PREC_OVERLAPPED) event_muxers(MUX_EVENT_TO_PRERECORD, !rec_event.parking);
    else select_normal_muxers();
    gui(REC_GUI_QUICK_STOP, 0);
    gui(0);
}

// The machine is back at rest: what arrived meanwhile is asked again.
void event_clip_done()
{
    log_printf("[Debug - Event recording] Event recording stops.");
    set_event_step(EVENT_IDLE);
    rec_event.emergency = 0;
    app_rec_set_event_state(APP_REC_EVENT_NONE, APP_REC_EVENT_NONE);
    // The normal muxers name the streams' clips again.
    muxer_of(0) = NORMAL_MUXER[0];
    if (muxer_of(1) >= 0) muxer_of(1) = NORMAL_MUXER[1];
    const bool again = rec_event.blocked || rec_event.stop_request, quick = rec_event.quick_stop;
    rec_event.blocked = rec_event.stop_request = rec_event.quick_stop = 0;
    if (again) app_sys_snd_msg(KEY_EVENT_AGAIN, 0, 0);
    else if (quick) app_sys_snd_msg(KEY_QUICK_STOP_AGAIN, 0, 0);
}

bool pre_record_mode()
{
    return app_status.emergency_type == EMERGENCY_PREC_OVERLAPPED || app_status.emergency_type == EMERGENCY_PREC_NON_OVERLAPPED;
}

}  // namespace

extern "C" int rec_car_video_event_on_recorder(UW msg, UW p1, UW p2)
{
    if (msg == REC_HMSG_NEXT_FILE_OPENED) clip_started_at = rec_car_video.record_time;
    if (!pre_record_mode()) return 0;
    UB &on = rec_car_video.event.recording_on;
    if (msg == REC_HMSG_MUXER_OP_COMPLETE) {
        log_printf("[Debug - Event recording] HMSG_MMGR_MUXER_OP_COMPLETE sn=%d rec_car_video.event.recording_on=%d",
                   static_cast<int>(p2), on);
        rec_car_video.event.mode_changing = 0;
        switch (on) {
        case EVENT_IDLE:
        case EVENT_OVERLAPPED: return 0;
        case EVENT_QUICK_WAIT:
            // The change the quick stop waited for is done: the clip ends now.
            rec_event.quick_stop = 0;
            end_event_clip();
            return 0;
        case EVENT_STOPPING: event_clip_done(); return 0;
        case EVENT_SPLIT:
            // The split's own muxer change at the event's start.
            if (!rec_event.parking) return 0;
            [[fallthrough]];
        default:
            log_printf(rec_event.parking ? "[Debug - Event recording] There might be something wrong under parking mode."
                                         : "[Debug - Event recording] There might be something wrong when SPLIT_MAIN event recording.");
            return 0;
        }
    }
    if (msg == REC_HMSG_NEXT_FILE_OPENED) {
        // The clip holding the event was split off (and is moved at its close); the main
        // recording goes on in the new clip until the event's time is up.
        if (on == EVENT_SPLIT) on = EVENT_SPLIT_MAIN;
        return 0;
    }
    if (msg == REC_HMSG_EVENT_FILE_CLOSED && on == EVENT_IDLE && rec_event.has_start && rec_event.stop_time == 0) {
        log_printf("[Debug - Event recording] There might be something wrong when stopping event recording.");
        return 0;
    }
    (void)p1;
    return 0;
}

extern "C" int rec_car_video_event_tick(void)
{
    const UB on = rec_car_video.event.recording_on;
    if (!pre_record_mode() || on == EVENT_IDLE || on == EVENT_STOP_REQUESTED) return 0;
    if (rec_car_video.record_time - rec_event.start != rec_event.extension + REC_EVENT_END_AFTER_S) return 0;
    if (rec_car_video.event.mode_changing) {
        op(OP_STOP);
        return -1;
    }
    if (on == EVENT_STOPPING) return 0;
    log_printf("[Debug - Event recording] Event recording is going to stop.");
    end_event_clip();
    return 1;
}

extern "C" int rec_car_video_event_force_stop(void)
{
    if (rec_car_video.event.mode_changing) {
        log_printf("rec_car_video_on_message:: The event recording mode is under changing!!");
        return 0;
    }
    const UB on = rec_car_video.event.recording_on;
    if (on < EVENT_OVERLAPPED || on > EVENT_SPLIT_MAIN) return 0;
    log_printf("[Debug - Event recording] Event recording force to stop.");
    end_event_clip();
    return 0;
}

extern "C" int rec_car_video_event_key(UW p1, UW p2)
{
    (void)p2;
    if (!(rec_car_video_app.gflags & APP_GF_READY)) return 0;
    if (rec_event.emergency && p1 != 1) {
        log_printf("Emergency event recording is under processing");
        return 0;
    }
    if (rec_car_video.state != REC_STATE_RECORDING || app_status.photo_mode) return 0;
    if (app_status.emergency_type == EMERGENCY_EDITOR) return rec_car_video_editor_road();
    if (app_status.emergency_type == EMERGENCY_LOCK_FILE) {
        request_lock();
        return 0;
    }
    if (!(rec_car_video_app.gflags & APP_GF_BUSY)) return 0;
    const UB on = rec_car_video.event.recording_on;
    if (on >= EVENT_OVERLAPPED && on <= EVENT_SPLIT_MAIN) {
        const int base = rec_car_video.record_time - rec_event.start;
        const int since = rec_car_video.record_time - rec_event.start_prev;
        const int length = rec_car_video_event_length(app_status.emergency_type, since, rec_event.has_start, rec_event.blocked);
        const int split = length + base;
        log_printf("rec_car_video_on_message:: Extended split time:%d", split);
        rec_event.extension = split - REC_EVENT_END_AFTER_S;
        rec_event.start_prev = rec_car_video.record_time;
        split_at(0, split);
        if (dual_streams()) split_at(1, split);
        return 0;
    }
    if (on == EVENT_STOPPING) {
        log_printf("rec_car_video_on_message:: The next event record is blocked!!");
        rec_event.blocked = 1;
        app_rec_set_delayed_muxer(DELAYED_STORE | 0, 0);
        // (In the overlapped mode the normal muxers never left their streams.)
        if (!rec_event.parking && app_status.emergency_type != EMERGENCY_PREC_OVERLAPPED) select_normal_muxers();
        return 0;
    }
    if (on == EVENT_STOP_REQUESTED) {
        rec_event.stop_request = 1;
        return 0;
    }
    if (op(REC_OP_EVENT_LIMITS) != 0) return -1;
    make_folder(rec_event.emergency ? "EMERGENCY_EVENT" : "EVENT");
    return start_event_clip();
}

extern "C" int rec_car_video_quick_stop(void)
{
    const UB on = rec_car_video.event.recording_on;
    if (on == EVENT_OVERLAPPED || on == EVENT_QUICK_WAIT) {
        rec_event.quick_stop = 1;
        set_event_step(EVENT_QUICK_WAIT);
        log_printf("[Debug - Event recording] Quick stop - wait change mux done");
        return 0;
    }
    if (on == EVENT_SPLIT || on == EVENT_SPLIT_MAIN) {
        log_printf("[Debug - Event recording] Quick stop.");
        app_rec_set_muxer_split_time(SPLIT_SECONDS_ON_STREAM | 0, QUICK_STOP_SPLIT_S);
        app_rec_set_muxer_split_time(SPLIT_SECONDS_ON_STREAM | 1, QUICK_STOP_SPLIT_S);
        set_event_step(EVENT_STOPPING);
        switch_format(MUX_QUICK_STOP, false);
        gui(REC_GUI_QUICK_STOP, 0);
        gui(0);
        op(OP_STOP);
        return 0;
    }
    return 0;
}

extern "C" void rec_car_video_check_lock_percentage(int arg)
{
    if (arg == 2) return;
    char name[128] = {};
    if (lock_target(name, sizeof name) != 0) return;   // again on the next tick
    app_timer_unregister(1, rec_car_video_check_lock_percentage);
    lock_clip(name);
    rec_lock_check_done = 1;
    lock_counted();
}

extern "C" int rec_car_video_start_lock_check(void)
{
    rec_lock_check_done = 0;
    return app_timer_register(1, rec_car_video_check_lock_percentage);
}

// The clip that held the shock was still open at the check, which locked the one before it; it is
// locked once the recorder has closed it (the next clip opened, or the recording stopped), and
// that ends the request.
extern "C" void rec_car_video_on_clip_closed(void)
{
    if (rec_car_video.lock_counter <= 0 || !rec_lock_check_done) return;
    char name[128] = {};
    if (lock_target(name, sizeof name) != 0 || lock_clip(name) != 0) return;
    rec_car_video.lock_counter = 1;
    lock_counted();
}

extern "C" int rec_car_video_emergency_path(const char *source, char *out, size_t size)
{
    const char *slash = source ? strrchr(source, '\\') : nullptr;
    const char *base = slash ? slash + 1 : source;
    if (!base || !base[0]) return -1;
    char folder[32];
    folder_path(folder, sizeof folder, "EMERGENCY");
    const int n = snprintf(out, size, "%s\\%s", folder, base);
    return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}

extern "C" int rec_car_video_editor_window(int from_start, int length, int event_at, UW *a_ms, UW *b_ms)
{
    if (length <= 0 || event_at < 0) return -1;
    int a, b;
    if (from_start) {
        a = 0;
        b = length > event_at + length / 2 ? length : event_at + length / 2;
    } else {
        a = event_at > length / 2 ? event_at - length / 2 : 0;
        b = a + length;
    }
    *a_ms = static_cast<UW>(a) * 1000;
    *b_ms = static_cast<UW>(b) * 1000;
    return 0;
}

namespace {

void editor_clear()
{
    const INT requested = rec_editor.requested;
    const UH speed = rec_editor.io_speed;   // what the editor was last given
    rec_editor = rec_editor_rec{};
    rec_editor.requested = requested;
    rec_editor.io_speed = speed;
}

int cut_failed(const char *why)
{
    log_printf("Emergency record action abort: %s", why);
    editor_clear();
    gui(REC_GUI_QUICK_STOP, 0);
    gui(0);
    return -1;
}

}  // namespace

extern "C" int rec_car_video_editor_cut_job(void)
{
    if (rec_editor.busy != REC_EDITOR_REQUESTED) return 0;
    static char source[64], dest[64];
    static UW list[3];
    UW a = 0, b = 0;
    if (rec_car_video_editor_window(rec_editor.from_start, rec_editor.length, rec_editor.event_at, &a, &b) != 0)
        return cut_failed("nothing to cut");
    strcpy(source, rec_editor.source);
    if (rec_car_video_emergency_path(source, dest, sizeof dest) != 0) return cut_failed("no name for the cut");
    const int ed = app_pipe_get_editor_pipe(APP_PIPE_EDITOR);
    if (ed < 0) return cut_failed("no editor");
    list[0] = reinterpret_cast<UW>(source);
    list[1] = list[2] = 0;
    const UW id = static_cast<UW>(ed);
    if (mw_editor_cmd(EDT_DCF_CLEAR_EDIT_LIST, id, 0) < 0 || mw_editor_cmd(EDT_DCF_ADD_EDIT_LIST, id, reinterpret_cast<UW>(list)) < 0 ||
        mw_editor_cmd(EDT_DCF_ADD_OUT_NAME, id, reinterpret_cast<UW>(dest)) < 0 ||
        mw_editor_cmd(EDT_DCF_SET_MARK_A, id, a) < 0 || mw_editor_cmd(EDT_DCF_SET_MARK_B, id, b) < 0 ||
        mw_editor_cmd(EDT_DCF_CROP2NEW, id, 0) < 0)
        return cut_failed("the editor refused the cut");
    log_printf("Emergency clip %s from %s (%u-%u ms)", dest, source, static_cast<unsigned>(a), static_cast<unsigned>(b));
    rec_editor.busy = REC_EDITOR_CUTTING;
    // Beside a running recording the cut starts at the slowest speed (the recording timer then
    // follows the recorder's load).
    if (rec_car_video.state == REC_STATE_RECORDING) rec_car_video_editor_speed(EDITOR_SPEED_BESIDE_RECORDING);
    return 0;
}

extern "C" int rec_car_video_editor_report(UW msg)
{
    if (rec_editor.busy == 0) return 0;
    if (msg != REC_HMSG_EDITOR_DONE) log_printf("Emergency record action abort: the editor failed (0x%x)", static_cast<unsigned>(msg));
    editor_clear();
    return 0;
}
