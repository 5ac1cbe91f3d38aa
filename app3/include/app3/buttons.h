// The application's buttons, in two stages. The button task takes the raw key events of the key
// drivers (key << 16 | event in its data queue) and hands them to up to three callbacks; the App
// Button Manager is the main one: it debounces each key by its type in the button table, finds
// long presses, automatic releases, auto-repeat and two-key combinations, and posts the key host
// messages (pressed HMSG_KEY_BASE + key, released HMSG_KEY_BASE | HMSG_KEY_RELEASE | key).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// --- the button task ------------------------------------------------------------------------
#define BUTTON_TASK_PRI 57
#define BUTTON_TASK_STACK 1280u
#define BUTTON_TASK_QUEUE 32u
#define BUTTON_TASK_CBS 3
#define BUTTON_KEYS 74u          // key numbers below this are taken
#define BUTTON_EVENTS 3u         // events below this are taken
#define BUTTON_EV_PRESSED 0u
#define BUTTON_EV_RELEASED 1u
// In time-out mode the task hands the last press on again after this long without a new event.
#define BUTTON_TASK_TIMEOUT_MS 100

typedef void (*button_cb)(int key, int event);

typedef struct app_button_task {
    UW running;
    UW timeout_mode;
    ID task;
    ID queue;
    UW stack[BUTTON_TASK_STACK / sizeof(UW)];
    VP_INT queue_area[BUTTON_TASK_QUEUE];
    button_cb cbs[BUTTON_TASK_CBS];
} app_button_task;
extern app_button_task button_task_rec;

// (button_task_create and app_button_report, the key drivers' entry, are in app3/app.h.)
int button_task_register_cb(button_cb cb);
int button_task_unregister_cb(button_cb cb);
void button_task_dispatch(int key, int event);
void button_task_dispatch2(int key, int event);
void button_task_set_timeout_mode(UW value);

// --- the App Button Manager -----------------------------------------------------------------
#define APP_BTN_PRI 58
#define APP_BTN_STACK 8192u
#define APP_BTN_QUEUE 20u
#define APP_BTN_FLG_ENABLE 0x02u
#define APP_BTN_POLL_MS 10u

// Button types.
#define BTN_TYPE_COMBO 0xf1u        // plain key with two-key combinations
#define BTN_TYPE_PLAIN 0xf2u
#define BTN_TYPE_PLAIN2 0xf3u
#define BTN_TYPE_LONG 0xf4u         // long press posts long_code once
#define BTN_TYPE_MOMENTARY 0xf5u    // exclusive, released automatically after time2
#define BTN_TYPE_MOMENTARY_LONG 0xf6u
#define BTN_TYPE_REPEAT 0xf7u       // auto-repeat while held
#define BTN_TYPE_MOMENTARY2 0xf8u

#define BTN_STATE_PRESSED 0
#define BTN_STATE_RELEASED 1
#define BTN_NO_CODE 0xffffu

typedef struct app_btn_entry {
    UB type;
    UB enabled;          // 0: the key's messages are not posted
    UH time1;            // ms: debounce (0xf4: long-press time)
    UH time2;            // ms: automatic release (0xf5, 0xf6, 0xf8), debounce of 0xf4
    UH long_code;        // key posted for a long press, BTN_NO_CODE for none
    H state;             // BTN_STATE_
    UH reserved;
    UW t_change;         // ms: system time of the last accepted change
    UW t_prev;           // ms: time of the previous press (0xf5, 0xf6)
} app_btn_entry;

typedef struct app_btn_header {
    UW buttons;
    UW combos;
    UW combo_hold_ms;
    UW repeat_ms;
} app_btn_header;

typedef struct app_btn_combo {
    UW key_a, key_b, key;
} app_btn_combo;

typedef struct app_btn_config {
    const app_btn_header *header;
    app_btn_entry *table;
    const app_btn_combo *combos;
} app_btn_config;

typedef struct app_btn_mgr_rec {
    ID queue;
    ID task;
    ID flag;
    ID mutex;
    UH enabled;
    UH pad;
    const app_btn_config *config;
    INT pressed[2];      // key numbers, -1 = empty
    INT long_code;       // long press in progress, -1 = none
    UW combo_sent;
    UW combos;
    UW buttons;
    UW combo_hold_ms;
    UW repeat_ms;
    UW repeat_count;
} app_btn_mgr_rec;
extern app_btn_mgr_rec app_btn_mgr;

// The shipped configuration: 74 buttons, no combinations, 1500 ms hold, 500 ms repeat.
const app_btn_config *app_btn_shipped_config(void);

// Parameters of app_btn_get / app_btn_set: identifier | key number in bits 0-11.
#define APP_BTN_PARAM_MASK 0xfffff000u
#define APP_BTN_PARAM_CONFIG 0xb9012000u       // get only
#define APP_BTN_PARAM_TYPE 0xb9022000u
#define APP_BTN_PARAM_TIME1 0xb9032000u
#define APP_BTN_PARAM_LONG_CODE 0xb9042000u
#define APP_BTN_PARAM_ENABLED 0xb9052000u
#define APP_BTN_PARAM_ENABLED_ALL 0xb9062000u  // set only
#define APP_BTN_PARAM_STATE 0xb9072000u        // get only

int app_btn_init(void);
int app_btn_enable(void);
int app_btn_disable(void);
void app_btn_input(int key, int state);
int app_btn_get(UW param, UW *out);
int app_btn_set(UW param, UW value);
int app_btn_post(UW id, int key, int state);
// The application core's name for the manager's start.
int app_button_mgr_init(void);

#ifdef __cplusplus
}
static_assert(sizeof(app_btn_entry) == 20, "a button-table entry is 20 bytes");
#endif
