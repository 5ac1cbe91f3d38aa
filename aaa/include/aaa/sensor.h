// The sensor driver layer: the driver record, the command ids and the records that travel with
// them (the contract between every caller and every driver), and the twelve command wrappers.
// Results: 0, -1 no driver for the channel, -2 bad channel, -3 known but not supported by the
// sensor, -4 command id not handled, -5 invalid argument or mode.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <itron.h>

#define SENSOR_CHANNELS 2
#define SENSOR_NAME_LEN 32
#define SENSOR_NAME_MATCH 16

#define SENSOR_OK 0
#define SENSOR_ERR_NO_DRIVER (-1)
#define SENSOR_ERR_CHANNEL (-2)
#define SENSOR_ERR_UNSUPPORTED (-3)
#define SENSOR_ERR_UNKNOWN_CMD (-4)
#define SENSOR_ERR_ARG (-5)

// Command id: group << 24 | direction << 16 | number (from 1).
#define SENSOR_CMD(group, set, n) ((UW(group) << 24) | (UW(set) << 16) | UW(n))
#define SENSOR_CMD_GROUP(id) ((id) >> 24)

enum sensor_cmd_group : UW {
    SENSOR_GRP_DEV = 1,
    SENSOR_GRP_REG = 2,
    SENSOR_GRP_GAIN = 3,
    SENSOR_GRP_ESHR = 4,
    SENSOR_GRP_MODE = 5,
    SENSOR_GRP_CFG = 6,
};

enum sensor_cmd : UW {
    SENSOR_CMD_DEV_GET_HW_SPEC = SENSOR_CMD(1, 0, 1),
    SENSOR_CMD_GET_REFLECTION_TIMING = SENSOR_CMD(1, 0, 2),
    SENSOR_CMD_DEV_GET_INFO = SENSOR_CMD(1, 0, 3),
    SENSOR_CMD_DEV_SET_POWER_ON = SENSOR_CMD(1, 1, 1),
    SENSOR_CMD_DEV_SET_POWER_OFF = SENSOR_CMD(1, 1, 2),
    SENSOR_CMD_DEV_SET_STANDBY_ON = SENSOR_CMD(1, 1, 3),
    SENSOR_CMD_DEV_SET_STANDBY_OFF = SENSOR_CMD(1, 1, 4),
    SENSOR_CMD_DEV_SET_TIMER_MODE = SENSOR_CMD(1, 1, 5),
    SENSOR_CMD_DEV_SET_STREAMING_ON = SENSOR_CMD(1, 1, 6),
    SENSOR_CMD_DEV_SET_STREAMING_OFF = SENSOR_CMD(1, 1, 7),
    SENSOR_CMD_DEV_SSG_CONFIG = SENSOR_CMD(1, 1, 8),
    SENSOR_CMD_DEV_SET_SSG = SENSOR_CMD(1, 1, 9),
    SENSOR_CMD_DEV_RST_SSG = SENSOR_CMD(1, 1, 10),
    SENSOR_CMD_REG_READ = SENSOR_CMD(2, 0, 1),
    SENSOR_CMD_REG_WRITE = SENSOR_CMD(2, 1, 1),
    SENSOR_CMD_GAIN_GET = SENSOR_CMD(3, 0, 1),
    SENSOR_CMD_GAIN_SET_LEVEL_IDX = SENSOR_CMD(3, 1, 1),
    SENSOR_CMD_ESHR_GET = SENSOR_CMD(4, 0, 1),
    SENSOR_CMD_ESHR_SET_SPEED_IDX = SENSOR_CMD(4, 1, 1),
    SENSOR_CMD_MODE_REQUEST_MODE_SWITCH = SENSOR_CMD(5, 0, 1),
    SENSOR_CMD_MODE_GET_MODE_SWITCH_MSG = SENSOR_CMD(5, 0, 2),
    SENSOR_CMD_MODE_SWITCH = SENSOR_CMD(5, 1, 1),
    SENSOR_CMD_CFG_STATUS_DUMP = SENSOR_CMD(6, 0, 1),
    SENSOR_CMD_CFG_REG_DUMP = SENSOR_CMD(6, 0, 2),
    SENSOR_CMD_CFG_GET_CAPABILITIES = SENSOR_CMD(6, 0, 3),
    SENSOR_CMD_CFG_GET_GEOMETRY_INFO = SENSOR_CMD(6, 0, 4),
    SENSOR_CMD_CFG_GET_MODE_INFO = SENSOR_CMD(6, 0, 5),
    SENSOR_CMD_CFG_GET_DZOOM_INFO = SENSOR_CMD(6, 0, 6),
    SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED = SENSOR_CMD(6, 0, 7),
    SENSOR_CMD_CFG_GET_SHUTTER_LIMIT = SENSOR_CMD(6, 0, 8),
    SENSOR_CMD_CFG_GET_STILL_QUERY = SENSOR_CMD(6, 0, 9),
    SENSOR_CMD_CFG_GET_CTRL_TIMING = SENSOR_CMD(6, 0, 10),
    SENSOR_CMD_CFG_GET_STATUS = SENSOR_CMD(6, 0, 11),
    SENSOR_CMD_CFG_UPDATE_DEFAULT_MODE_TABLE = SENSOR_CMD(6, 1, 1),
    SENSOR_CMD_CFG_UPDATE_VCAP_WIN = SENSOR_CMD(6, 1, 2),
    SENSOR_CMD_CFG_UPDATE_LENS_SHADING_CORRECTION = SENSOR_CMD(6, 1, 3),
    SENSOR_CMD_CFG_SET_SENSOR_LAYER = SENSOR_CMD(6, 1, 4),
    SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT = SENSOR_CMD(6, 1, 5),
    SENSOR_CMD_CFG_SET_DEBUG_FLAGS = SENSOR_CMD(6, 1, 6),
    SENSOR_CMD_CFG_SET_AUXILIARY_INFO = SENSOR_CMD(6, 1, 7),
    SENSOR_CMD_CFG_SET_CALIBRATION = SENSOR_CMD(6, 1, 8),
};

