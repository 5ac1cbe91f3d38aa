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
