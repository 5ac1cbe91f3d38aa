// What the mux manager's files share: the source-line log of a failure.
#pragma once

#include <core/print.h>

#include "recorder/mmgr.h"
#include "recorder/recorder.h"

#define MMGR_FAIL() log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s:%u", __FILE__, static_cast<unsigned>(__LINE__))

void mmgr_requests_clear();

// The recorder context (slot 5) reached from a mark: the handler of its implementation.
inline int mmgr_call_handler(const mmgr_mark *m, UW id, UW p1, UW slot, UW p2)
{
    const rec_impl_ops *ops = m->kind < REC_IMPL_SLOTS ? G_recorder.impl_ops[m->kind] : nullptr;
    if (!ops || !ops->mux_message)
        return MMGR_ERR_TYPE;
    return ops->mux_message(id, p1, slot, p2);
}
