// Date-sorted file lists on the card: the list directory of each date context, the day table
// rebuilt from the list names, the day pairs "_id"/"_tm" with their record cache, stepping through
// days and records, insertion of a closed object, the scratch file of a bulk rebuild and its sort
// into the day lists, removal of one record and deletion of every recording of a day.

#include <string.h>

#include <algorithm>

#include "core/byteorder.h"
#include "core/heap.h"
#include "dcf_engine_int.h"
#include "dmf/dcf_dbx.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/scardmgr.h"

using namespace dcf;

namespace {

constexpr UW k_clean_mode = 0x21020;
constexpr int k_rec = 8;        // bytes of a list record
constexpr int k_srec = 12;      // bytes of a scratch record
constexpr uint32_t k_plain_bound = 0x47CE2710u;
constexpr uint32_t k_ext_bound = 0x7F389C43u;
constexpr uint32_t k_time_bound = 0xE01F0000u;
constexpr int k_name = 64;
constexpr uint8_t k_rebuilt = 1;
constexpr uint8_t k_gathering = 2;   // fp[0] holds "rtmp.DBX"

// The configured `sort_lists_frozen`, given back once a rebuild that had to clear it is done.
uint8_t g_frozen_cfg;

void enc(uint8_t *p, const dcf_date_rec &r)
{
    wr_le32(p, r.id);
    wr_le32(p + 4, r.tkey);
}

dcf_date_rec dec(const uint8_t *p) { return dcf_date_rec{rd_le32(p), rd_le32(p + 4)}; }

// ---- small helpers -------------------------------------------------------------------------------

bool kind_ok(int kind) { return kind == DCF_DATE_KIND_ID || kind == DCF_DATE_KIND_TM; }
int kx(int kind) { return kind - 1; }

bool off(const dcf_ctx *c) { return !c || (c->flags & DCF_DATE_OFF_MASK) != 0; }

// Which list kinds are kept, and which one names the days of the table.
bool kind_on(int kind) { return flag(kind == DCF_DATE_KIND_ID ? DCF_CFG_DATE_SORT : DCF_CFG_TIME_SORT); }
int table_kind() { return flag(DCF_CFG_DATE_SORT) ? DCF_DATE_KIND_ID : DCF_DATE_KIND_TM; }

dcf_date_ctx *base() { return G_dcf ? static_cast<dcf_date_ctx *>(G_dcf->date_info) : nullptr; }
int index_of(const dcf_date_ctx *dc)
{
    const dcf_date_ctx *b = base();
    return (b && dc >= b && dc < b + DCF_DATE_CTXS) ? (int)(dc - b) : -1;
}

bool valid_date(int32_t d)
{
    if (d <= 0 || d > 0xffff)
        return false;
    const int m = (d >> 5) & 0xf, day = d & 0x1f;
    return m >= 1 && m <= 12 && day >= 1;
}

// "<dir><date>_id<suffix>.DBX"
int list_name(const dcf_date_ctx *dc, int32_t date, int kind, const char *suffix, char *out)
{
    const int n = fmt(out, k_name, "%s%d%s%s.DBX", dc->path, (int)date, kind == DCF_DATE_KIND_ID ? "_id" : "_tm",
                      suffix ? suffix : "");
    return (n > 0 && n < k_name) ? 0 : -1;
}

int scratch_name(const dcf_date_ctx *dc, const char *name, char *out)
{
    const int n = fmt(out, k_name, "%s%s", dc->path, name);
    return (n > 0 && n < k_name) ? 0 : -1;
}

void close_kind(dcf_date_ctx *dc, int k)
{
    if (dc->fp[k]) {
        ff_fclose(dc->fp[k]);
        dc->fp[k] = nullptr;
    }
    if (dc->cache_kind == k + 1)
        dc->cache_kind = 0;
}

void close_both(dcf_date_ctx *dc)
{
    close_kind(dc, 0);
    close_kind(dc, 1);
    dc->rebuilt = (uint8_t)(dc->rebuilt & ~k_gathering);
}

void reset_positions(dcf_date_ctx *dc) { dc->pos[0] = dc->pos[1] = 0; }

int32_t cur_date(const dcf_date_ctx *dc)
{
    if (dc->cur_seg < 0 || dc->cur_seg >= dc->seg_count || dc->cur_seg >= DCF_DATE_SEGS)
        return -1;
    return dc->date_table[dc->cur_seg];
}

// Records in a day's list of a kind, from its size; -1 when it cannot be read.
int list_count(const dcf_date_ctx *dc, int32_t date, int kind)
{
    char name[k_name];
    ff_stat st;
    if (list_name(dc, date, kind, nullptr, name) != 0 || ff_fstat(name, &st) != 0)
        return -1;
    return (int)(st.size / k_rec);
}

// Puts a date into the table in ascending order; its position, or -1 when the table is full.
int table_insert(dcf_date_ctx *dc, int32_t date)
{
    int i = 0;
    while (i < dc->seg_count && dc->date_table[i] < date)
        i++;
    if (i < dc->seg_count && dc->date_table[i] == date)
        return i;
    if (dc->seg_count >= DCF_DATE_SEGS)
        return -1;
    for (int k = dc->seg_count; k > i; k--)
        dc->date_table[k] = dc->date_table[k - 1];
    dc->date_table[i] = date;
    dc->seg_count++;
    if (dc->cur_seg >= i && dc->seg_count > 1)
        dc->cur_seg++;
    return i;
}

void table_remove(dcf_date_ctx *dc, int32_t date)
{
    const int i = find_date_seg(dc, date);
    if (i < 0)
        return;
    for (int k = i; k < dc->seg_count - 1; k++)
        dc->date_table[k] = dc->date_table[k + 1];
    dc->seg_count--;
    for (int k = dc->seg_count; k < DCF_DATE_SEGS; k++)
        dc->date_table[k] = -1;
    if (dc->cur_seg > i || (dc->cur_seg >= 0 && dc->date_table[dc->cur_seg] == -1))
        dc->cur_seg--;
    if (dc->cur_seg < 0)
        dc->cur_seg = 0;
}

// The list of the kind of the current day, opened for reading when it is not; the position
// the caller had stays.
int ensure_open(dcf_date_ctx *dc, int kind)
{
    if (dc->rebuilt & k_gathering)
        return -1;
    if (dc->fp[kx(kind)])
        return 0;
    const uint64_t keep = dc->pos[kx(kind)];
    const int rv = open_date_seg_cache_file(dc, cur_date(dc), kind);
    if (rv == 0)
        dc->pos[kx(kind)] = keep;
    return rv;
}

int read_rec(dcf_date_ctx *dc, uint64_t n, int kind, dcf_date_rec *out)
{
    return get_file_in_cache_pos(dc, out, n, kind);
}

// Whether an id read from a list may name an object of the context: its directory and file
// numbers must be those of an object the root can hold.
bool id_ok(const dcf_ctx *c, int ci, uint32_t id)
{
    if (!c || ci < 0 || ci >= DCF_DATE_CTXS)
        return false;
    dcfr *r;
    int32_t plain;
    if (ci == DCF_RTYPE_ALL && flag(DCF_CFG_SHARE_LAST)) {
        if (((id & 0x7fffffffu) >> 29) != 3 || (id & 0x80000000u))
            return false;
        const int t = (int)(id & 3);
        r = t < 3 ? c->root[t] : nullptr;
        plain = dcf_make_index((int)((id >> 19) & 0x3ff), (int)((id >> 2) & 0x1ffff));
    } else {
        r = c->root[ci];
        plain = (int32_t)id;
    }
    if (!r || dcfu_check_index_bound(r, plain) != 0)
        return false;
    const int d = dcf_index_dnum(plain), f = dcf_index_fnum(plain);
    if (r->dir_num_len && (d < DCF_MIN_DIR || d > DCF_MAX_DIR))
        return false;
    return f > 0 || flag(DCF_CFG_FNUM0);
}

// ---- sorting ------------------------------------------------------------------------------------

// Ids compare as signed values, time keys unsigned. The sort keeps the arrival order of equal
// keys, so that records entered within the same millisecond stay in the order they came.
struct by_kind {
    int kind;
    bool operator()(const dcf_date_rec &a, const dcf_date_rec &b) const
    {
        return kind == DCF_DATE_KIND_ID ? (int32_t)a.id < (int32_t)b.id : a.tkey < b.tkey;
    }
};

void merge_in_place(dcf_date_rec *a, int mid, int n, by_kind less)
{
    if (mid == 0 || mid == n)
        return;
    if (n == 2) {
        if (less(a[1], a[0]))
            std::swap(a[0], a[1]);
        return;
    }
    int cut1, cut2;
    if (mid > n - mid) {
        cut1 = mid / 2;
        cut2 = (int)(std::lower_bound(a + mid, a + n, a[cut1], less) - a);
    } else {
        cut2 = mid + (n - mid) / 2;
        cut1 = (int)(std::upper_bound(a, a + mid, a[cut2], less) - a);
    }
    std::rotate(a + cut1, a + mid, a + cut2);
    const int nm = cut1 + (cut2 - mid);
    merge_in_place(a, cut1, nm, less);
    merge_in_place(a + nm, cut2 - nm, n - nm, less);
}

void stable_sort_recs(dcf_date_rec *a, int n, int kind)
{
    const by_kind less{kind};
    if (n < 16) {
        for (int i = 1; i < n; i++) {
            dcf_date_rec v = a[i];
            int j = i;
            for (; j > 0 && less(v, a[j - 1]); j--)
                a[j] = a[j - 1];
            a[j] = v;
        }
        return;
    }
    const int mid = n / 2;
    stable_sort_recs(a, mid, kind);
    stable_sort_recs(a + mid, n - mid, kind);
    merge_in_place(a, mid, n, less);
}

// Writes n records through the encode buffer of the cache block.
int write_recs(ff_file *f, const dcf_date_rec *recs, int n)
{
    uint8_t b[16 * k_rec];
    for (int i = 0; i < n;) {
        const int m = std::min(16, n - i);
        for (int k = 0; k < m; k++)
            enc(b + k * k_rec, recs[i + k]);
        if (ff_fwrite(b, 1, (UW)(m * k_rec), f) != (UW)(m * k_rec))
            return -1;
        i += m;
    }
    return 0;
}

struct run_head {
    dcf_date_rec head;
    uint64_t next;   // file position of the run's next record
};
static_assert(sizeof(run_head) == 16, "run table entry is 16 bytes");

int get_min_date_list(const run_head *runs, int count, int kind, bool ext)
{
    int best = -1;
    for (int i = 0; i < count; i++) {
        const dcf_date_rec &h = runs[i].head;
        if (kind == DCF_DATE_KIND_ID) {
            const int32_t id = (int32_t)h.id;
            if (id < 0 || (uint32_t)id >= (ext ? k_ext_bound : k_plain_bound))
                continue;
            if (best < 0 || id < (int32_t)runs[best].head.id)
                best = i;
        } else {
            if (h.tkey >= k_time_bound)
                continue;
            if (best < 0 || h.tkey < runs[best].head.tkey)
                best = i;
        }
    }
    if (best < 0)
        DCF_MSG("Error in get_min_date_list");
    return best;
}

// Gathers the day's records of the scratch file from record *next on into buf: 0 when the file
// ended, 1 when the buffer filled first, -1 on a failure.
int fillup_buffer(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, dcf_date_rec *buf, int cap, int *got,
                  uint64_t *next, uint64_t total)
{
    *got = 0;
    if (!dc->fp[0]) {
        DCF_MSG("fillup_buffer: Invalid date_fptr");
        return -1;
    }
    const int ci = index_of(dc);
    uint8_t grp[16 * k_srec];
    while (*next < total) {
        if (ff_fseek(dc->fp[0], (int64_t)(*next * k_srec), 0) != 0) {
            DCF_MSG("fillup_buffer: ff_fseek Fail %d", ff_get_errnum());
            return -1;
        }
        const uint64_t left = total - *next;
        const UW want = (UW)(left < 16 ? left : 16);
        if (ff_fread(grp, k_srec, want, dc->fp[0]) != want) {
            DCF_MSG("fillup_buffer: fread error %d", ff_get_errnum());
            return -1;
        }
        for (UW i = 0; i < want; i++) {
            if (*got == cap)
                return 1;
            (*next)++;
            const uint8_t *p = grp + i * k_srec;
            if ((int32_t)rd_le32(p) != date)
                continue;
            const uint32_t id = rd_le32(p + 4);
            if (!id_ok(c, ci, id))
                continue;   // never let a damaged scratch record into a list
            buf[(*got)++] = dcf_date_rec{id, rd_le32(p + 8)};
        }
    }
    return 0;
}

int write_list(const char *name, const char *mode, const dcf_date_rec *recs, int n)
{
    ff_file *f = ff_fopen(name, mode);
    if (!f) {
        DCF_MSG("sort_in_file: Could not open file(%d)..%d", n, ff_get_errnum());
        return -1;
    }
    const int rv = write_recs(f, recs, n);
    if (ff_fclose(f) != 0 || rv != 0)
        return -1;
    return 0;
}

// The next record of a run becomes its head; at the run's end the head is marked exhausted.
int read_run_head(const dcf_date_ctx *dc, int32_t date, int kind, int run, run_head *h)
{
    h->head = dcf_date_rec{0xffffffffu, 0xffffffffu};
    char name[k_name], suffix[8];
    fmt(suffix, sizeof suffix, "_%04d", run);
    if (list_name(dc, date, kind, suffix, name) != 0)
        return -1;
    ff_file *f = ff_fopen(name, "r");
    if (!f) {
        DCF_MSG("%d sort_in_file: Could not open file..err(%d)", __LINE__, ff_get_errnum());
        return -1;
    }
    uint8_t b[k_rec];
    int rv = -1;
    if (ff_fseek(f, (int64_t)h->next, 0) == 0) {
        rv = 0;
        if (ff_fread(b, 1, k_rec, f) == (UW)k_rec) {
            h->head = dec(b);
            h->next += k_rec;
        }
    }
    ff_fclose(f);
    return rv;
}

int sort_in_file(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, int kind, dcf_date_rec *buf, int cap,
                 uint64_t total)
{
    if (!dc->fp[0]) {
        DCF_MSG("sort_in_file: Invalid Temp file");
        return -1;
    }
    char name[k_name];
    if (list_name(dc, date, kind, nullptr, name) != 0)
        return -1;
    memset(buf, 0, (size_t)cap * sizeof *buf);
    uint64_t next = 0;
    int got = 0;
    int more = fillup_buffer(c, dc, date, buf, cap, &got, &next, total);
    if (more < 0) {
        DCF_MSG("fail to do fillup_buffer..%d", __LINE__);
        return -1;
    }
    if (more == 0) {
        stable_sort_recs(buf, got, kind);
        return write_list(name, "w+", buf, got);
    }
    // More records than one buffer: sorted runs, then a merge.
    const int max_runs = (int)(total / (uint64_t)cap) + 2;
    void *raw = nullptr, *mem = nullptr;
    const UW tsize = (UW)max_runs * sizeof(run_head);
    if (get_mpl_align_buf(&mem, &raw, tsize, 32, MPL_ID_NCACHED) != 0 || !mem) {
        DCF_MSG("%d sort_in_file: Fail to get mpl, size %x, ", __LINE__, (unsigned)tsize);
        return -1;
    }
    run_head *runs = static_cast<run_head *>(mem);
    int nruns = 0;
    uint64_t all = 0;
    int rv = 0;
    for (;;) {
        if (got > 0) {
            if (nruns >= max_runs) {
                rv = -1;
                break;
            }
            stable_sort_recs(buf, got, kind);
            char rn[k_name], suffix[8];
            fmt(suffix, sizeof suffix, "_%04d", nruns);
            if (list_name(dc, date, kind, suffix, rn) != 0 || write_list(rn, "w+", buf, got) != 0) {
                rv = -1;
                break;
            }
            runs[nruns].head = buf[0];
            runs[nruns].next = k_rec;
            all += (uint64_t)got;
            nruns++;
        }
        if (more == 0)
            break;
        more = fillup_buffer(c, dc, date, buf, cap, &got, &next, total);
        if (more < 0) {
            DCF_MSG("fail to do fillup_buffer");
            rv = -1;
            break;
        }
    }
    if (rv == 0) {
        ff_file *out = ff_fopen(name, "w");
        if (!out) {
            DCF_MSG("%d sort_in_file: Could not open file..err(%d)", __LINE__, ff_get_errnum());
            rv = -1;
        }
        const bool ext = index_of(dc) == DCF_RTYPE_ALL && flag(DCF_CFG_SHARE_LAST);
        for (uint64_t done = 0; rv == 0 && done < all; done++) {
            const int m = get_min_date_list(runs, nruns, kind, ext);
            if (m < 0) {
                DCF_MSG("sort_in_file: get_min_date_list returns fail");
                rv = -1;
                break;
            }
            uint8_t b[k_rec];
            enc(b, runs[m].head);
            if (ff_fwrite(b, 1, k_rec, out) != (UW)k_rec ||
                read_run_head(dc, date, kind, m, &runs[m]) != 0)
                rv = -1;
        }
        if (out && ff_fclose(out) != 0)
            rv = -1;
        if (rv == 0) {
            char pat[k_name];
            fmt(pat, sizeof pat, "%d%s_*.DBX", (int)date, kind == DCF_DATE_KIND_ID ? "_id" : "_tm");
            ff_cleandir(dc->path, pat, k_clean_mode, nullptr);
        }
    }
    if (rel_mpl_align_buf(raw, MPL_ID_NCACHED) != 0) {
        DCF_MSG("%d sort_in_file: mw_mpl_rel fail", __LINE__);
        rv = -1;
    }
    return rv;
}

// Copies every record of a list except number skip into the file out.
int copy_except(dcf_date_ctx *dc, ff_file *in, ff_file *out, int count, int skip)
{
    uint8_t b[16 * k_rec];
    if (ff_fseek(in, 0, 0) != 0)
        return -1;
    for (int i = 0; i < count;) {
        const int m = std::min(16, count - i);
        if (ff_fread(b, k_rec, (UW)m, in) != (UW)m)
            return -1;
        for (int k = 0; k < m; k++, i++)
            if (i != skip && ff_fwrite(b + k * k_rec, 1, k_rec, out) != (UW)k_rec)
                return -1;
    }
    (void)dc;
    return 0;
}

int card_state(const dcf_ctx *c, scardmgr_status *st)
{
    return scardmgr_get_status(c->drive[0] - 'A', st);
}

}  // namespace

