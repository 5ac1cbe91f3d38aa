// Test-only firmware: a task that dereferences a null pointer.
#include <itron.h>

#include "null_task.h"

namespace {

volatile UW *volatile null_ptr;

}  // namespace

// Out of the sanitizers' sight: the host must really fault.
extern "C" __attribute__((no_sanitize("undefined"))) void null_deref_task(VP_INT)
{
    *null_ptr = 0x1234;
    ext_tsk();
}
