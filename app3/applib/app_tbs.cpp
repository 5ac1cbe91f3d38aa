// The playlists and lists on the TBS service (see app3/app_tbs.h).
#include "app3/app_tbs.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <mw/tbs.h>

#include "app3/app_editor.h"
#include "app3/app_name.h"
#include "app3/app_stream.h"
#include "app3/applib.h"

tbs_handles_rec tbs_handles = {{-1, -1, -1, -1, -1}, {-1, -1, -1, -1}};

namespace {

#define TBS "[RiviZoz - TBS]: "
constexpr UW NAME_AT = 8;   // the file name in an attribute record
constexpr UW OP_AMOUNT = 1, OP_FILE_COUNT = 7, OP_VALUE = 9, OP_ATTR = 21, OP_SET_VALUES = 22, OP_HEADER = 23,
             OP_SET_HEADER = 24, OP_TRIPLE = 25, OP_POSITION = 26, OP_SECTION_AT = 27, OP_QUERY = 28;

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
int plist(UW cmd, UW arg) { return app_tbs_store_cmd(APP_TBS_PLIST, cmd, arg); }
int info(UW op, UW a, UW b) { return app_tbs_info(APP_TBS_PLIST, op, a, b); }
int set_param(UW store, UW param, UW value)
{
    const UW rec[2] = {param, value};
    return app_tbs_store_cmd(store, TBS_CMD_SET_PARAM, u(rec));
}
void red(const char *line) { log_printf_color(COLOR_RED, "%s", line); }

void copy_name(char *out, const char *from)
{
    memcpy(out, from, APP_TBS_NAME_LEN - 1);
    out[APP_TBS_NAME_LEN - 1] = 0;
}

// A cursor move, then the attributes of the entry it reached: the entry's name into out.
int file_at(UW move, const char *fn, char *out)
{
    INT idx = 0;
    char line[128];
    if (plist(move, u(&idx)) == -1) {
        snprintf(line, sizeof line, TBS "%s: get first file fail", fn);
        red(line);
        return -1;
    }
    UB attr[APP_TBS_RECORD_BYTES] = {};
    if (info(OP_ATTR, 0, u(attr)) == -1) {
        snprintf(line, sizeof line, TBS "%s: get file attr fail", fn);
        red(line);
        return -1;
    }
    copy_name(out, reinterpret_cast<const char *>(attr + NAME_AT));
    return 0;
}

int is_end_file(UW move, const char *fn, const char *name)
{
    char line[128];
    INT cur = 0;
    if (plist(TBS_CMD_CUR, u(&cur)) == -1) {
        snprintf(line, sizeof line, TBS "%s: get curr file fail", fn);
        red(line);
        return -1;
    }
    char entry[APP_TBS_NAME_LEN];
    if (file_at(move, fn, entry) < 0)
        return -1;
    const int same = name && strcmp(name, entry) == 0 ? 1 : 0;
    plist(TBS_CMD_SET_POS, static_cast<UW>(cur));
    return same;
}

UW file_stream_id() { return static_cast<UW>(app_stream_get_id(APP_STREAM_FILE)); }

}  // namespace

