// Event and emergency recording of the recording application: the lock key (and the G-sensor
// shock), the event key, the quick stop, the editor cut, the lock check and the event folders
// with their limits. Runs on the application task.
#pragma once

#include <stddef.h>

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
    INT start_prev;      // record_time at the last request (the start or an extension)
    INT extension;       // the clip ends when the time since its start is extension + 20 s
    INT stop_time;       // record_time when the clip was last told to end
} rec_event_rec;
extern rec_event_rec rec_event;

typedef struct rec_editor_rec {
    UB busy;
    UB from_start;
    H length;            // seconds
    UH io_speed;
    INT requested;       // the cut length asked for, seconds
    INT event_at;        // seconds into the source clip at the request
    char source[64];     // the clip being recorded at the request
} rec_editor_rec;
extern rec_editor_rec rec_editor;
// Editor busy states: 1 a cut is asked for (it waits for its source clip to close), 2 the editor
// cuts it.
#define REC_EDITOR_REQUESTED 1u
#define REC_EDITOR_CUTTING 2u

// Operation 0x55: the emergency cut of the editor mode, once its source clip is closed: the
// editor crops the requested length around the event into "<card>:\EMERGENCY\<source name>".
// The window [a, b) in ms (from the start: a = 0 and b covers the event; otherwise the length
// centred on the event); -1 when nothing is to be cut.
int rec_car_video_editor_window(int from_start, int length, int event_at, UW *a_ms, UW *b_ms);
int rec_car_video_editor_cut_job(void);
// The emergency clip's path for a source clip into out; -1 when it has no file part or the path
// does not fit.
int rec_car_video_emergency_path(const char *source, char *out, size_t size);
// The editor's I/O speed stored in the editor sub-record and applied to both editor channels.
void rec_car_video_editor_speed(UH speed);
// The editor's report (0xbb000000 done, 0xbb000001 failed): the editor sub-record cleared.
int rec_car_video_editor_report(UW msg);

extern UW rec_lock_icon;           // 1 while the lock icon is shown
extern UB rec_lock_check_done;     // the lock check of the last request has run

// The pre-record event clip's machine (emergency types 2 and 3); recording_on moves:
//   type 2: 0 -event-> 1 (event muxers switched in) -timer at extension + 20 s-> 5 (normal muxers
//           switched back) -muxer change complete (0xba000025)-> 0; a quick stop in 1 -> 3, which
//           ends the clip once the change it waits for completes;
//   type 3: 0 -event-> 2 (the clip holding the event splits 11 s on and is moved to the event
//           folder at its close) -next file opened (0xba000017)-> 4 -timer-> 5 -0xba000025-> 0;
//           a quick stop in 2 or 4 splits at 10 s and stops the recording.
// At 0 a request blocked meanwhile is posted again (key 0x22), a quick stop waited for as key 0x24.
#define REC_EVENT_END_AFTER_S 20
#define REC_EVENT_SPLIT_S 11
#define REC_EVENT_QUICK_SPLIT_S 10
// The recorder's reports that drive the machine.
#define REC_HMSG_NEXT_FILE_OPENED 0xba000017u
#define REC_HMSG_EVENT_FILE_CLOSED 0xba000023u
#define REC_HMSG_MUXER_OP_COMPLETE 0xba000025u
#define REC_HMSG_EDITOR_DONE 0xbb000000u
#define REC_HMSG_EDITOR_FAILED 0xbb000001u
// The forced stop request.
#define REC_HMSG_EVENT_FORCE_STOP 0xf0ff0136u
int rec_car_video_event_on_recorder(UW msg, UW p1, UW p2);
// The recording timer's step: the clip ends on time (0 nothing, 1 ended, -1 the recording stopped).
int rec_car_video_event_tick(void);
int rec_car_video_event_force_stop(void);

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
