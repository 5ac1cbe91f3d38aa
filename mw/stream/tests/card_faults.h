// What the stream tests do to the card under the critical-section streams: syncs are counted,
// and a write can be made slow (a card that takes `ms_per_mib` per MiB) or fail (the card gone).
#pragma once

#include <itron.h>

#include "storage/cfs.h"

namespace cardfault {

struct state {
    int syncs = 0;
    UW ms_per_mib = 0;
    bool gone = false;
    int writes = 0;
};
inline state &st() {
    static state s;
    return s;
}

}  // namespace cardfault

extern "C" int __real_cfs_fsync(int index);
extern "C" UW __real_cfs_fwrite(const void *buf, UW size, UW count, int index);
