// Date-sorted file lists: removal of one record from its day and deletion of every recording
// of a day.

#include <string.h>

#include "core/byteorder.h"
#include "dcf_dbx_int.h"
#include "dcf_engine_int.h"
#include "dmf/dcf_dbx.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/scardmgr.h"

using namespace dcf;
using namespace dcf_dbx;

extern "C" {

// ---- removing -------------------------------------------------------------------------------------

int search_delete_file_date_seg(dcf_date_ctx *dc, int32_t id, int32_t date, int count, int kind)
{
    // The lookup may come before the null test because find_date_seg returns -1 for a null
    // context.
    const int i = find_date_seg(dc, date);
    if (!dc || !kind_ok(kind) || i < 0)
        return -1;
    // The day is made current first, since the id search below starts from pos[0], which must
    // belong to this day's list.
    if (i != dc->cur_seg) {
        close_both(dc);
        reset_positions(dc);
        dc->cur_seg = i;
    }
    // The context's own handle is closed because the list is reopened here and its file replaced
    // further down.
    close_kind(dc, kx(kind));
    char name[k_name], tmp[k_name];
    if (list_name(dc, date, kind, nullptr, name) != 0 || list_name(dc, date, kind, "_t", tmp) != 0)
        return -1;
    ff_file *f = ff_fopen(name, "r+");
    if (!f)
        return -1;
    // Reads record k and refuses numbers outside 0 to count - 1. *r is written only on success, so
    // after a failed step the loops below still hold the last record that was read.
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
        // The id list is ascending, so the search starts at the current record and walks towards
        // the id. If the stored position cannot be read, it starts again from record 0.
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
            // With ids 4, 7, 9 and the position on 4, looking for 7 stops at record 1. Looking for
            // 8 stops on 9, which is larger, so no hit is set.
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
            // The same walk backwards: it ends on the id, on a smaller one, or when k falls below
            // 0.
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
        // The time list has no order by id, so it is scanned from the front, and a record that
        // cannot be read is passed over.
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
    // The shortened list is built in a separate "_t" file, so the original stays whole until the
    // copy is complete.
    ff_file *t = ff_fopen(tmp, "w");
    int rv = (t && copy_except(dc, f, t, count, (int)hit) == 0) ? 0 : -1;
    // A failed close counts as a failed copy; the temporary file is then dropped and the list
    // stays as it was.
    if (t && ff_fclose(t) != 0)
        rv = -1;
    ff_fclose(f);
    if (rv != 0) {
        ff_remove(tmp);
        return -1;
    }
    // The records behind the removed one move down by one, so the cached numbering no longer fits
    // the file.
    dc->cache_kind = 0;
    // The old list has to go before the new one can take its name. If it cannot be removed, it
    // stays in use and the temporary file is deleted.
    int er = ff_remove(name);
    if (er != 0) {
        DCF_MSG("delete_from_data_seg: cannot remove file(er=%d)", er);
        ff_remove(tmp);
        return -1;
    }
    if (count - 1 > 0) {
        // With count 5, four records remain and the last is number 3, so positions beyond (5 - 2)
        // * 8 = byte 24 are pulled back to it, in both kinds.
        const uint64_t last = (uint64_t)(count - 2) * k_rec;
        for (uint64_t &p : dc->pos)
            if (p > last)
                p = last;
        // The new name is handed over as a bare file name, so the directory part up to the last
        // backslash is cut off.
        const char *base_name = strrchr(name, '\\');
        er = ff_rename(tmp, base_name ? base_name + 1 : name);
        if (er != 0) {
            DCF_MSG("delete_from_data_seg: cannot rename file(er=%d)", er);
            return -1;
        }
        return 0;
    }
    // The only record was removed: no empty list file is left behind, and the day leaves the table
    // if this kind is the one that names the days.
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
    // The day is taken from the file's date on the card, so this must be called while the
    // recording still exists.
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
        // The day is looked up again for each kind, because the pass before may have removed it
        // from the table. A missing list makes the result -1 but does not stop the other kind.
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

// Every recording of the day in one list kind: deleted from the card and the tables, except
// objects whose first file is read-only or that cannot be removed, which stay in the list.
static int delete_day_kind(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, int kind, bool ext)
{
    const int ci = index_of(dc);
    // Makes the day current and gives the record count that both passes below rely on.
    const int n = set_curr_date_seg_fdate(c, dc, date, kind);
    if (n < 0) {
        DCF_MSG("Could not find the file in table");
        return -1;
    }
    close_kind(dc, kx(kind));
    char name[k_name], tmp[k_name];
    if (list_name(dc, date, kind, nullptr, name) != 0)
        return -1;
    // This name carries no list kind, so both kinds share it. The two passes therefore have to run
    // one after the other.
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
        // Extended ids have bits 29 and 30 set: 0x63200015 without its top bit, shifted right by
        // 29, gives 3.
        if (ext && ((id & 0x7fffffffu) >> 29) != 3) {
            DCF_MSG("invalid index type!!!");
            ff_fclose(f);
            return -1;
        }
        // The two lowest bits select root 0, 1 or 2. The value 3 names none of them, and the root
        // must be present.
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
    // The checking pass read to the end of the list, so the deleting pass has to start over from
    // the first record.
    if (ff_fseek(f, 0, 0) != 0) {
        DCF_MSG("delete_files_in_one_date_seg_fdate::Cannot seek file");
        ff_fclose(f);
        return -1;
    }
    // The temporary file is opened for appending later, so records left in it by an interrupted
    // run would end up in the new list.
    ff_remove(tmp);
    ff_file *t = nullptr;
    int kept = 0;
    // The find record is static and shared between calls, so two deletions must not run at the
    // same time.
    static ff_find fd;
    for (int i = 0; i < n; i++) {
        if (ff_fread(b, 1, k_rec, f) != (UW)k_rec)
            break;
        const uint32_t id = rd_le32(b);
        int type = ci;
        int32_t idx = (int32_t)id;
        if (ext) {
            // Unpacks type, directory and file number. For 0x63200015 the low bits give type 1,
            // bits 2 to 18 give file 5, and bits 19 to 28 give directory 100.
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
            // A short name with "~" is a shortened alias, so the long name is used when the entry
            // has one.
            const char *fn = strchr(fd.short_name.s, '~') && fd.long_name.s[0] ? fd.long_name.s : fd.short_name.s;
            // The same number of another kind is another root's object, with a day of its own.
            const int cls = dcfu_get_ext_class(fn, 1);
            const int ft = cls ? dcfu_ftype2rtype(cls) : -1;
            if (type < 3 && ft >= 0 && ft < 3 && ft != type && c->root[ft] && dcfu_is_main_file(c->root[ft], fn))
                continue;
            if (nf == 0)
                ro_first = (fd.attr & FF_ATTR_RDONLY) != 0;
            // A path that does not fit is not counted, because a cut-off name could stand for a
            // different file.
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
            // The size is read before the files go, since the tables have to give back exactly
            // this amount.
            const uint64_t sz = ff_fstat(files[main_file], &st) == 0 ? st.size : 0;
            dcf_del_file_at_real_root(type, idx, files[main_file], sz);
            // The other context that lists the object: its own type's, or the combined one.
            const char *mb = strrchr(files[main_file], '\\');
            const int cls = dcfu_get_ext_class(mb ? mb + 1 : files[main_file], 0);
            // Finds the type whose context also lists the object: the context's own type, the type
            // coded in an extended id, or for a plain id the type told by the main file's
            // extension.
            const int own = ci < 3 ? ci : (ext ? type : (cls ? dcfu_ftype2rtype(cls) : -1));
            if (ci == DCF_RTYPE_ALL && own >= 0 && own < 3)
                forget_id(dcf_date_ctx_of(own), idx);
            else if (ci < 3 && c->root[DCF_RTYPE_ALL])
                forget_id(dcf_date_ctx_of(DCF_RTYPE_ALL), idx);
            else if (ci < 3 && flag(DCF_CFG_SHARE_LAST))
                forget_id(dcf_date_ctx_of(DCF_RTYPE_ALL), (int32_t)ext_of(idx, ci));
            // One file that cannot be removed is enough to keep the record in the list.
            for (int k = 0; k < nf; k++)
                if (ff_remove(files[k]) != 0)
                    keep = true;
            if (flag(DCF_CFG_RM_EMPTY_DIR) && dir_objects(r, dcf_index_dnum(idx)) == 0) {
                size_t dl = strlen(dir);
                // The trailing separator is cut off for dcf_del_dir, but a path of three
                // characters, such as "A:\", keeps it.
                if (dl > 3 && (dir[dl - 1] == '\\' || dir[dl - 1] == '/'))
                    dir[dl - 1] = 0;
                dcf_del_dir(type, dir);
            }
        }
        if (keep) {
            // The temporary file is created when the first record has to be kept; if none is kept,
            // t stays null.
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
    // Nothing was kept, so the list file is not replaced, and the day leaves the table if this
    // kind names the days.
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
    // A write-protected card is refused before any list or table is touched.
    if (card_state(c, &st) != 0 || st.write_protected) {
        DCF_MSG("The Card's Write protect is on");
        return -1;
    }
    if (find_date_seg(dc, date) < 0) {
        DCF_MSG("Could not find the file in table");
        return -1;
    }
    int rv = 0;
    // The time list goes first because emptying the list that names the days removes the day from
    // the table, and the other pass needs to find it there. In the id pass, objects already
    // deleted have no files left, so their records just drop out.
    if (kind_on(DCF_DATE_KIND_TM) && delete_day_kind(c, dc, date, DCF_DATE_KIND_TM, ext) != 0)
        rv = -1;
    if (rv == 0 && kind_on(DCF_DATE_KIND_ID) && delete_day_kind(c, dc, date, DCF_DATE_KIND_ID, ext) != 0)
        rv = -1;
    return rv;
}

int delete_files_in_one_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, int kind)
{
    (void)kind;
    // Here the ids are plain indexes of the context's own root. The kind is ignored: delete_day
    // handles each list kind that is kept.
    return delete_day(c, dc, date, false, "delete_files_in_one_date_seg_fdate");
}

int delete_files_in_one_date_seg_fdate_ext(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, int kind)
{
    (void)kind;
    // Here the ids are extended ones that carry their root type, so a single list can name objects
    // of different roots.
    return delete_day(c, dc, date, true, "delete_files_in_one_date_seg_fdate_ext");
}

int dump_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind)
{
    const int n = seg_len(c, dc, kind);
    if (n < 0 || ensure_open(dc, kind) != 0)
        return -1;
    const int32_t d = cur_date(dc);
    // Unpacks the day: 22639 >> 9 is 44, so the year is 2024; bits 5 to 8 give month 3 and the low
    // five bits day 15.
    DCF_MSG("%s: %d-%d-%d", kind == DCF_DATE_KIND_ID ? "Date" : "Time", (int)(d >> 9) + 1980, (int)((d >> 5) & 0xf),
            (int)(d & 0x1f));
    const uint64_t keep = dc->pos[kx(kind)];
    for (int i = 0; i < n; i++) {
        dcf_date_rec r;
        if (read_rec(dc, (uint64_t)i, kind, &r) != 0)
            return -1;
        // The upper half of tkey is a packed time with seconds in steps of two: 0x6D2F gives hour
        // 13, minute 41 and 15 * 2 = 30 seconds.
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
    // The neighbours are held inside the list: with 3 records and the current one at 2, "next" is
    // 2 again, and "prev" never goes below 0.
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
        // With an empty list n - 1 is -1, which would become a huge record number once cast, so n
        // is tested first.
        if (n > 0 && read_rec(dc, (uint64_t)l.at, kind, &r) == 0)
            DCF_MSG(l.text, l.at, (int)d, (int)r.id);
    }
    return 0;
}

}  // extern "C"
