// The movie editor API: what the DCF-level file editor uses of the editor framework, the format
// manager and the file system.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Waits for all of `bits` of the framework's flag (bit 1 when 0) and clears them; 0, or -1.
int edtmgr_wait_done(UW bits);
int edtmgr_signal_done(UW bits);
// Creates `path` empty when it does not exist; 0, or -1 when it can be neither read nor made.
int edtmgr_touch_file(const char *path);
// The format name of a path, from the text after its first '.' (case-sensitive): "MP4", "MOV",
// "m2ts", "MTS", "AVI" or "M4A" into out (5 bytes); 0, or -1 with out unchanged when none matches.
int edtmgr_set_format(const char *path, char *out);
// Free space in KB of the active storage slot's drive; 0 without one.
UW edtmgr_get_free_space_kb(void);
// The id of the module of `kind` registered for format `name`; 0, or -1.
int edtmgr_find_format(const char *name, UW kind, UW *out);
// The process (func) operation of the editor module for `fmt_name`; -1 when there is none.
int edtmgr_fmt_process(const char *fmt_name, UW cmd, UW param, UW arg);
int edtmgr_fmt_func(const char *fmt_name, UW cmd, UW param);
int edtmgr_fmt_cmd(UW cmd, UW a, UW b, UW c);
// Whether two movies can be merged: 0; -5 when the DCF management's companion answers differ or
// the video descriptions do, -6 the sound, -7 the extra tracks; -1 when one cannot be opened.
int edtmgr_check_merge(const char *path1, const char *path2, UW stream_type1, UW stream_type2);

#ifdef __cplusplus
}
#endif
