// The DCF file editor: the editor that edits recordings as DCF clips. The application fills its
// edit list, marks and settings with immediate commands (0xbb0012xx) and runs one edit with a
// queued command (0xbb0011xx), both through the editor framework with the editor's id as p1.
#pragma once

#include <itron.h>

#include "mwsys/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// Immediate commands (p2 the parameter).
#define EDT_DCF_SET_MARK_A 0xbb001201u       // milliseconds
#define EDT_DCF_SET_MARK_B 0xbb001202u
#define EDT_DCF_ADD_EDIT_LIST 0xbb001203u    // UW[3] {name, stream type, second stream type}
#define EDT_DCF_CLEAR_EDIT_LIST 0xbb001204u
#define EDT_DCF_CHECK_MERGING 0xbb001206u
#define EDT_DCF_ADD_OUT_NAME 0xbb001207u     // name
#define EDT_DCF_SET_STREAMS 0xbb001208u      // UW[2] {stream type, second stream type}
#define EDT_DCF_REQUIRED_SPACE 0xbb001209u   // UW[2] {queued command, UW *KB}
#define EDT_DCF_STOP 0xbb00120au
#define EDT_DCF_SET_TBS 0xbb00120bu
#define EDT_DCF_SET_CFG_WORD 0xbb00120cu
#define EDT_DCF_SET_SRC 0xbb00120du          // UW[2] {index 0 or 1, name}
#define EDT_DCF_SET_DST 0xbb00120eu
#define EDT_DCF_PROFILE 0xbb00120fu          // UW[2] {param, arg}
#define EDT_DCF_SET_MERGE_MODE 0xbb001210u   // 0 the edit list, 1 the source and destination lists
#define EDT_DCF_SET_CROP_ALIGN 0xbb001214u

// Queued commands (p2 the parameter).
#define EDT_DCF_MAKER_DATA 0xbb001101u       // text
#define EDT_DCF_CMD_2 0xbb001102u            // not supported
#define EDT_DCF_DIVIDE 0xbb001103u           // mode: 0 both sides stay, 1 delete left, 2 delete right
#define EDT_DCF_CROP 0xbb001104u
#define EDT_DCF_CROP2NEW 0xbb001105u
#define EDT_DCF_MERGE 0xbb001106u
#define EDT_DCF_MERGE2NEW 0xbb001107u
#define EDT_DCF_RECOVER_ALL 0xbb001108u      // callback (media name, index entry name, result)
#define EDT_DCF_PARTIAL_DELETE 0xbb001109u
#define EDT_DCF_CMD_10 0xbb00110au           // not supported
#define EDT_DCF_EDIT_CMD_19 0xbb00110bu
#define EDT_DCF_DELETE_FILES 0xbb00110cu
#define EDT_DCF_MERGE_MPO 0xbb00110du        // UW[3] handed to the editing module

typedef void (*edt_dcf_recover_cb)(const char *media, const char *index_name, int result);

// The editor's component table (init, command edt_dcffile_func).
extern const mw_component_ops edt_dcf_ops;
int edt_dcffile_func(UW cmd, UW p1, UW p2);
// The editor's results kept for the application: after a divide the first (or remaining) clip
// and the second one; empty when none. 64 bytes each.
const char *edt_dcf_result_name(int which);

// Start-up of movie editing: the editor framework registered as the middleware's editor and told
// the index module, the ISO edit module registered with the format manager, and this editor
// registered with the framework. The editor's id (p1 of its commands), or -1.
int edt_dcf_setup(UW index_module_id);

#ifdef __cplusplus
}
#endif
