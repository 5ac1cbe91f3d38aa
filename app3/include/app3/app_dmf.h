// The application's layer over the file-management (DMF) command entry ("[RiviZoz - Storage]"):
// the DCF roots by layout kind, the edits of the DCF configuration record, three small settings
// (numbering mode, the index database switch, the DMF kind), and one thin wrapper per DMF command
// so that the rest of the application never builds a DMF command record itself.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// DMF implementations (stype of app_config_dmf).
#define APP_DMF_STYPE_DCF 0       // the generic DCF form
#define APP_DMF_STYPE_CUSTOM 2    // custom digits (layout kind 4)
#define APP_DMF_STYPE_MAX 3

// The root description of implementation 0 (five words) and of implementation 2 (six words).
typedef struct app_dmf_root_desc {
    const char *parent;
    const char *folder;
    const char *suffix;
    const char *prefix;
    const char *ext;
} app_dmf_root_desc;
typedef struct app_dmf_root_desc2 {
    const char *folder;
    const char *suffix;
    const char *name_template;
    const char *ext;
    INT dir_digits;
    INT file_digits;
} app_dmf_root_desc2;

typedef struct app_dmf_settings_rec {
    UW numbering_mode;   // 0 or 1
    UW itm_enable;       // 1: the on-card index database
} app_dmf_settings_rec;
extern app_dmf_settings_rec app_dmf_settings;

// The user preference byte that holds the numbering mode.
#define APP_PREF_DCF_NUMBERING 0x40u
// The longest name a wrapper copies into a fixed name field (bytes, with the NUL).
#define APP_DMF_NAME_LEN 64u

// --- configuration and settings ---------------------------------------------------------------
int app_config_dmf(int stype, int root_type, char drive, const void *root_desc);
int app_dmf_setup_roots(UW dmf_kind, UW layout_kind);
int app_dmf_get_root_type(void);
int app_dmf_refresh_drive(const char *path);
int app_dmf_get_dcf_config(void *cfg);
int app_dmf_set_dcf_config(const void *cfg);
int app_dmf_config_dcf_layout(void);
int app_dmf_apply_numbering_mode(void);
int app_dmf_set_file_prefix_mode(UB mode);
int app_dmf_config_dcf_limits(void);
void app_dmf_set_numbering_mode(UW mode);
UW app_dmf_get_numbering_mode(void);
void app_dmf_set_itm_enable(UW on);
UW app_dmf_get_itm_enable(void);
void app_dmf_get_settings(app_dmf_settings_rec *out);
UW app_dmf_get_dir_copy_flag(void);
void app_dmf_set_dir_copy_flag(UW on);   // nothing in the system sets it; tests do
int app_dmf_itm_set_db_name(char drive);
int app_dmf_itm_refresh(void);
int app_dmf_get_status(void);
int app_dmf_enable_burst_mode(UW count);
int app_dmf_disable_burst_mode(void);
int app_dmf_set_prefix_filter(UW root, const char (*list)[16], UW count);
int app_dmf_clear_prefix_filter(UW root);
int app_dmf_set_file_prefix(UW root, const char *prefix);
int app_dmf_split_object_id(UW root, UW id, UW *dir, UW *file);
int app_dmf_make_object_id(UW root, UW *id, UW dir, UW file);
int app_dmf_copy_dir_to_new_dir(UW root, const char *src_dir);
// The start-up's DCF set-up: the settings' defaults, the roots of (dmf_kind, layout_kind), the
// numbering mode from the preferences, the layout and the numbering mode applied.
int app_dcf_config_setup(int dmf_kind, int layout_kind, int mode);
int app_dcf_set_itm(int on);
int app_dcf_itm_enabled(void);

