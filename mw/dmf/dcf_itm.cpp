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
#include "dmf/dcf_itm.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

using namespace dcf;

namespace {

// ---- header layout -------------------------------------------------------------------------
constexpr UW HDR = DCF_ITM_HEADER_LEN;
constexpr UW H_VER = 0x0, H_TOTAL = 0x4, H_HLEN = 0x8, H_DSIZE = 0xC;
constexpr UW GRP_BASE = 0x10, GRP_LEN = 0x28D4;
constexpr UW G_CRC = 0x000, G_AMOUNT = 0x004, G_DIR_AMOUNT = 0x008, G_KIND = 0x710, G_SEP = 0x863,
             G_PATH = 0x865, G_POSTFIX = 0x92D;
constexpr UW G_PATH_LEN = 200, G_SEP_LEN = 2, G_POSTFIX_LEN = 9;
constexpr UW RT_BASE = 0x7A8C, RT_LEN = 0x7A;
constexpr UW RT_GROUP = 0, RT_STORED = 1, RT_POSTFIX = 114, RT_POSTFIX_LEN = 8;
constexpr UW DR_BASE = 0x7C74, DR_LEN = 28;
constexpr UW BM = DCF_DIR_BITMAP_BYTES;
static_assert(GRP_BASE + DCF_GROUPS * GRP_LEN == RT_BASE, "root-group records end at the root-type records");
static_assert(RT_BASE + DCF_ROOT_TYPES * RT_LEN == DR_BASE, "root-type records end at the directory records");
static_assert(DR_BASE + DCF_DIR_SLOTS * DR_LEN == HDR, "directory records end the header");
static_assert(G_POSTFIX + DCF_DIR_SLOTS * G_POSTFIX_LEN + 3 == GRP_LEN, "a root-group record is 0x28D4 bytes");

// ---- the database's state ------------------------------------------------------------------
struct itm_state {
    int32_t waterlevel;
    uint8_t *header;
    void *header_raw;
    dcft *cache[DCF_ROOT_TYPES];
    uint8_t cache_dirty[DCF_ROOT_TYPES];
    uint8_t header_dirty;
    uint8_t capability;
    uint8_t inited;
    // Set for a group whose directory list in the header was taken from the engine's picture
    // of the card: only such a list may be sealed with a fresh root CRC.
    uint8_t list_ok[DCF_GROUPS];
    ff_file *file;
    int32_t scan_hint;
    int32_t threshold;
    int16_t mutex;
    int32_t slot;   // drive slot of the open database, -1 none
    uint8_t freed[DCF_ROOT_TYPES][BM];
    char name[DCF_ITM_NAME_MAX + 1];
    uint8_t collecting;
};

itm_state G_dcf_itm;
itm_state &G = G_dcf_itm;

struct held {
    bool ok;
    held() : ok(G.mutex > 0) { if (ok) dcfu_mutex_lock(G.mutex); }
    ~held() { if (ok) dcfu_mutex_unlock(G.mutex); }
    held(const held &) = delete;
    held &operator=(const held &) = delete;
};

uint32_t rd16(const uint8_t *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
uint32_t rd32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
void wr16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
void wr32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

bool valid_dir(int d) { return d >= DCF_MIN_DIR && d <= DCF_MAX_DIR; }
bool valid_group(int g) { return g >= 0 && g < DCF_GROUPS; }
bool valid_type(int r) { return r >= 0 && r < DCF_ROOT_TYPES; }

uint8_t *grp(int g) { return G.header + GRP_BASE + (UW)g * GRP_LEN; }
uint8_t *rtrec(int r) { return G.header + RT_BASE + (UW)r * RT_LEN; }
uint8_t *dirrec(int d) { return G.header + DR_BASE + (UW)(d - DCF_MIN_DIR) * DR_LEN; }
uint8_t *kind_bm(int g, int kind)
{
    const int k = (kind == 1 || kind == 2) ? kind : 0;
    return grp(g) + G_KIND + (UW)k * BM;
}
uint32_t total_len() { return rd32(G.header + H_TOTAL); }
uint32_t dir_crc(int g, int d) { return rd32(dirrec(d) + 4 * (UW)g); }
void set_dir_crc(int g, int d, uint32_t v) { wr32(dirrec(d) + 4 * (UW)g, v); }
uint32_t dir_off(int r, int d) { return rd32(dirrec(d) + 12 + 4 * (UW)r); }
void set_dir_off(int r, int d, uint32_t v) { wr32(dirrec(d) + 12 + 4 * (UW)r, v); }
bool stored(int r, int d) { return dcf_dir_bm_test(rtrec(r) + RT_STORED, d) != 0; }

dcf_ctx *ctx()
{
    if (!G_dcf || !G_dcf->ctbl || G.slot < 0 || G.slot >= DCF_DRIVES)
        return nullptr;
    dcf_ctx *c = &G_dcf->ctbl[G.slot];
    return c->slot >= 0 ? c : nullptr;
}
dcfr *root_t(int r)
{
    dcf_ctx *c = ctx();
    return c && valid_type(r) ? c->root[r] : nullptr;
}
int bm_len(int r)
{
    dcfr *x = root_t(r);
    return x ? dcf_fidx_tbl_size(x->file_num_len) : 0;
}
uint32_t block_len(int r) { return DCF_ITM_BLOCK_HEAD + 3u * (uint32_t)bm_len(r); }
int group_of(int r)
{
    dcfr *x = root_t(r);
    return x ? x->root_gidx : (int)rtrec(r)[RT_GROUP];
}
int largest_len(const dcf_ctx *c)
{
    int n = 0;
    for (dcfr *x : c->root)
        if (x) {
            const int l = dcf_fidx_tbl_size(x->file_num_len);
            if (l > n)
                n = l;
        }
    return n;
}

// Copies a fixed string field of the header into out (n bytes, always terminated).
void field_str(const uint8_t *p, UW n, char *out)
{
    UW i = 0;
    for (; i + 1 < n && p[i]; i++)
        out[i] = (char)p[i];
    out[i] = 0;
}
void put_str(uint8_t *p, UW n, const char *s)
{
    memset(p, 0, n);
    for (UW i = 0; i + 1 < n && s[i]; i++)
        p[i] = (uint8_t)s[i];
}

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
    if (G.waterlevel == 0 && G.file) {
        uint8_t zero[4] = {};
        if (at(G.file, H_TOTAL) && put(G.file, zero, 4))
            ff_fsync(G.file);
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
    wr32(b + 0, (uint32_t)t->dnum);
    wr32(b + 4, (uint32_t)t->fidx_tbls_size);
    wr32(b + 20, (uint32_t)t->max_index);
    wr32(b + 24, (uint32_t)t->total_fmode);
    wr32(b + 28, (uint32_t)t->total_famount);
    wr32(b + 32, (uint32_t)t->total_fsize);
    wr32(b + 36, (uint32_t)(t->total_fsize >> 32));
    wr32(b + 40, (uint32_t)t->total_ro_fsize);
    wr32(b + 44, (uint32_t)(t->total_ro_fsize >> 32));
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
    const int32_t dnum = (int32_t)rd32(b), size = (int32_t)rd32(b + 4);
    if (dnum != d || size != len) {
        DCF_MSG("dcf_itm_get_dir_data_db: block of dir(%d) size %d does not fit dir(%d) size %d", (int)dnum,
                (int)size, d, len);
        return -2;
    }
    k->max_index = (int32_t)rd32(b + 20);
    k->fmode = (int32_t)rd32(b + 24);
    k->famount = (int32_t)rd32(b + 28);
    k->fsize = rd32(b + 32) | ((uint64_t)rd32(b + 36) << 32);
    k->ro = rd32(b + 40) | ((uint64_t)rd32(b + 44) << 32);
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
    wr16(G.header + H_VER, DCF_ITM_VER);
    wr32(G.header + H_HLEN, HDR);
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
        wr32(G.header + H_DSIZE, (uint32_t)largest_len(c));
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
    const uint32_t ver = rd16(h + H_VER), total = rd32(h + H_TOTAL), hlen = rd32(h + H_HLEN),
                   dsize = rd32(h + H_DSIZE);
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
        if (rtrec(r)[RT_GROUP] >= DCF_GROUPS && rtrec(r)[RT_GROUP] != 0) {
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
        wr32(grp(g) + G_CRC, crc);
    }
    return 0;
}

// A root group's directory list forgotten (root CRC, amounts and the three indexes); the
// blocks of its directories stay, each still checked against its own CRC.
void forget_list(int g)
{
    uint8_t *p = grp(g);
    wr32(p + G_CRC, 0);
    wr32(p + G_AMOUNT, 0);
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
            wr32(G.header + H_TOTAL, HDR);
            if (write_header(G.file) != 0) {
                DCF_MSG("dcf_itm_create_dir: Can't get dir offset.");
                return -1;
            }
        }
        off = total_len();
    }
    if (write_block(G.file, off, t) != 0) {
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
        wr32(G.header + H_TOTAL, total_len() + block_len(r));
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
    if (write_block(G.file, off, t) != 0) {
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
    if (!G.file || !G.header) {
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
int write_back(int r)
{
    dcft *t = G.cache[r];
    if (!t || !G.cache_dirty[r])
        return 0;
    G.cache_dirty[r] = 0;
    if (!valid_dir(t->dnum))
        return 0;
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
    if (!G.file || !G.header) {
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
            wr32(G.header + H_TOTAL, HDR);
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
    if (!G.file || !G.header)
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
    wr32(G.header + H_TOTAL, HDR);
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
        wr32(G.header + H_TOTAL, end);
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
    return G.file ? 0 : -1;
}

bool ready() { return G.inited && G.mutex > 0 && G.header; }

}  // namespace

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
    if (!G.header) {
        void *mem = nullptr;
        if (get_mpl_align_buf(&mem, &G.header_raw, HDR, 32, MPL_ID_NCACHED) != 0 || !mem) {
            DCF_MSG("dcf_itm_init: Fail to get memory for header, size %x", (unsigned)HDR);
            return -1;
        }
        G.header = static_cast<uint8_t *>(mem);
        memset(G.header, 0, HDR);
    }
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
    if (G.file)
        ff_fclose(G.file);
    G.file = nullptr;
    return 0;
}

int dcf_itm_database_remove(void)
{
    if (G.mutex <= 0)
        return -1;
    held h;
    if (G.file)
        ff_fclose(G.file);
    G.file = nullptr;
    if (G.name[0])
        return ff_remove(G.name) == 0 ? 0 : -1;
    return 0;
}

int dcf_itm_cache_release(void)
{
    if (G.mutex <= 0)
        return -1;
    held h;
    if (G.file)
        ff_fclose(G.file);
    G.file = nullptr;
    for (int r = 0; r < DCF_ROOT_TYPES; r++) {
        if (G.cache[r])
            dcfu_release_single_dir_info(G.cache[r]);
        G.cache[r] = nullptr;
        G.cache_dirty[r] = 0;
    }
    if (G.header)
        wr32(G.header + H_DSIZE, 0);
    G.slot = -1;
    return 0;
}

int dcf_itm_in_use(void) { return ready() && G.capability && G.file && G.slot >= 0 ? 1 : 0; }

// ---- root groups --------------------------------------------------------------------------------

int dcf_itm_set_root_grp_dir_index(int g, int kind, int d)
{
    if (!ready() || !valid_group(g) || !valid_dir(d))
        return -1;
    held h;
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
    if (!ready() || !valid_group(g) || !bitmap || kind < 0 || kind > 2)
        return -1;
    held h;
    if (to_header) {
        memcpy(kind_bm(g, kind), bitmap, BM);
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
    for (int r = 0; r < DCF_ROOT_TYPES; r++)
        if (group_of(r) == g && root_t(r)) {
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
    field_str(grp(g) + G_POSTFIX + (UW)(d - DCF_MIN_DIR) * G_POSTFIX_LEN, G_POSTFIX_LEN, out);
    return 0;
}

int dcf_itm_set_root_grp_dir_postfix(int g, int d, const char *postfix)
{
    if (!ready() || !valid_group(g) || !valid_dir(d) || !postfix)
        return -1;
    held h;
    put_str(grp(g) + G_POSTFIX + (UW)(d - DCF_MIN_DIR) * G_POSTFIX_LEN, G_POSTFIX_LEN, postfix);
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_get_root_grp_file_amount(int g, int32_t *out)
{
    if (!ready() || !valid_group(g) || !out)
        return -1;
    held h;
    *out = (int32_t)rd32(grp(g) + G_AMOUNT);
    return 0;
}

int dcf_itm_set_root_grp_file_amount(int g, int32_t n)
{
    if (!ready() || !valid_group(g) || n < 0)
        return -1;
    held h;
    wr32(grp(g) + G_AMOUNT, (uint32_t)n);
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_add_root_grp_file_amount(int g, int32_t n)
{
    if (!ready() || !valid_group(g))
        return -1;
    held h;
    wr32(grp(g) + G_AMOUNT, rd32(grp(g) + G_AMOUNT) + (uint32_t)n);
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_sub_root_grp_file_amount(int g, int32_t n)
{
    if (!ready() || !valid_group(g))
        return -1;
    held h;
    const int32_t v = (int32_t)rd32(grp(g) + G_AMOUNT);
    if (v > 0) {
        wr32(grp(g) + G_AMOUNT, (uint32_t)(v > n ? v - n : 0));
        G.header_dirty = 1;
    }
    return 0;
}

int dcf_itm_get_root_grp_dir_file_amount(int g, int d, int32_t *out)
{
    if (!ready() || !valid_group(g) || !valid_dir(d) || !out)
        return -1;
    held h;
    *out = (int32_t)rd16(grp(g) + G_DIR_AMOUNT + 2 * (UW)(d - DCF_MIN_DIR));
    return 0;
}

int dcf_itm_set_root_grp_dir_file_amount(int g, int d, int32_t n)
{
    if (!ready() || !valid_group(g) || !valid_dir(d) || n < 0 || n > 0xffff)
        return -1;
    held h;
    wr16(grp(g) + G_DIR_AMOUNT + 2 * (UW)(d - DCF_MIN_DIR), (uint32_t)n);
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_add_root_grp_dir_file_amount(int g, int d, int32_t n)
{
    if (!ready() || !valid_group(g) || !valid_dir(d))
        return -1;
    held h;
    uint8_t *p = grp(g) + G_DIR_AMOUNT + 2 * (UW)(d - DCF_MIN_DIR);
    const int32_t v = (int32_t)rd16(p) + n;
    wr16(p, (uint32_t)(v < 0 ? 0 : v > 0xffff ? 0xffff : v));
    G.header_dirty = 1;
    return 0;
}

int dcf_itm_del_root_grp_dir_file_amount(int g, int d, int32_t n)
{
    if (!ready() || !valid_group(g) || !valid_dir(d))
        return -1;
    held h;
    uint8_t *p = grp(g) + G_DIR_AMOUNT + 2 * (UW)(d - DCF_MIN_DIR);
    const int32_t v = (int32_t)rd16(p);
    if (v != 0) {
        wr16(p, (uint32_t)(v > n ? v - n : 0));
        G.header_dirty = 1;
    }
    return 0;
}

int dcf_itm_get_root_grp_CRC(int g, uint32_t *out)
{
    if (!ready() || !valid_group(g) || !out)
        return -1;
    held h;
    *out = rd32(grp(g) + G_CRC);
    return 0;
}

int dcf_itm_refresh_all_root_grp_CRC(void)
{
    if (!ready())
        return -1;
    held h;
    const int rv = refresh_root_crcs_locked();
    if (rv == 0)
        G.header_dirty = 1;
    return rv;
}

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
    if (!ready() || !valid_type(r) || !valid_dir(d))
        return 0;
    held h;
    return stored(r, d) ? 1 : 0;
}

int dcf_itm_get_dir_offset(int r, int d, uint32_t *out)
{
    if (!ready() || !valid_type(r) || !valid_dir(d) || !out)
        return -1;
    held h;
    *out = dir_off(r, d);
    return 0;
}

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
    if (!ready() || !G.file) {
        DCF_MSG("dcf_itm_create_dir: data is invalid. root_type=%d dnum=%d dcft->dnum=%d", r, d, t ? (int)t->dnum : -1);
        return -1;
    }
    held h;
    return create_dir_locked(r, d, t, false, 0);
}

int dcf_itm_update_dir(int r, int d, const dcft *t)
{
    if (!ready() || !G.file)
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
    dcft *t = load_cache(r, d);
    if (!t || dcfu_copy_dir_info(out, t) != 0) {
        DCF_MSG("dcf_itm_cache_query_dir: Can't get root_type(%d) dnum(%d) dir.", r, d);
        return -1;
    }
    return 0;
}

int dcf_itm_cache_add_file(int r, int32_t index, const ele_info *e, int size, int size_only)
{
    if (!ready() || !valid_type(r) || !e || !G.cache[r] || !G.capability)
        return -1;
    held h;
    const int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    dcft *t = G.cache[r];
    if (!valid_dir(d) || f < 1 || f > dcf_table_fnum_limit(t) || size != t->fidx_tbls_size)
        return -1;
    if (t->dnum != d) {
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
            if (create_dir_locked(r, d, t, false, 0) != 0) {
                DCF_MSG("dcf_itm_cache_add_file: Can't create dir(%d)", d);
                dcfu_reset_dir_info(t);
                return -1;
            }
            return 0;
        }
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
    if (!valid_dir(d) || !stored(r, d)) {
        DCF_MSG("dcf_itm_cache_del_file: Can't find this dnum(%d).", d);
        return -1;
    }
    dcft *t = load_cache(r, d);
    if (!t) {
        DCF_MSG("dcf_itm_cache_del_file: Can't query data.");
        return -1;
    }
    if (f < 1 || f > dcf_table_fnum_limit(t) || !dcf_bm_test(t->fidx_tbls, f))
        return -1;
    clear_file_num(t, f);
    if (t->max_index == index) {
        const int p = get_prev_file_num(t, f);
        t->max_index = p > 0 ? dcf_make_index(d, p) : 0;
    }
    if (t->total_famount > 0)
        t->total_famount--;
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
    if (!valid_dir(d) || t->dnum != d || t->fidx_tbls_size != G.cache[r]->fidx_tbls_size) {
        DCF_MSG("dcf_itm_cache_update_dir: data is invalid. root_type=%d dnum=%d dcft->dnum=%d", r, d, (int)t->dnum);
        return -1;
    }
    held h;
    if (!stored(r, d) && create_dir_locked(r, d, t, false, 0) != 0) {
        DCF_MSG("dcf_itm_cache_update_dir: Create dir failed.");
        return -1;
    }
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
    G.cache_dirty[r] = 0;
    return 0;
}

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


// ---- the engine's use of the database at refresh -----------------------------------------------

namespace {

char upc(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }

bool postfix_ok(const char *pf, const dcfr *x, bool exact)
{
    const size_t plen = slen(x->dir_postfix, DCF_POSTFIX_LEN);
    if (strlen(pf) != plen)
        return false;
    for (size_t i = 0; i < plen; i++) {
        const char ch = pf[i];
        const bool word = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_';
        if (!word || (exact && upc(ch) != upc(x->dir_postfix[i])))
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

dcfr *first_root(dcf_ctx *c, const dcf_root_group *g)
{
    for (int k = 0; k < 4 && g->root_types[k] != 0xff; k++)
        if (g->root_types[k] < DCF_ROOT_TYPES && c->root[g->root_types[k]])
            return c->root[g->root_types[k]];
    return nullptr;
}

bool open_for(const dcf_ctx *c) { return dcf_itm_in_use() && c && c->slot == G.slot && ctx() == c; }

}  // namespace

extern "C" {

void dcf_itm_card_check(dcf_ctx *c)
{
    if (!ready() || !G.capability || !G.name[0] || !c)
        return;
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
    const uint32_t want = rd32(grp(gi) + G_CRC);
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
        const uint32_t n = rd16(grp(gi) + G_DIR_AMOUNT + 2 * (UW)(d - DCF_MIN_DIR));
        if (!dcf_dir_bm_test(seq, d)) {
            ok = n == 0;
            continue;
        }
        char pf[G_POSTFIX_LEN + 1];
        field_str(grp(gi) + G_POSTFIX + (UW)(d - DCF_MIN_DIR) * G_POSTFIX_LEN, G_POSTFIX_LEN, pf);
        ok = postfix_ok(pf, x, exact);
        sum += n;
    }
    if (!ok || sum != rd32(grp(gi) + G_AMOUNT)) {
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
    for (int gi = 0; gi < DCF_GROUPS; gi++) {
        dcf_root_group *g = &c->groups[gi];
        dcfr *x = first_root(c, g);
        if (!x)
            continue;
        uint8_t *p = grp(gi);
        memcpy(kind_bm(gi, 0), g->dir_sequence, BM);
        memcpy(kind_bm(gi, 1), g->dir_forbid, BM);
        memcpy(kind_bm(gi, 2), g->dir_invalid, BM);
        for (int k = 0; k < 3; k++)
            kind_bm(gi, k)[BM - 1] &= 0xf0;
        uint32_t sum = 0;
        for (int d = DCF_MIN_DIR; d <= DCF_MAX_DIR; d++) {
            const int s = d - DCF_MIN_DIR;
            const bool there = dcf_dir_bm_test(g->dir_sequence, d) != 0;
            put_str(p + G_POSTFIX + (UW)s * G_POSTFIX_LEN, G_POSTFIX_LEN, there ? g->dir_postfix[s] : "");
            int n = there ? dir_objects(x, d) : 0;
            if (n > 0xffff)
                n = 0xffff;
            wr16(p + G_DIR_AMOUNT + 2 * (UW)s, (uint32_t)n);
            sum += (uint32_t)n;
        }
        wr32(p + G_AMOUNT, sum);
        G.list_ok[gi] = 1;
    }
    G.header_dirty = 1;
    return refresh_locked();
}

}  // extern "C"

// ---- what the scans of a refresh pass use ---------------------------------------------------------
namespace dcf::itm {

bool lock_for(const dcf_ctx *c)
{
    if (!open_for(c))
        return false;
    dcfu_mutex_lock(G.mutex);
    return true;
}
void unlock() { dcfu_mutex_unlock(G.mutex); }
int threshold() { return G.threshold; }
int group_dir_amount(int g, int d) { return (int)rd16(grp(g) + G_DIR_AMOUNT + 2 * (UW)(d - DCF_MIN_DIR)); }
bool is_stored(int r, int d) { return stored(r, d); }
uint32_t stored_crc(int g, int d) { return dir_crc(g, d); }
int crc_now(int r, int d, uint32_t *out)
{
    char path[DCF_ROOT_PATH_LEN];
    return dir_path(r, d, path, sizeof path) == 0 ? fio_crc(path, out) : -1;
}
dcft *load(int r, int d) { return load_cache(r, d); }
dcft *begin_collect(int r, int d)
{
    dcft *t = valid_type(r) ? G.cache[r] : nullptr;
    if (!t || write_back(r) != 0)
        return nullptr;
    dcfu_reset_dir_info(t);
    t->dnum = d;
    G.collecting = 1;
    return t;
}
void end_collect() { G.collecting = 0; }
dcft *collected(int r, int d)
{
    dcft *t = G.collecting && valid_type(r) ? G.cache[r] : nullptr;
    return t && t->dnum == d ? t : nullptr;
}
void drop(int r, int d)
{
    if (valid_type(r) && stored(r, d))
        del_dir_locked(r, d);
}
int store(int r, int d, const dcft *t, uint32_t crc)
{
    return stored(r, d) ? update_dir_locked(r, d, t, true, crc) : create_dir_locked(r, d, t, true, crc);
}

}  // namespace dcf::itm
