// The recording application's numbered operations (rec_car_video_func): the record start with
// its card checks, the stop, the record key, the warnings and their blink, the storage and
// recorder error reactions and the free-space report; and the timers they install: the
// once-a-second recording timer, the 500 ms warning blink, and the card-ready start-up timer that
// starts recording by itself at power-on. Operations not built yet fail with their message.
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <peripheral/gpio.h>
#include <peripheral/peripheral.h>
#include <peripheral/rtc.h>
#include <storage/ff.h>
#include <storage/scardmgr.h>
#include <mwsys/registry.h>
#include <system/cmdline.h>

#include "aaa/exp_index.h"
#include "app3/app_blend.h"
#include "app3/applib.h"
#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "app3/app_sensor.h"
#include "app3/app_video.h"
#include "app3/card.h"
#include "cardv/car_card_full.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "cardv/rec_event.h"

namespace {

// Operation ids.
enum : UW {
    OP_RECORD = 0x00,
    OP_STOP = 0x01,
    OP_PRE_RECORD = 0x02,
    OP_SWITCH_USB = 0x29,
    OP_NUMBERS_TO_CARD = 0x2b,
    OP_FILE_LIMIT = 0x33,
    OP_INDEX_LIMIT = 0x34,
    OP_MEMORY_RUNOUT = 0x35,
    OP_MUXER_READY = 0x36,
    OP_FRAGMENTED = 0x37,
    OP_IO_ERROR = 0x38,
    OP_STORAGE_RUNOUT = 0x39,
    OP_DCF_FULL = 0x3a,
    OP_RECORD_PREPARE = 0x3d,
    OP_WARNING = 0x41,
    OP_WARNING_HIDE = 0x42,
    OP_CARD_FULL = 0x50,
    OP_CARD_RECHECK = 0x51,
    OP_LOCK_CHECK = 0x52,
    OP_EVENT_LIMITS = 0x53,
    OP_EMERGENCY_LIMIT = 0x54,
    OP_EDITOR_CUT = 0x55,
    OP_EDITOR_DONE = 0x56,
    OP_RECORD_KEY = 0x57,
    OP_MOTION_ON = 0x65,
    OP_MOTION_OFF = 0x66,
    OP_FREE_SPACE = 0x67,
    OP_FOCUS = 0x68,
    OP_LAST = 0x6d,
};

// Screen operations of the recording screen.
enum : UW {
    GUI_FLUSH = 0,
    GUI_LAYOUT = 4,
    GUI_FREE_SPACE_ICON = 0x0d,
    GUI_DATE = 0x24,
    GUI_DATE_SHOW = 0x22,
    GUI_TIME = 0x27,
    GUI_TIME_SHOW = 0x25,
    GUI_REC_ICON_SHOW = 0x3a,
    GUI_REC_ICON_HIDE = 0x3b,
    GUI_REC_SCREEN = 0x3c,
    GUI_REMAIN_TIME = 0x3d,
    GUI_REC_SCREEN_OFF = 0x3e,
    GUI_REC_TIME = 0x3f,
    GUI_STAMP_SETUP = 0x4b,
    GUI_STAMP_LAYOUT = 0x4d,
    GUI_STAMP_SHOW = 0x4c,
    GUI_STAMP_PLACE = 0x4e,
    GUI_STAMP_DATETIME = 0x4f,
    GUI_STAMP_GPS = 0x50,
    GUI_WARNING_SHOW = 0x53,
    GUI_WARNING_HIDE = 0x54,
    GUI_WARNING_TEXT = 0x55,
    GUI_EVENT_ICONS = 0x76,
    GUI_REMAIN_SHOW = 0x7e,
};

// Warning numbers (the recording screen's warning texts).
enum : UW {
    WARN_MEMORY = 4,
    WARN_PROTECTED = 5,
    WARN_CAPACITY = 7,
    WARN_FRAGMENT = 8,
    WARN_CARD_SIZE = 9,
    WARN_FILE_LIMIT = 11,
    WARN_INDEX_LIMIT = 12,
    WARN_IO_ERROR = 16,
    WARN_NO_PRE_RECORD = 17,
    WARN_NO_CARD = 25,
};

constexpr UW PREF_PHOTO_STAMP = 0x42u;
constexpr UW PREF_VIDEO_STAMP = 0x43u;
constexpr UW PREF_LED_OFF = 0xb1u;
constexpr UW RF_WARNING = 0x40u;
constexpr UW RF_MUXER_BUSY = 0x200u;
constexpr UW RF_PENDING_RECORD_START = 0x4000u;   // the next preview entry starts recording
constexpr UW RES_STAMP_LIMIT = 0x2du;
constexpr int CARD_STATUS_FRAGMENT_B = -16;
constexpr int YEAR_LAST = 2037, YEAR_WRAPPED = 2008;
constexpr int WARNING_BLINKS = 5;
constexpr int FACTORY_STOP_SECONDS = 8;
constexpr UW SPLIT_MUXERS = 0xcu;
constexpr UW REC_CONTINUE = 0x80000000u;   // a start that carries the pre-recorded part on
constexpr UW PERIODIC_REPORT = 0xba001071u;
constexpr UW KEY_DELAYED_EVENT = 0xd8010022u;
constexpr UW REC_LOAD_FIGURE = 0xba00111au;   // answers the primary pipe's load figure
// The editor's I/O speed: free while nothing records, and while a cut runs beside a recording
// it follows the recorder's load figure (below LOAD_LOW fast, from LOAD_HIGH on slowest).
constexpr UH EDITOR_SPEED_IDLE = 34464, EDITOR_SPEED_FAST = 1000, EDITOR_SPEED_SLOW = 5;
constexpr int LOAD_LOW = 15, LOAD_HIGH = 30;
constexpr int COLOUR_YELLOW = 5, COLOUR_GREEN = 2;
#define FACTORY_TEST_FILE "d:\\test_kelmor.txt"
#define GPS_TEST_FILE "d:\\test_gps_kelmor.txt"

rec_car_video_rec &R = rec_car_video;
app_descriptor &D = rec_car_video_app;

UB led_toggle;
UB restart_pending;
// Automatic record starts after a failed one: at most START_RETRIES more, START_RETRY_TICKS
// recording-timer seconds apart, so that a start that keeps failing neither loops without a pause
// nor goes on for ever.
constexpr int START_RETRIES = 3;
constexpr int START_RETRY_TICKS = 2;
constexpr int START_SETTLED_SECONDS = 10;
int failed_starts;
int retry_ticks;
int warning_ticks;
int auto_ticks;

int op(UW id, UW p1 = 0, UW p2 = 0) { return rec_car_video_func(id, p1, p2); }
int gui(UW id, UW p1 = 0, UW p2 = 0) { return cardv_ext->rec_gui(id, p1, p2); }
void gui_ptr(UW id, const void *p1, const void *p2 = nullptr)
{
    gui(id, static_cast<UW>(reinterpret_cast<uintptr_t>(p1)), static_cast<UW>(reinterpret_cast<uintptr_t>(p2)));
}

void led(bool high)
{
    gpio_config_pin(CARDV_GPIO_REC_LED, GPIO_FUNC_OUT);
    if (high) gpio_set_pin(CARDV_GPIO_REC_LED);
    else gpio_clr_pin(CARDV_GPIO_REC_LED);
}

int warn(UW n) { return op(OP_WARNING, n); }

void editor_speed(UH speed) { rec_car_video_editor_speed(speed); }

// While the editor cuts, its speed follows the recorder's load figure. The recorder is asked
// only then: the figure has no other use.
void editor_speed_follow_load()
{
    if (rec_editor.busy < REC_EDITOR_CUTTING) return;
    const int load = app_rec_to_pipe(APP_PIPE_REC_AV, REC_LOAD_FIGURE, 0);
    if (load < 0) return;
    const UH speed = load < LOAD_LOW ? EDITOR_SPEED_FAST : load >= LOAD_HIGH ? EDITOR_SPEED_SLOW : rec_editor.io_speed;
    if (speed != rec_editor.io_speed) editor_speed(speed);
}

// The clock as the screen shows it: a year past 2037 reads 2008, and is written back so.
void read_clock(cardv_date *date, cardv_time *time)
{
    rtc_tm tm{};
    rtc_get_tm(&tm);
    if (tm.year > YEAR_LAST) {
        tm.year = YEAR_WRAPPED;
        tm.sec += 1;
        rtc_set_tm(&tm);
        rtc_get_tm(&tm);
    }
    date->year = static_cast<UH>(tm.year);
    date->month = static_cast<UB>(tm.mon + 1);
    date->day = static_cast<UB>(tm.mday);
    time->hour = static_cast<UB>(tm.hour);
    time->minute = static_cast<UB>(tm.min);
    time->second = static_cast<UB>(tm.sec);
}

void show_clock(const cardv_date &date, const cardv_time &time)
{
    gui_ptr(GUI_DATE, &date);
    gui(GUI_DATE_SHOW);
    gui_ptr(GUI_TIME, &time);
    gui(GUI_TIME_SHOW);
    gui(GUI_FLUSH);
}

void stamp_datetime(UB mode)
{
    cardv_date date{};
    cardv_time time{};
    read_clock(&date, &time);
    if (mode & 1) gui_ptr(GUI_STAMP_DATETIME, &date, &time);
    if (mode & 2) gui(GUI_STAMP_GPS);
}

// The card's capacity in KB, 0 when no card is usable.
uint64_t card_capacity_kb()
{
    const int slot = app_card_get_active_slot();
    scardmgr_geometry g{};
    if (slot < 0 || scardmgr_get_geometry(slot, &g) != 0) return 0;
    return g.total_sectors * g.bytes_per_sector / 1024u;
}

}  // namespace

