// Inside the DCF engine: what the refresh passes' scans use of the index database. Each call
// except lock_for expects the database lock that lock_for took.
#pragma once

#include "dmf/dcf_types.h"

namespace dcf::itm {

bool lock_for(const dcf_ctx *c);   // the database is open for this drive: locked, true
void unlock();
int threshold();
int group_dir_amount(int g, int d);
bool is_stored(int r, int d);
uint32_t stored_crc(int g, int d);
int crc_now(int r, int d, uint32_t *out);   // the file system's CRC of the directory now
dcft *load(int r, int d);                   // the type's cache holding the stored block, or null
dcft *begin_collect(int r, int d);          // the type's cache, emptied, collecting directory d
void end_collect();
dcft *collected(int r, int d);
void drop(int r, int d);
int store(int r, int d, const dcft *t, uint32_t crc);

}  // namespace dcf::itm
