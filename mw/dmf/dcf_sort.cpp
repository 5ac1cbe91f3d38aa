// The engine side of date and time sorting: switching the lists on and off, and the "_date_mode"
// and "_sort_mode" commands, which check the platform and the engine, then browse objects and
// recording days through the date-sorted lists and make the found object the root's current one.

#include <string.h>

#include "core/heap.h"
#include "dcf_engine_int.h"
#include "dmf/dcf_dbx.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_sort.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/scardmgr.h"

using namespace dcf;

namespace {

// One block holds all the date contexts, 3152 bytes each. switch_on allocates and clears it as a
// whole, so a changed dcf_date_ctx stops the build here until the expected total is updated too.
constexpr UW date_info_size = DCF_DATE_CTXS * sizeof(dcf_date_ctx);
static_assert(date_info_size == 12608, "four date contexts");

// The order is part of the command interface: dcf_sort_command gets the value by subtracting the
// first command number of a range, and browse_names is indexed by it. A new operation has to keep
// all three in step.
enum browse_op { B_SET_CUR, B_CUR, B_NEXT, B_PREV, B_FIRST, B_LAST, B_IS_FIRST, B_IS_LAST, B_POS, B_AT_POS };
// Bound to the command numbers and to seg_names in the same way. The sort-mode range of commands
// ends at the last-day one, so S_POS is reached through the date form.
enum seg_op { S_SET, S_CUR, S_NEXT, S_PREV, S_FIRST, S_LAST, S_POS };

const char *const browse_names[] = {"dmf_dcf_set_cur_file", "dmf_dcf_get_cur_file", "dmf_dcf_get_next_file",
                                    "dmf_dcf_get_prev_file", "dmf_dcf_get_first_file", "dmf_dcf_get_last_file",
                                    "dmf_dcf_is_first_file", "dmf_dcf_is_last_file", "dmf_dcf_get_file_pos",
                                    "dmf_dcf_get_file_at_pos"};
const char *const seg_names[] = {"dmf_dcf_set_cur_date_seg", "dmf_dcf_get_cur_date_seg", "dmf_dcf_get_next_date_seg",
                                 "dmf_dcf_get_prev_date_seg", "dmf_dcf_get_first_date_seg",
                                 "dmf_dcf_get_last_date_seg", "dmf_dcf_get_date_seg_pos"};

// Command parameters are 32-bit words even when they carry an address; the word is widened without
// sign before it becomes a pointer.
template <typename T> T ptr(uint32_t w) { return reinterpret_cast<T>(static_cast<uintptr_t>(w)); }

// Anything other than the id kind is answered with the time flag, so a kind that comes from a
// caller needs its own range test, which check makes.
bool kind_on(int kind) { return flag(kind == DCF_DATE_KIND_ID ? DCF_CFG_DATE_SORT : DCF_CFG_TIME_SORT); }
// Date order is the "_id" lists' (the "_tm" lists' when only time sorting is on).
int date_kind() { return flag(DCF_CFG_DATE_SORT) ? DCF_DATE_KIND_ID : DCF_DATE_KIND_TM; }
// In this case the list of all types is composed of objects from roots 0 to 2. Its ids are then
// packed ones that name the root, and c->root[DCF_RTYPE_ALL] need not exist.
bool merged(int type) { return type == DCF_RTYPE_ALL && flag(DCF_CFG_SHARE_LAST); }

struct where {
    dcf_ctx *c;
    dcf_date_ctx *dc;
};

constexpr int any_type = -100;   // the checks up to the active context only

// The checks every date and sort command makes, in order; 0 with the drive and date contexts.
int check(const char *who, const char *sfx, bool sort_form, bool browsing, int type, int kind, where *w)
{
    // The order of the tests decides which message a caller sees when several things are wrong.
    // The later tests also rely on the earlier ones, as G_dcf is read from here on.
    if (!dcfu_is_large_mem()) {
        DCF_MSG(sort_form ? "Date Sorting only apply to Platform larger than 1GB" : "Date Sorting only apply to 1GB Platform");
        return -1;
    }
    if (!G_dcf)
        return -1;
    // Browsing waits before the flags and contexts are examined, so that the tests below see the
    // state after the wait and not one that is still changing.
    if (browsing)
        wait_idle();
    // Each kind is compared by name, so an unknown kind passes here as long as sorting is on and
    // is turned down further below as an invalid parameter.
    if (!dcf_date_sort_on() || (kind_on(DCF_DATE_KIND_ID) == false && kind == DCF_DATE_KIND_ID) ||
        (kind_on(DCF_DATE_KIND_TM) == false && kind == DCF_DATE_KIND_TM)) {
        // The object-at-position form has its own wording.
        const bool at_pos = strcmp(who, "dmf_dcf_get_file_at_pos") == 0;
        DCF_MSG(at_pos ? "%s%s: date_sort not enable"
                       : (browsing ? "%s%s: Sorting not enable" : "%s%s: Sorting is not enabled!"),
                who, sfx);
        return -1;
    }
    // The active context is fetched only after the slot number is known to be in range.
    if (G_dcf->act_slot < 0 || G_dcf->act_slot >= DCF_DRIVES) {
        DCF_MSG("%s%s: Invalid actvie slot", who, sfx);
        return -1;
    }
    dcf_ctx *c = dcfu_get_active_ctx();
    if (!c || c->slot < 0) {
        DCF_MSG(strcmp(who, "dmf_dcf_get_file_at_pos") == 0 ? "%s%s: Invalid context" : "%s%s: Invalid actvie context",
                who, sfx);
        return -1;
    }
    // This return leaves w unfilled, so a caller that passes any_type must not use it.
    if (type == any_type)
        return 0;
    // A merged list is accepted without a root of its own, because its objects are found through
    // the other roots.
    if (!G_dcf->date_info || type < 0 || type > 3 || (!c->root[type] && !merged(type)) ||
        (kind != DCF_DATE_KIND_ID && kind != DCF_DATE_KIND_TM)) {
        DCF_MSG("%s%s: Invalid input parameter", who, sfx);
        return -1;
    }
    w->c = c;
    w->dc = dcf_date_ctx_of(type);
    return 0;
}

void lock_for(dcf_ctx *c, int type, bool on)
{
    // A merged list takes the locks of roots 0, 1 and 2 in rising order, any other list just its
    // own. The call that releases must get the same type as the one that locked.
    for (int t = 0; t < DCF_ROOT_TYPES; t++)
        if (merged(type) ? t < 3 : t == type) {
            if (on)
                lock(c->root[t]);
            else
                unlock(c->root[t]);
        }
}

// Objects closed since the last accounting join their days' lists before the lists are read.
void account_closed(dcf_ctx *c, int type)
{
    // A single type brings its own root up to date, the list of all types brings every existing
    // one of the three. The root of all types goes along as second argument so that both are
    // accounted together.
    dcfr *all = c->root[DCF_RTYPE_ALL];
    for (int t = 0; t < 3; t++)
        if (c->root[t] && (type == t || type == DCF_RTYPE_ALL))
            update_pending_dcf_ele(c->root[t], all);
    // A drive that has nothing but the root of all types was passed over by the loop, so that root
    // is accounted by itself.
    if (type == DCF_RTYPE_ALL && all && !c->root[0] && !c->root[1] && !c->root[2])
        update_pending_dcf_ele(all, nullptr);
}

// The root and plain index a list id stands for.
int resolve(dcf_ctx *c, int type, int32_t id, dcfr **r, int32_t *idx)
{
    // Zero and negative ids are the list functions' way of saying that there is no object.
    if (id <= 0)
        return -1;
    if (!merged(type)) {
        *r = c->root[type];
        *idx = id;
        return *r ? 0 : -1;
    }
    // A packed id has bits 29 and 30 set as a mark, the directory in bits 19 to 28, the file
    // number in bits 2 to 18 and the root type in bits 0 and 1. Directory 100, file 5, type 1 is
    // 0x63200015, and the shifts below give back 100, 5 and 1.
    const uint32_t u = (uint32_t)id;
    // An id without the mark gets type 3, which no packed id may carry, so one test rejects both a
    // missing mark and a wrong type.
    const int rt = ((u & 0x7fffffffu) >> 29) == 3 ? (int)(u & 3) : 3;
    if (rt == 3) {
        DCF_MSG("Invalid index type");
        return -1;
    }
    *r = c->root[rt];
    if (!*r) {
        DCF_MSG("Invalid root type");
        return -1;
    }
    *idx = dcf_make_index((int)((u >> 19) & 0x3ff), (int)((u >> 2) & 0x1ffff));
    return 0;
}

// The object of a list id becomes its root's current object; the name buffer gets its path and
// the result is its file count.
int show(dcf_ctx *c, int type, int32_t id, char *name)
{
    dcfr *r;
    int32_t idx;
    // The root's current object is moved first; the fields below are then filled from that same
    // object, so they describe what the root now points at.
    if (resolve(c, type, id, &r, &idx) != 0 || set_dcf_cur_ele(r, idx) < 0)
        return -1;
    r->pbc_ctrl_flags |= 1;   // the file system's search cache no longer fits the current object
    ele_info e;
    char path[DCF_ROOT_PATH_LEN];
    if (get_ele_info(r, &e, idx, path) != 0)
        return -1;
    r->pbc_pcount = e.fcount;
    r->pbc_fsize = (uint32_t)e.size;
    // Bit 0 stands for thm, bit 1 for ifo and bit 2 for the lowest bit of ancilla: an object with
    // thm and that ancilla bit gives 5.
    r->pbc_cor_flags = (uint8_t)((e.thm ? 1 : 0) | (e.ifo ? 2 : 0) | ((e.ancilla & 1) ? 4 : 0));
    r->pbc_fmode = (uint16_t)e.readonly;
    r->pbc_index = idx;
    // The set-current operation passes null here, since its caller already has the path.
    if (name)
        strcpy(name, path);
    return e.fcount;
}

// The list id of a path for a root type; -1 with the message of the set-current form.
int32_t id_of(dcf_ctx *c, int type, const char *path)
{
    // A null path takes the same way out as a file whose type is not 0, 1 or 2.
    const int ft = path ? dcfu_get_ftype(path) : -1;
    if (ft < 0 || ft > 2) {
        DCF_MSG("Invalide file type");
        return -1;
    }
    // In a merged list the file's own type picks the root; otherwise the list's root is used,
    // whatever type the file has.
    dcfr *r = merged(type) ? c->root[ft] : c->root[type];
    if (!r) {
        DCF_MSG("Invalide root type");
        return -1;
    }
    const int32_t idx = dcfu_fn_to_index_chk(r, path);
    if (idx <= 0) {
        DCF_MSG("dmf_dcf_set_cur_file: invalid filename (1)");
        return -1;
    }
    if (!merged(type))
        return idx;
    // The reverse of resolve, and the two must change together. Bit 31 stays clear, so a packed id
    // is positive and cannot be mistaken for an error.
    return (int32_t)(0x60000000u | (uint32_t)dcf_index_dnum(idx) << 19 | (uint32_t)dcf_index_fnum(idx) << 2 |
                     (uint32_t)ft);
}

// Objects in the days before day seg.
int before(dcf_date_ctx *dc, int seg, int kind)
{
    // With days of 4, 7 and 2 objects, seg 2 gives 11 and seg 3 gives 13. A seg past the end
    // counts the whole list, and one day that cannot be counted fails the sum, as a partial one
    // would give wrong positions.
    int n = 0;
    for (int s = 0; s < seg && s < dc->seg_count; s++) {
        const int m = get_famount_date_seg(dc, dc->date_table[s], kind);
        if (m < 0)
            return -1;
        n += m;
    }
    return n;
}

int list_amount(dcf_date_ctx *dc, int kind) { return before(dc, dc->seg_count, kind); }

// Position of a path's object in the whole list (it becomes the list's current record).
int pos_of(where &w, int type, const char *path, int kind)
{
    const int32_t id = id_of(w.c, type, path);
    if (id < 0 || set_curr_file_date_seg(w.c, w.dc, id, path, kind) != 0)
        return -1;
    // The call above has set cur_seg and the position inside that day. The position is kept in
    // bytes, hence the division: the third record of a day with 11 objects before it gives 11 + 2
    // = 13, counted from zero.
    const int n = before(w.dc, w.dc->cur_seg, kind);
    return n < 0 ? -1 : n + (int)(w.dc->pos[kind - 1] / sizeof(dcf_date_rec));
}

int32_t at_pos(where &w, int pos, int kind)
{
    if (pos < 0)
        return -1;
    // Walks the days and takes each day's count off pos until the rest falls inside one. With days
    // of 4, 7 and 2 objects, position 12 becomes 8, then 1, which is the second record of the
    // third day.
    for (int s = 0; s < w.dc->seg_count; s++) {
        const int32_t date = w.dc->date_table[s];
        const int n = get_famount_date_seg(w.dc, date, kind);
        if (n < 0)
            return -1;
        if (pos < n) {
            // The read below is given no date, so the day has to be made the current one first.
            if (set_curr_date_seg_fdate(w.c, w.dc, date, kind) < 0)
                return -1;
            return get_file_at_pos_date_seg(w.c, w.dc, pos, kind);
        }
        pos -= n;
    }
    // The position lies at or past the end of the list, or the list has no days.
    return -1;
}

int browse(int op, bool sort_form, int type, int kind, const uint32_t *a)
{
    char *name = nullptr;
    const char *path = nullptr;
    int pos = 0;
    // The caller has already stepped over the type, and over the kind in the sort form, so a[0] is
    // the first argument of the operation itself. Only the position form takes two.
    switch (op) {
    case B_SET_CUR: case B_IS_FIRST: case B_IS_LAST: case B_POS: path = ptr<const char *>(a[0]); break;
    case B_AT_POS: pos = (int)a[0]; name = ptr<char *>(a[1]); break;
    default: name = ptr<char *>(a[0]); break;
    }
    // Emptied ahead of the checks, so that a command refused by them does not leave an old path in
    // the caller's buffer.
    if (name)
        name[0] = 0;
    where w;
    if (check(browse_names[op], sort_form ? "_sort_mode" : "_date_mode", sort_form, true, type, kind, &w) != 0)
        return -1;
    account_closed(w.c, type);
    lock_for(w.c, type, true);
    int rv = -1;
    int32_t id = -1;
    switch (op) {
    // First and last work in two steps: the day is made current, then the object is taken from
    // that day. Without a positive result for the day, id stays -1 and the command fails.
    case B_FIRST:
        if (get_first_date_seg_fdate(w.c, w.dc, nullptr, kind) > 0)
            id = get_first_file_date_seg(w.c, w.dc, kind);
        break;
    case B_LAST:
        if (get_last_date_seg_fdate(w.c, w.dc, nullptr, kind) > 0)
            id = get_last_file_date_seg(w.c, w.dc, kind);
        break;
    case B_CUR: id = get_curr_file_date_seg(w.c, w.dc, kind); break;
    case B_NEXT: id = get_next_file_date_seg(w.c, w.dc, kind); break;
    case B_PREV: id = get_prev_file_date_seg(w.c, w.dc, kind); break;
    case B_AT_POS: id = at_pos(w, pos, kind); break;
    case B_SET_CUR: {
        // The list's record is set before the root's object, and the command succeeds only when
        // both agree to move. The result is 0 here, not the file count that the other moves
        // return.
        const int32_t want = id_of(w.c, type, path);
        if (want > 0 && set_curr_file_date_seg(w.c, w.dc, want, path, kind) == 0 && show(w.c, type, want, nullptr) >= 0)
            rv = 0;
        break;
    }
    case B_POS: rv = pos_of(w, type, path, kind); break;
    case B_IS_FIRST: {
        const int p = pos_of(w, type, path, kind);
        rv = p < 0 ? -1 : (p == 0 ? 1 : 0);
        break;
    }
    case B_IS_LAST: {
        const int p = pos_of(w, type, path, kind);
        // Positions count from zero, so with 13 objects the last one is at 12. A failed count
        // gives -1 and not "no".
        const int n = p < 0 ? -1 : list_amount(w.dc, kind);
        rv = (p < 0 || n < 0) ? -1 : (p == n - 1 ? 1 : 0);
        break;
    }
    default: break;
    }
    // All moves that find an object meet here: it becomes its root's current one and the result is
    // its file count. The position queries and set-current leave id at -1 and keep the rv they
    // set.
    if (id > 0)
        rv = show(w.c, type, id, name);
    // Released only now because show still changes the root. Every path since the locking runs
    // through here, so a new case must break and not return.
    lock_for(w.c, type, false);
    if (rv < 0 && name)
        name[0] = 0;
    return rv;
}

void put_ymd(int32_t date, const uint32_t *a)
{
    int32_t *out[3] = {ptr<int32_t *>(a[0]), ptr<int32_t *>(a[1]), ptr<int32_t *>(a[2])};
    // A FAT date has the years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in
    // bits 0 to 4. 22639 gives 44, 3 and 15, that is 15 March 2024. A negative date gives -1 in
    // all three.
    const int32_t v[3] = {date < 0 ? -1 : (date >> 9) + 1980, date < 0 ? -1 : (date >> 5) & 0xf,
                          date < 0 ? -1 : date & 0x1f};
    // A caller may pass null for a part it does not want.
    for (int i = 0; i < 3; i++)
        if (out[i])
            *out[i] = v[i];
}

int segment(int op, bool sort_form, int type, int kind, const uint32_t *a)
{
    where w;
    if (check(seg_names[op], sort_form ? "_sort_mode" : "", sort_form, false, type, kind, &w) != 0)
        return -1;
    int32_t date = -1;
    int rv = -1;
    switch (op) {
    case S_SET: rv = set_curr_date_seg(w.c, w.dc, (int)a[0], (int)a[1], (int)a[2], kind); break;
    case S_POS: {
        // Here the three words are numbers and not addresses, which is why this case returns
        // directly and never gets to put_ymd.
        const int y = (int)a[0], m = (int)a[1], d = (int)a[2];
        // Month and day are tested before packing because a larger value would run into the field
        // beside it.
        if (y >= 1980 && y <= 2108 && m >= 1 && m <= 12 && d >= 1 && d <= 31)
            rv = find_date_seg(w.dc, (y - 1980) << 9 | m << 5 | d);
        return rv;
    }
    case S_CUR: rv = get_curr_date_seg_fdate(w.c, w.dc, &date, kind); break;
    case S_NEXT: rv = get_next_date_seg_fdate(w.c, w.dc, &date, kind); break;
    case S_PREV: rv = get_prev_date_seg_fdate(w.c, w.dc, &date, kind); break;
    case S_FIRST: rv = get_first_date_seg_fdate(w.c, w.dc, &date, kind); break;
    case S_LAST: rv = get_last_date_seg_fdate(w.c, w.dc, &date, kind); break;
    default: break;
    }
    // Set-current also carries numbers in a, so nothing may be written through them. For the
    // others a failure is reported as -1 in each part as well as in the result.
    if (op != S_SET)
        put_ymd(rv < 0 ? -1 : date, a);
    return rv;
}

// Switching one sort kind on or off; the messages differ between the two.
struct switch_texts {
    // bit is the flag of the kind being switched, other that of its partner. The contexts and
    // folders are shared by both kinds, so they go only when neither flag is left.
    uint32_t bit, other;
    const char *memory, *close_fail, *rel_fail, *get_fail, *init, *pattern, *name;
};
const switch_texts k_date = {DCF_CFG_DATE_SORT, DCF_CFG_TIME_SORT,
                             "Date Sorting only apply to Platform larger than 1GB ram",
                             "dmf_dcf_set_date_sort_mode: close fptr fail(%d)",
                             "dmf_dcf_set_date_sort_mode: mw_mpl_rel fail",
                             "%d dmf_dcf_set_date_sort_mode: Fail to get date_info, size %x",
                             "Initialize Date sorting,it might take some time. Please wait...", "*_id.*",
                             "dmf_dcf_set_date_sort_mode"};
const switch_texts k_time = {DCF_CFG_TIME_SORT, DCF_CFG_DATE_SORT, "Time Sorting only apply to 1GB Platform",
                             "dmf_dcf_set_time_sort_mode: close tm_fptr fail(%d)",
                             "dmf_dcf_set_time_sort_mode: mw_mpl_rel fail",
                             "%d dmf_dcf_set_time_sort_mode: Fail to get date_info, size %x",
                             "Initialize Time sorting,it might take some time. Please wait...", "*_tm.*",
                             "dmf_dcf_set_time_sort_mode"};

int switch_off(const switch_texts &k)
{
    uint32_t &f = G_dcf->config.config_flags;
    if (!(f & k.bit))
        return 0;
    lock_all(true);
    int rv = 0;
    // Worked out while this kind's flag is still set: true when the partner is off, so that
    // nothing will need the contexts afterwards.
    const bool last = !(f & k.other);
    for (int i = 0; i < DCF_DATE_CTXS; i++) {
        dcf_date_ctx *dc = dcf_date_ctx_of(i);
        if (!dc)
            continue;
        // The kind's list closes; the other kind's lists stay usable where they are.
        for (int kx = 0; kx < 2; kx++) {
            ff_file *&fp = dc->fp[kx];
            // Slot 0 belongs to the date kind and slot 1 to the time kind. When no kind remains,
            // both are closed, since the contexts are released below.
            if (fp && (last || kx == (k.bit == DCF_CFG_DATE_SORT ? 0 : 1))) {
                const int e = ff_fclose(fp);
                if (e != 0)
                    DCF_MSG(k.close_fail, e);
                fp = nullptr;
            }
        }
        dc->cache_kind = 0;
        if (last)
            dc->path[0] = 0;
    }
    // f refers to the engine's own configuration, so the kind is off for everyone from here on,
    // and the test of k.other below sees what remains.
    f &= ~k.bit;
    dcf_ctx *c = dcfu_get_active_ctx();
    // Without an active drive the clean-up on the card is left out, but the memory is still given
    // back.
    const bool drive = c && c->slot >= 0 && c->drive[0];
    for (int i = 0; drive && i < DCF_DATE_CTXS; i++) {
        char dir[20];
        // The folder number is the context number, so context 2 on drive C has C:\MISC\D-2\. The
        // pattern removes this kind's files and leaves the partner's lists in place.
        fmt(dir, sizeof dir, "%c:\\MISC\\D-%d\\", c->drive[0], i);
        if (dcfu_dir_exist(dir) == 1)
            ff_cleandir(dir, k.pattern, 0x21020, nullptr);
    }
    if (!(f & k.other)) {
        for (int i = 0; drive && i < DCF_DATE_CTXS; i++) {
            char dir[20];
            fmt(dir, sizeof dir, "%c:\\MISC\\D-%d", c->drive[0], i);
            if (dcfu_dir_exist(dir) != 1)
                continue;
            // A folder can be removed only when it is empty, so everything in it goes first. The
            // working directory is then moved to the drive's root, so that it is not the folder
            // about to be removed.
            ff_cleandir(dir, "*.*", 0x21020, nullptr);
            const char root[4] = {c->drive[0], ':', '\\', 0};
            ff_chdir(root);
            ff_rmdir(dir);
        }
        if (drive) {
            char misc[9];
            fmt(misc, sizeof misc, "%c:\\MISC", c->drive[0]);
            ff_rmdir(misc);   // only when nothing else lives there
        }
        // The contexts lie inside the date_info block, so each gives back what it holds before the
        // block itself is released.
        for (int i = 0; i < DCF_DATE_CTXS; i++)
            if (release_date_sort_ctx(dcf_date_ctx_of(i)) != 0)
                DCF_MSG("%s: %d mw_mpl_rel fail", k.name, i);
        if (G_dcf->date_info_raw && rel_mpl_align_buf(G_dcf->date_info_raw, MPL_ID_NCACHED) != 0) {
            DCF_MSG("%s", k.rel_fail);
            rv = -1;
        }
        // Cleared together, as the null date_info is what makes the next switch_on allocate a new
        // block.
        G_dcf->date_info = nullptr;
        G_dcf->date_info_raw = nullptr;
        G_dcf->config.date_sort_option = 0;
    }
    lock_all(false);
    return rv;
}

int switch_on(const switch_texts &k, int option)
{
    uint32_t &f = G_dcf->config.config_flags;
    if (f & k.bit)
        return 0;
    // The second kind to be switched on finds the block already there and must not clear it,
    // because the first kind's open lists are in it.
    if (!G_dcf->date_info) {
        void *mem = nullptr, *raw = nullptr;
        if (get_mpl_align_buf(&mem, &raw, date_info_size, 32, MPL_ID_NCACHED) != 0 || !mem) {
            DCF_MSG(k.get_fail, __LINE__, (unsigned)date_info_size);
            return -1;
        }
        // Zeroed contexts have no open list, no path and no days, which is the state the other
        // functions start from.
        memset(mem, 0, date_info_size);
        G_dcf->date_info = mem;
        G_dcf->date_info_raw = raw;
    }
    // Set once the memory is certain, so a failed allocation leaves the kind off, and ahead of the
    // refresh, which has to run with the kind already on.
    f |= k.bit;
    G_dcf->config.date_sort_option = (uint8_t)option;
    dcf_ctx *c = dcfu_get_active_ctx();
    // With no active drive the mode is simply remembered and counts as switched on.
    if (!c || c->slot < 0)
        return 0;
    scardmgr_status st;
    // The lists are files on the card, so it must be present and writable. The card manager counts
    // drives from A as 0, which makes drive C number 2.
    if (scardmgr_get_status(c->drive[0] - 'A', &st) == 0 && st.present && !st.write_protected) {
        DCF_MSG("%s", k.init);
        G_dcf->config.sort_lists_frozen = 0;
        dcf_refresh(c->drive, 1);
    } else {
        // The lists stay closed until a card that can hold them is initialised.
        c->flags |= DCF_DATE_OFF_CARD;
    }
    return 0;
}

int set_mode(const switch_texts &k, int on, int option)
{
    // Tested before the engine, so on a small platform the memory message appears whether or not
    // the engine exists.
    if (!dcfu_is_large_mem()) {
        DCF_MSG("%s", k.memory);
        return -1;
    }
    if (!G_dcf)
        return -1;
    return on ? switch_on(k, option) : switch_off(k);
}

int del_checked(int type, int32_t date, const char *who)
{
    where w;
    if (check(who, "", false, false, type, date_kind(), &w) != 0)
        return -1;
    // The ids in a merged list point into several roots, so its days are deleted by the variant
    // made for that; a plain list belongs to one root.
    if (merged(type))
        return delete_files_in_one_date_seg_fdate_ext(w.c, w.dc, date, date_kind());
    return delete_files_in_one_date_seg_fdate(w.c, w.dc, date, date_kind());
}

}  // namespace

