// The SD block driver: SD cards as arrays of 512-byte sectors for the FAT kit (its disk-driver
// table) and for the card manager (sector read, write, erase). Index 0 is D: (host 0 slot 0,
// card-manager slot 3), 1 is E: (host 1 slot 0, slot 4), 2 is L: (host 0 slot 1, slot 11).
// When the camera boots from the sector medium (boot device 3, the card of D:), drive D: is that
// card's "stg" partition: its sectors count from the partition's start and a request passing
// its end is refused with -1.
#pragma once

#include <stdint.h>

#include <itron.h>
#include <prfile2.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SDPRF_DRIVES 3u

int sdprf_init(int index);
PF_DRV_TBL *sdprf_drive_entry(int index);

int sdprf2_pread(int index, void *buf, UW start, UW count, UW *done);
int sdprf2_pwrite(int index, const void *buf, UW start, UW count, UW *done);
int sd_pread(int index, void *buf, UW start, UW count);
int sd_pwrite(int index, const void *buf, UW start, UW count);
int sd_erase(int index, UW start, UW count);

int sdprf_check_format(int index);
// Lays a FAT volume (the formatter's options: "" the SD layout, "no_mbr", a file-system name)
// over the whole card: -1 for a write-protected or absent card or a failed step. The drive form
// unmounts first and reads the new volume back.
int sdprf_format(int index, PDM_DISK *disk, const char *options);
int sdprf_format_drive(int index, const char *options);
int sdprf_card_changed(int index);
int sdprf_unmount(int index);
int sdprf_disk_info(int index, PDM_DISK_INFO *out);
int sdprf_copy_boot_sector(int index, UB *out512);

// Transfer statistics: bytes read and written, ms spent, and 16-bucket size histograms.
int sdprf2_iostat_set(int index, int on);
int sdprf2_iostat_get(int index, UW *bytes_read, UW *bytes_written, UW *read_ms, UW *write_ms,
                      UW read_hist[16], UW write_hist[16]);
int sdprf2_iostat_2nd_set(int index, int on);
int sdprf2_iostat_2nd_get(int index, UW *bytes_read, UW *bytes_written, UW *read_ms, UW *write_ms,
                          UW read_hist[16], UW write_hist[16]);

// The FAT32 FS-info sector cache: on / off (off flushes), the flush to the write-back flusher
// (task or interrupt form), the mode, the write the flusher makes, the cached free count (-1
// when not known).
int sdprf_fsi_cache_set(int index, int on);
int sdprf_fsi_cache_flush(int index);
int sdprf_fsi_cache_flush_from(int index, int from_irq);
int sdprf_fsi_cache_mode(int index);
int sdprf_fsi_locked_write(int index, const void *buf, UW start, UW count);
int sdprf_fsi_free_clusters(int index);

// Prints the two size histograms and the totals of a statistics block.
void sdprf_iostat_print(const UW read_hist[16], const UW write_hist[16], UW bytes_read, UW read_ms,
                        UW bytes_written, UW write_ms);

#ifdef __cplusplus
}
#endif
