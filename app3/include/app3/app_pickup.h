// The pickup file list: a small ordered list of picked files (names or 16-bit file numbers) in
// the order they were added, kept in one fixed area of 8 blocks of 8 entries (at most 64), found
// and removed by name or number, and walked from the first entry ("[RiviZoz - Pickup]").
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_PICKUP_BLOCKS 8
#define APP_PICKUP_SLOTS 8
#define APP_PICKUP_NAME_LEN 64u

typedef struct pickup_ctrl_rec {
    INT blocks;      // blocks opened so far (0 before the first entry)
    INT cur_block;   // where the search for a free entry starts
    INT count;
    INT cursor;      // entry index of the current position
    INT prev;        // the entry before cursor during a search
    INT head;
    INT tail;
} pickup_ctrl_rec;

typedef struct pickup_entry {
    char name[APP_PICKUP_NAME_LEN];
    UH num;
    INT next;        // entry index (block x 8 + slot) of the following entry
} pickup_entry;

typedef struct pickup_block {
    UB usage;        // bit s: slot s in use
    pickup_entry entry[APP_PICKUP_SLOTS];
} pickup_block;

extern pickup_ctrl_rec pickup_ctrl;
extern pickup_block pickup_blocks[APP_PICKUP_BLOCKS];

int app_pickup_reset(void);
int app_pickup_alloc(void);                      // a free entry index, or -1 when full
// -1 when the list is full (or the name does not fit 63 characters).
int app_pickup_add_name(const char *name);
int app_pickup_find_name(const char *name);      // the entry index, or -1
int app_pickup_remove_name(const char *name);    // 0, or -1 when there is none
int app_pickup_get_first_name(char out[APP_PICKUP_NAME_LEN]);   // 0; -3 empty
int app_pickup_get_next_name(char out[APP_PICKUP_NAME_LEN]);    // 0; -1 at the last; -3 empty
int app_pickup_add_num(UH number);
int app_pickup_remove_num(UH number);
int app_pickup_get_first_num(void);              // the number; -3 empty
int app_pickup_get_next_num(void);               // the number; -1 at the last; -3 empty

#ifdef __cplusplus
static_assert(sizeof(pickup_ctrl_rec) == 28, "the pickup control record is seven words");
static_assert(sizeof(pickup_entry) == 72, "a pickup entry is 72 bytes");
}
#endif
