// The car recorder's file layer: an implementation of the DMF command layer that keeps the
// recordings in two flat folders of the card, NORMAL (loop recordings) and EVENT (event
// recordings), named by their start date and time ("2015-3-7-9-5-2.MP4", the secondary
// stream's file "2015-3-7-9-5-2-SEC.MP4"), and answers the file commands from two in-memory
// lists sorted by the files' FAT date and time. It is chosen at start-up by the kernel command
// line key "c_dcf=enable" (app_register_dmf_modules); otherwise the standard DCF engine serves.
//
// Locks are the FAT read-only attribute: the mode commands read and write it. A new name that
// already exists on the card (a clock reset to its default date gives the same date-time name
// again) is never reused: "_1" to "_99" is added to the date-time part, before "-SEC", until the
// name is free ("2014-1-1-0-0-0_1.MP4", "2014-1-1-0-0-0_1-SEC.MP4").
//
// The layer runs on the caller's task with no lock of its own: the application task and the
// recorder's file callback use it one at a time, as they do the DCF engine.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Directory types and their DMF root types.
#define CAR_DCF_NORMAL 0
#define CAR_DCF_EVENT 1
#define CAR_DCF_ROOT_NORMAL 5u
#define CAR_DCF_ROOT_EVENT 6u
// List capacities (records) and the subfolder table's size.
#define CAR_DCF_NORMAL_MAX 10000u
#define CAR_DCF_EVENT_MAX 1000u
#define CAR_DCF_SUBDIRS 32u
// A record's name field: a secondary stream's longest date-time name with a variant
// ("2016-12-31-23-59-59_99-SEC.MP4") and its NUL fit.
#define CAR_DCF_NAME_LEN 32u
// Record kinds.
#define CAR_DCF_KIND_VIDEO 1u
#define CAR_DCF_KIND_PHOTO 2u

// The layer's configuration record (DMF check and default configuration commands).
typedef struct car_dcf_config {
    UW word0;
    UH max_file_num;    // 1..10000, default 10000
    UH word1;           // default 1
    UH max_dir_num;     // 1..999, default 1
    UH min_dir_num;     // at least 1, default 1
    UB byte0;
    UB file_pfix_mode;  // 0..4, default 0
    UB pad[2];
} car_dcf_config;

// Naming callback: (directory type, name out, its size (64), caller data, subfolder out (9
// bytes), secondary flag) -> 0 or negative.
typedef int (*app_dcf_naming_cb)(int type, char *name, UW size, UW data, char *subdir, int secondary);

// Start-up: chooses the file-management implementation from the kernel command line.
int app_register_dmf_modules(void);

int app_dcf_is_active(void);
void app_dcf_set_active(int on);
void app_dcf_map_root_type(UW *root);   // 4 -> 6; anything but 5 and 6 -> 5
int app_dcf_set_naming_cb(app_dcf_naming_cb cb);
int app_dcf_set_folder_name(int type, const char *name);

// The operations record's entries.
int app_dcf_init(uint8_t *id);
int app_dcf_func(uint32_t cmd, uint32_t *param);

// The record library's naming of a clip: kind 0 normal, 1 event; `ext` the extension ("MP4");
// the full path goes to `out` (64 bytes). 0 or -1.
int c_dcf_name_clip(int kind, const char *ext, char *out, UW second, UW value, int stream);
// 1 for a path in the card's EVENT folder, 0 for NORMAL, -1 otherwise.
int c_dcf_classify_path(const char *path);
// The list of a directory type in its order, one log line a record ("[index] date:0x<key>,
// [name],n:<next>,p:<prev>,obj=<kind>,subdir=<subfolder>"), then "DONE!!"; a build with
// CAR_DCF_DEBUG_DUMP logs both lists after every refresh. 0, or -1 for an unknown type.
int c_dcf_dump_list(int type);
// Sorted insertion of a record (directory type, FAT date << 16 | FAT time, name, kind,
// subfolder index): 0, or -1 when the list is full ("MEMORY Full!!").
int c_dcf_insert(int type, UW key, const char *name, UB kind, UB subdir);

#ifdef __cplusplus
}
#endif
