// The DCF index database: its file (header and directory blocks), the in-memory header, the
// per-type cache, free-block reuse and the compaction into "<name>_bak.bin".
//
// Nothing read from the card is trusted before it is checked: the header's lengths against
// the file and the drive's roots, every stored offset against the used length, and every block
// against the directory and root it is read for. A check that fails resets the header, so the
// drive is scanned and the database rebuilt, never read past its buffers.

#include <string.h>

#include "core/heap.h"
#include "dcf_engine_int.h"
#include "dcf_itm_int.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

using namespace dcf;

namespace dcf::itm {

itm_state G_dcf_itm;

// ---- file access ----------------------------------------------------------------------------

bool at(ff_file *f, uint32_t off) { return ff_fseek(f, (int64_t)off, 0) == 0; }
bool put(ff_file *f, const void *p, UW n) { return ff_fwrite(p, 1, n, f) == n; }
bool get(ff_file *f, void *p, UW n) { return ff_fread(p, 1, n, f) == n; }

int64_t file_size(ff_file *f)
{
    ff_stat st;
    if (ff_fstat_by_handle(f, &st) != 0)
        return -1;
    return (int64_t)st.size;
}

// The first structural change after a compaction leaves the card's total length 0, so that a
// database the card keeps before the next compaction is not trusted.
void structural_change()
{
    ff_file *f = G.waterlevel == 0 ? db() : nullptr;
    if (f) {
        uint8_t zero[4] = {};
        if (at(f, H_TOTAL) && put(f, zero, 4))
            ff_fsync(f);
    }
    G.waterlevel++;
}

int write_header(ff_file *f)
{
    if (!f || !G.header) {
        DCF_MSG("dcf_itm_header_set_db: data is invalid. pfile=0x%x header=0x%x", (unsigned)(uintptr_t)f,
                (unsigned)(uintptr_t)G.header);
        return -1;
    }
    if (!at(f, 0) || !put(f, G.header, HDR))
        return -1;
    if (G.waterlevel > 0 && f == G.file) {
        // Blocks may have moved since the last compaction: the card keeps an untrusted length.
        uint8_t zero[4] = {};
        if (!at(f, H_TOTAL) || !put(f, zero, 4))
            return -1;
    }
    return ff_fsync(f) == 0 ? 0 : -1;
}

// The 48-byte table image: dnum, bitmap length, three words without meaning on the card,
// max_index, total_fmode, total_famount, total_fsize and total_ro_fsize (low word first).
void block_head(const dcft *t, uint8_t *b)
{
    memset(b, 0, DCF_ITM_BLOCK_HEAD);
    wr_le32(b + 0, (uint32_t)t->dnum);
    wr_le32(b + 4, (uint32_t)t->fidx_tbls_size);
    wr_le32(b + 20, (uint32_t)t->max_index);
    wr_le32(b + 24, (uint32_t)t->total_fmode);
    wr_le32(b + 28, (uint32_t)t->total_famount);
    wr_le32(b + 32, (uint32_t)t->total_fsize);
    wr_le32(b + 36, (uint32_t)(t->total_fsize >> 32));
    wr_le32(b + 40, (uint32_t)t->total_ro_fsize);
    wr_le32(b + 44, (uint32_t)(t->total_ro_fsize >> 32));
}

int write_block(ff_file *f, uint32_t off, const dcft *t)
{
    if (!f || !t) {
        DCF_MSG("dcf_itm_set_dir_data_db: data is invalie. pfile=0x%x", (unsigned)(uintptr_t)f);
        return -1;
    }
    uint8_t b[DCF_ITM_BLOCK_HEAD];
    block_head(t, b);
    const UW n = (UW)t->fidx_tbls_size;
    const bool ok = at(f, off) && put(f, b, sizeof b) && put(f, t->fidx_tbls, n) && put(f, t->forbid_file, n) &&
                    put(f, t->invalid_file, n) && ff_fsync(f) == 0;
    if (!ok) {
        DCF_MSG("dcf_itm_set_dir_data_db: set dir data failed. ret=%d", ff_get_errnum());
        return -1;
    }
    return 0;
}

int popcount(const uint8_t *bm, int n)
{
    int c = 0;
    for (int i = 0; i < n; i++)
        for (uint8_t v = bm[i]; v; v = (uint8_t)(v & (v - 1)))
            c++;
    return c;
}

// Highest number set in a bitmap (0 when none), whatever the forbidden bitmap says.
int last_bit(const uint8_t *bm, int len)
{
    for (int i = len - 1; i >= 0; i--)
        if (bm[i])
            for (int b = 0; b < 8; b++)   // the lowest bit is the byte's highest number
                if (bm[i] & (1u << b))
                    return i * 8 + (7 - b) + 1;
    return 0;
}

// Number bits past the highest number the table holds must be clear.
bool tail_clear(const uint8_t *bm, int len, int limit)
{
    for (int n = limit + 1; n <= len * 8; n++)
        if (dcf_bm_test(bm, n))
            return false;
    return true;
}

void reset_header_locked();

// The counts of a block's 48-byte image, as read.
struct block_counts {
    int32_t max_index, fmode, famount;
    uint64_t fsize, ro;
};

// Reads and checks the image at the head of the block of (r, d) at off: 0, or -2 when it does
// not describe that directory of that root (the counts must be possible for its numbers).
int read_head(ff_file *f, uint32_t off, uint32_t used, int r, int d, block_counts *k)
{
    const int len = bm_len(r);
    dcfr *x = root_t(r);
    if (!x || len <= 0 || off < HDR || off > used || used - off < block_len(r)) {
        DCF_MSG("dcf_itm_get_dir_data_db: dir(%d) root_type=%d offset 0x%x is outside the data", d, r, (unsigned)off);
        return -2;
    }
    uint8_t b[DCF_ITM_BLOCK_HEAD];
    if (!at(f, off) || !get(f, b, sizeof b)) {
        DCF_MSG("dcf_itm_get_dir_data_db: get dcft failed.");
        return -2;
    }
    const int32_t dnum = (int32_t)rd_le32(b), size = (int32_t)rd_le32(b + 4);
    if (dnum != d || size != len) {
        DCF_MSG("dcf_itm_get_dir_data_db: block of dir(%d) size %d does not fit dir(%d) size %d", (int)dnum,
                (int)size, d, len);
        return -2;
    }
    k->max_index = (int32_t)rd_le32(b + 20);
    k->fmode = (int32_t)rd_le32(b + 24);
    k->famount = (int32_t)rd_le32(b + 28);
    k->fsize = rd_le32(b + 32) | ((uint64_t)rd_le32(b + 36) << 32);
    k->ro = rd_le32(b + 40) | ((uint64_t)rd_le32(b + 44) << 32);
    const int limit = (int)pow10[x->file_num_len] - 1;
    const int top = dcf_index_fnum(k->max_index);
    bool ok = k->famount >= 0 && k->famount <= limit && k->fmode >= 0 && k->fmode <= k->famount && k->ro <= k->fsize;
    if (ok && k->famount == 0)
        ok = k->max_index == 0;
    else if (ok)
        ok = (k->max_index & ~(int32_t)(DCF_INDEX_BASE | (DCF_DNUM_MASK << 17) | DCF_FNUM_MASK)) == 0 &&
             (k->max_index & DCF_INDEX_BASE) && dcf_index_dnum(k->max_index) == d && top >= 1 && top <= limit &&
             k->famount <= top;
    if (!ok) {
        DCF_MSG("dcf_itm_get_dir_data_db: counts of dir(%d) root_type=%d are impossible", d, r);
        return -2;
    }
    return 0;
}

// Reads the block of (r, d) from f at off into out (its own bitmaps of the root's length).
// Any field that does not describe that directory of that root refuses the block.
int read_block(ff_file *f, uint32_t off, uint32_t used, int r, int d, dcft *out)
{
    const int len = bm_len(r);
    if (!f || !out || len <= 0 || out->fidx_tbls_size != len || !out->fidx_tbls || !out->forbid_file ||
        !out->invalid_file) {
        DCF_MSG("dcf_itm_get_dir_data_db: data is invalie. pfile=0x%x dcft=0x%x", (unsigned)(uintptr_t)f,
                (unsigned)(uintptr_t)out);
        return -1;
    }
    block_counts k;
    if (read_head(f, off, used, r, d, &k) != 0)
        return -2;
    if (!get(f, out->fidx_tbls, (UW)len)) {
        DCF_MSG("dcf_itm_get_dir_data_db: get fidx_tbls failed.");
        dcfu_reset_dir_info(out);
        return -2;
    }
    if (!get(f, out->forbid_file, (UW)len) || !get(f, out->invalid_file, (UW)len)) {
        DCF_MSG("dcf_itm_get_dir_data_db: get forbid_file failed.");
        dcfu_reset_dir_info(out);
        return -2;
    }
    const int limit = (int)pow10[root_t(r)->file_num_len] - 1;
    const bool ok = popcount(out->fidx_tbls, len) == k.famount && tail_clear(out->fidx_tbls, len, limit) &&
                    tail_clear(out->forbid_file, len, limit) && tail_clear(out->invalid_file, len, limit) &&
                    (k.famount == 0 || dcf_index_fnum(k.max_index) == last_bit(out->fidx_tbls, len));
    if (!ok) {
        DCF_MSG("dcf_itm_get_dir_data_db: counts of dir(%d) root_type=%d do not match its bitmaps", d, r);
        dcfu_reset_dir_info(out);
        return -2;
    }
    out->dnum = d;
    out->max_index = k.max_index;
    out->total_fmode = k.fmode;
    out->total_famount = k.famount;
    out->total_fsize = k.fsize;
    out->total_ro_fsize = k.ro;
    return 0;
}

// ---- the header ---------------------------------------------------------------------------------

// A root type's record: its group and default postfix (8 bytes, no terminator needed).
void put_type_rec(int r, const dcfr *x)
{
    rtrec(r)[RT_GROUP] = x->root_gidx;
    memset(rtrec(r) + RT_POSTFIX, 0, RT_POSTFIX_LEN);
    for (UW i = 0; i < RT_POSTFIX_LEN && x->dir_postfix[i]; i++)
        rtrec(r)[RT_POSTFIX + i] = (uint8_t)x->dir_postfix[i];
}

void clear_caches()
{
    for (int r = 0; r < DCF_ROOT_TYPES; r++) {
        if (G.cache[r])
            dcfu_reset_dir_info(G.cache[r]);
        G.cache_dirty[r] = 0;
    }
    G.collecting = 0;
}

void reset_header_locked()
{
    memset(G.header, 0, HDR);
    wr_le16(G.header + H_VER, DCF_ITM_VER);
    wr_le32(G.header + H_HLEN, HDR);
    dcf_ctx *c = ctx();
    if (c) {
        // The drive's roots as they are now: their groups' paths and their own records.
        for (int r = 0; r < DCF_ROOT_TYPES; r++) {
            const dcfr *x = c->root[r];
            if (!x || x->root_gidx >= DCF_GROUPS)
                continue;
            put_type_rec(r, x);
            put_str(grp(x->root_gidx) + G_PATH, G_PATH_LEN, x->root_path);
            put_str(grp(x->root_gidx) + G_SEP, G_SEP_LEN, x->slash);
        }
        wr_le32(G.header + H_DSIZE, (uint32_t)largest_len(c));
    }
    memset(G.freed, 0, sizeof G.freed);
    memset(G.list_ok, 0, sizeof G.list_ok);
    clear_caches();
    G.header_dirty = 1;
    structural_change();
}

// The header just read: 0 when every length and offset in it is one this drive can use.
int check_header(dcf_ctx *c)
{
    uint8_t *h = G.header;
    const uint32_t ver = rd_le16(h + H_VER), total = rd_le32(h + H_TOTAL), hlen = rd_le32(h + H_HLEN),
                   dsize = rd_le32(h + H_DSIZE);
    if (ver != DCF_ITM_VER) {
        DCF_MSG("dcf_itm_header_chk: version is invalid. version=0x%x DCF_ITM_VER=0x%x", (unsigned)ver, DCF_ITM_VER);
        return -1;
    }
    if (total < HDR) {
        DCF_MSG("dcf_itm_header_chk: total_len is invalid. total_len=0x%x DCF_ITM_HEADER_LEN=0x%x", (unsigned)total,
                (unsigned)HDR);
        return -1;
    }
    if (hlen != HDR) {
        DCF_MSG("dcf_itm_header_chk: header_len is invalid. header_len=0x%x DCF_ITM_HEADER_LEN=0x%x", (unsigned)hlen,
                (unsigned)HDR);
        return -1;
    }
    const uint32_t want = (uint32_t)largest_len(c);
    if (dsize != want) {
        DCF_MSG("dcf_itm_header_chk: data size is invalid. data_size=0x%x expected=0x%x", (unsigned)dsize,
                (unsigned)want);
        return -1;
    }
    const int64_t fsz = file_size(G.file);
    if (fsz < 0 || (int64_t)total > fsz) {
        DCF_MSG("dcf_itm_header_chk: total_len 0x%x is past the end of the file (0x%x)", (unsigned)total,
                (unsigned)fsz);
        return -1;
    }
    for (int r = 0; r < DCF_ROOT_TYPES; r++) {
        if (rtrec(r)[RT_GROUP] >= DCF_GROUPS) {
            DCF_MSG("dcf_itm_header_chk: root_type=%d group %d is invalid", r, (int)rtrec(r)[RT_GROUP]);
            return -1;
        }
        for (int d = DCF_MIN_DIR; d <= DCF_MAX_DIR; d++) {
            if (!stored(r, d)) {
                set_dir_off(r, d, 0);   // the old place of a directory dropped before: not data
                continue;
            }
            const uint32_t off = dir_off(r, d);
            if (!c->root[r] || off < HDR || off > total || total - off < block_len(r)) {
                DCF_MSG("dcf_itm_header_chk: dir(%d) root_type=%d offset 0x%x is invalid", d, r, (unsigned)off);
                return -1;
            }
            // Every block's image is checked before any is used, so that a bad one found in the
            // middle of a refresh (and the reset it brings) is rare.
            block_counts k;
            if (read_head(G.file, off, total, r, d, &k) != 0)
                return -1;
        }
        // Numbers 1000-1003 of the last byte are no directories.
        rtrec(r)[RT_STORED + BM - 1] &= 0xf0;
    }
    return 0;
}

dcft *load_cache(int r, int d);
int write_back(int r);

int create_dir_locked(int r, int d, const dcft *t, bool have_crc, uint32_t crc);
int update_dir_locked(int r, int d, const dcft *t, bool have_crc, uint32_t crc);

// Path of directory d of root type r: the root path, separator, number and the directory's
// own postfix (the group's, else the root type's default).
int dir_path(int r, int d, char *out, size_t n)
{
    dcfr *x = root_t(r);
    dcf_ctx *c = ctx();
    if (!x || !c)
        return -1;
    char pf[DCF_POSTFIX_LEN + 1];
    pf[0] = 0;
    if (c->groups)
        field_str(reinterpret_cast<const uint8_t *>(c->groups[x->root_gidx].dir_postfix[d - DCF_MIN_DIR]),
                  DCF_POSTFIX_LEN, pf);
    if (!pf[0])
        field_str(reinterpret_cast<const uint8_t *>(x->dir_postfix), DCF_POSTFIX_LEN, pf);
    const int k = fmt(out, n, "%s%c%0*d%s", x->root_path, x->slash[0], (int)x->dir_num_len, d, pf);
    return k > 0 && (size_t)k < n ? 0 : -1;
}

int fio_crc(const char *path, uint32_t *out)
{
    if (!path || !path[0] || !out) {
        DCF_MSG("dcf_itm_get_dir_CRC_FIO: dirname is invalid.");
        return -1;
    }
    UW v = 0;
    // The folder's own clusters: a DCF directory has no folders below it that matter here.
    if (fs_dir_crc_fio(path, &v, 0) != 0)
        return -1;
    // 0 means "none" in a directory record.
    *out = v ? (uint32_t)v : 1u;
    return 0;
}

int refresh_root_crcs_locked()
{
    dcf_ctx *c = ctx();
    if (!c) {
        DCF_MSG("dcf_itm_refresh_all_root_grp_CRC: Can't get ctxr.");
        return -1;
    }
    for (int g = 0; g < DCF_GROUPS; g++) {
        if (!G.list_ok[g])
            continue;
        char path[G_PATH_LEN + 1];
        field_str(grp(g) + G_PATH, G_PATH_LEN, path);
        uint32_t crc = 0;
        if (!path[0] || fio_crc(path, &crc) != 0) {
            DCF_MSG("dcf_itm_refresh_all_root_grp_CRC: Can't get root group CRC from FIO.");
            return -1;
        }
        wr_le32(grp(g) + G_CRC, crc);
    }
    return 0;
}

// A root group's directory list forgotten (root CRC, amounts and the three indexes); the
// blocks of its directories stay, each still checked against its own CRC.
void forget_list(int g)
{
    uint8_t *p = grp(g);
    wr_le32(p + G_CRC, 0);
    wr_le32(p + G_AMOUNT, 0);
    memset(p + G_DIR_AMOUNT, 0, DCF_DIR_SLOTS * 2);
    memset(p + G_KIND, 0, 3 * BM);
    memset(p + G_POSTFIX, 0, DCF_DIR_SLOTS * G_POSTFIX_LEN);
    G.list_ok[g] = 0;
    G.header_dirty = 1;
}

int del_dir_locked(int r, int d)
{
    if (!stored(r, d)) {
        DCF_MSG("dcf_itm_del_dir: dir(%d) isn't used.", d);
        return -1;
    }
    dcf_dir_bm_set(G.freed[r], d);
    dcf_dir_bm_clear(rtrec(r) + RT_STORED, d);
    structural_change();
    if (G.cache[r] && G.cache[r]->dnum == d) {
        dcfu_reset_dir_info(G.cache[r]);
        G.cache_dirty[r] = 0;
    }
    G.header_dirty = 1;
    return 0;
}

int create_dir_locked(int r, int d, const dcft *t, bool have_crc, uint32_t crc)
{
    if (!valid_type(r) || !valid_dir(d) || !t || t->dnum != d || t->fidx_tbls_size != bm_len(r) ||
        t->fidx_tbls_size <= 0) {
        DCF_MSG("dcf_itm_create_dir: data is invalid. root_type=%d dnum=%d dcft->dnum=%d", r, d,
                t ? (int)t->dnum : -1);
        return -1;
    }
    if (stored(r, d)) {
        DCF_MSG("dcf_itm_create_dir: dir exists.");
        return -1;
    }
    const int g = group_of(r);
    int reuse = 0;
    uint32_t off = 0;
    // Numbers 100-900 give their old block to the next directory of the same type.
    for (int dd = DCF_MIN_DIR; dd <= 900 && !reuse; dd++)
        if (dcf_dir_bm_test(G.freed[r], dd) && dir_off(r, dd) >= HDR &&
            dir_off(r, dd) + block_len(r) <= total_len()) {
            reuse = dd;
            off = dir_off(r, dd);
        }
    if (!reuse) {
        if (total_len() == 0) {
            // A fresh header: the data begins after it, and the header is on the card first.
            wr_le32(G.header + H_TOTAL, HDR);
            if (write_header(db()) != 0) {
                DCF_MSG("dcf_itm_create_dir: Can't get dir offset.");
                return -1;
            }
        }
        off = total_len();
    }
    if (write_block(db(), off, t) != 0) {
        DCF_MSG("dcf_itm_create_dir: Can't set a dir data. pos=0x%x.", (unsigned)off);
        return -1;
    }
    if (!have_crc) {
        char path[DCF_ROOT_PATH_LEN];
        if (dir_path(r, d, path, sizeof path) != 0 || fio_crc(path, &crc) != 0) {
            DCF_MSG("dcf_itm_create_dir: Get CRC from FIO failed.");
            return -1;
        }
    }
    set_dir_crc(g, d, crc);
    set_dir_off(r, d, off);
    dcf_dir_bm_set(rtrec(r) + RT_STORED, d);
    if (reuse) {
        if (reuse != d)
            set_dir_off(r, reuse, 0);
        dcf_dir_bm_clear(G.freed[r], reuse);
    } else {
        wr_le32(G.header + H_TOTAL, total_len() + block_len(r));
    }
    G.header_dirty = 1;
    return 0;
}

int update_dir_locked(int r, int d, const dcft *t, bool have_crc, uint32_t crc)
{
    if (!valid_type(r) || !valid_dir(d) || !t || t->dnum != d || t->fidx_tbls_size != bm_len(r)) {
        DCF_MSG("dcf_itm_update_dir: root_type=%d dir(%d) doesn't exist.", r, d);
        return -1;
    }
    if (!stored(r, d)) {
        DCF_MSG("dcf_itm_update_dir: root_type=%d dir(%d) doesn't exist.", r, d);
        return -1;
    }
    const uint32_t off = dir_off(r, d);
    if (off < HDR || off + block_len(r) > total_len()) {
        DCF_MSG("dcf_itm_update_dir: Can't get dir offset.");
        return -1;
    }
    if (write_block(db(), off, t) != 0) {
        DCF_MSG("dcf_itm_update_dir: Can't update dir data to database.");
        del_dir_locked(r, d);
        return -1;
    }
    if (!have_crc) {
        char path[DCF_ROOT_PATH_LEN];
        if (dir_path(r, d, path, sizeof path) != 0 || fio_crc(path, &crc) != 0) {
            DCF_MSG("dcf_itm_update_dir: Get CRC from FIO failed.");
            del_dir_locked(r, d);
            return -1;
        }
    }
    if (dir_crc(group_of(r), d) != crc)
        set_dir_crc(group_of(r), d, crc);
    G.header_dirty = 1;
    return 0;
}

int query_locked(int r, int d, dcft *out)
{
    if (!db() || !G.header) {
        DCF_MSG("dcf_itm_get_dir_data_db: data is invalie. pfile=0x%x dcft=0x%x", (unsigned)(uintptr_t)G.file,
                (unsigned)(uintptr_t)out);
        return -1;
    }
    if (!valid_type(r) || !valid_dir(d) || !stored(r, d)) {
        DCF_MSG("dcf_itm_query_dir: dir(%d) isn't used.", d);
        return -1;
    }
    const int rc = read_block(G.file, dir_off(r, d), total_len(), r, d, out);
    if (rc == -2) {
        // What the card holds is not what was written: nothing of it is trusted any longer.
        reset_header_locked();
        return -1;
    }
    return rc;
}

// The cache of type r written back to the file when dirty.
bool dir_pending(int d)
{
    const dcf_ctx *c = ctx();
    if (!c)
        return false;
    for (const dcfr *x : c->root)
        if (x)
            for (uint32_t v : x->pending.index)
                if (v != 0 && dcf_index_dnum((int32_t)v) == d)
                    return true;
    return false;
}

int write_back(int r)
{
    dcft *t = G.cache[r];
    if (!t || !G.cache_dirty[r])
        return 0;
    G.cache_dirty[r] = 0;
    if (!valid_dir(t->dnum))
        return 0;
    // Sealed with the directory's fresh CRC, a block that misses a pending object's files (or
    // lists one not written yet) would be trusted as the card: the directory is searched instead.
    if (dir_pending(t->dnum))
        return stored(r, t->dnum) ? del_dir_locked(r, t->dnum) : 0;
    return stored(r, t->dnum) ? update_dir_locked(r, t->dnum, t, false, 0)
                              : create_dir_locked(r, t->dnum, t, false, 0);
}

// The cache of type r holding directory d from the file (null when it cannot).
dcft *load_cache(int r, int d)
{
    dcft *t = G.cache[r];
    if (!t)
        return nullptr;
    if (t->dnum == d && valid_dir(d))
        return t;
    if (write_back(r) != 0)
        return nullptr;
    dcfu_reset_dir_info(t);
    if (query_locked(r, d, t) != 0) {
        if (G.cache[r])
            dcfu_reset_dir_info(G.cache[r]);
        return nullptr;
    }
    return t;
}

int refresh_all_locked();

int refresh_locked()
{
    if (!G.capability)
        return 0;
    if (!db() || !G.header) {
        DCF_MSG("dcf_itm_refresh: data is invalid. pfile=0x%x header=0x%x", (unsigned)(uintptr_t)G.file,
                (unsigned)(uintptr_t)G.header);
        return -1;
    }
    if (G.waterlevel > 0)
        return refresh_all_locked();
    int rv = 0;
    for (int r = 0; r < DCF_ROOT_TYPES; r++)
        if (write_back(r) != 0)
            rv = -1;
    if (G.waterlevel > 0)   // a failed write dropped a directory
        return refresh_all_locked();
    if (G.header_dirty) {
        if (refresh_root_crcs_locked() != 0)
            return -1;   // the header stays dirty
        if (total_len() == 0)
            wr_le32(G.header + H_TOTAL, HDR);
        if (write_header(G.file) != 0)
            return -1;
        G.header_dirty = 0;
    }
    return rv;
}

// "<name>_bak.bin": the database's name with its extension replaced.
int bak_name(char *out, size_t n)
{
    const char *dot = strrchr(G.name, '.');
    const char *sep = strrchr(G.name, '\\');
    const char *sep2 = strrchr(G.name, '/');
    if (sep2 > sep)
        sep = sep2;
    const size_t stem = (dot && (!sep || dot > sep)) ? (size_t)(dot - G.name) : strlen(G.name);
    const int k = fmt(out, n, "%.*s_bak.bin", (int)stem, G.name);
    return k > 0 && (size_t)k < n ? 0 : -1;
}

int refresh_all_locked()
{
    if (!db() || !G.header)
        return -1;
    char tmp[DCF_ITM_NAME_MAX + 16];
    if (bak_name(tmp, sizeof tmp) != 0) {
        DCF_MSG("dcf_itm_refresh_all: Can't open tmp file");
        return -1;
    }
    for (int r = 0; r < DCF_ROOT_TYPES; r++)
        write_back(r);
    ff_file *nf = ff_fopen(tmp, "w+");
    if (!nf) {
        DCF_MSG("dcf_itm_refresh_all: Can't open tmp file");
        return -1;
    }
    // From here on the header describes the new file: a failure leaves the old file as it
    // was and resets the header, so that nothing of either is trusted.
    int rv = refresh_root_crcs_locked();
    const uint32_t used = total_len();
    wr_le32(G.header + H_TOTAL, HDR);
    if (rv == 0 && (!at(nf, 0) || !put(nf, G.header, HDR)))
        rv = -1;
    uint32_t end = HDR;
    for (int r = 0; r < DCF_ROOT_TYPES && rv == 0; r++) {
        for (int d = DCF_MIN_DIR; d <= DCF_MAX_DIR && rv == 0; d++) {
            if (!stored(r, d)) {
                set_dir_off(r, d, 0);
                continue;
            }
            // Each directory keeps the CRC it was stored with: that is the state its block
            // describes, whatever the directory holds now.
            dcft *t = G.cache[r];
            if (!t || read_block(G.file, dir_off(r, d), used, r, d, t) != 0) {
                DCF_MSG("dcf_itm_sync_dir_data_db: get dcft failed. root_type=%d dnum=%d", r, d);
                DCF_MSG("dcf_itm_refresh_all: Can't sync dir(%d).", d);
                rv = -1;
            } else if (write_block(nf, end, t) != 0) {
                DCF_MSG("dcf_itm_refresh_all: Can't sync dir(%d).", d);
                rv = -1;
            } else {
                set_dir_off(r, d, end);
                end += block_len(r);
            }
        }
    }
    // The CRC of a directory no root of a group keeps any longer is cleared.
    for (int d = DCF_MIN_DIR; d <= DCF_MAX_DIR && rv == 0; d++)
        for (int g = 0; g < DCF_GROUPS; g++) {
            bool any = false;
            for (int r = 0; r < DCF_ROOT_TYPES; r++)
                any = any || (stored(r, d) && group_of(r) == g);
            if (!any)
                set_dir_crc(g, d, 0);
        }
    if (rv == 0) {
        wr_le32(G.header + H_TOTAL, end);
        if (!at(nf, 0) || !put(nf, G.header, HDR)) {
            DCF_MSG("dcf_itm_refresh_all: Can't set header.");
            rv = -1;
        } else if (ff_fsync(nf) != 0) {
            DCF_MSG("dcf_itm_refresh_all: Set data segment failed.");
            rv = -1;
        }
    }
    ff_fclose(nf);
    clear_caches();
    if (rv == 0) {
        ff_fclose(G.file);
        G.file = nullptr;
        if (ff_remove(G.name) != 0 || ff_rename(tmp, G.name) != 0) {
            DCF_MSG("dcf_itm_refresh_all: Can't replace %s", G.name);
            rv = -1;
        }
        G.file = ff_fopen(G.name, "r+");
    }
    if (rv != 0) {
        ff_remove(tmp);
        reset_header_locked();
        return -1;
    }
    memset(G.freed, 0, sizeof G.freed);
    G.waterlevel = 0;
    G.header_dirty = 0;
    return G.file ? 0 : -1;
}

int open_locked()
{
    if (!G.name[0] || !G.mutex) {
        DCF_MSG("dcf_itm_database_open: data is invalid. mutex=0x%x", (unsigned)G.mutex);
        return -1;
    }
    if (G.file) {
        ff_fclose(G.file);
        G.file = nullptr;
    }
    ff_stat st;
    if (ff_fstat(G.name, &st) == 0) {
        G.file = ff_fopen(G.name, "r+");
    } else {
        char dir[DCF_ITM_NAME_MAX + 1];
        strcpy(dir, G.name);
        char *cut = nullptr;
        for (char *p = dir; *p; p++)
            if (*p == '\\' || *p == '/')
                cut = p;
        if (cut && cut - dir > 2) {
            *cut = 0;
            dcfu_mkdir_recursive(dir);
        }
        G.file = ff_fopen(G.name, "w+");
    }
    G.opened = G.file ? 1 : 0;
    return G.file ? 0 : -1;
}

bool ready() { return G.inited && G.mutex > 0 && G.header; }

ff_file *db()
{
    if (!G.file && G.opened && G.name[0])
        G.file = ff_fopen(G.name, "r+");
    return G.file;
}

void park()
{
    if (G.file)
        ff_fclose(G.file);
    G.file = nullptr;
}

// The database closed for good: unlike a parked file, db() does not open it again.
void close_db()
{
    park();
    G.opened = 0;
}

}  // namespace dcf::itm

