// The middleware resource manager: hardware paths as counting semaphores with owners and enable
// flags, requested and liberated in sets per middleware operation, and the DSP operating points.
#pragma once

#include <stdint.h>

#include <itron.h>
#include <mwsys/registry.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MW_RESOURCES 32
#define MW_RES_CATEGORIES 13

// Resource identifier: bits 7-1 category (1-12), bits 15-8 instance.
#define MW_RES_ID(cat, inst) (((inst) << 8) | ((cat) << 1))

#define MW_RESOURCE_GET_STATUS 0xb8001002u
#define MW_RESOURCE_SET_STATUS 0xb8001003u
#define MW_RESOURCE_GET_TYPE 0xb8001004u
#define MW_RESOURCE_REQUEST 0xb8001005u
#define MW_RESOURCE_LIBERATE 0xb8001006u
#define MW_RESOURCE_BOOT_DSP 0xb8001007u
#define MW_RESOURCE_CHK_DSP 0xb8001008u
#define MW_RESOURCE_SET_PLAYBACK 0xb8001009u
#define MW_RESOURCE_SET_VOUTF 0xb800100au
// Resources (op sets) a request names.
#define MW_RESOURCE_IDLE 0xb800100bu             // the DSP left idle
#define MW_RESOURCE_PREVIEW 0xb8001010u
#define MW_RESOURCE_AV_RECORD 0xb8001012u
#define MW_RESOURCE_STILL 0xb8001013u
#define MW_RESOURCE_DPLX_PREVIEW 0xb8001015u
#define MW_RESOURCE_DPLX_AV_RECORD 0xb8001016u
#define MW_RESOURCE_PLAYBACK_VIDEO 0xb800100cu      // the decoder, for playback
#define MW_RESOURCE_DPLX_PLAYBACK_VIDEO 0xb8001017u
#define MW_RESOURCE_PLAYBACK_THUMB 0xb800100fu      // the multi-scene decoder, for thumbnails
#define MW_RES_SET_1 0xb8002001u
#define MW_RES_SET_2 0xb8002002u

typedef struct mw_res_desc {
    UW id;
    UW type;
    UW third;     // low byte: enabled
} mw_res_desc;

typedef struct mw_resource {
    UW id;
    UW type;
    UB enabled;
    UB pad;
    H sem;
    UW owner;
} mw_resource;
#ifdef __cplusplus
static_assert(sizeof(mw_resource) == 16, "resource record is four words");
#endif

// The DSP layer's playback operating-point request (its ds_op_request).
typedef struct mw_playback_rec {
    UW mode;
    UW flag[3];
    UW reserved[2];
    UB flags;
    UB pad;
    UH width;
    UH height;
    UH value;
    UW fr_code;
    UH pb_height, pb_rate;
    UB pb_flag;
    UB pad2[3];
} mw_playback_rec;
#ifdef __cplusplus
static_assert(sizeof(mw_playback_rec) == 44, "playback record is eleven words");
#endif

#define MW_RES_CFG_SIZE 172

extern const mw_component_ops mw_resource_ops;

int mw_resource_init(void);
int mw_resource_add(const mw_res_desc *desc);
// Each takes a descriptor whose first word is the resource identifier.
int mw_resource_get_status(const mw_res_desc *desc, UW *out);
int mw_res_get_type(const mw_res_desc *desc, UW *out);
int mw_resource_set_status(const mw_res_desc *desc, UW status);
int mw_res_get_owner(const mw_res_desc *desc);
int mw_resource_request(const mw_res_desc *desc, TMO timeout, UW owner);
int mw_resource_liberate(const mw_res_desc *desc);
int mw_res_boot_dsp(UW mode);
int mw_resource_cmd(UW cmd, UW p1, UW p2);
int mw_res_set_playback(mw_playback_rec *rec);
// Duplex control and operating-point queries (system commands 0xb0001034, 0xb0001035, 0xb0001151,
// 0xb0001152).
int mw_res_duplex(UW op);
int mw_res_default_playback(void);
int mw_res_set_cfg(const void *cfg);
void *mw_res_get_cfg(int current);

#ifdef __cplusplus
}
#endif