extern "C" uint64_t rec_car_video_card_capacity_kb(void) { return card_capacity_kb(); }

extern "C" void rec_car_video_editor_speed(UH speed)
{
    rec_editor.io_speed = speed;
    cardv_ext->editor_io_speed(0, speed);
    cardv_ext->editor_io_speed(1, speed);
}

namespace {

// The active card's size as the card manager measured it (10^6 bytes).
int card_size_mb() { return active_card_status.card_size; }

// Operation 0: the recorder set up and started (p1 1: the card checked first).
int record(UW check)
{
    if (check == 1) {
        const int st = app_card_status_check(1);
        if (st == CARD_STATUS_WP_CARD) return warn(WARN_PROTECTED);
        if (st == CARD_STATUS_NOT_ENOUGH_SPACE) return op(OP_CARD_FULL);
        if (st == CARD_STATUS_CHK_FRGMT_FAIL || st == CARD_STATUS_FRAGMENT_B) return warn(WARN_FRAGMENT);
        if (card_size_mb() < APP_CARD_SIZE_MIN) return warn(WARN_CARD_SIZE);
    }
    if (card_size_mb() < APP_CARD_SIZE_MIN) {
        log_printf_color(COLOUR_YELLOW, "CARD LESS THAN 4G");
        return warn(WARN_CARD_SIZE);
    }
    R.record_time = 0;
    R.track_first = 1;
    app_status.cur_file_closed = 0;
    app_video_setup_record_mode();
    app_rec_setup_muxers(SPLIT_MUXERS);
    if (R.state != REC_STATE_PRE_RECORDING) cardv_stamp_start(1);
    R.periodic_countdown = 0;
    app_timer_register(1, rec_car_video_rec_timer);
    int r;
    if (R.state == REC_STATE_PRE_RECORDING) {
        r = app_rec_exec_record(REC_CONTINUE);
        R.record_time = (app_rec_prerec_len + 500) / 1000;
    } else {
        r = app_rec_exec_record(0);
    }
    D.gflags |= APP_GF_BUSY;
    D.flags |= RF_MUXER_BUSY;
    R.state = REC_STATE_RECORDING;
    gui(GUI_REC_SCREEN);
    gui(GUI_REC_ICON_SHOW);
    gui(GUI_REC_TIME, static_cast<UW>(R.record_time));
    gui(GUI_REMAIN_TIME);
    return r;
}

int stop()
{
    app_timer_unregister(1, rec_car_video_rec_timer);
    if (R.state == REC_STATE_RECORDING) app_rec_exec_preview(0);
    R.state = REC_STATE_STOPPED;
    editor_speed(EDITOR_SPEED_IDLE);
    memset(&R.event, 0, sizeof R.event);
    rec_event = rec_event_rec{};
    app_status.event_lock = 0;
    R.emergency_pending = 0;
    gui(GUI_REC_ICON_HIDE);
    gui(GUI_REC_SCREEN_OFF);
    gui(GUI_EVENT_ICONS);
    return 0;
}

// Operation 2: the pre-recording started by the application library; refused, warning 17.
int pre_record()
{
    if (app_rec_exec_prerecord(0) == -1) {
        warn(WARN_NO_PRE_RECORD);
        log_printf("WARNING_PRE_RECORDING_NOT_PERMIT");
        return -1;
    }
    D.gflags |= APP_GF_BUSY;
    R.state = REC_STATE_PRE_RECORDING;
    gui(GUI_REC_SCREEN);
    gui(GUI_REC_ICON_SHOW);
    return gui(GUI_FLUSH);
}

int record_key()
{
    if (R.state == REC_STATE_RECORDING) return stop();
    if (R.state != REC_STATE_PREVIEW && R.state != REC_STATE_PRE_RECORDING) return 0;
    const int st = app_card_status_check(1);
    if (st == CARD_STATUS_NO_CARD) {
        warn(WARN_NO_CARD);
        return -1;
    }
    if (st == CARD_STATUS_WP_CARD) {
        warn(WARN_PROTECTED);
        log_printf("WARNING_CARD_PROTECTED");
        return st;
    }
    if (st == CARD_STATUS_NOT_ENOUGH_SPACE) return op(OP_CARD_FULL);
    if (st != 0) return st;
    R.card_capacity_kb = card_capacity_kb();
    if (R.card_capacity_kb <= REC_CARD_CAPACITY_MIN_KB) {
        warn(WARN_CAPACITY);
        return -1;
    }
    R.lock_counter = -1;
    return record(0);
}

int warning(UW n)
{
    if (D.flags & RF_WARNING) {
        gui(GUI_WARNING_TEXT, n);
        return gui(GUI_WARNING_SHOW);
    }
    D.flags |= RF_WARNING;
    gui(GUI_WARNING_TEXT, n);
    gui(GUI_WARNING_SHOW);
    gui(GUI_FLUSH);
    return app_timer_register(2, rec_car_video_warning_timer);
}

int warning_hide()
{
    if (!(D.flags & RF_WARNING)) return 0;
    D.flags &= ~RF_WARNING;
    app_timer_unregister(2, rec_car_video_warning_timer);
    return gui(GUI_WARNING_HIDE);
}

void note_failed_start();

// A recording that runs out of memory within its first seconds counts as a failed start: once
// the automatic starts are used up, the restart is not marked (a recorder that runs out at once
// every time would otherwise be restarted for ever).
int memory_runout()
{
    warn(WARN_MEMORY);
    log_printf_color(COLOUR_GREEN, "Runout memory: Stop record, wait Editor and then Record again");
    note_failed_start();
    if (!cmdline_exists("rec_error_auto_ctl", "disable") && R.event.recording_on == 0 && failed_starts <= START_RETRIES)
        restart_pending = 1;
    return stop();
}

// The mux manager reports it is still draining while the stop runs, before the recorder is back
// in preview: the restart then waits for the preview entry (the pending record start).
int muxer_ready()
{
    if (!restart_pending) return 0;
    restart_pending = 0;
    if (R.state != REC_STATE_PREVIEW) {
        D.flags |= RF_PENDING_RECORD_START;
        return 0;
    }
    return op(OP_RECORD_KEY);
}

int fragmented()
{
    if (R.state == REC_STATE_RECORDING) {
        log_printf_color(COLOUR_YELLOW, "[REC_CAR_VIDEO] STORAGE_FRGMT_ERR stop record");
        stop();
    }
    op(OP_CARD_RECHECK);
    return warn(WARN_FRAGMENT);
}

// A recording that ends on a storage error, or that the recorder ends by itself, within its
// first seconds counts as a failed start; a recording that reaches START_SETTLED_SECONDS clears
// the count (rec_car_video_rec_timer).
void note_failed_start()
{
    if (R.record_time >= START_SETTLED_SECONDS) return;
    if (++failed_starts > START_RETRIES)
        log_printf_color(COLOUR_YELLOW, "[REC_CAR_VIDEO] Record start failed %d times: no more automatic starts",
                         failed_starts);
}

int io_error()
{
    if (!(D.gflags & APP_GF_BUSY)) return 0;
    log_printf("[REC_CAR_VIDEO] STORAGE IO ERROR");
    if (R.state == REC_STATE_RECORDING) {
        note_failed_start();
        stop();
    }
    if (app_card_get_active() >= 0) {
        log_printf("Storage IO error");
        return warn(WARN_IO_ERROR);
    }
    return 0;
}

int storage_runout()
{
    log_printf_color(COLOUR_GREEN, "REC_CAR_VIDEO_STORAGE_RUNOUT");
    return op(OP_CARD_FULL);
}

int free_space()
{
    const int index = app_card_get_active();
    if (index < 0) return 0;
    const char letter = static_cast<char>(cardv_ext->card_drive_letter(index));
    char root[4] = {letter, ':', '\\', 0};
    const UW kb = app_sys_get_card_kb(root);
    const int mb = static_cast<int>(kb / 1024u);
    if (mb < 9) log_printf("%c,card freespace=%d,error", letter, mb);
    else log_printf("%c,card freespace=%d", letter, mb);
    return gui(GUI_REMAIN_SHOW, static_cast<UW>(mb));
}

// Motion detection: the scene figure sampled every 100 ms, its average over ten samples; 9 s
// of warm-up, a change of more than 20 from the average starts a recording (key slot 2), and a
// recording stops 9 s after the last change.
constexpr int MOTION_WARM_UP = 90, MOTION_IDLE = 90, MOTION_REWARM = 20, MOTION_SAMPLES = 10, MOTION_DELTA = 20;
struct motion_rec {
    int warm_up, sum, samples, average, idle;
    bool valid;
} motion;

int record_key_slot() { return R.key_handlers ? R.key_handlers[2]() : -1; }

// Operation 0x51: the card manager's view of the card read again (space and fragmentation), so
// that the next record start sees what the recorder just reported.
int card_recheck() { return app_card_status_check(CARD_CHECK_SPACE); }

bool is_noop(UW id)
{
    static constexpr UB noops[] = {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x10, 0x16, 0x22, 0x3b, 0x3e, 0x40,
                                   0x43, 0x49, 0x4a, 0x4d, 0x63, 0x69, 0x6a, 0x2e, 0x2f};
    for (UB n : noops)
        if (n == id) return true;
    return false;
}

bool file_exists(const char *path)
{
    ff_stat st{};
    return ff_fstat(path, &st) == 0;
}

}  // namespace