// --- wrappers (the first argument is the DCF root type unless said) ----------------------------
int app_dmf_set_cur_file(UW a, UW b);
int app_dmf_get_cur_file(UW root, char *buf, UW size);
int app_dmf_get_next_file(UW root, char *buf, UW size);
int app_dmf_get_prev_file(UW root, char *buf, UW size);
int app_dmf_get_first_file(UW root, char *buf, UW size);
int app_dmf_get_last_file(UW root, char *buf, UW size);
int app_dmf_is_first_file(UW a, UW b);
int app_dmf_is_last_file(UW a, UW b);
int app_dmf_set_file_mode(UW a, UW b, UW c);
int app_dmf_get_file_mode(UW a, UW b, UW c);
int app_dmf_get_file_size(UW a, UW b, UW c);
int app_dmf_get_file_pos(UW a, UW b);
int app_dmf_get_file_amount(UW root);
int app_dmf_get_total_fsize(UW a, UW b, UW c);
int app_dmf_get_total_fmode(UW a, UW b);
int app_dmf_set_all_file_mode(UW a, UW b);
int app_dmf_get_file_at_pos(UW root, UW b, UW c, UW d);
int app_dmf_del_file(UW root, const char *path);
int app_dmf_del_all_obj(UW root, UW arg);
int app_dmf_copy_file(UW root, const char *src, const char *dst);
int app_dmf_mov_file(UW root, const char *src, const char *dst);
int app_dmf_create_cor_file(UW a, UW b, UW c, UW d, UW e);
int app_dmf_get_cor_file(UW a, UW b, UW c, UW d, UW e, UW f);
int app_dmf_get_split_file(UW a, UW b, UW c, UW d, UW e);
int app_dmf_get_segment_num(UW a, UW b);
int app_dmf_pre_create_file(UW a, UW b, UW c, UW d, UW e);
int app_dmf_config_synonym_file(UW a, UW b);
int app_dmf_get_synonym_file(UW a, UW b, UW c, UW d, UW e);
int app_dmf_update_fsize(UW a);
int app_dmf_cmd_1061(UW a, UW b);
int app_dmf_cmd_1062(UW a, UW b);
int app_dmf_cmd_1063(UW a, UW b);
int app_dmf_cmd_1064(UW a, UW b);
int app_dmf_cmd_1065(UW a, UW b);
int app_dmf_set_numbering_state(UW a, UW b);
int app_dmf_get_numbering_state(UW a);
int app_dmf_set_date_sort_mode(UW a, UW b);
int app_dmf_set_cur_date_seg(UW a, UW b, UW c, UW d);
int app_dmf_get_cur_date_seg(UW a, UW b, UW c, UW d);
int app_dmf_get_next_date_seg(UW a, UW b, UW c, UW d);
int app_dmf_get_prev_date_seg(UW a, UW b, UW c, UW d);
int app_dmf_get_last_date_seg(UW a, UW b, UW c, UW d);
int app_dmf_get_date_seg_pos(UW a, UW b, UW c, UW d);
int app_dmf_get_date_seg_amount(UW a, UW b);
int app_dmf_set_cur_file_date_mode(UW a, UW b);
int app_dmf_get_cur_file_date_mode(UW a, UW b, UW c);
int app_dmf_get_next_file_date_mode(UW a, UW b, UW c);
int app_dmf_get_prev_file_date_mode(UW a, UW b, UW c);
int app_dmf_get_first_file_date_mode(UW a, UW b, UW c);
int app_dmf_get_last_file_date_mode(UW a, UW b, UW c);
int app_dmf_is_first_file_date_mode(UW a, UW b);
int app_dmf_is_last_file_date_mode(UW a, UW b);
int app_dmf_get_file_pos_date_mode(UW a, UW b);
int app_dmf_del_all_date_seg(UW a);
int app_dmf_del_date_seg(UW a, UW b);
int app_dmf_set_time_sort_mode(UW a, UW b);
int app_dmf_set_cur_date_seg_sort_mode(UW a, UW b, UW c, UW d, UW e);
int app_dmf_get_cur_date_seg_sort_mode(UW a, UW b, UW c, UW d, UW e);
int app_dmf_get_next_date_seg_sort_mode(UW a, UW b, UW c, UW d, UW e);
int app_dmf_get_prev_date_seg_sort_mode(UW a, UW b, UW c, UW d, UW e);
int app_dmf_get_first_date_seg_sort_mode(UW a, UW b, UW c, UW d, UW e);
int app_dmf_get_last_date_seg_sort_mode(UW a, UW b, UW c, UW d, UW e);
int app_dmf_set_cur_file_sort_mode(UW a, UW b, UW c);
int app_dmf_get_cur_file_sort_mode(UW a, UW b, UW c, UW d);
int app_dmf_get_next_file_sort_mode(UW a, UW b, UW c, UW d);
int app_dmf_get_prev_file_sort_mode(UW a, UW b, UW c, UW d);
int app_dmf_get_first_file_sort_mode(UW a, UW b, UW c, UW d);
int app_dmf_get_last_file_sort_mode(UW a, UW b, UW c, UW d);
int app_dmf_is_first_file_sort_mode(UW a, UW b, UW c);
int app_dmf_is_last_file_sort_mode(UW a, UW b, UW c);
int app_dmf_get_file_pos_sort_mode(UW a, UW b, UW c);
int app_dmf_get_first_dir(UW root, char *buf, UW size);
int app_dmf_get_next_dir(UW root, char *buf, UW size);
int app_dmf_get_prev_dir(UW root, char *buf, UW size);
int app_dmf_get_last_dir(UW root, char *buf, UW size);
int app_dmf_get_cur_dir(UW root, char *buf, UW size);
int app_dmf_set_cur_dir(UW a, UW b);
int app_dmf_get_dir_amount(UW a);

// --- the car recorder's DCF layer (weak defaults here for programs that do not link the layer) --
int app_dcf_is_active(void);              // 0 while it is not built
// The start-up step that puts the file management behind the DMF entry: the car file layer with
// "c_dcf=enable", the standard DCF engine otherwise (mw_dcf_select).
int app_register_dmf_modules(void);
void app_dcf_map_root_type(UW *root);     // 4 -> 6; anything but 5 and 6 -> 5

#ifdef __cplusplus
}
#endif