extern "C" {

int dmf_dcf_set_date_sort_mode(int on, int option) { return set_mode(k_date, on, option); }
int dmf_dcf_set_time_sort_mode(int on, int option) { return set_mode(k_time, on, option); }

int dmf_dcf_del_date_seg_imp(int type, int32_t date) { return del_checked(type, date, "dmf_dcf_del_date_seg_imp"); }

int dmf_dcf_del_date_seg(int type, int year, int month, int day)
{
    // The day is packed into a FAT date here, the form that the _imp command receives ready-made.
    return del_checked(type, dcf_make_fat_date(year, month, day), "dmf_dcf_del_date_seg");
}

int dmf_dcf_del_all_date_seg(int type)
{
    where w;
    if (check("dmf_dcf_del_all_date_seg", "", false, false, type, date_kind(), &w) != 0)
        return -1;
    // The list of all types has the whole drive read again, while a single type resets just its
    // own context.
    if (type == DCF_RTYPE_ALL) {
        // Every list again from the card.
        G_dcf->config.sort_lists_frozen = 0;
        return dcf_refresh(w.c->drive, 1);
    }
    return reset_date_sort_ctx(w.c, w.dc);
}

int dmf_dcf_get_date_seg_amount(int type, int32_t *out)
{
    const char *who = "dmf_dcf_get_date_seg_amount";
    where w;
    // Bad arguments are held back and check is run with any_type, so platform and engine errors
    // are reported first. w is not filled in that case, so bad must be handled before w is used.
    const bool bad = !out || type < 0 || type > 3;
    if (check(who, "", false, false, bad ? any_type : type, date_kind(), &w) != 0)
        return -1;
    if (bad) {
        DCF_MSG("%s: Invalid Input parameter", who);
        return -1;
    }
    const int n = get_date_seg_amount(w.c, w.dc);
    if (n < 0)
        return -1;
    *out = n;
    return 0;
}

int dmf_dcf_get_file_amount_date_mode(int type)
{
    where w;
    if (check("dmf_dcf_get_file_amount", "_date_mode", false, true, type, date_kind(), &w) != 0)
        return -1;
    // Done before counting, so that objects closed a moment ago are part of the amount.
    account_closed(w.c, type);
    lock_for(w.c, type, true);
    const int n = list_amount(w.dc, date_kind());
    lock_for(w.c, type, false);
    return n;
}

int dcf_sort_command(uint32_t cmd, uint32_t *p, int *served)
{
    *served = 1;
    // served separates a command that failed from one that is not a sort command: both return -1,
    // but only the second clears it.
    switch (cmd) {
    case MW_DMF_SET_DATE_SORT_MODE: return p ? dmf_dcf_set_date_sort_mode((int)p[0], (int)p[1]) : -1;
    case MW_DMF_SET_TIME_SORT_MODE: return p ? dmf_dcf_set_time_sort_mode((int)p[0], (int)p[1]) : -1;
    case MW_DMF_DEL_DATE_SEG: return p ? dmf_dcf_del_date_seg((int)p[0], (int)p[1], (int)p[2], (int)p[3]) : -1;
    case MW_DMF_DEL_DATE_SEG_IMP: return p ? dmf_dcf_del_date_seg_imp((int)p[0], (int32_t)p[1]) : -1;
    case MW_DMF_DEL_ALL_DATE_SEG:
        // This command carries the type in the parameter word itself and not behind a pointer, so
        // a null p is type 0 and must not be refused.
        return dmf_dcf_del_all_date_seg((int)static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
    case MW_DMF_GET_DATE_SEG_AMOUNT: return p ? dmf_dcf_get_date_seg_amount((int)p[0], ptr<int32_t *>(p[1])) : -1;
    default: break;
    }
    // The distance from the first command of the range is the operation. p[0] is the type, the
    // kind follows from the flags, and the operation's own arguments start at p + 1.
    if (cmd >= MW_DMF_SET_CUR_DATE_SEG && cmd <= MW_DMF_GET_DATE_SEG_POS)
        return p ? segment((int)(cmd - MW_DMF_SET_CUR_DATE_SEG), false, (int)p[0], date_kind(), p + 1) : -1;
    if (cmd >= MW_DMF_SET_CUR_FILE_DATE_MODE && cmd <= MW_DMF_GET_FILE_AT_POS_DATE_MODE)
        return p ? browse((int)(cmd - MW_DMF_SET_CUR_FILE_DATE_MODE), false, (int)p[0], date_kind(), p + 1) : -1;
    // The sort forms name the kind themselves in p[1], so their arguments start one word later.
    if (cmd >= MW_DMF_SET_CUR_DATE_SEG_SORT_MODE && cmd <= MW_DMF_GET_LAST_DATE_SEG_SORT_MODE)
        return p ? segment((int)(cmd - MW_DMF_SET_CUR_DATE_SEG_SORT_MODE), true, (int)p[0], (int)p[1], p + 2) : -1;
    if (cmd >= MW_DMF_SET_CUR_FILE_SORT_MODE && cmd <= MW_DMF_GET_FILE_AT_POS_SORT_MODE)
        return p ? browse((int)(cmd - MW_DMF_SET_CUR_FILE_SORT_MODE), true, (int)p[0], (int)p[1], p + 2) : -1;
    *served = 0;
    return -1;
}

}  // extern "C"
