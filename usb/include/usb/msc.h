// The mass-storage drives: 14 drives over the card manager's slots, the mount table of the
// drives the PC sees as logical units, the sector and status callbacks of the kit's
// mass-storage class, and the hand-over of a medium between the camera's file system and the PC.
#pragma once

#include <stdint.h>

#include "storage/scardmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MSC_DRIVES 14u
#define MSC_DRIVE_PRESENT (1u << 0)
#define MSC_DRIVE_HELD (1u << 1)   // held by the camera
#define MSC_OPTION_DEFAULT 2u

int msc_drive_mount(uint32_t drive);
int msc_drive_unmount(uint32_t drive);
int msc_drive_is_mounted(uint32_t drive);
int msc_mount_table_clear(void);
// The mounted drives as a mask (bit n: drive n).
uint32_t msc_mounted_mask(void);
int msc_drive_read(uint32_t drive, void *buf, uint32_t sector, uint32_t count);
int msc_drive_write(uint32_t drive, const void *buf, uint32_t sector, uint32_t count);
int msc_drive_get_status(uint32_t drive, scardmgr_status *out);
int msc_drive_set_held(uint32_t drive, int held);
int msc_drive_set_option(uint32_t drive, uint32_t bit, int value);
int msc_drive_set_flag(uint32_t drive, uint32_t bit, int value);
// The drive's status word (its flags), and 8 bytes of identity (the vendor string).
uint32_t msc_drive_get_state(uint32_t drive, uint8_t identity[8]);
uint32_t msc_drive_flags(uint32_t drive);
int msc_drive_slot(uint32_t drive);
void msc_lock(void);
void msc_unlock(void);
void msc_card_event(int slot, int event);
int msc_class_start(void);
int msc_class_finish(void);
void msc_media_return(void);
int msc_class_kit_start(void);
int msc_class_kit_stop(void);
void msc_luns_configure(const uint8_t *list, uint32_t count);
void msc_scardmgr_sync(uint32_t any);

#ifdef __cplusplus
}
#endif