// Aspect codes.
#define SENSOR_ASPECT_4_3 0x403u
#define SENSOR_ASPECT_16_9 0x1009u
#define SENSOR_ASPECT_3_2 0x302u
#define SENSOR_ASPECT_1_1 0x101u
#define SENSOR_ASPECT_21_9 0x1509u

// Mode ids: an index of the main table, with bit 31 an index of the second table; -1 current.
#define SENSOR_MODE_SECOND_TABLE 0x80000000u
#define SENSOR_MODE_CURRENT (-1)

struct sensor_hw_spec {                  // 48 bytes
    UW bus_addr;
    UW word1, word2, word3;
    UW cell_width, cell_height;          // hundredths of a micrometre
    UW array_width, array_height;
    UW full_view_width, full_view_height;
    UW word10, word11;
};

struct sensor_reflection_timing {        // 8 bytes
    UB byte0, byte1;
    UB shutter_latency;                  // frames until a shutter takes effect
    UB gain_latency;                     // frames until a gain takes effect
    UB reserved[4];
};

struct sensor_gain_rec {                 // 12 bytes
    UW index;                            // 0 the highest gain, the largest unity
    UW sub_channel;                      // 1 the second exposure of an HDR mode
    UW reserved;
};

#define SENSOR_SHUTTER_NORMAL 0u
#define SENSOR_SHUTTER_SLOW 1u
#define SENSOR_SHUTTER_GRR 2u

struct sensor_shutter_rec {              // 16 bytes
    UW index;                            // 0 = 8 s, 128 steps per halving
    UW type;                             // SENSOR_SHUTTER_*
    UW sub_channel;
    UW reserved;
};

struct sensor_capabilities {             // 72 bytes
    UW words0[5];
    UW word5, word6, word7;
    UB bytes[6];
    UW word8, word9;
    UW gain_entries;
    UH gain_steps;                       // per doubling
    UH gain_unity;
    UW shutter_entries;
    UH shutter_850;
    UH shutter_steps;
    UH shutter_1_30;
    UH shutter_1_25;
    UW reserved;
};

struct sensor_frame_rate {               // 8 bytes: time scale / units frames per second
    UW time_scale;
    UH units;
    UH flag;
};