extern "C" int rec_car_video_func(UW id, UW p1, UW p2)
{
    if (id > OP_LAST || is_noop(id)) return 0;
    switch (id) {
    case OP_RECORD: return record(p1);
    case OP_STOP: return stop();
    case OP_PRE_RECORD: return pre_record();
    case OP_FILE_LIMIT:
    case OP_DCF_FULL: return warn(WARN_FILE_LIMIT);
    case OP_INDEX_LIMIT: return warn(WARN_INDEX_LIMIT);
    case OP_MEMORY_RUNOUT: return memory_runout();
    case OP_MUXER_READY: return muxer_ready();
    case OP_FRAGMENTED: return fragmented();
    case OP_IO_ERROR: return io_error();
    case OP_STORAGE_RUNOUT: return storage_runout();
    case OP_RECORD_PREPARE:
        gui(GUI_LAYOUT);
        return gui(GUI_FLUSH);
    case OP_WARNING: return warning(p1);
    case OP_WARNING_HIDE: return warning_hide();
    case OP_CARD_FULL: return rec_car_video_card_full_handling();
    case OP_CARD_RECHECK: return card_recheck();
    case OP_LOCK_CHECK: return rec_car_video_start_lock_check();
    case OP_EVENT_LIMITS: return rec_car_video_event_limits();
    case OP_EMERGENCY_LIMIT: return rec_car_video_emergency_limit();
    case OP_EDITOR_CUT: return rec_car_video_editor_cut_job();
    case OP_EDITOR_DONE:
        R.emergency_time = R.emergency_extra = 0;
        return 0;
    case OP_RECORD_KEY: return record_key();
    case OP_MOTION_ON: return app_timer_register(4, rec_car_video_motion_timer);
    case OP_MOTION_OFF: return app_timer_unregister(4, rec_car_video_motion_timer);
    case OP_FREE_SPACE: return free_space();
    // The PC takes the card: a recording is stopped (its clip closed) before the USB application.
    case OP_SWITCH_USB:
        if (R.state == REC_STATE_RECORDING || R.state == REC_STATE_PRE_RECORDING) stop();
        return app_util_switch_app(cardv_ids.usb_msc);
    case REC_OP_RES_CHANGE: return rec_car_video_res_change(p1);
    case OP_FOCUS:
        return p1 ? app_timer_register(3, rec_car_video_focus_timer) : app_timer_unregister(3, rec_car_video_focus_timer);
    default: {
        int built = 0;
        const int r = rec_car_video_config_func(id, p1, p2, &built);
        if (built) return r;
        break;
    }
    }
    char name[48];
    snprintf(name, sizeof name, "rec_car_video_func 0x%02x", static_cast<unsigned>(id));
    return cardv_not_built(name);
}

