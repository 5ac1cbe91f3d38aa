// Middleware components and their roles: a 32-slot module table of operation tables, one role
// word per role naming the module that serves it, and the dispatchers that forward a role's
// commands to that module.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mw_component_ops {
    int (*init)(void);
    int (*lock)(void);
    int (*unlock)(void);
    int (*set)(UW a, UW b, UW c);
    int (*get)(UW a, UW b, UW c);
    int (*command)(UW cmd, UW p1, UW p2);
    int (*status)(UW p);
} mw_component_ops;

#define MW_MODULES 32
#define MW_MODULE_NONE 0xffu

// Roles, in the order of their registration commands.
enum mw_role {
    MW_ROLE_RESOURCE,     // 0xb0001128
    MW_ROLE_AUDIO,        // 0xb0001129
    MW_ROLE_DISPLAY,      // 0xb000112a
    MW_ROLE_USB,          // 0xb000112b
    MW_ROLE_PICTBRIDGE,   // 0xb000112c
    MW_ROLE_6,            // 0xb000112d
    MW_ROLE_SENSOR_IMG,   // 0xb000112e
    MW_ROLE_IMG_ALGO,     // 0xb000112f
    MW_ROLE_YUV_IMG,      // 0xb0001130
    MW_ROLE_EDITOR,       // 0xb0001132
    MW_ROLE_RECORDER,     // 0xb0001133
    MW_ROLE_PLAYER,       // 0xb0001134
    MW_ROLE_EXT,          // 0xb0001135
    MW_ROLE_TBS,          // 0xb0001139
    MW_ROLES
};

extern const mw_component_ops *mw_module_tbl[MW_MODULES];
extern int mw_role_word[MW_ROLES];

void mw_registry_reset(void);
int mw_module_register(const mw_component_ops *ops, int *out_index);
int mw_role_register(int role, const mw_component_ops *ops, int *out_index);
// The role served by a registration command, or -1.
int mw_role_of_cmd(UW cmd);
// Operations by module index (low byte of index); -1 for 0xFF, an index past the table or an
// empty slot.
int mw_module_lock(UW index);
int mw_module_unlock(UW index);
int mw_module_set(UW index, const UW *args);
int mw_module_get(UW index, const UW *args);
int mw_module_status(UW index, UW p);

int VQP_resource_cmd(UW cmd, UW p1, UW p2);
int mw_resource_func(UW cmd, UW p1, UW p2);
int VQP_audio_cmd(UW cmd, UW p1, UW p2);
int VQP_display_cmd(UW cmd, UW p1, UW p2);
int VQP_usb_cmd(UW cmd, UW p1, UW p2);
int VQP_pictbridge_cmd(UW cmd, UW p1, UW p2);
int VQP_role6_cmd(UW cmd, UW p1, UW p2);
int VQP_sensor_img_cmd(UW cmd, UW p1, UW p2);
int VQP_img_algo_cmd(UW cmd, UW p1, UW p2);
int VQP_yuv_img_cmd(UW cmd, UW p1, UW p2);
int VQP_editor_cmd(UW cmd, UW p1, UW p2);
int VQP_recorder_cmd(UW cmd, UW p1, UW p2);
int VQP_player_cmd(UW cmd, UW p1, UW p2);
int VQP_ext_cmd(UW cmd, UW p1, UW p2);
int VQP_tbs_cmd(UW cmd, UW p1, UW p2);

int mw_monitor_init(void);
int mw_monitor_cmd(UW cmd, UW index, UW arg);

#ifdef __cplusplus
}
#endif
