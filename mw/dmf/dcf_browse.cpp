// Browsing the recorded objects of a root: first, last, next, previous and current object, an
// object by position and the position of an object, counts and sizes, and the read-only state
// of objects. Every call works on the root's current object and its three-directory window.

#include <string.h>

#include "core/heap.h"
#include "dcf_engine_int.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_ext.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"

using namespace dcf;

namespace {

// Capacity assumed for the caller's buffer where a path is formatted without a length argument, as
// in dir_result and dcf_get_cur_file_ext; callers must supply at least this much.
constexpr int name_size = 128;

// Looks up the active context's root and logs under the caller's name, keeping "no context" apart
// from "no such root". The range test comes before the array access, so an out-of-range type
// yields null instead of an index outside c->root. active_root does the same lookup silently.
dcfr *root_for(int type, const char *who, const char *no_slot, const char *no_root)
{
    dcf_ctx *c = dcfu_get_active_ctx();
    if (!c) {
        DCF_MSG("%s: %s", who, no_slot);
        return nullptr;
    }
    dcfr *r = (type >= 0 && type < DCF_ROOT_TYPES) ? c->root[type] : nullptr;
    if (!r)
        DCF_MSG("%s: %s", who, no_root);
    return r;
}

// Caches an object's details in the root's pbc_ fields.
void take_ele(dcfr *r, const ele_info &e)
{
    r->pbc_pcount = e.fcount;
    r->pbc_fsize = (uint32_t)e.size;
    // One bit per kind of companion: 1 for thm, 2 for ifo, 4 for the lowest bit of ancilla. An
    // object with a thm and that ancilla bit but no ifo gives 1 + 4 = 5.
    r->pbc_cor_flags = (uint8_t)((e.thm ? 1 : 0) | (e.ifo ? 2 : 0) | ((e.ancilla & 1) ? 4 : 0));
    r->pbc_fmode = (uint16_t)e.readonly;
}

// The root of a merged (type-3) object's own type, found from its file name.
dcfr *real_root(const char *name)
{
    const int t = dcfu_get_ftype(name);
    dcf_ctx *c = dcfu_get_active_ctx();
    // Types 0 to 2 have a root of their own. A negative result or a higher type cannot name one,
    // so it is refused before c->root is indexed.
    if (t < 0 || t > 2) {
        DCF_MSG("dmf_dcf_get_cur_file: get file rype error (%d)", t);
        return nullptr;
    }
    if (!c || !c->root[t]) {
        DCF_MSG("dmf_dcf_get_cur_file: Invalid file dcf root");
        return nullptr;
    }
    return c->root[t];
}

// Copies the current object's information into the root and, for a merged request, into the
// root of the object's own type; the name buffer receives the path.
int finish(dcfr *r, int32_t index, const ele_info &e, const char *path, char *name)
{
    take_ele(r, e);
    if (r->root_type == DCF_RTYPE_ALL) {
        dcfr *own = real_root(path);
        if (!own)
            return -1;
        take_ele(own, e);
        // The object's own root may cover a narrower range than the merged one, so its current
        // index moves only if the index lies within its bounds.
        if (dcfu_check_index_bound(own, index) == 0)
            own->pbc_index = index;
    }
    strcpy(name, path);
    return e.fcount;
}

// Makes index current and reads its information and name.
int enter(dcfr *r, int32_t index, char *name)
{
    if (set_dcf_cur_ele(r, index) < 0)
        return -1;
    ele_info e;
    char path[DCF_ROOT_PATH_LEN];
    if (get_ele_info(r, &e, index, path) != 0)
        return -1;
    return finish(r, index, e, path, name);
}

using mover = int32_t (*)(dcfr *, ele_info *, char *);

// Shared body of next and previous. The mover picks the neighbour, and end_is_first names the end
// at which that direction must stop: the first index for previous, last_max_index for next.
// Returns the file count of the object reached, or -1 with an empty name.
int step(int type, char *name, const char *who, int end_is_first, mover move)
{
    if (!name)
        return -1;
    name[0] = 0;
    // Waiting comes before the root is looked up and locked, so the lookup sees the state left
    // once the engine is idle.
    wait_idle();
    dcfr *r = root_for(type, who, "Invalid active slot", "Invalid dcf root");
    if (!r)
        return -1;
    lock(r);
    int rv = -1;
    // Browsing stops at either end of the list: the caller decides whether to go round.
    const int32_t end = end_is_first ? r->first_index : r->last_max_index;
    // Three cases give -1 without calling the mover: an empty root, no current object, and a
    // current object that is already at the end.
    if (r->root_fcount > 0 && r->pbc_index > DCF_INDEX_NONE && r->pbc_index != end) {
        ele_info e;
        char path[DCF_ROOT_PATH_LEN];
        const int32_t idx = move(r, &e, path);
        if (idx > 0)
            rv = finish(r, idx, e, path, name);
    }
    unlock(r);
    if (rv < 0)
        name[0] = 0;
    return rv;
}

// Shared body of first and last. It does not depend on a current object, so it can start a walk
// that step then continues. An empty root gives -1 and an empty name.
int end_file(int type, char *name, bool last, const char *who)
{
    if (!name)
        return -1;
    name[0] = 0;
    wait_idle();
    dcfr *r = root_for(type, who, "Invalid active slot", "Invalid dcf root");
    if (!r)
        return -1;
    lock(r);
    int rv = -1;
    if (r->root_fcount > 0)
        rv = enter(r, last ? r->last_max_index : r->first_index, name);
    unlock(r);
    if (rv < 0)
        name[0] = 0;
    return rv;
}

// Thumbnails, information files, small (ancillary) streams and split parts are no objects of
// their own. An underscore alone says nothing: date-prefixed names ("01010000_0001.MOV") carry one.
bool companion_or_small(const dcfr *r, const char *path)
{
    // The name tests look at the file name alone, so everything up to the last backslash is
    // dropped; a path without one is taken as a bare name.
    const char *base = strrchr(path, '\\');
    base = base ? base + 1 : path;
    return dcfu_is_thm(base) || dcfu_is_ifo(base) || dcfu_is_ancilla(base) || !dcfu_is_main_file(r, base);
}

// Object information of a path, refusing names that are not main objects.
int obj_info(dcfr *r, const char *path, ele_info *e, int32_t *index)
{
    if (!path || companion_or_small(r, path))
        return -1;
    const int32_t idx = dcfu_fn_to_index_chk(r, path);
    if (idx <= 0 || dcfu_check_index_bound(r, idx) != 0)
        return -1;
    if (get_ele_info(r, e, idx, nullptr) != 0)
        return -1;
    if (index)
        *index = idx;
    return 0;
}

// Prefers the long name and falls back to the short one when the search entry has no long name.
const char *entry_name(const ff_find &f) { return f.long_name.s[0] ? f.long_name.s : f.short_name.s; }

// Changes the read-only attribute of every file of the object's number in its directory.
// Files of another media type change only when asked for (flag bit 15).
int chmod_object(dcfr *r, int32_t index, uint32_t flag, int *own_changed)
{
    char pat[DCF_ROOT_PATH_LEN], dir[DCF_ROOT_PATH_LEN];
    if (dcfu_get_search_pattern(r, index, pat, dir) != 0)
        return -1;
    void *raw = nullptr, *mem = nullptr;
    // mem is the aligned address to work with, raw the one to hand back on release. From here on
    // the loop is left with break, not return, so that the release below is reached.
    if (get_mpl_align_buf(&mem, &raw, sizeof(ff_find), 32, MPL_ID_NCACHED) != 0 || !mem) {
        DCF_MSG("Cannot get FF_DTA buffer!!");
        return -1;
    }
    ff_find *fd = static_cast<ff_find *>(mem);
    const bool set = (flag & 1) != 0;
    const int plen = (int)slen(r->file_prefix, DCF_PREFIX_LEN - 1);
    int rv = 0;
    for (int e = ff_fsfirst(pat, 0x21, fd); e == 0; e = ff_fsnext(fd)) {
        const char *nm = entry_name(*fd);
        const char *dot = strchr(nm, '.');
        // The pattern's "*" also matches longer numbers: only this object's files count.
        if (!dot || dot - nm < plen + r->file_num_len)
            continue;
        // A file already in the wanted state is skipped and does not raise own_changed. Repeating
        // a call therefore does not move the read-only totals a second time.
        if (((fd->attr & FF_ATTR_RDONLY) != 0) == set)
            continue;
        const int t = dcfu_get_ftype(nm);
        // For the merged root no file counts as another type, and neither does a file whose type
        // is unknown (negative).
        const bool other_type = t >= 0 && r->root_type != DCF_RTYPE_ALL && t != r->root_type;
        if (other_type && !(flag & DCF_CFG_RO_COMPANIONS))
            continue;
        if (ff_chmod_found(fd, set ? PF_CHMOD_SET : PF_CHMOD_CLEAR, FF_ATTR_RDONLY) != 0) {
            DCF_MSG("dmf_dcf_set_file_mode %d: fsexec fail", __LINE__);
            rv = -1;
            break;
        }
        // A file of unknown type may have been changed, but it does not stand for the object, so
        // it does not trigger accounting.
        if (!other_type && t >= 0)
            *own_changed = 1;
    }
    rel_mpl_align_buf(raw, MPL_ID_NCACHED);
    return rv;
}

}  // namespace

