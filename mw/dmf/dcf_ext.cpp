// The image, audio and video roots of the active drive browsed as one list in DCF order: the
// merged table of the current directory behind it, stepping through it, and the window of
// directory buffers around the current one. The share-last numbering is in dcf_ext_share.cpp, the
// operations on the merged list in dcf_ext_ops.cpp.

#include <string.h>

#include "dcf_engine_int.h"
#include "dcf_ext_int.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_ext.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"

using namespace dcf;
using namespace dcf_ext_int;

namespace dcf_ext_int {

// ---- bits of the merged table ---------------------------------------------------------------

bool bt(const uint8_t *bm, int b) { return (bm[b >> 3] & (0x80u >> (b & 7))) != 0; }

void bs(uint8_t *bm, int b) { bm[b >> 3] = (uint8_t)(bm[b >> 3] | (0x80u >> (b & 7))); }

void bc(uint8_t *bm, int b) { bm[b >> 3] = (uint8_t)(bm[b >> 3] & ~(0x80u >> (b & 7))); }

bool forbid_rule() { return (cfg()->dupli_forbid & 2) != 0; }

bool ok(const dcf_pb_cache *c) { return c && c->used && c->forbid && c->invalid && c->size > 0; }

int nbits(const dcf_pb_cache *c) { return c->size * 8; }

// A used bit: set in the used bitmap and, under the duplicate rule, not forbidden.
bool used(const dcf_pb_cache *c, int b) { return bt(c->used, b) && !(forbid_rule() && bt(c->forbid, b)); }

int bit_of(int fnum, int rtype) { return (fnum - 1) * 3 + rtype; }

int fnum_of(int bit) { return bit / 3 + 1; }

int rtype_of(int bit) { return bit % 3; }

int next_used(const dcf_pb_cache *c, int b)
{
    const int n = nbits(c);
    for (int i = b < 0 ? 0 : b + 1; i < n; i++) {
        if ((i & 7) == 0 && c->used[i >> 3] == 0) {
            i += 7;   // a whole empty byte
            continue;
        }
        if (used(c, i))
            return i;
    }
    return -1;
}

int prev_used(const dcf_pb_cache *c, int b)
{
    for (int i = (b < 0 || b > nbits(c)) ? nbits(c) - 1 : b - 1; i >= 0; i--) {
        if ((i & 7) == 7 && c->used[i >> 3] == 0) {
            i -= 7;
            continue;
        }
        if (used(c, i))
            return i;
    }
    return -1;
}

// Rank of bit b among the used bits (0-based).
int rank_of(const dcf_pb_cache *c, int b)
{
    int n = 0;
    for (int i = next_used(c, -1); i >= 0 && i < b; i = next_used(c, i))
        n++;
    return n;
}

// ---- drive, roots and tables ------------------------------------------------------------------

// The drive context of the extended operations: the active drive with its merged table.
dcf_ctx *ext_ctx(const char *who)
{
    if (!G_dcf || G_dcf->act_slot < 0 || G_dcf->act_slot >= DCF_DRIVES) {
        DCF_MSG("%s: Invalid active drive", who);
        return nullptr;
    }
    dcf_ctx *c = &G_dcf->ctbl[G_dcf->act_slot];
    if (c->slot < 0 || !ok(c->share_last_pb_cache)) {
        DCF_MSG("%s: Invalid context", who);
        return nullptr;
    }
    return c;
}

// The context of a getter filling a name buffer: the buffer emptied first (so that it holds
// no stale name on any failure), the refresh waited for.
dcf_ctx *getter_ctx(char *name, const char *who)
{
    if (name)
        name[0] = 0;
    wait_idle();
    return ext_ctx(who);
}

// Roots 0-2 are locked together, in root-type order, for steps that look across them.
void lock3(dcf_ctx *c)
{
    for (int t = 0; t < 3; t++)
        lock(c->root[t]);
}

void unlock3(dcf_ctx *c)
{
    for (int t = 2; t >= 0; t--)
        unlock(c->root[t]);
}

bool has_objects(const dcfr *x, int d)
{
    return x && x->dir_fcount && d >= DCF_MIN_DIR && d <= DCF_MAX_DIR && x->dir_fcount[d - DCF_MIN_DIR] > 0;
}

// A root's table of directory d without moving its window: a buffer holding d, else the shared
// temporary table loaded with it. To be used before the next load.
const dcft *table_of(dcfr *x, int d)
{
    if (dcft *t = dcf_find_held_table(x, d))
        return t;
    if (dcf_load_dir(x, d, DCF_TM_TMP) != 0)
        return nullptr;
    const dcft *t = get_dcf_tmp_cache(x);
    return (t && t->dnum == d) ? t : nullptr;
}

// The drive's first and last objects over roots 0-2, as extended indexes (0 when none).
void drive_ends(const dcf_ctx *c, int32_t *first, int32_t *last)
{
    *first = 0;
    *last = 0;
    for (int t = 0; t < 3; t++) {
        const dcfr *x = c->root[t];
        if (!x || x->root_fcount <= 0)
            continue;
        if (x->first_index > DCF_INDEX_NONE && x->first_index <= x->max_index) {
            const int32_t e = dcf_plain_to_ext(x->first_index, t);
            if (!*first || e < *first)
                *first = e;
        }
        if (x->last_max_index > DCF_INDEX_NONE) {
            const int32_t e = dcf_plain_to_ext(x->last_max_index, t);
            if (e > *last)
                *last = e;
        }
    }
}

void note_ends(dcf_ctx *c)
{
    int32_t f, l;
    drive_ends(c, &f, &l);
    c->share_last_pb_cache->first_index = f ? dcf_ext_to_plain(f) : -1;
    c->share_last_pb_cache->last_index = l ? dcf_ext_to_plain(l) : 0;
}

// The merged table rebuilt for directory d from every root with objects there.
int build(dcf_ctx *c, int d)
{
    dcf_pb_cache *pb = c->share_last_pb_cache;
    dcf_reset_pb_cache(pb);
    pb->dnum = d;
    int rv = 0;
    for (int t = 0; t < 3; t++) {
        dcfr *x = c->root[t];
        if (!has_objects(x, d))
            continue;
        const dcft *src = table_of(x, d);
        if (!src || mix_dcf_cache(t, src, pb) != 0)
            rv = -1;
    }
    note_ends(c);
    return rv;
}

// The merged table's current object, as an extended index (0 when none).
int32_t current(const dcf_pb_cache *pb)
{
    if (pb->dnum < DCF_MIN_DIR || pb->cur_bit < 0 || pb->cur_bit >= nbits(pb) || !bt(pb->used, pb->cur_bit))
        return 0;
    return dcf_ext_make(pb->dnum, fnum_of(pb->cur_bit), rtype_of(pb->cur_bit));
}

void set_current(dcf_pb_cache *pb, int32_t ext)
{
    pb->cur_bit = bit_of(dcf_ext_fnum(ext), dcf_ext_rtype(ext));
    pb->pos = rank_of(pb, pb->cur_bit);
}

void take_ele(dcfr *r, const ele_info &e)
{
    r->pbc_pcount = e.fcount;
    r->pbc_fsize = (uint32_t)e.size;
    r->pbc_cor_flags = (uint8_t)((e.thm ? 1 : 0) | (e.ifo ? 2 : 0) | ((e.ancilla & 1) ? 4 : 0));
    r->pbc_fmode = (uint16_t)e.readonly;
}

// Makes an object its root's current object and reads it: the file count (0 without a name
// buffer) or -1, in which case the root's current object is left as it was.
int enter(dcf_ctx *c, int32_t ext, char *name)
{
    dcfr *x = c->root[dcf_ext_rtype(ext) & 3];
    const int32_t idx = dcf_ext_to_plain(ext);
    if (!x)
        return -1;
    ele_info e;
    char path[DCF_ROOT_PATH_LEN];
    if (get_ele_info(x, &e, idx, path) != 0) {
        DCF_MSG("dcf ext: get_ele_info fail.");
        return -1;
    }
    if (set_dcf_cur_ele(x, idx) < 0)
        return -1;
    take_ele(x, e);
    if (!name)
        return 0;
    strncpy(name, path, name_size - 1);
    name[name_size - 1] = 0;
    return e.fcount;
}

// Finishes a getter: the chosen object read, the merged table following it. An object that
// cannot be read leaves the merged table and its current object as they were.
int land(dcf_ctx *c, int32_t ext, char *name)
{
    dcf_pb_cache *pb = c->share_last_pb_cache;
    const int rv = enter(c, ext, name);
    if (rv < 0)
        return rv;
    if (pb->dnum != dcf_ext_dnum(ext) && build(c, dcf_ext_dnum(ext)) != 0)
        DCF_MSG("dcf ext: Fail to sync share_last_pb_cache!!");
    set_current(pb, ext);
    return rv;
}

// The object of a root next to plain index s (after it going forward, before it going back),
// going round to the root's first (last) object; 0 when the root has none, -1 when a directory
// of it cannot be read (the answer is unknown).
int32_t root_neighbour(dcfr *x, int32_t s, bool forward)
{
    if (!x || x->root_fcount <= 0)
        return 0;
    const int d = dcf_index_dnum(s);
    if (has_objects(x, d)) {
        const dcft *t = table_of(x, d);
        if (!t)
            return -1;
        const int f = forward ? get_next_file_num(t, dcf_index_fnum(s)) : get_prev_file_num(t, dcf_index_fnum(s));
        if (f > 0)
            return dcf_make_index(d, f);
    }
    const int nd = forward ? dcf_next_nonempty_dir(x, d) : dcf_prev_nonempty_dir(x, d);
    if (forward ? nd > d : (nd >= DCF_MIN_DIR && nd < d)) {
        const dcft *t = table_of(x, nd);
        if (!t)
            return -1;
        const int f = forward ? get_next_file_num(t, 0) : get_last_file_num(t);
        if (f > 0)
            return dcf_make_index(nd, f);
    }
    if (forward)
        return x->first_index <= x->max_index ? x->first_index : 0;
    return x->last_max_index > DCF_INDEX_NONE ? x->last_max_index : 0;
}

// A pending root switch (an object created since the flags were cleared): the flagged root's
// current object becomes the merged current object.
void take_switch(dcf_ctx *c)
{
    const uint32_t f = c->flags & 0xeu;
    if (!f)
        return;
    c->flags &= ~0xeu;
    // With several kinds created since, the newest object (the largest shared number) wins.
    int32_t ext = 0;
    for (int t = 0; t < 3; t++) {
        dcfr *x = c->root[t];
        if (!(f & (2u << t)) || !x || x->root_fcount <= 0 || x->pbc_index <= DCF_INDEX_NONE)
            continue;
        const int32_t e = dcf_plain_to_ext(x->pbc_index, t);
        if (e > ext)
            ext = e;
    }
    if (!ext)
        return;
    const int t = dcf_ext_rtype(ext);
    dcf_pb_cache *pb = c->share_last_pb_cache;
    // The new object joins the table even when it holds its directory already.
    if (build(c, dcf_ext_dnum(ext)) != 0)
        DCF_MSG("dcf ext: Fail to sync share_last_pb_cache!!");
    if (bt(pb->used, bit_of(dcf_ext_fnum(ext), t)))
        set_current(pb, ext);
}

int step(char *name, bool forward)
{
    const char *who = forward ? "dmf_dcf_get_next_file_ext" : "dmf_dcf_get_prev_file_ext";
    dcf_ctx *c = getter_ctx(name, who);
    if (!c)
        return -1;
    if (!c->root[0] && !c->root[1] && !c->root[2]) {
        DCF_MSG("%s: Invalid dcf root", who);
        return -1;
    }
    lock3(c);
    int rv = -1;
    dcf_pb_cache *pb = c->share_last_pb_cache;
    take_switch(c);
    int32_t first, last;
    drive_ends(c, &first, &last);
    // The step starts from the merged current place even when its object went meanwhile (a
    // plain deletion); the directory's table is renewed first so that no stale bit is taken.
    int32_t s = 0;
    if (pb->dnum >= DCF_MIN_DIR && pb->cur_bit >= 0 && pb->cur_bit < nbits(pb)) {
        const int keep = pb->cur_bit;
        s = dcf_ext_make(pb->dnum, fnum_of(keep), rtype_of(keep));
        if (build(c, pb->dnum) != 0)
            DCF_MSG("%s: Fail to sync share_last_pb_cache!!", who);
        pb->cur_bit = keep;
    }
    int32_t win = 0;
    if (!first) {
        DCF_MSG("%s: No file exists", who);
    } else if (!s) {
        DCF_MSG("%s: fail to get %s dcf_ele!!", who, forward ? "next" : "prev");
    } else {
        const int b = forward ? next_used(pb, pb->cur_bit) : prev_used(pb, pb->cur_bit);
        if (b >= 0) {
            win = dcf_ext_make(pb->dnum, fnum_of(b), rtype_of(b));
        } else {
            // The directory is done: the nearest object of any root beyond it, the list going
            // round at the drive's last (first) object.
            const bool wrap = forward ? s >= last : s <= first;
            bool unknown = false;
            for (int t = 0; t < 3 && !unknown; t++) {
                dcfr *x = c->root[t];
                const int32_t p = root_neighbour(x, dcf_ext_to_plain(s), forward);
                // A root whose next object cannot be known might hold the nearest one.
                unknown = p < 0;
                if (p <= DCF_INDEX_NONE)
                    continue;
                const int32_t e = dcf_plain_to_ext(p, t);
                if (!(forward ? e > s : e < s) && !wrap)
                    continue;
                if (!win || (forward ? e < win : e > win))
                    win = e;
            }
            if (wrap)
                win = forward ? first : last;
            if (unknown)
                win = 0;
        }
        if (!win)
            DCF_MSG("%s: can not search next file", who);
        else
            rv = land(c, win, name);
    }
    unlock3(c);
    if (rv < 0 && name)
        name[0] = 0;
    return rv;
}

int end_file(char *name, bool last_end)
{
    const char *who = last_end ? "dmf_dcf_get_last_file_ext" : "dmf_dcf_get_first_file_ext";
    dcf_ctx *c = getter_ctx(name, who);
    if (!c)
        return -1;
    lock3(c);
    int32_t first, last;
    drive_ends(c, &first, &last);
    int rv = -1;
    if (!(last_end ? last : first)) {
        DCF_MSG("%s: fail to find %s file", who, last_end ? "last" : "first");
    } else {
        // Every root starts from its own end, so that plain browsing of each agrees.
        for (int t = 0; t < 3; t++) {
            dcfr *x = c->root[t];
            if (x && x->root_fcount > 0)
                set_dcf_cur_ele(x, last_end ? x->last_max_index : x->first_index);
        }
        c->flags &= ~0xeu;
        rv = land(c, last_end ? last : first, name);
    }
    unlock3(c);
    if (rv < 0 && name)
        name[0] = 0;
    return rv;
}

// Root and plain index of a file name; messages under `who`.
dcfr *file_root(dcf_ctx *c, const char *name, int32_t *idx, const char *who, const char *bad_name)
{
    const int t = name ? dcfu_get_ftype(name) : -1;
    dcfr *x = (t >= 0 && t < 3) ? c->root[t] : nullptr;
    if (!x) {
        DCF_MSG("%s: Invalid dcf root", who);
        return nullptr;
    }
    *idx = dcfu_fn_to_index_chk(x, name);
    if (*idx <= 0 || dcfu_check_index_bound(x, *idx) != 0) {
        DCF_MSG("%s: %s", who, bad_name);
        return nullptr;
    }
    return x;
}

// Waits for the refresh to be idle, then takes the context and the root and plain index of a
// file name (*x null, after a message, when the name is no object of the roots); null without
// a context.
dcf_ctx *named(const char *name, const char *who, const char *bad_name, dcfr **x, int32_t *idx)
{
    wait_idle();
    dcf_ctx *c = ext_ctx(who);
    if (!c)
        return nullptr;
    *idx = 0;
    *x = file_root(c, name, idx, who, bad_name);
    return c;
}

// Merged position of an existing object: the objects of lower directories of the three roots
// plus those before it in its own directory. -1 when it is not in the tables.
int position_of(dcf_ctx *c, int32_t ext)
{
    const int d = dcf_ext_dnum(ext), f = dcf_ext_fnum(ext), rt = dcf_ext_rtype(ext);
    dcfr *own = c->root[rt];
    if (!has_objects(own, d))
        return -1;
    int pos = 0;
    for (int t = 0; t < 3; t++) {
        dcfr *x = c->root[t];
        if (!x || !x->dir_fcount)
            continue;
        for (int s = 0; s < d - DCF_MIN_DIR; s++)
            pos += x->dir_fcount[s];
        if (!has_objects(x, d))
            continue;
        const dcft *tb = table_of(x, d);
        if (!tb)
            return -1;
        if (t == rt && get_next_file_num(tb, f - 1) != f)
            return -1;
        // Objects of the same number come first for lower root types only.
        const int limit = t < rt ? f + 1 : f;
        for (int n = get_next_file_num(tb, 0); n > 0 && n < limit; n = get_next_file_num(tb, n))
            pos++;
    }
    return pos;
}

// Plain index of a file name in root t of the drive; -1 after a message (bad_index when the
// name is none of the root's objects) when there is no such root or object.
int32_t index_in_root(const dcf_ctx *c, int t, const char *name, const char *who, const char *bad_index)
{
    if (!c->root[t]) {
        DCF_MSG("%s: Invalid dcf root", who);
        return -1;
    }
    const int32_t idx = dcfu_fn_to_index_chk(c->root[t], name);
    if (idx <= 0) {
        DCF_MSG("%s: %s", who, bad_index);
        return -1;
    }
    return idx;
}

int is_end(const char *name, bool last_end)
{
    const char *who = last_end ? "dmf_dcf_is_last_file_ext" : "dmf_dcf_is_first_file_ext";
    const int t = name ? dcfu_get_ftype(name) : -1;
    if (t < 0 || t > 2) {
        DCF_MSG("Invalid file type");
        return -1;
    }
    dcf_ctx *c = ext_ctx(who);
    if (!c)
        return -1;
    const int32_t idx = index_in_root(c, t, name, who, "Invalid file index");
    if (idx < 0)
        return -1;
    int32_t first, last;
    drive_ends(c, &first, &last);
    // An image and a clip may share the number: the kind tells which of them is the end.
    const int32_t end = last_end ? last : first;
    return (end && end == dcf_plain_to_ext(idx, t)) ? 1 : 0;
}

// After a deletion: the merged table and the share-last table forget the object and the drive's
// ends are recomputed. 1 when objects are left, 0 when none.
int after_delete(dcf_ctx *c, int32_t ext, int pos, bool share_table, const char *who)
{
    dcf_pb_cache *pb = c->share_last_pb_cache;
    const int d = dcf_ext_dnum(ext), f = dcf_ext_fnum(ext), t = dcf_ext_rtype(ext);
    const int32_t idx = dcf_ext_to_plain(ext);
    if (pb->dnum == d && bt(pb->used, bit_of(f, t))) {
        clr_file_index_ext(pb, ext);
        if (pb->count > 0)
            pb->count--;
    }
    dcft *sl = c->share_last;
    if (share_table && sl && sl->fidx_tbls && !flag(DCF_CFG_KEEP_FNUM) && sl->dnum == d)
        clear_file_num(sl, f);
    const int32_t old_first = pb->first_index, old_last = pb->last_index;
    note_ends(c);
    if (pb->first_index < 0) {
        dcf_reset_pb_cache(pb);
        pb->first_index = -1;
        pb->last_index = 0;
        if (share_table && sl) {
            const int keep = sl->dnum;
            dcfu_reset_dir_info(sl);
            sl->dnum = keep;
        }
        return 0;
    }
    if (share_table && sl && old_last == idx)
        sl->max_index = pb->last_index;
    (void)old_first;
    return 1;
}

// The object before a deleted one's position becomes current (nothing when none is left).
int reposition(int left, int pos, const char *who)
{
    if (left <= 0)
        return left;
    if (dmf_dcf_get_file_at_pos_ext(pos > 0 ? pos - 1 : 0, nullptr) < 0) {
        DCF_MSG("%s: Invalid file position", who);
        return -1;
    }
    return 0;
}

}  // namespace dcf_ext_int

