// Stand-in: the index manager cannot be registered yet.

#include "mw/dmf.h"

static_assert(sizeof(dmf_instance_rec) == 16, "DMF instance record is four words");

extern "C" int mw_index_register(void)
{
    return -1;
}
