// Shared between the files of the NAND driver.
#pragma once

#include "storage/nand.h"

void nand_fill_ctl_ops(nand_ctl_ops *ops);
int nand_host_flag_init(void);
// The SLC driver's operations into the table; slot 2 the raw status or the table lookup.
void slcnand_fill_ops(flash_ops *ops, int use_bbt);
// Heap buffer helpers (cached pool, aligned); nullptr on failure.
void *nand_buf_get(UW size, UW align, void **raw);
void nand_buf_put(void *raw);
// Logs a failure code with its text in the storage media error log.
void nand_log_error(int code);
// The driver's transfers without its lock and without bad-block marking (for the bad-block
// table, which runs inside the driver's operations or from the shell).
int nand_ll_read(UW block, UW page, UW count, void *buf, UW area);
int nand_ll_program(UW block, UW page, UW count, const void *buf, UW area);
int nand_ll_erase(UW block);
int nand_ll_block_status(UW block);
// The sectors of an NFTL partition, as the translation layer registered it (0 without it).
extern "C" UW nand_nftl_sectors(int index);
// Installs the SLC driver again (slot 2 follows the table's state).
void nand_reinstall_driver(int use_bbt);
// The boot-medium reader (flnand.cpp) keeps the records block it read: it drops it when the
// controller is brought up again (the chip behind it may not be the one read before) and when
// that block is erased, by whatever path.
extern "C" void flnand_forget_records(void);
extern "C" void flnand_block_erased(UW block);
