// The refresh passes and the index database: a directory is taken from the database when every
// root of its group has its block stored and the directory's CRC is the one stored with them;
// otherwise its blocks are dropped and it is scanned, and a scanned directory above the file
// threshold is stored for the next mount.

#include <string.h>

#include "dcf_engine_int.h"
#include "dcf_itm_int.h"
#include "dmf/dcf_itm.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"

using namespace dcf;

namespace {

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
        itm::drop(xs[i]->root_type, d);
}

// A counting scan of d collects each root's table in the database's caches.
void collect(dcfr **xs, int n, int d, int mode)
{
    if (mode != DCF_TM_NOTABLE)
        return;
    for (int i = 0; i < n; i++)
        if (!itm::begin_collect(xs[i]->root_type, d)) {
            itm::end_collect();
            return;
        }
}

}  // namespace

extern "C" {

int dcf_itm_scan_from_db(dcf_ctx *c, const uint8_t *types, dcfr *r, int d, int mode, int *found)
{
    if (!refresh_mode(mode) || !c || !types || !r || d < DCF_MIN_DIR || d > DCF_MAX_DIR || !itm::lock_for(c))
        return 0;
    itm::end_collect();
    dcfr *xs[DCF_ROOT_TYPES];
    const int n = group_roots(c, types, xs);
    const int gi = r->root_gidx;
    // A hint for the callers of the database: whether this directory was a large one.
    dcf_itm_set_scan_hint(itm::group_dir_amount(gi, d) > itm::threshold() ? 1 : 0);
    int have = 0;
    for (int i = 0; i < n; i++)
        have += itm::is_stored(xs[i]->root_type, d) ? 1 : 0;
    int taken = 0;
    uint32_t now = 0;
    if (have == 0 || have != n || itm::crc_now(r->root_type, d, &now) != 0 || now != itm::stored_crc(gi, d)) {
        drop_all(xs, n, d);
    } else {
        const dcft *t[DCF_ROOT_TYPES] = {};
        bool all = true;
        for (int i = 0; i < n && all; i++)
            all = (t[i] = itm::load(xs[i]->root_type, d)) != nullptr;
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
    if (!taken)
        collect(xs, n, d, mode);
    itm::unlock();
    return taken;
}

void dcf_itm_scan_note(int root_type, int32_t index, int ro, uint64_t size, int is_new)
{
    dcft *t = itm::collected(root_type, dcf_index_dnum(index));
    if (!t)
        return;
    t->total_fsize += size;
    if (ro)
        t->total_ro_fsize += size;
    const int f = dcf_index_fnum(index);
    if (!is_new || f < 1 || f > dcf_table_fnum_limit(t) || dcf_bm_test(t->fidx_tbls, f))
        return;
    dcf_bm_set(t->fidx_tbls, f);
    t->total_famount++;
    if (ro)
        t->total_fmode++;
    if (index > t->max_index)
        t->max_index = index;
}

void dcf_itm_scan_done(dcf_ctx *c, const uint8_t *types, dcfr *r, int d, int mode)
{
    if (!refresh_mode(mode) || !c || !types || !r || d < DCF_MIN_DIR || d > DCF_MAX_DIR || !itm::lock_for(c))
        return;
    dcfr *xs[DCF_ROOT_TYPES];
    const int n = group_roots(c, types, xs);
    uint32_t crc = 0;
    // Smaller directories are always scanned: a block would cost more than the search.
    if (dir_objects(r, d) > itm::threshold() && itm::crc_now(r->root_type, d, &crc) == 0) {
        for (int i = 0; i < n; i++) {
            dcft *t = nullptr;
            if (mode == DCF_TM_NOTABLE)
                t = itm::collected(xs[i]->root_type, d);
            else if (get_active_dcf_table(xs[i], &t, mode) != 0 || (t && t->dnum != d))
                t = nullptr;
            if (!t || itm::store(xs[i]->root_type, d, t, crc) != 0) {
                // All roots of the group or none: a partial set would only be scanned again.
                drop_all(xs, n, d);
                break;
            }
        }
    }
    itm::end_collect();
    itm::unlock();
}

}  // extern "C"
