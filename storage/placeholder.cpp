// Stand-ins for the storage start-up: no medium, no file system; each reports -1.

#include "storage/storage.h"
#include <core/print.h>
#include <core/ext.h>
#include <prfile2.h>

// The NAND storage is not built yet: the camera never boots from NAND, there are no NAND
// records or firmware partitions to read, and no NFTL partition has sectors.
extern "C" int flnand_is_boot_device(void) { return 0; }
extern "C" int flnand_ptb_read(unsigned char *) { return -1; }
extern "C" int flnand_ptb_write(const unsigned char *) { return -1; }
extern "C" int flnand_meta_read(unsigned char *) { return -1; }
extern "C" int flnand_meta_write(const unsigned char *) { return -1; }
extern "C" int flnand_fw_part_read(int, UW, void *, UW) { return -1; }
extern "C" int flnand_fw_is_bad_block(int, UW) { return 0; }
extern "C" int flnand_fw_read_pages(UW, UW, UW, void *) { return -1; }
extern "C" UW flnand_pages_per_block(void) { return 0; }
extern "C" UW flnand_part_offset(int) { return 0; }
extern "C" UW flnand_nftl_sectors(int) { return 0; }

#include "storage/scardmgr.h"

// The NAND storage and the NFTL are not built yet: no NAND volume (A: is never present), no
// NFTL partition to serve the NVD stores.
extern "C" UW flash_dev_get_flags(void) { return 0; }
extern "C" int flash_dev_stg_present(void) { return 0; }
extern "C" INT flash_dev_get_fs_type(void) { return -1; }
extern "C" void flash_dev_set_fs_type(INT) {}
extern "C" int nftl_api_init_lock(int) { return 0; }
extern "C" int nftl_api_init(int, UW) { return -1; }
extern "C" int nftl_api_deinit(int) { return 0; }
extern "C" int nftl_api_is_initialized(int) { return 0; }
extern "C" UW nftl_api_get_total_sectors(int) { return 0; }
extern "C" int nftl_api_read(int, void *, UW, UW) { return -1; }
extern "C" int nftl_api_write(int, const void *, UW, UW) { return -1; }
extern "C" int nftl_api_erase_partition(int, int) { return -1; }
extern "C" int flprf_media_changed(int) { return -1; }
extern "C" PF_DRV_TBL *flprf_drive_entry(void) { return nullptr; }

// The NAND translation layer is not built yet: its medium is not registered.
extern "C" int nftl_register_media(void) { return -1; }
