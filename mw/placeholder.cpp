// Stand-ins for the DMF registry: no file-management implementation is registered, so every
// command fails, and the DCF flavour and index manager cannot be registered.

#include "mw/dmf.h"

static_assert(sizeof(dmf_instance_rec) == 16, "DMF instance record is four words");

extern "C" int mw_dmf_cmd(uint32_t, const uint32_t *, uint32_t *)
{
    return -1;
}

extern "C" int mw_dcf_select(void)
{
    return -1;
}

extern "C" int mw_index_register(void)
{
    return -1;
}