extern "C" {

dcf_date_ctx *dcf_date_ctx_of(int ci)
{
    dcf_date_ctx *b = base();
    return (b && ci >= 0 && ci < DCF_DATE_CTXS) ? b + ci : nullptr;
}

int dcf_date_sort_on(void) { return (cfg()->config_flags & (DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT)) ? 1 : 0; }

int dcf_make_fat_date(int year, int month, int day)
{
    return (int)((((uint32_t)(year + 68) * 512u) & 0xffffu) | ((uint32_t)(month & 0xf) * 32u) |
                 (uint32_t)(day & 0x1f));
}

// ---- set-up -------------------------------------------------------------------------------------

int check_date_sort_dir_path(const char *path)
{
    const int e = dcfu_dir_exist(path);
    if (e == 1)
        return 0;
    if (e < 0) {
        DCF_MSG("check_date_sort_dir_path: A File with the cache directory name exists!!");
        return -1;
    }
    char d[24];
    strncpy(d, path, sizeof d - 1);
    d[sizeof d - 1] = 0;
    size_t n = strlen(d);
    if (n > 3 && (d[n - 1] == '\\' || d[n - 1] == '/'))
        d[n - 1] = 0;
    if (dcfu_mkdir_recursive(d) != 0)
        return -1;
    // The lists are the camera's own bookkeeping: kept out of a PC's directory listings.
    ff_chmod_dir(d, FF_ATTR_HIDDEN);
    return 0;
}

int refresh_date_sort_table(dcf_date_ctx *dc)
{
    if (!dc) {
        DCF_MSG("refresh_date_sort_table: Empty input");
        return -1;
    }
    close_both(dc);
    reset_positions(dc);
    for (int32_t &d : dc->date_table)
        d = -1;
    dc->seg_count = 0;
    dc->cur_seg = 0;
    char pat[k_name];
    if (scratch_name(dc, "*.DBX", pat) != 0)
        return -1;
    static ff_find f;   // callers hold the engine or refresh context; one search at a time
    int r = ff_fsfirst(pat, 0x61, &f);
    if (r != 0)
        return -1;
    const char *skip = table_kind() == DCF_DATE_KIND_ID ? "_tm" : "_id";
    for (; r == 0; r = ff_fsnext(&f)) {
        const char *n = f.long_name.s[0] ? f.long_name.s : f.short_name.s;
        if (strstr(n, skip) || strstr(n, skip[1] == 't' ? "_TM" : "_ID"))
            continue;
        int32_t key = 0;
        int i = 0;
        for (; n[i] >= '0' && n[i] <= '9' && i < 6; i++)
            key = key * 10 + (n[i] - '0');
        if (i == 0 || !valid_date(key))
            continue;   // "rtmp.DBX", or a name no list of ours has
        if (find_date_seg(dc, key) >= 0)
            continue;
        if (dc->seg_count >= DCF_DATE_SEGS) {
            DCF_MSG("refresh_date_sort_table: Exceed tabele size(%d)", DCF_DATE_SEGS);
            return -1;
        }
        table_insert(dc, key);
    }
    dc->cur_seg = 0;
    return dc->seg_count > 0 ? 0 : -1;
}

int reset_date_sort_ctx(dcf_ctx *c, dcf_date_ctx *dc)
{
    if (!dc)
        return -1;
    close_both(dc);
    reset_positions(dc);
    dc->seg_count = 0;
    dc->cur_seg = 0;
    for (int32_t &d : dc->date_table)
        d = -1;
    if (c)
        c->flags &= ~DCF_DATE_OFF_MASK;
    if (dc->path[0] && dcfu_dir_exist(dc->path) == 1)
        ff_cleandir(dc->path, "*.DBX", k_clean_mode, nullptr);
    return 0;
}

int release_date_sort_ctx(dcf_date_ctx *dc)
{
    if (!dc)
        return -1;
    close_both(dc);
    int rv = 0;
    if (dc->abuf_raw && rel_mpl_align_buf(dc->abuf_raw, MPL_ID_NCACHED) != 0)
        rv = -1;
    dc->abuf = nullptr;
    dc->abuf_raw = nullptr;
    dc->abuf_words = 0;
    return rv;
}

int init_date_sort_file(dcf_ctx *c, int option)
{
    (void)option;   // kept as `date_sort_option`; no list behaviour depends on it
    if (!dcf_date_sort_on())
        return 0;
    dcf_date_ctx *b = base();
    if (!c || !b) {
        DCF_MSG("init_date_sort_file: Invalid context or date_info");
        return -1;
    }
    c->flags &= ~DCF_DATE_OFF_MASK;
    for (int i = 0; i < DCF_DATE_CTXS; i++) {
        dcf_date_ctx *dc = &b[i];
        close_both(dc);
        reset_positions(dc);
        dc->seg_count = 0;
        dc->cur_seg = 0;
        dc->cache_kind = 0;
        dc->rebuilt = 0;
        for (int32_t &d : dc->date_table)
            d = -1;
    }
    const int slot = c->drive[0] - 'A';
    scardmgr_status st;
    if (card_state(c, &st) != 0) {
        DCF_MSG("init_date_sort_file: cannot get card(%d) status...", slot);
        c->flags |= DCF_DATE_OFF_CARD;
        return -1;
    }
    if (!st.present) {
        DCF_MSG("init_date_sort_file: no card in slot(%d)", slot);
        c->flags |= DCF_DATE_OFF_CARD;
        return -1;
    }
    if (st.write_protected) {
        DCF_MSG("init_date_sort_file: slot(%d) is Write protected", slot);
        c->flags |= DCF_DATE_OFF_WP;
        return -1;
    }
    if (st.fs_type == 0) {
        // A card without a file system is the user's to format, never the list module's.
        DCF_MSG("init_date_sort_file: slot(%d) has no file system", slot);
        c->flags |= DCF_DATE_OFF_CARD;
        return -1;
    }
    g_frozen_cfg = cfg()->sort_lists_frozen;
    int rebuilt = 0;
    bool base_rebuilt = true;
    for (int i = 0; i < DCF_DATE_CTXS; i++) {
        dcf_date_ctx *dc = &b[i];
        fmt(dc->path, sizeof dc->path, "%c:\\MISC\\D-%d\\", c->drive[0], i);
        const int e = dcfu_dir_exist(dc->path);
        bool again = false;
        if (e < 0) {
            DCF_MSG("init_date_sort_file: A File with the directory name exists!!");
            return -1;
        } else if (e == 0) {
            again = true;
        } else if (!cfg()->sort_lists_frozen) {
            ff_cleandir(dc->path, "*.DBX", k_clean_mode, nullptr);
            again = true;
        } else {
            again = refresh_date_sort_table(dc) != 0;
            if (!again && i < 3) {
                dcfr *r = c->root[i];
                again = !r || dcfu_dir_exist(r->root_path) != 1;
            }
            if (i == 3 && flag(DCF_CFG_SHARE_LAST) && base_rebuilt)
                again = true;
            if (again)
                reset_date_sort_ctx(c, dc);
        }
        if (i < 3 && !again)
            base_rebuilt = false;
        if (again) {
            dc->rebuilt = k_rebuilt;
            rebuilt++;
        }
        if (!dc->abuf) {
            void *mem = nullptr, *raw = nullptr;
            if (get_mpl_align_buf(&mem, &raw, DCF_DATE_ABUF_BYTES, 32, MPL_ID_NCACHED) != 0 || !mem) {
                DCF_MSG("%d init_date_sort_file: Fail to get mpl, size %x", __LINE__, DCF_DATE_ABUF_BYTES);
                return -1;
            }
            dc->abuf = static_cast<uint8_t *>(mem);
            dc->abuf_raw = raw;
        }
        dc->abuf_words = 0;
    }
    if (rebuilt == DCF_DATE_CTXS)
        G_dcf->config.sort_lists_frozen = 0;
    return 0;
}

// ---- segments ----------------------------------------------------------------------------------

int find_date_seg(const dcf_date_ctx *dc, int32_t date)
{
    if (!dc)
        return -1;
    for (int i = 0; i < dc->seg_count && i < DCF_DATE_SEGS; i++)
        if (dc->date_table[i] == date)
            return i;
    return -1;
}

int get_famount_date_seg(dcf_date_ctx *dc, int32_t date, int kind)
{
    if (!dc || !kind_ok(kind))
        return -1;
    const int n = list_count(dc, date, kind);
    if (n < 0)
        DCF_MSG("get_famount_date_seg: Cannot access the file");
    return n;
}

static int enter_seg(dcf_ctx *c, dcf_date_ctx *dc, int seg, int32_t *date, int kind)
{
    if (date)
        *date = -1;
    if (off(c) || !dc || !kind_ok(kind) || dc->seg_count <= 0 || (dc->rebuilt & k_gathering))
        return -1;
    close_both(dc);
    reset_positions(dc);
    dc->cur_seg = seg;
    if (date)
        *date = cur_date(dc);
    return get_famount_date_seg(dc, cur_date(dc), kind);
}

int get_first_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind)
{
    return enter_seg(c, dc, 0, date, kind);
}

