// The editor library's wrappers by edit type and its name callback (see app3/app_editor.h).
#include <stdint.h>
#include <string.h>

#include <core/print.h>

#include "app3/app_editor.h"
#include "app3/app_name.h"
#include "app3/app_pipe.h"
#include "app3/app_stream.h"
#include "mw/dcf_fedt.h"
#include "mw/editor.h"
#include "mw/editor2.h"
#include "mw/membyteop.h"

char app_editor_last_name[APP_EDITOR_NAME_LEN];

namespace {

constexpr UW EDT_SET_ORIENTATION = E2_WAIT | EDT_DCF_EDIT_CMD_19;   // 0xbb01110b
constexpr UW EDT_REGISTER_NAME_CB = EDT_DCF_SET_CFG_WORD;           // 0xbb00120c
constexpr UW EDT_RUN_AND_WAIT = EDT_DCF_REQUIRED_SPACE;             // 0xbb001209 {operation, UW *result}

#define EDITOR "[RiviZoz - Editor] "

int name_cb_id = -1;

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// Which types a wrapper serves, and the line it refuses the others with.
enum class group { type0, type05, main, list };

bool serves(group g, int type)
{
    switch (g) {
    case group::type0: return type == 0;
    case group::type05: return type == 0 || type == 5;
    case group::main: return type == 0 || type == 1 || type == 3 || type == 5;
    case group::list: return type == 0 || type == 1 || type == 3 || type == 4 || type == 5;
    }
    return false;
}

void refuse(group g)
{
    switch (g) {
    case group::type0:
    case group::type05: log_printf_color(COLOR_RED, EDITOR "ERROR: do not support this editting !!!"); break;
    case group::main: log_printf("ERROR: do not support this editting !!!"); break;
    case group::list: log_printf("ERROR: do not support this edit_type!!!"); break;
    }
}

UW pipe_bits(int type)
{
    switch (type) {
    case 1: return APP_PIPE_EDITOR_2;
    case 3: return APP_PIPE_EDITOR_3;
    default: return APP_PIPE_EDITOR;   // 0, 4, 5
    }
}

UW pipe_of(int type) { return static_cast<UW>(app_pipe_get_editor_pipe(pipe_bits(type))); }

// The editor's answer to `code` with p2 on the type's pipe, or -1 for a type the group refuses.
int send(group g, int type, UW code, UW p2)
{
    if (!serves(g, type)) {
        refuse(g);
        return -1;
    }
    return mw_editor_cmd(code, pipe_of(type), p2);
}

int send_pair(group g, int type, UW code, UW a, UW b)
{
    const UW rec[2] = {a, b};
    return send(g, type, code, u(rec));
}

// Runs a queued operation on the type's pipe and waits for it: its result (or the editor's
// refusal of the request).
int run_and_wait(int type, UW op)
{
    UW result = 0;
    const UW rec[2] = {op, u(&result)};
    const int r = mw_editor_cmd(EDT_RUN_AND_WAIT, pipe_of(type), u(rec));
    return r < 0 ? r : static_cast<int>(result);
}

}  // namespace

