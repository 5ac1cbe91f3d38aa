// The 3A store's entries the AE writes, reached through the operations the 3A loop registers;
// until it does, each fails as an unregistered service does.

#include <core/print.h>

#include "ae_store.h"

namespace {
ae_store_ops ops;
}  // namespace

void ae_store_register(const ae_store_ops *o) { ops = o ? *o : ae_store_ops{}; }

int ae_store_put_exposure(UW ch, int mode, const ae_exp_record *rec)
{
    if (!ops.put_exposure) {
        log_printf("3A store not built: exposure of ch %u (mode %d) dropped", static_cast<unsigned>(ch), mode);
        return -1;
    }
    return ops.put_exposure(ch, mode, rec);
}

int ae_store_set_flicker_mode(UB mode)
{
    if (!ops.set_flicker_mode) {
        log_printf("3A store not built: flicker mode %u dropped", static_cast<unsigned>(mode));
        return -1;
    }
    return ops.set_flicker_mode(mode);
}

int ae_store_set_still_scale(UB scale)
{
    if (!ops.set_still_scale) {
        log_printf("3A store not built: still scale %u dropped", static_cast<unsigned>(scale));
        return -1;
    }
    return ops.set_still_scale(scale);
}

int ae_store_still_scale_on(void)
{
    if (!ops.still_scale_on) {
        log_printf("3A store not built: no still scale switch");
        return -1;
    }
    return ops.still_scale_on();
}