int get_last_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind)
{
    return dc ? enter_seg(c, dc, dc->seg_count - 1, date, kind) : -1;
}

int get_next_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind)
{
    if (!dc || dc->seg_count <= 0)
        return enter_seg(c, dc, 0, date, kind);
    return enter_seg(c, dc, dc->cur_seg + 1 >= dc->seg_count ? 0 : dc->cur_seg + 1, date, kind);
}

int get_prev_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind)
{
    if (!dc || dc->seg_count <= 0)
        return enter_seg(c, dc, 0, date, kind);
    return enter_seg(c, dc, dc->cur_seg <= 0 ? dc->seg_count - 1 : dc->cur_seg - 1, date, kind);
}

int get_curr_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind)
{
    if (date)
        *date = -1;
    if (off(c) || !dc || !kind_ok(kind) || cur_date(dc) < 0)
        return -1;
    if (date)
        *date = cur_date(dc);
    return get_famount_date_seg(dc, cur_date(dc), kind);
}

int set_curr_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, int kind)
{
    if (off(c) || !dc || !kind_ok(kind))
        return -1;
    if (date <= 0) {
        DCF_MSG("set_curr_date_seg: Invalid date_seg number");
        return -1;
    }
    const int i = find_date_seg(dc, date);
    if (i < 0) {
        DCF_MSG("set_curr_date_seg: can not seek date_seg in date_table");
        return -1;
    }
    const int n = get_famount_date_seg(dc, date, kind);
    if (n < 0)
        return -1;
    if (i == dc->cur_seg) {
        dc->pos[kx(kind)] = n > 0 ? (uint64_t)(n - 1) * k_rec : 0;
        return n;
    }
    close_both(dc);
    reset_positions(dc);
    dc->cur_seg = i;
    return n;
}

