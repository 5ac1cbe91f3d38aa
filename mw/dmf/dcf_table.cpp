// The table buffers of a root and the bookkeeping that adding, deleting, locking and resizing
// an object performs on them and on the root's totals.

#include <string.h>

#include "core/heap.h"
#include "dcf_internal.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "dmf/dmf_dcf.h"

using namespace dcf;

namespace {

dcf_dir_loader_fn g_loader;
dcf_dir_remover_fn g_remover;

// The buffers of a root, in the order a directory is looked for.
struct held_set {
    dcft *t[5];
    int n;
};

held_set held_by(dcfr *r, int dnum)
{
    held_set h{};
    if (dnum <= 0)
        return h;
    dcft *all[5] = {r->dcft_dir, r->dcft_pbc, r->dcft_pbn, r->dcft_pbp, r->dcft_extra};
    for (dcft *t : all)
        if (t && t->dnum == dnum)
            h.t[h.n++] = t;
    return h;
}

void sub_size(uint64_t &total, uint64_t size) { total = total > size ? total - size : 0; }

// The drive's group-wide table of the shared last index, when that mode is on.
void share_last_set(dcfr *r, int dnum, int fnum)
{
    if (!flag(DCF_CFG_SHARE_LAST))
        return;
    dcf_ctx *c = ctx_of(r);
    if (!c || !c->share_last || !c->share_last->fidx_tbls)
        return;
    // The table holds one directory: numbers of another one would read as taken here. Its last
    // index is the drive's, whatever directory it holds.
    if (c->share_last->dnum != dnum) {
        const int32_t last = c->share_last->max_index;
        dcfu_reset_dir_info(c->share_last);
        c->share_last->max_index = last;
        c->share_last->dnum = dnum;
    }
    set_file_num(c->share_last, fnum);
}

// The windows and the extra table holding the same directory follow the directory table.
void mirror_into_window(dcfr *r, dcft *t)
{
    dcft *w[4] = {r->dcft_pbc, r->dcft_pbn, r->dcft_pbp, r->dcft_extra};
    for (dcft *b : w)
        if (b && b != t && b->dnum == t->dnum)
            dcfu_copy_dir_info(b, t);
}

bool valid_dir(int d) { return d >= DCF_MIN_DIR && d <= DCF_MAX_DIR; }

}  // namespace