extern "C" int cardv_stamp_start(int target)
{
    if (target == 1 && app_pref[PREF_REC_RES] > RES_STAMP_LIMIT) return 0;
    const UB mode = app_pref[target == 0 ? PREF_PHOTO_STAMP : PREF_VIDEO_STAMP];
    int r = gui(GUI_STAMP_SETUP, mode, static_cast<UW>(target));
    for (UW i = 0; i < 3; i++) gui(GUI_STAMP_LAYOUT, i);
    if (mode) {
        stamp_datetime(mode);
        cardv_date date{};
        cardv_time time{};
        read_clock(&date, &time);
        show_clock(date, time);
    }
    // The main stream's stamp: its lines placed for the recorded picture, then shown.
    const app_video_mode_info *m = mode && target == 1 ? app_sensor_get_video_mode_info(rec_car_video_streamed_res()) : nullptr;
    if (m) {
        const UW size[4] = {m->width, m->height, m->width, m->height};
        gui(GUI_STAMP_PLACE, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(size)));
        gui(GUI_STAMP_SHOW, 0);
        gui(GUI_FLUSH, 1);
    }
    // A photograph's stamp: targets 0-2 placed for the capture's main picture, thumbnail and
    // screennail (their size records), shown and drawn for the pictures' blend.
    if (mode && target == 0) {
        static constexpr UW kinds[3] = {APP_BLEND_STILL_MAIN, APP_BLEND_STILL_THUMB, APP_BLEND_STILL_SCREEN};
        for (UW t = 0; t < 3; t++) {
            UW size[4];
            if (app_blend_area_size(kinds[t], size) < 0) continue;
            gui(GUI_STAMP_PLACE, t, static_cast<UW>(reinterpret_cast<uintptr_t>(size)));
            gui(GUI_STAMP_SHOW, t);
        }
        gui(GUI_FLUSH, 1);
    }
    return r;
}