int set_curr_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int year, int month, int day, int kind)
{
    if (year < 1980 || year > 2108 || month < 1 || month > 12 || day < 1 || day > 31) {
        DCF_MSG("set_curr_date_seg: Invalid date_seg number");
        return -1;
    }
    return set_curr_date_seg_fdate(c, dc, (year - 1980) << 9 | month << 5 | day, kind);
}

int get_date_seg_amount(dcf_ctx *c, dcf_date_ctx *dc)
{
    if (off(c) || !dc) {
        DCF_MSG("get_date_seg_amount: Invalid input parameter");
        return -1;
    }
    return dc->seg_count;
}

// ---- records --------------------------------------------------------------------------------------

int open_date_seg_cache_file(dcf_date_ctx *dc, int32_t date, int kind)
{
    if (!dc || !kind_ok(kind) || date <= 0)
        return -2;
    char name[k_name];
    if (list_name(dc, date, kind, nullptr, name) != 0 || dcfu_file_exist(name) != 1)
        return -2;
    close_kind(dc, kx(kind));
    ff_file *f = ff_fopen(name, "r");
    if (!f) {
        DCF_MSG("open_date_seg_cache_file: open date file fail");
        return -1;
    }
    dc->fp[kx(kind)] = f;
    dc->pos[kx(kind)] = 0;
    uint8_t *raw = reinterpret_cast<uint8_t *>(dc->cache);
    const UW got = ff_fread(raw, k_rec, DCF_DATE_CACHE, f);
    for (UW i = 0; i < got; i++)
        dc->cache[i] = dec(raw + i * k_rec);
    dc->cache_first = 0;
    dc->cache_count = (int16_t)got;
    dc->cache_kind = (int8_t)kind;
    return 0;
}

int get_file_in_cache_pos(dcf_date_ctx *dc, dcf_date_rec *out, uint64_t n, int kind)
{
    if (!dc || !out || !kind_ok(kind))
        return -1;
    if (dc->cache_kind == kind && n >= dc->cache_first && n < dc->cache_first + (uint64_t)dc->cache_count) {
        *out = dc->cache[n - dc->cache_first];
        return 0;
    }
    ff_file *f = dc->fp[kx(kind)];
    const uint64_t blk = n / DCF_DATE_CACHE;
    if (!f || ff_fseek(f, (int64_t)(blk * DCF_DATE_CACHE * k_rec), 0) != 0) {
        *out = dcf_date_rec{0, 0};
        return -1;
    }
    uint8_t *raw = reinterpret_cast<uint8_t *>(dc->cache);
    const UW got = ff_fread(raw, k_rec, DCF_DATE_CACHE, f);
    for (UW i = 0; i < got; i++)
        dc->cache[i] = dec(raw + i * k_rec);
    dc->cache_first = blk * DCF_DATE_CACHE;
    dc->cache_count = (int16_t)got;
    dc->cache_kind = (int8_t)kind;
    if (n - dc->cache_first >= got) {
        *out = dcf_date_rec{0, 0};
        return -1;
    }
    *out = dc->cache[n - dc->cache_first];
    return 0;
}

// The record at number n of the current day's list becomes current: its id, or -1.
static int32_t take_at(dcf_ctx *c, dcf_date_ctx *dc, uint64_t n, int kind)
{
    dcf_date_rec r;
    if (ensure_open(dc, kind) != 0 || read_rec(dc, n, kind, &r) != 0)
        return -1;
    if (!id_ok(c, index_of(dc), r.id)) {
        DCF_MSG("date list: invalid id 0x%x refused", (unsigned)r.id);
        return -1;
    }
    dc->pos[kx(kind)] = n * k_rec;
    return (int32_t)r.id;
}

static int seg_len(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    if (off(c) || !dc || !kind_ok(kind) || cur_date(dc) < 0 || (dc->rebuilt & k_gathering))
        return -1;
    return list_count(dc, cur_date(dc), kind);
}

int32_t get_first_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    const int n = seg_len(c, dc, kind);
    return n > 0 ? take_at(c, dc, 0, kind) : -1;
}

int32_t get_last_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    const int n = seg_len(c, dc, kind);
    if (n <= 0)
        return -1;
    const int32_t id = take_at(c, dc, (uint64_t)(n - 1), kind);
    if (id < 0)
        DCF_MSG("get_last_file_date_seg:fseek error");
    return id;
}

int32_t get_curr_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    const int n = seg_len(c, dc, kind);
    if (n <= 0)
        return -1;
    uint64_t at = dc->pos[kx(kind)] / k_rec;
    if (at >= (uint64_t)n)
        at = (uint64_t)(n - 1);
    return take_at(c, dc, at, kind);
}

int32_t get_next_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    const int n = seg_len(c, dc, kind);
    if (n < 0)
        return -1;
    const uint64_t at = dc->pos[kx(kind)] / k_rec + 1;
    if (at < (uint64_t)n)
        return take_at(c, dc, at, kind);
    // Past the day's last record: the first record of the next day, round to the first day.
    int32_t date;
    if (get_next_date_seg_fdate(c, dc, &date, kind) <= 0) {
        DCF_MSG("get_next_file_date_seg: can not get next date_seg");
        return -1;
    }
    return take_at(c, dc, 0, kind);
}

int32_t get_prev_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    const int n = seg_len(c, dc, kind);
    if (n < 0)
        return -1;
    const uint64_t at = dc->pos[kx(kind)] / k_rec;
    if (at > 0 && at <= (uint64_t)n)
        return take_at(c, dc, at - 1, kind);
    int32_t date;
    const int m = get_prev_date_seg_fdate(c, dc, &date, kind);
    if (m <= 0) {
        DCF_MSG("get_prev_file_date_seg: can not get prev date_seg");
        return -1;
    }
    return take_at(c, dc, (uint64_t)(m - 1), kind);
}

int set_curr_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int32_t id, const char *path, int kind)
{
    if (off(c) || !dc || !path || !kind_ok(kind)) {
        DCF_MSG("set_curr_file_date_seg: Invalid input parameter");
        return -1;
    }
    ff_stat st;
    if (ff_fstat(path, &st) != 0) {
        DCF_MSG("Cannot access the file");
        return -1;
    }
    if (find_date_seg(dc, st.date) < 0) {
        DCF_MSG("Could not find the date_seg file in table");
        return -1;
    }
    const int n = set_curr_date_seg_fdate(c, dc, st.date, kind);
    if (n <= 0)
        return -1;
    if (ensure_open(dc, kind) != 0) {
        DCF_MSG("%d Error to open_date_seg_cache_file", __LINE__);
        return -1;
    }
    dcf_date_rec r;
    if (kind == DCF_DATE_KIND_ID) {
        int64_t at = (int64_t)(dc->pos[0] / k_rec);
        if (at >= n)
            at = n - 1;
        if (read_rec(dc, (uint64_t)at, kind, &r) != 0) {
            DCF_MSG("set_curr_file_date_seg:Cannot seek file");
            return -1;
        }
        const int dir = (int32_t)r.id < id ? 1 : -1;
        while ((int32_t)r.id != id) {
            at += dir;
            if (at < 0 || at >= n || read_rec(dc, (uint64_t)at, kind, &r) != 0)
                break;
            if ((dir > 0 && (int32_t)r.id > id) || (dir < 0 && (int32_t)r.id < id))
                break;
        }
        if ((int32_t)r.id != id || at < 0 || at >= n) {
            DCF_MSG("set_curr_file_date_seg:Cannot seek file");
            return -1;
        }
        dc->pos[0] = (uint64_t)at * k_rec;
        return 0;
    }
    for (int at = 0; at < n; at++) {
        if (read_rec(dc, (uint64_t)at, kind, &r) != 0)
            break;
        if ((int32_t)r.id == id) {
            dc->pos[1] = (uint64_t)at * k_rec;
            return 0;
        }
    }
    DCF_MSG("set_curr_file_date_seg:Cannot seek file");
    return -1;
}

int get_file_pos_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int32_t id, int kind)
{
    const int n = seg_len(c, dc, kind);
    if (n > 0 && ensure_open(dc, kind) == 0) {
        dcf_date_rec r;
        for (int at = 0; at < n && read_rec(dc, (uint64_t)at, kind, &r) == 0; at++)
            if ((int32_t)r.id == id)
                return at;
    }
    DCF_MSG("get_file_pos_date_seg: Cannot seek file");
    return -1;
}

int32_t get_file_at_pos_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int pos, int kind)
{
    const int n = seg_len(c, dc, kind);
    if (n < 0) {
        DCF_MSG("get_file_at_pos_date_seg: Invalid context");
        return -1;
    }
    if (pos < 0 || pos >= n)
        return -1;
    return take_at(c, dc, (uint64_t)pos, kind);
}

int is_last_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    const int n = seg_len(c, dc, kind);
    if (n <= 0) {
        DCF_MSG("is_last_file_date_seg:fseek error");
        return -1;
    }
    return dc->pos[kx(kind)] / k_rec == (uint64_t)(n - 1) ? 1 : 0;
}

