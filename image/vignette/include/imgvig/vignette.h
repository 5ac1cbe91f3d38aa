// Lens-shading (vignette) compensation and fixed-pattern-noise correction of the image pipeline.
//
// The vignette core keeps one vignette record per IDSP path slot (the two video channels
// "video_left" and "video_right", the still slots "still_fv", "still_qv" and "still_r2r"), applies
// them through the IDSP setter and cuts 33 x 33 gain tables for a sensor window out of the sensor's
// 65 x 49 full-view shading maps. The sensor-image manager forwards its 0xb6001400-0xb600140a
// commands to `img_vignette_core_cmd`.
//
// The vignette middleware turns calibration storages into full-view maps, keeps the tables matched
// to the sensor window and flip, and serves the image-algorithm command 0xc5001071
// (`img_vignette_cmd`). The fixed-pattern-noise operations serve 0xc5001070 (`img_fpn_op`).
#pragma once

#include <itron.h>

#include "idsp/idsp.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { VIG_MAP_W = 65, VIG_MAP_H = 49, VIG_MAP_ENTRIES = VIG_MAP_W * VIG_MAP_H, VIG_MAP_TABLE = 3192,
       VIG_OUT_N = 33, VIG_OUT_ENTRIES = VIG_OUT_N * VIG_OUT_N, VIG_CHANNELS = 4 };

// The sensor-image commands of the vignette core.
enum {
    VIG_CMD_UPDATE = 0xb6001400,
    VIG_CMD_GET = 0xb6001401,
    VIG_CMD_APPLY = 0xb6001402,
    VIG_CMD_DUMP_TABLES = 0xb6001403,
    VIG_CMD_SET_FV_MAP = 0xb6001404,
    VIG_CMD_SET_FV_MAP_2CH = 0xb6001405,
    VIG_CMD_CALC = 0xb6001406,
    VIG_CMD_CALC_MAP = 0xb6001407,
    VIG_CMD_SET_MANUAL = 0xb6001408,
    VIG_CMD_SET_STRENGTH = 0xb6001409,
    VIG_CMD_SET_RATIO = 0xb600140a,
};

// start x, start y, width, height, decimation (vertical factor in bits 0-7; horizontal in bits
// 8-15 when bits 16-31 are non-zero, else the vertical one)
typedef struct vig_geo {
    UW start_x, start_y, width, height, decim;
} vig_geo;

// A full-view map: four 65 x 49 tables of 16-bit gains (1.0 = 1 << (gain_shift + 7)).
typedef struct vig_fv_map {
    UB valid, gain_shift;
    UH spare;
    vig_geo geo;
    UW table[VIG_CHANNELS];   // RED, GREEN_EVEN, GREEN_ODD, BLUE
} vig_fv_map;

// 0xb6001407's argument: {record, geometry, map index}.
typedef struct vig_calc_req {
    UW record;   // idsp_vignette *
    UW geo;      // vig_geo *
    UW map;
} vig_calc_req;

// 0xb6001408's p2: manual gain shift and pattern identifier (low bytes used).
typedef struct vig_manual_req {
    UW gain_shift, pattern;
} vig_manual_req;

const char *vig_channel_name(int c);

// ---- the core ----
void img_vignette_core_reset(void);   // power-on state (tests)
int img_update_vignette(img_path_id id, const idsp_vignette *r);
int img_get_vignette(img_path_id id, idsp_vignette *out);
int img_set_vignette_by_mode(img_path_id id);
void img_vignette_core_set_fv_map(const vig_fv_map *m);
void img_vignette_core_set_fv_map_2ch(const vig_fv_map *m0, const vig_fv_map *m1);
void img_vignette_core_set_manual(UB mode, UB gain_shift, UB pattern);
void img_vignette_core_set_strength(UW strength);
int img_vignette_core_set_ratio(UW ratio, UW map);
int img_vignette_core_calc_from_fv(idsp_vignette *out, const vig_geo *user, UW map);
void img_vignette_core_dump_tables(void);
void img_vignette_core_dump_geo(const vig_geo *fv, const vig_geo *user);
// The sensor-image manager's entry for 0xb6001400-0xb600140a.
int img_vignette_core_cmd(UW cmd, UW p1, UW p2);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- the middleware ----

// One unit's vignette calibration (packed 10-bit gains, eight to five little-endian words).
enum { VIG_PACKED_BYTES = 4000, VIG_STORAGE_MAX = 10 };
typedef struct vig_cal_storage {
    UB valid, gain_shift;
    UH spare;
    vig_geo window;
    UB s3d_enable;
    UB reserved[79];
    UB packed[VIG_CHANNELS][VIG_PACKED_BYTES];
} vig_cal_storage;

// A table load: n storages blended by ratio (1/256 units, expected to add up to 256); the core's
// strength becomes 0x10000 - reduction.
typedef struct vig_storage_set {
    UB count;
    UB spare;
    UH ratio[VIG_STORAGE_MAX];
    UW reduction;
    UW storage[VIG_STORAGE_MAX];   // vig_cal_storage *
} vig_storage_set;

