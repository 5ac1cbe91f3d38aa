// An object appended to another (its files become the other's next split parts), the sizes of
// object portions, DCF object ids and the last index set from a name or spread over a group.

#include <string.h>

#include <initializer_list>

#include "dcf_engine_int.h"
#include "dmf/dcf_dbx.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_itm.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"

using namespace dcf;

namespace {

constexpr int root_numbers = DCF_DRIVES * DCF_ROOT_TYPES;   // object ids name roots 0..19

dcf_ctx *act_ctx() { return dcfu_get_active_ctx(); }

dcfr *root_of_type(const dcf_ctx *c, int type)
{
    return c && type >= 0 && type < DCF_ROOT_TYPES ? c->root[type] : nullptr;
}

// The second root a portion also changes: the type-3 root for a root of one type, the video
// root for a type-3 request.
dcfr *portion_partner(const dcf_ctx *c, int type)
{
    return type == DCF_RTYPE_ALL ? c->root[DCF_RTYPE_VIDEO] : c->root[DCF_RTYPE_ALL];
}

// Path of part `part` of the object whose main file is main_path, with the extension of
// `ext_from`: part 0 is the main name itself.
bool part_name(const dcfr *r, const char *main_path, const char *ext_from, int part, char *out, size_t n)
{
    const char *dot = strrchr(main_path, '.'), *edot = strrchr(ext_from, '.');
    if (!dot || !edot || fmt(out, n, "%.*s%s", (int)(dot - main_path), main_path, edot) >= (int)n)
        return false;
    return part == 0 || dmf_dcf_get_split_file(r, part, out) == 0;
}

// Bytes of the ".THM" beside path, which is deleted; 0 when there is none.
uint64_t thm_size(const char *path)
{
    const char *dot = strrchr(path, '.');
    char thm[DCF_ROOT_PATH_LEN];
    ff_stat st;
    if (!dot || fmt(thm, sizeof thm, "%.*s.THM", (int)(dot - path), path) >= (int)sizeof thm ||
        ff_fstat(thm, &st) != 0)
        return 0;
    return dcf_delete_thm(path) == 0 ? st.size : 0;
}

bool exists(const char *path)
{
    ff_stat st;
    return ff_fstat(path, &st) == 0;
}

// A portion added to (add) or taken from the root of the type and its partner root.
int change_portion(int type, int32_t index, uint64_t size, int ro, bool add)
{
    dcf_ctx *c = act_ctx();
    if (!c) {
        DCF_MSG(add ? "dcf_add_portion: Invalid active slot" : "dcf_del_portion: Invalid active slor");
        return -1;
    }
    dcfr *r = root_of_type(c, type);
    if (!r) {
        if (add)
            DCF_MSG("dcf_add_portion %d: Invalid active dcf root", 1);
        else
            DCF_MSG("dcf_del_portion: Invalid active dcf root");
        return -1;
    }
    dcfr *t = portion_partner(c, type);
    if (add && type == DCF_RTYPE_ALL && !t) {
        DCF_MSG("dcf_add_portion %d: Invalid active t_dcf root", 2);
        return -1;
    }
    int rv = 0;
    for (dcfr *x : {r, t == r ? nullptr : t}) {
        if (!x)
            continue;
        lock(x);
        if (add)
            add_sizes(x, dcf_index_dnum(index), size, (ro & 1) != 0);
        else if (del_dcf_ele_portion(x, index, size, (ro & 1) ? DCF_MODE_RO : 0) != 0)
            rv = -1;
        unlock(x);
    }
    return rv;
}

}  // namespace

