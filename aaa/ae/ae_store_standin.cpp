// Stand-ins for the 3A store's entries until the store exists: each fails and says so.

#include <core/print.h>

#include "ae_store.h"

int ae_store_put_exposure(UW ch, int mode, const ae_exp_record *)
{
    log_printf("3A store not built: exposure of ch %u (mode %d) dropped", static_cast<unsigned>(ch), mode);
    return -1;
}

int ae_store_set_flicker_mode(UB mode)
{
    log_printf("3A store not built: flicker mode %u dropped", static_cast<unsigned>(mode));
    return -1;
}
