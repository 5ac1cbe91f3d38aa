// The application framework: the main function and its boot manager, the application manager,
// host messages and system services, the asynchronous operation manager, the application timers,
// the user preferences, and the hooks, switching and status stores.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <itron.h>

#include "app3/app_msg.h"
#include "app3/app_status.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- core ----------------------------------------------------------------------------------
int app_init(void);
// The kernel command-line keys of the start-up (called by app_init).
void app_init_cmdline(void);
int app_boot_mgr_start(void);
// Gives the three logo buffers back to the heap.
void app_boot_mgr_release_logo(void);
// The preference load of the boot manager, with the patches of a reset record.
int app_pref_load_patched(void);
void app_post_exit(void);
void app_post_207(void);
void app_post_208(void);
void app_post_209(void);
void app_post_20a(void);
void app_nand_svc_suspend(void);
void app_nand_svc_resume(void);
// The motion detector's event callback: the event states of its four regions.
struct app_md_event_state;
int app_md_event_cb(const struct app_md_event_state *states);
// One message through the loop's handling (the main loop runs it for every message); 1 after
// the exit message, else 0.
int app_handle_msg(UW msg, UW p1, UW p2);
// The capture-timing profiler: stamps one message (the loop calls it first while
// app_status.profiling_on is set).
void app_profile_msg(UW msg);
// The main loop: until the exit message.
void app_msg_loop(void);

typedef struct app_boot_mgr_rec {
    UW running;
    void *stack, *stack_raw;
    UH task;
    UH flag;
    void *clut, *clut_raw;
    void *blend, *blend_raw;
    void *frame, *frame_raw;
} app_boot_mgr_rec;
extern app_boot_mgr_rec app_boot_mgr;
#define APP_BOOT_MGR_PRI 43
#define APP_BOOT_MGR_STACK 16384u
#define APP_BOOT_FLG_PROCEED 0x02u
// The application's image library is set up (its calibration stage ran): the image-algorithm
// manager takes the later stages' tables.
#define APP_BOOT_FLG_IMG_READY 0x04u

// The recorder muxer option word and pre-record set-up that the start-up chooses.
#define APP_MUXER_OPT_DEFAULT 0x1400000u
#define APP_PREREC_LEN_MS 10000u
extern UW app_rec_muxer_option;
extern UW app_rec_prerec_type;   // 1 overlapped, 2 non-overlapped, 0 none
extern UW app_rec_prerec_len;

// --- application manager -------------------------------------------------------------------
#define APP_MGR_CAPACITY 32
typedef struct app_mgr_rec {
    INT capacity;
    INT count;
    INT current;
    INT main;
    app_descriptor **table;
} app_mgr_rec;
extern app_mgr_rec app_mgr;

int app_mgr_init(app_descriptor **table, int capacity);
int app_mgr_register(app_descriptor *app);
int app_mgr_get_app(int id, app_descriptor **out);
int app_mgr_get_current(app_descriptor **out);
int app_mgr_get_main(app_descriptor **out);
int app_mgr_find_busy(void);
int app_mgr_find_hold(void);
int app_mgr_is_idle(void);
int app_mgr_switch(int id);
int app_mgr_swap(int id);
int app_mgr_pop_to(int id);
void app_set_tv_thumb_mode(UB mode);
UB app_get_tv_thumb_mode(void);

// --- messages and system services -----------------------------------------------------------
int app_sys_snd_msg(UW msg, UW p1, UW p2);
int app_sys_opts_init(void);
int app_sys_opt_bit(int bit);        // bits 0..5
int app_sys_opt_field(void);         // bits 6-7
int app_sys_opt_osd(void);           // byte 2
int app_sys_cmd_1061(UW v);
int app_sys_cmd_1062(UW v);
int app_sys_sync_all(void);
int app_sys_prepare_power_off(void);
int app_sys_reboot(void);
int app_sys_set_fwprog_param_a(UW v);
int app_sys_set_fwprog_param_b(UW v);
int app_sys_program_file(const char *path, UW mode);
// Followers of the next programmings: the stages left (the first call gives the number of images
// plus one for the tables; 1 ends) and the current image's percentage (null: none).
typedef void (*app_program_stage_fn)(UW left);
typedef void (*app_program_percent_fn)(UW percent);
void app_sys_set_program_callbacks(app_program_stage_fn stage, app_program_percent_fn percent);
typedef struct app_mem_rec {
    void *aligned;
    void *raw;
    UW size;
} app_mem_rec;
int app_sys_mem_get(app_mem_rec *m);
int app_sys_mem_release(app_mem_rec *m);
int app_sys_cmd_1091(UW v);
int app_sys_select_storage(int slot);
int app_sys_get_storage(void);
int app_sys_set_root(const char *path);
UW app_sys_get_card_kb(const char *path);
int app_sys_cmd_1075(const char *path);
int app_sys_cmd_1071(UW a, UW b);
int app_sys_apply_mem_cfg(const void *cfg);   // 172-byte memory configuration record
int app_sys_cmd_1152(void);
int app_sys_query_capacity(UW kind);
void *app_sys_get_common_mem(UW slot, UW size);
int app_sys_cmd_1024(UW a, UW b);
int app_sys_cmd_1089(void);
int app_sys_memory_dump_start(const char *name, UW addr, UW size);
int app_sys_memory_dump_end(UW addr, UW size);
int app_sys_memory_dump(const char *name, UW addr, UW size);
int app_sys_file_read(const char *name, UW addr, UW size);
// Only for the application's own fixed command texts: never outside input.
int app_sys_shell_inject(const char *text);
#define APP_COMMON_MEM_SLOTS 4u
#define APP_MEM_CFG_SIZE 172u
#define APP_MEM_CFG_OSD_OPTION 0u   // byte of the memory configuration record holding the OSD option

