// The file-editor command entry: commands go, one at a time, to the editor implementation
// registered as the middleware's editor.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The registered editor's answer; -1 with "No editor was registered" when there is none.
int mw_editor_cmd(UW cmd, UW p1, UW p2);

#ifdef __cplusplus
}
#endif
