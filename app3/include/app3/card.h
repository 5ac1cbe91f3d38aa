// The application's card manager: its view of the removable and built-in storage (not the
// storage layer's card manager, scardmgr_*, whose slots and events it reads). Seven card
// positions in priority order over the storage slots, the insertion sequence (status, NAND size,
// format, first write access, mandatory folders, root, identity, fragmentation), removal,
// formatting, per-card status bits, the active card, and the CARD_STATUS answer to whether a
// card can be recorded on. Insertion and formatting run in the asynchronous operation manager's
// task; removal, the checks and the flag setters in the application task.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "app3/app.h"

#ifdef __cplusplus
extern "C" {
#endif

// Card positions (index 0 = highest priority) and their storage slots (drive 'A' + slot).
#define APP_CARD_SD 0         // slot 3, D:
#define APP_CARD_NAND 6       // slot 0, A:, the NAND storage partition
#define APP_CARD_NONE 0xffu   // no active card / no root slot
#define APP_CARD_NAND_MIN 12582912u   // bytes the NAND storage must hold
#define APP_CARD_FREESPACE_MIN 24576u // in the unit of the free-space command (KB)
#define APP_CARD_SIZE_MIN 3500        // card size (10^6 bytes) below which app_card_check_size fails
#define APP_CARD_TEST_BYTES 131072u   // the first-access test file's size

// CARD_STATUS codes of app_card_status_check.
#define CARD_STATUS_OK 0
#define CARD_STATUS_NO_CARD (-1)
#define CARD_STATUS_UNFORMAT_CARD (-2)
#define CARD_STATUS_NOT_ENOUGH_SPACE (-4)
#define CARD_STATUS_INVALID_CARD (-9)
#define CARD_STATUS_INVALID_FORMAT_CARD (-10)
#define CARD_STATUS_WP_CARD (-11)
#define CARD_STATUS_REFRESHING (-12)
#define CARD_STATUS_ERROR_FORMAT (-13)
#define CARD_STATUS_ITM_REFRESHING (-14)
#define CARD_STATUS_CHK_FRGMT_FAIL (-15)

// Check flags (app_card_status_check).
#define CARD_CHECK_SPACE 0x00000001u      // free space and fragmentation
#define CARD_CHECK_FORMAT 0x00000002u     // format and write checks
#define CARD_CHECK_ID_CHANGE 0x00000004u
#define CARD_CHECK_FORMAT2 0x00000008u    // format and write checks (as bit 1)
#define CARD_CHECK_ANY 0x40000000u        // any card present
#define CARD_CHECK_RESET 0x80000000u      // re-read the active card's status first

// Per-card status: flags.
#define APP_CARD_F_PRESENT 0x01u
#define APP_CARD_F_STATUS_INIT 0x02u
#define APP_CARD_F_TESTED 0x04u
#define APP_CARD_F_REFRESHED 0x08u
#define APP_CARD_F_BLOCKED 0x10u
#define APP_CARD_F_INDEX_READY 0x20u
#define APP_CARD_F_ID_CHANGED 0x40u
// errors.
#define APP_CARD_E_FORMAT 0x01u
#define APP_CARD_E_ROOT 0x02u
#define APP_CARD_E_FOLDER 0x04u
#define APP_CARD_E_FRAGMENT 0x08u
// The storage layer's format values beside the partition types.
#define APP_CARD_FMT_NONE 0
#define APP_CARD_FMT_NOT_READY (-1)
#define APP_CARD_FMT_INIT_FAILED (-2)
#define APP_CARD_FMT_UNSUPPORTED (-3)

typedef struct app_card_status_rec {
    UB flags;
    UB errors;
    B format;
    UB write_protect;
} app_card_status_rec;
extern app_card_status_rec app_card_status[APP_CARD_COUNT];

typedef struct active_card_status_rec {
    UB active;            // index, APP_CARD_NONE for none
    UB pad[3];
    INT card_freespace;   // 0 enough, -1 not enough
    INT card_size;        // units of 10^6 bytes
} active_card_status_rec;
extern active_card_status_rec active_card_status;

// The remembered identity of cards 0, 2 and 3 (two fields of the card identification data).
typedef struct app_card_identity {
    UB known;
    UB pad;
    UH oid;
    UW serial;
} app_card_identity;

typedef struct app_card_mgr_rec {
    UB root_slot;          // the root slot of the last insertion, APP_CARD_NONE at start
    UB inserting;          // insertion in progress
    UB pad[2];
    UW freespace_min;
    app_card_identity ids[APP_CARD_COUNT];
} app_card_mgr_rec;
extern app_card_mgr_rec app_card_mgr;

// What the card manager asks of the DCF configuration, format and playlist libraries. A missing
// entry answers as a service nobody registered: "<name> not built" and -1.
typedef struct app_card_lib_ops {
    int (*dcf_mode)(void);                  // 1 when the DCF implementation manages the card
    int (*itm_enabled)(void);               // 1 when the DCF index database is on
    int (*set_dcf_drive)(char drive);       // the DCF configuration's drive (its index file)
    int (*format_cmd_110c)(UW media_type);  // the format library's command 0xb300110c
    int (*playlist_set_root)(char drive);   // the playlist layer hears of the new root
} app_card_lib_ops;
void app_card_set_lib_ops(const app_card_lib_ops *ops);   // NULL: none
#define APP_CARD_MEDIA_IMAGE 0x20003u

// (app_card_init, app_card_set_size, app_card_format, app_card_insert, app_card_remove,
// app_card_find_next, app_card_post_insert and app_card_status_check are declared in
// app3/standins.h for the core, below with the rest.)
int app_card_init(void);
void app_card_monitor_cb(int slot, int event);
int app_card_slot_to_index(int slot);
int app_card_get_slot(int index);
int app_card_letter_to_slot(char letter);
int app_card_post_insert(int index);
int app_card_probe(int index);
int app_card_get_slot_state(int index);
int app_card_get_active(void);
int app_card_get_active_slot(void);
int app_card_get_active_slot_status(void);
void app_card_set_root_slot(int slot);
int app_card_root_is_lower(void);
int app_card_get_insert_state(void);
void app_card_set_refreshing(int on, int slot);
void app_card_set_index_refreshing(int on, int slot);
void app_card_set_block_slot(int index, int enable);
int app_card_get_blocked(void);
int app_card_is_blocked(int index);
void app_card_set_freespace_min(UW value);
int app_card_update_freespace(void);
int app_card_get_freespace_flag(void);
int app_card_set_size(UW size_mb);
int app_card_check_size(void);
int app_card_nand_big_enough(void);
int app_card_find_next(void);
int app_card_check_fragment(void);
int app_card_format(int slot);
int card_check_format_param(int slot, char drive);
int card_set_root(int slot);
int app_card_insert(int slot);
int app_card_remove(int slot);
int app_card_status_check(UW flags);

// The application core's names (by storage slot).
int app_card_set_blocked(int slot, int blocked);
int app_card_set_busy(int slot, int busy);
int app_card_set_index_busy(int slot, int busy);
int app_card_blocked_below_active(void);   // a blocked card's index below the active one, or -1
int app_card_active(void);                 // the active slot, or -1
int app_card_clear_root_slot(void);
int app_card_insert_in_progress(void);
int app_card_clear_refreshing(int slot);

#ifdef __cplusplus
}
static_assert(sizeof(app_card_status_rec) == 4, "a card's status is four bytes");
#endif