extern "C" {

void dcf_set_dir_loader(dcf_dir_loader_fn load, dcf_dir_remover_fn remove)
{
    g_loader = load;
    g_remover = remove;
}

int dcf_load_dir(dcfr *r, int dnum, int table_mode)
{
    if (!r || !valid_dir(dnum) || !g_loader)
        return -1;
    return g_loader(r, dnum, table_mode);
}

dcft *dcf_find_held_table(dcfr *r, int dnum)
{
    if (!r)
        return nullptr;
    held_set h = held_by(r, dnum);
    return h.n ? h.t[0] : nullptr;
}

dcft *get_dcf_tmp_cache(const dcfr *r)
{
    int size = r ? dcf_fidx_tbl_size(r->file_num_len) : 0;
    if (!r || !G_dcf || size <= 0) {
        DCF_MSG("get_dcf_tmp_cache: input is invalid.");
        return nullptr;
    }
    if (!G_dcf->dcft_tmp) {
        G_dcf->dcft_tmp = dcfu_create_single_dir_info(size);
        if (!G_dcf->dcft_tmp)
            DCF_MSG("get_dcf_tmp_cache: Cannot create tmp cache.");
    } else if (G_dcf->dcft_tmp->fidx_tbls_size != size) {
        dcfu_release_single_dir_info(G_dcf->dcft_tmp);
        G_dcf->dcft_tmp = dcfu_create_single_dir_info(size);
        if (!G_dcf->dcft_tmp)
            DCF_MSG("get_dcf_tmp_cache: Cannot re-create tmp cache.");
    }
    return G_dcf->dcft_tmp;
}

int get_active_dcf_table(dcfr *r, dcft **out, int mode)
{
    if (!r || !out) {
        DCF_MSG("get_active_dcf_table: Invalid input buffer");
        return -1;
    }
    *out = nullptr;
    switch (mode) {
    case DCF_TM_DIR: case DCF_TM_DIR_ROOT: case DCF_TM_DIR_ROOT2: *out = r->dcft_dir; break;
    case DCF_TM_NOTABLE: return -2;
    case DCF_TM_PBC: case DCF_TM_PBC_ROOT: *out = r->dcft_pbc; break;
    case DCF_TM_PBP: case DCF_TM_PBP_ROOT: *out = r->dcft_pbp; break;
    case DCF_TM_PBN: case DCF_TM_PBN_ROOT: *out = r->dcft_pbn; break;
    case DCF_TM_EXTRA: case DCF_TM_EXTRA_ROOT:
        if (!r->dcft_extra)
            return -1;
        *out = r->dcft_extra;
        break;
    case DCF_TM_TMP:
        *out = get_dcf_tmp_cache(r);
        if (!*out) {
            DCF_MSG("get_active_dcf_table: get tmp dcf cache fail.");
            return -1;
        }
        break;
    default:
        DCF_MSG("get_active_dcf_table: Invalid table_mode(%d)", mode);
        return -1;
    }
    return *out ? 0 : -1;
}

int dcfu_create_root_tables(dcfr *r)
{
    int size = dcf_fidx_tbl_size(r->file_num_len);
    if (!r->dcft_dir) {
        r->dcft_dir = dcfu_create_single_dir_info(size);
        if (!r->dcft_dir) {
            DCF_MSG("Fail to get mpl(0), size %x", (unsigned)sizeof(dcft));
            return -1;
        }
    }
    if (!r->dir_fcount) {
        void *p = nullptr;
        if (pget_mpl(MPL_ID_CACHED, DCF_DIR_SLOTS * sizeof(uint16_t), &p) != E_OK || !p) {
            DCF_MSG("Fail to get mpl(1), size %x", (unsigned)(DCF_DIR_SLOTS * sizeof(uint16_t)));
            return -1;
        }
        memset(p, 0, DCF_DIR_SLOTS * sizeof(uint16_t));
        r->dir_fcount = static_cast<uint16_t *>(p);
    }
    return 0;
}

int dcfu_create_pb_tables(dcfr *r)
{
    int size = dcf_fidx_tbl_size(r->file_num_len);
    struct { dcft **slot; const char *tag; } want[4] = {
        {&r->dcft_pbc, "1"}, {&r->dcft_pbp, "2"}, {&r->dcft_pbn, "3"}, {&r->dcft_extra, "4"}};
    const int n = dcfu_is_large_mem() ? 4 : 3;
    for (int i = 0; i < n; i++) {
        if (*want[i].slot) {
            dcfu_reset_dir_info(*want[i].slot);
            continue;
        }
        *want[i].slot = dcfu_create_single_dir_info(size);
        if (!*want[i].slot) {
            DCF_MSG("Fail to get mpl(%s), size %x", want[i].tag, (unsigned)sizeof(dcft));
            return -1;
        }
    }
    return 0;
}

void dcfu_release_root_tables(dcfr *r)
{
    dcft **all[5] = {&r->dcft_dir, &r->dcft_pbc, &r->dcft_pbp, &r->dcft_pbn, &r->dcft_extra};
    for (dcft **t : all)
        if (*t) {
            dcfu_release_single_dir_info(*t);
            *t = nullptr;
        }
    if (r->dir_fcount) {
        rel_mpl(MPL_ID_CACHED, r->dir_fcount);
        r->dir_fcount = nullptr;
    }
}

void dcf_reset_root(dcfr *r, int keep_last_index)
{
    if (!r)
        return;
    if (!keep_last_index)
        r->last_index = 0;
    r->last_max_index = 0;
    r->root_count = 0;
    r->root_fcount = 0;
    r->root_mode = 0;
    r->root_size = 0;
    r->root_ro_size = 0;
    r->pbc_index = 0;
    if (r->dir_fcount)
        memset(r->dir_fcount, 0, DCF_DIR_SLOTS * sizeof(uint16_t));
    dcf_pending_queue_init(&r->pending);
    dcfu_reset_dir_info(r->dcft_dir);
    r->first_index = r->max_index + 1;
}

// ---- bookkeeping ------------------------------------------------------------------------------

int add_dcf_ele(dcfr *r, int32_t index, uint32_t mode, uint64_t size, int table_mode)
{
    if (!r) {
        DCF_MSG("add_dcf_ele: Invalid dcf root");
        return -1;
    }
    if (dcfu_check_index_bound(r, index) != 0 || !valid_dir(dcf_index_dnum(index)) ||
        dcf_index_fnum(index) == 0) {
        DCF_MSG("add_dcf_ele: Index out of boundary");
        return -1;
    }
    dcft *t = nullptr;
    int got = get_active_dcf_table(r, &t, table_mode);
    if (got != 0) {
        if (table_mode == DCF_TM_TMP)
            DCF_MSG("add_dcf_ele: get tmp dcf cache fail.");
        // An absent extra table is simply not kept up to date.
        if (table_mode == DCF_TM_EXTRA || table_mode == DCF_TM_EXTRA_ROOT)
            return r->dcft_extra ? -1 : 0;
        return got;
    }
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    if (f > dcf_table_fnum_limit(t)) {
        DCF_MSG("add_dcf_ele: Index out of boundary");
        return -1;
    }
    // A buffer holds one directory: numbers of another one would read as its objects.
    if (t->dnum != 0 && t->dnum != d && t->total_famount > 0) {
        DCF_MSG("add_dcf_ele: dnum(%d) mismatch, dcft->dnum=%d", d, (int)t->dnum);
        return -1;
    }
    const bool ro = (mode & DCF_MODE_RO) != 0;
    const bool dir_root = table_mode == DCF_TM_DIR_ROOT || table_mode == DCF_TM_DIR_ROOT2;

    t->total_fsize += size;
    if (ro)
        t->total_ro_fsize += size;
    if (mode & DCF_MODE_COMPANION) {
        if (dir_root) {
            r->root_size += size;
            if (ro)
                r->root_ro_size += size;
        }
        return 1;
    }
    // A read-only object is counted once, when the object itself enters the table.
    if (!count_object(t, f, index, ro))
        return 1;

    if (dir_root) {
        t->dnum = d;
        mirror_into_window(r, t);
        share_last_set(r, d, f);
    }
    if (table_mode == DCF_TM_DIR)
        share_last_set(r, d, f);
    switch (table_mode) {
    case DCF_TM_DIR: case DCF_TM_PBC: case DCF_TM_PBP: case DCF_TM_PBN: case DCF_TM_EXTRA:
    case DCF_TM_TMP:
        return 0;
    case DCF_TM_PBP_ROOT: case DCF_TM_PBN_ROOT: case DCF_TM_PBC_ROOT: case DCF_TM_EXTRA_ROOT:
        t->dnum = d;
        break;
    default:
        break;
    }
    if (ro)
        r->root_mode++;
    r->root_fcount++;
    r->root_size += size;
    if (ro)
        r->root_ro_size += size;
    if (r->dir_fcount)
        r->dir_fcount[d - DCF_MIN_DIR]++;
    if (index > r->last_max_index)
        r->last_max_index = index;
    if (index > r->pbc_index)
        r->pbc_index = index;
    if (r->first_index < 0 || r->first_index > index)
        r->first_index = index;
    return 0;
}

int update_syno_file_size(dcfr *r, int32_t index, uint64_t size, uint32_t mode, int table_mode)
{
    if (!r) {
        DCF_MSG("update_syno_file_size: Null dcfr");
        return -1;
    }
    dcft *t = nullptr;
    if (get_active_dcf_table(r, &t, table_mode) != 0) {
        if (table_mode == DCF_TM_TMP)
            DCF_MSG("update_syno_file_size: get tmp dcf cache fail.");
        return -1;
    }
    t->total_fsize += size;
    if (mode & DCF_MODE_RO)
        t->total_ro_fsize += size;
    if (table_mode == DCF_TM_DIR_ROOT || table_mode == DCF_TM_DIR_ROOT2) {
        t->dnum = dcf_index_dnum(index);
        mirror_into_window(r, t);
    }
    return 0;
}

int set_dcf_ele_mode(dcfr *r, int32_t index, int set, uint64_t size, uint32_t old_mode)
{
    if (!r) {
        DCF_MSG("set_dcf_ele_mode: Null dcf root");
        return -1;
    }
    const bool was = (old_mode & DCF_MODE_RO) != 0;
    const bool now = set != 0;
    if (was == now)
        return 0;
    held_set h = held_by(r, dcf_index_dnum(index));
    for (int i = 0; i < h.n; i++) {
        if (now) {
            h.t[i]->total_fmode++;
            h.t[i]->total_ro_fsize += size;
        } else {
            if (h.t[i]->total_fmode > 0)
                h.t[i]->total_fmode--;
            sub_size(h.t[i]->total_ro_fsize, size);
        }
    }
    if (now) {
        r->root_mode++;
        r->root_ro_size += size;
    } else {
        if (r->root_mode > 0)
            r->root_mode--;
        sub_size(r->root_ro_size, size);
    }
    return 0;
}

int get_dcf_ele_size(dcfr *r, int32_t index, uint64_t *out)
{
    if (!r || !out) {
        DCF_MSG("get_dcf_ele_size: Empty input buffer");
        return -1;
    }
    ele_info e;
    if (get_ele_info(r, &e, index, nullptr) != 0) {
        DCF_MSG("get_dcf_ele_size: Get ele_info fail");
        return -1;
    }
    *out = e.size;
    return 0;
}

int del_dcf_ele_portion(dcfr *r, int32_t index, uint64_t size, uint32_t mode)
{
    if (!r) {
        DCF_MSG("del_dcf_ele_portion: Empty dcf root");
        return -1;
    }
    const bool ro = (mode & DCF_MODE_RO) != 0;
    sub_size(r->root_size, size);
    if (ro)
        sub_size(r->root_ro_size, size);
    held_set h = held_by(r, dcf_index_dnum(index));
    for (int i = 0; i < h.n; i++) {
        sub_size(h.t[i]->total_fsize, size);
        if (ro)
            sub_size(h.t[i]->total_ro_fsize, size);
    }
    return 0;
}

}  // extern "C"

