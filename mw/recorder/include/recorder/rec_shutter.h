// The recorder's shutter controller ("Recorder Snapshot Shutter Controller", `G_rec_shutter_cntl`):
// the task that sequences the exposures of one still capture. It starts the first exposure when
// told (0xba00103a), each further one when the raw picture of the one before was taken and a raw
// buffer is free, paces them on the video input's frames (the VIN handler of mw/rec_sh.h) and a
// minimum gap, drives the mechanical shutter, counts the pictures down to the target and reports
// to the requester through its callbacks and its reply queue. Beside it: the exposure-time
// records of a burst, the 64 KB snapshot debug log with its dump, and the profiling switches.
#pragma once

#include <itron.h>

// ---- code numbers ---------------------------------------------------------------------------------
constexpr UW REC_SH_MSG_CAPTURE_START = 0xba00103au;
constexpr UW REC_SH_ERR_CREATE = 0xba003014u;   // posted when the task or its mutex cannot be made
constexpr UW REC_SH_QUEUE_BLOCKS = 32;
constexpr UW REC_SH_STACK = 12 * 1024;
constexpr PRI REC_SH_PRI_CREATED = 60, REC_SH_PRI_RUNNING = 23;

// The control byte.
constexpr UB REC_SH_ENABLE_MASK = 0x3f, REC_SH_FREEZE = 0x40, REC_SH_FORCE_STOP = 0x80;

// Request kinds, capture flags and video-input options.
constexpr UW REC_SH_KIND_SINGLE = 1, REC_SH_KIND_DUAL = 3, REC_SH_KIND_NATURAL = 110;
constexpr UW REC_SH_CAP_FAKE_RAW = 1u << 1;      // the raw-capture module signals itself
constexpr UW REC_SH_CAP_MSHUTTER = 1u << 4;      // mechanical shutter
constexpr UW REC_SH_CAP_INTERVAL = 1u << 7;      // timed pictures: the exposure times keep the interval
constexpr UW REC_SH_CAP_RAW_PER_PIC = 1u << 17;  // a raw buffer per picture
constexpr UW REC_SH_VIN_END_CB = 1u << 0;        // end callback without frame pacing
constexpr UW REC_SH_VIN_PACE = 1u << 1;          // pace on the video-input frame interrupt

// End-callback statuses: 0 a picture (more follow), 1 no raw buffer free, 2 the last picture;
// 3 the capture failed (a mechanical shutter that never became ready).
constexpr UW REC_SH_END_NEXT = 0, REC_SH_END_FULL = 1, REC_SH_END_LAST = 2, REC_SH_END_FAILED = 3;

// The recorder framework's events (mw_recorder_set_event on the capture's pipe).
constexpr UW REC_FW_EVT_CAPTURE_DONE = 0x20, REC_FW_EVT_EXPOSURE = 0x100, REC_FW_EVT_NO_RAW = 0x200;

// The mechanical shutter: the position at which the controller acts, and how long it waits for
// the shutter's ready state (1 ms polls) before it gives the capture up.
constexpr UH REC_SH_MSH_POSITION_ACT = 1;
constexpr UW REC_SH_MSH_WAIT_POLLS = 2000;

// ---- records ---------------------------------------------------------------------------------------
// What the first and next callbacks get: four words and a block of six.
struct rec_sh_cb_rec {
    UW capture_flags, parameter, captured, vin_options;
    UW status;             // 0
    UW pic_flags_channel;  // byte 0 the picture flags (bit 0; + 2 for the further pictures of kind 3), byte 1 the sensor channel
    UW value;
    UW zero;
    UW vin_frame;          // the frame counter the interrupt took (further pictures; 0 for the first)
    UW fw_vin_frame;       // the video input's frame counter at the first exposure (0 for the others)
};
static_assert(sizeof(rec_sh_cb_rec) == 40, "four words and a block of six");

typedef int (*rec_sh_shot_fn)(rec_sh_cb_rec *rec);
typedef int (*rec_sh_end_fn)(UW count, UW status);

// The capture request, copied whole by zelv_shutter_cntl_set.
struct rec_sh_request {
    UB pipe;               // recorder pipe of the capture
    UB restore_sensor;     // switch the sensor back to the photo mode at the end
    UB stop_on_full;       // 1: stop when no raw buffer is free
    UB profile_variant;    // 1: profiling point 0 for picture 0
    UW reply_queue;        // the requester's queue for the notifications (0: none)
    UW target;             // pictures
    UW kind;               // REC_SH_KIND_*
    UW capture_flags;      // REC_SH_CAP_*
    UW parameter;          // handed to the callbacks
    UW requester0;
    UW vin_options;        // REC_SH_VIN_*
    UW requester1;
    UB pic_flags;          // bit 0 handed to the callbacks
    UB sensor_channel;
    UB pad0[2];
    UW value;              // handed to the callbacks
    UW requester2;
    UW frame_counter;      // the VIN frame counter the interrupt took
    UW requester3;
    UW first_expo_ms;      // system ms of the pacing reference
    UW gap_ms;             // least ms between the reference and the next exposure
    rec_sh_shot_fn first_cb;
    rec_sh_shot_fn next_cb;
    rec_sh_end_fn end_cb;
    UH buffer_index;       // raw buffer to check with the still helpers (0 none)
    UB follow_flags;       // bits 1-7: tell the framework REC_FW_EVT_EXPOSURE before each exposure
    UB pad1;
};
static_assert(sizeof(rec_sh_request) == 80, "the request's layout");

