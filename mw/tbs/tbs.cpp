// The TBS pipeline manager. Every command runs under the second mutex, so one pipeline command
// runs at a time; the implementation and instance tables change under the first as well.
#include "mw/tbs.h"

#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "mwsys/msgmgr.h"

namespace {

struct instance {
    UH in_use;
    UH handle;
    const tbs_pipe_ops *ops;
};
static_assert(sizeof(instance) == 8, "an instance is two words");

struct tbs_rec {
    ID mtx, mtx2;
    UB initialised;
    UW impls;
    const tbs_pipe_ops *impl[TBS_MAX_IMPLS];
    instance *inst;
    void *inst_raw;
};
tbs_rec tbs;

void post(UW id, UW which) { mw_post_msg3(id, which, 0); }

ID new_mutex()
{
    const T_CMTX c = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&c);
    return id > 0 ? ID(id) : 0;
}

template <class T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }
void put(UW out, int v)
{
    if (out) *ptr<int>(out) = v;
}

int register_impl(UW table, UW out)
{
    const tbs_pipe_ops *ops = ptr<const tbs_pipe_ops>(table);
    if (!ops) {
        log_printf("TBS pipeline impl pointer is NULL");
        post(TBS_ERR_MISSING, 5);
        return -1;
    }
    if (tbs.impls >= TBS_MAX_IMPLS) {
        log_printf("Too many TBS pipeline impl were registered.");
        post(TBS_ERR_TOO_MANY, 5);
        return -1;
    }
    const int r = ops->init ? ops->init() : 0;
    if (r < 0) {
        post(TBS_ERR_REFUSED, 5);
        put(out, -1);
        return r;
    }
    loc_mtx(tbs.mtx);
    put(out, int(tbs.impls));
    tbs.impl[tbs.impls++] = ops;
    unl_mtx(tbs.mtx);
    return r;
}

int create_instance(UW impl, UW out)
{
    loc_mtx(tbs.mtx);
    if (impl >= TBS_MAX_IMPLS || !tbs.impl[impl]) {
        unl_mtx(tbs.mtx);
        log_printf("TBS pipeline impl has not been registered");
        post(TBS_ERR_MISSING, 6);
        return -1;
    }
    UW n = 0;
    while (n < TBS_MAX_INSTANCES && tbs.inst[n].in_use) n++;
    if (n == TBS_MAX_INSTANCES) {
        unl_mtx(tbs.mtx);
        log_printf("Too many TBS pipeline instances");
        post(TBS_ERR_TOO_MANY, 6);
        return -1;
    }
    instance &i = tbs.inst[n];
    i.in_use = 1, i.ops = tbs.impl[impl];
    put(out, int(n));
    const int h = i.ops->create ? i.ops->create(n, 0) : -1;
    if (h < 0) {
        i = instance{};
        post(TBS_ERR_REFUSED, 6);
        put(out, -1);
    } else {
        i.handle = UH(h);
    }
    unl_mtx(tbs.mtx);
    return h;
}

int release_instance(UW n)
{
    if (n >= TBS_MAX_INSTANCES || !tbs.inst[n].in_use) {
        log_printf("TBS pipeline instance %d is not active, no need to release", int(n));
        post(TBS_ERR_MISSING, 7);
        return -1;
    }
    instance &i = tbs.inst[n];
    const int r = i.ops->release ? i.ops->release(i.handle) : 0;
    if (r < 0) {
        post(TBS_ERR_REFUSED, 7);
        return r;
    }
    loc_mtx(tbs.mtx);
    i = instance{};
    unl_mtx(tbs.mtx);
    return r;
}

int pipe_opr(UW cmd, UW p1, UW p2)
{
    switch (cmd & ~0x00ff0000u) {
    case TBS_PIPE_REGISTER: return register_impl(p1, p2);
    case TBS_PIPE_CREATE: return create_instance(p1, p2);
    case TBS_PIPE_RELEASE: return release_instance(p1);
    default:
        log_printf("tbs_exec_pipe_opr: unknown operation serial no %d", int(cmd & 0xff));
        return -1;
    }
}

int pipe_fun(UW cmd, UW p1, UW p2)
{
    const UW n = p1 & 0xff;
    if (!tbs.inst) {
        log_printf("tbs_exec_pipe_fun: instance %d info is empty", int(n));
    } else if (n >= TBS_MAX_INSTANCES || !tbs.inst[n].in_use) {
        log_printf("tbs_exec_pipe_fun: instance %d is not used", int(n));
    } else {
        const tbs_pipe_ops *ops = tbs.inst[n].ops;
        return ops->func ? ops->func(cmd, p1, p2) : -1;
    }
    post(TBS_ERR_INSTANCE, 4);
    return -1;
}

int zero() { return 0; }
int zero3(UW, UW, UW) { return 0; }
int zero1(UW) { return 0; }

}  // namespace

extern "C" int zelv_tbs_init(void)
{
    if (tbs.initialised) {
        log_printf("zelv_tbs_init: already initialized");
        post(TBS_ERR_INIT_TWICE, 1);
        return 0;
    }
    memset(&tbs, 0, sizeof tbs);
    tbs.mtx = new_mutex();
    if (!tbs.mtx) {
        log_printf("zelv_tbs_init: can't create mutex");
        post(TBS_ERR_MUTEX, 1);
        return 0;
    }
    tbs.mtx2 = new_mutex();
    if (!tbs.mtx2) {
        log_printf("zelv_tbs_init: can't create mutex2");
        post(TBS_ERR_MUTEX, 1);
        return 0;
    }
    void *al = nullptr;
    if (get_mpl_align_buf(&al, &tbs.inst_raw, TBS_MAX_INSTANCES * sizeof(instance), 32,
                          mpl_get_id(MPL_IDX_CACHED)) != 0 || !al) {
        log_printf("zelv_tbs_init: allocate mem fail");
        post(TBS_ERR_MEMORY, 1);
        return 0;
    }
    tbs.inst = static_cast<instance *>(al);
    memset(tbs.inst, 0, TBS_MAX_INSTANCES * sizeof(instance));
    tbs.initialised = 1;
    return 0;
}

extern "C" int zelv_tbs_func(UW cmd, UW p1, UW p2)
{
    // A record whose set-up failed part way is not initialised: nothing to serve then.
    if (!tbs.initialised) return 0;
    if (loc_mtx(tbs.mtx2) != E_OK) return -1;
    int r;
    switch (cmd & 0xf00u) {
    case TBS_TYPE_PIPE_OPR: r = pipe_opr(cmd, p1, p2); break;
    case TBS_TYPE_PIPE_FUN: r = pipe_fun(cmd, p1, p2); break;
    default:
        log_printf("zelv_tbs_func: unknown cmd type 0x%X", unsigned(cmd & 0xf00u));
        r = -1;
    }
    unl_mtx(tbs.mtx2);
    return r;
}

extern "C" int mw_tbs_cmd(UW cmd, UW p1, UW p2) { return VQP_tbs_cmd(cmd, p1, p2); }

extern "C" const mw_component_ops zelv_tbs_ops = {
    .init = zelv_tbs_init,
    .lock = zero,
    .unlock = zero,
    .set = zero3,
    .get = zero3,
    .command = zelv_tbs_func,
    .status = zero1,
};

// The Message Manager's own post takes a block (the interrupt variant in an interrupt), writes
// the id and the two words with parameter size 8 and priority 0x10, and gives the block back
// when it cannot be sent: exactly this call.
extern "C" int mw_post_msg3(UW id, UW w1, UW w2) { return mw_msgmgr_post(id, w1, w2); }
