// Joining clips: the merge of the edit list's entries into its first one (a rewrite by the ISO
// merge where the result stays within the size limit, else the DCF management's join), the
// merge of two plain files and the merge into a new file.
#include "core/print.h"
#include "dcf_fedt_int.h"
#include "mw/editor_api.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

namespace dcfedt {
namespace {

// Both movies described and compared: 0, -1 when one cannot be opened, or -5, -6, -7.
int compatible(const dcf_edt_ctx &c, const char *a, const char *b)
{
    movie_info ma{}, mb{};
    if (read_movie(a, c.stream_type, c.stream_type2, &ma) < 0) return EDT_FAULT();
    if (read_movie(b, c.stream_type, c.stream_type2, &mb) < 0) return EDT_FAULT();
    const int r = compare_movies(ma, mb);
    return r < 0 ? EDT_FAULT(r) : 0;
}

bool within_limit(const char *a, const char *b)
{
    return (mw_get_file_size(a) >> 10) + (mw_get_file_size(b) >> 10) <= MERGE_LIMIT_KB;
}

}  // namespace

int edt_dcf_merge_two_files(dcf_edt_ctx &c, const char *first, const char *second)
{
    char ca[NAME] = "", cb[NAME] = "";
    const int ha = dcf_companion(first, ca), hb = dcf_companion(second, cb);
    if ((ha < 0) != (hb < 0)) return EDT_FAULT();
    if (ha >= 0) {
        say("edt_dcf_merge_two_files(): companions %s %s cannot be merged", ca, cb);
        return EDT_FAULT();
    }
    int r = compatible(c, first, second);
    if (r < 0) return r;
    const int c1 = dcf_part_count(first), c2 = dcf_part_count(second);
    if (c1 < 1 || c2 < 1) return EDT_FAULT();
    char last[NAME] = "";
    if (c1 < 2 ? !copy_name(last, first) : dcf_part_name(first, last, c1 - 1) < 0) return EDT_FAULT();
    bool join = c2 != 1 || !within_limit(last, second);
    if (!join) {
        char out[NAME];
        if (!temp_name(last, 'A', out)) return EDT_FAULT();
        r = iso_merge_files(last, second, out);
        if (r == 0) {
            edtmgr_touch_file(second);
            if (dcf_delete(second) < 0) EDT_FAULT();
            if (file_exists(second)) ff_remove(second);
            r = move_file(out, last);
            dcf_refresh_object(first);
        } else if (r == -8) {
            join = true;
        }
    }
    if (join) r = dcf_join(first, second);
    say("edt_dcf_merge_two_files(): merge2: %s %s", first, second);
    return r;
}

int edt_dcf_merge_two_files_2(dcf_edt_ctx &c, const char *first, const char *second)
{
    log_printf_module(PM, 3, COLOR_BLUE, "edt_dcf_merge_two_files_2: for CarDv...");
    const int k = compatible(c, first, second);
    if (k < 0) return k;
    if (!within_limit(first, second)) return EDT_FAULT();
    char out[NAME];
    if (!temp_name(first, 'A', out)) return EDT_FAULT();
    const int r = iso_merge_files(first, second, out);
    if (r < 0) return EDT_FAULT();
    if (edtmgr_touch_file(second) < 0) return EDT_FAULT();
    if (ff_remove(second) != 0) return EDT_FAULT();
    if (move_file(out, first) < 0) return EDT_FAULT();
    return 0;
}

int edt_dcf_merge(dcf_edt_ctx &c)
{
    const UW free_kb = edtmgr_get_free_space_kb();
    if (free_kb < MIN_FREE_KB) {
        say("%s: Not enough space. Required: %d free: %d KB", "edt_dcf_merge", int(MIN_FREE_KB), int(free_kb));
        return -2;
    }
    if (cfg().merge_mode == 1) {
        if (cfg().src_count < 2) return EDT_FAULT();
        const int r = edt_dcf_merge_two_files_2(c, cfg().src_list[0], cfg().src_list[1]);
        say("%s: %s << %s", "edt_dcf_merge", cfg().src_list[0], cfg().src_list[1]);
        return r;
    }
    if (c.edit_count < 2) {
        say("edt_dcf_merge(): Edit list index = %d", int(c.edit_count) - 1);
        return -1;
    }
    // Every entry is tried; the first failure is what the caller learns.
    int result = 0;
    for (UW i = 1; i < c.edit_count; i++) {
        const int r = edt_dcf_merge_two_files(c, c.edit_list[0], c.edit_list[i]);
        say("%s: %s << %s", "edt_dcf_merge", c.edit_list[0], c.edit_list[i]);
        if (r < 0 && result == 0) result = r;
    }
    return result;
}

int edt_dcf_merge2new(dcf_edt_ctx &c)
{
    if (c.edit_count < 2) return EDT_FAULT();
    const char *a = c.edit_list[0], *b = c.edit_list[1];
    char ca[NAME] = "", cb[NAME] = "";
    const int ha = dcf_companion(a, ca), hb = dcf_companion(b, cb);
    if ((ha < 0) != (hb < 0)) return EDT_FAULT();
    if (ha >= 0) {
        // What the new file's companion should be is not settled; nothing is made.
        say("edt_dcf_merge2new(): clips with companions cannot be merged into a new file");
        return EDT_FAULT();
    }
    const int c1 = dcf_part_count(a), c2 = dcf_part_count(b);
    if (c1 < 1 || c2 < 1) return EDT_FAULT();
    if (c1 > 1 || c2 > 1) {
        say("edt_dcf_merge2new(): clips of %d and %d segments cannot be merged into a new file", c1, c2);
        return EDT_FAULT();
    }
    if (compatible(c, a, b) < 0) return -1;
    uint64_t ta = 0, tb = 0;
    if (edt_dcf_get_total_size(a, &ta) < 0 || edt_dcf_get_total_size(b, &tb) < 0) return EDT_FAULT();
    const int slot = mw_get_active_slot();
    const int cl = slot < 0 ? -1 : fs_get_cluster_size(char('A' + slot));
    const uint64_t need_kb = (ta + tb + 4ull * UW(cl < 0 ? 0 : cl)) / 1024;
    if (cl < 0 || need_kb > edtmgr_get_free_space_kb()) return EDT_FAULT();
    char out[NAME] = "";
    const bool created = c.out_count == 0;
    if (created ? dcf_new_name(a, 0, out) < 0 : !copy_name(out, c.out_name)) return EDT_FAULT();
    char pa[NAME], pb[NAME];
    if (!temp_name(a, 'A', pa) || !temp_name(b, 'B', pb) || strcmp(pa, pb) == 0) return EDT_FAULT();
    int r = edt_dcf_copy_file(a, pa, c.stream_type, &c.stop_req);
    if (r == 0) r = edt_dcf_copy_file(b, pb, c.stream_type, &c.stop_req);
    if (r == 0) r = iso_merge_files(pa, pb, out);
    // The copies served the merge only; a failed merge leaves no output behind.
    for (const char *t : {pa, pb})
        if (file_exists(t)) ff_remove(t);
    if (r < 0) {
        if (file_exists(out)) ff_remove(out);
        return r;
    }
    if (created) dcf_close_new();
    return 1;
}

}  // namespace dcfedt
