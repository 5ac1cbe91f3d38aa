// The DCF utilities that look at the card: existence tests, directory creation, and the lookup
// of an object's file from its index.

#include <stdio.h>
#include <string.h>

#include "core/heap.h"
#include "dcf_internal.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"

using namespace dcf;

namespace {

// Prefers the long name; the short one serves entries for which the search returned no long name.
const char *entry_name(const ff_find &f)
{
    return f.long_name.s[0] ? f.long_name.s : f.short_name.s;
}

// Object directory of a root: root path, separator, number, postfix.
int obj_dir_path(const dcfr *r, int dnum, char *out, int size)
{
    char postfix[DCF_POSTFIX_LEN];
    // File number 0 stands in here because just the directory part of the index matters for the
    // postfix.
    dcfu_get_postfix(r, dcf_make_index(dnum, 0), postfix);
    int n = fmt(out, (size_t)size, "%s%c%0*d%s", r->root_path, r->slash[0],
                     (int)r->dir_num_len, dnum, postfix);
    // A path cut off for lack of room is reported as an error, so callers do not test or create a
    // directory under a shortened name.
    return (n < 0 || n >= size) ? -1 : 0;
}

}  // namespace

extern "C" {

// Partition types of media the DCF engine works on (FAT12/16/32 and exFAT family).
static bool dcf_card_type(INT t)
{
    switch (t) {
    case 1: case 4: case 5: case 6: case 7: case 11: case 12: case 14: case 15: return true;
    default: return false;
    }
}

// Maps the active card slot to the engine's drive by letter: slot 1 gives 'B', which is then
// searched for in drive_letter. A match is also recorded in act_slot, which dcfu_index_to_fn
// relies on. On any failure act_slot keeps its earlier value.
int dcfu_get_active_drive(void)
{
    const int slot = mw_get_active_slot();
    if (slot < 0 || !G_dcf)
        return -1;
    scardmgr_status st;
    if (scardmgr_get_status(slot, &st) != 0 || !dcf_card_type(st.fs_type))
        return -1;
    const char letter = (char)('A' + slot);
    for (int i = 0; i < DCF_DRIVES; i++)
        if (G_dcf->drive_letter[i] == letter) {
            G_dcf->act_slot = i;
            return i;
        }
    return -1;
}

// Three results: 1 for a directory, -1 for a file of that name, 0 when nothing is found or path is
// null. Callers must compare with 1, since -1 also counts as true.
int dcfu_dir_exist(const char *path)
{
    if (!path)
        return 0;
    ff_stat st;
    if (ff_fstat(path, &st) == 0)
        return (st.attr & FF_ATTR_DIR) ? 1 : -1;
    return 0;
}

// Tests presence alone; dcfu_dir_exist tells a directory from a file.
int dcfu_file_exist(const char *path)
{
    ff_stat st;
    return (path && ff_fstat(path, &st) == 0) ? 1 : 0;
}

// Returns -1 when the file cannot be examined, so the result must not be used directly as a truth
// value.
int dcfu_is_readonly(const char *path)
{
    ff_stat st;
    if (!path || ff_fstat(path, &st) != 0)
        return -1;
    return (st.attr & FF_ATTR_RDONLY) ? 1 : 0;
}

// Creates the missing levels from the top down and skips those that exist, so a complete path
// succeeds without a change. If a level fails, the levels made before it remain.
int dcfu_mkdir_recursive(const char *path)
{
    if (!path)
        return -1;
    char buf[DCF_ROOT_PATH_LEN];
    const size_t len = strlen(path);
    if (len >= sizeof buf)
        return -1;
    int seps = 0;
    for (size_t i = 0; i <= len; i++) {
        const bool sep = path[i] == '\\' || path[i] == '/';
        if (sep)
            seps++;
        // Every prefix that ends before the second and later separators, and the whole path.
        if (!((sep && seps >= 2) || (path[i] == 0 && i > 0 && path[i - 1] != '\\' && path[i - 1] != '/')))
            continue;
        memcpy(buf, path, i);
        buf[i] = 0;
        int e = dcfu_dir_exist(buf);
        if (e == 1)
            continue;
        if (e < 0) {
            DCF_MSG("Input path exists as a file not a directory");
            return -1;
        }
        if (ff_mkdir(buf) != 0)
            return -1;
    }
    return 0;
}

// Passes on the three-way result of dcfu_dir_exist, so a file in the directory's place gives -1. A
// null root or a path that is too long gives 0.
int dcfu_obj_dir_exist(const dcfr *r, int32_t index)
{
    char dir[DCF_ROOT_PATH_LEN];
    if (!r || obj_dir_path(r, dcf_index_dnum(index), dir, sizeof dir) != 0)
        return 0;
    return dcfu_dir_exist(dir);
}

// Returns what get_ele_info returns: 0 means the object was found, so the result does not read as
// yes or no.
int dcfu_ele_exist(dcfr *r, int32_t index)
{
    ele_info e;
    return get_ele_info(r, &e, index, nullptr);
}

// ---- object directories --------------------------------------------------------------------------

// Bookkeeping of a directory just made for root r: group bitmap, postfix, root counts.
static void note_new_dir(dcfr *r, int dnum)
{
    dcf_root_group *g = dcfu_get_group(r);
    if (g) {
        dcf_dir_bm_set(g->dir_sequence, dnum);
        // The postfix is stored per directory so that later paths for this number are built with
        // the name actually created. A root without a postfix leaves the group's entry alone.
        if (r->dir_postfix[0] && dnum >= DCF_MIN_DIR && dnum <= DCF_MAX_DIR)
            memcpy(g->dir_postfix[dnum - DCF_MIN_DIR], r->dir_postfix, DCF_POSTFIX_LEN);
    }
    dcf_ctx *c = ctx_of(r);
    bool counted = false;
    // Roots with the same group index share the directory, so each of them counts it. counted
    // records whether r was among them; if not, r is counted separately below.
    if (c)
        for (dcfr *x : c->root)
            if (x && x->root_gidx == r->root_gidx) {
                x->root_count++;
                counted = counted || x == r;
            }
    if (!counted)
        r->root_count++;
}

// Bookkeeping runs after the directory has been made, so a failed creation (-2) leaves the bitmap
// and counts unchanged.
static int make_one(dcfr *r, int dnum, const char *dir)
{
    if (dcfu_mkdir_recursive(dir) != 0) {
        DCF_MSG("dcfu_create_obj_dir:%d: Can not create dir", __LINE__);
        return -2;
    }
    note_new_dir(r, dnum);
    return 0;
}

// Returns 0 when created, 1 when already there, -1 for a bad index or a conflict on the card, -2
// when creation fails and -3 when it is needed but DCF_CFG_MKDIR is off.
int dcfu_create_obj_dir(dcf_global *g, dcfr *r, int32_t index)
{
    (void)g;
    if (!r)
        return -1;
    const int dnum = dcf_index_dnum(index);
    // The bounds are tested with file number 1, so the caller's own file number has no influence
    // on whether the directory is acceptable.
    if (dnum < DCF_MIN_DIR || dnum > DCF_MAX_DIR || dcfu_check_index_bound(r, dcf_make_index(dnum, 1)) != 0)
        return -1;
    char dir[DCF_ROOT_PATH_LEN];
    if (!flag(DCF_CFG_ALL_GROUPS)) {
        if (obj_dir_path(r, dnum, dir, sizeof dir) != 0)
            return -1;
        int e = dcfu_dir_exist(dir);
        if (e == 1)
            return 1;
        if (e < 0)
            return -1;
        if (!flag(DCF_CFG_MKDIR))
            return -3;
        return make_one(r, dnum, dir);
    }
    // The same directory number under every root of the drive's groups.
    dcf_ctx *c = ctx_of(r);
    // Collects the roots of single types. The merged root is left out, and r itself serves when
    // none is found.
    dcfr *roots[DCF_ROOT_TYPES];
    int n = 0;
    if (c)
        for (dcfr *x : c->root)
            if (x && x->root_type != DCF_RTYPE_ALL && n < 3)
                roots[n++] = x;
    if (n == 0)
        roots[n++] = r;
    // The state under all the roots is established before anything is created. With three roots, a
    // sum of 3 returns 1, a sum of 0 goes on to create, and 1 or 2 is refused because the number
    // is already in use under some of them.
    int present = 0;
    for (int i = 0; i < n; i++) {
        if (obj_dir_path(roots[i], dnum, dir, sizeof dir) != 0)
            return -1;
        int e = dcfu_dir_exist(dir);
        if (e < 0)
            return -1;
        present += e;
    }
    if (present == n)
        return 1;
    if (present != 0)
        return -1;
    if (!flag(DCF_CFG_MKDIR))
        return -3;
    for (int i = 0; i < n; i++) {
        obj_dir_path(roots[i], dnum, dir, sizeof dir);
        int rv = make_one(roots[i], dnum, dir);
        if (rv != 0)
            return rv;
    }
    return 0;
}

// ---- index to file name ---------------------------------------------------------------------------

int dcfu_index_to_fn(int32_t index, char *name, int ftype)
{
    if (!name)
        return -1;
    name[0] = 0;
    if (!G_dcf || G_dcf->act_slot < 0 || G_dcf->act_slot >= DCF_DRIVES) {
        DCF_MSG("dcfu_index_to_fn: Invalid active slot");
        return -1;
    }
    dcfr *r = (ftype >= 0 && ftype < 3) ? get_active_dcfr(G_dcf->act_slot, ftype) : nullptr;
    // Without a root for the requested type the merged root is used; ftype still filters the files
    // found below. A type outside 0 to 2 gets no root and fails.
    if (!r && ftype >= 0 && ftype < 3)
        r = get_active_dcfr(G_dcf->act_slot, DCF_RTYPE_ALL);
    if (!r) {
        DCF_MSG("dcfu_index_to_fn: Invalid active dcfr");
        return -1;
    }
    if (dcfu_check_index_bound(r, index) != 0 || dcf_index_fnum(index) == 0) {
        DCF_MSG("dcfu_index_to_fn: Invalid file index (%d)", (int)index);
        return -1;
    }
    void *raw = nullptr, *mem = nullptr;
    if (get_mpl_align_buf(&mem, &raw, sizeof(ff_find), 32, MPL_ID_NCACHED) != 0 || !mem) {
        DCF_MSG("%d Cannot get FF_DTA buffer!!", __LINE__);
        return -1;
    }
    ff_find *fd = static_cast<ff_find *>(mem);
    const int dnum = dcf_index_dnum(index), fnum = dcf_index_fnum(index);
    // Expected length of a directory name. With 3 digits and a 5-character postfix it is 8, so
    // "100ABCDE" is accepted by the search below and "100ABC" is not.
    const int cfg_len = r->dir_num_len + (int)slen(r->dir_postfix, DCF_POSTFIX_LEN);
    char dir[DCF_ROOT_PATH_LEN], pat[DCF_ROOT_PATH_LEN];
    int rval = -1;
    bool have_dir = false;
    // The configured name is tried first, which needs no search. The fallback finishes with fd
    // before the file search reuses it.
    if (obj_dir_path(r, dnum, dir, sizeof dir) == 0 && dcfu_dir_exist(dir) == 1) {
        have_dir = true;
    } else {
        // Any directory of that number whose name has the configured length.
        fmt(pat, sizeof pat, "%s%c%0*d*", r->root_path, r->slash[0], (int)r->dir_num_len, dnum);
        for (int e = ff_fsfirst(pat, FF_ATTR_DIR, fd); e == 0 && !have_dir; e = ff_fsnext(fd)) {
            if (!(fd->attr & FF_ATTR_DIR))
                continue;
            const char *n = entry_name(*fd);
            if ((int)strlen(n) != cfg_len) {
                DCF_MSG("dcfu_index_to_fn: dir_name(%d) exceed dir_config_length(%d)",
                        (int)strlen(n), cfg_len);
                continue;
            }
            fmt(dir, sizeof dir, "%s%c%s", r->root_path, r->slash[0], n);
            have_dir = true;
        }
        if (!have_dir)
            DCF_MSG("dcfu_index_to_fn: Could not search directory");
    }
    if (have_dir) {
        const int plen = (int)slen(r->file_prefix, DCF_PREFIX_LEN);
        for (int pass = 0; pass < 2 && rval != 0; pass++) {
            if (pass == 0)
                fmt(pat, sizeof pat, "%s%c%s%0*d.*", dir, r->slash[0], r->file_prefix,
                         (int)r->file_num_len, fnum);
            else
                fmt(pat, sizeof pat, "%s%c%.*s%0*d.*", dir, r->slash[0], plen,
                         "????????????????", (int)r->file_num_len, fnum);
            for (int e = ff_fsfirst(pat, 0x21, fd); e == 0; e = ff_fsnext(fd)) {
                const char *n = entry_name(*fd);
                // The pattern fixes just the number, so companions and files of other types match
                // too and are filtered out here.
                if (strlen(n) > 64 || !dcfu_is_main_file(r, n) || dcfu_get_ftype(n) != ftype)
                    continue;
                int w = fmt(name, DCF_ROOT_PATH_LEN, "%s%c%s", dir, r->slash[0], n);
                // A path that does not fit is not accepted and the search goes on; any remnant in
                // name is cleared after the loops.
                if (w > 0 && w < DCF_ROOT_PATH_LEN) {
                    rval = 0;
                    break;
                }
            }
        }
    }
    if (rval != 0)
        name[0] = 0;
    // Failures after the allocation are carried in rval instead of returning early, so the buffer
    // is released on every path from there.
    if (rel_mpl_align_buf(raw, MPL_ID_NCACHED) != 0)
        DCF_MSG("Cannot release FF_DTA buffer!!");
    return rval;
}

}  // extern "C"
