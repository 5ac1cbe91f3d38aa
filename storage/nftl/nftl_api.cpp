// The translation layer's public entries: each takes its partition's lock around the core
// operation. A lock that cannot be taken fails the call: going on without it would let two
// tasks rebuild one partition's tables at once.
#include <string.h>

#include <core/print.h>

#include "core/byteorder.h"
#include "nftl_int.h"
#include "storage/scardmgr.h"

namespace {

bool lock(nftl_ctx *c)
{
    if (!c->lock_enabled) return true;
    if (loc_mtx(c->lock_id) != E_OK) {
        log_printf("%s: lock failure", nftl_part_name(int(c->index)));
        return false;
    }
    return true;
}

void unlock(nftl_ctx *c)
{
    if (c->lock_enabled && unl_mtx(c->lock_id) != E_OK) log_printf("%s: unlock failure", nftl_part_name(int(c->index)));
}

// Runs fn under the partition's lock: -1 for a bad index or a failed lock.
template <class Fn>
int locked(int index, Fn fn)
{
    nftl_ctx *c = nftl_ctx_of(index);
    if (c == nullptr || !lock(c)) return -1;
    const int r = fn(c);
    unlock(c);
    return r;
}

}  // namespace

extern "C" {

UW nftl_layout_get(const nand_dev *d, int index, int field)
{
    if (d == nullptr || index < 0 || index >= NFTL_PARTS || field < 0 || field > NFTL_LY_RESERVED) return 0;
    const UB *p = d->layout[index] + 4 * field;
    return rd_le32(p);
}

void nftl_layout_set(nand_dev *d, int index, int field, UW v)
{
    if (d == nullptr || index < 0 || index >= NFTL_PARTS || field < 0 || field > NFTL_LY_RESERVED) return;
    UB *p = d->layout[index] + 4 * field;
    wr_le32(p, v);
}

int nftl_api_init_lock(int index)
{
    nftl_ctx *c = nftl_ctx_of(index);
    if (c == nullptr) return -1;
    if (c->lock_enabled) return 0;
    const T_CMTX m = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&m);
    if (id <= 0) return -1;
    c->lock_id = ID(id);
    c->lock_enabled = 1;
    return 0;
}

int nftl_api_deinit_lock(int index)
{
    nftl_ctx *c = nftl_ctx_of(index);
    if (c == nullptr) return -1;
    if (!c->lock_enabled) return 0;
    if (del_mtx(c->lock_id) != E_OK) return -1;
    c->lock_id = 0;
    c->lock_enabled = 0;
    return 0;
}

int nftl_api_is_fatal(int index)
{
    nftl_ctx *c = nftl_ctx_of(index);
    return c != nullptr ? int(c->fatal) : 0;
}

int nftl_api_is_initialized(int index)
{
    nftl_ctx *c = nftl_ctx_of(index);
    return c != nullptr ? int(c->initialised) : 0;
}

int nftl_api_init(int index, UW mode)
{
    return locked(index, [mode](nftl_ctx *c) { return nftl_core_init(c, mode); });
}

int nftl_api_deinit(int index)
{
    return locked(index, [](nftl_ctx *c) { return nftl_core_deinit(c); });
}

int nftl_api_commit(int index)
{
    return locked(index, [](nftl_ctx *c) { return nftl_core_commit(c); });
}

int nftl_api_read(int index, void *buf, UW start, UW count)
{
    return locked(index, [=](nftl_ctx *c) { return nftl_core_read(c, buf, start, count); });
}

int nftl_api_write(int index, const void *buf, UW start, UW count)
{
    return locked(index, [=](nftl_ctx *c) { return nftl_core_write(c, buf, start, count); });
}

int nftl_api_erase_logical(int index, UW first, UW count)
{
    return locked(index, [=](nftl_ctx *c) { return nftl_core_erase_logical(c, first, count); });
}

UW nftl_api_get_total_sectors(int index)
{
    UW n = 0;
    locked(index, [&n](nftl_ctx *c) {
        n = c->initialised ? c->logical_sectors : 0;
        return 0;
    });
    return n;
}

int nftl_api_get_info(int index, nftl_info *out)
{
    if (out == nullptr) return -1;
    return locked(index, [out](nftl_ctx *c) {
        memset(out, 0, sizeof *out);
        out->tt_first_block = c->tt_first_block;
        out->tt_blocks = c->tt_blocks;
        out->data_base = c->data_base;
        out->physical_blocks = c->physical_blocks;
        out->logical_per_zone = UH(c->logical_per_zone);
        out->physical_per_zone = UH(c->physical_per_zone);
        out->late_count = c->late_count;
        out->logical_sectors = c->logical_sectors;
        out->zones = c->zones;
        out->sector_size = 512;
        out->sectors_per_page = c->sectors_per_page;
        out->pages_per_block = c->pages_per_block;
        out->fatal = c->fatal;
        return 0;
    });
}

int nftl_api_reclaim(int index, UW mask)
{
    return locked(index, [mask](nftl_ctx *c) { return c->initialised ? nftl_core_reclaim(c, mask) : -1; });
}

int nftl_api_scan_dirty(int index, nftl_dirty *out, UW capacity)
{
    return locked(index, [=](nftl_ctx *c) { return nftl_core_scan_dirty(c, out, capacity); });
}

int nftl_api_get_bb_info(int index, nftl_bb_info *out)
{
    if (out == nullptr) return -1;
    return locked(index, [out](nftl_ctx *c) {
        out->late_count = c->late_count;
        out->late_list = c->late_list;
        out->handler_calls = c->handler_calls;
        out->prog_errors = c->prog_errors;
        out->read_errors = c->read_errors;
        out->erase_errors = c->erase_errors;
        return 0;
    });
}

int nftl_api_get_tables(int index, const UH **l2p, UW *l2p_count, const UH **p2l, UW *p2l_count)
{
    return locked(index, [=](nftl_ctx *c) {
        if (!c->initialised || c->l2p == nullptr) return -1;
        if (l2p) *l2p = c->l2p;
        if (l2p_count) *l2p_count = c->zones * c->logical_per_zone;
        if (p2l) *p2l = c->p2l;
        if (p2l_count) *p2l_count = c->physical_blocks;
        return 0;
    });
}

int nftl_api_mark_bad(int index, UW block)
{
    return locked(index, [block](nftl_ctx *c) { return c->initialised ? nftl_core_mark_bad(c, block) : -1; });
}

int nftl_api_is_bad_block(int index, UW block)
{
    return locked(index, [block](nftl_ctx *c) { return c->initialised ? nftl_core_is_bad(c, block) : 1; });
}

int nftl_api_erase_partition(int index, int kind)
{
    if (kind < 1 || kind > 3) return -1;
    return locked(index, [kind, index](nftl_ctx *c) {
        int r = flprf_low_level_erase(kind, index);
        if (r == 0 && kind == 1 && c->initialised) nftl_core_reclaim(c, 2);
        if (r < 0) log_printf("%s: erase_partition: blanking failed!", nftl_part_name(index));
        if (c->initialised) {
            if (nftl_core_free_tables(c) != 0) {
                log_printf("%s: erase_partition: free tables failed!", nftl_part_name(index));
                return -1;
            }
            if (nftl_core_rebuild(c) != 0) {
                log_printf("%s: erase_partition: init tables failed!", nftl_part_name(index));
                return -1;
            }
        }
        return r;
    });
}

}  // extern "C"
