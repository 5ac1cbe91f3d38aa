// The FAT formatter: lays FAT12, FAT16, FAT32 and exFAT volumes onto the camera's media (SD cards,
// the NAND storage partition), choosing type, cluster size and layout from the capacity and an
// option string, through the medium's own sector-write function.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FAT_NOT_CHOSEN_SPC  0xFFFFu
#define FAT_NOT_CHOSEN_TYPE 0xFFFFFFFFu

// The RTC's date and time in FAT form, (date << 16) | time; -1 when the clock cannot be read or
// lies outside the years FAT dates hold (1980-2107).
int fat_rtc_stamp(UW *stamp);

// Partition types
#define FAT_PT_FAT12   0x01u
#define FAT_PT_FAT16S  0x04u    // FAT16 below 32 MiB
#define FAT_PT_FAT16   0x06u
#define FAT_PT_EXFAT   0x07u
#define FAT_PT_FAT32   0x0Bu

// One formatting run's parameters.
typedef struct fat_params {
    UW start;                 // partition start (hidden sectors); exFAT: also the heap offset
    UW last;                  // last sector of the medium
    UW reserved;              // reserved sectors
    UW total;                 // sectors of the volume
    UW heads;
    UW spt;                   // sectors per track
    UH spc;                   // sectors per cluster; FAT_NOT_CHOSEN_SPC = not chosen
    UH root_entries;          // FAT12/16; 0 means 256
    UW fat_sectors;           // sectors per FAT
    UW fat_width;             // 12, 16, 32; 64 for exFAT
    UW part_type;             // FAT_PT_; FAT_NOT_CHOSEN_TYPE = not chosen
    UW media_kind;            // 0 or 5: NAND partitions (low-level format options apply)
    UW boot_sectors;          // "bs" option, 0 when not given
    // exFAT geometry (fat_compute_layout)
    UW fat_offset;            // sectors from the volume start
    UW heap_offset;           // cluster heap, sectors from the volume start
    UW clusters;              // clusters of the heap
    UW serial;                // volume serial (exFAT: from the RTC; FAT: 0x87654321)
} fat_params;

// Sector writer of the medium: (buffer, first sector of the medium, count); 0 or negative.
typedef int (*fat_write_fn)(const void *buf, UW sector, UW count);

// Type of a boot sector: 0 none, 1 FAT12, 6 FAT16, 0x0B FAT32, 7 exFAT.
int fat_detect_type(const UB *sector);
// Applies the options ("FAT12", "FAT16", "FAT32", "EXFAT", "spc=N", "bs=N", "ll1".."ll3", split
// at ',') and chooses type, FAT width and cluster size for a medium of size_mib MiB: 0; -1 for
// an option that does not fit the size; -2 when a low-level format fails.
int fat_select_params(fat_params *p, const char *options, UW size_mib);
// Fills the layout (start, reserved, FAT size, geometry) for a medium of total_sectors; a type
// and cluster size already chosen by fat_select_params are kept. 0 or -1.
int fat_compute_layout(fat_params *p, UW total_sectors);
int fat_build_mbr(const fat_params *p, UB *sector);
int fat_build_boot_sector(const fat_params *p, UB *sector);
// First sector of each FAT (the rest of the FATs must be zero; fat_format_medium clears them).
int fat_create_fat(const fat_params *p, const UB *boot_sector, fat_write_fn write);
int create_boot_area(const fat_params *p, fat_write_fn write);
// exFAT allocation bitmap, FAT chains, up-case table and root directory. buf: scratch of at
// least 512 bytes (a multiple of 512).
int fat_create_exfat_tables(const fat_params *p, fat_write_fn write, UB *buf, UW buf_size);
// The whole run on a medium of total_sectors: select, lay out, clear the system area, write
// MBR, boot area, FATs (and the exFAT tables). 0 or the failing step's result.
int fat_format_medium(const char *options, UW total_sectors, UW media_kind, fat_write_fn write);
// Formats the volume of a drive letter (A: NAND, D:/E: SD) through its block driver and sets up
// the FS-info handling afterwards.
int fat_format_drive(char drive, const char *options);
int fat_format_by_kit(char drive, const char *options);
// Checks (and repairs) the FAT of a drive index before it is mounted: 0 A: (NAND), 3 D: (SD);
// other indexes return the index.
int fat_check_format(int drive_index);

// The exFAT up-case table in its compressed form (5836 bytes, checksum 0xE619D30D).
#define FAT_EXFAT_UPCASE_SIZE 5836u
#define FAT_EXFAT_UPCASE_SUM  0xE619D30Du

// Checks an option string against a medium of size_mib MiB without printing what it accepts:
// 0 or -1 (the refusal printed).
int fatfmt_validate(const char *options, UW size_mib);

#ifdef __cplusplus
}
static_assert(sizeof(fat_params) == 64, "fat_params is 64 bytes");
#endif