// ---- successor of a deleted object --------------------------------------------------------------

namespace {

// The table to read directory d from: a buffer holding it, else the temporary table loaded.
dcft *table_for(dcfr *r, int d)
{
    dcft *t = dcf_find_held_table(r, d);
    if (t)
        return t;
    t = get_dcf_tmp_cache(r);
    if (!t)
        return nullptr;
    if (t->dnum == d)
        return t;
    dcfu_reset_dir_info(t);
    if (dcf_load_dir(r, d, DCF_TM_TMP) != 0 || t->dnum != d)
        return nullptr;
    return t;
}

// First object of d (number 1 when set, else the next used one), or -1.
int32_t first_of(dcfr *r, int d)
{
    dcft *t = table_for(r, d);
    if (!t)
        return -1;
    int f = get_next_file_num(t, 0);
    return f > 0 ? dcf_make_index(d, f) : -1;
}

// Last object of d at or below the file number of the root's largest allowed index.
int32_t last_of(dcfr *r, int d)
{
    dcft *t = table_for(r, d);
    if (!t)
        return -1;
    int f = get_prev_file_num(t, dcf_index_fnum(r->max_index) + 1);
    return f > 0 ? dcf_make_index(d, f) : -1;
}

int32_t successor(dcfr *r, dcft *td, int d, int f)
{
    int n = get_next_file_num(td, f);
    if (n > 0)
        return dcf_make_index(d, n);
    int up = dcf_next_nonempty_dir(r, d);
    if (up > d)
        return first_of(r, up);
    n = get_prev_file_num(td, f);
    if (n > 0)
        return dcf_make_index(d, n);
    int down = dcf_prev_nonempty_dir(r, d);
    if (down < 0 || down == d)
        return -1;
    return down > d ? first_of(r, down) : last_of(r, down);
}

}  // namespace

