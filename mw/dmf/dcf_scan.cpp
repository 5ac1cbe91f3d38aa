// Reading the card into the engine's picture: the first pass over a root group's directories,
// the background count of the older directories, the file scan that decides what is an object,
// and the one-directory loads the tables ask for.

#include <string.h>

#include <prfile2.h>

#include "core/heap.h"
#include "dcf_engine_int.h"
#include "dmf/dcf_dbx.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_ext.h"
#include "dmf/dcf_itm.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"

using namespace dcf;

namespace {

const char *entry_name(const ff_find &f) { return f.long_name.s[0] ? f.long_name.s : f.short_name.s; }

bool digits(const char *s, int n)
{
    for (int i = 0; i < n; i++)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

bool in_group(const uint8_t *types, int t)
{
    for (int k = 0; k < 4 && types[k] != 0xff; k++)
        if (types[k] == t)
            return true;
    return false;
}

// Every root of a group, in the group's order.
template <typename F> void each_group_root(dcf_ctx *c, const dcf_root_group *g, F f)
{
    for (int k = 0; k < 4 && g->root_types[k] != 0xff; k++)
        if (dcfr *x = c->root[g->root_types[k]])
            f(x);
}

ff_find *take_find(void **raw)
{
    void *mem = nullptr;
    if (get_mpl_align_buf(&mem, raw, sizeof(ff_find), 32, MPL_ID_NCACHED) != 0 || !mem) {
        DCF_MSG("search_dcf_file: Cannot get FF_DTA buffer(0)!!");
        return nullptr;
    }
    return static_cast<ff_find *>(mem);
}

void give_find(void *raw)
{
    if (rel_mpl_align_buf(raw, MPL_ID_NCACHED) != 0)
        DCF_MSG("search_dcf_file: Cannot release FF_DTA buffer(0)!!");
}

// Per-root presence of numbers while counting a directory without a table of its own.
uint8_t g_count_bm[DCF_ROOT_TYPES][1250];
// Set while a load fills one root's buffer only (the temporary table is shared by the roots).
dcfr *g_only;
// Numbers of read-only video objects found by a scan, whose companions are locked afterwards.
uint8_t g_ro_bm[1250];
// Directory searches of the scans, which the index database saves.
unsigned g_searches;

// Counts an object into a root's totals without a table (background count).
void count_object(dcfr *r, int32_t index, bool ro, uint64_t size)
{
    const int d = dcf_index_dnum(index);
    r->root_fcount++;
    r->root_size += size;
    if (ro) {
        r->root_mode++;
        r->root_ro_size += size;
    }
    if (r->dir_fcount)
        r->dir_fcount[d - DCF_MIN_DIR]++;
    if (index > r->last_max_index)
        r->last_max_index = index;
    if (r->first_index < 0 || r->first_index > index)
        r->first_index = index;
}

// Enters one file of number index into root r. Result 1 for a new object, 0 otherwise.
int enter(dcfr *r, int32_t index, bool ro, uint64_t size, int mode)
{
    const int f = dcf_index_fnum(index);
    const uint32_t m = ro ? DCF_MODE_RO : 0;
    if (mode == DCF_TM_NOTABLE) {
        uint8_t *bm = g_count_bm[r->root_type];
        const int fresh = !dcf_bm_test(bm, f);
        dcf_itm_scan_note(r->root_type, index, ro, size, fresh);
        if (!fresh) {
            r->root_size += size;
            if (ro)
                r->root_ro_size += size;
            return 0;
        }
        dcf_bm_set(bm, f);
        count_object(r, index, ro, size);
        return 1;
    }
    dcft *t = nullptr;
    if (get_active_dcf_table(r, &t, mode) != 0) {
        log_printf_color(COLOR_RED, "search_dcf_files: get active dcf table fail(0)");
        return 0;
    }
    if (t->dnum == dcf_index_dnum(index) && dcf_bm_test(t->fidx_tbls, f)) {
        add_dcf_ele(r, index, m | DCF_MODE_COMPANION, size, mode);
        return 0;
    }
    return add_dcf_ele(r, index, m, size, mode) == 0 ? 1 : 0;
}

// Locks the companions of a read-only object: every file of its number in the directory.
void lock_companions(dcfr *r, const char *dir, int fnum, ff_find *fd)
{
    char pat[DCF_ROOT_PATH_LEN];
    const int plen = (int)slen(r->file_prefix, DCF_PREFIX_LEN);
    const int off = r->dcf_type == 0 ? 8 - r->file_num_len : plen;
    fmt(pat, sizeof pat, "%s%c%.*s%0*d*", dir, r->slash[0], off, "????????????????", (int)r->file_num_len, fnum);
    char path[DCF_ROOT_PATH_LEN];
    for (int e = ff_fsfirst(pat, 0x60, fd); e == 0; e = ff_fsnext(fd)) {
        if (fd->attr & FF_ATTR_RDONLY)
            continue;
        fmt(path, sizeof path, "%s%c%s", dir, r->slash[0], entry_name(*fd));
        int rc = ff_chmod(path, dcfu_ro_attr_set(fd->attr));
        if (rc != 0)
            DCF_MSG("search_dcf_file: Change file mode fail(0x%x):%d", (unsigned)rc, ff_get_errnum());
    }
}

}  // namespace

extern "C" {

int search_dcf_files(int slot, const uint8_t *types, dcfr *r, int dnum, const char *numstr,
                     const char *postfix, int mode)
{
    if (!G_dcf || slot < 0 || slot >= DCF_DRIVES || G_dcf->ctbl[slot].slot < 0) {
        DCF_MSG("search_dcf_files: invalid active ctx");
        return -1;
    }
    dcf_ctx *c = &G_dcf->ctbl[slot];
    int from_db = 0;
    if (numstr && dcf_itm_scan_from_db(c, types, r, dnum, mode, &from_db))
        return from_db;
    const dmf_dcf_config *k = cfg();
    char dir[DCF_ROOT_PATH_LEN], pat[DCF_ROOT_PATH_LEN];
    if (numstr)
        fmt(dir, sizeof dir, "%s%c%s%s", r->root_path, r->slash[0], numstr, postfix ? postfix : r->dir_postfix);
    else
        fmt(dir, sizeof dir, "%s", r->root_path);
    fmt(pat, sizeof pat, "%s%c*.*", dir, r->slash[0]);
    if (mode == DCF_TM_NOTABLE)
        memset(g_count_bm, 0, sizeof g_count_bm);
    memset(g_ro_bm, 0, sizeof g_ro_bm);
    void *raw = nullptr;
    ff_find *fd = take_find(&raw);
    if (!fd)
        return -1;
    const int flen = r->file_num_len;
    const int dot = r->dcf_type == 0 ? 8 : (int)slen(r->file_prefix, DCF_PREFIX_LEN) + flen;
    dcfr *all = c->root[DCF_RTYPE_ALL];
    int found = 0, entries = 0;
    bool ro_seen = false;
    g_searches++;
    for (int e = ff_fsfirst(pat, 0x61, fd); e == 0 && found < k->max_file_num; e = ff_fsnext(fd)) {
        if (fd->attr & FF_ATTR_DIR)
            continue;
        entries++;
        if (dot + 4 > 12 && !fd->long_name.s[0])
            continue;
        const char *name = entry_name(*fd);
        if (strlen(name) > 64)
            continue;
        const char *ld = strrchr(name, '.');
        if (!ld || ld - name != dot)
            continue;
        const char *num = name + dot - flen;
        const int cls = dcfu_get_ext_class(name, 1);
        const bool ro = (fd->attr & FF_ATTR_RDONLY) != 0;
        int fnum = digits(num, flen) ? dcfu_get_file_num(name, flen) : -1;
        if (cls == 0) {
            // Other files: optionally their number stays taken.
            if ((k->reserve_other_numbers & 2) && fnum > 0) {
                // The scanning root's table, or every root's on a drive with a root of all types.
                for (int t = 0; t < DCF_ROOT_TYPES; t++) {
                    dcfr *x = all ? c->root[t] : (t == 0 ? r : nullptr);
                    dcft *xt = nullptr;
                    if (x && mode != DCF_TM_NOTABLE && get_active_dcf_table(x, &xt, mode) == 0 &&
                        xt->invalid_file)
                        dcf_bm_set(xt->invalid_file, fnum);
                }
            }
            continue;
        }
        if (fd->size == 0 && !(k->keep_empty_files & 1)) {
            // An empty file may be a recording another task has just opened: keep it then.
            const bool busy = fnum > 0 && (pending_anywhere(slot, dnum, fnum) ||
                                           ff_drive_has_open_files(r->root_path[0] - 'A') == 1);
            if (!busy) {
                char path[DCF_ROOT_PATH_LEN];
                fmt(path, sizeof path, "%s%c%s", dir, r->slash[0], name);
                ff_remove(path);
                continue;
            }
        }
        if (fnum <= 0)
            continue;
        const int ftype = dcfu_ftype2rtype(cls);
        if (ftype < 0 || !in_group(types, ftype))
            continue;
        bool filtered = G_dcf->prefix_filter[ftype][0][0] != 0, match = false;
        for (int i = 0; filtered && i < 5 && !match; i++) {
            const char *p = G_dcf->prefix_filter[ftype][i];
            match = p[0] && ieqn(name, p, strlen(p));
        }
        if (filtered && !match)
            continue;
        if (mode != DCF_TM_PBP_ROOT && cls != 1 && dcfu_is_ancilla(name))
            continue;
        const int32_t index = dcf_make_index(dnum, fnum);
        if (ro && (ftype == DCF_RTYPE_VIDEO || flag(DCF_CFG_RO_COMPANIONS))) {
            dcf_bm_set(g_ro_bm, fnum);
            ro_seen = true;
        }
        dcfr *tr = c->root[ftype];
        if (!tr && !all)
            continue;
        int added = 0;
        if (g_only) {
            if (g_only == tr || g_only == all)
                found += enter(g_only, index, ro, fd->size, mode);
            continue;
        }
        if (tr && in_group(types, ftype)) {
            if ((k->dupli_forbid & 2) && mode != DCF_TM_NOTABLE) {
                bool other = false;
                for (int t = 0; t < 3; t++) {
                    dcfr *x = c->root[t];
                    dcft *xt = nullptr;
                    if (x && x != tr && in_group(types, t) && get_active_dcf_table(x, &xt, mode) == 0 &&
                        xt->dnum == dnum && dcf_bm_test(xt->fidx_tbls, fnum))
                        other = true;
                }
                if (other) {
                    dcft *xt = nullptr;
                    if (get_active_dcf_table(tr, &xt, mode) == 0 && xt->forbid_file)
                        dcf_bm_set(xt->forbid_file, fnum);
                    continue;
                }
            }
            added = enter(tr, index, ro, fd->size, mode);
        }
        if (all && all != tr)
            added = enter(all, index, ro, fd->size, mode);
        found += added;
        // Objects found by the refresh passes feed the bulk rebuild of the date lists.
        if (added && (mode == DCF_TM_DIR_ROOT2 || mode == DCF_TM_NOTABLE || mode == DCF_TM_PBP_ROOT ||
                      mode == DCF_TM_PBN_ROOT))
            dcf_date_enter_scanned(tr ? tr : all, index, fd->date, fd->time);
    }
    if (ro_seen)
        for (int f = 1; f < (int)pow10[flen]; f++)
            if (dcf_bm_test(g_ro_bm, f))
                lock_companions(r, dir, f, fd);
    give_find(raw);
    if (entries == 0 && numstr && flag(DCF_CFG_RM_EMPTY_DIR)) {
        ff_rmdir(dir);
        dcf_root_group *g = dcfu_get_group(r);
        if (g) {
            dcf_dir_bm_clear(g->dir_sequence, dnum);
            dcf_dir_bm_clear(g->dir_forbid, dnum);
            g->dir_postfix[dnum - DCF_MIN_DIR][0] = 0;
        }
    }
    if (numstr)
        dcf_itm_scan_done(c, types, r, dnum, mode);
    return found;
}

// First root type of a group's list that is configured on the slot, or -1.
static int scanning_type(int slot, const dcf_root_group *g)
{
    for (int k = 0; k < 4 && g->root_types[k] != 0xff; k++)
        if (configured(slot, g->root_types[k]))
            return g->root_types[k];
    return -1;
}

int dcf_refresh_1st(int slot, int gi)
{
    dcf_ctx *c = &G_dcf->ctbl[slot];
    dcf_root_group *g = &c->groups[gi];
    const int st = scanning_type(slot, g);
    if (st < 0) {
        DCF_MSG("dcf_refresh_1st: Error!! Invalid root type");
        return -1;
    }
    dcfr *r = c->root[st];
    if (!r->dir_num_len)
        return -1;
    lock(r);
    int rv = 0;
    if (flag(0x20000u)) {
        if (dcfu_dir_exist(r->root_path) != 1)
            rv = -1;
    } else if (dcfu_mkdir_recursive(r->root_path) != 0) {
        rv = -1;
    }
    dir_scratch *s = static_cast<dir_scratch *>(G_dcf->dcf_dir);
    memset(s, 0, sizeof *s);
    const dmf_dcf_config *k = cfg();
    const int plen = (int)slen(r->dir_postfix, DCF_POSTFIX_LEN);
    const bool exact = (k->exact_postfix_scan_mask >> st) & 1;
    void *raw = nullptr;
    // An unchanged root gives its directory list from the index database without a search.
    const bool listed = rv == 0 && dcf_itm_take_dir_list(c, gi, s->dnum, s->twice);
    ff_find *fd = rv == 0 && !listed ? take_find(&raw) : nullptr;
    if (rv == 0 && !listed && !fd)
        rv = -1;
    int ndirs = 0;
    if (fd) {
        char *pat = G_dcf->search_pattern;
        fmt(pat, DCF_ROOT_PATH_LEN, "%s%c*", r->root_path, r->slash[0]);
        ff_set_search_cache(0);
        g_searches++;
        int e = ff_fsfirst(pat, 0x73, fd);
        // A root that cannot be searched at all (not merely empty) ends the pass with the file
        // system's error; an exFAT card (partition type 7) goes on as if it held no directory.
        if (e != 0 && ff_get_errnum() != PF_ERR_NOENT && part_type(slot) != 7)
            rv = e;
        for (; e == 0; e = ff_fsnext(fd)) {
            const char *name = entry_name(*fd);
            int d = 0;
            if (exact ? (!(fd->attr & FF_ATTR_DIR) || dcfu_check_dir_full(r, name, &d) != 0)
                      : dcfu_check_dir(r, name, &d) != 0)
                continue;
            if (d < DCF_MIN_DIR || d > DCF_MAX_DIR)
                continue;
            const int i = d - DCF_MIN_DIR;
            const char *pf = name + r->dir_num_len;
            if (!dcf_dir_bm_test(g->dir_sequence, d)) {
                if (ndirs >= DCF_DIR_SLOTS)
                    continue;
                s->dnum[i] = (uint16_t)d;
                ndirs++;
                dcf_dir_bm_set(g->dir_sequence, d);
                memcpy(g->dir_postfix[i], pf, (size_t)plen);
                g->dir_postfix[i][plen] = 0;
            } else {
                if (ieqn(pf, r->dir_postfix, (size_t)plen + 1)) {
                    memcpy(g->dir_postfix[i], pf, (size_t)plen);
                    g->dir_postfix[i][plen] = 0;
                }
                if (k->dupli_forbid & 1) {
                    dcf_dir_bm_set(s->twice, d);
                    dcf_dir_bm_set(g->dir_forbid, d);
                }
            }
        }
        give_find(raw);
    }
    int stop = 0;
    bool found = false;
    if (rv == 0) {
        for (int i = DCF_DIR_SLOTS - 1; i >= 0 && !found; i--) {
            if (!s->dnum[i] || ((k->dupli_forbid & 1) && dcf_dir_bm_test(g->dir_forbid, i + DCF_MIN_DIR)))
                continue;
            const int d = i + DCF_MIN_DIR;
            for (int kk = 0; kk < 4 && g->root_types[kk] != 0xff; kk++) {
                dcfr *x = c->root[g->root_types[kk]];
                if (x) {
                    dcfu_reset_dir_info(x->dcft_dir);
                    x->dcft_dir->dnum = d;
                }
            }
            char num[8];
            fmt(num, sizeof num, "%0*d", (int)r->dir_num_len, d);
            int n = search_dcf_files(slot, g->root_types, r, d, num, g->dir_postfix[i], DCF_TM_DIR_ROOT2);
            if (n > 0) {
                found = true;
                stop = i;
                for (dcfr *x : c->root)
                    if (x && x->root_gidx == gi) {
                        x->root_count++;
                        if (x->last_max_index > x->last_index)
                            x->last_index = x->last_max_index;
                    }
            } else if (flag(0x8u) && flag(0x2000u)) {
                found = true;
                stop = i;
                r->last_index = dcf_make_index(d, 0);
            }
        }
        // Roots numbered together record after every object of the drive: when the newest
        // directory is one they may not use (its number is on the card twice), recording goes
        // on in the directory after it rather than behind it in an older one.
        int top = DCF_DIR_SLOTS - 1;
        while (top >= 0 && !s->dnum[top])
            top--;
        const int32_t past_top = top >= 0 ? dcf_make_index(top + DCF_MIN_DIR + 1, 0) : 0;
        const bool skip_top = top >= 0 && dcf_share_last_on(c) && (k->dupli_forbid & 1) &&
                              dcf_dir_bm_test(g->dir_forbid, top + DCF_MIN_DIR) &&
                              top + DCF_MIN_DIR + 1 <= k->max_dir_num;
        // The cache comes back on, keyed by the part of a name that tells objects apart.
        ff_set_search_cache(1);
        ff_search_cache_mode((int)slen(r->file_prefix, DCF_PREFIX_LEN) + r->file_num_len);
        g->chk_idx = stop;
        if (!found) {
            g->chk_idx = 0;
            const int d = k->min_dir_num;
            for (dcfr *x : c->root)
                if (x && x->root_gidx == gi) {
                    dcfu_reset_dir_info(x->dcft_dir);
                    x->dcft_dir->dnum = d;
                    x->last_index = dcf_make_index(d, 0);
                    x->pbc_ctrl_flags |= 1;
                }
        } else {
            const int d = r->dcft_dir->dnum;
            for (dcfr *x : c->root)
                if (x && x->root_gidx == gi && dcf_index_dnum(x->last_index) < DCF_MIN_DIR)
                    x->last_index = dcf_make_index(d, 0);
            // The next recordings go into the newest directory: its listing is what to cache.
            DCF_MSG("dcf_refresh_1st: start to do ff_set_search_cache");
            char *pat = G_dcf->search_pattern;
            fmt(pat, DCF_ROOT_PATH_LEN, "%s%c%0*d%s%c*.*", r->root_path, r->slash[0], (int)r->dir_num_len, d,
                g->dir_postfix[d - DCF_MIN_DIR], r->slash[0]);
            ff_search_cache_reserve(pat);
        }
        if (skip_top)
            for (dcfr *x : c->root)
                if (x && x->root_gidx == gi && x->last_index < past_top)
                    x->last_index = past_top;
    }
    unlock(r);
    return rv;
}

int dcf_refresh_root_function(int slot, int gi)
{
    dcf_ctx *c = &G_dcf->ctbl[slot];
    dcf_root_group *g = &c->groups[gi];
    const int st = scanning_type(slot, g);
    if (st < 0) {
        DCF_MSG("(dcf_refresh_root_function)Error: invalid root type");
        return -1;
    }
    dcfr *r = c->root[st];
    // With memory enough for the extra table, the first older directory with room is kept in
    // it on the way, so that a directory change while recording finds it prepared.
    const bool big = dcfu_is_large_mem() && r->dcft_extra;
    const int maxf = cfg()->max_file_num;
    int last = 0;
    for (int i = 0; i < g->chk_idx; i++) {
        if (G_dcf->refresh_abort & 1) {
            G_dcf->refresh_abort = (uint8_t)(G_dcf->refresh_abort & ~1u);
            return -1;
        }
        const int d = i + DCF_MIN_DIR;
        if (!dcf_dir_bm_test(g->dir_sequence, d) || d == r->dcft_dir->dnum)
            continue;
        if ((cfg()->dupli_forbid & 1) && dcf_dir_bm_test(g->dir_forbid, d))
            continue;
        // The browsing windows around the newest directory are filled on the way: the lowest
        // directory is the one after it (round the wrap), the one below it the one before.
        int mode = DCF_TM_NOTABLE;
        if (r->dcft_pbn && r->dcft_pbn->dnum == 0)
            mode = DCF_TM_PBN_ROOT;
        else if (r->dcft_pbp && d == get_prev_root_dir_num(g, r->dcft_dir->dnum))
            mode = DCF_TM_PBP_ROOT;
        else if (big && r->dcft_extra->dnum == 0)
            mode = DCF_TM_EXTRA_ROOT;
        if (mode != DCF_TM_NOTABLE)
            each_group_root(c, g, [&](dcfr *x) {
                dcft *t = nullptr;
                if (get_active_dcf_table(x, &t, mode) == 0) {
                    dcfu_reset_dir_info(t);
                    t->dnum = d;
                }
            });
        char num[8];
        fmt(num, sizeof num, "%0*d", (int)r->dir_num_len, d);
        last = search_dcf_files(slot, g->root_types, r, d, num, g->dir_postfix[i], mode);
        if (last > 0)
            for (dcfr *x : c->root)
                if (x && x->root_gidx == gi)
                    x->root_count++;
        if (!big)
            continue;
        const bool room = dir_objects(r, d) < maxf;
        if ((mode == DCF_TM_PBP_ROOT || mode == DCF_TM_PBN_ROOT) && room && r->dcft_extra->dnum == 0)
            each_group_root(c, g, [&](dcfr *x) {
                if (x->dcft_extra)
                    dcfu_copy_dir_info(x->dcft_extra, mode == DCF_TM_PBP_ROOT ? x->dcft_pbp : x->dcft_pbn);
            });
        else if (mode == DCF_TM_EXTRA_ROOT && !room)
            // A full directory is no place for the next recording: the next one is tried.
            each_group_root(c, g, [](dcfr *x) {
                if (x->dcft_extra)
                    dcfu_reset_dir_info(x->dcft_extra);
            });
    }
    if (big)
        each_group_root(c, g, [](dcfr *x) {
            if (x->dcft_extra && x->dcft_extra->dnum == 0)
                x->dcft_extra->dnum = -1;
        });
    return last;
}

int dcf_refresh_all_root(const char *drive)
{
    if (!G_dcf) {
        DCF_MSG("dcf_refresh_all_root: invalid G_dcf");
        return -1;
    }
    if (!drive || strlen(drive) > 2) {
        DCF_MSG("dcf_refresh_all_root: invalid drive");
        return -1;
    }
    int slot = -1;
    for (int i = 0; i < DCF_DRIVES; i++)
        if (G_dcf->drive_letter[i] == up(drive[0]))
            slot = i;
    if (slot < 0 || !G_dcf->ctbl[slot].groups)
        return -1;
    for (int gi = 0; gi < DCF_GROUPS; gi++) {
        dcf_root_group *g = &G_dcf->ctbl[slot].groups[gi];
        if (g->root_types[0] != 0xff && g->chk_idx != 0)
            if (dcf_refresh_root_function(slot, gi) < 0 && !(G_dcf->refresh_abort & 1))
                return -1;
    }
    if (dcf_date_rebuild(&G_dcf->ctbl[slot]) != 0)
        return -1;
    // The whole drive is counted: the index database takes the picture for the next mount.
    dcf_itm_flush(&G_dcf->ctbl[slot]);
    return 0;
}

unsigned dcf_scan_search_count(void) { return g_searches; }

int dcf_refresh_dir_info_impl(dcfr *r, int dnum, int mode)
{
    if (!r) {
        DCF_MSG("dcf_refresh_dir_info_impl: Empty dcf root");
        return -1;
    }
    if (dnum < DCF_MIN_DIR || dnum > DCF_MAX_DIR) {
        DCF_MSG("dcf_refresh_dir_info_impl: Invalid dnum(%d)", dnum);
        return -1;
    }
    dcf_ctx *c = ctx_of(r);
    dcf_root_group *g = dcfu_get_group(r);
    if (!c || !g) {
        DCF_MSG("dcf_refresh_dir_info_impl: Invalid context");
        return -1;
    }
    if (!dcf_dir_bm_test(g->dir_sequence, dnum)) {
        DCF_MSG("dcf_refresh_dir_info_impl: check root dir error");
        return -1;
    }
    switch (mode) {
    case DCF_TM_DIR: case DCF_TM_PBC: case DCF_TM_PBP: case DCF_TM_PBN: case DCF_TM_TMP: break;
    case DCF_TM_EXTRA:
        if (!dcfu_is_large_mem()) {
            DCF_MSG("dcf_refresh_dir_info_impl: mem size smaller than 1GB");
            return -1;
        }
        break;
    default:
        DCF_MSG("dcf_refresh_dir_info_impl: Wrong refresh dir type");
        return -1;
    }
    // The temporary table is one buffer for all roots: it is filled for r alone.
    const bool alone = mode == DCF_TM_TMP;
    for (int k = 0; k < 4 && g->root_types[k] != 0xff; k++) {
        dcfr *x = c->root[g->root_types[k]];
        dcft *t = nullptr;
        if (x && (!alone || x == r) && get_active_dcf_table(x, &t, mode) == 0) {
            dcfu_reset_dir_info(t);
            t->dnum = dnum;
        }
    }
    g_only = alone ? r : nullptr;
    const int slot = (int)(r->id / 4);
    const int st = scanning_type(slot, g);
    dcfr *sr = st >= 0 ? c->root[st] : r;
    char num[8];
    fmt(num, sizeof num, "%0*d", (int)sr->dir_num_len, dnum);
    const char *pf = g->dir_postfix[dnum - DCF_MIN_DIR];
    int n = search_dcf_files(slot, g->root_types, sr, dnum, num, pf[0] ? pf : nullptr, mode);
    g_only = nullptr;
    if (n < 0) {
        // The search failed (no memory for it, a card that cannot be read): the emptied tables
        // must not claim the directory, or its objects would be taken as gone until the next
        // refresh. They hold no directory now, and the next use reads it again.
        for (int k = 0; k < 4 && g->root_types[k] != 0xff; k++) {
            dcfr *x = c->root[g->root_types[k]];
            dcft *t = nullptr;
            if (x && (!alone || x == r) && get_active_dcf_table(x, &t, mode) == 0)
                dcfu_reset_dir_info(t);
        }
        return -1;
    }
    if (mode == DCF_TM_DIR) {
        int32_t lmax = 0;
        for (dcfr *x : c->root)
            if (x && x->root_gidx == r->root_gidx && x->last_index > lmax)
                lmax = x->last_index;
        for (dcfr *x : c->root)
            if (x && x->root_gidx == r->root_gidx)
                x->last_index = lmax;
    }
    return 0;
}

int dcf_prefetch_next_dir(dcf_ctx *c, dcfr *r, dcf_root_group *g, int dnum)
{
    if (!dcfu_is_large_mem() || !c || !r || !g || !r->dcft_extra || dnum < DCF_MIN_DIR || dnum > DCF_MAX_DIR)
        return -1;
    const dmf_dcf_config *k = cfg();
    // The existing directories after dnum, then round from the first one up to it.
    int next = -1;
    for (int step = 1; step < DCF_DIR_SLOTS && next < 0; step++) {
        int d = dnum + step;
        if (d > DCF_MAX_DIR)
            d -= DCF_DIR_SLOTS;
        if (!dcf_dir_bm_test(g->dir_sequence, d))
            continue;
        if ((k->dupli_forbid & 1) && dcf_dir_bm_test(g->dir_forbid, d))
            continue;
        if (dir_objects(r, d) < k->max_file_num)
            next = d;
    }
    if (next < 0) {
        each_group_root(c, g, [](dcfr *x) {
            if (x->dcft_extra) {
                dcfu_reset_dir_info(x->dcft_extra);
                x->dcft_extra->dnum = -1;
            }
        });
        return -1;
    }
    // What a window holds already is copied; an empty directory needs no scan; else it is read.
    bool held = true;
    each_group_root(c, g, [&](dcfr *x) {
        dcft *w[3] = {x->dcft_pbn, x->dcft_pbp, x->dcft_pbc};
        bool got = x->dcft_extra && x->dcft_extra->dnum == next;
        for (dcft *t : w)
            if (!got && t && t->dnum == next && x->dcft_extra) {
                dcfu_copy_dir_info(x->dcft_extra, t);
                got = true;
            }
        held = held && got;
    });
    if (held)
        return 0;
    if (dir_objects(r, next) == 0) {
        each_group_root(c, g, [&](dcfr *x) {
            if (x->dcft_extra) {
                dcfu_reset_dir_info(x->dcft_extra);
                x->dcft_extra->dnum = next;
            }
        });
        return 0;
    }
    return load_dir(r, next, DCF_TM_EXTRA);
}

}  // extern "C"

namespace {

int loader(dcfr *r, int dnum, int mode) { return dcf::load_dir(r, dnum, mode); }

// A directory whose last object left: removed when no root of the group still has objects in it.
int remover(dcfr *r, int dnum, const char *path)
{
    if (dcf::dir_objects(r, dnum) != 0)
        return 0;
    char dir[DCF_ROOT_PATH_LEN];
    strncpy(dir, path, sizeof dir - 1);
    dir[sizeof dir - 1] = 0;
    char *cut = nullptr;
    for (char *p = dir; *p; p++)
        if (*p == '\\' || *p == '/')
            cut = p;
    if (!cut)
        return -1;
    *cut = 0;
    return dcf_del_dir(r->root_type, dir);
}

}  // namespace

namespace dcf {

void install_loader() { dcf_set_dir_loader(loader, remover); }

int load_dir(dcfr *r, int dnum, int mode)
{
    // Commands never run beside the background pass (they wait for it), so the caller scans.
    return dcf_refresh_dir_info_impl(r, dnum, mode);
}

}  // namespace dcf