extern "C" void rec_car_video_rec_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        if (!app_pref[PREF_LED_OFF]) led(true);
        gui(GUI_REC_ICON_HIDE);
        led_toggle = 0;
        return;
    }
    cardv_date date{};
    cardv_time time{};
    read_clock(&date, &time);
    if (cardv_factory_test == 1 && R.record_time >= FACTORY_STOP_SECONDS) {
        cardv_factory_test = 2;
        stop();
        return;
    }
    if (led_toggle == 0) {
        led_toggle = 1;
        if (!app_pref[PREF_LED_OFF]) led(true);
        gui(GUI_REC_ICON_SHOW);
    } else {
        led_toggle = 0;
        led(false);
        gui(GUI_REC_ICON_HIDE);
    }
    if (R.state == REC_STATE_RECORDING) {
        R.record_time += 1;
        if (R.record_time >= START_SETTLED_SECONDS) failed_starts = 0;
        if (R.periodic_countdown != 0) {
            if (--R.periodic_countdown == 0) {
                app_rec_to_pipe(APP_PIPE_REC_CURRENT, PERIODIC_REPORT, 1);
                R.periodic_countdown = R.periodic_reload;
                gui(GUI_REC_TIME, static_cast<UW>(R.record_time));
            }
        } else {
            gui(GUI_REC_TIME, static_cast<UW>(R.record_time));
        }
        gui(GUI_FLUSH);
    }
    if (R.emergency_pending) {
        log_printf("REC_CAR_VIDEO_FUNC Delayed Button4");
        app_sys_snd_msg(KEY_DELAYED_EVENT, 0, 0);
    }
    rec_car_video_event_tick();
    editor_speed_follow_load();
    const UB stamp = app_pref[PREF_VIDEO_STAMP];
    if (stamp && app_pref[PREF_REC_RES] < RES_STAMP_LIMIT) {
        if (stamp & 1) gui_ptr(GUI_STAMP_DATETIME, &date, &time);
        if (stamp & 2) gui(GUI_STAMP_GPS);
        gui(GUI_FLUSH, 1);
    }
    show_clock(date, time);
}

