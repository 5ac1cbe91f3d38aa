// Bitmaps of the object tables and the searches over them. Every bitmap is most significant bit
// first: number n (1-based) is bit 0x80 >> ((n - 1) % 8) of byte (n - 1) / 8; directory bitmaps
// hold directory d at bit d - 100.

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/heap.h"
#include "dcf_internal.h"
#include "dmf/dcf_table.h"

namespace dcf {

const uint32_t pow10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                            1000000000};

static const dmf_dcf_config k_default_cfg = {DCF_CFG_DEFAULT, 9999, 900, 999, 100, 0, 0, 0, 0,
                                             0, 0, 2, 0, 0, 0, 0, 0};

int fmt(char *buf, size_t size, const char *f, ...)
{
    va_list ap;
    va_start(ap, f);
    int n = vsnprintf(buf, size, f, ap);
    va_end(ap);
    return n;
}

const dmf_dcf_config *cfg() { return G_dcf ? &G_dcf->config : &k_default_cfg; }

dcf_ctx *ctx_of(const dcfr *r)
{
    if (!G_dcf || !G_dcf->ctbl || !r || r->id < 0 || r->id >= DCF_ROOTS)
        return nullptr;
    return &G_dcf->ctbl[r->id / DCF_ROOT_TYPES];
}

}  // namespace dcf

using namespace dcf;

static const uint8_t bit_mask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
static const uint8_t bit_clear[8] = {0x7f, 0xbf, 0xdf, 0xef, 0xf7, 0xfb, 0xfd, 0xfe};