// The controller record.
struct rec_sh_ctl {
    ID task_id, mutex_id, queue_id;
    UB update_pending;
    UB control;            // bits 0-5 enable mask, bit 6 freeze, bit 7 force stop
    UB vmsh_strobe;
    UW remaining, captured;
    rec_sh_request request;
};
extern rec_sh_ctl G_rec_shutter_cntl;

// What the controller asks of services not built yet: the still helpers' buffer check (raw
// buffer index: -1 when none is free), the switch back to the photo mode, and the image-algorithm
// file context's mode. Until registered each prints "<name> not built" and fails.
struct rec_sh_services {
    int (*buffer_check)(UH index);
    int (*restore_photo)(void);
    int (*algo_file_mode)(void);
};
void rec_sh_services_register(const rec_sh_services *ops);   // null: the stand-ins again
// The recorder framework's still queue (0: none; the controller then logs what it would post).
void rec_sh_set_still_queue(ID queue);

// ---- the controller -----------------------------------------------------------------------------------
extern "C" {
// The queue id, or -1 when the queue cannot be made.
int rec_sh_init(void);
int zelv_shutter_cntl_enable(UW mask);
int zelv_shutter_cntl_set(const rec_sh_request *req);
int zelv_shutter_cntl_get(rec_sh_request *out);
int zelv_shutter_cntl_update(UW target);
int zelv_shutter_cntl_freeze(UW on);
int zelv_shutter_cntl_force_stop(UW on);
void zelv_shutter_cntl_vmsh_strobe(UW v);

// ---- the snapshot debug log -------------------------------------------------------------------------
// how: bit 0 a line feed after the line, bit 1 the "[ms] " prefix.
constexpr UW REC_SH_MSG_LF = 1u << 0, REC_SH_MSG_TIME = 1u << 1;
constexpr UW REC_SH_LOG_BYTES = 0x10000, REC_SH_LINE_BYTES = 256;
void rec_sh_snap_msg(UW how, UW to_console, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int rec_sh_snap_msg_switch(UW on);
int rec_sh_show_switch(UW on);
int rec_sh_preflash_switch(UW on);
int rec_sh_lag_prof_switch(UW on);
int rec_sh_cap_prof_switch(UW on, UW mode);
int rec_sh_mp_debug_switch(UW on);
UB rec_sh_snap_msg_enabled(void);
UB rec_sh_show_msg(void);
UB rec_sh_preflash_debug(void);
UB rec_sh_lag_prof(void);
UB rec_sh_mp_debug(void);
int rec_sh_cap_prof_enabled(UW *index);
int rec_sh_snap_msg_dump(const char *file_name);
// The log's length (at most REC_SH_LOG_BYTES) and write position from its base.
UW rec_sh_snap_msg_length(void);
UW rec_sh_snap_msg_write_pos(void);
// The "rec" sub-command of the shell's `t` command.
int rec_sh_test_cmd(void *env, int argc, char **argv);
// A shell that registers its own "t rec" hands it here, so that rec_sh_init does not register
// the recorder's own command beside it.
void rec_sh_set_test_cmd(int (*fn)(void *env, int argc, char **argv));

// ---- exposure times --------------------------------------------------------------------------------
constexpr UW REC_SH_EXPO_RECORDS = 128;
constexpr UW REC_SH_EXPO_MAX_GAP_MS = 3600 * 1000;
// A picture's date and time (the RTC's nine fields) and its hundredths.
struct rec_sh_expo_time {
    int sec, min, hour, mday, mon, year, wday, yday, isdst;   // as rtc_tm (mon 0-11, full year)
    UB hundredths;
};
void rec_sh_set_expo_time(UW index, UW interval_ms);
int rec_sh_get_expo_time(UW index, rec_sh_expo_time *out);
void rec_sh_clear_expo_times(void);
// t advanced by ms (in 10 ms steps, at most one hour; "Limit time_gap to 1Hour!!!!" beyond).
void rec_sh_expo_add(rec_sh_expo_time *t, UW ms);
}
