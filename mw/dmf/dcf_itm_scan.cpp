// The refresh and the index database: the root's directory list taken from the database while
// the root directory's CRC is the stored one; a directory taken from it when every root of its
// group has its block stored and the directory's CRC is the one stored with them, otherwise its
// blocks dropped and the directory scanned; a scanned directory above the file threshold stored
// for the next mount; and the engine's picture written back when the whole drive is counted.

#include <string.h>

#include "dcf_engine_int.h"
#include "dcf_itm_int.h"
#include "dmf/dcf_dbx.h"

using namespace dcf;
using namespace dcf::itm;

namespace {

bool postfix_ok(const char *pf, const dcfr *x, bool exact)
{
    const size_t plen = slen(x->dir_postfix, DCF_POSTFIX_LEN);
    if (strlen(pf) != plen)
        return false;
    for (size_t i = 0; i < plen; i++) {
        const char ch = pf[i];
        const bool word = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
        if (!word || (exact && dcf::up(ch) != dcf::up(x->dir_postfix[i])))
            return false;
    }
    return true;
}

// A root type's records in the header: its group and default postfix (8 bytes, no terminator
// needed).
bool type_rec_matches(int r, const dcfr *x)
{
    char pf[RT_POSTFIX_LEN + 1];
    field_str(rtrec(r) + RT_POSTFIX, RT_POSTFIX_LEN + 1, pf);
    return rtrec(r)[RT_GROUP] == x->root_gidx && strncmp(pf, x->dir_postfix, DCF_POSTFIX_LEN) == 0;
}

bool any_stored(int r)
{
    for (UW i = 0; i < BM; i++)
        if (rtrec(r)[RT_STORED + i])
            return true;
    return false;
}

void drop_type(int r)
{
    if (any_stored(r)) {
        memset(rtrec(r) + RT_STORED, 0, BM);
        structural_change();
    }
}

// Copies n bytes into the header when they differ: true when they did.
bool copy_if_new(uint8_t *dst, const uint8_t *src, UW n)
{
    if (memcmp(dst, src, n) == 0)
        return false;
    memcpy(dst, src, n);
    return true;
}

dcfr *first_root(dcf_ctx *c, const dcf_root_group *g)
{
    for (int k = 0; k < 4 && g->root_types[k] != 0xff; k++)
        if (g->root_types[k] < DCF_ROOT_TYPES && c->root[g->root_types[k]])
            return c->root[g->root_types[k]];
    return nullptr;
}


// ---- the scans of a refresh pass ---------------------------------------------------------------

int dir_amount(int g, int d) { return (int)rd_le16(grp(g) + G_DIR_AMOUNT + 2 * (UW)(d - DCF_MIN_DIR)); }

int crc_now(int r, int d, uint32_t *out)
{
    char path[DCF_ROOT_PATH_LEN];
    return dir_path(r, d, path, sizeof path) == 0 ? fio_crc(path, out) : -1;
}

// The type's cache, emptied, collecting what a counting scan of directory d finds.
bool begin_collect(int r, int d)
{
    dcft *t = valid_type(r) ? G.cache[r] : nullptr;
    if (!t || write_back(r) != 0)
        return false;
    dcfu_reset_dir_info(t);
    t->dnum = d;
    G.collecting = 1;
    return true;
}

dcft *collected(int r, int d)
{
    dcft *t = G.collecting && valid_type(r) ? G.cache[r] : nullptr;
    return t && t->dnum == d ? t : nullptr;
}

int store(int r, int d, const dcft *t, uint32_t crc)
{
    return stored(r, d) ? update_dir_locked(r, d, t, true, crc) : create_dir_locked(r, d, t, true, crc);
}

// The scans of a refresh pass; window loads after it always read the card.
bool refresh_mode(int mode)
{
    return mode == DCF_TM_NOTABLE || mode == DCF_TM_DIR_ROOT2 || mode == DCF_TM_PBP_ROOT ||
           mode == DCF_TM_PBN_ROOT;
}

// The roots a scan of the group fills: those of the group's list that exist on the drive.
int group_roots(dcf_ctx *c, const uint8_t *types, dcfr **out)
{
    int n = 0;
    for (int k = 0; k < 4 && types[k] != 0xff; k++)
        if (types[k] < DCF_ROOT_TYPES && c->root[types[k]])
            out[n++] = c->root[types[k]];
    return n;
}

int first_bit(const dcft *t)
{
    for (int i = 0; i < t->fidx_tbls_size; i++)
        if (t->fidx_tbls[i])
            for (int b = 7; b >= 0; b--)
                if (t->fidx_tbls[i] & (1u << b))
                    return i * 8 + (7 - b) + 1;
    return 0;
}

// A stored table accounted into its root as the scan of that table mode would have.
void account(dcfr *x, const dcft *t, int d, int mode)
{
    if (mode != DCF_TM_NOTABLE) {
        dcft *dst = nullptr;
        if (get_active_dcf_table(x, &dst, mode) == 0 && dst) {
            dcfu_copy_dir_info(dst, t);
            dst->dnum = d;
        }
    }
    x->root_fcount += t->total_famount;
    x->root_mode += t->total_fmode;
    x->root_size += t->total_fsize;
    x->root_ro_size += t->total_ro_fsize;
    if (t->total_famount <= 0)
        return;
    if (x->dir_fcount)
        x->dir_fcount[d - DCF_MIN_DIR] = (uint16_t)(x->dir_fcount[d - DCF_MIN_DIR] + t->total_famount);
    if (t->max_index > x->last_max_index)
        x->last_max_index = t->max_index;
    if (mode != DCF_TM_NOTABLE && t->max_index > x->pbc_index)
        x->pbc_index = t->max_index;
    const int32_t first = dcf_make_index(d, first_bit(t));
    if (x->first_index < 0 || x->first_index > first)
        x->first_index = first;
}

void drop_all(dcfr **xs, int n, int d)
{
    for (int i = 0; i < n; i++)
        if (stored(xs[i]->root_type, d))
            del_dir_locked(xs[i]->root_type, d);
}

// A counting scan of d collects each root's table in the database's caches.
void collect(dcfr **xs, int n, int d, int mode)
{
    if (mode != DCF_TM_NOTABLE)
        return;
    for (int i = 0; i < n; i++)
        if (!begin_collect(xs[i]->root_type, d)) {
            G.collecting = 0;
            return;
        }
}

// Date lists that this refresh rebuilds are fed by its directory searches alone (each found
// entry brings its date and time); the stored tables hold numbers only, so a directory taken
// from them would be missing from the lists.
bool date_lists_rebuilt(const dcf_ctx *c)
{
    return dcf_date_sort_on() && !cfg()->sort_lists_frozen && !(c->flags & DCF_DATE_OFF_MASK);
}

}  // namespace

