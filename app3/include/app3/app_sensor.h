// The registered sensor object of the application library, the table of video resolutions in
// the two video systems, and the sensor driver layer's mode record as the library reads it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_VIDEO_RES_COUNT 54
#define APP_VIDEO_RES_NAME_LEN 25     // UTF-16 characters per resolution name
#define APP_STILL_NAME_LEN 30

// Aspect codes: numerator in bits 8-15, denominator in the low bits.
#define APP_ASPECT_16_9 0x1009u
#define APP_ASPECT_21_9 0x1509u
#define APP_ASPECT_4_3 0x0403u
#define APP_ASPECT_3_2 0x0302u

#define APP_SCAN_PROGRESSIVE 1u
#define APP_SCAN_INTERLACED 2u

// One resolution of the video-mode table.
typedef struct app_video_mode_info {
    UH width, height;
    UW aspect;
    UW tick;
    UW time_scale;     // frame rate = time_scale / tick
    UH scan;           // APP_SCAN_
    UH fr_code;        // whole rate; 1 for 30000/1001, 3 for 60000/1001, 0 for interlaced 60000/1001
} app_video_mode_info;

// The request of the video-input mode operation.
typedef struct app_vin_mode_req {
    UW res_id;
    UH still_type;
    UH still_index;
} app_vin_mode_req;

typedef struct app_still_info {
    UW kind;
    UH thm_w, thm_h, thm_act_w, thm_act_h;
    UH scr_w, scr_h, scr_act_w, scr_act_h;
    UH main_w, main_h;
    UB quality[3];
    UB zero;
} app_still_info;

typedef struct app_still_window {
    UW x, y, w, h;
} app_still_window;

// Per-resolution PIV configuration (operation 26).
typedef struct app_piv_cfg {
    UH skip;           // 1 = skip mode
    UH threshold_ms;
    UB tile[2];        // read together as the 16-bit tile code, first byte low
} app_piv_cfg;

typedef struct app_enc_rate_entry {
    UW kind;
    float avg_mbps;
    float min_factor;
    float max_factor;
} app_enc_rate_entry;

typedef struct app_enc_gop_entry {
    UW mode, m, n, idr;
} app_enc_gop_entry;

// The operations of the sensor object, in slot order.
typedef struct app_sensor_ops {
    int (*select_driver)(void);                                       // 0
    int (*get_video_res_id)(int index);                               // 1
    void (*slot2)(void);
    int (*still_mode_a)(int type, int index);                         // 3
    int (*still_mode_b)(int type, int index);                         // 4
    int (*get_mode_entry)(int type, int index);                       // 5
    int (*still_list_1)(int type, int index);                         // 6
    const uint16_t *(*video_res_name)(int res_id);                    // 7
    const uint16_t *(*still_size_name)(int type, int index);          // 8
    void (*slot9)(void);
    int (*vin_mode)(const app_vin_mode_req *req);                     // 10
    int (*still_aspect)(int type, int index);                         // 11
    int (*still_preview_size)(int type, int index, UH *w, UH *h);     // 12
    int (*quality)(int level);                                        // 13
    const app_still_info *(*get_still_mode_info)(int type, int index);    // 14
    const app_still_window *(*still_window)(int type, int index);     // 15
    const app_video_mode_info *(*get_video_mode_info)(int res_id);    // 16
    int (*video_preview_size)(int res_id, UH *w, UH *h);              // 17
    const app_enc_rate_entry *(*enc_rate)(int a, int b);              // 18
    const app_enc_gop_entry *(*enc_gop)(int a);                       // 19
    void (*slot20)(void);
    void (*slot21)(void);
    int (*check_video_res)(int res_id);                               // 22
    void (*dzoom_a)(void);                                            // 23-25: digital-zoom tables
    void (*dzoom_b)(void);
    void (*dzoom_c)(void);
    app_piv_cfg *(*piv_cfg)(int res_id);                              // 26
    int (*still_value)(int type, int index);                          // 27
    int (*still_list_2)(int type, int index);                         // 28
    int (*bright_tuning)(UW brightness, int stream, signed char out[10], int *level);   // 29
    int (*buffer_size)(int type, UW *out);                            // 30
    int (*rate_triple)(int index, UW *a, UW *b, UW *c);               // 31
} app_sensor_ops;

#define APP_SENSOR_NAME_LEN 60
#define APP_SENSOR_FLAG_INPUT_MASK 0x03u
#define APP_SENSOR_FLAG_DZOOM 0x04u
#define APP_SENSOR_FLAG_MODE 0x08u
#define APP_SENSOR_FLAG_FIELD_SHIFT 4u
#define APP_SENSOR_FLAG_SPECIAL 0x40u

typedef struct app_sensor_obj_rec {
    UW sensor_id;
    char name[APP_SENSOR_NAME_LEN];
    UB reserved[20];
    UB flags;
    UB feature;
    UB video_res_count;
    UB still_count[3];
    UH size_a_w, size_a_h;
    UH size_b_w, size_b_h;
    UH size_c_w, size_c_h;
    app_sensor_ops ops;
} app_sensor_obj_rec;
extern app_sensor_obj_rec app_sensor_obj;

