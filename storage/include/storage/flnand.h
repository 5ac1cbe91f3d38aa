// The NAND side of the boot medium (storage/nand/flnand.cpp), for the sector-media layer and the
// firmware programming: the boot medium's records on NAND, firmware-partition reads with bad
// blocks skipped, and the bad-block test.
#pragma once

#include <itron.h>

extern "C" {
int flnand_is_boot_device(void);
int flnand_ptb_read(unsigned char *ptb);
int flnand_ptb_write(const unsigned char *ptb);
int flnand_meta_read(unsigned char *meta);
int flnand_meta_write(const unsigned char *meta);
int flnand_fw_part_read(int id, UW offset, void *buf, UW size);
int flnand_fw_is_bad_block(int id, UW block);
int flnand_fw_read_pages(UW block, UW page, UW pages, void *buf);
UW flnand_pages_per_block(void);
UW flnand_part_offset(int id);
UW flnand_nftl_sectors(int index);
}
