// Date-sorted file lists on the card: the list directory of each date context, its record format
// and names, the day table rebuilt from the list names, the set-up of a card's lists, and the
// engine's hooks that enter, forget and move objects. Stepping through days and records is in
// dcf_dbx_nav.cpp, insertion and the bulk rebuild with its external sort in dcf_dbx_build.cpp,
// removal in dcf_dbx_remove.cpp.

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

// A bit in the context's rebuilt field, which k_gathering shares. close_both clears only the
// latter, so the mark set by init_date_sort_file survives a close.
constexpr uint8_t k_rebuilt = 1;

// The configured `sort_lists_frozen`, given back once a rebuild that had to clear it is done.
uint8_t g_frozen_cfg;

// A record is the id followed by the time key, each 32 bits little-endian whatever the processor.
// An id of 0x00640001 is stored as 01 00 64 00.
void enc(uint8_t *p, const dcf_date_rec &r)
{
    wr_le32(p, r.id);
    wr_le32(p + 4, r.tkey);
}

dcf_date_rec dec(const uint8_t *p) { return dcf_date_rec{rd_le32(p), rd_le32(p + 4)}; }

// ---- small helpers -------------------------------------------------------------------------------

bool kind_ok(int kind) { return kind == DCF_DATE_KIND_ID || kind == DCF_DATE_KIND_TM; }

// Kinds count from 1 and the per-kind arrays from 0, so fp and pos must be indexed through this.
int kx(int kind) { return kind - 1; }

// A null context counts as switched off, so a caller that returns on off(c) may use c afterwards
// without another test.
bool off(const dcf_ctx *c) { return !c || (c->flags & DCF_DATE_OFF_MASK) != 0; }

// Which list kinds are kept, and which one names the days of the table.
bool kind_on(int kind) { return flag(kind == DCF_DATE_KIND_ID ? DCF_CFG_DATE_SORT : DCF_CFG_TIME_SORT); }

// Just one kind names the days, so a day with both lists enters the table once. The id lists have
// priority when both kinds are kept.
int table_kind() { return flag(DCF_CFG_DATE_SORT) ? DCF_DATE_KIND_ID : DCF_DATE_KIND_TM; }

dcf_date_ctx *base() { return G_dcf ? static_cast<dcf_date_ctx *>(G_dcf->date_info) : nullptr; }

// Found by address: a context outside the array, or one asked about before the array exists, gives
// -1.
int index_of(const dcf_date_ctx *dc)
{
    const dcf_date_ctx *b = base();
    return (b && dc >= b && dc < b + DCF_DATE_CTXS) ? (int)(dc - b) : -1;
}

// Checks a FAT date, with the day in the low 5 bits and the month in the next 4. 0x5821 gives
// month 1 and day 1 and passes; 0x5820 has day 0 and fails. The length of the month is not
// checked.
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
    // With date 22561 the id list is "22561_id.DBX" in the context's directory. A name that would
    // be cut short is an error, as it could point to a different file.
    const int n = fmt(out, k_name, "%s%d%s%s.DBX", dc->path, (int)date, kind == DCF_DATE_KIND_ID ? "_id" : "_tm",
                      suffix ? suffix : "");
    return (n > 0 && n < k_name) ? 0 : -1;
}

int scratch_name(const dcf_date_ctx *dc, const char *name, char *out)
{
    const int n = fmt(out, k_name, "%s%s", dc->path, name);
    return (n > 0 && n < k_name) ? 0 : -1;
}

// Does nothing to a file that is not open, so it may be called at any time. Cached records came
// from the closed file, so the cache is marked empty by kind 0 if it held this kind.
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

// Gives -1 for an empty table, which is how callers learn that there is no current day.
int32_t cur_date(const dcf_date_ctx *dc)
{
    if (dc->cur_seg < 0 || dc->cur_seg >= dc->seg_count || dc->cur_seg >= DCF_DATE_SEGS)
        return -1;
    return dc->date_table[dc->cur_seg];
}

