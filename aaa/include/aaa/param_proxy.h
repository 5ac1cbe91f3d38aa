// The sensor image-parameter proxy: one record of 22 getters per sensor through which the
// application's parameter layer reaches the sensor's tuning tables by kind, mode and bin, and the
// registry that keeps the one record in use.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PROXY_SENSOR_OV4689 0x42u
#define PROXY_NAME_SIZE 80u
#define PROXY_GETTERS 22u
#define AAA_PARAM_VERSION 0x10112400u
#define AAA_PARAM_SIZE 16808u
#define SCENE_DATA_SIZE 47392u

// The getter slots. The application's parameter layer asks slot 0 for its per-type parameter
// memory (this sensor has none), slot 9 with (colour, bin, already-loaded flag) and slot 10 with
// (bin, photo parameter mode).
enum {
    PROXY_NONE = 0, PROXY_IMG_PARAM = 1, PROXY_AAA_PARAM = 2, PROXY_AAA_PARAM2 = 3, PROXY_MODE_BLOCK = 4,
    PROXY_DE_PARAM = 5, PROXY_FIXED_A = 6, PROXY_FIXED_B = 7, PROXY_SCENE_DATA = 8, PROXY_ADJ_VIDEO = 9,
    PROXY_ADJ_PHOTO = 10, PROXY_STILL_A = 11, PROXY_HISO_PARAM = 14, PROXY_STILL_B = 15, PROXY_ADJ_TABLE = 19,
    PROXY_CC_LIST = 20, PROXY_LAST = 21,
};

// A getter: its table (writable: the application binds its colour tables into the blocks), or
// null for a selector it does not serve.
typedef void *(*proxy_getter)(UW a, UW b, UW c);
typedef struct sensor_param_proxy {
    UW sensor_id;
    char name[PROXY_NAME_SIZE];
    proxy_getter get[PROXY_GETTERS];
} sensor_param_proxy;

// The registry's single slot: a null record gives -1; otherwise the slot is cleared and the record
// copied in; 0. param_proxy_get answers the slot (all zero until a registration).
int param_proxy_register(const sensor_param_proxy *proxy);
const sensor_param_proxy *param_proxy_get(void);
void param_proxy_clear(void);

// Fills the OV4689's proxy record and registers it; 0.
int sensor_param_proxy_register(void);

// The parameter version word of the generated blocks names the block: kind << 24 | index << 8 |
// variant (1 for the image-algorithm mode 3 variants).
#define PROXY_BLOCK_ID(kind, index, variant) (((UW)(kind) << 24) | ((UW)(index) << 8) | (UW)(variant))

// What every adjustment block (video, photo, still) of the tuning begins with: the struct version
// and the parameter version words, then the adjustment head (a still block's first head). The
// head's spare byte after its EV row count holds the colour-correction type (0 the video colour
// tables, 1 or 3 the still ones). The five entries of the block's colour control (26 bytes each:
// u16 ref_r, u16 ref_b, u32 3-D colour table (unaligned), 9 s16 matrix) take the application's
// colour tables.
#define PROXY_BLK_STRUCT_VERSION 0u
#define PROXY_BLK_PARAM_VERSION 4u
#define PROXY_VIDEO_HEAD 8u
#define PROXY_BLK_CC_TYPE 9u
#define PROXY_CC_ENTRIES 5u
#define PROXY_CC_ENTRY_SIZE 26u
#define PROXY_CC_ENTRY_TABLE 4u
#define PROXY_VIDEO_CC_ENTRY (PROXY_VIDEO_HEAD + 0x996u)   // video and photo blocks
#define PROXY_STILL_CC_ENTRY 0x1330u                       // still blocks
// The image parameters' two colour-table pointer fields (video, still).
#define PROXY_IMG_PARAM_SIZE 7744u
#define PROXY_IMG_CC_VIDEO 7736u
#define PROXY_IMG_CC_STILL 7740u

#ifdef __cplusplus
static_assert(sizeof(sensor_param_proxy) == 172, "the proxy record is 172 bytes");
}
#endif
