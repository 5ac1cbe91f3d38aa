// ZELV_DZOOM: the digital-zoom component. The application registers a zoom table (steps, each
// with a Q16 factor) and moves through it at five speeds with the window panned, or jumps to a
// step; the per-frame handler (command 0x10001, sent by the 3A frame handler) advances the zoom
// one frame at a time and hands the factors and offsets to the sensor-image manager (0xb6001442).
// A sensor that offers read-out windows per mode (high-resolution zoom) is switched to the window
// of each step over several frame-synchronised stages; a stereo input takes its windows from a
// drift table with a horizontal drift correction.
#pragma once

#include <stdint.h>
#include <itron.h>
#include "mwsys/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const mw_component_ops img_dzoom_ops;
// The component registered with the image-algorithm core (with its last-applied query).
void img_dzoom_register(void);
// The last applied zoom: factor (Q16, before the stabilisation margin) and pan (16.16 pixels).
int img_dzoom_applied(UW *factor, W *pan_x, W *pan_y);

// The application's zoom table: its step count and largest factor in one record, and the factor
// of each step.
typedef struct img_dzoom_info {
    UW step_count, max_zf;
} img_dzoom_info;
typedef struct img_dzoom_table {
    int (*get_info)(img_dzoom_info *out);
    int (*get_factor)(UW step, uint64_t *factor);   // Q16 in 64 bits
} img_dzoom_table;

// The move requests of 0x10003 (plain) and 0x10004 (with the pan target as Q16 fractions).
typedef struct img_dzoom_move_req {
    UB direction;   // 0 in, 1 out
    UB pad;
    UH speed;       // 1 fastest .. 5
    UW distance;    // steps
    W pan_x, pan_y; // 0x10004 only
} img_dzoom_move_req;

// The jump request of 0x10008 and the preset step of 0x10016.
typedef struct img_dzoom_jump_req {
    UW step;
    W pan_x, pan_y;   // jump: Q16 fractions of half the window; preset: 16.16 pixels
} img_dzoom_jump_req;

// The status of 0x10006 (8 bytes) and 0x10007 (16 bytes).
typedef struct img_dzoom_status {
    UB moving, busy;
    UH step;
    UW factor;   // low 32 bits of the current factor
    W pan_x, pan_y;   // 0x10007 only: Q16 fractions of half the window
} img_dzoom_status;

#define DZ_CMD_HANDLER 0x10001u
#define DZ_CMD_GET_INFO 0x10002u
#define DZ_CMD_MOVE 0x10003u
#define DZ_CMD_ADV_MOVE 0x10004u
#define DZ_CMD_STOP 0x10005u
#define DZ_CMD_STATUS 0x10006u
#define DZ_CMD_ADV_STATUS 0x10007u
#define DZ_CMD_JUMP 0x10008u
#define DZ_CMD_SET_ZF 0x10009u
#define DZ_CMD_REG_TABLE 0x1000bu
#define DZ_CMD_VIN_CHANGE 0x1000cu
#define DZ_CMD_CHANGING 0x1000du
#define DZ_CMD_SET_HRZOOM 0x1000eu
#define DZ_CMD_RANGE 0x1000fu
#define DZ_CMD_HRZ_INDEX 0x10010u
#define DZ_CMD_S3D_MODE_SET 0x10011u
#define DZ_CMD_S3D_MODE_GET 0x10012u
#define DZ_CMD_S3D_CTRL 0x10013u
#define DZ_CMD_S3D_DRIFT 0x10014u
#define DZ_CMD_S3D_DRIFT_PRESET 0x10015u
#define DZ_CMD_PRESTEP 0x10016u

#define DZ_PARAM_TARGET 0xc5002001u
#define DZ_PARAM_HRZ 0xc5002003u

#define DZ_MAX_ZF 0x780000u   // 120.0
#define DZ_STATE_INIT 1u
#define DZ_STATE_READY 2u
#define DZ_STATE_MOVING 3u
#define DZ_STATE_JUMPING 4u

// The sensor-image manager's zoom command: p1 points to {flag, h factor, v factor, x, y, 0, 0, 0}.
#define SIMG_DZOOM_SET 0xb6001442u
// The sensor mode and window index of the zoom (p1 mode, p2 index), and the horizontal video
// offsets {left, right} of a stereo input (p1 points to them).
#define SIMG_DZOOM_MODE_INDEX 0xb600107du
#define SIMG_DZOOM_HORI_OFF 0xb600107au

// The staged window change and the stereo path (sensor-image manager commands).
#define SIMG_HRZ_INDEX 0xb600106fu         // p1 the new window index
#define SIMG_HRZ_STAGE 0xb6001028u         // p1 {value, 1, 1}
#define SIMG_HRZ_APPLY 0xb6001021u
#define SIMG_HRZ_STATE_GET 0xb6001041u     // p1 out: a word
#define SIMG_HRZ_STATE_SET 0xb6001040u     // p1 0 then 1
#define SIMG_HRZ_FRATE_GET 0xb6001086u     // p1 out: a word
#define SIMG_HRZ_FRATE_SET 0xb6001085u     // p1 that word
#define SIMG_S3D_WIN_INDEX 0xb600107bu
#define SIMG_S3D_DRIFT 0xb6001076u         // p1 index, p2 {left, right}
#define SIMG_S3D_BINNING 0xb6001078u       // p1 out: the mode's horizontal binning numerator
#define SIMG_S3D_ENTRY 0xb6001079u         // p1 index
#define SIMG_S3D_SOF_INDEX 0xb600107fu
#define SIMG_S3D_END_INDEX 0xb600107eu
#define SIMG_CROP_DETECT 0xb6001447u       // p1 the window record, p2 {h, v, x, y, 0, 0}

// The sensor's stage items of the window change.
#define DZ_HOLD_EVENT 2u
#define DZ_RELEASE_EVENT 4u

#ifdef __cplusplus
}
#endif