// A stereo (selector 0) or high-dynamic-range (other) load.
typedef struct vig_multi_entry {
    UB side;   // 0 or 1
    UB spare;
    UH ratio;
    UW storage;   // vig_cal_storage *
} vig_multi_entry;
typedef struct vig_multi_desc {
    UB count, selector;
    UH spare;
    vig_multi_entry e[VIG_STORAGE_MAX];
} vig_multi_desc;

// What the post-process callback receives; it may change the eight map tables in place.
typedef struct vig_postproc_info {
    UB gain_shift;
    UB spare;
    UH grid_w, grid_h;
    UH spare2;
    vig_geo geo;
    UW table[2][VIG_CHANNELS];
} vig_postproc_info;
typedef void (*vig_postproc_fn)(const vig_postproc_info *info);
typedef void (*vig_cb_fn)(void);
typedef struct vig_postproc_req {
    UW postproc;   // vig_postproc_fn
    UW second;     // vig_cb_fn: before a still geometry check
    UW third;      // vig_cb_fn: sub-command 7
} vig_postproc_req;

// Sub-command 10's argument.
typedef struct vig_rotate_req {
    UW mode;   // 0 180 degrees, 1 up-down mirror, 2 left-right mirror
    UW apply;
    UW side;
} vig_rotate_req;

// Sub-command 9's argument: the calibration dump.
typedef struct vig_calib_rec {
    H blc[4];   // R, Gr, Gb, B
    UB flags;   // bit 0 raw tables, bit 1 text tables, bit 2 the info file
    UB spare;
    UH compensate_ratio, max_min_ratio;
} vig_calib_rec;

enum { VIG_STATUS_VIDEO = 1, VIG_STATUS_STILL = 2, VIG_STATUS_KEEP_STILL = 4 };

int img_vignette_init(void);
void img_vignette_reset(void);   // forgets everything (tests)
int img_vignette_cmd(UW sub, UW arg);
int img_vignette_set_config(UB flags);
UB img_vignette_get_status(void);
int img_vignette_load_table(int mode, const vig_storage_set *set);
int img_vignette_load_s3d_table(const vig_multi_desc *d);
int img_vignette_update_vignette_map(int mode);
int img_vignette_update_vignette_map_2ch(void);
int img_vignette_apply(void);
int img_vignette_apply_2ch(void);
int img_vignette_set_postproc(vig_postproc_fn fn);
void img_vignette_set_postproc_cb(vig_cb_fn second, vig_cb_fn third);
int img_vignette_refresh(void);
int img_vignette_check_geo(void);
int img_vignette_vin_changed(UW op);
int img_vignette_rotate(UW mode, UW apply, UW side);
int img_vignette_save_calib(const vig_calib_rec *rec);
int img_vignette_cfg_color_channel(UB ch);
UB img_vignette_get_color_channel(void);
void img_vignette_set_still_pending(UB v);
void img_vignette_set_flip(UB flip);
void img_vignette_dump_tables(const idsp_vignette *r);
// The middleware's records and map tables (tests and the dump).
const idsp_vignette *img_vignette_record(int which);   // 0 video left, 1 video right, 2 still, 3 quick view
UH *img_vignette_map_table(int set, int channel);       // set 0 normal or side A, 1 side B
// Unpacks 3192 packed gains of one channel.
void vig_unpack_gains(const UB *packed, UH *out);
// The image-algorithm target (0xc5001071: p1 the sub-command, p2 its argument).
int img_vignette_target(UW code, UW p1, UW p2);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The stereo geometry of 0xb6001071: the VIN output select (0 normal, 1 left only, 2 right only,
// 3 and above a 3-D or dual-channel mode) and the two channel windows.
typedef struct vig_s3d_geo {
    UW sel;
    vig_geo ch[2];
} vig_s3d_geo;
enum { VIG_S3D_NORMAL = 0, VIG_S3D_LEFT = 1, VIG_S3D_RIGHT = 2, VIG_S3D_DUAL = 3 };

// Sensor-image commands the middleware sends besides the core's.
enum {
    VIG_SIMG_GET_RECORD = 0xb600110d,   // p1 path id, p2 idsp_vignette out
    VIG_SIMG_GEO = 0xb600108d,          // p2 {kind, mode word, 28-byte window out}
    VIG_SIMG_S3D_GEO = 0xb6001071,      // p1 0 video or 1 still, p2 vig_s3d_geo out
    VIG_SIMG_DUAL = 0xb6001058,         // p1 byte out: 1 with two video vignette channels
};

// Connects the cores to the sensor-image manager and the image-algorithm dispatcher.
void img_vignette_register(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <stddef.h>
static_assert(offsetof(vig_cal_storage, s3d_enable) == 24 && offsetof(vig_cal_storage, packed) == 104,
              "the calibration storage's layout");
static_assert(sizeof(vig_fv_map) == 40, "the full-view map record");
#endif
