// Stand-ins: the DCF flavour and the index manager cannot be registered yet.

#include "mw/dmf.h"

static_assert(sizeof(dmf_instance_rec) == 16, "DMF instance record is four words");

extern "C" int mw_dcf_select(void)
{
    return -1;
}

extern "C" int mw_index_register(void)
{
    return -1;
}
