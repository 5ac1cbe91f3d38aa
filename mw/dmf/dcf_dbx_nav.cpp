// Date-sorted file lists: stepping through the days of a date context and through the records
// of a day pair "_id"/"_tm", with the record cache of the open day.

#include "dcf_dbx_int.h"
#include "dcf_engine_int.h"
#include "dmf/dcf_dbx.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"

using namespace dcf;
using namespace dcf_dbx;

extern "C" {

// ---- segments ----------------------------------------------------------------------------------

int find_date_seg(const dcf_date_ctx *dc, int32_t date)
{
    // A null context answers -1 here, so callers may look a date up before they test the context
    // themselves.
    if (!dc)
        return -1;
    // The scan stops at the table's capacity as well as at seg_count, so a count that is too large
    // cannot carry it past date_table.
    for (int i = 0; i < dc->seg_count && i < DCF_DATE_SEGS; i++)
        if (dc->date_table[i] == date)
            return i;
    return -1;
}

int get_famount_date_seg(dcf_date_ctx *dc, int32_t date, int kind)
{
    if (!dc || !kind_ok(kind))
        return -1;
    // The count comes from the size of the list file, so 0 means an empty list and -1 one that
    // cannot be read; callers have to tell the two apart.
    const int n = list_count(dc, date, kind);
    if (n < 0)
        DCF_MSG("get_famount_date_seg: Cannot access the file");
    return n;
}

static int enter_seg(dcf_ctx *c, dcf_date_ctx *dc, int seg, int32_t *date, int kind)
{
    // The date is set to -1 before the checks, so a refused step leaves no old day in the caller's
    // variable.
    if (date)
        *date = -1;
    // While the gathering bit is set, fp[0] belongs to the rebuild, so the step is refused before
    // close_both is reached.
    if (off(c) || !dc || !kind_ok(kind) || dc->seg_count <= 0 || (dc->rebuilt & k_gathering))
        return -1;
    // The open files and positions belong to the day being left, so they go before cur_seg
    // changes. From here the move stands, even when the count below comes back as -1.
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
    // dc is tested here because seg_count is read before enter_seg can check it. An empty table
    // passes -1 as the segment, which enter_seg refuses before storing it.
    return dc ? enter_seg(c, dc, dc->seg_count - 1, date, kind) : -1;
}

int get_next_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind)
{
    // Segment 0 is a placeholder: enter_seg refuses a null context or an empty table, and sets
    // *date to -1 on the way.
    if (!dc || dc->seg_count <= 0)
        return enter_seg(c, dc, 0, date, kind);
    // The step is circular: with 3 days and cur_seg 2, 2 + 1 reaches the count and the first day,
    // 0, is entered.
    return enter_seg(c, dc, dc->cur_seg + 1 >= dc->seg_count ? 0 : dc->cur_seg + 1, date, kind);
}

int get_prev_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind)
{
    if (!dc || dc->seg_count <= 0)
        return enter_seg(c, dc, 0, date, kind);
    // Going back from day 0 enters the last day, so with 3 days 0 leads to 2. A negative cur_seg
    // is treated the same way.
    return enter_seg(c, dc, dc->cur_seg <= 0 ? dc->seg_count - 1 : dc->cur_seg - 1, date, kind);
}

