// Stand-ins for the DMF registry: no file-management implementation is registered, so every
// command fails, and the DCF flavour and index manager cannot be registered.
#include <system/startlog.h>

#include "mw/dmf.h"

static_assert(sizeof(dmf_instance_rec) == 16, "DMF instance record is four words");

extern "C" int mw_dmf_cmd(uint32_t, const uint32_t *, uint32_t *)
{
    startlog_add("mw_dmf_cmd");
    return -1;
}

extern "C" int mw_dcf_select(void)
{
    startlog_add("mw_dcf_select");
    return -1;
}

extern "C" int mw_index_register(void)
{
    startlog_add("mw_index_register");
    return -1;
}