extern "C" {

int dmf_dcf_get_first_file(int type, char *name, int option)
{
    (void)option;
    return end_file(type, name, false, "dmf_dcf_get_first_file");
}

int dmf_dcf_get_last_file(int type, char *name, int option)
{
    (void)option;
    return end_file(type, name, true, "dmf_dcf_get_last_file");
}

int dmf_dcf_get_next_file(int type, char *name, int option)
{
    (void)option;
    return step(type, name, "dmf_dcf_get_next_file", 0, get_dcf_next_ele);
}

int dmf_dcf_get_prev_file(int type, char *name, int option)
{
    (void)option;
    return step(type, name, "dmf_dcf_get_prev_file", 1, get_dcf_prev_ele);
}

// Re-reads the current object without moving. An index of 0 or less from get_dcf_cur_ele means
// there is none, and the result is then -1 with an empty name.
int dmf_dcf_get_cur_file(int type, char *name, int option)
{
    (void)option;
    if (!name)
        return -1;
    name[0] = 0;
    wait_idle();
    dcfr *r = root_for(type, "dmf_dcf_get_cur_file", "Invalid active slot", "Invalid dcf root");
    if (!r)
        return -1;
    lock(r);
    int rv = -1;
    ele_info e;
    char path[DCF_ROOT_PATH_LEN];
    const int32_t idx = get_dcf_cur_ele(r, &e, path);
    if (idx <= 0)
        DCF_MSG("dmf_dcf_get_cur_file: get curr_file idx error");
    else
        rv = finish(r, idx, e, path, name);
    unlock(r);
    if (rv < 0)
        name[0] = 0;
    return rv;
}

// Makes the object named by path current and returns its file count. For the merged type the
// object's own root must follow as well, so both roots agree on the current object.
int dmf_dcf_set_cur_file(int type, const char *path)
{
    wait_idle();
    dcfr *r = root_for(type, "dmf_dcf_set_cur_file", "Invalid active slot", "Invalid dcf root");
    if (!r)
        return -1;
    const int32_t idx = path ? dcfu_fn_to_index_chk(r, path) : -1;
    if (idx <= 0) {
        DCF_MSG("dmf_dcf_set_cur_file: invalid filename (1)");
        return -1;
    }
    // The own root is resolved before anything is changed: if it is missing, the call fails with
    // the merged root still on its previous object.
    dcfr *own = nullptr;
    if (type == DCF_RTYPE_ALL) {
        const int t = dcfu_get_ftype(path);
        dcf_ctx *c = dcfu_get_active_ctx();
        own = (t >= 0 && t < 3 && c) ? c->root[t] : nullptr;
        if (!own) {
            DCF_MSG("dcf_set_cur_file_at_real_root: could not find valid root type!");
            return -1;
        }
    }
    lock(r);
    char name[name_size];
    int rv = enter(r, idx, name);
    unlock(r);
    // The own root's lock is taken after the merged root's has been released, so this function
    // does not hold the two together. finish has copied the details; this call positions the own
    // root itself.
    if (rv >= 0 && own) {
        lock(own);
        if (set_dcf_cur_ele(own, idx) < 0)
            rv = -1;
        unlock(own);
    }
    return rv;
}

// pos counts from 0 over the whole root, in ascending directory order. The object found becomes
// current, and its file count is returned.
int dmf_dcf_get_file_at_pos(int type, int pos, char *name, int option)
{
    (void)option;
    if (!name) {
        DCF_MSG("dmf_dcf_get_file_at_pos: invalid filename buffer.");
        return -1;
    }
    name[0] = 0;
    wait_idle();
    dcfr *r = root_for(type, "dmf_dcf_get_file_at_pos", "Invalid active drive", "Invalid dcf root");
    if (!r)
        return -1;
    if (r->root_fcount <= 0 || !r->dir_fcount) {
        DCF_MSG("dmf_dcf_get_file_at_pos: error fcount");
        return -1;
    }
    int below = 0, dnum = -1;
    const int slots = cfg()->max_total_dir < DCF_DIR_SLOTS ? cfg()->max_total_dir : DCF_DIR_SLOTS;
    // Finds the directory by running total. With counts 3, 0, 5 and pos 4, slot 0 brings below to
    // 3, slot 1 adds nothing, and slot 2 matches because 4 < 3 + 5. An empty directory cannot
    // match, since pos is not less than below when its slot is reached.
    for (int s = 0; s < slots && pos >= 0; s++) {
        if (pos < below + r->dir_fcount[s]) {
            dnum = s + DCF_MIN_DIR;
            break;
        }
        below += r->dir_fcount[s];
    }
    // Reached for a negative pos, which skips the loop, and for a pos at or past the total, which
    // leaves dnum at -1.
    if (pos < 0 || dnum < 0) {
        log_printf_color(COLOR_RED, "dmf_dcf_get_file_at_pos: invalid posistion. Reach max limit.");
        return -1;
    }
    lock(r);
    int rv = -1;
    // The window is brought onto the directory; the object at the rank is then read from pbc.
    if (dcf_window_to_dir(r, dnum, "dmf_dcf_get_file_at_pos") != 0) {
        DCF_MSG("dmf_dcf_get_file_at_pos: set cur ele fail.");
    } else {
        // The rank inside the directory counts from 1: in the example above, 4 - 3 + 1 = 2, the
        // second object of the third slot.
        const int fnum = get_dcf_ele_fnum_at_pos(r, pos - below + 1);
        if (fnum <= 0) {
            DCF_MSG("dmf_dcf_get_file_at_pos: get fnum error fail.");
        } else if (set_dcf_cur_ele(r, dcf_make_index(dnum, fnum)) < 0) {
            DCF_MSG("dmf_dcf_get_file_at_pos: set curr ele(0x%x) fail", (unsigned)dcf_make_index(dnum, fnum));
        } else {
            ele_info e;
            char path[DCF_ROOT_PATH_LEN];
            const int32_t idx = dcf_make_index(dnum, fnum);
            if (get_ele_info(r, &e, idx, path) != 0)
                DCF_MSG("dmf_dcf_get_file_at_pos: get_ele_info fail.");
            else
                rv = finish(r, idx, e, path, name);
        }
    }
    unlock(r);
    if (rv < 0)
        name[0] = 0;
    return rv;
}

// The counterpart of dmf_dcf_get_file_at_pos. It is more than a lookup: it goes through
// set_dcf_cur_ele, so the root's current object may move.
int dmf_dcf_get_file_pos(int type, const char *path)
{
    wait_idle();
    dcfr *r = root_for(type, "dmf_dcf_get_file_pos", "Invalid active drive", "Invalid dcf root");
    if (!r)
        return -1;
    const int32_t idx = path ? dcfu_fn_to_index_chk(r, path) : -1;
    if (idx <= 0) {
        DCF_MSG("dmf_dcf_get_file_pos: Invalid file index");
        return -1;
    }
    lock(r);
    // Positions are read from pbc, so the object's directory is brought into the window first.
    int rv = set_dcf_cur_ele(r, idx) < 0 ? -1 : get_dcf_ele_pos(r, idx);
    unlock(r);
    return rv;
}

// Adds up the per-directory counts and stores the sum in root_fcount, the field by which the
// browsing calls recognise an empty root. Without a count table the result is -1, which differs
// from 0 for a root with no objects.
int dmf_dcf_get_file_amount(int type)
{
    dcfr *r = root_for(type, "dmf_dcf_get_file_amount", "Invalid active drive", "Invalid dcf root");
    if (!r || !r->dir_fcount)
        return -1;
    int n = 0;
    for (int s = 0; s < DCF_DIR_SLOTS; s++)
        n += r->dir_fcount[s];
    r->root_fcount = n;
    return n;
}

// mode 0 gives the size of all objects, mode 1 that of the read-only ones. Any other mode sets the
// output to 0 and returns -1.
int dmf_dcf_get_total_fsize(int type, uint64_t *out, int mode)
{
    dcfr *r = root_for(type, "dmf_dcf_get_total_fsize", "Invalid active slot", "Invalid active dcf root");
    if (!r || !out)
        return -1;
    lock(r);
    // Pending elements are brought in first, under the same lock, so the totals read below include
    // them.
    update_pending_dcf_ele(r, nullptr);
    int rv = 0;
    if (mode == 0) {
        *out = r->root_size;
    } else if (mode == 1) {
        *out = r->root_ro_size;
    } else {
        DCF_MSG("dmf_dcf_get_total_fsize: Invalid mode(%d)", mode);
        *out = 0;
        rv = -1;
    }
    unlock(r);
    return rv;
}

// On failure the output is left unwritten, so the caller must test the result. Companion files are
// refused by obj_info.
int dmf_dcf_get_file_size(int type, const char *path, uint64_t *out)
{
    dcfr *r = root_for(type, "dmf_dcf_get_file_size", "Invalid active slot", "Invalid active dcfr");
    if (!r || !out)
        return -1;
    ele_info e;
    lock(r);
    const int rc = obj_info(r, path, &e, nullptr);
    unlock(r);
    if (rc != 0) {
        DCF_MSG("dmf_dcf_get_file_size: check ele info fail");
        return -1;
    }
    *out = e.size;
    return 0;
}

// Writes 1 for a read-only object and 0 for a writable one; on failure the output is left
// unwritten.
int dmf_dcf_get_file_mode(int type, const char *path, uint32_t *out)
{
    dcfr *r = root_for(type, "dmf_dcf_get_file_mode", "Invalid active slot", "Invalid active dcfr");
    if (!r || !out)
        return -1;
    ele_info e;
    lock(r);
    const int rc = obj_info(r, path, &e, nullptr);
    unlock(r);
    if (rc != 0)
        return -1;
    *out = e.readonly ? 1u : 0u;
    return 0;
}

// Sets (flag bit 0 = 1) or clears the read-only state of one object on the card, then brings the
// totals of its own root and of the merged root into line. An object already in the wanted state
// is a success without any change.
int dmf_dcf_set_file_mode(int type, const char *path, uint32_t flag)
{
    dcf_ctx *c = dcfu_get_active_ctx();
    if (!c) {
        DCF_MSG("dmf_dcf_set_file_mode: Invalid active slot");
        return -1;
    }
    if (type < 0 || type > 3 || !path) {
        DCF_MSG("dmf_dcf_set_file_mode %d: Invalid dcf root", __LINE__);
        return -1;
    }
    dcfr *r = c->root[type], *other = c->root[DCF_RTYPE_ALL];
    // A merged request is redirected to the root of the object's own type, found from the file
    // name; the merged root then takes part as the second root to account for.
    if (type == DCF_RTYPE_ALL) {
        const int t = dcfu_get_ftype(path);
        if (t < 0 || t > 2 || !c->root[t]) {
            DCF_MSG("dmf_dcf_set_file_mode %d: Invalid src_type(%d)", __LINE__, t);
            return -1;
        }
        r = c->root[t];
    }
    if (!r) {
        DCF_MSG("dmf_dcf_set_file_mode %d: Invalid dcf root", __LINE__);
        return -1;
    }
    // If both pointers name the same root, the second is dropped so the object is not accounted
    // twice.
    if (other == r)
        other = nullptr;
    const int32_t idx = dcfu_fn_to_index_chk(r, path);
    if (idx <= 0) {
        DCF_MSG("dmf_dcf_set_file_mode: get file index fail");
        return -1;
    }
    const bool set = (flag & 1) != 0;
    lock(r);
    ele_info before;
    // Must run before any attribute changes: the accounting below needs the size and the read-only
    // state the object had beforehand.
    int rv = get_ele_info(r, &before, idx, nullptr);
    if (rv == 0) {
        int own_changed = 0;
        // An object may consist of several files under one number. Video objects, and requests
        // that include companions, go through the whole number; otherwise the one named file is
        // changed.
        if ((flag & DCF_CFG_RO_COMPANIONS) || r->root_type == DCF_RTYPE_VIDEO) {
            rv = chmod_object(r, idx, flag, &own_changed);
        } else {
            ff_stat st;
            if (ff_fstat(path, &st) != 0) {
                DCF_MSG("dmf_dcf_set_file_mode %d: Get fstat fail", __LINE__);
                rv = -1;
            } else if (((st.attr & FF_ATTR_RDONLY) != 0) != set) {
                // The new attribute value is derived from the one just read, so the file's other
                // attribute bits enter into it.
                if (ff_chmod(path, set ? dcfu_ro_attr_set(st.attr) : dcfu_ro_attr_clear(st.attr)) != 0) {
                    DCF_MSG("dmf_dcf_set_file_mode %d: change mode fail", __LINE__);
                    rv = -1;
                } else {
                    own_changed = 1;
                }
            }
        }
        // Tests own_changed and not rv, because chmod_object can fail on a later file after the
        // object's own file has already changed, and the totals must still follow that change.
        if (own_changed) {
            // Accounting follows the object's state, whatever files were changed to reach it.
            if (set_dcf_ele_mode(r, idx, set, before.size, before.readonly ? DCF_MODE_RO : 0) != 0 ||
                (other && set_dcf_ele_mode(other, idx, set, before.size,
                                           before.readonly ? DCF_MODE_RO : 0) != 0)) {
                DCF_MSG("dmf_dcf_set_file_mode %d: set ele mode fail", __LINE__);
                rv = -1;
            }
        }
        // pbc_fmode is the copy made by take_ele when the object became current. It is refreshed
        // in whichever root has this object as current, so browsing state does not keep the old
        // mode.
        if (r->pbc_index == idx)
            r->pbc_fmode = set ? 1 : 0;
        if (other && other->pbc_index == idx)
            other->pbc_fmode = set ? 1 : 0;
    }
    unlock(r);
    return rv == 0 ? 0 : -1;
}

int dcf_get_dir_amount(int type)
{
    dcfr *r = root_for(type, "dcf_get_dir_amount", "Invalid active dirve", "Invalid dcf root");
    return r ? r->root_count : -1;
}

// Count of the directory the root currently holds in dcft_dir; -1 when there is no root or no such
// directory is loaded.
int dcf_get_cur_dir_count(int type)
{
    wait_idle();
    dcfr *r = root_for(type, "dcf_get_cur_dir_count", "Invalid active drive", "Invalid dcf root");
    return (r && r->dcft_dir) ? r->dcft_dir->total_famount : -1;
}

}  // extern "C"

