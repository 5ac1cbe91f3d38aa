// Stand-ins until the file API is linked into the storage library: without card access no
// object can be looked up, so every lookup fails.

#include <string.h>

#include "dmf/dcf_ele.h"

extern "C" int get_ele_info(dcfr *, ele_info *out, int32_t, char *path)
{
    if (out)
        memset(out, 0, sizeof *out);
    if (path)
        path[0] = 0;
    return -1;
}
