// The digital-zoom library: the zoom tables (a number of steps and one law from step to
// magnification), the table choice by zoom mode with the magnification kept across a change,
// moves, jumps, stop, reset and the wait for the stop, and the aspect correction after a change
// of the sensor input. Magnifications are unsigned 16.16 fixed point (65536 = 1x).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The zoom component's commands (image-algorithm service).
#define DZOOM_CMD_PASS 0xc5001030u
#define DZOOM_CMD_MOVE 0xc5001031u
#define DZOOM_CMD_STOP 0xc5001032u
#define DZOOM_CMD_STATUS 0xc5001033u
#define DZOOM_CMD_JUMP 0xc5001034u
#define DZOOM_CMD_TABLE 0xc5001035u
#define DZOOM_CMD_PRESTEP 0xc50010e5u
#define REC_CMD_DZOOM_FACTOR 0xba0010dau

#define DZOOM_ONE 0x10000u
#define DZOOM_MODE_NONE 0u
#define DZOOM_MODE_SENSOR 7u
#define DZOOM_NO_MODE 255u
#define DZOOM_WAIT_POLLS 10
#define DZOOM_WAIT_MS 33

typedef struct dzoom_limits {
    UW steps;
    UW max_mag;
} dzoom_limits;

// A table as the zoom component takes it: its limits and the magnification of a step (16.16, in
// the 64-bit word the component reads).
typedef struct dzoom_table {
    int (*limits)(dzoom_limits *out);
    int (*step_mag)(UW step, uint64_t *mag);
} dzoom_table;

typedef struct dzoom_status {
    UB first;
    UB moving;
    H curr_step;
    UW curr_mag;
} dzoom_status;

typedef struct dzoom_move {
    UB direction;   // 0 in, 1 out
    UB spare;
    UH speed;
    UW distance;
} dzoom_move;

typedef struct dzoom_jump {
    UW step;
    UW zero[2];
} dzoom_jump;

typedef struct dzoom_setting {
    UB mode;
    UB still;
    UH spare;
    UW aspect;
} dzoom_setting;

// The law shared by the built-in tables.
UW app_dzoom_law(UW step);
// The table of a zoom mode, or null for modes without zoom (0, 6; 7 without sensor tables).
const dzoom_table *app_dzoom_table_of(UW mode);

int app_dzoom_setting_set_mode(UW mode);
int app_dzoom_setting_set_still(UW still);
int app_dzoom_refresh_aspect(void);
int app_dzoom_get_setting(dzoom_setting *out);
UW app_dzoom_get_mode(void);
UW app_dzoom_get_prev_mode(void);
int app_dzoom_setup(UW arg);   // 2: at once; else at the next pipeline switch
int app_dzoom_move(UW step, UW speed);
int app_dzoom_jump_mag(UW mag);
int app_dzoom_stop(void);
int app_dzoom_reset(int arg);
int app_dzoom_wait_stop(void);
int app_dzoom_vin_changed(void);
int app_dzoom_lock(UW on);
UW app_dzoom_get_lock(void);
UW app_dzoom_get_steps(void);
// Thin forwarders to the component.
int app_dzoom_status(dzoom_status *out);
int app_dzoom_jump(UW step);
int app_dzoom_give_table(const dzoom_table *table);
int app_dzoom_send_move(const dzoom_move *move);
int app_dzoom_cmd_1030(UW p1);
int app_dzoom_get_name(char *out, UW size);
// Forgets every state (a fresh start).
void app_dzoom_reset_state(void);

#ifdef __cplusplus
}
static_assert(sizeof(dzoom_status) == 8, "the zoom status record is 8 bytes");
static_assert(sizeof(dzoom_move) == 8, "the zoom move record is 8 bytes");
static_assert(sizeof(dzoom_jump) == 12, "the zoom jump record is 12 bytes");
#endif
