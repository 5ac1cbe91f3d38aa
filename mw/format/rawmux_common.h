// What the pre-record, dummy and custom muxers share: a mutex and an instance table of
// fixed-size records from memory pool 2 (the in-use mark at a fixed place in each record), the
// module-wide instance-count parameter, the failure report, and the frame feed of a context.
#pragma once

#include "mw/format_api.h"
#include "mw/rawmux.h"
#include "module_log.h"

namespace rawmux {

struct table {
    UB initialised;
    UW max, rec, used_at;   // instances, bytes per record, offset of the in-use byte
    ID mtx;
    UB *tab;
    void *raw;
};

using fmtlog::fail;
// init: the mutex and the zeroed table; the texts are the module's own messages.
int init(table &t, const char *again, const char *no_mutex, UW table_msg, const char *no_table);
// set(NULL, FMT_PARAM_INSTANCES, n): a zeroed table of n records (refused while one is in use).
int set_instances(table &t, UW n, const char *no_table);
// The first free record, marked used (with its index in the first 16 bits when `indexed`), or NULL.
UB *take(table &t, bool indexed);
void give_back(table &t, UB *rec);

inline const fmt_mux_feed *feed_of(fmt_media_ctx *m, UW off)
{
    return reinterpret_cast<const fmt_mux_feed *>(static_cast<uintptr_t>(fmt_mc_u32(m, off)));
}
struct stream_of {
    const stream_io_ops *io;
    stream_handle *h;
};
inline stream_of stream_at(fmt_media_ctx *m, UW off)
{
    return {reinterpret_cast<const stream_io_ops *>(static_cast<uintptr_t>(fmt_mc_u32(m, off))),
            reinterpret_cast<stream_handle *>(static_cast<uintptr_t>(fmt_mc_u32(m, off + 4)))};
}
// Peek frame n of a track: 0, 1 when none is waiting, -1 on failure (no feed counts as one).
int peek(const fmt_mux_feed *f, UW track, UW n, fmt_mux_frame *out);
// A frame's bytes from its ring to the stream: 0 or -1.
int write_frame(const stream_of &s, const fmt_mux_frame &f);

}  // namespace rawmux