// ---- directories -------------------------------------------------------------------------------

namespace {

// Makes dnum the group's current directory, writes its path and returns how many objects r has in
// it. The count can be 0 for a directory that exists, since it covers r alone.
int dir_result(dcfr *r, dcf_root_group *g, int dnum, char *path)
{
    if (dnum < DCF_MIN_DIR || dnum > DCF_MAX_DIR)
        return -1;
    g->cur_dir_idx = dnum - DCF_MIN_DIR;
    char postfix[DCF_POSTFIX_LEN + 1];
    memcpy(postfix, g->dir_postfix[dnum - DCF_MIN_DIR], DCF_POSTFIX_LEN);
    postfix[DCF_POSTFIX_LEN] = 0;
    // A directory with no postfix recorded in the group takes the root's configured one. The
    // terminator set above stays in place, because the copy covers just the DCF_POSTFIX_LEN bytes
    // before it.
    if (!postfix[0])
        memcpy(postfix, r->dir_postfix, DCF_POSTFIX_LEN);
    // The number is padded with zeros to dir_num_len digits: with a length of 3, directory 100 is
    // written as "100" directly before the postfix. A path that does not fit is emptied and
    // reported as -1.
    if (fmt(path, name_size, "%s%c%0*d%s", r->root_path, r->slash[0], (int)r->dir_num_len, dnum,
            postfix) >= (int)name_size) {
        path[0] = 0;
        return -1;
    }
    return r->dir_fcount ? r->dir_fcount[dnum - DCF_MIN_DIR] : 0;
}

}  // namespace

