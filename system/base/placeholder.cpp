// Stand-ins for the system services that are not built yet (device framework and host agent). Each does only what its callers
// rely on; none reports a success it did not have. The issues that build these services replace this file.
#include <string.h>

#include <core/print.h>
#include <itron.h>

#include "system/services.h"
#include <core/ext.h>

// ---------------------------------------------------------------------------------------------
// Device framework and host agent.

uint32_t msg_console_block[4];

extern "C" int msg_service_init(void)
{
    return -1;   // no host link
}

// The agent's service tasks: never created (see abs_cre_tsk), so never run.
extern "C" void msg_receiver_task(VP_INT) { ext_tsk(); }
extern "C" void dbg_service_task(VP_INT) { ext_tsk(); }
extern "C" void dbg_worker_task(VP_INT) { ext_tsk(); }
extern "C" void brs_service_task(VP_INT) { ext_tsk(); }
extern "C" void vtty_agent_task(VP_INT) { ext_tsk(); }

extern "C" int vtty_console_init(void)
{
    return -1;
}

extern "C" int dev_vtty_register(void)
{
    return -1;
}

extern "C" int dev_syscall_init(void)
{
    return -1;
}

extern "C" int dev_stdio_open(void)
{
    return -1;
}

extern "C" int dev_serial_register(void)
{
    return -1;
}

