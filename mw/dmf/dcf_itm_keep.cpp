// The index database kept in step with what the camera itself does to the card: objects closed
// after recording, copied in, deleted, directories removed, everything deleted. A stored
// directory changes in the type's cache (written back, with the directory's fresh CRC, when the
// cache moves on or at the next write-back), so that the next mount of the unchanged card takes
// it from the database instead of searching it. Whatever cannot be followed exactly is dropped:
// a dropped directory is only searched again, a wrong table would be trusted.

#include <string.h>

#include "dcf_engine_int.h"
#include "dcf_itm_int.h"

using namespace dcf;
using namespace dcf::itm;

namespace {

// Root x of the drive the database describes, with a type and a directory it can hold.
bool followed(const dcfr *x, int d)
{
    const dcf_ctx *c = ctx();
    return x && open_for(c) && valid_type(x->root_type) && c->root[x->root_type] == x && valid_dir(d) &&
           x->root_gidx < DCF_GROUPS;
}

bool is_stored(int r, int d)
{
    held h;
    return stored(r, d);
}

// Directory d's table as x holds it; with load, the shared scratch table loaded with it when
// no buffer holds it (a search of the directory). Null when there is none.
const dcft *table_of(dcfr *x, int d, bool load)
{
    const dcft *t = dcf_find_held_table(x, d);
    if (t || !load)
        return t;
    if (!get_dcf_tmp_cache(x)) {
        DCF_MSG("update_pending_dcf_ele: dcft_tmp is NULL");
        return nullptr;
    }
    if (dcf_load_dir(x, d, DCF_TM_TMP) != 0)
        return nullptr;
    t = get_dcf_tmp_cache(x);
    return t && t->dnum == d ? t : nullptr;
}

void drop(int r, int d)
{
    held h;
    if (stored(r, d))
        del_dir_locked(r, d);
}

// The group's amounts, which the root of all types shares with the others and so leaves alone.
void amounts(const dcfr *x, int d, int32_t n)
{
    if (x->root_type == DCF_RTYPE_ALL)
        return;
    if (n > 0) {
        dcf_itm_add_root_grp_file_amount(x->root_gidx, n);
        dcf_itm_add_root_grp_dir_file_amount(x->root_gidx, d, n);
    } else {
        dcf_itm_sub_root_grp_file_amount(x->root_gidx, -n);
        dcf_itm_del_root_grp_dir_file_amount(x->root_gidx, d, -n);
    }
}

void put_aside()
{
    held h;
    park();
}

// An object entered into x's tables. A directory the database does not hold is handed over
// once it is large enough to be worth a block; for that its whole table is needed (with load,
// searched for when no buffer has it). A replaced object's old sizes are known only to a
// buffer's table: without one the stored directory is dropped.
void enter(dcfr *x, int32_t index, const ele_info *e, bool load, bool replaced)
{
    const int d = dcf_index_dnum(index);
    if (!e || !followed(x, d))
        return;
    const int r = x->root_type;
    if (dir_pending(d)) {
        // Another object of the directory is still open: no table of it is the card's yet.
        drop(r, d);
        if (!replaced)
            amounts(x, d, 1);
        put_aside();
        return;
    }
    const bool was = is_stored(r, d);
    const dcft *t = table_of(x, d, load && !was);
    int rv = 0;
    const int f = dcf_index_fnum(index);
    if (t && (f < 1 || f > dcf_table_fnum_limit(t) || !dcf_bm_test(t->fidx_tbls, f)))
        rv = -1;   // a table that does not show the object is not the card's: searched again
    else if (t && (was || t->total_famount > dcf_itm_get_file_threshold()))
        rv = dcf_itm_cache_update_dir(r, d, t);
    else if (was)
        rv = replaced ? -1 : dcf_itm_cache_add_file(r, index, e, dcf_fidx_tbl_size(x->file_num_len), load ? 1 : 0);
    else if (!t && !load)
        DCF_MSG("copy_dcf_ele: data isn't in cache. dcfr->root_type=%d dnum=%d", r, d);
    if (rv != 0)
        drop(r, d);
    if (!replaced)
        amounts(x, d, 1);
    put_aside();
}

}  // namespace

extern "C" {

void dcf_itm_object_entered(dcfr *x, int32_t index, const ele_info *e, int replaced)
{
    enter(x, index, e, false, replaced != 0);
}

void dcf_itm_object_closed(dcfr *x, int32_t index, const ele_info *e)
{
    enter(x, index, e, true, false);
}

void dcf_itm_object_removed(dcfr *x, int32_t index, const ele_info *e)
{
    const int d = dcf_index_dnum(index);
    if (!e || !followed(x, d))
        return;
    const int r = x->root_type;
    if (is_stored(r, d)) {
        const dcft *t = table_of(x, d, false);
        int rv = -1;
        if (t)
            rv = dcf_itm_cache_update_dir(r, d, t);
        else if (e->size > 0)
            rv = dcf_itm_cache_del_file(r, index, e);
        if (rv != 0)
            drop(r, d);
    }
    amounts(x, d, -1);
    put_aside();
}

void dcf_itm_dir_removed(dcf_ctx *c, int g, int d)
{
    if (!open_for(c) || g < 0 || g >= DCF_GROUPS || !valid_dir(d))
        return;
    for (dcfr *x : c->root)
        if (x && x->root_gidx == g && valid_type(x->root_type))
            drop(x->root_type, d);
    dcf_itm_clr_root_grp_dir_index(g, 0, d);
    dcf_itm_set_root_grp_dir_file_amount(g, d, 0);
    put_aside();
}

void dcf_itm_group_emptied(dcf_ctx *c, int g)
{
    if (!open_for(c) || g < 0 || g >= DCF_GROUPS)
        return;
    for (dcfr *x : c->root)
        if (x && x->root_gidx == g && valid_type(x->root_type)) {
            // The cache first: written back later it would store its directory again.
            dcf_itm_cache_clr_dir(x->root_type);
            dcf_itm_reset_dir_index_all(x->root_type);
        }
    put_aside();
}

}  // extern "C"
