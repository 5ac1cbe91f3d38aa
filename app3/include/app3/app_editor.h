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

#ifdef __cplusplus
}
#endif