struct sensor_frame_window {             // 28 bytes
    sensor_frame_rate rate;
    UW aspect;
    UH max_src_width, max_src_height;
    UH cap_x, cap_y, cap_width, cap_height;
    UW reserved;
};

struct sensor_geometry_query {
    UW kind;                             // 0 main table, 2 second table, 8 the HDR windows
    INT mode;
};

struct sensor_geometry {                 // 28 bytes per window
    UW start_x, start_y, width, height;
    UW aspect;
    UB h_num, h_den, v_num, v_den;
    UW downsample_kind;                  // 0 none, 3 downsampled
};

struct sensor_mode_info {
    sensor_frame_rate rate;
    UW data_bits, bayer, readout;
    UH start_x, start_y, src_width, src_height;
    UB h_num, h_den, v_num, v_den;
    UW downsample_kind;
    UW master_clk, io_clk, io_pix_rate;
    UW line_length_io;
    UW frame_length_lines;
    UW row_time_ns;
    sensor_frame_window window;
    UB hdr;
};

// The zoom windows of a mode (SENSOR_CMD_CFG_GET_DZOOM_INFO, in: {mode}): a count and a table of
// 64-byte entries, one per read-out window (a stereo input's: one per stereo window).
struct sensor_dzoom_entry {              // 64 bytes
    UH word0;
    UH field;                            // the sensor field the capture geometry carries
    UH width, height;
    UW window[5];                        // the window record
    UB h_num, h_den, v_num, v_den;       // binning ratios
    UW word8;
    UB s3d_window[28];                   // a stereo entry's second window
};

#define SENSOR_DZOOM_ENTRIES 4
struct sensor_dzoom_info {
    UW count;
    UW reserved;
    sensor_dzoom_entry entry[SENSOR_DZOOM_ENTRIES];
};

struct sensor_translated_shutter {       // 16 bytes
    UW time;                             // 1/512 us
    UH num, den;                         // seconds as a fraction
    UW lines;                            // exposure lines in the current mode
    UW reserved;
};

struct sensor_status {                   // 136 bytes
    INT mode;
    UW init_arg;
    UW reserved0[3];
    UW sbrg_config;
    sensor_frame_rate rate;
    UW data_bits, bayer, readout;
    UH start_x, start_y, src_width, src_height;
    UB h_num, h_den, v_num, v_den;
    UW downsample_kind;
    UW master_clk, io_clk, io_pix_rate;
    UW line_length_io;
    UW frame_length_lines;
    UW row_time_ns;
    sensor_frame_window window;
    UW shutter_idx[2];
    UW gain_idx[2];
    UW aspect;
    UW reserved1;
};

#define SENSOR_SWITCH_MODE 1u
#define SENSOR_SWITCH_FRAME_RATE 2u
#define SENSOR_SWITCH_WINDOW 4u

struct sensor_mode_switch_req {          // 36 bytes
    UW flags;
    sensor_frame_rate rate;
    INT window;
    UW reserved0;
    INT target_mode;
    UH restart;
    UH reserved1;
    UW reserved2[2];
};

struct sensor_mode_switch_ans {          // 24 bytes
    UW accepted;
    UW stages;
    UW staged;
    UW reserved[3];
};

struct sensor_window_rec {
    INT index;
    UW reserved;
};

struct sensor_mode_switch_script {       // 56 bytes
    UW total_stages;
    UW staged;
    UW flags;
    sensor_frame_rate rate;
    sensor_window_rec window;
    INT target_mode;
    UW shutter_idx;                      // the shutter of the frame-rate and short changes
    UW gain_idx;                         // their gain
    UW switch_word;
    UW reserved1;
    UW init_kind;                        // 1 or 2: the short mode change
    UW reserved2;
};

struct sensor_mode_switch_msg {          // 40 bytes
    UW flags;
    sensor_frame_rate rate;
    sensor_window_rec window;
    INT mode;
    UW stages_done;
    UW reserved[3];
};

// Stage events of SENSOR_CMD_MODE_SWITCH.
#define SENSOR_EVENT_TIMER 1u
#define SENSOR_EVENT_PREPARE 2u
#define SENSOR_EVENT_STAGE 4u

struct sensor_debug_flags {
    UH mask, on;
};

struct sensor_reg_write_rec {
    UW addr, value;
};

