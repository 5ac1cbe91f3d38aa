// The sensor image-parameter proxy: one record of 22 getters per sensor through which the
// application's parameter layer reaches the sensor's tuning tables by kind, mode and bin.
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

// The getter slots.
enum {
    PROXY_NONE = 0, PROXY_IMG_PARAM = 1, PROXY_AAA_PARAM = 2, PROXY_AAA_PARAM2 = 3, PROXY_MODE_BLOCK = 4,
    PROXY_DE_PARAM = 5, PROXY_FIXED_A = 6, PROXY_FIXED_B = 7, PROXY_SCENE_DATA = 8, PROXY_ADJ_VIDEO = 9,
    PROXY_ADJ_PHOTO = 10, PROXY_STILL_A = 11, PROXY_HISO_PARAM = 14, PROXY_STILL_B = 15, PROXY_ADJ_TABLE = 19,
    PROXY_CC_LIST = 20, PROXY_LAST = 21,
};

typedef const void *(*proxy_getter)(UW a, UW b);
typedef struct sensor_param_proxy {
    UW sensor_id;
    char name[PROXY_NAME_SIZE];
    proxy_getter get[PROXY_GETTERS];
} sensor_param_proxy;

// Fills the OV4689's proxy record; 0. The record is reached through sensor_param_proxy_get.
int sensor_param_proxy_register(void);
const sensor_param_proxy *sensor_param_proxy_get(void);

// The parameter version word of the generated blocks names the block: kind << 24 | index << 8 |
// variant (1 for the image-algorithm mode 3 variants).
#define PROXY_BLOCK_ID(kind, index, variant) (((UW)(kind) << 24) | ((UW)(index) << 8) | (UW)(variant))

#ifdef __cplusplus
static_assert(sizeof(sensor_param_proxy) == 172, "the proxy record is 172 bytes");
}
#endif