// The sensor driver layer's configuration queries and device commands.
#define SENSOR_CFG_CAPS 0x06000003u
#define SENSOR_CFG_MODE_INFO 0x06000005u
#define SENSOR_CFG_GEOMETRY 0x06000007u
#define SENSOR_DEV_SPECIAL_ON 0x01010003u
#define SENSOR_DEV_SPECIAL_OFF 0x01010004u
#define SENSOR_DEV_QUERY 0x01000003u

// The driver's 96-byte mode record (answer of SENSOR_CFG_MODE_INFO for {uint32 mode}).
typedef struct sensor_mode_rec {
    UW aspect;
    UH active_w, active_h;
    UW frame_lines;
    UW active_lines;
    UW offset;
    UW line_time;
    UB reserved[56];
    UH out_w, out_h;      // bytes 80 and 82
    UB reserved2[12];
} sensor_mode_rec;

typedef struct app_sensor_geometry {
    UW a;
    UH b, c;
} app_sensor_geometry;

// Registration and selection.
int app_sensor_reset(void);
int app_sensor_register(const app_sensor_obj_rec *tmpl);
int app_sensor_setup(void);            // the selection at start-up
int app_sensor_ov4689_register(void);

// Capability accessors.
int app_sensor_input_mask(UW arg);
int app_sensor_dzoom_supported(void);
int app_sensor_get_mode_flag(void);
int app_sensor_mode_flag(void);       // the same, as the start-up calls it
int app_sensor_mode_field(void);
int app_sensor_feature(void);
int app_sensor_get_cap_byte(void);
int app_sensor_still_count(int type);
int app_sensor_size_a(UH *w, UH *h);
int app_sensor_size_b(UH *w, UH *h);
int app_sensor_size_c(UH *w, UH *h);
int app_sensor_set_special_mode(int on);

// Direct helpers.
int app_sensor_geometry_query(UW arg, app_sensor_geometry *out);
int app_sensor_device_query(void);
int app_sensor_zero_op(UW a, UW b);
int app_sensor_find_video_res(const uint16_t *name);
int app_sensor_find_still_size(int type, const uint16_t *name);
int app_sensor_res_capable(int res_id);
// The driver's mode record for a sensor mode; 0 or the driver's failure.
int app_sensor_mode_record(UW mode, sensor_mode_rec *out);

// Wrappers of the operation slots.
int app_sensor_get_video_res_id(int index);
const app_video_mode_info *app_sensor_get_video_mode_info(int res_id);
const uint16_t *app_sensor_get_video_res_name(int res_id);
int app_sensor_get_vin_mode(const app_vin_mode_req *req);
int app_sensor_get_mode_entry(int type, int index);
const app_still_info *app_sensor_get_still_mode_info(int type, int index);
int app_sensor_check_video_res(int res_id);
int app_sensor_still_preview_size(int type, int index, UH *w, UH *h);
int app_sensor_video_preview_size(int res_id, UH *w, UH *h);
int app_sensor_quality(int level);
const app_enc_rate_entry *app_sensor_enc_rate(int a, int b);
const app_enc_gop_entry *app_sensor_enc_gop(int a);
app_piv_cfg *app_sensor_piv_cfg(int res_id);
int app_sensor_bright_tuning(UW brightness, int stream, signed char out[10], int *level);

// The video-mode table of a video system (0 the 60 Hz system, 1 the 50 Hz system).
const app_video_mode_info *app_video_mode_table(int system);
const uint16_t *app_video_res_name_of(int system, int res_id);

// Sensor-input flags the library keeps: the HDR flag (1 while the HDR resolution is selected)
// and the simple-GOP flag.
void app_set_hdr_flag(UW v);
UW app_get_hdr_flag(void);
void app_set_sgop_flag(UW v);
UW app_get_sgop_flag(void);
// The capture state's word the record library sets (the sensor mode of the last stream record).
void app_set_capture_word(UW v);
UW app_get_capture_word(void);

#ifdef __cplusplus
}
static_assert(sizeof(app_video_mode_info) == 20, "a video-mode record is 20 bytes");
static_assert(sizeof(app_vin_mode_req) == 8, "the mode request is two words");
static_assert(sizeof(app_still_info) == 28, "a still-size record is 28 bytes");
static_assert(sizeof(app_piv_cfg) == 6, "a PIV configuration record is 6 bytes");
static_assert(sizeof(sensor_mode_rec) == 96, "the driver's mode record is 96 bytes");
static_assert(offsetof(sensor_mode_rec, out_w) == 80 && offsetof(sensor_mode_rec, out_h) == 82,
              "the mode's output size lies at bytes 80 and 82");
static_assert(sizeof(app_sensor_ops) == 32 * sizeof(void *), "the sensor object has 32 operation slots");
#endif
