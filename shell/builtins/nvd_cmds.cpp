// "nvd": the objects of the two NVD stores (preferences and calibration) saved from and loaded
// into files, erased, tested, listed and released.
#include <string.h>

#include <core/heap.h>
#include <core/util.h>

#include "shell/zelqsh.h"
#include "storage/ff.h"
#include "storage/nvd.h"
#include "core/heap_buf.h"

namespace {

constexpr const char *STORES = "pref|calib";

int usage(zelqsh_env *env, const char *cmd)
{
    zelqsh_printf(env, "Usage: %s save [%s] [id] [filename]\n", cmd, STORES);
    zelqsh_printf(env, "       %s load [%s] [id] [filename]\n", cmd, STORES);
    zelqsh_printf(env, "       %s erase [%s|all] [id|all]\n", cmd, STORES);
    zelqsh_printf(env, "       %s erase_entire [%s|all]\n", cmd, STORES);
    zelqsh_printf(env, "       %s sf [%s|all] [size] [objects]\n", cmd, STORES);
    zelqsh_printf(env, "       %s stat [%s|all]\n", cmd, STORES);
    zelqsh_printf(env, "       %s deinit [%s|all]\n", cmd, STORES);
    return -1;
}

// The stores a word selects: first and last id; false for another word.
bool stores_of(const char *w, bool all_ok, int *first, int *last)
{
    if (!strcmp(w, "pref")) *first = *last = 0;
    else if (!strcmp(w, "calib")) *first = *last = 1;
    else if (all_ok && !strcmp(w, "all")) *first = 0, *last = 1;
    else return false;
    return true;
}

// At least one word, so an empty store still has a buffer to read into.
bool get_buf(heap_buf &b, UW size) { return b.get(size ? size : 4); }

int do_save(zelqsh_env *env, int store, int id, const char *path)
{
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr) {
        zelqsh_printf(env, "File is not exist!\n");
        return -1;
    }
    ff_stat st{};
    int rc = 0;
    heap_buf b;
    if (ff_fstat_by_handle(f, &st) != 0 || st.size > 0xffffffffu) {
        zelqsh_printf(env, "ff_fstat error!\n");
        rc = -1;
    } else if (!get_buf(b, UW(st.size))) {
        rc = -1;
    } else if (ff_fread(b.p, 1, UW(st.size), f) != UW(st.size)) {
        zelqsh_printf(env, "ff_fread error!\n");
        rc = -1;
    }
    ff_fclose(f);
    return rc == 0 ? nvd_save(store, id, b.p, UW(st.size)) : rc;
}

int do_load(zelqsh_env *env, int store, int id, const char *path)
{
    const int size = nvd_get_obj_size(store, id);
    if (size < 0) return size;
    if (size == 0) return NVD_ERR_ABSENT;
    heap_buf b;
    if (!get_buf(b, UW(size))) return -1;
    int rc = nvd_load(store, id, b.p, UW(size));
    if (rc != 0) return rc;
    ff_file *f = ff_fopen(path, "w");
    if (f == nullptr) {
        zelqsh_printf(env, "File is not exist!\n");
        return -1;
    }
    if (ff_fwrite(b.p, 1, UW(size), f) != UW(size)) {
        zelqsh_printf(env, "ff_fwrite error!\n");
        rc = -1;
    }
    if (ff_fclose(f) != 0) rc = -1;
    return rc;
}

int do_sf(zelqsh_env *env, int first, int last, UW size, UW objects)
{
    heap_buf b, r;
    if (!get_buf(b, size) || !get_buf(r, size)) return -1;
    for (UW i = 0; i < size; i++) b.p[i] = UB(i);
    int rc = 0;
    for (int s = first; s <= last; s++)
        for (UW k = 0; k < objects; k++) {
            const int id = int(k % UW(nvd_max_objects(s)));
            rc = nvd_save(s, id, b.p, size);
            if (rc == 0 && nvd_get_obj_size(s, id) != int(size)) rc = NVD_ERR_ABSENT;
            if (rc == 0) rc = nvd_load(s, id, r.p, size);
            for (UW i = 0; rc == 0 && i < size; i++)
                if (r.p[i] != UB(i)) rc = -1;
            zelqsh_printf(env, "%s:\ttest object %d %s\n", nvd_name(s), id, rc == 0 ? "success" : "failure");
        }
    if (rc < 0) zelqsh_printf(env, "nvd straightforward failure!\n");
    return rc;
}