extern "C" {

// ---- merged table -------------------------------------------------------------------------------

void dcf_reset_pb_cache(dcf_pb_cache *c)
{
    if (!ok(c))
        return;
    memset(c->used, 0, (size_t)c->size);
    memset(c->forbid, 0, (size_t)c->size);
    memset(c->invalid, 0, (size_t)c->size);
    c->dnum = 0;
    c->max_index = 0;
    c->ro_count = 0;
    c->count = 0;
    c->cur_bit = -1;
    c->pos = 0;
    c->total_size = 0;
    c->ro_size = 0;
}

int mix_dcf_cache(int rtype, const dcft *src, dcf_pb_cache *cache)
{
    if (!src || !src->fidx_tbls || !ok(cache) || rtype < 0 || rtype > 2) {
        DCF_MSG("mix_dcf_cache: invalid src");
        return -1;
    }
    // The root's highest number must have its bit in the merged table (roots of other digit
    // counts do not fit), checked before anything changes.
    const int top = bit_of(src->fidx_tbls_size * 8, rtype);
    if (top >= nbits(cache)) {
        DCF_MSG("mix_dcf_cache: ERROR(0)!! bit_idx=%d offset=%d bit_arr_idx=%d", top, top & 7, top >> 3);
        return -1;
    }
    cache->count += src->total_famount;
    cache->ro_count += src->total_fmode;
    cache->total_size += src->total_fsize;
    cache->ro_size += src->total_ro_fsize;
    if (src->max_index > cache->max_index)
        cache->max_index = src->max_index;
    const bool forbid = forbid_rule();
    const bool invalid = (cfg()->reserve_other_numbers & 2) != 0;
    for (int i = 0; i < src->fidx_tbls_size; i++) {
        const uint8_t u = src->fidx_tbls[i];
        const uint8_t fb = src->forbid_file ? src->forbid_file[i] : 0;
        const uint8_t iv = src->invalid_file ? src->invalid_file[i] : 0;
        if (!u && !(invalid && iv))
            continue;
        for (int k = 0; k < 8; k++) {
            const int b = bit_of(i * 8 + k + 1, rtype);
            const uint8_t m = (uint8_t)(0x80u >> k);
            if (u) {
                (u & m) ? bs(cache->used, b) : bc(cache->used, b);
                if (forbid)
                    (fb & m) ? bs(cache->forbid, b) : bc(cache->forbid, b);
            }
            if (invalid)
                (iv & m) ? bs(cache->invalid, b) : bc(cache->invalid, b);
        }
    }
    return 0;
}

int get_dcf_tbl_idx_ext(const dcf_pb_cache *c, int32_t ext)
{
    const int t = dcf_ext_rtype(ext);
    if (!ok(c) || t > 2) {
        DCF_MSG("get_dcf_tbl_idx_ext: invalid dcf root");
        return -1;
    }
    if (dcf_ext_dnum(ext) != c->dnum) {
        DCF_MSG("get_dcf_tbl_idx_ext: dnum(%d) mismatch root_dnum(%d)", dcf_ext_dnum(ext), (int)c->dnum);
        return -1;
    }
    const int f = dcf_ext_fnum(ext);
    if (f == 0)
        return 0;
    const int b = bit_of(f, t);
    return b < nbits(c) ? b : -1;
}

int check_file_index_ext(const dcf_pb_cache *c, int32_t ext)
{
    const int b = get_dcf_tbl_idx_ext(c, ext);
    if (b < 0 || dcf_ext_fnum(ext) == 0)
        return -1;
    return bt(c->used, b) ? 1 : 0;
}

int set_file_index_ext(dcf_pb_cache *c, int32_t ext)
{
    const int b = get_dcf_tbl_idx_ext(c, ext);
    if (b < 0 || dcf_ext_fnum(ext) == 0)
        return -1;
    if (bt(c->used, b)) {
        DCF_MSG("set_file_index_ext: index already exist");
        return -1;
    }
    bs(c->used, b);
    return 0;
}

int clr_file_index_ext(dcf_pb_cache *c, int32_t ext)
{
    const int b = get_dcf_tbl_idx_ext(c, ext);
    if (b < 0 || dcf_ext_fnum(ext) == 0)
        return -1;
    bc(c->used, b);
    if (forbid_rule())
        bc(c->forbid, b);
    return 0;
}

int clr_file_index_fnum_ext(dcf_pb_cache *c, int fnum, int rtype)
{
    if (!ok(c)) {
        DCF_MSG("clr_file_index_fnum_ext: Empty input buffer");
        return -1;
    }
    if (fnum < 1 || rtype < 0 || rtype > 2 || bit_of(fnum, rtype) >= nbits(c))
        return -1;
    bc(c->used, bit_of(fnum, rtype));
    return 0;
}

int get_next_file_num_ext(const dcf_pb_cache *c, int bit)
{
    if (!ok(c)) {
        DCF_MSG("get_next_file_num_ext: invalid dcf root");
        return -1;
    }
    const int b = next_used(c, bit);
    return b < 0 ? -1 : (fnum_of(b) << 16) | (rtype_of(b) + 1);
}

int get_prev_file_num_ext(const dcf_pb_cache *c, int bit)
{
    if (!ok(c)) {
        DCF_MSG("get_prev_file_num_ext: invalid dcf root");
        return -1;
    }
    const int b = prev_used(c, bit);
    return b < 0 ? -1 : (fnum_of(b) << 16) | (rtype_of(b) + 1);
}

int get_last_file_num_ext(const dcf_pb_cache *c)
{
    if (!ok(c)) {
        DCF_MSG("get_last_file_num_ext: invalid dcf root");
        return -1;
    }
    const int b = prev_used(c, -1);
    return b < 0 ? 0 : (fnum_of(b) << 16) | (rtype_of(b) + 1);
}

int32_t get_next_file_index_ext(const dcf_pb_cache *c)
{
    if (!ok(c) || c->dnum < DCF_MIN_DIR)
        return -2;
    const int b = next_used(c, c->cur_bit);
    return b < 0 ? -1 : dcf_ext_make(c->dnum, fnum_of(b), rtype_of(b));
}

int32_t get_prev_file_index_ext(const dcf_pb_cache *c)
{
    if (!ok(c) || c->dnum < DCF_MIN_DIR) {
        DCF_MSG("get_prev_file_index_ext: invalid dcf root");
        return -2;
    }
    const int b = c->cur_bit < 0 ? -1 : prev_used(c, c->cur_bit);
    return b < 0 ? -1 : dcf_ext_make(c->dnum, fnum_of(b), rtype_of(b));
}

int32_t get_last_file_index_ext(const dcf_pb_cache *c)
{
    const int v = get_last_file_num_ext(c);
    if (v < 0)
        return -1;
    if (v == 0) {
        DCF_MSG("get_last_file_index_ext: invalid fnum");
        return -1;
    }
    return dcf_ext_make(c->dnum, v >> 16, (v & 0xffff) - 1);
}

int get_dcf_ele_pos_in_dir_ext(const dcf_pb_cache *c, int32_t ext)
{
    const int b = get_dcf_tbl_idx_ext(c, ext);
    if (b < 0 || dcf_ext_fnum(ext) == 0 || !used(c, b)) {
        DCF_MSG("get_dcf_ele_pos_in_dir_ext: invalid index");
        return -1;
    }
    return rank_of(c, b);
}

int get_dcf_ele_fnum_at_pos_ext(const dcf_pb_cache *c, int pos)
{
    if (!ok(c)) {
        DCF_MSG("get_dcf_ele_fnum_at_pos_ext: invalid dcf root");
        return -1;
    }
    int b = -1;
    for (int i = 0; i < pos; i++) {
        b = next_used(c, b);
        if (b < 0)
            return -1;
    }
    return b < 0 ? -1 : (fnum_of(b) << 16) | (rtype_of(b) + 1);
}

int32_t get_dcf_ele_at_idx_ext(const dcf_pb_cache *c, int bit)
{
    if (!ok(c) || bit < 0 || bit >= nbits(c)) {
        DCF_MSG("get_dcf_ele_at_idx_ext: invalid dcf root");
        return -1;
    }
    return dcf_ext_make(c->dnum, fnum_of(bit), rtype_of(bit));
}

}  // extern "C"