// The 17-byte summary of channel 0 for the lens-calibration tools.
struct sensor_summary {
    UW binning;
    UH main_fps;
    UH frame_fps;
    UH shutter_idx;
    UB mode;
    UB readout;
    UB h_factor;
    UB two;
    UB ratio;
    UB data_bits;
    UB bayer;
};

#define SENSOR_CC_FILES 10
struct sensor_cc_table {
    INT colour;                          // -1 ends the list
    const char *files[SENSOR_CC_FILES];  // video 0-4, still 0-4
};

struct sensor_drv;
typedef int (*sensor_get_op)(const sensor_drv *drv, UW ch, UW cmd, const void *in, void *out);
typedef int (*sensor_set_op)(const sensor_drv *drv, UW ch, UW cmd, const void *in, void *out);

struct sensor_drv {
    char name[SENSOR_NAME_LEN];
    int (*drv_init)(void);
    void (*drv_deinit)(void);
    sensor_get_op dev_get;
    sensor_set_op dev_set;
    sensor_get_op reg_read;
    sensor_set_op reg_write;
    sensor_get_op gain_get;
    sensor_set_op gain_set;
    sensor_get_op eshr_get;
    sensor_set_op eshr_set;
    sensor_get_op mode_get;
    sensor_set_op mode_set;
    sensor_get_op cfg_get;
    sensor_set_op cfg_set;
};

struct sensor_drv_list {
    UW count;
    const sensor_drv *drv[2];
};

#ifdef __cplusplus
static_assert(sizeof(sensor_hw_spec) == 48);
static_assert(sizeof(sensor_reflection_timing) == 8);
static_assert(sizeof(sensor_gain_rec) == 12);
static_assert(sizeof(sensor_shutter_rec) == 16);
static_assert(sizeof(sensor_capabilities) == 72);
static_assert(sizeof(sensor_frame_rate) == 8);
static_assert(sizeof(sensor_frame_window) == 28);
static_assert(sizeof(sensor_geometry) == 28);
static_assert(sizeof(sensor_translated_shutter) == 16);
static_assert(sizeof(sensor_dzoom_entry) == 64);
static_assert(offsetof(sensor_dzoom_entry, h_num) == 28 && offsetof(sensor_dzoom_entry, s3d_window) == 36);
static_assert(sizeof(sensor_status) == 136);
static_assert(sizeof(sensor_mode_switch_req) == 36);
static_assert(sizeof(sensor_mode_switch_ans) == 24);
static_assert(sizeof(sensor_mode_switch_script) == 56);
static_assert(sizeof(sensor_mode_switch_msg) == 40);
static_assert(offsetof(sensor_summary, bayer) == 16);   // 17 bytes filled

extern "C" {
#endif

int sensor_if_init(void);
int sensor_select_driver(UW ch, const char *name);
int sensor_release_driver(UW ch);
int sensor_dev_get(UW ch, UW cmd, const void *in, void *out);
int sensor_reg_read(UW ch, UW cmd, const void *in, void *out);
int sensor_gain_get(UW ch, UW cmd, const void *in, void *out);
int sensor_eshr_get(UW ch, UW cmd, const void *in, void *out);
int sensor_mode_get(UW ch, UW cmd, const void *in, void *out);
int sensor_cfg_get(UW ch, UW cmd, const void *in, void *out);
int sensor_dev_set(UW ch, UW cmd, const void *in);
int sensor_reg_write(UW ch, UW cmd, const void *in);
int sensor_gain_set(UW ch, UW cmd, const void *in);
int sensor_eshr_set(UW ch, UW cmd, const void *in);
int sensor_mode_set(UW ch, UW cmd, const void *in);
int sensor_cfg_set(UW ch, UW cmd, const void *in);
// Fills the 17 bytes of the summary (out is at least 17 bytes); 0.
int sensor_get_status(void *out);
const sensor_cc_table *sensor_get_cc_table_list(void);
void sensor_print_status(UW ch);
// The virtual clock in ms (the lower word of the system time), for the drivers' waits.
UW sensor_time_ms(void);
// The built-in driver list (tests put a driver of their own in the empty slot).
sensor_drv_list *sensor_get_drv_list(void);

#ifdef __cplusplus
}
#endif
