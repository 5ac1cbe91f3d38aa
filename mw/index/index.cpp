// The index manager: up to three registered index store modules and five index contexts. Every
// command runs under the manager's mutex, made at the first command; a command the manager does
// not know goes to every registered module's func.
#include <string.h>

#include "core/print.h"
#include "mw/index.h"
#include "system/mw_startup.h"

namespace {

// Routes each command word to a registered module or to the manager's own tables, one command at a
// time. VQP_index_cmd takes the mutex and command() does the work, so nothing below it locks
// again. A client registers a module, fetches its operation table with MW_INDEX_CREATE and a
// context with MW_INDEX_GET_CONTEXT, then calls the table's open, read, write and close directly.
// Those direct calls bypass the manager's mutex, so a module has to guard its own state.
constexpr UINT print_module = 8;

struct manager {
    UB tried;
    ID mtx;
    UW count;
    const idx_module_ops *ops[IDX_MODULES];
    UB used[IDX_CONTEXTS];
    idx_ctx ctx[IDX_CONTEXTS];
};
manager mgr;

// Command arguments are 32-bit words that carry addresses, so objects passed through them must lie
// where an address fits in a UW.
template <typename T> T *as(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

int failed(const char *fn)
{
    log_printf_module(print_module, 1, COLOR_NONE, "%s:failed.", fn);
    return -1;
}

int failed_id(const char *fn, UW id)
{
    log_printf_module(print_module, 1, COLOR_NONE, "%s:failed,id:%d", fn, static_cast<int>(id));
    return -1;
}

const idx_module_ops *module(UW id) { return id < mgr.count ? mgr.ops[id] : nullptr; }

// p2 addresses three words: the context (0 for a global parameter), the parameter id, and the
// value to set or the address that receives it.
int param(UW cmd, UW id, UW p2)
{
    const bool set = cmd == MW_INDEX_SET_PARAM;
    const idx_module_ops *o = module(id);
    const UW *a = as<const UW>(p2);
    if (!o || !a) return failed_id(set ? "mw_index_set_param" : "mw_index_get_param", id);
    idx_ctx *c = as<idx_ctx>(a[0]);
    return set ? o->set(c, a[1], a[2]) : o->get(c, a[1], as<UW>(a[2]));
}

int command(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case MW_INDEX_REGISTER: {
        const idx_module_ops *o = as<const idx_module_ops>(p1);
        if (mgr.count >= IDX_MODULES || !o || !o->init || !p2) return failed("mw_index_register");
        // The module initialises before it gets a place, so a failed init leaves the table and
        // count unchanged. The id handed out is the count before the increment: 0 for the first
        // module.
        const int r = o->init();
        if (r >= 0) {
            *as<UW>(p2) = mgr.count;
            mgr.ops[mgr.count++] = o;
        }
        return r;
    }
    case MW_INDEX_CREATE: {
        const idx_module_ops *o = module(p1);
        if (!o || !p2) return failed_id("mw_index_create", p1);
        *as<const idx_module_ops *>(p2) = o;
        return 0;
    }
    // Only the caller's pointer is cleared; the module stays registered under its id.
    case MW_INDEX_DELETE:
        if (p1) *as<const idx_module_ops *>(p1) = nullptr;
        return 0;
    case MW_INDEX_SET_PARAM:
    case MW_INDEX_GET_PARAM:
        return param(cmd, p1, p2);
    case MW_INDEX_GET_CONTEXT: {
        idx_ctx **out = as<idx_ctx *>(p2);
        for (int i = 0; out && i < IDX_CONTEXTS; i++) {
            if (mgr.used[i]) continue;
            mgr.used[i] = 1;
            mgr.ctx[i] = idx_ctx{};
            *out = &mgr.ctx[i];
            return 0;
        }
        if (out) *out = nullptr;
        return failed("mw_index_get_context");
    }
    // Here p2 is the context itself, not the address of a pointer to it. The module is not told,
    // and its private pointer is wiped, so the index has to be closed first.
    case MW_INDEX_REL_CONTEXT:
        for (int i = 0; i < IDX_CONTEXTS; i++) {
            if (as<idx_ctx>(p2) != &mgr.ctx[i]) continue;
            mgr.ctx[i] = idx_ctx{};
            mgr.used[i] = 0;
            return 0;
        }
        return failed("mw_index_rel_context");
    default: {
        if (mgr.count == 0) return failed("mw_index_func");
        int r = -1;
        // Every module sees the command, and the caller gets the last one's result.
        for (UW i = 0; i < mgr.count; i++) r = mgr.ops[i]->func(cmd, p1, p2);
        return r;
    }
    }
}

}  // namespace

extern "C" int VQP_index_cmd(UW cmd, UW p1, UW p2)
{
    // Creation is tried once only; if it fails, mtx stays 0 and each later command ends at the
    // check below.
    if (!mgr.tried) {
        mgr.tried = 1;
        const T_CMTX m = {TA_TFIFO, 0};
        const ER_ID id = acre_mtx(&m);
        if (id > 0) mgr.mtx = static_cast<ID>(id);
        else failed("create_index_mutex");
    }
    if (mgr.mtx <= 0 || loc_mtx(mgr.mtx) != E_OK) {
        log_printf_module(print_module, 1, COLOR_NONE, "VQP_index_cmd(%u, %u, %u) : loc_mtx() failed",
                          static_cast<unsigned>(cmd), static_cast<unsigned>(p1), static_cast<unsigned>(p2));
        return -1;
    }
    const int r = command(cmd, p1, p2);
    unl_mtx(mgr.mtx);
    return r;
}

// The start-up's registration of the index store the movie muxers keep their sample tables in:
// the raw index module, its handle in word 0 of the module table and 5 in word 1.
extern "C" int mw_index_register(void)
{
    UW id = 0;
    const int r = VQP_index_cmd(MW_INDEX_REGISTER, static_cast<UW>(reinterpret_cast<uintptr_t>(idx_raw_ops())),
                                static_cast<UW>(reinterpret_cast<uintptr_t>(&id)));
    if (r < 0) return -1;
    mw_module_table[0] = id;
    mw_module_table[1] = 5;
    return 0;
}
