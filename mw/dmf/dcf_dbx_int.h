// The date-sorted lists' shared pieces: the record format and small helpers of dcf_dbx.cpp and the
// steps that the files of the date lists call across (dcf_dbx_nav.cpp, dcf_dbx_build.cpp,
// dcf_dbx_remove.cpp).
#pragma once

#include "dcf_engine_int.h"
#include "dmf/dcf_dbx.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"

namespace dcf_dbx {

constexpr UW k_clean_mode = 0x21020;

constexpr int k_rec = 8;        // bytes of a list record

constexpr int k_srec = 12;      // bytes of a scratch record

constexpr uint32_t k_plain_bound = 0x47CE2710u;
constexpr uint32_t k_ext_bound = 0x7F389C43u;
constexpr uint32_t k_time_bound = 0xE01F0000u;
constexpr int k_name = 64;

constexpr uint8_t k_gathering = 2;   // fp[0] holds "rtmp.DBX"

void enc(uint8_t *p, const dcf_date_rec &r);
dcf_date_rec dec(const uint8_t *p);
bool kind_ok(int kind);
int kx(int kind);
bool off(const dcf_ctx *c);

// Which list kinds are kept, and which one names the days of the table.
bool kind_on(int kind);
int table_kind();
dcf_date_ctx *base();
int index_of(const dcf_date_ctx *dc);
bool valid_date(int32_t d);

// "<dir><date>_id<suffix>.DBX"
int list_name(const dcf_date_ctx *dc, int32_t date, int kind, const char *suffix, char *out);
int scratch_name(const dcf_date_ctx *dc, const char *name, char *out);
void close_kind(dcf_date_ctx *dc, int k);
void close_both(dcf_date_ctx *dc);
void reset_positions(dcf_date_ctx *dc);
int32_t cur_date(const dcf_date_ctx *dc);

// Records in a day's list of a kind, from its size; -1 when it cannot be read.
int list_count(const dcf_date_ctx *dc, int32_t date, int kind);

// Puts a date into the table in ascending order; its position, or -1 when the table is full.
int table_insert(dcf_date_ctx *dc, int32_t date);
void table_remove(dcf_date_ctx *dc, int32_t date);

// The list of the kind of the current day, opened for reading when it is not; the position
// the caller had stays.
int ensure_open(dcf_date_ctx *dc, int kind);
int read_rec(dcf_date_ctx *dc, uint64_t n, int kind, dcf_date_rec *out);

// Whether an id read from a list may name an object of the context: its directory and file
// numbers must be those of an object the root can hold.
bool id_ok(const dcf_ctx *c, int ci, uint32_t id);

// Copies every record of a list except number skip into the file out.
int copy_except(dcf_date_ctx *dc, ff_file *in, ff_file *out, int count, int skip);
int card_state(const dcf_ctx *c, scardmgr_status *st);
int seg_len(dcf_ctx *c, dcf_date_ctx *dc, int kind);
uint32_t ext_of(int32_t index, int type);

// An id taken out of whichever day's lists hold it, when its file (and so its day) is gone.
int forget_id(dcf_date_ctx *dc, int32_t id);

}  // namespace dcf_dbx
