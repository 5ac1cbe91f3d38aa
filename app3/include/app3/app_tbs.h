// The application library's stores on the TBS service: store 0 (general), 1 (Wi-Fi settings,
// app3/app_shnow.h), 2 (playlists), 3 and 4 (print order). A store is an instance of a TBS
// pipeline; every function sends its numbered commands through mw_tbs_cmd and answers -1 when a
// command does. This system creates no store: the instance numbers stay -1 and every command is
// refused, so each function ends on its failure road.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_TBS_STORES 5
#define APP_TBS_SECTIONS 4
#define APP_TBS_NAME_LEN 64u
#define APP_TBS_RECORD_BYTES 104u

typedef struct tbs_handles_rec {
    INT store[APP_TBS_STORES];       // general, Wi-Fi, playlists, 3, print order
    INT section[APP_TBS_SECTIONS];   // the Wi-Fi store's sections
} tbs_handles_rec;
extern tbs_handles_rec tbs_handles;
enum { APP_TBS_GENERAL = 0, APP_TBS_WIFI = 1, APP_TBS_PLIST = 2, APP_TBS_LIST3 = 3, APP_TBS_PORDER = 4 };

// TBS commands.
#define TBS_CMD_OPEN 0xc7001201u
#define TBS_CMD_1202 0xc7001202u
#define TBS_CMD_1203 0xc7001203u
#define TBS_CMD_CLOSE 0xc7001204u
#define TBS_CMD_1205 0xc7001205u
#define TBS_CMD_SET_PARAM 0xc7001206u    // {parameter, value or pointer}
#define TBS_CMD_GET_PARAM 0xc7001207u    // {parameter, pointer}
#define TBS_CMD_ADD 0xc7001208u
#define TBS_CMD_REMOVE 0xc7001209u
#define TBS_CMD_SET_ACTIVE 0xc700120du
#define TBS_CMD_1210 0xc7001210u
#define TBS_CMD_1211 0xc7001211u
#define TBS_CMD_121E 0xc700121eu
#define TBS_CMD_121F 0xc700121fu
#define TBS_CMD_REMOVE_PLIST 0xc7001221u
#define TBS_CMD_1223 0xc7001223u
#define TBS_CMD_FIRST_PLIST 0xc7001224u
#define TBS_CMD_1225 0xc7001225u
#define TBS_CMD_NEXT_PLIST 0xc7001226u
#define TBS_CMD_CUR_PLIST 0xc7001227u
#define TBS_CMD_SET_CUR_FILE 0xc7001228u
#define TBS_CMD_FIRST 0xc700122bu        // each with a pointer to an entry index
#define TBS_CMD_LAST 0xc700122cu
#define TBS_CMD_NEXT 0xc700122du
#define TBS_CMD_PREV 0xc700122eu
#define TBS_CMD_CUR 0xc700122fu
#define TBS_CMD_SET_POS 0xc7001230u      // a position, as a value
#define TBS_CMD_1233 0xc7001233u
#define TBS_CMD_1234 0xc7001234u
#define TBS_CMD_1235 0xc7001235u
#define TBS_CMD_INFO 0xc7001240u         // {op, a, b}

// A store's command with its instance number: the service's answer.
int app_tbs_store_cmd(UW store, UW cmd, UW arg);
// The information request {op, a, b} on a store.
int app_tbs_info(UW store, UW op, UW a, UW b);

