// Element information of DCF objects, looked up on the card: which files make up an object,
// their summed size, companions present and the read-only state; the closing pass over the
// pending queue; pending objects renamed out of the way; entry of a copied object into its
// destination root.

#include <stdio.h>
#include <string.h>

#include "core/heap.h"
#include "dcf_internal.h"
#include "dmf/dcf_dbx.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_itm.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"

using namespace dcf;

namespace {

// Long names up to this length are used; longer entries are no DCF files.
constexpr size_t k_name_max = 64;
constexpr UW k_attr_mask = 0x61;

bool all_digits(const char *s, int n)
{
    // The caller must make sure that n characters exist. A count of 0 or less gives false, so an
    // empty number is never accepted.
    for (int i = 0; i < n; i++)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return n > 0;
}

const char *entry_name(const ff_find &f)
{
    // Entries without a long name fall back to the short one.
    return f.long_name.s[0] ? f.long_name.s : f.short_name.s;
}

// The find record is 3928 bytes: it comes from the non-cached pool, 32-byte aligned, instead
// of from the caller's stack.
struct find_buf {
    // fd is the aligned address to work with, raw the one to release. There is no destructor, so
    // each path that leaves after a successful get() has to call put().
    ff_find *fd = nullptr;
    void *raw = nullptr;
    bool get()
    {
        void *mem = nullptr;
        if (get_mpl_align_buf(&mem, &raw, sizeof(ff_find), 32, MPL_ID_NCACHED) != 0 || !mem)
            return false;
        fd = static_cast<ff_find *>(mem);
        return true;
    }
    bool put()
    {
        // Releasing a buffer that was never obtained counts as success, and clearing raw makes a
        // second call harmless.
        bool ok = !raw || rel_mpl_align_buf(raw, MPL_ID_NCACHED) == 0;
        raw = nullptr;
        fd = nullptr;
        return ok;
    }
};

int prefix_len(const dcfr *r) { return (int)slen(r->file_prefix, DCF_PREFIX_LEN); }

// Wildcard standing for the name prefix of the root's files.
int prefix_wild(const dcfr *r)
{
    if (flag(DCF_CFG_DIR_PREFIX))
        return r->dir_num_len + 1;
    if (flag(DCF_CFG_PFIX_MODE)) {
        // These widths include the closing underscore as well, so mode 2 stands for four
        // characters and "_". Other modes fall through to the length of the configured prefix.
        switch (cfg()->file_pfix_mode) {
        case 1: return r->dir_num_len + 1;
        case 2: return 5;
        case 3: case 4: return 9;
        default: break;
        }
    }
    return prefix_len(r);
}

void wild(char *out, int n, bool underscore)
{
    int i = 0;
    for (; i < n - (underscore ? 1 : 0); i++)
        out[i] = '?';
    if (underscore)
        out[i++] = '_';
    out[i] = 0;
}

// Directory part (with trailing separator) and search pattern of an object.
int ele_pattern(const dcfr *r, int32_t index, char *dir, char *pat)
{
    char postfix[DCF_POSTFIX_LEN];
    dcfu_get_postfix(r, index, postfix);
    // The directory part ends with a separator so that file names can be appended directly, as in
    // "A:\DCIM\100ABCDE\" for directory 100 with the postfix ABCDE.
    int n = fmt(dir, DCF_ROOT_PATH_LEN, "%s%c%0*d%s%c", r->root_path, r->slash[0],
                     (int)r->dir_num_len, dcf_index_dnum(index), postfix, r->slash[0]);
    if (n < 0 || n >= DCF_ROOT_PATH_LEN)
        return -1;
    char q[24];
    const int w = prefix_wild(r);
    // The underscore is asked for in the same modes in which prefix_wild counts it; the two
    // conditions have to be changed together.
    const bool us = flag(DCF_CFG_DIR_PREFIX) ||
                    (flag(DCF_CFG_PFIX_MODE) && cfg()->file_pfix_mode >= 1 && cfg()->file_pfix_mode <= 4);
    wild(q, w, us);
    n = fmt(pat, DCF_ROOT_PATH_LEN, "%s%s%0*d*", dir, q, (int)r->file_num_len,
                 dcf_index_fnum(index));
    return (n < 0 || n >= DCF_ROOT_PATH_LEN) ? -1 : 0;
}

// A stale search cache is renewed before the card is searched.
void renew_search_cache(dcfr *r, const char *dir)
{
    // Bit 0 is raised by update_pending_dcf_ele when an object's files have changed. It is cleared
    // below, so the cost of a sync is paid once per change.
    if (!(r->pbc_ctrl_flags & 1))
        return;
    ff_sync(r->root_path[0], 0);
    char p[DCF_ROOT_PATH_LEN + 4];
    fmt(p, sizeof p, "%s*.*", dir);
    ff_search_cache_reserve(p);
    r->pbc_ctrl_flags &= (uint8_t)~1u;
}

bool root_prefix(const dcfr *r, const char *name)
{
    return ieqn(name, r->file_prefix, (size_t)prefix_len(r));
}

}  // namespace

