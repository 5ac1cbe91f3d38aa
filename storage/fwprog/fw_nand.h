// What the programming run asks of its NAND side (fw_nand.cpp).
#pragma once

#include "storage/fwprog.h"

struct ff_file;

// 1 when a partition's device code puts it on NAND.
bool flprog_on_nand(UW dev);
// The layout table (the NAND partitions' places), loaded from the meta table on first use.
const flprog_nand_range *flprog_nand_layout(void);
// The firmware partitions placed from the header's sizes after one another (the bootstrap and
// ptb by their build sizes, where the boot chain looks for them), partitions 3-14 stretched by
// the bad blocks inside them; the media partitions keep their places. 0, or -1 when they pass
// the end of the chip.
int flprog_nand_rebuild(const fw_header &h, flprog_nand_range out[PART_MAX]);
void flprog_nand_commit(const flprog_nand_range l[PART_MAX]);
// Whether the good blocks of the partition's place take the image (with its spare bytes).
bool flprog_nand_fits(int id, const part_image_header &h);
// One image into its NAND partition from data_off in the file: 0 or a programming code.
int flprog_nand_program(int id, ff_file *f, UW data_off, const part_image_header &h, flprog_progress cb, void *arg);
// Erases a NAND partition's good blocks, marking those that fail; 0 or -1 without a chip.
int flprog_nand_erase(int id);
// Whether the last programming run got as far as writing (set by flprog_program_firmware).
bool flprog_run_wrote(void);
// 1 when the camera boots from NAND and the layout gives the store's partition no blocks: the
// store cannot be up and holds nothing.
bool flprog_store_unplaced(int store);
// Writes the meta table read back from the boot medium, on NAND with the layout table's places.
int flprog_write_meta(UB *meta_buf);
// After an update on NAND: the media partitions placed for the new firmware; those that moved
// are shut down, erased, brought up again and formatted; moved[] tells which NVD stores must get
// their objects back. 0, or -1 when the layout does not fit or a step failed.
int flprog_nand_post_process(const char *fw_path, bool moved[NVD_STORES]);
