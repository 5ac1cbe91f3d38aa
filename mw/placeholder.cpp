// The DMF entry's instance record, checked where the DMF layer's header is first built.

#include "mw/dmf.h"

static_assert(sizeof(dmf_instance_rec) == 16, "DMF instance record is four words");