int is_first_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    const int n = seg_len(c, dc, kind);
    if (n <= 0)
        return -1;
    return dc->pos[kx(kind)] == 0 ? 1 : 0;
}

// ---- building -----------------------------------------------------------------------------------

// Inserts a record into the current day's list of a kind, keeping it sorted.
static int insert_file_to_exist_date_seg(dcf_date_ctx *dc, int32_t id, uint32_t tkey, int kind)
{
    close_both(dc);
    char name[k_name];
    if (list_name(dc, cur_date(dc), kind, nullptr, name) != 0)
        return -1;
    ff_file *f = ff_fopen(name, "r+");
    if (!f) {
        DCF_MSG("insert_file_to_exist_date_seg: could not open date file");
        return -1;
    }
    ff_stat st;
    if (ff_fstat_by_handle(f, &st) != 0) {
        ff_fclose(f);
        return -1;
    }
    const int64_t n = (int64_t)(st.size / k_rec);
    const by_kind less{kind};
    const dcf_date_rec nr{(uint32_t)id, tkey};
    auto at = [&](int64_t i, dcf_date_rec *r) {
        uint8_t b[k_rec];
        if (ff_fseek(f, i * k_rec, 0) != 0 || ff_fread(b, 1, k_rec, f) != (UW)k_rec)
            return -1;
        *r = dec(b);
        return 0;
    };
    int64_t p = (int64_t)(dc->pos[kx(kind)] / k_rec);
    dcf_date_rec r{};
    if (p >= n || at(p, &r) != 0) {
        if (n > 0)
            DCF_MSG("insert_file_to_exist_date_seg: Cannot seek file, reset curpos");
        p = 0;
        if (n > 0 && at(0, &r) != 0) {
            ff_fclose(f);
            return -1;
        }
    }
    int64_t q = n;   // where the new record goes
    bool equal = false;
    if (n > 0) {
        if (!less(r, nr) && !less(nr, r)) {
            DCF_MSG("insert_file_to_exist_date_seg: index already exist");
            equal = true;
            q = p;
        } else if (less(nr, r)) {
            q = 0;
            for (int64_t i = p - 1; i >= 0; i--) {
                if (at(i, &r) != 0)
                    break;
                if (!less(nr, r)) {
                    equal = !less(r, nr);
                    q = equal ? i : i + 1;
                    break;
                }
            }
        } else {
            q = n;
            for (int64_t i = p + 1; i < n; i++) {
                if (at(i, &r) != 0)
                    break;
                if (!less(r, nr)) {
                    equal = !less(nr, r);
                    q = i;
                    break;
                }
            }
        }
    }
    if (equal) {
        if (kind == DCF_DATE_KIND_ID) {
            ff_fclose(f);
            return 1;   // already listed: nothing changes
        }
        // Equal time keys keep their arrival order: the newcomer goes after every equal one.
        for (q = q + 1; q < n; q++)
            if (at(q, &r) != 0 || less(nr, r))
                break;
    }
    // Move the tail [q, n) one record on, block by block from the end, through the cache block.
    dc->cache_kind = 0;
    uint8_t *blk = reinterpret_cast<uint8_t *>(dc->cache);
    int rv = 0;
    for (int64_t end = n; end > q && rv == 0;) {
        const int64_t start = std::max(q, end - DCF_DATE_CACHE);
        const UW bytes = (UW)((end - start) * k_rec);
        if (ff_fseek(f, start * k_rec, 0) != 0 || ff_fread(blk, 1, bytes, f) != bytes ||
            ff_fseek(f, (start + 1) * k_rec, 0) != 0 || ff_fwrite(blk, 1, bytes, f) != bytes)
            rv = -1;
        end = start;
    }
    uint8_t b[k_rec];
    enc(b, nr);
    if (rv == 0 && (ff_fseek(f, q * k_rec, 0) != 0 || ff_fwrite(b, 1, k_rec, f) != (UW)k_rec))
        rv = -1;
    if (ff_fclose(f) != 0)
        rv = -1;
    if (rv == 0)
        dc->pos[kx(kind)] = (uint64_t)q * k_rec;
    return rv;
}

static int append_to_date_seg_cache(dcf_date_ctx *dc, int32_t date, int32_t id, uint32_t tkey, int kind)
{
    if (check_date_sort_dir_path(dc->path) != 0) {
        DCF_MSG("append_to_date_seg_cache: could not open date file");
        return -1;
    }
    char name[k_name];
    if (list_name(dc, date, kind, nullptr, name) != 0)
        return -1;
    ff_file *f = ff_fopen(name, "w");
    if (!f) {
        DCF_MSG("append_to_date_seg_cache: could not open date file");
        return -1;
    }
    uint8_t b[k_rec];
    enc(b, dcf_date_rec{(uint32_t)id, tkey});
    const bool ok = ff_fwrite(b, 1, k_rec, f) == (UW)k_rec;
    if (ff_fclose(f) != 0 || !ok) {
        DCF_MSG(kind == DCF_DATE_KIND_ID ? "append_to_date_seg_cache: add date file fail"
                                         : "append_to_date_seg_cache: add time file fail");
        ff_remove(name);
        return -1;
    }
    dc->pos[kx(kind)] = 0;
    return 0;
}

static int add_to_date_sort_cache(dcf_date_ctx *dc, int32_t id, int32_t date, uint32_t tkey)
{
    if (!valid_date(date)) {
        DCF_MSG("add_to_date_sort_cache: Invalid date_indxe");
        return -1;
    }
    if (dc->seg_count >= DCF_DATE_SEGS) {
        DCF_MSG("add_to_date_sort_cache: date_table full");
        return -1;
    }
    close_both(dc);
    // The day's files first: a failure leaves the table as it was.
    for (int kind = DCF_DATE_KIND_ID; kind <= DCF_DATE_KIND_TM; kind++)
        if (kind_on(kind) && append_to_date_seg_cache(dc, date, id, tkey, kind) != 0) {
            if (kind == DCF_DATE_KIND_TM && kind_on(DCF_DATE_KIND_ID)) {
                char name[k_name];
                if (list_name(dc, date, DCF_DATE_KIND_ID, nullptr, name) == 0)
                    ff_remove(name);
            }
            return -1;
        }
    dc->cur_seg = table_insert(dc, date);
    reset_positions(dc);
    return 0;
}

int insert_to_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t id, int32_t date, uint32_t tkey)
{
    if (off(c) || !dc || (dc->rebuilt & k_gathering)) {
        DCF_MSG("insert_to_date_seg_fdate: Invalid context");
        return -1;
    }
    if (!id_ok(c, index_of(dc), (uint32_t)id) || !valid_date(date))
        return -1;
    const int i = find_date_seg(dc, date);
    if (i < 0)
        return add_to_date_sort_cache(dc, id, date, tkey);
    if (i != dc->cur_seg) {
        close_both(dc);
        reset_positions(dc);
        dc->cur_seg = i;
    }
    for (int kind = DCF_DATE_KIND_ID; kind <= DCF_DATE_KIND_TM; kind++) {
        if (!kind_on(kind))
            continue;
        const int r = insert_file_to_exist_date_seg(dc, id, tkey, kind);
        if (r < 0)
            return -1;
        if (r > 0)
            return 0;   // an id already in the day's id list is not listed twice by time either
    }
    return 0;
}

static int write_abuf(dcf_date_ctx *dc)
{
    if (dc->abuf_words == 0)
        return 0;
    const UW bytes = dc->abuf_words * 4;
    if (ff_fseek(dc->fp[0], 0, 2) != 0 || ff_fwrite(dc->abuf, 1, bytes, dc->fp[0]) != bytes)
        return -1;
    dc->abuf_words = 0;
    return 0;
}

int flush_date_sort(dcf_date_ctx *dc)
{
    if (!dc || !dc->fp[0] || !(dc->rebuilt & k_gathering))
        return 0;
    return write_abuf(dc);
}

static int scratch_written(dcf_date_ctx *dc)
{
    ff_stat st;
    if (!dc->fp[0] || ff_fstat_by_handle(dc->fp[0], &st) != 0)
        return 0;
    return (int)(st.size / k_srec);
}

int add_to_date_sort(dcf_ctx *c, dcf_date_ctx *dc, int32_t id, int32_t date, uint32_t tkey)
{
    if (off(c) || !dc) {
        DCF_MSG("add_to_date_sort:Invalid date_index");
        return -1;
    }
    if (!valid_date(date) || !id_ok(c, index_of(dc), (uint32_t)id)) {
        DCF_MSG("add_to_date_sort:Invalid date_index");
        return -1;
    }
    if (find_date_seg(dc, date) < 0 && dc->seg_count >= DCF_DATE_SEGS) {
        DCF_MSG("date_table full");
        return -1;
    }
    if (!dc->abuf) {
        DCF_MSG("append_to_date_seg: op cache error");
        return -1;
    }
    if (!(dc->rebuilt & k_gathering)) {
        close_both(dc);
        char name[k_name];
        if (check_date_sort_dir_path(dc->path) != 0 || scratch_name(dc, "rtmp.DBX", name) != 0 ||
            !(dc->fp[0] = ff_fopen(name, "w+"))) {
            DCF_MSG("append_to_date_seg: op cache error");
            return -1;
        }
        dc->rebuilt = (uint8_t)(dc->rebuilt | k_gathering);
        dc->abuf_words = 0;
    }
    table_insert(dc, date);
    uint8_t *p = dc->abuf + dc->abuf_words * 4;
    wr_le32(p, (uint32_t)date);
    wr_le32(p + 4, (uint32_t)id);
    wr_le32(p + 8, tkey);
    dc->abuf_words += 3;
    if (DCF_DATE_ABUF_WORDS - dc->abuf_words < 3 && write_abuf(dc) != 0)
        return -1;
    return scratch_written(dc) + (int)(dc->abuf_words / 3);
}