extern "C" {

int get_ele_info(dcfr *r, ele_info *out, int32_t index, char *path)
{
    if (!out)
        return -1;
    // The result is cleared first and filled in only at the end, so a failed call leaves zeros
    // rather than half a sum.
    memset(out, 0, sizeof *out);
    if (!r) {
        DCF_MSG("get_ele_info %d: Invalid dcf root", __LINE__);
        return -1;
    }
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    // Directory numbers below DCF_MIN_DIR and file number 0 name no object.
    if (dcfu_check_index_bound(r, index) != 0 || d < DCF_MIN_DIR || f == 0) {
        DCF_MSG("get_ele_info[%d]: invalid DCF file name", __LINE__);
        return -1;
    }
    char dir[DCF_ROOT_PATH_LEN], pat[DCF_ROOT_PATH_LEN];
    if (ele_pattern(r, index, dir, pat) != 0) {
        DCF_MSG("get_ele_info %d: Fail to get output file name", __LINE__);
        return -1;
    }
    // This must come before the search, or files written since the last one could be missed.
    renew_search_cache(r, dir);
    find_buf fb;
    if (!fb.get()) {
        DCF_MSG("Cannot get FF_DTA buffer!!");
        return -1;
    }
    const int fdig = r->file_num_len;
    const int plen = prefix_len(r);
    // Companions are summed in e while the main file is held apart, because a better candidate may
    // still replace it during the search.
    ele_info e{};
    char main_name[k_name_max + 1] = "";
    uint64_t main_size = 0;
    int main_type = -1;
    UB main_attr = 0;
    dcft *held = dcf_find_held_table(r, d);
    // If a table is held for the directory, it has the last word: a main file whose number it does
    // not list is not accepted further down.
    const bool in_table = held && dcf_bm_test(held->fidx_tbls, f);
    for (int rc = ff_fsfirst(pat, k_attr_mask, fb.fd); rc == 0; rc = ff_fsnext(fb.fd)) {
        const char *name = entry_name(*fb.fd);
        // The length limit also protects the strcpy into main_name, which holds k_name_max
        // characters and a terminator.
        if (strlen(name) > k_name_max || !strrchr(name, '.'))
            continue;
        const uint64_t sz = fb.fd->size;
        const bool ro = (fb.fd->attr & FF_ATTR_RDONLY) != 0;
        int anc = 0;
        if (dcfu_is_thm(name) || dcfu_is_ifo(name) || (anc = dcfu_is_ancilla(name)) != 0) {
            if (dcfu_is_thm(name))
                e.thm = 1;
            else if (dcfu_is_ifo(name))
                e.ifo = 1;
            else
                e.ancilla = (uint8_t)anc;
            e.fcount++;
            e.size += sz;
        } else if (dcfu_is_split_file(r, name)) {
            // A split file must have exactly prefix, number and a four-character extension: 4 + 4
            // + 4 = 12 characters for a prefix and a number of four each.
            if ((int)strlen(name) != plen + fdig + 4)
                continue;
            e.fcount++;
            e.size += sz;
        } else if (dcfu_is_main_file(r, name)) {
            const char *dot = strrchr(name, '.');
            // The number has to stand directly before the dot, as in IMG_0005.JPG; the pattern
            // alone does not ensure this.
            if (dot - name < fdig || !all_digits(dot - fdig, fdig))
                continue;
            const int t = dcfu_get_ftype(name);
            if (t < 0) {
                DCF_MSG("get_ele_info %d: Unknow file type=%d", __LINE__, t);
                continue;
            }
            // One main file per object: a root of one kind takes a file of its kind (an image
            // and a clip may share a number), then the root's own prefix wins.
            const bool own = r->root_type == DCF_RTYPE_ALL || t == r->root_type;
            const bool main_own = r->root_type == DCF_RTYPE_ALL || main_type == r->root_type;
            if (main_name[0] && own == main_own && !(root_prefix(r, name) && !root_prefix(r, main_name)))
                continue;
            if (main_name[0] && main_own && !own)
                continue;
            dcf_ctx *c = ctx_of(r);
            // A file whose kind has neither a root of its own nor a combined root on this drive
            // belongs to no object.
            if (c && !c->root[t] && !c->root[DCF_RTYPE_ALL])
                continue;
            if (held && !in_table)
                continue;
            strcpy(main_name, name);
            main_size = sz;
            main_type = t;
            main_attr = fb.fd->attr;
            // The main file skips the read-only step at the end of the loop, because it may yet be
            // replaced; its own attribute is judged after the search.
            continue;
        } else {
            continue;
        }
        if (ro)
            e.readonly = 1;
    }
    if (!fb.put())
        DCF_MSG("Cannot release FF_DTA buffer!!");
    if (!main_name[0]) {
        // Without a main file the object still counts if the loaded directory table lists it.
        if (!r->dcft_dir || r->dcft_dir->dnum != d || !dcf_bm_test(r->dcft_dir->fidx_tbls, f)) {
            DCF_MSG("get_ele_info %d: file not exist in table", __LINE__);
            return -1;
        }
        // In this case path receives the search pattern, not the name of a file. The buffer must
        // hold DCF_ROOT_PATH_LEN characters.
        if (path)
            strcpy(path, pat);
        *out = e;
        return 0;
    }
    // A clip is counted with its companions: 1000 bytes and a 10-byte companion make 2 files and
    // 1010 bytes.
    if (main_type == DCF_RTYPE_VIDEO) {
        e.fcount++;
        e.size += main_size;
        if (main_attr & FF_ATTR_RDONLY)
            e.readonly = 1;
    } else {
        // Objects of other kinds consist of the main file alone, so the companions' sums, flags
        // and read-only state are thrown away.
        e = ele_info{};
        e.fcount = 1;
        e.size = main_size;
        e.readonly = (main_attr & FF_ATTR_RDONLY) ? 1 : 0;
    }
    if (path) {
        int n = fmt(path, DCF_ROOT_PATH_LEN, "%s%s", dir, main_name);
        if (n < 0 || n >= DCF_ROOT_PATH_LEN) {
            DCF_MSG("get_ele_info: Fail to get output file name");
            path[0] = 0;
            return -1;
        }
    }
    *out = e;
    return 0;
}

int check_dcf_ele_by_fn(dcfr *r, const char *path, ele_info *out)
{
    if (!out)
        return -1;
    memset(out, 0, sizeof *out);
    if (!r || !path)
        return -1;
    const char *sep = nullptr;
    // Both separators are accepted, and the last one found marks where the file name begins.
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/')
            sep = p;
    const char *base = sep ? sep + 1 : path;
    const char *dot = strrchr(base, '.');
    if (!dot) {
        DCF_MSG("check_dcf_ele_by_fn: invalid filename (1)");
        return -1;
    }
    const int fdig = r->file_num_len;
    // The digits in front of the dot identify the object, so a name that is too short or has other
    // characters there is refused.
    if (dot - base < fdig || !all_digits(dot - fdig, fdig)) {
        DCF_MSG("check_dcf_ele_by_fn: invalid filename (2)");
        return -1;
    }
    if (!sep) {
        DCF_MSG("check_dcf_ele_by_fn: invalid filename (3)");
        return -1;
    }
    char pat[DCF_ROOT_PATH_LEN];
    char q[24];
    wild(q, prefix_wild(r), false);
    int n = fmt(pat, sizeof pat, "%.*s%s%.*s*", (int)(base - path), path, q, fdig, dot - fdig);
    if (n < 0 || n >= (int)sizeof pat)
        return -1;
    find_buf fb;
    if (!fb.get()) {
        DCF_MSG("Cannot get FF_DTA buffer!!");
        return -1;
    }
    const bool video = dcfu_get_ext_class(path, 0) == 1;
    const int plen = prefix_len(r);
    const int elen = (int)strlen(dot);
    ele_info e{};
    bool have_main = false;
    char main_prefix[20] = "";
    uint64_t main_size = 0;
    int rc = ff_fsfirst(pat, k_attr_mask, fb.fd);
    // A result of -1 passes without a message, other failures are logged. In both cases the loop
    // does not run, and the call ends with -1 for want of a main file.
    if (rc != 0 && rc != -1)
        DCF_MSG("check_dcf_ele_by_fn: can not search file");
    for (; rc == 0; rc = ff_fsnext(fb.fd)) {
        const char *name = entry_name(*fb.fd);
        if (strlen(name) > k_name_max)
            continue;
        const char *ndot = strrchr(name, '.');
        if (!ndot)
            continue;
        const bool ro = (fb.fd->attr & FF_ATTR_RDONLY) != 0;
        // Number of characters in front of the digits; it is negative when the name is too short
        // to hold the number.
        const int pfx = (int)(ndot - name) - fdig;
        if (video) {
            // Comparing one character more than the extension includes the terminator, so ".MOV"
            // does not match a longer extension that begins the same way.
            if (!ieqn(ndot, dot, (size_t)elen + 1))
                continue;
            // main_prefix has 20 bytes, so the length is limited before the prefix is copied into
            // it.
            if (pfx > 16) {
                DCF_MSG("Invalid file found, prefix is too long");
                continue;
            }
            if (dcfu_is_split_file(r, name)) {
                // The prefix must have the configured length, otherwise the part is left out of
                // the sum.
                if ((int)strlen(name) != plen + fdig + elen) {
                    DCF_MSG("check_dcf_ele_by_fn: file prefix didn't fit the config length(1)");
                    continue;
                }
                e.fcount++;
                e.size += fb.fd->size;
            } else if (dcfu_is_main_file(r, name) && pfx >= 0) {
                if (have_main && !ieqn(name, main_prefix, (size_t)pfx + 1))
                    continue;
                // The first main file found supplies the size; later ones do not change it.
                if (!have_main) {
                    memcpy(main_prefix, name, (size_t)pfx);
                    main_prefix[pfx] = 0;
                    have_main = true;
                    main_size = fb.fd->size;
                }
            } else {
                continue;
            }
        } else {
            int anc = 0;
            // For other kinds the companions set their flags and can make the object read-only,
            // but add nothing to its size or file count.
            if (dcfu_is_thm(name))
                e.thm = 1;
            else if (dcfu_is_ifo(name))
                e.ifo = 1;
            else if ((anc = dcfu_is_ancilla(name)) != 0)
                e.ancilla = (uint8_t)anc;
            else if (dcfu_is_main_file(r, name) && ieqn(ndot, dot, (size_t)elen + 1)) {
                if ((int)strlen(name) != plen + elen + fdig) {
                    DCF_MSG("check_dcf_ele_by_fn: file prefix didn't fit the config length(2)");
                    continue;
                }
                if (!have_main) {
                    have_main = true;
                    main_size = fb.fd->size;
                }
            } else {
                continue;
            }
        }
        if (ro)
            e.readonly = 1;
    }
    if (!fb.put())
        DCF_MSG("Cannot release FF_DTA buffer!!");
    // Companions alone do not make an object: the call fails and *out keeps the zeros set at the
    // start.
    if (!have_main)
        return -1;
    e.size += main_size;
    e.fcount++;
    *out = e;
    return 0;
}

int dcf_normalize_prefix(dcfr *r, int32_t index)
{
    if (!r || dcfu_check_index_bound(r, index) != 0 || dcf_index_dnum(index) < DCF_MIN_DIR)
        return -1;
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    char dir[DCF_ROOT_PATH_LEN], pat[DCF_ROOT_PATH_LEN];
    char postfix[DCF_POSTFIX_LEN];
    dcfu_get_postfix(r, index, postfix);
    fmt(dir, sizeof dir, "%s%c%0*d%s", r->root_path, r->slash[0], (int)r->dir_num_len, d, postfix);
    find_buf fb;
    if (!fb.get()) {
        DCF_MSG("Cannot get FF_DTA buffer!!");
        return -1;
    }
    // The directory is tried under its expected name first. If it carries another postfix, the
    // root is searched for a valid directory with the same number, so "100*" can find it.
    bool have_dir = dcfu_dir_exist(dir) == 1;
    if (!have_dir) {
        fmt(pat, sizeof pat, "%s%c%0*d*", r->root_path, r->slash[0], (int)r->dir_num_len, d);
        for (int rc = ff_fsfirst(pat, FF_ATTR_DIR, fb.fd); rc == 0 && !have_dir; rc = ff_fsnext(fb.fd)) {
            const char *name = entry_name(*fb.fd);
            int num = 0;
            if ((fb.fd->attr & FF_ATTR_DIR) && dcfu_check_dir(r, name, &num) == 0 && num == d) {
                fmt(dir, sizeof dir, "%s%c%s", r->root_path, r->slash[0], name);
                have_dir = true;
            }
        }
    }
    // Names are gathered first: renaming while the directory is being searched would disturb
    // the search.
    constexpr int k_max = 8;
    char names[k_max][k_name_max + 1];
    int count = 0;
    // The result stays -1 until a file proves to have the right prefix already or a rename
    // succeeds.
    int rval = -1;
    if (have_dir) {
        char q[24];
        const int plen = prefix_len(r);
        wild(q, plen, false);
        fmt(pat, sizeof pat, "%s%c%s%0*d*", dir, r->slash[0], q, (int)r->file_num_len, f);
        for (int rc = ff_fsfirst(pat, k_attr_mask, fb.fd); rc == 0 && count < k_max; rc = ff_fsnext(fb.fd)) {
            const char *name = entry_name(*fb.fd);
            if (strlen(name) > k_name_max)
                continue;
            // One file that already has the root's prefix shows that there is nothing to do, so
            // the names gathered so far are dropped. THM and IFO companions do not count as this
            // proof.
            if (!dcfu_is_thm(name) && !dcfu_is_ifo(name) && root_prefix(r, name)) {
                rval = 0;
                count = 0;
                break;
            }
            strcpy(names[count++], name);
        }
        for (int i = 0; i < count; i++) {
            // The name must be longer than the prefix, since its first plen characters are
            // overwritten in place.
            if ((int)strlen(names[i]) <= plen)
                continue;
            char from[DCF_ROOT_PATH_LEN], to[DCF_ROOT_PATH_LEN];
            // The old path has to be built before the prefix is written over the name that both
            // paths are made from.
            fmt(from, sizeof from, "%s%c%s", dir, r->slash[0], names[i]);
            memcpy(names[i], r->file_prefix, (size_t)plen);
            fmt(to, sizeof to, "%s%c%s", dir, r->slash[0], names[i]);
            // One successful rename is enough for a result of 0, even if other files of the object
            // keep their names.
            if (ff_rename(from, to) == 0)
                rval = 0;
        }
    }
    if (!fb.put())
        DCF_MSG("Cannot release FF_DTA buffer!!");
    return rval;
}

// ---- closing pass ---------------------------------------------------------------------------------

// The sizes of the synonym files beside an image main file (same name, other extension).
static uint64_t syno_sizes(const dcfr *r, const char *main_path)
{
    uint64_t total = 0;
    const char *dot = strrchr(main_path, '.');
    if (!dot)
        return 0;
    for (int i = 0; i < 2; i++) {
        char ext[6];
        // Five bytes are copied and terminated here, so the configured field does not need a
        // terminator of its own.
        memcpy(ext, r->syno_ext[i], 5);
        ext[5] = 0;
        // A leading dot in the setting is skipped, so ".WAV" and "WAV" lead to the same path; an
        // empty entry is passed over.
        const char *e = ext[0] == '.' ? ext + 1 : ext;
        if (!*e)
            continue;
        char p[DCF_ROOT_PATH_LEN];
        fmt(p, sizeof p, "%.*s.%s", (int)(dot - main_path), main_path, e);
        ff_stat st;
        // A synonym file that does not exist adds nothing and is no error.
        if (ff_fstat(p, &st) == 0)
            total += st.size;
    }
    return total;
}

}  // extern "C"

