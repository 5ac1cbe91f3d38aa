// The still-capture set-up of the image library behind the recorder's still flows.
#include <core/print.h>

#include "recorder/rec_still_setup.h"

namespace {
rec_still_setup_fn setup_fn = nullptr;
}

void rec_still_setup_register(rec_still_setup_fn fn) { setup_fn = fn; }

int rec_still_cap_setup(const rec_still_setup_req *req)
{
    if (!setup_fn) {
        log_printf("rec_still_cap_setup not built");
        return -1;
    }
    return setup_fn(req);
}
