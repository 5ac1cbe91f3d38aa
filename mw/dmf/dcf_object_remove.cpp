// Deletion and moves of objects: their files taken off the card, and the engine's picture (tables,
// date lists, the merged list) kept right.

#include <string.h>

#include "dcf_engine_int.h"
#include "dcf_object_int.h"
#include "dmf/dcf_dbx.h"
#include "dmf/dcf_ele.h"
#include "dmf/dcf_ext.h"
#include "dmf/dcf_itm.h"
#include "dmf/dcf_table.h"
#include "dmf/dcf_util.h"
#include "storage/ff.h"

using namespace dcf;
using namespace dcf_object_int;

extern "C" {

int dcf_del_file_at_real_root(int type, int32_t idx, const char *path, uint64_t size)
{
    dcf_ctx *c = act_ctx();
    if (!c) {
        DCF_MSG("dcf_del_file_at_real_root: Invalid active drive(%d)", act_slot());
        return -1;
    }
    const char *base = path ? path : "";
    for (const char *p = base; *p; p++)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    if (base[0] && dcfu_is_ancilla(base))
        return 0;
    int ft = type;
    if (type == DCF_RTYPE_ALL) {
        int cls = dcfu_get_ext_class(base, 1);
        ft = cls ? dcfu_ftype2rtype(cls) : -1;
    }
    dcfr *r = (ft >= 0 && ft < 3) ? c->root[ft] : nullptr;
    dcfr *all = c->root[DCF_RTYPE_ALL];
    if (!r && !all) {
        DCF_MSG("dcf_del_file_at_real_root: Invalid active dcf root");
        return -1;
    }
    int rv = 0;
    dcfr *const pair[2] = {r, all};
    for (dcfr *x : pair) {
        if (!x || (x == all && r == all))
            continue;
        lock(x);
        if (del_dcf_ele(x, idx, path, size, 0) != 0) {
            rv = -1;
        } else {
            ele_info gone{};
            gone.size = size;
            dcf_itm_object_removed(x, idx, &gone);
        }
        unlock(x);
    }
    return rv;
}

int dcf_del_dir(int type, const char *dir)
{
    (void)type;
    if (!dir || !dir[0]) {
        DCF_MSG("dcf_del_dir: Empty input buffer");
        return -1;
    }
    dcf_ctx *c = act_ctx();
    if (!c) {
        DCF_MSG("dcf_del_dir: Invalid active drive");
        return -1;
    }
    char d[DCF_ROOT_PATH_LEN];
    strncpy(d, dir, sizeof d - 1);
    d[sizeof d - 1] = 0;
    size_t n = strlen(d);
    while (n > 3 && (d[n - 1] == '\\' || d[n - 1] == '/'))
        d[--n] = 0;
    char rootdir[4] = {d[0], ':', '\\', 0};
    if (ff_chdir(rootdir) != 0)
        DCF_MSG("dcf_del_dir: Can't change to root dir.");
    if (ff_rmdir(d) != 0)
        return -1;
    const char *last = d;
    for (const char *p = d; *p; p++)
        if (*p == '\\' || *p == '/')
            last = p + 1;
    int dnum = 0, i = 0;
    for (; i < 3 && last[i] >= '0' && last[i] <= '9'; i++)
        dnum = dnum * 10 + (last[i] - '0');
    if (i == 3 && dnum >= DCF_MIN_DIR)
        for (int g = 0; g < DCF_GROUPS && c->groups; g++) {
            dcf_root_group *gr = &c->groups[g];
            if (gr->root_types[0] == 0xff || !ieq(gr->dir_postfix[dnum - DCF_MIN_DIR], last + 3))
                continue;
            dcf_dir_bm_clear(gr->dir_sequence, dnum);
            dcf_dir_bm_clear(gr->dir_forbid, dnum);
            gr->dir_postfix[dnum - DCF_MIN_DIR][0] = 0;
            dcf_itm_dir_removed(c, g, dnum);
        }
    return 0;
}

int dmf_dcf_del_file(int type, const char *path)
{
    dcf_ctx *c = act_ctx();
    if (!c) {
        DCF_MSG("dmf_dcf_del_file: Invalid active dirve");
        return -1;
    }
    dcfr *r = (type >= 0 && type < DCF_ROOT_TYPES) ? c->root[type] : nullptr;
    if (!r || !path) {
        DCF_MSG("dmf_dcf_del_file: Invalid active dcf root");
        return -1;
    }
    dcfr *all = c->root[DCF_RTYPE_ALL];
    update_pending_dcf_ele(r, r == all ? nullptr : all);
    int32_t idx = dcfu_fn_to_index_chk(r, path);
    const int cls = dcfu_get_ext_class(path, 0);
    const int ft = cls ? dcfu_ftype2rtype(cls) : -1;
    if (idx <= 0 || ft < 0)
        return -1;
    if (type != DCF_RTYPE_ALL && ft != type) {
        log_printf_color(COLOR_RED, "dmf_dcf_del_file: file_type(%d) is not match with root_type(%d)", ft, type);
        return -1;
    }
    dcfr *fr = c->root[ft] ? c->root[ft] : r;
    const bool exists = dcfu_file_exist(path) == 1;
    if (check_object_closed(&fr->pending, (uint32_t)idx) == 0) {
        if (exists) {
            log_printf_color(COLOR_RED, "dmf_dcf_del_file: the object(0x%x) is not closed and exists.", (unsigned)idx);
            return -1;
        }
        DCF_MSG("dmf_dcf_del_file: the object(0x%x) is not closed and doesn't exist.", (unsigned)idx);
        dcfr *const pair[2] = {fr, all};
        for (dcfr *x : pair)
            if (x) {
                del_dcf_ele_cache(x, idx, path);
                remove_from_pending_queue(&x->pending, (uint32_t)idx);
            }
        DCF_MSG("dmf_dcf_del_file: remove the object from cache.");
        return -1;
    }
    if (!exists) {
        DCF_MSG("dmf_dcf_del_file: the object(0x%x) is closed but doesn't exist.", (unsigned)idx);
        return -1;
    }
    ele_info e;
    if (check_dcf_ele_by_fn(fr, path, &e) != 0) {
        DCF_MSG("dmf_dcf_del_file: check_dcf_ele_by_fn() fails.");
        return -1;
    }
    if (dcfu_is_readonly(path) == 1 || e.readonly) {
        DCF_MSG("DCF object(%d) is locked", (int)idx);
        return -1;
    }
    file_list &l = g_list_a;
    char dir[DCF_ROOT_PATH_LEN];
    if (list_number(fr, idx, l, dir) != 0)
        return -1;
    dcf_date_forget(ft, idx, path);   // while its file still gives the day
    const int dcls = dcfu_get_ext_class(path, 1);
    const bool sweep = (cfg()->companion_delete_mask >> ft) & 1;
    int rv = 0;
    bool dropped = false;
    char survivor[DCF_ROOT_PATH_LEN] = "";
    int survivor_type = -1;
    for (int i = 0; i < l.n; i++) {
        char p[DCF_ROOT_PATH_LEN];
        fmt(p, sizeof p, "%s%s", dir, l.name[i]);
        const int k = dcfu_get_ext_class(l.name[i], 1);
        if (k == dcls || sweep) {
            if (ff_remove(p) != 0) {
                DCF_MSG("%d: Fail to ff_remove", __LINE__);
                rv = -1;
            }
            continue;
        }
        const int st = k ? dcfu_ftype2rtype(k) : -1;
        if (!survivor[0] && st >= 0 && c->root[st] && dcfu_is_main_file(c->root[st], l.name[i])) {
            strcpy(survivor, p);
            survivor_type = st;
        }
    }
    if (!dropped && dcf_del_file_at_real_root(ft, idx, path, e.size) != 0) {
        DCF_MSG("%d: Fail to dcf_del_file_at_real_root", __LINE__);
        rv = -1;
    }
    fr->pbc_ctrl_flags |= 1;
    if (all)
        all->pbc_ctrl_flags |= 1;
    if (survivor[0])
        dcf_update_object(all ? DCF_RTYPE_ALL : survivor_type, survivor);
    const int d = dcf_index_dnum(idx);
    if (flag(DCF_CFG_RM_EMPTY_DIR) && dir_objects(fr, d) == 0)
        dcf_del_dir(type, dir);
    return rv;
}

int dmf_dcf_del_obj(int type, const char *path, int lock_check)
{
    dcf_ctx *c = act_ctx();
    if (!c) {
        DCF_MSG("dmf_dcf_del_obj: Invalid active drive");
        return -1;
    }
    dcfr *r = (type >= 0 && type < DCF_ROOT_TYPES) ? c->root[type] : nullptr;
    if (!r) {
        DCF_MSG("dmf_dcf_del_obj: Invalid active dcf root");
        return -1;
    }
    update_pending_dcf_ele(r, r == c->root[DCF_RTYPE_ALL] ? nullptr : c->root[DCF_RTYPE_ALL]);
    int32_t idx = path ? dcfu_fn_to_index_chk(r, path) : -1;
    if (idx <= 0) {
        DCF_MSG("dmf_dcf_del_obj: invalid filename (1)");
        return -1;
    }
    if (lock_check) {
        int ro = dcfu_is_readonly(path);
        if (ro < 0) {
            DCF_MSG("DCF object(%d) was not created", (int)idx);
            return -1;
        }
        if (ro == 1) {
            DCF_MSG("DCF object(%d) is locked", (int)idx);
            return 1;
        }
    }
    dcf_date_forget(type, idx, path);
    int rv = dcf_del_file_at_real_root(type, idx, path, 0);
    if (dcfu_get_ext_class(path, 0) == 1) {
        char thm[DCF_ROOT_PATH_LEN];
        strncpy(thm, path, sizeof thm - 1);
        thm[sizeof thm - 1] = 0;
        char *dot = strrchr(thm, '.');
        if (dot && (size_t)(dot - thm) + 4 < sizeof thm) {
            strcpy(dot, ".THM");
            ff_remove(thm);
        }
    }
    return rv;
}

int dmf_dcf_del_all_obj(int type, int include_ro)
{
    dcf_ctx *c = act_ctx();
    if (!c) {
        DCF_MSG("dmf_dcf_del_all_obj: Invalid active drive");
        return -1;
    }
    dcfr *r = (type >= 0 && type < DCF_ROOT_TYPES) ? c->root[type] : nullptr;
    dcf_root_group *g = r ? group(r) : nullptr;
    if (!r || !g) {
        DCF_MSG("dmf_dcf_del_all_obj: Invalid dcf root");
        return -1;
    }
    static const char *const rows[3][6] = {
        {"*.JPG", "*.MPO", nullptr},
        {"*.AAC", "*.MP3", "*.WAV", "*.PCM", "*.M4A", nullptr},
        {"*.MP4", "*.AVI", "*.TS", "*.MOV", "*.THM", nullptr},
    };
    const UW mode = include_ro ? 0x2007fu : 0x21020u;
    int rv = 0;
    for (int d = DCF_MIN_DIR; d <= DCF_MAX_DIR; d++) {
        if (!dcf_dir_bm_test(g->dir_sequence, d))
            continue;
        char dir[DCF_ROOT_PATH_LEN];
        fmt(dir, sizeof dir, "%s%c%0*d%s", r->root_path, r->slash[0], (int)r->dir_num_len, d,
            g->dir_postfix[d - DCF_MIN_DIR]);
        for (int t = 0; t < 3; t++) {
            if (type != DCF_RTYPE_ALL && t != type)
                continue;
            for (int i = 0; rows[t][i]; i++) {
                UW n = 0;
                int e = ff_cleandir(dir, rows[t][i], mode, &n);
                if (e != 0 && e != -1 && ff_get_errnum() != 0 && n == 0)
                    continue;
            }
        }
        if (flag(DCF_CFG_RM_EMPTY_DIR))
            ff_rmdir(dir);
    }
    dcf_itm_group_emptied(c, r->root_gidx);
    if (flag(DCF_CFG_KEEP_FNUM))
        c->flags |= 1;
    // The picture follows the card at once.
    if (dcf_refresh(c->drive, 1) != 0)
        rv = -1;
    return rv;
}

int dmf_dcf_mov_file(int type, const char *src, const char *dst)
{
    dcf_ctx *c = act_ctx();
    if (!c || !src || !dst || type < 0 || type >= DCF_ROOT_TYPES)
        return -1;
    dcfr *sr = c->root[type];
    if (!sr)
        return -1;
    const int32_t sidx = dcfu_fn_to_index_chk(sr, src);
    ele_info e;
    if (sidx <= 0 || check_dcf_ele_by_fn(sr, src, &e) != 0)
        return -1;
    if (dcfu_file_exist(src) != 1) {
        DCF_MSG("dmf_dcf_mov_file: source file not exist");
        return -1;
    }
    if (dcfu_is_readonly(src) == 1 || e.readonly) {
        DCF_MSG("dmf_dcf_mov_file: source file is read-only");
        return -1;
    }
    const char dl = up(dst[0]);
    int ds = -1;
    for (int i = 0; i < DCF_DRIVES; i++)
        if (G_dcf->drive_letter[i] == dl && G_dcf->ctbl[i].slot >= 0)
            ds = i;
    if (ds < 0)
        return -1;
    ff_devinfo dev;
    if (ff_getdev(dl, &dev) == 0) {
        const uint64_t free_kb = dev.free_clusters * dev.spc * dev.bps / 1024;
        if (free_kb < (e.size + 1023) / 1024) {
            DCF_MSG("dmf_dcf_mov_file: free_space(%dKB) shortage", (int)free_kb);
            return -1;
        }
    }
    dcf_ctx *dc = &G_dcf->ctbl[ds];
    dcfr *dr = dc->root[type] ? dc->root[type] : dc->root[DCF_RTYPE_ALL];
    const int32_t didx = dr ? dcfu_fn_to_index_chk(dr, dst) : -1;
    if (didx <= 0) {
        DCF_MSG("invalid filename (%d)", __LINE__);
        return -1;
    }
    // The destination number must not hold locked recordings: they are never overwritten.
    file_list &dl_files = g_list_a;
    char ddir[DCF_ROOT_PATH_LEN];
    const int saved = G_dcf->act_slot;
    G_dcf->act_slot = ds;
    int lr = list_number(dr, didx, dl_files, ddir);
    G_dcf->act_slot = saved;
    if (lr != 0)
        return -1;
    for (int i = 0; i < dl_files.n; i++)
        if (dl_files.attr[i] & FF_ATTR_RDONLY) {
            DCF_MSG("dmf_dcf_mov_file: destination number holds read-only files");
            return -1;
        }
    file_list &sl = g_list_b;
    char sdir[DCF_ROOT_PATH_LEN];
    if (list_number(sr, sidx, sl, sdir) != 0 || sl.n == 0)
        return -1;
    int rc = copy_dcf_ele(G_dcf, type, c->slot, ds, sidx, didx, dst);
    if (rc < 0)
        return -1;
    if (rc == 1)
        for (int i = 0; i < dl_files.n; i++) {
            char p[DCF_ROOT_PATH_LEN];
            fmt(p, sizeof p, "%s%s", ddir, dl_files.name[i]);
            ff_remove(p);
        }
    // Destination base: its directory part and name up to the number's end.
    char dbase[DCF_ROOT_PATH_LEN];
    strncpy(dbase, dst, sizeof dbase - 1);
    dbase[sizeof dbase - 1] = 0;
    char *dot = strrchr(dbase, '.');
    if (dot)
        *dot = 0;
    const int stem = sr->dcf_type == 0 ? 8 : (int)slen(sr->file_prefix, DCF_PREFIX_LEN) + sr->file_num_len;
    const bool same = up(src[0]) == dl;
    int moved = 0, rv = 0;
    auto &to = g_to;
    for (int i = 0; i < sl.n && rv == 0; i++) {
        char from[DCF_ROOT_PATH_LEN];
        fmt(from, sizeof from, "%s%s", sdir, sl.name[i]);
        fmt(to[i], sizeof to[i], "%s%s", dbase, sl.name[i] + stem);
        // Across drives the kit cannot move: the file is copied, and the source removed only
        // once every copy is made.
        int e2 = same ? ff_move(from, to[i]) : ff_copy(from, to[i]);
        if (e2 != 0) {
            rv = -1;
            break;
        }
        moved++;
    }
    if (rv != 0) {
        // Undo: copies are removed, moved files go back.
        for (int i = 0; i < moved; i++) {
            char from[DCF_ROOT_PATH_LEN];
            fmt(from, sizeof from, "%s%s", sdir, sl.name[i]);
            if (same)
                ff_move(to[i], from);
            else
                ff_remove(to[i]);
        }
        G_dcf->act_slot = ds;
        del_dcf_ele_cache(dr, didx, dst);
        G_dcf->act_slot = saved;
        return -1;
    }
    if (!same)
        for (int i = 0; i < sl.n; i++) {
            char from[DCF_ROOT_PATH_LEN];
            fmt(from, sizeof from, "%s%s", sdir, sl.name[i]);
            ff_remove(from);
        }
    sr->pbc_ctrl_flags |= 1;
    const int ft = dcfu_get_ftype(src);
    dcf_date_forget_index(ft, sidx);
    dcf_date_enter_moved(ft, didx, dst);
    return dcf_del_file_at_real_root(type, sidx, src, e.size);
}

}  // extern "C"