int del_from_date_sort(dcf_ctx *c, dcf_date_ctx *dc, int32_t id)
{
    if (off(c) || !dc) {
        DCF_MSG("del_from_date_sort: Invalid context");
        return -1;
    }
    if (!dc->abuf) {
        DCF_MSG("del_from_date_sort: op cache error");
        return -1;
    }
    if (!(dc->rebuilt & k_gathering)) {
        DCF_MSG("del_from_date_sort:Invalid date_index");
        return -1;
    }
    // The newest buffered record of the id first.
    for (int i = (int)(dc->abuf_words / 3) - 1; i >= 0; i--)
        if ((int32_t)rd_le32(dc->abuf + i * k_srec + 4) == id) {
            memmove(dc->abuf + i * k_srec, dc->abuf + (i + 1) * k_srec,
                    (size_t)(dc->abuf_words * 4 - (UW)(i + 1) * k_srec));
            dc->abuf_words -= 3;
            return scratch_written(dc) + (int)(dc->abuf_words / 3);
        }
    const int n = scratch_written(dc);
    if (n <= 0)
        return -1;
    void *raw = nullptr, *mem = nullptr;
    const UW size = (UW)n * k_srec;
    if (get_mpl_align_buf(&mem, &raw, size, 32, MPL_ID_NCACHED) != 0 || !mem) {
        DCF_MSG("Fail to get mpl, size %x", (unsigned)size);
        return -1;
    }
    uint8_t *all = static_cast<uint8_t *>(mem);
    int rv = -1;
    if (ff_fseek(dc->fp[0], 0, 0) != 0) {
        DCF_MSG("del_from_date_sort: ff_fseek fail");
    } else if (ff_fread(all, 1, size, dc->fp[0]) != size) {
        DCF_MSG("del_from_date_sort: ff_fread fail");
    } else {
        int hit = -1;
        for (int i = n - 1; i >= 0 && hit < 0; i--)
            if ((int32_t)rd_le32(all + i * k_srec + 4) == id)
                hit = i;
        char tmp[k_name], name[k_name];
        scratch_name(dc, "rtmp.DEL", tmp);
        scratch_name(dc, "rtmp.DBX", name);
        ff_file *d = hit >= 0 ? ff_fopen(tmp, "w+") : nullptr;
        if (hit >= 0 && !d) {
            DCF_MSG("del_from_date_sort: could not open date file");
        } else if (d) {
            if (ff_fwrite(all, 1, (UW)hit * k_srec, d) != (UW)hit * k_srec ||
                ff_fwrite(all + (hit + 1) * k_srec, 1, (UW)(n - hit - 1) * k_srec, d) !=
                    (UW)(n - hit - 1) * k_srec)
                DCF_MSG("del_from_date_sort: ff_fwrite fail");
            ff_fclose(d);
            ff_fclose(dc->fp[0]);
            dc->fp[0] = nullptr;
            ff_remove(name);
            ff_rename(tmp, "rtmp.DBX");
            dc->fp[0] = ff_fopen(name, "r+");
            if (!dc->fp[0] || ff_fseek(dc->fp[0], 0, 2) != 0) {
                DCF_MSG("del_from_date_sort: could not open new file");
                dc->rebuilt = (uint8_t)(dc->rebuilt & ~k_gathering);
            } else {
                rv = scratch_written(dc) + (int)(dc->abuf_words / 3);
            }
        }
    }
    rel_mpl_align_buf(raw, MPL_ID_NCACHED);
    return rv;
}

int dcf_sort_date_file(dcf_ctx *c)
{
    dcf_date_ctx *b = base();
    if (off(c) || !b)
        return -1;
    ff_devinfo dev;
    if (ff_getdev(c->drive[0], &dev) != 0 || dev.bps == 0 || dev.spc == 0) {
        DCF_MSG("dcf_sort_date_file: Cannot get device info");
        return -1;
    }
    const int cap = (int)(dev.bps * dev.spc / k_rec);
    void *raw = nullptr, *mem = nullptr;
    const UW size = (UW)cap * k_rec;
    if (get_mpl_align_buf(&mem, &raw, size, 32, MPL_ID_NCACHED) != 0 || !mem) {
        DCF_MSG("%d dcf_sort_date_file: Fail to get mpl, size %x", __LINE__, (unsigned)size);
        return -1;
    }
    dcf_date_rec *buf = static_cast<dcf_date_rec *>(mem);
    int rv = 0;
    for (int i = 0; i < DCF_DATE_CTXS && rv == 0; i++) {
        dcf_date_ctx *dc = &b[i];
        if (!dc->fp[0] || !(dc->rebuilt & k_gathering))
            continue;
        if (write_abuf(dc) != 0) {
            rv = -1;
            break;
        }
        const uint64_t total = (uint64_t)scratch_written(dc);
        for (int s = 0; s < dc->seg_count && rv == 0; s++) {
            const int32_t date = dc->date_table[s];
            if (flag(DCF_CFG_DATE_SORT) && sort_in_file(c, dc, date, DCF_DATE_KIND_ID, buf, cap, total) != 0) {
                DCF_MSG("[Date]dcf_sort_date_file, date_sort fail");
                rv = -1;
            } else if (flag(DCF_CFG_TIME_SORT) &&
                       sort_in_file(c, dc, date, DCF_DATE_KIND_TM, buf, cap, total) != 0) {
                DCF_MSG("[Date]dcf_sort_date_file, time_sort fail");
                rv = -1;
            }
        }
        if (rv != 0)
            break;   // the scratch file stays for a look at what failed
        dc->cur_seg = 0;
        close_both(dc);
        reset_positions(dc);
        char name[k_name];
        if (scratch_name(dc, "rtmp.DBX", name) == 0)
            ff_remove(name);
    }
    if (rel_mpl_align_buf(raw, MPL_ID_NCACHED) != 0) {
        DCF_MSG("%d dcf_sort_date_file: mw_mpl_rel fail", __LINE__);
        rv = -1;
    }
    return rv;
}

// ---- removing -------------------------------------------------------------------------------------

int search_delete_file_date_seg(dcf_date_ctx *dc, int32_t id, int32_t date, int count, int kind)
{
    const int i = find_date_seg(dc, date);
    if (!dc || !kind_ok(kind) || i < 0)
        return -1;
    if (i != dc->cur_seg) {
        close_both(dc);
        reset_positions(dc);
        dc->cur_seg = i;
    }
    close_kind(dc, kx(kind));
    char name[k_name], tmp[k_name];
    if (list_name(dc, date, kind, nullptr, name) != 0 || list_name(dc, date, kind, "_t", tmp) != 0)
        return -1;
    ff_file *f = ff_fopen(name, "r+");
    if (!f)
        return -1;
    auto at = [&](int64_t k, dcf_date_rec *r) {
        uint8_t b[k_rec];
        if (k < 0 || k >= count || ff_fseek(f, k * k_rec, 0) != 0 || ff_fread(b, 1, k_rec, f) != (UW)k_rec)
            return -1;
        *r = dec(b);
        return 0;
    };
    int64_t hit = -1;
    dcf_date_rec r;
    if (kind == DCF_DATE_KIND_ID) {
        int64_t k = (int64_t)(dc->pos[0] / k_rec);
        if (at(k, &r) != 0) {
            DCF_MSG("search_delete_file_date_seg: Cannot seek curpos file");
            k = 0;
            if (at(0, &r) != 0) {
                DCF_MSG("search_delete_file_date_seg: Cannot seek file");
                ff_fclose(f);
                return -1;
            }
        }
        if ((int32_t)r.id <= id) {
            for (; (int32_t)r.id < id;)
                if (at(++k, &r) != 0) {
                    DCF_MSG("[Del_IDX_0]file not found(next in del)");
                    break;
                }
            if ((int32_t)r.id == id && k < count)
                hit = k;
            else if ((int32_t)r.id > id)
                DCF_MSG("[Del_IDX_1]file not found(next in del)");
        } else {
            for (; (int32_t)r.id > id;)
                if (at(--k, &r) != 0) {
                    DCF_MSG("[Del_IDX_1]file not found(prev in del)");
                    break;
                }
            if ((int32_t)r.id == id && k >= 0)
                hit = k;
            else if ((int32_t)r.id < id)
                DCF_MSG("[Del_IDX_0]file not found(prev in del)");
        }
    } else {
        for (int64_t k = 0; k < count && hit < 0; k++)
            if (at(k, &r) == 0 && (int32_t)r.id == id)
                hit = k;
        if (hit < 0)
            DCF_MSG("[Del_MTM_0]file not found(next in del)");
    }
    if (hit < 0) {
        ff_fclose(f);
        return -1;
    }
    ff_file *t = ff_fopen(tmp, "w");
    int rv = (t && copy_except(dc, f, t, count, (int)hit) == 0) ? 0 : -1;
    if (t && ff_fclose(t) != 0)
        rv = -1;
    ff_fclose(f);
    if (rv != 0) {
        ff_remove(tmp);
        return -1;
    }
    dc->cache_kind = 0;
    int er = ff_remove(name);
    if (er != 0) {
        DCF_MSG("delete_from_data_seg: cannot remove file(er=%d)", er);
        ff_remove(tmp);
        return -1;
    }
    if (count - 1 > 0) {
        const uint64_t last = (uint64_t)(count - 2) * k_rec;
        for (uint64_t &p : dc->pos)
            if (p > last)
                p = last;
        const char *base_name = strrchr(name, '\\');
        er = ff_rename(tmp, base_name ? base_name + 1 : name);
        if (er != 0) {
            DCF_MSG("delete_from_data_seg: cannot rename file(er=%d)", er);
            return -1;
        }
        return 0;
    }
    ff_remove(tmp);
    dc->pos[kx(kind)] = 0;
    if (kind == table_kind())
        table_remove(dc, date);
    return 0;
}

