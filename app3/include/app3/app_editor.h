// The application's editor library ("[RiviZoz - Editor]"), its recovery of recordings a power
// loss cut off: the movie middleware keeps the index of every recording in its index store until
// the recording closes, so an index left in the store names a clip whose movie header was never
// written. The library finds those (the recovery list), has the movie editor rebuild each clip
// from its index, deletes a clip that cannot be rebuilt, and releases every index it handled.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_EDITOR_RECOVERY_MAX 4u
#define APP_EDITOR_NAME_LEN 64u

// The recovery list the last search filled: the clips (recovery files) and their index names.
typedef struct app_editor_recovery_rec {
    char recover[APP_EDITOR_RECOVERY_MAX][APP_EDITOR_NAME_LEN];
    char index[APP_EDITOR_RECOVERY_MAX][APP_EDITOR_NAME_LEN];
    UW count;
} app_editor_recovery_rec;
extern app_editor_recovery_rec app_editor_recovery;

// Searches the index store for the recordings left in the movie root's last folder; the editor's
// result (negative when none is left or the search failed).
int app_editor_find_recovery(void);
// 0 when a cut-off recording can be restored (after a new search), else negative.
int app_editor_recovery_check(void);
// Queues the rebuilding of every listed clip on the editor; an index whose clip is gone is
// released at once. The editor reports the end with its result message (0xbb000000 or
// 0xbb000001) to the application. 0, or negative when nothing could be queued.
int app_editor_recover_all(void);
// The editor's report for one clip: a clip that could not be rebuilt is deleted; the index is
// released whatever the result. 0.
int app_editor_recover_end_hdlr(const char *recover, const char *index, int result);
// The user declined: every listed clip deleted and its index released; the last release's result.
int app_editor_unsaved_movie_delete(void);

// ---- the editing wrappers ----
// Edit types and their editor pipes: 0, 4 and 5 the first (0x10000), 1 the second (0x20000), 3
// the third (0x40000). Each wrapper takes the edit type first and refuses (with its message, -1)
// a type it does not serve; otherwise it answers the editor's result.
int app_editor_cmd_1210(int type, UW v);            // type 0
int app_editor_cmd_1214(int type, UW v);            // type 0
int app_editor_cmd_120f(int type, UW a, UW b);      // type 0
int app_editor_cmd_120d(int type, UW a, UW b);      // types 0, 5
int app_editor_cmd_120e(int type, UW a, UW b);      // types 0, 5
int app_editor_cmd_1106(int type);                  // types 0, 1, 3, 5 (and those below)
int app_editor_cmd_1104(int type);
int app_editor_cmd_1109(int type);
int app_editor_cmd_120a(int type);
int app_editor_cmd_1206(int type);
int app_editor_cmd_1201(int type, UW v);
int app_editor_cmd_1202(int type, UW v);
int app_editor_cmd(int type, UW code, UW v);
int app_editor_edit_file(int type, const char *file);   // types 0, 1, 3, 4, 5
int app_editor_clean_list(int type);                    // types 0, 1, 3, 4, 5
int app_editor_run_1105(int type);       // 0 directly; 1, 3, 5 run and waited for (its result)
int app_editor_wait_1105(int type);      // 0, 1, 3, 5: run and waited for (its result)
int app_editor_start_120b(int type, UW v);   // type 0: 0xbb00120b, then the queued 0xbb001107
int app_editor_run_1107(int type);           // type 0
int app_editor_wait_120b(int type, UW v);    // type 0: 0xbb00120b, then 0xbb001107 waited for
int app_editor_type0(int type);              // 1 for type 0
int app_editor_nop(void);
// The orientation of one file through the first pipe's edit list; the list's cleaning result.
int app_editor_set_orientation(const char *file, UW orientation);
// The callback that receives the edited file's name: registered once (types 0, 1, 3, 5), the
// registration id (the first one again on later calls).
int app_editor_register_name_cb(int type);
void app_editor_name_cb(const char *name);
// The last edited file's name the callback kept ("" before any).
extern char app_editor_last_name[APP_EDITOR_NAME_LEN];
// Forgets the registration and the last name (a fresh application; tests).
void app_editor_wrappers_reset(void);
// How fast the editors' copies read (channel 0) and write (channel 1) beside a recording, in
// bytes per millisecond (0: as fast as the card goes); one setting for every editor. 0, or -1 for
// another channel.
int app_editor_set_io_speed(int editor, UW channel, UW speed);

#ifdef __cplusplus
}
#endif