// Directory browsing. The position is kept in the group as cur_dir_idx, counted from DCF_MIN_DIR,
// and is separate from the root's current object, which is not moved here. path is input for
// MW_DMF_SET_CUR_DIR and output of at least name_size bytes for the other path commands.
extern "C" int dcf_dir_command(uint32_t cmd, int type, char *path)
{
    wait_idle();
    dcfr *r = root_for(type, "dcf_dir_command", "Invalid active drive", "Invalid dcf root");
    dcf_root_group *g = r ? dcfu_get_group(r) : nullptr;
    if (!g)
        return -1;
    // Answered before path is tested, because this command needs none.
    if (cmd == MW_DMF_GET_DIR_AMOUNT)
        return get_root_dir_amount(g);
    if (!path)
        return -1;
    if (cmd == MW_DMF_SET_CUR_DIR) {
        const char *last = strrchr(path, '\\');
        int dnum = -1;
        // Accepts a full path or a bare directory name. The name must parse to a number in range
        // and that directory must be present in the group's bitmap; otherwise the current
        // directory stays as it was.
        if (dcfu_check_dir(r, last ? last + 1 : path, &dnum) != 0 || dnum < DCF_MIN_DIR ||
            dnum > DCF_MAX_DIR || !dcf_dir_bm_test(g->dir_sequence, dnum))
            return -1;
        g->cur_dir_idx = dnum - DCF_MIN_DIR;
        return r->dir_fcount ? r->dir_fcount[dnum - DCF_MIN_DIR] : 0;
    }
    const int cur = g->cur_dir_idx + DCF_MIN_DIR;
    int dnum = -1;
    // Next and previous start from the current directory, and dir_result then stores the one
    // found, so repeating the command walks the list. An unknown command leaves dnum at -1 and
    // returns -1 with an empty path.
    switch (cmd) {
    case MW_DMF_GET_FIRST_DIR: dnum = get_first_dir_num(g); break;
    case MW_DMF_GET_LAST_DIR: dnum = get_last_dir_num(g); break;
    case MW_DMF_GET_NEXT_DIR: dnum = get_next_root_dir_num(g, cur); break;
    case MW_DMF_GET_PREV_DIR: dnum = get_prev_root_dir_num(g, cur); break;
    case MW_DMF_GET_CUR_DIR: dnum = dcf_dir_bm_test(g->dir_sequence, cur) ? cur : -1; break;
    default: break;
    }
    path[0] = 0;
    return dnum < 0 ? -1 : dir_result(r, g, dnum, path);
}