extern "C" void rec_car_video_warning_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        warning_ticks = 0;
        return;
    }
    warning_ticks++;
    if (warning_ticks >= WARNING_BLINKS) {
        warning_ticks = 0;
        D.flags &= ~RF_WARNING;
        app_timer_unregister(2, rec_car_video_warning_timer);
        gui(GUI_WARNING_HIDE);
    } else {
        gui((warning_ticks & 1) ? GUI_WARNING_HIDE : GUI_WARNING_SHOW);
    }
    gui(GUI_FLUSH);
}

UB cardv_factory_test;

namespace {

// The PC player on the card: copied from the ROM file system when "Player.exe" is missing or
// empty. A failed copy stops nothing; it is logged once per boot so that a card that cannot take
// the files shows in the log.
void copy_pc_player()
{
    static const char *const files[][2] = {
        {"Z:\\Player.exe", "D:\\Player\\Player.exe"},
        {"Z:\\msvcp71.dll", "D:\\Player\\msvcp71.dll"},
        {"Z:\\msvcr71.dll", "D:\\Player\\msvcr71.dll"},
        {"Z:\\mfc71u.dll", "D:\\Player\\mfc71u.dll"},
    };
    static bool failure_logged;
    ff_stat st{};
    if (ff_fstat(files[0][1], &st) == 0 && st.size != 0) return;
    ff_mkdir("D:\\Player");
    bool failed = false;
    for (const auto &f : files)
        if (ff_copy(f[0], f[1]) != 0) failed = true;
    if (failed && !failure_logged) {
        failure_logged = true;
        log_printf("PC player copy to D:\\Player failed");
    }
}

}  // namespace

