// The slot of the player's monitor object in the middleware module table.
#include "core/util.h"

namespace {
plyr_monitor *g_monitor;
}

extern "C" {

int mw_plyr_monitor_register(UW type, void *obj, void *arg) {
    if (type == PLYR_MON_ATTACH) {
        plyr_monitor *m = static_cast<plyr_monitor *>(obj);
        if (g_monitor || !m || !m->attach)
            return -1;
        int rc = m->attach(obj);
        if (rc >= 0)
            g_monitor = m;
        return rc;
    }
    if (!g_monitor)
        return -1;
    if (type >= PLYR_MON_OP1 && type <= PLYR_MON_OP4) {
        int (*op)(void *) = g_monitor->op[type - PLYR_MON_OP1];
        return op ? op(obj) : -1;
    }
    return g_monitor->other ? g_monitor->other(type, obj, arg) : -1;
}

int mw_plyr_monitor_attach(void *obj) { return mw_plyr_monitor_register(PLYR_MON_ATTACH, obj, nullptr); }
int mw_plyr_monitor_op1(void *arg) { return mw_plyr_monitor_register(PLYR_MON_OP1, arg, nullptr); }
int mw_plyr_monitor_op2(void *arg) { return mw_plyr_monitor_register(PLYR_MON_OP2, arg, nullptr); }
int mw_plyr_monitor_op3(void *arg) { return mw_plyr_monitor_register(PLYR_MON_OP3, arg, nullptr); }
int mw_plyr_monitor_op4(void *arg) { return mw_plyr_monitor_register(PLYR_MON_OP4, arg, nullptr); }
int mw_plyr_monitor_op5(UW type, void *obj, void *arg) {
    if (!g_monitor || !g_monitor->other)
        return -1;
    return g_monitor->other(type, obj, arg);
}

}  // extern "C"
