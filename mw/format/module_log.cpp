// Log lines and failure reports of the format modules that share them.
#include "module_log.h"

#include <stdarg.h>
#include <stdio.h>

#include "core/print.h"
#include "mwsys/msgmgr.h"

namespace fmtlog {

namespace {
void vnote(const char *fmt, va_list ap)
{
    char line[160];
    vsnprintf(line, sizeof line, fmt, ap);
    log_printf_module(8, 1, COLOR_NONE, "%s", line);
}
}  // namespace

void note(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vnote(fmt, ap);
    va_end(ap);
}

int fail(UW msg, const char *fmt, ...)
{
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        vnote(fmt, ap);
        va_end(ap);
    }
    if (msg) mw_msgmgr_post(msg, 0, 0);
    return -1;
}

}  // namespace fmtlog
