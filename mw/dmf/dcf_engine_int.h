// Shared inside the DCF engine: the scratch of the directory scan, root lookups and locks.
#pragma once

#include "dcf_internal.h"
#include "dmf/dmf_dcf.h"

namespace dcf {

// Directory scan scratch kept in G_dcf->dcf_dir: the number of each directory slot found by the
// first pass, then a bitmap of numbers found twice.
struct dir_scratch {
    uint16_t dnum[DCF_DIR_SLOTS];
    uint8_t twice[DCF_DIR_BITMAP_BYTES];
};
constexpr UW dir_scratch_size = 2814;
static_assert(sizeof(dir_scratch) <= dir_scratch_size, "scan scratch fits its buffer");

// Root of a drive slot and type, or null.
dcfr *root_of(int slot, int type);
// Whether root type t is configured on the slot.
bool configured(int slot, int type);
void lock(dcfr *r);
void unlock(dcfr *r);
// Locks (on) or unlocks every root of every drive slot, for changes that touch them all.
void lock_all(bool on);
// Objects of directory dnum for root r: the type-3 root's own count, else the group's sum.
int dir_objects(dcfr *r, int dnum);
// Id of the refresh task (0 before initialisation).
ID refresh_task_id();
// Waits for the refresh task to be idle (10 ms steps).
void wait_idle();
// Loads a directory into the buffer of a table mode for every root of r's group.
int load_dir(dcfr *r, int dnum, int table_mode);
// Installs the engine's directory loader and remover in the table layer.
void install_loader();
// Whether number fnum of directory dnum is on any root's pending queue of the slot.
bool pending_anywhere(int slot, int dnum, int fnum);
// The card's partition type of a drive slot, as the card manager reported it when the drive
// was last made active (0 when unknown).
int part_type(int slot);

}  // namespace dcf
