// The recorder command router: option bits masked off, code ranges to the pipes' event bits, to
// the state-transition manager, to state changes, to the registry, and the dispatcher's four ways
// of reaching the implementations.
#include <stddef.h>

#include <core/print.h>

#include "rec_internal.h"

namespace {

enum class route { forward, forward_result, forward_active, pipe_required, none };

// Forward-or-all-with-result: with pipe 0 the last implementation's result is returned.
constexpr rec_code_range forward_result_codes[] = {
    {0xba00105eu, 0xba00105eu}, {0xba001061u, 0xba001061u}, {0xba001068u, 0xba001068u}, {0xba00106du, 0xba00106du},
    {0xba001077u, 0xba001077u}, {0xba001079u, 0xba001079u}, {0xba00107cu, 0xba00107cu}, {0xba0010cfu, 0xba0010d1u},
    {0xba0010f4u, 0xba0010f5u}, {0xba0010f7u, 0xba0010f7u}, {0xba001104u, 0xba001104u}, {0xba001e13u, 0xba001e14u},
    {0xba001e17u, 0xba001e17u}, {0xba001e1cu, 0xba001e1cu},
};

// Forward-to-active: with pipe 0 only the pipes out of STM_IDLE, the last result returned.
constexpr rec_code_range forward_active_codes[] = {
    {0xba00109bu, 0xba00109bu}, {0xba0010e6u, 0xba0010e6u}, {0xba0010f6u, 0xba0010f6u}, {0xba0010fau, 0xba0010fau},
    {0xba001112u, 0xba001112u}, {0xba00111au, 0xba00111au}, {0xba00111fu, 0xba00111fu}, {0xba001121u, 0xba001122u},
    {0xba001126u, 0xba001126u}, {0xba001128u, 0xba001128u}, {0xba00112cu, 0xba00112cu}, {0xba001130u, 0xba001130u},
    {0xba001132u, 0xba001133u}, {0xba001135u, 0xba001135u}, {0xba001140u, 0xba001140u},
};

// Pipe required: pipe 0 is refused.
constexpr rec_code_range pipe_required_codes[] = {
    {0xba001057u, 0xba001057u}, {0xba00105cu, 0xba00105cu}, {0xba00107au, 0xba00107au}, {0xba001087u, 0xba001087u},
    {0xba001089u, 0xba001089u}, {0xba001095u, 0xba001097u}, {0xba001099u, 0xba00109au}, {0xba00109cu, 0xba00109cu},
    {0xba00109eu, 0xba00109eu}, {0xba0010acu, 0xba0010acu}, {0xba0010b1u, 0xba0010b1u}, {0xba0010b7u, 0xba0010b7u},
    {0xba0010bcu, 0xba0010bcu}, {0xba0010e1u, 0xba0010e1u}, {0xba0010ebu, 0xba0010ebu}, {0xba00110fu, 0xba00110fu},
    {0xba001120u, 0xba001120u}, {0xba001e18u, 0xba001e18u}, {0xba001e23u, 0xba001e23u},
};

// No route at all.
constexpr rec_code_range no_route_codes[] = {
    {0xba001059u, 0xba001059u}, {0xba00107fu, 0xba00107fu}, {0xba0010a3u, 0xba0010a3u}, {0xba0010a7u, 0xba0010a7u},
    {0xba0010e8u, 0xba0010e8u}, {0xba00113bu, 0xba00113cu}, {0xba001e1au, 0xba001e1au}, {0xba001e24u, 0xba001e24u},
    {0xba001141u, 0xba001e11u}, {0xba001e15u, 0xba001e15u},
};

route route_of(UW c)
{
    if (c < 0xba001055u || c > REC_CMD_LAST || rec_code_in(no_route_codes, c))
        return route::none;
    if (rec_code_in(pipe_required_codes, c))
        return route::pipe_required;
    if (rec_code_in(forward_result_codes, c))
        return route::forward_result;
    if (rec_code_in(forward_active_codes, c))
        return route::forward_active;
    return route::forward;
}

int to_pipe(UW cmd, UW pipe, UW param)
{
    if (!rec_ctx_used(pipe)) {
        log_printf("ID unknow pipe");
        return -1;
    }
    const RECORDER_CONTEXT &c = G_recorder.contexts[pipe];
    return c.ops->command ? c.ops->command(cmd, c.handle, param) : -1;
}

int to_all(UW cmd, UW param, route how)
{
    int last = 0;
    for (unsigned i = 1; i < REC_CONTEXTS; i++) {
        if (!rec_ctx_used(i))
            continue;
        if (how == route::forward_active && rec_ctx_state(i) == STM_IDLE)
            continue;
        last = to_pipe(cmd, i, param);
    }
    return how == route::forward ? 0 : last;
}

int unknown_command()
{
    rec_error(REC_ERR_COMMAND);
    return -1;
}

constexpr UB state_of_cmd(UW c)
{
    switch (c) {
    case REC_CMD_EXEC_IDLE: return STM_IDLE;
    case REC_CMD_EXEC_PREVIEW: return STM_PREVIEW;
    case REC_CMD_EXEC_MRECORD: return STM_MRECORD;
    case REC_CMD_EXEC_FFOCUS: return STM_FFOCUS;
    case REC_CMD_EXEC_CAPTURE: return STM_CAPTURE;
    case REC_CMD_EXEC_MJPEG: return STM_MJPEG;
    case REC_CMD_EXEC_VORECORD: return STM_VoRECORD;
    case REC_CMD_EXEC_PRERECORD: return STM_PRERECORD;
    default: return 0xff;
    }
}

}  // namespace