// ---- every object of a root ----------------------------------------------------------------------

extern "C" int dmf_dcf_set_all_file_mode(int type, uint32_t flag)
{
    if (type < 0 || type > 3) {
        DCF_MSG("dmf_dcf_set_all_file_mode: invalid root_type(%d)", type);
        return -1;
    }
    dcf_ctx *c = dcfu_get_active_ctx();
    if (!c) {
        DCF_MSG("dmf_dcf_set_all_file_mode: Invalid active drive");
        return -1;
    }
    dcfr *r = c->root[type];
    if (!r) {
        DCF_MSG("dmf_dcf_set_all_file_mode: Invalid dcf root");
        return -1;
    }
    if (r->root_fcount <= 0) {
        DCF_MSG("dmf_dcf_set_all_file_mode: not file exist");
        return -1;
    }
    dcf_root_group *g = dcfu_get_group(r);
    if (!g)
        return -1;
    // Each object's number goes through the single-object change, so companions, the other
    // root's accounting and the current object follow the same rules.
    int rv = 0;
    for (int d = get_first_dir_num(g); d >= DCF_MIN_DIR && rv == 0; d = get_next_root_dir_num(g, d)) {
        // Directories without objects of this root are passed over, which spares loading their
        // tables.
        if (!r->dir_fcount || r->dir_fcount[d - DCF_MIN_DIR] == 0)
            continue;
        // Each step looks the table up again: a lookup on the card may reuse the scratch table.
        for (int f = 0; rv == 0;) {
            // Sources are tried from cheapest to dearest: a table the root already holds, the
            // scratch table if it still belongs to d, and last a load from the card. The dnum
            // checks guard against reading numbers from another directory's table.
            dcft *t = dcf_find_held_table(r, d);
            if (!t) {
                t = get_dcf_tmp_cache(r);
                if (!t || t->dnum != d) {
                    if (dcf_load_dir(r, d, DCF_TM_TMP) != 0 || !(t = get_dcf_tmp_cache(r)) || t->dnum != d)
                        return -1;
                }
            }
            // Progress is kept as the last file number f, not as a place in the table, so the walk
            // resumes correctly after the table has been reloaded. f starts at 0, and a result of
            // 0 or less ends the directory.
            f = get_next_file_num(t, f);
            if (f <= 0)
                break;
            char path[DCF_ROOT_PATH_LEN];
            ele_info e;
            // An object whose information cannot be read is skipped without failing the whole
            // call; f has already advanced, so the loop moves on.
            if (get_ele_info(r, &e, dcf_make_index(d, f), path) != 0)
                continue;
            if (dmf_dcf_set_file_mode(type, path, flag) != 0) {
                DCF_MSG("dmf_dcf_set_all_file_mode: ff_chmod fail (%d)", ff_get_errnum());
                rv = -1;
            }
        }
    }
    return rv;
}

