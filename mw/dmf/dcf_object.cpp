// Where the next object goes and what it is called, and the engine's picture kept right while
// objects are created, closed and updated. Deletion and moves are in dcf_object_remove.cpp.

#include <string.h>

#include "core/heap.h"
#include "dcf_engine_int.h"
#include "dcf_object_int.h"
#include "dmf/dcf_dbx.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_ext.h"
#include "dmf/dcf_itm.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"

using namespace dcf;
using namespace dcf_object_int;

namespace dcf_object_int {

// The creation commands format into the caller's name with this size, so that buffer must hold at
// least 128 bytes.
constexpr int name_size = 128;   // name buffers of the creation commands

const char *entry_name(const ff_find &f) { return f.long_name.s[0] ? f.long_name.s : f.short_name.s; }

int act_slot() { return G_dcf ? G_dcf->act_slot : -1; }

// Null covers no engine, an active slot out of range and a slot whose context is not in use, so
// one check is enough for the commands below.
dcf_ctx *act_ctx()
{
    const int s = act_slot();
    return (s >= 0 && s < DCF_DRIVES && G_dcf->ctbl[s].slot >= 0) ? &G_dcf->ctbl[s] : nullptr;
}

dcf_root_group *group(dcfr *r) { return dcfu_get_group(r); }

// Collects the files that carry the number of index, whatever their prefix or extension, and gives
// their directory with its trailing separator in dir. At most max_files are kept; the rest are
// dropped without an error.
int list_number(dcfr *r, int32_t index, file_list &out, char *dir)
{
    char pat[DCF_ROOT_PATH_LEN];
    out.n = 0;
    if (dcfu_get_search_pattern(r, index, pat, dir) != 0)
        return -1;
    void *raw = nullptr, *mem = nullptr;
    // mem is the aligned address to work with, raw the one that must be given back.
    if (get_mpl_align_buf(&mem, &raw, sizeof(ff_find), 32, MPL_ID_NCACHED) != 0 || !mem) {
        DCF_MSG("Cannot get FF_DTA buffer!!");
        return -1;
    }
    ff_find *fd = static_cast<ff_find *>(mem);
    const int dot = r->dcf_type == 0 ? 8 : (int)slen(r->file_prefix, DCF_PREFIX_LEN) + r->file_num_len;
    for (int e = ff_fsfirst(pat, 0x61, fd); e == 0 && out.n < max_files; e = ff_fsnext(fd)) {
        const char *nm = entry_name(*fd);
        // The pattern's "*" also matches longer numbers (ZELI00012.MP4): those are not ours.
        const char *ld = strchr(nm, '.');
        const char *us = strchr(nm, '_');
        // The stem ends at the first underscore or dot, whichever comes first. "ABCD0001_thm.MP4"
        // ends at 8 like its clip and is kept, while "ABCD00012.MP4" ends at 9 and is dropped.
        const int end = (int)((us && (!ld || us < ld)) ? us - nm : ld ? ld - nm : (long)strlen(nm));
        if ((fd->attr & FF_ATTR_DIR) || strlen(nm) >= sizeof out.name[0] || end != dot)
            continue;
        strcpy(out.name[out.n], nm);
        out.attr[out.n] = fd->attr;
        out.size[out.n] = fd->size;
        out.n++;
    }
    rel_mpl_align_buf(raw, MPL_ID_NCACHED);
    return 0;
}

// Makes directory d current for the roots of r's group (the type-3 root for itself).
int switch_dir(dcfr *r, int d, bool made)
{
    dcf_ctx *c = ctx_of(r);
    if (!c)
        return -1;
    // Only roots of the same group matter, and a single table on another directory is enough to
    // need the work below.
    bool all_there = true;
    for (dcfr *x : c->root)
        if (x && x->root_gidx == r->root_gidx && x->dcft_dir->dnum != d)
            all_there = false;
    if (all_there)
        return 0;
    // A directory just made and without known objects needs no reading: empty tables that carry
    // its number already describe it.
    if (made && dir_objects(r, d) == 0) {
        for (dcfr *x : c->root)
            if (x && x->root_gidx == r->root_gidx) {
                dcfu_reset_dir_info(x->dcft_dir);
                x->dcft_dir->dnum = d;
            }
        return 0;
    }
    // A window or the extra table holding d already is copied instead of reading the card again;
    // once the extra table has been used, the directory after d is prepared in it.
    bool held = true, extra = false;
    for (dcfr *x : c->root) {
        if (!x || x->root_gidx != r->root_gidx || x->dcft_dir->dnum == d)
            continue;
        dcft *src = dcf_find_held_table(x, d);
        held = held && src;
    }
    // All or nothing: if one root's table is missing, the directory is loaded again for the group
    // rather than mixing copied and freshly read tables.
    if (!held)
        return load_dir(r, d, DCF_TM_DIR);
    for (dcfr *x : c->root) {
        if (!x || x->root_gidx != r->root_gidx || x->dcft_dir->dnum == d)
            continue;
        extra = extra || (x->dcft_extra && x->dcft_extra->dnum == d);
        dcfu_copy_dir_info(x->dcft_dir, dcf_find_held_table(x, d));
    }
    if (extra)
        dcf_prefetch_next_dir(c, r, group(r), d);
    return 0;
}

// Makes or confirms directory d of root r and records it in the group. 0 or 1 good, else < 0.
int make_dir(dcfr *r, int d)
{
    // 0 means the directory was just made and 1 that it was already there.
    int rc = dcfu_create_obj_dir(G_dcf, r, dcf_make_index(d, 0));
    if (rc == 1) {
        dcf_root_group *g = group(r);
        if (g && !dcf_dir_bm_test(g->dir_sequence, d)) {
            // Made on the card by someone else: known from now on.
            dcf_dir_bm_set(g->dir_sequence, d);
            memcpy(g->dir_postfix[d - DCF_MIN_DIR], r->dir_postfix, DCF_POSTFIX_LEN);
            // A value apart from 0 matters: callers treat only 0 as a new, empty directory, so the
            // files of this one are read from the card.
            return 2;
        }
    }
    return rc;
}

// New objects go only into directories that carry the root's own postfix, unless the bit of this
// root type is set in postfix_free_create_mask. d must be at least DCF_MIN_DIR, where the postfix
// array starts.
bool postfix_ok(dcfr *r, int d)
{
    dcf_root_group *g = group(r);
    if (!g || ((cfg()->postfix_free_create_mask >> r->root_type) & 1))
        return true;
    return ieq(g->dir_postfix[d - DCF_MIN_DIR], r->dir_postfix);
}

// Whether a number is held by any root of the group's current tables.
bool held(dcfr *r, int32_t idx)
{
    dcf_ctx *c = ctx_of(r);
    // A table that stands on another directory is ignored, so false is meaningful only after
    // switch_dir has brought the tables to the number's directory.
    for (dcfr *x : c->root)
        if (x && x->root_gidx == r->root_gidx && x->dcft_dir->dnum == dcf_index_dnum(idx) &&
            check_file_free_index(x->dcft_dir, idx) == 1)
            return true;
    return false;
}

// Scratch lists of the sweeps; commands are serialised on the engine mutex, so one set does.
file_list g_list_a, g_list_b;

char g_to[max_files][DCF_ROOT_PATH_LEN];

// Whether any file of the number exists on the card (tables can be stale).
bool on_card(dcfr *r, int32_t idx)
{
    file_list &l = g_list_b;
    char dir[DCF_ROOT_PATH_LEN];
    return list_number(r, idx, l, dir) == 0 && l.n > 0;
}

// The table of taken numbers a new object's number is searched in: the share-last table when the
// roots are numbered together, else the root's current directory table.
dcft *free_table(dcf_ctx *c, dcfr *r, int d)
{
    if (!dcf_share_last_on(c) || dcf_share_last_sync(c, d) != 0)
        return r->dcft_dir;
    return c->share_last;
}

// A number found in use on the card stays taken in the current table.
void mark_taken(dcfr *r, int32_t idx)
{
    set_file_index(r->dcft_dir, idx);
}

}  // namespace dcf_object_int

