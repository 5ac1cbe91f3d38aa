// The recorder calls of the record and video libraries: commands through the recorder's command
// entry, the pipe handles, and the recorder framework's set operation.
#include <mwsys/registry.h>

#include "app3/app_lib_ext.h"
#include "app3/app_rec.h"

extern "C" int app_rec_cmd(UW cmd, UW pipe, UW arg) { return VQP_recorder_cmd(cmd, pipe, arg); }

extern "C" int app_rec_cmd_ptr(UW cmd, UW pipe, const void *arg)
{
    return VQP_recorder_cmd(cmd, pipe, static_cast<UW>(reinterpret_cast<uintptr_t>(arg)));
}

extern "C" int app_rec_pipe(UW bits) { return app_lib_ext->rec_pipe(bits); }

extern "C" int app_rec_fw_set(UW id, UW value)
{
    const UW args[3] = {id, value, 0};
    return mw_module_set(static_cast<UW>(mw_role_word[MW_ROLE_RECORDER]), args);
}

extern "C" int app_rec_to_pipe(UW bits, UW cmd, UW arg)
{
    const int p = app_rec_pipe(bits);
    return p < 0 ? -1 : app_rec_cmd(cmd, static_cast<UW>(p), arg);
}

extern "C" int app_rec_to_pipe_ptr(UW bits, UW cmd, const void *arg)
{
    return app_rec_to_pipe(bits, cmd, static_cast<UW>(reinterpret_cast<uintptr_t>(arg)));
}