extern "C" {

int app_editor_cmd_1210(int type, UW v) { return send(group::type0, type, EDT_DCF_SET_MERGE_MODE, v); }
int app_editor_cmd_1214(int type, UW v) { return send(group::type0, type, EDT_DCF_SET_CROP_ALIGN, v); }
int app_editor_cmd_120f(int type, UW a, UW b) { return send_pair(group::type0, type, EDT_DCF_PROFILE, a, b); }
int app_editor_cmd_120d(int type, UW a, UW b) { return send_pair(group::type05, type, EDT_DCF_SET_SRC, a, b); }
int app_editor_cmd_120e(int type, UW a, UW b) { return send_pair(group::type05, type, EDT_DCF_SET_DST, a, b); }
int app_editor_cmd_1106(int type) { return send(group::main, type, EDT_DCF_MERGE, 0); }
int app_editor_cmd_1104(int type) { return send(group::main, type, EDT_DCF_CROP, 0); }
int app_editor_cmd_1109(int type) { return send(group::main, type, EDT_DCF_PARTIAL_DELETE, 0); }
int app_editor_cmd_120a(int type) { return send(group::main, type, EDT_DCF_STOP, 0); }
int app_editor_cmd_1206(int type) { return send(group::main, type, EDT_DCF_CHECK_MERGING, 0); }
int app_editor_cmd_1201(int type, UW v) { return send(group::main, type, EDT_DCF_SET_MARK_A, v); }
int app_editor_cmd_1202(int type, UW v) { return send(group::main, type, EDT_DCF_SET_MARK_B, v); }
int app_editor_cmd(int type, UW code, UW v) { return send(group::main, type, code, v); }

int app_editor_edit_file(int type, const char *file)
{
    const UW entry[3] = {u(file), APP_STREAM_FILE, APP_STREAM_FILE};
    return send(group::list, type, EDT_DCF_ADD_EDIT_LIST, u(entry));
}

int app_editor_clean_list(int type) { return send(group::list, type, EDT_DCF_CLEAR_EDIT_LIST, 0); }

int app_editor_run_1105(int type)
{
    if (type == 0) return mw_editor_cmd(EDT_DCF_CROP2NEW, pipe_of(type), 0);
    if (!serves(group::main, type)) {
        refuse(group::main);
        return -1;
    }
    return run_and_wait(type, EDT_DCF_CROP2NEW);
}

int app_editor_wait_1105(int type)
{
    if (!serves(group::main, type)) {
        refuse(group::main);
        return -1;
    }
    return run_and_wait(type, EDT_DCF_CROP2NEW);
}

int app_editor_start_120b(int type, UW v)
{
    const int r = send(group::type0, type, EDT_DCF_SET_TBS, v);
    if (r < 0) return r;
    return mw_editor_cmd(EDT_DCF_MERGE2NEW, pipe_of(type), 0);
}

int app_editor_run_1107(int type) { return send(group::type0, type, EDT_DCF_MERGE2NEW, 0); }

int app_editor_wait_120b(int type, UW v)
{
    if (!serves(group::type0, type)) {
        refuse(group::type0);
        return -1;
    }
    mw_editor_cmd(EDT_DCF_SET_TBS, pipe_of(type), v);
    return run_and_wait(type, EDT_DCF_MERGE2NEW);
}

int app_editor_type0(int type) { return type == 0 ? 1 : 0; }
int app_editor_nop(void) { return 0; }

// The paced copies of the format layer: its read and write rates are shared by the editors.
int app_editor_set_io_speed(int, UW channel, UW speed)
{
    if (channel == 0) fmt_rate_ctrl_set_read_rate(speed);
    else if (channel == 1) fmt_rate_ctrl_set_write_rate(speed);
    else return -1;
    return 0;
}

int app_editor_set_orientation(const char *file, UW orientation)
{
    const UW pipe = pipe_of(0);
    const UW entry[3] = {u(file), APP_STREAM_FILE, APP_STREAM_FILE};
    if (mw_editor_cmd(EDT_DCF_ADD_EDIT_LIST, pipe, u(entry)) < 0)
        log_printf("Cannot add ediit list");
    else if (mw_editor_cmd(EDT_SET_ORIENTATION, pipe, orientation) < 0)
        log_printf("Cannot set orientation");
    const int r = mw_editor_cmd(EDT_DCF_CLEAR_EDIT_LIST, pipe, 0);
    if (r < 0) log_printf("Cannot clean list");
    return r;
}

int app_editor_register_name_cb(int type)
{
    if (!serves(group::main, type)) {
        refuse(group::main);
        return -1;
    }
    if (name_cb_id >= 0) return name_cb_id;
    void (*cb)(const char *) = app_editor_name_cb;
    const int id = mw_editor_cmd(EDT_REGISTER_NAME_CB, pipe_of(type), u(reinterpret_cast<const void *>(cb)));
    if (id < 0) log_printf_color(COLOR_RED, EDITOR "ERROR: Register call back function  fail!!!");
    else name_cb_id = id;
    return id;
}

// The name comes from the editor's output on the card: one that does not fit the 64-byte field
// is refused rather than cut into another file's name.
void app_editor_name_cb(const char *name)
{
    if (name_cb_id < 0) {
        log_printf_color(COLOR_RED, EDITOR "ERROR: do not register call back function !!!");
        return;
    }
    if (!app_name_fits(name, APP_EDITOR_NAME_LEN)) {
        log_printf_color(COLOR_RED, EDITOR "ERROR: edited file name does not fit (%u bytes)", unsigned(APP_EDITOR_NAME_LEN));
        return;
    }
    strcpy(app_editor_last_name, name);
}

void app_editor_wrappers_reset(void)
{
    name_cb_id = -1;
    memset(app_editor_last_name, 0, sizeof app_editor_last_name);
}

}  // extern "C"