extern "C" {

dcf_global *G_dcf;

int dcf_bm_test(const uint8_t *bm, int n)
{
    return (bm[(n - 1) >> 3] & bit_mask[(n - 1) & 7]) ? 1 : 0;
}
void dcf_bm_set(uint8_t *bm, int n) { bm[(n - 1) >> 3] |= bit_mask[(n - 1) & 7]; }
void dcf_bm_clear(uint8_t *bm, int n) { bm[(n - 1) >> 3] &= bit_clear[(n - 1) & 7]; }

static bool dir_ok(int d) { return d >= DCF_MIN_DIR && d <= DCF_MAX_DIR; }

int dcf_dir_bm_test(const uint8_t *bm, int d) { return dir_ok(d) ? dcf_bm_test(bm, d - 99) : 0; }
void dcf_dir_bm_set(uint8_t *bm, int d)
{
    if (dir_ok(d))
        dcf_bm_set(bm, d - 99);
}
void dcf_dir_bm_clear(uint8_t *bm, int d)
{
    if (dir_ok(d))
        dcf_bm_clear(bm, d - 99);
}

int dcf_fidx_tbl_size(int digits)
{
    if (digits < 1 || digits > 8)
        return 0;
    return (int)((pow10[digits] - 1 + 7) / 8);
}

int dcf_table_fnum_limit(const dcft *t)
{
    for (int m = 1; m <= 8; m++)
        if ((int)((pow10[m] - 1 + 7) / 8) == t->fidx_tbls_size)
            return (int)(pow10[m] - 1);
    return t->fidx_tbls_size * 8;
}

static bool fnum_in_table(const dcft *t, int n) { return n >= 1 && n <= dcf_table_fnum_limit(t); }

void set_file_num(dcft *t, int fnum)
{
    if (t && t->fidx_tbls && fnum_in_table(t, fnum))
        dcf_bm_set(t->fidx_tbls, fnum);
}
void clear_file_num(dcft *t, int fnum)
{
    if (t && t->fidx_tbls && fnum_in_table(t, fnum))
        dcf_bm_clear(t->fidx_tbls, fnum);
}
void clear_file_index(dcft *t, int32_t index) { clear_file_num(t, dcf_index_fnum(index)); }

// ---- records -----------------------------------------------------------------------------------

// The directory tables are the engine's own records (no device reads them): the cached heap,
// which leaves the small non-cached heap to the descriptor rings and DMA buffers.
static constexpr ID TABLE_POOL = MPL_ID_CACHED;

static void *pool_get(UINT size)
{
    void *p = nullptr;
    if (pget_mpl(TABLE_POOL, size, &p) != E_OK || !p)
        return nullptr;
    memset(p, 0, size);
    return p;
}

dcft *dcfu_create_single_dir_info(int size)
{
    if (size <= 0)
        return nullptr;
    dcft *t = static_cast<dcft *>(pool_get(sizeof(dcft)));
    if (!t) {
        DCF_MSG("dcfu_create_single_dir_info %d: Fail to get mpl, size %x", __LINE__,
                (unsigned)sizeof(dcft));
        return nullptr;
    }
    uint8_t **bms[3] = {&t->fidx_tbls, &t->forbid_file, &t->invalid_file};
    for (uint8_t **b : bms) {
        *b = static_cast<uint8_t *>(pool_get((UINT)size));
        if (!*b) {
            DCF_MSG("dcfu_create_single_dir_info %d: Fail to get mpl, size %x", __LINE__,
                    (unsigned)size);
            dcfu_release_single_dir_info(t);
            return nullptr;
        }
    }
    t->fidx_tbls_size = size;
    return t;
}

int dcfu_release_single_dir_info(dcft *t)
{
    if (!t)
        return -1;
    int rval = 0;
    uint8_t *bms[3] = {t->fidx_tbls, t->forbid_file, t->invalid_file};
    for (uint8_t *b : bms)
        if (b && rel_mpl(TABLE_POOL, b) != E_OK) {
            DCF_MSG("dcfu_release_single_dir_info %d: Fail to release mpl", __LINE__);
            rval = -1;
        }
    if (rel_mpl(TABLE_POOL, t) != E_OK) {
        DCF_MSG("dcfu_release_single_dir_info %d: Fail to release mpl", __LINE__);
        rval = -1;
    }
    return rval;
}

void dcfu_reset_dir_info(dcft *t)
{
    if (!t)
        return;
    uint8_t *bms[3] = {t->fidx_tbls, t->forbid_file, t->invalid_file};
    for (uint8_t *b : bms)
        if (b)
            memset(b, 0, (size_t)t->fidx_tbls_size);
    t->dnum = 0;
    t->max_index = 0;
    t->total_fmode = 0;
    t->total_famount = 0;
    t->total_fsize = 0;
    t->total_ro_fsize = 0;
}

int dcfu_copy_dir_info(dcft *dst, const dcft *src)
{
    if (!dst || !src || !dst->fidx_tbls || !src->fidx_tbls) {
        DCF_MSG("dcfu_copy_dir_info: Invalid input buffer");
        return -1;
    }
    if (dst == src)
        return 0;
    // Tables of roots with other file-digit counts never share a buffer; copying only the common
    // length keeps a mismatch from running past the smaller bitmap.
    size_t n = (size_t)(dst->fidx_tbls_size < src->fidx_tbls_size ? dst->fidx_tbls_size
                                                                   : src->fidx_tbls_size);
    dst->dnum = src->dnum;
    memcpy(dst->fidx_tbls, src->fidx_tbls, n);
    if (dst->forbid_file && src->forbid_file)
        memcpy(dst->forbid_file, src->forbid_file, n);
    if (dst->invalid_file && src->invalid_file)
        memcpy(dst->invalid_file, src->invalid_file, n);
    dst->max_index = src->max_index;
    dst->total_famount = src->total_famount;
    dst->total_fmode = src->total_fmode;
    dst->total_fsize = src->total_fsize;
    dst->total_ro_fsize = src->total_ro_fsize;
    return 0;
}

// ---- file-number searches -------------------------------------------------------------------------
// The companion bitmap is read at the same byte as the candidate bit.

static bool is_free(const dcft *t, int n)
{
    int byte = (n - 1) >> 3;
    uint8_t m = bit_mask[(n - 1) & 7];
    if (t->fidx_tbls[byte] & m)
        return false;
    if ((cfg()->reserve_other_numbers & 2) && t->invalid_file && (t->invalid_file[byte] & m))
        return false;
    return true;
}

static bool is_used(const dcft *t, int n)
{
    int byte = (n - 1) >> 3;
    uint8_t m = bit_mask[(n - 1) & 7];
    if (!(t->fidx_tbls[byte] & m))
        return false;
    if ((cfg()->dupli_forbid & 2) && t->forbid_file && (t->forbid_file[byte] & m))
        return false;
    return true;
}

// Forward search from n (inclusive); whole bytes equal to `skip` hold no candidate.
static int scan_up(const dcft *t, int n, bool (*ok)(const dcft *, int), uint8_t skip)
{
    const int lim = dcf_table_fnum_limit(t);
    if (n < 1)
        n = 1;
    while (n <= lim) {
        if (((n - 1) & 7) == 0 && t->fidx_tbls[(n - 1) >> 3] == skip) {
            n += 8;
            continue;
        }
        if (ok(t, n))
            return n;
        n++;
    }
    return -1;
}

// Backward search from n (inclusive), each byte from its highest number down.
static int scan_down(const dcft *t, int n, bool (*ok)(const dcft *, int), uint8_t skip)
{
    const int lim = dcf_table_fnum_limit(t);
    if (n > lim)
        n = lim;
    while (n >= 1) {
        if ((n & 7) == 0 && t->fidx_tbls[(n - 1) >> 3] == skip) {
            n -= 8;
            continue;
        }
        if (ok(t, n))
            return n;
        n--;
    }
    return -1;
}

int get_next_free_fnum(const dcft *t, int fnum)
{
    if (!t || !t->fidx_tbls) {
        DCF_MSG("get_next_free_fnum: Empty dcf root");
        return -1;
    }
    return scan_up(t, fnum < 0 ? 1 : fnum + 1, is_free, 0xff);
}

int get_prev_free_fnum(const dcft *t, int fnum)
{
    if (!t || !t->fidx_tbls) {
        DCF_MSG("get_prev_free_fnum: Empty dcf root");
        return -1;
    }
    return scan_down(t, fnum - 1, is_free, 0xff);
}

int get_next_file_num(const dcft *t, int fnum)
{
    if (!t || !t->fidx_tbls) {
        DCF_MSG("get_next_file_num: Empty dcf root");
        return -1;
    }
    return scan_up(t, fnum < 0 ? 1 : fnum + 1, is_used, 0);
}

int get_prev_file_num(const dcft *t, int fnum)
{
    if (!t || !t->fidx_tbls) {
        DCF_MSG("get_prev_file_num: Empty dcf root");
        return -1;
    }
    return scan_down(t, fnum - 1, is_used, 0);
}

int get_last_file_num(const dcft *t)
{
    if (!t || !t->fidx_tbls) {
        DCF_MSG("get_last_file_num: Empty dcf root");
        return 0;
    }
    int n = scan_down(t, dcf_table_fnum_limit(t), is_used, 0);
    return n < 0 ? 0 : n;
}

// The index wrappers never hand out a number above 9999: no configuration allows more objects
// in one directory.
static int32_t wrap_index(int32_t index, int f)
{
    if (f < 1 || f > 9999)
        return -1;
    return dcf_make_index(dcf_index_dnum(index), f);
}

int32_t get_next_free_index(const dcft *t, int32_t index)
{
    return wrap_index(index, get_next_free_fnum(t, dcf_index_fnum(index)));
}
int32_t get_prev_free_index(const dcft *t, int32_t index)
{
    return wrap_index(index, get_prev_free_fnum(t, dcf_index_fnum(index)));
}
int32_t get_first_free_index(const dcft *t)
{
    if (!t)
        return get_next_free_fnum(t, 0);
    return wrap_index(dcf_make_index(t->dnum, 0), get_next_free_fnum(t, 0));
}
int32_t get_next_file_index(const dcft *t, int32_t index)
{
    int f = get_next_file_num(t, dcf_index_fnum(index));
    return f < 0 ? -1 : dcf_make_index(dcf_index_dnum(index), f);
}
int32_t get_prev_file_index(const dcft *t, int32_t index)
{
    int f = get_prev_file_num(t, dcf_index_fnum(index));
    return f < 0 ? -1 : dcf_make_index(dcf_index_dnum(index), f);
}
int32_t get_last_file_index(const dcft *t)
{
    int f = get_last_file_num(t);
    return dcf_make_index(t ? t->dnum : 0, f);
}

int check_file_free_index(const dcft *t, int32_t index)
{
    if (!t || !t->fidx_tbls) {
        DCF_MSG("check_file_free_index: Invalid input buffer");
        return -1;
    }
    int d = dcf_index_dnum(index), f = dcf_index_fnum(index);
    if (d != t->dnum) {
        DCF_MSG("check_file_free_index: dnum(%d) mismatch, dcft->dnum=%d", d, (int)t->dnum);
        return -1;
    }
    if (!fnum_in_table(t, f)) {
        DCF_MSG("check_file_free_index: fnum(%d) error, dcft->dnum=%d", f, (int)t->dnum);
        return -1;
    }
    return dcf_bm_test(t->fidx_tbls, f);
}

int check_file_free_index_fnum(const dcft *t, int fnum)
{
    if (!t || !t->fidx_tbls) {
        DCF_MSG("check_file_free_index_fnum: Invalid input buffer");
        return -1;
    }
    if (!fnum_in_table(t, fnum)) {
        DCF_MSG("check_file_free_index_fnum: Invalid index");
        return -1;
    }
    return dcf_bm_test(t->fidx_tbls, fnum);
}

int set_file_index(dcft *t, int32_t index)
{
    if (!t || !t->fidx_tbls) {
        DCF_MSG("set_file_index: Invalid dct table");
        return -1;
    }
    int f = dcf_index_fnum(index);
    if (!fnum_in_table(t, f)) {
        DCF_MSG("set_file_index: Invalid index");
        return -1;
    }
    if (dcf_bm_test(t->fidx_tbls, f))
        return -1;
    dcf_bm_set(t->fidx_tbls, f);
    return 0;
}

int dcf_table_used_count(const dcft *t)
{
    if (!t || !t->fidx_tbls)
        return 0;
    int n = 0;
    for (int f = scan_up(t, 1, is_used, 0); f > 0; f = scan_up(t, f + 1, is_used, 0))
        n++;
    return n;
}

// ---- directory numbers of a root group ----------------------------------------------------------

static bool dir_usable(const dcf_root_group *g, int d)
{
    if (!dcf_dir_bm_test(g->dir_sequence, d))
        return false;
    return !((cfg()->dupli_forbid & 1) && dcf_dir_bm_test(g->dir_forbid, d));
}

int get_next_root_dir_num(const dcf_root_group *g, int dnum)
{
    if (!g) {
        DCF_MSG("get_next_root_dir_num: empty root_group");
        return -1;
    }
    for (int d = dnum < DCF_MIN_DIR ? DCF_MIN_DIR : dnum + 1; d <= DCF_MAX_DIR; d++)
        if (dir_usable(g, d))
            return d;
    return -1;
}

int get_prev_root_dir_num(const dcf_root_group *g, int dnum)
{
    if (!g) {
        DCF_MSG("get_prev_root_dir_num: empty root_group");
        return -1;
    }
    for (int d = dnum > DCF_MAX_DIR ? DCF_MAX_DIR : dnum - 1; d >= DCF_MIN_DIR; d--)
        if (dir_usable(g, d))
            return d;
    DCF_MSG("get_prev_root_dir_num: can not search previous dir_num");
    return -1;
}

int get_first_dir_num(const dcf_root_group *g)
{
    if (!g) {
        DCF_MSG("get_first_dir_num: empty root_group");
        return -1;
    }
    return get_next_root_dir_num(g, DCF_MIN_DIR - 1);
}

int get_last_dir_num(const dcf_root_group *g)
{
    if (!g) {
        DCF_MSG("get_last_dir_num: empty root_group");
        return -1;
    }
    for (int d = DCF_MAX_DIR; d >= DCF_MIN_DIR; d--)
        if (dir_usable(g, d))
            return d;
    return 0;
}

int get_root_dir_amount(const dcf_root_group *g)
{
    if (!g) {
        DCF_MSG("get_root_dir_amount: empty root_group");
        return -1;
    }
    int n = 0;
    for (int d = DCF_MIN_DIR; d <= DCF_MAX_DIR; d++)
        n += dir_usable(g, d) ? 1 : 0;
    return n;
}

// ---- per-directory counts ---------------------------------------------------------------------------

static bool nonempty(const dcfr *r, int d) { return r->dir_fcount[d - DCF_MIN_DIR] != 0; }

int dcf_next_nonempty_dir(const dcfr *r, int dnum)
{
    if (!r || !r->dir_fcount)
        return -1;
    int from = dnum < DCF_MIN_DIR ? DCF_MIN_DIR - 1 : (dnum > DCF_MAX_DIR ? DCF_MAX_DIR : dnum);
    for (int d = from + 1; d <= DCF_MAX_DIR; d++)
        if (nonempty(r, d))
            return d;
    for (int d = DCF_MIN_DIR; d <= from && d <= DCF_MAX_DIR; d++)
        if (nonempty(r, d))
            return d;
    return -1;
}

int dcf_prev_nonempty_dir(const dcfr *r, int dnum)
{
    if (!r || !r->dir_fcount)
        return -1;
    int from = dnum > DCF_MAX_DIR ? DCF_MAX_DIR + 1 : (dnum < DCF_MIN_DIR ? DCF_MIN_DIR : dnum);
    for (int d = from - 1; d >= DCF_MIN_DIR; d--)
        if (nonempty(r, d))
            return d;
    for (int d = DCF_MAX_DIR; d >= from && d >= DCF_MIN_DIR; d--)
        if (nonempty(r, d))
            return d;
    return -1;
}

}  // extern "C"