int delete_from_date_seg(dcf_ctx *c, dcf_date_ctx *dc, const char *path, int32_t id)
{
    if (off(c) || !dc || !path) {
        DCF_MSG("delete_from_date_seg: Invalid input parameter");
        return -1;
    }
    ff_stat st;
    if (ff_fstat(path, &st) != 0) {
        DCF_MSG("Cannot access the file");
        return -1;
    }
    int rv = 0;
    // The time list first: an emptied id list takes the day out of the table.
    const int order[2] = {DCF_DATE_KIND_TM, DCF_DATE_KIND_ID};
    for (int kind : order) {
        if (!kind_on(kind))
            continue;
        const int n = find_date_seg(dc, st.date) >= 0 ? list_count(dc, st.date, kind) : -1;
        if (n < 0) {
            DCF_MSG(kind == DCF_DATE_KIND_TM ? "time_sort file not exist" : "date_sort file not exist");
            rv = -1;
            continue;
        }
        if (search_delete_file_date_seg(dc, id, st.date, n, kind) != 0)
            rv = -1;
    }
    if (rv != 0)
        DCF_MSG("delete_from_date_seg: delete file fail");
    return rv;
}

static int forget_id(dcf_date_ctx *dc, int32_t id);
static uint32_t ext_of(int32_t index, int type);

// Every recording of the day in one list kind: deleted from the card and the tables, except
// objects whose first file is read-only or that cannot be removed, which stay in the list.
static int delete_day_kind(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, int kind, bool ext)
{
    const int ci = index_of(dc);
    const int n = set_curr_date_seg_fdate(c, dc, date, kind);
    if (n < 0) {
        DCF_MSG("Could not find the file in table");
        return -1;
    }
    close_kind(dc, kx(kind));
    char name[k_name], tmp[k_name];
    if (list_name(dc, date, kind, nullptr, name) != 0)
        return -1;
    fmt(tmp, sizeof tmp, "%s%d_t.DBX", dc->path, (int)date);
    ff_file *f = ff_fopen(name, "r");
    if (!f) {
        DCF_MSG("delete_files_in_one_date_seg_fdate: could not open date file");
        return -1;
    }
    // Every id must name an object the roots can hold before any file is touched: a damaged or
    // crafted list never builds a deletion pattern.
    uint8_t b[k_rec];
    for (int i = 0; i < n; i++) {
        if (ff_fread(b, 1, k_rec, f) != (UW)k_rec) {
            DCF_MSG("delete_files_in_one_date_seg_fdate::Cannot seek file");
            ff_fclose(f);
            return -1;
        }
        const uint32_t id = rd_le32(b);
        if (ext && ((id & 0x7fffffffu) >> 29) != 3) {
            DCF_MSG("invalid index type!!!");
            ff_fclose(f);
            return -1;
        }
        if (ext && ((id & 3) == 3 || !c->root[id & 3])) {
            DCF_MSG("invalid root type!!!");
            ff_fclose(f);
            return -1;
        }
        if (!id_ok(c, ci, id)) {
            DCF_MSG("delete_files_in_one_date_seg_fdate: invalid id 0x%x in the list", (unsigned)id);
            ff_fclose(f);
            return -1;
        }
    }
    if (ff_fseek(f, 0, 0) != 0) {
        DCF_MSG("delete_files_in_one_date_seg_fdate::Cannot seek file");
        ff_fclose(f);
        return -1;
    }
    ff_remove(tmp);
    ff_file *t = nullptr;
    int kept = 0;
    static ff_find fd;
    for (int i = 0; i < n; i++) {
        if (ff_fread(b, 1, k_rec, f) != (UW)k_rec)
            break;
        const uint32_t id = rd_le32(b);
        int type = ci;
        int32_t idx = (int32_t)id;
        if (ext) {
            type = (int)(id & 3);
            idx = dcf_make_index((int)((id >> 19) & 0x3ff), (int)((id >> 2) & 0x1ffff));
        }
        dcfr *r = c->root[type];
        char pat[DCF_ROOT_PATH_LEN], dir[DCF_ROOT_PATH_LEN];
        if (!r || dcfu_get_search_pattern(r, idx, pat, dir) != 0)
            continue;
        // The object's files, listed before any is removed.
        char files[8][k_name];
        bool ro_first = false;
        int nf = 0;
        for (int s = ff_fsfirst(pat, 0x61, &fd); s == 0 && nf < 8; s = ff_fsnext(&fd)) {
            const char *fn = strchr(fd.short_name.s, '~') && fd.long_name.s[0] ? fd.long_name.s : fd.short_name.s;
            // The same number of another kind is another root's object, with a day of its own.
            const int cls = dcfu_get_ext_class(fn, 1);
            const int ft = cls ? dcfu_ftype2rtype(cls) : -1;
            if (type < 3 && ft >= 0 && ft < 3 && ft != type && c->root[ft] && dcfu_is_main_file(c->root[ft], fn))
                continue;
            if (nf == 0)
                ro_first = (fd.attr & FF_ATTR_RDONLY) != 0;
            if (fmt(files[nf], k_name, "%s%s", dir, fn) < k_name)
                nf++;
        }
        if (nf == 0)
            continue;   // nothing of it is left on the card: it leaves the list
        bool keep = ro_first;
        if (!keep) {
            // The object leaves the tables once, through its main file (else its first file).
            int main_file = 0;
            for (int k = 0; k < nf; k++) {
                const char *base_name = strrchr(files[k], '\\');
                if (dcfu_is_main_file(r, base_name ? base_name + 1 : files[k])) {
                    main_file = k;
                    break;
                }
            }
            ff_stat st;
            const uint64_t sz = ff_fstat(files[main_file], &st) == 0 ? st.size : 0;
            dcf_del_file_at_real_root(type, idx, files[main_file], sz);
            // The other context that lists the object: its own type's, or the combined one.
            const char *mb = strrchr(files[main_file], '\\');
            const int cls = dcfu_get_ext_class(mb ? mb + 1 : files[main_file], 0);
            const int own = ci < 3 ? ci : (ext ? type : (cls ? dcfu_ftype2rtype(cls) : -1));
            if (ci == DCF_RTYPE_ALL && own >= 0 && own < 3)
                forget_id(dcf_date_ctx_of(own), idx);
            else if (ci < 3 && c->root[DCF_RTYPE_ALL])
                forget_id(dcf_date_ctx_of(DCF_RTYPE_ALL), idx);
            else if (ci < 3 && flag(DCF_CFG_SHARE_LAST))
                forget_id(dcf_date_ctx_of(DCF_RTYPE_ALL), (int32_t)ext_of(idx, ci));
            for (int k = 0; k < nf; k++)
                if (ff_remove(files[k]) != 0)
                    keep = true;
            if (flag(DCF_CFG_RM_EMPTY_DIR) && dir_objects(r, dcf_index_dnum(idx)) == 0) {
                size_t dl = strlen(dir);
                if (dl > 3 && (dir[dl - 1] == '\\' || dir[dl - 1] == '/'))
                    dir[dl - 1] = 0;
                dcf_del_dir(type, dir);
            }
        }
        if (keep) {
            if (!t && !(t = ff_fopen(tmp, "a"))) {
                DCF_MSG(kept ? "delete_files_in_one_date_seg_fdate: could not open temp file(2)"
                             : "delete_files_in_one_date_seg_fdate: could not open temp file");
                continue;
            }
            if (ff_fwrite(b, 1, k_rec, t) == (UW)k_rec)
                kept++;
        }
    }
    ff_fclose(f);
    if (t)
        ff_fclose(t);
    ff_remove(name);
    dc->cache_kind = 0;
    if (kept == 0) {
        dc->pos[kx(kind)] = 0;
        ff_remove(tmp);
        if (kind == table_kind())
            table_remove(dc, date);
        return 0;
    }
    if (ff_move(tmp, name) != 0)
        return -1;
    dc->pos[kx(kind)] = 0;
    return 0;
}

static int delete_day(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, bool ext, const char *who)
{
    if (off(c) || !dc) {
        DCF_MSG("%s: Invalid context", who);
        return -1;
    }
    scardmgr_status st;
    if (card_state(c, &st) != 0 || st.write_protected) {
        DCF_MSG("The Card's Write protect is on");
        return -1;
    }
    if (find_date_seg(dc, date) < 0) {
        DCF_MSG("Could not find the file in table");
        return -1;
    }
    int rv = 0;
    if (kind_on(DCF_DATE_KIND_TM) && delete_day_kind(c, dc, date, DCF_DATE_KIND_TM, ext) != 0)
        rv = -1;
    if (rv == 0 && kind_on(DCF_DATE_KIND_ID) && delete_day_kind(c, dc, date, DCF_DATE_KIND_ID, ext) != 0)
        rv = -1;
    return rv;
}

int delete_files_in_one_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, int kind)
{
    (void)kind;
    return delete_day(c, dc, date, false, "delete_files_in_one_date_seg_fdate");
}

int delete_files_in_one_date_seg_fdate_ext(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, int kind)
{
    (void)kind;
    return delete_day(c, dc, date, true, "delete_files_in_one_date_seg_fdate_ext");
}