void dcf::add_sizes(dcfr *r, int d, uint64_t size, bool ro)
{
    // Several tables may describe the same directory. Each one that holds directory d gets the
    // size, or their totals would drift apart, while the root's total grows once.
    dcft *all[5] = {r->dcft_dir, r->dcft_pbc, r->dcft_pbn, r->dcft_pbp, r->dcft_extra};
    for (dcft *t : all)
        if (t && t->dnum == d) {
            t->total_fsize += size;
            if (ro)
                t->total_ro_fsize += size;
        }
    r->root_size += size;
    if (ro)
        r->root_ro_size += size;
}

extern "C" {

int update_pending_dcf_ele(dcfr *r, dcfr *second)
{
    if (!r) {
        DCF_MSG("update_pending_dcf_ele: Invalid dcf root");
        return -1;
    }
    // The second root must be a different one that is in use; passing r itself would count each
    // object twice.
    if (second && (second->max_index == 0 || second == r)) {
        DCF_MSG("update_pending_dcf_ele: Null t_queue");
        return -1;
    }
    dcf_pending_queue *q = &r->pending;
    // Head is copied because q->head is rewritten inside the loop, and the walk has to keep its
    // starting point.
    const uint32_t head = q->head % DCF_PENDING_SLOTS;
    bool first = true;
    for (uint32_t i = 1; i <= DCF_PENDING_SLOTS; i++) {
        // Walks the ring backwards from the slot before head. With 8 slots and head 2 the order is
        // 1, 0, 7, 6 and so on down to 2; adding the slot count keeps the unsigned value from
        // wrapping.
        const uint32_t s = (head + DCF_PENDING_SLOTS - i) % DCF_PENDING_SLOTS;
        // Index 0 marks an empty slot, and an entry whose ready mark is not 1 is left for a later
        // pass.
        if (q->index[s] == 0 || q->ready[s] != 1)
            continue;
        const int32_t index = (int32_t)q->index[s];
        if (first) {
            r->pbc_ctrl_flags |= 1;   // the object's files changed since the last search
            first = false;
        }
        ele_info e;
        char path[DCF_ROOT_PATH_LEN];
        if (get_ele_info(r, &e, index, path) != 0) {
            // The slot stays: a later pass retries.
            DCF_MSG("update_pending_dcf_ele: Cannot get_ele_info(0x%x)", (unsigned)index);
            // The pass ends here, so the entries not yet reached wait as well. The result is still
            // 0, and callers cannot tell from it that something was left over.
            return 0;
        }
        uint64_t size = e.size;
        // get_ele_info counts just the main file of an image, so files of the same name with the
        // synonym extensions are added here.
        if (cfg()->syno_mode == 1 && dcfu_get_ftype(path) == DCF_RTYPE_IMAGE)
            size += syno_sizes(r, path);
        const int d = dcf_index_dnum(index);
        dcf::add_sizes(r, d, size, e.readonly != 0);
        dcf_date_enter_closed(r, second, index, path);
        // The slot is released after the sizes and the date lists have been updated, and head
        // moves back to it.
        q->index[s] = 0;
        q->ready[s] = 0;
        q->head = s;
        // The second root lists the same object, so its totals and item records are brought up to
        // date with the same values.
        if (second)
            dcf::add_sizes(second, d, size, e.readonly != 0);
        dcf_itm_object_closed(r, index, &e);
        if (second)
            dcf_itm_object_closed(second, index, &e);
    }
    return 0;
}

// ---- pending objects out of the way -------------------------------------------------------------

// Renames one file by putting "_bak" (else "_b00".."_b99") before its extension.
static int rename_aside(const char *dir, const char *name, bool last)
{
    char from[DCF_ROOT_PATH_LEN], to[DCF_ROOT_PATH_LEN];
    fmt(from, sizeof from, "%s%s", dir, name);
    const char *dot = strrchr(name, '.');
    // A name without a dot is used whole, with an empty extension.
    const int stem = dot ? (int)(dot - name) : (int)strlen(name);
    const char *ext = dot ? dot : "";
    // IMG_0005.JPG becomes IMG_0005_bak.JPG. If that rename fails, for example because the name is
    // taken, IMG_0005_b00.JPG up to IMG_0005_b99.JPG are tried in turn.
    fmt(to, sizeof to, "%s%.*s_bak%s", dir, stem, name, ext);
    if (ff_rename(from, to) == 0)
        return 0;
    for (int i = 0; i < 100; i++) {
        fmt(to, sizeof to, "%s%.*s_b%02d%s", dir, stem, name, i, ext);
        if (ff_rename(from, to) == 0)
            return 0;
    }
    // The flag only chooses between the two messages; the result is -1 either way.
    if (last)
        DCF_MSG("clear_ele_pending_list(2): could not rename existing small file!! (%d)", __LINE__);
    else
        DCF_MSG("clear_ele_pending_list: could not rename existing small file!! (%d)", __LINE__);
    return -1;
}

// Parent directory number of a directory path that ends with a separator.
static int dir_number_of(const dcfr *r, const char *dir)
{
    char probe[DCF_ROOT_PATH_LEN + 2];
    // The made-up file name "x" turns the directory path into a file path, from which the
    // directory number is then taken.
    fmt(probe, sizeof probe, "%sx", dir);
    return dcfu_get_dir_num(r, probe);
}

int clear_ele_pending_list(dcf_pending_node **list, dcfr *r, const char *path_prefix)
{
    if (!list || !r || !path_prefix)
        return -1;
    const int plen = prefix_len(r);
    const size_t len = strlen(path_prefix);
    // In sequential mode, or when the path is too long, the list is released and no file is
    // renamed. With a prefix and a number of four characters each, the limit is 60 - 4 - 4 = 52.
    if (flag(DCF_CFG_SEQUENTIAL) || (int)len > 60 - plen - r->file_num_len) {
        release_pending_list(list);
        return 0;
    }
    find_buf fb;
    if (!fb.get()) {
        DCF_MSG("clear_ele_pending_list: Cannot get FF_DTA buffer!!");
        return -1;
    }
    const int pdir = dir_number_of(r, path_prefix);
    // The list is worked off from its tail towards its head, so the last node is looked up first.
    dcf_pending_node *tail = *list;
    while (tail && tail->next)
        tail = tail->next;
    for (dcf_pending_node *n = tail; n;) {
        // The link is saved now because the node itself is released at the end of the round.
        dcf_pending_node *prev = n->prev;
        const int32_t index = (int32_t)n->index;
        const int f = dcf_index_fnum(index);
        // Only the node's own files: those in its own directory that carry the root's prefix
        // and its number. Read-only files are locked recordings: they stay as they are.
        if (dcfu_check_index_bound(r, index) == 0 && dcf_index_dnum(index) == pdir && f > 0) {
            constexpr int k_max = 8;
            char names[k_max][k_name_max + 1];
            int count = 0;
            char pat[DCF_ROOT_PATH_LEN];
            // The four wildcards accept any characters in front of the number, so prefix and file
            // number are checked again for each hit.
            fmt(pat, sizeof pat, "%s????%04d.*", path_prefix, f);
            for (int rc = ff_fsfirst(pat, k_attr_mask, fb.fd); rc == 0 && count < k_max;
                 rc = ff_fsnext(fb.fd)) {
                const char *name = entry_name(*fb.fd);
                if (strlen(name) > k_name_max || (fb.fd->attr & FF_ATTR_RDONLY))
                    continue;
                if (!root_prefix(r, name) && !dcfu_is_split_file(r, name))
                    continue;
                if (dcfu_get_file_num(name, r->file_num_len) != f)
                    continue;
                strcpy(names[count++], name);
            }
            // Renaming waits until the search is over, since new names in the directory could
            // disturb it.
            for (int i = 0; i < count; i++)
                rename_aside(path_prefix, names[i], prev == nullptr);
        }
        // The node is released whether or not its files could be renamed. It must have come from
        // the non-cached pool.
        if (rel_mpl(MPL_ID_NCACHED, n) != E_OK)
            DCF_MSG("clear_ele_pending_list: Cannot remove Node");
        n = prev;
    }
    *list = nullptr;
    if (!fb.put())
        DCF_MSG("clear_ele_pending_list: Cannot release FF_DTA buffer!!");
    return 0;
}

// ---- copied objects ---------------------------------------------------------------------------------

static uint64_t less(uint64_t total, uint64_t size) { return total > size ? total - size : 0; }

static int enter_copy(dcfr *r, int32_t index, const ele_info &e, const char *dst_path)
{
    // The caller holds the root's mutex, if it has one, and has checked that d lies between
    // DCF_MIN_DIR and DCF_MAX_DIR.
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    const bool ro = e.readonly != 0;
    if (index > r->last_max_index)
        r->last_max_index = index;
    dcft *t = dcf_find_held_table(r, d);
    int result = 0;
    // A file number already set in the table means that the copy replaces an object, so counts
    // stay and only sizes and read-only state change.
    if (t && dcf_bm_test(t->fidx_tbls, f)) {
        ele_info old;
        if (check_dcf_ele_by_fn(r, dst_path, &old) != 0) {
            DCF_MSG("copy_dcf_ele: could not get existing dst file");
            return -1;
        }
        // The copy replaces the object: its size and read-only state take the old one's place.
        const bool was_ro = old.readonly != 0;
        // The old size leaves and the new one enters: a total of 500 with 200 replaced by 300
        // becomes 600. less() stops at 0, so a total that is too small does not wrap around.
        t->total_fsize = less(t->total_fsize, old.size) + e.size;
        r->root_size = less(r->root_size, old.size) + e.size;
        if (was_ro) {
            t->total_ro_fsize = less(t->total_ro_fsize, old.size);
            r->root_ro_size = less(r->root_ro_size, old.size);
            // The counters of read-only objects are not taken below 0; if the copy is read-only
            // too, they go up again just below.
            if (t->total_fmode > 0)
                t->total_fmode--;
            if (r->root_mode > 0)
                r->root_mode--;
        }
        if (ro) {
            t->total_ro_fsize += e.size;
            r->root_ro_size += e.size;
            t->total_fmode++;
            r->root_mode++;
        }
        result = 1;
    } else {
        // If no table is held for the directory, the root's own counts are the only ones that
        // change.
        if (t) {
            dcf_bm_set(t->fidx_tbls, f);
            t->total_famount++;
            t->total_fsize += e.size;
            if (ro) {
                t->total_ro_fsize += e.size;
                t->total_fmode++;
            }
        }
        r->root_fcount++;
        // dir_fcount starts at the lowest directory number: with DCF_MIN_DIR at 100, directory 102
        // is entry 2.
        if (r->dir_fcount)
            r->dir_fcount[d - DCF_MIN_DIR]++;
        r->root_size += e.size;
        if (ro) {
            r->root_ro_size += e.size;
            r->root_mode++;
        }
        // A negative first_index means that the root had no object so far.
        if (r->first_index < 0 || r->first_index > index)
            r->first_index = index;
    }
    if (t) {
        if (index > t->max_index)
            t->max_index = index;
        // Other tables of the same directory receive the updated state of t, so that they agree; t
        // itself is left out of the copy.
        dcft *all[5] = {r->dcft_dir, r->dcft_pbc, r->dcft_pbn, r->dcft_pbp, r->dcft_extra};
        for (dcft *o : all)
            if (o && o != t && o->dnum == d)
                dcfu_copy_dir_info(o, t);
    }
    // The result is 1 for a replaced object and 0 for a new one; the caller passes the difference
    // on to the item records.
    return result;
}

int copy_dcf_ele(dcf_global *g, int root_type, int src_slot, int dst_slot, int32_t src_index,
                 int32_t dst_index, const char *dst_path)
{
    if (!g || !g->ctbl) {
        DCF_MSG("copy_dcf_ele: Invalid global dcf");
        return -1;
    }
    if (dst_slot < 0 || dst_slot >= DCF_DRIVES) {
        DCF_MSG("copy_dcf_ele: Invalid dst_drive(%d)", dst_slot);
        return -1;
    }
    if (src_slot < 0 || src_slot >= DCF_DRIVES || root_type < 0 || root_type >= DCF_ROOT_TYPES ||
        !g->ctbl[src_slot].root[root_type]) {
        DCF_MSG("copy_dcf_ele: NUll source dcf root");
        return -1;
    }
    dcfr *src = g->ctbl[src_slot].root[root_type];
    dcf_ctx *c = &g->ctbl[dst_slot];
    // A negative slot marks a drive without a context.
    if (c->slot < 0) {
        DCF_MSG("copy_dcf_ele: NUll destination dcf context");
        return -1;
    }
    int dt = root_type;
    // The combined root holds objects of several kinds, so the extension of the destination
    // decides which root receives the copy. An unknown extension gives -1 and thus no root.
    if (root_type == DCF_RTYPE_ALL) {
        int cls = dcfu_get_ext_class(dst_path, 0);
        dt = cls ? dcfu_ftype2rtype(cls) : -1;
    }
    dcfr *dst = dt >= 0 ? c->root[dt] : nullptr;
    if (!dst) {
        DCF_MSG("copy_dcf_ele: NUll destination dcf root");
        return -1;
    }
    // Copying an object onto itself would change nothing, so the counts are left alone.
    if (src == dst && src_index == dst_index)
        return 0;
    const int d = dcf_index_dnum(dst_index);
    // The directory number is later used as an index into dir_fcount, so its range must be settled
    // before enter_copy runs.
    if (dcfu_check_index_bound(dst, dst_index) != 0 || d < DCF_MIN_DIR || d > DCF_MAX_DIR ||
        dcf_index_fnum(dst_index) == 0 || !dst_path)
        return -1;
    ele_info e;
    // Size and read-only state are taken from the source object and entered for the copy as they
    // are.
    if (get_ele_info(src, &e, src_index, nullptr) != 0) {
        DCF_MSG("can not get src ele info");
        return -1;
    }
    // The group's bitmap tells whether the directory number is in use; if not, the directory is
    // made before the object is entered.
    dcf_root_group *grp = dcfu_get_group(dst);
    if (!grp || !dcf_dir_bm_test(grp->dir_sequence, d)) {
        if (dcfu_create_obj_dir(g, dst, dst_index) < 0) {
            DCF_MSG("copy_dcf_ele:Could not create dst dir");
            return -1;
        }
    }
    // The combined root of the destination drive, if there is one, has to list the object too.
    // When it is the destination itself, it must not be counted twice.
    dcfr *second = c->root[DCF_RTYPE_ALL];
    if (second == dst)
        second = nullptr;
    // Each root is changed under its own mutex, where it has one. The two locks are taken one
    // after the other and never held together.
    if (dst->mutex > 0)
        dcfu_mutex_lock(dst->mutex);
    int rval = enter_copy(dst, dst_index, e, dst_path);
    if (rval >= 0)
        dcf_itm_object_entered(dst, dst_index, &e, rval == 1);
    if (dst->mutex > 0)
        dcfu_mutex_unlock(dst->mutex);
    // The combined root follows only when the first entry succeeded. A failure here does not
    // change the result, which is that of the destination root.
    if (rval >= 0 && second) {
        if (second->mutex > 0)
            dcfu_mutex_lock(second->mutex);
        if (enter_copy(second, dst_index, e, dst_path) >= 0)
            dcf_itm_object_entered(second, dst_index, &e, rval == 1);
        if (second->mutex > 0)
            dcfu_mutex_unlock(second->mutex);
    }
    return rval;
}

}  // extern "C"