extern "C" {

// Finds the next directory with room after *dnum, makes it if needed and switches the tables to
// it. *dnum changes only on success, when the last file index of the new directory is returned. -2
// means that no directory is left and sets DCF_ST_NO_DIR; -1 is another failure.
int32_t dcf_get_next_dir(dcf_ctx *c, dcfr *r, int *dnum)
{
    const dmf_dcf_config *k = cfg();
    dcf_root_group *g = group(r);
    if (!c || !r || !g || !dnum)
        return -1;
    const int start = *dnum < k->min_dir_num ? k->min_dir_num : *dnum + 1;
    bool wrapped = false;
    for (int d = start;; d++) {
        if (d > k->max_dir_num) {
            if (!flag(DCF_CFG_DIR_WRAP) || wrapped) {
                G_dcf->status |= DCF_ST_NO_DIR;
                return -2;
            }
            wrapped = true;
            d = k->min_dir_num;
        }
        // After the wrap the search ends where it began. With directories 100 to 999 and *dnum =
        // 500 it tries 501 to 999, then 100 to 500, so the old directory itself gets a last
        // chance.
        if (wrapped && d >= start) {
            G_dcf->status |= DCF_ST_NO_DIR;
            return -2;
        }
        if ((k->dupli_forbid & 1) && dcf_dir_bm_test(g->dir_forbid, d))
            continue;
        // Reserved objects count as present, so a directory they would fill is passed over.
        if (dir_objects(r, d) + G_dcf->reserve_count >= k->max_file_num)
            continue;
        bool made = false;
        // Only a directory not yet known to the group is made here. A known one with a foreign
        // postfix is skipped instead, since files of this root may not go there.
        if (!dcf_dir_bm_test(g->dir_sequence, d)) {
            int rc = make_dir(r, d);
            if (rc < 0) {
                DCF_MSG("dmf_dcf_create_file:Could not create new dir");
                return -1;
            }
            made = rc == 0;
        } else if (!postfix_ok(r, d)) {
            continue;
        }
        if (switch_dir(r, d, made) != 0)
            return -1;
        *dnum = d;
        return get_last_file_index(r->dcft_dir);
    }
}

// Returns the next free index after ref for the drive in slot, or a negative value. On the way it
// may make directories and switch the group's tables, even when it fails in the end. choose_index
// calls it with the root locked.
int32_t get_a_free_file_index(int type, int slot, int32_t ref)
{
    dcf_ctx *c = (G_dcf && slot >= 0 && slot < DCF_DRIVES) ? &G_dcf->ctbl[slot] : nullptr;
    if (!c || c->slot < 0) {
        DCF_MSG("get_a_free_file_index: Empty active context");
        return -1;
    }
    // When the drive has an all-types root its tables decide, as numbers are then shared by every
    // kind of object.
    dcfr *r = c->root[DCF_RTYPE_ALL] ? c->root[DCF_RTYPE_ALL] : (type >= 0 && type < 3 ? c->root[type] : nullptr);
    if (!r) {
        DCF_MSG("get_a_free_file_index: Invalid active dcf root");
        return -1;
    }
    const dmf_dcf_config *k = cfg();
    int d = dcf_index_dnum(ref);
    int32_t cand = ref;
    if (d < k->min_dir_num || d > k->max_dir_num) {
        int32_t i = dcf_get_next_dir(c, r, &d);
        if (i < 0)
            return i;
        // File number 0 stands just before the first file, so a search past it starts at 1.
        cand = dcf_make_index(d, 0);
    } else {
        int rc = make_dir(r, d);
        if (rc < 0) {
            int32_t i = dcf_get_next_dir(c, r, &d);
            if (i < 0)
                return i;
            cand = dcf_make_index(d, 0);
        } else if (switch_dir(r, d, rc == 0) != 0) {
            return -1;
        }
    }
    // The object about to be made is part of the reservation, so one is added to make up for it.
    // With a limit of 999 and one reserved, 998 objects still leave room (999 < 1000), and 999 do
    // not.
    const int limit = k->max_file_num + (G_dcf->reserve_count ? 1 : 0);
    if (G_dcf->reserve_count + dir_objects(r, d) >= limit || !postfix_ok(r, d)) {
        // An empty directory that cannot be used because of its postfix is removed when so
        // configured, before the search moves on.
        if (!postfix_ok(r, d) && flag(DCF_CFG_RM_EMPTY_DIR) && dir_objects(r, d) == 0) {
            char dir[DCF_ROOT_PATH_LEN];
            char pat[DCF_ROOT_PATH_LEN];
            if (dcfu_get_search_pattern(r, dcf_make_index(d, 1), pat, dir) == 0)
                dcf_del_dir(r->root_type, dir);
        }
        const int keep_f = dcf_index_fnum(ref);
        int32_t i = dcf_get_next_dir(c, r, &d);
        if (i < 0)
            return i;
        cand = dcf_make_index(d, 0);
        // Keeps the picture number across the change of directory. If ref was file 57, the
        // candidate becomes 56, so the search past it can land on 57 again.
        if (type == DCF_RTYPE_IMAGE && G_dcf->reserve_count && flag(DCF_CFG_KEEP_FNUM) && keep_f > 0)
            cand = dcf_make_index(d, keep_f - 1);
    }
    const int fmax = (int)pow10[r->file_num_len] - 1;
    // Each turn uses up a number or moves to another directory; the bound ends the search if the
    // tables and the card keep disagreeing.
    for (int guard = 0; guard < 2 * DCF_DIR_SLOTS + 4; guard++) {
        int32_t next;
        if (flag(DCF_CFG_SEQUENTIAL))
            next = dcf_index_fnum(cand) + 1 <= fmax ? cand + 1 : -1;
        else
            next = get_next_free_index(free_table(c, r, d), cand);
        if (next > 0 && dcf_index_fnum(next) <= fmax) {
            // Without an all-types root each table knows only its own kind, so a number taken by
            // another root of the group has to be skipped here.
            if (!c->root[DCF_RTYPE_ALL] && held(r, next)) {
                cand = next;
                continue;
            }
            if (on_card(r, next)) {
                // The tables missed a file: its number stays taken and the search goes on.
                DCF_MSG("get_a_free_file_index: 0x%x exists on the card", (unsigned)next);
                mark_taken(r, next);
                cand = next;
                continue;
            }
            return next;
        }
        // With reuse_fid 2 the gaps below the candidate are filled before a new directory is
        // opened. A gap that turns out to be in use is marked taken, so the next turn finds
        // another one.
        if (k->reuse_fid == 2) {
            int32_t f = get_first_free_index(free_table(c, r, d));
            if (f <= 0)
                return -1;
            if (on_card(r, f) || (!c->root[DCF_RTYPE_ALL] && held(r, f))) {
                mark_taken(r, f);
                continue;
            }
            return f;
        }
        // Numbers of this directory are used up: the next directory (past the last one the
        // search reports -2, or wraps when configured).
        int32_t i = dcf_get_next_dir(c, r, &d);
        if (i < 0)
            return i;
        cand = dcf_make_index(d, 0);
    }
    return -1;
}

// Steps shared by creation and pre-creation: the index of the next main object.
static int32_t choose_index(int type, dcf_ctx *c, dcfr *r, const char *who)
{
    const dmf_dcf_config *k = cfg();
    // An index set aside by dmf_dcf_pre_create_file is handed out once. Clearing it makes the
    // following creation search again.
    if (G_dcf->precreate_index) {
        int32_t i = G_dcf->precreate_index;
        G_dcf->precreate_index = 0;
        return i;
    }
    dcf_root_group *g = group(r);
    int32_t ref = r->last_index;
    if (dcf_share_last_on(c) && c->share_last->max_index > 0)
        ref = c->share_last->max_index;
    // An index outside the root's bounds is dropped, except one with file number 0: that means
    // "start of this directory" and is a valid place to search from.
    if (dcfu_check_index_bound(r, ref) != 0 && dcf_index_fnum(ref) != 0) {
        ref = 0;
    }
    if (!ref || dcf_index_dnum(ref) < k->min_dir_num) {
        bool full = false;
        // The group counts as full when a root's max_index has not risen above its last_max_index.
        // reuse_fid 0 then refuses the creation, and 1 starts again from the lowest directory.
        for (dcfr *x : c->root)
            if (x && x->root_gidx == r->root_gidx && x->last_max_index && x->max_index <= x->last_max_index)
                full = true;
        if (full && k->reuse_fid == 0)
            return -1;
        int d = k->min_dir_num;
        if (!(full && k->reuse_fid == 1) && flag(0x2000u) && g) {
            int last = get_last_dir_num(g);
            if (last >= k->min_dir_num)
                d = last;
        }
        bool wrapped = false;
        // Walks up from the chosen directory to one with room and wraps once. A directory that
        // already exists is accepted as well, since make_dir then returns a positive value.
        for (;;) {
            if (d > k->max_dir_num) {
                if (wrapped)
                    return -1;
                wrapped = true;
                d = k->min_dir_num;
            }
            if (dir_objects(r, d) < k->max_file_num) {
                int rc = make_dir(r, d);
                if (rc >= 0)
                    break;
                DCF_MSG("%s:Could not create new dir", who);
                return -1;
            }
            d++;
        }
        ref = dcf_make_index(d, 0);
    }
    const int d = dcf_index_dnum(ref);
    // The search reads the current tables, so they must stand on the directory of ref before the
    // root is locked.
    if (r->dcft_dir->dnum != d) {
        int rc = make_dir(r, d);
        if (rc < 0) {
            DCF_MSG("%s(%d):Could not create new dir", who, __LINE__);
            return -1;
        }
        if (switch_dir(r, d, rc == 0) != 0)
            return -1;
    }
    lock(r);
    int32_t idx = get_a_free_file_index(type, c->slot, ref);
    unlock(r);
    return idx;
}

// Enters the object with size 0 and makes it the current one. The part count starts at 1 for the
// main file, so the first split part gets number 1 and raises the count to 2.
static void enter_created(dcfr *r, int32_t idx)
{
    lock(r);
    add_dcf_ele(r, idx, 0, 0, DCF_TM_DIR_ROOT);
    r->last_index = r->pbc_index = idx;
    r->pbc_pcount = 1;
    r->pbc_fsize = 0;
    r->pbc_cor_flags = 0;
    r->pbc_fmode = 0;
    r->pbc_ctrl_flags |= 1;
    unlock(r);
}

// Runs only after a name has been built, so a failed creation leaves no entry. The object goes
// into its own root and the all-types root, while last_index moves for the whole group to keep the
// next search behind it.
static int finish_create(int type, dcf_ctx *c, dcfr *r, dcfr *all, int32_t idx)
{
    enter_created(r, idx);
    if (all)
        enter_created(all, idx);
    add_to_pending_queue(&r->pending, (uint32_t)idx);
    for (dcfr *x : c->root)
        if (x && x->root_gidx == r->root_gidx)
            x->last_index = idx;
    dcf_root_group *g = group(r);
    // Split parts and small files take their number from this index, so they belong to the latest
    // clip even if a picture was made in between.
    if (type == DCF_RTYPE_VIDEO && g)
        g->last_video_index = idx;
    // The new object uses up one reservation; get_a_free_file_index counted it as such.
    if (G_dcf->reserve_count)
        G_dcf->reserve_count--;
    c->flags |= 1u << (type + 1);
    dcf_share_last_created(c, idx);
    return 0;
}

// Cyclic numbering: the next number of the directory, wrapping to 1, its old files removed.
static int32_t cyclic_index(int type, dcf_ctx *c, dcfr *r)
{
    const dmf_dcf_config *k = cfg();
    dcf_root_group *g = group(r);
    int d;
    int32_t li = r->last_index;
    // Goes on from the last object if its directory is in range, otherwise from the start of the
    // group's last directory, or of the lowest one allowed.
    if (dcf_index_dnum(li) >= k->min_dir_num && dcf_index_dnum(li) <= k->max_dir_num) {
        d = dcf_index_dnum(li);
    } else {
        d = g ? get_last_dir_num(g) : -1;
        if (d < k->min_dir_num)
            d = k->min_dir_num;
        li = dcf_make_index(d, 0);
    }
    int rc = make_dir(r, d);
    if (rc < 0 || switch_dir(r, d, rc == 0) != 0)
        return -1;
    int f = dcf_index_fnum(li) + 1;
    bool wrapped = false;
    for (;;) {
        if (f > k->max_file_num) {
            // Reaching the limit a second time means that the numbers were tried without finding
            // one that could be freed, so the creation fails instead of looping.
            if (wrapped)
                return -1;
            wrapped = true;
            f = 1;
        }
        const int32_t idx = dcf_make_index(d, f);
        file_list &l = g_list_a;
        char dir[DCF_ROOT_PATH_LEN];
        if (list_number(r, idx, l, dir) != 0)
            return -1;
        bool locked = false;
        // A single read-only file protects every file of its number, companions included.
        for (int i = 0; i < l.n; i++)
            locked = locked || (l.attr[i] & FF_ATTR_RDONLY);
        if (locked) {
            f++;   // a locked clip is never recycled
            continue;
        }
        bool failed = false;
        // A number can have several files of one root, such as a clip and its companion. These
        // flags make the date and table updates happen once per root and not once per file.
        bool dropped[DCF_ROOT_TYPES] = {}, forgot[DCF_ROOT_TYPES] = {};
        for (int i = 0; i < l.n; i++) {
            char path[DCF_ROOT_PATH_LEN];
            fmt(path, sizeof path, "%s%s", dir, l.name[i]);
            const int cls = dcfu_get_ext_class(l.name[i], 1);
            const int ft = cls ? dcfu_ftype2rtype(cls) : -1;
            if (ft >= 0 && !forgot[ft] && c->root[ft] && held(c->root[ft], idx)) {
                forgot[ft] = true;
                dcf_date_forget(ft, idx, path);   // while the file still gives its day
            }
            if (ff_remove(path) != 0) {
                failed = true;
                continue;
            }
            // The table entry goes only after a file has really been removed, so a failed removal
            // does not hide a file that is still on the card.
            if (ft >= 0 && c->root[ft] && !dropped[ft] && held(c->root[ft], idx)) {
                dropped[ft] = true;
                dcf_del_file_at_real_root(ft, idx, path, l.size[i]);
            }
        }
        // If a file could not be removed the number is still occupied, and the next one is tried.
        if (failed) {
            f++;
            continue;
        }
        (void)type;
        return idx;
    }
}

// The small companion of the group's last clip (or of its last split part). A file already
// holding the name is kept under the first free numbered name.
static int small_file(dcfr *r, int ctype, const char *dext, char *name)
{
    const dmf_dcf_config *k = cfg();
    dcf_root_group *g = group(r);
    if (r->root_type != DCF_RTYPE_VIDEO || !k->split_digitals || !g || g->last_video_index <= DCF_INDEX_NONE)
        return -1;
    const int32_t base = g->last_video_index;
    char main[name_size];
    if (dcfu_get_filename(r, base, dext, main, sizeof main, nullptr) != 0)
        return -1;
    int limit = 100;
    if (ctype == DMF_CREATE_SMALL_SPLIT_FILE) {
        // The count is one ahead of the last part made: after part 1 it stands at 2. Before the
        // first split part, or when the clip is no longer the current object, the result is 0 and
        // the request is refused.
        const int part = r->pbc_index == base ? r->pbc_pcount - 1 : 0;
        if (part < 1 || dmf_dcf_get_split_file(r, part, main) != 0) {
            DCF_MSG("dmf_dcf_create_file: Can't transform ancilla split file");
            return -1;
        }
        // The rename below tries as many numbers as the split digits can write, for example 100
        // with two digits.
        limit = (int)pow10[k->split_digitals];
    }
    if (dcfu_get_ancilla_name(main, name, name_size) != 0) {
        DCF_MSG(ctype == DMF_CREATE_SMALL_FILE ? "dmf_dcf_create_file: Can't transform ancilla file"
                                                : "dmf_dcf_create_file: Can't transform ancilla split file");
        name[0] = 0;
        return -1;
    }
    if (!flag(DCF_CFG_SEQUENTIAL) && dcfu_file_exist(name) == 1) {
        log_printf_module(4, 0, COLOR_NONE, ctype == DMF_CREATE_SMALL_FILE ? "DMF_CREATE_SMALL_FILE with rename flow"
                                                                          : "DMF_CREATE_SMALL_SPLIT_FILE with rename flow");
        const char *dot = strrchr(name, '.');
        const int stem = (int)(dot - name);
        bool moved = false;
        // The number goes between stem and extension: "ABCD0001_thm.MP4" is moved to
        // "ABCD0001_thm0.MP4", then "_thm1" and so on. A rename that fails simply leads to the
        // next number.
        for (int n = 0; n < limit && !moved; n++) {
            char alt[name_size];
            if (fmt(alt, sizeof alt, "%.*s%d%s", stem, name, n, dot) >= (int)sizeof alt)
                break;
            if (dcfu_file_exist(alt) == 0)
                moved = ff_rename(name, alt) == 0;
        }
        // The name is emptied so the caller cannot open, and so overwrite, the file that still
        // holds it.
        if (!moved) {
            name[0] = 0;
            return -1;
        }
    }
    r->pbc_ctrl_flags |= 1;
    return 0;
}

// A main file whose extension is of another root's kind would stand in this root's tables while
// every search of the card (the next mount, the index database's directories) files it under
// the other root: the tables would no longer be the card's.
static bool of_root_kind(const char *caller, int type, const char *dext)
{
    // dcfu_get_ftype needs a name in front of the dot, so a one-letter stem is added. An extension
    // it does not know is let through, as no other root claims it.
    char probe[12];
    fmt(probe, sizeof probe, "x%s", dext);
    const int kind = dcfu_get_ftype(probe);
    if (kind < 0 || kind == type)
        return true;
    DCF_MSG("%s: %s is not a file of root type %d", caller, dext, type);
    return false;
}

// Split parts and small files only derive a name from the group's last clip. A main file gets a
// new index, then its name, then its table entries, in that order. name is emptied early, so it
// stays empty on most failures. Returns 0, or a negative value such as the -2 for no directory
// left.
int dmf_dcf_create_file(int type, int ctype, const char *ext, char *name, int option, uint32_t keep)
{
    (void)option;
    if (!G_dcf)
        return -1;
    // Cleared first, so that the bits found after the call come from this creation.
    G_dcf->status &= ~(DCF_ST_NO_DIR | DCF_ST_NO_FILE);
    if (!name)
        return -1;
    name[0] = 0;
    dcf_ctx *c = act_ctx();
    if (!c || type < 0 || type >= DCF_RTYPE_ALL || !ext)
        return -1;
    dcfr *r = c->root[type];
    if (!r) {
        DCF_MSG("dmf_dcf_create_file %d: Invalid dcf root", __LINE__);
        return -1;
    }
    dcfr *all = c->root[DCF_RTYPE_ALL];
    char dext[8];
    // Five characters plus the dot and the terminator make seven bytes, which fit in dext.
    if (strlen(ext) > 5)
        return -1;
    fmt(dext, sizeof dext, ".%s", ext);
    if (ctype == DMF_CREATE_SPLIT_FILE) {
        const dmf_dcf_config *k = cfg();
        dcf_root_group *g = group(r);
        if (type != DCF_RTYPE_VIDEO || !k->split_digitals || !g || g->last_video_index <= DCF_INDEX_NONE)
            return -1;
        const int32_t base = g->last_video_index;
        int part = r->pbc_index == base ? r->pbc_pcount : 1;
        // The part number must fit its digits: part 100 cannot be written in two.
        if (part >= (int)pow10[k->split_digitals])
            return -1;
        char main[name_size];
        if (dcfu_get_filename(r, base, "", main, sizeof main, nullptr) != 0)
            return -1;
        // Split parts keep the object's number and replace the prefix's last characters.
        const size_t len = strlen(main);
        // The name was built without an extension, so its end is the end of the number. For
        // "ABCD0012" with four number digits and two split digits this points at "CD", and part 1
        // becomes "AB010012".
        char *digits = main + len - r->file_num_len - k->split_digitals;
        char buf[4];
        fmt(buf, sizeof buf, "%0*d", (int)k->split_digitals, part);
        memcpy(digits, buf, k->split_digitals);
        if (fmt(name, name_size, "%s%s", main, dext) >= name_size) {
            name[0] = 0;
            return -1;
        }
        if (r->pbc_index == base)
            r->pbc_pcount++;
        r->pbc_ctrl_flags |= 1;
        return 0;
    }
    if (ctype == DMF_CREATE_SMALL_FILE || ctype == DMF_CREATE_SMALL_SPLIT_FILE)
        return small_file(r, ctype, dext, name);
    if (ctype != DMF_CREATE_MAIN_FILE) {
        DCF_MSG("Error create file type");
        return -1;
    }
    if (!of_root_kind("dmf_dcf_create_file", type, dext))
        return -1;
    if (flag(0x20000u) && dcfu_mkdir_recursive(r->root_path) != 0) {
        DCF_MSG("dmf_dcf_cretae_file %d: make path fail", __LINE__);
        return -1;
    }
    // Normally the open objects are closed and settled first, so the tables are up to date when
    // the number is chosen. With DCF_KEEP_OPEN they stay open, and the queue is settled only when
    // it has no room for the new entry.
    if (keep != DCF_KEEP_OPEN) {
        dmf_dcf_close_object(type, nullptr);
        update_pending_dcf_ele(r, all);
    } else if (pending_queue_is_full(&r->pending)) {
        update_pending_dcf_ele(r, all);
        if (pending_queue_is_full(&r->pending)) {
            DCF_MSG15("dmf_dcf_create_file: queue is full");
            return -1;
        }
    }
    // Cyclic numbering does not look at a pre-created index; choose_index does.
    int32_t idx = cfg()->reuse_fid == 3 ? cyclic_index(type, c, r)
                                        : choose_index(type, c, r, "dmf_dcf_create_file");
    if (idx < 0)
        return idx;
    if (dcfu_get_filename(r, idx, dext, name, name_size, nullptr) != 0)
        return -1;
    return finish_create(type, c, r, all, idx);
}

// Chooses an index and gives its name without entering an object in the tables. The index is kept
// for the next creation, though its directory may already have been made on the card.
int dmf_dcf_pre_create_file(int type, int ctype, const char *ext, char *name, int option)
{
    (void)option;
    if (!G_dcf || !name || !ext)
        return -1;
    name[0] = 0;
    if (ctype != DMF_CREATE_MAIN_FILE) {
        DCF_MSG("!!! dmf_dcf_pre_create_file supports DMF_CREATE_MAIN_FILE only !!!");
        return -1;
    }
    dcf_ctx *c = act_ctx();
    if (!c || type < 0 || type >= DCF_RTYPE_ALL || !c->root[type])
        return -1;
    dcfr *r = c->root[type];
    char dext[8];
    if (strlen(ext) > 5)
        return -1;
    fmt(dext, sizeof dext, ".%s", ext);
    if (!of_root_kind("dmf_dcf_pre_create_file", type, dext))
        return -1;
    update_pending_dcf_ele(r, c->root[DCF_RTYPE_ALL]);
    // An index kept from an earlier call must go first, or choose_index would hand that one back
    // instead of searching.
    G_dcf->precreate_index = 0;
    int32_t idx = choose_index(type, c, r, "dmf_dcf_pre_create_file");
    if (idx < 0)
        return -1;
    if (dcfu_get_filename(r, idx, dext, name, name_size, nullptr) != 0)
        return -1;
    G_dcf->precreate_index = idx;
    return 0;
}

// Closing only marks entries of the pending queue as ready. The tables follow when
// update_pending_dcf_ele runs, from a creation or from dmf_dcf_sync_info. A null path names no
// single object, and the creation command uses it to close what is open.
int dmf_dcf_close_object(int type, const char *path)
{
    dcf_ctx *c = act_ctx();
    if (!c) {
        DCF_MSG15("dmf_dcf_close_object: Invalid active drive");
        return -1;
    }
    dcfr *r = (type >= 0 && type < DCF_ROOT_TYPES) ? c->root[type] : nullptr;
    if (!r) {
        DCF_MSG15("dmf_dcf_close_object: Invalid dcf root");
        return -1;
    }
    if (!path)
        return set_ready_to_pending_queue(&r->pending, 0, 1) < 0 ? -1 : 0;
    int32_t idx = dcfu_fn_to_index_chk(r, path);
    if (idx <= 0) {
        DCF_MSG15("dmf_dcf_close_object: invalid filename.");
        return -1;
    }
    return set_ready_to_pending_queue(&r->pending, (uint32_t)idx, 0) < 0 ? -1 : 0;
}

// Brings the tables up to date with the queue. With close equal to 1 the open objects are marked
// ready first, so they are included.
int dmf_dcf_sync_info(int type, int close)
{
    if (type < 0 || type > 2) {
        DCF_MSG("dmf_dcf_sync_info: Invalid root_type(%d)", type);
        return -1;
    }
    dcf_ctx *c = act_ctx();
    if (!c || !c->root[type])
        return -1;
    if (close == 1)
        dmf_dcf_close_object(type, nullptr);
    return update_pending_dcf_ele(c->root[type], c->root[DCF_RTYPE_ALL]);
}

// Refreshes an object after its file has changed, in each table window that shows its directory.
// Returns the object's id if it was entered in its own root, 0 if no window of that root took it,
// and -1 for a bad path or root.
int dcf_update_object(int type, const char *path)
{
    dcf_ctx *c = act_ctx();
    if (!c || !path)
        return -1;
    int ft = type;
    if (type == DCF_RTYPE_ALL) {
        int cls = dcfu_get_ext_class(path, 0);
        ft = cls ? dcfu_ftype2rtype(cls) : -1;
    }
    dcfr *r = (ft >= 0 && ft < 3) ? c->root[ft] : nullptr;
    if (!r)
        return -1;
    ele_info e;
    if (check_dcf_ele_by_fn(r, path, &e) != 0)
        return -1;
    int32_t idx = dcfu_fn_to_index_chk(r, path);
    if (idx <= 0 || dcfu_check_index_bound(r, idx) != 0)
        return -1;
    const int d = dcf_index_dnum(idx);
    int rv = 0;
    dcfr *const pair[2] = {r, c->root[DCF_RTYPE_ALL]};
    for (dcfr *x : pair) {
        if (!x)
            continue;
        // The first window on the directory wins, the creation tables before the playback ones. A
        // root with no window on it is left alone, as it has no entry to correct.
        int mode = x->dcft_dir->dnum == d ? DCF_TM_DIR_ROOT
                   : x->dcft_pbc && x->dcft_pbc->dnum == d ? DCF_TM_PBC_ROOT
                   : x->dcft_pbn && x->dcft_pbn->dnum == d ? DCF_TM_PBN_ROOT
                   : x->dcft_pbp && x->dcft_pbp->dnum == d ? DCF_TM_PBP_ROOT : 0;
        if (!mode)
            continue;
        lock(x);
        if (add_dcf_ele(x, idx, e.readonly ? DCF_MODE_RO : 0, e.size, mode) == 0) {
            dcf_itm_object_entered(x, idx, &e, 0);
            // The id carries the root's id from bit 27 up and the index's lower 27 bits below it,
            // the same layout dcf_get_last_object_id returns.
            if (x == r)
                rv = (int)(((uint32_t)r->id << 27) | ((uint32_t)idx & 0x7ffffffu));
        }
        unlock(x);
    }
    return rv;
}

int dcf_set_last_index(int type, int32_t idx)
{
    wait_idle();
    dcf_ctx *c = act_ctx();
    if (!c || type < 0 || type >= DCF_ROOT_TYPES)
        return -1;
    dcfr *r = c->root[DCF_RTYPE_ALL] ? c->root[DCF_RTYPE_ALL] : c->root[type];
    if (!r)
        return -1;
    // Resets the whole group, so the next creation chooses its starting directory afresh.
    if (idx == DCF_INDEX_NONE) {
        for (dcfr *x : c->root)
            if (x && x->root_gidx == r->root_gidx)
                x->last_index = DCF_INDEX_NONE;
        return 0;
    }
    if (dcfu_check_index_bound(r, idx) != 0 && dcf_index_fnum(idx) != 0)
        return -1;
    if (cfg()->reuse_fid != 3 && !flag(0x400u)) {
        if (flag(DCF_CFG_FNUM0)) {
            // File numbers may not go back in this mode: with the last object at directory 100,
            // file 57, a request for directory 101, file 3 becomes directory 101, file 57.
            if (dcf_index_fnum(idx) < dcf_index_fnum(r->last_index))
                idx = dcf_make_index(dcf_index_dnum(idx), dcf_index_fnum(r->last_index));
        } else if (idx != r->last_index && idx < r->last_index && r->last_max_index < r->max_index) {
            return -1;
        }
    }
    if (cfg()->reuse_fid == 3 || !flag(0x400u)) {
        const int d = dcf_index_dnum(idx);
        dcf_root_group *g = group(r);
        // The directory is not on record yet, so there is nothing to read; the tables are emptied
        // and given its number.
        if (g && !dcf_dir_bm_test(g->dir_sequence, d)) {
            for (dcfr *x : c->root)
                if (x && x->root_gidx == r->root_gidx) {
                    dcfu_reset_dir_info(x->dcft_dir);
                    x->dcft_dir->dnum = d;
                }
        } else if (switch_dir(r, d, false) != 0) {
            return -1;
        }
    }
    // Done last, so a failed change of directory leaves the old last index in place for every
    // root.
    for (dcfr *x : c->root)
        if (x && x->root_gidx == r->root_gidx)
            x->last_index = idx;
    dcf_share_last_follow(c, idx);
    return 0;
}

int dcf_get_last_object_id(int type)
{
    dcf_ctx *c = act_ctx();
    dcfr *r = (c && type >= 0 && type < DCF_ROOT_TYPES) ? c->root[type] : nullptr;
    if (!r || r->last_index <= DCF_INDEX_NONE)
        return -1;
    return (int)(((uint32_t)r->id << 27) | ((uint32_t)(r->last_index - DCF_INDEX_BASE)));
}

}  // extern "C"
