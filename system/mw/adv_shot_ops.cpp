// The recorder's advanced-snapshot entries, registered at its start.
#include <mwsys/adv_shot_ops.h>

namespace {

const mw_adv_shot_ops *g_adv_shot;

}  // namespace

extern "C" void mw_adv_shot_register(const mw_adv_shot_ops *ops) { g_adv_shot = ops; }

extern "C" const mw_adv_shot_ops *mw_adv_shot_entries(void) { return g_adv_shot; }