// Records in a day's list of a kind, from its size; -1 when it cannot be read.
int list_count(const dcf_date_ctx *dc, int32_t date, int kind)
{
    // The size is divided by the record size, so an incomplete record at the end is not counted.
    // An empty list gives 0, which differs from the -1 of a missing one.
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
    // A date already present leaves the table unchanged, so the call may be repeated for the same
    // day.
    if (i < dc->seg_count && dc->date_table[i] == date)
        return i;
    if (dc->seg_count >= DCF_DATE_SEGS)
        return -1;
    for (int k = dc->seg_count; k > i; k--)
        dc->date_table[k] = dc->date_table[k - 1];
    dc->date_table[i] = date;
    dc->seg_count++;
    // Keeps the current day the same after the shift. With {10, 30} and cur_seg 1, inserting 20 at
    // position 1 moves 30 to 2 and cur_seg follows. The first date of an empty table leaves
    // cur_seg at 0.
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
    // Unused entries are kept at -1; the test on the current position below depends on it.
    for (int k = dc->seg_count; k < DCF_DATE_SEGS; k++)
        dc->date_table[k] = -1;
    // Removing 10 from {10, 20, 30} with cur_seg 2 moves it to 1, still on 30. Removing 30 leaves
    // -1 under it, so it steps back to 20. If the current day is removed from the middle, the
    // position stays and now means the next later day.
    if (dc->cur_seg > i || (dc->cur_seg >= 0 && dc->date_table[dc->cur_seg] == -1))
        dc->cur_seg--;
    if (dc->cur_seg < 0)
        dc->cur_seg = 0;
}

// The list of the kind of the current day, opened for reading when it is not; the position
// the caller had stays.
int ensure_open(dcf_date_ctx *dc, int kind)
{
    // While records are being gathered the lists can't be read, and opening one is refused.
    if (dc->rebuilt & k_gathering)
        return -1;
    if (dc->fp[kx(kind)])
        return 0;
    // Saved before the open because that may change the position, and put back only when the open
    // succeeded.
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
    // In the shared last context ids are packed by ext_of: bit 31 clear, bits 30 and 29 set, then
    // directory, file number and type. An id without that pattern can't have come from there and
    // is refused.
    if (ci == DCF_RTYPE_ALL && flag(DCF_CFG_SHARE_LAST)) {
        if (((id & 0x7fffffffu) >> 29) != 3 || (id & 0x80000000u))
            return false;
        // Two bits can hold 0 to 3, but only types 0 to 2 have objects of their own, so 3 finds no
        // root and fails below.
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
    // File number 0 names an object only when the configuration allows it.
    return f > 0 || flag(DCF_CFG_FNUM0);
}

int card_state(const dcf_ctx *c, scardmgr_status *st)
{
    // Card slots are numbered from the drive letter, with "A" as slot 0.
    return scardmgr_get_status(c->drive[0] - 'A', st);
}

}  // namespace dcf_dbx

