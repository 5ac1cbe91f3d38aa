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