using namespace dcf::itm;

extern "C" {

// ---- set-up and settings ----------------------------------------------------------------------

int dcf_itm_init(void)
{
    if (!G.inited) {
        memset(&G, 0, sizeof G);
        G.slot = -1;
        G.inited = 1;
    }
    if (G.mutex <= 0) {
        const int m = dcfu_mutex_create();
        if (m <= 0) {
            DCF_MSG("dcf_itm_init: Can't create mutex");
            return -1;
        }
        G.mutex = (int16_t)m;
    }
    // The header's 57 KB of the non-cached heap are taken when the database is switched on.
    G.threshold = DCF_ITM_DEFAULT_THRESHOLD;
    return 0;
}

int dcf_itm_exit(void)
{
    dcf_itm_cache_release();
    if (G.mutex > 0)
        dcfu_mutex_delete(G.mutex);
    G.mutex = 0;
    if (G.header_raw)
        rel_mpl_align_buf(G.header_raw, MPL_ID_NCACHED);
    G.header = nullptr;
    G.header_raw = nullptr;
    return 0;
}

int dcf_itm_config(dcfr *r)
{
    if (!r || !ready() || !valid_type(r->root_type)) {
        DCF_MSG("dcf_itm_config: data is invalie. dcfr=0x%x mutex=0x%x", (unsigned)(uintptr_t)r, (unsigned)G.mutex);
        return -1;
    }
    held h;
    const int len = dcf_fidx_tbl_size(r->file_num_len);
    dcft *&t = G.cache[r->root_type];
    if (t && t->fidx_tbls_size != len) {
        dcfu_release_single_dir_info(t);
        t = nullptr;
        G.cache_dirty[r->root_type] = 0;
    }
    if (!t) {
        t = dcfu_create_single_dir_info(len);
        if (!t) {
            DCF_MSG("Can't create a cur_cache.");
            return -1;
        }
    }
    return 0;
}

int dcf_itm_set_name_db(const char *name)
{
    if (!name) {
        DCF_MSG("dcf_itm_set_name_db: dbname is NULL");
        return -1;
    }
    const size_t n = strlen(name);
    if (n < 1 || n > DCF_ITM_NAME_MAX) {
        DCF_MSG("dcf_itm_set_name_db: mstrlen(dbname)=%d is invalid.", (int)n);
        return -1;
    }
    if (G.mutex <= 0) {
        DCF_MSG("dcf_itm_set_name_db: G_dcf_itm.mutex is NULL");
        return -1;
    }
    held h;
    memcpy(G.name, name, n + 1);
    return 0;
}

int dcf_itm_capability_set(int on)
{
    if (G.mutex <= 0) {
        DCF_MSG("dcf_itm_capability_set: G_dcf_itm.mutex is NULL");
        return -1;
    }
    held h;
    if (on && !G.header) {
        void *mem = nullptr;
        if (get_mpl_align_buf(&mem, &G.header_raw, HDR, 32, MPL_ID_NCACHED) != 0 || !mem) {
            DCF_MSG("dcf_itm_init: Fail to get memory for header, size %x", (unsigned)HDR);
            G.capability = 0;
            return -1;
        }
        G.header = static_cast<uint8_t *>(mem);
        memset(G.header, 0, HDR);
    }
    G.capability = on ? 1 : 0;
    return 0;
}

int dcf_itm_capability_get(void)
{
    if (G.mutex <= 0) {
        DCF_MSG("dcf_itm_capability_get: G_dcf_itm.mutex is NULL");
        return 0;
    }
    return G.capability;
}

int dcf_itm_set_file_threshold(int n)
{
    if (G.mutex <= 0) {
        DCF_MSG("dcf_itm_set_file_threshold: G_dcf_itm.mutex is NULL");
        return -1;
    }
    if (n < 0)
        return -1;
    held h;
    G.threshold = n;
    return 0;
}

int dcf_itm_get_file_threshold(void)
{
    if (G.mutex <= 0) {
        DCF_MSG("dcf_itm_get_file_threshold: G_dcf_itm.mutex is NULL");
        return -1;
    }
    return G.threshold;
}

int dcf_itm_set_scan_hint(int hint)
{
    G.scan_hint = hint;
    return 0;
}

int dcf_itm_get_scan_hint(void) { return G.scan_hint; }

int dcf_itm_get_waterlevel(void) { return G.waterlevel; }

// ---- the file ----------------------------------------------------------------------------------

int dcf_itm_database_open(void)
{
    if (G.mutex <= 0) {
        DCF_MSG("dcf_itm_database_open: data is invalid. mutex=0x%x", (unsigned)G.mutex);
        return -1;
    }
    held h;
    return open_locked();
}

int dcf_itm_create(dcf_ctx *c)
{
    if (!ready()) {
        DCF_MSG("dcf_itm_create: data is invalid. header=0x%x mutex=0x%x", (unsigned)(uintptr_t)G.header,
                (unsigned)G.mutex);
        return -1;
    }
    if (!c || c->slot < 0) {
        DCF_MSG("dcf_itm_create: Can't get ctxr.");
        return -1;
    }
    held h;
    G.slot = c->slot;
    G.waterlevel = 0;
    memset(G.freed, 0, sizeof G.freed);
    memset(G.list_ok, 0, sizeof G.list_ok);
    clear_caches();
    if (open_locked() != 0) {
        reset_header_locked();
        DCF_MSG("dcf_itm_create: Can't open file.");
        return -1;
    }
    bool ok = at(G.file, 0) && get(G.file, G.header, HDR);
    if (!ok)
        DCF_MSG("dcf_itm_header_get_db: return length(%d) is invalid or header is invalid", (int)file_size(G.file));
    else
        ok = check_header(c) == 0;
    if (!ok) {
        reset_header_locked();
        DCF_MSG("dcf_itm_create: header get failed");
    }
    G.header_dirty = ok ? 0 : 1;
    return ok ? 0 : -1;
}

int dcf_itm_header_reset(void)
{
    if (!ready()) {
        DCF_MSG("dcf_itm_reset: data is invalid. header=0x%x mutex=0x%x", (unsigned)(uintptr_t)G.header,
                (unsigned)G.mutex);
        return -1;
    }
    held h;
    if (!ctx()) {
        DCF_MSG("dcf_itm_header_reset: Can't get ctxr.");
        return -1;
    }
    reset_header_locked();
    return 0;
}

int dcf_itm_reset(void) { return dcf_itm_header_reset(); }

int dcf_itm_database_close(void)
{
    if (G.mutex <= 0)
        return -1;
    held h;
    close_db();
    return 0;
}

int dcf_itm_database_remove(void)
{
    if (G.mutex <= 0)
        return -1;
    held h;
    close_db();
    if (G.name[0])
        return ff_remove(G.name) == 0 ? 0 : -1;
    return 0;
}

int dcf_itm_cache_release(void)
{
    if (G.mutex <= 0)
        return -1;
    held h;
    close_db();
    for (int r = 0; r < DCF_ROOT_TYPES; r++) {
        if (G.cache[r])
            dcfu_release_single_dir_info(G.cache[r]);
        G.cache[r] = nullptr;
        G.cache_dirty[r] = 0;
    }
    if (G.header)
        wr_le32(G.header + H_DSIZE, 0);
    G.slot = -1;
    return 0;
}

int dcf_itm_in_use(void) { return ready() && G.capability && G.opened && G.slot >= 0 ? 1 : 0; }

// ---- writing back -----------------------------------------------------------------------------------

int dcf_itm_refresh(void)
{
    if (!ready())
        return -1;
    held h;
    return refresh_locked();
}

int dcf_itm_refresh_all(void)
{
    if (!ready() || !G.capability)
        return -1;
    held h;
    return refresh_all_locked();
}

}  // extern "C"