extern "C" {

int dcf_add_portion(int type, int32_t index, uint64_t size, int ro)
{
    return change_portion(type, index, size, ro, true);
}

int dcf_del_portion(int type, int32_t index, uint64_t size, int ro)
{
    return change_portion(type, index, size, ro, false);
}

int dcf_obj_id_to_index(int id, dcfr **root, int32_t *index)
{
    const uint32_t num = (uint32_t)id >> 27;
    if (!G_dcf || id < 0 || num >= (uint32_t)root_numbers || !root || !index) {
        DCF_MSG("Wrong dcf_obj_id %d", id);
        return -1;
    }
    *root = &G_dcf->phys_root_info[num];
    *index = (int32_t)(((uint32_t)id & 0x7ffffffu) + (uint32_t)DCF_INDEX_BASE);
    return 0;
}

int dcf_obj_id_to_name(int id, char *name)
{
    dcfr *r = nullptr;
    int32_t index = 0;
    if (!name || dcf_obj_id_to_index(id, &r, &index) != 0)
        return -1;
    ele_info e;
    char path[DCF_ROOT_PATH_LEN];
    if (dcfu_check_index_bound(r, index) != 0 || get_ele_info(r, &e, index, path) != 0) {
        name[0] = 0;
        return -1;
    }
    strcpy(name, path);
    return 0;
}

int dcf_set_last_index_by_name(int type, const char *path)
{
    dcfr *r = root_of_type(act_ctx(), type);
    const int32_t index = r && path ? dcfu_fn_to_index_chk(r, path) : -1;
    if (index <= 0)
        return -1;
    return dcf_set_last_index(type, index);
}

int dcf_delete_thm(const char *path)
{
    const char *dot = path ? strrchr(path, '.') : nullptr;
    char thm[DCF_ROOT_PATH_LEN];
    if (!dot || fmt(thm, sizeof thm, "%.*s.THM", (int)(dot - path), path) >= (int)sizeof thm)
        return -1;
    return ff_remove(thm) == 0 ? 0 : -1;
}

int dcf_propagate_last_index(int slot, const dcfr *r)
{
    if (!G_dcf || slot < 0 || slot >= DCF_DRIVES || G_dcf->ctbl[slot].slot < 0 || !r)
        return -1;
    for (dcfr *x : G_dcf->ctbl[slot].root)
        if (x && x != r && x->root_gidx == r->root_gidx)
            x->last_index = r->last_index;
    return 0;
}

int dcf_append_object(int type, const char *dst, const char *src)
{
    dcf_ctx *c = act_ctx();
    dcfr *r = root_of_type(c, type);
    if (!r || !dst || !src)
        return -1;
    const int32_t didx = dcfu_fn_to_index_chk(r, dst), sidx = dcfu_fn_to_index_chk(r, src);
    if (didx <= 0 || sidx <= 0 || didx == sidx) {
        DCF_MSG("dcf_append_object: invalid filename (%d)", 1);
        return -1;
    }
    ele_info de, se;
    if (check_dcf_ele_by_fn(r, dst, &de) != 0 || check_dcf_ele_by_fn(r, src, &se) != 0) {
        DCF_MSG("dcf_append_object: invalid filename (%d)", 2);
        return -1;
    }
    // Every name is built and found free before the first file moves: a half-done append would
    // leave parts under both objects.
    constexpr int max_parts = 100;
    const int count = se.fcount > 0 ? se.fcount : 1;
    if (de.fcount + count > max_parts || cfg()->split_digitals < 1) {
        DCF_MSG("dcf_append_object: invalid filename (%d)", 3);
        return -1;
    }
    static char from[max_parts][DCF_ROOT_PATH_LEN], to[max_parts][DCF_ROOT_PATH_LEN];
    for (int i = 0; i < count; i++)
        if (!part_name(r, src, src, i, from[i], sizeof from[i]) ||
            !part_name(r, dst, src, de.fcount + i, to[i], sizeof to[i]) || !exists(from[i]) || exists(to[i])) {
            DCF_MSG("dcf_append_object: invalid filename (%d)", 4);
            return -1;
        }
    for (int i = 0; i < count; i++)
        if (ff_rename(from[i], to[i]) != 0) {
            DCF_MSG("dcf_append_object: invalid filename (%d)", 5);
            return -1;
        }
    // The source's thumbnail goes with it; the tables counted its bytes with the source.
    uint64_t thm = 0;
    if (type == DCF_RTYPE_VIDEO)
        thm = thm_size(src);
    dcf_date_forget_index(dcfu_get_ftype(src), sidx);
    dcf_del_file_at_real_root(type, sidx, src, se.size + thm);
    dcf_add_portion(type, didx, se.size, se.readonly ? 1 : 0);
    if (r->pbc_index == didx)
        r->pbc_pcount = (uint16_t)(r->pbc_pcount + count);
    r->pbc_ctrl_flags |= 1;
    // The index database follows the destination's new size from the held table.
    ele_info now = de;
    now.size += se.size;
    now.fcount = (uint8_t)(de.fcount + count);
    dcf_itm_object_entered(r, didx, &now, 1);
    if (dcfr *all = c->root[DCF_RTYPE_ALL]; all && all != r)
        dcf_itm_object_entered(all, didx, &now, 1);
    return 0;
}

}  // extern "C"
