// The editor framework ("Editor2"): the middleware component that serves the editor command range
// 0xbb001xxx. Up to eight editors register with it; a command either runs one of the framework's
// own functions, runs an editor's command operation in the caller's task (immediate), or is queued
// for the framework's command manager task, optionally with the caller waiting for it to have run.
#pragma once

#include <itron.h>

#include "mwsys/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// Command code: (cmd & E2_CMD_MASK) == E2_CMD_RANGE; the low byte is a framework function number
// (neither E2_QUEUED nor E2_IMMEDIATE set) or the editor's own command number.
#define E2_CMD_MASK 0xff00f000u
#define E2_CMD_RANGE 0xbb001000u
#define E2_QUEUED 0x100u
#define E2_IMMEDIATE 0x200u
#define E2_WAIT 0x10000u
#define E2_NO_RESULT 0x20000u

// Framework functions (p1, p2 as given).
#define E2_FN_REGISTER 1u          // p1 const mw_component_ops *, p2 handler: the editor id, or -1
#define E2_FN_UNREGISTER 2u        // p1 editor id
#define E2_FN_SET_INDEX_MODULE 3u  // p2 index module id
#define E2_FN_LIST_INDEXED 4u      // p1 e2_list_query *, p2 e2_list_out *

#define E2_SLOTS 8u

// Result messages of queued commands.
#define E2_MSG_OK 0xbb000000u
#define E2_MSG_FAILED 0xbb000001u
#define E2_MSG_NO_SPACE 0xbb000003u
#define E2_MSG_SAME_MARKS 0xbb000005u
#define E2_MSG_MERGE_5 0xbb000006u
#define E2_MSG_MERGE_6 0xbb000007u
#define E2_MSG_MERGE_7 0xbb000008u
#define E2_MSG_STOPPED 0xbb000009u

// The mux/demux handler an editor registers: called for every message of the framework's
// mux/demux queue.
typedef void (*e2_mdm_handler)(UW msg, UW p1, UW p2);

typedef struct e2_editor_slot {
    UB id, used;
    const mw_component_ops *ops;   // init is called at registration, command for each command
    e2_mdm_handler mdm_handler;
} e2_editor_slot;

// Function 4: the recordings left in the index store whose names begin with `prefix`.
typedef struct e2_list_query {
    const char *prefix;
    UW max;
} e2_list_query;
typedef struct e2_list_out {
    char *media_names;   // max x 64 bytes: the media file of each entry
    char *index_names;   // max x 64 bytes: work area, the entries' names
    UW *count;
} e2_list_out;

int e2_init(void);
int zelv_editor_func(UW cmd, UW p1, UW p2);
// The component table to register as the middleware's editor (MW_SYS_REG_EDITOR).
extern const mw_component_ops zelv_editor_ops;
// The message the application receives for an editor result.
UW e2_result_message(int result);
// The index module the framework was told (function 3).
UB e2_index_module(void);
// Posts a message to the mux/demux manager, which hands it to every registered editor.
int e2_post_mdm(UW msg, UW p1, UW p2);

#ifdef __cplusplus
}
#endif