int get_curr_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind)
{
    if (date)
        *date = -1;
    // This one reports the current day without entering it: open files and positions stay as they
    // are.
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
    // The count is read before anything changes, so an unreadable list leaves the former day
    // current.
    const int n = get_famount_date_seg(dc, date, kind);
    if (n < 0)
        return -1;
    // Choosing the day that is already current moves this kind's position to its last record. With
    // 5 records that is (5 - 1) * 8 = byte 32; an empty list gets 0.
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
    // The day is packed as years since 1980 from bit 9, month from bit 5 and day below. 15 March
    // 2024 gives 44 << 9 | 3 << 5 | 15 = 22639, and packed dates compare in calendar order.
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
    // The result -2 stands for bad arguments or a list that does not exist, -1 for a list that
    // exists but does not open.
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
    // The raw records are read into the cache's own memory and decoded in place, front to back.
    // This needs dcf_date_rec to be no larger than k_rec, or slot i would overwrite raw records
    // not yet decoded.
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
    // A hit is judged by kind and record number, not by day, so a cache of another day must not
    // stay marked with this kind.
    if (dc->cache_kind == kind && n >= dc->cache_first && n < dc->cache_first + (uint64_t)dc->cache_count) {
        *out = dc->cache[n - dc->cache_first];
        return 0;
    }
    ff_file *f = dc->fp[kx(kind)];
    // Blocks start at multiples of the cache size. If the cache held 64 records, record 130 would
    // lie in block 2, read from byte 2 * 64 * 8 = 1024.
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
    // cache_first is n rounded down to a block, so the subtraction cannot wrap. A record at or
    // past the number read does not exist, and the caller gets a zeroed record with -1.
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
    // The position moves only after the record was read and its id accepted, so a failed step
    // leaves the caller where it was.
    if (ensure_open(dc, kind) != 0 || read_rec(dc, n, kind, &r) != 0)
        return -1;
    if (!id_ok(c, index_of(dc), r.id)) {
        DCF_MSG("date list: invalid id 0x%x refused", (unsigned)r.id);
        return -1;
    }
    // Positions are kept as byte offsets: record 3 is stored as 24, and readers divide by k_rec to
    // get the number back.
    dc->pos[kx(kind)] = n * k_rec;
    return (int32_t)r.id;
}

}  // extern "C"

namespace dcf_dbx {

int seg_len(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    // The record steps below start with this check. It gives -1 without a current day or while a
    // rebuild is gathering, and 0 for an empty list.
    if (off(c) || !dc || !kind_ok(kind) || cur_date(dc) < 0 || (dc->rebuilt & k_gathering))
        return -1;
    return list_count(dc, cur_date(dc), kind);
}

}  // namespace dcf_dbx

extern "C" {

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
    // The list may have become shorter than the stored position. Position 40 is record 5; with 4
    // records left it is pulled back to record 3.
    uint64_t at = dc->pos[kx(kind)] / k_rec;
    if (at >= (uint64_t)n)
        at = (uint64_t)(n - 1);
    return take_at(c, dc, at, kind);
}

int32_t get_next_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    const int n = seg_len(c, dc, kind);
    // An empty day is no error here: with n at 0 the step goes on to the next day.
    if (n < 0)
        return -1;
    const uint64_t at = dc->pos[kx(kind)] / k_rec + 1;
    if (at < (uint64_t)n)
        return take_at(c, dc, at, kind);
    // Past the day's last record: the first record of the next day, round to the first day.
    int32_t date;
    // Just one day is tried. If it is empty the call fails, though that day is now current; with a
    // single day in the table the step wraps to its own first record.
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
    // A position equal to n, one past the end, still steps back to record n - 1. Position 0, or
    // one further out, leads to the last record of the day before.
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
    // The file's own date on the card selects the day. If that day was already current, this call
    // has put the position on its last record, so the id search below starts there.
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
        // The search relies on the id list being ascending: one comparison fixes the direction,
        // and passing the wanted id ends it. Looking for 6 in 3, 5, 9 from the front stops at 9.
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
    // The time list is not ordered by id, so it is read from the start until the id turns up.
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
        // The search leaves the stored position alone, so asking for a record number does not
        // change the current record.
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
    // The answer comes from the stored position and the count; no record is read.
    return dc->pos[kx(kind)] / k_rec == (uint64_t)(n - 1) ? 1 : 0;
}

int is_first_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    const int n = seg_len(c, dc, kind);
    if (n <= 0)
        return -1;
    return dc->pos[kx(kind)] == 0 ? 1 : 0;
}

}  // extern "C"