int dump_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    const int n = seg_len(c, dc, kind);
    if (n < 0 || ensure_open(dc, kind) != 0)
        return -1;
    const int32_t d = cur_date(dc);
    DCF_MSG("%s: %d-%d-%d", kind == DCF_DATE_KIND_ID ? "Date" : "Time", (int)(d >> 9) + 1980, (int)((d >> 5) & 0xf),
            (int)(d & 0x1f));
    const uint64_t keep = dc->pos[kx(kind)];
    for (int i = 0; i < n; i++) {
        dcf_date_rec r;
        if (read_rec(dc, (uint64_t)i, kind, &r) != 0)
            return -1;
        const uint32_t t = r.tkey >> 16;
        DCF_MSG("\tfid = %d", (int)r.id);
        DCF_MSG("\thour = %d", (int)(t >> 11));
        DCF_MSG("\tmins = %d", (int)((t >> 5) & 0x3f));
        DCF_MSG("\tsecd = %d", (int)((t & 0x1f) * 2));
        DCF_MSG("\tmtime = %d", (int)(r.tkey & 0xffff));
    }
    dc->pos[kx(kind)] = keep;
    // Record number, day and object id of the current record and of its neighbours.
    const int cur = (int)(keep / k_rec);
    struct {
        const char *text;
        int at;
    } const lines[] = {{"====> the curr file %d @[%d]->%d", cur},
                       {"<==== the first file %d @[%d]->%d", 0},
                       {"<==== the last file %d @[%d]->%d", n - 1},
                       {"<==== the next file %d @[%d]->%d", cur + 1 < n ? cur + 1 : n - 1},
                       {"<==== the prev file %d @[%d]->%d", cur > 0 ? cur - 1 : 0}};
    for (const auto &l : lines) {
        dcf_date_rec r{};
        if (n > 0 && read_rec(dc, (uint64_t)l.at, kind, &r) == 0)
            DCF_MSG(l.text, l.at, (int)d, (int)r.id);
    }
    return 0;
}

// ---- engine hooks -------------------------------------------------------------------------------

int dcf_date_keys(const char *path, int32_t *date, uint32_t *tkey)
{
    ff_stat st;
    if (!path || ff_fstat(path, &st) != 0)
        return -1;
    SYSTIM now{};
    get_tim(&now);
    const uint64_t ms = ((uint64_t)now.utime << 32) | now.ltime;
    *date = st.date;
    *tkey = (uint32_t)st.time << 16 | (uint32_t)(ms % 1000u);
    return 0;
}

static uint32_t ext_of(int32_t index, int type)
{
    return 0x60000000u | (uint32_t)(dcf_index_dnum(index) & 0x3ff) << 19 |
           (uint32_t)(dcf_index_fnum(index) & 0x1ffff) << 2 | (uint32_t)(type & 3);
}

int dcf_date_enter_closed(dcfr *r, dcfr *second, int32_t index, const char *path)
{
    if (!r || !dcf_date_sort_on() || !base())
        return 0;
    dcf_ctx *c = ctx_of(r);
    int32_t date;
    uint32_t tkey;
    if (off(c) || dcf_date_keys(path, &date, &tkey) != 0)
        return -1;
    int rv = 0;
    if (insert_to_date_seg_fdate(c, dcf_date_ctx_of(r->root_type), index, date, tkey) != 0) {
        DCF_MSG("Fail to insert_to_date_seg-1");
        rv = -1;
    }
    if (second) {
        if (insert_to_date_seg_fdate(c, dcf_date_ctx_of(second->root_type), index, date, tkey) != 0) {
            DCF_MSG("Fail to insert_to_date_seg-2");
            rv = -1;
        }
    } else if (flag(DCF_CFG_SHARE_LAST) && r->root_type < 3) {
        if (insert_to_date_seg_fdate(c, dcf_date_ctx_of(DCF_RTYPE_ALL), (int32_t)ext_of(index, r->root_type),
                                     date, tkey) != 0) {
            DCF_MSG("Fail to insert_to_date_seg-3");
            rv = -1;
        }
    }
    return rv;
}

int dcf_date_enter_scanned(dcfr *r, int32_t index, uint16_t fdate, uint16_t ftime)
{
    if (!r || !dcf_date_sort_on() || !base() || cfg()->sort_lists_frozen)
        return 0;
    dcf_ctx *c = ctx_of(r);
    if (off(c))
        return -1;
    // The search record carries the entry's date and time: no second look-up per object.
    SYSTIM now{};
    get_tim(&now);
    const int32_t date = fdate;
    const uint32_t tkey = (uint32_t)ftime << 16 | (uint32_t)((((uint64_t)now.utime << 32) | now.ltime) % 1000u);
    int rv = add_to_date_sort(c, dcf_date_ctx_of(r->root_type), index, date, tkey) < 0 ? -1 : 0;
    if (rv == 0 && r->root_type < 3) {
        dcfr *all = c->root[DCF_RTYPE_ALL];
        if (all)
            rv = add_to_date_sort(c, dcf_date_ctx_of(DCF_RTYPE_ALL), index, date, tkey) < 0 ? -1 : 0;
        else if (flag(DCF_CFG_SHARE_LAST))
            rv = add_to_date_sort(c, dcf_date_ctx_of(DCF_RTYPE_ALL), (int32_t)ext_of(index, r->root_type), date,
                                  tkey) < 0 ? -1 : 0;
    }
    return rv;
}

int dcf_date_forget(int type, int32_t index, const char *path)
{
    if (!dcf_date_sort_on() || !base() || type < 0 || type > 3)
        return 0;
    dcf_ctx *c = dcfu_get_active_ctx();
    if (off(c))
        return -1;
    int ft = type;
    if (type == DCF_RTYPE_ALL) {
        const int cls = dcfu_get_ext_class(path, 0);
        ft = cls ? dcfu_ftype2rtype(cls) : -1;
    }
    int rv = 0;
    if (ft >= 0 && ft < 3 && delete_from_date_seg(c, dcf_date_ctx_of(ft), path, index) != 0)
        rv = -1;
    if (c->root[DCF_RTYPE_ALL]) {
        if (delete_from_date_seg(c, dcf_date_ctx_of(DCF_RTYPE_ALL), path, index) != 0)
            rv = -1;
    } else if (flag(DCF_CFG_SHARE_LAST) && ft >= 0 && ft < 3) {
        if (delete_from_date_seg(c, dcf_date_ctx_of(DCF_RTYPE_ALL), path, (int32_t)ext_of(index, ft)) != 0)
            rv = -1;
    }
    return rv;
}

// An id taken out of whichever day's lists hold it, when its file (and so its day) is gone.
static int forget_id(dcf_date_ctx *dc, int32_t id)
{
    if (!dc || !dc->path[0])
        return -1;
    int rv = -1;
    const int order[2] = {DCF_DATE_KIND_TM, DCF_DATE_KIND_ID};   // the id list may drop the day
    for (int kind : order) {
        if (!kind_on(kind))
            continue;
        for (int s = 0; s < dc->seg_count; s++) {
            const int32_t date = dc->date_table[s];
            const int n = list_count(dc, date, kind);
            char name[k_name];
            ff_file *f = n > 0 && list_name(dc, date, kind, nullptr, name) == 0 ? ff_fopen(name, "r") : nullptr;
            if (!f)
                continue;
            bool hit = false;
            uint8_t b[16 * k_rec];
            for (int i = 0; i < n && !hit;) {
                const int m = std::min(16, n - i);
                if (ff_fread(b, k_rec, (UW)m, f) != (UW)m)
                    break;
                for (int k = 0; k < m && !hit; k++)
                    hit = (int32_t)rd_le32(b + k * k_rec) == id;
                i += m;
            }
            ff_fclose(f);
            if (hit) {
                if (search_delete_file_date_seg(dc, id, date, n, kind) == 0)
                    rv = 0;
                break;
            }
        }
    }
    return rv;
}

int dcf_date_forget_index(int type, int32_t index)
{
    if (!dcf_date_sort_on() || !base() || type < 0 || type > 2)
        return 0;
    dcf_ctx *c = dcfu_get_active_ctx();
    if (off(c))
        return -1;
    int rv = forget_id(dcf_date_ctx_of(type), index);
    if (c->root[DCF_RTYPE_ALL])
        forget_id(dcf_date_ctx_of(DCF_RTYPE_ALL), index);
    else if (flag(DCF_CFG_SHARE_LAST))
        forget_id(dcf_date_ctx_of(DCF_RTYPE_ALL), (int32_t)ext_of(index, type));
    return rv;
}

int dcf_date_enter_moved(int type, int32_t index, const char *path)
{
    if (!dcf_date_sort_on() || !base() || type < 0 || type > 2 || !path)
        return 0;
    dcf_ctx *c = dcfu_get_active_ctx();
    // The lists are the active drive's: an object moved to another drive is not listed here.
    if (off(c) || (path[0] & ~0x20) != (c->drive[0] & ~0x20) || !c->root[type])
        return 0;
    return dcf_date_enter_closed(c->root[type], c->root[DCF_RTYPE_ALL], index, path);
}

int dcf_date_rebuild(dcf_ctx *c)
{
    if (!dcf_date_sort_on() || !G_dcf || G_dcf->config.sort_lists_frozen)
        return 0;
    if (!c) {
        DCF_MSG("dcf_refresh_all_root: Cannot get_active_ctx");
        return -1;
    }
    if (off(c) || !base())
        return -1;
    if (dcf_sort_date_file(c) != 0) {
        log_printf_color(COLOR_RED, "Initialize sorting...Fail");
        return -1;
    }
    DCF_MSG("Initialize sorting...Done");
    G_dcf->config.sort_lists_frozen = g_frozen_cfg;
    return 0;
}

}  // extern "C"
