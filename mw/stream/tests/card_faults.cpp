/*
 * Counts syncs and writes in shared state before forwarding them; only a write can be dropped or
 * delayed.
 */
#include "card_faults.h"

extern "C" int __wrap_cfs_fsync(int index)
{
    cardfault::st().syncs++;
    return __real_cfs_fsync(index);
}

extern "C" UW __wrap_cfs_fwrite(const void *buf, UW size, UW count, int index)
{
    cardfault::state &s = cardfault::st();
    s.writes++;
    if (s.gone) return 0;
    const UW n = __real_cfs_fwrite(buf, size, count, index);
    const uint64_t bytes = uint64_t(n) * size;
    // At 2000 per MiB, 65536 bytes wait 125 + 1 ms.
    if (s.ms_per_mib) dly_tsk(static_cast<RELTIM>(bytes * s.ms_per_mib / (1024 * 1024) + 1));
    return n;
}
