// The operations of the merged list ("_ext" forms of the DCF commands: browsing, sizes and modes,
// deletion, names and paths of indexes) and the dispatcher's routing of root type 3 to them.

#include <string.h>

#include "dcf_engine_int.h"
#include "dcf_ext_int.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_ext.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"

using namespace dcf;
using namespace dcf_ext_int;

extern "C" {

// ---- extended operations ------------------------------------------------------------------------

int dmf_dcf_get_first_file_ext(char *name) { return end_file(name, false); }

int dmf_dcf_get_last_file_ext(char *name) { return end_file(name, true); }

int dmf_dcf_get_next_file_ext(char *name) { return step(name, true); }

int dmf_dcf_get_prev_file_ext(char *name) { return step(name, false); }

int dmf_dcf_get_cur_file_ext(char *name)
{
    dcf_ctx *c = getter_ctx(name, "dmf_dcf_get_cur_file_ext");
    if (!c)
        return -1;
    lock3(c);
    take_switch(c);
    const int32_t cur = current(c->share_last_pb_cache);
    const int rv = cur ? enter(c, cur, name) : -1;
    unlock3(c);
    if (rv < 0 && name)
        name[0] = 0;
    return rv;
}

int dmf_dcf_set_cur_file_ext(const char *name)
{
    int32_t idx = 0;
    dcfr *x = nullptr;
    dcf_ctx *c = named(name, "dmf_dcf_set_cur_file_ext", "invalid filename", &x, &idx);
    if (!c || !x)
        return -1;
    lock3(c);
    int rv = set_dcf_cur_ele(x, idx) < 0 ? -1 : 0;
    if (rv == 0) {
        const int32_t ext = dcf_plain_to_ext(idx, x->root_type);
        dcf_pb_cache *pb = c->share_last_pb_cache;
        if (pb->dnum != dcf_index_dnum(idx) && build(c, dcf_index_dnum(idx)) != 0)
            DCF_MSG("dmf_dcf_set_cur_file_ext: Fail to sync share_last_pb_cache!!");
        c->flags &= ~0xeu;
        set_current(pb, ext);
    }
    unlock3(c);
    return rv;
}

int dmf_dcf_get_file_at_pos_ext(int pos, char *name)
{
    const char *who = "dmf_dcf_get_file_at_pos";
    dcf_ctx *c = getter_ctx(name, who);
    if (!c)
        return -1;
    int below = 0, d = -1;
    const int slots = cfg()->max_total_dir < DCF_DIR_SLOTS ? cfg()->max_total_dir : DCF_DIR_SLOTS;
    for (int s = 0; s < slots && pos >= 0; s++) {
        int n = 0;
        for (int t = 0; t < 3; t++)
            if (c->root[t] && c->root[t]->dir_fcount)
                n += c->root[t]->dir_fcount[s];
        if (pos < below + n) {
            d = s + DCF_MIN_DIR;
            break;
        }
        below += n;
    }
    if (d < 0) {
        DCF_MSG("%s: invalid pos. Reach max limit.", who);
        return -1;
    }
    lock3(c);
    int rv = -1;
    dcf_pb_cache *pb = c->share_last_pb_cache;
    // Every window is brought onto the directory before the merged table is touched, so that a
    // directory that cannot be read leaves the merged current object where it was; a position
    // that turns out not to be served puts the merged table back on the current object.
    const int32_t before = current(pb);
    bool synced = true;
    for (int t = 0; t < 3 && synced; t++)
        if (has_objects(c->root[t], d) && dcf_window_to_dir(c->root[t], d, who) != 0)
            synced = false;
    if (synced) {
        dcf_reset_pb_cache(pb);
        pb->dnum = d;
        for (int t = 0; t < 3 && synced; t++)
            if (has_objects(c->root[t], d) && mix_dcf_cache(t, c->root[t]->dcft_pbc, pb) != 0)
                synced = false;
        note_ends(c);
    }
    if (!synced) {
        DCF_MSG("%s: Fail to sync share_last_pb_cache!!", who);
    } else {
        const int v = get_dcf_ele_fnum_at_pos_ext(pb, pos - below + 1);
        if (v <= 0) {
            DCF_MSG("%s: get_dcf_ele_fnum_at_pos fail.", who);
        } else {
            const int32_t ext = dcf_ext_make(d, v >> 16, (v & 0xffff) - 1);
            rv = enter(c, ext, name);
            if (rv < 0) {
                DCF_MSG("%s: get_ele_info fail.", who);
            } else {
                c->flags &= ~0xeu;
                set_current(pb, ext);
            }
        }
        if (rv < 0 && before) {
            if (build(c, dcf_ext_dnum(before)) != 0)
                DCF_MSG("%s: Fail to sync share_last_pb_cache!!", who);
            set_current(pb, before);
        }
    }
    unlock3(c);
    if (rv < 0 && name)
        name[0] = 0;
    return rv;
}

int dmf_dcf_get_file_amount_ext(void)
{
    dcf_ctx *c = ext_ctx("dmf_dcf_get_file_amount_ext");
    if (!c)
        return -1;
    int total = 0;
    for (int t = 0; t < 3; t++) {
        dcfr *x = c->root[t];
        if (!x || !x->dir_fcount)
            continue;
        int n = 0;
        for (int s = 0; s < DCF_DIR_SLOTS; s++)
            n += x->dir_fcount[s];
        x->root_fcount = n;
        total += n;
    }
    return total;
}

int dmf_dcf_get_file_pos_ext(const char *name)
{
    int32_t idx = 0;
    dcfr *x = nullptr;
    dcf_ctx *c = named(name, "dmf_dcf_get_file_pos_ext", "Invalid filename", &x, &idx);
    if (!c || !x)
        return -1;
    lock3(c);
    const int pos = position_of(c, dcf_plain_to_ext(idx, x->root_type));
    unlock3(c);
    if (pos < 0)
        DCF_MSG("dmf_dcf_get_file_pos_ext: Invalid filename");
    return pos;
}

int dmf_dcf_is_first_file_ext(const char *name) { return is_end(name, false); }

int dmf_dcf_is_last_file_ext(const char *name) { return is_end(name, true); }

int dmf_dcf_get_total_fsize_ext(uint64_t *out, int kind)
{
    if (!out) {
        DCF_MSG("dmf_dcf_get_total_fsize_ext: Invalid output buffer");
        return -1;
    }
    dcf_ctx *c = ext_ctx("dmf_dcf_get_total_fsize_ext");
    if (!c)
        return -1;
    if (kind != 0 && kind != 1)
        return -1;
    uint64_t sum = 0;
    for (int t = 0; t < 3; t++) {
        dcfr *x = c->root[t];
        if (!x)
            continue;
        lock(x);
        update_pending_dcf_ele(x, nullptr);
        sum += kind == 0 ? x->root_size : x->root_ro_size;
        unlock(x);
    }
    *out = sum;
    return 0;
}

int dmf_dcf_get_total_fmode_ext(uint32_t *out)
{
    if (!out) {
        DCF_MSG("dmf_dcf_get_total_fmode_ext: Invalid output buffer");
        return -1;
    }
    dcf_ctx *c = ext_ctx("dmf_dcf_get_total_fmode_ext");
    if (!c)
        return -1;
    *out = 0;
    for (int t = 0; t < 3; t++)
        if (c->root[t] && c->root[t]->root_mode > 0)
            *out = 1;
    return 0;
}

int dmf_dcf_set_all_file_mode_ext(uint32_t flag)
{
    dcf_ctx *c = ext_ctx("dmf_dcf_set_all_file_mode_ext");
    if (!c)
        return -1;
    // Roots without objects have nothing to change; an empty drive is refused as a root is.
    int rv = 0, served = 0;
    for (int t = 0; t < 3; t++) {
        if (!c->root[t] || c->root[t]->root_fcount <= 0)
            continue;
        served++;
        if (dmf_dcf_set_all_file_mode(t, flag) != 0)
            rv = -1;
    }
    if (!served) {
        DCF_MSG("dmf_dcf_set_all_file_mode_ext: not file exist");
        return -1;
    }
    return rv;
}

int dmf_dcf_del_all_obj_ext(int include_ro)
{
    dcf_ctx *c = ext_ctx("dmf_dcf_del_all_obj_ext");
    if (!c)
        return -1;
    int rv = 0;
    for (int t = 0; t < 3; t++)
        if (c->root[t] && dmf_dcf_del_all_obj(t, include_ro) != 0)
            rv = -1;
    return rv;
}

int dmf_dcf_del_file_ext(const char *name)
{
    const char *who = "dmf_dcf_del_file_ext";
    const int t = name ? dcfu_get_ftype(name) : -1;
    if (t < 0 || t > 2) {
        DCF_MSG("%s: Invalid file type", who);
        return -1;
    }
    int32_t idx = 0;
    dcfr *x = nullptr;
    dcf_ctx *c = named(name, who, "Invalid file position", &x, &idx);
    if (!c)
        return -1;
    int pos = -1;
    if (x) {
        lock3(c);
        pos = position_of(c, dcf_plain_to_ext(idx, t));
        unlock3(c);
    }
    if (pos < 0) {
        // Not in the tables: with date lists the file is still removed through the engine.
        if (x && flag(DCF_CFG_DATE_SORT | DCF_CFG_TIME_SORT))
            return dmf_dcf_del_file(t, name);
        DCF_MSG("%s: Invalid file position", who);
        return -1;
    }
    if (dmf_dcf_del_file(t, name) != 0)
        return -1;
    lock3(c);
    const int left = after_delete(c, dcf_plain_to_ext(idx, t), pos, true, who);
    unlock3(c);
    return reposition(left, pos, who);
}

int dmf_dcf_del_file_cache_ext(const char *name)
{
    const char *who = "dmf_dcf_del_file_cache_ext";
    const int t = name ? dcfu_get_ftype(name) : -1;
    if (t < 0 || t > 2) {
        DCF_MSG("%s: Invalid file type", who);
        return -1;
    }
    int32_t idx = 0;
    dcfr *x = nullptr;
    dcf_ctx *c = named(name, who, "Invalid file position", &x, &idx);
    if (!c || !x)
        return -1;
    lock3(c);
    int left = -1;
    const int pos = position_of(c, dcf_plain_to_ext(idx, t));
    if (pos < 0)
        DCF_MSG("%s: Invalid file position", who);
    else if (del_dcf_ele_cache(x, idx, name) == 0)
        left = after_delete(c, dcf_plain_to_ext(idx, t), pos, false, who);
    unlock3(c);
    return reposition(left, pos, who);
}

int32_t dmf_dcf_util_fn_to_id_ext(const char *name)
{
    const char *who = "dmf_dcf_util_fn_to_id_ext";
    if (!name) {
        DCF_MSG("%s: input parameter error", who);
        return 0;
    }
    const int t = dcfu_get_ftype(name);
    if (t < 0 || t > 2) {
        DCF_MSG("%s: unsupport file type", who);
        return 0;
    }
    dcf_ctx *c = dcfu_get_active_ctx();
    if (!c || c->slot < 0) {
        DCF_MSG("%s: Invalid active drive", who);
        return -1;
    }
    return index_in_root(c, t, name, who, "fail to get index");
}

int32_t dcfu_fn_to_index_ext(const char *name, int dir_digits, int file_digits)
{
    if (!name || dir_digits < 0 || dir_digits > 3 || file_digits < 1 || file_digits > 5) {
        DCF_MSG("dcfu_fn_to_index_ext: input parameter error");
        return 0;
    }
    const int t = dcfu_get_ftype(name);
    if (t < 0 || t > 2) {
        DCF_MSG("dcfu_fn_to_index_ext: unsupport file type");
        return 0;
    }
    const int32_t idx = dcfu_fn_to_index(name, dir_digits, file_digits);
    if (idx <= 0 || dcf_index_fnum(idx) == 0) {
        DCF_MSG("dcfu_fn_to_index_ext: invalid filename number");
        return 0;
    }
    return dcf_plain_to_ext(idx, t);
}

int dcfu_check_index_ext(int32_t index)
{
    dcf_ctx *c = dcfu_get_active_ctx();
    if (!c || c->slot < 0) {
        DCF_MSG("dcfu_check_index_ext: Invalid active drive");
        return -1;
    }
    const int t = dcf_ext_rtype(index);
    dcfr *x = t < 3 ? c->root[t] : c->root[DCF_RTYPE_ALL];
    if (!x) {
        DCF_MSG("dcfu_check_index_ext: Invalid dcf root");
        return -1;
    }
    if (dcfu_check_index_bound(x, dcf_ext_to_plain(index)) != 0) {
        DCF_MSG("dcfu_check_index_ext: Invalid filename index(0x%x)", (unsigned)index);
        return -1;
    }
    return 0;
}

int dcfu_index_to_fn_ext(int32_t index, char *name, int size)
{
    dcf_ctx *c = dcfu_get_active_ctx();
    if (!c || c->slot < 0) {
        DCF_MSG("dcfu_index_to_fn_ext: invalid active drive");
        return -1;
    }
    const int t = dcf_ext_rtype(index);
    dcfr *x = t < 3 ? c->root[t] : nullptr;
    if (!x || !name || size <= 0) {
        DCF_MSG("dcfu_index_to_fn_ext: invalid dcf root");
        return -1;
    }
    name[0] = 0;
    const int32_t idx = dcf_ext_to_plain(index);
    ele_info e;
    char path[DCF_ROOT_PATH_LEN];
    // The object's main file of the requested type, as found on the card.
    if (dcfu_check_index_bound(x, idx) != 0 || get_ele_info(x, &e, idx, path) != 0 ||
        dcfu_get_ftype(path) != t || (int)strlen(path) >= size) {
        DCF_MSG("dcfu_index_to_fn_ext: invalid index(0x%x)", (unsigned)index);
        return -1;
    }
    strcpy(name, path);
    return 0;
}

int dcfu_construct_path_ext(int32_t index, const char *ext, char *buf, int size)
{
    if (!buf || size <= 0) {
        DCF_MSG("dcfu_construct_path_ext: invalid filename buffer for output!!");
        return -1;
    }
    buf[0] = 0;
    dcf_ctx *c = dcfu_get_active_ctx();
    const int t = dcf_ext_rtype(index);
    dcfr *x = (c && t < 3) ? c->root[t] : nullptr;
    if (!x || !ext)
        return -1;
    return dcfu_get_filename(x, dcf_ext_to_plain(index), ext, buf, size, nullptr);
}

// The root an index of either form names: an extended index carries its kind; a plain one names
// none and is served by the drive's all-kinds root (type 3), refused on a drive without one.
static dcfr *index_root(int32_t index, const char *who)
{
    dcf_ctx *c = dcfu_get_active_ctx();
    if (!c || c->slot < 0) {
        DCF_MSG("%s: Invalid active drive", who);
        return nullptr;
    }
    dcfr *x = c->root[dcf_ext_rtype(index)];
    if (!x)
        DCF_MSG("%s: Invalid dcf root", who);
    return x;
}

int dcfu_get_postfix_ext(int32_t index, char *out)
{
    if (!out) {
        DCF_MSG("dcfu_get_postfix_ext: Empty output buffer");
        return -1;
    }
    out[0] = 0;
    dcfr *x = index_root(index, "dcfu_get_postfix_ext");
    return x ? dcfu_get_postfix(x, dcf_ext_to_plain(index), out) : -1;
}

int dcfu_get_search_pattern_ext(int32_t index, char *pattern, char *dir)
{
    if (!pattern) {
        DCF_MSG("dcfu_get_search_pattern_ext: Empty output buffer");
        return -1;
    }
    pattern[0] = 0;
    if (dir)
        dir[0] = 0;
    dcfr *x = index_root(index, "dcfu_get_search_pattern_ext");
    return x ? dcfu_get_search_pattern(x, dcf_ext_to_plain(index), pattern, dir) : -1;
}

int dcfu_create_obj_dir_ext(int32_t index)
{
    dcfr *x = index_root(index, "dcfu_create_obj_dir_ext");
    if (!x)
        return -1;
    const int rc = dcfu_create_obj_dir(G_dcf, x, dcf_ext_to_plain(index));
    if (rc == -2)
        DCF_MSG("dcfu_create_obj_dir_ext: Create dir fail");
    return rc;
}

int dcfu_obj_dir_exist_ext(int32_t index)
{
    dcfr *x = index_root(index, "dcfu_obj_dir_exist_ext");
    return x ? dcfu_obj_dir_exist(x, dcf_ext_to_plain(index)) : 0;
}

// ---- the dispatcher's routing ---------------------------------------------------------------------

int dcf_ext_route(uint32_t cmd, uint32_t *p, int *rv)
{
    dcf_ctx *c = dcfu_get_active_ctx();
    if (!rv || !dcf_share_last_on(c))
        return 0;
    const uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    auto ptr = [](uint32_t w) { return reinterpret_cast<void *>(static_cast<uintptr_t>(w)); };
    if (cmd == MW_DMF_GET_LAST_INDEX) {
        *rv = c->share_last->max_index;
        return 1;
    }
    if (cmd == MW_DMF_GET_FILE_AMOUNT) {
        if (v != DCF_RTYPE_ALL)
            return 0;
        *rv = dmf_dcf_get_file_amount_ext();
        return 1;
    }
    switch (cmd) {
    case MW_DMF_SET_CUR_FILE: case MW_DMF_GET_CUR_FILE: case MW_DMF_GET_NEXT_FILE:
    case MW_DMF_GET_PREV_FILE: case MW_DMF_GET_FIRST_FILE: case MW_DMF_GET_LAST_FILE:
    case MW_DMF_IS_FIRST_FILE: case MW_DMF_IS_LAST_FILE: case MW_DMF_GET_FILE_POS: case MW_DMF_DEL_FILE:
    case MW_DMF_GET_TOTAL_FSIZE: case MW_DMF_HAS_READONLY: case MW_DMF_DEL_ALL_FILES:
    case MW_DMF_SET_ALL_FILE_MODE: case MW_DMF_GET_FILE_AT_POS: case MW_DMF_FN_TO_ID:
        break;   // the commands whose first word is the root type
    default:
        return 0;
    }
    if (!p || p[0] != DCF_RTYPE_ALL)
        return 0;
    switch (cmd) {
    case MW_DMF_SET_CUR_FILE: *rv = dmf_dcf_set_cur_file_ext(static_cast<const char *>(ptr(p[1]))); break;
    case MW_DMF_GET_CUR_FILE: *rv = dmf_dcf_get_cur_file_ext(static_cast<char *>(ptr(p[1]))); break;
    case MW_DMF_GET_NEXT_FILE: *rv = dmf_dcf_get_next_file_ext(static_cast<char *>(ptr(p[1]))); break;
    case MW_DMF_GET_PREV_FILE: *rv = dmf_dcf_get_prev_file_ext(static_cast<char *>(ptr(p[1]))); break;
    case MW_DMF_GET_FIRST_FILE: *rv = dmf_dcf_get_first_file_ext(static_cast<char *>(ptr(p[1]))); break;
    case MW_DMF_GET_LAST_FILE: *rv = dmf_dcf_get_last_file_ext(static_cast<char *>(ptr(p[1]))); break;
    case MW_DMF_IS_FIRST_FILE: *rv = dmf_dcf_is_first_file_ext(static_cast<const char *>(ptr(p[1]))); break;
    case MW_DMF_IS_LAST_FILE: *rv = dmf_dcf_is_last_file_ext(static_cast<const char *>(ptr(p[1]))); break;
    case MW_DMF_GET_FILE_POS: *rv = dmf_dcf_get_file_pos_ext(static_cast<const char *>(ptr(p[1]))); break;
    case MW_DMF_DEL_FILE: *rv = dmf_dcf_del_file_ext(static_cast<const char *>(ptr(p[1]))); break;
    case MW_DMF_GET_TOTAL_FSIZE:
        *rv = dmf_dcf_get_total_fsize_ext(static_cast<uint64_t *>(ptr(p[2])), (int)p[1]);
        break;
    case MW_DMF_HAS_READONLY: *rv = dmf_dcf_get_total_fmode_ext(static_cast<uint32_t *>(ptr(p[1]))); break;
    case MW_DMF_DEL_ALL_FILES: *rv = dmf_dcf_del_all_obj_ext((int)p[1]); break;
    case MW_DMF_SET_ALL_FILE_MODE: *rv = dmf_dcf_set_all_file_mode_ext(p[1]); break;
    case MW_DMF_GET_FILE_AT_POS:
        *rv = dmf_dcf_get_file_at_pos_ext((int)p[1], static_cast<char *>(ptr(p[2])));
        break;
    case MW_DMF_FN_TO_ID: *rv = dmf_dcf_util_fn_to_id_ext(static_cast<const char *>(ptr(p[1]))); break;
    default: return 0;
    }
    return 1;
}

}  // extern "C"
