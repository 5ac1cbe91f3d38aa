// Event and emergency recording of the recording application: the lock key (and the G-sensor
// shock), the event key, the quick stop, the editor cut, the lock check and the event folders
// with their limits. Runs on the application task.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define REC_EVENT_KEY_LOCK 0x0fu
#define REC_EVENT_KEY_EVENT 0x22u
#define REC_EVENT_KEY_QUICK_STOP 0x24u

// Operations and screen operations of the recording application this part runs.
#define REC_OP_LOCK_CHECK 0x52u
#define REC_OP_EVENT_LIMITS 0x53u
#define REC_OP_EMERGENCY_LIMIT 0x54u
#define REC_OP_WARNING 0x41u
#define REC_GUI_EVENT_ICON 0x75u
#define REC_GUI_QUICK_STOP 0x76u
#define REC_GUI_LOCK_ICON_ON 0x77u
#define REC_GUI_LOCK_ICON_OFF 0x78u
// Warnings: 10 "busy, try later" for a refused lock, 11 for a full event folder.
#define REC_WARNING_EVENT_BUSY 10u
#define REC_WARNING_FOLDER_FULL 11u

#define REC_EVENT_FOLDER_LIMIT 100
#define REC_EMERGENCY_FOLDER_LIMIT 3
#define REC_EDITOR_MIN_DELAY_S 3
#define REC_EDITOR_DEFAULT_LENGTH_S 30

typedef struct rec_event_rec {
    UB blocked;
    UB emergency;
    UB quick_stop;
    UB stop_request;
    UB parking;
    UB has_start;        // an event start is recorded
    INT start;           // record_time at the event start
} rec_event_rec;
extern rec_event_rec rec_event;

typedef struct rec_editor_rec {
    UB busy;
    UB from_start;
    H length;            // seconds
    H io_speed;
    INT requested;       // the cut length asked for, seconds
} rec_editor_rec;
extern rec_editor_rec rec_editor;

extern UW rec_lock_icon;           // 1 while the lock icon is shown
extern UB rec_lock_check_done;     // the lock check of the last request has run

int rec_car_video_lock_key(UW p1, UW p2);
int rec_car_video_event_key(UW p1, UW p2);
int rec_car_video_quick_stop(void);
int rec_car_video_editor_road(void);
// The length of an extended event clip: time since the previous event start `since`.
int rec_car_video_event_length(int type, int since, int has_prev, int blocked);
// The editor cut: from the start flag and the length for a recording `d` seconds old (d < 0: no
// recording start known) at record_time `t`.
void rec_car_video_editor_cut(int d, int t, int requested, UB *from_start, H *length);
// Entries of a folder ("D:\\EVENT") as the limits count them; -1 when it cannot be read (none).
int rec_car_video_count_folder(const char *folder);
int rec_car_video_event_limits(void);
int rec_car_video_emergency_limit(void);
// Operation 0x52: the lock check, registered in timer group 1; it locks the last clip, or the one
// before it while the last is open (the library's current-file-closed flag), counts the lock in
// the locked total and runs the lock quota. The clip-close step locks the clip held at a shock
// once the recorder closed it (recorder report 0xba000017, or the stop).
int rec_car_video_start_lock_check(void);
void rec_car_video_check_lock_percentage(int arg);
void rec_car_video_on_clip_closed(void);

#ifdef __cplusplus
}
#endif
