// The calibration command line, the script runner and "calib task", the card's countdown, the
// screen messages and the calibration test application.
#pragma once

#include <itron.h>

#include "app3/app_status.h"
#include "storage/ff.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAL_SCRIPT_LINE 255
#define CAL_CLI_WORDS 64
#define CAL_COUNTDOWN 7
#define CAL_TASK_PRIORITY 75
#define CAL_TASK_STACK 32768u

typedef struct calib_gui_obj {
    UW background;     // object id
    UW string_id;
    UW text;           // text object id; 0 not registered
    UW common_color;
    UW color[3];       // 0 countdown, 1 OK, 2 NG
} calib_gui_obj;

int calib_mgr_cli(const char *line, char *reply, int *reply_flag);
int calib_run_script(const char *path);
void calib_task(INT exinf);
int calib_task_start(const char *path);
int calib_task_del(void);
int calib_script_detect(char drive);
void calib_sd_if_timer_handler(int event);
int calib_gui_register(const calib_gui_obj *obj);
void calib_gui_show_msg(const char *text, int state);
// The registered screen-message objects; null before the application registered them.
const calib_gui_obj *calib_gui_get(void);
// Reads one line of a script file into line (CAL_SCRIPT_LINE + 1 bytes; CR, LF or any run of
// them ends it): 1 a line, 0 the end of the file, -1 a line longer than the limit (skipped).
int calib_script_read_line(ff_file *f, char *line);
// The task of the running script (0 none).
ID calib_task_id(void);

// The test application's capture set-up, which the "t cal" dispatcher fills: the capture type
// (the latest option's index: 7 a dump run of "-raw", 9 the tuning tool's raw run of "-rawenc"),
// the two values after the option, and the capture record consulted when the muxer goes idle
// (flag word 1 and a kind 0 to 4: rename the queued files).
#define CAL_TEST_ARG_LEN 65
typedef struct calib_test_capture_rec {
    UB type;
    char arg[2][CAL_TEST_ARG_LEN];
    UW flag_word;
    UW kind;
} calib_test_capture_rec;
extern calib_test_capture_rec calib_test_capture;
extern app_descriptor app_test_calib;


#ifdef __cplusplus
}
#endif