extern "C" {

int del_dcf_ele(dcfr *r, int32_t index, const char *path, uint64_t size, uint32_t mode)
{
    if (!r || dcfu_check_index_bound(r, index) != 0 || !valid_dir(dcf_index_dnum(index))) {
        DCF_MSG("del_dcf_ele: Empty input buffer");
        return -1;
    }
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    const bool ro = (mode & DCF_MODE_RO) != 0;
    held_set h = held_by(r, d);
    // Without a buffer of the directory the temporary table is loaded first, so that a failure
    // leaves the totals untouched.
    dcft *td = h.n ? h.t[0] : nullptr;
    if (!td) {
        td = get_dcf_tmp_cache(r);
        if (!td) {
            DCF_MSG("del_dcf_ele: get dcft_tmp cache fail.");
            return -1;
        }
        if (td->dnum != d) {
            dcfu_reset_dir_info(td);
            if (dcf_load_dir(r, d, DCF_TM_TMP) != 0 || td->dnum != d) {
                DCF_MSG("del_dcf_ele: get tmp dcf cache fail(1s)");
                return -1;
            }
        }
    }

    sub_size(r->root_size, size);
    if (ro)
        sub_size(r->root_ro_size, size);
    for (int i = 0; i < h.n; i++) {
        sub_size(h.t[i]->total_fsize, size);
        if (ro)
            sub_size(h.t[i]->total_ro_fsize, size);
    }
    if (path) {
        const char *base = path;
        for (const char *p = path; *p; p++)
            if (*p == '\\' || *p == '/')
                base = p + 1;
        if (dcfu_is_split_file(r, base))
            return 0;
    }

    if (r->root_fcount > 0)
        r->root_fcount--;
    if (ro && r->root_mode > 0)
        r->root_mode--;
    if (r->dir_fcount && r->dir_fcount[d - DCF_MIN_DIR] > 0)
        r->dir_fcount[d - DCF_MIN_DIR]--;
    if (r->dir_fcount && r->dir_fcount[d - DCF_MIN_DIR] == 0 && flag(DCF_CFG_RM_EMPTY_DIR)) {
        if (!path || (!strchr(path, '\\') && !strchr(path, '/')))
            DCF_MSG("del_dcf_ele: Fail to Remove Empty Dir");
        else if (g_remover)
            g_remover(r, d, path);
    }
    for (int i = 0; i < h.n; i++)
        if (dcf_bm_test(h.t[i]->fidx_tbls, f)) {
            dcf_bm_clear(h.t[i]->fidx_tbls, f);
            if (h.t[i]->total_famount > 0)
                h.t[i]->total_famount--;
            if (ro && h.t[i]->total_fmode > 0)
                h.t[i]->total_fmode--;
        }
    if (!h.n)
        dcf_bm_clear(td->fidx_tbls, f);

    const int32_t s = r->root_fcount > 0 ? successor(r, td, d, f) : -1;

    for (int i = 0; i < h.n; i++)
        if (h.t[i]->max_index == index) {
            // The buffer's own largest remaining object, 0 when it holds none any more.
            int last = get_last_file_num(h.t[i]);
            h.t[i]->max_index = last > 0 ? dcf_make_index(d, last) : 0;
        }
    if (r->pbc_index == index)
        r->pbc_index = s;
    if (h.n && !flag(DCF_CFG_KEEP_FNUM) && h.t[0] == r->dcft_dir && r->last_index == index) {
        if (flag(DCF_CFG_RM_EMPTY_DIR)) {
            if (s < 0) {
                r->last_index = dcf_make_index(cfg()->min_dir_num, 0);
            } else {
                int sd = dcf_index_dnum(s);
                dcft *src = dcf_find_held_table(r, sd);
                if (src && src != r->dcft_dir)
                    dcfu_copy_dir_info(r->dcft_dir, src);
                // The extra table's directory is in use now: the one after it is prepared.
                if (src && r->dcft_extra && r->dcft_extra->dnum == sd)
                    dcf_prefetch_next_dir(ctx_of(r), r, dcfu_get_group(r), sd);
                else if (!src)
                    dcf_load_dir(r, sd, DCF_TM_DIR);
                r->last_index = s;
            }
        } else {
            r->last_index = (s > 0 && dcf_index_dnum(s) == r->dcft_dir->dnum)
                                ? s
                                : dcf_make_index(r->dcft_dir->dnum, 0);
        }
    }
    if (r->last_max_index == index)
        r->last_max_index = s < 1 ? 0 : s;
    if (r->first_index == index)
        r->first_index = s < 1 ? -1 : s;
    return 0;
}

// Removes an object from the tables only; the card is not touched.
int del_dcf_ele_cache(dcfr *r, int32_t index, const char *path)
{
    if (!r || dcfu_check_index_bound(r, index) != 0 || !valid_dir(dcf_index_dnum(index))) {
        DCF_MSG("del_dcf_ele_cache: Empty input buffer");
        return -1;
    }
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    held_set h = held_by(r, d);
    if (r->root_fcount > 0)
        r->root_fcount--;
    if (r->dir_fcount && r->dir_fcount[d - DCF_MIN_DIR] > 0)
        r->dir_fcount[d - DCF_MIN_DIR]--;
    for (int i = 0; i < h.n; i++) {
        if (dcf_bm_test(h.t[i]->fidx_tbls, f)) {
            dcf_bm_clear(h.t[i]->fidx_tbls, f);
            if (h.t[i]->total_famount > 0)
                h.t[i]->total_famount--;
        }
        if ((cfg()->dupli_forbid & 2) && h.t[i]->forbid_file)
            dcf_bm_clear(h.t[i]->forbid_file, f);
    }
    int32_t s;
    if (r->dir_fcount && r->dir_fcount[d - DCF_MIN_DIR] > 0) {
        s = -1;
        dcft *td = h.n ? h.t[0] : table_for(r, d);
        int p = td ? get_prev_file_num(td, f) : -1;
        if (p > 0) {
            s = dcf_make_index(d, p);
        } else {
            // The previous object of the root, wrapping round to the highest directory.
            int down = dcf_prev_nonempty_dir(r, d);
            if (down > 0)
                s = last_of(r, down);
        }
        if (s < 0)
            return 0;
    } else {
        // The directory is empty now: only fields holding exactly its directory index match.
        s = index = dcf_make_index(d, 0);
    }
    for (int i = 0; i < h.n; i++)
        if (h.t[i]->max_index == index)
            h.t[i]->max_index = s;
    if (r->pbc_index == index)
        r->pbc_index = s;
    if (h.n && h.t[0] == r->dcft_dir && r->last_index == index)
        r->last_index = s;
    if (r->last_max_index == index)
        r->last_max_index = s;
    if (r->first_index == index)
        r->first_index = s;
    return 0;
}

int del_dcf_forbid_ele_cache(dcfr *r, int32_t index, int table_mode)
{
    if (!r || dcfu_check_index_bound(r, index) != 0 || !valid_dir(dcf_index_dnum(index))) {
        DCF_MSG("del_dcf_forbid_ele_cache: Invalid dcf root");
        return -1;
    }
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    switch (table_mode) {
    case DCF_TM_DIR: case DCF_TM_PBC: case DCF_TM_PBP: case DCF_TM_PBN: case DCF_TM_EXTRA:
    case DCF_TM_TMP:
        break;
    default:
        if (r->root_fcount > 0)
            r->root_fcount--;
        if (r->dir_fcount && r->dir_fcount[d - DCF_MIN_DIR] > 0)
            r->dir_fcount[d - DCF_MIN_DIR]--;
        break;
    }
    held_set h = held_by(r, d);
    for (int i = 0; i < h.n; i++)
        if (h.t[i]->total_famount > 0)
            h.t[i]->total_famount--;
    int p = (r->dcft_dir && r->dcft_dir->dnum == d) ? get_prev_file_num(r->dcft_dir, f) : -1;
    int32_t s;
    if (r->dir_fcount && r->dir_fcount[d - DCF_MIN_DIR] > 0 && p > 0)
        s = dcf_make_index(d, p);
    else
        s = index = dcf_make_index(d, 0);
    for (int i = 0; i < h.n; i++)
        if (h.t[i]->max_index == index)
            h.t[i]->max_index = s;
    if (r->pbc_index == index)
        r->pbc_index = s;
    if (h.n && h.t[0] == r->dcft_dir && r->last_index == index)
        r->last_index = s;
    if (r->last_max_index == index)
        r->last_max_index = s;
    if (r->first_index == index)
        r->first_index = s;
    return 0;
}

}  // extern "C"

namespace dcf {

int hold_from_held(dcfr *r, dcft *buf, int dnum)
{
    if (!buf || dnum < DCF_MIN_DIR)
        return -1;
    if (buf->dnum == dnum)
        return 0;
    // buf does not hold dnum, so the held table found is another buffer.
    if (const dcft *t = dcf_find_held_table(r, dnum))
        return dcfu_copy_dir_info(buf, t);
    return 1;
}

bool count_object(dcft *t, int fnum, int32_t index, bool ro)
{
    if (dcf_bm_test(t->fidx_tbls, fnum))
        return false;
    dcf_bm_set(t->fidx_tbls, fnum);
    t->total_famount++;
    if (ro)
        t->total_fmode++;
    if (index > t->max_index)
        t->max_index = index;
    return true;
}

}  // namespace dcf
