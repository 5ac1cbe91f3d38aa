// The stream manager: the registry of back-ends (ids in order of registration, never removed)
// and the twelve stream handles. Every command runs under the manager's mutex, made at the first
// command; a command the manager does not know goes to the func of the back-end named by p1.
#include <string.h>

#include "core/print.h"
#include "str_common.h"

namespace {

constexpr char path[] = "mw/stream/stream";

struct manager {
    UB tried;                                  // the mutex was made (or failed) once
    ID mtx;
    UW count;
    const stream_io_ops *ops[STREAM_BACKENDS];
    UB used[STREAM_HANDLES];
    stream_handle handles[STREAM_HANDLES];
};
manager mgr;

#define FAIL() (strm::fail_line(path, __LINE__), -1)
#define FAIL_P(p) (strm::fail_line_param(path, __LINE__, (p)), -1)

template <typename T> T *as(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

const stream_io_ops *backend(UW id) { return id < mgr.count ? mgr.ops[id] : nullptr; }

int do_register(const stream_io_ops *ops, UW *id)
{
    if (!ops || !id || mgr.count >= STREAM_BACKENDS) return FAIL();
    if (!ops->init || ops->init() < 0) {
        // Registering nothing while answering success would leave the caller an old id that
        // names another back-end; the failed init is refused.
        return FAIL();
    }
    *id = mgr.count;
    mgr.ops[mgr.count++] = ops;
    return 0;
}

int command(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case MW_STREAM_REGISTER:
        return do_register(as<const stream_io_ops>(p1), as<UW>(p2));
    case MW_STREAM_CREATE: {
        const stream_io_ops *o = backend(p1);
        if (!o || !p2) return FAIL_P(p1);
        *as<const stream_io_ops *>(p2) = o;
        return 0;
    }
    case MW_STREAM_DELETE:
        if (!p1) return FAIL();
        *as<const stream_io_ops *>(p1) = nullptr;
        return 0;
    case MW_STREAM_SET:
    case MW_STREAM_GET: {
        const stream_io_ops *o = backend(p1);
        const UW *a = as<const UW>(p2);
        if (!o || !a) return FAIL_P(p1);
        stream_handle *h = as<stream_handle>(a[0]);
        return cmd == MW_STREAM_SET ? o->set(h, a[1], a[2]) : o->get(h, a[1], as<UW>(a[2]));
    }
    case MW_STREAM_ALLOC_HANDLE: {
        stream_handle **out = as<stream_handle *>(p2);
        if (!out) return FAIL();
        for (int i = 0; i < STREAM_HANDLES; i++) {
            if (mgr.used[i]) continue;
            mgr.used[i] = 1;
            mgr.handles[i] = stream_handle{};
            *out = &mgr.handles[i];
            return 0;
        }
        *out = nullptr;
        return FAIL();
    }
    case MW_STREAM_FREE_HANDLE:
        for (int i = 0; i < STREAM_HANDLES; i++) {
            if (as<stream_handle>(p2) != &mgr.handles[i]) continue;
            mgr.used[i] = 0;
            mgr.handles[i] = stream_handle{};
            return 0;
        }
        return FAIL_P(p2);
    default: {
        const stream_io_ops *o = backend(p1);
        if (!o) return FAIL_P(p1);
        return o->func(cmd, p2, 0);
    }
    }
}

}  // namespace

extern "C" int VQP_stream_cmd(UW cmd, UW p1, UW p2)
{
    if (!mgr.tried) {
        mgr.tried = 1;
        if (strm::create_mutex(&mgr.mtx) < 0) {
            log_printf("VQP_stream_cmd: can't create mutex");
            mgr.mtx = 0;
        }
    }
    strm::guard g(mgr.mtx);
    if (!g.held) {
        log_printf("VQP_stream_cmd(%u, %u, %u)", static_cast<unsigned>(cmd), static_cast<unsigned>(p1),
                   static_cast<unsigned>(p2));
        return -1;
    }
    return command(cmd, p1, p2);
}