// ---- playlists (store 2) ----
int app_tbs_plist_init(UW config);
int app_tbs_plist_set_flags(UW bits);
int app_tbs_plist_set_param6(UW value);
int app_tbs_plist_open(void);
int app_tbs_plist_get_amount(void);
int app_tbs_plist_get_header(UB out[APP_TBS_RECORD_BYTES]);
int app_tbs_plist_get_title(char out[APP_TBS_NAME_LEN]);
int app_tbs_plist_set_title(const char *text);
int app_tbs_plist_cmd_25(UW a, UW b, UW c);
int app_tbs_plist_get_first_file(char out[APP_TBS_NAME_LEN]);
int app_tbs_plist_get_last_file(char out[APP_TBS_NAME_LEN]);
int app_tbs_plist_get_cur_file(char out[APP_TBS_NAME_LEN]);
int app_tbs_plist_get_next_file(char out[APP_TBS_NAME_LEN]);
int app_tbs_plist_get_prev_file(char out[APP_TBS_NAME_LEN]);
int app_tbs_plist_set_cur_pos(UW position);
int app_tbs_plist_is_first_file(const char *name);   // 1, 0 or -1
int app_tbs_plist_is_last_file(const char *name);
int app_tbs_plist_get_plist_pos(const char *name);
int app_tbs_plist_remove_empty_plist(void);
int app_tbs_plist_set_name(const char *name);
int app_tbs_plist_insert_file(const char *name);
int app_tbs_plist_add_section(const char *name, UW value);
int app_tbs_plist_add_file(const char *name, UW value);
int app_tbs_plist_set_section_values(UW a, UW b, UW c, UW d);
int app_tbs_plist_get_curr_section_info(UB out[APP_TBS_RECORD_BYTES]);
int app_tbs_plist_get_section_info_at_pos(UB out[APP_TBS_RECORD_BYTES], UW position);
int app_tbs_plist_set_curr_section_pos(UW position);
int app_tbs_plist_get_cur_pos(void);
int app_tbs_cmd_1240(void);
int app_tbs_plist_query_28(UW value);
int Gen_new_clip(void);
// Passed through unchanged.
int app_tbs_plist_cmd_1227(UW p);
int app_tbs_plist_cmd_1228(UW p);
int app_tbs_plist_cmd_1223(UW p);
int app_tbs_plist_cmd_1224(UW p);
int app_tbs_plist_cmd_1225(UW p);
int app_tbs_plist_cmd_1226(UW p);
int app_tbs_plist_cmd_121f(UW p);
int app_tbs_plist_remove(UW p);
int app_tbs_plist_cmd_121e(UW p);
int app_tbs_plist_cmd_1211(UW p);
int app_tbs_plist_cmd_1233(UW p);
int app_tbs_plist_cmd_1234(UW p);
int app_tbs_plist_cmd_1210(UW a, UW b);   // {a, pointer to b}
int app_tbs_plist_cmd_1235(UW a, UW b);   // {a, b}

// ---- store 0 ----
int app_tbs_gen_open(const char *path);
int app_tbs_gen_cmd_1202(UW a, UW b);
int app_tbs_gen_cmd_1203(UW a, UW b, UW c, UW d);
int app_tbs_gen_close(void);
int app_tbs_gen_cmd_1205(void);

// ---- store 3 ----
int app_tbs_list3_config(UW config);
int app_tbs_list3_open(const char *path);
int app_tbs_list3_add(UW p);
int app_tbs_list3_remove(UW p);
int app_tbs_list3_cmd_1205(void);
int app_tbs_list3_set_param(UW param, UW value);   // parameters 8 and 9
int app_tbs_list3_get_param(UW param, UW *out);

// ---- print order (store 4) ----
typedef struct app_tbs_porder_cfg {
    char maker[APP_TBS_NAME_LEN];
    char folder[APP_TBS_NAME_LEN];
    char file[APP_TBS_NAME_LEN];
    UW a, b, c;
} app_tbs_porder_cfg;
int app_tbs_print_order_setup(UW a, UW b, UW c, const char *maker);   // "Zelvarine" without one
int app_tbs_porder_config(const app_tbs_porder_cfg *cfg);
int app_tbs_porder_open(const char *path);
int app_tbs_porder_close(void);
int app_tbs_porder_get_count(void);
int app_tbs_porder_get_value(UW index);
int app_tbs_porder_remove(UW a, UW b);
int app_tbs_porder_add(UW a, UW b, UW c, UW d);

// The playlist interface of the other libraries: playlists keep no clips in this system, so it
// prints "Plist function not support!!" and leaves the caller's buffer as it was; 0.
int app_plist_get_first_clip(const char *plist, char *clip, UW size);

#ifdef __cplusplus
static_assert(sizeof(app_tbs_porder_cfg) == 204, "the print-order configuration is 204 bytes");
}
#endif