// ---- small queries -----------------------------------------------------------------------------

namespace {

dcfr *active_root(int type)
{
    dcf_ctx *c = dcfu_get_active_ctx();
    return (c && type >= 0 && type < DCF_ROOT_TYPES) ? c->root[type] : nullptr;
}

// Three results: 1 if the path is the end object, 0 if it is not or the root is empty, -1 if the
// root or the path's index is missing. The current object is not moved.
int is_end_file(int type, const char *path, bool last)
{
    dcfr *r = active_root(type);
    if (!r || !path)
        return -1;
    const int32_t idx = dcfu_fn_to_index_chk(r, path);
    if (idx <= 0)
        return -1;
    if (r->root_fcount == 0)
        return 0;
    return idx == (last ? r->last_max_index : r->first_index) ? 1 : 0;
}

}  // namespace

extern "C" {

// Changes the recorded state from an index, for the root and its counterpart; it makes no chmod
// call of its own.
int dcf_set_ele_mode_by_index(int type, int32_t index, uint32_t mode)
{
    dcfr *r = active_root(type);
    dcfr *other = active_root(type == DCF_RTYPE_ALL ? DCF_RTYPE_VIDEO : DCF_RTYPE_ALL);
    if (!r)
        return -1;
    ele_info e;
    // Size and old state are read once, before either root is updated, so both updates start from
    // the same values.
    if (get_ele_info(r, &e, index, nullptr) != 0)
        return -1;
    const uint32_t old = e.readonly ? DCF_MODE_RO : 0;
    const int set = (mode & DCF_MODE_RO) ? 1 : 0;
    int rv = set_dcf_ele_mode(r, index, set, e.size, old);
    if (rv == 0 && other)
        rv = set_dcf_ele_mode(other, index, set, e.size, old);
    return rv;
}

int dcf_get_cur_file_ext(int type, const char *ext, int option, char *buf)
{
    (void)option;
    wait_idle();
    dcfr *r = active_root(type);
    // The extension comes without its dot and may have up to 5 characters: with the dot and the
    // terminator that makes 7 bytes, which fits dext. "THM" becomes ".THM".
    if (!r || !ext || !buf || strlen(ext) > 5 || r->root_fcount <= 0 || r->pbc_index <= DCF_INDEX_NONE)
        return -1;
    char dext[8];
    fmt(dext, sizeof dext, ".%s", ext);
    return dcfu_get_filename(r, r->pbc_index, dext, buf, (int)name_size, nullptr);
}

int dcf_has_readonly(int type, uint32_t *out)
{
    dcfr *r = active_root(type);
    if (!r || !out)
        return -1;
    *out = r->root_mode ? 1u : 0u;
    return 0;
}

int dcf_is_first_file(int type, const char *path) { return is_end_file(type, path, false); }
int dcf_is_last_file(int type, const char *path) { return is_end_file(type, path, true); }

// The merged root is preferred when there is one, so type matters just as a fallback. The value is
// last_index, a different field from the last_max_index used for browsing.
int dcf_get_last_index(int type)
{
    dcfr *r = active_root(DCF_RTYPE_ALL) ? active_root(DCF_RTYPE_ALL) : active_root(type);
    return r ? r->last_index : -1;
}

}  // extern "C"
