// Date-sorted file lists: insertion of a closed object into its day, the scratch file of a bulk
// rebuild, and the external sort that turns it into the day lists (sorted runs in memory, then
// a merge of the runs on the card).

#include <string.h>

#include <algorithm>

#include "core/byteorder.h"
#include "core/heap.h"
#include "dcf_dbx_int.h"
#include "dcf_engine_int.h"
#include "dmf/dcf_dbx.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/scardmgr.h"

using namespace dcf;
using namespace dcf_dbx;

namespace dcf_dbx {

// ---- sorting ------------------------------------------------------------------------------------

// Ids compare as signed values, time keys unsigned. The sort keeps the arrival order of equal
// keys, so that records entered within the same millisecond stay in the order they came.
struct by_kind {
    // Any value other than DCF_DATE_KIND_ID selects the time key.
    int kind;
    bool operator()(const dcf_date_rec &a, const dcf_date_rec &b) const
    {
        // The cast matters for high values: id 0xffffffff compares as -1 and sorts before 0, while
        // a time key of 0xffffffff sorts last.
        return kind == DCF_DATE_KIND_ID ? (int32_t)a.id < (int32_t)b.id : a.tkey < b.tkey;
    }
};

// Merges the sorted ranges [0, mid) and [mid, n) without a second buffer. It cuts both ranges
// around one pivot, rotates the two inner pieces past each other and recurses on the two halves.
// Both ranges must already be sorted by the same less.
void merge_in_place(dcf_date_rec *a, int mid, int n, by_kind less)
{
    // An empty side means the other one is already the result.
    if (mid == 0 || mid == n)
        return;
    // Two single records must be settled here. In reversed order the general step below would
    // compute an empty first half and call itself again with the same arguments.
    if (n == 2) {
        if (less(a[1], a[0]))
            std::swap(a[0], a[1]);
        return;
    }
    int cut1, cut2;
    // The pivot is the middle of the longer side, which keeps the recursion shallow. The choice of
    // bound keeps equal keys in order: lower_bound leaves right-hand equals behind a left pivot,
    // and upper_bound leaves left-hand equals ahead of a right pivot.
    if (mid > n - mid) {
        cut1 = mid / 2;
        cut2 = (int)(std::lower_bound(a + mid, a + n, a[cut1], less) - a);
    } else {
        cut2 = mid + (n - mid) / 2;
        cut1 = (int)(std::upper_bound(a, a + mid, a[cut2], less) - a);
    }
    // Keys 1 4 7 | 2 3 9 (mid 3, n 6) give cut2 = 4 with pivot 3, and cut1 = 1. The rotation turns
    // 4 7 2 into 2 4 7, nm becomes 2, and what remains is merging 1 | 2 and 4 7 | 3 9.
    std::rotate(a + cut1, a + mid, a + cut2);
    const int nm = cut1 + (cut2 - mid);
    merge_in_place(a, cut1, nm, less);
    merge_in_place(a + nm, cut2 - nm, n - nm, less);
}

// Stable sort in place: insertion sort below 16 records, otherwise two recursively sorted halves
// joined by merge_in_place. It needs no heap, only stack for the recursion.
void stable_sort_recs(dcf_date_rec *a, int n, int kind)
{
    const by_kind less{kind};
    if (n < 16) {
        for (int i = 1; i < n; i++) {
            dcf_date_rec v = a[i];
            int j = i;
            // The strict comparison stops at an equal key, so a later record stays behind an
            // earlier one.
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
        // 35 records, for example, go out in groups of 16, 16 and 3. With n = 0 nothing is written
        // and the result is success.
        const int m = std::min(16, n - i);
        for (int k = 0; k < m; k++)
            enc(b + k * k_rec, recs[i + k]);
        if (ff_fwrite(b, 1, (UW)(m * k_rec), f) != (UW)(m * k_rec))
            return -1;
        i += m;
    }
    return 0;
}

// Merge state of one sorted run: its smallest record not yet written out, and where to read the
// one after it.
struct run_head {
    dcf_date_rec head;
    uint64_t next;   // file position of the run's next record
};
static_assert(sizeof(run_head) == 16, "run table entry is 16 bytes");

// Returns the index of the run whose head sorts first, or -1 when no head is usable. Only a
// strictly smaller key replaces the best, so on a tie the lower run wins. Runs are numbered in
// arrival order, which makes the merge as stable as the in-memory sort.
int get_min_date_list(const run_head *runs, int count, int kind, bool ext)
{
    int best = -1;
    for (int i = 0; i < count; i++) {
        const dcf_date_rec &h = runs[i].head;
        if (kind == DCF_DATE_KIND_ID) {
            const int32_t id = (int32_t)h.id;
            // An exhausted head has id 0xffffffff, which is -1 here and is passed over. Ids at or
            // above the bound are passed over as well, so ext must match the id range of the
            // context.
            if (id < 0 || (uint32_t)id >= (ext ? k_ext_bound : k_plain_bound))
                continue;
            if (best < 0 || id < (int32_t)runs[best].head.id)
                best = i;
        } else {
            // Keys from k_time_bound upwards count as exhausted, so a key that is to be merged
            // must lie below it.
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
        // The position is derived from *next in each round, so a later call can resume in the
        // middle of a group of 16, wherever the previous one stopped.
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
            // Tested before *next advances, so the record that finds no room is read again by the
            // following call. The test also comes before the date check: a return of 1 means that
            // records remain, not that any of them belongs to this day.
            if (*got == cap)
                return 1;
            (*next)++;
            // Scratch records hold date, id and time key as three little-endian words, in the
            // order add_to_date_sort writes them.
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

// Creates or extends a list file according to mode and returns 0 only if both the writing and the
// closing succeeded.
int write_list(const char *name, const char *mode, const dcf_date_rec *recs, int n)
{
    ff_file *f = ff_fopen(name, mode);
    if (!f) {
        DCF_MSG("sort_in_file: Could not open file(%d)..%d", n, ff_get_errnum());
        return -1;
    }
    const int rv = write_recs(f, recs, n);
    // ff_fclose stands first in the condition so that the file is closed even when write_recs
    // failed.
    if (ff_fclose(f) != 0 || rv != 0)
        return -1;
    return 0;
}

// The next record of a run becomes its head; at the run's end the head is marked exhausted.
int read_run_head(const dcf_date_ctx *dc, int32_t date, int kind, int run, run_head *h)
{
    // Set before anything is read, so a run with no further record keeps this mark. Both fields
    // carry it because get_min_date_list looks at just one of them, depending on the kind.
    h->head = dcf_date_rec{0xffffffffu, 0xffffffffu};
    char name[k_name], suffix[8];
    fmt(suffix, sizeof suffix, "_%04d", run);
    if (list_name(dc, date, kind, suffix, name) != 0)
        return -1;
    // The run is opened and closed for every record. A merge therefore holds one run file open at
    // a time, however many runs there are, and h->next carries the position between calls.
    ff_file *f = ff_fopen(name, "r");
    if (!f) {
        DCF_MSG("%d sort_in_file: Could not open file..err(%d)", __LINE__, ff_get_errnum());
        return -1;
    }
    uint8_t b[k_rec];
    int rv = -1;
    if (ff_fseek(f, (int64_t)h->next, 0) == 0) {
        rv = 0;
        // A short read is not reported as an error; the run simply counts as finished. If records
        // are missing because of it, sort_in_file notices when no head is left before its full
        // count is written.
        if (ff_fread(b, 1, k_rec, f) == (UW)k_rec) {
            h->head = dec(b);
            h->next += k_rec;
        }
    }
    ff_fclose(f);
    return rv;
}

// Builds the list of one day and one kind from the first total records of the scratch file. If the
// day fits into buf it is sorted and written directly; otherwise sorted runs of up to cap records
// go to numbered files and are merged. Pending buffered records must have been written to the
// scratch file before the call.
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
    // The whole day fitted into the buffer. A day without any accepted record still gets an empty
    // list file.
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
        // The last fill can come back empty when the rest of the scratch file belongs to other
        // days; no run is written for it.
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
            // The first record is still in memory and becomes the head, so reading from the run
            // file starts at its second record.
            runs[nruns].head = buf[0];
            runs[nruns].next = k_rec;
            all += (uint64_t)got;
            nruns++;
        }
        // more belongs to the fill whose run was just written, so it may end the loop only after
        // that run is on the card.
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
        // The loop is bounded by the number of records put into the runs, not by the runs becoming
        // empty. A run that ends early thus leads to an error instead of a silently shorter list.
        for (uint64_t done = 0; rv == 0 && done < all; done++) {
            const int m = get_min_date_list(runs, nruns, kind, ext);
            if (m < 0) {
                DCF_MSG("sort_in_file: get_min_date_list returns fail");
                rv = -1;
                break;
            }
            uint8_t b[k_rec];
            enc(b, runs[m].head);
            // The head is written before read_run_head replaces it, and only the run that supplied
            // the record is advanced.
            if (ff_fwrite(b, 1, k_rec, out) != (UW)k_rec ||
                read_run_head(dc, date, kind, m, &runs[m]) != 0)
                rv = -1;
        }
        if (out && ff_fclose(out) != 0)
            rv = -1;
        // The run files are cleared only after the merged list has been written and closed
        // successfully. For date 20240105 and the id kind the pattern is 20240105_id_*.DBX.
        if (rv == 0) {
            char pat[k_name];
            fmt(pat, sizeof pat, "%d%s_*.DBX", (int)date, kind == DCF_DATE_KIND_ID ? "_id" : "_tm");
            ff_cleandir(dc->path, pat, k_clean_mode, nullptr);
        }
    }
    // Failures after the allocation set rv and fall through to here, so the run table is released
    // on each of those paths. The release takes raw, not the aligned pointer.
    if (rel_mpl_align_buf(raw, MPL_ID_NCACHED) != 0) {
        DCF_MSG("%d sort_in_file: mw_mpl_rel fail", __LINE__);
        rv = -1;
    }
    return rv;
}

// Copies every record of a list except number skip into the file out.
int copy_except(dcf_date_ctx *dc, ff_file *in, ff_file *out, int count, int skip)
{
    // With count 40 and skip 20 the reads are 16, 16 and 8 records, and 39 are written. A skip
    // outside 0 to count - 1 copies everything.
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

}  // namespace dcf_dbx

extern "C" {

// ---- building -----------------------------------------------------------------------------------

// Inserts a record into the current day's list of a kind, keeping it sorted.
static int insert_file_to_exist_date_seg(dcf_date_ctx *dc, int32_t id, uint32_t tkey, int kind)
{
    close_both(dc);
    char name[k_name];
    if (list_name(dc, cur_date(dc), kind, nullptr, name) != 0)
        return -1;
    // The list must already exist for this mode; the first record of a new day goes through
    // add_to_date_sort_cache instead.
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
    // The division counts whole records only, so an incomplete one at the end of the file is not
    // seen.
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
    // The search starts at the position kept from earlier use and walks towards the new key, so a
    // record that belongs near the last insertion needs few reads. A position past the end or
    // unreadable falls back to record 0.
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
            // Walking back, the place is just after the first record that is not greater. In ids 2
            // 5 9 with p = 2, a new 6 stops at 5 and gets q = 2.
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
            // Walking forward, the place is in front of the first record that is not smaller; if
            // there is none, the new record goes to the end.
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
        // The result 1 tells insert_to_date_seg_fdate to leave the time list alone too.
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
    // The moves overwrite whatever the cache block held, which is why cache_kind is cleared first.
    uint8_t *blk = reinterpret_cast<uint8_t *>(dc->cache);
    int rv = 0;
    // Going from the end keeps unread records from being overwritten. With q = 3, n = 10 and a
    // block of 4, records 6 to 9 move first, then 3 to 5. When q equals n nothing moves and the
    // record is appended.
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
    // The position moves to the new record only when every write and the close succeeded.
    if (rv == 0)
        dc->pos[kx(kind)] = (uint64_t)q * k_rec;
    return rv;
}

// Creates a day's list of one kind with a single record in it, replacing a file of the same name.
// If writing or closing fails, the file is removed again.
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

// Opens a new day: creates its list for each enabled kind, then enters the date in the table. The
// table must have a free segment, which is checked before any file is created.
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
            // The time list failed after the id list had been created, so the id list is removed
            // too and the day is left without a list that the table does not know.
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

// Adds one record to the finished lists, creating the day if it is unknown. It is refused while a
// bulk rebuild is gathering, since fp[0] is the scratch file then. A duplicate id returns 0, just
// like an insertion.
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
    // The saved positions refer to the files of the previous day and must be reset before another
    // day is searched.
    if (i != dc->cur_seg) {
        close_both(dc);
        reset_positions(dc);
        dc->cur_seg = i;
    }
    // The id list has to come first because duplicates are recognised there. With the id kind
    // switched off, a repeated id is entered in the time list again.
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

// Appends the buffered records to the scratch file. On failure abuf_words is unchanged, so the
// records still count as pending.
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

// Having nothing to flush, including a null context or no rebuild in progress, counts as success.
int flush_date_sort(dcf_date_ctx *dc)
{
    if (!dc || !dc->fp[0] || !(dc->rebuilt & k_gathering))
        return 0;
    return write_abuf(dc);
}

// Counts the records on the card only; callers add those still in abuf. A missing file or a failed
// status query gives 0.
static int scratch_written(dcf_date_ctx *dc)
{
    ff_stat st;
    if (!dc->fp[0] || ff_fstat_by_handle(dc->fp[0], &st) != 0)
        return 0;
    return (int)(st.size / k_srec);
}

// Gathers one record for a bulk rebuild and returns the number gathered so far, or -1. The first
// call starts the rebuild by creating the scratch file; dcf_sort_date_file later turns the
// gathered records into lists.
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
    // A full table rejects new dates only; records of a date already in it are still accepted.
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
        // Set only once the scratch file is open, so a failed start can be tried again by the next
        // call.
        dc->rebuilt = (uint8_t)(dc->rebuilt | k_gathering);
        dc->abuf_words = 0;
    }
    table_insert(dc, date);
    uint8_t *p = dc->abuf + dc->abuf_words * 4;
    wr_le32(p, (uint32_t)date);
    wr_le32(p + 4, (uint32_t)id);
    wr_le32(p + 8, tkey);
    dc->abuf_words += 3;
    // Flushing as soon as fewer than three words are free guarantees room for the record of the
    // next call.
    if (DCF_DATE_ABUF_WORDS - dc->abuf_words < 3 && write_abuf(dc) != 0)
        return -1;
    return scratch_written(dc) + (int)(dc->abuf_words / 3);
}

// Takes back the most recently gathered record of an id, looking in the buffer first and then in
// the scratch file. It returns the number of records left, or -1 if the id is not found. The date
// stays in the table even if this was its last record, and the sort then writes an empty list for
// it.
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
            // Closes the gap. With five buffered records and i = 2, the two behind it, 24 bytes,
            // move down by one record.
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
        // Searching from the end finds the newest record of the id, in line with the buffer search
        // above.
        for (int i = n - 1; i >= 0 && hit < 0; i--)
            if ((int32_t)rd_le32(all + i * k_srec + 4) == id)
                hit = i;
        char tmp[k_name], name[k_name];
        scratch_name(dc, "rtmp.DEL", tmp);
        scratch_name(dc, "rtmp.DBX", name);
        // Without a hit no file is created, the scratch file stays as it is and the result remains
        // -1.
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
            // Opened with "r+" because "w+" would empty the file that has just been put in place.
            dc->fp[0] = ff_fopen(name, "r+");
            if (!dc->fp[0] || ff_fseek(dc->fp[0], 0, 2) != 0) {
                DCF_MSG("del_from_date_sort: could not open new file");
                // With no usable scratch file the rebuild ends here; the next add_to_date_sort
                // starts a new one with an empty file and buffer.
                dc->rebuilt = (uint8_t)(dc->rebuilt & ~k_gathering);
            } else {
                rv = scratch_written(dc) + (int)(dc->abuf_words / 3);
            }
        }
    }
    rel_mpl_align_buf(raw, MPL_ID_NCACHED);
    return rv;
}

// Finishes the bulk rebuild of every context that is gathering, sharing one sort buffer among
// them. The first failure stops the work, and later contexts keep their gathered records.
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
    // The buffer holds one cluster of list records: 512-byte sectors with 64 per cluster and
    // 8-byte records would give 4096.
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
        // The buffered records must reach the file before total is taken, or the sort would miss
        // them.
        if (write_abuf(dc) != 0) {
            rv = -1;
            break;
        }
        const uint64_t total = (uint64_t)scratch_written(dc);
        // Each day and each enabled kind reads the scratch file from its start, so the work grows
        // with the number of days times the number of records.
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

}  // extern "C"
