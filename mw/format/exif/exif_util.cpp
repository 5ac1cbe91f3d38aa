/*
 * Writes the failure lines to the log and hands out zeroed blocks from the cached memory pool.
 * fail_post also posts a message and returns -1, so callers can return its result directly.
 * pget_mpl does not wait, so an exhausted pool gives nullptr at once.
 */
#include "exif_util.h"

#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "mwsys/msgmgr.h"

namespace exif {

void fail_line(const char *fn, unsigned line) { log_printf_module(8, 1, COLOR_NONE, "%s:failed at line %u", fn, line); }
void unexpected(const char *fn, int data, unsigned line)
{
    log_printf_module(8, 1, COLOR_NONE, "%s: Unexpected data=%d at line %u", fn, data, line);
}
void invalid_param(const char *fn, uint32_t p, unsigned line)
{
    log_printf_module(8, 1, COLOR_NONE, "%s: invalid param1=%x at line %u", fn, static_cast<unsigned>(p), line);
}

int fail_post(const char *fn, unsigned line, uint32_t msg)
{
    fail_line(fn, line);
    mw_msgmgr_post(msg, 0, 0);
    return -1;
}

void *pool_zalloc(uint32_t n)
{
    VP p = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), n, &p) != E_OK || !p) return nullptr;
    memset(p, 0, n);
    return p;
}

void pool_free(void *p)
{
    if (p) rel_mpl(mpl_get_id(MPL_IDX_CACHED), p);
}

}  // namespace exif