// A recording the recorder ended by itself (its start failed, or it stopped on an error it did
// not report as a storage error) counts as a failed start as a storage error does.
extern "C" void rec_car_video_recording_ended(void) { note_failed_start(); }

extern "C" int rec_car_video_may_auto_start(void)
{
    if (failed_starts == 0) return 1;
    if (failed_starts <= START_RETRIES) {
        log_printf("[REC_CAR_VIDEO] Record start failed (%d of %d): next try in %d s", failed_starts, START_RETRIES,
                   START_RETRY_TICKS);
        app_timer_register(1, rec_car_video_start_retry_timer);
    }
    return 0;
}

extern "C" void rec_car_video_start_retry_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        retry_ticks = 0;
        return;
    }
    if (++retry_ticks < START_RETRY_TICKS) return;
    app_timer_unregister(1, rec_car_video_start_retry_timer);
    if (R.state == REC_STATE_PREVIEW && (D.gflags & APP_GF_READY) && D.child == 0 && app_status.auto_record)
        op(OP_RECORD_KEY);
}

extern "C" int rec_car_video_card_ready(void)
{
    failed_starts = 0;
    copy_pc_player();
    rec_car_video.card_set_up = 1;
    return app_timer_register(1, app_rec_dsc_video_auto_record_timer);
}

extern "C" void app_rec_dsc_video_auto_record_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        auto_ticks = 0;
        return;
    }
    auto_ticks++;
    log_printf("cnt is %d ", auto_ticks);
    if (auto_ticks < 2 || !(D.gflags & APP_GF_READY)) return;
    op(OP_NUMBERS_TO_CARD);
    gui(GUI_FREE_SPACE_ICON, 0);
    op(OP_FREE_SPACE);
    gui(GUI_REMAIN_TIME);
    gui(GUI_FLUSH);
    if (!file_exists(GPS_TEST_FILE)) log_printf("NO ver.cal  EXISTS  in the " GPS_TEST_FILE "!!!");
    if (file_exists(FACTORY_TEST_FILE)) cardv_factory_test = 1;
    else log_printf("NO ver.cal  EXISTS  in the " FACTORY_TEST_FILE "!!!");
    if (widget_mgr_get_current() != 0) widget_mgr_close(WIDGET_ALL, -1);
    // A recording already running (a preview entry started it) is left alone: the key would stop it.
    if (!app_status.photo_mode && D.child == 0 && app_status.auto_record == 1) {
        if (app_pref[PREF_MOTION_DET]) {
            log_printf("%s,%d:############REC_CAR_VIDEO_ENTER_MOTION_DET###########\n", __func__, 583);
            app_rec_cmd_10a0(app_pref[PREF_MOTION_DET], 1);
        } else if (R.state != REC_STATE_RECORDING && cardv_ext->usb_get_vbus() == 1 &&
                   app_pref[PREF_POWER_ON_REC] == 1 && cardv_ext->editor_recovery_check() < 0) {
            log_printf("%s,%d:############REC_CAR_VIDEO_AUTO_RECORD###########\n", __func__, 578);
            op(OP_RECORD_KEY);
        }
    }
    app_timer_unregister(1, app_rec_dsc_video_auto_record_timer);
}

