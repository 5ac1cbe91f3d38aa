// The index database's records: the root groups' lists, postfixes, amounts and CRCs in the
// header, the directory blocks, and the one-directory cache per root type.

#include "dcf_itm_int.h"

using namespace dcf;
using namespace dcf::itm;

extern "C" {

// ---- root groups --------------------------------------------------------------------------------

int dcf_itm_set_root_grp_dir_index(int g, int kind, int d)
{
    if (!ready() || !valid_group(g) || !valid_dir(d))
        return -1;
    held h;
    // A kind other than 1 or 2 selects bitmap 0 in kind_bm, so an odd kind is not refused here but
    // changes that bitmap.
    dcf_dir_bm_set(kind_bm(g, kind), d);
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_clr_root_grp_dir_index(int g, int kind, int d)
{
    if (!ready() || !valid_group(g) || !valid_dir(d))
        return -1;
    held h;
    dcf_dir_bm_clear(kind_bm(g, kind), d);
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_check_dir_index(int g, int kind, int d)
{
    if (!ready() || !valid_group(g) || !valid_dir(d)) {
        DCF_MSG("dcf_itm_check_dir_index: Invalid header");
        return -1;
    }
    held h;
    return dcf_dir_bm_test(kind_bm(g, kind), d) ? 1 : 0;
}

int dcf_itm_update_root_grp_dir_tbls(int g, int kind, uint8_t *bitmap, int to_header)
{
    // Kinds outside 0 to 2 are refused here, unlike in the calls for a single directory: kind_bm
    // would turn them into 0 and the copy would overwrite that whole bitmap.
    if (!ready() || !valid_group(g) || !bitmap || kind < 0 || kind > 2)
        return -1;
    held h;
    if (to_header) {
        memcpy(kind_bm(g, kind), bitmap, BM);
        // The 900 directory slots fill 112 bytes and four bits of the 113-byte bitmap. The low
        // four bits of the last byte belong to no directory and are kept zero in both directions
        // of the copy.
        kind_bm(g, kind)[BM - 1] &= 0xf0;
        G.header_dirty = 1;
    } else {
        memcpy(bitmap, kind_bm(g, kind), BM);
        bitmap[BM - 1] &= 0xf0;
    }
    return 0;
}

int dcf_itm_reset_root_grp_dir_index(int g)
{
    if (!ready() || !valid_group(g))
        return -1;
    held h;
    forget_list(g);
    // group_of falls back on the header's own record when the drive has no root of a type, so
    // root_t is asked as well: only types with a root lose their blocks.
    for (int r = 0; r < DCF_ROOT_TYPES; r++)
        if (group_of(r) == g && root_t(r)) {
            // stored() reads nothing but these bits, so clearing them is enough to make every
            // block of the type count as absent; the offsets need no wiping.
            memset(rtrec(r) + RT_STORED, 0, BM);
            structural_change();
        }
    return 0;
}

int dcf_itm_get_root_grp_dir_postfix(int g, int d, char *out)
{
    if (!ready() || !valid_group(g) || !valid_dir(d) || !out)
        return -1;
    held h;
    // out must have room for 9 bytes: up to 8 characters and the terminator.
    field_str(grp(g) + G_POSTFIX + (UW)(d - DCF_MIN_DIR) * G_POSTFIX_LEN, G_POSTFIX_LEN, out);
    return 0;
}

int dcf_itm_set_root_grp_dir_postfix(int g, int d, const char *postfix)
{
    if (!ready() || !valid_group(g) || !valid_dir(d) || !postfix)
        return -1;
    held h;
    // put_str clears the slot first, so a shorter postfix leaves no tail of the old one, and cuts
    // a longer one: ABCDEFGHIJ is kept as ABCDEFGH.
    put_str(grp(g) + G_POSTFIX + (UW)(d - DCF_MIN_DIR) * G_POSTFIX_LEN, G_POSTFIX_LEN, postfix);
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_get_root_grp_file_amount(int g, int32_t *out)
{
    if (!ready() || !valid_group(g) || !out)
        return -1;
    held h;
    *out = (int32_t)rd_le32(grp(g) + G_AMOUNT);
    return 0;
}

int dcf_itm_set_root_grp_file_amount(int g, int32_t n)
{
    if (!ready() || !valid_group(g) || n < 0)
        return -1;
    held h;
    wr_le32(grp(g) + G_AMOUNT, (uint32_t)n);
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_add_root_grp_file_amount(int g, int32_t n)
{
    if (!ready() || !valid_group(g))
        return -1;
    held h;
    // The 32-bit sum is not clamped, unlike the directory's 16-bit amount; callers pass a positive
    // n and use the sub call to lower it.
    wr_le32(grp(g) + G_AMOUNT, rd_le32(grp(g) + G_AMOUNT) + (uint32_t)n);
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_sub_root_grp_file_amount(int g, int32_t n)
{
    if (!ready() || !valid_group(g))
        return -1;
    held h;
    const int32_t v = (int32_t)rd_le32(grp(g) + G_AMOUNT);
    // The amount stops at 0 instead of going negative: 3 less 5 gives 0. One that is already 0
    // stays as it is and does not mark the header as changed.
    if (v > 0) {
        wr_le32(grp(g) + G_AMOUNT, (uint32_t)(v > n ? v - n : 0));
        G.header_dirty = 1;
    }
    return 0;
}

int dcf_itm_get_root_grp_dir_file_amount(int g, int d, int32_t *out)
{
    if (!ready() || !valid_group(g) || !valid_dir(d) || !out)
        return -1;
    held h;
    *out = (int32_t)rd_le16(grp(g) + G_DIR_AMOUNT + 2 * (UW)(d - DCF_MIN_DIR));
    return 0;
}

int dcf_itm_set_root_grp_dir_file_amount(int g, int d, int32_t n)
{
    // Each directory's amount is a 16-bit field, so a larger count is refused rather than cut to
    // its low bits.
    if (!ready() || !valid_group(g) || !valid_dir(d) || n < 0 || n > 0xffff)
        return -1;
    held h;
    wr_le16(grp(g) + G_DIR_AMOUNT + 2 * (UW)(d - DCF_MIN_DIR), (uint32_t)n);
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_add_root_grp_dir_file_amount(int g, int d, int32_t n)
{
    if (!ready() || !valid_group(g) || !valid_dir(d))
        return -1;
    held h;
    uint8_t *p = grp(g) + G_DIR_AMOUNT + 2 * (UW)(d - DCF_MIN_DIR);
    // The sum is formed in 32 bits and clamped before it goes back into 16: 65530 plus 10 is kept
    // as 65535, where a plain store would wrap to 4.
    const int32_t v = (int32_t)rd_le16(p) + n;
    wr_le16(p, (uint32_t)(v < 0 ? 0 : v > 0xffff ? 0xffff : v));
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_del_root_grp_dir_file_amount(int g, int d, int32_t n)
{
    if (!ready() || !valid_group(g) || !valid_dir(d))
        return -1;
    held h;
    uint8_t *p = grp(g) + G_DIR_AMOUNT + 2 * (UW)(d - DCF_MIN_DIR);
    const int32_t v = (int32_t)rd_le16(p);
    if (v != 0) {
        wr_le16(p, (uint32_t)(v > n ? v - n : 0));
        G.header_dirty = 1;
    }
    return 0;
}

int dcf_itm_get_root_grp_CRC(int g, uint32_t *out)
{
    if (!ready() || !valid_group(g) || !out)
        return -1;
    held h;
    *out = rd_le32(grp(g) + G_CRC);
    return 0;
}

int dcf_itm_refresh_all_root_grp_CRC(void)
{
    if (!ready())
        return -1;
    held h;
    const int rv = refresh_root_crcs_locked();
    // The header is marked only when the refresh succeeded; a failure is passed to the caller
    // without asking for a write.
    if (rv == 0)
        G.header_dirty = 1;
    return rv;
}

// Works from a path rather than from the header, so it gives the directory's present state;
// dcf_itm_get_dir_CRC gives the value recorded with the database. Comparing the two shows whether
// a directory has changed since.
int dcf_itm_get_dir_CRC_FIO(const char *path, uint32_t *out) { return fio_crc(path, out); }

int dcf_itm_get_dir_CRC(int g, int d, uint32_t *out)
{
    if (!ready() || !valid_group(g) || !valid_dir(d) || !out) {
        DCF_MSG("dcf_itm_get_dir_CRC: data is invalie. header=0x%x", (unsigned)(uintptr_t)G.header);
        return -1;
    }
    held h;
    *out = dir_crc(g, d);
    return 0;
}

// ---- directory blocks ----------------------------------------------------------------------------

int dcf_itm_is_dir_stored(int r, int d)
{
    // Bad arguments or a database that is not ready answer 0, the same as a directory without a
    // block, so the result can be used directly as a condition.
    if (!ready() || !valid_type(r) || !valid_dir(d))
        return 0;
    held h;
    return stored(r, d) ? 1 : 0;
}

int dcf_itm_get_dir_offset(int r, int d, uint32_t *out)
{
    if (!ready() || !valid_type(r) || !valid_dir(d) || !out)
        return -1;
    // The offset is read without asking for the stored bit; it points at a block only while
    // dcf_itm_is_dir_stored answers 1.
    held h;
    *out = dir_off(r, d);
    return 0;
}

// Forgets all blocks of one type but leaves the type's cache alone, so a caller that wants the
// cached directory gone too calls dcf_itm_cache_clr_dir first.
int dcf_itm_reset_dir_index_all(int r)
{
    if (!ready() || !valid_type(r))
        return -1;
    held h;
    memset(rtrec(r) + RT_STORED, 0, BM);
    structural_change();
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_del_dir(int r, int d)
{
    if (!ready() || !valid_type(r) || !valid_dir(d))
        return -1;
    held h;
    return del_dir_locked(r, d);
}

int dcf_itm_create_dir(int r, int d, const dcft *t)
{
    // ready() alone is not enough for writing: park() closes the file between uses, and db() opens
    // it again.
    if (!ready() || !db()) {
        DCF_MSG("dcf_itm_create_dir: data is invalid. root_type=%d dnum=%d dcft->dnum=%d", r, d, t ? (int)t->dnum : -1);
        return -1;
    }
    held h;
    // No CRC is passed, so it is taken from the file system now. The table must therefore match
    // the card at this moment, or an outdated table would be sealed with a valid CRC.
    return create_dir_locked(r, d, t, false, 0);
}

int dcf_itm_update_dir(int r, int d, const dcft *t)
{
    if (!ready() || !db())
        return -1;
    held h;
    return update_dir_locked(r, d, t, false, 0);
}

int dcf_itm_query_dir(int r, int d, dcft *out)
{
    if (!ready())
        return -1;
    held h;
    return query_locked(r, d, out);
}

// ---- the per-type cache ------------------------------------------------------------------------

int dcf_itm_cache_query_dir(int r, int d, dcft *out)
{
    if (!ready() || !valid_type(r) || !valid_dir(d) || !out)
        return -1;
    held h;
    // The cache holds one directory per type, so asking for another one moves it on. The caller
    // gets a copy made under the mutex, not a pointer to the cache's own table.
    dcft *t = load_cache(r, d);
    if (!t || dcfu_copy_dir_info(out, t) != 0) {
        DCF_MSG("dcf_itm_cache_query_dir: Can't get root_type(%d) dnum(%d) dir.", r, d);
        return -1;
    }
    return 0;
}

// Adds one file to a stored directory's table without searching the card. The cache is first
// brought to the file's directory, then the file's number, the counts and the sizes are entered; a
// nonzero result makes the caller drop the directory.
int dcf_itm_cache_add_file(int r, int32_t index, const ele_info *e, int size, int size_only)
{
    if (!ready() || !valid_type(r) || !e || !G.cache[r] || !G.capability)
        return -1;
    held h;
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    dcft *t = G.cache[r];
    // The caller's bitmap size must equal the cached table's, as roots with another file number
    // length number their files over another range. All this is checked before the cache is
    // touched.
    if (!valid_dir(d) || f < 1 || f > dcf_table_fnum_limit(t) || size != t->fidx_tbls_size)
        return -1;
    if (t->dnum != d) {
        // t is the cache's only buffer and is about to be reused, so the previous directory's
        // unsaved changes must go out first; if that fails, the buffer keeps them.
        if (write_back(r) != 0)
            return -1;
        if (!stored(r, d)) {
            // A directory new to the database starts from this file alone and is stored at once.
            dcfu_reset_dir_info(t);
            t->dnum = d;
            set_file_num(t, f);
            t->max_index = index;
            t->total_famount = 1;
            t->total_fsize = e->size;
            if (e->readonly) {
                t->total_fmode = 1;
                t->total_ro_fsize = e->size;
            }
            // The block is written at once, so this path returns without setting the dirty flag.
            // On failure the table is reset, so that the cache does not pass for a directory the
            // database does not hold.
            if (create_dir_locked(r, d, t, false, 0) != 0) {
                DCF_MSG("dcf_itm_cache_add_file: Can't create dir(%d)", d);
                dcfu_reset_dir_info(t);
                return -1;
            }
            return 0;
        }
        // t is used again below, which relies on the load filling the same buffer that G.cache[r]
        // points at.
        if (!load_cache(r, d)) {
            DCF_MSG("dcf_itm_cache_add_file: Can't query data.");
            return -1;
        }
    }
    if (!dcf_bm_test(t->fidx_tbls, f)) {
        set_file_num(t, f);
        if (index > t->max_index)
            t->max_index = index;
        t->total_famount++;
        t->total_fsize += e->size;
        if (e->readonly) {
            t->total_fmode++;
            t->total_ro_fsize += e->size;
        }
    } else if (size_only == 1) {
        // The number is already counted, so with size_only only the bytes grow: 10 files of 50000
        // bytes and a size of 3000 become 10 files of 53000. Without size_only the totals stay as
        // they are.
        t->total_fsize += e->size;
        if (e->readonly)
            t->total_ro_fsize += e->size;
    }
    G.cache_dirty[r] = 1;
    return 0;
}

int dcf_itm_cache_del_file(int r, int32_t index, const ele_info *e)
{
    if (!ready() || !valid_type(r) || !e || !G.cache[r] || !G.capability)
        return -1;
    held h;
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    // The stored bit decides, even if the cache still holds the directory's table: a directory
    // dropped from the database is not changed through its cache.
    if (!valid_dir(d) || !stored(r, d)) {
        DCF_MSG("dcf_itm_cache_del_file: Can't find this dnum(%d).", d);
        return -1;
    }
    dcft *t = load_cache(r, d);
    if (!t) {
        DCF_MSG("dcf_itm_cache_del_file: Can't query data.");
        return -1;
    }
    // A file the table does not show means the table and the card differ. Failing here lets
    // dcf_itm_object_removed drop the directory.
    if (f < 1 || f > dcf_table_fnum_limit(t) || !dcf_bm_test(t->fidx_tbls, f))
        return -1;
    clear_file_num(t, f);
    if (t->max_index == index) {
        // Only the removal of the highest file moves the maximum: with files 1, 2 and 5, removing
        // 5 makes it the index of 2. With no file left it becomes 0.
        const int p = get_prev_file_num(t, f);
        t->max_index = p > 0 ? dcf_make_index(d, p) : 0;
    }
    if (t->total_famount > 0)
        t->total_famount--;
    // The totals stop at 0 when the size given exceeds what was counted: 4000 less 5000 gives 0.
    t->total_fsize = t->total_fsize > e->size ? t->total_fsize - e->size : 0;
    if (e->readonly) {
        if (t->total_fmode > 0)
            t->total_fmode--;
        t->total_ro_fsize = t->total_ro_fsize > e->size ? t->total_ro_fsize - e->size : 0;
    }
    G.cache_dirty[r] = 1;
    return 0;
}

int dcf_itm_cache_update_dir(int r, int d, const dcft *t)
{
    if (!ready() || !valid_type(r) || !t || !G.cache[r]) {
        DCF_MSG("dcf_itm_cache_update_dir: input is invalid.");
        return -1;
    }
    // The equal bitmap size guards the copy below, which puts t into the cache's existing buffer.
    if (!valid_dir(d) || t->dnum != d || t->fidx_tbls_size != G.cache[r]->fidx_tbls_size) {
        DCF_MSG("dcf_itm_cache_update_dir: data is invalid. root_type=%d dnum=%d dcft->dnum=%d", r, d, (int)t->dnum);
        return -1;
    }
    held h;
    // A new directory gets its block first, since the cache is written back to a stored directory;
    // later changes then wait in the cache.
    if (!stored(r, d) && create_dir_locked(r, d, t, false, 0) != 0) {
        DCF_MSG("dcf_itm_cache_update_dir: Create dir failed.");
        return -1;
    }
    // Only another directory's changes need saving. When the cache already holds d, the whole
    // table is replaced, so its pending changes are superseded by t.
    if (G.cache[r]->dnum != d && write_back(r) != 0)
        return -1;
    dcfu_copy_dir_info(G.cache[r], t);
    G.cache_dirty[r] = 1;
    return 0;
}

int dcf_itm_cache_clr_dir(int r)
{
    if (!ready() || !valid_type(r))
        return -1;
    held h;
    if (G.cache[r])
        dcfu_reset_dir_info(G.cache[r]);
    // Unsaved changes are discarded on purpose. With the flag left set, a later write-back would
    // act on the emptied table.
    G.cache_dirty[r] = 0;
    return 0;
}

}  // extern "C"
