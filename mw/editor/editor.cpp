// The editor command entry. Editing a file takes long and touches the file system in steps, so
// the commands are serialised by a mutex of their own (priority inheritance: a low-priority
// editor holding it is raised while a higher-priority caller waits).
#include "mw/editor.h"

#include <core/print.h>
#include <mwsys/registry.h>

namespace {

constexpr UINT LOG_MODULE = 14;
ID mtx;

int fault(unsigned line)
{
    log_printf_module(LOG_MODULE, 0, COLOR_NONE, "%s:%u", "mw/editor/editor", line);
    return -1;
}

}  // namespace

extern "C" int mw_editor_cmd(UW cmd, UW p1, UW p2)
{
    if (!mtx) {
        const T_CMTX c = {TA_INHERIT, 0};
        const ER_ID id = acre_mtx(&c);
        if (id <= 0) return fault(__LINE__);
        mtx = ID(id);
    }
    if (loc_mtx(mtx) != E_OK) return fault(__LINE__);
    // The role dispatcher says "No editor was registered" and fails when the role is empty.
    const int r = VQP_editor_cmd(cmd, p1, p2);
    unl_mtx(mtx);
    return r;
}
