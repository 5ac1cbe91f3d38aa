#include "str_common.h"

#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "mwsys/msgmgr.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

namespace strm {

void fail_line(const char *path, unsigned line)
{
    log_printf_module(print_module, 1, COLOR_NONE, "%s:failed at line %u", path, line);
}

void fail_line_param(const char *path, unsigned line, UW param)
{
    log_printf_module(print_module, 1, COLOR_NONE, "%s:failed at line %u,param=%u", path, line,
                      static_cast<unsigned>(param));
}

void post(UW id) { mw_msgmgr_post(id, 0, 0); }

int fail(const char *path, unsigned line, UW msg)
{
    fail_line(path, line);
    post(msg);
    return -1;
}

int create_mutex(ID *out)
{
    const T_CMTX m = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&m);
    if (id <= 0) return -1;
    *out = static_cast<ID>(id);
    return 0;
}

int init_backend(const char *path, UB *initialised, ID *mtx, void **ctx, UW bytes)
{
    if (*initialised) return fail(path, __LINE__, MW_STREAM_ERR_INIT);
    if (create_mutex(mtx) < 0) return fail(path, __LINE__, MW_STREAM_ERR_MUTEX);
    *ctx = pool_zalloc(bytes);
    if (!*ctx) return fail(path, __LINE__, MW_STREAM_ERR_MEMORY);
    *initialised = 1;
    return 0;
}

void *pool_zalloc(UW size)
{
    VP p = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), size, &p) != E_OK || !p) return nullptr;
    memset(p, 0, size);
    return p;
}

void pool_free(void *p)
{
    if (p) rel_mpl(mpl_get_id(MPL_IDX_CACHED), p);
}

char active_drive()
{
    const int slot = mw_get_active_slot();
    return slot < 0 || slot >= 26 ? 0 : static_cast<char>('A' + slot);
}

int alignment_fits(char drive, UW value)
{
    if (!drive) return -1;
    const int c = fs_get_cluster_size(drive);
    if (c <= 0) return -1;
    return value % static_cast<UW>(c) == 0 ? 1 : 0;
}

int slot_of(const char *name)
{
    if (!name) return -1;
    const char d = name[0];
    if (d >= 'a' && d <= 'z') return d - 'a';
    if (d >= 'A' && d <= 'Z') return d - 'A';
    return -1;
}

void copy_name(char *dst, const char *src, UW n)
{
    if (!n) return;
    UW i = 0;
    for (; src && src[i] && i + 1 < n; i++) dst[i] = src[i];
    dst[i] = 0;
}

}  // namespace strm