extern "C" int mw_recorder_change_state(UW cmd, UW pipe)
{
    if (!rec_ctx_used(pipe)) {
        log_printf("ID unknow pipe");
        return -1;
    }
    for (unsigned i = 1; i < REC_CONTEXTS; i++) {
        if (i != pipe && rec_ctx_used(i) && rec_ctx_state(i) != STM_IDLE) {
            log_printf("other recorder pipe is action");
            return -1;
        }
    }
    int result = 0;
    UB target = state_of_cmd(rec_route_code(cmd));
    if (target == 0xff) {
        rec_error(REC_ERR_COMMAND);
        result = -1;
        target = STM_IDLE;
    }
    const RECORDER_CONTEXT &c = G_recorder.contexts[pipe];
    // A completion left by an earlier waited change whose caller had given up is discarded, so
    // that this wait ends with this change.
    if ((cmd & REC_OPT_WAIT) && c.ops->wait_event)
        c.ops->wait_event(c.handle, REC_EVT_STM_DONE, 0);
    if (rec_stm_post(SMSG_CONFIG, target | (cmd & REC_CMD_OPTION_MASK), pipe) != 0)
        return -1;
    if (cmd & REC_OPT_WAIT) {
        if (c.ops->wait_event)
            c.ops->wait_event(c.handle, REC_EVT_STM_DONE, G_recorder.stm_wait_timeout);
        if (rec_ctx_state(pipe) != target) {
            log_printf("state not correct");
            rec_error(REC_ERR_COMMAND);
            return -1;
        }
    }
    return result;
}

extern "C" int mw_recorder_dispatch(UW cmd, UW pipe, UW param)
{
    const UW c = rec_route_code(cmd);
    int r;
    if (rec_own_cmd(c, pipe, param, &r))
        return r;
    const route how = route_of(c);
    switch (how) {
    case route::none:
        return unknown_command();
    case route::pipe_required:
        if (pipe == 0) {
            log_printf("REC: CMD %x must assign desired pipeline id!", static_cast<unsigned>(cmd));
            rec_error(REC_ERR_COMMAND);
            return 0;
        }
        return to_pipe(cmd, pipe, param);
    default:
        return pipe == 0 ? to_all(cmd, param, how) : to_pipe(cmd, pipe, param);
    }
}

extern "C" int mw_recorder_cmd(UW cmd, UW pipe, UW param)
{
    const UW c = rec_route_code(cmd);
    if (c <= REC_CMD_BASE_LAST_REFUSED)
        return unknown_command();
    if (c <= REC_CMD_EVENT_LAST) {
        // The code itself is the event pattern; every code of the range has bit 0x1000 (and some
        // bit 0x2000), which are the pipes' transition lock and done bits: an event command must
        // neither release a transition lock another task holds nor end a waited state change.
        mw_recorder_set_event(cmd & ~(REC_EVT_STM_LOCK | REC_EVT_STM_DONE), pipe);
        return 0;
    }
    if (c <= REC_NOTIFY_LAST)
        return rec_stm_post(cmd, param, pipe);
    if (c <= REC_CMD_STATE_LAST)
        return mw_recorder_change_state(cmd, pipe);
    switch (c) {
    case REC_CMD_REGISTER:
        return mw_recorder_register(reinterpret_cast<const rec_impl_ops *>(static_cast<uintptr_t>(pipe)),
                                    reinterpret_cast<INT *>(static_cast<uintptr_t>(param)));
    case REC_CMD_CREATE:
        return mw_recorder_create(pipe, reinterpret_cast<INT *>(static_cast<uintptr_t>(param)));
    case REC_CMD_DELETE:
        return mw_recorder_delete(pipe);
    default:
        return mw_recorder_dispatch(cmd, pipe, param);
    }
}