int do_stat(zelqsh_env *env, int store)
{
    static nvd_info info;
    const int rc = nvd_get_info(store, &info);
    if (rc != 0) return rc;
    zelqsh_printf(env, "%s\n", nvd_name(store));
    zelqsh_printf(env, "----------------------------------\n");
    zelqsh_printf(env, "sector number of meta: %d\n", int(info.meta_sectors));
    zelqsh_printf(env, "number of max objects: %d\n", int(info.max_objects));
    zelqsh_printf(env, "number of objects sotred: %d\n", int(info.objects));
    zelqsh_printf(env, "number of free sectors: %d\n", int(info.free_sectors));
    zelqsh_printf(env, "number of free size: %d KB\n\n", int(info.free_sectors / 2));
    for (UW i = 0; i < info.max_objects; i++) {
        zelqsh_printf(env, "<object ID %d>\n", int(i));
        zelqsh_printf(env, "object data size:        %d\n", int(info.obj[i].size));
        zelqsh_printf(env, "start sector of object:  %d\n", int(info.obj[i].first));
        zelqsh_printf(env, "sector number of object: %d\n", int(info.obj[i].count));
        zelqsh_printf(env, "crc check sum of object: 0x%x\n", unsigned(info.obj[i].crc));
        zelqsh_printf(env, "\n");
    }
    return 0;
}

int run(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 3) return usage(env, argv[0]);
    const char *sub = argv[1];
    const bool single = !strcmp(sub, "save") || !strcmp(sub, "load");
    const bool known = (single && argc == 5) || (!strcmp(sub, "sf") && argc == 5) ||
                       (!strcmp(sub, "erase") && argc == 4) ||
                       ((!strcmp(sub, "erase_entire") || !strcmp(sub, "stat") || !strcmp(sub, "deinit")) && argc == 3);
    if (!known) return usage(env, argv[0]);
    int first, last;
    if (!stores_of(argv[2], !single, &first, &last)) {
        zelqsh_printf(env, "wrong nvd, it should be pref or calib\n");
        return -1;
    }
    UW a = 0, b = 0;
    if (single) {
        if (str_to_u32(argv[3], &a) != 0) return usage(env, argv[0]);
        return !strcmp(sub, "save") ? do_save(env, first, int(a), argv[4]) : do_load(env, first, int(a), argv[4]);
    }
    if (!strcmp(sub, "sf")) {
        if (str_to_u32(argv[3], &a) != 0 || str_to_u32(argv[4], &b) != 0) return usage(env, argv[0]);
        return do_sf(env, first, last, a, b);
    }
    int rc = 0;
    for (int s = first; s <= last; s++) {
        int r = 0;
        if (!strcmp(sub, "erase")) {
            const bool all = !strcmp(argv[3], "all");
            if (!all && str_to_u32(argv[3], &a) != 0) return usage(env, argv[0]);
            for (int id = all ? 0 : int(a); id < (all ? nvd_max_objects(s) : int(a) + 1); id++) {
                const int e = nvd_erase(s, id);
                if (e != 0) {
                    zelqsh_printf(env, "%s: erase object %d failed\n", nvd_name(s), id);
                    r = e;
                }
            }
        } else if (!strcmp(sub, "erase_entire")) {
            r = nvd_erase_entire(s);
            if (r != 0) zelqsh_printf(env, "%s: erase failed\n", nvd_name(s));
        } else if (!strcmp(sub, "stat")) {
            r = do_stat(env, s);
        } else {
            r = nvd_deinit(s);
            if (r != 0) zelqsh_printf(env, "%s: deinit failed\n", nvd_name(s));
        }
        if (r != 0) rc = r;
    }
    return rc;
}

}  // namespace

extern "C" int cmd_nvd(zelqsh_env *env, int argc, char **argv)
{
    const int rc = run(env, argc, argv);
    if (rc < 0) zelqsh_printf(env, "failed (%d) ...\n", rc);
    return rc;
}
