// The share-last numbering: the image, audio and video roots share one last index and one table
// of taken numbers, prepared at start-up, refreshed from the card and followed as objects are
// created.

#include <string.h>

#include "core/heap.h"
#include "dcf_engine_int.h"
#include "dcf_ext_int.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_ext.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"

using namespace dcf;
using namespace dcf_ext_int;

extern "C" {

// ---- share-last numbering -----------------------------------------------------------------------

int dcf_share_last_prepare(dcf_ctx *c)
{
    // Sized for the root with the most file digits: every root's numbers must fit, whatever
    // order the roots were made in.
    dcfr *first = nullptr;
    for (dcfr *x : c->root)
        if (x && (!first || x->file_num_len > first->file_num_len))
            first = x;
    // With no root there is nothing to size the caches by, so whatever the context already holds
    // stays as it is.
    if (!first)
        return 0;
    const int size = dcf_fidx_tbl_size(first->file_num_len);
    // A table of the right size is kept from an earlier call and only reset below; one of another
    // size is released and made anew.
    if (c->share_last && c->share_last->fidx_tbls_size != size) {
        dcfu_release_single_dir_info(c->share_last);
        c->share_last = nullptr;
    }
    if (!c->share_last && !(c->share_last = dcfu_create_single_dir_info(size))) {
        DCF_MSG("Cannot enable SHARE_LAST Cache");
        return -1;
    }
    dcfu_reset_dir_info(c->share_last);
    // Three bits per file number, rounded up to whole bytes. With 4 digits that is 3 * 9999 =
    // 29997 bits, and (29997 + 7) / 8 gives 3750 bytes.
    const int bytes = (int)((3u * (pow10[first->file_num_len] - 1) + 7) / 8);
    dcf_pb_cache *pb = c->share_last_pb_cache;
    if (pb && pb->size != bytes) {
        uint8_t *bms[3] = {pb->used, pb->forbid, pb->invalid};
        for (uint8_t *b : bms)
            if (b)
                rel_mpl(MPL_ID_NCACHED, b);
        rel_mpl(MPL_ID_NCACHED, pb);
        // The context's pointer is cleared too, so a failed allocation below can't leave it
        // pointing at released memory.
        pb = c->share_last_pb_cache = nullptr;
    }
    if (!pb) {
        void *p = nullptr;
        if (pget_mpl(MPL_ID_NCACHED, sizeof(dcf_pb_cache), &p) != E_OK || !p) {
            DCF_MSG("Cannot enable SHARE_LAST Cache...1");
            return -1;
        }
        memset(p, 0, sizeof(dcf_pb_cache));
        pb = static_cast<dcf_pb_cache *>(p);
        uint8_t **bms[3] = {&pb->used, &pb->forbid, &pb->invalid};
        for (int i = 0; i < 3; i++) {
            void *b = nullptr;
            if (pget_mpl(MPL_ID_NCACHED, (UINT)bytes, &b) != E_OK || !b) {
                DCF_MSG("Cannot enable SHARE_LAST Cache...%d", i + 2);
                // Only the bitmaps obtained before the failing one are given back: a failure at i
                // = 2 releases used and forbid. The context gets pb only once all three exist.
                for (int k = 0; k < i; k++)
                    rel_mpl(MPL_ID_NCACHED, *bms[k]);
                rel_mpl(MPL_ID_NCACHED, pb);
                return -1;
            }
            *bms[i] = static_cast<uint8_t *>(b);
        }
        pb->size = bytes;
        c->share_last_pb_cache = pb;
    }
    dcf_reset_pb_cache(pb);
    pb->first_index = -1;
    pb->last_index = 0;
    return 0;
}

int dcf_share_last_on(const dcf_ctx *c)
{
    // An existing DCF_RTYPE_ALL root switches sharing off even when the flag is set. The functions
    // below test this first and then return 0 or do nothing, so a 0 from them doesn't prove that
    // the tables were filled.
    return c && flag(DCF_CFG_SHARE_LAST) && !c->root[DCF_RTYPE_ALL] && c->share_last &&
           c->share_last->fidx_tbls && ok(c->share_last_pb_cache);
}

// Works in two passes: the first finds the highest last index and the highest directory among the
// roots, the second gives that index to each root and merges the tables that stand on that
// directory. With tables on 100, 101 and 101, only the last two are merged.
int dcf_share_last_refresh(dcf_ctx *c)
{
    if (!dcf_share_last_on(c))
        return 0;
    int32_t lmax = 0;
    int dmax = 0;
    dcfr *lead = nullptr;
    for (int t = 0; t < 3; t++) {
        dcfr *x = c->root[t];
        if (!x)
            continue;
        // The first root found leads whatever its index is; on a tie the earlier type keeps the
        // lead.
        if (!lead || x->last_index > lmax) {
            lmax = x->last_index;
            lead = x;
        }
        if (x->dcft_dir && x->dcft_dir->dnum > dmax)
            dmax = x->dcft_dir->dnum;
    }
    if (!lead)
        return 0;
    dcft *sl = c->share_last;
    dcfu_reset_dir_info(sl);
    sl->dnum = dmax;
    dcf_pb_cache *pb = c->share_last_pb_cache;
    dcf_reset_pb_cache(pb);
    pb->dnum = dmax;
    const bool forbid = forbid_rule(), invalid = (cfg()->reserve_other_numbers & 2) != 0;
    int rv = 0;
    for (int t = 0; t < 3; t++) {
        dcfr *x = c->root[t];
        if (!x)
            continue;
        // Set before the checks below, so that a root whose table is skipped still shares the last
        // index.
        x->last_index = lmax;
        if (!x->dcft_dir || x->dcft_dir->dnum != dmax || x->dcft_dir->fidx_tbls_size > sl->fidx_tbls_size)
            continue;
        for (int i = 0; i < x->dcft_dir->fidx_tbls_size; i++) {
            sl->fidx_tbls[i] |= x->dcft_dir->fidx_tbls[i];
            if (forbid)
                sl->forbid_file[i] |= x->dcft_dir->forbid_file[i];
            if (invalid)
                sl->invalid_file[i] |= x->dcft_dir->invalid_file[i];
        }
        // This sums objects, not distinct numbers: a number used by two roots is one bit in the
        // bitmap but counts twice here.
        sl->total_famount += x->dcft_dir->total_famount;
        // A failed merge is remembered in rv, and the remaining roots are still handled.
        if (mix_dcf_cache(t, x->dcft_pbc && x->dcft_pbc->dnum == dmax ? x->dcft_pbc : x->dcft_dir, pb) != 0) {
            DCF_MSG("Fail to sync share_last_pb_cache!!");
            rv = -1;
        }
    }
    sl->max_index = lmax;
    note_ends(c);
    // The merged current object is the newest one, when it is in this directory.
    pb->cur_bit = -1;
    pb->pos = 0;
    // lmax and dmax are found separately, so the newest object may lie outside the merged
    // directory; cur_bit then stays -1.
    if (lead->last_index > DCF_INDEX_NONE && dcf_index_dnum(lmax) == dmax) {
        const int32_t ext = dcf_plain_to_ext(lmax, lead->root_type);
        const int b = bit_of(dcf_ext_fnum(ext), lead->root_type);
        // The range test has to come before bt(), which would otherwise read beyond the bitmap.
        if (dcf_ext_fnum(ext) > 0 && b < nbits(pb) && bt(pb->used, b))
            set_current(pb, ext);
    }
    return rv;
}

int dcf_share_last_sync(dcf_ctx *c, int d)
{
    if (!dcf_share_last_on(c) || d < DCF_MIN_DIR || d > DCF_MAX_DIR)
        return 0;
    // Every root holding objects in d gets d in its directory table, so that numbers taken
    // later are seen by all; then the share-last table is their union.
    for (int t = 0; t < 3; t++) {
        dcfr *x = c->root[t];
        // A root without objects in d keeps its table on its own directory and is left out of the
        // union below.
        if (!x || !x->dcft_dir || x->dcft_dir->dnum == d || !has_objects(x, d))
            continue;
        // A failed load returns before the share-last table is reset, so that table keeps its
        // former contents, though roots handled earlier may already have moved to d.
        if (dcft *h = dcf_find_held_table(x, d))
            dcfu_copy_dir_info(x->dcft_dir, h);
        else if (dcf_load_dir(x, d, DCF_TM_DIR) != 0)
            return -1;
    }
    dcft *sl = c->share_last;
    // The shared last index doesn't depend on d, so it is carried over the reset: syncing
    // directory 101 while the last object is in 105 must not lose 105's index.
    const int32_t keep_last = sl->max_index;
    dcfu_reset_dir_info(sl);
    sl->dnum = d;
    const bool forbid = forbid_rule(), invalid = (cfg()->reserve_other_numbers & 2) != 0;
    int rv = 0;
    for (int t = 0; t < 3; t++) {
        dcfr *x = c->root[t];
        if (!x || !x->dcft_dir || x->dcft_dir->dnum != d)
            continue;
        if (x->dcft_dir->fidx_tbls_size > sl->fidx_tbls_size) {
            rv = -1;   // cannot hold this root's numbers: the caller keeps to the root's own table
            continue;
        }
        for (int i = 0; i < x->dcft_dir->fidx_tbls_size; i++) {
            sl->fidx_tbls[i] |= x->dcft_dir->fidx_tbls[i];
            if (forbid)
                sl->forbid_file[i] |= x->dcft_dir->forbid_file[i];
            if (invalid)
                sl->invalid_file[i] |= x->dcft_dir->invalid_file[i];
        }
        sl->total_famount += x->dcft_dir->total_famount;
    }
    sl->max_index = keep_last;
    return rv;
}

// Stores idx without comparing it, so a lower index moves the shared last index back.
void dcf_share_last_follow(dcf_ctx *c, int32_t idx)
{
    if (!dcf_share_last_on(c))
        return;
    for (int t = 0; t < 3; t++)
        if (c->root[t])
            c->root[t]->last_index = idx;
    c->share_last->max_index = idx;
}

void dcf_share_last_created(dcf_ctx *c, int32_t idx)
{
    if (!dcf_share_last_on(c))
        return;
    dcf_share_last_follow(c, idx);
    dcft *sl = c->share_last;
    // The bitmap describes one directory only; a number from another directory would mark the
    // wrong object as taken.
    if (sl->dnum == dcf_index_dnum(idx))
        set_file_num(sl, dcf_index_fnum(idx));
}

}  // extern "C"
