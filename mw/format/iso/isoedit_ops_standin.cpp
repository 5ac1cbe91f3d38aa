// Stand-ins for the edit operations not built yet: each says so and fails, as a module without
// the operation does. Whoever builds the operations removes this file.
#include "isoedit_ops.h"

#include <core/print.h>

namespace {

int missing(const char *what)
{
    log_printf("%s: not available", what);
    return -1;
}

}  // namespace

extern "C" {

int iso_merge_new(isoedit_env *, const uint32_t *) { return missing("iso_merge_new"); }

}
