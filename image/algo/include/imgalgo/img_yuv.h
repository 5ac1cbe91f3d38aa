// The YUV image manager: the component ZELV_YUVIMG behind VQP_yuv_img_cmd, which stands for a
// video input that delivers finished YUV pictures. It starts the YUV input device in one of its
// modes, reports the picture format of that mode, and ties the device to a middleware monitor so
// that the monitor learns the mode and its parameter.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "mwsys/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

enum img_yuv_cmd_code {
    YUV_IMG_CMD_START_DEVICE = 0xb6001011u,   // mode, parameter
    YUV_IMG_CMD_ATTACH_MONITOR = 0xb6001f00u,  // monitor handle
    YUV_IMG_CMD_MONITOR_CTRL = 0xb6001f01u,    // 0 stop (and no device), 1 nothing, 2 restart
    YUV_IMG_CMD_NO_DEVICE = 0xb6001f02u,
    YUV_IMG_CMD_GET_MODE = 0xb6001f03u,        // UW * out
    YUV_IMG_CMD_GET_PARAM = 0xb6001f04u,       // UW * out
    YUV_IMG_CMD_GET_FORMAT = 0xb6001f05u,      // yuv_img_info * out
};
enum { YUV_MONITOR_STOP = 0, YUV_MONITOR_KEEP = 1, YUV_MONITOR_RESTART = 2 };
#define YUV_DEV_NONE 0xffu
#define YUV_MONITOR_NONE 0xffu
// The monitor events that carry the device's mode and parameter.
#define MON_EVT_YUV_MODE 0xb1002005u
#define MON_EVT_YUV_PARAM 0xb1002006u

// The format record of a mode. field_a and field_b are the caller's: the manager leaves them.
typedef struct yuv_img_info {
    UB input_type;
    UB color_format;
    UB reserved0;
    UH mode;
    UW field_a;
    UH size[3][2];   // width, height, three times
    UH vin_param0, vin_param1;
    UW reserved1;
    UW field_b;
    UW rate_num;
    UH rate_den;
} yuv_img_info;

// A mode of the YUV input device's table.
typedef struct yuv_dev_mode {
    UB input_type;
    UB flags;
    UB color_format;
    UB rate_code;   // 1: 30000/1001, 3: 60000/1001, any other r: r/1
    UH mode;
    UB reserved[8];
    UH width, height;
    UH vin_param0, vin_param1;
} yuv_dev_mode;

extern const mw_component_ops img_yuv_ops;
// Registers ZELV_YUVIMG as the YUV image manager; its module index or -1.
int img_yuv_register(void);
// The format record of a mode: -1 with the record's own fields zeroed for a mode outside the
// device's table.
int img_yuv_fill_info(UW mode, yuv_img_info *out);

// ---- the YUV input device ----
// No such device is on this board: this stand-in accepts the modes of its own table and records
// the calls the manager makes (the device start, the VIN channel parameters, the DSP input type),
// so that what a real device would be told can be seen.
int yuv_init_device(UW mode, UW param);   // 0, or -1 for a mode outside the table
const yuv_dev_mode *yuv_dev_mode_get(UW mode);   // null outside the table
UW yuv_dev_mode_count(void);
void vin_set_ch_param(UW channel, UH value);
void dsp_set_input_type(UB type);

enum { YUV_DEV_CALL_INIT = 1, YUV_DEV_CALL_VIN_PARAM, YUV_DEV_CALL_INPUT_TYPE };
typedef struct yuv_dev_call {
    UW what, a, b;
} yuv_dev_call;
#define YUV_DEV_CALLS 16
// The last calls, oldest first (at most YUV_DEV_CALLS); the number written.
UW yuv_dev_calls(yuv_dev_call *out, UW max);
void yuv_dev_calls_clear(void);

#ifdef __cplusplus
}
#endif