extern "C" {

void dcf_itm_card_check(dcf_ctx *c)
{
    if (!ready() || !G.capability || !G.name[0] || !c)
        return;
    // Without directory CRCs (an exFAT or FAT12 volume) nothing stored could ever be trusted.
    for (dcfr *x : c->root) {
        uint32_t crc = 0;
        if (x && fio_crc(x->root_path, &crc) != 0 && dcfu_dir_exist(x->root_path) == 1) {
            DCF_MSG("dcf_itm_card_check: no directory CRC on %s, the index database is not used", c->drive);
            dcf_itm_database_close();
            return;
        }
    }
    dcf_itm_create(c);
}

void dcf_itm_prepare(dcf_ctx *c)
{
    if (!open_for(c))
        return;
    held h;
    bool seen[DCF_GROUPS] = {};
    for (int r = 0; r < DCF_ROOT_TYPES; r++) {
        dcfr *x = c->root[r];
        if (!x || x->root_gidx >= DCF_GROUPS)
            continue;
        const int g = x->root_gidx;
        if (!seen[g]) {
            seen[g] = true;
            char path[G_PATH_LEN + 1], sep[G_SEP_LEN + 1];
            field_str(grp(g) + G_PATH, G_PATH_LEN, path);
            field_str(grp(g) + G_SEP, G_SEP_LEN, sep);
            if (strncmp(path, x->root_path, DCF_ROOT_PATH_LEN) != 0 || sep[0] != x->slash[0]) {
                // Another root kept this group before: its list and its blocks are not ours.
                forget_list(g);
                put_str(grp(g) + G_PATH, G_PATH_LEN, x->root_path);
                put_str(grp(g) + G_SEP, G_SEP_LEN, x->slash);
                for (int t = 0; t < DCF_ROOT_TYPES; t++)
                    if (c->root[t] && c->root[t]->root_gidx == g)
                        drop_type(t);
            }
        }
        if (!type_rec_matches(r, x)) {
            drop_type(r);
            put_type_rec(r, x);
            G.header_dirty = 1;
        }
    }
}

int dcf_itm_take_dir_list(dcf_ctx *c, int gi, uint16_t *dnums, uint8_t *twice)
{
    if (!open_for(c) || !valid_group(gi) || !c->groups || !dnums || !twice)
        return 0;
    held h;
    dcf_root_group *g = &c->groups[gi];
    dcfr *x = first_root(c, g);
    const uint32_t want = rd_le32(grp(gi) + G_CRC);
    if (!x || want == 0)
        return 0;
    char path[G_PATH_LEN + 1];
    field_str(grp(gi) + G_PATH, G_PATH_LEN, path);
    uint32_t now = 0;
    if (fio_crc(path, &now) != 0 || now != want) {
        forget_list(gi);
        return 0;
    }
    const bool exact = (cfg()->exact_postfix_scan_mask >> x->root_type) & 1;
    const uint8_t *seq = kind_bm(gi, 0);
    uint32_t sum = 0;
    bool ok = true;
    for (int d = DCF_MIN_DIR; d <= DCF_MAX_DIR && ok; d++) {
        const uint32_t n = rd_le16(grp(gi) + G_DIR_AMOUNT + 2 * (UW)(d - DCF_MIN_DIR));
        if (!dcf_dir_bm_test(seq, d)) {
            ok = n == 0;
            continue;
        }
        char pf[G_POSTFIX_LEN + 1];
        field_str(grp(gi) + G_POSTFIX + (UW)(d - DCF_MIN_DIR) * G_POSTFIX_LEN, G_POSTFIX_LEN, pf);
        ok = postfix_ok(pf, x, exact);
        sum += n;
    }
    if (!ok || sum != rd_le32(grp(gi) + G_AMOUNT)) {
        DCF_MSG("dcf_itm_take_dir_list: stored list of root group %d does not add up, scanning", gi);
        forget_list(gi);
        return 0;
    }
    const bool forbid = (cfg()->dupli_forbid & 1) != 0;
    for (int d = DCF_MIN_DIR; d <= DCF_MAX_DIR; d++) {
        const int s = d - DCF_MIN_DIR;
        if (!dcf_dir_bm_test(seq, d))
            continue;
        dcf_dir_bm_set(g->dir_sequence, d);
        dnums[s] = (uint16_t)d;
        field_str(grp(gi) + G_POSTFIX + (UW)s * G_POSTFIX_LEN, G_POSTFIX_LEN, g->dir_postfix[s]);
        if (forbid && dcf_dir_bm_test(kind_bm(gi, 1), d)) {
            dcf_dir_bm_set(g->dir_forbid, d);
            dcf_dir_bm_set(twice, d);
        }
        if (dcf_dir_bm_test(kind_bm(gi, 2), d))
            dcf_dir_bm_set(g->dir_invalid, d);
    }
    G.list_ok[gi] = 1;
    return 1;
}

int dcf_itm_flush(dcf_ctx *c)
{
    if (!open_for(c) || !c->groups)
        return 0;
    held h;
    bool changed = false;
    for (int gi = 0; gi < DCF_GROUPS; gi++) {
        dcf_root_group *g = &c->groups[gi];
        dcfr *x = first_root(c, g);
        if (!x)
            continue;
        uint8_t *p = grp(gi);
        const uint8_t *lists[3] = {g->dir_sequence, g->dir_forbid, g->dir_invalid};
        for (int k = 0; k < 3; k++) {
            uint8_t bm[BM];
            memcpy(bm, lists[k], BM);
            bm[BM - 1] &= 0xf0;   // numbers 1000-1003 are no directories
            changed = copy_if_new(kind_bm(gi, k), bm, BM) || changed;
        }
        uint32_t sum = 0;
        for (int d = DCF_MIN_DIR; d <= DCF_MAX_DIR; d++) {
            const int s = d - DCF_MIN_DIR;
            const bool there = dcf_dir_bm_test(g->dir_sequence, d) != 0;
            uint8_t pf[G_POSTFIX_LEN];
            put_str(pf, G_POSTFIX_LEN, there ? g->dir_postfix[s] : "");
            changed = copy_if_new(p + G_POSTFIX + (UW)s * G_POSTFIX_LEN, pf, G_POSTFIX_LEN) || changed;
            int n = there ? dir_objects(x, d) : 0;
            if (n > 0xffff)
                n = 0xffff;
            uint8_t v[2];
            wr_le16(v, (uint32_t)n);
            changed = copy_if_new(p + G_DIR_AMOUNT + 2 * (UW)s, v, 2) || changed;
            sum += (uint32_t)n;
        }
        uint8_t v[4];
        wr_le32(v, sum);
        changed = copy_if_new(p + G_AMOUNT, v, 4) || changed;
        // A list never sealed with its root's CRC is written with one now.
        changed = changed || rd_le32(p + G_CRC) == 0;
        G.list_ok[gi] = 1;
        // Blocks of directories a PC removed are dropped rather than carried along.
        for (int k = 0; k < 4 && g->root_types[k] != 0xff; k++) {
            const int r = g->root_types[k];
            if (r >= DCF_ROOT_TYPES || !c->root[r])
                continue;
            for (int d = DCF_MIN_DIR; d <= DCF_MAX_DIR; d++)
                if (stored(r, d) && !dcf_dir_bm_test(g->dir_sequence, d))
                    del_dir_locked(r, d);
        }
    }
    if (changed)
        G.header_dirty = 1;
    const int rv = refresh_locked();
    park();
    return rv;
}

int dcf_itm_scan_from_db(dcf_ctx *c, const uint8_t *types, dcfr *r, int d, int mode, int *found)
{
    if (!refresh_mode(mode) || !c || !types || !r || d < DCF_MIN_DIR || d > DCF_MAX_DIR || !open_for(c))
        return 0;
    held h;
    G.collecting = 0;
    dcfr *xs[DCF_ROOT_TYPES];
    const int n = group_roots(c, types, xs);
    const int gi = r->root_gidx;
    // A hint for the callers of the database: whether this directory was a large one.
    G.scan_hint = dir_amount(gi, d) > G.threshold ? 1 : 0;
    if (date_lists_rebuilt(c)) {
        // Searched, and its blocks rewritten in place at the scan's end: nothing is dropped,
        // so a later mount that keeps its lists still takes the directory from here.
        collect(xs, n, d, mode);
        park();
        return 0;
    }
    int have = 0;
    for (int i = 0; i < n; i++)
        have += stored(xs[i]->root_type, d) ? 1 : 0;
    int taken = 0;
    uint32_t now = 0;
    if (have == 0 || have != n || crc_now(r->root_type, d, &now) != 0 || now != dir_crc(gi, d)) {
        drop_all(xs, n, d);
    } else {
        const dcft *t[DCF_ROOT_TYPES] = {};
        bool all = true;
        for (int i = 0; i < n && all; i++)
            all = (t[i] = load_cache(xs[i]->root_type, d)) != nullptr;
        if (!all) {
            drop_all(xs, n, d);
        } else {
            int sum = 0, merged = -1;
            for (int i = 0; i < n; i++) {
                account(xs[i], t[i], d, mode);
                sum += t[i]->total_famount;
                if (xs[i]->root_type == DCF_RTYPE_ALL)
                    merged = t[i]->total_famount;
            }
            // A scan counts each object once: in the root of all types when there is one.
            *found = merged >= 0 ? merged : sum;
            taken = 1;
        }
    }
    if (!taken) {
        collect(xs, n, d, mode);
        park();
    }
    return taken;
}

void dcf_itm_scan_note(int root_type, int32_t index, int ro, uint64_t size, int is_new)
{
    dcft *t = collected(root_type, dcf_index_dnum(index));
    if (!t)
        return;
    t->total_fsize += size;
    if (ro)
        t->total_ro_fsize += size;
    const int f = dcf_index_fnum(index);
    if (is_new && f >= 1 && f <= dcf_table_fnum_limit(t))
        count_object(t, f, index, ro != 0);
}

void dcf_itm_scan_done(dcf_ctx *c, const uint8_t *types, dcfr *r, int d, int mode)
{
    if (!refresh_mode(mode) || !c || !types || !r || d < DCF_MIN_DIR || d > DCF_MAX_DIR || !open_for(c))
        return;
    held h;
    dcfr *xs[DCF_ROOT_TYPES];
    const int n = group_roots(c, types, xs);
    uint32_t crc = 0;
    // Smaller directories are always scanned: a block would cost more than the search.
    if (dir_objects(r, d) > G.threshold && crc_now(r->root_type, d, &crc) == 0) {
        for (int i = 0; i < n; i++) {
            dcft *t = nullptr;
            if (mode == DCF_TM_NOTABLE)
                t = collected(xs[i]->root_type, d);
            else if (get_active_dcf_table(xs[i], &t, mode) != 0 || (t && t->dnum != d))
                t = nullptr;
            if (!t || store(xs[i]->root_type, d, t, crc) != 0) {
                // All roots of the group or none: a partial set would only be scanned again.
                drop_all(xs, n, d);
                break;
            }
        }
    }
    G.collecting = 0;
    park();
}

}  // extern "C"