extern "C" {

int app_tbs_store_cmd(UW store, UW cmd, UW arg)
{
    if (store >= APP_TBS_STORES) return -1;
    return mw_tbs_cmd(cmd, static_cast<UW>(tbs_handles.store[store]), arg);
}

int app_tbs_info(UW store, UW op, UW a, UW b)
{
    const UW rec[3] = {op, a, b};
    return app_tbs_store_cmd(store, TBS_CMD_INFO, u(rec));
}

// ---- playlists ----

int app_tbs_plist_init(UW config)
{
    UW fourteen = 14, limit = 999;
    set_param(APP_TBS_PLIST, 7, u(&fourteen));
    set_param(APP_TBS_PLIST, 6, u(&limit));
    return set_param(APP_TBS_PLIST, 1, config);
}

int app_tbs_plist_set_flags(UW bits)
{
    UW v = 0;
    const UW get[2] = {7, u(&v)};
    plist(TBS_CMD_GET_PARAM, u(get));
    return set_param(APP_TBS_PLIST, 7, v | bits);
}

int app_tbs_plist_set_param6(UW value) { return set_param(APP_TBS_PLIST, 6, u(&value)); }

int app_tbs_plist_open(void)
{
    const int slot = app_sys_get_storage();
    if (slot < 0) return 0;
    const char drive[3] = {static_cast<char>('A' + slot), ':', 0};
    return plist(TBS_CMD_OPEN, u(drive));
}

int app_tbs_plist_get_amount(void)
{
    UW n = 0;
    info(OP_AMOUNT, 0, u(&n));
    return static_cast<int>(n);
}

int app_tbs_plist_get_header(UB out[APP_TBS_RECORD_BYTES])
{
    if (info(OP_HEADER, 0, u(out)) == -1) {
        red(TBS "app_tbs_plist_get_title: get header error");
        return -1;
    }
    return 0;
}

int app_tbs_plist_get_title(char out[APP_TBS_NAME_LEN])
{
    UB head[APP_TBS_RECORD_BYTES] = {};
    if (info(OP_HEADER, 0, u(head)) == -1) {
        red(TBS "app_tbs_plist_get_title: get title error");
        return -1;
    }
    copy_name(out, reinterpret_cast<const char *>(head));
    return 0;
}

int app_tbs_plist_set_title(const char *text)
{
    UB head[APP_TBS_RECORD_BYTES] = {};
    if (info(OP_HEADER, 0, u(head)) == -1) {
        red(TBS "app_tbs_plist_get_title: get title error");
        return -1;
    }
    if (!app_name_fits(text, APP_TBS_NAME_LEN)) return -1;
    strcpy(reinterpret_cast<char *>(head), text);
    if (info(OP_SET_HEADER, 0, u(head)) == -1) {
        red(TBS "app_tbs_plist_get_title: set title error");
        return -1;
    }
    return 0;
}

int app_tbs_plist_cmd_25(UW a, UW b, UW c)
{
    const UW in[2] = {a, c};
    return info(OP_TRIPLE, u(in), b);
}

int app_tbs_plist_get_first_file(char *out) { return file_at(TBS_CMD_FIRST, "app_tbs_plist_get_first_file", out); }
int app_tbs_plist_get_last_file(char *out) { return file_at(TBS_CMD_LAST, "app_tbs_plist_get_last_file", out); }
int app_tbs_plist_get_cur_file(char *out) { return file_at(TBS_CMD_CUR, "app_tbs_plist_get_cur_file", out); }
int app_tbs_plist_get_next_file(char *out) { return file_at(TBS_CMD_NEXT, "app_tbs_plist_get_next_file", out); }
int app_tbs_plist_get_prev_file(char *out) { return file_at(TBS_CMD_PREV, "app_tbs_plist_get_prev_file", out); }
int app_tbs_plist_set_cur_pos(UW position) { return plist(TBS_CMD_SET_POS, position); }

int app_tbs_plist_is_first_file(const char *name) { return is_end_file(TBS_CMD_FIRST, "app_tbs_plist_is_first_file", name); }
int app_tbs_plist_is_last_file(const char *name) { return is_end_file(TBS_CMD_LAST, "app_tbs_plist_is_last_file", name); }

int app_tbs_plist_get_plist_pos(const char *name)
{
    if (plist(TBS_CMD_SET_CUR_FILE, u(name)) == -1) {
        red(TBS "app_tbs_plist_get_plist_pos: set current file fail");
        return -1;
    }
    INT pos = 0;
    if (info(OP_POSITION, 0, u(&pos)) == -1) {
        red(TBS "app_tbs_plist_get_plist_pos: get current file pos fail");
        return -1;
    }
    return pos;
}

int app_tbs_plist_remove_empty_plist(void)
{
    UW n = 0;
    if (info(OP_AMOUNT, 0, u(&n)) == -1) {
        red(TBS "app_tbs_plist_remove_empty_plist: get playlsit amount fail");
        return -1;
    }
    if (n == 0) return 0;
    char name[APP_TBS_NAME_LEN] = {};
    for (UW i = 0; i < n; i++) {
        plist(i == 0 ? TBS_CMD_FIRST_PLIST : TBS_CMD_NEXT_PLIST, u(name));
        UW count = 0;
        if (info(OP_FILE_COUNT, 0, u(&count)) == -1) {
            red(i == 0 ? TBS "app_tbs_plist_remove_empty_plist: get famnt fail(0)"
                       : TBS "app_tbs_plist_remove_empty_plist: get famnt fail(1)");
            return -1;
        }
        if (count == 0) plist(TBS_CMD_REMOVE_PLIST, u(name));
    }
    return 0;
}

int app_tbs_plist_set_name(const char *name) { return plist(TBS_CMD_SET_ACTIVE, u(name)); }

int app_tbs_plist_insert_file(const char *name)
{
    INT cur = 0;
    plist(TBS_CMD_CUR, u(&cur));
    const UW rec[3] = {u(name), static_cast<UW>(cur), file_stream_id()};
    return plist(TBS_CMD_ADD, u(rec));
}

int app_tbs_plist_add_section(const char *name, UW value)
{
    UW n = 0;
    if (info(OP_FILE_COUNT, 0, u(&n)) == -1) {
        red(TBS "app_tbs_plist_add_section: get famnt fail");
        return -1;
    }
    const UW rec[3] = {u(name), n - 1, value};
    return plist(TBS_CMD_ADD, u(rec));
}

int app_tbs_plist_add_file(const char *name, UW value)
{
    const UW rec[3] = {u(name), value, file_stream_id()};
    return plist(TBS_CMD_ADD, u(rec));
}

int app_tbs_plist_set_section_values(UW a, UW b, UW c, UW d)
{
    const UW v[4] = {a, b, c, d};
    return info(OP_SET_VALUES, 0, u(v));
}

int app_tbs_plist_get_curr_section_info(UB out[APP_TBS_RECORD_BYTES])
{
    UB rec[APP_TBS_RECORD_BYTES] = {};
    const int r = info(OP_ATTR, 0, u(rec));
    memcpy(out, rec, sizeof rec);
    if (r < 0) red(TBS " app_tbs_plist_get_curr_section_info fail");
    return r;
}

int app_tbs_plist_get_section_info_at_pos(UB out[APP_TBS_RECORD_BYTES], UW position)
{
    UB rec[APP_TBS_RECORD_BYTES] = {};
    const int r = info(OP_SECTION_AT, position, u(rec));
    memcpy(out, rec, sizeof rec);
    if (r < 0) red(TBS " app_tbs_plist_get_section_info_at_pos fail");
    return r;
}

int app_tbs_plist_set_curr_section_pos(UW position)
{
    const int r = plist(TBS_CMD_SET_POS, position);
    if (r < 0) log_printf_color(COLOR_RED, TBS " set_curr_section_pos at pos %d, rval = %d ", int(position), r);
    return r;
}

int app_tbs_plist_get_cur_pos(void)
{
    INT idx = 0;
    plist(TBS_CMD_CUR, u(&idx));
    return idx;
}

int app_tbs_cmd_1240(void)
{
    UW n = 0;
    info(OP_FILE_COUNT, 0, u(&n));
    return static_cast<int>(n);
}

int app_tbs_plist_query_28(UW value)
{
    INT out = 0;
    if (info(OP_QUERY, value, u(&out)) == -1) return -1;
    return out;
}

int Gen_new_clip(void)
{
    char name[APP_TBS_NAME_LEN] = {};
    // Without the playlist's name there is nothing to merge: the editor is not started.
    if (plist(TBS_CMD_CUR_PLIST, u(name)) == -1) {
        red(TBS "Gen_new_clip : get current playlist fail");
        return -1;
    }
    name[sizeof name - 1] = 0;
    app_editor_edit_file(0, name);
    const int need = app_editor_wait_120b(0, static_cast<UW>(tbs_handles.store[APP_TBS_PLIST]));
    if (need < 0) {
        log_printf_color(COLOR_RED, TBS "Gen_new_clip : merge2new_require_size fail =%d", need);
        return need;
    }
    return app_editor_run_1107(0);
}

int app_tbs_plist_cmd_1227(UW p) { return plist(TBS_CMD_CUR_PLIST, p); }
int app_tbs_plist_cmd_1228(UW p) { return plist(TBS_CMD_SET_CUR_FILE, p); }
int app_tbs_plist_cmd_1223(UW p) { return plist(TBS_CMD_1223, p); }
int app_tbs_plist_cmd_1224(UW p) { return plist(TBS_CMD_FIRST_PLIST, p); }
int app_tbs_plist_cmd_1225(UW p) { return plist(TBS_CMD_1225, p); }
int app_tbs_plist_cmd_1226(UW p) { return plist(TBS_CMD_NEXT_PLIST, p); }
int app_tbs_plist_cmd_121f(UW p) { return plist(TBS_CMD_121F, p); }
int app_tbs_plist_remove(UW p) { return plist(TBS_CMD_REMOVE_PLIST, p); }
int app_tbs_plist_cmd_121e(UW p) { return plist(TBS_CMD_121E, p); }
int app_tbs_plist_cmd_1211(UW p) { return plist(TBS_CMD_1211, p); }
int app_tbs_plist_cmd_1233(UW p) { return plist(TBS_CMD_1233, p); }
int app_tbs_plist_cmd_1234(UW p) { return plist(TBS_CMD_1234, p); }
int app_tbs_plist_cmd_1210(UW a, UW b)
{
    const UW rec[2] = {a, u(&b)};
    return plist(TBS_CMD_1210, u(rec));
}
int app_tbs_plist_cmd_1235(UW a, UW b)
{
    const UW rec[2] = {a, b};
    return plist(TBS_CMD_1235, u(rec));
}

// ---- store 0 ----

int app_tbs_gen_open(const char *path) { return app_tbs_store_cmd(APP_TBS_GENERAL, TBS_CMD_OPEN, u(path)); }
int app_tbs_gen_cmd_1202(UW a, UW b)
{
    const UW rec[2] = {a, b};
    return app_tbs_store_cmd(APP_TBS_GENERAL, TBS_CMD_1202, u(rec));
}
int app_tbs_gen_cmd_1203(UW a, UW b, UW c, UW d)
{
    const UW rec[4] = {a, b, c, d};
    return app_tbs_store_cmd(APP_TBS_GENERAL, TBS_CMD_1203, u(rec));
}
int app_tbs_gen_close(void) { return app_tbs_store_cmd(APP_TBS_GENERAL, TBS_CMD_CLOSE, 0); }
int app_tbs_gen_cmd_1205(void) { return app_tbs_store_cmd(APP_TBS_GENERAL, TBS_CMD_1205, 0); }

// ---- store 3 ----

int app_tbs_list3_config(UW config) { return set_param(APP_TBS_LIST3, 1, config); }
int app_tbs_list3_open(const char *path) { return app_tbs_store_cmd(APP_TBS_LIST3, TBS_CMD_OPEN, u(path)); }
int app_tbs_list3_add(UW p) { return app_tbs_store_cmd(APP_TBS_LIST3, TBS_CMD_ADD, p); }
int app_tbs_list3_remove(UW p) { return app_tbs_store_cmd(APP_TBS_LIST3, TBS_CMD_REMOVE, p); }
int app_tbs_list3_cmd_1205(void) { return app_tbs_store_cmd(APP_TBS_LIST3, TBS_CMD_1205, 0); }
int app_tbs_list3_set_param(UW param, UW value)
{
    if (param != 8 && param != 9) return -1;
    return set_param(APP_TBS_LIST3, param, value);
}
int app_tbs_list3_get_param(UW param, UW *out)
{
    if (param != 8 && param != 9) return -1;
    const UW rec[2] = {param, u(out)};
    return app_tbs_store_cmd(APP_TBS_LIST3, TBS_CMD_GET_PARAM, u(rec));
}

// ---- print order ----

int app_tbs_print_order_setup(UW a, UW b, UW c, const char *maker)
{
    app_tbs_porder_cfg cfg{};
    snprintf(cfg.maker, sizeof cfg.maker, "%s", maker ? maker : "Zelvarine");
    snprintf(cfg.folder, sizeof cfg.folder, "MISC");
    snprintf(cfg.file, sizeof cfg.file, "AUTPRINT.MRK");
    cfg.a = a, cfg.b = b, cfg.c = c;
    return app_tbs_porder_config(&cfg);
}

int app_tbs_porder_config(const app_tbs_porder_cfg *cfg) { return set_param(APP_TBS_PORDER, 1, u(cfg)); }
int app_tbs_porder_open(const char *path) { return app_tbs_store_cmd(APP_TBS_PORDER, TBS_CMD_OPEN, u(path)); }
int app_tbs_porder_close(void) { return app_tbs_store_cmd(APP_TBS_PORDER, TBS_CMD_CLOSE, 0); }
int app_tbs_porder_get_count(void)
{
    UW n = 0;
    app_tbs_info(APP_TBS_PORDER, OP_AMOUNT, 0, u(&n));
    return static_cast<int>(n);
}
int app_tbs_porder_get_value(UW index)
{
    UW v = 0;
    app_tbs_info(APP_TBS_PORDER, OP_VALUE, index, u(&v));
    return static_cast<int>(v);
}
int app_tbs_porder_remove(UW a, UW b)
{
    const UW rec[2] = {a, b};
    return app_tbs_store_cmd(APP_TBS_PORDER, TBS_CMD_REMOVE, u(rec));
}
int app_tbs_porder_add(UW a, UW b, UW c, UW d)
{
    const UW rec[4] = {a, b, c, d};
    return app_tbs_store_cmd(APP_TBS_PORDER, TBS_CMD_ADD, u(rec));
}

int app_plist_get_first_clip(const char *, char *, UW)
{
    log_printf("Plist function not support!!");
    return 0;
}

}  // extern "C"
