// The merged list's shared pieces: the helpers of dcf_ext.cpp that the share-last numbering
// (dcf_ext_share.cpp) and the operations of the merged list (dcf_ext_ops.cpp) call.
#pragma once

#include "dcf_engine_int.h"
#include "dmf/dcf_ext.h"

namespace dcf_ext_int {

constexpr int name_size = 128;
bool bt(const uint8_t *bm, int b);
bool forbid_rule();
bool ok(const dcf_pb_cache *c);
int nbits(const dcf_pb_cache *c);
int bit_of(int fnum, int rtype);

// The drive context of the extended operations: the active drive with its merged table.
dcf_ctx *ext_ctx(const char *who);

// The context of a getter filling a name buffer: the buffer emptied first (so that it holds
// no stale name on any failure), the refresh waited for.
dcf_ctx *getter_ctx(char *name, const char *who);

// Roots 0-2 are locked together, in root-type order, for steps that look across them.
void lock3(dcf_ctx *c);
void unlock3(dcf_ctx *c);
bool has_objects(const dcfr *x, int d);
void note_ends(dcf_ctx *c);

// The merged table rebuilt for directory d from every root with objects there.
int build(dcf_ctx *c, int d);

// The merged table's current object, as an extended index (0 when none).
int32_t current(const dcf_pb_cache *pb);
void set_current(dcf_pb_cache *pb, int32_t ext);

// Makes an object its root's current object and reads it: the file count (0 without a name
// buffer) or -1, in which case the root's current object is left as it was.
int enter(dcf_ctx *c, int32_t ext, char *name);

// A pending root switch (an object created since the flags were cleared): the flagged root's
// current object becomes the merged current object.
void take_switch(dcf_ctx *c);
int step(char *name, bool forward);
int end_file(char *name, bool last_end);

// Waits for the refresh to be idle, then takes the context and the root and plain index of a
// file name (*x null, after a message, when the name is no object of the roots); null without
// a context.
dcf_ctx *named(const char *name, const char *who, const char *bad_name, dcfr **x, int32_t *idx);

// Merged position of an existing object: the objects of lower directories of the three roots
// plus those before it in its own directory. -1 when it is not in the tables.
int position_of(dcf_ctx *c, int32_t ext);

// Plain index of a file name in root t of the drive; -1 after a message (bad_index when the
// name is none of the root's objects) when there is no such root or object.
int32_t index_in_root(const dcf_ctx *c, int t, const char *name, const char *who, const char *bad_index);
int is_end(const char *name, bool last_end);

// After a deletion: the merged table and the share-last table forget the object and the drive's
// ends are recomputed. 1 when objects are left, 0 when none.
int after_delete(dcf_ctx *c, int32_t ext, int pos, bool share_table, const char *who);

// The object before a deleted one's position becomes current (nothing when none is left).
int reposition(int left, int pos, const char *who);

}  // namespace dcf_ext_int
