// The lens driver interface: focus, zoom, iris, mechanical shutter and ND filter of a motorised
// lens through one table of 29 operations that a lens driver registers. Callers use the fixed
// entry points, which pass their arguments on to the registered slot (-1 for an empty slot). The
// camera has a fixed lens: at start the built-in no-lens table is registered, whose operations
// answer -1 ("not available") or describe the fixed lens.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The lens information (164 bytes), field by field (byte offsets).
#define LENS_INFO_BYTES 164u
#define LENS_INFO_CAPS 0u          // bit 0 zoom lens, bit 1 focus, bit 2 mechanical shutter, bits 3, 4 iris
#define LENS_CAP_FOCUS 0x02u      // a focus motor: focus words {far, near, macro point}, focus halves {unit, maximum speed}
#define LENS_INFO_KIND 3u          // 0x80: no usable lens
#define LENS_KIND_NONE 0x80u
#define LENS_INFO_FOCAL_WIDE 4u    // u16, hundredths of a millimetre
#define LENS_INFO_FOCAL_TELE 6u    // u16
#define LENS_CAP_ZOOM 0x01u       // a zoom motor: zoom words {wide end, tele end, 0}
#define LENS_INFO_ZOOM_WORDS 8u    // three u32 zoom values
#define LENS_INFO_FOCUS_WORDS 20u  // three u32 focus values
#define LENS_INFO_WORDS_END 40u    // eight u32 from byte 8
#define LENS_INFO_ZOOM_EXTRA 40u   // u16
#define LENS_INFO_FOCUS_HALVES 42u // two u16
#define LENS_INFO_IRIS_HALVES 46u  // four u16: the lens kind, the F-numbers at 48, 50 and the aperture value at 52
#define LENS_INFO_TAIL 64u         // 98 bytes of driver data

typedef struct lens_zoom_status {
    UH focal;          // the focal position
    UW point;          // the current zoom point
    UH range;
    UH speed;
    UB motor;          // the motor status
} lens_zoom_status;

// The zoom-focus map of lens_get_focus_table: its curve count and each curve's subject
// distance (cm); lens_focus_lookup(curve, zoom, W *out) gives a curve's focus position at a zoom
// position (LENS_FOCUS_NO_VALUE where the curve has none).
#define LENS_FOCUS_CURVES_MAX 16u
#define LENS_FOCUS_NO_VALUE 0x7ffd
typedef struct lens_focus_table {
    UB curves;
    UB reserved;
    UH cm[LENS_FOCUS_CURVES_MAX];
} lens_focus_table;

typedef struct lens_focus_status {
    UW position;       // the current focus position
    UW value[4];
    UH speed;
    UB motor;
} lens_focus_status;

typedef struct lens_iris_status {
    UH value[5];
} lens_iris_status;

typedef struct lens_msh_status {
    UH position;
    UH state;
} lens_msh_status;

typedef struct lens_init_param {
    UW word[2];
    UH half;
} lens_init_param;

// The 29 slots, in slot order.
typedef struct lens_drv_ops {
    int (*get_info)(UB *info);
    int (*set_calib_data)(UW kind, void *data);
    int (*init)(const lens_init_param *param);
    int (*park)(void);
    int (*standby)(UW flag);
    int (*get_zoom_status)(lens_zoom_status *out);
    int (*zoom_in)(UW speed, UW steps);
    int (*zoom_out)(UW speed, UW steps);
    int (*zoom_halt)(void);
    int (*get_focus_status)(lens_focus_status *out);
    int (*get_focus_distance)(void *out);
    int (*focus_far)(UW speed, UW steps);
    int (*focus_near)(UW speed, UW steps);
    int (*focus_halt)(void);
    int (*get_focus_table)(void *out);
    int (*focus_lookup)(UW zoom_point, UW distance, void *out);
    int (*get_iris_status)(lens_iris_status *out);
    int (*iris_set_index)(UH index);
    int (*get_mshutter_status)(lens_msh_status *out);
    int (*iris_query)(UW index, UH *f_number, UH *aperture);
    int (*mshutter_move)(UW state);
    int (*mshutter_set_param)(UW value);
    int (*mshutter_get_delay)(UW iris_index, UW *delay, UW *minimum);
    int (*get_nd_status)(void *out);
    int (*nd_set)(UW position);
    void (*vdsp_hook)(void);
    void (*set_frame_rate)(UW rate);
    int (*pi_reset)(UW motor);
    int (*ioctl)(UW cmd, UW arg, void *out);
} lens_drv_ops;

int lens_register_driver(const lens_drv_ops *ops);   // 0, or -1 for none (the table unchanged)
int lens_register_default(void);                     // the no-lens table; 0
const lens_drv_ops *lens_default_ops(void);          // the no-lens table itself
// The motorised-focus lens (zq4/regs/focus.h): whether its motor answers (1) or not (0), and its
// driver registered (0; -1 without the motor, the table unchanged).
int lens_focus_motor_present(void);
int lens_register_focus_motor(void);
int lens_clear(void);

int lens_get_info(UB info[LENS_INFO_BYTES]);
int lens_set_calib_data(UW kind, void *data);
int lens_init(const lens_init_param *param);
int lens_park(void);
int lens_standby(UW flag);
int lens_get_zoom_status(lens_zoom_status *out);
int lens_zoom_in(UW speed, UW steps);
int lens_zoom_out(UW speed, UW steps);
int lens_zoom_halt(void);
int lens_get_focus_status(lens_focus_status *out);
int lens_get_focus_distance(void *out);
int lens_focus_far(UW speed, UW steps);
int lens_focus_near(UW speed, UW steps);
int lens_focus_halt(void);
int lens_get_focus_table(void *out);
int lens_focus_lookup(UW zoom_point, UW distance, void *out);
int lens_get_iris_status(lens_iris_status *out);
int lens_iris_set_index(UH index);
int lens_get_mshutter_status(lens_msh_status *out);
int lens_iris_query(UW index, UH *f_number, UH *aperture);
int lens_mshutter_move(UW state);
int lens_mshutter_set_param(UW value);
int lens_mshutter_get_delay(UW iris_index, UW *delay, UW *minimum);
int lens_get_nd_status(void *out);
int lens_nd_set(UW position);
void lens_vdsp_hook(void);
void lens_set_frame_rate(UW rate);
int lens_pi_reset(UW motor);
int lens_ioctl(UW cmd, UW arg, void *out);

#ifdef __cplusplus
static_assert(sizeof(lens_drv_ops) == 116, "the lens table is 29 operations");
}
#endif
