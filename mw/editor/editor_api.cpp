// The movie editor API. A format name that matches nothing, and an editor module that cannot be
// found, are failures the caller sees: an edit never goes on with a stale name or reports success
// for work nobody did.
#include "mw/editor_api.h"

#include <string.h>

#include "core/print.h"
#include "dcf/dcf_fedt_int.h"
#include "mw/format.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

namespace {

constexpr UINT LOG_MODULE = 14;
constexpr char SRC[] = "editor_api";

int fault(unsigned line)
{
    log_printf_module(LOG_MODULE, 0, COLOR_NONE, "%s:%u", SRC, line);
    return -1;
}

UW word(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// The module's operation table, held between CREATE and DELETE.
struct module_table {
    const fmt_module_ops *ops = nullptr;
    explicit module_table(const char *name)
    {
        UW id = 0;
        if (edtmgr_find_format(name, FMT_KIND_EDITOR, &id) < 0 || VQP_format_cmd(MW_FORMAT_CREATE, id, word(&ops)) < 0)
            ops = nullptr;
    }
    ~module_table()
    {
        if (ops) VQP_format_cmd(MW_FORMAT_DELETE, word(&ops), 0);
    }
};

}  // namespace

extern "C" int edtmgr_touch_file(const char *path)
{
    if (!path) return -1;
    ff_stat st{};
    if (ff_fstat(path, &st) >= 0) return 0;
    ff_file *f = ff_fopen(path, "w");
    if (!f) return fault(__LINE__);
    ff_fclose(f);
    return 0;
}

extern "C" int edtmgr_set_format(const char *path, char *out)
{
    static const char *const names[] = {"MP4", "MOV", "m2ts", "MTS", "AVI", "M4A"};
    const char *dot = path ? strchr(path, '.') : nullptr;
    if (dot && out)
        for (const char *n : names)
            if (strncmp(dot + 1, n, strlen(n)) == 0) {
                log_printf_module(LOG_MODULE, 1, COLOR_NONE, "edtmgr_set_format(): %s", n);
                strcpy(out, n);
                return 0;
            }
    log_printf_module(LOG_MODULE, 1, COLOR_NONE, "edtmgr_set_format(): Unknown format: %s", path ? path : "");
    return -1;
}

extern "C" UW edtmgr_get_free_space_kb(void)
{
    const int slot = mw_get_active_slot();
    return slot < 0 ? 0 : fs_get_free_space_kb(char('A' + slot));
}

// The format manager finds modules by a file name: the format name is given as an extension.
extern "C" int edtmgr_find_format(const char *name, UW kind, UW *out)
{
    if (!name || !out || strlen(name) > 8) return -1;
    char probe[10] = ".";
    strcat(probe, name);
    const UW q[2] = {word(probe), kind};
    return VQP_format_cmd(MW_FORMAT_FIND_MODULE, word(q), word(out)) < 0 ? -1 : 0;
}

extern "C" int edtmgr_fmt_process(const char *fmt_name, UW cmd, UW param, UW arg)
{
    module_table t(fmt_name);
    if (!t.ops || !t.ops->process) return fault(__LINE__);
    return t.ops->process(nullptr, cmd, param, arg);
}

extern "C" int edtmgr_fmt_func(const char *fmt_name, UW cmd, UW param)
{
    module_table t(fmt_name);
    if (!t.ops || !t.ops->func) return fault(__LINE__);
    return t.ops->func(nullptr, cmd, param);
}

extern "C" int edtmgr_fmt_cmd(UW cmd, UW a, UW b, UW c)
{
    const UW abc[3] = {a, b, c};
    return VQP_format_cmd(cmd, 0, word(abc));
}

// Whether two movies can be merged: the same companion answer from the DCF management, and the
// same video, sound and extra-track descriptions.
extern "C" int edtmgr_check_merge(const char *path1, const char *path2, UW stream_type1, UW stream_type2)
{
    char c1[dcfedt::NAME] = "", c2[dcfedt::NAME] = "";
    if ((dcfedt::dcf_companion(path1, c1) < 0) != (dcfedt::dcf_companion(path2, c2) < 0)) {
        fault(__LINE__);
        return -5;
    }
    dcfedt::movie_info a{}, b{};
    if (dcfedt::read_movie(path1, stream_type1, stream_type2, &a) < 0) return fault(__LINE__);
    if (dcfedt::read_movie(path2, stream_type1, stream_type2, &b) < 0) return fault(__LINE__);
    const int r = dcfedt::compare_movies(a, b);
    if (r < 0) fault(__LINE__);
    return r;
}