// --- asynchronous operations -----------------------------------------------------------------
#define APP_ASYNC_PRI 88
#define APP_ASYNC_STACK 14336u
#define APP_ASYNC_QUEUE 16u
#define APP_ASYNC_SLOTS 16
#define APP_ASYNC_PATH 64
typedef struct app_async_path_slot {
    UW arg;
    char path1[APP_ASYNC_PATH];
    char path2[APP_ASYNC_PATH];
} app_async_path_slot;
typedef struct app_async_cmd_slot {
    UW w[4];
} app_async_cmd_slot;
int app_async_init(void);
int app_async_req(UW code, UW p1, UW p2);
int app_async_prepare_power_off(void);
int app_async_card_format(int slot);
int app_async_card_insert(int slot);
int app_async_program_file(const char *path, UW mode);
int app_async_copy_file(const char *src, const char *dst);
int app_async_move_file(const char *src, const char *dst);
int app_async_remove_file(const char *path);
int app_async_dmf_copy(UW root, const char *src, const char *dst);
int app_async_dmf_move(UW root, const char *src, const char *dst);
int app_async_dmf_delete(UW root, const char *path);
int app_async_dmf_del_all(UW root, UW arg);
int app_async_calib(UW stage);
int app_async_recorder_cmd(UW a, UW b, UW c, UW d);

// --- timers ----------------------------------------------------------------------------------
#define APP_TIMER_GROUPS 8
#define APP_TIMER_CALLBACKS 8
#define APP_TIMER_TICK 1
#define APP_TIMER_REMOVED 2
typedef void (*app_timer_cb)(int arg);
typedef struct app_timer_group {
    H cyc_id;
    H started;
    INT count;
    app_timer_cb callbacks[APP_TIMER_CALLBACKS];
} app_timer_group;
extern app_timer_group app_timer_groups[APP_TIMER_GROUPS];
int app_timer_init(void);
int app_timer_register(int group, app_timer_cb cb);
int app_timer_unregister(int group, app_timer_cb cb);
int app_timer_unregister_all(void);
int app_timer_tick(int group);
UW app_timer_period(int group);
void menu_adjust_repeat_tick(int arg);

// --- preferences -----------------------------------------------------------------------------
extern UB *app_pref;   // the global preference pointer
UB *app_pref_get_user(void);
void app_pref_attach(void);
int app_pref_load(void);
int app_pref_save(int id);
int app_pref_save_user(void);
int app_pref_board_setup(void);
// The built-in default record (version 1.0.0).
const UB *app_pref_defaults(void);

// --- hooks, switching and stores -------------------------------------------------------------
#define APP_HOOK_SLOTS 25
typedef int (*app_hook_fn)(UW a, UW b);
int app_hook_set(int slot, app_hook_fn fn);
int app_hook_call(int slot, UW a, UW b);
int app_hook_start_default_app(void);
int app_hook_back_to_default_app(void);
int app_hook_switch_mode(UW v);
int app_hook_get_main_app_id(void);
int app_hook_card_ready(UW v);
int app_hook_update_pb_lock(UW v);
int app_util_switch_app(int id);
int app_set_vout_system(UB sys);
UB app_get_vout_system(void);
void app_set_vout_option(UB v);
UB app_get_vout_option(void);
void app_get_vout_state(UB out[2]);
void app_set_hdmi_jack(UB v);
UB app_get_hdmi_jack(void);
void app_set_hdmi_option(UB v);
UB app_get_hdmi_option(void);
void app_set_jack3_state(UB v);
UB app_get_jack3_state(void);
void app_set_tv_out_state(UB v);
UB app_get_tv_out_state(void);
int app_get_vout_mode_id(int index);
int app_check_hdmi_edid(UW v);
UW app_util_get_lcd_flip(UW panel_mode);
UW app_util_set_rotation(UW mode);
void app_set_vin_system(UB v);
UB app_get_vin_system(void);
void app_set_vin_mode(UB v);
UB app_get_vin_mode(void);
// The record library's word that lets a zoom reset go back to the first step whatever the
// resolution (1).
void app_set_vin_dzoom_reset(UW v);
UW app_get_vin_dzoom_reset(void);
void app_set_capture_mode(UB v);
UB app_get_capture_mode(void);
void app_set_still_mode(UB v);
UB app_get_still_mode(void);
uint16_t *app_wcscat(uint16_t *d, const uint16_t *s);
const uint16_t *app_wcschr(const uint16_t *s, uint16_t c);
UW app_wcslen(const uint16_t *s);
uint16_t *app_wcstok(uint16_t *s, const uint16_t *sep);
const uint16_t *app_wcsstr(const uint16_t *s, const uint16_t *sub);
uint16_t *app_wcsncpy(uint16_t *d, const uint16_t *s, UW n);
const uint16_t *app_wcsrchr(const uint16_t *s, uint16_t c);
uint16_t *app_wcscpy(uint16_t *d, const uint16_t *s);
int app_wtoi(const uint16_t *s);

// The application identifiers the car recorder fills when it registers its applications
// (-1 until then).
typedef struct cardv_app_ids_rec {
    INT rec, usb, power_off, power_on, desktop, playback, storage_status, recovery, thumb;
} cardv_app_ids_rec;
extern cardv_app_ids_rec cardv_app_ids;

#ifdef __cplusplus
}
#endif
