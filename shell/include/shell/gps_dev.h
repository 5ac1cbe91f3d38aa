// The GPS receiver device table: four descriptor slots that probe functions fill, the list of
// receivers the probe found, and five optional callbacks. Every slot and callback index is
// checked before it is used.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPS_DEV_SLOTS 4
#define GPS_DEV_CALLBACKS 5
#define GPS_DEV_NAME_LEN 40

typedef struct gps_dev_desc {
    char name[GPS_DEV_NAME_LEN];
    UW attr0;   // copied into the list entry by the probe
    UW word1;
    UW word2;
    UW attr1;   // copied into the list entry by the probe
    int (*open)(int slot);
    int (*init)(int slot);
    UW word6;
    UW word7;
    int (*remove)(int slot);
    int (*detect)(int slot);   // non-zero when the receiver is there
    UW reserved;
    int (*read)(int slot, void *buf);   // null: the slot is free
} gps_dev_desc;

typedef struct gps_dev_entry {
    char name[GPS_DEV_NAME_LEN];
    UW attr0;
    UW attr1;
    struct gps_dev_entry *next;
} gps_dev_entry;

typedef int (*gps_dev_cb)(UW a, UW b);

int gps_dev_probe(void);
int gps_dev_probe_keep(void);
int gps_dev_register(const gps_dev_desc *desc);
int gps_dev_clear_slot(int slot);
int gps_dev_open(const char *name);
int gps_dev_remove(int slot);
int gps_dev_read(int slot, void *buf);
gps_dev_entry *gps_dev_list_head(void);
int gps_dev_set_cb(int index, gps_dev_cb cb);
int gps_dev_clear_cb(int index);
int gps_dev_call_cb(int index, UW a, UW b);

#ifdef __cplusplus
}
#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(gps_dev_desc) == 88, "GPS descriptor is 88 bytes");
static_assert(sizeof(gps_dev_entry) == 52, "GPS list entry is 52 bytes");
#endif
#endif