namespace dcf_ext_int {

// ---- window ---------------------------------------------------------------------------------------

// Makes buf hold directory x: nothing when it does, a copy of another buffer holding it, else a
// copy of the directory read for this root into the temporary table. A read that fails (no
// memory for the search, a card gone) leaves buf as it was: a table emptied for x would be
// taken for the directory's contents afterwards.
int hold(dcfr *r, dcft *buf, int x)
{
    const int rv = hold_from_held(r, buf, x);
    if (rv != 1)
        return rv;
    if (dcf_load_dir(r, x, DCF_TM_TMP) != 0)
        return -1;
    const dcft *t = get_dcf_tmp_cache(r);
    return (t && t->dnum == x) ? dcfu_copy_dir_info(buf, t) : -1;
}

// The window moved one directory on (up: to the next one): the neighbour holding d becomes the
// current buffer, the current one the neighbour behind, and the buffer freed is filled with the
// neighbour beyond d. Only that one directory is read.
int shift(dcfr *r, int d, bool up, const char *who)
{
    dcft *&ahead = up ? r->dcft_pbn : r->dcft_pbp;
    dcft *&behind = up ? r->dcft_pbp : r->dcft_pbn;
    dcft *spare = behind;
    behind = r->dcft_pbc;
    r->dcft_pbc = ahead;
    ahead = spare;
    r->pbc_ctrl_flags |= 1;
    if (hold(r, ahead, up ? dcf_next_nonempty_dir(r, d) : dcf_prev_nonempty_dir(r, d)) != 0) {
        if (up)
            DCF_MSG("%s: could not update next buffer(Case_1)", who);
        else
            DCF_MSG("%s: could not update prev buffer(Case_2)", who);
        return -1;
    }
    return 0;
}

}  // namespace dcf_ext_int

extern "C" int dcf_window_to_dir(dcfr *r, int d, const char *who)
{
    if (!r || !r->dcft_pbc || !r->dcft_pbn || !r->dcft_pbp)
        return -1;
    if (r->dcft_pbc->dnum == d)
        return 0;
    if (r->dcft_pbn->dnum == d)
        return shift(r, d, true, who);
    if (r->dcft_pbp->dnum == d)
        return shift(r, d, false, who);
    if (r->dcft_extra && r->dcft_extra->dnum == d)
        dcfu_copy_dir_info(r->dcft_pbc, r->dcft_extra);
    else if (hold(r, r->dcft_pbc, d) != 0)
        return -1;
    r->pbc_ctrl_flags |= 1;
    if (hold(r, r->dcft_pbn, dcf_next_nonempty_dir(r, d)) != 0) {
        DCF_MSG("%s: could not update next buffer(Case_3)", who);
        return -1;
    }
    if (hold(r, r->dcft_pbp, dcf_prev_nonempty_dir(r, d)) != 0) {
        DCF_MSG("%s: could not update prev buffer(Case_3)", who);
        return -1;
    }
    return 0;
}