extern "C" {

dcf_date_ctx *dcf_date_ctx_of(int ci)
{
    dcf_date_ctx *b = base();
    return (b && ci >= 0 && ci < DCF_DATE_CTXS) ? b + ci : nullptr;
}

int dcf_date_sort_on(void) { return (cfg()->config_flags & (DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT)) ? 1 : 0; }

int dcf_make_fat_date(int year, int month, int day)
{
    // Adding 68 and keeping 7 bits equals subtracting 1980, as the two differ by 2048, a multiple
    // of 128. For 1 January 2024: 2092 mod 128 = 44, and 44 * 512 + 32 + 1 = 22561.
    return (int)((((uint32_t)(year + 68) * 512u) & 0xffffu) | ((uint32_t)(month & 0xf) * 32u) |
                 (uint32_t)(day & 0x1f));
}

// ---- set-up -------------------------------------------------------------------------------------

int check_date_sort_dir_path(const char *path)
{
    const int e = dcfu_dir_exist(path);
    if (e == 1)
        return 0;
    // A negative answer means a plain file has the directory's name. It is left alone, and the
    // lists can't be set up there.
    if (e < 0) {
        DCF_MSG("check_date_sort_dir_path: A File with the cache directory name exists!!");
        return -1;
    }
    char d[24];
    strncpy(d, path, sizeof d - 1);
    d[sizeof d - 1] = 0;
    size_t n = strlen(d);
    // The directory is created and marked without its closing separator. A root such as "A:\" has
    // three characters and keeps it.
    if (n > 3 && (d[n - 1] == '\\' || d[n - 1] == '/'))
        d[n - 1] = 0;
    if (dcfu_mkdir_recursive(d) != 0)
        return -1;
    // The lists are the camera's own bookkeeping: kept out of a PC's directory listings.
    ff_chmod_dir(d, FF_ATTR_HIDDEN);
    return 0;
}

// Rebuilds the day table from file names alone, without opening a list. Returns -1 also when no
// day is found, which makes init_date_sort_file choose a rebuild.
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
    // Lists of the kind that doesn't name the days are passed over, in lower or upper case
    // spelling.
    const char *skip = table_kind() == DCF_DATE_KIND_ID ? "_tm" : "_id";
    for (; r == 0; r = ff_fsnext(&f)) {
        const char *n = f.long_name.s[0] ? f.long_name.s : f.short_name.s;
        if (strstr(n, skip) || strstr(n, skip[1] == 't' ? "_TM" : "_ID"))
            continue;
        int32_t key = 0;
        int i = 0;
        // Six digits at most are read, enough for the largest FAT date, 65535; valid_date then
        // refuses larger values.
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
    // table_insert moves cur_seg along when an earlier day goes in front: entering 30 and then 10
    // leaves it at 1. Set back to 0, it starts at the earliest day whatever order the directory
    // had.
    dc->cur_seg = 0;
    return dc->seg_count > 0 ? 0 : -1;
}

int reset_date_sort_ctx(dcf_ctx *c, dcf_date_ctx *dc)
{
    if (!dc)
        return -1;
    // The files are closed before they are deleted below, and the table is emptied so that no day
    // refers to a list that is gone.
    close_both(dc);
    reset_positions(dc);
    dc->seg_count = 0;
    dc->cur_seg = 0;
    for (int32_t &d : dc->date_table)
        d = -1;
    // Also lifts the switched-off state of the drive; the context may be null when only the lists
    // are to be reset.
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
    // The fields are cleared even when the release failed, so the same buffer can't be given back
    // twice.
    dc->abuf = nullptr;
    dc->abuf_raw = nullptr;
    dc->abuf_words = 0;
    return rv;
}

// Prepares the four list contexts for the card in the drive and decides for each whether its lists
// can be kept or must be rebuilt. It doesn't sort: it only marks contexts, and dcf_date_rebuild
// does the work later.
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
    // All contexts are emptied before the card is examined, so a missing or protected card doesn't
    // leave days of the previous one in the tables. The work buffers are kept for the new card.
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
    // The lists have to be written, so a protected card switches them off. The reason has its own
    // bit, apart from the one for a missing or unusable card.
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
    // Saved before the setting may be cleared at the end, for dcf_date_rebuild to put back.
    g_frozen_cfg = cfg()->sort_lists_frozen;
    int rebuilt = 0;
    bool base_rebuilt = true;
    for (int i = 0; i < DCF_DATE_CTXS; i++) {
        dcf_date_ctx *dc = &b[i];
        // Context 0 on drive A gets "A:\MISC\D-0\". The closing separator matters, as list names
        // are appended directly.
        fmt(dc->path, sizeof dc->path, "%c:\\MISC\\D-%d\\", c->drive[0], i);
        const int e = dcfu_dir_exist(dc->path);
        bool again = false;
        if (e < 0) {
            DCF_MSG("init_date_sort_file: A File with the directory name exists!!");
            return -1;
        } else if (e == 0) {
            again = true;
        } else if (!cfg()->sort_lists_frozen) {
            // Lists that are not frozen are thrown away at each set-up and made anew from the
            // scan.
            ff_cleandir(dc->path, "*.DBX", k_clean_mode, nullptr);
            again = true;
        } else {
            // Frozen lists are kept if at least one day can be read from their names and, for
            // types 0 to 2, the root directory they describe still exists.
            again = refresh_date_sort_table(dc) != 0;
            if (!again && i < 3) {
                dcfr *r = c->root[i];
                again = !r || dcfu_dir_exist(r->root_path) != 1;
            }
            // The shared last context lists the objects of the other three. When all three are
            // rebuilt, its own records would be stale, so it is rebuilt with them. This relies on
            // context 3 being handled last.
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
        // Allocated on the first set-up and used again on later ones, until release_date_sort_ctx
        // gives it back.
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
    // With every context due for a rebuild the freeze is lifted, since dcf_date_enter_scanned and
    // dcf_date_rebuild do nothing while it is set.
    if (rebuilt == DCF_DATE_CTXS)
        G_dcf->config.sort_lists_frozen = 0;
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
    // The key has the file's FAT time in its upper half and the clock modulo 1000 in the lower. At
    // 12:00:00 (0x6000) with remainder 250 it is 0x600000FA. The lower half depends on the moment
    // of the call, so a key can't be computed again later to find its record.
    const uint64_t ms = ((uint64_t)now.utime << 32) | now.ltime;
    *date = st.date;
    *tkey = (uint32_t)st.time << 16 | (uint32_t)(ms % 1000u);
    return 0;
}

}  // extern "C"

namespace dcf_dbx {

uint32_t ext_of(int32_t index, int type)
{
    // Directory 100, file 1, type 0 becomes 0x60000000 + 0x3200000 + 4 = 0x63200004. The type bits
    // are needed because objects of different types may have the same index; id_ok unpacks the
    // same layout.
    return 0x60000000u | (uint32_t)(dcf_index_dnum(index) & 0x3ff) << 19 |
           (uint32_t)(dcf_index_fnum(index) & 0x1ffff) << 2 | (uint32_t)(type & 3);
}

}  // namespace dcf_dbx

extern "C" {

// Enters a finished file into the list of its own type and into the one for all types. Returns 0
// when lists are not in use and -1 when they are switched off or an entry failed.
int dcf_date_enter_closed(dcfr *r, dcfr *second, int32_t index, const char *path)
{
    if (!r || !dcf_date_sort_on() || !base())
        return 0;
    dcf_ctx *c = ctx_of(r);
    int32_t date;
    uint32_t tkey;
    if (off(c) || dcf_date_keys(path, &date, &tkey) != 0)
        return -1;
    // A failure in one context doesn't keep the object out of the other.
    int rv = 0;
    if (insert_to_date_seg_fdate(c, dcf_date_ctx_of(r->root_type), index, date, tkey) != 0) {
        DCF_MSG("Fail to insert_to_date_seg-1");
        rv = -1;
    }
    // With a second root the plain index is entered in its context. Without one, the shared last
    // context gets the packed id, if configured.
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
    // Scanned objects are entered only while the lists are being rebuilt. Frozen lists already
    // have them, and a second entry would duplicate the record.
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
    // The context for all types is fed only after the object's own type succeeded, again with the
    // plain index if that root exists and the packed id otherwise.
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
    // For the type that covers all, the object's own type is derived from the extension in path.
    // If it has none, ft stays -1 and only the list for all types can be changed.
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

}  // extern "C"

namespace dcf_dbx {

// An id taken out of whichever day's lists hold it, when its file (and so its day) is gone.
int forget_id(dcf_date_ctx *dc, int32_t id)
{
    if (!dc || !dc->path[0])
        return -1;
    int rv = -1;
    const int order[2] = {DCF_DATE_KIND_TM, DCF_DATE_KIND_ID};   // the id list may drop the day
    for (int kind : order) {
        if (!kind_on(kind))
            continue;
        // The day is unknown without the file, so each day's list is read until the id turns up.
        // Days whose list is empty or can't be opened are skipped.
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
                // Records are read 16 at a time into a small stack buffer. A short read ends the
                // search of this day, and the next one is tried.
                if (ff_fread(b, k_rec, (UW)m, f) != (UW)m)
                    break;
                for (int k = 0; k < m && !hit; k++)
                    hit = (int32_t)rd_le32(b + k * k_rec) == id;
                i += m;
            }
            // Closed before the deletion below, which works on the same list file.
            ff_fclose(f);
            if (hit) {
                if (search_delete_file_date_seg(dc, id, date, n, kind) == 0)
                    rv = 0;
                // One removal per kind is enough, and the loop must not go on, as the deletion may
                // have taken the day out of the table it walks.
                break;
            }
        }
    }
    return rv;
}

}  // namespace dcf_dbx

extern "C" {

// Serves when only the index is known. The result reports the object's own type; a failure in the
// list for all types is not passed on.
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
    // A missing root for all types is passed as null, which makes dcf_date_enter_closed fall back
    // to the shared last context.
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
    // On failure the freeze stays lifted, so a later call tries the sort again; only success
    // restores the configured value.
    if (dcf_sort_date_file(c) != 0) {
        log_printf_color(COLOR_RED, "Initialize sorting...Fail");
        return -1;
    }
    DCF_MSG("Initialize sorting...Done");
    G_dcf->config.sort_lists_frozen = g_frozen_cfg;
    return 0;
}

}  // extern "C"
