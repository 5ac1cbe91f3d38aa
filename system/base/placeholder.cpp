// Stand-ins for the system services that are not built yet (device framework and host agent). Each does only what its callers
// rely on; none reports a success it did not have. The issues that build these services replace this file.
#include <string.h>

#include <core/print.h>
#include <itron.h>

#include "system/services.h"
#include <core/ext.h>

// ---------------------------------------------------------------------------------------------
// Device framework and host agent.

// The agent's debug service tasks: never created (see abs_cre_tsk), so never run.
extern "C" void dbg_service_task(VP_INT) { ext_tsk(); }
extern "C" void dbg_worker_task(VP_INT) { ext_tsk(); }