extern "C" void rec_car_video_motion_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        app_pref[PREF_MOTION_DET] = 0;
        motion.idle = 0;
        motion.warm_up = 0;
        return;
    }
    if (!app_pref[PREF_MOTION_DET]) return;
    // The scene figure: the first 16 bits (the EV index) of the video exposure record.
    ae_exp_record exposure{};
    VQP_img_algo_cmd(IMG_CMD_EXPOSURE_GET, IMG_EXPOSURE_VIDEO, static_cast<UW>(reinterpret_cast<uintptr_t>(&exposure)));
    const int sample = exposure.ev;
    motion.sum += sample;
    if (++motion.samples == MOTION_SAMPLES) {
        motion.average = motion.sum / MOTION_SAMPLES;
        motion.valid = true;
        motion.sum = 0;
        motion.samples = 0;
    }
    if (motion.warm_up < MOTION_WARM_UP) {
        motion.warm_up++;
        return;
    }
    if (R.state == REC_STATE_RECORDING && ++motion.idle > MOTION_IDLE) {
        motion.idle = 0;
        motion.warm_up = MOTION_REWARM;
        record_key_slot();
        return;
    }
    const int delta = sample - motion.average;
    if (motion.valid && (delta > MOTION_DELTA || delta < -MOTION_DELTA)) {
        if (R.state == REC_STATE_PREVIEW) record_key_slot();
        else if (R.state == REC_STATE_RECORDING) motion.idle = 0;
    }
}

namespace {
int refresh_left = 6;
int stop_delay_ticks;
int reboot_ticks = 2;
int loop_delay_ticks;
constexpr int STOP_DELAY_TICKS = 10;
constexpr UW OP_FOCUS_DISPLAY = 0x68;
}  // namespace

extern "C" void rec_car_video_refresh_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        refresh_left = 6;
        return;
    }
    gui(GUI_FREE_SPACE_ICON, 0);
    if (!app_status.photo_mode) {
        op(OP_FREE_SPACE);
        gui(GUI_REMAIN_TIME);
    }
    gui(GUI_FLUSH);
    if (--refresh_left < 1) app_timer_unregister(2, rec_car_video_refresh_timer);
}

extern "C" void rec_car_video_stop_delay_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        stop_delay_ticks = 0;
        return;
    }
    if (R.state != REC_STATE_RECORDING) return;
    if (++stop_delay_ticks > STOP_DELAY_TICKS) {
        stop_delay_ticks = 0;
        app_timer_unregister(1, rec_car_video_stop_delay_timer);
        stop();
    }
}

extern "C" int rec_car_video_start_if_pending(void)
{
    if (R.state == REC_STATE_PREVIEW) return R.start_pending ? op(OP_RECORD) : 0;
    stop_delay_ticks = 0;
    return 0;
}

extern "C" void rec_car_video_loop_delay_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        loop_delay_ticks = 0;
        return;
    }
    if (++loop_delay_ticks < 2) return;
    loop_delay_ticks = 0;
    app_timer_unregister(1, rec_car_video_loop_delay_timer);
    op(OP_FOCUS_DISPLAY, 1);
}

extern "C" void rec_car_video_reboot_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED || --reboot_ticks > 0) return;
    reboot_ticks = 2;
    app_timer_unregister(1, rec_car_video_reboot_timer);
    app_sys_reboot();
}
