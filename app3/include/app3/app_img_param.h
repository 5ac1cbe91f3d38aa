// The application's image parameters: the registry of named parameter blocks that the sensor's
// parameter module answers through its proxy, the ADJ holders per video input, the colour-
// correction (CC) table selection by scene mode and digital effect with the 3-D CC tables read
// from the read-only drive, the IDSP tables and the CC register file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Parameter types of the registry.
enum app_param_type {
    APP_PARAM_IMG_DEFAULT = 0,
    APP_PARAM_ADJ_VIDEO = 1,
    APP_PARAM_ADJ_STILL = 2,
    APP_PARAM_AAA_DEFAULT = 3,
    APP_PARAM_DE_VIDEO = 5,
    APP_PARAM_DE_STILL = 6,
    APP_PARAM_ADJ_PHOTO = 9,
    APP_PARAM_ADJ_STILL_IDX = 10,
    APP_PARAM_SCENE_1 = 11,   // .. 15
    APP_PARAM_SCENE_5 = 15,
    APP_PARAM_DE_VIDEO_MULTI = 16,
    APP_PARAM_DE_STILL_MULTI = 17,
    APP_PARAM_AAA_SENSOR01 = 19,
    APP_PARAM_ADJ_TABLE = 20,
};
#define APP_PARAM_TYPES 18   // types with a parameter memory descriptor

typedef struct app_param_entry {
    const char *name;
    UW type;
    void *block;   // types 1, 2 and 9: the holder record
    INT size;      // -1 ends the registry
} app_param_entry;

// The ADJ video holder (one per video input) and the still and photo holders.
typedef struct app_adj_video_holder {
    void *block;
    UB vin;
} app_adj_video_holder;
// The still holder is the image pipeline's record of nine still references (36 bytes, the
// registry's size); the proxy's still operations fill the first six, the rest stay null.
#define APP_ADJ_STILL_BLOCKS 6
#define APP_ADJ_STILL_REFS 9
typedef struct app_adj_still_holder {
    void *block[APP_ADJ_STILL_REFS];
} app_adj_still_holder;
typedef struct app_adj_photo_holder {
    void *block;
} app_adj_photo_holder;

// A parameter memory descriptor: what the proxy's slot 0 (get common) answers for (type, sub).
typedef struct app_param_mem_desc {
    void *ptr;
    UW reserved;
    UW size;
} app_param_mem_desc;

// The sensor's list of 3-D CC table files: one record per colour index, ended by a record with
// null names.
#define APP_CC_TABLES 5
#define APP_CC_TABLE_SIZE 17536u
#define APP_CC_REG_SIZE 18752u
#define APP_CC_NONE 255u
#define APP_CC_NOT_LOADED 0x3fffu

// An IDSP table entry, as the sensor-image service lists them.
typedef struct app_idsp_entry {
    UW dst;
    UB reserved;
    UB enabled;
    UH size;
    char path[64];
} app_idsp_entry;
typedef struct app_idsp_list {
    UW count;
    app_idsp_entry *table;
} app_idsp_list;

// The positions, in the sensor parameter module's blocks (aaa/param_proxy.h gives them), of what the
// application reads or writes: the CC type byte and the five colour entries of the ADJ blocks
// (each entry's table address unaligned, little-endian), the parameter version word of an ADJ
// video block, the image default block's two CC pointer fields, the CC index of a DE video effect
// record and of a scene record.
#define APP_ADJ_CC_TYPE_OFS 9u
#define APP_ADJ_VIDEO_VERSION_OFS 4u
#define APP_ADJ_VIDEO_SIZE 32636u
#define APP_ADJ_PHOTO_SIZE 33812u
#define APP_ADJ_VIDEO_BLOCKS 4
#define APP_ADJ_PHOTO_BLOCKS 4
#define APP_IMG_DEFAULT_SIZE 7744u
#define APP_IMG_DEF_CC_VIDEO_OFS 7736u
#define APP_IMG_DEF_CC_STILL_OFS 7740u
#define APP_DE_SIZE 23780u
#define APP_DE_EFFECTS 24
// The DE block's 24 effect records of 62 bytes from byte 8 (up to its curves at 0x5d8); an
// effect's CC index is the record's first uint16 (255: none of its own).
#define APP_DE_EFFECT_OFS 8u
#define APP_DE_EFFECT_SIZE 62u
#define APP_DE_EFFECT_CC_OFS 0u   // uint16
#define APP_SCENE_SIZE 47392u
#define APP_SCENE_REC_SIZE 5924u
#define APP_SCENE_REC_CC_OFS 2u   // byte
#define APP_SCENES 38             // 8 + 8 + 8 + 8 + 6
#define APP_SCENE_MODE_MAX 38     // scene modes 0 .. 38

// Registry look-ups.
int app_param_get(const char *name, UW type, app_param_entry **out);
int app_param_get_by_vin(app_param_entry **out);
int app_param_vin_name(const char **out);
int app_param_select_vin(UW vin);
UW app_param_get_vin(void);
void app_param_set_photo_mode(UB mode);
UB app_param_get_photo_mode(void);
const app_param_entry *app_param_registry(void);

// The sensor's parameter module at start-up (its proxy goes to param_proxy_register).
int app_param_sensor_select(void);

// Registration of the blocks.
int app_param_register_entry(app_param_entry *e);
int app_param_register_all(UW flag);
int app_param_register_all_bind(UW flag);   // the start-up form: then the CC tables are bound
int app_param_bind_cc(void);
int app_param_fill_cc_index(void);

// Parameter memory and files.
void *app_param_mem(UW type, UW sub);
void *app_param_load_file(UW type, const char *name, UW sub, UW index);
int app_param_load_idsp(const app_idsp_entry *table, UW count);
int app_param_load_cc_reg(void);

// The CC table selection.
int app_param_scene_cc(UW scene, UW post, UW also_still);
int app_param_scene_cc_index(UW scene);
int app_param_effect_cc(UW effect, UW post, UW also_still);
int app_param_load_video_cc(UW color_idx, UW post);
int app_param_load_still_cc(UW color_idx, UW post);
// The selection state: the scene and effect CC indexes and the loaded colour indexes.
typedef struct app_param_sel_state {
    UH scene_cc, effect_cc;
    UW vin;
    UW still_loaded, video_loaded;
    UW vin_loaded[2];
} app_param_sel_state;
const app_param_sel_state *app_param_sel(void);
// The CC buffers (video 0, still 1) the tables are read into.
UB *app_param_cc_buffer(UW still, UW i);
// Forgets the selection, the CC tables and the holders (a fresh start).
void app_param_reset(void);

#ifdef __cplusplus
}
static_assert(sizeof(app_param_entry) == 16, "a registry entry is four words");
static_assert(sizeof(app_adj_still_holder) == 36, "the still holder is the registry's 36 bytes");
static_assert(sizeof(app_idsp_entry) == 72, "an IDSP table entry is 72 bytes");
static_assert(APP_DE_EFFECT_OFS + APP_DE_EFFECTS * APP_DE_EFFECT_SIZE <= APP_DE_SIZE, "24 effect records fit the DE block");
static_assert(8 * APP_SCENE_REC_SIZE <= APP_SCENE_SIZE, "eight scene records fit a scene set");
#endif
